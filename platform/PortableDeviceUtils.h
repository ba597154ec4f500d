// The device classes of the device backup: the manager lists the connected
// devices and holds the one that is open; a device owns its content, the
// flat list of all its objects (device, storages, folders, files), which a
// walk over the device fills depth first, each parent before its children.
//
// Failures of the device raise EOleSysError (PortableDevices.h); the
// classes catch none of them. A folder whose children cannot be listed
// stays in the list without children and is named in ErrorObjects.
#pragma once

#include "core/fs/IStreamApi.h"
#include "platform/PortableDevices.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TPortableDevice;
class TPortableDeviceContent;

enum TObjectType { otUnknown, otDevice, otRoot, otFolder, otFile };

// The identifier of the device object itself.
extern const QString DeviceObjectID;

// Objects whose children failed to be listed, with the error of each.
class TErrorList
{
public:
    void AddError(const QString &ObjectID, std::int32_t ErrorCode, const QString &ErrorText);
    int Count() const { return int(FEntries.size()); }
    void Clear() { FEntries.clear(); }
    QString ObjectID(int AIndex) const { return FEntries.at(AIndex).ObjectID; }
    std::int32_t GetErrorCode(int AIndex) const { return FEntries.at(AIndex).ErrorCode; }
    QString ErrorText(int AIndex) const { return FEntries.at(AIndex).ErrorText; }

private:
    struct TEntry
    {
        QString ObjectID;
        std::int32_t ErrorCode;
        QString ErrorText;
    };
    QList<TEntry> FEntries;
};

// One object of the content; owned by it and valid until its next Refresh.
class TPortableDeviceObject
{
public:
    TPortableDeviceObject(TPortableDeviceContent *AContent, const TDeviceObjectInfo &AInfo, int AIndex,
                          int AParentIndex, int ALevel);

    void AddChild(int AIndex) { FChildObjects.push_back(AIndex); }
    int ChildCount() const { return int(FChildObjects.size()); }
    // The child at position Index; nullptr outside the range.
    TPortableDeviceObject *GetChild(int Index) const;
    // The first child whose name (raw or as shown) equals AName without
    // regard to case; nullptr if none.
    TPortableDeviceObject *GetChildByName(const QString &AName) const;

    const QString &ObjectID() const { return FInfo.ObjectID; }
    const QString &ParentID() const { return FInfo.ParentID; }
    const QString &ObjectName() const { return FInfo.Name; }
    const QString &OriginalName() const { return FInfo.OriginalName; }
    TContentType ContentType() const { return FInfo.ContentType; }
    TObjectType ObjectType() const;
    // The name to show (see the rules of the source): never empty; unsafe
    // names escaped (ShownObjectName).
    QString DisplayName() const;
    // The name that a copy of this object takes, as listed (not escaped);
    // may be unsafe (IsSafeObjectName).
    QString FileName() const;
    // Display names from the storage down, joined with "/"
    // ("Internal storage/DCIM/Camera").
    QString Path() const;
    // The modification time (UTC); now when the device gives none.
    QDateTime LastWriteTime() const;
    std::int64_t Size() const { return FInfo.Size; }
    int Index() const { return FIndex; }
    int ParentIndex() const { return FParentIndex; }
    int Level() const { return FLevel; }
    const std::vector<int> &Children() const { return FChildObjects; }
    const TDeviceObjectInfo &Info() const { return FInfo; }

    // Fills AFileData: name, size, times (last write and access), file or
    // folder attributes; for a file with AGetStream also the stream of its
    // data. False with ErrorText when the stream cannot be opened.
    bool GetFileData(TFileData &AFileData, bool AGetStream, QString &ErrorText) const;

private:
    TPortableDeviceContent *FContent;
    TDeviceObjectInfo FInfo;
    std::vector<int> FChildObjects;
    int FIndex;
    int FParentIndex;
    int FLevel;
};

// Called for every object found during a walk, with its index and identifier.
using TFindObjects = std::function<void(int Index, const QString &AObjectID)>;

class TPortableDeviceContent
{
public:
    explicit TPortableDeviceContent(TPortableDevice *ADevice);

    // Walks the device anew from "DEVICE". True when no listing failed.
    bool Refresh(const TFindObjects &ACallBack = {});

    int ObjectCount() const { return int(FObjectList.size()); }
    // nullptr outside 0 .. ObjectCount() - 1.
    TPortableDeviceObject *GetObject(int Index) const;
    // From AIndex on, the first object of AObjectType (AIndex set to it);
    // nullptr with AIndex = ObjectCount() at the end.
    TPortableDeviceObject *FindNextObject(TObjectType AObjectType, int &AIndex) const;
    TPortableDeviceObject *DeviceObject() const;
    int RootCount() const { return CountOf(otRoot); }
    int FolderCount() const { return CountOf(otFolder); }
    TPortableDeviceObject *GetRootObject(int Index) const;
    TPortableDeviceObject *GetObjectByID(const QString &AObjectID) const;
    // A path of display names from a storage down ("Card/DCIM"); nothing for
    // an empty path, one that begins with "/" or holds a ".." element.
    TPortableDeviceObject *GetObjectByPath(const QString &APath) const;
    int GetObjectIndexByPath(const QString &APath) const;
    const TErrorList &ErrorObjects() const { return FErrorObjects; }
    TPortableDevice *Device() const { return FDevice; }

private:
    bool Walk(const TDeviceObjectInfo &Info, int ParentIndex);
    int CountOf(TObjectType Type) const;

    TPortableDevice *FDevice;
    std::vector<std::unique_ptr<TPortableDeviceObject>> FObjectList;
    QHash<QString, int> FIndexOfID;
    TFindObjects FFindCallback;
    TErrorList FErrorObjects;
};

class TPortableDeviceManager;

// An opened device with its properties and content.
class TPortableDevice
{
public:
    // Opens the device. Raises EOleSysError.
    TPortableDevice(TPortableDeviceManager *AManager, const QString &ADeviceID, const QString &AFriendlyName);
    ~TPortableDevice();

    TPortableDeviceContent *Content() { return &FContent; }
    const QString &DeviceID() const { return FDeviceID; }
    QString DeviceName() const { return FProps.FriendlyName; }
    QString Manufacturer() const { return FProps.Manufacturer; }
    QString Description() const { return FProps.Description; }
    QString Firmware() const { return FProps.Firmware; }
    std::uint32_t PowerSource() const { return FProps.PowerSource; }
    std::uint32_t PowerLevel() const { return FProps.PowerLevel; }
    std::uint32_t DeviceType() const { return FProps.DeviceType; }
    QString PowerSourceAsString() const { return PowerSourceText(FProps.PowerSource); }
    QString DeviceTypeAsString() const { return DeviceTypeText(FProps.DeviceType); }

    TDeviceConnection &Connection() { return *FConnection; }

private:
    TPortableDeviceManager *FDeviceManager;
    std::unique_ptr<TDeviceConnection> FConnection;
    QString FDeviceID;
    TDeviceProperties FProps;
    TPortableDeviceContent FContent;
};

// The connected devices; holds at most one opened device. Every GetDevice
// and GetDeviceByName first closes the device opened before.
class TPortableDeviceManager
{
public:
    // Lists the devices (Refresh). Raises EOleSysError.
    TPortableDeviceManager();
    ~TPortableDeviceManager();

    // Rebuilds the list; the opened device stays. Raises EOleSysError.
    void Refresh();
    int DeviceCount() const { return int(FDeviceList.size()); }
    const QList<TDeviceEntry> &Devices() const { return FDeviceList; }
    // Opens the device of list entry Index; nullptr (and none open) outside
    // the list. Raises EOleSysError.
    TPortableDevice *GetDevice(int Index);
    // Opens the first device of that friendly name (without regard to
    // case); nullptr (and none open) when there is none.
    TPortableDevice *GetDeviceByName(const QString &DeviceName);
    TPortableDevice *SelectedDevice() const { return FCurrentDevice.get(); }
    TPortableDeviceBackend &Backend() { return *FBackend; }

private:
    std::shared_ptr<TPortableDeviceBackend> FBackend;
    QList<TDeviceEntry> FDeviceList;
    std::unique_ptr<TPortableDevice> FCurrentDevice;
};
