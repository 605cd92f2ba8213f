// The list view: creates its list over the whole client area and keeps it sized.
#include "controls/list_view_ex.h"

BEGIN_MESSAGE_MAP(CListViewEx, CView)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

int CListViewEx::OnCreate(void *lpCreateStruct) {
    if (CView::OnCreate(lpCreateStruct) == -1)
        return -1;
    RECT client;
    GetClientRect(&client);
    return m_list.Create(WS_CHILD | WS_VISIBLE, client, this, kListViewExListId) ? 0 : -1;
}

void CListViewEx::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    // A size message may come before the list has a window, and then there is nothing to move.
    if (m_list.GetSafeHwnd())
        m_list.MoveWindow(0, 0, cx, cy);
}

void CListViewEx::OnInitialUpdate() {
    CView::OnInitialUpdate();
    m_list.InitLabelTip();
}

BOOL CListViewEx::OnCommand(WPARAM wParam, LPARAM) {
    const int column = LOWORD(static_cast<std::uintptr_t>(wParam));
    // Only a command whose high word is 0 and whose low word Column() finds has an effect: a
    // wParam of 3 toggles column 3, while 0x10003 changes nothing.
    if (HIWORD(static_cast<std::uintptr_t>(wParam)) == 0 && m_list.Column(column))
        m_list.ShowColumn(column, m_list.IsDisplayed(column) ? FALSE : TRUE);
    return TRUE;
}
