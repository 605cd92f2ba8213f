// Applying tag paths to an image's metadata tree and taking tags out of it: item states are images in
// blocks of 115 (black, green, blue, yellow, red) that keep their icon across every change.
#include "cvstore/whack_state.h"

#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/list_items.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_values.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "metadata/metadata_tree_internal.h"
#include "reader/xml_reader_state.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"
#include "vocab/vocabulary_writer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace cvstore;
using namespace cvstore::mdtree;

namespace {

constexpr std::int32_t kStateBlock = 115;
constexpr std::int32_t kBlack = 0, kGreen = 1, kBlue = 2, kYellow = 3, kRed = 4;
constexpr std::uint32_t kValueGiven = 0x200; // display flag: the node was given a value
constexpr std::uint8_t kBagNone = 1, kBagSeq = 3, kBagAlt = 4;
constexpr std::size_t kStandardStringRoom = 512;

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
    if (!subtree)
        return 0;
    std::int32_t visited = 0;
    for (HTREEITEM c = tree.GetChildItem(item); c;) {
        const HTREEITEM next = tree.GetNextSiblingItem(c);
        TakeOut(tree, c, true, picture_count);
        visited = 1;
        c = next;
    }
    return visited;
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

// The value items of a single-value parameter give way to the new value.
void ReplaceValues(CTreeCtrl &tree, HTREEITEM item) {
    for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c)) {
        const std::int32_t state = StateOfItem(tree, c);
        if (state == kGreen)
            SetState(tree, c, kYellow);
        else if (state == kBlue || state == kBlack)
            SetState(tree, c, kRed);
    }
}

// The value item below the container whose text is the value; it turns green.
HTREEITEM ConfirmEqualValue(CTreeCtrl &tree, HTREEITEM container, std::u16string_view value) {
    for (HTREEITEM c = tree.GetChildItem(container); c; c = tree.GetNextSiblingItem(c)) {
        const perTreenode *node = NodeOf(tree.GetItemData(c));
        if ((node && !ButtonLike(node)) || tree.ItemHasChildren(c))
            continue;
        std::u16string text = tree.GetItemText(c);
        if (node && node->node_name)
            text = cvplat::Utf8ToUtf16(node->node_name);
        if (text == value) {
            SetState(tree, c, kGreen);
            return c;
        }
    }
    return nullptr;
}

// Puts the value below the last item of the path: replaces or joins the values there, or confirms an
// equal one. Null when the list element for the value cannot be made.
HTREEITEM ApplyValue(CV_PARSESTATE_T &state, CTreeCtrl &tree, HTREEITEM last, perTreenode *node, const char16_t *value,
                     std::intptr_t value_item_data, const char *language) {
    node->display_flags |= kValueGiven;
    if (node->bag_type <= kBagNone)
        ReplaceValues(tree, last);
    HTREEITEM container = last;
    if (node->bag_type > kBagNone && node->bag_type <= kBagAlt) {
        state.item = last;
        container = CvDb_PutInLi(&state, node->bag_type == kBagAlt ? language : nullptr, &tree, 0);
    }
    if (!container)
        return nullptr;
    const std::u16string text = value ? std::u16string(value) : std::u16string();
    if (!text.empty() && ConfirmEqualValue(tree, container, text))
        return last;
    const std::string utf8 = cvplat::Utf16ToUtf8(text);
    std::vector<char16_t> standard(std::max(kStandardStringRoom, text.size() + 9), u'\0');
    std::int32_t param_type = node->param_type;
    std::int32_t data_type = node->data_type;
    const bool free_text =
        CvDb_MakeStandardString(node->keyword, node->pointer_destination, &param_type, &data_type, standard.data(),
                                static_cast<std::uint32_t>(standard.size()), utf8.c_str(), nullptr, nullptr) == 1;
    if (value)
        AnnotateParent(tree, last, value, false);
    const std::int32_t image = kStateBlock + (free_text ? CV_MDT_ICON_TEXT : CV_MDT_ICON_PARAM);
    tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text.c_str(), image, image, 0, 0,
                    static_cast<LPARAM>(value_item_data), container, TVI_LAST);
    return last;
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

int32_t CvDbT_ChangeToRed(CTreeCtrl *tree, HTREEITEM *item, intptr_t /*ignored*/, int32_t subtree, intptr_t /*pass_on*/,
                          int32_t picture_count) {
    if (!tree || !item || !*item || !tree->IsItem(*item))
        return 0;
    return TakeOut(*tree, *item, subtree != 0, picture_count);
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

HTREEITEM CvDb_NoteWhackedPath(perTreenode **path, int32_t count, perTreenode *extra, CTreeCtrl *tree,
                               int32_t value_given, const char16_t *value, int32_t remove, void * /*dstrings_tracker*/,
                               intptr_t value_item_data, CV_KWLIST_STRUCT_T * /*change_list*/, int32_t *untouched,
                               void * /*tab_table*/, intptr_t /*ignored*/, int32_t picture_count, const char *language,
                               HTREEITEM parent, int32_t /*region*/, CV_KWLIST_STRUCT_T * /*regions*/, int32_t expand) {
    if (!tree || !parent || !tree->IsItem(parent) || count < 0 || (count > 0 && !path))
        return nullptr;
    StoreGuard lock(StoreMutex());
    CV_PARSESTATE_T state;
    PrepareInsertion(state, tree, parent, language);
    const std::int32_t slot = TreeSlot(*tree);

    HTREEITEM current = parent;
    HTREEITEM last = nullptr;
    perTreenode *last_node = nullptr;
    for (std::int32_t i = 0; i <= count; ++i) {
        perTreenode *element = i < count ? path[i] : extra;
        if (!element || IsTaggedRecord(element))
            continue;
        perTreenode *node = CvDbE_GetVisibleEquivalentTS(element);
        HTREEITEM item = CvDb_RecursiveFindTS(tree, current, reinterpret_cast<std::uintptr_t>(node));
        if (!item) {
            state.item = current;
            item = CvDb_InsertKwPathIntoMetadata(&state, node->keyword, tree, CV_MDT_WHACKED, 1, 0, 0, 0, expand);
        }
        last = item;
        last_node = node;
        if (!item)
            break;
        current = item;
        if (expand)
            tree->Expand(item, TVE_EXPAND);
    }
    if (!last_node)
        return nullptr;

    if (last && remove) {
        TakeOut(*tree, last, true, picture_count);
        ClearUntouched(untouched);
        StoreSlot(last_node, slot, last);
        return last;
    }
    if (last) {
        Confirm(*tree, last, picture_count, untouched);
    } else {
        ClearUntouched(untouched);
        last = CvDb_InsertKwPathIntoMetadata(nullptr, last_node->keyword, tree, CV_MDT_WHACKED, 1, 0, 0, 0, 0);
        if (!last)
            return nullptr;
    }
    if (value_given) {
        ClearUntouched(untouched);
        if (!ApplyValue(state, *tree, last, last_node, value, value_item_data, state.language_code))
            return nullptr;
    }
    StoreSlot(last_node, slot, last);
    return last;
}
