// The Embedded Tags Tree pane: its message map, the seven slot trees over the pane, what the trees tell it
// (selection, clicks on region items, the context menu, double clicks to the TAP, the refused collapse) and
// finding a compartment keyword's present value in one of the trees.
#include "metadata/metadata_tree_view.h"

#include "cvmarkup/uris.h"
#include "cvstore/agent.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/store_lock.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_paths.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "pictures/picture_view.h"
#include "res/metadata_tree_commands.h"
#include "shell/child_frm.h"
#include "tagging/tabview.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_pane.h"
#include "tagtrees/tree_items.h"

using namespace cvmetatree;

namespace {

// Items draw their node state as blocks of icons; the first two (black, green) show present values.
bool IsPresent(int image) {
    // A negative image is never present: the result keeps the image >= 0 test beside the state
    // test, so whatever state is computed for an item without an image does not count.
    const int state = TreeStateOfImage(image);
    return image >= 0 && (state == kStateBlack || state == kStateGreen);
}

// Item data is either a small number or a tagged pointer. Values up to 4095 are ruled out as
// addresses, and the low three bits must equal the region tag. This works only while region
// records lie on 8-byte boundaries, which leaves those bits free, and it is why OnClick subtracts
// the tag before it reads the record.
bool IsRegionData(DWORD_PTR data) {
    return data > 4095 && (data & 7) == kRegionItemTag;
}

// The label is the last part of a catalogue key, not the text shown. A label with slashes, such as
// "Moderation/Cmd 6/Show Available Edits", reaches a deeper key, so rewording one here changes
// what is looked up and not just what is displayed.
void Append(CMenu &menu, UINT id, const char *label, UINT flags = 0) {
    const std::string key = std::string("Messages/Panes/MetadataTreeView/Tree Menu/") + label;
    menu.AppendMenu(MF_STRING | flags, id, cvtext::Label(key.c_str()).c_str());
}

} // namespace

// The notice ranges hand every tree's notices to one handler, which has to find out for itself
// whether the sender is the current tree. The codes ending in W are the Unicode ones; their ANSI
// twins would not match. Two pairs of commands share a handler: the two find-next ids, and the
// active and default icons. MFC's automatic command update greys commands that have no handler, so
// the empty handlers keep their entries enabled.
BEGIN_MESSAGE_MAP(CMetadataTreeView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_NOTIFY_RANGE(TVN_SELCHANGEDW, CMetadataTreeView::kFirstTreeId, CMetadataTreeView::kLastTreeId, OnSelChanged)
ON_NOTIFY_RANGE(NM_CLICK, CMetadataTreeView::kFirstTreeId, CMetadataTreeView::kLastTreeId, OnClick)
ON_NOTIFY_RANGE(NM_RCLICK, CMetadataTreeView::kFirstTreeId, CMetadataTreeView::kLastTreeId, OnRClick)
ON_NOTIFY_RANGE(NM_DBLCLK, CMetadataTreeView::kFirstTreeId, CMetadataTreeView::kLastTreeId, OnDblClk)
ON_NOTIFY_RANGE(TVN_ITEMEXPANDINGW, CMetadataTreeView::kFirstTreeId, CMetadataTreeView::kLastTreeId, OnItemExpanding)
// Branches and values.
ON_COMMAND(ID_EXPAND_ALL, OnExpandAllNodes)
ON_COMMAND(ID_AUTO_EXPAND_LEAVES, OnAutoExpandLeaves)
ON_COMMAND(ID_NO_AUTO_EXPAND_LEAVES, OnNoAutoExpandLeaves)
ON_COMMAND(ID_SAVE_TO_SIDECARS, OnSaveToSidecars)
ON_COMMAND(ID_SORT, OnSort)
ON_COMMAND(ID_DELETE_VALUE, OnDeleteValue)
ON_COMMAND(ID_ADD_PROPER_TAB, OnAddProperTab)
ON_COMMAND(ID_SHOW_PROPERTIES, OnShowProperties)
ON_COMMAND(ID_SHOW_FILES_WITH_VALUE, OnShowFilesWithValue)
ON_COMMAND(ID_SHOW_IMAGES_CONTAINING, OnShowImagesContaining)
ON_COMMAND(ID_SHOW_IN_CHART, OnShowInChart)
ON_COMMAND(ID_PASTE_TEXT, OnPasteText)
ON_COMMAND(ID_PASTE_XML, OnPasteXml)
ON_COMMAND(ID_MODIFY_VALUE, OnModifyValue)
// Vocabularies and find.
ON_COMMAND(ID_GET_FULL_VOCABULARY, OnGetFullVocabulary)
ON_COMMAND(ID_GET_PARTIAL_VOCABULARY, OnGetPartialVocabulary)
ON_COMMAND(ID_FIND_NEXT, OnFindNext)
ON_COMMAND(ID_FIND_NEXT_TAG, OnFindNext)
ON_COMMAND(ID_FIND_TAG, OnFindTag)
ON_COMMAND(ID_LOCATE_TAG, OnLocateTag)
// Icon presentations.
ON_COMMAND(ID_AUTO_ADVANCE, OnToggleAutoAdvance)
ON_UPDATE_COMMAND_UI(ID_AUTO_ADVANCE, OnUpdateAutoAdvance)
ON_COMMAND(ID_ACTIVE_ICONS, OnActiveIcons)
ON_COMMAND(ID_DEFAULT_ICONS, OnActiveIcons)
ON_COMMAND(ID_MODERATION_ICONS, OnModerationIcons)
ON_COMMAND(ID_SHOW_WHACK_STATE, OnShowWhackState)
ON_UPDATE_COMMAND_UI(ID_SHOW_WHACK_STATE, OnUpdateWhackState)
ON_COMMAND(ID_SHOW_NODE_COMPARTMENT, OnShowNodeCompartment)
ON_UPDATE_COMMAND_UI(ID_SHOW_NODE_COMPARTMENT, OnUpdateNodeCompartment)
ON_COMMAND(ID_SHOW_NODE_OWNERSHIP, OnShowNodeOwnership)
ON_UPDATE_COMMAND_UI(ID_SHOW_NODE_OWNERSHIP, OnUpdateNodeOwnership)
// Entries that are enabled and do nothing here.
ON_COMMAND(ID_SHOW_FLAGGED, OnEmptyCommand)
ON_COMMAND(ID_METADATA_CMD10, OnEmptyCommand)
ON_COMMAND(ID_CUT, OnEmptyCommand)
ON_COMMAND(ID_COPY, OnEmptyCommand)
ON_COMMAND(ID_ACCEPT, OnEmptyCommand)
ON_COMMAND(ID_REJECT, OnEmptyCommand)
ON_COMMAND(ID_SHOW_ALL, OnEmptyCommand)
ON_COMMAND_RANGE(ID_TAGSET_CMD_FIRST, ID_TAGSET_CMD_LAST, OnEmptyCommandRange)
ON_COMMAND_RANGE(ID_SHOW_MODULES, ID_MODERATION_LAST, OnEmptyCommandRange)
ON_COMMAND_RANGE(ID_MODERATION_CMD_FIRST, ID_MODERATION_CMD_LAST, OnEmptyCommandRange)
END_MESSAGE_MAP()

CMetadataTreeView::CMetadataTreeView()
    : CHelpFormView(kFormId, "CMetadataTreeView", &CCorvaneDoc::m_pMetadataTreeView) {
    // Each tree learns its own index, including those that never get a window. OnSelChanged later
    // rebuilds a tree's control id from this number, so it must match the index used in OnCreate.
    for (std::size_t k = 0; k < m_trees.size(); ++k)
        m_trees[k].m_treeSlot = static_cast<std::int32_t>(k);
}

CMetadataTreeView::~CMetadataTreeView() {
    // The handlers capture this view. The trees are members and are destroyed after this body has
    // run, so the handlers are detached first; a notice raised during their destruction would
    // otherwise call into a view that is already partly gone.
    for (CMetadataTreeCtrl &tree : m_trees)
        tree.SetNotifyHandler(nullptr);
}

// Returning -1 from WM_CREATE makes Windows abandon the creation of the window, so either all
// seven trees exist afterwards or the pane does not.
int CMetadataTreeView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    // The control id follows the array index: tree 1 gets 24001 and tree 7 gets 24007. Both lie
    // inside the range that the message map listens to.
    for (int k = kFirstSlotTree; k < kFirstSlotTree + kSlotTrees; ++k) {
        CMetadataTreeCtrl &tree = m_trees[static_cast<std::size_t>(k)];
        const UINT id = kFirstTreeId + static_cast<UINT>(k);
        // The first tree fills the shared image list; the others are given it.
        if (!CreatePaneTree(*this, tree, m_pImageList, id))
            return -1;
        // Every tree uses the one image list that this view owns, so the list must live as long as
        // the tree windows do. Only the first tree stays visible until ShowOnlyTree chooses
        // another.
        if (CTagTreeWnd *wnd = tree.GetWnd()) {
            wnd->SetImageList(m_pImageList.get());
            wnd->ModifyStyle(0, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
            if (k != kFirstSlotTree)
                wnd->ShowWindow(SW_HIDE);
        }
        // The model's own notices (selection, expansion) reach the message map as the window's do.
        tree.SetNotifyHandler(
            [this](NMHDR *hdr) -> LRESULT {
                // SendMessage is synchronous: the notice structure is still valid while the
                // handlers read it, and their result goes back to the tree, which is how
                // OnItemExpanding can refuse a collapse. Without a pane window the notice is
                // dropped and 0 is returned.
                return GetSafeHwnd() ? SendMessage(WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr)) : 0;
            },
            tree.GetWnd()->GetSafeHwnd(), id);
    }
    return 0;
}

LRESULT CMetadataTreeView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    // The message can arrive more than once without harm, because OnInitialUpdate returns at once
    // after its first run.
    OnInitialUpdate();
    return 0;
}

void CMetadataTreeView::OnInitialUpdate() {
    if (m_bInitialised)
        return;
    // Set before the base class runs its own update, so that a nested call comes back at the check
    // above instead of initialising twice.
    m_bInitialised = 1;
    m_hContextItem = nullptr;
    CHelpFormView::OnInitialUpdate();
    EnableToolTips(TRUE);
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The trees have had windows since OnCreate, but only here do they get the document, their
    // kind and a display word of their own. That word is the one RefreshCurrentIcons uses when it
    // is told not to take the document's flags.
    for (int k = kFirstSlotTree; k < kFirstSlotTree + kSlotTrees; ++k) {
        CMetadataTreeCtrl &tree = m_trees[static_cast<std::size_t>(k)];
        tree.m_pDoc = doc;
        tree.m_treeSlot = k;
        tree.m_treeKind = CV_TREE_METADATA;
        tree.m_displayFlags = kActiveIcons;
    }
    // ShowOnlyTree remembers its slot even when no windows exist yet, so a choice made before this
    // point is honoured here; otherwise tree 1 is shown.
    ShowOnlyTree(m_nShownTree);
}

void CMetadataTreeView::OnSize(UINT nType, int cx, int cy) {
    // A size message can arrive while the window is still being created, before any tree has been
    // made.
    if (!m_bInitialised && !m_trees[kFirstSlotTree].GetWnd())
        return;
    for (int k = kFirstSlotTree; k < kFirstSlotTree + kSlotTrees; ++k) {
        CTagTreeWnd *wnd = m_trees[static_cast<std::size_t>(k)].GetWnd();
        // The first tree without a window ends the whole handling, so the base class's sizing and
        // the repaint run only once all seven trees exist.
        if (!wnd || !wnd->GetSafeHwnd())
            return;
        // Hidden trees are sized along with the visible one, so ShowOnlyTree can switch between
        // them without any layout work.
        SizePaneTree(m_trees[static_cast<std::size_t>(k)], cx, cy);
    }
    CHelpFormView::OnSize(nType, cx, cy);
    // The pane's own erase handler reports the background as done without painting it, so the
    // repaint after a size change is asked for here and carried out at once by UpdateWindow.
    Invalidate(TRUE);
    UpdateWindow();
}

void CMetadataTreeView::OnSetFocus(CWnd *pOldWnd) {
    // The focus is handed on to the focus slot's tree, so that keys reach the tree and not the
    // bare pane.
    if (CTagTreeWnd *wnd = CurrentTree().GetWnd(); wnd && wnd->GetSafeHwnd())
        wnd->SetFocus();
    // The base asks for the pane's balloon tip and makes the pane the frame's active view.
    CHelpFormView::OnSetFocus(pOldWnd);
}

// ---- what other code calls ----

CMetadataTreeCtrl &CMetadataTreeView::CurrentTree() {
    // Preview slots count from 0 and trees from 1: focus slot 2 gives tree 3. A missing document
    // or preview pane, or a focus outside 0 to 6, gives tree 1, so the reference is always valid.
    // The answer is worked out anew at each call from the preview pane and not from m_nShownTree;
    // the two agree only if ShowOnlyTree is called when the focus moves.
    CCorvaneDoc *doc = GetCorvaneDoc();
    const int focus = doc && doc->m_pPictureView ? doc->m_pPictureView->m_focusSlot : 0;
    const int slot = focus >= 0 && focus < kSlotTrees ? kFirstSlotTree + focus : kFirstSlotTree;
    return m_trees[static_cast<std::size_t>(slot)];
}

void CMetadataTreeView::ShowOnlyTree(int slot) {
    if (slot < kFirstSlotTree || slot >= kFirstSlotTree + kSlotTrees)
        return;
    // Recorded before the windows are touched, so the choice is kept even when they do not exist
    // yet. An invalid slot has already returned and leaves the shown tree as it was.
    m_nShownTree = slot;
    for (int k = kFirstSlotTree; k < kFirstSlotTree + kSlotTrees; ++k)
        if (CTagTreeWnd *wnd = m_trees[static_cast<std::size_t>(k)].GetWnd(); wnd && wnd->GetSafeHwnd())
            wnd->ShowWindow(k == slot ? SW_SHOW : SW_HIDE);
}

void CMetadataTreeView::ClearCurrentTree() {
    // An empty tree is left alone. Item handles kept elsewhere, such as m_hContextItem or the
    // document's selection list, can go stale here, which is why the commands test them with
    // IsItem.
    CMetadataTreeCtrl &tree = CurrentTree();
    // Only the children go: the file's root item stays, as the summary tab reads it.
    if (HTREEITEM root = tree.GetRootItem())
        CvDbu_ClearSubTree(&tree, root, CV_TREE_METADATA, 1, 1, nullptr, nullptr);
}

HTREEITEM CMetadataTreeView::FindKeywordItem(const char *name, std::uint32_t root, int tree) {
    CMetadataTreeCtrl *ctrl =
        tree >= 0 && tree < static_cast<int>(m_trees.size()) ? &m_trees[static_cast<std::size_t>(tree)] : nullptr;
    // Root 0 is what a namespace look-up that found nothing leaves behind, so callers may pass
    // such a result straight in and get null back.
    if (!ctrl || !name || root == 0)
        return nullptr;
    // The search goes from name to keyword, from keyword to its visible equivalent, and from there
    // to the node whose address the tree items carry as data. The comparison is by that address,
    // so the equivalent must be resolved before the tree is searched.
    const std::uint32_t keyword = CvDbE_LookUpKeyword(name, root, 0, 0, 1);
    perTreenode *node = keyword ? CvDbu_GetTS(CvDbu_FindVisibleEquivalent(keyword)) : nullptr;
    HTREEITEM item =
        node ? CvDb_RecursiveFindTS(ctrl, ctrl->GetRootItem(), reinterpret_cast<uintptr_t>(node)) : nullptr;
    // The first child with a present value wins, and later ones are not looked at. Children in
    // other states, red for example, are passed over. If none is present, the keyword's item is
    // not annotated either.
    for (HTREEITEM child = item ? ctrl->GetChildItem(item) : nullptr; child; child = ctrl->GetNextSiblingItem(child)) {
        int image = 0, selected = 0;
        ctrl->GetItemImage(child, image, selected);
        if (IsPresent(image)) {
            // The text is held in a local copy, so its pointer stays valid while the annotation
            // changes the parent item.
            const std::u16string text = ctrl->GetItemText(child);
            CvDbT_AnnotateParent(ctrl, item, text.c_str(), 1);
            return child;
        }
    }
    return nullptr;
}

HTREEITEM CMetadataTreeView::AnnotateCompartmentKeyword(int selector, const char *name, int tree) {
    // Root stays 0 when the namespace is not in the store, and FindKeywordItem then returns null,
    // so the cases need no check of their own.
    std::uint32_t root = 0;
    switch (selector) {
    case 1:
        root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
        break;
    case 2:
        root = CvDbs_GetRoot("http://ns.adobe.com/tiff/1.0/");
        break;
    case 3:
        root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        break;
    case 4:
        root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/id3_01_001.cvtv");
        break;
    case 5:
        root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/m/u/si/music/mp3_01_001.cvtv");
        break;
    case 6:
        // This case takes two steps: the namespace's root is found first, and then its
        // "particulars" keyword serves as the root under which the name is looked up. Names that
        // lie directly under the namespace are therefore not what this selector searches for.
        if (const std::uint32_t ids = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv"))
            root = CvDbE_LookUpKeyword("particulars", ids, 0, 0, 1);
        break;
    default:
        return nullptr;
    }
    return FindKeywordItem(name, root, tree);
}

// ---- the selection as the commands read it ----

void CMetadataTreeView::CollectSelection() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // The list belongs to the document and is shared with GatherAt and SelectedItems. Setting the
    // count to zero discards the former selection, and the source mark records that the keys now
    // come from a metadata tree.
    selection.count = 0;
    doc->m_nSelectionSource = CV_TREE_METADATA;
    CMetadataTreeCtrl &tree = CurrentTree();
    // Sibling roots are walked too, so selected items below a second or third top-level item are
    // not missed.
    for (HTREEITEM root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root))
        CollectSelectedTreeItems(&selection, &tree, root);
}

// Shared by the three click handlers. It replaces the document's selection and sets the context
// item, so it has to run before either is read for the new click.
BOOL CMetadataTreeView::GatherAt(const NMHDR *pNMHDR) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl &tree = CurrentTree();
    CTagTreeWnd *wnd = tree.GetWnd();
    if (!doc || !wnd)
        return FALSE;
    // The point in the terms the gathering hit-tests in: the tree window's outer rectangle.
    const POINT at = reinterpret_cast<const NMTVCLICK *>(pNMHDR)->ptAction;
    RECT window{};
    wnd->GetWindowRect(&window);
    // Example: with the tree window's corner at (300, 200), a click noted at (15, 40) becomes the
    // screen point (315, 240).
    const POINT screen{window.left + at.x, window.top + at.y};
    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    selection.count = 0;
    doc->m_nSelectionSource = CV_TREE_METADATA;
    int onButton = 0;
    // Cleared first, so a click that hits nothing does not leave the previous click's item as the
    // target of the one-item commands.
    m_hContextItem = nullptr;
    GatherTreeSelection(screen, &tree, &selection, doc, &m_hContextItem, &onButton);
    // When the hit test names no item but exactly one was gathered, that one becomes the context
    // item. The keys are item handles stored as integers.
    if (!onButton && !m_hContextItem && selection.count == 1)
        m_hContextItem = reinterpret_cast<HTREEITEM>(selection.keys[0]);
    // The list has already been rewritten when FALSE is returned for an expand button. FALSE also
    // comes back, with the list untouched, when there is no document or tree window.
    return !onButton;
}

std::vector<HTREEITEM> CMetadataTreeView::SelectedItems() {
    std::vector<HTREEITEM> items;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return items;
    CMetadataTreeCtrl &tree = CurrentTree();
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // The list may date from an earlier click, another focus slot or a tree that has since been
    // rebuilt, so keys that are no longer items of the current tree are dropped. Callers get their
    // own copy and can change the tree or the shared list while they walk it.
    for (int i = 0; i < selection.count; ++i)
        if (auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]); tree.IsItem(item))
            items.push_back(item);
    return items;
}

// ---- the trees' notices ----

void CMetadataTreeView::OnSelChanged(UINT id, NMHDR *, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl &tree = CurrentTree();
    // Selection notices also come from programmed changes. They are ignored while the document is
    // busy with its trees, while this tree is being cleared, and when they come from a tree other
    // than the focus slot's: with tree 3 current, only id 24003 passes.
    if (!doc || doc->m_nTreeBusy || id != kFirstTreeId + static_cast<UINT>(tree.m_treeSlot) || tree.m_bClearing)
        return;
    HTREEITEM item = tree.GetSelectedItem();
    if (!item || !doc->m_pTagPropView)
        return;
    perTreenode *shown = TreeNodeOf(tree.GetItemData(item));
    // An item without a node of its own borrows one from above. The parent's node is taken if it
    // has one; the grandparent is asked only when the parent carries data that is not a node. A
    // parent without any data ends the search, and the properties pane keeps what it showed.
    if (!shown) {
        HTREEITEM parent = tree.GetParentItem(item);
        const DWORD_PTR parentData = parent ? tree.GetItemData(parent) : 0;
        if (perTreenode *node = TreeNodeOf(parentData))
            shown = node;
        else if (parentData != 0)
            if (HTREEITEM grandparent = tree.GetParentItem(parent))
                shown = TreeNodeOf(tree.GetItemData(grandparent));
    }
    if (shown)
        doc->m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(shown), 0, 0, 0);
}

void CMetadataTreeView::OnClick(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    // The selection is gathered on every click, even outside region mode, because the commands
    // rely on it. A click on an expand button goes no further.
    if (!GatherAt(pNMHDR))
        return;
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl &tree = CurrentTree();
    HTREEITEM item = m_hContextItem;
    if (!doc || !doc->subregionMode || !item || !doc->m_pPictureView)
        return;
    // The branch below the root that the click fell in.
    for (HTREEITEM parent = tree.GetParentItem(item); parent && tree.GetParentItem(parent);
         parent = tree.GetParentItem(parent))
        item = parent;
    CPictureCtrl &picture = doc->m_pPictureView->FocusSlotState();
    // The climb above stops one level below the root. In root, region, tag, value, a click on the
    // value moves up to the tag and then to the region, and stops there because the region's
    // parent has no parent. A click on the root itself stays on the root.
    const DWORD_PTR data = tree.GetItemData(item);
    if (IsRegionData(data)) {
        // Taking the tag off gives back the record's address. The region number is stored as a
        // double in its fourth element.
        const auto *record = reinterpret_cast<const double *>(data - kRegionItemTag);
        const int region = static_cast<int>(record[3]);
        // A click inside the region that is already selected changes nothing and causes no
        // repaint.
        if (region != tree.m_selectedRegion) {
            picture.SelectSubregion(nullptr, FALSE, region);
            picture.Invalidate(TRUE);
        }
    } else if (tree.m_selectedRegion >= 0) {
        // Region -1 selects none. A click outside any region's branch clears the region only if
        // one was selected.
        picture.SelectSubregion(nullptr, FALSE, -1);
        picture.Invalidate(TRUE);
    }
}

void CMetadataTreeView::OnRClick(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The result is not needed here: the menu depends only on whether anything was gathered.
    GatherAt(pNMHDR);
    if (doc->m_SelectionList.list.count == 0)
        return;
    CMenu menu;
    menu.CreatePopupMenu();
    BuildContextMenu(menu);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // The chosen command comes back to this pane as an ordinary command message. Its handler then
    // reads the selection list and the context item that GatherAt has just set.
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
    menu.DestroyMenu();
    // The menu refers to its pop-ups by the addresses of these objects, so they may be released
    // only after the menu has closed.
    m_menuPopups.clear();
}

void CMetadataTreeView::BuildContextMenu(CMenu &menu) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl &tree = CurrentTree();
    m_menuPopups.clear();
    const std::vector<HTREEITEM> items = SelectedItems();
    // Which items carry a value: enough to know whether exactly one does.
    int withValue = 0;
    perTreenode *paramNode = nullptr;
    for (HTREEITEM item : items) {
        // Only "none, one or more" matters, so the loop stops once two values are known. With
        // three items that all carry values, the third is not asked.
        if (withValue > 1)
            break;
        HTREEITEM value = nullptr, valueParent = nullptr;
        perTreenode *param = nullptr;
        tree.GetItemDisplayText(item, &value, &valueParent, &param, doc ? doc->m_Languages[LANG_UI].utf8 : "en");
        if (valueParent)
            ++withValue;
        if (param && !paramNode)
            paramNode = param;
    }
    const bool one = items.size() == 1;
    Append(menu, ID_EXPAND_ALL, "Expand all nodes");
    menu.AppendMenu(MF_SEPARATOR);
    Append(menu, ID_CUT, "Cut");
    Append(menu, ID_COPY, "Copy");
    // Pasting is offered for exactly one selected item that leads to a parameter node; otherwise
    // the entry is shown greyed.
    Append(menu, ID_PASTE_TEXT, "Paste_Text", one && paramNode ? 0 : MF_GRAYED);
    menu.AppendMenu(MF_SEPARATOR);
    // Whether or not other items are selected: the value edited is the right-clicked item's.
    if (withValue == 1)
        Append(menu, ID_MODIFY_VALUE, "Edit Value");
    Append(menu, ID_DELETE_VALUE, "Delete Value");
    menu.AppendMenu(MF_SEPARATOR);
    Append(menu, ID_SORT, "Sort");
    menu.AppendMenu(MF_SEPARATOR);
    Append(menu, ID_GET_FULL_VOCABULARY, "Get Full Vocabulary");
    menu.AppendMenu(MF_SEPARATOR);
    Append(menu, ID_SHOW_IN_CHART, "Show in Embedded Tags Chart");
    Append(menu, ID_SHOW_IMAGES_CONTAINING, "Show Files Containing this Tag");
    menu.AppendMenu(MF_SEPARATOR);

    // Each pop-up is allocated separately, so the reference to the first one stays valid when the
    // vector grows for the second. Storing the CMenu objects directly in the vector would break
    // that.
    auto popup = [this]() -> CMenu & {
        m_menuPopups.push_back(std::make_unique<CMenu>());
        m_menuPopups.back()->CreatePopupMenu();
        return *m_menuPopups.back();
    };
    CMenu &moderate = popup();
    // The ids are plain numbers and the labels are catalogue keys for Append, so a row must keep
    // its id and label together.
    const struct {
        UINT id;
        const char *label;
    } moderation[] = {
        {136, "Show Modules"},
        {137, "Combine Help Strings"},
        {138, "Mod Cmd 3"},
        {139, "Mod Cmd 4"},
        {146, "Moderation/Cmd 5/To Readonly/Prevent additions to this node"},
        {147, "Moderation/Cmd 6/Show Available Edits"},
        {148, "Moderation/Cmd 7/Show Available Additions"},
        {149, "Moderation/Cmd 8/Show Available Translations"},
        {150, "Moderation/Exalt Module/Recommend this module for attachment here"},
        {151, "Moderation/Cmd 10/Ignore Module"},
        {152, "Moderation/Cmd 11/Delete Module"},
        {153, "Moderation/Cmd 12/Deprecate Module"},
        {154, "Moderation/Cmd 13/Fix friendly names on nodes/Repair discovered friendly names."},
        {155, "Moderation/Cmd 14/Get Module/Get best available module holding this node name"},
        {156, "Moderation/Cmd 15/Edited/Mark as edited"},
        {157, "Moderation/UnEdited/Mark as unedited"},
    };
    for (const auto &m : moderation)
        Append(moderate, m.id, m.label);
    CMenu &advanced = popup();
    Append(advanced, ID_AUTO_EXPAND_LEAVES, "Auto Expand Leaves");
    Append(advanced, ID_NO_AUTO_EXPAND_LEAVES, "No Auto Expand Leaves");
    Append(advanced, ID_PASTE_XML, "Paste_XML");
    Append(advanced, ID_SHOW_FLAGGED, "Show all flagged items");
    advanced.AppendMenu(MF_SEPARATOR);
    Append(advanced, ID_SAVE_TO_SIDECARS, "Save to Sidecars");
    Append(advanced, ID_ADD_PROPER_TAB, "Add proper Tab");
    Append(advanced, ID_METADATA_CMD10, "Metadata Cmd10");
    // This is the only place that limits the exact-value search to parameter type 4; the command's
    // handler does not test the type again.
    if (one)
        if (perTreenode *node = TreeNodeOf(tree.GetItemData(items.front())); node && node->param_type == 4)
            Append(advanced, ID_SHOW_FILES_WITH_VALUE, "Show Files Containing this Exact Tag Param Value");
    const std::u16string moderateLabel = cvtext::Label("Messages/Panes/MetadataTreeView/Tree Menu/Moderate");
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&moderate), moderateLabel.c_str());
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&advanced),
                    cvtext::Label("Messages/Menus/All/Advanced").c_str());
    // The right-clicked item's tag in the Tag Properties pane, captioned as the chart's menu captions it.
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, ID_SHOW_PROPERTIES, cvtext::Label("Messages/Menus/All/Properties").c_str());
}

void CMetadataTreeView::OnDblClk(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !GatherAt(pNMHDR))
        return;
    CMetadataTreeCtrl &tree = CurrentTree();
    bool lastHasTagSetItem = false;
    // Each selected item is followed upwards to the root, and every node on the way that has an
    // item in the active tag tree is followed in the TAP, the nearest first and the topmost last.
    for (HTREEITEM item : SelectedItems())
        for (HTREEITEM at = item; at; at = tree.GetParentItem(at)) {
            perTreenode *node = TreeNodeOf(tree.GetItemData(at));
            if (!node || !node->active_tree_item)
                continue;
            // Set even when the TAP or the active tree is not open. A non-zero result tells the
            // tree control to skip its own double-click action, which would expand or collapse the
            // item.
            lastHasTagSetItem = true;
            if (doc->m_pTabView && doc->m_pActiveTreeView)
                FollowTabInTap(at, &tree, doc, TRUE, TRUE);
        }
    *pResult = lastHasTagSetItem ? 1 : 0;
}

void CMetadataTreeView::OnItemExpanding(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    const auto *nm = reinterpret_cast<const NMTREEVIEWW *>(pNMHDR);
    CMetadataTreeCtrl &tree = CurrentTree();
    const HTREEITEM item = nm->itemNew.hItem;
    if (!item || !tree.IsItem(item))
        return;
    const DWORD_PTR data = tree.GetItemData(item);
    // The mask strips extra flags from the action. A collapse with reset arrives as 0x8001, and
    // masking it with TVE_TOGGLE (3) leaves 1, which is TVE_COLLAPSE.
    const bool collapsing = (nm->action & TVE_TOGGLE) == TVE_COLLAPSE;
    // The open or closed state is kept on the node and not on the item, so it outlives the item
    // when the tree is rebuilt. Items whose data is neither zero nor a node, such as regions, may
    // collapse freely and nothing is recorded for them.
    if (perTreenode *node = TreeNodeOf(data)) {
        // The read-ahead rewrites the same flag word while it builds a slot's tree.
        CvStoreLockHold store;
        if (collapsing)
            node->display_flags &= ~CV_DF_METADATA_EXPANDED;
        else
            node->display_flags |= CV_DF_METADATA_EXPANDED;
        return;
    }
    // An item without data (a compartment's heading) stays open.
    if (data == 0 && collapsing)
        *pResult = 1;
}
