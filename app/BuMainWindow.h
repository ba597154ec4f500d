// The window of the main program ("control panel"): the frame with its
// pages, status bar and keys, and the first page, the user's list of backup
// tasks with comment lines and the details of the selected task. What the
// program runs goes through TBuMainForm; the window holds no run logic.
//
// Where these are implemented:
//   BuMainWindow.cpp       the frame: pages, status bar, keys, position,
//                          the settings file at the close
//   BuMainWindowTasks.cpp  the backup task list and its commands
//   BuMainWindowSchedules.cpp  the page of the internal schedules
//   BuMainWindowTools.cpp  the tools page: restore, verify and cleanup lists
//   BuMainWindowTray.cpp   the tray menu and its fallback button
//   BuMainWindowMenu.cpp   the main menu and the utilities menu
//   BuMainWindowPrefs.cpp  the preferences command
#pragma once

#include "app/BackupTaskPanel.h"
#include "app/BuMainForm.h"
#include "app/DeleteTaskFiles.h"
#include "app/RunTasks.h"
#include "app/SchedulerPage.h"
#include "app/SettingsFile.h"
#include "app/ToolTaskPage.h"
#include "controls/AppListDlg.h"
#include "controls/LangUtils.h"
#include "core/settings/FtpParams.h"
#include "schedule/AutoTaskList.h"

#include <QIcon>
#include <QListWidget>
#include <QMainWindow>
#include <QStackedWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QUrl;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSystemTrayIcon;
class QTimeEdit;
class QTimer;
class TZeigFortschritt;
class QToolButton;
class QTreeWidget;
class TCheckComboBox;
class TKqButton;
class TSVGIconImageList;

// A log file as the viewer is to show it.
struct TLogView
{
    QString File;
    bool Modal = false;
    unsigned Buttons = 0; // TShowDlgButtons
    int Line = 1;         // -1: at its end
    int CodePage = 0;     // 0: by its mark, else the system's
};

// What the window asks of the rest of the program. Empty members take the
// default named with them.
struct TBuMainWindowSeams
{
    // Opens the task file in the task window on page APageIndex; the file
    // after the window closed, else "". Default: none (nothing opens).
    std::function<QString(const QString &TaskFile, int APageIndex)> EditBackupTask;
    // A new task in the task window, starting from a destination folder or
    // FTP settings; the saved file, else "". Default: none.
    std::function<QString(const QString &Dir, bool Ftp, const TFtpParams &FtpPar)> NewBackupTask;
    // The open dialog for task files (several): the chosen files, none when
    // cancelled. Default: a file dialog.
    std::function<QStringList(const QString &Title, const QString &Dir, const QString &Name)> SelectTaskFiles;
    // Starts the program Program with the argument vector Args (Args[0] the
    // name it sees) and does not wait. Default: the process runner.
    std::function<void(const QString &Program, const QStringList &Args)> StartProcess;
    // Moves a task file to the top of the task window's recent tasks.
    // Default: nothing.
    std::function<void(const QString &TaskFile)> AddRecentTask;
    // Whether the task window is open. Default: no.
    std::function<bool()> EditorVisible;
    // The alternating-schedule dialog; true when confirmed. Default: the
    // dialog.
    std::function<bool(TDateTime NextTime, TSchedule &Sched)> EditAlternatingSchedule;
    // The open dialog for one backup task file; "" when cancelled.
    // Default: a file dialog.
    std::function<QString(const QString &Title, const QString &Dir)> SelectTaskFile;
    // Shows a log file. Default: Form's ShowLog seam.
    std::function<void(const QString &LogFile)> ShowLog;
    // Puts text on the clipboard. Default: the application's clipboard.
    std::function<void(const QString &Text)> CopyToClipboard;
    // The desktop asks before the session ends (logoff schedules can run).
    // Default: the session layer's answer.
    std::function<bool()> CanQuerySessionEnd;
    // Why the desktop's task scheduler cannot be used ("" when it can).
    // Default: the result of ConnectScheduler.
    std::function<QString()> SchedulerError;
    // The program's connection to the scheduler, asked for when the window
    // is first shown; nullptr with the reason in Error. None: the scheduler
    // is not used (batch and offscreen starts).
    std::function<TWinTaskScheduler *(QString &Error)> ConnectScheduler;
    // The scheduled-task wizard on a backup start (see TSchedulerPageSeams).
    // None: the page's commands do nothing.
    std::function<TModalResult(int AIndex, int ATrgIndex, const QString &ATask, int &ATaskNr, int &ATrgNr,
                               bool Retry)>
        EditScheduledTask;
    std::function<TModalResult(int AIndex, int ATrgIndex)> DeleteScheduleTrigger;
    // A scheduled task for a restore, verify or cleanup task file.
    std::function<void(TToolKind Kind, const QString &TaskFile)> ScheduleToolTask;
    // The task window's desktop shortcut of one task, and of several tasks
    // under the name Name (both ask first); true when one was written.
    std::function<bool(const QString &TaskFile)> CreateShortcut;
    std::function<bool(const QString &Name, const QStringList &TaskFiles)> CreateMultiShortcut;
    // The question how a backup started from the tray menu ends (mrOk,
    // StartImmStandby, StartImmHibernate, mrCancel). Default: its dialog.
    std::function<int(QPoint Pos, const QString &Label)> AskStartImmediate;
    // Ends the program (not to the background). Default: the window closes
    // and the application quits.
    std::function<void()> EndProgram;
    // The icon of a tray look (0 white, 1 yellow, 2 old style); a null icon
    // is missing. Default: the program's icon set.
    std::function<QIcon(int Look)> TrayLookIcon;
    // The information window of a click on the tray icon: its answer.
    // Default: the information dialog.
    std::function<int(const QString &Title, const QString &Text, const QString &Button, QPoint Pos)> ShowInfo;
    // Whether the desktop has a tray. Default: Qt's answer.
    std::function<bool()> TrayAvailable;
    // The progress window of the runs, nullptr while there is none.
    // Default: none.
    std::function<TZeigFortschritt *()> ProgressWindow;
    // Opens the help at Topic ("" the overview). Default: the help files.
    std::function<void(const QString &Topic)> ShowHelp;
    // The manual update check. Default: the server is not available (no
    // update server configured).
    std::function<void()> CheckForUpdate;
    // Puts the task window at its default place and size. Default: nothing.
    std::function<void()> ResetTaskWindow;
    // The file dialog of "Delete task files": several existing files
    // chosen in Dir, Filters as Qt writes them, FilterIndex from 1; none
    // when cancelled. Default: a file dialog.
    std::function<QStringList(const QString &Title, const QString &Dir, const QStringList &Filters, int FilterIndex)>
        SelectFilesToDelete;
    // Drops a deleted backup task from the task window's recent tasks.
    // Default: nothing.
    std::function<void(const QString &TaskFile)> RemoveRecentTask;
    // Puts the task window at its default position and/or size. Default:
    // nothing.
    std::function<void(bool Position, bool Size)> DefaultTaskWindow;
    // After a language switch (for windows that are not top-level).
    // Default: nothing.
    std::function<void()> LanguageChanged;
    // The log viewer. Default: the shared text viewer.
    std::function<void(const TLogView &View)> ViewLog;
    // The open dialog of a log file starting in Dir; "" when cancelled.
    // Default: a file dialog.
    std::function<QString(const QString &Dir)> SelectLogFile;
    // The date selection of "Delete old log files". Default: its dialog.
    std::function<bool(const QString &Title, TDateSelection &Sel)> SelectDate;
    // Opens a document or web address in the desktop's application.
    // Default: QDesktopServices.
    std::function<void(const QUrl &Url)> OpenUrl;
    // The string-list dialog of a report. Default: the program's list
    // dialog at Pos.
    std::function<void(QPoint Pos, const QString &Title, const QString &Desc, const QString &Status,
                       const QStringList &List)>
        ShowStringList;
    // The archive an import reads: an existing file, "" when cancelled.
    // Default: a file dialog in Dir.
    std::function<QString(const QString &Title, const QString &Dir)> SelectImportArchive;
    // The preferences on page Page (0 view ... 8 other). Default: none.
    std::function<void(int Page)> EditSettings;
    // The preferences dialog on page AIndex over Settings; true on OK.
    // Default: the dialog.
    std::function<bool(int AIndex, TVxSettings &Settings)> EditPreferences;
    // Keeps the progress window of the runs on top or not. Default:
    // nothing (no progress window).
    std::function<void(bool OnTop)> SetStatusOnTop;
    // The settings file and its appearance file moved (IniName,
    // ConfigFileName). Default: nothing.
    std::function<void()> SettingsMoved;
};

class TBuMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Pages of pcMain; the ones beside the backup tasks are empty places.
    enum TPage { pgBackup, pgSchedules, pgTools, pgScheduler, PageCount };
    // Sub-pages of the tools page.
    enum TToolsPage { tpCleanup, tpRestore, tpVerify };

    explicit TBuMainWindow(TBuMainForm &Form, QWidget *Parent = nullptr);
    ~TBuMainWindow() override;

    TBuMainWindowSeams Seams;
    TBuMainForm &Form;

    // ---- Frame ----
    // Takes the list, current task and position from Form.Main and shows
    // the window (FormShow).
    void ShowControlPanel();
    void ShowPage(TPage Page);
    // The backup page; without a task in the list the task selection opens
    // when the task folder holds task files, else a new task.
    void sbBackupClick();
    TPage CurrentPage() const { return TPage(pcMain->currentIndex()); }
    // Status bar: program and version, user, printer.
    void ShowStatusBar();
    // The list and current task back into Form.Main.
    void StoreState();
    void retranslate();
    // The internal schedule Index (1 to 16) asked for by its key; the
    // schedules page shows it once it exists.
    int RequestedSchedule = 0;
    // Called when the window has closed and the settings file is written.
    std::function<void()> Closed;

    // ---- Backup task list ----
    TTaskList Tasks() const;
    void SetTasks(const TTaskList &List);
    QString CurrentTask() const { return FCurrentTask; }
    void SetCurrentTask(const QString &TaskFile) { FCurrentTask = TaskFile; }
    QList<int> SelectedRows() const;
    // The files of the selected task lines, in list order.
    QStringList SelectedTaskFiles() const;
    void SelectRows(const QList<int> &Rows, int Current);

    bool SelectCurrentTask();
    void AddBackupTask(const QString &AFilename);
    void InsertCurrentTask(const QString &FileName);
    void EditCurrentTask(int APageIndex);
    QStringList SelectTaskFiles(bool KeepName);

    void bbBuOpenClick();
    void bbBuNewClick();
    void bbBuEditClick() { EditCurrentTask(0); }
    void bbBuUpClick() { MoveSelected(true); }
    void bbBuDownClick() { MoveSelected(false); }
    void bbBuRemoveClick();
    void bbBuRemAllClick();
    void bbBuSortClick();
    void bbCommentClick();
    void bbBuStartClick();
    // A new schedule for the current task, asked below the button.
    void bbBuAddScheduleClick();
    // The schedules page with the schedule of the selected line of the
    // task's schedules.
    void bbBuEditScheduleClick();
    // A scheduled task for the selected tasks; the scheduler page on success.
    void bbBuSchedulerClick();
    // A desktop shortcut for the current task, or one for the selected ones.
    void bbBuShortcutClick();
    void lbMyBackupsClick();
    void lbMyBackupsDblClick();
    void EnableTaskButtons(bool Value);

    // ---- Scheduled tasks ----
    // A new scheduled task for the backup task files TaskNames (a comma
    // list, each quoted when it holds a blank or a comma); on success the
    // scheduler page shows it. False when cancelled or unavailable.
    bool NewScheduledTask(const QString &TaskNames);
    // The scheduler page with scheduled task Index (-1: as it was); without
    // a scheduler its connection error.
    void ShowSchedulerPage(int Index);

    // ---- Preferences ----
    // The preferences dialog on page AIndex (0 view .. 8 other), then what
    // changed takes effect: the files are written, tool tips, folders,
    // printer and the stay-on-top mode applied, a moved settings folder
    // used; a new icon style offers a restart.
    void EditSettings(int AIndex);

    // ---- Tools page ----
    TToolTaskPage *ToolPage(TToolKind Kind) const;
    // Shows the tab of Kind with its list; true when the list is not empty.
    bool ShowToolsPage(TToolKind Kind);
    // Opens a restore, verify or cleanup task file (by its extension) in its
    // dialog, then shows its kind's sub-page: 1, 2 or 3, 4 when nothing was
    // saved or the kind is none of them.
    int EditToolFile(const QString &FileName);
    // The scheduler's error text, "" when it can be used.
    QString SchedulerError() const;
    // True once the window asked for the scheduler (SchedulerError tells
    // the answer).
    bool SchedulerAsked() const { return FSchedulerAsked; }
    // Connects to the scheduler once (Seams.ConnectScheduler) and hands the
    // connection to the scheduler page.
    void ConnectScheduler();
    void WireSchedulerPage();
    TToolTaskPage *pgRestore, *pgVerify, *pgCleanup;
    // The page of the scheduled tasks that start this program.
    TSchedulerPage *pgWinSched;
    TWinTaskScheduler *FTaskScheduler = nullptr;
    bool FSchedulerAsked = false;
    QString FSchedulerError;
    QToolButton *sbRestore, *sbVerify, *sbCleanup, *sbViewLog;
    QString ToolLogFile; // the log of the task the tools page shows

    // ---- Tray menu ----
    // The tray icon with its menu, or without a tray the menu button.
    void InstallTrayMenu();
    void BuildTaskMenu();
    void ClearTaskMenu();
    // A choice of "Start backups": 0 all "By request", n schedule n.
    void itStartBackupClick(int Tag);
    // Standby, shutdown, restart, hybrid or log off, after the pending
    // logoff backups when WithBackup (nothing when they end in brError).
    void StandbyClick(bool WithBackup);
    void EndSessionClick(TDownMode Mode, bool WithBackup);
    // The tray look Look (0..2) shown and stored as "OldIcon".
    void SetTrayLook(int Look);
    void ShowControlPanelInfo();
    // A click on the tray icon, left or right, as the program's state
    // decides (TrayClick.h).
    void TrayIconClick(bool Left);
    // Closes the window and lets the program end, whatever "Keep running
    // in background" says.
    void CloseToEnd();
    // Writes the settings file as closing does, without closing: a task or
    // schedule made is kept even when the session ends without a close.
    void SaveSettings();
    // The window closes into the tray; without one it is minimised.
    bool HasTrayIcon() const { return TrayIcon != nullptr; }
    // Needs no window: the task window shows it too.
    static void ShowVersionInfo();
    // Starts the program ProgName (relative: in the program folder) with
    // the arguments Args; a file that is no program opens in the desktop's
    // application for it; "Program "%s" not found!" when it is not there.
    void StartProgram(const QString &ProgName, const QStringList &Args = {});
    // The arguments of the external restore program for the current backup
    // task: its destination folder, and for Zip the task's zip name first.
    QStringList RestoreProgramArgs(bool Zip) const;
    void CheckForUpdate();
    // Window places and sizes back to their defaults, then the window.
    void ResetProgram();
    // The text the tray icon's tip shows after the program's name during a
    // run: " - 40%", with the task's name and the action in front.
    void SetProgressInfo(const QString &Action, const QString &Name, int Progress);
    // The tip without progress once the run has ended.
    void ClearProgressInfo();
    // The tray icon's animation: frame 1 of Letter now, the next every
    // 200 ms; at the end the idle icon (GetTrayIcon after a backup, else
    // the action's own).
    void StartIconAnimate(QChar ID);
    void StopIconAnimate(bool IsBackup);
    // The idle icon: the error icon while failed runs wait to be looked at.
    QIcon GetTrayIcon() const;
    bool IconAnimating() const;
    int IconFrame() const { return FIconFrame; }
    QString ProgressInfo;
    QMenu *pmTaskbar, *itStartBackup, *itRestoreMenu, *itVerifyMenu, *itCleanupMenu;
    QAction *itWhiteIcon, *itYellowIcon, *itOldIcon;
    QSystemTrayIcon *TrayIcon = nullptr;
    QToolButton *sbTrayMenu;
    bool InfoShowing = false;

    // ---- Main menu (BuMainWindowMenu.cpp) ----
    QMenu *pmMain, *pmUtils;
    QToolButton *sbMenu, *sbUtils;
    // Export and import of the settings and all task files.
    void pmiExportSettingsClick();
    void pmiImportSettingsClick();
    // Asks for the archive and imports it; true when a file was chosen.
    bool ImportSettingsArchive(bool ImportPrefs);
    // The help at Topic ("" the overview).
    void OpenHelp(const QString &Topic);
    // The user's utility programs at the end of pmUtils ([Utilities] of the
    // settings file).
    TAppList AppList;
    void EditUtilities();
    void LoadUtilities();
    void SaveUtilities();
    QMenu *pmiLanguage;
    QAction *pmiHelpContext;
    std::unique_ptr<TLanguageList> Languages;
    // The language Code (empty: the system's) for the program and every
    // window; nothing when it is in use.
    void SetLanguageClick(const TLangCodeString &Code);
    // The help item of the page shown: 0 backups, 1 schedules, 2 scheduler,
    // 3 to 5 the restore, verify and cleanup pages.
    int HelpTagOfPage() const;
    void SetHelpItem();
    void pmiChangelogClick();
    // The main window at 50, 50 (and the tool dialogs at their places) and
    // at its default size, as asked; the task window too.
    void SetDefaultLayout(bool Position, bool Size);
    void OpenAddress(const QString &Address);
    // Where the menu's messages appear: the bottom-left corner of the task
    // details.
    QPoint InfoPos() const;

    // ---- Delete task files (BuMainWindowDelete.cpp) ----
    void pmiDeleteClick();
    // The type the file dialog starts with: 1 backup tasks, on the tools
    // page 2 restore, 3 cleanup, 4 verify tasks, 5 all.
    int DeleteFilterIndex() const;
    // A deleted task file leaves its list (and the task window's recent
    // backup tasks).
    void DropDeletedTask(TTaskFileKind Kind, const QString &File);

    // ---- Log commands (BuMainWindowLogs.cpp) ----
    // Shows ALogName (the default log when empty); asks when it is missing.
    void ShowLog(const QString &ALogName, bool AShowModal);
    // The open dialog of a log file; true with the choice in AName.
    bool SelectLogFile(QString &AName);
    void UpdateLogView();
    void CloseLogView();
    // Seams.ShowLog when set, else ShowLog.
    void ShowLogFile(const QString &File);
    // The log of the task the page shown has selected.
    QString SelectedTaskLog() const;
    void pmiShowCurrentLogClick();
    void pmiDelCurrentLogClick();
    void pmiErrorLogClick();
    void pmiDeleteLogsClick();
    // A log of the log folder by its name, modal at its end (CodePage as
    // the viewer takes it); "not found" when missing.
    void ShowProtocolLog(const QString &Name, int CodePage);
    void DeleteProtocolLog(const QString &Name, const char *Question);

    // ---- Schedules page ----
    // The schedule AIndex in the editor; nothing for a negative index.
    void ShowAutoTask(int AIndex);
    // The editor's values into schedule AIndex; nothing for a negative one.
    void StoreAutoTask(int AIndex);
    // The overview list, schedule ASelIndex selected.
    void UpdateSchedules(int ASelIndex);
    void UpdateAutoFlags();
    void UpdateExitButton();
    void ChangeAutoMode(TAutoStart NewMode, bool Force);
    // A schedule made by the task wizard: schedule AutoNr runs the task
    // file NewTaskName with the wizard's mode, time, weekdays and catch-up.
    void SetAutoTask(int AutoNr, const QString &NewTaskName, TAutoStart AutoMode, TDateTime AutoTime,
                     unsigned AutoDays, bool Resume);
    // Gives the task file ATaskName a free schedule (asks at APos unless
    // NoPrompt) and shows it; false when refused or none is free.
    bool AddSchedule(QPoint APos, const QString &ATaskName, bool NoPrompt);
    // The first schedule without a name; -1 when all 16 are named.
    int GetFreeAutoTask() const;
    // The schedules page with schedule AIndex (-1: the one shown before).
    void ShowAutoBackups(int AIndex);
    QString GetSchedulesAsText() const;
    // The log mode of a backup task file (0 when it does not exist).
    static int ReadTaskLogMode(const QString &TaskFile);
    void AutoTaskBtnClick(int Index);
    void lvSchedulesClick();
    void lvSchedulesDblClick();
    void bbLoadAutoTaskClick();
    void bbRemTaskClick();
    void bbEditTaskClick();
    void btbRunAutoClick();
    void bbShowLogClick();
    void bbAltSchedClick();
    void bbSchedListClick();
    void cbSysTrayClick();
    // The time box or the weekdays changed.
    void AutoTimeChange();
    TAutoTaskList &AutoTasks() { return Form.Main.AutoTasks; }

    int AutoTaskNr = -1;
    TAutoStart AutoMode = asNone;
    bool AtShowing = false;
    bool TaskActive = false;
    QThread::Priority BuThPr = QThread::NormalPriority;

    QWidget *pnAutoButtons;
    QButtonGroup *AutoTaskButtons;
    QToolButton *AutoTaskBtn[AutoTaskCount];
    QGroupBox *gbAutoStart, *gbAltSched;
    QLineEdit *AutoTaskName;
    TKqButton *bbLoadAutoTask, *bbRemTask, *bbEditTask, *btbRunAuto, *bbAltSched, *bbShowLog, *bbSchedList,
        *bbExit;
    QComboBox *cbAutoStart, *AutoEndCbx, *PriorityCB;
    QLabel *laAutoStart, *laAutoTime, *laWeekdays, *laSchedInfo, *laAutoEnd, *laPriority, *laLastAutoBu,
        *LastAutoBuTime, *LastBackupStatus, *laAutoLog, *laSchedules, *laSessionHint, *laRunIfMissed;
    QTimeEdit *dtpAutoTime;
    TCheckComboBox *ccWeekdays;
    QCheckBox *cbRunIfMissed, *cbSysTray;
    QTreeWidget *lvSchedules;

    // The parallel run started from the window, while it exists.
    TRunTasks *RunTasks() const { return FRunTasks.get(); }

    // ---- Controls ----
    QStackedWidget *pcMain;
    QStackedWidget *pcTools;
    QToolButton *sbBackup, *sbSchedules, *sbTools, *sbScheduler;
    QLabel *laMyBackups;
    QListWidget *lbMyBackups;
    TBackupTaskPanel *pnSelBackup;
    TKqButton *bbBuOpen, *bbBuNew, *bbBuEdit, *bbBuUp, *bbBuDown, *bbComment, *bbBuSort, *bbBuRemove,
        *bbBuRemAll, *bbBuStart, *bbBuAddSchedule, *bbBuEditSchedule, *bbBuScheduler, *bbBuShortcut;
    QLabel *StatusPanels[3];
    TSVGIconImageList *imlButtons;

    // The window became active: a running progress window comes to the
    // front; one on another monitor is pointed out.
    void FormActivate();

protected:
    void changeEvent(QEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    // The schedule timer waits while the control panel is shown.
    void showEvent(QShowEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // The keys of the window (it sees them before its controls); true when
    // handled.
    bool FormKeyDown(QKeyEvent *Event);
    void BuildFrame();
    QWidget *BuildBackupPage();
    QWidget *BuildSchedulesPage();
    QWidget *BuildToolsPage();
    void RetranslateTools();
    void BuildTrayMenu();
    void BuildMainMenu();
    void BuildLogMenu(QMenu *Logs);
    void ViewLogFile(const TLogView &View);
    // A menu item or submenu named Name with the translated Text (again on
    // every retranslate()).
    static QAction *AddMenuItem(QMenu *Menu, const char *Name, const char *Text, const std::function<void()> &Click);
    static QMenu *AddSubMenu(QMenu *Parent, const char *Name, const char *Text);
    // The companion and external programs (item names Prefix + the name of
    // the tray's items); the tray words the watchdog's item its own way.
    void AddCompanionItems(QMenu *Menu, const char *Prefix, bool Tray);
    void RetranslateMenu();
    // The lists, schedules and current tasks from Form.Main into the pages
    // (after an import of the settings).
    void ShowLoadedSettings();
    void FillRecentMenu(QMenu *Menu, TToolTaskPage *Page);
    void WireToolSeams(TToolTaskPage *Page);
    void RetranslateSchedules();
    // Shows the time box, weekdays and "Run on next logon" as the mode asks.
    void ShowModeFields(TAutoStart Mode);
    void SetButtonHints();
    void SetSysTray(bool Value);
    // The list widget from List, the rows Selected selected, Current the
    // current row.
    void FillList(const TTaskList &List, const QList<int> &Selected, int Current);
    void ShowRowDetails(int Row);
    void MoveSelected(bool Up);
    QString ProgramPath() const;

    QString FCurrentTask; // the task to select, before the list shows it
    std::unique_ptr<TRunTasks> FRunTasks;
    bool FClosing = false;
    QTimer *FIconTimer = nullptr;
    QChar FIconLetter;
    int FIconFrame = 0;
    QIcon FLookIcon; // the chosen look of the tray icon
    void ShowTrayIconImage(const QIcon &Icon, const QString &Tip);
    bool FCloseToEnd = false;
    // The lists of the settings file are in the window (it was shown): only
    // then are they taken back from it.
    bool FListsShown = false;
};

// The text the tray icon's tip adds during a run: " - " + Action, a line
// break and Name, " - " + Progress + "%" (Action and Name when not empty).
QString ProgressInfoText(const QString &Action, const QString &Name, int Progress);
// Frame Frame (0 to 5) of the tray icon's animation for the action Letter
// over the look Base; Frame -1 the idle icon of that action ("B" is Base
// itself).
QIcon TrayFrameIcon(const QIcon &Base, QChar Letter, int Frame);
constexpr int TrayFrameCount = 6;

// The help topic of a help item tag (HelpTagOfPage).
QString HelpTopicOfTag(int Tag);
// The credits: the libraries used and their authors.
QString CreditsText();

// The help topic of the license.
inline const QString LicenseTopic = QStringLiteral("vx-info.html#license");

// The text of an entry of the backup list as the list shows it.
constexpr int TaskLineCommentRole = Qt::UserRole + 1;
