// The languages of a keyword's strings, for the property pages that offer the languages in which texts
// exist, and the namespace root among a keyword's equivalents, which chooses tree icons.
#include "cvstore/languages.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "graph/graph_internal.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// Gathers the languages in which the selected string properties of a keyword exist, and looks for
// a namespace root on an equivalence ring. CvDbE_GetLangList takes the store lock, turns the
// selector into property names and hands them to a LanguageCollector, which walks the children.
// Property keywords found on the way pass their language entries to AddByCode, which keys the list
// by the language tree's keyword. The two codes given by the caller go in last, so languages found
// in the store take precedence.
constexpr std::size_t kLongestCode = 31;
constexpr std::string_view kPending = "temp";

struct Selection {
    std::array<std::string_view, 6> names;
    // Places in names from count onwards are empty views, and an unnamed keyword would equal them,
    // so searches must stop at count.
    std::size_t count;
};

// The property keywords each selector examines.
Selection SelectedProperties(std::int32_t selector) {
    switch (selector) {
    case CV_LANG_FRIENDLY_NAME:
        return {{"friendly_name"}, 1};
    case CV_LANG_TOOL_TIP:
        return {{"tool_tip"}, 1};
    case CV_LANG_TAP_PROMPT:
        return {{"TAP_prompt"}, 1};
    case CV_LANG_SYNONYMS_AND_HELP:
        return {{"synonym_list", "help_string"}, 2};
    case CV_LANG_RECOMMENDED_TRANSLATION:
        return {{"recommended_translation"}, 1};
    // A selector without a case of its own examines all six properties.
    default:
        return {{"friendly_name", "help_string", "tool_tip", "TAP_prompt", "synonym_list", "recommended_translation"},
                6};
    }
}

bool Selected(const Selection &selection, std::string_view name) {
    for (std::size_t i = 0; i < selection.count; ++i)
        if (selection.names[i] == name)
            return true;
    return false;
}

void Release(std::uint32_t k) {
    CvDb_UnhashKeyword(k);
    CvDbE_FreeKeywordSlot(k);
}

class LanguageCollector {
public:
    LanguageCollector(std::uint32_t tree, const Selection &selection, CV_KWLIST_STRUCT_T *list, bool descend,
                      bool pending)
        : tree_(tree), selection_(selection), list_(list), descend_(descend), pending_(pending) {}

    void Collect(std::uint32_t keyword, std::uint32_t depth) {
        // No real branch is deeper than the number of keywords, so this limit ends the recursion
        // if child links ever form a loop.
        if (depth >= g_kw.count)
            return;
        ForEachChild(keyword, [&](std::uint32_t x) {
            if (!IsLive(x))
                return true;
            // A child with a record is a node of its own and is entered only when descending; a
            // child without one is compared with the property names.
            if (Record(x)) {
                if (descend_)
                    Collect(x, depth + 1);
            } else if (Selected(selection_, NameOf(x))) {
                CollectLanguages(x);
            }
            return true;
        });
    }

    // Keyed by the language tree's keyword: the region keyword when the tree knows the code's region.
    void AddByCode(std::string_view code, std::uint32_t language_keyword) {
        code = code.substr(0, kLongestCode);
        // An unnamed entry arrives here with an empty code and is released instead of listed; the
        // caller's codes come with keyword 0, so nothing is released for them.
        if (code.empty()) {
            if (language_keyword != 0)
                Release(language_keyword);
            return;
        }
        // For "de-AT" the tree is asked for "de", then for "AT" below it; if the region is
        // missing, the key stays that of "de". A code without a hyphen in third place is looked up
        // whole.
        const std::string_view two = code.size() > 2 && code[2] == '-' ? code.substr(0, 2) : code;
        std::uint32_t key = LiveChildNamed(tree_, two);
        if (key != 0 && code.size() > 3 && code[2] == '-')
            if (const std::uint32_t region = LiveChildNamed(key, code.substr(3)))
                key = region;
        // The first entry for a key wins, even when a later one comes from another property.
        if (CvMarkup_ModifyKwList(list_, key, 0, CV_KW_FIND, "lngl") >= 0)
            return;
        CvMarkup_ModifyKwList(list_, key, language_keyword, CV_KW_APPEND, "lngl");
    }

private:
    void CollectLanguages(std::uint32_t property) {
        std::vector<std::uint32_t> entries;
        ForEachChild(property, [&](std::uint32_t l) {
            if (IsLive(l))
                entries.push_back(l);
            return true;
        });
        // Entries may be released on the way, so the walk goes over a copy of the child list.
        for (std::uint32_t l : entries) {
            // The name is copied because it is still needed after calls that may release keywords.
            const std::string name(NameOf(l));
            if (!name.starts_with(kPending)) {
                AddByCode(name, l);
            } else if (pending_) {
                // A bare "temp" carries no code, so it is released, but only when pending entries
                // were asked for.
                if (name.size() == kPending.size()) {
                    Release(l);
                    continue;
                }
                DebugLog(16, "kwg", "adding " + name + " to the list at position " + std::to_string(list_->count));
                // A pending entry can be listed twice: "tempde" goes in under key 0 and then under
                // the key for "de", unless that key is already taken.
                AddWithoutKey(l);
                const std::string code = name.substr(kPending.size());
                DebugLog(16, "kwg",
                         "adding the reference," + code + " to the list at position " + std::to_string(list_->count));
                AddByCode(code, l);
            }
        }
    }

    void AddWithoutKey(std::uint32_t l) {
        for (std::int32_t i = 0; i < list_->count; ++i) {
            const auto v = static_cast<std::uint32_t>(list_->values[i]);
            // Values can be 0, from codes the caller passed, or name keywords that are no longer
            // live, so each is checked before its name is read.
            if (v == 0 || v >= g_kw.count || !IsLive(v))
                continue;
            if (NameOf(v).empty()) {
                Release(v);
                return;
            }
            // The same pending name found under a second property is not added again.
            if (NameOf(v) == NameOf(l))
                return;
        }
        CvMarkup_ModifyKwList(list_, 0, l, CV_KW_APPEND, "lngl");
    }

    std::uint32_t tree_;
    // Held by reference, so the Selection must outlive the collector.
    const Selection &selection_;
    CV_KWLIST_STRUCT_T *list_;
    bool descend_;
    bool pending_;
};

} // namespace

void CvDbE_GetLangList(uint32_t language_tree, int32_t selector, uint32_t keyword, CV_KWLIST_STRUCT_T *list,
                       const char *code_1, const char *code_2, int32_t descend, int32_t pending) {
    if (!list)
        return;
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count || language_tree >= g_kw.count)
        return;
    const Selection selection = SelectedProperties(selector);
    LanguageCollector collector(language_tree, selection, list, descend != 0, pending != 0);
    collector.Collect(keyword, 0);
    if (code_1)
        collector.AddByCode(code_1, 0);
    // Keyword 0 marks a code that came from the caller and has no string entry behind it.
    if (code_2 && *code_2)
        collector.AddByCode(code_2, 0);
}

uint32_t CvDbE_GetRootEquivalent(uint32_t keyword) {
    if (keyword == 0 || keyword >= g_kw.count)
        return 0;
    const perTreenode *r = Record(keyword);
    if (!r)
        return 0;
    // Without a ring the keyword can only answer for itself, and does so when it is its own root.
    if (r->equivalence_link == 0)
        return r->root == keyword ? keyword : 0;
    std::uint32_t steps = 0;
    // On a ring 5, 8, 12 where only 12 is its own root, asking for 5 passes 8 and returns 12. The
    // walk ends on a zero link, on coming back to the start, or after as many steps as there are
    // keywords, which stops a chain that loops without meeting the start.
    for (std::uint32_t x = r->equivalence_link; x != 0 && x != keyword && steps < g_kw.count; ++steps) {
        const perTreenode *m = x < g_kw.count ? Record(x) : nullptr;
        if (!m)
            return 0;
        if (m->root == x)
            return x;
        x = m->equivalence_link;
    }
    return 0;
}
