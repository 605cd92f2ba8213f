// The TAP interface drawn in the running program on the shared tagging fixture: clicks on the real tab row
// move the pane's current tab, and the pane with Animals and its buttons is grabbed to a PNG.
#include "controls/tag_button.h"
#include "running_frame.h"
#include "shell/child_frm.h"
#include "tagging/tabview.h"
#include "tagging_fixture.h"
#include "tagtrees/tap_layout.h"

#include <QDockWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

class TapLayoutInTheRunningFrame : public desktest::RunningFrame {
protected:
    void ClickTab(CTabView &tap, int index) {
        RECT rect{};
        ASSERT_TRUE(tap.m_tabs.GetItemRect(index, &rect));
        QTest::mouseClick(tap.m_tabs.GetWidget(), Qt::LeftButton, {},
                          QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
        QCoreApplication::processEvents();
    }
};

TEST_F(TapLayoutInTheRunningFrame, TabClicksMoveTheCurrentTabAndAnimalsShowsItsButtons) {
    frame_.OnShowPane(kPaneTapInterface);
    ASSERT_NE(doc_.m_pTabView, nullptr);
    cvtest::TempDir dir("tap_layout");
    desktest::TaggingData data;
    data.Build(doc_, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    CTabView &tap = *doc_.m_pTabView;
    auto *host = dynamic_cast<CChildFrm *>(frame_.GetPaneHost(kPaneTapInterface));
    ASSERT_NE(host, nullptr);
    QDockWidget *dock = frame_.GetPaneManager().FindPane(kPaneTapInterface)->GetDockWidget();
    dock->setFloating(true);
    dock->resize(600, 300);
    QCoreApplication::processEvents();

    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    ASSERT_EQ(tap.m_tabs.GetItemCount(), 4);
    ASSERT_EQ(tap.m_tabs.GetItemText(1), u"Places");
    ClickTab(tap, 1);
    EXPECT_EQ(tap.m_tabs.GetCurSel(), 1);
    EXPECT_EQ(tap.m_nCurrentTab, 1);
    ClickTab(tap, 0);
    EXPECT_EQ(tap.m_tabs.GetCurSel(), 0);
    EXPECT_EQ(tap.m_nCurrentTab, 0);

    // Animals' buttons: its leaves as the layout collects them for a tab, each set up as a TAP button.
    HTREEITEM animals = data.setAnimals;
    int index = 0;
    for (HTREEITEM item = data.tagSet->GetChildItem(animals); item; item = data.tagSet->GetNextSiblingItem(item)) {
        const LPARAM nodeData = static_cast<LPARAM>(data.tagSet->GetItemData(item));
        doc_.m_pActiveTreeView->AddTapButton(0, index, nodeData, data.tagSet->GetItemText(item).c_str(), 3, 0,
                                             nodeData == desktest::TaggingData::Data(data.dog) ? data.fileDog : nullptr,
                                             nullptr);
        ASSERT_NE(tap.GetButton(index), nullptr);
        tap.GetButton(index)->SetCaption(tap.GetButton(index)->GetWindowText().c_str());
        ++index;
    }
    ASSERT_EQ(index, 3) << "Dog, Cat and Birds";
    tap.LayoutButtons(-1, 0);
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(tap.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "tap_layout_animals.png").string())));
    tap.ClearTabs();
    doc_.m_TapTabs = CvTapTabTables{};
}

} // namespace
