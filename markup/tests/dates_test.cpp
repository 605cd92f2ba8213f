/*
 * Pins down how date texts turn into 64-bit values and back, for the numbered styles, time zones,
 * both calendars and leap seconds. A value takes one of two forms: small numbers count days for
 * dates before 1970, and values from kEpoch upwards count seconds, leap seconds included. Parse
 * and Make wrap the two conversions, and most tests compare one with the other or with Python's
 * calendar. The override of the current time is state shared by the whole process, so the tests
 * that set it put it back to 0 before they end.
 */
#include "cvmarkup/dates.h"

#include <gtest/gtest.h>

#include "cvtest/support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string RunPython(const std::string &script) {
    return cvtest::RunPython(script).out;
}

// The zone arguments matter only for a text that names no zone itself.
uint64_t Parse(const char *text, int style, int zh = 0, int zm = 0) {
    return CvMarkup_ParseDate(text, style, zh, zm);
}

// The result becomes a std::string before the local buffer goes out of scope. Its 80 characters
// exceed the longest text expected here, so nothing is cut by accident.
std::string Make(uint64_t value, int style, int zh = 0, int zm = 0) {
    char out[80];
    return CvMarkup_MakeDateA(value, style, out, sizeof out, zh, zm);
}

// The value of 1970-01-01T00:00:00, equal to 31 * 86400. The last day number before 1970 is
// 719164, well below it, so a value's size alone tells days from seconds.
constexpr uint64_t kEpoch = 2678400;

// A text that does not fit its style gives 0, which is therefore no valid date. A date without a
// time stands for noon: 20100315 gives 1268654400, which is 12:00 UTC, less 3600 when the zone is
// one hour east. The days dropped from October 1582 all read as the 4th, number 577736, and the
// 15th follows directly with 577737.
TEST(Dates, ParsesTheDocumentedCases) {
    // Unix time of 10:20:30 UTC, plus the 23 leap seconds counted by 2010, plus the base. Many
    // cases below are written as a distance from it, such as 7 * 3600 for 05:20:30 PM, which is
    // 17:20:30.
    const uint64_t march15 = 1268648430ull + 23 + kEpoch;
    struct Case {
        const char *text;
        int style, zh, zm;
        uint64_t expected;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 23, 0, 0, kEpoch},
        {"2010-03-15T10:20:30Z", 23, 5, 0, march15}, // 'Z' overrides the zone arguments
        {"2010-03-15T11:20:30+01:00", 23, 0, 0, march15},
        {"2010-03-15T05:50:30-04:30", 23, 0, 0, march15},
        {"2010-03-15T10:20:30.5Z", 23, 0, 0, march15},
        {"2010-03-15T10:20:30.5+01:00", 23, 0, 0, 0}, // a fraction cannot be followed by a signed zone
        {"2010-03-15T12:20:30", 23, 2, 0, march15},   // no zone in the text: the arguments apply
        {"2010-03-15T10:20:3Z", 23, 0, 0, 0},
        {"2010-03-15T10:20:30", 24, 0, 0, march15},
        {"2010:03:15 10:20:30", 22, 0, 0, march15},
        {"03/15/2010 10:20:30 AM", 32, 0, 0, march15},
        {"Mon Mar 15 10:20:30 2010", 27, 0, 0, march15},
        {"mon Mar 15 10:20:30 2010", 27, 0, 0, 0},
        // ctime's day below 10 is padded with a space.
        {"Fri Mar  5 10:20:30 2010", 27, 0, 0, march15 - 10 * 86400},
        {"Fri Mar 05 10:20:30 2010", 27, 0, 0, march15 - 10 * 86400},
        {"Mon Mar 15 10 hrs 20 min 30 2010", 28, 0, 0, march15},
        {"20100315", 21, 1, 0, 1268654400ull - 3600 + 23 + kEpoch},
        {"2010315", 21, 0, 0, 0},
        {"201003151", 21, 0, 0, 0},
        {"2010-03-15", 25, 0, 0, 1268654400ull + 23 + kEpoch},
        {"1900-01-01", 25, 0, 0, 693598},
        {"1582-10-04", 25, 0, 0, 577736},
        {"1582-10-10", 25, 0, 0, 577736},
        {"1582-10-15", 25, 0, 0, 577737},
        {"1582-12-31", 25, 0, 0, 577814},
        {"1583-01-01", 25, 0, 0, 577816},
        {"1000-01-01", 25, 0, 0, 999 * 365 + 999 / 4},
        {"0001-01-01", 25, 0, 0, 1}, // day 0 is never produced
        {"1970-01-01T00:00:60Z", 23, 0, 0, 0},
        {"1972-06-30T23:59:60Z", 23, 0, 0, 78796800 + kEpoch},
        {"1972-06-29T23:59:60Z", 23, 0, 0, 0}, // not a leap second
        {"2010-03-15T24:00:00Z", 23, 0, 0, 0},
        {"2010-13-15", 25, 0, 0, 0},
        {"0000-01-01", 25, 0, 0, 0},
        {"2010-03", 25, 0, 0, 0},
        {"2010", 22, 0, 0, 0},
        {"", 24, 0, 0, 0},
        {"2010/03/15 10:20:30 AM", 26, 0, 0, march15},
        {"2010/03/15 05:20:30 PM", 26, 0, 0, march15 + 7 * 3600},
        {"2010/03/15 12:20:30 PM", 26, 2, 0, march15},
        {"2010/03/16 12:20:30 AM", 26, 0, 0, march15 + 14 * 3600},
        {"2010/03/15 13:20:30 PM", 26, 0, 0, 0},
        {"2010/03/15 00:20:30 AM", 26, 0, 0, 0},
        {"2010/03/15 10:20:30", 26, 0, 0, 0},
        {"2010/03/15 10:20:30 XM", 26, 0, 0, 0},
        {"2010/03/15 10:20:30 AMX", 26, 0, 0, 0},
        {"2010-03-15", 33, 0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Parse(c.text, c.style, c.zh, c.zm), c.expected) << c.text << " style " << c.style;

    // 12 AM is the first hour of the day.
    EXPECT_EQ(Parse("2008/05/12 12:05:00 AM", 26), Parse("2008-05-12T00:05:00", 24));
    // Style 26 honours its AM or PM mark when reading, so an evening hour survives the round trip.
    EXPECT_EQ(Make(Parse("2008/05/12 10:30:45 PM", 26), 26), "2008/05/12 10:30:45 PM");
    // The floating-point reader keeps the fraction that the integer one drops. Halves and quarters
    // are exact in binary.
    EXPECT_DOUBLE_EQ(CvMarkup_ParseDateF("2010-03-15T10:20:30.5Z", 23, 0, 0), static_cast<double>(march15) + 0.5);
    EXPECT_DOUBLE_EQ(CvMarkup_ParseDateF("2010-03-15T10:20:30.25", 23, 0, 0), static_cast<double>(march15) + 0.25);
}

// An unknown style number such as 99 falls back to the same form as style 31.
TEST(Dates, FormatsEveryStyle) {
    const uint64_t v = 1268665445ull + 23 + kEpoch; // 2010-03-15T15:04:05Z, a Monday
    struct Case {
        int style;
        const char *expected;
    } cases[] = {
        {21, "20100315"},
        {22, "2010:03:15 15:04:05"},
        {23, "2010-03-15T15:04:05+00:00"},
        {24, "2010-03-15T15:04:05"},
        {25, "2010-03-15"},
        {26, "2010/03/15 03:04:05 PM"},
        {27, "Mon 03 15 2010 03:04:05 PM"},
        {28, "2010/03/15 03:04:05 PM"},
        {31, "2010/03/15 03:04:05 PM"},
        {32, "03/15/2010 03:04:05 PM"},
        {33, "2010-Mar-15"},
        {34, "Mar-15 03:04 PM"},
        {35, "Mar-15-2010"},
        {36, "Mar-15-2010 03:04:05 PM"},
        {99, "2010/03/15 03:04:05 PM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Make(v, c.style), c.expected) << "style " << c.style;

    EXPECT_EQ(Make(kEpoch, 24), "1970-01-01T00:00:00");
    EXPECT_EQ(Make(1268648430ull + 23 + kEpoch, 23, 1, 0), "2010-03-15T11:20:30+01:00");
    // With negative hours the minutes count westwards too: 10:20:30 less 4:30 is 05:50:30.
    EXPECT_EQ(Make(1268648430ull + 23 + kEpoch, 23, -4, 30), "2010-03-15T05:50:30-04:30");
    EXPECT_EQ(Make(kEpoch, 24, -1, 0), "1969-12-31T23:00:00");
    // A day number carries no time of day, so noon is shown.
    EXPECT_EQ(Make(693598, 22), "1900:01:01 12:00:00");
    EXPECT_EQ(Make(kEpoch - 1, 25), "1969-12-31"); // the unused range shows as the day before 1970
    // The last day of a leap year is day 366, where a conversion by year length easily slips into
    // the next year. The cases cover both calendars, with 1004 before the change of 1582 and 1600
    // after it.
    EXPECT_EQ(Make(Parse("2008-12-31T12:00:00Z", 23), 25), "2008-12-31");
    EXPECT_EQ(Make(Parse("2000-12-31", 25), 25), "2000-12-31");
    EXPECT_EQ(Make(Parse("2001-01-01", 25), 25), "2001-01-01");
    EXPECT_EQ(Make(Parse("1600-12-31", 25), 25), "1600-12-31");
    EXPECT_EQ(Make(Parse("1004-12-31", 25), 25), "1004-12-31");
    // Midnight and noon on the 12-hour clock.
    EXPECT_EQ(Make(kEpoch, 32), "01/01/1970 12:00:00 AM");
    EXPECT_EQ(Make(kEpoch + 12 * 3600, 32), "01/01/1970 12:00:00 PM");
    // Style 32 writes the PM mark but takes the hour as it stands when reading, so 03:04:05 PM
    // comes back as 03:04:05. Unlike style 26 it does not round-trip for afternoon times.
    EXPECT_EQ(Parse("03/15/2010 03:04:05 PM", 32), Parse("2010-03-15T03:04:05", 24));
}

TEST(Dates, SmallOutputsAreCutAndTerminated) {
    char out[6] = "xxxxx";
    // The room includes the NUL, so 5 leaves four characters of text.
    CvMarkup_MakeDateA(kEpoch, 24, out, 5, 0, 0);
    EXPECT_STREQ(out, "1970");
    EXPECT_EQ(out[5], '\0');
    char16_t wide[40];
    CvMarkup_MakeDateW(1268648430ull + 23 + kEpoch, 23, wide, 40, 1, 0);
    EXPECT_EQ(std::u16string(wide), u"2010-03-15T11:20:30+01:00");
    // The wide form counts its room in UTF-16 units, not bytes: 5 again leaves four characters.
    CvMarkup_MakeDateW(kEpoch, 25, wide, 5, 0, 0);
    EXPECT_EQ(std::u16string(wide), u"1970");
}

// Zones as the desk splits its half-hour indexes (minutes with the offset's sign) and as callers gave them
// before (the sign on the hours): the text form, the local time in it, and the value read back.
TEST(Dates, ZonesWithinAnHourAndHalfHoursWestOfUtc) {
    // Noon keeps most zones on the same day, while +12:45 moves the local time to 00:45 on the
    // 16th.
    const uint64_t noon = 1268654400ull + 23 + kEpoch; // 2010-03-15T12:00:00Z
    const struct {
        int zh, zm;
        const char *text; // noon UTC in style 23
    } cases[] = {
        {-12, 0, "2010-03-15T00:00:00-12:00"}, {-9, -30, "2010-03-15T02:30:00-09:30"},
        {-9, 30, "2010-03-15T02:30:00-09:30"}, {-3, -30, "2010-03-15T08:30:00-03:30"},
        {-3, 30, "2010-03-15T08:30:00-03:30"}, {0, -30, "2010-03-15T11:30:00-00:30"},
        {0, 0, "2010-03-15T12:00:00+00:00"},   {0, 30, "2010-03-15T12:30:00+00:30"},
        {5, 45, "2010-03-15T17:45:00+05:45"},  {12, 45, "2010-03-16T00:45:00+12:45"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.zh << " h " << c.zm << " min");
        EXPECT_EQ(Make(noon, 23, c.zh, c.zm), c.text);
        EXPECT_EQ(Parse(c.text, 23), noon) << "the zone in the text";
        // The first 19 characters are the date and time without the zone, which is the form of
        // style 24.
        const std::string local = std::string(c.text, 19);
        EXPECT_EQ(Parse(local.c_str(), 24, c.zh, c.zm), noon) << "the zone in the arguments";
        EXPECT_EQ(Make(noon, 24, c.zh, c.zm), local);
        char now[64] = {};
        // The override fixes the current time for this one call and is cleared at once, so that
        // later tests see the real clock again.
        CvMarkup_SetOverrideNow(noon);
        CvMarkup_GetTimeString(now, sizeof now, 0, c.zh, c.zm);
        CvMarkup_SetOverrideNow(0);
        EXPECT_STREQ(now, c.text);
    }
}
TEST(Dates, AfterTheYear2038) {
    // 2040-06-01T12:34:56Z: seconds beyond the signed 32-bit range.
    const uint64_t v = 2222166896ull + 23 + kEpoch;
    EXPECT_EQ(Parse("2040-06-01T12:34:56Z", 23), v);
    EXPECT_EQ(Make(v, 23), "2040-06-01T12:34:56+00:00");
    // This moment is 2^32 seconds after 1970, the first that an unsigned 32-bit count cannot hold.
    EXPECT_EQ(Make(Parse("2106-02-07T06:28:16Z", 23), 24), "2106-02-07T06:28:16");
    EXPECT_EQ(Make(Parse("9999-12-31T23:59:59Z", 23), 24), "9999-12-31T23:59:59");
}

// Besides 400 random days, the list holds both ends of the range, 29 February 1600, which exists
// because 1600 is a leap year, and 1 March 1700, which follows 28 February directly.
TEST(Dates, DayNumbersMatchPythonOrdinals) {
    // Day number = proleptic Gregorian ordinal + 2 for 1583..1969 (1970-01-01 would be 719165).
    const std::string ref = RunPython(R"(
import datetime, random
random.seed(7)
lo = datetime.date(1583, 1, 1).toordinal(); hi = datetime.date(1969, 12, 31).toordinal()
days = [lo, hi, datetime.date(1600, 2, 29).toordinal(), datetime.date(1700, 3, 1).toordinal()]
days += [random.randint(lo, hi) for _ in range(400)]
for o in days:
    print(datetime.date.fromordinal(o).isoformat(), o)
print(datetime.date(1970, 1, 1).toordinal())
)");
    std::istringstream in(ref);
    std::string text;
    int64_t ordinal;
    int checked = 0;
    // The last line has a single number. It lands in text, the read of ordinal then fails, and the
    // loop ends with that number still in text for the check at the end.
    while (in >> text >> ordinal) {
        if (text.size() < 10)
            break;
        EXPECT_EQ(Parse(text.c_str(), 25), static_cast<uint64_t>(ordinal + 2)) << text;
        EXPECT_EQ(Make(static_cast<uint64_t>(ordinal + 2), 25), text);
        ++checked;
    }
    // Four chosen days and 400 random ones. An empty or shortened Python report would otherwise
    // pass unnoticed.
    EXPECT_EQ(checked, 404);
    EXPECT_EQ(std::stoll(text) + 2, 719165); // the last line: the ordinal of 1970-01-01
}

// The third span straddles 2^31 = 2147483648, the end of signed 32-bit time.
TEST(Dates, SecondsMatchPythonAroundTheLeapSecondTable) {
    // Before the first table entry the value is Unix time + 2678400; after the last (2003) it is
    // Unix time + 23 + 2678400, beyond 2038 too. Weekdays are compared with Python's as well.
    const std::string ref = RunPython(R"(
import calendar, datetime, random
random.seed(11)
spans = [(0, 78796799), (1041379300, 4102444800), (2147483000, 2147484000)]
for lo, hi in spans:
    for _ in range(150):
        t = random.randint(lo, hi)
        d = datetime.datetime.utcfromtimestamp(t)
        print(d.strftime('%Y-%m-%dT%H:%M:%SZ'), t, d.strftime('%a'))
)");
    std::istringstream in(ref);
    std::string text, weekday;
    int64_t unixTime;
    int checked = 0;
    while (in >> text >> unixTime >> weekday) {
        // Two offsets are enough because the spans leave out the years in which the leap seconds
        // accumulate one by one.
        const uint64_t expected = static_cast<uint64_t>(unixTime) + (unixTime < 78796800 ? 0 : 23) + kEpoch;
        EXPECT_EQ(Parse(text.c_str(), 23), expected) << text;
        // Style 24 writes no zone, so the Z is added to match Python's text.
        std::string back = Make(expected, 24) + "Z";
        EXPECT_EQ(back, text);
        EXPECT_EQ(Make(expected, 27).substr(0, 3), weekday) << text;
        ++checked;
    }
    EXPECT_EQ(checked, 450);
}

TEST(Dates, ReadStylesRoundTrip) {
    // Every second-resolution value formats and parses back, across the leap-second years, except the
    // values that the table gives no text of their own.
    std::vector<uint64_t> values;
    // The step is 90 days and 1777 seconds, so the time of day shifts along with the date.
    for (uint64_t t = 0; t < 1200000000ull; t += 7777777)
        values.push_back(t + kEpoch);
    // Hand-picked values close to steps of the leap-second table, which the wide stride would
    // hardly hit. The last is 1041379200, the start of 2003 in Unix time, plus 23, plus the 1
    // added below.
    for (int64_t t : {78796801ll, 94694402ll, 1041379223ll})
        values.push_back(static_cast<uint64_t>(t) + kEpoch + 1);
    for (uint64_t v : values) {
        for (int style : {22, 23, 24, 26})
            EXPECT_EQ(Parse(Make(v, style, 3, 0).c_str(), style, 3, 0), v) << v;
        // Style 25 drops the time, so reading it back gives noon of that day rather than v. From
        // there on the date styles must be stable.
        const uint64_t midday = Parse(Make(v, 25).c_str(), 25);
        EXPECT_EQ(Parse(Make(midday, 21).c_str(), 21), midday);
        EXPECT_EQ(Make(midday, 25), Make(v, 25));
    }
    // Day numbers of both calendars round-trip; 577815 has no date of its own.
    for (uint64_t d = 1; d < 719165; d += 97) {
        // 1582-12-31 is 577814 and 1583-01-01 is 577816, so no text can lead back to the number
        // between them.
        if (d == 577815)
            continue;
        EXPECT_EQ(Parse(Make(d, 25).c_str(), 25), d) << d;
    }
    // Goes day by day through the change of calendar and the end of 1582, which steps of 97 could
    // jump over.
    for (uint64_t d = 577700; d < 577900; ++d) {
        if (d == 577815)
            continue;
        EXPECT_EQ(Parse(Make(d, 25).c_str(), 25), d) << d;
    }
}

TEST(Dates, CutTextsGiveZeroWithoutReadingPastTheirEnd) {
    // Each text cut at every length, in a block of exactly that size, so that a read past the NUL is
    // caught by the address sanitizer. Texts shorter than `shortest` are no dates; a last field cut
    // right behind its separator reads as 0, as the chained number reader gives it.
    struct Case {
        const char *text;
        int style;
        size_t shortest;
    } cases[] = {
        {"20100315", 21, 8},
        {"2010:03:15 10:20:30", 22, 17},
        {"2010-03-15T10:20:30+01:00", 23, 19},
        {"2010-03-15T10:20:30", 24, 17},
        {"2010-03-15", 25, 8},
        {"Mon Mar 15 10:20:30 2010", 27, 21},
        {"Mon Mar 15 10 hrs 20 min 30 2010", 28, 29},
        {"03/15/2010 10:20:30", 32, 17},
        {"2010/03/15 10:20:30 PM", 26, 22},
    };
    for (const Case &c : cases) {
        const size_t len = std::strlen(c.text);
        for (size_t n = 0; n < len; ++n) {
            std::unique_ptr<char[]> cut(new char[n + 1]);
            std::memcpy(cut.get(), c.text, n);
            cut[n] = '\0';
            const uint64_t v = Parse(cut.get(), c.style);
            // Longer cuts may give a value or 0. They are parsed only to see that no read goes
            // past the block.
            if (n < c.shortest) {
                EXPECT_EQ(v, 0u) << cut.get() << " style " << c.style;
            }
        }
        // Proves that the style fits the full text, so the zeros above come from the cutting.
        EXPECT_NE(Parse(c.text, c.style), 0u) << c.text;
    }
}

// The count returned includes the character that ended the number, even the NUL, so the next field
// starts at text plus count: -12:30 gives 4, which points at 30. In the hexadecimal case 1fz the z
// is not counted, while the quote in ff' is.
TEST(Numbers, DecimalAndIntegerReaders) {
    struct Dec {
        const char *text;
        int32_t value;
        uint32_t used;
    } decs[] = {{"-12:30", -12, 4}, {"7", 7, 2}, {"+42T", 42, 4}, {"2010-03", 2010, 5}, {"", 0, 1}, {"-", 0, 2}};
    for (const Dec &d : decs) {
        // The preset 99 shows that a text without digits still stores 0.
        int32_t v = 99;
        EXPECT_EQ(CvMarkup_ParseDecimal(d.text, &v), d.used) << d.text;
        EXPECT_EQ(v, d.value) << d.text;
    }
    struct Int {
        const char *text;
        int hex;
        uint64_t value;
        uint32_t used;
    } ints[] = {
        {"0x1F", 0, 31, 5},
        {"42.", 0, 42, 3},
        {"1f", 1, 31, 3},
        {"1fz", 1, 31, 2},
        {"ff'", 1, 255, 3},
        {"-5 ", 0, static_cast<uint64_t>(-5), 3},
        {"18446744073709551615", 0, UINT64_MAX, 21},
    };
    for (const Int &c : ints) {
        uint64_t v = 99;
        EXPECT_EQ(CvMarkup_ParseInteger(c.text, &v, c.hex), c.used) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(Dates, OverrideReplacesTheClock) {
    char out[40];
    const uint64_t v = 1268648430ull + 23 + kEpoch;
    CvMarkup_SetOverrideNow(v);
    // The zone changes only the text. The value returned is the override itself.
    EXPECT_EQ(CvMarkup_GetTimeString(out, sizeof out, 0, 1, 0), v);
    EXPECT_STREQ(out, "2010-03-15T11:20:30+01:00");
    CvMarkup_SetOverrideNow(0);
    const uint64_t now = CvMarkup_GetTimeString(out, sizeof out, 0, 0, 0);
    // With the override back at 0 the system clock counts again, and it must be later than the
    // 2010 value.
    EXPECT_GT(now, v);
    EXPECT_EQ(CvMarkup_ParseDate(out, 23, 0, 0), now);
    EXPECT_EQ(std::string(out).substr(19), "+00:00");
}

} // namespace
