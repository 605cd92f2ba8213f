// CExpButton: the caption's width, the presses posted to the search pane, and the reset for reuse.
#include "controls/exp_button.h"

BEGIN_MESSAGE_MAP(CExpButton, CTagButton)
ON_WM_SETCURSOR()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_GETDLGCODE()
ON_WM_CHAR()
END_MESSAGE_MAP()

namespace {
// Room for the frame and the margins beside the longer line.
constexpr int kCaptionMargin = 35;
} // namespace

CExpButton::CExpButton() {
    m_nPaneKind = kSearchPane;
}

int CExpButton::CaptionWidth(std::u16string_view caption, int buttonHeight, int buttonWidth, int fontHeight,
                             int aveCharWidth) {
    const int n = static_cast<int>(caption.size());
    const int half = n / 2;
    int length = n;
    // Two lines fit when the font is at most 2.5 times smaller than the button.
    if (static_cast<double>(fontHeight) <= static_cast<double>(buttonHeight) / 2.5) {
        // The last blank before the middle (none at the very start) and the first from it on.
        const std::size_t before =
            half > 0 ? caption.substr(0, static_cast<std::size_t>(half)).rfind(u' ') : std::u16string_view::npos;
        const std::size_t after = caption.find(u' ', static_cast<std::size_t>(half));
        const int b = before == std::u16string_view::npos || before == 0 ? -1 : static_cast<int>(before);
        const int a = after == std::u16string_view::npos ? -1 : static_cast<int>(after);
        if (b > 0 && a >= 0)
            length = half - b > a - half ? a : n - b;
        else if (b > 0)
            length = n - b;
        else if (a >= 0)
            length = a;
    }
    const int w = (aveCharWidth + 1) * length;
    if (buttonWidth <= 0 || w < buttonWidth)
        return buttonWidth + kCaptionMargin;
    return w / buttonWidth * (buttonWidth + 2) + buttonWidth + kCaptionMargin;
}

void CExpButton::SetCaption(LPCWSTR lpszCaption) {
    if (!lpszCaption)
        return;
    if (m_pDocument) {
        const CvTagButtonMetrics metrics = m_pDocument->GetTagButtonMetrics();
        m_nWidth = CaptionWidth(lpszCaption, metrics.nButtonHeight, metrics.nButtonWidth, metrics.nFontHeight,
                                metrics.nAveCharWidth);
    }
    SetWindowText(lpszCaption);
}

void CExpButton::HideAndReset() {
    ShowWindow(SW_HIDE);
    SendMessage(BM_SETSTATE, FALSE, 0);
    m_bInUse = FALSE;
    SendMessage(BM_SETCHECK, 0, 0);
}

CWnd *CExpButton::PaneWindow() const {
    return m_pOwnerPane ? m_pOwnerPane->GetPaneWindow() : nullptr;
}

void CExpButton::OnLButtonUp(UINT, POINT) {
    CWnd *pane = PaneWindow();
    if (m_bLeftDown && pane && m_nPressMsg)
        pane->PostMessage(m_nPressMsg, static_cast<WPARAM>(m_nIndex),
                          static_cast<LPARAM>((static_cast<UINT>(m_searchWords[0]) << 10) | m_nSection));
    Default();
}

void CExpButton::OnRButtonDown(UINT, POINT) {
    if (m_bLeftDown) {
        // A right press during a left press undoes the left one on a button without a tag.
        m_bRightPressed = TRUE;
        if (m_nodeData == 0)
            m_bLeftDown = FALSE;
        m_bToggled = !m_bToggled;
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return;
    }
    if (CWnd *pane = PaneWindow(); pane && m_nRightClickMsg)
        pane->PostMessage(m_nRightClickMsg, static_cast<WPARAM>(m_nIndex), static_cast<LPARAM>(m_nSection));
    Default();
}

void CExpButton::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (m_pOwnerPane)
        m_pOwnerPane->RouteTypedChar(nChar, nRepCnt, nFlags);
}

BOOL CExpButton::OnSetCursor(CWnd *, UINT, UINT) {
    if (m_pDocument)
        m_pDocument->SetHoverState(m_pDocument->GetHoverState() | cvhover::kTap);
    Default();
    return FALSE;
}
