// The scroll model with numbers (a window stand-in records what the area asks of it), and the scroll
// window offscreen under a tag-bag stand-in: right clicks, keys and characters reach the parent, and the
// wheel scrolls the window only while the document records the tag bag under the mouse.
#include "controls/scroll_area.h"
#include "controls/scroll_wnd.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "tagging/tag_bag_view.h"
#include "tagging/whack_tab_ctrl.h"

#include "cvtest/gui.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// What the area scrolls: a client of a given size, and a record of the bars and the scrolling.
class FakeWindow : public CScrollArea::Window {
public:
    SIZE GetFreeClientSize() const override { return client; }
    // The index is SB_HORZ (0) or SB_VERT (1), so two slots are enough. A later call overwrites an
    // earlier one, so the tests see the last state asked for.
    void SetScrollBar(int nBar, const CScrollArea::Bar &bar) override { bars[nBar] = bar; }
    int GetTrackPos(int) const override { return track; }
    // Calls are appended and not merged, so a test can tell one scroll of 500 from two smaller
    // ones, and an empty list proves that nothing moved.
    void ScrollWindow(int dx, int dy) override { scrolls.emplace_back(dx, dy); }
    UINT GetWheelScrollLines() const override { return lines; }

    SIZE client{300, 300};
    // Holds the place of a dragged box: the thumb request in the first test passes 0 and the model
    // has to ask for the real place here.
    int track = 0;
    UINT lines = 3;
    CScrollArea::Bar bars[2];
    std::vector<std::pair<int, int>> scrolls;
};

// The window is set before the content size, since sizing the content reports the bars to it.
// Content of 500 by 800 in a client of 300 by 300 leaves 200 to scroll across and 500 down.
struct ScrollModel : ::testing::Test {
    void SetUp() override {
        area.SetWindow(&window);
        area.SetContentSize(500, 800);
    }
    // Declared before the area, which is given its address, so the area is destroyed first.
    FakeWindow window;
    CScrollArea area;
};

TEST_F(ScrollModel, TheBarsCoverTheContentAndPagesStopAtTheEnd) {
    const CScrollArea::Bar &v = window.bars[SB_VERT];
    // nMax is inclusive: 800 rows give 799. With a page of 300 the last reachable position is 799
    // - 300 + 1 = 500.
    EXPECT_EQ(std::make_tuple(v.nMin, v.nMax, v.nPage, v.nPos), std::make_tuple(0, 799, 300, 0));
    EXPECT_TRUE(v.IsEnabled());
    EXPECT_EQ(window.bars[SB_HORZ].nMax, 499);
    EXPECT_TRUE(window.scrolls.empty());

    // 0 + 300 = 300; 300 + 300 = 600 is cut to 500; the third page down finds nothing left and
    // stays there.
    for (int expected : {300, 500, 500}) {
        area.OnVScroll(SB_PAGEDOWN, 0, nullptr);
        EXPECT_EQ(area.GetScrollPosY(), expected);
        EXPECT_EQ(window.bars[SB_VERT].nPos, expected);
    }
    // The content moved up by what the position moved, and not at all at the end.
    EXPECT_EQ(window.scrolls, (std::vector<std::pair<int, int>>{{0, -300}, {0, -200}}));

    // The box dragged to 120; the bottom from there; a request that carries its position.
    window.track = 120;
    area.OnVScroll(SB_THUMBTRACK, 0, nullptr);
    EXPECT_EQ(area.GetScrollPosY(), 120);
    // The 120 passed along is ignored, as SB_BOTTOM names its own target.
    area.OnVScroll(SB_BOTTOM, 120, nullptr);
    EXPECT_EQ(area.GetScrollPosY(), 500);
    area.OnVScroll(CScrollArea::kScrollToPosition, 0, nullptr);
    EXPECT_EQ(area.GetScrollPosY(), 0);
}

// Two pages down reach the end at 500. The new content of 200 by 250 fits the client in both
// directions, so the one valid position is 0 and the window moves down by the whole 500 in a
// single call.
TEST_F(ScrollModel, ShrinkingTheContentScrollsBackAndDisablesTheBar) {
    area.OnVScroll(SB_PAGEDOWN, 0, nullptr);
    area.OnVScroll(SB_PAGEDOWN, 0, nullptr);
    window.scrolls.clear();
    area.SetContentSize(200, 250);
    EXPECT_EQ(window.scrolls, (std::vector<std::pair<int, int>>{{0, 500}}));
    EXPECT_EQ(area.GetScrollPosY(), 0);
    EXPECT_EQ(area.GetPageHeight(), 0);
    EXPECT_FALSE(window.bars[SB_VERT].IsEnabled());
    EXPECT_FALSE(window.bars[SB_HORZ].IsEnabled());
    // Nothing to scroll: the wheel is not the window's, and requests move nothing.
    EXPECT_FALSE(area.OnMouseWheel(0, -WHEEL_DELTA, POINT{}));
    area.OnVScroll(SB_LINEDOWN, 0, nullptr);
    EXPECT_EQ(area.GetScrollPosY(), 0);
}

// The position follows the page height, not the scroll range: at 300 with a page of 300, halving
// the client to 150 gives 300 * 150 / 300 = 150. The content then moves down by the difference,
// 300 - 150.
TEST_F(ScrollModel, AResizedClientKeepsThePositionInProportion) {
    area.OnVScroll(SB_PAGEDOWN, 0, nullptr);
    window.scrolls.clear();
    window.client = SIZE{300, 150};
    area.OnSize();
    EXPECT_EQ(area.GetScrollPosY(), 150);
    EXPECT_EQ(window.bars[SB_VERT].nPage, 150);
    EXPECT_EQ(window.scrolls, (std::vector<std::pair<int, int>>{{0, 150}}));
}

TEST_F(ScrollModel, TheWheelMovesLinesOrAPagePerNotch) {
    struct Case {
        short delta;
        UINT lines;
        int start;
        int expected;
    };
    // A line is 20 pixels here, so a notch of 120 with 3 lines moves 60. A part of a notch (-40)
    // moves as far as a whole one, and -240 counts as two. WHEEL_PAGESCROLL replaces the line
    // count by the page of 300.
    const Case cases[] = {
        {-120, 3, 0, 60},
        {-120, 6, 0, 120},
        {-40, 3, 0, 60},
        {120, 3, 300, 240},
        {-240, 3, 0, 120},
        {-120, WHEEL_PAGESCROLL, 0, 300},
        {120, WHEEL_PAGESCROLL, 400, 100},
    };
    for (const Case &c : cases) {
        // Each case begins at its own position, so the result of the case before it has no
        // influence.
        area.OnVScroll(CScrollArea::kScrollToPosition, c.start, nullptr);
        window.lines = c.lines;
        EXPECT_TRUE(area.OnMouseWheel(0, c.delta, POINT{}));
        EXPECT_EQ(area.GetScrollPosY(), c.expected) << "delta " << c.delta << ", lines " << c.lines;
    }
}

// The horizontal position is already 0, so asking for that bar alone must scroll nothing and leave
// the vertical 300 as it is; the second call then takes those 300 back.
TEST_F(ScrollModel, ScrollToOriginGoesBackOnTheAskedBarsOnly) {
    area.OnVScroll(SB_PAGEDOWN, 0, nullptr);
    window.scrolls.clear();
    area.ScrollToOrigin(TRUE, FALSE);
    EXPECT_TRUE(window.scrolls.empty());
    area.ScrollToOrigin(FALSE, TRUE);
    EXPECT_EQ(window.scrolls, (std::vector<std::pair<int, int>>{{0, 300}}));
    EXPECT_EQ(window.bars[SB_VERT].nPos, 0);
}

// --- The window ---------------------------------------------------------------------------------------------

// The tag bag's view, keeping what the scroll window hands it.
class RecordingTagBag : public CTagBagView {
public:
    // The message is recorded first and then still handled by the base class, so the view behaves
    // as it would without the recording.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SCROLLWND_RBUTTONDOWN || message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR)
            got.push_back(MSG{nullptr, message, wParam, lParam, 0});
        return CTagBagView::WindowProc(message, wParam, lParam);
    }
    std::vector<MSG> got;
};

// The main frame, counting the wheel messages passed to it.
class RecordingFrame : public CFrameWnd {
public:
    // The whole wParam is kept because its high word carries the wheel's signed delta, which a
    // test unpacks.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_MOUSEWHEEL)
            wheels.push_back(wParam);
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<WPARAM> wheels;
};

// The cast is unchecked and relies on the scroll window's widget being a QAbstractScrollArea.
// Mouse and wheel events go to its viewport, not to the outer widget.
QWidget *ViewportOf(CScrollWnd &scroll) {
    return static_cast<QAbstractScrollArea *>(scroll.GetWidget())->viewport();
}

// Qt's angle delta uses the same 120 per notch as WHEEL_DELTA, so the value goes in unchanged.
// sendEvent delivers at once, so the caller can check the result on its next line.
void WheelOver(CScrollWnd &scroll, short delta) {
    QWidget *vp = ViewportOf(scroll);
    const QPointF at(50, 50);
    QWheelEvent wheel(at, vp->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
}

void MoveOver(CScrollWnd &scroll) {
    QWidget *vp = ViewportOf(scroll);
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), vp->mapToGlobal(QPointF(20, 20)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
}

// Three lines per notch are set for the application, which makes a notch worth 60 pixels as in the
// model tests. The scroll window gets the bag as its parent and the document whose record of the
// pane under the mouse decides about the wheel.
struct ScrollWindow : ::testing::Test {
    void SetUp() override {
        QApplication::setWheelScrollLines(3);
        ASSERT_TRUE(frame.Create(nullptr, u"frame", 0, RECT{0, 0, 400, 400}, nullptr, 0));
        ASSERT_TRUE(bag.Create(nullptr, u"bag", WS_VISIBLE, RECT{0, 0, 320, 320}, nullptr, 0));
        doc.SetMainFrame(&frame);
        scroll = std::make_unique<CScrollWnd>(&bag);
        scroll->m_pDocument = &doc;
        scroll->MoveWindow(0, 0, 300, 300);
        scroll->GetScrollArea().SetContentSize(500, 800);
    }
    // The frame is destroyed before the document, so the document has to let go of it first.
    void TearDown() override { doc.SetMainFrame(nullptr); }

    QWidget *Viewport() const { return ViewportOf(*scroll); }
    void Wheel(short delta) { WheelOver(*scroll, delta); }

    desktest::Sandbox startUp;
    CCorvaneDoc doc;
    RecordingFrame frame;
    RecordingTagBag bag;
    // Declared last and so destroyed first, while its parent and the document it points to still
    // exist.
    std::unique_ptr<CScrollWnd> scroll;
};

TEST_F(ScrollWindow, TheWheelScrollsOnlyWhileTheTagBagIsUnderTheMouse) {
    QScrollBar *bar = static_cast<QAbstractScrollArea *>(scroll->GetWidget())->verticalScrollBar();
    EXPECT_TRUE(bar->isEnabled());

    doc.m_nPaneUnderMouse = 678;
    Wheel(-120);
    EXPECT_EQ(scroll->GetScrollArea().GetScrollPosY(), 60);
    EXPECT_EQ(bar->value(), 60);
    EXPECT_TRUE(frame.wheels.empty());

    // With a value other than the tag bag's 678 the position stays at 60 and the frame receives
    // the wheel once. HIWORD is unsigned, hence the cast to short to get -120 back.
    doc.m_nPaneUnderMouse = 673;
    Wheel(-120);
    EXPECT_EQ(scroll->GetScrollArea().GetScrollPosY(), 60);
    ASSERT_EQ(frame.wheels.size(), 1u);
    EXPECT_EQ(static_cast<short>(HIWORD(frame.wheels[0])), -120);

    // Moving over the window records the tag bag again.
    MoveOver(*scroll);
    EXPECT_EQ(doc.m_nPaneUnderMouse, 678);
}

// Under this parent the same window class waits for 667 instead of 678. The first wheel goes to
// the frame; after a mouse move has recorded 667, the second one scrolls, and the frame's count
// stays at 1.
TEST_F(ScrollWindow, UnderTheTapTabControlTheTapTabPaneLetsItScroll) {
    CWhackTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_VISIBLE, RECT{0, 0, 320, 320}, nullptr, 0));
    CScrollWnd tapScroll(&tabs);
    tapScroll.m_pDocument = &doc;
    tapScroll.MoveWindow(0, 0, 300, 300);
    tapScroll.GetScrollArea().SetContentSize(500, 800);

    doc.m_nPaneUnderMouse = 678;
    WheelOver(tapScroll, -120);
    EXPECT_EQ(tapScroll.GetScrollArea().GetScrollPosY(), 0) << "the tag bag's record is not the TAP tab pane's";
    EXPECT_EQ(frame.wheels.size(), 1u);

    MoveOver(tapScroll);
    EXPECT_EQ(doc.m_nPaneUnderMouse, 667);
    WheelOver(tapScroll, -120);
    EXPECT_EQ(tapScroll.GetScrollArea().GetScrollPosY(), 60);
    EXPECT_EQ(frame.wheels.size(), 1u);
}

// A click is a press and a release, yet one message is expected, so just the press is passed on.
// Its lParam packs x = 30 in the low word and y = 40 in the high word.
TEST_F(ScrollWindow, RightClicksKeysAndCharactersReachTheParent) {
    QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
    ASSERT_EQ(bag.got.size(), 1u);
    EXPECT_EQ(bag.got[0].message, WM_SCROLLWND_RBUTTONDOWN);
    EXPECT_EQ(bag.got[0].lParam, MAKELPARAM(30, 40));
    EXPECT_TRUE(bag.got[0].wParam & MK_RBUTTON);

    bag.got.clear();
    // The key messages carry the virtual key 'K' in upper case, while the character between them
    // is 'k' because Shift is not held.
    QTest::keyClick(scroll->GetWidget(), Qt::Key_K);
    ASSERT_EQ(bag.got.size(), 3u);
    EXPECT_EQ(std::make_pair(bag.got[0].message, bag.got[0].wParam), std::make_pair(WM_KEYDOWN, WPARAM('K')));
    EXPECT_EQ(std::make_pair(bag.got[1].message, bag.got[1].wParam), std::make_pair(WM_CHAR, WPARAM('k')));
    EXPECT_EQ(std::make_pair(bag.got[2].message, bag.got[2].wParam), std::make_pair(WM_KEYUP, WPARAM('K')));
    EXPECT_EQ(scroll->SendMessage(WM_GETDLGCODE) & DLGC_WANTCHARS, DLGC_WANTCHARS);
}

// The flag is set by hand, and the timer's message needs a running event loop, so the test spins
// until the handler has cleared it.
TEST_F(ScrollWindow, TheRepaintTimerEndsTheEraseSuppression) {
    scroll->m_bEraseSuppressed = TRUE;
    scroll->SetTimer(CScrollWnd::kRepaintTimer, 10, nullptr);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return !scroll->m_bEraseSuppressed; }));
}

} // namespace
