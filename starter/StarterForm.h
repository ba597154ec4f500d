// The starter's main window: edits the backup groups (account, password,
// status window, options, task files), tries a run, makes desktop
// shortcuts and scheduled tasks that start the starter unattended, edits a
// task file and starts other programs under the group's account.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "starter/StarterRun.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>

#include <functional>

class TMainForm : public TVxForm
{
    Q_OBJECT
public:
    // Run holds the settings read and the run state; Place where they are.
    TMainForm(TStarterRun &Run, const TStarterIniPlace &Place, QWidget *Parent = nullptr);

    void retranslate() override;

    // Shows group Index (-1: none) in the controls.
    void ShowGroup(int Index);
    // Copies the controls into the group shown.
    void StoreGroup();
    // Writes VxStarter.ini; false (after an error box) when it failed.
    bool SaveSettings();
    // Adds a group of that name and shows it, or shows the existing one
    // (after asking). False for a name with "," (the command line
    // separates groups by commas) or an empty one.
    bool AddGroup(const QString &Name);
    void UpdateDelayControls();
    // Adds task files ticked at the end of the list.
    void AddTaskFiles(const QStringList &Files);
    // The run of the shown group from the window.
    void StartBackup();
    // The preset command line of shortcuts and scheduled tasks.
    QString PresetCommandLine() const;
    // The desktop shortcut Name with CmdLine (the groups and options) in
    // the desktop folder; false (after an error box) when it failed.
    bool CreateDesktopShortcut(const QString &Name, const QString &CmdLine);

    // Outside dialogs, replaceable in tests.
    std::function<QStringList()> SelectTaskFiles;
    // The scheduled tasks that start the starter. ConnectScheduler connects
    // to the scheduler (false with the reason in Error); it is set only
    // where the window is shown on a display and called once, when the
    // window first shows (or a scheduler button is used). Unset: scheduled
    // tasks are not available.
    std::function<bool(QString &Error)> ConnectScheduler;
    // The wizard for a new task Name that starts the starter with CmdLine;
    // Retry repeats a call that returned mrRetry.
    std::function<TModalResult(const QString &Name, const QString &CmdLine, bool Retry)> NewScheduledTask;
    // The wizard on an existing task of the starter: AIndex 0 picks one
    // (Groups, the comma text of the group names, goes to the shortcut
    // dialog first), n > 0 task n of the folder after mrRetry. Nr and Trg
    // out: the task and trigger of the attempt. mrNo: there is none.
    std::function<TModalResult(int AIndex, int ATrgIndex, const QString &Groups, int &Nr, int &Trg, bool Retry)>
        EditScheduledTask;
    // Whether the scheduler is connected, connecting on first use; Error
    // says why not.
    bool SchedulerReady(QString &Error);

    // The text viewer's printer settings: [Printer] of the main program's
    // settings file.
    TPrinterSettings PrinterSettings;

    int TaskIndex = -1;
    QString UserPwd;

    QLabel *laTasks;
    QComboBox *cbTasks;
    TKqButton *bbNewGroup;
    TKqButton *bbEditGroups;
    QLabel *laAccount;
    QLineEdit *edAccount;
    QGroupBox *gbPassword;
    QRadioButton *rbPwdPrompt;
    QRadioButton *rbPwdFixed;
    TKqButton *btnUserPwd;
    QGroupBox *rgStatus;
    QRadioButton *rbStatus[5];
    QButtonGroup *StatusGroup;
    QWidget *paStat;
    QLabel *laWait;
    QSpinBox *reWait;
    QCheckBox *cbSplash;
    QCheckBox *cbSound;
    QCheckBox *cbParallel;
    QCheckBox *cbDelay;
    QSpinBox *reDelay;
    QCheckBox *cbRunAs;
    QLabel *laLogDir;
    QLineEdit *edLogDir;
    TKqButton *bbLogDir;
    QLabel *laTaskList;
    QListWidget *lbTasks;
    TKqButton *bbAddTask;
    TKqButton *bbRemTask;
    TKqButton *UpBtn;
    TKqButton *DownBtn;
    TKqButton *bbEdit;
    TKqButton *bbShowVxLog;
    QCheckBox *cbMail;
    TKqButton *MailBtn;
    TKqButton *bbStart;
    TKqButton *bbStartApp;
    TKqButton *bbNewWinTask;
    TKqButton *bbEditWinTask;
    TKqButton *bbDesktop;
    TKqButton *bbShowLog;
    TKqButton *bbInfo;
    TKqButton *bbHelp;
    TKqButton *bbQuit;
    QLabel *laVersion;
    TSVGIconImageList *imlGlyphs;

protected:
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    TTaskProperties *Group() const;
    void FillTaskItem(QListWidgetItem *Item, const QString &Path, bool Checked);
    void NewGroupClick();
    void EditGroupsClick();
    void FixedPasswordClick(bool FromButton);
    void RemoveTaskClick();
    void MoveTask(int Delta);
    void EditTaskClick();
    void LogDirClick();
    void ShowStarterLog();
    void ShowTaskLog();
    void DesktopClick();
    void NewWinTaskClick();
    void EditWinTaskClick();
    void ShowLogFile(const QString &Title, const QString &File, const QString &Section);
    void MailClick(bool FromBox);
    void StartAppClick();

    TStarterRun &FRun;
    TStarterIniPlace FPlace;
    bool FFilling = false;
    bool FSchedulerTried = false;
    QString FSchedulerError;
};

// The main program's log of TaskFile: "" without a readable task file;
// its [Global] LogName with "%taskname%" and the log placeholders expanded
// (the default log without one); a relative name below GroupLogDir when
// that folder exists, else below the log folder.
QString GetTaskLogFileName(const QString &TaskFile, const QString &GroupLogDir);

class TShortcutDialog;
// The checks of the shortcut dialog when it is confirmed: a group selected,
// a name without "* ? < > : \" / \ |" or control characters.
bool StarterShortcutChecks(TShortcutDialog *D);

// Shows the window and runs the event loop until it closes; 0.
int ShowStarterWindow(TStarterRun &Run, const TStarterIniPlace &Place);
