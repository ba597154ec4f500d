// The lock file as other processes see it: Python's fcntl locks (classic
// POSIX record locks) and our open-file-description locks exclude each other.
#include "core/settings/VxUtils.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Python = QStringLiteral("/usr/bin/python3");

// Tries to lock bytes 0-9 of Path from another process: "locked" or "busy".
QString LockFromOtherProcess(const QString &Path)
{
    QProcess p;
    p.start(Python, {QStringLiteral("-c"), QStringLiteral("import fcntl, os, sys\n"
                                                          "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                                                          "try:\n"
                                                          "    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 10, 0)\n"
                                                          "    print('locked')\n"
                                                          "except OSError:\n"
                                                          "    print('busy')\n"),
                     Path});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

class VxLockFileProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(Python))
            GTEST_SKIP() << "no " << Python.toStdString();
    }
    void TearDown() override { ReleaseLockFile(); }
    QString Dir() const { return Tmp.path() + QLatin1Char('/'); }
    QString LockPath() const { return Dir() + LockFileName; }
    QTemporaryDir Tmp;
};

TEST_F(VxLockFileProcessTest, OtherProcessCannotLockWhileTheBackupRuns)
{
    const QString task = QStringLiteral("/srv/tasks/Täglich.buj");
    ASSERT_TRUE(CreateLockFile(Dir(), task));
    const QByteArray data = vxtest::ReadFile(LockPath());
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2), task);
    EXPECT_EQ(LockFromOtherProcess(LockPath()), QStringLiteral("busy"));
    ReleaseLockFile();
    EXPECT_FALSE(QFile::exists(LockPath()));
}

TEST_F(VxLockFileProcessTest, AFileHeldByAnotherProcessIsNeverDeleted)
{
    // Another copy of the program runs a backup: it made the file and holds
    // its bytes until its standard input closes.
    QProcess other;
    other.start(Python, {QStringLiteral("-c"), QStringLiteral("import fcntl, os, sys\n"
                                                              "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT | os.O_EXCL)\n"
                                                              "os.write(fd, 'other.buj'.encode('utf-16-le'))\n"
                                                              "fcntl.lockf(fd, fcntl.LOCK_EX, 10, 0)\n"
                                                              "print('ready', flush=True)\n"
                                                              "sys.stdin.read()\n"),
                         LockPath()});
    ASSERT_TRUE(other.waitForReadyRead(30000));
    ASSERT_EQ(other.readLine().trimmed(), "ready");

    EXPECT_FALSE(CreateLockFile(Dir(), QStringLiteral("mine.buj")));
    ReleaseLockFile();
    EXPECT_TRUE(QFile::exists(LockPath()));
    QString info;
    TDateTime time;
    EXPECT_FALSE(ReadLockFile(Dir(), info, time)); // as at an automatic start
    EXPECT_TRUE(QFile::exists(LockPath()));
    EXPECT_TRUE(LockFileHeld(Dir()));

    // Killed, the other run leaves the file unheld: now it is a leftover.
    other.kill();
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_FALSE(LockFileHeld(Dir()));
    EXPECT_TRUE(ReadLockFile(Dir(), info, time));
    EXPECT_EQ(info, QStringLiteral("other.buj"));
    EXPECT_FALSE(QFile::exists(LockPath()));
}

} // namespace
