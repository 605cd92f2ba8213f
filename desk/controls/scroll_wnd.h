// The scrolled window that holds a row of tag buttons in the TagBag pane and in the TAP tab control. It
// hands keys, characters and right clicks to its parent, and scrolls with the wheel only while the site
// records its own pane (the one its parent answers for) under the mouse; otherwise the frame passes the
// wheel on.
#pragma once

#include "controls/control_site.h"
#include "controls/scroll_area.h"
#include "cvplatformgui/wnd.h"

#include <memory>

class CvScrollHost;

// Sent to the parent on a right click: wParam the mouse flags, lParam the point in the scroll window's
// client coordinates (x low word, y high word).
constexpr UINT WM_SCROLLWND_RBUTTONDOWN = WM_APP + 0x31;

class CScrollWnd : public CWnd, private CScrollArea::Window {
public:
    // The timer that the owning tab control restarts on every mouse move, so that the window repaints
    // once the mouse has rested.
    static constexpr UINT_PTR kRepaintTimer = 12336;
    static constexpr UINT kRepaintDelay = 680;

    // Makes the window as a visible child of the parent, with both bars, an empty rectangle and id 0.
    explicit CScrollWnd(CWnd *pParent);
    ~CScrollWnd() override;

    CScrollArea &GetScrollArea() { return *m_pScrollArea; }

    LRESULT OnVScrollMessage(WPARAM wParam, LPARAM lParam);
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    LRESULT OnKeyUpMessage(WPARAM wParam, LPARAM lParam);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnRButtonDown(UINT nFlags, POINT point);
    UINT OnGetDlgCode();
    void OnTimer(UINT_PTR nIDEvent);
    BOOL OnEraseBkgnd(void *pDC);

    DECLARE_MESSAGE_MAP()

    // Erase with the button face rather than the window colour.
    BOOL m_bFaceBackground = FALSE;
    // Set by the owning tab control while the mouse moves over it.
    BOOL m_bEraseSuppressed = FALSE;
    // The document, set by the owner after construction.
    CvControlSite *m_pDocument = nullptr;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    // The pane whose record under the mouse lets the window scroll itself; 0 for a parent that always
    // lets it.
    int OwnPane() const;

    SIZE GetFreeClientSize() const override;
    void SetScrollBar(int nBar, const CScrollArea::Bar &bar) override;
    int GetTrackPos(int nBar) const override;
    void ScrollWindow(int dx, int dy) override;
    UINT GetWheelScrollLines() const override;

    CvScrollHost *Host() const;

    std::unique_ptr<CScrollArea> m_pScrollArea;
};
