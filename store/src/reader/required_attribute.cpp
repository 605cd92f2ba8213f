// Elements whose meaning hangs on one required attribute (and sometimes on their text): the attribute's
// value names a keyword below a known parent, the text a keyword below that one.
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/attribute_scan.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/xml_reader.h"
#include "tables/store_state.h"
#include "vocab/message_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

using namespace cvstore;

namespace {

constexpr std::uint32_t kLookUpOnly = 0x80;
// The element kind that may name a keyword that is there already.
constexpr std::uint32_t kKindMayRedefine = 13;
// How much of the input a redefinition report quotes, and how far before the value it starts.
constexpr std::size_t kQuoteLength = 50;
constexpr std::size_t kQuoteLead = 20;

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The local part of the attribute at start (after its prefix and colon, if any) is the name.
bool NameMatches(std::string_view text, std::int32_t start, std::int32_t prefix_length, std::int32_t local_length,
                 const char *name, std::int32_t length) {
    if (!name || length < 0 || local_length != length)
        return false;
    const std::size_t local = static_cast<std::size_t>(start + (prefix_length > 0 ? prefix_length + 1 : 0));
    const auto n = static_cast<std::size_t>(length);
    return local + n <= text.size() && text.substr(local, n) == std::string_view(name, n);
}

// The error-list entry of a value that names a keyword the element may not define again: the input
// around the value, clamped to the text.
void ReportRedefinition(std::string_view text, std::size_t value_start, CV_ERROR_STRUCT_T *errors) {
    const std::size_t from = value_start > kQuoteLead ? value_start - kQuoteLead : 0;
    const std::string_view quoted = from < text.size() ? text.substr(from, kQuoteLength) : std::string_view();
    std::u16string entry = u"offending input is '";
    entry += cvplat::Utf8ToUtf16(quoted);
    CvDbu_AddSingleErrorW(CopyText16(entry, "rqa1"), errors, "rqa2");
}

} // namespace

int32_t CvDb_ReadRequiredAttribute(uint32_t mode, const char *text, int32_t position, uint32_t parent,
                                   uint32_t *attribute_keyword, uint32_t *text_keyword, const char *name,
                                   int32_t name_length, int32_t read_text, CV_ERROR_STRUCT_T *errors) {
    if (!text || position < 0)
        return 0;
    const std::string_view t(text);
    const bool look_up_only = (mode & kLookUpOnly) != 0;
    auto at = [&](std::int32_t i) { return i >= 0 && static_cast<std::size_t>(i) < t.size() ? t[i] : '\0'; };

    std::int32_t start = position;
    std::int32_t prefix_length = 0, local_length = 0, quote = 0, end = 0;
    for (;;) {
        while (IsWhite(at(start)))
            ++start;
        if (at(start) == '/' || at(start) == '>') {
            SetXmlParseDetail(u"A required attribute is missing.");
            return -start;
        }
        const std::int32_t next = CvDb_ScanXmlAttribute(0, text, start, 0, &prefix_length, &local_length, &quote, &end);
        if (next < 1)
            return next;
        if (NameMatches(t, start, prefix_length, local_length, name, name_length))
            break;
        start = next;
    }
    const auto value_start = static_cast<std::size_t>(quote + 1);
    const std::string value(t.substr(value_start, static_cast<std::size_t>(end + 1) - value_start));

    std::uint32_t keyword = 0;
    if (!look_up_only) {
        keyword = CvDb_LookUpKeywordUnlocked(value.c_str(), parent, CV_LOOKUP_UNDER, 0, 0);
        if (keyword == 0) {
            keyword = CvDb_FindOrCreateKeyword(value.c_str(), CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
        } else if ((mode & 0x7F) != kKindMayRedefine) {
            if (attribute_keyword)
                *attribute_keyword = keyword;
            ReportRedefinition(t, value_start, errors);
            SetXmlParseDetail(u"Redefined element name within a namespace.");
            return -start;
        }
        if (attribute_keyword)
            *attribute_keyword = keyword;
    }
    if (!read_text)
        return start;

    const std::size_t close = t.find('>', static_cast<std::size_t>(end) + 2);
    const std::size_t content = close == std::string_view::npos ? t.size() : close + 1;
    const std::size_t stop = t.find('<', content);
    if (stop == std::string_view::npos) {
        SetXmlParseDetail(u"Text contents ends unexpectedly without a '<' Character.");
        return -static_cast<std::int32_t>(t.size());
    }
    if (!look_up_only) {
        const std::string body(t.substr(content, stop - content));
        const std::uint32_t found = CvDb_FindOrCreateKeyword(body.c_str(), CV_CREATE_PLAIN, keyword, nullptr, 0, 0, 0);
        if (text_keyword)
            *text_keyword = found;
    }
    return static_cast<std::int32_t>(stop);
}
