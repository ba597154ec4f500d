// The main program Voskarex: start-up, the one dispatch of what the start
// asked for, and the exit code. Without a display it runs on Qt's offscreen
// platform.
#include "app/BuMainForm.h"
#include "app/BuMainWindow.h"
#include "app/CmdLine.h"
#include "app/InstanceStart.h"
#include "app/PrefsDialog.h"
#include "app/SettingsFile.h"
#include "app/StartDlg.h"
#include "app/TerminationAction.h"
#include "app/UpdateCheck.h"

#include "controls/Anzeige.h"
#include "controls/ConfirmCertDlg.h"
#include "controls/ConfirmFilesDlg.h"
#include "controls/HListBox.h"
#include "controls/ProgramStartup.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StartScreen.h"
#include "controls/VxForm.h"
#include "controls/ShowMemo.h"
#include "controls/SvgIcons.h"
#include "controls/DesktopNotifications.h"
#include "core/sys/InitProg.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/StatusSink.h"
#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "platform/TaskBarProgress.h"
#include "platform/TerminationSignals.h"
#include "core/settings/VxUtils.h"
#include "editor/BackupForm.h"
#include "schedule/AutoTaskList.h"
#include "schedule/ui/DesktopIconDlg.h"
#include "schedule/ui/TaskSchedDlg.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <memory>
#include <optional>

#define VX_STR2(x) #x
#define VX_STR(x) VX_STR2(x)

VX_DEFINE_VERSION_BLOCK("CompanyName=Voskara\n"
                        "FileDescription=Voskara backup\n"
                        "FileVersion=" VX_STR(VX_VERSION_TEXT) ".0\n"
                        "InternalName=Voskara\n"
                        "LegalCopyright=Voskara developers\n"
                        "Comments=Version " VX_STR(VX_VERSION_TEXT) "\n");

namespace {

void InstallDialogWindows()
{
    // Messages, questions and password prompts in windows on a desktop;
    // offscreen the unattended answers stay.
    InstallMessageWindows();
    // An FTP server's untrusted certificate is asked about in its window.
    InstallCertificateWindow();
    // The restore, verify and cleanup dialogs schedule their tasks in the
    // scheduled-task wizard.
    InstallTaskDialogScheduler();
}

// True when the elevated copy took over the start.
bool RestartElevated(const TPreParseResult &Pre)
{
    return (Pre.Flags & sfElevate) != 0 && RunElevated(ProgramDir + ProgramName, JoinCommandLine(Pre.RestartArgs));
}

void NameApplication(QApplication &App, std::uint8_t Flags)
{
    App.setApplicationName((Flags & (sfBatch | sfEnd)) != 0 ? QStringLiteral("Voskara-Batch")
                                                             : QStringLiteral("Voskara"));
}

// The caption of the start question: the program's name and version.
QString StartQuestionTitle()
{
    return ProgramTitle(GetShortFileVersion(ProgramDir + ProgramName, QString()));
}

// One interactive instance per user: a second start hands its task file
// over, or asks the first to show itself, and ends.
TInstanceOutcome ClaimSingleInstance(TInstanceManager &Instance, std::uint8_t &Flags, const QStringList &Args)
{
    TInstanceStartSeams InstanceSeams;
    // Without a display nobody can answer: the start ends as on Cancel.
    if (HasDisplay())
        InstanceSeams.AskStartTask = [](const QString &Title, const QString &TaskName) {
            return AskStartTask(Title, TaskName);
        };
    return ClaimInstance(Instance, Flags, Args, StartQuestionTitle(), InstanceSeams);
}

// The program block: the main form and the windows around it, from their
// creation to the end of the message loop. Its members are destroyed in
// the reverse order of their creation.
class TProgramBlock
{
public:
    TProgramBlock(QApplication &App, TInstanceManager &Instance, bool NoDisplay, bool BatchStart);

    void ConnectInstance(TInstanceOutcome Outcome);
    void InstallNotifications();
    void HandleTerminationSignals();
    void RejectQuestionsOfTheRun();
    void CreateMainForm(const QStringList &Args, std::uint8_t Flags, bool CmdLineAllowed);
    void ShowSplash();
    void CreateProgressWindow();
    void CreateTaskWindow();
    void CreateUpdateCheck();
    void CreateMainWindow();
    void SaveAtSessionEnd();
    void ArmStartTimer();
    int RunMessageLoop();

private:
    void End();
    QString WithEditor(const std::function<QString(TBackupForm *)> &Open);
    void MakeMainWindow();
    void Dispatch();

    QApplication &App;
    TInstanceManager &Instance;
    // A batch start is a run from the moment it takes a signal.
    const bool BatchStart;
    TBuMainForm Form;
    std::unique_ptr<TBuMainWindow> MainWindow;
    TTerminationSignals Signals;
    int ExitCode = 0;
    bool Ended = false;
    // The splash window of an interactive start on a desktop, until the
    // dispatch.
    std::unique_ptr<TStartScreen> Splash;
    bool ProgressWindow = false;
    // The main window the task window hands a schedule to, shown.
    std::function<TBuMainWindow *()> ScheduleWindow;
    std::optional<TUpdateCheck> Updates;
};

TProgramBlock::TProgramBlock(QApplication &App, TInstanceManager &Instance, bool NoDisplay, bool BatchStart)
    : App(App), Instance(Instance), BatchStart(BatchStart)
{
    Form.NoDisplay = NoDisplay;
    // The end after a run a signal came during, or after the logoff backups:
    // the control panel's settings are written as by "Quit program".
    Form.Seams.EndProgram = [this] {
        if (MainWindow && MainWindow->Seams.EndProgram)
            MainWindow->Seams.EndProgram();
        else
            End();
    };
}

void TProgramBlock::ConnectInstance(TInstanceOutcome Outcome)
{
    Form.OwnsInstance = Outcome == TInstanceOutcome::First;
    QObject::connect(&Instance, &TInstanceManager::openRequested, &App,
                     [this](TInstanceMode Mode, const QString &Name) { Form.OpenInstanceTask(Mode, Name); });
}

// The resident program's notices: the balloon of its own tray icon (the
// control panel's, made for it when there is none yet: the program has one
// tray icon), on a desktop without a tray a notification, else standard
// error.
void TProgramBlock::InstallNotifications()
{
    Form.Seams.ShowNotification = [this](const QString &Title, const QString &Text) {
        if (!Form.NoDisplay)
            MakeMainWindow();
        if (MainWindow && MainWindow->TrayIcon) {
            MainWindow->TrayIcon->showMessage(Title, Text);
            return true;
        }
        return NotificationServiceAvailable() && ShowDesktopNotification(Title, Text, QIcon(), false) != 0;
    };
}

// SIGTERM, SIGINT and SIGHUP cancel a run as its Cancel button does: it
// stops at the next file, leaves no temporary file and ends with its
// closing lines (exit 5). A program before or after the backup is waited
// for as the task says (a terminal's Ctrl+C or a service stop reaches it
// too). Outside a run they end the program as ever; a batch start is a run
// from the moment it takes them.
void TProgramBlock::HandleTerminationSignals()
{
    QObject::connect(&Signals, &TTerminationSignals::received, &App, [this](int Signal) {
        // Outside a run what was set up is written first, whatever window
        // is open and however the program ends below.
        const TTermination T = TerminationAction({Form.BackupIsRunning, GetProgressSink()->RunControl().Finished(),
                                                  MainWindow && MainWindow->isVisible(), Form.Resident, BatchStart});
        if (T.SaveSettings && MainWindow)
            MainWindow->SaveSettings();
        // A run that has done its work ends with the program; a batch of runs
        // goes no further.
        if (Form.BackupIsRunning) {
            Form.EndRequested = true;
            GetProgressSink()->RunControl().Cancel(true);
        }
        switch (T.Action) {
        case TTerminationAction::ClosePanel:
            Form.Resident = false;
            MainWindow->CloseToEnd();
            return;
        case TTerminationAction::EndProgram: End(); return;
        case TTerminationAction::EndBySignal: TTerminationSignals::endBySignal(Signal); return;
        case TTerminationAction::CancelRun: break;
        }
        Form.EndRequested = true;
        GetProgressSink()->RunControl().Cancel(true);
        // A question of the run (a password, a confirmation) would hold the
        // cancel until someone answers it: it is answered "Cancel".
        RejectQuestionsOfTheRun();
    });
}

void TProgramBlock::RejectQuestionsOfTheRun()
{
    const QWidget *Progress = ProgressWindow ? ZeigFortschritt() : nullptr;
    for (QWidget *W : QApplication::topLevelWidgets()) {
        auto *Dialog = qobject_cast<QDialog *>(W);
        if (Dialog && W != Progress && W != static_cast<QWidget *>(MainWindow.get()) && Dialog->isVisible()
            && Dialog->isModal())
            Dialog->reject();
    }
}

void TProgramBlock::End()
{
    // Once: the end action of the end must not run twice.
    if (Ended)
        return;
    Ended = true;
    ExitCode = Form.FormDestroy();
    SaveConfirmFilesSettings();
    App.exit(ExitCode);
}

// The full command line and the settings file.
void TProgramBlock::CreateMainForm(const QStringList &Args, std::uint8_t Flags, bool CmdLineAllowed)
{
    Form.FormCreate(Args, Flags, CmdLineAllowed);
    // Before the first question of the start.
    ApplyProgramStyle(Form.Opt.UseDarkMode);
    Form.InitProgram();
}

void TProgramBlock::ShowSplash()
{
    if (!Form.Opt.NoSplash && HasDisplay()) {
        Splash = std::make_unique<TStartScreen>();
        Splash->ShowMsg(GetProgVersionText(3), CopyrightLine(), TrDlg("Start up"));
    }
}

// The progress window of the runs on a desktop; offscreen the runs keep the
// headless sink.
void TProgramBlock::CreateProgressWindow()
{
    ProgressWindow = InstallProgressWindow();
    if (!ProgressWindow)
        return;
    // A signal during the first questions cancelled the headless sink; the
    // run reports to the window's, which must start cancelled just the same.
    if (Form.EndRequested)
        GetProgressSink()->RunControl().Cancel(true);
    TZeigFortschritt *Window = ZeigFortschritt();
    SetUpProgressWindow(Window, {IniName, Form.Opt.VxInstance, Form.Opt.StatusStyle,
                                 ProgSettings.ViewSettings.StatusOnTop, GetProgVersionText(3), UserNameText()});
    Window->UserText = [] { return UserNameText(); };
    Window->Seams.IdleBackup = [this] { return Form.IdleBackup; };
    Window->Seams.SoundOn = [] { return true; };
    Window->Seams.SetTaskBarState = [](int State) { GetTaskBarProgress()->SetState(TTaskBarState(State)); };
    Window->Seams.UpdateTaskBar = [](int Position, int MaxValue) {
        GetTaskBarProgress()->SetValue(std::uint64_t(std::max(Position, 0)), std::uint64_t(std::max(MaxValue, 0)));
    };
    Form.Seams.LastAppToFront = [Window] { Window->LastAppToFront(); };
    // What a restore or cleanup found is confirmed in its list.
    Form.Seams.ConfirmFileList = ConfirmFileRequest;
    // The log in the viewer at its end, until the user closes it (a batch
    // start ends with the run).
    Form.Seams.ShowLog = [](const QString &LogFile) {
        ShowTextFile(Tr("Log"), LogFile, QPoint(-1, 0), stModal,
                     ShowButton(sbSearch) | ShowButton(sbSection) | ShowButton(sbError) | ShowButton(sbFont)
                         | ShowButton(sbCodepage) | ShowButton(sbPrint) | ShowButton(sbExport),
                     ProgSettings.PrinterSettings, true, 0);
    };
}

// The task window: its state in the settings file, its start through the
// program's, the schedules that run the task. Open runs it modally.
QString TProgramBlock::WithEditor(const std::function<QString(TBackupForm *)> &Open)
{
    TBackupForm *Editor = BackupForm();
    Editor->LoadFromIni(TUnicodeIniFile::CreateForRead(IniName));
    Editor->Seams.StartBackup = [this](QPoint Pos, TBuTask &Task, bool DoBackup, const std::function<bool()> &Confirm,
                                       const std::function<bool()> &SaveNew) {
        return Form.StartDirectBackup(Pos, Task, DoBackup, Confirm, SaveNew);
    };
    Editor->Seams.ShowVersionInfo = [] { TBuMainWindow::ShowVersionInfo(); };
    // A task saved under a new name is listed (and written) at once.
    Editor->Seams.TaskAdded = [this](const QString &TaskFile) {
        if (MainWindow)
            MainWindow->AddBackupTask(TaskFile);
    };
    // Desktop shortcuts may start one of the schedules that run a task.
    Editor->Seams.EditDesktopShortcut = EditTaskShortcut;
    Editor->Seams.ShortcutSchedules = [this] {
        QList<TScheduleChoice> Choices;
        for (int i = 0; i < int(Form.Main.AutoTasks.size()); ++i)
            if (!Form.Main.AutoTasks[i].TaskPath.isEmpty())
                Choices.append({i + 1, Form.Main.AutoTasks[i].TaskName});
        return Choices;
    };
    Editor->Seams.AddSchedule = [this](QPoint Pos, const QString &TaskFile, bool NoPrompt) {
        return ScheduleWindow()->AddSchedule(Pos, TaskFile, NoPrompt);
    };
    Editor->Seams.ShowSchedule = [this](int Index) { ScheduleWindow()->ShowAutoBackups(Index); };
    // Scheduled tasks: made through the control panel, which shows them.
    if (!Form.NoDisplay && HasDisplay()) {
        Editor->Seams.NewScheduledTask = [this](const QString &TaskFile) {
            return ScheduleWindow()->NewScheduledTask(QuoteIfContains(TaskFile, QStringLiteral(" ,")));
        };
        Editor->Seams.EditScheduledTask = [](const QString &TaskFile) {
            EditScheduledTasks(paBackup, TaskDir, TaskFile);
        };
        // Known once the control panel asked; else a click connects.
        Editor->Seams.SchedulerError = [this] {
            return MainWindow && MainWindow->SchedulerAsked() ? MainWindow->SchedulerError() : QString();
        };
    }
    Editor->Seams.SchedulesOf = [this](const QString &TaskFile) {
        QList<int> Found;
        for (int i = AutoTaskIndexOf(Form.Main.AutoTasks, TaskFile); i >= 0;
             i = AutoTaskIndexOf(Form.Main.AutoTasks, TaskFile, i + 1))
            Found.append(i);
        return Found;
    };
    // The wizard's schedule goes to the control panel's schedules, saved
    // with them when it closes (the panel opens for it after "-edit").
    Editor->Seams.FreeAutoTask = [this] { return GetFreeAutoTask(Form.Main.AutoTasks); };
    Editor->Seams.SetAutoTask = [this](int AutoNr, const QString &TaskFile, TAutoStart Mode, TDateTime Time,
                                       unsigned Days, bool Resume) {
        ScheduleWindow()->SetAutoTask(AutoNr, TaskFile, Mode, Time, Days, Resume);
    };
    bool Repointed = false;
    Editor->Seams.RepointSchedule = [this, &Repointed](int Index, const QString &TaskFile) {
        Form.Main.AutoTasks[Index].TaskPath = TaskFile;
        Form.Main.AutoTasks[Index].TaskName = QFileInfo(TaskFile).completeBaseName();
        Repointed = true;
    };
    const QString Result = Open(Editor);
    if (Repointed)
        SaveToIni(IniName, ProgSettings, Form.Main);
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    Editor->SaveToIni(Ini);
    try {
        Ini.UpdateFile();
    } catch (...) {
        // The editor's state is a convenience: an unwritable settings file keeps it.
    }
    return Result;
}

void TProgramBlock::CreateTaskWindow()
{
    // "-edit" with a task file, or alone for a new task.
    Form.Seams.EditTask = [this](const QString &TaskPath) {
        WithEditor([&TaskPath](TBackupForm *Editor) {
            return TaskPath.isEmpty() ? Editor->NewBackupTask(QString(), false, TFtpParams())
                                      : Editor->EditBackupTask(TaskPath, 0);
        });
    };
}

// The update check: by hand from the menus, weekly after automatic and
// interactive starts and after a resume.
void TProgramBlock::CreateUpdateCheck()
{
    Updates.emplace(Form.UpdateSettings, ProgSettings);
    Updates->CfgName = IniDir + ProgramName + QStringLiteral(".cfg");
    Updates->OwnVersion = GetBuildVersion();
    Updates->Server = Form.UpdateSettings.Server.isEmpty() ? BuiltInUpdateServer() : Form.UpdateSettings.Server;
    Updates->UpdateCheck = Form.Opt.UpdateCheck;
    Updates->StartTask = Form.Opt.StartTask;
    Updates->Portable = Form.Opt.IsPortable;
    Updates->DownloadPage = BuiltInDownloadPage();
    Updates->Seams.CanPresent = [this] { return !Form.BackupIsRunning && !GetStatusSink()->Visible(); };
    Updates->Seams.EndProgram = [this] {
        Form.DownTask = false;
        if (MainWindow && MainWindow->Seams.EndProgram)
            MainWindow->Seams.EndProgram();
        else
            QTimer::singleShot(0, &App, [this] { End(); });
    };
    Form.Seams.WeeklyUpdateCheck = [this] { Updates->AutoCheckForUpdate(); };
}

// The control panel of a start without a task: the program ends when it
// closes (a resident program keeps running in the background). The main
// window, shown or not: it owns the tray menu.
void TProgramBlock::MakeMainWindow()
{
    if (MainWindow)
        return;
    MainWindow = std::make_unique<TBuMainWindow>(Form);
    MainWindow->Seams.CheckForUpdate = [this] { Updates->CheckForUpdate(); };
    MainWindow->Seams.SettingsMoved = [this] { Updates->CfgName = ConfigFileName; };
    // The main menu's preference items open the preferences dialog.
    MainWindow->Seams.EditSettings = [this](int Page) { MainWindow->EditSettings(Page); };
    // A deleted task leaves the task window's recent tasks.
    MainWindow->Seams.RemoveRecentTask = [](const QString &TaskFile) { BackupForm()->TaskList->RemString(TaskFile); };
    if (!Form.NoDisplay)
        MainWindow->Seams.SetStatusOnTop = [](bool OnTop) {
            TZeigFortschritt *Window = ZeigFortschritt();
            Window->ShowOnTop = OnTop;
            Window->setWindowFlag(Qt::WindowStaysOnTopHint, OnTop);
        };
    // The scheduled tasks that start the program: a start with a display
    // connects when the window first shows; the wizard edits them.
    if (!Form.NoDisplay && HasDisplay())
        MainWindow->Seams.ConnectScheduler = [](QString &Error) {
            std::uint32_t Code = 0;
            TWinTaskScheduler *Scheduler = ConnectTaskScheduler(Code);
            if (!Scheduler)
                Error = GetSchedulerErrorText(Code);
            return Scheduler;
        };
    MainWindow->Seams.EditScheduledTask = [](int AIndex, int ATrgIndex, const QString &ATask, int &ATaskNr, int &ATrgNr,
                                             bool Retry) {
        return TaskScheduleDialog()->Execute(AIndex, ATrgIndex, paBackup, TaskDir, ATask, QString(), ATaskNr, ATrgNr,
                                             Retry);
    };
    MainWindow->Seams.DeleteScheduleTrigger = [](int AIndex, int ATrgIndex) {
        return TaskScheduleDialog()->DeleteTrigger(AIndex, ATrgIndex);
    };
    MainWindow->Seams.ScheduleToolTask = [](TToolKind Kind, const QString &File) {
        ScheduleTaskFile(Kind == TToolKind::Restore  ? paRestore
                         : Kind == TToolKind::Verify ? paVerify
                                                     : paCleanup,
                         File);
    };
    MainWindow->Seams.CreateShortcut = [this](const QString &TaskFile) {
        bool Made = false;
        WithEditor([&](TBackupForm *Editor) {
            Made = Editor->CreateShortcut(TaskFile);
            return QString();
        });
        return Made;
    };
    MainWindow->Seams.CreateMultiShortcut = [this](const QString &Name, const QStringList &TaskFiles) {
        bool Made = false;
        WithEditor([&](TBackupForm *Editor) {
            Made = Editor->CreateMultiShortcut(TaskFiles, Name);
            return QString();
        });
        return Made;
    };
    MainWindow->Seams.EditBackupTask = [this](const QString &TaskFile, int Page) {
        return WithEditor([&](TBackupForm *Editor) { return Editor->EditBackupTask(TaskFile, Page); });
    };
    MainWindow->Seams.NewBackupTask = [this](const QString &Dir, bool Ftp, const TFtpParams &FtpPar) {
        return WithEditor([&](TBackupForm *Editor) { return Editor->NewBackupTask(Dir, Ftp, FtpPar); });
    };
    MainWindow->Seams.EditorVisible = [] { return BackupForm()->isVisible(); };
    MainWindow->Seams.DefaultTaskWindow = [this](bool Position, bool Size) {
        WithEditor([Position, Size](TBackupForm *Editor) {
            if (Position)
                Editor->SetDefaultPos();
            if (Size)
                Editor->SetDefaultSize();
            return QString();
        });
    };
    MainWindow->Seams.ResetTaskWindow = [this] {
        WithEditor([](TBackupForm *Editor) {
            Editor->SetDefaultPos();
            Editor->SetDefaultSize();
            return QString();
        });
    };
    MainWindow->Closed = [this] {
        // Closed into the tray: the program stays for its schedules.
        if (std::exchange(Form.GoStandby, false)) {
            Form.StayResident();
            MainWindow->BuildTaskMenu();
            Form.Notify(Tr("will remain active to perform scheduled backups!"));
            return;
        }
        Form.Resident = false;
        QTimer::singleShot(0, &App, [this] { End(); });
    };
    // "Quit program" and the end actions of the tray menu end the program,
    // resident or not.
    MainWindow->Seams.EndProgram = [this] {
        Form.Resident = false;
        if (MainWindow->isVisible())
            MainWindow->CloseToEnd();
        else
            MainWindow->SaveSettings();
        QTimer::singleShot(0, &App, [this] { End(); });
    };
    if (ProgressWindow)
        MainWindow->Seams.ProgressWindow = [] { return ZeigFortschritt(); };
    if (!Form.NoDisplay)
        MainWindow->InstallTrayMenu();
}

// The main window is made when it is first needed; here its ways in.
void TProgramBlock::CreateMainWindow()
{
    Form.Seams.ShowControlPanel = [this] {
        MakeMainWindow();
        // A panel on the screen keeps its page and lists; it comes to the front.
        if (MainWindow->isVisible()) {
            if (MainWindow->isMinimized())
                MainWindow->showNormal();
            MainWindow->raise();
            MainWindow->activateWindow();
            return;
        }
        MainWindow->ShowControlPanel();
        const bool Import = std::exchange(Form.ImportAtStart, false);
        const int Page = std::exchange(Form.PreferencesPage, -1);
        if (Import || Page >= 0)
            QTimer::singleShot(0, MainWindow.get(), [this, Import, Page] {
                if (Import)
                    MainWindow->ImportSettingsArchive(true);
                if (Page >= 0)
                    MainWindow->EditSettings(Page);
            });
    };
    // "-showlog": the log in the control panel's viewer, the panel unseen.
    Form.Seams.ViewLog = [this](const QString &LogFile) {
        MakeMainWindow();
        MainWindow->ShowLog(LogFile, true);
    };
    // The preferences dialog asks the task window for the default task.
    PrefsDialogSeams().SelectDefaultTask = [](QString &Task) { return BackupForm()->GetDefaultTask(Task); };
    // The control panel stays open after the task window (also after
    // "-edit"), on the schedules page the task window chose.
    ScheduleWindow = [this] {
        Form.ControlPanel = true;
        Form.Seams.ShowControlPanel();
        return MainWindow.get();
    };
    QObject::connect(&Instance, &TInstanceManager::showRequested, &App, [this] { Form.ShowInstance(); });
    Form.Seams.EditorVisible = [] { return BackupForm()->isVisible(); };
    Form.Seams.BringToFront = [this] {
        if (MainWindow && MainWindow->isVisible()) {
            MainWindow->raise();
            MainWindow->activateWindow();
        }
    };
    Form.Seams.ShowTaskInPanel = [this](const QString &TaskName) {
        Form.ShowInstance();
        if (MainWindow)
            MainWindow->InsertCurrentTask(TaskName);
    };
    Form.Seams.AskStartTask = [this](const QString &TaskName) {
        return AskStartTask(StartQuestionTitle(), TaskName, &Form.Main.AutoTasks);
    };
    Form.Seams.AwaitOpenQuestion = [](const std::function<void()> &Then) {
        auto *Box = qobject_cast<TShowMsgDialog *>(QApplication::activeModalWidget());
        if (!Box)
            return false;
        // Once the answer has been acted on (the editor closed after "Save
        // changed task?").
        QObject::connect(Box, &QObject::destroyed, qApp, [Then] { QTimer::singleShot(0, qApp, Then); });
        return true;
    };
    Form.Seams.OpenTaskByType = [this](const QString &TaskName) {
        if (Form.NoDisplay)
            return;
        // Restore, verify and cleanup tasks open in their dialogs.
        if (!TaskName.endsWith(QLatin1String(".buj"), Qt::CaseInsensitive)) {
            MakeMainWindow();
            MainWindow->EditToolFile(TaskName);
            return;
        }
        if (MainWindow) {
            MainWindow->InsertCurrentTask(TaskName);
            MainWindow->EditCurrentTask(0);
        } else {
            WithEditor([&](TBackupForm *Editor) { return Editor->EditBackupTask(TaskName, 0); });
        }
    };
}

// The start timer has fired: what the start asked for, then the end, the
// control panel, or the resident program's schedules.
void TProgramBlock::Dispatch()
{
    Splash.reset();
    Form.tmStartTimer();
    if (Form.ControlPanel && !Form.EndRequested) {
        Form.WeeklyUpdateCheck();
        Form.OpenHandedOverTask();
        return;
    }
    // A later start that asked for the control panel meanwhile keeps the
    // program, as a task file handed over does.
    if (Form.EndRequested || (!Form.Resident && !Form.ShowRequested)) {
        End();
        return;
    }
    // The resident program is reached through its tray menu.
    if (!Form.NoDisplay)
        MakeMainWindow();
    if (Form.Resident)
        Form.StayResident();
    Form.OpenHandedOverTask();
}

// The session ends: the display may go before any signal comes.
void TProgramBlock::SaveAtSessionEnd()
{
    QObject::connect(&App, &QGuiApplication::commitDataRequest, &App, [this](QSessionManager &) {
        if (MainWindow && !Form.BackupIsRunning)
            MainWindow->SaveSettings();
    });
}

void TProgramBlock::ArmStartTimer()
{
    if (Form.Opt.StartTask) {
        // The start delay is a phase of its own, so any delay (also 0 or
        // 3 s) reaches the schedule check exactly once.
        const int Delay = std::max(0, ProgSettings.StartSettings.StartupDelay);
        QTimer::singleShot(3000, &App, [this, Delay] {
            QTimer::singleShot(Delay * 1000, &App, [this] { Dispatch(); });
        });
    } else {
        QTimer::singleShot(Form.Opt.NoSplash ? 500 : 1500, &App, [this] { Dispatch(); });
    }
}

int TProgramBlock::RunMessageLoop()
{
    App.exec();
    // A restart for a new icon style: the settings are written and the
    // instance is given up first, or the new start would hand over to us.
    if (Form.RestartRequested) {
        Instance.Close();
        Form.StartRestart();
    }
    return ExitCode;
}

// From the unit start-up to the end of the message loop.
int RunVoskarex(QApplication &App, const QStringList &Args, bool NoDisplay)
{
    // Unit start-up: the start flags and an elevated restart.
    const TPreParseResult Pre = PreParseCommandLine(Args, ProgramDir);
    if (RestartElevated(Pre))
        return 0;
    NameApplication(App, Pre.Flags);
    // The settings folder is made with the settings file. Closing the last
    // window may leave the program resident in the tray: it ends only
    // through its own end paths.
    StartProgram(App, {{QStringLiteral("status"), QStringLiteral("dialogs")}, false, true});

    std::uint8_t Flags = Pre.Flags;
    TInstanceManager Instance;
    const TInstanceOutcome Outcome = ClaimSingleInstance(Instance, Flags, Args);
    if (Outcome == TInstanceOutcome::End)
        return 0;

    // The program block lives until the end of the start, after the instance it
    // listens to was made and before it goes.
    TProgramBlock Program(App, Instance, NoDisplay, (Pre.Flags & sfBatch) != 0);
    Program.ConnectInstance(Outcome);
    Program.InstallNotifications();
    Program.HandleTerminationSignals();
    Program.CreateMainForm(Args, Flags, Pre.CmdLineAllowed);
    Program.ShowSplash();
    Program.CreateProgressWindow();
    Program.CreateTaskWindow();
    Program.CreateUpdateCheck();
    Program.CreateMainWindow();
    Program.SaveAtSessionEnd();
    Program.ArmStartTimer();
    return Program.RunMessageLoop();
}

} // namespace

int main(int argc, char *argv[])
{
    const bool NoDisplay = PrepareProcess().Offscreen;
    QApplication App(argc, argv);
    InstallDialogWindows();
    const QStringList Args = CommandLineWords(argc, argv);
    return RunProgram([&] { return RunVoskarex(App, Args, NoDisplay); });
}
