// Internal services of the keyword graph and the string properties, shared by their units.
#pragma once

#include "tables/store_state.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cvstore {

// A keyword that is neither a free slot nor marked dead.
inline bool IsLive(std::uint32_t k) {
    return !(g_kw.status[k] & CV_KS_FREE) && !IsDead(k);
}

// The live child of parent with the name; 0 when none.
inline std::uint32_t LiveChildNamed(std::uint32_t parent, std::string_view name) {
    std::uint32_t found = 0;
    ForEachChild(parent, [&](std::uint32_t x) {
        if (IsLive(x) && NameOf(x) == name)
            found = x;
        return found == 0;
    });
    return found;
}

// The first member of a hidden record's equivalence ring that is not hidden from view; the record itself
// when it is not hidden, has no ring or every member is hidden. Null and tagged values come back as given.
perTreenode *VisibleEquivalentOf(perTreenode *record);

// Namespace roots and their URIs, through the URI table: a root's URI number names its URI, and the
// table keeps the root bound to each URI (all minor versions of a vocabulary share one entry).
std::uint32_t NamespaceRootOfUri(std::string_view uri);
const char *UriOfRoot(std::uint32_t root);
// The time of the newest version of the root's namespace; 0 while it is not known.
std::uint64_t NewestTimeOfNamespace(std::uint32_t root);

// The members of k's equivalence ring starting with k; k alone when it has none.
std::vector<std::uint32_t> RingOf(std::uint32_t k);
// Takes k out of its ring; the others stay a ring, or a plain keyword when one is left.
void LeaveRing(std::uint32_t k);
// For the ring pointer kinds (isa, grabsa, upgradesa) joins the rings of a and b, upgradesa marking b
// upgraded; false, leaving the rings, for another kind, keywords already in one ring, or a link that would
// close a loop through b's parent. Both keywords have node records.
bool CvDb_CheckPointerLoop(std::uint32_t a, std::uint32_t b, std::uint32_t kind);
// The first keyword that a pointer path resolves to under the root with the path style (mode), or 0.
std::uint32_t ResolveFirst(const char *path, std::uint32_t root, std::uint32_t mode, const char *text, const char *tag);
// Takes k out of its ring so that nothing keeps a link into it: every other member drops its pointer to
// k, and the ring closes up behind it.
void UnlinkFromRing(std::uint32_t k);

// The member of the record's equivalence ring that is its own namespace root, or the record itself.
perTreenode *EquivalentRoot(perTreenode *record);

// Friendly name of the keyword in the language with the usual fallback (the keyword's name when no text
// is found), de-escaped. The caller holds the store lock.
std::u16string FriendlyNameOf(std::uint32_t keyword, const char *language);

// Sibling order of the keyword graph; the caller holds the store lock. DetachChild takes the keyword
// out of its parent's child list (its own children stay with it) and ends its sibling link;
// InsertChildAfter links a detached keyword into parent's children directly behind after (0: first).
void DetachChild(std::uint32_t parent, std::uint32_t keyword);
void InsertChildAfter(std::uint32_t parent, std::uint32_t keyword, std::uint32_t after);
inline void MoveAmongSiblings(std::uint32_t parent, std::uint32_t keyword, std::uint32_t after) {
    DetachChild(parent, keyword);
    InsertChildAfter(parent, keyword, after);
}
// Frees a node's pointer list with its path texts and nulls the pointer.
void FreePointerList(CV_KWLIST_STRUCT_T *&list);
// The name itself (cut to max_length bytes) when taken says it is free, else the first free one of its
// variants: variant(1), variant(2), ... when given, else the next ones by CvMarkup_IncrementKeywordName
// ("Beach", "Beach2", "Beach3", ...). Empty when none is free within as many tries as there are keywords.
std::string FreeName(std::string_view name, std::size_t max_length, const std::function<bool(const char *)> &taken,
                     const std::function<std::string(std::uint32_t)> &variant = {});
// The property name and bit of a string kind (0 friendly name, 1 help string, 2 tool tip, 3 TAP prompt,
// 4 synonym list, 5 recommended translation); another kind leaves both outputs untouched.
void CvDb_GetStringPropertyName(std::int32_t kind, const char **name, std::uint64_t *bit);
// The text keyword of the keyword's property in the language, 0 when there is none; a language keyword
// without a name ends the search. The caller holds the store lock.
std::uint32_t CvDb_FindPropertyValue(std::uint32_t keyword, const char *property, const char *language);

// The keyword and the live keywords with node records below it, each before its children, children in
// order: read backwards, children come before their parents. The walk keeps its own stack because a
// branch can be very deep.
std::vector<std::uint32_t> NodesOfSubtree(std::uint32_t top);

// The language of the store: at most 30 characters, empty until set.
const char *GlobalLanguage();

} // namespace cvstore
