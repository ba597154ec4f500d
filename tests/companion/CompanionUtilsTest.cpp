/*
 * Checks how the companion program finds the main program, seeds its settings file, words its
 * package information and reports the user's folders. The fixture points the configuration folder,
 * ProgramDir and the registry store into a fresh temporary folder and puts the process-wide values
 * back afterwards. The tables for the program path and the settings file share these folders
 * between their rows, so their loops reset the files a row depends on before the call. The version
 * block defined here ends up in the test's own executable, which therefore stands in for the main
 * program in the package texts.
 */
#include "companion/CompanionUtils.h"

#include "controls/StartScreen.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinApiUtils.h"
#include "platform/RegistryStore.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// The main program's version block, as the package line reads it.
VX_DEFINE_VERSION_BLOCK("CompanyName=Voskara\n"
                        "FileVersion=6.2.1.57\n"
                        "InternalName=Voskara\n");

namespace {

class CompanionUtilsTest : public ::testing::Test
{
protected:
    // The old values are saved before they are replaced, because TearDown restores them from these
    // members. ProgramDir gets a trailing slash since the tests append file names to it directly.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SavedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", Config().toUtf8());
        SavedProgramDir = ProgramDir;
        ProgramDir = Dir.filePath("prog/");
        ASSERT_TRUE(QDir().mkpath(ProgramDir));
        SavedInfo = ProgramInfo;
        SetRegistryStore(std::make_shared<TIniRegistryStore>(Dir.filePath("registry.ini")));
    }
    void TearDown() override
    {
        // The store's file lies in Dir, which is deleted with the fixture after this method, so
        // the store must not stay set for later tests.
        SetRegistryStore(nullptr);
        ProgramInfo = SavedInfo;
        ProgramDir = SavedProgramDir;
        qputenv("XDG_CONFIG_HOME", SavedConfig);
    }
    QString Config() const { return Dir.filePath("config"); }
    QString DefaultDir() const { return Config() + "/Voskarex6/"; }

    QTemporaryDir Dir;
    QByteArray SavedConfig;
    QString SavedProgramDir;
    TFileVersionInfo SavedInfo;
};

// A program file in ProgramDir wins over the stored path. Without one the stored path counts only
// if it names an existing file: a missing file, a folder and an empty value all give an empty
// result.
TEST_F(CompanionUtilsTest, MainProgramBesideUsThenTheStoredExistingFile)
{
    const QString beside = ProgramDir + "Voskarex";
    const QString installed = Dir.filePath("opt/Voskarex");
    vxtest::WriteFile(installed, "elf");
    struct Case
    {
        const char *Name;
        bool Beside;
        QString Stored; // null: no value
        QString Expected;
    };
    const Case cases[] = {
        {"beside the program wins over the store", true, installed, beside},
        {"beside the program without a stored value", true, QString(), beside},
        {"the stored file", false, installed, installed},
        {"a stored file that is gone", false, Dir.filePath("old/Voskarex"), QString()},
        {"a stored folder", false, Dir.filePath("opt"), QString()},
        {"an empty stored value", false, "", QString()},
        {"nothing at all", false, QString(), QString()},
    };
    for (const Case &c : cases) {
        // The row before may have left a program file here, and it would win over the store in
        // this row.
        QFile::remove(beside);
        if (c.Beside)
            vxtest::WriteFile(beside, "elf");
        // Null deletes the value while "" writes an empty one, so a missing and an empty value are
        // tried separately.
        if (c.Stored.isNull())
            GetRegistryStore()->DeleteValue(VoskaraRegKey, "Program");
        else
            ASSERT_TRUE(GetRegistryStore()->WriteString(VoskaraRegKey, "Program", c.Stored));
        EXPECT_EQ(GetMainProgramPath(), c.Expected) << c.Name;
    }
}

// ProgramDir and the store are empty here, so the only program file is the one in the current
// folder, and it must not be found.
TEST_F(CompanionUtilsTest, MainProgramIsNotLookedForInTheCurrentFolder)
{
    const QString saved = QDir::currentPath();
    vxtest::WriteFile(Dir.filePath("cwd/Voskarex"), "elf");
    ASSERT_TRUE(QDir::setCurrent(Dir.filePath("cwd")));
    const QString found = GetMainProgramPath();
    // The current folder belongs to the whole process and lies in Dir now; later tests must not
    // inherit it.
    QDir::setCurrent(saved);
    EXPECT_EQ(found, QString());
}

// The result does not tell whether the file exists: a missing default file asked for by its own
// path and a copy into a missing folder both give true. False comes back when the default is
// missing for another path, or when the own file is already there.
TEST_F(CompanionUtilsTest, SeedingTheSettingsFile)
{
    const QString defaultFile = DefaultDir() + "VxStarter.ini";
    const QString own = Dir.filePath("own/VxStarter.ini");
    const QString otherCase = Config() + "/voskarex6/VxStarter.ini";
    struct Case
    {
        const char *Name;
        QString IniName;
        bool DefaultExists;
        QByteArray Own;      // written to IniName first unless null
        bool Expected;
        QByteArray AfterIni; // IniName afterwards; null: missing
    };
    const Case cases[] = {
        {"the default file itself, missing", defaultFile, false, {}, true, {}},
        {"the default file itself, present", defaultFile, true, {}, true, "default"},
        {"the default file through . and ..", DefaultDir() + "./../Voskarex6/VxStarter.ini", true, {}, true,
         "default"},
        {"the default file through a link", Dir.filePath("link/VxStarter.ini"), true, {}, true, "default"},
        {"seeded from the default", own, true, {}, true, "default"},
        {"both present: left alone", own, true, "own", false, "own"},
        {"no default: nothing", own, false, {}, false, {}},
        {"no default, own file kept", own, false, "own", false, "own"},
        {"another letter case is another folder", otherCase, true, {}, true, "default"},
        {"a folder that cannot hold the copy", Dir.filePath("missing/VxStarter.ini"), true, {}, true, {}},
    };
    ASSERT_TRUE(QDir().mkpath(DefaultDir()));
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("own")));
    ASSERT_TRUE(QDir().mkpath(Config() + "/voskarex6"));
    // Gives the default folder a second path, so comparing path texts alone would not show that
    // both name the same file.
    ASSERT_TRUE(QFile::link(DefaultDir(), Dir.filePath("link")));
    for (const Case &c : cases) {
        // Removing defaultFile also clears the row that goes through the link. The folders stay,
        // as they are made only once before the loop.
        for (const QString &f : {defaultFile, own, otherCase})
            QFile::remove(f);
        if (c.DefaultExists)
            vxtest::WriteFile(defaultFile, "default");
        if (!c.Own.isNull())
            vxtest::WriteFile(c.IniName, c.Own);
        EXPECT_EQ(CopyDefaultSettingsFile(c.IniName), c.Expected) << c.Name;
        EXPECT_EQ(QFile::exists(c.IniName), !c.AfterIni.isNull()) << c.Name;
        if (!c.AfterIni.isNull()) {
            EXPECT_EQ(vxtest::ReadFile(c.IniName), c.AfterIni) << c.Name;
        }
        // The default must keep its content even when IniName reaches it by another path, where a
        // copy onto itself could destroy it.
        if (c.DefaultExists) {
            EXPECT_EQ(vxtest::ReadFile(defaultFile), "default") << c.Name;
        }
        // The listing includes hidden entries, so a temporary file left beside the copy would show
        // up too.
        EXPECT_EQ(QDir(Dir.filePath("own")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  QFile::exists(own) ? QStringList{"VxStarter.ini"} : QStringList{})
            << c.Name;
    }
}

// The head comes from ProgramInfo with its full version; the package part comes from the version
// block of the given file and is left out when there is none.
TEST_F(CompanionUtilsTest, PackageInfoText)
{
    ProgramInfo.InternalName = "VxStarter";
    ProgramInfo.Version = "6.1.0.12";
    const QString head = "VxStarter" + GetBitnessText() + " (Version 6.1.0.12) - 14.12.2026\r\n" + GetAboutText();
    const QString self = QCoreApplication::applicationFilePath();
    const QString noBlock = Dir.filePath("plain.txt");
    vxtest::WriteFile(noBlock, "no program");
    struct Case
    {
        QString MainProg;
        int Level;
        QString Expected;
    };
    const Case cases[] = {
        {self, 3, head + "\r\nPart of program package:\r\nVoskara" + GetBitnessText() + " (Version 6.2.1)"},
        {self, 1, head + "\r\nPart of program package:\r\nVoskara" + GetBitnessText() + " (Version 6)"},
        {self, 0, head + "\r\nPart of program package:\r\nVoskara" + GetBitnessText()},
        {"", 3, head},
        {noBlock, 3, head},
        {Dir.filePath("gone"), 3, head},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetPackageInfoText(c.MainProg, "14.12.2026", c.Level), c.Expected)
            << c.MainProg.toStdString() << " " << c.Level;
}

// The documents folder has no fixed value in a test, so it is compared with what GetUserDirs gives
// for the same user.
TEST_F(CompanionUtilsTest, UserSettingsDirs)
{
    QString settings, documents;
    GetUserSettingsDirs(settings, documents);
    EXPECT_EQ(settings, DefaultDir());
    EXPECT_TRUE(documents.endsWith('/')) << documents.toStdString();
    QString expectedSettings, expectedDocuments, programFiles;
    GetUserDirs(expectedSettings, expectedDocuments, programFiles);
    EXPECT_EQ(documents, expectedDocuments);
}

} // namespace
