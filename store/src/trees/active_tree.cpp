// The active tree (the user's working set of tags): a keyword goes in with its missing ancestors, each node
// under the item of the node it hangs from; module roots never get items of their own, a module shows
// under the keyword it hangs from. Anchors are placeholder items under which anchored keywords hang;
// pointer items name a keyword path.
#include "cvstore/active_tree.h"

#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/list_items.h"
#include "cvstore/messages.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"

#include <string>

using namespace cvstore;

namespace {

// Puts keywords into a tree control as items and finds or makes the anchor items among them. The
// entry points pack their arguments into a PutRequest; Put then swaps the node for the one to be
// shown, recurses upward while a parent has no item, inserts the item and goes down into the
// children as far as depth allows. The link runs both ways: an item's data is the node record, and
// the record's active_tree_item is the item. A stored handle can outlive its item, so it is tested
// with IsItem before use.
constexpr int kButtonImage = 88;
constexpr int kPointerImage = 78;
constexpr int kPointerInTabImage = 79;
// Second node-flag bit that a node loses when it is put into the active tree.
constexpr std::uint64_t kNodeFlags2Cleared = 0x8000;
constexpr const char *kAnchorLabelKey = "Messages/Panes/Tagset Tree/Anchor Node Name/Remote";
// Pointer kinds that put no pointer item into the active tree: they join equivalence rings instead.
constexpr std::uintptr_t kNoPointerItem = CV_NF_ISA | CV_NF_GRABSA | CV_NF_UPGRADESA;

bool IsModuleRoot(const perTreenode *r) {
    return r && r->keyword != 0 && r->root == r->keyword && (r->node_flags2 & CV_NF2_IS_MODULE) != 0;
}

// The tag test comes before the first read through r, since an item's data can be a tagged value
// instead of an address. The last test accepts only the record that the store itself holds for
// that keyword.
bool IsRealRecord(const perTreenode *r) {
    return r && !IsTaggedRecord(r) && r->keyword != 0 && r->keyword < g_kw.count && Record(r->keyword) == r;
}

// The record of k's parent keyword; null for a namespace root or a keyword without a parent record.
perTreenode *ParentRecordOf(const perTreenode *r) {
    const std::uint32_t parent = g_kw.parents[r->keyword];
    if (parent == 0 || parent == r->keyword || parent >= g_kw.count)
        return nullptr;
    return Record(parent);
}

// The node as the active tree shows it: its visible equivalent, and for a module root the keyword the
// module hangs from.
perTreenode *ShownNode(perTreenode *r) {
    r = VisibleEquivalentOf(r);
    // A module can hang from another module, so the climb repeats, and the step count ends it
    // should the parents form a ring. A module that hangs from nothing gives null.
    for (std::uint32_t steps = 0; IsModuleRoot(r) && steps < g_kw.count; ++steps) {
        perTreenode *parent = ParentRecordOf(r);
        r = parent ? VisibleEquivalentOf(parent) : nullptr;
    }
    return r;
}

// An item's data when it is a node record; null for anchors, pointer items and tagged values.
perTreenode *NodeOfItem(CTreeCtrl *tree, HTREEITEM item) {
    // The handle is tested before its data is read, so callers can pass null or a handle whose
    // item is gone.
    if (!item || !tree->IsItem(item))
        return nullptr;
    auto *r = reinterpret_cast<perTreenode *>(tree->GetItemData(item));
    return IsRealRecord(r) ? r : nullptr;
}

bool IsAnchor(CTreeCtrl *tree, HTREEITEM item) {
    return item && tree->IsItem(item) && static_cast<intptr_t>(tree->GetItemData(item)) == CV_ANCHOR_ITEM_DATA;
}

// A handle left in the record after its item was removed counts as no item, so nobody has to clear
// it for this lookup.
HTREEITEM ItemOfNode(CTreeCtrl *tree, const perTreenode *r) {
    return r && r->active_tree_item && tree->IsItem(r->active_tree_item) ? r->active_tree_item : nullptr;
}

// A keyword's active-tree item; null when it has no node record or no item.
HTREEITEM ItemOfKeyword(CTreeCtrl *tree, std::uint32_t k) {
    return k != 0 && k < g_kw.count ? ItemOfNode(tree, Record(k)) : nullptr;
}

HTREEITEM FirstChild(CTreeCtrl *tree, HTREEITEM parent) {
    // For a null parent this is the first top-level item, so a loop over next siblings walks the
    // top level just like a child list.
    return parent ? tree->GetChildItem(parent) : tree->GetRootItem();
}

// Where the node goes among parent's children so that siblings keep the keyword store's child order:
// behind every item that is no node and every node item whose keyword comes before it.
HTREEITEM PositionByKeywordOrder(CTreeCtrl *tree, HTREEITEM parent, const perTreenode *node) {
    // Say the store's order is A, B, C, D and the tree shows A and D. Placing C, the siblings
    // after A reach C, so A is passed; those after D do not, so the scan stops and C goes between
    // them. When nothing comes before the node, TVI_FIRST remains.
    HTREEITEM after = TVI_FIRST;
    for (HTREEITEM child = FirstChild(tree, parent); child; child = tree->GetNextSiblingItem(child)) {
        const perTreenode *r = NodeOfItem(tree, child);
        if (!r) {
            after = child;
            continue;
        }
        bool before = false;
        // Only the siblings behind r are followed. An item whose keyword belongs to another child
        // list never reaches the node, and so ends the scan as well.
        std::uint32_t x = g_kw.siblings[r->keyword];
        for (std::uint32_t steps = 0; x != 0 && x < g_kw.count && steps < g_kw.count; ++steps, x = g_kw.siblings[x])
            if (x == node->keyword) {
                before = true;
                break;
            }
        if (!before)
            break;
        after = child;
    }
    return after;
}

// The arguments that stay the same during one put, handed down by reference through the recursion.
// It owns none of what it points to.
struct PutRequest {
    CTreeCtrl *active = nullptr;
    CTreeCtrl *all_tags = nullptr;
    // With 0 InsertNodeItem goes by the node's own type; any other value replaces that type for
    // each item of the put, ancestors included.
    std::int32_t icon_kind = 0;
    const char *language = "en";
    const char *first_base = nullptr;
    CV_TAB_TABLE_T *tabs = nullptr;
};

bool IsPointerImage(int image) {
    return image == CV_NT_TAB || image == CV_NT_BUTTONTAB || image == CV_NT_POINTER || image == kPointerImage ||
           image == kPointerInTabImage;
}

// A node the active tree does not take: a button-like node that its user did not make, or one without a
// value of its own below a parameter item.
bool IsRefused(const perTreenode *effective, const perTreenode *parent_data) {
    // Without a usable effective record nothing is refused, and kinds other than tabs and buttons
    // pass without further tests.
    if (!effective || IsTaggedRecord(effective) || !CvIsTabOrButtonKind(effective->node_type))
        return false;
    if (!(effective->node_flags2 & CV_NF2_MADE_NODE))
        return true;
    return parent_data && parent_data->param_type != 0 && !effective->node_name;
}

// The pointer items of the effective parent's pointer list, under the node's item.
void PutPointerItems(const PutRequest &rq, perTreenode *effective, HTREEITEM item) {
    const CV_KWLIST_STRUCT_T *pointers = effective->pointer_list;
    if (!pointers || !pointers->keys || !pointers->values)
        return;
    for (std::int32_t i = 0; i < pointers->count; ++i) {
        const auto *path = reinterpret_cast<const char *>(pointers->keys[i]);
        // The value of an entry is a set of flag bits, and a single bit of kNoPointerItem is
        // enough to skip it.
        if (!path || (static_cast<std::uintptr_t>(pointers->values[i]) & kNoPointerItem))
            continue;
        // InsertNodeItem has stored the image as the node's prior type. A node that gains a
        // pointer item is turned into a button tab there, unless it already counts as a tab or
        // pointer.
        if (!IsPointerImage(effective->initial_node_type))
            effective->initial_node_type = CV_NT_BUTTONTAB;
        const std::u16string wide = cvplat::Utf8ToUtf16(path);
        CvDbT_PutInPointer(rq.active, item, path, wide.c_str());
    }
}

HTREEITEM InsertNodeItem(const PutRequest &rq, perTreenode *shown, HTREEITEM parent, HTREEITEM after) {
    const int kind = rq.icon_kind != 0 ? rq.icon_kind : shown->node_type;
    int image = kind;
    if (kind == CV_NT_BUTTON)
        image = kButtonImage;
    else if (kind == CV_NT_POINTER)
        image = ItemIsInTab(*rq.active, parent) ? kPointerInTabImage : kPointerImage;
    const std::u16string label = FriendlyNameOf(shown->keyword, rq.language);
    const HTREEITEM item = rq.active->InsertItem(
        TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, reinterpret_cast<LPCWSTR>(label.c_str()), image,
        image, 0, 0, reinterpret_cast<LPARAM>(shown), parent ? parent : TVI_ROOT, after ? after : TVI_LAST);
    if (!item)
        return nullptr;
    // The record is changed only once the item exists, so a failed insertion leaves it as it was.
    shown->active_tree_item = item;
    shown->active_tree_state = -1;
    // The active tree keeps the button type it shows as the node's prior type.
    shown->initial_node_type = static_cast<std::uint8_t>(image);
    // Image 0 arises when neither the request nor the node has a type. The node then becomes a
    // button, and its prior type follows.
    if (image == 0) {
        if (shown->node_type == 0)
            shown->node_type = CV_NT_BUTTON;
        shown->initial_node_type = shown->node_type;
    }
    return item;
}

// Returns the item of the shown node, or null when the node is refused or an insertion fails. A
// depth of 1 puts in the node alone and 2 adds its children; 0 counts on to -1 and -2, never meets
// 1, and so takes the whole subtree. insert_after matters only with keep_position. The budget
// falls by one with each recursion, up or down, so links that form a ring come to an end.
HTREEITEM Put(const PutRequest &rq, perTreenode *node, HTREEITEM parent, HTREEITEM insert_after, std::int32_t depth,
              bool check, bool keep_position, std::uint32_t budget) {
    if (budget == 0 || !IsRealRecord(node))
        return nullptr;
    // TVI_ROOT and handles that are no longer items become null, leaving a single way to say top
    // level for the tests below.
    if (parent == TVI_ROOT || (parent && !rq.active->IsItem(parent)))
        parent = nullptr;
    perTreenode *shown = ShownNode(node);
    if (!IsRealRecord(shown))
        return nullptr;
    HTREEITEM item = ItemOfNode(rq.active, shown);
    // This is what makes the upward recursion cheap: an ancestor already in the tree is returned
    // at once, with its check marks untouched.
    if (item && depth == 1)
        return item;
    // When another node stands in for this one, the existing item stays and only the children are
    // put in beneath it.
    if (item && shown == node) {
        // Taken in again with its subtree: the old item goes first.
        if (parent == item)
            parent = nullptr;
        CvDbu_ClearSubTree(rq.active, item, CV_TREE_ACTIVE, 0, 1, rq.all_tags, rq.tabs);
        item = nullptr;
        // The given parent may have been inside the subtree just cleared, so its handle is tested
        // again.
        if (parent && !rq.active->IsItem(parent))
            parent = nullptr;
    }
    node->node_flags2 &= ~kNodeFlags2Cleared;
    // For a pointer node with a destination record this is the destination, whose pointer list and
    // children then appear under the pointer's own item. For other nodes it is the node's own
    // record.
    perTreenode *effective = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, rq.first_base);
    if (!IsRealRecord(effective))
        effective = nullptr;
    if (IsRefused(effective, NodeOfItem(rq.active, parent)))
        return nullptr;
    if (!item) {
        perTreenode *parent_record = ParentRecordOf(shown);
        perTreenode *parent_node = parent_record ? ShownNode(parent_record) : nullptr;
        // A node that would be its own parent after the swap is treated as having none, which
        // keeps the recursion from starting on itself.
        if (!IsRealRecord(parent_node) || parent_node == shown)
            parent_node = nullptr;
        // An anchor only holds a place. Once the real parent has an item the node goes there,
        // unless the caller insists on the position.
        if (IsAnchor(rq.active, parent) && !keep_position && parent_node && ItemOfNode(rq.active, parent_node))
            parent = ItemOfNode(rq.active, parent_node);
        const perTreenode *parent_data = NodeOfItem(rq.active, parent);
        // The parent is put in first when the given item belongs to a different node, or when it
        // is no node item and the position is free. With keep_position a null parent, an anchor or
        // a pointer item is accepted as it is. Putting c of a/b/c into a tree that shows only a
        // first puts in b, which finds a there.
        if (parent_node && ((parent_data && parent_data != parent_node) || (!keep_position && !parent_data))) {
            parent = Put(rq, parent_node, parent, insert_after, 1, true, false, budget - 1);
            if (!parent)
                return nullptr;
        }
        // The recursion may have placed this node already, through an equivalent on the way up.
        item = ItemOfNode(rq.active, shown);
        if (!item) {
            // A kept position with a null insert_after ends up as TVI_LAST in InsertNodeItem.
            const HTREEITEM after = keep_position ? insert_after : PositionByKeywordOrder(rq.active, parent, shown);
            g_active_tree_changed = 1;
            shown->node_flags2 &= ~kNodeFlags2Cleared;
            item = InsertNodeItem(rq, shown, parent, after);
            if (!item)
                return nullptr;
        }
    }
    if (check && rq.all_tags) {
        if (shown->all_tags_item && rq.all_tags->IsItem(shown->all_tags_item))
            rq.all_tags->SetCheck(shown->all_tags_item, TRUE);
        // A module root gets no item of its own in the active tree, so its box in the other tree
        // is ticked together with that of a node directly below it.
        const perTreenode *parent_record = ParentRecordOf(shown);
        if (IsModuleRoot(parent_record) && parent_record->all_tags_item &&
            rq.all_tags->IsItem(parent_record->all_tags_item))
            rq.all_tags->SetCheck(parent_record->all_tags_item, TRUE);
    }
    if (depth == 1 || !effective)
        return item;
    // The pointer items go in before the children. PositionByKeywordOrder passes over items that
    // are no nodes, so the children line up behind them.
    PutPointerItems(rq, effective, item);
    // A depth of 0 or less takes the whole subtree of the user's own nodes.
    for (std::uint32_t x = g_kw.childs[effective->keyword], steps = 0; x != 0 && x < g_kw.count && steps < g_kw.count;
         x = g_kw.siblings[x], ++steps) {
        // A child without a node record is left out together with whatever lies below it, but the
        // walk goes on to its siblings.
        perTreenode *child = Record(x);
        if (!child || (child->display_flags & CV_DF_HIDDEN))
            continue;
        // Hiding is judged on the child itself, the other two flags on the equivalent that would
        // be shown in its place.
        perTreenode *visible = VisibleEquivalentOf(child);
        if (!IsRealRecord(visible) || (visible->node_flags2 & CV_NF2_CREATION_GUIDANCE) ||
            !(visible->node_flags2 & CV_NF2_MADE_NODE))
            continue;
        // The result is not needed: a child that is refused does not hold up its siblings. As
        // keep_position is false, its place comes from the keyword order and TVI_LAST has no
        // effect.
        Put(rq, visible, item, TVI_LAST, depth - 1, true, false, budget - 1);
    }
    return item;
}

// Gives the parent an item first and then puts the node under it. With under_given the walk upward
// is left out and the node goes straight under the given item, behind insert_after or at the end
// when that is null.
void InsertPath(const PutRequest &rq, perTreenode *node, std::int32_t depth, HTREEITEM item, HTREEITEM insert_after,
                bool under_given, std::uint32_t budget) {
    if (!IsRealRecord(node) || budget == 0)
        return;
    perTreenode *n = VisibleEquivalentOf(node);
    perTreenode *p = ParentRecordOf(n);
    // Module roots are climbed over, as in ShownNode, because they never have an item to hang the
    // node from.
    for (std::uint32_t steps = 0; IsModuleRoot(p) && steps < g_kw.count; ++steps) {
        perTreenode *above = ParentRecordOf(p);
        p = above ? VisibleEquivalentOf(above) : nullptr;
    }
    const HTREEITEM after = under_given && insert_after ? insert_after : TVI_LAST;
    // At the top of a path the given item itself is the parent; a null item means the top level of
    // the tree.
    if (!p) {
        Put(rq, n, item, after, depth, true, under_given, g_kw.count + 1);
        return;
    }
    p = VisibleEquivalentOf(p);
    // Below a hidden parent nothing is put in, neither the node nor any part of its path.
    if (p->display_flags & CV_DF_HIDDEN)
        return;
    // The parent's own path starts under the same given item: a vocabulary root put in on the way goes
    // below the caller's item (the TagSet root), not beside it at the top of the tree.
    if (!under_given && !ItemOfNode(rq.active, p))
        InsertPath(rq, p, 1, item, nullptr, false, budget - 1);
    // The recursion reports nothing back, so this lookup tells whether the parent arrived. If it
    // did not, the node is left out.
    const HTREEITEM parent_item = under_given ? item : ItemOfNode(rq.active, p);
    if (parent_item && rq.active->IsItem(parent_item))
        Put(rq, n, parent_item, after, depth, true, under_given, g_kw.count + 1);
}

// The first keyword a pointer path (/"uri":"/a/b", or the same without the leading slash and quote)
// resolves to; 0 when none.
std::uint32_t ResolvePointerPath(const std::string &path) {
    // Both forms are brought to the shorter one: /"uri":"/a/b" loses its first two characters and
    // starts with uri.
    const std::string text = path.starts_with("/\"") ? path.substr(2) : path;
    CV_KWLIST_STRUCT_T list{};
    CvDbE_RecursivePathHelper(text.c_str(), &list, "rph2", 1);
    // The keyword is read out before the list's memory is released in the next step.
    const std::uint32_t first = list.count > 0 ? static_cast<std::uint32_t>(list.keys[0]) : 0;
    CvMarkup_FreeKwList(&list);
    return first;
}

// The first keyword a destination path resolves to through the vocabulary bases; 0 when none.
std::uint32_t ResolveDestination(const std::string &path, const CV_KWLIST_STRUCT_T *bases) {
    // An empty path is a normal case here: CvDbE_GetAnchorNode passes one when the destination
    // names no sibling.
    if (path.empty())
        return 0;
    // Only the first of the bases is used, and a null list or one without entries means no base.
    const char *base =
        bases && bases->count > 0 && bases->keys ? reinterpret_cast<const char *>(bases->keys[0]) : nullptr;
    CV_KWLIST_STRUCT_T list{};
    CvDbE_MakePathComponents(0, path.c_str(), "mJC3", 0, &list, 0, base, 0, 1);
    const std::uint32_t first = list.count > 0 ? static_cast<std::uint32_t>(list.keys[0]) : 0;
    CvMarkup_FreeKwList(&list);
    return first;
}

HTREEITEM InsertAnchor(CTreeCtrl *tree, HTREEITEM parent, HTREEITEM insert_after) {
    // Null stands for the front from here on, which is also what previous holds at the first
    // child, so one comparison covers both cases.
    if (insert_after == TVI_FIRST)
        insert_after = nullptr;
    HTREEITEM previous = nullptr;
    for (HTREEITEM child = FirstChild(tree, parent); child; child = tree->GetNextSiblingItem(child)) {
        // An anchor standing directly behind the wanted place is reused, so repeated calls do not
        // pile up anchors. With the children X, anchor, Y, asking behind X returns that anchor,
        // while asking behind Y makes a new one.
        if (previous == insert_after && IsAnchor(tree, child))
            return child;
        previous = child;
    }
    const char16_t *label = CvDb_GetCVAP(14, kAnchorLabelKey);
    return tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, reinterpret_cast<LPCWSTR>(label),
                            CV_ANCHOR_IMAGE, CV_ANCHOR_IMAGE, 0, 0, static_cast<LPARAM>(CV_ANCHOR_ITEM_DATA),
                            parent ? parent : TVI_ROOT, insert_after ? insert_after : TVI_FIRST);
}

// Tries the keyword before the place, then the one after it, then the parent. The first of them
// that has an item decides: if no anchor adjoins it the answer is null, and the later ones are not
// tried. The two outputs say where a node belonging to the anchor would go and are written only on
// success.
HTREEITEM FindAnchor(CTreeCtrl *tree, std::uint32_t parent_keyword, std::uint32_t after_keyword,
                     std::uint32_t before_keyword, HTREEITEM &parent_out, HTREEITEM &position_out) {
    if (const HTREEITEM a = ItemOfKeyword(tree, after_keyword)) {
        const HTREEITEM up = tree->GetParentItem(a);
        // The neighbour already hangs under an anchor, so the place is inside that anchor, right
        // behind the neighbour.
        if (IsAnchor(tree, up)) {
            parent_out = up;
            position_out = a;
            return up;
        }
        // Otherwise an anchor next to the neighbour counts. The parent reported is then the one
        // they share, not the anchor.
        const HTREEITEM next = tree->GetNextSiblingItem(a);
        if (IsAnchor(tree, next)) {
            parent_out = up;
            position_out = a;
            return next;
        }
        return nullptr;
    }
    if (const HTREEITEM b = ItemOfKeyword(tree, before_keyword)) {
        const HTREEITEM up = tree->GetParentItem(b);
        const HTREEITEM previous = tree->GetPrevSiblingItem(b);
        if (IsAnchor(tree, up)) {
            parent_out = up;
            // Without an item in front, the place is the very first one below the anchor.
            position_out = previous ? previous : TVI_FIRST;
            return up;
        }
        if (IsAnchor(tree, previous)) {
            // The position reported is in front of the anchor, not between the anchor and the
            // neighbour.
            const HTREEITEM before_previous = tree->GetPrevSiblingItem(previous);
            parent_out = up;
            position_out = before_previous ? before_previous : TVI_FIRST;
            return previous;
        }
        return nullptr;
    }
    if (const HTREEITEM k = ItemOfKeyword(tree, parent_keyword)) {
        // With the parent alone known, just its first child is looked at; anchors further down are
        // left to the caller.
        const HTREEITEM first = tree->GetChildItem(k);
        if (IsAnchor(tree, first)) {
            parent_out = k;
            position_out = TVI_FIRST;
            return first;
        }
    }
    return nullptr;
}

} // namespace

HTREEITEM CvDbE_PutTsInActiveTree(perTreenode *node, HTREEITEM parent, HTREEITEM insert_after, CTreeCtrl *active,
                                  CTreeCtrl *all_tags, int32_t depth, int32_t check, int32_t /*ignored*/,
                                  CV_KWLIST_STRUCT_T *bases, int32_t icon_kind, void *tabs, const char *language,
                                  int32_t keep_position) {
    if (!active || !node || IsTaggedRecord(node))
        return nullptr;
    StoreGuard lock(StoreMutex());
    PutRequest rq;
    rq.active = active;
    rq.all_tags = all_tags;
    rq.icon_kind = icon_kind;
    // A null and an empty language both fall back to English.
    rq.language = language && *language ? language : "en";
    rq.first_base = bases && bases->count > 0 && bases->keys ? reinterpret_cast<const char *>(bases->keys[0]) : nullptr;
    rq.tabs = static_cast<CV_TAB_TABLE_T *>(tabs);
    // A chain of parents or children without a ring has fewer links than there are keywords, so a
    // budget of count + 1 leaves it enough room.
    return Put(rq, node, parent, insert_after, depth, check != 0, keep_position != 0, g_kw.count + 1);
}

void CvDb_InsertActiveTreePath(perTreenode *node, CTreeCtrl *active, CTreeCtrl *all_tags, int32_t depth,
                               int32_t /*ignored*/, CV_KWLIST_STRUCT_T * /*bases*/, int32_t icon_kind, void * /*tabs*/,
                               const char *language, HTREEITEM item, HTREEITEM insert_after, int32_t under_given) {
    if (!node || IsTaggedRecord(node) || !active)
        return;
    StoreGuard lock(StoreMutex());
    // The bases and tabs are not carried over, so Put works with a null first_base and tabs on
    // this route.
    PutRequest rq;
    rq.active = active;
    rq.all_tags = all_tags;
    rq.icon_kind = icon_kind;
    rq.language = language && *language ? language : "en";
    InsertPath(rq, node, depth, item, insert_after, under_given != 0, g_kw.count + 1);
}

void CvDbT_PutInPointer(CTreeCtrl *tree, HTREEITEM parent, const char *path, const char16_t *path_w) {
    if (!tree || (!path && !path_w))
        return;
    StoreGuard lock(StoreMutex());
    // Either text can be missing and is then converted from the other: the UTF-8 one is resolved
    // to a keyword, the UTF-16 one becomes the label.
    const std::string text = path ? std::string(path) : cvplat::Utf16ToUtf8(path_w);
    const std::u16string label = path_w ? std::u16string(path_w) : cvplat::Utf8ToUtf16(text);
    const std::uint32_t k = ResolvePointerPath(text);
    const perTreenode *destination = k != 0 && k < g_kw.count ? Record(k) : nullptr;
    // A path that leads to no keyword with a node record adds no item.
    if (!destination)
        return;
    if (parent == TVI_ROOT || (parent && !tree->IsItem(parent)))
        parent = nullptr;
    // Pointer items carry item data 0, which NodeOfItem takes for no node. One with the same label
    // under the same parent is not added twice.
    for (HTREEITEM child = FirstChild(tree, parent); child; child = tree->GetNextSiblingItem(child))
        if (tree->GetItemData(child) == 0 && tree->GetItemText(child) == label)
            return;
    tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, reinterpret_cast<LPCWSTR>(label.c_str()),
                     destination->node_type, destination->node_type, 0, 0, 0, parent ? parent : TVI_ROOT, TVI_LAST);
}

HTREEITEM CvDbE_InsertAnchorPoint(CTreeCtrl *tree, HTREEITEM parent, HTREEITEM insert_after) {
    if (!tree)
        return nullptr;
    StoreGuard lock(StoreMutex());
    if (parent == TVI_ROOT || (parent && !tree->IsItem(parent)))
        parent = nullptr;
    return InsertAnchor(tree, parent, insert_after);
}

// A keyword of 0 means that this neighbour is unknown. A negative number turns into a large
// unsigned one, fails the range test and counts as unknown too. Without a match the outputs keep
// what the caller had in them.
HTREEITEM FindExistingAnchor(CTreeCtrl *tree, int32_t parent_keyword, int32_t after_keyword, int32_t before_keyword,
                             HTREEITEM *parent_out, HTREEITEM *position_out) {
    if (!tree)
        return nullptr;
    StoreGuard lock(StoreMutex());
    HTREEITEM parent = nullptr;
    HTREEITEM position = nullptr;
    const HTREEITEM found =
        FindAnchor(tree, static_cast<std::uint32_t>(parent_keyword), static_cast<std::uint32_t>(after_keyword),
                   static_cast<std::uint32_t>(before_keyword), parent, position);
    if (found) {
        if (parent_out)
            *parent_out = parent;
        if (position_out)
            *position_out = position;
    }
    return found;
}

// Looks for an anchor next to the named sibling or at the start of the parent. With a sibling that
// is in the tree a missing anchor is made; with a parent alone it is only searched for. When
// report is set, the outputs can be written even though null is returned.
HTREEITEM CvDbE_GetAnchorNode(CTreeCtrl *tree, const char *destination, CV_KWLIST_STRUCT_T *bases, int32_t report,
                              HTREEITEM *parent_out, HTREEITEM *position_out) {
    if (!tree || !destination)
        return nullptr;
    StoreGuard lock(StoreMutex());
    // The text splits after its fourth double quote when a sibling mark follows it.
    const std::string text(destination);
    std::string parent_path = text;
    std::string sibling_path;
    char mark = 0;
    int quotes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"' || ++quotes != 4)
            continue;
        // In "uri":"/a/b"^"uri":"/a/c" the fourth quote closes the first path. The mark ^ puts the
        // anchor behind the sibling c, and - puts it in front. Without a mark the whole text names
        // the parent.
        if (i + 1 < text.size() && (text[i + 1] == '^' || text[i + 1] == '-')) {
            mark = text[i + 1];
            parent_path = text.substr(0, i + 1);
            sibling_path = text.substr(i + 2);
        }
        break;
    }
    const std::uint32_t k1 = ResolveDestination(parent_path, bases);
    if (k1 == 0)
        return nullptr;
    // A sibling that cannot be resolved gives 0, and the search goes on with the parent alone.
    const std::uint32_t k2 = ResolveDestination(sibling_path, bases);
    // A first answer for the caller, replaced further down when an anchor is found with its own
    // parent.
    if (report && parent_out)
        *parent_out = ItemOfKeyword(tree, k1);
    HTREEITEM found_parent = nullptr;
    HTREEITEM found_position = nullptr;
    // The mark decides which side the sibling stands on, so it fills one of the two neighbour
    // arguments and the other stays 0.
    if (const HTREEITEM found =
            FindAnchor(tree, k1, mark != '-' ? k2 : 0, mark == '-' ? k2 : 0, found_parent, found_position)) {
        if (parent_out)
            *parent_out = found_parent;
        if (position_out)
            *position_out = found_position;
        return found;
    }
    if (k2 != 0) {
        const HTREEITEM s = ItemOfKeyword(tree, k2);
        if (report && position_out)
            *position_out = s;
        // The sibling is a keyword but has no item, so there is no place to put an anchor.
        if (!s)
            return nullptr;
        const HTREEITEM up = tree->GetParentItem(s);
        const HTREEITEM neighbour = mark == '-' ? tree->GetPrevSiblingItem(s) : tree->GetNextSiblingItem(s);
        if (!neighbour && parent_out)
            *parent_out = up;
        // InsertAnchor works from the item in front of the anchor. For a place before B among A, B
        // that is A; when B comes first the neighbour is null and the anchor goes to the front.
        return InsertAnchor(tree, up, mark == '-' ? neighbour : s);
    }
    if (report && position_out)
        *position_out = TVI_FIRST;
    const HTREEITEM k1_item = ItemOfKeyword(tree, k1);
    // FindAnchor saw only the parent's first child, so the remaining children are searched here.
    for (HTREEITEM child = k1_item ? tree->GetChildItem(k1_item) : nullptr; child;
         child = tree->GetNextSiblingItem(child))
        if (IsAnchor(tree, child))
            return child;
    return nullptr;
}

void CvDb_SetWasActiveTreeChanged(void) {
    g_active_tree_changed = 1;
}

HTREEITEM CvDbu_TabIdFromTreeNodeActiveTree(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree)
        return nullptr;
    // The item itself is tested first and then its ancestors, so a tab item answers with itself.
    // The walk ends with null when the top is reached without a tab.
    for (HTREEITEM x = item; x && x != TVI_ROOT && tree->IsItem(x); x = tree->GetParentItem(x)) {
        int image = 0, selected = 0;
        if (tree->GetItemImage(x, image, selected) && (image == CV_NT_TAB || image == CV_NT_BUTTONTAB))
            return x;
    }
    return nullptr;
}

// The active tree keeps no expansion state of its own.
int32_t NoteActiveTreeNodeExpand(CTreeCtrl * /*tree*/, HTREEITEM /*item*/) {
    return 0;
}

int32_t NoteActiveTreeNodeCollapse(CTreeCtrl * /*tree*/, HTREEITEM /*item*/) {
    return 0;
}
