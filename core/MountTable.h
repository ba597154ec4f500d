// The mounted volumes as the drive and network functions see them. The
// system table reads the running system; tests install their own table to
// describe volumes without mounting anything.
#pragma once

#include <QList>
#include <QString>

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
};

// The running system: QStorageInfo, labels and UUIDs from /dev/disk.
class TSystemMountTable : public TMountTable
{
public:
    QList<TMountEntry> Volumes() const override;
    bool VolumeOf(const QString &Path, TMountEntry &Entry) const override;
    QString SysfsRoot() const override;
};

// Installs the table for all drive queries; nullptr restores the system
// table. The caller keeps ownership.
void SetMountTable(TMountTable *Table);
TMountTable *GetMountTable();
