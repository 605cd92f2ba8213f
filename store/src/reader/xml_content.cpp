// Content values of the XML reader: "binhex" (base64) and "gzip" (base64 of a zlib stream) values are
// decoded and escaped back into XML text; and the extent of an element, for recovery by blanking.
#include "cvmarkup/encodings.h"
#include "cvmarkup/escape.h"
#include "cvplatform/lasterror.h"
#include "metadata/kept_bytes.h"
#include "reader/xml_reader_state.h"

#include <array>
#include <string>
#include <vector>

namespace cvstore {
namespace {

// The escaped form of every byte value, made once by the utility library's own byte escaper.
const std::array<std::string, 256> &EscapeTable() {
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> t;
        for (int b = 0; b < 256; ++b) {
            char piece[16] = {};
            char *cursor = piece;
            CvMarkup_EscapeXmlCharA(static_cast<std::uint8_t>(b), sizeof piece, &cursor);
            t[static_cast<std::size_t>(b)].assign(piece, cursor);
        }
        return t;
    }();
    return table;
}

void EscapeBytes(const std::uint8_t *data, std::uint32_t n, std::string &out, bool opaque) {
    if (opaque && !IsUtf8Text({data, n})) {
        out = KeptBytesText({data, n});
        return;
    }
    const auto &table = EscapeTable();
    out.clear();
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i)
        out += table[data[i]];
}

} // namespace

bool DecodeContentValue(std::string_view content, std::int32_t encoding, std::int32_t declared_length, std::string &out,
                        std::uint64_t *budget, bool opaque) {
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
        EscapeBytes(bytes.data(), n, out, opaque);
        return true;
    }
    if (budget && *budget == 0) {
        Fail(0, u"gzip values of this document larger than 64 MiB");
        return false;
    }
    // The inflated size is not stored with the stream: one inflation into room for the largest value a
    // content may hold and one byte more, which tells a value over the limit.
    static thread_local std::vector<std::uint8_t> inflated;
    inflated.resize(kMaxDecodedValue + 1);
    const std::uint32_t got = CvMarkup_gunzip(bytes.data(), n, inflated.data(), kMaxDecodedValue + 1);
    const DWORD status = GetLastError();
    if (status == ERROR_MORE_DATA || got > kMaxDecodedValue) {
        Fail(0, u"gzip value larger than 1 MiB");
        return false;
    }
    if (budget) {
        if (got > *budget) {
            *budget = 0;
            Fail(0, u"gzip values of this document larger than 64 MiB");
            return false;
        }
        *budget -= got;
    }
    if (status != ERROR_SUCCESS || got == 0) {
        // A damaged stream gives an empty value.
        out.clear();
        return true;
    }
    EscapeBytes(inflated.data(), got, out, opaque);
    return true;
}

std::int32_t MeasureElementExtent(const XmlText &text, std::int32_t start) {
    if (text.at(start) != '<' || text.at(start + 1) == '/' || text.at(start + 1) == '!' || text.at(start + 1) == '?')
        return -1;
    std::int32_t depth = 0;
    std::int32_t i = start;
    while ((i = text.find(i, '<')) >= 0) {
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
