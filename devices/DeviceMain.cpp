/*
 * Runs the device backup program behind its display: it finds devices, reads their object tree,
 * loads and runs tasks and saves the log. SelectDevice or LoadTask fills FDevice and Selected, and
 * RunTask hands both with Settings to TDeviceBackup, which writes its lines back through AddLine.
 * Log collects the lines of all these steps until LoadDeviceList clears it, and OnLogChanged tells
 * the display of changes. The free functions prepare sort order, type lists, icon names, the
 * desktop shortcut and the command line.
 */
#include "devices/DeviceMain.h"

#include "core/fs/PathUtils.h"
#include "core/fs/WholeFile.h"
#include "core/seams/MsgDialogs.h"
#include "controls/ListSort.h"
#include "core/settings/VxUtils.h"
#include "core/sys/TaskRunLock.h"
#include "core/sys/WinExecute.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "devices/DeviceTask.h"
#include "editor/TypeListOps.h"
#include "platform/DesktopLinks.h"

#include <QLocale>

namespace {

constexpr int LevelRun = 0;
constexpr int LevelStep = 2;
constexpr int LevelResult = 4;
// The progress line is renewed after this many objects.
constexpr int ProgressStep = 10;
const QString LogPrefix = QStringLiteral("mx-");

QString ShownDateTime(const QDateTime &Value)
{
    return QLocale().toString(Value, QLocale::ShortFormat);
}

} // namespace

// SortTag holds the column in the SortColumnMask bits and the direction in SortInverted. Equal
// dates or sizes fall back to the name, and so does any other column. The inversion comes last and
// turns the fallback too: for equal sizes "a" and "b" give -1, inverted 1. Names that differ only
// in case give 0.
int CompareFileRows(const TFileRowKeys &A, const TFileRowKeys &B, int SortTag)
{
    // Compares instead of subtracting, as the difference of two qint64 values need not fit an int.
    const auto order = [](qint64 X, qint64 Y) { return X < Y ? -1 : X > Y ? 1 : 0; };
    const int byName = A.Name.compare(B.Name, Qt::CaseInsensitive);
    int result = 0;
    switch (SortTag & SortColumnMask) {
    case fcDate: result = order(A.Date, B.Date); break;
    case fcSize: result = order(A.Size, B.Size); break;
    default: break;
    }
    if (result == 0)
        result = byName < 0 ? -1 : byName > 0 ? 1 : 0;
    return (SortTag & SortInverted) ? -result : result;
}

QString NoCompTypesCaption(const QStringList &Types)
{
    QStringList shown;
    for (const QString &t : Types)
        shown.append(TypeCaption(t));
    return shown.join(QLatin1Char(','));
}

// The way back from NoCompTypesCaption: an empty item, a single dot or the shown caption all stand
// for files without extension and become the marker. The list is then joined with commas and left
// to NoCompTypesFromText for its final form.
QStringList NoCompTypesFromDialog(const QStringList &Items)
{
    const QString marker = NormalizeExtension(QString());
    QStringList types;
    for (const QString &item : Items) {
        const QString t = item.trimmed();
        const bool none = t.isEmpty() || t == QLatin1String(".")
                          || t.compare(TypeCaption(marker), Qt::CaseInsensitive) == 0;
        types.append(none ? marker : t);
    }
    return NoCompTypesFromText(types.join(QLatin1Char(',')));
}

// Each limit belongs to the lower icon: 76 gives "battery-100", 75 gives "battery-75", and 25 down
// to 0 give "battery-25". Any power source but the battery has no icon, shown by the empty name.
QString BatteryIconName(std::uint32_t PowerSource, std::uint32_t PowerLevel)
{
    if (PowerSource != PowerSourceBattery)
        return QString();
    if (PowerLevel > 75)
        return QStringLiteral("battery-100");
    if (PowerLevel > 50)
        return QStringLiteral("battery-75");
    if (PowerLevel > 25)
        return QStringLiteral("battery-50");
    return QStringLiteral("battery-25");
}

QString ContentIconName(TContentType Type)
{
    switch (Type) {
    case ctImage: return QStringLiteral("image");
    case ctDocument: return QStringLiteral("document");
    case ctContact: return QStringLiteral("contact");
    case ctAudio: return QStringLiteral("audio");
    case ctVideo: return QStringLiteral("video");
    case ctTelevision: return QStringLiteral("television");
    case ctPlayList: return QStringLiteral("playlist");
    case ctMemo: return QStringLiteral("memo");
    case ctEmail: return QStringLiteral("mail");
    case ctProgram: return QStringLiteral("program");
    case ctGenericFile: return QStringLiteral("generic");
    case ctCalendar: return QStringLiteral("calendar");
    case ctGenericMessage: return QStringLiteral("message");
    case ctTypeCertificate: return QStringLiteral("certificate");
    case ctMediaCast: return QStringLiteral("mediacast");
    default: return QStringLiteral("unknown");
    }
}

// Must hold every name that BatteryIconName and ContentIconName can return, besides "warning"; a
// name added there has to be added here.
QStringList DeviceIconNames()
{
    return {QStringLiteral("battery-25"), QStringLiteral("battery-50"), QStringLiteral("battery-75"),
            QStringLiteral("battery-100"), QStringLiteral("warning"), QStringLiteral("image"),
            QStringLiteral("document"), QStringLiteral("contact"), QStringLiteral("audio"), QStringLiteral("video"),
            QStringLiteral("television"), QStringLiteral("playlist"), QStringLiteral("memo"), QStringLiteral("mail"),
            QStringLiteral("program"), QStringLiteral("generic"), QStringLiteral("calendar"),
            QStringLiteral("message"), QStringLiteral("certificate"), QStringLiteral("mediacast"),
            QStringLiteral("unknown")};
}

// A task file "/x/daily.ini" gives "Vx-Mobl-daily". The folder plays no part, so task files of the
// same name in different folders share one shortcut name.
QString DeviceShortcutName(const QString &TaskFile)
{
    return QStringLiteral("Vx-Mobl-") + RemoveExtension(ExtractLastDir(TaskFile));
}

// The link starts Program with the task file and "-f", arguments that ParseDeviceCommandLine takes
// apart again. The result of CreateShellLink is handed on as it is, and the desktop file is marked
// only after S_OK.
std::int32_t CreateDeviceShortcut(const QString &TaskFile, const QString &DesktopDir, const QString &Program)
{
    const QString base = RemoveExtension(ExtractLastDir(TaskFile));
    const QString link = JoinPath(DesktopDir, DeviceShortcutName(TaskFile) + QStringLiteral(".lnk"));
    const QString icon = JoinPath(GetParentDir(Program), QStringLiteral("icons/vx-device.svg"));
    const HRESULT hr = CreateShellLink(link, Program, icon, JoinCommandLine({TaskFile, QStringLiteral("-f")}),
                                       GetParentDir(TaskFile), Tr("Device backup: ") + base, 0, false);
    if (hr == S_OK)
        MarkDesktopFileTrusted(DesktopFileName(link));
    return std::int32_t(hr);
}

TDeviceCommandLine ParseDeviceCommandLine(const QStringList &Args)
{
    TDeviceCommandLine result;
    bool options = true;
    // A copy of each argument, because StripOptionPrefix takes the prefix off in place.
    for (QString arg : Args) {
        // From this mark on everything is a task name, even an argument that begins like an
        // option.
        if (options && IsEndOfOptions(arg)) {
            options = false;
            continue;
        }
        if (options && StripOptionPrefix(arg)) {
            if (arg.isEmpty())
                continue;
            if (MatchesOptionName(arg, QStringLiteral("dark")))
                result.Dark = true;
            else if (MatchesOptionName(arg, QStringLiteral("close")))
                result.Close = true;
            else if (MatchesOptionName(arg, QStringLiteral("force")))
                result.Force = true;
            // Unknown options end here too and are ignored without a message.
            continue;
        }
        // The last name wins: "a b" gives the task "b".
        result.TaskName = arg;
    }
    return result;
}

TDeviceMain::TDeviceMain() = default;
TDeviceMain::~TDeviceMain() = default;

// OnLogChanged gets false for an added line and true when the last line was changed in place, as
// ReadDevice does for its progress.
void TDeviceMain::AddLine(int Level, const QString &Text)
{
    Log.append(DeviceLogLine(Level, Text));
    if (OnLogChanged)
        OnLogChanged(false);
}

// Created on first use and kept, so the device layer is not started before a list or a device is
// asked for.
TPortableDeviceManager &TDeviceMain::Manager()
{
    if (!FManager)
        FManager = std::make_unique<TPortableDeviceManager>();
    return *FManager;
}

int TDeviceMain::LoadDeviceList(const QString &Header)
{
    ClearLog();
    if (!Header.isEmpty())
        AddLine(LevelRun, Header);
    AddLine(LevelStep, Tr("Loading device list"));
    // The device came from the manager's list, so it is let go before Refresh renews that list.
    // Selected keeps its indexes, which mean nothing without a device; SelectDevice and LoadTask
    // empty it.
    FDevice = nullptr;
    TPortableDeviceManager &manager = Manager();
    manager.GetDevice(-1);
    manager.Refresh();
    const int count = manager.DeviceCount();
    if (count == 0)
        AddLine(LevelResult, Tr("No portable device found"));
    else if (count == 1)
        AddLine(LevelResult, Tr("1 portable device found"));
    else
        AddLine(LevelResult, SafeFormat(Tr("%u portable devices found"), {count}));
    return count;
}

bool TDeviceMain::SelectDevice(int Index)
{
    FDevice = Manager().GetDevice(Index);
    // The indexes count objects of the former device, so they go even when the new one cannot be
    // had.
    Selected.clear();
    if (!FDevice)
        return false;
    return ReadDevice();
}

bool TDeviceMain::ReadDevice()
{
    if (!FDevice)
        return false;
    AddLine(LevelStep, Tr("Selected: ") + ShownText(FDevice->DeviceName()));
    AddLine(LevelStep, Tr("Reading the directory structure"));
    const QString progress = QStringLiteral("    ") + Tr("%u objects found");
    // This line must stay the last one while the tree is read: setProgress overwrites Log.last(),
    // so a line added in between would be lost.
    AddLine(LevelRun, SafeFormat(progress, {0}));
    TPortableDeviceContent *content = FDevice->Content();
    const auto setProgress = [&](int Count) {
        Log.last() = SafeFormat(progress, {Count});
        if (OnLogChanged)
            OnLogChanged(true);
    };
    content->Refresh([&](int Index, const QString &) {
        // Index counts from 0, so the line changes at index 9 to "10" and at index 19 to "20".
        if ((Index + 1) % ProgressStep == 0)
            setProgress(Index + 1);
    });
    // Puts in the exact total, as reading 23 objects would otherwise leave the line at 20.
    setProgress(content->ObjectCount());
    AddLine(LevelResult, SafeFormat(Tr("%u directories found"), {content->FolderCount()}));
    const TErrorList &errors = content->ErrorObjects();
    if (errors.Count() > 0) {
        AddLine(LevelRun, Tr("* Errors occurred when reading the directory structure:"));
        for (int i = 0; i < errors.Count(); ++i) {
            const TPortableDeviceObject *o = content->GetObjectByID(errors.ObjectID(i));
            // The object may be missing from the content; its name is then left empty and the ID
            // alone identifies it.
            AddLine(LevelResult, SafeFormat(Tr("Object \"%s\" (%s): %s"),
                                            {ShownText(errors.ObjectID(i)), o ? o->DisplayName() : QString(),
                                             errors.ErrorText(i)}));
        }
    }
    // A single object does not count as a readable device. FDevice stays set all the same;
    // LoadTask clears it itself and asks the user.
    return content->ObjectCount() > 1;
}

// Repeats until the device is found and read or the user declines. When declined, TaskName is
// already the new one while Settings and Selected are still the old ones.
bool TDeviceMain::LoadTask(const QString &FileName)
{
    TaskName = FileName;
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
    const QString name = ReadDeviceTaskDeviceName(ini);
    for (;;) {
        FDevice = Manager().GetDeviceByName(name);
        if (FDevice && ReadDevice())
            break;
        // Also drops a device that was found but gave no objects, so that declining leaves no
        // device selected.
        FDevice = nullptr;
        Manager().GetDevice(-1);
        if (!AskConfirmation(SafeFormat(Tr("Portable device \"%s\" is not ready!"), {name}) + QLatin1Char('\n') +
                             Tr("Please connect it to the computer and activate the device!") + QLatin1Char('\n') +
                             Tr("Continue?")))
            return false;
        // Without a new list the next search by name would not see a device connected meanwhile.
        Manager().Refresh();
    }
    ReadDeviceTaskOptions(ini, Settings);
    // The name of the device found takes the place of the one read with the options.
    Settings.DeviceName = FDevice->DeviceName();
    Selected.clear();
    const TPortableDeviceContent &content = *FDevice->Content();
    for (const QString &path : ReadDeviceTaskDirectories(ini)) {
        // A negative index means that the device has no such path; it is dropped without a
        // message. Two paths that lead to the same object are copied once.
        const int index = content.GetObjectIndexByPath(path);
        if (index >= 0 && !Selected.contains(index))
            Selected.append(index);
    }
    // Read back from Selected, so it names only folders found on the device.
    Settings.Directories = SelectedPaths();
    return true;
}

QStringList TDeviceMain::SelectedPaths() const
{
    QStringList paths;
    if (!FDevice)
        return paths;
    for (int index : Selected) {
        if (const TPortableDeviceObject *o = FDevice->Content()->GetObject(index))
            paths.append(o->Path());
    }
    return paths;
}

// Returns the number of errors: 1 when another process holds the task, 0 when no device is
// selected, else the count of the run.
int TDeviceMain::RunTask()
{
    AddLine(LevelRun, QStringLiteral("========================="));
    const QDateTime start = Now();
    AddLine(LevelRun, QStringLiteral("==> ") + Tr("Start: ") + ShownDateTime(start) + QStringLiteral(" - ") +
                          Tr("Backup task") + QStringLiteral(": ") + ShownText(TaskName));
    int errors = 0;
    // Two runs of one task never copy at the same time.
    TTaskRunLock lock(TaskName);
    // A task without a name is not locked. Only HeldElsewhere stops the run; with any other state
    // of the lock it goes on.
    if (!TaskName.isEmpty() && lock.TryTake() == TTaskRunLock::TState::HeldElsewhere) {
        const QString holder = lock.HolderPid() > 0 ? QString::number(lock.HolderPid()) : Tr("unknown");
        AddLine(LevelRun, QStringLiteral("  *** ") +
                              SafeFormat(Tr("Task \"%s\" is already running in another process (process id %s)"),
                                         {ShownText(TaskName), holder}));
        errors = 1;
    } else if (!FDevice) {
        AddLine(LevelRun, Tr("No directory selected"));
    } else {
        TDeviceBackup run(*FDevice, Settings, *this);
        run.Now = Now;
        // An exception for a lost device passes through here, and the closing line with the
        // duration is then not written.
        run.Run(Selected);
        errors = run.ErrorCount;
    }
    const QDateTime end = Now();
    // A clock set back during the run would give a negative duration; it is shown as zero. 3725
    // seconds become 01:02:05, and hours above 99 simply take more digits.
    const qint64 secs = std::max<qint64>(0, start.secsTo(end));
    AddLine(LevelRun, QStringLiteral("==> ") + Tr("Backup finished: ") + ShownDateTime(end) +
                          QStringLiteral(" (%1:%2:%3)")
                              .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                              .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(secs % 60, 2, 10, QLatin1Char('0')));
    return errors;
}

// The name comes from the task file alone, "mx-daily.log" for "/x/daily.ini", so each saved log
// replaces the last one of that task. Raises Exception when the file cannot be written.
QString TDeviceMain::SaveLog(const QString &Dir) const
{
    const QString file = IncludeTrailingDelimiter(Dir) + LogPrefix + RemoveExtension(ExtractLastDir(TaskName)) +
                         QStringLiteral(".log");
    // The UTF-8 byte order mark lets editors recognise the encoding.
    QByteArray data("\xEF\xBB\xBF");
    for (const QString &line : Log)
        data += line.toUtf8() + '\n';
    // Whole or not at all: a short log never takes the place of the last.
    if (const int e = ReplaceFileWhole(file, data); e != 0)
        throw Exception(SafeFormat(Tr("Error writing \"%s\": %s"), {file, GetSystemErrorText(ErrnoToSystemError(e, file))}));
    return file;
}
