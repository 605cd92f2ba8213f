/*
 * Shows a message and a bar in one status bar pane and gives the pane its closing text afterwards.
 * Create saves the pane's text, then Resize writes the message and places the control beside it.
 * ShowProgress, SetSize and the erase handler go through Resize again, so the bar follows a pane
 * that has moved. Finish, also run by the destructor, hides the control and replaces the message.
 */
#include "controls/progress_bar.h"

#include "res/resources.h"

#include "cvplatformgui/drawing.h"

// For a pane 0 to 200 across and 0 to 20 down, a 40 pixel message, 5 pixel blanks and size 50,
// left becomes 60, half of the remaining 140 is cut to give right 130, and the margin of 2 gives
// top 2 and bottom 18.
RECT ProgressBarRect(RECT pane, int messageWidth, int blankWidth, int size) {
    RECT rc = pane;
    if (messageWidth > 0)
        rc.left += messageWidth + 4 * blankWidth;
    const LONG width = rc.right - rc.left;
    rc.right -= (100 - size) * width / 100;
    // A message wider than the pane would leave right before left; the bar gets zero width
    // instead.
    if (rc.right < rc.left)
        rc.right = rc.left;
    const LONG margin = (rc.bottom - rc.top) / 10;
    rc.top += margin;
    rc.bottom -= margin;
    return rc;
}

BEGIN_MESSAGE_MAP(CProgressBar, CProgressCtrl)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CProgressBar::~CProgressBar() {
    Finish();
}

BOOL CProgressBar::HasWindow() const {
    return GetSafeHwnd() != nullptr && GetWidget() != nullptr;
}

CStatusBar *CProgressBar::GetStatusBar() const {
    CWnd *main = AfxGetMainWnd();
    if (!main)
        return nullptr;
    return dynamic_cast<CStatusBar *>(main->GetDlgItem(AFX_IDW_STATUS_BAR));
}

BOOL CProgressBar::Create(LPCWSTR lpszMessage, int nSize, int nMaxValue, BOOL bSmooth, int nPane) {
    CStatusBar *bar = GetStatusBar();
    if (!bar)
        return FALSE;
    const DWORD style = WS_CHILD | WS_VISIBLE | (bSmooth ? PBS_SMOOTH : 0);
    RECT rc;
    bar->GetItemRect(nPane, &rc);
    if (!CProgressCtrl::Create(style, rc, bar, 1))
        return FALSE;
    SetRange(0, nMaxValue, 1);
    SetStep(1);
    m_strMessage = lpszMessage ? lpszMessage : u"";
    m_nSize = nSize;
    m_nPane = nPane;
    // Read before Resize, which overwrites the pane with the message.
    m_strPrevText = bar->GetPaneText(nPane);
    Resize();
    return TRUE;
}

BOOL CProgressBar::SetRange(int nLower, int nUpper, int nStep) {
    if (!HasWindow())
        return FALSE;
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(static_cast<INT_PTR>(nLower)), nUpper);
    SendMessage(PBM_SETSTEP, static_cast<WPARAM>(static_cast<INT_PTR>(nStep)), 0);
    return TRUE;
}

void CProgressBar::MakeVisible() {
    ModifyStyle(0, WS_VISIBLE);
    ShowWindow(SW_SHOW);
}

int CProgressBar::SetStep(int nStep) {
    if (!HasWindow())
        return 0;
    MakeVisible();
    return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(static_cast<INT_PTR>(nStep)), 0));
}

int CProgressBar::ShowProgress(int nPos) {
    if (!HasWindow())
        return 0;
    MakeVisible();
    const int previous = static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(static_cast<INT_PTR>(nPos)), 0));
    Resize();
    return previous;
}

void CProgressBar::SetSize(int nSize) {
    m_nSize = nSize;
    Resize();
}

BOOL CProgressBar::Resize() {
    CStatusBar *bar = GetStatusBar();
    if (!HasWindow() || !bar)
        return FALSE;
    // A hidden bar leaves the pane's text alone, so a later SetSize does not undo what Finish
    // wrote.
    if (GetStyle() & WS_VISIBLE) {
        bar->SetPaneText(m_nPane, m_strMessage.c_str(), TRUE);
        bar->UpdateWindow();
    }
    CClientDC dc(bar);
    const int messageWidth = m_strMessage.empty() ? 0 : dc.GetTextExtent(m_strMessage).cx;
    const int blankWidth = dc.GetTextExtent(u" ").cx;
    RECT pane;
    bar->GetItemRect(m_nPane, &pane);
    const RECT rc = ProgressBarRect(pane, messageWidth, blankWidth, m_nSize);
    // Moving repaints, and the erase handler calls Resize, so an unchanged rectangle must not move
    // the control again.
    if (rc.left != m_rcPrev.left || rc.top != m_rcPrev.top || rc.right != m_rcPrev.right ||
        rc.bottom != m_rcPrev.bottom) {
        PlaceControl(rc);
        m_rcPrev = rc;
    }
    return TRUE;
}

void CProgressBar::PlaceControl(const RECT &rect) {
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void CProgressBar::Finish() {
    if (!HasWindow())
        return;
    ModifyStyle(WS_VISIBLE, 0);
    ShowWindow(SW_HIDE);
    // Pane 0 gets the idle message, not the text saved in Create.
    const std::u16string text = m_nPane == 0 ? cvres::StringResource(AFX_IDS_IDLEMESSAGE) : m_strPrevText;
    if (CStatusBar *bar = GetStatusBar()) {
        bar->SetPaneText(m_nPane, text.c_str(), TRUE);
        bar->UpdateWindow();
    }
}

BOOL CProgressBar::OnEraseBkgnd(void *pDC) {
    Resize();
    return CProgressCtrl::OnEraseBkgnd(pDC);
}
