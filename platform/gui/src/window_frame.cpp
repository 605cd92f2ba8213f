// Top-most windows and the system menu's Close item, over the window flags of the host's top-level widget.
#include "cvplatformgui/window_frame.h"

#include "cvplatformgui/popups.h"

#include <QWidget>
#include <QWindow>

const CWnd wndTopMost;
const CWnd wndNoTopMost;

namespace {

// The window's flags changed in place. QWidget::setWindowFlags hides a shown window to make it anew, which
// also ends a dialog's modal loop as if it had been closed: a shown window's flags are instead handed to its
// native window, which the window system changes where it stands.
void ChangeWindowFlags(QWidget *window, Qt::WindowFlags flags) {
    if (window->windowFlags() == flags)
        return;
    QWindow *native = window->windowHandle();
    if (window->isVisible() && native) {
        window->overrideWindowFlags(flags);
        native->setFlags(flags);
    } else {
        window->setWindowFlags(flags);
    }
}

void SetWindowFlag(QWidget *window, Qt::WindowType flag, bool on) {
    ChangeWindowFlags(window, window->windowFlags().setFlag(flag, on));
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
    if (!window->windowFlags().testFlag(Qt::CustomizeWindowHint))
        ChangeWindowFlags(window, window->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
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
