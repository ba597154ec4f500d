// The built VxWatchdog as a user starts it at logon ("-hide -force"):
// changed files reach the destination at the next timed copy, and SIGTERM
// ends it with its settings saved. Then what a user can do to it from
// outside: odd names, a kill in the middle of a copy, a second start on the
// same settings, a source that is unmounted and comes back, a destination
// that fills up.
#include "core/settings/IniFileUtils.h"
#include "core/text/NameBytes.h"
#include "tests/watchdog/WatchdogFixture.h"
#include "watchdog/BackupThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace vxtest;

namespace {

// Names as bytes, so names that are no UTF-8 reach the same entry.
void RawMkdir(const QString &Name)
{
    ::mkdir(NameToBytes(Name).constData(), 0755);
}

void RawWrite(const QString &Name, const QByteArray &Data)
{
    FILE *f = std::fopen(NameToBytes(Name).constData(), "wb");
    ASSERT_NE(f, nullptr) << ShownText(Name).toStdString();
    ASSERT_EQ(std::fwrite(Data.constData(), 1, size_t(Data.size()), f), size_t(Data.size()));
    ASSERT_EQ(std::fclose(f), 0);
}

QByteArray RawRead(const QString &Name)
{
    FILE *f = std::fopen(NameToBytes(Name).constData(), "rb");
    if (!f)
        return "<missing>";
    QByteArray data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, qsizetype(n));
    std::fclose(f);
    return data;
}

qint64 RawSize(const QString &Name)
{
    struct stat st{};
    return ::stat(NameToBytes(Name).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

// The inotify instances process Pid holds: one per running watcher.
int InotifyCount(qint64 Pid)
{
    int n = 0;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(Pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget().contains("inotify");
    return n;
}

// Every entry below Dir (relative, hidden ones too).
QStringList FilesBelow(const QString &Dir)
{
    QStringList all;
    QDirIterator it(Dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next().mid(Dir.size() + 1);
    all.sort();
    return all;
}

// Detaches a mount of the test when it ends, also after a failure.
struct TUnmountAtEnd
{
    QByteArray Dir;
    ~TUnmountAtEnd() { ::umount2(Dir.constData(), MNT_DETACH); }
};

class WatchdogProgramTest : public WatchdogTest
{
protected:
    // Files written before the program watches are not seen: writes are
    // repeated after this long.
    static constexpr int RoundMs = 15000;

    QString Ini() const { return Path("home/config/Voskarex6/VxWatchdog.ini"); }

    // One monitor of Src for Task, with Pending as its pending files.
    void WriteSettings(const QString &Task, const QString &Src, int Interval, int Retain,
                       const QStringList &Pending = {})
    {
        QDir().mkpath(QFileInfo(Ini()).path());
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Ini(), true);
        ini.WriteInteger("Config", "Count", 1);
        ini.WriteInteger("Config", "Interval", Interval);
        ini.WriteBool("Config", "WriteLog", true);
        ini.WriteString("Monitor00", "BackupTask", Task);
        ini.WriteString("Monitor00", "Directory", Src);
        ini.WriteBool("Monitor00", "Enabled", true);
        ini.WriteInteger("Monitor00", "RetainBak", Retain);
        ini.WriteInteger("Monitor00", "Count", int(Pending.size()));
        for (int i = 0; i < Pending.size(); ++i)
            ini.WriteString("Monitor00", QStringLiteral("File%1").arg(i, 3, 10, QLatin1Char('0')), Pending[i]);
        ini.UpdateFile();
    }
    void SetInterval(int Seconds)
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Ini(), false);
        ini.WriteInteger("Config", "Interval", Seconds);
        ini.UpdateFile();
    }
    void Start(QProcess &P)
    {
        PrepareHeadlessStart(P, Path("home"));
        P.start(QCoreApplication::applicationDirPath() + "/VxWatchdog", {"-hide", "-force"});
        ASSERT_TRUE(P.waitForStarted());
    }
    // Waits for Done while P runs, at most Ms (two minutes).
    static bool WaitFor(QProcess &P, const std::function<bool()> &Done, int Ms = 120000)
    {
        QDeadlineTimer deadline(Ms);
        while (!Done() && !deadline.hasExpired() && P.state() == QProcess::Running) {
            P.waitForFinished(5);
            QThread::msleep(5);
        }
        return Done();
    }
    void Stop(QProcess &P)
    {
        ::kill(pid_t(P.processId()), SIGTERM);
        ASSERT_TRUE(P.waitForFinished(120000));
        EXPECT_EQ(P.exitStatus(), QProcess::NormalExit);
    }
    QByteArray DailyLog() const
    {
        QDir logs(Path("home/config/Voskarex6"));
        const QStringList found = logs.entryList({"VxWatchdog *.log"}, QDir::Files);
        return found.size() == 1 ? ReadFile(logs.filePath(found[0])) : QByteArray();
    }
    int PendingInIni() const { return ReadIniInteger(Ini(), "Monitor00", "Count", -1); }
};

TEST_F(WatchdogProgramTest, ChangedFilesAreCopiedAndTheSettingsSavedOnSigterm)
{
    MkDir("src/sub");
    Write("src/old.txt", "old");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    WriteSettings(task, Path("src"), 5, 1);
    QProcess p;
    Start(p);

    const QString dest = Path("dest") + Path("src");
    // The watches are in place once a first change is reported; keep
    // writing until the copy shows up.
    QDeadlineTimer deadline(120000);
    bool copied = false;
    while (!copied && !deadline.hasExpired() && p.state() == QProcess::Running) {
        Write("src/sub/new.txt", "new");
        Write("src/old.txt", "changed");
        copied = WaitFor(
            p, [&] { return ReadFile(dest + "/sub/new.txt") == "new" && ReadFile(dest + "/old.txt") == "changed"; },
            RoundMs);
    }
    ASSERT_TRUE(copied) << p.readAll().toStdString();

    Stop(p);
    EXPECT_EQ(ReadIniInteger(Ini(), "Config", "Interval", 0), 5);
    EXPECT_EQ(ReadIniInteger(Ini(), "Monitor00", "RetainBak", 0), 1);
    // The day's log names the copies.
    EXPECT_TRUE(DailyLog().contains("new.txt"));
}

// Blanks, line breaks, bytes that are no UTF-8 and leading "-" in the
// monitored folder's name and below it: every file is copied under its own
// name, and pending files saved at the end come back after a restart and
// are copied with their older versions kept.
TEST_F(WatchdogProgramTest, OddNamesAreCopiedAndKeptPendingOverARestart)
{
    const QString src = Path("-src dir ") + BytesToName(QByteArrayView("\xff"));
    RawMkdir(src);
    const QStringList dirs = {"sub dir", "-lead", BytesToName(QByteArrayView("nl\nsub"))};
    for (const QString &d : dirs)
        RawMkdir(src + "/" + d);
    const QStringList names = {"a b.txt",
                               " lead blank.txt",
                               "trail blank.txt ",
                               "new\nline.txt",
                               BytesToName(QByteArrayView("bad\xfe\xffname.txt")),
                               "-dash.txt",
                               "--force",
                               "sub dir/" + BytesToName(QByteArrayView("x\ny \xff")),
                               "-lead/-f",
                               BytesToName(QByteArrayView("nl\nsub/in.txt"))};
    const QString task = WriteTask("tasks/t.buj", {src}, Path("dest"));
    WriteSettings(task, src, 5, 1);
    const QString dest = Path("dest") + src + "/";
    const auto allCopied = [&](const QByteArray &Prefix) {
        return std::all_of(names.cbegin(), names.cend(),
                           [&](const QString &N) { return RawRead(dest + N) == Prefix + NameToBytes(N); });
    };

    QProcess p;
    Start(p);
    QDeadlineTimer deadline(120000);
    bool copied = false;
    while (!copied && !deadline.hasExpired() && p.state() == QProcess::Running) {
        for (const QString &n : names)
            RawWrite(src + "/" + n, "one " + NameToBytes(n));
        // Until the watches are in place, a round of writes may go unseen.
        copied = WaitFor(p, [&] { return allCopied("one "); }, RoundMs);
    }
    const auto missing = [&](const QByteArray &Prefix) {
        QString text;
        for (const QString &n : names)
            if (RawRead(dest + n) != Prefix + NameToBytes(n))
                text += ShownText(n) + " = " + ShownText(BytesToName(RawRead(dest + n))) + "\n";
        return text.toStdString();
    };
    ASSERT_TRUE(copied) << missing("one ") << p.readAll().toStdString() << DailyLog().toStdString();
    Stop(p);
    EXPECT_EQ(PendingInIni(), 0);

    // Changed while no timed copy comes: pending, and saved as such.
    SetInterval(3600);
    Start(p);
    deadline = QDeadlineTimer(120000);
    while (PendingInIni() != names.size() && !deadline.hasExpired() && p.state() == QProcess::Running) {
        for (const QString &n : names)
            RawWrite(src + "/" + n, "two " + NameToBytes(n));
        WaitFor(p, [&] { return PendingInIni() == names.size(); }, RoundMs);
    }
    ASSERT_EQ(PendingInIni(), names.size());
    Stop(p);
    ASSERT_EQ(PendingInIni(), names.size());

    SetInterval(5);
    Start(p);
    EXPECT_TRUE(WaitFor(p, [&] { return allCopied("two "); }));
    Stop(p);
    for (const QString &n : names) {
        const QString version = VersionFileName(dest + n, 1, QString());
        EXPECT_EQ(RawRead(version), "one " + NameToBytes(n)) << ShownText(n).toStdString();
    }
    EXPECT_EQ(PendingInIni(), 0);
    // Names that are no UTF-8 are beyond QDir: the tree goes by bytes.
    RunTool("rm", {"-rf", "--", Root});
}

// kill -9 while a copy is written: the copy and its older versions stay
// whole, no partial file takes a final name, and the file still counts as
// pending, so the next start copies it and clears what the killed one left.
TEST_F(WatchdogProgramTest, AKillDuringACopyLosesNothing)
{
    MkDir("src");
    const QByteArray big = QByteArray(300 * 1024 * 1024, 'x') + "three";
    Write("src/big.bin", big);
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    const QString dest = Path("dest") + Path("src");
    QDir().mkpath(dest);
    Write("dest" + Path("src") + "/big.bin", "two");
    Write("dest" + Path("src") + "/big.bak-1.bin", "one");
    WriteSettings(task, Path("src"), 5, 2, {"big.bin"});

    QProcess p;
    Start(p);
    const auto staging = [&] {
        const QStringList files = FilesBelow(dest);
        return std::any_of(files.cbegin(), files.cend(),
                           [](const QString &F) { return F.startsWith(".big.bin.") && F.endsWith(".tmp"); });
    };
    ASSERT_TRUE(WaitFor(p, staging)) << p.readAll().toStdString();
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(ReadFile(dest + "/big.bin"), "two");
    EXPECT_EQ(ReadFile(dest + "/big.bak-1.bin"), "one");
    EXPECT_EQ(PendingInIni(), 1);
    EXPECT_EQ(ReadIniString(Ini(), "Monitor00", "File000", ""), "big.bin");

    Start(p);
    EXPECT_TRUE(WaitFor(p, [&] { return RawSize(dest + "/big.bin") == big.size(); }));
    Stop(p);
    EXPECT_EQ(ReadFile(dest + "/big.bin"), big);
    EXPECT_EQ(ReadFile(dest + "/big.bak-1.bin"), "two");
    EXPECT_EQ(ReadFile(dest + "/big.bak-2.bin"), "one");
    EXPECT_EQ(FilesBelow(dest), QStringList({"big.bak-1.bin", "big.bak-2.bin", "big.bin"}));
    EXPECT_EQ(PendingInIni(), 0);
}

// A second start on the same settings ends at once and says why; the first
// goes on.
TEST_F(WatchdogProgramTest, ASecondProcessOnTheSameSettingsEnds)
{
    MkDir("src");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    WriteSettings(task, Path("src"), 5, 1);
    QProcess first;
    Start(first);
    const QDir locks(Path("home/runtime/Vx"));
    ASSERT_TRUE(WaitFor(first, [&] { return !locks.entryList({"task-*.lock"}, QDir::Files).isEmpty(); }));

    QProcess second;
    Start(second);
    QString output;
    EXPECT_EQ(FinishStart(second, 60000, output), 1);
    EXPECT_TRUE(output.contains("already running with these settings")) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::number(first.processId()))) << output.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    Stop(first);
}

// The monitored folder is a mount that goes away while watched and comes
// back: it is watched again, and what is written on it then is copied.
TEST_F(WatchdogProgramTest, AnUnmountedSourceIsWatchedAgainWhenItIsBack)
{
    MkDir("src");
    const QByteArray src = QFile::encodeName(Path("src"));
    if (::mount("tmpfs", src.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const TUnmountAtEnd unmount{src};
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    WriteSettings(task, Path("src"), 5, 0);
    const QString dest = Path("dest") + Path("src");

    QProcess p;
    Start(p);
    QDeadlineTimer deadline(120000);
    while (ReadFile(dest + "/a.txt") != "a" && !deadline.hasExpired() && p.state() == QProcess::Running) {
        Write("src/a.txt", "a");
        WaitFor(p, [&] { return ReadFile(dest + "/a.txt") == "a"; }, RoundMs);
    }
    ASSERT_EQ(ReadFile(dest + "/a.txt"), "a") << p.readAll().toStdString() << DailyLog().toStdString();

    // Away (a copy may hold it for a moment), then a medium again.
    QDeadlineTimer away(60000);
    while (::umount2(src.constData(), 0) != 0 && !away.hasExpired())
        QThread::msleep(50);
    ASSERT_FALSE(QFileInfo::exists(Path("src/a.txt")));
    // The watcher has let go of the folder.
    ASSERT_TRUE(WaitFor(p, [&] { return InotifyCount(p.processId()) == 0; }));
    ASSERT_EQ(::mount("tmpfs", src.constData(), "tmpfs", 0, "size=1m"), 0);
    Write("src/b.txt", "b");
    EXPECT_TRUE(WaitFor(p, [&] { return ReadFile(dest + "/b.txt") == "b"; })) << DailyLog().toStdString();
    Write("src/c.txt", "c");
    EXPECT_TRUE(WaitFor(p, [&] { return ReadFile(dest + "/c.txt") == "c"; }));
    Stop(p);
    // The copy of the file of the medium that went stays as it was.
    EXPECT_EQ(ReadFile(dest + "/a.txt"), "a");
}

// A destination without room: the file's error line, no partial file, the
// smaller file copied; the big one stays pending and is copied once there
// is room.
TEST_F(WatchdogProgramTest, AFullDestinationKeepsTheFilePendingUntilThereIsRoom)
{
    MkDir("src");
    MkDir("dest");
    const QByteArray destDir = QFile::encodeName(Path("dest"));
    if (::mount("tmpfs", destDir.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const TUnmountAtEnd unmount{destDir};
    const QByteArray big = RandomBytes(3 * 1024 * 1024, 9);
    Write("src/big.bin", big);
    Write("src/small.txt", "small");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    WriteSettings(task, Path("src"), 5, 1, {"big.bin", "small.txt"});
    const QString dest = Path("dest") + Path("src");

    QProcess p;
    Start(p);
    ASSERT_TRUE(WaitFor(p, [&] { return ReadFile(dest + "/small.txt") == "small" && PendingInIni() == 1; }))
        << DailyLog().toStdString();
    const QByteArray log = DailyLog();
    EXPECT_TRUE(log.contains("big.bin")) << log.toStdString();
    EXPECT_TRUE(log.contains("  *** ")) << log.toStdString();
    EXPECT_EQ(FilesBelow(dest), QStringList{"small.txt"});
    EXPECT_EQ(ReadIniString(Ini(), "Monitor00", "File000", ""), "big.bin");

    ASSERT_EQ(::mount("tmpfs", destDir.constData(), nullptr, MS_REMOUNT, "size=16m"), 0);
    EXPECT_TRUE(WaitFor(p, [&] { return RawSize(dest + "/big.bin") == big.size(); }));
    Stop(p);
    EXPECT_EQ(ReadFile(dest + "/big.bin"), big);
    EXPECT_EQ(PendingInIni(), 0);
}

// The inotify watches Pid holds: its watched folders.
int InotifyWatches(qint64 Pid)
{
    int count = 0;
    const QString proc = QStringLiteral("/proc/%1/").arg(Pid);
    for (const QString &fd : QDir(proc + "fd").entryList(QDir::System | QDir::Files)) {
        if (!QFile::symLinkTarget(proc + "fd/" + fd).contains("inotify"))
            continue;
        for (const QByteArray &line : ReadFile(proc + "fdinfo/" + fd).split('\n'))
            count += line.startsWith("inotify wd:") ? 1 : 0;
    }
    return count;
}

// A folder renamed before the timed copy: its pending files are copied
// under the new path, and no folder of the old name appears at the
// destination.
TEST_F(WatchdogProgramTest, AFolderRenamedBeforeTheCopyIsCopiedUnderItsNewName)
{
    MkDir("src/old/sub");
    Write("src/old/a.txt", "a");
    Write("src/old/sub/b.txt", "b");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    // Pending from the last run; the first timed copy comes long after the
    // watches are in place.
    WriteSettings(task, Path("src"), 20, 0, {"old/a.txt", "old/sub/b.txt"});
    QProcess p;
    Start(p);
    ASSERT_TRUE(WaitFor(p, [&] { return InotifyWatches(p.processId()) >= 3; })) << InotifyWatches(p.processId());
    ASSERT_TRUE(QDir().rename(Path("src/old"), Path("src/new")));
    const QString dest = Path("dest") + Path("src");
    EXPECT_TRUE(WaitFor(p, [&] { return ReadFile(dest + "/new/sub/b.txt") == "b"; })) << DailyLog().toStdString();
    EXPECT_EQ(ReadFile(dest + "/new/a.txt"), "a");
    Stop(p);
    EXPECT_FALSE(QFileInfo::exists(dest + "/old"));
    EXPECT_FALSE(DailyLog().contains("***")) << DailyLog().toStdString();
    EXPECT_EQ(PendingInIni(), 0);
}

// A burst of changes and kill -9 at once, before the program has saved
// what it saw: the next start finds the changed files and the first timed
// copy copies every one.
TEST_F(WatchdogProgramTest, FilesChangedJustBeforeAKillAreCopiedAfterTheNextStart)
{
    MkDir("src/sub");
    const QString dest = Path("dest") + Path("src");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    WriteSettings(task, Path("src"), 20, 1);

    QProcess p;
    Start(p);
    // Watching, with the time it started in its settings.
    ASSERT_TRUE(WaitFor(p, [&] {
        return InotifyWatches(p.processId()) >= 2 && !ReadIniString(Ini(), "Monitor00", "SeenUntil", "").isEmpty();
    })) << p.readAll().toStdString();
    QStringList burst;
    for (int i = 0; i < 300; ++i)
        burst << QStringLiteral("%1f%2.txt").arg(i % 2 ? "sub/" : "").arg(i);
    for (const QString &name : burst)
        Write("src/" + name, name.toUtf8());
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(60000));
    // Started again later, as a user does: the files are older than the
    // look the watcher takes at its start.
    QThread::sleep(3);

    Start(p);
    const auto allCopied = [&] {
        return std::all_of(burst.cbegin(), burst.cend(),
                           [&](const QString &N) { return ReadFile(dest + "/" + N) == N.toUtf8(); });
    };
    EXPECT_TRUE(WaitFor(p, allCopied)) << DailyLog().toStdString();
    Stop(p);
    EXPECT_EQ(PendingInIni(), 0);
}

// A folder renamed while the program was not running: the pending entries
// of the old name leave at the start without an error in the daily log, and
// its files are copied under the new path when they change.
TEST_F(WatchdogProgramTest, AFolderRenamedBeforeTheStartLeavesNoErrorForItsOldEntries)
{
    MkDir("src/new/sub");
    Write("src/new/a.txt", "a");
    Write("src/new/sub/b.txt", "b");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    // Pending from the last run, under the name the folder had then.
    WriteSettings(task, Path("src"), 5, 0, {"old/a.txt", "old/sub/b.txt"});
    QProcess p;
    Start(p);
    ASSERT_TRUE(WaitFor(p, [&] { return InotifyWatches(p.processId()) >= 3; })) << InotifyWatches(p.processId());
    // The files under the new name change while the program watches.
    Write("src/new/a.txt", "a2");
    Write("src/new/sub/b.txt", "b2");
    const QString dest = Path("dest") + Path("src");
    EXPECT_TRUE(WaitFor(p, [&] { return ReadFile(dest + "/new/sub/b.txt") == "b2"; })) << DailyLog().toStdString();
    EXPECT_EQ(ReadFile(dest + "/new/a.txt"), "a2");
    Stop(p);
    EXPECT_FALSE(QFileInfo::exists(dest + "/old"));
    EXPECT_FALSE(DailyLog().contains("***")) << DailyLog().toStdString();
    EXPECT_EQ(PendingInIni(), 0);
}

} // namespace
