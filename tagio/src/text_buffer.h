// Reference-counted text buffers (CvMarkup) holding what the library hands out.
#pragma once

#include <cstddef>
#include <string_view>

namespace cvtagio {

// A new buffer holding the bytes followed by two NULs (so that UTF-16 text is terminated too);
// null when it cannot be allocated.
char *NewTextBuffer(const void *bytes, std::size_t size, const char *tag);
inline char *NewTextBuffer(std::string_view text, const char *tag) {
    return NewTextBuffer(text.data(), text.size(), tag);
}
// Drops the caller's reference; null is accepted.
void ReleaseText(char *&text);
void ReleaseText(char16_t *&text);
// One more reference for a caller; returns the text.
char *ShareText(char *text);
char16_t *ShareText(char16_t *text);

} // namespace cvtagio
