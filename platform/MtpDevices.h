// Portable devices over libmtp: the connected MTP devices (phones, cameras,
// players) and, where the desktop has already claimed a device and mounted
// it ($XDG_RUNTIME_DIR/gvfs/mtp:host=...), that mount read as a folder
// device (FolderDevices.h).
//
// Identifiers: storages "s" + storage id, other objects "o" + object id.
// libmtp handles are not thread-safe: a stream of a file is fed by a thread
// of its own through a pipe, and nothing else may use the device until the
// stream is closed.
#pragma once

#include "platform/PortableDevices.h"

#include <QStringList>

// The content type of an MTP file type (LIBMTP_FILETYPE_*): folders, images,
// audio and video by their type, anything else ctGenericFile.
TContentType ContentTypeOfMtpFileType(int FileType);

// The text of a libmtp error list (its texts joined by "; "), or of the
// error number when the list is empty.
QString MtpErrorText(int ErrorNumber, const QStringList &StackTexts);

// "mtp:host=..." mounts under GvfsDir as (path, friendly name) pairs.
QList<TDeviceEntry> ListDesktopMounts(const QString &GvfsDir);

class TMtpDeviceBackend : public TPortableDeviceBackend
{
public:
    TMtpDeviceBackend();
    QString Name() const override;
    QList<TDeviceEntry> ListDevices() override;
    std::unique_ptr<TDeviceConnection> OpenDevice(const QString &DeviceID) override;
};
