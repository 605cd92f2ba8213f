// GetKeyState for the modifier keys: presses go through the window, as the system delivers them, so that
// Qt's keyboard state follows; a row's native key comes in a second event as X11 reports it.
#include "cvplatformgui/wnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kForms[] = {VK_SHIFT,    VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL,
                          VK_RCONTROL, VK_MENU,   VK_LMENU,  VK_RMENU};

// The forms that answer "down", as a list for readable failures.
std::vector<int> Down() {
    std::vector<int> down;
    for (int vk : kForms)
        if (GetKeyState(vk) < 0)
            down.push_back(vk);
    return down;
}

Qt::KeyboardModifier ModifierOf(Qt::Key key) {
    return key == Qt::Key_Shift ? Qt::ShiftModifier : key == Qt::Key_Control ? Qt::ControlModifier : Qt::AltModifier;
}

class KeyState : public ::testing::Test {
protected:
    void SetUp() override {
        widget_.resize(100, 100);
        widget_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget_));
        window_ = widget_.windowHandle();
    }
    // Whatever a failed check left held, Qt's keyboard state is clear for the next test.
    void TearDown() override { QTest::keyRelease(window_, Qt::Key_Shift, Qt::NoModifier); }

    // A key event with the native key as X11 gives it (keysym, key code), after which Qt's keyboard state
    // holds `after`. Like X11, the event carries the modifiers as they were before it: Qt flips the
    // event's own modifier key into them.
    void Native(QEvent::Type type, Qt::Key key, quint32 keysym, quint32 keycode, Qt::KeyboardModifiers after) {
        QKeyEvent e(type, key, after ^ ModifierOf(key), keycode, keysym, 0);
        QApplication::sendEvent(&widget_, &e);
    }

    QWidget widget_;
    QWindow *window_ = nullptr;
};

TEST_F(KeyState, SidesFollowTheNativeKeyElseBothAnswer) {
    struct Row {
        const char *name;
        Qt::Key key;
        quint32 keysym, keycode; // both 0: the platform reports no native key
        std::vector<int> down;
    };
    const Row rows[] = {
        {"Shift, no native key", Qt::Key_Shift, 0, 0, {VK_SHIFT, VK_LSHIFT, VK_RSHIFT}},
        {"Ctrl, no native key", Qt::Key_Control, 0, 0, {VK_CONTROL, VK_LCONTROL, VK_RCONTROL}},
        {"Alt, no native key", Qt::Key_Alt, 0, 0, {VK_MENU, VK_LMENU, VK_RMENU}},
        {"Shift_L", Qt::Key_Shift, 0xFFE1, 50, {VK_SHIFT, VK_LSHIFT}},
        {"Shift_R", Qt::Key_Shift, 0xFFE2, 62, {VK_SHIFT, VK_RSHIFT}},
        {"Control_L", Qt::Key_Control, 0xFFE3, 37, {VK_CONTROL, VK_LCONTROL}},
        {"Control_R by key code only", Qt::Key_Control, 0, 105, {VK_CONTROL, VK_RCONTROL}},
        {"Alt_L", Qt::Key_Alt, 0xFFE9, 64, {VK_MENU, VK_LMENU}},
        {"Alt_R", Qt::Key_Alt, 0xFFEA, 108, {VK_MENU, VK_RMENU}},
        {"Alt_L by key code only", Qt::Key_Alt, 0, 64, {VK_MENU, VK_LMENU}},
        {"a key of another modifier", Qt::Key_Shift, 0xFFE3, 37, {VK_SHIFT, VK_LSHIFT, VK_RSHIFT}},
    };
    for (const Row &row : rows) {
        const Qt::KeyboardModifier mod = ModifierOf(row.key);
        QTest::keyPress(window_, row.key, mod);
        if (row.keysym || row.keycode)
            Native(QEvent::KeyPress, row.key, row.keysym, row.keycode, mod);
        EXPECT_EQ(Down(), row.down) << row.name;
        if (row.keysym || row.keycode)
            Native(QEvent::KeyRelease, row.key, row.keysym, row.keycode, Qt::NoModifier);
        QTest::keyRelease(window_, row.key, Qt::NoModifier);
        EXPECT_EQ(Down(), std::vector<int>{}) << row.name << " let go";
    }
}

TEST_F(KeyState, BothKeysOfAPairAndKeysLetGoElsewhere) {
    // Both Ctrl keys held, then the right one let go.
    QTest::keyPress(window_, Qt::Key_Control, Qt::ControlModifier);
    Native(QEvent::KeyPress, Qt::Key_Control, 0xFFE3, 37, Qt::ControlModifier);
    Native(QEvent::KeyPress, Qt::Key_Control, 0xFFE4, 105, Qt::ControlModifier);
    EXPECT_EQ(Down(), (std::vector<int>{VK_CONTROL, VK_LCONTROL, VK_RCONTROL}));
    Native(QEvent::KeyRelease, Qt::Key_Control, 0xFFE4, 105, Qt::ControlModifier);
    EXPECT_EQ(Down(), (std::vector<int>{VK_CONTROL, VK_LCONTROL}));
    QTest::keyRelease(window_, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(Down(), std::vector<int>{});

    // Left Alt goes down, the program loses the keyboard (Alt+Tab), the key comes up elsewhere; back in the
    // program, the right Alt key is pressed.
    QTest::keyPress(window_, Qt::Key_Alt, Qt::AltModifier);
    Native(QEvent::KeyPress, Qt::Key_Alt, 0xFFE9, 64, Qt::AltModifier);
    QApplicationStateChangeEvent away(Qt::ApplicationInactive);
    QApplication::sendEvent(qApp, &away);
    Native(QEvent::KeyPress, Qt::Key_Alt, 0xFFEA, 108, Qt::AltModifier);
    EXPECT_EQ(Down(), (std::vector<int>{VK_MENU, VK_RMENU}));
    Native(QEvent::KeyRelease, Qt::Key_Alt, 0xFFEA, 108, Qt::NoModifier);
    QTest::keyRelease(window_, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(Down(), std::vector<int>{});
}

} // namespace
