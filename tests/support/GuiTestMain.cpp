// Test entry for the windows: a QApplication on the offscreen platform, so
// forms can be shown, clicked and grabbed without a display.
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    vxtest::PrepareOffscreen();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
