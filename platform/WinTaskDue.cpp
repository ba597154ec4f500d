/*
 * Decides whether a task trigger is due within a span of time, and whether the machine has a
 * default route. Times become whole seconds since 1899-12-30 on the wall clock, so the calendar
 * rules work on integer days plus a time of day. IsTriggerDue narrows the span between the last
 * pass and now, and TRunTimes looks for a run time in it, testing single days against the
 * trigger's calendar. The route check reads its two tables through a replaceable reader, which is
 * shared state guarded by a mutex.
 */
#include "platform/WinTaskDue.h"

#include <QFile>
#include <QMutex>

#include <cmath>
#include <optional>

namespace {

// A late start of the timer still counts as on time.
constexpr std::int64_t LateMargin = 60;
// Days searched for the first run of a repetition without end.
constexpr int FirstRunSearchDays = 4 * 366;
constexpr int SecsPerDayI = SecsPerDay;
constexpr unsigned RouteFlagUp = 0x0001;
constexpr unsigned RouteFlagReject = 0x0200;

QMutex ReaderLock;
TRouteFileReader RouteReader;

// An unreadable file yields an empty array, which HasDefaultRoute then sees as a table without
// routes.
QByteArray ReadSystemFile(const QString &FileName)
{
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Seconds since 1899-12-30, wall clock.
std::int64_t ToSecs(TDateTime T)
{
    // Rounding, not truncating, keeps a time such as 08:00, held as a fraction of a day, from
    // landing one second early.
    return std::llround(T * SecsPerDay);
}

std::int64_t DaySecs(const QDate &Day)
{
    return std::int64_t(QDate(1899, 12, 30).daysTo(Day)) * SecsPerDay;
}

QDate DayOf(std::int64_t Secs)
{
    // Rounds down before the epoch too: -1 gives -((1 + 86399) / 86400) = -1, the day before,
    // where plain division would give day 0.
    return QDate(1899, 12, 30).addDays(Secs >= 0 ? Secs / SecsPerDay : -((-Secs + SecsPerDay - 1) / SecsPerDay));
}

bool IsCalendar(TWinTaskTriggerType Type)
{
    // Relies on the calendar kinds standing together in the enumeration, from ttTime to
    // ttMonthlyDow.
    return Type >= ttTime && Type <= ttMonthlyDow;
}

// True when the trigger runs on Day (boundaries aside).
bool RunsOnDay(const TWinTaskTrigger &Trigger, const QDate &Day, const QDate &StartDay)
{
    if (Day < StartDay)
        return false;
    const int weekdayBit = 1 << (Day.dayOfWeek() % 7); // Sunday is bit 0
    switch (Trigger.TriggerType()) {
    case ttTime:
        return Day == StartDay;
    case ttDaily:
        // The lower limit of 1 keeps an interval of 0 from dividing by zero.
        return StartDay.daysTo(Day) % std::max(Trigger.DaysInterval(), 1) == 0;
    case ttWeekly: {
        // Weeks count from the Sunday on or before the start.
        const QDate weekStart = StartDay.addDays(-(StartDay.dayOfWeek() % 7));
        // With a Wednesday start and an interval of 2, the next Sunday is 7 days after weekStart,
        // week 1, and is skipped; the Sunday after that is week 2 and can run.
        return (Trigger.DaysOfWeek() & weekdayBit) &&
               (weekStart.daysTo(Day) / 7) % std::max(Trigger.WeeksInterval(), 1) == 0;
    }
    case ttMonthly: {
        const int months = Trigger.MonthsOfYear();
        // A month mask of 0 sets no restriction.
        if (months != 0 && !(months & (1 << (Day.month() - 1))))
            return false;
        const std::uint32_t days = Trigger.DaysOfMonth();
        return (days & (1u << (Day.day() - 1))) ||
               ((days & LastDayOfMonthBit) && Day.day() == Day.daysInMonth());
    }
    case ttMonthlyDow: {
        const int months = Trigger.MonthsOfYear();
        if ((months != 0 && !(months & (1 << (Day.month() - 1)))) || !(Trigger.DaysOfWeek() & weekdayBit))
            return false;
        const int weeks = Trigger.WeeksOfMonth();
        const int week = (Day.day() - 1) / 7;
        // Days 29 to 31 give week 4, which can match through the last-week bit alone. In a 30-day
        // month that bit covers days 24 to 30, so day 24 counts both as fourth and as last.
        return (week < 4 && (weeks & (1 << week))) ||
               ((weeks & LastWeekOfMonthBit) && Day.day() + 7 > Day.daysInMonth());
    }
    default:
        return false;
    }
}

// The run times of the trigger: what a timer of the trigger stands for.
class TRunTimes
{
public:
    // Keeps a reference, so the trigger must outlive this object. FEnd is 0 when there is no end
    // boundary.
    explicit TRunTimes(const TWinTaskTrigger &Trigger)
        : FTrigger(Trigger), FStart(ToSecs(Trigger.StartTime())), FStartDay(DayOf(FStart)),
          FTimeOfDay(FStart - DaySecs(FStartDay)), FEnd(Trigger.EndTime() >= 1 ? ToSecs(Trigger.EndTime()) : 0),
          FInterval(Trigger.Interval()), FDuration(Trigger.Duration())
    {
    }

    // The latest run time in (From, To], if any.
    std::optional<std::int64_t> LatestIn(std::int64_t From, std::int64_t To) const
    {
        if (FEnd)
            To = std::min(To, FEnd);
        // The window is open at its lower end, so FStart - 1 still lets the start itself in.
        From = std::max(From, FStart - 1);
        if (To <= From)
            return std::nullopt;
        if (FInterval > 0 && FDuration == 0) {
            const std::optional<std::int64_t> first = FirstOccurrence();
            if (!first || *first > To)
                return std::nullopt;
            // With a first run at 08:00, an interval of 900 and To at 08:40, 2400 / 900 * 900 =
            // 1800 gives 08:30.
            const std::int64_t t = *first + (To - *first) / FInterval * FInterval;
            return t > From ? std::optional<std::int64_t>(t) : std::nullopt;
        }
        // Occurrences whose repetitions reach into the window.
        const std::int64_t reach = FInterval > 0 ? FDuration : 0;
        for (QDate day = DayOf(To); DaySecs(day) + FTimeOfDay + reach > From; day = day.addDays(-1)) {
            if (!RunsOnDay(FTrigger, day, FStartDay))
                continue;
            const std::int64_t occurrence = DaySecs(day) + FTimeOfDay;
            if (occurrence > To)
                continue;
            std::int64_t t = occurrence;
            if (FInterval > 0) {
                // A duration of 3600 with an interval of 900 gives 3599 / 900 * 900 = 2700: the
                // last repetition is at 45 minutes, none at the very end.
                const std::int64_t last = occurrence + (FDuration - 1) / FInterval * FInterval;
                t = std::min(last, occurrence + (To - occurrence) / FInterval * FInterval);
            }
            if (t > From)
                return t;
        }
        return std::nullopt;
    }

    bool IsRunTime(std::int64_t Time) const
    {
        const std::optional<std::int64_t> t = LatestIn(Time - 1, Time);
        return t && *t == Time;
    }

private:
    std::optional<std::int64_t> FirstOccurrence() const
    {
        QDate day = FStartDay;
        for (int i = 0; i < FirstRunSearchDays; ++i, day = day.addDays(1))
            if (RunsOnDay(FTrigger, day, FStartDay))
                return DaySecs(day) + FTimeOfDay;
        return std::nullopt;
    }

    const TWinTaskTrigger &FTrigger;
    std::int64_t FStart;
    QDate FStartDay;
    std::int64_t FTimeOfDay;
    std::int64_t FEnd;
    std::int64_t FInterval;
    std::int64_t FDuration;
};

} // namespace

void SetRouteFileReader(TRouteFileReader Reader)
{
    QMutexLocker lock(&ReaderLock);
    RouteReader = std::move(Reader);
}

bool HasDefaultRoute(const QByteArray &Route4, const QByteArray &Route6)
{
    // Iface Destination Gateway Flags ...: destination and mask 0.
    for (const QByteArray &line : Route4.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        bool ok = false;
        if (f.size() >= 8 && f[1] == "00000000" && f[7] == "00000000" &&
            (f[3].toUInt(&ok, 16) & RouteFlagUp) && ok && f[0] != "lo")
            return true;
    }
    // Destination PrefixLength Source SourcePrefix NextHop Metric RefCnt Use Flags Iface.
    for (const QByteArray &line : Route6.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        bool ok = false;
        if (f.size() >= 10 && f[0] == QByteArray(32, '0') && f[1] == "00" && f[9] != "lo") {
            const unsigned flags = f[8].toUInt(&ok, 16);
            // An up route with the reject flag refuses traffic, so it does not count as a
            // connection.
            if (ok && (flags & RouteFlagUp) && !(flags & RouteFlagReject))
                return true;
        }
    }
    return false;
}

bool HasDefaultRoute()
{
    TRouteFileReader reader;
    {
        QMutexLocker lock(&ReaderLock);
        // The reader is copied under the lock and called after its release, so slow file access
        // does not block SetRouteFileReader.
        reader = RouteReader ? RouteReader : TRouteFileReader(ReadSystemFile);
    }
    return HasDefaultRoute(reader(QStringLiteral("/proc/net/route")), reader(QStringLiteral("/proc/net/ipv6_route")));
}

bool IsTriggerRunTime(const TWinTaskTrigger &Trigger, TDateTime Time)
{
    return IsCalendar(Trigger.TriggerType()) && Trigger.StartTime() >= 1 && TRunTimes(Trigger).IsRunTime(ToSecs(Time));
}

bool IsTriggerDue(const TWinTaskTrigger &Trigger, TDateTime LastPass, TDateTime Now)
{
    const TWinTask *task = Trigger.Task();
    if (task && task->Settings().RunOnlyIfNetwork() && !HasDefaultRoute())
        return false;
    const std::int64_t now = ToSecs(Now);
    if (!IsCalendar(Trigger.TriggerType()) || Trigger.StartTime() < 1)
        return (Trigger.StartTime() < 1 || now >= ToSecs(Trigger.StartTime())) &&
               (Trigger.EndTime() < 1 || now <= ToSecs(Trigger.EndTime()));
    if (LastPass < 1 && task)
        LastPass = task->Date();
    // Without any earlier date the window shrinks to the current second.
    std::int64_t from = LastPass >= 1 ? ToSecs(LastPass) : now - 1;
    // With a random delay of 300 the window reaches back at most 360 seconds. A trigger without a
    // task is held to this limit as well.
    if (!task || !task->Settings().RunIfMissed())
        from = std::max(from, now - std::int64_t(Trigger.RandomDelay()) - LateMargin);
    return TRunTimes(Trigger).LatestIn(from, now).has_value();
}
