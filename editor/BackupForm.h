// The task window: the one window in which a backup task is edited and from
// which it is started. It is bound to its task object (Task): the controls
// show and change its settings and source folders, loading and saving go
// through the task file's reader and writer. The window's own state (last
// folders, layout, predefined type lists, destination history, recent tasks)
// lives in the program settings file.
//
// The pages of the method, destination, options and log, and the file-type
// and subfolder selections, are later pages of pcMain, pcSelections and
// pcTools.
//
// Where TBackupForm is implemented:
//   BackupForm.cpp      construction, texts, show, layout, keys, menus
//   BackupFormTask.cpp  open, save, save as, new, import, export, checks,
//                       entry points, start
//   BackupFormDirs.cpp  the source folder list
//   BackupFormPages.cpp the pages of the method and options (their own units)
//   BackupFormTools.cpp shortcuts, schedules, destination combo menu
//   BackupFormVerify.cpp "Verify backup ..."
#pragma once

#include "controls/FileListDialogs.h"
#include "controls/ShowMemo.h"
#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"
#include "core/settings/FtpParams.h"
#include "core/settings/IniFileUtils.h"
#include "editor/EditorState.h"
#include "editor/RemoveDirRules.h"
#include "editor/TaskOptionStates.h"
#include "editor/TaskShortcuts.h"
#include "engine/run/BackupRun.h"
#include "engine/task/BuTask.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class TFolderModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QRadioButton;
class QSocketNotifier;
class QSplitter;
class QTabWidget;
class QTreeView;
class TComboBox;
class TDestinationPage;
class THistoryList;
class TKqButton;
class TMethodPage;
class TFilesPage;
class TOptionsPage;
class TQuickNavigation;
class TSubDirsPage;
class TTypeListsPage;
class TTypesPage;
class TSVGIconImageList;

// What the window asks of the rest of the program. Empty members take the
// default named with them.
struct TBackupFormSeams
{
    // The save dialog: the chosen file, "" when cancelled. Default: a file
    // dialog.
    std::function<QString(const QString &Title, const QString &Dir, const QString &Name)> SaveFileName;
    // The open dialog for task files (Tasks) or any files, several with
    // Multi: the chosen files, none when cancelled. Default: a file dialog.
    std::function<QStringList(const QString &Title, const QString &Dir, bool Tasks, bool Multi)> OpenFileNames;
    // The folder dialog: the chosen folder, "" when cancelled. Default: the
    // program's folder dialog.
    std::function<QString(const QString &Title, const QString &Start)> ChooseFolder;
    // Starts the open task as the main program does (questions at Pos,
    // Confirm in place of its own start question; DoBackup false
    // simulates; SaveNew saves a task never saved under a name the user
    // chooses, false when not saved). Default: none, nothing starts.
    std::function<TBuResult(QPoint Pos, TBuTask &Task, bool DoBackup, const std::function<bool()> &Confirm,
                            const std::function<bool()> &SaveNew)>
        StartBackup;
    // The internal schedules (0-based) that run TaskFile. Default: none.
    std::function<QList<int>(const QString &TaskFile)> SchedulesOf;
    // Points schedule Index at TaskFile. Default: nothing.
    std::function<void(int Index, const QString &TaskFile)> RepointSchedule;
    // A task was saved under a new name: the main window's task list takes
    // it. Default: nothing.
    std::function<void(const QString &TaskFile)> TaskAdded;
    // The desktop shortcut dialog. Default: none, no shortcut is made.
    TEditDesktopShortcut EditDesktopShortcut;
    // The internal schedules that run a task file, offered for a shortcut.
    // Default: none.
    std::function<QList<TScheduleChoice>()> ShortcutSchedules;
    // The log viewer on File with Buttons. Default: the program's viewer.
    std::function<void(const QString &File, TShowDlgButtons Buttons, TShowDlgType Type)> ShowLog;
    // The log settings dialog on a log mode word and log name. Default: the
    // dialog.
    std::function<bool(int &Mode, QString &Name)> EditLogSettings;
    // The question whether to delete the backup folder Backup of Source
    // with the folder: mrYes delete, mrOk or mrNo only remove, mrCancel.
    // Default: the confirmation dialog.
    std::function<int(QPoint Pos, const QString &Source, const QString &Backup)> ConfirmDeleteDir;
    // Opens a help topic. Default: the help pages.
    std::function<void(const QString &Topic)> ShowHelp;
    // The program's version information. Default: none; the button and the
    // menu item are hidden.
    std::function<void()> ShowVersionInfo;
    // Gives TaskFile a new internal schedule (asked at Pos unless NoPrompt)
    // and shows it; true when one was made. Default: none; the button
    // "Time schedule" is hidden.
    std::function<bool(QPoint Pos, const QString &TaskFile, bool NoPrompt)> AddSchedule;
    // Shows internal schedule Index (0-based) in the main window. Default:
    // nothing.
    std::function<void(int Index)> ShowSchedule;
    // A new scheduled task for TaskFile; true when one was made. Default:
    // none; the button "Task Scheduler" and its menu are hidden.
    std::function<bool(const QString &TaskFile)> NewScheduledTask;
    // The scheduled-task wizard on the program's tasks, TaskFile (quoted
    // when it holds a blank or a comma) as the task. Default: nothing.
    std::function<void(const QString &TaskFile)> EditScheduledTask;
    // Why the scheduler cannot be used, "" when it can. Default: "".
    std::function<QString()> SchedulerError;
    // Opens a web address. Default: the desktop's browser.
    std::function<void(const QString &Address)> OpenAddress;
    // The main window's first free internal schedule, -1 when all are
    // used. Default: none free.
    std::function<int()> FreeAutoTask;
    // The main window puts TaskFile into schedule AutoNr. Default: nothing.
    std::function<void(int AutoNr, const QString &TaskFile, TAutoStart Mode, TDateTime Time, unsigned Days,
                       bool Resume)>
        SetAutoTask;
    // The preview window of selected files. Default: that window.
    std::function<void(const QString &Title, const QString &Base, const QString &Hint, TPreviewOptions Options,
                       const QList<TPreviewEntry> &Entries)>
        ShowPreview;
};

// Where the user asks for help in the task window.
enum THelpPlace { hpDirs, hpDirsFtp, hpSelectDirs, hpSelectFiles, hpSelectTypes, hpSettings, hpOptions };
// The help topic of Place.
QString HelpTopicOfPage(THelpPlace Place);

// The pages of the window, of the selected folder's selections and of the
// tools beside them, by index.
enum TMainPage { pgDirs, pgSettings, pgOptions };
enum TSelectionPage { spSubDirs, spFiles, spTypes };
enum TToolPage { tpDirectories, tpFileTypes };

class TBackupForm : public TVxForm
{
    Q_OBJECT
public:
    explicit TBackupForm(QWidget *Parent = nullptr);
    ~TBackupForm() override;

    TBackupFormSeams Seams;
    // The open task; the window never edits a copy.
    TBuTask Task;

    // ---- Entry points ----
    // Opens ATaskName (ActTaskName) modally on page APageIndex; the task
    // file when it exists after the window closed, else "".
    QString EditBackupTask(const QString &ATaskName, int APageIndex);
    // A new task in the window, modally: the saved task file, else "".
    QString NewBackupTask(const QString &ADir, bool AFtp, const TFtpParams &AFtpPar);
    // Desktop shortcuts of one task (or one of the offered schedules) and of
    // several tasks, through the shortcut dialog seam.
    bool CreateShortcut(const QString &ATaskName);
    // AName: the shortcut's name; "" the first task's.
    bool CreateMultiShortcut(const QStringList &ATaskNames, const QString &AName = QString());

    // ---- Editor state in the program settings file ----
    void LoadFromIni(const TMemIniFile &Ini);
    void SaveToIni(TMemIniFile &Ini);

    // ---- Life cycle of the task ----
    // Empties the folder list and loads ActTaskName, or starts a new task;
    // true when a file was loaded.
    bool InitTask();
    // 0 go on, 1 go on (a new task's changes dropped), 2 cancelled.
    int QuerySaveTask();
    bool OpenTask(const QString &FileName, bool ForRun);
    void SaveTask();
    void SaveTaskAs(bool AskPassword);
    bool SaveNewTask(const QString &FileName);
    bool CheckOverwritePassword();
    // <0 cancelled, 0 retain, 1 edit, 2 clear.
    int AskFixedPasswordAction();
    void ClearTask();
    // The wizard's result; without the wizard 7 (No) and an empty task.
    int NewTaskWithWizard(const QString &ATargetDir, bool AFtpTarget, const TFtpParams &AFtpSettings);
    // A new task for a mail client's profile folder and a destination the
    // user picks, saved at once; TaskName is where the save dialog starts
    // and then the new file. False when cancelled or not written.
    bool NewTbTask(QString &TaskName);
    void SetEditStatus(TEditStatus Status);

    // ---- Checks before saving or starting ----
    bool CheckTaskSettings(const QString &Question);
    bool CheckDestination();
    bool ConfirmRiskyOptions(QPoint Pos, const QString &Question);
    // Options that delete data: the source files, or the destination first.
    bool HasRiskyOptions() const;
    // The method check of a new folder (or, with an empty Path, all); shows
    // its message at gbProcess.
    bool CheckSourceForMethod(const QString &Path, const QString &VolName, int SkipIndex);

    // ---- Source folder list ----
    int AddDirectory(const QString &Path, TSubDirMode SubDirMode);
    void AddFiles(const QStringList &Files);
    // Folders and files dropped on the window, in order.
    void DropPaths(const QStringList &Paths);
    void ReplaceDirectory(const QString &Title, int Index, const QString &NewPath);
    void ClearDirList();
    void CheckDirsAvailable();
    void RemoveUnavailableDirs();
    // "Remove selected directory from task", with its backup folder when
    // the user asks and it belongs to this folder alone.
    void RemBtnClick();
    void MoveSelectedDir(int Delta);
    bool SetSortDirs(bool Value);
    void RefreshDirList();
    // The folder list's menu items that apply now.
    void UpdateDirMenu();
    int SelectedDirIndex() const;
    // The entry text of folder Index (Part of the list) and its hint.
    QString DirItemText(int Index, bool Fit) const;

    // ---- Selections of the selected folder ----
    // Folder Row was chosen in the list: its types are shown (scanned
    // anew) once the click has been handled.
    void SelectedDirBoxClick(int Row);
    // Shows folder Index (-1: none) on the selection pages; a ticked folder
    // is scanned first with Force or when it is marked for update. Showing
    // never marks the task changed.
    void ShowDirTypes(int Index, bool ShowStatus, bool Keep, bool RebuildTree, bool Force);
    void ShowFileTotals();
    // Rescans the shown folder unless it is too large to do so after every
    // change.
    void AutoUpdateFileView();
    // The preview lines of Entry: the files it takes (or, Excluded, leaves
    // out); ArchiveRule applies the archive-bit selection of the method.
    QList<TPreviewLine> DirPreview(const TExtensionList &Entry, bool Excluded, bool ArchiveRule, bool FullPaths,
                                   std::int64_t &Size, int &Count);
    // The preview window of the selected folder.
    void ShowDirPreview(const QString &Title, bool Excluded, bool ToBackup, bool UseArchiveBit);
    // The previews of the folder list's and the subfolder tree's menus.
    void PreviewBtnClick();
    void pmiExludePreviewClick();
    void pmiBackupPreviewClick();
    void pmiNoBackupPreviewClick();
    // What a backup takes from every ticked folder, in one preview.
    void pmiBackupInfoClick();
    // Whether the previews of what a backup takes apply the archive mark.
    bool PreviewUsesArchiveBit() const;
    // Another selection page was entered.
    void pcSelectionChange(int Index);
    // Shows tool page Page: the shell tree at the selected folder, or the
    // chosen predefined type list.
    bool SelectToolPage(int Page);
    // The shell tree follows the selected folder while its page is shown.
    void ShowSelectedDirInShellTree();

    // ---- Start ----
    void StartBtnClick();
    void itmSimBackupClick();
    // "Verify backup ...": the verify dialog for the backup of the open task.
    void itmVerifyBackupClick();
    // The desktop shortcut of the open task, and of tasks chosen in a file
    // dialog.
    void DesktopItemClick();
    void itmSeveralTasksClick();
    void PhZipBtnClick();
    void DefaultsizeItemClick();

    // ---- Log and help ----
    // Shows LogName ("" the default log) in the viewer, with its erase
    // button only when AllowEdit; false when the file does not exist.
    bool ShowProt(const QString &LogName, bool AllowEdit);
    // The log of the last run, or another one the user picks.
    void ProtView(bool CheckMode, bool AllowEdit);
    // "Show log": with logging off the user may switch it on first.
    void ProtViewClick();
    void ViewLogFileItemClick();
    void ProtDelClick();
    // The default backup task of the preferences; false when cancelled.
    bool GetDefaultTask(QString &ADefaultTask);
    void itmHelpBackupClick();
    // The program's version information, when the caller offers it.
    void InfoItemClick();
    // The page "Other options" with "Miscellaneous" page Index.
    void ShowOptionsPage(int Index);

    // ---- Layout ----
    void SetDefaultPos();
    void SetDefaultSize();
    void RestoreLayout(bool UseStored);
    void SaveLayout();
    void UpdateTaskCaption();
    void retranslate() override;

    // ---- Controls ----
    QWidget *paTop;
    QLabel *laTaskName;
    TKqButton *bbNew;
    TKqButton *LoadListBtn;
    TKqButton *bbSave;
    TKqButton *bbSaveAs;
    TKqButton *StartBtn;
    TKqButton *sbAuto;
    TKqButton *sbScheduler;
    TKqButton *bbShortcut;
    TKqButton *bbtInfo;
    TKqButton *sbMenu;
    TKqButton *bbBack;
    TDestinationPage *DestPage; // the destination panel
    QWidget *DestPanel;         // DestPage
    QLabel *lbDest;
    QRadioButton *rbWin;
    QRadioButton *rbFtp;
    TComboBox *BuZiel;
    TKqButton *btnDestDir;
    QLabel *lbZipName;
    QLineEdit *ZipNameEdit;
    TKqButton *PhZipBtn;
    QTabWidget *pcMain;
    QWidget *tsDirs;
    TMethodPage *MethodPage; // page "Task settings"
    QWidget *tsSettings;     // MethodPage
    TOptionsPage *OptionsPage; // page "Other options"
    QWidget *tsOptions;        // OptionsPage
    QSplitter *splRight;
    QSplitter *splSelections;
    QWidget *gbProcess;
    QLabel *lbDirs;
    QListWidget *SelectedDirBox;
    TKqButton *UpBtn;
    TKqButton *DownBtn;
    TKqButton *SortBtn;
    TKqButton *btnUpdate;
    TKqButton *RemBtn;
    QTabWidget *pnSelections; // subfolder, file and type selections
    TSubDirsPage *SubDirsPage; // page "Subdirectories" of pnSelections
    TFilesPage *FilesPage;    // page "Files" of pnSelections
    TTypesPage *TypesPage;    // page "Types" of pnSelections
    QLabel *lbSum;            // files of all ticked folders
    QWidget *paRight;
    QTabWidget *pcTools;
    QWidget *tsShellTree;
    QWidget *tsFileTypes;
    TTypeListsPage *TypeListsPage; // tsFileTypes
    QLineEdit *edFolder;
    QTreeView *ShellTreeView;
    TFolderModel *ShellModel;
    TKqButton *AddBtn;
    TKqButton *btFolder;
    TKqButton *btAddFile;
    QMenu *pmMain;
    QMenu *pmFiles;
    QMenu *pmDirs;
    QAction *itmNew;
    QAction *itmTbTask;
    QAction *itmOpen;
    QAction *itmSave;
    QAction *itmSaveAs;
    QAction *itmImport;
    QAction *itmExport;
    QAction *itmStartBackup;
    QAction *itmSimBackup;
    QAction *itmResetCount;
    QAction *itmDefaultSize;
    QAction *itmVerifyBackup;
    QMenu *pmDesktop;
    QAction *itmCurrentTask;
    QAction *itmSeveralTasks;
    QMenu *pmScheduler;
    QAction *itmAddSched;
    QAction *itmEditSched;
    QAction *itmClose;
    QAction *itmDestination;
    QAction *itmTaskDesc;
    QAction *itmLogFile;
    QAction *itmLogSettings;
    QAction *itmShowLog;
    QAction *itmViewLog;
    QAction *itmDelLog;
    QAction *itmHelp;
    QAction *itmHelpOverview;
    QAction *itmLicense;
    QAction *itmVersion;
    QAction *itmHomepage;
    QAction *pmiReplace;
    QAction *pmiReplDir;
    QAction *pmiRemove;
    QAction *pmiPreview;
    QAction *pmiExludePreview;
    QAction *pmiBackupPreview;
    QAction *pmiNoBackupPreview;
    QAction *pmiBackupInfo;
    TQuickNavigation *QuickNavigation; // pmHelper, F12
    TSVGIconImageList *imlGlyphs;

    // ---- State ----
    TACaptionType ACaptType = ctNew;
    int ShowPageIndex = 0;
    int LastIndex = -1;
    TExtensionList *ExtList = nullptr; // folder shown on the selection pages
    bool UpdateBusy = false;           // a scan or run is busy: list clicks wait
    bool FirstInit = true;
    bool DoBackup = true;
    bool SortDirs = false;
    TFormProps UForm;
    int MinWidth = 0;
    int MinHeight = 0;
    int DefWidth = 0;
    int DefHeight = 0;
    int Pcw = 0; // design share of paRight, per mille of the client width
    int Psh = 0; // design share of pnSelections, per mille of the page height
    QString LastLogFile;
    std::unique_ptr<THistoryList> TaskList;
    TTypeLists FilterLists; // predefined type lists
    QStringList DestHistory;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // Sees the window's keys before its focused control.
    bool eventFilter(QObject *Object, QEvent *Event) override;
    void resizeEvent(QResizeEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    // Acts on one of the window's hot keys; false for any other key.
    bool HotKey(const QKeyEvent &Key);
    void InstallDefaultSeams();
    void BuildPages();
    // What the option rule needs to know of the destination and sources.
    TTaskOptionFacts OptionFacts();
    // The window's own controls that follow the rule (zip name).
    void ShowOptionStates(const TTaskOptionStates &States);
    // The drive identifier in the hints of the per-drive methods.
    void ShowDriveIdHints();
    void BuildTopPanel();
    void BuildDirsPage();
    void BuildSelectionPages();
    // The selection pages let go of a folder no longer in the list.
    void DropStaleSelection();
    // ShowDirTypes of Row once the window is idle, if Row is still chosen.
    void QueueShowDirTypes(int Row, int DelayMs);
    // With no folder chosen, the first available one: its selections and
    // totals show.
    void ChooseFirstDir();
    void BuildMenus();
    void ConnectTask();
    // The controls from Task (no change marked while filling).
    void ShowTask();
    void SaveTaskItemClick();
    void OpenTaskDialog(const QString &InitialDir);
    void LoadFromListClick(const QString &FileName);
    void ImportItemClick();
    void ExportItemClick();
    void ResetCountItemClick();
    void NewTaskItemClick();
    void TbTaskItemClick();
    // "Time schedule": a new internal schedule for the saved task, or the
    // one it has; the window closes when the main window takes over.
    void sbAutoClick();
    // True when the task is saved (asked when changed) under a file name.
    bool TaskFileSaved();
    // "Task Scheduler": a scheduled task for the saved task.
    void sbSchedulerClick();
    // "Edit scheduled task": the wizard on the program's scheduled tasks.
    void itmEditSchedClick();
    void AddBtnClick();
    void AddDirBtnClick();
    void btAddFileClick();
    void ShellTreeViewChange();
    void GoToTypedFolder();
    // The shell tree loads a folder's children after it is asked for them:
    // the folder typed into edFolder is scrolled into view again as rows
    // come in above it, until the user works with the tree.
    void FollowTreeTarget();
    QString FTreeTarget;
    bool FTreeScrollQueued = false;
    // The local destination can be written to now: a missing medium is
    // asked for until it is there, a share connected with the task's
    // account (asking for a missing password).
    bool LocalDestinationReady(const QString &Dest);
    void DeleteBackupDir(const TRemoveDirChoice &Choice, const QString &DestDir, bool Labelled);
    void DeleteFtpBackupDir(const TRemoveDirFacts &Facts);
    // Removes entry Index and shows the one selected after it.
    void RemoveDirEntry(int Index);
    void WatchMounts();
    void StartBackup(bool Simulate);
    // Retain (0), edit (1) or clear (2) the fixed encryption password.
    void ApplyFixedPasswordAction(int Action);
    QString SelectSaveName(const QString &AFilename, const QString &Title);
    QString TaskFolderOf(const QString &FileName) const;
    void AddRecent(const QString &FileName);
    void Changed();
    QPoint ProcessPos() const;

    bool FFilling = false;
    QSocketNotifier *FMountWatch = nullptr;
    int FMountFd = -1;
};

// The task window of the program (created on first use).
TBackupForm *BackupForm();
