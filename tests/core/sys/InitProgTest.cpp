/*
 * Checks how the program learns its own folder, name, settings folder and version text. The folder
 * tests steer the lookup through XDG_CONFIG_HOME, pointed into a temporary folder. The version
 * tests go from plain formatting to the block built into the running program, whose values
 * InitProgramInfo leaves in the global ProgramInfo for GetProgramVersionText. That global, the
 * environment and the application version belong to the whole process, so a change in one test can
 * reach the next.
 */
#include "core/sys/InitProg.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class InitProgTest : public ::testing::Test
{
protected:
    void SetUp() override { Saved = qgetenv("XDG_CONFIG_HOME"); }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", Saved); }
    QByteArray Saved;
    QTemporaryDir Dir;
};

TEST_F(InitProgTest, ProgramFolderAndName)
{
    EXPECT_EQ(ProgramDir, QCoreApplication::applicationDirPath() + "/");
    EXPECT_EQ(ProgramName, "core_sys_tests");
    EXPECT_TRUE(ConfigFileName.isEmpty());
}

TEST_F(InitProgTest, AppDataFolders)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.path() + "/cfg/"));
    // The slash at the end of the variable is dropped, so joining a subfolder gives one slash, not
    // two.
    EXPECT_EQ(GetAppDataDir(), Dir.path() + "/cfg");
    EXPECT_EQ(GetAppDataSubDir("Voskarex6", false), Dir.path() + "/cfg/Voskarex6");
    // With false the path is only worked out; nothing is made on disk.
    EXPECT_FALSE(QDir(Dir.path() + "/cfg/Voskarex6").exists());
    // With true the whole chain is made: neither cfg nor Voskarex6 exists before this call.
    EXPECT_EQ(GetAppDataSubDir("Voskarex6/sub", true), Dir.path() + "/cfg/Voskarex6/sub");
    EXPECT_TRUE(QDir(Dir.path() + "/cfg/Voskarex6/sub").exists());

    // A folder that cannot be made (its parent is a file) gives the program folder.
    vxtest::WriteFile(Dir.path() + "/file", "x");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.path() + "/file"));
    EXPECT_EQ(GetAppDataSubDir("Voskarex6", true), ProgramDir);
}

TEST(InitProgVersionTest, FormatVersionText)
{
    const struct {
        const char *Version;
        int Parts;
        const char *Expected;
    } cases[] = {
        {"6.3.1.57", 3, "Version 6.3.1"},
        {"6.3.1.57", 2, "Version 6.3"},
        {"6.3.1.57", 5, "Version 6.3.1.57"},
        {"6.3.1.57", 4, "Version 6.3.1.57"},
        {"6.3.1.57", 0, "Version 6"},
        {"6.3.1.57", -2, "Version 6"},
        {"6", 3, "Version 6"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatVersionText(c.Version, c.Parts), c.Expected) << c.Version << " " << c.Parts;
}

// This test program carries a version block (named core_tests, 6.2.1.57):
// it wins over the arguments.
TEST(InitProgVersionTest, InitProgramInfoReadsTheVersionBlock)
{
    QString caption, date;
    InitProgramInfo("Voskarex", "6.3.1.57", "(c) Voskara", false, 3, caption, date);
    EXPECT_EQ(ProgramInfo.InternalName, "core_tests");
    EXPECT_EQ(ProgramInfo.Version, "6.2.1.57");
    // The block has no Comments line, so the field gets the version text cut to the three parts
    // asked for.
    EXPECT_EQ(ProgramInfo.Comments, "Version 6.2.1");
    EXPECT_EQ(caption, "core_tests (Version 6.2.1)");
    EXPECT_EQ(date, QLocale().toString(QFileInfo(QCoreApplication::applicationFilePath()).lastModified().date(),
                                       QLocale::ShortFormat));
    EXPECT_EQ(GetProgramVersionText(2, "x"), "Version 6.2");
    ProgramInfo = TFileVersionInfo();
    EXPECT_EQ(GetProgramVersionText(2, "x"), "Version 6.2"); // from the file itself
}

TEST(InitProgVersionTest, GetBuildVersion)
{
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("7.1.2");
    EXPECT_EQ(GetBuildVersion(), "7.1.2");
    // With no application version set, some other text must still come back.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_FALSE(GetBuildVersion().isEmpty());
    QCoreApplication::setApplicationVersion(saved);
}

} // namespace
