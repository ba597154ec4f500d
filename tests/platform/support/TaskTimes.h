// Times of scheduled tasks in tests: a local date and time of day as a
// date-time value, and as the manager's realtime microseconds.
#pragma once

#include "core/text/DateTime.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>

#include <cstdint>

namespace vxtest {

inline TDateTime At(int Y, int M, int D, int H = 0, int N = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(EncodeDateTime(QDate(Y, M, D), (H * 60 + N) * 60000LL, t));
    return t;
}

inline std::uint64_t Usec(TDateTime T)
{
    return std::uint64_t(DateTimeToQDateTime(T).toMSecsSinceEpoch()) * 1000;
}

} // namespace vxtest
