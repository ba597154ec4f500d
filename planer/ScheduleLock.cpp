/*
 * Builds lock keys from the settings file's path and polls for the lock of such a key until it is
 * taken or the time is up.
 */
#include "planer/ScheduleLock.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace {

constexpr int PollMs = 50;

QString CanonicalIni(const QString &IniName)
{
    // canonicalFilePath is empty for a file that does not exist yet, so the absolute path gives
    // the key before the first save.
    const QString File = QFileInfo(IniName).canonicalFilePath();
    return File.isEmpty() ? QFileInfo(IniName).absoluteFilePath() : File;
}

} // namespace

QString FileLockKey(const QString &IniName)
{
    return CanonicalIni(IniName) + QStringLiteral("#file");
}

// The name as hexadecimal digits: no name can reach another file's key.
QString StepLockKey(const QString &IniName, const QString &SchedName)
{
    return CanonicalIni(IniName) + QStringLiteral("#step-")
           + QString::fromLatin1(SchedName.toCaseFolded().toUtf8().toHex());
}

TScheduleLock::TScheduleLock(const QString &Key, const QString &LockDir) : FLock(Key, LockDir)
{
}

bool TScheduleLock::Take(int WaitMs)
{
    // The deadline is tested after each attempt, so a WaitMs of 0 still tries once.
    const QDeadlineTimer Deadline(WaitMs);
    for (;;) {
        switch (FLock.TryTake()) {
        case TTaskRunLock::TState::Taken:
        case TTaskRunLock::TState::Unavailable:
            return true;
        case TTaskRunLock::TState::HeldElsewhere:
            break;
        }
        if (Deadline.hasExpired())
            return false;
        QThread::msleep(PollMs);
    }
}
