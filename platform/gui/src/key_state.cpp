// GetKeyState over Qt's keyboard state as of the input handled so far. Qt tells whether Shift, Ctrl and Alt
// are held but not which key of each pair: the side comes from the native key of the latest key events (an
// X11 keysym, or else the XKB key code), where the platform reports one.
#include "cvplatformgui/wnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>
#include <iterator>

namespace {

constexpr unsigned kLeft = 1;
constexpr unsigned kRight = 2;

struct ModifierKeys {
    Qt::Key key;
    Qt::KeyboardModifier modifier;
    int vk, leftVk, rightVk;
    quint32 leftKeysym, rightKeysym;
    quint32 leftKeycode, rightKeycode;
};

constexpr ModifierKeys kModifiers[] = {
    {Qt::Key_Shift, Qt::ShiftModifier, VK_SHIFT, VK_LSHIFT, VK_RSHIFT, 0xFFE1, 0xFFE2, 50, 62},
    {Qt::Key_Control, Qt::ControlModifier, VK_CONTROL, VK_LCONTROL, VK_RCONTROL, 0xFFE3, 0xFFE4, 37, 105},
    {Qt::Key_Alt, Qt::AltModifier, VK_MENU, VK_LMENU, VK_RMENU, 0xFFE9, 0xFFEA, 64, 108},
};

// Per modifier, the keys that native key events showed going down and not yet up; none when the latest
// event named no key. Touched on the GUI thread only.
unsigned g_sidesDown[std::size(kModifiers)] = {};

unsigned SideOf(const ModifierKeys &m, const QKeyEvent &e) {
    if (const quint32 keysym = e.nativeVirtualKey())
        return keysym == m.leftKeysym ? kLeft : keysym == m.rightKeysym ? kRight : 0;
    const quint32 keycode = e.nativeScanCode();
    return keycode == m.leftKeycode ? kLeft : keycode == m.rightKeycode ? kRight : 0;
}

class KeySideTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto *e = static_cast<const QKeyEvent *>(event);
            for (std::size_t i = 0; i < std::size(kModifiers); ++i) {
                if (e->key() != kModifiers[i].key)
                    continue;
                const unsigned side = SideOf(kModifiers[i], *e);
                if (!side)
                    g_sidesDown[i] = 0;
                else if (event->type() == QEvent::KeyPress)
                    g_sidesDown[i] |= side;
                else
                    g_sidesDown[i] &= ~side;
            }
            break;
        }
        case QEvent::ApplicationStateChange:
            // Keys let go while another program has the keyboard send no release here.
            if (static_cast<QApplicationStateChangeEvent *>(event)->applicationState() != Qt::ApplicationActive)
                std::fill(std::begin(g_sidesDown), std::end(g_sidesDown), 0u);
            break;
        default:
            break;
        }
        return false;
    }
};

void InstallKeySideTracker() {
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new KeySideTracker(app));
}

} // namespace

// Every application object, whenever it is made, watches the key events from the start.
Q_COREAPP_STARTUP_FUNCTION(InstallKeySideTracker)

short GetKeyState(int nVirtKey) {
    constexpr short kDown = static_cast<short>(0x8000);
    if (nVirtKey == VK_LBUTTON)
        return (QGuiApplication::mouseButtons() & Qt::LeftButton) ? kDown : 0;
    // The keys as the input handled so far left them, as a click's handler saw them: the window system's
    // state now may already have the key let go, when the release waits behind the click.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    for (std::size_t i = 0; i < std::size(kModifiers); ++i) {
        const ModifierKeys &m = kModifiers[i];
        if (nVirtKey != m.vk && nVirtKey != m.leftVk && nVirtKey != m.rightVk)
            continue;
        if (!(mods & m.modifier))
            return 0;
        // Without a side seen, either key of the pair answers for the modifier.
        if (nVirtKey == m.vk || !g_sidesDown[i])
            return kDown;
        return (g_sidesDown[i] & (nVirtKey == m.leftVk ? kLeft : kRight)) ? kDown : 0;
    }
    return 0;
}
