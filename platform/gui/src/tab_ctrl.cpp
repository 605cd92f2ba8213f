// The tab control over QTabBar. QTabBar cannot refuse a change, so the parent's refusal of
// TCN_SELCHANGING puts the previous tab back.
#include "cvplatformgui/controls.h"

#include <QTabBar>

QWidget *CTabCtrl::CreateHostWidget(QWidget *parent) {
    auto *bar = new QTabBar(parent);
    bar->setExpanding(false);
    QObject::connect(bar, &QTabBar::currentChanged, bar, [this, bar](int index) {
        if (m_syncing)
            return;
        CWnd *parentWnd = GetParent();
        const int previous = m_current;
        NMHDR hdr{GetSafeHwnd(), GetDlgCtrlID(), TCN_SELCHANGING};
        if (parentWnd && previous >= 0 &&
            parentWnd->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&hdr))) {
            m_syncing = true;
            bar->setCurrentIndex(previous);
            m_syncing = false;
            return;
        }
        m_current = index;
        hdr.code = TCN_SELCHANGE;
        if (parentWnd)
            parentWnd->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&hdr));
    });
    return bar;
}

BOOL CTabCtrl::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QTabBar *CTabCtrl::GetTabBar() const {
    return qobject_cast<QTabBar *>(GetWidget());
}

LONG CTabCtrl::InsertItem(int nItem, LPCWSTR lpszItem) {
    QTabBar *bar = GetTabBar();
    if (!bar || nItem < 0)
        return -1;
    m_syncing = true;
    const int at = bar->insertTab(std::min(nItem, bar->count()), QString::fromStdU16String(lpszItem ? lpszItem : u""));
    m_current = bar->currentIndex();
    m_syncing = false;
    return at;
}

BOOL CTabCtrl::DeleteItem(int nItem) {
    QTabBar *bar = GetTabBar();
    if (!bar || nItem < 0 || nItem >= bar->count())
        return FALSE;
    m_syncing = true;
    bar->removeTab(nItem);
    m_current = bar->currentIndex();
    m_syncing = false;
    return TRUE;
}

BOOL CTabCtrl::DeleteAllItems() {
    QTabBar *bar = GetTabBar();
    if (!bar)
        return FALSE;
    m_syncing = true;
    while (bar->count() > 0)
        bar->removeTab(0);
    m_current = -1;
    m_syncing = false;
    return TRUE;
}

int CTabCtrl::GetItemCount() const {
    QTabBar *bar = GetTabBar();
    return bar ? bar->count() : 0;
}

int CTabCtrl::GetCurSel() const {
    QTabBar *bar = GetTabBar();
    return bar ? bar->currentIndex() : -1;
}

int CTabCtrl::SetCurSel(int nItem) {
    QTabBar *bar = GetTabBar();
    if (!bar || nItem < 0 || nItem >= bar->count())
        return -1;
    const int previous = bar->currentIndex();
    m_syncing = true;
    bar->setCurrentIndex(nItem);
    m_current = nItem;
    m_syncing = false;
    return previous;
}

int CTabCtrl::HitTest(TCHITTESTINFO *pHitTestInfo) const {
    QTabBar *bar = GetTabBar();
    if (!bar || !pHitTestInfo)
        return -1;
    const int index = bar->tabAt(QPoint(pHitTestInfo->pt.x, pHitTestInfo->pt.y));
    pHitTestInfo->flags = index >= 0 ? TCHT_ONITEM : TCHT_NOWHERE;
    return index;
}

int CTabCtrl::GetRowCount() const {
    return GetTabBar() ? 1 : 0;
}

std::u16string CTabCtrl::GetItemText(int nItem) const {
    QTabBar *bar = GetTabBar();
    return bar ? bar->tabText(nItem).toStdU16String() : std::u16string();
}
