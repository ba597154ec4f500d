// Portable devices (phones, cameras, players): the service behind the device
// classes of PortableDeviceUtils.h. One backend serves the process: libmtp
// (MtpDevices.h), or, when the environment variable VOSKARA_DEVICE_FOLDERS
// names a folder, the folder-backed stand-in (FolderDevices.h) that tests
// and demonstrations use. Tests may install their own backend.
//
// Objects of a device: the device itself ("DEVICE"), its storages (the
// root objects, children of "DEVICE") and below them folders and files.
// Every object has an identifier unique on its device.
#pragma once

#include "core/text/Exceptions.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

// A failure of the device layer: "Error calling: <context> : <text>".
// Code() is the 32-bit error code (HRESULT form; E_FAIL when the backend
// has only a text).
class EOleSysError : public Exception
{
public:
    EOleSysError(const QString &Context, std::int32_t ErrorCode, const QString &ErrorText);
};

// The generic failure code of a backend that reports a text only.
constexpr std::int32_t DeviceErrorFail = std::int32_t(0x80004005u);
// The failure of a device that is no longer connected (unplugged, switched
// off): its code and text.
std::int32_t DeviceGoneCode();
QString DeviceGoneText();

// Content types of objects (the order is stored nowhere but is the
// designed one).
enum TContentType {
    ctUnknown, ctFunctionalObject, ctFolder, ctImage, ctDocument, ctContact, ctContactGroup, ctAudio, ctVideo,
    ctTelevision, ctPlayList, ctMixedContentAlbum, ctAudioAlbum, ctImageAlbum, ctVideoAlbum, ctMemo, ctEmail,
    ctAppointment, ctTask, ctProgram, ctGenericFile, ctCalendar, ctGenericMessage, ctNetworkAssociation,
    ctTypeCertificate, ctWirelessProfile, ctMediaCast, ctSection, ctUnspecified
};

// Objects of these types are files.
bool IsFileContentType(TContentType Type);

// Power sources and device types as the device reports them.
constexpr std::uint32_t PowerSourceBattery = 0;
constexpr std::uint32_t PowerSourceExternal = 1;
constexpr std::uint32_t DeviceTypeGeneric = 0;

// "Battery", "External"; "" outside the table.
QString PowerSourceText(std::uint32_t PowerSource);
// "Generic", "Camera", "Media Player", "Phone", "Video", "Personal
// Information Manager", "Audio Recorder"; "" outside the table.
QString DeviceTypeText(std::uint32_t DeviceType);

// One connected device as the backend lists it.
struct TDeviceEntry
{
    QString DeviceID;
    QString FriendlyName;
};

// What a device tells about itself.
struct TDeviceProperties
{
    QString FriendlyName;
    QString Manufacturer;
    QString Description;
    QString Firmware;
    std::uint32_t PowerSource = PowerSourceExternal;
    std::uint32_t PowerLevel = 0; // percent
    std::uint32_t DeviceType = DeviceTypeGeneric;
};

// One object as its parent's listing gives it. Names are raw: they may be
// empty or hold any character (see IsSafeObjectName).
struct TDeviceObjectInfo
{
    QString ObjectID;
    QString ParentID;
    QString Name;
    QString OriginalName;
    TContentType ContentType = ctUnknown;
    QDateTime Modified; // UTC; invalid when the device gives none
    std::int64_t Size = 0;
};

// A readable stream of one file's data. Reads deliver whole blocks until
// the end; a failure of the device makes a read return -1, and the
// stream keeps why (TSourceStream of core/fs/IStreamApi.h).
using TDeviceStream = std::shared_ptr<QIODevice>;

// An opened device. Not thread-safe: one caller at a time, and none while
// a stream of it is being read.
class TDeviceConnection
{
public:
    virtual ~TDeviceConnection() = default;
    virtual TDeviceProperties Properties() = 0;
    // The children of ObjectID in the device's order ("DEVICE" gives the
    // storages). False when the device cannot list them: ErrorCode and
    // ErrorText say why.
    virtual bool ListChildren(const QString &ObjectID, QList<TDeviceObjectInfo> &Children, std::int32_t &ErrorCode,
                              QString &ErrorText) = 0;
    // The data of the file object Info. Raises EOleSysError when it cannot
    // be opened. BufferSize receives the transfer block size.
    virtual TDeviceStream OpenRead(const TDeviceObjectInfo &Info, std::uint32_t &BufferSize) = 0;
    // False once the device is gone (asked after a failed transfer, never
    // while one runs).
    virtual bool Connected() { return true; }
};

class TPortableDeviceBackend
{
public:
    virtual ~TPortableDeviceBackend() = default;
    // Short name for messages ("libmtp", "folders").
    virtual QString Name() const = 0;
    // The connected devices, in the backend's order. Raises EOleSysError.
    virtual QList<TDeviceEntry> ListDevices() = 0;
    // Opens one of them. Raises EOleSysError.
    virtual std::unique_ptr<TDeviceConnection> OpenDevice(const QString &DeviceID) = 0;
};

// The backend in use: made on first use (see the top of this file).
std::shared_ptr<TPortableDeviceBackend> GetPortableDeviceBackend();
// nullptr returns to the default.
void SetPortableDeviceBackend(std::shared_ptr<TPortableDeviceBackend> Backend);

// The environment variable that selects the folder-backed stand-in.
constexpr const char *DeviceFoldersVariable = "VOSKARA_DEVICE_FOLDERS";

// True when Name can become a file name below a destination folder: not
// empty, not "." or "..", no "/", no control character, no byte that is no
// UTF-8.
bool IsSafeObjectName(const QString &Name);
// Name as it is shown: itself when safe; else readable and unambiguous
// ("\x2F" for "/", the escapes of ShownText, "\." for "." and "..").
QString ShownObjectName(const QString &Name);
