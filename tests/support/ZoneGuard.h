// The time zone of the test process for one scope: the C library and Qt
// take the zone named, the one before comes back at the end.
#pragma once

#include <QByteArray>

#include <cstdlib>
#include <ctime>

namespace vxtest {

class TZoneGuard
{
public:
    explicit TZoneGuard(const char *Zone)
    {
        const char *tz = std::getenv("TZ");
        FHadTz = tz != nullptr;
        FSaved = tz ? QByteArray(tz) : QByteArray();
        ::setenv("TZ", Zone, 1);
        ::tzset();
    }
    ~TZoneGuard()
    {
        if (FHadTz)
            ::setenv("TZ", FSaved.constData(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TZoneGuard(const TZoneGuard &) = delete;
    TZoneGuard &operator=(const TZoneGuard &) = delete;

private:
    QByteArray FSaved;
    bool FHadTz = false;
};

} // namespace vxtest
