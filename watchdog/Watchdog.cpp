/*
 * Watches the source folders of the monitors and copies changed files to their backup
 * destinations, at an interval or on request. Reports of a watcher reach FileChanged, which
 * updates the monitor's pending list; Tick counts down and lets RunBackup hand each list to a
 * TBackupThread, and files the thread gives back return through Requeue. FileCount is the running
 * total of pending files, and FUnsaved marks lists changed since the last save. Load comes first,
 * as it sets the file name and defaults the other methods use. Queued signals are delivered
 * explicitly wherever a step depends on them.
 */
#include "watchdog/Watchdog.h"

#include "companion/CompanionUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/MountTable.h"
#include "core/fs/PathUtils.h"
#include "core/fs/PrivateFolder.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"
#include "watchdog/BackupThread.h"
#include "watchdog/MissedChanges.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QThread>

#include <ctime>
#include <sys/stat.h>

namespace {

const QString Crlf = QStringLiteral("\r\n");
// Pending files found since the last save are saved at least this often.
constexpr qint64 SavePendingMs = 5000;
// Change times of many file systems lag the clock by up to a tick.
constexpr std::int64_t CoarseTimeSlackNs = 2'000'000'000;

// Wall clock time rather than a monotonic clock, because the values are saved and must still mean
// something after a restart. 3 s and 5 ns become 3,000,000,005.
std::int64_t NowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Device and inode of the folder Dir; {0, 0} when there is none.
std::pair<std::uint64_t, std::uint64_t> FolderId(const QString &Dir)
{
    struct stat st{};
    // stat follows symbolic links, so a link to a folder yields the identity of its target. A path
    // that exists but is no folder counts as none.
    if (::stat(NameToBytes(Dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {0, 0};
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

} // namespace

TWatchdog::TWatchdog(QObject *Parent) : QObject(Parent) {}

TWatchdog::~TWatchdog()
{
    // The program ends: files not copied yet are in the saved list.
    for (auto &m : Monitors) {
        if (m->DirWatch)
            m->DirWatch->Stop();
        if (m->BuThread)
            m->BuThread->RequestStop();
    }
    // Waiting begins after every thread has been asked to stop, so they wind down side by side and
    // not one after another.
    for (auto &m : Monitors)
        if (m->BuThread)
            m->BuThread->wait();
}

void TWatchdog::Load(const QString &SettingsDir)
{
    IniName = JoinPath(SettingsDir, QStringLiteral("VxWatchdog.ini"));
    if (!FileExists(IniName))
        CopyDefaultSettingsFile(IniName);
    Config.JobDir = IncludeTrailingDelimiter(JoinPath(GetMyDocumentsDir(), QStringLiteral("Voskarex")));
    ReadWatchdogSettings(IniName, Config, Monitors);
    const TMainProgramSettings main = ReadMainProgramSettings(SettingsDir);
    Defaults.DriveId = main.DriveId;
    Defaults.NoCompress = main.NoCompress;
    LogDir = main.LogDir;
    BuInterval = Config.Interval;
    FileCount = 0;
    // Vanished files are dropped before counting, so FileCount starts as the sum of what is left
    // in the lists.
    for (const auto &m : Monitors) {
        DropVanishedPending(*m);
        FileCount += m->FileList.Count();
    }
}

// True while the watcher can vouch for the folder. Save and StopMonitoring move SeenUntilNs
// forward for such monitors only; doing so for an unwatched folder would hide its changes from the
// look at the next start.
bool TWatchdog::Watching(const TMonTask &Mon) const
{
    return FMonitoring && Mon.DirWatch && Mon.DirWatch->Running() && !Mon.DirWatch->Ended() && !Mon.SourceLost;
}

void TWatchdog::Save()
{
    Config.Interval = BuInterval;
    // What a watching monitor has been told of so far is in this save.
    const std::int64_t now = NowNs();
    for (auto &m : Monitors)
        if (Watching(*m))
            m->SeenUntilNs = now;
    // If writing throws, the lines below are skipped: a set FUnsaved stays set and Tick tries
    // again.
    WriteWatchdogSettings(IniName, Config, Monitors);
    FUnsaved = false;
    FSinceSave.start();
}

// For callers that must go on after a failed save, such as Tick and RunBackup: the exception ends
// here and becomes a signal.
void TWatchdog::SaveReported()
{
    try {
        Save();
    } catch (const Exception &e) {
        emit saveFailed(e.Message());
    }
}

bool TWatchdog::AddMonitor(std::unique_ptr<TMonTask> Mon)
{
    if (int(Monitors.size()) >= MaxMonitors)
        return false;
    Monitors.push_back(std::move(Mon));
    return true;
}

// To be called while nothing watches or copies: watchers and threads carry index + 1 as their id,
// and erasing moves the later monitors down by one.
void TWatchdog::RemoveMonitor(int Index)
{
    if (Index < 0 || Index >= int(Monitors.size()))
        return;
    FileCount -= Monitors[size_t(Index)]->FileList.Count();
    Monitors.erase(Monitors.begin() + Index);
}

// Ticking sets the status but starts no watcher. Unticking also forgets the pending files, and a
// SeenUntilNs of 0 makes AddMissedChanges skip the monitor at the next start.
void TWatchdog::SetTicked(int Index, bool Ticked)
{
    if (Index < 0 || Index >= int(Monitors.size()))
        return;
    TMonTask &m = *Monitors[size_t(Index)];
    SetMonitorTick(m, Ticked);
    if (!Ticked) {
        // What changes while it is off is the user's to leave uncopied.
        m.SeenUntilNs = 0;
        m.ErrCount = 0;
        FileCount -= m.FileList.Count();
        m.FileList.Clear();
    }
}

// Returns 0 when the monitor can be used, 1 when CheckTaskFile rejects the task, and 2 when the
// task or folder is missing or ReadTaskSettings fails. Each failure is logged and leaves the
// monitor mtInvalid; Wanted is not touched.
int TWatchdog::CheckMonitor(TMonTask &Mon, bool ReportMissing)
{
    if (!FileExists(Mon.BuTask)) {
        const QString text = Tr("Task not found") + QStringLiteral(": ") + Mon.BuTask;
        AddLogLine(text);
        if (ReportMissing)
            emit taskMissing(text);
        Mon.MonStatus = mtInvalid;
        return 2;
    }
    if (!DirectoryExists(Mon.Dir)) {
        AddLogLine(Format(Tr("Directory \"%s\" not found!"), {Mon.Dir}));
        Mon.MonStatus = mtInvalid;
        return 2;
    }
    if (CheckTaskFile(Mon.BuTask) != tcUsable) {
        AddLogLine(Format(Tr("The backup task \"%s\" has invalid settings!"), {Mon.BuTask}));
        Mon.MonStatus = mtInvalid;
        return 1;
    }
    if (ReadTaskSettings(Mon, Defaults, [this](const QString &Line) { AddLogLine(Line); }) != 0) {
        AddLogLine(Format(Tr("The backup task \"%s\" has invalid settings!"), {Mon.BuTask}));
        return 2;
    }
    // Also lifts an mtInvalid left by an earlier check, going back to what the user ticked.
    Mon.MonStatus = Mon.Wanted ? mtEnabled : mtDisabled;
    return 0;
}

void TWatchdog::CheckMonitors()
{
    for (auto &m : Monitors)
        CheckMonitor(*m, true);
    emit stateChanged();
}

// Creates and starts the watcher of one monitor. Its id is Index + 1, by which FileChanged finds
// the monitor again. The watcher stays local until Start has succeeded, so after a failure
// m.DirWatch is as it was.
bool TWatchdog::StartWatch(size_t Index, std::int64_t ChangedSinceNs)
{
    TMonTask &m = *Monitors[Index];
    auto watch = std::make_unique<TDirectoryWatch>(int(Index) + 1);
    watch->SetDirectory(m.Dir);
    watch->SetWatchSubTree(true);
    watch->SetWatchActions(AllWatchActions);
    watch->SetWatchOptions(m.Watches);
    watch->SetChangedSince(ChangedSinceNs);
    connect(watch.get(), &TDirectoryWatch::notify, this, &TWatchdog::FileChanged);
    // The handler captures a copy of the path, so it does not depend on the monitor still being
    // there.
    const QString dir = m.Dir;
    connect(watch.get(), &TDirectoryWatch::error, this,
            [this, dir](int, const QString &Message) { AddWatchErrorLine(dir + QStringLiteral(": ") + Message); });
    try {
        watch->Start();
    } catch (const Exception &e) {
        // The others keep watching; this one is unusable until the next start.
        AddLogLine(e.Message());
        m.MonStatus = mtInvalid;
        return false;
    }
    m.DirWatch = std::move(watch);
    return true;
}

// Handles both ends of a loss. A watcher that has ended is removed and the state at that moment
// noted; later passes look for the folder and start a new watcher once it is back.
void TWatchdog::CheckLostSources()
{
    for (size_t i = 0; i < Monitors.size(); ++i) {
        TMonTask &m = *Monitors[i];
        if (m.DirWatch && m.DirWatch->Ended()) {
            // Its own error line told why; the changes read before still count.
            QCoreApplication::sendPostedEvents(m.DirWatch.get(), QEvent::MetaCall);
            // Deleting an object discards the events posted to it, so they had to be delivered
            // before this line.
            m.DirWatch.reset();
            m.SourceLost = true;
            m.LostId = FolderId(m.Dir);
            m.LostSinceNs = NowNs();
            emit stateChanged();
            continue;
        }
        if (!m.SourceLost || !FMonitoring || m.MonStatus != mtEnabled)
            continue;
        // Back is a folder other than what stood there when it went: an empty
        // mount point is no return of the medium.
        const auto id = FolderId(m.Dir);
        if (id.first == 0 || id == m.LostId || IsUnmountedMountPath(m.Dir))
            continue;
        // Asks for changes from 2 s before the loss, as file times may lag the clock: lost at
        // second 100, it looks from 98. If the start fails, StartWatch sets mtInvalid and later
        // passes skip this monitor until a new check enables it.
        if (StartWatch(i, m.LostSinceNs - CoarseTimeSlackNs)) {
            m.SourceLost = false;
            AddLogLine(Format(Tr("The directory \"%s\" is available again and monitored"), {m.Dir}));
            emit stateChanged();
        }
    }
}

// Returns false only when no monitor is enabled after the check. Count receives the number of
// watchers that really started, which can be lower than the number enabled.
bool TWatchdog::StartMonitoring(int *Count)
{
    if (Count)
        *Count = 0;
    for (auto &m : Monitors)
        if (m->Wanted)
            CheckMonitor(*m, false);
    if (std::none_of(Monitors.cbegin(), Monitors.cend(), [](const auto &M) { return M->MonStatus == mtEnabled; })) {
        emit stateChanged();
        return false;
    }
    // Counted anew, since pending files of monitors that are not watched now stay in their lists
    // but are left out of the total.
    FileCount = 0;
    TimeCount = BuInterval;
    for (size_t i = 0; i < Monitors.size(); ++i) {
        TMonTask &m = *Monitors[i];
        m.SourceLost = false;
        if (m.MonStatus != mtEnabled || !DirectoryExists(m.Dir))
            continue;
        FileCount += m.FileList.Count();
        if (!StartWatch(i, 0))
            continue;
        if (Count)
            ++*Count;
        // Watched first: what changes during the look is reported by the watcher.
        AddMissedChanges(m);
    }
    // Must be set before the save, because Watching tests it and Save stamps SeenUntilNs for
    // watching monitors only. The stamp must in turn come after AddMissedChanges, which needs the
    // old value.
    FMonitoring = true;
    // From here on a kill loses nothing: the time and what the look found
    // are in the file.
    SaveReported();
    emit stateChanged();
    return true;
}

void TWatchdog::AddMissedChanges(TMonTask &Mon)
{
    // 0 means there is no known point to look back from, as after unticking, so nothing is
    // searched.
    if (Mon.SeenUntilNs <= 0)
        return;
    QString dest = Mon.DestDir, volume;
    // A destination out of reach cannot be compared: every file changed since counts.
    if (ResolveVolumePath(dest, volume, false) == 2 || IsUnmountedMountPath(dest) || !DirectoryExists(dest))
        dest.clear();
    const QStringList missed = FindMissedChanges(Mon, dest, Mon.SeenUntilNs - MissedChangeSlackNs);
    for (const QString &name : missed) {
        // Add refuses a file that is pending already, which keeps FileCount from counting it
        // twice.
        if (Mon.FileList.Add(name)) {
            ++FileCount;
            FUnsaved = true;
        }
    }
}

void TWatchdog::StopMonitoring()
{
    // A folder lost just now keeps its files for the next start.
    CheckLostSources();
    for (auto &m : Monitors) {
        if (!m->DirWatch)
            continue;
        // Asked before Stop, because Watching requires a running watcher.
        const bool watched = Watching(*m);
        m->DirWatch->Stop();
        // Changes from now on are looked for at the next start.
        if (watched)
            m->SeenUntilNs = NowNs();
        // Changes read before the stop still count.
        QCoreApplication::sendPostedEvents(m->DirWatch.get(), QEvent::MetaCall);
    }
    // Calls queued for this object are delivered as well, so FileCount is complete when it is
    // tested next. Copies still running call for the waiting run even with no file pending.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (FileCount > 0 || Copying())
        RunBackup(true);
    for (auto &m : Monitors) {
        m->DirWatch.reset();
        m->SourceLost = false;
    }
    FMonitoring = false;
    InstantBackup = false;
    emit stateChanged();
}

// ChgNotId counts from 1: id 3 is Monitors[2]. A change is only marked as unsaved here; Tick
// writes the file, so a burst of changes does not cause a save for each of them.
void TWatchdog::FileChanged(int ChgNotId, TWatchAction Action, const QString &FileName)
{
    if (ChgNotId < 1 || ChgNotId > int(Monitors.size()))
        return;
    const int delta = ApplyFileChange(*Monitors[size_t(ChgNotId - 1)], Action, FileName);
    // A renamed folder may move pending files without changing their number.
    if (delta != 0 || Action == waRenamedNew) {
        FileCount += delta;
        FUnsaved = true;
        emit stateChanged();
    }
}

void TWatchdog::Requeue(int Id, const QString &FileName)
{
    if (Id < 1 || Id > int(Monitors.size()))
        return;
    // The file may have changed again during the copy and be pending already; then Add returns
    // false and the count stays.
    if (Monitors[size_t(Id - 1)]->FileList.Add(FileName)) {
        ++FileCount;
        FUnsaved = true;
        emit stateChanged();
    }
}

// Extracts the volume name from a destination that starts with a colon: ":DATA:/backup" and
// ":DATA" both give "DATA". A plain path or an empty name, as in "::/x", gives false.
bool TWatchdog::GetDestVolumeName(const QString &Dest, QString &Name)
{
    if (!Dest.startsWith(QLatin1Char(':')))
        return false;
    const qsizetype end = Dest.indexOf(QLatin1Char(':'), 1);
    Name = end < 0 ? Dest.mid(1) : Dest.mid(1, end - 1);
    return !Name.isEmpty();
}

// Starts a copy thread for each enabled monitor that has pending files, a present source folder
// and a reachable destination. Without AWait it returns while the threads run, and ReapThreads
// collects them later; with AWait it returns after they have ended.
void TWatchdog::RunBackup(bool AWait)
{
    // A waiting run (the stop) lets a busy copy of a monitor end first, so
    // that monitor's new files are copied too.
    if (AWait) {
        while (Copying()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            QThread::msleep(10);
        }
        ReapThreads();
    }
    const bool work = std::any_of(Monitors.cbegin(), Monitors.cend(), [](const auto &M) {
        return M->MonStatus == mtEnabled && !M->FileList.IsEmpty();
    });
    if (work && Config.WriteLog)
        OpenDailyLog();
    // The files a thread takes are in the saved list before it starts.
    if (work && FUnsaved)
        SaveReported();
    for (size_t i = 0; i < Monitors.size(); ++i) {
        TMonTask &m = *Monitors[i];
        // A run of this monitor still busy takes no new files: they wait.
        if (m.MonStatus != mtEnabled || m.FileList.IsEmpty() || m.BuThread)
            continue;
        // A folder that went away keeps its files until it is back.
        if (m.SourceLost || !DirectoryExists(m.Dir)) {
            AddLogLine(QStringLiteral(" *** ")
                       + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)
                       + QStringLiteral(" - ") + TwoDigits(int(i) + 1) + QStringLiteral(": ")
                       + Format(Tr("Directory \"%s\" not found!"), {m.Dir}));
            continue;
        }
        // A copy is resolved and m.DestDir keeps its original form, so each run looks up the
        // volume anew.
        QString dest = m.DestDir, volume;
        const int resolved = ResolveVolumePath(dest, volume, false);
        if (resolved != 2 && !dest.isEmpty() && !IsUnmountedMountPath(dest)) {
            m.BuThread = std::make_unique<TBackupThread>(int(i) + 1, dest, m.Dir, m.DrvId, m.NoCompCommaText,
                                                         m.FileList.Items(), m.Compress, m.RetainBak);
            // Connected before Start, so that no early message or retry is lost.
            connect(m.BuThread.get(), &TBackupThread::message, this, &TWatchdog::AddLogLine);
            connect(m.BuThread.get(), &TBackupThread::retry, this, &TWatchdog::Requeue);
            m.BuThread->Start();
            FileCount -= m.FileList.Count();
            m.FileList.Clear();
            m.ErrCount = 0;
        } else {
            QString name;
            if (!GetDestVolumeName(m.DestDir, name))
                name = ExcludeTrailingDelimiter(m.DestDir);
            AddLogLine(QStringLiteral(" *** ")
                       + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)
                       + QStringLiteral(" - ") + TwoDigits(int(i) + 1) + QStringLiteral(": ")
                       + Format(Tr("Drive \"%s\" not ready!"), {name}));
            // The files stay in the list for the next run. A later run that starts a thread sets
            // the counter back to 0.
            ++m.ErrCount;
        }
    }
    emit stateChanged();
    if (AWait) {
        // Handling events during the wait keeps the windows alive and delivers the threads'
        // signals; the short sleep avoids a busy loop.
        while (Copying()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            QThread::msleep(10);
        }
        ReapThreads();
        CloseDailyLog();
    }
    SaveReported();
}

// A thread that has ended but is not yet reaped does not count as copying.
bool TWatchdog::Copying() const
{
    return std::any_of(Monitors.cbegin(), Monitors.cend(),
                       [](const auto &M) { return M->BuThread && !M->BuThread->Ended(); });
}

// Releases the threads that have ended. Until then RunBackup passes over their monitors, because
// it skips any monitor that still has a BuThread.
void TWatchdog::ReapThreads()
{
    bool any = false;
    for (auto &m : Monitors) {
        if (m->BuThread && m->BuThread->Ended()) {
            m->BuThread->wait();
            m->BuThread.reset();
            any = true;
        }
    }
    // The lines of the ended threads reach the log before it is closed.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (FLog && !Copying())
        CloseDailyLog();
    // Retries were delivered above together with the log lines, so files given back are in their
    // lists again when this save is made.
    if (any) {
        // The files copied leave the saved list.
        SaveReported();
        emit stateChanged();
    }
}

// One step of the countdown; true when a run was due. From a TimeCount of 1 this call reaches 0,
// runs the backup and starts over at BuInterval. A negative count never reaches 0, which leaves
// runs to InstantBackup.
bool TWatchdog::Tick()
{
    if (TimeCount > 0)
        --TimeCount;
    // Reaped before a run can begin, so a monitor whose copy has just ended may take its new files
    // in this same step.
    ReapThreads();
    CheckLostSources();
    if (FUnsaved && (!FSinceSave.isValid() || FSinceSave.elapsed() >= SavePendingMs))
        SaveReported();
    if (TimeCount == 0) {
        TimeCount = BuInterval;
        RunBackup(false);
        InstantBackup = false;
        // A timed run warns from the fourth failure in a row (4 > 3), a requested one at the first
        // (1 > 0).
        ReportUnavailableDest(3);
        return true;
    }
    if (InstantBackup) {
        RunBackup(false);
        InstantBackup = false;
        ReportUnavailableDest(0);
        return true;
    }
    return false;
}

// Emits at most one warning, for the enabled monitor with the most failures in a row; on a tie the
// first in the list is named.
void TWatchdog::ReportUnavailableDest(int ALimit)
{
    const TMonTask *worst = nullptr;
    int index = -1;
    for (size_t i = 0; i < Monitors.size(); ++i) {
        const TMonTask &m = *Monitors[i];
        if (m.MonStatus == mtEnabled && (!worst || m.ErrCount > worst->ErrCount)) {
            worst = &m;
            index = int(i);
        }
    }
    if (!worst || worst->ErrCount <= ALimit)
        return;
    QString text = Format(Tr("Backup destination \"%s\" not available!"), {ExcludeTrailingDelimiter(worst->DestDir)})
        + Crlf + Format(Tr("Monitored directory \"%s\""), {MonitorText(index)}) + Crlf;
    if (ALimit > 0)
        text += Format(Tr("This was the case with the last %u backups."), {worst->ErrCount}) + Crlf;
    text += Tr("Please check that the backup medium is connected correctly!");
    emit warning(text);
}

// LogDir is joined without a separator, so it has to end with one. The name follows the current
// date, but a log already open keeps its file past midnight.
QString TWatchdog::DailyLogName() const
{
    return LogDir + QStringLiteral("VxWatchdog ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".log");
}

void TWatchdog::OpenDailyLog()
{
    if (FLog)
        return;
    const QString name = DailyLogName();
    try {
        // If the file can be neither created nor opened, FLog stays empty and the lines still go
        // out through logLine.
        if (!FileExists(name) && CreateUtf8File(name) != 0)
            return;
    } catch (const Exception &) {
        return;
    }
    auto file = std::make_unique<QFile>(name);
    if (file->open(QIODevice::WriteOnly | QIODevice::Append, NewFilePermissionsIn(name)))
        FLog = std::move(file);
}

void TWatchdog::CloseDailyLog()
{
    FLog.reset();
}

void TWatchdog::AddLogLine(const QString &Text)
{
    if (FLog) {
        const QByteArray line = (Text + Crlf).toUtf8();
        // Flushing after each line makes a write error show up at the line that caused it.
        if (FLog->write(line) != line.size() || !FLog->flush()) {
            // A full disk ends the file log of this run; the pane keeps all.
            FLog.reset();
        }
    }
    emit logLine(Text);
}

void TWatchdog::AddWatchErrorLine(const QString &Text)
{
    // Between runs the daily log is closed: opened for this line only.
    const bool wasOpen = FLog != nullptr;
    if (Config.WriteLog)
        OpenDailyLog();
    AddLogLine(Text);
    // A log that a backup run had open stays open for its remaining lines.
    if (!wasOpen)
        CloseDailyLog();
}

QString TWatchdog::FileCountText(int Count)
{
    if (Count <= 0)
        return Tr("No files");
    if (Count == 1)
        return Tr("1 file");
    return Format(Tr("%u files"), {Count});
}

// Drops the smaller unit as the time grows: 45 gives "45 s", 95 "1 m 35 s", 754 "12 m" and 3725 "1
// h 2 m". A negative value stands for no countdown.
QString TWatchdog::RemainingTimeText(int Seconds)
{
    if (Seconds < 0)
        return Tr("on demand");
    if (Seconds >= 3600)
        return QStringLiteral("%1 h %2 m").arg(Seconds / 3600).arg(Seconds % 3600 / 60);
    if (Seconds >= 600)
        return QStringLiteral("%1 m").arg(Seconds / 60);
    if (Seconds < 60)
        return QStringLiteral("%1 s").arg(Seconds);
    return QStringLiteral("%1 m %2 s").arg(Seconds / 60).arg(Seconds % 60);
}

// Uses the same number, index + 1, as the log lines of RunBackup, so both can be matched. An index
// out of range gives an empty text.
QString TWatchdog::MonitorText(int Index) const
{
    if (Index < 0 || Index >= int(Monitors.size()))
        return QString();
    return TwoDigits(Index + 1) + QStringLiteral(": ") + Monitors[size_t(Index)]->Dir;
}
