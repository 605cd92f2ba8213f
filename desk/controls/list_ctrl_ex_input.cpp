// The extended list's input: hot tracking and the two tips under the mouse, check boxes by click and
// space, the Ctrl+numpad-plus sizing of the label columns, focus, leaving and the wheel rule.
#include "controls/list_ctrl_ex.h"

#include "controls/label_tip_ctrl.h"
#include "controls/list_ctrl_ex_internal.h"
#include "cvplatformgui/popups.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_ADD = 0x6B;
// With none of these styles set, OnMouseMove leaves the hot row and the cursor alone.
constexpr DWORD kActivation = LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE | LVS_EX_UNDERLINEHOT;

LPARAM PointParamOf(const QPoint &p) {
    // Screen coordinates can be negative on a monitor left of or above the primary one. Going
    // through short keeps the sign in the 16 bits: -5 is packed as 0xFFFB and reads back as -5.
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x())), static_cast<WORD>(static_cast<short>(p.y())));
}

// What the platform's window does not deliver as messages: the viewport's mouse and wheel (a scroll
// area's own events), the keypad plus and the release of Ctrl.
class CvListExInput : public QObject {
public:
    CvListExInput(CListCtrlEx *list, QTableView *view)
        : QObject(view), list_(list), view_(view), alive_(list->GetLifetimeContext()) {}

protected:
    // One filter serves both the view, for keys, and its viewport, for painting, mouse and wheel.
    // Returning true keeps the event from the view; false lets the view handle it as well.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!alive_)
            return false;
        if (watched == view_)
            return Key(event);
        switch (event->type()) {
        case QEvent::Paint:
            // The sort column's strip is tinted the whole height down, below the last row too; the
            // cells paint over it.
            list_->PaintTintStrip();
            return false;
        case QEvent::MouseMove: {
            const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
            list_->OnMouseMove(0, POINT{p.x(), p.y()});
            return false;
        }
        case QEvent::MouseButtonPress:
        // Qt reports the second press of a quick pair as a double click instead of a press. Taking
        // both lets two fast clicks on a check box toggle it twice.
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(event);
            const QPoint p = me->position().toPoint();
            if (me->button() == Qt::LeftButton && list_->OnCheckPress(POINT{p.x(), p.y()})) {
                // The view never saw this press, so the release that belongs to it is withheld
                // too.
                swallowRelease_ = true;
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (swallowRelease_) {
                swallowRelease_ = false;
                return true;
            }
            return false;
        case QEvent::Wheel: {
            auto *we = static_cast<QWheelEvent *>(event);
            // The wheel message carries screen coordinates, unlike the mouse messages above, which
            // use viewport ones.
            const QPoint global = we->globalPosition().toPoint();
            UINT keys = (we->modifiers() & Qt::ControlModifier) ? MK_CONTROL : 0U;
            keys |= (we->modifiers() & Qt::ShiftModifier) ? MK_SHIFT : 0U;
            // Qt counts 120 for a wheel notch, as the platform does, so the delta passes unscaled.
            // A result of TRUE stops the view from scrolling.
            return list_->OnMouseWheel(keys, static_cast<short>(we->angleDelta().y()), POINT{global.x(), global.y()});
        }
        default:
            return false;
        }
    }

private:
    // Translates the three keys the list cares about and leaves all others to the view. Releases
    // are reported but never withheld.
    bool Key(QEvent *event) {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto *ke = static_cast<QKeyEvent *>(event);
        UINT vk = 0;
        if (ke->key() == Qt::Key_Control)
            vk = VK_CONTROL;
        else if (ke->key() == Qt::Key_Space)
            vk = VK_SPACE;
        else if (ke->key() == Qt::Key_Plus && (ke->modifiers() & Qt::KeypadModifier))
            vk = VK_ADD;
        if (!vk)
            return false;
        if (event->type() == QEvent::KeyRelease) {
            list_->OnKeyUp(vk);
            return false;
        }
        return list_->HandleKeyDown(vk);
    }

    CListCtrlEx *list_;
    QTableView *view_;
    QPointer<QObject> alive_;
    bool swallowRelease_ = false;
};

} // namespace

namespace cvdesk {

void ListExAttach(CListCtrlEx *list, QTableView *view) {
    ListExPaint(list, view);
    // Parented to the view, so it is deleted with it.
    auto *input = new CvListExInput(list, view);
    view->viewport()->installEventFilter(input);
    view->installEventFilter(input);
    // Without tracking, Qt sends moves only while a button is held, and neither the hot row nor
    // the tips would follow the mouse.
    view->setMouseTracking(true);
    view->viewport()->setMouseTracking(true);
    QHeaderView *header = view->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The lifetime context is the receiver in these connections, so they end when it is destroyed
    // and the lambdas cannot run with a dead list.
    QObject::connect(header, &QHeaderView::customContextMenuRequested, list->GetLifetimeContext(),
                     [list, header](const QPoint &pos) { list->ShowHeaderMenu(header->viewport()->mapToGlobal(pos)); });
    // A column dragged by the user takes its new place among the logical orders.
    QObject::connect(header, &QHeaderView::sectionMoved, list->GetLifetimeContext(), [list, header] {
        // Moves made by the list itself raise this signal too and must not be read back as the
        // user's.
        if (list->m_bHeaderSync)
            return;
        std::vector<int> orders;
        // The entry at a logical index is that column's visual place. If the last of three columns
        // is dragged to the front, the screen shows 2, 0, 1 and the orders become 1, 2, 0.
        for (int c = 0; c < list->GetColumnCount(); ++c)
            orders.push_back(header->visualIndex(c));
        list->TakeOrders(orders);
        list->CtlRedrawList();
    });
    QObject::connect(header, &QHeaderView::sectionHandleDoubleClicked, list->GetLifetimeContext(),
                     [list](int section) { list->OnDividerDoubleClick(section); });
}

} // namespace cvdesk

// --- Keys ------------------------------------------------------------------------------------------------------

bool CListCtrlEx::HandleKeyDown(UINT nChar) {
    // Ctrl and keypad plus are taken only while the label is shown in a leftmost column other than
    // column 0; otherwise both go on to the view.
    const bool labelMoved = m_bLeftmostLabel && LeftmostColumn() != 0;
    if (nChar == VK_CONTROL && labelMoved) {
        m_bControlKeyDown = 1;
        return true;
    }
    if (nChar == VK_SPACE && (m_dwExtendedStyle & LVS_EX_CHECKBOXES)) {
        const QTableView *view = GetTableView();
        const int focused = view && view->currentIndex().isValid() ? view->currentIndex().row() : -1;
        // With no current row, space is left to the view.
        if (focused < 0)
            return false;
        ToggleCheck(focused);
        CtlRedraw();
        return true;
    }
    // Relies on the earlier Ctrl press having set m_bControlKeyDown; the modifiers of the plus key
    // itself are not looked at.
    if (nChar == VK_ADD && m_bControlKeyDown && labelMoved) {
        SizeColumnsToTexts();
        return true;
    }
    return false;
}

void CListCtrlEx::OnKeyUp(UINT nChar) {
    // Cleared whatever the column layout, so a change of order while Ctrl is held does not leave
    // the flag set.
    if (nChar == VK_CONTROL)
        m_bControlKeyDown = 0;
}

// Measures the text of every row, so the cost grows with the list. Column 0 and an empty list use
// a lead of 6: a widest text of 80 gives 80 + 6 + 6 = 92.
int CListCtrlEx::LabelColumnTextWidth(int nCol) const {
    int widest = 0;
    for (int i = 0; i < GetItemCount(); ++i)
        widest = std::max(widest, GetStringWidth(GetItemText(i, nCol)));
    int lead = 6;
    CellParts parts;
    if (nCol != 0 && GetItemCount() > 0 && GetCellParts(0, nCol, parts))
        lead = parts.label.left - parts.bounds.left + 2;
    return widest + lead + 6;
}

void CListCtrlEx::SizeColumnsToTexts() {
    const int leftmost = LeftmostColumn();
    for (int c : OrderArray()) {
        if (!IsDisplayed(c))
            continue;
        // Widths go directly to the base view's SetColumnWidth, not through this class's own
        // version.
        if (c == leftmost || c == 0)
            CListCtrlView::SetColumnWidth(c, LabelColumnTextWidth(c));
        else
            CListCtrlView::SetColumnWidth(c, LVSCW_AUTOSIZE);
    }
}

void CListCtrlEx::OnDividerDoubleClick(int nCol) {
    // Qt has sized the column by its contents; the label columns are sized by their texts and lead.
    const int leftmost = LeftmostColumn();
    // When the label is not kept leftmost, the width Qt has just set stands.
    if (m_bLeftmostLabel && (nCol == leftmost || (nCol == 0 && leftmost != 0)))
        CListCtrlView::SetColumnWidth(nCol, LabelColumnTextWidth(nCol));
}

// --- Mouse ------------------------------------------------------------------------------------------------------

BOOL CListCtrlEx::OnCheckPress(POINT point) {
    if (!(m_dwExtendedStyle & LVS_EX_CHECKBOXES))
        return FALSE;
    LVHITTESTINFO hit;
    hit.pt = point;
    // The flag is compared whole and not masked, because LVHT_ONITEM, reported for the empty part
    // of a cell, contains the state icon's bit as well.
    if (SubItemHitTest(&hit) < 0 || hit.flags != LVHT_ONITEMSTATEICON)
        return FALSE;
    ToggleCheck(hit.iItem);
    CtlRedraw();
    return TRUE;
}

void CListCtrlEx::OnMouseMove(UINT, POINT point) {
    m_bTrackingLeave = 1;
    LVHITTESTINFO hit;
    hit.pt = point;
    // The return value is not needed: a miss leaves -1 in the item and LVHT_NOWHERE in the flags,
    // which the code below and UpdateTips test.
    SubItemHitTest(&hit);
    if (m_dwExtendedStyle & kActivation) {
        int hot = -1;
        const bool onPart = hit.iItem >= 0 && (hit.flags & (LVHT_ONITEMICON | LVHT_ONITEMLABEL)) &&
                            ((m_dwExtendedStyle & LVS_EX_FULLROWSELECT) || hit.iSubItem == LabelColumn());
        const bool selected = hit.iItem >= 0 && (GetItemState(hit.iItem, LVIS_SELECTED) & LVIS_SELECTED);
        // One-click activation makes any row hot, two-click activation only a row that is already
        // selected.
        if (onPart && ((m_dwExtendedStyle & LVS_EX_ONECLICKACTIVATE) ||
                       ((m_dwExtendedStyle & LVS_EX_TWOCLICKACTIVATE) && selected)))
            hot = hit.iItem;
        // Redraws only when the hot row changes; otherwise each mouse move would repaint the list.
        if (hot != m_nHotItem) {
            m_nHotItem = hot;
            if (QTableView *view = GetTableView())
                view->viewport()->setCursor(hot >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
            CtlRedraw();
        }
    }
    if (m_bTipsActive)
        UpdateTips(hit, point);
}

// Compares the hit with the cell and flag remembered from the last call and rebuilds the tips only
// on a difference. The label tip shows a cell's text in place, the information tip what GetToolTip
// returns.
void CListCtrlEx::UpdateTips(const LVHITTESTINFO &hit, POINT point) {
    const bool onItem = hit.flags != LVHT_NOWHERE && hit.iItem >= 0 && hit.iSubItem >= 0;
    QWidget *tip = m_pLabelTip ? m_pLabelTip->GetWidget() : nullptr;
    // The label tip can cover the cell it belongs to. While the pointer is inside it and still
    // over the same row, it stays as it is, even if another column lies beneath.
    if (m_bLabelTipShown && onItem && hit.iItem == m_nTipItem && tip) {
        const QPoint global = GetTableView()->viewport()->mapToGlobal(QPoint(point.x, point.y));
        if (tip->geometry().contains(global))
            return;
    }
    if (!onItem) {
        if (m_bLabelTipShown) {
            m_pLabelTip->Activate(FALSE);
            m_bLabelTipShown = FALSE;
        } else if (m_pToolTip) {
            m_pToolTip->Activate(FALSE);
        }
        // Forgetting the cell makes a return to it count as new, so its tip is shown again.
        m_nTipFlags = 0;
        m_nTipItem = -1;
        m_nTipSubItem = -1;
        return;
    }
    if (hit.iItem == m_nTipItem && hit.iSubItem == m_nTipSubItem && hit.flags == m_nTipFlags)
        return;
    // Must be taken before m_nTipItem is overwritten further down.
    const bool sameItem = hit.iItem == m_nTipItem;
    m_bLabelTipShown = FALSE;
    // Only the label text is cleared. The information text is kept, since in per-row mode it is
    // not asked for again within the same row.
    m_strLabelTip.clear();
    if (m_bInfoTips) {
        if (m_bPerCellTips) {
            BOOL asLabel = FALSE;
            m_strInfoTip = GetToolTip(hit.iItem, hit.iSubItem, hit.flags, asLabel);
            // A text wanted as a label tip is moved over, which leaves the information text empty
            // and so hides that tip below. If the text is empty, neither is shown on its account.
            if (asLabel) {
                m_strLabelTip = m_strInfoTip;
                m_strInfoTip.clear();
                m_bLabelTipShown = !m_strLabelTip.empty();
            }
        } else if (!sameItem) {
            m_strInfoTip = GetToolTip(hit.iItem);
        }
    }
    RECT label;
    // An owner's label text has precedence; the cell's own text is considered only when there is
    // none and the pointer is on the text itself.
    if (m_bLabelTips && m_strLabelTip.empty() && hit.flags == LVHT_ONITEMLABEL &&
        GetSubItemRect(hit.iItem, hit.iSubItem, LVIR_LABEL, &label)) {
        const std::u16string text = GetItemText(hit.iItem, hit.iSubItem);
        if (NeedsLabelTip(GetStringWidth(text), LeftTextInset(hit.iSubItem), RightTextInset(hit.iSubItem), label)) {
            m_strLabelTip = text;
            m_bLabelTipShown = TRUE;
        }
    }
    m_nTipFlags = hit.flags;
    m_nTipSubItem = hit.iSubItem;
    if (m_pLabelTip) {
        if (m_bLabelTipShown) {
            // The tip stands over the cell now under the mouse.
            m_nTipItem = hit.iItem;
            m_pLabelTip->UpdateTipText(m_strLabelTip);
            m_pLabelTip->Activate(TRUE);
        } else {
            m_pLabelTip->Activate(FALSE);
        }
    }
    // Within one row the per-row tip has not changed, so it is not activated anew for each column
    // crossed.
    if (m_bInfoTips && !m_bPerCellTips && sameItem)
        return;
    m_nTipItem = hit.iItem;
    if (!m_pToolTip)
        return;
    if (m_strInfoTip.empty()) {
        m_pToolTip->Activate(FALSE);
    } else {
        m_pToolTip->UpdateTipText(m_strInfoTip.c_str(), this);
        m_pToolTip->Activate(TRUE);
    }
}

LRESULT CListCtrlEx::OnMouseLeave(WPARAM, LPARAM) {
    m_bTrackingLeave = 0;
    // The remembered cell is dropped so that coming back to it starts a new tip.
    m_bLabelTipShown = FALSE;
    m_nTipFlags = 0;
    m_nTipItem = -1;
    m_nTipSubItem = -1;
    if (m_pLabelTip)
        m_pLabelTip->Activate(FALSE);
    Default();
    return 0;
}

// FALSE leaves the wheel to the view, which is the case for every list that is not a thumbstrip. A
// thumbstrip without a document forwards the wheel like one whose pane is not under the mouse, and
// TRUE is returned even if there is no parent to receive it.
BOOL CListCtrlEx::OnMouseWheel(UINT nFlags, short zDelta, POINT pt) {
    // The thumbstrip scrolls only while its own pane is under the mouse; otherwise the pane that is
    // scrolls, through the parent.
    if (!IsThumbStrip() || (m_pDocument && m_pDocument->GetPaneUnderMouse() == kThumbStripScrollPane))
        return FALSE;
    if (CWnd *parent = GetParent())
        parent->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(nFlags), static_cast<WORD>(zDelta)),
                            PointParamOf(QPoint(pt.x, pt.y)));
    return TRUE;
}

// --- Focus ------------------------------------------------------------------------------------------------------

void CListCtrlEx::OnSetFocus(CWnd *pOldWnd) {
    CListCtrlView::OnSetFocus(pOldWnd);
    // Starting at -1 makes the search include row 0. The focus mark goes to the first selected
    // row; with no selection nothing is marked here.
    const int first = GetNextItem(-1, LVNI_SELECTED);
    if (first >= 0)
        SetItemState(first, LVIS_FOCUSED, LVIS_FOCUSED);
    m_bCheckTopmost = 1;
}

void CListCtrlEx::OnKillFocus(CWnd *pNewWnd) {
    CListCtrlView::OnKillFocus(pNewWnd);
    const int first = GetNextItem(-1, LVNI_SELECTED);
    // A state of 0 under the LVIS_FOCUSED mask clears that bit alone, so the row stays selected.
    if (first >= 0)
        SetItemState(first, 0, LVIS_FOCUSED);
    m_bLabelTipShown = FALSE;
    m_nTipItem = -1;
    m_nTipSubItem = -1;
    m_nTipFlags = 0;
    if (m_pLabelTip)
        m_pLabelTip->Activate(FALSE);
}
