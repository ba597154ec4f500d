/*
 * Checks that one task file is not run twice at once, while different tasks may run together. A
 * file in a separate lock folder carries the lock: TryTake opens and locks it, and Release or the
 * destructor lets go and removes it. Because the name can vanish between opening and locking, one
 * test uses the AfterOpen hook to force exactly that order.
 */
#include "core/sys/TaskRunLock.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TState = TTaskRunLock::TState;

class TaskRunLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        vxtest::WriteFile(Dir.filePath("tasks/a.buj"), "a");
        vxtest::WriteFile(Dir.filePath("tasks/b.buj"), "b");
        // TryTake does not make this folder: with a missing one it gives Unavailable, as the last
        // test shows.
        ASSERT_TRUE(QDir().mkpath(Dir.filePath("locks")));
    }
    QString Task(const char *Name) const { return Dir.filePath(QString::fromUtf8(Name)); }
    QString Locks() const { return Dir.filePath("locks"); }
    QTemporaryDir Dir;
};

TEST_F(TaskRunLock, OneTaskRunsOnceDifferentTasksSideBySide)
{
    // Open-file-description locks meet within one process too: each object
    // stands for a run of its own.
    TTaskRunLock first(Task("tasks/a.buj"), Locks());
    ASSERT_EQ(first.TryTake(), TState::Taken);
    EXPECT_EQ(first.TryTake(), TState::Taken) << "taking it again is no conflict";

    TTaskRunLock second(Task("tasks/a.buj"), Locks());
    EXPECT_EQ(second.TryTake(), TState::HeldElsewhere);
    // A refused object can still name the holder, which is this process because both objects live
    // in it.
    EXPECT_EQ(second.HolderPid(), qint64(::getpid()));

    // The same task file by another spelling or through a link.
    ASSERT_EQ(::symlink(QFile::encodeName(Task("tasks")).constData(), QFile::encodeName(Task("link")).constData()), 0);
    // The lock goes by the resolved file, not by the text of the path: link/a.buj and
    // tasks/./../tasks/a.buj both come down to tasks/a.buj.
    TTaskRunLock viaLink(Task("link/a.buj"), Locks());
    EXPECT_EQ(viaLink.TryTake(), TState::HeldElsewhere);
    TTaskRunLock dotted(Task("tasks/./../tasks/a.buj"), Locks());
    EXPECT_EQ(dotted.TryTake(), TState::HeldElsewhere);

    TTaskRunLock other(Task("tasks/b.buj"), Locks());
    EXPECT_EQ(other.TryTake(), TState::Taken);

    first.Release();
    // A refused object may simply try again. From here on second is the holder that viaLink meets.
    EXPECT_EQ(second.TryTake(), TState::Taken);
    EXPECT_EQ(viaLink.TryTake(), TState::HeldElsewhere);
}

TEST_F(TaskRunLock, ReleasedWhenTheObjectGoesAndPrivateToTheUser)
{
    {
        TTaskRunLock run(Task("tasks/a.buj"), Locks());
        ASSERT_EQ(run.TryTake(), TState::Taken);
        struct stat st;
        // The file has to be looked at while the lock is held, as it is gone afterwards.
        ASSERT_EQ(::stat(QFile::encodeName(run.LockPath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    TTaskRunLock next(Task("tasks/a.buj"), Locks());
    EXPECT_EQ(next.TryTake(), TState::Taken);
}

TEST_F(TaskRunLock, TheLockFileGoesWithTheRun)
{
    QString path;
    {
        TTaskRunLock run(Task("tasks/a.buj"), Locks());
        ASSERT_EQ(run.TryTake(), TState::Taken);
        path = run.LockPath();
        EXPECT_TRUE(QFileInfo::exists(path));
        // A second run that is turned away leaves the holder's file alone.
        TTaskRunLock refused(Task("tasks/a.buj"), Locks());
        EXPECT_EQ(refused.TryTake(), TState::HeldElsewhere);
        // Release on an object that never got the lock must not delete the file, or a third run
        // could make a new one and start beside the holder.
        refused.Release();
        EXPECT_TRUE(QFileInfo::exists(path));

        run.Release();
        EXPECT_FALSE(QFileInfo::exists(path));
        // The same object can take the lock again after letting go. It is left held here so that
        // the destructor has the file to remove.
        ASSERT_EQ(run.TryTake(), TState::Taken);
    }
    EXPECT_FALSE(QFileInfo::exists(path)) << "removed when the object goes";
    EXPECT_EQ(QDir(Locks()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A run that opened the file just before its holder let go and removed it
// must not hold a lock on the removed file while a third run takes the new one.
class TLockOpenedBeforeRelease : public TTaskRunLock
{
public:
    TLockOpenedBeforeRelease(const QString &TaskFile, const QString &LockDir, TTaskRunLock &AHolder)
        : TTaskRunLock(TaskFile, LockDir), Holder(AHolder)
    {
    }

protected:
    // Runs inside TryTake once the file is open, so the holder removes it under the late run. A
    // second open brings a second call, so Release must do no harm on a holder that has already
    // let go.
    void AfterOpen() override { Holder.Release(); }

private:
    // Only a reference, so the holder must outlive this object; the test declares it first for
    // that reason.
    TTaskRunLock &Holder;
};

TEST_F(TaskRunLock, ALockOnARemovedFileIsTakenAgainAtTheName)
{
    TTaskRunLock holder(Task("tasks/a.buj"), Locks());
    ASSERT_EQ(holder.TryTake(), TState::Taken);
    TLockOpenedBeforeRelease late(Task("tasks/a.buj"), Locks(), holder);
    ASSERT_EQ(late.TryTake(), TState::Taken);
    EXPECT_FALSE(holder.Held());
    // A lock on the removed file would leave no file at this name, and third could then make and
    // lock a fresh one.
    EXPECT_TRUE(QFileInfo::exists(late.LockPath()));

    TTaskRunLock third(Task("tasks/a.buj"), Locks());
    EXPECT_EQ(third.TryTake(), TState::HeldElsewhere) << "two runs of one task at once";
}

TEST_F(TaskRunLock, AFolderThatCannotHoldTheLockIsReported)
{
    TTaskRunLock run(Task("tasks/a.buj"), Dir.filePath("missing"));
    // Unavailable is kept apart from HeldElsewhere, so a caller can tell a lock that cannot be
    // made from a task that is already running.
    EXPECT_EQ(run.TryTake(), TState::Unavailable);
    EXPECT_FALSE(run.Held());
}

} // namespace
