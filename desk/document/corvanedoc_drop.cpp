// The drop of the move list at the drop fields. The analysis that offers candidates and the execution of
// a chosen candidate come with the tree reorganisation; so far no candidate is found and nothing is
// performed, while the choice among candidates already offered works. The drag tracking over the trees
// so far knows drops into an item only; before and after an item come with the tree reorganisation.
#include "document/corvanedoc.h"

#include "cvmarkup/dates.h"
#include "cvstore/active_tree.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/drop_choice_dlg.h"
#include "tagtrees/tag_tree_view.h"

int CCorvaneDoc::ProcessDrop(perTreenode *node, int *result, int, std::uint64_t, int mode) {
    if (result)
        *result = 0;
    if (node) {
        m_DraggedItems.Clear();
        CvMarkup_ModifyKwList(&m_DraggedItems.items, reinterpret_cast<uintptr_t>(node), 1, CV_KW_APPEND, "dadl");
    }
    if (mode & 1) {
        CvMarkup_FreeKwAllocList(&m_DropCandidates);
        m_DropCandidates = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
        m_Drop.nChosenOption = -1;
    }
    if ((mode & 2) && m_DropCandidates.count > 0) {
        SetStatusText(reinterpret_cast<LPCWSTR>(m_DropCandidates.keys[0]));
        m_Drop.nChosenOption = 0;
    }
    return 0;
}

void CCorvaneDoc::ConfirmDrop(int source, perTreenode **placed) {
    m_nDragKind = source;
    m_nDropTime = 0;
    if (!m_Drop.pTargetNode)
        return;
    ProcessDrop(nullptr, nullptr, m_nCopyMode, 0, source == CV_TREE_ACTIVE ? 3 : 1);
    const int count = m_DropCandidates.count;
    if (count == 0)
        return;
    // From the TagSet tree the first candidate is taken without asking; elsewhere the user chooses.
    if (source != CV_TREE_ACTIVE && count > 1) {
        CDropChoiceDlg choice(this);
        choice.m_pDoc = this;
        if (choice.DoModal() != IDOK)
            return;
    } else if (count == 1 || source == CV_TREE_ACTIVE) {
        SetStatusText(reinterpret_cast<LPCWSTR>(m_DropCandidates.keys[0]));
        m_Drop.nChosenOption = 0;
    }
    const int zone = m_nLocalTimeZone.load() - 24;
    char stamp[64] = {};
    m_nDropTime = CvMarkup_GetTimeString(stamp, sizeof stamp, 0, zone / 2, 30 * (zone % 2));
    int result = 0;
    ProcessDrop(placed ? *placed : nullptr, &result, m_nCopyMode, m_nDropTime, 4);
    if (source == CV_TREE_ACTIVE)
        CvDb_SetWasActiveTreeChanged();
}

void CCorvaneDoc::OnTreeDragOver(UINT, int x, int y, int kind) {
    if (!m_bDragging)
        return;
    CTagTreeCtrl *tree = nullptr;
    if (kind == CV_TREE_ACTIVE && m_pActiveTreeView)
        tree = &m_pActiveTreeView->m_TreeCtrl;
    else if (kind == CV_TREE_ALL_TAGS && m_pTagTreeView)
        tree = &m_pTagTreeView->m_tree;
    if (!tree) {
        CWnd::ReleaseCapture();
        return;
    }
    m_Drop.pDropTree = tree;
    m_Drop.nDropKind = kind;
    m_hDropRootItem = tree->GetRootItem();
    m_Drop.pTargetNode = nullptr;
    m_Drop.hDropItem = nullptr;
    m_Drop.nDropPosition = 0;
    CTagTreeWnd *wnd = tree->GetWnd();
    const HTREEITEM item = wnd && wnd->GetSafeHwnd() ? wnd->HitTest(POINT{x, y}) : nullptr;
    if (!item || item == m_hDragSourceItem)
        return;
    const DWORD_PTR data = tree->GetItemData(item);
    // An attractor item takes no drop.
    if ((data & 7) == 3)
        return;
    if (kind == CV_TREE_ACTIVE && !m_pActiveTreeView->IsValidDropTarget(item))
        return;
    // A drop into the item: after its last child.
    m_Drop.hDropItem = item;
    m_Drop.pTargetNode = TreeNodeOf(data);
    m_Drop.nTargetKeyword = m_Drop.pTargetNode ? m_Drop.pTargetNode->keyword : 0;
    m_Drop.nPrevSiblingKeyword = m_Drop.nNextSiblingKeyword = 0;
    m_Drop.nDropPosition = static_cast<std::uint32_t>(-1);
    tree->DrawDropMarker(item, FALSE, TRUE);
}
