// WriteSearchTreePage: the exported pictures as a list of links, in name order.
#include "vocabweb/search_tree_page.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"

#include "cvplatform/file_replace.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Escaped(const std::string &text) {
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, text.c_str(), 0, 0, "xesc");
    std::string out = escaped ? escaped : "";
    CvMarkup_Free(reinterpret_cast<void **>(&escaped));
    return out;
}

// A file name as a relative URL path segment.
std::string UrlSegment(const std::string &name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

} // namespace

int WriteSearchTreePage(SearchContext *, const char *photosFolder, LPCWSTR) {
    if (!photosFolder)
        return 1;
    const fs::path photos(photosFolder);
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(photos, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            names.push_back(it->path().filename().string());
    if (ec)
        return 1;
    std::sort(names.begin(), names.end());
    std::string page = "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>Search Tree</title></head>\n"
                       "<body>\n<ul class=\"search-tree\">\n";
    for (const std::string &name : names) {
        const std::string segment = Escaped(UrlSegment(name));
        page += "<li><a href=\"images/photos/" + segment + "\"><img src=\"images/thumbnails/" + segment + "\" alt=\"" +
                Escaped(name) + "\"></a></li>\n";
    }
    page += "</ul>\n</body>\n</html>\n";
    return cvplat::ReplaceFileContents(photos.parent_path().parent_path() / "search_tree.html", page, ec) ? 0 : 1;
}
