// The buttons of a TAP tab in the running program on the shared tagging fixture: a click on the Animals tab
// shows Skip and Same before its sorted tag buttons (grabbed to a PNG), and Ctrl+T on the pane moves on to
// Places with its own buttons.
#include "controls/tag_button.h"
#include "cvtest/gui.h"
#include "running_frame.h"
#include "tagging/tabview.h"
#include "tagging_fixture.h"
#include "tagtrees/tap_layout.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

using Captions = std::vector<std::u16string>;

class TapButtonsInTheRunningFrame : public desktest::TapRunningFrame {
protected:
    static void ClickTab(CTabView &tap, int index) {
        RECT rect{};
        ASSERT_TRUE(tap.m_tabs.GetItemRect(index, &rect));
        QTest::mouseClick(tap.m_tabs.GetWidget(), Qt::LeftButton, {},
                          QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
        QCoreApplication::processEvents();
    }
    // The captions of the pane's buttons in use, shown, in pool order.
    static Captions Shown(CTabView &tap) {
        Captions out;
        for (int i = 0; i < tap.m_nButtonCount; ++i)
            if (CTagButton &button = *tap.GetButton(i); button.m_bInUse && button.IsWindowVisible())
                out.push_back(button.GetWindowText());
        return out;
    }
};

TEST_F(TapButtonsInTheRunningFrame, AnimalsShowsSkipAndSameBeforeItsSortedTagsAndCtrlTMovesToPlaces) {
    cvtest::TempDir dir("tap_buttons");
    desktest::TaggingData data;
    CTabView &tap = ShowTapPane(data, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    doc_.m_nAutoNavigationButtons = 21;

    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    // Drawn again with Places selected, so that the click changes the tab.
    DrawTapInterface(nullptr, 1, 1, &doc_, 1, 1, 1);
    ASSERT_EQ(tap.m_tabs.GetItemCount(), 4);
    ASSERT_EQ(tap.m_tabs.GetItemText(0), u"Animals");
    ASSERT_EQ(tap.m_tabs.GetCurSel(), 1);
    ClickTab(tap, 0);
    ASSERT_EQ(tap.m_nCurrentTab, 0);
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        return Shown(tap) == Captions{u"Skip", u"Same", u"Birds", u"Cat", u"Dog"};
    })) << Shown(tap).size()
        << " buttons shown";
    // The rows run left to right.
    for (int i = 1; i < 5; ++i)
        EXPECT_GT(tap.GetButton(i)->m_rcLayout.left, tap.GetButton(i - 1)->m_rcLayout.left) << i;
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(
        tap.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "tap_buttons_animals.png").string())));

    QWidget *pane = tap.GetWidget();
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane));
    tap.m_tabs.FocusCurrentTab();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(tap.m_tabs.GetCurSel(), 1);
    EXPECT_EQ(tap.m_tabs.GetItemText(tap.m_tabs.GetCurSel()), u"Places");
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        return Shown(tap) == Captions{u"Skip", u"Same", u"Paris"};
    })) << Shown(tap).size()
        << " buttons shown";
}

} // namespace
