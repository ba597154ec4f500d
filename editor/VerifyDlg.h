// The verify dialog: where a verify task is edited, loaded and saved as a
// ".vfj" file and started. It is the window of TVerifyTask: the controls
// show and change that object, the start button hands it to TVerifyRun; no
// rule of the verification lives here. The dialog is made at its first use
// and kept; its last state is kept in the program settings file ([Verify],
// [VSource], [VDestination]).
#pragma once

#include "core/settings/FtpParams.h"
#include "editor/TaskDialog.h"
#include "maintenance/VerifyTask.h"

#include <optional>

class TVerifyDialog : public TTaskDialog
{
    Q_OBJECT
public:
    explicit TVerifyDialog(QWidget *Parent = nullptr);
    ~TVerifyDialog() override;

    // The task the dialog edits.
    TVerifyTask Task;

    // Reads the dialog's last state from the program settings file (once).
    void Init(const QString &AIniName);
    // Writes it back; nothing when no settings file is set.
    void SaveToIni();
    bool LoadTask(const QString &FileName) override;
    // A new task for the backup of the backup task file BuTask, shown.
    QString VerifyNew(const QString &BuTask);
    // A task for a local backup at ASource (zip root ABase) compared with
    // ADest ("" = the source), shown; the layout by the backup's method.
    QString VerifyDir(const QString &BuTask, const QString &ASource, const QString &ABase, const QString &ADest,
                      const QString &DriveId, int DestMode, bool UnComp);
    // The same for a backup on the FTP server of AFtpPar.
    QString VerifyFTP(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest, const QString &DriveId);
    // The task file VerFile, shown.
    QString VerifyTask(const QString &VerFile);

    // The controls into Task and back.
    void FromControls() override;
    void ToControls() override;
    // The layout with what it allows; a zip layout without an archive asks
    // for one unless NoChange.
    void SetVerifyMode(int Mode, bool NoChange);
    // The backup on a server (after its settings are confirmed while the
    // dialog is shown) or in a folder; false when the server was refused.
    bool SetFtpSource(bool AFtp);

    void retranslate() override;

    // Buttons, for the tests.
    void btSourceClick();

    QGroupBox *gbxSource;
    QGroupBox *gbxDest;
    QCheckBox *UnpackCB, *cbDecrypt;
    QGroupBox *gbBakFiles;

protected:
    void Closing() override;
    void SetCaption() override;
    void ShowSecCopies() override;
    void FilterTitles(QString &Title, QString &Desc) const override;
    QString SecCopiesTitle() const override;
    bool WriteTaskFile(const QString &FileName, QString &Error) override;
    TBuResult RunInteractive(int Wait) override;

private:
    void SaveOptions();
    void RestoreOptions();
    void UpdateLayoutControls();
    // Shows a prepared task for a new verification; its file name at the end.
    QString ShowPrepared();

    std::optional<TVerifyTask> FOptions; // the state before a task was loaded
    QString FLastSource;
};

// The program's entry points. The dialog is made at the first call and kept.
void ResetVerifyDialogPos();
QString VerifyTaskBackupDir(const QString &BuTask, const QString &ASource, const QString &ABase, const QString &ADest,
                            const QString &DriveId, int DestMode, bool UnComp);
QString VerifyTaskBackupFtp(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest,
                            const QString &DriveId);
QString NewVerifyTask(const QString &BuTask);
QString EditVerifyTask(const QString &VerFile);
void SaveVerifySettings();
// The dialog, made on first use with the program settings file.
TVerifyDialog *VerifyDialog();
