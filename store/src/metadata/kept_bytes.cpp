// Opaque bytes kept whole between the reader and the writer (see kept_bytes.h).
#include "metadata/kept_bytes.h"

#include "cvmarkup/encodings.h"
#include "cvplatform/utf.h"
#include "cvstore/param_values.h"
#include "metadata/packet_internal.h"
#include "tables/store_state.h"

#include <algorithm>
#include <vector>

namespace cvstore {

bool HoldsOpaqueBytes(const perTreenode *parameter) {
    return parameter && !IsTaggedRecord(parameter) &&
           (parameter->data_type == CV_DT_UNDEFINED || parameter->param_type == CV_PT_OPAQUE);
}

bool IsUtf8Text(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    // Bytes that form no character come back from UTF-16 as U+FFFD, so the round trip changes
    // them: 41 FF fails, while plain ASCII and an empty value pass.
    return cvplat::Utf16ToUtf8(cvplat::Utf8ToUtf16(text)) == text;
}

std::string KeptBytesText(std::span<const std::uint8_t> bytes) {
    // Four characters for each whole group of three bytes, and 8 more for the last partial group,
    // the closing '=' and a terminator: 5 bytes get room for 12.
    std::vector<char> encoded(bytes.size() / 3 * 4 + 8);
    const std::int32_t n =
        CvMarkup_ToBase64(bytes.data(), static_cast<std::uint32_t>(bytes.size()), encoded.data(), 0, 0);
    // A negative count is taken as 0, which leaves the bare mark; KeptBytesOf refuses that form.
    return std::string(kKeptBytesMark) + std::string(encoded.data(), static_cast<std::size_t>(std::max(n, 0)));
}

std::optional<std::string> KeptBytesOf(std::string_view text) {
    if (!text.starts_with(kKeptBytesMark))
        return std::nullopt;
    const std::string_view base64 = text.substr(kKeptBytesMark.size());
    const auto alphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    // The writer's own form only: alphabet characters and one closing '='.
    if (base64.empty() || base64.back() != '=' || !std::all_of(base64.begin(), base64.end() - 1, alphabet))
        return std::nullopt;
    // The decoder gets a plain pointer without a length, so it is given a terminated copy; a view
    // need not end in a terminator.
    const std::string owned(base64);
    std::vector<std::uint8_t> bytes(owned.size() / 4 * 3 + 4);
    const std::uint32_t n = CvMarkup_FromBase64(owned.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return std::string(reinterpret_cast<const char *>(bytes.data()), std::min<std::size_t>(n, bytes.size()));
}

std::string BytesOfValueText(std::string_view text) {
    if (std::optional<std::string> kept = KeptBytesOf(text))
        return *std::move(kept);
    // A text with the mark but other characters in its base64 also ends up here, as ordinary text.
    return Normalised(text);
}

} // namespace cvstore
