// Log names, task descriptions and the texts of log modes, run results,
// copy actions, captions and the program version.

#include "core/settings/VxUtils.h"

#include "core/text/ExtSysUtils.h"
#include "core/sys/InitProg.h"
#include "core/settings/LogMode.h"
#include "core/fs/MountTable.h"
#include "core/text/NumberUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/fs/WinDevUtils.h"

#include <QDir>

#include <algorithm>
#include <climits>

namespace {

// The keys of a task file read from this section here include LogName, Destination, DirCount and
// SyncMode; source folders have sections of their own, named Dir000 and up.
const QString GlobalSection = QStringLiteral("Global");
const QString TaskNamePlaceholder = QStringLiteral("%taskname%");
const QString DestPlaceholder = QStringLiteral("%dest%");

// Mount point of the volume holding Path, without a trailing "/" ("" for the
// root and when there is none).
QString MountPointOf(const QString &Path)
{
    return IsAbsolutePath(Path) ? TrimRightChar(GetVolumeMountPoint(Path), PathDelimiter) : QString();
}

// Works on a copy of Dest because ResolveVolumePath rewrites its path argument. Result 1 means the
// label was filled in from a ":LABEL:" path. With 0 the path is an ordinary one, so the label is
// asked from the volume, and for local paths only. Any other result means an unmounted volume or
// an empty path, and the label is dropped so that the placeholder expands to nothing. The prompt
// argument is false, so building a log name never stops to ask for a medium.
QString VolumeLabelOf(const QString &Dest)
{
    QString path = Dest, label;
    switch (ResolveVolumePath(path, label, false)) {
    case 1:
        break;
    case 0:
        label = IsLocalDrivePath(path) ? GetVolumeLabel(path) : QString();
        break;
    default:
        label.clear();
    }
    return SafeVolumeName(label.trimmed());
}

// Index is the position of the matched name in LogPlaceholders, so the order of these cases must
// follow that list: inserting or moving an entry there shifts the meaning of the numbers here. An
// index without a case gives an empty string.
QString LogPlaceholderValue(int Index, const QString &Dest)
{
    const QDateTime now = GetPlaceholderEnvironment().Now();
    switch (Index) {
    case 0:
        return now.toString(QStringLiteral("yyyy-MM-dd"));
    case 1:
        return now.toString(QStringLiteral("HHmmss"));
    case 2:
        return FormatYearAndWeek(now.date());
    case 3:
        return now.toString(QStringLiteral("yyyy-MM"));
    case 4:
        return now.toString(QStringLiteral("yyyy"));
    case 5:
        return GetPlaceholderEnvironment().UserName();
    case 6:
        return GetPlaceholderEnvironment().ComputerName();
    case 7:
        // Log names go on with "/": a volume root must not give "//".
        return Dest.size() > 1 ? TrimRightChar(Dest, PathDelimiter) : Dest;
    case 8:
        // The volume label is resolved before the mount point is looked up, because MountPointOf
        // answers "" for a path that is not absolute.
        return MountPointOf(GetVolumePath(Dest, false));
    case 9:
        return VolumeLabelOf(Dest);
    }
    return QString();
}

// The task file's name without folder and extension.
QString TaskName(const QString &TaskFile)
{
    return RemoveExtension(ExtractLastDir(TaskFile));
}

// Replaces all occurrences, ignoring case. QString::replace changes the string in place, hence the
// copy of Name.
QString ReplaceTaskName(const QString &Name, const QString &TaskFile)
{
    QString result = Name;
    return result.replace(TaskNamePlaceholder, TaskName(TaskFile), Qt::CaseInsensitive);
}

// Looks at the start of the name alone. There the destination decides which folder the log lies
// in, so callers check that it is available; a "%dest%" further on is expanded like the other
// placeholders, without that check.
bool BeginsWithDest(const QString &Name)
{
    return Name.startsWith(DestPlaceholder, Qt::CaseInsensitive);
}

// Plain concatenation is enough because GetLogDir ends its result with "/".
QString InLogDir(const QString &Name)
{
    return IsAbsolutePath(Name) ? Name : GetLogDir() + Name;
}

} // namespace

// iaQuietError satisfies both this test and IsErrorPromptMode: the status window is hidden but
// errors are still shown. Neither function can therefore be replaced by the negation of the other.
bool IsQuietMode(TInteraction Mode)
{
    return Mode == iaQuiet || Mode == iaQuietError;
}

bool IsErrorPromptMode(TInteraction Mode)
{
    return Mode == iaPrompt || Mode == iaErrorPrompt || Mode == iaQuietError;
}

// ---- Log names --------------------------------------------------------------------

QString ExpandLogPlaceholders(const QString &Text, const QString &Dest)
{
    // Example: "%dest%/x.log" with Dest "/mnt/bak/" matches at i = 0, appends "/mnt/bak" and moves
    // i on by 6, the length of "%dest%". The rest is copied character by character, giving
    // "/mnt/bak/x.log".
    QString result;
    int i = 0;
    while (i < Text.size()) {
        int index = -1;
        if (Text[i] == QLatin1Char('%')) {
            // The search ends at the first match, so if one placeholder name were the beginning of
            // another, the earlier entry of the list would win.
            for (int k = 0; k < LogPlaceholders.size() && index < 0; ++k)
                if (QStringView(Text).mid(i).startsWith(LogPlaceholders[k], Qt::CaseInsensitive))
                    index = k;
        }
        if (index < 0) {
            // A "%" that starts no known name is copied like any other character, so "100%" stays
            // as it is.
            result += Text[i++];
            continue;
        }
        result += LogPlaceholderValue(index, Dest);
        i += int(LogPlaceholders[index].size());
    }
    return result;
}

// The order of the steps matters. "%taskname%" goes first, so placeholder names that occur in the
// task file's own name are expanded by the later step, and a name that begins with "%dest%" only
// after this replacement is still recognised as lying in the destination.
QString ExpandLogFileName(const QString &LogName, const QString &TaskFile, const QString &Dest, bool AddLogDir)
{
    // An empty result tells the caller that there is no usable name. It differs from DefLogName,
    // which replaces a name whose destination is missing.
    if (LogName.isEmpty())
        return QString();
    QString result = LogName;
    if (result.contains(TaskNamePlaceholder, Qt::CaseInsensitive)) {
        if (TaskFile.isEmpty())
            return QString();
        result = ReplaceTaskName(result, TaskFile);
    }
    if (result.isEmpty())
        return result;
    // A name that does not begin with "%dest%" gets Dest as given, and no availability check. One
    // that does gets the path with its volume label resolved, since the result is used as a real
    // path.
    if (!BeginsWithDest(result))
        result = ExpandLogPlaceholders(result, Dest);
    else if (VolumePathAvailable(Dest))
        result = ExpandLogPlaceholders(result, GetVolumePath(Dest, false));
    else
        result = DefLogName;
    // The fallback DefLogName from above passes through this step as well.
    return AddLogDir ? InLogDir(result) : result;
}

// Passes no destination, and an empty path does not count as available, so a name beginning with
// "%dest%" becomes DefLogName here. ExpandTaskLogPath behaves the same way. The name is not put
// into the log folder.
QString ExpandTaskLogName(const QString &LogName, const QString &TaskFile)
{
    return ExpandLogFileName(LogName, TaskFile, QString(), false);
}

QString ExpandBackupLogName(const QString &LogName, const QString &TaskFile, const QString &Dest)
{
    return ExpandLogFileName(LogName, TaskFile, Dest, false);
}

QString ExpandTaskLogPath(const QString &LogName, const QString &TaskFile, bool AddLogDir)
{
    return ExpandLogFileName(LogName, TaskFile, QString(), AddLogDir);
}

QString GetBackupLogName(const QString &TaskFile)
{
    // A task file that does not exist is treated like an empty name, before anything tries to open
    // it.
    if (TaskFile.isEmpty() || !FileExists(TaskFile))
        return DefLogName;
    return GetBackupLogName(TUnicodeIniFile::CreateForRead(TaskFile));
}

QString GetBackupLogName(const TUnicodeIniFile &Task)
{
    QString name = Task.ReadString(GlobalSection, QStringLiteral("LogName"), QString());
    if (name.isEmpty())
        return DefLogName;
    // The task name is inserted before BeginsWithDest is asked, in the same order as in
    // ExpandLogFileName.
    name = ReplaceTaskName(name, Task.FileName());
    QString dest = Task.ReadString(GlobalSection, QStringLiteral("Destination"), QString());
    if (BeginsWithDest(name)) {
        // A log in a destination that is not there cannot be found either.
        if (!VolumePathAvailable(dest))
            return DefLogName;
        const int count = Task.ReadInteger(GlobalSection, QStringLiteral("BackupCount"), 1);
        const QString volume = Task.ReadString(QStringLiteral("Dir000"), QStringLiteral("Volume"), QString());
        // The destination folder may itself hold variables that depend on the backup count and on
        // the volume of the first source, section Dir000. They are expanded after the label is
        // resolved, so that the log is looked for in the expanded folder. For names without a
        // leading "%dest%" this is skipped and dest stays as written in the task file.
        dest = ExpandVolumeAndEnvVars(GetVolumePath(dest, false), volume, count);
    }
    return InLogDir(ExpandLogPlaceholders(name, dest));
}

QString GetTaskLogName(const QString &Section, const QString &TaskFile)
{
    if (TaskFile.isEmpty() || !FileExists(TaskFile))
        return DefLogName;
    const QString name =
        TUnicodeIniFile::CreateForRead(TaskFile).ReadString(Section, QStringLiteral("LogName"), QString());
    if (name.isEmpty())
        return DefLogName;
    // Here the placeholders are expanded before the task name is inserted, the reverse of
    // GetBackupLogName: text in the task file's name that looks like a placeholder stays
    // unchanged.
    return InLogDir(ReplaceTaskName(ExpandLogPlaceholders(name, QString()), TaskFile));
}

int GetDefaultLogMode(int KindBit)
{
    const int mode = ProgSettings.LogSettings.LogMode;
    // KindBit only decides whether the setting applies; the mask then removes the kind bits and
    // 0x80 from the result. With LogMode 0x4A, KindBit 8 gives 0x42, while KindBit 16 is not set
    // and gives 0.
    return (mode & KindBit) != 0 ? mode & 0x47 : 0;
}

QString GetLogModeText(int LogMode)
{
    // N_ marks the texts for translation and Tr looks them up at each call. GetLogLevel's result
    // is used as an index without a check, so it has to stay within 0 to 3.
    static const char *const levels[] = {N_("Off"), N_("Short"), N_("Long"), N_("Verbose")};
    const int level = GetLogLevel(LogMode);
    QString result = Tr(levels[level]);
    if (level == llOff)
        return result;
    QString letters;
    // The same option bit has a different letter for each level, and none at the verbose level. A
    // long log with this bit, 0x80 and 0x40 reads "Long (SEP)".
    if (LogMode & LogWarnings) {
        if (level == llLong)
            letters += QLatin1Char('S');
        else if (level == llShort)
            letters += QLatin1Char('W');
    }
    if (LogMode & 0x80)
        letters += QLatin1Char('E');
    if (LogMode & 0x40)
        letters += QLatin1Char('P');
    if (!letters.isEmpty())
        result += QStringLiteral(" (") + letters + QLatin1Char(')');
    return result;
}

QString GetLogIndent(int LogLevel)
{
    return LogLevel == 3 ? QStringLiteral("     -> ") : MakeBlanks(6);
}

QString GetTaskResultText(int ErrorStatus)
{
    // The order follows the status codes from ecTaskNotFound to ecInvalidTask, which must stay
    // consecutive; a new code needs its text at the matching place.
    static const char *const texts[] = {
        N_("Task not found"),
        N_("Destination path not found"),
        N_("Source directory not found"),
        N_("Errors during backup"),
        N_("The backup was aborted by the user or due to an error"),
        N_("Invalid task configuration"),
    };
    // The range check protects the array access. Status 4 takes index 3 and gives "Errors during
    // backup!"; 0 or 7 gives "Unexpected error!".
    const QString text = ErrorStatus >= ecTaskNotFound && ErrorStatus <= ecInvalidTask ? Tr(texts[ErrorStatus - ecTaskNotFound]) : Tr("Unexpected error");
    return text + QLatin1Char('!');
}

QString GetDirErrorText(int Code)
{
    if (Code == 2 || Code == 3)
        return Tr("Directory \"%s\" not found!");
    return Tr("Error accessing directory: \"%s\"");
}

QString GetCopyActionText(bool Restore, bool Compressed, bool Encrypted)
{
    const QString pack = Restore ? Tr("uncompressing") : Tr("compressing");
    const QString crypt = Restore ? Tr("decrypting") : Tr("encrypting");
    QString action;
    if (Compressed && Encrypted)
        action = pack + QLatin1Char(' ') + Tr("and") + QLatin1Char(' ') + crypt;
    else if (Compressed)
        action = pack;
    else if (Encrypted)
        action = crypt;
    else
        action = Tr("copying");
    // The words are translated in lower case because they can stand in the middle of the phrase;
    // only the first letter is raised, as in "Compressing and encrypting". An empty translation
    // has no first character, hence the check.
    if (!action.isEmpty())
        action[0] = action[0].toUpper();
    return action + QLatin1Char(' ') + Tr("of \"%s\" (%s) to \"%s\"");
}

// ---- Task descriptions ---------------------------------------------------------------

QString GetBackupMethodText(int DestMode, std::int64_t MaxZipSize)
{
    // Indexed by DestMode, so the position of each entry counts. The repeated text is intended for
    // two modes, 3 for separate files and 5 for zip archives.
    static const char *const methods[] = {
        N_("Separate directories for drives"),  N_("Full original directory structure"),
        N_("One directory without full path"),  N_("Separated by root directory"),
        N_("All files into one zip archive"),   N_("Separated by root directory"),
        N_("Separated by drive and subdirectory"), N_("Separated by subdirectory"),
    };
    const bool zip = DestMode >= FirstZipDestMode;
    QString result = (zip ? Tr("Zip archive(s)") : Tr("Separate files")) + QStringLiteral(" - ");
    // A mode outside the table adds no method name, and the text then ends after the dash.
    // MaxZipSize is looked at for zip modes only: mode 5 with a limit reads "Zip archive(s) -
    // Separated by root directory (<= ...)".
    if (DestMode >= DestModeByDrive && DestMode <= LastDestMode)
        result += Tr(methods[DestMode]);
    if (zip && MaxZipSize > 0)
        result += QStringLiteral(" (<= ") + SizeToStr(MaxZipSize) + QLatin1Char(')');
    return result;
}

QString GetTaskSourcesText(const TUnicodeIniFile &TaskIni)
{
    const int count = TaskIni.ReadInteger(GlobalSection, QStringLiteral("DirCount"), 0);
    if (count < 1)
        return Tr("No directory specified!");
    QStringList lines;
    // Counters from the file: summed so that no value can overflow the sums.
    std::int64_t files = 0;
    // Unsigned, so that a sum beyond 64 bits wraps around in a defined way instead of overflowing
    // a signed type.
    std::uint64_t bytes = 0;
    const auto sectionOf = [](int Index) { return QStringLiteral("Dir") + IntToStrZero(3, Index); };
    for (int i : NumberedNames(TaskIni.ReadSections(), count, sectionOf)) {
        const QString section = sectionOf(i);
        if (!TaskIni.ReadBool(section, QStringLiteral("Enabled"), false))
            continue;
        const QString source = DriveToVolumePath(TaskIni.ReadString(section, QStringLiteral("Source"), QString()),
                                                 TaskIni.ReadString(section, QStringLiteral("Volume"), QString()));
        // The length check keeps the root "/" from being trimmed to an empty line.
        lines.append(QStringLiteral("  ") + (source.size() > 1 ? TrimRightChar(source, PathDelimiter) : source));
        files += TaskIni.ReadInteger(section, QStringLiteral("FileCount"), 0);
        // The size is stored as two halves: ByteCountH 1 and ByteCountL 0 make 4294967296 bytes.
        // The mask keeps a low half stored as a negative number from spilling into the high half;
        // -1 counts as 0xFFFFFFFF.
        bytes += (std::uint64_t(TaskIni.ReadInt64(section, QStringLiteral("ByteCountH"), 0)) << 32)
                 | (std::uint64_t(TaskIni.ReadInt64(section, QStringLiteral("ByteCountL"), 0)) & 0xFFFFFFFF);
    }
    // FormatCountStr is given an int, so the 64-bit sum is limited to that range rather than cut
    // off. This line is added even when no folder is enabled.
    lines.append(QStringLiteral("  ")
                 + FormatCountStr(Tr("No files"), Tr("1 file totaling %s"), Tr("%u files totaling %s"),
                                  int(std::clamp<std::int64_t>(files, INT_MIN, INT_MAX)),
                                  SizeToStr(std::int64_t(bytes)), true));
    return lines.join(QLatin1String("\r\n"));
}

QString GetTaskModeText(const TUnicodeIniFile &TaskIni)
{
    const QString backupMode = Tr("Backup mode") + QStringLiteral(": ");
    // ClearDest is looked at first, and SyncMode is ignored when it is on. UseArch and ArchBit
    // together mean Incremental, UseArch alone Differential, ArchBit alone Full (new), and neither
    // Update.
    if (TaskIni.ReadBool(GlobalSection, QStringLiteral("ClearDest"), false)) {
        const bool archBit = TaskIni.ReadBool(GlobalSection, QStringLiteral("ArchBit"), false);
        QString kind;
        if (TaskIni.ReadBool(GlobalSection, QStringLiteral("UseArch"), false))
            kind = archBit ? Tr("Incremental") : Tr("Differential");
        else
            kind = archBit ? Tr("Full (new)") : Tr("Update");
        return backupMode + kind;
    }
    const int sync = TaskIni.ReadInteger(GlobalSection, QStringLiteral("SyncMode"), 0);
    if (sync == 0)
        return backupMode + Tr("Update");
    static const char *const kinds[] = {N_("All files"), N_("Selected files, retain other"),
                                        N_("Selected files, delete other")};
    // SyncMode counts from 1 and the table from 0: 2 gives "Update/Synchronize - Selected files,
    // retain other". Negative values and those above 3 read "Off" instead of indexing past the
    // table.
    return Tr("Update") + QLatin1Char('/') + Tr("Synchronize") + QStringLiteral(" - ")
        + (sync >= 1 && sync <= 3 ? Tr(kinds[sync - 1]) : Tr("Off"));
}

// ---- Captions and version --------------------------------------------------------------

namespace {

QString ProgramDisplayName()
{
    return ProgramInfo.InternalName.isEmpty() ? ProgramName : ProgramInfo.InternalName;
}

} // namespace

QString MakeCaption(const QString &Title, const QString &FileName)
{
    QString result = ProgramDisplayName();
    if (!Title.isEmpty())
        result += QStringLiteral(" - ") + Title;
    if (!FileName.isEmpty())
        result += QStringLiteral(" [") + ExtractLastDir(FileName) + QLatin1Char(']');
    return result;
}

QString UserNameText()
{
    return Tr("User name: ") + UserName;
}

QString GetBitnessText()
{
    return IsWin64Process ? QStringLiteral(" - 64-bit") : QStringLiteral(" - 32-bit");
}

QString GetProgVersionText(int Parts)
{
    QString result = ProgramDisplayName() + GetBitnessText();
    if (Parts > 0)
        result += QStringLiteral(" (") + GetProgramVersionText(Parts, QStringLiteral("0.0.0.0")) + QLatin1Char(')');
    return result;
}

QString ProductWebAddress(TWebAddress Page)
{
    // One place for the addresses, so a move of the site changes one line.
    static const QString Site = QStringLiteral("https://voskara.example/");
    // The home page leaves the switch and shares the final return, which also covers a value
    // outside the enumeration.
    switch (Page) {
    case waDownload: return Site + QStringLiteral("download/");
    case waDonate: return Site + QStringLiteral("donate/");
    case waHomepage: break;
    }
    return Site;
}
