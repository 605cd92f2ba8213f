// CTagTreeCtrl: what the document's drag-over handling asks of a tree: the zone of a point, the item
// under it and the insertion or drop marker, which the window draws after its items.
#include "tagtrees/tag_tree_ctrl.h"

#include <algorithm>

namespace {

// Answers drag questions in coordinates that start at the parent's window corner, borders
// included. GetDragZone only classifies a point, while HitTestFromParent shifts it into the tree
// and asks HitItem. DrawDropMarker stores its rectangle in m_rcDropMark and invalidates the window
// only when that rectangle changed.
bool SameRect(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

int CTagTreeCtrl::GetDragZone(int x, int y) const {
    if (!m_pWnd || !m_pWnd->GetSafeHwnd())
        return 7;
    RECT tree{};
    m_pWnd->GetWindowRect(&tree);
    if (CWnd *parent = m_pWnd->GetParent()) {
        RECT outer{};
        parent->GetWindowRect(&outer);
        tree = RECT{tree.left - outer.left, tree.top - outer.top, tree.right - outer.left, tree.bottom - outer.top};
    }
    const bool rows = y >= tree.top && y <= tree.bottom;
    // Zone 0 is inside, edges included; 2 is above, 4 below, 5 left and 6 right. Points diagonally
    // beyond a corner get 7, as does a tree without a window.
    if (x >= tree.left && x <= tree.right)
        return y < tree.top ? 2 : y > tree.bottom ? 4 : 0;
    if (x < tree.left)
        return rows ? 5 : 7;
    return rows ? 6 : 7;
}

HTREEITEM CTagTreeCtrl::HitTestFromParent(int x, int y, UINT *pFlags) const {
    if (!m_pWnd || !m_pWnd->GetSafeHwnd())
        return HitItem(POINT{x, y}, pFlags);
    RECT tree{};
    m_pWnd->GetWindowRect(&tree);
    POINT pt{x, y};
    if (CWnd *parent = m_pWnd->GetParent()) {
        RECT outer{};
        parent->GetWindowRect(&outer);
        // With the parent's left at 100 and the tree's at 130, x 50 becomes 20.
        pt = POINT{x - (tree.left - outer.left), y - (tree.top - outer.top)};
    }
    return HitItem(pt, pFlags);
}

BOOL CTagTreeCtrl::DrawDropMarker(HTREEITEM hItem, BOOL bAfter, BOOL bOnto) {
    RECT label{};
    if (!hItem || !m_pWnd || !m_pWnd->GetItemRect(hItem, &label, TRUE))
        return FALSE;
    RECT mark = label;
    // bAfter takes precedence over bOnto; with neither set the mark is a flat line at the label's
    // top.
    if (bAfter)
        mark.top = mark.bottom = label.bottom - 1;
    else if (!bOnto)
        mark.top = mark.bottom = label.top + 1;
    if (!SameRect(mark, m_rcDropMark)) {
        RECT old = m_rcDropMark;
        // A flat mark has equal top and bottom, so it gets one row to keep the rectangle from
        // being empty.
        old.bottom = std::max(old.bottom, old.top + 1);
        m_pWnd->InvalidateRect(&old, TRUE);
        m_pWnd->Invalidate(TRUE);
        m_rcDropMark = mark;
    }
    return TRUE;
}
