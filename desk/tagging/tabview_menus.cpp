// The TAP pane's three menus: the tab menu (a right click on the tab row or in the pane), the button menu
// (a right click on a button) and the paste popup (a right click on the empty part of the button area). Each
// is built from the catalogue's labels by the rules of the node it acts on and kept by the pane until the
// next one is built; leaving a tab folds its TagSet branch. GUI thread only.
#include "tagging/tabview.h"

#include "controls/tag_button.h"
#include "cvmarkup/uris.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/popups.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "document/catalogue_text.h"
#include "res/resources.h"
#include "res/tag_tree_commands.h"
#include "tagging/tabview_internal.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tap_tabs.h"
#include "tagtrees/tree_items.h"

#include <QAction>
#include <QMenu>

using namespace cvtap;
using cvalltags::ID_PASTE_INTO_TAB_FIRST;
using cvalltags::ID_PASTE_INTO_TAB_LAST;

// Every option the document can offer has a command of its own.
static_assert(ID_PASTE_INTO_TAB_LAST - ID_PASTE_INTO_TAB_FIRST + 1 == CCorvaneDoc::kMaxDropCandidates);

namespace cvtap {

// The sign is tested before the cast, which would turn -1 into 4294967295.
bool IsTapKindType(int type) {
    return type >= 0 && CvIsTabOrButtonKind(static_cast<std::uint32_t>(type));
}

// The bypassed button is not among them; BuildButtonMenu tests for it separately.
bool IsBypassedKind(int type) {
    return type == CV_NT_BYPASSED_TAB || type == CV_NT_BYPASSED_BUTTONTAB || type == CV_NT_BYPASSED_POINTER;
}

// Tests the item itself first, then each ancestor up to the root. Image 308 is 2 * 115 + 78, so
// its icon is 78 and the answer is yes. The step limit ends the walk even if the parent links run
// in a circle.
bool IsUnderATab(CTreeCtrl *tree, HTREEITEM item) {
    // A tree's image index counts 115 images per state; the icon is the rest.
    constexpr int kStateBlock = 115;
    for (int steps = 0; tree && item && steps < 4096; ++steps, item = tree->GetParentItem(item)) {
        // Set anew for each item, so that a failed read does not reuse the icon of the item
        // before.
        int image = 0, selected = 0;
        tree->GetItemImage(item, image, selected);
        switch (image % kStateBlock) {
        case CV_NT_TAB:
        case CV_NT_BUTTONTAB:
        case CV_NT_POINTER:
        case 78:
        case 79:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Only the first parent that is not a module root is judged; a bypassed node higher up does not
// count. Null and a node without a keyword leave the loop unentered.
perTreenode *BypassedParent(const perTreenode *node) {
    // A module's connection root is no parent of its own: the climb goes over it.
    constexpr std::uint64_t kModuleConnection = 0x20000;
    std::uint32_t keyword = node ? node->keyword : 0;
    for (int steps = 0; keyword != 0 && steps < 4096; ++steps) {
        const std::uint32_t parent = CvDbu_GetParentKW(keyword);
        // A keyword that is its own parent is the top; going on would never leave it.
        if (parent == 0 || parent == keyword)
            return nullptr;
        perTreenode *record = CvDbu_GetTS(parent);
        perTreenode *shown = record ? CvDbE_GetVisibleEquivalentTS(record) : nullptr;
        if (!shown)
            return nullptr;
        if (shown->root == shown->keyword && (shown->node_flags2 & kModuleConnection)) {
            // The climb goes on from the stored parent, not from the equivalent that the trees
            // show.
            keyword = parent;
            continue;
        }
        return IsBypassedKind(shown->initial_node_type) ? shown : nullptr;
    }
    return nullptr;
}

// Reads display_flags, not one of the other flag words of the record.
bool WasTappedIntoFile(const perTreenode &node) {
    // Set by a tap of a node made here (the tap's statistics).
    constexpr std::uint32_t kTappedFlag = 0x20;
    return (node.display_flags & kTappedFlag) != 0;
}

} // namespace cvtap

namespace {

void Append(CMenu &menu, UINT id, const char *key, UINT flags = 0) {
    menu.AppendMenu(MF_STRING | flags, id, cvtext::Label(key).c_str());
}

// Takes a bit test as it is: paste & 4 gives 4, which becomes true.
UINT GrayedUnless(bool enabled) {
    return enabled ? 0 : MF_GRAYED;
}

// A separator, unless the menu is empty or already ends with one.
void Separator(CMenu &menu) {
    // Asks the Qt menu for its last action, so sections that add nothing leave no double line.
    QMenu *q = menu.GetQMenu();
    if (!q || q->actions().isEmpty() || q->actions().back()->isSeparator())
        return;
    menu.AppendMenu(MF_SEPARATOR);
}

// Any index from 0 up counts as owned, including one past the additional user names, unlike
// IsUsersOwn for the looks.
bool OwnedByUser(CCorvaneDoc &doc, const perTreenode &node) {
    const char *uri = CvDbu_GetURI(node.keyword);
    return uri && CvMarkup_IsUserOwned(uri, &doc.m_AdditionalUserNames) >= 0;
}

} // namespace

// The menus get the address of a popup, so each CMenu lives on the heap, where it stays put when
// the vector grows. It lasts until the next menu is built.
CMenu &CTabView::NewMenuPopup() {
    m_menuPopups.push_back(std::make_unique<CMenu>());
    m_menuPopups.back()->CreatePopupMenu();
    return *m_menuPopups.back();
}

// Sets the document up as if the clipboard's nodes were being dragged onto target, lets
// ProcessDrop work on that, and offers the document's drop candidates as entries. It therefore
// overwrites the dragged items, the copy mode and the drop fields each time a menu with paste
// options is built.
void CTabView::AppendPasteOptions(CMenu &menu, perTreenode *target, BOOL bButtonMenu) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !target)
        return;
    const CV_KWLIST_STRUCT_T &clipboard = doc->m_ClipboardNodes.list;
    // Cleared first, or the items of an earlier drag or menu would be pasted too.
    doc->m_DraggedItems.Clear();
    for (int i = 0; i < clipboard.count; ++i)
        CvMarkup_ModifyKwList(&doc->m_DraggedItems.items, clipboard.keys[i], 1, CV_KW_APPEND, "tpmd");
    // A cut pastes as a move; once it has been pasted, pastes copy.
    doc->m_nCopyMode = doc->m_nClipboardMode == 2 ? 2 : 1;
    doc->m_nDragKind = 0;
    // From the button menu the drop goes to the root of the TagSet tree with kind 1; from the tab
    // menu there is no drop tree or item. The target node is the same in both.
    auto &drop = doc->m_Drop;
    drop.nDropKind = bButtonMenu ? 1 : 0;
    CTreeCtrl *tagSet = TagSetTree(doc);
    drop.pDropTree = bButtonMenu ? tagSet : nullptr;
    drop.hDropItem = bButtonMenu && tagSet ? tagSet->GetRootItem() : nullptr;
    drop.pTargetNode = target;
    drop.nTargetKeyword = target->keyword;
    drop.nDropPosition = drop.nPrevSiblingKeyword = drop.nNextSiblingKeyword = 0;
    // Comes after all the drop fields are set and before the candidates are read.
    doc->ProcessDrop(nullptr, nullptr, doc->m_nCopyMode, 0, 3);
    const CV_KWLIST_STRUCT_T &options = doc->m_DropCandidates;
    // The command number carries the index, so entry 2 is ID_PASTE_INTO_TAB_FIRST + 2, and entries
    // beyond the last command are left out. The keys hold pointers to wide texts here, not
    // keywords.
    for (int i = 0; i < options.count && ID_PASTE_INTO_TAB_FIRST + i <= ID_PASTE_INTO_TAB_LAST; ++i)
        menu.AppendMenu(MF_STRING, ID_PASTE_INTO_TAB_FIRST + static_cast<UINT>(i),
                        reinterpret_cast<LPCWSTR>(options.keys[i]));
}

// Acts on m_nMenuTab, which the caller must set first. Null means no menu, and the previous one is
// gone by then. Tapping, adding, kind changes and the clipboard are for the selected tab only;
// another tab gets the showing, removing, bypass and property entries.
CMenu *CTabView::BuildTabMenu() {
    m_pMenu.reset();
    // The menu goes before its popups because it refers to them.
    m_menuPopups.clear();
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !m_tabs.GetSafeHwnd() || m_nMenuTab < 0 || m_nMenuTab >= m_tabs.GetItemCount())
        return nullptr;
    // The disperse and gather commands occur in both the tab and the button menu; -1 records that
    // this menu belongs to no button.
    m_nMenuButton = -1;
    HTREEITEM setItem = nullptr, fileItem = nullptr;
    LPARAM data = 0;
    GetTabNode(doc, m_nMenuTab, &setItem, &fileItem, &data);
    if (!setItem)
        return nullptr;
    perTreenode *node = NodeOf(data);
    const bool selected = m_nMenuTab == m_tabs.GetCurSel();
    // Data 1 is the summary tab, which has no node of its own.
    const bool editable = data != 1;
    // A tab without a node counts as read-only, while a node the user owns does not, even with its
    // read-only flag set.
    const bool readOnly = !node || (!OwnedByUser(*doc, *node) && (node->node_flags & CV_NF_READONLY));
    m_pMenu = std::make_unique<CMenu>();
    CMenu &menu = *m_pMenu;
    menu.CreatePopupMenu();

    // 1. Tap or untap, by the state of the tab's node in the file.
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    if (fileTree && fileTree->GetRootItem() && selected) {
        // A missing item and an item due for removal are both offered the tap; a black, green or
        // blue one is offered the removal.
        const int state = fileItem ? ItemStateOf(fileTree, fileItem) : kBlack;
        if (!fileItem || state == kYellow || state == kRed)
            Append(menu, ID_TAP_TAB, "Messages/Panes/TabView/Menu/Tap the Tab Title into the Metadata");
        else
            Append(menu, ID_UNTAP_TAB, "Messages/Panes/TabView/Menu/Remove Tab branch from the Metadata");
        menu.AppendMenu(MF_SEPARATOR);
    }
    // 2 and 3. Adding buttons and tabs.
    bool added = false;
    if (editable && selected) {
        // Shown but grayed on a read-only tab, so that the menu keeps its shape.
        Append(menu, ID_ADD_NEW_BUTTON, "Messages/Panes/TabView/Menu/Add a New Button", GrayedUnless(!readOnly));
        added = true;
    }
    // The summary tab ends here as well when it is selected, because it has no node. Past this
    // point a selected tab has a node that may be changed.
    if (selected && readOnly) {
        Append(menu, ID_NEW_TAB_AFTER, "Messages/Panes/TabView/Menu/Add a New Tab", MF_GRAYED);
        Append(menu, ID_ADD_NEW_BUTTONTAB, "Messages/Panes/TabView/Menu/Add a New ButtonTab", MF_GRAYED);
        return m_pMenu.get();
    }
    if (selected) {
        CMenu &tabs = NewMenuPopup();
        // A node the user owns can still carry the read-only flag; it then takes new tabs before
        // and after it, but none inside.
        if (editable && node && !(node->node_flags & CV_NF_READONLY))
            Append(tabs, ID_NEW_TAB_INSIDE, "Messages/Panes/TabView/Menu/Add_A_New_Button/Inside the Selected Tab");
        if (editable) {
            Append(tabs, ID_NEW_TAB_BEFORE, "Messages/Panes/TabView/Menu/Add_A_New_Button/Before the Selected Tab");
            Append(tabs, ID_NEW_TAB_AFTER, "Messages/Panes/TabView/Menu/Add_A_New_Button/After the Selected Tab");
        }
        // The popup is handed over by address, so it must outlive the menu; m_menuPopups sees to
        // that.
        menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&tabs),
                        cvtext::Label("Messages/Panes/TabView/Menu/Add a New Tab").c_str());
        Append(menu, ID_ADD_NEW_BUTTONTAB, "Messages/Panes/TabView/Menu/Add a New ButtonTab");
        added = true;
    }
    // 4. The summary tab offers nothing more.
    if (!editable)
        return m_pMenu.get();
    // 5. Showing and removing.
    if (added)
        Separator(menu);
    Append(menu, ID_SHOW_TAB_IN_TREES, "Messages/Panes/TabView/Menu/Show where this is in the trees");
    Append(menu, ID_REMOVE_TAB_FROM_TAGSET, "Messages/Panes/TabView/Menu/Remove from Tag Set");
    Append(menu, ID_REMOVE_TAB_TAG_FROM_FILE, "Messages/Panes/TabView/Menu/Remove the Tag from the current file");
    // 6. Kind changes, on the selected tab only.
    const int declared = node ? node->initial_node_type : 0;
    if (selected) {
        Separator(menu);
        // Each kind is offered the others: a buttontab gets tab and button, a tab gets the
        // buttontab only.
        if (declared != CV_NT_BUTTONTAB)
            Append(menu, ID_TAB_CHANGE_TO_BUTTONTAB, "Messages/Panes/TabView/Menu/Change to Button Tab");
        if (declared != CV_NT_TAB)
            Append(menu, ID_TAB_CHANGE_TO_TAB, "Messages/Panes/TabView/Menu/Change to Tab");
        if (declared == CV_NT_BUTTONTAB)
            Append(menu, ID_TAB_CHANGE_TO_BUTTON, "Messages/Panes/TabView/Menu/Change to Button");
    }
    Separator(menu);
    // 7. The node clipboard.
    if (selected) {
        // Bit 1 allows cutting, bit 2 copying and bit 4 the paste options: a value of 6 grays Cut,
        // enables Copy and lists the options.
        const int paste = GetPasteAbility(doc, 1, setItem);
        Append(menu, ID_CUT_TAB, "Messages/Common/Menu/Cut", GrayedUnless(paste & 1));
        Append(menu, ID_COPY_TAB, "Messages/Common/Menu/Copy", GrayedUnless(paste & 2));
        cvres::AppendCommandItem(menu, ID_PASTE_TAB, this);
        if (paste & 4)
            AppendPasteOptions(menu, node, FALSE);
    }
    // 8. Qualifier, bypassed parents, disperse and gather.
    if (selected && node) {
        Separator(menu);
        Append(menu, ID_ASSIGN_TAB_QUALIFIER, "Messages/Panes/TabView/ButtonMenu/Assign a Qualifier");
        menu.AppendMenu(MF_SEPARATOR);
        // Bit 2 enables the unbypass buttons and the dispersing, bit 1 the gathering.
        const int branch = ClassifyBranchTypes(TagSetTree(doc), setItem, TRUE);
        Append(menu, ID_SHOW_UNBYPASS_BUTTONS,
               "Messages/Panes/TabView/Menu/Show Unbypass Buttons/Show buttons for bypassed parents of buttons on this "
               "tab",
               GrayedUnless(branch & 2));
        Append(menu, ID_DISPERSE_TAB, "Messages/Panes/TabView/Menu/Disperse the Buttons on this Tab into their subtabs",
               GrayedUnless(branch & 2));
        Append(menu, ID_GATHER_TAB, "Messages/Panes/TabView/Menu/Gather All the Buttons from Subtabs",
               GrayedUnless(branch & 1));
        Append(menu, ID_NOTHING_PARENT_TAB, "Messages/Panes/TabView/Menu/Goto Parent Tab");
    }
    // 9. Bypass and properties.
    Separator(menu);
    // Bypass and un-bypass test the same kind with opposite sense, so exactly one of them is
    // enabled.
    Append(menu, ID_BYPASS_TAB, "Messages/Common/Menu/ByPass", GrayedUnless(!IsBypassedKind(declared)));
    Append(menu, ID_UNBYPASS_TAB, "Messages/Common/Menu/Un-ByPass", GrayedUnless(IsBypassedKind(declared)));
    Append(menu, ID_UNBYPASS_TAB_PARENT, "Messages/Common/Menu/Un-ByPass the Parent Tab",
           GrayedUnless(node && BypassedParent(node)));
    menu.AppendMenu(MF_SEPARATOR);
    Append(menu, ID_TAB_PROPERTIES, "Messages/Panes/TabView/Menu/Properties");
    return m_pMenu.get();
}

// Acts on the focused button; null when there is none or it carries no data. A tagged value gets a
// short menu of its own, a node gets sections by its kind, its place in the TagSet tree and the
// parameter that governs it.
CMenu *CTabView::BuildButtonMenu() {
    m_pMenu.reset();
    m_menuPopups.clear();
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Noted before the checks, so it is set even when no menu results.
    m_nMenuButton = m_nFocusButton;
    CTagButton *button = GetButton(m_nFocusButton);
    if (!doc || !button || !button->m_nodeData)
        return nullptr;
    m_pMenu = std::make_unique<CMenu>();
    CMenu &menu = *m_pMenu;
    menu.CreatePopupMenu();
    CMenu &advanced = NewMenuPopup();
    // Hangs the Advanced popup in as the last entry, so every return that gives a menu must go
    // through it. For a value or a node governed by a parameter the popup has no entries.
    const auto finish = [&] {
        menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&advanced),
                        cvtext::Label("Messages/Menus/All/Advanced").c_str());
        return m_pMenu.get();
    };
    perTreenode *node = NodeOf(button->m_nodeData);
    if (!node) {
        // A tagged value.
        Append(menu, ID_PIN_VALUE, "Messages/Panes/TabView/ButtonMenu/Pin this button");
        Append(menu, ID_MAKE_PERMANENT_CHOICE, "Messages/Panes/TabView/ButtonMenu/Make persistent");
        Append(menu, ID_GO_TO_TAB_OF_NODE, "Messages/Panes/TabView/ButtonMenu/Go to this Button's Tab");
        return finish();
    }
    LPARAM tabData = 0;
    GetTabNode(doc, m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1, nullptr, nullptr, &tabData);
    perTreenode *tabNode = NodeOf(tabData);
    perTreenode *taker = CvDbE_GetGoverningParamTaker(node);
    // Kind changes stay open to the parameter's own node; the later sections that test taker alone
    // shut out that node as well.
    const bool free = !taker || taker == node;
    const int declared = node->initial_node_type;

    // 1. Kind changes.
    if (IsTapKindType(node->node_type) && free) {
        if (declared != CV_NT_BUTTON && declared != CV_NT_TABLIKE)
            Append(menu, ID_BUTTON_CHANGE_TO_BUTTON, "Messages/Panes/TabView/ButtonMenu/Change to Button");
        if (declared != CV_NT_BUTTONTAB)
            Append(menu, ID_CHANGE_TO_BUTTONTAB, "Messages/Panes/TabView/ButtonMenu/Change to ButtonTab");
        if (declared != CV_NT_TAB)
            Append(menu, ID_BUTTON_CHANGE_TO_TAB, "Messages/Panes/TabView/ButtonMenu/Change To Tab");
    }
    // 2. Pins, the button's tab, the file.
    if (IsTapKindType(declared) && node->active_tree_item) {
        Separator(menu);
        const int match = button->m_path ? MatchPathInList(&doc->m_pinnedPaths, button->m_path) : 0;
        // Matches 2 and 3 are a pin of this very button, as in ComputeButtonFlags. Match 1 gets
        // neither entry, and a button without a path counts as not pinned.
        if (match == 2 || match == 3)
            Append(menu, ID_UNPIN_BUTTON, "Messages/Panes/TabView/ButtonMenu/Unpin this button");
        else if (match != 1)
            Append(menu, ID_PIN_BUTTON, "Messages/Panes/TabView/ButtonMenu/Pin this button");
        cvres::AppendCommandItem(menu, ID_KEEP_SELECTED, this);
        Append(menu, ID_GO_TO_TAB_OF_NODE, "Messages/Panes/TabView/ButtonMenu/Go to this Button's Tab");
        if (button->m_hFileItem)
            Append(menu, ID_REMOVE_BUTTON_TAG_FROM_FILE,
                   "Messages/Panes/TabView/Menu/Remove the Tag from the Current File");
    }
    // 3 and 4. Qualifier and the Advanced popup, for a node no parameter governs.
    if (!taker && IsTapKindType(node->node_type)) {
        Separator(menu);
        Append(menu, ID_ASSIGN_TAG_QUALIFIER, "Messages/Panes/TabView/ButtonMenu/Assign a Qualifier");
    }
    if (!taker) {
        Separator(menu);
        // A node without a TagSet item gives 0, which grays both dispersing and gathering.
        const int branch =
            node->active_tree_item ? ClassifyBranchTypes(TagSetTree(doc), node->active_tree_item, TRUE) : 0;
        Append(advanced, ID_SHOW_BUTTON_IN_TREES, "Messages/Panes/TabView/ButtonMenu/Show where this is in the trees");
        Append(advanced, ID_DISPERSE_TAB,
               "Messages/Panes/TabView/ButtonMenu/Disperse the Buttons on this Tab into their subtabs",
               GrayedUnless(branch & 2));
        Append(advanced, ID_GATHER_TAB, "Messages/Panes/TabView/ButtonMenu/Gather All the Buttons from Subtabs",
               GrayedUnless(branch & 1));
        // Grayed until a button has been created that could be moved here.
        Append(advanced, ID_PLACE_NEW_BUTTONS_HERE,
               "Messages/Panes/TabView/ButtonMenu/Move The recently created tag to the level of this button.",
               GrayedUnless(m_pLastCreated != nullptr));
        cvres::AppendCommandItem(advanced, ID_CONVERT_TO_PARAMETER_TAG, this);
    }
    // 5. Deleting and bypassing, on a tab of a node.
    if (tabNode) {
        Separator(menu);
        Append(menu, ID_DELETE_BUTTON, "Messages/Panes/TabView/ButtonMenu/Delete this Button");
        menu.AppendMenu(MF_SEPARATOR);
        // Either the tab or the button itself may be bypassed; both switch the two entries below.
        const bool bypassed = IsBypassedKind(tabNode->initial_node_type) || declared == CV_NT_BYPASSED_BUTTON;
        Append(menu, ID_BYPASS_BUTTON, "Messages/Common/Menu/ByPass", GrayedUnless(!bypassed));
        Append(menu, ID_UNBYPASS_BUTTON, "Messages/Common/Menu/Un-ByPass", GrayedUnless(bypassed));
        Append(menu, ID_UNBYPASS_BUTTON_PARENT, "Messages/Common/Menu/Un-ByPass the Parent Tab",
               GrayedUnless(BypassedParent(node) != nullptr));
        menu.AppendMenu(MF_SEPARATOR);
    }
    // 6. The node clipboard.
    if (node->active_tree_item) {
        const int paste = GetPasteAbility(doc, 1, node->active_tree_item);
        // For a node governed by a parameter Cut and Copy are shown grayed, while the paste
        // entries are left out altogether.
        Append(menu, ID_CUT_BUTTON, "Messages/Common/Menu/Cut", GrayedUnless((paste & 1) && !taker));
        Append(menu, ID_COPY_BUTTON, "Messages/Common/Menu/Copy", GrayedUnless((paste & 2) && !taker));
        if (!taker)
            cvres::AppendCommandItem(menu, ID_PASTE_BUTTON, this);
        if ((paste & 4) && !taker)
            AppendPasteOptions(menu, node, TRUE);
        // Adds a line only where the section has not already ended with one.
        Separator(menu);
    }
    // 7. Elsewhere.
    Append(menu, ID_SHOW_IN_CHART, "Messages/Panes/TabView/ButtonMenu/Show in Embedded Tags Chart");
    Append(menu, ID_SHOW_FILES_WITH_TAG, "Messages/Panes/TabView/ButtonMenu/Show Files Containing this Tag");
    menu.AppendMenu(MF_SEPARATOR);
    Append(menu, ID_BUTTON_PROPERTIES, "Messages/Panes/TabView/ButtonMenu/Properties");
    return finish();
}

// Needs neither the document nor a tab; the clipboard's text alone decides what follows the first
// entry.
CMenu *CTabView::BuildPasteMenu() {
    m_pMenu = std::make_unique<CMenu>();
    m_menuPopups.clear();
    CMenu &menu = *m_pMenu;
    menu.CreatePopupMenu();
    // The clipboard here always opens; without text it offers the first item alone.
    Append(menu, ID_PASTE_INTO_BUTTON, "Messages/Panes/TabView/Menu/Paste the clipboard into a new button");
    std::u16string text;
    if (!cvgui::ClipboardPort::GetText(text))
        return m_pMenu.get();
    // Bit 0x10 wins over the rest: 0x11 offers the xml tree, 3 the structured tree and 1 the
    // bunch, while 2 alone adds nothing.
    const int kind = ClassifyPastedText(text);
    if (kind & 0x10)
        Append(menu, ID_PASTE_BUTTON_TREE,
               "Messages/Panes/TabView/Menu/Create a structured tree of buttons from the clipboard xml data");
    else if ((kind & 3) == 3)
        Append(menu, ID_PASTE_BUTTON_TREE,
               "Messages/Panes/TabView/Menu/Create a structured tree of buttons from the clipboard data");
    else if (kind & 1)
        Append(menu, ID_PASTE_BUTTON_BUNCH,
               "Messages/Panes/TabView/Menu/Create a bunch of buttons from the clipboard "
               "data");
    return m_pMenu.get();
}

// --- Opening the menus ----------------------------------------------------------------------------------------

namespace {

// The selection list holds one empty entry from the TAP pane; the menus' commands read the pane's slots.
void NoteTapSelection(CCorvaneDoc &doc) {
    // The count is set by hand after the append, so the list holds exactly one entry whatever the
    // append makes of keyword 0.
    CV_KWLIST_STRUCT_T &selection = doc.m_SelectionList.list;
    selection.count = 0;
    CvMarkup_ModifyKwList(&selection, 0, 0, CV_KW_APPEND, "tpsl");
    selection.count = 1;
    doc.m_nSelectionSource = 10;
}

} // namespace

// Opens the menu for the tab under the cursor, which need not be the selected one.
void CTabView::OnTabRightClick(NMHDR *, LRESULT *pResult) {
    // Comes before the hit test, since finishing a half-typed button can change the tab row.
    CommitNewButton(0);
    POINT cursor{};
    GetCursorPos(&cursor);
    RECT window{};
    m_tabs.GetWindowRect(&window);
    TCHITTESTINFO info;
    // The hit test wants a point inside the control: a cursor at 340 over a window that starts at
    // 300 gives 40.
    info.pt = POINT{cursor.x - window.left, cursor.y - window.top};
    const int hit = m_tabs.HitTest(&info);
    if (hit < 0) {
        if (pResult)
            *pResult = 1;
        return;
    }
    m_nMenuTab = hit;
    if (CCorvaneDoc *doc = GetCorvaneDoc()) {
        NoteTapSelection(*doc);
        HTREEITEM selectedItem = nullptr;
        // The selected tab must have a TagSet item for any menu to open, even when another tab was
        // clicked.
        GetTabNode(doc, m_tabs.GetCurSel(), &selectedItem, nullptr, nullptr);
        if (selectedItem)
            if (CMenu *menu = BuildTabMenu())
                menu->TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
    }
    m_tabs.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    if (pResult)
        *pResult = 0;
}

// Outside the tab row the menu always acts on the selected tab.
void CTabView::OnRButtonDown(UINT, POINT) {
    CommitNewButton(0);
    // -1 without a tab row makes BuildTabMenu return null, and the click then only goes on to the
    // default handling.
    m_nMenuTab = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        NoteTapSelection(*doc);
    // Built after the commit above, so it shows the tab as it is with the new button finished.
    if (CMenu *menu = BuildTabMenu()) {
        POINT cursor{};
        GetCursorPos(&cursor);
        menu->TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
        m_tabs.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    Default();
}

// Leaves the menu tab and the selection list alone, unlike the two handlers above.
LRESULT CTabView::OnShowPasteMenu(WPARAM, LPARAM) {
    if (CMenu *menu = BuildPasteMenu()) {
        POINT cursor{};
        GetCursorPos(&cursor);
        menu->TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
    }
    return 0;
}

// Runs while the old tab is still selected, so its typing can be finished and its branch folded
// before the new tab takes over.
void CTabView::OnTabSelChanging(NMHDR *, LRESULT *pResult) {
    // Taken before the commit, which can move the selection; the current tab is read again after
    // it.
    const int leaving = m_tabs.GetCurSel();
    // Reset ahead of the commit, so that no count left from earlier bears on it.
    m_nSkipCommits = 0;
    CommitNewButton(1);
    CCorvaneDoc *doc = GetCorvaneDoc();
    const int now = m_tabs.GetCurSel();
    CTreeCtrl *tagSet = TagSetTree(doc);
    // The tab table can be shorter than the tab row, so the index is checked before the entry is
    // read.
    if (doc && tagSet && now >= 0 && now < doc->m_TapTabs.TabCount() &&
        !doc->m_TapTabs.tabs[static_cast<std::size_t>(now)].bKeepExpanded) {
        HTREEITEM item = nullptr;
        GetTabNode(doc, leaving, &item, nullptr, nullptr);
        if (item)
            tagSet->Expand(item, TVE_COLLAPSE);
    }
    // Repaints the active tree at once, so that the folding is visible before the new tab is
    // filled.
    if (CTagTreeWnd *w = doc && doc->m_pActiveTreeView ? doc->m_pActiveTreeView->m_TreeCtrl.GetWnd() : nullptr)
        w->UpdateWindow();
    // 0 lets the selection change go ahead; a nonzero result would hold the old tab.
    if (pResult)
        *pResult = 0;
}

// Without a document the entry is shown unchecked.
void CTabView::OnUpdateKeepSelected(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->SetCheck(doc && (doc->m_nHoverState & cvhover::kKeepSelected) ? 1 : 0);
}
