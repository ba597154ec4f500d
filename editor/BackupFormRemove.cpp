// Removing the selected source folder from the task window, and with it,
// when the user asks and it belongs to this folder alone, its backup
// folder at a local destination or on the FTP server.
#include "editor/BackupForm.h"

#include "controls/FileListDialogs.h"
#include "controls/KqButtons.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/WinDevUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
#include "core/sys/TaskRunLock.h"
#include "core/sys/WinNet.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/RemoveDirRules.h"
#include "editor/SubDirsPage.h"
#include "engine/run/BuSync.h"
#include "engine/run/RunDestination.h"
#include "net/FtpConnection.h"
#include "net/FtpNames.h"

#include <QFileInfo>
#include <QListWidget>
#include <QScopeGuard>

#include <algorithm>

namespace {

// The destination folder of the task as a run of this task would name it
// (a backup folder given on the command line included); as
// ResolveVolumePath: 2 when its volume cannot be found, 1 when it was
// found by its label.
int LocalDestination(const TBuTask &Task, QString &Dest)
{
    Dest = WithBackupDir(GetExpandedDestination(Task), Task.BuDir);
    QString label;
    return ResolveVolumePath(Dest, label, true);
}

// The folder on the server the user typed, as a run names it: "" is the
// login folder.
QString FtpTypedDestination(const TBuTask &Task)
{
    return ExpandVolumeAndEnvVars(Task.FtpPar.Directory, GetSourceVolumeName(Task), Task.BackupCount);
}

// The backup folder given on the command line below it: a relative one;
// the run refuses an absolute one on a server and so does this.
QString FtpBackupDir(const TBuTask &Task)
{
    return Task.BuDir.isEmpty() || IsAbsolutePath(Task.BuDir) || IsAbsoluteFtpPath(Task.BuDir)
               ? QString()
               : MakeFtpPath(Task.BuDir);
}

// The destination folder on the server as a run names it.
QString FtpDestination(const TBuTask &Task)
{
    const QString dir = FtpBackupDir(Task);
    return dir.isEmpty() ? FtpTypedDestination(Task) : IncludeTrailingSlash(FtpTypedDestination(Task)) + dir;
}

QString DeletedText(const QString &Dir, int Count)
{
    return SafeFormat(Tr("Directory was deleted: \"%s\""), {ShownText(Dir)}) + QStringLiteral("\r\n")
           + FormatCount(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"), Count, true);
}

} // namespace

void TBackupForm::RemBtnClick()
{
    const int index = SelectedDirIndex();
    if (index < 0)
        return;
    const TExtensionList &entry = *Task.DirList[index];
    TRemoveDirFacts facts;
    facts.DestMode = Task.DestMode;
    facts.ClearDest = Task.ClearDest;
    facts.Ftp = Task.BuFtp;
    facts.DriveId = Task.DriveId;
    facts.Source = entry.SPath;
    for (int i = 0; i < int(Task.DirList.size()); ++i)
        if (i != index)
            facts.OtherSources.append(Task.DirList[i]->SPath);
    TRemoveDirChoice choice;
    bool labelled = false;
    if (Task.BuFtp) {
        facts.DestDir = FtpDestination(Task);
        choice = RemoveDirChoice(facts);
    } else if (facts.DestMode < FirstZipDestMode && !facts.ClearDest) {
        const int resolved = LocalDestination(Task, facts.DestDir);
        const bool found = resolved != 2;
        labelled = resolved == 1;
        facts.RealSource = GetRealPath(entry.SPath);
        facts.RealBackupDir = GetRealPath(BackupDirOfSource(facts, entry.SPath));
        choice = RemoveDirChoice(facts);
        if (!found && choice.Question == TRemoveDirQuestion::OfferDeletion)
            choice.Question = TRemoveDirQuestion::DestNotFound;
    }
    bool deleteBackup = false;
    if (choice.Question == TRemoveDirQuestion::Plain) {
        if (!AskConfirmationAt(GetScreenTopLeft(RemBtn), RemBtn->toolTip() + QLatin1Char('?'), mbYes))
            return;
    } else {
        const int answer = Seams.ConfirmDeleteDir(GetScreenTopLeft(RemBtn), entry.SPath, choice.BackupDir);
        if (answer == mrCancel)
            return;
        deleteBackup = answer == mrYes;
    }
    if (deleteBackup) {
        // A run of this task in another process writes into the backup
        // folder: it stays. Held here, the lock makes a run started
        // meanwhile wait until the deletion is over.
        TTaskRunLock lock(Task.ActTaskName);
        if (!Task.ActTaskName.isEmpty() && lock.TryTake() == TTaskRunLock::TState::HeldElsewhere)
            ShowErrorMessageAt(GetScreenBottomRight(RemBtn),
                               SafeFormat(Tr("Task \"%s\" is already running in another process (process id %s)"),
                                          {ShownText(Task.ActTaskName), QString::number(lock.HolderPid())}));
        else if (Task.BuFtp)
            DeleteFtpBackupDir(facts);
        else
            DeleteBackupDir(choice, facts.DestDir, labelled);
    }
    RemoveDirEntry(index);
}

bool TBackupForm::LocalDestinationReady(const QString &Dest)
{
    const QPoint at = GetScreenBottomRight(RemBtn);
    const auto waitForMedium = [&](const QString &Drive, const std::function<bool()> &Ready) {
        bool ready = Ready();
        while (!ready && AskRetryAt(at, SafeFormat(Tr("Drive \"%s\" not ready!\r\nPlease insert medium!"), {Drive}), mbRetry))
            ready = Ready();
        return ready;
    };
    // The empty mount point of a medium that is not there.
    if (IsUnmountedMountPath(Dest))
        return waitForMedium(Dest, [&] { return !IsUnmountedMountPath(Dest); });
    int cls = GetDriveClass(Dest);
    if (cls == DriveClassUnknown) {
        RestoreNetConnection(Dest);
        cls = GetDriveClass(Dest);
    }
    if (cls == DriveClassNetwork) {
        if (Task.UserAccount.isEmpty())
            return true;
        // Kept, as the FTP password, in the task's settings in memory.
        if (Task.UserPwd.isEmpty()
            && !QueryPassword(QPoint(-1, -1), windowTitle(),
                              SafeFormat(Tr("Network connection to \"%s\" for user \"%s\" requires a password!"),
                                         {ShownText(Dest), Task.UserAccount}),
                              Task.UserPwd))
            return false;
        return ConnectNetPath(Dest, QString(), TUserAccount{Task.UserAccount, Task.UserPwd}, false, true) == 0;
    }
    if (cls == DriveClassUnknown || cls == DriveClassRemovable) {
        QString name;
        return waitForMedium(cls == DriveClassUnknown ? Dest : GetVolumeMountPoint(Dest),
                             [&] { return GetVolumeName(Dest, name); });
    }
    return true;
}

void TBackupForm::DeleteBackupDir(const TRemoveDirChoice &Choice, const QString &DestDir, bool Labelled)
{
    const QPoint at = GetScreenBottomRight(RemBtn);
    const bool ready = Choice.Question != TRemoveDirQuestion::DestNotFound && (Labelled || LocalDestinationReady(DestDir));
    // Only a share mounted here with the task's account is released.
    const auto release = qScopeGuard([] { DisconnectNetPath(); });
    if (!ready || !QFileInfo(DestDir).isDir()) {
        ShowErrorMessageAt(at, SafeFormat(Tr("Directory \"%s\" not found!"), {ShownText(DestDir)}));
        return;
    }
    const QString backup = ExcludeTrailingDelimiter(Choice.BackupDir);
    if (!QFileInfo(backup).isDir()) {
        ShowErrorMessageAt(at, SafeFormat(Tr("Directory \"%s\" not found!"), {ShownText(backup)}));
        return;
    }
    // The engine's deletion: links are removed, never followed, and a tree
    // that holds or lies in a source folder of the task is left alone.
    TBuSync sync(Task);
    int count = 0;
    if (sync.RemoveDirTree(backup, QString(), QString(), true, true, false, count))
        ShowInfoMessageAt(at, DeletedText(backup, count));
    else
        ShowErrorMessageAt(at, SafeFormat(Tr("Error deleting directory: \"%s\""), {ShownText(backup)}));
}

void TBackupForm::DeleteFtpBackupDir(const TRemoveDirFacts &Facts)
{
    const QPoint at = GetScreenBottomRight(RemBtn);
    // Passwords asked for stay in the task's settings, in memory until the
    // task is saved.
    std::shared_ptr<TExtFtp> ftp;
    QString reason;
    if (!ConnectFtpClient(Task.FtpPar, GetScreenBottomLeft(RemBtn), ftp, reason)) {
        ShowErrorMessageAt(at, Tr("Connection to FTP server failed"));
        return;
    }
    QString error;
    // The typed folder as the run finds it (the case rule changes only the
    // names below it), then the backup folder below.
    const QString typed = FtpTypedDestination(Task);
    const QString below = FtpBackupDir(Task);
    if (!Facts.DestDir.isEmpty()
        && (!ftp->EnterTypedDir(typed, false)
            || (!below.isEmpty() && !ftp->ChangeToDir(IncludeTrailingSlash(ftp->CurrentDir()) + below)))) {
        error = SafeFormat(Tr("Could not change to directory: \"%s\""), {ShownText(Facts.DestDir)});
    } else {
        // Named again below the folder the server now stands in, and
        // entered, so that the server names the tree that goes.
        const QString backup = MakeDestDirName(Facts.DestMode, Facts.DriveId, QString(), Facts.Source);
        const QString shown = ExcludeTrailingSlash(IncludeTrailingSlash(ftp->CurrentDir()) + backup);
        int count = 0;
        if (!backup.isEmpty() && !ftp->ChangeToDir(ExcludeTrailingSlash(backup)))
            error = SafeFormat(Tr("Could not change to directory: \"%s\""), {ShownText(shown)});
        else if (ftp->DeleteRemoteTree(ftp->CurrentDir(), true, count))
            ShowInfoMessageAt(at, DeletedText(shown, count));
        else
            // What went before the failure is gone: the count says how much.
            error = SafeFormat(Tr("Error deleting directory: \"%s\""), {ShownText(shown)}) + QStringLiteral("\r\n")
                    + FormatCount(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"), count, true);
    }
    ftp->Disconnect();
    ftp->SetWriteLogFile(false);
    if (!error.isEmpty())
        ShowErrorMessageAt(at, error);
}

void TBackupForm::RemoveDirEntry(int Index)
{
    Task.DirList.erase(Task.DirList.begin() + Index);
    LastIndex = -1;
    RefreshDirList();
    int select = std::min(Index, int(Task.DirList.size()) - 1);
    if (select >= 0 && !Task.DirList[select]->IsAvailable) {
        const auto available = std::find_if(Task.DirList.begin(), Task.DirList.end(),
                                            [](const auto &e) { return e->IsAvailable; });
        select = available == Task.DirList.end() ? -1 : int(available - Task.DirList.begin());
    }
    if (select < 0) {
        SelectedDirBox->setCurrentRow(-1);
        ShowDirTypes(-1, false, false, false, false);
    } else {
        {
            const QSignalBlocker block(SelectedDirBox);
            SelectedDirBox->setCurrentRow(select);
        }
        LastIndex = select;
        ShowDirTypes(select, true, true, true, true);
    }
    UpdateDirMenu();
    CheckSourceForMethod(QString(), QString(), -1);
    Changed();
}
