// The tag tree rebuild: after a group of the undo list is recorded, undone or redone, the views that show
// keywords are brought up to date as the group end's redraw code says, and the group end's focus keyword
// is found again by its path. GUI thread only; each store call takes the store lock for its own run.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"
#include "cvstore/node_adornment.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/undo.h"
#include "document/keyword_ops_internal.h"
#include "document/undo_list_internal.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/main_frame.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tree_items.h"

using namespace cvundo;

namespace {

// The redraw code stored in a group's closer decides which views are refreshed. RebuildTagTrees
// picks the closer, reads one of its two codes, renews the focus keyword where it can and hands
// over to the helper for that code; the helpers look the focus node up through FocusNode. The
// kSaveTagSet step empties the active tree and leaves its items in the closer's saved_items, from
// which a later kEverything or kEverythingQuiet step can fill the tree again. Both steps must
// therefore reach the same closer.
enum : int {
    kShowFocus = 200,
    kRemoveFocus = 201,
    kTapTitle = 202,
    kEverything = 203,
    kNothing = 204,
    // For this code the closer's keyword is used as recorded, without the search by path.
    kSaveTagSet = 205,
    // Differs from kEverything in one case: with reason 1 and no focus item in the active tree,
    // the TAP pane is not drawn.
    kTapAndCheck = 206,
    kFocusSubtree = 207,
    kEverythingQuiet = 208,
    kThumbstrip = 209,
};

CTreeCtrl *ActiveTree(CCorvaneDoc &doc) {
    return doc.m_pActiveTreeView ? &doc.m_pActiveTreeView->m_TreeCtrl : nullptr;
}
CTagTreeCtrl *AllTags(CCorvaneDoc &doc) {
    return doc.m_pTagTreeView ? &doc.m_pTagTreeView->m_tree : nullptr;
}

// Keyword 0 stands for a group without a focus. Callers must test the result for null, and they
// look the node up anew instead of keeping it between steps.
perTreenode *FocusNode(const CV_UNDO_CLOSER_T *closer) {
    return closer->keyword ? CvDbu_GetTS(closer->keyword) : nullptr;
}

void ShowFocus(CCorvaneDoc &doc, const CV_UNDO_CLOSER_T *closer) {
    perTreenode *node = FocusNode(closer);
    if (!node || !doc.m_pTagPropView)
        return;
    doc.m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(node), 1, 0, 0);
    // The node's names and type may have changed: every place that shows it takes them up.
    doc.m_pTagPropView->m_pageMain.RefreshNodeDisplay(node, 0, 1);
}

// Takes the focus node's items out of the all-tags tree, the active tree and the slot trees of the
// metadata view. A node need not have an item in each of them, so the trees are handled
// independently.
void RemoveFocus(CCorvaneDoc &doc, const CV_UNDO_CLOSER_T *closer) {
    perTreenode *node = FocusNode(closer);
    if (!node)
        return;
    CTagTreeCtrl *allTags = AllTags(doc);
    if (allTags && node->all_tags_item)
        CvDbu_ClearSubTree(allTags, node->all_tags_item, 3, 0, 1, nullptr, nullptr);
    CTreeCtrl *active = ActiveTree(doc);
    if (active && node->active_tree_item)
        CvDbu_ClearSubTree(active, node->active_tree_item, 1, 0, 1, nullptr, nullptr);
    if (doc.m_pMetadataTreeView)
        for (int k = CMetadataTreeView::kFirstSlotTree;
             k < CMetadataTreeView::kFirstSlotTree + CMetadataTreeView::kSlotTrees; ++k) {
            CMetadataTreeCtrl &tree = doc.m_pMetadataTreeView->m_trees[static_cast<std::size_t>(k)];
            // No item handle is read from the node for these trees: the item is found by its data,
            // the node pointer, searching from the root. A tree without a root has nothing to
            // delete.
            if (HTREEITEM root = tree.GetRootItem())
                tree.DeleteItemByData(root, reinterpret_cast<DWORD_PTR>(node));
        }
}

void RedrawAllTagsItems(CCorvaneDoc &doc, CV_KWLIST_STRUCT_T *owners, ModerationLanguages &languages) {
    if (CTagTreeCtrl *allTags = AllTags(doc))
        CvDbE_RedrawVisibleItems(allTags, allTags, doc.m_Languages[LANG_UI].utf8, &languages.list, doc.m_pSearchContext,
                                 owners, doc.m_bNonZeroSkill, nullptr, 0, nullptr);
}

// The current tab of the TAP pane's row, -1 without one.
int CurrentTab(CCorvaneDoc &doc) {
    return doc.m_pTabView && doc.m_pTabView->m_tabs.GetSafeHwnd() ? doc.m_pTabView->m_tabs.GetCurSel() : -1;
}

void RedrawEverything(CCorvaneDoc &doc, CV_UNDO_CLOSER_T *closer, int code, int reason, CV_KWLIST_STRUCT_T *owners) {
    // The draw calls below borrow this list, so it has to live until the last of them has
    // returned.
    ModerationLanguages languages(doc);
    CTagTreeCtrl *allTags = AllTags(doc);
    if (HTREEITEM root = allTags ? allTags->GetRootItem() : nullptr) {
        std::int32_t reserved = 0, busy = 0;
        CvDbT_DrawTree(0, nullptr, allTags, root, TVI_LAST, reinterpret_cast<perTreenode *>(allTags->GetItemData(root)),
                       0, CV_TREE_ALL_TAGS, doc.m_bNonZeroSkill, 2, nullptr, 1, nullptr, owners, &reserved, &busy,
                       doc.m_Languages[LANG_UI].utf8, &languages.list);
    }
    RedrawAllTagsItems(doc, owners, languages);

    CTreeCtrl *active = ActiveTree(doc);
    HTREEITEM activeRoot = active ? active->GetRootItem() : nullptr;
    // The saved items fill the tree that the pre-undo code emptied. Where the replay has put back a tree of
    // its own (the undo of a TagSet change restores the tree from before the change), or on a redo that finds
    // the tree in place, that tree stands: the saved one would bring back what the undo took away, or double it.
    if (activeRoot && closer->saved_items.count > 0 && !active->GetChildItem(activeRoot)) {
        RestoreTreeItems(&doc, active, activeRoot, allTags, &closer->saved_items, nullptr, nullptr);
    } else if (active && allTags) {
        // Also taken when nothing was saved: the items that stand are redrawn in place instead of
        // being inserted again.
        CvDbE_RedrawVisibleItems(active, allTags, doc.m_Languages[LANG_UI].utf8, &languages.list, doc.m_pSearchContext,
                                 owners, doc.m_bNonZeroSkill, nullptr, 0, nullptr);
    }

    if (doc.m_pTagBagView)
        doc.m_pTagBagView->HideButtons(0, doc.m_pTagBagView->m_nButtonCount);

    // The tables start out null, go through RearrangeMetadataTrees and then RefreshMetadataPanes,
    // and may be freed only after both calls.
    char **first[8] = {};
    char **second[8] = {};
    doc.RearrangeMetadataTrees(first, second);
    doc.RefreshMetadataPanes(first, second);
    CCorvaneDoc::FreeNamePairTable(first, second);

    if (doc.m_pTabView)
        doc.m_pTabView->RefreshPane(0, 0, TRUE);

    // The node's item handles are read only now, because the drawing and restoring above can
    // replace items, and an older handle could name a deleted one.
    perTreenode *node = FocusNode(closer);
    if (node && node->active_tree_item)
        DrawTapInterface(node->active_tree_item, 1, -1, &doc, 0, 1, 1);
    else if (!(code == kEverythingQuiet && reason == 1))
        DrawTapInterface(nullptr, 1, CurrentTab(doc), &doc, 1, 1, 1);

    if (node && node->all_tags_item && allTags) {
        allTags->EnsureVisible(node->all_tags_item);
        allTags->Expand(node->all_tags_item, TVE_EXPAND);
        // Scrolling to the last child after the item itself brings the end of the opened branch
        // into view. With children a, b and c the loop stops with c; without children it leaves
        // null and no second scroll takes place.
        HTREEITEM last = nullptr;
        for (HTREEITEM child = allTags->GetChildItem(node->all_tags_item); child;
             child = allTags->GetNextSiblingItem(child))
            last = child;
        if (last)
            allTags->EnsureVisible(last);
    }
    if (doc.m_pTabView && doc.m_pTabView->GetSafeHwnd()) {
        doc.m_pTabView->Invalidate();
        doc.m_pTabView->UpdateWindow();
    }
}

// Stores the active tree's items in the closer and then clears the tree. RedrawEverything takes a
// root without children as the sign that the saved items may go back in.
void SaveAndEmptyTagSet(CCorvaneDoc &doc, CV_UNDO_CLOSER_T *closer) {
    CTagTreeCtrl *allTags = AllTags(doc);
    if (HTREEITEM root = allTags ? allTags->GetRootItem() : nullptr)
        CvDbu_ClearSubTree(allTags, root, 3, 1, 1, nullptr, nullptr);
    // A group undone again after a redo saves the tree anew.
    if (closer->saved_items.owned)
        CvMarkup_FreeKwAllocList(&closer->saved_items);
    // The reset comes before the return below, so without an active root the closer holds a count
    // of 0 and RedrawEverything has nothing to restore.
    closer->saved_items = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
    CTreeCtrl *active = ActiveTree(doc);
    HTREEITEM activeRoot = active ? active->GetRootItem() : nullptr;
    if (!activeRoot)
        return;
    // The items have to be read before the next call clears them.
    SaveTreeItems(active, activeRoot, 0, &closer->saved_items, "sea5");
    CvDbu_ClearSubTree(active, activeRoot, 1, 1, 1, nullptr, nullptr);
}

void RedrawTapAndCheck(CCorvaneDoc &doc, const CV_UNDO_CLOSER_T *closer) {
    const int tab = CurrentTab(doc);
    perTreenode *node = FocusNode(closer);
    if (node && node->active_tree_item) {
        DrawTapInterface(node->active_tree_item, 1, -1, &doc, 1, 1, 1);
    } else {
        // Stays null when there is no tab row or no selected tab; the pane is then drawn with a
        // null item and tab -1.
        HTREEITEM tabItem = nullptr;
        if (tab >= 0)
            GetTabNode(&doc, tab, &tabItem, nullptr, nullptr);
        DrawTapInterface(tabItem, 1, tab, &doc, 1, 1, 1);
    }
    if (doc.m_pTabView)
        doc.m_pTabView->RefreshPane(0, 0);
    CTagTreeCtrl *allTags = AllTags(doc);
    CTreeCtrl *active = ActiveTree(doc);
    if (HTREEITEM root = allTags ? allTags->GetRootItem() : nullptr) {
        HTREEITEM activeRoot = active ? active->GetRootItem() : nullptr;
        // The root's check mark mirrors the active tree: one child below its root is enough to set
        // it, while an empty or missing tree clears it.
        allTags->SetCheck(root, activeRoot && active->GetChildItem(activeRoot) ? TRUE : FALSE);
    }
}

void RedrawFocusSubtree(CCorvaneDoc &doc, const CV_UNDO_CLOSER_T *closer, CV_KWLIST_STRUCT_T *owners) {
    ModerationLanguages languages(doc);
    perTreenode *node = FocusNode(closer);
    CTagTreeCtrl *allTags = AllTags(doc);
    if (node && allTags && node->all_tags_item) {
        std::int32_t reserved = 0, busy = 0;
        // Starts at the focus node's own item and passes its keyword, where RedrawEverything
        // starts at the root with keyword 0, so the rest of the tree is not walked from here.
        CvDbT_DrawTree(0, nullptr, allTags, node->all_tags_item, TVI_FIRST, node, node->keyword, CV_TREE_ALL_TAGS,
                       doc.m_bNonZeroSkill, 2, nullptr, 1, nullptr, owners, &reserved, &busy,
                       doc.m_Languages[LANG_UI].utf8, &languages.list);
    }
    // Runs even when the focus node was not found. RDW_UPDATENOW has the window painted before the
    // call returns.
    if (doc.m_pTabView && doc.m_pTabView->GetSafeHwnd())
        doc.m_pTabView->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

} // namespace

// Reason 2 takes the closer of the group at the undo position, any other reason the one before it.
// Reason 4 reads the second caller value, the others the first: with values 205 and 203, reason 4
// gives 203 and runs RedrawEverything. Without a closer nothing happens, and the callback is not
// called either.
void CCorvaneDoc::RebuildTagTrees(int reason, CV_KWLIST_STRUCT_T *owners) {
    const CV_KWLIST_STRUCT_T &list = m_UndoList.list;
    CV_UNDO_CLOSER_T *closer =
        reason == 2 ? CloserOfGroupAt(list, m_nUndoPosition) : CloserBefore(list, m_nUndoPosition);
    if (!closer)
        return;
    const int code = reason == 4 ? closer->caller_values[1] : closer->caller_values[0];
    // Called before any view changes and before the focus keyword is renewed, also for codes that
    // the switch ignores.
    if (m_OnRebuildTagTrees)
        m_OnRebuildTagTrees(reason, code);
    // Numbers are reused: the focus keyword is the one its path names now, when the path still resolves.
    if (code != kFocusSubtree && closer->keyword != 0) {
        // The search writes to a copy, so a path that no longer resolves leaves the closer's
        // keyword as it was.
        std::uint32_t keyword = closer->keyword;
        if (closer->path && cvkeyops::FindAgain(this, closer->path, &keyword))
            closer->keyword = keyword;
    }

    switch (code) {
    case kRemoveFocus:
        RemoveFocus(*this, closer);
        ShowFocus(*this, closer);
        break;
    case kShowFocus:
        ShowFocus(*this, closer);
        break;
    case kTapTitle:
        if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
            frame->UpdateTapPaneTitle();
        // Needed whether or not there is a main frame whose title can be updated.
        CvDbE_RedoAttractorParentFlags();
        break;
    case kEverything:
    case kEverythingQuiet:
        RedrawEverything(*this, closer, code, reason, owners);
        break;
    case kSaveTagSet:
        SaveAndEmptyTagSet(*this, closer);
        break;
    case kTapAndCheck:
        RedrawTapAndCheck(*this, closer);
        break;
    case kFocusSubtree:
        RedrawFocusSubtree(*this, closer, owners);
        break;
    case kThumbstrip:
        if (m_pThumbsList && m_pThumbsList->GetSafeHwnd()) {
            m_pThumbsList->Invalidate();
            m_pThumbsList->UpdateWindow();
        }
        break;
    case kNothing:
    // An unknown code is treated like kNothing and leaves the views alone.
    default:
        break;
    }
}
