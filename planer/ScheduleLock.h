// The locks that keep planners apart on one settings file: the file lock
// around every change of VxPlaner.ini (read, change, write), so two
// write-backs or a write-back and the window's list never undo each other,
// and the step lock of one schedule from the look at its rotation to the
// write-back, so two planners never both run the step of one day. Both are
// run locks of the user's run folder: a killed planner leaves none behind.
#pragma once

#include "core/sys/TaskRunLock.h"

#include <QString>

// How long a planner waits for the file lock (held for a write only) and
// for the step lock (held while a step starts, a catch-up included).
constexpr int FileLockWaitMs = 10000;
constexpr int StepLockWaitMs = 5000;

// The key of the lock of the settings file IniName, and that of the steps
// of schedule SchedName in it (names compared without regard to case).
QString FileLockKey(const QString &IniName);
QString StepLockKey(const QString &IniName, const QString &SchedName);

class TScheduleLock
{
public:
    // The lock named Key (FileLockKey, StepLockKey). LockDir empty: the
    // user's run folder.
    explicit TScheduleLock(const QString &Key, const QString &LockDir = QString());

    // Waits up to WaitMs for the lock. False only when another process
    // holds it; a lock that cannot be made at all (no run folder) is no
    // reason to stop, so it counts as taken.
    bool Take(int WaitMs);
    void Release() { FLock.Release(); }
    // The process holding the lock after Take failed (0 when unknown).
    qint64 HolderPid() const { return FLock.HolderPid(); }

private:
    TTaskRunLock FLock;
};
