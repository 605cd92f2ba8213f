// The Embedded Tags Tree pane's commands: branches expanded and sorted, values deleted, pasted and edited,
// the files that hold a tag or an exact value, the tree's metadata saved as a sidecar text in the log
// folder, vocabularies fetched, find and locate, and the icon presentations.
#include "metadata/metadata_tree_view.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/file_replace.h"
#include "cvstore/agent.h"
#include "cvstore/images.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/list_items.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/node_record.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_utilities.h"
#include "cvstore/undo.h"
#include "cvstore/whack_state.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "metadata/meta_data_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tree_items.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The Tag Properties pane's docking pane.
constexpr int kTagPropertiesPane = 212;
// The undo entry of a vocabulary update.
constexpr int kUndoUpdateVocabularies = 203;

// The count is never below 1: without a thumbnail list, or with nothing selected in it, the focus
// picture still counts. Three selected thumbnails give 3, none gives 1.
int SelectedPictureCount(const CCorvaneDoc &doc) {
    return doc.m_pThumbsList ? std::max(1, doc.m_pThumbsList->GetSelectedCount()) : 1;
}

} // namespace

// ---- branches ----

void CMetadataTreeView::OnExpandAllNodes() {
    // The command reads the tree's present selection instead of trusting the list left by the last
    // click. SelectedItems returns a copy, so expanding branches cannot disturb the loop.
    CollectSelection();
    for (HTREEITEM item : SelectedItems())
        CvDbu_ExpandAllNodes(&CurrentTree(), item);
}

void CMetadataTreeView::OnAutoExpandLeaves() {
    CollectSelection();
    for (HTREEITEM item : SelectedItems())
        CvDbu_AutoExpandAllNodesOn(&CurrentTree(), item);
}

void CMetadataTreeView::OnNoAutoExpandLeaves() {
    CollectSelection();
    CMetadataTreeCtrl &tree = CurrentTree();
    // Only the selected items' own nodes get the flag; nothing is set on the nodes below them.
    // Items without a node are passed over.
    for (HTREEITEM item : SelectedItems())
        if (perTreenode *node = TreeNodeOf(tree.GetItemData(item)))
            node->node_flags |= CV_NF_METADATA_TREE_NO_EXPAND;
}

void CMetadataTreeView::OnSort() {
    CMetadataTreeCtrl &tree = CurrentTree();
    // Sorting acts on the right-clicked item alone, whatever else is selected. The handle is
    // checked first because the tree may have been refilled, or the focus moved to another slot,
    // since the click.
    if (m_hContextItem && tree.IsItem(m_hContextItem))
        CvDbu_SortChildNodes(&tree, m_hContextItem);
}

// ---- the sidecar text ----

void CMetadataTreeView::OnSaveToSidecars() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl &tree = CurrentTree();
    HTREEITEM root = tree.GetRootItem();
    if (!doc || !root)
        return;
    // The slots start as null, so after the call a non-null slot is a text that this method has to
    // free.
    std::array<char *, 8> texts{};
    // Without an attractor, keyword 0 is passed instead.
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    CvDb_CreateXMLFromMetadata(nullptr, root, &tree, texts.data(), 0, 0, 0, 0, attractor ? attractor->keyword : 0,
                               doc->m_Languages[LANG_UI].text.c_str(), "scfl", nullptr, 0xFF, 0, 0,
                               doc->m_Languages[LANG_UI].utf8, 0, 0);
    // The texts are joined in slot order, a newline after each, inside one outer element, so that
    // several of them still form a document with a single root. Empty slots leave no trace.
    std::string contents = "<xml>";
    for (char *text : texts)
        if (text) {
            contents += text;
            contents += '\n';
        }
    contents += "</xml>\n";
    // The buffers are released before the checks below, so an early return for a missing log
    // folder leaks nothing. They need the XML code's own free function and not CvMarkupFree.
    for (char *text : texts)
        if (text)
            CvMarkup_xml_free(text);
    // The text goes to the log folder only: a sidecar beside the media file would be read in place of the
    // file's own metadata.
    const char *logRoot = CvMarkup_GetLogRoot();
    // Without a configured log folder nothing is written.
    if (!logRoot || !*logRoot)
        return;
    std::error_code ec;
    // The error_code form keeps a failure from throwing, and a folder that already exists is no
    // error. The file name is fixed, so each save replaces the one before.
    std::filesystem::create_directories(logRoot, ec);
    cvplat::ReplaceFileContents(std::filesystem::path(logRoot) / "scfile.cvmd", contents, ec);
}

// ---- values ----

void CMetadataTreeView::OnDeleteValue() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The list is taken from the tree's present selection, so every selected item is affected and
    // not just the right-clicked one.
    CollectSelection();
    const std::vector<HTREEITEM> items = SelectedItems();
    if (items.empty())
        return;
    CMetadataTreeCtrl &tree = CurrentTree();
    // Passed on with every deletion below; it is read once because it does not depend on the item.
    const int pictures = SelectedPictureCount(*doc);
    int turnedRed = 0;
    HTREEITEM previousParent = nullptr;
    for (HTREEITEM item : items) {
        // Tested again on each pass, because handling an earlier item may have changed the tree
        // since the list was made.
        if (!tree.IsItem(item))
            continue;
        if (doc->m_pPictureView)
            doc->m_pPictureView->MarkFocusModified();
        HTREEITEM parent = tree.GetParentItem(item);
        // The function takes the handle by address, so it works on a copy; the item itself is
        // still needed for the node test below.
        HTREEITEM at = item;
        turnedRed += CvDbT_ChangeToRed(&tree, &at, 0, 1, 0, pictures);
        perTreenode *node = TreeNodeOf(tree.GetItemData(item));
        // Items without a node, or with parameter type 0, make their parent's tab marks out of
        // date. The update waits until the parent changes, so neighbouring values share one. With
        // values a1 and a2 under A and then b1 under B, A is updated on reaching b1, and B after
        // the loop.
        if ((!node || node->param_type == 0) && parent != previousParent) {
            if (previousParent)
                UpdateTapMarks(&tree, previousParent, nullptr);
            previousParent = parent;
        }
    }
    // The last group has no following parent to trigger its update, so it is done here.
    if (previousParent)
        UpdateTapMarks(&tree, previousParent, nullptr);
    if (CTagTreeWnd *wnd = tree.GetWnd(); wnd && wnd->GetSafeHwnd())
        wnd->Invalidate(TRUE);
    if (doc->m_pTabView) {
        // The TAP's current tab is redrawn only if a deletion reported a change or several items
        // were handled; the pane itself is refreshed in either case.
        if (turnedRed || items.size() > 1)
            DrawTapInterface(nullptr, 1, doc->m_pTabView->m_nCurrentTab, doc, -1, 1, 0, nullptr);
        doc->m_pTabView->RefreshPane();
    }
}

void CMetadataTreeView::OnPasteText() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    // Both buffers belong to this method and must be freed on every path, although only the wide
    // text is pasted.
    char16_t *wide = nullptr;
    char *narrow = nullptr;
    CCorvaneDoc::GetClipboardTexts(&wide, &narrow);
    // An empty clipboard only produces a status message. Stopping here also keeps an empty text
    // from being set as a value.
    if (!wide || !*wide) {
        doc->SetStatusText(
            cvtext::Help("Messages/Errors/Notices/Clipboard is empty/Text as Help/The Clipboard is empty").c_str());
        CvMarkupFree(wide);
        CvMarkupFree(narrow);
        return;
    }
    CMetadataTreeCtrl &tree = CurrentTree();
    std::vector<HTREEITEM> items = SelectedItems();
    // The right-clicked item decides. With A and B selected and the menu opened on B, both get the
    // text; opened on an unselected C, only C does. Without a context item the selection is used
    // as it is.
    const bool contextInSelection = std::find(items.begin(), items.end(), m_hContextItem) != items.end();
    if (items.empty() || (m_hContextItem && !contextInSelection)) {
        items.clear();
        if (m_hContextItem && tree.IsItem(m_hContextItem))
            items.push_back(m_hContextItem);
    }
    for (HTREEITEM item : items) {
        HTREEITEM value = nullptr, valueParent = nullptr;
        perTreenode *param = nullptr;
        // Whichever kind of item was selected, this works out its parameter, the item that holds
        // the values and the value itself, in the form that ModifyParameterValue expects.
        tree.GetItemDisplayText(item, &value, &valueParent, &param, doc->m_Languages[LANG_UI].utf8);
        // Declared inside the loop, so a language found for one item does not carry over to the
        // next.
        std::u16string language;
        // The clipboard text is passed as the proposed value, so no editor opens, however many
        // items are handled.
        ModifyParameterValue(param, tree.GetRootItem(), valueParent, value, wide, nullptr, &language, 1, nullptr);
    }
    CvMarkupFree(wide);
    CvMarkupFree(narrow);
}

void CMetadataTreeView::OnPasteXml() {
    char16_t *wide = nullptr;
    char *narrow = nullptr;
    CCorvaneDoc::GetClipboardTexts(&wide, &narrow);
    CvMarkupFree(wide);
    CvMarkupFree(narrow);
}

void CMetadataTreeView::OnModifyValue() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl &tree = CurrentTree();
    // Editing concerns the context item alone. Its handle is tested because it may date from a
    // click on a tree that has since changed.
    if (!doc || !m_hContextItem || !tree.IsItem(m_hContextItem))
        return;
    HTREEITEM value = nullptr, valueParent = nullptr;
    perTreenode *param = nullptr;
    tree.GetItemDisplayText(m_hContextItem, &value, &valueParent, &param, doc->m_Languages[LANG_UI].utf8);
    // Without an item that holds values there is nothing to edit. BuildContextMenu counts by the
    // same test before it offers the entry.
    if (!valueParent)
        return;
    // The search for the parameter's item is narrowed to the nearest item, from the clicked one
    // upwards, whose node has a non-zero parameter type. For a click on a value directly below its
    // parameter, that is the parameter's own item. If none is found on the way up, the whole tree
    // is searched from its root.
    HTREEITEM search = tree.GetRootItem();
    for (HTREEITEM at = m_hContextItem; at; at = tree.GetParentItem(at))
        if (perTreenode *node = TreeNodeOf(tree.GetItemData(at)); node && node->param_type != 0) {
            search = at;
            break;
        }
    // The interface language is the starting choice only for bag type 4; other parameters start
    // without a language.
    std::u16string language = param && param->bag_type == 4 ? doc->m_Languages[LANG_UI].text : std::u16string();
    // The null in the place of the proposed text is what makes this call open the editor, unlike
    // the paste command.
    ModifyParameterValue(param, search, valueParent, value, nullptr, nullptr, &language, 1, nullptr);
    CTabView *tap = doc->m_pTabView;
    // A button tab that is in the active tag tree can have changed through the edit, so the
    // current tab's buttons are collected again. This needs a TAP with at least one tab.
    if (param && param->active_tree_item && param->node_type == CV_NT_BUTTONTAB && tap &&
        tap->m_tabs.GetItemCount() > 0)
        doc->CollectTabButtons(tap->m_nCurrentTab, 1, 0, 0);
}

// ---- the files that hold a tag ----

void CMetadataTreeView::RefreshSearchContext() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The context is built on first use and renewed only when the store has grown: one that knows
    // 120 pictures is renewed at 121 and kept at 120 or fewer. The pointer is passed by address
    // and may be replaced, so callers must read the document's member after this call and not keep
    // an earlier copy.
    if (doc && (!doc->m_pSearchContext || doc->m_pSearchContext->image_count < CvDbE_GetNumImages()))
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
}

void CMetadataTreeView::OnShowImagesContaining() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CMetadataTreeCtrl &tree = CurrentTree();
    // The list starts empty and grows as keywords are appended, so it must be released with
    // CvMarkup_FreeKwList before the method ends.
    CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
    // The selection is not collected anew here: the items are those gathered by the last click or
    // command. Items without a node add nothing to the list.
    for (HTREEITEM item : SelectedItems())
        if (perTreenode *node = TreeNodeOf(tree.GetItemData(item)))
            CvMarkup_ModifyKwList(&keywords, node->keyword, 1, CV_KW_APPEND, "mtsi");
    // Refreshed just before the query, so that pictures added since the last search are covered.
    RefreshSearchContext();
    CvDbE_ShowImagesContaining(doc->m_pSearchContext, &keywords, 0);
    CvMarkup_FreeKwList(&keywords);
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 3, 1, nullptr);
}

void CMetadataTreeView::OnShowFilesWithValue() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const std::vector<HTREEITEM> items = SelectedItems();
    // An exact value belongs to one tag, so a multiple selection ends the command. With nothing
    // selected the right-clicked item stands in.
    if (items.size() > 1)
        return;
    CMetadataTreeCtrl &tree = CurrentTree();
    HTREEITEM item = items.empty() ? m_hContextItem : items.front();
    perTreenode *node = item && tree.IsItem(item) ? TreeNodeOf(tree.GetItemData(item)) : nullptr;
    if (!node)
        return;
    std::u16string text;
    // The value searched for is the text of the first child in the black or green state, the same
    // test for a present value that FindKeywordItem uses. Children in other states, such as
    // deleted ones shown in red, are not searched for.
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
        int image = 0, selected = 0;
        tree.GetItemImage(child, image, selected);
        const int state = TreeStateOfImage(image);
        if (state == kStateBlack || state == kStateGreen) {
            text = tree.GetItemText(child);
            break;
        }
    }
    // The search receives this string's address as an integer, so the string must stay alive and
    // unchanged until that call has returned.
    const std::string value = cvplat::Utf16ToUtf8(text);
    RefreshSearchContext();
    if (!value.empty())
        CvDbE_ShowImagesContainingParam(doc->m_pSearchContext, static_cast<std::int32_t>(node->keyword),
                                        reinterpret_cast<std::uint64_t>(value.c_str()));
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 3, 1, nullptr);
}

void CMetadataTreeView::OnShowInChart() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CMetadataTreeCtrl &tree = CurrentTree();
    std::vector<HTREEITEM> items = SelectedItems();
    // The context item is used only when the selection is empty, so with several items selected
    // each of their tags is sent to the chart.
    if (items.empty() && m_hContextItem && tree.IsItem(m_hContextItem))
        items.push_back(m_hContextItem);
    for (HTREEITEM item : items)
        if (perTreenode *node = TreeNodeOf(tree.GetItemData(item)); node && doc->m_pMetaDataView)
            doc->m_pMetaDataView->ShowTagInChart(reinterpret_cast<LPARAM>(node));
    if (doc->m_pTabView)
        doc->m_pTabView->RefreshPane();
}

void CMetadataTreeView::OnAddProperTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !doc->m_pActiveTreeView)
        return;
    CMetadataTreeCtrl &tree = CurrentTree();
    // The tree of all tags is optional and is passed as null when its pane is missing; the active
    // tree is required, and without it the command has already returned.
    CTreeCtrl *allTags = doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr;
    HTREEITEM first = nullptr;
    for (HTREEITEM item : SelectedItems()) {
        perTreenode *node = TreeNodeOf(tree.GetItemData(item));
        if (!node)
            continue;
        CvDb_InsertActiveTreePath(node, &doc->m_pActiveTreeView->m_TreeCtrl, allTags, 1, 0, &doc->m_AdditionalUserNames,
                                  0, nullptr, doc->m_Languages[LANG_UI].utf8, nullptr, nullptr, 0);
        // Read after the insertion, which works on this same node. If a node still has no item in
        // the active tree, the next selected one gets its chance to be the first.
        if (!first)
            first = node->active_tree_item;
    }
    // The TAP is drawn once, after all paths have been inserted, and for the first tag only, so
    // adding five tags does not redraw it five times.
    if (first)
        DrawTapInterface(first, 1, -1, doc, 1, 1, 0, nullptr);
}

void CMetadataTreeView::OnShowProperties() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl &tree = CurrentTree();
    if (!doc || !m_hContextItem || !tree.IsItem(m_hContextItem))
        return;
    perTreenode *node = TreeNodeOf(tree.GetItemData(m_hContextItem));
    // An item without data shows its parent's tag. Data that is neither zero nor a node leads
    // nowhere, and the command ends without opening the pane. OnSelChanged looks one level further
    // up in that case.
    if (!node && tree.GetItemData(m_hContextItem) == 0)
        if (HTREEITEM parent = tree.GetParentItem(m_hContextItem))
            node = TreeNodeOf(tree.GetItemData(parent));
    if (!node)
        return;
    // The pane is filled before it is brought up, so it does not appear with the previous tag's
    // properties.
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(node), 0, 1, 0);
    doc->ShowPane(kTagPropertiesPane, FALSE);
}

// ---- vocabularies ----

void CMetadataTreeView::UpdateVocabularies(bool full) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    CMetadataTreeCtrl &tree = CurrentTree();
    CV_KWLIST_STRUCT_T uris{0, 0, 1, nullptr, nullptr};
    for (HTREEITEM item : SelectedItems()) {
        perTreenode *node = TreeNodeOf(tree.GetItemData(item));
        if (!node)
            continue;
        // What gets updated is the vocabulary a tag belongs to, so the address is taken from the
        // root equivalent to the tag, and from the tag itself only if there is no such root.
        perTreenode *root = CvDbE_FindEquivalentRoot(node);
        const char *uri = CvDbu_GetURI((root ? root : node)->keyword);
        if (uri && *uri) {
            const std::size_t length = std::strlen(uri);
            // The list keeps addresses as integers and does not manage the texts behind them. Each
            // entry is therefore a copy made here, with one byte more than its length for the
            // terminator, and is freed one by one at the end.
            auto *copy = static_cast<char *>(CvMarkup_CallocN(length + 1, 1, "mtvu"));
            std::memcpy(copy, uri, length);
            CvMarkup_ModifyKwList(&uris, reinterpret_cast<std::uintptr_t>(copy), 1, CV_KW_APPEND, "mtvl");
        }
    }
    const std::u16string title = cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Update Vocabularies");
    // Nothing is fetched when no selected tag has an address, or when the undo check returns
    // anything but 0. The clean-up below runs in either case.
    if (uris.count > 0 &&
        CvDbE_Redoolet(title.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition) == 0) {
        // Downloads go only to the publishers the vocabulary updater knows, over verified https; it lists
        // and skips the others.
        doc->UpdateVocabulary(&uris, 1, nullptr, 0);
        // The full and the partial command run the same update; the full one also records an undo
        // entry, under the title used in the check above.
        if (full)
            CvDbE_UndoEntry(title.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                            kUndoUpdateVocabularies, 0, 0, 0, 0, &doc->m_AdditionalUserNames);
        // The trees are rebuilt after the update, so that they show the vocabularies as they stand
        // now. The selected items were read before this point and are not used again.
        doc->RebuildTagTrees(1, &doc->m_AdditionalUserNames);
        CvDbE_ProcessPointers(doc->m_Languages[LANG_UI].utf8, nullptr, nullptr);
    }
    // The texts go first, because their addresses are known only through the list that is freed
    // after them.
    for (int i = 0; i < uris.count; ++i) {
        auto *text = reinterpret_cast<char *>(uris.keys[i]);
        CvMarkupFree(text);
    }
    CvMarkup_FreeKwList(&uris);
}

void CMetadataTreeView::OnGetFullVocabulary() {
    UpdateVocabularies(true);
}

void CMetadataTreeView::OnGetPartialVocabulary() {
    UpdateVocabularies(false);
}

// ---- find and locate ----

void CMetadataTreeView::OnFindTag() {
    CMetadataTreeCtrl &tree = CurrentTree();
    HTREEITEM start = tree.GetSelectedItem();
    // The search starts at the selected item, or at the root when nothing is selected. TRUE is all
    // that sets this command apart from OnFindNext.
    tree.FindTag(start ? start : tree.GetRootItem(), TRUE, 0);
}

void CMetadataTreeView::OnFindNext() {
    CMetadataTreeCtrl &tree = CurrentTree();
    HTREEITEM start = tree.GetSelectedItem();
    // This too starts from the current selection, so selecting another item in between changes
    // where the search goes on.
    tree.FindTag(start ? start : tree.GetRootItem(), FALSE, 0);
}

void CMetadataTreeView::OnLocateTag() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    CMetadataTreeCtrl &tree = CurrentTree();
    for (HTREEITEM item : SelectedItems()) {
        perTreenode *node = TreeNodeOf(tree.GetItemData(item));
        // A tag may be shown in the other trees under an equivalent node, so that node is the one
        // to look for. Items without a node, or without a visible equivalent, are skipped.
        perTreenode *shown = node ? CvDbE_GetVisibleEquivalentTS(node) : nullptr;
        if (!shown)
            continue;
        if (doc->m_pTagTreeView) {
            // The node pointer is passed by address, so the call may exchange it; the lines below
            // work with whatever node it leaves.
            doc->m_pTagTreeView->RevealNode(&shown, TRUE);
            if (shown->all_tags_item && doc->m_pTagTreeView->m_tree.IsItem(shown->all_tags_item))
                doc->m_pTagTreeView->m_tree.EnsureVisible(shown->all_tags_item);
        }
        // The two trees are served independently, and either may be missing. The item handle
        // stored in the node is tested against the tree first, since it could belong to an item
        // that is gone. With several tags selected, the last one is the one sure to end up in
        // view.
        if (doc->m_pActiveTreeView && shown->active_tree_item &&
            doc->m_pActiveTreeView->m_TreeCtrl.IsItem(shown->active_tree_item))
            doc->m_pActiveTreeView->m_TreeCtrl.EnsureVisible(shown->active_tree_item);
    }
}

// ---- icon presentations ----

void CMetadataTreeView::RefreshCurrentIcons(bool withDocFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl &tree = CurrentTree();
    HTREEITEM root = tree.GetRootItem();
    if (!doc || !root)
        return;
    // The refresh is given the address of this object's list, so the object must stay alive until
    // the refresh has finished.
    ModerationLanguages languages(*doc);
    if (withDocFlags) {
        // The tree's slot number goes into the high word and the document's display flags into the
        // low one: slot 3 with compartment icons (0x10) gives 0x30010. The flags must stay below
        // 0x10000, or they would run into the slot number.
        const DWORD flags = (static_cast<DWORD>(tree.m_treeSlot) << 16) | doc->m_nMetadataTreeDisplayFlags;
        // Drawing is switched off while the icons change item by item, which avoids flicker.
        // Nothing was painted in the meantime, so the window is invalidated once drawing is on
        // again.
        tree.SetRedraw(FALSE);
        tree.RefreshIcons(root, flags, &doc->m_AdditionalUserNames, &languages.list, 0);
        tree.SetRedraw(TRUE);
        if (CTagTreeWnd *wnd = tree.GetWnd(); wnd && wnd->GetSafeHwnd())
            wnd->Invalidate(TRUE);
    } else {
        tree.RefreshIcons(root, tree.m_displayFlags, &doc->m_AdditionalUserNames, &languages.list, 0);
    }
}

// The nine low bits hold the presentation, so setting one clears the others. With auto-advance on,
// going from compartment icons to the whack state turns 0x210 into 0x200 and then 0x300.
void CMetadataTreeView::SetIconMode(DWORD bit, bool withDocFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // Only auto-advance and the bits above the icon group survive a change of presentation.
    doc->m_nMetadataTreeDisplayFlags = (doc->m_nMetadataTreeDisplayFlags & ~DWORD{0x1FF}) | bit;
    // Comes after the assignment, because the refresh may read the document's word that has just
    // been changed.
    RefreshCurrentIcons(withDocFlags);
}

void CMetadataTreeView::OnActiveIcons() {
    SetIconMode(kActiveIcons, false);
}

void CMetadataTreeView::OnModerationIcons() {
    SetIconMode(kModerationIcons, false);
}

void CMetadataTreeView::OnShowWhackState() {
    // The true makes the refresh use the document's word, in which SetIconMode has just stored
    // this bit, together with the tree's slot. The compartment and ownership commands work the
    // same way.
    SetIconMode(kWhackStateIcons, true);
}

void CMetadataTreeView::OnShowNodeCompartment() {
    SetIconMode(kCompartmentIcons, true);
}

void CMetadataTreeView::OnShowNodeOwnership() {
    SetIconMode(kOwnershipIcons, true);
}

void CMetadataTreeView::OnToggleAutoAdvance() {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nMetadataTreeDisplayFlags ^= kAutoAdvance;
}

void CMetadataTreeView::OnUpdateAutoAdvance(CCmdUI *pCmdUI) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Without a document the entry is shown unchecked, and the same holds for the three handlers
    // below.
    pCmdUI->SetCheck(doc && (doc->m_nMetadataTreeDisplayFlags & kAutoAdvance) ? 1 : 0);
}

void CMetadataTreeView::OnUpdateWhackState(CCmdUI *pCmdUI) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // SetIconMode leaves a single presentation bit set, so after it has run at most one of the
    // whack state, compartment and ownership entries is checked. With active or moderation icons
    // none of the three is.
    pCmdUI->SetCheck(doc && (doc->m_nMetadataTreeDisplayFlags & kWhackStateIcons) ? 1 : 0);
}

void CMetadataTreeView::OnUpdateNodeCompartment(CCmdUI *pCmdUI) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->SetCheck(doc && (doc->m_nMetadataTreeDisplayFlags & kCompartmentIcons) ? 1 : 0);
}

void CMetadataTreeView::OnUpdateNodeOwnership(CCmdUI *pCmdUI) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->SetCheck(doc && (doc->m_nMetadataTreeDisplayFlags & kOwnershipIcons) ? 1 : 0);
}
