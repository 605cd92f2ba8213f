#include "text_buffer.h"

#include <cvmarkup/xmltext.h>

#include <cstdint>
#include <cstring>

namespace cvtagio {

char *NewTextBuffer(const void *bytes, std::size_t size, const char *tag) {
    if (size > UINT32_MAX - 2)
        return nullptr;
    char *text = CvMarkup_xml_alloc(static_cast<std::uint32_t>(size + 2), tag);
    if (text && size)
        std::memcpy(text, bytes, size);
    return text;
}

void ReleaseText(char *&text) {
    if (text)
        CvMarkup_xml_free(text);
    text = nullptr;
}

void ReleaseText(char16_t *&text) {
    if (text)
        CvMarkup_xml_free(reinterpret_cast<char *>(text));
    text = nullptr;
}

char *ShareText(char *text) {
    if (text)
        CvMarkup_xml_inc(text);
    return text;
}

char16_t *ShareText(char16_t *text) {
    if (text)
        CvMarkup_xml_inc(reinterpret_cast<char *>(text));
    return text;
}

} // namespace cvtagio
