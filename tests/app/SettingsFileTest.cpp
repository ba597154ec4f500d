/*
 * Exercises loading and saving of the program's ini file and of the separate update file, with
 * real files in a temporary folder. The usual path is to fill the settings with defaults, load a
 * file over them, save, and read the result again as a plain ini file to see which keys changed.
 * Much of the checking concerns what a save must leave alone: foreign keys and sections, a task
 * folder given for one run, and schedule results stored by another run. Other tests cover older
 * formats, out-of-range values, stored secrets and failing writes. ErrorCount and the message
 * handler are global, so the fixture puts them back after each test.
 */
#include "app/SettingsFile.h"

#include "core/settings/BuConsts.h"
#include "core/fs/FileUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

namespace {

// Gives each test its own folder with two task files, default settings and a handler that records
// messages instead of showing them.
class SettingsFileTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString IniPath;
    QString TaskFolder;
    TVxSettings Settings;
    TMainSettings Main;
    // Installed by address, so TearDown has to take it out before the fixture's members are
    // destroyed.
    THeadlessMessageHandler Messages;
    // LoadFromIni overwrites the global ErrorCount; without this copy the value would leak into
    // later tests.
    int SavedErrorCount = 0;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        IniPath = Dir.filePath("Voskarex.ini");
        TaskFolder = Dir.filePath("tasks");
        ASSERT_TRUE(QDir().mkpath(TaskFolder + "/sub"));
        // Both files must exist, because loading drops list entries whose task file is gone.
        vxtest::WriteFile(TaskFolder + "/daily.buj", "[Global]\n");
        vxtest::WriteFile(TaskFolder + "/sub/weekly.buj", "[Global]\n");
        // Defaults come first: LoadFromIni is called on settings that are already filled.
        DefaultSettings(Settings, TaskFolder, QStringLiteral("Drv?"));
        // A stored width below MinWidth is replaced by DefWidth, not raised to the minimum. The
        // loading test therefore expects 800 and not 400.
        Main.MinWidth = 400;
        Main.MinHeight = 300;
        Main.DefWidth = 800;
        Main.DefHeight = 600;
        SavedErrorCount = ErrorCount;
        SetMessageHandler(&Messages);
    }
    void TearDown() override
    {
        SetMessageHandler(nullptr);
        ErrorCount = SavedErrorCount;
    }

    // Works on a copy, since the tests save to the file and must not alter the fixture in the
    // source tree.
    void CopyFixture()
    {
        vxtest::WriteFile(IniPath, vxtest::ReadFile(vxtest::SourceDir() + "/tests/app/fixtures/Voskarex.ini"));
    }
};

TEST_F(SettingsFileTest, LoadsTheStoredKeys)
{
    CopyFixture();
    ASSERT_TRUE(LoadFromIni(IniPath, TaskFolder, Settings, Main));

    EXPECT_EQ(Main.FormPos.dpi, 120);
    EXPECT_EQ(Main.FormPos.xmult, 1960); // the older key
    EXPECT_EQ(Main.FormPos.ymult, 30);   // follows Top
    EXPECT_EQ(Main.FormPos.w, 800);      // below the minimum
    EXPECT_EQ(Main.FormPos.h, 700);
    EXPECT_EQ(ErrorCount, 3);
    EXPECT_EQ(Main.LastError, 205);
    EXPECT_EQ(Main.JobDir, "/home/anna/tasks/");
    EXPECT_EQ(Main.TaskCount, 2);
    // The stored schedules, their moved task files found in the task folder.
    ASSERT_EQ(Main.AutoTasks.size(), 16u);
    // The list has 16 places however many schedules are stored. Unused ones, such as index 2, have
    // an empty path.
    EXPECT_EQ(Main.AutoTasks[0].TaskPath, TaskFolder + "/daily.buj");
    EXPECT_EQ(Main.AutoTasks[0].BuProcess, asDailyAt);
    EXPECT_EQ(Main.AutoTasks[1].BuProcess, asWeekly);
    EXPECT_TRUE(Main.AutoTasks[2].TaskPath.isEmpty());
    EXPECT_TRUE(Main.AutoActive);
    EXPECT_TRUE(Main.WaitActive);    // daily at a time keeps the program
    EXPECT_FALSE(Main.LogOffActive);
    EXPECT_TRUE(Main.SysTray);
    EXPECT_EQ(Main.OldIcon, 2);

    // The loaded list has each extension once and in sorted order; counting iso and zip catches a
    // merge that adds one twice.
    const QStringList NoCompress = Settings.CopySettings.NoCompress.split(',');
    EXPECT_EQ(NoCompress.count("iso"), 1);
    EXPECT_EQ(NoCompress.count("zip"), 1);
    EXPECT_TRUE(NoCompress.contains("7z"));
    EXPECT_TRUE(std::is_sorted(NoCompress.begin(), NoCompress.end()));

    EXPECT_EQ(Settings.CopySettings.BufferSize, 1048576);
    EXPECT_EQ(Settings.CopySettings.FTPBufferSize, 0x40000);
    EXPECT_EQ(Settings.CopySettings.CompMode, 2);
    EXPECT_EQ(Settings.SecCopySettings.BakPrefix, "#");
    EXPECT_EQ(Settings.SecCopySettings.SyncSuffix, "sync");
    EXPECT_TRUE(Settings.ViewSettings.SizeProgress);
    EXPECT_FALSE(Settings.ViewSettings.ShowToolTips);
    EXPECT_FALSE(Settings.ViewSettings.ShowNotifications); // follows ShowHints
    EXPECT_EQ(Settings.ViewSettings.AutoWaitTime, 9);
    EXPECT_EQ(Settings.ViewSettings.ComBgCol, 0xC0FFFF);
    EXPECT_EQ(Settings.StartSettings.StartupDelay, 25);
    // The expected mode depends on the platform flag, so the test holds for either value of
    // IsWin10Up.
    EXPECT_EQ(Settings.ShutdownSettings.DownMode, IsWin10Up ? dmShutdown : dmPowerOff);
    // 0x39 is 57, the same value a missing file gives, and a save writes it as $0039.
    EXPECT_EQ(Settings.LogSettings.LogMode, 0x39);
    EXPECT_EQ(Settings.LogSettings.LogSize, 500);
    const TDateSelection &Del = Settings.LogSettings.LogDelSettings;
    // These three fields are packed in one word, $13006: mode 3, count 6, and the high bit that
    // turns Auto from 1 into 2.
    EXPECT_EQ(Del.Mode, 3);
    EXPECT_EQ(Del.Count, 6);
    EXPECT_EQ(Del.Auto, 2);
    // The whole part of a TDateTime is the day, so this is today at midnight.
    EXPECT_EQ(Del.Date, std::floor(Now()));
    EXPECT_EQ(Settings.OtherSettings.DefaultTask, "daily");
    EXPECT_EQ(Settings.OtherSettings.DefDriveId, "Disk?");
    EXPECT_EQ(Settings.OtherSettings.MinPwdLength, 12);
    EXPECT_FALSE(Settings.OtherSettings.VssLog);
    EXPECT_TRUE(Settings.OtherSettings.SMTPLog);
    EXPECT_EQ(Settings.OtherSettings.CertKeyPassphrase, DefaultCertKeyPassphrase);

    // the deleted and the empty entry are dropped, comments stay
    const TTaskList Expected{{"daily.buj", false}, {"Weekly tasks", true}, {"sub/weekly.buj", false}};
    EXPECT_EQ(Main.BackupList, Expected);
    EXPECT_EQ(Main.CurrentTask, "daily.buj");
    EXPECT_EQ(Main.RestoreList, TTaskList({{"nothing yet", true}}));
    // The current name is kept although the restore list has no such entry.
    EXPECT_EQ(Main.CurrentRest, "old.rsj");
    EXPECT_TRUE(Main.VerifyList.isEmpty());
}

TEST_F(SettingsFileTest, SaveKeepsWhatItDoesNotOwn)
{
    CopyFixture();
    // Has to be read before the save, as it is the reference for the sections that must not
    // change.
    const TMemIniFile Before(IniPath);
    ASSERT_TRUE(LoadFromIni(IniPath, TaskFolder, Settings, Main));
    // A task folder from the command line counts for this run only. With the flag set, the save
    // must leave the stored JobDir, /home/anna/tasks/, as it is.
    Main.CmdTaskDir = true;
    Main.JobDir = QStringLiteral("/from/command/line");
    ASSERT_TRUE(SaveToIni(IniPath, Settings, Main));
    EXPECT_TRUE(Messages.Records().isEmpty());

    const TMemIniFile After(IniPath);
    // The save writes UTF-16 with the low byte first; code that reads the raw bytes has to allow
    // for that.
    EXPECT_EQ(After.Encoding(), TIniEncoding::Utf16LE);
    EXPECT_EQ(After.ReadString("Unicode", "Program", ""), "Voskara");
    // SaveToIni leaves the schedule sections alone too; those are written by SaveAutoTasks and
    // SaveScheduleState.
    for (const char *Section : {"AutoTask0", "AutoTask1", "Utilities", "Printer", "StatusWindow"})
        EXPECT_EQ(After.ReadSectionValues(Section), Before.ReadSectionValues(Section)) << Section;
    EXPECT_EQ(After.ReadString("Backup", "WindowLeft", ""), "100");
    EXPECT_EQ(After.ReadSectionValues("Backup"), Before.ReadSectionValues("Backup"));
    EXPECT_EQ(After.ReadString("Config", "FutureKey", ""), "kept as written");
    EXPECT_FALSE(After.ValueExists("Config", "DualMonPos"));
    EXPECT_EQ(After.ReadInteger("Config", "MultLeft", 0), 1960);
    EXPECT_EQ(After.ReadString("Config", "JobDir", ""), "/home/anna/tasks/");
    EXPECT_EQ(After.ReadString("Config", "ProtocolDelete", ""), "$13006");
    EXPECT_EQ(After.ReadString("Config", "Protocol", ""), "$0039");
    EXPECT_EQ(After.ReadInteger("Config", "TaskCount", 0), 2);
    // The list is written anew: numbers run from 0 without gaps after entries were dropped, Count
    // matches them, and a leading & marks a comment entry.
    EXPECT_EQ(After.ReadSectionValues("MyBackup"),
              QStringList({"Count=3", "Task0=daily.buj", "Task1=&Weekly tasks", "Task2=sub/weekly.buj"}));

    // a second round changes nothing
    TVxSettings Again;
    DefaultSettings(Again, TaskFolder, QStringLiteral("Drv?"));
    // The copy carries CmdTaskDir along, so the second save also leaves JobDir untouched.
    TMainSettings MainAgain = Main;
    ASSERT_TRUE(LoadFromIni(IniPath, TaskFolder, Again, MainAgain));
    ASSERT_TRUE(SaveToIni(IniPath, Again, MainAgain));
    // After still holds the lines read before the second save, which makes this a comparison of
    // two file states.
    EXPECT_EQ(TMemIniFile(IniPath).GetLines(), After.GetLines());
}

// Older files keep the tool lists as history sections: their entries join
// the lists (each once), and the next save writes them in the new sections
// only.
TEST_F(SettingsFileTest, OlderHistorySectionsOfTheToolLists)
{
    // Only these two files exist. An entry of MyVerify without a file, gone.vfj, is dropped, while
    // history entries such as r.rsj stay without one.
    for (const char *Name : {"a.vfj", "b.vfj"})
        vxtest::WriteFile(TaskFolder + "/" + Name, "[Verify]\n");
    vxtest::WriteFile(IniPath, "[MyVerify]\nCount=2\nTask0=a.vfj\nTask1=gone.vfj\n"
                               "[VerifyList]\nHistory0=b.vfj\nHistory1=a.vfj\nHistory3=old place/c.vfj\n"
                               "[RestoreList]\nHistory0=r.rsj\n"
                               "[CleanupList]\n");
    ASSERT_TRUE(LoadFromIni(IniPath, TaskFolder, Settings, Main));
    // Compares names alone and leaves the comment flag out.
    const auto Names = [](const TTaskList &List) {
        QStringList Result;
        for (const TTaskListEntry &E : List)
            Result << E.Name;
        return Result;
    };
    // The entries of MyVerify come first, then the history: b.vfj is added, a.vfj is already
    // there, and History3 is found although History2 is missing.
    EXPECT_EQ(Names(Main.VerifyList), QStringList({"a.vfj", "b.vfj", "old place/c.vfj"}));
    EXPECT_EQ(Names(Main.RestoreList), QStringList({"r.rsj"}));
    EXPECT_TRUE(Main.CleanupList.isEmpty());

    ASSERT_TRUE(SaveToIni(IniPath, Settings, Main));
    const TMemIniFile After(IniPath);
    for (const char *Old : {"VerifyList", "RestoreList", "CleanupList"})
        EXPECT_FALSE(After.SectionExists(Old)) << Old;
    // With no current restore task, LastFile is written as an empty value.
    EXPECT_EQ(After.ReadSectionValues("MyRestore"), QStringList({"Count=1", "Task0=r.rsj", "LastFile="}));
    EXPECT_EQ(After.ReadInteger("MyVerify", "Count", 0), 3);
}

TEST_F(SettingsFileTest, MissingFileGivesDefaults)
{
    // A copy of the defaults, to show that a failed load leaves these settings as they were.
    const TVxSettings Reset = Settings;
    // An arbitrary mark: the position keeps it when there is no file, while the width is still set
    // to DefWidth.
    Main.FormPos.xprim = 77;
    // False means that no file was read, yet the settings are usable, so a first start can go on
    // with them.
    EXPECT_FALSE(LoadFromIni(Dir.filePath("none.ini"), TaskFolder, Settings, Main));
    EXPECT_EQ(Main.FormPos.xprim, 77);
    EXPECT_EQ(Main.FormPos.w, 800);
    EXPECT_EQ(Settings.CopySettings.NoCompress, Reset.CopySettings.NoCompress);
    EXPECT_EQ(Settings.CopySettings.CompMode, Reset.CopySettings.CompMode);
    EXPECT_EQ(Settings.OtherSettings.MinPwdLength, Reset.OtherSettings.MinPwdLength);
    EXPECT_EQ(Settings.ShutdownSettings.DownMode, dmShutdown);
    EXPECT_EQ(Settings.LogSettings.LogMode, 57);
    EXPECT_TRUE(Settings.ViewSettings.ShowNotifications);
    EXPECT_TRUE(Settings.OtherSettings.UseWizard);
    EXPECT_EQ(Settings.OtherSettings.CertKeyPassphrase, DefaultCertKeyPassphrase);
    const TDateSelection &Del = Settings.LogSettings.LogDelSettings;
    EXPECT_EQ(Del.Mode, 3);
    EXPECT_EQ(Del.Count, 6);
    // Without a stored word Auto is 1, unlike the 2 that the fixture file gives.
    EXPECT_EQ(Del.Auto, 1);
    EXPECT_TRUE(Main.BackupList.isEmpty());
}

TEST_F(SettingsFileTest, LogDeletionWord)
{
    const struct
    {
        // Word is the stored form and Packed what is written back; they differ only where a mode
        // is not accepted.
        int Word, Mode, Count, Auto, Packed;
    } Cases[] = {
        {0x13006, 3, 6, 2, 0x13006},
        {0x3006, 3, 6, 1, 0x3006},
        {0x7FFF, 0, 0xFFF, 1, 0x0FFF}, // mode 7 reads and writes as 0
        {0x10000, 0, 0, 2, 0x10000},
    };
    for (const auto &Case : Cases) {
        // The low 12 bits are the count, the next three the mode, and bit 16 selects Auto 2
        // instead of 1. 0x13006 gives count 6, mode 3 and Auto 2. For 0x7FFF the mode 7 becomes 0,
        // so packing yields 0x0FFF.
        const TDateSelection Sel = UnpackLogDelSettings(Case.Word);
        EXPECT_EQ(Sel.Mode, Case.Mode) << Case.Word;
        EXPECT_EQ(Sel.Count, Case.Count) << Case.Word;
        EXPECT_EQ(Sel.Auto, Case.Auto) << Case.Word;
        EXPECT_EQ(PackLogDelSettings(Sel), Case.Packed) << Case.Word;
    }
}

TEST_F(SettingsFileTest, StoredSecretsRoundTripAndAreNeverClearText)
{
    const QString Phrase = QStringLiteral("key phrase ümlaut");
    const QString ProxyPwd = QStringLiteral("pr0xy:secret");
    Settings.OtherSettings.CertKeyPassphrase = Phrase;
    // New files under a lax umask: the secrets make them the owner's alone.
    const mode_t OldMask = ::umask(S_IWGRP | S_IWOTH);
    ASSERT_TRUE(SaveToIni(IniPath, Settings, Main));
    const QString Cfg = Dir.filePath("Voskarex.cfg");
    // The secrets go to two files: the pass phrase to the ini file, the proxy password to the cfg
    // file. Both are checked.
    Settings.StartSettings.ProxySettings = {true, "proxy.example", "anna", ProxyPwd, 3128};
    Settings.StartSettings.CheckUpdates = false;
    SaveUpdateSettings(Cfg, Settings);
    ::umask(OldMask);
    for (const QString &Path : {IniPath, Cfg}) {
        struct stat St{};
        ASSERT_EQ(::stat(QFile::encodeName(Path).constData(), &St), 0);
        // st_mode also holds the file type, so only the permission bits are compared.
        EXPECT_EQ(St.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO), mode_t(S_IRUSR | S_IWUSR)) << Path.toStdString();
    }

    const QByteArray IniBytes = vxtest::ReadFile(IniPath);
    // The ini file is UTF-16, two bytes a unit, hence half the size. Searched as UTF-8 the phrase
    // would never be found and the check below would prove nothing.
    const QString IniText = QString::fromUtf16(reinterpret_cast<const char16_t *>(IniBytes.constData()),
                                               IniBytes.size() / 2);
    // Shows that the key was written, so that the missing clear text is not just a missing entry.
    EXPECT_TRUE(IniText.contains("CertKeyPassphrase="));
    EXPECT_FALSE(IniText.contains(Phrase));
    EXPECT_FALSE(QString::fromUtf8(vxtest::ReadFile(Cfg)).contains("secret"));

    TVxSettings Loaded;
    DefaultSettings(Loaded, TaskFolder, QStringLiteral("Drv?"));
    TMainSettings LoadedMain = Main;
    ASSERT_TRUE(LoadFromIni(IniPath, TaskFolder, Loaded, LoadedMain));
    EXPECT_EQ(Loaded.OtherSettings.CertKeyPassphrase, Phrase);
    TUpdateSettings Update;
    // Fills two targets: the update state in Update and the proxy and check options in Loaded.
    LoadUpdateSettings(Cfg, Update, Loaded);
    const TProxyParams &P = Loaded.StartSettings.ProxySettings;
    EXPECT_TRUE(P.UseProxy);
    EXPECT_EQ(P.Server, "proxy.example");
    EXPECT_EQ(P.Username, "anna");
    EXPECT_EQ(P.Password, ProxyPwd);
    EXPECT_EQ(P.Port, 3128);
    EXPECT_FALSE(Loaded.StartSettings.CheckUpdates);

    // the shipped pass phrase is not stored at all
    Settings.OtherSettings.CertKeyPassphrase = DefaultCertKeyPassphrase;
    ASSERT_TRUE(SaveToIni(IniPath, Settings, Main));
    // A missing key would return the default "x". The empty result means that the key is there
    // without a value.
    EXPECT_TRUE(TMemIniFile(IniPath).ReadString("Config", "CertKeyPassphrase", "x").isEmpty());
}

TEST_F(SettingsFileTest, UpdateSettingsOfTheSharedFile)
{
    const QString Cfg = Dir.filePath("Voskarex.cfg");
    // WeekDay=9 and LastCheck=0 are values the loader does not take as they stand: the day becomes
    // 0 and the last check becomes yesterday.
    vxtest::WriteFile(Cfg, "[Updates]\nUseMd5Checksum=1\nWeekDay=9\nLastCheck=0\n[Config]\nImageStyle=3\n");
    TUpdateSettings Update;
    LoadUpdateSettings(Cfg, Update, Settings);
    EXPECT_EQ(Update.CheckHash, 1);
    EXPECT_EQ(Update.UpdateDay, 0);
    EXPECT_EQ(Update.LastUpdateCheck, std::floor(Now()) - 1);
    EXPECT_TRUE(Update.CleanUpDl);
    EXPECT_TRUE(Settings.StartSettings.CheckUpdates);
    // At this point ImageStyle is the only key in the Config section.
    EXPECT_TRUE(ReadDarkMode(Cfg));

    // The half day is dropped: the file gets day number 45000 with a readable date behind a
    // semicolon, and reading takes just the number.
    SetLastUpdateCheck(Cfg, Update, 45000.5);
    SaveUpdateInfo(Cfg, Update, QStringLiteral("6.1.2"));
    SaveDarkMode(Cfg, false);
    const TMemIniFile Ini(Cfg);
    EXPECT_EQ(Ini.ReadString("Updates", "LastCheck", ""), "45000 ; 2023-03-15");
    EXPECT_EQ(Ini.ReadString("Updates", "LastCheckedVersion", ""), "6.1.2");
    EXPECT_EQ(Ini.ReadString("Config", "ImageStyle", ""), "3");
    // ImageStyle still says 3, so the value saved by SaveDarkMode takes precedence over it.
    EXPECT_FALSE(ReadDarkMode(Cfg));
    TUpdateSettings Again;
    LoadUpdateSettings(Cfg, Again, Settings);
    EXPECT_EQ(Again.LastUpdateCheck, 45000);
}

TEST_F(SettingsFileTest, SingleKeyWritersAndWriteErrors)
{
    CopyFixture();
    // Each of these writers changes its own key in the file and keeps the rest, as FutureKey
    // shows.
    ASSERT_TRUE(SaveLastError(IniPath, 302));
    ASSERT_TRUE(SaveDefaultTask(IniPath, QStringLiteral("sub/weekly")));
    const TMemIniFile Ini(IniPath);
    EXPECT_EQ(Ini.ReadInteger("Config", "LastError", 0), 302);
    EXPECT_EQ(Ini.ReadString("Config", "DefaultTask", ""), "sub/weekly");
    EXPECT_EQ(Ini.ReadString("Config", "FutureKey", ""), "kept as written");

    // Missing folders are not created: the save returns false and reports the failure in a single
    // message.
    EXPECT_FALSE(SaveToIni(Dir.filePath("no/such/dir/Voskarex.ini"), Settings, Main));
    EXPECT_EQ(Messages.Records().size(), 1);
}

} // namespace

// Closing the main window stores its schedules; what a run beside it stored
// meanwhile (a schedule's exit code, cycle step and times) stays, while a
// change made in the window wins.
TEST_F(SettingsFileTest, SavingTheSchedulesKeepsWhatARunBesideStored)
{
    CopyFixture();
    ASSERT_TRUE(LoadFromIni(IniPath, TaskFolder, Settings, Main));
    ASSERT_TRUE(SaveAutoTasks(IniPath, Main)); // the window's own store

    // "Voskarex -force #1" beside the open window.
    const auto RunBeside = [&](TDateTime When, int ExitCode) {
        TVxSettings RunSettings;
        DefaultSettings(RunSettings, TaskFolder, QStringLiteral("Drv?"));
        // The run works on its own copy, so the window's Main can learn of its results only
        // through the file.
        TMainSettings Run = Main;
        ASSERT_TRUE(LoadFromIni(IniPath, TaskFolder, RunSettings, Run));
        TAutoTask &T = Run.AutoTasks[0];
        T.LastTime = When;
        // One day after the run; the window's own value later has to win over this.
        T.NextTime = When + 1;
        T.SchedProps.AktZyk = 3;
        ASSERT_TRUE(SaveScheduleState(IniPath, 0, T, ExitCode, true));
        return;
    };
    // Yesterday at 18:00. A quarter of a day is exact both as a clock time and as a binary
    // fraction, so the times can be compared for equality after passing through the file.
    const TDateTime Ran = std::floor(Now()) - 0.25;
    RunBeside(Ran, 5);
    const TMemIniFile AfterRun(IniPath);

    ASSERT_TRUE(SaveAutoTasks(IniPath, Main)); // the window closes
    const TMemIniFile Closed(IniPath);
    // Different defaults for the two reads make the comparison fail if a key is missing from both
    // files.
    for (const char *Key : {"ErrorStatus", "ActCycle", "LastDate", "LastTime", "BackupDate", "BackupTime"})
        EXPECT_EQ(Closed.ReadString("AutoTask0", Key, "-"), AfterRun.ReadString("AutoTask0", Key, "+")) << Key;
    // Saving also brings the run's results into the window's memory, so its next save does not
    // count them as changes made there.
    EXPECT_EQ(Main.AutoTasks[0].ErrStatus, 5);
    EXPECT_EQ(Main.AutoTasks[0].LastTime, Ran);

    // A next time set in the window is the window's; what it did not touch
    // keeps what the run stored again.
    Main.AutoTasks[0].NextTime = Ran + 7;
    RunBeside(Ran + 0.5, 0);
    ASSERT_TRUE(SaveAutoTasks(IniPath, Main));
    TAutoTask Stored(QString{});
    Stored.LoadFromIni(TMemIniFile(IniPath), QStringLiteral("AutoTask0"));
    EXPECT_EQ(Stored.NextTime, Ran + 7);
    EXPECT_EQ(Stored.LastTime, Ran + 0.5);
    EXPECT_EQ(Stored.ErrStatus, 0);
    EXPECT_EQ(TMemIniFile(IniPath).ReadString("AutoTask1", "Name", {}), Main.AutoTasks[1].TaskPath);
}
