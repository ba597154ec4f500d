// Mounted volumes from the running system.

#include "core/fs/MountTable.h"

#include "core/text/NameBytes.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathMoment.h"
#include "core/fs/PathUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <mntent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TSystemMountTable SystemTable;
std::atomic<TMountTable *> CurrentTable{nullptr};

// Path lies on or below MountPoint, compared by whole components.
bool IsBelow(const QString &MountPoint, const QString &Path)
{
    return MountPoint == QLatin1String("/") || IsParentPath(MountPoint, Path);
}

// The name under /dev/disk/<Kind> that links to Device, "" when none.
QString DiskLinkName(const QString &Kind, const QString &Device)
{
    const QString device = QFileInfo(Device).canonicalFilePath();
    if (device.isEmpty())
        return QString();
    const QFileInfoList links = QDir(QStringLiteral("/dev/disk/") + Kind).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &link : links) {
        if (link.canonicalFilePath() == device)
            return link.fileName();
    }
    return QString();
}

TMountEntry EntryOf(const QStorageInfo &Info)
{
    TMountEntry e;
    e.MountPoint = Info.rootPath();
    e.Device = QString::fromLocal8Bit(Info.device());
    e.FileSystem = QString::fromLatin1(Info.fileSystemType());
    e.Label = Info.name();
    if (e.Device.startsWith(QLatin1String("/dev/")))
        e.Uuid = DiskLinkName(QStringLiteral("by-uuid"), e.Device);
    return e;
}

} // namespace

namespace {

// The index in Volumes of the longest mount point above LookupPath; -1 when
// none.
qsizetype LongestMountIndex(const QList<TMountEntry> &Volumes, const QString &LookupPath)
{
    if (LookupPath.isEmpty())
        return -1;
    qsizetype best = -1, bestSize = -1;
    for (qsizetype i = 0; i < Volumes.size(); ++i) {
        const QString mount = QDir::cleanPath(Volumes[i].MountPoint);
        if (IsBelow(mount, LookupPath) && mount.size() > bestSize) {
            bestSize = mount.size();
            best = i;
        }
    }
    return best;
}

} // namespace

bool TMountTable::LongestMountOf(const QList<TMountEntry> &Volumes, const QString &LookupPath, TMountEntry &Entry)
{
    const qsizetype at = LongestMountIndex(Volumes, LookupPath);
    if (at < 0)
        return false;
    Entry = Volumes[at];
    return true;
}

bool TMountTable::VolumeOf(const QString &Path, TMountEntry &Entry) const
{
    return LongestMountOf(Volumes(), LookupPath(Path), Entry);
}

QString TMountTable::LookupPath(const QString &Path) const
{
    return QDir::cleanPath(Path);
}

QList<TMountEntry> TSystemMountTable::Volumes() const
{
    QList<TMountEntry> result;
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes())
        result.append(EntryOf(info));
    return result;
}

bool TSystemMountTable::VolumeOf(const QString &Path, TMountEntry &Entry) const
{
    // The nearest existing folder decides; links on the way are resolved.
    const QString dir = GetExistingDir(QDir::cleanPath(Path), QString());
    if (dir.isEmpty())
        return false;
    const QStorageInfo info(dir);
    if (!info.isValid())
        return false;
    Entry = EntryOf(info);
    return true;
}

QString TSystemMountTable::SysfsRoot() const
{
    return QStringLiteral("/sys");
}

QString TSystemMountTable::LookupPath(const QString &Path) const
{
    // The nearest existing entry reached without a link, by its name
    // bytes (most are, in one walk); where a link is on the way, the
    // nearest existing folder resolved.
    QString candidate = QDir::cleanPath(Path);
    if (!IsAbsolutePath(candidate))
        return QString();
    for (;;) {
        QString real;
        if (GetLinkFreePath(candidate, real))
            return real;
        if (DirectoryExists(candidate))
            return GetRealPath(candidate);
        const QString parent = GetParentDir(candidate);
        if (parent == candidate)
            return QString();
        candidate = parent;
    }
}

TMountChangeWatch::TMountChangeWatch()
    : FFd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
{
}

TMountChangeWatch::~TMountChangeWatch()
{
    if (FFd >= 0)
        ::close(FFd);
}

bool TMountChangeWatch::Changed() const
{
    // The kernel flags a changed mount table on the open file until the
    // file is read again: a byte read re-arms it, before the caller reads
    // the table, so a later change is flagged anew.
    if (FFd < 0)
        return true;
    pollfd watch{FFd, POLLPRI, 0};
    if (::poll(&watch, 1, 0) <= 0 || (watch.revents & (POLLPRI | POLLERR)) == 0)
        return false;
    char byte;
    if (::lseek(FFd, 0, SEEK_SET) == 0)
        (void)!::read(FFd, &byte, 1);
    return true;
}

void TSystemMountSnapshot::Refresh() const
{
    TPathMoment *moment = TPathMoment::Current();
    if (FValid && moment && !moment->FirstLook(this))
        return;
    // Without the file to watch there is nothing to keep.
    if (FWatch.Changed() || !FValid) {
        FVolumes = TSystemMountTable::Volumes();
        FDriveTypes.clear();
        FVolumeOfFolder.clear();
        FValid = true;
    }
}

QList<TMountEntry> TSystemMountSnapshot::Volumes() const
{
    QMutexLocker lock(&FLock);
    Refresh();
    return FVolumes;
}

int TSystemMountSnapshot::DriveType(const TMountEntry &Entry, int (*Read)(const TMountEntry &)) const
{
    QMutexLocker lock(&FLock);
    Refresh();
    const QString key = Entry.Device + QChar(0) + Entry.MountPoint;
    auto it = FDriveTypes.constFind(key);
    if (it == FDriveTypes.constEnd())
        it = FDriveTypes.insert(key, Read(Entry));
    return it.value();
}

bool TSystemMountSnapshot::VolumeOf(const QString &Path, TMountEntry &Entry) const
{
    const QString lookup = LookupPath(Path);
    if (lookup.isEmpty())
        return false;
    QMutexLocker lock(&FLock);
    Refresh();
    auto it = FVolumeOfFolder.constFind(lookup);
    if (it == FVolumeOfFolder.constEnd())
        it = FVolumeOfFolder.insert(lookup, LongestMountIndex(FVolumes, lookup));
    if (it.value() < 0)
        return false;
    Entry = FVolumes[it.value()];
    return true;
}

QStringList TSystemMountSnapshot::ConfiguredMountPoints() const
{
    return FFstab.MountPoints();
}

void TSystemMountSnapshot::Forget()
{
    QMutexLocker lock(&FLock);
    FValid = false;
    FVolumes.clear();
    FDriveTypes.clear();
    FVolumeOfFolder.clear();
}

namespace {

// The snapshot of every scope, made at the first.
TSystemMountSnapshot &LoadSnapshot()
{
    static TSystemMountSnapshot snapshot;
    return snapshot;
}

} // namespace

TMountTableScope::TMountTableScope()
{
    TMountTable *none = nullptr;
    LoadSnapshot().Forget();
    FInstalled = CurrentTable.compare_exchange_strong(none, &LoadSnapshot());
}

TMountTableScope::~TMountTableScope()
{
    TMountTable *mine = &LoadSnapshot();
    if (FInstalled) {
        CurrentTable.compare_exchange_strong(mine, nullptr);
        // What it kept of the folders asked about (thousands, for a large
        // task) is not held beyond the scope.
        LoadSnapshot().Forget();
    }
}

QStringList TSystemMountTable::ConfiguredMountPoints() const
{
    return ReadFstabMountPoints(QStringLiteral("/etc/fstab"));
}

TFstabFile::TFstabFile(const QString &FileName)
    : FFileName(FileName)
    , FNative(NameToBytes(FileName))
{
}

QStringList TFstabFile::MountPoints() const
{
    // Any change of the file shows in its status: a new file renamed over
    // it (inode), an edit in place (size, change time in nanoseconds).
    if (TPathMoment *moment = TPathMoment::Current(); moment && !moment->FirstLook(this)) {
        QMutexLocker lock(&FLock);
        if (FRead)
            return FPoints;
    }
    struct stat st {};
    TStamp stamp{};
    const bool known = ::stat(FNative.constData(), &st) == 0;
    if (known)
        stamp = {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                 qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)};
    QMutexLocker lock(&FLock);
    if (!known || !FRead || stamp != FStamp) {
        FRead = known;
        FPoints = ReadFstabMountPoints(FFileName);
        FStamp = stamp;
    }
    return FPoints;
}

QStringList ReadFstabMountPoints(const QString &FileName)
{
    QStringList result;
    FILE *file = ::setmntent(NameToBytes(FileName).constData(), "r");
    if (!file)
        return result;
    mntent entry {};
    char buffer[4096];
    while (::getmntent_r(file, &entry, buffer, sizeof buffer)) {
        const QString dir = BytesToName(entry.mnt_dir);
        if (IsAbsolutePath(dir))
            result.append(QDir::cleanPath(dir));
    }
    ::endmntent(file);
    return result;
}

void SetMountTable(TMountTable *Table)
{
    CurrentTable.store(Table);
}

TMountTable *GetMountTable()
{
    TMountTable *t = CurrentTable.load();
    return t ? t : &SystemTable;
}
