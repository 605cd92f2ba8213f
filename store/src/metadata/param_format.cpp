// Writing parameter values as text: the plain formatting of a 64-bit value, and the standard string, the
// canonical UTF-16 text of a value text that the metadata tree shows and that comparisons use.
#include "cvstore/param_values.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/vaults.h"
#include "metadata/param_values_internal.h"
#include "tables/store_state.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace cvstore {
namespace {

// Copies text into buffer, cut to size - 1 bytes and terminated.
void PutCut(std::string_view text, char *buffer, std::uint32_t size) {
    if (size == 0)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

double DoubleOf(std::uint64_t value) {
    double d = 0;
    std::memcpy(&d, &value, sizeof d);
    return d;
}

std::string FormatRational(std::uint64_t value) {
    const auto numerator = static_cast<std::int32_t>(value >> 32);
    const auto denominator = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1u);
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

void PutUtf16(std::string_view text, char16_t *buffer, std::uint32_t size) {
    cvplat::Utf8ToUtf16Buffer(text, buffer, size);
}

} // namespace

std::string FormatDouble(double d, std::size_t max_length) {
    char work[400];
    auto r = std::to_chars(work, work + sizeof work, d, std::chars_format::fixed, 6);
    if (r.ec != std::errc() || static_cast<std::size_t>(r.ptr - work) > max_length)
        r = std::to_chars(work, work + sizeof work, d);
    return std::string(work, r.ptr);
}
} // namespace cvstore

using namespace cvstore;

void CvDbu_MakeParamToString(int32_t param_type, int32_t data_type, uint64_t value, char *buffer, uint32_t size) {
    if (!buffer || size == 0 || (param_type != CV_PT_TEXT && size < 10))
        return;
    switch (param_type) {
    case CV_PT_S_INTEGER:
        PutCut(std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))), buffer, size);
        return;
    case CV_PT_US_INTEGER:
        // Unsigned: 4294967295 must not come back as -1 when a value is widened to text.
        PutCut(std::to_string(static_cast<std::uint32_t>(value)), buffer, size);
        return;
    case CV_PT_RATIONAL:
        PutCut(FormatRational(value), buffer, size);
        return;
    case CV_PT_FLOAT:
        PutCut(FormatDouble(DoubleOf(value), size - 1), buffer, size);
        return;
    case CV_PT_TEXT:
        if (value == 0) {
            PutCut(size >= 7 ? "(nul)" : "", buffer, size);
        } else if (value & 1) {
            std::uint64_t resident = value;
            if (CvDbe_MakeParamResident(&resident, "mPr6") && resident != value) {
                char *text = reinterpret_cast<char *>(static_cast<std::uintptr_t>(resident));
                PutCut(text, buffer, size);
                CvMarkup_Free(reinterpret_cast<void **>(&text));
            } else {
                PutCut("", buffer, size);
            }
        } else {
            PutCut(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value)), buffer, size);
        }
        return;
    case CV_PT_DATE: {
        char work[142] = {};
        CvMarkup_MakeDateA(value, data_type, work, sizeof work, g_zone_hours, g_zone_minutes);
        if (std::strlen(work) > 42 && g_debug_level > 2)
            DebugLog(2, "store", "Illegal date code processed: " + std::to_string(value) + "\n");
        PutCut(work, buffer, size);
        return;
    }
    default:
        return;
    }
}

namespace {

void SetNoValue(std::int32_t *no_value, std::int32_t flag) {
    if (no_value)
        *no_value = flag;
}

// Types whose values are texts: they show de-escaped, not parsed.
bool ShownAsText(std::int32_t pt, std::int32_t dt) {
    return dt == CV_DT_ASCII || dt == CV_DT_TEXT || dt == CV_DT_STRUCT || dt == CV_DT_LANG || dt == CV_DT_URL ||
           pt == CV_PT_CHOICE || (pt == CV_PT_NONE && dt == CV_DT_NONE);
}

// A text value de-escaped into the buffer. A keyword without a type becomes a text parameter; while it
// stays disabled it shows no value.
std::int32_t ShowText(std::uint32_t keyword, std::int32_t *param_type, std::int32_t *data_type, char16_t *buffer,
                      std::int32_t room, const char *text, std::int32_t *no_value) {
    CvMarkup_DeEscapeTextW(0, &buffer, text, room, "nitf");
    SetNoValue(no_value, 0);
    if (*param_type != CV_PT_NONE || *data_type != CV_DT_NONE)
        return 1;
    *data_type = CV_DT_ASCII;
    *param_type = CV_PT_TEXT;
    if (keyword != 0 && keyword < g_kw.count) {
        CvDbE_ParamizeKeyword(keyword, 0, 0);
        const perTreenode *r = Record(keyword);
        if (!r || !(r->node_flags & CV_NF_ENABLED)) {
            SetNoValue(no_value, 1);
            return 0;
        }
    }
    return 1;
}

// The standard form of a date, number or rational value; false when the text does not read as its type.
bool FormatValue(const char *text, std::uint32_t choice_root, std::int32_t pt, std::int32_t dt, void *parse_state,
                 std::string &out) {
    const std::string_view s(text);
    std::int32_t parsed_type = pt;
    std::int32_t parsed_data_type = dt;
    switch (pt) {
    case CV_PT_DATE: {
        const std::uint64_t v =
            CvDbu_MakeParamFromString(text, choice_root, &parsed_type, &parsed_data_type, 0, "ep52", parse_state);
        if (v == 0)
            return false;
        std::string work(s.size() + 64, '\0');
        CvMarkup_MakeDateA(v, CV_DATE_ISO_ZONE, work.data(), static_cast<std::uint32_t>(work.size()), g_zone_hours,
                           g_zone_minutes);
        out = work.c_str();
        return true;
    }
    case CV_PT_US_INTEGER:
    case CV_PT_S_INTEGER: {
        const std::uint64_t v =
            CvDbu_MakeParamFromString(text, choice_root, &parsed_type, &parsed_data_type, 0, "ep53", parse_state);
        if (parsed_type == CV_PT_NONE)
            return false;
        if (pt == CV_PT_US_INTEGER) {
            out = std::to_string(static_cast<std::uint32_t>(v));
        } else {
            out = std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
        }
        return true;
    }
    case CV_PT_FLOAT: {
        const std::uint64_t v =
            CvDbu_MakeParamFromString(text, choice_root, &parsed_type, &parsed_data_type, 0, "ep54", parse_state);
        if (parsed_type == CV_PT_NONE)
            return false;
        out = FormatDouble(DoubleOf(v), 20);
        // A double that six decimals do not hold keeps every digit it has, so the file gets back the same
        // eight bytes (3.141592653589793, not 3.141593).
        if (dt == CV_DT_DOUBLE) {
            double shown = 0;
            const auto [end, error] = std::from_chars(out.data(), out.data() + out.size(), shown);
            if (error != std::errc() || end != out.data() + out.size() || shown != DoubleOf(v)) {
                char work[32];
                out.assign(work, std::to_chars(work, work + sizeof work, DoubleOf(v)).ptr);
            }
        }
        return true;
    }
    case CV_PT_TEXT:
        out = s;
        return true;
    case CV_PT_RATIONAL: {
        // A whole number is a rational over 1.
        std::string completed(s);
        if (s.find('/') == std::string_view::npos)
            completed += "/1";
        const std::uint64_t v = CvDbu_MakeParamFromString(completed.c_str(), choice_root, &parsed_type,
                                                          &parsed_data_type, 0, "ep55", parse_state);
        if (parsed_type == CV_PT_NONE)
            return false;
        out = FormatRational(v);
        return true;
    }
    default:
        // Opaque bytes, gps and polygon texts are no numbers: a "/1" behind them would be written back into
        // the file as part of the value.
        out = s;
        return true;
    }
}

} // namespace

int32_t CvDb_MakeStandardString(uint32_t keyword, uint32_t choice_root, int32_t *param_type, int32_t *data_type,
                                char16_t *buffer, uint32_t size, const char *text, int32_t *no_value,
                                void *parse_state) {
    if (!buffer || size == 0)
        return 0;
    std::int32_t own_param_type = 0;
    std::int32_t own_data_type = 0;
    if (!param_type)
        param_type = &own_param_type;
    if (!data_type)
        data_type = &own_data_type;
    buffer[0] = u'\0';
    if (!text) {
        SetNoValue(no_value, 1);
        return 0;
    }
    const auto room = static_cast<std::int32_t>(std::min<std::size_t>(std::strlen(text) + 9, size));
    const std::int32_t dt = *data_type;
    const std::int32_t pt = *param_type;

    if (ShownAsText(pt, dt))
        return ShowText(keyword, param_type, data_type, buffer, room, text, no_value);
    if (dt == CV_DT_UNICODE || dt == CV_DT_ESCAPED_UNICODE_XML) {
        CvMarkup_DeEscapeTextLW(0, &buffer, text, room, "nitg");
        SetNoValue(no_value, 0);
        return 1;
    }
    if (dt == CV_DT_ESCAPED_XML) {
        CvMarkup_DeEscapeTextW(0, &buffer, text, room, "nitg");
        return 1;
    }

    // A text that does not read as its type shows nothing rather than a number it does not hold.
    SetNoValue(no_value, 0);
    std::string out;
    if (!FormatValue(text, choice_root, pt, dt, parse_state, out)) {
        SetNoValue(no_value, 1);
        // A date field a file holds as a text that is no date (blank, or zeros) keeps that text for the file.
        if (pt == CV_PT_DATE)
            PutUtf16(text, buffer, size);
        return 0;
    }
    if (pt == CV_PT_US_INTEGER || pt == CV_PT_S_INTEGER || (pt == CV_PT_FLOAT && dt != CV_DT_DOUBLE))
        out.resize(std::min<std::size_t>(out.size(), 20));
    PutUtf16(out, buffer, size);
    return 0;
}
