// Restore task files: defaults of missing keys, the round trip, what is
// never written, the preparation from backup task files of every method,
// the security copies imported from a backup task, and the options a
// backup's file system allows.
#include "core/settings/IniFileUtils.h"
#include "core/settings/IniSecrets.h"
#include "maintenance/RestoreTask.h"
#include "tests/engine/TaskLogFixture.h"

#include <QFile>

namespace {

using vxtest::TaskLogTest;

// Fixture for the tests of restore task files. Each test writes a small task file as text, lets
// TRestoreTask load it or prepare itself from it, and checks the fields, often after a further
// save and load. The settings are globals, so SetUp gives them known values before each test.
class RestoreTaskTest : public TaskLogTest
{
protected:
    void SetUp() override
    {
        TaskLogTest::SetUp();
        IniDir = Path("ini/");
        MkDir("ini");
        // The expected names in SecurityCopiesImportedFromABackupTask build on these four values:
        // with no keys in the file they come out as "~bak", "bak", "_sync" and "sync". Changing
        // one here means changing that table too.
        ProgSettings.SecCopySettings = {QStringLiteral("~"), QStringLiteral("_"), QStringLiteral("bak"),
                                        QStringLiteral("sync")};
        ProgSettings.OtherSettings.DefDriveId = QStringLiteral("Drv?");
    }
    // A task file with the lines of [Restore] (and any other sections).
    QString TaskFile(const QString &Text)
    {
        // The three leading bytes are the UTF-8 byte order mark. Each call overwrites the same
        // t.rsj, so a test has to load one text before it asks for the next.
        Write("t.rsj", ("\xEF\xBB\xBF" + Text.toUtf8()));
        return Path("t.rsj");
    }
    // Gives the key names of a section without their values, in the order of the file; the round
    // trip test compares that order.
    QStringList Keys(const QString &File, const QString &Section)
    {
        return TUnicodeIniFile::CreateForRead(File).ReadSection(Section);
    }
};

TEST_F(RestoreTaskTest, MissingKeysTakeTheirDefaults)
{
    TRestoreTask t;
    // Some values given here are not taken as they stand: RestoreMode=2 falls back to separate
    // files, Timespan=0 ends as a DeltaTime of 2, and SendMail=1 with a server alone leaves mail
    // off.
    ASSERT_TRUE(t.LoadTask(TaskFile("[Restore]\nSourceDir=/backup\nDestDir=/target\nRestoreMode=2\n"
                                    "Timespan=0\nSendMail=1\n[Mail]\nSMTP=mail.example\n")));
    EXPECT_EQ(t.Source, "/backup");     // the older key in place of Source
    EXPECT_EQ(t.DestDir, "/target");
    EXPECT_EQ(t.RestMode, rmSeparateFiles); // no ".zip" source
    EXPECT_EQ(t.Overwrite, owNone);
    EXPECT_EQ(t.DeltaTime, 2);
    EXPECT_EQ(t.MailMode, mmNone);      // no recipients
    EXPECT_TRUE(t.GzUnpack);
    EXPECT_FALSE(t.ZipUnpack);
    EXPECT_TRUE(t.CreationTime);
    EXPECT_TRUE(t.DefPwd.isEmpty());

    TRestoreTask e;
    // With a source ending in ".zip" the zip layout of RestoreMode stands, unlike "/backup" above.
    ASSERT_TRUE(e.LoadTask(TaskFile("[Restore]\nDestDir=/target\nRestoreMode=1\nSource=/b/x.zip\n")));
    EXPECT_EQ(e.RestMode, rmZipPerFolder);
    // The same object is loaded again, so the empty DestDir also shows that "/target" from the
    // load before does not linger.
    ASSERT_TRUE(e.LoadTask(TaskFile("[Restore]\nDestDir=/target\n")));
    EXPECT_TRUE(e.DestDir.isEmpty()); // ignored without a source
    // A backup on a server has no source, but its target is read.
    ASSERT_TRUE(e.LoadTask(TaskFile("[Restore]\nDestDir=/target\nFtpBackup=1\n")));
    EXPECT_EQ(e.DestDir, "/target");
    EXPECT_FALSE(e.LoadTask(Path("missing.rsj")));
}

TEST_F(RestoreTaskTest, RoundTripKeepsOrderAndDropsWhatIsNeverWritten)
{
    TRestoreTask t;
    // ClearDest=1 and the [Global] section are put in so that their absence from the saved file
    // means something: the first is read into the task, yet neither may reach out.rsj.
    ASSERT_TRUE(t.LoadTask(TaskFile("[Global]\nOld=1\n[Restore]\nSource=/backup\nDestDir=/t\nClearDest=1\n"
                                    "Overwrite=1\nMode=4\nTimeCount=3\nDate=2024-02-29\nAllowJunctions=1\n"
                                    "BakDirs=0\nBakPrefix=~old\nFilterMode=1\nFilter=*.txt\n")));
    EXPECT_TRUE(t.ClearDest);
    // BakDirs=0 still puts folders into the selection, so 0 does not mean "off" for this key.
    EXPECT_TRUE(t.BakSec.Selection.Contains(TSecSelection::ssDirs));
    ASSERT_TRUE(t.SaveTask(Path("out.rsj")));
    const QStringList keys = Keys(Path("out.rsj"), RestoreSection);
    // The full list of keys in the order they are written. The comparison is exact, so a key that
    // SaveTask gains, loses or moves has to be changed here as well. Password is missing because
    // no password is set yet.
    const QStringList order = {"Source", "DestDir", "Origin", "Overwrite", "Mode", "TimeCount", "Date",
                               "RestoreMode", "LogFile", "LogName", "CreationTime", "CopyPermissions",
                               "AllowJunctions", "CopySummary", "CopyAltStreams", "EmptyDirs", "ArchBit",
                               "SyncMode", "UnCompress", "NoDecrypt", "SecurityCopies", "BakDirs", "BakFiles",
                               "BakPrefix", "BakSuffix", "SyncDirs", "SyncFiles", "SyncPrefix", "SyncSuffix",
                               "Regular", "FilterMode", "Filter", "DriveId", "Timespan", "IgnoreDst",
                               "FtpBackup", "ChangeNames", "SendMail"};
    EXPECT_EQ(keys, order);
    EXPECT_FALSE(TUnicodeIniFile::CreateForRead(Path("out.rsj")).SectionExists("Global"));

    TRestoreTask r;
    ASSERT_TRUE(r.LoadTask(Path("out.rsj")));
    // The loaded task had ClearDest set; it is false here because a key that is not written falls
    // back to its default on the next load.
    EXPECT_FALSE(r.ClearDest);
    EXPECT_EQ(r.Overwrite, owWhenOlder);
    EXPECT_EQ(r.AgeMode, 4);
    EXPECT_EQ(r.TimeCount, 3);
    EXPECT_EQ(r.Date, t.Date);
    EXPECT_TRUE(r.AllowJunctions);
    EXPECT_EQ(r.BakSec.DirPrefix, "~old");
    EXPECT_TRUE(r.BakSec.Selection.Contains(TSecSelection::ssDirs));
    EXPECT_EQ(r.RFilter.Filter(), "*.txt");

    // A fixed password is the only one written, and encoded.
    r.DefPwd = "s3cret";
    ASSERT_TRUE(r.SaveTask(Path("pwd.rsj")));
    const QByteArray raw = vxtest::ReadFile(Path("pwd.rsj"));
    // The saved file is UTF-16 behind a two-byte mark, so the text starts at byte 2 and has (size
    // - 2) / 2 units. Searching the raw bytes for the plain word would prove nothing, as each of
    // its letters takes two bytes there.
    EXPECT_FALSE(QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData() + 2), (raw.size() - 2) / 2)
                     .contains("s3cret"));
    EXPECT_EQ(ReadIniPassword(TUnicodeIniFile::CreateForRead(Path("pwd.rsj")), RestoreSection, "Password"), "s3cret");
    EXPECT_TRUE(Keys(Path("pwd.rsj"), RestoreSection).contains("Password"));
}

TEST_F(RestoreTaskTest, PreparedFromBackupTasksOfEveryMethod)
{
    struct Case {
        int Method;
        QString Source;    // backup location
        int Layout;
        QString Target;    // "" = origin
    };
    // How DestMode shapes the result for the source /home/u/docs and the destination /dest: method
    // 1 adds the whole source path to the destination, method 3 aims at the parent /home/u, method
    // 5 names the archive after the folder instead of ZipName, and methods 6 and 7 look for
    // Arch.zip below the mirrored path.
    const Case cases[] = {
        {0, "/dest", rmSeparateFiles, ""},
        {1, "/dest/home/u/docs/", rmSeparateFiles, "/home/u/docs"},
        {2, "/dest", rmSeparateFiles, "/home/u/docs"},
        {3, "/dest", rmSeparateFiles, "/home/u"},
        {4, "/dest/Arch.zip", rmSingleZip, "/"},
        {5, "/dest/docs.zip", rmSingleZip, "/home/u/docs"},
        {6, "/dest/home/u/docs/Arch.zip", rmZipPerFolder, "/home/u/docs"},
        {7, "/dest/home/u/docs/Arch.zip", rmZipPerFolder, "/home/u/docs"},
    };
    for (const Case &c : cases) {
        // CompressAsZip is 1 for method 1 alone, which is why the two unpack options checked below
        // swap for that case.
        Write("b.buj", QStringLiteral("[Global]\nDestination=/dest\nDestMode=%1\nZipName=Arch\n"
                                      "Compress=1\nCompressAsZip=%2\nBakSuffix=bak-#5/4/2\n[Dir000]\n"
                                      "Source=/home/u/docs\n")
                           .arg(c.Method)
                           .arg(c.Method == 1 ? 1 : 0)
                           .toUtf8());
        TRestoreTask t;
        t.PrepareFromBackupTask(Path("b.buj"));
        EXPECT_EQ(t.Source, c.Source) << c.Method;
        EXPECT_EQ(t.RestMode, c.Layout) << c.Method;
        EXPECT_EQ(t.Origin, c.Target.isEmpty()) << c.Method;
        // Method 0 restores to the origin, so its DestDir is left unchecked.
        if (!c.Target.isEmpty()) {
            EXPECT_EQ(t.DestDir, c.Target) << c.Method;
        }
        EXPECT_EQ(t.ZipUnpack, c.Method == 1) << c.Method;
        EXPECT_EQ(t.GzUnpack, c.Method != 1) << c.Method;
        EXPECT_EQ(t.BakSec.FileSuffix, "bak-#");
        EXPECT_EQ(t.BuJobName, Path("b.buj"));
    }
    // A dated name stands for all its archives; its literal part matches itself.
    const std::pair<const char *, const char *> dated[] = {
        {"VX-Zip-%date%", "/dest/VX-Zip-*.zip"},
        {"my [x] %date%", "/dest/my [[]x] *.zip"},
    };
    for (const auto &[name, source] : dated) {
        Write("b.buj", QStringLiteral("[Global]\nDestination=/dest\nDestMode=4\nZipName=%1\n[Dir000]\n"
                                      "Source=/home/u/docs\n")
                           .arg(QString::fromUtf8(name))
                           .toUtf8());
        TRestoreTask t;
        t.PrepareFromBackupTask(Path("b.buj"));
        EXPECT_EQ(t.Source, QString::fromUtf8(source)) << name;
    }
    // DocumentsDir is global and must be put back for later tests. The checks in between are
    // EXPECT, which carry on after a failure; an ASSERT would return before the last line.
    const QString savedDocs = DocumentsDir;
    DocumentsDir = Path("docs");
    TRestoreTask blank;
    // There is no none.buj, so the task gets its blank state: no job name, zip unpacking on, and
    // the documents folder as target.
    blank.PrepareFromBackupTask(Path("none.buj"));
    EXPECT_TRUE(blank.BuJobName.isEmpty());
    EXPECT_TRUE(blank.ZipUnpack);
    EXPECT_FALSE(blank.Origin);
    EXPECT_EQ(blank.DestDir, Path("docs"));
    DocumentsDir = savedDocs;
}

// The case rule of the backup's stored names: taken from the backup task a
// restore task is made for, kept by its file; a file without it (older
// versions, or a task made by hand) knows no rule.
TEST_F(RestoreTaskTest, TheBackupsCaseRuleIsCarriedFromItsBackupTask)
{
    struct Case {
        const char *Name;
        QString Global; // keys of the backup task
        TTextChange Rule;
    };
    const Case cases[] = {
        {"no key", "", tcNone},
        {"none", "ChangeNames=0\n", tcNone},
        {"lower", "ChangeNames=1\n", tcLower},
        {"upper", "ChangeNames=2\n", tcUpper},
        {"out of range", "ChangeNames=7\n", tcNone},
        // A server keeps its rule in the FTP settings.
        {"on a server", "ChangeNames=1\nFtpBackup=1\n", tcNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Write("b.buj", ("[Global]\nDestination=/dest\nDestMode=2\n" + c.Global + "[Dir000]\nSource=/home/u\n").toUtf8());
        TRestoreTask t;
        t.CaseRule = tcUpper; // what an earlier task held goes
        t.PrepareFromBackupTask(Path("b.buj"));
        EXPECT_EQ(t.CaseRule, c.Rule);
        // The rule is read back into a fresh task, so a match can come only from the saved file.
        ASSERT_TRUE(t.SaveTask(Path("out.rsj")));
        TRestoreTask r;
        ASSERT_TRUE(r.LoadTask(Path("out.rsj")));
        EXPECT_EQ(r.CaseRule, c.Rule);
    }
    TRestoreTask old;
    // The rule is set beforehand because a load that merely skipped the missing key would leave
    // tcLower standing.
    old.CaseRule = tcLower;
    ASSERT_TRUE(old.LoadTask(TaskFile("[Restore]\nSource=/backup\nDestDir=/target\n")));
    EXPECT_EQ(old.CaseRule, tcNone);
}

TEST_F(RestoreTaskTest, SecurityCopiesImportedFromABackupTask)
{
    struct Case {
        QString Keys;
        QString BakPrefix, BakSuffix, SyncPrefix, SyncSuffix;
    };
    // The numbers behind a suffix are cut off: "bak-#5/4/2" gives "bak-#" and "%bdate%/3/1" gives
    // "%bdate%". The folder prefix keeps its word whatever the file suffix is: BakPrefix=# with
    // BakSuffix=old gives "#bak", not "#old".
    const Case cases[] = {
        {"BakSuffix=bak-#5/4/2", "~bak", "bak-#", "_sync", "sync"},
        {"BakSuffix=%bdate%/3/1", "~bak", "%bdate%", "_sync", "sync"},
        {"BakSuffix=bak", "~bak", "bak", "_sync", "sync"},
        {"BakSuffix=old\nBakPrefix=#\nSyncPrefix=$\nSyncSuffix=s", "#bak", "old", "$sync", "s"},
        {"", "~bak", "bak", "_sync", "sync"},
    };
    for (const Case &c : cases) {
        Write("b.buj", ("\xEF\xBB\xBF[Global]\n" + c.Keys + "\n").toUtf8());
        TSecSettings bak, sync;
        // Selection and folder mode are filled in first to show that the import clears them; from
        // the backup task come only the names.
        bak.Selection = {TSecSelection::ssFiles};
        bak.DirMode = sdSubDir;
        ImportSecSettings(TUnicodeIniFile::CreateForRead(Path("b.buj")), bak, sync);
        EXPECT_EQ(bak.DirPrefix, c.BakPrefix) << c.Keys.toStdString();
        EXPECT_EQ(bak.FileSuffix, c.BakSuffix) << c.Keys.toStdString();
        EXPECT_EQ(sync.DirPrefix, c.SyncPrefix);
        EXPECT_EQ(sync.FileSuffix, c.SyncSuffix);
        EXPECT_TRUE(bak.Selection.IsEmpty());
        EXPECT_EQ(bak.DirMode, sdNone);
    }
}

TEST_F(RestoreTaskTest, OptionsTheBackupsFileSystemAllows)
{
    struct Case {
        const char *Fs;
        int Layout;
        bool Perms, Creation, Junctions;
    };
    // Two rules cross here. For separate files the file system decides on permissions alone, and
    // an unknown one ("") counts like vfat. For both zip layouts all three options go off, even on
    // ext4.
    const Case cases[] = {
        {"ext4", rmSeparateFiles, true, true, true},    {"xfs", rmSeparateFiles, true, true, true},
        {"nfs4", rmSeparateFiles, true, true, true},    {"ntfs3", rmSeparateFiles, true, true, true},
        {"tmpfs", rmSeparateFiles, true, true, true},   {"vfat", rmSeparateFiles, false, true, true},
        {"exfat", rmSeparateFiles, false, true, true},  {"iso9660", rmSeparateFiles, false, true, true},
        {"", rmSeparateFiles, false, true, true},       {"ext4", rmZipPerFolder, false, false, false},
        {"ext4", rmSingleZip, false, false, false},
    };
    for (const Case &c : cases) {
        TRestoreTask t;
        t.RestMode = c.Layout;
        // All three start as set, because UpdateOptions is expected to take options away; the last
        // check of this test shows that it does not switch permissions on.
        t.CopyPermissions = t.CreationTime = t.AllowJunctions = true;
        t.UpdateOptions(QString::fromLatin1(c.Fs));
        EXPECT_EQ(t.CopyPermissions, c.Perms) << c.Fs << c.Layout;
        EXPECT_EQ(t.CreationTime, c.Creation) << c.Fs << c.Layout;
        EXPECT_EQ(t.AllowJunctions, c.Junctions) << c.Fs << c.Layout;
    }
    TRestoreTask off; // a disabled option stays unchecked
    off.UpdateOptions("ext4");
    EXPECT_FALSE(off.CopyPermissions);
}

} // namespace
