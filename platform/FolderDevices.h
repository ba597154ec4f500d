// The folder-backed stand-in for portable devices, for tests and
// demonstrations, and the reader of device mounts that the desktop made
// (MtpDevices.h). Under its root folder every subfolder is a device (the
// folder name is its friendly name) and the subfolders of a device are its
// storages; links are not followed. An optional "device.ini" in a device
// folder sets what a real device would report and scripts failures:
//
//   [Device]
//   Manufacturer=..., Description=..., Firmware=...
//   PowerSource=0 (battery) | 1 (external), PowerLevel=<percent>, Type=<0..6>
//   [Failures]
//   List=<device path>[, ...]         folders whose listing fails
//   Read=<device path>@<bytes>[, ...] files whose reading fails after <bytes>
//   Open=<device path>[, ...]         files that cannot be opened
//   Hold=<device path>@<bytes>[, ...] files that stop sending after <bytes>
//                                     while a file "hold" lies in the
//                                     device folder (a copy caught midway)
//
// A device whose folder is gone counts as unplugged: opening a file fails
// with the error of a lost device, and so does a held file once its hold
// ends without the device folder.
//
// Device paths use "/" from the storage down ("Card/DCIM/Bad").
#pragma once

#include "platform/PortableDevices.h"

#include <QStringList>

// The content type of a file by its name's extension: images, audio and
// video by their usual extensions, anything else ctGenericFile.
TContentType ContentTypeOfFileName(const QString &FileName);

class TFolderDeviceBackend : public TPortableDeviceBackend
{
public:
    // ARoot: the folder whose subfolders are the devices.
    explicit TFolderDeviceBackend(const QString &ARoot);
    QString Name() const override;
    QList<TDeviceEntry> ListDevices() override;
    std::unique_ptr<TDeviceConnection> OpenDevice(const QString &DeviceID) override;

    // One device folder opened directly (a desktop mount); the device ID is
    // the folder's path.
    static std::unique_ptr<TDeviceConnection> OpenFolder(const QString &Folder, const QString &FriendlyName);

private:
    QString FRoot;
};
