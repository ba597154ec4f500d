// Cleanup runs on a local folder, written as task files and run the way a
// batch start does it: what goes and, above all, what must stay.
#include "core/fs/FileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/StatusSink.h"
#include "core/settings/IniFileUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "maintenance/CleanupRun.h"
#include "tests/maintenance/CleanupRunFixture.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vxtest::CleanupRunTest;
using vxtest::Day;
using vxtest::TaskLogTest;

// Older than 30 days with subject files: exactly what "find -mtime +30"
// lists, but never a security copy or anything in a security-copy folder.
TEST_F(CleanupRunTest, AgeSelectsWhatFindListsButNoSecurityCopies)
{
    // Both 28 and 33 days lie well clear of the 30-day limit. find counts whole 24-hour spans
    // while the run's limit falls on a day boundary, so ages nearer to 30 could make the two
    // disagree.
    for (const double days : {25.0, 28.0, 33.0, 36.0})
        Old(QStringLiteral("dest/f%1.txt").arg(days), days);
    Old("dest/sub/deep/old.txt", 40);
    Old("dest/sub/young.txt", 2);
    // All five are 60 days old, so the age filter alone would take them; only the security-copy
    // rules can keep them.
    Old("dest/report.bak-2.txt", 60);
    Old("dest/report.sync.txt", 60);
    Old("dest/~bak-2024-01-05/report.txt", 60);
    Old("dest/~bak/sub/x.txt", 60);
    Old("dest/_sync/y.txt", 60);
    // %P prints each path relative to the start folder, the form FilesBelow returns, so the two
    // lists compare directly.
    const vxtest::TToolRun find =
        vxtest::RunTool("/usr/bin/find", {Path("dest"), "-type", "f", "-mtime", "+30", "-printf", "%P\\n"});
    ASSERT_EQ(find.ExitCode, 0);
    QStringList expected;
    // find knows nothing of security copies and lists them too. They are dropped here by the "bak"
    // or "sync" in their relative paths.
    for (const QByteArray &line : find.Output.split('\n'))
        if (!line.isEmpty() && !line.contains("bak") && !line.contains("sync"))
            expected.append(QString::fromUtf8(line));
    expected.sort();
    // Pins the reference list itself: if find printed nothing or too much, the comparison after
    // the run would prove little.
    ASSERT_EQ(expected, QStringList({"f33.txt", "f36.txt", "sub/deep/old.txt"}));

    const QStringList before = FilesBelow("dest");
    TCleanupTask t = Base;
    t.AgeMode = amDays;
    t.TimeCount = 30;
    t.BakSec.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
    t.BakSec.FileSuffix = "bak-#";
    t.SyncSec.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
    // Clean writes t to a task file and CleanFile loads that into a fresh TCleanupTask, so each
    // option set here must also survive saving and loading. What comes back is TaskErrorStatus;
    // the run's own result goes to the optional Result.
    EXPECT_EQ(Clean(t), 0) << CleanLog().join('\n').toStdString();
    QStringList gone;
    for (const QString &f : before)
        if (!FilesBelow("dest").contains(f))
            gone.append(f);
    EXPECT_EQ(gone, expected);
    EXPECT_FALSE(Exists("dest/sub/deep")); // emptied, so removed
    EXPECT_TRUE(Exists("dest/sub"));
    EXPECT_TRUE(LogHas("      File was deleted: \"sub/deep/old.txt\""));
    // Only files count: f33.txt, f36.txt and sub/deep/old.txt make 3, and the removed folder
    // sub/deep adds nothing.
    EXPECT_EQ(Counters.Deleted, 3);
}

TEST_F(CleanupRunTest, SecurityCopiesWithAnExpiredBackupDate)
{
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    // The copies are one day old on disk, so only the date in a name can make them expire. a.txt
    // is the reverse: 900 days old but no security copy, so it must stay.
    Old("dest/a.bak-2020-01-05.txt", 1);
    Old("dest/a.bak-" + today + ".txt", 1);
    Old("dest/a.txt", 900);
    Old("dest/sub/b.bak-2019-12-01", 1);
    // x.txt and y.txt carry no date themselves. The expired date of the top folder covers
    // everything below it, also in the undated subfolder "in".
    Old("dest/~bak-2020-01-05/x.txt", 1);
    Old("dest/~bak-2020-01-05/in/y.txt", 1);
    Old("dest/~bak-" + today + "/z.txt", 1);
    TCleanupTask t = Base;
    t.Subject = cuSecCopies;
    t.SecOption = true;
    // One week puts the limit seven days before today: the copies dated 2019 and 2020 fall before
    // it, those named with today's date do not.
    t.SecUnit = suWeeks;
    t.SecCount = 1;
    t.BakSec.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
    t.BakSec.FileSuffix = "bak-%bdate%";
    EXPECT_EQ(Clean(t), 0) << CleanLog().join('\n').toStdString();
    EXPECT_EQ(FilesBelow("dest"),
              QStringList({"a.bak-" + today + ".txt", "a.txt", "~bak-" + today + "/z.txt"}));
}

TEST_F(CleanupRunTest, RootDirectoriesByAge)
{
    Old("dest/old1/a.txt", 50);
    Old("dest/old1/sub/b.txt", 50);
    Old("dest/young/c.txt", 1);
    Old("dest/old2/d.txt", 50);
    Old("dest/old.txt", 50); // no folder
    Old("outside/e.txt", 50);
    // The link leads to a folder as old as those that go, so a run that followed it would delete
    // outside/e.txt.
    Link(Path("outside"), "dest/link");
    // Creating an entry sets its folder's modification time to now, so the folders are dated only
    // once their contents are complete.
    for (const char *d : {"dest/old1", "dest/old2", "dest/young", "outside"})
        SetMTime(d, time_t(Now - (QString(d).contains("young") ? 1 : 50) * Day));
    SetMTime("dest/link", time_t(Now - 50 * Day));
    TCleanupTask t = Base;
    t.Subject = cuRootDirs;
    t.AgeMode = amDays;
    t.TimeCount = 10;
    t.EmptyRoot = false; // "Retain empty root directories": deleted folders stay empty
    EXPECT_EQ(Clean(t), 0) << CleanLog().join('\n').toStdString();
    // FilesBelow neither lists a link to a folder nor descends into it, so the link needs its own
    // check below.
    EXPECT_EQ(FilesBelow("dest"), QStringList({"old.txt", "young/c.txt"}));
    EXPECT_TRUE(Exists("dest/link"));
    EXPECT_TRUE(Exists("dest/old1"));
    EXPECT_FALSE(Exists("dest/old1/sub"));
    EXPECT_TRUE(Exists("outside/e.txt"));
    // The count takes in subfolders: a.txt and sub/b.txt.
    EXPECT_TRUE(LogHas("Directory was deleted: \"old1\" (2 files)"));

    // old2 is still empty from the first run and old1 gets a file again. Both need new dates
    // because emptying them changed their times. With EmptyRoot set, the folder emptied now and
    // the one already empty must both go.
    Old("dest/old1/f.txt", 50);
    SetMTime("dest/old1", time_t(Now - 50 * Day));
    SetMTime("dest/old2", time_t(Now - 50 * Day));
    t.EmptyRoot = true;
    EXPECT_EQ(Clean(t), 0);
    EXPECT_FALSE(Exists("dest/old1"));
    EXPECT_FALSE(Exists("dest/old2"));
    EXPECT_TRUE(Exists("dest/young/c.txt"));
}

TEST_F(CleanupRunTest, AmountToFreeTakesTheOldestFirst)
{
    struct Case {
        QString Amount;
        QStringList Left;
    };
    // M is a million here. For 99M, a.bin and b.bin give 100000000, which is more than 99000000,
    // so c.bin stays; were M 1048576, 99M would be 103809024 and c.bin would go too. For 100M the
    // same sum is only equal, not more, so the third file is taken as well.
    const Case cases[] = {
        {"99M", {"c.bin"}},
        {"100M", {}},
    };
    for (const Case &c : cases) {
        const std::pair<const char *, qint64> files[] = {{"a.bin", 60000000}, {"b.bin", 40000000}, {"c.bin", 30000000}};
        // Counts down with each file: a.bin is 30 days old, b.bin 29 and c.bin 28, which fixes the
        // order in which they are taken.
        int age = 30;
        for (const auto &[name, size] : files) {
            QFile f(Path("dest/") + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.resize(size)); // sparse: the size is what counts
            f.close();
            SetMTime(QString("dest/") + name, time_t(Now - age-- * Day));
        }
        TCleanupTask t = Base;
        t.FreeSpace = true;
        t.SpaceText = c.Amount;
        t.EmptyRoot = false;
        EXPECT_EQ(Clean(t), 0);
        EXPECT_EQ(FilesBelow("dest"), c.Left) << c.Amount.toStdString();
    }
}

TEST_F(CleanupRunTest, TrashTakesWhatItCanAndRefusalsStay)
{
    Old("dest/a.txt", 40);
    Old("dest/sub/b.txt", 40);
    TCleanupTask t = Base;
    t.UseRecycler = true;
    t.EmptyRoot = false;
    EXPECT_EQ(Clean(t), 0) << CleanLog().join('\n').toStdString();
    // The fixture points XDG_DATA_HOME here, so the user's own trash is not touched. The trash is
    // flat: sub/b.txt arrives as files/b.txt, and the log keeps its relative path.
    const QString trash = Path("home/.local/share/Trash/");
    EXPECT_EQ(vxtest::ReadFile(trash + "files/a.txt"), "data");
    EXPECT_TRUE(QFileInfo::exists(trash + "info/a.txt.trashinfo"));
    EXPECT_TRUE(QFileInfo::exists(trash + "files/b.txt"));
    EXPECT_TRUE(LogHas("File was moved to Recycle Bin: \"sub/b.txt\""));

    // A trash that cannot be made: the files stay, never deleted instead.
    Old("dest/c.txt", 40);
    // No folder can be made below a regular file, whatever rights the test runs with, so this
    // failure also holds for root.
    Write("blocked", "a file where the data folder would be");
    qputenv("XDG_DATA_HOME", QFile::encodeName(Path("blocked/share")));
    EXPECT_EQ(Clean(t), ecErrors);
    EXPECT_EQ(vxtest::ReadFile(Path("dest/c.txt")), "data");
    EXPECT_TRUE(LogHas("Error deleting file: \"c.txt\""));
}

TEST_F(CleanupRunTest, DeletionErrorsAndEmptiedFolders)
{
    Old("dest/a.txt", 40);
    Old("dest/locked/b.txt", 40);
    Old("dest/c.txt", 40);
    Old("dest/emptied/d.txt", 40);
    TCleanupTask t = Base;
    // CleanFile calls PrepareRun just before the start. The replacement returns 0 or a system
    // error code, and fails for b.txt alone without depending on file permissions.
    PrepareRun = [this](TCleanupRun &Run) {
        Run.DeleteFile = [this](const QString &P) {
            if (P.endsWith("b.txt"))
                return int(ERROR_ACCESS_DENIED);
            return ::unlink(QFile::encodeName(P).constData()) == 0 ? 0 : int(ErrnoToSystemError(errno, P));
        };
    };
    EXPECT_EQ(Clean(t), ecErrors);
    EXPECT_EQ(FilesBelow("dest"), QStringList({"locked/b.txt"}));
    EXPECT_FALSE(Exists("dest/emptied"));
    EXPECT_EQ(Counters.Errors, 1);
    const QStringList log = CleanLog();
    // indexOf with a regular expression must match the whole line, hence the ".*" at both ends.
    // The detail of the error is expected on the very next line.
    const int at = int(log.indexOf(QRegularExpression(".*Error deleting file: \"locked/b.txt\".*")));
    ASSERT_GE(at, 0) << log.join('\n').toStdString();
    EXPECT_TRUE(log.value(at + 1).contains("System error")) << log.value(at + 1).toStdString();
    EXPECT_TRUE(LogHas("Status: 1 error(s) on deleting (3 files deleted)")) << log.join('\n').toStdString();

    // "Retain empty directories" keeps emptied folders and the root.
    PrepareRun = nullptr;
    // locked/b.txt is still there from the first run and now goes through the normal deletion, so
    // both e and locked end up empty and must stay.
    Old("dest/e/f.txt", 40);
    t.EmptyDirs = false;
    EXPECT_EQ(Clean(t), 0);
    EXPECT_TRUE(Exists("dest/e"));
    EXPECT_TRUE(Exists("dest/locked"));
    // Otherwise even the folder to clean goes when emptied, unless retained.
    t.EmptyDirs = true;
    t.EmptyRoot = false;
    // Gives the run a file to delete. The folders e and locked, left empty by the run before, must
    // go along with it, since dest has to end up with no entries.
    Old("dest/g.txt", 40);
    EXPECT_EQ(Clean(t), 0);
    EXPECT_TRUE(Names("dest").isEmpty());
    EXPECT_TRUE(Exists("dest"));
}

TEST_F(CleanupRunTest, OddNamesAndLinks)
{
    const QByteArray odd[] = {"with blank.txt", "new\nline.txt", "bad \xFF.txt"};
    // The last name is not valid UTF-8, which a QString cannot carry faithfully, so these files
    // are made and dated through raw bytes instead of Old.
    for (const QByteArray &n : odd) {
        const QByteArray p = QFile::encodeName(Path("dest/")) + n;
        const int fd = ::open(p.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        const timespec ts[2] = {{time_t(Now - 40 * Day), 0}, {time_t(Now - 40 * Day), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.constData(), ts, AT_SYMLINK_NOFOLLOW), 0);
    }
    Old("outside/target.txt", 40);
    Old("outside/dir/in.txt", 40);
    Link(Path("outside/target.txt"), "dest/file-link");
    Link(Path("outside/dir"), "dest/dir-link");
    SetMTime("dest/file-link", time_t(Now - 40 * Day));
    TCleanupTask t = Base;
    t.EmptyRoot = false;
    EXPECT_EQ(Clean(t), 0) << CleanLog().join('\n').toStdString();
    // A link to a file does show up in FilesBelow, unlike dir-link, which is checked by itself.
    // Links stay although they are old, and so do their targets.
    EXPECT_EQ(FilesBelow("dest"), QStringList({"file-link"}));
    EXPECT_TRUE(Exists("dest/dir-link"));
    EXPECT_EQ(FilesBelow("outside"), QStringList({"dir/in.txt", "target.txt"}));
    EXPECT_EQ(Counters.Deleted, 3);
}

// A filter of "*.tmp" takes leftovers of gone processes and the user's own
// files, never the staging file of a run that still writes it.
TEST_F(CleanupRunTest, StagingFilesOfRunningProcessesStay)
{
    const QString live = QStringLiteral(".big.iso.vx%1-0a1b2c3d.tmp").arg(::getpid());
    // A process id that no process has (beyond the kernel's limit).
    const QString gone = QStringLiteral(".old.iso.vx4194305-0a1b2c3d.tmp");
    // This form ends in .tmp.zip, so "*.tmp" alone would not select it; the filter needs "*.zip"
    // for the check to mean anything.
    const QString liveZip = QStringLiteral("Backup.vx%1-0a1b2c3d.tmp.zip").arg(::getpid());
    for (const QString &f : {live, gone, liveZip, QStringLiteral("notes.tmp"), QStringLiteral("sub/") + live})
        Old("dest/" + f, 40);
    TCleanupTask t = Base;
    t.DFilter.SetMode(fmInclude);
    t.DFilter.SetFilter(QStringLiteral("*.tmp|*.zip"));
    EXPECT_EQ(Clean(t), 0) << CleanLog().join('\n').toStdString();
    EXPECT_EQ(FilesBelow("dest"), QStringList({live, liveZip, "sub/" + live}));
    // The leftover of the process that is gone, and notes.tmp.
    EXPECT_EQ(Counters.Deleted, 2);
}

// Synchronisation with a folder: only files whose source is missing go,
// and nothing at all when the folder to compare with is not there.
TEST_F(CleanupRunTest, SynchronisationWithAFolder)
{
    for (const char *f : {"a.txt", "b.txt", "sub/c.txt", "sub/d.txt"}) {
        Old(QString("dest/") + f, 1);
        Old(QString("copy/") + f, 1);
    }
    TCleanupTask t = Base;
    t.SyncMode = csFolder;
    t.EmptyRoot = false;
    struct Case {
        QString SyncDir;
        int Exit;
        QString Line;
    };
    const Case refused[] = {
        {"", ecNoSource, "No directory for synchronizing specified!"},
        {Path("missing"), ecNoSource, "Could not find directory: \"" + Path("missing") + "\""},
        {":VX-NO-SUCH-LABEL:/copy", ecNoSource, "Could not find directory: \":VX-NO-SUCH-LABEL:/copy\""},
        // Inside the folder to clean, or holding it: its own files would go.
        {Path("dest/sub"), ecNoSource, "The directory for synchronizing \"" + Path("dest/sub") + "\" overlaps the directory to clean!"},
        {Path(""), ecNoSource, "The directory for synchronizing \"" + Path("") + "\" overlaps the directory to clean!"},
    };
    // Taken once before the loop: each refused run must leave all four files.
    const QStringList all = FilesBelow("dest");
    for (const Case &c : refused) {
        t.SyncDir = c.SyncDir;
        EXPECT_EQ(Clean(t), c.Exit) << c.SyncDir.toStdString();
        EXPECT_EQ(FilesBelow("dest"), all);
        EXPECT_TRUE(LogHas("  *** " + c.Line)) << CleanLog().join('\n').toStdString();
    }
    QFile::remove(Path("copy/b.txt"));
    QFile::remove(Path("copy/sub/c.txt"));
    t.SyncDir = Path("copy");
    EXPECT_EQ(Clean(t), 0) << CleanLog().join('\n').toStdString();
    EXPECT_EQ(FilesBelow("dest"), QStringList({"a.txt", "sub/d.txt"}));
    EXPECT_TRUE(LogHas("will be synchronized with"));
}

// Synchronisation with the origin: a backup that keeps the full source
// path below its folder is compared with "/".
TEST_F(CleanupRunTest, SynchronisationWithTheOrigin)
{
    Old("src/a.txt", 1);
    Old("src/sub/b.txt", 1);
    // Path gives an absolute path, so the source path is repeated below dest: for /t/src/a.txt the
    // copy is /t/dest/t/src/a.txt. Without the dest part it is the source's path from "/" again.
    const QString backup = Path("dest") + Path("src");
    vxtest::WriteFile(backup + "/a.txt", "a");
    vxtest::WriteFile(backup + "/sub/b.txt", "b");
    vxtest::WriteFile(Path("dest/$TimeStamp.vxu"), "t");
    QFile::remove(Path("src/sub/b.txt"));
    TCleanupTask t = Base;
    t.SyncMode = csOrigin;
    t.EmptyDirs = false;

    // Aimed at a folder inside the backup: its first level is not the root's.
    t.Directory = backup;
    // Compared with "/", a.txt here would be looked for as /a.txt and found missing, so the run
    // has to refuse rather than take every file for a leftover.
    EXPECT_EQ(Clean(t), ecNoSource);
    EXPECT_TRUE(QFileInfo::exists(backup + "/sub/b.txt"));
    EXPECT_TRUE(LogHas("  *** No info found for synchronizing with origin!"));

    t.Directory = Path("dest");
    EXPECT_EQ(Clean(t), 0) << CleanLog().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(backup + "/sub/b.txt"));
    EXPECT_TRUE(QFileInfo::exists(backup + "/a.txt"));
    // Cleanup treats the time-stamp file like any other: "/" has none.
    EXPECT_FALSE(QFileInfo::exists(Path("dest/$TimeStamp.vxu")));
    // sub/b.txt, whose source was removed, and the time-stamp file.
    EXPECT_EQ(Counters.Deleted, 2);
}

TEST_F(CleanupRunTest, OutcomesOfABatchRun)
{
    TCleanupTask t = Base;
    // The folder to clean is missing.
    t.Directory = Path("nowhere");
    EXPECT_EQ(Clean(t), ecNoSource);
    EXPECT_TRUE(LogHas("Cleanup task: clean.cuj"));
    EXPECT_TRUE(LogHas("  *** Could not find directory: \"" + Path("nowhere") + "\""));

    // An amount that does not parse: shown also unattended.
    t.Directory = Path("dest");
    Old("dest/a.txt", 40);
    t.FreeSpace = true;
    ASSERT_TRUE(t.SaveCleanupTask(Path("tasks/clean.cuj")));
    {
        // The bad value is written into the saved file directly, and CleanFile is called below
        // because Clean would save t again and overwrite it.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path("tasks/clean.cuj"), false);
        ini.WriteString(CleanupSection, "SpaceSize", "lots");
        ini.UpdateFile();
    }
    EXPECT_EQ(CleanFile(Path("tasks/clean.cuj")), ecInvalidTask);
    EXPECT_TRUE(Messages().contains("Invalid size value!"));
    EXPECT_TRUE(LogHas("  *** Invalid task configuration"));
    EXPECT_TRUE(Exists("dest/a.txt"));

    // Nothing to delete.
    t.FreeSpace = false;
    t.AgeMode = amDays;
    t.TimeCount = 100;
    EXPECT_EQ(Clean(t), 0);
    EXPECT_TRUE(LogHas("  ==> No matching files for Cleanup found!"));

    // Refused in the confirmation list, and cancelled while deleting.
    t.AgeMode = amAll;
    TBuResult result = brOK;
    // No ConfirmFileList is set yet, so this prompting run ends as canceled and deletes nothing.
    EXPECT_EQ(Clean(t, iaPrompt, &result), ecCanceled);
    EXPECT_TRUE(Exists("dest/a.txt"));
    Old("dest/b.txt", 40);
    // Agrees only when exactly a.txt and b.txt are offered.
    Seams.ConfirmFileList = [](const TConfirmRequest &R, TFileTransferList &) { return R.Selected == 2; };
    // Cancels during the first deletion but still completes it: that file is counted and the
    // second is left. CleanFile resets the sink's run control at each start, so the cancel does
    // not carry over into a later run.
    PrepareRun = [this](TCleanupRun &Run) {
        Run.DeleteFile = [this](const QString &P) {
            Sink.RunControl().Cancel();
            return ::unlink(QFile::encodeName(P).constData()) == 0 ? 0 : int(ERROR_ACCESS_DENIED);
        };
    };
    EXPECT_EQ(Clean(t, iaPrompt), ecCanceled);
    // A refused list also gives ecCanceled; the one deleted file shows that the run got past the
    // confirmation.
    EXPECT_EQ(Counters.Deleted, 1);
    EXPECT_EQ(FilesBelow("dest").size(), 1);
    EXPECT_TRUE(LogHas("Status: Canceled by user (1 file deleted)"));
}

} // namespace
