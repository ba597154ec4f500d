#include "core/text/StringUtils.h"
#include "core/sys/TaskRunLock.h"
#include "core/settings/VxUtils.h"
#include "core/transfer/ZipRead.h"
#include "core/fs/PathUtils.h"
#include "core/fs/XlFileUtils.h"
#include "engine/task/TaskLog.h"
#include "tests/core/ListedMountTable.h"
#include "tests/engine/BackupRunFixture.h"
#include "tests/engine/ByteNameTree.h"
#include "tests/engine/RunTaskFixture.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QMap>
#include <QRegularExpression>

#include <fcntl.h>
#include <functional>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace vxtest;

TEST_F(RunBackupTest, PlainRunCopiesTheTreeAndWritesTheCountersBack)
{
    EXPECT_EQ(RunTask(), 0);
    EXPECT_EQ(ReadFile(Copy("a.txt")), "alpha");
    EXPECT_EQ(ReadFile(Copy("sub/b.txt")), "bravo bravo");
    EXPECT_TRUE(LogHas("  ==> End: "));
    EXPECT_TRUE(LogHas("2 of 2 files copied"));
    EXPECT_EQ(StoredCount(), 2);

    // Nothing changed: nothing is copied again.
    EXPECT_EQ(RunTask(), 0);
    EXPECT_TRUE(LogHas("0 of 2 files copied"));
}

TEST_F(RunBackupTest, TheLastCountShownWithoutAWindowIsTheFinalOne)
{
    QStringList shown;
    Sink.SetLogProc([&](const QString &Line) { shown << Line; });
    EXPECT_EQ(RunTask(), 0);
    Sink.SetLogProc(nullptr);
    const QStringList counts = shown.filter(" copied");
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.last(), "2 files copied") << shown.join('|').toStdString();
}

TEST_F(RunBackupTest, ExitStatesOfFailedRuns)
{
    // Source folder missing.
    SetSource(Path("nosuch"));
    EXPECT_EQ(RunTask(), 3);
    EXPECT_TRUE(LogHas("not found"));

    // Destination below a file: not reachable.
    SetSource(Path("src"));
    Write("file", "x");
    Setup.BuZiel = Path("file/dest");
    Dirty = true;
    EXPECT_EQ(RunTask(), 2);
    EXPECT_TRUE(LogHas("not available for backup!"));
    EXPECT_EQ(StoredCount(), Setup.BackupCount) << "a failed run leaves the counters alone";

    // A file that cannot be stored: a folder stands where its copy goes.
    Setup.BuZiel = Path("dest");
    Dirty = true;
    QFile::remove(Copy("a.txt"));
    ASSERT_TRUE(QDir().mkpath(Copy("a.txt/x")));
    EXPECT_EQ(RunTask(), 4);
    EXPECT_TRUE(LogHas("1 error during backup"));

    // No destination: an invalid task.
    Setup.BuZiel.clear();
    Dirty = true;
    EXPECT_EQ(RunTask(), 6);
    EXPECT_TRUE(LogHas("Invalid task configuration"));

    // No task file at all.
    TaskErrorStatus = 0;
    TBuTask task;
    TBackupRun run(task);
    EXPECT_EQ(run.DoBackupJob(0, iaQuiet, QThread::NormalPriority, Path("tasks/none.buj")), brError);
    EXPECT_EQ(TaskErrorStatus, 1);
}

TEST_F(RunBackupTest, UnansweredPasswordCancelsTheRunAndWritesNothing)
{
    Setup.cbEncrypt = true;
    Setup.DestMode = 4;
    EXPECT_EQ(RunTask(), 5);
    EXPECT_FALSE(QFileInfo::exists(Path("dest")));
    EXPECT_TRUE(LogHas("Canceled by user"));
    EXPECT_EQ(StoredCount(), 1);
}

TEST_F(RunBackupTest, CancelBeforeTheFoldersEndsAsCancelled)
{
    Sink.RunControl().Cancel();
    EXPECT_EQ(RunTask(), 5);
    Sink.RunControl().Reset();
    EXPECT_TRUE(LogHas("Canceled by user"));
}

TEST_F(RunBackupTest, ASecondRunOfATaskWaitsWhenItMayAskElseEndsAtOnce)
{
    const QString file = Path("tasks/task.buj");
    ASSERT_TRUE(Setup.SaveTaskFile(file));
    Dirty = false;
    struct TCase {
        TInteraction Mode;
        bool CancelWhileWaiting;
        int Exit;
        const char *Line;
    } cases[] = {
        {iaPrompt, false, 0, "The other run of the task has ended"},
        {iaErrorPrompt, true, 5, "Canceled by user"},
        {iaQuiet, false, 2, "is already running in another process (process id "},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.Mode));
        QDir(Path("dest")).removeRecursively();
        QFile::remove(Path("logs/run.log"));
        // Another run of the task, here an object of its own.
        TTaskRunLock other(file);
        ASSERT_EQ(other.TryTake(), TTaskRunLock::TState::Taken);
        IaMode = c.Mode;
        int waits = 0;
        PrepareRun = [&](TBackupRun &R) {
            R.Sleep = [&](int) {
                ++waits;
                if (c.CancelWhileWaiting)
                    Sink.RunControl().Cancel();
                else
                    other.Release();
            };
        };
        EXPECT_EQ(RunTask(), c.Exit);
        Sink.RunControl().Reset();
        EXPECT_EQ(waits, c.Mode == iaQuiet ? 0 : 1);
        EXPECT_EQ(QFileInfo::exists(Copy("a.txt")), c.Exit == 0) << "nothing written while the other runs";
        if (c.Mode == iaQuiet) {
            // Refused before its log is opened (the other run writes it):
            // the reason is in the error log, as what it is.
            EXPECT_FALSE(QFileInfo::exists(Path("logs/run.log")));
            const QString errors = QString::fromUtf8(vxtest::ReadFile(JoinPath(GetLogDir(), ErrorLogName)));
            EXPECT_TRUE(errors.contains(c.Line)) << errors.toStdString();
            EXPECT_FALSE(errors.contains("Destination path not found")) << errors.toStdString();
        } else {
            EXPECT_TRUE(LogHas(c.Line)) << Log().join('\n').toStdString();
            EXPECT_TRUE(LogHas("is running in another process (process id " + QString::number(::getpid())));
        }
        QFile::remove(JoinPath(GetLogDir(), ErrorLogName));
    }
}

TEST_F(RunBackupTest, OneArchiveForTheRunReplacesThePreviousOneWhole)
{
    Setup.DestMode = 4;
    Setup.ZipNameEdit = QStringLiteral("backup");
    Setup.cbFixPwd = true;
    Setup.cbEncrypt = true;
    Setup.CryptPwd = "secret password";
    EXPECT_EQ(RunTask(), 0);
    const QString zip = Path("dest/backup.zip");
    ASSERT_TRUE(QFileInfo::exists(zip));
    EXPECT_FALSE(QFileInfo::exists(Path("dest/backup.tmp.zip")));
    {
        TZipRead read(zip, QByteArray("secret password"), 0, 65536);
        read.ReadDirectory();
        EXPECT_EQ(read.Count(), 4); // two folders, two files
        // Entries are named by their full path below the root.
        const int b = read.IndexOf(Path("src/sub/b.txt").mid(1));
        ASSERT_GE(b, 0);
        EXPECT_TRUE(read.IsEncrypted(b));
        read.ExtractToFile(b, Path("b.out"), false);
        EXPECT_EQ(ReadFile(Path("b.out")), "bravo bravo");
    }
    // A second run writes a new archive in place of the first.
    Write("src/c.txt", "charlie");
    EXPECT_EQ(RunTask(), 0);
    TZipRead read(zip, QByteArray("secret password"), 0, 65536);
    read.ReadDirectory();
    EXPECT_GE(read.IndexOf(Path("src/c.txt").mid(1)), 0);
    EXPECT_EQ(read.Count(), 5);
}

TEST_F(RunBackupTest, SharedDestinationIsEmptiedOnlyOnce)
{
    // Two sources into one folder, full mode from the command line: the
    // second folder must not delete the first one's fresh copies.
    MkDir("src2");
    Write("src2/z.txt", "zulu");
    Setup.DestMode = 2;
    AddSource(Path("src2"));
    EXPECT_EQ(RunTask(3), 0);
    EXPECT_EQ(ReadFile(Path("dest/a.txt")), "alpha");
    EXPECT_EQ(ReadFile(Path("dest/z.txt")), "zulu");
}

TEST_F(RunBackupTest, MissingDestinationKeepsItsTypedNameAndReceivesTheFiles)
{
    // The run creates the destination as the user typed it; the task's name
    // case changes only the names below it, and the files go there.
    const struct
    {
        int DestMode;
        TTextChange Case;
        QString Below; // the folders below the destination
    } Cases[] = {
        {2, tcLower, QString()},
        {1, tcUpper, Path("src")}, // the source path below it
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.DestMode);
        ASSERT_TRUE(QDir(Path("Dest")).removeRecursively() && QDir(Path("DEST")).removeRecursively()
                    && QDir(Path("dest")).removeRecursively());
        Setup.DestMode = c.DestMode;
        Setup.FnMode = c.Case;
        Setup.BuZiel = Path("Dest/NewBase");
        Dirty = true;
        const auto copy = [&](const QString &Rel) {
            return Path("Dest/NewBase") + ChangeCase(c.Below + '/' + Rel, c.Case);
        };
        EXPECT_EQ(RunTask(), 0);
        EXPECT_EQ(ReadFile(copy("a.txt")), "alpha");
        EXPECT_EQ(ReadFile(copy("sub/b.txt")), "bravo bravo");
        EXPECT_TRUE(LogHas("2 of 2 files copied"));
        EXPECT_FALSE(Exists(ChangeCase(QStringLiteral("Dest"), c.Case)));
        // The next run finds its copies there.
        EXPECT_EQ(RunTask(), 0);
        EXPECT_TRUE(LogHas("0 of 2 files copied"));
    }
}

TEST_F(RunBackupTest, LockFiles)
{
    // A lock that a live run holds stays; this run goes on.
    ASSERT_TRUE(CreateLockFile(IniDir, QStringLiteral("other task")));
    EXPECT_EQ(RunTask(), 0);
    EXPECT_TRUE(LockFileExists(IniDir));
    ReleaseLockFile();
    EXPECT_FALSE(LockFileExists(IniDir));

    // A lock left by a killed run (nobody holds it) is taken over and gone
    // after the run.
    Write("ini/Voskarex.lock", "stale");
    EXPECT_EQ(RunTask(), 0);
    EXPECT_FALSE(LockFileExists(IniDir));
}

// Leftovers of killed runs go; a source file that only looks like one (a
// name with a tag of a process that is gone) keeps its copy.
TEST_F(RunBackupTest, SourceFilesNamedLikeLeftoversKeepTheirCopies)
{
    const QString lookalike = QStringLiteral(".notes.vx4194305-0a1b2c3d.tmp");
    Write("src/sub/" + lookalike, "user data");
    ASSERT_EQ(RunTask(), 0);
    const QString copy = Copy("sub/" + lookalike);
    ASSERT_EQ(ReadFile(copy), "user data");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &before), 0);
    // A real leftover beside it.
    const QString leftover = Copy("sub/.b.txt.vx4194305-11112222.tmp");
    WriteFile(leftover, "half");
    Write("src/sub/new.txt", "new");
    Dirty = true;
    ASSERT_EQ(RunTask(), 0);
    EXPECT_FALSE(QFileInfo::exists(leftover));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the copy was deleted and made again";
    EXPECT_EQ(Log().filter(lookalike).filter("File was deleted").size(), 0) << Log().join('\n').toStdString();
}

} // namespace

namespace {

// "Simulate backup" of TaskFile, logged into sim.log of the log folder.
void Simulate(const QString &TaskFile, const QString &ZipName)
{
    TBuTask task;
    ASSERT_TRUE(task.LoadTaskFile(TaskFile, true, iaQuiet));
    task.ActZipName = ZipName;
    ASSERT_EQ(task.OpenLogFile(3, QStringLiteral("sim.log"), false), 0);
    TBackupRun run(task);
    run.DoBackup = false;
    run.RunBackup(-1, TaskFile, iaQuiet);
    task.CloseLogFile(false);
}

TEST_F(RunBackupTest, SimulatedRunChangesNothing)
{
    for (int method : {1, 4}) {
        SCOPED_TRACE(method);
        Setup.DestMode = method;
        Setup.ZipNameEdit = QStringLiteral("sim");
        Setup.SyncMode = 1;
        Setup.cbSourceDelete = true;
        Setup.DelSourceDelDir = 3;
        Setup.ResArchivCB = true;
        Setup.BuPostCmd.Command = QStringLiteral("/usr/bin/touch ") + Path("ran");
        Setup.BuPostCmd.Wait = ExtProgEnabled;
        Dirty = true;
        ASSERT_TRUE(Setup.SaveTaskFile(Path("tasks/task.buj")));
        Write("dest/stale.txt", "old copy");
        const auto dest = Snapshot(Path("dest"));
        const auto src = Snapshot(Path("src"));

        Simulate(Path("tasks/task.buj"), QStringLiteral("sim.zip"));

        EXPECT_EQ(Snapshot(Path("dest")), dest);
        EXPECT_EQ(Snapshot(Path("src")), src);
        EXPECT_FALSE(QFileInfo::exists(Path("ran")));
        const QStringList log = LogLines(Path("logs/sim.log"));
        EXPECT_FALSE(log.filter(method == 4 ? "Would be added to zip archive" : "Would be copied").isEmpty());
    }
}

// A path's status change and last-write times in ns.
std::pair<std::int64_t, std::int64_t> ChangeAndWriteNs(const QString &Path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(Path).constData(), &st), 0) << Path.toStdString();
    return {std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The copies' folders of a run with nothing changed are not written again:
// no archive mark that their times make stale at once (and the next run
// writes anew), and without access times no times set again, which would
// move their status change time. Their times and attributes stay as they
// were.
TEST_F(RunBackupTest, ARunWithNothingChangedLeavesTheFoldersOfTheCopiesAlone)
{
    const QStringList rels = {QString(), QStringLiteral("sub")};
    for (const bool accessTimes : {true, false}) {
        SCOPED_TRACE(accessTimes);
        Setup.cbCreationTime = accessTimes;
        Dirty = true;
        QDir(Path("dest")).removeRecursively();
        ASSERT_EQ(RunTask(), 0);
        QList<std::int64_t> changed;
        QList<int> attrs;
        for (const QString &rel : rels) {
            EXPECT_EQ(ChangeAndWriteNs(Copy(rel)).second / 1000, ChangeAndWriteNs(Path("src/" + rel)).second / 1000);
            changed.append(ChangeAndWriteNs(Copy(rel)).first);
            attrs.append(XlFileGetAttr(Copy(rel)));
        }
        // Until a write gets a later status change time than the folders
        // have (the kernel's clock for it moves in ticks).
        const std::int64_t last = *std::max_element(changed.cbegin(), changed.cend());
        const QDeadlineTimer deadline(30000);
        do {
            Write("tick", "x");
            QThread::msleep(1);
        } while (ChangeAndWriteNs(Path("tick")).first <= last && !deadline.hasExpired());
        ASSERT_GT(ChangeAndWriteNs(Path("tick")).first, last);

        ASSERT_EQ(RunTask(), 0);
        EXPECT_TRUE(LogHas("0 of 2 files copied"));
        for (qsizetype i = 0; i < rels.size(); ++i) {
            SCOPED_TRACE(rels[i].toStdString());
            const auto [change, write] = ChangeAndWriteNs(Copy(rels[i]));
            // (The top folder takes the run's test of write access.)
            if (!accessTimes && !rels[i].isEmpty()) {
                EXPECT_EQ(change, changed[i]);
            }
            EXPECT_EQ(write / 1000, ChangeAndWriteNs(Path("src/" + rels[i])).second / 1000);
            EXPECT_EQ(XlFileGetAttr(Copy(rels[i])), attrs[i]);
            char mark[128];
            EXPECT_LT(::getxattr(QFile::encodeName(Copy(rels[i])).constData(), "user.voskara.archived", mark,
                                 sizeof mark),
                      0);
        }

        // Times of the copies' folders changed meanwhile are set back.
        for (const QString &rel : rels) {
            const timespec moved[2] = {{1200000000, 0}, {1200000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Copy(rel)).constData(), moved, 0), 0);
        }
        ASSERT_EQ(RunTask(), 0);
        for (const QString &rel : rels) {
            SCOPED_TRACE(rel.toStdString());
            EXPECT_EQ(ChangeAndWriteNs(Copy(rel)).second / 1000, ChangeAndWriteNs(Path("src/" + rel)).second / 1000);
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(Copy(rel)).constData(), &st), 0);
            if (accessTimes) {
                EXPECT_NE(st.st_atim.tv_sec, 1200000000);
            }
        }
    }
}

// Over a backup that exists, with several changed files in one folder: a
// simulation reports them and writes, renames and deletes nothing there.
TEST_F(RunBackupTest, SimulationOverAnExistingBackupWritesNothing)
{
    ASSERT_EQ(RunTask(), 0);
    ASSERT_EQ(ReadFile(Copy("a.txt")), "alpha");
    // Changed an hour later: the run compares times, not contents.
    for (const auto &[rel, text] : {std::pair{"src/a.txt", "alpha changed"}, std::pair{"src/sub/b.txt", "bravo changed"}}) {
        Write(rel, text);
        QFile f(Path(rel));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    }
    Write("src/c.txt", "charlie");
    const auto dest = Snapshot(Path("dest"));

    Simulate(Path("tasks/task.buj"), QString());

    EXPECT_EQ(Snapshot(Path("dest")), dest);
    const QStringList log = LogLines(Path("logs/sim.log"));
    EXPECT_EQ(log.filter("Would be copied").size(), 3) << log.join("\n").toStdString();
}

TEST_F(RunBackupTest, FullDestinationInAnEncryptedRunKeepsThePreviousBackup)
{
    struct Case
    {
        const char *Form;
        int Method;
        bool Compress;
        bool FullBefore; // no room left even for the first record
    };
    const Case cases[] = {
        {"one archive", 4, false, false},
        {"one compressed archive", 4, true, false},
        {"one archive, volume already full", 4, false, true},
        {"encrypted files", 1, false, false},
        {"gzip encrypted files", 1, true, false},
    };
    Setup.ZipNameEdit = QStringLiteral("backup");
    Setup.cbFixPwd = true;
    Setup.cbEncrypt = true;
    Setup.CryptPwd = "secret password";
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Form);
        const QString dest = QStringLiteral("dest-%1").arg(++n);
        if (!MountSmallTmpfs(dest, "1m"))
            GTEST_SKIP() << "no tmpfs mounts here";
        Setup.BuZiel = Path(dest);
        Setup.DestMode = c.Method;
        Setup.cbCompress = c.Compress;
        QFile::remove(Path("src/big.bin"));
        Dirty = true;
        ASSERT_EQ(RunTask(), 0);

        if (c.FullBefore) {
            QFile filler(Path(dest + "/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        } else {
            // Random data does not shrink: the new backup cannot fit.
            Write("src/big.bin", vxtest::RandomBytes(1500000, 7));
        }
        const auto previous = Snapshot(Path(dest));
        EXPECT_EQ(RunTask(), 5);
        EXPECT_TRUE(LogHas("Canceled because of full destination volume"));
        EXPECT_TRUE(Snapshot(Path(dest)) == previous) << "the previous backup stays as it was, nothing half-written";
    }
}

// A volume with room for data but for no more files (no inode left) is a
// full volume too: the run stops as on a full disk, its lines name the
// user's files, never a hidden staging name, and the copies made are whole.
TEST_F(RunBackupTest, NoFileLeftOnTheVolumeIsAFullVolume)
{
    struct Case
    {
        const char *What;
        int Folders; // 0: every file in src itself
        int Files;
    };
    const Case cases[] = {{"files of one folder", 0, 80}, {"a folder per file", 60, 1}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const QString dest = QStringLiteral("dest-%1").arg(++n);
        if (!MountSmallTmpfs(dest, "4m,nr_inodes=40"))
            GTEST_SKIP() << "no tmpfs mounts here";
        QDir(Path("src")).removeRecursively();
        for (int d = 0; d < std::max(c.Folders, 1); ++d) {
            const QString dir = c.Folders ? QStringLiteral("src/d%1/").arg(d, 2, 10, QLatin1Char('0')) : QStringLiteral("src/");
            MkDir(dir);
            for (int f = 0; f < c.Files; ++f)
                Write(dir + QStringLiteral("f%1.bin").arg(f), RandomBytes(100 + f, unsigned(f)));
        }
        Setup.BuZiel = Path(dest);
        Setup.DestMode = 2;
        Dirty = true;
        EXPECT_EQ(RunTask(), 5);
        const QStringList log = Log();
        EXPECT_FALSE(log.filter("Canceled because of full destination volume").isEmpty()) << log.join('\n').toStdString();
        const QStringList errors = log.filter("***");
        EXPECT_TRUE(errors.filter(".tmp").isEmpty()) << errors.join('\n').toStdString();
        EXPECT_TRUE(log.filter("Could not create").isEmpty()) << log.filter("Could not create").join('\n').toStdString();
        QDirIterator it(Path(dest), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int copies = 0;
        while (it.hasNext()) {
            const QString copy = it.next();
            const QString rel = copy.mid(Path(dest).size() + 1);
            EXPECT_EQ(ReadFile(copy), ReadFile(Path("src/" + rel))) << rel.toStdString();
            ++copies;
        }
        EXPECT_GT(copies, 5);
        QFile::remove(Path("logs/run.log"));
    }
}

// A destination folder that cannot be made for another reason than a full
// volume (a file in its place, a read-only volume where its parent is): the
// run goes on, every file of the source counts in the total, and each one
// of that folder and its subfolders that is not copied is an error naming
// it. A read-only volume holds root too; a copy folder merely made
// read-only does not block (see below).
TEST_F(RunBackupTest, FilesOfAFolderThatCannotBeMadeStayInTheTotal)
{
    struct Case
    {
        const char *What;
        std::function<bool()> Block; // false: this machine cannot set it up
        QStringList NotCopied;       // each named by an error line of its own
    };
    const QString deepFiles[] = {"sub/deep/d.txt", "sub/deep/e.txt"};
    const Case cases[] = {
        {"a file in the place of the folder",
         [this] {
             Write("dest/sub", "mine");
             return true;
         },
         {"sub/b.txt", "sub/c.txt", deepFiles[0], deepFiles[1]}},
        {"a read-only volume as the folder's parent",
         [this] { return MountSmallTmpfs("dest/sub", "1m") && RemountReadOnly("dest/sub"); },
         {deepFiles[0], deepFiles[1]}},
    };
    Write("src/sub/c.txt", "charlie");
    Write("src/sub/deep/d.txt", "delta");
    Write("src/sub/deep/e.txt", "echo");
    Setup.DestMode = 2;
    Dirty = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(Path("logs/run.log"));
        if (!c.Block()) {
            // Not checked here: mounts need root.
            std::cout << "skipped: " << c.What << " (no mounts here)\n";
            continue;
        }
        EXPECT_EQ(RunTask(), 4);
        const QStringList log = Log();
        const std::string text = log.join('\n').toStdString();
        EXPECT_FALSE(log.filter("1 of 5 files copied").isEmpty()) << text;
        for (const QString &f : c.NotCopied)
            EXPECT_EQ(log.filter("***").filter("\"" + f + "\"").size(), 1) << f.toStdString() << "\n" << text;
        EXPECT_EQ(ReadFile(Path("dest/a.txt")), "alpha");
        EXPECT_FALSE(QFileInfo::exists(Path("dest/sub/deep")));
        for (const QByteArray &m : std::as_const(Mounted))
            ::umount2(m.constData(), MNT_DETACH);
        Mounted.clear();
        QFile::remove(Path("dest/sub"));
        QDir(Path("dest")).removeRecursively();
    }
    EXPECT_EQ(ReadFile(Path("src/sub/deep/e.txt")), "echo");
}

// A copy folder that is read-only while its source folder is writable (the
// source was read-only at an earlier run, or the copy was made read-only
// by hand: the two look alike) takes this run's files and folders, and the
// source folder's bits at its end; the copy of a folder that stays
// read-only takes them and stays read-only. The top folder's copy is also
// the one the run's test of the destination writes into. As an
// unprivileged user: root writes into read-only folders anyway.
TEST_F(RunBackupTest, AReadOnlyCopyTakesTheNewFilesAndTheSourcesBits)
{
    if (RanAsUnprivilegedUser())
        return;
    constexpr mode_t ReadOnly = S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    constexpr mode_t Open = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    enum TBefore { SourceWasReadOnly, CopyMadeReadOnly, SourceStaysReadOnly };
    struct Case
    {
        const char *What;
        int DestMode;
        const char *Source; // a folder of the tree
        const char *Copy;   // its copy
        TBefore Before;
    };
    const Case cases[] = {
        {"source folder made writable again", DestModeOneDir, "src/sub", "dest/sub", SourceWasReadOnly},
        {"copy made read-only by hand", DestModeOneDir, "src/sub", "dest/sub", CopyMadeReadOnly},
        {"folder stays read-only", DestModeOneDir, "src/sub", "dest/sub", SourceStaysReadOnly},
        {"top folder made writable again", DestModeByRootDir, "src", "dest/src", SourceWasReadOnly},
        {"top copy made read-only by hand", DestModeByRootDir, "src", "dest/src", CopyMadeReadOnly},
        {"top folder stays read-only", DestModeByRootDir, "src", "dest/src", SourceStaysReadOnly},
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        ++round;
        Setup.DestMode = c.DestMode;
        Dirty = true;
        const QString src = QString::fromLatin1(c.Source);
        const QString dest = QString::fromLatin1(c.Copy);
        ::chmod(Native(dest).constData(), S_IRWXU); // a round before may have failed
        QDir(Path("dest")).removeRecursively();
        if (c.Before != CopyMadeReadOnly)
            SetMode(src, ReadOnly);
        QFile::remove(Path("logs/run.log"));
        ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        SetMode(src, Open);
        if (c.Before == CopyMadeReadOnly)
            SetMode(dest, ReadOnly);
        ASSERT_EQ(Mode(dest) & S_IWUSR, mode_t(0));
        const QString name = QStringLiteral("new%1.txt").arg(round);
        Write(src + "/" + name, "new");
        Write(src + "/newdir/n.txt", "november");
        if (c.Before == SourceStaysReadOnly)
            SetMode(src, ReadOnly);
        QFile::remove(Path("logs/run.log"));
        EXPECT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
        SetMode(src, Open);
        EXPECT_EQ(ReadFile(Path(dest + "/" + name)), "new");
        EXPECT_EQ(ReadFile(Path(dest + "/newdir/n.txt")), "november");
        EXPECT_EQ(Mode(dest) & ALLPERMS, (c.Before == SourceStaysReadOnly ? ReadOnly : Open) & ~mask);
    }
}

TEST_F(RunBackupTest, AFullVolumeInTheMiddleOfSmallFilesLeavesOnlyWholeCopies)
{
    // Small copies are made in the run's thread, one after the other with
    // the run's buffers; the volume fills in the middle of one of them.
    if (!MountSmallTmpfs("dest", "1m"))
        GTEST_SKIP() << "no tmpfs mounts here";
    const QByteArray src = QFile::encodeName(Path("src"));
    for (int i = 0; i < 40; ++i)
        WriteRaw(src + '/' + "f " + QByteArray::number(i) + (i % 2 ? "\nline" : "\xFF"),
                 RandomBytes(40000 + 97 * i, unsigned(i)));
    Setup.DestMode = 2;
    EXPECT_EQ(RunTask(), 5);
    EXPECT_TRUE(LogHas("Canceled because of full destination volume"));
    const std::map<QByteArray, QByteArray> sources = ByteTree(src);
    const std::map<QByteArray, QByteArray> copies = ByteTree(QFile::encodeName(Path("dest")));
    EXPECT_GT(copies.size(), 5u);
    EXPECT_LT(copies.size(), sources.size());
    for (const auto &[name, data] : copies) {
        const auto source = sources.find(name);
        ASSERT_TRUE(source != sources.end()) << "not a copy under its final name: " << name.constData();
        EXPECT_TRUE(data == source->second) << name.constData();
    }
    RemoveByteTrees({src});
}

} // namespace

namespace {

// Appends to Target the first time progress is shown while Target is being
// backed up: a change made while the file is copied.
class TChangingSink : public THeadlessProgressSink
{
public:
    explicit TChangingSink(const QString &ATarget) : Target(ATarget) {}
    void UpdatePrompt(TSourceSelection, const QString &, const QString &APrompt, qint64) override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Current = APrompt;
    }
    void FileProgress(TFileAction, qint64, bool) override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Current != Target || Changed)
            return;
        QFile f(Target);
        Changed = f.open(QIODevice::Append) && f.write("more") == 4;
    }
    bool Changed = false;

private:
    const QString Target;
    QString Current;
    std::mutex Mutex;
};

// The names in the "Copied" lines of the log.
QStringList CopiedNames(const QStringList &Log)
{
    static const QRegularExpression copied(QStringLiteral("Copied: \"([^\"]+)\""));
    QStringList names;
    for (const QString &line : Log) {
        const QRegularExpressionMatch m = copied.match(line);
        if (m.hasMatch())
            names.append(m.captured(1).section(QLatin1Char('/'), -2));
    }
    names.sort();
    return names;
}

TEST_F(RunBackupTest, ArchiveBitModeCopiesAgainWhatChangedWhileOrAfterItWasCopied)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes here";
    Setup.UseArchivCB = true;
    Setup.cbArchFile = true;
    Setup.ResArchivCB = true;
    Setup.ZipNameEdit = QStringLiteral("backup");
    for (int method : {1, 4}) {
        SCOPED_TRACE(method);
        Setup.DestMode = method;
        Setup.BuZiel = Path(QStringLiteral("dest-%1").arg(method));
        Dirty = true;
        // Written anew: every file has its archive bit.
        Write("src/a.txt", "alpha");
        Write("src/sub/b.txt", "bravo bravo");
        Write("src/grow.txt", "growing");
        Write("src/same.txt", "same size");

        TChangingSink changing(Path("src/grow.txt"));
        SetProgressSink(&changing);
        const int first = RunTask();
        SetProgressSink(&Sink);
        EXPECT_EQ(first, 0);
        ASSERT_TRUE(changing.Changed) << "grow.txt was not changed during its copy";
        EXPECT_EQ(CopiedNames(Log()), QStringList({"a.txt", "grow.txt", "same.txt", "sub/b.txt"}));
        EXPECT_TRUE(FileGetAttr(Path("src/grow.txt")) & int(faArchive)) << "changed while copied";
        EXPECT_FALSE(FileGetAttr(Path("src/same.txt")) & int(faArchive));

        RewriteKeepingTimes("src/same.txt", "SAME SIZE");
        QFile::remove(Path("logs/run.log"));
        EXPECT_EQ(RunTask(), 0);
        EXPECT_EQ(CopiedNames(Log()), QStringList({"grow.txt", "same.txt"})) << "an unchanged file is not copied";
        QFile::remove(Path("logs/run.log"));
    }
}

} // namespace

namespace {

// The second of three source folders is on a volume that is not there.
class MissingVolumeTest : public RunBackupTest
{
protected:
    void SetUp() override
    {
        RunBackupTest::SetUp();
        MkDir("src2");
        MkDir("src3");
        Write("src2/two.txt", "2");
        Write("src3/three.txt", "3");
        Setup.DestMode = 3;
        AddSource(Path("src2"));
        AddSource(Path("src3"));
    }
    // Folder src2 answers Code when the run checks it (loading finds it).
    void VolumeAnswers(int Code)
    {
        PrepareTask = [this, Code](TBuTask &Task) {
            Task.Seams.CheckSourceVolume = [this, Code, &Task](const QString &Path, const QString &, QString &Rel,
                                                               QString &Base, QString &Resolved, bool) {
                Base = QStringLiteral("/");
                Resolved = Path;
                Rel = Path.mid(1);
                return Task.ActMode != 0 && Path.endsWith("src2") ? Code : 0; // the log opens after the load
            };
        };
    }
};

TEST_F(MissingVolumeTest, SkippedVolumeIsAnErrorAndTheOtherFoldersAreBackedUp)
{
    VolumeAnswers(VolumeCheckSkipped);
    EXPECT_EQ(RunTask(), 3);
    EXPECT_TRUE(QFileInfo::exists(Path("dest/src/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(Path("dest/src2/two.txt")));
    EXPECT_TRUE(QFileInfo::exists(Path("dest/src3/three.txt")));
    EXPECT_TRUE(LogHas("1 error during backup"));
}

TEST_F(MissingVolumeTest, CancelledVolumeQuestionEndsTheRunAsCancelled)
{
    VolumeAnswers(VolumeCheckCanceled);
    EXPECT_EQ(RunTask(), 5);
    EXPECT_TRUE(QFileInfo::exists(Path("dest/src/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(Path("dest/src3/three.txt"))) << "the folders after it are left";
    EXPECT_EQ(StoredCount(), Setup.BackupCount) << "an incomplete backup is no success";
}

// src2 was recorded on the volume "GONE", which is not mounted now.
class GoneVolumeTest : public MissingVolumeTest
{
protected:
    void SetUp() override
    {
        MissingVolumeTest::SetUp();
        QDir(Path("src2")).removeRecursively();
        Setup.DirList[1]->VName = QStringLiteral("GONE");
        Table.Entries = {{"/", "/dev/sda1", "ext4", "", ""}};
        SetMountTable(&Table);
        // Asks during the run, not while loading the task.
        IaMode = iaQuietError;
    }
    void TearDown() override
    {
        SetMountTable(nullptr);
        SetMessageHandler(nullptr);
        MissingVolumeTest::TearDown();
    }
    TListedMountTable Table;
};

TEST_F(GoneVolumeTest, SkipInTheVolumeQuestionSkipsThatFolderAndGoesOn)
{
    TAnsweringHandler answers;
    answers.Answers = {0}; // "Skip"
    SetMessageHandler(&answers);
    EXPECT_EQ(RunTask(), 3) << "the skipped folder is not available";
    ASSERT_EQ(answers.Questions.size(), 1) << answers.Questions.join('|').toStdString();
    EXPECT_TRUE(answers.Questions[0].startsWith("Volume \"GONE\"")) << answers.Questions[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(Path("dest/src/a.txt")));
    EXPECT_TRUE(QFileInfo::exists(Path("dest/src3/three.txt"))) << "the run went on";
}

TEST_F(GoneVolumeTest, UnattendedTheVolumeQuestionCancelsTheRun)
{
    THeadlessMessageHandler headless;
    SetMessageHandler(&headless);
    EXPECT_EQ(RunTask(), 5);
    EXPECT_FALSE(QFileInfo::exists(Path("dest/src3/three.txt")));
    const QList<TMessageRecord> asked = headless.Records();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked[0].Text.startsWith("Volume \"GONE\""));
    EXPECT_EQ(asked[0].Answer, SelectCancelled);
}

TEST_F(RunBackupTest, FullDestinationOfAnArchiveRunCountsNothingAsCopied)
{
    if (!MountSmallTmpfs("dest", "1m"))
        GTEST_SKIP() << "no tmpfs mounts here";
    Setup.DestMode = 4;
    Setup.ZipNameEdit = QStringLiteral("arch");
    // Two folders: the second fills the volume after the first was added.
    AddSource(Path("more"));
    Write("src/one.bin", vxtest::RandomBytes(300000, 1));
    Write("more/two.bin", vxtest::RandomBytes(300000, 2));
    Write("more/three.bin", vxtest::RandomBytes(600000, 3));
    EXPECT_EQ(RunTask(), 5);
    EXPECT_TRUE(LogHas("Canceled because of full destination volume"));
    EXPECT_TRUE(LogHas(QStringLiteral("Zip archive \"%1\" was not created!").arg(Path("dest/arch.zip"))));
    EXPECT_FALSE(LogHas("arch.tmp\""));
    // No archive was written: no folder and no total counts a file.
    EXPECT_TRUE(QDir(Path("dest")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    const QStringList folders = Log().filter("=> Status: ");
    ASSERT_EQ(folders.size(), 2);
    EXPECT_TRUE(folders[1].endsWith("No files copied")) << folders[1].toStdString();
    EXPECT_TRUE(LogHas("Backup: 0 of ")) << Log().join('\n').toStdString();
    QString last;
    for (const TStatusRecord &r : Sink.Records())
        if (r.Index == 1)
            last = r.Text;
    EXPECT_EQ(last, "No files copied");
}

} // namespace

namespace {

TEST_F(RunBackupTest, PreviousRunArchiveBecomesASecurityCopy)
{
    Setup.DestMode = 4;
    Setup.ZipNameEdit = QStringLiteral("backup");
    Setup.KeepBakCB = true;
    Setup.BakSec.DirMode = sdNone;
    Setup.BakSec.FileSuffix = QStringLiteral("#");
    Setup.BakSec.MaxHist = 2;
    EXPECT_EQ(RunTask(), 0);
    const QByteArray first = ReadFile(Path("dest/backup.zip"));
    Write("src/c.txt", "charlie");
    EXPECT_EQ(RunTask(), 0);
    EXPECT_EQ(ReadFile(Path("dest/backup.01.zip")), first);
    EXPECT_NE(ReadFile(Path("dest/backup.zip")), first);
}

} // namespace

namespace {

TEST_F(RunBackupTest, FullDestinationEndsAsCancelledAndLeavesNoHalfFile)
{
    if (!MountSmallTmpfs("dest", "1m"))
        GTEST_SKIP() << "no tmpfs mounts here";
    Setup.DestMode = 2;
    QFile::remove(Path("src/sub/b.txt"));
    Write("src/one.bin", vxtest::RandomBytes(600000, 1));
    Write("src/two.bin", vxtest::RandomBytes(600000, 2));
    EXPECT_EQ(RunTask(), 5);
    EXPECT_TRUE(LogHas("Canceled because of full destination volume"));
    // What was written is whole; nothing half-written is left behind.
    QStringList names = QDir(Path("dest")).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        EXPECT_FALSE(name.endsWith(".tmp")) << name.toStdString();
        EXPECT_EQ(ReadFile(Path("dest/" + name)), ReadFile(Path("src/" + name))) << name.toStdString();
    }
    EXPECT_EQ(StoredCount(), Setup.BackupCount) << "an incomplete backup is no success";
}

} // namespace
