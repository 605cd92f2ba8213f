// The grouped item list run offscreen: group geometry stacked and side by side, the scroll bar, collapsing,
// the plain style, hot items (enter and leave, the preview highlight, disabled items) and item clicks.
#include "controls/wnd_direct_ui.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "metadata/meta_data_view.h"
#include "pictures/picture_view.h"
#include "shell/stat_view.h"

#include "cvtest/gui.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Packs x into the low word and y into the high word, as mouse messages carry them: At(5, 5) gives
// 0x00050005.
LPARAM At(LONG x, LONG y) {
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

// Callers paint first, because the rectangles they pass are set by the layout.
POINT Centre(const RECT &rc) {
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// Counts its paints.
class CountingList : public CWndDirectUI {
public:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult) override {
        if (message == WM_PAINT)
            ++paints;
        return CWndDirectUI::OnWndMsg(message, wParam, lParam, pResult);
    }
    int paints = 0;
};

// An item that counts the mouse entering and leaving it.
class CountingItem : public CDirectUIItem {
public:
    explicit CountingItem(const char16_t *caption, int linkId = -1) : CDirectUIItem(caption, u"", 0, 0, 100, linkId) {}
    BOOL OnMouseEnter(int x, int y, int r, int pos) override {
        // The letters keep the order of the calls as well as their number, so a leave before an
        // enter would show up as a different vector.
        calls.push_back('E');
        return CDirectUIItem::OnMouseEnter(x, y, r, pos);
    }
    BOOL OnMouseLeave(int x, int y, int r, int pos) override {
        calls.push_back('L');
        return CDirectUIItem::OnMouseLeave(x, y, r, pos);
    }
    std::vector<char> calls;
};

// The main window: records the commands it gets.
class MainWindow : public CWnd {
public:
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        commands.push_back(LOWORD(wParam));
        return TRUE;
    }
    std::vector<UINT> commands;
};

class GroupedList : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The wait for exposure matters to the
    // paint counts: a window not yet on screen gets no repaints.
    void SetUp() override {
        // The figures in the tests rest on this 600 by 400 size, such as the scroll page of 400
        // and the far corner (590, 390).
        ASSERT_TRUE(list.Create(nullptr, nullptr, WS_VISIBLE, RECT{0, 0, 600, 400}, nullptr, 0));
        list.m_pDocument = &doc;
        list.GetWidget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.GetWidget()));
    }
    // Lays out and paints once, as a show would.
    void Paint() {
        // The picture is thrown away; grab() is called because it makes the widget render at once
        // instead of at the next repaint.
        list.GetWidget()->grab();
        QCoreApplication::processEvents();
    }
    // The message is handled before this returns, and the real cursor stays where it is. Repaints
    // it asks for may still be pending; Settle() delivers those.
    void Move(POINT pt) { list.SendMessage(WM_MOUSEMOVE, 0, At(pt.x, pt.y)); }
    // Delivers every event the last input posted, repaints included: what it would paint is painted on return.
    static void Settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // A group of `items` lines; returns its index.
    int Group(const char16_t *caption, int items) {
        // The command numbers start at 100 again in each group, so two groups of two lines both
        // hold 100 and 101. Tell items apart by group and index.
        const int g = list.AddGroup(caption);
        for (int i = 0; i < items; ++i)
            list.AddItem(g, u"Line of the group", 100 + i);
        return g;
    }

    // The order of these members matters: the sandbox is built before the document and the list,
    // and destroyed after them. The list goes first, while the document it points to still exists.
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    CCorvaneDoc doc;
    CountingList list;
};

TEST_F(GroupedList, GroupsSideBySideShareTheWidthAndStackedOnesFollowTenApart) {
    list.SetStyle(3);
    for (const char16_t *caption : {u"One", u"Two", u"Three"})
        Group(caption, 2);
    list.SetColumnCount(3);
    Paint();
    ASSERT_FALSE(list.IsScrollBarShown());
    // The lefts are 190 apart, a width of 180 and a gap of 10, so the third group ends at 390 +
    // 180 = 570 of the 600.
    const LONG lefts[] = {10, 200, 390};
    for (int i = 0; i < 3; ++i) {
        const RECT band = list.GetGroup(i)->m_rcExpander;
        EXPECT_EQ(band.left, lefts[i]);
        // The expander ends 5 pixels inside the group's right edge: the group is 180 wide.
        EXPECT_EQ(band.right + 5 - band.left, 180);
    }
    EXPECT_EQ(doc.m_nPaneUnderMouse, 0) << "no mouse has moved yet";

    list.SetColumnCount(1);
    Paint();
    // Follows the expected top of each group. The expander starts 2 pixels below it, and the next
    // group starts at this top plus the group's height plus 10.
    LONG top = 10;
    for (int i = 0; i < 3; ++i) {
        const CDirectUIGroup *g = list.GetGroup(i);
        EXPECT_EQ(g->m_rcExpander.top - 2, top) << i;
        EXPECT_EQ(g->m_rcExpander.left, 10);
        top += g->m_nHeight + 10;
    }
}

TEST_F(GroupedList, TallContentShowsTheScrollBarWithTheVisibleHeightAsPage) {
    list.SetColumnCount(1);
    Group(u"Long", 40);
    Paint();
    Paint();
    ASSERT_TRUE(list.IsScrollBarShown());
    EXPECT_EQ(list.GetScrollPage(), 400);
    // The range covers the whole content: 10 pixels above the group, its height, and 10 below.
    EXPECT_EQ(list.GetScrollRangeMax(), 10 + list.GetGroup(0)->m_nHeight + 10);

    // The wheel scrolls, not above the top.
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    // The wheel delta is the signed high word: -120 moves the position from 0 down to 120. The 360
    // sent next would give 120 - 360 = -240, and the position stops at 0.
    EXPECT_EQ(list.GetScrollPos(), 120);
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(360)), 0);
    EXPECT_EQ(list.GetScrollPos(), 0);

    // The group itself stays in the list, so the bar must go because the content became shorter,
    // not because the list is empty.
    list.GetGroup(0)->RemoveAllItems();
    Paint();
    Paint();
    EXPECT_FALSE(list.IsScrollBarShown());
}

TEST_F(GroupedList, TheHeaderBandCollapsesAGroupUnlessThePlainStyle) {
    list.SetColumnCount(1);
    Group(u"Folding", 3);
    Paint();
    CDirectUIGroup *group = list.GetGroup(0);
    // Taken while the group is open, to aim later at the place where the item was before the
    // collapse.
    const POINT item = Centre(group->GetItem(1)->m_rcItem);
    const RECT band = group->m_rcExpander;
    // Left of the expander, in the caption.
    const POINT header{band.left + 20, (band.top + band.bottom) / 2};
    // The move comes before the press, as with a real mouse, so that the group is already hot when
    // the button goes down.
    Move(header);
    ASSERT_EQ(list.GetHotGroup(), group);
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(header.x, header.y));
    Paint();
    EXPECT_TRUE(group->m_bCollapsed);
    Move(item);
    EXPECT_EQ(list.GetHotItem(), nullptr) << "a collapsed group's items are not hit";

    // Plain style: the same click changes nothing, and choosing it expands collapsed groups.
    list.SetStyle(2);
    // Checked before the next paint: SetStyle itself has to expand the group, not the layout that
    // follows.
    EXPECT_FALSE(group->m_bCollapsed);
    Paint();
    const POINT plainHeader{20, 15};
    Move(plainHeader);
    EXPECT_EQ(list.GetHotGroup(), nullptr);
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(plainHeader.x, plainHeader.y));
    EXPECT_FALSE(group->m_bCollapsed);
}

TEST_F(GroupedList, CollapsedHeightIsTheHeaderAloneInEveryStyle) {
    list.SetColumnCount(1);
    Group(u"Folding", 3);
    for (int style : {0, 3, 4}) {
        list.SetStyle(style);
        CDirectUIGroup *group = list.GetGroup(0);
        // The round before left the group collapsed. Writing the field directly does not go
        // through the click handling, so the layout flag is set by hand as well.
        group->m_bCollapsed = FALSE;
        group->m_bNeedsLayout = TRUE;
        Paint();
        const POINT header{group->m_rcExpander.left + 5, group->m_rcExpander.top + 2};
        Move(header);
        list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(header.x, header.y));
        Paint();
        ASSERT_TRUE(group->m_bCollapsed) << style;
        const int caption = GetSystemMetrics(SM_CYCAPTION);
        // Style 4 has a header one and a half times as high. MulDiv rounds to the nearest number:
        // a caption of 23 gives 276 / 8 = 34.5, so 35.
        EXPECT_EQ(group->m_nHeight, style == 4 ? MulDiv(caption, 12, 8) : caption) << style;
        // Takes the pointer off the header, so the next round starts with nothing hot from this
        // one.
        Move(POINT{590, 390});
    }
}

TEST_F(GroupedList, HoverMovesFromItemToItemWithOneRepaintAndDrivesThePreviewHighlight) {
    CPictureView preview;
    doc.m_pPictureView = &preview;
    list.SetColumnCount(1);
    const int g = list.AddGroup(u"Tags");
    // The list takes ownership through the unique_ptr. These raw pointers are for looking at the
    // items and stay valid while the list keeps them.
    auto *first = new CountingItem(u"First", 3);
    auto *second = new CountingItem(u"Second");
    list.AddItem(g, std::unique_ptr<CDirectUIItem>(first));
    list.AddItem(g, std::unique_ptr<CDirectUIItem>(second));
    Paint();

    Move(Centre(first->m_rcItem));
    EXPECT_EQ(list.GetHotItem(), first);
    EXPECT_EQ(preview.GetFocusSlot()->m_nHighlightIndex, 3);
    EXPECT_EQ(doc.m_nPaneUnderMouse, 212) << "a list outside the chart and statistics panes";
    // Delivers the repaint from the first hover, so that it is not counted below.
    QCoreApplication::processEvents();

    list.paints = 0;
    Move(Centre(second->m_rcItem));
    Settle();
    EXPECT_EQ(first->calls, (std::vector<char>{'E', 'L'}));
    EXPECT_EQ(second->calls, (std::vector<char>{'E'}));
    // Leaving the first item and entering the second change two rectangles, but their repaints
    // must merge into one.
    EXPECT_EQ(list.paints, 1);
    EXPECT_EQ(preview.GetFocusSlot()->m_nHighlightIndex, -1) << "an item without a link id clears it";

    list.paints = 0;
    Move(Centre(second->m_rcItem));
    Settle();
    EXPECT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(list.paints, 0);
    // The preview is a local and the document a fixture member that outlives it, so the pointer is
    // cleared before the preview goes.
    doc.m_pPictureView = nullptr;
}

TEST_F(GroupedList, TheMouseRecordsThePaneTheParentAnswersFor) {
    CMetaDataView chart;
    CStatView statistics;
    CWnd plain;
    const struct {
        CWnd *parent;
        int pane;
    } cases[] = {{&chart, 672}, {&statistics, 684}, {&plain, 212}};
    for (const auto &c : cases) {
        ASSERT_TRUE(c.parent->Create(nullptr, u"pane", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
        CWndDirectUI inner;
        ASSERT_TRUE(inner.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 100}, c.parent, 1));
        inner.m_pDocument = &doc;
        // Reset in each round, so a value left by the previous parent cannot pass for this one's
        // answer.
        doc.m_nPaneUnderMouse = 0;
        inner.SendMessage(WM_MOUSEMOVE, 0, At(5, 5));
        EXPECT_EQ(doc.m_nPaneUnderMouse, c.pane);
    }
}

TEST_F(GroupedList, ClicksPostTheCommandToTheMainWindowButNeverFromADisabledItem) {
    MainWindow main;
    ASSERT_TRUE(main.Create(nullptr, u"main", 0, RECT{0, 0, 10, 10}, nullptr, 0));
    CWnd *before = AfxGetMainWnd();
    AfxSetMainWnd(&main);
    list.SetColumnCount(1);
    const int g = list.AddGroup(u"Commands");
    list.AddItem(g, u"Enabled", 33221);
    list.AddItem(g, u"Disabled", 33222);
    CDirectUIItem *off = list.GetGroup(g)->GetItem(1);
    // Enable() returns whether the state changed, not the new state, so the second identical call
    // gives FALSE.
    EXPECT_TRUE(off->Enable(FALSE));
    EXPECT_FALSE(off->Enable(FALSE)) << "already disabled";
    Paint();

    for (CDirectUIItem *item : {list.GetGroup(g)->GetItem(0), off}) {
        const POINT pt = Centre(item->m_rcItem);
        Move(pt);
        list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(pt.x, pt.y));
        list.SendMessage(WM_LBUTTONUP, 0, At(pt.x, pt.y));
    }
    EXPECT_FALSE(off->IsHot());
    // The command is posted, not sent, so the test waits for the first to arrive. It then pumps
    // further, so that a command wrongly posted by the disabled item would also be in the vector.
    cvtest::SpinUntil([&] { return !main.commands.empty(); });
    QCoreApplication::processEvents();
    cvgui::PumpMessages();
    EXPECT_EQ(main.commands, std::vector<UINT>{33221});
    // The main window is a local, so the earlier one is put back before it is destroyed.
    AfxSetMainWnd(before);
}

TEST(LightenColor, MovesEachChannelTowardsWhite) {
    // A channel moves by the given share of its distance to 255 and the fraction is dropped: 100 +
    // 155 * 0.5 = 177.5 gives 177.
    EXPECT_EQ(LightenColor(RGB(0, 100, 255), 0.5), RGB(127, 177, 255));
    EXPECT_EQ(LightenColor(RGB(10, 20, 30), 0.0), RGB(10, 20, 30));
    // A factor above 1 leaves the colour as it is; it is not cut down to 1, which would give
    // white.
    EXPECT_EQ(LightenColor(RGB(10, 20, 30), 1.5), RGB(10, 20, 30));
    EXPECT_EQ(LightenColor(RGB(10, 20, 30), 1.0), RGB(255, 255, 255));
}

} // namespace
