// Reference-counted text buffers (CvMarkup) holding what the library hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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

// Appends the bytes escaped one by one for XML text.
void AppendEscaped(std::string &out, std::span<const std::uint8_t> bytes);

// Appends the readable characters of binary bytes as an XML comment (the form that shows what an encoded
// value holds); the buffer it builds in carries the tag.
void AppendComment(std::string &out, std::span<const std::uint8_t> bytes, const char *tag);
// Appends the bytes in base64, in lines of 16 groups.
void AppendBase64(std::string &out, std::span<const std::uint8_t> bytes);

// Puts new buffers of `text` (and with `wide` its UTF-16 form) in place of `xml` (and `xml_w`),
// releasing what they held. On a failed conversion or allocation nothing changes and the error code
// is returned; otherwise 0.
std::uint32_t ReplaceTexts(char *&xml, char16_t *&xml_w, std::string_view text, bool wide, const char *tag,
                           const char *wide_tag);

} // namespace cvtagio
