// Folders are read at once when asked for: a picker opens one folder at a
// time, and a path looked up is needed now, not once a background reader
// gets to it.

#include "controls/FolderModel.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/NameBytes.h"

#include <algorithm>

struct TFolderModel::TNode
{
    QString Name; // the bytes of the entry, as BytesToName holds them
    TNode *Parent = nullptr;
    bool Read = false;
    std::vector<std::unique_ptr<TNode>> Children;

    int Row() const
    {
        const auto &Siblings = Parent->Children;
        const auto At = std::find_if(Siblings.begin(), Siblings.end(), [this](const auto &C) { return C.get() == this; });
        return int(At - Siblings.begin());
    }
    TNode *Child(const QString &ChildName) const
    {
        for (const auto &C : Children)
            if (C->Name == ChildName)
                return C.get();
        return nullptr;
    }
};

TFolderModel::TFolderModel(TKind Kind, QObject *Parent)
    : QAbstractItemModel(Parent), FKind(Kind), FRoot(std::make_unique<TNode>())
{
    FRoot->Read = true;
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &Dir) {
        if (FKind == fkFiles)
            Refresh(QModelIndex());
        else if (const QModelIndex At = index(Dir); At.isValid())
            Refresh(At);
    });
    if (Kind == fkFiles)
        return;
    auto Top = std::make_unique<TNode>();
    Top->Name = QStringLiteral("/");
    Top->Parent = FRoot.get();
    FRoot->Children.push_back(std::move(Top));
}

TFolderModel::~TFolderModel() = default;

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
    std::sort(Names.begin(), Names.end(), [](const QString &A, const QString &B) {
        const int Order = A.compare(B, Qt::CaseInsensitive);
        return Order != 0 ? Order < 0 : A < B;
    });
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
    for (const QString &N : Names) {
        auto Child = std::make_unique<TNode>();
        Child->Name = N;
        Child->Parent = Node;
        Child->Read = FKind == fkFiles; // a list of files has one level
        Node->Children.push_back(std::move(Child));
    }
    endInsertRows();
}

void TFolderModel::Refresh(const QModelIndex &Index)
{
    TNode *Node = NodeOf(Index);
    if (!Node->Read)
        return;
    const QStringList Names = ListNames(Node);
    // Rows gone first, then the new ones at their places.
    for (int Row = int(Node->Children.size()) - 1; Row >= 0; --Row) {
        if (!Names.contains(Node->Children[size_t(Row)]->Name)) {
            beginRemoveRows(Index, Row, Row);
            Node->Children.erase(Node->Children.begin() + Row);
            endRemoveRows();
        }
    }
    for (int Row = 0; Row < Names.size(); ++Row) {
        if (Row < int(Node->Children.size()) && Node->Children[size_t(Row)]->Name == Names[Row])
            continue;
        beginInsertRows(Index, Row, Row);
        auto Child = std::make_unique<TNode>();
        Child->Name = Names[Row];
        Child->Parent = Node;
        Child->Read = FKind == fkFiles;
        Node->Children.insert(Node->Children.begin() + Row, std::move(Child));
        endInsertRows();
    }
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
        TNode *Child = Node->Child(Part);
        if (!Child) {
            // Made since the folder was read.
            Refresh(IndexOf(Node));
            Child = Node->Child(Part);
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
    if (Column != 0 || Row < 0 || Row >= int(Node->Children.size()))
        return {};
    return createIndex(Row, 0, Node->Children[size_t(Row)].get());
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
