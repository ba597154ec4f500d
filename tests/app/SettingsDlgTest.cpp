/*
 * Checks the file manager entry for backing up a folder and the user's choice of settings folder,
 * both against a temporary folder instead of the real desktop. The fixture points the XDG
 * variables into that folder and puts an ini file in place of the registry store before each test.
 * It also saves the globals IniDir and IniName, because storing a settings folder changes them for
 * the whole process. The tests then write through the dialog's functions and look at the resulting
 * files, store values and globals.
 */
#include "app/SettingsDlg.h"

#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"
#include "platform/DesktopLinks.h"
#include "platform/RegistryStore.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SettingsDlgTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    // qgetenv gives an empty value for an unset variable, so TearDown leaves such a variable set
    // but empty, which the XDG rules treat as unset.
    QByteArray SavedData, SavedDirs, SavedConfig;
    QString SavedIniDir, SavedIniName;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SavedData = qgetenv("XDG_DATA_HOME");
        SavedDirs = qgetenv("XDG_DATA_DIRS");
        SavedConfig = qgetenv("XDG_CONFIG_HOME");
        SavedIniDir = IniDir;
        SavedIniName = IniName;
        qputenv("XDG_DATA_HOME", QFile::encodeName(Dir.filePath("data")));
        // Two system folders, so that a test can put its entry in the second and show that the
        // search goes past the first.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(Dir.filePath("sys1") + ":" + Dir.filePath("sys2")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath("config")));
        SetRegistryStore(std::make_shared<TIniRegistryStore>(Dir.filePath("registry.ini")));
    }
    void TearDown() override
    {
        SetRegistryStore(nullptr);
        qputenv("XDG_DATA_HOME", SavedData);
        qputenv("XDG_DATA_DIRS", SavedDirs);
        qputenv("XDG_CONFIG_HOME", SavedConfig);
        IniDir = SavedIniDir;
        IniName = SavedIniName;
    }
};

TEST_F(SettingsDlgTest, FolderEntryStartsTheProgramWithTheFolder)
{
    EXPECT_FALSE(UserFolderMenuExists());
    // The argument means remove: false writes the entry, true deletes it, as the end of the test
    // shows.
    RegisterFolderMenu(false);
    ASSERT_TRUE(UserFolderMenuExists());
    EXPECT_EQ(UserFolderMenuFileName(), Dir.filePath("data/applications/") + FolderMenuFile);

    const QString Text = QString::fromUtf8(vxtest::ReadFile(UserFolderMenuFileName()));
    EXPECT_TRUE(Text.contains("\nMimeType=inode/directory;\n"));
    EXPECT_TRUE(Text.contains("\nName=Backup this folder using Voskara ..\n"));
    const qsizetype ExecAt = Text.indexOf("\nExec=");
    ASSERT_GE(ExecAt, 0);
    // Six characters skip the line break and "Exec="; the section up to the next line break is the
    // command.
    const QString Exec = Text.mid(ExecAt + 6).section('\n', 0, 0);
    // The file manager puts the folder, quoted, in place of %f.
    EXPECT_TRUE(Exec.endsWith(" -dir:%f")) << Exec.toStdString();
    QStringList Args;
    // The 8 characters cut off are " -dir:%f". What remains must split into exactly the program
    // and -hide.
    ASSERT_TRUE(ExecToArgs(Exec.chopped(8), Args)) << Exec.toStdString();
    EXPECT_EQ(Args, QStringList({ProgramDir + ProgramName, "-hide"}));

    RegisterFolderMenu(true);
    EXPECT_FALSE(UserFolderMenuExists());
}

TEST_F(SettingsDlgTest, EntryForAllUsersIsFoundInTheDataFolders)
{
    EXPECT_FALSE(MachineFolderMenuExists());
    vxtest::WriteFile(Dir.filePath("sys2/applications/") + FolderMenuFile, "[Desktop Entry]\n");
    EXPECT_TRUE(MachineFolderMenuExists());
    // An entry for all users must not pass for the user's own.
    EXPECT_FALSE(UserFolderMenuExists());
}

TEST_F(SettingsDlgTest, ChosenSettingsFolderIsStoredAndRemoved)
{
    // A value other than empty, to show that the call clears the variable when nothing is stored.
    QString Path = "unchanged";
    GetUserIniPath(Path);
    EXPECT_EQ(Path, "");

    SetUserIniPath(Dir.filePath("mine"));
    GetUserIniPath(Path);
    EXPECT_EQ(Path, Dir.filePath("mine"));
    // The path is stored as given, while IniDir ends with a slash so that file names can be
    // appended.
    EXPECT_EQ(IniDir, Dir.filePath("mine") + "/");
    EXPECT_EQ(IniName, Dir.filePath("mine/") + ProgramName + ".ini");

    // Other values of the suite's key stay.
    ASSERT_TRUE(GetRegistryStore()->WriteString(VoskaraRegKey, "Program", "/opt/vx/Voskarex"));
    // An empty path removes the choice and moves IniDir back to the folder under XDG_CONFIG_HOME
    // at once.
    SetUserIniPath(QString());
    GetUserIniPath(Path);
    EXPECT_EQ(Path, "");
    EXPECT_EQ(IniDir, Dir.filePath("config/Voskarex6") + "/");
    QString Program;
    EXPECT_TRUE(GetRegistryStore()->ReadString(VoskaraRegKey, "Program", Program));
}

} // namespace
