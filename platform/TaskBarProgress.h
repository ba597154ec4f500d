// The progress of a run on the program's button in the desktop's dock or
// task bar. The desktop backend sends the launcher-entry signal on the
// session bus, which docks and panels that show progress listen for; without
// a session bus nothing is shown. Tests install TRecordingTaskBarProgress.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// The states the progress window sets.
enum TTaskBarState {
    tbsNoProgress = 0,
    tbsIndeterminate = 1,
    tbsNormal = 2,
    tbsError = 4,
    tbsPaused = 8,
};

class TTaskBarProgress
{
public:
    virtual ~TTaskBarProgress() = default;
    virtual void SetState(TTaskBarState State) = 0;
    // Position of Max (Max 0: no progress to show yet).
    virtual void SetValue(std::uint64_t Position, std::uint64_t Max) = 0;
};

// The signal com.canonical.Unity.LauncherEntry.Update for the desktop entry
// named as the program's file ("Voskarex.desktop") with the properties
// "progress" (0 to 1), "progress-visible" and "urgent" (an error).
class TLauncherEntryProgress : public TTaskBarProgress
{
public:
    // BusName names an open D-Bus connection (tests), "" the session bus;
    // DesktopId "" the running program's.
    explicit TLauncherEntryProgress(const QString &BusName = QString(), const QString &DesktopId = QString());

    void SetState(TTaskBarState State) override;
    void SetValue(std::uint64_t Position, std::uint64_t Max) override;

    // "application://<id>.desktop".
    QString AppUri() const;

private:
    void Send(bool Visible, double Progress, bool Urgent);

    QString FBusName;
    QString FDesktopId;
    TTaskBarState FState = tbsNoProgress;
    double FProgress = 0;
};

// Shows nothing and records each change, one line each:
//   "state <n>", "value <position>/<max>".
class TRecordingTaskBarProgress : public TTaskBarProgress
{
public:
    void SetState(TTaskBarState State) override;
    void SetValue(std::uint64_t Position, std::uint64_t Max) override;
    QStringList Calls() const;

private:
    mutable QMutex FLock;
    QStringList FCalls;
};

std::shared_ptr<TTaskBarProgress> GetTaskBarProgress();
// nullptr returns to the desktop backend.
void SetTaskBarProgress(std::shared_ptr<TTaskBarProgress> Progress);
