// Test entry for all tests: Qt runs offscreen, so no test ever needs a display.
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    vxtest::PrepareOffscreen();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
