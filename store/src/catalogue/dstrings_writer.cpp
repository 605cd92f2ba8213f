// The dynamic-strings file: every dynamic string with its path, signature, rank, votes and payload as one
// cv:dstring element. The file is always replaced whole through a temporary file beside it, so a failed
// save leaves the previous file as it was.
#include "cvstore/catalogue_xml.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "vocab/vocabulary_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *kDefaultFileName = "CVLIB.cvds";

std::string Escaped(std::string_view text) {
    if (text.empty())
        return {};
    const std::string owned(text);
    char *out = nullptr;
    CvMarkup_EscapeXMLStringA(&out, owned.c_str(), 0, static_cast<std::uint32_t>(owned.size()), "dses");
    std::string result = out ? out : "";
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return result;
}

template <typename T> T SupportValue(const T *array, long index) {
    return array ? array[index] : T{};
}

// The element of one entry; empty when the text is missing.
std::string DStringElement(long index, const char *text, const CV_DSTRING_SUPPORT_STRUCT_T *support) {
    if (!text || index <= 0)
        return {};
    const std::string_view line(text);
    // The path is the two quoted parts of the node's path text: up to and including the fourth quote.
    std::size_t path_end = line.size();
    for (std::size_t i = 0, quotes = 0; i < line.size(); ++i)
        if (line[i] == '"' && ++quotes == 4) {
            path_end = i + 1;
            break;
        }
    const std::uint32_t signature = support ? SupportValue(support->signature, index) : 0;
    const std::int32_t number = support ? SupportValue(support->signature_number, index) : 0;
    const std::int32_t rank = support ? SupportValue(support->rank, index) : 0;
    const std::int32_t votes = support ? SupportValue(support->votes, index) : 0;

    char numbers[160] = {};
    std::snprintf(numbers, sizeof numbers,
                  "   <cv:ds_signature>%08x-%d</cv:ds_signature>\n   <cv:ds_rank>%d</cv:ds_rank>\n"
                  "   <cv:ds_votes>%d</cv:ds_votes>\n",
                  signature, number, rank, votes);
    std::string element = "  <cv:dstring>\n   <cv:ds_path>" + Escaped(line.substr(0, path_end)) + "</cv:ds_path>\n";
    element += numbers;
    // A payload position that does not follow the last field separator has no payload; a position outside
    // the text is taken the same way rather than read.
    const std::int32_t position = support ? SupportValue(support->payload_position, index) : 0;
    if (position > 0 && static_cast<std::size_t>(position) <= line.size() &&
        line[static_cast<std::size_t>(position) - 1] == ':')
        element +=
            "\n   <cv:ds_payload>" + Escaped(line.substr(static_cast<std::size_t>(position))) + "</cv:ds_payload>";
    element += "</cv:dstring>\n";
    return element;
}

std::filesystem::path TargetOf(const char16_t *path) {
    if (path && *path)
        return cvplat::Utf16ToUtf8(path);
    return cvplat::UserDataFolder() / kDefaultFileName;
}

} // namespace

void CvDbU_SaveDString(char *&buffer, int32_t size, long index, intptr_t /*unused1*/, intptr_t /*unused2*/,
                       const char *text, CV_DSTRING_SUPPORT_STRUCT_T *support) {
    if (!buffer || size <= 0)
        return;
    const std::string element = DStringElement(index, text, support);
    // An element that does not fit is not cut: a cut element would spoil the whole file.
    const std::size_t n = element.size() < static_cast<std::size_t>(size) ? element.size() : 0;
    std::memcpy(buffer, element.data(), n);
    buffer[n] = '\0';
}

void CvDb_SaveDStringsW(const char16_t *path, CV_DSTRING_SUPPORT_STRUCT_T *support, CV_PSTRING_STRUCT_T *strings) {
    if (!strings)
        return;
    const std::filesystem::path target = TargetOf(path);
    if (!(path && *path) && !cvplat::EnsureFolder(target.parent_path()))
        return;

    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='";
    document += CvVocabularyUri();
    document += "'\r\n xmlns:cvncs='";
    document += CvNcsUri();
    document += "'>\r\n <cv:dstrings>\r\n";

    // The buffer holds the longest element: escaping makes a byte at most six, and the path and the
    // payload may overlap.
    std::size_t longest = 0;
    for (std::int32_t i = 1; i < strings->count && strings->items; ++i)
        if (strings->items[i])
            longest = std::max(longest, std::strlen(strings->items[i]));
    std::vector<char> buffer(16 * longest + 1024);
    for (std::int32_t i = 1; i < strings->count && strings->items; ++i) {
        if (!strings->items[i])
            continue;
        char *start = buffer.data();
        CvDbU_SaveDString(start, static_cast<int32_t>(buffer.size()), i, 0, 0, strings->items[i], support);
        if (!*start)
            return;
        document += start;
    }
    document += "</cv:dstrings>\r\n</xml>\r\n";

    std::error_code ec;
    cvplat::ReplaceFileContents(target, document, ec);
}

void CvDb_SaveDStringsA(const char *path, CV_DSTRING_SUPPORT_STRUCT_T *support, CV_PSTRING_STRUCT_T *strings) {
    const std::u16string wide = path ? cvplat::Utf8ToUtf16(path) : std::u16string();
    CvDb_SaveDStringsW(path ? wide.c_str() : nullptr, support, strings);
}
