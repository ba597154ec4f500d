/*
 * Turns a number of minutes into the unit, count, maximum and step an up-down shows, turns a count
 * back into minutes, and works out expiry dates, as plain functions without shared state.
 */
#include "schedule/AdvancedSettings.h"

namespace {

constexpr int MinutesPerHour = 60;
constexpr int MinutesPerDay = 1440;
constexpr int MinutesPerWeek = 10080;
constexpr int MaxMinutes = 1439;
constexpr int MaxHours = 167;
constexpr int MaxStoredDays = 365;
constexpr int MaxChosenDays = 3650;
constexpr int MinuteStep = 10;

TUnitCount Minutes(int Position)
{
    return {TTimeUnit::Minutes, MaxMinutes, Position, MinuteStep};
}

TUnitCount Hours(int Position)
{
    return {TTimeUnit::Hours, MaxHours, Position, 1};
}

} // namespace

TUnitCount RepeatCountOf(int M)
{
    return M % MinutesPerHour != 0 ? Minutes(M) : Hours(M / MinutesPerHour);
}

TUnitCount LimitCountOf(int M)
{
    // From seven days on, the rest of a day is cut: 10100 minutes shows as 7 days. 0 also lands
    // here, as 0 days.
    if (M % MinutesPerDay == 0 || M >= MinutesPerWeek)
        return {TTimeUnit::Days, MaxStoredDays, M / MinutesPerDay, 1};
    if (M % MinutesPerHour != 0 && M < MinutesPerDay)
        return Minutes(M);
    // Above a day an odd rest is cut to whole hours: 1530 minutes shows as 25, and MinutesOf turns
    // that into 1500.
    return Hours(M / MinutesPerHour);
}

TUnitCount UnitChosen(TTimeUnit Unit, bool Limit)
{
    constexpr int DefaultDays = 3, DefaultLimitHours = 6, DefaultMinutes = 30;
    switch (Unit) {
    case TTimeUnit::Days: return {TTimeUnit::Days, MaxChosenDays, DefaultDays, 1};
    case TTimeUnit::Hours: return Hours(Limit ? DefaultLimitHours : 1);
    case TTimeUnit::Minutes: break;
    }
    return Minutes(DefaultMinutes);
}

int MinutesOf(TTimeUnit Unit, int Count)
{
    switch (Unit) {
    case TTimeUnit::Days: return Count * MinutesPerDay;
    case TTimeUnit::Hours: return Count * MinutesPerHour;
    case TTimeUnit::Minutes: break;
    }
    return Count;
}

QDate ProposedExpiry(const QDate &Today)
{
    return Today.addDays(QDate::isLeapYear(Today.year()) ? 366 : 365);
}

TDateTime ExpiryOf(const QDate &Date, const QTime &Time)
{
    TDateTime value = 0;
    // Seconds are dropped: 14:35:50 becomes 875 minutes, or 52500000 ms.
    EncodeDateTime(Date, std::int64_t(Time.hour() * 60 + Time.minute()) * 60000, value);
    return value;
}
