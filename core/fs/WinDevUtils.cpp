// Drive and volume information from the mount table, sysfs and statvfs.

#include "core/fs/WinDevUtils.h"

#include "core/fs/MountTable.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/statvfs.h>

// Indexed by the DRIVE_ constants of the header, so the order is fixed: DRIVE_CDROM is 5 and entry
// 5 is "CD/DVD".
const char *const DriveTypeNames[7] = {N_("Unknown"),   N_("Not mounted"), N_("Removable"), N_("Fixed"),
                                       N_("Remote"),    N_("CD/DVD"),      N_("Ramdisk")};

const char *const BusTypeNames[22] = {
    N_("Unknown"), "SCSI", "Atapi", "ATA", "IEEE1394", "SSA", N_("Fiber channel"), "USB",
    "RAID", "iSCSI", "SCSI (SAS)", "SATA", "SD", "MMC", N_("Virtual"), N_("File-backed virtual"),
    N_("Spaces"), "Nvme", "SCM", "Ufs", N_("Unknown"), N_("Unknown")};

// The index is not the bit number after the gap: entries 0 to 10 stand for bits 0 to 10, entry 11
// for bit 15, and so on up to entry 26 for bit 30. An entry put in or taken out shifts all names
// after it.
const char *const FileSystemFlagNames[27] = {
    N_("Supports case-sensitive file names"),
    N_("Preserves the case of file names"),
    N_("Supports Unicode in file names"),
    N_("Preserves and enforces ACLs"),
    N_("Supports file-based compression"),
    N_("Supports disk quotas"),
    N_("Supports sparse files"),
    N_("Supports reparse points"),
    N_("Supports remote storage"),
    N_("Returns additional cleanup information"),
    N_("Supports POSIX-style operations"),
    N_("Is a compressed volume"),
    N_("Supports object identifiers"),
    N_("Supports the Encrypted File System (EFS)"),
    N_("Supports named streams"),
    N_("Is read-only"),
    N_("Can be written to one time only"),
    N_("Supports transactions"),
    N_("Supports hard links"),
    N_("Supports extended attributes"),
    N_("Supports open by file ID"),
    N_("Supports USN journals"),
    N_("Supports integrity streams"),
    N_("Supports block cloning"),
    N_("Uses sparse valid data length (VDL)"),
    N_("Is a direct access (DAX) volume"),
    N_("Supports ghosting"),
};

namespace {

QString AbsolutePath(const QString &Path)
{
    return IsAbsolutePath(Path) ? Path : ExpandRelativePath(QDir::currentPath(), Path);
}

// The one way from a path to its volume here: an empty Path is refused first, since AbsolutePath
// would otherwise resolve it against the current folder.
bool VolumeOf(const QString &Path, TMountEntry &Entry)
{
    if (Path.isEmpty())
        return false;
    return GetMountTable()->VolumeOf(AbsolutePath(Path), Entry);
}

QString ReadSysfsValue(const QString &File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // sysfs ends its values with a line break; without the trimming "1\n" would not equal the "1"
    // that ReadDriveType compares with. A file that cannot be opened gives "", which equals no
    // value looked for.
    return QString::fromLatin1(f.readAll()).trimmed();
}

// sysfs folder of the whole disk that holds the block device Device
// ("/dev/sdb1" gives <sysfs>/block/sdb); "" when it is no block device.
QString DiskSysfsDir(const QString &Device)
{
    if (!Device.startsWith(QLatin1String("/dev/")))
        return QString();
    // Links under /dev are resolved first, because sysfs knows a device by its kernel name only.
    // Where nothing can be resolved, the last part of Device itself is tried.
    const QString real = QFileInfo(Device).canonicalFilePath();
    const QString name = ExtractLastDir(real.isEmpty() ? Device : real);
    const QString sys = GetMountTable()->SysfsRoot();
    const QString classDir = QFileInfo(sys + QStringLiteral("/class/block/") + name).canonicalFilePath();
    QString disk = name;
    // The resolved class folder of a partition lies inside that of its disk and holds a file
    // "partition": .../block/sdb/sdb1 has one, so its parent gives sdb. A whole disk has no such
    // file and keeps its own name.
    if (!classDir.isEmpty() && QFileInfo::exists(classDir + QStringLiteral("/partition")))
        disk = ExtractLastDir(GetParentDir(classDir));
    const QString blockDir = sys + QStringLiteral("/block/") + disk;
    return QFileInfo::exists(blockDir) ? blockDir : QString();
}

// The resolved sysfs path of a disk runs through the buses it hangs on, so a USB disk has a part
// such as "/usb2" in it.
bool IsUsbEntry(const TMountEntry &Entry)
{
    const QString dir = DiskSysfsDir(Entry.Device);
    return !dir.isEmpty() && QFileInfo(dir).canonicalFilePath().contains(QLatin1String("/usb"));
}

// Handed to the mount table's DriveType as the function that works out the type. The order of the
// tests matters: optical drives come before the sysfs test because they usually report themselves
// as removable too, and file systems without a block device are settled before sysfs is asked.
int ReadDriveType(const TMountEntry &Entry)
{
    const QString fs = Entry.FileSystem;
    if (IsNetworkFileSystem(fs))
        return DRIVE_REMOTE;
    if (fs == QLatin1String("iso9660") || fs == QLatin1String("udf")
        || ExtractLastDir(Entry.Device).startsWith(QLatin1String("sr")))
        return DRIVE_CDROM;
    if (fs == QLatin1String("tmpfs") || fs == QLatin1String("ramfs"))
        return DRIVE_RAMDISK;
    // A USB hard disk often has "0" in its removable file, hence the second test by bus. Without a
    // sysfs folder the volume counts as fixed.
    const QString dir = DiskSysfsDir(Entry.Device);
    if (!dir.isEmpty()
        && (ReadSysfsValue(dir + QStringLiteral("/removable")) == QLatin1String("1") || IsUsbEntry(Entry)))
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

// Fills Info only when it returns true; ErrorCode is set on every way out, to 0 on success.
// Callers must not read Info after false.
bool StatVolume(const QString &Path, struct statvfs &Info, int &ErrorCode)
{
    if (Path.isEmpty()) {
        ErrorCode = int(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (::statvfs(NameToBytes(Path).constData(), &Info) != 0) {
        ErrorCode = int(ErrnoToSystemError(errno, Path));
        return false;
    }
    ErrorCode = 0;
    return true;
}

} // namespace

// Whole names are compared, case included: "fuse.sshfs" is a network file system, another "fuse."
// type outside the list is not.
bool IsNetworkFileSystem(const QString &FileSystem)
{
    static const char *const names[] = {"cifs", "smb3", "smbfs", "nfs", "nfs4", "fuse.sshfs", "9p",
                                        "fuse.gvfsd-fuse"};
    for (const char *n : names) {
        if (FileSystem == QLatin1String(n))
            return true;
    }
    return false;
}

int GetPathDriveType(const QString &Path)
{
    TMountEntry e;
    return VolumeOf(Path, e) ? GetMountTable()->DriveType(e, ReadDriveType) : DRIVE_UNKNOWN;
}

namespace {

// Folds the drive types into the classes of the header: a CD/DVD counts as removable and a RAM
// disk as fixed, so IsFixedDrivePath is true for a path on tmpfs.
int DriveClassOfType(int DriveType)
{
    switch (DriveType) {
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
        return DriveClassRemovable;
    case DRIVE_REMOTE:
        return DriveClassNetwork;
    case DRIVE_FIXED:
    case DRIVE_RAMDISK:
        return DriveClassFixed;
    default:
        return DriveClassUnknown;
    }
}

} // namespace

int GetDriveClass(const QString &Path)
{
    // Tested before the lookup, which would take a relative path from the current folder and
    // return the class of that volume instead.
    if (!IsAbsolutePath(Path))
        return DriveClassRelative;
    return DriveClassOfType(GetPathDriveType(Path));
}

// Volume is not touched for a relative path, so it has a meaning only when the result is a class
// of a volume found.
int GetDriveClassAndVolume(const QString &Path, TMountEntry &Volume)
{
    if (!IsAbsolutePath(Path))
        return DriveClassRelative;
    return VolumeOf(Path, Volume) ? DriveClassOfType(GetMountTable()->DriveType(Volume, ReadDriveType))
                                  : DriveClassUnknown;
}

bool IsLocalDrivePath(const QString &Path)
{
    // 1 is DriveClassFixed and 3 is DriveClassRemovable; relative, network and unknown paths give
    // false.
    const int c = GetDriveClass(Path);
    return c == 1 || c == 3;
}

bool IsFixedDrivePath(const QString &Path)
{
    return GetDriveClass(Path) == 1;
}

// The result tells whether a volume was found, not whether it has a label: an unlabelled volume
// gives true and an empty Name. IsVolumeAvailable relies on this.
bool GetVolumeName(const QString &Path, QString &Name)
{
    TMountEntry e;
    if (!VolumeOf(Path, e)) {
        Name = Tr("not available");
        return false;
    }
    Name = e.Label.trimmed();
    return true;
}

bool IsVolumeAvailable(const QString &Path)
{
    QString name;
    return GetVolumeName(Path, name);
}

void FindDriveByVolumeName(const QString &Name, int FirstDrive, QString &Drive)
{
    Q_UNUSED(FirstDrive);
    Drive.clear();
    // An empty Name would match the first volume without a label.
    if (Name.isEmpty())
        return;
    for (const TMountEntry &e : GetMountTable()->Volumes()) {
        if (e.Label.trimmed().compare(Name, Qt::CaseInsensitive) == 0) {
            Drive = IncludeTrailingDelimiter(e.MountPoint);
            return;
        }
    }
}

QString GetVolumeMountPoint(const QString &Path)
{
    TMountEntry e;
    return VolumeOf(Path, e) ? IncludeTrailingDelimiter(e.MountPoint) : QString();
}

bool IsUsbDrive(const QString &Root)
{
    TMountEntry e;
    return VolumeOf(Root, e) && IsUsbEntry(e);
}

std::int64_t GetDiskFree(const QString &Path, int &ErrorCode)
{
    // f_bavail leaves out the blocks reserved for privileged users. Block counts are in units of
    // f_frsize, and both factors are widened before the product: 1000 blocks of 4096 bytes give
    // 4096000.
    struct statvfs info;
    return StatVolume(Path, info, ErrorCode) ? std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize) : 0;
}

std::int64_t GetDiskFree(const QString &Path)
{
    int code;
    return GetDiskFree(Path, code);
}

std::int64_t GetDiskSize(const QString &Path, int &ErrorCode)
{
    struct statvfs info;
    return StatVolume(Path, info, ErrorCode) ? std::int64_t(info.f_blocks) * std::int64_t(info.f_frsize) : 0;
}

std::int64_t GetDiskSize(const QString &Path)
{
    int code;
    return GetDiskSize(Path, code);
}

bool NoFreeFileSlots(const QString &Path)
{
    struct statvfs info;
    int code;
    // Some file systems, such as btrfs, report 0 files in total because they have no fixed number;
    // a 0 in f_favail then does not mean full, so f_files is tested first.
    return StatVolume(Path, info, code) && info.f_files > 0 && info.f_favail == 0;
}

void GetVolumeInfoText(const QString &Drive, int What, QString &Text)
{
    Text.clear();
    TMountEntry e;
    if (Drive.isEmpty() || What < 0 || What > 3 || !VolumeOf(Drive, e))
        return;
    switch (What) {
    case 0:
        Text = e.Label;
        break;
    case 1:
        Text = e.Uuid.toUpper();
        break;
    case 2:
        Text = e.FileSystem;
        break;
    case 3: {
        struct statvfs info;
        int code;
        if (StatVolume(e.MountPoint, info, code))
            Text = QString::number(qulonglong(info.f_namemax));
        break;
    }
    }
}

QString GetVolumeLabel(const QString &Drive)
{
    QString text;
    GetVolumeInfoText(Drive, 0, text);
    return text;
}

QString GetVolumeFileSystem(const QString &Drive)
{
    QString text;
    GetVolumeInfoText(Drive, 2, text);
    return text;
}

QString GetVolumeGuidPath(const QString &MountPoint)
{
    TMountEntry e;
    // Both sides are cleaned, so "/mnt/data/" matches the mount point "/mnt/data", while
    // "/mnt/data/sub" on the same volume gives "".
    if (MountPoint.isEmpty() || !VolumeOf(MountPoint, e)
        || QDir::cleanPath(e.MountPoint) != QDir::cleanPath(AbsolutePath(MountPoint)))
        return QString();
    // The UUID keeps its case here, unlike in GetVolumeInfoText: the names in by-uuid are
    // case-sensitive.
    return e.Uuid.isEmpty() ? e.Device : QStringLiteral("/dev/disk/by-uuid/") + e.Uuid;
}
