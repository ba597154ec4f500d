// The folders (or the files of one folder) for the program's own pickers,
// read by their bytes: a name that is no UTF-8 is listed, shown readable
// and given back as the bytes it has, so that a chosen path reaches the
// same entry again. The folder tree starts at one node "/" under the
// invisible root; a folder is read when it is first opened or looked up,
// and again on Refresh. A list of files holds the files of one folder as
// the rows of the invisible root. A folder read is watched: what is made
// or removed in it shows; changes that come close together are read once.
#pragma once

#include "controls/LazyTreeNode.h"

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>

#include <memory>
#include <vector>

class TFolderModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum TKind { fkFolders, fkFiles };
    explicit TFolderModel(TKind Kind, QObject *Parent = nullptr);
    ~TFolderModel() override;

    // Names beginning with "." are listed only when shown.
    void SetShowHidden(bool On);
    bool ShowHidden() const { return FShowHidden; }
    // The node of Path (absolute, "/" separated), its folders read on the
    // way; an invalid index when a part of it is not there. Folders only.
    QModelIndex index(const QString &Path);
    // The list of files shows the files of Folder. Files only.
    void SetFolder(const QString &Folder);
    using QAbstractItemModel::index;
    QString filePath(const QModelIndex &Index) const;
    // Forgets every folder read: each is read again when next needed.
    void Reset();
    // Reads the folder of Index again: the rows gone and new ones follow
    // as one layout change of its rows, however many they are (the rows
    // that stay keep their persistent indexes and what is read below them).
    void Refresh(const QModelIndex &Index);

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
    // The names the folder of Node holds now, sorted as shown.
    QStringList ListNames(const TNode *Node) const;
    void Read(TNode *Node);
    // Where the persistent index Held is after the rows of Refreshed
    // changed: invalid in a row that went or below one.
    QModelIndex Moved(const QModelIndex &Held, const TNode *Refreshed) const;
    // Unread nodes for Names[From] to Names[From + Count - 1].
    std::vector<std::unique_ptr<TNode>> NewNodes(const QStringList &Names, int From, int Count) const;
    // Dir changed: read again once the changes pause (or have gone on for
    // a while), not once for each of them.
    void QueueRead(const QString &Dir);
    void ReadChanged();

    TKind FKind;
    bool FShowHidden = false;
    std::unique_ptr<TNode> FRoot; // the invisible root: "/", or the files
    QString FFolder;               // of this folder
    QFileIconProvider FIcons;
    QFileSystemWatcher FWatcher;
    QSet<QString> FChanged; // folders to read again
    QTimer FChangeTimer;
    QElapsedTimer FFirstChange; // of those in FChanged
};
