// The All Tags pane's set-up and what its tree tells it: the display flags from the settings, one level
// more drawn below an item as it opens, the selection collected for the commands, the scroll position kept
// across rebuilds and the TagSet branch that leaves with an unchecked node.
#include "tagtrees/tag_tree_view.h"

#include "cvmarkup/kwlist.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "shell/child_frm.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tree_items.h"

namespace {

// The icon modes that a saved mask may start the pane in; any other start shows the active icons.
constexpr DWORD kStartModes = CTagTreeView::kActiveIcons | CTagTreeView::kOwnershipIcons |
                              CTagTreeView::kCompartmentIcons | CTagTreeView::kGuidanceIcons |
                              CTagTreeView::kDataTypeIcons;

} // namespace

void CTagTreeView::OnInitialUpdate() {
    if (m_bInitialized)
        return;
    m_bInitialized = 1;
    CHelpFormView::OnInitialUpdate();
    CCorvaneDoc *doc = GetCorvaneDoc() ? GetCorvaneDoc() : dynamic_cast<CCorvaneDoc *>(GetDocument());
    m_hCurrentItem = m_hNewItem = nullptr;
    const auto saved = static_cast<DWORD>(CfgNum("TagTreeToolbarMask"));
    m_tree.m_displayFlags = (saved & kStartModes) ? saved : kActiveIcons;
    m_pendingCreateKind = 0;
    m_tree.m_pDoc = doc;
    m_tree.m_treeSlot = 0;
    m_tree.m_treeKind = CV_TREE_ALL_TAGS;
    m_savedTopData = m_savedItemData = 0;
    m_savedTopTree = m_savedItemTree = 0;
    if (!m_pImageList) {
        m_pImageList = std::make_unique<CImageList>();
        m_pImageList->Create(16, 16);
        m_tree.BuildIconImageList(m_pImageList.get());
    }
    if (CTagTreeWnd *wnd = m_tree.GetWnd(); wnd && wnd->GetSafeHwnd())
        wnd->ModifyStyle(0, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES);
    if (HTREEITEM root = m_tree.GetRootItem())
        m_tree.ExpandItemAndChildren(root);
    UpdateBars();
}

void CTagTreeView::UpdateBars() {
    auto *frame = dynamic_cast<CChildFrm *>(GetParent());
    if (!frame)
        return;
    for (CXTPToolBar *bar : {frame->GetToolBar(), frame->GetModeratorToolBar()})
        if (bar)
            bar->UpdateButtons(TRUE);
}

// ---- what other code calls ----

void CTagTreeView::SaveScrollPosition(HTREEITEM item) {
    CTagTreeWnd *wnd = m_tree.GetWnd();
    const HTREEITEM top = wnd && wnd->GetSafeHwnd() ? wnd->HitTest(POINT{2, 2}) : m_tree.GetFirstVisibleItem();
    m_savedTopData = top ? m_tree.GetItemData(top) : 0;
    m_savedTopTree = CV_TREE_ALL_TAGS;
    if (item) {
        m_savedItemData = m_tree.GetItemData(item);
        m_savedItemTree = CV_TREE_ALL_TAGS;
    }
}

int CTagTreeView::RestoreScrollPosition() {
    for (auto [data, kind] : {std::pair{m_savedTopData, m_savedTopTree}, std::pair{m_savedItemData, m_savedItemTree}}) {
        perTreenode *node = kind == CV_TREE_ALL_TAGS ? TreeNodeOf(data) : nullptr;
        if (node && node->all_tags_item && m_tree.IsItem(node->all_tags_item)) {
            m_tree.EnsureVisible(node->all_tags_item);
            return 1;
        }
    }
    return 0;
}

int CTagTreeView::RefreshActiveTreeBranch(perTreenode *node) {
    if (!TreeNodeOf(reinterpret_cast<DWORD_PTR>(node)))
        return 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    CActiveTreeView *active = doc ? doc->m_pActiveTreeView : nullptr;
    if (!active)
        return 0;
    // The ring member that holds the TagSet item; none when the ring comes back round or ends.
    perTreenode *member = node;
    while (member && !member->active_tree_item) {
        member = member->equivalence_link ? CvDbu_GetTS(member->equivalence_link) : nullptr;
        if (member == node)
            return 0;
    }
    if (!member)
        return 0;
    CvDbu_ClearSubTree(&active->m_TreeCtrl, member->active_tree_item, CV_TREE_ACTIVE, 0, 1, &m_tree, nullptr);
    return 0;
}

int CTagTreeView::IsBlankText(const char16_t *text) {
    for (; text && *text; ++text)
        if (*text != u' ' && *text != u'\r' && *text != u'\n' && *text != u'\t')
            return 0;
    return 1;
}

HTREEITEM CTagTreeView::FilterDropTarget(HTREEITEM item) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    return doc && item == doc->m_hDragSourceItem ? nullptr : item;
}

void CTagTreeView::RevealNode(perTreenode **node, BOOL bExpand) {
    if (!node || !TreeNodeOf(reinterpret_cast<DWORD_PTR>(*node)))
        return;
    *node = CvDbE_GetVisibleEquivalentTS(*node);
    CCorvaneDoc *doc = GetCorvaneDoc();
    const auto itemOf = [this](const perTreenode *n) {
        return n->all_tags_item && m_tree.IsItem(n->all_tags_item) ? n->all_tags_item : nullptr;
    };
    if (!doc || itemOf(*node))
        return;
    // The path runs from the node up to its root; the nearest node on the way up that has an item is where
    // the drawing starts, else the tree's root item stands for the level above the path.
    CV_KWLIST_STRUCT_T path{0, 0, 1, nullptr, nullptr};
    CvDbE_MakeTagPath(*node, &path);
    const auto at = [&path](int i) { return reinterpret_cast<perTreenode *>(path.keys[i]); };
    int drawn = 0;
    while (drawn < path.count && !itemOf(at(drawn)))
        ++drawn;
    ModerationLanguages languages(*doc);
    // Each level's parent draws its children over the items it has (refresh 2, one level), so that the
    // items already there keep their selection and the missing child gets its item.
    for (int i = drawn - 1; i >= 0; --i) {
        perTreenode *parent = i + 1 < path.count ? at(i + 1) : nullptr;
        const HTREEITEM parentItem = parent ? itemOf(parent) : m_tree.GetRootItem();
        if (!parentItem)
            break;
        std::int32_t reserved = 0, busy = 0;
        CvDbT_DrawTree(0, nullptr, &m_tree, parentItem, TVI_LAST, parent, parent ? parent->keyword : 0,
                       CV_TREE_ALL_TAGS, doc->m_bNonZeroSkill, 1, nullptr, 2, nullptr, &doc->m_AdditionalUserNames,
                       &reserved, &busy, doc->m_Languages[LANG_UI].utf8, &languages.list);
        const HTREEITEM made = itemOf(at(i));
        if (!made)
            break;
        if (bExpand)
            m_tree.Expand(made, TVE_EXPAND);
    }
    CvMarkup_FreeKwList(&path);
}

// ---- the tree's notices ----

void CTagTreeView::OnItemExpanding(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    const auto *nm = reinterpret_cast<const NMTREEVIEWW *>(pNMHDR);
    const HTREEITEM item = nm->itemNew.hItem;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !item || nm->action == TVE_COLLAPSE || (m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED))
        return;
    // Each child shows whether it has children of its own: one more level, drawn now and not before. The
    // drawing goes over the items already there (refresh 2), so drawn items keep their selection.
    ModerationLanguages languages(*doc);
    m_tree.SetRedraw(FALSE);
    for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child)) {
        perTreenode *node = TreeNodeOf(m_tree.GetItemData(child));
        if (!node)
            continue;
        std::int32_t reserved = 0, busy = 0;
        CvDbT_DrawTree(0, nullptr, &m_tree, child, TVI_LAST, node, node->keyword, CV_TREE_ALL_TAGS,
                       doc->m_bNonZeroSkill, 1, nullptr, 2, nullptr, &doc->m_AdditionalUserNames, &reserved, &busy,
                       doc->m_Languages[LANG_UI].utf8, &languages.list);
    }
    m_tree.SetRedraw(TRUE);
}

void CTagTreeView::OnKillFocus(NMHDR *, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->m_pTabView && doc->m_pTabView->m_bGrowingTab)
        doc->m_pTabView->m_bGrowingTab = 0;
    if (CTagTreeWnd *wnd = m_tree.GetWnd(); wnd && wnd->GetSafeHwnd())
        wnd->UpdateWindow();
}

void CTagTreeView::OnSelChanged(NMHDR *, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || m_tree.m_bClearing)
        return;
    m_hCurrentItem = m_tree.GetSelectedItem();
    if (!m_hCurrentItem)
        return;
    if (perTreenode *node = TreeNodeOf(m_tree.GetItemData(m_hCurrentItem)))
        ShowNodeInPanes(node);
    CollectSelection();
}

void CTagTreeView::ShowNodeInPanes(perTreenode *node) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !node)
        return;
    if (doc->m_pTagPropView)
        doc->m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(node), 0, 0, 0);
    doc->ShowHelpForNode(node);
}

// ---- the selection as the commands read it ----

void CTagTreeView::CollectSelection() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    selection.count = 0;
    doc->m_nSelectionSource = CV_TREE_ALL_TAGS;
    CollectSelectedTreeItems(&selection, &m_tree, m_tree.GetRootItem());
}

std::vector<perTreenode *> CTagTreeView::SelectedNodes() const {
    std::vector<perTreenode *> nodes;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return nodes;
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    for (int i = 0; i < selection.count; ++i) {
        const auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]);
        if (perTreenode *node = m_tree.IsItem(item) ? TreeNodeOf(m_tree.GetItemData(item)) : nullptr)
            nodes.push_back(node);
    }
    return nodes;
}

perTreenode *CTagTreeView::CurrentNode() const {
    return m_hCurrentItem && m_tree.IsItem(m_hCurrentItem) ? TreeNodeOf(m_tree.GetItemData(m_hCurrentItem)) : nullptr;
}
