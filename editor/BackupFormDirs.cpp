// The source folder list of the task window: adding folders (shell tree,
// folder dialog, single files, drops), the overlap question, replacing and
// removing folders no longer available, the availability of all folders
// (also when the mount table changes), order and sorting.
#include "editor/BackupForm.h"

#include "controls/FolderModel.h"
#include "controls/KqButtons.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/WinDevUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"
#include "engine/run/DirDescription.h"
#include "engine/run/DirScan.h"
#include "engine/run/TaskChecks.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Image indexes that RefreshDirList gives to SortBtn, so the button shows whether the list is kept
// sorted.
enum { glSort = 11, glUnsorted = 12 };

// The volume label kept with a folder: only that of a removable medium.
QString RemovableLabelOf(const QString &Path)
{
    // The result is empty for every other drive class and also when the label cannot be read. It
    // is stored as VName, which CheckDirsAvailable hands to the volume check.
    QString label;
    if (GetDriveClass(Path) == 3 && GetVolumeName(Path, label))
        return label;
    return QString();
}

// A folder counts as present when its path has a drive class and is not a mount path with nothing
// mounted on it. Its content is not looked at here: AddDirectory and ReplaceDirectory follow with
// ScanDirectory and report a failure there as "not found".
bool FolderPresent(const QString &Path)
{
    return GetDriveClass(Path) != 0 && !IsUnmountedMountPath(Path);
}

} // namespace

// The row is checked against DirList as well, because the list box and DirList differ in length
// for a moment, for example in RemoveUnavailableDirs between erasing entries and refilling the
// box. A row without an entry gives -1, the same as no row.
int TBackupForm::SelectedDirIndex() const
{
    const int row = SelectedDirBox->currentRow();
    return row >= 0 && row < int(Task.DirList.size()) ? row : -1;
}

// Index must be a valid position in DirList; it is not checked. With Fit only the path is
// shortened and the suffix stays whole.
QString TBackupForm::DirItemText(int Index, bool Fit) const
{
    const TExtensionList &list = *Task.DirList[Index];
    if (!Fit)
        return GetDirItemText(list, Task.NoVolCheck, false);
    const QString suffix = GetDirItemSuffix(list, true);
    QString path = GetDirItemPath(list, Task.NoVolCheck);
    const QFontMetrics metrics(SelectedDirBox->font());
    // One font height of the width is kept free. A path of 40 characters that is too wide is tried
    // at 38, then 36 and so on, each time from the text already shortened; a path that fits at
    // once stays untouched. The loop ends above length 3, so very narrow lists can still show a
    // text that is too wide.
    const int width = SelectedDirBox->viewport()->width() - metrics.height();
    // Shorter by two characters each step until it fits or cannot shrink.
    for (int len = int(path.size()) - 2; len > 3 && metrics.horizontalAdvance(path + suffix) > width; len -= 2) {
        const QString shorter = ShortenPath(path, len);
        if (shorter == path)
            break;
        path = shorter;
    }
    return path + suffix;
}

void TBackupForm::RefreshDirList()
{
    // Clearing and refilling the box makes it send selection signals, which must not count as
    // changes by the user. The former value is put back instead of false, so that a caller that is
    // itself filling the window stays in that state.
    const bool filling = FFilling;
    FFilling = true;
    const int current = SelectedDirBox->currentRow();
    SelectedDirBox->clear();
    for (int i = 0; i < int(Task.DirList.size()); ++i) {
        const TExtensionList &list = *Task.DirList[i];
        auto *item = new QListWidgetItem(DirItemText(i, true));
        // Without ItemIsEnabled an unavailable folder is greyed and its tick cannot be changed by
        // the user, but the tick is still shown and keeps the value of Selected.
        item->setFlags(list.IsAvailable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                                        : Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(list.Selected ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(GetDirItemText(list, Task.NoVolCheck, true));
        SelectedDirBox->addItem(item);
    }
    // This restores the row number, not the entry. Callers that insert, move or erase entries
    // therefore choose the right row themselves after the refresh.
    if (current >= 0 && current < SelectedDirBox->count())
        SelectedDirBox->setCurrentRow(current);
    const bool several = Task.DirList.size() > 1;
    UpBtn->setEnabled(several);
    DownBtn->setEnabled(several);
    SortBtn->SetImageIndex(SortDirs ? glSort : glUnsorted);
    FFilling = filling;
    // ExtList is a plain pointer to an entry that DirList may just have erased, so it has to be
    // checked after each refill.
    DropStaleSelection();
}

void TBackupForm::ClearDirList()
{
    Task.DirList.clear();
    SelectedDirBox->clear();
    // This also refreshes the list, and through it the selection pages let go of the folder they
    // showed.
    SetSortDirs(false);
    LastIndex = -1;
}

bool TBackupForm::SetSortDirs(bool Value)
{
    SortDirs = Value;
    if (SortDirs) {
        // The order follows VPath, the path as entered with its placeholders, and ignores case;
        // entries that compare equal keep their order. Only the pointers in DirList move, so
        // ExtList stays valid. Switching sorting off leaves the entries where they are and does
        // not bring back an earlier order.
        std::stable_sort(Task.DirList.begin(), Task.DirList.end(), [](const auto &A, const auto &B) {
            return A->VPath.compare(B->VPath, Qt::CaseInsensitive) < 0;
        });
    }
    RefreshDirList();
    return Value;
}

void TBackupForm::UpdateDirMenu()
{
    const bool anyAvailable
        = std::any_of(Task.DirList.begin(), Task.DirList.end(), [](const auto &l) { return l->IsAvailable; });
    const bool anyMissing
        = std::any_of(Task.DirList.begin(), Task.DirList.end(), [](const auto &l) { return !l->IsAvailable; });
    // An empty list has neither available nor missing entries, so it is allowed here explicitly;
    // the two items below need at least one missing folder.
    pmiReplace->setEnabled(anyAvailable || Task.DirList.empty());
    pmiReplDir->setEnabled(anyMissing);
    pmiRemove->setEnabled(anyMissing);
    // What a backup takes is known ahead only where the archive mark
    // decides it or an archive is written anew.
    const bool willCopy = (Task.UseArchivCB && (Task.cbArchFile || Task.ClearDest)) || IsZipMethod(Task.DestMode);
    for (QAction *item : {pmiBackupPreview, pmiNoBackupPreview, pmiBackupInfo})
        item->setVisible(willCopy);
    const bool shown = SelectedDirIndex() >= 0;
    for (QAction *item : {pmiPreview, pmiExludePreview, pmiBackupPreview, pmiNoBackupPreview})
        item->setEnabled(shown);
    pmiBackupInfo->setEnabled(!Task.DirList.empty());
}

// ---- Adding -------------------------------------------------------------------------------------

int TBackupForm::AddDirectory(const QString &Path, TSubDirMode SubDirMode)
{
    const QString source = ExpandPathPlaceholders(Path);
    const QString label = RemovableLabelOf(source);
    if (!CheckSourceForMethod(source, label, -1))
        return -1;
    // Nothing has been added yet, so no entry is left out of the comparison (-1). The question
    // counts entries from 1: an overlap with index 0 is shown as entry 1.
    const int overlap = IndexOfOverlappingDir(Task, source, SubDirMode == sdmNormal, -1);
    if (overlap >= 0
        && !AskConfirmationAt(GetScreenBottomLeft(AddBtn),
                              SafeFormat(Tr("Overlapping directories:\r\n%s\r\noverlaps existing entry %u:\r\n%s\r\n=> "
                                            "Add directory anyway?"),
                                         {ShownText(source), overlap + 1, ShownText(Task.DirList[overlap]->SPath)}),
                              mbYes))
        return -1;
    auto entry = std::make_unique<TExtensionList>(Task.NewPeriod, SubDirMode);
    // VPath keeps the path as given, placeholders included, while SPath holds the expanded path
    // that is checked and scanned.
    entry->VPath = Path;
    entry->SPath = source;
    entry->VName = label;
    entry->IsAvailable = FolderPresent(source);
    const int selected = SelectedDirIndex();
    // The new entry goes behind the selected one, or to the front when none is selected: with row
    // 2 selected it becomes row 3.
    const int at = selected < 0 ? 0 : selected + 1;
    // The scan comes before the insertion, so a failure leaves the list unchanged. A folder that
    // is not present is not scanned but still added, marked as unavailable.
    if (entry->IsAvailable && !ScanDirectory(Task, *entry, true)) {
        ShowErrorMessage(SafeFormat(Tr("Directory \"%s\" not found!"), {ShownText(source)}));
        return -1;
    }
    // Kept in a variable because entry is moved into DirList on the next line and is null
    // afterwards.
    const bool available = entry->IsAvailable;
    Task.DirList.insert(Task.DirList.begin() + at, std::move(entry));
    // The entry was placed by the selection and not by its name, so the list no longer counts as
    // sorted.
    SortDirs = false;
    RefreshDirList();
    if (available) {
        SelectedDirBox->setCurrentRow(at);
        LastIndex = at;
    } else if (selected >= 0) {
        // An unavailable folder is not chosen; the selection stays on the folder that had it
        // before.
        SelectedDirBox->setCurrentRow(selected < at ? selected : selected + 1);
    }
    UpdateDirMenu();
    Changed();
    return at;
}

void TBackupForm::AddFiles(const QStringList &Files)
{
    if (Files.isEmpty())
        return;
    // The folder comes from the first file alone, and later just the names of the files are kept,
    // so all files must lie in one folder. For /data/a.txt and /data/b.txt the entry is /data with
    // the filter "a.txt|b.txt". DropPaths groups its files for this reason.
    const QString folder = ExcludeTrailingDelimiter(QFileInfo(Files.first()).absolutePath());
    const int index = AddDirectory(folder, sdmFiles);
    if (index < 0)
        return;
    TExtensionList &entry = *Task.DirList[index];
    const QString all = QStringLiteral("*");
    if (!Task.MaskExprs.contains(all))
        Task.MaskExprs.append(all);
    // No subfolder of a set of single files is taken.
    Task.ApplyDirFilters(entry, false, false);
    entry.DirMask = {all};
    Task.ApplyDirFilters(entry, true, false);
    QStringList names;
    for (const QString &file : Files)
        names.append(QFileInfo(file).fileName());
    entry.FFilter.SetMode(fmInclude);
    entry.FFilter.SetRegular(false);
    entry.FFilter.SetFilter(names.join(QLatin1Char('|')));
    // AddDirectory drew the item before the masks and the filter were set, so its text is built
    // again.
    RefreshDirList();
}

void TBackupForm::DropPaths(const QStringList &Paths)
{
    // Files are grouped by their folder: one entry of single files per
    // folder, in the order of the first file of each.
    QStringList folders;
    // Runs parallel to folders: files[i] holds the files of folders[i]. Dropping /a/x, /b/y and
    // /a/z gives the groups x, z and y. Folders are added during the loop and the file groups
    // after it.
    QList<QStringList> files;
    for (const QString &path : Paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            AddDirectory(ExcludeTrailingDelimiter(path), sdmNormal);
        } else if (info.isFile()) {
            const QString folder = info.absolutePath();
            qsizetype at = folders.indexOf(folder);
            if (at < 0) {
                folders.append(folder);
                files.append(QStringList());
                at = folders.size() - 1;
            }
            files[at].append(info.absoluteFilePath());
        }
        // FIFOs, sockets and devices are no sources.
    }
    for (const QStringList &group : files)
        AddFiles(group);
}

void TBackupForm::AddBtnClick()
{
    QStringList paths;
    const auto rows = ShellTreeView->selectionModel()->selectedRows();
    for (const QModelIndex &index : rows)
        paths.append(ShellModel->filePath(index));
    // With several rows selected edFolder holds a message with their number instead of a path, so
    // the paths come from the tree. Otherwise the edit counts, which may also hold a typed folder.
    if (paths.size() > 1) {
        for (const QString &path : paths)
            AddDirectory(path, sdmNormal);
        ShellTreeView->clearSelection();
    } else if (!edFolder->text().isEmpty()) {
        AddDirectory(ExcludeTrailingDelimiter(edFolder->text()), sdmNormal);
    }
    pnSelections->setCurrentIndex(0);
    ShellTreeView->setFocus();
}

void TBackupForm::AddDirBtnClick()
{
    QString start = ExpandPathPlaceholders(edFolder->text());
    // Climbs to the nearest existing folder: if /data/old/x and /data/old are gone, the dialog
    // starts at /data. A path that is its own parent ends the climb with an empty text, which then
    // becomes DocumentsDir.
    while (!start.isEmpty() && !DirectoryExists(start))
        start = start == GetParentDir(start) ? QString() : GetParentDir(start);
    if (start.isEmpty())
        start = DocumentsDir;
    const QString dir = Seams.ChooseFolder ? Seams.ChooseFolder(Tr("Select directory to be backed up"), start)
                                           : QString();
    if (dir.isEmpty())
        return;
    const QString folder = dir.size() > 1 ? ExcludeTrailingDelimiter(dir) : dir;
    if (AddDirectory(folder, sdmNormal) >= 0) {
        edFolder->setText(folder);
        pcMain->setCurrentIndex(0);
        pnSelections->setCurrentIndex(0);
    }
}

void TBackupForm::btAddFileClick()
{
    const QStringList files = Seams.OpenFileNames ? Seams.OpenFileNames(Tr("Select files to be backed up"),
                                                                        ExpandPathPlaceholders(edFolder->text()),
                                                                        false, true)
                                                  : QStringList();
    if (!files.isEmpty())
        AddFiles(files);
}

void TBackupForm::ShellTreeViewChange()
{
    const auto rows = ShellTreeView->selectionModel()->selectedRows();
    if (rows.size() > 1)
        edFolder->setText(SafeFormat(Tr("%u directories selected!"), {int(rows.size())}));
    else if (rows.size() == 1)
        edFolder->setText(ShellModel->filePath(rows.first()));
    // Without a selected row the edit keeps its text and just the button is disabled.
    AddBtn->setEnabled(!rows.isEmpty());
}

// Enter in the folder edit: the shell tree goes to the typed folder (its
// node selected, so the edit shows its path); a folder that is not there
// leaves both as they are.
void TBackupForm::GoToTypedFolder()
{
    const QString typed = ExpandPathPlaceholders(edFolder->text().trimmed());
    const QString dir = typed == QStringLiteral("/") ? typed : ExcludeTrailingDelimiter(typed);
    if (dir.isEmpty() || !DirectoryExists(dir))
        return;
    const QModelIndex node = ShellModel->index(dir);
    if (!node.isValid())
        return;
    ShellTreeView->setCurrentIndex(node);
    ShellTreeView->scrollTo(node);
    FTreeTarget = dir;
}

void TBackupForm::FollowTreeTarget()
{
    if (FTreeTarget.isEmpty() || FTreeScrollQueued)
        return;
    // Once the model's rows of this round are in and sorted.
    FTreeScrollQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Reset first, so that rows arriving later can queue another scroll. Until then further
        // calls are dropped, and many new rows cause a single scroll.
        FTreeScrollQueued = false;
        if (FTreeTarget.isEmpty())
            return;
        // The node is looked up again because rows may have moved since the call. If it is no
        // longer the current one, the user has gone elsewhere and the following ends.
        const QModelIndex node = ShellModel->index(FTreeTarget);
        if (node.isValid() && ShellTreeView->currentIndex() == node)
            ShellTreeView->scrollTo(node);
        else
            FTreeTarget.clear();
    });
}

// ---- Order --------------------------------------------------------------------------------------

void TBackupForm::MoveSelectedDir(int Delta)
{
    const int index = SelectedDirIndex();
    const int other = index + Delta;
    if (Task.DirList.size() < 2 || index < 0 || other < 0 || other >= int(Task.DirList.size()))
        return;
    SortDirs = false;
    std::swap(Task.DirList[index], Task.DirList[other]);
    // LastIndex follows its folder, not the row. Moving row 2 up by one turns a LastIndex of 2
    // into 1 and one of 1 into 2.
    if (LastIndex == index)
        LastIndex = other;
    else if (LastIndex == other)
        LastIndex = index;
    RefreshDirList();
    SelectedDirBox->setCurrentRow(other);
    Changed();
}

// ---- Availability, replacing, removing ------------------------------------------------------------

void TBackupForm::CheckDirsAvailable()
{
    bool changed = false;
    for (const auto &entry : Task.DirList) {
        // A folder is available when its volume check returns 0 and the folder exists and can be
        // accessed. The check may yield another path in resolved, which is then tested instead of
        // SPath; SPath itself is not changed. With NoVolCheck an empty label is passed.
        QString rel, base, resolved;
        const bool present
            = Task.CheckSourceVolume(entry->SPath, Task.NoVolCheck ? QString() : entry->VName, rel, base, resolved,
                                     false)
                  == 0
              && DirectoryExists(resolved.isEmpty() ? entry->SPath : resolved)
              && IsDirAccessible(resolved.isEmpty() ? entry->SPath : resolved);
        changed = changed || present != entry->IsAvailable;
        entry->IsAvailable = present;
    }
    // Only a sole entry that has just become available is scanned at once; in longer lists the
    // entries are merely marked.
    if (Task.DirList.size() == 1 && changed && Task.DirList.front()->IsAvailable)
        ScanDirectory(Task, *Task.DirList.front(), true);
    RefreshDirList();
    UpdateDirMenu();
}

void TBackupForm::ReplaceDirectory(const QString &Title, int Index, const QString &NewPath)
{
    Q_UNUSED(Title);
    pnSelections->setCurrentIndex(0);
    // A negative Index, such as that of no selection, means the first entry; an empty list is then
    // caught by the next check.
    Index = std::max(Index, 0);
    if (Index >= int(Task.DirList.size()) || NewPath.isEmpty())
        return;
    TExtensionList &entry = *Task.DirList[Index];
    const QString source = ExpandPathPlaceholders(NewPath);
    const QString label = RemovableLabelOf(source);
    if (!CheckSourceForMethod(source, label, Index))
        return;
    // The entry being replaced is left out of the comparison, since its old path is about to go.
    const int overlap = IndexOfOverlappingDir(Task, source, true, Index);
    if (overlap >= 0
        && !AskConfirmationAt(ProcessPos(),
                              SafeFormat(Tr("Overlapping directories:\r\n%s\r\noverlaps existing entry %u:\r\n%s\r\n=> "
                                            "Add directory anyway?"),
                                         {ShownText(source), overlap + 1, ShownText(Task.DirList[overlap]->SPath)}),
                              mbYes))
        return;
    // A failed replacement leaves the entry as it was, its selections too.
    TExtensionList replacement(entry);
    replacement.Clear();
    replacement.VPath = NewPath;
    replacement.SPath = source;
    replacement.VName = label;
    replacement.IsAvailable = FolderPresent(source);
    // Unlike AddDirectory, a replacement that is not present is refused.
    if (!replacement.IsAvailable || !ScanDirectory(Task, replacement, true)) {
        ShowErrorMessage(SafeFormat(Tr("Directory \"%s\" not found!"), {ShownText(source)}));
        return;
    }
    replacement.Selected = true;
    replacement.DoUpdate = true;
    // The content is assigned to the existing object, so pointers to the entry, such as ExtList,
    // stay valid.
    entry = replacement;
    RefreshDirList();
    UpdateDirMenu();
    Changed();
}

void TBackupForm::RemoveUnavailableDirs()
{
    const int before = int(Task.DirList.size());
    const int selected = SelectedDirIndex();
    std::erase_if(Task.DirList, [](const auto &entry) { return !entry->IsAvailable; });
    if (int(Task.DirList.size()) == before)
        return;
    RefreshDirList();
    // The old row is limited to what is left: row 4 with three entries remaining becomes row 2,
    // and no selection becomes row 0.
    if (!Task.DirList.empty())
        SelectedDirBox->setCurrentRow(std::min(std::max(selected, 0), int(Task.DirList.size()) - 1));
    UpdateDirMenu();
    // The empty path checks all remaining folders against the method. The result is not needed, as
    // the call shows its own message.
    CheckSourceForMethod(QString(), QString(), -1);
    Changed();
}

// ---- Mount table ---------------------------------------------------------------------------------

void TBackupForm::WatchMounts()
{
    // The kernel marks /proc/self/mountinfo when a volume comes or goes.
    FMountFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // Without the file the window works on, but mount changes no longer trigger a check.
    if (FMountFd < 0)
        return;
    // The kernel reports a changed mount table as an exceptional condition, not as new data to
    // read, hence the Exception type.
    FMountWatch = new QSocketNotifier(FMountFd, QSocketNotifier::Exception, this);
    connect(FMountWatch, &QSocketNotifier::activated, this, [this] {
        char buffer[4096];
        ::lseek(FMountFd, 0, SEEK_SET);
        // The content is read to its end and dropped: CheckDirsAvailable tests each folder itself.
        while (::read(FMountFd, buffer, sizeof buffer) > 0) {
        }
        if (isVisible())
            CheckDirsAvailable();
    });
}
