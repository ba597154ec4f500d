// What the restore, verify and cleanup dialogs share: the program around
// them (seams, filled with the editor's own dialogs), the edit status with
// its save button, the save question, the task file dialogs, the groups of
// the backup location, the reference folder, the age of files, the log and
// the mail, and the bottom row. Each dialog keeps its task object and its
// rules; this base only shows and asks.
#pragma once

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"
#include "core/settings/FtpParams.h"
#include "core/settings/MailData.h"
#include "core/settings/TextFilter.h"
#include "editor/LogDlg.h"
#include "maintenance/MaintenanceRun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <functional>

class QHBoxLayout;
class TUnicodeIniFile;

// What a task dialog asks of the program around it. The editor's dialogs
// are filled in at creation; an empty member leaves its button disabled
// (or hidden), an empty run seam takes the run's default.
struct TTaskDialogSeams
{
    // The log settings of a task (level and options in LogMode, the log
    // file name when WithName). True on OK.
    std::function<bool(QWidget *Near, bool WithName, int &LogMode, QString &LogName)> EditLogMode;
    // The mail report of a task (Title names the task). True on OK.
    std::function<bool(const QString &Title, TMailMode &Mode, TMailData &Data)> EditMailSettings;
    // Which security copies the task takes into account; import from the
    // backup task file BuTask. True on OK.
    std::function<bool(const QString &Title, TSecSettings &BakSec, TSecSettings &SyncSec, const QString &BuTask)>
        EditSecCopies;
    // The log of a task in the program's log viewer.
    std::function<void(const QString &LogFile)> ShowLog;
    // A scheduled task that runs the task file TaskFile.
    std::function<void(const QString &TaskFile)> ScheduleTask;
    // The program's version information.
    std::function<void()> ShowInfo;
    // Carries out the end action a run's final status chose.
    std::function<void(TBuResult Result)> PerformAction;
    // The task was saved to TaskFile (Save, Save as) while the dialog is
    // open.
    std::function<void(const QString &TaskFile)> TaskSaved;
    // Seams of the runs started here (the confirmation list among them).
    TMaintenanceRunSeams RunSeams;
};

// The texts by which a dialog names its kind of task.
struct TTaskDialogKind
{
    TLogKind LogKind;
    TAction Action;
    QString Ext;          // "rsj"
    const char *NewTask;  // "Save restore task" (+ "?")
    const char *LoadTitle;
    const char *SaveTitle;
    const char *Filter;   // "Restore tasks (*.%s)"
    const char *MailTitle; // "Restore task" (+ ": " + name)
};

// The parts of the task object the shared controls edit.
struct TTaskDialogFields
{
    QString *JobName = nullptr;
    int *ProtMode = nullptr;
    QString *TaskLogName = nullptr;
    TMailMode *MailMode = nullptr;
    TMailData *MailData = nullptr;
    int *AgeMode = nullptr;
    int *TimeCount = nullptr;
    TDateTime *Date = nullptr;
    QByteArray *DefPwd = nullptr;
    TTextFilter *Filter = nullptr;
    TSecSettings *BakSec = nullptr;
    TSecSettings *SyncSec = nullptr;
    QString *BuJobName = nullptr;
};

// Age modes of the age group: all, before and since a date, older or newer
// than 1 to 999 days, weeks, months or years (3 to 10), only a date.
constexpr int amgAll = 0, amgBefore = 1, amgSince = 2, amgOlder = 3, amgNewer = 4, amgLastPeriod = 10, amgDate = 11;

class TTaskDialog : public TVxForm
{
    Q_OBJECT
public:
    TTaskDialogSeams Seams;

    // The edit state; the save button is enabled exactly when changed.
    TEditStatus EditStatus() const { return FEditStatus; }
    void SetEditStatus(TEditStatus Status);
    // Nothing is written to the settings file any more.
    void ReleaseIni() { FIniName.clear(); }
    void ResetPosition();
    // The task file the dialog held when it last closed ("" none).
    QString ResultName() const { return FResultName; }

    // Loads a task file into the dialog (the state before is kept until the
    // dialog closes); false with a message when it cannot be read.
    bool LoadTask(const QString &FileName);
    // Writes the task into FileName: false, with "Error saving task" shown,
    // when it could not be written; the task then stays changed.
    bool SaveTask(const QString &FileName);
    // The controls into the task and back.
    virtual void FromControls() = 0;
    virtual void ToControls() = 0;
    // 0 go on, 1 unnamed and not saved, 2 stay (Cancel, or the save failed).
    int QuerySaveTask();
    bool LoadTaskDialog();
    bool SaveTaskAsDialog();
    void SaveBtnClick();
    void btnLogClick();
    void MailBtnClick();
    void cbMailClick();
    void btnSchedTaskClick();
    void bbPasswordClick();
    void FilterBtnClick();
    void btnBakCopiesClick();
    // Starts the run of the task as shown; performs the end action it chose.
    void bbtStartClick();
    // The file dialogs: a chosen file, "" when cancelled. Tests replace them.
    std::function<QString(const QString &Title, const QString &Dir, const QString &Filter)> OpenFile;
    std::function<QString(const QString &Title, const QString &Dir, const QString &Filter)> SaveFile;

    void done(int r) override;

    // Built by the New…Group calls of a dialog that has them.
    QRadioButton *rbLocal = nullptr, *rbFtp = nullptr;
    QStackedWidget *pcSource = nullptr;
    TComboBox *cbSource = nullptr;
    TKqButton *btnTools = nullptr;
    QMenu *pmDest = nullptr;
    QAction *pmiUser = nullptr, *pmiVolName = nullptr;
    QLineEdit *edtFtp = nullptr;
    TKqButton *btSource = nullptr;
    QRadioButton *rbSingle = nullptr, *rbFolderZip = nullptr, *rbZip = nullptr;
    QRadioButton *rbtOrigin = nullptr, *rbtSelect = nullptr;
    QStackedWidget *pcDest = nullptr;
    QLabel *laOrigin = nullptr;
    TKqButton *bbtDriveId = nullptr;
    TComboBox *cbDest = nullptr;
    TKqButton *btDest = nullptr;
    QGroupBox *gbTimeSlot = nullptr;
    QRadioButton *rbAll = nullptr, *rbOlder = nullptr, *rbNewer = nullptr, *rbBefore = nullptr, *rbSince = nullptr,
                 *rbDate = nullptr;
    QStackedWidget *pcDate = nullptr;
    QSpinBox *reCount = nullptr;
    QComboBox *cbTimeUnits = nullptr;
    QDateEdit *dpDate = nullptr;
    TKqButton *bbPassword = nullptr;
    QGroupBox *gbxFilter = nullptr;
    QLabel *FilterText = nullptr;
    TKqButton *FilterBtn = nullptr;
    QLabel *laBakSecCaption = nullptr, *laBakSec = nullptr, *laSyncSecCaption = nullptr, *lasyncSec = nullptr;
    TKqButton *btnBakCopies = nullptr;
    QGroupBox *gbLog = nullptr;
    QLabel *lbProt = nullptr;
    TKqButton *bbtShowLog = nullptr, *btnLog = nullptr;
    QGroupBox *gbMail = nullptr;
    QCheckBox *cbMail = nullptr;
    TKqButton *MailBtn = nullptr;
    TKqButton *bbtStart = nullptr, *btnSchedTask = nullptr, *LoadBtn = nullptr, *SaveAsBtn = nullptr,
              *SaveBtn = nullptr, *bbtInfo = nullptr, *bbtBack = nullptr;
    TSVGIconImageList *imlGlyphs = nullptr;

protected:
    enum { glFolder, glZip, glFtp, glStart, glLoad, glSave, glSaveAs, glClose, glEdit, glKeyRun, glKeyQuery,
           glSettings, glInfo, glView };

    TTaskDialog(QWidget *Parent, const TTaskDialogKind &Kind);
    // Made without a parent and opened from anywhere (a task handed to the
    // running program too): over the window that opens it.
    void showEvent(QShowEvent *Event) override;
    // The wrapped note of the source folders keeps the height of its lines.
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void FitOriginNote();

    // The groups; Layouts adds the three layout buttons to the location.
    QGroupBox *NewSourceGroup(bool Layouts);
    QGroupBox *NewReferenceGroup();
    QGroupBox *NewAgeGroup();
    TKqButton *NewPasswordButton();
    QGroupBox *NewFilterGroup();
    // The labels and the button of the security copies into Box.
    void FillSecCopiesGroup(QGroupBox *Box);
    QGroupBox *NewLogGroup();
    QGroupBox *NewMailGroup();
    QHBoxLayout *NewBottomRow();
    QCheckBox *NewCheck(const char *Name, QWidget *Parent);
    QRadioButton *NewRadio(const char *Name, QWidget *Parent);
    // The texts of the shared controls.
    void RetranslateShared();

    // A setting changed by the user (not while shown or loaded).
    void Changed();
    // The state of the shared controls from the fields.
    void ShowLogMode();
    void ShowPasswordState();
    void ShowAgeControls();
    void ShowFilterText();
    virtual void ShowSecCopies() = 0;
    // The titles of the filter dialog and of the security-copy dialog.
    virtual void FilterTitles(QString &Title, QString &Desc) const = 0;
    virtual QString SecCopiesTitle() const = 0;
    // Reads the task file into the task (nothing changes when it fails) and
    // writes it (no message); false with Error.
    virtual bool ReadTaskFile(const QString &FileName, QString &Error) = 0;
    virtual bool WriteTaskFile(const QString &FileName, QString &Error) = 0;
    // Keeps the dialog's own state before a task is loaded (once).
    virtual void SaveOptions() = 0;
    // The second folder history besides cbSource.
    virtual TComboBox *SecondHistory() const = 0;
    // The folders shown go to the top of their histories.
    void AddToHistories();
    // Shows the task prepared for a new task; its file name at the end.
    QString ShowPrepared();
    // The two histories of the program settings file, read, and written
    // before Write writes the dialog's section; a write error is shown.
    void LoadHistories(const QString &Source, const QString &Second);
    void WriteSettings(const QString &Source, const QString &Second,
                       const std::function<void(TUnicodeIniFile &Ini)> &Write);
    // The run of the task as shown, started by the user: its result.
    virtual TBuResult RunInteractive(int Wait) = 0;
    // The age mode of the age group's twelve modes; the reactions of its
    // radio buttons and its unit box.
    virtual void SetAgeMode(int Mode, bool NoChange);
    virtual void AgeModeClick(int Mode);
    virtual void TimeUnitClick(int Unit);
    // The window title: Title, with the task file's name when one is loaded.
    void SetCaptionTitle(const QString &Title);
    virtual void SetCaption() = 0;
    // The drive identifier edit; Ident gets its "?".
    void EditDriveIdent(QString &Ident);
    // The backup location in the form ":label:/rest"; the account of a
    // network folder (Title names the kind of task).
    void UseVolumeName(TComboBox *Box);
    void EditNetAccount(const QString &Title, QString &User, QString &Pwd);
    // The backup location in cbSource chosen by the user: a folder, or
    // with Zip an archive (first its root folder when RootTitle is given;
    // Root is where the archive selection started). A path on the volume
    // of a volume path stays in volume form; a cancelled archive selection
    // empties the location. True when something was chosen.
    bool SelectBackupLocation(bool Zip, const QString &FolderTitle, const QString &ArchiveTitle,
                              const QString &RootTitle, const QString &LastSource, QString &Root);
    // The FTP settings of the backup; true when confirmed (shown in edtFtp).
    bool EditFtpServer(TFtpParams &Par);
    // A folder for Box: starts at its nearest existing folder.
    bool SelectFolderFor(TComboBox *Box, const QString &Title);
    // What a dialog does when it closes with a task loaded.
    virtual void Closing() = 0;
    // After a task file was loaded through LoadTaskDialog.
    virtual void TaskLoaded() {}

    TTaskDialogKind FKind;
    TTaskDialogFields F;
    QString FIniName;
    QString FResultName;
    TEditStatus FEditStatus = TEditStatus::esSaved;
    bool FLoadedTask = false;
    bool FLoading = false;
    bool FShowing = false;
};

// The one dialog of a kind, made at its first use with the program
// settings file (Init) and kept until the settings are saved at the end.
template <class T> T *&TheTaskDialog()
{
    static T *Dialog = nullptr;
    return Dialog;
}
template <class T> T *TaskDialogInstance(const QString &IniFile)
{
    T *&dialog = TheTaskDialog<T>();
    if (!dialog) {
        dialog = new T(nullptr);
        dialog->Init(IniFile);
    }
    return dialog;
}
template <class T> void ResetTaskDialogPos()
{
    if (T *dialog = TheTaskDialog<T>())
        dialog->ResetPosition();
}
template <class T> void SaveTaskDialogSettings()
{
    T *dialog = TheTaskDialog<T>();
    if (!dialog)
        return;
    dialog->SaveToIni();
    // Written once: the dialog goes without writing again.
    dialog->ReleaseIni();
    delete dialog;
}

// How the program schedules a restore, verify or cleanup task file; set once
// before the first task dialog is made (empty: the dialogs offer no
// schedule).
using TTaskScheduler = std::function<void(TAction Kind, const QString &TaskFile)>;
void SetTaskDialogScheduler(TTaskScheduler Scheduler);

// The program's log viewer: the dialogs' "Show" and "Log" of the progress
// window after a run they started show the task's log through it. Set by
// the window that owns the viewer, cleared when it goes (empty: the
// dialogs show no log).
using TTaskLogViewer = std::function<void(const QString &LogFile)>;
void SetTaskDialogLogViewer(TTaskLogViewer Viewer);

// The nearest folder of Path that exists; Fallback when none.
QString NearestFolder(const QString &Path, const QString &Fallback);
// A stored date and the date of a date field.
QDate DateOf(TDateTime Value);
TDateTime DateValue(const QDate &Date);
bool IsZipPath(const QString &Path);
