// The tag tab controls over the shared tagging fixture: the button window under the rows, the drop place
// a tab drag finds by quarters of a tab, the drag states, the tab tips, the row's scrolling during a drag,
// the keys and the focus; then the TAP pane's row in the running program, dragged and grabbed to a PNG.
#include "controls/tag_button.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/string_properties.h"
#include "cvtest/gui.h"
#include "menu_pick.h"
#include "running_frame.h"
#include "tagging/tabview.h"
#include "tagging_fixture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Found by the checks' comparisons, which look beside RECT.
static bool operator==(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

// The folder comes from a macro that the build has to define. The running frame's test creates it
// before it writes its picture there.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// The TAP view with a pane's typing, noting what reaches it from its tab row.
class RecordingTabView : public CTabView {
public:
    // The base class is not called, so a typed character ends here as an entry in chars and the
    // pane does nothing with it.
    void OnPaneChar(UINT nChar, UINT, UINT) override { chars.push_back(nChar); }
    // Notes the message first and then hands it on, so the pane still acts on a release or a right
    // click as it would without the recording. Registered window messages start at 0xC000;
    // CTabView::ButtonPressMessage() has to lie in that range, or Count would find none of the
    // button presses.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONUP || message == WM_SCROLLWND_RBUTTONDOWN || message >= 0xC000)
            seen.push_back({message, wParam, lParam});
        return CTabView::WindowProc(message, wParam, lParam);
    }
    // Counts from the start of the test, since seen is never emptied. A check of one more message
    // needs the count taken beforehand.
    std::size_t Count(UINT message) const {
        std::size_t n = 0;
        for (const auto &m : seen)
            n += m.message == message ? 1 : 0;
        return n;
    }
    std::size_t Calls(const std::string &name) const {
        std::size_t n = 0;
        for (const auto &c : GetCalls())
            n += c == name ? 1 : 0;
        return n;
    }
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> seen;
    std::vector<UINT> chars;
};

// sendEvent delivers the event before it returns, so a test can look at the drag state on the next
// line without spinning the event loop. As Qt reports it, a move names no button of its own and
// tells the pressed one through the held buttons.
void SendMouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void Press(QWidget *w, QPoint at) {
    SendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
}
// The point is not limited to the widget. Tests pass heights below the row and an x of -3 to act
// as a captured mouse does outside the window.
void DragTo(QWidget *w, QPoint at) {
    SendMouse(w, QEvent::MouseMove, at, Qt::LeftButton);
}
// The held buttons are empty because Qt leaves the button being released out of that set.
void Release(QWidget *w, QPoint at) {
    SendMouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// A function that returns a value cannot use the ASSERT macros, so a bad index is reported as a
// failure and the caller goes on with a rectangle of zeros.
RECT TabRect(const CTabCtrl &tabs, int index) {
    RECT r{};
    EXPECT_TRUE(tabs.GetItemRect(index, &r));
    return r;
}
QPoint Middle(const RECT &r) {
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

std::u16string TakeTip(LPWSTR tip) {
    std::u16string text = tip ? std::u16string(tip) : u"<none>";
    std::free(tip);
    return text;
}

// Fills the TAP view's row with tabs (a null item: a tab without a table entry, as the summary tab) and the
// document's tables with their nodes, and places the button window below the rows.
void FillRow(CCorvaneDoc &doc, CWhackTabCtrl &tabs,
             const std::vector<std::tuple<const char16_t *, HTREEITEM, std::uint32_t>> &row) {
    // The row and the document's tables are emptied together, so that no entry of an earlier
    // filling is left to answer for a new tab.
    tabs.DeleteAllItems();
    doc.m_TapTabs = CvTapTabTables{};
    doc.m_TapTabs.bDrawn = TRUE;
    // Table entries are appended without a tab number. Entry n belongs to tab n only while the
    // tabs with a null item stand at the end, so the summary tab has to come last in the list.
    for (const auto &[label, item, keyword] : row) {
        tabs.InsertItem(tabs.GetItemCount(), label);
        if (item)
            doc.m_TapTabs.tabs.push_back(CvTapTab{FALSE, nullptr, item, desktest::TaggingData::Data(keyword), {}});
    }
    tabs.SetCurSel(0);
    // As the pane lays itself out after drawing its tabs.
    RECT client;
    tabs.GetClientRect(&client);
    tabs.LayoutButtonArea(client.right, client.bottom);
}

// The TAP view alone over the fixture, its row holding [Animals, Places, Summary Tab].
class TabRowOverFixture : public desktest::TaggingFixture {
protected:
    void SetUp() override {
        TaggingFixture::SetUp();
        // An ASSERT inside a called function ends just that function. Without this check the setup
        // would go on with a document or tree that was never built.
        if (HasFatalFailure())
            return;
        desktest::ShowTapView(tap_, doc_);
        if (HasFatalFailure())
            return;
        // FillRow lays out the button window through this pointer, so it has to exist before the
        // row is filled.
        ASSERT_NE(tabs().m_pButtonArea, nullptr);
        FillRow(doc_, tabs(),
                {{u"Animals", data_.setAnimals, data_.animals},
                 {u"Places", data_.setPlaces, data_.places},
                 {u"Summary Tab", nullptr, 0}});
        // The focused tab is a static member that outlives the fixture. The reset keeps a value
        // from an earlier test out of the focus checks.
        CWhackTabCtrl::s_nFocusedTab = -1;
    }
    // The order matters: a capture left by a test that stopped in the middle of a drag is released
    // first, then the window goes while the document still exists, then the document's pointer to
    // the view is cleared, and last the base takes down the data.
    void TearDown() override {
        if (CWnd::GetCapture())
            CWnd::ReleaseCapture();
        if (tap_.GetSafeHwnd())
            tap_.DestroyWindow();
        doc_.m_pTabView = nullptr;
        TaggingFixture::TearDown();
    }
    CWhackTabCtrl &tabs() { return tap_.m_tabs; }
    QWidget *row() { return tabs().GetWidget(); }
    // Copies the keys of what is being dragged in the type that TaggingData::Data is compared in.
    // The result is empty before a drag has collected its node and again after the drop.
    std::vector<LPARAM> MoveList() const {
        const CV_KWLIST_STRUCT_T &list = doc_.m_DraggedItems.items;
        std::vector<LPARAM> out;
        for (int i = 0; i < list.count; ++i)
            out.push_back(static_cast<LPARAM>(list.keys[i]));
        return out;
    }

    RecordingTabView tap_;
};

// --- The button window ---------------------------------------------------------------------------------------

TEST_F(TabRowOverFixture, TheButtonWindowSitsBelowTheRowsAndHasRoomForItsBar) {
    CScrollWnd &area = *tabs().m_pButtonArea;
    tabs().LayoutButtonArea(600, 300);
    const int tabHeight = TabRect(tabs(), 0).bottom - TabRect(tabs(), 0).top;
    // With a tab height of 20, for example, the window starts at y 24 and is 596 wide and 274
    // high: 4 pixels below the row and ending at 298, 2 above the bottom of the 300.
    EXPECT_EQ(area.GetWidget()->geometry(), QRect(1, tabHeight + 4, 600 - 4, 300 - (tabHeight + 4) - 2));

    // Wrapped into two rows, the window moves down by a second row at the next resize.
    doc_.m_bMultiLineTabs = 1;
    tabs().ModifyStyle(0, TCS_MULTILINE);
    FillRow(doc_, tabs(),
            {{u"Animals of the northern forests", data_.setAnimals, data_.animals},
             {u"Places we walked through last summer", data_.setPlaces, data_.places},
             {u"Summary of everything that was tagged", nullptr, 0}});
    // The numbers below count two rows, so labels that fitted into one row would make them
    // meaningless.
    ASSERT_EQ(tabs().GetRowCount(), 2);
    tap_.MoveWindow(0, 0, 520, 280);
    // The resize reaches the widget through the event loop, so the geometry is read after the new
    // width has arrived.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return row()->width() == 520; }));
    // The gap of 4 counts for both rows. With a tab height of 20 the window starts at 2 * 24 = 48
    // and is 280 - 48 - 2 = 230 high, which is also what LayoutButtonArea returns.
    const int y = 2 * (TabRect(tabs(), 0).bottom - TabRect(tabs(), 0).top + 4);
    EXPECT_EQ(area.GetWidget()->geometry(), QRect(1, y, 520 - 4, 280 - y - 2));
    EXPECT_EQ(tabs().LayoutButtonArea(520, 280), 280 - y - 2);

    // Only content taller than the control's client leaves room for the vertical bar.
    for (const auto &[height, width] : {std::pair{900, 520 - 22}, std::pair{200, 520 - 4}}) {
        // Content of 900 does not fit into the height of 280, so its width drops from 516 to 498.
        // The content of 200 comes second to show that the full width returns once the bar is not
        // needed.
        tabs().SetButtonAreaHeight(1, height);
        EXPECT_EQ(area.GetScrollArea().GetContentHeight(), height);
        EXPECT_EQ(area.GetScrollArea().GetContentWidth(), width) << "content " << height;
    }
}

TEST_F(TabRowOverFixture, MovesSuppressTheErasingUntilTheMouseRestsAndRightClicksReachThePane) {
    CScrollWnd &area = *tabs().m_pButtonArea;
    // Starts from a known FALSE, so that the TRUE awaited below can come only from the mouse move.
    area.m_bEraseSuppressed = FALSE;
    QTest::mouseMove(row(), QPoint(300, 5));
    // Both waits are needed in this order. The flag is FALSE at the start, so waiting for FALSE
    // alone would succeed before the move had been handled.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return area.m_bEraseSuppressed == TRUE; }));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return area.m_bEraseSuppressed == FALSE; })) << "timer 12336 ends it";

    // A right click on the empty button window reaches the pane through the tab control; the pane's paste
    // menu that it opens is closed again.
    desktest::MenuPick close(0);
    close.trigger = false;
    // The point is in the button window's coordinates. The pane is expected to get the same 40,
    // 30, not a point converted to the tab control's or its own coordinates.
    QTest::mouseClick(area.GetWidget(), Qt::RightButton, {}, QPoint(40, 30));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return tap_.Count(WM_SCROLLWND_RBUTTONDOWN) == 1; }));
    EXPECT_TRUE(cvtest::SpinUntil([&] { return close.shown; }));
    for (const auto &m : tap_.seen) {
        if (m.message == WM_SCROLLWND_RBUTTONDOWN) {
            EXPECT_EQ(m.lParam, MAKELPARAM(40, 30));
        }
    }
}

// --- Drop places ---------------------------------------------------------------------------------------------

TEST_F(TabRowOverFixture, TheQuarterOfTheTabChoosesBeforeAfterOrIntoAtAnyHeight) {
    // An anchor between Animals and Places is passed over for the previous sibling.
    CTreeCtrl &set = *data_.tagSet;
    // The expected neighbours below rest on Animals standing directly before Places; the anchor
    // then goes between the two.
    ASSERT_EQ(set.GetPrevSiblingItem(data_.setPlaces), data_.setAnimals);
    HTREEITEM anchor = set.InsertItem(u"", set.GetParentItem(data_.setPlaces), data_.setAnimals);
    set.SetItemData(anchor, static_cast<DWORD_PTR>(CV_ANCHOR_ITEM_DATA));
    ASSERT_EQ(set.GetPrevSiblingItem(data_.setPlaces), anchor);
    const RECT r = TabRect(tabs(), 1);
    // For a tab from 100 to 180 the quarter is 20: x up to 120 means before, 121 to 159 into, and
    // 160 onwards after. The cases take both sides of each of these borders and the outermost
    // pixels.
    const int w = (r.right - r.left) / 4;
    // Before and after name the parent as the target and differ in the siblings, while into names
    // the tab's own keyword. The parent is therefore fetched once for both sides.
    const std::uint32_t parent = CvDbu_GetParentKW(data_.places);
    ASSERT_EQ(parent, data_.zoo);
    const std::uint32_t position = CvDbE_GetDropPosition(data_.places);
    enum Place { kBefore, kAfter, kInto };
    const struct {
        int x;
        Place place;
    } cases[] = {{r.left + 1, kBefore},    {r.left + w, kBefore}, {r.left + w + 1, kInto},
                 {r.right - w - 1, kInto}, {r.right - w, kAfter}, {r.right - 1, kAfter}};
    // Makes Animals the dragged tab. If Places itself were the dragged one, no drop mark would be
    // shown and the checks of the mark would fail.
    tabs().m_nPressedTab = 0;
    // The last height lies far below the row and must still find the tab: with FALSE as the third
    // argument only x decides.
    for (const int y : {1, static_cast<int>(r.bottom) - 1, 200}) {
        for (const auto &c : cases) {
            SCOPED_TRACE("x " + std::to_string(c.x) + " y " + std::to_string(y));
            // The drop fields are cleared for each point, since what the previous point left there
            // could otherwise satisfy the checks.
            doc_.m_Drop = CCorvaneDoc::CvDropFields{};
            // The 7 is a marker. Evaluating the move sets the option to -1, so a 7 that survives
            // shows that the document was not asked.
            doc_.m_Drop.nChosenOption = 7;
            // Begins with the refusing state, so the check for kTabDrag also shows that a valid
            // place takes the refusal away.
            doc_.m_nHoverState = cvhover::kTabNoDrop;
            LPARAM into = 0;
            ASSERT_TRUE(tabs().TrackDropTarget(c.x, y, FALSE, &into, FALSE));
            const CCorvaneDoc::CvDropFields &d = doc_.m_Drop;
            EXPECT_EQ(d.nDropKind, 1);
            EXPECT_EQ(d.pDropTree, data_.tagSet);
            EXPECT_EQ(d.nChosenOption, -1) << "the document evaluated the move";
            EXPECT_EQ(doc_.m_nHoverState, cvhover::kTabDrag);
            EXPECT_TRUE(tabs().m_bDropMarkShown);
            EXPECT_EQ(tabs().m_nHoverTab, 1);
            switch (c.place) {
            case kBefore:
                // The mark is a bar 2 pixels wide over the tab's edge: for a tab starting at 100
                // it reaches from 99 to 101.
                EXPECT_EQ(tabs().m_rcDropMark, (RECT{r.left - 1, r.top, r.left + 1, r.bottom}));
                EXPECT_EQ(d.nTargetKeyword, parent);
                EXPECT_EQ(d.nDropPosition, position);
                // The anchor is the item directly before Places, yet Animals is reported, because
                // the search goes past anchors.
                EXPECT_EQ(d.nPrevSiblingKeyword, data_.animals);
                EXPECT_EQ(d.nNextSiblingKeyword, data_.places);
                // The output is written only for a drop into the tab; here it keeps the 0 it was
                // given.
                EXPECT_EQ(into, 0);
                break;
            case kAfter:
                EXPECT_EQ(tabs().m_rcDropMark, (RECT{r.right - 1, r.top, r.right + 1, r.bottom}));
                EXPECT_EQ(d.nTargetKeyword, parent);
                // The position is the same as for a drop before the tab. What tells the two apart
                // is the pair of siblings, here Places and nothing after it, as it is the last
                // node.
                EXPECT_EQ(d.nDropPosition, position);
                EXPECT_EQ(d.nPrevSiblingKeyword, data_.places);
                EXPECT_EQ(d.nNextSiblingKeyword, 0u);
                break;
            case kInto:
                // A drop into the tab is marked by a frame inside its edges instead of the narrow
                // bar.
                EXPECT_EQ(tabs().m_rcDropMark, (RECT{r.left + 1, r.top + 2, r.right - 2, r.bottom}));
                EXPECT_EQ(d.nTargetKeyword, data_.places);
                EXPECT_EQ(d.nDropPosition, 0u);
                EXPECT_EQ(d.nPrevSiblingKeyword, 0u);
                EXPECT_EQ(d.nNextSiblingKeyword, 0u);
                EXPECT_EQ(into, desktest::TaggingData::Data(data_.places));
                break;
            }
        }
    }

    // Before the first tab there is no earlier sibling; an item of other data ends the search too.
    const RECT first = TabRect(tabs(), 0);
    // A null pointer is accepted for the output by callers that do not need the node's data.
    ASSERT_TRUE(tabs().TrackDropTarget(first.left + 1, 5, FALSE, nullptr, FALSE));
    EXPECT_EQ(doc_.m_Drop.nPrevSiblingKeyword, 0u);
    EXPECT_EQ(doc_.m_Drop.nNextSiblingKeyword, data_.animals);
    // The new item goes directly after Animals, so the order is Animals, the value, the anchor,
    // Places. Going back from Places, the search passes the anchor, meets the data 3 and stops
    // there with 0 instead of reaching Animals.
    HTREEITEM value = set.InsertItem(u"3", set.GetParentItem(data_.setPlaces), data_.setAnimals);
    set.SetItemData(value, 3);
    ASSERT_TRUE(tabs().TrackDropTarget(r.left + 1, 5, FALSE, nullptr, FALSE));
    EXPECT_EQ(doc_.m_Drop.nPrevSiblingKeyword, 0u);

    // Over the dragged tab itself the move is evaluated but no mark is shown.
    tabs().m_nPressedTab = 1;
    doc_.m_Drop.nChosenOption = 7;
    ASSERT_TRUE(tabs().TrackDropTarget(Middle(r).x(), 5, FALSE, nullptr, FALSE));
    EXPECT_EQ(doc_.m_Drop.nChosenOption, -1);
    EXPECT_FALSE(tabs().m_bDropMarkShown);

    // Into-only tracking (a tree drag over the row) takes the point's own height and always goes into.
    ASSERT_TRUE(tabs().TrackDropTarget(r.left + 1, 5, TRUE, nullptr, FALSE));
    // The same x of left + 1 meant "before" above; into-only tracking has no quarters, so the
    // target is Places itself. At height 250 the point is below the row, and here that counts as
    // no tab.
    EXPECT_EQ(doc_.m_Drop.nTargetKeyword, data_.places);
    EXPECT_FALSE(tabs().TrackDropTarget(r.left + 1, 250, TRUE, nullptr, FALSE));
}

TEST_F(TabRowOverFixture, NoDropOnTheSummaryTabBesideTheTabsOrOnATabOutsideTheTagSet) {
    // The summary tab has no entry in the tables, and the second point has no tab under it at all.
    // Both have to be refused in the same way.
    const RECT summary = TabRect(tabs(), 2);
    const struct {
        const char *what;
        int x;
    } cases[] = {{"summary tab", Middle(summary).x()}, {"beside the tabs", static_cast<int>(summary.right) + 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        doc_.m_nHoverState = 0;
        doc_.m_Drop.nChosenOption = 7;
        EXPECT_FALSE(tabs().TrackDropTarget(c.x, 5, FALSE, nullptr, FALSE));
        // A refusal keeps the drag bit and adds the no-drop bit, where a valid place leaves the
        // drag bit alone.
        EXPECT_EQ(doc_.m_nHoverState, cvhover::kTabDrag | cvhover::kTabNoDrop);
        EXPECT_EQ(doc_.m_Drop.nChosenOption, 7) << "nothing evaluated";
        EXPECT_FALSE(tabs().m_bDropMarkShown);
    }
    // The entry stays but loses its tree item, so there is no place in the TagSet to drop beside,
    // and the middle of the tab is refused as well.
    doc_.m_TapTabs.tabs[1].hTagSetItem = nullptr;
    doc_.m_nHoverState = 0;
    EXPECT_FALSE(tabs().TrackDropTarget(Middle(TabRect(tabs(), 1)).x(), 5, FALSE, nullptr, FALSE));
    EXPECT_EQ(doc_.m_nHoverState, cvhover::kTabDrag | cvhover::kTabNoDrop);
}

// --- Drag states -----------------------------------------------------------------------------------------

TEST_F(TabRowOverFixture, DraggingATabMovesItsNodeAndTheReleaseGoesToThePane) {
    const RECT animals = TabRect(tabs(), 0), places = TabRect(tabs(), 1);
    // The states run in order: 1 after the press, 2 after the first small move, which takes the
    // capture, 3 once the mouse is over another tab and the node has been collected, 4 after the
    // release, and 0 when the pane has carried out the drop.
    Press(row(), Middle(animals));
    EXPECT_EQ(tabs().m_nDragState, 1);
    EXPECT_EQ(tabs().m_nPressedTab, 0);
    DragTo(row(), Middle(animals) + QPoint(2, 0));
    EXPECT_EQ(tabs().m_nDragState, 2);
    EXPECT_EQ(CWnd::GetCapture(), &tabs());
    DragTo(row(), Middle(places));
    ASSERT_EQ(tabs().m_nDragState, 3);
    EXPECT_EQ(MoveList(), std::vector<LPARAM>{desktest::TaggingData::Data(data_.animals)});
    // Two pixels from the right edge lies in the last quarter, so the drop goes after Places. The
    // height of 60 shows that the mouse may leave the row during the drag.
    DragTo(row(), QPoint(places.right - 2, 60));
    EXPECT_EQ(doc_.m_Drop.nPrevSiblingKeyword, data_.places);
    EXPECT_TRUE(tabs().m_bDropMarkShown);
    Release(row(), QPoint(places.right - 2, 60));
    // State 4 can be seen here because the event loop has not run since the release. The pane gets
    // its message in the wait further down and then brings the state back to 0.
    EXPECT_EQ(tabs().m_nDragState, 4);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_FALSE(tabs().m_bDropMarkShown) << "losing the capture takes the mark away";
    ASSERT_TRUE(cvtest::SpinUntil([&] { return tap_.Count(WM_LBUTTONUP) == 1; }));
    for (const auto &m : tap_.seen) {
        if (m.message == WM_LBUTTONUP) {
            // The message brings no point or keys with it. The drop place was stored in the
            // document's m_Drop by the last move.
            EXPECT_EQ(m.wParam, 0u);
            EXPECT_EQ(m.lParam, 0);
        }
    }
    EXPECT_TRUE(cvtest::SpinUntil([&] { return tabs().m_nPressedTab == -1; })) << "the pane took the drop";
    EXPECT_EQ(tabs().m_nDragState, 0);
    EXPECT_TRUE(MoveList().empty()) << "the drop was carried out and lets go of what was dragged";
    // Animals now follows Places in the TagSet tree.
    CTreeCtrl &set = *data_.tagSet;
    // Looked up again by its keyword, so the check does not rest on an item handle taken before
    // the drop changed the tree.
    const HTREEITEM placesItem = desktest::TaggingData::Find(set, data_.places);
    ASSERT_NE(placesItem, nullptr);
    std::vector<std::u16string> siblings;
    for (HTREEITEM item = set.GetChildItem(set.GetParentItem(placesItem)); item; item = set.GetNextSiblingItem(item))
        siblings.push_back(set.GetItemText(item));
    EXPECT_EQ(siblings, (std::vector<std::u16string>{u"Places", u"Animals"}));

    // The next move without the button ends the drag.
    QTest::mouseMove(row(), Middle(places));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return tabs().m_nDragState == 0; }));
}

TEST_F(TabRowOverFixture, MultiLineTabsOrThePressOnTheSummaryTabRefuseTheDrag) {
    CTagButton button;
    button.m_pDocument = &doc_;
    button.m_pPane = &tap_;
    button.m_nIndex = 0;
    button.m_nPressMsg = CTabView::ButtonPressMessage();
    ASSERT_TRUE(
        button.Create(u"Dog", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, RECT{10, 10, 90, 58}, tabs().m_pButtonArea, 300));
    button.m_bInUse = TRUE;
    const struct {
        const char *what;
        int multiLine;
        int pressed;
        int over;
    } cases[] = {{"multi-line tabs", 1, 0, 1}, {"summary tab", 0, 2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        doc_.m_bMultiLineTabs = c.multiLine;
        // Empties the list for each case, so that the check below shows that this drag collected
        // nothing.
        doc_.m_DraggedItems.Clear();
        Press(row(), Middle(TabRect(tabs(), c.pressed)));
        DragTo(row(), Middle(TabRect(tabs(), c.pressed)) + QPoint(1, 0));
        DragTo(row(), Middle(TabRect(tabs(), c.over)));
        // State 5 is the refused drag: the mouse went over another tab just as in a drag that
        // reaches 3, but no node was collected.
        EXPECT_EQ(tabs().m_nDragState, 5);
        EXPECT_TRUE(MoveList().empty());
        // The release lands on a TAP button, which swallows it once.
        CWnd::ReleaseCapture();
        // The log still holds the counted press of the first case when the second one runs, so the
        // checks compare with the number before the click.
        const std::size_t presses = tap_.Count(CTabView::ButtonPressMessage());
        QTest::mouseMove(button.GetWidget(), QPoint(20, 20));
        QTest::mouseClick(button.GetWidget(), Qt::LeftButton, {}, QPoint(20, 20));
        ASSERT_TRUE(cvtest::SpinUntil([&] { return tabs().m_nDragState == 0; }));
        // Gives a press message that was posted in spite of the refusal the chance to arrive;
        // without it the check for an unchanged count could pass too early.
        QCoreApplication::processEvents();
        EXPECT_EQ(tap_.Count(CTabView::ButtonPressMessage()), presses) << "swallowed";
        QTest::mouseClick(button.GetWidget(), Qt::LeftButton, {}, QPoint(20, 20));
        ASSERT_TRUE(cvtest::SpinUntil([&] { return tap_.Count(CTabView::ButtonPressMessage()) == presses + 1; }))
            << "the next press counts";
    }
}

// --- Tips ------------------------------------------------------------------------------------------------

TEST_F(TabRowOverFixture, TipsComeFromTheTagsToolTipsOrTheLabelsAsPlainText) {
    // Places gets no tool tip, so the two tabs show both sources of the text. The tag's tool tip
    // comes back with a line break at its end, the label without one.
    ASSERT_EQ(CvDb_ChangeTooltipA(desktest::TaggingData::Node(data_.animals), "Pets", "en", 0, 0), 1);
    const std::u16string summary = u"This tab allows edit of the tags that are to be embedded in the file.";
    EXPECT_EQ(TakeTip(tabs().GetTabTipText(0)), u"Pets\n");
    EXPECT_EQ(TakeTip(tabs().GetTabTipText(1)), u"Places") << "no tool tip: the label";
    EXPECT_EQ(TakeTip(tabs().GetTabTipText(2)), summary);
    EXPECT_EQ(TakeTip(tabs().GetTabTipText(-1)), u"<none>");
    TCITEMW item;
    // The mask limits the change to the label, so the item's other fields need no values.
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"");
    ASSERT_TRUE(tabs().SetItem(1, &item));
    EXPECT_EQ(TakeTip(tabs().GetTabTipText(1)), u"<none>") << "an empty label";
    doc_.m_TapTabs.bDrawn = FALSE;
    EXPECT_EQ(TakeTip(tabs().GetTabTipText(0)), u"<none>") << "before the TAP is drawn";
    doc_.m_TapTabs.bDrawn = TRUE;

    // Shown over the tab, markup in a tool tip stays text.
    ASSERT_EQ(CvDb_ChangeTooltipA(desktest::TaggingData::Node(data_.animals), "<b>x</b>", "en", 0, 0), 1);
    const QPoint at = Middle(TabRect(tabs(), 0));
    QHelpEvent help(QEvent::ToolTip, at, row()->mapToGlobal(at));
    // Sending the help event directly saves the wait for the hover delay. The tip is then expected
    // with its angle brackets as entities, since Qt would take the bare tags for rich text and
    // show a bold x.
    QApplication::sendEvent(row(), &help);
    ASSERT_TRUE(cvtest::SpinUntil([] { return QToolTip::isVisible(); }));
    EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;x&lt;/b&gt;")) << QToolTip::text().toStdString();
    // Takes the tip down, as it would otherwise stay visible into the next test.
    QToolTip::hideText();
}

// --- Scrolling the row ---------------------------------------------------------------------------------------

TEST_F(TabRowOverFixture, ADragAtTheRowsEndsScrollsItOneTabPerMove) {
    std::vector<std::tuple<const char16_t *, HTREEITEM, std::uint32_t>> twelve;
    const char16_t *names[] = {u"Animals one",  u"Places two", u"Animals three", u"Places four",
                               u"Animals five", u"Places six", u"Animals seven", u"Places eight",
                               u"Animals nine", u"Places ten", u"Animals eleven"};
    // Two nodes take turns, Animals for even and Places for odd numbers, because the scrolling
    // needs many tabs and not many tags. Eleven of them and the summary tab make the twelve.
    for (int i = 0; i < 11; ++i)
        twelve.emplace_back(names[i], i % 2 ? data_.setPlaces : data_.setAnimals, i % 2 ? data_.places : data_.animals);
    twelve.emplace_back(u"Summary Tab", nullptr, 0);
    FillRow(doc_, tabs(), twelve);
    RECT scroller;
    ASSERT_TRUE(tabs().GetScrollerRect(&scroller)) << "twelve tabs do not fit into 600 pixels";
    tabs().SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 2), 0);
    ASSERT_EQ(tabs().GetScrollerPos(), 2);
    // At position 2 the third tab is the one at the left end. Its right edge has to be at least at
    // 4, or the press at right - 4 would fall outside the window.
    const RECT shown = TabRect(tabs(), 2);
    ASSERT_LE(shown.left, 0);
    ASSERT_GE(shown.right, 4);

    Press(row(), QPoint(shown.right - 4, 5));
    DragTo(row(), QPoint(shown.right - 3, 5));
    DragTo(row(), Middle(TabRect(tabs(), 3)));
    ASSERT_EQ(tabs().m_nDragState, 3);
    // From position 2, three moves past the left end give 1, 0 and 0: one tab for each move, and
    // the row stays at the first tab.
    for (const int expected : {1, 0, 0}) {
        DragTo(row(), QPoint(-3, 5));
        EXPECT_EQ(tabs().GetScrollerPos(), expected);
    }
    EXPECT_FALSE(tabs().AutoScrollTabs(2, 5)) << "at position 0";
    // The zone at the right begins 5 pixels before the scroller: that point moves the row from 0
    // to 1, and one pixel further left it no longer scrolls.
    EXPECT_TRUE(tabs().AutoScrollTabs(scroller.left - 5, 5));
    EXPECT_EQ(tabs().GetScrollerPos(), 1);
    EXPECT_FALSE(tabs().AutoScrollTabs(scroller.left - 6, 5));
    Release(row(), QPoint(100, 5));

    // With all tabs fitting there is no scroller and nothing scrolls.
    FillRow(doc_, tabs(), {{u"Animals", data_.setAnimals, data_.animals}, {u"Summary Tab", nullptr, 0}});
    EXPECT_FALSE(tabs().GetScrollerRect(&scroller));
    EXPECT_FALSE(tabs().AutoScrollTabs(0, 5));
    EXPECT_FALSE(tabs().AutoScrollTabs(597, 5));
    EXPECT_EQ(tabs().GetScrollerPos(), 0);
}

// --- Keys and focus -----------------------------------------------------------------------------------------

TEST_F(TabRowOverFixture, LeftAndRightSwitchTabsOtherKeysReachThePane) {
    // Keys and focus need an active window, so the test waits for the activation before it sets
    // the focus.
    tap_.GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tap_.GetWidget()));
    tabs().FocusCurrentTab();
    ASSERT_EQ(CWnd::GetFocus(), &tabs());
    QTest::keyClick(row(), Qt::Key_Right);
    EXPECT_EQ(tabs().GetCurSel(), 1);
    QTest::keyClick(row(), Qt::Key_Left);
    EXPECT_EQ(tabs().GetCurSel(), 0);
    // Down and Up reach the pane, which moves the highlight through the tab's three buttons and wraps.
    tap_.CreateTagButton(3);
    for (int i = 0; i < 3; ++i)
        tap_.GetButton(i)->m_bInUse = TRUE;
    // Returns the index of the last button in use, 2 for three buttons, and it is the index that
    // Up has to wrap to.
    const int last = tap_.ClearButtonStates();
    ASSERT_EQ(last, 2);
    // Down goes from 0 to 1; the first Up goes back to 0 and the second wraps to 2. The selected
    // tab stays where it was.
    tap_.m_nFocusButton = 0;
    QTest::keyClick(row(), Qt::Key_Down);
    EXPECT_EQ(tap_.m_nFocusButton, 1);
    QTest::keyClick(row(), Qt::Key_Up);
    QTest::keyClick(row(), Qt::Key_Up);
    EXPECT_EQ(tap_.m_nFocusButton, last);
    EXPECT_EQ(tabs().GetCurSel(), 0);
    QTest::keyClick(row(), Qt::Key_Z);
    // The list holds the one letter and nothing more, so none of the arrow keys before it arrived
    // as typing. Without Shift the Z key gives a lower-case z.
    EXPECT_EQ(tap_.chars, std::vector<UINT>{u'z'});
}

TEST_F(TabRowOverFixture, TheFocusGoesToTheCurrentTabOrTabZero) {
    tap_.GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tap_.GetWidget()));
    tabs().SetCurSel(1);
    tabs().FocusCurrentTab();
    EXPECT_EQ(CWhackTabCtrl::s_nFocusedTab, 1);
    EXPECT_EQ(tabs().GetCurFocus(), 1);
    // Deleting the current tab leaves no selection, which is the case where the focus falls back
    // to tab 0 and also selects it.
    ASSERT_TRUE(tabs().DeleteItem(1));
    ASSERT_EQ(tabs().GetCurSel(), -1);
    tabs().FocusCurrentTab();
    EXPECT_EQ(tabs().GetCurSel(), 0);
    EXPECT_EQ(CWhackTabCtrl::s_nFocusedTab, 0);
    EXPECT_EQ(CWnd::GetFocus(), &tabs());
}

TEST_F(TabRowOverFixture, LosingTheFocusAbandonsAnUnnamedTabElseCommits) {
    tap_.GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tap_.GetWidget()));
    // On the summary tab (no TagSet item) a commit of a named tab finds nothing to name and leaves it
    // growing, where an abandon would have ended it; a skipped commit only uses up the skip.
    const struct {
        const char *what;
        BOOL growingTab;
        int skipCommits;
        const char16_t *text;
        BOOL growingAfter;
        int skipsAfter;
    } cases[] = {{"tab without a name", TRUE, 0, u"", FALSE, 0},
                 {"tab with a name", TRUE, 0, u"Lakes", TRUE, 0},
                 {"commits skipped", TRUE, 1, u"", TRUE, 0},
                 {"no tab growing", FALSE, 0, u"", FALSE, 0}};
    // In the third case the tab has no name, yet it goes on growing: the one skip is used up, from
    // 1 to 0, before the name is looked at. The first case differs only in having no skip, and
    // there the tab ends.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Selected anew in each case, because the expected results hold only for the tab without a
        // TagSet item.
        tabs().SetCurSel(2);
        tap_.m_bGrowingTab = c.growingTab;
        tap_.m_nSkipCommits = c.skipCommits;
        doc_.m_strNewButtonCaption = c.text;
        tabs().FocusCurrentTab();
        ASSERT_TRUE(cvtest::SpinUntil([&] { return CWnd::GetFocus() == &tabs(); }));
        // The focus goes to the button window inside the control. Even this short way counts as
        // the row losing the focus and sets off the commit or the abandon.
        tabs().m_pButtonArea->SetFocus();
        ASSERT_TRUE(cvtest::SpinUntil([&] { return CWnd::GetFocus() != &tabs(); }));
        EXPECT_EQ(tap_.m_bGrowingTab, c.growingAfter);
        EXPECT_EQ(tap_.m_nSkipCommits, c.skipsAfter);
    }
    tap_.m_bGrowingTab = FALSE;
}

// --- The running program -----------------------------------------------------------------------------------

class TapRowInTheRunningFrame : public desktest::RunningFrame {};

TEST_F(TapRowInTheRunningFrame, TwelveTabsOverTheButtonsTakeADragBehindPlaces) {
    frame_.OnShowPane(kPaneTapInterface);
    ASSERT_NE(doc_.m_pTabView, nullptr);
    // Declared before the data, so the folder is removed only after the data built in it has been
    // destroyed.
    cvtest::TempDir dir("tap_tabs");
    desktest::TaggingData data;
    data.Build(doc_, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    CTabView &tap = *doc_.m_pTabView;
    CWhackTabCtrl &tabs = tap.m_tabs;
    ASSERT_EQ(tap.GetDlgItem(CTabView::IDC_TABS), &tabs);
    ASSERT_NE(tabs.m_pButtonArea, nullptr);

    std::vector<std::tuple<const char16_t *, HTREEITEM, std::uint32_t>> row = {
        {u"Animals", data.setAnimals, data.animals}, {u"Places", data.setPlaces, data.places}};
    const char16_t *more[] = {u"Colour",  u"Birds",   u"Rivers", u"Hills", u"Towns",
                              u"Seasons", u"Weather", u"Light",  u"People"};
    // These nine tabs share the Colour node, since they are there to fill the row. With Animals,
    // Places and the summary tab they make twelve.
    for (const char16_t *name : more)
        row.emplace_back(name, data.setColour, data.colour);
    row.emplace_back(u"Summary Tab", nullptr, 0);
    FillRow(doc_, tabs, row);
    ASSERT_EQ(tabs.GetItemCount(), 12);

    // Held by pointer so that the buttons keep their addresses when the vector grows; each one is
    // a live window by the time the next is added.
    std::vector<std::unique_ptr<CTagButton>> buttons;
    int x = 5;
    for (const auto &[keyword, name] : {std::pair{data.dog, u"Dog"}, std::pair{data.cat, u"Cat"},
                                        std::pair{data.birds, u"Birds"}, std::pair{data.owl, u"Owl"}}) {
        auto &button = *buttons.emplace_back(std::make_unique<CTagButton>());
        button.m_pDocument = &doc_;
        button.m_pPane = &tap;
        button.m_nodeData = desktest::TaggingData::Data(keyword);
        button.m_nPressMsg = CTabView::ButtonPressMessage();
        ASSERT_TRUE(button.Create(u"", WS_CHILD | BS_PUSHBUTTON, RECT{0, 0, 10, 10}, tabs.m_pButtonArea,
                                  300 + static_cast<UINT>(buttons.size())));
        // The caption comes before the move because the button's width is read from it afterwards.
        // The 10 by 10 rectangle given to Create is just a start.
        button.SetCaption(name);
        button.MoveWindow(x, 5, button.m_nWidth, 48);
        button.ShowWindow(SW_SHOW);
        x += button.m_nWidth + 2;
    }

    QWidget *rowWidget = tabs.GetWidget();
    const RECT animals = TabRect(tabs, 0), places = TabRect(tabs, 1);
    Press(rowWidget, Middle(animals));
    DragTo(rowWidget, Middle(animals) + QPoint(1, 0));
    DragTo(rowWidget, Middle(places));
    ASSERT_EQ(tabs.m_nDragState, 3);
    // Two pixels from the left edge lies in the first quarter, so the mark for "before Places" is
    // on screen when the picture is taken.
    DragTo(rowWidget, QPoint(places.left + 2, 40));
    EXPECT_EQ(tabs.m_rcDropMark, (RECT{places.left - 1, places.top, places.left + 1, places.bottom}));
    EXPECT_TRUE(tabs.m_bDropMarkShown);
    EXPECT_EQ(doc_.m_Drop.nNextSiblingKeyword, data.places);
    // Lets pending painting finish before the grab. The picture is saved for people to look at;
    // the test checks that it could be written, not its pixels.
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(tap.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "tap_tab_row_drag.png").string())));

    // Dropped behind Places.
    DragTo(rowWidget, QPoint(places.right - 2, 40));
    Release(rowWidget, QPoint(places.right - 2, 40));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return tabs.m_nPressedTab == -1; })) << "the pane took the drop";
    EXPECT_EQ(tabs.m_nDragState, 0);
    // The drop fields keep the place after the drop has been carried out, while the list of
    // dragged items is emptied, so the place can still be checked here.
    EXPECT_EQ(doc_.m_Drop.nDropKind, 1);
    EXPECT_EQ(doc_.m_Drop.nTargetKeyword, data.zoo);
    EXPECT_EQ(doc_.m_Drop.nPrevSiblingKeyword, data.places);
    EXPECT_EQ(doc_.m_Drop.nNextSiblingKeyword, 0u);
    EXPECT_EQ(doc_.m_DraggedItems.items.count, 0) << "the drop was carried out and lets go of what was dragged";

    // The row's help command opens the TAP pane's page.
    std::vector<std::pair<DWORD_PTR, UINT>> help;
    // The hook is shared by the whole program and writes into a local vector, so it has to be
    // taken out again before that vector goes out of scope.
    CCorvaneApp::SetHelpHook([&](DWORD_PTR data, UINT command) { help.emplace_back(data, command); });
    tabs.SendMessage(WM_COMMAND, CWhackTabCtrl::ID_HELP_COMMAND, 0);
    CCorvaneApp::SetHelpHook({});
    EXPECT_EQ(help, (std::vector<std::pair<DWORD_PTR, UINT>>{{0x2029B, kHelpContext}}));
    // The buttons point to the document and the pane and the table entries to items of the local
    // data, so both are let go while all of these still exist.
    buttons.clear();
    doc_.m_TapTabs = CvTapTabTables{};
}

} // namespace
