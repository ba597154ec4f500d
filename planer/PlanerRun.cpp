/*
 * Loads the planner's settings, decides what a start with a schedule name does and runs the due
 * step by starting the main program. Create has to come first: it fixes IniName, loads the
 * schedules and builds DefOptions; CheckSchedule then looks up the name and hands its index to
 * RunScheduleStep. A step runs under its own lock, while writes to the settings file take a second
 * one. KnownRotations holds what was last read or written, so that TakeNewerRotations can tell
 * another planner's progress from an edit made here.
 */
#include "planer/PlanerRun.h"

#include "companion/CompanionUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/settings/IniLines.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "planer/PlanerCmdLine.h"
#include "platform/EventLog.h"
#include "platform/RegistryStore.h"
#include "schedule/ScheduleClock.h"

#include <cstdio>
#include <unistd.h>

namespace {

const QString MainProgramName = QStringLiteral("Voskarex");
const QString LineBreak = QStringLiteral("\r\n");

// Qt numbers the days from 1 for Monday to 7 for Sunday; PlanScheduleStep gets the day in this
// numbering.
int Weekday(TDateTime Day)
{
    return DateTimeToQDateTime(Day).date().dayOfWeek();
}

} // namespace

std::uint32_t StartMainProgram(const QString &Path, const QStringList &Args, bool WaitForEnd, TProcessHandle *Keep)
{
    TProcessHandle Handle = 0;
    try {
        Handle = StartProcessArgs(Path, QStringList{Path} + Args, QString());
    } catch (const EProcessError &E) {
        // Zero means success to the callers, so a failure that carries no code is returned as
        // ERROR_FILE_NOT_FOUND.
        return E.Code() != 0 ? std::uint32_t(E.Code()) : std::uint32_t(ERROR_FILE_NOT_FOUND);
    }
    if (WaitForEnd)
        return std::uint32_t(WaitForProcess(Handle, 0, true));
    // With Keep the handle passes to the caller, who has to finish with it; otherwise it is closed
    // here and the process goes on by itself.
    if (Keep)
        *Keep = Handle;
    else
        CloseProcessHandle(Handle);
    return 0;
}

QStringList StepArguments(const QString &Task, TStepMode Mode, const QString &Folder, const QString &Options)
{
    // The task path and the folder are elements of their own, so blanks in them need no quoting.
    // Options is one string that gets split, so its words must arrive quoted where needed, as
    // ParsePlanerCommandLine leaves them.
    QStringList Args{TaskPathArgument(Task)};
    Args << QStringLiteral("-startapp:vxplaner") << QStringLiteral("-mode:") + StepModeOption(Mode)
         << QStringLiteral("-backupdir:") + Folder << QStringLiteral("-force");
    return Args + SplitCommandLine(Options);
}

QString TaskFileProblem(const QString &Task)
{
    // A name without a folder is the main program's to find.
    if (!IsAbsolutePath(Task))
        return QString();
    int Fd = -1;
    // The file is really opened, so one that exists but cannot be read is noticed too. A nonzero
    // Error has its own text; no Error and no descriptor means the file is missing.
    const int Error = OpenIniForRead(Task, Fd);
    if (Fd >= 0)
        ::close(Fd);
    if (Error != 0)
        return IniOpenErrorText(Task, Error);
    return Fd < 0 ? SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {Task}) : QString();
}

void WritePlanerEvent(std::uint16_t EventType, std::uint32_t EventID, const QStringList &Strings,
                      const QString &UserText, const QString &Message)
{
    const bool Logged = WriteEventLog(VoskaraEventSource, EventType, PlanerEventCategory, EventID, Strings) == 0;
    // Without a system log (a container, a minimal system) the event's
    // message is the program's output, with no error of the log before it.
    QString Line = UserText;
    // Line stays empty when the log took the event and no UserText was given; nothing is printed
    // then.
    if (Line.isEmpty() && !Logged)
        Line = Message.isEmpty() ? TSyslogEventLog::EventText(EventID, PlanerEventCategory, Strings) : Message;
    if (Line.isEmpty())
        return;
    Line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fprintf(stderr, "%s\n", qUtf8Printable(Line));
    std::fflush(stderr);
}

void TPlaner::Report(bool Silent, const QString &Text, bool Error, std::uint16_t EventType, std::uint32_t EventID,
                     const QStringList &Strings)
{
    if (Silent)
        WritePlanerEvent(EventType, EventID, Strings, QString(), Text);
    else if (Error)
        ShowErrorMessage(Text);
    else
        ShowInfoMessage(Text, Wait);
}

// Each early exit returns IsBatch: without a window the program ends there, otherwise the window
// opens after the message. Once the schedule is found the result is true in both cases, whatever
// the step did.
bool TPlaner::CheckSchedule()
{
    if (VxPath.isEmpty()) {
        const QString NoMainText = SafeFormat(Tr("\"%s\" not found on this system!"), {MainProgramName});
        if (IsBatch)
            WritePlanerEvent(EVENTLOG_ERROR_TYPE, EvNoMainProgram, {}, QString(), NoMainText);
        else
            ShowErrorMessage(NoMainText);
    }
    const bool Missing = SettingsUnreadable || !FileExists(IniName);
    const QString MissingText = SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {IniName});
    // A first start has no settings file yet: its window opens without a
    // word; a schedule asked for by name is missing with the file.
    if (!IsBatch && Missing && (SettingsUnreadable || !SchedName.isEmpty()))
        ShowErrorMessage(QStringLiteral("Voskara") + LineBreak + MissingText);
    // A start that names what is not there says so and fails.
    const auto NotFound = [this](const QString &Text) {
        WritePlanerEvent(EVENTLOG_ERROR_TYPE, EvNoSchedule, {SchedName, IniName}, Text);
        ExitCode = ScheduleNotFoundExitCode;
    };
    if (Missing || SchedName.isEmpty()) {
        if (IsBatch && SchedName.isEmpty())
            WritePlanerEvent(EVENTLOG_ERROR_TYPE, EvNoSchedule, {SchedName, IniName});
        else if (IsBatch)
            NotFound(MissingText);
        return IsBatch;
    }
    const int Index = IndexOfScheduleName(Schedules, SchedName);
    const QString UnknownText = SafeFormat(Tr("Schedule \"%s\" not found!"), {SchedName});
    if (Index < 0) {
        if (IsBatch)
            NotFound(UnknownText);
        else
            ShowErrorMessage(UnknownText);
        return IsBatch;
    }
    // Options from the command line replace DefOptions as a whole; the two are not merged.
    if (OtherOptions.isEmpty())
        OtherOptions = DefOptions;
    RunScheduleStep(Index, OtherOptions);
    return true;
}

void TPlaner::ReportStarted(bool Silent, const TSchedTask &S, TStepMode Mode, int Step)
{
    const QString StepText = QString::number(Step);
    Report(Silent,
           SafeFormat(Tr("Backup started for schedule: %s\r\nBackup task: %s\r\nMode: %s / Step: %s"),
                      {S.SName, S.Task, StepModeText(Mode), StepText}),
           false, EVENTLOG_INFORMATION_TYPE, EvStepStarted, {S.SName, S.Task, StepModeText(Mode), StepText});
}

void TPlaner::ReportFailure(bool Silent, const TSchedTask &S, std::uint32_t Result)
{
    // Result holds one of two kinds of value. With ExitCodeFlag set the main program did run and
    // its exit code is in the low 8 bits, so ExitCodeFlag | 3 is shown as 3; without the flag it
    // is a system error from the start itself.
    if ((Result & ExitCodeFlag) != 0) {
        const unsigned Code = Result & 0xFF;
        Report(Silent,
               SafeFormat(Tr("\"%s\" returned exit code: %u\r\nSchedule: %s\r\nBackup task: %s"),
                          {MainProgramName, Code, S.SName, S.Task}),
               true, EVENTLOG_INFORMATION_TYPE, EvStepFailed,
               {QStringLiteral("ExitCode = ") + QString::number(Code), S.SName, S.Task});
    } else {
        const QString Error = GetSystemErrorText(Result);
        Report(Silent,
               SafeFormat(Tr("Error %s on starting \"%s\"!\r\nSchedule: %s\r\nBackup task: %s"),
                          {Error, MainProgramName, S.SName, S.Task}),
               true, EVENTLOG_ERROR_TYPE, EvStepFailed, {Error, S.SName, S.Task});
    }
}

// The order matters: take the step lock, fetch rotations from the file, check the day, plan, check
// the task file, start, write the day back, release the lock.
void TPlaner::RunScheduleStep(int Index, const QString &Options)
{
    if (Index < 0 || Index >= Schedules.size())
        return;
    const bool Silent = Schedules[Index].Silent || IsBatch;
    // One step of a schedule at a time: a second planner waits until the
    // first has written the day back, and then finds it done.
    TScheduleLock StepLock(StepLockKey(IniName, Schedules[Index].SName), LockDir);
    if (!StepLock.Take(StepLockWait)) {
        const TSchedTask &S = Schedules[Index];
        const QString Text = SafeFormat(Tr("Schedule \"%s\" is being run by another process (%s)!\r\nBackup task: %s"),
                                        {S.SName, QString::number(StepLock.HolderPid()), S.Task});
        if (Silent)
            WritePlanerEvent(EVENTLOG_INFORMATION_TYPE, EvAlreadyDone, {S.SName, S.Task}, QString(), Text);
        else
            ShowInfoMessage(Text, Wait);
        return;
    }
    // This must follow the lock: the planner that held it until now may have written LastDay, and
    // a list read earlier would lead to a second run on that day.
    TakeNewerRotations();
    TSchedTask &S = Schedules[Index];
    const TDateTime Today = ScheduleToday();
    const int Day = int(Today);
    // Stays false unless the user agrees to a second run, which needs a start that is not silent
    // and has IntAct set.
    bool Again = false;
    if (S.LastDay == Day) {
        const QString Text = SafeFormat(Tr("Backup already done for this day!\r\nSchedule: %s\r\nBackup task: %s"),
                                        {S.SName, S.Task});
        if (Silent)
            WritePlanerEvent(EVENTLOG_INFORMATION_TYPE, EvAlreadyDone, {S.SName, S.Task}, QString(), Text);
        else if (IntAct)
            Again = AskConfirmation(Text + LineBreak + Tr("Run again?"));
        else
            ShowInfoMessage(Text, Wait);
        if (!Again)
            return;
    }
    const int Wd = Weekday(Today);
    const TStepPlan Plan = PlanScheduleStep(S, Wd, Again);
    if (Plan.Kind == TStepPlan::spWaitFirstDay) {
        // A day number that is no weekday is shown as it is stored.
        QString DayName = GetLongDayName(S.FirstDay);
        if (DayName.isEmpty())
            DayName = QString::number(S.FirstDay);
        Report(Silent,
               SafeFormat(Tr("First full backup on next \"%s\"!\r\nSchedule: %s\r\nBackup task: %s"),
                          {DayName, S.SName, S.Task}),
               false, EVENTLOG_INFORMATION_TYPE, EvWaitFirstDay, {DayName, S.SName, S.Task});
        return;
    }
    // A task file that is gone or cannot be read would fail the step after
    // the rotation moved on: the next step would build on a backup never
    // made. Nothing is started and the rotation stays.
    if (const QString Problem = TaskFileProblem(S.Task); !Problem.isEmpty()) {
        Report(Silent, Problem + LineBreak + SafeFormat(Tr("Schedule: %s\r\nBackup task: %s"), {S.SName, S.Task}), true,
               EVENTLOG_ERROR_TYPE, EvStepFailed, {Problem, S.SName, S.Task});
        ExitCode = ScheduleNotFoundExitCode;
        return;
    }
    // The state before the step: a start that fails leaves it as it was.
    const TSchedTask Before = S;
    // The catch-up full backup runs to its end before the regular step is started, so the planner
    // does not run the two side by side. Its failure is reported and does not stop the regular
    // step.
    if (Plan.CatchUp) {
        const std::uint32_t Result = StartMainProgram(
            VxPath, StepArguments(S.Task, TStepMode::Full, Plan.CatchUpFolder, Options), true);
        if (Result == 0)
            ReportStarted(Silent, S, TStepMode::Full, Plan.CatchUpStep);
        else
            ReportFailure(Silent, S, Result);
    }
    // S refers into Schedules, so the change is in the list at once and has to be undone if the
    // start fails.
    S.NextCyc = Plan.NextCyc;
    S.LastFull = Plan.LastFull;
    TProcessHandle Handle = 0;
    const std::uint32_t Result = StartMainProgram(VxPath, StepArguments(S.Task, Plan.Mode, Plan.Folder, Options),
                                                  false, WaitForStep ? &Handle : nullptr);
    if (Result != 0) {
        // LastDay has not been touched yet, so these two fields restore the whole rotation, and
        // another start on the same day tries the step again.
        S.NextCyc = Before.NextCyc;
        S.LastFull = Before.LastFull;
        ReportFailure(Silent, S, Result);
        if (WaitForStep)
            ExitCode = StepFailedExitCode;
        return;
    }
    ReportStarted(Silent, S, Plan.Mode, S.NextCyc);
    // Kept in memory too, so the list saved when the window closes holds
    // the day and a later start the same day sees it.
    S.LastDay = Day;
    WriteBack(S);
    // Released only after WriteBack, so the next planner can read the new day, and before the
    // wait, so it is not held up for the length of a backup.
    StepLock.Release();
    if (WaitForStep && Handle != 0) {
        // The day is already recorded by now: a nonzero end is reported and passed on, but the
        // rotation stays advanced. With ExitCodeFlag | 5 as End, ExitCode becomes 5.
        const std::uint32_t End = std::uint32_t(WaitForProcess(Handle, 0, true));
        if (End != 0) {
            ReportFailure(Silent, S, End);
            ExitCode = int(End & 0xFF);
        }
    }
}

void TPlaner::TakeNewerRotations()
{
    if (SettingsUnreadable)
        return;
    // Only the schedules of this second copy are used; the window position and JobDir in memory
    // stay as they are.
    TPlanerSettings File;
    try {
        LoadPlanerSettings(IniName, File);
    } catch (const Exception &) {
        // The list in memory stands; writing will tell what is wrong.
        return;
    }
    ::TakeNewerRotations(Schedules, File.Schedules, KnownRotations);
}

void TPlaner::WriteBack(const TSchedTask &S)
{
    try {
        // Declared inside the try block, so the lock object lives through the write and ends with
        // it. A timeout is thrown to share the message path below.
        TScheduleLock FileLock(FileLockKey(IniName), LockDir);
        if (!FileLock.Take(FileLockWait))
            throw EWriteError(SafeFormat(Tr("Error writing to \"%s\""), {IniName}) + LineBreak
                                  + GetSystemErrorText(ERROR_SHARING_VIOLATION),
                              int(ERROR_SHARING_VIOLATION));
        // A schedule the file does not hold yet (added in the window) is
        // stored with the list.
        if (WriteRotationState(IniName, S))
            KnownRotations[ScheduleKey(S.SName)] = RotationOf(S);
    } catch (const Exception &E) {
        // KnownRotations still holds the old rotation here, so TakeNewerRotations sees S as
        // changed in memory and keeps its new day instead of the file's old one.
        ShowErrorMessage(E.Message());
    }
}

void TPlaner::RotationEdited(const QString &Name)
{
    // Without an entry TakeNewerRotations skips the schedule, so the rotation set here reaches the
    // file with the next SaveSettings.
    KnownRotations.remove(ScheduleKey(Name));
}

void TPlaner::Create(const QStringList &Args, bool NoDisplay)
{
    GetUserSettingsDirs(AppPath, UserPath);
    JobDir = UserPath + QStringLiteral("Voskarex/");
    IsBatch = NoDisplay;
    VxPath = GetMainProgramPath();
    const QString Dir = IncludeTrailingDelimiter(ForceDirOrDefault(ReadIniPathFromRegistry(AppPath), AppPath));
    IniName = Dir + ProgramName + QStringLiteral(".ini");
    if (!FileExists(IniName) && !CopyDefaultSettingsFile(IniName))
        CopyOldSettingsFile(GetAppDataDir(), IniName);
    const TPlanerCmdLine Cmd = ParsePlanerCommandLine(Args);
    SchedName = Cmd.SchedName;
    OtherOptions = Cmd.OtherOptions;
    Wait = Cmd.Wait;
    IntAct = Cmd.IntAct;
    UseDarkMode = Cmd.Dark;
    UseAltIni = Cmd.UseAltIni;
    if (UseAltIni)
        IniName = PlanerIniFileName(Cmd.IniOption, AppPath);
    // IniName must be final here, with "-ini:" already applied: the schedules are read from it and
    // DefOptions repeats it to the main program.
    LoadSettings();
    DefOptions = PlanerDefaultOptions(UseAltIni, IniName);
    // A service manager names the run of its unit.
    WaitForStep = !qEnvironmentVariableIsEmpty("INVOCATION_ID");
}

void TPlaner::LoadSettings()
{
    // The present values serve as defaults for keys the file lacks. LoadPlanerSettings assigns its
    // result only at the end, so after an exception they are still here, with an empty schedule
    // list.
    TPlanerSettings Settings{Top, Left, JobDir, {}};
    try {
        LoadPlanerSettings(IniName, Settings);
        SettingsUnreadable = false;
    } catch (const Exception &E) {
        // Every start ends on a settings file it cannot open (the start-up
        // says which and why, exit code 9); a file that reads but holds
        // something else shows the list empty and is never written.
        if (dynamic_cast<const EFOpenError *>(&E))
            throw;
        SettingsUnreadable = true;
        LoadError = E.Message();
        std::fprintf(stderr, "%s\n", qUtf8Printable(LoadError));
    }
    Top = Settings.Top;
    Left = Settings.Left;
    JobDir = Settings.JobDir;
    Schedules = Settings.Schedules;
    KnownRotations.clear();
    if (!SettingsUnreadable)
        for (const TSchedTask &S : Schedules)
            KnownRotations.insert(ScheduleKey(S.SName), RotationOf(S));
}

bool TPlaner::SaveSettings(QString &Error)
{
    if (SettingsUnreadable) {
        Error = LoadError;
        return false;
    }
    // The lock spans reading the newer rotations and writing the file; otherwise a step that
    // another planner records in between would be overwritten.
    TScheduleLock FileLock(FileLockKey(IniName), LockDir);
    if (!FileLock.Take(FileLockWait)) {
        Error = SafeFormat(Tr("Error writing to \"%s\""), {IniName}) + LineBreak
                + GetSystemErrorText(ERROR_SHARING_VIOLATION);
        return false;
    }
    TakeNewerRotations();
    try {
        SavePlanerSettings(IniName, {Top, Left, JobDir, Schedules});
    } catch (const Exception &E) {
        Error = E.Message();
        return false;
    }
    // Clearing first drops names that were renamed or deleted. Schedules from MaxSchedules on are
    // not in the file and so do not count as known.
    KnownRotations.clear();
    for (int i = 0; i < Schedules.size() && i < MaxSchedules; ++i)
        KnownRotations.insert(ScheduleKey(Schedules[i].SName), RotationOf(Schedules[i]));
    return true;
}
