// The TAP pane's tab control, as far as the scroll window it holds needs to know its parent: the tab
// control answers for the TAP tab pane, which its scroll window records under the mouse.
#pragma once

#include "controls/control_site.h"
#include "cvplatformgui/wnd.h"

class CWhackTabCtrl : public CWnd {
public:
    // The row's drag state: 3 while a tab is dragged, 5 when a press on the row started no drag (the
    // release that ends it is swallowed by the button it lands on).
    int m_nDragState = 0;

    static constexpr int kPaneId = 667;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        return message == PaneIdMessage() ? kPaneId : CWnd::WindowProc(message, wParam, lParam);
    }
};
