// The active tree (the user's working set of tags): a keyword's path is put in parent first, each node
// under the item of the node it hangs from. Module roots never get items of their own: a module shows
// under the keyword it hangs from.
#include "cvplatform/tree_ctrl.h"
#include "cvstore/list_items.h"
#include "element_handlers.h"
#include "graph_internal.h"

#include <string>

using namespace cvstore;

namespace {

// Inserting a keyword climbs the parent links to the nearest ancestor that already has a live
// item, then adds the absent nodes on the way back down. CvDb_InsertActiveTreePath takes the store
// lock and starts InsertPath, which recurses for the ancestors and leaves each insertion to
// PutTsInActiveTree. The link between the two sides is active_tree_item in the node record: it is
// written on insertion and tested with IsItem before use, because the tree may have dropped the
// item since.
constexpr int kButtonImage = 88;
constexpr int kPointerImage = 78;
constexpr int kPointerInTabImage = 79;

bool IsModuleRoot(const perTreenode *r) {
    return r && r->keyword != 0 && r->root == r->keyword && (r->node_flags2 & CV_NF2_IS_MODULE) != 0;
}

// The tagged test comes before any field is read, and the range test before the table lookup. The
// last comparison refuses a record that the keyword table no longer holds under its number.
bool IsRealRecord(const perTreenode *r) {
    return r && !IsTaggedRecord(r) && r->keyword != 0 && r->keyword < g_kw.count && Record(r->keyword) == r;
}

// The visible equivalent of the record of k's parent keyword; null when it has none.
perTreenode *VisibleParentOf(const perTreenode *r) {
    const std::uint32_t parent = g_kw.parents[r->keyword];
    if (parent == 0 || parent == r->keyword || parent >= g_kw.count)
        return nullptr;
    perTreenode *p = Record(parent);
    return p ? VisibleEquivalentOf(p) : nullptr;
}

// Module roots stand for the keyword the module hangs from.
perTreenode *ShownNode(perTreenode *r) {
    r = VisibleEquivalentOf(r);
    // The step limit ends the climb even if the parent links form a loop; the result can be null,
    // which callers must test.
    for (std::uint32_t steps = 0; IsModuleRoot(r) && steps < g_kw.count; ++steps)
        r = VisibleParentOf(r);
    return r;
}

// Looks at the item itself first, then at each ancestor up to the top.
bool InTab(CTreeCtrl *tree, HTREEITEM item) {
    for (; item; item = tree->GetParentItem(item)) {
        int image = 0;
        int selected = 0;
        tree->GetItemImage(item, image, selected);
        if (image == 1 || image == 2 || image == 11 || image == kPointerImage || image == kPointerInTabImage)
            return true;
    }
    return false;
}

} // namespace

namespace cvstore {

HTREEITEM PutTsInActiveTree(perTreenode *node, HTREEITEM parent, HTREEITEM insert_after, CTreeCtrl *active,
                            CTreeCtrl *all_tags, std::int32_t depth, std::int32_t icon_kind, const char *language) {
    if (!active || !IsRealRecord(node))
        return nullptr;
    perTreenode *shown = ShownNode(node);
    if (!IsRealRecord(shown))
        return nullptr;
    // With a live item nothing is inserted twice. Depth 1, which InsertPath passes for ancestors,
    // returns here and leaves the check mark in the all-tags tree alone; other depths go on to set
    // it.
    if (shown->active_tree_item && active->IsItem(shown->active_tree_item)) {
        if (depth == 1)
            return shown->active_tree_item;
    } else {
        int kind = icon_kind != 0 ? icon_kind : shown->node_type;
        int image = kind;
        if (kind == CV_NT_BUTTON)
            image = kButtonImage;
        else if (kind == CV_NT_POINTER)
            image = parent && InTab(active, parent) ? kPointerInTabImage : kPointerImage;
        const std::u16string label = FriendlyNameOf(shown->keyword, language && *language ? language : "en");
        const HTREEITEM item = active->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM,
                                                  reinterpret_cast<LPCWSTR>(label.c_str()), image, image, 0, 0,
                                                  reinterpret_cast<LPARAM>(shown), parent ? parent : TVI_ROOT,
                                                  insert_after ? insert_after : TVI_LAST);
        if (!item)
            return nullptr;
        shown->active_tree_item = item;
        shown->active_tree_state = -1;
        // Only the record changes here: the new item keeps image 0, while a later insertion with
        // icon_kind 0 would find the button type and use image 88.
        if (image == 0 && shown->node_type == 0)
            shown->node_type = CV_NT_BUTTON;
    }
    if (all_tags && shown->all_tags_item && all_tags->IsItem(shown->all_tags_item))
        all_tags->SetCheck(shown->all_tags_item, TRUE);
    return shown->active_tree_item;
}

} // namespace cvstore

namespace {

// For a path A > B > C with no items yet, the call for C recurses to B and then A; A goes under
// the root, B under A, C under B. With under_given set the ancestors are not inserted and C goes
// straight under item. The budget drops by one per level, so looping parent links cannot recurse
// forever.
void InsertPath(perTreenode *node, CTreeCtrl *active, CTreeCtrl *all_tags, std::int32_t depth, std::int32_t icon_kind,
                const char *language, HTREEITEM item, HTREEITEM insert_after, bool under_given, std::uint32_t budget) {
    if (!IsRealRecord(node) || budget == 0)
        return;
    perTreenode *n = VisibleEquivalentOf(node);
    perTreenode *p = Record(g_kw.parents[n->keyword]);
    if (p == n)
        p = nullptr;
    for (std::uint32_t steps = 0; IsModuleRoot(p) && steps < g_kw.count; ++steps)
        p = VisibleParentOf(p);
    const HTREEITEM after = under_given && insert_after ? insert_after : TVI_LAST;
    if (!p) {
        PutTsInActiveTree(n, item, after, active, all_tags, depth, icon_kind, language);
        return;
    }
    p = VisibleEquivalentOf(p);
    // A hidden parent stops the insertion even when the caller gave the item to use.
    if (p->display_flags & CV_DF_HIDDEN)
        return;
    if (!under_given && !(p->active_tree_item && active->IsItem(p->active_tree_item)))
        InsertPath(p, active, all_tags, 1, icon_kind, language, nullptr, nullptr, false, budget - 1);
    // Read only after the recursion, which may just have set it. If the parent could not be put
    // in, for instance below a hidden grandparent, the IsItem test fails and the node is left out
    // too.
    const HTREEITEM parent_item = under_given ? item : p->active_tree_item;
    if (parent_item && active->IsItem(parent_item))
        PutTsInActiveTree(n, parent_item, after, active, all_tags, depth, icon_kind, language);
}

} // namespace

void CvDb_InsertActiveTreePath(perTreenode *node, CTreeCtrl *active, CTreeCtrl *all_tags, int32_t depth,
                               int32_t /*ignored*/, CV_KWLIST_STRUCT_T * /*bases*/, int32_t icon_kind, void * /*tabs*/,
                               const char *language, HTREEITEM item, HTREEITEM insert_after, int32_t under_given) {
    if (!node || IsTaggedRecord(node) || !active)
        return;
    StoreGuard lock(StoreMutex());
    // One more than the keyword count, so a path that visits every keyword once still fits.
    InsertPath(node, active, all_tags, depth, icon_kind, language, item, insert_after, under_given != 0,
               g_kw.count + 1);
}
