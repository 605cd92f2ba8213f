#include "cvplatformgui/docking.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QToolBox>

#include <gtest/gtest.h>

namespace {

class PaneFrame : public CFrameWnd {
public:
    std::vector<std::pair<WPARAM, int>> notices;
    std::vector<UINT> commands;
    LRESULT OnPaneNotify(WPARAM action, LPARAM lParam) {
        notices.emplace_back(action, reinterpret_cast<CXTPDockingPane *>(lParam)->GetID());
        return 0;
    }
    void OnOpen() { commands.push_back(57601); }
    void OnUpdateOpen(CCmdUI *ui) { ui->Enable(TRUE); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PaneFrame, CFrameWnd)
ON_MESSAGE(XTPWM_DOCKINGPANE_NOTIFY, OnPaneNotify)
ON_COMMAND(57601, OnOpen)
ON_UPDATE_COMMAND_UI(57601, OnUpdateOpen)
END_MESSAGE_MAP()

struct GuiPanes : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(frame.Create(nullptr, u"Frame", WS_VISIBLE, RECT{0, 0, 800, 600}, nullptr, 0));
        ASSERT_TRUE(manager.InstallDockingPanes(&frame));
        p145 = manager.CreatePane(145, RECT{0, 0, 200, 300}, xtpPaneDockLeft);
        p688 = manager.CreatePane(688, RECT{0, 0, 200, 300}, xtpPaneDockLeft, p145);
        p700 = manager.CreatePane(700, RECT{0, 0, 300, 100}, xtpPaneDockBottom);
        ASSERT_TRUE(p145 && p688 && p700);
        for (auto [pane, wnd] : {std::pair{p145, &host145}, std::pair{p688, &host688}}) {
            ASSERT_TRUE(wnd->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{}, &frame, 0));
            pane->Attach(wnd);
        }
        manager.AttachPane(p688, p145);
        QTest::qWait(1);
    }
    QMainWindow *Window() { return manager.GetMainWindow(); }

    PaneFrame frame;
    CXTPDockingPaneManager manager;
    CWnd host145, host688;
    CXTPDockingPane *p145 = nullptr, *p688 = nullptr, *p700 = nullptr;
};

TEST_F(GuiPanes, SavedLayoutRestoresTabsVisibilityAndHostWidgets) {
    EXPECT_EQ(p145->GetDockWidget()->objectName(), QStringLiteral("pane-145"));
    EXPECT_EQ(manager.FindPane(688), p688);
    EXPECT_EQ(manager.FindPane(5), nullptr);
    manager.ClosePane(700);
    const std::string saved = manager.SaveLayout();
    ASSERT_FALSE(saved.empty());

    // Undo all of it: untab, close the other pane, show the closed one.
    Window()->addDockWidget(Qt::RightDockWidgetArea, p688->GetDockWidget());
    manager.ClosePane(p145);
    manager.ShowPane(700);
    ASSERT_TRUE(Window()->tabifiedDockWidgets(p145->GetDockWidget()).isEmpty());

    ASSERT_TRUE(manager.LoadLayout(saved));
    EXPECT_EQ(Window()->tabifiedDockWidgets(p145->GetDockWidget()), QList<QDockWidget *>{p688->GetDockWidget()});
    EXPECT_FALSE(p145->IsClosed());
    EXPECT_FALSE(p688->IsClosed());
    EXPECT_TRUE(p700->IsClosed());
    EXPECT_EQ(p145->GetChild(), host145.GetWidget());
    EXPECT_EQ(p688->GetChild(), host688.GetWidget());
    EXPECT_EQ(CWnd::FromWidget(p145->GetChild()), &host145);
}

TEST_F(GuiPanes, CorruptLayoutChangesNothing) {
    const std::string good = manager.SaveLayout();
    std::string flipped = good;
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    const std::string other =
        QByteArray("CVPA but not a layout at all, long enough to look like one").toBase64().toStdString();
    const std::string cases[] = {"", "not base64 !!", other, good.substr(0, good.size() / 2), flipped, good + "AAAA"};
    manager.ClosePane(700);
    const QByteArray before = Window()->saveState();
    for (const std::string &blob : cases) {
        EXPECT_FALSE(manager.LoadLayout(blob)) << blob;
        EXPECT_EQ(Window()->saveState(), before) << blob;
    }
    EXPECT_TRUE(p700->IsClosed());
}

TEST_F(GuiPanes, ClosingAndShowingNotifyTheFrame) {
    frame.notices.clear();
    manager.ClosePane(700);
    manager.ShowPane(700);
    const std::vector<std::pair<WPARAM, int>> expected{{XTP_DPN_CLOSEPANE, 700}, {XTP_DPN_SHOWWINDOW, 700}};
    EXPECT_EQ(frame.notices, expected);
}

TEST_F(GuiPanes, ToolBarButtonsAreFrameCommands) {
    CXTPToolBar bar;
    ASSERT_TRUE(bar.Create(&frame, 0xE800, u"Standard"));
    QAction *open = bar.AddButton(57601, u"Open");
    bar.AddButton(0, nullptr);
    QAction *orphan = bar.AddButton(57602, u"Nobody");
    bar.UpdateButtons();
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(orphan->isEnabled());
    open->trigger();
    EXPECT_EQ(frame.commands, std::vector<UINT>{57601});
    EXPECT_EQ(bar.FindButton(57602), orphan);

    CXTPTaskPanel panel;
    ASSERT_TRUE(panel.Create(Window()));
    const int g0 = panel.AddGroup(u"Tasks");
    panel.AddGroup(u"More");
    panel.AddItem(g0, 57601, u"Open", &frame)->trigger();
    EXPECT_EQ(frame.commands.size(), 2u);
    EXPECT_EQ(panel.GetWidget()->count(), 2);
}

} // namespace
