/*
 * Checks the program folder and name set at startup, and how the settings folder follows from
 * XDG_CONFIG_HOME.
 */
#include "core/InitProg.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class InitProgTest : public ::testing::Test
{
protected:
    void SetUp() override { Saved = qgetenv("XDG_CONFIG_HOME"); }
    // The environment belongs to the whole process, so a changed value would reach the tests that
    // run later.
    void TearDown() override { qputenv("XDG_CONFIG_HOME", Saved); }
    QByteArray Saved;
    QTemporaryDir Dir;
};

TEST_F(InitProgTest, ProgramFolderAndName)
{
    EXPECT_EQ(ProgramDir, QCoreApplication::applicationDirPath() + "/");
    EXPECT_EQ(ProgramName, "core_tests");
    EXPECT_TRUE(ConfigFileName.isEmpty());
}

TEST_F(InitProgTest, AppDataFolders)
{
    // The trailing slash must not show up in the result.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.path() + "/cfg/"));
    EXPECT_EQ(GetAppDataDir(), Dir.path() + "/cfg");
    // With false the path is only put together; with true the folder is made, missing parents
    // included.
    EXPECT_EQ(GetAppDataSubDir("Voskarex6", false), Dir.path() + "/cfg/Voskarex6");
    EXPECT_FALSE(QDir(Dir.path() + "/cfg/Voskarex6").exists());
    EXPECT_EQ(GetAppDataSubDir("Voskarex6/sub", true), Dir.path() + "/cfg/Voskarex6/sub");
    EXPECT_TRUE(QDir(Dir.path() + "/cfg/Voskarex6/sub").exists());

    // A folder that cannot be made (its parent is a file) gives the program folder.
    vxtest::WriteFile(Dir.path() + "/file", "x");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.path() + "/file"));
    EXPECT_EQ(GetAppDataSubDir("Voskarex6", true), ProgramDir);
}

} // namespace
