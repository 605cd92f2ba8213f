// The All Tags pane under the mouse and the keyboard: the right click's menu, clicks on check boxes (the
// tag set), renaming a node in its label editor (and finishing a node whose creation waits for its name),
// the node clipboard, accepting and rejecting discovered tags with the walk to the next one, pools,
// qualifiers, creation guidance and the moderation views.
#include "tagtrees/tag_tree_view.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/guidance.h"
#include "cvstore/keyword_acceptance.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvstore/uri_info.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"
#include "res/resources.h"
#include "res/tag_tree_commands.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/active_tree_view_internal.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_prop_main.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/import_vocab_dialog.h"
#include "vocabweb/tag_prop_new_vocab.h"

#include "cvplatformgui/wait_cursor.h"

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace cvalltags;

namespace {

// Moderation bits of node_flags2: new (waits for acceptance) and rejected.
constexpr std::uint64_t kModerationNew = 0x8000;
// MarkDiscovered sets this bit in node_flags2 on a rejection, together with the two hidden flags
// that live in other words of the node.
constexpr std::uint64_t kRejected = 0x1000;
// node_flags: edits by others are available.
constexpr std::uint32_t kEditsAvailable = 0x400000;
// The tree's display flags: show edits, show contributions.
constexpr DWORD kShowEdits = 0x400, kShowAdditions = 0x800;
// Find flags of the unaccepted-tag search: down and up.
constexpr UINT kFindNextUnaccepted = 0x91;
// Images of containers (tab, buttontab, pointer, pool) in the All Tags tree.
constexpr int kContainerImages[] = {1, 2, 11, 78, 79};
// Keyword operations and undo entries of this file.
enum : int { kOneKeyword = 140, kListed = 141, kCompleteEdited = 314 };
// Passed to CvDbE_UndoEntry to tell the undo entries apart: a check box click, a finished
// creation, and creation guidance applied to a selection.
enum : int { kCheckEntry = 206, kCreatedEntry = 207, kGuidanceEntry = 203 };
// The direction handed to ApplyKeywordChange. A click on a ticked box sends kRemove and a click on
// an empty one kAdd; applying guidance also sends kAdd for the parents it lists.
enum : std::uint64_t { kAdd = 1, kRemove = 2 };
// The two results of CvDbE_ProcessEditedNode that OnEndLabelEdit acts on. With a different result
// it skips the redraw, the expanding and the property page.
enum : std::int32_t { kRenamed = 1, kNameExists = 2 };
constexpr const char *kNotOwnedKey =
    "Messages/Panes/Statusbar/Strings/Error Notices/Not Owned/Not owned - operation not performed";

// ApplyKeywordChange takes its operand as a 64-bit integer, so a pointer to a record travels as
// one. Going through uintptr_t first keeps the conversion well defined where pointers are narrower
// than 64 bits. Callers here do not touch the record again once it is handed over.
template <class T> std::uint64_t Word(T *pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Null when the list is empty. The result points at the document's own list entry, so it must not
// be freed and holds only as long as that entry does.
const char *FirstBase(const CCorvaneDoc &doc) {
    const CV_KWLIST_STRUCT_T &bases = doc.m_AdditionalUserNames;
    return bases.count > 0 && bases.keys ? reinterpret_cast<const char *>(bases.keys[0]) : nullptr;
}

// Null while the document has no active tree view, so callers test the result before using it. The
// tree is a member of that view and must not be kept beyond it.
CTagTreeCtrl *TagSetTree(CCorvaneDoc &doc) {
    return doc.m_pActiveTreeView ? &doc.m_pActiveTreeView->m_TreeCtrl : nullptr;
}

// An attractor's item data: a tagged value below 4096 whose low three bits are 3.
bool IsAttractorData(DWORD_PTR data) {
    // For example 43 is 5 * 8 + 3: its low three bits are 3, and FillNodeClipboard gets slot 5
    // from it with a shift by three. 4099 also ends in 3 but lies above the limit, so it is not
    // taken for an attractor.
    return data != 0 && data < 0x1000 && (data & 7) == 3;
}

bool IsValueData(DWORD_PTR data) {
    // Zero is kept out on purpose: an item without data is neither a node nor a value, and the
    // context menu still offers it the collapse and expand commands.
    return data != 0 && !TreeNodeOf(data);
}

bool Discovered(const perTreenode &node) {
    return (node.node_flags & CV_NF_DISCOVERED) != 0;
}

bool WaitsForAcceptance(const perTreenode &node) {
    return Discovered(node) || (node.node_flags2 & kModerationNew);
}

// The kinds for which the menu offers conversion between button, tab and button tab, and the
// qualifier commands. CV_NT_POINTER is not among them, so a pointer is refused those.
bool TapKind(int type) {
    switch (type) {
    case CV_NT_TAB:
    case CV_NT_BUTTONTAB:
    case CV_NT_BUTTON:
    case CV_NT_BYPASSED_BUTTON:
    case CV_NT_BYPASSED_BUTTONTAB:
    case CV_NT_BYPASSED_TAB:
    case CV_NT_TABLIKE:
        return true;
    default:
        return false;
    }
}

// This reads display_flags, not node_flags. The menu uses it to decide whether a tap kind may
// become a pointer and whether a node may become a parameter.
bool MadeHere(const perTreenode &node) {
    return (node.display_flags & CV_DF_NEW_BY_USER) != 0;
}

// Whether the item or one of its ancestors shows a container's image.
bool InsideContainer(CTreeCtrl &tree, HTREEITEM item) {
    // The climb starts at the item itself, so a container counts as being inside one. A level
    // whose image cannot be read is passed over and the climb goes on to its parent.
    for (HTREEITEM at = item; at; at = tree.GetParentItem(at)) {
        int image = 0, selected = 0;
        if (tree.GetItemImage(at, image, selected) &&
            std::find(std::begin(kContainerImages), std::end(kContainerImages), image) != std::end(kContainerImages))
            return true;
    }
    return false;
}

// Copies the store's buffer into a string and releases the buffer, so callers have nothing to
// free. A keyword without a name gives an empty string, which OnBeginLabelEdit checks for.
std::u16string FriendlyName(const CCorvaneDoc &doc, std::uint32_t keyword) {
    char16_t *name = CvDbE_GetFriendlyName(keyword, doc.m_Languages[LANG_UI].utf8, 0, "ttvm", nullptr, 0);
    std::u16string text = name ? name : u"";
    if (name) {
        // CvMarkup_Free wants the address of a void pointer, and the address of a char16_t pointer
        // does not convert to that, hence the extra variable.
        void *p = name;
        CvMarkup_Free(&p);
    }
    return text;
}

void Append(CMenu &menu, UINT id, const std::u16string &text, bool enabled = true) {
    menu.AppendMenu(MF_STRING | (enabled ? 0u : MF_GRAYED), id, text.c_str());
}

void Append(CMenu &menu, UINT id, const char *key, bool enabled = true) {
    Append(menu, id, cvtext::Label(key), enabled);
}

void Separator(CMenu &menu) {
    menu.AppendMenu(MF_SEPARATOR);
}

// Turns the selected tab into a slot number starting at 1: the first tab, index 0, gives 1. No
// selection is index -1 and gives 0, the same answer as having no tab view, and AcceptTags takes 0
// to mean that there is no tab tree to update.
int TapTabSlot(const CCorvaneDoc &doc) {
    const CTabView *tap = doc.m_pTabView;
    return tap && tap->m_tabs.GetSafeHwnd() ? tap->m_tabs.GetCurSel() + 1 : 0;
}

} // namespace

// ---- the right click and its menu ----

void CTagTreeView::OnRClick(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 1;
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTagTreeWnd *wnd = m_tree.GetWnd();
    if (!doc || !wnd)
        return;
    // This comes before the selection is gathered, so that whatever the commit changes in the tree
    // is already in place when the items are read.
    if (doc->m_pTabView)
        doc->m_pTabView->CommitNewButton(1);
    const POINT at = reinterpret_cast<const NMTVCLICK *>(pNMHDR)->ptAction;
    RECT window{};
    wnd->GetWindowRect(&window);
    // The click point counts from the window's corner, the menu wants screen coordinates. With the
    // window at (100, 50) a click at (20, 30) becomes (120, 80).
    const POINT screen{window.left + at.x, window.top + at.y};
    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // Only the count is reset; the list is the document's and is filled again below. The menu and
    // the clipboard commands read it afterwards, so it has to describe this click and not an
    // earlier one.
    selection.count = 0;
    doc->m_nSelectionSource = CV_TREE_ALL_TAGS;
    int onButton = 0;
    // Cleared first so that an item from an earlier right click cannot pass the check below when
    // this click hits nothing.
    m_hCurrentItem = nullptr;
    GatherTreeSelection(screen, &m_tree, &selection, doc, &m_hCurrentItem, &onButton);
    if (selection.count == 0 || !m_hCurrentItem)
        return;
    // The clicked node is always the first selected node.
    if (selection.count > 1) {
        // BuildContextMenu takes keys[1] as the partner for an equivalence, so the clicked item
        // must not be standing there. Clicking C in the selection A, B, C gives C, B, A. Keys and
        // values are parallel arrays and have to be swapped together; index 0 needs no move, so
        // the search starts at 1.
        for (int i = 1; i < selection.count; ++i)
            if (reinterpret_cast<HTREEITEM>(selection.keys[i]) == m_hCurrentItem) {
                std::swap(selection.keys[0], selection.keys[i]);
                std::swap(selection.values[0], selection.values[i]);
                break;
            }
    }
    // The menu object owns its submenus, so it is held in this scope until TrackPopupMenu returns.
    if (std::unique_ptr<ContextMenu> menu = BuildContextMenu())
        menu->menu.TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, this);
    // Runs whether or not a menu was built.
    Invalidate(TRUE);
    UpdateWindow();
}

// Builds the menu from two views of the clicked item: own is the node behind it, standIn the node
// that takes its place in the tree's structure. Deleting, read-only and moderation wording follow
// own; creating, converting, equivalences and qualifiers follow standIn. The caller owns the
// result, which is null without a document or when m_hCurrentItem is no longer an item of the
// tree.
std::unique_ptr<CTagTreeView::ContextMenu> CTagTreeView::BuildContextMenu() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const HTREEITEM item = m_hCurrentItem;
    if (!doc || !item || !m_tree.IsItem(item))
        return nullptr;
    auto result = std::make_unique<ContextMenu>();
    CMenu &menu = result->menu;
    menu.CreatePopupMenu();
    // Each submenu is allocated separately, so the references handed out stay valid when the
    // vector grows for the next one.
    const auto popup = [&result]() -> CMenu & {
        result->popups.push_back(std::make_unique<CMenu>());
        result->popups.back()->CreatePopupMenu();
        return *result->popups.back();
    };
    // The parent menu receives the address of the CMenu object itself. The submenu therefore has
    // to live as long as the menu, which is why both are kept in the same ContextMenu.
    const auto attach = [&menu](CMenu &sub, const std::u16string &text) {
        menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&sub), text.c_str());
    };

    const DWORD_PTR data = m_tree.GetItemData(item);
    perTreenode *own = TreeNodeOf(data);
    perTreenode *standIn = own ? CvDbE_GetEffectiveParentTS(own->keyword, nullptr, FirstBase(*doc)) : nullptr;
    if (own && !standIn)
        standIn = own;
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    const bool several = selection.count > 1;
    perTreenode *second = nullptr;
    // Filled only from three selected items upward. With exactly two it stays null, and the lookup
    // at the equivalence entries finds the partner instead.
    if (several && standIn && standIn->param_type == 0 && selection.count > 2) {
        const auto secondItem = reinterpret_cast<HTREEITEM>(selection.keys[1]);
        second = m_tree.IsItem(secondItem) ? TreeNodeOf(m_tree.GetItemData(secondItem)) : nullptr;
    }
    const bool isRoot = item == m_tree.GetRootItem();

    // Bit 1 enables Cut, bit 2 Copy, and bit 4 brings in the paste choices. The root gets bit 4
    // whenever the clipboard holds something: an ability of 2 there becomes 6, so Copy is enabled,
    // Cut is grayed and the choices are listed.
    int paste = GetPasteAbility(doc, CV_TREE_ALL_TAGS, item);
    if (doc->m_ClipboardNodes.list.count > 0 && isRoot)
        paste |= 4;
    Append(menu, ID_CUT_NODES, "Messages/Menus/All/Cut", (paste & 1) != 0);
    Append(menu, ID_COPY_NODES, "Messages/Menus/All/Copy", (paste & 2) != 0);
    if (paste & 4) {
        // Each drop the clipboard's nodes could make onto the standing-in node is a choice of its own.
        const CV_KWLIST_STRUCT_T &clipboard = doc->m_ClipboardNodes.list;
        // The paste choices come from the drag and drop code, so the clipboard is presented to it
        // as if its nodes were being dragged. The list is emptied first to keep out items from an
        // earlier drag or menu.
        doc->m_DraggedItems.Clear();
        for (int i = 0; i < clipboard.count; ++i)
            CvMarkup_ModifyKwList(&doc->m_DraggedItems.items, clipboard.keys[i], 1, CV_KW_APPEND, "ttpm");
        // The drop state is shared with real drags. Position, siblings and tree are reset so that
        // no leftover from a drag decides where the nodes could go. An item without a node leaves
        // a null target and keyword 0.
        doc->m_Drop.nDropKind = 0;
        doc->m_Drop.pTargetNode = standIn;
        doc->m_Drop.nTargetKeyword = standIn ? standIn->keyword : 0;
        doc->m_Drop.nDropPosition = 0;
        doc->m_Drop.nPrevSiblingKeyword = doc->m_Drop.nNextSiblingKeyword = 0;
        doc->m_Drop.pDropTree = nullptr;
        doc->ProcessDrop(nullptr, nullptr, doc->m_nClipboardMode, 0, 3);
        // ProcessDrop leaves its choices here, and each key is read as the text of one menu line.
        const CV_KWLIST_STRUCT_T &options = doc->m_DropCandidates;
        // Command ids run on from the first one, so the id minus ID_PASTE_INTO_TAB_FIRST is the
        // index of the choice. The upper bound keeps a long list from running into the ids of
        // other commands; choices beyond it are not shown.
        for (int i = 0; i < options.count && ID_PASTE_INTO_TAB_FIRST + i <= ID_PASTE_INTO_TAB_LAST; ++i)
            menu.AppendMenu(MF_STRING, ID_PASTE_INTO_TAB_FIRST + static_cast<UINT>(i),
                            reinterpret_cast<LPCWSTR>(options.keys[i]));
    }
    Separator(menu);

    const bool ordinary = standIn && standIn->param_type == 0;
    if (ordinary && Discovered(*standIn)) {
        Append(menu, ID_ACCEPT_DISCOVERED, "Messages/Menus/All/Accept the discovered Node");
        Append(menu, ID_REJECT_DISCOVERED, cvres::CommandText(ID_REJECT_DISCOVERED));
    }
    if (ordinary && !Discovered(*standIn)) {
        // The wording says where a new node goes: here, in a module to be made, or in the user's module.
        const char *uri = CvDbu_GetURI(standIn->root);
        // The ownership test answers -1 for a URI that is not the user's. A node whose root has no
        // URI is treated as not owned too.
        const bool owned = uri && CvMarkup_IsUserOwned(uri, &doc->m_AdditionalUserNames) != -1;
        // Looked up only when the vocabulary is not the user's. Zero then means that no module
        // exists yet, which selects the wording for making one.
        const std::uint32_t module = owned ? 0
                                           : CvDbE_GetOwnedModule(standIn->keyword, &doc->m_AdditionalUserNames, 0,
                                                                  doc->m_Languages[LANG_UI].utf8);
        CMenu &create = popup();
        if (owned) {
            Append(create, ID_CREATE_BUTTON, "Messages/Menus/All/New Button");
            Append(create, ID_CREATE_TAB, "Messages/Menus/All/Tab");
            Append(create, ID_CREATE_BUTTONTAB, "Messages/Menus/All/Button Tab");
        } else if (!module) {
            Append(create, ID_CREATE_BUTTON, "Messages/Menus/All/Module Plus/Create a new Button in a module here");
            Append(create, ID_CREATE_TAB, "Messages/Menus/All/Module Plus/Create a new Tab in a module here");
            Append(create, ID_CREATE_BUTTONTAB,
                   "Messages/Menus/All/Module Plus/Create a new Button Tab in a module here");
        } else {
            const std::u16string name = FriendlyName(*doc, module);
            // The module's name follows the translated label after a space, so a module called
            // Birds ends the entry with "Birds".
            const auto named = [&](const char *key) { return cvtext::Label(key) + u" " + name; };
            Append(
                create, ID_CREATE_BUTTON,
                named("Messages/Menus/All/Use Existing Module Plus/Create a new Button in the Existing Module named"));
            Append(create, ID_CREATE_TAB,
                   named("Messages/Menus/All/Use Existing Module Plus/Create a new Tab in the Existing Module named"));
            Append(create, ID_CREATE_BUTTONTAB,
                   named("Messages/Menus/All/Use Existing Module Plus/Create a new Button Tab in the Existing Module "
                         "named"));
        }
        // The pool entry reads the same in the three cases, unlike the button and tab entries
        // above.
        Append(create, ID_CREATE_POOL, "Messages/Menus/All/Pool");
        attach(create, cvtext::Label("Messages/Menus/All/Create New"));
    } else if (!standIn || standIn->param_type != 0) {
        // A single grayed entry takes the submenu's place for an item without a node or with a
        // param_type. A discovered ordinary node gets neither this nor the submenu: it shows the
        // accept and reject entries instead.
        Append(menu, ID_CREATE_BUTTON, "Messages/Menus/All/Create New", false);
    }

    if (standIn) {
        const int type = standIn->node_type;
        const bool tapType = TapKind(type);
        const bool convertTaps = type == 0 || tapType;
        // A tab can become a pointer only if the user made it, while a kind outside the tap kinds
        // always can.
        const bool pointer = type == 0 || !tapType || MadeHere(*standIn);
        CMenu &convert = popup();
        Append(convert, ID_CONVERT_TO_BUTTON, "Messages/Menus/ConvertTo/Button", convertTaps);
        Append(convert, ID_CONVERT_TO_BUTTONTAB, "Messages/Menus/ConvertTo/Buttontab", convertTaps);
        Append(convert, ID_CONVERT_TO_TAB, "Messages/Menus/ConvertTo/Tab", convertTaps);
        Append(convert, ID_CONVERT_TO_POINTER, "Messages/Menus/ConvertTo/Pointer", type == 0 || !tapType || pointer);
        // A vocabulary's root, whose keyword is its own root, is never offered this, and other
        // nodes only when the user made them.
        Append(convert, ID_CONVERT_TO_PARAMETER, "Messages/Menus/ConvertTo/Parameter",
               standIn->root != standIn->keyword && MadeHere(*standIn));
        attach(convert, cvtext::Label("Messages/Menus/ConvertTo/Convert To"));
        Separator(menu);
    }

    // An item without data gets no delete entry at all. An item with data but no node, such as an
    // attractor, keeps the Cannot_Delete label and is grayed, so the menu says why nothing can be
    // done.
    if (data) {
        const char *key = "Messages/Menus/All/Cannot_Delete";
        if (own) {
            switch (own->node_type) {
            case CV_NT_BUTTON:
            case CV_NT_TABLIKE:
                key = "Messages/Menus/All/Delete_Button";
                break;
            case CV_NT_BUTTONTAB:
                key = "Messages/Menus/All/Delete ButtonTab";
                break;
            case CV_NT_TAB:
                key = "Messages/Menus/All/Delete_Tab";
                break;
            case CV_NT_POINTER:
                key = "Messages/Menus/All/Delete Pointer";
                break;
            default:
                // Reached for node kinds not listed above. A node that is its own root is the top
                // of a vocabulary or module, and the module flag decides whether the text speaks
                // of a connection or of a root.
                if (own->root == own->keyword)
                    key = (own->node_flags2 & CV_NF2_IS_MODULE) ? "Messages/Menus/All/Remove Module Connection"
                                                                : "Messages/Menus/All/Delete Root";
                else
                    key = "Messages/Menus/All/Delete The Node";
                break;
            }
        }
        Append(menu, ID_DELETE_NODES, key, own != nullptr);
    }
    // A link of 0 and a link to the node's own keyword both count as having nothing to break.
    const bool linked = standIn && standIn->equivalence_link != 0 && standIn->equivalence_link != standIn->keyword;
    Append(menu, ID_BREAK_EQUIVALENCES, "Messages/Menus/All/Break hidden equivalences", linked);
    // From two selected nodes, as the command itself joins them.
    perTreenode *partner = second;
    // Covers the selection of exactly two, where second was left null. The handle is checked
    // against the tree before its data is read.
    if (!partner && several && standIn && standIn->param_type == 0) {
        const auto secondItem = reinterpret_cast<HTREEITEM>(selection.keys[1]);
        partner = m_tree.IsItem(secondItem) ? TreeNodeOf(m_tree.GetItemData(secondItem)) : nullptr;
    }
    Append(menu, ID_CREATE_EQUIVALENCES, "Messages/Menus/All/Create hidden equivalences",
           standIn && standIn->equivalence_link == 0 && several && partner &&
               partner->param_type == standIn->param_type);

    const bool qualifiable = standIn && (TapKind(standIn->node_type) || standIn->node_type == CV_NT_BYPASSED_TAB);
    // A creation guidance node may be assigned a qualifier even when its kind could not be made
    // into one.
    if (qualifiable || (standIn && (standIn->node_flags2 & CV_NF2_CREATION_GUIDANCE))) {
        Separator(menu);
        Append(menu, ID_ASSIGN_QUALIFIER, "Messages/Menus/All/Assign a Qualifier");
    }
    // Making a module inside a node needs one definite node, so the entry is left out for several,
    // and the qualifier entry changes to the plural.
    if (qualifiable && !several) {
        Append(menu, ID_MAKE_QUALIFIER, "Messages/Menus/All/Make a Qualifier using this node");
        Append(menu, ID_CREATE_MODULE,
               cvtext::Label("Messages/Panes/All Tags/Menu Items/Make Module Inside/Create a Module inside this node"));
    } else if (qualifiable) {
        Append(menu, ID_MAKE_QUALIFIER, "Messages/Menus/All/Make a Qualifier using these nodes");
    }

    if (own) {
        CTagTreeCtrl *tagSet = TagSetTree(*doc);
        // The branch is judged by the node's item in the TagSet, not by the clicked one. A node
        // that is not shown there gives 0, which grays both entries. Bit 2 allows dispersing and
        // bit 1 gathering, so a 3 enables both, as long as only one item is selected for
        // gathering.
        const int branch =
            tagSet && own->active_tree_item ? ClassifyBranchTypes(tagSet, own->active_tree_item, TRUE) : 0;
        Separator(menu);
        Append(menu, ID_DISPERSE_BUTTONS, "Messages/Menus/All/Disperse the Buttons on this Tab into their subtabs",
               (branch & 2) != 0);
        Append(menu, ID_GATHER_BUTTONS, "Messages/Menus/All/Gather All the Buttons from Subtabs",
               (branch & 1) != 0 && !several);
    }

    Separator(menu);
    CMenu &vocabulary = popup();
    Append(vocabulary, ID_PUBLISH_VOCABULARY,
           "Messages/Menus/Vacabulary Publish/Publish selected vocabularies and all sub vocabularies");
    Append(vocabulary, ID_UPDATE_VOCABULARIES, cvres::CommandText(ID_UPDATE_VOCABULARIES));
    Append(vocabulary, ID_GET_PARTIAL_VOCABULARY, cvres::CommandText(ID_GET_PARTIAL_VOCABULARY));
    attach(vocabulary, cvtext::Label("Messages/Menus/Vocabulary/Vocabulary"));

    // The root is named separately because it qualifies even when there is no node behind it.
    if (own || isRoot) {
        Separator(menu);
        Append(menu, ID_SORT_CHILDREN, "Messages/Menus/All/Sort");
        Append(menu, ID_REDRAW_TREE, "Messages/Menus/All/Redraw Tree");
    }
    // Value items are refused the subtree and annotation entries, but an item without data still
    // gets them.
    const bool valueItem = IsValueData(data);
    if (!valueItem) {
        Separator(menu);
        Append(menu, ID_COLLAPSE_SUBTREE, "Messages/Menus/All/Collapse Subtree");
        Append(menu, ID_EXPAND_SUBTREE, "Messages/Menus/All/Expand Subtree");
    }
    if (own) {
        Separator(menu);
        Append(menu, ID_SHOW_IN_CHART, "Messages/Menus/All/Show in Embedded Tags Chart");
        Append(menu, ID_SHOW_FILES_WITH_TAG, "Messages/Menus/All/Show Files Containing this Tag");
        Append(menu, ID_SHOW_PROPERTIES, "Messages/Panes/TabView/Menu/Properties");
    }
    if (!valueItem) {
        Separator(menu);
        CMenu &annotation = popup();
        static constexpr std::pair<UINT, const char *> kAnnotations[] = {
            {ID_BOLD_ATTRACTOR_PARENTS, "Messages/Menus/All/Node Annotation/Locate Attractors"},
            {ID_BOLD_CONTRIBUTED_TEXT, "Messages/Menus/All/Node Annotation/Show text for moderation"},
            {ID_BOLD_PUBLISHED_MODULES, "Messages/Menus/All/Node Annotation/Show text that needs moderation"},
            {ID_BOLD_USED_IN_FILES, "Messages/Menus/All/Node Annotation/Show database usage counts"},
            {ID_BOLD_EDITED_TEXT, "Messages/Menus/All/Node Annotation/Show nodes with edited text"},
            {ID_BOLD_TRANSLATIONS, "Messages/Menus/All/Node Annotation/Show available translations"},
        };
        for (const auto &[id, key] : kAnnotations)
            Append(annotation, id, key);
        attach(annotation, cvtext::Label("Messages/Menus/All/Node Annotation"));
    }
    if (own) {
        Separator(menu);
        CMenu &moderate = popup();
        constexpr const char *kCmd = "Messages/Panes/Tagset Tree/Menu/Moderation/";
        // Returns a temporary string. Its c_str() stays valid until the end of the calling
        // statement, which is long enough because Append turns the key into text before it
        // returns. The pointer must not be stored for later.
        const auto key = [kCmd](const char *rest) { return std::string(kCmd) + rest; };
        Append(moderate, ID_SHOW_MODULES, "Messages/Menus/All/Show Modules");
        Append(moderate, ID_SEARCH_TRANSLATIONS, "Messages/Menus/All/Show Language Packs");
        Append(moderate, ID_COMBINE_HELP_STRINGS, "Messages/Menus/All/Recompute pointers");
        Append(moderate, ID_COPY_SUBTREE_XML, key("Cmd 3/Copy Tag Subtree to Xml in Clipboard.").c_str());
        Append(moderate, ID_PASTE_XML_INTO_NODE, key("Cmd 4/Copy Xml in Clipboard into Node in Tree.").c_str());
        Append(moderate, ID_TOGGLE_READ_ONLY,
               key((own->node_flags & CV_NF_READONLY) ? "Cmd 5/From Readonly/Make User Modifiable"
                                                      : "Cmd 5/To Readonly/Prevent additions to this node")
                   .c_str());
        // One flag picks the wording of both the edits and the additions entry: contributions
        // available from others, or the user's own.
        const bool available = (own->node_flags & kEditsAvailable) != 0;
        Append(moderate, ID_SHOW_EDITS, key(available ? "Cmd 6/Show Available Edits" : "Cmd 6/Show My Edits").c_str());
        Append(moderate, ID_SHOW_ADDITIONS,
               key(available ? "Cmd 7/Show Available Additions" : "Cmd 7/Show My Additions").c_str());
        Append(moderate, ID_SHOW_TRANSLATIONS, key("Cmd 8/Show Available Translations").c_str());
        Append(moderate, ID_RECOMMEND_MODULE, key("Exalt Module/Recommend this module for attachment here").c_str());
        Append(moderate, ID_PURGE_MODERATION_LANGUAGE,
               key("Purge Language/Purge the moderation language from this subtree").c_str());
        Append(moderate, ID_ANNOTATE_MODULES, key("Delete Module/Cmd 11.").c_str());
        Append(moderate, ID_ANNOTATE_ATTRACTORS, key("Bold Attractors/Show Attractors").c_str());
        Append(moderate, ID_REPAIR_FRIENDLY_NAMES,
               key("Fix friendly names on nodes/Repair discovered friendly names.").c_str());
        Append(moderate, ID_BEST_MODULE, key("Get Module/Get best available module holding this node name").c_str());
        Append(moderate, ID_MARK_EDITED, key("Edited/Mark as edited").c_str());
        Append(moderate, ID_MARK_UNEDITED, key("UnEdited/Mark as unedited").c_str());
        Append(moderate, ID_APPLY_GUIDANCE_STRUCTURE,
               "Messages/Panes/Tag Tree/Menu/Moderation/Apply Creation Guidance Substructure/Apply substructure to "
               "the relevant part of the vocabulary");
        attach(moderate, cvtext::Label("Messages/Menus/All/Moderate"));
    }
    // Hiding and showing are offered for any item, while the entries after the separator need a
    // node.
    CMenu &advanced = popup();
    Append(advanced, ID_HIDE_NODES, "Messages/Menus/All/Hide");
    Append(advanced, ID_SHOW_HIDDEN_NODES, "Messages/Menus/All/Show All Hidden Nodes");
    Append(advanced, ID_UNHIDE_NON_ALIASED, "Messages/Menus/All/Unhide Non Aliased Nodes");
    if (own) {
        Separator(advanced);
        Append(advanced, ID_ADD_NODES_NON_RECURSIVE, "Messages/Menus/All/Add Nodes to tagset non-recursive");
        Append(advanced, ID_STRIP_DEEP_KEYWORDS, "Messages/Menus/All/Save Vocabulary");
        Append(advanced, ID_COPY_TO_PERSONAL,
               cvtext::Help("A Reorganization of CVAP/Globals/Undo-Redo/Copy To Personal Vocabulary/Copy items to "
                            "Personal Vocabulary"));
    }
    attach(advanced, cvtext::Label("Messages/Menus/All/Advanced"));
    return result;
}

// ---- clicks and check boxes ----

void CTagTreeView::OnClick(NMHDR *pNMHDR, LRESULT *pResult) {
    // Splits a click three ways. On the check box it changes the TagSet, on the expand button it
    // is left to the tree, and elsewhere it lets the tap follow the item and shows its help.
    const auto *click = reinterpret_cast<const NMTVCLICK *>(pNMHDR);
    *pResult = 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // Done before the item is looked at, since committing may change the tree; the IsItem test
    // below then sees the tree as it is now.
    if (doc->m_pTabView)
        doc->m_pTabView->CommitNewButton(1);
    const HTREEITEM item = click->hItem;
    if (!item || !m_tree.IsItem(item))
        return;
    perTreenode *node = TreeNodeOf(m_tree.GetItemData(item));
    if (click->flags & TVHT_ONITEMSTATEICON) {
        // The boxes follow the TagSet: the tree never flips one itself.
        *pResult = 1;
        // The state before the click, because the tree does not flip the box itself. A ticked box
        // therefore means that this click removes.
        const bool ticked = m_tree.GetCheck(item) != 0;
        // Without a node there is nothing to add. Removing still goes on, with keyword 0.
        if (!ticked && !node)
            return;
        if (!ticked) {
            perTreenode *standIn = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, FirstBase(*doc));
            if (!standIn)
                standIn = node;
            if (WaitsForAcceptance(*standIn)) {
                // The box shows a tick while the question is open and loses it again if the user
                // declines.
                m_tree.SetCheck(item, TRUE);
                doc->SetStatusText(cvtext::Label("Messages/Panes/Statusbar/Strings/Error Notices/Cannot add the node "
                                                 "until it is accepted into the vocabulary")
                                       .c_str());
                const INT_PTR answer = AskToAcceptTag(this);
                // IDOK and IDIGNORE both go on to accept the tag and tick it; with another answer
                // nothing has been recorded yet, so resetting the box is enough.
                if (answer != IDOK && answer != IDIGNORE) {
                    m_tree.SetCheck(item, FALSE);
                    return;
                }
                // The key is the node to be accepted and the value the node the user clicked, as
                // AcceptTags expects. The list belongs to this block and is freed right after the
                // call.
                CV_KWLIST_STRUCT_T pairs{0, 0, 1, nullptr, nullptr};
                CvMarkup_ModifyKwList(&pairs, reinterpret_cast<uintptr_t>(standIn), reinterpret_cast<uintptr_t>(node),
                                      CV_KW_APPEND, "ttac");
                ModerationLanguages languages(*doc);
                AcceptTags(&pairs, &languages.list, TapTabSlot(*doc));
                CvMarkup_FreeKwList(&pairs);
            }
        }
        const std::u16string description =
            cvtext::Label(ticked ? "Messages/Panes/All Tags/Checkboxes/Undo/UnCheck/un-check alltags tree box"
                                 : "Messages/Panes/All Tags/Checkboxes/Undo/Check/check alltags tree box");
        // The order matters: this call opens the undo group, ApplyKeywordChange records the change
        // into it, and CvDbE_UndoEntry completes it under the same description.
        CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
        // A snapshot of the TagSet's items, taken before the change so that the earlier state goes
        // into the record. It is allocated on the heap because the change record receives its
        // address, and it is not freed here. Without a TagSet tree, or with an empty one, the list
        // stays empty.
        auto *saved = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "ttcb"));
        saved->owned = 1;
        if (CTagTreeCtrl *tagSet = TagSetTree(*doc); tagSet && tagSet->GetRootItem())
            SaveTreeItems(tagSet, tagSet->GetRootItem(), 0, saved, "ttcb");
        doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, node ? node->keyword : 0, Word(saved),
                                ticked ? kRemove : kAdd, kOneKeyword, 0);
        CvDbE_UndoEntry(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                        kCheckEntry, 0, 0, 0, node ? node->keyword : 0, &doc->m_AdditionalUserNames);
        // The rebuild is what brings the boxes in line with the TagSet after the change.
        doc->RebuildTagTrees(1, &doc->m_AdditionalUserNames);
        return;
    }
    if (click->flags & TVHT_ONITEMBUTTON)
        return;
    // A click on the item that is already the only selection neither moves the tap nor loads the
    // help again.
    if (m_tree.CountSelectedItems() == 1 && m_tree.GetSelectedItem() == item)
        return;
    // The tap is asked to follow only when it has a selected tab. The tag bag is filled again only
    // if it really followed; the help below does not depend on either.
    int followed = 0;
    if (doc->m_pTabView && doc->m_pTabView->m_tabs.GetSafeHwnd() && doc->m_pTabView->m_tabs.GetCurSel() >= 0)
        followed = FollowTabInTap(item, &m_tree, doc, TRUE, TRUE);
    if (followed && doc->m_pTagBagView)
        doc->m_pTagBagView->PopulateButtons(0, 0);
    if (node)
        doc->ShowHelpForNode(node);
}

// ---- label editing ----

void CTagTreeView::OnBeginLabelEdit(NMHDR *pNMHDR, LRESULT *pResult) {
    // Prepares the label before the editor opens. An answer of TRUE refuses the edit, which is
    // done only for the root.
    const auto *info = reinterpret_cast<const NMTVDISPINFOW *>(pNMHDR);
    *pResult = 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    const HTREEITEM item = info->item.hItem;
    // The root stands for the whole catalogue and is no tag: there is nothing its label could rename.
    if (item && item == m_tree.GetRootItem()) {
        *pResult = TRUE;
        return;
    }
    m_tree.EnsureVisible(item);
    CTagTreeWnd *wnd = m_tree.GetWnd();
    // The editor starts from the label: the node's name in the interface language.
    if (perTreenode *node = TreeNodeOf(m_tree.GetItemData(item)); doc && node) {
        const std::u16string name = FriendlyName(*doc, node->keyword);
        // A name the store does not know comes back empty, and the label is then left as it is
        // rather than blanked.
        if (!name.empty() && name != m_tree.GetItemText(item))
            m_tree.SetItemText(item, name.c_str());
    }
    if (wnd && wnd->GetSafeHwnd())
        wnd->Invalidate(TRUE);
    // Stays set until the finish step in OnEndLabelEdit clears it. The root returned earlier, so a
    // refused edit does not set it.
    if (doc)
        doc->m_bLabelEditing = TRUE;
}

// Posts the edit to the event loop instead of starting it here. The context object ties the call
// to the view: Qt drops it if that object is destroyed first, so the captured pointer is not used
// after that.
void CTagTreeView::EditLabelLater(HTREEITEM item) {
    // The editor that is closing cannot be opened again from within its own close.
    QTimer::singleShot(0, GetLifetimeContext(), [this, item] {
        // The tree may have been rebuilt before the timer runs, so both the window and the item
        // are checked again.
        if (CTagTreeWnd *wnd = m_tree.GetWnd(); wnd && wnd->GetSafeHwnd() && m_tree.IsItem(item))
            wnd->EditLabel(item);
    });
}

// Sorts the end of an edit into cancelled, blank, an item without data, an item without a node,
// and a real rename that goes to the store. A creation started with m_pendingCreateKind is
// finished here too, unless the editor is about to open again.
void CTagTreeView::OnEndLabelEdit(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    const auto *info = reinterpret_cast<const NMTVDISPINFOW *>(pNMHDR);
    const HTREEITEM item = info->item.hItem;
    if (!doc || !item || !m_tree.IsItem(item))
        return;
    // The exits below go through this, so that the editing flag is cleared and the tap is painted
    // with the final text.
    const auto finish = [doc] {
        doc->m_bLabelEditing = FALSE;
        if (CTabView *tap = doc->m_pTabView; tap && tap->GetSafeHwnd()) {
            tap->Invalidate(TRUE);
            tap->UpdateWindow();
        }
    };
    const DWORD_PTR data = m_tree.GetItemData(item);
    perTreenode *node = TreeNodeOf(data);
    if (!(info->item.mask & TVIF_TEXT) || !info->item.pszText) {
        // Cancelled: the node's name comes back; a creation still records under it.
        if (node) {
            m_tree.SetItemText(item, FriendlyName(*doc, node->keyword).c_str());
            // Cancelling the editor does not cancel the creation: the node already exists, so its
            // undo entry is still completed under the name it has.
            if (m_pendingCreateKind && item == m_hNewItem)
                FinishPendingCreation(node);
        }
        finish();
        return;
    }
    const std::u16string text = info->item.pszText;
    // The tree never takes the edited text itself (the answer stays 0): the store sets the labels.
    if (IsBlankText(text.c_str())) {
        // A blank name opens the editor again and leaves a pending creation pending. Clearing the
        // flag in between does no harm, because OnBeginLabelEdit sets it when the editor reopens.
        EditLabelLater(item);
        finish();
        return;
    }
    // An item without data has no node to rename, so the typed text is passed to the tab view to
    // make a button tag from it.
    if (!data) {
        if (doc->m_pTabView)
            doc->m_pTabView->CreateButtonTag(1, text.c_str(), 0);
        finish();
        return;
    }
    // Data that is no node, such as an attractor's, cannot be renamed, and the typed text is
    // dropped.
    if (!node) {
        finish();
        return;
    }
    // The store keywordizes at most 64 characters of a buffer at least that long.
    std::u16string buffer = text;
    // "Tab" has 3 characters and gets a buffer of 65; a text of 100 gets 101. The added places are
    // zero, so the text is always terminated.
    buffer.resize(std::max<std::size_t>(text.size(), 64) + 1, u'\0');
    ModerationLanguages languages(*doc);
    CTagTreeCtrl *tagSet = TagSetTree(*doc);
    // Passed in as the node being edited and possibly replaced by the store. The check after the
    // call puts the original back if what came out is not a node, so the code below can rely on
    // it.
    perTreenode *edited = node;
    const std::int32_t result =
        CvDbE_ProcessEditedNode(buffer.data(), static_cast<intptr_t>(buffer.size()), item, tagSet, &m_tree,
                                CV_TREE_ALL_TAGS, doc->m_Languages[LANG_UI].utf8, &edited, &doc->m_AdditionalUserNames,
                                tagSet ? static_cast<std::uint32_t>(tagSet->m_displayFlags) : 0u,
                                doc->m_Languages[LANG_UI].utf8, &languages.list);
    if (!TreeNodeOf(reinterpret_cast<DWORD_PTR>(edited)))
        edited = node;
    // The tap is redrawn for its current tab. The selection index is checked against the stored
    // tabs first, and without a usable tab the item passed on is null.
    if (result == kRenamed) {
        HTREEITEM tab = nullptr;
        if (CTabView *tap = doc->m_pTabView; tap && tap->m_tabs.GetSafeHwnd()) {
            const int current = tap->m_tabs.GetCurSel();
            if (current >= 0 && current < doc->m_TapTabs.TabCount())
                tab = doc->m_TapTabs.tabs[static_cast<std::size_t>(current)].hTagSetItem;
        }
        DrawTapInterface(tab, 1, 0, doc, 1, 1, 0, nullptr);
    } else if (result == kNameExists) {
        // Both trees are painted at once, before the editor is scheduled to open again over the
        // same item.
        for (CTagTreeCtrl *tree : {tagSet, &m_tree})
            if (CTagTreeWnd *wnd = tree ? tree->GetWnd() : nullptr; wnd && wnd->GetSafeHwnd())
                wnd->UpdateWindow();
        EditLabelLater(item);
        doc->SetStatusText(cvtext::Label("Messages/Panes/ThumbStrip/StatusBar/Tag already exists").c_str());
    }
    // After a taken name, edited may be a different node from the one typed on. Expanding it in
    // both trees and showing its properties lets the user see which node the result refers to.
    if (result == kRenamed || result == kNameExists) {
        if (tagSet && edited->active_tree_item)
            tagSet->Expand(edited->active_tree_item, TVE_EXPAND);
        if (edited->all_tags_item)
            m_tree.Expand(edited->all_tags_item, TVE_EXPAND);
        for (CTagTreeCtrl *tree : {tagSet, &m_tree})
            if (CTagTreeWnd *wnd = tree ? tree->GetWnd() : nullptr; wnd && wnd->GetSafeHwnd())
                wnd->Invalidate(TRUE);
        if (doc->m_pTagPropView)
            doc->m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(edited), 0, 1);
    }
    // A refused name leaves the creation pending: the reopened edit finishes it.
    if (m_pendingCreateKind && item == m_hNewItem && result != kNameExists)
        FinishPendingCreation(edited);
    finish();
}

// Turns a node that has just been named into one finished undo entry: description, change record,
// entry, then a rebuild of the trees. Called from OnEndLabelEdit for the item in m_hNewItem.
void CTagTreeView::FinishPendingCreation(perTreenode *node) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !node)
        return;
    // The kind is copied and cleared before any work, so an edit that ends during the steps below
    // finds nothing pending and cannot record the creation twice.
    const int pending = m_pendingCreateKind;
    m_pendingCreateKind = 0;
    // 1, 2 and 3 are tab, button tab and button. Other kinds count as a pool, such as the 78 or 79
    // that OnCreatePool sets.
    const char *key = pending == 1   ? "A Reorganization of CVAP/Globals/Undo-Redo/Create New Tab"
                      : pending == 2 ? "A Reorganization of CVAP/Globals/Undo-Redo/Create New ButtonTab"
                      : pending == 3 ? "A Reorganization of CVAP/Globals/Undo-Redo/Create New Button"
                                     : "A Reorganization of CVAP/Globals/Undo-Redo/Create New Pool";
    // Read back from the store after the edit, so the description carries the name the node really
    // has and not necessarily the typed text.
    const std::u16string name = FriendlyName(*doc, node->keyword);
    const std::u16string description = cvtext::Label(key) + u" '" + name + u"'";
    // The creation's own group is still open unless something closed it since.
    const CV_KWLIST_STRUCT_T &undo = doc->m_UndoList.list;
    // The position is one past the last record. At position 5 record 4 is examined, and the group
    // is open unless that record is a closer. At position 0 the index is -1, so a new group is
    // started.
    const int last = doc->m_nUndoPosition - 1;
    const bool groupOpen = last >= 0 && last < undo.count && undo.values[last] != CV_UNDO_CLOSER;
    if (!groupOpen)
        CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
    const std::uint32_t parent = CvDbu_GetParentKW(node->keyword);
    // The record relies on zeroed memory: fields that are not set here stay empty.
    auto *record = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "ttcr"));
    record->detail_type = CV_UNDO_DETAILS_FIVE_TEXTS;
    record->creation_time = cvactive::TimeStamp(*doc);
    record->parent = parent;
    record->partner = node->keyword;
    // The size is counted in UTF-8 bytes, not characters, and one byte more is allocated. Only the
    // text is copied, and the zeroed last byte ends it: a name of 4 bytes takes 5.
    const std::string typed = cvplat::Utf16ToUtf8(name);
    record->texts[2] = static_cast<char *>(CvMarkup_Calloc(static_cast<int>(typed.size() + 1), 1, "ttcr"));
    std::memcpy(record->texts[2], typed.c_str(), typed.size());
    doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, parent, Word(record), static_cast<std::uint64_t>(pending),
                            kCompleteEdited, 0);
    CvDbE_UndoEntry(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                    kCreatedEntry, 0, 0, 0, parent, &doc->m_AdditionalUserNames);
    doc->RebuildTagTrees(1, &doc->m_AdditionalUserNames);
    // Comes after the rebuild and uses the position as it stands then.
    CvDbE_TouchUpUndoDescription(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoPosition);
    // The creation is over, so a later rename of the same item is treated as an ordinary one.
    m_hNewItem = nullptr;
}

// ---- the node clipboard ----

void CTagTreeView::OnCutNodes() {
    // Mode 2 is a cut and mode 1 a copy. The mode is kept in the document and later passed to
    // ProcessDrop when the paste choices are worked out.
    FillNodeClipboard(2);
}

void CTagTreeView::OnCopyNodes() {
    FillNodeClipboard(1);
}

// Replaces the clipboard with the document's current selection list. It does not collect the
// selection again, so it works on what the last gathering left there.
void CTagTreeView::FillNodeClipboard(int mode) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The cut look of what the clipboard held goes first, from both trees.
    CV_KWLIST_STRUCT_T &clipboard = doc->m_ClipboardNodes.list;
    CTagTreeCtrl *tagSet = TagSetTree(*doc);
    for (int i = 0; i < clipboard.count; ++i) {
        const auto data = static_cast<DWORD_PTR>(clipboard.keys[i]);
        // Tested before TreeNodeOf because an attractor's data is a small tagged number and not a
        // pointer. The slot is the number without its three tag bits: 43 gives slot 5.
        if (IsAttractorData(data)) {
            if (CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(static_cast<std::int32_t>(data >> 3) & 31))
                if (HTREEITEM at = attractor->items[CV_TREE_ALL_TAGS]; at && m_tree.IsItem(at))
                    m_tree.SetItemState(at, 0, TVIS_CUT);
        } else if (perTreenode *node = TreeNodeOf(data)) {
            if (node->all_tags_item && m_tree.IsItem(node->all_tags_item))
                m_tree.SetItemState(node->all_tags_item, 0, TVIS_CUT);
            if (tagSet && node->active_tree_item)
                tagSet->SetItemState(node->active_tree_item, 0, TVIS_CUT);
        }
    }
    clipboard.count = 0;
    doc->m_nClipboardSource = CV_TREE_ALL_TAGS;
    doc->m_nClipboardMode = mode;
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    for (int i = 0; i < selection.count; ++i) {
        // The list holds item handles, which can go stale when the tree is rebuilt, so unknown
        // ones are skipped.
        const auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]);
        if (!m_tree.IsItem(item))
            continue;
        // The clipboard keeps the item's data and not its handle. That is why the loop above reads
        // its keys as attractors or nodes and finds their items through them.
        CvMarkup_ModifyKwList(&clipboard, m_tree.GetItemData(item), 0, CV_KW_APPEND, "ttcc");
        // Only a cut marks the items, and only in this tree.
        if (mode == 2)
            m_tree.SetItemState(item, TVIS_CUT, TVIS_CUT);
    }
}

void CTagTreeView::OnDeleteNode() {
    DeleteSelectedNodes(FALSE);
}

// ---- accepting and rejecting ----

void CTagTreeView::AcceptTags(CV_KWLIST_STRUCT_T *pairs, CV_KWLIST_STRUCT_T *languages, int tabSlot) {
    // Each pair holds the node to accept as key and the node the user picked as value; the two may
    // be the same. The caller keeps ownership of both lists. OnClick and OnAcceptTag build the
    // pairs.
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !pairs)
        return;
    const char *language = doc->m_Languages[LANG_MODERATION].utf8;
    // The general property page, if one exists. It is refreshed only when it is showing one of the
    // nodes of the current pair.
    CTagPropMain *general = doc->m_pTagPropView ? &doc->m_pTagPropView->m_pageMain : nullptr;
    CTagTreeCtrl *tagSet = TagSetTree(*doc);
    for (int i = 0; i < pairs->count; ++i) {
        auto *key = reinterpret_cast<perTreenode *>(pairs->keys[i]);
        auto *value = reinterpret_cast<perTreenode *>(pairs->values[i]);
        if (!key)
            continue;
        perTreenode *changed = nullptr;
        HTREEITEM activeItem = nullptr, allTagsItem = nullptr;
        const std::int32_t accepted =
            CvDbE_AcceptTag(key, &changed, &activeItem, &allTagsItem, CV_TREE_ALL_TAGS, 1, language, 0);
        // The picked node is refreshed whether or not the store accepted the tag. The accepted
        // node follows at the end of the round, once the icons are up to date.
        if (general && value && general->GetNode() == value)
            general->RefreshNodeDisplay(value, 1, 1);
        if (accepted) {
            doc->BumpChangeCounter();
            int oldMinor = 0, newMinor = 0, pending = 0;
            if (perTreenode *root = CvDbu_GetTS(key->root))
                CvDbE_AddingNode(root, 0, &oldMinor, &newMinor, &pending, 0);
            // The store may report a node it changed; if it reports none, the picked node marks
            // the branch whose icons are redrawn.
            perTreenode *branch = changed ? changed : value;
            // A missing tree, a missing item or an item the tree no longer knows is skipped, so a
            // node that is not shown in one of the trees needs no test of its own.
            const auto update = [&](CTreeCtrl *tree, HTREEITEM item, DWORD flags, bool tapTree) {
                if (!tree || !item || !tree->IsItem(item))
                    return;
                // The icon update has to know whether it starts below a container, because it
                // begins in the middle of the tree. A tab's tree is never treated that way.
                const int inside = !tapTree && InsideContainer(*tree, item) ? 1 : 0;
                CvDbE_RecursiveIconUpdate(tree, item, flags, &doc->m_AdditionalUserNames, languages, inside);
            };
            if (branch) {
                update(&m_tree, branch->all_tags_item, m_tree.m_displayFlags, false);
                if (tagSet)
                    update(tagSet, branch->active_tree_item, tagSet->m_displayFlags, false);
                // Slot 0 means that no tab is selected. The upper bound protects the index into
                // tree_items.
                if (tabSlot > 0 && tabSlot < CV_TREE_SLOTS)
                    if (CTreeCtrl *tabTree =
                            doc->m_pMetadataTreeView ? doc->m_pMetadataTreeView->GetTree(tabSlot) : nullptr)
                        update(tabTree, branch->tree_items[tabSlot], 0, true);
            }
        }
        if (general && general->GetNode() == key)
            general->RefreshNodeDisplay(key, 1, 1);
    }
}

void CTagTreeView::OnAcceptTag() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CWaitCursor wait;
    CollectSelection();
    CV_KWLIST_STRUCT_T pairs{0, 0, 1, nullptr, nullptr};
    for (perTreenode *node : SelectedNodes()) {
        perTreenode *standIn = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, FirstBase(*doc));
        CvMarkup_ModifyKwList(&pairs, reinterpret_cast<uintptr_t>(standIn ? standIn : node),
                              reinterpret_cast<uintptr_t>(node), CV_KW_APPEND, "ttat");
    }
    ModerationLanguages languages(*doc);
    AcceptTags(&pairs, &languages.list, TapTabSlot(*doc));
    CvMarkup_FreeKwList(&pairs);
    // The walk to the next tag happens only in the views that switch kAutoAdvance on, such as
    // those of OnShowEdits and OnShowAdditions.
    if (m_tree.m_displayFlags & kAutoAdvance)
        AdvanceToUnaccepted(kFindNextUnaccepted);
}

void CTagTreeView::MarkDiscovered(bool reject) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    for (perTreenode *node : SelectedNodes()) {
        doc->BumpChangeCounter();
        int oldMinor = 0, newMinor = 0, pending = 0;
        CvDbE_AddingNode(node, 0, &oldMinor, &newMinor, &pending, 0);
        // Rejecting marks the node and hides it in both flag words, but does not remove it. The
        // discovered flag stays set.
        if (reject) {
            node->node_flags2 |= kRejected;
            node->node_flags |= CV_NF_HIDDEN;
            node->display_flags |= CV_DF_HIDDEN;
        } else if (Discovered(*node)) {
            node->node_flags &= ~CV_NF_DISCOVERED;
            node->node_flags2 &= ~kRejected;
        } else if (node->node_flags & 0x1000) {
            node->node_flags2 &= ~kRejected;
        }
    }
    // One redraw after the loop serves the whole selection.
    cvactive::RedrawTapAtCurrentTab(*doc);
    if (m_tree.m_displayFlags & kAutoAdvance)
        AdvanceToDiscovered();
}

void CTagTreeView::OnAcceptDiscovered() {
    MarkDiscovered(false);
}

void CTagTreeView::OnRejectHide() {
    MarkDiscovered(true);
}

void CTagTreeView::OnRejectNewTag() {
    CollectSelection();
    if (m_tree.m_displayFlags & kAutoAdvance)
        AdvanceToUnaccepted(kFindNextUnaccepted);
}

void CTagTreeView::OnNextUnaccepted() {
    CollectSelection();
    // Asked for directly, so it moves on whether or not kAutoAdvance is set.
    AdvanceToUnaccepted(kFindNextUnaccepted);
}

void CTagTreeView::AdvanceToUnaccepted(UINT flags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // With nothing selected the search starts at the tree's root item.
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // The search starts at the first selected item, so callers collect the selection before they
    // come here.
    HTREEITEM start = selection.count > 0 ? reinterpret_cast<HTREEITEM>(selection.keys[0]) : m_tree.GetRootItem();
    if (!start || !m_tree.IsItem(start))
        return;
    // If nothing is found the tree is left as it was.
    if (HTREEITEM found = m_tree.FindTag(start, FALSE, flags))
        m_tree.Expand(found, TVE_EXPAND);
}

void CTagTreeView::AdvanceToDiscovered() {
    // Post-order from the root: the first discovered node after the last item that was selected.
    HTREEITEM last = nullptr;
    std::vector<HTREEITEM> order;
    // Loops over siblings and recurses only into children, so the depth of recursion is that of
    // the tree and not its number of items. For a root R with the children A (holding a) and B the
    // order is a, A, B, R. A null item ends the loop, which covers leaves and an empty tree.
    const std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
        for (; item; item = m_tree.GetNextSiblingItem(item)) {
            walk(m_tree.GetChildItem(item));
            order.push_back(item);
        }
    };
    walk(m_tree.GetRootItem());
    for (HTREEITEM item : order)
        if (m_tree.GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED)
            last = item;
    // The selection is cleared only after its last item has been noted, since that item is where
    // the walk goes on from.
    ClearTreeSelectionRecursive(&m_tree, m_tree.GetRootItem());
    // Without a selection the search starts at the first item. Otherwise the items up to and
    // including the last selected one are skipped: with A selected, B is the first to be tested.
    // The walk does not wrap around, so when nothing follows the selection stays empty.
    bool passed = last == nullptr;
    for (HTREEITEM item : order) {
        if (!passed) {
            passed = item == last;
            continue;
        }
        if (perTreenode *node = TreeNodeOf(m_tree.GetItemData(item)); node && Discovered(*node)) {
            m_tree.SelectItem(item);
            m_tree.EnsureVisible(item);
            return;
        }
    }
}

// ---- pools, qualifiers, guidance and moderation views ----

void CTagTreeView::OnCreatePool() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    if (selection.count == 0)
        return;
    const std::u16string description = cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Create New Pool") +
                                       u" '" + doc->m_strNewButtonCaption + u"'";
    CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
    const auto first = reinterpret_cast<HTREEITEM>(selection.keys[0]);
    // The root is no tag and cannot hold a pool, so the user gets a notice and the dialog for a
    // new vocabulary instead.
    if (first == m_tree.GetRootItem()) {
        doc->SetStatusText(cvtext::Label(kNotOwnedKey).c_str());
        CTagPropNewVocab dialog(doc, 1, nullptr, std::u16string());
        dialog.DoModal();
        return;
    }
    // An item without a node, or one with a param_type, cannot be the parent of a pool.
    perTreenode *parent = m_tree.IsItem(first) ? TreeNodeOf(m_tree.GetItemData(first)) : nullptr;
    if (!parent || parent->param_type != 0)
        return;
    // An open editor is closed before m_pendingCreateKind changes, so that an earlier creation
    // still waiting for its name ends under its own kind.
    if (m_tree.GetEditItem())
        m_tree.EndEditLabel(nullptr);
    doc->BumpChangeCounter();
    // A pool below a container gets kind 79, otherwise 78. Both numbers are in kContainerImages,
    // and the test includes the parent itself, so a pool made in a pool is a 79.
    const int type = InsideContainer(m_tree, first) ? 79 : 78;
    ModerationLanguages languages(*doc);
    char user[65] = {};
    CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, user, sizeof user);
    // The kind is set before the node is made and the item when the call returns. OnEndLabelEdit
    // needs both to match before it completes the creation.
    m_pendingCreateKind = type;
    m_hNewItem = CvDb_MakeNewNode(&m_tree, first, 0, parent->keyword, nullptr, nullptr, type, CV_TREE_ALL_TAGS, &m_tree,
                                  TagSetTree(*doc), doc->m_bNonZeroSkill, TVI_LAST, doc->m_Languages[LANG_UI].utf8,
                                  &doc->m_AdditionalUserNames, &doc->m_UndoList.list, &doc->m_nUndoPosition, user,
                                  &languages.list);
}

void CTagTreeView::OnMakeQualifier() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    CV_KWLIST_STRUCT_T nodes{0, 0, 1, nullptr, nullptr};
    std::u16string proposed;
    for (int i = 0; i < selection.count; ++i) {
        const auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]);
        if (!m_tree.IsItem(item))
            continue;
        perTreenode *node = TreeNodeOf(m_tree.GetItemData(item));
        // Each selected node overwrites the proposal, so the last one supplies it. An item without
        // a node contributes its parent instead and proposes no name. Selecting A, a value below
        // B, and then C collects A, B and C and proposes C.
        if (node)
            proposed = m_tree.GetItemText(item);
        else if (HTREEITEM parent = m_tree.GetParentItem(item))
            node = TreeNodeOf(m_tree.GetItemData(parent));
        if (node)
            CvMarkup_ModifyKwList(&nodes, reinterpret_cast<uintptr_t>(node), 0, CV_KW_APPEND, "ttmq");
    }
    CTagPropNewVocab dialog(doc, 2, &nodes, proposed);
    dialog.DoModal();
    // The dialog works on a pointer to this list, so it is freed only after DoModal has returned.
    CvMarkup_FreeKwList(&nodes);
}

void CTagTreeView::OnApplyGuidanceStructure() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !m_hCurrentItem || !m_tree.IsItem(m_hCurrentItem))
        return;
    CV_KWLIST_STRUCT_T items{0, 0, 1, nullptr, nullptr};
    // Collected afresh around the right-clicked item instead of being read from the document's
    // selection list.
    CollectSelectedTreeItems(&items, &m_tree, m_hCurrentItem);
    std::vector<std::pair<perTreenode *, perTreenode *>> pairs;
    for (int i = 0; i < items.count; ++i)
        if (perTreenode *node = TreeNodeOf(m_tree.GetItemData(reinterpret_cast<HTREEITEM>(items.keys[i])))) {
            perTreenode *standIn = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, FirstBase(*doc));
            pairs.emplace_back(standIn ? standIn : node, node);
        }
    CvMarkup_FreeKwList(&items);
    // Leaves before the undo group is opened, so a selection without nodes does not add an entry.
    if (pairs.empty())
        return;
    const std::u16string description =
        cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Apply Creation Guidance Structure");
    CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
    // One time stamp serves the whole command and is passed on as two halves of 32 bits. A value
    // of 0x0000000200000005 is split into 5 and 2, low half first.
    const std::uint64_t time = cvactive::TimeStamp(*doc);
    CTagTreeCtrl *tagSet = TagSetTree(*doc);
    std::vector<std::uint32_t> shownParents;
    for (const auto &[standIn, node] : pairs) {
        CV_KWLIST_STRUCT_T guided{0, 0, 1, nullptr, nullptr};
        CvDbE_FindSubstructuredNodes(standIn->keyword, &guided);
        if (guided.count > 0) {
            // Up from the node's item past every creation guidance node.
            HTREEITEM at = standIn->all_tags_item;
            perTreenode *above = standIn;
            while (at && m_tree.IsItem(at)) {
                perTreenode *n = TreeNodeOf(m_tree.GetItemData(at));
                if (!n || !(n->node_flags2 & CV_NF2_CREATION_GUIDANCE)) {
                    above = n ? n : above;
                    break;
                }
                at = m_tree.GetParentItem(at);
            }
            CV_KWLIST_STRUCT_T changed{0, 0, 1, nullptr, nullptr};
            CvDbE_ApplySubStructure(above->keyword, &guided, static_cast<std::uint32_t>(time),
                                    static_cast<std::uint32_t>(time >> 32), 0, &changed, &doc->m_UndoList.list,
                                    &doc->m_nUndoPosition, &doc->m_AdditionalUserNames);
            RedrawNodeSubtree(above, 2);
            for (int i = 0; i < changed.count; ++i) {
                perTreenode *c = CvDbu_GetTS(static_cast<std::uint32_t>(changed.keys[i]));
                // The keyword is resolved again because the structure has just changed. Only
                // parents that have an item in the TagSet are noted, since only those need to be
                // shown there again.
                perTreenode *p = c ? CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(CvDbu_GetParentKW(c->keyword))) : nullptr;
                if (p && p->active_tree_item)
                    shownParents.push_back(p->keyword);
            }
            CvMarkup_FreeKwList(&changed);
        }
        CvMarkup_FreeKwList(&guided);
    }
    // The parents of all pairs go into a single listed change, recorded in the same undo group as
    // the structure itself. The keywords are stored as values, with 0 as key.
    if (!shownParents.empty() && tagSet) {
        CV_UNDO_DETAILS_T *set = cvactive::MakeItemSet("ttgs");
        for (std::uint32_t k : shownParents)
            CvMarkup_ModifyKwList(set->text_list, 0, k, CV_KW_APPEND, "ttgs");
        doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, 0, Word(set), kAdd, kListed, 0);
    }
    CvDbE_UndoEntry(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                    kGuidanceEntry, 0, 0, 0, 0, &doc->m_AdditionalUserNames);
}

void CTagTreeView::OnShowEdits() {
    // The view is already on, so the icons need no second pass.
    if (m_tree.m_displayFlags & kShowEdits)
        return;
    // The low twelve bits hold the view choices and are replaced as a group, so showing edits
    // turns showing additions off. From 0x12800 the mask keeps 0x12000, and 0x400 and kAutoAdvance
    // are added to that.
    m_tree.m_displayFlags = kShowEdits | kAutoAdvance | (m_tree.m_displayFlags & ~0xFFFu);
    if (CCorvaneDoc *doc = GetCorvaneDoc()) {
        ModerationLanguages languages(*doc);
        m_tree.RefreshIcons(m_tree.GetRootItem(), m_tree.m_displayFlags, &doc->m_AdditionalUserNames, &languages.list,
                            0);
    }
}

void CTagTreeView::OnShowAdditions() {
    if (m_tree.m_displayFlags & kShowAdditions)
        return;
    // The counterpart of OnShowEdits: the same mask drops kShowEdits, so the two views exclude
    // each other.
    m_tree.m_displayFlags = kShowAdditions | kAutoAdvance | (m_tree.m_displayFlags & ~0xFFFu);
    if (CCorvaneDoc *doc = GetCorvaneDoc()) {
        ModerationLanguages languages(*doc);
        m_tree.RefreshIcons(m_tree.GetRootItem(), m_tree.m_displayFlags, &doc->m_AdditionalUserNames, &languages.list,
                            0);
    }
}

void CTagTreeView::OnRequestVocabulary() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CWaitCursor wait;
    CollectSelection();
    // A node can be selected through more than one item. Each keyword is kept once, in the order
    // of its first appearance.
    std::vector<std::uint32_t> keywords;
    for (perTreenode *node : SelectedNodes())
        if (std::find(keywords.begin(), keywords.end(), node->keyword) == keywords.end())
            keywords.push_back(node->keyword);
    // The login is tried only when nobody is logged in. Its result is not examined, and the dialog
    // opens either way.
    if (doc->m_strLoggedInUser.empty())
        doc->LoginWithSavedCredentials(0, cvtext::Label("Messages/Dialogs/Login/Title/Forum Login"), nullptr);
    CV_KWLIST_STRUCT_T uris{0, 0, 1, nullptr, nullptr};
    for (std::uint32_t k : keywords) {
        perTreenode *standIn = CvDbE_GetEffectiveParentTS(k, nullptr, FirstBase(*doc));
        const char *uri = CvDbu_GetURI(standIn ? standIn->keyword : k);
        // Nodes without a URI are left out, since the dialog works from URIs.
        if (uri)
            CvMarkup_ModifyKwList(&uris, reinterpret_cast<uintptr_t>(uri), 0, CV_KW_APPEND, "ttrv");
    }
    CImportVocabDialog dialog(this);
    dialog.m_pDoc = doc;
    dialog.m_bFileMode = 0;
    // The dialog borrows the local list, which therefore has to stay alive until DoModal returns.
    dialog.m_pUris = &uris;
    dialog.DoModal();
    CvMarkup_FreeKwList(&uris);
    ModerationLanguages languages(*doc);
    // The import may have changed what the nodes hold, so the icons are refreshed from the root
    // with the current display flags.
    m_tree.RefreshIcons(m_tree.GetRootItem(), m_tree.m_displayFlags, &doc->m_AdditionalUserNames, &languages.list, 0);
}
