// The mounted volumes as the drive and network functions see them. The
// system table reads the running system; tests install their own table to
// describe volumes without mounting anything.
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// One mounted volume.
struct TMountEntry
{
    QString MountPoint; // "/media/usb"
    QString Device;     // "/dev/sdb1", or the source of a network mount
    QString FileSystem; // Linux type name: "ext4", "vfat", "cifs" ...
    QString Label;      // volume label, may be empty
    QString Uuid;       // file-system UUID (the volume serial), may be empty
};

class TMountTable
{
public:
    virtual ~TMountTable() = default;
    // Every mounted volume, in mount order.
    virtual QList<TMountEntry> Volumes() const = 0;
    // The volume that holds Path (an absolute path, existing or not): the
    // mounted volume with the longest mount point above it.
    virtual bool VolumeOf(const QString &Path, TMountEntry &Entry) const;
    // Root of the sysfs tree ("/sys").
    virtual QString SysfsRoot() const = 0;
    // Path as VolumeOf compares it with the mount points: cleaned; "" when
    // it names no place.
    virtual QString LookupPath(const QString &Path) const;
    // The drive type of a volume of this table, found by Read (from sysfs).
    virtual int DriveType(const TMountEntry &Entry, int (*Read)(const TMountEntry &)) const { return Read(Entry); }
    // The mount points the system is configured to mount (/etc/fstab),
    // mounted now or not. Default: none.
    virtual QStringList ConfiguredMountPoints() const { return {}; }

protected:
    // The entry of Volumes with the longest mount point above LookupPath.
    static bool LongestMountOf(const QList<TMountEntry> &Volumes, const QString &LookupPath, TMountEntry &Entry);
};

// The running system: QStorageInfo, labels and UUIDs from /dev/disk.
class TSystemMountTable : public TMountTable
{
public:
    QList<TMountEntry> Volumes() const override;
    bool VolumeOf(const QString &Path, TMountEntry &Entry) const override;
    QString SysfsRoot() const override;
    // Path itself where it exists with no link on the way (a file or a
    // folder), else the nearest existing folder with links resolved.
    QString LookupPath(const QString &Path) const override;
    QStringList ConfiguredMountPoints() const override;
};

// Whether the kernel's mount table changed (a volume mounted or unmounted)
// since the watch was made, or since it last said so.
class TMountChangeWatch
{
public:
    TMountChangeWatch();
    ~TMountChangeWatch();
    TMountChangeWatch(const TMountChangeWatch &) = delete;
    TMountChangeWatch &operator=(const TMountChangeWatch &) = delete;
    // True also when the table cannot be watched.
    bool Changed() const;

private:
    int FFd = -1; // /proc/self/mountinfo, polled
};

// The mount points of a file-system table (fstab format), read again only
// when the file changed (another file at the name, another size or time);
// within a moment (core/fs/PathMoment.h) looked at once. Thread-safe.
class TFstabFile
{
public:
    explicit TFstabFile(const QString &FileName);
    QStringList MountPoints() const;

private:
    // What the file's status said at the last read.
    struct TStamp
    {
        quint64 Device, Inode;
        qint64 Size, Modified, ModifiedNs, Changed, ChangedNs;
        bool operator==(const TStamp &) const = default;
    };
    QString FFileName;
    QByteArray FNative;
    mutable QMutex FLock;
    mutable bool FRead = false;
    mutable TStamp FStamp{};
    mutable QStringList FPoints;
};

// The running system's volumes read once and kept until the kernel reports
// a change of the mount table (a medium inserted, a share mounted): for work
// that asks about many paths in a short time, such as loading a task with
// thousands of folders. Within a moment (core/fs/PathMoment.h) the kernel
// is asked once. Thread-safe.
class TSystemMountSnapshot : public TSystemMountTable
{
public:
    TSystemMountSnapshot() = default;
    TSystemMountSnapshot(const TSystemMountSnapshot &) = delete;
    TSystemMountSnapshot &operator=(const TSystemMountSnapshot &) = delete;

    QList<TMountEntry> Volumes() const override;
    bool VolumeOf(const QString &Path, TMountEntry &Entry) const override;
    // Read once per volume (device and mount point) while the table stands.
    int DriveType(const TMountEntry &Entry, int (*Read)(const TMountEntry &)) const override;
    QStringList ConfiguredMountPoints() const override;
    // Drops what was kept: the next question reads the table again.
    void Forget();

private:
    // Reads the table anew when the kernel reports a change; FLock held.
    void Refresh() const;

    TMountChangeWatch FWatch;
    mutable QMutex FLock;
    mutable QList<TMountEntry> FVolumes;
    mutable QHash<QString, int> FDriveTypes;
    // Which of FVolumes holds a resolved folder (-1: none). Links are
    // resolved anew at every question; only this answer is kept.
    mutable QHash<QString, qsizetype> FVolumeOfFolder;
    TFstabFile FFstab{QStringLiteral("/etc/fstab")};
    mutable bool FValid = false;
};

// While it lives, the system table is answered from a snapshot taken when
// it begins; a table installed by SetMountTable (tests) or by an outer scope
// stays as it is. The snapshot itself lives as long as the program, so a
// thread that fetched it just before the scope ends can still use it.
class TMountTableScope
{
public:
    TMountTableScope();
    ~TMountTableScope();
    TMountTableScope(const TMountTableScope &) = delete;
    TMountTableScope &operator=(const TMountTableScope &) = delete;

private:
    bool FInstalled = false;
};

// The mount points listed in the file-system table FileName (fstab format,
// escapes such as "\040" decoded), in file order; entries that name no
// absolute folder (swap, "none") are left out. None when the file cannot be
// read.
QStringList ReadFstabMountPoints(const QString &FileName);

// Installs the table for all drive queries; nullptr restores the system
// table. The caller keeps ownership.
void SetMountTable(TMountTable *Table);
TMountTable *GetMountTable();
