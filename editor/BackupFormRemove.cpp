// Removing the selected source folder from the task window, and with it,
// when the user asks and it belongs to this folder alone, its backup
// folder at a local destination.
#include "editor/BackupForm.h"

#include "controls/FileListDialogs.h"
#include "controls/KqButtons.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/RemoveDirRules.h"
#include "editor/SubDirsPage.h"
#include "engine/run/BuSync.h"
#include "engine/run/RunDestination.h"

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
    // Deleting on an FTP server is not offered yet: the plain question.
    if (!Task.BuFtp && facts.DestMode < FirstZipDestMode && !facts.ClearDest) {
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
    if (deleteBackup)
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
        ShowInfoMessageAt(at, SafeFormat(Tr("Directory was deleted: \"%s\""), {ShownText(backup)})
                                  + QStringLiteral("\r\n")
                                  + FormatCount(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"), count, true));
    else
        ShowErrorMessageAt(at, SafeFormat(Tr("Error deleting directory: \"%s\""), {ShownText(backup)}));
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
