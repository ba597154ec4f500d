/*
 * Turns a device backup set-up into INI text and back, for two files with different scope. The
 * options, filter and time slot pass through the same helpers for both, so their keys and fallback
 * rules cannot drift apart. Around them a task adds device, destination and folders, while the
 * program settings add the window place and the destination history. Reading repairs rather than
 * fails: a value out of range falls back to a default, and several missing keys leave what the
 * caller's settings already hold.
 */
#include "devices/DeviceTask.h"

#include "core/fs/PathUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/settings/ListUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/StoredDates.h"
#include "core/sys/InitProg.h"
#include "core/text/DateTime.h"

#include <QDir>

#include <algorithm>

namespace {

const QString SecConfig = QStringLiteral("Config");
const QString SecFilter = QStringLiteral("FileFilter");
const QString SecTime = QStringLiteral("TimeSlot");
const QString SecDirs = QStringLiteral("Directories");
const QString SecDestination = QStringLiteral("Destination");
// Stands for a list emptied on purpose. ReadOptions takes an empty or missing value as "keep the
// current list", so without the mark the default types would come back.
const QString EmptyListMark = QStringLiteral("#");
// "Dir00" .. "Dir99", then "Dir100" ...
constexpr int DirNumberDigits = 2;
// More folders than any device shows: a hand-edited count cannot make the
// reader loop for long.
constexpr int MaxDirCount = 100000;
constexpr int DefaultDays = 7;
constexpr int DefaultDayTimeHour = 6;
constexpr int MonthsBack = 12;

const char *const DefaultNoComp =
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,ott,pdf,"
    "png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";

// The width is a minimum and cuts nothing: index 7 gives "Dir07", 123 gives "Dir123". Saving and
// loading both build their keys here, so a change of the pattern makes older tasks lose their
// folders.
QString DirKey(int Index)
{
    return QStringLiteral("Dir%1").arg(Index, DirNumberDigits, 10, QLatin1Char('0'));
}

TDateTime DateOf(const QDate &Date)
{
    TDateTime d = 0;
    EncodeDateTime(Date, 0, d);
    return d;
}

void WriteProgramInfo(TUnicodeIniFile &Ini)
{
    Ini.WriteProgramInfo(QStringLiteral("Program"), ProgramName);
    Ini.WriteProgramInfo(QStringLiteral("Version"), GetProgramVersionText(4, QStringLiteral("0.0.0.0")));
}

void WriteOptions(TUnicodeIniFile &Ini, const TDeviceTaskSettings &S)
{
    // The enumerator's number is stored, here 0 to 2, and likewise for the filter and time modes
    // below. Reordering one of these enums would change the meaning of files already saved.
    Ini.WriteInteger(SecConfig, QStringLiteral("Overwrite"), S.Overwrite);
    Ini.WriteBool(SecConfig, QStringLiteral("ArchBit"), S.ArchBit);
    Ini.WriteBool(SecConfig, QStringLiteral("Compress"), S.Compress);
    // Zip is stored only together with Compress, and ReadOptions applies the same condition, so a
    // hand-edited file cannot set it alone.
    Ini.WriteBool(SecConfig, QStringLiteral("CompressAsZip"), S.Compress && S.CompressAsZip);
    Ini.WriteString(SecConfig, QStringLiteral("NoCompTypes"),
                    S.NoCompTypes.isEmpty() ? EmptyListMark : S.NoCompTypes.join(QLatin1Char(',')));
}

void WriteFilterAndTime(TUnicodeIniFile &Ini, const TDeviceTaskSettings &S)
{
    Ini.WriteBool(SecFilter, QStringLiteral("Regular"), S.Filter.Regular());
    Ini.WriteInteger(SecFilter, QStringLiteral("FilterMode"), int(S.Filter.Mode()));
    Ini.WriteString(SecFilter, QStringLiteral("Filter"), S.Filter.Filter());
    Ini.WriteInteger(SecTime, QStringLiteral("TimeMode"), int(S.TimeSlot.Mode));
    Ini.WriteInteger(SecTime, QStringLiteral("Days"), S.TimeSlot.Days);
    WriteIniTime(Ini, SecTime, QStringLiteral("DayTime"), S.TimeSlot.DayTime);
    WriteIniDate(Ini, SecTime, QStringLiteral("DateFrom"), S.TimeSlot.Dat1);
    WriteIniDate(Ini, SecTime, QStringLiteral("DateTo"), S.TimeSlot.Dat2);
}

// The options shared by both files, read by the same rules.
void ReadOptions(const TMemIniFile &Ini, TDeviceTaskSettings &S)
{
    S.Overwrite = Ini.ReadInteger(SecConfig, QStringLiteral("Overwrite"), omWhenOlder);
    if (S.Overwrite < omWhenOlder || S.Overwrite > omNever)
        S.Overwrite = omWhenOlder;
    S.ArchBit = Ini.ReadBool(SecConfig, QStringLiteral("ArchBit"), false);
    S.Compress = Ini.ReadBool(SecConfig, QStringLiteral("Compress"), false);
    S.CompressAsZip = S.Compress && Ini.ReadBool(SecConfig, QStringLiteral("CompressAsZip"), false);
    // Three cases: "#" empties the list, a missing or blank value keeps the one in S, and other
    // text replaces it after clean-up.
    const QString types = Ini.ReadString(SecConfig, QStringLiteral("NoCompTypes"), QString()).trimmed();
    if (types == EmptyListMark)
        S.NoCompTypes.clear();
    else if (!types.isEmpty())
        S.NoCompTypes = NoCompTypesFromText(types);

    TTextFilter &f = S.Filter;
    // The kind of filter is set before MatchAll is asked for a text and before SetFilter takes
    // one, so that both work on the kind named in the settings.
    f.SetRegular(Ini.ReadBool(SecFilter, QStringLiteral("Regular"), false));
    int mode = Ini.ReadInteger(SecFilter, QStringLiteral("FilterMode"), fmOff);
    f.SetMode(mode >= fmOff && mode <= fmExclude ? TFilterMode(mode) : fmOff);
    QString text = Ini.ReadString(SecFilter, QStringLiteral("Filter"), f.MatchAll());
    // The mask "*.*" counts as "everything" for both kinds of filter; taken literally as a regular
    // expression it would be invalid, since it starts with a quantifier.
    if (text == QLatin1String("*.*"))
        text = f.MatchAll();
    try {
        f.SetFilter(text);
    } catch (const EFilterError &) {
        // An expression that cannot be used leaves the match-all rule.
    }
    // A plain "*" makes no choice among files, so the filter is switched off whatever FilterMode
    // says. This must follow SetMode above, which would otherwise turn it on again.
    if (!f.Regular() && text == QLatin1String("*"))
        f.SetMode(fmOff);

    TTimePeriod &t = S.TimeSlot;
    t.Days = Ini.ReadInteger(SecTime, QStringLiteral("Days"), t.Days);
    const int timeMode = Ini.ReadInteger(SecTime, QStringLiteral("TimeMode"), int(t.Mode));
    t.Mode = timeMode >= tmAll && timeMode <= tmPrevDays ? TTimeMode(timeMode) : tmAll;
    // A missing value keeps what the slot holds, but one that cannot be read switches the whole
    // slot to all files. The mode therefore has to be set before these calls, or it would undo the
    // reset.
    const auto readText = [&](const char *Key, bool (*Reader)(const QString &, TDateTime &), TDateTime &Value) {
        const QString v = Ini.ReadString(SecTime, QLatin1String(Key), QString());
        if (!v.isEmpty() && !Reader(v, Value))
            t.Mode = tmAll;
    };
    readText("DayTime", TryReadStoredTime, t.DayTime);
    readText("DateFrom", TryReadStoredDate, t.Dat1);
    readText("DateTo", TryReadStoredDate, t.Dat2);
}

} // namespace

// Fresh settings start with usable values, which is what remains when they are read from a file
// lacking the type list or time slot keys.
TDeviceTaskSettings::TDeviceTaskSettings() : NoCompTypes(DefaultNoCompTypes())
{
    SetTimeSlotDefaults(QDate::currentDate());
}

void TDeviceTaskSettings::SetTimeSlotDefaults(const QDate &Today)
{
    TimeSlot = TTimePeriod();
    TimeSlot.Mode = tmAll;
    TimeSlot.Days = DefaultDays;
    // The time is a fraction of a day: 6 / 24 = 0.25. Converting before the division matters, as
    // integers would give 0, which is midnight.
    TimeSlot.DayTime = TDateTime(DefaultDayTimeHour) / 24;
    TimeSlot.Dat2 = DateOf(Today);
    // addMonths moves to the last valid day of a shorter month: 29 February 2024 gives 28 February
    // 2023.
    TimeSlot.Dat1 = DateOf(Today.addMonths(-MonthsBack));
}

QStringList DefaultNoCompTypes()
{
    return NoCompTypesFromText(QString::fromLatin1(DefaultNoComp));
}

// Duplicates are found without regard to case and the first spelling stays: " .ZIP,zip,,7z"
// becomes "7z", "ZIP".
QStringList NoCompTypesFromText(const QString &Text)
{
    QStringList list;
    for (QString t : Text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        t = t.trimmed();
        while (t.startsWith(QLatin1Char('.')))
            t.remove(0, 1);
        if (!t.isEmpty() && !list.contains(t, Qt::CaseInsensitive))
            list.append(t);
    }
    std::sort(list.begin(), list.end(),
              [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return list;
}

void SaveDeviceTask(const QString &FileName, const TDeviceTaskSettings &Settings)
{
    // Starting anew keeps DirNN keys of a longer earlier list from staying behind.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, true);
    WriteProgramInfo(ini);
    ini.WriteString(SecConfig, QStringLiteral("DeviceName"), Settings.DeviceName);
    ini.WriteString(SecConfig, QStringLiteral("Destination"), Settings.Destination);
    WriteOptions(ini, Settings);
    WriteFilterAndTime(ini, Settings);
    for (int i = 0; i < Settings.Directories.size(); ++i)
        ini.WriteString(SecDirs, DirKey(i), Settings.Directories.at(i));
    // The reader goes by this count, not by the keys present: three folders give Dir00 to Dir02
    // and a count of 3.
    ini.WriteInteger(SecConfig, QStringLiteral("DirCount"), int(Settings.Directories.size()));
    ini.UpdateFile();
}

QString ReadDeviceTaskDeviceName(const TMemIniFile &Ini)
{
    return Ini.ReadString(SecConfig, QStringLiteral("DeviceName"), QString());
}

// Device and destination become empty when their keys are missing. Directories stays untouched;
// the folders come from ReadDeviceTaskDirectories.
void ReadDeviceTaskOptions(const TMemIniFile &Ini, TDeviceTaskSettings &Settings)
{
    Settings.DeviceName = ReadDeviceTaskDeviceName(Ini);
    Settings.Destination = Ini.ReadString(SecConfig, QStringLiteral("Destination"), QString());
    ReadOptions(Ini, Settings);
}

QStringList ReadDeviceTaskDirectories(const TMemIniFile &Ini)
{
    // A missing or negative count gives an empty list.
    const int count = std::clamp(Ini.ReadInteger(SecConfig, QStringLiteral("DirCount"), 0), 0, MaxDirCount);
    QStringList dirs;
    for (int i = 0; i < count; ++i) {
        const QString path = Ini.ReadString(SecDirs, DirKey(i), QString());
        // A gap does not end the list: with a count of 3 and no Dir01, Dir00 and Dir02 are
        // returned.
        if (!path.isEmpty())
            dirs.append(path);
    }
    return dirs;
}

void LoadDeviceProgramSettings(const QString &FileName, TDeviceTaskSettings &Settings,
                               TDeviceProgramSettings &Program)
{
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
    // The values passed in serve as defaults, so a fresh Program keeps -1 where no place was
    // saved.
    Program.Top = ini.ReadInteger(SecConfig, QStringLiteral("Top"), Program.Top);
    Program.Left = ini.ReadInteger(SecConfig, QStringLiteral("Left"), Program.Left);
    ReadOptions(ini, Settings);
    LoadHistoryEx(ini, SecDestination, QString(), Program.DestinationHistory, DestinationHistoryCount, false);
}

void SaveDeviceProgramSettings(const QString &FileName, const TDeviceTaskSettings &Settings,
                               const TDeviceProgramSettings &Program)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false);
    WriteProgramInfo(ini);
    ini.WriteInteger(SecConfig, QStringLiteral("Top"), Program.Top);
    ini.WriteInteger(SecConfig, QStringLiteral("Left"), Program.Left);
    WriteOptions(ini, Settings);
    WriteFilterAndTime(ini, Settings);
    SaveHistoryEx(ini, SecDestination, QString(), true, Program.DestinationHistory, DestinationHistoryCount, false);
    ini.UpdateFile();
}

QString DeviceTaskFileName(const QString &Name, const QString &TaskDir)
{
    // Placeholders are expanded first, so one that yields an absolute path is not put behind
    // TaskDir. For example, "daily" in "/tasks/" becomes "/tasks/daily.mxj".
    QString file = ExpandRelativePath(TaskDir, ExpandPathPlaceholders(Name));
    return AddExtension(file, QString::fromLatin1(DeviceTaskExtension), 0);
}

QString DeviceTaskDir(const QString &SettingsDir, const QString &DocumentsDir)
{
    const QString ini = IncludeTrailingDelimiter(SettingsDir) + QStringLiteral("Voskarex.ini");
    QString dir = TUnicodeIniFile::CreateForRead(ini).ReadString(SecConfig, QStringLiteral("JobDir"), QString());
    // The fallback folder is neither checked nor created here, so a caller cannot rely on its
    // existence.
    if (dir.isEmpty() || !XlDirectoryExists(dir))
        dir = IncludeTrailingDelimiter(DocumentsDir) + QStringLiteral("Voskarex/");
    // A relative folder is resolved against the current directory of the process; an absolute one
    // stays as it is.
    return IncludeTrailingDelimiter(QDir::current().absoluteFilePath(dir));
}
