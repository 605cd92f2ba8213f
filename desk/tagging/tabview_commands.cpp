// The commands of the TAP pane's tab and button menus: the node clipboard, kind changes, bypassing and
// un-bypassing, removal from the tag set or the vocabulary, taps from the menus, showing a node elsewhere,
// pins and keep-selected, regrouping a tab's buttons. The tab commands act on m_nMenuTab, the button commands
// on the focus button; the heavy work is the document's and the TagSet pane's. GUI thread only.
#include "tagging/tabview.h"

#include "controls/scroll_wnd.h"
#include "controls/tag_button.h"
#include "cvmarkup/kwlist.h"
#include "cvstore/active_tree.h"
#include "cvstore/images.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/search_context.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/whack_state.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "res/tag_tree_commands.h"
#include "shell/main_frame.h"
#include "tagging/tabview_internal.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tap_tabs.h"
#include "tagtrees/tree_items.h"

using namespace cvtap;

namespace {

// What a command needs to know about one tab, gathered in a single lookup: its TagSet item, its
// item in the file's tree, the raw data word, and the node NodeOf makes of that word. Either item
// can be null on its own, so a command tests the one it depends on.
struct TabFacts {
    HTREEITEM setItem = nullptr;
    HTREEITEM fileItem = nullptr;
    LPARAM data = 0;
    perTreenode *node = nullptr;
};

// The commands take these facts first and test doc, items and node afterwards, so this lookup is
// handed whatever they hold, including a null doc or a tab index of -1. The result is a snapshot;
// take it again after anything that rebuilds the tabs or trees.
TabFacts FactsOf(const CCorvaneDoc *doc, int tab) {
    TabFacts facts;
    GetTabNode(doc, tab, &facts.setItem, &facts.fileItem, &facts.data);
    facts.node = NodeOf(facts.data);
    return facts;
}

// The tabs drawn again with the tab selected (its TagSet item leads when it has one).
void RedrawTabs(CCorvaneDoc &doc, int tab) {
    // With a negative tab the lookup is skipped and the item stays null, so nothing leads the
    // drawing and the negative index is passed on as it is.
    HTREEITEM item = nullptr;
    if (tab >= 0)
        GetTabNode(&doc, tab, &item, nullptr, nullptr);
    DrawTapInterface(item, 1, tab, &doc, 1, 1, 0, nullptr);
}

// The icons of the node's TagSet and All Tags items chosen again for its present kind.
void RenewIcons(CCorvaneDoc &doc, perTreenode *node) {
    if (!node)
        return;
    // The list inside this local is lent to both icon lookups below, so it has to outlive the two
    // renew calls.
    ModerationLanguages languages(doc);
    const auto renew = [&](CTagTreeCtrl *tree, HTREEITEM item) {
        if (!tree || !item)
            return;
        // The icon depends on the tree's display flags and on the item's place as well as on the
        // node, so it is worked out separately for the two trees and can differ between them.
        const int image = CvDb_GetIcon(0, node, tree->m_displayFlags, &doc.m_AdditionalUserNames, &languages.list,
                                       IsUnderATab(tree, tree->GetParentItem(item)) ? 1 : 0, tree, item);
        // The same image serves as the normal and the selected one, so selecting the item does not
        // change its icon.
        tree->SetItemImage(item, image, image);
    };
    renew(doc.m_pActiveTreeView ? &doc.m_pActiveTreeView->m_TreeCtrl : nullptr, node->active_tree_item);
    renew(doc.m_pTagTreeView ? &doc.m_pTagTreeView->m_tree : nullptr, node->all_tags_item);
}

// The kind a bypassed (or any TAP) node takes back when it is un-bypassed: a pointer kind becomes a pool, a TAP
// kind a buttontab under a tab and a tab elsewhere; 0 leaves it.
int UnbypassedKind(int declared, bool underATab) {
    // The bypass commands fold a pointer, 78 and 79 into the one bypassed pointer kind, so the
    // earlier kind is not remembered and the place decides. A 79 that was bypassed and now sits
    // outside a tab comes back as 78, and a plain pointer comes back as 78 or 79 too.
    if (declared == CV_NT_BYPASSED_POINTER)
        return underATab ? 79 : 78;
    // Again the place wins over the earlier kind: a bypassed tab whose item now lies under a tab
    // becomes a buttontab.
    if (IsTapKindType(declared))
        return underATab ? CV_NT_BUTTONTAB : CV_NT_TAB;
    return 0;
}

// Both fields are written together because the bypass switches and tests read initial_node_type,
// and a node with only node_type changed would still be taken for its old kind. The kind must fit
// in eight bits. Nothing else happens here: the caller renews the icons, marks the TagSet changed
// and redraws.
void SetKindDirectly(perTreenode *node, int kind) {
    node->node_type = node->initial_node_type = static_cast<std::uint8_t>(kind);
}

} // namespace

// --- The node clipboard -------------------------------------------------------------------------------------

namespace {

// Empties the node clipboard, taking the cut look off its entries' items, and puts the node on it.
void PutOnClipboard(CCorvaneDoc &doc, perTreenode *node, int source, int mode) {
    CV_KWLIST_STRUCT_T &clipboard = doc.m_ClipboardNodes.list;
    CTreeCtrl *tagSet = TagSetTree(&doc);
    CTreeCtrl *allTags = doc.m_pTagTreeView ? &doc.m_pTagTreeView->m_tree : nullptr;
    // The old entries are still needed here to find their items, so this loop has to run before
    // the count is reset. An entry may have an item in either tree, both or neither.
    for (int i = 0; i < clipboard.count; ++i) {
        perTreenode *entry = NodeOf(static_cast<LPARAM>(clipboard.keys[i]));
        if (!entry)
            continue;
        if (allTags && entry->all_tags_item)
            allTags->SetItemState(entry->all_tags_item, 0, TVIS_CUT);
        if (tagSet && entry->active_tree_item)
            tagSet->SetItemState(entry->active_tree_item, 0, TVIS_CUT);
    }
    // Emptying is just a count of zero; the list's arrays are not released here, and the append
    // below starts again at the first place.
    clipboard.count = 0;
    // The key is the node's address, which NodeOf turns back into a pointer in the loop above. The
    // clipboard refers to the node and does not own it.
    CvMarkup_ModifyKwList(&clipboard, reinterpret_cast<uintptr_t>(node), 0, CV_KW_APPEND, "tagc");
    // The source records whether the node came from a button or a tab menu, and the mode is 2 for
    // a cut and 1 for a copy.
    doc.m_nClipboardSource = source;
    doc.m_nClipboardMode = mode;
}

} // namespace

// Cutting moves nothing yet: the node stays in its trees and is only noted on the clipboard with
// mode 2. With no focus button, or a button without a node, the clipboard keeps what it had.
void CTabView::OnCutButton() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    if (perTreenode *node = doc && button ? NodeOf(button->m_nodeData) : nullptr)
        PutOnClipboard(*doc, node, kPasteOntoMenuButton, 2);
}

void CTabView::OnCopyButton() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    if (perTreenode *node = doc && button ? NodeOf(button->m_nodeData) : nullptr)
        PutOnClipboard(*doc, node, kPasteOntoMenuButton, 1);
}

void CTabView::OnCutTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const TabFacts tab = FactsOf(doc, m_nMenuTab);
    // A cut requires the tab to have a TagSet item, while the copy below is content with a node,
    // so a tab known only from the file can be copied but not cut.
    if (doc && tab.setItem && tab.node)
        PutOnClipboard(*doc, tab.node, kPasteOntoMenuTab, 2);
}

void CTabView::OnCopyTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const TabFacts tab = FactsOf(doc, m_nMenuTab);
    if (doc && tab.node)
        PutOnClipboard(*doc, tab.node, kPasteOntoMenuTab, 1);
}

void CTabView::OnPasteButton() {
    // The focus button is remembered even when the test below refuses the paste, since
    // OnPasteChoice later reads m_nMenuButton to tell a button's paste from a tab's.
    m_nMenuButton = m_nFocusButton;
    const CTagButton *button = GetButton(m_nFocusButton);
    if (const perTreenode *node = button ? NodeOf(button->m_nodeData) : nullptr; node && node->active_tree_item)
        PasteIntoTab(kPasteOntoMenuButton, 0);
}

void CTabView::OnPasteTab() {
    PasteIntoTab(kPasteOntoMenuTab, 0);
}

void CTabView::OnPasteChoice(UINT nID) {
    // A negative m_nMenuButton means the paste goes onto the tab. The command's distance from the
    // first ID is the choice, so the first ID gives 0 and the third gives 2.
    PasteIntoTab(m_nMenuButton < 0 ? kPasteOntoMenuTab : kPasteOntoMenuButton,
                 static_cast<int>(nID - cvalltags::ID_PASTE_INTO_TAB_FIRST));
}

// --- Kind changes -------------------------------------------------------------------------------------------

namespace {

// The TagSet pane's command runs on the item, as its own menu would run it.
template <typename Command> bool RunOnTagSetItem(CCorvaneDoc *doc, HTREEITEM item, Command command) {
    // The TagSet commands take no arguments and find their target in the pane's state, so that
    // state is set up before the call. True means that the command was run, not that it changed
    // anything; false means there was no document, pane or item, and then nothing was touched.
    CActiveTreeView *tagSetView = doc ? doc->m_pActiveTreeView : nullptr;
    if (!tagSetView || !item)
        return false;
    // A selection left from earlier work would compete with the single item meant here, so it is
    // emptied before the current item is set.
    doc->m_SelectionList.list.count = 0;
    tagSetView->m_hCurrentItem = item;
    (tagSetView->*command)();
    return true;
}

} // namespace

void CTabView::OnTabChangeToButton() {
    RunOnTagSetItem(GetCorvaneDoc(), FactsOf(GetCorvaneDoc(), m_nMenuTab).setItem, &CActiveTreeView::OnChangeToButton);
}

void CTabView::OnTabChangeToTab() {
    RunOnTagSetItem(GetCorvaneDoc(), FactsOf(GetCorvaneDoc(), m_nMenuTab).setItem, &CActiveTreeView::OnChangeToTab);
}

void CTabView::OnTabChangeToButtonTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // This command works on the selected tab and not on m_nMenuTab. Without a tab window, or with
    // nothing selected, the index is -1.
    const int selected = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
    // A true result also proves that doc is not null, which is what makes the dereference in the
    // redraw valid.
    if (RunOnTagSetItem(doc, FactsOf(doc, selected).setItem, &CActiveTreeView::OnChangeToButtonTab))
        RedrawTabs(*doc, selected);
}

void CTabView::OnButtonChangeToButton() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    // The change goes straight to the document and not through the TagSet pane, so it does not
    // require the node to have a TagSet item.
    if (perTreenode *node = doc && button ? NodeOf(button->m_nodeData) : nullptr)
        doc->ChangeTagType(node, CV_NT_BUTTON, 1);
}

void CTabView::OnButtonChangeToTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTagButton *button = GetButton(m_nFocusButton);
    if (!doc || !button)
        return;
    // The scroll position is read before the buttons are disturbed and handed to LayoutButtons at
    // the end, so the pane stays where the user had it. Without a button area it is 0.
    const int scroll = m_tabs.m_pButtonArea ? m_tabs.m_pButtonArea->GetScrollArea().GetScrollPosY() : 0;
    button->HideAndRelease();
    perTreenode *node = NodeOf(button->m_nodeData);
    if (node && RunOnTagSetItem(doc, node->active_tree_item, &CActiveTreeView::OnChangeToTab) && doc->m_pTagPropView)
        doc->m_pTagPropView->m_pageMain.RefreshNodeDisplay(node, 0, 1);
    LayoutButtons(-1, scroll);
}

// --- Bypassing ----------------------------------------------------------------------------------------------

void CTabView::OnBypassTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const TabFacts tab = FactsOf(doc, m_nMenuTab);
    if (!doc || !tab.setItem || !tab.node)
        return;
    int kind = 0;
    // Kinds outside these cases, the bypassed ones included, return before anything is written, so
    // bypassing a tab twice has no further effect.
    switch (tab.node->initial_node_type) {
    case CV_NT_TAB:
        kind = CV_NT_BYPASSED_TAB;
        break;
    case CV_NT_BUTTONTAB:
        kind = CV_NT_BYPASSED_BUTTONTAB;
        break;
    case CV_NT_POINTER:
    case 78:
    case 79:
        kind = CV_NT_BYPASSED_POINTER;
        break;
    default:
        return;
    }
    // The kind is set before the icons are renewed, because the icon is chosen from the node as it
    // stands at that moment.
    SetKindDirectly(tab.node, kind);
    RenewIcons(*doc, tab.node);
    CvDb_SetWasActiveTreeChanged();
    // The tab before the bypassed one is selected: bypassing tab 3 selects tab 2, while tab 0 has
    // none before it and keeps index 0.
    RedrawTabs(*doc, m_nMenuTab > 0 ? m_nMenuTab - 1 : 0);
}

void CTabView::OnBypassButton() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    perTreenode *node = doc && button ? NodeOf(button->m_nodeData) : nullptr;
    if (!node || !node->active_tree_item)
        return;
    int kind = 0;
    // Unlike the tab command, a plain tab reached through its button also becomes a bypassed
    // buttontab. Kinds not listed leave without a change.
    switch (node->initial_node_type) {
    case CV_NT_POINTER:
    case 78:
    case 79:
        kind = CV_NT_BYPASSED_POINTER;
        break;
    case CV_NT_TAB:
    case CV_NT_BUTTONTAB:
        kind = CV_NT_BYPASSED_BUTTONTAB;
        break;
    default:
        return;
    }
    // The document changes the kind first; the property page and the tabs redrawn below then show
    // the new one.
    doc->ChangeTagType(node, kind, 1);
    CvDb_SetWasActiveTreeChanged();
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->m_pageMain.RefreshNodeDisplay(node, 0, 1);
    RedrawTabs(*doc, m_tabs.GetCurSel());
}

namespace {

// Un-bypasses the node undoably: a buttontab or pool when its TagSet item is under a tab, else a tab or pointer
// pool. A parent un-bypassed from its child's tab or button is judged by its own item (the child's, itself a
// tab, would make every parent a buttontab); without an item of its own, by the item given. The TagSet pane's
// current item becomes the node's, and without the flag the icons of its branch are renewed.
void UnbypassNode(CCorvaneDoc &doc, perTreenode *node, HTREEITEM flagItem) {
    CTreeCtrl *tagSet = TagSetTree(&doc);
    if (!node || !tagSet)
        return;
    doc.m_SelectionList.list.count = 0;
    // A node without a TagSet item leaves the pane with a null current item, which also drops any
    // item left from an earlier command.
    if (doc.m_pActiveTreeView)
        doc.m_pActiveTreeView->m_hCurrentItem = node->active_tree_item;
    const bool underATab = IsUnderATab(tagSet, node->active_tree_item ? node->active_tree_item : flagItem);
    // For example, a bypassed tab whose item is under a tab becomes a buttontab, and elsewhere a
    // tab. A kind that gives 0 is left alone, but the rest of the function still runs.
    const int kind = UnbypassedKind(node->initial_node_type, underATab);
    if (kind != 0)
        doc.ChangeTagType(node, kind, 1);
    if (!underATab && node->active_tree_item && doc.m_pActiveTreeView) {
        ModerationLanguages languages(doc);
        CTagTreeCtrl &tree = doc.m_pActiveTreeView->m_TreeCtrl;
        tree.RefreshIcons(node->active_tree_item, tree.m_displayFlags, &doc.m_AdditionalUserNames, &languages.list, 0);
    }
    CvDb_SetWasActiveTreeChanged();
}

} // namespace

void CTabView::OnUnbypassTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const TabFacts tab = FactsOf(doc, m_nMenuTab);
    if (!doc || !tab.setItem || !tab.node)
        return;
    UnbypassNode(*doc, tab.node, tab.setItem);
    RedrawTabs(*doc, m_tabs.GetCurSel());
}

void CTabView::OnUnbypassTabParent() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const TabFacts tab = FactsOf(doc, m_nMenuTab);
    // BypassedParent can yield null, and then nothing is changed or redrawn.
    perTreenode *parent = tab.node ? BypassedParent(tab.node) : nullptr;
    if (!doc || !parent)
        return;
    UnbypassNode(*doc, parent, tab.setItem);
    RedrawTabs(*doc, m_tabs.GetCurSel());
}

void CTabView::OnUnbypassButtonParent() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    perTreenode *node = doc && button ? NodeOf(button->m_nodeData) : nullptr;
    if (!node || !node->active_tree_item)
        return;
    CvDb_SetWasActiveTreeChanged();
    perTreenode *parent = BypassedParent(node);
    if (!parent)
        return;
    doc->m_SelectionList.list.count = 0;
    // The button's own item is only the fallback for judging the place, used when the parent has
    // no TagSet item.
    UnbypassNode(*doc, parent, node->active_tree_item);
    RedrawTabs(*doc, m_tabs.GetCurSel());
}

void CTabView::OnUnbypassButton() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    perTreenode *node = doc && button ? NodeOf(button->m_nodeData) : nullptr;
    CTreeCtrl *tagSet = TagSetTree(doc);
    if (!node || !node->active_tree_item || !tagSet)
        return;
    CvDb_SetWasActiveTreeChanged();
    doc->m_SelectionList.list.count = 0;
    const auto isBypassed = [](const perTreenode *n) {
        return n->initial_node_type == CV_NT_BYPASSED_BUTTONTAB || n->initial_node_type == CV_NT_BYPASSED_TAB;
    };
    // The target is the button's node if that is itself bypassed, otherwise the node of its parent
    // item in the TagSet. A button at the root has no such parent, and the command ends there.
    perTreenode *target = node;
    if (!isBypassed(node)) {
        const HTREEITEM parentItem = tagSet->GetParentItem(node->active_tree_item);
        target = parentItem ? NodeOf(static_cast<LPARAM>(tagSet->GetItemData(parentItem))) : nullptr;
        if (!target)
            return;
    }
    if (isBypassed(target)) {
        // Here the bypassed kind alone decides, not the place as in UnbypassNode: a bypassed
        // buttontab returns to a buttontab and a bypassed tab to a tab. The kind is written
        // directly, so the icons must be renewed afterwards.
        SetKindDirectly(target, target->initial_node_type == CV_NT_BYPASSED_BUTTONTAB ? CV_NT_BUTTONTAB : CV_NT_TAB);
        RenewIcons(*doc, target);
    } else {
        // Neither is bypassed: the icons two levels up are chosen again.
        const HTREEITEM up = target->active_tree_item ? tagSet->GetParentItem(target->active_tree_item) : nullptr;
        perTreenode *above = up ? NodeOf(static_cast<LPARAM>(tagSet->GetItemData(up))) : nullptr;
        if (!above)
            return;
        RenewIcons(*doc, above);
    }
    RedrawTabs(*doc, m_tabs.GetCurSel());
}

// --- Removal ------------------------------------------------------------------------------------------------

namespace {

// A node of the user's own never tapped into a file leaves the vocabulary as one undo group; any other node
// leaves only the tag set, through the TagSet pane's undoable removal.
void RemoveNode(CCorvaneDoc &doc, perTreenode *node) {
    CActiveTreeView *tagSetView = doc.m_pActiveTreeView;
    if (!node || !tagSetView || !node->active_tree_item)
        return;
    tagSetView->m_hCurrentItem = node->active_tree_item;
    // Both conditions must hold before the node leaves the vocabulary. A node of the user's own
    // that has been tapped into a file, or one that is not the user's, takes the removal further
    // down.
    if (!WasTappedIntoFile(*node) && IsUsersOwn(doc, *node)) {
        doc.m_SelectionList.list.count = 0;
        // The item just made current goes away with the deletion and rebuild, so the pane must not
        // keep its handle.
        tagSetView->m_hCurrentItem = nullptr;
        // The tabs hold the nodes the deletion frees: they go first, and the rebuild draws them again.
        if (doc.m_pTabView)
            doc.m_pTabView->ClearTabs();
        // The node may be freed from here on, so neither it nor its items are read again.
        doc.DeleteKeywordUndoable(node, 1, 1);
        doc.RebuildTagTrees(1, &doc.m_AdditionalUserNames);
        return;
    }
    CV_KWLIST_STRUCT_T &selection = doc.m_SelectionList.list;
    selection.count = 0;
    // The selection holds tree item handles, not node addresses as the clipboard does; the
    // selection source set next names the tree they belong to.
    CvMarkup_ModifyKwList(&selection, reinterpret_cast<uintptr_t>(node->active_tree_item), 0, CV_KW_APPEND, "tprm");
    doc.m_nSelectionSource = CV_TREE_ACTIVE;
    tagSetView->RemoveSelectedNodes();
}

} // namespace

void CTabView::OnRemoveTabFromTagSet() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const TabFacts tab = FactsOf(doc, m_nMenuTab);
    if (!doc || !tab.setItem || !tab.node)
        return;
    RemoveNode(*doc, tab.node);
}

void CTabView::OnDeleteButton() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTagButton *button = GetButton(m_nFocusButton);
    if (!doc || !button)
        return;
    // Saved before the removal, which can clear and rebuild the tabs, so that the layout at the
    // end can return to the same place.
    const int scroll = m_tabs.m_pButtonArea ? m_tabs.m_pButtonArea->GetScrollArea().GetScrollPosY() : 0;
    button->HideAndRelease();
    if (perTreenode *node = NodeOf(button->m_nodeData)) {
        doc->m_SelectionList.list.count = 0;
        RemoveNode(*doc, node);
    }
    // RemoveNode may have freed the node, so only the tab index and the saved scroll position are
    // used from here.
    RedrawTabs(*doc, m_tabs.GetCurSel());
    LayoutButtons(-1, scroll);
}

// --- Taps from the menus ------------------------------------------------------------------------------------

void CTabView::OnTapTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The index is checked against the document's list of tabs, because that list, and not the tab
    // control, is indexed below.
    if (!doc || m_nMenuTab < 0 || m_nMenuTab >= doc->m_TapTabs.TabCount())
        return;
    if (doc->m_pPictureView)
        doc->m_pPictureView->MarkFocusModified();
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    const HTREEITEM root = fileTree ? fileTree->GetRootItem() : nullptr;
    if (!root)
        return;
    const std::vector<LPARAM> &path = doc->m_TapTabs.tabs[static_cast<std::size_t>(m_nMenuTab)].path;
    std::vector<perTreenode *> nodes;
    // Words that stand for no node are dropped, so the list can be shorter than the tab's path.
    for (const LPARAM word : path)
        if (perTreenode *n = NodeOf(word))
            nodes.push_back(n);
    if (nodes.empty())
        return;
    // The last node is the one tapped and the others are its parents: a path of A, B, C gives the
    // parents A, B and the leaf C. A path of one node leaves the parents empty and is still
    // tapped.
    perTreenode *leaf = nodes.back();
    nodes.pop_back();
    // Without a thumbnail list the tap counts as made on one picture.
    const int selected = doc->m_pThumbsList ? doc->m_pThumbsList->GetSelectedCount() : 1;
    // Held in a local because the call below borrows its characters.
    const std::string language = doc->GetInterfaceLanguage();
    CvDb_NoteWhackedPath(nodes.data(), static_cast<std::int32_t>(nodes.size()), leaf, fileTree, 0, nullptr, 0, nullptr,
                         0, &doc->m_fileTaps, nullptr, nullptr, 0, selected, language.c_str(), root, -1, nullptr, 1);
    if (doc->m_pMetadataTreeView)
        doc->m_pMetadataTreeView->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

namespace {

// The file item turns red, to be taken out at the commit.
void TurnRed(CCorvaneDoc &doc, HTREEITEM item) {
    CTreeCtrl *fileTree = doc.GetFocusFileTree();
    // Tested before the picture is marked, so a missing file tree or item does not make the
    // picture count as modified.
    if (!fileTree || !item)
        return;
    if (doc.m_pPictureView)
        doc.m_pPictureView->MarkFocusModified();
    const int selected = doc.m_pThumbsList ? doc.m_pThumbsList->GetSelectedCount() : 1;
    CvDbT_ChangeToRed(fileTree, &item, 0, 1, 0, selected);
}

} // namespace

void CTabView::OnUntapTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const TabFacts tab = FactsOf(doc, m_nMenuTab);
    if (!doc || !tab.fileItem)
        return;
    // The item must belong to the focus file's tree, since TurnRed looks that tree up for itself.
    TurnRed(*doc, tab.fileItem);
    if (doc->m_pMetadataTreeView)
        doc->m_pMetadataTreeView->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CTabView::OnRemoveTabTagFromFile() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || m_nMenuTab < 0 || m_nMenuTab >= m_tabs.GetItemCount())
        return;
    // A tab that the file does not carry has a null file item; TurnRed then does nothing and the
    // pane is merely refreshed.
    TurnRed(*doc, FactsOf(doc, m_nMenuTab).fileItem);
    RefreshPane(0, 1, TRUE);
}

void CTabView::OnRemoveButtonTagFromFile() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    if (!doc || !button)
        return;
    // The button keeps its own file item, so no lookup through the tab is needed.
    TurnRed(*doc, button->m_hFileItem);
    RefreshPane(0, 1, TRUE);
}

// --- Showing a node -----------------------------------------------------------------------------------------

namespace {

void ShowInTrees(CCorvaneDoc &doc, perTreenode *node, HTREEITEM fileItem) {
    // The trees are searched for the node's visible equivalent, which may be a different node. If
    // there is none, the file item is not scrolled to either.
    perTreenode *shown = node ? CvDbE_GetVisibleEquivalentTS(node) : nullptr;
    if (!shown)
        return;
    if (doc.m_pTagTreeView) {
        // RevealNode receives the address of shown and can replace it, which is why the pointer is
        // tested again before each later use.
        doc.m_pTagTreeView->RevealNode(&shown, TRUE);
        if (shown && shown->all_tags_item)
            doc.m_pTagTreeView->m_tree.EnsureVisible(shown->all_tags_item);
    }
    if (CTreeCtrl *tagSet = TagSetTree(&doc); tagSet && shown && shown->active_tree_item)
        tagSet->EnsureVisible(shown->active_tree_item);
    // The file item comes from the caller and does not depend on shown, so it is scrolled into
    // view even when the TagSet has no item for the node.
    if (CTreeCtrl *fileTree = doc.GetFocusFileTree(); fileTree && fileItem)
        fileTree->EnsureVisible(fileItem);
}

void ShowProperties(CCorvaneDoc &doc, perTreenode *node) {
    if (!node)
        return;
    // The page is filled before the pane is shown, so it comes up with this node on it.
    if (doc.m_pTagPropView)
        doc.m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(node), 1, 0);
    doc.ShowPane(kPaneTagProperties, FALSE);
}

} // namespace

void CTabView::OnShowTabInTrees() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || m_nMenuTab < 0 || m_nMenuTab >= m_tabs.GetItemCount())
        return;
    const TabFacts tab = FactsOf(doc, m_nMenuTab);
    ShowInTrees(*doc, tab.node, tab.fileItem);
}

void CTabView::OnShowButtonInTrees() {
    // A new button still being entered is settled first, and the focus button is looked up only
    // afterwards, so the pointer is not one from before the commit.
    CommitNewButton(0);
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    if (doc && button)
        ShowInTrees(*doc, NodeOf(button->m_nodeData), button->m_hFileItem);
}

void CTabView::OnShowInChart() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    if (doc && button && doc->m_pMetaDataView)
        doc->m_pMetaDataView->ShowTagInChart(button->m_nodeData);
}

void CTabView::OnShowFilesWithTag() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    const perTreenode *node = doc && button ? NodeOf(button->m_nodeData) : nullptr;
    if (!node)
        return;
    // The list starts without storage; the append allocates it and CvMarkup_FreeKwList below
    // releases it, so a return added in between would leak it.
    CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
    // The search goes by the node's keyword and not by its address, unlike the clipboard list.
    CvMarkup_ModifyKwList(&keywords, node->keyword, 1, CV_KW_APPEND, "tpsf");
    // The context is renewed when there is none or when it covers fewer images than the store:
    // with 100 covered and 101 stored it is refreshed, with equal numbers it is used again.
    if (!doc->m_pSearchContext || doc->m_pSearchContext->image_count < CvDbE_GetNumImages())
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CvDbE_ShowImagesContaining(doc->m_pSearchContext, &keywords, 0);
    CvMarkup_FreeKwList(&keywords);
    // The matches travel in the search context itself, so the keyword list can already be freed by
    // now.
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 3, 1, nullptr);
}

void CTabView::OnTabProperties() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && m_nMenuTab >= 0 && m_nMenuTab < m_tabs.GetItemCount())
        ShowProperties(*doc, FactsOf(doc, m_nMenuTab).node);
}

void CTabView::OnButtonProperties() {
    CommitNewButton(0);
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    if (doc && button)
        ShowProperties(*doc, NodeOf(button->m_nodeData));
}

// --- Pins, keep-selected, regrouping ------------------------------------------------------------------------

namespace {

// The focus button's path pinned (0x22) or unpinned (0x20), and the pane drawn again.
void ChangeFocusPin(CTabView &view, int mode) {
    CCorvaneDoc *doc = view.GetCorvaneDoc();
    const CTagButton *button = view.GetButton(view.m_nFocusButton);
    // A button without a path has nothing to pin, so the pinned paths and the pane are left alone.
    if (!doc || !button || !button->m_path)
        return;
    // The pinned paths belong to the document and are changed in place; the refresh afterwards
    // draws the pane from the changed list.
    view.UpdatePinnedPaths(&doc->m_pinnedPaths, button->m_path, mode, nullptr, nullptr);
    view.RefreshPane(0, 1, FALSE);
}

} // namespace

void CTabView::OnPinButton() {
    ChangeFocusPin(*this, 0x22);
}

void CTabView::OnUnpinButton() {
    ChangeFocusPin(*this, 0x20);
}

// A value button pins its value's path as the node buttons pin theirs.
void CTabView::OnPinValue() {
    OnPinButton();
}

void CTabView::OnKeepSelected() {
    // The exclusive or flips this one bit and leaves the other hover flags as they are, so
    // choosing the command twice restores the first state.
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nHoverState ^= cvhover::kKeepSelected;
}

void CTabView::OnDisperseTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const TabFacts tab = FactsOf(doc, m_nMenuTab);
    CTreeCtrl *tagSet = TagSetTree(doc);
    if (!tab.node || !tagSet)
        return;
    CvDb_SetWasActiveTreeChanged();
    // Dispersing and gathering are the same recursive call with its last two arguments swapped: 1,
    // 0 here and 0, 1 in OnGatherTab.
    CvDbE_RecursiveGather(tagSet, tab.node, 1, 0);
    DrawTapInterface(tab.setItem, 1, m_nMenuTab, doc, 1, 1, 0, nullptr);
    if (doc->m_pActiveTreeView)
        doc->m_pActiveTreeView->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CTabView::OnGatherTab() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const TabFacts tab = FactsOf(doc, m_nMenuTab);
    CTreeCtrl *tagSet = TagSetTree(doc);
    if (!tab.node || !tagSet)
        return;
    CvDbE_RecursiveGather(tagSet, tab.node, 0, 1);
    if (doc->m_pActiveTreeView)
        doc->m_pActiveTreeView->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // Drawn after the regrouping, so that the tab's buttons follow the new arrangement.
    DrawTapInterface(tab.setItem, 1, m_nMenuTab, doc, 1, 1, 0, nullptr);
}

void CTabView::OnShowUnbypassButtons() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && m_nMenuTab >= 0 && m_nMenuTab < m_tabs.GetItemCount())
        doc->CollectTabButtons(m_tabs.GetCurSel(), 0, 0, 0, 1);
}

void CTabView::OnConvertToParameterTag() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CTagButton *button = GetButton(m_nFocusButton);
    perTreenode *node = doc && button ? NodeOf(button->m_nodeData) : nullptr;
    if (!node)
        return;
    // Read before the tabs are redrawn, and given back to the layout at the end to keep the view
    // in place.
    const int scroll = m_tabs.m_pButtonArea ? m_tabs.m_pButtonArea->GetScrollArea().GetScrollPosY() : 0;
    CvDb_SetWasActiveTreeChanged();
    // A text parameter, as the trees' conversion makes it.
    constexpr int kParamType = 4, kDataType = 2;
    // The node is converted before the icons, the property page and the tabs are renewed, since
    // each of them would otherwise still show the tag as it was.
    CvDbE_ConvertToParamTaker(node, kParamType, kDataType);
    RenewIcons(*doc, node);
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->m_pageMain.RefreshNodeDisplay(node, 0, 1);
    RedrawTabs(*doc, m_tabs.GetCurSel());
    LayoutButtons(-1, scroll);
}
