// Helpers the Tag Properties pages share in their sources: texts the store hands out, taken over and freed.
#pragma once

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"

#include <string>

namespace cvtagprop {

// A UTF-16 block of the store's as a string; the block is freed. Null gives an empty string.
inline std::u16string Take(char16_t *text) {
    std::u16string result = text ? text : u"";
    CvMarkup_Free(reinterpret_cast<void **>(&text));
    return result;
}

// An escaped UTF-8 text of the store's, de-escaped; null gives an empty string.
inline std::u16string FromEscaped(const char *text) {
    if (!text)
        return {};
    char16_t *plain = nullptr;
    CvMarkup_DeEscapeTextW(0, &plain, text, 0, "tpde");
    return Take(plain);
}

// The same for a block the caller owns, which is freed.
inline std::u16string TakeEscaped(char *text) {
    std::u16string result = FromEscaped(text);
    CvMarkup_Free(reinterpret_cast<void **>(&text));
    return result;
}

// A holding-buffer language holds imported texts whose language is not known yet.
inline bool IsHoldingBuffer(const std::string &code) {
    return code.rfind("temp", 0) == 0;
}

} // namespace cvtagprop
