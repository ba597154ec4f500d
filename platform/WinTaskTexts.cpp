// The texts of a task definition: boundary times, durations and the
// descriptions of triggers.
#include "platform/WinTask.h"

#include "core/text/DateTimeFormat.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QLocale>

#include <limits>

namespace {

constexpr std::uint32_t SecsPerHour = 3600;
constexpr std::uint32_t SecsPerMinute = 60;
constexpr TDateTime Year2000 = 36526; // 2000-01-01

// The next run of digits of S after any other characters, removed from S
// with what came before it; 0 when none is left or it exceeds 16 bits.
int CutNextNumber(QString &S)
{
    // i stops at the first digit and j just past the last, counting only ASCII 0 to 9. With no
    // digit left both reach the end, so the removal below empties S and later calls keep returning
    // 0.
    qsizetype i = 0;
    while (i < S.size() && !(S[i] >= u'0' && S[i] <= u'9'))
        ++i;
    qsizetype j = i;
    while (j < S.size() && S[j] >= u'0' && S[j] <= u'9')
        ++j;
    // An empty run fails the conversion just as one too long for uint does, so both give 0. The
    // caller cannot tell this 0 from a written "0".
    bool ok = false;
    const uint value = S.mid(i, j - i).toUInt(&ok);
    S.remove(0, j);
    return ok && value <= 0xFFFF ? int(value) : 0;
}

// A number of Unit written as its count, or its singular for one.
QString PluralText(std::uint32_t Count, const char *Singular, const char *Plural)
{
    // Only the plural text carries a %u for the count; the singular has the one written into it. A
    // count of 0 takes the plural.
    return Count == 1 ? Tr(Singular) : SafeFormat(Tr(Plural), {Count});
}

// Calls Name for each set bit below Bits, lowest first, and joins the results with commas. Higher
// bits are ignored and an empty mask gives an empty string. Bits may be at most 32, the width of
// the shifted value.
QString JoinBits(std::uint32_t Mask, int Bits, const std::function<QString(int)> &Name)
{
    QStringList names;
    for (int b = 0; b < Bits; ++b)
        if (Mask & (1u << b))
            names << Name(b);
    return names.join(QStringLiteral(", "));
}

// Secs in its largest unit: Texts holds the singular and plural texts of
// days, hours, minutes and seconds.
QString UnitText(std::uint32_t Secs, const char *const (&Texts)[8])
{
    // The order must match the pairs in Texts, since u indexes both. For 7200, u stops at 1 and
    // the plural of hours is used with 7200 / 3600 = 2. The loop ends at seconds at the latest, so
    // 0 reads as 0 seconds. Only whole units count: 5400 gives 1 hour.
    static constexpr std::uint32_t units[] = {SecsPerDay, SecsPerHour, SecsPerMinute, 1};
    int u = 0;
    while (u < 3 && Secs < units[u])
        ++u;
    return PluralText(Secs / units[u], Texts[2 * u], Texts[2 * u + 1]);
}

// A length of time for the description of a repetition ("5 minutes").
QString DurationToStr(std::uint32_t Secs)
{
    static const char *const texts[] = {N_("1 day"),    N_("%u days"),    N_("1 hour"),   N_("%u hours"),
                                        N_("1 minute"), N_("%u minutes"), N_("1 second"), N_("%u seconds")};
    return UnitText(Secs, texts);
}

} // namespace

// Cuts six numbers from the front of S as year, month, day, hour, minute and second, whatever
// separates them. Parts that are absent read 0, so "2024-03-05" means midnight. Empty or invalid
// input returns 0 with TimeZone false. A zone is only reported, never applied: the result is the
// clock time as written.
TDateTime ParseXmlTime(const QString &S, bool &TimeZone)
{
    TimeZone = false;
    if (S.isEmpty())
        return 0;
    QString rest = S;
    int n[6];
    for (int &v : n)
        v = CutNextNumber(rest);
    const QDate date(n[0], n[1], n[2]);
    TDateTime result = 0;
    // The encoding comes last in the chain, so it only sees checked fields. It takes the time of
    // day in milliseconds: 08:30:00 is (8 * 60 + 30) * 60 * 1000 = 30600000.
    if (n[0] < 1 || !date.isValid() || n[3] > 23 || n[4] > 59 || n[5] > 59 ||
        !EncodeDateTime(date, ((n[3] * 60 + n[4]) * 60 + n[5]) * std::int64_t(1000), result))
        return 0;
    // The six cuts removed everything up to the seconds, so what remains is the suffix, such as
    // "Z" or "+02:00".
    TimeZone = !rest.isEmpty();
    return result;
}

TDateTime XmlTimeToDateTime(const QString &S)
{
    bool zone;
    return ParseXmlTime(S, zone);
}

QString DateTimeToXmlTime(TDateTime DT, bool WithZone)
{
    // Values below 1 count as no time set, which matches the 0 that ParseXmlTime returns for empty
    // or invalid text.
    if (DT < 1)
        return QString();
    // In this pattern mm is the month and nn the minutes; the quotes keep the T literal.
    QString result = FormatDateTime(QStringLiteral("yyyy-mm-dd'T'hh:nn:ss"), DT);
    if (WithZone && !result.isEmpty()) {
        const int minutes = QDateTime::currentDateTime().offsetFromUtc() / 60;
        if (minutes == 0)
            result += u'Z';
        else
            result += QStringLiteral("%1%2:%3")
                          .arg(minutes < 0 ? u'-' : u'+')
                          .arg(std::abs(minutes) / 60, 2, 10, QChar(u'0'))
                          .arg(std::abs(minutes) % 60, 2, 10, QChar(u'0'));
    }
    return result;
}

// Reads a duration as seconds, in either letter case: "P1DT2H" gives 86400 + 7200 = 93600. Since 0
// also stands for text that is refused, a caller cannot tell "PT0S" from an error.
std::uint32_t DurationToSeconds(const QString &S)
{
    // "P" [n "D"] ["T" [n "H"] [n "M"] [n "S"]], each part at most once and
    // in this order; anything else reads 0.
    const QString text = S.toUpper();
    if (!text.startsWith(u'P') || text.size() < 3)
        return 0;
    std::uint64_t total = 0;
    qsizetype i = 1;
    bool timePart = false;
    bool anyPart = false;
    const QString units = QStringLiteral("DHMS");
    // Index in units of the last part read. Each new part must have a higher one, which enforces
    // the order and refuses repeats.
    qsizetype lastUnit = -1;
    while (i < text.size()) {
        if (text[i] == u'T') {
            if (timePart)
                return 0;
            timePart = true;
            // Moves past D, so that H, M and S are still accepted after the T.
            lastUnit = 0;
            ++i;
            if (i == text.size())
                return 0;
            continue;
        }
        const qsizetype digits = i;
        std::uint64_t value = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            value = value * 10 + std::uint64_t(text[i].unicode() - u'0');
            // Checked after every digit, so a long run of digits cannot wrap the 64-bit value. It
            // also keeps the sum of the at most four parts far below the 64-bit limit.
            if (value > std::numeric_limits<std::uint32_t>::max())
                return 0;
            ++i;
        }
        // Refuses a unit without a number and a number without a unit.
        if (i == digits || i == text.size())
            return 0;
        const qsizetype unit = units.indexOf(text[i]);
        // The last test ties D to the part before the T and the others to the part after it.
        // "P1M", which would be a month, is therefore refused, while "PT1M" gives 60.
        if (unit < 0 || unit <= lastUnit || (unit == 0) == timePart)
            return 0;
        lastUnit = unit;
        static constexpr std::uint64_t factors[] = {SecsPerDay, SecsPerHour, SecsPerMinute, 1};
        total += value * factors[unit];
        anyPart = true;
        ++i;
    }
    if (!anyPart || total > std::numeric_limits<std::uint32_t>::max())
        return 0;
    return std::uint32_t(total);
}

// The reverse of DurationToSeconds. Parts that are zero are left out: 90061 gives "P1DT1H1M1S" and
// 3605 gives "PT1H5S". Zero seconds gives an empty string, which reads back as 0.
QString SecondsToDuration(std::uint32_t Secs)
{
    if (Secs == 0)
        return QString();
    QString result = QStringLiteral("P");
    if (Secs >= std::uint32_t(SecsPerDay))
        result += QString::number(Secs / SecsPerDay) + u'D';
    Secs %= SecsPerDay;
    // Whole days end here, because a T with nothing after it would be refused when read back.
    if (Secs == 0)
        return result;
    result += u'T';
    if (Secs >= SecsPerHour)
        result += QString::number(Secs / SecsPerHour) + u'H';
    if (Secs % SecsPerHour >= SecsPerMinute)
        result += QString::number(Secs % SecsPerHour / SecsPerMinute) + u'M';
    if (Secs % SecsPerMinute)
        result += QString::number(Secs % SecsPerMinute) + u'S';
    return result;
}

QString TaskTimeToStr(TDateTime DT)
{
    // An unset time of 0, like any date before 2000, shows as empty text.
    if (DT < Year2000)
        return QString();
    return QLocale().toString(DateTimeToQDateTime(DT), QLocale::ShortFormat);
}

TWinTaskCompatibility GetOsCompatibility()
{
    return tcWin10;
}

QString IntervalToStr(std::uint32_t Secs)
{
    static const char *const texts[] = {N_("every day"),    N_("every %u days"),    N_("every hour"),
                                        N_("every %u hours"), N_("every minute"), N_("every %u minutes"),
                                        N_("every second"), N_("every %u seconds")};
    return UnitText(Secs, texts);
}

QString DaysOfWeekToStr(int Mask)
{
    // Qt counts Monday 1 to Sunday 7; the mask starts with Sunday.
    return JoinBits(std::uint32_t(Mask), 7,
                    [](int b) { return QLocale().dayName(b == 0 ? 7 : b, QLocale::LongFormat); });
}

// Bit 0 is the first week and bit 4 the last, so a mask of 17 reads "First, Last" before
// translation.
QString WeeksOfMonthToStr(int Mask)
{
    static const char *const names[] = {N_("First"), N_("Second"), N_("Third"), N_("Fourth"), N_("Last")};
    return JoinBits(std::uint32_t(Mask), 5, [](int b) { return Tr(names[b]); });
}

// Bits 0 to 30 are the days 1 to 31, and bit 31 stands for the last day of the month: 0x80000001
// reads "1, Last".
QString DaysOfMonthToStr(std::uint32_t Mask)
{
    return JoinBits(Mask, 32, [](int b) { return b == 31 ? Tr("Last") : QString::number(b + 1); });
}

QString MonthsToStr(int Mask)
{
    return JoinBits(std::uint32_t(Mask), 12, [](int b) { return QLocale().monthName(b + 1, QLocale::LongFormat); });
}

QString TWinTaskAction::ActionTypeAsString() const
{
    switch (ActionType()) {
    case taCom:
        return Tr("File handler");
    case taMail:
        return Tr("Send an email");
    case taMessage:
        return Tr("Display a message");
    default:
        return Tr("Start a program");
    }
}

QString TWinTaskTrigger::TriggerTypeAsString() const
{
    // Indexed directly by the trigger type, so the order is fixed. The null entry holds index 10
    // to keep the later names in place. Both monthly kinds share one text.
    static const char *const names[] = {N_("On an event"),
                                        N_("One time"),
                                        N_("Daily"),
                                        N_("Weekly"),
                                        N_("Monthly"),
                                        N_("Monthly"),
                                        N_("On idle"),
                                        N_("On task creation/modification"),
                                        N_("At startup"),
                                        N_("At log on"),
                                        nullptr,
                                        N_("On session state change"),
                                        N_("Custom trigger")};
    return Tr(names[TriggerType()]);
}

QString TWinTask::CompatibilityAsString() const
{
    // Indexed directly by the compatibility value; a new value needs its entry at the same
    // position.
    static const char *const names[] = {N_("deprecated"), N_("Windows XP"), N_("Windows Vista"), N_("Windows 7"),
                                        N_("Windows 10")};
    return Tr(names[Settings().Compatibility()]);
}

// A suffix for the texts of TriggerString, hence the leading comma. It is empty without a start
// time, so callers can append it unconditionally.
QString TWinTaskTrigger::StartingAt() const
{
    const TDateTime t = StartTime();
    if (t < 1)
        return QString();
    // The numbered placeholders let a translation put the date before the time.
    return SafeFormat(Tr(", starting at %0:s on %1:s"),
                      {FormatDateTime(QStringLiteral("hh:nn"), t),
                       QLocale().toString(DateTimeToQDateTime(t).date(), QLocale::ShortFormat)});
}

QString TWinTaskTrigger::TriggerString() const
{
    const TDateTime t = StartTime();
    const QString time = FormatDateTime(QStringLiteral("hh:nn"), t);
    const QString day = QLocale().toString(DateTimeToQDateTime(t).date(), QLocale::ShortFormat);
    switch (TriggerType()) {
    case ttEvent:
        return Tr("On an event") + StartingAt();
    case ttTime:
        return SafeFormat(Tr("At %0:s on %1:s"), {time, day});
    case ttDaily: {
        if (DaysInterval() < 2)
            return SafeFormat(Tr("At %s every day"), {time});
        QString result = SafeFormat(Tr("At %0:s every %1:u days"), {time, DaysInterval()});
        // An interval of 0 means no repetition, and a duration of 0 one without an end. Interval
        // 300 with duration 3600 adds " - After triggered, repeat every 5 minutes for a duration
        // of 1 hour".
        if (Interval() > 0) {
            // The interval text says "every …" itself; the duration is a
            // length of time.
            if (Duration() == 0)
                result += SafeFormat(Tr(" - After triggered, repeat %s indefinitely"), {IntervalToStr(Interval())});
            else
                result += SafeFormat(Tr(" - After triggered, repeat %0:s for a duration of %1:s"),
                                     {IntervalToStr(Interval()), DurationToStr(Duration())});
        }
        return result;
    }
    case ttWeekly:
        // An interval of 0 or 1 both read as every week.
        if (WeeksInterval() < 2)
            return SafeFormat(Tr("At %0:s every %1:s of every week, starting %2:s"),
                              {time, DaysOfWeekToStr(DaysOfWeek()), day});
        return SafeFormat(Tr("At %0:s every %1:s of every %2:u weeks, starting %3:s"),
                          {time, DaysOfWeekToStr(DaysOfWeek()), WeeksInterval(), day});
    case ttMonthly:
        return SafeFormat(Tr("At %0:s on %1:s of %2:s, starting %3:s"),
                          {time, DaysOfMonthToStr(DaysOfMonth()), MonthsToStr(MonthsOfYear()), day});
    case ttMonthlyDow:
        return SafeFormat(Tr("Runs on the %0:s %1:s, each %2:s starting %3:s"),
                          {WeeksOfMonthToStr(WeeksOfMonth()), DaysOfWeekToStr(DaysOfWeek()),
                           MonthsToStr(MonthsOfYear()), day});
    case ttIdle:
        return Tr("When computer is idle");
    case ttRegistration:
        return Tr("When task is created or modified");
    case ttBoot:
        return Tr("At system startup") + StartingAt();
    case ttLogon:
        // An empty user id means the trigger fires for whoever logs on.
        if (LogonUserId().isEmpty())
            return Tr("At logon of any user") + StartingAt();
        return SafeFormat(Tr("At logon of %s"), {LogonUserId()}) + StartingAt();
    default:
        return Tr("Unknown");
    }
}
