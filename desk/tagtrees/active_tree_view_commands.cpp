// The TagSet Tree pane's commands: creation, conversions, retiring and bypassing, removal, siblings,
// gathering, qualifiers, the node clipboard, icon modes and the forwards to the TagSet Chooser. The
// commands of the context menu act on the clicked item and the selection gathered at the right click.
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/active_tree.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "metadata/meta_data_view.h"
#include "tagging/tabview.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/active_tree_view_internal.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tree_drag.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/assign_qualifier_dlg.h"

#include <vector>

namespace {

// Passed to ApplyKeywordChange or CvDbE_UndoEntry: kListed goes with a removal, kPutAgain with
// adding siblings, and kRedrawEverything closes both undo groups.
enum : int { kListed = 141, kPutAgain = 315, kRedrawEverything = 203 };
enum : std::uint64_t { kRemove = 2 };
// The pane's id among the docking panes, and the Tag Properties pane's.
constexpr int kTagPropertiesPane = 212;
// Display flags: the icon modes and auto-advance.
constexpr DWORD kIconModeBits = 0xDFF;
// This bit lies outside kIconModeBits (0xDFF & 0x200 is 0), so switching the icon mode leaves
// auto-advance as it was.
constexpr DWORD kAutoAdvance = 0x200;

// ApplyKeywordChange takes its operands as integers, so a details set travels as a 64-bit word.
// Going through uintptr_t widens a 32-bit pointer without sign extension.
template <class T> std::uint64_t Word(T *pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The declared type of a node (its node type; the TAP role beside it may differ).
int DeclaredType(const perTreenode &node) {
    return node.node_type;
}

} // namespace

namespace cvactive {

// Builds the details of one list-based undo step: text_list takes the keywords the step works on,
// list takes the tree items saved before the change. Until the set is handed to ApplyKeywordChange
// the caller owns it and must release it with FreeItemSet on every early return.
CV_UNDO_DETAILS_T *MakeItemSet(const char *listTag) {
    auto *set = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    set->detail_type = CV_UNDO_DETAILS_LISTS;
    set->text_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "spl1"));
    set->text_list->owned = 1;
    set->list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), listTag));
    set->list->owned = 1;
    return set;
}

// The lists' contents go first, then the two list structures, then the set that points to them.
// The three pointers are copied into the loop's array before anything is freed, so reading them
// from the set is over by the time the set itself goes. The caller's pointer is not reset and must
// not be used afterwards.
void FreeItemSet(CV_UNDO_DETAILS_T *set) {
    CvMarkup_FreeKwAllocList(set->text_list);
    CvMarkup_FreeKwAllocList(set->list);
    for (void *p : {static_cast<void *>(set->text_list), static_cast<void *>(set->list), static_cast<void *>(set)})
        CvMarkup_Free(&p);
}

} // namespace cvactive

using cvactive::FreeItemSet;
using cvactive::MakeItemSet;

// ---- selection ----

void CActiveTreeView::GatherSelection() {
    // Refills the document's shared selection list by walking this tree from its root. The keys
    // stored are HTREEITEM handles of this control, not nodes, so they mean something in this tree
    // alone and just as long as the items exist. m_nSelectionSource records which tree they belong
    // to, and OnRemoveNodes relies on it.
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    selection.count = 0;
    doc->m_nSelectionSource = CV_TREE_ACTIVE;
    CollectSelectedTreeItems(&selection, &m_TreeCtrl, m_TreeCtrl.GetRootItem());
}

// Gathers afresh, so the document's selection list is overwritten as a side effect. An empty
// selection and one of two or more items both give null, and the creation commands then do
// nothing.
HTREEITEM CActiveTreeView::SingleSelectedItem() {
    GatherSelection();
    CCorvaneDoc *doc = Doc();
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    return selection.count == 1 ? reinterpret_cast<HTREEITEM>(selection.keys[0]) : nullptr;
}

// Asks the control for its count instead of gathering, so that an update of the user interface
// does not disturb the document's selection list.
void CActiveTreeView::OnUpdateOneSelected(CCmdUI *pCmdUI) {
    pCmdUI->Enable(m_TreeCtrl.CountSelectedItems() == 1);
}

// ---- creation ----

void CActiveTreeView::OnCreateTabUnderClicked() {
    // The "UnderClicked" commands take the item of the last right click as the parent, whatever is
    // selected. The 1 is the pending creation kind that the end of the label edit looks for.
    CreateNodeUnder(m_hCurrentItem, CV_NT_TAB, "A Reorganization of CVAP/Globals/Undo-Redo/Create New Tab", 1, false);
}

void CActiveTreeView::OnCreateButtonUnderClicked() {
    CreateNodeUnder(m_hCurrentItem, CV_NT_BUTTON, "A Reorganization of CVAP/Globals/Undo-Redo/Create New Button", 3,
                    false);
}

// Unlike OnCreateTabUnderClicked, the parent here is the selected item, and there must be exactly
// one.
void CActiveTreeView::OnCreateTab() {
    if (HTREEITEM parent = SingleSelectedItem())
        CreateNodeUnder(parent, CV_NT_TAB, "A Reorganization of CVAP/Globals/Undo-Redo/Create New Tab", 1, false);
}

void CActiveTreeView::OnCreateButton() {
    if (HTREEITEM parent = SingleSelectedItem())
        CreateNodeUnder(parent, CV_NT_BUTTON, "A Reorganization of CVAP/Globals/Undo-Redo/Create New Button", 3, true);
}

void CActiveTreeView::OnCreateButtonTab() {
    if (HTREEITEM parent = SingleSelectedItem())
        CreateNodeUnder(parent, CV_NT_BUTTONTAB, "A Reorganization of CVAP/Globals/Undo-Redo/Create New ButtonTab", 2,
                        true);
}

void CActiveTreeView::OnCreatePool() {
    if (!m_hCurrentItem)
        return;
    // The clicked item becomes the new pool's parent, so the pool type is worked out at that item
    // itself; OnConvertToPool has to ask at the parent instead. The 0 leaves no creation kind
    // pending for the label edit.
    CreateNodeUnder(m_hCurrentItem, cvactive::PoolTypeAt(m_TreeCtrl, m_hCurrentItem),
                    "A Reorganization of CVAP/Globals/Undo-Redo/Create New Pool", 0, false);
}

// ---- node clipboard ----

void CActiveTreeView::OnCutNodes() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    CV_KWLIST_STRUCT_T &clipboard = doc->m_ClipboardNodes.list;
    CTagTreeCtrl *allTags = cvactive::AllTags(*doc);
    // The previous clipboard nodes lose their dimmed look in both trees before the list is
    // emptied, because afterwards nothing would remember which items carried it. The state is 0
    // with TVIS_CUT as the mask, so the items' other state bits are untouched.
    for (int i = 0; i < clipboard.count; ++i) {
        auto *node = TreeNodeOf(static_cast<DWORD_PTR>(clipboard.keys[i]));
        if (!node)
            continue;
        if (allTags && node->all_tags_item)
            allTags->SetItemState(node->all_tags_item, 0, TVIS_CUT);
        if (node->active_tree_item)
            m_TreeCtrl.SetItemState(node->active_tree_item, 0, TVIS_CUT);
    }
    // From here the clipboard is filled anew. Mode 2 means cut and mode 1 means copy; OnPaste
    // reads it.
    clipboard.count = 0;
    doc->m_nClipboardSource = 1;
    doc->m_nClipboardMode = 2;
    // The selection list holds tree items while the clipboard takes the nodes behind them, so a
    // paste does not depend on item handles that a rebuild of the tree may have replaced. Items
    // without a node record are left out.
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    for (int i = 0; i < selection.count; ++i)
        if (perTreenode *node = TreeNodeOf(m_TreeCtrl.GetItemData(reinterpret_cast<HTREEITEM>(selection.keys[i]))))
            CvMarkup_ModifyKwList(&clipboard, reinterpret_cast<uintptr_t>(node), 0, CV_KW_APPEND, "tagc");
}

void CActiveTreeView::OnCopyNodes() {
    // A copy takes the nodes as a cut does; only the mode differs.
    OnCutNodes();
    // This has to follow OnCutNodes, which sets the mode to 2.
    if (CCorvaneDoc *doc = Doc())
        doc->m_nClipboardMode = 1;
}

void CActiveTreeView::OnPaste() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    doc->m_nDropTime = cvactive::TimeStamp(*doc);
    // Stays null when nothing was right-clicked or the clicked item has no node record; the drop
    // is then described with target keyword 0.
    perTreenode *clicked = m_hCurrentItem ? TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)) : nullptr;
    const CV_KWLIST_STRUCT_T &clipboard = doc->m_ClipboardNodes.list;
    perTreenode *placed = nullptr;
    const int mode = doc->m_nClipboardMode;
    if ((mode == 1 || mode == 2) && clipboard.count > 0) {
        // A paste is carried out as a drop: the clipboard's nodes become the dragged items, the
        // clipboard mode becomes the copy mode and the clicked node the target, and ConfirmDrop
        // does the rest. An empty clipboard or another mode skips this block.
        doc->m_DraggedItems.Clear();
        for (int i = 0; i < clipboard.count; ++i)
            CvMarkup_ModifyKwList(&doc->m_DraggedItems.items, clipboard.keys[i], 1, CV_KW_APPEND, "dsd8");
        doc->m_nCopyMode = mode;
        doc->m_Drop.pTargetNode = clicked;
        doc->m_Drop.nTargetKeyword = clicked ? clicked->keyword : 0;
        // A paste names no neighbours, as it is aimed at the clicked node and not at a gap between
        // two siblings.
        doc->m_Drop.nPrevSiblingKeyword = doc->m_Drop.nNextSiblingKeyword = 0;
        doc->ConfirmDrop(CV_TREE_ACTIVE, &placed);
        // Cut nodes are pasted once; from then on a paste copies them.
        if (mode == 2)
            doc->m_nClipboardMode = 1;
    }
    // Opens the clicked item so that what was pasted beneath it can be seen.
    if (m_hCurrentItem) {
        m_TreeCtrl.EnsureVisible(m_hCurrentItem);
        m_TreeCtrl.Expand(m_hCurrentItem, TVE_EXPAND);
    }
    cvactive::RememberTopNodes(*doc, *this);
    CTreeCtrl *dropTree = doc->m_Drop.pDropTree;
    if (dropTree && !doc->m_Drop.nDropPosition && !dropTree->GetRootItem())
        doc->m_Drop.nDropPosition = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(TVI_ROOT));
    if (dropTree && (doc->m_Drop.nDropPosition || doc->m_Drop.pTargetNode)) {
        doc->ConfirmDrop(CV_TREE_ACTIVE, &placed);
        FinishTreeDrop(doc, placed);
    }
}

// ---- conversions ----

void CActiveTreeView::OnChangeToButton() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // With nothing gathered the command falls back to the clicked item. Otherwise the gathered
    // items are changed and the clicked one has no say of its own.
    if (selection.count == 0) {
        if (perTreenode *node = m_hCurrentItem ? TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)) : nullptr)
            doc->ChangeTagType(node, CV_NT_BUTTON, 1);
        return;
    }
    // Copied first: each change rebuilds the trees and may refill the selection.
    std::vector<HTREEITEM> items;
    // Filled from the end, so a selection gathered as A, B, C is changed in the order C, B, A.
    for (int i = selection.count - 1; i >= 0; --i)
        items.push_back(reinterpret_cast<HTREEITEM>(selection.keys[i]));
    // The items are turned into nodes before the first type change, since a rebuild may leave the
    // remaining handles pointing at items that no longer exist. The root item is never converted.
    const HTREEITEM root = m_TreeCtrl.GetRootItem();
    std::vector<perTreenode *> nodes;
    for (HTREEITEM item : items)
        if (perTreenode *node = item != root ? TreeNodeOf(m_TreeCtrl.GetItemData(item)) : nullptr)
            nodes.push_back(node);
    for (perTreenode *node : nodes)
        doc->ChangeTagType(node, CV_NT_BUTTON, 1);
}

void CActiveTreeView::OnChangeToButtonTab() {
    CCorvaneDoc *doc = Doc();
    // Acts on the clicked item alone, where OnChangeToButton handles the whole selection. The
    // condition covers both tests: without a document or a clicked item the node is null and
    // nothing happens.
    if (perTreenode *node = doc && m_hCurrentItem ? TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)) : nullptr)
        doc->ChangeTagType(node, CV_NT_BUTTONTAB, 1);
}

void CActiveTreeView::OnChangeToTab() {
    CCorvaneDoc *doc = Doc();
    if (perTreenode *node = doc && m_hCurrentItem ? TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)) : nullptr)
        doc->ChangeTagType(node, CV_NT_TAB, 1);
}

void CActiveTreeView::OnConvertToPool() {
    CCorvaneDoc *doc = Doc();
    perTreenode *node = doc && m_hCurrentItem ? TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)) : nullptr;
    if (!node)
        return;
    // Through the type change, so that the conversion is one undo group like the others. A pool inside a
    // container is one that has a container above it: the node's own present type does not count.
    const HTREEITEM item = m_hCurrentItem;
    // PoolTypeAt is asked about the parent, which gives the same answer as OnCreatePool would for
    // a new pool in this place.
    const int type = cvactive::PoolTypeAt(m_TreeCtrl, m_TreeCtrl.GetParentItem(item));
    doc->ChangeTagType(node, type, 1);
    // The item is read from the node again because the type change may have rebuilt the tree and
    // given the node another item, or none. The node type also serves as the image index, for the
    // normal and the selected image alike.
    if (node->active_tree_item) {
        m_TreeCtrl.SetItemImage(node->active_tree_item, type, type);
        cvactive::RedrawTapFrom(*doc, node->active_tree_item);
    }
}

void CActiveTreeView::OnConvertToParameterTag() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    doc->ConvertToParameterTags(&m_TreeCtrl, m_hCurrentItem, 4, 2);
    if (doc->m_pTabView)
        doc->m_pTabView->RefreshPane(0, 1, FALSE);
}

void CActiveTreeView::OnRetireButton() {
    CCorvaneDoc *doc = Doc();
    perTreenode *node = doc && m_hCurrentItem ? TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)) : nullptr;
    if (!node)
        return;
    // Tested before anything is changed, so a refusal opens no undo group and does not mark the
    // tag set as changed.
    if (DeclaredType(*node) != CV_NT_BUTTON) {
        MessageBoxW(
            nullptr,
            cvtext::Help("Messages/Errors/Generic/Only Buttons are Retirable/Only buttons can be retired").c_str(),
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade").c_str(),
            MB_OK);
        return;
    }
    doc->ChangeTagType(node, CV_NT_BYPASSED_BUTTON, 1);
    // Sets the flag that OnUpdateSaveTagSet reads, so Save becomes available. The TAP pane is then
    // redrawn at the tab the user is on; RedrawTapFromStart would go back to the first one.
    CvDb_SetWasActiveTreeChanged();
    cvactive::RedrawTapAtCurrentTab(*doc);
}

void CActiveTreeView::OnUnretireButton() {
    CCorvaneDoc *doc = Doc();
    perTreenode *node = doc && m_hCurrentItem ? TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)) : nullptr;
    if (!node)
        return;
    doc->ChangeTagType(node, CV_NT_BUTTON, 1);
    CvDb_SetWasActiveTreeChanged();
    cvactive::RedrawTapAtCurrentTab(*doc);
}

void CActiveTreeView::OnBypass() {
    CCorvaneDoc *doc = Doc();
    perTreenode *node = doc && m_hCurrentItem ? TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)) : nullptr;
    if (!node)
        return;
    int type = 0;
    // Picks the bypassed counterpart of the declared type. Types 78 and 79 are handled like a
    // pointer and become a bypassed pointer. A type without a case here, a plain button for
    // example, returns before the changed flag is set, so Save is not enabled for a command that
    // did nothing.
    switch (DeclaredType(*node)) {
    case CV_NT_TAB:
        type = CV_NT_BYPASSED_TAB;
        break;
    case CV_NT_BUTTONTAB:
        type = CV_NT_BYPASSED_BUTTONTAB;
        break;
    case CV_NT_POINTER:
    case 78:
    case 79:
        type = CV_NT_BYPASSED_POINTER;
        break;
    default:
        return;
    }
    CvDb_SetWasActiveTreeChanged();
    doc->ChangeTagType(node, type, 1);
    // The icons of the whole tree are worked out again, not just the clicked item's.
    RefreshAllIcons();
}

void CActiveTreeView::OnUnbypass() {
    CCorvaneDoc *doc = Doc();
    perTreenode *node = doc && m_hCurrentItem ? TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)) : nullptr;
    if (!node)
        return;
    CvDb_SetWasActiveTreeChanged();
    const int declared = DeclaredType(*node);
    if (declared == CV_NT_BYPASSED_TAB)
        doc->ChangeTagType(node, CV_NT_TAB, 1);
    else if (declared == CV_NT_BYPASSED_BUTTONTAB)
        doc->ChangeTagType(node, CV_NT_BUTTONTAB, 1);
    RefreshAllIcons();
}

// ---- removal ----

void CActiveTreeView::OnRemoveNodes() {
    // The selection gathered at the right click is the one the user saw when choosing Remove.
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    // The list is shared with the document's other trees. Handles gathered elsewhere would be
    // meaningless in this control, so a list from another tree, or an empty one, is replaced by
    // this tree's present selection.
    if (doc->m_nSelectionSource != CV_TREE_ACTIVE || doc->m_SelectionList.list.count == 0)
        GatherSelection();
    RemoveSelectedNodes();
}

void CActiveTreeView::RemoveSelectedNodes() {
    CCorvaneDoc *doc = Doc();
    const HTREEITEM root = m_TreeCtrl.GetRootItem();
    if (!doc || !root)
        return;
    // Expects the selection list to hold items of this tree; OnRemoveNodes and OnPruneBranches see
    // to that before calling. Items are resolved to nodes, from last to first, before anything
    // changes.
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    std::vector<perTreenode *> nodes;
    for (int i = selection.count - 1; i >= 0; --i) {
        const auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]);
        // The root item cannot be removed, even when it is part of the selection.
        if (item == root)
            continue;
        if (perTreenode *node = TreeNodeOf(m_TreeCtrl.GetItemData(item)))
            nodes.push_back(node);
    }
    // Checked before the details set is allocated, so there is nothing to release. A selection of
    // just the root ends here and leaves no empty undo group.
    if (nodes.empty())
        return;
    CV_UNDO_DETAILS_T *set = MakeItemSet("rti1");
    // The tree is saved from its root before the removal, while the items still stand in their old
    // places. The keywords to remove go into the other list.
    SaveTreeItems(&m_TreeCtrl, root, 0, set->list, "sea1");
    for (perTreenode *node : nodes)
        CvMarkup_ModifyKwList(set->text_list, 0, node->keyword, CV_KW_APPEND, "spl1");
    const std::u16string description =
        cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Remove Active Tree Nodes");
    // Opens the undo group. A nonzero result means it was not opened: the set has not been handed
    // over yet, so it is freed here and the tree stays as it was.
    if (CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition) !=
        0) {
        FreeItemSet(set);
        return;
    }
    // Hands the set over to the undo step; it must not be freed here after this call. The entry
    // that follows completes the group, and the trees are rebuilt last, from the changed state.
    // Tree items read before the rebuild should not be used after it.
    doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, 0, Word(set), kRemove, kListed, 0);
    CvDbE_UndoEntry(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                    kRedrawEverything, 0, 0, 0, 0, &doc->m_AdditionalUserNames);
    doc->RebuildTagTrees(1, &doc->m_AdditionalUserNames);
}

void CActiveTreeView::OnPruneBranches() {
    // Pruning takes the branches out of the TagSet tree as a removal does, and is undone the same way.
    GatherSelection();
    RemoveSelectedNodes();
    // Paints the tree at once instead of waiting for the next paint message. The handle is checked
    // because the control may have no window yet.
    if (CTagTreeWnd *wnd = m_TreeCtrl.GetWnd(); wnd && wnd->GetSafeHwnd()) {
        wnd->Invalidate(FALSE);
        wnd->UpdateWindow();
    }
}

void CActiveTreeView::OnHideBranch() {
    CCorvaneDoc *doc = Doc();
    perTreenode *node = doc && m_hCurrentItem ? TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)) : nullptr;
    if (!node)
        return;
    // Hiding cannot be undone: the undo list goes first, if the user agrees.
    if (!doc->ConfirmFlushUndo(nullptr, 0))
        return;
    // The hidden bit is kept in both flag words of the node, and is set before its items are
    // cleared from the tree. A node without an item in this tree gets the flags alone.
    node->display_flags |= CV_DF_HIDDEN;
    node->node_flags |= CV_DF_HIDDEN;
    if (node->active_tree_item)
        CvDbu_ClearSubTree(&m_TreeCtrl, node->active_tree_item, CV_TREE_ACTIVE, 0, 1, cvactive::AllTags(*doc), nullptr);
}

// ---- siblings ----

void CActiveTreeView::OnAddSiblings() {
    // Works on the list as it was last gathered and does not gather again.
    CCorvaneDoc *doc = Doc();
    if (doc && doc->m_SelectionList.list.count > 0)
        AddSiblingsToTagSet();
}

void CActiveTreeView::AddSiblingsToTagSet() {
    CCorvaneDoc *doc = Doc();
    const HTREEITEM root = m_TreeCtrl.GetRootItem();
    if (!doc || !root)
        return;
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // Made before the loop because the parents' keywords are appended to it directly. For that
    // reason both early returns below have to free it.
    CV_UNDO_DETAILS_T *set = MakeItemSet("rti4");
    perTreenode *last = nullptr;
    // Counts the selected nodes whose parent stands in this tree, not the distinct parents: three
    // selected children of one parent count as 3.
    int parents = 0;
    for (int i = selection.count - 1; i >= 0; --i) {
        const auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]);
        perTreenode *node = item != root ? TreeNodeOf(m_TreeCtrl.GetItemData(item)) : nullptr;
        if (!node)
            continue;
        // The loop runs backwards, so this ends as the first usable node of the list. It is needed
        // for the description of a single selection.
        last = node;
        // The parent comes from the keyword hierarchy, then its visible equivalent is taken, as
        // that is the node with an item in this tree. A node whose parent has no item here adds
        // nothing to the set.
        perTreenode *parent = CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(CvDbu_GetParentKW(node->keyword)));
        if (parent && parent->active_tree_item) {
            CvMarkup_ModifyKwList(set->text_list, 0, parent->keyword, CV_KW_APPEND, "spl1");
            ++parents;
        }
    }
    if (parents == 0) {
        FreeItemSet(set);
        return;
    }
    // Saving the whole tree waits until at least one parent was found. It must still come before
    // the change, as the set keeps the former state.
    SaveTreeItems(&m_TreeCtrl, root, 0, set->list, "sea6");
    std::u16string description;
    // One selected item is described by its name; last is not null here, because a parent was
    // found for it. A longer selection is described by the count: with the root and three other
    // nodes selected, and their parents in the tree, the text says 3.
    if (selection.count < 2)
        description =
            cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Add Siblings/Part1/Add Sibling Items of ") +
            u" '" + cvactive::FriendlyName(*doc, last, true) + u"' " +
            cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Add Siblings/Part2/to the Tagset");
    else
        description = cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Add Siblings of List/Part1/Add "
                                    "Sibling Items of ") +
                      u" " + cvplat::Utf8ToUtf16(std::to_string(parents)) + u" " +
                      cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Add Siblings of List/Part2/items to "
                                    "the Tagset");
    if (CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition) !=
        0) {
        FreeItemSet(set);
        return;
    }
    // The same order of steps as in RemoveSelectedNodes, and the same handover of the set. The
    // details differ: the keywords are those of the parents, and kPutAgain is passed in place of
    // kListed.
    doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, 0, Word(set), 0, kPutAgain, 0);
    CvDbE_UndoEntry(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                    kRedrawEverything, 0, 0, 0, 0, &doc->m_AdditionalUserNames);
    doc->RebuildTagTrees(1, &doc->m_AdditionalUserNames);
}

// ---- gather and disperse ----

namespace {

void GatherOrDisperse(CActiveTreeView &view, CCorvaneDoc &doc, bool disperse) {
    // Declared first because the refresh lambda below passes its list to RefreshIcons, so it has
    // to live until the end of the function.
    ModerationLanguages languages(doc);
    if (!disperse)
        CvDb_SetWasActiveTreeChanged();
    // Nodes are collected before the first call that gathers or disperses, since those calls work
    // on the tree whose item handles the selection holds.
    const CV_KWLIST_STRUCT_T &selection = doc.m_SelectionList.list;
    std::vector<perTreenode *> nodes;
    for (int i = 0; i < selection.count; ++i)
        if (perTreenode *node = TreeNodeOf(view.m_TreeCtrl.GetItemData(reinterpret_cast<HTREEITEM>(selection.keys[i]))))
            nodes.push_back(node);
    if (disperse)
        CvDb_SetWasActiveTreeChanged();
    for (perTreenode *node : nodes) {
        CvDbE_RecursiveGather(&view.m_TreeCtrl, node, disperse ? 1 : 0, 1);
        cvactive::RedrawAllTagsBranch(doc, node);
    }
    // The TAP pane is redrawn from the first node of the selection. Its tree item is looked up
    // inside the lambda, at the time of the redraw, so that an item changed by the loop above is
    // picked up.
    perTreenode *first = nodes.empty() ? nullptr : nodes.front();
    const auto redrawTap = [&] {
        if (first && first->active_tree_item)
            cvactive::RedrawTapFrom(doc, first->active_tree_item);
    };
    const auto refresh = [&] {
        view.m_TreeCtrl.RefreshIcons(view.m_TreeCtrl.GetRootItem(), view.m_TreeCtrl.m_displayFlags,
                                     &doc.m_AdditionalUserNames, &languages.list, 0);
        view.Invalidate(TRUE);
        view.UpdateWindow();
    };
    // Both directions do the same two redraws but in opposite order: dispersing draws the TAP pane
    // first, gathering refreshes the tree's icons first.
    if (disperse) {
        redrawTap();
        refresh();
    } else {
        refresh();
        redrawTap();
    }
}

} // namespace

void CActiveTreeView::OnGatherButtons() {
    if (CCorvaneDoc *doc = Doc())
        GatherOrDisperse(*this, *doc, false);
}

void CActiveTreeView::OnDisperseButtons() {
    if (CCorvaneDoc *doc = Doc())
        GatherOrDisperse(*this, *doc, true);
}

// ---- qualifiers ----

void CActiveTreeView::OnAssignQualifier() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    CAssignQualifierDlg dialog;
    dialog.m_pDoc = doc;
    if (dialog.DoModal() != IDOK)
        return;
    // The selection is read and resolved to nodes once the dialog has been confirmed; a cancelled
    // dialog changes nothing.
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    std::vector<perTreenode *> nodes;
    for (int i = 0; i < selection.count; ++i)
        if (perTreenode *node = TreeNodeOf(m_TreeCtrl.GetItemData(reinterpret_cast<HTREEITEM>(selection.keys[i]))))
            nodes.push_back(node);
    int changed = 0;
    for (perTreenode *node : nodes) {
        // In mode 3 the link is made for the node chosen in the dialog; in the other modes it is
        // made for the selected node, whose All Tags branch is then drawn again. The results are
        // combined with OR, so one successful link is enough to redraw the pane and the TAP.
        if (dialog.m_nMode == 3) {
            changed |= doc->MakeQualifierLink(dialog.m_pNode, dialog.m_pQualifier, 3);
        } else {
            changed |= doc->MakeQualifierLink(node, dialog.m_pQualifier, dialog.m_nMode);
            cvactive::RedrawAllTagsBranch(*doc, node);
        }
    }
    if (!changed)
        return;
    Invalidate(TRUE);
    UpdateWindow();
    if (!nodes.empty() && nodes.front()->active_tree_item)
        cvactive::RedrawTapFrom(*doc, nodes.front()->active_tree_item);
}

// ---- tree views of the selection ----

void CActiveTreeView::OnSortChildren() {
    CCorvaneDoc *doc = Doc();
    // The user interface language is passed along for the sort, since the order of the labels
    // depends on the language they are shown in.
    if (doc && m_hCurrentItem)
        CvDbE_SortTagTreeNodes(&m_TreeCtrl, m_hCurrentItem, doc->m_Languages[LANG_UI].utf8);
}

void CActiveTreeView::OnCollapseSubtree() {
    CCorvaneDoc *doc = Doc();
    for (int i = 0; doc && i < doc->m_SelectionList.list.count; ++i)
        CollapseOrExpandSubtree(&m_TreeCtrl, reinterpret_cast<HTREEITEM>(doc->m_SelectionList.list.keys[i]), 0);
}

void CActiveTreeView::OnExpandSubtree() {
    CCorvaneDoc *doc = Doc();
    for (int i = 0; doc && i < doc->m_SelectionList.list.count; ++i)
        CollapseOrExpandSubtree(&m_TreeCtrl, reinterpret_cast<HTREEITEM>(doc->m_SelectionList.list.keys[i]), 1);
}

void CActiveTreeView::OnShowProperties() {
    CCorvaneDoc *doc = Doc();
    // An item without a node record has no properties to show, so the pane is not brought up for
    // it.
    if (!doc || !m_hCurrentItem || !TreeNodeOf(m_TreeCtrl.GetItemData(m_hCurrentItem)))
        return;
    // The properties are filled in before the pane is shown, so it does not appear with the
    // previous node's content.
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(static_cast<LPARAM>(m_TreeCtrl.GetItemData(m_hCurrentItem)), 1, 0, 0);
    doc->ShowPane(kTagPropertiesPane, FALSE);
}

void CActiveTreeView::OnShowInChart() {
    CCorvaneDoc *doc = Doc();
    if (doc && doc->m_pMetaDataView && m_hCurrentItem)
        doc->m_pMetaDataView->ShowTagInChart(static_cast<LPARAM>(m_TreeCtrl.GetItemData(m_hCurrentItem)));
}

void CActiveTreeView::OnShowFilesWithTag() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    // A list local to this command, holding keywords and not nodes or items. It is released once
    // the search has run; the result is kept in the document's search context.
    CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    for (int i = 0; i < selection.count; ++i)
        if (perTreenode *node = TreeNodeOf(m_TreeCtrl.GetItemData(reinterpret_cast<HTREEITEM>(selection.keys[i]))))
            CvMarkup_ModifyKwList(&keywords, node->keyword, 1, CV_KW_APPEND, "ssic");
    // The context is built again when there is none or when images were added since: with 500
    // images in the context and 512 in the store it is refreshed, while with 500 in both it is
    // reused.
    if (!doc->m_pSearchContext || CvDbE_GetNumImages() > doc->m_pSearchContext->image_count)
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CvDbE_ShowImagesContaining(doc->m_pSearchContext, &keywords, 0);
    CvMarkup_FreeKwList(&keywords);
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 3, 1, nullptr);
}

void CActiveTreeView::OnFindTag() {
    // The search starts at the selected item, or at the root when nothing is selected.
    HTREEITEM start = m_TreeCtrl.GetSelectedItem();
    m_TreeCtrl.FindTag(start ? start : m_TreeCtrl.GetRootItem(), TRUE, 0);
}

// ---- icon modes ----

void CActiveTreeView::RefreshAllIcons() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    // The languages object owns the list handed to RefreshIcons, so it must stay in scope until
    // that call returns.
    ModerationLanguages languages(*doc);
    m_TreeCtrl.RefreshIcons(m_TreeCtrl.GetRootItem(), m_TreeCtrl.m_displayFlags, &doc->m_AdditionalUserNames,
                            &languages.list, 0);
}

void CActiveTreeView::SetIconMode(DWORD mode) {
    // Clears every icon mode bit before setting the new one, so two modes are never on together.
    // Flags of 0x202 (auto-advance with mode 2) switched to mode 4 become 0x200 | 4 = 0x204.
    m_TreeCtrl.m_displayFlags = (m_TreeCtrl.m_displayFlags & ~kIconModeBits) | mode;
    RefreshAllIcons();
}

void CActiveTreeView::OnToggleAutoAdvance() {
    // Flips the one bit and leaves the icon mode alone. No icons are refreshed, as this flag does
    // not belong to the icon modes.
    m_TreeCtrl.m_displayFlags = m_TreeCtrl.m_displayFlags ^ kAutoAdvance;
}

void CActiveTreeView::OnActiveIcons() {
    SetIconMode(1);
}

void CActiveTreeView::OnModerationIcons() {
    SetIconMode(2);
}

void CActiveTreeView::OnOwnershipIcons() {
    SetIconMode(4);
}

void CActiveTreeView::OnUpdateToggleAutoAdvance(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck((m_TreeCtrl.m_displayFlags & kAutoAdvance) ? 1 : 0);
}

void CActiveTreeView::OnUpdateActiveIcons(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck((m_TreeCtrl.m_displayFlags & 1) ? 1 : 0);
}

void CActiveTreeView::OnUpdateModerationIcons(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck((m_TreeCtrl.m_displayFlags & 2) ? 1 : 0);
}

void CActiveTreeView::OnUpdateOwnershipIcons(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck((m_TreeCtrl.m_displayFlags & 4) ? 1 : 0);
}

void CActiveTreeView::OnToggleReadOnly() {
    ChangeSelectedNodeFlags(Doc(), CV_TREE_ACTIVE, TRUE, 2, 4);
}

void CActiveTreeView::OnGetFullVocabulary() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    // The namespaces are collected for the download that is not offered yet.
    std::vector<const char *> namespaces;
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    for (int i = 0; i < selection.count; ++i)
        if (perTreenode *node = TreeNodeOf(m_TreeCtrl.GetItemData(reinterpret_cast<HTREEITEM>(selection.keys[i]))))
            namespaces.push_back(CvDbu_GetURI(node->keyword));
}

// ---- the TagSet Chooser's commands ----

void CActiveTreeView::OnCreateEmptyTagSet() {
    // This and the next three commands are passed on to the TagSet Chooser's view, and do nothing
    // while that view does not exist.
    if (CCorvaneDoc *doc = Doc(); doc && doc->m_pTagSetView)
        doc->m_pTagSetView->OnCreateEmptyTagSet();
}

void CActiveTreeView::OnImportTagSet() {
    if (CCorvaneDoc *doc = Doc(); doc && doc->m_pTagSetView)
        doc->m_pTagSetView->OnImportTagSet();
}

void CActiveTreeView::OnSaveTagSet() {
    if (CCorvaneDoc *doc = Doc(); doc && doc->m_pTagSetView)
        doc->m_pTagSetView->OnSaveTagSet();
}

void CActiveTreeView::OnSaveTagSetAs() {
    if (CCorvaneDoc *doc = Doc(); doc && doc->m_pTagSetView)
        doc->m_pTagSetView->OnSaveTagSetAs();
}

void CActiveTreeView::OnUpdateSaveTagSet(CCmdUI *pCmdUI) {
    // Save is offered just while the changed flag is set, as the retire, bypass and gather
    // commands do.
    pCmdUI->Enable(CvDb_WasActiveTreeChanged() != 0);
}

void CActiveTreeView::OnUpdateSaveTagSetAs(CCmdUI *pCmdUI) {
    pCmdUI->Enable(TRUE);
}
