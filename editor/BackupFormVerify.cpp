/*
 * Starts a verification of the edited task's backup from the backup form. The click handler asks
 * VerifyPlaceOfBackup where the backup lies and hands the result to the FTP or the directory
 * variant of the check.
 */
#include "editor/BackupForm.h"

#include "controls/ComboBox.h"
#include "editor/VerifyDlg.h"
#include "engine/run/RunDestination.h"

#include <QLineEdit>

void TBackupForm::itmVerifyBackupClick()
{
    const QString first = Task.DirList.empty() ? QString() : Task.DirList.front()->SPath;
    if (Task.BuFtp) {
        // Only Reference is used for FTP, so target, zip name and volume name go in as null
        // strings.
        const QString reference = VerifyPlaceOfBackup(Task.DestMode, first, QString(), QString(), QString(),
                                                      Task.DriveId, QString(), Task.BackupCount)
                                      .Reference;
        VerifyTaskBackupFtp(Task.FtpPar, Task.ActTaskName, reference, Task.DriveId, Task.cbCompress);
        return;
    }
    const QString zip = ZipNameEdit->text();
    const TVerifyPlace place =
        VerifyPlaceOfBackup(Task.DestMode, first, BuZiel->currentText().trimmed(), zip,
                            MakeZipName(Task, zip), Task.DriveId, GetSourceVolumeName(Task), Task.BackupCount);
    VerifyTaskBackupDir(Task.ActTaskName, place.Location, place.Base, place.Reference, Task.DriveId, Task.DestMode,
                        Task.cbCompress, Task.FnMode);
}
