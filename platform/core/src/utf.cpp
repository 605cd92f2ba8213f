// UTF-8 and UTF-16 conversion; each malformed sequence becomes U+FFFD.
#include "cvplatform/utf.h"

#include <cstdint>

namespace cvplat {
namespace {

// Converts text between UTF-8 and UTF-16, either into a new string or into a fixed buffer the
// caller supplies. Each conversion walks its input with an index: a decoder reads one code point
// and moves the index on, then that code point is encoded in the other form. The decoders replace
// bad input with U+FFFD and always step forward, so the loops end and malformed text is not
// reported as an error.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from UTF-8 at `i`, advancing `i`. Overlong forms, surrogates, values above
// U+10FFFF and truncated sequences give U+FFFD and consume one byte, so decoding resynchronises.
char32_t DecodeUtf8(std::string_view s, std::size_t &i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last byte needed is at i + extra, so that index must lie inside the text. With only E2
    // 82 left, 0 + 2 >= 2 holds and E2 is replaced; 82 cannot start a sequence, so it gives a
    // second U+FFFD.
    if (i + extra >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // min is the smallest value that needs this length: C0 AF decodes to 0x2F, below 0x80, and is
    // refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

// Decodes one code point from UTF-16; a lone surrogate gives U+FFFD.
char32_t DecodeUtf16(std::u16string_view s, std::size_t &i) {
    const char16_t u = s[i++];
    if (u < 0xD800 || u > 0xDFFF)
        return u;
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. When the next unit is no low surrogate
    // it is left unread, to be decoded on its own.
    if (u <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
        const char16_t lo = s[i++];
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
    }
    return kReplacement;
}

int Utf8Units(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void AppendUtf8(std::string &out, char32_t cp) {
    char buf[4];
    const int n = Utf8Units(cp);
    switch (n) {
    case 1:
        buf[0] = static_cast<char>(cp);
        break;
    case 2:
        buf[0] = static_cast<char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    case 3:
        buf[0] = static_cast<char>(0xE0 | (cp >> 12));
        buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    default:
        buf[0] = static_cast<char>(0xF0 | (cp >> 18));
        buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    }
    out.append(buf, n);
}

void AppendUtf16(std::u16string &out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // The offset leaves 20 bits, ten for each surrogate: 0x1F600 becomes 0xF600, split into
        // D83D and DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: no code point takes more UTF-16 units than it took UTF-8 bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        AppendUtf16(out, DecodeUtf8(text, i));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Only an estimate, as one unit can need three bytes; the string grows if it falls short.
    out.reserve(text.size() * 3 / 2);
    for (std::size_t i = 0; i < text.size();)
        AppendUtf8(out, DecodeUtf16(text, i));
    return out;
}

std::size_t U16Length(const char16_t *text) {
    if (!text)
        return 0;
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Capacity counts UTF-16 units and includes the terminator, while the result leaves it out. Output
// stops before the first code point that does not fit whole, so a surrogate pair is never split:
// with capacity 3, "a" and then U+1F600 would need 1 + 2 + 1 units, so only "a" is stored.
std::size_t Utf8ToUtf16Buffer(std::string_view text, char16_t *out, std::size_t capacity) {
    if (!out || capacity == 0)
        return 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = DecodeUtf8(text, i);
        const std::size_t need = cp >= 0x10000 ? 2 : 1;
        if (written + need + 1 > capacity)
            break;
        if (need == 2) {
            out[written++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[written++] = static_cast<char16_t>(cp);
        }
    }
    out[written] = 0;
    return written;
}

std::size_t Utf16ToUtf8Buffer(std::u16string_view text, char *out, std::size_t capacity) {
    if (!out || capacity == 0)
        return 0;
    std::size_t written = 0;
    // Each code point is encoded here first, so its byte count is known before anything reaches
    // the caller's buffer and no sequence is cut in half.
    std::string one;
    for (std::size_t i = 0; i < text.size();) {
        one.clear();
        AppendUtf8(one, DecodeUtf16(text, i));
        if (written + one.size() + 1 > capacity)
            break;
        one.copy(out + written, one.size());
        written += one.size();
    }
    out[written] = 0;
    return written;
}

} // namespace cvplat
