// A log held by another process.
#include "engine/task/TaskLog.h"
#include "tests/engine/TaskLogFixture.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using vxtest::TaskLogTest;

// Asks for a shared lock without waiting, which is refused while another process holds an
// exclusive one. Closing fd drops the lock if the probe did get it. A file that cannot be opened
// counts as not locked.
bool LockedElsewhere(const QString &FileName)
{
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

TEST_F(TaskLogTest, LogLockedByAnotherProcessGivesTheFirstFallback)
{
    if (QStandardPaths::findExecutable("flock").isEmpty())
        GTEST_SKIP() << "flock is not installed";
    vxtest::WriteFile(Path("logs/task.log"), "\xEF\xBB\xBF" "earlier\r\n");
    QProcess holder;
    // With -o the sleep child does not inherit the lock, so killing flock alone frees the file.
    holder.start("flock", {"-o", Path("logs/task.log"), "sleep", "20"});
    ASSERT_TRUE(holder.waitForStarted());
    // A started process need not hold its lock yet, so poll for up to ten seconds.
    QDeadlineTimer deadline(10000);
    while (!LockedElsewhere(Path("logs/task.log")) && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(LockedElsewhere(Path("logs/task.log")));

    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(1, "task.log", false), 0);
    EXPECT_EQ(log.LastLogFile, Path("logs/task-1.log"));
    log.WriteToLog("this run");
    log.CloseLogFile(false);
    holder.kill();
    holder.waitForFinished();

    EXPECT_EQ(LogLines(Path("logs/task-1.log")), QStringList({"this run", ""}));
    EXPECT_EQ(LogLines(Path("logs/task.log")), QStringList({"earlier"}));
}

} // namespace
