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
    EXPECT_EQ(second.HolderPid(), qint64(::getpid()));

    // The same task file by another spelling or through a link.
    ASSERT_EQ(::symlink(QFile::encodeName(Task("tasks")).constData(), QFile::encodeName(Task("link")).constData()), 0);
    TTaskRunLock viaLink(Task("link/a.buj"), Locks());
    EXPECT_EQ(viaLink.TryTake(), TState::HeldElsewhere);
    TTaskRunLock dotted(Task("tasks/./../tasks/a.buj"), Locks());
    EXPECT_EQ(dotted.TryTake(), TState::HeldElsewhere);

    TTaskRunLock other(Task("tasks/b.buj"), Locks());
    EXPECT_EQ(other.TryTake(), TState::Taken);

    first.Release();
    EXPECT_EQ(second.TryTake(), TState::Taken);
    EXPECT_EQ(viaLink.TryTake(), TState::HeldElsewhere);
}

TEST_F(TaskRunLock, ReleasedWhenTheObjectGoesAndPrivateToTheUser)
{
    {
        TTaskRunLock run(Task("tasks/a.buj"), Locks());
        ASSERT_EQ(run.TryTake(), TState::Taken);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(run.LockPath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    TTaskRunLock next(Task("tasks/a.buj"), Locks());
    EXPECT_EQ(next.TryTake(), TState::Taken);
}

TEST_F(TaskRunLock, AFolderThatCannotHoldTheLockIsReported)
{
    TTaskRunLock run(Task("tasks/a.buj"), Dir.filePath("missing"));
    EXPECT_EQ(run.TryTake(), TState::Unavailable);
    EXPECT_FALSE(run.Held());
}

} // namespace
