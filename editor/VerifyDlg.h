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
    // A new task for the backup of the backup task file BuTask, shown.
    QString VerifyNew(const QString &BuTask);
    // A task for a local backup at ASource (zip root ABase) compared with
    // ADest ("" = the source), shown; the layout by the backup's method,
    // CaseRule the case rule of its stored names.
    QString VerifyDir(const QString &BuTask, const QString &ASource, const QString &ABase, const QString &ADest,
                      const QString &DriveId, int DestMode, bool UnComp, TTextChange CaseRule);
    // The same for a backup on the FTP server of AFtpPar; UnComp: the backup
    // compresses single files, which are then examined.
    QString VerifyFTP(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest, const QString &DriveId,
                      bool UnComp);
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
    bool ReadTaskFile(const QString &FileName, QString &Error) override;
    void SaveOptions() override;
    TComboBox *SecondHistory() const override { return cbDest; }
    void SetCaption() override;
    void ShowSecCopies() override;
    void FilterTitles(QString &Title, QString &Desc) const override;
    QString SecCopiesTitle() const override;
    bool WriteTaskFile(const QString &FileName, QString &Error) override;
    TBuResult RunInteractive(int Wait) override;

private:
    void RestoreOptions();
    void UpdateLayoutControls();

    std::optional<TVerifyTask> FOptions; // the state before a task was loaded
    QString FLastSource;
};

// Where the backup of a backup task lies for its verification: the backup
// location B, the zip root F (archives per folder) and the source O to
// compare with ("" = by the per-drive folders).
struct TVerifyPlace
{
    QString Location;
    QString Base;
    QString Reference;
    bool operator==(const TVerifyPlace &) const = default;
};
// The place of a backup of method DestMode: S the first source folder
// (resolved, "" when there is none), D the destination, Z the zip name as
// entered, RunZip the archive name a run makes of it, Volume and Counter
// the expansions of Z for archives by root folder.
TVerifyPlace VerifyPlaceOfBackup(int DestMode, const QString &S, const QString &D, const QString &Z,
                                 const QString &RunZip, const QString &DriveId, const QString &Volume, int Counter);

// The program's entry points. The dialog is made at the first call and kept.
void ResetVerifyDialogPos();
QString VerifyTaskBackupDir(const QString &BuTask, const QString &ASource, const QString &ABase, const QString &ADest,
                            const QString &DriveId, int DestMode, bool UnComp, TTextChange CaseRule);
QString VerifyTaskBackupFtp(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest,
                            const QString &DriveId, bool UnComp);
QString NewVerifyTask(const QString &BuTask);
QString EditVerifyTask(const QString &VerFile);
void SaveVerifySettings();
// The dialog, made on first use with the program settings file.
TVerifyDialog *VerifyDialog();
