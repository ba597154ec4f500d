/*
 * Checks how a path is matched to the mount that holds it and what is then told of that volume:
 * drive type and class, label, file system, identifier and space. The tests on the fixture use a
 * made-up table of mounts and block devices, filled before each test, so their expected values do
 * not depend on the machine. The last test takes a plain FileTree and asks about real volumes
 * instead.
 */
#include "core/fs/MountTable.h"
#include "core/text/SystemErrors.h"
#include "core/fs/WinDevUtils.h"

#include "tests/core/ListedMountTable.h"

#include <QDir>
#include <gtest/gtest.h>

using vxtest::FileTree;

namespace {

class WinDevUtilsTest : public vxtest::MountedVolumes
{
protected:
    void SetUp() override
    {
        MountedVolumes::SetUp();
        // A SATA disk, a USB disk and a card reader with removable media.
        Disk("devices/pci0/ata1/block/sda", "sda", "sda1", "0");
        // The last argument is "0" as for sda; what sets this disk apart is the USB part of its
        // device path, and it is expected to be DRIVE_REMOVABLE.
        Disk("devices/pci0/usb2/2-1/host6/block/sdb", "sdb", "sdb1", "0");
        Disk("devices/platform/mmc/block/mmcblk0", "mmcblk0", "mmcblk0p1", "1");
        Table.Entries = {
            {"/", "/dev/sda1", "ext4", "system", "0f1e2d3c-aaaa-bbbb-cccc-0123456789ab"},
            {"/media/usbdisk", "/dev/sdb1", "ext4", "Backup", ""},
            {"/media/card", "/dev/mmcblk0p1", "vfat", " CARD ", "1a2b-3c4d"},
            {"/mnt/nas", "//server/share", "cifs", "", ""},
            {"/mnt/nfs", "server:/export", "nfs4", "", ""},
            {"/mnt/ssh", "user@host:", "fuse.sshfs", "", ""},
            {"/run/shm", "tmpfs", "tmpfs", "", ""},
            {"/media/cd", "/dev/sr0", "iso9660", "DVD", ""},
        };
    }
};

TEST_F(WinDevUtilsTest, DriveClassComesFromTheHoldingMount)
{
    const struct {
        const char *Path;
        int Type;
        int Class;
    } cases[] = {
        {"/home/user/data", DRIVE_FIXED, 1},
        {"/", DRIVE_FIXED, 1},
        {"/media/usbdisk", DRIVE_REMOVABLE, 3},      // fixed disk on USB
        {"/media/usbdisk/backup/x", DRIVE_REMOVABLE, 3},
        {"/media/usbdiskette/x", DRIVE_FIXED, 1},    // whole components only
        {"/media/card/DCIM", DRIVE_REMOVABLE, 3},
        {"/media/cd", DRIVE_CDROM, 3},
        {"/mnt/nas/backups", DRIVE_REMOTE, 4},
        {"/mnt/nfs", DRIVE_REMOTE, 4},
        {"/mnt/ssh/x", DRIVE_REMOTE, 4},
        {"/run/shm/x", DRIVE_RAMDISK, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetPathDriveType(c.Path), c.Type) << c.Path;
        EXPECT_EQ(GetDriveClass(c.Path), c.Class) << c.Path;
    }
    // A relative path and an empty one get class 2, distinct from the 0 of an absolute path that
    // no mount holds.
    EXPECT_EQ(GetDriveClass("backup/x"), 2);
    EXPECT_EQ(GetDriveClass(""), 2);
    EXPECT_TRUE(IsLocalDrivePath("/media/usbdisk"));
    EXPECT_FALSE(IsFixedDrivePath("/media/usbdisk"));
    EXPECT_TRUE(IsFixedDrivePath("/home"));
    EXPECT_FALSE(IsLocalDrivePath("/mnt/nas"));
    EXPECT_TRUE(IsUsbDrive("/media/usbdisk/"));
    EXPECT_FALSE(IsUsbDrive("/media/card/"));
    EXPECT_FALSE(IsUsbDrive("/"));

    // Without a volume above it a path is unknown.
    Table.Entries.removeFirst();
    // The removed entry "/" was the only one holding /home/user. GetVolumeName now returns false
    // but still fills in a text.
    EXPECT_EQ(GetDriveClass("/home/user"), 0);
    QString name;
    EXPECT_FALSE(GetVolumeName("/home/user", name));
    EXPECT_EQ(name, "not available");
    EXPECT_FALSE(IsVolumeAvailable("/home/user"));
}

TEST_F(WinDevUtilsTest, VolumeFoundByLabel)
{
    // Starting from "x" shows that the result is written. Case does not matter in the label, and
    // the mount point comes back with a slash at its end.
    QString drive = "x";
    FindDriveByVolumeName("backup", 2, drive);
    EXPECT_EQ(drive, "/media/usbdisk/");
    FindDriveByVolumeName("card", 0, drive);
    EXPECT_EQ(drive, "/media/card/");
    FindDriveByVolumeName("nothing", 0, drive);
    EXPECT_EQ(drive, "");
    // Several mounts have no label, yet an empty search must not pick one of them.
    FindDriveByVolumeName("", 0, drive);
    EXPECT_EQ(drive, "");

    QString name;
    EXPECT_TRUE(GetVolumeName("/media/card/DCIM/x.jpg", name));
    EXPECT_EQ(name, "CARD");
    // A volume without a label still counts as found: true with an empty name.
    EXPECT_TRUE(GetVolumeName("/mnt/nas", name));
    EXPECT_EQ(name, "");
}

TEST_F(WinDevUtilsTest, VolumeInfoTexts)
{
    QString text;
    GetVolumeInfoText("/media/card", 1, text);
    // The identifier comes in capitals, though the table has 1a2b-3c4d.
    EXPECT_EQ(text, "1A2B-3C4D");
    GetVolumeInfoText("/media/card/", 2, text);
    EXPECT_EQ(text, "vfat");
    GetVolumeInfoText("/media/card", 4, text);
    EXPECT_EQ(text, "");
    GetVolumeInfoText("", 0, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(GetVolumeLabel("/media/usbdisk/sub"), "Backup");
    EXPECT_EQ(GetVolumeFileSystem("/mnt/nfs"), "nfs4");
    EXPECT_EQ(GetVolumeGuidPath("/"), "/dev/disk/by-uuid/0f1e2d3c-aaaa-bbbb-cccc-0123456789ab");
    // This volume has no identifier in the table, so its device is given; a folder below the mount
    // point gives nothing.
    EXPECT_EQ(GetVolumeGuidPath("/media/usbdisk/"), "/dev/sdb1");
    EXPECT_EQ(GetVolumeGuidPath("/media/usbdisk/sub"), "");
    EXPECT_EQ(GetVolumeGuidPath(""), "");
}

TEST_F(FileTree, DiskSpaceOfRealVolumes)
{
    // Starting at -1 makes a later 0 proof that the call set it.
    int code = -1;
    EXPECT_GT(GetDiskSize(Tmp.path(), code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_GT(GetDiskFree(Tmp.path()), 0);
    EXPECT_LE(GetDiskFree(Tmp.path()), GetDiskSize(Tmp.path()));
    EXPECT_EQ(GetDiskFree(Path("missing"), code), 0);
    EXPECT_EQ(code, int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetDiskSize(Path("missing/deeper"), code), 0);
    EXPECT_EQ(code, int(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetDiskSize("", code), 0);

    // The system table knows the temporary folder's volume.
    EXPECT_NE(GetDriveClass(Tmp.path()), 0);
    EXPECT_FALSE(GetVolumeFileSystem(Path("not/yet/there")).isEmpty());
    // Where the mount cannot be made, these checks are left out.
    if (MountSmallTmpfs("ram", "64k")) {
        EXPECT_EQ(GetVolumeFileSystem(Path("ram")), "tmpfs");
        EXPECT_EQ(GetPathDriveType(Path("ram/x")), DRIVE_RAMDISK);
        EXPECT_EQ(GetDiskSize(Path("ram")), 64 * 1024);
    }
}

} // namespace
