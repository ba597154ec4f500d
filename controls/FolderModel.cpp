// Folders are read at once when asked for: a picker opens one folder at a
// time, and a path looked up is needed now, not once a background reader
// gets to it.

#include "controls/FolderModel.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/NameBytes.h"

#include <algorithm>
#include <utility>

namespace {

// The order of the lists: without regard to case, then by code.
// A folder being filled or emptied reports each entry: read once they
// pause, and at least this often while they go on.
constexpr int ChangePauseMs = 200;
constexpr int ChangeReadEveryMs = 1000;

bool ShownBefore(const QString &A, const QString &B)
{
    const int Order = A.compare(B, Qt::CaseInsensitive);
    return Order != 0 ? Order < 0 : A < B;
}

} // namespace

// Name holds the bytes of the entry, as BytesToName holds them.
struct TFolderModel::TNode : TLazyTreeNode<TNode>
{
    // The children are in the order of the list.
    TNode *Named(const QString &ChildName) const
    {
        const auto At = std::lower_bound(Children.begin(), Children.end(), ChildName,
                                         [](const auto &C, const QString &N) { return ShownBefore(C->Name, N); });
        return At != Children.end() && (*At)->Name == ChildName ? At->get() : nullptr;
    }
};

TFolderModel::TFolderModel(TKind Kind, QObject *Parent)
    : QAbstractItemModel(Parent), FKind(Kind), FRoot(std::make_unique<TNode>())
{
    FRoot->Read = true;
    FChangeTimer.setSingleShot(true);
    connect(&FChangeTimer, &QTimer::timeout, this, &TFolderModel::ReadChanged);
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, &TFolderModel::QueueRead);
    if (Kind == fkFiles)
        return;
    auto Top = std::make_unique<TNode>();
    Top->Name = QStringLiteral("/");
    FRoot->Append(std::move(Top));
}

TFolderModel::~TFolderModel() = default;

void TFolderModel::QueueRead(const QString &Dir)
{
    if (FChanged.isEmpty())
        FFirstChange.start();
    FChanged.insert(Dir);
    const qint64 Waited = FFirstChange.elapsed();
    FChangeTimer.start(int(std::clamp<qint64>(ChangeReadEveryMs - Waited, 0, ChangePauseMs)));
}

void TFolderModel::ReadChanged()
{
    const QSet<QString> Changed = std::exchange(FChanged, {});
    if (FKind == fkFiles) {
        Refresh(QModelIndex());
        return;
    }
    for (const QString &Dir : Changed)
        if (const QModelIndex At = index(Dir); At.isValid())
            Refresh(At);
}

void TFolderModel::SetShowHidden(bool On)
{
    if (On == FShowHidden)
        return;
    FShowHidden = On;
    Reset();
}

void TFolderModel::Reset()
{
    if (FKind == fkFiles) {
        SetFolder(FFolder);
        return;
    }
    beginResetModel();
    FChanged.clear();
    FChangeTimer.stop();
    if (const QStringList Watched = FWatcher.directories(); !Watched.isEmpty())
        FWatcher.removePaths(Watched);
    FRoot->Children.front()->Children.clear();
    FRoot->Children.front()->Read = false;
    endResetModel();
}

TFolderModel::TNode *TFolderModel::NodeOf(const QModelIndex &Index) const
{
    return Index.isValid() ? static_cast<TNode *>(Index.internalPointer()) : FRoot.get();
}

QModelIndex TFolderModel::IndexOf(TNode *Node) const
{
    if (!Node || Node == FRoot.get())
        return {};
    return createIndex(Node->Row(), 0, Node);
}

QStringList TFolderModel::ListNames(const TNode *Node) const
{
    const QString Dir = FKind == fkFiles ? FFolder : filePath(IndexOf(const_cast<TNode *>(Node)));
    QStringList Names;
    if (FKind == fkFolders) {
        Names = SubDirNames(Dir);
    } else {
        QStringList All;
        int Error = 0;
        ::ListNames(Dir, All, Error);
        for (const QString &N : All)
            if (FileExists(JoinPath(Dir, N)) && !DirectoryExists(JoinPath(Dir, N)))
                Names.append(N);
    }
    if (!FShowHidden)
        Names.removeIf([](const QString &N) { return N.startsWith(QLatin1Char('.')); });
    std::sort(Names.begin(), Names.end(), ShownBefore);
    return Names;
}

void TFolderModel::Read(TNode *Node)
{
    Node->Read = true;
    // The watcher names folders by text: one whose path holds bytes that
    // are no UTF-8 is read again only on Refresh.
    if (const QString Dir = FKind == fkFiles ? FFolder : filePath(IndexOf(Node)); !HasRawNameBytes(Dir))
        FWatcher.addPath(Dir);
    const QStringList Names = ListNames(Node);
    if (Names.isEmpty())
        return;
    const QModelIndex At = IndexOf(Node);
    beginInsertRows(At, 0, int(Names.size()) - 1);
    Node->Insert(0, NewNodes(Names, 0, int(Names.size())));
    endInsertRows();
}

std::vector<std::unique_ptr<TFolderModel::TNode>> TFolderModel::NewNodes(const QStringList &Names, int From,
                                                                        int Count) const
{
    std::vector<std::unique_ptr<TNode>> Nodes;
    Nodes.reserve(size_t(Count));
    for (int i = From; i < From + Count; ++i) {
        auto Child = std::make_unique<TNode>();
        Child->Name = Names[i];
        Child->Read = FKind == fkFiles; // a list of files has one level
        Nodes.push_back(std::move(Child));
    }
    return Nodes;
}

void TFolderModel::Refresh(const QModelIndex &Index)
{
    TNode *Node = NodeOf(Index);
    if (!Node->Read)
        return;
    const QStringList Names = ListNames(Node);
    QStringList Old;
    Old.reserve(Node->ChildCount());
    for (const auto &C : Node->Children)
        Old.append(C->Name);
    // Both lists are sorted alike: one pass finds the rows gone and new;
    // the rows that stay keep their nodes (and the views their state).
    const TRowMerge Changes = MergeSortedRows(Old, Names, ShownBefore);
    if (Changes.Removed.empty() && Changes.Inserted.empty())
        return;
    // Told as one change of the folder's rows, not a signal per run: the
    // model and every view would go over all rows after it for each of
    // many scattered changes.
    const QList<QPersistentModelIndex> Parents = Index.isValid() ? QList<QPersistentModelIndex>{Index}
                                                                 : QList<QPersistentModelIndex>{};
    emit layoutAboutToBeChanged(Parents);
    const auto Gone = Node->Apply(Changes, [&](int From, int Count) { return NewNodes(Names, From, Count); });
    const QModelIndexList Held = persistentIndexList();
    QModelIndexList Now;
    Now.reserve(Held.size());
    for (const QModelIndex &I : Held)
        Now.append(Moved(I, Node));
    changePersistentIndexList(Held, Now);
    emit layoutChanged(Parents);
}

QModelIndex TFolderModel::Moved(const QModelIndex &Held, const TNode *Refreshed) const
{
    TNode *Node = NodeOf(Held);
    const TNode *Top = Node;
    while (Top->Parent && Top->Parent != Refreshed)
        Top = Top->Parent;
    if (Top->Parent == Refreshed)
        return Top == Node ? IndexOf(Node) : Held; // a row of the folder, or below one (its row stays)
    // Up to the root: elsewhere in the tree; else in a row that went.
    return Top == FRoot.get() ? Held : QModelIndex();
}

void TFolderModel::SetFolder(const QString &Folder)
{
    if (!FFolder.isEmpty())
        FWatcher.removePath(FFolder);
    beginResetModel();
    FFolder = Folder;
    FRoot->Children.clear();
    endResetModel();
    if (!Folder.isEmpty())
        Read(FRoot.get());
}

QModelIndex TFolderModel::index(const QString &Path)
{
    if (FKind == fkFiles || !Path.startsWith(QLatin1Char('/')))
        return {};
    TNode *Node = FRoot->Children.front().get();
    for (const QString &Part : Path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!Node->Read)
            Read(Node);
        TNode *Child = Node->Named(Part);
        if (!Child) {
            // Made since the folder was read.
            Refresh(IndexOf(Node));
            Child = Node->Named(Part);
        }
        if (!Child)
            return {};
        Node = Child;
    }
    return IndexOf(Node);
}

QString TFolderModel::filePath(const QModelIndex &Index) const
{
    if (FKind == fkFiles)
        return Index.isValid() ? JoinPath(FFolder, NodeOf(Index)->Name) : FFolder;
    QStringList Parts;
    for (const TNode *Node = NodeOf(Index); Node && Node != FRoot.get(); Node = Node->Parent)
        Parts.prepend(Node->Name);
    if (Parts.isEmpty())
        return {};
    Parts.removeFirst(); // "/"
    return QLatin1Char('/') + Parts.join(QLatin1Char('/'));
}

QModelIndex TFolderModel::index(int Row, int Column, const QModelIndex &Parent) const
{
    const TNode *Node = NodeOf(Parent);
    if (Column != 0 || Row < 0 || Row >= Node->ChildCount())
        return {};
    return createIndex(Row, 0, Node->Child(Row));
}

QModelIndex TFolderModel::parent(const QModelIndex &Child) const
{
    return Child.isValid() ? IndexOf(NodeOf(Child)->Parent) : QModelIndex();
}

int TFolderModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.column() > 0 ? 0 : int(NodeOf(Parent)->Children.size());
}

int TFolderModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TFolderModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid())
        return {};
    const TNode *Node = NodeOf(Index);
    switch (Role) {
    case Qt::DisplayRole:
        return ShownText(Node->Name);
    case Qt::ToolTipRole:
        return ShownText(filePath(Index));
    case Qt::DecorationRole:
        return FIcons.icon(FKind == fkFolders ? QFileIconProvider::Folder : QFileIconProvider::File);
    default:
        return {};
    }
}

bool TFolderModel::hasChildren(const QModelIndex &Parent) const
{
    const TNode *Node = NodeOf(Parent);
    // A folder not read yet may have some: it offers to open.
    return Node->Read ? !Node->Children.empty() : true;
}

bool TFolderModel::canFetchMore(const QModelIndex &Parent) const
{
    return !NodeOf(Parent)->Read;
}

void TFolderModel::fetchMore(const QModelIndex &Parent)
{
    TNode *Node = NodeOf(Parent);
    if (!Node->Read)
        Read(Node);
}
