// CTagTreeCtrl: multiple selection. Ctrl toggles an item without moving the caret, Shift selects the
// visible items between the anchor and the clicked item, a plain click selects one item.
#include "tagtrees/tag_tree_ctrl.h"

#include "document/corvanedoc.h"
#include "tagtrees/tag_tree_view.h"

#include <QMetaObject>

namespace {

// The second extra mouse button's key flag.
constexpr UINT MK_XBUTTON2 = 0x0040;

} // namespace

// The count as the click leaves it, and again once the view has done its default processing.
void CTagTreeCtrl::RecountSelected() {
    m_nSelected = CountSelectedItems();
    if (m_pWnd && m_pWnd->GetSafeHwnd())
        QMetaObject::invokeMethod(
            m_pWnd->GetLifetimeContext(), [this] { m_nSelected = CountSelectedItems(); }, Qt::QueuedConnection);
}

void CTagTreeCtrl::SetPaneCurrentItem(HTREEITEM hItem) {
    if (m_treeKind == 3 && m_pDoc && m_pDoc->m_pTagTreeView)
        m_pDoc->m_pTagTreeView->m_hCurrentItem = hItem;
}

void CTagTreeCtrl::OnLButtonDown(UINT nFlags, POINT point) {
    // A press on an item's check box is the box's: the click that follows sets it, the selection stays.
    UINT where = 0;
    if (HitItem(point, &where) && (where & TVHT_ONITEMSTATEICON)) {
        DefaultHandling();
        return;
    }
    const bool modifiers = m_treeKind != 5;
    if (modifiers && (nFlags & MK_CONTROL)) {
        HTREEITEM hit = HitItem(point);
        SetPaneCurrentItem(hit);
        if (!hit) {
            DefaultHandling();
            RecountSelected();
            return;
        }
        const UINT newState = (GetItemState(hit, TVIS_SELECTED) & TVIS_SELECTED) ? 0 : TVIS_SELECTED | TVIS_FOCUSED;
        HTREEITEM caret = GetSelectedItem();
        const UINT caretState = caret ? GetItemState(caret, TVIS_SELECTED) : 0;
        if (caret == hit)
            Select(nullptr, TVGN_CARET);
        SetItemState(hit, newState, TVIS_SELECTED | TVIS_FOCUSED);
        if (caret && caret != hit)
            SetItemState(caret, caretState, TVIS_SELECTED);
        m_hAnchorItem = hit;
        m_nSelected = CountSelectedItems();
        return;
    }
    if (modifiers && (nFlags & MK_SHIFT)) {
        HTREEITEM hit = HitItem(point);
        if (!m_hAnchorItem)
            m_hAnchorItem = GetSelectedItem();
        if (hit && GetSelectedItem() == hit)
            Select(nullptr, TVGN_CARET);
        DefaultHandling();
        if (hit && m_hAnchorItem != hit) {
            SelectItemRange(m_hAnchorItem, hit);
            m_nSelected = CountSelectedItems();
            return;
        }
        RecountSelected();
        return;
    }
    HTREEITEM hit = HitItem(point);
    SetPaneCurrentItem(hit);
    if (hit && !(nFlags & (MK_MBUTTON | MK_XBUTTON2)) && !(GetItemState(hit, TVIS_SELECTED) & TVIS_SELECTED)) {
        ClearAllSelections();
        m_pWnd->SetFocus();
        SetItemState(hit, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
    }
    m_hAnchorItem = nullptr;
    DefaultHandling();
    RecountSelected();
}

BOOL CTagTreeCtrl::SelectItemRange(HTREEITEM hAnchor, HTREEITEM hClicked) {
    auto lock = Lock();
    Select(hClicked, TVGN_CARET);
    bool inRange = false, passed = false;
    HTREEITEM rangeEnd = nullptr;
    for (HTREEITEM item = GetFirstVisibleItem(); item; item = GetNextVisibleItem(item)) {
        if (!inRange && !passed && (item == hAnchor || item == hClicked)) {
            inRange = true;
            rangeEnd = item == hAnchor ? hClicked : hAnchor;
        }
        if (inRange) {
            SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
            if (item == rangeEnd) {
                inRange = false;
                passed = true;
            }
        } else if (GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED) {
            SetItemState(item, 0, TVIS_SELECTED);
        }
    }
    return inRange || passed ? TRUE : FALSE;
}
