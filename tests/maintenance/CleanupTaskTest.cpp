// Cleanup task files: key order and stored forms of the round trip, the
// packed security-copy option, the earlier age format, the amount to free,
// what the dialog's rules switch off at loading, and the preparation from a
// backup task file.
#include "core/settings/IniFileUtils.h"
#include "maintenance/CleanupTask.h"
#include "tests/engine/TaskLogFixture.h"

namespace {

using vxtest::TaskLogTest;

// TaskFile and Saved are the two ends of a round trip: one makes a file to load, the other saves a
// task and opens the result for reading. SetUp fixes the program-wide settings that expected
// values such as "~bak" are made from.
class CleanupTaskTest : public TaskLogTest
{
protected:
    void SetUp() override
    {
        // Runs before the assignments below, so that these values replace whatever the base set-up
        // leaves in the settings.
        TaskLogTest::SetUp();
        IniDir = Path("ini/");
        MkDir("ini");
        // The order of the four strings counts: "~" and "bak" together give the folder prefix
        // "~bak" that the tests expect when a task file names none.
        ProgSettings.SecCopySettings = {QStringLiteral("~"), QStringLiteral("_"), QStringLiteral("bak"),
                                        QStringLiteral("sync")};
        ProgSettings.OtherSettings.DefDriveId = QStringLiteral("Drv?");
    }
    // A task file with the lines of [Cleanup] (and any other sections).
    QString TaskFile(const QString &Text)
    {
        // The three bytes are the UTF-8 byte order mark. The file name is the same on each call,
        // so a task must be loaded before the next text is written.
        Write("t.cuj", ("\xEF\xBB\xBF" + Text.toUtf8()));
        return Path("t.cuj");
    }
    // T saved into Name (over what it holds) and read back.
    TUnicodeIniFile Saved(TCleanupTask &T, const QString &Name = "out.cuj")
    {
        // EXPECT and not ASSERT, because a fatal googletest check returns without a value and does
        // not compile in a function that has a result.
        EXPECT_TRUE(T.SaveCleanupTask(Path(Name)));
        return TUnicodeIniFile::CreateForRead(Path(Name));
    }
};

TEST_F(CleanupTaskTest, RoundTripKeepsKeyOrderAndStoredForms)
{
    TCleanupTask t;
    // Mode=1 means days here because TimeCount is present; without that key the same number is
    // read in the earlier format, as weeks.
    ASSERT_TRUE(t.LoadCleanupTask(TaskFile("[Global]\nOld=1\n[Other]\nKept=1\n[Cleanup]\nDirectory=/backup\n"
                                           "Mode=1\nTimeCount=30\nDate=2024-02-29\nEmptyDirs=0\nEmptyRoot=0\n"
                                           "BakFiles=1\nBakSuffix=bak-#\nSecOptions=69633\nFilterMode=1\n"
                                           "Filter=*.txt\n")));
    EXPECT_EQ(t.AgeMode, amDays);
    EXPECT_EQ(t.TimeCount, 30);
    EXPECT_FALSE(t.EmptyDirs); // "Retain empty directories" checked
    EXPECT_FALSE(t.EmptyRoot); // "Retain empty root directories" checked
    EXPECT_TRUE(t.BakSec.Selection.Contains(TSecSelection::ssFiles));
    EXPECT_FALSE(t.BakSec.Selection.Contains(TSecSelection::ssDirs));
    EXPECT_EQ(t.BakSec.DirPrefix, "~bak");
    // Saves over the file that was loaded, so the checks below also show what becomes of the
    // sections that are not [Cleanup].
    const TUnicodeIniFile ini = Saved(t, "t.cuj");
    const QStringList order = {"Directory", "Mode", "TimeCount", "Date", "Types", "Subject", "Compressed",
                               "IgnoreEnc", "FreeSpace", "SpaceSize", "TypeList", "DriveId", "Sync", "SyncDir",
                               "UseRecycler", "EmptyDirs", "EmptyRoot", "BakDirs", "BakFiles", "BakPrefix",
                               "BakSuffix", "SyncDirs", "SyncFiles", "SyncPrefix", "SyncSuffix", "SecOptions",
                               "Regular", "FilterMode", "Filter", "LogFile", "LogName", "FtpBackup", "SendMail"};
    // Compares the whole list, so a key that is added, dropped or moved in saving fails here. The
    // input had 11 of these 33 keys; the others are written with the values the task holds.
    EXPECT_EQ(ini.ReadSection(CleanupSection), order);
    // Saving removes [Global] but leaves the unrelated section [Other] as it was.
    EXPECT_TRUE(ini.ReadSection("Global").isEmpty());
    EXPECT_EQ(ini.ReadString("Other", "Kept", ""), "1");
    EXPECT_EQ(ini.ReadString(CleanupSection, "Date", ""), "2024-02-29");
    EXPECT_EQ(ini.ReadString(CleanupSection, "EmptyDirs", ""), "0");
    EXPECT_EQ(ini.ReadString(CleanupSection, "EmptyRoot", ""), "0");
    EXPECT_EQ(ini.ReadString(CleanupSection, "BakFiles", ""), "1");
    EXPECT_EQ(ini.ReadString(CleanupSection, "BakDirs", ""), "0");
    EXPECT_EQ(ini.ReadString(CleanupSection, "Filter", ""), "*.txt");
    // 69633 is 65536 + 4096 + 1. The task has no Subject=2, so the 65536 of the option is dropped
    // and 4097 is left.
    EXPECT_EQ(ini.ReadString(CleanupSection, "SecOptions", ""), "4097"); // the option only counts for security copies
    TCleanupTask back;
    ASSERT_TRUE(back.LoadCleanupTask(Path("t.cuj")));
    EXPECT_EQ(back.Date, t.Date);
    EXPECT_EQ(back.DFilter.Filter(), "*.txt");
    EXPECT_FALSE(back.LoadCleanupTask(Path("missing.cuj")));
}

TEST_F(CleanupTaskTest, PackedSecurityCopyOption)
{
    struct Case {
        int Stored;
        bool Option;
        int Count, Unit;
    };
    // The count is in the low part, the unit in steps of 4096 and the option is 65536. So 8204 = 2
    // * 4096 + 12 is 12 years without the option, and 65539 = 65536 + 3 has no unit step and is 3
    // weeks with it.
    const Case cases[] = {
        {69633, true, 1, suMonths},
        {4102, false, 6, suMonths},
        {8204, false, 12, suYears},
        {65539, true, 3, suWeeks},
    };
    for (const Case &c : cases) {
        TCleanupTask t;
        // Subject=2 is needed for the option to survive loading; with another subject the first
        // and last case would lose their 65536.
        ASSERT_TRUE(t.LoadCleanupTask(TaskFile(QStringLiteral("[Cleanup]\nSubject=2\nSecOptions=%1\n").arg(c.Stored))));
        EXPECT_EQ(t.SecOption, c.Option) << c.Stored;
        EXPECT_EQ(t.SecCount, c.Count) << c.Stored;
        EXPECT_EQ(t.SecUnit, c.Unit) << c.Stored;
        EXPECT_EQ(t.GetSecOptions(), c.Stored);
        EXPECT_EQ(Saved(t).ReadInteger(CleanupSection, "SecOptions", 0), c.Stored);
    }
}

TEST_F(CleanupTaskTest, EarlierAgeFormatIsConverted)
{
    struct Case {
        QString Keys;
        int Mode, Count;
    };
    // A missing TimeCount marks the earlier format, where Mode stands for unit and count at once:
    // Mode=3 is 6 months, but with TimeCount=2 it is 2 months. A count of 0 is raised to 1, and a
    // section without keys gives 4 weeks, like Mode=2.
    const Case cases[] = {
        {"Mode=1", amWeeks, 1},  {"Mode=2", amWeeks, 4},          {"Mode=3", amMonths, 6},
        {"Mode=4", amYears, 1},  {"Mode=3\nTimeCount=2", amMonths, 2}, {"Mode=0\nTimeCount=0", amAll, 1},
        {"", amWeeks, 4},
    };
    for (const Case &c : cases) {
        TCleanupTask t;
        ASSERT_TRUE(t.LoadCleanupTask(TaskFile("[Cleanup]\n" + c.Keys + "\n")));
        EXPECT_EQ(t.AgeMode, c.Mode) << c.Keys.toStdString();
        EXPECT_EQ(t.TimeCount, c.Count) << c.Keys.toStdString();
    }
}

TEST_F(CleanupTaskTest, AmountToFree)
{
    struct Case {
        QString Text;      // as typed or stored
        qint64 Written;    // SpaceSize saved
        bool Parses;
    };
    // "2 GiB" counts in powers of 1024 and "2M" in powers of 1000. 2147483648 is one more than a
    // signed 32-bit integer holds, so the amount must stay 64 bits wide throughout. Unreadable
    // text makes SpaceSize return false, yet saving writes the default.
    const Case cases[] = {
        {"2 GiB", 2147483648LL, true},
        {"2M", 2000000, true},
        {"104857601", 104857601, true},
        {"lots", DefaultSpaceSize, false},
    };
    for (const Case &c : cases) {
        TCleanupTask t;
        t.SpaceText = c.Text;
        std::int64_t size = 0;
        EXPECT_EQ(t.SpaceSize(size), c.Parses) << c.Text.toStdString();
        EXPECT_EQ(Saved(t).ReadInt64(CleanupSection, "SpaceSize", 0), c.Written) << c.Text.toStdString();
    }
    // A stored amount reads exactly; a damaged one stays unreadable for the run.
    TCleanupTask t;
    // One byte above 2 GiB: a text rounded to a unit on loading would lose that byte.
    ASSERT_TRUE(t.LoadCleanupTask(TaskFile("[Cleanup]\nSpaceSize=2147483649\n")));
    std::int64_t size = 0;
    ASSERT_TRUE(t.SpaceSize(size));
    EXPECT_EQ(size, 2147483649LL);
    // Loads into the same task again, so the good amount from before must not show through.
    ASSERT_TRUE(t.LoadCleanupTask(TaskFile("[Cleanup]\nSpaceSize=12 parsecs\n")));
    EXPECT_FALSE(t.SpaceSize(size));
}

TEST_F(CleanupTaskTest, DialogRulesApplyAtLoading)
{
    // The same keys go into all three files, so the differences in the results come from Subject
    // and FtpBackup alone.
    const QString all = "UseRecycler=1\nFreeSpace=1\nBakFiles=1\nSyncDirs=1\nSecOptions=69633\nSync=2\n"
                        "SyncDir=/x\nMode=1\nTimeCount=3\n";
    TCleanupTask ftpFiles;
    // FTP switches off the recycler, the space limit and both kinds of security copies. SecOption
    // goes because the subject is files, while Sync=2 remains in force as csFolder.
    ASSERT_TRUE(ftpFiles.LoadCleanupTask(TaskFile("[Cleanup]\nFtpBackup=1\nSubject=0\n" + all)));
    EXPECT_TRUE(ftpFiles.CuFtp);
    EXPECT_FALSE(ftpFiles.UseRecycler);
    EXPECT_FALSE(ftpFiles.FreeSpace);
    EXPECT_TRUE(ftpFiles.BakSec.Selection.IsEmpty());
    EXPECT_TRUE(ftpFiles.SyncSec.Selection.IsEmpty());
    EXPECT_FALSE(ftpFiles.SecOption);
    EXPECT_EQ(ftpFiles.SyncMode, csFolder);

    TCleanupTask secCopies;
    // With the security copy option on, the age mode becomes amAll although Mode=1 and TimeCount=3
    // ask for 3 days.
    ASSERT_TRUE(secCopies.LoadCleanupTask(TaskFile("[Cleanup]\nSubject=2\n" + all)));
    EXPECT_TRUE(secCopies.SecOption);
    EXPECT_EQ(secCopies.AgeMode, amAll);
    EXPECT_TRUE(secCopies.UseRecycler);
    EXPECT_TRUE(secCopies.BakSec.Selection.Contains(TSecSelection::ssFiles));

    TCleanupTask rootDirs;
    // For root folders the comparison with a sync folder is switched off, but the age of 3 days is
    // kept.
    ASSERT_TRUE(rootDirs.LoadCleanupTask(TaskFile("[Cleanup]\nSubject=1\n" + all)));
    EXPECT_EQ(rootDirs.SyncMode, csOff);
    EXPECT_EQ(rootDirs.AgeMode, amDays);
    EXPECT_FALSE(rootDirs.SecOption);
}

TEST_F(CleanupTaskTest, PreparedFromABackupTask)
{
    // The destination is cut before the folder with the first placeholder, which leaves
    // "/media/e/Backup/", and the suffix loses what follows "#".
    Write("b.buj", "[Global]\nDestination=/media/e/Backup/%date%/x\nDriveId=Lw\nBakSuffix=bak-#5/4/2\n"
                   "[User]\nUsername=\n");
    TCleanupTask t;
    // Set to something other than files, so that the check of Subject below shows that the
    // preparation resets it.
    t.Subject = cuRootDirs;
    t.PrepareFromBackupTask(Path("b.buj"));
    EXPECT_EQ(t.Directory, "/media/e/Backup/");
    EXPECT_EQ(t.DriveIdent, "Lw?");
    EXPECT_EQ(t.BakSec.FileSuffix, "bak-#");
    EXPECT_EQ(t.BakSec.DirPrefix, "~bak");
    EXPECT_EQ(t.Subject, cuFiles);
    EXPECT_FALSE(t.CuFtp);
    EXPECT_EQ(t.BuJobName, Path("b.buj"));

    // In an FTP backup the folder comes from SubDir, cut at "%user%" in the same way, and
    // Destination has no effect.
    Write("f.buj", "[Global]\nFtpBackup=1\nDestination=/ignored\n[Ftp]\nHost=ftp.example\n"
                   "SubDir=/backups/%user%/docs\nChangeNames=2\n");
    TCleanupTask f;
    f.PrepareFromBackupTask(Path("f.buj"));
    EXPECT_TRUE(f.CuFtp);
    EXPECT_EQ(f.FtpPar.Host, "ftp.example");
    EXPECT_EQ(f.FtpPar.Directory, "/backups/");
    EXPECT_EQ(f.FtpPar.CaseMode, tcUpper); // the backup's rule

    const QString savedDocs = DocumentsDir;
    // DocumentsDir is a global and must be put back for later tests. The check in between is an
    // EXPECT, as a failing ASSERT would leave the test before the last line.
    DocumentsDir = Path("docs");
    TCleanupTask blank;
    // No such file was written, so the folder falls back to DocumentsDir.
    blank.PrepareFromBackupTask(Path("none.buj"));
    EXPECT_EQ(blank.Directory, Path("docs"));
    DocumentsDir = savedDocs;
}

} // namespace
