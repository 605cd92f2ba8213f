// Conversions between UTF-8, UTF-16 and UTF-32. Each takes a source range and a target range by
// reference (both advanced past what was done) and a strict flag; the source position is left at a
// sequence that could not be converted.
#pragma once

#include <cstdint>

namespace cvtagio {

enum ConversionResult { kConversionOk = 0, kSourceExhausted = 1, kTargetExhausted = 2, kSourceIllegal = 3 };

ConversionResult ConvertUtf32ToUtf16(const char32_t **src, const char32_t *src_end, char16_t **dst, char16_t *dst_end,
                                     bool strict);
ConversionResult ConvertUtf16ToUtf32(const char16_t **src, const char16_t *src_end, char32_t **dst, char32_t *dst_end,
                                     bool strict);
ConversionResult ConvertUtf16ToUtf8(const char16_t **src, const char16_t *src_end, std::uint8_t **dst,
                                    std::uint8_t *dst_end, bool strict);
ConversionResult ConvertUtf8ToUtf16(const std::uint8_t **src, const std::uint8_t *src_end, char16_t **dst,
                                    char16_t *dst_end, bool strict);
ConversionResult ConvertUtf32ToUtf8(const char32_t **src, const char32_t *src_end, std::uint8_t **dst,
                                    std::uint8_t *dst_end, bool strict);
ConversionResult ConvertUtf8ToUtf32(const std::uint8_t **src, const std::uint8_t *src_end, char32_t **dst,
                                    char32_t *dst_end, bool strict);

// One sequence of `length` (1 to 4) bytes is legal: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsLegalUtf8(const std::uint8_t *p, int length);
// The sequence at p is legal and ends before end.
bool IsLegalUtf8Sequence(const std::uint8_t *p, const std::uint8_t *end);

} // namespace cvtagio
