/*
 * Checks the tray icon on a platform without a notification area, where showing must fail politely
 * while the owner window keeps receiving its messages. It also checks that tip text is stored and
 * shortened even though no icon is visible.
 */
#include "cvplatformgui/tray.h"

#include "cvplatform/messages.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <vector>

namespace {

using cvgui::TrayIcon;

constexpr UINT kTrayCallback = 0x402;

struct Owner {
    std::vector<UINT> received;
    // The handler writes to received through this, so an Owner must stay where it was built.
    HWND hwnd = cvplat::CreateMessageWindow([this](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        received.push_back(message);
        return 0;
    });
    ~Owner() { cvplat::DestroyWindow(hwnd); }
    void Drain() {
        MSG msg;
        // The final 1 is PM_REMOVE: each message leaves the queue, so the loop ends once it is
        // empty.
        while (PeekMessageW(&msg, nullptr, 0, 0, 1))
            DispatchMessageW(&msg);
    }
};

TEST(TrayIcon, WithoutATrayTheOwnerKeepsWorking) {
    // The offscreen platform, like Xvfb, has no notification area.
    ASSERT_FALSE(TrayIcon::IsAvailable());
    Owner owner;
    TrayIcon tray;
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon);
    EXPECT_FALSE(tray.Add(owner.hwnd, 128, kTrayCallback, icon, u"Media Detector"));
    EXPECT_FALSE(tray.IsShown());
    EXPECT_FALSE(tray.SetTip(u"still no tray"));
    EXPECT_FALSE(tray.SetIcon(icon));

    // A click that a platform might still report reaches nobody, and the owner's own messages flow on.
    auto *native = tray.findChild<QSystemTrayIcon *>();
    ASSERT_NE(native, nullptr);
    emit native->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(PostMessageW(owner.hwnd, 0x8001, 0, 0));
    owner.Drain();
    EXPECT_EQ(owner.received, std::vector<UINT>{0x8001});

    tray.Delete();
    // A repeated Delete must be harmless, also when nothing was ever added.
    tray.Delete();
    EXPECT_FALSE(tray.Add(nullptr, 128, kTrayCallback, icon, u"x"));
}

TEST(TrayIcon, TipIsCutToTheTipFieldLength) {
    TrayIcon tray;
    const std::u16string longTip(300, u'x');
    // The result is ignored because it is FALSE without a tray; the text is kept all the same.
    tray.SetTip(longTip);
    EXPECT_EQ(tray.Tip(), longTip.substr(0, TrayIcon::kMaxTip));
    EXPECT_EQ(tray.findChild<QSystemTrayIcon *>()->toolTip().size(), static_cast<qsizetype>(TrayIcon::kMaxTip));
    tray.SetTip(u"Media Detector");
    EXPECT_EQ(tray.Tip(), u"Media Detector");
}

} // namespace
