// Conversions between UTF-8, UTF-16 and UTF-32 over bounded source and target ranges.
#include "utf_convert.h"

namespace cvtagio {
namespace {

// Moves text between the three encodings one code point at a time, with a char32_t as the form in
// between. The converters work on local copies of the two positions and write them back through
// src and dst at the end, so on return both stand after the last code point done in full, whatever
// the result. DecodeUtf8, EncodeUtf8 and EncodeUtf16 do the work for one sequence. Whenever a
// sequence is read but cannot be written, the source is left at its start, so a caller can go on
// from there with more input or more room.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxLegal = 0x10FFFF;
constexpr char32_t kSurHighStart = 0xD800, kSurHighEnd = 0xDBFF, kSurLowStart = 0xDC00, kSurLowEnd = 0xDFFF;

// Only the lead byte's range is looked at, so bytes that cannot start a sequence get an answer
// too: 0x80 to 0xBF give 0, and 0xF8 upwards gives 4 or 5. IsLegalUtf8 has to turn these down
// afterwards.
int TrailingBytes(std::uint8_t b) {
    if (b < 0xC0)
        return 0;
    if (b < 0xE0)
        return 1;
    if (b < 0xF0)
        return 2;
    if (b < 0xF8)
        return 3;
    if (b < 0xFC)
        return 4;
    return 5;
}

// What the marker bits of lead and continuation bytes add up to when whole bytes are summed with
// 6-bit shifts. For two bytes that is (0xC0 << 6) + 0x80 = 0x3080. The index is the number of
// trailing bytes.
constexpr char32_t kOffsets[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL, 0x03C82080UL, 0xFA082080UL, 0x82082080UL};
// Indexed by the total length of the sequence, not by the trailing count that kOffsets uses.
constexpr std::uint8_t kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Decodes one UTF-8 sequence; shared by the UTF-16 and UTF-32 targets.
ConversionResult DecodeUtf8(const std::uint8_t *&s, const std::uint8_t *end, char32_t &ch) {
    const int extra = TrailingBytes(*s);
    // Tested before legality, because IsLegalUtf8 reads all the bytes. A sequence cut off by the
    // end is therefore reported as exhausted even if the bytes present are already wrong. The
    // source has not moved in either failure.
    if (extra >= end - s)
        return kSourceExhausted;
    if (!IsLegalUtf8(s, extra + 1))
        return kSourceIllegal;
    ch = 0;
    // Sums the bytes with their marker bits still on and takes those off in one subtraction. For
    // C3 A9 the sum is 0x30C0 + 0xA9 = 0x3169, and less 0x3080 this is U+00E9.
    for (int i = 0; i <= extra; ++i) {
        ch += *s++;
        if (i < extra)
            ch <<= 6;
    }
    ch -= kOffsets[extra];
    return kConversionOk;
}

// Encodes one code point; false when the target is full (nothing written then).
bool EncodeUtf8(char32_t ch, std::uint8_t *&d, std::uint8_t *end) {
    int bytes;
    if (ch < 0x80)
        bytes = 1;
    else if (ch < 0x800)
        bytes = 2;
    else if (ch < 0x10000)
        bytes = 3;
    else if (ch <= kMaxLegal)
        bytes = 4;
    else {
        // Values above U+10FFFF become U+FFFD, which takes three bytes. The function has no
        // illegal result, so a caller that wants to refuse surrogates must do so before the call.
        bytes = 3;
        ch = kReplacement;
    }
    if (end - d < bytes)
        return false;
    // The position jumps to the end of the sequence and the bytes are filled in backwards, since
    // the low six bits of ch belong to the last byte.
    d += bytes;
    std::uint8_t *p = d;
    switch (bytes) {
    // Each continuation byte takes six bits: OR 0x80 sets the top bit and AND 0xBF clears the one
    // below it. The cases fall through until the lead byte takes what is left. U+20AC gives AC,
    // then 82, then E2.
    case 4:
        *--p = std::uint8_t((ch | 0x80) & 0xBF);
        ch >>= 6;
        [[fallthrough]];
    case 3:
        *--p = std::uint8_t((ch | 0x80) & 0xBF);
        ch >>= 6;
        [[fallthrough]];
    case 2:
        *--p = std::uint8_t((ch | 0x80) & 0xBF);
        ch >>= 6;
        [[fallthrough]];
    case 1:
        *--p = std::uint8_t(ch | kFirstByteMark[bytes]);
    }
    return true;
}

// A false result means refused input when illegal is set, and a full target otherwise. Nothing is
// written and d does not move in either case.
bool EncodeUtf16(char32_t ch, char16_t *&d, char16_t *end, bool strict, bool &illegal) {
    illegal = false;
    if (ch <= 0xFFFF) {
        // Without strict a lone surrogate is copied through as one unit.
        if (ch >= kSurHighStart && ch <= kSurLowEnd && strict) {
            illegal = true;
            return false;
        }
        if (d >= end)
            return false;
        *d++ = char16_t(ch);
        return true;
    }
    if (ch > kMaxLegal) {
        if (strict) {
            illegal = true;
            return false;
        }
        if (d >= end)
            return false;
        *d++ = char16_t(kReplacement);
        return true;
    }
    // Both halves of a pair must fit, so a target with one free unit counts as full and never ends
    // in half a pair.
    if (end - d < 2)
        return false;
    // Leaves a 20-bit number, split ten and ten. U+1F600 becomes 0xF600, which gives 0xD83D and
    // 0xDE00.
    ch -= 0x10000;
    *d++ = char16_t((ch >> 10) + kSurHighStart);
    *d++ = char16_t((ch & 0x3FF) + kSurLowStart);
    return true;
}

} // namespace

// Checks the bytes from the last to the second and then the lead. The length is not compared with
// the lead byte, so it must have been derived from that byte, as TrailingBytes does.
bool IsLegalUtf8(const std::uint8_t *p, int length) {
    if (length < 1 || length > 4)
        return false;
    const std::uint8_t *s = p + length;
    std::uint8_t a;
    switch (length) {
    case 4:
        if ((a = *--s) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if ((a = *--s) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 2:
        if ((a = *--s) > 0xBF)
            return false;
        // The second byte's range depends on the lead. E0 and F0 need a higher start to exclude
        // overlong forms, ED a lower end to exclude surrogates, and F4 a lower end to stay within
        // U+10FFFF. The upper bound 0xBF was tested just above.
        switch (*p) {
        case 0xE0:
            if (a < 0xA0)
                return false;
            break;
        case 0xED:
            if (a > 0x9F)
                return false;
            break;
        case 0xF0:
            if (a < 0x90)
                return false;
            break;
        case 0xF4:
            if (a > 0x8F)
                return false;
            break;
        default:
            if (a < 0x80)
                return false;
        }
        [[fallthrough]];
    case 1:
        // Refuses continuation bytes in lead position, and C0 and C1, which could only begin
        // overlong forms of ASCII.
        if (*p >= 0x80 && *p < 0xC2)
            return false;
    }
    return *p <= 0xF4;
}

// Reads the byte at p before comparing with end, so the range must not be empty.
bool IsLegalUtf8Sequence(const std::uint8_t *p, const std::uint8_t *end) {
    const int length = TrailingBytes(*p) + 1;
    if (length > end - p)
        return false;
    return IsLegalUtf8(p, length);
}

ConversionResult ConvertUtf32ToUtf16(const char32_t **src, const char32_t *src_end, char16_t **dst, char16_t *dst_end,
                                     bool strict) {
    const char32_t *s = *src;
    char16_t *d = *dst;
    ConversionResult r = kConversionOk;
    while (s < src_end) {
        bool illegal;
        if (!EncodeUtf16(*s, d, dst_end, strict, illegal)) {
            r = illegal ? kSourceIllegal : kTargetExhausted;
            break;
        }
        ++s;
    }
    *src = s;
    *dst = d;
    return r;
}

ConversionResult ConvertUtf16ToUtf32(const char16_t **src, const char16_t *src_end, char32_t **dst, char32_t *dst_end,
                                     bool strict) {
    const char16_t *s = *src;
    char32_t *d = *dst;
    ConversionResult r = kConversionOk;
    while (s < src_end) {
        const char16_t *start = s;
        char32_t ch = *s++;
        if (ch >= kSurHighStart && ch <= kSurHighEnd) {
            // A high surrogate as the last unit may be completed by the next chunk, so it is
            // exhausted rather than illegal, without strict as well.
            if (s >= src_end) {
                s = start;
                r = kSourceExhausted;
                break;
            }
            const char32_t ch2 = *s;
            if (ch2 >= kSurLowStart && ch2 <= kSurLowEnd) {
                // Reverses the split in EncodeUtf16: 0xD83D and 0xDE00 give 0xF400 + 0x200 +
                // 0x10000 = 0x1F600. If the second unit is not a low surrogate it is not consumed,
                // and is read again as a unit of its own.
                ch = ((ch - kSurHighStart) << 10) + (ch2 - kSurLowStart) + 0x10000;
                ++s;
            } else if (strict) {
                s = start;
                r = kSourceIllegal;
                break;
            }
        } else if (strict && ch >= kSurLowStart && ch <= kSurLowEnd) {
            s = start;
            r = kSourceIllegal;
            break;
        }
        if (d >= dst_end) {
            // Goes back over both units of a pair, as s may already be two past start.
            s = start;
            r = kTargetExhausted;
            break;
        }
        *d++ = ch;
    }
    *src = s;
    *dst = d;
    return r;
}

ConversionResult ConvertUtf16ToUtf8(const char16_t **src, const char16_t *src_end, std::uint8_t **dst,
                                    std::uint8_t *dst_end, bool strict) {
    const char16_t *s = *src;
    std::uint8_t *d = *dst;
    ConversionResult r = kConversionOk;
    while (s < src_end) {
        const char16_t *start = s;
        char32_t ch = *s++;
        if (ch >= kSurHighStart && ch <= kSurHighEnd) {
            if (s >= src_end) {
                s = start;
                r = kSourceExhausted;
                break;
            }
            const char32_t ch2 = *s;
            if (ch2 >= kSurLowStart && ch2 <= kSurLowEnd) {
                ch = ((ch - kSurHighStart) << 10) + (ch2 - kSurLowStart) + 0x10000;
                ++s;
            } else if (strict) {
                s = start;
                r = kSourceIllegal;
                break;
            }
        } else if (strict && ch >= kSurLowStart && ch <= kSurLowEnd) {
            s = start;
            r = kSourceIllegal;
            break;
        }
        // Without strict, a lone surrogate arrives here and is written as three bytes, such as ED
        // A0 80 for 0xD800. DecodeUtf8 does not accept that form back.
        if (!EncodeUtf8(ch, d, dst_end)) {
            s = start;
            r = kTargetExhausted;
            break;
        }
    }
    *src = s;
    *dst = d;
    return r;
}

ConversionResult ConvertUtf8ToUtf16(const std::uint8_t **src, const std::uint8_t *src_end, char16_t **dst,
                                    char16_t *dst_end, bool strict) {
    const std::uint8_t *s = *src;
    char16_t *d = *dst;
    ConversionResult r = kConversionOk;
    while (s < src_end) {
        const std::uint8_t *start = s;
        char32_t ch;
        r = DecodeUtf8(s, src_end, ch);
        if (r != kConversionOk)
            break;
        bool illegal;
        if (!EncodeUtf16(ch, d, dst_end, strict, illegal)) {
            // DecodeUtf8 has already moved s past the sequence, so it is put back. When decoding
            // itself fails, s has not moved.
            s = start;
            r = illegal ? kSourceIllegal : kTargetExhausted;
            break;
        }
    }
    *src = s;
    *dst = d;
    return r;
}

ConversionResult ConvertUtf32ToUtf8(const char32_t **src, const char32_t *src_end, std::uint8_t **dst,
                                    std::uint8_t *dst_end, bool strict) {
    const char32_t *s = *src;
    std::uint8_t *d = *dst;
    ConversionResult r = kConversionOk;
    while (s < src_end) {
        char32_t ch = *s;
        // Strict covers surrogates only. A value above U+10FFFF is replaced by U+FFFD in both
        // modes.
        if (strict && ch >= kSurHighStart && ch <= kSurLowEnd) {
            r = kSourceIllegal;
            break;
        }
        if (ch >= 0x200000)
            ch = kReplacement;
        if (!EncodeUtf8(ch, d, dst_end)) {
            r = kTargetExhausted;
            break;
        }
        ++s;
    }
    *src = s;
    *dst = d;
    return r;
}

ConversionResult ConvertUtf8ToUtf32(const std::uint8_t **src, const std::uint8_t *src_end, char32_t **dst,
                                    char32_t *dst_end, bool strict) {
    const std::uint8_t *s = *src;
    char32_t *d = *dst;
    ConversionResult r = kConversionOk;
    while (s < src_end) {
        const std::uint8_t *start = s;
        char32_t ch;
        r = DecodeUtf8(s, src_end, ch);
        if (r != kConversionOk)
            break;
        if (d >= dst_end) {
            s = start;
            r = kTargetExhausted;
            break;
        }
        if (ch > kMaxLegal || (strict && ch >= kSurHighStart && ch <= kSurLowEnd)) {
            if (strict) {
                s = start;
                r = kSourceIllegal;
                break;
            }
            ch = kReplacement;
        }
        *d++ = ch;
    }
    *src = s;
    *dst = d;
    return r;
}

} // namespace cvtagio
