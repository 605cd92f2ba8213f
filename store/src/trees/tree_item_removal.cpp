// Deleting tree items that carry node records, attractors or temporary records.
#include "cvstore/tree_item_removal.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"

#include <cstddef>

using namespace cvstore;

namespace {

// A node record that only carries a text for a tree item: no keyword of its own, flagged by the store.
constexpr std::uint32_t kTemporaryRecordFlag = 0x200000;
// Record pointers arrive with these three bits clear, so any of them set marks the data as a
// tagged value rather than an address.
constexpr std::uintptr_t kTaggedLowBits = 7;
constexpr std::uintptr_t kAttractorBits = 3;
// Attractor data is the attractor number times 8 plus 3, so 19 stands for number 2; the bound
// keeps larger values with the same low bits out of that reading.
constexpr std::uintptr_t kFirstTaggedValue = 4096;

// What one clearing run hands unchanged to every level of the recursion. The all-tags tree and the
// tab table may be null, in which case the steps that need them are skipped.
struct Removal {
    CTreeCtrl &tree;
    std::int32_t kind;
    bool bookkeeping;
    CTreeCtrl *all_tags;
    CV_TAB_TABLE_T *tabs;
};

// The upper bound matters for -8 alone: it has its three low bits clear like an address, while -7
// to -1 already fail the mask test.
perTreenode *NodeData(std::uintptr_t data) {
    return data != 0 && (data & kTaggedLowBits) == 0 && data < static_cast<std::uintptr_t>(-8)
               ? reinterpret_cast<perTreenode *>(data)
               : nullptr;
}

bool IsTemporary(const perTreenode *n) {
    return n->keyword == 0 && (n->node_flags & kTemporaryRecordFlag);
}

// The text goes first because its pointer is read from the record, which the second call frees.
void ReleaseTemporary(perTreenode *n) {
    void *text = n->node_text;
    CvMarkup_FreeC(&text, 0);
    void *record = n;
    CvMarkup_FreeC(&record, 0);
}

// Every member of the node's equivalence ring, the node first.
template <typename F> void ForEachRingMember(perTreenode *n, F &&f) {
    f(n);
    std::uint32_t x = n->equivalence_link;
    // The walk ends on returning to the node. The step bound covers a ring whose links loop
    // without coming back to it, and a zero or out-of-range link ends it too.
    for (std::uint32_t steps = 0; x != 0 && x != n->keyword && x < g_kw.count && steps < g_kw.count; ++steps) {
        perTreenode *member = Record(x);
        if (!member)
            return;
        f(member);
        x = member->equivalence_link;
    }
}

void ForgetNodeItem(const Removal &r, perTreenode *n, bool expanded) {
    switch (r.kind) {
    case CV_TREE_ACTIVE:
        // The tab's slot is found through the state, so it has to be emptied before the state is
        // set to -1 below.
        if (n->active_tree_state >= 0 && r.tabs && r.tabs->count != 0 && r.tabs->second_items &&
            n->active_tree_state < r.tabs->count)
            r.tabs->second_items[n->active_tree_state] = nullptr;
        n->active_tree_item = nullptr;
        n->active_tree_state = -1;
        // A node that leaves the active tree loses its check mark, but only if the stored handle
        // is still a live item of the all-tags tree.
        if (n->all_tags_item && r.all_tags && r.all_tags->IsItem(n->all_tags_item))
            r.all_tags->SetCheck(n->all_tags_item, FALSE);
        break;
    case CV_TREE_METADATA: {
        const std::int32_t slot = r.tree.m_treeSlot;
        if (slot >= 0 && slot < CV_TREE_SLOTS) {
            // The slot's flag is one of seven bits: slot 1 gives shift 0, and slot 0 gives (-1 +
            // 7) % 7 = 6. The added 7 keeps the shift from going negative.
            n->spare_flags &= ~(0x1000000u << ((slot - 1) % 7 + 7) % 7);
            n->tree_items[slot] = nullptr;
        }
        n->tree_items[CV_TREE_SLOTS - 1] = nullptr;
        // The expansion is remembered on the whole ring, so CvDbT_RestoreExpansion finds it
        // whichever equivalent is shown next.
        ForEachRingMember(n, [&](perTreenode *m) {
            if (expanded)
                m->display_flags |= CV_DF_METADATA_EXPANDED;
            else
                m->display_flags &= ~CV_DF_METADATA_EXPANDED;
        });
        break;
    }
    case CV_TREE_ALL_TAGS:
        n->all_tags_item = nullptr;
        break;
    case CV_TREE_SEARCH:
        n->search_tree_item = nullptr;
        break;
    default:
        break;
    }
}

void ForgetAttractorItem(const Removal &r, HTREEITEM item, std::uintptr_t data) {
    const std::uintptr_t number = data >> 3;
    if (number >= CV_ATTRACTOR_COUNT)
        return;
    CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(static_cast<std::int32_t>(number));
    if (r.kind == CV_TREE_ALL_TAGS) {
        a->items[CV_TREE_ALL_TAGS] = nullptr;
        a->parents[CV_TREE_ALL_TAGS] = nullptr;
    } else if (r.kind == CV_TREE_ATTRACTOR_FOLDERS) {
        int image = 0, selected = 0;
        // Only an item showing image 1 clears the attractor's handles here; another item carrying
        // the same data leaves them alone.
        if (r.tree.GetItemImage(item, image, selected) && image == 1) {
            a->items[CV_TREE_ATTRACTOR_FOLDERS] = nullptr;
            a->parents[CV_TREE_ATTRACTOR_FOLDERS] = nullptr;
        }
    }
}

// The owner's region list loses the item of the region whose item goes.
void ForgetRegionItem(const Removal &r, std::uintptr_t data) {
    auto *regions = static_cast<CV_KWLIST_STRUCT_T *>(r.tree.m_regions.load());
    const double number = RegionNumberOf(data);
    if (!regions || !regions->values || !(number >= 0) || number >= regions->count)
        return;
    // The entry is zeroed, not removed, so the other regions keep their positions in the list.
    regions->values[static_cast<std::size_t>(number)] = 0;
}

// Children go before their parent. The keep flag holds for the item passed in only; its children
// are removed with keep off.
void DeleteItem(const Removal &r, HTREEITEM item, bool keep) {
    if (!item)
        return;
    const std::uintptr_t data = r.tree.GetItemData(item);
    perTreenode *n = NodeData(data);
    if (n && IsTemporary(n)) {
        // The item must not outlive its record: it goes with it.
        r.tree.SetItemData(item, 0);
        ReleaseTemporary(n);
        r.tree.DeleteItem(item);
        return;
    }
    // Taken while the children still exist, since both the display flag and the metadata
    // bookkeeping need the state from before the removal.
    const bool expanded = (r.tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    if (HTREEITEM child = r.tree.GetChildItem(item)) {
        if (!keep && n) {
            const std::uint32_t bit = CvExpandedBitOfKind(r.kind);
            if (expanded)
                n->display_flags |= bit;
            else
                n->display_flags &= ~bit;
        }
        while (child) {
            // The sibling is fetched first because the child's handle is dead after the call.
            HTREEITEM next = r.tree.GetNextSiblingItem(child);
            DeleteItem(r, child, false);
            child = next;
        }
    }
    if (keep)
        return;
    // This must run before the item is deleted, as the attractor branch still asks the control for
    // the item's image.
    if (r.bookkeeping) {
        if (n)
            ForgetNodeItem(r, n, expanded);
        else if (FormOfItemData(data) == ItemForm::CallerRecord)
            ForgetRegionItem(r, data);
        else if (data != 0 && data < kFirstTaggedValue && (data & kTaggedLowBits) == kAttractorBits)
            ForgetAttractorItem(r, item, data);
    }
    r.tree.DeleteItem(item);
}

} // namespace

// Runs under the store mutex with redrawing off and the tree marked as clearing. With keep_item
// only the item's descendants go; a null tree or a dead handle changes nothing.
void CvDbu_ClearSubTree(CTreeCtrl *tree, HTREEITEM item, int32_t tree_kind, int32_t keep_item, int32_t bookkeeping,
                        CTreeCtrl *all_tags, CV_TAB_TABLE_T *tab_table) {
    if (!tree || !item || !tree->IsItem(item))
        return;
    StoreGuard lock(StoreMutex());
    const HTREEITEM parent = tree->GetParentItem(item);
    const BOOL redraw = tree->IsRedrawOn();
    tree->SetRedraw(FALSE);
    tree->m_bClearing = TRUE;
    const Removal r{*tree, tree_kind, bookkeeping != 0, all_tags, tab_table};
    DeleteItem(r, item, keep_item != 0);
    // In the active tree an anchor item that has just lost its last child is removed as well. The
    // parent was read beforehand, because the item can no longer be asked.
    if (tree_kind == CV_TREE_ACTIVE && parent &&
        tree->GetItemData(parent) == static_cast<uintptr_t>(CV_ANCHOR_ITEM_DATA) && !tree->GetChildItem(parent))
        DeleteItem(r, parent, false);
    tree->m_bClearing = FALSE;
    // The earlier redraw state comes back, so a caller that had already switched drawing off keeps
    // it off.
    tree->SetRedraw(redraw);
}
