// "Delete task files ...": chosen task files deleted after a question each,
// never while a backup runs and never the task of an internal schedule;
// the lists of the control panel drop what was deleted.
#include "app/BackupTaskList.h"
#include "app/BuMainWindow.h"
#include "app/DeleteTaskFiles.h"
#include "app/ToolTasks.h"

#include "core/fs/XlFileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/Translate.h"
#include "schedule/AutoTaskList.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

// The filters of the file dialog, in the order its type index counts.
QStringList DeleteFilters()
{
    // Tr() gets the whole pattern, so a translation has to keep both the bar and %s: the text is
    // split at the bar after the extension went in. "Backup tasks|*.%s" with "buj" becomes "Backup
    // tasks (*.buj)", the form Qt reads name filters in.
    const auto Filter = [](const char *Pattern, const char *Ext) {
        const QString Text = SafeFormat(Tr(Pattern), {QString::fromLatin1(Ext)});
        const qsizetype Bar = Text.indexOf(QLatin1Char('|'));
        return Text.left(Bar) + QStringLiteral(" (") + Text.mid(Bar + 1) + QLatin1Char(')');
    };
    // The order is tied to DeleteFilterIndex(), which counts from 1: a filter moved here needs its
    // number changed there.
    return {Filter(N_("Backup tasks|*.%s"), "buj"), Filter(N_("Restore tasks|*.%s"), "rsj"),
            Filter(N_("Cleanup tasks|*.%s"), "cuj"), Filter(N_("Verify tasks|*.%s"), "vfj"),
            Tr("all") + QStringLiteral(" (*)")};
}

} // namespace

// The numbers follow DeleteFilters(), not TToolsPage, whose order is cleanup, restore, verify;
// hence the mapping by a switch instead of arithmetic.
int TBuMainWindow::DeleteFilterIndex() const
{
    if (CurrentPage() != pgTools)
        return 1;
    switch (pcTools->currentIndex()) {
    case tpRestore: return 2;
    case tpCleanup: return 3;
    case tpVerify: return 4;
    default: return 5;
    }
}

void TBuMainWindow::pmiDeleteClick()
{
    if (LockFileHeld(IniDir)) {
        ShowErrorMessageAt(InfoPos(), Tr("A backup is currently running.\r\nDeleting a task is not possible!"));
        return;
    }
    const QString Current = CurrentTask().isEmpty() ? FCurrentTask : CurrentTask();
    // The dialog starts beside the current task; without one, or when its folder no longer exists,
    // it starts in TaskDir.
    QString Dir = Current.isEmpty() ? QString() : QFileInfo(Current).absolutePath();
    if (Dir.isEmpty() || !XlDirectoryExists(Dir))
        Dir = TaskDir;
    const QString Title = Tr("Delete selected tasks");
    const QStringList Filters = DeleteFilters();
    QStringList Chosen;
    if (Seams.SelectFilesToDelete)
        Chosen = Seams.SelectFilesToDelete(Title, Dir, Filters, DeleteFilterIndex());
    else {
        QFileDialog Dialog(this, Title, Dir);
        Dialog.setFileMode(QFileDialog::ExistingFiles);
        Dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        Dialog.setNameFilters(Filters);
        // From the count starting at 1 to the list index: on the restore page 2 selects
        // Filters[1], "*.rsj".
        Dialog.selectNameFilter(Filters.value(DeleteFilterIndex() - 1));
        Dialog.setLabelText(QFileDialog::Accept, Tr("Select"));
        if (Dialog.exec() == QDialog::Accepted)
            Chosen = Dialog.selectedFiles();
    }
    if (Chosen.isEmpty())
        return;

    QStringList Blocked;
    // A file counts as scheduled when AutoTaskIndexOf finds an index of 0 or more. Blocked files
    // are only reported; there is no return, so the loop below still handles what Chosen holds.
    TakeOutScheduledTasks(
        Chosen, [this](const QString &File) { return AutoTaskIndexOf(AutoTasks(), File) >= 0; }, Blocked);
    if (!Blocked.isEmpty())
        ShowErrorMessageAt(InfoPos(), Tr("The following selected backup tasks have associated time schedules\r\n"
                                         "and cannot be deleted:\r\n")
                                          + Blocked.join(QStringLiteral("\r\n")));
    // Each file stands for itself: a refused question or a failed deletion goes on to the next
    // one, and the lists change only after the file is really gone.
    for (const QString &File : Chosen) {
        const TTaskFileKind Kind = TaskFileKind(File);
        // The task its own page has open, so that the question can tell when exactly this file is
        // about to go. It stays empty for other kinds.
        QString Opened;
        switch (Kind) {
        case TTaskFileKind::Backup: Opened = Current; break;
        case TTaskFileKind::Restore: Opened = pgRestore->Current; break;
        case TTaskFileKind::Cleanup: Opened = pgCleanup->Current; break;
        case TTaskFileKind::Verify: Opened = pgVerify->Current; break;
        case TTaskFileKind::Other: break;
        }
        if (!AskConfirmationAt(InfoPos(), DeleteTaskQuestion(Kind, File, !Opened.isEmpty() && Opened == File), mbYes))
            continue;
        // Any result but 0 is the system's error code, shown as text below the file name.
        if (const int r = XlDeleteFile(File, false)) {
            ShowErrorMessageAt(InfoPos(), File + QStringLiteral("\r\n") + FormatSystemError(std::uint32_t(r)));
            continue;
        }
        DropDeletedTask(Kind, File);
    }
}

void TBuMainWindow::DropDeletedTask(TTaskFileKind Kind, const QString &File)
{
    if (Kind == TTaskFileKind::Other)
        return;
    if (Kind == TTaskFileKind::Backup) {
        if (Seams.RemoveRecentTask)
            Seams.RemoveRecentTask(File);
        TTaskList List = Tasks();
        // Comment lines stay, as their text is no file name. List names are resolved before
        // comparing with the full path, and every entry of the file goes, duplicates too.
        List.removeIf([&File](const TTaskListEntry &E) { return !E.Comment && ResolveTaskLine(E.Name) == File; });
        SetTasks(List);
        SaveSettings();
        // Cleared before SelectCurrentTask() below, which would otherwise start from the deleted
        // file.
        if (FCurrentTask == File)
            FCurrentTask.clear();
        if (CurrentPage() == pgBackup)
            SelectCurrentTask();
        return;
    }
    // Backup and Other have returned above, so the last branch can only be Cleanup.
    const TToolKind Tool = Kind == TTaskFileKind::Restore  ? TToolKind::Restore
                           : Kind == TTaskFileKind::Verify ? TToolKind::Verify
                                                           : TToolKind::Cleanup;
    TToolTaskPage *Page = ToolPage(Tool);
    TTaskList List = Page->List();
    List.removeIf([&](const TTaskListEntry &E) { return ExpandTaskFileName(E.Name, ToolExtension(Tool)) == File; });
    Page->SetList(List);
    if (Page->Current == File)
        Page->Current.clear();
    // ShowToolsPage() brings its tab to the front, so it is called only when that tab is already
    // showing; otherwise the user would be taken off the current page.
    if (CurrentPage() == pgTools && pcTools->currentWidget() == Page)
        ShowToolsPage(Tool);
}
