// Keywords found by what the user types, for the main program's search panes, and the removal of a keyword
// from its equivalence ring.
#include "cvstore/name_searches.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"

#include <algorithm>
#include <string>
#include <string_view>

using namespace cvstore;

namespace {

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Whether name holds text at position at, ignoring the case of ASCII letters when asked.
bool MatchesAt(std::u16string_view name, std::size_t at, std::u16string_view text, bool nocase) {
    if (name.size() - at < text.size())
        return false;
    const std::u16string_view part = name.substr(at, text.size());
    if (!nocase)
        return part == text;
    return std::equal(part.begin(), part.end(), text.begin(),
                      [](char16_t a, char16_t b) { return FoldAscii(a) == FoldAscii(b); });
}

// How many times the name matches the search text: 1 for a prefix search (text ending where its
// asterisk stands) that matches; otherwise one for each run of whole words of the name equal to text.
std::uint32_t MatchCount(std::u16string_view name, std::u16string_view text, std::size_t star, bool nocase) {
    if (star != std::u16string_view::npos && star >= 1)
        return MatchesAt(name, 0, text.substr(0, star), nocase) ? 1 : 0;
    std::uint32_t count = 0;
    for (std::size_t at = 0; at <= name.size(); ++at) {
        if (at != 0 && name[at - 1] != u' ')
            continue;
        const std::size_t end = at + text.size();
        if (MatchesAt(name, at, text, nocase) && (end == name.size() || name[end] == u' '))
            ++count;
    }
    return count;
}

} // namespace

void CvDb_LookUpFriendlyNameList(const char *text, intptr_t, CV_KWLIST_STRUCT_T *list, uint32_t flags, intptr_t,
                                 intptr_t, const char *language) {
    if (!text || !list)
        return;
    // The names come de-escaped, so the plain text is compared with them as it is.
    const std::u16string search = cvplat::Utf8ToUtf16(text);
    const std::size_t star = search.find(u'*');
    const bool nocase = (flags & CV_LOOKUP_NOCASE) != 0;
    StoreGuard lock(StoreMutex());
    for (std::uint32_t k = 1; k < g_kw.count; ++k) {
        if (!Record(k))
            continue;
        const std::u16string name = FriendlyNameOf(k, language);
        for (std::uint32_t n = MatchCount(name, search, star, nocase); n > 0; --n)
            CvMarkup_ModifyKwList(list, k, 1, CV_KW_APPEND, "kufn");
    }
}

int32_t CvDb_LookUpKeywordList(const char *name, uint32_t parent, CV_KWLIST_STRUCT_T *list, uint32_t flags,
                               uint32_t filter) {
    if (!name || !list)
        return 0;
    const std::uint32_t next_flags = (flags & ~3u) | CV_LOOKUP_NEXT_NAMESAKE;
    for (std::uint32_t k = CvDb_LookUpKeywordUnlocked(name, parent, flags, filter, 0); k != 0;
         k = CvDb_LookUpKeywordUnlocked(name, k, next_flags, filter, 0))
        CvMarkup_ModifyKwList(list, k, 0, CV_KW_ADD_OR_REPLACE, "lukl");
    return 0;
}

void CvDbE_RemoveEquivalence(perTreenode *a, perTreenode * /*b*/) {
    if (!a || IsTaggedRecord(a))
        return;
    StoreGuard lock(StoreMutex());
    if (a->equivalence_link != 0)
        LeaveRing(a->keyword);
}
