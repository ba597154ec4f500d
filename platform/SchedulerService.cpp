/*
 * Writes and removes systemd user unit files, and provides a recording backend that stands in for
 * the service manager in tests. The base class does the file work in whatever folder UnitFolder()
 * names and turns system error codes into ETaskSchedulerError. The recording backend notes a call
 * first, then raises the failure scripted for its word, and only then acts, so a failed call is
 * still in the record. GetSchedulerService and SetSchedulerService share one instance through
 * Slot.
 */
#include "platform/SchedulerService.h"

#include "core/fs/PathUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "platform/ServiceSlot.h"
#include "platform/SystemdSchedulerService.h"
#include "platform/TaskStore.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

TServiceSlot<TSchedulerService> Slot([] { return std::make_shared<TSystemdSchedulerService>(); });

// Mode 0644: the owner may write, everyone may read.
constexpr unsigned UnitFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;

[[noreturn]] void RaiseFileError(std::uint32_t Error, const QString &FileName)
{
    throw ETaskSchedulerError(GetSystemErrorText(Error) + QStringLiteral(": ") + ShownText(FileName),
                              HResultFromSystemError(Error));
}

} // namespace

// "failed" and "inactive" are not busy; "reloading" is, since the unit is still running then.
bool TUnitState::Busy() const
{
    return ActiveState == QLatin1String("active") || ActiveState == QLatin1String("activating") ||
           ActiveState == QLatin1String("deactivating") || ActiveState == QLatin1String("reloading");
}

void TSchedulerService::WriteUnit(const QString &Name, const QByteArray &Text)
{
    const QString folder = UnitFolder();
    // The folder comes first because a new user may have none yet. Both helpers return 0 on
    // success, and the error names the folder or the file, whichever step failed.
    if (const std::uint32_t error = MakePrivateFolder(folder))
        RaiseFileError(error, folder);
    const QString fileName = folder + u'/' + Name;
    if (const std::uint32_t error = WriteFileReplacing(fileName, Text, UnitFileMode))
        RaiseFileError(error, fileName);
}

void TSchedulerService::RemoveUnit(const QString &Name)
{
    const QString fileName = UnitFolder() + u'/' + Name;
    if (const std::uint32_t error = RemoveFileIfExists(fileName))
        RaiseFileError(error, fileName);
}

QString DefaultUnitFolder()
{
    return GetXdgDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/systemd/user");
}

std::shared_ptr<TSchedulerService> GetSchedulerService()
{
    return Slot.Get();
}

void SetSchedulerService(std::shared_ptr<TSchedulerService> Service)
{
    Slot.Set(std::move(Service));
}

// ---- Recording backend -------------------------------------------------------

void TRecordingSchedulerService::Record(const QString &Word, const QString &Args)
{
    {
        // The lock covers only the append. Failures is read without it, so tests should fill that
        // table before other threads make calls.
        QMutexLocker lock(&FLock);
        // Word "stop" with "a.service" gives "stop a.service"; "reload" with empty Args gives just
        // "reload", without a trailing space.
        FCalls << (Args.isEmpty() ? Word : Word + u' ' + Args);
    }
    const auto failure = Failures.constFind(Word);
    if (failure != Failures.constEnd())
        throw ETaskSchedulerError(failure->Text, failure->Code);
}

std::uint32_t TRecordingSchedulerService::Connect(int)
{
    QMutexLocker lock(&FLock);
    // Recorded directly rather than through Record, so an entry "connect" in Failures has no
    // effect: Running alone decides, and the answer is a return code, not an exception.
    FCalls << QStringLiteral("connect");
    return Running ? 0 : SCHED_E_SERVICE_NOT_RUNNING;
}

void TRecordingSchedulerService::WriteUnit(const QString &Name, const QByteArray &Text)
{
    // A scripted failure throws here, before the disk is touched. Otherwise the base class really
    // writes the file, and UnitState can then find it.
    Record(QStringLiteral("write"), Name);
    TSchedulerService::WriteUnit(Name, Text);
}

void TRecordingSchedulerService::RemoveUnit(const QString &Name)
{
    Record(QStringLiteral("remove"), Name);
    TSchedulerService::RemoveUnit(Name);
}

void TRecordingSchedulerService::Reload()
{
    Record(QStringLiteral("reload"), QString());
}

void TRecordingSchedulerService::EnableUnits(const QStringList &Names)
{
    Record(QStringLiteral("enable"), Names.join(u' '));
}

void TRecordingSchedulerService::DisableUnits(const QStringList &Names)
{
    Record(QStringLiteral("disable"), Names.join(u' '));
}

void TRecordingSchedulerService::StartUnit(const QString &Name)
{
    Record(QStringLiteral("start"), Name);
}

void TRecordingSchedulerService::StopUnit(const QString &Name)
{
    Record(QStringLiteral("stop"), Name);
}

void TRecordingSchedulerService::CleanUnit(const QString &Name, const QStringList &What)
{
    Record(QStringLiteral("clean"), Name + u' ' + What.join(u','));
}

TUnitState TRecordingSchedulerService::UnitState(const QString &Name)
{
    // State queries leave no line in the record, but they can still be made to fail through the
    // word "state".
    const auto failure = Failures.constFind(QStringLiteral("state"));
    if (failure != Failures.constEnd())
        throw ETaskSchedulerError(failure->Text, failure->Code);
    // A scripted state wins over the file check below, even for a unit without a file.
    if (States.contains(Name))
        return States.value(Name);
    TUnitState state;
    if (QFileInfo::exists(UnitFolder() + u'/' + Name))
        state.LoadState = QStringLiteral("loaded");
    return state;
}

void TRecordingSchedulerService::SetLinger(bool Enable, bool Interactive)
{
    // SetLinger(true, true) records "linger true interactive".
    Record(QStringLiteral("linger"), QLatin1String(Enable ? "true" : "false") +
                                         (Interactive ? QStringLiteral(" interactive") : QString()));
    // Reached only when Record did not throw, so a scripted failure leaves the old setting.
    Linger = Enable;
}

QStringList TRecordingSchedulerService::Calls() const
{
    QMutexLocker lock(&FLock);
    return FCalls;
}

void TRecordingSchedulerService::ClearCalls()
{
    QMutexLocker lock(&FLock);
    FCalls.clear();
}
