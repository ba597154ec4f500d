// The cleanup dialog: where a cleanup task is edited, loaded and saved as
// a ".cuj" file and started. It is the window of TCleanupTask: the controls
// show and change that object, the start button hands it to TCleanupRun
// with the confirmation list; no rule of the cleanup lives here. The dialog
// is made at its first use and kept; its last state is kept in the program
// settings file ([Cleanup], [CSource], [CSyncDir]).
#pragma once

#include "core/settings/FtpParams.h"
#include "editor/TaskDialog.h"
#include "maintenance/CleanupTask.h"

#include <optional>

class TCleanUpDialog : public TTaskDialog
{
    Q_OBJECT
public:
    explicit TCleanUpDialog(QWidget *Parent = nullptr);
    ~TCleanUpDialog() override;

    // The task the dialog edits.
    TCleanupTask Task;

    // Reads the dialog's last state from the program settings file (once).
    void Init(const QString &AIniName);
    // Writes it back; nothing when no settings file is set.
    void SaveToIni();
    // A new task for the destination of the backup task file BuTask, shown.
    QString CleanUpNew(const QString &BuTask);
    // A new task for the folder AVerz (cut before a placeholder), shown.
    QString CleanupDir(const QString &AVerz, const QString &DriveId);
    // A new task for the FTP destination AFtpPar, shown.
    QString CleanupFtp(const TFtpParams &AFtpPar, const QString &DriveId);
    // The task file CleanFile, shown.
    QString CleanupTask(const QString &CleanFile);

    void FromControls() override;
    void ToControls() override;
    // The destination on a server (after its settings are confirmed while
    // the dialog is shown) or in a folder; false when the server was refused.
    bool SetFtpMode(bool Value);
    // What the subject and the destination show and allow.
    void UpdateSubjectControls();
    // The type list editor; true when confirmed.
    bool EditTypes();

    void retranslate() override;

    // Aliases of the shared controls under this dialog's names.
    QRadioButton *&rbDir = rbLocal;
    TComboBox *&cbDir = cbSource;
    TKqButton *&btnCleanDir = btSource;
    TKqButton *&StartBtn = bbtStart;

    QGroupBox *gbxDir;
    QGroupBox *gbSubject;
    QRadioButton *rbFiles, *rbDirs, *rbBakFiles;
    QGroupBox *gbTypes;
    QCheckBox *UnPackCB, *cbHasCrypt;
    QRadioButton *rbAllTypes, *cbIncludeTypes, *cbExcludeTypes;
    QLineEdit *TypenEdit;
    TKqButton *TypenBtn;
    QGroupBox *gbBakFiles;
    QStackedWidget *pcOptions;
    QRadioButton *rbNoSync, *rbSyncOrigin, *rbSyncSelect;
    QStackedWidget *pcSync;
    QCheckBox *cbDelVol;
    QLineEdit *edVolSize;
    QLabel *laSyncOrigin;
    TComboBox *cbSyncDir;
    TKqButton *btSyncDir;
    QCheckBox *cxSecOptions;
    QSpinBox *reSecCount;
    QRadioButton *rbSecWeeks, *rbSecMonths, *rbSecYears;
    QLabel *laSecNote;
    QGroupBox *gbOptions;
    QCheckBox *cbEmptyDirs, *RecycleCB, *cbEmptyRoot;

protected:
    void Closing() override;
    bool ReadTaskFile(const QString &FileName, QString &Error) override;
    void SaveOptions() override;
    TComboBox *SecondHistory() const override { return cbSyncDir; }
    void SetCaption() override;
    void ShowSecCopies() override;
    void FilterTitles(QString &Title, QString &Desc) const override;
    QString SecCopiesTitle() const override;
    bool WriteTaskFile(const QString &FileName, QString &Error) override;
    TBuResult RunInteractive(int Wait) override;
    // The age modes of a cleanup: all, older than N days to years, before
    // and since a date.
    void SetAgeMode(int Mode, bool NoChange) override;
    void AgeModeClick(int Mode) override;
    void TimeUnitClick(int Unit) override;

private:
    void RestoreOptions();
    void ShowSyncPage();
    void TypeModeClick();
    void SubjectClick();

    std::optional<TCleanupTask> FOptions; // the state before a task was loaded
};

// The program's entry points. The dialog is made at the first call and kept.
void ResetCleanupDialogPos();
QString NewCleanupTask(const QString &BuTask);
QString EditCleanupTask(const QString &CleanFile);
void SaveCleanupSettings();
// The dialog, made on first use with the program settings file.
TCleanUpDialog *CleanupDialog();
