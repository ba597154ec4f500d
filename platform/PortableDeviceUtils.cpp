/*
 * Turns the object tree of a portable device into a flat, indexed list and answers lookups by
 * index, identifier, type and path from it. The manager lists the devices and keeps at most one
 * open, whose content list is filled when its Refresh walks the device. Objects refer to their
 * parent and children by index into that list, so indices and object pointers hold only until the
 * next Refresh or the next change of device. File contents are not kept: GetFileData asks the
 * connection for a stream.
 */
#include "platform/PortableDeviceUtils.h"

#include "core/fs/FileUtils.h"

// MtpDevices.cpp spells out the same text, both to recognise the top object in ListChildren and as
// the parent of each storage, so the two must stay equal.
const QString DeviceObjectID = QStringLiteral("DEVICE");

namespace {

constexpr std::int64_t NsPerMs = 1000000;

const QString PathSeparator = QStringLiteral("/");

} // namespace

// --- TErrorList --------------------------------------------------------------

void TErrorList::AddError(const QString &ObjectID, std::int32_t ErrorCode, const QString &ErrorText)
{
    FEntries.append({ObjectID, ErrorCode, ErrorText});
}

// --- TPortableDeviceObject ----------------------------------------------------

TPortableDeviceObject::TPortableDeviceObject(TPortableDeviceContent *AContent, const TDeviceObjectInfo &AInfo,
                                             int AIndex, int AParentIndex, int ALevel)
    : FContent(AContent), FInfo(AInfo), FIndex(AIndex), FParentIndex(AParentIndex), FLevel(ALevel)
{
}

TPortableDeviceObject *TPortableDeviceObject::GetChild(int Index) const
{
    if (Index < 0 || Index >= ChildCount())
        return nullptr;
    return FContent->GetObject(FChildObjects[size_t(Index)]);
}

// Either name may match, without regard to case. When several children do, such as "A.txt" and
// "a.txt", the first in listing order wins.
TPortableDeviceObject *TPortableDeviceObject::GetChildByName(const QString &AName) const
{
    for (int i : FChildObjects) {
        TPortableDeviceObject *child = FContent->GetObject(i);
        if (child && (child->ObjectName().compare(AName, Qt::CaseInsensitive) == 0 ||
                      child->DisplayName().compare(AName, Qt::CaseInsensitive) == 0))
            return child;
    }
    return nullptr;
}

// The device and its storages share ctFunctionalObject and differ only in ParentID, which Refresh
// leaves empty for the device.
TObjectType TPortableDeviceObject::ObjectType() const
{
    if (FInfo.ContentType == ctFunctionalObject)
        return FInfo.ParentID.isEmpty() ? otDevice : otRoot;
    if (FInfo.ContentType == ctFolder)
        return otFolder;
    if (IsFileContentType(FInfo.ContentType))
        return otFile;
    return otUnknown;
}

QString TPortableDeviceObject::FileName() const
{
    if (ObjectType() == otFile)
        return !FInfo.OriginalName.isEmpty() ? FInfo.OriginalName : FInfo.Name;
    return !FInfo.Name.isEmpty() ? FInfo.Name : FInfo.OriginalName;
}

QString TPortableDeviceObject::DisplayName() const
{
    const QString name = FileName();
    if (!name.isEmpty())
        return ShownObjectName(name);
    return ObjectType() == otFile ? FInfo.ObjectID + QStringLiteral(".data") : FInfo.ObjectID;
}

// Puts parent names in front until it reaches the device, which is left out, so a path begins with
// the storage: "Storage/Music/a.mp3". A parent missing from the list ends the path early instead
// of failing.
QString TPortableDeviceObject::Path() const
{
    QString path = DisplayName();
    QString parentID = FInfo.ParentID;
    // Guards against a device that reports a cycle of parents.
    for (int steps = 0; steps < FContent->ObjectCount() && !parentID.isEmpty() &&
                        parentID.compare(DeviceObjectID, Qt::CaseInsensitive) != 0;
         ++steps) {
        const TPortableDeviceObject *parent = FContent->GetObjectByID(parentID);
        if (!parent)
            break;
        path = parent->DisplayName() + PathSeparator + path;
        parentID = parent->ParentID();
    }
    return path;
}

// An object without a time gets the current one, so two calls may give different answers.
QDateTime TPortableDeviceObject::LastWriteTime() const
{
    return FInfo.Modified.isValid() ? FInfo.Modified.toUTC() : QDateTime::currentDateTimeUtc();
}

bool TPortableDeviceObject::GetFileData(TFileData &AFileData, bool AGetStream, QString &ErrorText) const
{
    InitFileData(AFileData);
    AFileData.FileName = FileName().isEmpty() ? DisplayName() : FileName();
    AFileData.FullPath = Path();
    AFileData.FileSize = FInfo.Size;
    AFileData.TimeStamps.Valid = true;
    ClearFileTime(AFileData.TimeStamps.CreationTime);
    AFileData.TimeStamps.LastWriteTime = UnixNsToFileTime(LastWriteTime().toMSecsSinceEpoch() * NsPerMs);
    AFileData.TimeStamps.LastAccessTime = AFileData.TimeStamps.LastWriteTime;
    // Whatever is not a file counts as a directory, the device and unknown types included, and
    // AGetStream is then ignored.
    if (ObjectType() != otFile) {
        AFileData.FileAttr = faDirectory;
        return true;
    }
    AFileData.FileAttr = faNormal;
    if (!AGetStream)
        return true;
    // OpenRead reports failure by an exception, which ends here as ErrorText and false. A null
    // stream gives false as well, but leaves ErrorText as it was.
    try {
        std::uint32_t bufferSize = 0;
        AFileData.StreamData.FileStream = FContent->Device()->Connection().OpenRead(FInfo, bufferSize);
        AFileData.StreamData.BufferSize = bufferSize;
    } catch (const Exception &e) {
        ErrorText = e.Message();
        return false;
    }
    return AFileData.StreamData.FileStream != nullptr;
}

// --- TPortableDeviceContent ----------------------------------------------------

TPortableDeviceContent::TPortableDeviceContent(TPortableDevice *ADevice) : FDevice(ADevice)
{
}

// On false the list still holds what could be read, and FErrorObjects names the objects whose
// children could not be listed.
bool TPortableDeviceContent::Refresh(const TFindObjects &ACallBack)
{
    FObjectList.clear();
    FIndexOfID.clear();
    FErrorObjects.Clear();
    FFindCallback = ACallBack;
    TDeviceObjectInfo device;
    device.ObjectID = DeviceObjectID;
    device.Name = FDevice->DeviceName();
    device.ContentType = ctFunctionalObject;
    const bool result = Walk(device, -1);
    FFindCallback = nullptr;
    return result;
}

bool TPortableDeviceContent::Walk(const TDeviceObjectInfo &Info, int ParentIndex)
{
    // The list is flat and parents come first, so a listing is walked
    // with a queue of pending children instead of deep recursion.
    struct TPending
    {
        TDeviceObjectInfo Info;
        int ParentIndex;
    };
    std::vector<TPending> stack{{Info, ParentIndex}};
    bool result = true;
    while (!stack.empty()) {
        TPending item = std::move(stack.back());
        stack.pop_back();
        // This also ends a cycle: an object reported below itself is already known and is not
        // listed again. The first place found is kept.
        if (FIndexOfID.contains(item.Info.ObjectID))
            continue; // a device that lists an object twice
        // The parent got its index before its children were pushed, so it can be looked up here.
        // The device has level 0, a storage 1, the objects directly in it 2.
        const int level = item.ParentIndex >= 0 ? FObjectList[size_t(item.ParentIndex)]->Level() + 1 : 0;
        const int index = ObjectCount();
        FObjectList.push_back(
            std::make_unique<TPortableDeviceObject>(this, item.Info, index, item.ParentIndex, level));
        FIndexOfID.insert(item.Info.ObjectID, index);
        // Runs before AddChild, so the callback finds the object in the list but not yet among its
        // parent's children.
        if (FFindCallback)
            FFindCallback(index, item.Info.ObjectID);
        if (item.ParentIndex >= 0)
            FObjectList[size_t(item.ParentIndex)]->AddChild(index);
        const TObjectType type = FObjectList.back()->ObjectType();
        if (type == otFile)
            continue;
        QList<TDeviceObjectInfo> children;
        std::int32_t code = 0;
        QString text;
        // A failed listing costs only the children of this object: it stays in the list itself and
        // the walk goes on.
        if (!FDevice->Connection().ListChildren(item.Info.ObjectID, children, code, text)) {
            FErrorObjects.AddError(item.Info.ObjectID, code, text);
            result = false;
            continue;
        }
        // Pushed in reverse, so they are taken in the device's order.
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            if (!it->ObjectID.isEmpty())
                stack.push_back({*it, index});
        }
    }
    return result;
}

TPortableDeviceObject *TPortableDeviceContent::GetObject(int Index) const
{
    return Index >= 0 && Index < ObjectCount() ? FObjectList[size_t(Index)].get() : nullptr;
}

// AIndex is both start and result: it stops on the match, or at ObjectCount() when there is none.
// To go on, the caller must first add one, as GetRootObject does, or the same object is found
// again.
TPortableDeviceObject *TPortableDeviceContent::FindNextObject(TObjectType AObjectType, int &AIndex) const
{
    for (AIndex = std::max(AIndex, 0); AIndex < ObjectCount(); ++AIndex) {
        if (FObjectList[size_t(AIndex)]->ObjectType() == AObjectType)
            return FObjectList[size_t(AIndex)].get();
    }
    return nullptr;
}

TPortableDeviceObject *TPortableDeviceContent::DeviceObject() const
{
    int i = 0;
    return FindNextObject(otDevice, i);
}

int TPortableDeviceContent::CountOf(TObjectType Type) const
{
    int n = 0;
    for (const auto &o : FObjectList)
        n += o->ObjectType() == Type;
    return n;
}

// Index counts down over the roots: for 1, the first root lowers it to 0 and the second is
// returned. A negative Index does not meet 0 and ends in null.
TPortableDeviceObject *TPortableDeviceContent::GetRootObject(int Index) const
{
    int i = 0;
    for (TPortableDeviceObject *o = FindNextObject(otRoot, i); o; ++i, o = FindNextObject(otRoot, i)) {
        if (Index-- == 0)
            return o;
    }
    return nullptr;
}

TPortableDeviceObject *TPortableDeviceContent::GetObjectByID(const QString &AObjectID) const
{
    return GetObject(FIndexOfID.value(AObjectID, -1));
}

// The first part names a storage, not the device, and only the first storage of that name is
// searched. Each further part goes one level down; a part without a match ends the loop with null.
TPortableDeviceObject *TPortableDeviceContent::GetObjectByPath(const QString &APath) const
{
    if (APath.isEmpty() || APath.startsWith(PathSeparator))
        return nullptr;
    const QStringList parts = APath.split(PathSeparator);
    if (parts.contains(QStringLiteral("..")))
        return nullptr;
    TPortableDeviceObject *found = nullptr;
    for (int i = 0; TPortableDeviceObject *root = GetRootObject(i); ++i) {
        if (root->DisplayName().compare(parts.first(), Qt::CaseInsensitive) == 0) {
            found = root;
            break;
        }
    }
    for (qsizetype i = 1; found && i < parts.size(); ++i)
        found = found->GetChildByName(parts[i]);
    return found;
}

int TPortableDeviceContent::GetObjectIndexByPath(const QString &APath) const
{
    const TPortableDeviceObject *o = GetObjectByPath(APath);
    return o ? o->Index() : -1;
}

// --- TPortableDevice -----------------------------------------------------------

TPortableDevice::TPortableDevice(TPortableDeviceManager *AManager, const QString &ADeviceID,
                                 const QString &AFriendlyName)
    : FDeviceManager(AManager),
      FConnection(AManager->Backend().OpenDevice(ADeviceID)),
      FDeviceID(ADeviceID),
      FProps(FConnection->Properties()),
      FContent(this)
{
    // FProps is read through FConnection, and members are initialised in the order the class
    // declares them, so FConnection has to be declared first. The name from the device list serves
    // only when the device gives none.
    if (FProps.FriendlyName.isEmpty())
        FProps.FriendlyName = AFriendlyName;
}

TPortableDevice::~TPortableDevice() = default;

// --- TPortableDeviceManager ----------------------------------------------------

TPortableDeviceManager::TPortableDeviceManager() : FBackend(GetPortableDeviceBackend())
{
    Refresh();
}

TPortableDeviceManager::~TPortableDeviceManager() = default;

// The new list is built aside and moved in at the end, so the old one stays when ListDevices
// throws. An open device is left alone.
void TPortableDeviceManager::Refresh()
{
    QList<TDeviceEntry> list = FBackend->ListDevices();
    for (TDeviceEntry &e : list) {
        if (e.FriendlyName.isEmpty())
            e.FriendlyName = QStringLiteral("<Unknown device>");
    }
    FDeviceList = std::move(list);
}

// Closes the current device before opening the next, as the same device may be asked for again
// while its handle still claims it. Pointers from earlier calls end here, even when Index is out
// of range and the result is null.
TPortableDevice *TPortableDeviceManager::GetDevice(int Index)
{
    FCurrentDevice.reset();
    if (Index >= 0 && Index < DeviceCount()) {
        const TDeviceEntry &e = FDeviceList.at(Index);
        FCurrentDevice = std::make_unique<TPortableDevice>(this, e.DeviceID, e.FriendlyName);
    }
    return FCurrentDevice.get();
}

// The current device is closed even when no name matches. Of several devices with one name,
// "<Unknown device>" for instance, only the first can be reached this way; the others need
// GetDevice with their index.
TPortableDevice *TPortableDeviceManager::GetDeviceByName(const QString &DeviceName)
{
    FCurrentDevice.reset();
    for (int i = 0; i < DeviceCount(); ++i) {
        if (FDeviceList.at(i).FriendlyName.compare(DeviceName, Qt::CaseInsensitive) == 0)
            return GetDevice(i);
    }
    return nullptr;
}
