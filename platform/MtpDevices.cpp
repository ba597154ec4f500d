/*
 * Lists, opens and reads MTP devices with libmtp and adds the desktop's own MTP mounts as a second
 * source. ListDevices puts both into one list, and the prefix of the chosen DeviceID tells
 * OpenDevice whether to look up a mounted folder or a place on the USB bus. An opened bus device
 * is walked from "DEVICE" to its storages and on to files and folders, each listing leaving behind
 * the storage ids that deeper ones need. File contents come through a pipe filled by a separate
 * thread, which works on the same device handle as the listings.
 */
#include "platform/MtpDevices.h"

#include "core/fs/IStreamApi.h"
#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "platform/FolderDevices.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QUrl>

#include <libmtp.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString MtpPrefix = QStringLiteral("mtp:");
const QString GvfsPrefix = QStringLiteral("gvfs:");
const QString StoragePrefix = QStringLiteral("s");
const QString ObjectPrefix = QStringLiteral("o");
const QString OpenContext = QStringLiteral("TPortableDevice.Create:IPortableDevice.Open");
const QString ListContext = QStringLiteral("TPortableDeviceManager.Refresh:IDeviceManager.GetDevices: DeviceIDs");
const QString StreamContext = QStringLiteral("TPortableDeviceObject.GetFileData:IPortableDeviceResources.GetStream");
// Block size of the copy threads reading an MTP stream.
constexpr std::uint32_t MtpBufferSize = 256 * 1024;

// Takes effect once per process, however many backends are made. Ignoring SIGPIPE holds for the
// whole process, so other code writing to a pipe or socket without a reader gets EPIPE too.
void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        LIBMTP_Init();
        // A copy that stops early closes its end of a stream's pipe: the
        // feeding thread must get EPIPE, not a signal.
        std::signal(SIGPIPE, SIG_IGN);
    });
}

QString FromC(const char *Text)
{
    return Text ? QString::fromUtf8(Text) : QString();
}

// Takes a string that libmtp allocated.
QString TakeC(char *Text)
{
    QString s = FromC(Text);
    std::free(Text);
    return s;
}

// Reads the texts first and clears the stack afterwards, so that errors reported here do not turn
// up again in the next failure of the same device.
QString DeviceErrorText(LIBMTP_mtpdevice_t *Device, int Fallback)
{
    QStringList texts;
    for (LIBMTP_error_t *e = LIBMTP_Get_Errorstack(Device); e; e = e->next)
        texts.append(FromC(e->error_text));
    LIBMTP_Clear_Errorstack(Device);
    return MtpErrorText(Fallback, texts);
}

std::int32_t CodeOfMtpError(int ErrorNumber)
{
    switch (ErrorNumber) {
    case LIBMTP_ERROR_NO_DEVICE_ATTACHED: return DeviceGoneCode();
    case LIBMTP_ERROR_STORAGE_FULL: return std::int32_t(HResultFromSystemError(ErrnoToSystemError(ENOSPC)));
    case LIBMTP_ERROR_CONNECTING: return std::int32_t(HResultFromSystemError(ErrnoToSystemError(EBUSY)));
    case LIBMTP_ERROR_CANCELLED: return std::int32_t(HResultFromSystemError(ErrnoToSystemError(ECANCELED)));
    default: return DeviceErrorFail;
    }
}

// One raw device of the bus, found again by its place on the bus.
bool FindRawDevice(const QString &DeviceID, LIBMTP_raw_device_t &Found)
{
    LIBMTP_raw_device_t *raw = nullptr;
    int count = 0;
    if (LIBMTP_Detect_Raw_Devices(&raw, &count) != LIBMTP_ERROR_NONE)
        return false;
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        // The same format as in ListDevices, so both must change together: bus 1, device 7 gives
        // "mtp:1:7". A device that is plugged in again normally gets a new number, and its old
        // identifier then finds nothing.
        if (MtpPrefix + QStringLiteral("%1:%2").arg(raw[i].bus_location).arg(raw[i].devnum) == DeviceID) {
            Found = raw[i];
            found = true;
        }
    }
    std::free(raw);
    return found;
}

// The data of one file, pushed by libmtp into a pipe on a thread of its own.
class TMtpSourceStream : public TSourceStream
{
public:
    TMtpSourceStream(LIBMTP_mtpdevice_t *ADevice, std::uint32_t AObjectID) : FDevice(ADevice)
    {
        int fds[2];
        // O_CLOEXEC keeps both ends out of programs started meanwhile. A child holding the write
        // end would hold back the end of file, and one holding the read end would hold back the
        // EPIPE that stops the feeder.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw EOleSysError(StreamContext, std::int32_t(HResultFromSystemError(ErrnoToSystemError(errno))),
                               FormatLastSystemError());
        FRead = fds[0];
        const int write = fds[1];
        FFeeder = std::thread([this, AObjectID, write] {
            // Blocks until the file is through, the pipe breaks or Progress asks to stop. Closing
            // the write end afterwards, on failure too, is what gives ReadSome its end of file.
            const int r = LIBMTP_Get_File_To_File_Descriptor(FDevice, AObjectID, write, &TMtpSourceStream::Progress,
                                                             this);
            ::close(write);
            if (r != 0)
                FError = DeviceErrorText(FDevice, LIBMTP_ERROR_GENERAL);
            FResult.store(r);
        });
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Joins the feeder even when nobody closed the stream; destroying a std::thread that is still
    // joinable would end the program.
    ~TMtpSourceStream() override { close(); }

    // The join must come last: a feeder blocked on a full pipe returns only once the read end is
    // gone, so joining first could wait forever. A second call finds FRead at -1 and no thread to
    // join, and does only the base close.
    void close() override
    {
        // The feeder stops on its next write (EPIPE) or progress report.
        FCancel.store(true);
        if (FRead >= 0)
            ::close(FRead);
        FRead = -1;
        if (FFeeder.joinable())
            FFeeder.join();
        TSourceStream::close();
    }

protected:
    qint64 ReadSome(char *Data, qint64 MaxSize) override
    {
        if (FRead < 0)
            return 0;
        ssize_t n;
        do {
            n = ::read(FRead, Data, size_t(MaxSize));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            SetFailure(FormatLastSystemError());
            return -1;
        }
        if (n == 0) {
            // The end of the pipe: whether the transfer was whole only
            // the feeder knows.
            if (FFeeder.joinable())
                FFeeder.join();
            // The bytes already handed out may be just a part of the file, so a failed transfer
            // has to end in -1; 0 would look like a complete file.
            if (FResult.load() != 0) {
                SetFailure(FError);
                return -1;
            }
        }
        return n;
    }

private:
    // libmtp calls this during the transfer and aborts it when the result is not 0.
    static int Progress(uint64_t, uint64_t, void const *const Data)
    {
        return static_cast<const TMtpSourceStream *>(Data)->FCancel.load() ? 1 : 0;
    }

    // Borrowed from the TMtpDevice that made the stream and not released here, so the stream must
    // be closed before that object is destroyed.
    LIBMTP_mtpdevice_t *FDevice;
    int FRead = -1;
    std::thread FFeeder;
    std::atomic<bool> FCancel{false};
    std::atomic<int> FResult{0};
    // Written by the feeder and read only after the join, which is why a plain QString will do
    // between the two threads.
    QString FError;
};

class TMtpDevice : public TDeviceConnection
{
public:
    TMtpDevice(LIBMTP_mtpdevice_t *ADevice, const QString &ADeviceID) : FDevice(ADevice), FDeviceID(ADeviceID) {}
    ~TMtpDevice() override { LIBMTP_Release_Device(FDevice); }

    TDeviceProperties Properties() override
    {
        TDeviceProperties p;
        p.FriendlyName = TakeC(LIBMTP_Get_Friendlyname(FDevice));
        const QString model = TakeC(LIBMTP_Get_Modelname(FDevice));
        if (p.FriendlyName.isEmpty())
            p.FriendlyName = model;
        p.Manufacturer = TakeC(LIBMTP_Get_Manufacturername(FDevice));
        p.Description = model;
        p.Firmware = TakeC(LIBMTP_Get_Deviceversion(FDevice));
        uint8_t max = 0, current = 0;
        // The level is a share of the device's own maximum: 3 of 4 gives 3 * 100 / 4 = 75, rounded
        // down. A maximum of 0 would divide by zero, so it is treated like an unreadable battery
        // and reported as external power.
        if (LIBMTP_Get_Batterylevel(FDevice, &max, &current) == 0 && max > 0) {
            p.PowerSource = PowerSourceBattery;
            p.PowerLevel = std::uint32_t(current) * 100 / max;
        } else {
            p.PowerSource = PowerSourceExternal;
        }
        LIBMTP_Clear_Errorstack(FDevice);
        p.DeviceType = DeviceTypeGeneric;
        return p;
    }

    bool ListChildren(const QString &ObjectID, QList<TDeviceObjectInfo> &Children, std::int32_t &ErrorCode,
                      QString &ErrorText) override
    {
        // libmtp returns null both for an empty folder and for a failure, and only the error stack
        // tells them apart. Without this clearing, a leftover entry would turn an empty folder
        // into an error.
        LIBMTP_Clear_Errorstack(FDevice);
        if (ObjectID == QLatin1String("DEVICE"))
            return ListStorages(Children, ErrorCode, ErrorText);
        bool ok = false;
        // Cuts off the letter: "s65537" gives 65537 and "o12" gives 12. An identifier without a
        // number there is refused before libmtp is asked.
        const std::uint32_t id = ObjectID.mid(1).toUInt(&ok);
        if (!ok) {
            ErrorCode = DeviceErrorFail;
            ErrorText = MtpErrorText(LIBMTP_ERROR_GENERAL, {});
            return false;
        }
        const bool storage = ObjectID.startsWith(StoragePrefix);
        // A folder is listed with the storage remembered from the listing that found it. One not
        // listed before gets 0, which libmtp takes as a search over all storages.
        const std::uint32_t storageId = storage ? id : FStorageOf.value(id, 0);
        LIBMTP_file_t *files = LIBMTP_Get_Files_And_Folders(FDevice, storageId, storage ? LIBMTP_FILES_AND_FOLDERS_ROOT : id);
        if (!files && LIBMTP_Get_Errorstack(FDevice)) {
            ErrorCode = DeviceErrorFail;
            ErrorText = DeviceErrorText(FDevice, LIBMTP_ERROR_GENERAL);
            return false;
        }
        while (files) {
            LIBMTP_file_t *f = files;
            files = files->next;
            TDeviceObjectInfo info;
            info.ObjectID = ObjectPrefix + QString::number(f->item_id);
            info.ParentID = ObjectID;
            info.Name = BytesToName(QByteArrayView(f->filename ? f->filename : ""));
            info.ContentType = ContentTypeOfMtpFileType(f->filetype);
            if (info.ContentType != ctFolder) {
                info.OriginalName = info.Name;
                info.Size = std::int64_t(f->filesize);
            }
            // Without a time from the device Modified stays unset, and LastWriteTime() answers
            // with the current time instead.
            if (f->modificationdate > 0)
                info.Modified = QDateTime::fromSecsSinceEpoch(f->modificationdate, Qt::UTC);
            FStorageOf.insert(f->item_id, f->storage_id);
            Children.append(info);
            LIBMTP_destroy_file_t(f);
        }
        return true;
    }

    // Only "o" identifiers have data; a storage is refused. The transfer starts as soon as the
    // stream is made, before the first read, and pauses when the pipe is full.
    TDeviceStream OpenRead(const TDeviceObjectInfo &Info, std::uint32_t &BufferSize) override
    {
        bool ok = false;
        const std::uint32_t id = Info.ObjectID.mid(1).toUInt(&ok);
        if (!ok || !Info.ObjectID.startsWith(ObjectPrefix))
            throw EOleSysError(StreamContext, DeviceErrorFail, MtpErrorText(LIBMTP_ERROR_GENERAL, {}));
        BufferSize = MtpBufferSize;
        return std::make_shared<TMtpSourceStream>(FDevice, id);
    }

    // Still on the bus at its place.
    bool Connected() override
    {
        LIBMTP_raw_device_t raw;
        return FindRawDevice(FDeviceID, raw);
    }

private:
    bool ListStorages(QList<TDeviceObjectInfo> &Children, std::int32_t &ErrorCode, QString &ErrorText)
    {
        if (LIBMTP_Get_Storage(FDevice, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0) {
            ErrorCode = DeviceErrorFail;
            ErrorText = DeviceErrorText(FDevice, LIBMTP_ERROR_GENERAL);
            return false;
        }
        for (LIBMTP_devicestorage_t *s = FDevice->storage; s; s = s->next) {
            TDeviceObjectInfo info;
            info.ObjectID = StoragePrefix + QString::number(s->id);
            // The parent matters: ObjectType() takes a functional object with a parent for a root
            // and one without for the device itself.
            info.ParentID = QStringLiteral("DEVICE");
            info.Name = FromC(s->StorageDescription);
            if (info.Name.isEmpty())
                info.Name = FromC(s->VolumeIdentifier);
            info.ContentType = ctFunctionalObject;
            Children.append(info);
        }
        return true;
    }

    LIBMTP_mtpdevice_t *FDevice;
    QString FDeviceID;
    // Object id to storage id, filled by ListChildren for files and folders alike. Entries stay
    // for the life of the connection and are overwritten when an object is listed again.
    QHash<std::uint32_t, std::uint32_t> FStorageOf;
};

// Without XDG_RUNTIME_DIR the result is empty and not "/gvfs", so that ListDesktopMounts returns
// no mounts.
QString GvfsDir()
{
    const QString runtime = EnvironmentName("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/gvfs");
}

} // namespace

TContentType ContentTypeOfMtpFileType(int FileType)
{
    switch (FileType) {
    case LIBMTP_FILETYPE_FOLDER:
        return ctFolder;
    case LIBMTP_FILETYPE_JPEG: case LIBMTP_FILETYPE_JFIF: case LIBMTP_FILETYPE_TIFF: case LIBMTP_FILETYPE_BMP:
    case LIBMTP_FILETYPE_GIF: case LIBMTP_FILETYPE_PICT: case LIBMTP_FILETYPE_PNG:
    case LIBMTP_FILETYPE_WINDOWSIMAGEFORMAT: case LIBMTP_FILETYPE_JP2: case LIBMTP_FILETYPE_JPX:
        return ctImage;
    case LIBMTP_FILETYPE_WAV: case LIBMTP_FILETYPE_MP3: case LIBMTP_FILETYPE_WMA: case LIBMTP_FILETYPE_OGG:
    case LIBMTP_FILETYPE_AUDIBLE: case LIBMTP_FILETYPE_UNDEF_AUDIO: case LIBMTP_FILETYPE_AAC:
    case LIBMTP_FILETYPE_FLAC: case LIBMTP_FILETYPE_MP2: case LIBMTP_FILETYPE_M4A:
        return ctAudio;
    case LIBMTP_FILETYPE_MP4: case LIBMTP_FILETYPE_WMV: case LIBMTP_FILETYPE_AVI: case LIBMTP_FILETYPE_MPEG:
    case LIBMTP_FILETYPE_ASF: case LIBMTP_FILETYPE_QT: case LIBMTP_FILETYPE_UNDEF_VIDEO:
        return ctVideo;
    default:
        return ctGenericFile;
    }
}

// The device's own texts win over the number. Blank ones are dropped first: {" a ", "", "b"} gives
// "a; b", while a list of blanks falls through to the switch.
QString MtpErrorText(int ErrorNumber, const QStringList &StackTexts)
{
    QStringList texts;
    for (const QString &t : StackTexts) {
        if (!t.trimmed().isEmpty())
            texts.append(t.trimmed());
    }
    if (!texts.isEmpty())
        return texts.join(QStringLiteral("; "));
    switch (ErrorNumber) {
    case LIBMTP_ERROR_NO_DEVICE_ATTACHED: return DeviceGoneText();
    case LIBMTP_ERROR_STORAGE_FULL: return Tr("The storage of the device is full");
    case LIBMTP_ERROR_CONNECTING:
        return Tr("The device cannot be opened: another program (the desktop's file manager) may hold it");
    case LIBMTP_ERROR_CANCELLED: return Tr("The transfer was cancelled");
    case LIBMTP_ERROR_MEMORY_ALLOCATION: return Tr("Out of memory");
    case LIBMTP_ERROR_USB_LAYER: return Tr("USB error while talking to the device");
    case LIBMTP_ERROR_PTP_LAYER: return Tr("Protocol error while talking to the device");
    default: return Tr("The device reported an error");
    }
}

QList<TDeviceEntry> ListDesktopMounts(const QString &Dir)
{
    QList<TDeviceEntry> result;
    if (Dir.isEmpty())
        return result;
    const QStringList names = QDir(Dir).entryList({QStringLiteral("mtp:host=*")}, QDir::Dirs | QDir::NoDotAndDotDot,
                                                  QDir::Name);
    for (const QString &name : names) {
        // "mtp:host=My%20Phone_2" is shown as "My Phone 2": percent codes are decoded first, then
        // underscores become spaces. DeviceID keeps the raw folder name, since OpenDevice takes
        // the path from it.
        QString shown = QUrl::fromPercentEncoding(name.mid(name.indexOf(QLatin1Char('=')) + 1).toUtf8());
        shown.replace(QLatin1Char('_'), QLatin1Char(' '));
        result.append({GvfsPrefix + Dir + QLatin1Char('/') + name, shown});
    }
    return result;
}

TMtpDeviceBackend::TMtpDeviceBackend()
{
    InitLibrary();
}

QString TMtpDeviceBackend::Name() const
{
    return QStringLiteral("libmtp");
}

QList<TDeviceEntry> TMtpDeviceBackend::ListDevices()
{
    QList<TDeviceEntry> result;
    LIBMTP_raw_device_t *raw = nullptr;
    int count = 0;
    const LIBMTP_error_number_t r = LIBMTP_Detect_Raw_Devices(&raw, &count);
    // No device attached is no error here: the loop has nothing to do and the desktop mounts are
    // still added. Other errors throw before the mounts are looked at.
    if (r != LIBMTP_ERROR_NONE && r != LIBMTP_ERROR_NO_DEVICE_ATTACHED)
        throw EOleSysError(ListContext, CodeOfMtpError(r), MtpErrorText(r, {}));
    for (int i = 0; i < count; ++i) {
        TDeviceEntry e;
        e.DeviceID = MtpPrefix + QStringLiteral("%1:%2").arg(raw[i].bus_location).arg(raw[i].devnum);
        // The name the device gives itself needs it opened; one that the
        // desktop holds is listed with the name of its kind.
        if (LIBMTP_mtpdevice_t *d = LIBMTP_Open_Raw_Device_Uncached(&raw[i])) {
            e.FriendlyName = TakeC(LIBMTP_Get_Friendlyname(d));
            if (e.FriendlyName.isEmpty())
                e.FriendlyName = TakeC(LIBMTP_Get_Modelname(d));
            // Released at once, since the handle serves only to read the name; kept open, it would
            // leave the device claimed when OpenDevice wants it.
            LIBMTP_Release_Device(d);
        }
        if (e.FriendlyName.isEmpty())
            e.FriendlyName = (FromC(raw[i].device_entry.vendor) + QLatin1Char(' ') +
                              FromC(raw[i].device_entry.product)).trimmed();
        result.append(e);
    }
    std::free(raw);
    result.append(ListDesktopMounts(GvfsDir()));
    return result;
}

std::unique_ptr<TDeviceConnection> TMtpDeviceBackend::OpenDevice(const QString &DeviceID)
{
    if (DeviceID.startsWith(GvfsPrefix)) {
        const QString folder = DeviceID.mid(GvfsPrefix.size());
        // Lists the parent folder again, so the identifier is accepted only while it is still a
        // mount there, and the friendly name comes with it. "gvfs:/run/user/1000/gvfs/mtp:host=A"
        // is looked up in "/run/user/1000/gvfs".
        const auto mounts = ListDesktopMounts(folder.left(folder.lastIndexOf(QLatin1Char('/'))));
        for (const TDeviceEntry &m : mounts) {
            if (m.DeviceID == DeviceID)
                return TFolderDeviceBackend::OpenFolder(folder, m.FriendlyName);
        }
        throw EOleSysError(OpenContext, CodeOfMtpError(LIBMTP_ERROR_NO_DEVICE_ATTACHED),
                           MtpErrorText(LIBMTP_ERROR_NO_DEVICE_ATTACHED, {}));
    }
    LIBMTP_raw_device_t raw;
    if (!FindRawDevice(DeviceID, raw))
        throw EOleSysError(OpenContext, CodeOfMtpError(LIBMTP_ERROR_NO_DEVICE_ATTACHED),
                           MtpErrorText(LIBMTP_ERROR_NO_DEVICE_ATTACHED, {}));
    LIBMTP_mtpdevice_t *device = LIBMTP_Open_Raw_Device_Uncached(&raw);
    // A null handle brings no error number along, so the failure is reported as
    // LIBMTP_ERROR_CONNECTING whatever its cause.
    if (!device)
        throw EOleSysError(OpenContext, CodeOfMtpError(LIBMTP_ERROR_CONNECTING),
                           MtpErrorText(LIBMTP_ERROR_CONNECTING, {}));
    return std::make_unique<TMtpDevice>(device, DeviceID);
}
