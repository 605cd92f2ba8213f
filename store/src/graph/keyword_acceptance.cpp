// Acceptance of discovered keywords, quarantine clearing, the purge search, release for deletion and
// stripping of deep levels.
#include "cvstore/keyword_acceptance.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_names.h"
#include "cvstore/string_properties.h"
#include "graph/graph_internal.h"
#include "search/search_internal.h"
#include "tables/image_state.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// An entry whose three low bits are set is a tagged value, not a record.
bool HasRecord(std::uint32_t k) {
    // The range test comes before the table access, and 0 stands for no keyword.
    return k != 0 && k < g_kw.count && Record(k) && !IsTaggedRecord(Record(k));
}

// A record that was never made a node counts as changed too. Accept resets all three conditions,
// so a second pass finds the node unchanged.
bool IsChanged(const perTreenode &r) {
    return (r.node_flags & CV_NF_DISCOVERED) || (r.node_flags2 & CV_NF2_CHANGED_SINCE_ACCEPTANCE) ||
           !(r.node_flags2 & CV_NF2_MADE_NODE);
}

// Mode 0 accepts the node and its branch without reporting. Mode 1 does the same and, if the node
// was changed, also reports it and climbs to its parents. Mode 2 only climbs and does nothing for
// an unchanged node. Mode 3 becomes 2 for a changed node and 1 otherwise. The result is 1 when the
// node or an accepted descendant was changed; ring members and parents do not count towards it.
std::int32_t Accept(perTreenode *node, perTreenode **highest_changed, HTREEITEM *active_item, HTREEITEM *all_tags_item,
                    std::int32_t mode, std::int32_t follow_equivalents, const char *language) {
    // Must be read before the flags below are reset, since they are what it tests.
    std::int32_t changed = IsChanged(*node) ? 1 : 0;
    if (changed == 0 && mode == 2)
        return 0;
    if (mode == 3)
        mode = changed ? 2 : 1;
    node->node_flags &= ~CV_NF_DISCOVERED;
    node->node_flags2 &= ~CV_NF2_CHANGED_SINCE_ACCEPTANCE;
    node->node_flags2 |= CV_NF2_MADE_NODE;

    const std::uint32_t self = node->keyword;
    if (follow_equivalents) {
        const std::vector<std::uint32_t> ring = RingOf(self);
        // RingOf puts the node itself first, so the loop starts at the second member. The members
        // are accepted without following equivalents, which keeps them from going round the ring
        // again.
        for (auto m = ring.begin() + 1; m != ring.end() && HasRecord(*m); ++m)
            Accept(Record(*m), highest_changed, active_item, all_tags_item, 0, 0, language);
    }

    CvDbE_TransferNewStrings(node, language, 0);

    if (changed && mode != 0) {
        // Each changed parent overwrites this on the way up, so the topmost one remains. If 9 lies
        // under 5 under 2 and only 9 and 5 are changed, the climb stops at 2 and the output is 5.
        if (highest_changed)
            *highest_changed = node;
        if (all_tags_item && node->all_tags_item)
            *all_tags_item = node->all_tags_item;
        if (active_item && node->active_tree_item)
            *active_item = node->active_tree_item;
        // A root is its own parent; the climb ends there.
        const std::uint32_t parent = g_kw.parents[self];
        if (parent != self && HasRecord(parent))
            Accept(Record(parent), highest_changed, active_item, all_tags_item, 2, 1, language);
    }

    if (mode != 2) {
        std::vector<std::uint32_t> children;
        ForEachChild(self, [&](std::uint32_t c) {
            if (HasRecord(c))
                children.push_back(c);
            return true;
        });
        for (std::uint32_t c : children)
            changed |= Accept(Record(c), highest_changed, active_item, all_tags_item, 0, 1, language);
    }
    return changed;
}

// Clears the whole branch, children first. Each level takes the store lock while its caller still
// holds it, so that lock has to be re-entrant. A keyword without a record ends the walk for its
// branch.
void ClearQuarantine(std::uint32_t keyword) {
    if (keyword >= g_kw.count || (g_kw.status[keyword] & CV_KS_FREE))
        return;
    StoreGuard guard(StoreMutex());
    if (!HasRecord(keyword))
        return;
    std::vector<std::uint32_t> children;
    ForEachChild(keyword, [&](std::uint32_t c) {
        children.push_back(c);
        return true;
    });
    for (std::uint32_t c : children)
        ClearQuarantine(c);
    Record(keyword)->node_flags2 &= ~CV_NF2_QUARANTINE;
}

// Image slots may hold these markers in place of a keyword.
bool IsSlotMarker(std::uint32_t slot) {
    const auto v = static_cast<std::int32_t>(slot);
    return v == -1 || v == -2 || v == -3;
}

// The keyword goes with its subtree, the deepest keywords first, so that no child stands in the way of
// its parent. Each keyword that may go leaves its ring alone: the other members drop their pointers to it
// and stay.
void DestroyBottomUp(std::uint32_t top) {
    const std::vector<std::uint32_t> order = NodesOfSubtree(top);
    for (auto k = order.rbegin(); k != order.rend(); ++k) {
        // This call only checks. A refused keyword keeps its ring and stays, and unless it is a
        // child that never blocks, its parent is then refused as well.
        if (CvDbE_DestroyKeyword(*k, 1, 1) != 0)
            continue;
        // Destroying a keyword destroys its entire ring, so it must stand alone first; otherwise
        // its equivalents elsewhere would go too.
        UnlinkFromRing(*k);
        CvDbE_DestroyKeyword(*k, 1, 0);
    }
}

// Depth is the number of levels kept below the keyword: 0 destroys its children, 1 its
// grandchildren. The keyword itself stays. A mode other than 0 destroys nothing, and neither does
// a negative depth, because the walk runs out of children first.
void Strip(std::uint32_t keyword, std::int32_t depth, std::int32_t mode) {
    std::vector<std::uint32_t> children;
    ForEachChild(keyword, [&](std::uint32_t c) {
        if (HasRecord(c))
            children.push_back(c);
        return true;
    });
    if (depth != 0) {
        for (std::uint32_t c : children)
            Strip(c, depth - 1, mode);
        return;
    }
    if (mode != 0)
        return;
    for (std::uint32_t c : children)
        DestroyBottomUp(c);
}

} // namespace

int32_t CvDbE_AcceptTag(perTreenode *node, perTreenode **highest_changed, HTREEITEM *active_item,
                        HTREEITEM *all_tags_item, int32_t mode, int32_t follow_equivalents, const char *language,
                        int32_t) {
    StoreGuard guard(StoreMutex());
    if (!node || IsTaggedRecord(node))
        return 0;
    return Accept(node, highest_changed, active_item, all_tags_item, mode, follow_equivalents, language);
}

// Sets only the bulk mark. The flags that IsChanged tests stay, so a later accept still sees the
// keywords as changed.
void CvDbE_AcceptAllKeywords(void) {
    StoreGuard guard(StoreMutex());
    for (std::uint32_t k = 1; k < g_kw.count; ++k)
        if (HasRecord(k))
            Record(k)->node_flags2 |= CV_NF2_BULK_ACCEPTED;
}

int32_t CvDb_PreClearQuarantine(uint32_t keyword) {
    ClearQuarantine(keyword);
    return 0;
}

void CvDbE_ClearQuarantine(uint32_t, char *) {}

// Marks the given keywords and chains the live images that carry one of them. Without a result
// only the marks are set; without keywords the old marks are cleared and the chain comes out
// empty.
void CvDbE_PurgeKeywords(CV_KWLIST_STRUCT_T *keywords, SearchContext *result) {
    StoreGuard guard(StoreMutex());
    for (std::uint32_t k = 0; k < g_kw.count; ++k)
        g_kw.status[k] &= ~CV_KS_PURGE;
    if (keywords)
        for (std::int32_t i = 0; i < keywords->count; ++i)
            if (keywords->keys[i] < g_kw.count)
                g_kw.status[keywords->keys[i]] |= CV_KS_PURGE;
    if (!result)
        return;
    CvDb_ForgetEvaluatedImages(result);
    result->result_head = 0;
    result->match_count = 0;
    // The chain can only hold images the context was sized for; the caller refreshes it first.
    const std::uint32_t images = result->result_next ? std::min(g_side.image_count, result->image_count) : 0;
    // Image 0 is left out because 0 ends the chain. Matches go in at the head: if 3 and 7 match,
    // the head is 7, 7 leads to 3 and 3 to 0.
    for (std::uint32_t image = 1; image < images; ++image) {
        if (!IsLiveImage(image))
            continue;
        const ImageRecord &rec = Image(image);
        for (std::int32_t s = 0; s < rec.slot_count; ++s) {
            const std::uint32_t k = rec.slot_keywords()[s];
            if (IsSlotMarker(k) || k >= g_kw.count || !(g_kw.status[k] & CV_KS_PURGE))
                continue;
            result->result_next[image] = result->result_head;
            result->result_head = static_cast<std::int32_t>(image);
            ++result->match_count;
            // One match is enough. Linking the image a second time would make it point to itself
            // and the chain would never end.
            break;
        }
    }
}

void CvDbE_EnableDeleteKeywords(CV_KWLIST_STRUCT_T *keywords) {
    StoreGuard guard(StoreMutex());
    if (!keywords)
        return;
    for (std::int32_t i = 0; i < keywords->count; ++i) {
        // Only entries with the value 1 are released. The key is tested at full width, so the
        // narrowing below loses nothing.
        if (keywords->values[i] != 1 || keywords->keys[i] >= g_kw.count)
            continue;
        const auto k = static_cast<std::uint32_t>(keywords->keys[i]);
        if (!HasRecord(k))
            continue;
        Record(k)->display_flags = (Record(k)->display_flags & ~CV_DF_ACCEPTED) | CV_DF_NEW_BY_USER;
    }
}

void CvDbE_StripAndTransform(uint32_t keyword, int32_t depth, int32_t mode) {
    StoreGuard guard(StoreMutex());
    if (!HasRecord(keyword))
        return;
    Strip(keyword, depth, mode);
}
