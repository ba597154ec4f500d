// The selection page "Subdirectories" of the task window: the subfolder
// tree of the selected source folder, in which the user tags subfolders,
// the mode "Tagged only" / "All except tagged", and the subfolder masks
// (the task's predefined masks, applied to the folder). The page changes
// the folder entry it is shown; scanning is the window's.
#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QAction;
class QGroupBox;
class QListWidget;
class QRadioButton;
class QTreeView;
class TDirTreeModel;
class TExtensionList;
class TKqButton;
class TSVGIconImageList;

// What the page asks of the task window.
struct TSubDirsPageSeams
{
    // A setting changed: the task is marked changed.
    std::function<void()> Changed;
    // The folder's entry text in the folder list is to be rebuilt.
    std::function<void()> EntryTextChanged;
    // The folder is to be scanned again (Status: with the status window).
    std::function<void(bool Status)> Rescan;
    // Undoes (Include false) or applies the masks of List's DirMask.
    std::function<void(TExtensionList &List, bool Include)> ApplyDirFilters;
    // Links to folders are shown in the tree.
    std::function<bool()> UseJunctions;
    // The folder holds so many files that tags do not rescan it.
    std::function<bool()> NoAutoUpdate;
    // Status window around the mask walks: opened with a text, closed with
    // an empty one.
    std::function<void(const QString &Text)> Status;
    // Edits the predefined masks in place, Current being the chosen one;
    // true on OK with Current the mask to select. Default: the list
    // selection dialog.
    std::function<bool(QStringList &Masks, QString &Current)> EditMasks;
    // Edits one mask; true on OK. Default: the input dialog.
    std::function<bool(QString &Mask)> EditMask;
    // The files of a folder in the file list dialog. Default: that dialog.
    std::function<void(const QString &Dir)> ShowFiles;
    // Further items of the tree's menu.
    std::function<QList<QAction *>()> MenuActions;
};

class TSubDirsPage : public QWidget
{
    Q_OBJECT
public:
    // Masks is the task's list of predefined subfolder masks.
    TSubDirsPage(QStringList &Masks, TSVGIconImageList *Glyphs, QWidget *Parent);

    TSubDirsPageSeams Seams;

    // Shows the masks of List (nullptr: nothing): masks no longer
    // predefined are dropped from it, the others applied; the tree is
    // rebuilt with Rebuild (else emptied when List changed).
    void ShowDirFilters(TExtensionList *List, bool Rebuild);
    // Rebuilds the tree of the shown folder.
    void BuildDirTree();
    void ClearDirTree();
    // Toggles the tag of the tree's node at Index.
    void ToggleDirMark(const QModelIndex &Index);
    void retranslate();

    TDirTreeModel *Model;
    QRadioButton *rbIncludeDirs;
    QRadioButton *rbExcludeDirs;
    QTreeView *DirTreeView;
    QGroupBox *gbDirFilter;
    QListWidget *DirFilterList;
    TKqButton *EditDirFilterBtn;
    TKqButton *RemDirFilterBtn;
    TKqButton *ApplyDirFilterBtn;
    // Tags changed since the tree was built or the folder last scanned.
    bool ExDirChanged = false;

    void rbExcludeDirsClick();
    void EditDirFilterBtnClick();
    void DirFilterListDblClick();
    void ApplyDirFilterBtnClick();
    void RemDirFilterBtnClick();
    // Manual tags keep what the masks tagged, as tags of their own.
    void ForgetDirMasks();

protected:
    bool eventFilter(QObject *Object, QEvent *Event) override;

private:
    void Build(TSVGIconImageList *Glyphs);
    void FillMaskList();
    // The masks chosen in DirFilterList, all of them when none is chosen.
    QStringList ChosenMasks() const;
    void MasksChanged();

    QStringList &FMasks;
    TExtensionList *ExtList = nullptr;
    bool FFilling = false;
};
