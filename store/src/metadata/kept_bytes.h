// Opaque bytes kept whole between the reader and the writer. An undefined or opaque value whose bytes are
// no UTF-8 text cannot live in the metadata tree's UTF-16 labels: every byte of 0x80 and above that starts
// no character would come back as U+FFFD. Such a value travels as its base64 text behind a mark that no
// escaped text can hold (the escaper writes a bare '&' as "&amp;"), and the writer sends it back binhex.
#pragma once

#include "cvstore/node_record.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cvstore {

inline constexpr std::string_view kKeptBytesMark = "&binhex;";

// Whether a parameter's values are bytes rather than text.
bool HoldsOpaqueBytes(const perTreenode *parameter);
// Whether bytes read as UTF-8 text as they are.
bool IsUtf8Text(std::span<const std::uint8_t> bytes);
// The kept form of bytes: the mark, then their base64 text.
std::string KeptBytesText(std::span<const std::uint8_t> bytes);
// The bytes of a kept form, or nothing for any other text (one whose base64 holds anything else too).
std::optional<std::string> KeptBytesOf(std::string_view text);
// The bytes a stored value text stands for: a kept form's bytes, else the text with its entities taken out.
std::string BytesOfValueText(std::string_view text);

} // namespace cvstore
