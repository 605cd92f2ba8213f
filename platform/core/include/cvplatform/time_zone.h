// The local time zone in the shape of GetTimeZoneInformation: biases in minutes west of UTC.
#pragma once

#include "cvplatform/types.h"

#include <ctime>

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0; // the zone has no daylight time
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;

struct TIME_ZONE_INFORMATION {
    LONG Bias; // UTC = local time + Bias (standard time)
    WCHAR StandardName[32];
    LONG StandardBias; // always 0
    WCHAR DaylightName[32];
    LONG DaylightBias; // added to Bias during daylight time, e.g. -60
};

extern "C" DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION *lpTimeZoneInformation);

namespace cvplat {
// The same for the zone as it is at `when` (GetTimeZoneInformation uses the present).
DWORD TimeZoneInformationAt(std::time_t when, TIME_ZONE_INFORMATION &info);
} // namespace cvplat
