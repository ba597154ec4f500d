/*
 * Opens the folders a run writes into and keeps them as handles through which files are named.
 * Reset chooses between walking beneath a root and opening by name; opening with Create also gives
 * the owner access and records the bits changed. PutBackModes must run before the next Reset,
 * which forgets those records.
 */
#include "maintenance/TargetFolders.h"

#include "core/fs/FileUtils.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool HaveProcFds()
{
    static const bool have = ::access("/proc/self/fd", X_OK) == 0;
    return have;
}

QString WithoutSlash(const QString &Path)
{
    // "/a/b//" becomes "/a/b", and "/" becomes empty, so that appending "/" and a leaf never
    // doubles the slash.
    QString p = Path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p == QLatin1String("/") ? QString() : p;
}

} // namespace

QString TTargetFolder::PathOf(const QString &Leaf) const
{
    // Named through the descriptor, the path stays with the opened folder even if that is renamed,
    // but only while the handle is open.
    if (HaveProcFds())
        return QStringLiteral("/proc/self/fd/%1/").arg(Handle->Fd()) + Leaf;
    return Dir + QLatin1Char('/') + Leaf;
}

void TTargetFolders::Reset(const QString &Root, bool Beneath)
{
    FRoot = WithoutSlash(Root);
    FBeneath = Beneath;
    FWalk.Reset(FRoot);
    FNamed = {};
    FOpenedUp.clear();
    FWritable.clear();
}

void TTargetFolders::OpenForWrites(const TTargetFolder &Folder, bool LookAgain)
{
    if (!Folder.Handle || (FWritable.contains(Folder.Dir) && !LookAgain))
        return;
    FWritable.insert(Folder.Dir);
    const QString here = Folder.PathOf(QStringLiteral("."));
    const std::optional<mode_t> held = FolderModeOf(here);
    if (!held || !GiveOwnerFolderAccess(here))
        return;
    // Opened up again, it goes back to the bits it was given since.
    if (const std::optional<mode_t> given = FolderModeOf(here))
        FOpenedUp.insert(Folder.Dir, {*held, *given});
}

void TTargetFolders::PutBackModes()
{
    QStringList dirs = FOpenedUp.keys();
    // A folder's own bits may shut the way to its inner folders: those go
    // first (a parent sorts before every path below it).
    std::sort(dirs.begin(), dirs.end(), std::greater<>());
    for (const QString &dir : std::as_const(dirs)) {
        const TOpenedUp o = FOpenedUp.value(dir);
        TTargetFolder folder;
        QString blocked;
        // Without Create, a folder removed since is skipped, not made again.
        if (Open(dir, false, folder, blocked) != 0)
            continue;
        const QString here = folder.PathOf(QStringLiteral("."));
        // Only bits still as given are put back: held 0555, given 0755 and now 0750 stays 0750.
        if (FolderModeOf(here) == o.Given)
            SetFolderMode(here, o.Held);
    }
    FOpenedUp.clear();
    FWritable.clear();
}

int TTargetFolders::Open(const QString &Dir, bool Create, TTargetFolder &Out, QString &Blocked, QStringList *Made)
{
    Out = {};
    Blocked.clear();
    const QString dir = WithoutSlash(Dir);
    std::shared_ptr<TFolderHandle> handle;
    if (FBeneath) {
        // A folder of the target is opened up before a part is made in it.
        const auto openUp = [this](const QString &Parent, const std::shared_ptr<TFolderHandle> &Folder) {
            OpenForWrites({Folder, Parent});
        };
        if (const int e = FWalk.Open(dir, Create, handle, Blocked, Made, openUp); e != 0)
            return e;
    } else if (FNamed.second && FNamed.first == dir) {
        // Only the last folder opened by name is kept, which serves successive files of one
        // folder.
        handle = FNamed.second;
    } else {
        // The origin: as named, links of the system followed.
        const QString named = dir.isEmpty() ? QStringLiteral("/") : dir;
        if (Create && !DirectoryExists(named)) {
            // EACCES stands in when errno is 0, since returning 0 would report success with no
            // handle.
            if (!ForceDirectories(dir))
                return errno ? errno : EACCES;
            // Parents made along the way are not listed here, only the folder itself.
            if (Made)
                Made->append(dir);
        }
        if (const int e = TFolderHandle::OpenBelow(named, QString(), handle); e != 0)
            return e;
        FNamed = {dir, handle};
    }
    Out = {handle, dir};
    if (Create)
        OpenForWrites(Out);
    return 0;
}
