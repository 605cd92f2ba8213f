// A tab control whose client area below the tab rows is a scrolling button window: the panes that show
// tag buttons in tabs (the TAP pane, the search buttons section, the tag sets chooser) put their buttons
// there. The control places the window under its rows, hands it the wheel, relays its right clicks to the
// owning pane and routes typed characters to the document.
#pragma once

#include "controls/scroll_wnd.h"
#include "cvplatformgui/controls.h"

#include <memory>

class CCorvaneDoc;

class CTagTabCtrl : public CTabCtrl {
public:
    CTagTabCtrl();
    ~CTagTabCtrl() override;

    // Makes the button window as the control's child, once, when the control has a window; the owning
    // pane sets m_pDoc first.
    void CreateButtonArea();
    // Moves the button window below the tab rows of a control of that size; returns the window's height
    // (cy without a button window).
    int LayoutButtonArea(int cx, int cy);
    // The scrolled content of the button window gets the height (the width is not used), as wide as the
    // client area leaves beside a vertical scroll bar when the content is taller than the client.
    void SetButtonAreaHeight(int width, int height);
    // The tab's text in one buffer of 256 characters that every caller shares, valid until the next
    // call; null when the control has no such tab.
    LPCWSTR GetTabText(int index);

    DECLARE_MESSAGE_MAP()

    CScrollWnd *m_pButtonArea = nullptr;
    // The document; set by the owning pane, not owned.
    CCorvaneDoc *m_pDoc = nullptr;

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnMouseMove(UINT nFlags, POINT point);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    UINT OnGetDlgCode();
    LRESULT OnButtonAreaRightClick(WPARAM wParam, LPARAM lParam);

private:
    std::unique_ptr<CScrollWnd> m_buttonArea;
};
