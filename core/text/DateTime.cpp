// Conversions of the suite's date-time value.

#include "core/text/DateTime.h"

#include <QTime>

#include <cmath>

namespace {

// Julian day of 1899-12-30 (date-time 0).
constexpr qint64 DateTimeEpochJd = 2415019;

} // namespace

TDateTimeParts DecodeDateTime(TDateTime DateTime)
{
    const std::int64_t ms = std::llrint(DateTime * double(MSecsPerDay));
    const std::int64_t days = ms / MSecsPerDay; // towards zero
    TDateTimeParts p;
    p.Date = QDate::fromJulianDay(DateTimeEpochJd + days);
    p.MSecOfDay = (ms < 0 ? -ms : ms) % MSecsPerDay;
    return p;
}

bool EncodeDateTime(const QDate &Date, std::int64_t MSecOfDay, TDateTime &DateTime)
{
    // Years 1 to 9999 by their days: a listing encodes many times, and each
    // year() is a calendar conversion.
    static const qint64 firstJd = QDate(1, 1, 1).toJulianDay();
    static const qint64 lastJd = QDate(9999, 12, 31).toJulianDay();
    const qint64 jd = Date.toJulianDay();
    if (!Date.isValid() || jd < firstJd || jd > lastJd)
        return false;
    const double days = double(jd - DateTimeEpochJd);
    const double frac = double(MSecOfDay) / double(MSecsPerDay);
    DateTime = days >= 0 ? days + frac : days - frac;
    return true;
}

TDateTime Now()
{
    TDateTime result = 0;
    TryQDateTimeToDateTime(QDateTime::currentDateTime(), result);
    return result;
}

QDateTime DateTimeToQDateTime(TDateTime DateTime)
{
    // Beyond about 8000 years either way no calendar date fits.
    if (!(std::fabs(DateTime) < 3e6))
        return QDateTime();
    const TDateTimeParts p = DecodeDateTime(DateTime);
    if (!p.Date.isValid() || p.Date.year() < 1 || p.Date.year() > 9999)
        return QDateTime();
    return QDateTime(p.Date, QTime::fromMSecsSinceStartOfDay(int(p.MSecOfDay)), Qt::UTC);
}

bool TryQDateTimeToDateTime(const QDateTime &Value, TDateTime &DateTime)
{
    return Value.isValid() && EncodeDateTime(Value.date(), Value.time().msecsSinceStartOfDay(), DateTime);
}

