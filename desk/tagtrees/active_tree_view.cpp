// The TagSet Tree pane: its message map, the one-time set-up that loads the default tag set, the layout,
// the tree's selection, click and expansion notices, drags, and the helpers its other files share.
#include "tagtrees/active_tree_view.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/list_items.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/tree_utilities.h"
#include "cvstore/xml_reader.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc_internal.h"
#include "res/active_tree_commands.h"
#include "shell/child_frm.h"
#include "shell/splash_screen_ex.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/active_tree_view_internal.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_pane.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tap_tabs.h"
#include "tagtrees/tree_drag.h"
#include "tagtrees/tree_items.h"

using namespace cvcmd;

// Runs a pane around one tree of tag nodes: it loads the starting tag set once, then turns tree
// notices and mouse messages into calls on the document and its other panes. Notices raised by the
// tree model are sent back to this window as WM_NOTIFY, so they reach the same map as the window's
// own. A selection or click is followed in the TAP tabs, and from there the tag buttons are
// refilled. A drag gathers nodes into the document's m_DraggedItems, moves fill its m_Drop fields,
// and the release confirms the drop. The cvactive helpers take the document as a parameter and
// keep no state of their own.
BEGIN_MESSAGE_MAP(CActiveTreeView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_NOTIFY(NM_CLICK, CActiveTreeView::IDC_ACTIVE_TREE, OnClick)
ON_NOTIFY(NM_RCLICK, CActiveTreeView::IDC_ACTIVE_TREE, OnRClick)
ON_NOTIFY(NM_KILLFOCUS, CActiveTreeView::IDC_ACTIVE_TREE, OnKillFocus)
ON_NOTIFY(TVN_SELCHANGEDW, CActiveTreeView::IDC_ACTIVE_TREE, OnSelChanged)
ON_NOTIFY(TVN_ITEMEXPANDINGW, CActiveTreeView::IDC_ACTIVE_TREE, OnItemExpanding)
ON_NOTIFY(TVN_ITEMEXPANDEDW, CActiveTreeView::IDC_ACTIVE_TREE, OnItemExpanded)
ON_NOTIFY(TVN_BEGINLABELEDITW, CActiveTreeView::IDC_ACTIVE_TREE, OnBeginLabelEdit)
ON_NOTIFY(TVN_ENDLABELEDITW, CActiveTreeView::IDC_ACTIVE_TREE, OnEndLabelEdit)
ON_NOTIFY(TVN_BEGINDRAGW, CActiveTreeView::IDC_ACTIVE_TREE, OnBeginDrag)
ON_COMMAND(ID_CUT_NODES, OnCutNodes)
ON_COMMAND(ID_COPY_NODES, OnCopyNodes)
ON_COMMAND(ID_PASTE_NODES, OnPaste)
ON_COMMAND(ID_CREATE_TAB_UNDER_CLICKED, OnCreateTabUnderClicked)
ON_COMMAND(ID_CREATE_BUTTON_UNDER_CLICKED, OnCreateButtonUnderClicked)
ON_COMMAND(ID_CREATE_BUTTON, OnCreateButton)
ON_UPDATE_COMMAND_UI(ID_CREATE_BUTTON, OnUpdateOneSelected)
ON_COMMAND(ID_CREATE_BUTTONTAB, OnCreateButtonTab)
ON_UPDATE_COMMAND_UI(ID_CREATE_BUTTONTAB, OnUpdateOneSelected)
ON_COMMAND(ID_CREATE_TAB, OnCreateTab)
ON_UPDATE_COMMAND_UI(ID_CREATE_TAB, OnUpdateOneSelected)
ON_COMMAND(ID_CREATE_COLLECTION, OnCreatePool)
ON_UPDATE_COMMAND_UI(ID_CREATE_COLLECTION, OnUpdateOneSelected)
ON_COMMAND(ID_CREATE_POOL, OnCreatePool)
ON_COMMAND(ID_CHANGE_TO_BUTTON, OnChangeToButton)
ON_COMMAND(ID_CHANGE_TO_BUTTONTAB, OnChangeToButtonTab)
ON_COMMAND(ID_CHANGE_TO_TAB, OnChangeToTab)
ON_COMMAND(ID_CONVERT_TO_POOL, OnConvertToPool)
ON_COMMAND(ID_CONVERT_TO_PARAMETER_TAG, OnConvertToParameterTag)
ON_COMMAND(ID_RETIRE_BUTTON, OnRetireButton)
ON_COMMAND(ID_UNRETIRE_BUTTON, OnUnretireButton)
ON_COMMAND(ID_BYPASS, OnBypass)
ON_COMMAND(ID_UNBYPASS, OnUnbypass)
ON_COMMAND(ID_REMOVE_NODES, OnRemoveNodes)
ON_COMMAND(ID_PRUNE_BRANCHES, OnPruneBranches)
ON_UPDATE_COMMAND_UI(ID_PRUNE_BRANCHES, OnUpdateOneSelected)
ON_COMMAND(ID_HIDE_BRANCH, OnHideBranch)
ON_COMMAND(ID_ADD_SIBLINGS, OnAddSiblings)
ON_COMMAND(ID_GATHER_BUTTONS, OnGatherButtons)
ON_COMMAND(ID_DISPERSE_BUTTONS, OnDisperseButtons)
ON_COMMAND(ID_ASSIGN_QUALIFIER, OnAssignQualifier)
ON_COMMAND(ID_SORT_CHILDREN, OnSortChildren)
ON_COMMAND(ID_COLLAPSE_SUBTREE, OnCollapseSubtree)
ON_COMMAND(ID_EXPAND_SUBTREE, OnExpandSubtree)
ON_COMMAND(ID_SHOW_PROPERTIES, OnShowProperties)
ON_COMMAND(ID_SHOW_IN_CHART, OnShowInChart)
ON_COMMAND(ID_SHOW_FILES_WITH_TAG, OnShowFilesWithTag)
ON_COMMAND(ID_FIND_TAG, OnFindTag)
ON_COMMAND(ID_TOGGLE_AUTO_ADVANCE, OnToggleAutoAdvance)
ON_UPDATE_COMMAND_UI(ID_TOGGLE_AUTO_ADVANCE, OnUpdateToggleAutoAdvance)
ON_COMMAND(ID_ACTIVE_ICONS, OnActiveIcons)
ON_UPDATE_COMMAND_UI(ID_ACTIVE_ICONS, OnUpdateActiveIcons)
ON_COMMAND(ID_MODERATION_ICONS, OnModerationIcons)
ON_UPDATE_COMMAND_UI(ID_MODERATION_ICONS, OnUpdateModerationIcons)
ON_COMMAND(ID_OWNERSHIP_ICONS, OnOwnershipIcons)
ON_UPDATE_COMMAND_UI(ID_OWNERSHIP_ICONS, OnUpdateOwnershipIcons)
ON_COMMAND(ID_DEFAULT_WHACK_ICONS, OnActiveIcons)
ON_UPDATE_COMMAND_UI(ID_DEFAULT_WHACK_ICONS, OnUpdateActiveIcons)
ON_COMMAND(ID_TOGGLE_READ_ONLY, OnToggleReadOnly)
ON_COMMAND(ID_GET_FULL_VOCABULARY, OnGetFullVocabulary)
ON_COMMAND(ID_CREATE_EMPTY_TAGSET, OnCreateEmptyTagSet)
ON_COMMAND(ID_IMPORT_TAGSET, OnImportTagSet)
ON_COMMAND(ID_SAVE_TAGSET, OnSaveTagSet)
ON_UPDATE_COMMAND_UI(ID_SAVE_TAGSET, OnUpdateSaveTagSet)
ON_COMMAND(ID_SAVE_TAGSET_AS, OnSaveTagSetAs)
ON_UPDATE_COMMAND_UI(ID_SAVE_TAGSET_AS, OnUpdateSaveTagSetAs)
ON_UPDATE_COMMAND_UI(ID_MOVE_NODE_UP, OnUpdateOneSelected)
ON_UPDATE_COMMAND_UI(ID_MOVE_NODE_DOWN, OnUpdateOneSelected)
ON_COMMAND_RANGE(ID_PASTE_CHOICE_FIRST, ID_PASTE_CHOICE_LAST, OnPasteChoice)
ON_COMMAND(33059, OnEmptyCommand)
ON_COMMAND(33060, OnEmptyCommand)
ON_COMMAND(33066, OnEmptyCommand)
ON_COMMAND(33070, OnEmptyCommand)
ON_COMMAND(32883, OnEmptyCommand)
ON_COMMAND(33184, OnEmptyCommand)
ON_COMMAND(33190, OnEmptyCommand)
ON_COMMAND(33191, OnEmptyCommand)
ON_COMMAND(33193, OnEmptyCommand)
ON_COMMAND(ID_SHOW_MODULES, OnEmptyCommand)
ON_COMMAND(ID_COMBINE_HELP_STRINGS, OnEmptyCommand)
ON_COMMAND(ID_MODERATE_CMD3, OnEmptyCommand)
ON_COMMAND(ID_MODERATE_CMD4, OnEmptyCommand)
ON_COMMAND_RANGE(ID_MODERATE_CMD6, ID_MODERATE_CMD16, OnPasteChoice)
END_MESSAGE_MAP()

namespace {

// The attractor whose keyword a new, empty tag set starts from.
constexpr int kTagSetAttractor = 20;
// A drop position of TVI_ROOT: the empty tree receives the drop.
const auto kDropAtRoot = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(TVI_ROOT));
// The splash line that tells how the start-up goes.
constexpr int kSplashLine = 1;

// Does nothing once there is no splash window, so the set-up code can call it without a test.
void Splash(CCorvaneDoc &doc, const char16_t *text) {
    if (doc.m_pSplash)
        doc.m_pSplash->SetTextLine(text, kSplashLine);
}

} // namespace

namespace cvactive {

// Null while the document has no such pane, so a caller that uses the tree itself must test the
// result.
CTagTreeCtrl *AllTags(CCorvaneDoc &doc) {
    return doc.m_pTagTreeView ? &doc.m_pTagTreeView->m_tree : nullptr;
}

std::uint64_t TimeStamp(const CCorvaneDoc &doc) {
    // The setting counts half hours from 24 (UTC); the remainder keeps its sign.
    const int zone = doc.m_nLocalTimeZone.load() - 24;
    char stamp[64] = {};
    // Division and remainder both round toward zero, so hours and minutes share one sign: setting
    // 35 gives 11, thus 5 hours and 30 minutes, and setting 13 gives -11, thus -5 hours and -30
    // minutes.
    return CvMarkup_GetTimeString(stamp, sizeof stamp, 0, zone / 2, 30 * (zone % 2));
}

// Notes what is at the top of both trees before a drop changes them. For this tree it is the node
// under the point (2, 2), kept with kind 3, the one kind RevealRememberedNodes accepts.
void RememberTopNodes(CCorvaneDoc &doc, CActiveTreeView &view) {
    if (doc.m_pTagTreeView)
        doc.m_pTagTreeView->SaveScrollPosition(nullptr);
    if (CTagTreeWnd *wnd = view.m_TreeCtrl.GetWnd(); wnd && wnd->GetSafeHwnd()) {
        const HTREEITEM top = wnd->HitTest(POINT{2, 2});
        // Becomes null when no item lies there or when the item's data is not a node, which
        // replaces whatever was remembered before.
        view.m_pRememberedA = top ? TreeNodeOf(view.m_TreeCtrl.GetItemData(top)) : nullptr;
        view.m_nRememberedKindA = 3;
    }
}

void RedrawAllTagsBranch(CCorvaneDoc &doc, perTreenode *node, int depth) {
    CTagTreeCtrl *allTags = AllTags(doc);
    // A node without an item in that tree has nothing drawn there to refresh.
    if (!node || !allTags || !node->all_tags_item)
        return;
    // Must live until the drawing call returns, because that call gets the address of its list.
    ModerationLanguages languages(doc);
    std::int32_t reserved = 0, busy = 0;
    CvDbT_DrawTree(0, nullptr, allTags, node->all_tags_item, TVI_FIRST, node, node->keyword, CV_TREE_ALL_TAGS,
                   doc.m_bNonZeroSkill, depth, allTags, 1, doc.m_pSearchContext, &doc.m_AdditionalUserNames, &reserved,
                   &busy, doc.m_Languages[LANG_UI].utf8, &languages.list);
}

std::u16string FriendlyName(const CCorvaneDoc &doc, perTreenode *node, bool fallback) {
    if (!node)
        return {};
    // The flag is inverted on the way: fallback true passes 0, false passes 1.
    char16_t *name =
        CvDbE_GetFriendlyName(node->keyword, doc.m_Languages[LANG_UI].utf8, fallback ? 0 : 1, "afn1", nullptr, 0);
    // The name is copied before its block is freed; a null name gives an empty string, so the
    // caller has nothing to release.
    std::u16string out = name ? name : u"";
    CvMarkupFree(name);
    return out;
}

void RedrawTapFrom(CCorvaneDoc &doc, HTREEITEM item) {
    DrawTapInterface(item, 1, 0, &doc, 1, 1, 0, nullptr);
}

void RedrawTapAtCurrentTab(CCorvaneDoc &doc) {
    // Without a pane or a tab window the index is -1. The item then stays null, and both go to the
    // drawing call as they are.
    const int tab = doc.m_pTabView && doc.m_pTabView->m_tabs.GetSafeHwnd() ? doc.m_pTabView->m_tabs.GetCurSel() : -1;
    HTREEITEM item = nullptr;
    if (tab >= 0)
        GetTabNode(&doc, tab, &item, nullptr, nullptr);
    DrawTapInterface(item, 1, tab, &doc, 1, 1, 0, nullptr);
}

// Climbs from the item itself to the root and stops at the first tab-like image. For a plain item
// under a button tab, the first step finds nothing, the parent matches and the result is 79. With
// no match on the way, or a null item, it is 78.
int PoolTypeAt(CTreeCtrl &tree, HTREEITEM item) {
    for (HTREEITEM up = item; up; up = tree.GetParentItem(up)) {
        int image = 0, selected = 0;
        // Both images are fetched, but the decision rests on the normal one, not the one shown
        // while selected.
        tree.GetItemImage(up, image, selected);
        switch (image) {
        case CV_NT_TAB:
        case CV_NT_BUTTONTAB:
        case CV_NT_POINTER:
        case 78:
        case 79:
            return 79;
        default:
            break;
        }
    }
    return 78;
}

} // namespace cvactive

CActiveTreeView::CActiveTreeView() : CHelpFormView(kFormId, "CActiveTreeView", &CCorvaneDoc::m_pActiveTreeView) {
    m_TreeCtrl.m_treeKind = CV_TREE_ACTIVE;
    m_TreeCtrl.m_treeSlot = 0;
    m_TreeCtrl.m_displayFlags = 1;
}

CActiveTreeView::~CActiveTreeView() {
    // The handler captures this object, so it is removed before the members go; a late notice
    // would otherwise call into a destroyed view.
    m_TreeCtrl.SetNotifyHandler(nullptr);
}

int CActiveTreeView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    // Returning -1 makes the creation of the window fail, so a pane without its tree does not come
    // up.
    if (!CreatePaneTree(*this, m_TreeCtrl, m_pImageList, IDC_ACTIVE_TREE))
        return -1;
    // The model's own notices (selection, expansion, label edits) reach the message map as the window's do.
    m_TreeCtrl.SetNotifyHandler(
        [this](NMHDR *hdr) -> LRESULT {
            // Sent, not posted: the handler's result goes back to the tree, and hdr has to stay
            // valid only for the length of the call. Once the window is gone the answer is 0.
            return GetSafeHwnd() ? SendMessage(WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr)) : 0;
        },
        m_TreeCtrl.GetWnd()->GetSafeHwnd(), IDC_ACTIVE_TREE);
    return 0;
}

LRESULT CActiveTreeView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CActiveTreeView::OnInitialUpdate() {
    // The set-up runs once. The flag is raised before the work, so a second initial update
    // arriving during the loading returns here too.
    if (m_bInitialized)
        return;
    m_bInitialized = 1;
    m_TreeCtrl.m_displayFlags = 1;
    CHelpFormView::OnInitialUpdate();
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    Splash(*doc, u"Initializing TAP Interface..");
    m_hCurrentItem = m_hNewestItem = nullptr;
    // The tree gets its document before any items are made in it.
    m_TreeCtrl.m_pDoc = doc;
    m_TreeCtrl.m_treeSlot = 0;
    m_pRememberedA = m_pRememberedB = nullptr;
    m_nRememberedKindA = m_nRememberedKindB = 0;
    // An image list made earlier is kept; this builds one just when the pane has none yet.
    if (!m_pImageList) {
        m_pImageList = std::make_unique<CImageList>();
        m_pImageList->Create(16, 16);
        m_TreeCtrl.BuildIconImageList(m_pImageList.get());
    }
    MakeTreeRootItems(doc);
    // Read after MakeTreeRootItems, since the root serves below as the parent for the inserted
    // path.
    const HTREEITEM root = m_TreeCtrl.GetRootItem();

    Splash(*doc, u"Loading Corvane TagSets...");
    Splash(*doc, u"Loading Default TagSet...");
    std::u16string path = doc->m_strActiveTreePath;
    // With no stored path, the attractor's keyword is first inserted under the root, if it has one
    // with a tag set record. The path then becomes the default file in the user data folder, and
    // the open below is tried in either case.
    if (path.empty()) {
        if (const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kTagSetAttractor);
            attractor && CvDbu_GetTS(attractor->keyword)) {
            CvDb_InsertActiveTreePath(CvDbu_GetTS(attractor->keyword), &m_TreeCtrl, cvactive::AllTags(*doc), 0, 1,
                                      &doc->m_AdditionalUserNames, 0, &doc->m_TapTabs, doc->m_Languages[LANG_UI].utf8,
                                      root, TVI_LAST, 0);
        }
        path = UserDataPath(u"CvDesk.cvts");
    }
    // Zeroed, so that texts the open call does not fill are null, not stray pointers, when they
    // are freed below.
    CV_TAGSET_HEADER_T descriptor{};
    const int loaded = doc->OpenActiveTagSetAtStart(path, &descriptor);
    // The TAP interface is drawn just when a set was opened; otherwise it stays as it is.
    if (loaded)
        DrawTapInterface(nullptr, 1, 0, doc, 0, 1, 0, nullptr);
    // The texts in the descriptor are released here whether or not the open succeeded. The loop
    // variable is a reference to the pointer, so the call works on the array's own entry.
    for (char16_t *&text : descriptor.texts)
        CvMarkupFree(text);
    // The chooser lists the sets and shows the one just read as the open set.
    if (doc->m_pTagSetView)
        doc->m_pTagSetView->ShowStartingSet(path, loaded);

    // Zero-filled, so it reads as an empty string if no user name is written to it.
    char firstUser[64] = {};
    CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, firstUser, sizeof firstUser);
    Splash(*doc, u"Restoring Previous Session Settings...");
    // Stays null when there are no additional users, because keys[0] may be read just when the
    // list has an entry.
    const char *firstBase = doc->m_AdditionalUserNames.count > 0 && doc->m_AdditionalUserNames.keys
                                ? reinterpret_cast<const char *>(doc->m_AdditionalUserNames.keys[0])
                                : nullptr;
    CvDbE_ProcessPointers(doc->m_Languages[LANG_UI].utf8, firstBase, firstUser);
    doc->GetDiscoveredTagsRoot();
    doc->LoadCvdsTagsFile(UserDataPath(u"Corvane.cvds").c_str(), 1);
    Splash(*doc, u"Initializing TAP Interface...");
}

void CActiveTreeView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    SizePaneTree(m_TreeCtrl, cx, cy);
}

void CActiveTreeView::OnSetFocus(CWnd *pOldWnd) {
    // The pane hands the keyboard focus on to its tree, so that keys work there as soon as the
    // pane is activated.
    if (CTagTreeWnd *wnd = m_TreeCtrl.GetWnd(); wnd && wnd->GetSafeHwnd())
        wnd->SetFocus();
    CHelpFormView::OnSetFocus(pOldWnd);
}

// A null item and tab 0 make the drawing begin at the start, as after the first load.
void CActiveTreeView::RedrawTapFromStart() {
    if (CCorvaneDoc *doc = Doc())
        DrawTapInterface(nullptr, 1, 0, doc, 0, 1, 0, nullptr);
}

HTREEITEM CActiveTreeView::IsValidDropTarget(HTREEITEM item) {
    CCorvaneDoc *doc = Doc();
    // An item can't be dropped on itself: the drag's own source gives null. Every other item, and
    // every item while there is no document, comes back unchanged.
    return doc && item == doc->m_hDragSourceItem ? nullptr : item;
}

int CActiveTreeView::RevealRememberedNodes() {
    // The first place is tried before the second, and the search ends at the first one that can be
    // shown. The result is 1 when a node was scrolled into view, 0 when neither could be.
    for (auto [node, kind] :
         {std::pair{m_pRememberedA, m_nRememberedKindA}, std::pair{m_pRememberedB, m_nRememberedKindB}}) {
        // The order matters: TreeNodeOf checks the remembered pointer, which may be null, before
        // active_tree_item is read through it. A node with no item in this tree is passed over.
        if (kind == 3 && TreeNodeOf(reinterpret_cast<DWORD_PTR>(node)) && node->active_tree_item) {
            m_TreeCtrl.EnsureVisible(node->active_tree_item);
            return 1;
        }
    }
    return 0;
}

// ---- tree notices ----

void CActiveTreeView::OnKillFocus(NMHDR *, LRESULT *pResult) {
    if (CTagTreeWnd *wnd = m_TreeCtrl.GetWnd(); wnd && wnd->GetSafeHwnd()) {
        // UpdateWindow paints at once instead of waiting for the next paint message, so the tree
        // shows its unfocused look straight away.
        wnd->Invalidate(TRUE);
        wnd->UpdateWindow();
    }
    *pResult = 0;
}

void CActiveTreeView::OnSelChanged(NMHDR *, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = Doc();
    // Clearing the tree can move the selection from item to item as they are deleted. Following
    // those changes would refresh the other panes for items about to go.
    if (!doc || m_TreeCtrl.m_bClearing)
        return;
    const HTREEITEM item = m_TreeCtrl.GetSelectedItem();
    const DWORD_PTR data = item ? m_TreeCtrl.GetItemData(item) : 0;
    // Item data may hold values other than nodes, and such items have no properties to show and no
    // tab to follow.
    if (!data || !TreeNodeOf(data))
        return;
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(static_cast<LPARAM>(data), 0, 0, 0);
    // The tabs follow first and the buttons are refilled afterwards, without looking at the
    // result. OnClick refills them just when a tab was followed.
    FollowTabInTap(item, &m_TreeCtrl, doc, TRUE, TRUE);
    if (doc->m_pTagBagView)
        doc->m_pTagBagView->PopulateButtons(0, 0);
}

void CActiveTreeView::OnClick(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    // Any click in the tree first finishes a button still being named, even a click that hits no
    // item.
    if (doc->m_pTabView)
        doc->m_pTabView->CommitNewButton(1);
    const auto *click = reinterpret_cast<const NMTVCLICK *>(pNMHDR);
    HTREEITEM item = click->hItem;
    // A click beside the items counts for the tree's single node if CvDb_TheOnlyNode finds one.
    if (!item)
        item = CvDb_TheOnlyNode(&m_TreeCtrl);
    // A click on the plus or minus sign just opens or closes the branch; it neither changes the
    // tab nor shows help.
    if (!item || (click->flags & TVHT_ONITEMBUTTON))
        return;
    const int followed = FollowTabInTap(item, &m_TreeCtrl, doc, TRUE, FALSE);
    if (perTreenode *node = TreeNodeOf(m_TreeCtrl.GetItemData(item)))
        doc->ShowHelpForNode(node);
    if (followed && doc->m_pTagBagView)
        doc->m_pTagBagView->PopulateButtons(0, 0);
}

void CActiveTreeView::OnItemExpanding(NMHDR *pNMHDR, LRESULT *pResult) {
    // For this notice a nonzero result stops the change, so the value from
    // NoteActiveTreeNodeCollapse can keep the branch open. Expansion is let through with 0 and
    // noted in OnItemExpanded, once it has happened.
    const auto *nm = reinterpret_cast<const NMTREEVIEWW *>(pNMHDR);
    *pResult = nm->action == TVE_COLLAPSE ? NoteActiveTreeNodeCollapse(&m_TreeCtrl, nm->itemNew.hItem) : 0;
}

void CActiveTreeView::OnItemExpanded(NMHDR *pNMHDR, LRESULT *pResult) {
    const auto *nm = reinterpret_cast<const NMTREEVIEWW *>(pNMHDR);
    // The notice comes after a collapse as well, so the item's actual state is read and just an
    // open branch is noted.
    const HTREEITEM item = nm->itemNew.hItem;
    *pResult = item && (m_TreeCtrl.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED)
                   ? NoteActiveTreeNodeExpand(&m_TreeCtrl, item)
                   : 0;
}

// ---- drags ----

void CActiveTreeView::OnBeginDrag(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    // Fills the document's selection list, whose keys are tree items. The dragged list built from
    // it holds node pointers instead.
    GatherSelection();
    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // Only the items beside the first one (same parent) go along: a drop places siblings.
    HTREEITEM parent = nullptr;
    // A separate flag is needed because a null parent is a real value: it is what top-level items
    // have.
    bool first = true;
    doc->m_DraggedItems.Clear();
    for (int i = 0; i < selection.count; ++i) {
        const auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]);
        if (first) {
            parent = m_TreeCtrl.GetParentItem(item);
            first = false;
        } else if (m_TreeCtrl.GetParentItem(item) != parent) {
            // With A1, B1 and A2 selected, A1 sets the parent, B1 is left out and A2 joins the
            // drag.
            continue;
        }
        // An item without a node adds nothing to the list, but if it came first it has still set
        // the parent for the others.
        if (perTreenode *node = TreeNodeOf(m_TreeCtrl.GetItemData(item)))
            CvMarkup_ModifyKwList(&doc->m_DraggedItems.items, reinterpret_cast<uintptr_t>(node), 1, CV_KW_APPEND,
                                  "dsd8");
    }
    // Nothing that can be dragged was selected, so no drag starts.
    if (doc->m_DraggedItems.items.count == 0) {
        *pResult = 1;
        return;
    }
    StartActiveTreeDrag(this, reinterpret_cast<const NMTREEVIEWDRAGW *>(pNMHDR));
}

void CActiveTreeView::OnMouseMove(UINT nFlags, POINT point) {
    CCorvaneDoc *doc = Doc();
    if (doc) {
        doc->SetPaneUnderMouse(679);
        // The drop fields are set again at every move, so they point to this tree even if another
        // pane was the last to write them.
        if (doc->m_bDragging) {
            doc->m_Drop.nDropKind = 1;
            doc->m_Drop.pDropTree = &m_TreeCtrl;
            doc->m_nDragKind = CV_TREE_ACTIVE;
            doc->m_hDropRootItem = m_TreeCtrl.GetRootItem();
            // Keeps the mouse messages coming here when the pointer leaves the pane, including the
            // button release that ends the drag.
            SetCapture();
            doc->OnTreeDragOver(nFlags, point.x, point.y, CV_TREE_ACTIVE);
        }
    }
    Default();
}

void CActiveTreeView::OnLButtonUp(UINT nFlags, POINT) {
    CCorvaneDoc *doc = Doc();
    // A release that ends no drag is ignored here.
    if (!doc || !doc->m_bDragging)
        return;
    // Runs before the tests for a cancelled drag, so that the drag image and timer are dealt with
    // whether or not a drop follows.
    EndTreeDrag(*doc, *this, m_pDragImage, m_nDragTimer);
    // The right button held as the left comes up cancels the drag.
    if ((nFlags & MK_RBUTTON) || !doc->m_Drop.pDropTree)
        return;
    // Done before the drop, while the item at the top of the tree is still the one the user sees.
    cvactive::RememberTopNodes(*doc, *this);
    // An empty tree has neither siblings nor a target node, so its position would be 0 and the
    // test below would take that for no drop. The root value marks it as a real one.
    if (!doc->m_Drop.nDropPosition && !doc->m_Drop.pDropTree->GetRootItem())
        doc->m_Drop.nDropPosition = kDropAtRoot;
    // A drop before the first sibling has position 0: the target tells that there is a drop.
    if (doc->m_Drop.nDropPosition || doc->m_Drop.pTargetNode) {
        // Stays null unless ConfirmDrop sets it, and is handed to FinishTreeDrop either way.
        perTreenode *placed = nullptr;
        doc->ConfirmDrop(CV_TREE_ACTIVE, &placed);
        FinishTreeDrop(doc, placed);
    }
}
