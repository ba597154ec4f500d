// The life of the open task in the window: open, save, save as, new,
// import, export, the checks before saving or starting, the entry points of
// the main window and the start.
#include "editor/BackupForm.h"

#include "controls/FileListDialogs.h"

#include "controls/ComboBox.h"
#include "controls/HListBox.h"
#include "controls/KqButtons.h"
#include "controls/SelectListItemsDialog.h"
#include "controls/ShellDirDialog.h"
#include "controls/ShowMemo.h"
#include "controls/VxFormUtils.h"
#include "controls/FileFilters.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/ListUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
#include "core/text/DateTime.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/DestinationPage.h"
#include "editor/LogDlg.h"
#include "editor/NewPwdDlg.h"
#include "core/sys/InitProg.h"
#include "editor/PhDlg.h"
#include "editor/WizardDialog.h"
#include "engine/run/DirScan.h"
#include "engine/run/RunChecks.h"
#include "engine/run/TaskChecks.h"
#include "engine/task/MailProfileTask.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QUrl>

#include <cmath>

namespace {

// Extension without the dot; users of it add the dot themselves.
const QString TaskExt = QStringLiteral("buj");

QString TaskFilter()
{
    return SafeFormat(Tr("Backup tasks|*.%s"), {TaskExt}) + QLatin1Char('|') + Tr("all|*.*");
}

// Shortens names below the task folder and returns others unchanged. The trailing delimiter keeps
// sibling folders apart: with /data/tasks, the file /data/tasks/a.buj becomes a.buj, but
// /data/tasks2/a.buj stays whole.
QString RelativeToTaskDir(const QString &FileName)
{
    const QString dir = IncludeTrailingDelimiter(TaskDir);
    return !TaskDir.isEmpty() && FileName.startsWith(dir) ? FileName.mid(dir.size()) : FileName;
}

} // namespace

// Fills the callbacks through which the form reaches dialogs, viewers and the desktop. Callers
// test several of them before use, so the form also works where one is not set.
void TBackupForm::InstallDefaultSeams()
{
    // The program's own picker: it lists folders whose names are no UTF-8,
    // which the toolkit's file dialog leaves out.
    Seams.SaveFileName = [](const QString &Title, const QString &Dir, const QString &Name) {
        return SelectShellSaveName(Title, Dir, Name);
    };
    Seams.OpenFileNames = [this](const QString &Title, const QString &Dir, bool Tasks, bool Multi) {
        QFileDialog dialog(this, Title, Dir, Tasks ? QtFileFilter(TaskFilter()) : QString());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(Multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    Seams.ChooseFolder = [](const QString &Title, const QString &Start) {
        QString dir = Start;
        // The start folder goes in through dir and the choice comes back in it. A cancelled dialog
        // yields an empty string, which the callers take as "nothing chosen".
        return SelectShellDirectory(Title, true, true, DocumentsDir, dir) ? dir : QString();
    };
    Seams.ShowLog = [](const QString &File, TShowDlgButtons Buttons, TShowDlgType Type) {
        ShowTextFileEx(MakeCaption(Tr("Show log file"), QString()), File, Tr("Previous section"), Tr("Next section"),
                       (ProgramInfo.InternalName.isEmpty() ? ProgramName : ProgramInfo.InternalName) + QStringLiteral(" -"), Tr("Previous error"), Tr("Next error"),
                       QStringLiteral("  *** "),
                       SafeFormat(Tr("Log files|*.%s|all|*.*"), {QStringLiteral("log")}), QPoint(-1, -1), -1, Type,
                       Buttons, ProgSettings.PrinterSettings, 0);
    };
    Seams.ShowHelp = [](const QString &Topic) { ::ShowHelp(Topic); };
    Seams.ConfirmDeleteDir = [](QPoint Pos, const QString &Source, const QString &Backup) {
        return ConfirmDeleteDirectory(Pos, Source, Backup);
    };
    Seams.ShowPreview = ShowSelectionPreview;
    Seams.OpenAddress = [](const QString &Address) {
        if (!QDesktopServices::openUrl(QUrl(Address)))
            ShowErrorMessage(SafeFormat(Tr("Could not open \"%s\"!"), {Address}));
    };
    Seams.EditLogSettings = [this](int &Mode, QString &Name) {
        return ::EditLogSettings(GetScreenTopRight(StartBtn), lkBackup, Mode, Name);
    };
}

// ---- Entry points ---------------------------------------------------------------------------

QString TBackupForm::EditBackupTask(const QString &ATaskName, int APageIndex)
{
    QApplication::setActiveWindow(this);
    Task.ActTaskName = ATaskName;
    if (!ATaskName.isEmpty())
        AddRecent(ATaskName);
    ShowPageIndex = APageIndex;
    // exec() starts the dialog anew, so a window that is already open is closed first. The name
    // and page index are set before that, ready for the new start.
    if (isVisible())
        close();
    exec();
    // The name is read again after the dialog, as the user may have opened or saved another task.
    // Without an existing file the result is empty.
    return !Task.ActTaskName.isEmpty() && FileExists(Task.ActTaskName) ? Task.ActTaskName : QString();
}

QString TBackupForm::NewBackupTask(const QString &ADir, bool AFtp, const TFtpParams &AFtpPar)
{
    // Only a cancelled wizard stops here. If the wizard is switched off or ends with another
    // answer, the window opens with the task that NewTaskWithWizard left behind.
    if (NewTaskWithWizard(ADir, AFtp, AFtpPar) == mrCancel)
        return QString();
    exec();
    return !Task.ActTaskName.isEmpty() && FileExists(Task.ActTaskName) ? Task.ActTaskName : QString();
}

// Tells whether the task has a file that a schedule can run. A new task is refused without a
// question, while a changed one goes through QuerySaveTask. Declining to save a task that has a
// file also passes, and its stored state then counts. The name is tested last because saving can
// set it.
bool TBackupForm::TaskFileSaved()
{
    // A schedule runs the task file: it must be saved first.
    return !(Task.EditStatus == TEditStatus::esNew
             || (Task.EditStatus == TEditStatus::esChanged && QuerySaveTask() != 0) || Task.ActTaskName.isEmpty());
}

void TBackupForm::sbAutoClick()
{
    if (!Seams.AddSchedule || !TaskFileSaved())
        return;
    const QString taskFile = Task.ActTaskName;
    const QPoint at = GetScreenBottomRight(sbAuto);
    const QList<int> schedules = Seams.SchedulesOf ? Seams.SchedulesOf(taskFile) : QList<int>();
    // Set once the user has chosen to add another schedule, so that AddSchedule is told the
    // question was already answered.
    bool noPrompt = false;
    if (!schedules.isEmpty()) {
        const int answer = ShowSelectDialogAt(
            at, Tr("Backup task") + QStringLiteral(": ") + QFileInfo(taskFile).fileName(),
            Tr("This task has already a time schedule!\r\nAdd new or edit existing time schedule?"), mtConfirmation,
            {}, {Tr("Add"), Tr("Edit")}, QString(), 0, 0, QString());
        // Answers follow the order of the buttons: 0 is Add, 1 is Edit. Anything else leaves both
        // the window and the schedules as they are.
        if (answer == 1) {
            if (Seams.ShowSchedule)
                Seams.ShowSchedule(schedules.first());
            close();
            return;
        }
        if (answer != 0)
            return;
        noPrompt = true;
    }
    if (Seams.AddSchedule(at, taskFile, noPrompt))
        close();
}

void TBackupForm::sbSchedulerClick()
{
    if (!Seams.NewScheduledTask || !TaskFileSaved())
        return;
    Seams.NewScheduledTask(Task.ActTaskName);
}

void TBackupForm::itmEditSchedClick()
{
    // A name containing a space or a comma is quoted, so that it stays one item in the text handed
    // over.
    if (Seams.EditScheduledTask)
        Seams.EditScheduledTask(QuoteIfContains(Task.ActTaskName, QStringLiteral(" ,")));
}

bool TBackupForm::CreateShortcut(const QString &ATaskName)
{
    const QList<TScheduleChoice> schedules =
        Seams.ShortcutSchedules ? Seams.ShortcutSchedules() : QList<TScheduleChoice>();
    return CreateTaskShortcut(ATaskName, schedules, Seams.EditDesktopShortcut, ProcessPos());
}

bool TBackupForm::CreateMultiShortcut(const QStringList &ATaskNames, const QString &AName)
{
    return CreateMultiTaskShortcut(ATaskNames, Seams.EditDesktopShortcut, ProcessPos(), {}, AName);
}

void TBackupForm::DesktopItemClick()
{
    CreateShortcut(Task.ActTaskName);
}

void TBackupForm::itmSeveralTasksClick()
{
    if (!Seams.OpenFileNames)
        return;
    const QStringList files =
        Seams.OpenFileNames(Tr("Select one or more backup tasks for desktop shortcut"), TaskDir, true, true);
    if (!files.isEmpty())
        CreateMultiShortcut(files);
}

// Creates a new task from the wizard's answers. mrCancel leaves the open task untouched; other
// results replace it with an empty one, and only mrYes carries the wizard's values over and saves
// them.
int TBackupForm::NewTaskWithWizard(const QString &ATargetDir, bool AFtpTarget, const TFtpParams &AFtpSettings)
{
    TBackupTask buta;
    buta.TargetDir = ATargetDir;
    buta.FtpTarget = AFtpTarget;
    buta.FtpSettings = AFtpSettings;
    // With the wizard switched off this value remains: the task is cleared, nothing is copied, and
    // the caller continues with an empty task.
    int result = mrNo;
    if (ProgSettings.OtherSettings.UseWizard) {
        TWizardSeams seams;
        seams.ChooseFolder = Seams.ChooseFolder;
        seams.SaveName = [this](const QString &Proposed) {
            return SelectSaveName(JoinPath(TaskFolderOf(QString()), Proposed), Tr("Save current task"));
        };
        seams.FreeAutoTask = Seams.FreeAutoTask;
        result = ExecuteWizard(buta, seams);
    }
    if (result == mrCancel)
        return result;
    // Must come after the cancel test and before the values are copied, because it resets every
    // task setting to its default.
    ClearTask();
    if (result != mrYes)
        return result;
    const auto &copy = ProgSettings.CopySettings;
    Task.BuFtp = buta.FtpTarget;
    // The kind of destination also selects the default buffer size, since FTP and folder targets
    // have separate settings.
    if (buta.FtpTarget) {
        Task.FtpPar = buta.FtpSettings;
        Task.TaskBufferSize = copy.FTPBufferSize;
    } else {
        Task.BuZiel = buta.TargetDir;
        Task.TaskBufferSize = copy.BufferSize;
    }
    Task.DestMode = buta.TargetMode;
    Task.ZipNameEdit = buta.ZipName;
    // The zip flag switches on both options, whereas boGzComp alone sets only cbCompress.
    Task.cbCompress = (buta.Options & (boGzComp | boZipComp)) != 0;
    Task.cbZipCompress = (buta.Options & boZipComp) != 0;
    Task.cbVerify = (buta.Options & boVerify) != 0;
    Task.SetEncryptMode((buta.Options & boEncrypt) != 0 ? EncryptAuto : EncryptOff);
    // A password from the wizard is stored as a fixed one; without it the encryption mode is set
    // but no password is kept in the task.
    if (!buta.EncPwd.isEmpty()) {
        Task.CryptPwd = buta.EncPwd;
        Task.cbFixPwd = true;
    }
    ShowTask();
    for (const QString &dir : buta.DirList)
        AddDirectory(dir, sdmNormal);
    // The schedule is set up only if the file was really written, because it refers to the task by
    // that name. A negative AutoNr means that no schedule was requested.
    if (SaveNewTask(buta.NewTaskName) && buta.AutoNr >= 0 && Seams.SetAutoTask)
        Seams.SetAutoTask(buta.AutoNr, buta.NewTaskName, buta.AutoMode, buta.AutoTime, buta.AutoDays, buta.Resume);
    ShowTask();
    return result;
}

// ---- Open and new -----------------------------------------------------------------------------

bool TBackupForm::InitTask()
{
    // Loads the task named by ActTaskName into the window, or prepares a new one under that name.
    // The old folder list and LastIndex go first, so the next row click cannot be mistaken for a
    // repeated one.
    ClearDirList();
    LastIndex = -1;
    bool loaded = false;
    if (!Task.ActTaskName.isEmpty() && FileExists(Task.ActTaskName)) {
        // FFilling marks the changes made while loading as coming from the program; it is taken
        // back right after the load, before the task is shown.
        FFilling = true;
        loaded = Task.LoadTaskFile(Task.ActTaskName, true, iaNone);
        FFilling = false;
    }
    if (loaded) {
        ACaptType = ctBuTask;
    } else {
        // The name is carried across the reset. A task called for by a name whose file does not
        // exist or cannot be loaded thus keeps it, and gets the ctNewTask caption instead of
        // ctNew.
        const QString name = Task.ActTaskName;
        Task.DirList.clear();
        Task.SetTaskDefaults();
        Task.ActTaskName = name;
        Task.EditStatus = TEditStatus::esNew;
        ACaptType = name.isEmpty() ? ctNew : ctNewTask;
    }
    ShowTask();
    return loaded;
}

// Puts the form back to an unnamed, empty task with status esNew. It asks nothing, so callers that
// could lose changes call QuerySaveTask first.
void TBackupForm::ClearTask()
{
    Task.SetTaskDefaults();
    ClearDirList();
    Task.ActTaskName.clear();
    ACaptType = ctNew;
    // Rounding down drops the time of day, so both limits of the period fall on whole days.
    const TDateTime today = std::floor(Now());
    Task.NewPeriod.Mode = tmAll;
    Task.NewPeriod.TmRef = trModify;
    Task.NewPeriod.DayTime = 0.25;
    Task.NewPeriod.Dat1 = today - 1461;
    Task.NewPeriod.Dat2 = today;
    Task.EditStatus = TEditStatus::esNew;
    ShowTask();
}

// Replaces the open task with the given file without asking about changes; the callers do that
// through QuerySaveTask. The recent list receives the name only after a successful load.
bool TBackupForm::OpenTask(const QString &FileName, bool ForRun)
{
    ClearDirList();
    ACaptType = ctBuTask;
    FFilling = true;
    const bool loaded = Task.LoadTaskFile(FileName, true, iaNone);
    FFilling = false;
    if (!loaded) {
        // The loader has said why; the reset task stays.
        Task.ActTaskName.clear();
        ACaptType = ctNew;
        ShowTask();
        return false;
    }
    Task.ActTaskName = FileName;
    AddRecent(FileName);
    ShowTask();
    Q_UNUSED(ForRun);
    return true;
}

void TBackupForm::OpenTaskDialog(const QString &InitialDir)
{
    // Results 0 and 1 let the action go on, 2 stops it. The question comes before the file dialog,
    // so a cancelled save spares the user the choice of a file.
    if (QuerySaveTask() >= 2)
        return;
    const QStringList files = Seams.OpenFileNames ? Seams.OpenFileNames(Tr("Select backup task"), InitialDir, true, false)
                                                  : QStringList();
    if (!files.isEmpty())
        OpenTask(files.first(), false);
}

void TBackupForm::LoadFromListClick(const QString &FileName)
{
    const QString name = ExpandTaskFileName(FileName, TaskExt);
    if (!FileExists(name)) {
        ShowErrorMessage(SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {name}));
        // The recent list may hold the name relative to the task folder or just as it was clicked,
        // so both spellings are removed.
        TaskList->RemString(RelativeToTaskDir(name));
        TaskList->RemString(FileName);
        return;
    }
    if (QuerySaveTask() < 2)
        OpenTask(name, false);
}

void TBackupForm::NewTaskItemClick()
{
    // The present destination is the starting point for the new task. It is passed as arguments
    // because ClearTask resets the task's own values on the way.
    if (QuerySaveTask() < 2)
        NewTaskWithWizard(BuZiel->currentText(), Task.BuFtp, Task.FtpPar);
}

// Asks for profile, destination and file name in turn and writes a task file from them. An empty
// answer ends it with false. The open task is not altered; TaskName is set only once the file
// exists.
bool TBackupForm::NewTbTask(QString &TaskName)
{
    if (!Seams.ChooseFolder)
        return false;
    const QString profile = Seams.ChooseFolder(Tr("Select Thunderbird profile folder to be backed up"),
                                               MailProfileStartDir());
    if (profile.isEmpty())
        return false;
    int resolved = 0;
    QString volume;
    // The start folder is derived from the open task's destination.
    const QString dest = Seams.ChooseFolder(Tr("Select destination directory"),
                                            DestDialogStartFolder(Task.BuZiel, resolved, volume));
    if (dest.isEmpty())
        return false;
    const QString name = SelectSaveName(TaskName, Tr("Save current task"));
    if (name.isEmpty())
        return false;
    try {
        // Writing reports failure by exception. It is turned into a message here so that the
        // caller needs to look only at the result.
        WriteMailProfileTask(name, profile, ExcludeTrailingDelimiter(dest), Task.DriveId);
    } catch (const Exception &e) {
        ShowErrorMessage(SafeFormat(Tr("Error saving task \"%s\"!"), {name}) + QStringLiteral("\r\n") + e.Message());
        return false;
    }
    TaskName = name;
    return true;
}

void TBackupForm::TbTaskItemClick()
{
    if (QuerySaveTask() >= 2)
        return;
    pcMain->setCurrentWidget(tsDirs);
    QString name = Task.ActTaskName;
    if (NewTbTask(name))
        OpenTask(name, false);
}

void TBackupForm::ResetCountItemClick()
{
    if (AskConfirmation(Tr("Reset backup version count?")))
        Task.BackupCount = 1;
}

// ---- Save -------------------------------------------------------------------------------------

int TBackupForm::QuerySaveTask()
{
    // Settles unsaved changes before the task is replaced. 0 means nothing is left to save, 1 that
    // a new task without a file is given up, and 2 that the action must stop. A hidden window or
    // an unchanged task gives 0 without a question.
    if (!isVisible() || Task.EditStatus != TEditStatus::esChanged)
        return 0;
    pcMain->setCurrentIndex(0);
    const bool hasFile = !Task.ActTaskName.isEmpty();
    const QString question = hasFile ? SafeFormat(Tr("Save changed task to \"%s\"?"), {Task.ActTaskName})
                                     : Tr("Save new backup task?");
    const TModalResult answer = AskYesNoCancelAt(ProcessPos(), question, mbYes);
    if (answer == mrNo) {
        // Declining is not the same in both cases. A task with a file is marked as saved, so the
        // question does not come back; a task without one keeps its status and returns 1, which
        // TaskFileSaved treats as a refusal.
        if (!hasFile)
            return 1;
        SetEditStatus(TEditStatus::esSaved);
        return 0;
    }
    if (answer != mrYes)
        return 2;
    const QString ask = Tr("Do you really want to save this task?");
    // A failed check counts like Cancel: the changed task stays open for correction.
    if (!CheckDestination() || !ConfirmRiskyOptions(ProcessPos(), ask))
        return 2;
    if (hasFile)
        SaveTask();
    else
        SaveTaskAs(false);
    // The save methods return nothing, so the edit status tells whether the file was written. A
    // cancelled file dialog or a wrong password leaves esChanged and gives 2.
    return Task.EditStatus == TEditStatus::esSaved ? 0 : 2;
}

// A task without a password may be overwritten freely. A cancelled prompt and a wrong entry both
// give false, and SaveTask shows the same message for either.
bool TBackupForm::CheckOverwritePassword()
{
    if (Task.TaskPwd.isEmpty())
        return true;
    QByteArray pwd;
    if (!QueryPasswordAnsi(GetScreenBottomLeft(bbSave), Tr("Save current task"),
                           SafeFormat(Tr("To overwrite the task file:\r\n%s\r\nrequires a password!"),
                                      {Task.ActTaskName}),
                           pwd))
        return false;
    return pwd == Task.TaskPwd;
}

void TBackupForm::SaveTask()
{
    if (!CheckOverwritePassword()) {
        ShowErrorMessage(Tr("Unauthorized attempt to overwrite the taskfile!"));
        return;
    }
    // The status changes only after a successful write, so a failed save leaves the task marked as
    // changed and the question will come again.
    if (Task.SaveTaskFile(Task.ActTaskName))
        SetEditStatus(TEditStatus::esSaved);
    UpdateTaskCaption();
}

// Saves to the known file if possible and moves over to "save as" for a task without a name or
// with a read-only file.
void TBackupForm::SaveTaskItemClick()
{
    if (!CheckTaskSettings(Tr("Do you really want to save this task?")))
        return;
    if (Task.ActTaskName.isEmpty()) {
        SaveTaskAs(false);
        return;
    }
    const int attr = FileGetAttr(Task.ActTaskName);
    // A negative value means that the attributes could not be read. It has to be excluded first,
    // because its set bits would otherwise look like the read-only flag.
    if (attr >= 0 && (attr & int(faReadOnly)) != 0) {
        ShowInfoMessage(Tr("The loaded task file is read only, save task using another name!"));
        SaveTaskAs(true);
        return;
    }
    SaveTask();
}

// Returns what to do with a fixed password: 0 retain, 1 edit, 2 clear. Without a fixed password
// the answer is 0 without a dialog. Callers take a negative result as cancelled.
int TBackupForm::AskFixedPasswordAction()
{
    if (!Task.cbFixPwd || Task.CryptPwd.isEmpty())
        return 0;
    return ShowSelectDialogAt(GetScreenBottomRight(bbSaveAs),
                              Tr("Backup task") + QStringLiteral(": ") + QFileInfo(Task.ActTaskName).fileName(),
                              Tr("This task is using a fixed password for encryption!\r\nHow should the password "
                                 "be processed?"),
                              mtConfirmation, {}, {Tr("Retain"), Tr("Edit"), Tr("Clear")}, QString(), 0, 0,
                              QString());
}

// Changes the password in the task itself. Action 0 does nothing, and a cancelled entry for action
// 1 keeps the old password.
void TBackupForm::ApplyFixedPasswordAction(int Action)
{
    if (Action == 1) {
        QByteArray pwd;
        if (EnterNewPasswordAnsiAt(GetScreenBottomRight(bbSaveAs), Tr("File encryption"), pwd, true, false,
                                   ProgSettings.OtherSettings.MinPwdLength))
            Task.CryptPwd = pwd;
    } else if (Action == 2) {
        Task.CryptPwd.clear();
        Task.cbFixPwd = false;
    }
}

QString TBackupForm::SelectSaveName(const QString &AFilename, const QString &Title)
{
    const QString dir = TaskFolderOf(AFilename);
    const QString name = AFilename.isEmpty() ? QString() : QFileInfo(AFilename).fileName();
    QString chosen = Seams.SaveFileName ? Seams.SaveFileName(Title, dir, name) : QString();
    // The extension is added only if the name has none: "daily" becomes "daily.buj", while
    // "daily.old" stays as it is. An empty result means cancelled and must not get an extension.
    if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += QLatin1Char('.') + TaskExt;
    return chosen;
}

// Saves the task under a name chosen by the user. With AskPassword the user first decides about a
// fixed password, and a cancelled answer ends the save before anything has changed.
void TBackupForm::SaveTaskAs(bool AskPassword)
{
    const int action = AskPassword ? AskFixedPasswordAction() : 0;
    if (action < 0)
        return;
    if (!CheckTaskSettings(Tr("Do you really want to save this task?")))
        return;
    const QString name = SelectSaveName(Task.ActTaskName, Tr("Save current task"));
    if (name.isEmpty())
        return;
    // Applied only after a name was chosen; cancelling the file dialog therefore leaves the
    // password alone.
    ApplyFixedPasswordAction(action);
    // Task files are told apart by their exact names.
    if (name != Task.ActTaskName) {
        // The schedules are looked up under the old name, which SaveNewTask replaces further down.
        const QList<int> schedules = Seams.SchedulesOf && !Task.ActTaskName.isEmpty()
                                         ? Seams.SchedulesOf(Task.ActTaskName)
                                         : QList<int>();
        if (!schedules.isEmpty()) {
            QStringList numbers;
            // Schedules are counted from zero inside and shown from one: the indices 0 and 2
            // appear as "1,3".
            for (int index : schedules)
                numbers.append(QString::number(index + 1));
            if (AskConfirmationAt(ProcessPos(),
                                  SafeFormat(Tr("The task \"%s\" is used for automatic backup %s.\r\nDo you want to "
                                                "replace it by the new task \"%s\"?"),
                                             {RelativeToTaskDir(Task.ActTaskName), numbers.join(QLatin1Char(',')),
                                              RelativeToTaskDir(name)}),
                                  mbYes)
                && Seams.RepointSchedule)
                for (int index : schedules)
                    Seams.RepointSchedule(index, name);
        }
        // The overwrite password belongs to the old file and does not pass to the new one. When
        // the same name is chosen, the other branch goes through SaveTask and its password check.
        Task.TaskPwd.clear();
        SaveNewTask(name);
    } else {
        SaveTask();
    }
}

// Writes the task to a file of its own and makes that the open task. The version count starts
// again at 1. The name, recent list and caption change only after the write has succeeded.
bool TBackupForm::SaveNewTask(const QString &FileName)
{
    Task.BackupCount = 1;
    if (!Task.SaveTaskFile(FileName))
        return false;
    Task.ActTaskName = FileName;
    AddRecent(FileName);
    if (Seams.TaskAdded)
        Seams.TaskAdded(FileName);
    ACaptType = ctBuTask;
    SetEditStatus(TEditStatus::esSaved);
    UpdateTaskCaption();
    return true;
}

// ---- Import and export ----------------------------------------------------------------------

void TBackupForm::ImportItemClick()
{
    // Takes folders from another task file into the open one. ActTaskName is not replaced, so a
    // later save still goes to the open task's own file.
    const QStringList files = Seams.OpenFileNames ? Seams.OpenFileNames(Tr("Import directories from other task"),
                                                                        TaskFolderOf(Task.ActTaskName), true, false)
                                                  : QStringList();
    if (files.isEmpty())
        return;
    FFilling = true;
    // The second argument is false here, unlike in OpenTask and InitTask, which load a whole task.
    Task.LoadTaskFile(files.first(), false, iaNone);
    FFilling = false;
    AddRecent(files.first());
    RefreshDirList();
    // The status is set by hand because FFilling was on during the load. Without it, closing the
    // window would not ask to save the imported folders.
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::ExportItemClick()
{
    TListItems items;
    for (int i = 0; i < int(Task.DirList.size()); ++i)
        items.append({DirItemText(i, false), TickedObject(QVariant(i), true)});
    if (!SelectItemsOfList(GetScreenBottomLeft(StartBtn), Tr("Select directories to be exported"),
                           Tr("A new backup task containing all selected directories will be created"),
                           Tr("Directories:"), items))
        return;
    QList<int> indices;
    for (int i = 0; i < items.size(); ++i)
        if (IsTicked(items[i].Object))
            indices.append(i);
    if (indices.isEmpty()) {
        ShowErrorMessage(Tr("No directories selected!"));
        return;
    }
    const int action = AskFixedPasswordAction();
    if (action < 0)
        return;
    const QString name = SelectSaveName(Task.ActTaskName, Tr("Save as new task for selected directories"));
    if (name.isEmpty())
        return;
    // The export is a new task of its own: the open task keeps its file,
    // its password and its state.
    const QString taskName = Task.ActTaskName;
    const QString loadedName = Task.LoadedTaskName;
    const QByteArray cryptPwd = Task.CryptPwd;
    const bool fixPwd = Task.cbFixPwd;
    const TEditStatus status = Task.EditStatus;
    QVector<int> sections;
    // Saving a part of the folders may renumber their sections. The old numbers are kept so that
    // the entries match the open task's own file again afterwards.
    for (const auto &entry : Task.DirList)
        sections.append(entry->SectionIndex);
    // The password choice is applied to the open task because the export is written from it; the
    // saved values then undo it. With "Clear", the new file has no password and the open task
    // still has its own.
    ApplyFixedPasswordAction(action);
    Task.SaveTaskFile(name, indices);
    // From here on everything is put back whether or not the save succeeded, so a failed export
    // also leaves the open task as it was.
    Task.ActTaskName = taskName;
    Task.LoadedTaskName = loadedName;
    Task.CryptPwd = cryptPwd;
    Task.cbFixPwd = fixPwd;
    for (int i = 0; i < int(Task.DirList.size()); ++i)
        Task.DirList[i]->SectionIndex = sections[i];
    // Comes last, so that the restoring itself cannot leave the task marked as changed.
    Task.SetEditStatus(status);
}

// ---- Checks -------------------------------------------------------------------------------------

bool TBackupForm::CheckSourceForMethod(const QString &Path, const QString &VolName, int SkipIndex)
{
    // The task file keeps one line per key: a stored line break would name
    // another folder.
    if (Path.contains(QLatin1Char('\n')) || Path.contains(QLatin1Char('\r'))) {
        ShowErrorMessageAt(ProcessPos(),
                           SafeFormat(Tr("The directory name \"%s\" contains a line break, which a task file "
                                         "cannot store!"),
                                      {ShownText(Path)}));
        return false;
    }
    const TMethodSources sources = MethodSourcesOf(Task);
    const TMethodSource source = MethodSourceOf(Path, VolName);
    // An empty path means that no folder is being added: the null pointer asks for a check of the
    // present sources alone. Otherwise the new source is tested together with them.
    const TMethodCheck check
        = ::CheckSourceForMethod(Task.DestMode, sources, Path.isEmpty() ? nullptr : &source, SkipIndex);
    if (check == TMethodCheck::Passed)
        return true;
    ShowErrorMessageAt(ProcessPos(), MethodCheckText(check));
    return false;
}

// All checks before a save or a start. They stop at the first failure, so the user sees one
// message at a time, and the questions about risky options come only when everything else has
// passed.
bool TBackupForm::CheckTaskSettings(const QString &Question)
{
    if (!Task.BuFtp && !ValidDestPath(Task.BuZiel)) {
        ShowErrorMessageAt(ProcessPos(), IllegalDestText());
        return false;
    }
    // An FTP target has no local path that could coincide with the root of a source, so this test
    // is limited to folder destinations.
    if (!Task.BuFtp) {
        const QString dest = GetVolumePath(Task.BuZiel, false);
        if (IsDestOnSourceRoot(Task.DestMode, dest, DriveOf(dest), MethodSourcesOf(Task))) {
            ShowErrorMessageAt(ProcessPos(), DestOnSourceRootText());
            return false;
        }
    }
    return CheckSourceForMethod(QString(), QString(), -1) && CheckDestination()
           && ConfirmRiskyOptions(ProcessPos(), Question);
}

// Checks that there is something to back up and somewhere to put it. It is not a pure test: it can
// ask for a missing destination or tidy its spelling, and both mark the task as changed.
bool TBackupForm::CheckDestination()
{
    if (Task.DirList.empty()) {
        ShowErrorMessageAt(ProcessPos(), Tr("You must select at least one directory for backup!"));
        return false;
    }
    if (Task.BuFtp) {
        // Only the server and user name are required here; no connection is attempted, and the
        // folder checks below do not apply.
        if (!Task.FtpPar.Host.isEmpty() && !Task.FtpPar.Username.isEmpty())
            return true;
        // The FTP settings page of the window comes later.
        ShowErrorMessageAt(ProcessPos(), Tr("Please specify FTP server and username"));
        return false;
    }
    if (Task.BuZiel.isEmpty()) {
        if (!AskErrorConfirmationAt(ProcessPos(), Tr("Please select a destination directory for your backup!"),
                                    mbYes))
            return false;
        const QString dir = Seams.ChooseFolder ? Seams.ChooseFolder(Tr("Select destination directory"), DocumentsDir)
                                               : QString();
        if (dir.isEmpty())
            return false;
        BuZiel->setEditText(ExcludeTrailingDelimiter(dir));
        SetEditStatus(TEditStatus::esChanged);
        return true;
    }
    const QString tidy = NormalizeDestPath(Task.BuZiel);
    if (tidy != Task.BuZiel) {
        BuZiel->setEditText(tidy);
        // Tidying alters what will be stored, so the task counts as changed even though the user
        // typed nothing.
        SetEditStatus(TEditStatus::esChanged);
    }
    // The run's own check of destination and sources.
    const QString dest = ExpandPathPlaceholders(GetVolumePath(Task.BuZiel, false));
    TRunPaths paths;
    paths.DestMode = Task.DestMode;
    paths.Dest = dest;
    paths.RealDest = RealPathOf(dest);
    paths.Sources = CollectRunSources(Task, dest);
    const TRunPathCheck check = CheckRunPaths(paths);
    if (check != TRunPathCheck::Passed) {
        ShowErrorMessageAt(ProcessPos(), RunPathCheckText(check, dest));
        return false;
    }
    return true;
}

// Has to match the conditions in ConfirmRiskyOptions. StartBackup relies on it to skip its own
// question, so a new risky option added in only one place would be asked twice or not at all.
bool TBackupForm::HasRiskyOptions() const
{
    return Task.cbSourceDelete || (Task.ClearDest && Task.DestMode < FirstZipDestMode);
}

// Puts a separate warning for each risky option that is on. With both on, the user has to agree
// twice, and the first refusal ends it.
bool TBackupForm::ConfirmRiskyOptions(QPoint Pos, const QString &Question)
{
    if (Task.cbSourceDelete
        && !AskConfirmationAt(Pos,
                              Tr("You selected the option \"Delete source files after backup\"!\r\nAfter a successful "
                                 "backup, the files will be deleted at source!\r\n")
                                  + Question,
                              mbYes))
        return false;
    if (Task.ClearDest && Task.DestMode < FirstZipDestMode
        && !AskConfirmationAt(Pos,
                              Tr("You selected one of the backup modes \"Full\", \"Differential\" or "
                                 "\"Incremental\"!\r\nThis will delete the destination directory before backup!\r\n")
                                  + Question,
                              mbYes))
        return false;
    return true;
}

// ---- Start ----------------------------------------------------------------------------------------

void TBackupForm::StartBackup(bool Simulate)
{
    // Set before the callback is tested, so the chosen kind of run is recorded even if none is
    // installed.
    DoBackup = !Simulate;
    if (!Seams.StartBackup)
        return;
    // No scan of the selection pages may run inside the run's event loops.
    const bool busy = UpdateBusy;
    // While this is set, row clicks are ignored and queued scans keep postponing themselves. The
    // earlier value is kept and restored afterwards instead of simply clearing the flag.
    UpdateBusy = true;
    // Renews the folder data before the task is handed over, as the run is given this same task
    // object.
    if (Task.ScanDirs)
        RescanDirs(Task, true, true);
    const QPoint pos = GetScreenBottomLeft(StartBtn);
    Seams.StartBackup(
        pos, Task, DoBackup,
        [this, pos] {
            // The first callback decides whether the run may begin: the settings must pass, and
            // the user must have agreed at least once.
            const QString question = Tr("Do you really want to execute this task?");
            // Risky options have asked the question already.
            return CheckTaskSettings(question) && (HasRiskyOptions() || AskConfirmationAt(pos, question, mbYes));
        },
        [this] {
            const QString name = SelectSaveName(Task.ActTaskName, Tr("Save current task"));
            // The second callback saves the task under a chosen name. It returns false both for a
            // cancelled dialog and for a failed write.
            return !name.isEmpty() && SaveNewTask(name);
        });
    UpdateBusy = busy;
    RefreshDirList();
}

void TBackupForm::StartBtnClick()
{
    StartBackup(false);
}

void TBackupForm::itmSimBackupClick()
{
    StartBackup(true);
}

// Puts a chosen time placeholder into the zip name; a cancelled choice changes nothing.
void TBackupForm::PhZipBtnClick()
{
    const QString ph = SelectPlaceholder(GetScreenBottomRight(PhZipBtn), ptTime, QString());
    if (ph.isEmpty())
        return;
    // With one zip per root directory the name has a fixed pattern, so the whole text is replaced.
    // In the other modes the placeholder goes in at the cursor and replaces selected text.
    if (Task.DestMode == DestModeZipByRootDir)
        ZipNameEdit->setText(Tr("<root directory>") + QLatin1Char('-') + ph);
    else
        ZipNameEdit->insert(ph);
    // Copied after either branch, so the task holds exactly the text that the field now shows.
    Task.ZipNameEdit = ZipNameEdit->text();
    SetEditStatus(TEditStatus::esChanged);
}
