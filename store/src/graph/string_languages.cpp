// String-property languages across a node or a branch. Below a keyword, a property keyword (no record)
// holds one language keyword per code, whose first child is the text keyword; a language keyword named
// "temp" + code holds a pending string of that code. A language keyword without a name ends its chain.
#include "cvstore/string_languages.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/language_packs.h"
#include "cvstore/string_properties.h"
#include "graph/graph_internal.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// Examines, counts, copies and removes the language entries of string properties, for one node or
// a whole branch. The table kKinds ties each property name to the bit that stands for it in masks
// and queries. Branch work nests three walkers: ForEachRecordInBranch yields nodes,
// ForEachPropertyKeyword their properties, and ForEachLanguageCutting the languages of each. The
// last one shortens damaged chains, so even the counting in CvDbE_AnalyseLangContent can alter the
// store. CvDb_FindPropertyValue takes no lock itself; CvDbE_GetRecommendTranslation calls it while
// holding the store lock.
struct PropertyKind {
    std::string_view name;
    std::uint64_t bit;
};

// Indexed by the kind numbers of the edit-mask queries.
constexpr std::array<PropertyKind, 6> kKinds = {{
    {"friendly_name", CV_STR_FRIENDLY_NAME},
    {"help_string", CV_STR_HELP_STRING},
    {"tool_tip", CV_STR_TOOL_TIP},
    {"TAP_prompt", CV_STR_TAP_PROMPT},
    {"synonym_list", CV_STR_SYNONYM_LIST},
    {"recommended_translation", CV_STR_RECOMMENDED_TRANSLATION},
}};

constexpr std::string_view kPendingPrefix = "temp";

bool ValidKeyword(std::uint32_t k) {
    return k != 0 && k < g_kw.count;
}

bool IsPending(std::string_view name) {
    // A name shorter than the prefix simply compares unequal, while a bare "temp" counts as
    // pending.
    return name.substr(0, kPendingPrefix.size()) == kPendingPrefix;
}

// The bit of a property keyword's name, 0 for other names.
std::uint64_t BitOfProperty(std::string_view name) {
    for (const PropertyKind &kind : kKinds)
        if (kind.name == name)
            return kind.bit;
    return 0;
}

// The setters mark the language keyword, the review pass marks the text keyword: both count.
std::uint32_t EditBits(std::uint32_t language_keyword, std::uint32_t text_keyword) {
    constexpr std::uint32_t kMarks = CV_KS_EDITED | CV_KS_REVIEW1 | CV_KS_REVIEW2;
    // Text keyword 0 means the language has no text, so only the language keyword's own marks
    // count then.
    return (g_kw.status[language_keyword] | (text_keyword ? g_kw.status[text_keyword] : 0)) & kMarks;
}

// Codes must match exactly, including case. A null list contains nothing, and null keys are passed
// over.
bool Listed(CV_KWLIST_STRUCT_T *languages, std::string_view name) {
    if (!languages)
        return false;
    for (std::int32_t i = 0; i < languages->count; ++i) {
        const char *code = reinterpret_cast<const char *>(languages->keys[i]);
        if (code && name == code)
            return true;
    }
    return false;
}

// The property keywords of a node: live children without a record named after one of the properties.
template <typename F> void ForEachPropertyKeyword(std::uint32_t k, F &&visit) {
    ForEachChild(k, [&](std::uint32_t p) {
        if (IsLive(p) && !Record(p) && g_kw.names[p] && BitOfProperty(NameOf(p)) != 0)
            visit(p);
        return true;
    });
}

// Walks the language keywords of a property keyword; the first one without a name is cut off with all
// that follow it.
template <typename F> void ForEachLanguageCutting(std::uint32_t p, F &&visit) {
    std::uint32_t previous = 0;
    std::vector<std::uint32_t> chain;
    ForEachChild(p, [&](std::uint32_t l) {
        // In a chain a, b, unnamed, c the link after b is cleared and only a and b are visited. If
        // the first entry is unnamed, the property loses all its languages.
        if (!g_kw.names[l]) {
            if (previous)
                g_kw.siblings[previous] = 0;
            else
                g_kw.childs[p] = 0;
            // The recorded last child has to follow the cut, or it would still name an entry that
            // is no longer in the chain; 0 says that none is left.
            NoteLastChild(p, previous);
            return false;
        }
        chain.push_back(l);
        previous = l;
        return true;
    });
    // Visiting starts only after the walk has ended, so visit may free the entries it receives, as
    // CvDbE_PurgeLang does.
    for (std::uint32_t l : chain)
        visit(l);
}

// Every record of the branch under k, k included, parents before children.
template <typename F> void ForEachRecordInBranch(std::uint32_t k, F &&visit) {
    std::vector<std::uint32_t> stack{k};
    while (!stack.empty()) {
        const std::uint32_t x = stack.back();
        stack.pop_back();
        visit(x);
        std::vector<std::uint32_t> children;
        ForEachChild(x, [&](std::uint32_t c) {
            if (Record(c))
                children.push_back(c);
            return true;
        });
        // Children are pushed in reverse so that the first is popped first: 4, 7, 9 go on as 9, 7,
        // 4 and are visited as 4, 7, 9, each with its whole branch before the next.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

std::uint64_t EditMask(std::uint32_t keyword, std::int32_t kind, CV_KWLIST_STRUCT_T *languages,
                       std::int32_t pending_mode) {
    const char *wanted = nullptr;
    std::uint64_t wanted_bit = 0;
    CvDb_GetStringPropertyName(kind, &wanted, &wanted_bit);
    // An out-of-range kind leaves wanted null. Of those, only -1 is accepted, and it means that
    // all properties are examined.
    if (!wanted && kind != -1)
        return 0;
    std::uint64_t mask = 0;
    ForEachChild(keyword, [&](std::uint32_t p) {
        if (!g_kw.names[p] || (g_kw.status[p] & CV_KS_FREE))
            return true;
        const std::uint64_t bit = wanted ? (NameOf(p) == wanted ? wanted_bit : 0) : BitOfProperty(NameOf(p));
        if (bit == 0)
            return true;
        std::uint32_t chosen = 0;
        ForEachChild(p, [&](std::uint32_t l) {
            if (!g_kw.names[l])
                return false;
            // One entry decides for the property: the first in the chain that is listed or, when
            // pending_mode is not 0, pending. Later entries are not looked at.
            if (Listed(languages, NameOf(l)) || (pending_mode != 0 && IsPending(NameOf(l))))
                chosen = l;
            return chosen == 0;
        });
        if (chosen == 0)
            return true;
        const std::uint32_t text = g_kw.childs[chosen];
        if (IsPending(NameOf(chosen))) {
            // A pending entry counts only if its text keyword has a name that is not empty.
            if (text != 0 && !NameOf(text).empty()) {
                mask |= bit | CV_EDIT_PENDING;
                // Mode 1 stops at the first pending string, so the mask then lacks the properties
                // that come after it; other modes go through them all.
                if (pending_mode == 1)
                    return false;
            }
            return true;
        }
        const std::uint32_t marks = text ? EditBits(chosen, text) : 0;
        // The string counts as edited only until the first review mark is set on the language or
        // the text keyword.
        if (text != 0 && !(marks & CV_KS_REVIEW1) && (marks & CV_KS_EDITED))
            mask |= bit | CV_EDIT_IN_LISTED_LANGUAGE;
        return true;
    });
    return mask;
}

void CopyStrings(std::uint32_t from, std::uint32_t to) {
    // The children are gathered before any keyword is created, so the walk does not run over links
    // that the copying changes.
    std::vector<std::uint32_t> children;
    ForEachChild(from, [&](std::uint32_t c) {
        // Children with a record are nodes, not strings, and are left out at each level of the
        // copy.
        if (!Record(c) && g_kw.names[c] && !(g_kw.status[c] & CV_KS_FREE))
            children.push_back(c);
        return true;
    });
    for (std::uint32_t c : children) {
        const std::uint32_t copy = CvDb_FindOrCreateKeyword(g_kw.names[c], CV_CREATE_PLAIN, to, nullptr, 0, 0, 0);
        if (copy == 0)
            continue;
        // A copied string counts as a fresh edit: it gains the edited mark and loses both review
        // marks, whatever state the source was in.
        g_kw.status[copy] =
            (g_kw.status[copy] | CV_KS_EDITED) & ~static_cast<std::uint32_t>(CV_KS_REVIEW1 | CV_KS_REVIEW2);
        CopyStrings(c, copy);
    }
}

void RemoveKeyword(std::uint32_t k) {
    CvDb_UnhashKeyword(k);
    CvDbE_FreeKeywordSlot(k);
}

} // namespace

void cvstore::CvDb_GetStringPropertyName(std::int32_t kind, const char **name, std::uint64_t *bit) {
    // An unknown kind leaves both outputs untouched, so callers set them to null and 0 beforehand.
    if (kind < 0 || kind >= static_cast<std::int32_t>(kKinds.size()))
        return;
    if (name)
        *name = kKinds[static_cast<std::size_t>(kind)].name.data();
    if (bit)
        *bit = kKinds[static_cast<std::size_t>(kind)].bit;
}

std::uint32_t cvstore::CvDb_FindPropertyValue(std::uint32_t keyword, const char *property, const char *language) {
    if (!property || !language || keyword >= g_kw.count)
        return 0;
    std::uint32_t p = 0;
    ForEachChild(keyword, [&](std::uint32_t x) {
        if (IsLive(x) && g_kw.names[x] && !Record(x) && NameOf(x) == property)
            p = x;
        // The search stops at the first property keyword of that name; if it lacks the language,
        // the result is 0.
        return p == 0;
    });
    std::uint32_t l = 0;
    if (p != 0)
        ForEachChild(p, [&](std::uint32_t x) {
            if (!g_kw.names[x])
                return false;
            if (NameOf(x) == language)
                l = x;
            return l == 0;
        });
    // The result is the text keyword, the first child of the language keyword, and not the
    // language keyword itself.
    return l ? g_kw.childs[l] : 0;
}

uint64_t CvDbE_IsNodeEdited(uint32_t keyword, int32_t kind, CV_KWLIST_STRUCT_T *languages, int32_t pending_mode) {
    StoreGuard lock(StoreMutex());
    if (!ValidKeyword(keyword))
        return 0;
    return EditMask(keyword, kind, languages, pending_mode);
}

int32_t CvDbE_CountEditedNodes(uint32_t keyword, int32_t /*unused*/, CV_KWLIST_STRUCT_T *languages) {
    StoreGuard lock(StoreMutex());
    if (!ValidKeyword(keyword))
        return 0;
    std::int32_t count = 0;
    std::vector<std::uint32_t> stack{keyword};
    while (!stack.empty()) {
        const std::uint32_t k = stack.back();
        stack.pop_back();
        const perTreenode *r = Record(k);
        if (!r)
            continue;
        // Kind 0 is the friendly name, and pending strings are not considered. A node that is
        // neither tab nor button also counts as long as its own keyword lacks the first review
        // mark, even with no edited string.
        if (EditMask(k, 0, languages, 0) != 0 ||
            (!CvIsTabOrButtonKind(r->node_type) && !(g_kw.status[k] & CV_KS_REVIEW1)))
            ++count;
        // Modules and nested namespaces are counted on their own.
        ForEachChild(k, [&](std::uint32_t c) {
            const perTreenode *cr = Record(c);
            // Only children are tested for being their own root, so the starting keyword is
            // counted even if it is one.
            if (cr && cr->root != c)
                stack.push_back(c);
            return true;
        });
    }
    return count;
}

void CvDbE_AnalyseLangContent(perTreenode *node, int32_t /*unused1*/, CV_KWLIST_STRUCT_T *languages,
                              int32_t /*unused2*/, int32_t *open_count, int32_t *pending_count,
                              int32_t *reviewed_count) {
    if (!node || IsTaggedRecord(node))
        return;
    StoreGuard lock(StoreMutex());
    if (!ValidKeyword(node->keyword))
        return;
    ForEachRecordInBranch(node->keyword, [&](std::uint32_t k) {
        // The flags are kept per node, so a node raises each counter at most once however many
        // strings it has. With "de" reviewed and "fr" not, both listed, it counts as reviewed and
        // as open.
        bool open = false, pending = false, reviewed = false;
        ForEachPropertyKeyword(k, [&](std::uint32_t p) {
            ForEachLanguageCutting(p, [&](std::uint32_t l) {
                const std::uint32_t text = g_kw.childs[l];
                if (text == 0 || !languages)
                    return;
                const std::string_view name = NameOf(l);
                for (std::int32_t i = 0; i < languages->count; ++i) {
                    const char *code = reinterpret_cast<const char *>(languages->keys[i]);
                    if (!code)
                        continue;
                    if (name == code) {
                        if (EditBits(l, text) & CV_KS_REVIEW1)
                            reviewed = true;
                        else
                            open = true;
                    } else if (IsPending(name) && name.substr(kPendingPrefix.size()) == code) {
                        pending = true;
                    }
                }
            });
        });
        // The counters are added to and not reset, so the caller must initialise them and can sum
        // over several branches.
        if (open && open_count)
            ++*open_count;
        if (pending && pending_count)
            ++*pending_count;
        if (reviewed && reviewed_count)
            ++*reviewed_count;
    });
}

void CvDbE_PurgeLang(perTreenode *node, perTreenode ** /*unused_record*/, HTREEITEM * /*unused_item1*/,
                     HTREEITEM * /*unused_item2*/, int32_t /*unused3*/, const char *language, int32_t /*unused4*/) {
    if (!node || IsTaggedRecord(node) || !language || !language[0])
        return;
    StoreGuard lock(StoreMutex());
    if (!ValidKeyword(node->keyword))
        return;
    const std::string code(language);
    // For "fr" both "fr" and "tempfr" are removed, so no pending string of the language remains
    // among the entries visited.
    const std::string pending = std::string(kPendingPrefix) + code;
    ForEachRecordInBranch(node->keyword, [&](std::uint32_t k) {
        ForEachPropertyKeyword(k, [&](std::uint32_t p) {
            ForEachLanguageCutting(p, [&](std::uint32_t l) {
                const std::string_view name = NameOf(l);
                if (name != code && name != pending)
                    return;
                // The text keyword is read and removed first, while the language keyword that
                // leads to it is still in use.
                if (const std::uint32_t text = g_kw.childs[l])
                    RemoveKeyword(text);
                RemoveKeyword(l);
            });
        });
    });
}

void CvDbE_CountExistingLangs(perTreenode *node, CV_KWLIST_STRUCT_T *result, uint32_t property_bit, int32_t all,
                              uint32_t languages_root) {
    if (!result)
        return;
    // The list is emptied before the other checks, so an early return leaves an empty result and
    // not old entries.
    result->count = 0;
    if (!node || IsTaggedRecord(node) || languages_root == 0 || all != 0)
        return;
    StoreGuard lock(StoreMutex());
    const std::uint32_t k = node->keyword;
    // The node has to be the very record the store holds for its keyword; any other record yields
    // nothing.
    if (!ValidKeyword(k) || Record(k) != node)
        return;
    std::string_view property;
    for (const PropertyKind &kind : kKinds)
        if (kind.bit == property_bit)
            property = kind.name;
    if (property.empty())
        return;
    std::uint32_t p = 0;
    ForEachChild(k, [&](std::uint32_t x) {
        if (!Record(x) && IsLive(x) && NameOf(x) == property)
            p = x;
        return p == 0;
    });
    if (p == 0)
        return;
    ForEachChild(p, [&](std::uint32_t l) {
        char name[64] = {};
        CvDb_MakeLangA(l, name, sizeof name, languages_root, 1, "en");
        const std::u16string wide = cvplat::Utf8ToUtf16(name);
        // A language for which no name was produced is left out, and the walk goes on.
        if (wide.empty())
            return true;
        auto *copy = static_cast<char16_t *>(
            CvMarkup_Calloc(static_cast<std::int32_t>(wide.size() + 1), sizeof(char16_t), "cels"));
        std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
        // The key is the language keyword and the value a zero-terminated copy of its display
        // name. The copy belongs to the list, so whoever empties the list has to free it.
        CvMarkup_ModifyKwList(result, l, reinterpret_cast<uintptr_t>(copy), CV_KW_APPEND, "cell");
        return true;
    });
}

void CvDbE_CopyStringStructures(uint32_t from_keyword, uint32_t to_keyword) {
    StoreGuard lock(StoreMutex());
    // Keyword 0, numbers out of range and copying a keyword onto itself are ignored.
    if (!ValidKeyword(from_keyword) || !ValidKeyword(to_keyword) || from_keyword == to_keyword)
        return;
    CopyStrings(from_keyword, to_keyword);
}

uint32_t CvDbE_GetRecommendTranslation(perTreenode *node, const char *language) {
    if (!node || IsTaggedRecord(node) || !language)
        return 0;
    StoreGuard lock(StoreMutex());
    const std::uint32_t k = node->keyword;
    // Returns the keyword of the translated text, or 0 if the node has no such property or no
    // entry for exactly this language code.
    return ValidKeyword(k) ? CvDb_FindPropertyValue(k, "recommended_translation", language) : 0;
}

int32_t CvDbE_GetEditComment(int32_t /*unused1*/, int32_t /*unused2*/, int32_t /*unused3*/, int32_t /*unused4*/) {
    StoreGuard lock(StoreMutex());
    return 0;
}
