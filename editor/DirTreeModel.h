// The subfolder tree of a source folder in the task window: one node per
// folder, loaded a level at a time when a node is expanded, each with its
// tag mark. Tagging works on the folder's list of chosen subfolders
// (TSubDirList): in "Tagged only" mode the tagged folders are taken, in
// "All except tagged" mode they are left out. A fully tagged folder stands
// in the list for its whole subtree; untagging a part of it splits its tag
// into tags of the parts that stay.
#pragma once

#include "controls/LazyTreeNode.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>

#include <memory>
#include <vector>

class TSubDirList;

// The data of a node: its folder, the real folder behind it (the target of
// a link, else the folder itself) and whether it can be tagged.
struct TNodeData
{
    QString Directory;
    QString LinkName;
    bool Locked = false;
};

// Mark of a node (its image).
enum TDirMark : int {
    tgNone = 0,
    tgExcluded = 1,
    tgPartExcluded = 2,
    tgIncluded = 3,
    tgPartIncluded = 4,
};

// Mark of a folder Path (trailing "/") loaded below a parent marked
// ParentMark: the parent's when it is fully tagged, else tagged when the
// list holds Path, partially when it holds a folder below Path.
TDirMark DirMarkOf(const TSubDirList &Marked, const QString &Path, TDirMark ParentMark, bool IncludeMode);

class TDirTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit TDirTreeModel(QObject *Parent = nullptr);
    ~TDirTreeModel() override;

    // Rebuilds the tree under Root ("" empties it) on Marked, which the
    // model changes when nodes are toggled and which must outlive the tree.
    // Locked offers the root alone, untaggable. Links to folders are shown
    // only with Links, never those leading to the folder or above it.
    void Build(const QString &Root, TSubDirList *Marked, bool Locked, bool IncludeMode, bool Links);
    void Clear() { Build(QString(), nullptr, false, false, false); }
    bool IncludeMode() const { return FIncludeMode; }

    // The node's folder with a trailing "/" ("" for none).
    QString NodePath(const QModelIndex &Index) const;
    const TNodeData *NodeData(const QModelIndex &Index) const;
    TDirMark Mark(const QModelIndex &Index) const;
    // The folder paths the toggle of Index would add to the list.
    QStringList PathsAddedByToggle(const QModelIndex &Index) const;
    // Toggles the tag of Index and updates the marks of its subtree and
    // ancestors; false for a locked node.
    bool ToggleMark(const QModelIndex &Index);
    // The index of the loaded node for Path (trailing "/" optional), or an
    // invalid one.
    QModelIndex IndexOfPath(const QString &Path) const;
    static QString MarkText(TDirMark Mark);

    QModelIndex index(int Row, int Column, const QModelIndex &Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &Child) const override;
    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &Parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &Parent) const override;
    void fetchMore(const QModelIndex &Parent) override;

private:
    struct TNode;
    TNode *NodeOf(const QModelIndex &Index) const;
    QModelIndex IndexOf(TNode *Node) const;
    // Adds the first level below Node, sorted by name.
    void LoadChildren(TNode *Node);
    void SetSubtreeMark(TNode *Node, TDirMark Mark);
    void UpdateParentMarks(TNode *Node, TDirMark Value);
    void RemoveSubtreeEntries(const QString &Path);
    void NotifySubtree(TNode *Node);

    std::unique_ptr<TNode> FRoot; // invisible; its one child is the root folder
    TSubDirList *FMarked = nullptr;
    bool FIncludeMode = false;
    bool FLinks = false;
    QIcon FIcons[5];
};
