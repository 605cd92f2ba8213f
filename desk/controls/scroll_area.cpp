// CScrollArea: bars, scroll requests and the wheel.
#include "controls/scroll_area.h"

#include <algorithm>
#include <cstdlib>

void CScrollArea::SetContentSize(int cx, int cy) {
    m_nContentWidth = cx;
    m_nContentHeight = cy;
    if (m_pWindow)
        UpdateScrollBars();
}

void CScrollArea::UpdateScrollBars() {
    if (!m_pWindow)
        return;
    const SIZE free = m_pWindow->GetFreeClientSize();
    const int dx = UpdateBar(SB_HORZ, free.cx, m_nContentWidth);
    const int dy = UpdateBar(SB_VERT, free.cy, m_nContentHeight);
    if (dx != 0 || dy != 0)
        m_pWindow->ScrollWindow(dx, dy);
}

// The result is old position minus new, the distance ScrollWindow takes: positive moves the
// content right or down.
int CScrollArea::UpdateBar(int nBar, int client, int content) {
    int &page = nBar == SB_HORZ ? m_nPageWidth : m_nPageHeight;
    int &pos = nBar == SB_HORZ ? m_nScrollX : m_nScrollY;
    Bar &bar = nBar == SB_HORZ ? m_horz : m_vert;
    int moved = 0;
    if (client >= content) {
        // Everything fits: back to the origin.
        moved = bar.nPos;
        // A page of 0 marks an axis without a range; OnVScroll and ScrollToOrigin test for it.
        page = 0;
        pos = 0;
        bar = Bar{0, 0, 0, 0};
    } else {
        // Scales the position with the client size: position 100 with a page of 200 becomes 150
        // when the client grows to 300. The product is formed in long long so that it cannot
        // overflow an int.
        if (page > 0 && pos > 0)
            pos = static_cast<int>(static_cast<long long>(pos) * client / page);
        page = client;
        pos = std::max(0, std::min(pos, content - client - 1));
        // bar still holds the position last shown, so the difference is taken before bar is
        // replaced.
        moved = bar.nPos - pos;
        bar = Bar{0, content - 1, page, pos};
    }
    m_pWindow->SetScrollBar(nBar, bar);
    return moved;
}

void CScrollArea::ScrollToOrigin(BOOL bHorizontal, BOOL bVertical) {
    if (!m_pWindow)
        return;
    // An axis that fits or is already at its origin is left alone.
    if (bHorizontal && m_nContentWidth > 0 && m_nPageWidth > 0 && m_nScrollX > 0) {
        const int old = m_nScrollX;
        m_nScrollX = 0;
        m_horz.nPos = 0;
        m_pWindow->SetScrollBar(SB_HORZ, m_horz);
        m_pWindow->ScrollWindow(old, 0);
    }
    if (bVertical && m_nContentHeight > 0 && m_nPageHeight > 0 && m_nScrollY > 0) {
        const int old = m_nScrollY;
        m_nScrollY = 0;
        m_vert.nPos = 0;
        m_pWindow->SetScrollBar(SB_VERT, m_vert);
        m_pWindow->ScrollWindow(0, old);
    }
}

void CScrollArea::OnVScroll(UINT nSBCode, int nPos, CWnd *) {
    if (!m_pWindow)
        return;
    int move = 0;
    switch (nSBCode) {
    case SB_LINEUP:
        move = -kLineStep;
        break;
    case SB_LINEDOWN:
        move = kLineStep;
        break;
    case SB_PAGEUP:
        move = -m_nPageHeight;
        break;
    case SB_PAGEDOWN:
        move = m_nPageHeight;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // A WM_VSCROLL message carries only 16 bits of position, so the drag position comes from
        // the window.
        move = m_pWindow->GetTrackPos(SB_VERT) - m_nScrollY;
        break;
    // With nPos at the current position the target is the full content height, which the clamp
    // below cuts to the last page.
    case SB_BOTTOM:
        // The page is 0 while the whole content fits.
        if (m_nPageHeight > 0)
            move = m_nContentHeight - nPos;
        break;
    case kScrollToPosition:
        move = nPos - m_nScrollY;
        break;
    default:
        break;
    }
    if (move == 0)
        return;
    // Without a page there is no range: a content that fits stays where it is.
    const int limit = m_nPageHeight > 0 ? std::max(0, m_nContentHeight - m_nPageHeight) : 0;
    // With content 1000, page 400 and position 580, a line down asks for 640, is held at 600, and
    // moves the content by the 20 left, not by 60.
    const int pos = std::clamp(m_nScrollY + move, 0, limit);
    const int moved = pos - m_nScrollY;
    if (moved == 0)
        return;
    m_nScrollY = pos;
    m_vert.nPos = pos;
    m_pWindow->SetScrollBar(SB_VERT, m_vert);
    m_pWindow->ScrollWindow(0, -moved);
}

BOOL CScrollArea::OnMouseWheel(UINT, short zDelta, POINT) {
    if (!m_pWindow || m_vert.nMin == m_vert.nMax)
        return FALSE;
    const UINT lines = m_pWindow->GetWheelScrollLines();
    if (lines == WHEEL_PAGESCROLL) {
        OnVScroll(zDelta <= 0 ? SB_PAGEDOWN : SB_PAGEUP, 0, nullptr);
        return TRUE;
    }
    const int notches = std::abs(static_cast<int>(zDelta)) / WHEEL_DELTA;
    // A delta of 240 at 3 lines per notch gives 2 steps; a delta of 60 has no full notch but still
    // gives one.
    const int count = std::max(1, static_cast<int>(notches * lines / 3));
    for (int i = 0; i < count; ++i)
        OnVScroll(zDelta <= 0 ? SB_LINEDOWN : SB_LINEUP, 0, nullptr);
    return TRUE;
}
