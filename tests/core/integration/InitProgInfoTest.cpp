// Program information of a program without a version block: this test
// program carries none, so the arguments of InitProgramInfo stand in.
#include "core/sys/InitProg.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TEST(InitProgInfoTest, ArgumentsStandInForMissingVersionBlock)
{
    TFileVersionInfo info;
    ASSERT_FALSE(ReadFileVersionInfo(QCoreApplication::applicationFilePath(), info))
        << "this program must not carry a version block";
    QString caption, date;
    InitProgramInfo("Voskarex", "6.3.1.57", "(c) Voskara", false, 3, caption, date);
    EXPECT_EQ(caption, "Voskarex (Version 6.3.1)");
    EXPECT_EQ(ProgramInfo.InternalName, "Voskarex");
    EXPECT_EQ(ProgramInfo.Version, "6.3.1.57");
    EXPECT_EQ(ProgramInfo.Copyright, "(c) Voskara");
    EXPECT_EQ(ProgramInfo.Comments, "Version 6.3.1");
    EXPECT_FALSE(date.isEmpty());
}

} // namespace
