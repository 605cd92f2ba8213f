// The tag trees' shared item functions: selections, folding, the kinds of node a branch shows, what
// the context menus offer, the metadata trees' marks and copies, and moderation bits.
#include "tagtrees/tree_items.h"

#include "controls/confirm_changes_dlg.h"
#include "controls/xbutton_xp.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/node_record.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/tree_utilities.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Walks tree controls recursively to collect, clear, fold, classify, mark and copy items, and
// changes the flags of the nodes behind them. An item's data leads to a node record or, with
// tagged low bits, to a value record; node records in turn hold their item handles by tree slot,
// so a copy has to set both directions. A click goes through GatherTreeSelection, which fills its
// list with CollectSelectedTreeItems. ChangeSelectedNodeFlags repeats that walk, applies one
// operation to the nodes found and then redraws the icons of the trees that show them.
constexpr UINT kSelectionStates = TVIS_SELECTED | TVIS_FOCUSED;
// Item data of a value item: the value record's address with these low bits.
constexpr std::uintptr_t kValueItemTag = 5;
// The longest label a copy carries.
constexpr std::size_t kMaxCopiedLabel = 1048575;
// The moderation word's read-only bit, which tells whether a toggle sets or clears.
constexpr std::uint32_t kReadOnlyBit = 4;
// The image of an attractor item in the All Tags tree.
constexpr int kAttractorImage = 22;

// Returns -1 when the tree gives no image, which matches none of the image numbers tested here.
int ImageOf(CTreeCtrl &tree, HTREEITEM item) {
    int image = 0, selected = 0;
    return tree.GetItemImage(item, image, selected) ? image : -1;
}

bool IsTabMakingImage(int image) {
    return image == 1 || image == 2 || image == 11 || image == 78 || image == 79;
}

// The value record of a value item's data, null for any other data.
double *ValueRecordOf(DWORD_PTR data) {
    // Records are 8-byte aligned, so their three low bits are free for the tag: data 0x20005 gives
    // the record at 0x20000. Values below 0x1000 are refused as addresses.
    if (data < 0x1000 || (data & 7) != kValueItemTag)
        return nullptr;
    return reinterpret_cast<double *>(data - kValueItemTag);
}

CV_KWLIST_STRUCT_T *ValueListOf(CTreeCtrl &tree) {
    return static_cast<CV_KWLIST_STRUCT_T *>(tree.m_regions.load());
}

HTREEITEM InsertCopy(CTreeCtrl &dest, HTREEITEM parent, const std::u16string &label, int image, int selected,
                     DWORD_PTR data) {
    const std::u16string text = label.size() > kMaxCopiedLabel ? label.substr(0, kMaxCopiedLabel) : label;
    return dest.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text.c_str(), image, selected, 0,
                           0, static_cast<LPARAM>(data), parent, TVI_LAST);
}

// Copies the item and, down to `levels` further levels, its children as they are: no value, slot or mark.
void CopyPlainItems(CTreeCtrl &source, HTREEITEM item, CTreeCtrl &dest, HTREEITEM parent, int levels) {
    int image = 0, selected = 0;
    source.GetItemImage(item, image, selected);
    const HTREEITEM copy =
        InsertCopy(dest, parent, source.GetItemText(item), image, selected, source.GetItemData(item));
    if (!copy || levels == 0)
        return;
    // The level count drops by one per generation: called with 1, the item and its children are
    // copied and its grandchildren are not.
    for (HTREEITEM child = source.GetChildItem(item); child; child = source.GetNextSiblingItem(child))
        CopyPlainItems(source, child, dest, copy, levels - 1);
}

} // namespace

// A node without a URI counts as not owned. The lookup gives an index into the owner list, so it
// must lie between 0 and count - 1; the cast is there because the lookup takes a non-const list.
bool IsUsersOwn(const CCorvaneDoc &doc, const perTreenode &node) {
    const char *uri = CvDbu_GetURI(node.keyword);
    auto *owners = const_cast<CV_KWLIST_STRUCT_T *>(&doc.m_AdditionalUserNames);
    const int owner = uri ? CvMarkup_IsUserOwned(uri, owners) : -1;
    return owner >= 0 && owner < doc.m_AdditionalUserNames.count;
}

namespace {

// The icon of one item again, in its state block, below a tab when an ancestor (or the item) shows a
// tab-making image.
void RefreshItemIcon(CTagTreeCtrl &tree, HTREEITEM item, CCorvaneDoc &doc) {
    int inTab = 0;
    // The climb starts at the item itself and stops at the first tab-making image, so one such
    // ancestor at any height is enough.
    for (HTREEITEM up = item; up && !inTab; up = tree.GetParentItem(up))
        inTab = IsTabMakingImage(ImageOf(tree, up)) ? 1 : 0;
    ModerationLanguages languages(doc);
    // The state is read back from the present image, so the new icon stays in the same state block
    // while the changed flags choose the icon within it.
    const int state = TreeStateOfImage(ImageOf(tree, item));
    const int image = CvDb_GetIcon(state, TreeNodeOf(tree.GetItemData(item)), tree.m_displayFlags,
                                   &doc.m_AdditionalUserNames, &languages.list, inTab, nullptr, nullptr);
    tree.SetItemImage(item, image, image);
}

void RefreshTreeIcons(CTagTreeCtrl &tree, CCorvaneDoc &doc) {
    ModerationLanguages languages(doc);
    tree.RefreshIcons(tree.GetRootItem(), tree.m_displayFlags, &doc.m_AdditionalUserNames, &languages.list, 0);
}

// Operation 2 relies on the caller's currentlySet, not on this node's own bits, so a mixed
// selection ends up uniform: with currentlySet true, the mask is cleared in each node. Any
// operation other than 1 or 2 clears.
void ApplyModeration(perTreenode &node, int operation, bool currentlySet, std::uint32_t mask) {
    const bool set = operation == 1 || (operation == 2 && !currentlySet);
    if (set)
        node.node_flags |= mask;
    else
        node.node_flags &= ~mask;
}

} // namespace

ModerationLanguages::ModerationLanguages(CCorvaneDoc &doc) {
    CvMarkup_ModifyKwList(&list, reinterpret_cast<std::uintptr_t>(doc.m_Languages[LANG_MODERATION].utf8), 1,
                          CV_KW_APPEND, "rela");
}

// Releases what the constructor appended. Copying is deleted in the type, so two objects cannot
// free the same list.
ModerationLanguages::~ModerationLanguages() {
    CvMarkup_FreeKwList(&list);
}

std::uint32_t MarkBitOfSlot(int slot) {
    if (slot <= 0 || slot >= CV_TREE_SLOTS)
        return 0;
    // Slot 1 gives bit 24 and slot 7 bit 30; from slot 8 on the bits repeat, so slots seven apart
    // share a mark. Bit 31 is never produced.
    return 1u << (24 + (slot - 1) % 7);
}

void CollectSelectedTreeItems(CV_KWLIST_STRUCT_T *list, CTreeCtrl *tree, HTREEITEM item) {
    if (!list || !tree)
        return;
    // The recursion passes real children, so this fallback to the root applies to the outer call
    // alone.
    if (!item)
        item = tree->GetRootItem();
    if (!item)
        return;
    if (tree->GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED)
        CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(item), 0, CV_KW_APPEND, "sel1");
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
        CollectSelectedTreeItems(list, tree, child);
}

void ClearTreeSelectionRecursive(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item)
        return;
    // The new state is 0 under a mask of two bits, so other item states, such as expansion, stay
    // as they were.
    tree->SetItemState(item, 0, kSelectionStates);
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
        ClearTreeSelectionRecursive(tree, child);
}

void CollapseOrExpandSubtree(CTreeCtrl *tree, HTREEITEM item, int mode) {
    if (!tree || !item)
        return;
    // The parent folds before its children and, in mode 1, unfolds after them. A mode other than 0
    // or 1 walks the branch without changing it.
    if (mode == 0)
        tree->Expand(item, TVE_COLLAPSE);
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
        CollapseOrExpandSubtree(tree, child, mode);
    if (mode == 1)
        tree->Expand(item, TVE_EXPAND);
}

int ClassifyBranchTypes(CTreeCtrl *tree, HTREEITEM item, BOOL top) {
    if (!tree || !item)
        return 0;
    int bits = 0;
    const int image = ImageOf(*tree, item);
    const bool tabMaking = image == 1 || image == 2 || image == 11 || image == 78 || image == 79;
    if (!top && tabMaking && tree->GetChildItem(item))
        bits |= 1;
    if (image == 14 || image == 5 || image == 15)
        bits |= 2;
    // Once both bits are found nothing more can be learned, so the walk stops. For example, a
    // child with image 2 and children of its own gives 1, and a later sibling with image 14 makes
    // it 3.
    for (HTREEITEM child = tree->GetChildItem(item); child && bits != 3; child = tree->GetNextSiblingItem(child))
        bits |= ClassifyBranchTypes(tree, child, FALSE);
    return bits;
}

int FollowTabInTap(HTREEITEM item, CTreeCtrl *tree, CCorvaneDoc *doc, BOOL activate, BOOL build) {
    if (!tree || !item || !doc || !doc->m_pTabView)
        return 0;
    const auto data = static_cast<LPARAM>(tree->GetItemData(item));
    if (!IsNodeRecord(data))
        return 0;
    const auto *node = reinterpret_cast<const perTreenode *>(data);
    const int declared = node->initial_node_type;
    // The bypassed types are turned away before a tab is looked up, as is a node that has no item
    // in the TagSet tree.
    if (declared == CV_NT_BYPASSED_TAB || declared == CV_NT_BYPASSED_BUTTONTAB || declared == CV_NT_BYPASSED_POINTER ||
        !node->active_tree_item)
        return 0;
    CTabView &tap = *doc->m_pTabView;
    const int tab = tap.TabOfNode(data);
    // Without activate the result is 0 even when the tab exists, so 0 does not mean that the node
    // has no tab.
    if (!activate || tab < 0)
        return 0;
    // The tab's buttons are collected before the tab is selected, and the focus index then goes
    // back to 0 because the previous one counted the old tab's buttons.
    doc->CollectTabButtons(tab, 0, build, 0, 0);
    tap.m_tabs.SetCurSel(tab);
    tap.m_nCurrentTab = tab;
    tap.m_nFocusButton = 0;
    return 1;
}

int GetPasteAbility(CCorvaneDoc *doc, int mode, HTREEITEM item) {
    if (!doc)
        return 0;
    // Pasting needs something on the clipboard and at most one selected item, since several would
    // leave the target unclear. With two selected, mode 1 still returns 3, cut and copy, instead
    // of 7.
    const int paste = doc->m_SelectionList.list.count < 2 && doc->m_ClipboardNodes.list.count > 0 ? 4 : 0;
    switch (doc->m_nClipboardSource) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 10:
    case 11:
        break;
    default:
        return 0;
    }
    if (mode == 1)
        return paste | 3;
    if (mode != 3)
        return paste;
    CTreeCtrl *allTags = doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr;
    if (!allTags || !item)
        return 0;
    if (TreeNodeOf(allTags->GetItemData(item)))
        return paste | 3;
    // An item without a node record can still be cut when it shows the attractor image, but never
    // copied or pasted onto.
    return ImageOf(*allTags, item) == kAttractorImage ? 1 : 0;
}

void GatherTreeSelection(POINT screen, CTagTreeCtrl *tree, CV_KWLIST_STRUCT_T *list, CCorvaneDoc *doc,
                         HTREEITEM *clicked, int *onButton) {
    if (clicked)
        *clicked = nullptr;
    if (!tree)
        return;
    HTREEITEM item = nullptr;
    UINT flags = 0;
    if (CTagTreeWnd *wnd = tree->GetWnd(); wnd && wnd->GetSafeHwnd()) {
        RECT window{};
        wnd->GetWindowRect(&window);
        // The screen point is made relative to the window's top left corner: (210, 130) over a
        // window at (200, 100) is tested as (10, 30).
        item = wnd->HitTest(POINT{screen.x - window.left, screen.y - window.top}, &flags);
    }
    if (clicked)
        *clicked = item;
    // This return comes before the selection and the list are touched, so folding a branch with
    // its button leaves both as they were.
    if (item && (flags & TVHT_ONITEMBUTTON)) {
        if (onButton)
            *onButton = 1;
        return;
    }
    if (!item)
        item = CvDb_TheOnlyNode(tree);
    if (!item)
        return;
    // The selection is kept here so that a command on one of several selected items can apply to
    // them all. The buttons are repopulated only if the TAP pane really switched tabs.
    if (tree->GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED) {
        if (doc && doc->m_pTabView && doc->m_pTabView->m_tabs.GetItemCount() > 0 &&
            FollowTabInTap(item, tree, doc, TRUE, TRUE) && doc->m_pTagBagView)
            doc->m_pTagBagView->PopulateButtons(0, 0);
    } else {
        // Every root's branch is cleared before the item is selected; the other order would wipe
        // out the new selection as well.
        for (HTREEITEM root = tree->GetRootItem(); root; root = tree->GetNextSiblingItem(root))
            ClearTreeSelectionRecursive(tree, root);
        tree->SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        if (CTagTreeWnd *wnd = tree->GetWnd(); wnd && wnd->GetSafeHwnd()) {
            wnd->Invalidate(TRUE);
            wnd->UpdateWindow();
        }
    }
    if (!list)
        return;
    // Resetting the count discards the earlier entries, so the list describes this click alone.
    list->count = 0;
    CollectSelectedTreeItems(list, tree, tree->GetRootItem());
}

void ClearMatchingSubtrees(CTreeCtrl *tree, HTREEITEM item, std::uint32_t namespaceRoot, BOOL force) {
    if (!tree || !item)
        return;
    const perTreenode *node = TreeNodeOf(tree->GetItemData(item));
    if (node && node->root == namespaceRoot) {
        // The item may be gone after this call, so its handle is not used again and its children
        // are not visited.
        CvDbu_ClearSubTree(tree, item, CV_TREE_METADATA, 0, 1, nullptr, nullptr);
        return;
    }
    // The children are called with force off, so below the starting item the walk passes only
    // through nodes whose param_type is 0. A match is tested first and is therefore removed
    // whatever its param_type.
    if (!force && (!node || node->param_type != 0))
        return;
    for (HTREEITEM child = tree->GetChildItem(item); child;) {
        // The child may go with its subtree: its next sibling is taken first.
        const HTREEITEM next = tree->GetNextSiblingItem(child);
        ClearMatchingSubtrees(tree, child, namespaceRoot, FALSE);
        child = next;
    }
}

void SetSubtreeMarkBit(CTreeCtrl *tree, HTREEITEM item) {
    if (!tree || !item)
        return;
    const std::uint32_t bit = MarkBitOfSlot(tree->m_treeSlot);
    if (!bit)
        return;
    // Children are visited whether or not this item has a node record, so an item without one does
    // not shield its descendants from the mark.
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
        SetSubtreeMarkBit(tree, child);
    if (perTreenode *node = TreeNodeOf(tree->GetItemData(item)))
        node->spare_flags |= bit;
}

HTREEITEM CopyTreeItems(CTreeCtrl *source, HTREEITEM item, CTreeCtrl *dest, HTREEITEM parent) {
    if (!source || !dest)
        return nullptr;
    if (!item)
        item = source->GetRootItem();
    if (!item)
        return nullptr;
    int image = 0, selected = 0;
    source->GetItemImage(item, image, selected);
    DWORD_PTR data = source->GetItemData(item);
    CV_KWLIST_STRUCT_T *values = ValueListOf(*dest);
    std::size_t valueIndex = 0;
    bool valueItem = false;
    if (const double *record = ValueRecordOf(data)) {
        // The copy must not point into the source's records, which go with the source's file.
        data = 0;
        // Element 3 of a record is its index in the value list. The index is checked against the
        // destination's list before use: index 2 of 5 takes keys[2], while index 5 is out of range
        // and leaves the copy with its label and image but no data.
        const double index = record[3];
        if (values && values->keys && index >= 0 && index < values->count && values->keys[static_cast<int>(index)]) {
            valueIndex = static_cast<std::size_t>(index);
            data = values->keys[valueIndex] | kValueItemTag;
            valueItem = true;
        }
    }
    const HTREEITEM copy = InsertCopy(*dest, parent, source->GetItemText(item), image, selected, data);
    if (!copy)
        return nullptr;
    // The list's value beside the record's key is set to the new item, so the record can be traced
    // to its item in this tree.
    if (valueItem && values->values)
        values->values[valueIndex] = reinterpret_cast<std::uintptr_t>(copy);
    perTreenode *node = TreeNodeOf(data);
    const int slot = dest->m_treeSlot;
    if (node && slot >= 0 && slot < CV_TREE_SLOTS) {
        // The node record is shared by both trees, so the copy registers itself under the
        // destination's slot. A later copy of the same node in that tree replaces this handle.
        node->tree_items[slot] = copy;
        node->spare_flags |= MarkBitOfSlot(slot);
    }
    // Below such a bag node the items are copied plainly, two levels deep, so they neither
    // overwrite slot handles nor set marks.
    const bool bag = node && node->param_type != 0 && node->bag_type != 0 && node->bag_type != 1;
    for (HTREEITEM child = source->GetChildItem(item); child; child = source->GetNextSiblingItem(child)) {
        if (bag)
            CopyPlainItems(*source, child, *dest, copy, 1);
        else
            CopyTreeItems(source, child, dest, copy);
    }
    return copy;
}

void CopyDoubleListsAndRefreshTree(CTreeCtrl *source, HTREEITEM item, CTreeCtrl *dest, HTREEITEM parent) {
    if (!source || !dest)
        return;
    const CV_KWLIST_STRUCT_T *from = ValueListOf(*source);
    if (CV_KWLIST_STRUCT_T *to = ValueListOf(*dest)) {
        // The destination's records must be replaced before any item is copied, because
        // CopyTreeItems looks them up by index to build the value items.
        CvMarkup_FreeKwAllocList(to);
        for (int i = 0; from && from->keys && i < from->count; ++i) {
            const auto *record = reinterpret_cast<const double *>(from->keys[i]);
            double *copy = nullptr;
            // Element 0 holds the record's length in doubles, itself included: a length of 4
            // copies 32 bytes. The bounds keep a zero or huge length out of the allocation.
            if (record && record[0] >= 1 && record[0] < 0x10000) {
                const auto length = static_cast<int>(record[0]);
                copy = static_cast<double *>(CvMarkup_Calloc(length, sizeof(double), "coyp"));
                std::memcpy(copy, record, static_cast<std::size_t>(length) * sizeof(double));
            }
            // A record that could not be copied is still appended, as null. Leaving it out would
            // shift the later records away from the index they carry.
            CvMarkup_ModifyKwList(to, reinterpret_cast<std::uintptr_t>(copy), 0, CV_KW_APPEND, "coyP");
        }
    }
    dest->SetRedraw(FALSE);
    CopyTreeItems(source, item, dest, parent);
    dest->SetRedraw(TRUE);
}

int ChangeSelectedNodeFlags(CCorvaneDoc *doc, int treeKind, BOOL checkOwnership, int operation, std::uint32_t mask) {
    if (!doc)
        return -1;
    CTagTreeCtrl *tree = nullptr;
    HTREEITEM clicked = nullptr;
    switch (treeKind) {
    case 1:
        if (doc->m_pActiveTreeView) {
            tree = &doc->m_pActiveTreeView->m_TreeCtrl;
            clicked = doc->m_pActiveTreeView->m_hCurrentItem;
        }
        break;
    case 3:
        if (doc->m_pTagTreeView) {
            tree = &doc->m_pTagTreeView->m_tree;
            clicked = doc->m_pTagTreeView->m_hCurrentItem;
        }
        break;
    case 2:
        if (doc->m_pMetadataTreeView) {
            // The cast gives null when the focused file tree is of another class, and the function
            // then returns -1 below.
            tree = dynamic_cast<CTagTreeCtrl *>(doc->GetFocusFileTree());
            clicked = doc->m_pMetadataTreeView->m_hContextItem;
        }
        break;
    default:
        return -1;
    }
    if (!tree)
        return -1;
    perTreenode *clickedNode = clicked ? TreeNodeOf(tree->GetItemData(clicked)) : nullptr;
    // A toggle takes its direction from the clicked node's read-only bit, whatever the mask.
    // Without a clicked node it counts as set, so the toggle clears.
    const bool currentlySet = !clickedNode || (clickedNode->node_flags & kReadOnlyBit);
    // The metadata tree is looked up for each tree kind, because a node changed in one tree may
    // also have an item in the current slot's tree, whose icon must follow.
    CTagTreeCtrl *slotTree = dynamic_cast<CTagTreeCtrl *>(doc->GetFocusFileTree());
    const int slot = slotTree ? static_cast<int>(slotTree->m_treeSlot) : -1;
    const auto hasSlotItem = [slot](const perTreenode &node) {
        return slot >= 0 && slot < CV_TREE_SLOTS && node.tree_items[slot];
    };
    CTagTreeCtrl *allTags = doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr;

    // A click outside the selection concerns the clicked node alone, so the selected nodes keep
    // their flags.
    if (clickedNode && !(tree->GetItemState(clicked, TVIS_SELECTED) & TVIS_SELECTED)) {
        ApplyModeration(*clickedNode, operation, currentlySet, mask);
        if (allTags && clickedNode->all_tags_item)
            RefreshItemIcon(*allTags, clickedNode->all_tags_item, *doc);
        if (slotTree && hasSlotItem(*clickedNode))
            RefreshTreeIcons(*slotTree, *doc);
        return 0;
    }

    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    selection.count = 0;
    doc->m_nSelectionSource = treeKind;
    CollectSelectedTreeItems(&selection, tree, tree->GetRootItem());
    std::vector<perTreenode *> nodes;
    // Selected items without a node record, such as value items, are passed over and do not count
    // in the ownership check.
    for (int i = 0; i < selection.count; ++i)
        if (perTreenode *node = TreeNodeOf(tree->GetItemData(reinterpret_cast<HTREEITEM>(selection.keys[i]))))
            nodes.push_back(node);
    // The whole selection is checked before the first flag changes, so a refusal never leaves some
    // nodes changed and others not.
    if (checkOwnership &&
        std::any_of(nodes.begin(), nodes.end(), [doc](perTreenode *n) { return !IsUsersOwn(*doc, *n); }))
        return -2;
    bool anyAllTags = false, anySlot = false;
    for (perTreenode *node : nodes) {
        ApplyModeration(*node, operation, currentlySet, mask);
        anyAllTags = anyAllTags || node->all_tags_item;
        anySlot = anySlot || hasSlotItem(*node);
    }
    // Each tree is refreshed once after all the flags are set, and only if a changed node has an
    // item in it.
    if (allTags && anyAllTags)
        RefreshTreeIcons(*allTags, *doc);
    if (slotTree && anySlot)
        RefreshTreeIcons(*slotTree, *doc);
    return 0;
}

INT_PTR AskToAcceptTag(CWnd *parent) {
    CConfirmChangesDlg ask(parent);
    ask.m_bHideCheckBox = TRUE;
    ask.m_bShowIgnoreAll = TRUE;
    ask.m_strTitle = cvtext::Help("Messages/Dialogs/NeedsAcceptanceDlg/Title/Text as Help/Accept this Tag");
    ask.m_strQuestion = cvtext::Help("Messages/Dialogs/NeedsAcceptanceDlg/Question/Text as Help/This tag needs to be "
                                     "accepted into the vocabulary before it can be used.  What do you want to do?");
    ask.m_strYes = cvtext::Label("Messages/Dialogs/NeedsAcceptanceDlg/Button Captions/Accept Tag");
    ask.m_strNo = cvtext::Label("Messages/Dialogs/NeedsAcceptanceDlg/Button Captions/Cancel");
    // The ignore-all button is relabelled here, so its result means a wider acceptance, of the tag
    // and its sub tags, and not that the question was ignored.
    ask.m_strIgnoreAll = cvtext::Label("Messages/Dialogs/NeedsAcceptanceDlg/Button Captions/Accept Tag and Sub Tags");
    return ask.DoModal();
}
