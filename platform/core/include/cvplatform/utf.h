// UTF-8 <-> UTF-16 conversion. Malformed input never fails: each bad sequence becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cvplat {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Length of a NUL-terminated UTF-16 text (0 for null).
std::size_t U16Length(const char16_t *text);

// Converts into a caller buffer of `capacity` units (including the terminating NUL), truncating at a
// character boundary. Returns the units written without the NUL; nothing is written when capacity is 0.
std::size_t Utf8ToUtf16Buffer(std::string_view text, char16_t *out, std::size_t capacity);
// Same for UTF-8 output; `capacity` counts bytes including the NUL.
std::size_t Utf16ToUtf8Buffer(std::u16string_view text, char *out, std::size_t capacity);

} // namespace cvplat
