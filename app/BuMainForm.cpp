// The start of the main program up to its dispatch: option defaults, the
// command line, the settings folder and file, the program folders.
#include "app/BuMainForm.h"
#include "controls/ProgramStartup.h"

#include "controls/ImageLoader.h"
#include "controls/ShowMemo.h"
#include "core/transfer/Crypt.h"
#include "core/transfer/ExtFileTools.h"
#include "core/fs/FileUtils.h"
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/ProgressSink.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/sys/RunFolders.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinApiUtils.h"
#include "core/fs/XlFileUtils.h"
#include "engine/run/BackupRun.h"
#include "platform/EventLog.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <chrono>

// Brings a start from its raw arguments to loaded settings and then runs single backup jobs.
// FormCreate must come before InitProgram: it fills Opt, IniDir, IniName and FIniLoc, from which
// InitProgram works out the folders of this start and loads the settings file. RunTask hands the
// run options in Opt to a backup run, returns its result and leaves the final status in
// FLastStatus. Many steps go through Seams, where an empty member selects the built-in way or
// skips the step.
TBuMainForm::TBuMainForm() = default;

void TBuMainForm::FormCreate(const QStringList &Args, std::uint8_t Flags, bool CmdLineAllowed)
{
    StartFlags = Flags;
    QString ProgramFiles;
    GetUserDirs(AppPfad, DocumentsDir, ProgramFiles);
    EventLogAvailable = IsEventSourceRegistered(VoskaraEventSource);
    DefTaskDir = IncludeTrailingDelimiter(JoinPath(DocumentsDir, QStringLiteral("Voskarex")));
    Main.LastExpDir = DocumentsDir;
    DefaultSettings(ProgSettings, DefTaskDir, GetDefaultDriveIdent());
    UserName = GetCurrentUserName();

    // Reset first, so that a start whose command line is not allowed goes on with plain defaults
    // in every option read below.
    Opt = TCmdOptions();
    DefTempDir = GetProgTempDir();
    TempDir = DefTempDir;
    if (CmdLineAllowed) {
        ParseCommandLine(Args, ProgramDir, Opt);
        if (Opt.ReadPwd)
            Opt.Pwd = ReadPasswordFromStdin();
    }
    DelTemp = Opt.DelTemp;
    StartedBy = Opt.StartOrigin;

    // The settings file: the command line's, else the settings folder's.
    QString CmdIni;
    if (!Opt.IniName.isEmpty()) {
        CmdIni = ResolveIniName(Opt.IniName, AppPfad, GetCurrentDir(), ProgramName);
        // A settings file that does not exist yet is accepted as long as its folder exists or can
        // be made. Otherwise the name is dropped, and the location is chosen as if the command
        // line had named none.
        if (!FileExists(CmdIni) && !XlForceDirectories(GetParentDir(CmdIni)))
            CmdIni.clear();
    }
    const TIniLocation Loc = ChooseIniLocation(CmdIni, false, ReadIniPathFromRegistry(QString()));
    IniDir = Loc.Dir;
    IniName = Loc.FileName;
    FIniLoc = Loc.Loc;
    // Made just now on a first start.
    KeepSettingsFolderPrivate(IniDir);
    // Stored secrets are keyed by the settings folder in use.
    SetStorageKeyDir(IniDir);

    // Starts that run tasks go without the splash, but one that opens the editor keeps its setting
    // even when it names tasks.
    if (!Opt.DoEdit && (!Opt.CmdTasks.isEmpty() || Opt.VerifyTask || Opt.CleanTask || Opt.RestTask || Opt.ForceTask))
        Opt.NoSplash = true;
    DownTask = Opt.LogOffMode != dmNone;

    QString Caption, Date;
    InitProgramInfo(QStringLiteral("Voskara"), GetBuildVersion(), QString(), false, 3, Caption, Date);
}

void TBuMainForm::InitProgram()
{
    // A relative folder counts from the current directory: "jobs" given in "/home/u" becomes
    // "/home/u/jobs/". Without the option CmdTaskDir stays as it is.
    if (!Opt.DirName.isEmpty())
        CmdTaskDir = IncludeTrailingDelimiter(
            MakeAbsolutePath(GetCurrentDir(), ExpandPathPlaceholders(Opt.DirName)));
    CmdTempDir = ExpandPathPlaceholders(Opt.TDir);
    CmdLogDir = ExpandPathPlaceholders(Opt.LDir);

    const QString CfgName = IniDir + ProgramName + QStringLiteral(".cfg");
    LoadUpdateSettings(CfgName, UpdateSettings, ProgSettings);
    const bool Existed = LoadFromIni(IniName, TStartFolders{CmdTaskDir, CmdLogDir, CmdTempDir, DefTaskDir},
                                     ProgSettings, Main);
    // Set after loading, so the location chosen in FormCreate holds whatever the load left in this
    // field.
    ProgSettings.Directories.IniLoc = FIniLoc;
    LoadPrinterSettings(IniName, QStringLiteral("Printer"), ProgSettings.PrinterSettings);
    ProgSettings.ViewSettings.DarkMode = ReadDarkMode(ConfigFileName.isEmpty() ? CfgName : ConfigFileName);
    // The question is left out when the command line named the settings file, even if that file is
    // new; nothing is saved here in that case either.
    if (!Existed && FIniLoc != ilCommand) {
        const int Answer = AskFirstStart();
        // The low byte is the button and 256 the ticked option, so 257 means "Import" with the
        // preferences wanted. The test for a negative answer matters: -1 has all its bits set and
        // would otherwise count as ticked below.
        if (Answer >= 0 && (Answer & 0xFF) == 1)
            ImportAtStart = true;
        else
            // The defaults are the user's choice: stored now, a later
            // writer of another section cannot leave their keys missing
            // (a missing compression preference reads as none).
            SaveToIni(IniName, ProgSettings, Main);
        if (Answer >= 0 && (Answer & SelectOptionTicked) != 0)
            PreferencesPage = 3;
    }
    AskIconStyle(ConfigFileName.isEmpty() ? CfgName : ConfigFileName);

    SetExitCode(ecOK, 0);
    if (Opt.Wt >= 0)
        ProgSettings.ViewSettings.AutoWaitTime = Opt.Wt;
}

void TBuMainForm::StartRestart()
{
    if (!RestartRequested)
        return;
    // Cleared before the launch, so a second call does not start the program twice.
    RestartRequested = false;
    // The file of this process, also when it was started through a link.
    QString Program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (Program.isEmpty())
        Program = ProgramDir + ProgramName;
    if (Seams.StartDetached)
        Seams.StartDetached(Program, RestartArgs);
    else
        QProcess::startDetached(Program, RestartArgs);
}

int TBuMainForm::AskFirstStart()
{
    const QString Caption = ProgramTitle(GetShortFileVersion(ProgramDir + ProgramName, QString()));
    const QString Text = Tr("The program was started for the first time on your computer.\r\n"
                            "Do you want to use the default program preferences\r\n"
                            "or import formerly exported program preferences and task files?");
    if (Seams.FirstStartQuestion)
        return Seams.FirstStartQuestion(Caption, Text);
    // Unattended the question closes: the defaults are used.
    return ShowSelectDialog(Caption, Text, mtConfirmation, {}, {Tr("Default"), Tr("Import")},
                            Tr("Customize the program preferences"), 0, 0, QString());
}

void TBuMainForm::AskIconStyle(const QString &CfgName)
{
    // Asked only while the configuration holds no value for the style, and not in starts that
    // verify, clean, restore or run tasks, which a question would hold up.
    if (Opt.VerifyTask || Opt.CleanTask || Opt.RestTask || Opt.ForceTask || Opt.StartTask
        || GetIconStyleSource() != issCfgNoValue)
        return;
    if (AskConfirmationAt(QPoint(-1, -1),
                          Tr("Version 6.4 supports different icon styles.\r\nDo you want to change the default setting?"),
                          mbNo)) {
        // A page already chosen by the first-start question, such as 3, is kept; page 0 is only
        // taken when none is set.
        if (PreferencesPage < 0)
            PreferencesPage = 0;
    } else
        StoreIconStyle(CfgName, GetIconStyle());
}

void TBuMainForm::Wait(int Seconds)
{
    if (Seconds <= 0)
        return;
    if (Seams.Wait) {
        Seams.Wait(Seconds);
        return;
    }
    // The nested loop keeps events running while this call blocks, so other handlers can change
    // the state of the form before it returns.
    QEventLoop Loop;
    QTimer::singleShot(std::chrono::seconds(Seconds), &Loop, &QEventLoop::quit);
    Loop.exec();
}

TBuResult TBuMainForm::RunTask(int Nr, TInteraction InterAct, QThread::Priority Priority, const QString &TaskPath)
{
    // Read once at the start, so the seam and the built-in run get the same end action even if the
    // member changes during the run.
    const int BuAction = static_cast<int>(FBuAction);
    FLastStatus = bsOK;
    // The end of the run before is no end of this one.
    GetProgressSink()->RunControl().SetFinished(false);
    // A quiet run has no progress window: the tray icon shows that it works.
    const bool Animate = IsQuietMode(InterAct);
    if (Animate && Seams.StartIconAnimate)
        Seams.StartIconAnimate(QLatin1Char('B'));
    // Runs on both returns below, so the animation also ends when the seam has done the run.
    const auto StopAnimate = qScopeGuard([&] {
        if (Animate && Seams.StopIconAnimate)
            Seams.StopIconAnimate(true);
    });
    // The seam replaces the whole run and sets FLastStatus itself; the check of EndRequested at
    // the end is not reached on this path.
    if (Seams.RunTask)
        return Seams.RunTask(Nr, InterAct, Priority, TaskPath, BuAction, FLastStatus);
    TBuTask Task;
    Task.CmdZip = IsZipFileName(Opt.AltZip) ? RemoveExtension(Opt.AltZip) : Opt.AltZip;
    Task.CmdTmPeriod = Opt.tp;
    Task.CmdProtMode = Opt.Pm;
    Task.BuDir = Opt.SubDir;
    Task.ReplSourceDir = Opt.SDir;
    Task.CmdAltUser = {Opt.User, Opt.Pwd};
    Task.SpecMode = Opt.BuM > 0 ? Opt.BuM : 0;
    TBackupRun Run(Task);
    Run.BuAction = BuAction;
    // Reads the member at the time of the call, so a change of DownTask during the run is seen.
    // The lambdas here hold this form, which must outlive the run.
    Run.RunSeams.DownTask = [this] { return DownTask; };
    Run.RunSeams.LastAppToFront = Seams.LastAppToFront;
    Run.RunSeams.ShowLog = Seams.ShowLog;
    Run.SetProgressInfo = Seams.SetProgressInfo;
    // Schedule numbers count from 1: number 3 reads entry 2 of Main.AutoTasks. A number out of
    // range or a schedule without a task file gives false and leaves Info untouched.
    Run.RunSeams.AutoTask = [this](int Nr, TAutoTaskRunInfo &Info) {
        if (Nr < 1 || Nr > static_cast<int>(Main.AutoTasks.size()))
            return false;
        const TAutoTask &A = Main.AutoTasks[static_cast<size_t>(Nr - 1)];
        if (A.TaskPath.isEmpty())
            return false;
        Info.TaskName = A.TaskName;
        Info.TaskPath = A.TaskPath;
        Info.BuProcess = A.BuProcess;
        Info.NextTime = A.NextTime;
        Info.WeekDay = A.WeekDay;
        Info.SchedProps = A.SchedProps;
        return true;
    };
    Run.RunSeams.AutoTaskDone = [this](int Nr, TDateTime StartTime, bool Step) {
        if (Nr < 1 || Nr > static_cast<int>(Main.AutoTasks.size()))
            return;
        TAutoTask &A = Main.AutoTasks[static_cast<size_t>(Nr - 1)];
        // The cycle only moves on when the run asks for it, while the start time is noted in
        // either case. Both change only the list in memory here.
        if (Step)
            A.SchedProps.LastZyk = A.SchedProps.AktZyk;
        A.LastTime = StartTime;
    };
    const TBuResult Result = Run.DoBackupJob(Nr, InterAct, Priority, TaskPath);
    if (Seams.ProgressEnded)
        Seams.ProgressEnded();
    // A signal after the run has done its work ends the batch with it.
    FLastStatus = EndRequested ? bsCancelAll : Run.BuStatus;
    // The result stays that of the run itself even when EndRequested has turned the status into
    // bsCancelAll, so a finished backup still reports its own outcome.
    return Result;
}
