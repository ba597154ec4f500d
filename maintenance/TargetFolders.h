// The folders a restore writes into. Below a chosen target every folder is
// opened part by part from the target without following a link, so no
// file, staging file, rename, time or link of the run ever lands through a
// link in another place; a path that meets one is refused and names it.
// The origin (a restore to "/") is opened as named: its links belong to
// the system (/lib -> usr/lib). Only the folders of the path opened last
// stay open (the folder being written and its parents): a target of
// thousands of folders never uses up the handles a process may hold.
#pragma once

#include "core/fs/FolderHandle.h"
#include "core/fs/FolderWalk.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <sys/types.h>
#include <utility>
#include <vector>

// An open folder of the target and the name it was reached by.
struct TTargetFolder
{
    std::shared_ptr<TFolderHandle> Handle;
    QString Dir; // without a trailing "/"

    // A name through which Leaf in this very folder is reached without its
    // folders walked again ("." for the folder itself): the folder's own
    // handle in /proc, else (no /proc) Dir + "/" + Leaf as opened.
    QString PathOf(const QString &Leaf) const;
};

class TTargetFolders
{
public:
    // Root: the chosen target folder (a link there is followed: it is the
    // folder the task names); Beneath: nothing below Root is followed.
    void Reset(const QString &Root, bool Beneath);

    // Opens the folder Dir, making missing parts when Create (Made: those
    // made, outermost first). 0 or the errno; for a part that is a link,
    // or no folder, or a Dir outside the target, Blocked names it. Create
    // also means the run writes into Dir: see OpenForWrites.
    int Open(const QString &Dir, bool Create, TTargetFolder &Out, QString &Blocked, QStringList *Made = nullptr);

    // A folder of this user that an earlier restore made read-only (that of
    // a read-only folder) gets its owner's access while the run writes into
    // it; PutBackModes gives it its own bits again. A folder is looked at
    // once, unless LookAgain (its bits were set since).
    void OpenForWrites(const TTargetFolder &Folder, bool LookAgain = false);
    // Every folder opened so, as long as nothing else changed its bits
    // since: each opened again, the inner ones first.
    void PutBackModes();

private:
    struct TOpenedUp
    {
        mode_t Held = 0;  // its bits before
        mode_t Given = 0; // its bits while the run writes
    };
    using TOpenFolder = std::pair<QString, std::shared_ptr<TFolderHandle>>;
    QString FRoot; // without a trailing "/", "" for "/"
    bool FBeneath = true;
    // Beneath the target: the path opened last, walked on from the parts
    // the next one shares with it.
    TFolderWalk FWalk;
    // The origin: the one folder opened last.
    TOpenFolder FNamed;
    QHash<QString, TOpenedUp> FOpenedUp;
    QSet<QString> FWritable; // folders looked at for OpenForWrites
};
