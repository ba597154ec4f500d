/*
 * Turns a run's state and position into launcher-entry signals on the session bus. SetState and
 * SetValue each remember their part, and Send broadcasts the full set of properties, so a listener
 * needs no earlier signal to draw the button. The recording backend stores the same calls as text,
 * and the slot holds whichever backend is in use.
 */
#include "platform/TaskBarProgress.h"

#include "platform/ServiceSlot.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QCoreApplication>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString EntryPath = QStringLiteral("/com/voskara/LauncherEntry");
const QString EntryInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

TServiceSlot<TTaskBarProgress> Slot([] { return std::make_shared<TLauncherEntryProgress>(); });

} // namespace

TLauncherEntryProgress::TLauncherEntryProgress(const QString &BusName, const QString &DesktopId)
    : FBusName(BusName), FDesktopId(DesktopId)
{
}

QString TLauncherEntryProgress::AppUri() const
{
    QString Id = FDesktopId.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : FDesktopId;
    if (!Id.endsWith(QLatin1String(".desktop")))
        Id += QStringLiteral(".desktop");
    return QStringLiteral("application://") + Id;
}

void TLauncherEntryProgress::SetState(TTaskBarState State)
{
    FState = State;
    // Indeterminate sends 0 but leaves FProgress alone, so a later tbsNormal shows the last known
    // fraction again.
    Send(State != tbsNoProgress, State == tbsIndeterminate ? 0 : FProgress, State == tbsError);
}

void TLauncherEntryProgress::SetValue(std::uint64_t Position, std::uint64_t Max)
{
    // Max 0 would divide by zero, and a Position beyond Max is capped: 120 of 100 gives 1.0.
    FProgress = Max == 0 ? 0 : std::min(1.0, double(Position) / double(Max));
    // While progress is hidden the value is only stored; sending it would make the bar visible.
    if (FState != tbsNoProgress)
        Send(true, FProgress, FState == tbsError);
}

void TLauncherEntryProgress::Send(bool Visible, double Progress, bool Urgent)
{
    QDBusConnection Bus = FBusName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(FBusName);
    if (!Bus.isConnected())
        return;
    QDBusMessage Signal = QDBusMessage::createSignal(EntryPath, EntryInterface, QStringLiteral("Update"));
    const QVariantMap Properties{{QStringLiteral("progress"), Progress},
                                 {QStringLiteral("progress-visible"), Visible},
                                 {QStringLiteral("urgent"), Urgent}};
    Signal << AppUri() << Properties;
    // A signal has no reply, so this does not wait for a listener.
    Bus.send(Signal);
}

void TRecordingTaskBarProgress::SetState(TTaskBarState State)
{
    QMutexLocker Lock(&FLock);
    FCalls << QStringLiteral("state %1").arg(int(State));
}

void TRecordingTaskBarProgress::SetValue(std::uint64_t Position, std::uint64_t Max)
{
    QMutexLocker Lock(&FLock);
    FCalls << QStringLiteral("value %1/%2").arg(Position).arg(Max);
}

QStringList TRecordingTaskBarProgress::Calls() const
{
    QMutexLocker Lock(&FLock);
    return FCalls;
}

std::shared_ptr<TTaskBarProgress> GetTaskBarProgress()
{
    return Slot.Get();
}

void SetTaskBarProgress(std::shared_ptr<TTaskBarProgress> Progress)
{
    Slot.Set(std::move(Progress));
}
