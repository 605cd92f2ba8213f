// Drawing keyword subtrees into the tag trees, attractor items and the tab test of tree items.
#include "cvstore/tree_drawing.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/node_adornment.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "vocab/description_internal.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"

#include <string>
#include <vector>

using namespace cvstore;

namespace {

constexpr int kFolderAttractorImage = 1;
constexpr std::uint32_t kExpandedBitBase = 0x10000;

// The node's item slot for a tree of the kind: search kinds (4 to 7) keep the search item.
HTREEITEM *ItemSlot(perTreenode *node, std::int32_t draw_type, std::int32_t kind, const CTreeCtrl &tree) {
    if (draw_type >= 1 && draw_type <= 4)
        return &node->search_tree_item;
    switch (kind) {
    case CV_TREE_ACTIVE:
        return &node->active_tree_item;
    case CV_TREE_METADATA: {
        const std::int32_t slot = tree.m_treeSlot;
        return slot >= 0 && slot < CV_TREE_SLOTS ? &node->tree_items[slot] : nullptr;
    }
    case CV_TREE_ALL_TAGS:
        return &node->all_tags_item;
    default:
        return kind >= CV_TREE_SEARCH && kind <= 7 ? &node->search_tree_item : nullptr;
    }
}

bool ShowsTab(const CTreeCtrl &tree, HTREEITEM item) {
    int image = 0, selected = 0;
    return item && item != TVI_ROOT && tree.GetItemImage(item, image, selected) &&
           (image == CV_NT_TAB || image == CV_NT_BUTTONTAB);
}

struct Drawing {
    std::int32_t draw_type;
    CTreeCtrl &tree;
    std::int32_t kind;
    CTreeCtrl *check_tree;
    CV_KWLIST_STRUCT_T *bases;
    std::int32_t *busy;
    const char *language;
    CV_KWLIST_STRUCT_T *languages;
    DescriptionKeywords description;
};

// The label the tree shows for the node: its friendly name, adorned for the tree's display flags.
std::u16string LabelOf(const Drawing &d, perTreenode *node, bool &bold) {
    return AdornedLabel(node, d.tree.m_displayFlags, d.languages, d.bases, d.language, d.description, bold);
}

HTREEITEM MakeItem(const Drawing &d, HTREEITEM parent, HTREEITEM insert_after, perTreenode *node) {
    HTREEITEM *slot = ItemSlot(node, d.draw_type, d.kind, d.tree);
    // A node is shown once per tree: an item left from an earlier drawing goes first.
    if (slot && *slot && d.tree.IsItem(*slot))
        CvDbu_ClearSubTree(&d.tree, *slot, d.kind, 0, 1, d.check_tree, nullptr);
    bool bold = false;
    const std::u16string label = LabelOf(d, node, bold);
    const std::int32_t icon = CvDb_GetIcon(0, node, d.tree.m_displayFlags, d.bases, d.languages,
                                           ShowsTab(d.tree, parent) || NodeIsInTab(&d.tree, parent), nullptr, nullptr);
    HTREEITEM item =
        d.tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE, label.c_str(), icon,
                          icon, bold ? TVIS_BOLD : 0, TVIS_BOLD, reinterpret_cast<LPARAM>(node), parent, insert_after);
    if (item && slot)
        *slot = item;
    if (item && d.kind == CV_TREE_ALL_TAGS)
        d.tree.SetCheck(item, node->active_tree_item != nullptr);
    return item;
}

HTREEITEM Draw(const Drawing &d, HTREEITEM parent, HTREEITEM insert_after, perTreenode *node, std::uint32_t keyword,
               std::int32_t depth, bool refresh) {
    HTREEITEM item = refresh ? parent : MakeItem(d, parent, insert_after, node);
    if (!item)
        return nullptr;

    std::uint32_t source = keyword;
    if (const perTreenode *effective = CvDbE_GetEffectiveParentTS(keyword, nullptr, nullptr);
        effective && !IsTaggedRecord(effective))
        source = effective->keyword;
    const bool expanded = (d.tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0 ||
                          (node && d.kind >= 0 && d.kind < 16 && (node->display_flags & (kExpandedBitBase << d.kind)));
    std::int32_t levels = depth + (expanded ? 1 : 0);
    if (levels <= 0)
        return item;

    if (refresh)
        for (HTREEITEM child = d.tree.GetChildItem(item); child;) {
            const HTREEITEM next = d.tree.GetNextSiblingItem(child);
            CvDbu_ClearSubTree(&d.tree, child, d.kind, 0, 1, d.check_tree, nullptr);
            child = next;
        }
    if (d.kind == CV_TREE_ALL_TAGS && d.draw_type == 0) {
        std::uint32_t mask = 0;
        for (std::int32_t n = 1; n < CV_ATTRACTOR_COUNT; ++n)
            if (source != 0 && CvDbE_GetAttractorList(n)->keyword == source)
                mask |= 1u << n;
        if (mask)
            CvDbE_InsertAttractors(CV_TREE_ALL_TAGS, mask, &d.tree, item, nullptr);
    } else {
        ++levels;
    }

    std::vector<perTreenode *> children;
    {
        StoreGuard lock(StoreMutex());
        ForEachChild(source, [&](std::uint32_t x) {
            perTreenode *r = Record(x);
            if (r && IsLive(x) && !(r->display_flags & CV_DF_HIDDEN))
                children.push_back(r);
            return true;
        });
    }
    for (perTreenode *child : children)
        Draw(d, item, TVI_LAST, child, child->keyword, levels - 1, false);

    if (d.busy)
        *d.busy = 1;
    if (expanded)
        d.tree.Expand(item, TVE_EXPAND);
    else if (d.tree.GetChildItem(item))
        d.tree.SetItemState(item, TVIS_EXPANDEDONCE, TVIS_EXPANDEDONCE);
    if (d.busy)
        *d.busy = 0;
    return item;
}

} // namespace

HTREEITEM CvDbE_InsertAttractors(int32_t tree_kind, uint32_t mask, CTreeCtrl *tree, HTREEITEM parent,
                                 const char16_t * /*path*/) {
    if (!tree || !(tree_kind == CV_TREE_ALL_TAGS || (tree_kind >= 9 && tree_kind <= 11)))
        return nullptr;
    HTREEITEM last = nullptr;
    for (std::int32_t n = 1; n < CV_ATTRACTOR_COUNT; ++n) {
        if (!(mask & (1u << n)))
            continue;
        CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(n);
        HTREEITEM &slot = a->items[tree_kind];
        HTREEITEM after = TVI_LAST;
        int image = kFolderAttractorImage;
        if (tree_kind == CV_TREE_ALL_TAGS) {
            if (slot && tree->IsItem(slot))
                tree->DeleteItem(slot);
            after = TVI_FIRST;
            image = CV_ATTRACTOR_IMAGE;
        }
        const std::u16string label = a->label ? std::u16string(a->label) : std::u16string();
        slot = tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, label.c_str(), image, image,
                                0, 0, static_cast<LPARAM>(n) * 8 + CV_ATTRACTOR_ITEM_TAG, parent, after);
        if (slot)
            last = slot;
    }
    return last;
}

int32_t NodeIsInTab(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item)
        return 0;
    for (HTREEITEM up = tree->GetParentItem(item); up; up = tree->GetParentItem(up))
        if (ShowsTab(*tree, up))
            return 1;
    return 0;
}

HTREEITEM CvDbT_DrawTree(int32_t draw_type, CV_XML_STRUCT_T * /*xml*/, CTreeCtrl *tree, HTREEITEM parent,
                         HTREEITEM insert_after, perTreenode *node, uint32_t keyword, int32_t kind,
                         int32_t /*pass_through*/, int32_t depth, CTreeCtrl *check_tree, int32_t refresh,
                         struct SearchContext * /*search*/, CV_KWLIST_STRUCT_T *bases, int32_t * /*reserved*/,
                         int32_t *busy, const char *language, CV_KWLIST_STRUCT_T *languages) {
    if (!tree || IsTaggedRecord(node))
        return nullptr;
    if (node)
        keyword = node->keyword;
    Drawing d{draw_type, *tree, kind, check_tree, bases, busy, language, languages, {}};
    d.description = FindDescriptionKeywords();
    if (!parent) {
        // Without a place the node's own item in this tree is redrawn.
        HTREEITEM *slot = node ? ItemSlot(node, draw_type, kind, *tree) : nullptr;
        if (!slot || !*slot || !tree->IsItem(*slot))
            return nullptr;
        return Draw(d, *slot, TVI_LAST, node, keyword, depth, true);
    }
    if (!refresh && !node)
        return nullptr;
    return Draw(d, parent, insert_after ? insert_after : TVI_LAST, node, keyword, depth, refresh != 0);
}
