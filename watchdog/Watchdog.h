// The watchdog's work without its window: the monitors, their watchers,
// the countdown to the next copy run, the copy runs with their daily log,
// and the settings file. The main window shows this object's state and
// passes the user's commands to it; tests drive it directly.
#pragma once

#include "watchdog/WatchdogSettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QFile;

class TWatchdog : public QObject
{
    Q_OBJECT

public:
    explicit TWatchdog(QObject *Parent = nullptr);
    ~TWatchdog() override;

    TMonList Monitors;
    TWatchdogConfig Config;
    TWatchdogDefaults Defaults; // from the main program's settings
    QString IniName;            // VxWatchdog.ini
    QString LogDir;             // folder of the daily log, with "/"
    int FileCount = 0;          // pending files of all monitors
    int BuInterval = -1;        // seconds between timed runs; -1 none
    int TimeCount = -1;         // seconds to the next timed run
    bool InstantBackup = false;

    // Reads the settings file and the main program's settings from
    // SettingsDir; FileCount counts the loaded pending files.
    void Load(const QString &SettingsDir);
    // Writes the settings file; raises Exception when it cannot be written.
    void Save();
    // Save, with a failure reported through saveFailed.
    void SaveReported();

    // Appends Mon; false (and Mon dropped) when MaxMonitors are there.
    bool AddMonitor(std::unique_ptr<TMonTask> Mon);
    void RemoveMonitor(int Index);
    // Unticking drops the pending files and the error count.
    void SetTicked(int Index, bool Ticked);

    // The check when the window is shown: missing task files and folders,
    // unusable tasks (logged) make a monitor mtInvalid for now.
    void CheckMonitors();
    // Checks the ticked monitors and starts a watcher for each usable one;
    // false when none is ticked. Count: watchers started.
    bool StartMonitoring(int *Count = nullptr);
    // Stops the watchers and copies what is pending, waiting for it.
    void StopMonitoring();
    bool Monitoring() const { return FMonitoring; }

    // A change reported by the watcher of monitor ChgNotId (from 1).
    void FileChanged(int ChgNotId, TWatchAction Action, const QString &FileName);
    // A file a copy thread of monitor Id hands back: pending again.
    void Requeue(int Id, const QString &FileName);
    // Marks monitors whose watcher lost its folder, and watches those whose
    // folder is back again, reporting what changed meanwhile.
    void CheckLostSources();

    // Starts a copy thread per ticked monitor with pending files; with
    // AWait until all have ended. Saves the settings at the end.
    void RunBackup(bool AWait);
    // The copy part of the one-second tick. True when a run was started.
    bool Tick();
    // Some copy thread still runs.
    bool Copying() const;
    // Warns (warning signal) when a destination failed more than ALimit
    // runs in a row.
    void ReportUnavailableDest(int ALimit);

    // A line for the log pane and, while it is open, the daily log.
    void AddLogLine(const QString &Text);
    // LogDir + "VxWatchdog yyyy-mm-dd.log" of today.
    QString DailyLogName() const;

    // "LABEL" of a destination ":LABEL:/rest"; false for any other.
    static bool GetDestVolumeName(const QString &Dest, QString &Name);
    // "No files", "1 file" or "%u files".
    static QString FileCountText(int Count);
    // The remaining time as the window shows it ("on demand" below 0).
    static QString RemainingTimeText(int Seconds);
    // The list text of monitor Index: "01: folder".
    QString MonitorText(int Index) const;

signals:
    void logLine(const QString &Text);
    // A destination was unavailable too often: the text of the warning.
    void warning(const QString &Text);
    void saveFailed(const QString &Message);
    // A task file was missing when the monitors were checked.
    void taskMissing(const QString &Text);
    // The pending files or the run state changed.
    void stateChanged();

private:
    // A watcher's error: in the daily log also between runs.
    void AddWatchErrorLine(const QString &Text);
    void OpenDailyLog();
    void CloseDailyLog();
    // Frees ended copy threads; closes the daily log when none runs.
    void ReapThreads();
    // Checks Mon before watching it: 0 usable.
    int CheckMonitor(TMonTask &Mon, bool ReportMissing);
    // Mon's watcher runs and reports its changes.
    bool Watching(const TMonTask &Mon) const;
    // Makes pending what changed in Mon's folder since it was last seen
    // and is not at the destination as it is now.
    void AddMissedChanges(TMonTask &Mon);
    // Starts the watcher of monitor Index; false (logged) when it cannot.
    bool StartWatch(size_t Index, std::int64_t ChangedSinceNs);
    QString TwoDigits(int N) const { return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0')); }

    std::unique_ptr<QFile> FLog;
    bool FMonitoring = false;
    // Pending files changed since the last save, and when that was: a
    // killed program finds them again at its next start.
    bool FUnsaved = false;
    QElapsedTimer FSinceSave;
};
