// Reference-counted text buffers holding the texts the library hands out.
#include "text_buffer.h"

#include "errors.h"
#include "utf_convert.h"

#include <cvmarkup/encodings.h>
#include <cvmarkup/escape.h>
#include <cvmarkup/scan.h>
#include <cvmarkup/xmltext.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace cvtagio {

// Allocates, shares, releases and replaces texts whose memory and reference counts belong to
// CvMarkup, and appends bytes to strings in escaped, comment or base64 form. ReplaceTexts builds
// its buffers through NewTextBuffer and gives up the old references with ReleaseText, so each
// successful allocation must be matched by a release. Sizes are limited to 32 bits including the
// two extra bytes, and a larger request gives null just as a failed allocation does.
char *NewTextBuffer(const void *bytes, std::size_t size, const char *tag) {
    if (size > UINT32_MAX - 2)
        return nullptr;
    char *text = CvMarkup_xml_alloc(static_cast<std::uint32_t>(size + 2), tag);
    if (text && size)
        std::memcpy(text, bytes, size);
    return text;
}

// Takes the pointer by reference and sets it to null, so releasing the same variable twice drops
// only one reference.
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

std::uint32_t ReplaceTexts(char *&xml, char16_t *&xml_w, std::string_view text, bool wide, const char *tag,
                           const char *wide_tag) {
    char *made = NewTextBuffer(text, tag);
    if (!made)
        return kNoMemory;
    char16_t *made_w = nullptr;
    if (wide) {
        // Each UTF-8 byte gives at most one UTF-16 unit (four bytes give two), so the text's
        // length is room enough.
        std::vector<char16_t> units(text.size() + 1);
        const auto *from = reinterpret_cast<const std::uint8_t *>(text.data());
        char16_t *to = units.data();
        if (ConvertUtf8ToUtf16(&from, from + text.size(), &to, units.data() + units.size(), false) != kConversionOk) {
            ReleaseText(made);
            return kUtfConversion;
        }
        made_w = reinterpret_cast<char16_t *>(NewTextBuffer(units.data(), (to - units.data()) * 2, wide_tag));
        if (!made_w) {
            ReleaseText(made);
            return kNoMemory;
        }
    }
    // The old texts go only after every new buffer exists, which keeps them intact on failure.
    // Without `wide`, xml_w is left as it was.
    ReleaseText(xml);
    xml = made;
    if (wide) {
        ReleaseText(xml_w);
        xml_w = made_w;
    }
    return kOk;
}

void AppendEscaped(std::string &out, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        // Sixteen characters hold one byte's escaped form; the cursor marks where it ends.
        char tmp[16] = {};
        char *cursor = tmp;
        CvMarkup_EscapeXmlCharA(b, sizeof tmp, &cursor);
        out.append(tmp, cursor);
    }
}

void AppendComment(std::string &out, std::span<const std::uint8_t> bytes, const char *tag) {
    char *buffer = CvMarkup_xml_alloc(256, tag);
    Require(buffer != nullptr, kNoMemory);
    char *cursor = buffer;
    std::uint32_t capacity = 256;
    CvMarkup_ExtractComment(bytes.data(), cursor, buffer, capacity, static_cast<std::uint32_t>(bytes.size()));
    out.append(buffer, cursor);
    CvMarkup_xml_free(buffer);
}

void AppendBase64(std::string &out, std::span<const std::uint8_t> bytes) {
    // One group more than the whole ones covers a partial last group. For 100 bytes that makes 34
    // groups, 136 characters, then 9 for line ends and 8 spare: 153.
    const std::size_t groups = bytes.size() / 3 + 1;
    std::vector<char> b64(groups * 4 + (groups / 16 + 1) * 3 + 8);
    const std::int32_t n = CvMarkup_ToBase64(bytes.data(), static_cast<std::uint32_t>(bytes.size()), b64.data(), 16, 2);
    out.append(b64.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

} // namespace cvtagio
