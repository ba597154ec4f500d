// What the device backup program does besides showing it: its command
// line, the device list, the task file it loads, the run and the log. The
// window (DeviceMainForm) and the unattended start both drive it.
#pragma once

#include "devices/DeviceBackup.h"
#include "devices/DeviceTask.h"
#include "platform/PortableDeviceUtils.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct TDeviceCommandLine
{
    QString TaskName; // as given, empty when none
    bool Dark = false;
    bool Close = false;
    bool Force = false;
};

// The battery picture of a power state: "battery-100" above 75 %,
// "battery-75" above 50 %, "battery-50" above 25 %, else "battery-25"; ""
// when the device is not on battery.
QString BatteryIconName(std::uint32_t PowerSource, std::uint32_t PowerLevel);

// The picture of a file's content type in the file list ("image", "audio"
// … "unknown").
QString ContentIconName(TContentType Type);
// Every picture of the window: the battery states, the warning and the
// content types.
QStringList DeviceIconNames();

// Columns of the file list.
enum TFileColumn { fcName, fcDate, fcSize };
// What a file line is sorted by: its name, modification time (ms since
// the epoch) and size.
struct TFileRowKeys
{
    QString Name;
    qint64 Date = 0;
    qint64 Size = 0;
};
// <0 when A comes before B under SortTag (see controls/ListSort.h): names
// A to Z ignoring case, times and sizes smallest first; the flag inverts
// the order, so the first click on the date or size (which sets it) shows
// the newest or largest file first under the descending mark. Equal keys
// fall back to the names.
int CompareFileRows(const TFileRowKeys &A, const TFileRowKeys &B, int SortTag);

// The types not to compress as the window shows them: comma text, the
// marker of names without extension ("<ohne>") as "<none>".
QString NoCompTypesCaption(const QStringList &Types);
// The list the types dialog gave back: an empty entry and the shown
// "<none>" become the marker; sorted, without duplicates.
QStringList NoCompTypesFromDialog(const QStringList &Items);

// The desktop shortcut of a task file: "Vx-Mobl-" + its base name.
QString DeviceShortcutName(const QString &TaskFile);
// Creates (or replaces) that shortcut in DesktopDir: Program with the task
// file and "-f", started in the task's folder, with the device icon of the
// program's icons/ folder. 0 or the system error.
std::int32_t CreateDeviceShortcut(const QString &TaskFile, const QString &DesktopDir, const QString &Program);

// Words in order: "-dark", "-close", "-force" (any leading part; other
// options ignored); any other word is the task (a later one wins).
TDeviceCommandLine ParseDeviceCommandLine(const QStringList &Args);

class TDeviceMain : public TDeviceBackupLog
{
public:
    TDeviceMain();
    ~TDeviceMain() override;

    // The log: its lines, and who is told of a change (line added, or the
    // last line replaced when Replaced).
    QStringList Log;
    std::function<void(bool Replaced)> OnLogChanged;
    void AddLine(int Level, const QString &Text) override;
    void ClearLog() { Log.clear(); }

    // The manager, made on first use (raises EOleSysError).
    TPortableDeviceManager &Manager();
    TPortableDevice *Device() const { return FDevice; }

    // Lists the devices anew: the log cleared, Header (when not empty) and
    // the count. The device shown before is closed. The count.
    int LoadDeviceList(const QString &Header);
    // Opens device Index of the list and reads its content.
    bool SelectDevice(int Index);
    // Reads the content of Device() with the progress line; true when more
    // than the device object itself was found.
    bool ReadDevice();

    // Loads a task file: the device by name (asking to connect it while it
    // is missing; false on No), the options and the folders found on it.
    bool LoadTask(const QString &FileName);
    // The task in use; empty when none.
    QString TaskName;
    TDeviceTaskSettings Settings;
    // Object indexes of the selected folders, in selection order.
    QList<int> Selected;
    // The device paths of Selected (what a task file stores).
    QStringList SelectedPaths() const;

    // The run with its opening and closing lines; the number of failures.
    int RunTask();
    // The log as "mx-<task name>.log" in Dir (UTF-8 with BOM), replacing an
    // older one. Raises on a write failure.
    QString SaveLog(const QString &Dir) const;

    // The clock of runs (tests set it).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

private:
    std::unique_ptr<TPortableDeviceManager> FManager;
    TPortableDevice *FDevice = nullptr;
};
