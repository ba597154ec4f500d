/*
 * Exercises a folder watcher against real files in a temporary tree, plus one table test of how
 * options become an inotify mask. A test makes a watch, hangs a recorder on its signals, starts it
 * and then changes files with plain system calls. Waits run an event loop until the recorder holds
 * the expected report, and a fence file marks the point up to which earlier changes have been
 * reported. Conditions the kernel gives under load come from a scripted source, which the watch
 * obtains through its source factory.
 */
#include "platform/DirectoryWatch.h"

#include "core/text/Exceptions.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Events arrive from another thread: every wait is for a state, with a
// generous deadline.
bool WaitUntil(const std::function<bool()> &Done, int TimeoutMs = 30000)
{
    // The deadline is checked after the state, so a state that already holds succeeds without
    // waiting.
    const QDeadlineTimer deadline(TimeoutMs);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        // A nested event loop, not a sleep: calls queued for this thread are delivered while it
        // runs, and with a sleep the awaited state could never come about.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// What a watcher reported, in order; an error is the entry with Error set.
struct TReport
{
    // Keeps its default in an error entry, so Action means nothing until Error has been found to
    // be 0.
    TWatchAction Action = waAdded;
    QString Name;
    int Error = 0;
    QString Text;
};

// Collects the signals of one watch for later searching. It keeps no lock: a connection made
// without a context object runs the lambda in the emitting thread, so the reports have to be
// emitted on the thread that reads them here.
class TRecorder
{
public:
    explicit TRecorder(TDirectoryWatch &Watch)
    {
        QObject::connect(&Watch, &TDirectoryWatch::notify, [this, &Watch](int Id, TWatchAction Action, const QString &Name) {
            EXPECT_EQ(Id, Watch.Id());
            Reports.append({Action, Name, 0, {}});
        });
        QObject::connect(&Watch, &TDirectoryWatch::error,
                         [this](int Code, const QString &Text) { Reports.append({waAdded, {}, Code, Text}); });
        QObject::connect(&Watch, &TDirectoryWatch::changed, [this] { ++Changes; });
    }
    // Index of the first report of Action for Name at or after From; -1.
    int Find(TWatchAction Action, const QString &Name, int From = 0) const
    {
        // Error is tested first because an error entry also carries waAdded and would otherwise
        // pass for an added file with an empty name.
        for (int i = From; i < Reports.size(); ++i)
            if (Reports[i].Error == 0 && Reports[i].Action == Action && Reports[i].Name == Name)
                return i;
        return -1;
    }
    // Code has to be nonzero: ordinary reports carry 0 and would match it.
    int FindError(int Code) const
    {
        for (int i = 0; i < Reports.size(); ++i)
            if (Reports[i].Error == Code)
                return i;
        return -1;
    }
    bool Saw(TWatchAction Action, const QString &Name) const { return Find(Action, Name) >= 0; }
    // Added or modified at or after From: what a copy of it needs.
    bool SawChange(const QString &Name, int From = 0) const
    {
        // Both actions count because a new file may show up through its creation or through the
        // write that follows, and a watch may be set to report one of them and not the other.
        return Find(waAdded, Name, From) >= 0 || Find(waModified, Name, From) >= 0;
    }
    QStringList Names() const
    {
        QStringList names;
        // Gives the text shown when a wait fails: the action as a number and then the name, or the
        // error code, in the order received.
        for (const TReport &r : Reports)
            names.append(r.Error ? QStringLiteral("error %1").arg(r.Error) : QString::number(int(r.Action)) + ' ' + r.Name);
        return names;
    }

    QList<TReport> Reports;
    int Changes = 0;
};

// Creates or empties the file with the default flags. Passing O_WRONLY | O_APPEND instead leaves
// out O_CREAT, so the file has to exist already, and the old content stays. A failed assertion
// ends this function but not the test that called it.
void WriteBytes(const QByteArray &Path, const QByteArray &Data, int Flags = O_WRONLY | O_CREAT | O_TRUNC)
{
    const int fd = ::open(Path.constData(), Flags | O_CLOEXEC, S_IRUSR | S_IWUSR);
    ASSERT_GE(fd, 0) << Path.constData();
    ASSERT_EQ(::write(fd, Data.constData(), size_t(Data.size())), Data.size());
    ::close(fd);
}

// Gives a test two sibling folders on the same file system, one watched and one not, so that a
// rename can carry a tree across the border in a single step.
class DirectoryWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Temp.isValid());
        Root = Temp.filePath("watched");
        Outside = Temp.filePath("outside");
        ASSERT_TRUE(QDir().mkpath(Root));
        ASSERT_TRUE(QDir().mkpath(Outside));
    }
    QByteArray In(const QString &Rel) const { return NameToBytes(Root + '/' + Rel); }
    void Write(const QString &Rel, const QByteArray &Data = "x") { WriteBytes(In(Rel), Data); }
    // A last file whose arrival says that every earlier change has been
    // reported.
    void Fence(TDirectoryWatch &Watch, TRecorder &Rec)
    {
        // The counter gives a new name per call. SawChange searches from the first report, so a
        // reused name would be satisfied by an earlier fence and the wait would end too soon.
        const QString name = QStringLiteral("fence-%1").arg(++FenceCount);
        Write(name);
        // Accepts added or modified, which lets the fence work also for a watch that reports
        // modifications alone.
        ASSERT_TRUE(WaitUntil([&] { return Rec.SawChange(name); })) << Rec.Names().join(", ").toStdString();
        Q_UNUSED(Watch);
    }
    void StartOn(TDirectoryWatch &Watch)
    {
        // Setting the folder and starting are two separate changes of the watch, which is why
        // tests that count them expect 2 after this call.
        Watch.SetDirectory(Root);
        ASSERT_NO_THROW(Watch.Start());
    }
    // Started, with every subfolder watched: the reader has reported a
    // change made after its walk.
    void StartReady(TDirectoryWatch &Watch, TRecorder &Rec)
    {
        // Start may return before the subfolders are watched, so a test that needs exact actions
        // goes through the fence first. Without it a change could be found by the walk instead of
        // by an event.
        StartOn(Watch);
        Fence(Watch, Rec);
    }

    QTemporaryDir Temp;
    QString Root, Outside;
    int FenceCount = 0;
};

TEST(WatchOptionsToMask, EachOptionChoosesItsEvents)
{
    const std::uint32_t names = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    struct Case
    {
        TWatchOptions Options;
        std::uint32_t Mask;
    };
    // Options that lead to the same events share a mask: file and folder names give the same four,
    // size and last write the same two. woCreation contributes nothing, so alone it yields 0. A
    // combination is the union of its parts, so woSize with woLastWrite would still give two
    // events.
    const Case cases[] = {
        {{}, 0},
        {{woFileName}, names},
        {{woDirName}, names},
        {{woSize}, IN_MODIFY | IN_CLOSE_WRITE},
        {{woLastWrite}, IN_MODIFY | IN_CLOSE_WRITE},
        {{woAttributes}, IN_ATTRIB},
        {{woSecurity}, IN_ATTRIB},
        {{woLastAccess}, IN_ACCESS},
        {{woCreation}, 0},
        // What the watchdog asks for.
        {TWatchOptions::FromBits(91), names | IN_MODIFY | IN_CLOSE_WRITE},
        {AllWatchOptions, names | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_ACCESS},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WatchOptionsToMask(c.Options), c.Mask) << c.Options.Bits();
}

TEST_F(DirectoryWatchTest, StartNeedsAFolderItCanWatch)
{
    TDirectoryWatch watch(1);
    try {
        watch.Start();
        FAIL() << "started without a folder";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Please specify a directory to watch");
    }
    Write("file.txt");
    // One folder is missing together with its parent, the other path exists but is a regular file.
    // Both have to fail in Start, not in SetDirectory, which is called outside the try block.
    for (const QString &folder : {Temp.filePath("missing/deeper"), Root + "/file.txt"}) {
        watch.SetDirectory(folder);
        try {
            watch.Start();
            FAIL() << "started on " << folder.toStdString();
        } catch (const Exception &e) {
            // The prefix alone is compared, since the code and text that follow differ between the
            // two cases.
            EXPECT_TRUE(e.Message().startsWith("Error trying to create file handle for \"" + folder + "\". Error code: "))
                << e.Message().toStdString();
        }
        // A failed start must not leave the watch marked as running, so the next round can set
        // another folder and try again.
        EXPECT_FALSE(watch.Running());
    }
}

TEST_F(DirectoryWatchTest, ChangesWithTheirRelativeNames)
{
    ASSERT_TRUE(QDir().mkpath(Root + "/sub/deeper"));
    Write("a.txt");
    TDirectoryWatch watch(7);
    TRecorder rec(watch);
    StartOn(watch);
    EXPECT_TRUE(watch.Running());
    // The folder set, then the start.
    EXPECT_EQ(rec.Changes, 2);
    // Written before the reader may have watched the subfolders: it finds
    // them by their change time.
    Write("sub/early.txt");
    Write("sub/deeper/early.txt");
    // Either action will do here: whether the walk or an event finds these files depends on how
    // far the reader has come.
    ASSERT_TRUE(WaitUntil([&] { return rec.SawChange("sub/early.txt") && rec.SawChange("sub/deeper/early.txt"); }))
        << rec.Names().join(", ").toStdString();
    Fence(watch, rec);

    Write("sub/f.txt");
    // Names are bytes: a line break and a byte that is no UTF-8.
    const QByteArray odd("sub/odd\nname\xff.txt");
    WriteBytes(NameToBytes(Root) + "/" + odd, "x");
    // Appending changes an existing file without creating it, so the report expected is
    // waModified.
    WriteBytes(In("a.txt"), "more", O_WRONLY | O_APPEND);
    Write("sub/deeper/g.txt");
    // Created and deleted in quick succession: both reports are expected, so the reader may not
    // drop the addition because the file is already gone.
    ASSERT_EQ(::unlink(In("sub/deeper/g.txt").constData()), 0);
    Fence(watch, rec);
    EXPECT_TRUE(rec.Saw(waAdded, "sub/f.txt"));
    ASSERT_TRUE(rec.Saw(waAdded, BytesToName(odd)));
    // Turning the reported name back into bytes has to give exactly the name on disk, including
    // 0xFF. A lossy conversion would leave a caller unable to open the file.
    EXPECT_EQ(NameToBytes(rec.Reports[rec.Find(waAdded, BytesToName(odd))].Name), odd);
    EXPECT_TRUE(rec.Saw(waModified, "a.txt"));
    EXPECT_TRUE(rec.Saw(waAdded, "sub/deeper/g.txt"));
    EXPECT_TRUE(rec.Saw(waRemoved, "sub/deeper/g.txt"));
    // This is the code reported when the event queue overflows; its absence shows that the names
    // above came without any loss of events.
    EXPECT_EQ(rec.FindError(int(ERROR_NOTIFY_ENUM_DIR)), -1);
    ::unlink((NameToBytes(Root) + "/" + odd).constData());
}

TEST_F(DirectoryWatchTest, ARenameReportsTheOldNameThenTheNew)
{
    ASSERT_TRUE(QDir().mkpath(Root + "/d1"));
    Write("a.txt");
    TDirectoryWatch watch(1);
    TRecorder rec(watch);
    StartReady(watch, rec);
    // The file moves from the root into a subfolder, so the two halves of the rename arrive from
    // different inotify watches and have to be paired by the reader.
    ASSERT_EQ(std::rename(In("a.txt").constData(), In("d1/b.txt").constData()), 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.Saw(waRenamedNew, "d1/b.txt"); }));
    const int oldName = rec.Find(waRenamedOld, "a.txt");
    ASSERT_GE(oldName, 0);
    // The new name must directly follow the old one, with nothing in between, so that a receiver
    // can join the two entries.
    EXPECT_EQ(rec.Find(waRenamedNew, "d1/b.txt"), oldName + 1);
    EXPECT_FALSE(rec.Saw(waRemoved, "a.txt"));

    // A renamed folder keeps its watch under the new name.
    ASSERT_EQ(std::rename(In("d1").constData(), In("d2").constData()), 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.Saw(waRenamedNew, "d2"); }));
    EXPECT_EQ(rec.Find(waRenamedNew, "d2"), rec.Find(waRenamedOld, "d1") + 1);
    // An inotify watch belongs to the folder itself and survives its rename. The reader therefore
    // has to replace the stored path, or this file would be reported as d1/c.txt.
    Write("d2/c.txt");
    ASSERT_TRUE(WaitUntil([&] { return rec.Saw(waAdded, "d2/c.txt"); })) << rec.Names().join(", ").toStdString();
}

TEST_F(DirectoryWatchTest, TheSameFolderAgainDoesNotRestart)
{
    int sources = 0;
    TDirectoryWatch watch(1);
    // The factory is called when a reader is started, so the counter tells a real restart from a
    // call that changed nothing.
    watch.SetSourceFactory([&sources] {
        ++sources;
        return std::make_unique<TInotifySource>();
    });
    TRecorder rec(watch);
    StartOn(watch);
    ASSERT_EQ(sources, 1);
    ASSERT_EQ(rec.Changes, 2);
    watch.SetDirectory(Root);
    // Surrounding blanks are cut off before the comparison, so this is the same folder as before
    // and must neither restart the reader nor raise changed.
    watch.SetDirectory("  " + Root + " ");
    watch.Start();
    EXPECT_EQ(sources, 1);
    EXPECT_EQ(rec.Changes, 2);
    EXPECT_TRUE(watch.Running());
    Fence(watch, rec);

    // Another folder restarts the reader there; what the old one still had
    // queued is not reported under the new folder.
    const QString other = Temp.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    // Setting a different folder while running restarts the reader without a call of Start. The
    // counter of sources goes from 1 to 2, while changed is raised once and goes from 2 to 3, not
    // once for stopping and again for starting.
    watch.SetDirectory(other);
    EXPECT_EQ(sources, 2);
    EXPECT_EQ(rec.Changes, 3);
    WriteBytes(NameToBytes(other + "/there.txt"), "x");
    ASSERT_TRUE(WaitUntil([&] { return rec.Saw(waAdded, "there.txt"); }));
}

TEST_F(DirectoryWatchTest, StopReturnsAtOnceWhileTheReaderWaits)
{
    TDirectoryWatch watch(1);
    TRecorder rec(watch);
    StartOn(watch);
    // After the fence the reader has nothing left to read, so Stop has to wake it from its wait.
    Fence(watch, rec);
    QElapsedTimer clock;
    clock.start();
    watch.Stop();
    // The designed bound for a reader that has to be stopped.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(watch.Running());
    // Three changes: folder set, started, stopped. The second Stop below finds nothing running and
    // must not add a fourth.
    EXPECT_EQ(rec.Changes, 3);
    watch.Stop();
    EXPECT_EQ(rec.Changes, 3);
}

TEST_F(DirectoryWatchTest, ActionsChooseWhatIsReported)
{
    struct Case
    {
        const char *Name;
        TWatchActions Actions;
        bool Modified;
        bool Removed;
    };
    const Case cases[] = {
        {"all", AllWatchActions, true, true},
        {"without waModified", TWatchActions{waAdded, waRemoved, waRenamedOld, waRenamedNew}, false, true},
        {"only waModified", TWatchActions{waModified}, true, false},
    };
    for (const Case &c : cases) {
        // Both files are written anew per case, since the case before has deleted g.txt. They
        // exist before this round's watch starts, so their creation is not among the events under
        // test.
        Write("f.txt");
        Write("g.txt");
        TDirectoryWatch watch(1);
        // Chosen before the start, so the filter is in force from the first report on.
        watch.SetWatchActions(c.Actions);
        TRecorder rec(watch);
        // The reader watches the folder before the changes are made.
        StartReady(watch, rec);
        WriteBytes(In("f.txt"), "changed", O_WRONLY | O_APPEND);
        ASSERT_EQ(::unlink(In("g.txt").constData()), 0);
        // The fence is reported as modified too (its write), so every case sees it.
        Fence(watch, rec);
        // Absence can be judged here because the fence has passed: a report of the append or the
        // deletion would have come before it.
        EXPECT_EQ(rec.Saw(waModified, "f.txt"), c.Modified) << c.Name;
        EXPECT_EQ(rec.Saw(waRemoved, "g.txt"), c.Removed) << c.Name;
    }
}

TEST_F(DirectoryWatchTest, AFolderMadeWithFilesReportsThemAll)
{
    TDirectoryWatch watch(1);
    TRecorder rec(watch);
    StartReady(watch, rec);
    // Written at once, mostly before the reader can watch the new folder.
    ASSERT_TRUE(QDir().mkpath(Root + "/new/inner"));
    // The number is padded to two digits, giving f00.txt to f49.txt.
    for (int i = 0; i < 50; ++i)
        Write(QStringLiteral("new/inner/f%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    // The test waits for the files themselves, not for a fence: the files have to turn up whether
    // an event or a walk of the new folder finds them.
    ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < 50; ++i)
            if (!rec.SawChange(QStringLiteral("new/inner/f%1.txt").arg(i, 2, 10, QLatin1Char('0'))))
                return false;
        return true;
    })) << rec.Names().join(", ").toStdString();
    EXPECT_TRUE(rec.Saw(waAdded, "new"));
}

TEST_F(DirectoryWatchTest, ATreeMovedInAndOut)
{
    ASSERT_TRUE(QDir().mkpath(Outside + "/tree/deep"));
    WriteBytes(NameToBytes(Outside + "/tree/a.txt"), "a");
    WriteBytes(NameToBytes(Outside + "/tree/deep/b.txt"), "b");
    TDirectoryWatch watch(1);
    TRecorder rec(watch);
    StartReady(watch, rec);

    // The kernel sends one event for a folder moved in, and none for what it holds. The reader has
    // to walk the tree to report the content as added.
    ASSERT_EQ(std::rename(NameToBytes(Outside + "/tree").constData(), In("tree").constData()), 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.Saw(waAdded, "tree/deep/b.txt"); })) << rec.Names().join(", ").toStdString();
    EXPECT_TRUE(rec.Saw(waAdded, "tree"));
    EXPECT_TRUE(rec.Saw(waAdded, "tree/a.txt"));
    EXPECT_TRUE(rec.Saw(waAdded, "tree/deep"));
    // Shows that the walk also set watches: a file made afterwards in the deepest folder is
    // reported.
    Write("tree/deep/c.txt");
    ASSERT_TRUE(WaitUntil([&] { return rec.Saw(waAdded, "tree/deep/c.txt"); }));

    // Marks where the reports of the move out begin, so that entries from the move in cannot
    // satisfy the searches below.
    const int before = rec.Reports.size();
    ASSERT_EQ(std::rename(In("tree").constData(), NameToBytes(Outside + "/gone").constData()), 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.Find(waRemoved, "tree", before) >= 0; }));
    // Again the kernel names the top folder alone, so these removals come from what the reader
    // remembers of the tree. They are checked without a further wait and so must have arrived by
    // the time the removal of the tree is seen.
    for (const char *name : {"tree/a.txt", "tree/deep/b.txt", "tree/deep/c.txt", "tree/deep"})
        EXPECT_GE(rec.Find(waRemoved, name, before), 0) << name;
    // Nothing is heard of it any more.
    WriteBytes(NameToBytes(Outside + "/gone/deep/d.txt"), "d");
    // Watches follow a moved folder, so one left in place would report this write as
    // tree/deep/d.txt. The fence gives such a report time to arrive before its absence is checked.
    Fence(watch, rec);
    for (int i = before; i < rec.Reports.size(); ++i)
        EXPECT_FALSE(rec.Reports[i].Name.contains("d.txt")) << rec.Reports[i].Name.toStdString();
}

TEST_F(DirectoryWatchTest, TheWatchedFolderGoingAwayIsReportedOnce)
{
    TDirectoryWatch watch(1);
    TRecorder rec(watch);
    StartReady(watch, rec);
    Fence(watch, rec);
    // Removes the content first and then the folder, so ordinary removals may be reported ahead of
    // the error.
    ASSERT_TRUE(QDir(Root).removeRecursively());
    ASSERT_TRUE(WaitUntil([&] { return rec.FindError(int(ERROR_PATH_NOT_FOUND)) >= 0; }));
    EXPECT_TRUE(rec.Reports[rec.FindError(int(ERROR_PATH_NOT_FOUND))].Text.contains(Root));
    // A reader that ended by itself stays until Stop.
    EXPECT_TRUE(watch.Running());
    watch.Stop();
    EXPECT_FALSE(watch.Running());
    // Counted after Stop, so an error raised by stopping a reader that had already ended would be
    // noticed too.
    int errors = 0;
    for (const TReport &r : rec.Reports)
        errors += r.Error != 0;
    EXPECT_EQ(errors, 1);
}

// inotify with what the kernel does under load: a queue that overflows on
// request, and a watch limit reached at a chosen folder.
class TScriptedSource : public TInotifySource
{
public:
    // AOverflow is kept by reference so that a test can set it while the reader runs, which is why
    // it is atomic and has to outlive the watch. An empty AFullAt refuses no folder.
    explicit TScriptedSource(std::atomic<bool> &AOverflow, QByteArray AFullAt)
        : FOverflow(AOverflow), FFullAt(std::move(AFullAt))
    {
    }
    int AddWatch(const QByteArray &Path, std::uint32_t Mask) override
    {
        // ENOSPC is what inotify_add_watch sets when the user's watch limit is reached. The path
        // is compared byte for byte, so it has to be written exactly as the reader builds it, and
        // folders below it are not refused here.
        if (!FFullAt.isEmpty() && Path == FFullAt) {
            errno = ENOSPC;
            return -1;
        }
        return TInotifySource::AddWatch(Path, Mask);
    }
    ssize_t Read(char *Buffer, size_t Size) override
    {
        // The real read comes first, so the events are taken from the kernel queue and are truly
        // lost when the buffer is overwritten.
        const ssize_t got = TInotifySource::Read(Buffer, Size);
        // A read that fails or brings nothing leaves the flag set for a later one. The exchange
        // clears it in the same step, so one request causes one overflow.
        if (got <= 0 || !FOverflow.exchange(false))
            return got;
        // The events of this read are lost; the kernel says so.
        inotify_event overflow{};
        // An overflow belongs to no watch, which inotify marks with the descriptor -1. The zeroed
        // len says that no name follows.
        overflow.wd = -1;
        overflow.mask = IN_Q_OVERFLOW;
        // This fits: inotify returns whole events, so a positive result means the buffer holds at
        // least one event header.
        std::memcpy(Buffer, &overflow, sizeof(overflow));
        return ssize_t(sizeof(overflow));
    }

private:
    std::atomic<bool> &FOverflow;
    QByteArray FFullAt;
};

TEST_F(DirectoryWatchTest, AnOverflowReportsTheFilesChangedSinceTheLastEvent)
{
    Write("old.txt");
    struct stat st{};
    ASSERT_EQ(::stat(In("old.txt").constData(), &st), 0);
    // Older than the slack the reread allows for coarse time stamps.
    ASSERT_TRUE(WaitUntil([&] { return std::time(nullptr) > st.st_ctim.tv_sec + 3; }, 60000));

    // Declared before the watch, so it is destroyed after it and the source's reference stays
    // valid.
    std::atomic<bool> overflow{false};
    TDirectoryWatch watch(1);
    watch.SetSourceFactory([&overflow] { return std::make_unique<TScriptedSource>(overflow, QByteArray()); });
    TRecorder rec(watch);
    StartOn(watch);
    Fence(watch, rec);

    // Set after the fence, when the reader is idle, so that the next events it reads are the ones
    // lost.
    overflow = true;
    ASSERT_TRUE(QDir().mkpath(Root + "/lost"));
    Write("lost/x.txt");
    Write("burst.txt");
    ASSERT_TRUE(WaitUntil([&] { return rec.FindError(int(ERROR_NOTIFY_ENUM_DIR)) >= 0; }));
    const int error = rec.FindError(int(ERROR_NOTIFY_ENUM_DIR));
    EXPECT_FALSE(rec.Reports[error].Text.isEmpty());
    // Searching from the error onwards demands that the files be reported after it, whether by the
    // reread or by events that escaped the loss.
    ASSERT_TRUE(WaitUntil([&] { return rec.SawChange("burst.txt", error) && rec.SawChange("lost/x.txt", error); }))
        << rec.Names().join(", ").toStdString();
    // The reread must pick files by change time: reporting the whole folder would list this
    // untouched file as well.
    EXPECT_FALSE(rec.Saw(waModified, "old.txt"));
    // The folder made among the lost events is watched now.
    Write("lost/y.txt");
    ASSERT_TRUE(WaitUntil([&] { return rec.Saw(waAdded, "lost/y.txt"); })) << rec.Names().join(", ").toStdString();
}

TEST_F(DirectoryWatchTest, TheWatchLimitNamesTheFolderLeftUnwatched)
{
    ASSERT_TRUE(QDir().mkpath(Root + "/full/below"));
    ASSERT_TRUE(QDir().mkpath(Root + "/fine"));
    std::atomic<bool> overflow{false};
    TDirectoryWatch watch(1);
    // The refused folder has a subfolder and a sibling, so the limit is met in the middle of the
    // walk and not at its end.
    watch.SetSourceFactory(
        [&] { return std::make_unique<TScriptedSource>(overflow, NameToBytes(Root + "/full")); });
    TRecorder rec(watch);
    StartOn(watch);
    const int code = int(ErrnoToSystemError(ENOSPC));
    // The start has already succeeded, so the limit in a subfolder arrives as an error signal, not
    // as an exception.
    ASSERT_TRUE(WaitUntil([&] { return rec.FindError(code) >= 0; }));
    const QString text = rec.Reports[rec.FindError(code)].Text;
    EXPECT_TRUE(text.contains("\"" + Root + "/full\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("fs.inotify.max_user_watches")) << text.toStdString();
    // The other folders are watched all the same.
    Write("fine/f.txt");
    ASSERT_TRUE(WaitUntil([&] { return rec.Saw(waAdded, "fine/f.txt"); }));
    watch.Stop();

    // At the watched folder itself the start fails with that text.
    watch.SetSourceFactory([&] { return std::make_unique<TScriptedSource>(overflow, NameToBytes(Root)); });
    try {
        watch.Start();
        FAIL() << "started beyond the limit";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains("fs.inotify.max_user_watches")) << e.Message().toStdString();
    }
    EXPECT_FALSE(watch.Running());
}

} // namespace
