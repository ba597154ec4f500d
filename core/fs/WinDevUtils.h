// Drive and volume information: what kind of volume holds a path (fixed,
// removable, network), labels, serial numbers, file-system names and free
// space, and finding a volume by its label. Volumes come from the installed
// mount table (core/fs/MountTable.h) and sysfs. Every query returns a neutral
// value on failure and never raises.
#pragma once

#include <QString>

#include <cstdint>

struct TMountEntry;

// Drive type numbers of GetPathDriveType and their display names.
constexpr int DRIVE_UNKNOWN = 0;
constexpr int DRIVE_NO_ROOT_DIR = 1;
constexpr int DRIVE_REMOVABLE = 2;
constexpr int DRIVE_FIXED = 3;
constexpr int DRIVE_REMOTE = 4;
constexpr int DRIVE_CDROM = 5;
constexpr int DRIVE_RAMDISK = 6;
extern const char *const DriveTypeNames[7];
// Display names of storage bus types (index = bus type number, 7 = USB).
extern const char *const BusTypeNames[22];
// Display names of the 27 file-system flags (bits 0-10, then 15-30).
extern const char *const FileSystemFlagNames[27];

// Linux type names of network file systems.
bool IsNetworkFileSystem(const QString &FileSystem);

// Type of the volume holding Path: 0 none found, 2 removable (also a fixed
// disk on USB), 3 fixed, 4 network, 5 CD/DVD, 6 RAM disk. A relative Path
// is taken from the current folder.
int GetPathDriveType(const QString &Path);
// Classes of GetDriveClass.
constexpr int DriveClassUnknown = 0;
constexpr int DriveClassFixed = 1;
constexpr int DriveClassRelative = 2;
constexpr int DriveClassRemovable = 3;
constexpr int DriveClassNetwork = 4;
// 0 unknown, 1 local fixed storage, 2 relative path, 3 removable medium,
// 4 network.
int GetDriveClass(const QString &Path);
// GetDriveClass of an absolute path, and its volume (when one is found):
// for callers that need both from one look.
int GetDriveClassAndVolume(const QString &Path, TMountEntry &Volume);
bool IsLocalDrivePath(const QString &Path);
bool IsFixedDrivePath(const QString &Path);
// True and the label (blanks trimmed) of the volume holding Path; false and
// "not available" when there is none.
bool GetVolumeName(const QString &Path, QString &Name);
bool IsVolumeAvailable(const QString &Path);
// The mount point (with trailing "/") of the first mounted volume whose label
// equals Name ignoring case; "" when none. FirstDrive has no meaning without
// drive letters and is ignored.
void FindDriveByVolumeName(const QString &Name, int FirstDrive, QString &Drive);
// The mount point of the volume holding Path (a relative Path is taken from
// the current folder), with a trailing "/"; "" when there is none. It stands
// for the drive of a path in texts.
QString GetVolumeMountPoint(const QString &Path);
// True when the disk of the volume mounted at (or holding) Root sits on USB.
bool IsUsbDrive(const QString &Root);
// Bytes free for the caller and total bytes of the volume holding Path; 0
// when it cannot be read, with the error code in ErrorCode.
std::int64_t GetDiskFree(const QString &Path);
std::int64_t GetDiskFree(const QString &Path, int &ErrorCode);
std::int64_t GetDiskSize(const QString &Path);
std::int64_t GetDiskSize(const QString &Path, int &ErrorCode);
// True when the volume holding Path can take no new file: it counts its
// files (inodes) and has none left for the caller. False when that cannot
// be read or the file system does not count them.
bool NoFreeFileSlots(const QString &Path);
// What 0 label, 1 serial (the file-system UUID, upper case), 2 file-system
// type, 3 maximum name length; "" for an empty Drive, another What or a
// volume that cannot be read.
void GetVolumeInfoText(const QString &Drive, int What, QString &Text);
QString GetVolumeLabel(const QString &Drive);
QString GetVolumeFileSystem(const QString &Drive);
// A stable name of the volume mounted exactly at MountPoint: its
// /dev/disk/by-uuid path, else its device; "" when nothing is mounted there.
QString GetVolumeGuidPath(const QString &MountPoint);
