#include "core/fs/FolderWalk.h"

#include "core/fs/PathUtils.h"
#include "core/text/NameBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// New folders get what the umask leaves of full access, as mkdir gives.
constexpr mode_t NewFolderMode = S_IRWXU | S_IRWXG | S_IRWXO;

QString WithoutSlash(const QString &Path)
{
    QString p = Path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p == QLatin1String("/") ? QString() : p;
}

// A folder removed since it was opened: nothing can be made or found in it.
bool Removed(const TFolderHandle &Folder)
{
    struct stat st;
    return ::fstat(Folder.Fd(), &st) != 0 || st.st_nlink == 0;
}

} // namespace

void TFolderWalk::Reset(const QString &Root)
{
    FRoot = WithoutSlash(Root);
    FPath.clear();
}

qsizetype TFolderWalk::KeepShared(const QStringList &Parts)
{
    qsizetype kept = 0;
    while (kept < Parts.size() && size_t(kept) + 1 < FPath.size()
           && FPath[size_t(kept) + 1].first == FPath[size_t(kept)].first + QLatin1Char('/') + Parts[kept])
        ++kept;
    FPath.erase(FPath.begin() + kept + 1, FPath.end());
    // Removed by the run itself or by hand since (a folder is removed only
    // once empty: those above a held one that is still there are too), the
    // path is walked again from the root by name.
    if (Removed(*FPath.back().second)) {
        FPath.clear();
        return 0;
    }
    return kept;
}

int TFolderWalk::Open(const QString &Dir, bool Create, std::shared_ptr<TFolderHandle> &Out, QString &Blocked,
                      QStringList *Made, const TBeforeMake &BeforeMake)
{
    Out.reset();
    Blocked.clear();
    const QString dir = WithoutSlash(Dir);
    const QString root = FRoot.isEmpty() ? QStringLiteral("/") : FRoot;
    if (dir != FRoot && !IsParentPath(root, dir)) {
        Blocked = dir;
        return EXDEV;
    }
    const QStringList parts = dir.mid(FRoot.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype kept = FPath.empty() ? 0 : KeepShared(parts);
    if (FPath.empty()) {
        std::shared_ptr<TFolderHandle> handle;
        if (const int e = TFolderHandle::OpenBelow(root, QString(), handle); e != 0)
            return e;
        FPath.emplace_back(FRoot, std::move(handle));
        kept = 0;
    }
    for (qsizetype i = kept; i < parts.size(); ++i) {
        const TOpenFolder parent = FPath.back();
        const QString path = parent.first + QLatin1Char('/') + parts[i];
        std::shared_ptr<TFolderHandle> next;
        int e = parent.second->OpenChild(parts[i], next);
        if (e == ENOENT && Create) {
            if (BeforeMake)
                BeforeMake(parent.first, parent.second);
            // mkdirat never follows a link in the last part; one made
            // meanwhile is refused by the open.
            if (::mkdirat(parent.second->Fd(), NameToBytes(parts[i]).constData(), NewFolderMode) != 0
                && errno != EEXIST)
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
