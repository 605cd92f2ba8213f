// Keyword-graph edits that the panes make: dissolving equivalence rings.
#include "cvstore/keyword_edits.h"
#include "cvmarkup/kwlist.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

using namespace cvstore;

namespace {

// Pointer kinds that make a ring: isa, grabsa and upgradesa.
constexpr std::uint32_t kRingPointerKinds = CV_NF_ISA | CV_NF_GRABSA | CV_NF_UPGRADESA;
constexpr std::uint32_t kAllPointerKinds = 0x3F0;

bool IsUsableRecord(const perTreenode *r) {
    return r && !IsTaggedRecord(r);
}

// The node and the further members of its ring that have node records.
std::vector<perTreenode *> RecordsOfRing(perTreenode *node) {
    std::vector<perTreenode *> ring;
    for (std::uint32_t k : cvstore::RingOf(node->keyword))
        if (perTreenode *member = k == node->keyword ? node : Record(k); IsUsableRecord(member))
            ring.push_back(member);
    return ring;
}

void ReleaseFromRing(perTreenode *r) {
    r->node_flags &= ~CV_NF_HIDDEN;
    r->display_flags &= ~CV_DF_HIDDEN;
    r->equivalence_link = 0;
    if (CV_KWLIST_STRUCT_T *list = r->pointer_list) {
        for (std::int32_t i = list->count - 1; i >= 0; --i)
            if (static_cast<std::uint32_t>(list->values[i]) & kRingPointerKinds)
                CvMarkup_PurgeIdentity(list, i);
        if (list->count == 0)
            FreePointerList(r->pointer_list);
    }
    r->node_flags &= ~kAllPointerKinds;
}

} // namespace

void CvDbE_RemoveEquivalences(perTreenode *node, CV_KWLIST_STRUCT_T *members) {
    if (!IsUsableRecord(node))
        return;
    StoreGuard lock(StoreMutex());
    if (members)
        members->count = 0;
    // Each dissolved ring sends the search on into the children of its members; a keyword's children are
    // visited once, and the walk keeps its own stack because a branch can be very deep.
    std::unordered_set<std::uint32_t> descended;
    std::vector<perTreenode *> pending{node};
    bool first = true;
    while (!pending.empty()) {
        perTreenode *start = pending.back();
        pending.pop_back();
        const std::vector<perTreenode *> ring = RecordsOfRing(start);
        for (perTreenode *member : ring) {
            if (first && members)
                CvMarkup_ModifyKwList(members, reinterpret_cast<uintptr_t>(member), 0, CV_KW_APPEND, "rmeq");
            ReleaseFromRing(member);
        }
        first = false;
        for (auto it = ring.rbegin(); it != ring.rend(); ++it) {
            const std::uint32_t k = (*it)->keyword;
            if (k == 0 || k >= g_kw.count || !descended.insert(k).second)
                continue;
            std::vector<perTreenode *> children;
            ForEachChild(k, [&](std::uint32_t child) {
                if (perTreenode *r = Record(child); IsUsableRecord(r))
                    children.push_back(r);
                return true;
            });
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
}
