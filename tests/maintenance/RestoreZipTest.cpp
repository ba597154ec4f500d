// Whole restore runs of zip backups: archives per folder and one archive
// for everything, written by the backup run or crafted; passwords and
// encrypted names; names that would leave the target; the newest entry of
// a name; counting and exit states.
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/SecretPrompt.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipWrite.h"
#include "maintenance/BackupArchives.h"
#include "tests/maintenance/RestoreRunFixture.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimer>

namespace {

using vxtest::ReadFile;
using vxtest::RestoreRunTest;
using vxtest::WriteFile;

// Answers every password question with the same password and counts them.
class TFixedPrompt : public TSecretPrompt
{
public:
    explicit TFixedPrompt(QString APwd) : Pwd(std::move(APwd)) {}
    TModalResult InputPassword(QPoint, const QString &, const QString &Prompt, bool, bool, QString &APwd,
                               int &) override
    {
        Prompts.append(Prompt);
        APwd = Pwd;
        return mrOk;
    }
    TModalResult InputLogon(const QString &, const QString &, bool, QString &, QString &) override
    {
        return mrCancel;
    }
    QString Pwd;
    QStringList Prompts;
};

class RestoreZipTest : public RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        Setup.ZipNameEdit = "VX";
        MkDir("src/sub/deep");
        Write("src/sub/deep/c.bin", vxtest::RandomBytes(70000, 3));
        Write("src/empty.txt", "");
    }
    void TearDown() override
    {
        SetSecretPrompt(nullptr);
        RestoreRunTest::TearDown();
    }
    // Backs src up into an emptied dest, in one archive or one per folder
    // (Mode); the restore task of that backup into an emptied out.
    TRestoreTask ArchiveBackup(int Mode)
    {
        QDir(Path("dest")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        Setup.DestMode = Mode;
        Backup();
        TRestoreTask t = Base;
        t.RestMode = Mode == DestModeZipAll ? rmSingleZip : rmZipPerFolder;
        t.Source = Path("dest/VX.zip");
        return t;
    }
    // The log lines of the last run.
    QStringList LastRunLog()
    {
        const QStringList all = RestoreLog();
        qsizetype start = 0;
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].contains("==> Start"))
                start = i;
        return all.mid(start);
    }
    // Where a restore into Root (relative) of a backup that kept the full
    // source path puts src/Rel.
    QString Kept(const QString &Root, const QString &Rel) const
    {
        return Root + "/" + RemoveDrive(Path("src/" + Rel));
    }
    // Every file below Rel, relative to it, sorted.
    QStringList Files(const QString &Rel)
    {
        QStringList files;
        const QString root = Path(Rel) + "/";
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next().mid(root.size()));
        files.sort();
        return files;
    }
    // The archives below dest (relative names), sorted.
    QStringList Archives()
    {
        QStringList found;
        for (const QString &f : Files("dest"))
            if (f.endsWith(".zip"))
                found.append(f);
        return found;
    }
    // Every file below Dir with its content.
    QMap<QString, QByteArray> Contents(const QString &Rel)
    {
        QMap<QString, QByteArray> m;
        for (const QString &f : Files(Rel))
            m.insert(f, ReadFile(Path(Rel + "/" + f)));
        return m;
    }
    // Writes an archive with the entries Name -> content (a name ending in
    // "/" is a folder) by Python's zipfile, which takes any name.
    // Host: the system the entries say they were made on (3 Unix, 0 MS-DOS).
    void Craft(const QString &Rel, const QList<QPair<QString, QByteArray>> &Entries, const QString &Time = "2020,1,2,3,4,6",
               int Host = 3)
    {
        QStringList args{"-c",
                         "import sys,zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                         " for i in range(2,len(sys.argv),2):\n"
                         "  n=sys.argv[i]\n"
                         "  zi=zipfile.ZipInfo(n,date_time=(" + Time + "))\n"
                         "  zi.create_system=" + QString::number(Host) + "\n"
                         "  if n.endswith('/'): zi.external_attr=0x10\n"
                         "  z.writestr(zi,open(sys.argv[i+1],'rb').read(),zipfile.ZIP_DEFLATED)\n",
                         Path(Rel)};
        int n = 0;
        for (const auto &e : Entries) {
            const QString data = Path(QStringLiteral("craft-%1").arg(n++));
            WriteFile(data, e.second);
            args << e.first << data;
        }
        MkDir(QFileInfo(Rel).path());
        const vxtest::TToolRun r = vxtest::RunTool("/usr/bin/python3", args);
        ASSERT_EQ(r.ExitCode, 0) << r.Errors.toStdString();
    }
};

TEST_F(RestoreZipTest, ArchivesPerFolderOfTheBackupRun)
{
    Setup.DestMode = DestModeZipBySubdir;
    Backup();
    ASSERT_EQ(Archives().size(), 3) << Archives().join(' ').toStdString();
    // The top of the backup holds no archive: its first archive is below.
    TRestoreTask t = Base;
    t.RestMode = rmZipPerFolder;
    t.Source = Path("dest/VX.zip");
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    // An empty file in an archive per folder is a file: it comes back.
    QMap<QString, QByteArray> expected;
    for (const QString &f : {QString("a.txt"), QString("empty.txt"), QString("sub/b.txt"), QString("sub/deep/c.bin")})
        expected.insert(RemoveDrive(Path("src/" + f)), ReadFile(Path("src/" + f)));
    EXPECT_EQ(Contents("out"), expected);
    // The entry's UTC second, not the even one of the DOS fields.
    EXPECT_EQ(MTime(Kept("out", "a.txt")).tv_sec, MTime("src/a.txt").tv_sec);
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
    EXPECT_TRUE(RestoreLogHas("Restore from Zip archives per directory"));
    EXPECT_FALSE(LastMail.filter("Status: OK (4 files restored)").isEmpty()) << LastMail.join('\n').toStdString();

    // To the origin: the backup's top folder is a backup of "/".
    Write("src/a.txt", "changed");
    Write("src/sub/b.txt", "changed");
    t.Origin = true;
    t.DestDir.clear();
    t.Overwrite = owAll;
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Path("src/a.txt")), "alpha");
    EXPECT_EQ(ReadFile(Path("src/sub/b.txt")), "bravo bravo");
}

// A link in the chosen target is never written through, from one archive
// or from archives per folder: its files are error lines naming it, and
// nothing outside the target changes.
TEST_F(RestoreZipTest, NothingIsWrittenThroughALinkOfTheTarget)
{
    MkDir("outside");
    Write("outside/keep.txt", "keep");
    const auto outside = vxtest::TreeListing(Path("outside"));
    for (const int mode : {DestModeZipAll, DestModeZipBySubdir}) {
        SCOPED_TRACE(mode);
        TRestoreTask t = ArchiveBackup(mode);
        const QString sub = Kept("out", "sub");
        MkDir(GetParentDir(sub));
        Link(Path("outside"), sub);
        EXPECT_EQ(Restore(t), 4) << LastRunLog().join('\n').toStdString();
        EXPECT_EQ(vxtest::TreeListing(Path("outside")), outside);
        EXPECT_EQ(ReadFile(Path(Kept("out", "a.txt"))), "alpha");
        EXPECT_TRUE(QFileInfo(Path(sub)).isSymLink());
        EXPECT_FALSE(LastRunLog().filter("The target path meets a link or a file, nothing is written through it: \""
                                         + Path(sub) + "\"").isEmpty());
    }
}

TEST_F(RestoreZipTest, OneArchiveOfTheBackupRun)
{
    Setup.DestMode = DestModeZipAll;
    Backup();
    ASSERT_EQ(Archives(), QStringList{"VX.zip"});
    TRestoreTask t = Base;
    t.RestMode = rmSingleZip;
    t.Source = Path("dest/VX.zip");
    TConfirmRequest asked;
    RunSeams.ConfirmFileList = [&](const TConfirmRequest &R, TFileTransferList &) {
        asked = R;
        return true;
    };
    ASSERT_EQ(Restore(t, iaPrompt), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(asked.Mode, cmRestoreZip);
    EXPECT_EQ(asked.SourceText, Path("dest/VX.zip"));
    EXPECT_EQ(asked.Selected, 4);
    for (const QString &f : {QString("a.txt"), QString("empty.txt"), QString("sub/b.txt"), QString("sub/deep/c.bin")})
        EXPECT_EQ(ReadFile(Path(Kept("out", f))), ReadFile(Path("src/" + f))) << f.toStdString();
    EXPECT_TRUE(Exists(Kept("out", "empty.txt")));
    EXPECT_TRUE(RestoreLogHas("Restore from Zip archive(s)"));

    // Overwrite mode "none": everything is there already.
    t.Overwrite = owNone;
    ASSERT_EQ(Restore(t), 0);
    EXPECT_EQ(Counters.Skipped, 4);
    EXPECT_TRUE(RestoreLogHas("No matching files for Restore found!"));
}

// A pause holds the restore between two entries, however small (the
// entries read ahead wait); a cancel during it writes no further file.
TEST_F(RestoreZipTest, PauseHoldsBetweenEntriesAndCancelStopsThere)
{
    MkDir("src/many");
    for (int i = 0; i < 8; ++i)
        Write(QStringLiteral("src/many/f%1.txt").arg(i), "small " + QByteArray::number(i));
    Setup.DestMode = DestModeZipAll;
    Backup();
    TRestoreTask t = Base;
    t.RestMode = rmSingleZip;
    t.Source = Path("dest/VX.zip");
    int files = 0, whilePaused = -1;
    RunSeams.SetProgressInfo = [&](const QString &, const QString &, int) {
        if (++files != 2)
            return;
        Sink.RunControl().SetPaused(true);
        // Seen from the window while the run stands.
        QTimer::singleShot(0, [&] {
            whilePaused = int(Files("out").size() - StagingLeft(Path("out")).size());
            Sink.RunControl().Cancel();
        });
    };
    EXPECT_EQ(Restore(t), 5);
    RunSeams.SetProgressInfo = nullptr;
    EXPECT_EQ(whilePaused, 2);
    EXPECT_EQ(files, 2);
    EXPECT_EQ(Files("out").size(), 2);
    EXPECT_TRUE(RestoreLogHas("Status: Canceled by user (2 files restored)")) << RestoreLog().join('\n').toStdString();
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
}

// "\" is a character of a Linux name: a\b.txt beside a/b.txt comes back
// as itself from one archive and from archives per folder, also with
// encrypted names and volumes.
TEST_F(RestoreZipTest, BackslashNamesComeBackAsThemselves)
{
    Write("src/a/b.txt", "REAL");
    Write("src/a\\b.txt", "OTHER");
    Write("src/sub/x\\caf\u00e9.txt", "LATIN");
    // Data that does not shrink, so the smallest split size makes volumes.
    Write("src/noise.bin", vxtest::RandomBytes(200000, 7));
    struct Case {
        int DestMode;
        int RestMode;
        bool EncNames;
        qint64 MaxSize;
    };
    const Case cases[] = {{DestModeZipAll, rmSingleZip, false, 0},
                          {DestModeZipAll, rmSingleZip, true, 65536},
                          {DestModeZipBySubdir, rmZipPerFolder, false, 0},
                          {DestModeZipBySubdir, rmZipPerFolder, true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.DestMode * 10 + c.EncNames);
        QDir(Path("dest")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        Setup.DestMode = c.DestMode;
        Setup.SetEncryptMode(c.EncNames ? 3 : 0);
        Setup.cbFixPwd = c.EncNames;
        Setup.CryptPwd = c.EncNames ? "secret" : "";
        Setup.cbEncNames = c.EncNames;
        Setup.MaxZipSize = c.MaxSize;
        Backup();
        TRestoreTask t = Base;
        t.RestMode = c.RestMode;
        t.Source = Path("dest/VX.zip");
        t.DefPwd = "secret";
        ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        for (const QString &rel : {QString("a/b.txt"), QString("a\\b.txt"), QString("sub/x\\caf\u00e9.txt")}) {
            const vxtest::TToolRun cmp = vxtest::RunTool("cmp", {Path("src/" + rel), Path(Kept("out", rel))});
            EXPECT_EQ(cmp.ExitCode, 0) << rel.toStdString() << cmp.Errors.toStdString();
        }
    }
}

// Times the DOS fields cannot hold come back from the archive without a
// time-stamp warning, and the verify of the archive passes.
TEST_F(RestoreZipTest, TimesOutsideTheDosRangeComeBack)
{
    Write("src/t1975.txt", "1975");
    SetMTime("src/t1975.txt", 170000000);
    Write("src/t2110.txt", "2110");
    SetMTime("src/t2110.txt", 4420000000);
    for (int mode : {DestModeZipAll, DestModeZipBySubdir}) {
        SCOPED_TRACE(mode);
        TRestoreTask t = ArchiveBackup(mode);
        ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        EXPECT_FALSE(RestoreLogHas("Timestamp")) << RestoreLog().join('\n').toStdString();
        EXPECT_EQ(MTime(Kept("out", "t1975.txt")).tv_sec, 170000000);
        EXPECT_EQ(MTime(Kept("out", "t2110.txt")).tv_sec, 4420000000);
        EXPECT_EQ(ReadFile(Path(Kept("out", "t1975.txt"))), "1975");
    }
}

// Several archives of one folder hold a file: the newest version comes
// back, whatever the order of the archives; entries in folders of an
// archive are passed over, empty ones are files; each folder on its own.
TEST_F(RestoreZipTest, NewestVersionOfArchivesPerFolder)
{
    Craft("dest/VX-2024-01-01.zip", {{"a.txt", "newer"}, {"inner/x.txt", "inner"}, {"zero", ""}}, "2024,1,1,10,0,0");
    Craft("dest/VX-2024-02-01.zip", {{"a.txt", "older"}, {"b.txt", "bravo"}}, "2023,1,1,10,0,0");
    Craft("dest/sub/VX-2024-01-01.zip", {{"a.txt", "sub version"}}, "2020,1,1,10,0,0");
    Craft("dest/sub/other.zip", {{"o.txt", "not this name"}});
    TRestoreTask t = Base;
    t.RestMode = rmZipPerFolder;
    t.Source = Path("dest/VX-*.zip");
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(Contents("out"), (QMap<QString, QByteArray>{{"a.txt", "newer"},
                                                          {"b.txt", "bravo"},
                                                          {"sub/a.txt", "sub version"},
                                                          {"zero", ""}}));
    EXPECT_EQ(Counters.Restored, 4);
}

// A run killed while it wrote its archive leaves it under its staging name
// beside the good one, matching the same mask: a restore by the mask takes
// the good archive, in both layouts.
TEST_F(RestoreZipTest, StagingArchivesOfKilledRunsArePassedOver)
{
    for (int mode : {DestModeZipBySubdir, DestModeZipAll}) {
        SCOPED_TRACE(mode);
        TRestoreTask t = ArchiveBackup(mode);
        const QStringList made = Archives();
        ASSERT_FALSE(made.isEmpty());
        for (const QString &zip : made) {
            // Half of a later archive, under the name a killed run leaves.
            QByteArray half = ReadFile(Path("dest/" + zip));
            half.truncate(half.size() / 2);
            const QString staged = QString(zip).replace(".zip", ".vx999999-0a1b2c3d.tmp.zip");
            WriteFile(Path("dest/" + staged), half);
        }
        ASSERT_EQ(Archives().size(), 2 * made.size());
        t.Source = Path("dest/VX*.zip");
        ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
        for (const QString &f : {QString("a.txt"), QString("sub/b.txt"), QString("sub/deep/c.bin")})
            EXPECT_EQ(ReadFile(Path(Kept("out", f))), ReadFile(Path("src/" + f))) << f.toStdString();
        EXPECT_TRUE(LastRunLog().filter("Illegal zip signature").isEmpty());
    }
}

// One archive for everything under a dated name: of several, a restore by
// the mask takes the newest by the date in its name (whatever the order of
// the names or their times) and names it in the log.
TEST_F(RestoreZipTest, NewestOfSeveralDatedArchives)
{
    Craft("dest/VX-2026-02-01.zip", {{"a.txt", "february"}});
    Craft("dest/VX-2026-10-01.zip", {{"a.txt", "october"}});
    Craft("dest/VX-2026-03-01.zip", {{"a.txt", "march"}});
    // The oldest was written last.
    const QDateTime later = QDateTime::currentDateTime().addDays(1);
    QFile older(Path("dest/VX-2026-02-01.zip"));
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    ASSERT_TRUE(older.setFileTime(later, QFileDevice::FileModificationTime));
    older.close();
    TRestoreTask t = Base;
    t.RestMode = rmSingleZip;
    t.Overwrite = owAll;
    t.Source = Path("dest/VX-*.zip");
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(Contents("out"), (QMap<QString, QByteArray>{{"a.txt", "october"}}));
    EXPECT_FALSE(LastRunLog().filter("From: " + Path("dest/VX-2026-10-01.zip")).isEmpty())
        << LastRunLog().join('\n').toStdString();

    // A zip name that holds "[" matches its own archives through its mask.
    Craft("dest/my [x] 2026-12-01.zip", {{"a.txt", "bracket"}});
    t.Source = Path("dest/") + ZipNameToMask("my [x] %date%") + ".zip";
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(Contents("out"), (QMap<QString, QByteArray>{{"a.txt", "bracket"}}));
}

// Archives of the backup run with AES entries and encrypted names: the
// fixed password of the task or an answered prompt reads them; a batch
// without any password ends as cancelled and writes nothing; a wrong
// password fails each entry and keeps the targets.
TEST_F(RestoreZipTest, PasswordsAndEncryptedNames)
{
    Setup.SetEncryptMode(1);
    Setup.cbFixPwd = true;
    Setup.CryptPwd = "zip secret";
    for (bool encNames : {true, false}) {
        for (int mode : {DestModeZipAll, DestModeZipBySubdir}) {
            SCOPED_TRACE(std::to_string(mode) + (encNames ? " names" : ""));
            Setup.cbEncNames = encNames;
            TRestoreTask t = ArchiveBackup(mode);
            t.DefPwd = "zip secret";
            ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
            EXPECT_EQ(ReadFile(Path(Kept("out", "sub/deep/c.bin"))), ReadFile(Path("src/sub/deep/c.bin")));

            // Asked, and answered.
            QDir(Path("out")).removeRecursively();
            t.DefPwd.clear();
            TFixedPrompt prompt("zip secret");
            SetSecretPrompt(&prompt);
            ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
            EXPECT_EQ(ReadFile(Path(Kept("out", "a.txt"))), "alpha");
            EXPECT_EQ(prompt.Prompts.size(), 1);
            SetSecretPrompt(nullptr);

            // Nobody to ask.
            const QStringList before = vxtest::TreeListing(Path("out"), false);
            t.Overwrite = owAll;
            EXPECT_EQ(Restore(t), 5);
            EXPECT_EQ(vxtest::TreeListing(Path("out"), false), before);

            // A wrong fixed password.
            t.DefPwd = "wrong";
            EXPECT_EQ(Restore(t), 4) << RestoreLog().join('\n').toStdString();
            EXPECT_EQ(vxtest::TreeListing(Path("out"), false), before);
            EXPECT_TRUE(RestoreLogHas("Decryption failed"));
            EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
            if (!encNames) {
                // Every file fails alike, the empty one too.
                EXPECT_EQ(LastRunLog().filter("Decryption failed").size(), 4) << LastRunLog().join('\n').toStdString();
            }
        }
    }
}

// Names that would leave the target: nothing appears outside it, each is
// an error line, the other entries are restored; per folder such names
// have a folder part and are passed over.
TEST_F(RestoreZipTest, CraftedNamesStayInTheTarget)
{
    MkDir("out/a");
    const QList<QPair<QString, QByteArray>> entries = {
        {"../evil", "evil"}, {"/tmp/vx-zip-evil", "evil"}, {"a/../../evil", "evil"}, {"..\\evil2", "evil"},
        {"ok.txt", "fine"}};
    Craft("dest/crafted.zip", entries);
    const QStringList outside = vxtest::TreeListing(Path(""), false);
    TRestoreTask t = Base;
    t.RestMode = rmSingleZip;
    t.Source = Path("dest/crafted.zip");
    EXPECT_EQ(Restore(t), 4);
    EXPECT_FALSE(QFile::exists("/tmp/vx-zip-evil"));
    EXPECT_FALSE(Exists("evil"));
    EXPECT_FALSE(Exists("evil2"));
    EXPECT_EQ(ReadFile(Path("out/ok.txt")), "fine");
    for (const QString &name : {QString("../evil"), QString("/tmp/vx-zip-evil"), QString("a/../../evil")})
        EXPECT_EQ(RestoreLog().filter("Entry \"" + name + "\" of \"" + Path("dest/crafted.zip")).size(), 1)
            << name.toStdString();
    // Made on Unix (as Python writes it), "..\evil2" is a name of its own,
    // restored inside the target.
    EXPECT_EQ(ReadFile(Path("out/..\\evil2")), "evil");
    EXPECT_FALSE(LastMail.filter("Status: 3 error(s) during restore (2 files restored)").isEmpty()) << LastMail.join('\n').toStdString();

    QDir(Path("out")).removeRecursively();
    t.RestMode = rmZipPerFolder;
    EXPECT_EQ(Restore(t), 0);
    EXPECT_EQ(Files("out"), (QStringList{"..\\evil2", "ok.txt"}));
    Craft("dest/crafted.zip", {{"..", "evil"}, {"ok.txt", "fine"}});
    EXPECT_EQ(Restore(t), 4);
    EXPECT_FALSE(Exists("evil"));

    // Made on MS-DOS, "\" is the separator: "..\evil3" leaves the target
    // and is refused.
    QDir(Path("out")).removeRecursively();
    Craft("dest/crafted.zip", {{"..\\evil3", "evil"}, {"ok.txt", "fine"}}, "2020,1,2,3,4,6", 0);
    t.RestMode = rmSingleZip;
    EXPECT_EQ(Restore(t), 4);
    EXPECT_FALSE(Exists("evil3"));
    EXPECT_EQ(Files("out"), QStringList{"ok.txt"});
}

// What cannot be read ends with a clear error and changes nothing: no
// archive of the name, a damaged archive, damaged entry data over an
// existing file.
TEST_F(RestoreZipTest, MissingAndDamagedArchives)
{
    Craft("dest/VX.zip", {{"a.txt", vxtest::RandomBytes(200000, 5)}, {"b.txt", "bravo"}});
    MkDir("out");
    Write("out/a.txt", "the user's own");
    const QStringList before = vxtest::TreeListing(Path("out"), false);
    TRestoreTask t = Base;
    t.Overwrite = owAll;
    t.RestMode = rmZipPerFolder;
    t.Source = Path("dest/NONE*.zip");
    EXPECT_EQ(Restore(t), 3);
    EXPECT_TRUE(RestoreLogHas("No zip archive matching \"NONE*.zip\" found in \"" + Path("dest") + "\""));
    t.RestMode = rmSingleZip;
    t.Source = Path("dest/NONE.zip");
    EXPECT_EQ(Restore(t), 3);
    EXPECT_TRUE(RestoreLogHas("Could not find directory"));
    EXPECT_EQ(vxtest::TreeListing(Path("out"), false), before);

    // Damaged entry data: a.txt fails, b.txt comes back.
    QByteArray data = ReadFile(Path("dest/VX.zip"));
    data[1000] = char(data[1000] ^ 0x55);
    WriteFile(Path("dest/VX.zip"), data);
    for (int mode : {rmSingleZip, rmZipPerFolder}) {
        SCOPED_TRACE(mode);
        QFile::remove(Path("out/b.txt"));
        t.RestMode = mode;
        t.Source = Path("dest/VX.zip");
        EXPECT_EQ(Restore(t), 4) << RestoreLog().join('\n').toStdString();
        EXPECT_EQ(ReadFile(Path("out/a.txt")), "the user's own");
        EXPECT_EQ(ReadFile(Path("out/b.txt")), "bravo");
        EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
    }
    // A damaged directory: an error naming the archive.
    data.truncate(data.size() - 30);
    WriteFile(Path("dest/VX.zip"), data);
    QFile::remove(Path("out/b.txt"));
    for (int mode : {rmSingleZip, rmZipPerFolder}) {
        SCOPED_TRACE(mode);
        t.RestMode = mode;
        EXPECT_EQ(Restore(t), 4) << RestoreLog().join('\n').toStdString();
        EXPECT_FALSE(RestoreLog().filter(Path("dest/VX.zip")).filter("***").isEmpty());
        EXPECT_EQ(vxtest::TreeListing(Path("out"), false), before);
    }
}

} // namespace

// A run that asks nothing writes one archive for everything as it walks its
// entries: a folder at a time, and of a large folder a piece at a time. It
// restores what a run over the whole confirmed list restores, in the same
// order and with the same lines: folders that come back later in the
// archive, an empty folder, a name refused in the middle.
TEST_F(RestoreZipTest, AWalkedArchiveRestoreHoldsAPieceAtATimeAndKeepsTheListsOrder)
{
    const QStringList folders = {"d1", "d1/deep", "d2", "d2/x", "d2/x/y"};
    for (int d = 0; d < folders.size(); ++d)
        for (int f = 0; f <= d + 1; ++f)
            Write("src/" + folders[d] + QStringLiteral("/f%1.txt").arg(f), (folders[d] + QString::number(f)).toUtf8());
    Setup.DestMode = DestModeZipAll;
    Backup();
    MkDir("zips");
    ASSERT_TRUE(QFile::copy(Path("dest/VX.zip"), Path("zips/run.zip")));
    const int bigFolder = TRestoreRun::ZipWalkPiece * 2 + TRestoreRun::ZipWalkPiece / 2;
    QList<QPair<QString, QByteArray>> crafted = {
        {"a/1.txt", "a1"}, {"b/1.txt", "b1"}, {"../evil.txt", "out"}, {"a/2.txt", "a2"}, {"e/", ""}};
    for (int i = 0; i < bigFolder; ++i)
        crafted.append(qMakePair(QStringLiteral("big/f%1.txt").arg(i, 4, 10, QLatin1Char('0')), QByteArray::number(i)));
    crafted.append(qMakePair(QStringLiteral("top.txt"), QByteArray("top")));
    Craft("zips/crafted.zip", crafted);
    RunSeams.ConfirmFileList = [](const TConfirmRequest &, TFileTransferList &) { return true; };

    struct TArchive
    {
        const char *Zip;
        int Files;
        int Errors;
        int MostHeldWalked;
    } archives[] = {{"zips/run.zip", 4 + 2 + 3 + 4 + 5 + 6, 0, 6}, // d2/x/y the biggest folder
                    {"zips/crafted.zip", 3 + bigFolder + 1, 1, TRestoreRun::ZipWalkPiece}};
    struct TCase
    {
        const char *Name;
        TInteraction Ia;
        bool Walked;
    } cases[] = {{"batch, walked", iaQuiet, true}, {"confirmed list", iaPrompt, false}};
    for (const TArchive &a : archives) {
        QList<QStringList> lines;
        QList<QMap<QString, QByteArray>> contents;
        for (const TCase &c : cases) {
            SCOPED_TRACE(std::string(a.Zip) + ", " + c.Name);
            QDir(Path("out")).removeRecursively();
            QFile::remove(Path("logs/restore.log"));
            TRestoreTask t = Base;
            t.RestMode = rmSingleZip;
            t.Source = Path(a.Zip);
            t.EmptyDirs = true;
            Restore(t, c.Ia);
            EXPECT_EQ(Counters.Errors, a.Errors) << RestoreLog().join('\n').toStdString();
            EXPECT_EQ(Counters.MostHeld, c.Walked ? a.MostHeldWalked : a.Files);
            QStringList kept;
            for (const QString &line : LastRunLog())
                if (line.contains("Restored: ") || line.contains("***") || line.contains("Status: "))
                    kept.append(line.mid(line.indexOf(QLatin1Char(' '))));
            lines.append(kept);
            contents.append(Contents("out"));
            EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
            if (QByteArray(a.Zip).contains("crafted")) {
                EXPECT_TRUE(QFileInfo(Path("out/e")).isDir());
                EXPECT_FALSE(Exists("evil.txt"));
                EXPECT_EQ(ReadFile(Path("out/big/f2499.txt")), "2499");
            }
        }
        EXPECT_EQ(contents.value(0).size(), a.Files);
        EXPECT_EQ(contents.value(0), contents.value(1));
        EXPECT_EQ(lines.value(0).filter("Restored: ").size(), a.Files);
        EXPECT_EQ(lines.value(0).join('\n').toStdString(), lines.value(1).join('\n').toStdString());
    }
}
