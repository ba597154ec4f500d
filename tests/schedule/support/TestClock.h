// A schedule clock that tests set; installed for the lifetime of the object.
#pragma once

#include "schedule/ScheduleClock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

class TTestClock : public TScheduleClock
{
public:
    explicit TTestClock(TDateTime ANow = 0) : Time(ANow) { SetScheduleClock(this); }
    ~TTestClock() override { SetScheduleClock(nullptr); }
    TTestClock(const TTestClock &) = delete;
    TTestClock &operator=(const TTestClock &) = delete;

    TDateTime Now() const override { return Time; }
    TDateTime Time;
};

// A date and time of day as a date-time value.
inline TDateTime At(int Y, int M, int D, int H = 0, int N = 0)
{
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(H, N), Qt::UTC), v);
    return v;
}
