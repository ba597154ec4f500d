// The date-time value of the suite: what settings, logs and file times share.
#pragma once

#include <QDate>
#include <QDateTime>

#include <cstdint>

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

constexpr TDateTime UnixDateDelta = 25569; // 1970-01-01
constexpr int SecsPerDay = 86400;
constexpr std::int64_t MSecsPerDay = 86400000;

// Calendar parts of a time, as a system-time record holds them.
struct TDateTimeParts
{
    QDate Date;
    std::int64_t MSecOfDay = 0;
};

// Date-time to days and milliseconds, rounded to the millisecond; for days
// before 1899-12-30 the fraction counts forward from the day's start.
TDateTimeParts DecodeDateTime(TDateTime DateTime);
// Date and time of day as a date-time; false outside the years 1 to 9999.
bool EncodeDateTime(const QDate &Date, std::int64_t MSecOfDay, TDateTime &DateTime);

// The local date and time now.
TDateTime Now();
// A date-time value as a calendar date and time to the millisecond (marked
// UTC only so that no zone shifts it); invalid outside the years 1 to 9999.
QDateTime DateTimeToQDateTime(TDateTime DateTime);
// Date and time of Value as they are (no zone conversion); false for an
// invalid Value or one outside the years 1 to 9999.
bool TryQDateTimeToDateTime(const QDateTime &Value, TDateTime &DateTime);
