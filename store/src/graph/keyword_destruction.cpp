// Destroying keywords. Every member of the ring is checked before anything changes, so a refusal leaves
// the members and the URI hash as they were; the slots stay, marked, and the lookups pass over them.
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_graph.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

constexpr std::array<std::string_view, 6> kStringProperties = {
    "friendly_name", "tool_tip", "TAP_prompt", "synonym_list", "recommended_translation", "help_string",
};
// Bits 4 to 9, the part of the node flags where the pointer kinds are kept.
constexpr std::uint32_t kPointerKinds = 0x3F0;

perTreenode *UsableRecord(std::uint32_t k) {
    perTreenode *r = k < g_kw.count ? Record(k) : nullptr;
    return r && !IsTaggedRecord(r) ? r : nullptr;
}

// Gives 0 for a missing or tagged record, which ends a walk along the ring.
std::uint32_t LinkOf(std::uint32_t k) {
    const perTreenode *r = UsableRecord(k);
    return r ? r->equivalence_link : 0;
}

// Children that never stand in the way of a destruction.
bool IsStringPropertyChild(std::uint32_t c) {
    const std::string_view name = NameOf(c);
    return name.empty() || name.front() == '/' || IsDead(c) ||
           std::find(kStringProperties.begin(), kStringProperties.end(), name) != kStringProperties.end();
}

// Returns 0 when the keyword may go, 1 for a tab or button kind, 2 or 5 for a grabsa link to
// another keyword, and 3 for a child in the way. Force lifts only refusal 1.
std::int32_t Check(std::uint32_t m, bool force) {
    if (const perTreenode *r = UsableRecord(m)) {
        if (!force && CvIsTabOrButtonKind(r->node_type) && !(r->display_flags & CV_DF_NEVER_WHACKED))
            return 1;
        const std::uint32_t link = r->equivalence_link;
        if ((r->node_flags & CV_NF_GRABSA) && link != 0 && link != m) {
            // The member two links along decides between 5 (hidden) and 2. In a ring of two that
            // is the keyword itself.
            const perTreenode *two_along = UsableRecord(LinkOf(link));
            return two_along && (two_along->display_flags & CV_DF_HIDDEN) ? 5 : 2;
        }
    }
    std::int32_t refused = 0;
    ForEachChild(m, [&](std::uint32_t c) {
        if (!(g_kw.status[c] & CV_KS_FREE) && !IsStringPropertyChild(c))
            refused = 3;
        return refused == 0;
    });
    return refused;
}

void FreeHasaList(perTreenode *r) {
    if (CV_KWLIST_STRUCT_T *list = r->hasa_list) {
        CvMarkup_FreeKwList(list);
        CvMarkupFree(list);
        // Nulling the pointer keeps a later pass from freeing the list again.
        r->hasa_list = nullptr;
    }
}

// Releases the lists, leaves the ring and marks the record hidden and dead. The record itself
// stays, since other keywords may still refer to its number.
void Destroy(std::uint32_t m) {
    perTreenode *r = UsableRecord(m);
    if (!r)
        return;
    FreeHasaList(r);
    FreePointerList(r->pointer_list);
    r->node_flags &= ~kPointerKinds;
    r->change_flags &= ~CV_CF_HAS_POINTERS;
    LeaveRing(m);
    r->display_flags |= CV_DF_HIDDEN;
    r->node_flags |= CV_NF_HIDDEN | CV_NF_DEAD;
}

// The slot takes the URI's successor in its hash chain; the URI itself stays in the table, unhashed.
void UnhashRootUri(std::uint32_t root) {
    const perTreenode *r = UsableRecord(root);
    const std::uint32_t number = r ? r->uri_number : 0;
    if (number == 0 || number >= g_side.uri_count || !g_uris.uris[number])
        return;
    std::uint32_t *slot = CvDb_FindUriSlot(g_uris.uris[number], 0);
    // The slot found for this URI text may hold another number; that entry belongs to someone else
    // and its chain is left alone.
    if (*slot != number)
        return;
    *slot = g_uris.nexts[number];
    g_uris.nexts[number] = 0;
}

} // namespace

// Returns 0 for a keyword that is already gone or out of range, as there is nothing left to do.
// With check_only, 0 means that the same call without it would go through.
int32_t CvDbE_DestroyKeyword(uint32_t keyword, int32_t force, int32_t check_only) {
    StoreGuard lock(StoreMutex());
    if (keyword == 0 || keyword >= g_kw.count || (g_kw.status[keyword] & CV_KS_FREE) || IsDead(keyword))
        return 0;
    const std::vector<std::uint32_t> members = RingOf(keyword);
    for (std::uint32_t m : members)
        if (const std::int32_t refused = Check(m, force != 0))
            return refused;
    if (check_only)
        return 0;
    if (const perTreenode *r = UsableRecord(keyword); r && r->root == keyword)
        UnhashRootUri(keyword);
    // Works from the list taken earlier, because each destroyed member leaves the ring and changes
    // its links.
    for (std::uint32_t m : members)
        Destroy(m);
    return 0;
}

// Without a ring the node is returned if it is its own root, else null. With one, the search
// starts at the next member and ends on returning to the node, so the node itself is not tested.
perTreenode *CvDbE_FindEquivalentRoot(perTreenode *node) {
    if (!node || IsTaggedRecord(node))
        return nullptr;
    StoreGuard lock(StoreMutex());
    const std::uint32_t self = node->keyword;
    const std::uint32_t link = node->equivalence_link;
    if (link == 0 || link == self)
        return node->root == self ? node : nullptr;
    // The step count ends the walk if the links never lead back to the node.
    for (std::uint32_t m = link, steps = 0; m != 0 && m != self && steps < g_kw.count; m = LinkOf(m), ++steps)
        if (perTreenode *r = UsableRecord(m); r && r->root == m)
            return r;
    return nullptr;
}
