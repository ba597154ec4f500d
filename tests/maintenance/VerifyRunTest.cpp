// Whole verify runs: backups made by the backup run in every form and
// layout verify, and a changed byte, a missing reference, a damaged or
// unreadable archive and an unanswered password never pass; foreign files
// made by gzip, zip and 7z; the origin; the exit states of failed starts.
#include "core/fs/PathUtils.h"
#include "core/seams/SecretPrompt.h"
#include "core/transfer/ZipRead.h"
#include "tests/maintenance/VerifyRunFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <unistd.h>

namespace {

using vxtest::ReadFile;
using vxtest::RunTool;
using vxtest::StoredForms;
using vxtest::TStoredForm;
using vxtest::VerifyFormsTest;
using vxtest::VerifyRunTest;
using vxtest::WriteFile;

TEST_F(VerifyFormsTest, EveryStoredFormVerifiesAndDifferencesFail)
{
    for (const TStoredForm &f : StoredForms) {
        SCOPED_TRACE(f.Name);
        BackupAs(f);
        const QString stored = QStringLiteral("dest/") + f.Stored;
        ASSERT_TRUE(Exists(stored)) << vxtest::TreeText(Path("dest"));
        Write("dest/$TimeStamp.vxu", "stamp");
        TVerifyTask t = Base;
        t.DefPwd = "secret";
        ASSERT_EQ(Verify(t), 0) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Verified: big.txt")) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Verified: sub/"));
        EXPECT_TRUE(VerifyLogHas("Status: OK (4 files verified)")) << VerifyLogText();

        const QByteArray kept = ReadFile(Path(stored));
        Flip(stored);
        EXPECT_EQ(Verify(t), 4);
        EXPECT_TRUE(VerifyLogHas(QStringLiteral("Verification failed: \"%1\" (D)").arg(f.Stored))) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Status: 1 error during verification")) << VerifyLogText();
        WriteFile(Path(stored), kept);

        const QByteArray ref = ReadFile(Path("src/a.txt"));
        QFile::remove(Path("src/a.txt"));
        EXPECT_EQ(Verify(t), 4);
        EXPECT_TRUE(VerifyLogHas("Reference file not found: " + Path("src/a.txt"))) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Verification failed: \"a.txt")) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("\" (N)")) << VerifyLogText();
        Write("src/a.txt", ref);
    }
}

// A wrong fixed password makes every encrypted file a difference; without
// a password nobody answers in a batch and the run ends cancelled.
TEST_F(VerifyFormsTest, PasswordsOfEncryptedFiles)
{
    BackupAs(StoredForms[2]);
    TVerifyTask t = Base;
    t.DefPwd = "wrong";
    EXPECT_EQ(Verify(t), 4);
    EXPECT_TRUE(VerifyLogHas("Decryption failed")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: 4 errors during verification")) << VerifyLogText();
    t.DefPwd.clear();
    EXPECT_EQ(Verify(t), 5);
    EXPECT_TRUE(VerifyLogHas("Status: Canceled by user")) << VerifyLogText();
    // "No decryption": ".enc" files compared as they are, with references of
    // that name.
    BackupAs(StoredForms[3]);
    t.NoDecrypt = true;
    EXPECT_EQ(Verify(t), 4);
    EXPECT_TRUE(VerifyLogHas("Reference file not found: " + Path("src/big.txt.enc"))) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: 4 errors during verification")) << VerifyLogText();
}

class VerifyArchivesTest : public VerifyRunTest
{
protected:
    void SetUp() override
    {
        VerifyRunTest::SetUp();
        Write("src/big.txt", vxtest::RandomBytes(300000, 5));
        Setup.ZipNameEdit = QStringLiteral("VX-Zip");
    }
};

TEST_F(VerifyArchivesTest, ArchivesPerFolderVerify)
{
    Setup.DestMode = DestModeZipBySubdir;
    Backup();
    TVerifyTask t = Prepared();
    ASSERT_EQ(t.VerifyMode, vmZipPerFolder);
    ASSERT_TRUE(QFileInfo(t.Source).isFile()) << t.Source.toStdString() << vxtest::TreeText(Path("dest"));
    ASSERT_EQ(Verify(t), 0) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Verified: big.txt")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Verified: sub/b.txt")) << VerifyLogText();

    const QByteArray ref = ReadFile(Path("src/sub/b.txt"));
    Write("src/sub/b.txt", "bravo bravX");
    EXPECT_EQ(Verify(t), 4);
    EXPECT_TRUE(VerifyLogHas("Difference to reference file: " + Path("src/sub/b.txt") + " (D)")) << VerifyLogText();
    Write("src/sub/b.txt", ref);

    // A damaged central directory: the archive is named, never "No files found".
    const QString root = t.Source;
    QByteArray data = ReadFile(root);
    data.chop(30);
    WriteFile(root, data);
    EXPECT_EQ(Verify(t), 4);
    EXPECT_TRUE(VerifyLogHas(root)) << VerifyLogText();
    EXPECT_FALSE(VerifyLogHas("No files found"));
}

TEST_F(VerifyArchivesTest, OneArchiveWithAesAndVolumes)
{
    Setup.DestMode = DestModeZipAll;
    Setup.SetEncryptMode(3);
    Setup.cbFixPwd = true;
    Setup.CryptPwd = "secret";
    Setup.MaxZipSize = 100000;
    Backup();
    ASSERT_GT(QDir(Path("dest")).entryList({"VX-Zip.z0*"}).size(), 0) << vxtest::TreeText(Path("dest"));
    TVerifyTask t = Prepared();
    ASSERT_EQ(t.VerifyMode, vmSingleZip);
    t.DefPwd = "secret";
    ASSERT_EQ(Verify(t), 0) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("big.txt (")) << VerifyLogText();
    // A reference changed and one missing.
    Write("src/a.txt", "alphX");
    QFile::remove(Path("src/sub/b.txt"));
    EXPECT_EQ(Verify(t), 4);
    EXPECT_TRUE(VerifyLogHas("Reference file not found: " + Path("src/sub/b.txt"))) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: 2 errors during verification")) << VerifyLogText();
    Write("src/a.txt", "alpha");
    Write("src/sub/b.txt", "bravo bravo");
    // Without a password a batch cannot go on: cancelled.
    t.DefPwd.clear();
    EXPECT_EQ(Verify(t), 5);
    // A wrong fixed password: every entry fails, the run ends.
    t.DefPwd = "wrong";
    EXPECT_EQ(Verify(t), 4);
    EXPECT_TRUE(VerifyLogHas("Decryption failed")) << VerifyLogText();
}

// An empty file is a file: "Delete empty directories" keeps it in the
// archive, and verify counts it; gone from the source it is "not found".
TEST_F(VerifyArchivesTest, EmptyFilesAreKeptAndVerified)
{
    Write("src/x.txt", "x");
    MkDir("src/a/b");
    Write("src/a/b/empty.txt", "");
    Write("src/c/d.txt", "d");
    Setup.cbDelDir = true;
    for (int mode : {DestModeZipAll, DestModeZipBySubdir}) {
        SCOPED_TRACE(mode);
        QDir(Path("dest")).removeRecursively();
        Write("src/a/b/empty.txt", "");
        Setup.DestMode = mode;
        Backup();
        EXPECT_TRUE(Log().filter("Empty directory was deleted").filter("empty.txt").isEmpty())
            << Log().join('\n').toStdString();
        QStringList names;
        for (const QString &zip : Archives()) {
            TZipRead r(zip, "", 0, 0);
            r.ReadDirectory();
            for (int i = 0; i < r.Count(); ++i)
                if (!r.Header(i)->IsDir)
                    names << r.Filename(i);
        }
        EXPECT_EQ(names.filter("empty.txt").size(), 1) << names.join(' ').toStdString();
        TVerifyTask t = Prepared();
        ASSERT_EQ(Verify(t), 0) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Verified: ")) << VerifyLogText();
        QFile::remove(Path("src/a/b/empty.txt"));
        EXPECT_EQ(Verify(t), 4) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Reference file not found: " + Path("src/a/b/empty.txt"))) << VerifyLogText();
    }
}

TEST_F(VerifyArchivesTest, TruncatedSingleArchiveIsNamed)
{
    Setup.DestMode = DestModeZipAll;
    Backup();
    TVerifyTask t = Prepared();
    QByteArray data = ReadFile(t.Source);
    data.truncate(data.size() / 2);
    WriteFile(t.Source, data);
    EXPECT_EQ(Verify(t), 4);
    EXPECT_TRUE(VerifyLogHas(t.Source)) << VerifyLogText();
    // The archive gone after the start checks is named too; gone before, it
    // is "not found" with exit 3.
    QFile::remove(t.Source);
    EXPECT_EQ(Verify(t), 3);
    EXPECT_TRUE(VerifyLogHas("not found!")) << VerifyLogText();
}

// A run killed while it wrote its archive leaves it under its staging name
// beside the good one, matching the same mask: a verify by the mask takes
// the good archive, in both layouts.
TEST_F(VerifyArchivesTest, StagingArchivesOfKilledRunsArePassedOver)
{
    for (int mode : {DestModeZipBySubdir, DestModeZipAll}) {
        SCOPED_TRACE(mode);
        QDir(Path("dest")).removeRecursively();
        Setup.DestMode = mode;
        Setup.ZipNameEdit = QStringLiteral("VX-Zip-%date%");
        Backup();
        const QStringList made = Archives();
        ASSERT_FALSE(made.isEmpty());
        for (const QString &zip : made) {
            QByteArray half = ReadFile(zip);
            half.truncate(half.size() / 2);
            WriteFile(QString(zip).replace(".zip", ".vx999999-0a1b2c3d.tmp.zip"), half);
        }
        TVerifyTask t = Prepared();
        ASSERT_TRUE(t.Source.contains('*')) << t.Source.toStdString();
        ASSERT_EQ(Verify(t), 0) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Verified: ")) << VerifyLogText();
        EXPECT_FALSE(VerifyLogHas("Illegal zip signature")) << VerifyLogText();
    }
}

// Several dated archives of one archive for everything: a verify by the
// mask compares the newest by the date in its name and names it in the
// log; a name holding "[" finds its own archives.
TEST_F(VerifyArchivesTest, NewestOfSeveralDatedArchives)
{
    Setup.DestMode = DestModeZipAll;
    for (const QString &name : {QStringLiteral("VX-Zip-%date%"), QStringLiteral("my [x] %date%")}) {
        SCOPED_TRACE(name.toStdString());
        QDir(Path("dest")).removeRecursively();
        Setup.ZipNameEdit = name;
        Backup();
        const QStringList made = Archives();
        ASSERT_EQ(made.size(), 1);
        // An older archive of other content, first by name and newest by time.
        const QString older = Path("dest/") + QString(name).replace("%date%", "2020-01-01") + ".zip";
        ASSERT_EQ(RunTool("/usr/bin/env", {"sh", "-c", "cd '" + Path("src") + "' && echo changed > '" + Path("x.txt")
                                                          + "' && zip -q -j '" + older + "' '" + Path("x.txt") + "'"})
                      .ExitCode,
                  0);
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
        f.close();
        TVerifyTask t = Prepared();
        ASSERT_EQ(Verify(t), 0) << VerifyLogText();
        EXPECT_TRUE(VerifyLogHas("Compare: " + made.front())) << VerifyLogText();
    }
}

// What killed runs leave in a backup is no backup of anything: a verify
// passes over it (and says so in a detailed log) instead of missing its
// reference for ever.
TEST_F(VerifyRunTest, LeftoversOfKilledRunsArePassedOver)
{
    Write("src/a.txt", "alpha");
    Backup();
    const QStringList leftovers = {"dest/.a.txt.vx4194305-0a1b2c3d.tmp", "dest/.vx4194305-aB3xY9.tmp",
                                   "dest/VX.vx4194305-0a1b2c3d.tmp.zip", "dest/test-008.vx4194305-0a1b2c3d.tmp",
                                   "dest/test-007.tmp"};
    for (const QString &f : leftovers)
        WriteFile(Path(f), f.endsWith("test-007.tmp") ? "" : "half");
    TVerifyTask t = Base;
    ASSERT_EQ(Verify(t), 0) << VerifyLogText();
    for (const QString &f : leftovers)
        EXPECT_TRUE(VerifyLogHas("Passed over, a temporary file of a backup run: \"" + Path(f) + "\""))
            << f.toStdString() << VerifyLogText();
    // A file of the user's of such a name is verified.
    WriteFile(Path("dest/test-009.tmp"), "data");
    EXPECT_EQ(Verify(t), 4);
    EXPECT_TRUE(VerifyLogHas("Reference file not found: " + Path("src/test-009.tmp"))) << VerifyLogText();
}

// Files made by other programs.
TEST_F(VerifyRunTest, ForeignArchivesAndGzipFiles)
{
    MkDir("foreign/sub");
    Write("ref/report.txt", "the report\n");
    Write("ref/a.txt", "alpha");
    Write("ref/sub/b.txt", "bravo");
    Write("ref/c.txt", "charlie");
    ASSERT_TRUE(QFile::copy(Path("ref/report.txt"), Path("foreign/report.txt")));
    ASSERT_EQ(RunTool("/bin/gzip", {"-N", Path("foreign/report.txt")}).ExitCode, 0);
    TVerifyTask g = Base;
    g.Source = Path("foreign");
    g.DestDir = Path("ref");
    ASSERT_EQ(Verify(g), 0) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Verified: report.txt.gz")) << VerifyLogText();

    // A per-folder archive of zip: only its own top-level files.
    QDir(Path("foreign")).removeRecursively();
    MkDir("foreign");
    const vxtest::TToolRun z = RunTool("/usr/bin/env", {"sh", "-c", "cd '" + Path("ref") + "' && zip -q -r '"
                                                                    + Path("foreign/Arc.zip") + "' a.txt sub/b.txt"});
    ASSERT_EQ(z.ExitCode, 0) << z.Errors.toStdString();
    TVerifyTask f = Base;
    f.Source = Path("foreign/Arc.zip");
    f.DestDir = Path("ref");
    f.VerifyMode = vmZipPerFolder;
    ASSERT_EQ(Verify(f), 0) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: OK (1 file verified)")) << VerifyLogText();

    // 7z with AES: the fixed password, and a wrong one.
    const vxtest::TToolRun s = RunTool("/usr/bin/env", {"sh", "-c", "cd '" + Path("ref") + "' && 7z a -tzip -mem=AES256 -pgood '"
                                                                    + Path("foreign/aes.zip") + "' a.txt c.txt sub/b.txt"});
    if (s.ExitCode != 0)
        GTEST_SKIP() << "7z not available: " << s.Errors.toStdString();
    TVerifyTask a = Base;
    a.Source = Path("foreign/aes.zip");
    a.DestDir = Path("ref");
    a.VerifyMode = vmSingleZip;
    a.DefPwd = "good";
    ASSERT_EQ(Verify(a), 0) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: OK (3 files verified)")) << VerifyLogText();
    a.DefPwd = "bad";
    EXPECT_EQ(Verify(a), 4);
    EXPECT_EQ(VerifyLog().filter("Decryption failed").size(), 3) << VerifyLogText();
}

// A gzip header or archive that names a file outside the reference folder.
TEST_F(VerifyRunTest, StoredNamesNeverLeaveTheReference)
{
    Write("secret.txt", "outside");
    Write("ref/x", "x");
    MkDir("foreign");
    const vxtest::TToolRun z = RunTool("/usr/bin/env", {"sh", "-c", "cd '" + Path("ref") + "' && zip -q '"
                                                                    + Path("foreign/up.zip") + "' ../secret.txt"});
    ASSERT_EQ(z.ExitCode, 0) << z.Errors.toStdString();
    TVerifyTask t = Base;
    t.Source = Path("foreign/up.zip");
    t.DestDir = Path("ref");
    t.VerifyMode = vmSingleZip;
    EXPECT_EQ(Verify(t), 4);
    EXPECT_TRUE(VerifyLogHas("Invalid file name \"../secret.txt\"")) << VerifyLogText();
    EXPECT_FALSE(VerifyLogHas("Verified:"));
}

TEST_F(VerifyRunTest, CompareWithTheSource)
{
    Setup.DestMode = DestModeByDrive;
    Backup();
    TVerifyTask t;
    t.PrepareFromBackupTask(Path("tasks/task.buj"));
    t.TaskLogName = Path("logs/verify.log");
    t.ProtMode = 3;
    ASSERT_TRUE(t.Origin);
    ASSERT_EQ(Verify(t), 0) << VerifyLogText() << vxtest::TreeText(Path("dest"));
    EXPECT_TRUE(VerifyLogHas("With: /")) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: OK (2 files verified)")) << VerifyLogText();
    // A first-level folder that is none of the root's: no source known.
    MkDir("dest/no-such-root-folder-here");
    EXPECT_EQ(Verify(t), 3);
    EXPECT_TRUE(VerifyLogHas("No information found concerning with which source")) << VerifyLogText();
}

TEST_F(VerifyRunTest, StartFailuresAndCancel)
{
    Backup();
    struct Case {
        const char *Name;
        QString Source, DestDir;
        bool Origin;
        int Exit;
        QString Line;
    };
    const Case cases[] = {
        {"location missing", Path("nothing"), Path("src"), false, 3,
         "Could not find directory: \"" + Path("nothing") + "\" (S)"},
        {"reference missing", Path("dest"), Path("gone"), false, 3,
         "Could not find directory: \"" + Path("gone") + "\" (D)"},
        {"location empty", "", Path("src"), false, 3, "Please specify the directory to be verified!"},
        {"reference empty", Path("dest"), "", false, 3, "Please specify the directory used for verification!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TVerifyTask t = Base;
        t.Source = c.Source;
        t.DestDir = c.DestDir;
        t.Origin = c.Origin;
        TBuResult r = brOK;
        EXPECT_EQ(Verify(t, iaQuiet, &r), c.Exit);
        EXPECT_EQ(r, brError);
        EXPECT_TRUE(VerifyLogHas(c.Line)) << VerifyLogText();
    }
    EXPECT_EQ(RunVerifyTask(Path("tasks/none.vfj"), 3, 0, iaQuiet, 0), brError);
    EXPECT_EQ(TaskErrorStatus, ecTaskNotFound);

    // Cancel through the progress sink after the first file.
    RunSeams.SetProgressInfo = [this](const QString &, const QString &, int) { Sink.RunControl().Cancel(); };
    EXPECT_EQ(Verify(Base), 5);
    EXPECT_TRUE(VerifyLogHas("Status: Canceled by user (1 file verified)")) << VerifyLogText();
}

TEST_F(VerifyRunTest, AgeFilterAndSecurityCopies)
{
    SetMTime("src/a.txt", 1577934245);
    Backup();
    MkDir("dest/~old");
    Write("dest/~old/a.txt", "an old one");
    Write("dest/b.bak-1.txt", "kept copy");
    TVerifyTask t = Base;
    t.BakSec.DirPrefix = "~";
    t.BakSec.FileSuffix = "bak-#3";
    t.AgeMode = 2; // since the date
    t.Date = 44000; // 2020-06-18
    ASSERT_EQ(Verify(t), 0) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: OK (1 file verified)")) << VerifyLogText();
    EXPECT_FALSE(VerifyLogHas("Verified: a.txt"));
    t.AgeMode = 0;
    ASSERT_EQ(Verify(t), 0) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: OK (2 files verified)")) << VerifyLogText();
}

// The pre-count is the base of the progress: counted from the listing's
// kinds (no age filter) it gives the same progress as counted from every
// entry's status (an age filter that takes every file), also where a folder
// holds links and security copies.
TEST_F(VerifyRunTest, PreCountFromTheListingGivesTheSameProgress)
{
    Backup();
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("deep/level%1/f.txt").arg(i);
        Write("src/" + name, "same");
        Write("dest/" + name, "same");
    }
    Write("dest/deep/level1/f.txt.bak-1.txt", "kept copy");
    Write("dest/deep/level2/$TimeStamp.vxu", "stamp");
    MkDir("dest/deep/~old");
    Write("dest/deep/~old/a.txt", "an old one");
    MkDir("dest/links");
    Write("dest/links/plain.txt", "plain");
    Write("src/links/plain.txt", "plain");
    ASSERT_EQ(::symlink("plain.txt", QFile::encodeName(Path("dest/links/to-file.txt")).constData()), 0);
    ASSERT_EQ(::symlink("../deep", QFile::encodeName(Path("dest/links/to-folder")).constData()), 0);
    TVerifyTask t = Base;
    t.BakSec.DirPrefix = "~";
    t.BakSec.FileSuffix = "bak-#3";
    const auto percents = [&](int AgeMode) {
        QList<int> seen;
        RunSeams.SetProgressInfo = [&](const QString &, const QString &, int Percent) { seen.append(Percent); };
        t.AgeMode = AgeMode;
        t.Date = 25569; // 1970-01-01: every file is newer
        EXPECT_EQ(Verify(t), 0) << VerifyLogText();
        RunSeams.SetProgressInfo = nullptr;
        return seen;
    };
    const QList<int> listed = percents(0);
    EXPECT_TRUE(VerifyLogHas("Status: OK (6 files verified)")) << VerifyLogText();
    // The link to a file is counted, not compared: the end is short of 100.
    ASSERT_EQ(listed.size(), 6);
    EXPECT_EQ(listed.first(), 14);
    EXPECT_EQ(listed.last(), 86);
    EXPECT_EQ(percents(2), listed);
    // Without links every file is counted once: the end is 100.
    ASSERT_TRUE(QFile::remove(Path("dest/links/to-file.txt")));
    EXPECT_EQ(percents(0).last(), 100);
    EXPECT_EQ(percents(2).last(), 100);
}

// A backup that holds nothing to compare has not passed; a selection of the
// task that takes nothing of a backup passes, having verified nothing.
TEST_F(VerifyRunTest, NothingToCompare)
{
    Backup();
    MkDir("empty/sub");
    Write("empty/$TimeStamp.vxu", "stamp");
    struct Case {
        const char *Name;
        QString Source;
        int AgeMode;
        QString Filter;
        int Exit;
        QString Line;
    };
    const Case cases[] = {
        {"empty backup", Path("empty"), 0, "", 3, "Status: Verification failed - No files found (No files verified)"},
        {"name filter takes nothing", Path("dest"), 0, "*.none", 0, "Status: OK (No files verified)"},
        {"age takes nothing", Path("dest"), 1, "", 0, "Status: OK (No files verified)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TVerifyTask t = Base;
        t.Source = c.Source;
        t.AgeMode = c.AgeMode;
        t.Date = 25569; // 1970-01-01: nothing is older
        if (!c.Filter.isEmpty()) {
            t.RFilter.SetMode(fmInclude);
            t.RFilter.SetFilter(c.Filter);
        }
        EXPECT_EQ(Verify(t), c.Exit);
        EXPECT_TRUE(VerifyLogHas(c.Line)) << VerifyLogText();
    }
}

// What cannot be read is never verified.
TEST_F(VerifyRunTest, UnreadableFilesAndFoldersAreErrors)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    Backup();
    SetMode("dest/a.txt", 0);
    EXPECT_EQ(Verify(Base), 4);
    SetMode("dest/a.txt", 0644);
    EXPECT_TRUE(VerifyLogHas("Status: 1 error during verification")) << VerifyLogText();
    SetMode("dest/sub", 0);
    EXPECT_EQ(Verify(Base), 4);
    SetMode("dest/sub", 0755);
    EXPECT_TRUE(VerifyLogHas("Cannot read \"" + Path("dest/sub/"))) << VerifyLogText();
}

} // namespace
