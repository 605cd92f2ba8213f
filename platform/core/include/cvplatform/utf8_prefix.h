// The longest start of a UTF-8 text that fits a byte budget without splitting a character.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace cvplat {

// At most maxBytes bytes of text, cut before a continuation byte so that no sequence is split.
inline std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
    std::size_t n = std::min(text.size(), maxBytes);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

} // namespace cvplat
