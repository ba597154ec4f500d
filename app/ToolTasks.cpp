/*
 * Turns a restore, verify or cleanup task file into the texts the tools page shows, and supplies
 * the fixed names that tell the three kinds apart. ReadToolTaskDetails opens the task file, picks
 * the section of the kind and calls small text builders for layout, filter, age and overwriting.
 * The age values are the exception: ReadRunAge loads the file a second time through the task
 * classes, and the builders get its result. Nothing is kept between calls, and a file whose
 * reading throws yields the same details as a missing one.
 */
#include "app/ToolTasks.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/FtpParams.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/StoredDates.h"
#include "core/settings/VxUtils.h"
#include "core/text/DateTimeFormat.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/transfer/ExtFileTools.h"
#include "maintenance/CleanupTask.h"
#include "maintenance/RestoreTask.h"
#include "maintenance/VerifyTask.h"

#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace {

struct TKindInfo
{
    const char *Ext;
    const char *Section;
    const char *Option;
    const char *LinkPrefix;
    const char *Description;
    const char *Icon;
};

// Info indexes this table with int(Kind), so the rows must follow the order of TToolKind.
const TKindInfo Kinds[] = {
    {"rsj", "Restore", "-restore", "Vx-Rest-", N_("Restore: "), "vx-restore"},
    {"vfj", "Verify", "-verify", "Vx-Ver-", N_("Verify: "), "vx-verify"},
    {"cuj", "Cleanup", "-clean", "Vx-Clean-", N_("Cleanup: "), "vx-cleanup"},
};

const TKindInfo &Info(TToolKind Kind)
{
    return Kinds[int(Kind)];
}

// Layouts of a backup as restore and verify tasks store them.
constexpr int LayoutZipPerFolder = 1;
constexpr int LayoutSingleZip = 2;

QString CrLf()
{
    return QStringLiteral("\r\n");
}

// Unit runs from 0 for days to 3 for years and isn't checked; the two age functions below limit
// the mode before they derive it.
QString Amount(int Unit, int Count)
{
    static const char *const Units[][2] = {
        {N_("day"), N_("days")}, {N_("week"), N_("weeks")}, {N_("month"), N_("months")}, {N_("year"), N_("years")}};
    return FormatAmount(Tr(Units[Unit][0]), Tr(Units[Unit][1]), Count, true);
}

// The age filter of restore and verify tasks (mode 11 only restores have).
QString AgeText(int Mode, int Count, const QString &Date, bool Restore)
{
    // Modes 3 to 10 pair up by unit, odd for older and even for not older: mode 5 with count 3
    // gives (5 - 3) / 2 = 1, so weeks, and reads older than 3 weeks, while mode 6 reads not older
    // than 3 weeks.
    switch (Mode) {
    case 1: return SafeFormat(Tr("older than %s"), {Date});
    case 2: return SafeFormat(Tr("since %s"), {Date});
    case 11: return Restore ? SafeFormat(Tr("from %s"), {Date}) : QString();
    default:
        if (Mode >= 3 && Mode <= 10)
            return SafeFormat(Mode % 2 ? Tr("older than %s") : Tr("not older than %s"), {Amount((Mode - 3) / 2, Count)});
        return QString();
    }
}

QString CleanupAgeText(int Mode, int Count, const QString &Date)
{
    // Cleanup numbers its modes differently: 1 to 4 are the units themselves, so mode 2 with count
    // 3 means older than 3 weeks, and the date modes follow at 5 and 6.
    if (Mode >= 1 && Mode <= 4)
        return SafeFormat(Tr("older than %s"), {Amount(Mode - 1, Count)});
    if (Mode == 5)
        return SafeFormat(Tr("older than %s"), {Date});
    if (Mode == 6)
        return SafeFormat(Tr("since %s"), {Date});
    return QString();
}

// The age filter as the run takes it (its defaults, its ranges, the older
// cleanup format): the task file is read by the run's own reader.
struct TRunAge
{
    // Mode 0 stays when the task can't be loaded, and gives no age text.
    int Mode = 0;
    int Count = 0;
};

TRunAge ReadRunAge(TToolKind Kind, const QString &TaskFile)
{
    switch (Kind) {
    case TToolKind::Restore: {
        TRestoreTask T;
        return T.LoadTask(TaskFile) ? TRunAge{T.AgeMode, T.TimeCount} : TRunAge{};
    }
    case TToolKind::Verify: {
        TVerifyTask T;
        return T.LoadTask(TaskFile) ? TRunAge{T.AgeMode, T.TimeCount} : TRunAge{};
    }
    case TToolKind::Cleanup: {
        TCleanupTask T;
        return T.LoadCleanupTask(TaskFile) ? TRunAge{T.AgeMode, T.TimeCount} : TRunAge{};
    }
    }
    return {};
}

QString FilterText(const TMemIniFile &Ini, const QString &S)
{
    // A filter mode below 1 means no filter; 1 includes, and a higher value excludes.
    const int Mode = Ini.ReadInteger(S, QStringLiteral("FilterMode"), 0);
    if (Mode < 1)
        return QString();
    const QString Filter = Ini.ReadString(S, QStringLiteral("Filter"), QStringLiteral("*"));
    QString Text = SafeFormat(Mode == 1 ? Tr("matching to \"%s\"") : Tr("not matching to \"%s\""), {Filter});
    if (Ini.ReadBool(S, QStringLiteral("Regular"), false))
        Text += QStringLiteral(" (RE)");
    return Text;
}

QString LayoutText(TToolKind Kind, int Layout, const QString &From)
{
    // A zip layout counts only together with a zip file name; otherwise the text is that of
    // separated files, which is also what layout 0 gives for an empty name.
    const bool Zip = IsZipFileName(From);
    if (Kind == TToolKind::Restore) {
        if (Zip && Layout == LayoutSingleZip)
            return Tr("Restore from single zip archive:");
        if (Zip && Layout == LayoutZipPerFolder)
            return Tr("Restore from zip archives per directory:");
        return Tr("Restore separated files from:");
    }
    if (Zip && Layout == LayoutSingleZip)
        return Tr("Verify single zip archive:");
    if (Zip && Layout == LayoutZipPerFolder)
        return Tr("Verify zip archives per directory:");
    return Tr("Verify separated files from:");
}

QString OverwriteText(int Overwrite)
{
    switch (Overwrite) {
    case 1: return Tr("overwrite older files");
    case 2: return Tr("overwrite no files");
    default: return Tr("overwrite all files");
    }
}

QString CleanupInfo(const TMemIniFile &Ini, const QString &S, const QString &Date, const TRunAge &Age)
{
    const int Subject = Ini.ReadInteger(S, QStringLiteral("Subject"), 0);
    const int FilterMode = Ini.ReadInteger(S, QStringLiteral("FilterMode"), 0);
    QString Line;
    // The texts that end in a space are continued by FilterText: subject 0 with filter mode 1 and
    // *.tmp gives Only files matching to "*.tmp".
    switch (Subject) {
    case 1: Line = FilterMode != 0 ? Tr("Only root directories ") : Tr("All root directories"); break;
    case 2: Line = FilterMode != 0 ? Tr("Only security backups ") : Tr("Security backups"); break;
    default: Line = FilterMode != 0 ? Tr("Only files ") : Tr("All files"); break;
    }
    if (FilterMode > 0)
        Line += FilterText(Ini, S);
    QString Text = Line + CrLf();
    const QString AgeLine = CleanupAgeText(Age.Mode, Age.Count, Date);
    if (!AgeLine.isEmpty())
        Text += AgeLine + CrLf();
    const int Types = Ini.ReadInteger(S, QStringLiteral("Types"), 0);
    if (Types != 0)
        Text += (Types == 1 ? Tr("only these file types") : Tr("all except these file types")) + QStringLiteral(": \"")
                + Ini.ReadString(S, QStringLiteral("TypeList"), QString()) + QStringLiteral("\"") + CrLf();
    switch (Ini.ReadInteger(S, QStringLiteral("Sync"), 0)) {
    case 1: Text += Tr("Synchronize with source directory"); break;
    case 2: Text += Tr("Synchronize with specified directory"); break;
    default: break;
    }
    return Text;
}

} // namespace

QString ToolExtension(TToolKind Kind)
{
    return QString::fromLatin1(Info(Kind).Ext);
}

QString ToolSection(TToolKind Kind)
{
    return QString::fromLatin1(Info(Kind).Section);
}

QString ToolOption(TToolKind Kind)
{
    return QString::fromLatin1(Info(Kind).Option);
}

QString ToolShortcutName(TToolKind Kind, const QString &TaskFile)
{
    // completeBaseName cuts just the last suffix, so docs.old.rsj gives Vx-Rest-docs.old.
    return QString::fromLatin1(Info(Kind).LinkPrefix) + QFileInfo(TaskFile).completeBaseName();
}

QString ToolShortcutDescription(TToolKind Kind, const QString &TaskFile)
{
    return Tr(Info(Kind).Description) + QFileInfo(TaskFile).completeBaseName();
}

QStringList ToolShortcutArgs(TToolKind Kind, const QString &TaskFile)
{
    // The task file comes first and the kind's option after it, as in docs.rsj -restore -hide.
    return {TaskFile, ToolOption(Kind), QStringLiteral("-hide")};
}

QString ToolIconName(TToolKind Kind)
{
    return QString::fromLatin1(Info(Kind).Icon);
}

TTaskList NormalizeToolList(const TTaskList &List)
{
    TTaskList Out;
    QSet<QString> Seen;
    for (const TTaskListEntry &E : List) {
        // The first of equal names stays, and the comparison is case-sensitive. Skipped entries
        // don't count towards ToolListMax.
        if (E.Name.isEmpty() || Seen.contains(E.Name))
            continue;
        Seen.insert(E.Name);
        Out.append(E);
        if (Out.size() == ToolListMax)
            break;
    }
    return Out;
}

TToolTaskDetails ReadToolTaskDetails(TToolKind Kind, const QString &TaskFile, TDateTime Today)
{
    TToolTaskDetails D;
    // Set before the file is looked at, so the kind line has a text even when no task is shown.
    if (Kind != TToolKind::Cleanup)
        D.KindText = LayoutText(Kind, 0, QString());
    if (TaskFile.isEmpty() || !FileExists(TaskFile))
        return D;
    const QString S = ToolSection(Kind);
    try {
        const TMemIniFile Ini(TaskFile);
        D.Exists = true;
        D.TaskName = QFileInfo(TaskFile).completeBaseName();
        const bool Ftp = Ini.ReadBool(S, QStringLiteral("FtpBackup"), false);
        // An unreadable date counts as a year ago.
        const QDate Back = DateTimeToQDateTime(std::floor(Today)).date().addYears(-1);
        TDateTime YearAgo = std::floor(Today) - 365;
        // addYears goes by the calendar: across a leap day that is 366 days, where Today - 365
        // would be a day off.
        EncodeDateTime(Back, 0, YearAgo);
        const QString Date = FormatDateTime(DateFormat, ReadIniDate(Ini, S, QStringLiteral("Date"), YearAgo));
        D.LogFile = GetTaskLogName(S, TaskFile);
        if (Kind == TToolKind::Cleanup) {
            D.From = Ftp ? ReadFtpUrlFromIni(Ini) : Ini.ReadString(S, QStringLiteral("Directory"), QString());
            D.Info = CleanupInfo(Ini, S, Date, ReadRunAge(Kind, TaskFile));
            return D;
        }
        D.From = Ftp ? ReadFtpUrlFromIni(Ini) : Ini.ReadString(S, QStringLiteral("Source"), QString());
        D.To = Ini.ReadBool(S, QStringLiteral("Origin"), false) ? Tr("Orginal source")
                                                                : Ini.ReadString(S, QStringLiteral("DestDir"), QString());
        const QString LayoutKey = Kind == TToolKind::Restore ? QStringLiteral("RestoreMode") : QStringLiteral("VerifyMode");
        D.KindText = LayoutText(Kind, Ini.ReadInteger(S, LayoutKey, 0), D.From);
        const TRunAge Age = ReadRunAge(Kind, TaskFile);
        // Without an age filter AgeText is empty and the line reads just All files.
        D.Info = Tr("All files") + QLatin1Char(' ') + AgeText(Age.Mode, Age.Count, Date, Kind == TToolKind::Restore)
                 + CrLf();
        const QString Filter = FilterText(Ini, S);
        // Only restore tasks add the overwrite line below, so only they need a line break here.
        if (!Filter.isEmpty())
            D.Info += Filter + (Kind == TToolKind::Restore ? CrLf() : QString());
        // A missing Overwrite key reads as 2, overwrite no files, although OverwriteText maps
        // unknown values to overwrite all files.
        if (Kind == TToolKind::Restore)
            D.Info += OverwriteText(Ini.ReadInteger(S, QStringLiteral("Overwrite"), 2));
    } catch (const Exception &) {
        // Fields filled before the failure must not remain, so Exists is false again and the page
        // treats the task as missing.
        D = TToolTaskDetails();
        if (Kind != TToolKind::Cleanup)
            D.KindText = LayoutText(Kind, 0, QString());
    }
    return D;
}
