/*
 * Walks a monitored folder on disk and names the files with a recent status change whose copy is
 * absent or differs. FindMissedChanges reads the tree, applies the monitor's selection, and looks
 * up the expected copy only for files that passed those cheaper tests; NeedsMissedCopy then
 * decides. File names stay raw bytes for the system calls and become text only for matching and
 * for the result. The monitor is only read, and no state is kept between calls.
 */
#include "watchdog/MissedChanges.h"

#include "core/text/NameBytes.h"
#include "watchdog/BackupThread.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

std::int64_t Ns(const timespec &T)
{
    return std::int64_t(T.tv_sec) * 1'000'000'000 + T.tv_nsec;
}

TFileState StateOf(const struct stat &St)
{
    TFileState s;
    s.Exists = true;
    s.Regular = S_ISREG(St.st_mode);
    s.Size = std::int64_t(St.st_size);
    s.MTimeNs = Ns(St.st_mtim);
    s.CTimeNs = Ns(St.st_ctim);
    return s;
}

} // namespace

TFileState ReadFileState(const QString &Name)
{
    struct stat st{};
    if (::stat(NameToBytes(Name).constData(), &st) != 0)
        return {};
    return StateOf(st);
}

bool NeedsMissedCopy(const TFileState &Source, const TFileState &Copy, bool Plain, std::int64_t SinceNs)
{
    // Giving a file an old modification time still renews its status change time, so the age test
    // uses the latter.
    if (!Source.Exists || !Source.Regular || Source.CTimeNs < SinceNs)
        return false;
    if (!Copy.Exists || !Copy.Regular)
        return true;
    return Copy.MTimeNs != Source.MTimeNs || (Plain && Copy.Size != Source.Size);
}

QStringList FindMissedChanges(const TMonTask &Mon, const QString &Dest, std::int64_t SinceNs)
{
    QStringList found;
    TMatchList noComp;
    noComp.SetCommaText(Mon.NoCompCommaText);
    QByteArray root = NameToBytes(Mon.Dir);
    // "/data/" becomes "/data", but a lone "/" stays, as an empty path could not be opened.
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    // Breadth first, so no folder stays open while its subfolders are read.
    QList<QByteArray> pending{QByteArray()};
    while (!pending.isEmpty()) {
        const QByteArray rel = pending.takeFirst();
        const QByteArray full = rel.isEmpty() ? root : root + '/' + rel;
        DIR *dir = ::opendir(full.constData());
        if (!dir)
            continue;
        QList<QByteArray> subDirs;
        while (const dirent *entry = ::readdir(dir)) {
            const char *n = entry->d_name;
            if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
                continue;
            struct stat st{};
            // Looks at the entry itself: a link to a folder is not queued here, and the
            // regular-file test below drops it, so links cannot lead the walk in circles.
            if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const QByteArray childRel = rel.isEmpty() ? QByteArray(n) : rel + '/' + n;
            if (S_ISDIR(st.st_mode)) {
                subDirs.append(childRel);
                continue;
            }
            // A link counts by what it points to.
            if (S_ISLNK(st.st_mode) && ::fstatat(::dirfd(dir), n, &st, 0) != 0)
                continue;
            const TFileState source = StateOf(st);
            if (!source.Regular || source.CTimeNs < SinceNs)
                continue;
            const QString name = BytesToName(childRel);
            if (!AcceptsFile(Mon.MonFilter, name))
                continue;
            const QString suffix = CompressionSuffix(name, Mon.Compress, noComp);
            const TFileState copy =
                Dest.isEmpty() ? TFileState{} : ReadFileState(CopyDestFile(Dest, Mon.DrvId, Mon.Dir, name) + suffix);
            if (NeedsMissedCopy(source, copy, suffix.isEmpty(), SinceNs))
                found.append(name);
        }
        ::closedir(dir);
        // readdir promises no order; sorting fixes the order of sibling folders, though not that
        // of the files within one.
        std::sort(subDirs.begin(), subDirs.end());
        pending.append(subDirs);
    }
    return found;
}
