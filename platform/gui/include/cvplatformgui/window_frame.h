// What a top-level window's frame offers a program: staying above the other windows, and the Close item of
// its system menu, which the title bar's close button stands for.
#pragma once

#include "cvplatformgui/wnd.h"

constexpr UINT SC_CLOSE = 0xF060;

// Insert-after markers of CWnd::SetWindowPos: the window stays above every window that is not top-most
// (wndTopMost), or no longer does (wndNoTopMost). They are markers only and never have a window.
extern const CWnd wndTopMost;
extern const CWnd wndNoTopMost;

class QWidget;

namespace cvgui {

// Keeps the widget's top-level window above the windows that are not top-most, or no longer (what
// SetWindowPos does with the markers).
void SetTopMost(QWidget *window, bool on);

// The system menu of a top-level window, as far as programs change it: its Close item. Greyed or disabled,
// the title bar's close button goes; enabled, it comes back. The close box and Alt+F4 send WM_CLOSE to the
// window either way, as the window system lets them.
class SystemMenu {
public:
    explicit SystemMenu(CWnd *pWnd) : m_pWnd(pWnd) {}
    // nEnable: MF_ENABLED (0), MF_GRAYED or MF_DISABLED, with MF_BYCOMMAND; only SC_CLOSE is known. The
    // item's state before, or -1 for an item the menu lacks or a window not made yet.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    BOOL IsCloseEnabled() const;

private:
    CWnd *m_pWnd;
};

} // namespace cvgui
