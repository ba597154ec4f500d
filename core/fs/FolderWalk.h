// The open folders of one path below a root, held from one walk to the
// next: the next path is walked on from the deepest folder the two share,
// each further part opened in the one above without following a link (and
// made there where asked). Many paths of one tree cost a part or two each,
// not their whole depth. Only the folders of the last path stay open: a
// tree of thousands of folders never uses up the handles a process may
// hold.
#pragma once

#include "core/fs/FolderHandle.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TFolderWalk
{
public:
    // Called with a folder's path and handle before a part is made in it.
    using TBeforeMake = std::function<void(const QString &Dir, const std::shared_ptr<TFolderHandle> &Folder)>;

    // Root: the folder walks start from, opened as named when first needed
    // (a link there is followed: it is the folder the user named); "" or
    // "/" for the origin. Lets every held folder go.
    void Reset(const QString &Root);
    // Root as given to Reset, without a trailing "/" ("" for "/").
    const QString &Root() const { return FRoot; }

    // Opens Dir (Root or a folder below it), making missing parts when
    // Create (Made: those made, outermost first). 0 and Out set, or the
    // errno; for a part that is a link, or no folder, or a Dir outside Root
    // (EXDEV), Blocked names it.
    int Open(const QString &Dir, bool Create, std::shared_ptr<TFolderHandle> &Out, QString &Blocked,
             QStringList *Made = nullptr, const TBeforeMake &BeforeMake = {});

private:
    using TOpenFolder = std::pair<QString, std::shared_ptr<TFolderHandle>>;
    // How many parts of Parts the held path shares, its deepest folder
    // still in the tree; the held path cut there.
    qsizetype KeepShared(const QStringList &Parts);
    QString FRoot;
    // The path opened last, the root first.
    std::vector<TOpenFolder> FPath;
};
