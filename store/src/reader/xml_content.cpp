// Content values of the XML reader: "binhex" (base64) and "gzip" (base64 of a zlib stream) values are
// decoded and escaped back into XML text; and the extent of an element, for recovery by blanking.
#include "cvmarkup/encodings.h"
#include "cvmarkup/escape.h"
#include "cvplatform/lasterror.h"
#include "reader/xml_reader_state.h"

#include <vector>

namespace cvstore {
namespace {

constexpr std::uint32_t kFirstInflateSize = 4097;

void EscapeBytes(const std::uint8_t *data, std::uint32_t n, std::string &out) {
    // Every byte escapes to at most 6 characters.
    std::string escaped(static_cast<std::size_t>(n) * 6 + 1, '\0');
    char *cursor = escaped.data();
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto room = static_cast<std::int32_t>(escaped.size() - static_cast<std::size_t>(cursor - escaped.data()));
        CvMarkup_EscapeXmlCharA(data[i], room, &cursor);
    }
    escaped.resize(static_cast<std::size_t>(cursor - escaped.data()));
    out = std::move(escaped);
}

} // namespace

bool DecodeContentValue(std::string_view content, std::int32_t encoding, std::int32_t declared_length,
                        std::string &out) {
    if (encoding != CV_ENCODING_BINHEX && encoding != CV_ENCODING_GZIP) {
        out.assign(content);
        return true;
    }
    const std::string base64(content);
    std::vector<std::uint8_t> bytes(base64.size() + 4);
    std::uint32_t n = CvMarkup_FromBase64(base64.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (encoding == CV_ENCODING_BINHEX) {
        if (declared_length > 0 && static_cast<std::uint32_t>(declared_length) < n)
            n = static_cast<std::uint32_t>(declared_length);
        EscapeBytes(bytes.data(), n, out);
        return true;
    }
    // The inflated size is not stored with the stream: inflate into growing room until it fits, up to
    // the largest value a content may hold.
    std::vector<std::uint8_t> inflated;
    std::uint32_t size = kFirstInflateSize;
    for (;;) {
        inflated.assign(size, 0);
        const std::uint32_t got = CvMarkup_gunzip(bytes.data(), n, inflated.data(), size);
        const DWORD status = GetLastError();
        if (status == ERROR_SUCCESS && got > 0 && got <= kMaxDecodedValue) {
            EscapeBytes(inflated.data(), got, out);
            return true;
        }
        if (status != ERROR_MORE_DATA && got <= kMaxDecodedValue) {
            // A damaged stream gives an empty value.
            out.clear();
            return true;
        }
        if (size > kMaxDecodedValue) {
            Fail(0, u"gzip value larger than 1 MiB");
            return false;
        }
        size = std::min<std::uint32_t>(size * 4, kMaxDecodedValue + 1);
    }
}

std::int32_t MeasureElementExtent(const XmlText &text, std::int32_t start) {
    if (text.at(start) != '<' || text.at(start + 1) == '/' || text.at(start + 1) == '!' || text.at(start + 1) == '?')
        return -1;
    std::int32_t depth = 0;
    std::int32_t i = start;
    while (i < text.size()) {
        if (text.at(i) != '<') {
            ++i;
            continue;
        }
        if (text.starts(i, "<!--")) {
            const std::int32_t end = text.find(i + 4, "-->");
            if (end < 0)
                return -1;
            i = end + 3;
            continue;
        }
        if (text.starts(i, "<![CDATA[")) {
            const std::int32_t end = text.find(i + 9, "]]>");
            if (end < 0)
                return -1;
            i = end + 3;
            continue;
        }
        if (text.starts(i, "<?")) {
            const std::int32_t end = text.find(i + 2, "?>");
            if (end < 0)
                return -1;
            i = end + 2;
            continue;
        }
        const bool closing = text.at(i + 1) == '/';
        const std::int32_t j = StartTagEnd(text, i + 1, false);
        if (j < 0)
            return -1;
        if (closing)
            --depth;
        else if (text.at(j - 1) != '/')
            ++depth;
        if (depth == 0)
            return j;
        i = j + 1;
    }
    return -1;
}

} // namespace cvstore
