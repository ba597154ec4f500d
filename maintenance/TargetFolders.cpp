#include "maintenance/TargetFolders.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/NameBytes.h"

#include <QStringList>

#include <cerrno>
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
    FOpen.clear();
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
        FOpenedUp.insert(Folder.Dir, {Folder, *held, *given});
}

void TTargetFolders::PutBackModes()
{
    for (const TOpenedUp &o : std::as_const(FOpenedUp)) {
        const QString here = o.Folder.PathOf(QStringLiteral("."));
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
    if (const auto found = FOpen.constFind(dir); found != FOpen.constEnd()) {
        Out = {*found, dir};
        if (Create)
            OpenForWrites(Out);
        return 0;
    }
    std::shared_ptr<TFolderHandle> handle;
    if (!FBeneath) {
        // The origin: as named, links of the system followed.
        if (Create && !DirectoryExists(dir.isEmpty() ? QStringLiteral("/") : dir)) {
            if (!ForceDirectories(dir))
                return errno ? errno : EACCES;
            if (Made)
                Made->append(dir);
        }
        if (const int e = TFolderHandle::OpenBelow(dir.isEmpty() ? QStringLiteral("/") : dir, QString(), handle); e != 0)
            return e;
    } else {
        if (dir != FRoot && !IsParentPath(FRoot.isEmpty() ? QStringLiteral("/") : FRoot, dir)) {
            Blocked = dir;
            return EXDEV;
        }
        if (const auto root = FOpen.constFind(FRoot); root != FOpen.constEnd())
            handle = *root;
        else if (const int e = TFolderHandle::OpenBelow(FRoot.isEmpty() ? QStringLiteral("/") : FRoot, QString(), handle);
                 e != 0)
            return e;
        else
            FOpen.insert(FRoot, handle);
        QString path = FRoot;
        for (const QString &part : dir.mid(FRoot.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            const QString parentPath = path;
            path += QLatin1Char('/') + part;
            if (const auto found = FOpen.constFind(path); found != FOpen.constEnd()) {
                handle = *found;
                continue;
            }
            std::shared_ptr<TFolderHandle> next;
            int e = handle->OpenChild(part, next);
            if (e == ENOENT && Create) {
                OpenForWrites({handle, parentPath});
                if (::mkdirat(handle->Fd(), NameToBytes(part).constData(), NewFolderMode) != 0 && errno != EEXIST)
                    return errno;
                if (Made)
                    Made->append(path);
                e = handle->OpenChild(part, next);
            }
            if (e == ELOOP || e == ENOTDIR || e == EINVAL) {
                Blocked = path;
                return e;
            }
            if (e != 0)
                return e;
            handle = next;
            FOpen.insert(path, handle);
        }
    }
    FOpen.insert(dir, handle);
    Out = {handle, dir};
    if (Create)
        OpenForWrites(Out);
    return 0;
}
