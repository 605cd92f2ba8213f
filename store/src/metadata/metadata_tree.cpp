// The metadata tree of an image: keyword paths and value items inserted into a tree control, their
// node-state colours, and the read-back helpers. The tree and its items are the caller's; the node
// records are the store's, of which only the per-tree item slots and slot-mark bits are written here.
#include "cvstore/metadata_tree.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/attribute_scan.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "metadata/metadata_tree_internal.h"
#include "reader/xml_reader_state.h"
#include "tables/store_state.h"

#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace cvstore::mdtree {

namespace {

// An image index is a state number times this block size plus an icon, so one number carries both.
// Index 469 is state 4 (4 * 115 = 460) with icon 9.
constexpr std::int32_t kStateBlock = 115;
// The mask covers the bits of both marks below, so setting one mark clears the other, and setting
// 0 under the mask clears both.
constexpr UINT kStateImageMask = 0x6000;
constexpr UINT kStateImageBad = 0x2000;
constexpr UINT kStateImageConflict = 0x4000;
constexpr std::int32_t kImageRedText = 4 * kStateBlock + CV_MDT_ICON_TEXT; // 469

} // namespace

// A null parse state gives a default-constructed PState, so the callers need no null check of
// their own. The fields are copied, which keeps later changes to the parse state out of the
// insertion under way.
PState ReadState(void *parse_state) {
    PState p;
    const auto *s = static_cast<const CV_PARSESTATE_T *>(parse_state);
    if (!s)
        return p;
    p.current = s->item;
    p.previous = s->enclosing_item;
    p.compartment = s->compartment;
    p.kind = s->kind;
    p.options = s->options;
    p.override_state = s->metadata_state;
    p.mode = s->tree_kind;
    p.language = s->language_code;
    return p;
}

// Item data is either a record address, 0 or a marker such as -1, -2 or -3. Records are taken to
// lie on 8-byte boundaries, so a value with low bits set (-1, -2 and -3 end in 7, 6 and 5) gives
// null and is not dereferenced.
perTreenode *NodeOf(std::uintptr_t data) {
    return data != 0 && (data & 7) == 0 ? reinterpret_cast<perTreenode *>(data) : nullptr;
}

bool IsNodePointer(const perTreenode *record) {
    return record && (reinterpret_cast<std::uintptr_t>(record) & 7) == 0;
}

bool ButtonLike(const perTreenode *record) {
    return record && CvIsTabOrButtonKind(record->node_type);
}

// The inverse of the image arithmetic: 0 to 114 is state 0, 115 to 229 state 1, 230 to 344 state
// 2, 345 to 459 state 3, and anything from 460 up state 4.
std::int32_t StateOf(std::int32_t image) {
    if (image < kStateBlock)
        return 0;
    if (image < 2 * kStateBlock)
        return 1;
    if (image < 3 * kStateBlock)
        return 2;
    if (image < 4 * kStateBlock)
        return 3;
    return 4;
}

std::int32_t IconOf(std::int32_t image) {
    return image - StateOf(image) * kStateBlock;
}

std::int32_t ImageOf(const CTreeCtrl &tree, HTREEITEM item) {
    int image = 0;
    int selected = 0;
    tree.GetItemImage(item, image, selected);
    return image;
}

// The normal and the selected image are set together, so an item keeps its state colour when it is
// selected.
void SetImage(CTreeCtrl &tree, HTREEITEM item, std::int32_t image) {
    tree.SetItemImage(item, image, image);
}

std::int32_t TreeSlot(const CTreeCtrl &tree) {
    return tree.m_treeSlot.load();
}

// Remembers the item that shows the record in this tree. A slot outside the array or a misaligned
// record is ignored; a null item clears what was remembered.
void StoreSlot(perTreenode *record, std::int32_t slot, HTREEITEM item) {
    if (IsNodePointer(record) && slot >= 0 && slot < CV_TREE_SLOTS)
        record->tree_items[slot] = item;
}

// The answer is a hint: the item may since have moved elsewhere in the tree, so
// CvDbu_findRealMetadataItem checks its position before using it, except for reacquire records.
HTREEITEM SlotItem(const perTreenode *record, std::int32_t slot) {
    return IsNodePointer(record) && slot >= 0 && slot < CV_TREE_SLOTS ? record->tree_items[slot] : nullptr;
}

// Folds the slot into 0 to 6: slot 1 gives 0, slot 7 gives 6 and slot 8 gives 0 again. The second
// addition of 7 keeps the result non-negative for slot 0, whose remainder of -1 becomes 6.
std::uint32_t SlotMarkShift(std::int32_t slot) {
    return static_cast<std::uint32_t>(((slot - 1) % 7 + 7) % 7);
}

// Works on the item first and then, if asked, climbs. State 4 goes to state 0 for a single picture
// and to state 1 for several, so image 469 becomes 9 or 124; states 2 and 3 go to state 1.
void ChangeToGreen(CTreeCtrl &tree, HTREEITEM item, bool ancestors, std::int32_t picture_count) {
    for (HTREEITEM h = item; h && tree.IsItem(h);) {
        const std::int32_t image = ImageOf(tree, h);
        const std::int32_t icon = IconOf(image);
        std::int32_t next = image;
        switch (StateOf(image)) {
        case 4:
            next = picture_count == 1 ? icon : icon + kStateBlock;
            break;
        case 3:
        case 2:
            next = icon + kStateBlock;
            break;
        case 1:
            // An item already in state 1 ends the climb, so its ancestors and siblings stay as
            // they are.
            return;
        default:
            // With several pictures a state 0 item keeps its image but the climb goes on, as an
            // ancestor may still need the change.
            if (picture_count == 1)
                return;
            break;
        }
        SetImage(tree, h, next);
        const std::uintptr_t data = tree.GetItemData(h);
        const HTREEITEM parent = tree.GetParentItem(h);
        const perTreenode *parent_node = parent ? NodeOf(tree.GetItemData(parent)) : nullptr;
        if (NodeOf(data) && parent_node && (parent_node->node_flags & CV_NF_UNIQUE)) {
            // Whacking one child of a unique node takes the others off.
            for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c)) {
                if (c == h)
                    continue;
                // Siblings move by state: 1 becomes 3 and 0 becomes 4, with the icon kept. A
                // sibling with image 124 becomes 354, one with image 9 becomes 469; states 2, 3
                // and 4 are left alone.
                const std::int32_t ci = ImageOf(tree, c);
                if (StateOf(ci) == 1)
                    SetImage(tree, c, IconOf(ci) + 3 * kStateBlock);
                else if (StateOf(ci) == 0)
                    SetImage(tree, c, IconOf(ci) + 4 * kStateBlock);
            }
        }
        // The climb passes through items without data and items with a record. An item holding a
        // marker value is itself changed but ends the climb.
        if (!ancestors || !(data == 0 || NodeOf(data)))
            return;
        h = parent;
    }
}

// Returns the first keyword below parent whose name equals the text byte for byte, or 0. The
// parent itself is not compared, and neither case nor friendly names are considered.
std::uint32_t FindMatchingKeyword(std::uint32_t parent, std::string_view text, std::uint32_t /*depth*/) {
    // Depth first in child order; each level's next keyword waits on an explicit stack, since a
    // vocabulary can be deeper than the thread's stack allows. Every keyword is looked at once at most.
    const auto next_of = [](std::uint32_t x) { return g_kw.siblings[x] == x ? 0 : g_kw.siblings[x]; };
    // A sibling chain ends in 0 or in a keyword that links to itself; next_of turns both into 0.
    std::vector<std::uint32_t> next{g_kw.childs[parent]};
    // The step count bounds the walk by the size of the keyword table, so links that form a ring
    // cannot keep it running.
    for (std::uint32_t steps = 0; !next.empty() && steps <= g_kw.count;) {
        const std::uint32_t x = next.back();
        if (x == 0) {
            next.pop_back();
            continue;
        }
        ++steps;
        // The level's next sibling has to be stored before the children are pushed, because the
        // push changes which entry is at the back.
        next.back() = next_of(x);
        const perTreenode *r = Record(x);
        // A keyword without a record is passed over together with everything below it, since its
        // children are pushed further down.
        if (!r)
            continue;
        if (r->node_name && text == r->node_name)
            return x;
        next.push_back(g_kw.childs[x]);
    }
    return 0;
}

// Climbs from the item past records that are not parameters and writes the value into the label of
// the first parameter or marker item it meets. An item without data or a label over 64 units ends
// the climb with nothing written.
void AnnotateParent(CTreeCtrl &tree, HTREEITEM item, const char16_t *text, bool force) {
    if (!text || !item)
        return;
    const std::u16string_view value(text);
    // Without force, an item that already has children keeps its label. A value over 1024 units is
    // not written in either case.
    if ((tree.ItemHasChildren(item) && !force) || value.size() > 1024)
        return;
    for (HTREEITEM h = item; h; h = tree.GetParentItem(h)) {
        const std::u16string label = tree.GetItemText(h);
        if (label.size() > 64)
            return;
        const std::uintptr_t data = tree.GetItemData(h);
        if (data == 0)
            return;
        const perTreenode *node = NodeOf(data);
        if (node && node->param_type == 0)
            continue;
        // The label is cut at its first equals sign, so a new value replaces the earlier one:
        // Size="1" given 2 becomes Size="2". Without an equals sign the whole label is the name,
        // and an empty name becomes a space.
        const std::u16string_view name = std::u16string_view(label).substr(0, label.find(u'='));
        const std::u16string annotated =
            std::u16string(name.empty() ? u" " : name) + u"=\"" + std::u16string(value) + u"\"";
        tree.SetItemText(h, annotated.c_str());
        return;
    }
}

// Finds the first item below the start whose data is exactly this record. The start itself is not
// compared; a null start means the tree's first top-level item.
HTREEITEM MetaDescendant(const CTreeCtrl &tree, HTREEITEM below, const perTreenode *record) {
    if (!record)
        return nullptr;
    const HTREEITEM start = below ? below : tree.GetRootItem();
    if (!start)
        return nullptr;
    // Depth first in item order, each level's next item on an explicit stack: a tree can be deeper than
    // the thread's stack allows.
    std::vector<HTREEITEM> next{tree.GetChildItem(start)};
    while (!next.empty()) {
        const HTREEITEM c = next.back();
        if (!c) {
            next.pop_back();
            continue;
        }
        next.back() = tree.GetNextSiblingItem(c);
        const std::uintptr_t data = tree.GetItemData(c);
        if (data == reinterpret_cast<std::uintptr_t>(record))
            return c;
        const perTreenode *node = NodeOf(data);
        // Items without data and parameter items are compared but not entered, so a record below a
        // parameter's item is not found here. Marker items are entered.
        if (data == 0 || (node && node->param_type != 0))
            continue;
        next.push_back(tree.GetChildItem(c));
    }
    return nullptr;
}

} // namespace cvstore::mdtree

using namespace cvstore::mdtree;

// The result tells the caller what is there: 0 means no value is in the way, 1 that the item has
// children but not this one, 2 that the record's item was found or the list is full, and 3 that an
// item with the text was found. With 2 for a full list, found is not set.
int32_t CvDb_FindListItem(void *parse_state, CTreeCtrl *tree_control, HTREEITEM item, const char16_t *text,
                          perTreenode *record, HTREEITEM *found, HTREEITEM *found_parent, int32_t *list_index,
                          intptr_t /*unused*/) {
    if (!tree_control || !item)
        return 0;
    CTreeCtrl &tree = *tree_control;
    const PState p = ReadState(parse_state);
    HTREEITEM no_item = nullptr;
    HTREEITEM no_parent = nullptr;
    // The optional outputs are pointed at locals, so the code below can write through them without
    // checking.
    if (!found)
        found = &no_item;
    if (!found_parent)
        found_parent = &no_parent;
    const perTreenode *node = NodeOf(tree.GetItemData(item));
    if (!node)
        return 0;
    const std::uint8_t bag = node->bag_type;
    const bool list = bag == 2 || bag == 3 || bag == 4;
    // Looks for the record instead of the text: 0 when the item has no children at all, 1 when it
    // has some but none shows the record, 2 when one does.
    const auto by_record = [&]() -> std::int32_t {
        if (!tree.ItemHasChildren(item))
            return 0;
        if (HTREEITEM f = CvDb_RecursiveFindTS(&tree, item, reinterpret_cast<std::uintptr_t>(record))) {
            *found = f;
            return 2;
        }
        return 1;
    };
    // With a position given, only the element at that index is compared. The index counts from 0,
    // so 2 means the third child. A missing element or one without children gives 0, meaning the
    // value can go in.
    if (list && list_index && (bag == 3 || p.mode != 0)) {
        HTREEITEM element = tree.GetChildItem(item);
        for (std::int32_t i = 0; element && i < *list_index; ++i)
            element = tree.GetNextSiblingItem(element);
        if (!element || !text)
            return 0;
        if (!tree.ItemHasChildren(element))
            return 0;
        return CvDb_FindLeafItemByText(nullptr, &tree, element, text, nullptr, found, found_parent);
    }
    // Without a position to go by, a list of this type is not searched and takes the value as new.
    if (bag == 4)
        return 0;
    if (bag == 2 || bag == 3) {
        if (!text)
            return by_record();
        bool any = false;
        bool every_had_children = true;
        for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c)) {
            any = true;
            // An element without children has room, so it is offered as the place for the value.
            // The scan still continues, because a later element may already hold the text; if
            // several are empty, the last one is offered.
            if (!tree.ItemHasChildren(c)) {
                *found_parent = c;
                *found = nullptr;
                every_had_children = false;
                continue;
            }
            // The values of a list lie two levels down: the list's item, its elements, then the
            // value inside an element.
            for (HTREEITEM g = tree.GetChildItem(c); g; g = tree.GetNextSiblingItem(g))
                if (tree.GetItemText(g) == text) {
                    *found_parent = c;
                    *found = g;
                    return 3;
                }
        }
        // An empty list has room for the value: only a list whose every element is taken counts as full.
        return any && every_had_children ? 2 : 0;
    }
    if (text) {
        if (!tree.ItemHasChildren(item))
            return 0;
        // For a parameter that is no list, the text is tried first and the record only when the
        // text is absent. With neither found, the existing children make the answer 1, which the
        // inserting code treats as a second value.
        if (CvDb_FindLeafItemByText(nullptr, &tree, item, text, nullptr, found, found_parent) == 3)
            return 3;
        return record ? by_record() : 1;
    }
    return record ? by_record() : 0;
}

namespace {

// The parent keyword of k, or 0 for a namespace root and a top-level keyword.
std::uint32_t ParentKeyword(std::uint32_t k) {
    if (k == 0 || k >= g_kw.count)
        return 0;
    const std::uint32_t parent = g_kw.parents[k];
    // A keyword that is its own parent ends the climb, and so does a parent outside the table,
    // which keeps callers from indexing past the end.
    return parent == k || parent >= g_kw.count ? 0 : parent;
}

std::u16string FriendlyLabel(std::uint32_t keyword, const char *language) {
    std::u16string buffer(255, u'\0');
    for (;;) {
        const char16_t *name = CvDbE_GetFriendlyName(keyword, language, 0, "mdfn", buffer.data(),
                                                     static_cast<std::int32_t>(buffer.size()));
        if (!name)
            return cvplat::Utf8ToUtf16(NameOf(keyword));
        const std::size_t length = std::char_traits<char16_t>::length(name);
        // A name that comes within two units of the buffer size may have been cut, so it is
        // fetched again into a buffer twice as large. With 255 units, a length of 252 is accepted
        // and 253 leads to a retry with 510.
        if (length + 2 < buffer.size())
            return std::u16string(name, length);
        buffer.assign(buffer.size() * 2, u'\0');
    }
}

// Brings a red parent back to black when a tag is confirmed below it.
void ReviveParent(CTreeCtrl &tree, HTREEITEM parent, const PState &p, std::int32_t mode, std::int32_t depth) {
    // This applies to the keyword asked for, at depth 0, and not to ancestors made on the way to
    // it. The single-picture form is used, so state 4 goes back to state 0 and the climb stops at
    // the first ancestor already in state 0 or 1.
    if (depth == 0 && mode == 0 && p.mode == 0 && parent && StateOf(ImageOf(tree, parent)) == 4)
        ChangeToGreen(tree, parent, true, 1);
}

// Without a parent the top-level items are searched one after another, as a tree may have more
// than one.
HTREEITEM FindUnder(CTreeCtrl &tree, HTREEITEM parent, const perTreenode *node) {
    const auto data = reinterpret_cast<std::uintptr_t>(node);
    if (parent)
        return CvDb_RecursiveFindTS(&tree, parent, data);
    for (HTREEITEM top = tree.GetRootItem(); top; top = tree.GetNextSiblingItem(top))
        if (HTREEITEM found = CvDb_RecursiveFindTS(&tree, top, data))
            return found;
    return nullptr;
}

// One level of a keyword path being inserted: the node shown for the keyword, and either the item it goes
// below or (ancestor set) the ancestor whose own path gives that item.
struct PathLevel {
    perTreenode *n = nullptr;
    // When set, a keyword without a usable parent goes straight below the current item, without
    // weighing the previous one.
    std::int32_t start_at_current = 0;
    // 0 for the keyword asked for and one more for each ancestor above it.
    std::int32_t depth = 0;
    // Null together with ancestor 0 means the item goes to the top level of the tree.
    HTREEITEM parent = nullptr;
    std::uint32_t ancestor = 0;
};

// Where the keyword's item goes; false when the keyword gets no item.
bool PlacePathLevel(const PState &p, std::uint32_t keyword, CTreeCtrl &tree, PathLevel &level) {
    // A path cannot be longer than the keyword table, so a depth beyond its count means the parent
    // links form a ring, and the climb stops.
    if (keyword == 0 || keyword >= g_kw.count || static_cast<std::uint32_t>(level.depth) > g_kw.count)
        return false;
    perTreenode *own = Record(keyword);
    if (!IsNodePointer(own))
        return false;
    const std::uintptr_t hint = p.current ? tree.GetItemData(p.current) : 0;
    perTreenode *n = CvDbE_GetVisibleEquivalentTS(own);
    level.n = n;
    // A keyword shown through an equivalent is placed at the current item. The setting stays on
    // for the ancestors, since InsertKwPath hands it to the next level.
    if (n != own)
        level.start_at_current = 1;
    const std::int32_t start_at_current = level.start_at_current;

    // The parent is that of the visible equivalent, not of the keyword passed in, and is itself
    // replaced by its own visible equivalent, so hidden keywords do not become items on the path.
    const std::uint32_t parent_keyword = ParentKeyword(CvDbu_FindVisibleEquivalent(keyword));
    perTreenode *pn = parent_keyword ? CvDbE_GetVisibleEquivalentTS(Record(parent_keyword)) : nullptr;
    if (pn && !IsNodePointer(pn))
        pn = nullptr;

    HTREEITEM parent = nullptr;
    const bool list_parameter = pn && pn->param_type != 0 && pn->bag_type >= 2 && pn->bag_type <= 4;
    // With no parent keyword, or with a list parameter as parent, the place comes from the parse
    // position: the item being read is already the right element of the list.
    if (!pn || list_parameter) {
        if (start_at_current) {
            parent = p.current;
        } else {
            std::uintptr_t previous_data = p.previous ? tree.GetItemData(p.previous) : 0;
            if (const perTreenode *pd = NodeOf(previous_data); pd && pd->param_type != 0)
                previous_data = 0;
            parent = p.current;
            // The previous item is preferred when it has data and is no parameter, provided the
            // current item holds no marker value. Otherwise the current item is the parent.
            if ((hint == 0 || NodeOf(hint)) && previous_data != 0)
                parent = p.previous;
        }
    } else if (p.current && NodeOf(tree.GetItemData(p.current)) == pn) {
        // The current item already shows the parent, so nothing has to be made above. The
        // enclosing item is tried next, but not while a compartment is read with one of the three
        // markers on the current item.
        parent = p.current;
    } else if (p.previous && NodeOf(tree.GetItemData(p.previous)) == pn &&
               !(p.compartment != 0 &&
                 (hint == static_cast<std::uintptr_t>(-1) || hint == static_cast<std::uintptr_t>(-2) ||
                  hint == static_cast<std::uintptr_t>(-3)))) {
        parent = p.previous;
    } else {
        // Neither known item shows the parent, so the parent keyword needs its own path first;
        // InsertKwPath takes it up from here.
        level.ancestor = pn->keyword;
    }
    level.parent = parent;
    return true;
}

// Inserts the level's node below parent, or finds it there.
HTREEITEM InsertPathLevel(const PState &p, const PathLevel &level, HTREEITEM parent, CTreeCtrl &tree, std::int32_t mode,
                          std::int32_t blue, std::int32_t expand) {
    perTreenode *n = level.n;
    const std::int32_t depth = level.depth;
    const std::int32_t slot = TreeSlot(tree);
    const perTreenode *parent_node = parent ? NodeOf(tree.GetItemData(parent)) : nullptr;
    // A new item is made without looking for an old one below a parent of parallel elements, and
    // for the requested keyword outside a compartment when option bit 0x20 is set. The same
    // keyword can then appear several times side by side.
    const bool always_new = (parent_node && (parent_node->node_flags2 & CV_NF2_PARALLEL_ELEMENT)) ||
                            (depth == 0 && p.compartment == 0 && (p.options & 0x20));
    if (!always_new) {
        if (HTREEITEM found = FindUnder(tree, parent, n)) {
            ReviveParent(tree, parent, p, mode, depth);
            if (mode == CV_MDT_WHACKED)
                CvDb_SetMetadataItemState(&tree, found, mode, p.override_state);
            // The item found becomes the remembered one for this tree, so that later look-ups
            // through the slot start from it.
            StoreSlot(n, slot, found);
            return found;
        }
    }
    ReviveParent(tree, parent, p, mode, depth);

    std::int32_t image;
    // A parameter's colour depends on the mode alone. For other keywords an override from 1 to 4
    // wins; next, blue or presence in other images gives state 2 (230), and only then does the
    // mode choose between 0, 115 and 460.
    if (n->param_type != 0) {
        image = CV_MDT_ICON_PARAM;
        if (mode == CV_MDT_WHACKED)
            image += 115;
        else if (mode == CV_MDT_REMOVED)
            image += 460;
    } else {
        image = ButtonLike(n) ? CV_MDT_ICON_BUTTON : CV_MDT_ICON_KEYWORD;
        if (p.override_state >= 1 && p.override_state <= 4)
            image += p.override_state * 115;
        else if (!blue && mode != CV_MDT_IN_OTHERS)
            image += mode == CV_MDT_NEWLY_ADDED || mode == CV_MDT_WHACKED ? 115 : mode == CV_MDT_REMOVED ? 460 : 0;
        else
            image += 230;
    }

    // A module root stands for its whole namespace: its children go straight below the parent.
    if (n->root == n->keyword && (n->node_flags2 & CV_NF2_IS_MODULE)) {
        // The slot gets the parent item, so a look-up of the module root leads to where its
        // children actually are.
        StoreSlot(n, slot, parent);
        return parent;
    }

    const std::uint32_t shift = SlotMarkShift(slot);
    // A new item starts without the tree's two mark bits in the record: slot 1 clears bits 8 and
    // 24, slot 7 clears bits 14 and 30. Slots seven apart share their bits.
    n->spare_flags &= ~((1u << (24 + shift)) | (1u << (8 + shift)));
    const std::u16string label = FriendlyLabel(n->keyword, p.language);
    HTREEITEM item =
        tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE, label.c_str(), image,
                        image, 0, 0, reinterpret_cast<LPARAM>(n), parent ? parent : TVI_ROOT, TVI_LAST);
    if (item) {
        tree.SetItemState(item, 0, kStateImageMask);
        // The expansion comes after the insertion, because an item without children has nothing to
        // expand.
        if (expand && parent)
            for (HTREEITEM h = parent; h; h = tree.GetParentItem(h))
                tree.Expand(h, TVE_EXPAND);
    }
    // If the insertion failed this stores null, so the slot does not keep pointing at an older
    // item.
    StoreSlot(n, slot, item);
    return item;
}

// The item of the keyword, with the items of the ancestors it needs made first. The ancestors that wait
// for their own paths are collected by climbing and inserted from the top down: a call per level would
// not survive a deep tree.
HTREEITEM InsertKwPath(const PState &p, std::uint32_t keyword, CTreeCtrl &tree, std::int32_t mode, std::int32_t blue,
                       std::int32_t start_at_current, std::int32_t depth, std::int32_t expand) {
    std::vector<PathLevel> waiting;
    HTREEITEM item = nullptr;
    for (PathLevel level{nullptr, start_at_current, depth};;) {
        // A level that cannot be placed ends the climb with a null item. Levels already waiting
        // are still inserted, the topmost of them searched for in the whole tree and otherwise
        // added at the top level.
        if (!PlacePathLevel(p, keyword, tree, level))
            break;
        if (level.ancestor == 0) {
            item = InsertPathLevel(p, level, level.parent, tree, mode, blue, expand);
            break;
        }
        // For C below B below A with none of them at hand, C and then B wait here while A is
        // placed; the loop after this one then inserts B below A and C below B.
        waiting.push_back(level);
        keyword = level.ancestor;
        level = PathLevel{nullptr, level.start_at_current, level.depth + 1};
    }
    for (auto w = waiting.rbegin(); w != waiting.rend(); ++w)
        item = InsertPathLevel(p, *w, item, tree, mode, blue, expand);
    return item;
}

} // namespace

HTREEITEM CvDb_InsertKwPathIntoMetadata(void *parse_state, uint32_t keyword, CTreeCtrl *tree, int32_t mode,
                                        intptr_t /*pass_through*/, int32_t blue, int32_t start_at_current,
                                        int32_t depth, int32_t expand) {
    if (!tree)
        return nullptr;
    // A negative depth is raised to 0: PlacePathLevel compares the depth as an unsigned number and
    // would refuse it as far too large.
    return InsertKwPath(ReadState(parse_state), keyword, *tree, mode, blue, start_at_current, depth < 0 ? 0 : depth,
                        expand);
}

namespace {

// Looks for the value's item already in the tree: under the parameter's own item for a list, by its text
// under the parent for a leaf. The answer is that of CvDb_FindListItem / CvDb_FindLeafItemByText.
std::int32_t FindValueItem(void *parse_state, CTreeCtrl &tree, HTREEITEM parent, const char16_t *value,
                           perTreenode *parameter, perTreenode *item_node, HTREEITEM *found, HTREEITEM *found_parent,
                           std::int32_t *list_index) {
    // For this list type the values are compared by text directly below the given parent, without
    // looking for the parameter's own item.
    if (parameter->bag_type == 4)
        return parent && value
                   ? CvDb_FindLeafItemByText(parse_state, &tree, parent, value, parameter, found, found_parent)
                   : 0;
    // The parameter's item is the parent itself or its nearest ancestor with that record. If there
    // is none it stays null, and CvDb_FindListItem answers 0, so the value counts as new.
    HTREEITEM own_item = nullptr;
    for (HTREEITEM h = parent; h; h = tree.GetParentItem(h))
        if (NodeOf(tree.GetItemData(h)) == parameter) {
            own_item = h;
            break;
        }
    // A value entered into one element of a sequence is matched against that element only: equal values at
    // other positions (a prime lens's "50 50 1.8 1.8") are values of their own, whatever index the caller keeps.
    std::int32_t position = 0;
    if (parameter->bag_type == 3 && own_item && parent != own_item && tree.GetParentItem(parent) == own_item) {
        // The position is the number of siblings before the parent: for the fourth element it is
        // 3. It replaces the caller's pointer with that of a local, so the caller's own index is
        // not changed.
        for (HTREEITEM c = tree.GetChildItem(own_item); c && c != parent; c = tree.GetNextSiblingItem(c))
            ++position;
        list_index = &position;
    }
    return CvDb_FindListItem(parse_state, &tree, own_item, value, item_node, found, found_parent, list_index, 0);
}

// A value present once more when adding, striking out or removing: the items of the parameter and its
// equivalents take the mode's state instead of a new item.
void MarkEquivalentItems(CTreeCtrl &tree, HTREEITEM parent, perTreenode *parameter, std::int32_t slot,
                         std::int32_t mode, std::int32_t *counter) {
    const std::int32_t block = mode == CV_MDT_REMOVED ? 460 : 115;
    perTreenode *m = parameter;
    // Follows the equivalence links until they end, return to the parameter or point to
    // themselves. The step limit covers links that form a ring without passing through the
    // parameter again.
    for (std::uint32_t steps = 0; m && steps < g_kw.count; ++steps) {
        if (HTREEITEM real = CvDbu_findRealMetadataItem(&tree, parent, SlotItem(m, slot), m)) {
            // The icon is kept and its old state dropped before the new block is added, so marking
            // twice gives the same image: 9 becomes 124, and 124 stays 124.
            SetImage(tree, real, IconOf(ImageOf(tree, real)) + block);
            ++*counter;
        }
        const std::uint32_t next = m->equivalence_link;
        if (next == 0 || next == parameter->keyword || next == m->keyword || next >= g_kw.count)
            break;
        m = Record(next);
    }
}

// A second value where one is allowed: the parent shows a conflict (struck out, or an equivalence of a
// non-list) or a bad value, and its ancestors follow.
void MarkParentOfSecondValue(const PState &p, CTreeCtrl &tree, HTREEITEM parent, const char16_t *value,
                             const perTreenode *parameter, std::int32_t mode, std::int32_t text_flag,
                             std::int32_t green, std::int32_t *result_flags) {
    const std::uint8_t bag = parameter->bag_type;
    std::int32_t parent_image;
    // A type 3 list does not count as a conflict, so a second value there takes the bad-value
    // branch below.
    const bool conflict =
        (mode == CV_MDT_WHACKED && bag != 3) || ((p.kind & 0xF) == 3 && parameter->equivalence_link != 0 && bag != 3);
    if (conflict) {
        // All values below the parent turn to the red text image, whatever icon they had, so the
        // new one inserted afterwards stands out from them.
        for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
            SetImage(tree, c, kImageRedText);
        if (mode != CV_MDT_WHACKED) {
            for (HTREEITEM h = parent; h; h = tree.GetParentItem(h)) {
                if (NodeOf(tree.GetItemData(h)))
                    tree.SetItemState(h, kStateImageConflict, kStateImageMask);
                // The climb stops at an ancestor already shown as bad, so a conflict does not hide
                // that image. The state bits of that ancestor have been set by then.
                if (IconOf(ImageOf(tree, h)) == CV_MDT_ICON_BAD)
                    break;
                SetImage(tree, h, CV_MDT_ICON_CONFLICT);
            }
            AnnotateParent(tree, parent, value, true);
            parent_image = CV_MDT_ICON_CONFLICT;
            tree.SetItemState(parent, kStateImageConflict, kStateImageMask);
        } else {
            parent_image = ImageOf(tree, parent);
        }
    } else {
        parent_image = text_flag ? CV_MDT_ICON_BAD_TEXT : CV_MDT_ICON_BAD;
        *result_flags |= CV_MDT_RESULT_BAD;
        // This also changes the parent's own image. The SetImage at the end comes later and
        // decides the parent's final image from text_flag and green.
        CvDb_MarkBadAncestors(&tree, parent);
        tree.SetItemState(parent, kStateImageBad, kStateImageMask);
    }
    if (green == 1)
        parent_image += 115;
    SetImage(tree, parent, parent_image);
}

// The value's own item, with the icon of its kind (bad, node value, text or parameter).
HTREEITEM InsertValueItem(CTreeCtrl &tree, HTREEITEM parent, const char16_t *value, perTreenode *item_node,
                          std::int32_t slot, std::int32_t bad, std::int32_t text_flag, std::int32_t green,
                          std::int32_t *counter, std::int32_t *result_flags) {
    // Bad comes before all else; then a value with a record gets the node-value icon, and one
    // without gets the text or parameter icon. Green adds 115, which moves the icon to state 1.
    std::int32_t image;
    if (bad)
        image = text_flag ? CV_MDT_ICON_BAD_TEXT : CV_MDT_ICON_BAD;
    else
        image = item_node ? CV_MDT_ICON_NODE_VALUE : text_flag ? CV_MDT_ICON_TEXT : CV_MDT_ICON_PARAM;
    if (green != 0)
        image += 115;
    if (bad) {
        *result_flags |= CV_MDT_RESULT_BAD;
        CvDb_MarkBadAncestors(&tree, parent);
    }
    HTREEITEM item =
        tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE, value ? value : u"",
                        image, image, 0, 0, reinterpret_cast<LPARAM>(item_node), parent ? parent : TVI_ROOT, TVI_LAST);
    if (!item)
        return nullptr;
    if (bad)
        tree.SetItemState(item, kStateImageBad, kStateImageMask);
    // Counted only once the item exists, so a failed insertion leaves the caller's count right.
    // The bad flag and the marked ancestors remain in that case.
    ++*counter;
    if (IsNodePointer(item_node))
        StoreSlot(item_node, slot, item);
    return item;
}

} // namespace

// Looks for the value first, then either restates what is there, inserts a keyword path, or adds a
// value item. The counter rises for added value items and for equivalents that are restated, not
// when an existing value is found or a keyword path is inserted.
HTREEITEM CvDb_InsertMetadataTreeItem(void *parse_state, CTreeCtrl *tree, HTREEITEM parent, const char16_t *value,
                                      int32_t text_flag, perTreenode *parameter, perTreenode *item_node,
                                      perTreenode * /*unused_node*/, int32_t bad, int32_t mode, int32_t *counter,
                                      int32_t green, const char * /*unused_text*/, int32_t *result_flags,
                                      int32_t *list_index, intptr_t /*unused1*/, intptr_t /*unused2*/) {
    if (!tree || !IsNodePointer(parameter) || !counter || !result_flags)
        return nullptr;
    const PState p = ReadState(parse_state);
    const std::int32_t slot = TreeSlot(*tree);

    HTREEITEM found = nullptr;
    HTREEITEM found_parent = nullptr;
    std::int32_t r =
        FindValueItem(parse_state, *tree, parent, value, parameter, item_node, &found, &found_parent, list_index);
    // Outside mode 0 an existing value changes its state instead of being added again. For a full
    // list without the value found is null, so nothing is inserted and null is returned.
    if (r >= 2 && mode != 0) {
        if (found)
            CvDb_SetMetadataItemState(tree, found, mode, p.override_state);
        return found;
    }
    // Parameters of this data type may hold further values: the answer is treated as free room, so
    // neither the equivalents nor the parent are marked.
    if (r == 1 && parameter->data_type == 20)
        r = 0;
    if (r == 1 && (mode == CV_MDT_NEWLY_ADDED || mode == CV_MDT_WHACKED || mode == CV_MDT_REMOVED)) {
        MarkEquivalentItems(*tree, parent, parameter, slot, mode, counter);
        return nullptr;
    }
    if (r == 3)
        return found;

    if (value) {
        const std::string text = cvplat::Utf16ToUtf8(value);
        // A text that names a keyword below the parameter is a choice from the vocabulary, so that
        // keyword's path is inserted instead of a free text item. No parent is passed; the place
        // comes from the parse state.
        if (const std::uint32_t choice = FindMatchingKeyword(parameter->keyword, text, 0))
            return CvDb_InsertKwPathIntoMetadata(parse_state, choice, tree, mode, 0, 0, 0, 0, 0);
    }
    AnnotateParent(*tree, parent, value, true);
    if (r == 1 && parent)
        MarkParentOfSecondValue(p, *tree, parent, value, parameter, mode, text_flag, green, result_flags);
    return InsertValueItem(*tree, parent, value, item_node, slot, bad, text_flag, green, counter, result_flags);
}

void CvDb_SetMetadataItemState(CTreeCtrl *tree, HTREEITEM item, int32_t mode, int32_t state_override) {
    if (!tree || !item || !tree->IsItem(item))
        return;
    const std::int32_t image = ImageOf(*tree, item);
    const std::int32_t icon = IconOf(image);
    const std::int32_t state = StateOf(image);
    std::int32_t next;
    // An override from 1 to 4 wins over the mode. Otherwise removal moves any state to 4, while
    // striking out moves states 2, 3 and 4 to 1 and leaves 0 and 1 alone; other modes change
    // nothing. Image 469 struck out becomes 124.
    if (state_override >= 1 && state_override <= 4)
        next = icon + state_override * 115;
    else if (mode == CV_MDT_REMOVED && state != 4)
        next = icon + 460;
    else if (mode == CV_MDT_WHACKED && state != 0 && state != 1)
        next = icon + 115;
    else
        return;
    SetImage(*tree, item, next);
}

void CvDb_MarkBadAncestors(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree)
        return;
    // The item itself is included. The whole image is compared, not just the icon, so only a text
    // item in its plain state gets the bad-text icon; the others get the bad icon and lose their
    // state block.
    for (HTREEITEM h = item; h && tree->IsItem(h); h = tree->GetParentItem(h))
        SetImage(*tree, h, ImageOf(*tree, h) == CV_MDT_ICON_TEXT ? CV_MDT_ICON_BAD_TEXT : CV_MDT_ICON_BAD);
}

HTREEITEM CvDbu_findRealMetadataItem(CTreeCtrl *tree, HTREEITEM below, HTREEITEM remembered, perTreenode *record) {
    if (!tree || !below || !IsNodePointer(record))
        return nullptr;
    HTREEITEM result = nullptr;
    if (remembered) {
        // For a reacquire record the remembered item is returned without checking where it sits.
        if (record->node_flags2 & CV_NF2_REACQUIRE) {
            result = remembered;
        } else {
            // The remembered item counts only if it lies under the given item with no button and
            // no item of the same record in between. Otherwise it belongs to another branch and
            // the tree is searched instead.
            for (HTREEITEM h = tree->GetParentItem(remembered); h; h = tree->GetParentItem(h)) {
                if (h == below) {
                    result = remembered;
                    break;
                }
                const perTreenode *node = NodeOf(tree->GetItemData(h));
                if (node == record || ButtonLike(node))
                    break;
            }
        }
    }
    if (!result)
        result = MetaDescendant(*tree, below, record);
    // The slot is updated even when nothing was found, so an outdated item does not survive there.
    StoreSlot(record, TreeSlot(*tree), result);
    return result;
}

// Returns how many button-like items without a compartment lie in the subtree, the item itself
// included, and expands the items that have such a button below them. A button of this kind with
// two more directly below it gives 3 and is expanded.
int32_t CvDb_ExpandAllCvmd(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item)
        return 0;
    // Children before their parent, each open item on an explicit stack with its next child and the sum
    // of its finished children: a tree can be deeper than the thread's stack allows.
    struct Open {
        HTREEITEM item;
        const perTreenode *node;
        HTREEITEM next;
        std::int32_t sum;
    };
    std::vector<Open> open;
    const auto enter = [&](HTREEITEM h) {
        const perTreenode *node = NodeOf(tree->GetItemData(h));
        // A button that stands for a compartment is not entered: its children are neither counted
        // nor expanded.
        const bool sealed = ButtonLike(node) && node->compartment != 0;
        open.push_back({h, node, sealed ? nullptr : tree->GetChildItem(h), 0});
    };
    enter(item);
    std::int32_t sum = 0;
    while (!open.empty()) {
        Open &top = open.back();
        if (top.next) {
            const HTREEITEM c = top.next;
            // The next sibling must be stored before enter is called, because its push can move
            // the vector's storage and leave the reference top dangling.
            top.next = tree->GetNextSiblingItem(c);
            enter(c);
            continue;
        }
        const bool button = ButtonLike(top.node);
        // The item's own count is added after this test, so a button with nothing countable below
        // it stays closed.
        if (!(button && top.node->compartment != 0) && top.sum != 0)
            tree->Expand(top.item, TVE_EXPAND);
        sum = top.sum + (button && top.node->compartment == 0 ? 1 : 0);
        open.pop_back();
        // The finished subtree is added to its parent. The last item closed is the one passed in,
        // so sum then holds the total.
        if (!open.empty())
            open.back().sum += sum;
    }
    return sum;
}

uint32_t CvDbu_FindVisibleEquivalent(uint32_t keyword) {
    perTreenode *r = keyword < g_kw.count ? Record(keyword) : nullptr;
    // A number outside the table or without a record comes back unchanged, so callers can go on
    // with the result but still have to check its range.
    return r ? VisibleEquivalentOf(r)->keyword : keyword;
}

// Appends the record's visible equivalent and then its ancestors, nearest first, up to a keyword
// without a parent. Returns 1 for a missing list or an unusable record, otherwise 0.
int32_t CvDbE_MakeTagPath(perTreenode *record, CV_KWLIST_STRUCT_T *list) {
    if (!IsNodePointer(record) || !list)
        return 1;
    StoreGuard lock(StoreMutex());
    perTreenode *n = record;
    for (std::uint32_t steps = 0; n && steps <= g_kw.count; ++steps) {
        n = CvDbE_GetVisibleEquivalentTS(n);
        const auto key = reinterpret_cast<std::uintptr_t>(n);
        bool repeated = false;
        // The check runs before the append and covers what the caller had in the list already. A
        // node met again is taken off the end after being appended, and the path stops there,
        // which also ends a ring of equivalents.
        for (std::int32_t i = 0; i < list->count; ++i)
            if (list->keys[i] == key)
                repeated = true;
        CvMarkup_ModifyKwList(list, key, 1, CV_KW_APPEND, "patH");
        if (repeated) {
            CvMarkup_DelFromKwList(list, list->count - 1, 1);
            break;
        }
        const std::uint32_t parent = ParentKeyword(n->keyword);
        if (parent == 0)
            break;
        n = Record(parent);
    }
    return 0;
}

int32_t CvDb_XMLtoTree(const char *xml, CTreeCtrl *tree, uint32_t kind, CV_ERROR_STRUCT_T *errors,
                       const char16_t *label) {
    if (!xml || !tree)
        return 0;
    HTREEITEM root = tree->GetRootItem();
    // An empty tree gets a top item first, since the reader needs an item to insert below; a tree
    // that has one keeps it, and the label is then not used.
    if (!root)
        root = tree->InsertItem(TVIF_TEXT | TVIF_PARAM, label ? label : u"", 0, 0, 0, 0, 0, TVI_ROOT, TVI_LAST);
    // The reader blanks bad elements in place: it works on a copy so the caller's text stays as given.
    std::string text(xml);
    CV_KWLIST_STRUCT_T uris{};
    CvMarkup_AddString(&uris, "No Uri");
    if (uris.values && uris.count > 0)
        uris.values[0] = 6;
    // The reader receives the addresses of these two locals as integers, so both must stay in
    // scope until the call returns.
    std::int32_t inserted = 0;
    std::int32_t record[8] = {};
    const std::int32_t result = CvDbE_ProcessXMLString(
        text.data(), tree, root, 0, static_cast<std::int32_t>(kind), u"", 0, 0, 0, errors, nullptr, 0, 0, 0, 0, 0,
        u"en", "en", &uris, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, reinterpret_cast<std::intptr_t>(&inserted),
        reinterpret_cast<std::intptr_t>(record), 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    // The list belongs to this function and is released once the reader is done. The reader's
    // result is handed on unchanged, while 0 is also the answer for a missing text or tree.
    CvMarkup_FreeKwAllocList(&uris);
    return result;
}
