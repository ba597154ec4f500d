#include "watchdog/Watchdog.h"

#include "companion/CompanionUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "watchdog/BackupThread.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QThread>

namespace {

const QString Crlf = QStringLiteral("\r\n");

} // namespace

TWatchdog::TWatchdog(QObject *Parent) : QObject(Parent) {}

TWatchdog::~TWatchdog()
{
    for (auto &m : Monitors) {
        if (m->DirWatch)
            m->DirWatch->Stop();
        if (m->BuThread)
            m->BuThread->wait();
    }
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
    for (const auto &m : Monitors)
        FileCount += m->FileList.Count();
}

void TWatchdog::Save()
{
    Config.Interval = BuInterval;
    WriteWatchdogSettings(IniName, Config, Monitors);
}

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

void TWatchdog::RemoveMonitor(int Index)
{
    if (Index < 0 || Index >= int(Monitors.size()))
        return;
    FileCount -= Monitors[size_t(Index)]->FileList.Count();
    Monitors.erase(Monitors.begin() + Index);
}

void TWatchdog::SetTicked(int Index, bool Ticked)
{
    if (Index < 0 || Index >= int(Monitors.size()))
        return;
    TMonTask &m = *Monitors[size_t(Index)];
    SetMonitorTick(m, Ticked);
    if (!Ticked) {
        m.ErrCount = 0;
        FileCount -= m.FileList.Count();
        m.FileList.Clear();
    }
}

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
    Mon.MonStatus = Mon.Wanted ? mtEnabled : mtDisabled;
    return 0;
}

void TWatchdog::CheckMonitors()
{
    for (auto &m : Monitors)
        CheckMonitor(*m, true);
    emit stateChanged();
}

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
    FileCount = 0;
    TimeCount = BuInterval;
    for (size_t i = 0; i < Monitors.size(); ++i) {
        TMonTask &m = *Monitors[i];
        if (m.MonStatus != mtEnabled || !DirectoryExists(m.Dir))
            continue;
        FileCount += m.FileList.Count();
        auto watch = std::make_unique<TDirectoryWatch>(int(i) + 1);
        watch->SetDirectory(m.Dir);
        watch->SetWatchSubTree(true);
        watch->SetWatchActions(AllWatchActions);
        watch->SetWatchOptions(m.Watches);
        connect(watch.get(), &TDirectoryWatch::notify, this, &TWatchdog::FileChanged);
        const QString dir = m.Dir;
        connect(watch.get(), &TDirectoryWatch::error, this,
                [this, dir](int, const QString &Message) { AddLogLine(dir + QStringLiteral(": ") + Message); });
        try {
            watch->Start();
        } catch (const Exception &e) {
            // The others keep watching; this one is unusable until the next start.
            AddLogLine(e.Message());
            m.MonStatus = mtInvalid;
            continue;
        }
        m.DirWatch = std::move(watch);
        if (Count)
            ++*Count;
    }
    FMonitoring = true;
    emit stateChanged();
    return true;
}

void TWatchdog::StopMonitoring()
{
    for (auto &m : Monitors) {
        if (!m->DirWatch)
            continue;
        m->DirWatch->Stop();
        // Changes read before the stop still count.
        QCoreApplication::sendPostedEvents(m->DirWatch.get(), QEvent::MetaCall);
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (FileCount > 0 || Copying())
        RunBackup(true);
    for (auto &m : Monitors)
        m->DirWatch.reset();
    FMonitoring = false;
    InstantBackup = false;
    emit stateChanged();
}

void TWatchdog::FileChanged(int ChgNotId, TWatchAction Action, const QString &FileName)
{
    if (ChgNotId < 1 || ChgNotId > int(Monitors.size()))
        return;
    const int delta = ApplyFileChange(*Monitors[size_t(ChgNotId - 1)], Action, FileName);
    if (delta != 0) {
        FileCount += delta;
        emit stateChanged();
    }
}

bool TWatchdog::GetDestVolumeName(const QString &Dest, QString &Name)
{
    if (!Dest.startsWith(QLatin1Char(':')))
        return false;
    const qsizetype end = Dest.indexOf(QLatin1Char(':'), 1);
    Name = end < 0 ? Dest.mid(1) : Dest.mid(1, end - 1);
    return !Name.isEmpty();
}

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
    for (size_t i = 0; i < Monitors.size(); ++i) {
        TMonTask &m = *Monitors[i];
        // A run of this monitor still busy takes no new files: they wait.
        if (m.MonStatus != mtEnabled || m.FileList.IsEmpty() || m.BuThread)
            continue;
        QString dest = m.DestDir, volume;
        const int resolved = ResolveVolumePath(dest, volume, false);
        if (resolved != 2 && !dest.isEmpty() && !IsUnmountedMountPath(dest)) {
            m.BuThread = std::make_unique<TBackupThread>(int(i) + 1, dest, m.Dir, m.DrvId, m.NoCompCommaText,
                                                         m.FileList.Items(), m.Compress, m.RetainBak);
            connect(m.BuThread.get(), &TBackupThread::message, this, &TWatchdog::AddLogLine);
            m.BuThread->Start();
            FileCount -= m.FileList.Count();
            m.FileList.Clear();
            m.ErrCount = 0;
        } else {
            QString name;
            if (!GetDestVolumeName(m.DestDir, name))
                name = ExcludeTrailingDelimiter(m.DestDir);
            AddLogLine(QStringLiteral(" *** ")
                       + QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)
                       + QStringLiteral(" - ") + TwoDigits(int(i) + 1) + QStringLiteral(": ")
                       + Format(Tr("Drive \"%s\" not ready!"), {name}));
            ++m.ErrCount;
        }
    }
    emit stateChanged();
    if (AWait) {
        while (Copying()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            QThread::msleep(10);
        }
        ReapThreads();
        CloseDailyLog();
    }
    SaveReported();
}

bool TWatchdog::Copying() const
{
    return std::any_of(Monitors.cbegin(), Monitors.cend(),
                       [](const auto &M) { return M->BuThread && !M->BuThread->Ended(); });
}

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
    if (any)
        emit stateChanged();
}

bool TWatchdog::Tick()
{
    if (TimeCount > 0)
        --TimeCount;
    ReapThreads();
    if (TimeCount == 0) {
        TimeCount = BuInterval;
        RunBackup(false);
        InstantBackup = false;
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
        if (!FileExists(name) && CreateUtf8File(name) != 0)
            return;
    } catch (const Exception &) {
        return;
    }
    auto file = std::make_unique<QFile>(name);
    if (file->open(QIODevice::WriteOnly | QIODevice::Append))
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
        if (FLog->write(line) != line.size() || !FLog->flush()) {
            // A full disk ends the file log of this run; the pane keeps all.
            FLog.reset();
        }
    }
    emit logLine(Text);
}

QString TWatchdog::FileCountText(int Count)
{
    if (Count <= 0)
        return Tr("No files");
    if (Count == 1)
        return Tr("1 file");
    return Format(Tr("%u files"), {Count});
}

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

QString TWatchdog::MonitorText(int Index) const
{
    if (Index < 0 || Index >= int(Monitors.size()))
        return QString();
    return TwoDigits(Index + 1) + QStringLiteral(": ") + Monitors[size_t(Index)]->Dir;
}
