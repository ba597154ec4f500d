/*
 * Presents plain folders as portable devices: the backend lists the subfolders of its root, opens
 * one as a connection, and the connection lists objects and hands out streams for files. Object
 * IDs carry the path, so no table of objects is kept: a one-letter prefix followed by the path
 * below the device folder, or "DEVICE" for the top. Scripted failures are read once from
 * device.ini when the connection is made, looked up by that same path, and passed on to the
 * streams. Listing reports errors through its output arguments, while opening throws and a stream
 * records its failure.
 */
#include "platform/FolderDevices.h"

#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/fs/IStreamApi.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString DeviceIni = QStringLiteral("device.ini");
const QString StoragePrefix = QStringLiteral("s");
// Both prefixes must stay one character long, since ListChildren and OpenRead cut off exactly one
// to get the path back: "sCard" gives "Card", "oCard/DCIM" gives "Card/DCIM".
const QString ObjectPrefix = QStringLiteral("o");
// Block size of the stand-in's streams.
constexpr std::uint32_t FolderBufferSize = 256 * 1024;
// While this file lies in the device folder, a file with a hold point
// stops sending there.
const QString HoldFile = QStringLiteral("hold");
// Pause between two looks at the hold file, so a held read notices its end within about this time.
constexpr auto HoldPoll = std::chrono::milliseconds(20);

std::int32_t HResultOfErrno(int Err)
{
    // Goes through the system error code, so that the code and the text from TextOfErrno describe
    // the same error.
    return std::int32_t(HResultFromSystemError(ErrnoToSystemError(Err)));
}

QString TextOfErrno(int Err)
{
    return FormatSystemError(ErrnoToSystemError(Err));
}

struct TDirEntry
{
    QString Name;
    // Describes the entry itself, not the target of a link, because ReadFolder does not follow
    // links.
    struct stat St;
};

// The entries of Folder ("." and ".." left out), sorted by name; false with
// errno when it cannot be read.
bool ReadFolder(const QString &Folder, QList<TDirEntry> &Entries)
{
    DIR *dir = ::opendir(NameToBytes(Folder).constData());
    if (!dir)
        return false;
    while (dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        TDirEntry entry;
        entry.Name = BytesToName(name);
        // Looking the name up relative to the open directory needs no path to be built. An entry
        // that vanished since readdir is left out instead of failing the whole listing.
        if (::fstatat(::dirfd(dir), e->d_name, &entry.St, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        Entries.append(entry);
    }
    ::closedir(dir);
    // readdir gives no useful order; sorting makes listings repeatable.
    std::sort(Entries.begin(), Entries.end(), [](const TDirEntry &A, const TDirEntry &B) { return A.Name < B.Name; });
    return true;
}

QDateTime ModifiedOf(const struct stat &St)
{
    // Whole milliseconds: 5 s and 250000000 ns give 5250. The cast comes before the multiplication
    // so that it is done in 64 bits.
    return QDateTime::fromMSecsSinceEpoch(qint64(St.st_mtim.tv_sec) * 1000 + St.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

// A file of the stand-in: its data, failing after FailAfter bytes when that
// is not negative, and waiting after HoldAt bytes while HoldPath exists.
class TFolderSourceStream : public TSourceStream
{
public:
    // Takes over AHandle, which close() releases. A negative AFailAfter or AHoldAt switches that
    // point off.
    TFolderSourceStream(int AHandle, qint64 AFailAfter, qint64 AHoldAt, const QString &AHoldPath)
        : FHandle(AHandle), FFailAfter(AFailAfter), FHoldAt(AHoldAt), FHoldPath(NameToBytes(AHoldPath))
    {
        // Unbuffered keeps QIODevice from reading ahead, which would move the failure and hold
        // points away from what the reader has asked for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~TFolderSourceStream() override { close(); }
    void close() override
    {
        // The handle becomes -1 afterwards, so the destructor may call this again after an
        // explicit close without closing a descriptor number that has since been reused.
        if (FHandle >= 0)
            ::close(FHandle);
        FHandle = -1;
        TSourceStream::close();
    }

protected:
    qint64 ReadSome(char *Data, qint64 MaxSize) override
    {
        if (FHandle < 0)
            return 0;
        // With a limit of 1000, a first request for 4096 bytes is cut to 1000 below and delivered;
        // the next call finds FRead at 1000 and fails. A limit of 0 fails the first read.
        if (FFailAfter >= 0 && FRead >= FFailAfter) {
            SetFailure(QStringLiteral("The device stopped sending data (stand-in failure)"));
            return -1;
        }
        if (FFailAfter >= 0)
            MaxSize = std::min(MaxSize, FFailAfter - FRead);
        // The hold is looked at between reads and does not shorten a request: with a point at
        // 1000, a first block of 4096 passes whole and the next call waits. A point of 0 waits
        // before the first byte.
        if (FHoldAt >= 0 && FRead >= FHoldAt) {
            struct stat st;
            // Blocks the calling thread. The loop also ends when the whole device folder
            // disappears, as stat then fails too, which is why the folder is checked next.
            while (::stat(FHoldPath.constData(), &st) == 0)
                std::this_thread::sleep_for(HoldPoll);
            // The device folder taken away meanwhile: the device was
            // unplugged in the middle of the file.
            if (!DeviceFolderExists()) {
                SetFailure(DeviceGoneText());
                return -1;
            }
        }
        ssize_t n;
        // A signal that interrupts the read before any data arrived is no failure of the device.
        do {
            n = ::read(FHandle, Data, size_t(MaxSize));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            SetFailure(TextOfErrno(errno));
            return -1;
        }
        // At the end of the file n is 0, so the count stays and the caller sees the end.
        FRead += n;
        return n;
    }

private:
    bool DeviceFolderExists() const
    {
        struct stat st;
        // The device folder is what precedes the last slash: "/devices/Phone/hold" gives
        // "/devices/Phone".
        const qsizetype slash = FHoldPath.lastIndexOf('/');
        return slash > 0 && ::stat(FHoldPath.left(slash).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    int FHandle;
    qint64 FFailAfter;
    qint64 FHoldAt;
    QByteArray FHoldPath;
    // Bytes delivered so far, compared with both points.
    qint64 FRead = 0;
};

class TFolderDevice : public TDeviceConnection
{
public:
    // Without a device.ini the friendly name also serves as description and nothing is scripted.
    // The file is not read again, so later edits reach only connections opened afterwards.
    TFolderDevice(const QString &AFolder, const QString &AFriendlyName) : FFolder(AFolder)
    {
        FProps.FriendlyName = AFriendlyName;
        FProps.Description = AFriendlyName;
        const QString ini = FFolder + QLatin1Char('/') + DeviceIni;
        if (!QFileInfo::exists(ini))
            return;
        QSettings s(ini, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Device"));
        FProps.Manufacturer = s.value(QStringLiteral("Manufacturer")).toString();
        // The value set above is the default, so a missing key keeps the friendly name.
        FProps.Description = s.value(QStringLiteral("Description"), FProps.Description).toString();
        FProps.Firmware = s.value(QStringLiteral("Firmware")).toString();
        FProps.PowerSource = s.value(QStringLiteral("PowerSource"), PowerSourceExternal).toUInt();
        FProps.PowerLevel = s.value(QStringLiteral("PowerLevel"), 0).toUInt();
        FProps.DeviceType = s.value(QStringLiteral("Type"), DeviceTypeGeneric).toUInt();
        s.endGroup();
        s.beginGroup(QStringLiteral("Failures"));
        // QSettings splits the value at commas; trimming lets blanks stand around them.
        for (const QString &p : s.value(QStringLiteral("List")).toStringList())
            FFailList.insert(p.trimmed());
        for (const QString &p : s.value(QStringLiteral("Open")).toStringList())
            FFailOpen.insert(p.trimmed());
        ReadPoints(s.value(QStringLiteral("Read")).toStringList(), FFailRead);
        ReadPoints(s.value(QStringLiteral("Hold")).toStringList(), FHold);
    }

    TDeviceProperties Properties() override { return FProps; }

    // Appends to Children without clearing it. The error arguments are set only when the result is
    // false.
    bool ListChildren(const QString &ObjectID, QList<TDeviceObjectInfo> &Children, std::int32_t &ErrorCode,
                      QString &ErrorText) override
    {
        const bool device = ObjectID == QLatin1String("DEVICE");
        // An empty path stands for the device itself, which is also how it is looked up among the
        // scripted failures.
        const QString rel = device ? QString() : ObjectID.mid(1);
        // Comes before the disk is touched, so a scripted failure shows even for a folder that
        // could be read.
        if (FFailList.contains(rel)) {
            ErrorCode = HResultOfErrno(EIO);
            ErrorText = TextOfErrno(EIO);
            return false;
        }
        QList<TDirEntry> entries;
        if (!ReadFolder(device ? FFolder : FFolder + QLatin1Char('/') + rel, entries)) {
            ErrorCode = HResultOfErrno(errno);
            ErrorText = TextOfErrno(errno);
            return false;
        }
        for (const TDirEntry &e : entries) {
            const bool isDir = S_ISDIR(e.St.st_mode);
            TDeviceObjectInfo info;
            info.ParentID = ObjectID;
            info.Name = e.Name;
            info.Modified = ModifiedOf(e.St);
            // The top level differs from the rest: its folders become storages with the other
            // prefix, and loose files there are not objects.
            if (device) {
                if (!isDir)
                    continue; // device.ini and other files beside the storages
                info.ObjectID = StoragePrefix + e.Name;
                info.ContentType = ctFunctionalObject;
            } else if (isDir) {
                // A child's path extends that of its parent: "DCIM" below "sCard" becomes
                // "oCard/DCIM".
                info.ObjectID = ObjectPrefix + rel + QLatin1Char('/') + e.Name;
                info.ContentType = ctFolder;
            } else if (S_ISREG(e.St.st_mode)) {
                info.ObjectID = ObjectPrefix + rel + QLatin1Char('/') + e.Name;
                info.ContentType = ContentTypeOfFileName(e.Name);
                info.OriginalName = e.Name;
                info.Size = e.St.st_size;
            } else {
                continue; // links, pipes, sockets: no device holds them
            }
            Children.append(info);
        }
        return true;
    }

    TDeviceStream OpenRead(const TDeviceObjectInfo &Info, std::uint32_t &BufferSize) override
    {
        // Checked before the file is opened; otherwise a lost device would be reported as a file
        // that does not exist.
        if (!Connected())
            throw EOleSysError(QStringLiteral("TPortableDeviceObject.GetFileData:IPortableDeviceResources.GetStream"),
                               DeviceGoneCode(), DeviceGoneText());
        const QString rel = Info.ObjectID.mid(1);
        if (FFailOpen.contains(rel))
            throw EOleSysError(QStringLiteral("TPortableDeviceObject.GetFileData:IPortableDeviceResources.GetStream"),
                               HResultOfErrno(EIO), TextOfErrno(EIO));
        // O_NOFOLLOW refuses a link as the last part of the path, in line with the listing, which
        // shows no links.
        const int fd = ::open(NameToBytes(FFolder + QLatin1Char('/') + rel).constData(),
                              O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // Kept at once, because building the exception's texts may change errno.
            const int err = errno;
            throw EOleSysError(QStringLiteral("TPortableDeviceObject.GetFileData:IPortableDeviceResources.GetStream"),
                               HResultOfErrno(err), TextOfErrno(err));
        }
        BufferSize = FolderBufferSize;
        // The stream owns fd from here on. A file without an entry gets -1, which means no such
        // point.
        return std::make_shared<TFolderSourceStream>(fd, FFailRead.value(rel, -1), FHold.value(rel, -1),
                                                     FFolder + QLatin1Char('/') + HoldFile);
    }

    // The device folder is still there.
    bool Connected() override
    {
        struct stat st;
        return ::stat(NameToBytes(FFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }

private:
    // "<device path>@<bytes>" entries.
    static void ReadPoints(const QStringList &Entries, QHash<QString, qint64> &Points)
    {
        for (const QString &p : Entries) {
            const qsizetype at = p.lastIndexOf(QLatin1Char('@'));
            if (at > 0)
                Points.insert(p.left(at).trimmed(), p.mid(at + 1).trimmed().toLongLong());
        }
    }

    QString FFolder;
    TDeviceProperties FProps;
    // These four are keyed by the device path without the ID prefix.
    QSet<QString> FFailList;
    QSet<QString> FFailOpen;
    QHash<QString, qint64> FFailRead;
    QHash<QString, qint64> FHold;
};

} // namespace

TContentType ContentTypeOfFileName(const QString &FileName)
{
    // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe.
    static const QHash<QString, TContentType> Types = [] {
        QHash<QString, TContentType> t;
        for (const char *e : {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "heic", "heif", "webp", "dng"})
            t.insert(QLatin1String(e), ctImage);
        for (const char *e : {"mp3", "m4a", "aac", "flac", "ogg", "oga", "opus", "wav", "wma", "amr"})
            t.insert(QLatin1String(e), ctAudio);
        for (const char *e : {"mp4", "m4v", "3gp", "mov", "avi", "mkv", "webm", "wmv", "mpg", "mpeg"})
            t.insert(QLatin1String(e), ctVideo);
        return t;
    }();
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return ctGenericFile;
    // Only the part after the last dot counts, in lower case: "IMG_1.JPG" is an image, "a.tar.gz"
    // is looked up as "gz" and is generic.
    return Types.value(FileName.mid(dot + 1).toLower(), ctGenericFile);
}

TFolderDeviceBackend::TFolderDeviceBackend(const QString &ARoot) : FRoot(ARoot)
{
}

QString TFolderDeviceBackend::Name() const
{
    return QStringLiteral("folders");
}

QList<TDeviceEntry> TFolderDeviceBackend::ListDevices()
{
    QList<TDirEntry> entries;
    if (!ReadFolder(FRoot, entries)) {
        const int err = errno;
        throw EOleSysError(QStringLiteral("TPortableDeviceManager.Refresh:IDeviceManager.GetDevices: DeviceIDs"),
                           HResultOfErrno(err), TextOfErrno(err));
    }
    QList<TDeviceEntry> result;
    for (const TDirEntry &e : entries) {
        // A link to a folder is no device, since the entry describes the link itself.
        if (S_ISDIR(e.St.st_mode))
            result.append({FRoot + QLatin1Char('/') + e.Name, e.Name});
    }
    return result;
}

std::unique_ptr<TDeviceConnection> TFolderDeviceBackend::OpenDevice(const QString &DeviceID)
{
    struct stat st;
    if (::stat(NameToBytes(DeviceID).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const int err = errno ? errno : ENOTDIR;
        throw EOleSysError(QStringLiteral("TPortableDevice.Create:IPortableDevice.Open"), HResultOfErrno(err),
                           TextOfErrno(err));
    }
    // The friendly name is the last part of the path: "/devices/Phone" gives "Phone". An ID
    // without a slash is taken whole, as -1 + 1 is 0.
    return OpenFolder(DeviceID, DeviceID.mid(DeviceID.lastIndexOf(QLatin1Char('/')) + 1));
}

std::unique_ptr<TDeviceConnection> TFolderDeviceBackend::OpenFolder(const QString &Folder,
                                                                     const QString &FriendlyName)
{
    // The folder is not checked here; a missing one shows up later, in Connected, a listing or an
    // open.
    return std::make_unique<TFolderDevice>(Folder, FriendlyName);
}
