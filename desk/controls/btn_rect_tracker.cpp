// CBtnRectTracker: a fixed-size rubber band that reports the cursor to the TAP view.
#include "controls/btn_rect_tracker.h"

#include "cvplatformgui/wnd.h"

// Holds a dragged rectangle to the size it had at construction and posts the cursor's screen
// position to the TAP view after each change. AdjustRect measures right and bottom from the left
// and top it is given, whichever handle is dragged; a null source rectangle gives size zero.
CBtnRectTracker::CBtnRectTracker(LPCRECT lpSrcRect, UINT nStyle)
    : CRectTracker(lpSrcRect, nStyle), m_rectStart(lpSrcRect ? *lpSrcRect : RECT{}) {}

void CBtnRectTracker::AdjustRect(int nHandle, LPRECT lpRect) {
    lpRect->right = lpRect->left + (m_rectStart.right - m_rectStart.left);
    lpRect->bottom = lpRect->top + (m_rectStart.bottom - m_rectStart.top);
    CRectTracker::AdjustRect(nHandle, lpRect);
}

void CBtnRectTracker::OnChangedRect(const RECT &rectOld) {
    CRectTracker::OnChangedRect(rectOld);
    CWnd *tap = m_pDocument ? m_pDocument->GetTapView() : nullptr;
    if (!tap)
        return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // Screen coordinates can be negative, left of or above the primary monitor, so the receiver
    // must cast wParam back to a signed type.
    tap->PostMessage(WM_BUTTON_TRACKING, static_cast<WPARAM>(static_cast<LPARAM>(cursor.x)),
                     static_cast<LPARAM>(cursor.y));
}
