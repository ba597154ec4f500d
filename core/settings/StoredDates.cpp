/*
 * Turns dates and times into text for an ini file and back. Writing uses fixed forms with the year
 * first; reading also accepts dates in the order of the locale, two-digit years and AM/PM marks.
 * Text passes through SplitNumbers, which yields bare numbers, and then ReadDatePart or
 * ReadTimePart, which give them their meaning and check them. The TryRead functions leave their
 * result untouched on failure.
 */
#include "core/settings/StoredDates.h"

#include "core/text/DateTimeFormat.h"
#include "core/fs/FileUtils.h"

#include <QDateTime>
#include <QList>
#include <QLocale>

#include <cmath>

namespace {

// Date and time are taken as UTC so that no daylight-saving change shifts or skips a stored clock
// time.
TDateTime ToDateTime(const QDate &Date, const QTime &Time = QTime(0, 0))
{
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(Date, Time, Qt::UTC), v);
    return v;
}

// Runs of digits of Text with their lengths; Rest receives what follows the
// last digit run, trimmed. False when Text holds anything but digits,
// separators between them, and a trailing non-digit rest.
struct TNumbers
{
    QList<int> Values;
    QList<int> Lengths;
    QString Rest;
};

bool SplitNumbers(const QString &Text, int MaxCount, TNumbers &Numbers)
{
    const QString t = Text.trimmed();
    qsizetype i = 0;
    while (i < t.size() && Numbers.Values.size() < MaxCount) {
        // isDigit also accepts digits of other scripts; the upper bound leaves only "0" to "9".
        if (!t[i].isDigit() || t[i].unicode() > '9')
            return false;
        qsizetype b = i;
        int v = 0;
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            // A fifth digit is refused, which also keeps v far from overflow.
            if (i - b >= 4)
                return false;
            v = v * 10 + (t[i].unicode() - '0');
            ++i;
        }
        Numbers.Values.append(v);
        Numbers.Lengths.append(int(i - b));
        if (i >= t.size())
            break;
        // One separator, possibly followed by blanks ("31. 12. 2023").
        qsizetype s = i;
        if (t[i].isDigit())
            return false;
        ++i;
        while (i < t.size() && t[i] == QLatin1Char(' '))
            ++i;
        // No further number is taken, so the text from the separator on becomes Rest: "10:30 PM"
        // gives 10, 30 and "PM".
        if (i >= t.size() || !(t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'))
            || Numbers.Values.size() == MaxCount) {
            Numbers.Rest = t.mid(s).trimmed();
            return true;
        }
    }
    return !Numbers.Values.isEmpty();
}

// Judged by the digits written, not by the value: "49" is 2049, "50" is 1950, but "0050" stays 50.
int FullYear(int Year, int Length)
{
    if (Length > 2)
        return Year;
    return Year < 50 ? 2000 + Year : 1900 + Year;
}

// Day, month and year order of the locale form: 0 month first, 1 day first,
// 2 year first (by DateFormat).
int LocaleDateOrder()
{
    const QString f = DateFormat.toLower();
    const qsizetype d = f.indexOf(QLatin1Char('d'));
    const qsizetype m = f.indexOf(QLatin1Char('m'));
    const qsizetype y = f.indexOf(QLatin1Char('y'));
    if (y >= 0 && (d < 0 || y < d) && (m < 0 || y < m))
        return 2;
    return m >= 0 && d >= 0 && m < d ? 0 : 1;
}

bool ReadDatePart(const QString &Text, QDate &Date, QString &Rest)
{
    TNumbers n;
    if (!SplitNumbers(Text, 3, n) || n.Values.size() != 3)
        return false;
    int y, m, d;
    // More than two digits in front can only be a year, so the form FormatStoredDate writes reads
    // alike under each locale.
    if (n.Lengths[0] > 2) {
        y = n.Values[0];
        m = n.Values[1];
        d = n.Values[2];
    } else {
        int order = LocaleDateOrder();
        // A second number above 12 cannot be a month: "3/25/24" is read as 25 March 2024, but
        // "3/4/24" as 3 April.
        if (order == 2) // a year-first locale, yet the year comes last
            order = n.Values[1] > 12 ? 0 : 1;
        y = FullYear(n.Values[2], n.Lengths[2]);
        m = n.Values[order == 0 ? 0 : 1];
        d = n.Values[order == 0 ? 1 : 0];
    }
    Date = QDate(y, m, d);
    Rest = n.Rest;
    return Date.isValid();
}

bool IsMark(const QString &Text, const QString &Mark)
{
    return !Mark.isEmpty() && Text.compare(Mark, Qt::CaseInsensitive) == 0;
}

bool ReadTimePart(const QString &Text, QTime &Time)
{
    TNumbers n;
    if (!SplitNumbers(Text, 3, n) || n.Values.size() < 2)
        return false;
    int h = n.Values[0];
    const int mi = n.Values[1];
    const int s = n.Values.size() > 2 ? n.Values[2] : 0;
    if (!n.Rest.isEmpty()) {
        const QLocale l;
        const bool am = IsMark(n.Rest, QStringLiteral("AM")) || IsMark(n.Rest, QStringLiteral("A"))
                        || IsMark(n.Rest, l.amText());
        const bool pm = IsMark(n.Rest, QStringLiteral("PM")) || IsMark(n.Rest, QStringLiteral("P"))
                        || IsMark(n.Rest, l.pmText());
        if ((!am && !pm) || h < 1 || h > 12)
            return false;
        // The remainder turns 12 into 0 before the afternoon's 12 hours are added: 12 AM gives
        // hour 0, 12 PM gives 12 and 1 PM gives 13.
        h = h % 12 + (pm ? 12 : 0);
    }
    Time = QTime(h, mi, s);
    return Time.isValid();
}

} // namespace

// Rounded because a time of day is seldom an exact binary fraction, and truncating could lose a
// millisecond. The count starts at day 0 of TDateTime, not at 1970.
qint64 DateTimeToMSecs(TDateTime DateTime)
{
    return std::llround(DateTime * double(MSecsPerDay));
}

QString FormatStoredDate(TDateTime Date)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd"), Date);
}

// "nn" stands for the minutes, "mm" being the month. Seconds are not stored, so a time read back
// has whole minutes.
QString FormatStoredTime(TDateTime Time)
{
    return FormatDateTime(QStringLiteral("hh:nn"), Time);
}

QString FormatStoredDateTime(TDateTime DateTime)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), DateTime);
}

bool TryReadStoredDate(const QString &Text, TDateTime &Date)
{
    QDate d;
    QString rest;
    if (!ReadDatePart(Text, d, rest) || !rest.isEmpty())
        return false;
    Date = ToDateTime(d);
    return true;
}

bool TryReadStoredTime(const QString &Text, TDateTime &Time)
{
    QTime t;
    if (!ReadTimePart(Text, t))
        return false;
    // The fraction of a day: 06:00 gives 0.25.
    Time = t.msecsSinceStartOfDay() / double(MSecsPerDay);
    return true;
}

bool TryReadStoredDateTime(const QString &Text, TDateTime &DateTime)
{
    const QString t = Text.trimmed();
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    QDate d;
    QString rest;
    // The date ends at the first blank that is followed by the time; a date
    // may hold blanks after its separators ("31. 12. 2023 10:00").
    for (qsizetype b = blank; b >= 0; b = t.indexOf(QLatin1Char(' '), b + 1)) {
        // In "31. 12. 2023 10:00" the blanks at index 3 and 7 leave too few numbers for a date;
        // the one at 12 separates date and time.
        QTime tm;
        if (ReadDatePart(t.left(b), d, rest) && rest.isEmpty() && ReadTimePart(t.mid(b + 1), tm)) {
            DateTime = ToDateTime(d, tm);
            return true;
        }
    }
    // A date without a time counts as midnight; text left over behind the date makes the reading
    // fail.
    if (ReadDatePart(t, d, rest) && rest.isEmpty()) {
        DateTime = ToDateTime(d);
        return true;
    }
    return false;
}

// A missing entry is handled like an unreadable one: both give Default.
TDateTime ReadIniDate(const TMemIniFile &Ini, const QString &Section, const QString &Ident, TDateTime Default)
{
    TDateTime v = Default;
    return TryReadStoredDate(Ini.ReadString(Section, Ident, QString()), v) ? v : Default;
}

TDateTime ReadIniTime(const TMemIniFile &Ini, const QString &Section, const QString &Ident, TDateTime Default)
{
    TDateTime v = Default;
    return TryReadStoredTime(Ini.ReadString(Section, Ident, QString()), v) ? v : Default;
}

TDateTime ReadIniDateTime(const TMemIniFile &Ini, const QString &Section, const QString &Ident,
                          TDateTime Default)
{
    TDateTime v = Default;
    return TryReadStoredDateTime(Ini.ReadString(Section, Ident, QString()), v) ? v : Default;
}

void WriteIniDate(TMemIniFile &Ini, const QString &Section, const QString &Ident, TDateTime Date)
{
    Ini.WriteString(Section, Ident, FormatStoredDate(Date));
}

void WriteIniTime(TMemIniFile &Ini, const QString &Section, const QString &Ident, TDateTime Time)
{
    Ini.WriteString(Section, Ident, FormatStoredTime(Time));
}

// Stores whole seconds; ReadIniDateTime takes the part before the blank as the date and the rest
// as the time.
void WriteIniDateTime(TMemIniFile &Ini, const QString &Section, const QString &Ident, TDateTime DateTime)
{
    Ini.WriteString(Section, Ident, FormatStoredDateTime(DateTime));
}
