// Top-most windows and the system menu's Close item, over the window flags of the host's top-level widget.
#include "cvplatformgui/window_frame.h"

#include "cvplatformgui/popups.h"

#include <QWidget>

const CWnd wndTopMost;
const CWnd wndNoTopMost;

namespace {

// Changing a shown window's flags hides it: it is shown again as it was.
void SetWindowFlag(QWidget *window, Qt::WindowType flag, bool on) {
    if (window->windowFlags().testFlag(flag) == on)
        return;
    const bool shown = window->isVisible();
    window->setWindowFlag(flag, on);
    if (shown)
        window->show();
}

} // namespace

namespace cvgui {

void SetTopMost(QWidget *window, bool on) {
    if (window)
        SetWindowFlag(window->window(), Qt::WindowStaysOnTopHint, on);
}

UINT SystemMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    QWidget *host = m_pWnd ? m_pWnd->GetWidget() : nullptr;
    if (!host || (nIDEnableItem & 0xFFF0) != SC_CLOSE)
        return static_cast<UINT>(-1);
    QWidget *window = host->window();
    const UINT before = IsCloseEnabled() ? 0 : MF_GRAYED;
    // Without the customize hint the window system chooses the title bar's buttons itself.
    if (!window->windowFlags().testFlag(Qt::CustomizeWindowHint)) {
        const bool shown = window->isVisible();
        window->setWindowFlags(window->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        if (shown)
            window->show();
    }
    SetWindowFlag(window, Qt::WindowCloseButtonHint, (nEnable & (MF_GRAYED | MF_DISABLED)) == 0);
    return before;
}

BOOL SystemMenu::IsCloseEnabled() const {
    const QWidget *host = m_pWnd ? m_pWnd->GetWidget() : nullptr;
    if (!host)
        return FALSE;
    const Qt::WindowFlags flags = host->window()->windowFlags();
    return !flags.testFlag(Qt::CustomizeWindowHint) || flags.testFlag(Qt::WindowCloseButtonHint);
}

} // namespace cvgui
