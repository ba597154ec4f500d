// Whole restore runs of separate-files backups: every stored form comes
// back as it was; existing targets survive failed restores whole; names
// and links from a backup never lead out of the target; the overwrite
// modes, synchronisation, security copies and the origin.
#include "core/fs/FileUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/transfer/GZipThread.h"
#include "core/fs/StagingFiles.h"
#include "maintenance/WorkerWait.h"
#include "tests/core/ListedMountTable.h"
#include "tests/maintenance/RestoreRunFixture.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

using vxtest::RestoreRunTest;
using vxtest::ReadFile;
using vxtest::WriteFile;

using vxtest::StoredForms;
using vxtest::TStoredForm;

class RestoreFormsTest : public RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        MkDir("src/odd dir");
        Write("src/odd dir/new\nline.txt", "line");
        WriteFile(Path("src/") + QString(QChar(0xDCFF)) + "raw.bin", "raw");
        // Whole seconds: the gzip header keeps no more.
        SetMTime("src/a.txt", 1577934245);
        for (const QString &f : {QString("sub/b.txt"), QString("odd dir/new\nline.txt"), QString(QChar(0xDCFF)) + "raw.bin"})
            SetMTime("src/" + f, 1600000000);
        Link(Path("src/sub"), "src/my.dir");
        Link(Path("src/a.txt"), "src/my.doc");
    }
    void BackupAs(const TStoredForm &F) { RestoreRunTest::BackupAs(F, "dest"); }
};

TEST_F(RestoreFormsTest, EveryStoredFormComesBackWithTimesAndLinks)
{
    for (const TStoredForm &f : StoredForms) {
        if (f.Zip)
            continue; // restored with "zip files" (the FTP tests)
        SCOPED_TRACE(f.Name);
        QDir(Path("dest")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        BackupAs(f);
        ASSERT_TRUE(Exists("dest/my.dir.vxlink"));
        Write("dest/$TimeStamp.vxu", "stamp");
        TRestoreTask t = Base;
        t.DefPwd = "secret";
        t.AllowJunctions = true;
        ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        for (const QString &rel : {QString("a.txt"), QString("sub/b.txt"), QString("odd dir/new\nline.txt"),
                                   QString(QChar(0xDCFF)) + "raw.bin"}) {
            EXPECT_EQ(ReadFile(Path("out/" + rel)), ReadFile(Path("src/" + rel))) << rel.toStdString();
            EXPECT_EQ(MTime("out/" + rel).tv_sec, MTime("src/" + rel).tv_sec) << rel.toStdString();
        }
        EXPECT_EQ(QFile::symLinkTarget(Path("out/my.dir")), Path("src/sub"));
        EXPECT_EQ(QFile::symLinkTarget(Path("out/my.doc")), Path("src/a.txt"));
        EXPECT_FALSE(Exists("out/$TimeStamp.vxu"));
        EXPECT_FALSE(Exists("out/my.dir.vxlink"));
        EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
    }
    // Without "Junctions" no link is made.
    QDir(Path("out")).removeRecursively();
    TRestoreTask t = Base;
    t.DefPwd = "secret";
    ASSERT_EQ(Restore(t), 0);
    EXPECT_FALSE(Exists("out/my.dir"));
    EXPECT_FALSE(Exists("out/my.dir.vxlink"));
    EXPECT_TRUE(Exists("out/a.txt"));
}

// A file restored from a gzip or encrypted copy gets its source's exact
// time (the header holds it to the nearest second, 0.67 s rounded up).
TEST_F(RestoreFormsTest, PackedCopiesComeBackWithTheExactTime)
{
    const timespec exact[2] = {{1765788167, 670000000}, {1765788167, 670000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Native("src/a.txt").constData(), exact, 0), 0);
    for (const TStoredForm &f : StoredForms) {
        if (f.Zip)
            continue;
        SCOPED_TRACE(f.Name);
        QDir(Path("out")).removeRecursively();
        BackupAs(f);
        TRestoreTask t = Base;
        t.DefPwd = "secret";
        ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        EXPECT_EQ(MTime("out/a.txt").tv_sec, exact[1].tv_sec);
        EXPECT_EQ(MTime("out/a.txt").tv_nsec, exact[1].tv_nsec);
    }
}

// Without decryption an encrypted file comes back as it is stored, under
// its stored name and in its own folder, odd and deep ones too.
TEST_F(RestoreFormsTest, WithoutDecryptionTheStoredFileComesBackInItsFolder)
{
    MkDir("src/d1/d2/d3/d4/d5");
    Write("src/d1/d2/d3/d4/d5/deep.txt", "deep");
    BackupAs(StoredForms[3]);
    ASSERT_TRUE(Exists("dest/odd dir/new\nline.txt.enc"));
    TRestoreTask t = Base;
    t.NoDecrypt = true;
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    for (const QString &rel : {QString("a.txt.enc"), QString("sub/b.txt.enc"), QString("odd dir/new\nline.txt.enc"),
                               QString(QChar(0xDCFF)) + "raw.bin.enc", QString("d1/d2/d3/d4/d5/deep.txt.enc")}) {
        EXPECT_EQ(ReadFile(Path("out/" + rel)), ReadFile(Path("dest/" + rel))) << rel.toStdString();
        EXPECT_FALSE(Exists("out/" + rel.chopped(4))) << rel.toStdString();
    }
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
}

// "\" is a character of a Linux name: a\b.txt beside a/b.txt comes back
// as itself from every form of separate files, the name inside a gzip or
// single-file zip included; cmp finds both as they were.
TEST_F(RestoreFormsTest, BackslashNamesComeBackAsThemselves)
{
    Write("src/a/b.txt", "REAL");
    Write("src/a\\b.txt", "OTHER");
    Write("src/a\\sub\\c\\", "TRAILING");
    for (const TStoredForm &f : StoredForms) {
        SCOPED_TRACE(f.Name);
        QDir(Path("out")).removeRecursively();
        BackupAs(f);
        TRestoreTask t = Base;
        t.DefPwd = "secret";
        t.ZipUnpack = true;
        ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        for (const QString &rel : {QString("a/b.txt"), QString("a\\b.txt"), QString("a\\sub\\c\\")}) {
            const vxtest::TToolRun cmp = vxtest::RunTool("cmp", {Path("src/" + rel), Path("out/" + rel)});
            EXPECT_EQ(cmp.ExitCode, 0) << rel.toStdString() << cmp.Errors.toStdString();
        }
    }
}

// A restore that fails leaves every existing target as it was and no
// staging file behind.
TEST_F(RestoreFormsTest, FailedRestoresKeepExistingTargets)
{
    struct Case {
        TStoredForm Form;
        const char *Damage; // "cut", "password", "flip"
    };
    const Case cases[] = {{StoredForms[1], "cut"}, {StoredForms[3], "password"}, {StoredForms[2], "flip"},
                          {StoredForms[3], "flip"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Form.Name) + " " + c.Damage);
        QDir(Path("dest")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        Write("src/big.txt", vxtest::RandomBytes(300000, 7));
        BackupAs(c.Form);
        const QString stored = c.Form.Compress ? (c.Form.Encrypt ? "dest/big.txt.gze" : "dest/big.txt.gz") : "dest/big.txt.enc";
        QByteArray data = ReadFile(Path(stored));
        ASSERT_GT(data.size(), 1000);
        if (QByteArray(c.Damage) == "cut")
            data.truncate(data.size() / 2);
        else if (QByteArray(c.Damage) == "flip")
            data[data.size() / 2] = char(data[data.size() / 2] ^ 0x01);
        WriteFile(Path(stored), data);
        MkDir("out");
        Write("out/big.txt", "the user's own");
        SetMode("out/big.txt", 0640);
        const QStringList before = vxtest::TreeListing(Path("out"));
        TRestoreTask t = Base;
        t.DefPwd = QByteArray(c.Damage) == "password" ? "wrong" : "secret";
        t.Overwrite = owAll;
        t.RFilter.SetMode(fmInclude);
        t.RFilter.SetFilter("big.txt");
        EXPECT_EQ(Restore(t), 4) << RestoreLog().join('\n').toStdString();
        EXPECT_EQ(vxtest::TreeListing(Path("out")), before);
        EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
    }
}

TEST_F(RestoreRunTest, ReplacedFileKeepsItsModeWithoutPermissions)
{
    SetMode("src/a.txt", 0644);
    Backup();
    MkDir("out");
    Write("out/a.txt", "old");
    SetMode("out/a.txt", 0600);
    ASSERT_EQ(::link(Native("out/a.txt").constData(), Native("hardlink").constData()), 0);
    TRestoreTask t = Base;
    ASSERT_EQ(Restore(t), 0);
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");
    EXPECT_EQ(Mode("out/a.txt"), 0600u);
    // The report of the mail: where from, and the outcome.
    EXPECT_FALSE(LastMail.filter("From: " + Path("dest/")).isEmpty()) << LastMail.join('\n').toStdString();
    EXPECT_FALSE(LastMail.filter("Status: OK (2 files restored)").isEmpty()) << LastMail.join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("hardlink")), "old"); // a hard link of the old file breaks
    // A new file gets the default mode, never the staging file's.
    EXPECT_EQ(Mode("out/sub/b.txt"), 0666u & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
}

// "Reset the archive bit": restored files read as backed up, whether they
// replaced a file or not; without it they read as changed.
TEST_F(RestoreRunTest, ResetArchiveLeavesRestoredFilesMarkedAsBackedUp)
{
    Backup();
    for (const bool Reset : {true, false}) {
        SCOPED_TRACE(Reset ? "reset" : "kept");
        QDir(Path("out")).removeRecursively();
        MkDir("out");
        Write("out/a.txt", "old");
        ASSERT_EQ(ChangeFileAttr(Path("out/a.txt"), faArchive, true, false), 0); // an old mark of its own
        TRestoreTask t = Base;
        t.Overwrite = owAll;
        t.ResetArchive = Reset;
        ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        for (const char *Name : {"out/a.txt", "out/sub/b.txt"}) {
            EXPECT_EQ((FileGetAttr(Path(Name)) & faArchive) == 0, Reset) << Name;
        }
    }
}

TEST_F(RestoreRunTest, OverwriteModes)
{
    Backup();
    const time_t t0 = MTime("dest/a.txt").tv_sec;
    struct Case {
        int Mode;
        int TargetAge; // seconds older than the backup file
        bool Dst;
        bool Replaced;
    };
    const Case cases[] = {
        {owNone, 100, false, false}, {owWhenOlder, 1, false, false}, {owWhenOlder, 10, false, true},
        {owWhenOlder, 3600, true, false}, {owWhenOlder, 3601, true, false}, {owWhenOlder, 3600, false, true},
        {owAll, -100, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Mode) + " " + std::to_string(c.TargetAge));
        QDir(Path("out")).removeRecursively();
        MkDir("out");
        Write("out/a.txt", "changed");
        SetMTime("out/a.txt", t0 - c.TargetAge);
        TRestoreTask t = Base;
        t.Overwrite = c.Mode;
        t.DstIgnore = c.Dst;
        ASSERT_EQ(Restore(t), 0);
        EXPECT_EQ(ReadFile(Path("out/a.txt")), c.Replaced ? "alpha" : "changed");
        EXPECT_EQ(ReadFile(Path("out/sub/b.txt")), "bravo bravo"); // missing targets come back
    }
}

TEST_F(RestoreRunTest, NothingToRestoreIsSaid)
{
    Backup();
    TRestoreTask t = Base;
    ASSERT_EQ(Restore(t), 0);
    t.Overwrite = owNone;
    Write("out/a.txt", "changed");
    ASSERT_EQ(Restore(t), 0);
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "changed");
    EXPECT_TRUE(RestoreLogHas("No matching files for Restore found!"));
}

// The count of files that are up to date follows the "nothing to restore"
// line as a log line of its own under its text, never as "\r\n" inside it.
TEST_F(RestoreRunTest, UpToDateCountIsALogLineOfItsOwn)
{
    Backup();
    TRestoreTask t = Base;
    ASSERT_EQ(Restore(t), 0);
    t.Overwrite = owWhenOlder;
    Restore(t, iaPrompt);
    const QStringList log = RestoreLog();
    EXPECT_TRUE(log.filter(QStringLiteral("\\r")).isEmpty()) << log.join('\n').toStdString();
    const qsizetype at = log.indexOf(QRegularExpression(QStringLiteral(".*No matching files for Restore found!$")));
    ASSERT_GE(at, 0) << log.join('\n').toStdString();
    EXPECT_TRUE(log.value(at + 1).contains(QRegularExpression(QStringLiteral("^      \\d+ files are up to date!$"))))
        << log.join('\n').toStdString();
}

// The target folder is the user's: a leftover of a killed restore of one of
// its files goes, a file that only looks like a leftover stays.
TEST_F(RestoreRunTest, OnlyLeftoversOfRestoredFilesAreRemoved)
{
    Backup();
    Write("out/.diary.vx4194305-0a1b2c3d.tmp", "mine");
    Write("out/sub/.b.txt.vx4194305-11112222.tmp", "half");
    TRestoreTask t = Base;
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("out/.diary.vx4194305-0a1b2c3d.tmp")), "mine");
    EXPECT_FALSE(QFileInfo::exists(Path("out/sub/.b.txt.vx4194305-11112222.tmp")));
    EXPECT_EQ(ReadFile(Path("out/sub/b.txt")), "bravo bravo");
}

// What killed runs leave in a backup is no backup of anything: staging
// copies and archives, the write check's file; a file of the user's that
// only looks like one comes back.
TEST_F(RestoreRunTest, LeftoversOfKilledRunsAreNoBackupFiles)
{
    Backup();
    const QStringList leftovers = {"dest/.a.txt.vx4194305-0a1b2c3d.tmp", "dest/sub/.new.txt.vx4194305-11112222.tmp",
                                   "dest/.vx4194305-aB3xY9.tmp", "dest/VX.vx4194305-0a1b2c3d.tmp.zip",
                                   "dest/test-008.vx4194305-0a1b2c3d.tmp"};
    for (const QString &f : leftovers)
        Write(f, "half");
    Write("dest/test-007.tmp", "");
    Write("dest/test-009.tmp", "the user's");
    Write("dest/sub/c.txt.~old", "the user's too");
    TRestoreTask t = Base;
    t.ProtMode = 3;
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");
    EXPECT_EQ(ReadFile(Path("out/test-009.tmp")), "the user's");
    EXPECT_EQ(ReadFile(Path("out/sub/c.txt.~old")), "the user's too");
    for (const QString &f : leftovers + QStringList{"dest/test-007.tmp"}) {
        EXPECT_FALSE(QFileInfo::exists(Path("out" + f.mid(4)))) << f.toStdString();
        EXPECT_TRUE(RestoreLogHas("Passed over, a temporary file of a backup run: \"" + Path(f) + "\""))
            << f.toStdString() << RestoreLog().join('\n').toStdString();
    }
}

// Names and links of a crafted backup never lead out of the target.
TEST_F(RestoreRunTest, CraftedBackupsStayInTheTarget)
{
    MkDir("dest");
    MkDir("outside");
    Write("outside/keep.txt", "keep");
    const QStringList outside = vxtest::TreeListing(Path("outside"));
    for (const char *name : {"../../x", "/tmp/vx-restore-x", "..", "a/b"}) {
        const vxtest::TToolRun r = vxtest::RunTool(
            "/usr/bin/python3",
            // The run's own gzip variant (its extra field with the sizes);
            // Python's own gzip writer would store only the last name part.
            {"-c", "import struct,sys,zlib\nd=b'evil'\nc=zlib.compressobj(9,zlib.DEFLATED,-15)\n"
                   "z=c.compress(d)+c.flush()\nwith open(sys.argv[1],'wb') as f:\n"
                   " f.write(b'\\x1f\\x8b\\x08\\x0c'+struct.pack('<I',1)+b'\\x00\\x03'"
                   "+struct.pack('<HHHqq',20,1,16,len(z),len(d))+sys.argv[2].encode()+b'\\x00'"
                   "+z+struct.pack('<II',zlib.crc32(d),len(d)))",
             Path("dest/crafted.gz"), QString::fromLatin1(name)});
        ASSERT_EQ(r.ExitCode, 0) << r.Errors.toStdString();
        TRestoreTask t = Base;
        EXPECT_EQ(Restore(t), 4) << name;
        EXPECT_TRUE(RestoreLogHas("crafted.gz")) << name;
        EXPECT_FALSE(QFile::exists("/tmp/vx-restore-x"));
        EXPECT_FALSE(Exists("x"));
    }
    QFile::remove(Path("dest/crafted.gz"));
    // A link description pointing outside, and a folder and a file under
    // the link's name: the files are written into a folder of the run, the
    // link is refused.
    WriteFile(Path("dest/evil.vxlink"), "\xEF\xBB\xBF# Junction\r\n" + Path("outside").toUtf8() + "\r\n2\r\n");
    Write("dest/evil/inner.txt", "inner");
    TRestoreTask t = Base;
    t.AllowJunctions = true;
    EXPECT_EQ(Restore(t), 4);
    EXPECT_EQ(vxtest::TreeListing(Path("outside")), outside);
    EXPECT_TRUE(RestoreLogHas("Error creating symbolic link"));
    EXPECT_EQ(ReadFile(Path("out/evil/inner.txt")), "inner");
    // A link target with a line break is never made.
    QDir(Path("out")).removeRecursively();
    QDir(Path("dest/evil")).removeRecursively();
    WriteFile(Path("dest/evil.vxlink"), "\xEF\xBB\xBF# Junction\r\n/a\x1b" "b\r\n2\r\n");
    EXPECT_EQ(Restore(t), 4);
    EXPECT_FALSE(Exists("out/evil"));
}

// A link in a chosen target, the user's (docs -> /elsewhere) or one an
// earlier restore made from a link description, is never written through,
// in any stored form: every file below it is an error line naming it, the
// rest is restored, and nothing outside the target changes.
TEST_F(RestoreRunTest, NothingIsWrittenThroughALinkOfTheTarget)
{
    const QString odd = QString("odd\nname ") + QChar(0xDCFF);
    MkDir("src/" + odd);
    Write("src/" + odd + "/c.txt", "charlie");
    MkDir("outside");
    Write("outside/victim.txt", "untouched");
    const auto outside = vxtest::TreeListing(Path("outside"));
    // A backup holding only the description of a link "sub" to outside.
    MkDir("linkonly");
    WriteFile(Path("linkonly/sub.vxlink"), "\xEF\xBB\xBF# Junction\r\n" + Path("outside").toUtf8() + "\r\n2\r\n");
    for (const TStoredForm &f : StoredForms) {
        SCOPED_TRACE(f.Name);
        QDir(Path("out")).removeRecursively();
        BackupAs(f, "dest");
        TRestoreTask t = Base;
        t.DefPwd = "secret";
        t.AllowJunctions = true;
        t.ZipUnpack = f.Zip;
        t.GzUnpack = !f.Zip;
        // The first restore makes the link, the second would write through it.
        TRestoreTask first = t;
        first.Source = Path("linkonly");
        ASSERT_EQ(Restore(first), 0) << RestoreLog().join('\n').toStdString();
        ASSERT_EQ(QFile::symLinkTarget(Path("out/sub")), Path("outside"));
        // And a link of the user under an odd name.
        Link(Path("outside"), "out/" + odd);
        EXPECT_EQ(Restore(t), 4) << RestoreLog().join('\n').toStdString();
        EXPECT_EQ(vxtest::TreeListing(Path("outside")), outside);
        EXPECT_EQ(ReadFile(Path("outside/victim.txt")), "untouched");
        EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");
        EXPECT_TRUE(QFileInfo(Path("out/sub")).isSymLink());
        EXPECT_TRUE(QFileInfo(Path("out/" + odd)).isSymLink());
        EXPECT_TRUE(RestoreLogHas("The target path meets a link or a file, nothing is written through it: \""
                                  + Path("out/sub") + "\""));
        EXPECT_EQ(Counters.Errors, 4); // each folder and the file in it
        EXPECT_TRUE(RestoreLogHas("4 error(s) during restore (1 file restored)"));
        EXPECT_TRUE(StagingLeft(Path("outside")).isEmpty());
    }
}

// The origin keeps the links of the system: a restore to the source
// directory follows a folder that became a link since the backup.
TEST_F(RestoreRunTest, OriginRestoresFollowTheSystemsLinks)
{
    Setup.DestMode = 0; // the full source path below the destination
    Backup();
    ASSERT_TRUE(QDir().rename(Path("src/sub"), Path("src/real")));
    Link(Path("src/real"), "src/sub");
    Write("src/real/b.txt", "changed");
    TRestoreTask t = Base;
    t.Origin = true;
    t.DestDir.clear();
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("src/real/b.txt")), "bravo bravo");
    EXPECT_TRUE(QFileInfo(Path("src/sub")).isSymLink());
}

TEST_F(RestoreRunTest, SynchronisationOfASelectedTarget)
{
    Backup();
    MkDir("out/gone/deeper");
    Write("out/gone/deeper/old.txt", "old");
    Write("out/extra.txt", "extra");
    Write("out/a.txt", "alpha");
    Write("out/sub/b.txt", "bravo bravo");
    TRestoreTask t = Base;
    t.SyncMode = true;
    t.Overwrite = owNone; // nothing to restore: it still synchronises
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_FALSE(Exists("out/extra.txt"));
    EXPECT_FALSE(Exists("out/gone")); // emptied folders go
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");
    EXPECT_EQ(ReadFile(Path("out/sub/b.txt")), "bravo bravo");
    // With "Restore empty directories" they stay.
    MkDir("out/gone");
    Write("out/gone/old.txt", "old");
    t.EmptyDirs = true;
    ASSERT_EQ(Restore(t), 0);
    EXPECT_FALSE(Exists("out/gone/old.txt"));
    EXPECT_TRUE(Exists("out/gone"));
}

TEST_F(RestoreRunTest, NewerSecurityCopyIsRestoredUnderThePlainName)
{
    MkDir("dest");
    Write("dest/report.txt", "older");
    SetMTime("dest/report.txt", 1600000000);
    Write("dest/report.bak.txt", "newer copy");
    SetMTime("dest/report.bak.txt", 1700000000);
    TRestoreTask t = Base;
    t.SecurityCopies = true;
    t.BakSec.FileSuffix = "bak";
    t.BakSec.Selection = {TSecSelection::ssFiles};
    ASSERT_EQ(Restore(t), 0);
    EXPECT_EQ(ReadFile(Path("out/report.txt")), "newer copy");
    EXPECT_FALSE(Exists("out/report.bak.txt"));
    // Ignored security copies are left out.
    QDir(Path("out")).removeRecursively();
    t.BakSec.Selection = {};
    ASSERT_EQ(Restore(t), 0);
    EXPECT_EQ(ReadFile(Path("out/report.txt")), "older");
    EXPECT_FALSE(Exists("out/report.bak.txt"));
}

// Files of a security-copy folder go into the folder of the plain ones:
// the newer of two forms of a file wins whichever folder holds it, and
// files of both folders are restored in one run.
TEST_F(RestoreRunTest, SecurityCopyFoldersRestoreIntoTheirPlainFolder)
{
    for (const char *dir : {"dest/sub", "dest/sub/old 1", "dest/sub/old 2"})
        MkDir(dir);
    const struct
    {
        const char *Path;
        const char *Text;
        std::int64_t Time;
    } files[] = {
        {"dest/sub/b.txt", "plain older", 1600000000},      {"dest/sub/old 1/b.txt", "copy newer", 1700000000},
        {"dest/sub/c.txt", "plain newer", 1700000000},      {"dest/sub/old 2/c.txt", "copy older", 1600000000},
        {"dest/sub/old 2/only\ncopy.txt", "only", 1600000000},
    };
    for (const auto &f : files) {
        Write(f.Path, f.Text);
        SetMTime(f.Path, f.Time);
    }
    TRestoreTask t = Base;
    t.SecurityCopies = true;
    t.BakSec.DirPrefix = "old";
    t.BakSec.Selection = {TSecSelection::ssDirs};
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("out/sub/b.txt")), "copy newer");
    EXPECT_EQ(ReadFile(Path("out/sub/c.txt")), "plain newer");
    EXPECT_EQ(ReadFile(Path("out/sub/only\ncopy.txt")), "only");
    EXPECT_FALSE(Exists("out/sub/old 1"));
    EXPECT_FALSE(Exists("out/sub/old 2"));
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
}

TEST_F(RestoreRunTest, OriginRestoresToThePathsBackedUp)
{
    Setup.DestMode = 0; // the full source path below the destination
    Backup();
    Write("src/a.txt", "changed");
    Write("src/extra.txt", "extra");
    TRestoreTask t = Base;
    t.Origin = true;
    t.SyncMode = true;
    t.DestDir.clear();
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("src/a.txt")), "alpha");
    EXPECT_EQ(ReadFile(Path("src/extra.txt")), "extra"); // never synchronised
    EXPECT_TRUE(RestoreLogHas("No synchronization when restoring to the source directory"));

    // A first-level folder with no counterpart at "/": nothing is written.
    MkDir("dest/no-such-root-folder-here");
    Write("src/a.txt", "changed");
    EXPECT_EQ(Restore(t), 3);
    EXPECT_EQ(ReadFile(Path("src/a.txt")), "changed");
    EXPECT_TRUE(RestoreLogHas("No information found to which source the files are to be restored!"));
}

TEST_F(RestoreRunTest, MissingPlacesAndRefusals)
{
    Backup();
    TRestoreTask t = Base;
    t.Source = Path("nothing");
    EXPECT_EQ(Restore(t), 3);
    EXPECT_TRUE(RestoreLogHas("Could not find directory: \"" + Path("nothing") + "\" (S)"));
    t = Base;
    Write("file", "x");
    t.DestDir = Path("file/out");
    EXPECT_EQ(Restore(t), 2);
    // A run that may ask has no confirmation list yet: it refuses.
    t = Base;
    EXPECT_EQ(Restore(t, iaPrompt), 5);
    EXPECT_FALSE(Exists("out"));
    // With the list, it goes on.
    RunSeams.ConfirmFileList = [](const TConfirmRequest &, TFileTransferList &) { return true; };
    EXPECT_EQ(Restore(t, iaPrompt), 0);
    EXPECT_TRUE(Exists("out/a.txt"));
}

} // namespace

namespace {

// "File permissions" holds only for backups on file systems that keep them.
TEST_F(RestoreRunTest, PermissionsOnlyFromFileSystemsThatKeepThem)
{
    Backup();
    SetMode("dest/a.txt", 0604);
    vxtest::TListedMountTable table;
    table.Sysfs = Path("sys");
    SetMountTable(&table);
    for (const char *fs : {"ext4", "vfat"}) {
        SCOPED_TRACE(fs);
        table.Entries = {{"/", "/dev/sda1", "ext4", "", ""}, {Path("dest"), "/dev/sdb1", fs, "", ""}};
        QDir(Path("out")).removeRecursively();
        TRestoreTask t = Base;
        t.CopyPermissions = true;
        EXPECT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        const mode_t mask = [] { mode_t m = ::umask(0); ::umask(m); return m; }();
        EXPECT_EQ(Mode("out/a.txt"), QByteArray(fs) == "ext4" ? 0604u : (0666u & ~mask));
    }
    SetMountTable(nullptr);
}

} // namespace

namespace {

// The age modes at the limits; file times are compared with the limit date
// taken as UTC, as designed.
TEST_F(RestoreRunTest, AgeModesAtTheirLimits)
{
    const QDate d(2024, 2, 29);
    const time_t limit = QDateTime(d, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    MkDir("dest");
    const struct {
        const char *Name;
        time_t Time;
    } files[] = {{"before", limit - 1}, {"at", limit}, {"day-end", limit + 86399}, {"next-day", limit + 86400}};
    for (const auto &f : files) {
        Write(QStringLiteral("dest/") + f.Name, f.Name);
        SetMTime(QStringLiteral("dest/") + f.Name, f.Time);
    }
    struct Case {
        int Mode;
        QStringList Restored;
    };
    const Case cases[] = {
        {0, {"at", "before", "day-end", "next-day"}},
        {1, {"before"}},
        {2, {"at", "day-end", "next-day"}},
        {11, {"at", "day-end"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Mode);
        QDir(Path("out")).removeRecursively();
        TRestoreTask t = Base;
        t.AgeMode = c.Mode;
        t.Date = double(QDate(1899, 12, 30).daysTo(d));
        ASSERT_EQ(Restore(t), 0);
        EXPECT_EQ(Names("out"), c.Restored);
    }
}

// "ClearDest" (kept in task files by hand) empties a selected target first,
// never through a link, and never in an origin restore.
TEST_F(RestoreRunTest, ClearingTheTargetNeverFollowsLinks)
{
    Backup();
    MkDir("outside");
    Write("outside/keep.txt", "keep");
    MkDir("out/old");
    Write("out/old/stale.txt", "stale");
    Link(Path("outside"), "out/linked");
    TRestoreTask t = Base;
    ASSERT_TRUE(t.SaveTask(Path("tasks/clear.rsj")));
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path("tasks/clear.rsj"), false);
        ini.WriteBool(RestoreSection, "ClearDest", true);
        ini.UpdateFile();
    }
    TRestoreTask task;
    TRestoreRun run(task);
    run.StartRestore(Path("tasks/clear.rsj"), 0, 0, iaQuiet);
    EXPECT_EQ(TaskErrorStatus, 0);
    EXPECT_FALSE(Exists("out/old"));
    EXPECT_FALSE(Exists("out/linked"));
    EXPECT_EQ(ReadFile(Path("outside/keep.txt")), "keep");
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");
    EXPECT_TRUE(RestoreLogHas("Contents of directory was deleted"));
}

} // namespace

namespace {

// A backup file that cannot be read is an error; its target keeps what it
// held and the other files are restored.
TEST_F(RestoreRunTest, UnreadableBackupFileKeepsItsTarget)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    Backup();
    SetMode("dest/a.txt", 0);
    MkDir("out");
    Write("out/a.txt", "the user's own");
    TRestoreTask t = Base;
    EXPECT_EQ(Restore(t), 4);
    SetMode("dest/a.txt", 0644);
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "the user's own");
    EXPECT_EQ(ReadFile(Path("out/sub/b.txt")), "bravo bravo");
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
}

// Small files are restored in the run's own thread, larger ones by a
// worker: a cancel between files ends the run either way, after the files
// done so far, with no staging file left.
TEST_F(RestoreRunTest, CancelBetweenSmallAndLargeFilesStopsInOrder)
{
    MkDir("src/many");
    for (int i = 0; i < 6; ++i)
        Write(QStringLiteral("src/many/f%1.txt").arg(i), i == 1 ? QByteArray(InlineWorkSize + 1, 'x') : "small");
    Backup();
    int files = 0;
    RunSeams.SetProgressInfo = [&](const QString &, const QString &, int) {
        if (++files == 4)
            Sink.RunControl().Cancel();
    };
    TRestoreTask t = Base;
    EXPECT_EQ(Restore(t), 5);
    RunSeams.SetProgressInfo = nullptr;
    EXPECT_EQ(files, 4);
    // Each line names a file in place, and no other file is there; small
    // files already being written when the cancel came end whole and are
    // told too.
    const QStringList restored = RestoreLog().filter("Restored: ");
    ASSERT_GE(restored.size(), 4) << RestoreLog().join('\n').toStdString();
    for (const QString &line : restored)
        EXPECT_TRUE(QFileInfo::exists(line.section("Restored: ", 1))) << line.toStdString();
    EXPECT_TRUE(RestoreLogHas(QStringLiteral("Status: Canceled by user (%1 files restored)").arg(restored.size())))
        << RestoreLog().join('\n').toStdString();
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
    QDirIterator all(Path("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int present = 0;
    for (; all.hasNext(); all.next())
        ++present;
    EXPECT_EQ(present, restored.size());
    EXPECT_EQ(QFileInfo(Path("out/many/f1.txt")).size(), InlineWorkSize + 1);
}

} // namespace

// A run that asks nothing writes a backup of separate files as it walks it,
// holding no more files than one folder has; it restores what a run over
// the whole confirmed list restores, in the same order, and of two copies
// of one name in a folder still the newer.
TEST_F(RestoreRunTest, AWalkedRestoreHoldsOneFolderAtATimeAndKeepsTheListsOrder)
{
    const QStringList folders = {"d1", "d1/deep", "d2", "d2/x", "d2/x/y"};
    int files = 2; // a.txt, sub/b.txt
    for (int d = 0; d < folders.size(); ++d) {
        for (int f = 0; f <= d + 1; ++f, ++files)
            Write("src/" + folders[d] + QStringLiteral("/f%1.txt").arg(f), (folders[d] + QString::number(f)).toUtf8());
    }
    Backup();
    // An older plain copy beside a newer packed one of the same name.
    BackupAs(StoredForms[1], "packed");
    ASSERT_TRUE(QFile::copy(Path("packed/d2/x/f0.txt.gz"), Path("dest/d2/x/f0.txt.gz")));
    Write("dest/d2/x/f0.txt", "older");
    SetMTime("dest/d2/x/f0.txt", 1500000000);
    RunSeams.ConfirmFileList = [](const TConfirmRequest &, TFileTransferList &) { return true; };

    struct TCase
    {
        const char *Name;
        TInteraction Ia;
        bool Walked;
    } cases[] = {{"batch, walked", iaQuiet, true}, {"confirmed list", iaPrompt, false}};
    QList<QStringList> orders;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Path("out")).removeRecursively();
        QFile::remove(Path("logs/restore.log"));
        TRestoreTask t = Base;
        ASSERT_EQ(Restore(t, c.Ia), 0) << RestoreLog().join('\n').toStdString();
        EXPECT_EQ(Counters.Restored, files);
        for (int d = 0; d < folders.size(); ++d)
            for (int f = 0; f <= d + 1; ++f)
                EXPECT_EQ(ReadFile(Path("out/" + folders[d] + QStringLiteral("/f%1.txt").arg(f))),
                          (folders[d] + QString::number(f)).toUtf8());
        if (c.Walked)
            EXPECT_EQ(Counters.MostHeld, 6); // the biggest folder, d2/x/y
        else
            EXPECT_EQ(Counters.MostHeld, files);
        QStringList order = RestoreLog().filter(QStringLiteral("Restored: "));
        for (QString &line : order)
            line = line.mid(line.indexOf(QStringLiteral("Restored: ")));
        orders.append(order);
    }
    EXPECT_EQ(orders.value(0).size(), files);
    EXPECT_EQ(orders.value(0), orders.value(1));
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
}
