// The selections of the selected source folder in the task window: its
// file types (scan, totals, the type page) and the predefined type lists.
#include "editor/BackupForm.h"

#include "controls/FolderModel.h"
#include "controls/KqButtons.h"
#include "controls/FileListDialogs.h"
#include "core/fs/FileUtils.h"
#include "core/seams/StatusSink.h"
#include "core/settings/VxUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/FilesPage.h"
#include "editor/SubDirsPage.h"
#include "editor/TaskOptionStates.h"
#include "editor/TypeListsPage.h"
#include "editor/TypesPage.h"
#include "engine/run/DirScan.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>

namespace {

// More files than this and the views are refreshed on request only.
constexpr int AutoUpdateLimit = 5000;
// Interval at which QueueShowDirTypes tries again while UpdateBusy is set.
constexpr int BusyRetryMs = 100;

} // namespace

// Creates the four selection pages and wires them to the form through callbacks. The pages reach
// the task and the selected folder only when a callback runs, so they see the current selection
// instead of a copy taken here.
void TBackupForm::BuildSelectionPages()
{
    SubDirsPage = new TSubDirsPage(Task.MaskExprs, imlGlyphs, pnSelections);
    SubDirsPage->setObjectName(QStringLiteral("tsSubDirs"));
    SubDirsPage->Seams.Changed = [this] { Changed(); };
    SubDirsPage->Seams.EntryTextChanged = [this] { RefreshDirList(); };
    SubDirsPage->Seams.Rescan = [this](bool Status) {
        // Once NoAutoUpdate is on, the status is shown even if the page did not ask for it,
        // because the folder is known to hold many files and the forced scan may take a while.
        ShowDirTypes(SelectedDirIndex(), Status || TypesPage->NoAutoUpdate, true, false, true);
    };
    SubDirsPage->Seams.ApplyDirFilters = [this](TExtensionList &List, bool Include) {
        Task.ApplyDirFilters(List, Include, false);
    };
    SubDirsPage->Seams.UseJunctions = [this] { return Task.UseJunctions; };
    SubDirsPage->Seams.NoAutoUpdate = [this] { return TypesPage->NoAutoUpdate; };
    SubDirsPage->Seams.Status = [this](const QString &Text) {
        TStatusSink *status = GetStatusSink();
        // An empty text ends the status display and unlocks the window; other texts lock it. A
        // page that reports a text must therefore finish with an empty one, or the form stays
        // disabled.
        if (Text.isEmpty()) {
            status->Close();
            setEnabled(true);
        } else {
            setEnabled(false);
            status->ShowStatus(QPoint(-1, -1), QStringLiteral("Voskara - ") + Task.ActTaskName, Text, false, 10);
        }
    };
    Task.Seams.DirTreeChanged = [this](TExtensionList &List) {
        // The task may report a list that is not on display; rebuilding the tree for it would
        // replace the tree of the folder being shown.
        if (&List == ExtList)
            SubDirsPage->BuildDirTree();
    };

    TypesPage = new TTypesPage(imlGlyphs, pnSelections);
    TypesPage->setObjectName(QStringLiteral("tsTypes"));
    TypesPage->Seams.Changed = [this] { Changed(); };
    TypesPage->Seams.EntryTextChanged = [this] { RefreshDirList(); };
    // Without Force the folder is scanned only if its DoUpdate flag is set; otherwise the pages
    // are just filled again from the stored results.
    TypesPage->Seams.Refresh = [this](bool Force) { ShowDirTypes(SelectedDirIndex(), true, true, false, Force); };

    FilesPage = new TFilesPage(imlGlyphs, pnSelections);
    FilesPage->setObjectName(QStringLiteral("tsFiles"));
    FilesPage->Seams.Changed = [this] { Changed(); };
    FilesPage->Seams.EntryTextChanged = [this] { RefreshDirList(); };
    FilesPage->Seams.Refresh = [this] {
        AutoUpdateFileView();
        CheckDirsAvailable();
        Changed();
    };
    FilesPage->Seams.Rescan = [this](bool Status) {
        ShowDirTypes(SelectedDirIndex(), Status || TypesPage->NoAutoUpdate, true, false, true);
    };
    FilesPage->Seams.PreviousDir = [this]() -> const TExtensionList * {
        const int index = SelectedDirIndex();
        // The first folder has no predecessor, so index 0 gives null, as does an empty selection
        // (a negative index).
        return index > 0 ? Task.DirList[index - 1].get() : nullptr;
    };
    FilesPage->Seams.LastBackupTime = [this] { return Task.LastBackupTime; };
    FilesPage->Seams.Preview = [this] { PreviewBtnClick(); };

    TypeListsPage = new TTypeListsPage(FilterLists, imlGlyphs, pcTools);
    TypeListsPage->setObjectName(QStringLiteral("tsFileTypes"));
    TypeListsPage->Seams.SelectedDir = [this]() -> TExtensionList * {
        const int index = SelectedDirIndex();
        return index >= 0 ? Task.DirList[index].get() : nullptr;
    };
    TypeListsPage->Seams.NewPeriod = [this] { return Task.NewPeriod; };
    TypeListsPage->Seams.TaskFolder = [this] { return TaskFolderOf(Task.ActTaskName); };
    TypeListsPage->Seams.Applied = [this] {
        Changed();
        const int index = SelectedDirIndex();
        // A large folder with NoAutoUpdate on is not rescanned after applying a list unless it is
        // already marked DoUpdate. ShowDirTypes then only refreshes the pages.
        const bool rescan = index >= 0 && (Task.DirList[index]->DoUpdate || !TypesPage->NoAutoUpdate);
        ShowDirTypes(index, true, true, false, rescan);
        RefreshDirList();
    };
    // As designed, a double click on a stored list's type hands the
    // selected types of the include list to the exclude list.
    lbSum = new QLabel(gbProcess);
    lbSum->setObjectName(QStringLiteral("lbSum"));
    if (auto *grid = qobject_cast<QGridLayout *>(gbProcess->layout()))
        grid->addWidget(lbSum, 7, 0, 1, 2);
    connect(TypeListsPage->TypenListe, &QListWidget::itemDoubleClicked, TypesPage,
            [this] { TypesPage->AusBtnClick(); });
}

// Reacts to a row being chosen in the folder list. It checks that the folder still exists, clears
// the pages if it does not, and otherwise queues the scan instead of running it inside the click.
void TBackupForm::SelectedDirBoxClick(int Row)
{
    if (UpdateBusy || Row < 0 || Row >= int(Task.DirList.size()))
        return;
    TExtensionList &entry = *Task.DirList[Row];
    const bool present = DirectoryExists(entry.SPath);
    if (present != entry.IsAvailable) {
        entry.IsAvailable = present;
        RefreshDirList();
    }
    // Both the row and the entry must match. After folders were removed or moved, the same row
    // number can stand for another entry, which still has to be shown.
    if (Row == LastIndex && ExtList == &entry)
        return;
    if (!entry.IsAvailable) {
        ShowDirTypes(-1, false, false, false, false);
        return;
    }
    LastIndex = Row;
    QueueShowDirTypes(Row, 0);
}

void TBackupForm::QueueShowDirTypes(int Row, int DelayMs)
{
    // The scan runs after the click was handled, as its own event; while a
    // scan or a run is busy (their loops process events) it waits.
    QTimer::singleShot(DelayMs, this, [this, Row] {
        // The selection may have moved on since the timer was set. If row 2 and then row 4 are
        // clicked, the event for row 2 finds 4 selected and drops out, so only the last choice is
        // scanned.
        if (Row != SelectedDirIndex())
            return;
        if (UpdateBusy)
            QueueShowDirTypes(Row, BusyRetryMs);
        else
            ShowDirTypes(Row, true, true, true, true);
    });
}

// Makes the entry at Index the current one, scans it if needed and fills all pages. Force scans
// even if DoUpdate is off, RebuildTree renews the folder tree, and Keep false removes the row
// selection afterwards. An index outside the list clears the pages.
void TBackupForm::ShowDirTypes(int Index, bool ShowStatus, bool Keep, bool RebuildTree, bool Force)
{
    if (Index < 0 || Index >= int(Task.DirList.size())) {
        ExtList = nullptr;
        SubDirsPage->ShowDirFilters(nullptr, false);
        TypesPage->ShowTypes(nullptr);
        FilesPage->ShowFileFilters(nullptr);
        ShowFileTotals();
        return;
    }
    TExtensionList &entry = *Task.DirList[Index];
    ExtList = &entry;
    UpdateBusy = true;
    // Filling the pages can fire their change callbacks. The edit status is kept here and put back
    // at the end, so merely looking at a folder does not mark the task as changed.
    const TEditStatus status = Task.EditStatus;
    // A folder that is not ticked is never scanned here, not even with Force; its pages show
    // whatever results the entry already holds.
    if ((Force || entry.DoUpdate) && entry.Selected) {
        // No click may re-enter while the scan processes events.
        setEnabled(false);
        // DoUpdate is cleared only when the scan reports success, so a scan that was not completed
        // is repeated the next time the folder is shown.
        if (ScanDirectory(Task, entry, ShowStatus))
            entry.DoUpdate = false;
        SubDirsPage->ExDirChanged = false;
        setEnabled(true);
    }
    // The type page is offered only for sdmNormal; in the other modes its tab is hidden, while the
    // page itself is still filled.
    pnSelections->setTabVisible(pnSelections->indexOf(TypesPage), entry.SubDirMode == sdmNormal);
    SubDirsPage->ShowDirFilters(&entry, RebuildTree && entry.IsAvailable);
    TypesPage->ShowTypes(&entry);
    FilesPage->ShowFileFilters(&entry);
    TypeListsPage->UseFilterBtn->setEnabled(entry.EFilter.Mode() == fmOff);
    ShowFileTotals();
    if (!entry.IsAvailable || !Keep) {
        // Without the blocker, removing the row selection would signal the list's handlers in the
        // middle of this update.
        const QSignalBlocker block(SelectedDirBox);
        SelectedDirBox->setCurrentRow(-1);
        SubDirsPage->ClearDirTree();
    }
    Task.SetEditStatus(status);
    UpdateBusy = false;
}

// Sums the stored scan results of the ticked folders; it does not scan. It also decides anew
// whether automatic updates are allowed, so it has to run after a scan has renewed TCount.
void TBackupForm::ShowFileTotals()
{
    int count = 0;
    std::int64_t bytes = 0;
    for (const auto &entry : Task.DirList)
        if (entry->Selected) {
            // Negative values count as zero. Entries with ICount 12, -1 and 30 give 42, not 41.
            count += std::max(entry->ICount, 0);
            bytes += std::max<std::int64_t>(entry->IBytes, 0);
        }
    lbSum->setText(FormatCountStr(Tr("No files"), Tr("1 file totaling %s"), Tr("%u files totaling %s"), count,
                                  SizeToStr(bytes), true));
    // The limit itself still updates automatically: 5000 files leave NoAutoUpdate off, 5001 turn
    // it on. Only the shown folder counts, not the sum of all folders.
    TypesPage->NoAutoUpdate = ExtList && ExtList->TCount > AutoUpdateLimit;
    TypesPage->ShowTotals();
}

// Clears the pages if the shown entry is no longer in the task's list. ExtList may already dangle
// here, so it is only compared with the live pointers and never dereferenced.
void TBackupForm::DropStaleSelection()
{
    if (ExtList
        && std::none_of(Task.DirList.begin(), Task.DirList.end(), [this](const auto &e) { return e.get() == ExtList; }))
        ShowDirTypes(-1, false, false, false, false);
}

// Selects the first available folder unless a row is already selected; if none is available, the
// pages are cleared.
void TBackupForm::ChooseFirstDir()
{
    if (SelectedDirIndex() >= 0)
        return;
    const auto first = std::find_if(Task.DirList.begin(), Task.DirList.end(),
                                    [](const auto &e) { return e->IsAvailable; });
    if (first == Task.DirList.end()) {
        ShowDirTypes(-1, false, false, false, false);
        return;
    }
    // The list's signal chooses it: the scan follows as after a click.
    SelectedDirBox->setCurrentRow(int(first - Task.DirList.begin()));
}

// Forces a scan without status display, and does nothing while the shown folder exceeds the
// automatic limit.
void TBackupForm::AutoUpdateFileView()
{
    if (!TypesPage->NoAutoUpdate)
        ShowDirTypes(SelectedDirIndex(), false, true, true, true);
}

// Collects the preview lines of one folder through a temporary run object. Size and Count are
// results passed by reference, and the callers start both at zero.
QList<TPreviewLine> TBackupForm::DirPreview(const TExtensionList &Entry, bool Excluded, bool ArchiveRule,
                                            bool FullPaths, std::int64_t &Size, int &Count)
{
    // The run's own selection, so the preview shows what a backup takes.
    TBackupRun run(Task);
    QList<TPreviewLine> lines;
    run.CollectPreviewFiles(Entry.SPath, QString(), Entry, lines, Size, Count, ArchiveRule, FullPaths, Excluded,
                            false, QStringList());
    return lines;
}

// Shared body of the single-folder previews. The status closes before the preview opens, and the
// summary comes from the totals of the collection, not from the number of lines.
void TBackupForm::ShowDirPreview(const QString &Title, bool Excluded, bool ToBackup, bool UseArchiveBit)
{
    const int index = SelectedDirIndex();
    if (index < 0)
        return;
    const TExtensionList &entry = *Task.DirList[index];
    TStatusSink *status = GetStatusSink();
    status->ShowStatus(QPoint(-1, -1), QStringLiteral("Voskara - ") + Task.ActTaskName, Tr("Scanning directories"),
                       true, 10);
    std::int64_t size = 0;
    int count = 0;
    const QList<TPreviewLine> lines = DirPreview(entry, Excluded, UseArchiveBit, false, size, count);
    const QString summary = FormatCountStr(Tr("No files"), Tr("1 file totaling %s"), Tr("%u files totaling %s"),
                                           count, SizeToStr(size), true);
    status->Close();
    QList<TPreviewEntry> entries;
    for (const TPreviewLine &line : lines)
        entries.append({line.Text, unsigned(line.Count)});
    TPreviewOptions options = 0;
    if (Excluded && entry.IncludeDirs)
        options |= poExclude;
    if (entry.TmPeriod.TmRef == trCreate)
        options |= poShowCrTm;
    if (ToBackup)
        options |= poNotEmpty;
    Seams.ShowPreview(Title, entry.SPath, summary, options, entries);
}

void TBackupForm::PreviewBtnClick()
{
    ShowDirPreview(Tr("Preview of backup selection"), false, false, false);
}

void TBackupForm::pmiExludePreviewClick()
{
    ShowDirPreview(Tr("Preview of excluded files"), true, false, false);
}

void TBackupForm::pmiBackupPreviewClick()
{
    ShowDirPreview(Tr("Preview of files to be backed up"), false, true, PreviewUsesArchiveBit());
}

void TBackupForm::pmiNoBackupPreviewClick()
{
    ShowDirPreview(Tr("Preview of files not to be backed up"), true, true, PreviewUsesArchiveBit());
}

// Zip methods consult the archive bit only if the task's option asks for it; for all other methods
// the previews always use it.
bool TBackupForm::PreviewUsesArchiveBit() const
{
    return !IsZipMethod(Task.DestMode) || Task.UseArchivCB;
}

void TBackupForm::pmiBackupInfoClick()
{
    if (Task.DirList.empty())
        return;
    TStatusSink *status = GetStatusSink();
    status->ShowStatus(QPoint(-1, -1), QStringLiteral("Voskara - ") + Task.ActTaskName, Tr("Scanning directories"),
                       true, 10);
    std::int64_t size = 0;
    int count = 0;
    QList<TPreviewEntry> entries;
    for (const auto &entry : Task.DirList) {
        if (!entry->Selected)
            continue;
        // Each folder gets its own counters starting at zero, which are then added to the totals.
        // Lines carry full paths here, since files from several folders share one list.
        std::int64_t dirSize = 0;
        int dirCount = 0;
        for (const TPreviewLine &line : DirPreview(*entry, false, PreviewUsesArchiveBit(), true, dirSize, dirCount))
            entries.append({line.Text, unsigned(line.Count)});
        size += dirSize;
        count += dirCount;
    }
    const QString summary = FormatCountStr(Tr("No files"), Tr("1 file totaling %s"), Tr("%u files totaling %s"),
                                           count, SizeToStr(size), true);
    status->Close();
    Seams.ShowPreview(Tr("Preview of files to be backed up"), Tr("All selected directories"), summary,
                      poNotEmpty | poNoDirSel, entries);
}

void TBackupForm::pcSelectionChange(int Index)
{
    // A change to the excluded folders makes the type figures outdated. The scan is put off until
    // the type page is opened, and ShowDirTypes resets ExDirChanged once it has scanned.
    if (Index == spTypes && SubDirsPage->ExDirChanged)
        ShowDirTypes(SelectedDirIndex(), true, true, false, true);
    SelectToolPage(Index == spTypes ? tpFileTypes : tpDirectories);
    if (Index == spFiles)
        FilesPage->ShowFileFilters(ExtList);
}

bool TBackupForm::SelectToolPage(int Page)
{
    pcTools->setCurrentIndex(Page);
    if (Page == tpDirectories)
        ShowSelectedDirInShellTree();
    else
        TypeListsPage->FilterListeChange();
    return true;
}

void TBackupForm::ShowSelectedDirInShellTree()
{
    // Works only while the directories tool page is in front; SelectToolPage therefore switches
    // the page before calling this.
    const int index = SelectedDirIndex();
    if (pcTools->currentIndex() != tpDirectories || index < 0)
        return;
    const QString path = Task.DirList[index]->SPath;
    // A folder that is missing or unknown to the model falls back to the root, so the tree still
    // gets a valid position.
    QModelIndex node = DirectoryExists(path) ? ShellModel->index(path) : QModelIndex();
    if (!node.isValid())
        node = ShellModel->index(QStringLiteral("/"));
    if (node == ShellTreeView->currentIndex())
        return;
    ShellTreeView->setCurrentIndex(node);
    ShellTreeView->scrollTo(node);
    edFolder->setText(ShellModel->filePath(node));
}
