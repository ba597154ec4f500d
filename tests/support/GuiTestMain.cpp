// Test entry for the windows: a QApplication on the offscreen platform, so
// forms can be shown, clicked and grabbed without a display; temporary files
// in a folder of the program's own, removed when it ends.
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    vxtest::PrepareOffscreen();
    const vxtest::TPrivateTempDir temp(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
