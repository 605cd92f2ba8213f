// Keeping the screen saver off while media plays, through the desktop's D-Bus inhibit call.
#include "cvplatformgui/media.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include <atomic>

namespace cvgui {

namespace {

// Asks the desktop's screen saver service over the session bus to hold off, and withdraws that
// request later. ScreenSaverInhibitor keeps the cookie from a successful request and reaches the
// service through Port(), which prefers an installed port to the session bus. Repeated Inhibit
// calls while one is held make no new request, and Release, also run by the destructor, gives the
// cookie back once.
constexpr auto kService = "org.freedesktop.ScreenSaver";
constexpr auto kPath = "/org/freedesktop/ScreenSaver";
// A missing service must not stall a slideshow's start.
constexpr int kCallTimeoutMs = 2000;

// QChar and char16_t are both 16 bits wide, so the units are copied as they are; the explicit
// length keeps embedded nulls.
QString ToQString(const std::u16string &text) {
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

class SessionBusPort final : public IScreenSaverPort {
public:
    std::optional<std::uint32_t> Inhibit(const std::u16string &application, const std::u16string &reason) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return std::nullopt;
        QDBusInterface screenSaver{QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                   QString::fromLatin1(kService), bus};
        if (!screenSaver.isValid())
            return std::nullopt;
        screenSaver.setTimeout(kCallTimeoutMs);
        QDBusReply<uint> reply = screenSaver.call(QStringLiteral("Inhibit"), ToQString(application), ToQString(reason));
        // An error reply, a timeout and an answer of another type all end here as no cookie.
        if (!reply.isValid())
            return std::nullopt;
        return reply.value();
    }

    void UnInhibit(std::uint32_t cookie) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusInterface screenSaver{QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                   QString::fromLatin1(kService), bus};
        screenSaver.setTimeout(kCallTimeoutMs);
        // NoBlock sends the call without waiting for an answer, so a release never stalls on the
        // service.
        screenSaver.call(QDBus::NoBlock, QStringLiteral("UnInhibit"), cookie);
    }
};

std::atomic<IScreenSaverPort *> g_installed{nullptr};

IScreenSaverPort &Port() {
    if (IScreenSaverPort *installed = g_installed.load())
        return *installed;
    static SessionBusPort session;
    return session;
}

} // namespace

// Returns the port that was installed before, so a caller can put it back; null selects the
// session bus again. The port is not owned here and must outlive its use.
IScreenSaverPort *SetScreenSaverPort(IScreenSaverPort *port) {
    return g_installed.exchange(port);
}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    Release();
}

bool ScreenSaverInhibitor::Inhibit(const std::u16string &application, const std::u16string &reason) {
    if (m_inhibiting)
        return true;
    const std::optional<std::uint32_t> cookie = Port().Inhibit(application, reason);
    if (!cookie)
        return false;
    m_cookie = *cookie;
    m_inhibiting = true;
    return true;
}

void ScreenSaverInhibitor::Release() {
    if (!m_inhibiting)
        return;
    m_inhibiting = false;
    // The cookie goes to whichever port is current now, so the port must not change while an
    // inhibition is held.
    Port().UnInhibit(m_cookie);
}

} // namespace cvgui
