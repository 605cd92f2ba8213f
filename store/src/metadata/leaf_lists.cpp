// Queries over a metadata tree and an image's tags: the leaf items below an item, the xmp keywords that
// reacquiring would take off an image, the leaves that carry IPTC keywords, and the parameter that
// governs a node. Node records are read under the store lock: the metadata threads write them.
#include "cvplatform/tree_ctrl.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_values.h"
#include "metadata/metadata_tree_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

using namespace cvstore;
using namespace cvstore::mdtree;

namespace {

constexpr std::uint8_t kCompartmentCvmd = 0;
constexpr std::uint8_t kCompartmentXmp = 3;
constexpr std::int32_t kStateGreen = 1;
constexpr std::int32_t kStateRed = 4;

// The node of a tag (a tab, button or their bypassed forms) that item data names, or null.
perTreenode *TagNodeOf(std::uintptr_t data) {
    perTreenode *n = NodeOf(data);
    return n && CvIsTabOrButtonKind(n->node_type) ? n : nullptr;
}

// A depth-first walk that collects leaf items of a tree. The caller must hold the store and tree
// locks throughout, as the walk reads records and follows item handles.
struct LeafWalk {
    CTreeCtrl &tree;
    CV_KWLIST_STRUCT_T *list;
    std::int32_t filter;
    bool keep_other;
    bool skip_textless;
    const char *tag;

    void Visit(HTREEITEM item, perTreenode *parent, bool stop, bool top) {
        const std::uintptr_t data = tree.GetItemData(item);
        perTreenode *own = TagNodeOf(data);
        const bool other = !(own && own->compartment == kCompartmentCvmd);
        // parent is the nearest cvmd tag at or above the item, or the caller's; other items pass
        // it on unchanged, so their children are still compared with that tag's root.
        if (!other)
            parent = own;
        const HTREEITEM first = tree.GetChildItem(item);
        // With stop set, an item is taken as a leaf even if it has children.
        if (!first || stop) {
            Take(item, data, other, top);
            return;
        }
        for (HTREEITEM child = first; child; child = tree.GetNextSiblingItem(child)) {
            perTreenode *node = TagNodeOf(tree.GetItemData(child));
            // A child from another vocabulary ends the descent for it and the siblings after it.
            if (parent && node && node->root != parent->root && !top)
                stop = true;
            // Tags that take a parameter value are left out, so an item whose children are all
            // such tags adds nothing, not even itself. Children that name no tag are walked.
            if (!node || node->param_type == CV_PT_NONE)
                Visit(child, parent, stop, false);
        }
    }

    void Take(HTREEITEM item, std::uintptr_t data, bool other, bool top) {
        const perTreenode *node = NodeOf(data);
        if (skip_textless && !(node && node->node_name))
            return;
        const std::int32_t state = StateOf(ImageOf(tree, item));
        // Filter 1 lets only green items through and 5 only red ones; other values let each state
        // pass.
        if ((filter == 1 && state != kStateGreen) || (filter == 5 && state != kStateRed))
            return;
        // Past the filters, cvmd items are taken as they are; others need keep_other and must lie
        // below the starting item.
        if (!other || (keep_other && !top))
            CvMarkup_ModifyKwList(list, reinterpret_cast<std::uintptr_t>(item), 0, CV_KW_APPEND, tag);
    }
};

bool InRing(const perTreenode &n) {
    return n.equivalence_link != 0 && n.equivalence_link != n.keyword;
}

// Takes item and the siblings after it, and descends into those with children, which are not
// listed themselves.
void IptcLeaves(CTreeCtrl &tree, HTREEITEM item, CV_KWLIST_STRUCT_T *list) {
    for (HTREEITEM x = item; x; x = tree.GetNextSiblingItem(x)) {
        if (const HTREEITEM child = tree.GetChildItem(x)) {
            IptcLeaves(tree, child, list);
            continue;
        }
        const std::uintptr_t data = tree.GetItemData(x);
        const perTreenode *node = NodeOf(data);
        // Nonzero data that names no node is skipped, while data 0 is taken as a leaf. A node
        // whose keyword still has visible children counts only if it is in a ring.
        if (data != 0 && !node)
            continue;
        if (!node || InRing(*node) || CvDbE_GetFirstVisibleChild(node->keyword, 0) == 0)
            CvMarkup_ModifyKwList(list, reinterpret_cast<std::uintptr_t>(x), 0, CV_KW_APPEND, "ipli");
    }
}

bool Reacquired(const perTreenode *n) {
    return n && (n->node_flags2 & CV_NF2_REACQUIRE);
}

// Whether a member of k's ring outside xmp, or k itself, is reacquired.
bool RemovableByRing(std::uint32_t k, const perTreenode &own) {
    // The keyword's own mark counts although it is in xmp; in the ring walk, xmp members are
    // passed over.
    if (Reacquired(&own))
        return true;
    std::uint32_t x = own.equivalence_link;
    // The walk ends on return to k; the step limit ends it if the links run into a loop that does
    // not contain k.
    for (std::uint32_t steps = 0; x != 0 && x != k && x < g_kw.count && steps < g_kw.count; ++steps) {
        const perTreenode *member = Record(x);
        if (!member)
            break;
        if (member->compartment != kCompartmentXmp && Reacquired(member))
            return true;
        x = member->equivalence_link;
    }
    return false;
}

} // namespace

void CvDb_MakeLeafList(CTreeCtrl *tree, HTREEITEM item, CV_KWLIST_STRUCT_T *list, int32_t filter, perTreenode *parent,
                       int32_t stop, int32_t top, int32_t keep_other, int32_t skip_textless, const char *tag) {
    if (!tree || !item || !list)
        return;
    StoreGuard lock(StoreMutex());
    // The store lock is taken before the tree lock, here and in CvDbE_GetIptcKeywordList; mixing
    // the orders could deadlock. The item is checked under both, since it may have been removed
    // before.
    auto tree_guard = tree->Lock();
    if (!tree->IsItem(item))
        return;
    LeafWalk walk{*tree, list, filter, keep_other != 0, skip_textless != 0, tag};
    walk.Visit(item, IsNodePointer(parent) ? parent : nullptr, stop != 0, top != 0);
}

void CvDbE_GetAllRemovables(uint32_t image, CV_KWLIST_STRUCT_T *list, const char *tag) {
    if (!list)
        return;
    StoreGuard lock(StoreMutex());
    if (!IsLiveImage(image))
        return;
    const ImageRecord &r = Image(image);
    for (std::int32_t s = 1; s < r.slot_count; ++s) {
        const std::uint32_t k = r.slot_keywords()[s];
        const perTreenode *own = k != 0 && k < g_kw.count ? Record(k) : nullptr;
        if (own && own->compartment == kCompartmentXmp && RemovableByRing(k, *own))
            CvMarkup_ModifyKwList(list, k, 1, CV_KW_ADD_OR_REPLACE, tag);
    }
}

void CvDbE_GetIptcKeywordList(CTreeCtrl *tree, HTREEITEM first, CV_KWLIST_STRUCT_T *list) {
    if (!tree || !first || !list)
        return;
    StoreGuard lock(StoreMutex());
    auto tree_guard = tree->Lock();
    if (tree->IsItem(first))
        IptcLeaves(*tree, first, list);
}

// Gives the nearest parameter taker at or above the record: the record itself if it takes values,
// else its first ancestor that does, or null when the climb reaches the top.
perTreenode *CvDbE_GetGoverningParamTaker(perTreenode *record) {
    if (!IsNodePointer(record))
        return nullptr;
    StoreGuard lock(StoreMutex());
    if (record->param_type != CV_PT_NONE)
        return record;
    std::uint32_t k = record->keyword;
    for (std::uint32_t steps = 0; k != 0 && k < g_kw.count && steps < g_kw.count; ++steps) {
        const std::uint32_t parent = g_kw.parents[k];
        if (parent == 0 || parent == k || parent >= g_kw.count)
            return nullptr;
        // A parent without a record does not end the climb, which goes on through the parent
        // table.
        perTreenode *n = Record(parent);
        if (n && n->param_type != CV_PT_NONE)
            return n;
        k = parent;
    }
    return nullptr;
}
