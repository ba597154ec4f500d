/*
 * Copies chosen folders of a portable device into a destination on disk, logging as it goes. Run
 * checks the expanded destination and sets the staging tag and zip flag that the lower methods
 * read. CopyFolder then recurses: it creates the folder, clears old staging files, descends into
 * the subfolders and only afterwards passes the folder's own files to CopyFile. CopyFile tests
 * name, filter and overwrite mode before it fetches any contents, then copies to a staging file
 * and renames it. A failed file or folder is counted and the walk goes on, but a lost device ends
 * the run by exception.
 */
#include "devices/DeviceBackup.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/fs/XlFileUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/StoredDates.h"
#include "core/settings/VxUtils.h"
#include "core/text/DateTime.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"
#include "core/transfer/WinCopyThread.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>

namespace {

constexpr int LevelRun = 0;
constexpr int LevelFolder = 2;
constexpr int LevelFile = 4;
// A FILETIME tick is 100 ns.
constexpr std::uint64_t FileTimeTicksPerMs = 10000;

// Whole milliseconds since the FILETIME epoch, the rest cut off: 20,000 and 29,999 ticks both give
// 2. Both sides of the overwrite test must come through here to be comparable.
qint64 FileTimeMs(const FILETIME &Time)
{
    return qint64(FileTimeToUInt64(Time) / FileTimeTicksPerMs);
}

// Some locales end short day names in a dot ("Mo."); the dots go before the name is made fit for a
// path.
QString NameWithoutDots(QString Name)
{
    return SafeVolumeName(Name.remove(QLatin1Char('.')));
}

// The first object up from Object (itself included) whose name cannot be
// a file name; nullptr when all can.
const TPortableDeviceObject *UnsafeAncestor(const TPortableDeviceContent &Content,
                                            const TPortableDeviceObject *Object)
{
    // The step limit ends the walk even if parent indexes should form a loop, since a chain
    // without repeats cannot be longer than the object count.
    for (int steps = 0; Object && steps <= Content.ObjectCount(); ++steps) {
        const TObjectType type = Object->ObjectType();
        if (type == otDevice)
            return nullptr;
        // A root object may have an empty name; any other object without a usable name is
        // reported.
        if (!IsSafeObjectName(Object->FileName()) && !(type == otRoot && Object->FileName().isEmpty()))
            return Object;
        Object = Content.GetObject(Object->ParentIndex());
    }
    return nullptr;
}

} // namespace

QString DeviceLogLine(int Level, const QString &Text)
{
    return QString(Level, QLatin1Char(' ')) + Text;
}

QString ExpandDeviceDestination(const QString &Text, const QString &DeviceName, const QDate &Date)
{
    const QLocale locale = QLocale();
    const int dow = Date.dayOfWeek();
    int isoYear = 0;
    // The ISO week can belong to the neighbouring year: for 1 January 2021 %week% gives "53" while
    // %year% gives "2021".
    const int week = Date.weekNumber(&isoYear);
    // Numbers are padded so that folders sort by name: 5 February gives %day% "036". %wom% counts
    // blocks of seven days from the first of the month, not calendar weeks: day 7 gives 1, day 15
    // gives 14 / 7 + 1 = 3, day 31 gives 5.
    const QList<std::pair<const char *, QString>> values = {
        {"%device%", SafeVolumeName(DeviceName)},
        {"%date%", Date.toString(QStringLiteral("yyyy-MM-dd"))},
        {"%yaw%", FormatYearAndWeek(Date)},
        {"%dow%", NameWithoutDots(locale.dayName(dow, QLocale::ShortFormat))},
        {"%ldow%", NameWithoutDots(locale.dayName(dow, QLocale::LongFormat))},
        {"%dnw%", QString::number(dow)},
        {"%day%", QStringLiteral("%1").arg(Date.dayOfYear(), 3, 10, QLatin1Char('0'))},
        {"%week%", QStringLiteral("%1").arg(week, 2, 10, QLatin1Char('0'))},
        {"%dom%", Date.toString(QStringLiteral("dd"))},
        {"%wom%", QString::number((Date.day() - 1) / 7 + 1)},
        {"%month%", Date.toString(QStringLiteral("MM"))},
        {"%lmonth%", NameWithoutDots(locale.standaloneMonthName(Date.month(), QLocale::LongFormat))},
        {"%year%", Date.toString(QStringLiteral("yyyy"))},
    };
    QString result = Text;
    // The names are replaced one after another in the result so far, so text brought in by one
    // value is still open to the names further down the list.
    for (const auto &[name, value] : values)
        result.replace(QLatin1String(name), value, Qt::CaseInsensitive);
    return result;
}

// CopyFile passes T already converted to local time, so that it is measured on the same calendar
// as Today.
bool IsDeviceFileSelected(const TTextFilter &Filter, const TTimePeriod &TimeSlot, const QString &Name,
                          TDateTime T, TDateTime Today)
{
    if (!Filter.MatchesFilter(Name))
        return false;
    // Relies on the order of the enum: modes after tmPrevDays select no file at all.
    if (TimeSlot.Mode > tmPrevDays)
        return false;
    return IsTimeInPeriod(TimeSlot, T, Today, 0);
}

// The comparison is strict: a copy at 4999 ms is replaced by a file at 5000 ms, one at 5000 ms is
// kept. An unknown mode acts like the most careful one and copies only what is missing.
bool DeviceFileNeedsCopy(int Overwrite, bool DestExists, qint64 DestTimeMs, qint64 TMs)
{
    switch (Overwrite) {
    case omWhenOlder:
        return !DestExists || DestTimeMs < TMs;
    case omAlways:
        return true;
    default:
        return !DestExists;
    }
}

// All three are kept as references and must outlive this object.
TDeviceBackup::TDeviceBackup(TPortableDevice &Device, const TDeviceTaskSettings &Settings, TDeviceBackupLog &Log)
    : FDevice(Device), FSettings(Settings), FLog(Log)
{
}

// ErrorCount is not reset by Run, so it adds up over all selected folders. The line goes out at
// level 0 because the text brings its own blanks.
void TDeviceBackup::Error(const QString &Text)
{
    ++ErrorCount;
    FLog.AddLine(LevelRun, QStringLiteral("  *** ") + Text);
}

void TDeviceBackup::Run(const QList<int> &Selected)
{
    if (Selected.isEmpty()) {
        FLog.AddLine(LevelRun, Tr("No directory selected"));
        return;
    }
    FStagingTag = NewStagingTag();
    TPortableDeviceContent &content = *FDevice.Content();
    // Expanded once for the whole run, so a run that passes midnight stays in the folder of the
    // day it started.
    const QString dest = ExpandDeviceDestination(FSettings.Destination, FDevice.DeviceName(), Now().date());
    // A destination must name a folder of its own: never the root, never a
    // path relative to wherever the program was started.
    const QString cleaned = ExpandRelativePath(QStringLiteral("/"), dest);
    // The root test looks at the cleaned path, the other two at the text as expanded. ".." is
    // refused only as a whole path part: "/a/../b" fails this test, "/a/b..c" does not.
    if (!IsAbsolutePath(dest) || IsDriveRoot(ExcludeTrailingDelimiter(cleaned)) ||
        dest.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        Error(SafeFormat(Tr("The destination directory \"%s\" cannot be used"), {ShownText(dest)}));
        return;
    }
    // Zip needs both settings. An excluded type still gets the ".zip" name and coZipCompress then,
    // only without coCompress.
    FZip = FSettings.Compress && FSettings.CompressAsZip;
    for (int index : Selected) {
        FileCount = 0;
        const TPortableDeviceObject *object = content.GetObject(index);
        if (!object)
            continue;
        const QString root = IncludeTrailingDelimiter(dest) + object->Path();
        FLog.AddLine(LevelFolder, Tr("Destination directory: ") + ShownText(root));
        // The path joined above can carry the names of parent folders too, so the chain upwards is
        // checked here; CopyFolder checks just the names below.
        if (const TPortableDeviceObject *bad = UnsafeAncestor(content, object)) {
            Error(SafeFormat(Tr("The name \"%s\" cannot be used as a file name: skipped"), {bad->DisplayName()}));
            continue;
        }
        CopyFolder(index, root, QString());
        if (FileCount == 0)
            FLog.AddLine(LevelFolder, Tr("No files copied"));
        else if (FileCount == 1)
            FLog.AddLine(LevelFolder, Tr("1 file copied"));
        else
            FLog.AddLine(LevelFolder, SafeFormat(Tr("%u files copied"), {FileCount}));
    }
}

// Sub is the path below Root, empty for the selected folder itself; each level of recursion
// appends one checked name, such as "A" and then "A/B".
void TDeviceBackup::CopyFolder(int Index, const QString &Root, const QString &Sub)
{
    TPortableDeviceContent &content = *FDevice.Content();
    const TPortableDeviceObject *folder = content.GetObject(Index);
    if (!folder)
        return;
    const QString dir = Sub.isEmpty() ? Root : JoinPath(Root, Sub);
    // Without the directory nothing below it can be written, so the whole subtree is left out at
    // the cost of one error.
    if (!XlForceDirectories(dir)) {
        Error(SafeFormat(Tr("Cannot create the directory \"%s\": %s"), {ShownText(dir), FormatLastSystemError()}));
        return;
    }
    RemoveLeftovers(*folder, dir);
    TDateTime today = 0;
    TryQDateTimeToDateTime(Now(), today);
    for (int i = 0; i < folder->ChildCount(); ++i) {
        const TPortableDeviceObject *child = folder->GetChild(i);
        if (!child || child->ObjectType() != otFolder)
            continue;
        if (!IsSafeObjectName(child->FileName())) {
            Error(SafeFormat(Tr("The name \"%s\" cannot be used as a file name: skipped"), {child->DisplayName()}));
            continue;
        }
        CopyFolder(child->Index(), Root, Sub.isEmpty() ? child->FileName() : JoinPath(Sub, child->FileName()));
    }
    // Logged after the recursion, so that the file lines below directly follow the name of their
    // own folder.
    FLog.AddLine(LevelFolder, Tr("Subdirectory: ") + folder->Path());
    FLog.ShowFolder(Tr("Subdirectory: ") + folder->Path());
    // A folder the walk could not list holds files that are not copied.
    const TErrorList &failed = content.ErrorObjects();
    for (int i = 0; i < failed.Count(); ++i) {
        if (failed.ObjectID(i) == folder->ObjectID())
            Error(SafeFormat(Tr("The directory \"%s\" could not be read: %s"), {folder->Path(), failed.ErrorText(i)}));
    }
    for (int i = 0; i < folder->ChildCount(); ++i) {
        const TPortableDeviceObject *child = folder->GetChild(i);
        if (child && child->ObjectType() == otFile)
            CopyFile(*child, dir, today);
    }
}

QString TDeviceBackup::DestinationName(const QString &Name) const
{
    // Zip is asked first because it renames every file. For an excluded type "a.x" becomes
    // "a.x.zip" in zip mode and stays "a.x" in gzip mode.
    if (FZip)
        return Name + QStringLiteral(".zip");
    if (Compressed(Name))
        return Name + QStringLiteral(".gz");
    return Name;
}

// DestinationName and CopyFile both ask here, which keeps the ".gz" ending and the copy option in
// step.
bool TDeviceBackup::Compressed(const QString &Name) const
{
    // A name without extension is listed by the marker "<ohne>".
    return FSettings.Compress
           && !FSettings.NoCompTypes.contains(NormalizeExtension(GetExtension(Name)), Qt::CaseInsensitive);
}

void TDeviceBackup::RemoveLeftovers(const TPortableDeviceObject &Folder, const QString &Dir)
{
    // Only the staging files of copies this run makes here go (a run that
    // was killed left them), never a file that merely looks like one.
    QSet<QString> targets;
    for (int i = 0; i < Folder.ChildCount(); ++i) {
        const TPortableDeviceObject *child = Folder.GetChild(i);
        if (child && child->ObjectType() == otFile && IsSafeObjectName(child->FileName()))
            targets.insert(DestinationName(child->FileName()));
    }
    // True keeps the file: it is itself the name of a copy, has no final name as a staging file,
    // or belongs to a copy not made from this folder.
    RemoveOrphanedStagingFiles(Dir, [&targets](const QString &Path) {
        const QString name = ExtractLastDir(Path);
        const QString staged = CopyStagingFinalName(name);
        return targets.contains(name) || staged.isEmpty() || !targets.contains(staged);
    });
}

// Called after Error, so the file that failed is already logged and counted when the exception
// leaves.
void TDeviceBackup::EndIfDeviceGone()
{
    // An unplugged device fails every file after this one: the run ends
    // here, as any failure of the device layer ends it.
    if (!FDevice.Connection().Connected())
        throw EOleSysError(QStringLiteral("TDeviceBackup.CopyFile:IPortableDevice"), DeviceGoneCode(),
                           DeviceGoneText());
}

void TDeviceBackup::CopyFile(const TPortableDeviceObject &File, const QString &Dir, TDateTime Today)
{
    const QString name = File.FileName();
    if (!IsSafeObjectName(name)) {
        Error(SafeFormat(Tr("The name \"%s\" cannot be used as a file name: skipped"), {File.DisplayName()}));
        return;
    }
    TFileData probe;
    QString error;
    // Only the write time of this first call is used; the contents are asked for once the file is
    // known to need copying.
    File.GetFileData(probe, false, error);
    const FILETIME ft = probe.TimeStamps.LastWriteTime;
    // The time slot holds days of the user's calendar.
    const TDateTime t = FileTimeToLocalDateTime(ft);
    if (!IsDeviceFileSelected(FSettings.Filter, FSettings.TimeSlot, name, t, Today))
        return;
    const bool compress = Compressed(name);
    const QString dest = JoinPath(Dir, DestinationName(name));
    TCopyOptions options{coOverwrite, coTimeStamp};
    if (FZip)
        options.Include(coZipCompress);
    if (compress)
        options.Include(coCompress);
    // The test is for the name with its ending: after gzip is switched on, an existing "a.txt"
    // does not count, as the copy is now "a.txt.gz".
    const bool exists = XlFileExists(dest, false);
    const QString action = exists ? Tr("Updated") : Tr("Copied");
    const qint64 destMs = exists ? FileTimeMs(XlGetLastWriteFileTime(dest)) : 0;
    if (!DeviceFileNeedsCopy(FSettings.Overwrite, exists, destMs, FileTimeMs(ft))) {
        FLog.AddLine(LevelFile, Tr("- Skipped: ") + name);
        return;
    }
    FLog.AddLine(LevelFile, QStringLiteral("+ ") + action + QStringLiteral(": ") + name);
    // Lets pending events run, such as repainting the log, so handlers may run here while File is
    // still in use.
    QCoreApplication::processEvents();
    TFileData data;
    if (!File.GetFileData(data, true, error)) {
        Error(error);
        EndIfDeviceGone();
        return;
    }
    const QString staging = CopyStagingName(dest, FStagingTag);
    // The thread lives only in the block below and is gone before the staging file is renamed; its
    // error texts must therefore be fetched inside.
    int result = 0;
    QString text;
    {
        TWinCopyThread thread(data, staging, nullptr, options);
        data = TFileData();
        thread.Start();
        thread.WaitUntilDone();
        result = thread.ErrorWord();
        text = result ? FormatFileError(result, dest, thread.SysErrMsg()) : QString();
    }
    // A failed rename is turned into rsWrite, so that it takes the same way out as a failed copy.
    if (!result) {
        if (const int code = XlReplaceFile(staging, dest)) {
            result = rsWrite;
            text = FormatFileError(rsWrite | eoCopy, dest, FormatSystemError(std::uint32_t(code)));
        }
    }
    if (result) {
        XlDeleteFileIfExists(staging, true);
        Error(text);
        EndIfDeviceGone();
        return;
    }
    // Counted only once the copy has its final name.
    ++FileCount;
    // Under omWhenOlder the next run compares this time with the device's; an unchanged file then
    // compares equal and is skipped.
    SetLastWriteFileTime(dest, ft, false);
    if (FSettings.ArchBit)
        XlFileSetAttr(dest, int(faArchive));
}
