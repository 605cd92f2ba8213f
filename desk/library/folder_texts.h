// Texts and paths the Library pane's list and its scans share: numbers for the cells, folder paths with
// single separators, a path's last part, and the failure messages.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace cvlibrary {

constexpr const char *kErrorTitle =
    "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";

// Counters of FolderRecord::analysis_counters by media kind.
enum { kCountMusic = 0, kCountPhotos, kCountVideos, kCountCvsis, kCountSchematics, kCountAll };

inline std::u16string Number(long long value) {
    return QString::number(value).toStdU16String();
}

// Folder paths keep one separator where a caller joined two.
inline std::u16string CollapseSeparators(std::u16string path) {
    std::u16string out;
    out.reserve(path.size());
    for (char16_t c : path)
        if (!(c == u'/' && !out.empty() && out.back() == u'/'))
            out.push_back(c);
    if (out.size() > 1 && out.back() == u'/')
        out.pop_back();
    return out;
}

inline std::u16string LastPart(const std::u16string &path) {
    const auto slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

} // namespace cvlibrary
