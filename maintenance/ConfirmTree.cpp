/*
 * Builds a tree of folders over a flat list in which files follow their folder's entry, and keeps
 * the tree's three-state marks in step with the list's selection flags. Build comes first; nodes
 * refer to entries by index, so after entries are added or removed it must run again. A toggle
 * changes the list, sets the node's state and then corrects the states of its ancestors. In folder
 * mode there are no nodes below the root, and the rows come straight from the list.
 */
#include "maintenance/ConfirmTree.h"

#include "core/fs/PathUtils.h"

#include <algorithm>

namespace {

const QString Here = QStringLiteral("./");

// Counts the files under a node without its own. If a child owns 2 files and a grandchild 3, the
// child gets 3 and the node 2 + 3 = 5.
int Below(TConfirmNode &Node)
{
    int n = 0;
    for (auto &c : Node.Children)
        n += c->Own + Below(*c);
    Node.Below = n;
    return n;
}

// A parent comes before its children and siblings keep their order; FindNode relies on this to
// search from top to bottom.
void PreOrder(TConfirmNode *Node, std::vector<TConfirmNode *> &Out)
{
    Out.push_back(Node);
    for (auto &c : Node->Children)
        PreOrder(c.get(), Out);
}

} // namespace

int TConfirmNode::Row() const
{
    if (!Parent)
        return 0;
    for (size_t i = 0; i < Parent->Children.size(); ++i)
        if (Parent->Children[i].get() == this)
            return int(i);
    return 0;
}

TConfirmTree::TConfirmTree(TFileTransferList &AList, bool ADirMode, bool AShowEmpty, bool ACleanMode)
    : FList(AList), FDirMode(ADirMode), FShowEmpty(AShowEmpty), FCleanMode(ACleanMode),
      FRoot(std::make_unique<TConfirmNode>())
{
}

// Replaces all nodes, so node pointers obtained before the call are no longer valid.
void TConfirmTree::Build(const std::function<void()> &Tick)
{
    FRoot = std::make_unique<TConfirmNode>();
    FTop = nullptr;
    FByPath.clear();
    FRootDir.clear();
    const int count = FList.Count();
    // An entry that is not a folder keeps a null here, which NodeOf uses to find its way back to
    // the folder above.
    FNodeOfEntry.assign(size_t(count), nullptr);
    int folders = 0;
    for (int i = 0; i < count; ++i)
        if (IsFolderEntry(FList.GetFileType(i), FShowEmpty))
            ++folders;
    // Set before the return for folder mode, so it holds in both modes. It decides more than the
    // captions: ToggleNode also asks it whether a toggle reaches the subfolders.
    FShowCounts = folders <= MaxCountedFolders;
    if (FDirMode)
        return;

    bool rootSeen = false;
    TConfirmNode *current = nullptr;
    for (int i = 0; i < count; ++i) {
        if (Tick)
            Tick();
        const TFileTransferInfo &e = FList.GetFileTransferInfo(i);
        // Only the first root entry names the root and gives the path that folder paths are cut
        // by. It does not become current, so a file ahead of the first folder entry is counted
        // nowhere.
        if (e.FType == ftRoot && !rootSeen) {
            rootSeen = true;
            FRootDir = e.FSource();
            FRoot->Name = FList.Name(i);
        } else if (IsFolderEntry(e.FType, FShowEmpty)) {
            // The folder's path below the root: scans name their folders
            // "./rel/", the root's own folder by its path.
            const QString name = FList.Name(i);
            // Stays empty for the root's own folder. "./docs/2020" gives "docs/2020"; with the
            // root "/data/", a source "/data/x/" gives "x/"; a folder outside the root goes by its
            // listed name.
            QString rel;
            if (name.startsWith(Here))
                rel = name.mid(Here.size());
            else if (ExcludeTrailingDelimiter(e.FSource()) != ExcludeTrailingDelimiter(FRootDir)) {
                const QString root = IncludeTrailingDelimiter(FRootDir);
                rel = !FRootDir.isEmpty() && e.FSource().startsWith(root) ? e.FSource().mid(root.size()) : name;
            }
            QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            TConfirmNode *node = NodeForPath(parts);
            node->Entries.push_back(i);
            FNodeOfEntry[size_t(i)] = node;
            current = node;
        } else if (IsFileEntry(e.FType) && current) {
            // Files belong to the folder entry last seen. Error entries are not counted, though
            // Rows shows them.
            ++current->Own;
        }
    }
    // Needs the final Own of every node, hence after the loop.
    Below(*FRoot);
}

// Creates folders missing on the way, so a node may exist without an entry of its own in the list.
// An empty path means the root's own folder.
TConfirmNode *TConfirmTree::NodeForPath(const QStringList &Parts)
{
    if (Parts.isEmpty()) {
        if (!FTop) {
            auto top = std::make_unique<TConfirmNode>();
            const QString last = ExtractLastDir(ExcludeTrailingDelimiter(FRootDir));
            top->Name = last.isEmpty() ? QStringLiteral(".") : last;
            top->Parent = FRoot.get();
            FTop = top.get();
            FRoot->Children.push_back(std::move(top));
        }
        return FTop;
    }
    // Without an entry for the root's own folder, the first level hangs directly under the root.
    // That happens when ScanLocalDir drops the entry because the folder added nothing to the list.
    TConfirmNode *node = FTop ? FTop : FRoot.get();
    QString key;
    for (const QString &part : Parts) {
        // The key is the path so far, "/a" and then "/a/b", so equal names under different parents
        // stay apart.
        key += QLatin1Char('/') + part;
        TConfirmNode *&next = FByPath[key];
        if (!next) {
            auto child = std::make_unique<TConfirmNode>();
            child->Name = part;
            child->Parent = node;
            // The bare pointer is taken before the move hands the node over to its parent, which
            // owns it from then on.
            next = child.get();
            node->Children.push_back(std::move(child));
        }
        node = next;
    }
    return node;
}

QString TConfirmTree::Text(const TConfirmNode &Node) const
{
    if (!FShowCounts)
        return Node.Name;
    if (&Node == FRoot.get())
        return Node.Name + QStringLiteral(" (0+%1)").arg(Node.Below);
    // "photos (3+12)" means 3 files of its own and 12 further down. Only the literal goes through
    // arg, so a "%1" in a folder name stays as it is.
    if (!Node.Children.empty())
        return Node.Name + QStringLiteral(" (%1+%2)").arg(Node.Own).arg(Node.Below);
    return Node.Name + QStringLiteral(" (%1)").arg(Node.Own);
}

// In folder mode Node is ignored and the rows are the folders themselves. Otherwise they are the
// files and errors between each entry of the node and the next folder entry.
std::vector<int> TConfirmTree::Rows(const TConfirmNode *Node) const
{
    std::vector<int> rows;
    const int count = FList.Count();
    if (FDirMode) {
        for (int i = 0; i < count; ++i)
            if (IsFolderEntry(FList.GetFileType(i), FShowEmpty))
                rows.push_back(i);
        return rows;
    }
    if (!Node)
        return rows;
    // A folder may stand in the list more than once (the entries of an
    // archive need not come folder by folder).
    for (int d : Node->Entries) {
        for (int i = d + 1; i < count; ++i) {
            const TFileType t = FList.GetFileType(i);
            if (IsFolderEntry(t, FShowEmpty))
                break;
            if (IsFileEntry(t) || t == ftError)
                rows.push_back(i);
        }
    }
    return rows;
}

// Leaves out the error rows, which ToggleRow does not let anyone select and which must not keep a
// folder from being fully marked.
std::vector<int> TConfirmTree::OwnFiles(const TConfirmNode *Node) const
{
    std::vector<int> files;
    for (int i : Rows(Node))
        if (IsFileEntry(FList.GetFileType(i)))
            files.push_back(i);
    return files;
}

// Walks back to the nearest folder entry at or before Index. An index past the end starts at the
// last entry; a negative one gives the root.
TConfirmNode *TConfirmTree::NodeOf(int Index) const
{
    for (int i = std::min(Index, FList.Count() - 1); i >= 0; --i)
        if (FNodeOfEntry[size_t(i)])
            return FNodeOfEntry[size_t(i)];
    return FRoot.get();
}

void TConfirmTree::SetEntry(TConfirmNode *Node, bool Selected)
{
    for (int i : Node->Entries)
        FList.SetSelected(i, Selected);
}

// Goes by the node's own files: 1 of 3 selected is partly. With no files 0 equals 0, so the folder
// counts as marked. With none selected it is unmarked only if it has no subfolders and empty
// folders are not shown.
TMarkState TConfirmTree::StateFromRows(const TConfirmNode *Node) const
{
    int selected = 0;
    const std::vector<int> files = OwnFiles(Node);
    for (int i : files)
        selected += FList.GetSelected(i) ? 1 : 0;
    if (selected == int(files.size()))
        return msMarked;
    if (selected > 0 || FShowEmpty || !Node->Children.empty())
        return msPartly;
    return msUnmarked;
}

// Starts at Node itself, so callers pass the parent of what they changed; null does nothing. It
// must climb from the bottom, since each state is made from the children's finished states.
void TConfirmTree::UpdateParents(TConfirmNode *Node)
{
    for (TConfirmNode *p = Node; p; p = p->Parent) {
        bool allMarked = true, allUnmarked = true;
        for (auto &c : p->Children) {
            allMarked = allMarked && c->State == msMarked;
            allUnmarked = allUnmarked && c->State == msUnmarked;
        }
        int selected = 0;
        const std::vector<int> files = OwnFiles(p);
        for (int i : files)
            selected += FList.GetSelected(i) ? 1 : 0;
        if (allMarked && selected == int(files.size()))
            p->State = msMarked;
        else if (allUnmarked && selected == 0)
            p->State = FShowEmpty ? msPartly : msUnmarked;
        else
            p->State = msPartly;
        // A partly marked folder keeps its entry selected, because something in it still is.
        SetEntry(p, p->State != msUnmarked);
    }
}

void TConfirmTree::ToggleRow(TConfirmNode *Node, int Index)
{
    const TFileType t = FList.GetFileType(Index);
    if (t == ftError || t == ftNone)
        return;
    FList.SetSelected(Index, !FList.GetSelected(Index));
    if (FDirMode || !Node)
        return;
    // The list is changed before this, since StateFromRows reads the selection from it.
    Node->State = StateFromRows(Node);
    SetEntry(Node, Node->State != msUnmarked);
    UpdateParents(Node->Parent);
}

void TConfirmTree::SetSubtree(TConfirmNode *Node, TMarkState State)
{
    Node->State = State;
    SetEntry(Node, State == msMarked);
    for (int i : OwnFiles(Node))
        FList.SetSelected(i, State == msMarked);
    for (auto &c : Node->Children)
        SetSubtree(c.get(), State);
}

// A partly marked node becomes marked, a marked one unmarked. The result tells whether the subtree
// was changed too; if not, only the node's state and its folder entries were set.
bool TConfirmTree::ToggleNode(TConfirmNode *Node)
{
    const TMarkState state = Node->State == msMarked ? msUnmarked : msMarked;
    const bool whole = FShowCounts || Node->Children.empty();
    if (whole) {
        SetSubtree(Node, state);
    } else {
        Node->State = state;
        SetEntry(Node, state == msMarked);
    }
    UpdateParents(Node->Parent);
    return whole;
}

void TConfirmTree::SelectAll(bool Selected)
{
    for (int i = 0; i < FList.Count(); ++i) {
        const TFileType t = FList.GetFileType(i);
        if (IsFolderEntry(t, FShowEmpty) || (!FDirMode && IsFileEntry(t)))
            FList.SetSelected(i, Selected);
    }
    // All nodes get the same state, so no climb through the parents is needed.
    std::vector<TConfirmNode *> nodes;
    PreOrder(FRoot.get(), nodes);
    for (TConfirmNode *n : nodes)
        n->State = Selected ? msMarked : msUnmarked;
}

std::int64_t TConfirmTree::SizeOf(const TFileTransferInfo &Info) const
{
    return FCleanMode ? Info.FSize : Info.USize;
}

int TConfirmTree::SelectedCount() const
{
    int n = 0;
    for (int i = 0; i < FList.Count(); ++i) {
        const TFileType t = FList.GetFileType(i);
        if ((FDirMode ? IsFolderEntry(t, FShowEmpty) : IsFileEntry(t)) && FList.GetSelected(i))
            ++n;
    }
    return n;
}

std::int64_t TConfirmTree::SelectedSize() const
{
    std::int64_t sum = 0;
    if (FDirMode)
        return 0;
    for (int i = 0; i < FList.Count(); ++i) {
        const TFileTransferInfo &e = FList.GetFileTransferInfo(i);
        if (IsFileEntry(e.FType) && e.IsSelected)
            sum += SizeOf(e);
    }
    return sum;
}

// The search begins after From, so passing the last hit finds the next one and -1 starts at the
// top. It does not wrap around.
int TConfirmTree::FindFile(const QString &Mask, int From) const
{
    for (int i = std::max(From + 1, 0); i < FList.Count(); ++i)
        if (IsFileEntry(FList.GetFileType(i)) && MatchesFileMask(Mask, FList.Name(i)))
            return i;
    return -1;
}

TConfirmNode *TConfirmTree::FindNode(const QString &Mask, const TConfirmNode *From) const
{
    std::vector<TConfirmNode *> nodes;
    PreOrder(FRoot.get(), nodes);
    auto it = nodes.begin();
    if (From) {
        it = std::find(nodes.begin(), nodes.end(), From);
        if (it != nodes.end())
            ++it;
    }
    // The mask is held against the caption with its counts: "docs" alone does not match "docs
    // (3)", while "*docs*" does.
    for (; it != nodes.end(); ++it)
        if (MatchesFileMask(Mask, Text(**it)))
            return *it;
    return nullptr;
}

void TConfirmTree::SortRows(std::vector<int> &Rows, TConfirmColumn Column, bool Reverse) const
{
    auto less = [this, Column](int a, int b) {
        const TFileTransferInfo &x = FList.GetFileTransferInfo(a);
        const TFileTransferInfo &y = FList.GetFileTransferInfo(b);
        switch (Column) {
        case ccDate:
            return x.FTimeStamp < y.FTimeStamp;
        case ccSize:
            return SizeOf(x) < SizeOf(y);
        case ccName:
            break;
        }
        return FList.Name(a).compare(FList.Name(b), Qt::CaseInsensitive) < 0;
    };
    std::stable_sort(Rows.begin(), Rows.end(), less);
    // Reversing after the stable sort also turns round rows that compare equal: rows 4 and 7 of
    // the same size come out as 7, 4.
    if (Reverse)
        std::reverse(Rows.begin(), Rows.end());
}

// Plain text is searched for anywhere in a name: "abc" becomes "*abc*", while "*.txt" is used as
// typed.
QString SearchMask(const QString &Text)
{
    if (Text.contains(QLatin1Char('*')) || Text.contains(QLatin1Char('?')))
        return Text;
    return QLatin1Char('*') + Text + QLatin1Char('*');
}
