// The run of a device backup: every file inside the selected device folders
// is copied below the destination folder (under the folder's device path),
// selected by the name filter and the time slot, compressed as gzip or zip
// unless its type is excluded, and skipped or replaced by the overwrite
// mode. Every step is one line of the log.
//
// A copy is written under a staging name beside its destination and renamed
// over it only when complete, so a failed copy leaves the older copy (and
// its time) as it was; what a killed run left goes with the next run into
// that folder. A folder the device could not list is an error of the run.
#pragma once

#include "devices/DeviceTask.h"
#include "platform/PortableDeviceUtils.h"

#include <QDateTime>
#include <QString>

#include <functional>

// Where the run writes: log lines (Level = number of leading blanks: 0, 2
// or 4) and the folder being copied.
class TDeviceBackupLog
{
public:
    virtual ~TDeviceBackupLog() = default;
    virtual void AddLine(int Level, const QString &Text) = 0;
    virtual void ShowFolder(const QString &) {}
};

// A log line as it is shown and saved.
QString DeviceLogLine(int Level, const QString &Text);

// Text with the destination placeholders of Date and DeviceName replaced
// (names without regard to case); the values can add no folder.
QString ExpandDeviceDestination(const QString &Text, const QString &DeviceName, const QDate &Date);

// Whether a file of that name and UTC modification time T passes the filter
// and the time slot, Today being the day the folder's copy started.
bool IsDeviceFileSelected(const TTextFilter &Filter, const TTimePeriod &TimeSlot, const QString &Name,
                          TDateTime T, TDateTime Today);

// Whether a file is copied by the overwrite mode: DestExists and DestTime
// (UTC, ms) of the destination, T (UTC, ms) of the device's file.
bool DeviceFileNeedsCopy(int Overwrite, bool DestExists, qint64 DestTimeMs, qint64 TMs);

class TDeviceBackup
{
public:
    TDeviceBackup(TPortableDevice &Device, const TDeviceTaskSettings &Settings, TDeviceBackupLog &Log);

    // The clock of the run (local time); tests set it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // Copies the folders of these object indexes, in this order. Raises
    // EOleSysError when the device is lost during the run.
    void Run(const QList<int> &Selected);

    // Files copied for the last selected folder; failures of the whole run.
    int FileCount = 0;
    int ErrorCount = 0;

private:
    void CopyFolder(int Index, const QString &Root, const QString &Sub);
    void CopyFile(const TPortableDeviceObject &File, const QString &Dir, TDateTime Today);
    void Error(const QString &Text);
    // Raises EOleSysError when the device is no longer connected.
    void EndIfDeviceGone();
    // The name the copy of a device file of that name gets (".gz", ".zip").
    QString DestinationName(const QString &Name) const;
    bool Compressed(const QString &Name) const;
    // Deletes what killed runs left of this folder's copies in Dir.
    void RemoveLeftovers(const TPortableDeviceObject &Folder, const QString &Dir);

    TPortableDevice &FDevice;
    const TDeviceTaskSettings &FSettings;
    TDeviceBackupLog &FLog;
    QString FStagingTag;
    bool FZip = false;
};
