// Destinations named by volume label, destination checks and destination
// folder names.

#include "core/settings/VxUtils.h"

#include "core/text/ExtSysUtils.h"
#include "core/fs/MountTable.h"
#include "core/fs/PathMoment.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/sys/WinApiUtils.h"
#include "core/fs/WinDevUtils.h"
#include "core/sys/WinNet.h"

#include <QDir>

#include <clocale>
#include <iterator>

namespace {

// ":LABEL:rest" split into its label and rest; false for any other path.
bool SplitVolumePath(const QString &Path, QString &Label, QString &Rest)
{
    // ":BACKUP:/daily" gives the label "BACKUP" and the rest "/daily". With no second ":" the
    // result is false and both outputs keep their old values.
    if (!Path.startsWith(QLatin1Char(':')))
        return false;
    const int end = int(Path.indexOf(QLatin1Char(':'), 1));
    if (end < 0)
        return false;
    Label = Path.mid(1, end - 1);
    Rest = Path.mid(end + 1);
    return true;
}

QString AbsolutePath(const QString &Path)
{
    return IsAbsolutePath(Path) ? Path : ExpandRelativePath(QDir::currentPath(), Path);
}

// An empty path is refused first, as it would otherwise be expanded from the current folder. A
// caller that means the current folder has to pass it, as GetDestStatusText does.
bool MountOf(const QString &Path, TMountEntry &Entry)
{
    return !Path.isEmpty() && GetMountTable()->VolumeOf(AbsolutePath(Path), Entry);
}

// Path relative to the root of its volume, with a leading "/".
QString BelowMountPoint(const TMountEntry &Entry, const QString &Path)
{
    return PathDelimiter + MakeRelativePath(Entry.MountPoint, AbsolutePath(Path));
}

// Path as a relative path that stays below the folder it is put into: "."
// and ".." resolved (never above the start), no leading "/".
QString ContainedPath(const QString &Path)
{
    // "/a/./b/../c/" becomes "a/c", "../../x" becomes "x", and "/" becomes empty. The folder names
    // built further down rely on this to stay below the destination.
    if (Path.isEmpty())
        return QString();
    // Most paths have no "." or ".." part and no empty one between two
    // others: only their delimiters at the ends go.
    qsizetype first = 0, last = Path.size();
    while (first < last && Path[first] == PathDelimiter)
        ++first;
    while (last > first && Path[last - 1] == PathDelimiter)
        --last;
    bool plain = true;
    for (qsizetype at = first; at < last && plain;) {
        qsizetype end = Path.indexOf(PathDelimiter, at);
        if (end < 0 || end > last)
            end = last;
        const QStringView part = QStringView(Path).mid(at, end - at);
        // An empty part, as in "a//b", also ends the short way, so that the slow way can drop it.
        plain = !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..");
        at = end + 1;
    }
    if (plain)
        return Path.mid(first, last - first);
    QStringList parts;
    for (const QString &part : Path.split(PathDelimiter, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            // A ".." with nothing before it is dropped, so the path can't climb out of its start.
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (part != QLatin1String(".")) {
            parts.append(part);
        }
    }
    return parts.join(PathDelimiter);
}

QString WithDelimiter(const QString &Rel)
{
    // An empty path stays empty: the callers append the result to a folder that already ends with
    // a delimiter.
    return Rel.isEmpty() ? Rel : Rel + PathDelimiter;
}

// A drive path in the form "d:" or "d:/...".
bool IsDriveLetterPath(const QString &Path)
{
    // isLetter() also accepts letters of other alphabets, hence the limit to codes below 128.
    // "d:x" is no drive path, because a delimiter must follow the colon.
    return Path.size() >= 2 && Path[1] == QLatin1Char(':') && Path[0].isLetter() && Path[0].unicode() < 128
        && (Path.size() == 2 || Path[2] == QLatin1Char('/') || Path[2] == QLatin1Char('\\'));
}

// The language of the user interface: the first of LANGUAGE (which the
// language set-up fills), else the message locale.
QString UiLanguage()
{
    const QString language = qEnvironmentVariable("LANGUAGE").section(QLatin1Char(':'), 0, 0);
    if (!language.isEmpty())
        return language;
    // A null locale only asks for the current setting and changes nothing.
    const char *messages = std::setlocale(LC_MESSAGES, nullptr);
    return messages ? QString::fromLatin1(messages) : QString();
}

} // namespace

// ---- Volume-label paths ---------------------------------------------------------

int ResolveVolumePath(QString &Path, QString &VolumeName, bool Prompt)
{
    // Returns 0 for a path without a label, 1 when the label was resolved, and 2 for an empty path
    // or a volume that was not found. Path and VolumeName are changed only with 1.
    if (Path.isEmpty())
        return 2;
    QString label, rest;
    if (!SplitVolumePath(Path, label, rest))
        return 0;
    QString root;
    // Without Prompt the volume is looked for once. With it, the search repeats until the volume
    // turns up or the user gives up.
    for (;;) {
        FindDriveByVolumeName(label, 0, root);
        if (!root.isEmpty())
            break;
        if (!Prompt
            || !AskRetry(SafeFormat(Tr("Volume %s not found!\r\nPlease insert medium!"),
                                    {QLatin1Char('"') + label + QLatin1Char('"')})))
            return 2;
        TPathMoment::Renew(); // a medium may have come meanwhile
    }
    // With the volume at "/media/usb", ":BACKUP:/daily" becomes "/media/usb/daily". The rest loses
    // its leading delimiter because the root already ends with one.
    Path = IncludeTrailingDelimiter(root) + TrimLeftChar(rest, PathDelimiter);
    VolumeName = label;
    return 1;
}

QString GetVolumePath(const QString &Path, bool Prompt)
{
    // The result code is dropped: when the volume is not found, the caller gets Path back with its
    // label. VolumePathAvailable tells the two cases apart.
    QString result = Path, volume;
    ResolveVolumePath(result, volume, Prompt);
    return result;
}

bool VolumePathAvailable(const QString &Path)
{
    // A path without a label passes as available, and whether it exists is not looked at. An empty
    // path does not pass.
    QString path = Path, volume;
    return ResolveVolumePath(path, volume, false) != 2;
}

QString MakeVolumePath(const QString &Path)
{
    QString label, rest;
    // A path that already has a label is turned the other way, into the real path on the mounted
    // volume. The user may be asked for the medium, and giving up yields an empty result.
    if (SplitVolumePath(Path, label, rest)) {
        QString path = Path;
        return ResolveVolumePath(path, label, true) == 1 ? path : QString();
    }
    TMountEntry e;
    const bool mounted = MountOf(Path, e);
    if (mounted && IsLocalDrivePath(AbsolutePath(Path))) {
        label = e.Label.trimmed();
        // A label with ":" could not be told from the rest of the path.
        if (!label.isEmpty() && !label.contains(QLatin1Char(':')))
            return QLatin1Char(':') + label + QLatin1Char(':') + BelowMountPoint(e, Path);
    }
    // Reached for a path with no known volume, for one not on a local drive, and for a label that
    // is empty or holds a ":". The empty result tells the caller that there is no label path.
    ShowErrorMessage(Tr("No volume name available for ") + (mounted ? e.MountPoint : Path));
    return QString();
}

QString DriveToVolumePath(const QString &Path, const QString &VolumeName)
{
    TMountEntry e;
    // Without drive letters the part below the volume is known only while
    // the volume is mounted: then the volume holding Path carries the label.
    if (VolumeName.isEmpty() || !IsAbsolutePath(Path) || !MountOf(Path, e) || !IsLocalDrivePath(Path)
        || e.Label.trimmed().compare(VolumeName, Qt::CaseInsensitive) != 0)
        return Path;
    return QLatin1Char(':') + VolumeName + QLatin1Char(':') + BelowMountPoint(e, Path);
}

QString MapSourceDrive(const QString &Path, const QString &DriveMap)
{
    // DriveMap has the form "old=new": "/mnt/a=/mnt/b" turns "/mnt/a/x" into "/mnt/b/x". The first
    // "=" divides it, so only the new root may contain another one. If either side is empty, Path
    // stays as it is.
    const int eq = int(DriveMap.indexOf(QLatin1Char('=')));
    if (eq <= 0 || eq == DriveMap.size() - 1)
        return Path;
    const QString root = DriveMap.left(eq);
    if (!IsParentPath(root, Path))
        return Path;
    // Both roots lose their trailing delimiter, so rest keeps its leading one and the joined path
    // has exactly one there. For the root "/" nothing is cut off, and rest is the whole path.
    const QString rest = Path.mid(TrimRightChar(root, PathDelimiter).size());
    return TrimRightChar(DriveMap.mid(eq + 1), PathDelimiter) + rest;
}

// ---- Destinations -------------------------------------------------------------

bool ConnectDestinationAs(const QString &Caption, const QString &UserName, const QString &Password,
                          QString &Path, bool Silent)
{
    QString volume;
    // From here on Path is the real path, and the caller keeps it even when a later step fails.
    if (ResolveVolumePath(Path, volume, !Silent) == 2)
        return false;
    int driveClass = GetDriveClass(Path);
    // Class 0 means not reachable. One reconnect is tried, and only the class read afterwards
    // counts.
    if (driveClass == 0) {
        ReconnectNetPath(Path);
        driveClass = GetDriveClass(Path);
    }
    switch (driveClass) {
    case 0:
        return false;
    // This class counts as connected only if its volume is in the mount table and can be accessed.
    case 3: {
        TMountEntry e;
        return MountOf(Path, e) && CanAccessVolume(e.MountPoint);
    }
    // Only a network destination goes on to the sign-on below; the other classes are decided
    // within the switch.
    case 4:
        break;
    default:
        return true;
    }
    TUserAccount account{UserName, Password};
    // ConnectDestination passes both names empty, which skips this question. Cancelling it ends
    // the attempt.
    if (!UserName.isEmpty() && Password.isEmpty()) {
        QString pwd;
        if (!QueryPassword(QPoint(-1, -1), Caption,
                           SafeFormat(Tr("Network connection to \"%s\" for user \"%s\" requires a password!"),
                                      {Path, UserName}),
                           pwd))
            return false;
        SetDefaultUserAccount(UserName, pwd);
        account.Password = pwd;
    }
    return ConnectNetPath(Path, GetCurrentUserName(), account, true, !Silent) == 0;
}

bool ConnectDestination(const QString &Caption, QString &Path, bool Silent)
{
    return ConnectDestinationAs(Caption, QString(), QString(), Path, Silent);
}

QString GetDestStatusText(const QString &Dest, int &Status)
{
    QString path = Dest, volume;
    const int resolved = ResolveVolumePath(path, volume, false);
    // An empty Dest also resolves to 2 but is not given up here, since it can stand for the
    // current folder. A label that was not found gets class 0 directly, and the reconnect below is
    // skipped because there is no real path to try.
    int driveClass = resolved == 2 && !Dest.isEmpty() ? 0 : GetDriveClass(path);
    if (driveClass == 0 && resolved != 2) {
        ReconnectNetPath(path);
        driveClass = GetDriveClass(path);
    }
    if (driveClass == 0) {
        // Status is 0 for a local drive, 1 for a server and 2 for a destination that is not
        // available.
        Status = 2;
        return Tr("Backup destination not available");
    }
    if (driveClass == 4) {
        Status = 1;
        return Tr("Backup destination on server");
    }
    Status = 0;
    TMountEntry e;
    // Space is asked for at the mount point of the volume, or at the path itself when no volume is
    // found.
    const QString root = MountOf(path.isEmpty() ? QDir::currentPath() : path, e) ? e.MountPoint : path;
    const QString space = SafeFormat(Tr(" (%s free of %s)"), {SizeToStr(GetDiskFree(root)), SizeToStr(GetDiskSize(root))});
    QString result = Tr("Backup destination on local drive");
    // A label does not show where the volume is mounted, so the resolved path is added.
    if (resolved == 1)
        result += QLatin1Char(' ') + path;
    return result + space;
}

QString GetDestInfoText(const QString &Dest)
{
    int status;
    return GetDestStatusText(Dest, status);
}

namespace {

TFileSystem FileSystemOfType(const QString &TypeName)
{
    // The type name is compared trimmed and in lower case, so "VFAT" gives fsFat. An empty name
    // counts as LTFS.
    const QString fs = TypeName.trimmed().toLower();
    if (fs.isEmpty() || fs == QLatin1String("ltfs") || fs == QLatin1String("fuse.ltfs"))
        return fsLtfs;
    if (IsNetworkFileSystem(fs))
        return fsRemote;
    // NTFS volumes mounted through FUSE report the type "fuseblk".
    if (fs == QLatin1String("ntfs") || fs == QLatin1String("ntfs3") || fs == QLatin1String("fuseblk"))
        return fsNtfs;
    if (fs == QLatin1String("exfat"))
        return fsExtFat;
    if (fs == QLatin1String("btrfs"))
        return fsBTRFS;
    if (fs == QLatin1String("vfat") || fs == QLatin1String("msdos"))
        return fsFat;
    if (fs.contains(QLatin1String("cryptomator")))
        return fsCryptomat;
    // ext2/3/4, xfs, zfs, f2fs, tmpfs, jfs, bcachefs ...: the file systems
    // of this platform keep POSIX permissions and exact times.
    return fsExt4;
}

} // namespace

TFileSystem GetFileSystemType(const QString &Path)
{
    QString path = Path, volume;
    if (ResolveVolumePath(path, volume, false) == 2)
        return fsNotAvail;
    TMountEntry e;
    // One call gives both the class and the volume. A network path is answered from its class
    // alone, before the file system name in e is used.
    const int driveClass = GetDriveClassAndVolume(path, e);
    if (driveClass == DriveClassNetwork)
        return fsRemote;
    // A relative path's volume is looked up here.
    if (driveClass == DriveClassUnknown || (driveClass == DriveClassRelative && !MountOf(path, e)))
        return fsNotAvail;
    return FileSystemOfType(e.FileSystem);
}

bool KeepsPermissions(TFileSystem FileSystem)
{
    switch (FileSystem) {
    case fsNtfs:
    case fsLtfs:
    case fsRemote:
    case fsReFS:
    case fsBTRFS:
    case fsExt4:
        return true;
    // exFAT, FAT, CryptomatorFS and "not available" end here, as does a new file system until it
    // is listed above.
    default:
        return false;
    }
}

QString GetFileSystemName(TFileSystem FileSystem)
{
    // The value of TFileSystem is the index, so the names must stay in the order of that enum. A
    // value beyond the table gives an empty string.
    static const char *const names[] = {"n/a",  "NTFS",          "exFAT", "LTFS",     "Remote",
                                        "ReFS", "BTRFS",         "CryptomatorFS", "Ext4", "FAT/FAT32"};
    const int i = int(FileSystem);
    return i >= 0 && i < int(std::size(names)) ? QString::fromLatin1(names[i]) : QString();
}

bool IsRemovableOrMissingDrive(const QString &Path)
{
    QString path = Path, volume;
    // An empty path, or a label whose volume is not mounted, counts as missing.
    if (ResolveVolumePath(path, volume, false) == 2)
        return true;
    const int type = GetPathDriveType(path);
    return type == DRIVE_REMOVABLE || type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR;
}

bool IsMissingMediumPath(const QString &Path)
{
    if (!IsAbsolutePath(Path))
        return false;
    // The added delimiter makes "/media" equal to its base, so the base folder itself is not taken
    // for a medium.
    const QString path = IncludeTrailingDelimiter(QDir::cleanPath(Path));
    for (const char *base : {"/media/", "/run/media/", "/mnt/"}) {
        const QString root = QLatin1String(base);
        if (path.startsWith(root) && path != root)
            return !GetVolumeMountPoint(path).startsWith(root);
    }
    return false;
}

bool IsUnmountedSharePath(const QString &Path)
{
    if (!Path.startsWith(QLatin1String("//")) || Path.size() < 3 || Path[2] == QLatin1Char('/'))
        return false;
    const QStringList parts = Path.mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // "//server/share/dir" gives "/server/share". If the volume holding the path lies outside that
    // folder, for example at "/", the share is not mounted.
    const QString share = QLatin1Char('/') + parts.mid(0, 2).join(QLatin1Char('/'));
    const QString mounted = GetVolumeMountPoint(QDir::cleanPath(Path));
    return mounted.isEmpty() || !IsParentPath(share, mounted);
}

bool IsUnmountedMountPath(const QString &Path)
{
    if (!IsAbsolutePath(Path))
        return false;
    // A link to the folder of a medium counts like the folder itself.
    QStringList paths{QDir::cleanPath(Path)};
    if (const QString real = GetRealPath(Path); !real.isEmpty() && real != paths.first())
        paths.append(real);
    const QStringList configured = GetMountTable()->ConfiguredMountPoints();
    for (const QString &path : paths) {
        if (IsMissingMediumPath(path))
            return true;
        // The volume is looked up only for a path below a configured mount.
        QString mounted;
        bool looked = false;
        for (const QString &point : configured) {
            // Every absolute path is below "/", so that entry would say nothing about a missing
            // mount.
            if (point == QLatin1String("/") || !IsParentPath(point, path))
                continue;
            if (!looked) {
                mounted = GetVolumeMountPoint(path);
                looked = true;
            }
            // With "/data" configured but not mounted, "/data/x" lies on "/" and the result is
            // true. When configured mounts are nested, each one above the path has to pass.
            if (!IsParentPath(point, mounted))
                return true;
        }
    }
    return false;
}

// ---- Destination folder names -------------------------------------------------------

QString MakeDestDirName(int DestMode, const QString &DriveIdent, const QString &DestDir,
                        const QString &SourceDir)
{
    Q_UNUSED(DriveIdent); // the per-drive folder has no drive letter to name it here
    const QString dest = IncludeTrailingDelimiter(DestDir);
    // For the source "/home/user/docs" and the destination "/bak", DestModeByRootDir gives
    // "/bak/docs/" and the default gives "/bak/home/user/docs/". The source "/" leaves nothing to
    // add, so the result is the destination itself.
    const QString rel = ContainedPath(SourceDir);
    switch (DestMode) {
    case DestModeOneDir:
        return dest;
    case DestModeByRootDir:
        return dest + WithDelimiter(rel.section(PathDelimiter, -1));
    default:
        // 1 and 7 keep the full source path; 0, 4, 5 and 6 would put it below
        // the folder of the source's drive, which has no name without drive
        // letters.
        return dest + WithDelimiter(rel);
    }
}

QString MakeDriveDirName(const QString &DriveIdent, const QString &Path)
{
    if (Path.isEmpty())
        return QString();
    // "\\srv\share" becomes "srv/share/". The backslashes are replaced first because ContainedPath
    // splits only at the path delimiter.
    if (Path.startsWith(QLatin1String("\\\\")) || Path.startsWith(QLatin1String("//")))
        return WithDelimiter(ContainedPath(ReplaceChar(Path.mid(2), QLatin1Char('\\'), PathDelimiter)));
    if (!IsDriveLetterPath(Path))
        return WithDelimiter(ContainedPath(Path));
    const QString letter = Path.left(1).toUpper();
    QString name = DriveIdent;
    // The first "?" marks the place of the letter: "d:/x" with "Drv?" gives "DrvD/". Without a "?"
    // the letter goes at the end.
    const int q = int(name.indexOf(QLatin1Char('?')));
    if (q >= 0)
        name.replace(q, 1, letter);
    else
        name += letter;
    // The letter is always part of the name, so it is never "." or "..".
    return ReplaceInvalidFileNameChars(name, QLatin1Char('_')) + PathDelimiter;
}

QChar GetDriveFromDirName(const QString &DirName, const QString &DriveIdent)
{
    // Counterpart of MakeDriveDirName: for "DrvD" and "Drv?" it takes the character at index 3,
    // "D". Only the position is used, so DirName must have been built with the same DriveIdent.
    // Without a "?", or with a shorter name, the result is a null character.
    const int q = int(DriveIdent.indexOf(QLatin1Char('?')));
    return q >= 0 && q < DirName.size() ? DirName[q] : QChar();
}

QString GetDefaultDriveIdent()
{
    // The prefix test covers forms such as "de_DE" and "de_AT.UTF-8".
    return UiLanguage().startsWith(QLatin1String("de")) ? QStringLiteral("Lw?") : QStringLiteral("Drv?");
}

bool IsBackupInfoFile(bool Check, const QString &FileName)
{
    return Check
        && (FileName.compare(QLatin1String("$TimeStamp.vxu"), Qt::CaseInsensitive) == 0
            || FileName.compare(QLatin1String("VssBackupDoc.xml"), Qt::CaseInsensitive) == 0);
}

bool IsLinkInfoFile(const QString &FileName)
{
    return GetExtension(FileName).compare(QLatin1String("vxlink"), Qt::CaseInsensitive) == 0;
}

// ---- Free space of a network destination ------------------------------------------

TNetGetVolThread::TNetGetVolThread(const QString &ANetPath, std::function<void(TNetGetVolThread *)> AOnTerminate)
    : fPath(ANetPath)
{
    // Connected before start(), so that even a very short run is reported. With this object as the
    // receiver, AOnTerminate runs in the thread the object belongs to, not in the worker.
    if (AOnTerminate)
        connect(this, &QThread::finished, this, [this, AOnTerminate] { AOnTerminate(this); });
    start();
}

TNetGetVolThread::~TNetGetVolThread()
{
    // run() writes to members of this object, so they must outlive it. Deleting the object
    // therefore blocks until the query has ended.
    wait();
}

void TNetGetVolThread::run()
{
    msleep(200);
    int freeError = 0, totalError = 0;
    const QString path = IncludeTrailingDelimiter(fPath);
    nFree = GetDiskFree(path, freeError);
    nTotal = GetDiskSize(path, totalError);
    // Both queries must succeed. The two sizes are stored in either case, so fSuccess has to be
    // checked before they are used, and only after the thread has finished.
    fSuccess = freeError == 0 && totalError == 0;
}
