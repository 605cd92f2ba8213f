// CAdvancedSearch: the structured-search tree, its remembered expansion and position, its context
// commands, and the rerun that every change of the search ends with.
#include "metadata/advanced_search.h"

#include "metadata/meta_data_view.h"
#include "metadata/search_whack.h"
#include "metadata/whack_search_view.h"

#include "document/catalogue_text.h"
#include "pictures/picture_view.h"
#include "res/resources.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/drawing.h"
#include "cvstore/image_queries.h"
#include "cvstore/images.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/search_patterns.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_utilities.h"

#include <QIcon>
#include <QPixmap>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The remembered expansion of a tree item: the root's bit in the context, a node's bit in its flags, a
// value's bit in its search status.
constexpr uint32_t kRootExpandedBit = 1u << CAdvancedSearch::kTreeKind;
// The shift gives each tree kind its own bit from bit 16 upward, so a node can be open in one tree
// and closed in another. A kind of 1, for example, would give 0x20000.
constexpr uint32_t kNodeExpandedBit = 0x10000u << CAdvancedSearch::kTreeKind;
constexpr uint32_t kValueExpandedBit = 0x1000;
// The tree is drawn this many levels below its root.
constexpr int kDrawDepth = 3;

// An item's data is a tagged word. A node pointer has its low three bits clear, a value has bit 0
// set, and the root carries 0, so the last two give null here.
perTreenode *NodeOf(LPARAM data) {
    return data && !(data & 7) ? reinterpret_cast<perTreenode *>(data) : nullptr;
}

uint32_t KeywordOf(LPARAM data) {
    if (perTreenode *node = NodeOf(data))
        return node->keyword;
    // A value's keyword sits above the tag bit: keyword 25 is the word 51, and 51 >> 1 is 25
    // again. The result 0 means that the item has no keyword.
    return (data & 1) ? static_cast<uint32_t>(data >> 1) : 0;
}

// Items of the tree in display order, the hidden ones too.
template <class Visit> void ForEachItem(const CTreeCtrl &tree, HTREEITEM from, const Visit &visit) {
    // A parent is visited before its children. The next sibling is read after the visit, so the
    // visitor must not delete the item it is given.
    for (HTREEITEM item = from; item; item = tree.GetNextSiblingItem(item)) {
        visit(item);
        ForEachItem(tree, tree.GetChildItem(item), visit);
    }
}

} // namespace

// Builds a list of one element holding its own copy of the language; null and empty both become an
// empty string.
SearchLanguageList::SearchLanguageList(const char *language) {
    const std::size_t length = language ? std::strlen(language) : 0;
    // The zeroed block supplies the terminator, so only the characters are copied: "de" takes
    // three bytes and copies two.
    auto *text = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(length + 1), 1, "rela"));
    if (length)
        std::memcpy(text, language, length);
    CvMarkup_ModifyKwList(&m_list, reinterpret_cast<uintptr_t>(text), 1, CV_KW_APPEND, "rela");
}

// The list's one key is the address of allocated text, hence this call and not the
// CvMarkup_FreeKwList used for the lists of keywords and nodes.
SearchLanguageList::~SearchLanguageList() {
    CvMarkup_FreeKwAllocList(&m_list);
}

BEGIN_MESSAGE_MAP(CAdvancedSearch, CTaskPanelDlg)
ON_NOTIFY(NM_CLICK, CAdvancedSearch::kTreeId, OnTreeClick)
ON_NOTIFY(NM_RCLICK, CAdvancedSearch::kTreeId, OnTreeRightClick)
ON_COMMAND(32797, OnExpandAllNodes)
ON_COMMAND(32799, OnNothing)
ON_COMMAND(32801, OnNothing)
ON_COMMAND(32803, OnShowProfile)
ON_COMMAND(32805, OnRanges)
ON_COMMAND(32807, OnProperties)
ON_COMMAND(32850, OnShowFilesContaining)
ON_COMMAND(32873, OnHideRedundantNodes)
ON_COMMAND(32979, OnShowInChart)
END_MESSAGE_MAP()

CAdvancedSearch::CAdvancedSearch(CWhackSearchView &view) : m_view(view) {
    m_TreeCtrl.m_treeKind = kTreeKind;
    // The handler captures this object, so it must be taken off again before the object goes.
    m_TreeCtrl.SetNotifyHandler([this](NMHDR *hdr) { return OnTreeNotice(hdr); });
}

CAdvancedSearch::~CAdvancedSearch() {
    // Members are destroyed after this body. Clearing the handler first keeps a notice sent while
    // the tree closes from reaching a half-destroyed object.
    m_TreeCtrl.SetNotifyHandler(nullptr);
}

BOOL CAdvancedSearch::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    m_TreeCtrl.m_pDoc = m_view.GetCorvaneDoc();
    cvres::RegisterSearchTreeIcons();
    m_ImageList.Create(16, 16);
    // The order of the ids fixes each icon's index in the list; the root item, for one, is
    // inserted with image 0.
    for (WORD id : cvres::SearchTreeIconIds()) {
        HICON icon = LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0);
        m_ImageList.Add(QIcon(QPixmap::fromImage(cvgui::IconImage(icon))));
        DestroyIcon(icon);
    }
    RECT client{};
    GetClientRect(&client);
    if (!m_TreeCtrl.CreateWnd(WS_CHILD | WS_VISIBLE, client, this, kTreeId))
        return FALSE;
    m_TreeCtrl.GetWnd()->SetImageList(&m_ImageList);
    // The tree fills the dialog, whose height the pane gives its task-panel item.
    auto *layout = new QVBoxLayout(GetWidget());
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *tree = m_TreeCtrl.GetWnd()->GetWidget();
    // Lifts any fixed size from the tree's widget, since a fixed size would keep the layout from
    // stretching it with the dialog.
    tree->setMinimumSize(0, 0);
    tree->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(tree);

    // Comes last because drawing needs the document pointer, the image list and the tree window
    // set up above.
    Populate();
    return TRUE;
}

// First fill of the tree. The search runs and its counts are passed on before anything is drawn,
// because the labels carry those counts.
void CAdvancedSearch::Populate() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    EnsureRoot();
    // The address of the pointer is passed, so the context may be replaced. Read
    // doc->m_pSearchContext again after such a call instead of keeping an earlier copy.
    CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CvDbE_DoSearch(&doc->m_pSearchContext);
    CvDbu_PropagateRangeCounts(static_cast<uint32_t>(m_view.GetSearchWhack().m_nCurrentSection), 0);
    RedrawKeepingPosition();
    m_TreeCtrl.Expand(m_TreeCtrl.GetRootItem(), TVE_EXPAND);
}

// The root is made once and reused. Its item data is 0, so handlers have to compare an item with
// GetRootItem before they interpret its data.
HTREEITEM CAdvancedSearch::EnsureRoot() {
    if (HTREEITEM root = m_TreeCtrl.GetRootItem())
        return root;
    const std::u16string label = cvtext::Label("Messages/Panes/Search/Node Names/Root/Advanced Search Tree Root");
    return m_TreeCtrl.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, label.c_str(), 0, 0, 0, 0, 0,
                                 TVI_ROOT, TVI_LAST);
}

// Draws nDepth levels below hParent. A null pNode means the top of the tree and inserts first,
// while a given node appends its children last. The guard's address goes along so that expansions
// made during the drawing can be recognised in OnItemExpanding.
HTREEITEM CAdvancedSearch::Draw(HTREEITEM hParent, perTreenode *pNode, int nDepth, int nRefresh) {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || !hParent)
        return nullptr;
    const char *language = doc->m_Languages[LANG_MODERATION].utf8;
    // Has to live until the draw call returns, since that call is given the list it owns.
    SearchLanguageList languages(language);
    CTreeCtrl *allTags = doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr;
    int32_t reserved = 0;
    return CvDbT_DrawTree(m_view.GetSearchWhack().m_nCurrentSection, nullptr, &m_TreeCtrl, hParent,
                          pNode ? TVI_LAST : TVI_FIRST, pNode, 0, kTreeKind, 0, nDepth, allTags, nRefresh,
                          doc->m_pSearchContext, &doc->m_AdditionalUserNames, &reserved, &m_nExpansionGuard, language,
                          languages.Get(), doc->m_bHideRedundantSearchNodes);
}

void CAdvancedSearch::RedrawKeepingPosition() {
    // Must precede the drawing, which can remove the very items the position is read from. The two
    // nulls mean this dialog's own tree and no particular item.
    SaveTreePosition(nullptr, nullptr);
    RedrawToSavedPosition();
}

// Separate from the saving, so that OnRanges can save the position, change the tags and only then
// draw.
void CAdvancedSearch::RedrawToSavedPosition() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    // A rerun seldom changes which tags the tree shows: the drawn items stay when they still fit, and the
    // labels are made once, with their counts.
    constexpr int kRefreshInPlace = 2;
    Draw(EnsureRoot(), nullptr, kDrawDepth, kRefreshInPlace);
    CvDb_UpdateSearchTrees(&m_TreeCtrl, m_view.GetSearchWhack().m_nCurrentSection, doc->m_pSearchContext, 0,
                           doc->m_Languages[LANG_MODERATION].utf8);
    // Last, because it finds its way back through the items that the drawing has given to the
    // nodes.
    RestoreTreePosition();
}

void CAdvancedSearch::ShowCounts() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || !doc->m_pSearchContext)
        return;
    CvDb_ComputeNewButtonLabels(&m_TreeCtrl, m_view.GetSearchWhack().m_nCurrentSection, doc->m_pSearchContext,
                                doc->m_Languages[LANG_MODERATION].utf8);
}

// The full rerun: open the top levels, clear what shows the former result, search, redraw the
// tree, then fill the thumbstrip from the new context.
void CAdvancedSearch::RefreshSearch() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    const HTREEITEM root = EnsureRoot();
    // Opening the root and its direct children can come back through OnItemExpanding, which draws
    // the level being opened.
    m_TreeCtrl.Expand(root, TVE_EXPAND);
    for (HTREEITEM child = m_TreeCtrl.GetChildItem(root); child; child = m_TreeCtrl.GetNextSiblingItem(child))
        m_TreeCtrl.Expand(child, TVE_EXPAND);

    // Slots, chart and tap interface are reset before the context is refreshed, so they do not go
    // on showing the former result during the search.
    if (doc->m_pPictureView)
        doc->m_pPictureView->ResetSlots(TRUE);
    if (doc->m_pMetaDataView)
        doc->m_pMetaDataView->ClearChart();
    DrawTapInterface(nullptr, 0, 0, doc, 0, 0, 0, 0);

    CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CvDbE_DoSearch(&doc->m_pSearchContext);
    CvDbu_PropagateRangeCounts(static_cast<uint32_t>(m_view.GetSearchWhack().m_nCurrentSection), 0);
    RedrawKeepingPosition();
    // Paints the pending changes at once, before the thumbstrip is given its files.
    if (m_view.GetSearchWhack().GetSafeHwnd())
        m_view.GetSearchWhack().UpdateWindow();
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 3, 0, nullptr);
    // A pattern that failed matched nothing; the user hears of it here, since every change reruns.
    if (CvDb_SearchPatternFailed(doc->m_pSearchContext))
        doc->SetStatusText(cvtext::Help(cvtext::kSearchPatternFailed).c_str());
}

// Remembers item data and not item handles. A redraw may replace the items, while a node still
// leads to its current one through search_tree_item.
void CAdvancedSearch::SaveTreePosition(CTreeCtrl *pTree, HTREEITEM hItem) {
    m_pPositionTree = pTree ? pTree : &m_TreeCtrl;
    HTREEITEM first = nullptr;
    // The view knows what the user sees at its top; a tree without a view starts at its root.
    if (CTagTreeWnd *wnd = m_pPositionTree == &m_TreeCtrl ? m_TreeCtrl.GetWnd() : nullptr;
        wnd && wnd->GetSafeHwnd() && wnd->GetTreeView()) {
        // The hit test works in the tree window's coordinates, so the viewport's offset is added
        // and the probe moved two pixels inside: a viewport at (1, 1) is probed at (3, 3).
        const QPoint corner = wnd->GetTreeView()->viewport()->pos() + QPoint(2, 2);
        first = wnd->HitTest(POINT{corner.x(), corner.y()});
    }
    if (!first)
        first = m_pPositionTree->GetFirstVisibleItem();
    // With no item the word is 0, which RestoreTreePosition passes over.
    m_nFirstData = first ? static_cast<LPARAM>(m_pPositionTree->GetItemData(first)) : 0;
    m_nItemData = hItem ? static_cast<LPARAM>(m_pPositionTree->GetItemData(hItem)) : 0;
}

// Tries the first visible tag, then the item given when saving, and stops at the first one found,
// returning 1. Only nodes can be found again; a value's word is skipped. The node records must
// therefore still exist between saving and restoring.
int CAdvancedSearch::RestoreTreePosition() {
    if (!m_pPositionTree)
        return 0;
    for (LPARAM data : {m_nFirstData, m_nItemData}) {
        perTreenode *node = NodeOf(data);
        const HTREEITEM item = node ? node->search_tree_item : nullptr;
        // A node may still name an item that is no longer in the tree, so the handle is checked
        // before use.
        if (!item || !m_pPositionTree->IsItem(item))
            continue;
        // The first visible tag comes back to the top, where the user saw it.
        CTagTreeWnd *wnd = m_pPositionTree == &m_TreeCtrl ? m_TreeCtrl.GetWnd() : nullptr;
        // Only the first visible tag is moved to the top. The fallback item, or a failed move, is
        // just scrolled into view.
        if (!(wnd && wnd->GetSafeHwnd() && data == m_nFirstData && wnd->SetFirstVisible(item)))
            m_pPositionTree->EnsureVisible(item);
        return 1;
    }
    return 0;
}

// Returns the tag's item, drawing the missing levels above it when needed. The caller's pointer is
// changed to the visible equivalent, so afterwards it may name another node than the one passed
// in.
HTREEITEM CAdvancedSearch::RevealTag(perTreenode **ppNode, BOOL bExpand) {
    if (!ppNode || !NodeOf(reinterpret_cast<LPARAM>(*ppNode)))
        return nullptr;
    perTreenode *node = CvDbu_GetTS(CvDbu_FindVisibleEquivalent((*ppNode)->keyword));
    if (!node)
        return nullptr;
    *ppNode = node;
    if (node->search_tree_item && m_TreeCtrl.IsItem(node->search_tree_item))
        return node->search_tree_item;
    CV_KWLIST_STRUCT_T path{0, 0, 1, nullptr, nullptr};
    CvDbE_MakeTagPath(node, &path);
    // The path runs from the node up; the deepest element with an item is where the drawing starts.
    int start = -1;
    // Element 0 is the node itself. If no element has an item, start stays -1, nothing is drawn
    // and the result is null.
    for (int i = 0; i < path.count; ++i) {
        const perTreenode *up = reinterpret_cast<perTreenode *>(path.keys[i]);
        if (up && up->search_tree_item && m_TreeCtrl.IsItem(up->search_tree_item)) {
            start = i;
            break;
        }
    }
    // With only the grandparent drawn, start is 2: drawing below element 2 gives the parent its
    // item, and drawing below element 1 gives the node its own. Element 0 is left out because its
    // children are not wanted.
    for (int i = start; i > 0; --i) {
        auto *from = reinterpret_cast<perTreenode *>(path.keys[i]);
        Draw(from->search_tree_item, from, 1);
        if (bExpand)
            m_TreeCtrl.Expand(from->search_tree_item, TVE_EXPAND);
    }
    CvMarkup_FreeKwList(&path);
    return node->search_tree_item && m_TreeCtrl.IsItem(node->search_tree_item) ? node->search_tree_item : nullptr;
}

void CAdvancedSearch::SetSection(int nSection) {
    CSearchWhack &whack = m_view.GetSearchWhack();
    // Only sections 1 to 3 are accepted, and choosing the current one again costs no redraw.
    if (nSection < 1 || nSection > 3 || whack.m_nCurrentSection == nSection)
        return;
    whack.m_nCurrentSection = nSection;
    // The search is not run again; the counts are passed on for the new section and the labels
    // follow with the redraw.
    CvDbu_PropagateRangeCounts(static_cast<uint32_t>(nSection), 0);
    RedrawKeepingPosition();
}

// Clears the item and everything below it, or the whole tree for null. The item is cleared on its
// own because ForEachItem goes on to the siblings of its starting item; starting at the first
// child keeps the walk inside the branch.
void CAdvancedSearch::ClearBold(HTREEITEM hItem) {
    const auto clear = [this](HTREEITEM item) { m_TreeCtrl.SetItemState(item, 0, TVIS_BOLD); };
    if (hItem) {
        clear(hItem);
        ForEachItem(m_TreeCtrl, m_TreeCtrl.GetChildItem(hItem), clear);
    } else {
        ForEachItem(m_TreeCtrl, m_TreeCtrl.GetRootItem(), clear);
    }
}

// Opens the items on the way from each search term up to its top, for the plain and the qualified
// lists alike.
void CAdvancedSearch::OnShowSelected() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const SearchContext *context = doc ? doc->m_pSearchContext : nullptr;
    if (!context)
        return;
    for (const SearchTermList *terms :
         {&context->all_terms, &context->any_terms, &context->not_terms, &context->all_qualified_terms,
          &context->any_qualified_terms, &context->not_qualified_terms})
        for (uint32_t i = 0; i < terms->count; ++i) {
            // A keyword without a record starts from its nearest ancestor that has one.
            uint32_t k = static_cast<uint32_t>(terms->keywords[i]);
            // A keyword that is its own parent ends the climb by becoming 0; without that test the
            // loop would never leave it.
            while (k && !CvDbu_GetTS(k))
                k = CvDbu_GetParentKW(k) == k ? 0 : CvDbu_GetParentKW(k);
            // The limit of 64 steps ends the climb even if the parents form a ring. If 9 lies
            // under 4, 4 under 1, and 1 is its own parent, then 9, 4 and 1 are visited and k
            // becomes 0.
            for (int steps = 0; k && steps < 64; ++steps) {
                const perTreenode *node = CvDbu_GetTS(CvDbu_FindVisibleEquivalent(k));
                if (node && node->search_tree_item && m_TreeCtrl.IsItem(node->search_tree_item))
                    m_TreeCtrl.Expand(node->search_tree_item, TVE_EXPAND);
                const uint32_t parent = CvDbu_GetParentKW(k);
                k = parent == k ? 0 : parent;
            }
        }
}

// Starts at the selected item, or at the root without a selection. OnFindNext differs only in
// passing FALSE.
void CAdvancedSearch::OnFind() {
    HTREEITEM from = m_TreeCtrl.GetSelectedItem();
    m_TreeCtrl.FindTag(from ? from : m_TreeCtrl.GetRootItem(), TRUE, kFindDown);
}

void CAdvancedSearch::OnFindNext() {
    HTREEITEM from = m_TreeCtrl.GetSelectedItem();
    m_TreeCtrl.FindTag(from ? from : m_TreeCtrl.GetRootItem(), FALSE, kFindDown);
}

void CAdvancedSearch::OnNewSearch() {
    m_view.ResetSearch(1);
}

void CAdvancedSearch::OnRefresh() {
    // The search is not run again; the existing context is handed to the thumbstrip.
    if (CCorvaneDoc *doc = m_view.GetCorvaneDoc())
        doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 0, 3, nullptr);
}

// --- The tree's notices ----------------------------------------------------------------------------------

LRESULT CAdvancedSearch::OnTreeNotice(NMHDR *pHdr) {
    if (!pHdr)
        return 0;
    LRESULT result = 0;
    if (pHdr->code == TVN_ITEMEXPANDING)
        OnItemExpanding(*reinterpret_cast<NMTREEVIEWW *>(pHdr), result);
    else if (pHdr->code == TVN_ITEMEXPANDED)
        OnItemExpanded(*reinterpret_cast<NMTREEVIEWW *>(pHdr));
    // A nonzero answer to TVN_ITEMEXPANDING would forbid the expansion; OnItemExpanding leaves it
    // at 0 on every path.
    return result;
}

void CAdvancedSearch::OnItemExpanding(NMTREEVIEWW &nm, LRESULT &result) {
    result = 0;
    // The store's own expansions while it draws come back here, and so do those that revealing a drawn item
    // makes: they need no drawing of their own.
    if (m_nExpansionGuard || m_bExpanding || nm.action != TVE_EXPAND)
        return;
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const HTREEITEM item = nm.itemNew.hItem;
    if (!doc || !item)
        return;
    // Both guards are set before any drawing and cleared at the end. A return added in between
    // would leave them set, and later expansions would draw nothing.
    m_nExpansionGuard = 1;
    m_bExpanding = true;
    ++m_nExpansionDraws;
    const LPARAM data = static_cast<LPARAM>(m_TreeCtrl.GetItemData(item));
    // The root is tested first because its data of 0 fits neither of the other cases.
    if (item == m_TreeCtrl.GetRootItem()) {
        Draw(item, nullptr, 1);
    } else if (perTreenode *node = NodeOf(data)) {
        // The bit is set before the drawing, so the node already counts as expanded while its
        // children are made.
        node->display_flags |= kNodeExpandedBit;
        if (HTREEITEM drawn = Draw(item, node, 1))
            m_TreeCtrl.EnsureVisible(drawn);
    } else if (data & 1) {
        CvDb_ExpandSearchNode();
    }
    ShowCounts();
    m_nExpansionGuard = 0;
    m_bExpanding = false;
}

void CAdvancedSearch::OnItemExpanded(const NMTREEVIEWW &nm) {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const HTREEITEM item = nm.itemNew.hItem;
    if (!doc || !item)
        return;
    // The state is read from the tree and not from the notice, so one path serves both opening and
    // closing.
    const bool open = (m_TreeCtrl.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    const LPARAM data = static_cast<LPARAM>(m_TreeCtrl.GetItemData(item));
    // Sets or clears one bit and keeps the others: with bit 0x1000, a word of 0x1004 stays as it
    // is when open and becomes 0x4 when closed.
    const auto remember = [open](auto &word, auto bit) { word = open ? (word | bit) : (word & ~bit); };
    if (item == m_TreeCtrl.GetRootItem()) {
        if (doc->m_pSearchContext)
            remember(doc->m_pSearchContext->root_expanded_bits, kRootExpandedBit);
    } else if (perTreenode *node = NodeOf(data)) {
        remember(node->display_flags, kNodeExpandedBit);
    } else if (const uint32_t k = KeywordOf(data); k && doc->m_pSearchContext && doc->m_pSearchContext->status &&
                                                   k < doc->m_pSearchContext->keyword_count) {
        // The status array is indexed by keyword, hence the tests above for a nonzero keyword
        // below keyword_count.
        remember(doc->m_pSearchContext->status[k], kValueExpandedBit);
    }
}

void CAdvancedSearch::OnTreeClick(NMHDR *pNotifyStruct, LRESULT *pResult) {
    auto *nm = reinterpret_cast<NMTVCLICK *>(pNotifyStruct);
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || !nm || !nm->hItem)
        return;
    HTREEITEM item = nm->hItem;
    const LPARAM data = static_cast<LPARAM>(m_TreeCtrl.GetItemData(item));
    int result = 0;
    // The item goes in by address and may come back changed or null, so its data is read before
    // the call and it is tested again before being scrolled into view.
    doc->OnSearchTreeClick(nm->flags, &item, data, kTreeKind, &result, &doc->m_pSearchContext, &m_TreeCtrl, 0);
    if (pResult)
        *pResult = result;
    if (item)
        m_TreeCtrl.EnsureVisible(item);
}

// With A and B selected, a right click on B keeps both, while one on C makes C the whole selection
// for the commands. A click on no item keeps the selection as it is.
void CAdvancedSearch::GatherSelection(HTREEITEM hClicked) {
    m_selection.clear();
    // The walk runs in display order, so the front of m_selection is the topmost selected item,
    // which OnRanges and OnProperties rely on.
    ForEachItem(m_TreeCtrl, m_TreeCtrl.GetRootItem(), [this](HTREEITEM item) {
        if (m_TreeCtrl.GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED)
            m_selection.push_back(item);
    });
    if (hClicked && std::find(m_selection.begin(), m_selection.end(), hClicked) == m_selection.end())
        m_selection.assign(1, hClicked);
    m_hRightClicked = hClicked;
}

void CAdvancedSearch::BuildContextMenu(CMenu &menu) const {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const bool hiding = doc && doc->m_bHideRedundantSearchNodes;
    const auto add = [&menu](UINT id, const char *key) { menu.AppendMenu(MF_STRING, id, cvtext::Label(key).c_str()); };
    menu.CreatePopupMenu();
    add(32797, "Messages/Menus/All/Expand all nodes");
    add(32799, "Messages/Menus/All/Collapse all nodes");
    menu.AppendMenu(MF_SEPARATOR);
    add(32801, "Messages/Menus/All/No Auto Expand Leaves");
    // The label names what the command will do, the opposite of the present state, so the menu is
    // built afresh for each click.
    add(32873, hiding ? "Messages/Menus/All/Show nodes that have no effect"
                      : "Messages/Menus/All/Hide nodes that have no effect");
    add(32803, "Messages/Menus/All/Show Profile");
    // Splitting the selected range tags, and the first selected tag's properties.
    add(32805, "Messages/Menus/All/Ranges");
    add(32807, "Messages/Menus/All/Properties");
    menu.AppendMenu(MF_SEPARATOR);
    add(32850, "Messages/Menus/All/Show Files Containing");
}

void CAdvancedSearch::OnTreeRightClick(NMHDR *pNotifyStruct, LRESULT *pResult) {
    auto *nm = reinterpret_cast<NMTVCLICK *>(pNotifyStruct);
    if (pResult)
        *pResult = 1;
    GatherSelection(nm ? nm->hItem : nullptr);
    if (m_selection.empty() || !m_TreeCtrl.GetWnd())
        return;
    CMenu menu;
    BuildContextMenu(menu);
    POINT at = nm->ptAction;
    // The click is reported in the tree window's coordinates, but the menu is placed in screen
    // coordinates.
    m_TreeCtrl.GetWnd()->ClientToScreen(&at);
    // This dialog owns the menu, so its message map receives the chosen command, which then works
    // on m_selection.
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this);
}

// --- Context commands -------------------------------------------------------------------------------------

void CAdvancedSearch::OnExpandAllNodes() {
    for (HTREEITEM item : m_selection)
        if (m_TreeCtrl.IsItem(item))
            CvDbu_ExpandAllNodes(&m_TreeCtrl, item);
}

void CAdvancedSearch::OnShowProfile() {
    for (HTREEITEM item : m_selection) {
        if (!m_TreeCtrl.IsItem(item))
            continue;
        // A value stands for its nearest ancestor with a record.
        uint32_t k = KeywordOf(static_cast<LPARAM>(m_TreeCtrl.GetItemData(item)));
        while (k && !CvDbu_GetTS(k))
            k = CvDbu_GetParentKW(k) == k ? 0 : CvDbu_GetParentKW(k);
        const perTreenode *node = k ? CvDbu_GetTS(k) : nullptr;
        if (!node || !node->param_type)
            return;
        CV_PROFILE_T profile{};
        CvDb_CreateSubProfile(nullptr, 0, node->param_type, k, 0, &profile, 1, 0);
        CvMarkupFree(profile.images);
        CvMarkupFree(profile.values);
    }
}

void CAdvancedSearch::OnRanges() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || m_selection.empty())
        return;
    // Saved before the tags change, with the first selected item as the fallback. That is why the
    // end calls RedrawToSavedPosition: RedrawKeepingPosition would overwrite this position.
    SaveTreePosition(nullptr, m_selection.front());
    for (HTREEITEM item : m_selection) {
        const LPARAM data = m_TreeCtrl.IsItem(item) ? static_cast<LPARAM>(m_TreeCtrl.GetItemData(item)) : 0;
        const perTreenode *node = NodeOf(data);
        // Accepts values and nodes whose param_type is neither 0 nor 12. An item no longer in the
        // tree has data 0 and is skipped here too.
        if (!(data & 1) && !(node && node->param_type && node->param_type != 12))
            continue;
        if (CvDb_SplitAnalogKeyword())
            CvDb_RefreshSearchContext(&doc->m_pSearchContext);
        if (node && node->search_tree_item)
            m_TreeCtrl.Expand(node->search_tree_item, TVE_EXPAND);
    }
    CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CvDbE_DoSearch(&doc->m_pSearchContext);
    RedrawToSavedPosition();
}

void CAdvancedSearch::OnProperties() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || m_selection.empty() || !doc->m_pTagPropView)
        return;
    // The first selected tag's node.
    const HTREEITEM first = m_selection.front();
    perTreenode *node = m_TreeCtrl.IsItem(first) ? NodeOf(static_cast<LPARAM>(m_TreeCtrl.GetItemData(first))) : nullptr;
    // The root and value items have no node, so the command does nothing for them.
    if (!node)
        return;
    doc->m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(node), 1, 0, 0);
    doc->ShowPane(212, FALSE);
}

void CAdvancedSearch::OnShowFilesContaining() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || m_selection.empty())
        return;
    CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
    // Nodes and values both contribute their keyword; the root and items that have gone give 0 and
    // are left out.
    for (HTREEITEM item : m_selection)
        if (const uint32_t k =
                m_TreeCtrl.IsItem(item) ? KeywordOf(static_cast<LPARAM>(m_TreeCtrl.GetItemData(item))) : 0)
            CvMarkup_ModifyKwList(&keywords, k, 1, CV_KW_APPEND, "ssic");
    // A context covering fewer images than the store holds is refreshed first: 90 of 100 is
    // refreshed, 100 of 100 is used as it is.
    if (!doc->m_pSearchContext || doc->m_pSearchContext->image_count < CvDbE_GetNumImages())
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CvDbE_ShowImagesContaining(doc->m_pSearchContext, &keywords, 0);
    CvMarkup_FreeKwList(&keywords);
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 3, 0, nullptr);
}

void CAdvancedSearch::OnShowInChart() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    // Works on the item under the right click, not on the whole selection.
    if (doc && doc->m_pMetaDataView && m_hRightClicked && m_TreeCtrl.IsItem(m_hRightClicked))
        doc->m_pMetaDataView->ShowTagInChart(static_cast<LPARAM>(m_TreeCtrl.GetItemData(m_hRightClicked)));
}

void CAdvancedSearch::OnHideRedundantNodes() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    // Draw passes this flag on with each call, so a redraw is enough to apply it and the search
    // result stays untouched.
    doc->m_bHideRedundantSearchNodes = !doc->m_bHideRedundantSearchNodes;
    // The choice shows at once: the tree is drawn again where the user was.
    RedrawKeepingPosition();
}
