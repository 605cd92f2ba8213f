/*
 * Tests docking panes, task panels and tool bars built on a Qt main window. What the user does
 * there arrives at the owning frame as messages and commands, so the test frames record what they
 * get and the tests compare the records. The pane tests share a fixture that builds three panes
 * afresh for each test, while the later tool bar tests create their own frames. Pane layouts are
 * saved to and loaded from a string, and tool bar profiles go through the profile settings, which
 * the test moves to a temporary folder.
 */
#include "cvplatformgui/docking.h"
#include "cvplatformgui/popups.h"

#include "cvplatform/registry.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <tuple>

namespace {

class PaneFrame : public CFrameWnd {
public:
    std::vector<std::pair<WPARAM, int>> notices;
    std::vector<UINT> commands;
    // Task panel notices: the code and the id of the group, with the group's state when it came.
    std::vector<std::tuple<WPARAM, UINT, BOOL>> groupNotices;
    LRESULT OnPaneNotify(WPARAM action, LPARAM lParam) {
        // The lParam carries a pointer to the pane. Keeping just its id lets a test compare the
        // record with plain numbers.
        notices.emplace_back(action, reinterpret_cast<CXTPDockingPane *>(lParam)->GetID());
        return 0;
    }
    LRESULT OnTaskPanelNotify(WPARAM code, LPARAM lParam) {
        const auto *group = reinterpret_cast<CXTPTaskPanelGroup *>(lParam);
        groupNotices.emplace_back(code, group->GetID(), group->IsExpanded());
        return 0;
    }
    void OnOpen() { commands.push_back(57601); }
    void OnUpdateOpen(CCmdUI *ui) { ui->Enable(TRUE); }
    DECLARE_MESSAGE_MAP()
};
// The id 57601 has both a command and an update handler here, while 57602 has neither. The tool
// bar test uses that difference to tell an enabled button from a disabled one.
BEGIN_MESSAGE_MAP(PaneFrame, CFrameWnd)
ON_MESSAGE(XTPWM_DOCKINGPANE_NOTIFY, OnPaneNotify)
ON_MESSAGE(XTPWM_TASKPANEL_NOTIFY, OnTaskPanelNotify)
ON_COMMAND(57601, OnOpen)
ON_UPDATE_COMMAND_UI(57601, OnUpdateOpen)
END_MESSAGE_MAP()

struct GuiPanes : testing::Test {
    // Builds the common start: panes 145 and 688 as tabs on the left and pane 700 at the bottom.
    // The frame comes first because the manager is installed on it.
    void SetUp() override {
        ASSERT_TRUE(frame.Create(nullptr, u"Frame", WS_VISIBLE, RECT{0, 0, 800, 600}, nullptr, 0));
        ASSERT_TRUE(manager.InstallDockingPanes(&frame));
        p145 = manager.CreatePane(145, RECT{0, 0, 200, 300}, xtpPaneDockLeft);
        p688 = manager.CreatePane(688, RECT{0, 0, 200, 300}, xtpPaneDockLeft, p145);
        p700 = manager.CreatePane(700, RECT{0, 0, 300, 100}, xtpPaneDockBottom);
        ASSERT_TRUE(p145 && p688 && p700);
        // Panes 145 and 688 get a window of their own to host; 700 stays without one.
        for (auto [pane, wnd] : {std::pair{p145, &host145}, std::pair{p688, &host688}}) {
            ASSERT_TRUE(wnd->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{}, &frame, 0));
            pane->Attach(wnd);
        }
        manager.AttachPane(p688, p145);
        // Lets pending events run, so the tests start from a layout that has settled.
        QTest::qWait(1);
    }
    QMainWindow *Window() { return manager.GetMainWindow(); }

    // Members are destroyed from the last to the first, so the host windows and the manager go
    // before the frame they were set up on. Keep the frame at the top.
    PaneFrame frame;
    CXTPDockingPaneManager manager;
    CWnd host145, host688;
    CXTPDockingPane *p145 = nullptr, *p688 = nullptr, *p700 = nullptr;
};

TEST_F(GuiPanes, SavedLayoutRestoresTabsVisibilityAndHostWidgets) {
    EXPECT_EQ(p145->GetDockWidget()->objectName(), QStringLiteral("pane-145"));
    EXPECT_EQ(manager.FindPane(688), p688);
    EXPECT_EQ(manager.FindPane(5), nullptr);
    // Closed before saving, so the layout has to remember a hidden pane as well as two visible
    // ones.
    manager.ClosePane(700);
    const std::string saved = manager.SaveLayout();
    ASSERT_FALSE(saved.empty());

    // Undo all of it: untab, close the other pane, show the closed one.
    Window()->addDockWidget(Qt::RightDockWidgetArea, p688->GetDockWidget());
    manager.ClosePane(p145);
    manager.ShowPane(700);
    // Makes sure the tabs are really gone; otherwise the checks after loading could pass without
    // any restoring.
    ASSERT_TRUE(Window()->tabifiedDockWidgets(p145->GetDockWidget()).isEmpty());

    ASSERT_TRUE(manager.LoadLayout(saved));
    EXPECT_EQ(Window()->tabifiedDockWidgets(p145->GetDockWidget()), QList<QDockWidget *>{p688->GetDockWidget()});
    EXPECT_FALSE(p145->IsClosed());
    EXPECT_FALSE(p688->IsClosed());
    EXPECT_TRUE(p700->IsClosed());
    // Loading must move the existing panes about and leave each with the very window attached in
    // SetUp.
    EXPECT_EQ(p145->GetChild(), host145.GetWidget());
    EXPECT_EQ(p688->GetChild(), host688.GetWidget());
    EXPECT_EQ(CWnd::FromWidget(p145->GetChild()), &host145);
}

TEST_F(GuiPanes, CorruptLayoutChangesNothing) {
    const std::string good = manager.SaveLayout();
    std::string flipped = good;
    // Swapping one character in the middle for another letter keeps the length and the kind of
    // text, so the damage shows in the content alone.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    const std::string other =
        QByteArray("CVPA but not a layout at all, long enough to look like one").toBase64().toStdString();
    // In order: nothing, text in the wrong encoding, well encoded foreign data, a layout cut in
    // half, one with a changed character, and one with extra characters at the end.
    const std::string cases[] = {"", "not base64 !!", other, good.substr(0, good.size() / 2), flipped, good + "AAAA"};
    manager.ClosePane(700);
    // Pane 700 is open in the good layout but closed here, so a load that stopped halfway after
    // opening it would change the state. The state is compared after each case, which shows which
    // one did it.
    const QByteArray before = Window()->saveState();
    for (const std::string &blob : cases) {
        EXPECT_FALSE(manager.LoadLayout(blob)) << blob;
        EXPECT_EQ(Window()->saveState(), before) << blob;
    }
    EXPECT_TRUE(p700->IsClosed());
}

TEST_F(GuiPanes, ClosingAndShowingNotifyTheFrame) {
    // Setting up the panes may have sent notices of its own, so the record starts empty here.
    frame.notices.clear();
    manager.ClosePane(700);
    manager.ShowPane(700);
    const std::vector<std::pair<WPARAM, int>> expected{{XTP_DPN_CLOSEPANE, 700}, {XTP_DPN_SHOWWINDOW, 700}};
    // The whole list is compared, so a doubled notice would fail as surely as a lost one.
    EXPECT_EQ(frame.notices, expected);
}

TEST_F(GuiPanes, ToolBarButtonsAreFrameCommands) {
    CXTPToolBar bar;
    ASSERT_TRUE(bar.Create(&frame, 0xE800, u"Standard"));
    QAction *open = bar.AddButton(57601, u"Open");
    bar.AddButton(0, nullptr);
    QAction *orphan = bar.AddButton(57602, u"Nobody");
    // This asks the frame about each button: 57601 is enabled by its update handler, and 57602 is
    // disabled because nobody handles it.
    bar.UpdateButtons();
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(orphan->isEnabled());
    open->trigger();
    EXPECT_EQ(frame.commands, std::vector<UINT>{57601});
    EXPECT_EQ(bar.FindButton(57602), orphan);

    CXTPTaskPanel panel;
    ASSERT_TRUE(panel.Create(Window()));
    // The number returned also serves as the group's id: the two groups made this way are found
    // below as 0 and 1.
    const int g0 = panel.AddGroup(u"Tasks");
    panel.AddGroup(u"More");
    panel.AddItem(g0, 57601, u"Open", &frame)->trigger();
    // The item sends the same command as the tool bar button did, so the frame now has it twice.
    EXPECT_EQ(frame.commands.size(), 2u);
    EXPECT_EQ(panel.GetGroupCount(), 2);

    // Groups by id; a hosted window becomes part of the group's body, painted in the group's colours.
    CXTPTaskPanelGroup *search = panel.AddGroup(7, u"Search");
    ASSERT_EQ(panel.FindGroup(7), search);
    EXPECT_EQ(panel.FindGroup(8), nullptr);
    EXPECT_EQ(panel.FindGroup(0)->GetAt(0)->GetID(), 57601u);
    CWnd hosted;
    // The window starts as a top-level popup, so the checks below show that AddControlItem made it
    // a child of the group's body.
    ASSERT_TRUE(hosted.Create(nullptr, u"hosted", WS_POPUP, RECT{0, 0, 50, 20}, nullptr, 0));
    CXTPTaskPanelGroupItem *item = search->AddControlItem(hosted.GetSafeHwnd());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetTaskPanel(), &panel);
    EXPECT_EQ(search->GetAt(0), item);
    EXPECT_EQ(search->GetAt(1), nullptr);
    EXPECT_FALSE(hosted.GetWidget()->isWindow());
    EXPECT_EQ(hosted.GetWidget()->parentWidget(), search->GetBodyWidget());
    // Taken before the group becomes special, to have a colour to compare with.
    const QColor normalBody = search->GetBodyWidget()->palette().color(QPalette::Window);
    search->SetSpecialGroup();
    EXPECT_NE(search->GetBodyWidget()->palette().color(QPalette::Window), normalBody);

    // Groups open and close on their own, from code or from their caption bars, and keep their captions.
    CXTPTaskPanelGroup *more = panel.FindGroup(1);
    EXPECT_TRUE(search->IsExpanded());
    EXPECT_TRUE(more->IsExpanded());
    more->SetExpanded(FALSE);
    EXPECT_FALSE(more->IsExpanded());
    EXPECT_TRUE(search->IsExpanded());
    // isVisibleTo asks whether the body would show if the panel did, so the check does not depend
    // on the panel being on the screen.
    EXPECT_FALSE(more->GetBodyWidget()->isVisibleTo(panel.GetWidget()));
    more->GetCaptionButton()->click();
    EXPECT_TRUE(more->IsExpanded());
    EXPECT_TRUE(search->IsExpanded()) << "several groups may be open at once";
    search->SetCaption(u"Found");
    EXPECT_EQ(search->GetCaption(), u"Found");
    EXPECT_EQ(search->GetCaptionButton()->text(), QStringLiteral("Found"));

    // A control item is as high as its dialog asks.
    item->SetSize(SIZE{0, 77});
    EXPECT_EQ(hosted.GetWidget()->maximumHeight(), 77);
    EXPECT_EQ(hosted.GetWidget()->minimumHeight(), 77);
    // A height of 0 lifts the fixed height again, so the minimum falls back to 0.
    item->SetSize(SIZE{0, 0});
    EXPECT_EQ(hosted.GetWidget()->minimumHeight(), 0);

    // The owner hears once a group has opened or closed, from code or from its caption bar, and only on a
    // change of state.
    EXPECT_TRUE(frame.groupNotices.empty()) << "no owner, no notice";
    panel.SetOwner(&frame);
    // This group is already open, so the call changes nothing and sends nothing. The four steps
    // therefore give three notices: group 1 closes, group 1 opens, group 7 closes.
    more->SetExpanded(TRUE);
    more->SetExpanded(FALSE);
    more->GetCaptionButton()->click();
    search->GetCaptionButton()->click();
    const std::vector<std::tuple<WPARAM, UINT, BOOL>> expected{
        {XTP_TPN_GROUPEXPANDED, 1u, FALSE}, {XTP_TPN_GROUPEXPANDED, 1u, TRUE}, {XTP_TPN_GROUPEXPANDED, 7u, FALSE}};
    EXPECT_EQ(frame.groupNotices, expected);
}

TEST_F(GuiPanes, OptionWordsLockThePanes) {
    // The table gives, for each option word, which dock features must remain. Going from 4 to 5
    // also takes away closing, 7 makes no further difference to these four, and 0xEF removes them
    // all, caption included.
    const struct {
        DWORD options;
        bool closable, floatable, movable, caption;
    } cases[] = {
        {0, true, true, true, true},   {4, true, false, true, true},       {5, false, false, true, true},
        {7, false, false, true, true}, {0xEF, false, false, false, false},
    };
    for (const auto &c : cases) {
        p700->SetOptions(c.options);
        QDockWidget *dock = p700->GetDockWidget();
        EXPECT_EQ(p700->GetOptions(), c.options);
        EXPECT_EQ(dock->features().testFlag(QDockWidget::DockWidgetClosable), c.closable) << c.options;
        EXPECT_EQ(dock->features().testFlag(QDockWidget::DockWidgetFloatable), c.floatable) << c.options;
        EXPECT_EQ(dock->features().testFlag(QDockWidget::DockWidgetMovable), c.movable) << c.options;
        // Without a title bar widget Qt draws its usual caption, so a null pointer here means that
        // the caption is shown. Hiding it takes a widget in its place.
        EXPECT_EQ(dock->titleBarWidget() == nullptr, c.caption) << c.options;
    }
    // A floating pane that may no longer float docks again.
    p700->SetOptions(0);
    // The options were set to 0 first, since the pane must be allowed to float before it can lose
    // that right.
    p700->GetDockWidget()->setFloating(true);
    p700->SetOptions(4);
    EXPECT_FALSE(p700->GetDockWidget()->isFloating());
    // Locked panes still save and load with the layout.
    const std::string saved = manager.SaveLayout();
    EXPECT_TRUE(manager.LoadLayout(saved));
}

// The manager's caption settings and a pane's own options meet in the same dock widget, so a
// change to one must not wipe out the other.
TEST_F(GuiPanes, TitleBarStateOutlivesOptionChangesAndReachesNewPanes) {
    auto vertical = [](CXTPDockingPane *pane) {
        return pane->GetDockWidget()->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar);
    };
    auto shown = [](CXTPDockingPane *pane) { return pane->GetDockWidget()->titleBarWidget() == nullptr; };
    manager.SetCaptionsVisible(FALSE);
    manager.SetCaptionsHorizontal(FALSE);
    manager.RedrawPanes();
    // Setting options changes the dock's features, and the vertical flag is one of them, so it
    // must be carried over each time. The list ends with 0 again to cover the way back from a
    // locked pane.
    for (DWORD options : {0u, 4u, 7u, 0u}) {
        p700->SetOptions(options);
        EXPECT_FALSE(shown(p700)) << options;
        EXPECT_TRUE(vertical(p700)) << options;
    }
    // This pane is created after the settings were made and RedrawPanes was called, so it must
    // take them over on creation.
    CXTPDockingPane *late = manager.CreatePane(671, RECT{0, 0, 100, 100}, xtpPaneDockTop);
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(shown(late));
    EXPECT_TRUE(vertical(late));

    // Shown again, they keep their direction; a pane without caption stays without.
    p145->SetOptions(0xEF);
    manager.SetCaptionsVisible(TRUE);
    manager.RedrawPanes();
    EXPECT_TRUE(shown(p700));
    EXPECT_TRUE(vertical(p700));
    // The pane's own option word still rules out its caption, even though the manager now shows
    // captions.
    EXPECT_FALSE(shown(p145));

    // A new theme draws the title bars again.
    manager.SetCaptionsVisible(FALSE);
    // The captions were switched off just before, and choosing a theme switches them on again, as
    // GetCaptionsVisible confirms below.
    manager.SetTheme(7);
    manager.RedrawPanes();
    EXPECT_EQ(manager.GetCurrentTheme(), 7);
    EXPECT_TRUE(manager.GetCaptionsVisible());
    EXPECT_TRUE(shown(p700));
}

// A frame that decides its tool bar controls as the main frame does: drop-down ids become split buttons.
class SplitFrame : public CFrameWnd {
public:
    std::vector<UINT> commands;
    // The handler writes its choice into the record that lParam points to and returns 1 to have it
    // used. A result of 0 leaves the ordinary button, as id 1700 shows.
    LRESULT OnCreateControl(WPARAM, LPARAM lParam) {
        auto *record = reinterpret_cast<XTP_COMMANDBARS_CREATECONTROL *>(lParam);
        if (record->nID == 1654) {
            record->controlType = xtpControlSplitButtonPopup;
            return 1;
        }
        if (record->nID == 33020) {
            record->controlType = xtpControlSplitButtonPopup;
            record->buttonStyle = xtpButtonIconAndCaption;
            return 1;
        }
        return 0;
    }
    // Takes the commands before any message map entry is needed and reports them as handled, so
    // the test sees each id in order.
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        commands.push_back(LOWORD(wParam));
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SplitFrame, CFrameWnd)
ON_MESSAGE(XTPWM_COMMANDBARS_CREATECONTROL, OnCreateControl)
END_MESSAGE_MAP()

TEST(GuiToolBars, TheFrameDecidesSplitButtonsAndTheirMenus) {
    SplitFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Frame", WS_VISIBLE, RECT{0, 0, 600, 400}, nullptr, 0));
    CXTPToolBar bar;
    ASSERT_TRUE(bar.Create(&frame, 0xE801, u"Modes"));
    QAction *plain = bar.AddButton(1700, u"Import");
    QAction *split = bar.AddButton(1654, u"Views");
    bar.AddButton(33020, u"Custom");
    EXPECT_EQ(bar.GetControlType(1700), xtpControlButton);
    EXPECT_EQ(bar.GetControlType(1654), xtpControlSplitButtonPopup);
    EXPECT_EQ(bar.GetButtonStyle(33020), xtpButtonIconAndCaption);
    // The tool bar makes a button widget for each action, so the widget is found by its default
    // action. The result is null if no button has it.
    auto buttonOf = [&](QAction *action) -> QToolButton * {
        for (QToolButton *b : bar.GetToolBar()->findChildren<QToolButton *>())
            if (b->defaultAction() == action)
                return b;
        return nullptr;
    };
    ASSERT_NE(buttonOf(split), nullptr);
    EXPECT_EQ(buttonOf(split)->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_NE(buttonOf(plain)->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(buttonOf(bar.FindButton(33020))->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 1801, u"Thumbnails");
    menu.AppendMenu(MF_STRING, 1802, u"Details");
    EXPECT_FALSE(bar.SetDropDownMenu(1700, &menu)) << "a plain button has no drop-down";
    ASSERT_TRUE(bar.SetDropDownMenu(1654, &menu));
    // The same menu is set twice on purpose: the command list at the end has its entry once, so a
    // second call must not connect the menu again.
    ASSERT_TRUE(bar.SetDropDownMenu(1654, &menu));
    EXPECT_EQ(buttonOf(split)->menu(), menu.GetQMenu());
    // The user opens the drop-down and picks the second entry, then presses the button itself.
    QMenu *dropDown = menu.GetQMenu();
    // popup returns at once, unlike exec, so the keys can be sent from here. The first Down marks
    // the first entry and the second marks Details, which is 1802.
    dropDown->popup(QPoint(10, 10));
    QTest::qWait(20);
    QTest::keyClick(dropDown, Qt::Key_Down);
    QTest::keyClick(dropDown, Qt::Key_Down);
    QTest::keyClick(dropDown, Qt::Key_Return);
    QTest::qWait(20);
    // Triggering the action stands for a press on the main part of the button, which sends the
    // button's own id and not a menu entry.
    split->trigger();
    EXPECT_EQ(frame.commands, (std::vector<UINT>{1802, 1654}));
}

TEST(GuiToolBars, ProfilesKeepEachModesBars) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    cvplat::RegistryLocations locations;
    locations.userFolder = QDir(home.path()).filePath(QStringLiteral("user")).toStdString();
    locations.machineFolder = QDir(home.path()).filePath(QStringLiteral("machine")).toStdString();
    // Points the profile settings at the temporary folder before anything is saved, so the test
    // neither reads nor changes the user's own settings.
    cvplat::SetRegistryLocations(locations);

    CFrameWnd frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Frame", WS_VISIBLE, RECT{0, 0, 800, 500}, nullptr, 0));
    auto *window = qobject_cast<QMainWindow *>(frame.GetWidget());
    CXTPToolBar modes, player, filter;
    ASSERT_TRUE(modes.Create(&frame, 143, u"Modes"));
    ASSERT_TRUE(player.Create(&frame, 144, u"Player"));
    ASSERT_TRUE(filter.Create(&frame, 145, u"Filter"));
    for (CXTPToolBar *bar : {&modes, &player, &filter})
        bar->AddButton(1700, u"Go");
    CXTPCommandBars bars(&frame);
    EXPECT_FALSE(bars.LoadCommandBars(u"SearchMode")) << "nothing saved yet";

    // Search mode: the player hidden, the filter on the left.
    player.GetToolBar()->hide();
    // Adding a bar that the window already has moves it to the new area, so no second copy
    // appears.
    window->addToolBar(Qt::LeftToolBarArea, filter.GetToolBar());
    QTest::qWait(1);
    bars.SaveCommandBars(u"SearchMode");
    // Import mode: everything on top and shown.
    player.GetToolBar()->show();
    window->addToolBar(Qt::TopToolBarArea, filter.GetToolBar());
    QTest::qWait(1);
    bars.SaveCommandBars(u"ImportMode");

    // The window is in the import arrangement now, so loading has to hide the player and move the
    // filter to pass.
    ASSERT_TRUE(bars.LoadCommandBars(u"SearchMode"));
    // isHidden looks at the bar's own state, so it does not depend on whether the frame is on the
    // screen.
    EXPECT_TRUE(player.GetToolBar()->isHidden());
    EXPECT_EQ(window->toolBarArea(filter.GetToolBar()), Qt::LeftToolBarArea);
    EXPECT_EQ(window->toolBarArea(modes.GetToolBar()), Qt::TopToolBarArea);
    ASSERT_TRUE(bars.LoadCommandBars(u"ImportMode"));
    EXPECT_FALSE(player.GetToolBar()->isHidden());
    EXPECT_EQ(window->toolBarArea(filter.GetToolBar()), Qt::TopToolBarArea);

    // A damaged entry leaves its bar where it is.
    cvplat::WriteProfileString(u"SearchMode-Bars", u"bar-145", u"1 99 x");
    ASSERT_TRUE(bars.LoadCommandBars(u"SearchMode"));
    // The filter stays on top, where the import profile put it, although the search profile had
    // been saved with it on the left.
    EXPECT_EQ(window->toolBarArea(filter.GetToolBar()), Qt::TopToolBarArea);
    // Later tests must not be left with these locations, because the temporary folder is deleted
    // when this test ends.
    cvplat::SetRegistryLocations({});
}

} // namespace
