/*
 * Presents a folder tree with include or exclude marks to Qt views and reads subfolders only when
 * they are needed. The list passed to Build holds the tagged paths and is the lasting result; the
 * mark in each node is derived from it for display. A full mark passes down to all subfolders,
 * while a partial mark tells that something below is tagged. Toggling changes the list first, then
 * the marks of the loaded nodes below and above, and finally notifies the views. Folders read
 * later compute their marks from the list and their parent's mark.
 */
#include "editor/DirTreeModel.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"
#include "engine/task/ExtensionList.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

struct TDirTreeModel::TNode : TLazyTreeNode<TNode>
{
    TNodeData Data;
    TDirMark Mark = tgNone;

    // Ends with a delimiter, like the entries of the tag list, so that equality and prefix tests
    // between the two work.
    QString Path() const { return IncludeTrailingDelimiter(Data.Directory); }
};

namespace {

bool IsTagged(TDirMark Mark)
{
    // Full marks have odd values and partial ones even values, so one bit tells them apart; the
    // unmarked state is 0.
    return (int(Mark) & 1) != 0;
}

TDirMark Raised(int Mark, bool IncludeMode)
{
    // Turns an exclude mark into the matching include mark, 1 into 3 and 2 into 4. Unmarked stays
    // 0 in both modes.
    return TDirMark(Mark != 0 && IncludeMode ? Mark + 2 : Mark);
}

// The mark images: a frame, a tick for included folders, a cross for
// excluded ones, the half-filled frame for partial marks.
QIcon MarkIcon(TDirMark Mark)
{
    constexpr int Size = 16;
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const bool include = Mark == tgIncluded || Mark == tgPartIncluded;
    const QColor colour = Mark == tgNone ? QColor(Qt::gray) : include ? QColor(0, 140, 0) : QColor(200, 0, 0);
    p.setPen(QPen(colour, 1.5));
    p.drawRect(QRectF(2, 2, 12, 12));
    if (Mark == tgPartIncluded || Mark == tgPartExcluded) {
        p.fillRect(QRectF(4, 4, 8, 8), colour.lighter(150));
    } else if (Mark == tgIncluded) {
        p.setPen(QPen(colour, 2));
        p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(7, 11), QPointF(12, 5)}));
    } else if (Mark == tgExcluded) {
        p.setPen(QPen(colour, 2));
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    }
    return QIcon(pixmap);
}

} // namespace

TDirMark DirMarkOf(const TSubDirList &Marked, const QString &Path, TDirMark ParentMark, bool IncludeMode)
{
    // Only a full mark is inherited; below a partial one each folder is looked up for itself.
    if (IsTagged(ParentMark))
        return ParentMark;
    const QString path = IncludeTrailingDelimiter(Path);
    if (Marked.Contains(path))
        return Raised(tgExcluded, IncludeMode);
    // A tagged folder below: the entries are whole paths with "/" at the
    // end, so a prefix never matches a sibling of a similar name.
    const QStringList paths = Marked.Paths();
    // With "/a/b/" as the only entry, "/a" gets the partial mark, "/a/b" the full one and "/a/bc"
    // none.
    const bool below = std::any_of(paths.begin(), paths.end(),
                                   [&](const QString &P) { return P.size() > path.size() && P.startsWith(path); });
    return below ? Raised(tgPartExcluded, IncludeMode) : tgNone;
}

TDirTreeModel::TDirTreeModel(QObject *Parent) : QAbstractItemModel(Parent), FRoot(std::make_unique<TNode>())
{
    // The icons are painted once and indexed by the mark's value. Painting a QPixmap needs a
    // running QGuiApplication.
    for (int mark = tgNone; mark <= tgPartIncluded; ++mark)
        FIcons[mark] = MarkIcon(TDirMark(mark));
    // The invisible top node has nothing to read from disk, so it must not count as unread.
    FRoot->Read = true;
}

// Defined here because TNode is complete only in this file, and the unique_ptr to it needs the
// full type for deletion.
TDirTreeModel::~TDirTreeModel() = default;

QString TDirTreeModel::MarkText(TDirMark Mark)
{
    switch (Mark) {
    case tgExcluded: return Tr("excluded");
    case tgPartExcluded: return Tr("partially excluded");
    case tgIncluded: return Tr("included");
    case tgPartIncluded: return Tr("partially included");
    default: return QString();
    }
}

// Replaces the whole tree, so indexes and node pointers from before are invalid afterwards. Marked
// is kept as a pointer and written to by later toggles, so it must outlive the tree.
void TDirTreeModel::Build(const QString &Root, TSubDirList *Marked, bool Locked, bool IncludeMode, bool Links)
{
    beginResetModel();
    FRoot = std::make_unique<TNode>();
    FRoot->Read = true;
    FMarked = Marked;
    FIncludeMode = IncludeMode;
    FLinks = Links;
    if (!Root.isEmpty() && Marked) {
        auto node = std::make_unique<TNode>();
        node->Name = Root;
        node->Data = {ExcludeTrailingDelimiter(Root), ExcludeTrailingDelimiter(Root), Locked};
        // Set before the children are loaded, since they look at their parent's mark. An unlocked
        // root gets at most the partial mark, whatever the entries are.
        if (!Marked->IsEmpty())
            node->Mark = Locked ? tgIncluded : Raised(tgPartExcluded, IncludeMode);
        // A locked root counts as read, so its subfolders are never loaded and no expand button is
        // shown.
        node->Read = Locked;
        TNode *root = FRoot->Append(std::move(node));
        // Rows need no announcement here, because the model is being reset.
        if (!Locked)
            LoadChildren(root);
    }
    endResetModel();
}

void TDirTreeModel::LoadChildren(TNode *Node)
{
    Node->Read = true;
    // Names are read from LinkName but paths are built from Directory, so folders behind a link
    // are tagged under the path shown in the tree.
    QStringList names = SubDirNames(Node->Data.LinkName);
    names.sort();
    const QString real = GetRealPath(Node->Data.LinkName);
    for (const QString &name : names) {
        const QString path = JoinPath(Node->Data.Directory, name);
        QString target;
        QString link = path;
        if (GetLinkFinalPath(path, target)) {
            // A link to the folder itself or above it would never end.
            if (!FLinks || real.isEmpty() || IsParentPath(target, real))
                continue;
            link = target;
        }
        auto child = std::make_unique<TNode>();
        child->Name = name;
        child->Data = {path, link, false};
        child->Mark = FMarked ? DirMarkOf(*FMarked, path, Node->Mark, FIncludeMode) : tgNone;
        Node->Append(std::move(child));
    }
}

TDirTreeModel::TNode *TDirTreeModel::NodeOf(const QModelIndex &Index) const
{
    // The view's invalid index stands for the invisible top node. IndexOf does the reverse, so
    // that node never gets a valid index.
    return Index.isValid() ? static_cast<TNode *>(Index.internalPointer()) : FRoot.get();
}

QModelIndex TDirTreeModel::IndexOf(TNode *Node) const
{
    return !Node || Node == FRoot.get() ? QModelIndex() : createIndex(Node->Row(), 0, Node);
}

QString TDirTreeModel::NodePath(const QModelIndex &Index) const
{
    return Index.isValid() ? NodeOf(Index)->Path() : QString();
}

const TNodeData *TDirTreeModel::NodeData(const QModelIndex &Index) const
{
    return Index.isValid() ? &NodeOf(Index)->Data : nullptr;
}

TDirMark TDirTreeModel::Mark(const QModelIndex &Index) const
{
    return Index.isValid() ? NodeOf(Index)->Mark : tgNone;
}

// Searches loaded nodes only and reads nothing from disk; a path below an unread folder gives an
// invalid index.
QModelIndex TDirTreeModel::IndexOfPath(const QString &Path) const
{
    const QString path = IncludeTrailingDelimiter(Path);
    TNode *node = FRoot.get();
    while (node) {
        TNode *next = nullptr;
        for (const auto &child : node->Children) {
            if (child->Path() == path)
                return IndexOf(child.get());
            // Both paths end with a delimiter, so only a real parent folder matches and the search
            // goes down that one branch.
            if (path.startsWith(child->Path()))
                next = child.get();
        }
        node = next;
    }
    return QModelIndex();
}

// Lists new tags without changing anything: the subfolders for an unmarked root, the folder itself
// if it is unmarked, or its siblings when its parent's own tag would be split up.
QStringList TDirTreeModel::PathsAddedByToggle(const QModelIndex &Index) const
{
    TNode *node = NodeOf(Index);
    if (!Index.isValid() || node->Data.Locked)
        return {};
    QStringList paths;
    const bool root = node->Parent == FRoot.get();
    if (root && node->Mark == tgNone) {
        for (const auto &child : node->Children)
            paths.append(child->Path());
    } else if (node->Mark == tgNone) {
        paths.append(node->Path());
    } else if (IsTagged(node->Mark) && FMarked->Contains(node->Parent->Path())) {
        for (const auto &sibling : node->Parent->Children)
            if (sibling.get() != node)
                paths.append(sibling->Path());
    }
    return paths;
}

void TDirTreeModel::RemoveSubtreeEntries(const QString &Path)
{
    // The prefix test also matches the folder's own entry, so that goes too.
    for (const QString &entry : FMarked->Paths())
        if (entry.startsWith(Path))
            FMarked->Remove(entry);
}

bool TDirTreeModel::ToggleMark(const QModelIndex &Index)
{
    TNode *node = NodeOf(Index);
    if (!Index.isValid() || node->Data.Locked || !FMarked)
        return false;
    // Added to 1 for the full mark and to 2 for the partial one: 1 and 2 when excluding, 3 and 4
    // when including.
    const int base = FIncludeMode ? 2 : 0;
    if (node->Parent == FRoot.get() && node->Mark == tgNone) {
        // Tagging the untagged root tags each of its subfolders.
        for (const auto &child : node->Children) {
            FMarked->Add(child->Path());
            SetSubtreeMark(child.get(), TDirMark(base + 1));
        }
        node->Mark = TDirMark(base + 2);
        NotifySubtree(node);
        return true;
    }
    TDirMark mark = tgNone;
    if (node->Mark == tgNone) {
        FMarked->Add(node->Path());
        mark = TDirMark(base + 1);
    } else {
        // If "/r/a" is tagged and holds b, c and d, a toggle of b removes "/r/a/", adds all three
        // and then drops b again below, which leaves c and d.
        if (IsTagged(node->Mark) && node->Parent != FRoot.get() && FMarked->Contains(node->Parent->Path())) {
            // The parent's tag becomes tags of its other subfolders.
            FMarked->Remove(node->Parent->Path());
            for (const auto &sibling : node->Parent->Children)
                FMarked->Add(sibling->Path());
        }
        // Also entries deeper down, loaded or not, so that nothing below an
        // untagged folder stays tagged unseen.
        RemoveSubtreeEntries(node->Path());
    }
    SetSubtreeMark(node, mark);
    UpdateParentMarks(node, mark);
    // Parents and siblings may have changed as well, so all loaded nodes are reported.
    NotifySubtree(FRoot.get());
    return true;
}

void TDirTreeModel::SetSubtreeMark(TNode *Node, TDirMark Mark)
{
    Node->Mark = Mark;
    // Unread folders need no visit, as they take over the mark when their children are loaded.
    for (const auto &child : Node->Children)
        SetSubtreeMark(child.get(), Mark);
}

void TDirTreeModel::UpdateParentMarks(TNode *Node, TDirMark Value)
{
    // Walks up to the root. Each parent gets its new mark before the next round looks at it as a
    // child, so a folder that is now partial isn't added as a tagged one.
    for (TNode *p = Node->Parent; p && p != FRoot.get(); Node = p, p = p->Parent) {
        // A tag further up can't stay once something below differs. The next round enters the
        // children that had inherited it by their own paths.
        if (p->Parent && p->Parent != FRoot.get())
            FMarked->Remove(p->Parent->Path());
        bool any = false;
        for (const auto &child : p->Children) {
            if (IsTagged(child->Mark))
                FMarked->Add(child->Path());
            any = any || child->Mark != tgNone;
        }
        // Without a marked child the passed value stays, so removing the last tag clears the
        // parents one by one.
        if (any)
            Value = FIncludeMode ? tgPartIncluded : tgPartExcluded;
        p->Mark = Value;
    }
}

void TDirTreeModel::NotifySubtree(TNode *Node)
{
    for (const auto &child : Node->Children) {
        const QModelIndex at = IndexOf(child.get());
        // A toggle changes only the icon and its tooltip, so the views needn't fetch the names
        // again.
        emit dataChanged(at, at, {Qt::DecorationRole, Qt::ToolTipRole});
        NotifySubtree(child.get());
    }
}

QModelIndex TDirTreeModel::index(int Row, int Column, const QModelIndex &Parent) const
{
    TNode *parent = NodeOf(Parent);
    if (Column != 0 || Row < 0 || Row >= parent->ChildCount())
        return QModelIndex();
    return createIndex(Row, 0, parent->Child(Row));
}

QModelIndex TDirTreeModel::parent(const QModelIndex &Child) const
{
    return Child.isValid() ? IndexOf(NodeOf(Child)->Parent) : QModelIndex();
}

int TDirTreeModel::rowCount(const QModelIndex &Parent) const
{
    return int(NodeOf(Parent)->Children.size());
}

int TDirTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TDirTreeModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid())
        return {};
    const TNode *node = NodeOf(Index);
    switch (Role) {
    case Qt::DisplayRole: return ShownText(node->Name);
    case Qt::DecorationRole: return FIcons[node->Mark];
    case Qt::ToolTipRole: return MarkText(node->Mark);
    default: return {};
    }
}

bool TDirTreeModel::hasChildren(const QModelIndex &Parent) const
{
    const TNode *node = NodeOf(Parent);
    // An unread folder shows its expand button until it is read.
    return !node->Read || !node->Children.empty();
}

bool TDirTreeModel::canFetchMore(const QModelIndex &Parent) const
{
    // The invisible top node is filled by Build alone and never fetched.
    return Parent.isValid() && !NodeOf(Parent)->Read;
}

void TDirTreeModel::fetchMore(const QModelIndex &Parent)
{
    TNode *node = NodeOf(Parent);
    if (!Parent.isValid() || node->Read)
        return;
    // Loaded into a scratch node first: the rows are announced before they
    // become visible to the view.
    TNode scratch;
    // The children compute their paths and inherited marks from the node they are loaded into, so
    // the scratch node needs both values.
    scratch.Data = node->Data;
    scratch.Mark = node->Mark;
    LoadChildren(&scratch);
    // LoadChildren has set this only on the scratch node.
    node->Read = true;
    if (scratch.Children.empty()) {
        emit dataChanged(Parent, Parent); // the expand button goes
        return;
    }
    // The last row is inclusive, 0 to 2 for three children. An empty folder has to return before
    // this, as its range would end at -1.
    beginInsertRows(Parent, 0, scratch.ChildCount() - 1);
    node->Insert(0, std::move(scratch.Children));
    endInsertRows();
}
