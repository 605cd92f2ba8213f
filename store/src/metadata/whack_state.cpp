// Applying tag paths to an image's metadata tree and taking tags out of it: item states are images in
// blocks of 115 (black, green, blue, yellow, red) that keep their icon across every change. A change spreads
// to lone parents, and a `unique` choice turns its other leaves red and hands their paths to the main
// program's change list. Also the matching of buttons by text and the keyword status and count helpers.
#include "cvstore/whack_state.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/display_paths.h"
#include "cvstore/list_items.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/tree_utilities.h"
#include "graph/graph_internal.h"
#include "metadata/metadata_tree_internal.h"
#include "reader/xml_reader_state.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"
#include "vocab/vocabulary_writer.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

using namespace cvstore;
using namespace cvstore::mdtree;

namespace {

constexpr std::int32_t kStateBlock = 115;
constexpr std::int32_t kBlack = 0, kGreen = 1, kBlue = 2, kYellow = 3, kRed = 4;
constexpr std::uint32_t kValueGiven = 0x200; // display flag: the node was given a value
constexpr std::uint8_t kBagNone = 1, kBagAlt = 4;
constexpr std::size_t kStandardStringRoom = 512;
constexpr std::uintptr_t kDynamicStringBits = 1; // item data: a dynamic string, keyword number x 8 + 1
constexpr std::uintptr_t kMatchingButton = 739;
constexpr std::int32_t kFriendlyNameRoom = 128;

std::int32_t StateOfItem(const CTreeCtrl &tree, HTREEITEM item) {
    return StateOf(ImageOf(tree, item));
}

void SetState(CTreeCtrl &tree, HTREEITEM item, std::int32_t state) {
    SetImage(tree, item, IconOf(ImageOf(tree, item)) + state * kStateBlock);
}

void ClearUntouched(std::int32_t *untouched) {
    if (untouched)
        *untouched = 0;
}

bool IsListBag(std::uint8_t bag) {
    return bag > kBagNone && bag <= kBagAlt;
}

// A keyword list of the walk's own that frees its arrays.
struct OwnList : CV_KWLIST_STRUCT_T {
    OwnList() : CV_KWLIST_STRUCT_T{} { owned = 1; }
    ~OwnList() { CvMarkup_FreeKwList(this); }
    OwnList(const OwnList &) = delete;
    OwnList &operator=(const OwnList &) = delete;
};

// The members of the node's equivalence ring, the node first.
std::vector<std::uint32_t> RingOf(const perTreenode *node) {
    std::vector<std::uint32_t> ring{node->keyword};
    for (std::uint32_t m = node->equivalence_link; m != 0 && m != node->keyword && m < g_kw.count;) {
        if (ring.size() > g_kw.count)
            break;
        ring.push_back(m);
        const perTreenode *r = Record(m);
        m = r ? r->equivalence_link : 0;
    }
    return ring;
}

HTREEITEM FindEquivalent(const CTreeCtrl &tree, HTREEITEM item, const perTreenode *node,
                         const std::vector<std::uint32_t> &ring) {
    const std::uintptr_t data = tree.GetItemData(item);
    if (data & 1)
        return nullptr;
    if (data == reinterpret_cast<std::uintptr_t>(node))
        return item;
    if (const perTreenode *other = NodeOf(data))
        for (const std::uint32_t k : ring)
            if (other->keyword == k)
                return item;
    for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
        if (HTREEITEM found = FindEquivalent(tree, c, node, ring))
            return found;
    return nullptr;
}

// Carries a change of child up through the parents, below the tree's first root item. Unwhacking stops at
// a parent that keeps another black, green or blue child.
void SpreadToParents(CTreeCtrl &tree, HTREEITEM parent, HTREEITEM child, bool unwhack) {
    const HTREEITEM top = tree.GetRootItem();
    for (std::size_t steps = 0; parent && parent != top && steps <= tree.GetCount(); ++steps) {
        if (unwhack)
            for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c)) {
                const std::int32_t state = StateOfItem(tree, c);
                if (c != child && state != kRed && state != kYellow)
                    return;
            }
        const std::int32_t state = StateOfItem(tree, parent);
        if (unwhack && (state == kBlack || state == kBlue))
            SetState(tree, parent, kRed);
        else if (unwhack && state == kGreen)
            SetState(tree, parent, kYellow);
        else if (!unwhack && state == kYellow)
            SetState(tree, parent, kGreen);
        else if (!unwhack && state == kRed)
            SetState(tree, parent, kBlack);
        child = parent;
        parent = tree.GetParentItem(parent);
    }
}

std::int32_t TakeOut(CTreeCtrl &tree, HTREEITEM item, bool subtree, std::int32_t picture_count) {
    const perTreenode *node = NodeOf(tree.GetItemData(item));
    // A tag that is read back from the file at every commit cannot be taken out.
    if (node && (node->node_flags2 & CV_NF2_REACQUIRE))
        return 0;
    switch (StateOfItem(tree, item)) {
    case kGreen:
        SetState(tree, item, picture_count == 1 ? kYellow : kRed);
        break;
    case kBlack:
    case kBlue:
        SetState(tree, item, kRed);
        break;
    default:
        break;
    }
    std::int32_t visited = 0;
    if (subtree)
        for (HTREEITEM c = tree.GetChildItem(item); c;) {
            const HTREEITEM next = tree.GetNextSiblingItem(c);
            TakeOut(tree, c, true, picture_count);
            visited = 1;
            c = next;
        }
    if (node)
        SpreadToParents(tree, tree.GetParentItem(item), item, true);
    return visited;
}

// The leaf's node path from the tree, in a block of its own for the change list.
void NoteChange(CTreeCtrl &tree, HTREEITEM leaf, perTreenode *node, CV_KWLIST_STRUCT_T *changes) {
    perTreenode **path = nullptr;
    std::int32_t count = 0, capacity = 0, allocated = 0;
    CvDb_MakePath(leaf, &tree, node, &path, &count, &capacity, &allocated, 0);
    auto *copy = static_cast<perTreenode **>(CvMarkup_Calloc(count + 2, sizeof(perTreenode *), "sp01"));
    if (path)
        std::copy(path, path + count, copy);
    if (allocated)
        CvMarkupFree(path);
    CvMarkup_ModifyKwList(changes, reinterpret_cast<std::uintptr_t>(copy), 1, CV_KW_APPEND, "tbcy");
}

// Every leaf below the item but keep is taken out, its path noted in the change list when there is one.
void TakeOutOtherLeaves(CTreeCtrl &tree, HTREEITEM under, perTreenode *parent_node, bool keep_other, const char *tag,
                        HTREEITEM keep, CV_KWLIST_STRUCT_T *changes, std::int32_t picture_count) {
    OwnList leaves;
    CvDb_MakeLeafList(&tree, under, &leaves, 0, parent_node, 0, 0, keep_other, 0, tag);
    for (std::int32_t i = 0; i < leaves.count; ++i) {
        const auto leaf = reinterpret_cast<HTREEITEM>(leaves.keys[i]);
        if (leaf == keep || !tree.IsItem(leaf))
            continue;
        if (perTreenode *node = NodeOf(tree.GetItemData(leaf)); node && changes)
            NoteChange(tree, leaf, node, changes);
        TakeOut(tree, leaf, true, picture_count);
    }
}

std::int32_t FixUnique(CTreeCtrl &tree, perTreenode *node, HTREEITEM parent, perTreenode *path_node, HTREEITEM keep,
                       CV_KWLIST_STRUCT_T *changes, std::int32_t picture_count) {
    if (!parent || !IsNodePointer(node) || !(node->node_flags & CV_NF_UNIQUE) || !tree.IsItem(parent))
        return 0;
    if (IsNodePointer(path_node) && !path_node->node_name)
        return 0;
    TakeOutOtherLeaves(tree, parent, nullptr, true, "ml42", keep, changes, picture_count);
    return 1;
}

// A confirmed tag: the last item of a path turns green (black again for a single picture when it was
// red), and the ancestors that were taken out come back.
void Confirm(CTreeCtrl &tree, HTREEITEM item, std::int32_t picture_count, std::int32_t *untouched) {
    switch (StateOfItem(tree, item)) {
    case kRed:
        SetState(tree, item, picture_count == 1 ? kBlack : kGreen);
        break;
    case kGreen:
    case kBlue:
    case kYellow:
        SetState(tree, item, kGreen);
        ClearUntouched(untouched);
        break;
    default:
        break;
    }
    for (HTREEITEM h = tree.GetParentItem(item); h; h = tree.GetParentItem(h)) {
        const std::int32_t state = StateOfItem(tree, h);
        if (state == kRed)
            SetState(tree, h, kBlack);
        else if (state == kYellow)
            SetState(tree, h, kGreen);
    }
}

} // namespace

namespace {

// The path of an item from its tree: the leaf (when it is a node other than the start item's), then from
// the start item upwards every node by the button rule and every record of the main program. The count
// is added to the caller's; the array runs from the top entry down to the leaf.
void MakeTreePath(CTreeCtrl &tree, HTREEITEM start, perTreenode *leaf, perTreenode ***path, int32_t *count,
                  int32_t *capacity, int32_t *allocated) {
    std::vector<perTreenode *> upward;
    bool button_seen = false;
    const auto counts = [&](perTreenode *n) {
        const bool counted = !button_seen || ButtonLike(n);
        button_seen = button_seen || ButtonLike(n);
        return counted;
    };
    perTreenode *leaf_node = IsTaggedRecord(leaf) ? nullptr : leaf;
    if (leaf_node && reinterpret_cast<perTreenode *>(tree.GetItemData(start)) != leaf_node && counts(leaf_node))
        upward.push_back(leaf_node);
    for (HTREEITEM x = start; x && x != TVI_ROOT && tree.IsItem(x); x = tree.GetParentItem(x)) {
        const std::uintptr_t data = tree.GetItemData(x);
        if (perTreenode *n = NodeOfItemData(data)) {
            if (counts(n))
                upward.push_back(n);
        } else if (FormOfItemData(data) == ItemForm::CallerRecord) {
            upward.push_back(reinterpret_cast<perTreenode *>(data));
        }
    }
    const std::int32_t before = std::max(*count, 0);
    const std::int32_t total = before + static_cast<std::int32_t>(upward.size());
    if (!*path || total >= *capacity) {
        auto *grown = static_cast<perTreenode **>(CvMarkup_Calloc(total + 4, sizeof(perTreenode *), "lpb3"));
        if (*path)
            std::copy(*path, *path + std::min(before, *capacity), grown);
        *path = grown;
        *capacity = total + 4;
        *allocated = 1;
    }
    *count = total;
    for (std::size_t i = 0; i < upward.size(); ++i)
        (*path)[total - 1 - static_cast<std::int32_t>(i)] = upward[i];
}

} // namespace

void CvDb_MakePath(HTREEITEM item, CTreeCtrl *tree, perTreenode *leaf, perTreenode ***path, int32_t *count,
                   int32_t *capacity, int32_t *allocated, int32_t start_at_item) {
    if (!path || !count || !capacity || !allocated)
        return;
    StoreGuard lock(StoreMutex());
    HTREEITEM start = nullptr;
    if (tree && item && item != TVI_ROOT && tree->IsItem(item))
        start = start_at_item ? item : tree->GetParentItem(item);
    if (start) {
        MakeTreePath(*tree, start, leaf, path, count, capacity, allocated);
        return;
    }
    // Leaf first: every node until the first button-like one, then only button-like nodes.
    std::vector<perTreenode *> upward;
    bool button_seen = false;
    for (perTreenode *n = IsTaggedRecord(leaf) ? nullptr : leaf; n && upward.size() <= g_kw.count;) {
        n = VisibleEquivalentOf(n);
        if (!button_seen || ButtonLike(n))
            upward.push_back(n);
        button_seen = button_seen || ButtonLike(n);
        const std::uint32_t parent = n->keyword < g_kw.count ? g_kw.parents[n->keyword] : 0;
        n = parent != 0 && parent != n->keyword && parent < g_kw.count ? Record(parent) : nullptr;
    }
    const auto length = static_cast<std::int32_t>(upward.size());
    *count = length;
    if (!*path || length + 1 >= *capacity) {
        *path = static_cast<perTreenode **>(CvMarkup_Calloc(length + 5, sizeof(perTreenode *), "lpb3"));
        *capacity = length + 5;
        *allocated = 1;
    }
    (*path)[length] = nullptr;
    for (std::int32_t i = 0; i < length; ++i)
        (*path)[length - 1 - i] = upward[static_cast<std::size_t>(i)];
}

int32_t CvDbT_ChangeToGreen(CTreeCtrl *tree, HTREEITEM *item, intptr_t /*ignored*/, int32_t ancestors,
                            intptr_t /*pass_on*/, int32_t picture_count) {
    if (!tree || !item || !*item || !tree->IsItem(*item))
        return 0;
    ChangeToGreen(*tree, *item, ancestors != 0, picture_count);
    return 0;
}

int32_t CvDbT_ChangeToRed(CTreeCtrl *tree, HTREEITEM *item, intptr_t /*ignored*/, int32_t subtree, intptr_t /*pass_on*/,
                          int32_t picture_count) {
    if (!tree || !item || !*item || !tree->IsItem(*item))
        return 0;
    StoreGuard lock(StoreMutex());
    return TakeOut(*tree, *item, subtree != 0, picture_count);
}

void CvDbE_UnwhackLoneParents(CTreeCtrl *tree, HTREEITEM parent, HTREEITEM child, int32_t mode, intptr_t /*pass_on*/) {
    if (!tree || !parent || !tree->IsItem(parent))
        return;
    StoreGuard lock(StoreMutex());
    SpreadToParents(*tree, parent, child, mode == 0);
}

int32_t CvDbE_FixUnique(CTreeCtrl *tree, perTreenode *node, HTREEITEM parent, perTreenode *path_node, HTREEITEM keep,
                        CV_KWLIST_STRUCT_T *change_list, int32_t picture_count) {
    if (!tree)
        return 0;
    StoreGuard lock(StoreMutex());
    return FixUnique(*tree, node, parent, path_node, keep, change_list, picture_count);
}

HTREEITEM CvDbu_FindFirstNonRedChild(CTreeCtrl *tree, HTREEITEM below, perTreenode *node) {
    const HTREEITEM item = CvDbu_isMetaEqDescendant(tree, below, node);
    if (!item)
        return nullptr;
    for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) {
        const std::int32_t state = StateOfItem(*tree, c);
        if (state == kBlack || state == kGreen)
            return c;
    }
    return nullptr;
}

HTREEITEM CvDbu_isMetaEqDescendant(CTreeCtrl *tree, HTREEITEM below, perTreenode *node) {
    if (!tree || !node || IsTaggedRecord(node))
        return nullptr;
    const HTREEITEM start = below ? below : tree->GetRootItem();
    if (!start)
        return nullptr;
    StoreGuard lock(StoreMutex());
    return FindEquivalent(*tree, start, node, RingOf(node));
}

namespace {

// A reading state that inserts below the item of the tree, labelled in the language.
void PrepareInsertion(CV_PARSESTATE_T &state, CTreeCtrl *tree, HTREEITEM parent, const char *language) {
    state.tree = tree;
    state.item = parent;
    state.languages = ApplicationLanguages();
    if (language)
        std::snprintf(state.language_code, sizeof state.language_code, "%s", language);
}

} // namespace

HTREEITEM CvDb_PutPointerIntoMetadata(perTreenode *node, HTREEITEM parent, CTreeCtrl *tree, const char *language) {
    if (!node || IsTaggedRecord(node) || !tree)
        return nullptr;
    StoreGuard lock(StoreMutex());
    CV_PARSESTATE_T state;
    PrepareInsertion(state, tree, parent, language);
    HTREEITEM inserted = CvDb_InsertKwPathIntoMetadata(&state, node->keyword, tree, CV_MDT_WHACKED, 1, 0, 0, 0, 0);
    node->node_flags |= CV_NF_HAS_RESOURCE;
    return inserted;
}

namespace {

// One application of a tag path to a picture's metadata tree: the caller's arguments and what the walk
// along the path has found so far.
struct Whack {
    explicit Whack(CTreeCtrl &t) : tree(t) {}
    CTreeCtrl &tree;
    CV_PARSESTATE_T state;
    std::int32_t slot = 0;
    CV_DSTRINGS_TRACKER_T *tracker = nullptr;
    std::intptr_t value_item_data = 0;
    CV_KWLIST_STRUCT_T *changes = nullptr;
    std::int32_t *untouched = nullptr;
    CV_TAB_TABLE_T *tabs = nullptr;
    std::int32_t picture_count = 0;
    const char *language = nullptr;
    CV_KWLIST_STRUCT_T *regions = nullptr;
    bool expand = false;
    // The last parameter node on the path, its position and its item.
    perTreenode *param = nullptr;
    std::int32_t param_index = -1;
    HTREEITEM param_item = nullptr;
    // A value text that the path gives through the `param_string` of the node after a parameter.
    std::optional<std::u16string> path_value;
};

HTREEITEM TabEntry(const CV_TAB_TABLE_T *tabs, std::int32_t index) {
    return tabs && tabs->metadata_items && index >= 0 && index < tabs->count ? tabs->metadata_items[index] : nullptr;
}

void StoreTab(CV_TAB_TABLE_T *tabs, const perTreenode *node, HTREEITEM item) {
    const std::int32_t index = node->active_tree_state;
    if (node->active_tree_item && tabs && tabs->metadata_items && index >= 0 && index < tabs->count)
        tabs->metadata_items[index] = item;
}

// The item of region number, made when the region has none yet; null for a region not in the list.
HTREEITEM RegionItem(Whack &w, double number) {
    if (!w.regions || !w.regions->values || !(number >= 0) || number >= w.regions->count)
        return nullptr;
    const auto index = static_cast<std::int32_t>(number);
    auto item = reinterpret_cast<HTREEITEM>(w.regions->values[index]);
    if (item && w.tree.IsItem(item))
        return item;
    item = CvDbE_MakeSubregionNode(&w.tree, index, w.regions);
    if (item && w.expand)
        w.tree.Expand(item, TVE_EXPAND);
    return item;
}

// Inserts the element below parent. The final node of a list parameter gets a list element of its own
// first; list_failed tells when that element could not be made.
HTREEITEM InsertElement(Whack &w, perTreenode *node, HTREEITEM parent, bool after_param, bool &list_failed) {
    w.state.item = parent;
    std::int32_t start_at_current = 0;
    if (after_param && IsListBag(w.param->bag_type)) {
        const HTREEITEM element =
            CvDb_PutInLi(&w.state, w.param->bag_type == kBagAlt ? w.language : nullptr, &w.tree, 0);
        if (!element) {
            list_failed = true;
            return nullptr;
        }
        w.state.item = element;
        start_at_current = 1;
    } else if (after_param && w.param->param_type == CV_PT_CHOICE) {
        start_at_current = 1;
    }
    const HTREEITEM item = CvDb_InsertKwPathIntoMetadata(&w.state, node->keyword, &w.tree, CV_MDT_WHACKED, 1, 0,
                                                         start_at_current, 0, w.expand);
    if (item && !start_at_current)
        StoreTab(w.tabs, node, item);
    return item;
}

// The choice an element makes stays exclusive: under the nearest `unique` tag above it, else under the
// path's parameter.
void KeepChoiceExclusive(Whack &w, perTreenode *element, HTREEITEM item) {
    HTREEITEM h = w.tree.GetParentItem(item);
    for (; h; h = w.tree.GetParentItem(h)) {
        const perTreenode *n = NodeOf(w.tree.GetItemData(h));
        if (!n || ButtonLike(n))
            break;
    }
    perTreenode *above = h ? NodeOf(w.tree.GetItemData(h)) : nullptr;
    if (above && (above->node_flags & CV_NF_UNIQUE))
        FixUnique(w.tree, above, h, element, item, w.changes, w.picture_count);
    else
        FixUnique(w.tree, w.param, w.param_item, element, item, w.changes, w.picture_count);
}

// A node inserted without a parse state opens as its topmost tagged ancestor below the first root item
// was last left.
void SettleExpansion(Whack &w, HTREEITEM item) {
    bool expanded = false;
    const HTREEITEM top = w.tree.GetRootItem();
    for (HTREEITEM h = item; h && h != top; h = w.tree.GetParentItem(h)) {
        const std::uintptr_t data = w.tree.GetItemData(h);
        if (data == 0)
            break;
        const perTreenode *n = NodeOf(data);
        expanded = n && (n->display_flags & CV_DF_METADATA_EXPANDED);
    }
    w.tree.Expand(item, expanded ? TVE_EXPAND : TVE_COLLAPSE);
}

// The values of a single-value parameter give way to the new one; replaced dynamic strings are no longer
// shown, so they leave the tracker.
void MarkReplaced(Whack &w, HTREEITEM item) {
    for (HTREEITEM c = w.tree.GetChildItem(item); c; c = w.tree.GetNextSiblingItem(c)) {
        const std::int32_t state = StateOfItem(w.tree, c);
        if (state == kRed || state == kYellow)
            continue;
        const std::uintptr_t data = w.tree.GetItemData(c);
        if ((data & 7) == kDynamicStringBits && w.tracker)
            CvDbu_TrackDStrings(static_cast<std::uint32_t>(data >> 3), 0, w.tracker);
        SetState(w.tree, c, state == kGreen ? kYellow : kRed);
    }
}

std::u16string ValueTextOf(const CTreeCtrl &tree, HTREEITEM item, const perTreenode *node) {
    if (!node || !node->node_name)
        return tree.GetItemText(item);
    char16_t *plain = nullptr;
    CvMarkup_DeEscapeTextW(0, &plain, node->node_name, 0, "wsde");
    std::u16string text = plain ? std::u16string(plain) : std::u16string();
    CvMarkupFree(plain);
    return text;
}

// Compares the value leaves below the container with the value: an equal one turns green, the others are
// marked as the state table says. True when an equal leaf was found. Value items carry no tag of the own
// compartment, so the leaf list keeps the other leaves.
bool CompareLeaves(Whack &w, HTREEITEM container, perTreenode *node, const std::u16string *value) {
    OwnList leaves;
    CvDb_MakeLeafList(&w.tree, container, &leaves, 0, node, 0, 0, 1, 0, "ml22");
    bool found = false;
    for (std::int32_t i = 0; i < leaves.count; ++i) {
        const auto leaf = reinterpret_cast<HTREEITEM>(leaves.keys[i]);
        const perTreenode *n = NodeOf(w.tree.GetItemData(leaf));
        if (leaf == container || (n && !ButtonLike(n)))
            continue;
        const bool equal = value && ValueTextOf(w.tree, leaf, n) == *value;
        found = found || equal;
        const std::int32_t state = StateOfItem(w.tree, leaf);
        if (equal)
            SetState(w.tree, leaf, kGreen);
        else if (state == kGreen)
            SetState(w.tree, leaf, kYellow);
        else if (state == kBlue || state == kBlack)
            SetState(w.tree, leaf, kRed);
    }
    return found;
}

// Puts the value below the last item of the path. Null when the value has no container.
HTREEITEM ApplyValue(Whack &w, HTREEITEM last, perTreenode *node, const std::u16string *value) {
    ClearUntouched(w.untouched);
    node->display_flags |= kValueGiven;
    if (node->bag_type <= kBagNone)
        MarkReplaced(w, last);
    HTREEITEM container = last;
    if (IsListBag(node->bag_type)) {
        w.state.item = last;
        container = CvDb_PutInLi(&w.state, node->bag_type == kBagAlt ? w.language : nullptr, &w.tree, 0);
    }
    if (!container)
        return nullptr;
    const bool found = CompareLeaves(w, container, node, value);
    const std::u16string text = value ? *value : std::u16string();
    const std::string utf8 = cvplat::Utf16ToUtf8(text);
    std::vector<char16_t> standard(std::max(kStandardStringRoom, text.size() + 9), u'\0');
    std::int32_t param_type = node->param_type;
    std::int32_t data_type = node->data_type;
    const bool free_text =
        CvDb_MakeStandardString(node->keyword, node->pointer_destination, &param_type, &data_type, standard.data(),
                                static_cast<std::uint32_t>(standard.size()), utf8.c_str(), nullptr, nullptr) == 1;
    if (node->node_name)
        AnnotateParent(w.tree, last, FriendlyNameOf(node->keyword, w.language).c_str(), false);
    else if (value)
        AnnotateParent(w.tree, last, value->c_str(), false);
    if (found)
        return last;
    const std::int32_t image = kStateBlock + (free_text ? CV_MDT_ICON_TEXT : CV_MDT_ICON_PARAM);
    w.tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text.c_str(), image, image, 0, 0,
                      static_cast<LPARAM>(w.value_item_data), container, TVI_LAST);
    if (node->node_name && value)
        AnnotateParent(w.tree, container, value->c_str(), false);
    return last;
}

// Each tab and button above the last item that the tagging pane shows gets its metadata item in the
// pane's table, from the top down; the walk ends at a tab that is in the table already.
void NoteTabs(Whack &w, HTREEITEM last) {
    if (!w.tabs)
        return;
    std::vector<std::pair<const perTreenode *, HTREEITEM>> buttons;
    for (HTREEITEM h = last; h; h = w.tree.GetParentItem(h)) {
        const perTreenode *n = NodeOf(w.tree.GetItemData(h));
        if (!n || (n->active_tree_item && TabEntry(w.tabs, n->active_tree_state)))
            break;
        if (ButtonLike(n))
            buttons.emplace_back(n, h);
    }
    for (auto b = buttons.rbegin(); b != buttons.rend() && b->first->active_tree_item; ++b)
        StoreTab(w.tabs, b->first, b->second);
}

std::optional<std::u16string> ParamString(const perTreenode *node) {
    if (!node || !node->node_name)
        return std::nullopt;
    return cvplat::Utf8ToUtf16(node->node_name);
}

} // namespace

HTREEITEM CvDb_NoteWhackedPath(perTreenode **path, int32_t count, perTreenode *extra, CTreeCtrl *tree,
                               int32_t value_given, const char16_t *value, int32_t remove, void *dstrings_tracker,
                               intptr_t value_item_data, CV_KWLIST_STRUCT_T *change_list, int32_t *untouched,
                               CV_TAB_TABLE_T *tab_table, intptr_t /*ignored*/, int32_t picture_count,
                               const char *language, HTREEITEM parent, int32_t region, CV_KWLIST_STRUCT_T *regions,
                               int32_t expand) {
    if (!tree || !parent || !tree->IsItem(parent) || count < 0 || (count > 0 && !path))
        return nullptr;
    StoreGuard lock(StoreMutex());
    Whack w(*tree);
    PrepareInsertion(w.state, tree, parent, language);
    w.slot = TreeSlot(*tree);
    w.tracker = static_cast<CV_DSTRINGS_TRACKER_T *>(dstrings_tracker);
    w.value_item_data = value_item_data;
    w.changes = change_list;
    w.untouched = untouched;
    w.tabs = tab_table;
    w.picture_count = picture_count;
    w.language = w.state.language_code;
    w.regions = regions;
    w.expand = expand != 0;

    HTREEITEM current = parent;
    if (region >= 0 && !(current = RegionItem(w, region)))
        return nullptr;
    HTREEITEM last = nullptr;
    perTreenode *last_node = nullptr;
    for (std::int32_t i = 0; i <= count; ++i) {
        perTreenode *entry = i < count ? path[i] : extra;
        const ItemForm form = FormOfItemData(reinterpret_cast<std::uintptr_t>(entry));
        if (form == ItemForm::CallerRecord && i < count) {
            if (!(current = RegionItem(w, RegionNumberOf(reinterpret_cast<std::uintptr_t>(entry)))))
                return nullptr;
            continue;
        }
        if (form != ItemForm::Node)
            continue;
        perTreenode *node = CvDbE_GetVisibleEquivalentTS(entry);
        const bool after_param = i == count && w.param && w.param_index == count - 1;
        if (node->param_type != CV_PT_NONE) {
            w.param = node;
            w.param_index = i;
            // The path's next node, or after its last one the extra node: never beyond the path.
            const perTreenode *next = i + 1 < count ? path[i + 1] : i < count ? extra : nullptr;
            if (node->param_type != CV_PT_CHOICE && i < count && NodeOfItemData(reinterpret_cast<std::uintptr_t>(next)))
                if (auto text = ParamString(next))
                    w.path_value = std::move(text);
        }
        HTREEITEM item = CvDb_RecursiveFindTS(tree, current, reinterpret_cast<std::uintptr_t>(node));
        if (!item) {
            bool list_failed = false;
            item = InsertElement(w, node, current, after_param, list_failed);
            if (list_failed)
                return nullptr;
        }
        if (node == w.param)
            w.param_item = item;
        last = item;
        last_node = node;
        if (!item)
            break;
        KeepChoiceExclusive(w, node, item);
        current = item;
        if (w.expand)
            tree->Expand(item, TVE_EXPAND);
    }
    if (!last_node)
        return nullptr;
    std::optional<std::u16string> value_text = ParamString(last_node);
    if (!value_text && value)
        value_text = std::u16string(value);
    if (!value_text)
        value_text = w.path_value;

    if (last && remove) {
        TakeOut(*tree, last, true, picture_count);
        ClearUntouched(untouched);
        StoreSlot(last_node, w.slot, last);
        return last;
    }
    if (last) {
        Confirm(*tree, last, picture_count, untouched);
    } else {
        ClearUntouched(untouched);
        last = CvDb_InsertKwPathIntoMetadata(nullptr, last_node->keyword, tree, CV_MDT_WHACKED, 1, 0, 0, 0, 0);
        if (!last)
            return nullptr;
        SettleExpansion(w, SlotItem(last_node, w.slot) ? SlotItem(last_node, w.slot) : last);
    }
    if (w.param && (w.param->node_flags & CV_NF_UNIQUE) && w.param_item && tree->GetParentItem(last))
        TakeOutOtherLeaves(*tree, w.param_item, w.param, false, "ml32", last, change_list, picture_count);
    if (value_given && !ApplyValue(w, last, last_node, value_text ? &*value_text : nullptr))
        return nullptr;
    NoteTabs(w, last);
    StoreSlot(last_node, w.slot, last);
    return last;
}

namespace {

char16_t Folded(char16_t c) {
    return c < 0x80 || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? static_cast<char16_t>(std::towlower(c)) : c;
}

// Whether the first length characters of text occur anywhere in name, in either case.
bool HoldsText(std::u16string_view name, std::u16string_view text) {
    if (text.size() > name.size())
        return false;
    for (std::size_t at = 0; at + text.size() <= name.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; same && i < text.size(); ++i)
            same = Folded(name[at + i]) == Folded(text[i]);
        if (same)
            return true;
    }
    return false;
}

} // namespace

void CvDbE_FindMatchingButtons(uint32_t keyword, const char16_t *text, int32_t length, CV_KWLIST_STRUCT_T *list,
                               const char *language) {
    if (!text || length <= 0 || !list)
        return;
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count)
        return;
    std::u16string_view wanted(text);
    wanted = wanted.substr(0, static_cast<std::size_t>(length));
    ForEachDescendant(keyword, [&](std::uint32_t x) {
        const perTreenode *r = Record(x);
        if (!r)
            return false;
        const bool module_root = r->root == x && (r->node_flags2 & CV_NF2_IS_MODULE);
        char16_t name[kFriendlyNameRoom] = {};
        if (!module_root && CvDbE_GetFriendlyName(x, language, 0, "fmbn", name, kFriendlyNameRoom) &&
            HoldsText(name, wanted))
            CvMarkup_ModifyKwList(list, x, kMatchingButton, CV_KW_APPEND, "fmb1");
        return true;
    });
}

void CvDbu_SetKeywordStatus(unsigned long keyword, unsigned long mask, unsigned long bits) {
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count)
        return;
    g_kw.status[keyword] = static_cast<std::uint32_t>((g_kw.status[keyword] & ~mask) | (mask & bits));
}

void CvDb_CountKeywords(uint32_t keyword, int32_t *exported, int32_t *other) {
    if (!exported || !other)
        return;
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count)
        return;
    std::vector<std::uint32_t> pending{keyword};
    for (std::uint32_t steps = 0; !pending.empty() && steps <= g_kw.count; ++steps) {
        const std::uint32_t k = pending.back();
        pending.pop_back();
        if (const perTreenode *r = Record(k))
            ++*((r->node_flags & CV_NF_EXPORTED) ? exported : other);
        ForEachChild(k, [&](std::uint32_t c) {
            if (c < g_kw.count && !(g_kw.status[c] & CV_KS_FREE))
                pending.push_back(c);
            return true;
        });
    }
}
