// CTagTabCtrl: the button window under the tab rows, and what the control passes on to it, to the pane
// and to the document.
#include "tagging/tag_tab_ctrl.h"

#include "document/corvanedoc.h"

#include <algorithm>
#include <iterator>

BEGIN_MESSAGE_MAP(CTagTabCtrl, CTabCtrl)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_CHAR()
ON_WM_GETDLGCODE()
ON_MESSAGE(WM_SCROLLWND_RBUTTONDOWN, OnButtonAreaRightClick)
END_MESSAGE_MAP()

namespace {

// The pitch of a tab row when the control has no tab to measure.
constexpr int kEmptyRowHeight = 22;
// Room for the vertical scroll bar, and the margin without it.
constexpr int kScrollBarRoom = 22;
constexpr int kNoBarRoom = 4;

} // namespace

CTagTabCtrl::CTagTabCtrl() = default;
CTagTabCtrl::~CTagTabCtrl() = default;

void CTagTabCtrl::CreateButtonArea() {
    if (m_buttonArea || !GetSafeHwnd())
        return;
    m_buttonArea = std::make_unique<CScrollWnd>(this);
    m_pButtonArea = m_buttonArea.get();
    m_pButtonArea->m_pDocument = m_pDoc;
    RECT client;
    GetClientRect(&client);
    LayoutButtonArea(client.right, client.bottom);
}

int CTagTabCtrl::LayoutButtonArea(int cx, int cy) {
    if (!m_pButtonArea)
        return cy;
    int rowHeight = kEmptyRowHeight;
    RECT tab;
    if (GetItemCount() > 0 && GetItemRect(0, &tab))
        rowHeight = tab.bottom - tab.top + 4;
    const int y = rowHeight * GetRowCount();
    const int height = cy - y - 2;
    // Every refill of the buttons lays the area out again: one that stays where it is is not repainted whole.
    const QWidget *area = m_pButtonArea->GetWidget();
    if (!area || area->geometry() != QRect(1, y, cx - 4, height))
        m_pButtonArea->MoveWindow(1, y, cx - 4, height, TRUE);
    return height;
}

void CTagTabCtrl::SetButtonAreaHeight(int, int height) {
    if (!m_pButtonArea)
        return;
    RECT client;
    GetClientRect(&client);
    const int room = height > client.bottom ? kScrollBarRoom : kNoBarRoom;
    m_pButtonArea->GetScrollArea().SetContentSize(client.right - room, height);
}

LPCWSTR CTagTabCtrl::GetTabText(int index) {
    static char16_t s_text[256];
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.pszText = s_text;
    item.cchTextMax = static_cast<int>(std::size(s_text));
    if (!GetItem(index, &item))
        return nullptr;
    return s_text;
}

int CTagTabCtrl::OnCreate(void *) {
    return Default() == -1 ? -1 : 0;
}

void CTagTabCtrl::OnSize(UINT, int cx, int cy) {
    Default();
    LayoutButtonArea(cx, cy);
}

void CTagTabCtrl::OnMouseMove(UINT, POINT) {
    if (m_pButtonArea) {
        // The buttons repaint once the mouse rests, not at every move over the row.
        m_pButtonArea->m_bEraseSuppressed = TRUE;
        m_pButtonArea->SetTimer(CScrollWnd::kRepaintTimer, CScrollWnd::kRepaintDelay, nullptr);
    }
    Default();
}

BOOL CTagTabCtrl::OnMouseWheel(UINT nFlags, short zDelta, POINT pt) {
    return m_pButtonArea ? m_pButtonArea->OnMouseWheel(nFlags, zDelta, pt) : FALSE;
}

void CTagTabCtrl::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (m_pDoc)
        m_pDoc->RouteTypedChar(nChar, nRepCnt, nFlags);
    Default();
}

UINT CTagTabCtrl::OnGetDlgCode() {
    return static_cast<UINT>(Default()) | DLGC_WANTALLKEYS;
}

LRESULT CTagTabCtrl::OnButtonAreaRightClick(WPARAM wParam, LPARAM lParam) {
    if (CWnd *parent = GetParent())
        parent->SendMessage(WM_SCROLLWND_RBUTTONDOWN, wParam, lParam);
    return 0;
}
