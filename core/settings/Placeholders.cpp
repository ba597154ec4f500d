/*
 * Replaces names between percent signs by dates, times, counters, user and computer names, folders
 * and environment values. Name tables and value functions are tied by position: ExpandTable finds
 * a name in its table and asks the matching function for that index. The clock, the user, the
 * computer and the special folders come from the environment object set with
 * SetPlaceholderEnvironment. ExpandVolumeAndEnvVars fills in the volume name and variables before
 * it hands the text to ExpandDatePlaceholders, which deletes table names that have no value. Path
 * expansion leaves such names in the text.
 */
#include "core/settings/Placeholders.h"

#include "core/settings/BuConsts.h"
#include "core/fs/PathUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/NumberUtils.h"
#include "core/text/StringUtils.h"
#include "core/sys/WinApiUtils.h"
#include "core/sys/WinShell.h"

#include <QDir>
#include <QLocale>

// The position of a name is its case number in DateValue, and DevicePlaceholders takes the first
// twelve. A name inserted in the middle shifts both.
const QStringList DatePlaceholders = {
    QStringLiteral("%date%"),  QStringLiteral("%yaw%"),   QStringLiteral("%dow%"),    QStringLiteral("%ldow%"),
    QStringLiteral("%dnw%"),   QStringLiteral("%day%"),   QStringLiteral("%week%"),   QStringLiteral("%dom%"),
    QStringLiteral("%wom%"),   QStringLiteral("%month%"), QStringLiteral("%lmonth%"), QStringLiteral("%year%"),
    QStringLiteral("%user%"),  QStringLiteral("%computer%")};

// Positions are the case numbers of TimeValue, and 3 to 6 must stay the counters, as IsCounterName
// tests for them. The question mark stands for a number the user writes, as in %d#7%, so
// ExpandCounter and not the table replaces real counters.
const QStringList TimePlaceholders = {
    QStringLiteral("%time%"),     QStringLiteral("%hour%"),         QStringLiteral("%minute%"),
    QStringLiteral("%d#?%"),      QStringLiteral("%w#?%"),          QStringLiteral("%m#?%"),
    QStringLiteral("%v#?%"),      QStringLiteral("%username%"),     QStringLiteral("%computername%"),
    QStringLiteral("%volume%"),   QStringLiteral("%mode%")};

// Positions are the case numbers of PathValue. The user and computer names appear in a long and a
// short form, which share a case there.
const QStringList PathPlaceholders = {
    QStringLiteral("%perspath%"), QStringLiteral("%apppath%"),  QStringLiteral("%profile%"),
    QStringLiteral("%desktop%"),  QStringLiteral("%favorites%"), QStringLiteral("%progfiles%"),
    QStringLiteral("%progpath%"), QStringLiteral("%username%"), QStringLiteral("%computername%"),
    QStringLiteral("%user%"),     QStringLiteral("%computer%")};

// Positions are the case numbers of EnvValue.
const QStringList EnvPlaceholders = {
    QStringLiteral("%appdata%"),           QStringLiteral("%localappdata%"),
    QStringLiteral("%allusersprofile%"),   QStringLiteral("%public%"),
    QStringLiteral("%programfiles%"),      QStringLiteral("%commonprogramfiles%"),
    QStringLiteral("%programfiles(x86)%"), QStringLiteral("%commonprogramfiles(x86)%"),
    QStringLiteral("%programdata%"),       QStringLiteral("%userprofile%")};

const QStringList MailPlaceholders = {
    QStringLiteral("%taskname%"), QStringLiteral("%username%"), QStringLiteral("%computername%"),
    QStringLiteral("%start%"),    QStringLiteral("%end%"),      QStringLiteral("%duration%"),
    QStringLiteral("%status%"),   QStringLiteral("%computer%")};

// Leaves out %user% and %computer%, the entries 12 and 13. It copies from DatePlaceholders during
// start-up, so it has to stay below that list: objects of one source file are initialized in the
// order of their definitions.
const QStringList DevicePlaceholders = QStringList{QStringLiteral("%device%")} + DatePlaceholders.mid(0, 12);

// ---- Environment -----------------------------------------------------------------

QString TPlaceholderEnvironment::UserName() const
{
    return GetCurrentUserName();
}

QString TPlaceholderEnvironment::ComputerName() const
{
    return GetLocalComputerName();
}

QString TPlaceholderEnvironment::SpecialFolder(TPlaceholderFolder Folder) const
{
    switch (Folder) {
    case TPlaceholderFolder::Documents:
        return GetMyDocumentsDir();
    case TPlaceholderFolder::AppData:
        return GetAppDataDir();
    case TPlaceholderFolder::LocalAppData:
        return GetSpecialFolder(CSIDL_LOCAL_APPDATA);
    case TPlaceholderFolder::Profile:
        return GetHomeDir();
    case TPlaceholderFolder::Desktop:
        return GetDesktopDir();
    case TPlaceholderFolder::ProgramFiles:
        return GetProgramFilesDir();
    case TPlaceholderFolder::Favorites:
        // The empty result makes PathValue return an empty text, so %favorites% stays in the path
        // as written.
        break; // no such folder here
    }
    return QString();
}

QDateTime TPlaceholderEnvironment::Now() const
{
    return QDateTime::currentDateTime();
}

namespace {

const TPlaceholderEnvironment DefaultEnvironment;
// Never null, as SetPlaceholderEnvironment puts the default object in place of a null pointer. The
// object is not owned here.
const TPlaceholderEnvironment *Environment = &DefaultEnvironment;

QString Folder(TPlaceholderFolder Which)
{
    // Without the ending slash, a text such as %profile%/data does not get two slashes in a row.
    return TrimRightChar(GetPlaceholderEnvironment().SpecialFolder(Which), QLatin1Char('/'));
}

// Week of the month, weeks beginning on Monday: a week belongs to the month
// that holds its Thursday, so the first days of a month may still be in the
// last week of the month before.
int WeekOfTheMonth(const QDate &Date)
{
    // The Thursday of the week decides the month. For a Friday the 1st after a month of 31 days, 4
    // - 5 goes back one day to the 31st, and (31 - 1) / 7 + 1 gives week 5 of the month before.
    const QDate thursday = Date.addDays(4 - Date.dayOfWeek());
    return (thursday.day() - 1) / 7 + 1;
}

QString DateValue(int Index)
{
    const TPlaceholderEnvironment &env = GetPlaceholderEnvironment();
    const QDate d = env.Now().date();
    switch (Index) {
    case 0:
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    case 1:
        return FormatYearAndWeek(d);
    case 2:
        return RemoveDots(GetShortDayName(d.dayOfWeek()));
    case 3:
        return RemoveDots(GetLongDayName(d.dayOfWeek()));
    case 4:
        return QString::number(d.dayOfWeek());
    case 5:
        return IntToStrZero(3, d.dayOfYear());
    case 6:
        // The ISO week, without its year: the first days of January can give 52 or 53. %yaw% shows
        // the week together with the year it belongs to.
        return IntToStrZero(2, d.weekNumber());
    case 7:
        return IntToStrZero(2, d.day());
    case 8:
        return QString::number(WeekOfTheMonth(d));
    case 9:
        return IntToStrZero(2, d.month());
    case 10:
        // The standalone form is the name as it is written without a day, which differs from the
        // form inside a date in some languages.
        return RemoveDots(QLocale().standaloneMonthName(d.month(), QLocale::LongFormat));
    case 11:
        return IntToStrZero(4, d.year());
    case 12:
        return env.UserName();
    case 13:
        return env.ComputerName();
    }
    return QString();
}

QString TimeValue(int Index)
{
    const TPlaceholderEnvironment &env = GetPlaceholderEnvironment();
    switch (Index) {
    case 0:
        return env.Now().time().toString(QStringLiteral("HHmmss"));
    case 1:
        return env.Now().time().toString(QStringLiteral("HH"));
    case 2:
        return env.Now().time().toString(QStringLiteral("mm"));
    case 7:
        return env.UserName();
    case 8:
        return env.ComputerName();
    }
    return QString(); // counters, volume and mode are removed
}

// Folder values: a folder that is unknown here yields "" (the name stays).
QString PathValue(int Index)
{
    const TPlaceholderEnvironment &env = GetPlaceholderEnvironment();
    switch (Index) {
    case 0:
        return Folder(TPlaceholderFolder::Documents);
    case 1:
        return Folder(TPlaceholderFolder::AppData);
    case 2:
        return Folder(TPlaceholderFolder::Profile);
    case 3:
        return Folder(TPlaceholderFolder::Desktop);
    case 4:
        return Folder(TPlaceholderFolder::Favorites);
    case 5:
        return Folder(TPlaceholderFolder::ProgramFiles);
    case 6:
        // The program's own folder comes from ProgramDir and not from the environment object, so a
        // replaced environment does not change it.
        return TrimRightChar(ProgramDir, QLatin1Char('/'));
    case 7:
    case 9:
        return env.UserName();
    case 8:
    case 10:
        return env.ComputerName();
    }
    return QString();
}

QString EnvValue(int Index)
{
    switch (Index) {
    case 0:
        return Folder(TPlaceholderFolder::AppData);
    case 1:
        return Folder(TPlaceholderFolder::LocalAppData);
    // %allusersprofile% and %programdata% share one variable. When it is not set the value is
    // empty, and the name stays in the path.
    case 2:
    case 8:
        return qEnvironmentVariable("ALLUSERSPROFILE");
    case 3:
        return qEnvironmentVariable("PUBLIC");
    // The program folders: their environment variable when set, else the
    // program folder or the common one.
    case 4:
        return TrimRightChar(GetProgramFilesDirEx(4), QLatin1Char('/'));
    case 5:
        return TrimRightChar(GetProgramFilesDirEx(5), QLatin1Char('/'));
    case 6:
        return TrimRightChar(GetProgramFilesDirEx(2), QLatin1Char('/'));
    case 7:
        return TrimRightChar(GetProgramFilesDirEx(3), QLatin1Char('/'));
    case 9:
        return Folder(TPlaceholderFolder::Profile);
    }
    return QString();
}

// Replaces every name of Table that Text holds by Value(index). With
// KeepEmpty a name whose value is empty stays in the text.
template <typename F>
void ExpandTable(QString &Text, const QStringList &Table, F Value, bool KeepEmpty)
{
    // Names are handled in table order on the changing text, so a value that itself holds a later
    // name of the table is expanded too. %user% does not match inside %username%, because the
    // closing sign is part of the name.
    for (int i = 0; i < Table.size(); ++i) {
        // Skipping absent names here also saves asking for their values, which may mean a folder
        // lookup.
        if (!Text.contains(Table[i], Qt::CaseInsensitive))
            continue;
        const QString v = Value(i);
        if (KeepEmpty && v.isEmpty())
            continue;
        Text.replace(Table[i], v, Qt::CaseInsensitive);
    }
}

// Accepts the digits 0 to 9 alone. toInt would also take a sign or blanks around the number, so
// "+7" has to be turned away before it.
bool IsWholeNumber(QStringView S)
{
    if (S.isEmpty())
        return false;
    for (QChar c : S)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The first counter of one kind ("%d#", "%w#", "%m#", "%v#") with its value.
void ExpandCounter(QString &Text, QChar Kind, int X)
{
    const QString start = QLatin1Char('%') + Kind + QLatin1Char('#');
    const qsizetype p = Text.indexOf(start, 0, Qt::CaseInsensitive);
    if (p < 0)
        return;
    const qsizetype q = Text.indexOf(QLatin1Char('%'), p + 1);
    if (q < 0)
        return; // no closing sign: left as it is
    // Three characters, such as %d#, stand before the number. The view points into Text and must
    // not be used once Text has been changed below.
    const QStringView number = QStringView(Text).mid(p + 3, q - p - 3);
    QString value;
    bool ok = false;
    // A number too large for int leaves ok false, so the counter is removed just as with 0 or with
    // letters.
    const int n = IsWholeNumber(number) ? number.toInt(&ok) : 0;
    if (ok && n > 0) // n = 0 cannot cycle: the counter is removed
        value = IntToStrZero(n >= 100 ? 3 : n < 10 ? 1 : 2, (X - 1) % n + 1);
    const QString counter = Text.mid(p, q - p + 1);
    // Repeats of the same counter get the value as well; one of the same kind with another number
    // is left as it is.
    Text.replace(counter, value, Qt::CaseInsensitive);
}

// The value of the environment variable Name; "" for a name the
// environment cannot hold ("A=B", an embedded NUL), so it never stands for
// a shorter name.
QString EnvironmentValue(const QString &Name)
{
    if (Name.isEmpty() || Name.contains(QLatin1Char('=')) || Name.contains(QChar(0)))
        return QString();
    return qEnvironmentVariable(Name.toUtf8().constData());
}

// The index is a position in TimePlaceholders and has to follow any change to that list.
bool IsCounterName(int TimeIndex)
{
    return TimeIndex >= 3 && TimeIndex <= 6;
}

} // namespace

// Null brings the default back. The pointer is kept and not copied, so the object must live until
// another one is set.
void SetPlaceholderEnvironment(const TPlaceholderEnvironment *Env)
{
    Environment = Env ? Env : &DefaultEnvironment;
}

const TPlaceholderEnvironment &GetPlaceholderEnvironment()
{
    return *Environment;
}

QString FormatYearAndWeek(const QDate &Date)
{
    int year = 0;
    // The year is the one the ISO week belongs to, which near New Year can differ from the
    // calendar year: 1 January 2021, a Friday, gives 2020-53.
    const int week = Date.weekNumber(&year);
    return IntToStrZero(4, year) + QLatin1Char('-') + IntToStrZero(2, week);
}

QString ExpandDatePlaceholders(const QString &Text, int Count)
{
    QString result = Text;
    ExpandTable(result, DatePlaceholders, DateValue, false);
    // Count is the value of the %v# counter, but 0 or less turns off the date counters too: %d#7%
    // then stays in the text.
    if (Count > 0) {
        const QDate d = GetPlaceholderEnvironment().Now().date();
        ExpandCounter(result, QLatin1Char('d'), d.dayOfYear());
        ExpandCounter(result, QLatin1Char('w'), d.weekNumber());
        ExpandCounter(result, QLatin1Char('m'), d.month());
        ExpandCounter(result, QLatin1Char('v'), Count);
    }
    // Runs with KeepEmpty off, so %mode% and a %volume% still in the text are deleted here. A
    // volume name has to be filled in before this call.
    ExpandTable(result, TimePlaceholders, TimeValue, false);
    return result;
}

QString ExpandPathPlaceholders(const QString &Text)
{
    // Every placeholder is written between "%".
    if (!Text.contains(QLatin1Char('%')))
        return Text;
    QString result = Text;
    ExpandTable(result, PathPlaceholders, PathValue, true);
    ExpandTable(result, EnvPlaceholders, EnvValue, true);
    return result;
}

QString SafeVolumeName(const QString &VolumeName)
{
    QString s;
    s.reserve(VolumeName.size());
    for (QChar c : VolumeName) {
        // A separator in the name would add a folder level, and a percent sign could form a
        // placeholder with the text around it. "A/B%" becomes "A_B_"; control characters are
        // dropped.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%'))
            s += QLatin1Char('_');
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            s += c;
    }
    bool dotsOnly = !s.isEmpty();
    for (QChar c : s)
        dotsOnly = dotsOnly && c == QLatin1Char('.');
    // A name of dots alone, such as "..", would stand for a folder above and not for a new one; it
    // becomes "__". An empty name stays empty.
    if (dotsOnly)
        s.fill(QLatin1Char('_'));
    return s;
}

QString ExpandVolumeAndEnvVars(const QString &Text, const QString &VolumeName, int Counter)
{
    QString result = Text;
    result.replace(QStringLiteral("%volume%"), SafeVolumeName(VolumeName), Qt::CaseInsensitive);

    // Tokens are looked up in this unchanged copy, as pos would no longer fit once values of
    // another length are put into result. Values put in are not searched for further tokens.
    const QString scanned = result;
    int pos = 1;
    for (;;) {
        const QString token = GetNextEnclosed(scanned, QLatin1Char('%'), pos);
        if (token.isEmpty())
            break;
        if (!token.startsWith(QLatin1String("%evar"), Qt::CaseInsensitive))
            continue;
        const QString inner = token.mid(1, token.size() - 2);
        const qsizetype open = inner.indexOf(QLatin1Char('('));
        // For %evar(HOME)% inner is evar(HOME), with open 4 and close 9, so the name is the 4
        // characters from 5. A token without both brackets is passed over.
        const qsizetype close = open >= 0 ? inner.indexOf(QLatin1Char(')'), open + 1) : -1;
        if (close < 0)
            continue;
        const QString value = EnvironmentValue(inner.mid(open + 1, close - open - 1));
        // A variable that is unset or empty leaves its token in the text.
        if (!value.isEmpty())
            result.replace(token, value, Qt::CaseInsensitive);
    }
    // This goes over the inserted values as well, so a date placeholder inside a variable's value
    // is expanded.
    return ExpandDatePlaceholders(result, Counter);
}

QString ReplaceEnvVars(const QString &Text)
{
    QString result;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype first = Text.indexOf(QLatin1Char('%'), pos);
        if (first < 0) {
            result += QStringView(Text).mid(pos);
            break;
        }
        result += QStringView(Text).mid(pos, first - pos);
        const qsizetype second = Text.indexOf(QLatin1Char('%'), first + 1);
        // A sign without a partner is copied with the rest of the text.
        if (second < 0) {
            result += QStringView(Text).mid(first);
            break;
        }
        const QString name = Text.mid(first + 1, second - first - 1);
        // An unknown name is put back with both signs. So is "%%", whose name is empty.
        const QString value = EnvironmentValue(name);
        if (!value.isEmpty())
            result += value;
        else
            result += QStringView(Text).mid(first, second - first + 1);
        // Going on behind the closing sign means it cannot open the next name: in 50%a%HOME% the
        // pair is %a%, and HOME% is plain text. Values go straight to result and are not searched
        // again.
        pos = second + 1;
    }
    return result;
}

QString CutPathAtPlaceholder(const QString &Path)
{
    if (!Path.contains(QLatin1Char('%')))
        return Path;
    QString result;
    for (const QString &part : Path.split(QLatin1Char('/'))) {
        if (part.contains(QLatin1Char('%')))
            break;
        // Whole parts before the first one with a percent sign are kept, each with a slash:
        // /backup/%date%/x gives /backup/. If the first part holds the sign, the result is empty.
        // A path without the sign was returned above as it is, with no slash added.
        result += part + QLatin1Char('/');
    }
    return result;
}

bool HasDatePlaceholder(const QString &Text)
{
    // This table also holds %user% and %computer%, so the answer is true for texts with those
    // names even if no date is in them.
    for (const QString &name : DatePlaceholders)
        if (Text.contains(name, Qt::CaseInsensitive))
            return true;
    // The counter entries are skipped, as their question mark does not match a real number. The
    // loop below looks for their beginnings, and a counter without its closing sign counts there
    // too.
    for (int i = 0; i < TimePlaceholders.size(); ++i)
        if (!IsCounterName(i) && Text.contains(TimePlaceholders[i], Qt::CaseInsensitive))
            return true;
    for (const char *start : {"%d#", "%w#", "%m#", "%v#"})
        if (Text.contains(QLatin1String(start), Qt::CaseInsensitive))
            return true;
    return false;
}

// Names of days and months are passed through this because some languages end the short forms with
// a dot.
QString RemoveDots(const QString &Text)
{
    return RemoveChar(Text, QLatin1Char('.'));
}
