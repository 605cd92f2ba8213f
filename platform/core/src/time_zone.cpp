// The local time zone as biases in minutes west of UTC, read from the system's zone rules.
#include "cvplatform/time_zone.h"

#include "cvplatform/utf.h"

#include <cstring>

namespace cvplat {
namespace {

std::tm LocalAt(std::time_t when) {
    std::tm t{};
    ::localtime_r(&when, &t);
    return t;
}

// Midday on the first of a month of the year of `when`.
std::time_t MonthStart(std::time_t when, int month) {
    std::tm t = LocalAt(when);
    t.tm_mon = month;
    t.tm_mday = 1;
    t.tm_hour = 12;
    t.tm_min = t.tm_sec = 0;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

void PutName(WCHAR (&out)[32], const char *name) {
    std::memset(out, 0, sizeof out);
    if (name)
        Utf8ToUtf16Buffer(name, out, 32);
}

} // namespace

DWORD TimeZoneInformationAt(std::time_t when, TIME_ZONE_INFORMATION &info) {
    ::tzset();
    const std::tm now = LocalAt(when);
    // Standard and daylight offsets from the two halves of the year (either hemisphere).
    const std::tm jan = LocalAt(MonthStart(when, 0)), jul = LocalAt(MonthStart(when, 6));
    const std::tm &standard = jan.tm_isdst > 0 ? jul : jan;
    const std::tm &daylight = jan.tm_isdst > 0 ? jan : jul;
    const bool hasDaylight = daylight.tm_isdst > 0 && daylight.tm_gmtoff != standard.tm_gmtoff;
    std::memset(&info, 0, sizeof info);
    info.Bias = static_cast<LONG>(-standard.tm_gmtoff / 60);
    info.DaylightBias = hasDaylight ? static_cast<LONG>(-(daylight.tm_gmtoff - standard.tm_gmtoff) / 60) : 0;
    PutName(info.StandardName, tzname[0]);
    PutName(info.DaylightName, tzname[1]);
    if (!hasDaylight)
        return TIME_ZONE_ID_UNKNOWN;
    return now.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

} // namespace cvplat

extern "C" DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION *lpTimeZoneInformation) {
    if (!lpTimeZoneInformation)
        return 0xFFFFFFFFu;
    return cvplat::TimeZoneInformationAt(std::time(nullptr), *lpTimeZoneInformation);
}
