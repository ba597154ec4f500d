/*
 * Runs TWatchdog inside the test process on real folders and files of a temporary tree. A monitor
 * pairs a task file with a watched folder; its pending files stand in its FileList, while
 * Dog.FileCount holds the total of all monitors, so a test that fills a list by hand sets the
 * total too. A copy is started by RunBackup, by Tick or by StopMonitoring, and is judged by the
 * files at the destination, the captured log lines and the settings file. A second TWatchdog
 * loaded from the same settings folder plays the next program start.
 */
#include "watchdog/Watchdog.h"

#include "core/fs/MountTable.h"
#include "core/settings/IniFileUtils.h"
#include "tests/watchdog/WatchdogFixture.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vxtest;

namespace {

// A mount table the test controls. Volumes hands out Entries as they are at the time of the call,
// so appending an entry in the middle of a test plugs in a medium. The sysfs path does not exist,
// which keeps the devices of the real machine out of the result.
class TTestMounts : public TMountTable
{
public:
    QList<TMountEntry> Volumes() const override { return Entries; }
    QString SysfsRoot() const override { return QStringLiteral("/nonexistent-sys"); }
    QList<TMountEntry> Entries{{"/", "/dev/root", "ext4", "", ""}};
};

// Loads Dog from an empty settings folder before each test and gathers its log lines in Lines. The
// tests call Dog directly and process events themselves, as no event loop runs around them.
class WatchdogRunTest : public WatchdogTest
{
protected:
    TWatchdog Dog;
    QStringList Lines;

    void SetUp() override
    {
        WatchdogTest::SetUp();
        MkDir("settings");
        MkDir("src");
        // Connected before Load, so that lines logged while loading are caught as well.
        QObject::connect(&Dog, &TWatchdog::logLine, [this](const QString &L) { Lines << L; });
        Dog.Load(Path("settings/"));
    }
    // Dog owns the monitor. The reference stays good when others are added, because Monitors holds
    // pointers and not the objects themselves.
    TMonTask &AddMonitor(const QString &Task, const QString &Dir)
    {
        EXPECT_TRUE(Dog.AddMonitor(std::make_unique<TMonTask>(Task, Dir)));
        return *Dog.Monitors.back();
    }
    // Processes events until Done, at most a minute.
    bool WaitFor(const std::function<bool()> &Done)
    {
        QDeadlineTimer deadline(60000);
        // Change reports and the end of a copy arrive through the event loop, so waiting has to
        // process events; a plain sleep would never see them.
        while (!Done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more, so the result is the state at the end and not merely whether the time
        // ran out.
        return Done();
    }
    void RunAndWait()
    {
        // The tests look at files and counters straight after this call, so the copy must be
        // finished when it returns.
        Dog.RunBackup(true);
    }
};

TEST_F(WatchdogRunTest, TheTwentySixthMonitorIsRefused)
{
    // The same task file may serve several folders; only the number of monitors is limited. A
    // refused one leaves the list as it was.
    for (int i = 0; i < MaxMonitors; ++i)
        EXPECT_TRUE(Dog.AddMonitor(std::make_unique<TMonTask>("/t.buj", QString("/d%1").arg(i))));
    EXPECT_FALSE(Dog.AddMonitor(std::make_unique<TMonTask>("/t.buj", "/d25")));
    EXPECT_EQ(Dog.Monitors.size(), size_t(MaxMonitors));
}

TEST_F(WatchdogRunTest, AMissingTaskFileKeepsItsMonitor)
{
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    TMonTask &m = AddMonitor(task, Path("src"));
    Write("src/waiting.txt", "waiting");
    m.FileList.Add("waiting.txt");
    Dog.FileCount = 1;
    Dog.Save();
    // Moved away after Save, so the settings name a task file that no longer exists.
    ASSERT_TRUE(QFile::rename(task, task + ".away"));

    TWatchdog again;
    QStringList log, missing;
    QObject::connect(&again, &TWatchdog::logLine, [&](const QString &L) { log << L; });
    QObject::connect(&again, &TWatchdog::taskMissing, [&](const QString &L) { missing << L; });
    again.Load(Path("settings/"));
    ASSERT_EQ(again.Monitors.size(), 1u);
    again.CheckMonitors();
    // The monitor becomes invalid but stays in the list, with one log line and one signal. As it
    // is the only one, StartMonitoring has nothing to watch and returns false.
    EXPECT_EQ(again.Monitors[0]->MonStatus, mtInvalid);
    EXPECT_EQ(log, QStringList{"Task not found: " + task});
    EXPECT_EQ(missing.size(), 1);
    EXPECT_FALSE(again.StartMonitoring());
    again.Save();
    // Saving while the task is missing must keep the tick and the pending file; otherwise a task
    // on a drive that is away for a moment would lose both.
    EXPECT_TRUE(ReadIniBool(again.IniName, "Monitor00", "Enabled", false));
    EXPECT_EQ(ReadIniString(again.IniName, "Monitor00", "File000", ""), "waiting.txt");

    // Back again: watched as before.
    ASSERT_TRUE(QFile::rename(task + ".away", task));
    int started = 0;
    EXPECT_TRUE(again.StartMonitoring(&started));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(again.Monitors[0]->MonStatus, mtEnabled);
    EXPECT_EQ(again.FileCount, 1);
    // Stopping copies whatever is still pending. Emptying the list and the total first keeps this
    // stop from starting a copy.
    again.Monitors[0]->FileList.Clear();
    again.FileCount = 0;
    again.StopMonitoring();
}

TEST_F(WatchdogRunTest, UntickingDropsPendingFiles)
{
    TMonTask &m = AddMonitor("/t.buj", "/d");
    m.FileList.Add("a");
    m.ErrCount = 2;
    Dog.FileCount = 1;
    // Unticking must also take the dropped file off the shared total, or FileCount would go on
    // announcing a file that no list holds.
    Dog.SetTicked(0, false);
    EXPECT_TRUE(m.FileList.IsEmpty());
    EXPECT_EQ(m.ErrCount, 0);
    EXPECT_EQ(Dog.FileCount, 0);
    EXPECT_EQ(m.MonStatus, mtDisabled);
}

TEST_F(WatchdogRunTest, TextsOfTimeAndCount)
{
    // Small units vanish as the time grows: 5400 s is 1 h 30 m, 65 s still shows its 5 seconds,
    // 610 s drops its 10. The value -1 means that no copy is timed.
    const std::pair<int, const char *> times[] = {{5400, "1 h 30 m"}, {610, "10 m"}, {65, "1 m 5 s"},
                                                  {45, "45 s"},       {-1, "on demand"}};
    for (const auto &[s, text] : times)
        EXPECT_EQ(TWatchdog::RemainingTimeText(s), text) << s;
    EXPECT_EQ(TWatchdog::FileCountText(0), "No files");
    EXPECT_EQ(TWatchdog::FileCountText(1), "1 file");
    EXPECT_EQ(TWatchdog::FileCountText(12), "12 files");
    QString name;
    // A destination may name a volume between colons, here USB. A plain path has none and gives
    // false.
    EXPECT_TRUE(TWatchdog::GetDestVolumeName(":USB:/backup", name));
    EXPECT_EQ(name, "USB");
    EXPECT_FALSE(TWatchdog::GetDestVolumeName("/backup", name));
}

TEST_F(WatchdogRunTest, AMissingMediumKeepsTheFilesUntilItIsBack)
{
    TTestMounts table;
    // The table applies to the whole process, so it is set back to nullptr before this local
    // object goes out of scope.
    SetMountTable(&table);
    MkDir("stick");
    Write("src/a.txt", "alpha");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, ":STICK:/backup");
    TMonTask &m = AddMonitor(task, Path("src"));
    Dog.Config.WriteLog = true;
    Dog.CheckMonitors();
    // A missing medium does not make the monitor invalid; only the copy run finds the destination
    // not ready.
    ASSERT_EQ(m.MonStatus, mtEnabled) << Lines.join("\n").toStdString();
    m.FileList.Add("a.txt");
    Dog.FileCount = 1;
    QStringList warnings;
    QObject::connect(&Dog, &TWatchdog::warning, [&](const QString &W) { warnings << W; });

    RunAndWait();
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_TRUE(Lines[0].startsWith(" *** ")) << Lines[0].toStdString();
    // The log counts monitors from 01, whereas ReportUnavailableDest below takes the index, 0 for
    // the same monitor.
    EXPECT_TRUE(Lines[0].endsWith(" - 01: Drive \"STICK\" not ready!")) << Lines[0].toStdString();
    // The failed run leaves the file pending and counts one error; the successful run later clears
    // both.
    EXPECT_EQ(m.FileList.Count(), 1);
    EXPECT_EQ(m.ErrCount, 1);
    Dog.ReportUnavailableDest(0);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Backup destination \":STICK:/backup\" not available!"));

    // The label STICK now leads to the folder "stick". The destination ":STICK:/backup" becomes
    // stick/backup, and the full source path is appended below it.
    table.Entries.append({Path("stick"), "/dev/sdz1", "vfat", "STICK", ""});
    RunAndWait();
    EXPECT_EQ(ReadFile(Path("stick/backup") + Path("src/a.txt")), "alpha");
    EXPECT_TRUE(m.FileList.IsEmpty());
    EXPECT_EQ(m.ErrCount, 0);
    EXPECT_EQ(Dog.FileCount, 0);

    // A folder below an empty mount point of removable media is not ready
    // either: nothing is written onto the system disk.
    Lines.clear();
    const QString media = WriteTask("tasks/m.buj", {Path("src")}, "/media/vx-watchdog-test-stick/backup");
    m.BuTask = media;
    // The monitor has been given another task file, so it is checked again before the next run.
    Dog.CheckMonitors();
    m.FileList.Add("a.txt");
    Dog.FileCount = 1;
    RunAndWait();
    ASSERT_FALSE(Lines.isEmpty());
    EXPECT_TRUE(Lines.last().endsWith("not ready!")) << Lines.last().toStdString();
    // The run must not create the missing mount point either, as the files would then land on the
    // system disk.
    EXPECT_FALSE(QFileInfo::exists("/media/vx-watchdog-test-stick"));
    SetMountTable(nullptr);

    // Both runs with work went to one dated log, marked UTF-8 once.
    const QByteArray log = ReadFile(Dog.DailyLogName());
    EXPECT_TRUE(log.startsWith("\xEF\xBB\xBF"));
    // Later runs append to the same file, so the three marker bytes may stand only at its start.
    EXPECT_EQ(log.count("\xEF\xBB\xBF"), 1);
    EXPECT_EQ(log.count("not ready!"), 2);
    EXPECT_TRUE(log.contains(" => ")) << log.toStdString();
}

// A monitored folder that went away keeps its pending files (and a file a
// copy hands back is pending again) until it is back.
TEST_F(WatchdogRunTest, ALostFolderKeepsItsFiles)
{
    Write("src/a.txt", "alpha");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    TMonTask &m = AddMonitor(task, Path("src"));
    Dog.CheckMonitors();
    m.FileList.Add("a.txt");
    Dog.FileCount = 1;
    // Set by hand while the folder still exists, so it is this flag alone that holds the copy
    // back.
    m.SourceLost = true;
    RunAndWait();
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_TRUE(Lines[0].endsWith(" - 01: Directory \"" + Path("src") + "\" not found!")) << Lines[0].toStdString();
    EXPECT_EQ(m.FileList.Items(), QStringList{"a.txt"});
    // The run itself wrote the pending file to the settings; the test never calls Save.
    EXPECT_EQ(ReadIniString(Dog.IniName, "Monitor00", "File000", ""), "a.txt");

    m.SourceLost = false;
    RunAndWait();
    EXPECT_EQ(ReadFile(Path("dest") + Path("src/a.txt")), "alpha");
    EXPECT_EQ(Dog.FileCount, 0);
    // Requeue counts monitors from 1. The second call finds the name already pending and leaves
    // the total alone, and number 2 has no monitor, so "b.txt" goes nowhere: one file, FileCount
    // 1.
    Dog.Requeue(1, "a.txt");
    Dog.Requeue(1, "a.txt");
    Dog.Requeue(2, "b.txt");
    EXPECT_EQ(m.FileList.Items(), QStringList{"a.txt"});
    EXPECT_EQ(Dog.FileCount, 1);
}

TEST_F(WatchdogRunTest, WatchedChangesAreCopied)
{
    MkDir("src/deep");
    Write("src/old.txt", "before");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    AddMonitor(task, Path("src"));
    // Without a timed copy the changes stay pending until the test asks for one.
    Dog.BuInterval = -1;
    ASSERT_TRUE(Dog.StartMonitoring());
    Write("src/new.txt", "new");
    Write("src/deep/d.txt", "deep");
    Write("src/old.txt", "after");
    // One write can raise several events, yet a file counts once: two new files and one changed
    // make 3.
    ASSERT_TRUE(WaitFor([this] { return Dog.FileCount == 3; })) << Dog.FileCount;
    // Makes the next Tick start a copy at once. Tick returns while that copy is still running,
    // hence the wait for Copying to end.
    Dog.InstantBackup = true;
    EXPECT_TRUE(Dog.Tick());
    ASSERT_TRUE(WaitFor([this] { return !Dog.Copying(); }));
    const QString dest = Path("dest") + Path("src");
    EXPECT_EQ(ReadFile(dest + "/new.txt"), "new");
    EXPECT_EQ(ReadFile(dest + "/deep/d.txt"), "deep");
    EXPECT_EQ(ReadFile(dest + "/old.txt"), "after");

    // What is pending when monitoring stops is copied before it returns.
    Write("src/last.txt", "last");
    ASSERT_TRUE(WaitFor([this] { return Dog.Monitors[0]->FileList.Contains("last.txt"); }));
    Dog.StopMonitoring();
    EXPECT_EQ(ReadFile(dest + "/last.txt"), "last");
    EXPECT_EQ(Dog.FileCount, 0);
    // The default of -1 would show a missing key, so 0 proves that the stop saved the empty list.
    EXPECT_EQ(ReadIniInteger(Dog.IniName, "Monitor00", "Count", -1), 0);
}

// What changed while no watchdog watched (it was stopped, or killed before
// it saved) is pending at the next start, in the settings file at once;
// a file whose copy holds it as it is stays out, as does the first start's
// past.
TEST_F(WatchdogRunTest, WhatChangedWhileNotWatchedIsPendingAtTheNextStart)
{
    Write("src/copied.txt", "copied");
    Write("src/stale.txt", "new");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    AddMonitor(task, Path("src"));
    Dog.BuInterval = -1;
    ASSERT_TRUE(Dog.StartMonitoring());
    // A first start has no earlier time to compare with, so files already there are not pending.
    // It notes SeenUntil right away, which a later kill cannot take back.
    EXPECT_EQ(Dog.FileCount, 0);
    EXPECT_FALSE(ReadIniString(Dog.IniName, "Monitor00", "SeenUntil", "").isEmpty());
    Dog.StopMonitoring();
    // Whatever the stop copied: one copy as its file is, one older.
    const QString dest = Path("dest") + Path("src");
    WriteFile(dest + "/copied.txt", "copied");
    WriteFile(dest + "/stale.txt", "old");
    // Gives both copies the times of their sources, then makes the stale one 60 seconds older.
    // "old" and "new" have the same length, so the time is what tells them apart by their file
    // data.
    for (const char *name : {"/copied.txt", "/stale.txt"}) {
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(Path("src") + name).constData(), &st), 0);
        timespec times[2] = {st.st_atim, st.st_mtim};
        if (QByteArray(name) == "/stale.txt")
            times[1].tv_sec -= 60;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dest + name).constData(), times, 0), 0);
    }

    MkDir("src/sub");
    Write("src/sub/while.txt", "while away");
    TWatchdog again;
    again.Load(Path("settings/"));
    again.BuInterval = -1;
    ASSERT_TRUE(again.StartMonitoring());
    EXPECT_EQ(again.Monitors[0]->FileList.Items(), QStringList({"stale.txt", "sub/while.txt"}));
    EXPECT_EQ(again.FileCount, 2);
    EXPECT_EQ(ReadIniInteger(again.IniName, "Monitor00", "Count", -1), 2);
    again.StopMonitoring();
    EXPECT_EQ(ReadFile(dest + "/sub/while.txt"), "while away");
    EXPECT_EQ(ReadFile(dest + "/stale.txt"), "new");

    // Unticked, what changes is the user's to leave.
    again.SetTicked(0, false);
    again.Save();
    EXPECT_TRUE(ReadIniString(again.IniName, "Monitor00", "SeenUntil", "").isEmpty());
}

// A folder renamed inside the watched one takes its pending files along; one
// moved out drops them, one moved in brings its files. The copy finds every
// file under its path and makes no folder of a name that is gone.
TEST_F(WatchdogRunTest, ARenamedFolderTakesItsPendingFilesAlong)
{
    MkDir("src/old/sub");
    MkDir("out");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    TMonTask &m = AddMonitor(task, Path("src"));
    Dog.BuInterval = -1;
    ASSERT_TRUE(Dog.StartMonitoring());
    Write("src/old/a.txt", "a");
    Write("src/old/sub/b.txt", "b");
    Write("src/keep.txt", "k");
    ASSERT_TRUE(WaitFor([this] { return Dog.FileCount == 3; })) << Dog.FileCount;

    // Items gives the names in sorted order, so the expected lists are sorted too. The waits
    // compare whole lists because the total stays 3 across a rename and would not show it.
    const QStringList renamed{"keep.txt", "new/a.txt", "new/sub/b.txt"};
    ASSERT_TRUE(QDir().rename(Path("src/old"), Path("src/new")));
    EXPECT_TRUE(WaitFor([&] { return m.FileList.Items() == renamed; })) << m.FileList.CommaText().toStdString();
    EXPECT_EQ(Dog.FileCount, 3);

    // Leaving the watched folder drops two of the three entries.
    ASSERT_TRUE(QDir().rename(Path("src/new"), Path("out/new")));
    EXPECT_TRUE(WaitFor([&] { return m.FileList.Items() == QStringList{"keep.txt"}; }))
        << m.FileList.CommaText().toStdString();
    // A move changes no file inside the folder, so its two files can become pending only by a look
    // into the folder that came in.
    ASSERT_TRUE(QDir().rename(Path("out/new"), Path("src/back")));
    const QStringList back{"back/a.txt", "back/sub/b.txt", "keep.txt"};
    EXPECT_TRUE(WaitFor([&] { return m.FileList.Items() == back; })) << m.FileList.CommaText().toStdString();
    EXPECT_EQ(Dog.FileCount, 3);

    // Renamed again just before the copy, which must use the newest path; old, new and back must
    // leave no trace at the destination.
    ASSERT_TRUE(QDir().rename(Path("src/back"), Path("src/last")));
    const QStringList last{"keep.txt", "last/a.txt", "last/sub/b.txt"};
    EXPECT_TRUE(WaitFor([&] { return m.FileList.Items() == last; })) << m.FileList.CommaText().toStdString();
    Dog.InstantBackup = true;
    EXPECT_TRUE(Dog.Tick());
    ASSERT_TRUE(WaitFor([this] { return !Dog.Copying(); }));
    const QString dest = Path("dest") + Path("src");
    EXPECT_EQ(ReadFile(dest + "/last/a.txt"), "a");
    EXPECT_EQ(ReadFile(dest + "/last/sub/b.txt"), "b");
    EXPECT_EQ(ReadFile(dest + "/keep.txt"), "k");
    for (const char *gone : {"old", "new", "back"})
        EXPECT_FALSE(QFileInfo::exists(dest + "/" + gone)) << gone;
    for (const QString &line : std::as_const(Lines))
        EXPECT_FALSE(line.contains("***")) << line.toStdString();
    Dog.StopMonitoring();
}

// The watcher's errors reach the daily log also between copy runs.
TEST_F(WatchdogRunTest, AWatchedFolderThatGoesAwayIsWrittenToTheDailyLog)
{
    MkDir("src/inner");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    AddMonitor(task, Path("src"));
    Dog.BuInterval = -1;
    Dog.Config.WriteLog = true;
    ASSERT_TRUE(Dog.StartMonitoring());
    ASSERT_TRUE(QDir(Path("src")).removeRecursively());
    ASSERT_TRUE(WaitFor([this] {
        return std::any_of(Lines.cbegin(), Lines.cend(), [](const QString &L) { return L.contains("no longer available"); });
    }));
    // No copy runs here, so the line can be in the file only if the watcher's message was written
    // there directly.
    const QString log = QString::fromUtf8(ReadFile(Dog.DailyLogName()));
    EXPECT_TRUE(log.contains(Path("src") + ": The watched folder")) << log.toStdString();
    Dog.StopMonitoring();
}

} // namespace
