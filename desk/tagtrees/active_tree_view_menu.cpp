// The TagSet Tree pane's context menu: built on every right click from the catalogue's labels, for the
// item under the pointer and the selection gathered there.
#include "cvstore/node_record.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "res/active_tree_commands.h"
#include "res/resources.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tree_items.h"

using namespace cvcmd;

namespace {

// The moderation word's bits that choose the labels of the Moderate popup's items.
constexpr std::uint32_t kReadOnlyBit = 4;
// Picks the wording of commands 6 and 7 together: set gives "Show Available ...", clear gives
// "Show My ...".
constexpr std::uint32_t kAvailableEditsBit = 0x400000;

// The declared type of a node (its node type; the TAP role beside it may differ).
int DeclaredType(const perTreenode &node) {
    return node.node_type;
}

// Adds an enabled item unless flags carries MF_GRAYED. The label is a temporary string that lives
// until the AppendMenu call has returned.
void Append(CMenu &menu, UINT id, const char *key, UINT flags = 0) {
    menu.AppendMenu(MF_STRING | flags, id, cvtext::Label(key).c_str());
}

// Differs from Append in taking the key's Help text instead of its Label, for keys whose last part
// is a longer description.
void AppendHelp(CMenu &menu, UINT id, const char *key, UINT flags = 0) {
    menu.AppendMenu(MF_STRING | flags, id, cvtext::Help(key).c_str());
}

} // namespace

// Gathers the selection afresh for the clicked point, then shows the menu for m_hCurrentItem.
// Without a document or tree window it returns before the old selection is touched; after that
// point the popups are dropped and the pane is repainted whether or not a menu was shown.
void CActiveTreeView::OnRClick(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = Doc();
    CTagTreeWnd *wnd = m_TreeCtrl.GetWnd();
    if (!doc || !wnd)
        return;
    if (doc->m_pTabView)
        doc->m_pTabView->CommitNewButton(1);
    // The point in the terms the gathering hit-tests in: the tree window's outer rectangle.
    const POINT at = reinterpret_cast<const NMTVCLICK *>(pNMHDR)->ptAction;
    RECT window{};
    wnd->GetWindowRect(&window);
    // GetWindowRect gives screen coordinates, so adding its corner turns the click into a screen
    // point: a window at (200, 100) clicked at (15, 40) gives (215, 140). The same point serves
    // the gathering and the place of the menu.
    const POINT screen{window.left + at.x, window.top + at.y};
    // Cleared before the gathering, so that an item left from an earlier right click cannot pass
    // the test below.
    m_hCurrentItem = nullptr;
    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    selection.count = 0;
    doc->m_nSelectionSource = CV_TREE_ACTIVE;
    int onButton = 0;
    GatherTreeSelection(screen, &m_TreeCtrl, &selection, doc, &m_hCurrentItem, &onButton);
    if (selection.count > 0 && m_hCurrentItem) {
        CMenu menu;
        menu.CreatePopupMenu();
        // A FALSE result means there is nothing to offer for this item; the menu is then destroyed
        // without being shown.
        if (BuildContextMenu(menu))
            menu.TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, this);
        menu.DestroyMenu();
    }
    // The submenus go after the menu that was given their addresses. Clearing them before
    // TrackPopupMenu returns would leave that menu pointing at destroyed objects.
    m_contextPopups.clear();
    Invalidate(TRUE);
    UpdateWindow();
}

// Fills the menu for m_hCurrentItem, which OnRClick must have set, and returns TRUE when there is
// something to show. The submenus belong to m_contextPopups and must live as long as the menu is
// in use. When pasting is possible, building the menu also overwrites the document's drag list and
// drop target.
BOOL CActiveTreeView::BuildContextMenu(CMenu &menu) {
    CCorvaneDoc *doc = Doc();
    m_contextPopups.clear();
    const HTREEITEM item = m_hCurrentItem;
    if (!doc || !item)
        return FALSE;
    perTreenode *node = TreeNodeOf(m_TreeCtrl.GetItemData(item));
    if (!node) {
        // The root item (and any path item) can only be removed.
        const std::u16string text = m_TreeCtrl.GetItemText(item);
        // A non-root item without a node record needs text starting with a slash: "/a/b" gets
        // Remove, while "abc" or an empty text gets no menu. The empty test comes first because
        // front() may not be called on an empty string.
        if (item != m_TreeCtrl.GetRootItem() && (text.empty() || text.front() != u'/'))
            return FALSE;
        Append(menu, ID_REMOVE_NODES, "Messages/Panes/Tagset Tree/Menu/&Remove");
        return TRUE;
    }
    // Each CMenu is allocated on its own, so the references returned here stay valid when the
    // vector grows for a later popup.
    const auto popup = [this]() -> CMenu & {
        m_contextPopups.push_back(std::make_unique<CMenu>());
        m_contextPopups.back()->CreatePopupMenu();
        return *m_contextPopups.back();
    };
    // The submenu is handed over by the address of its CMenu object, so that object must neither
    // move nor be destroyed while the menu is in use.
    const auto attach = [&menu](CMenu &sub, const char *key) {
        menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&sub), cvtext::Label(key).c_str());
    };
    const int type = DeclaredType(*node);
    // Greys the Create New and Convert To items on nodes that are not the user's own; the other
    // items do not use it.
    const UINT grey = IsUsersOwn(*doc, *node) ? 0 : MF_GRAYED;

    // A bit set: 1 enables Cut, 2 enables Copy and 4 adds the paste choices. A result of 6 greys
    // Cut, enables Copy and lists the choices; without bit 4 the choices are left out, not greyed.
    const int paste = GetPasteAbility(doc, 1, item);
    Append(menu, ID_CUT_NODES, "Messages/Menus/All/Cu&t\tCtrl+X", (paste & 1) ? 0 : MF_GRAYED);
    Append(menu, ID_COPY_NODES, "Messages/Menus/All/&Copy\tCtrl+C", (paste & 2) ? 0 : MF_GRAYED);
    if (paste & 4) {
        // Each drop the clipboard's nodes could make onto the clicked node is a choice of its own.
        const CV_KWLIST_STRUCT_T &clipboard = doc->m_ClipboardNodes.list;
        // The clipboard's keys replace the drag list, so that the drop code can treat a paste like
        // a drag of those nodes. The clipboard list itself is just read here.
        doc->m_DraggedItems.Clear();
        for (int i = 0; i < clipboard.count; ++i)
            CvMarkup_ModifyKwList(&doc->m_DraggedItems.items, clipboard.keys[i], 1, CV_KW_APPEND, "msmd");
        doc->m_nDragKind = 0;
        // The clicked node itself is the target. No drop item and zero for both sibling keywords
        // mean that no place between neighbours is asked for.
        doc->m_Drop.pTargetNode = node;
        doc->m_Drop.nTargetKeyword = node->keyword;
        doc->m_Drop.hDropItem = nullptr;
        doc->m_Drop.nPrevSiblingKeyword = doc->m_Drop.nNextSiblingKeyword = 0;
        // The drag list and the target must be complete before this call, and the candidates are
        // read after it.
        doc->ProcessDrop(nullptr, nullptr, doc->m_nClipboardMode, 0, 3);
        const CV_KWLIST_STRUCT_T &candidates = doc->m_DropCandidates;
        // Command ids follow the candidates' order, so an id minus ID_PASTE_CHOICE_FIRST is the
        // index into m_DropCandidates: the third entry gets FIRST + 2. Candidates that would pass
        // ID_PASTE_CHOICE_LAST are left out, which keeps their ids from running into other
        // commands.
        for (int i = 0; i < candidates.count && ID_PASTE_CHOICE_FIRST + i <= ID_PASTE_CHOICE_LAST; ++i)
            menu.AppendMenu(MF_STRING, ID_PASTE_CHOICE_FIRST + i, reinterpret_cast<LPCWSTR>(candidates.keys[i]));
    }
    menu.AppendMenu(MF_SEPARATOR);

    CMenu &create = popup();
    Append(create, ID_CREATE_BUTTON_UNDER_CLICKED, "Messages/Menus/All/Button", grey);
    Append(create, ID_CREATE_BUTTONTAB, "Messages/Menus/All/Button Tab", grey);
    Append(create, ID_CREATE_TAB_UNDER_CLICKED, "Messages/Menus/All/&Tab", grey);
    Append(create, ID_CREATE_POOL, "Messages/Menus/All/Ne&w Pointer", grey);
    attach(create, "Messages/Menus/All/Create New");

    CMenu &convert = popup();
    // A conversion to the type the node already has is left out: a CV_NT_TAB node gets Button and
    // Button Tab but no Tab. Type 88 counts as a button here.
    if (type != CV_NT_BUTTON && type != 88)
        Append(convert, ID_CHANGE_TO_BUTTON, "Messages/Panes/Tagset Tree/Menu/B&utton", grey);
    if (type != CV_NT_BUTTONTAB)
        Append(convert, ID_CHANGE_TO_BUTTONTAB, "Messages/Panes/Tagset Tree/Menu/Butt&on Tab", grey);
    if (type != CV_NT_TAB)
        Append(convert, ID_CHANGE_TO_TAB, "Messages/Panes/Tagset Tree/Menu/Tab", grey);
    if (CvIsTabOrButtonKind(static_cast<std::uint32_t>(type)))
        Append(convert, ID_CONVERT_TO_POOL, "Messages/Panes/Tagset Tree/Menu/Poo&l", grey);
    attach(convert, "Messages/Menus/ConvertTo/Convert To");
    menu.AppendMenu(MF_SEPARATOR);

    Append(menu, ID_REMOVE_NODES, "Messages/Panes/Tagset Tree/Menu/&Remove");
    // Pruning takes the branch out of the tree alone; it wants one selected item, as its update handler says.
    cvres::AppendCommandItem(menu, ID_PRUNE_BRANCHES, this);
    // Offers bypassing or its reversal according to the node type; a type in neither group gets
    // neither item.
    switch (type) {
    case CV_NT_TAB:
    case CV_NT_BUTTONTAB:
    case CV_NT_POINTER:
    case 78:
    case 79:
        Append(menu, ID_BYPASS, "Messages/Common/Menu/ByPass");
        break;
    case CV_NT_BYPASSED_TAB:
    case CV_NT_BYPASSED_BUTTONTAB:
        Append(menu, ID_UNBYPASS, "Messages/Common/Menu/Un-ByPass");
        break;
    default:
        break;
    }
    menu.AppendMenu(MF_SEPARATOR);
    Append(menu, ID_ASSIGN_QUALIFIER, "Messages/Panes/TabView/ButtonMenu/Assign a Qualifier");
    menu.AppendMenu(MF_SEPARATOR);
    Append(menu, ID_COLLAPSE_SUBTREE, "Messages/Menus/All/Co&llapse Subtree");
    Append(menu, ID_EXPAND_SUBTREE, "Messages/Menus/All/E&xpand Subtree");
    menu.AppendMenu(MF_SEPARATOR);
    Append(menu, ID_SHOW_IN_CHART, "Messages/Menus/All/Show in &Embedded Tags Chart");
    Append(menu, ID_SHOW_FILES_WITH_TAG, "Messages/Menus/All/Show &files containing this tag");
    Append(menu, ID_SHOW_PROPERTIES, "Messages/Panes/TabView/Menu/Properties");
    menu.AppendMenu(MF_SEPARATOR);

    CMenu &moderate = popup();
    Append(moderate, ID_SHOW_MODULES, "Messages/Menus/All/Show Modules");
    Append(moderate, ID_COMBINE_HELP_STRINGS, "Messages/Menus/All/Combine Help Strings");
    Append(moderate, ID_MODERATE_CMD3, "Messages/Menus/All/Mod Cmd 3");
    Append(moderate, ID_MODERATE_CMD4, "Messages/Menus/All/Mod Cmd 4");
    // The label names what the command will do, not the present state: a node with the read-only
    // bit set is offered "Make User Modifiable". Both wordings share one command id.
    Append(moderate, ID_TOGGLE_READ_ONLY,
           (node->node_flags & kReadOnlyBit)
               ? "Messages/Panes/Tagset Tree/Menu/Moderation/Cmd 5/From Readonly/Make User Modifiable"
               : "Messages/Panes/Tagset Tree/Menu/Moderation/Cmd 5/To Readonly/Prevent additions to this node");
    const bool available = node->node_flags & kAvailableEditsBit;
    Append(moderate, ID_MODERATE_CMD6,
           available ? "Messages/Panes/Tagset Tree/Menu/Moderation/Cmd 6/Show Available Edits"
                     : "Messages/Panes/Tagset Tree/Menu/Moderation/Cmd 6/Show My Edits");
    Append(moderate, ID_MODERATE_CMD6 + 1,
           available ? "Messages/Panes/Tagset Tree/Menu/Moderation/Cmd 7/Show Available Additions"
                     : "Messages/Panes/Tagset Tree/Menu/Moderation/Cmd 7/Show My Additions");
    // The position in this table decides the command id: the first entry gets ID_MODERATE_CMD6 + 2
    // and the ninth ID_MODERATE_CMD6 + 10. Inserting or moving an entry shifts the ids of those
    // after it, so the command handlers must change with it.
    static constexpr const char *kModuleItems[] = {
        "Messages/Panes/Tagset Tree/Menu/Moderation/Cmd 8/Show Available Translations",
        "Messages/Panes/Tagset Tree/Menu/Moderation/Exalt Module/Recommend this module for attachment here",
        "Messages/Panes/Tagset Tree/Menu/Moderation/Ignore Module",
        "Messages/Panes/Tagset Tree/Menu/Moderation/Delete Module",
        "Messages/Panes/Tagset Tree/Menu/Moderation/Deprecate Module",
        "Messages/Panes/Tagset Tree/Menu/Moderation/Deprecate all modules but exalted modules",
        "Messages/Panes/Tagset Tree/Menu/Moderation/Get Module/Get best available module holding this node name",
        "Messages/Panes/Tagset Tree/Menu/Moderation/Edited/Mark as edited",
        "Messages/Panes/Tagset Tree/Menu/Moderation/UnEdited/Mark as unedited",
    };
    UINT id = ID_MODERATE_CMD6 + 2;
    for (const char *key : kModuleItems)
        Append(moderate, id++, key);
    attach(moderate, "Messages/Menus/All/Moderate");
    menu.AppendMenu(MF_SEPARATOR);

    CMenu &advanced = popup();
    // Bit 2 enables Disperse and bit 1 enables Gather, so 3 enables both. A node without an item
    // in the active tree counts as 0, which greys both.
    const int branch = node->active_tree_item ? ClassifyBranchTypes(&m_TreeCtrl, node->active_tree_item, TRUE) : 0;
    Append(advanced, ID_ADD_SIBLINGS,
           "Messages/Common/Menu/Add Siblings/Add additional sibling nodes from the vocabulary");
    AppendHelp(advanced, ID_DISPERSE_BUTTONS,
               "Messages/Menus/All/Disperse/Disperse the Buttons on this Tab into their subtabs",
               (branch & 2) ? 0 : MF_GRAYED);
    AppendHelp(advanced, ID_GATHER_BUTTONS, "Messages/Menus/All/Gather/&Gather All the Buttons from Subtabs",
               (branch & 1) ? 0 : MF_GRAYED);
    attach(advanced, "Messages/Menus/All/Advanced");
    return TRUE;
}
