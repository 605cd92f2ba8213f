// Reading parameter values from metadata text: the type guess for parameters that have no type yet (or
// a type too narrow for the text), the parsers per type, and the decimal readers that CvDesk calls.
// The texts come from media files, so every reader checks the whole text and refuses what does not
// fit its type instead of reading a prefix of it.
#include "cvstore/param_values.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvstore/keyword_names.h"
#include "metadata/param_values_internal.h"
#include "tables/store_state.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace cvstore {
namespace {

struct CharCounts {
    int digits = 0;
    int slashes = 0;
    int capital_t = 0;
    int capital_e = 0;
    int plus = 0;
    int minus = 0;
    int blanks = 0;
    int colons = 0;
    int dots = 0;
    int others = 0;
    int Signs() const { return plus + minus; }
};

CharCounts CountCharacters(std::string_view s) {
    CharCounts c;
    for (const char ch : s) {
        if (ch >= '0' && ch <= '9')
            ++c.digits;
        else if (ch == '/')
            ++c.slashes;
        else if (ch == 'T')
            ++c.capital_t;
        else if (ch == 'E')
            ++c.capital_e;
        else if (ch == '+')
            ++c.plus;
        else if (ch == '-')
            ++c.minus;
        else if (ch == ' ')
            ++c.blanks;
        else if (ch == ':')
            ++c.colons;
        else if (ch == '.')
            ++c.dots;
        else
            ++c.others;
    }
    return c;
}

// The shapes the guess tells apart. Integers and rationals hold no full stop, so that a decimal text
// such as 3.14 is taken as a float instead of being cut to its integer part.
bool LooksUnsigned(const CharCounts &c) {
    return c.others == 0 && c.dots == 0 && c.plus <= 1 && c.minus == 0 && c.slashes == 0 && c.colons == 0 &&
           c.capital_t == 0 && c.capital_e == 0 && c.blanks == 0;
}
// A signed text with a slash is a fraction: reading it as an integer would keep only its numerator.
bool LooksSigned(const CharCounts &c) {
    return c.others == 0 && c.dots == 0 && c.Signs() == 1 && c.slashes == 0 && c.colons == 0 && c.capital_t == 0 &&
           c.capital_e == 0 && c.blanks == 0;
}
bool LooksRational(const CharCounts &c) {
    return c.others == 0 && c.dots == 0 && c.Signs() <= 1 && c.slashes == 1 && c.colons == 0 && c.capital_t == 0 &&
           c.capital_e == 0 && c.blanks == 0;
}
bool LooksFloat(const CharCounts &c) {
    return c.others == 0 && c.slashes == 0 && c.colons == 0 && c.capital_t == 0 && c.blanks == 0 && c.Signs() <= 2 &&
           ((c.capital_e == 1 && c.dots <= 1) || (c.capital_e == 0 && c.dots == 1));
}
// A float parameter keeps its type for every plain number, integers included.
bool FitsFloat(const CharCounts &c) {
    return c.others == 0 && c.slashes == 0 && c.colons == 0 && c.capital_t == 0 && c.blanks == 0 && c.Signs() <= 2 &&
           c.capital_e <= 1 && c.dots <= 1;
}
bool LooksDate(const CharCounts &c) {
    return c.others == 0 && c.capital_t + c.blanks <= 1 && c.colons == 4;
}

// Sets the types from the text; returns true when the text was taken as a date without a known format.
bool GuessTypes(std::string_view text, std::int32_t *param_type, std::int32_t *data_type) {
    const CharCounts c = CountCharacters(text);
    const auto to_text = [&] {
        *param_type = CV_PT_TEXT;
        *data_type = CV_DT_TEXT;
    };
    switch (*param_type) {
    case CV_PT_NONE:
        if (c.digits > 0 && LooksUnsigned(c)) {
            *param_type = CV_PT_US_INTEGER;
            *data_type = CV_DT_LONG;
        } else if (c.digits > 0 && LooksSigned(c)) {
            *param_type = CV_PT_S_INTEGER;
            *data_type = CV_DT_SLONG;
        } else if (c.digits > 0 && LooksRational(c)) {
            *param_type = CV_PT_RATIONAL;
            *data_type = CV_DT_RATIONAL;
        } else if (c.digits > 0 && LooksFloat(c)) {
            *param_type = CV_PT_FLOAT;
            *data_type = CV_DT_DOUBLE;
        } else if (c.digits > 0 && LooksDate(c)) {
            *param_type = CV_PT_DATE;
            *data_type = CV_DT_NONE;
            return true;
        } else {
            to_text();
        }
        return false;
    case CV_PT_US_INTEGER:
        if (LooksUnsigned(c))
            return false;
        if (LooksSigned(c))
            *param_type = CV_PT_S_INTEGER;
        else if (LooksRational(c))
            *param_type = CV_PT_RATIONAL;
        else if (LooksFloat(c))
            *param_type = CV_PT_FLOAT;
        else
            to_text();
        return false;
    case CV_PT_S_INTEGER:
        if (c.others == 0 && c.Signs() <= 1 && c.dots == 0)
            return false;
        if (LooksFloat(c))
            *param_type = CV_PT_FLOAT;
        else
            to_text();
        return false;
    case CV_PT_RATIONAL:
        if (LooksUnsigned(c) || LooksSigned(c) || LooksRational(c))
            return false;
        if (LooksFloat(c))
            *param_type = CV_PT_FLOAT;
        else
            to_text();
        return false;
    case CV_PT_DATE:
        if (!LooksDate(c))
            to_text();
        return false;
    case CV_PT_FLOAT:
        if (!FitsFloat(c))
            to_text();
        return false;
    default:
        return false;
    }
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An optionally signed decimal or "0x" hexadecimal number and nothing else.
bool IsIntegerText(std::string_view s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+'))
        s.remove_prefix(1);
    bool (*digit)(char) = IsDigit;
    if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
        s.remove_prefix(2);
        digit = IsHexDigit;
    }
    if (s.empty())
        return false;
    for (const char c : s)
        if (!digit(c))
            return false;
    return true;
}

// An optionally signed decimal that fits 32 bits.
bool ReadInt32(std::string_view s, std::int32_t *out) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty() || !IsDigit(s.back()))
        return false;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

bool ReadDouble(std::string_view s, double *out) {
    if (s.size() > 1 && s.front() == '+' && s[1] != '-')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size();
}

// numerator "/" denominator, the denominator optional (n alone is n/1). Refuses a zero denominator and
// numbers beyond 32 bits; a negative denominator moves its sign to the numerator.
bool ParseRational(std::string_view s, std::uint64_t *value) {
    s = Trimmed(s);
    const std::size_t slash = s.find('/');
    std::int32_t numerator = 0;
    std::int32_t denominator = 1;
    if (!ReadInt32(Trimmed(s.substr(0, slash)), &numerator))
        return false;
    if (slash != std::string_view::npos && !ReadInt32(Trimmed(s.substr(slash + 1)), &denominator))
        return false;
    if (denominator == 0 || (denominator < 0 && (denominator == INT32_MIN || numerator == INT32_MIN)))
        return false;
    if (denominator < 0) {
        denominator = -denominator;
        numerator = -numerator;
    }
    *value = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(numerator)) << 32) |
             static_cast<std::uint32_t>(denominator - 1);
    return true;
}

// "GPS" and three numbers each followed directly by a word (latitude with its hemisphere, longitude
// with its hemisphere, altitude with its unit), then the time: a block of four doubles.
bool ParseGps(std::string_view s, const char *tag, std::uint64_t *value) {
    std::string_view words[5];
    int n = 0;
    s = Trimmed(s);
    while (!s.empty() && n < 5) {
        const std::size_t end = s.find(' ');
        words[n++] = s.substr(0, end);
        s = end == std::string_view::npos ? std::string_view() : Trimmed(s.substr(end));
    }
    if (!s.empty() || n < 4 || words[0] != "GPS")
        return false;
    double numbers[3] = {};
    char hemispheres[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::string_view w = words[i + 1];
        const char *first = w.data();
        if (!w.empty() && w.front() == '+')
            ++first;
        const auto [end, ec] = std::from_chars(first, w.data() + w.size(), numbers[i], std::chars_format::fixed);
        if (ec != std::errc() || end == w.data() + w.size())
            return false;
        hemispheres[i] = *end;
    }
    if (hemispheres[0] == 'S' || hemispheres[0] == 's')
        numbers[0] = -numbers[0];
    if (hemispheres[1] == 'W' || hemispheres[1] == 'w')
        numbers[1] = -numbers[1];
    std::uint64_t time = 0;
    if (n == 5) {
        const std::string time_text(words[4]);
        time = CvMarkup_ParseDate(time_text.c_str(), CV_DATE_ISO_ZONE, -5, 0);
    }
    auto *block = static_cast<double *>(CvMarkup_Calloc(4, sizeof(double), tag));
    if (!block)
        return false;
    block[0] = numbers[0];
    block[1] = numbers[1];
    block[2] = numbers[2];
    block[3] = static_cast<double>(time) + 0.5;
    *value = reinterpret_cast<std::uintptr_t>(block);
    return true;
}

// "2010-03-15T10:20:30": what an ISO date and time hold before any offset.
constexpr std::size_t kIsoSecondsLength = 19;

std::uint64_t ParseDateGuessing(const char *text, std::int32_t *data_type, bool guessed_date, const void *parse_state) {
    // A text that carries its UTC offset names its instant: no zone setting may move it. The store's zone
    // is for texts without one.
    // (The zone form also reads a text that stops after the seconds, as UTC: only a longer one has an offset.)
    const std::uint64_t offset =
        text && std::strlen(text) > kIsoSecondsLength ? CvMarkup_ParseDate(text, CV_DATE_ISO_ZONE, 0, 0) : 0;
    if (*data_type != CV_DT_NONE) {
        if (offset && (*data_type == CV_DATE_ISO || *data_type == CV_DATE_ISO_ZONE))
            return offset;
        std::int32_t hours = 0;
        std::int32_t minutes = 0;
        DateZoneOf(parse_state, &hours, &minutes);
        return CvMarkup_ParseDate(text, *data_type, hours, minutes);
    }
    if (offset) {
        *data_type = CV_DATE_ISO_ZONE;
        return offset;
    }
    if (const std::uint64_t v = CvMarkup_ParseDate(text, CV_DATE_ISO, 0, 0)) {
        *data_type = CV_DATE_ISO;
        return v;
    }
    if (!guessed_date)
        return 0;
    static constexpr std::int32_t kFormats[] = {CV_DATE_ISO_ZONE, CV_DATE_SLASHED_12H, CV_DATE_EXIF,    CV_DATE_ISO,
                                                CV_DATE_ISO_DAY,  CV_DATE_WEEKDAY,     CV_DATE_YYYYMMDD};
    for (const std::int32_t format : kFormats)
        if (const std::uint64_t v = CvMarkup_ParseDate(text, format, 0, 0)) {
            *data_type = format;
            return v;
        }
    return 0;
}

template <typename Char> std::int32_t ParseDecimalOf(const Char *text, std::int32_t *number) {
    if (!text)
        return 0;
    std::int32_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
    } else if (text[0] == '+') {
        i = 1;
    }
    // Wraps like the 32-bit number it stands for rather than overflowing.
    std::uint32_t n = 0;
    const std::int32_t first = i;
    for (; text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (number)
        *number = static_cast<std::int32_t>(negative ? 0u - n : n);
    if (i > first)
        return i + 1;
    // Without a digit only the stopping character is passed, and never the end of the text.
    return text[i] ? i + 1 : i;
}

} // namespace

void DateZoneOf(const void * /*parse_state*/, std::int32_t *hours, std::int32_t *minutes) {
    // The reader's state carries no time zone of its document yet: its dates are read in the store's.
    *hours = g_zone_hours;
    *minutes = g_zone_minutes;
}

} // namespace cvstore

using namespace cvstore;

uint64_t CvDbu_MakeParamFromString(const char *text, uint32_t choice_root, int32_t *param_type, int32_t *data_type,
                                   int32_t guess, const char *tag, void *parse_state) {
    if (!text || !param_type || !data_type)
        return 0;
    if (!tag)
        tag = "ep51";
    const std::string_view s(text);
    const bool guessed_date = guess && GuessTypes(s, param_type, data_type);
    std::uint64_t value = 0;
    switch (*param_type) {
    case CV_PT_DATE:
        return ParseDateGuessing(text, data_type, guessed_date, parse_state);
    case CV_PT_S_INTEGER:
    case CV_PT_US_INTEGER: {
        const std::string_view t = Trimmed(s);
        if (!IsIntegerText(t)) {
            *param_type = CV_PT_NONE;
            return 0;
        }
        CvMarkup_ParseInteger(t.data(), &value, 0);
        if (guess && *data_type == CV_DT_NONE)
            *data_type = value < 255          ? CV_DT_BYTE
                         : value < 65535      ? CV_DT_SHORT
                         : value < 2147483647 ? CV_DT_SLONG
                                              : CV_DT_LONG;
        return value;
    }
    case CV_PT_RATIONAL:
        if (!ParseRational(s, &value))
            *param_type = CV_PT_NONE;
        return value;
    case CV_PT_FLOAT: {
        double d = 0;
        if (!ReadDouble(Trimmed(s), &d)) {
            *param_type = CV_PT_NONE;
            return 0;
        }
        std::memcpy(&value, &d, sizeof value);
        return value;
    }
    case CV_PT_OPAQUE:
        return 0;
    case CV_PT_CHOICE:
        return choice_root ? CvDb_LookUpKeywordUnlocked(text, choice_root, CV_LOOKUP_UNDER, 0, 0) : 0;
    case CV_PT_GPS:
        if (!ParseGps(s, tag, &value))
            *param_type = CV_PT_NONE;
        return value;
    default:
        *param_type = CV_PT_TEXT;
        return reinterpret_cast<std::uintptr_t>(CopyText(s, tag));
    }
}

int32_t CvDbu_ParseDecimal(const char *text, int32_t *number) {
    return ParseDecimalOf(text, number);
}

int32_t CvDbu_ParseDecimalU(const char16_t *text, int32_t *number) {
    return ParseDecimalOf(text, number);
}
