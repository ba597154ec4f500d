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
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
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

#include <algorithm>

namespace {

// The destination folder of the task as a run of this task would name it
// (a backup folder given on the command line included); false when its
// volume cannot be found.
bool LocalDestination(const TBuTask &Task, QString &Dest)
{
    Dest = WithBackupDir(GetExpandedDestination(Task), Task.BuDir);
    QString label;
    return ResolveVolumePath(Dest, label, true) != 2;
}

// The destination folder on the server as a run names it: "" is the login
// folder. A relative backup folder given on the command line lies below
// it; the run refuses an absolute one on a server and so does this.
QString FtpDestination(const TBuTask &Task)
{
    QString dest = ExpandVolumeAndEnvVars(Task.FtpPar.Directory, GetSourceVolumeName(Task), Task.BackupCount);
    if (!Task.BuDir.isEmpty() && !IsAbsolutePath(Task.BuDir) && !IsAbsoluteFtpPath(Task.BuDir))
        dest = IncludeTrailingSlash(dest) + MakeFtpPath(Task.BuDir);
    return dest;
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
    if (Task.BuFtp) {
        facts.DestDir = FtpDestination(Task);
        choice = RemoveDirChoice(facts);
    } else if (facts.DestMode < FirstZipDestMode && !facts.ClearDest) {
        const bool found = LocalDestination(Task, facts.DestDir);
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
    if (deleteBackup && Task.BuFtp)
        DeleteFtpBackupDir(facts);
    else if (deleteBackup)
        DeleteBackupDir(choice, facts.DestDir);
    RemoveDirEntry(index);
}

void TBackupForm::DeleteBackupDir(const TRemoveDirChoice &Choice, const QString &DestDir)
{
    const QPoint at = GetScreenBottomRight(RemBtn);
    if (Choice.Question == TRemoveDirQuestion::DestNotFound || !QFileInfo(DestDir).isDir()) {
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
    if (!Facts.DestDir.isEmpty() && !ftp->ChangeToDir(Facts.DestDir)) {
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
