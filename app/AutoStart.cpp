// The automatic start (-auto): what is due at logon, the program resident
// for the schedule timer, and the logon autostart entry.
#include "app/BuMainForm.h"

#include "app/CmdLine.h"

#include "core/seams/MsgDialogs.h"
#include "core/sys/InitProg.h"
#include "core/sys/TaskRunLock.h"
#include "core/sys/WinShell.h"
#include "core/text/DateTimeFormat.h"
#include "core/text/ExtSysUtils.h"
#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "platform/DesktopLinks.h"
#include "platform/EventLog.h"
#include "platform/PowerActions.h"
#include "platform/RegistryStore.h"
#include "platform/SessionEnd.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint32_t EvAutoStart = 0x4000000B;
// The schedule timer of the resident program (ms).
constexpr int ScheduleTimerInterval = 10000;
// The logon autostart entry.
const QString LogonLinkName = QStringLiteral("Voskarex.lnk");

// A UTC time as the user reads it.
QString LocalTimeText(TDateTime Utc)
{
    TDateTime Local = Utc;
    TryQDateTimeToDateTime(DateTimeToQDateTime(Utc).toLocalTime(), Local);
    return FormatDateTime(DateFormat + QLatin1Char(' ') + TimeFormat, Local);
}

// The same file, however the two names spell it.
bool SameFile(const QString &A, const QString &B)
{
    const auto Full = [](const QString &Name) {
        const QFileInfo Info(Name);
        const QString Canonical = Info.canonicalFilePath();
        return Canonical.isEmpty() ? QDir::cleanPath(Info.absoluteFilePath()) : Canonical;
    };
    return Full(A) == Full(B);
}

} // namespace

QString TBuMainForm::LogonEntrySettingsFile(const QString &EntryArgs, const QString &EntryDir) const
{
    TCmdOptions Entry;
    ParseCommandLine(SplitCommandLine(EntryArgs), ProgramDir, Entry);
    const QString CmdIni = Entry.IniName.isEmpty()
                               ? QString()
                               : ResolveIniName(Entry.IniName, AppPfad, EntryDir, ProgramName);
    return ChooseIniLocation(CmdIni, false, ReadIniPathFromRegistry(QString())).FileName;
}

bool TBuMainForm::Notify(const QString &Text)
{
    const QString Title = ProgramTitle(GetShortFileVersion(ProgramDir + ProgramName, QString()));
    if (ProgSettings.ViewSettings.ShowNotifications && Seams.ShowNotification && Seams.ShowNotification(Title, Text))
        return true;
    // No tray, no notification service, or notifications off: the program's
    // log output.
    const QString Line = Title + QLatin1Char(' ') + Text;
    std::fprintf(stderr, "%s\n", Line.toLocal8Bit().constData());
    std::fflush(stderr);
    return false;
}

void TBuMainForm::RunAutomaticStart()
{
    // One resident automatic start per user and settings file: a second one
    // (the autostart beside a start by hand) would run the due schedules
    // twice. The one interactive instance of the user keeps a second one
    // away already; a start with a settings file of its own is not part of
    // that and takes this lock instead.
    if (!OwnsInstance) {
        FAutoLock = std::make_unique<TTaskRunLock>(IniName + QStringLiteral(".auto"));
        if (FAutoLock->TryTake() == TTaskRunLock::TState::HeldElsewhere) {
            Notify(SafeFormat(Tr("is already checking the schedules (process %d); this start ends."),
                              {FAutoLock->HolderPid()}));
            FAutoLock.reset();
            return;
        }
    }
    if (EventLogAvailable)
        WriteEventLog(VoskaraEventSource, EVENTLOG_INFORMATION_TYPE, 1, EvAutoStart, {});
    Notify(Tr("is checking for pending backups!"));

    if (ProgSettings.StartSettings.FailNotification && Main.LastError > 0) {
        ShowInfoMessage(Tr("There were errors during backup on last logoff/shutdown:") + QStringLiteral("\r\n")
                        + SafeFormat(Tr("Automatic backup %u: "), {Main.LastError / 100})
                        + GetTaskResultText(Main.LastError % 100));
        Main.LastError = 0;
        SaveLastError(IniName, 0);
    } else {
        QString Interrupted;
        TDateTime Started = 0;
        // A lock file that a running backup holds is no interruption.
        if (ReadLockFile(IniDir, Interrupted, Started) && !Interrupted.isEmpty()) {
            const int Index = AutoTaskIndexOf(Main.AutoTasks, Interrupted);
            const QString Head = Tr("Due to a system error, the following backup could not be completed:")
                                 + QStringLiteral("\r\n");
            if (Index < 0 || !AutoTaskIsActive(Main.AutoTasks, Index)) {
                if (AskConfirmation(Head + SafeFormat(Tr("%s\r\nStart time: %s\r\nDo you want to catch up on this "
                                                         "backup now?"),
                                                      {Interrupted, LocalTimeText(Started)})))
                    RunBackupTasks(Interrupted, 1, Opt.InterActiveMode, Opt.BuThPr);
            } else if (ProgSettings.StartSettings.FailNotification) {
                ShowInfoMessage(Head + SafeFormat(Tr("Automatic backup %u: "), {Index + 1}) + Interrupted);
            }
        }
    }

    const TBuResult Result = RunBackupTasks(QString(), 0, Opt.InterActiveMode, Opt.BuThPr);
    Resident = Result == brWait || Opt.StayRun;
    UpdateLogonShortcut();
    Wait(2);
    if (Resident) {
        Notify(Tr("will remain active to perform scheduled backups!"));
        WeeklyUpdateCheck();
        return;
    }
    const bool Shown = Notify(Tr("is closed because there are no more pending backups this day!"));
    WeeklyUpdateCheck();
    // A tray balloon ends with the program: give it time to be read.
    if (Shown)
        Wait(5);
}

void TBuMainForm::WeeklyUpdateCheck()
{
    if (Seams.WeeklyUpdateCheck)
        Seams.WeeklyUpdateCheck();
}

void TBuMainForm::tmScheduleTimer()
{
    if (BackupIsRunning || !Main.WaitActive)
        return;
    BackupIsRunning = true;
    SetExitCode(ecOK, 0);
    MakeScheduleRunner().TimerTick();
    BackupIsRunning = false;
    OpenHandedOverTask();
}

void TBuMainForm::StayResident()
{
    Resident = true;
    FSchedulesHeld = false;
    if (!FScheduleTimer) {
        FScheduleTimer = std::make_unique<QTimer>();
        FScheduleTimer->setInterval(ScheduleTimerInterval);
        QTimer *Timer = FScheduleTimer.get();
        QObject::connect(Timer, &QTimer::timeout, Timer, [this] {
            tmScheduleTimer();
            if (EndRequested && Seams.EndProgram)
                Seams.EndProgram();
        });
        TLogoffGuardSeams TimerSeams;
        TimerSeams.StopTimer = [Timer] { Timer->stop(); };
        // After a resume; the control panel on the screen still holds it.
        TimerSeams.RestartTimer = [this, Timer](int Seconds) {
            QTimer::singleShot(std::max(0, Seconds) * 1000, Timer, [this, Timer] {
                if (!FSchedulesHeld)
                    Timer->start();
                WeeklyUpdateCheck();
            });
        };
        TimerSeams.Later = [Timer](const std::function<void()> &Work) { QTimer::singleShot(0, Timer, Work); };
        TimerSeams.Finished = [this, Timer] {
            Timer->stop();
            if (Seams.EndProgram)
                Seams.EndProgram();
        };
        ArmLogoffBackups(TimerSeams);
    }
    FScheduleTimer->start();
}

bool TBuMainForm::EndIfRequested()
{
    if (!EndRequested || !Seams.EndProgram)
        return false;
    Seams.EndProgram();
    return true;
}

void TBuMainForm::HoldSchedules()
{
    FSchedulesHeld = true;
    if (FScheduleTimer)
        FScheduleTimer->stop();
}

void TBuMainForm::RunLogoffBackups()
{
    const bool WasRunning = BackupIsRunning;
    BackupIsRunning = true;
    DownTask = true;
    IdleBackup = true;
    const TVxShutdownSettings &Down = ProgSettings.ShutdownSettings;
    if (Down.LockComputer)
        GetPowerActions()->Execute(TPowerAction::LockSession, false, false);
    RunBackupTasks(QString(), 2, Opt.InterActiveMode, Opt.BuThPr);
    SaveLastError(IniName, Main.LastError);
    Wait(Down.ShutdownDelay);
    // The session ends through the session manager that was refused, never
    // by ending the session's processes.
    DownTask = false;
    IdleBackup = false;
    BackupIsRunning = WasRunning;
}

void TBuMainForm::ArmLogoffBackups(const TLogoffGuardSeams &TimerSeams)
{
    FLogoffGuard = std::make_unique<TLogoffGuard>(GetSessionEnd());
    TLogoffGuardSeams &S = FLogoffGuard->Seams;
    S = TimerSeams;
    S.LogOffActive = [this] { return Main.LogOffActive; };
    S.RunLogoffBackups = [this] { RunLogoffBackups(); };
    S.LogoffBackupNames = [this] {
        QStringList Names;
        for (const TAutoTask &T : Main.AutoTasks)
            if (!T.TaskPath.isEmpty() && (T.BuProcess == asLogoff || T.BuProcess == asWeekDay))
                Names << T.TaskName;
        return Names;
    };
    FLogoffGuard->StartupDelay = ProgSettings.StartSettings.StartupDelay;
    if (!FLogoffGuard->Arm() && Main.LogOffActive)
        Notify(Tr("cannot hold a logoff back on this desktop: the backups at logoff will not run."));
}

void TBuMainForm::UpdateLogonShortcut()
{
    const QString Folder = GetStartupDir();
    if (Opt.NoAutoMenu || Folder.isEmpty())
        return;
    const QString LinkName = JoinPath(Folder, LogonLinkName);
    TShellLinkData Data;
    const bool Exists = GetDesktopLinks()->Read(LinkName, Data) == S_OK;
    // The entry starts the schedules of one settings file (the default one
    // when it names none): a start on another file does not judge it.
    const QString Home = GetUserProfileDir();
    if (!SameFile(LogonEntrySettingsFile(Exists ? Data.Args : QString(), Exists ? Data.WorkDir : Home), IniName))
        return;
    if (!Main.AutoActive && !Main.SysTray) {
        DeleteFileIfExists(DesktopFileName(LinkName));
        return;
    }
    const QString Program = ProgramDir + ProgramName;
    // An entry that differs only in its arguments is the user's: left alone.
    if (Exists && QFileInfo(Data.Target).absoluteFilePath() == QFileInfo(Program).absoluteFilePath())
        return;
    QString Args = QStringLiteral("-auto");
    if (!Main.AutoActive)
        Args += QStringLiteral(" -stay");
    CreateSimpleShellLink(LinkName, Program, Args, Home,
                          ProgramTitle(GetShortFileVersion(Program, QString())), false);
}
