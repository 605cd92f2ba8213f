// The label tip's window and its placement over the owner's tip cell.
#include "controls/label_tip_ctrl.h"

#include "controls/list_ctrl_ex.h"

#include <QLabel>
#include <QTableView>

#include <algorithm>

// Shows a text in a frameless label placed over one cell of the owner list. The window starts with
// no size; Reposition sizes it to its text and derives its place from the owner's current tip item
// and subitem. Activate runs Reposition before showing, and m_x and m_y keep the last place for
// the times when no new one may be computed.
BOOL CLabelTipCtrl::Create(CWnd *pParentWnd) {
    return CWnd::Create(nullptr, nullptr, WS_POPUP, RECT{0, 0, 0, 0}, pParentWnd, 0);
}

QWidget *CLabelTipCtrl::CreateHostWidget(QWidget *parent) {
    // A tool-tip window of its own that lets the mouse through to the list under it.
    auto *label = new QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                         Qt::WindowDoesNotAcceptFocus);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAttribute(Qt::WA_ShowWithoutActivating);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::ToolTipText);
    label->setBackgroundRole(QPalette::ToolTipBase);
    label->setAutoFillBackground(true);
    label->setFrameShape(QFrame::Box);
    label->setLineWidth(1);
    if (parent)
        label->setFont(parent->font());
    label->setContentsMargins(m_rcMargin.left, m_rcMargin.top, m_rcMargin.right, m_rcMargin.bottom);
    return label;
}

void CLabelTipCtrl::UpdateTipText(const std::u16string &text) {
    m_text = text;
    if (auto *label = qobject_cast<QLabel *>(GetWidget()))
        label->setText(QString::fromStdU16String(text));
}

// Zero or a negative width lifts the limit. Returns the previous setting.
int CLabelTipCtrl::SetMaxTipWidth(int iWidth) {
    const int previous = m_nMaxWidth;
    m_nMaxWidth = iWidth;
    if (QWidget *w = GetWidget())
        w->setMaximumWidth(iWidth > 0 ? iWidth : QWIDGETSIZE_MAX);
    return previous;
}

// An empty text keeps the window hidden although m_bActive is set. The tip is moved before it is
// shown, so it does not appear at its old place first.
void CLabelTipCtrl::Activate(BOOL bActivate) {
    m_bActive = bActivate;
    QWidget *w = GetWidget();
    if (!w)
        return;
    if (bActivate && !m_text.empty()) {
        Reposition();
        w->show();
    } else {
        w->hide();
    }
}

// Returns the whole excess height: a tip of 20 over a cell of 16 is raised by 4, which puts its
// bottom edge on the cell's bottom edge.
int CLabelTipCtrl::VerticalOffset(int tipHeight, const RECT &cell) {
    const int cellHeight = cell.bottom - cell.top;
    return tipHeight > cellHeight ? tipHeight - cellHeight : 0;
}

int CLabelTipCtrl::GetHorizontalMargin() const {
    return m_bMarginWidened ? m_rcMargin.left + 3 : m_rcMargin.left;
}

void CLabelTipCtrl::Reposition() {
    QWidget *w = GetWidget();
    if (!w || !m_pOwner)
        return;
    // A negative m_x means the tip has not been placed yet; a first placement is therefore
    // computed even while the list sorts, provided there is a cell.
    const bool noCell = m_pOwner->m_nTipFlags == 0 || m_pOwner->m_nTipItem < 0 || m_pOwner->m_nTipSubItem < 0;
    // While the list sorts, or without a cell, the tip stays where it was.
    if ((!m_pOwner->m_bTipsActive || noCell) && m_x >= 0) {
        w->move(m_x, m_y);
        return;
    }
    if (noCell)
        return;
    RECT label;
    if (!m_pOwner->GetSubItemRect(m_pOwner->m_nTipItem, m_pOwner->m_nTipSubItem, LVIR_LABEL, &label))
        return;
    // Outside the label column the text sits 6 pixels in, 3 more than the tip's own margin.
    const bool widen = m_pOwner->m_nTipSubItem != m_pOwner->LabelColumn();
    if (widen != (m_bMarginWidened != 0)) {
        m_bMarginWidened = widen ? 1 : 0;
        const int side = GetHorizontalMargin();
        w->setContentsMargins(side, m_rcMargin.top, side, m_rcMargin.bottom);
    }
    // The height used for the offset depends on text, font and margins, so the size must be
    // settled after the margins and before the offset.
    w->adjustSize();
    const QTableView *view = m_pOwner->GetTableView();
    // The tip is a window of its own, so the cell's viewport coordinates are turned into screen
    // coordinates.
    const QPoint topLeft = view->viewport()->mapToGlobal(QPoint(label.left, label.top));
    m_nVertOffset = VerticalOffset(w->height(), label);
    m_x = topLeft.x();
    m_y = topLeft.y() - m_nVertOffset;
    w->move(m_x, m_y);
}
