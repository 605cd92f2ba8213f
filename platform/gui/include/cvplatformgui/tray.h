// The notification-area (tray) icon over QSystemTrayIcon. Clicks on the icon reach the owner window as
// its callback message, wParam the icon's id and lParam WM_LBUTTONUP or WM_RBUTTONUP.
//
// Many desktops, and every headless session (Xvfb, the offscreen platform), have no tray: Add then
// answers FALSE and the owner goes on without an icon; every other call stays harmless.
#pragma once

#include "cvplatform/types.h"

#include <QIcon>
#include <QObject>

#include <string>
#include <string_view>

class QSystemTrayIcon;

namespace cvgui {

class TrayIcon : public QObject {
public:
    // Tips are cut to the 127 characters that the original tip field held.
    static constexpr std::size_t kMaxTip = 127;

    TrayIcon();
    ~TrayIcon() override;

    // Whether this session has a tray at all.
    static bool IsAvailable();

    // Shows the icon; FALSE (and nothing shown) without a tray or with no owner window.
    BOOL Add(HWND owner, UINT id, UINT callbackMessage, const QIcon &icon, std::u16string_view tip);
    BOOL SetTip(std::u16string_view tip);
    BOOL SetIcon(const QIcon &icon);
    // Removes the icon; harmless when it was never shown.
    void Delete();

    bool IsShown() const { return m_shown; }
    std::u16string Tip() const { return m_tip; }

private:
    void OnActivated(int reason);

    QSystemTrayIcon *m_icon = nullptr;
    HWND m_owner = nullptr;
    UINT m_id = 0;
    UINT m_callback = 0;
    bool m_shown = false;
    std::u16string m_tip;
};

} // namespace cvgui
