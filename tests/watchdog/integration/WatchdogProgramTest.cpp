// The built VxWatchdog as a user starts it at logon ("-hide -force"):
// changed files reach the destination at the next timed copy, and SIGTERM
// ends it with its settings saved.
#include "core/settings/IniFileUtils.h"
#include "tests/watchdog/WatchdogFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace vxtest;

namespace {

class WatchdogProgramTest : public WatchdogTest
{
};

TEST_F(WatchdogProgramTest, ChangedFilesAreCopiedAndTheSettingsSavedOnSigterm)
{
    MkDir("src/sub");
    Write("src/old.txt", "old");
    const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
    const QString ini = Path("home/config/Voskarex6/VxWatchdog.ini");
    WriteFile(ini, ("[Config]\r\nCount=1\r\nInterval=5\r\nWriteLog=1\r\n[Monitor00]\r\nBackupTask=" + task
                    + "\r\nDirectory=" + Path("src") + "\r\nEnabled=1\r\nRetainBak=1\r\n")
                       .toUtf8());
    QProcess p;
    PrepareHeadlessStart(p, Path("home"));
    p.start(QCoreApplication::applicationDirPath() + "/VxWatchdog", {"-hide", "-force"});
    ASSERT_TRUE(p.waitForStarted());

    const QString dest = Path("dest") + Path("src");
    const auto waitFor = [&](const std::function<bool()> &Done) {
        QDeadlineTimer deadline(60000);
        while (!Done() && !deadline.hasExpired() && p.state() == QProcess::Running)
            QThread::msleep(50);
        return Done();
    };
    // The watches are in place once a first change is reported; keep
    // writing until the copy shows up.
    QDeadlineTimer deadline(60000);
    bool copied = false;
    while (!copied && !deadline.hasExpired() && p.state() == QProcess::Running) {
        Write("src/sub/new.txt", "new");
        Write("src/old.txt", "changed");
        copied = waitFor([&] { return ReadFile(dest + "/sub/new.txt") == "new" && ReadFile(dest + "/old.txt") == "changed"; });
    }
    ASSERT_TRUE(copied) << p.readAll().toStdString();

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ReadIniInteger(ini, "Config", "Interval", 0), 5);
    EXPECT_EQ(ReadIniInteger(ini, "Monitor00", "RetainBak", 0), 1);
    // The day's log names the copies.
    QDir logs(Path("home/config/Voskarex6"));
    const QStringList found = logs.entryList({"VxWatchdog *.log"}, QDir::Files);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(ReadFile(logs.filePath(found[0])).contains("new.txt"));
}

} // namespace
