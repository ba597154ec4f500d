#include "core/settings/VxUtils.h"

#include "tests/core/FileTestTree.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using vxtest::FileTree;

namespace {

class VxLockFileTest : public FileTree
{
protected:
    void TearDown() override
    {
        ReleaseLockFile();
        FileTree::TearDown();
    }
    QString Dir() const { return Tmp.path() + QLatin1Char('/'); }
    QString LockPath() const { return Path(LockFileName); }
    static QByteArray Utf16(const QString &S)
    {
        QByteArray b;
        for (QChar c : S) {
            b.append(char(c.unicode() & 0xFF));
            b.append(char(c.unicode() >> 8));
        }
        return b;
    }
    // Whether a new open file of the lock file may take a write lock on
    // bytes 0-9 (an open file of its own conflicts even within one process).
    bool CanLockBytes()
    {
        const int fd = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 10;
        const bool ok = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
        ::close(fd);
        return ok;
    }
};

TEST_F(VxLockFileTest, HoldsTheTaskPathLockedUntilReleased)
{
    const QString task = QStringLiteral("/home/jürgen/Tasks/daily €.buj");
    ASSERT_TRUE(CreateLockFile(Dir(), task));
    EXPECT_TRUE(LockFileExists(Dir()));
    EXPECT_TRUE(LockFileHeld(Dir()));
    EXPECT_EQ(vxtest::ReadFile(LockPath()), Utf16(task)); // UTF-16LE, no byte-order mark
    EXPECT_FALSE(CanLockBytes());
    EXPECT_EQ(Names(QString()), QStringList{LockFileName}); // no temporary file left

    // The running backup's own file is no leftover: reading leaves it alone.
    QString info;
    TDateTime time;
    EXPECT_FALSE(ReadLockFile(Dir(), info, time));
    EXPECT_TRUE(info.isEmpty());
    EXPECT_TRUE(LockFileExists(Dir()));

    ReleaseLockFile();
    EXPECT_FALSE(LockFileExists(Dir()));
    EXPECT_FALSE(LockFileHeld(Dir()));
    EXPECT_TRUE(Names(QString()).isEmpty());
}

TEST_F(VxLockFileTest, ASecondLockFileIsRefused)
{
    ASSERT_TRUE(CreateLockFile(Dir(), QStringLiteral("a.buj")));
    EXPECT_FALSE(CreateLockFile(Dir(), QStringLiteral("b.buj")));
    MkDir(QStringLiteral("other"));
    EXPECT_FALSE(CreateLockFile(Path(QStringLiteral("other/")), QStringLiteral("b.buj"))); // one per process
    EXPECT_EQ(vxtest::ReadFile(LockPath()), Utf16(QStringLiteral("a.buj")));
    ReleaseLockFile();
    EXPECT_TRUE(CreateLockFile(Dir(), QStringLiteral("b.buj")));
}

TEST_F(VxLockFileTest, MissingFolderGivesNoLock)
{
    EXPECT_FALSE(CreateLockFile(Path(QStringLiteral("missing/")), QStringLiteral("a.buj")));
    ReleaseLockFile();
    EXPECT_FALSE(LockFileExists(Path(QStringLiteral("missing/"))));
}

TEST_F(VxLockFileTest, LeftoverIsReadOnceAndRemoved)
{
    // A run that was killed leaves its file behind with nobody holding it.
    Write(LockFileName, Utf16(QStringLiteral("/tasks/x.buj")) + "!"); // odd byte is ignored
    SetMTime(LockFileName, 1700000000);
    // Nobody runs a backup; testing leaves the file for its report.
    EXPECT_FALSE(LockFileHeld(Dir()));
    EXPECT_TRUE(LockFileExists(Dir()));
    QString info;
    TDateTime time = 0;
    ASSERT_TRUE(ReadLockFile(Dir(), info, time));
    EXPECT_EQ(info, QStringLiteral("/tasks/x.buj"));
    EXPECT_NEAR(time, UnixDateDelta + 1700000000.0 / SecsPerDay, 1e-6);
    EXPECT_FALSE(LockFileExists(Dir()));

    EXPECT_FALSE(ReadLockFile(Dir(), info, time));
    EXPECT_TRUE(info.isEmpty());
    EXPECT_NEAR(time, FileTimeToDateTime(CurrentFileTime()), 1.0 / 24);
}

TEST_F(VxLockFileTest, ReleaseWithoutLockRemovesOnlyALeftover)
{
    Write(LockFileName, Utf16(QStringLiteral("other.buj")));
    struct flock fl {};
    fl.l_whence = SEEK_SET;
    fl.l_len = 10;

    // Another run holds it (here through an open file of this test): a
    // failed create must not let the release delete it.
    const int holder = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CLOEXEC);
    fl.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &fl), 0);
    EXPECT_FALSE(CreateLockFile(Dir(), QStringLiteral("mine.buj")));
    ReleaseLockFile();
    EXPECT_TRUE(LockFileExists(Dir()));
    QString info;
    TDateTime time;
    EXPECT_FALSE(ReadLockFile(Dir(), info, time));
    EXPECT_TRUE(LockFileExists(Dir()));

    // Once nobody holds it, it is a leftover like any other.
    ::close(holder);
    EXPECT_FALSE(CreateLockFile(Dir(), QStringLiteral("mine.buj")));
    ReleaseLockFile();
    EXPECT_FALSE(LockFileExists(Dir()));
}

TEST_F(VxLockFileTest, TakeOverReplacesOnlyWhatNobodyHolds)
{
    // A leftover nobody holds: replaced by a held file of this run.
    Write(LockFileName, Utf16(QStringLiteral("old.buj")));
    ASSERT_TRUE(CreateOrTakeOverLockFile(Dir(), QStringLiteral("new.buj")));
    EXPECT_EQ(vxtest::ReadFile(LockPath()), Utf16(QStringLiteral("new.buj")));
    EXPECT_FALSE(CanLockBytes());
    EXPECT_EQ(Names(QString()), QStringList{LockFileName});
    ReleaseLockFile();

    // A live one stays as it is.
    Write(LockFileName, Utf16(QStringLiteral("live.buj")));
    const int holder = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 10;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &fl), 0);
    EXPECT_FALSE(CreateOrTakeOverLockFile(Dir(), QStringLiteral("new.buj")));
    EXPECT_EQ(vxtest::ReadFile(LockPath()), Utf16(QStringLiteral("live.buj")));
    ::close(holder);
    ReleaseLockFile();
    ::unlink(QFile::encodeName(LockPath()).constData());

    // A link planted at the name: the link goes, its target is never written.
    Write("victim", "user data");
    Link(Path("victim"), LockFileName);
    ASSERT_TRUE(CreateOrTakeOverLockFile(Dir(), QStringLiteral("new.buj")));
    EXPECT_EQ(vxtest::ReadFile(Path("victim")), "user data");
    EXPECT_EQ(vxtest::ReadFile(LockPath()), Utf16(QStringLiteral("new.buj")));
    EXPECT_FALSE(QFileInfo(LockPath()).isSymLink());
}

TEST_F(VxLockFileTest, OfManyTakingOverALeftoverAtOnceOneHoldsIt)
{
    Write(LockFileName, Utf16(QStringLiteral("old.buj")));
    constexpr int Takers = 8;
    int start[2], results[2], end[2];
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(end), 0);
    pid_t pids[Takers];
    for (pid_t &pid : pids) {
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char c;
            ::close(start[1]);
            ::close(end[1]);
            (void)!::read(start[0], &c, 1); // all start together
            c = CreateOrTakeOverLockFile(Dir(), QStringLiteral("taker.buj")) ? '1' : '0';
            (void)!::write(results[1], &c, 1);
            (void)!::read(end[0], &c, 1); // the lock is held until all have tried
            ::_exit(0);
        }
    }
    ::close(start[0]);
    ::close(start[1]);
    int taken = 0;
    for (int i = 0; i < Takers; ++i) {
        char c = 0;
        ASSERT_EQ(::read(results[0], &c, 1), 1);
        taken += c == '1';
    }
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(CanLockBytes()); // and the file at the name is the held one
    ::close(end[1]);
    for (pid_t pid : pids)
        ::waitpid(pid, nullptr, 0);
}

} // namespace
