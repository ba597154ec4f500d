// The restore dialog: where a restore task is edited, loaded and saved as a
// ".rsj" file and started. It is the window of TRestoreTask: the controls
// show and change that object, the start button hands it to TRestoreRun;
// no rule of the restore lives here. The dialog is made at its first use
// and kept; its last state is kept in the program settings file
// ([Restore], [RSource], [RDestination]).
#pragma once

#include "controls/CheckBoxes.h"
#include "editor/TaskDialog.h"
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

using TRestoreDialogSeams = TTaskDialogSeams;

class TRestoreDialog : public TTaskDialog
{
    Q_OBJECT
public:
    explicit TRestoreDialog(QWidget *Parent = nullptr);
    ~TRestoreDialog() override;

    // The task the dialog edits.
    TRestoreTask Task;

    // Reads the dialog's last state from the program settings file (once).
    void Init(const QString &AIniName);
    // Writes it back; nothing when no settings file is set.
    void SaveToIni();
    // A new task for the backup of BuTask, shown; the saved task's file name.
    QString RestoreDir(const QString &BuTask);
    // The task file RestFile, shown; the task's file name at the end.
    QString RestoreTask(const QString &RestFile);

    // The controls into Task and back.
    void FromControls() override;
    void ToControls() override;
    // What the options of the layout and the backup's file system allow.
    void UpdateOptions();
    void SetRestMode(int Mode, bool NoChange);
    bool SetSourceKind(bool Ftp);

    void retranslate() override;

    // Buttons, for the tests.
    void btSourceClick();

    QGroupBox *gbxSource;
    QGroupBox *gbxDest;
    QLabel *laUncompress;
    QCheckBox *GzUnPackCB, *ZipUnpackCB, *cbDecrypt, *cbEmptyDirs, *cbResArchive, *cbSync;
    QGroupBox *gbOptions;
    QCheckBox *cbCreationTime, *cbPerms, *cbSummary, *cbJunctions, *cbAltStreams;
    QGroupBox *OverwriteRG;
    QRadioButton *rbOverAll, *rbOverOlder, *rbOverNone;
    TKqButton *btnTimeSettings;
    TCheckGroupBox *gbBakFiles;

protected:
    void Closing() override;
    bool ReadTaskFile(const QString &FileName, QString &Error) override;
    void SaveOptions() override;
    TComboBox *SecondHistory() const override { return cbDest; }
    void SetCaption() override;
    void ShowSecCopies() override;
    void FilterTitles(QString &Title, QString &Desc) const override;
    QString SecCopiesTitle() const override;
    bool WriteTaskFile(const QString &FileName, QString &Error) override;
    TBuResult RunInteractive(int Wait) override;
    void TaskLoaded() override { UpdateOptions(); }

private:
    void RestoreOptions();
    void btnTimeSettingsClick();
    void rbLocalFtpClick(bool Ftp);
    void RestModeClick(int Mode);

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
