// The lock that keeps two runs of one task apart. It is an
// open-file-description lock on a file named by a hash of the task file's
// canonical path, in the user's private run folder: held for the whole run
// and dropped by the kernel when the process ends, so a killed run leaves
// nothing stale. Runs of different tasks never meet on it. The holder
// removes the file when it lets go; a run that locked a file no longer at
// that name opens the name again.
#pragma once

#include <QString>

class TTaskRunLock
{
public:
    enum class TState { Taken, HeldElsewhere, Unavailable };

    // LockDir empty: the user's run folder (GetUserRunDir).
    explicit TTaskRunLock(const QString &TaskFile, const QString &LockDir = QString());
    virtual ~TTaskRunLock();
    TTaskRunLock(const TTaskRunLock &) = delete;
    TTaskRunLock &operator=(const TTaskRunLock &) = delete;

    // Takes the lock without waiting. HeldElsewhere: another run of the task
    // holds it (HolderPid tells which process, when it could be read);
    // Unavailable: no lock file can be opened (errno kept in Error).
    TState TryTake();
    void Release();
    bool Held() const { return FFd >= 0; }
    qint64 HolderPid() const { return FHolder; }
    int Error() const { return FError; }
    QString LockPath() const { return FPath; }

protected:
    // Between opening the file and locking it (where another holder may let
    // go and remove it); for tests.
    virtual void AfterOpen() {}

private:
    QString FPath;
    int FFd = -1;
    qint64 FHolder = 0;
    int FError = 0;
};

// The lock file's name for a task file path: "task-<hex of a hash>.lock".
// Paths are compared as given; the caller passes the canonical one.
QString TaskLockFileName(const QString &CanonicalTaskFile);
