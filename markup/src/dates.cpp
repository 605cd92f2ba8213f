// Time values and the date styles. Catalogues and vocabularies store these values, so the scale, the
// leap-second table and the treatment of old dates must stay exactly as they are.
#include "cvmarkup/dates.h"
#include "cvmarkup/file_time.h"

#include "cvplatform/utf.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

// Converts between date texts and one stored number whose meaning depends on its size. Below
// 719165 it is a day number counted from 1 January of year 1; from 2678400 on it counts seconds
// since 1970 with leap seconds; the parser returns 0 for no date. Reading turns text into loose
// fields, which FieldsToValue checks and converts; writing splits the number into day and seconds
// and lets DayToDate find the calendar date. Both directions rest on the same leap table and day
// numbering, so neither can change alone. The only shared state is the atomic override of the
// clock.
constexpr uint64_t kEpochValue = 2678400;  // 1970-01-01T00:00:00 UTC
constexpr int64_t kEpochDay = 719165;      // day number of 1970-01-01
constexpr int64_t kLastJulianDay = 577736; // 1582-10-04
constexpr int64_t kFirstGregorianDay = 577737;
constexpr int64_t kGregorianShift = 3; // day number = Gregorian day count from 0001-01-01 + 3

// Seconds from 1970 with earlier leap seconds included; the stored values depend on the table as it is.
constexpr std::array<int64_t, 23> kLeap = {78796800,  94694401,  126230402, 157766403, 189302404, 220924805,
                                           252460806, 283996807, 315532808, 363793609, 394329611, 425865611,
                                           457401612, 473299213, 536457614, 567993615, 615254416, 646790417,
                                           678326418, 725760019, 773020820, 820454421, 1041379222};

constexpr std::array<int, 12> kDaysBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::array<const char *, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A value on the stored scale, not Unix seconds; 0 means that the clock is used.
std::atomic<uint64_t> g_overrideNow{0};

// The century rule holds only from 1583 on: 1500 is a leap year here, 1700 is not.
bool IsLeapYear(int64_t y) {
    if (y % 4 != 0)
        return false;
    if (y >= 1583 && y % 100 == 0 && y % 400 != 0)
        return false;
    return true;
}

int64_t DaysBefore(int month, bool leap) {
    return kDaysBefore[month - 1] + (leap && month > 2 ? 1 : 0);
}

// Reads the numbers of a date text one after another, each step moving past one separator, and
// never past the terminating NUL.
class DateReader {
public:
    explicit DateReader(const char *text) : text_(text), len_(std::strlen(text)) {}

    // After the last number the position can lie one past the NUL. The next call then reads
    // nothing, returns 0 and clears ok_ for good, so callers may read several numbers and ask Ok()
    // once at the end.
    int32_t Next() {
        if (pos_ > len_) {
            ok_ = false;
            return 0;
        }
        int32_t v = 0;
        pos_ += CvMarkup_ParseDecimal(text_ + pos_, &v);
        return v;
    }
    // The tests at a position are bounded by the length, so a separator expected behind the end of
    // a short text is simply absent.
    bool At(size_t p, char c) const { return p < len_ && text_[p] == c; }
    bool AtName(size_t p, const char *name) const { return p + 3 <= len_ && std::memcmp(text_ + p, name, 3) == 0; }
    bool At(size_t p, std::string_view s) const {
        return p + s.size() <= len_ && s == std::string_view(text_ + p, s.size());
    }
    void Seek(size_t p) { pos_ = p; }
    size_t Pos() const { return pos_; }
    size_t Length() const { return len_; }
    char Char(size_t p) const { return p < len_ ? text_[p] : '\0'; }
    bool Ok() const { return ok_; }

private:
    const char *text_;
    size_t len_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Index of a three-letter name at position p, or -1.
template <size_t N> int FindName(const DateReader &r, size_t p, const std::array<const char *, N> &names) {
    for (size_t i = 0; i < N; ++i)
        if (r.AtName(p, names[i]))
            return static_cast<int>(i);
    return -1;
}

struct DateFields {
    // Noon stands in for the time of day in styles that carry only a date.
    int64_t year = 0, month = 0, day = 0, hour = 12, minute = 0, second = 0;
    int32_t zoneHours = 0, zoneMinutes = 0;
    double fraction = 0;
};

// A zone's offset from UTC in seconds. The sign is the hours' sign; with hours 0 it is the minutes' sign,
// so that a zone within an hour of UTC can be west of it. Negative minutes with negative hours (the form
// an index of half hours splits into) are the same zone as positive ones.
int64_t ZoneSeconds(int32_t hours, int32_t minutes) {
    const int64_t h = hours, m = minutes;
    const int64_t magnitude = (h < 0 ? -h : h) * 3600 + (m < 0 ? -m : m) * 60;
    // Hours -3 with minutes 30 or -30 both give -12600; hours 0 with minutes -30 give -1800.
    return h < 0 || (h == 0 && m < 0) ? -magnitude : magnitude;
}

// Reads what follows the seconds, which the caller has made sure end at position 19. 'Z' overrides
// the zone passed in by the caller, while a text that ends here keeps it. The fraction is used
// only by the floating-point result.
bool ReadZoneTail(DateReader &r, DateFields &f) {
    size_t p = 19;
    if (r.At(p, '.')) {
        // The fraction of a second: the digits after the point.
        double scale = 0.1;
        for (++p; r.Char(p) >= '0' && r.Char(p) <= '9'; ++p, scale /= 10)
            f.fraction += (r.Char(p) - '0') * scale;
    }
    const char c = r.Char(p);
    if (c == 'Z') {
        f.zoneHours = 0;
        f.zoneMinutes = 0;
        return true;
    }
    if (c == '\0' && p >= r.Length())
        return true;
    // A signed zone only directly behind the seconds, so a fraction followed by a zone fails.
    if (p != 19 || (c != '+' && c != '-'))
        return false;
    // Starts on the sign itself, so that it is read as part of the hours: "-05:30" gives hours -5
    // and minutes 30, which ZoneSeconds joins to -19800.
    r.Seek(19);
    f.zoneHours = r.Next();
    if (!r.At(r.Pos() - 1, ':'))
        return false;
    f.zoneMinutes = r.Next();
    // "-00:30": the hours lost the sign, the minutes carry it.
    if (c == '-' && f.zoneHours == 0)
        f.zoneMinutes = -f.zoneMinutes;
    return r.Ok();
}

// Numbers are read in sequence and the separators then checked at fixed positions, which also
// forces the usual digit widths: "2024-3-05" fails because position 7 is not '-'. On failure the
// fields may be partly filled and must not be used.
bool ReadFields(const char *text, int32_t style, DateFields &f) {
    DateReader r(text);
    switch (style) {
    case CV_DATE_YYYYMMDD: {
        if (r.Length() < 8)
            return false;
        for (size_t i = 0; i < 8; ++i)
            if (text[i] < '0' || text[i] > '9')
                return false;
        // With exactly eight characters this looks at the NUL. A ninth digit is refused, other
        // text behind the date is not.
        if (text[8] >= '0' && text[8] <= '9')
            return false;
        auto num = [&](size_t from, size_t n) {
            int64_t v = 0;
            for (size_t i = from; i < from + n; ++i)
                v = v * 10 + (text[i] - '0');
            return v;
        };
        f.year = num(0, 4);
        f.month = num(4, 2);
        f.day = num(6, 2);
        return true;
    }
    case CV_DATE_EXIF:
    case CV_DATE_ISO_ZONE:
    case CV_DATE_ISO:
    case CV_DATE_ISO_DAY: {
        const char dateSep = style == CV_DATE_EXIF ? ':' : '-';
        f.year = r.Next();
        f.month = r.Next();
        f.day = r.Next();
        if (!r.At(4, dateSep) || !r.At(7, dateSep))
            return false;
        // Text behind the day is accepted, so a full time stamp read in this style gives its day
        // at noon.
        if (style == CV_DATE_ISO_DAY)
            return r.Ok();
        f.hour = r.Next();
        f.minute = r.Next();
        f.second = r.Next();
        if (!r.At(13, ':') || !r.At(16, ':') || !r.Ok())
            return false;
        if (style == CV_DATE_EXIF)
            return true;
        if (!r.At(10, 'T'))
            return false;
        if (style == CV_DATE_ISO)
            return true;
        // Position 20 means that the seconds ended at 19 and the reader stepped over one
        // character, which ReadZoneTail relies on.
        if (r.Length() < 19 || r.Pos() != 20)
            return false;
        return ReadZoneTail(r, f);
    }
    case CV_DATE_WEEKDAY:
    case CV_DATE_WEEKDAY_HRS: {
        // The weekday only has to be a known name; whether it fits the date is not checked.
        if (FindName(r, 0, kWeekdays) < 0)
            return false;
        const int month = FindName(r, 4, kMonths);
        if (month < 0 || !r.At(3, ' ') || !r.At(7, ' ') || !r.At(10, ' '))
            return false;
        f.month = month + 1;
        // ctime pads a day below 10 with a space ("Mar  5"), which the number reader takes for its end.
        r.Seek(r.At(8, ' ') ? 9 : 8);
        f.day = r.Next();
        f.hour = r.Next();
        if (style == CV_DATE_WEEKDAY) {
            f.minute = r.Next();
            f.second = r.Next();
            f.year = r.Next();
            return r.Ok() && r.At(13, ':') && r.At(16, ':') && r.At(19, ' ');
        }
        if (!r.At(13, std::string_view(" hrs ")) || !r.At(20, std::string_view(" min ")) || !r.At(27, ' '))
            return false;
        // The reader steps over a single separator, so the words between the numbers have to be
        // skipped by position.
        r.Seek(18);
        f.minute = r.Next();
        r.Seek(25);
        f.second = r.Next();
        f.year = r.Next();
        return r.Ok();
    }
    case CV_DATE_SLASHED_12H: {
        f.year = r.Next();
        f.month = r.Next();
        f.day = r.Next();
        f.hour = r.Next();
        f.minute = r.Next();
        f.second = r.Next();
        if (!r.Ok() || !r.At(4, '/') || !r.At(7, '/') || !r.At(10, ' ') || !r.At(13, ':') || !r.At(16, ':') ||
            !r.At(19, ' ') || r.Length() != 22)
            return false;
        // A 12-hour clock: 12 AM is midnight, 12 PM is noon.
        const bool pm = r.At(20, std::string_view("PM"));
        if ((!pm && !r.At(20, std::string_view("AM"))) || f.hour < 1 || f.hour > 12)
            return false;
        // The remainder turns 12 into 0 first: 12 AM gives 0, 12 PM gives 12, 1 PM gives 13.
        f.hour = f.hour % 12 + (pm ? 12 : 0);
        return true;
    }
    case CV_DATE_US_12H:
        f.month = r.Next();
        f.day = r.Next();
        f.year = r.Next();
        f.hour = r.Next();
        f.minute = r.Next();
        f.second = r.Next();
        return r.Ok() && r.At(2, '/') && r.At(5, '/') && r.At(10, ' ') && r.At(13, ':') && r.At(16, ':');
    default:
        return false;
    }
}

// Returns 0 for fields out of range. Before 1970 only the day enters the value; time of day and
// zone are checked or dropped but not stored.
uint64_t FieldsToValue(DateFields &f) {
    if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 60)
        return 0;
    if (f.second == 60 && f.year < 1972)
        return 0;
    // The tables below are indexed by month, and there is no year 0.
    if (f.month < 1 || f.month > 12 || f.year < 1)
        return 0;

    const int64_t y = f.year;
    const bool leap = IsLeapYear(y);
    const int64_t before = DaysBefore(static_cast<int>(f.month), leap);
    // Days since 1 January of year 1 in the Julian calendar, with a leap day every fourth year.
    // 1582-10-04 gives 577065 + 395 + 273 + 3 = 577736.
    const int64_t julian = (y - 1) * 365 + (y - 1) / 4 + before + f.day - 1;
    int64_t value;
    if (y < 1582) {
        value = julian;
    } else if (y == 1582) {
        // 1582 changes calendar within the year. 5 to 14 October all share the number of the 4th,
        // and the 15th gives 273 + 15 + 577449 = 577737, the next day number.
        if (f.month < 10 || (f.month == 10 && f.day < 5))
            value = julian;
        else if (f.month == 10 && f.day <= 14)
            value = kLastJulianDay; // the ten days that were skipped
        else
            value = before + f.day + 577449;
    } else {
        const int64_t p = y - 1;
        const int64_t g = p * 365 + p / 4 - p / 100 + p / 400 + before + f.day - 1;
        if (y <= 1969) {
            value = g + kGregorianShift;
        } else {
            // Seconds from 1970 without leap seconds. The fields are local time, so the zone's
            // offset is taken off to reach UTC.
            int64_t n = (g - (kEpochDay - kGregorianShift)) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
            n -= ZoneSeconds(f.zoneHours, f.zoneMinutes);
            // Adds all 23 leap seconds, then takes one back for each entry not yet passed, newest
            // first. For 2000-01-01T00:00:00 UTC, 946684800 becomes 946684823; entry 22 takes one
            // back and entry 21 (820454421) stops the loop. That leaves 946684822 and a stored
            // value of 949363222. A listed leap second and the midnight after it get the same
            // number.
            n += 23;
            int k = 22;
            for (; k >= 0; --k) {
                if (n > kLeap[k] + 1)
                    break;
                --n;
            }
            // A second of 60 has to fall on the next entry of the table. Past the last entry there
            // is nothing to compare with, and it is accepted.
            if (f.second == 60 && k + 1 < 23 && n != kLeap[k + 1])
                return 0;
            value = n + static_cast<int64_t>(kEpochValue);
        }
    }
    // The first day of year 1 would be 0, which means failure, so it shares the value 1 with the
    // day after it.
    return value == 0 ? 1 : static_cast<uint64_t>(value);
}

struct CivilDate {
    int64_t year, month, day;
};

// Inverse of the day numbering in FieldsToValue, with the same three ranges: Julian, the rest of
// 1582, and Gregorian. The day of the year, from 0, is then walked down through the months.
CivilDate DayToDate(int64_t d) {
    int64_t year, doy;
    if (d < kFirstGregorianDay) {
        const int64_t cycles = d / 1461, rest = d % 1461;
        // A four-year cycle has 1461 days, and its last one would divide to a fifth year (1460 /
        // 365 = 4). The limit of 3 keeps it as 31 December of the leap year.
        const int64_t yi = rest / 365 < 3 ? rest / 365 : 3;
        year = 1 + cycles * 4 + yi;
        doy = rest - yi * 365;
    } else if (d <= 577814) {
        year = 1582;
        doy = d - 577450;
    } else {
        // 577815 has no date of its own; counted as Gregorian it shows as 1582-12-31.
        int64_t g = d - kGregorianShift;
        const int64_t n400 = g / 146097;
        g %= 146097;
        // The same limit for the last day of 400 years: 146096 / 36524 is 4, though only centuries
        // 0 to 3 exist.
        const int64_t n100 = g / 36524 < 3 ? g / 36524 : 3;
        g -= n100 * 36524;
        const int64_t n4 = g / 1461;
        g %= 1461;
        const int64_t n1 = g / 365 < 3 ? g / 365 : 3;
        doy = g - n1 * 365;
        year = n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1;
    }
    const bool leap = IsLeapYear(year);
    int month = 0;
    while (month < 11) {
        const int64_t len = kMonthDays[month] + (leap && month == 1 ? 1 : 0);
        if (doy < len)
            break;
        doy -= len;
        ++month;
    }
    return {year, month + 1, doy + 1};
}

// Division rounding down, with rem from 0 to b - 1, for positive b. C++ rounds towards zero:
// -18000 by 86400 gives 0 and -18000, corrected here to -1 and 68400.
int64_t FloorDiv(__int128 a, int64_t b, int64_t &rem) {
    __int128 q = a / b, r = a % b;
    if (r < 0) {
        r += b;
        --q;
    }
    rem = static_cast<int64_t>(r);
    return static_cast<int64_t>(q);
}

} // namespace

// The zone passed in applies unless the text names its own. With as_double set, the result is the
// bit pattern of a double, which the caller must copy back and not convert. The fraction is added
// only to a valid value, so failure stays 0.0.
uint64_t ParseDate(const char *text, int32_t style, int32_t zone_hours, int32_t zone_minutes, int32_t as_double) {
    uint64_t value = 0;
    DateFields f;
    f.zoneHours = zone_hours;
    f.zoneMinutes = zone_minutes;
    if (text && style >= CV_DATE_YYYYMMDD && style <= CV_DATE_US_12H && ReadFields(text, style, f))
        value = FieldsToValue(f);
    if (!as_double)
        return value;
    const double d = static_cast<double>(value) + (value ? f.fraction : 0.0);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

uint64_t CvMarkup_ParseDate(const char *text, int32_t style, int32_t zone_hours, int32_t zone_minutes) {
    return ParseDate(text, style, zone_hours, zone_minutes, 0);
}

// Going through text gives file times the same leap seconds and day numbers as parsed dates. A
// time that gmtime_r cannot convert gives 0, and so does a year of five digits, whose separators
// are out of place.
uint64_t CvMarkup_DateOfFileTime(int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm utc{};
    if (!gmtime_r(&t, &utc))
        return 0;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return CvMarkup_ParseDate(text, CV_DATE_ISO_ZONE, 0, 0);
}

double CvMarkup_ParseDateF(const char *text, int32_t style, int32_t zone_hours, int32_t zone_minutes) {
    const uint64_t bits = ParseDate(text, style, zone_hours, zone_minutes, 1);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Day numbers print at noon and are not shifted by the zone; it then shows only in the suffix of
// the style that has one. A text longer than size - 1 is cut and still terminated.
char *CvMarkup_MakeDateA(uint64_t time, int32_t style, char *out, uint32_t size, int32_t zone_hours,
                         int32_t zone_minutes) {
    int64_t day, secs = 12 * 3600;
    if (time >= kEpochValue) {
        // Wide arithmetic: seconds beyond 2038 (and up to the end of the u64 range) stay positive.
        __int128 t = time - kEpochValue;
        // Takes the leap seconds out again: if entry k is the newest one passed, k + 1 of them lie
        // behind. 949363222 gives 946684822 here, entry 21 is passed, and 946684800 remains.
        for (int k = 22; k >= 0; --k) {
            if (t > kLeap[k]) {
                t -= k + 1;
                break;
            }
        }
        t += ZoneSeconds(zone_hours, zone_minutes);
        // Floor division, so that a zone west of UTC on 1 January 1970 gives the evening before.
        day = FloorDiv(t, 86400, secs) + kEpochDay;
    } else if (time >= static_cast<uint64_t>(kEpochDay)) {
        // Between the two scales lie moments of 1 January 1970 in zones east of UTC: midnight at
        // +14:00 is stored as 2678400 - 50400 = 2628000. They show as 31 December 1969.
        day = kEpochDay - 1;
    } else {
        day = static_cast<int64_t>(time);
    }
    if (!out || size == 0)
        return out;

    const CivilDate c = DayToDate(day);
    const long long Y = c.year, M = c.month, D = c.day;
    const long long h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    const long long h12 = h % 12 == 0 ? 12 : h % 12;
    const char *ampm = h < 12 ? "AM" : "PM";
    const char *monthName = kMonths[M - 1];
    // The suffix comes from the joined offset, so its sign is right for zones within an hour of
    // UTC too: hours 0 and minutes -30 print as -00:30.
    const int64_t zone = ZoneSeconds(zone_hours, zone_minutes);
    const long long zoneMinutes = (zone < 0 ? -zone : zone) / 60;
    switch (style) {
    case CV_DATE_YYYYMMDD:
        std::snprintf(out, size, "%04lld%02lld%02lld", Y, M, D);
        break;
    case CV_DATE_EXIF:
        std::snprintf(out, size, "%04lld:%02lld:%02lld %02lld:%02lld:%02lld", Y, M, D, h, m, s);
        break;
    case CV_DATE_ISO_ZONE:
        std::snprintf(out, size, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld%c%02lld:%02lld", Y, M, D, h, m, s,
                      zone < 0 ? '-' : '+', zoneMinutes / 60, zoneMinutes % 60);
        break;
    case CV_DATE_ISO:
        std::snprintf(out, size, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", Y, M, D, h, m, s);
        break;
    case CV_DATE_ISO_DAY:
        std::snprintf(out, size, "%04lld-%02lld-%02lld", Y, M, D);
        break;
    case CV_DATE_WEEKDAY:
        // The 5 aligns the day number with the names: 1970-01-01 is (719165 + 5) % 7 = 4, a
        // Thursday.
        std::snprintf(out, size, "%s %02lld %02lld %04lld %02lld:%02lld:%02lld %s", kWeekdays[(day + 5) % 7], M, D, Y,
                      h12, m, s, ampm);
        break;
    case CV_DATE_US_12H:
        std::snprintf(out, size, "%02lld/%02lld/%04lld %02lld:%02lld:%02lld %s", M, D, Y, h12, m, s, ampm);
        break;
    case CV_DATE_MONTH_NAME:
        std::snprintf(out, size, "%04lld-%s-%02lld", Y, monthName, D);
        break;
    case CV_DATE_MONTH_TIME:
        std::snprintf(out, size, "%s-%02lld %02lld:%02lld %s", monthName, D, h12, m, ampm);
        break;
    case CV_DATE_MONTH_DAY:
        std::snprintf(out, size, "%s-%02lld-%04lld", monthName, D, Y);
        break;
    case CV_DATE_MONTH_FULL:
        std::snprintf(out, size, "%s-%02lld-%04lld %02lld:%02lld:%02lld %s", monthName, D, Y, h12, m, s, ampm);
        break;
    default: // CV_DATE_SLASHED_12H, CV_DATE_WEEKDAY_HRS, 29 to 31 and any other style
        std::snprintf(out, size, "%04lld/%02lld/%02lld %02lld:%02lld:%02lld %s", Y, M, D, h12, m, s, ampm);
        break;
    }
    return out;
}

char16_t *CvMarkup_MakeDateW(uint64_t time, int32_t style, char16_t *out, uint32_t size, int32_t zone_hours,
                             int32_t zone_minutes) {
    if (!out || size == 0)
        return out;
    char buffer[64];
    CvMarkup_MakeDateA(time, style, buffer, sizeof buffer, zone_hours, zone_minutes);
    const std::u16string wide = cvplat::Utf8ToUtf16(buffer);
    const std::u16string_view text = wide.size() >= 64 ? std::u16string_view(u" ") : std::u16string_view(wide);
    // size counts UTF-16 units, not bytes, and one is kept for the terminator.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n * sizeof(char16_t));
    out[n] = u'\0';
    return out;
}

// Returns the present moment on the stored scale, or the override when one is set. The zone
// affects only the text, never the value; with value_only set, out is not touched.
uint64_t CvMarkup_GetTimeString(char *out, uint32_t size, int32_t value_only, int32_t zone_hours,
                                int32_t zone_minutes) {
    uint64_t value = g_overrideNow.load(std::memory_order_relaxed);
    if (value == 0) {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, '+', 0, 0);
        value = CvMarkup_ParseDate(text, CV_DATE_ISO_ZONE, 0, 0);
    }
    if (!value_only)
        CvMarkup_MakeDateA(value, CV_DATE_ISO_ZONE, out, size, zone_hours, zone_minutes);
    return value;
}

// Setting 0 returns to the clock. Relaxed order is enough, since no other data is published along
// with the number.
void CvMarkup_SetOverrideNow(uint64_t time) {
    g_overrideNow.store(time, std::memory_order_relaxed);
}
