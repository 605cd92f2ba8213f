// Metadata model services that the keyword store relies on.
#include "cvstore/metadata_model.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/string_properties.h"
#include "tables/store_state.h"

#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

// Finds a keyword's parent record, sets friendly strings from UTF-16 text, and resolves
// slash-separated paths of keyword names to a node of the graph. The three functions do not call
// each other; the first and last read the shared keyword graph, where a lookup result of 0 means
// no such keyword. The parent lookup takes the store lock itself, while the path walk takes none
// here and calls the unlocked lookup.
perTreenode *CvDbu_GetParentTS(uint32_t keyword) {
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count)
        return nullptr;
    const std::uint32_t parent = g_kw.parents[keyword];
    return parent < g_kw.count ? Record(parent) : nullptr;
}

void CvDb_ChangeFriendlyStringW(perTreenode *record, const char16_t *text, const char *language, int32_t keep_existing,
                                int32_t ignored, const char *property, int32_t remove, int32_t *status_in_out,
                                int32_t *status_out, uint32_t *language_keyword_out) {
    // Null text becomes an empty view for the conversion, but the next call still passes null on,
    // so null stays distinct from an empty string.
    const std::string utf8 = cvplat::Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
    CvDb_ChangeFriendlyStringA(record, text ? utf8.c_str() : nullptr, language, keep_existing, ignored, property,
                               remove, status_in_out, status_out, language_keyword_out);
}

int32_t CvDb_FindPointerDest(const char *path, CV_KWLIST_STRUCT_T *list, uint32_t start, uint32_t compartment,
                             intptr_t /*unused*/, const char *tag, int32_t quiet) {
    if (!path || !list)
        return 0;
    std::string_view rest(path);
    // A quoted path ends at its closing quote; whatever follows it is not part of the path. The part of a
    // full path after its URI comes with the closing quote alone.
    if (rest.starts_with('"')) {
        rest.remove_prefix(1);
        rest = rest.substr(0, rest.find('"'));
    } else if (rest.ends_with('"')) {
        rest.remove_suffix(1);
    }
    std::vector<std::string> parts;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // Empty parts are dropped: "a//b/" gives a and b, and an empty path ends the walk at
        // start.
        if (!part.empty())
            parts.emplace_back(part);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    std::uint32_t k = start;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::uint32_t found = CvDb_LookUpKeywordUnlocked(parts[i].c_str(), k, 0, last ? compartment : 0, 1);
        if (found == 0) {
            if (!last || quiet)
                return 0;
            // A missing last part is tolerated here: the list gets the deepest node found, or
            // start itself for a one-part path, and the result is still 1.
            DebugLog(3, "kwg", "Pointer ends with unsatisfied pool node\n");
            break;
        }
        k = found;
    }
    CvMarkup_ModifyKwList(list, k, 1, CV_KW_ADD_OR_REPLACE, tag);
    return 1;
}
