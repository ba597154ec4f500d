/*
 * Checks how paths are tied to volumes: label paths such as ":Backup:/Data" are resolved to mount
 * points and back, and destinations are judged by what is mounted for them. Many tests share
 * Table, the mount table that the fixture fills and that a test may change half-way to insert or
 * remove a volume. Messages and password prompts go to recording objects, which give prepared
 * answers and keep the texts for checking. Further tests cover folder names below a destination,
 * pure string rules and a thread that reports free space.
 */
#include "core/settings/VxUtils.h"

#include "core/fs/MountTable.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/SecretPrompt.h"
#include "core/sys/WinNet.h"

#include "tests/core/ListedMountTable.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Answers every message with Answer and records it; OnAsk runs first.
class TRecordingHandler : public TMessageHandler
{
public:
    // The text is stored before OnAsk runs, so OnAsk can tell from the size of Texts which
    // question it is in. It runs before the answer is returned, so a change it makes to the mount
    // table is there when the caller looks again.
    TModalResult ShowMsgDialog(QPoint, const QString &Text, int, TMsgDialogType DlgType, TMsgDlgBtn,
                               TDefaultMonitor) override
    {
        Texts.append(Text);
        Kinds.append(DlgType);
        if (OnAsk)
            OnAsk();
        return Answer;
    }
    // Timed messages add to Texts but not to Kinds, so equal indexes in the two lists belong
    // together only while no timed message has come in. The answer is mrCancel, whatever Answer
    // holds.
    int ShowTimedMessageDialog(const QString &, const QString &Msg, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn, QPoint,
                               int, TDefaultMonitor) override
    {
        Texts.append(Msg);
        return mrCancel;
    }
    QStringList Texts;
    QList<TMsgDialogType> Kinds;
    TModalResult Answer = mrCancel;
    std::function<void()> OnAsk;
};

// Plays a user at the password prompt: Typed is what gets entered, and leaving it empty means
// cancelling.
class TTypingPrompt : public TSecretPrompt
{
public:
    TModalResult InputPassword(QPoint, const QString &Title, const QString &Prompt, bool, bool, QString &Pwd,
                               int &) override
    {
        Titles.append(Title);
        Prompts.append(Prompt);
        // Pwd is overwritten even on cancel, so the caller has to go by the result.
        Pwd = Typed;
        return Typed.isEmpty() ? mrCancel : mrOk;
    }
    // A logon request is cancelled without being recorded.
    TModalResult InputLogon(const QString &, const QString &, bool, QString &, QString &) override
    {
        return mrCancel;
    }
    QStringList Titles, Prompts;
    QString Typed;
};

// Provides one fixed disk, two USB disks and a network share, and registers the recording objects
// for messages and passwords. It hands out pointers to its own members, so these must be withdrawn
// before the fixture is destroyed.
class VxVolumesTest : public vxtest::MountedVolumes
{
protected:
    void SetUp() override
    {
        MountedVolumes::SetUp();
        Disk("devices/pci0/ata1/block/sda", "sda", "sda1", "0");
        Disk("devices/pci0/usb2/2-1/host6/block/sdb", "sdb", "sdb1", "0");
        Disk("devices/pci0/usb2/2-2/host7/block/sdc", "sdc", "sdc1", "0");
        for (const char *dir : {"usb", "usb2", "odd", "nas"})
            MkDir(QString::fromLatin1(dir));
        Usb = Path(QStringLiteral("usb"));
        // The order matters: the first entry is "/", which some tests drop with removeFirst, and
        // index 1 is the USB volume whose type is changed later. The label "Backup" comes before
        // "BACKUP", so a search that ignores case has two candidates.
        Table.Entries = {
            {"/", "/dev/sda1", "ext4", "system", ""},
            {Usb, "/dev/sdb1", "ext4", "Backup", ""},
            {Path(QStringLiteral("usb2")), "/dev/sdc1", "vfat", "BACKUP", ""}, // same label, mounted later
            {Path(QStringLiteral("odd")), "/dev/sdc1", "vfat", "a:b", ""},
            {Path(QStringLiteral("nas")), "//server/share", "cifs", "", ""},
        };
        SetMessageHandler(&Messages);
        SetSecretPrompt(&Secrets);
    }
    void TearDown() override
    {
        // The handlers go before the members they point to.
        SetMessageHandler(nullptr);
        SetSecretPrompt(nullptr);
        // Connecting as a user stores a default account, which would otherwise carry over into the
        // next test.
        SetDefaultUserAccount(QString(), QString());
        MountedVolumes::TearDown();
    }
    TRecordingHandler Messages;
    TTypingPrompt Secrets;
    QString Usb;
};

TEST_F(VxVolumesTest, LabelPathsResolveToTheMountPoint)
{
    // Result 0 is an ordinary path, 1 a label that was found and 2 a path that cannot be used. For
    // ":Backup:Data" the missing slash is put in after the mount point. With result 2 the path
    // stays as it was and the volume is empty. A colon at the start without a second one does not
    // make a label, so such a path is ordinary.
    const struct {
        QString Path;
        int Result;
        QString Resolved;
        QString Volume;
    } cases[] = {
        {"", 2, "", ""},
        {"/home/user/data", 0, "/home/user/data", ""},
        {":Backup:/Data/x", 1, Usb + "/Data/x", "Backup"},
        {":backup:/Data", 1, Usb + "/Data", "backup"}, // ignoring case; the first mounted wins
        {":Backup:", 1, Usb + "/", "Backup"},
        {":Backup:Data", 1, Usb + "/Data", "Backup"},
        {":Missing:/Data", 2, ":Missing:/Data", ""},
        {"::/Data", 2, "::/Data", ""},
        {":no-second-colon", 0, ":no-second-colon", ""},
    };
    for (const auto &c : cases) {
        // The function changes the path in place, so it works on a copy and the row stays usable
        // for the checks below.
        QString path = c.Path, volume;
        EXPECT_EQ(ResolveVolumePath(path, volume, false), c.Result) << c.Path.toStdString();
        EXPECT_EQ(path, c.Resolved) << c.Path.toStdString();
        EXPECT_EQ(volume, c.Volume) << c.Path.toStdString();
        // This variant has no result code: on failure it returns the path as given.
        EXPECT_EQ(GetVolumePath(c.Path, false), c.Result == 2 ? c.Path : c.Resolved);
        // Codes 0 and 1 both count as available, while an empty path does not.
        EXPECT_EQ(VolumePathAvailable(c.Path), c.Result != 2) << c.Path.toStdString();
    }
    EXPECT_TRUE(Messages.Texts.isEmpty()); // no prompt without asking for one
}

// Retry makes the function search again. The volume is absent at the first question and is mounted
// during the second, so the third search finds it and exactly two questions are recorded.
TEST_F(VxVolumesTest, MissingVolumeIsAskedForUntilInserted)
{
    Messages.Answer = mrRetry;
    Messages.OnAsk = [this] {
        if (Messages.Texts.size() == 2)
            Table.Entries.append({Path(QStringLiteral("usb2")), "/dev/sdc1", "exfat", "Photos", ""});
    };
    QString path = QStringLiteral(":Photos:/2024"), volume;
    EXPECT_EQ(ResolveVolumePath(path, volume, true), 1);
    EXPECT_EQ(path, Path(QStringLiteral("usb2/2024")));
    ASSERT_EQ(Messages.Texts.size(), 2);
    EXPECT_EQ(Messages.Texts[0], QStringLiteral("Volume \"Photos\" not found!\r\nPlease insert medium!"));
    EXPECT_EQ(Messages.Kinds[0], mdtConfirmRetry);

    // Cancel ends the loop after a single question, the third in all, and leaves the label path
    // untouched.
    Messages.Answer = mrCancel;
    Messages.OnAsk = nullptr;
    path = QStringLiteral(":Gone:/x");
    EXPECT_EQ(ResolveVolumePath(path, volume, true), 2);
    EXPECT_EQ(path, QStringLiteral(":Gone:/x"));
    EXPECT_EQ(Messages.Texts.size(), 3);
}

TEST_F(VxVolumesTest, SwitchingBetweenTheTwoForms)
{
    const QString drivePath = Usb + QStringLiteral("/Data/x");
    // The same function converts both ways and tells the direction from the form of its input, so
    // applying it twice gives the first path back.
    const QString labelPath = MakeVolumePath(drivePath);
    EXPECT_EQ(labelPath, QStringLiteral(":Backup:/Data/x"));
    EXPECT_EQ(MakeVolumePath(labelPath), drivePath);
    // The volume at "/" has a label too; there the whole path is kept behind it.
    EXPECT_EQ(MakeVolumePath(QStringLiteral("/home/u")), QStringLiteral(":system:/home/u"));
    EXPECT_TRUE(Messages.Texts.isEmpty());

    // A share has no label, a label with ":" cannot be written, a missing
    // volume cannot be resolved.
    EXPECT_EQ(MakeVolumePath(Path(QStringLiteral("nas/backups"))), QString());
    // The label "a:b" would be cut at its own colon when read back. The empty result tells the
    // caller that no conversion was possible.
    EXPECT_EQ(MakeVolumePath(Path(QStringLiteral("odd/x"))), QString());
    ASSERT_EQ(Messages.Texts.size(), 2);
    // The message names the mount point, not the full path that was passed in.
    EXPECT_EQ(Messages.Texts[0], QStringLiteral("No volume name available for ") + Path(QStringLiteral("nas")));
    EXPECT_EQ(Messages.Kinds[0], mdtError);
    // This form does ask for the medium. The handler answers with cancel by default, or the
    // question would be repeated.
    EXPECT_EQ(MakeVolumePath(QStringLiteral(":Gone:/x")), QString());
    EXPECT_EQ(Messages.Kinds.last(), mdtConfirmRetry);

    // Here the caller supplies the label, and it is used only where it fits: with an empty label,
    // or for a path on the share, the path comes back unchanged and no message is needed.
    EXPECT_EQ(DriveToVolumePath(Usb + QStringLiteral("/Data"), QStringLiteral("Backup")), QStringLiteral(":Backup:/Data"));
    EXPECT_EQ(DriveToVolumePath(Usb + QStringLiteral("/Data"), QString()), Usb + QStringLiteral("/Data"));
    EXPECT_EQ(DriveToVolumePath(Path(QStringLiteral("nas/x")), QStringLiteral("Backup")), Path(QStringLiteral("nas/x")));
    // The volume is not mounted: its part of the path is not known.
    EXPECT_EQ(DriveToVolumePath(QStringLiteral("/media/stick/Data"), QStringLiteral("Stick")),
              QStringLiteral("/media/stick/Data"));
}

TEST(VxVolumes, SnapshotMapReplacesTheVolumeRoot)
{
    // A map reads "root=target", and slashes at the end of either side do not matter. "/home/u/a"
    // with "/home=/run/snap/1" keeps its rest "/u/a" and becomes "/run/snap/1/u/a". With "/" as
    // root the whole path is kept below the target. A map with an empty side or without "="
    // changes nothing.
    const struct {
        const char *Path, *Map, *Result;
    } cases[] = {
        {"/home/u/a", "", "/home/u/a"},
        {"/home/u/a", "/home=/run/snap/1", "/run/snap/1/u/a"},
        {"/home", "/home/=/run/snap/1/", "/run/snap/1"},
        {"/homes/u", "/home=/run/snap/1", "/homes/u"}, // whole components only
        {"/srv/x", "/home=/run/snap/1", "/srv/x"},
        {"/srv/x", "/=/run/snap/2", "/run/snap/2/srv/x"},
        {"/home/u", "=/run/snap", "/home/u"},
        {"/home/u", "/home=", "/home/u"},
        {"/home/u", "/home", "/home/u"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MapSourceDrive(QString::fromUtf8(c.Path), QString::fromUtf8(c.Map)), QString::fromUtf8(c.Result))
            << c.Path << " with " << c.Map;
}

// The path goes in and comes out: a label path is replaced by the resolved one when the call
// succeeds. The last argument suppresses messages but not the password prompt.
TEST_F(VxVolumesTest, DestinationsAreMadeUsable)
{
    QString path = Path(QStringLiteral("local/backup"));
    // The folder does not exist yet; a mounted volume below it is enough.
    EXPECT_TRUE(ConnectDestination(QStringLiteral("Backup"), path, true));
    path = QStringLiteral(":Backup:/Daily");
    EXPECT_TRUE(ConnectDestination(QStringLiteral("Backup"), path, true)); // removable and readable
    EXPECT_EQ(path, Usb + QStringLiteral("/Daily"));
    path = QStringLiteral(":Gone:/Daily");
    EXPECT_FALSE(ConnectDestination(QStringLiteral("Backup"), path, true));
    EXPECT_TRUE(Messages.Texts.isEmpty()); // silent

    // A user without password is asked for one; cancelling gives up.
    path = Path(QStringLiteral("nas/backups"));
    // Typed is still empty, so the prompt counts as cancelled and no connection is made.
    EXPECT_FALSE(ConnectDestinationAs(QStringLiteral("Daily"), QStringLiteral("anna"), QString(), path, true));
    ASSERT_EQ(Secrets.Titles.size(), 1);
    EXPECT_EQ(Secrets.Titles[0], QStringLiteral("Daily"));
    EXPECT_EQ(Secrets.Prompts[0], QStringLiteral("Network connection to \"%1\" for user \"anna\" requires a password!").arg(path));
    Secrets.Typed = QStringLiteral("s3cret");
    // The password entered at the prompt is kept as the default account together with the user
    // name.
    EXPECT_TRUE(ConnectDestinationAs(QStringLiteral("Daily"), QStringLiteral("anna"), QString(), path, true));
    EXPECT_EQ(GetDefaultUserAccount().Username, QStringLiteral("anna"));
    EXPECT_EQ(GetDefaultUserAccount().Password, QStringLiteral("s3cret"));
    // A password passed in needs no prompt, so the count of prompts stays at 2.
    EXPECT_TRUE(ConnectDestinationAs(QStringLiteral("Daily"), QStringLiteral("anna"), QStringLiteral("pw"), path, true));
    EXPECT_EQ(Secrets.Titles.size(), 2);

    // Nothing mounted for it at all.
    Table.Entries.removeFirst();
    // The entry for "/" is gone, so no mounted volume covers this path. It counts as missing, not
    // as a local folder.
    path = QStringLiteral("/nowhere/x");
    EXPECT_FALSE(ConnectDestination(QStringLiteral("Backup"), path, true));
    EXPECT_TRUE(IsRemovableOrMissingDrive(path));
}

TEST_F(VxVolumesTest, PathsOfMediaThatAreNotMounted)
{
    Table.Entries = {{"/", "/dev/sda1", "ext4", "", ""}, {"/media/anna/STICK", "/dev/sdb1", "vfat", "STICK", ""},
                     {"/mnt", "/dev/sdc1", "ext4", "", ""}};
    // Below /media and /run/media a path is missing unless its own medium is mounted. The names
    // are compared whole, so STICKY is not covered by the mounted STICK. "/media" by itself names
    // no medium, and a path elsewhere, such as below /mnt, is not judged by this rule.
    struct
    {
        const char *Path;
        bool Missing;
    } cases[] = {
        {"/media/anna/STICK/backup", false}, {"/media/anna/OTHER/backup", true}, {"/media/anna/STICKY", true},
        {"/run/media/anna/DISK/x", true},    {"/mnt/disk/backup", false},         {"/home/anna/backup", false},
        {"/media", false},                   {"relative/media", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsMissingMediumPath(QString::fromLatin1(c.Path)), c.Missing) << c.Path;
}

// "//host/share/..." is a network share, reached only where one is mounted.
TEST_F(VxVolumesTest, SharePathsThatAreNotMounted)
{
    Table.Entries = {{"/", "/dev/sda1", "ext4", "", ""},
                     {"/nas/photos", "//nas/photos", "cifs", "", ""},
                     {"/srv", "/dev/sdb1", "ext4", "", ""}};
    // On Linux the double slash leads to the same place as a single one, so "//nas/photos/2024"
    // really lies on the share mounted at /nas/photos. "//host/share/x" would end up in a local
    // folder on "/" instead, which is why it has to be recognised.
    const struct
    {
        const char *Path;
        bool Unmounted;
    } cases[] = {
        {"//host/share/x", true},
        {"//host/share", true},
        {"//host", true},
        {"//nas/photos/2024", false}, // the share is mounted there
        {"//nas/photos", false},
        {"//nas/other/x", true},
        {"//srv/backup", true},        // a volume above the share folder is not the share
        {"/host/share/x", false},      // one slash: a local folder
        {"///host/share/x", false},    // three or more slashes are one
        {"relative/x", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsUnmountedSharePath(QString::fromLatin1(c.Path)), c.Unmounted) << c.Path;
}

TEST_F(VxVolumesTest, MountPointsWithNothingMounted)
{
    // Only "/" and /mnt/data are mounted, while Configured also names mount points that are empty
    // at the moment. A path below one of those would land on the disk underneath.
    Table.Entries = {{"/", "/dev/sda1", "ext4", "", ""}, {"/mnt/data", "/dev/sdb1", "ext4", "", ""}};
    MkDir(QStringLiteral("point"));
    // A link from another name shows that the path is resolved before it is compared with the
    // mount points.
    Link(Path(QStringLiteral("point")), QStringLiteral("viahome"));
    Table.Configured = {"/", "/srv/nas", "/mnt/data", "/home/u/usb", Path(QStringLiteral("point"))};
    const struct
    {
        // /srv/nasty shares its beginning with /srv/nas but is another folder. A relative path is
        // not looked up, even if it contains a mount point's name.
        QString Path;
        bool Unmounted;
    } cases[] = {
        {"/srv/nas", true},
        {"/srv/nas/photos", true},
        {"/srv/nasty", false},
        {"/mnt/data/photos", false}, // mounted
        {"/home/u/usb/photos", true},
        {"/home/u/docs", false},
        {"/media/anna/STICK/x", true}, // the media rule holds as well
        {"/", false},
        {"relative/srv/nas", false},
        {Path(QStringLiteral("viahome")), true}, // a link to the mount point
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsUnmountedMountPath(c.Path), c.Unmounted) << c.Path.toStdString();

    Table.Entries.append({Path(QStringLiteral("point")), "/dev/sdc1", "ext4", "", ""});
    // The same link is fine as soon as something is mounted at its target, so the answer follows
    // the current table.
    EXPECT_FALSE(IsUnmountedMountPath(Path(QStringLiteral("viahome"))));
}

TEST_F(VxVolumesTest, MountPointsOfTheFileSystemTable)
{
    // Comment and blank lines are skipped, and so is the swap entry, whose mount point "none" is
    // not a path. "\040" is how this table writes a blank inside a field. The order of the file is
    // kept, "noauto" entries count as well, and "/tmp/" loses its slash so that it compares equal
    // to other paths.
    Write(QStringLiteral("fstab"), "# <file system> <mount point> <type> <options> <dump> <pass>\n"
                                   "UUID=1234 / ext4 errors=remount-ro 0 1\n"
                                   "\n"
                                   "/dev/sdb1   /media/backup\\040disk  ext4  noauto,user  0  2\n"
                                   "UUID=5678 none swap sw 0 0\n"
                                   "//nas/share /srv/nas cifs credentials=/root/c 0 0\n"
                                   "tmpfs /tmp/ tmpfs defaults 0 0\n");
    EXPECT_EQ(ReadFstabMountPoints(Path(QStringLiteral("fstab"))),
              QStringList({"/", "/media/backup disk", "/srv/nas", "/tmp"}));
    // A table that cannot be found gives an empty list, not an error.
    EXPECT_TRUE(ReadFstabMountPoints(Path(QStringLiteral("nosuch"))).isEmpty());
}

TEST_F(VxVolumesTest, RemovableOrMissing)
{
    // A label path is resolved first and then judged by its disk; one that cannot be resolved
    // counts as missing. The fixed disk and the mounted share are neither.
    EXPECT_TRUE(IsRemovableOrMissingDrive(Usb + QStringLiteral("/x")));
    EXPECT_TRUE(IsRemovableOrMissingDrive(QStringLiteral(":Backup:/x")));
    EXPECT_TRUE(IsRemovableOrMissingDrive(QStringLiteral(":Gone:/x")));
    EXPECT_FALSE(IsRemovableOrMissingDrive(QStringLiteral("/home/u")));
    EXPECT_FALSE(IsRemovableOrMissingDrive(Path(QStringLiteral("nas/x"))));
}

TEST_F(VxVolumesTest, DestinationStates)
{
    // Status 0 is a local drive, 1 a server and 2 not available. A label path gets its resolved
    // folder into the text, because the label alone does not show where it leads; a plain path is
    // not repeated.
    const struct {
        QString Dest;
        int Status;
        QString Text; // beginning of the text
    } cases[] = {
        {":Backup:/Daily", 0, "Backup destination on local drive " + Usb + "/Daily ("},
        {Usb + "/Daily", 0, "Backup destination on local drive ("},
        {"relative/dir", 0, "Backup destination on local drive ("},
        {":Gone:/Daily", 2, "Backup destination not available"},
        {Path("nas/backups"), 1, "Backup destination on server"},
    };
    for (const auto &c : cases) {
        // Starts at a value outside the three states, so a call that leaves it unset is noticed.
        int status = -1;
        const QString text = GetDestStatusText(c.Dest, status);
        EXPECT_EQ(status, c.Status) << c.Dest.toStdString();
        EXPECT_TRUE(text.startsWith(c.Text)) << text.toStdString();
        EXPECT_TRUE(GetDestInfoText(c.Dest).startsWith(c.Text)); // the free space may change meanwhile
        if (c.Status == 0) {
            // The sizes change from machine to machine, so only the shape is checked: a number,
            // "free of" and another number in brackets at the very end.
            EXPECT_TRUE(text.contains(QRegularExpression(" \\(\\d.* free of \\d.*\\)$"))) << text.toStdString();
        }
    }
    Table.Entries.removeFirst();
    // With "/" taken out of the table an absolute path has no volume either.
    int status = -1;
    EXPECT_EQ(GetDestStatusText(QStringLiteral("/nowhere"), status), QStringLiteral("Backup destination not available"));
    EXPECT_EQ(status, 2);
}

TEST_F(VxVolumesTest, FileSystemsByTheirLinuxNames)
{
    // The native Linux file systems share fsExt4, apart from btrfs. Case does not matter, and an
    // empty or blank type is reported as fsLtfs, not as unavailable.
    const struct {
        const char *Type;
        TFileSystem Fs;
    } cases[] = {
        {"ext4", fsExt4},     {"ext3", fsExt4},     {"ext2", fsExt4},    {"xfs", fsExt4},
        {"zfs", fsExt4},      {"f2fs", fsExt4},     {"tmpfs", fsExt4},   {"jfs", fsExt4},
        {"bcachefs", fsExt4}, {"overlay", fsExt4},  {"btrfs", fsBTRFS},  {"BTRFS", fsBTRFS},
        {"ntfs", fsNtfs},     {"ntfs3", fsNtfs},    {"fuseblk", fsNtfs}, {"exfat", fsExtFat},
        {"vfat", fsFat},      {"msdos", fsFat},     {"", fsLtfs},        {" ", fsLtfs},
        {"ltfs", fsLtfs},     {"cifs", fsRemote},   {"nfs4", fsRemote},  {"fuse.sshfs", fsRemote},
    };
    for (const auto &c : cases) {
        // Changes the type of the mounted USB volume for each row, so the plain path and the label
        // path must both read the current table.
        Table.Entries[1].FileSystem = QString::fromUtf8(c.Type);
        EXPECT_EQ(GetFileSystemType(Usb + QStringLiteral("/x")), c.Fs) << c.Type;
        EXPECT_EQ(GetFileSystemType(QStringLiteral(":Backup:/x")), c.Fs) << c.Type;
    }
    // Unavailable is kept for paths without a volume: an empty path, an unknown label or a place
    // where nothing is mounted.
    EXPECT_EQ(GetFileSystemType(QString()), fsNotAvail);
    EXPECT_EQ(GetFileSystemType(QStringLiteral(":Gone:/x")), fsNotAvail);
    EXPECT_EQ(GetFileSystemType(Path(QStringLiteral("nas/x"))), fsRemote);
    Table.Entries.removeFirst();
    EXPECT_EQ(GetFileSystemType(QStringLiteral("/nowhere")), fsNotAvail);

    // The index is the value of the enumeration, so the names must stay in its order. The loop
    // ends at fsFat; a value added behind it would not be tested.
    const char *const names[] = {"n/a", "NTFS", "exFAT", "LTFS", "Remote", "ReFS", "BTRFS", "CryptomatorFS", "Ext4", "FAT/FAT32"};
    for (int i = 0; i <= int(fsFat); ++i)
        EXPECT_EQ(GetFileSystemName(TFileSystem(i)), QString::fromUtf8(names[i]));
}

class VxDestNames : public vxtest::FileTree
{
};

TEST_F(VxDestNames, EveryMethodGivesItsFolder)
{
    const QString dest = Path(QStringLiteral("dest"));
    const QString d = dest + QLatin1Char('/');
    const QString full = d + QStringLiteral("home/user/Documents/");
    // Mode 2 puts everything straight into the destination, mode 3 keeps the last folder of the
    // source, and the others keep its full path. Each ".." removes the part before it and is
    // dropped when none is left: in "/home/../../etc" the first one cancels "home", the second has
    // nothing to remove, and "etc/" remains. Names that merely contain dots, such as ".hidden" or
    // "..b", are kept.
    const struct {
        int Mode;
        QString Source;
        QString Result;
    } cases[] = {
        {0, "/home/user/Documents", full}, // the per-drive folder has no name here
        {1, "/home/user/Documents", full},
        {2, "/home/user/Documents", d},
        {3, "/home/user/Documents", d + "Documents/"},
        {4, "/home/user/Documents", full},
        {5, "/home/user/Documents/", full},
        {6, "/home/user/Documents", full},
        {7, "/home/user/Documents", full},
        {3, "/", d},
        {1, "/", d},
        // The source path never climbs out of the destination.
        {1, "/home/../../etc", d + "etc/"},
        {3, "/home/user/..", d + "home/"},
        {1, "../../x/./y", d + "x/y/"},
        {1, "/a//b/.", d + "a/b/"},
        {1, "//a/b//", d + "a/b/"},
        {1, "/a/.hidden/..b/b../c.d", d + "a/.hidden/..b/b../c.d/"},
        {1, "/a/b/../..", d},
        {1, "/./.", d},
        {0, "//server/share/dir", d + "server/share/dir/"},
    };
    for (const auto &c : cases) {
        // These sources have no drive letter, so the "Drv?" pattern leaves no trace in the
        // results.
        const QString name = MakeDestDirName(c.Mode, QStringLiteral("Drv?"), dest, c.Source);
        EXPECT_EQ(name, c.Result) << c.Mode << " " << c.Source.toStdString();
        // The folder is really created, because canonicalFilePath is empty for a path that does
        // not exist. The next check then compares resolved paths, not just text.
        ASSERT_TRUE(QDir().mkpath(name));
        EXPECT_TRUE(QFileInfo(name).canonicalFilePath().startsWith(QFileInfo(dest).canonicalFilePath()));
    }
}

TEST(VxVolumes, DriveFolderNames)
{
    // The drive letter, made upper case, replaces the "?" or is appended if there is none: "Lw?_"
    // with "C:/x" gives "LwC_/". In the pattern "../?" the slash becomes "_", so the result stays
    // a single folder name. Paths without a drive letter ignore the pattern and keep their cleaned
    // parts.
    const struct {
        const char *Ident, *Path, *Result;
    } cases[] = {
        {"Drv?", "d:", "DrvD/"},
        {"Drv?", "d:\\data", "DrvD/"},
        {"Lw?_", "C:/x", "LwC_/"},
        {"Drive", "e:", "DriveE/"},
        {"", "e:", "E/"},
        {"../?", "d:", ".._D/"}, // a setting cannot add folders
        {"Drv?", "\\\\srv\\share\\x", "srv/share/x/"},
        {"Drv?", "//srv/share/x", "srv/share/x/"},
        {"Drv?", "//srv/../../etc", "etc/"},
        {"Drv?", "/home/u", "home/u/"},
        {"Drv?", "", ""},
        {"Drv?", "1:", "1:/"}, // no drive letter
    };
    for (const auto &c : cases)
        EXPECT_EQ(MakeDriveDirName(QString::fromUtf8(c.Ident), QString::fromUtf8(c.Path)), QString::fromUtf8(c.Result))
            << c.Ident << " " << c.Path;

    // The way back takes the letter from the place where the pattern has its "?".
    EXPECT_EQ(GetDriveFromDirName(QStringLiteral("DrvD"), QStringLiteral("Drv?")), QLatin1Char('D'));
    EXPECT_EQ(GetDriveFromDirName(QStringLiteral("LwC_"), QStringLiteral("Lw?_")), QLatin1Char('C'));
    // A null character means that no letter can be read, either because the pattern has no "?" or
    // because the name is too short to reach it.
    EXPECT_EQ(GetDriveFromDirName(QStringLiteral("Drive"), QStringLiteral("Drive")), QChar());
    EXPECT_EQ(GetDriveFromDirName(QStringLiteral("Dr"), QStringLiteral("Drv?")), QChar());
}

TEST(VxVolumes, DefaultDriveIdentFollowsTheLanguage)
{
    const QByteArray saved = qgetenv("LANGUAGE");
    // The first language of the list decides, so the "en" behind the colon has no effect.
    qputenv("LANGUAGE", "de_DE:en");
    EXPECT_EQ(GetDefaultDriveIdent(), QStringLiteral("Lw?"));
    qputenv("LANGUAGE", "en_GB");
    EXPECT_EQ(GetDefaultDriveIdent(), QStringLiteral("Drv?"));
    qputenv("LANGUAGE", saved);
}

TEST(VxVolumes, ProgramFilesInADestination)
{
    // The name counts only together with the flag in the first argument. Case is ignored, but the
    // "$" is part of the name.
    EXPECT_TRUE(IsBackupInfoFile(true, QStringLiteral("$TimeStamp.vxu")));
    EXPECT_TRUE(IsBackupInfoFile(true, QStringLiteral("vssbackupdoc.XML")));
    EXPECT_FALSE(IsBackupInfoFile(false, QStringLiteral("$TimeStamp.vxu")));
    EXPECT_FALSE(IsBackupInfoFile(true, QStringLiteral("TimeStamp.vxu")));
    // This goes by the last extension: a file called just "vxlink" has none, and in "b.vxlink.txt"
    // it is "txt".
    EXPECT_TRUE(IsLinkInfoFile(QStringLiteral("/a/b.VXLINK")));
    EXPECT_FALSE(IsLinkInfoFile(QStringLiteral("/a/vxlink")));
    EXPECT_FALSE(IsLinkInfoFile(QStringLiteral("/a/b.vxlink.txt")));
}

// The thread starts by itself on construction and hands its result to a callback. That callback
// has to run on the thread that created the object, which takes a running event loop there.
TEST(VxVolumes, NetworkFreeSpaceArrivesOnTheOwnersThread)
{
    QEventLoop loop;
    TNetGetVolThread *seen = nullptr;
    bool onOwnerThread = false;
    // The lambda holds references to local variables, so these have to outlive the callback;
    // quitting the loop from inside it brings the test back to them.
    auto *t = new TNetGetVolThread(QDir::tempPath(), [&](TNetGetVolThread *Thread) {
        seen = Thread;
        onOwnerThread = QThread::currentThread() == loop.thread();
        loop.quit();
    });
    // Ends the loop after 30 seconds if no callback comes. Then seen is still null, and the check
    // below fails instead of the test hanging.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(seen, t);
    EXPECT_TRUE(onOwnerThread);
    EXPECT_TRUE(t->fSuccess);
    EXPECT_GT(t->nTotal, 0);
    // Only the relation is checked, as the free space differs between machines and may change
    // while the test runs.
    EXPECT_LE(t->nFree, t->nTotal);
    // The caller owns the object and deletes it after the callback has returned, not from within
    // it.
    delete t;

    TNetGetVolThread missing(QStringLiteral("/no/such/share"), nullptr);
    // No callback is given here, so waiting for the end of the thread is what makes its fields
    // ready to read.
    missing.wait();
    // A path that does not exist ends in a plain failure with the free space at 0.
    EXPECT_FALSE(missing.fSuccess);
    EXPECT_EQ(missing.nFree, 0);
}

} // namespace
