// The Embedded Tags Chart pane's two menus and their commands: deleting one tag or all of them, editing a
// value, moving and removing charted tags, the Tag Properties pane, the files that carry a tag, the tag's
// TAP tab and its place in the trees. Every command acts on the item the user right-clicked.
#include "metadata/meta_data_view.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/kwlist.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/node_record.h"
#include "cvstore/search_context.h"
#include "cvstore/whack_state.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "res/chart_commands.h"
#include "res/resources.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"

#include <string>

using namespace cvchart;

namespace {

constexpr int kTagPropertiesPane = 212;
// Flag-word bit and 64-bit flag-word bit that let a parameter's value be edited from the chart.
constexpr std::uint32_t kEditableInChart = 0x4;
// Either bit alone makes a value editable: ShowListItemMenu tests kEditableInChart against
// display_flags and this one against node_flags2, so the two must not be swapped.
constexpr std::uint64_t kEditableInChart2 = 0x200;
// OnModifyValue treats these three bag_type values alike; a node with another value keeps its
// value directly under its own item.
constexpr int kAlt = 4, kBag = 2, kSeq = 3;

// The English label is also the last part of the text key: "Edit Value" is looked up as
// "Messages/Menus/All/Edit Value". Rewording a label here therefore changes the key. A greyed
// entry stays visible but cannot be chosen.
void Append(CMenu &menu, UINT id, const char *label, bool greyed = false) {
    const std::string key = std::string("Messages/Menus/All/") + label;
    menu.AppendMenu(MF_STRING | (greyed ? MF_GRAYED : 0u), id, cvtext::Label(key.c_str()).c_str());
}

} // namespace

perTreenode *CMetaDataView::CurrentNode() const {
    const CDirectUINodeItem *item = m_wndDirectUI.GetCurrentNodeItem();
    return item ? item->m_pNode : nullptr;
}

// ---- the menus ----

void CMetaDataView::ShowListItemMenu() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The test is for a clicked item, not for a node: a row without a node still gets the menu,
    // with the entries that need a node greyed.
    if (!doc || !m_wndDirectUI.GetCurrentItem())
        return;
    perTreenode *node = CurrentNode();
    if (node && doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(node), 1, 0, 0);
    const int count = ChartListLength(doc, m_nCurrentList);
    // The position decides which move is greyed. In a list of 5, position 0 greys Move Up and
    // position 4 greys Move Down. Without a node the position is 5, which matches neither end, so
    // the entries below test the node as well.
    const int position = node ? ChartListPosition(doc, m_nCurrentList, node) : count;
    CMenu menu;
    menu.CreatePopupMenu();
    // A node with param_type 0 has no value to edit, so the entry is left out altogether; a
    // parameter with neither editable bit shows it greyed.
    if (node && node->param_type != 0) {
        const bool editable = (node->display_flags & kEditableInChart) || (node->node_flags2 & kEditableInChart2);
        Append(menu, ID_MODIFY_VALUE, "Edit Value", !editable);
        menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
    }
    Append(menu, ID_MOVE_UP, "Move Up in List", position == 0 || !node);
    Append(menu, ID_MOVE_DOWN, "Move Down in List", position == count - 1 || !node);
    Append(menu, ID_REMOVE_FROM_LIST, "Remove from List", !node);
    menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
    Append(menu, ID_FIND_IN_TREES, "Show where this Tag is in the Various Trees", !node);
    Append(menu, ID_TAG_PROPERTIES, "Properties", !node);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // Without TPM_RETURNCMD the choice is not returned here but posted to this window as a
    // command. The menu can thus be destroyed at once, and the handler looks up the current item
    // again when it runs, so that item has to stay current until then.
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
    menu.DestroyMenu();
    PostMessage(WM_NULL);
}

void CMetaDataView::ShowTagMenu() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *node = CurrentNode();
    if (!doc || !node)
        return;
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(node), 1, 0, 0);
    CMenu menu;
    menu.CreatePopupMenu();
    Append(menu, ID_GO_TO_TAB, "Go to Tab for this Tag");
    menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
    Append(menu, ID_DELETE_TAG, "Delete the Tag");
    Append(menu, ID_DELETE_ALL_TAGS, "Delete All Tags");
    menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
    Append(menu, ID_SHOW_IMAGES_CONTAINING, "Show Files Containing this Tag");
    menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
    // Offered for each tag, parameter or not: OnModifyValue itself tells the user when the tag
    // cannot be modified.
    Append(menu, ID_MODIFY_VALUE, "Edit Value");
    menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
    Append(menu, ID_FIND_IN_TREES, "Show where this Tag is in the Various Trees");
    // The tag's properties, as the list-item menu offers them for a charted tag.
    menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
    menu.AppendMenu(MF_STRING, ID_VIEW_TAG_PROPERTIES, cvres::CommandText(ID_VIEW_TAG_PROPERTIES).c_str());
    POINT cursor{};
    ::GetCursorPos(&cursor);
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
    menu.DestroyMenu();
    PostMessage(WM_NULL);
}

// ---- deleting tags ----

void CMetaDataView::OnDeleteTag() {
    CDirectUINodeItem *item = m_wndDirectUI.GetCurrentNodeItem();
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl *tree = FocusTree();
    if (!doc || !item || !item->m_pNode)
        return;
    // Copied out of the row because the refresh below rebuilds the chart and the row may not
    // survive it. Use node, not item, after that point.
    perTreenode *node = item->m_pNode;
    // A row keeps a tree handle from the time the chart was built, so the tree is asked whether
    // the handle is still one of its items. The marking has to come before the refresh, which
    // reads the tree's colours.
    if (tree && item->m_hTreeItem && tree->IsItem(item->m_hTreeItem))
        MarkItemAndParents(tree, item->m_hTreeItem, 0);
    // Read before the chart is rebuilt and sent back as the last step, when the rows are final, so
    // that the user stays at the same place in the chart.
    const int scroll = m_wndDirectUI.GetScrollPos();
    // The refresh rebuilds the chart from the tree, where the tag is red now: its row may be gone already.
    RefreshTap(reinterpret_cast<LPARAM>(node));
    // Every row of this node in the tag group goes, not just the clicked one. The loop runs
    // backwards so that a removal leaves the indices still to visit unchanged: with rows 0 to 4,
    // removing row 3 moves row 4 to 3, and the loop goes on at 2.
    if (CDirectUIGroup *tags = m_wndDirectUI.GetGroup(kTagGroup))
        for (int i = tags->GetItemCount() - 1; i >= 0; --i)
            if (auto *row = dynamic_cast<CDirectUINodeItem *>(tags->GetItem(i)); row && row->m_pNode == node)
                tags->RemoveItem(row);
    m_wndDirectUI.ClearHotItem();
    m_wndDirectUI.Invalidate(TRUE);
    if (doc->m_pPictureView)
        doc->m_pPictureView->MarkFocusModified();
    m_wndDirectUI.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(scroll)), 0);
}

// Works from the rows of the tag group, not from the clicked item; rows of the general and region
// groups are not walked.
void CMetaDataView::OnDeleteAllTags() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CConfirmChangesDlg dlg(this);
    dlg.m_strTitle = cvtext::Label("Messages/Confirmations/Remove All Tags/Title/Remove all tags");
    dlg.m_strQuestion = cvtext::Help("Messages/Confirmations/Remove All Tags/Question/Text as Help/Are you sure you "
                                     "want to remove all the tags from this file?");
    if (dlg.DoModal() != IDOK)
        return;
    // Fetched after the dialog, not before: messages are still handled while it is open, so the
    // tree or the group could have changed by the time the user answers.
    CMetadataTreeCtrl *tree = FocusTree();
    if (CDirectUIGroup *tags = m_wndDirectUI.GetGroup(kTagGroup)) {
        for (int i = tags->GetItemCount() - 1; i >= 0; --i) {
            CDirectUIItem *row = tags->GetItem(i);
            // The cast only serves to find a tree item to mark. A row that is no node item has
            // none, yet is removed like the others.
            auto *tag = dynamic_cast<CDirectUINodeItem *>(row);
            HTREEITEM item = tag ? tag->m_hTreeItem : nullptr;
            // Parents follow from their children: with two black tags under one parent, marking
            // the first leaves the parent alone, and marking the second turns it red, as no black
            // or green child remains.
            if (tree && item && tree->IsItem(item))
                MarkItemAndParents(tree, item, 0);
            tags->RemoveItem(row);
        }
    }
    m_wndDirectUI.Invalidate(TRUE);
    if (doc->m_pPictureView)
        doc->m_pPictureView->MarkFocusModified();
    // Comes after the loop because the chart is rebuilt from the tree, where all the tags have to
    // be red by then.
    RefreshTap(0);
    if (CTabView *tap = doc->m_pTabView)
        DrawTapInterface(nullptr, 1, tap->m_nCurrentTab, doc, -1, 1, 0, nullptr);
}

// ---- values and properties ----

void CMetaDataView::OnModifyValue() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CDirectUINodeItem *item = m_wndDirectUI.GetCurrentNodeItem();
    if (!doc || !item || !item->m_pNode)
        return;
    perTreenode *node = item->m_pNode;
    if (node->param_type == 0) {
        const std::u16string text = cvtext::Help("Messages/Panes/Embedded Tags Chart/Items/Cannot Modify "
                                                 "Param/Text as Help/Only parameter type tags can be modified.");
        MessageBoxW(GetSafeHwnd(), text.c_str(), nullptr, MB_OK);
        return;
    }
    CMetadataTreeCtrl *tree = FocusTree();
    HTREEITEM at = item->m_hTreeItem;
    if (!tree || !doc->m_pMetadataTreeView || !at || !tree->IsItem(at))
        return;
    const bool bag = node->bag_type == kBag || node->bag_type == kSeq || node->bag_type == kAlt;
    // For a bag, sequence or alternative the value is edited under the item's first child; for a
    // plain parameter it is edited under the item itself.
    HTREEITEM valueParent = bag ? tree->GetChildItem(at) : at;
    std::u16string language;
    doc->m_pMetadataTreeView->ModifyParameterValue(node, tree->GetRootItem(), valueParent, nullptr, nullptr, nullptr,
                                                   &language, 1, nullptr);
}

void CMetaDataView::OnTagProperties() {
    OnViewTagProperties();
    m_wndDirectUI.ClearHotItem();
    m_wndDirectUI.Invalidate(TRUE);
}

void CMetaDataView::OnViewTagProperties() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *node = CurrentNode();
    if (!doc || !node)
        return;
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(node), 1, 0, 0);
    doc->ShowPane(kTagPropertiesPane, FALSE);
}

void CMetaDataView::OnShowImagesContaining() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *node = CurrentNode();
    if (!doc || !node)
        return;
    // The context is reused as long as it covers the whole store. One built for 500 images is
    // refreshed once the store holds 520; without a context one is made first.
    if (!doc->m_pSearchContext || doc->m_pSearchContext->image_count < CvDbE_GetNumImages())
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&keywords, node->keyword, 1, CV_KW_APPEND, "mdsi");
    CvDbE_ShowImagesContaining(doc->m_pSearchContext, &keywords, 0);
    // The list is needed only for the query. The thumbstrip is filled from the search context, so
    // the list can be freed before that call.
    CvMarkup_FreeKwList(&keywords);
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 3, 1, nullptr);
}

void CMetaDataView::OnGoToTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    perTreenode *node = CurrentNode();
    // Unlike the other commands, which return silently without a node, this one tells the user
    // that the selection is invalid.
    if (!node) {
        const std::u16string title =
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade");
        const std::u16string text = cvtext::Help(
            "Messages/Panes/Embedded Tags Chart/Errors/Goto Tab/Invalid Selection/Text as Help/Invalid selection.");
        MessageBoxW(GetSafeHwnd(), text.c_str(), title.c_str(), MB_OK);
        return;
    }
    if (doc->m_pTabView)
        doc->m_pTabView->GoToTabOfNode(node, TRUE, nullptr, FALSE, nullptr);
}

// ---- the shown chart list ----

void CMetaDataView::MoveInList(bool up) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *node = CurrentNode();
    CMetadataTreeCtrl *tree = FocusTree();
    if (!doc || !node)
        return;
    // The slot is read once, so that each entry is tested against the same tree slot. Without a
    // tree it is -1, which makes the test below false before the tree pointer is used.
    const int slot = tree ? tree->m_treeSlot.load() : -1;
    // Tells which entries have an item in the focus file's tree, so that a move counts shown
    // places. In a list A, B, C with B missing from the tree, moving C up by one shown place has
    // to pass B as well as A.
    const auto shownInTree = [tree, slot](const perTreenode *entry) {
        HTREEITEM item = slot >= 0 && slot < CV_TREE_SLOTS ? entry->tree_items[slot] : nullptr;
        return item && tree->IsItem(item);
    };
    MoveChartListEntry(doc, m_nCurrentList, node, up, shownInTree);
    RefreshTap(0);
}

void CMetaDataView::OnMoveUp() {
    MoveInList(true);
}

void CMetaDataView::OnMoveDown() {
    MoveInList(false);
}

void CMetaDataView::OnRemoveFromList() {
    // No refresh is needed here, since RemoveTagFromList refreshes the TAP pane itself.
    if (perTreenode *node = CurrentNode())
        RemoveTagFromList(node, m_nCurrentList);
}

void CMetaDataView::OnFindInTrees() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *node = CurrentNode();
    // The tree handles used below are those of the visible equivalent, not of the clicked node,
    // which may be a different record.
    perTreenode *shown = node ? CvDbE_GetVisibleEquivalentTS(node) : nullptr;
    if (!doc || !shown)
        return;
    if (doc->m_pTagTreeView) {
        doc->m_pTagTreeView->RevealNode(&shown, TRUE);
        if (shown->all_tags_item && doc->m_pTagTreeView->m_tree.IsItem(shown->all_tags_item))
            doc->m_pTagTreeView->m_tree.EnsureVisible(shown->all_tags_item);
    }
    // Each tree is handled on its own: a missing pane, or a handle that is no longer an item
    // there, skips that tree and not the next.
    if (doc->m_pActiveTreeView && shown->active_tree_item &&
        doc->m_pActiveTreeView->m_TreeCtrl.IsItem(shown->active_tree_item))
        doc->m_pActiveTreeView->m_TreeCtrl.EnsureVisible(shown->active_tree_item);
    if (CMetadataTreeCtrl *tree = FocusTree()) {
        // As an unsigned number a slot of -1 becomes very large, so the single comparison with
        // CV_TREE_SLOTS refuses negative slots too.
        const auto slot = static_cast<std::size_t>(tree->m_treeSlot);
        HTREEITEM item = slot < CV_TREE_SLOTS ? shown->tree_items[slot] : nullptr;
        if (item && tree->IsItem(item))
            tree->EnsureVisible(item);
    }
}
