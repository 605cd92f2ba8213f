// Undoing XML escapes in text: entity and character references back to characters, in UTF-8 and UTF-16.
#include "cvmarkup/encodings.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"

#include "cvplatform/utf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kEllipsis = "...";

// Appends the UTF-8 form of a character reference. Values that name no character become U+FFFD.
void AppendCodePoint(std::string &out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Calls sink with each decoded piece (one byte, or the UTF-8 bytes of one character reference) until
// the text ends or sink returns false.
template <typename Sink> void Decode(std::string_view text, Sink &&sink) {
    static constexpr struct {
        std::string_view entity;
        char c;
    } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    std::size_t i = 0;
    std::string piece;
    while (i < text.size()) {
        piece.clear();
        const std::string_view rest = text.substr(i);
        bool matched = false;
        if (rest[0] == '&') {
            for (const auto &e : kEntities) {
                if (rest.starts_with(e.entity)) {
                    piece = e.c;
                    i += e.entity.size();
                    matched = true;
                    break;
                }
            }
            if (!matched && rest.starts_with("&#")) {
                const bool hex = rest.starts_with("&#x");
                std::size_t j = hex ? 3 : 2;
                uint32_t value = 0;
                for (int d; j < rest.size() && (d = DigitValue(rest[j], hex)) >= 0; ++j)
                    value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
                AppendCodePoint(piece, value);
                matched = true;
                if (j == rest.size()) {
                    sink(std::string_view(piece));
                    return;
                }
                // The character that ends the reference (';' or anything else) goes with it.
                i += j + 1;
            }
        }
        if (!matched) {
            piece = rest[0];
            ++i;
        }
        if (!sink(std::string_view(piece)))
            return;
    }
}

std::string DecodeAll(std::string_view text) {
    std::string out;
    Decode(text, [&out](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

// Decodes into room bytes. When truncate is set, the output ends in "..." and a NUL as soon as a piece
// would leave fewer than 6 bytes; otherwise (room known to be large enough) everything is written.
// Returns the bytes written with the NUL.
std::size_t DecodeInto(std::string_view text, char *out, std::size_t room, bool truncate) {
    if (room == 0)
        return 0;
    std::size_t used = 0;
    bool cut = false;
    Decode(text, [&](std::string_view piece) {
        if ((truncate && room - used < piece.size() + 6) || used + piece.size() + 1 > room) {
            cut = true;
            return false;
        }
        std::memcpy(out + used, piece.data(), piece.size());
        used += piece.size();
        return true;
    });
    if (cut) {
        const std::size_t dots = std::min(kEllipsis.size(), room - 1 - used);
        std::memcpy(out + used, kEllipsis.data(), dots);
        used += dots;
    }
    out[used] = '\0';
    return used + 1;
}

std::string_view View(const char *text) {
    return text ? std::string_view(text) : std::string_view();
}

// Text produced by the byte-wise escaping of UTF-16 decoded back to its units, up to the terminator.
std::u16string DecodeUnits(std::string_view text) {
    const std::string bytes = DecodeAll(text);
    std::u16string units;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[i]);
        const auto high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const auto unit = static_cast<char16_t>(low | (high << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return units;
}

template <typename T> T *NewBlock(std::size_t n, const char *tag) {
    return static_cast<T *>(CvMarkup_Calloc(static_cast<int32_t>(n), static_cast<int32_t>(sizeof(T)), tag));
}

} // namespace

int32_t CvMarkup_DeEscapeTextA(int32_t /*unused*/, char **out, const char *text, int32_t room, const char *tag) {
    if (!out)
        return 0;
    const std::string_view source = View(text);
    if (room <= 0 || !*out) {
        room = static_cast<int32_t>(source.size() * 2 + 10);
        *out = NewBlock<char>(static_cast<std::size_t>(room), tag);
    }
    // Decoding never lengthens a text, so a room beyond its length needs no cut.
    const bool truncate = static_cast<std::size_t>(room) <= source.size();
    return static_cast<int32_t>(DecodeInto(source, *out, static_cast<std::size_t>(room), truncate));
}

int32_t CvMarkup_DeEscapeText0(int32_t /*unused*/, char **out, const char *text, int32_t room, const char *tag) {
    if (!out)
        return 0;
    const std::string_view source = View(text);
    if (room <= 0 || !*out) {
        room = static_cast<int32_t>(source.size() * 8 + 10);
        *out = NewBlock<char>(static_cast<std::size_t>(room), tag);
    }
    DecodeInto(source, *out, static_cast<std::size_t>(room), true);
    return 0;
}

int32_t CvMarkup_DeEscapeTextW(int32_t /*unused*/, char16_t **out, const char *text, int32_t room, const char *tag) {
    if (!out)
        return 0;
    const std::string_view source = View(text);
    std::string decoded;
    if (room <= 0 || !*out) {
        decoded = DecodeAll(source);
    } else {
        decoded.resize(static_cast<std::size_t>(room) + 1);
        const bool truncate = static_cast<std::size_t>(room) + 1 <= source.size();
        const std::size_t n = DecodeInto(source, decoded.data(), decoded.size(), truncate);
        decoded.resize(n - 1);
    }
    if (room <= 0 || !*out) {
        // Blocks of UTF-16 text carry the caller's tag with '3' as its first character.
        char wide_tag[5] = {'3', 0, 0, 0, 0};
        for (int i = 1; i < 4 && tag && tag[0] && tag[i]; ++i)
            wide_tag[i] = tag[i];
        const std::size_t capacity = decoded.size() + 3;
        *out = NewBlock<char16_t>(capacity, wide_tag);
        return static_cast<int32_t>(cvplat::Utf8ToUtf16Buffer(decoded, *out, capacity) + 1);
    }
    return static_cast<int32_t>(cvplat::Utf8ToUtf16Buffer(decoded, *out, static_cast<std::size_t>(room)) + 1);
}

int32_t CvMarkup_DeEscapeTextLW(int32_t /*unused*/, char16_t **out, const char *text, int32_t room, const char *tag) {
    if (!out)
        return 0;
    std::u16string units = DecodeUnits(View(text));
    if (room <= 0 || !*out) {
        *out = NewBlock<char16_t>(units.size() + 3, tag);
        std::copy(units.begin(), units.end(), *out);
        return 0;
    }
    const auto capacity = static_cast<std::size_t>(room);
    if (units.size() + 1 > capacity) {
        // Too long for the caller's buffer: keep what fits with "..." behind it.
        const std::size_t keep = capacity > 4 ? capacity - 4 : 0;
        units.resize(keep);
        if (capacity > 4)
            units += u"...";
        units.resize(std::min(units.size(), capacity - 1));
    }
    std::copy(units.begin(), units.end(), *out);
    (*out)[units.size()] = u'\0';
    return 0;
}

int32_t CvMarkup_DeEscapeTextLA(int32_t /*unused*/, char **out, const char *text, int32_t room, const char *tag) {
    if (!out)
        return 0;
    const std::u16string units = DecodeUnits(View(text));
    const std::string utf8 = cvplat::Utf16ToUtf8(units);
    if (utf8.empty())
        return 0;
    if (room <= 0 || !*out) {
        *out = NewBlock<char>(utf8.size() + 1, tag);
        std::memcpy(*out, utf8.data(), utf8.size());
        return static_cast<int32_t>(utf8.size() + 1);
    }
    return static_cast<int32_t>(cvplat::Utf16ToUtf8Buffer(units, *out, static_cast<std::size_t>(room)) + 1);
}

bool CvMarkup_ValidXmlChars(const char *bytes, uint32_t n) {
    if (!bytes)
        return n == 0;
    for (uint32_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!(c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7F)))
            return false;
    }
    return true;
}

int32_t CvMarkup_NeedsBinhex(const char *value, char *out) {
    if (!out)
        return 1;
    char *decoded = nullptr;
    const int32_t n = CvMarkup_DeEscapeTextA(0, &decoded, value, 0, "bhex");
    CvMarkup_ToBase64(reinterpret_cast<const uint8_t *>(decoded), static_cast<uint32_t>(n), out, 0, 0);
    CvMarkupFree(decoded);
    return 1;
}
