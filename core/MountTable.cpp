// Mounted volumes from the running system.

#include "core/MountTable.h"

#include "core/PathUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <atomic>

namespace {

TSystemMountTable SystemTable;
// nullptr stands for SystemTable. The atomic protects the pointer only: an installed table must
// outlive every caller that still holds it from GetMountTable.
std::atomic<TMountTable *> CurrentTable{nullptr};

// Path lies on or below MountPoint, compared by whole components.
bool IsBelow(const QString &MountPoint, const QString &Path)
{
    return MountPoint == QLatin1String("/") || IsParentPath(MountPoint, Path);
}

// The name under /dev/disk/<Kind> that links to Device, "" when none.
QString DiskLinkName(const QString &Kind, const QString &Device)
{
    // Device may itself be a link, and the entries under /dev/disk are links too, so both sides
    // are resolved to the real node before they are compared.
    const QString device = QFileInfo(Device).canonicalFilePath();
    if (device.isEmpty())
        return QString();
    // Qt counts links to device nodes as system entries; without QDir::System they would be
    // missing from the list.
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
    // Sources of network mounts, such as "//server/share", have no link under /dev/disk, so their
    // Uuid stays empty without a search.
    if (e.Device.startsWith(QLatin1String("/dev/")))
        e.Uuid = DiskLinkName(QStringLiteral("by-uuid"), e.Device);
    return e;
}

} // namespace

bool TMountTable::VolumeOf(const QString &Path, TMountEntry &Entry) const
{
    const QString path = QDir::cleanPath(Path);
    int best = -1;
    // The longest mount point wins: for "/media/usb/a" the volume "/" sets best to 1 and
    // "/media/usb" then raises it to 10. With equal mount points the first one listed stays. Entry
    // is left untouched when nothing matches.
    for (const TMountEntry &e : Volumes()) {
        const QString mount = QDir::cleanPath(e.MountPoint);
        if (IsBelow(mount, path) && mount.size() > best) {
            best = int(mount.size());
            Entry = e;
        }
    }
    return best >= 0;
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
    // Asks the system which volume holds the folder instead of comparing mount points as the base
    // class does. Entry is written only on success.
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

void SetMountTable(TMountTable *Table)
{
    CurrentTable.store(Table);
}

TMountTable *GetMountTable()
{
    TMountTable *t = CurrentTable.load();
    return t ? t : &SystemTable;
}
