// The restore dialog: where a restore task is edited, loaded and saved as a
// ".rsj" file and started. It is the window of TRestoreTask: the controls
// show and change that object, the start button hands it to TRestoreRun;
// no rule of the restore lives here. The dialog is made at its first use
// and kept; its last state is kept in the program settings file
// ([Restore], [RSource], [RDestination]).
#pragma once

#include "controls/CheckBoxes.h"
#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "maintenance/RestoreRun.h"
#include "maintenance/RestoreTask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <functional>
#include <optional>

// What the dialog asks of the program around it. Empty members leave their
// button disabled (or, for the runs, take the run's defaults).
struct TRestoreDialogSeams
{
    // The log settings of a task (level and options in LogMode, the log
    // file name when WithName). True on OK.
    std::function<bool(QWidget *Near, bool WithName, int &LogMode, QString &LogName)> EditLogMode;
    // The mail report of a task (Title names the task). True on OK.
    std::function<bool(const QString &Title, TMailMode &Mode, TMailData &Data)> EditMailSettings;
    // Which security copies a restore takes into account; import from the
    // backup task file BuTask. True on OK.
    std::function<bool(const QString &Title, TSecSettings &BakSec, TSecSettings &SyncSec, const QString &BuTask)>
        EditSecCopies;
    // The log of a task in the program's log viewer.
    std::function<void(const QString &LogFile)> ShowLog;
    // A scheduled task that runs the restore task file TaskFile.
    std::function<void(const QString &TaskFile)> ScheduleTask;
    // The program's version information.
    std::function<void()> ShowInfo;
    // Carries out the end action a run's final status chose.
    std::function<void(TBuResult Result)> PerformAction;
    // Seams of the runs started here (the confirmation list among them).
    TRestoreRunSeams RunSeams;
};

class TRestoreDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TRestoreDialog(QWidget *Parent = nullptr);
    ~TRestoreDialog() override;

    TRestoreDialogSeams Seams;
    // The task the dialog edits.
    TRestoreTask Task;

    // Reads the dialog's last state from the program settings file (once).
    void Init(const QString &AIniName);
    // Writes it back; nothing when no settings file is set.
    void SaveToIni();
    // Nothing is written to the settings file any more.
    void ReleaseIni() { FIniName.clear(); }
    // Loads a task file into the dialog (the state before is kept until the
    // dialog closes); false with a message when it cannot be read.
    bool LoadTask(const QString &FileName);
    // Writes the task into FileName: false, with "Error saving task" shown,
    // when it could not be written; the task then stays changed.
    bool SaveTask(const QString &FileName);
    // A new task for the backup of BuTask, shown; the saved task's file name.
    QString RestoreDir(const QString &BuTask);
    // The task file RestFile, shown; the task's file name at the end.
    QString RestoreTask(const QString &RestFile);
    // 0 go on, 1 unnamed and not saved, 2 stay (Cancel, or the save failed).
    int QuerySaveTask();
    void ResetPosition();
    // The edit state; the save button is enabled exactly when changed.
    TEditStatus EditStatus() const { return FEditStatus; }
    void SetEditStatus(TEditStatus Status);

    // The controls into Task and back.
    void FromControls();
    void ToControls();
    // What the options of the layout and the backup's file system allow.
    void UpdateOptions();
    void SetRestMode(int Mode, bool NoChange);
    void SetAgeMode(int Mode, bool NoChange);
    bool SetSourceKind(bool Ftp);

    void retranslate() override;
    void done(int r) override;

    // Buttons and the file dialogs they open, for the tests.
    void bbtStartClick();
    bool LoadTaskDialog();
    bool SaveTaskAsDialog();
    void SaveBtnClick();
    void btSourceClick();
    void btnLogClick();
    void MailBtnClick();
    void btnBakCopiesClick();
    // The file dialogs: a chosen file, "" when cancelled. Tests replace them.
    std::function<QString(const QString &Title, const QString &Dir, const QString &Filter)> OpenFile;
    std::function<QString(const QString &Title, const QString &Dir, const QString &Filter)> SaveFile;

    QGroupBox *gbxSource;
    QRadioButton *rbLocal, *rbFtp;
    QStackedWidget *pcSource;
    TComboBox *cbSource;
    TKqButton *btnTools;
    QMenu *pmDest;
    QAction *pmiUser, *pmiVolName;
    QLineEdit *edtFtp;
    TKqButton *btSource;
    QRadioButton *rbSingle, *rbFolderZip, *rbZip;
    QGroupBox *gbxDest;
    QRadioButton *rbtOrigin, *rbtSelect;
    QStackedWidget *pcDest;
    QLabel *laOrigin;
    TKqButton *bbtDriveId;
    TComboBox *cbDest;
    TKqButton *btDest;
    QLabel *laUncompress;
    QCheckBox *GzUnPackCB, *ZipUnpackCB, *cbDecrypt, *cbEmptyDirs, *cbResArchive, *cbSync;
    QGroupBox *gbOptions;
    QCheckBox *cbCreationTime, *cbPerms, *cbSummary, *cbJunctions, *cbAltStreams;
    QGroupBox *gbTimeSlot;
    QRadioButton *rbAll, *rbOlder, *rbNewer, *rbBefore, *rbSince, *rbDate;
    QStackedWidget *pcDate;
    QSpinBox *reCount;
    QComboBox *cbTimeUnits;
    QDateEdit *dpDate;
    QGroupBox *gbxFilter;
    QLabel *FilterText;
    TKqButton *FilterBtn;
    QGroupBox *OverwriteRG;
    QRadioButton *rbOverAll, *rbOverOlder, *rbOverNone;
    TKqButton *btnTimeSettings;
    TCheckGroupBox *gbBakFiles;
    QLabel *laBakSecCaption, *laBakSec, *laSyncSecCaption, *lasyncSec;
    TKqButton *btnBakCopies;
    TKqButton *bbPassword;
    QGroupBox *gbLog;
    QLabel *lbProt;
    TKqButton *bbtShowLog, *btnLog;
    QGroupBox *gbMail;
    QCheckBox *cbMail;
    TKqButton *MailBtn;
    TKqButton *bbtStart, *btnSchedTask, *LoadBtn, *SaveAsBtn, *SaveBtn, *bbtInfo, *bbtBack;
    TSVGIconImageList *imlGlyphs;

private:
    void Changed();
    void ShowSecCopies();
    void ShowFilter();
    void ShowPasswordState();
    void ShowLogMode();
    void SetCaption();
    void SaveOptions();
    void RestoreOptions();
    void btDestClick();
    void bbtDriveIdClick();
    void btnVolumeClick();
    void btnAccountClick();
    void FilterBtnClick();
    void bbPasswordClick();
    void btnTimeSettingsClick();
    void cbMailClick();
    void btnSchedTaskClick();
    void rbLocalFtpClick(bool Ftp);
    void RestModeClick(int Mode);
    void AgeModeClick(int Mode);

    QString FIniName;
    TEditStatus FEditStatus = TEditStatus::esSaved;
    bool FLoadedTask = false;
    bool FLoading = false;
    bool FShowing = false;
    std::optional<TRestoreTask> FOptions; // the state before a task was loaded
    QString FLastSource;
};

// The program's entry points. The dialog is made at the first call and kept.
void ResetRestoreDialogPos();
QString NewRestoreTask(const QString &BuTask);
QString EditRestoreTask(const QString &RestFile);
void SaveRestoreSettings();
// The dialog, made on first use with the program settings file.
TRestoreDialog *RestoreDialog();
