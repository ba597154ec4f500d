#include "maintenance/TargetFolders.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/NameBytes.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// New folders get what the umask leaves of full access, as mkdir gives.
constexpr mode_t NewFolderMode = S_IRWXU | S_IRWXG | S_IRWXO;

bool HaveProcFds()
{
    static const bool have = ::access("/proc/self/fd", X_OK) == 0;
    return have;
}

QString WithoutSlash(const QString &Path)
{
    QString p = Path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p == QLatin1String("/") ? QString() : p;
}

} // namespace

QString TTargetFolder::PathOf(const QString &Leaf) const
{
    if (HaveProcFds())
        return QStringLiteral("/proc/self/fd/%1/").arg(Handle->Fd()) + Leaf;
    return Dir + QLatin1Char('/') + Leaf;
}

void TTargetFolders::Reset(const QString &Root, bool Beneath)
{
    FRoot = WithoutSlash(Root);
    FBeneath = Beneath;
    FPath.clear();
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
        if (Open(dir, false, folder, blocked) != 0)
            continue;
        const QString here = folder.PathOf(QStringLiteral("."));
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
        if (const int e = OpenBeneath(dir, Create, handle, Blocked, Made); e != 0)
            return e;
    } else if (!FPath.empty() && FPath.back().first == dir) {
        handle = FPath.back().second;
    } else {
        // The origin: as named, links of the system followed.
        const QString named = dir.isEmpty() ? QStringLiteral("/") : dir;
        if (Create && !DirectoryExists(named)) {
            if (!ForceDirectories(dir))
                return errno ? errno : EACCES;
            if (Made)
                Made->append(dir);
        }
        if (const int e = TFolderHandle::OpenBelow(named, QString(), handle); e != 0)
            return e;
        FPath = {{dir, handle}};
    }
    Out = {handle, dir};
    if (Create)
        OpenForWrites(Out);
    return 0;
}

int TTargetFolders::OpenBeneath(const QString &Dir, bool Create, std::shared_ptr<TFolderHandle> &Out,
                                QString &Blocked, QStringList *Made)
{
    const QString root = FRoot.isEmpty() ? QStringLiteral("/") : FRoot;
    if (Dir != FRoot && !IsParentPath(root, Dir)) {
        Blocked = Dir;
        return EXDEV;
    }
    if (FPath.empty()) {
        std::shared_ptr<TFolderHandle> handle;
        if (const int e = TFolderHandle::OpenBelow(root, QString(), handle); e != 0)
            return e;
        FPath.emplace_back(FRoot, std::move(handle));
    }
    const QStringList parts = Dir.mid(FRoot.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The folders this path shares with the last one stay open, the others
    // are let go.
    qsizetype kept = 0;
    while (kept < parts.size() && size_t(kept) + 1 < FPath.size()
           && FPath[size_t(kept) + 1].first == FPath[size_t(kept)].first + QLatin1Char('/') + parts[kept])
        ++kept;
    FPath.erase(FPath.begin() + kept + 1, FPath.end());
    for (qsizetype i = kept; i < parts.size(); ++i) {
        const TOpenFolder parent = FPath.back();
        const QString path = parent.first + QLatin1Char('/') + parts[i];
        std::shared_ptr<TFolderHandle> next;
        int e = parent.second->OpenChild(parts[i], next);
        if (e == ENOENT && Create) {
            OpenForWrites({parent.second, parent.first});
            if (::mkdirat(parent.second->Fd(), NameToBytes(parts[i]).constData(), NewFolderMode) != 0 && errno != EEXIST)
                return errno;
            if (Made)
                Made->append(path);
            e = parent.second->OpenChild(parts[i], next);
        }
        if (e == ELOOP || e == ENOTDIR || e == EINVAL) {
            Blocked = path;
            return e;
        }
        if (e != 0)
            return e;
        FPath.emplace_back(path, std::move(next));
    }
    Out = FPath.back().second;
    return 0;
}
