// Scroll bars over a virtual content of a given size: the page and content sizes and the scroll positions,
// the bars set from them, and scroll-bar and wheel input turned into movements of the window's content.
// The area does no drawing of its own: the window it scrolls answers through CScrollArea::Window, so the
// arithmetic runs without a screen.
#pragma once

#include "cvplatformgui/wnd.h"

#include <climits>

// The lines-per-notch answer that means one page per notch.
constexpr UINT WHEEL_PAGESCROLL = UINT_MAX;

class CScrollArea {
public:
    // What one scroll bar shows. A bar whose page covers its whole range shows disabled.
    struct Bar {
        int nMin = 0;
        int nMax = 0;
        int nPage = 0;
        int nPos = 0;
        BOOL IsEnabled() const { return nPage > 0 && nMax - nMin + 1 > nPage; }
    };

    // The window whose content the area scrolls.
    class Window {
    public:
        virtual ~Window() = default;
        // The client size as if neither bar took room.
        virtual SIZE GetFreeClientSize() const = 0;
        // Shows the bar (SB_HORZ or SB_VERT), redrawn.
        virtual void SetScrollBar(int nBar, const Bar &bar) = 0;
        // Where the user holds the scroll box of the bar while dragging it.
        virtual int GetTrackPos(int nBar) const = 0;
        // Moves the content and the child windows by the distances.
        virtual void ScrollWindow(int dx, int dy) = 0;
        // Lines per wheel notch, or WHEEL_PAGESCROLL.
        virtual UINT GetWheelScrollLines() const = 0;
    };

    // The code of a scroll request that carries the new position itself.
    static constexpr UINT kScrollToPosition = 10;
    // Pixels per line of a scroll request.
    static constexpr int kLineStep = 60;

    void SetWindow(Window *pWindow) { m_pWindow = pWindow; }
    void SetContentSize(int cx, int cy);
    void UpdateScrollBars();
    void ScrollToOrigin(BOOL bHorizontal, BOOL bVertical);
    // A WM_VSCROLL request; the bar control is not used: the window's own bar is the only one.
    void OnVScroll(UINT nSBCode, int nPos, CWnd *pScrollBar);
    // FALSE when the vertical bar has no range (the wheel is then someone else's).
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
    void OnSize() { UpdateScrollBars(); }

    int GetPageWidth() const { return m_nPageWidth; }
    int GetPageHeight() const { return m_nPageHeight; }
    int GetContentWidth() const { return m_nContentWidth; }
    int GetContentHeight() const { return m_nContentHeight; }
    int GetScrollPosX() const { return m_nScrollX; }
    int GetScrollPosY() const { return m_nScrollY; }
    const Bar &GetBar(int nBar) const { return nBar == SB_HORZ ? m_horz : m_vert; }

private:
    // Sets one bar for a client extent over a content extent; returns how far the content moves.
    int UpdateBar(int nBar, int client, int content);

    Window *m_pWindow = nullptr;
    int m_nPageWidth = 0;
    int m_nPageHeight = 0;
    int m_nContentWidth = 0;
    int m_nContentHeight = 0;
    int m_nScrollX = 0;
    int m_nScrollY = 0;
    Bar m_horz;
    Bar m_vert;
};
