// The notification-area icon over QSystemTrayIcon; its clicks reach the owner window as messages.
#include "cvplatformgui/tray.h"

#include "cvplatform/messages.h"
#include "cvplatformgui/wnd.h"

#include <QSystemTrayIcon>

namespace cvgui {

namespace {

// Shows a notification-area icon and turns clicks on it into messages posted to an owner window.
// Add records the owner, id and callback message before showing the icon; OnActivated then posts
// that message with the id and a mouse message. Delete hides the icon and drops the owner, after
// which activations are ignored.
QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

} // namespace

TrayIcon::TrayIcon() : m_icon(new QSystemTrayIcon(this)) {
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(static_cast<int>(reason)); });
}

TrayIcon::~TrayIcon() {
    Delete();
}

bool TrayIcon::IsAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

BOOL TrayIcon::Add(HWND owner, UINT id, UINT callbackMessage, const QIcon &icon, std::u16string_view tip) {
    if (!owner || !IsAvailable())
        return FALSE;
    m_owner = owner;
    m_id = id;
    m_callback = callbackMessage;
    m_icon->setIcon(icon);
    SetTip(tip);
    m_icon->show();
    m_shown = true;
    return TRUE;
}

BOOL TrayIcon::SetTip(std::u16string_view tip) {
    // Cut to kMaxTip UTF-16 units. The text is stored even while the icon is hidden; the result
    // only tells whether it is shown.
    m_tip.assign(tip.substr(0, kMaxTip));
    m_icon->setToolTip(ToQString(m_tip));
    return m_shown ? TRUE : FALSE;
}

BOOL TrayIcon::SetIcon(const QIcon &icon) {
    m_icon->setIcon(icon);
    return m_shown ? TRUE : FALSE;
}

// May be called repeatedly or before Add, as the destructor does.
void TrayIcon::Delete() {
    if (m_shown)
        m_icon->hide();
    m_shown = false;
    m_owner = nullptr;
}

void TrayIcon::OnActivated(int reason) {
    if (!m_shown || !m_owner)
        return;
    LPARAM mouse = 0;
    // Qt reports completed activations, so each is passed on as a button release; other reasons
    // post nothing.
    switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::MiddleClick:
        mouse = WM_LBUTTONUP;
        break;
    case QSystemTrayIcon::Context:
        mouse = WM_RBUTTONUP;
        break;
    default:
        return;
    }
    PostMessageW(m_owner, m_callback, m_id, mouse);
}

} // namespace cvgui
