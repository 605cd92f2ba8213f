// Keeping the screen saver off while media plays, through the desktop's D-Bus inhibit call.
#include "cvplatformgui/media.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace cvgui {

namespace {

constexpr auto kService = "org.freedesktop.ScreenSaver";
constexpr auto kPath = "/org/freedesktop/ScreenSaver";
// A missing service must not stall a slideshow's start.
constexpr int kCallTimeoutMs = 2000;

QString ToQString(const std::u16string &text) {
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

} // namespace

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    Release();
}

bool ScreenSaverInhibitor::Inhibit(const std::u16string &application, const std::u16string &reason) {
    if (m_inhibiting)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface screenSaver{QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kService),
                               bus};
    if (!screenSaver.isValid())
        return false;
    screenSaver.setTimeout(kCallTimeoutMs);
    QDBusReply<uint> reply = screenSaver.call(QStringLiteral("Inhibit"), ToQString(application), ToQString(reason));
    if (!reply.isValid())
        return false;
    m_cookie = reply.value();
    m_inhibiting = true;
    return true;
}

void ScreenSaverInhibitor::Release() {
    if (!m_inhibiting)
        return;
    m_inhibiting = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusInterface screenSaver{QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kService),
                               bus};
    screenSaver.setTimeout(kCallTimeoutMs);
    screenSaver.call(QDBus::NoBlock, QStringLiteral("UnInhibit"), m_cookie);
}

} // namespace cvgui
