// What the confirmation list of a restore or cleanup shows and how marking
// works, without windows: the folder tree built from a transfer list (with
// the numbers of files found, up to 5000 folders), the rows of a folder,
// the mark states of folders and the selection of the entries, the
// selected count and size, the search and the order of the rows. The
// window (controls/ConfirmFilesDlg) only draws it.
#pragma once

#include "maintenance/FileTransferList.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Above this many folders the tree shows no numbers, and marking a folder
// with subfolders marks only that folder.
constexpr int MaxCountedFolders = 5000;

enum TMarkState { msUnmarked, msMarked, msPartly };

// Columns of the rows.
enum TConfirmColumn { ccName, ccDate, ccSize };

struct TConfirmNode
{
    QString Name;
    std::vector<int> Entries; // its folder entries (an archive's folder may come more than once)
    int Own = 0;      // file entries of the folder
    int Below = 0;    // file entries of all folders below
    TMarkState State = msMarked;
    TConfirmNode *Parent = nullptr;
    std::vector<std::unique_ptr<TConfirmNode>> Children;

    int Row() const;
};

class TConfirmTree
{
public:
    // DirMode: the list holds folders to delete (no tree, every folder
    // entry is a row); ShowEmpty: empty folders are entries; CleanMode:
    // sizes are the stored ones.
    TConfirmTree(TFileTransferList &AList, bool ADirMode, bool AShowEmpty, bool ACleanMode);

    TFileTransferList &List() { return FList; }
    const TFileTransferList &List() const { return FList; }
    bool DirMode() const { return FDirMode; }
    bool ShowEmpty() const { return FShowEmpty; }

    // Builds the tree from the list; Tick is called once per entry (the
    // window keeps answering). Every node starts marked.
    void Build(const std::function<void()> &Tick = {});
    TConfirmNode *Root() const { return FRoot.get(); }
    // The root entry's folder.
    QString RootDir() const { return FRootDir; }
    bool ShowCounts() const { return FShowCounts; }
    // The node's text: its name and, with counts, "(own)", "(own+below)"
    // or, for the root, "(0+below)".
    QString Text(const TConfirmNode &Node) const;

    // Rows shown for Node in list order: its file entries, or the error line
    // that stands for them. Folder mode: every folder entry.
    std::vector<int> Rows(const TConfirmNode *Node) const;
    // The node of the folder that entry Index belongs to (the nearest folder
    // entry before it); the root when none.
    TConfirmNode *NodeOf(int Index) const;

    // A row clicked: its entry changes; in file modes the node follows, and
    // its parents. Error lines do not change.
    void ToggleRow(TConfirmNode *Node, int Index);
    // The node's mark clicked: false when the node has subfolders and no
    // counts are shown, so only its own folder entry changed.
    bool ToggleNode(TConfirmNode *Node);
    // Every file and folder entry (folders only in folder mode) and node.
    void SelectAll(bool Selected);

    // Selected file entries (folder entries in folder mode) and the sum of
    // their sizes.
    int SelectedCount() const;
    std::int64_t SelectedSize() const;
    // The size the rows show of an entry.
    std::int64_t SizeOf(const TFileTransferInfo &Info) const;

    // The next file entry after From (-1: from the top) whose line text
    // matches Mask; -1 when none to the end of the list.
    int FindFile(const QString &Mask, int From) const;
    // The next node after From in tree order (nullptr: from the top) whose
    // text matches Mask; nullptr when none.
    TConfirmNode *FindNode(const QString &Mask, const TConfirmNode *From) const;

    // Rows in the order of a column (Rows in list order as given).
    void SortRows(std::vector<int> &Rows, TConfirmColumn Column, bool Reverse) const;

private:
    TConfirmNode *NodeForPath(const QStringList &Parts);
    void SetSubtree(TConfirmNode *Node, TMarkState State);
    void SetEntry(TConfirmNode *Node, bool Selected);
    void UpdateParents(TConfirmNode *Node);
    TMarkState StateFromRows(const TConfirmNode *Node) const;
    std::vector<int> OwnFiles(const TConfirmNode *Node) const;

    TFileTransferList &FList;
    bool FDirMode;
    bool FShowEmpty;
    bool FCleanMode;
    bool FShowCounts = true;
    QString FRootDir;
    std::unique_ptr<TConfirmNode> FRoot;
    TConfirmNode *FTop = nullptr;        // the node of the root folder's own entry
    std::vector<TConfirmNode *> FNodeOfEntry; // folder entry index -> node
    QHash<QString, TConfirmNode *> FByPath;   // "/a/b" below the top -> node
};

// The search text as a mask: "*text*" unless it holds "*" or "?".
QString SearchMask(const QString &Text);
