// Verify task files: the round trip and its key order, what is never
// written, what loading a task applies without a dialog, and the
// preparation from backup task files of every method; the pure rules of a
// verify.
#include "core/settings/IniFileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/FileErrors.h"
#include "maintenance/BackupArchives.h"
#include "maintenance/VerifyRules.h"
#include "maintenance/VerifyTask.h"
#include "tests/engine/TaskLogFixture.h"

namespace {

using vxtest::TaskLogTest;

// Base of the tests that need files on disk; the VerifyRules tests below are plain functions of
// their arguments and do without it. It fixes the program-wide defaults, so that a value found in
// a loaded task can be traced either to the task file or to these settings.
class VerifyTaskTest : public TaskLogTest
{
protected:
    void SetUp() override
    {
        // The base goes first, because the lines after it already use its Path and MkDir.
        TaskLogTest::SetUp();
        IniDir = Path("ini/");
        MkDir("ini");
        // The order is both prefixes, then both suffixes, backup before synchronisation. The tests
        // rely on it: "_" comes back as SyncSec.DirPrefix when a file names none, and "bak" is the
        // tail of the expected "oldbak".
        ProgSettings.SecCopySettings = {QStringLiteral("~"), QStringLiteral("_"), QStringLiteral("bak"),
                                        QStringLiteral("sync")};
        ProgSettings.OtherSettings.DefDriveId = QStringLiteral("Drv?");
    }
    QString TaskFile(const QString &Text, const QString &Name = QStringLiteral("t.vfj"))
    {
        // The text goes out as UTF-8 behind a byte order mark. The default name is shared, so a
        // task has to be loaded before the next call writes the same file again.
        Write(Name, ("\xEF\xBB\xBF" + Text.toUtf8()));
        return Path(Name);
    }
    // Gives the key names in file order, which lets a test compare the order and not just the
    // presence of keys. A section that is gone and one without keys both come back empty.
    QStringList Keys(const QString &File, const QString &Section)
    {
        return TUnicodeIniFile::CreateForRead(File).ReadSection(Section);
    }
};

TEST_F(VerifyTaskTest, RoundTripKeepsOrderAndForeignSections)
{
    TVerifyTask t;
    ASSERT_TRUE(t.LoadTask(TaskFile("[Global]\nOld=1\n[Other]\nKeep=yes\n[Verify]\nVerifyMode=1\n"
                                    "Source=/b/x.zip\nDirectory=/b\nDestDir=/ref\nOrigin=0\nMode=4\n"
                                    "TimeCount=3\nDate=2024-02-29\nBakPrefix=~old\nFilterMode=1\n"
                                    "Filter=*.txt\nDriveId=Lw\n")));
    // Layout 1 holds here because Source ends in .zip; the next test shows it dropped for a plain
    // folder.
    EXPECT_EQ(t.VerifyMode, vmZipPerFolder);
    EXPECT_EQ(t.ZipBase, "/b");
    // The file says Lw and the task holds "Lw?", so the default "Drv?" from SetUp has not replaced
    // it.
    EXPECT_EQ(t.DriveIdent, "Lw?");
    EXPECT_EQ(t.BakSec.DirPrefix, "~old");
    EXPECT_EQ(t.SyncSec.DirPrefix, "_"); // the program's
    // The file has no key for the selection, so this checks what loading falls back to.
    EXPECT_TRUE(t.BakSec.Selection.Contains(TSecSelection::ssFiles));
    EXPECT_TRUE(t.DefPwd.isEmpty());
    // The target already holds an old [Global] and a foreign [Other] but no [Verify]. Saving has
    // to empty the first, keep the second and add the third.
    const QString out = TaskFile("[Global]\nOld=1\n[Other]\nKeep=yes\n", "out.vfj");
    ASSERT_TRUE(t.SaveTask(out));
    const QStringList order = {"VerifyMode", "Source", "Directory", "DestDir", "Origin", "Mode", "TimeCount",
                               "Date", "LogFile", "LogName", "UnCompress", "NoDecrypt", "BakPrefix",
                               "BakSuffix", "SyncPrefix", "SyncSuffix", "Regular", "FilterMode", "Filter",
                               "DriveId", "FtpBackup", "ChangeNames", "SendMail"};
    EXPECT_EQ(Keys(out, VerifySection), order); // no Password without a fixed one
    EXPECT_TRUE(Keys(out, "Global").isEmpty());
    EXPECT_EQ(Keys(out, "Other"), QStringList{"Keep"});

    TVerifyTask back;
    ASSERT_TRUE(back.LoadTask(out));
    EXPECT_EQ(back.Source, "/b/x.zip");
    EXPECT_EQ(back.DestDir, "/ref");
    EXPECT_EQ(back.AgeMode, 4);
    EXPECT_EQ(back.TimeCount, 3);
    EXPECT_EQ(back.Date, t.Date);
    EXPECT_EQ(back.RFilter.Filter(), "*.txt");

    // Saves over the file just read, so the optional Password key has to be added to a [Verify]
    // section that already exists.
    back.DefPwd = "fixed";
    ASSERT_TRUE(back.SaveTask(out));
    EXPECT_TRUE(Keys(out, VerifySection).contains("Password"));
    // The password is not stored as typed. The load that follows has to turn the stored form back
    // into "fixed", so writing and reading must be changed together.
    EXPECT_NE(TUnicodeIniFile::CreateForRead(out).ReadString(VerifySection, "Password", ""), "fixed");
    TVerifyTask again;
    ASSERT_TRUE(again.LoadTask(out));
    EXPECT_EQ(again.DefPwd, "fixed");
}

// What the dialog would apply when the task is loaded, without it.
TEST_F(VerifyTaskTest, LoadingAppliesLayoutAndSource)
{
    struct Case {
        const char *Keys;
        int Mode;
        bool Origin;
        bool NoDecrypt;
        const char *Source;
    };
    // The folder and the file really exist, unlike the /b paths, which this test never creates.
    // Both names have a dot, and the end of the test expects the folder kept and the archive
    // replaced by its folder.
    MkDir("backup.2024");
    Write("one.zip", "x");
    const QString dotted = Path("backup.2024");
    // Rows one and three carry the same Origin=1 and NoDecrypt=1. With /b/x.zip both flags come
    // out false; with /b/folder both stay true and layout 1 falls back to separate files. The .ZIP
    // row shows that the extension's case does not matter.
    const Case cases[] = {
        // layout 1 with Origin 1: "Selected directory"
        {"VerifyMode=1\nSource=/b/x.zip\nOrigin=1\nNoDecrypt=1\n", vmZipPerFolder, false, false, "/b/x.zip"},
        {"VerifyMode=2\nSource=/b/x.ZIP\n", vmSingleZip, false, false, "/b/x.ZIP"},
        // a folder is never a zip archive
        {"VerifyMode=1\nSource=/b/folder\nOrigin=1\nNoDecrypt=1\n", vmSeparateFiles, true, true, "/b/folder"},
        // layout 0 with an archive as location: its folder
        {"VerifyMode=0\nSource=/b/x.zip\n", vmSeparateFiles, true, false, "/b"},
        // an FTP backup has separate files
        {"VerifyMode=2\nSource=/b/x.zip\nFtpBackup=1\n", vmSeparateFiles, true, false, "/b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Keys);
        TVerifyTask t;
        ASSERT_TRUE(t.LoadTask(TaskFile(QStringLiteral("[Verify]\n") + c.Keys)));
        EXPECT_EQ(t.VerifyMode, c.Mode);
        EXPECT_EQ(t.Origin, c.Origin);
        EXPECT_EQ(t.NoDecrypt, c.NoDecrypt);
        EXPECT_EQ(t.Source, c.Source);
        EXPECT_TRUE(t.LoadedTask);
    }
    // A backup folder with a dot in its name stays what it is.
    TVerifyTask t;
    ASSERT_TRUE(t.LoadTask(TaskFile("[Verify]\nSource=" + dotted + "\n")));
    EXPECT_EQ(t.Source, dotted);
    // The same object is loaded a second time, so the new Source must replace the old one. The
    // expected folder is compared without its trailing delimiter.
    ASSERT_TRUE(t.LoadTask(TaskFile("[Verify]\nSource=" + Path("one.zip") + "\n")));
    EXPECT_EQ(t.Source, ExcludeTrailingDelimiter(Path("")));

    TVerifyTask d;
    // 0x2B is binary 101011; its lowest three bits are 011, which gives the 3 expected below,
    // while the higher bits are dropped.
    d.ProtMode = 0x2B;
    ASSERT_TRUE(d.LoadTask(TaskFile("[Verify]\nSendMail=2\nDate=not a date\n[Mail]\nSMTP=mail.example\n")));
    EXPECT_EQ(d.MailMode, mmNone); // no recipients
    EXPECT_EQ(d.ProtMode, 3);      // the lowest three bits of the mode before
    EXPECT_TRUE(d.Unpack);
    EXPECT_TRUE(d.Origin);
    // "not a date" does not make loading fail; the field still gets a positive date.
    EXPECT_GT(d.Date, 0);
    QString error;
    EXPECT_FALSE(d.LoadTask(Path("missing.vfj"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(VerifyTaskTest, PreparationFromBackupTasks)
{
    struct Case {
        int DestMode;
        const char *ZipName;
        int Layout;
        QString Source;
        QString Reference; // "" = compare with the source
        QString Base;
    };
    const QString dest = "/backup", src = "/home/u/docs";
    // Only the first row compares with the source itself, and only the per-folder archives have a
    // base. %date% turns into *, and .zip is added to VX-Zip but not doubled on Arc.zip. In the
    // DestMode 5 row the source's last folder name stands where VX was: VX-Zip-%date% gives
    // docs-Zip-*.zip.
    const Case cases[] = {
        {0, "", vmSeparateFiles, dest, "", ""},
        {1, "", vmSeparateFiles, "/backup/home/u/docs/", src, ""},
        {2, "", vmSeparateFiles, dest, src, ""},
        {3, "", vmSeparateFiles, dest, "/home/u", ""},
        {4, "VX-Zip-%date%", vmSingleZip, "/backup/VX-Zip-*.zip", "/", ""},
        {4, "VX-Zip", vmSingleZip, "/backup/VX-Zip.zip", "/", ""},
        {5, "VX-Zip-%date%", vmSingleZip, "/backup/docs-Zip-*.zip", src, ""},
        {6, "VX-Zip", vmZipPerFolder, "/backup/home/u/docs/VX-Zip.zip", src, dest},
        {7, "Arc.zip", vmZipPerFolder, "/backup/home/u/docs/Arc.zip", src, dest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.DestMode);
        QString keys = QStringLiteral("[Global]\nDestination=%1\nDestMode=%2\nCompress=1\n").arg(dest).arg(c.DestMode);
        if (*c.ZipName)
            keys += QStringLiteral("ZipName=%1\n").arg(c.ZipName);
        // BakPrefix must come before the [Dir000] header, or it would belong to that section
        // instead of [Global].
        keys += "BakPrefix=old\n[Dir000]\nSource=" + src + "\n";
        TVerifyTask t;
        t.PrepareFromBackupTask(TaskFile(keys, "b.buj"));
        EXPECT_EQ(t.VerifyMode, c.Layout);
        EXPECT_EQ(t.Source, c.Source);
        EXPECT_EQ(t.Origin, c.Reference.isEmpty());
        // DestDir is checked only where there is a separate reference; with Origin true the row
        // makes no statement about it.
        if (!c.Reference.isEmpty()) {
            EXPECT_EQ(t.DestDir, c.Reference);
        }
        EXPECT_EQ(t.ZipBase, c.Base);
        EXPECT_TRUE(t.Unpack);
        EXPECT_FALSE(t.LoadedTask);
        EXPECT_EQ(t.BakSec.DirPrefix, "oldbak"); // prefix and the program's folder suffix
        EXPECT_TRUE(t.BakSec.Selection.Contains(TSecSelection::ssDirs));
    }
    // Preparing from a missing file reports nothing here; it leaves a task without a source, whose
    // Origin is true only if there is no documents folder either.
    TVerifyTask none;
    none.PrepareFromBackupTask(Path("missing.buj"));
    EXPECT_TRUE(none.Source.isEmpty());
    EXPECT_EQ(none.DestDir, DocumentsDir); // compared with the documents folder
    EXPECT_EQ(none.Origin, DocumentsDir.isEmpty());
    EXPECT_FALSE(none.Unpack);
}

// The case rule of the backup's stored names comes from the backup task
// the verify task is made for and stays in its file; a file without it
// knows no rule.
TEST_F(VerifyTaskTest, TheBackupsCaseRuleIsCarriedFromItsBackupTask)
{
    // Values outside the known ones, such as -1, mean no rule, and FtpBackup=1 cancels even a
    // valid ChangeNames=2.
    const std::pair<const char *, TTextChange> cases[] = {
        {"", tcNone}, {"ChangeNames=0\n", tcNone}, {"ChangeNames=1\n", tcLower}, {"ChangeNames=2\n", tcUpper},
        {"ChangeNames=-1\n", tcNone}, {"ChangeNames=2\nFtpBackup=1\n", tcNone}};
    for (const auto &[keys, rule] : cases) {
        SCOPED_TRACE(keys);
        TVerifyTask t;
        // Starts from a rule on purpose: the rows expecting tcNone would fail if the preparation
        // merely left the old value alone.
        t.CaseRule = tcLower;
        // The keys are put in right before [Dir000], so a non-empty entry has to end in a newline
        // to stay a line of [Global].
        t.PrepareFromBackupTask(TaskFile(QStringLiteral("[Global]\nDestination=/backup\nDestMode=2\n%1[Dir000]\n"
                                                        "Source=/home/u\n")
                                             .arg(QString::fromUtf8(keys)),
                                         "b.buj"));
        EXPECT_EQ(t.CaseRule, rule);
        ASSERT_TRUE(t.SaveTask(Path("out.vfj")));
        TVerifyTask r;
        ASSERT_TRUE(r.LoadTask(Path("out.vfj")));
        EXPECT_EQ(r.CaseRule, rule);
    }
    TVerifyTask old;
    old.CaseRule = tcUpper;
    ASSERT_TRUE(old.LoadTask(TaskFile("[Verify]\nSource=/backup\n")));
    EXPECT_EQ(old.CaseRule, tcNone);
}

TEST(VerifyRules, ZipNameToMask)
{
    EXPECT_EQ(ZipNameToMask("VX-Zip"), "VX-Zip");
    EXPECT_EQ(ZipNameToMask("VX-Zip-%date%"), "VX-Zip-*");
    EXPECT_EQ(ZipNameToMask("%task%"), "*");
    // The literal part matches itself, the matcher's signs included.
    EXPECT_EQ(ZipNameToMask("my [x] %date%"), "my [[]x] *");
    // Signs from the name are put in brackets and so stand for themselves; just the last star,
    // made from %date%, matches freely.
    EXPECT_EQ(ZipNameToMask("a*b?%date%"), "a[*]b[?]*");
    EXPECT_EQ(ZipNameToMask("my [x]"), "my [x]"); // no placeholder: the name itself
    for (const char *name : {"my [x] 2026-12-15.zip", "my [x] 2027-01-01.zip"})
        EXPECT_TRUE(MatchesFileMask(ZipNameToMask("my [x] %date%") + ".zip", name)) << name;
    // Without the escaping, [x] would be a set matching the single letter x, and this name would
    // wrongly fit the mask.
    EXPECT_FALSE(MatchesFileMask(ZipNameToMask("my [x] %date%") + ".zip", "my x 2026-12-15.zip"));
}

TEST(VerifyRules, ItemKindsAndRemoteNames)
{
    struct Case {
        const char *Name;
        bool Unpack;
        bool NoDecrypt;
        TVerifyItemKind Kind;
    };
    // Unpack decides on .gz, .gze and .zip, whereas .enc depends on NoDecrypt alone. A bare ".gz"
    // has no name left once the extension is removed, so it counts as a plain file.
    const Case local[] = {
        {"a.txt", true, false, TVerifyItemKind::Plain}, {"a.txt.gz", true, false, TVerifyItemKind::Gzip},
        {"a.txt.GZE", true, false, TVerifyItemKind::Gzip}, {"a.txt.gz", false, false, TVerifyItemKind::Plain},
        {"a.zip", true, false, TVerifyItemKind::ZipFile}, {"a.zip", false, false, TVerifyItemKind::Plain},
        {"a.enc", false, false, TVerifyItemKind::Enc},    {"a.enc", true, true, TVerifyItemKind::Plain},
        {".gz", true, false, TVerifyItemKind::Plain},
    };
    for (const Case &c : local)
        EXPECT_EQ(LocalItemKind(c.Name, c.Unpack, c.NoDecrypt), c.Kind) << c.Name;

    struct Remote {
        const char *Name;
        bool Unpack;
        const char *Ref;
        bool Compressed, Zipped, Encrypted;
    };
    // RefName is the name to compare with: the extension goes only if the item is really unpacked
    // or decrypted. So r.txt.gze gives r.txt with Unpack and keeps its full name without, while
    // .enc is removed even without Unpack. A zip sets Compressed as well as Zipped.
    const Remote remote[] = {
        {"r.txt.gz", true, "r.txt", true, false, false},   {"r.txt.gz", false, "r.txt.gz", false, false, false},
        {"r.txt.gze", true, "r.txt", true, false, true},   {"r.txt.gze", false, "r.txt.gze", false, false, false},
        {"r.txt.zip", true, "r.txt", true, true, false},   {"r.txt.zip", false, "r.txt.zip", false, false, false},
        {"r.txt.enc", false, "r.txt", false, false, true}, {"r.txt", true, "r.txt", false, false, false},
    };
    for (const Remote &r : remote) {
        // Names occur twice with different Unpack values, so the trace has to show which of the
        // two failed.
        SCOPED_TRACE(std::string(r.Name) + (r.Unpack ? " unpack" : ""));
        const TRemoteItem i = RemoteItem(r.Name, r.Unpack);
        EXPECT_EQ(i.RefName, r.Ref);
        EXPECT_EQ(i.Compressed, r.Compressed);
        EXPECT_EQ(i.Zipped, r.Zipped);
        EXPECT_EQ(i.Encrypted, r.Encrypted);
    }
    EXPECT_TRUE(IsVerifyPassedOver("$timestamp.VXU"));
    EXPECT_TRUE(IsVerifyPassedOver("dir.vxlink"));
    EXPECT_FALSE(IsVerifyPassedOver("a.txt"));
}

TEST(VerifyRules, CodesSummaryAndPercent)
{
    // The first argument picks 0x020C or 0x010C; the others add a high digit to it, for example
    // 0x4000 + 0x020C = 0x420C.
    EXPECT_EQ(VerifyErrorCode(true, false, false, false), 0x020C);
    // With the second and third flags both set, the second wins: 0x3000 is added, not 0x6000.
    EXPECT_EQ(VerifyErrorCode(true, true, true, false), 0x320C);
    EXPECT_EQ(VerifyErrorCode(true, false, true, false), 0x620C);
    EXPECT_EQ(VerifyErrorCode(true, false, false, true), 0x420C);
    EXPECT_EQ(VerifyErrorCode(false, false, false, false), 0x010C);
    EXPECT_EQ(VerifyErrorCode(false, true, false, false), 0x310C);
    EXPECT_EQ(VerifyErrorCode(false, false, true, false), 0x610C);
    EXPECT_EQ(FormatVerifySummary(0, 0), "");
    EXPECT_EQ(FormatVerifySummary(1, 0), "1 file not found");
    EXPECT_EQ(FormatVerifySummary(2, 1), "2 files not found - 1 error");
    EXPECT_EQ(FormatVerifySummary(0, 3), "3 errors");
    // A total of zero gives 0 instead of a division by zero, 1 of 3 drops the fraction, and 5 of 3
    // is held at 100.
    EXPECT_EQ(VerifyPercent(1, 0), 0);
    EXPECT_EQ(VerifyPercent(1, 3), 33);
    EXPECT_EQ(VerifyPercent(5, 3), 100);
}

TEST(VerifyRules, SecurityCopyMasks)
{
    TSecSettings bak, sync;
    bak.DirPrefix = "~";
    // Two suffixes separated by a semicolon, which become two masks: the counter #3 turns into a
    // star, and %bdate% into question marks in the shape of a date.
    bak.FileSuffix = "bak-#3;%bdate%";
    sync.DirPrefix = "_";
    sync.FileSuffix = "sync";
    bak.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
    sync.Selection = bak.Selection;
    TSecCopyMasks m = MakeVerifySecMasks(bak, sync);
    EXPECT_EQ(m.FileMasks, "*.bak-*|*.\?\?\?\?-\?\?-\?\?*|*.sync*");
    EXPECT_EQ(m.BakDirMask, "~*");
    EXPECT_EQ(m.SyncDirMask, "_*");
    // The suffixes and prefixes stay set, so what is missing from the second result is due to the
    // selections alone.
    bak.Selection = {TSecSelection::ssDirs};
    sync.Selection = {};
    m = MakeVerifySecMasks(bak, sync);
    EXPECT_TRUE(m.FileMasks.isEmpty()); // only folders: no file is left out
    EXPECT_EQ(m.BakDirMask, "~*");
    EXPECT_TRUE(m.SyncDirMask.isEmpty());
}

} // namespace
