// Test entry for all tests: Qt runs offscreen, so no test ever needs a
// display; each test program keeps its temporary files in a folder of its
// own, removed when it ends.
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    vxtest::PrepareOffscreen();
    const vxtest::TPrivateTempDir temp(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
