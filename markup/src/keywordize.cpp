// Keywordizing text: turning free text into keyword names (CvMarkup_KeywordizeA/W).
#include "cvmarkup/escape.h"

#include "cvplatform/utf.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Turns free text, UTF-16 or UTF-8, into a short name written as UTF-8 to the caller's buffer.
// Both entry points cap the length and bring the text to UTF-16; MakeKeyword then copies, replaces
// or drops code units by looking them up in sorted range tables, and WriteKeyword cuts the result
// to the byte limit. The same len counts UTF-16 units while the name is built and bytes when it is
// written, so non-ASCII names can end sooner.
struct Range {
    char16_t first;
    char16_t last;
};

// Keyword letters: the BaseChar ranges of the XML 1.0 name productions that span more than one code
// point, without the precomposed Hangul syllables, plus the CJK ideographs. Stored names depend on this
// exact set, so it must not follow newer Unicode versions.
constexpr Range kLetters[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x00FF}, {0x0100, 0x0131},
    {0x0134, 0x013E}, {0x0141, 0x0148}, {0x014A, 0x017E}, {0x0180, 0x01C3}, {0x01CD, 0x01F0}, {0x01F4, 0x01F5},
    {0x01FA, 0x0217}, {0x0250, 0x02A8}, {0x02BB, 0x02C1}, {0x0388, 0x038A}, {0x038E, 0x03A1}, {0x03A3, 0x03CE},
    {0x03D0, 0x03D6}, {0x03E2, 0x03F3}, {0x0401, 0x040C}, {0x040E, 0x044F}, {0x0451, 0x045C}, {0x045E, 0x0481},
    {0x0490, 0x04C4}, {0x04C7, 0x04C8}, {0x04CB, 0x04CC}, {0x04D0, 0x04EB}, {0x04EE, 0x04F5}, {0x04F8, 0x04F9},
    {0x0531, 0x0556}, {0x0561, 0x0586}, {0x05D0, 0x05EA}, {0x05F0, 0x05F2}, {0x0621, 0x063A}, {0x0641, 0x064A},
    {0x0671, 0x06B7}, {0x06BA, 0x06BE}, {0x06C0, 0x06CE}, {0x06D0, 0x06D3}, {0x06E5, 0x06E6}, {0x0905, 0x0939},
    {0x0958, 0x0961}, {0x0985, 0x098C}, {0x098F, 0x0990}, {0x0993, 0x09A8}, {0x09AA, 0x09B0}, {0x09B6, 0x09B9},
    {0x09DC, 0x09DD}, {0x09DF, 0x09E1}, {0x09F0, 0x09F1}, {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A28},
    {0x0A2A, 0x0A30}, {0x0A32, 0x0A33}, {0x0A35, 0x0A36}, {0x0A38, 0x0A39}, {0x0A59, 0x0A5C}, {0x0A72, 0x0A74},
    {0x0A85, 0x0A8B}, {0x0A8F, 0x0A91}, {0x0A93, 0x0AA8}, {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9},
    {0x0B05, 0x0B0C}, {0x0B0F, 0x0B10}, {0x0B13, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B36, 0x0B39},
    {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B61}, {0x0B85, 0x0B8A}, {0x0B8E, 0x0B90}, {0x0B92, 0x0B95}, {0x0B99, 0x0B9A},
    {0x0B9E, 0x0B9F}, {0x0BA3, 0x0BA4}, {0x0BA8, 0x0BAA}, {0x0BAE, 0x0BB5}, {0x0BB7, 0x0BB9}, {0x0C05, 0x0C0C},
    {0x0C0E, 0x0C10}, {0x0C12, 0x0C28}, {0x0C2A, 0x0C33}, {0x0C35, 0x0C39}, {0x0C60, 0x0C61}, {0x0C85, 0x0C8C},
    {0x0C8E, 0x0C90}, {0x0C92, 0x0CA8}, {0x0CAA, 0x0CB3}, {0x0CB5, 0x0CB9}, {0x0CE0, 0x0CE1}, {0x0D05, 0x0D0C},
    {0x0D0E, 0x0D10}, {0x0D12, 0x0D28}, {0x0D2A, 0x0D39}, {0x0D60, 0x0D61}, {0x0E01, 0x0E2E}, {0x0E32, 0x0E33},
    {0x0E40, 0x0E45}, {0x0E81, 0x0E82}, {0x0E87, 0x0E88}, {0x0E94, 0x0E97}, {0x0E99, 0x0E9F}, {0x0EA1, 0x0EA3},
    {0x0EAA, 0x0EAB}, {0x0EAD, 0x0EAE}, {0x0EB2, 0x0EB3}, {0x0EC0, 0x0EC4}, {0x0F40, 0x0F47}, {0x0F49, 0x0F69},
    {0x10A0, 0x10C5}, {0x10D0, 0x10F6}, {0x1102, 0x1103}, {0x1105, 0x1107}, {0x110B, 0x110C}, {0x110E, 0x1112},
    {0x1154, 0x1155}, {0x115F, 0x1161}, {0x116D, 0x116E}, {0x1172, 0x1173}, {0x11AE, 0x11AF}, {0x11B7, 0x11B8},
    {0x11BC, 0x11C2}, {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9}, {0x1F00, 0x1F15}, {0x1F18, 0x1F1D}, {0x1F20, 0x1F45},
    {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC}, {0x1FC2, 0x1FC4},
    {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC},
    {0x212A, 0x212B}, {0x2180, 0x2182}, {0x3041, 0x3094}, {0x30A1, 0x30FA}, {0x3105, 0x312C}, {0x4E00, 0x9FA5},
};

constexpr Range kDigits[] = {
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},
    {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE7, 0x0BEF}, {0x0C66, 0x0C6F},
    {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9},
};

// These marks and the extenders below are kept inside a name but cannot begin one, since
// MakeKeyword asks IsLetter for the first character.
constexpr Range kCombining[] = {
    {0x0300, 0x0345}, {0x0360, 0x0361}, {0x0483, 0x0486}, {0x0591, 0x05A1}, {0x05A3, 0x05B9}, {0x05BB, 0x05BD},
};

constexpr Range kExtenders[] = {
    {0x00B7, 0x00B7}, {0x02D0, 0x02D1}, {0x0387, 0x0387}, {0x0640, 0x0640},
    {0x0E46, 0x0E46}, {0x0EC6, 0x0EC6}, {0x3005, 0x3005},
};

// The tables are constant data, sorted by first code point, so no one-time set-up is needed.
template <std::size_t N> bool InClass(const Range (&table)[N], char16_t c) {
    // upper_bound stops at the first range that starts after c, so only the range before it can
    // hold c; the ranges must ascend without overlap. For U+00D7 it stops at 00D8-00F6, and the
    // range before ends at 00D6: not a member.
    const Range *it = std::upper_bound(table, table + N, c, [](char16_t v, const Range &r) { return v < r.first; });
    return it != table && c <= (it - 1)->last;
}

bool IsLetter(char16_t c) {
    return InClass(kLetters, c);
}
bool IsDigit(char16_t c) {
    return InClass(kDigits, c);
}
bool IsNameChar(char16_t c) {
    return IsLetter(c) || IsDigit(c) || InClass(kCombining, c) || InClass(kExtenders, c);
}

// The list matters at the start of a name: there these become '_' while other non-letters are
// dropped, so " cat" gives "_cat" but "+cat" gives "cat". '_' is listed because no table holds it.
bool BecomesUnderscore(char16_t c) {
    switch (c) {
    case u'_':
    case u' ':
    case u'.':
    case u'&':
    case u'/':
    case u'\\':
    case u',':
    case u'|':
        return true;
    default:
        return false;
    }
}

// Upper limit for len in both entry points, so out receives at most 65 bytes with the NUL.
constexpr uint32_t kMaxKeyword = 64;

std::u16string MakeKeyword(std::u16string_view text, uint32_t len, bool code_prefix) {
    std::u16string kw;
    // The prefix counts towards len: with len 10, "12345" gives "Number_123". It also makes kw
    // non-empty, which lets the leading digit past the first-letter test below.
    if (!text.empty() && IsDigit(text[0]))
        kw = code_prefix ? u"Code_" : u"Number_";
    // Dropped characters use up len too, because read is bounded by it as well as kw.size(). With
    // len 3 and a prefix the loop does not run, and WriteKeyword cuts "Number_" to "Num".
    for (std::size_t read = 0; read < text.size() && read < len && kw.size() < kMaxKeyword && kw.size() < len; ++read) {
        char16_t c = text[read];
        if (c == 0)
            break;
        if (BecomesUnderscore(c)) {
            c = u'_';
        } else if (kw.empty()) {
            if (!IsLetter(c))
                continue;
        } else if (c != u'-' && !IsNameChar(c)) {
            // Surrogate halves are in none of the tables, so a character beyond U+FFFF becomes two
            // underscores here, while at the start of a name it is dropped.
            c = u'_';
        }
        kw.push_back(c);
    }
    return kw;
}

// Writes at most len bytes and the NUL. A character that does not fit whole is left out: half a UTF-8
// sequence would make the name, and every XML text it is written into, invalid.
void WriteKeyword(char *out, std::u16string_view kw, uint32_t len) {
    const std::string utf8 = cvplat::Utf16ToUtf8(kw);
    std::size_t n = std::min<std::size_t>(utf8.size(), len);
    // utf8[n] is the first byte left out; if it is a continuation byte, the cut lies inside a
    // character and moves back to its lead byte. "abcé" with len 4 goes from n = 4 to 3 and writes
    // "abc".
    if (n < utf8.size())
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, utf8.data(), n);
    out[n] = '\0';
}

bool IsDelimiter(char c) {
    return c == ':' || c == ' ' || c == '>' || c == '=' || c == '\r' || c == '\n' || c == '\t' || c == '/';
}

} // namespace

void CvMarkup_KeywordizeW(char *out, const char16_t *text, uint32_t len, int32_t code_prefix, int32_t /*unused*/) {
    if (!out)
        return;
    len = std::min(len, kMaxKeyword);
    const std::u16string_view view = text ? std::u16string_view(text, cvplat::U16Length(text)) : std::u16string_view();
    WriteKeyword(out, MakeKeyword(view, len, code_prefix != 0), len);
}

void CvMarkup_KeywordizeA(char *out, const char *text, uint32_t len, int32_t code_prefix, int32_t stop_at_delimiter) {
    if (!out)
        return;
    len = std::min(len, kMaxKeyword);
    std::size_t n = 0;
    if (text) {
        // Valid UTF-8 needs at most three bytes per UTF-16 unit, so this bound still reaches len
        // units, and a sequence it cuts lies beyond them.
        const std::size_t limit = std::size_t{len} * 5;
        while (n < limit && text[n] && !(stop_at_delimiter && IsDelimiter(text[n])))
            ++n;
    }
    std::u16string wide = cvplat::Utf8ToUtf16(std::string_view(text ? text : "", n));
    if (wide.size() > len)
        wide.resize(len);
    const std::u16string kw = MakeKeyword(wide, len, code_prefix != 0);
    // Unlike the UTF-16 entry point, this one gives "x" when nothing usable remains, as for null
    // text or "+++"; with len 0 only the NUL is written.
    WriteKeyword(out, kw.empty() && len != 0 ? std::u16string_view(u"x") : std::u16string_view(kw), len);
}
