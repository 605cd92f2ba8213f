// Parameter values as text: the type guess, each parser with its refusals, the formatting back, the
// standard string, and the adding of values to an image's tag list with the blocks it owns.
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/param_values.h"
#include "metadata/param_values_internal.h"
#include "store_fixture.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using cvstore::g_kw;

// The numerator fills the upper 32 bits and the denominator minus one the lower, so 3/4 is 3 above
// and 3 below, and an all-zero value reads as 0/1. The cast through uint32_t keeps a negative
// numerator to its own 32 bits.
std::uint64_t Rational(std::int32_t numerator, std::int32_t denominator) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(numerator)) << 32) |
           static_cast<std::uint32_t>(denominator - 1);
}
// A float value is the bit pattern of the double and not a converted number: a plain cast would
// turn 2.5 into 2.
std::uint64_t DoubleBits(double d) {
    std::uint64_t v = 0;
    std::memcpy(&v, &d, sizeof v);
    return v;
}
// This holds only for a value whose type is text. For an integer such as 42 the result would be a
// wild pointer.
const char *TextOf(std::uint64_t v) {
    return reinterpret_cast<const char *>(static_cast<std::uintptr_t>(v));
}
const double *DoublesOf(std::uint64_t v) {
    return reinterpret_cast<const double *>(static_cast<std::uintptr_t>(v));
}
// The pointer handed to CvMarkup_Free is a local one, so the caller's number still holds the old
// address afterwards and must not be used again.
void FreeBlock(std::uint64_t v) {
    void *p = reinterpret_cast<void *>(static_cast<std::uintptr_t>(v));
    CvMarkup_Free(&p);
}

// The two types are what the parser left behind, which can differ from what was asked for.
struct Parsed {
    std::uint64_t value;
    std::int32_t param_type;
    std::int32_t data_type;
};
// The types go in as the request and come out as the parser's answer. A text or GPS result is an
// allocated block that the caller has to free, while numbers, dates and choices are held in the
// value itself.
Parsed Parse(const char *text, std::int32_t param_type, std::int32_t data_type, bool guess, std::uint32_t root = 0) {
    Parsed p{0, param_type, data_type};
    p.value = CvDbu_MakeParamFromString(text, root, &p.param_type, &p.data_type, guess ? 1 : 0, "test", nullptr);
    return p;
}

class ParamValuesTest : public cvtest::StoreTest {};

// With both types 0 and guessing on, the form of the text alone decides. A leading plus still
// gives an unsigned integer, and a minus gives a signed one.
TEST_F(ParamValuesTest, GuessFromTextWithoutType) {
    struct Case {
        const char *text;
        std::int32_t param_type;
        std::int32_t data_type;
        std::uint64_t value;
    } cases[] = {
        {"42", CV_PT_US_INTEGER, CV_DT_LONG, 42},
        {"+42", CV_PT_US_INTEGER, CV_DT_LONG, 42},
        {"-42", CV_PT_S_INTEGER, CV_DT_SLONG, static_cast<std::uint64_t>(-42)},
        {"3/4", CV_PT_RATIONAL, CV_DT_RATIONAL, Rational(3, 4)},
        // A signed fraction is a rational, not its numerator.
        {"-3/4", CV_PT_RATIONAL, CV_DT_RATIONAL, Rational(-3, 4)},
        {"1.5E3", CV_PT_FLOAT, CV_DT_DOUBLE, DoubleBits(1500.0)},
        {"-2E-2", CV_PT_FLOAT, CV_DT_DOUBLE, DoubleBits(-0.02)},
        // A decimal text is a float, not its integer part.
        {"3.14", CV_PT_FLOAT, CV_DT_DOUBLE, DoubleBits(3.14)},
        {"2008:05:12 10:30:45", CV_PT_DATE, CV_DATE_EXIF, CvMarkup_ParseDate("2008:05:12 10:30:45", 22, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = Parse(c.text, 0, 0, true);
        EXPECT_EQ(p.param_type, c.param_type);
        EXPECT_EQ(p.data_type, c.data_type);
        EXPECT_EQ(p.value, c.value);
    }
    // The row above compares two parses of the same date, which would also agree if both had
    // failed with 0, so success is checked on its own.
    EXPECT_NE(Parse("2008:05:12 10:30:45", 0, 0, true).value, 0u);
    // These come close to a number or a date but must stay text: an exponent with a small e,
    // digits followed by letters, a date with dashes and no seconds. Even the empty text gives a
    // block and not a zero value.
    for (const char *text : {"abc", "", "12abc", "2008-05-12 10:30", "1e5"}) {
        SCOPED_TRACE(text);
        const Parsed p = Parse(text, 0, 0, true);
        EXPECT_EQ(p.param_type, CV_PT_TEXT);
        EXPECT_EQ(p.data_type, CV_DT_TEXT);
        ASSERT_NE(p.value, 0u);
        EXPECT_STREQ(TextOf(p.value), text);
        FreeBlock(p.value);
    }
}

// A type already set moves only as far as the text demands: an unsigned integer becomes signed,
// rational or float, while -3 stays rational under a rational parameter and 42 stays float under a
// float one.
TEST_F(ParamValuesTest, GuessWidensATypedParameter) {
    // The width limits are strict: 254 is a byte but 255 already a short, 65535 goes on to slong
    // and 2147483647 to long. A data type that was set is kept even when the parameter type
    // changes, as CV_DT_SHORT is for "1/2".
    struct Case {
        const char *text;
        std::int32_t param_type;
        std::int32_t data_type;
        std::int32_t want_type;
        std::int32_t want_data_type;
    } cases[] = {
        // An unsigned parameter without data type takes the narrowest width below the value.
        {"254", CV_PT_US_INTEGER, 0, CV_PT_US_INTEGER, CV_DT_BYTE},
        {"255", CV_PT_US_INTEGER, 0, CV_PT_US_INTEGER, CV_DT_SHORT},
        {"65535", CV_PT_US_INTEGER, 0, CV_PT_US_INTEGER, CV_DT_SLONG},
        {"2147483647", CV_PT_US_INTEGER, 0, CV_PT_US_INTEGER, CV_DT_LONG},
        {"-5", CV_PT_US_INTEGER, CV_DT_SHORT, CV_PT_S_INTEGER, CV_DT_SHORT},
        {"1/2", CV_PT_US_INTEGER, CV_DT_SHORT, CV_PT_RATIONAL, CV_DT_SHORT},
        {"1.5", CV_PT_US_INTEGER, CV_DT_SHORT, CV_PT_FLOAT, CV_DT_SHORT},
        {"-7", CV_PT_S_INTEGER, CV_DT_SLONG, CV_PT_S_INTEGER, CV_DT_SLONG},
        {"+1E-3", CV_PT_S_INTEGER, CV_DT_SLONG, CV_PT_FLOAT, CV_DT_SLONG},
        {"-3", CV_PT_RATIONAL, CV_DT_RATIONAL, CV_PT_RATIONAL, CV_DT_RATIONAL},
        {"42", CV_PT_FLOAT, CV_DT_DOUBLE, CV_PT_FLOAT, CV_DT_DOUBLE},
        {"2008:05:12 10:30:45", CV_PT_DATE, CV_DATE_EXIF, CV_PT_DATE, CV_DATE_EXIF},
    };
    // No row here ends as text or GPS, so no value is a block and nothing has to be freed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = Parse(c.text, c.param_type, c.data_type, true);
        EXPECT_EQ(p.param_type, c.want_type);
        EXPECT_EQ(p.data_type, c.want_data_type);
    }
    // Text that fits no wider numeric or date type turns the parameter into text. The data type 3
    // passed in is replaced as well, unlike in the rows above.
    for (const auto &[text, type] :
         {std::pair{"x", CV_PT_S_INTEGER}, std::pair{"n/a", CV_PT_RATIONAL}, std::pair{"soon", CV_PT_DATE},
          std::pair{"1,5", CV_PT_FLOAT}, std::pair{"4 2", CV_PT_US_INTEGER}}) {
        SCOPED_TRACE(text);
        const Parsed p = Parse(text, type, 3, true);
        EXPECT_EQ(p.param_type, CV_PT_TEXT);
        EXPECT_EQ(p.data_type, CV_DT_TEXT);
        FreeBlock(p.value);
    }
}

// Each format is read and, where written is set, formatted back to the same text. The two 12-hour
// rows cover an evening hour and the midnight case, where 12:05 AM must not become noon.
TEST_F(ParamValuesTest, DatesInEachFormat) {
    struct Case {
        std::int32_t format;
        const char *text;
        const char *written; // the same format written back in the store's zone, or null
    } cases[] = {
        {CV_DATE_YYYYMMDD, "20100315", "20100315"},
        {CV_DATE_EXIF, "2010:03:15 10:20:30", "2010:03:15 10:20:30"},
        {CV_DATE_ISO_ZONE, "2010-03-15T10:20:30-05:00", "2010-03-15T10:20:30-05:00"},
        {CV_DATE_ISO, "2010-03-15T10:20:30", "2010-03-15T10:20:30"},
        {CV_DATE_ISO_DAY, "2010-03-15", "2010-03-15"},
        {CV_DATE_SLASHED_12H, "2008/05/12 10:30:45 PM", "2008/05/12 10:30:45 PM"},
        {CV_DATE_SLASHED_12H, "2008/05/12 12:05:00 AM", "2008/05/12 12:05:00 AM"},
        {CV_DATE_WEEKDAY, "Mon Mar 15 10:20:30 2010", nullptr},
        {CV_DATE_WEEKDAY_HRS, "Mon Mar 15 10 hrs 20 min 30 2010", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = Parse(c.text, CV_PT_DATE, c.format, false);
        // The direct call passes -5, the zone of the test store, so a text without a zone must be
        // read in that zone and not as universal time.
        EXPECT_EQ(p.value, CvMarkup_ParseDate(c.text, c.format, -5, 0));
        ASSERT_NE(p.value, 0u);
        if (c.written) {
            char out[64];
            CvDbu_MakeParamToString(CV_PT_DATE, c.format, p.value, out, sizeof out);
            EXPECT_STREQ(out, c.written);
        }
    }
    // Without a format the ISO form is tried and named.
    const Parsed iso = Parse("2010-03-15T10:20:30", CV_PT_DATE, 0, false);
    EXPECT_NE(iso.value, 0u);
    // The format that worked is written back, so that the caller can later format the value in the
    // same way.
    EXPECT_EQ(iso.data_type, CV_DATE_ISO);
    // A refused date gives 0 in both ways of asking. When no format was given the data type must
    // also stay 0, since naming a format would claim that it had matched.
    for (const char *bad : {"", "yesterday", "2010-03", "2010:03:15"}) {
        SCOPED_TRACE(bad);
        const Parsed p = Parse(bad, CV_PT_DATE, CV_DATE_ISO, false);
        EXPECT_EQ(p.value, 0u);
        const Parsed q = Parse(bad, CV_PT_DATE, 0, false);
        EXPECT_EQ(q.value, 0u);
        EXPECT_EQ(q.data_type, 0);
    }
}

// Guessing is off here, so a text that does not fit is refused instead of being turned into
// another type.
TEST_F(ParamValuesTest, NumbersAndTheirRefusals) {
    // The separate refused flag is needed because 0 is a proper value of "0". A minus in the
    // denominator moves to the numerator, so 3/-4 is stored as -3/4, and a bare 5 becomes 5/1.
    // Blanks around numbers and the slash are accepted. 99999999999 is refused because it does not
    // fit the 32-bit half.
    struct Case {
        const char *text;
        std::int32_t param_type;
        std::uint64_t value; // meaningful when refused is false
        bool refused;
    } cases[] = {
        {"0", CV_PT_US_INTEGER, 0, false},
        {"4294967295", CV_PT_US_INTEGER, 4294967295u, false},
        {"0x1f", CV_PT_US_INTEGER, 31, false},
        {" 17 ", CV_PT_US_INTEGER, 17, false},
        {"-1", CV_PT_S_INTEGER, static_cast<std::uint64_t>(-1), false},
        {"+7", CV_PT_S_INTEGER, 7, false},
        {"12abc", CV_PT_US_INTEGER, 0, true},
        {"", CV_PT_S_INTEGER, 0, true},
        {"-", CV_PT_S_INTEGER, 0, true},
        {"0x", CV_PT_US_INTEGER, 0, true},
        {"3/4", CV_PT_RATIONAL, Rational(3, 4), false},
        {"-3/4", CV_PT_RATIONAL, Rational(-3, 4), false},
        {"3/-4", CV_PT_RATIONAL, Rational(-3, 4), false},
        {"5", CV_PT_RATIONAL, Rational(5, 1), false},
        {" 10 / 3 ", CV_PT_RATIONAL, Rational(10, 3), false},
        {"3/0", CV_PT_RATIONAL, 0, true},
        {"x/4", CV_PT_RATIONAL, 0, true},
        {"3/", CV_PT_RATIONAL, 0, true},
        {"1/2/3", CV_PT_RATIONAL, 0, true},
        {"99999999999/1", CV_PT_RATIONAL, 0, true},
        {"2.5", CV_PT_FLOAT, DoubleBits(2.5), false},
        {"-1.5E2", CV_PT_FLOAT, DoubleBits(-150.0), false},
        {"+4", CV_PT_FLOAT, DoubleBits(4.0), false},
        {"2.5kg", CV_PT_FLOAT, 0, true},
        {"", CV_PT_FLOAT, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = Parse(c.text, c.param_type, 0, false);
        // The parameter type set to CV_PT_NONE is what tells a refusal from a parsed zero, so
        // callers have to look at it and not at the value.
        if (c.refused) {
            EXPECT_EQ(p.param_type, CV_PT_NONE);
            EXPECT_EQ(p.value, 0u);
        } else {
            EXPECT_EQ(p.param_type, c.param_type);
            EXPECT_EQ(p.value, c.value);
        }
    }
    EXPECT_EQ(Parse("anything", CV_PT_OPAQUE, 0, false).value, 0u);
}

// The value of a choice is the keyword of the child with that name, looked up below the keyword
// passed as root. An unknown name, or no root to search below, gives 0.
TEST_F(ParamValuesTest, ChoiceByNameBelowTheParameter) {
    const std::uint32_t root = cvtest::MakeNode("ns", 0, CV_NT_ROOT, 0);
    const std::uint32_t colour = cvtest::MakeNode("Colour", root, CV_NT_PARAM_NODE);
    const std::uint32_t red = cvtest::MakeNode("red", colour, CV_NT_BUTTON);
    const std::uint32_t green = cvtest::MakeNode("green", colour, CV_NT_BUTTON);
    EXPECT_EQ(Parse("green", CV_PT_CHOICE, 0, false, colour).value, green);
    EXPECT_EQ(Parse("red", CV_PT_CHOICE, 0, false, colour).value, red);
    EXPECT_EQ(Parse("blue", CV_PT_CHOICE, 0, false, colour).value, 0u);
    EXPECT_EQ(Parse("red", CV_PT_CHOICE, 0, false, 0).value, 0u);
}

TEST_F(ParamValuesTest, GpsTextBecomesBlockOfFourDoubles) {
    const char *time = "2008-05-12T10:30:45-05:00";
    // The text has five parts parted by blanks: the word GPS, latitude, longitude, altitude and
    // time.
    const std::string text = std::string("GPS 10.5S 20.25W 100m ") + time;
    Parsed p = Parse(text.c_str(), CV_PT_GPS, 0, false);
    ASSERT_EQ(p.param_type, CV_PT_GPS);
    ASSERT_NE(p.value, 0u);
    const double *d = DoublesOf(p.value);
    // South and west turn into negative numbers, since the block has no room for the hemisphere
    // letters.
    EXPECT_DOUBLE_EQ(d[0], -10.5);
    EXPECT_DOUBLE_EQ(d[1], -20.25);
    EXPECT_DOUBLE_EQ(d[2], 100.0);
    // The time is stored half a unit above the parsed date, so cutting the double down to an
    // integer gives that date back.
    EXPECT_DOUBLE_EQ(d[3], static_cast<double>(CvMarkup_ParseDate(time, 23, -5, 0)) + 0.5);
    FreeBlock(p.value);

    // An east longitude keeps its hemisphere letter apart from the number.
    p = Parse("GPS 48.8N 2.35E 35ft 2008-05-12T10:30:45-05:00", CV_PT_GPS, 0, false);
    ASSERT_NE(p.value, 0u);
    // The pointer has to be fetched again, because the block it pointed to was freed before the
    // second parse.
    d = DoublesOf(p.value);
    EXPECT_DOUBLE_EQ(d[0], 48.8);
    EXPECT_DOUBLE_EQ(d[1], 2.35);
    // The unit is dropped and not converted: 35ft is stored as 35, just as 100m is stored as 100.
    EXPECT_DOUBLE_EQ(d[2], 35.0);
    FreeBlock(p.value);

    // Each text breaks one rule: missing parts, a latitude without digits or without its letter,
    // another leading word, or a sixth part at the end. All are refused whole, with no block left
    // behind.
    for (const char *bad :
         {"", "GPS", "GPS 1N 2E", "GPS xN 2E 3m t", "GPS 1 2E 3m t", "POS 1N 2E 3m t", "GPS 1N 2E 3m t extra"}) {
        SCOPED_TRACE(bad);
        const Parsed q = Parse(bad, CV_PT_GPS, 0, false);
        EXPECT_EQ(q.param_type, CV_PT_NONE);
        EXPECT_EQ(q.value, 0u);
    }
}

// Types that have no parser of their own are stored as text. The parameter type becomes
// CV_PT_TEXT, but the data type 7 that was passed in is kept, and the angle brackets are not
// escaped.
TEST_F(ParamValuesTest, OtherTypesBecomeTextBlocks) {
    for (std::int32_t type : {0, 5, 8, 4, 13, 15, 23}) {
        SCOPED_TRACE(type);
        const Parsed p = Parse("a <b>", type, 7, false);
        EXPECT_EQ(p.param_type, CV_PT_TEXT);
        EXPECT_EQ(p.data_type, 7);
        ASSERT_NE(p.value, 0u);
        EXPECT_STREQ(TextOf(p.value), "a <b>");
        FreeBlock(p.value);
    }
}

// The return value counts the characters read plus the one that ended the number, even if that was
// the terminator. "12/5" gives 3 for two digits and the slash, and "0" gives 2. Text without
// digits gives the number 0, and an empty text a count of 0.
TEST_F(ParamValuesTest, DecimalReaderCountsOneSeparator) {
    struct Case {
        const char *text;
        std::int32_t number;
        std::int32_t read;
    } cases[] = {
        {"12/5", 12, 3}, {"-7", -7, 3}, {"+5:", 5, 3}, {"0", 0, 2}, {"abc", 0, 1}, {"", 0, 0}, {"-", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at 99 shows that the reader stores 0 when there are no digits, instead of
        // leaving the variable alone.
        std::int32_t n = 99;
        EXPECT_EQ(CvDbu_ParseDecimal(c.text, &n), c.read);
        EXPECT_EQ(n, c.number);
        const std::u16string wide = cvplat::Utf8ToUtf16(c.text);
        n = 99;
        EXPECT_EQ(CvDbu_ParseDecimalU(wide.c_str(), &n), c.read);
        EXPECT_EQ(n, c.number);
    }
    // The first call may pass null for the number, as only its count is wanted. Its 3 leads past
    // the slash to "5", which then gives 2. That 2 points beyond the terminator, so the count
    // serves as an offset only where a separator really followed.
    std::int32_t second = 0;
    const char *text = "12/5";
    EXPECT_EQ(CvDbu_ParseDecimal(text + CvDbu_ParseDecimal(text, nullptr), &second), 2);
    EXPECT_EQ(second, 5);
    EXPECT_EQ(CvDbu_ParseDecimal(nullptr, &second), 0);
}

TEST_F(ParamValuesTest, FormattingValues) {
    // The value holds only the address of this array, so the array must outlive the formatting
    // calls below.
    char text_value[] = "hello world";
    const auto text_address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text_value));
    // A signed value is cut to its low 32 bits, so 0x100000007 gives 7. A null text needs 7 bytes
    // before "(nul)" is written, and with 6 the result is empty. Longer output is cut to size
    // minus one: 6 bytes keep "hello", and 10 bytes keep nine digits of 1234567890.
    struct Case {
        std::int32_t param_type;
        std::uint64_t value;
        std::uint32_t size;
        const char *want;
    } cases[] = {
        {CV_PT_US_INTEGER, 42, 32, "42"},
        {CV_PT_US_INTEGER, 4294967295u, 32, "4294967295"},
        {CV_PT_S_INTEGER, static_cast<std::uint64_t>(-5), 32, "-5"},
        {CV_PT_S_INTEGER, 0x100000007ull, 32, "7"},
        {CV_PT_RATIONAL, Rational(3, 4), 32, "3/4"},
        {CV_PT_RATIONAL, 0, 32, "0/1"},
        {CV_PT_RATIONAL, Rational(-1, 3), 32, "-1/3"},
        {CV_PT_FLOAT, DoubleBits(2.5), 32, "2.500000"},
        {CV_PT_FLOAT, DoubleBits(-0.125), 32, "-0.125000"},
        {CV_PT_TEXT, 0, 7, "(nul)"},
        {CV_PT_TEXT, 0, 6, ""},
        {CV_PT_TEXT, text_address, 32, "hello world"},
        {CV_PT_TEXT, text_address, 6, "hello"},
        {CV_PT_US_INTEGER, 1234567890, 10, "123456789"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        char out[64];
        // The buffer is filled with x so that a call which writes nothing, or forgets the
        // terminator, cannot pass on leftover zeros.
        std::memset(out, 'x', sizeof out);
        CvDbu_MakeParamToString(c.param_type, 0, c.value, out, c.size);
        EXPECT_STREQ(out, c.want);
    }
    // Too small for any non-text value, and types without a text form: nothing is written.
    for (const auto &[type, size] : {std::pair{CV_PT_US_INTEGER, 9u}, std::pair{CV_PT_CHOICE, 64u},
                                     std::pair{CV_PT_OPAQUE, 64u}, std::pair{CV_PT_GPS, 64u}}) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        CvDbu_MakeParamToString(type, 0, 5, out, size);
        // An untouched first byte shows that not even a terminator was written, so callers have to
        // initialise the buffer themselves. Size 9 is one below the 10 that still worked for an
        // integer above.
        EXPECT_EQ(out[0], 'x');
    }
    // A huge float is written whole in its short form rather than cut into another number.
    char out[32];
    // Written with six decimals, 1e300 would take over 300 characters, and the first 31 of them
    // would read as a far smaller number.
    CvDbu_MakeParamToString(CV_PT_FLOAT, 0, DoubleBits(1e300), out, sizeof out);
    EXPECT_STREQ(out, "1e+300");
}

// The types are passed by pointer because the call may change them. The result is a copy of the
// local buffer, which is gone after the return, and 512 counts UTF-16 units and not bytes.
std::u16string Standard(std::uint32_t keyword, std::int32_t *param_type, std::int32_t *data_type, const char *text,
                        std::int32_t *no_value, std::int32_t *result) {
    char16_t buffer[512];
    *result = CvDb_MakeStandardString(keyword, keyword, param_type, data_type, buffer, 512, text, no_value, nullptr);
    return buffer;
}

// The result is 1 where the text was taken as text and 0 where it went through a typed value or
// was left alone. no_value is set when nothing usable was read. Unreadable integers and rationals
// then give an empty string, but an unreadable date keeps its text.
TEST_F(ParamValuesTest, StandardStrings) {
    // With a text data type or a choice, entities are resolved, so "a &amp; b" becomes "a & b". A
    // text parameter without data type keeps them as they are. An ISO date without zone is
    // completed with the store's -05:00.
    struct Case {
        std::int32_t param_type;
        std::int32_t data_type;
        const char *text;
        const char16_t *want;
        std::int32_t result;
        std::int32_t no_value;
    } cases[] = {
        {CV_PT_US_INTEGER, CV_DT_LONG, "4294967295", u"4294967295", 0, 0},
        {CV_PT_US_INTEGER, CV_DT_LONG, "123", u"123", 0, 0},
        {CV_PT_S_INTEGER, CV_DT_SLONG, "-5", u"-5", 0, 0},
        {CV_PT_FLOAT, CV_DT_DOUBLE, "2.5", u"2.500000", 0, 0},
        // A double keeps the digits that six decimals would lose.
        {CV_PT_FLOAT, CV_DT_DOUBLE, "3.141592653589793", u"3.141592653589793", 0, 0},
        {CV_PT_FLOAT, CV_DT_DOUBLE, "-0.0000012345", u"-1.2345e-06", 0, 0},
        {CV_PT_FLOAT, CV_DT_DOUBLE, "-2.2250738585072014e-308", u"-2.2250738585072014e-308", 0, 0},
        {CV_PT_RATIONAL, CV_DT_RATIONAL, "3", u"3/1", 0, 0},
        {CV_PT_RATIONAL, CV_DT_RATIONAL, "6/4", u"6/4", 0, 0},
        {CV_PT_DATE, CV_DATE_ISO, "2010-03-15T10:20:30", u"2010-03-15T10:20:30-05:00", 0, 0},
        // A text that is no date stays as it is, without a value.
        {CV_PT_DATE, CV_DATE_ISO, "not a date", u"not a date", 0, 1},
        {CV_PT_US_INTEGER, CV_DT_LONG, "lots", u"", 0, 1},
        {CV_PT_RATIONAL, CV_DT_RATIONAL, "1/0", u"", 0, 1},
        {CV_PT_TEXT, CV_DT_TEXT, "a &amp; b", u"a & b", 1, 0},
        {CV_PT_TEXT, CV_DT_ASCII, "caf\xc3\xa9", u"caf\u00e9", 1, 0},
        {CV_PT_TEXT, CV_DT_NONE, "a &amp; b", u"a &amp; b", 0, 0},
        {CV_PT_CHOICE, CV_DT_NONE, "x &lt; y", u"x < y", 1, 0},
        // Opaque bytes stay as they are: a completion would go back into the file.
        {CV_PT_OPAQUE, CV_DT_NONE, "blob", u"blob", 0, 0},
        {CV_PT_OPAQUE, CV_DT_UNDEFINED, "1", u"1", 0, 0},
        {CV_PT_TEXT, CV_DT_ESCAPED_UNICODE_XML, "A&#0;B&#0;", u"AB", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t pt = c.param_type;
        std::int32_t dt = c.data_type;
        // Neither 7 nor -1 is an expected answer, so both outputs must really be written on each
        // row.
        std::int32_t no_value = 7;
        std::int32_t result = -1;
        EXPECT_EQ(Standard(0, &pt, &dt, c.text, &no_value, &result), c.want);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(no_value, c.no_value);
    }
    std::int32_t pt = CV_PT_TEXT;
    std::int32_t dt = CV_DT_TEXT;
    std::int32_t no_value = 0;
    std::int32_t result = -1;
    // A null text gives an empty string and counts as having no value, even for a text parameter.
    EXPECT_EQ(Standard(0, &pt, &dt, nullptr, &no_value, &result), u"");
    EXPECT_EQ(no_value, 1);
    EXPECT_EQ(result, 0);
}

TEST_F(ParamValuesTest, StandardStringMakesAPlainKeywordATextParameter) {
    const std::uint32_t root = cvtest::MakeNode("ns", 0, CV_NT_ROOT, 0);
    const std::uint32_t leaf = cvtest::MakeNode("Caption", root, CV_NT_PARAM_NODE);
    const std::uint32_t branch = cvtest::MakeNode("Places", root, CV_NT_TAB);
    // The child is what sets this keyword apart: with something below it, it must not be turned
    // into a parameter.
    cvtest::MakeNode("Europe", branch, CV_NT_BUTTON);

    std::int32_t pt = 0;
    std::int32_t dt = 0;
    std::int32_t no_value = 7;
    std::int32_t result = -1;
    EXPECT_EQ(Standard(leaf, &pt, &dt, "Sunset", &no_value, &result), u"Sunset");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(no_value, 0);
    // The types found are handed back through the caller's variables, which started at 0.
    EXPECT_EQ(pt, CV_PT_TEXT);
    EXPECT_EQ(dt, CV_DT_ASCII);
    // The enabled mark is kept in two places, the record's node flags and the status array, and
    // both have to be set together.
    EXPECT_TRUE(CvDbu_GetTS(leaf)->node_flags & CV_NF_ENABLED);
    EXPECT_TRUE(g_kw.status[leaf] & CV_KS_ENABLED);

    // A keyword with keyword children stays a plain keyword and shows no value.
    pt = dt = 0;
    EXPECT_EQ(Standard(branch, &pt, &dt, "Sunset", &no_value, &result), u"Sunset");
    EXPECT_EQ(result, 0);
    // The text is still returned, but no_value tells the caller that it is not the value of this
    // keyword.
    EXPECT_EQ(no_value, 1);
    EXPECT_FALSE(CvDbu_GetTS(branch)->node_flags & CV_NF_ENABLED);
}

// Each test starts with an empty store and one tag list. Positions in that list are what the tests
// check, so the order of the Add calls within a test matters.
class TagListTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        root_ = cvtest::MakeNode("ns", 0, CV_NT_ROOT, 0);
        // The list gets a dummy entry first, because a parent of 0 means no parent. Real tags
        // therefore start at position 1, and a list without tags has a count of 1.
        CvMarkup_AugmentTags(&tags_, 0, 0, 0, 0); // position 0 is no tag
    }
    // The value blocks are reached through the list, so they go first, then the list itself. The
    // store, whose keywords the entries refer to, is torn down last.
    void TearDown() override {
        cvstore::ReleaseTagValueBlocks(&tags_);
        CvMarkup_ReleaseTags(&tags_);
        cvtest::StoreTest::TearDown();
    }
    // This makes a parameter by writing its type straight into the record. Zero for both types
    // leaves the parameter untyped, as the tests of discovered keywords need it.
    std::uint32_t Param(const char *name, std::int32_t param_type, std::int32_t data_type, std::uint32_t flags = 0) {
        const std::uint32_t k = cvtest::MakeNode(name, root_, CV_NT_PARAM_NODE);
        perTreenode *r = CvDbu_GetTS(k);
        r->param_type = static_cast<std::uint8_t>(param_type);
        r->data_type = static_cast<std::uint8_t>(data_type);
        // Bag type 1 is the one named "none", which makes the parameter single-valued. A second
        // value for it is then reported through the flags.
        r->bag_type = 1;
        r->node_flags |= flags;
        return k;
    }
    struct Added {
        std::int32_t position;
        std::uint32_t flags;
    };
    // The position starts at -99, so a call that adds nothing and reports no position can be told
    // from one that answers -1. The flags start at 0 for the same reason.
    Added Add(std::uint32_t p, std::uint32_t k, const char *text, std::int32_t parent = 0, std::int32_t reject = 0,
              std::uint32_t value_keyword = 0) {
        Added a{-99, 0};
        CvDb_AddParamValueToTags(0, text, value_keyword, parent, reject, &tags_, p, k, &a.position, nullptr, &a.flags,
                                 nullptr);
        return a;
    }
    std::uint32_t root_ = 0;
    CV_TAGS_T tags_{};
};

// The value is stored according to the type of the parameter: a number and a date directly, a text
// as the address of a block that the list then owns.
TEST_F(TagListTest, TypedValuesAreParsedAndAppended) {
    const std::uint32_t width = Param("Width", CV_PT_US_INTEGER, CV_DT_LONG);
    const std::uint32_t when = Param("When", CV_PT_DATE, CV_DATE_ISO);
    const std::uint32_t title = Param("Title", CV_PT_TEXT, CV_DT_TEXT);

    Added a = Add(width, width, "640");
    EXPECT_EQ(a.position, 1);
    EXPECT_EQ(tags_.node[1], width);
    EXPECT_EQ(tags_.value[1], 640u);

    a = Add(when, when, "2010-03-15T10:20:30");
    EXPECT_EQ(a.position, 2);
    EXPECT_EQ(tags_.value[2], CvMarkup_ParseDate("2010-03-15T10:20:30", CV_DATE_ISO, -5, 0));

    a = Add(title, title, "Harbour at dusk", 1);
    ASSERT_EQ(a.position, 3);
    // The index of an entry is the position of its parent, here the width at position 1.
    EXPECT_EQ(tags_.index[3], 1u);
    EXPECT_STREQ(TextOf(tags_.value[3]), "Harbour at dusk");

    // Another value of a single-valued parameter is appended and reported.
    a = Add(width, width, "800");
    EXPECT_EQ(a.position, 4);
    // The flag is only a notice: the second width was added at position 4, and the first one is
    // still in the list.
    EXPECT_EQ(a.flags, static_cast<std::uint32_t>(CV_ADD_OTHER_VALUE_PRESENT));
}

TEST_F(TagListTest, UnreadableValuesAddNothing) {
    const std::uint32_t width = Param("Width", CV_PT_US_INTEGER, CV_DT_LONG);
    const std::uint32_t when = Param("When", CV_PT_DATE, CV_DATE_ISO);
    const std::uint32_t ratio = Param("Ratio", CV_PT_RATIONAL, CV_DT_RATIONAL);
    const std::uint32_t where = Param("Where", CV_PT_GPS, 0);
    // None of these texts fits the type of its parameter, and "12 monkeys" must not be taken as
    // 12. The count stays at 1, which is the dummy entry alone.
    for (const auto &[p, text] : {std::pair{width, "wide"}, std::pair{when, "2010-99"}, std::pair{ratio, "1/0"},
                                  std::pair{where, "GPS nowhere"}, std::pair{width, "12 monkeys"}}) {
        SCOPED_TRACE(text);
        const Added a = Add(p, p, text);
        EXPECT_EQ(a.position, -99);
        EXPECT_EQ(tags_.count, 1u);
    }
    // The failed text must not widen the type. That is kept for discovered parameters, and this
    // one was declared as an integer.
    EXPECT_EQ(CvDbu_GetTS(width)->param_type, CV_PT_US_INTEGER);
}

TEST_F(TagListTest, RefusalsAndValuesWithoutText) {
    const std::uint32_t title = Param("Title", CV_PT_TEXT, CV_DT_TEXT);
    const std::uint32_t width = Param("Width", CV_PT_US_INTEGER, CV_DT_LONG);
    const std::uint32_t colour = Param("Colour", CV_PT_CHOICE, 0);
    const std::uint32_t red = cvtest::MakeNode("red", colour, CV_NT_BUTTON);

    // Types that differ: refused with the reject flag, passed over quietly without it.
    EXPECT_EQ(Add(width, title, "x", 0, 1).position, -1);
    // Without the reject flag the position is not even written, so it keeps the preset -99.
    EXPECT_EQ(Add(width, title, "x").position, -99);
    EXPECT_EQ(tags_.count, 1u);

    // A choice without its value keyword on a single-valued parameter is reported, not added.
    Added a = Add(colour, colour, nullptr);
    EXPECT_EQ(a.position, -99);
    EXPECT_EQ(a.flags, static_cast<std::uint32_t>(CV_ADD_CHOICE_WITHOUT_VALUE));
    // A choice takes its value from the value keyword and not from the text, which is null here.
    // The keyword number itself is stored.
    a = Add(colour, colour, nullptr, 0, 0, red);
    EXPECT_EQ(a.position, 1);
    EXPECT_EQ(tags_.value[1], red);

    // A keyword that is no parameter is added without value.
    const std::uint32_t plain = cvtest::MakeNode("Holiday", root_, CV_NT_BUTTON);
    // The text is dropped, since a keyword that is no parameter has nowhere to keep a value.
    a = Add(plain, plain, "ignored");
    EXPECT_EQ(a.position, 2);
    EXPECT_EQ(tags_.value[2], 0u);
}

TEST_F(TagListTest, DiscoveredParametersTakeTheGuessedType) {
    // Type 0 together with CV_NF_DISCOVERED is what allows the first text to settle the type.
    const std::uint32_t found = Param("Found", 0, 0, CV_NF_DISCOVERED);
    Added a = Add(found, found, "1/250");
    ASSERT_EQ(a.position, 1);
    const perTreenode *r = CvDbu_GetTS(found);
    EXPECT_EQ(r->param_type, CV_PT_RATIONAL);
    EXPECT_EQ(r->data_type, CV_DT_RATIONAL);
    // The guessed type is also recorded as the initial one, and the parameter is enabled, so a
    // first value changes the record as well as the list.
    EXPECT_EQ(r->initial_param_type, CV_PT_RATIONAL);
    EXPECT_TRUE(r->node_flags & CV_NF_ENABLED);
    // The stored value has 1 in the upper half and 249 in the lower, as the denominator is kept
    // minus one.
    EXPECT_EQ(tags_.value[1], Rational(1, 250));

    // The same value again is not repeated for a discovered keyword.
    a = Add(found, found, "1/250");
    EXPECT_EQ(a.position, -99);
    EXPECT_EQ(tags_.count, 2u);

    // A discovered text parameter keeps one copy per distinct value; the refused copy is freed.
    const std::uint32_t note = Param("Note", 0, 0, CV_NF_DISCOVERED);
    // Texts are compared by content and not by address, as each Add makes a new block. The second
    // "first note" is therefore refused, and the next distinct text takes position 3.
    EXPECT_EQ(Add(note, note, "first note").position, 2);
    EXPECT_EQ(CvDbu_GetTS(note)->param_type, CV_PT_TEXT);
    EXPECT_EQ(Add(note, note, "first note").position, -99);
    EXPECT_EQ(Add(note, note, "second note").position, 3);
    EXPECT_STREQ(TextOf(tags_.value[3]), "second note");
}

TEST_F(TagListTest, WideningRewritesTheEarlierValuesInTheNewType) {
    // An integer kept as 42 under a parameter that became text would be read as a text address.
    const std::uint32_t found = Param("Found", 0, 0, CV_NF_DISCOVERED);
    // The first text makes the parameter an unsigned integer, and 42 is stored as a plain number.
    ASSERT_EQ(Add(found, found, "42").position, 1);
    EXPECT_EQ(CvDbu_GetTS(found)->param_type, CV_PT_US_INTEGER);
    // "abc" is no number, so the type becomes text. The entry at position 1 has to change with it,
    // from the number 42 to a block holding "42".
    EXPECT_EQ(Add(found, found, "abc").position, 2);
    EXPECT_EQ(CvDbu_GetTS(found)->param_type, CV_PT_TEXT);
    ASSERT_EQ(tags_.count, 3u);
    EXPECT_STREQ(TextOf(tags_.value[1]), "42");
    EXPECT_STREQ(TextOf(tags_.value[2]), "abc");
    // The rewritten value takes part in the comparisons as a text.
    EXPECT_EQ(Add(found, found, "42").position, -99);

    // An integer widened to a float keeps its number; another keyword's values are left as they are.
    const std::uint32_t count = Param("Count", 0, 0, CV_NF_DISCOVERED);
    // This entry lies in front of the ones being rewritten and belongs to another keyword, so it
    // shows that the rewrite goes by keyword.
    const std::uint32_t width = Param("Width", CV_PT_US_INTEGER, CV_DT_LONG);
    ASSERT_EQ(Add(width, width, "640").position, 3);
    ASSERT_EQ(Add(count, count, "7").position, 4);
    ASSERT_EQ(Add(count, count, "2.5").position, 5);
    EXPECT_EQ(CvDbu_GetTS(count)->param_type, CV_PT_FLOAT);
    // Widening from integer to float replaces the number 7 by the bit pattern of 7.0. Left as it
    // was, it would read as a tiny fraction.
    EXPECT_EQ(tags_.value[4], DoubleBits(7.0));
    EXPECT_EQ(tags_.value[3], 640u);
}

// CV_NF_UNIQUE refuses a repeated text even though the parameter was declared and not discovered.
// A different text is still added and reported as a second value.
TEST_F(TagListTest, UniqueKeywordKeepsDistinctValuesOnly) {
    const std::uint32_t mood = Param("Mood", CV_PT_TEXT, CV_DT_TEXT, CV_NF_UNIQUE);
    EXPECT_EQ(Add(mood, mood, "calm").position, 1);
    const Added again = Add(mood, mood, "calm");
    EXPECT_EQ(again.position, -99);
    const Added other = Add(mood, mood, "stormy");
    EXPECT_EQ(other.position, 2);
    EXPECT_EQ(other.flags, static_cast<std::uint32_t>(CV_ADD_OTHER_VALUE_PRESENT));
}

template <typename T> T *Block(std::initializer_list<T> items) {
    auto *block = static_cast<T *>(CvMarkup_Calloc(static_cast<std::int32_t>(items.size()), sizeof(T), "test"));
    std::copy(items.begin(), items.end(), block);
    return block;
}
std::uint64_t Address(const void *block) {
    return reinterpret_cast<std::uintptr_t>(block);
}

// Blocks are compared by their content, so each probe is a new block with an address of its own.
// Numbers are compared directly, and the parent has to match as well.
TEST_F(TagListTest, ValuePresenceByType) {
    const std::uint32_t title = Param("Title", CV_PT_TEXT, CV_DT_TEXT);
    const std::uint32_t where = Param("Where", CV_PT_GPS, 0);
    const std::uint32_t shape = Param("Shape", CV_PT_POLYGON, 0);
    const std::uint32_t width = Param("Width", CV_PT_US_INTEGER, CV_DT_LONG);

    // The list owns the stored blocks; the probes are freed here.
    CvMarkup_AugmentTags(&tags_, title, 0, Address(Block({'s', 'a', 'm', 'e', '\0'})), 0);
    CvMarkup_AugmentTags(&tags_, where, 0, Address(Block({1.5, 2.5, 3.0, 4.0})), 0);
    // The first double of a polygon is its length, counting itself: 5.0 stands in front of four
    // more.
    CvMarkup_AugmentTags(&tags_, shape, 0, Address(Block({5.0, 0.0, 0.0, 1.0, 1.0})), 0);
    CvMarkup_AugmentTags(&tags_, width, 2, 640, 0);
    // This block claims nine doubles but holds five. It sits under parent 1, so that only the
    // probe with that parent meets it.
    CvMarkup_AugmentTags(&tags_, shape, 1, Address(Block({9.0, 0.0, 0.0, 1.0, 1.0})), 0);

    // The probes differ from the stored blocks only in a letter's case or in the last double, so
    // the comparison has to reach the end. The last probe equals its stored block, yet the answer
    // is 0, because a length of nine does not fit the block.
    struct Probe {
        std::uint32_t keyword;
        std::int32_t parent;
        std::uint64_t value;
        std::int32_t present;
    } probes[] = {
        {title, 0, Address(Block({'s', 'a', 'm', 'e', '\0'})), 1},
        {title, 0, Address(Block({'S', 'a', 'm', 'e', '\0'})), 0},
        {where, 0, Address(Block({1.5, 2.5, 3.0, 4.0})), 1},
        {where, 0, Address(Block({1.5, 2.5, 3.0, 5.0})), 0},
        {shape, 0, Address(Block({5.0, 0.0, 0.0, 1.0, 1.0})), 1},
        {shape, 0, Address(Block({5.0, 0.0, 0.0, 1.0, 2.0})), 0},
        // A count beyond the blocks is never read past.
        {shape, 1, Address(Block({9.0, 0.0, 0.0, 1.0, 1.0})), 0},
    };
    for (Probe &p : probes) {
        EXPECT_EQ(CvDb_TagValuePresent(p.keyword, p.parent, p.value, &tags_), p.present);
        FreeBlock(p.value);
    }
    EXPECT_EQ(CvDb_TagValuePresent(width, 2, 640, &tags_), 1);
    EXPECT_EQ(CvDb_TagValuePresent(width, 0, 640, &tags_), 0); // another parent
    EXPECT_EQ(CvDb_TagValuePresent(width, 2, 641, &tags_), 0);
}

} // namespace

namespace {

// The texts are copied into strings, so the result stays valid after the blocks are freed. It may
// be used only on a list whose keys are text addresses.
std::vector<std::string> Texts(const CV_KWLIST_STRUCT_TP &list) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < list.count; ++i)
        out.emplace_back(TextOf(list.keys[i]));
    return out;
}

// Every value the images carry for a parameter: texts copied (those still in the vault left out), other
// types as they are; distinct texts come in byte order.
TEST_F(ParamValuesTest, AllValuesOfAParameter) {
    const std::uint32_t root = cvtest::MakeNode("ns", 0, CV_NT_ROOT, 0);
    const std::uint32_t title = cvtest::MakeNode("Title", root, CV_NT_PARAM_NODE);
    const std::uint32_t rating = cvtest::MakeNode("Rating", root, CV_NT_PARAM_NODE);
    const std::uint32_t plain = cvtest::MakeNode("Plain", root, 3);
    // The types are set directly in the records. The third keyword gets none, so it counts as
    // taking no value.
    g_kw.support[title]->param_type = CV_PT_TEXT;
    g_kw.support[rating]->param_type = CV_PT_US_INTEGER;
    cvtest::ImageWith("1.jpg", {{title, 0, cvtest::TextValue("beta")}, {rating, 0, 3}, {plain}});
    // The second title is the bare number 11 and not the address of a text. It must be left out
    // and never read as a pointer.
    cvtest::ImageWith("2.jpg", {{title, 0, cvtest::TextValue("\xc3\x84rger")}, {title, 0, 11}});
    cvtest::ImageWith("3.jpg", {{rating, 0, 5}, {title, 0, cvtest::TextValue("Zeta")}});
    cvtest::ImageWith("4.jpg", {{title, 0, cvtest::TextValue("beta")}});

    CV_KWLIST_STRUCT_TP values{};
    // This frees the text blocks but not the list, which the next call fills anew. It must not run
    // after the rating query, whose keys are plain numbers.
    const auto release = [&values] {
        for (std::int32_t i = 0; i < values.count; ++i)
            FreeBlock(values.keys[i]);
    };
    CvDbE_GetAllParamValues(cvtest::Rec(title), &values, 0);
    std::vector<std::string> all = Texts(values);
    // Without the distinct flag the order is not fixed, so the texts are sorted first. "beta"
    // appears twice because two images carry it.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"Zeta", "beta", "beta", "\xc3\x84rger"}));
    release();

    CvDbE_GetAllParamValues(cvtest::Rec(title), &values, CV_ALL_VALUES_DISTINCT);
    // No sorting here, because the order is part of what is checked: Z is 0x5A, b is 0x62 and the
    // first byte of the accented letter is 0xC3.
    EXPECT_EQ(Texts(values), (std::vector<std::string>{"Zeta", "beta", "\xc3\x84rger"}));
    release();

    CvDbE_GetAllParamValues(cvtest::Rec(rating), &values, CV_ALL_VALUES_DISTINCT);
    // The values are copied out and sorted, as the byte order holds for texts only. Nothing needs
    // to be freed.
    std::vector<std::uint64_t> numbers(values.keys, values.keys + values.count);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{3, 5}));

    // A keyword that takes no value empties the list.
    CvDbE_GetAllParamValues(cvtest::Rec(plain), &values, 0);
    EXPECT_EQ(values.count, 0);
    // The last query left no values, so only the storage of the list itself has to be released.
    CvMarkup_FreeKwList(&values);
}

} // namespace
