// Volumes described by a test instead of mounted: a mount table to install
// with SetMountTable and a made-up sysfs tree in a temporary folder.
#pragma once

#include "core/fs/MountTable.h"

#include "tests/core/FileTestTree.h"

namespace vxtest {

class TListedMountTable : public TMountTable
{
public:
    QList<TMountEntry> Volumes() const override { return Entries; }
    QString SysfsRoot() const override { return Sysfs; }
    QStringList ConfiguredMountPoints() const override { return Configured; }
    QList<TMountEntry> Entries;
    QString Sysfs;
    QStringList Configured; // what the system's fstab would list
};

// A file tree whose tests see the volumes of Table; Disk adds a disk to the
// sysfs tree below "sys".
class MountedVolumes : public FileTree
{
protected:
    void SetUp() override
    {
        Table.Sysfs = Path(QStringLiteral("sys"));
        SetMountTable(&Table);
    }
    void TearDown() override
    {
        SetMountTable(nullptr);
        FileTree::TearDown();
    }
    // DevicePath below sys/ (its path tells the bus: ".../usb..." is USB),
    // the disk's name, its one partition and the disk's removable flag.
    void Disk(const QString &DevicePath, const QString &Name, const QString &Partition, const char *Removable)
    {
        Write("sys/" + DevicePath + "/removable", QByteArray(Removable) + "\n");
        Write("sys/" + DevicePath + "/" + Partition + "/partition", "1\n");
        MkDir(QStringLiteral("sys/block"));
        MkDir(QStringLiteral("sys/class/block"));
        Link(Path("sys/" + DevicePath), "sys/block/" + Name);
        Link(Path("sys/" + DevicePath + "/" + Partition), "sys/class/block/" + Partition);
    }
    TListedMountTable Table;
};

} // namespace vxtest
