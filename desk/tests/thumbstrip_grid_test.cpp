// The thumbstrip's grid in the running program: the geometry of cells, hits and the view, clicks with
// Ctrl and Shift, the wheel and smooth scrolling, busy files, Batch Tag's selection, dragging files out,
// the metadata tip, and the cells as drawn from the thumbnail vault.
#include "running_frame.h"

#include "controls/tag_button.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/list_owner_data.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/xml_reader.h"
#include "document/cfg_keys.h"
#include "document/work_modes.h"
#include "metadata/file_compartments.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbnail_view.h"
#include "tagging/tag_bag_view.h"

#include "cvtest/support.h"

#include <QAbstractScrollArea>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <cstring>
#include <functional>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::u16string U(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// The work waited for finishes through events on this thread, so the loop processes them instead
// of sleeping. The condition is called many times and must not change anything. It is asked once
// more at the end, so one that comes true at the 60 second limit still counts.
bool Wait(const std::function<bool()> &done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// ImageMagick's convert writes a picture of one plain colour. That lets the drawing tests compare
// single pixels wherever the thumbnail covers the cell.
bool Jpeg(const fs::path &file, const std::string &colour = "red", const std::string &size = "48x36") {
    return cvtest::Run({"convert", "-size", size, "xc:" + colour, file.string()}).exitCode == 0;
}

// --- Geometry, without drawing -------------------------------------------------------------------------------

TEST(ThumbGridGeometry, CellsHitsAndTheViewFollowTheGrid) {
    // Cells are 2 pixels apart after a margin of 5. Five columns of 100 reach 5 + 5 * 102 = 515,
    // and a sixth would need 617, more than the 530 there are.
    EXPECT_EQ(ThumbColumnsFor(530, 100), 5);
    // A window narrower than one cell still has one column.
    EXPECT_EQ(ThumbColumnsFor(50, 100), 1);
    ThumbGridMetrics grid{100, 100, 5, 0, 0, 12};
    // With five columns item 7 stands in row 1, column 2, so its left edge is 5 + 2 * 102 = 209
    // and its top 5 + 102 = 107.
    const RECT seven = ThumbCellRect(grid, 7);
    EXPECT_EQ(std::vector<LONG>({seven.left, seven.top, seven.right, seven.bottom}),
              std::vector<LONG>({209, 107, 309, 207}));
    EXPECT_EQ(ThumbHitTest(grid, 210, 110), 7);
    // Twelve items in five columns take three rows, the last one only partly filled.
    EXPECT_EQ(ThumbViewBottom(grid), 5 + 3 * 102);
    // Right of the last column, below the last item, above the first row: no item.
    EXPECT_EQ(ThumbHitTest(grid, 5 + 5 * 102 + 10, 110), -1);
    // This point lies in row 2, column 2, which would be item 12, one past the last index of 11.
    // It shows that the hit test checks the number of items and not only the rows.
    EXPECT_EQ(ThumbHitTest(grid, 210, 5 + 2 * 102 + 10), -1);
    EXPECT_EQ(ThumbHitTest(grid, 210, 2), -1);
    // Scrolled down by a row, the same window point names the item below.
    grid.scrollPos = 102;
    // With 102 added for the scrolling, y = 8 is 110 in the grid, the same place that gave item 7
    // above.
    EXPECT_EQ(ThumbHitTest(grid, 210, 8), 7);

    // Centring puts half a cell and its gaps above the middle: 600 / 2 - (60 + 4) / 2 = 268, and
    // the margin of 5 makes it 273. With two columns, or with the last argument false, there is no
    // offset.
    const int offset = ThumbTopOffset(600, 60, 1, true);
    EXPECT_EQ(5 + offset, 273);
    EXPECT_EQ(ThumbTopOffset(600, 60, 2, true), 0);
    EXPECT_EQ(ThumbTopOffset(600, 60, 1, false), 0);
    const ThumbGridMetrics centred{60, 60, 1, offset, 0, 12};
    EXPECT_EQ(ThumbCellRect(centred, 0).top, 273);
    EXPECT_EQ(ThumbCellRect(centred, 2).top, 273 + 2 * 62);
    // The offset moves the rows for hits as well as for drawing. 273 + 62 is the top of row 1,
    // while 270 lies above row 0 and hits nothing.
    EXPECT_EQ(ThumbHitTest(centred, 10, 273 + 62), 1);
    EXPECT_EQ(ThumbHitTest(centred, 10, 270), -1);
    EXPECT_EQ(ThumbViewBottom(centred), 273 + 12 * 62);

    // The width that fits is kept between 60 and 268. One column in 2000 pixels is cut to 268, and
    // five in 200 would get 37 each and are raised to 60. Five in 530 get (530 - 5) / 5 - 2 = 103.
    EXPECT_EQ(ThumbFitCellWidth(2000, 1), 268);
    EXPECT_EQ(ThumbFitCellWidth(200, 5), 60);
    EXPECT_EQ(ThumbFitCellWidth(530, 5), 103);
}

// --- The strip of the ThumbStrip pane in the running program ---------------------------------------------------

class GridTest : public desktest::RunningFrame {
protected:
    // The pane has to be shown before its view is taken from the document, and the strip is a
    // member of that view. Both pointers are borrowed from the frame's side, so the tests must not
    // delete them.
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        Window()->resize(800, 600);
        frame_.OnShowPane(kPaneThumbStrip);
        pane_ = doc_.m_pThumbnailView;
        ASSERT_NE(pane_, nullptr);
        strip_ = &pane_->m_wndThumbsList;
        ASSERT_NE(strip_->GetSafeHwnd(), nullptr);
        ASSERT_NE(strip_->GridWidget(), nullptr);
        // Code that goes through the document's list pointer then works on the same strip the
        // tests click on.
        doc_.m_pThumbsList = strip_;
        // The Kardle mode, where the program starts, posts no progress texts.
        doc_.m_nWorkMode = kModeKardle;
        // The pane's size in the frame's layout is the layout's: the strip gets a size of its own.
        strip_->MoveWindow(0, 0, 760, 560);
        QCoreApplication::processEvents();
    }
    // The hooks capture locals of the test body, which are gone by now. The hook is removed before
    // the frame is torn down, so that no message box can call into them.
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        RunningFrame::TearDown();
    }
    // Two-digit numbers from 10 keep the order of names equal to the order of making. Each third
    // picture, beginning with the first, is upright at 36x48 and the others lie at 48x36, so that
    // both shapes appear in the cells.
    fs::path Pictures(int n) {
        static const char *const colours[] = {"red", "green", "blue", "orange", "purple", "teal"};
        const fs::path folder = dir_.path() / "pictures";
        fs::create_directories(folder);
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(
                Jpeg(folder / ("p" + std::to_string(10 + i) + ".jpg"), colours[i % 6], i % 3 ? "48x36" : "36x48"));
        return folder;
    }
    // Loading goes on after LoadFromFolder returns. Both conditions are needed: the count can be
    // reached while the loader is still busy, and m_loading alone says nothing about how many
    // files came.
    bool Load(const fs::path &folder, int n) {
        strip_->LoadFromFolder(U(folder), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
        const bool loaded = Wait([&] { return strip_->GetFileCount() == n && strip_->m_loading == 0; });
        // The loader's last posts (redraw on, layout) are handled before the test goes on.
        QCoreApplication::processEvents();
        return loaded;
    }
    QWidget *Viewport() { return strip_->GridWidget()->viewport(); }
    // ThumbCellRect gives the place in the whole grid, so the scroll position is subtracted to get
    // a point in the viewport. The point lies outside the viewport if the item is scrolled out of
    // view.
    QPoint Centre(int index) {
        const RECT r = ThumbCellRect(strip_->Metrics(), index);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2 - strip_->m_scrollPos);
    }
    void Click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(Viewport(), Qt::LeftButton, modifiers, Centre(index));
    }
    // The delta is Qt's angle delta, where 120 is one notch and a negative value scrolls down.
    // sendEvent delivers at once, so m_scrollPos can be read after the call.
    void Wheel(int delta) {
        const QPoint at = Centre(0);
        QWheelEvent wheel(at, Viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Viewport(), &wheel);
    }
    // The indices come in ascending order whatever the order of the clicks, so they compare
    // directly with a written list.
    std::vector<int> Selected() {
        std::vector<int> out;
        for (int i = 0; i < strip_->GetFileCount(); ++i)
            if (strip_->IsItemSelected(i))
                out.push_back(i);
        return out;
    }

    cvtest::TempDir dir_{"cvgrid"};
    CThumbnailView *pane_ = nullptr;
    CThumbsListCtrl *strip_ = nullptr;
};

// A plain click selects one item and a Ctrl click adds one and becomes the new anchor. The Shift
// click on 8 therefore takes 5 to 8 and drops item 2, which lies outside that range.
TEST_F(GridTest, CtrlAndShiftClicksSelectRangesAndMoveTheFocus) {
    ASSERT_TRUE(Load(Pictures(12), 12));
    strip_->SetCellSize(100, 100);
    Click(2);
    EXPECT_EQ(Selected(), std::vector<int>{2});
    EXPECT_EQ(strip_->m_focusIndex, 2);
    Click(5, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 5}));
    Click(8, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(strip_->m_focusIndex, 8);
    // Ctrl on the focus item drops it; the focus goes to the first selected item, as none follows.
    Click(8, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(strip_->m_focusIndex, 5);
}

TEST_F(GridTest, AShiftClickWithoutAnAnchorDoesNothingAndEmptySpaceDeselects) {
    ASSERT_TRUE(Load(Pictures(12), 12));
    strip_->SetCellSize(100, 100);
    // Nothing was clicked since the load: no anchor.
    Click(6, Qt::ShiftModifier);
    EXPECT_TRUE(Selected().empty());
    // A click on an item makes it the pane's anchor for the next Shift click.
    Click(1);
    Click(3);
    EXPECT_EQ(strip_->m_anchorIndex, 3);
    Click(6, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(strip_->m_focusIndex, 6);

    // A point 4 pixels under the last row, turned into viewport coordinates. It must still lie
    // inside the viewport, or the click would not test empty space at all.
    const int below = ThumbViewBottom(strip_->Metrics()) - strip_->m_scrollPos + 4;
    ASSERT_LT(below, Viewport()->height());
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, below));
    EXPECT_TRUE(Selected().empty());

    // In Batch mode deselecting some but not all items asks first.
    doc_.m_nWorkMode = kModeBatchTag;
    Click(1);
    Click(4, Qt::ControlModifier);
    ASSERT_EQ(Selected(), (std::vector<int>{1, 4}));
    // The hook captures both variables by reference, so one hook serves both clicks. It answers No
    // first, and after the change of answer below it says Yes.
    int asked = 0, answer = IDNO;
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        ++asked;
        EXPECT_NE(text.find(u"deselect all"), std::u16string_view::npos);
        return answer;
    });
    // The answer No leaves the two selected items as they were. The count shows that the question
    // came exactly once per click.
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, below));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 4}));
    answer = IDYES;
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, below));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(Selected().empty());
}

// The strip asks the picture view whether a file has the focus. With focus index -1 the tag bag is
// left alone and the planted button stays; with 1 the bag is filled again and the button
// disappears.
TEST_F(GridTest, DeselectingAllRefillsTheTagBagOnlyWhenAFileHadTheFocus) {
    ASSERT_TRUE(Load(Pictures(6), 6));
    strip_->SetCellSize(100, 100);
    frame_.OnShowPane(kPanePreview);
    frame_.OnShowPane(kPaneTagBag);
    CPictureView *view = doc_.m_pPictureView;
    ASSERT_NE(view, nullptr);
    CTagBagView *bag = doc_.m_pTagBagView;
    ASSERT_NE(bag, nullptr);
    // A button that only a refill of the bag takes away.
    const auto placeLeftover = [&] {
        // SetButton counts from 1 and moves the index on, so it comes back as 2. GetButton counts
        // from 0, which is why the same button is read as number 0 below.
        int index = 1;
        bag->SetButton(nullptr, &index, 0, u"leftover", CTagBagView::kKindText, FALSE, nullptr, 0, TRUE, nullptr);
        ASSERT_EQ(index, 2);
    };
    const auto leftoverShown = [&] {
        // A missing button, one no longer in use and one with another text all mean that the bag
        // was refilled.
        const CTagButton *first = bag->GetButton(0);
        return first && first->m_bInUse && first->GetWindowText() == u"leftover";
    };
    const int below = ThumbViewBottom(strip_->Metrics()) - strip_->m_scrollPos + 4;
    for (const int focus : {-1, 1}) {
        // The click opens the item, which fills the tag bag for it; the count starts after that.
        Click(1);
        placeLeftover();
        // The focus is set after the click, because opening the item may set it too. The value the
        // loop wants must be the last one written.
        view->m_focusIndex = focus;
        QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, below));
        EXPECT_TRUE(Selected().empty());
        EXPECT_EQ(leftoverShown(), focus < 0) << focus;
    }
}

// The text holds eight pairs of column and width in the order shown. Both arrays go by the place
// in that order and not by the column number.
TEST(ThumbColumns, TheSavedOrderIsTakenOnlyWhenWhole) {
    int position[8] = {}, width[8] = {};
    ASSERT_TRUE(CThumbnailView::ParseColumnSettings(u"0,100,1,120,2,120,3,80,4,80,5,65,6,120,7,80", position, width));
    EXPECT_EQ(std::vector<int>(position, position + 8), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::vector<int>(width, width + 8), (std::vector<int>{100, 120, 120, 80, 80, 65, 120, 80}));
    // The third pair is 1,5, so position[2] is column 1 and width[2] is 5, while column 2 itself
    // has 70. A width of 5 is still accepted.
    ASSERT_TRUE(CThumbnailView::ParseColumnSettings(u"7,50,0,60,1,5,2,70,3,80,4,90,5,100,6,110", position, width));
    EXPECT_EQ(std::vector<int>(position, position + 8), (std::vector<int>{7, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(width[2], 5);
    // In turn these are an empty text, too few pairs, column 0 named twice, a column 8 that does
    // not exist, a width of 4, and text that is no number. One wrong pair refuses the whole order.
    for (const char16_t *refused :
         {u"", u"0,100,1,120", u"0,100,0,120,2,120,3,80,4,80,5,65,6,120,7,80",
          u"8,100,1,120,2,120,3,80,4,80,5,65,6,120,7,80", u"0,4,1,120,2,120,3,80,4,80,5,65,6,120,7,80", u"a,b"})
        EXPECT_FALSE(CThumbnailView::ParseColumnSettings(refused, position, width)) << cvplat::Utf16ToUtf8(refused);
}

// The items are put into the strip directly, without files or a load. The table asks its model for
// a text only when it needs one, so the test can check single cells out of ten thousand rows.
TEST_F(GridTest, TheDetailViewShowsTheTextsOfTenThousandItemsAsItShowsThem) {
    // The pane put its columns in at its first update and saved their state.
    EXPECT_EQ(CfgText("ThumbstripChartSettings"), u"0,100,1,120,2,120,3,80,4,80,5,65,6,120,7,80");
    ASSERT_EQ(strip_->GetColumnCount(), 8);
    constexpr int kItems = 10000;
    {
        // The item list is guarded by this lock because threads of the strip use it too. The lock
        // is given up at the end of the block, before the list control is told of the new count
        // and asks for texts.
        CSingleLock lock(&strip_->m_itemLock, TRUE);
        for (int i = 0; i < kItems; ++i) {
            auto *item = new CThumbItemData;
            item->m_index = i;
            item->m_name = cvplat::Utf8ToUtf16("f" + std::to_string(i) + ".jpg");
            item->m_folder = u"/pictures";
            item->m_dateTakenText = u"2021/07/14";
            item->m_fileSize = 1000 + i;
            item->m_tagCount = i % 7;
            item->m_rating = 2.5;
            strip_->m_items.push_back(item);
        }
    }
    // The items were pushed past the strip's own way of adding, so its count is set by hand, and
    // then the list control is given the same number. Both must agree with m_items.
    strip_->m_itemCount = kItems;
    ::SetItemCountEx(*strip_, kItems, LVSICF_NOSCROLL);
    // Without owner drawing the strip shows its table view instead of the grid, and that view's
    // model is what the test reads.
    strip_->SetOwnerDraw(FALSE);
    QTableView *table = strip_->GetTableView();
    ASSERT_NE(table, nullptr);
    const QAbstractItemModel *model = table->model();
    ASSERT_EQ(model->rowCount(), kItems);
    // Reads the display text through the model, just as the table does when it paints a cell.
    const auto cell = [&](int row, int column) {
        return model->data(model->index(row, column), Qt::DisplayRole).toString().toStdString();
    };
    EXPECT_EQ(cell(0, 0), "f0.jpg");
    EXPECT_EQ(cell(9999, 0), "f9999.jpg");
    EXPECT_EQ(cell(9999, 1), "2021/07/14");
    // The expected texts follow from the row number: the size is 1000 + 9999 = 10999, and the tag
    // count is 9999 % 7 = 3, since 7 * 1428 = 9996.
    EXPECT_EQ(cell(9999, 3), "10999");
    EXPECT_EQ(cell(9999, 4), "3");
    EXPECT_EQ(cell(9999, 6), "/pictures");
    // The rating has one decimal and is padded on the left to five characters.
    EXPECT_EQ(cell(9999, 7), "  2.5");
    // A name longer than the list's buffer is cut, not overrun.
    {
        CSingleLock lock(&strip_->m_itemLock, TRUE);
        strip_->m_items[5]->m_name = std::u16string(400, u'n');
    }
    // Of the 400 letters 258 are left.
    EXPECT_EQ(cell(5, 0), std::string(258, 'n'));
}

TEST_F(GridTest, AWheelNotchScrolls120PixelsAndNeverPastTheRange) {
    ASSERT_TRUE(Load(Pictures(12), 12));
    // Large cells make the grid much taller than the viewport. The test needs a range of more than
    // 360 pixels, so that a single notch of 120 stays well inside it.
    strip_->SetCellSize(268, 268);
    // The document notes which pane the mouse is over, and the wheel is tested with that set. The
    // move has to come before the first notch.
    QTest::mouseMove(Viewport(), Centre(0));
    ASSERT_EQ(doc_.m_nPaneUnderMouse, kPaneThumbStrip);
    const int maximum = strip_->GridWidget()->verticalScrollBar()->maximum();
    ASSERT_GT(maximum, 360);
    Wheel(-120);
    EXPECT_EQ(strip_->m_scrollPos, 120);
    Wheel(120);
    EXPECT_EQ(strip_->m_scrollPos, 0);
    // The strip is at the top already, so another notch upwards must leave it at 0 and not make it
    // negative.
    Wheel(120);
    EXPECT_EQ(strip_->m_scrollPos, 0);
    // The loop turns at least one notch more than the range holds. With a maximum of 500 it runs
    // for 0 to 5, and six notches ask for 720 pixels. The strip must stop at exactly the maximum,
    // even though that is no multiple of 120.
    for (int notch = 0; notch * 120 <= maximum + 120; ++notch)
        Wheel(-120);
    EXPECT_EQ(strip_->m_scrollPos, maximum);
}

TEST_F(GridTest, ASmoothScrollToTheCentredItemEndsExactlyOnIt) {
    doc_.m_bThumbstripAutoScroll = 1;
    ASSERT_TRUE(Load(Pictures(12), 12));
    strip_->SetCellSize(268, 268);
    // One column: the strip narrower than two cells.
    strip_->MoveWindow(0, 0, 320, 560);
    QCoreApplication::processEvents();
    ASSERT_EQ(strip_->m_columns, 1);
    const int h = Viewport()->height();
    // The scroll position that puts the middle of item 5 at the middle of the viewport. The margin
    // and the centring offset come first, then five rows of 270, then half a row of 135, and half
    // the viewport's height is taken off.
    const int target = 5 + strip_->m_topOffset + 5 * 270 + 135 - h / 2;
    // The strip is put 40 pixels short of the target, a distance small enough to write out each
    // step of the way.
    strip_->OnVScroll(SB_THUMBTRACK, target - 40);
    ASSERT_EQ(strip_->m_scrollPos, target - 40);
    std::vector<int> steps;
    // Connected only after the jump above, so the list holds just the steps of the smooth scroll.
    QObject::connect(strip_->GridWidget()->verticalScrollBar(), &QScrollBar::valueChanged,
                     [&](int value) { steps.push_back(value); });
    strip_->SetItemSelection(5, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
    EXPECT_EQ(strip_->m_scrollPos, target);
    // The 40 pixels are covered in five steps of 8. The scroll has ended when SetItemSelection
    // returns, as nothing is waited for in between.
    EXPECT_EQ(steps, (std::vector<int>{target - 32, target - 24, target - 16, target - 8, target}));
}

// A single column stands centred, and the selection stays in the middle as the keys move it, only while
// the user's auto-scroll setting is on; a change of the setting holds from the next layout.
TEST_F(GridTest, ASingleColumnIsCentredOnlyWithAutoScroll) {
    ASSERT_TRUE(Load(Pictures(12), 12));
    strip_->SetCellSize(268, 268);
    // Both settings are tried in one strip, on first and then off. The second round thus shows
    // that switching off removes the offset left by the first.
    for (const int autoScroll : {1, 0}) {
        SCOPED_TRACE(autoScroll);
        doc_.m_bThumbstripAutoScroll = autoScroll;
        strip_->MoveWindow(0, 0, 320, 560);
        QCoreApplication::processEvents();
        // As after the options sheet changed the setting.
        strip_->UpdateLayout(FALSE, FALSE);
        ASSERT_EQ(strip_->m_columns, 1);
        const int h = Viewport()->height();
        // Half a cell with its gaps is (268 + 4) / 2 = 136. A viewport 560 pixels high would give
        // an offset of 280 - 136 = 144, and without auto-scroll the column begins at the top.
        EXPECT_EQ(strip_->m_topOffset, autoScroll ? h / 2 - (268 + 4) / 2 : 0);
        // Each round starts from the top with item 0 selected, so the second does not inherit the
        // position of the first.
        strip_->OnVScroll(SB_THUMBTRACK, 0);
        strip_->SetItemSelection(0, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        Viewport()->setFocus();
        // In a single column each Down key moves by one item, so five of them lead from item 0 to
        // item 5. The keys go to the viewport, which needs the focus for that.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(Viewport(), Qt::Key_Down);
        ASSERT_EQ(strip_->m_hotIndex, 5);
        EXPECT_TRUE(strip_->GetThumbState(5, LVIS_SELECTED));
        EXPECT_FALSE(strip_->GetThumbState(0, LVIS_SELECTED));
        // The same sum as for the smooth scroll. Without auto-scroll m_topOffset is 0, and the
        // position the keys lead to must be a different one.
        const int centred = 5 + strip_->m_topOffset + 5 * 270 + 135 - h / 2;
        if (autoScroll)
            EXPECT_EQ(strip_->m_scrollPos, centred);
        else
            EXPECT_NE(strip_->m_scrollPos, centred);
    }
}

TEST_F(GridTest, AFileInTransitCannotBeSelected) {
    ASSERT_TRUE(Load(Pictures(6), 6));
    strip_->SetCellSize(100, 100);
    // The mark for a file in transit is kept by image id, not by place in the strip. An id of 0
    // would mean that the picture is not catalogued, so this is checked first.
    const auto image = static_cast<std::uint32_t>(strip_->GetThumbItem(4)->m_imageId);
    ASSERT_GT(image, 0u);
    CvDb_SetIntransit(image);
    std::vector<std::u16string> notices;
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        notices.emplace_back(text);
        return IDOK;
    });
    // The plain and the Ctrl click are both refused, each with its own notice, which is why two
    // equal texts are expected. Once the mark is cleared the same click selects the item.
    Click(4);
    Click(4, Qt::ControlModifier);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(notices, std::vector<std::u16string>(2, u"This file is still busy."));
    CvDb_ClearIntransit(image);
    Click(4);
    EXPECT_EQ(Selected(), std::vector<int>{4});
}

// Entering Batch Tag by its command selects all six items. When the mode is left, the picture
// view's focus index decides which one stays selected, so it is set to 3 beforehand.
TEST_F(GridTest, BatchTagSelectsEveryItemAndLeavingItKeepsOnlyTheFocusItem) {
    ASSERT_TRUE(Load(Pictures(6), 6));
    frame_.OnShowPane(kPanePreview);
    CPictureView *preview = doc_.m_pPictureView;
    ASSERT_NE(preview, nullptr);
    Click(3);
    preview->m_focusIndex = 3;
    frame_.SendMessage(WM_COMMAND, 33011, 0);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    frame_.SetMode(kModeSingleTag, 0);
    EXPECT_EQ(Selected(), std::vector<int>{3});
}

// The pixels are not compared here; the two pictures are saved for looking at. The test prepares
// one strip with each state in it: selected, locked, in transit and music, along with files with
// different metadata.
TEST_F(GridTest, ThePaneShowsTwelveCellsWithStatesAndBadges) {
    const fs::path folder = Pictures(11);
    // Compartments for the badges: EXIF on some, IPTC and XMP on others.
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Artist=Grid", (folder / "p11.jpg").string(),
                           (folder / "p14.jpg").string()})
                  .exitCode,
              0);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:City=Bern", "-XMP:Title=Grid",
                           (folder / "p12.jpg").string(), (folder / "p14.jpg").string()})
                  .exitCode,
              0);
    ASSERT_TRUE(Load(folder, 11));
    // The file holds 64 zero bytes and no music. It is still expected to get the music type.
    ASSERT_TRUE(cvtest::WriteFile(dir_.path() / "song.mp3", std::string(64, '\0')));
    ASSERT_NE(strip_->AddFile(U(dir_.path() / "song.mp3"), nullptr), nullptr);
    // Thumbnails come in one by one after the load. The wait covers every picture, so that no cell
    // is drawn with its loading mark, and leaves out the music file, which need not get a
    // thumbnail width.
    ASSERT_TRUE(Wait([&] {
        for (int i = 0; i < 12; ++i)
            if (strip_->GetThumbItem(i)->m_fileType != kThumbTypeMusic && strip_->GetThumbItem(i)->m_thumbWidth == 0)
                return false;
        return true;
    }));
    doc_.m_bShowThumbstripOverlays = 1;
    // The place of the song is looked up and not assumed. The picture marked as in transit is item
    // 7, or item 8 if the song stands at 7, so that the two states never fall on the same cell.
    int transit = -1, music = -1;
    for (int i = 0; i < 12; ++i)
        if (strip_->GetThumbItem(i)->m_fileType == kThumbTypeMusic)
            music = i;
    ASSERT_GE(music, 0);
    transit = music == 7 ? 8 : 7;
    strip_->GetThumbItem(5)->m_flags |= kThumbLocked;
    const auto image = static_cast<std::uint32_t>(strip_->GetThumbItem(transit)->m_imageId);
    CvDb_SetIntransit(image);
    const fs::path artefacts = CVDESK_ARTEFACT_DIR;
    fs::create_directories(artefacts);
    // The states are drawn once in small and once in large cells. The selection is cleared and
    // made again in each round, so both pictures show items 2 and 3 selected.
    for (int cell : {100, 184}) {
        strip_->SetCellSize(cell, cell);
        strip_->ClearSelection(TRUE, FALSE);
        Click(2);
        Click(3, Qt::ControlModifier);
        ASSERT_EQ(Selected(), (std::vector<int>{2, 3}));
        FloatPaneAtSize(pane_->GetWidget(), QSize(800, 600));
        const QImage shot = pane_->GetWidget()->grab().toImage();
        EXPECT_EQ(shot.size(), QSize(800, 600));
        const std::string name = "thumbstrip_grid_" + std::to_string(cell) + ".png";
        EXPECT_TRUE(shot.save(QString::fromStdString((artefacts / name).string())));
    }
    // The mark belongs to the catalogue and not to the strip, so it is taken away again when the
    // pictures are done.
    CvDb_ClearIntransit(image);
}

// --- Dragging out and tips, on a strip of the test's own -------------------------------------------------------

class DragStrip : public CThumbsListCtrl {
public:
    cvgui::FileList dragged;
    int drags = 0;

protected:
    // Stands in for the real drag, which would need a drop target. It keeps the files that were to
    // be dragged and answers as if a target had copied them.
    DWORD DragOut(const cvgui::FileList &files) override {
        ++drags;
        dragged = files;
        return DROPEFFECT_COPY;
    }
};

class OwnStripTest : public desktest::RunningFrame {
protected:
    // The strip is a child of the frame but not the one in the pane, so that the overrides of the
    // test's own class are the ones called. It is also made the document's list, as the pane's
    // strip would be.
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        doc_.m_nWorkMode = kModeKardle;
        ASSERT_TRUE(strip_.CreateStrip(&frame_, 4260, &doc_));
        strip_.MoveWindow(0, 0, 600, 400);
        strip_.ShowWindow(SW_SHOW);
        doc_.m_pThumbsList = &strip_;
    }
    // The document's pointer is cleared before the window goes, so that nothing run during the
    // frame's teardown finds a destroyed strip through it.
    void TearDown() override {
        doc_.m_pThumbsList = nullptr;
        strip_.DestroyWindow();
        RunningFrame::TearDown();
    }
    cvtest::TempDir dir_{"cvgrid"};
    DragStrip strip_;
};

TEST_F(OwnStripTest, DraggingOutCarriesExactlyTheSelectedFiles) {
    const fs::path spaced = dir_.path() / "with spaces" / "a picture.jpg";
    // Two folder names of 120 letters each, because file systems commonly allow at most 255 bytes
    // in one name.
    fs::path deep = dir_.path() / std::string(120, 'd') / std::string(120, 'e');
    // The name fills the path up to exactly 300 characters; the 5 is the separator and ".jpg". If
    // the folder's path has 270, 25 letters are added. This works only while that path has at most
    // 295 characters.
    const fs::path longOne = deep / (std::string(300 - deep.string().size() - 5, 'f') + ".jpg");
    const fs::path plain = dir_.path() / "plain.jpg", other = dir_.path() / "other.jpg";
    fs::create_directories(spaced.parent_path());
    fs::create_directories(deep);
    ASSERT_EQ(longOne.string().size(), 300u);
    // The order of this list gives the indices 0 to 3. Only 0, 1 and 2 are selected below, so
    // other.jpg must be missing from the drag.
    for (const fs::path &file : {spaced, longOne, plain, other}) {
        ASSERT_TRUE(Jpeg(file));
        ASSERT_NE(strip_.AddFile(U(file), nullptr), nullptr) << file;
    }
    strip_.SetCellSize(100, 100);
    strip_.SetItemSelection(0, 0, LVIS_SELECTED | LVIS_FOCUSED, 0);
    strip_.SetItemSelection(1, 0, LVIS_SELECTED, 0);
    strip_.SetItemSelection(2, 0, LVIS_SELECTED, 0);

    // Press on a selected item and move with the button down.
    QWidget *viewport = strip_.GridWidget()->viewport();
    const RECT r = ThumbCellRect(strip_.Metrics(), 1);
    // The strip was not scrolled, so the place in the grid is also the place in the viewport.
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // The press falls on an item that is one of three selected. It must not reduce the selection
    // to that item, or the drag would carry a single file.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
    // A move has no button of its own, hence NoButton, while the left button is given as held
    // down. The 12 pixels across and 3 down are enough to count as a drag and not as a shaky
    // click.
    QMouseEvent move(QEvent::MouseMove, at + QPoint(12, 3), viewport->mapToGlobal(at + QPoint(12, 3)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(strip_.drags, 1);

    std::unique_ptr<QMimeData> data(cvgui::ClipboardPort::MakeFileData(strip_.dragged));
    ASSERT_TRUE(data);
    // The comparison covers the order too, and building the expected values with fromLocalFile
    // takes care of the spaces in the first path.
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(spaced.string())),
                                         QUrl::fromLocalFile(QString::fromStdString(longOne.string())),
                                         QUrl::fromLocalFile(QString::fromStdString(plain.string()))}));
}

// --- The metadata tip -------------------------------------------------------------------------------------------

// A namespace of the own compartment with one element: the element's keyword.
std::uint32_t OwnTag(const char *prefix, const char *element) {
    char uri[300] = {};
    CvMarkup_MakeUri("grid", prefix, 1, 0, uri, sizeof uri, 0);
    const std::string cv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
    // A small vocabulary of one namespace with one element. It has to be processed first, because
    // the lookup at the end finds the keyword only under a namespace the database knows.
    std::string vocabulary = "<?xml version='1.0' encoding='UTF-8'?>\n<xml xmlns:cv='" + cv + "' xmlns:cvncs='" + ncs +
                             "'>\n<cv:namespace cv:prefix='" + prefix + "' cv:uri='" + uri +
                             "' cv:compartment='cvmd'><cv:element cv:element_name='" + element +
                             "' cvncs:buttontype='button'/></cv:namespace>\n</xml>\n";
    CV_ERROR_STRUCT_T errors{};
    const std::u16string name = cvplat::Utf8ToUtf16(prefix);
    CvDbE_ProcessXMLString(vocabulary.data(), nullptr, nullptr, 0, 3, name.c_str(), 0, 0, 0, &errors, nullptr, 0, 0, 0,
                           0, 0, nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
                           0, nullptr, 0);
    CvDbu_FreeErrorList(&errors);
    // The element is looked up below the root of its namespace. The callers treat 0 as not found.
    return CvDbE_LookUpKeyword(element, CvDbs_GetRoot(uri), 0, 0, 1);
}

// With -s3 exiftool prints the bare value without the tag's name. The newline at the end stays, so
// the callers compare with "\n" included.
std::string Exiftool(const fs::path &file, const std::string &tag) {
    return cvtest::Run({"exiftool", "-s3", "-" + tag, file.string()}).out;
}

// The tip draws on three sources: the document's second chart list, the search, and the picture's
// own tags. The first picture has the chart values and the second the own tags. The values are
// written with exiftool and read back with it, so the expected texts do not rest on the program's
// own reader.
TEST_F(OwnStripTest, TheTipListsTheChartParametersAndTheOwnTags) {
    const fs::path file = dir_.path() / "IMG_1.jpg";
    ASSERT_TRUE(Jpeg(file));
    // The values are chosen for their edge cases: a city with characters that XML must escape, an
    // ISO with two numbers, and two decimals that the file stores as fractions.
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2021:07:14 09:30:00",
                           "-XMP-photoshop:City=Bern & Thun <Aare>", "-EXIF:ISO=100 200", "-EXIF:FNumber=2.8",
                           "-EXIF:ExposureTime=0.004", file.string()})
                  .exitCode,
              0);
    const std::uint32_t b = OwnTag("a", "b"), c = OwnTag("c", "c");
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);
    // A second picture carries the own tags a/b and c.
    const fs::path tagged = dir_.path() / "IMG_2.jpg";
    ASSERT_TRUE(Jpeg(tagged));
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(U(tagged).c_str(), u'/', 0);
    ASSERT_NE(image, 0u);
    CV_TAGS_T tags{};
    // The first call, with zeros, fills slot 0 of the list. The two tags that follow name 0 as
    // their parent, so they lie directly under it.
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    CvMarkup_AugmentTags(&tags, b, 0, 0, 0);
    CvMarkup_AugmentTags(&tags, c, 0, 0, 0);
    // This stores the tags with the catalogued picture and returns 0 on success. The list can be
    // released afterwards.
    ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
    CvMarkup_ReleaseTags(&tags);

    // Chart list 2: the date taken and the city.
    const std::uint32_t taken = CvDbE_LookUpKeyword(
        "DateTimeOriginal", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
    const std::uint32_t city =
        CvDbE_LookUpKeyword("City", CvDbs_GetRoot("http://ns.adobe.com/photoshop/1.0/"), 0, 0, 1);
    ASSERT_NE(taken, 0u);
    ASSERT_NE(city, 0u);
    // The first list stays empty and is there only to make the other the second one in the chart
    // lists.
    CV_KWLIST_STRUCT_T first{0, 0, 1, nullptr, nullptr}, second{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&second, taken, 0, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&second, city, 0, CV_KW_APPEND, "test");
    // An integer and two rationals of the exif vocabulary.
    for (const char *name : {"ISOSpeedRatings", "FNumber", "ExposureTime"}) {
        const std::uint32_t k =
            CvDbE_LookUpKeyword(name, CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
        ASSERT_NE(k, 0u) << name;
        CvMarkup_ModifyKwList(&second, k, 0, CV_KW_APPEND, "test");
    }
    // A list of lists: the addresses of the two lists are stored as its entries. Both must stay in
    // place until the document has its old lists back.
    CV_KWLIST_STRUCT_T charts{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&charts, reinterpret_cast<uintptr_t>(&first), 0, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&charts, reinterpret_cast<uintptr_t>(&second), 0, CV_KW_APPEND, "test");
    CV_KWLIST_STRUCT_T *kept = doc_.m_pChartLists;
    doc_.m_pChartLists = &charts;

    // The search asks about the city too: its line comes once, from the chart list.
    SearchContext *kept_search = doc_.m_pSearchContext;
    // The document's search is put aside, and the pointer is set to null so that a new context is
    // made and not the old one used.
    doc_.m_pSearchContext = nullptr;
    CvDb_CreateSearchContext(&doc_.m_pSearchContext);
    ASSERT_NE(doc_.m_pSearchContext, nullptr);
    int32_t group = 0, added = 0;
    CvDbE_AugmentSearch(CvDbu_GetTS(city), static_cast<int32_t>(city), doc_.m_pSearchContext, &group, 0, 1, 1, &added);
    EXPECT_EQ(added, 1);

    ASSERT_NE(strip_.AddFile(U(file), nullptr), nullptr);
    ASSERT_NE(strip_.AddFile(U(tagged), nullptr), nullptr);
    // The tips are made while the test's lists and search are in the document. Their texts are
    // checked only after the old ones are back and the lists are freed, so a failed ASSERT on a
    // tip does not leave the document with pointers to locals.
    const std::unique_ptr<std::u16string> tip = strip_.GetTooltipText(0);
    const std::unique_ptr<std::u16string> tagTip = strip_.GetTooltipText(1);
    // Without the city in the chart list, the search still brings its line.
    CvMarkup_ModifyKwList(&second, city, 0, CV_KW_DELETE, "test");
    // The same file is asked again after the city was taken from the chart list, so its line can
    // now come only from the search.
    const std::unique_ptr<std::u16string> searchTip = strip_.GetTooltipText(0);
    CvDb_DestroySearchContext(doc_.m_pSearchContext);
    doc_.m_pSearchContext = kept_search;
    doc_.m_pChartLists = kept;
    CvMarkup_FreeKwList(&first);
    CvMarkup_FreeKwList(&second);
    CvMarkup_FreeKwList(&charts);
    ASSERT_TRUE(tip);
    const std::string text = cvplat::Utf16ToUtf8(*tip);
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(text.rfind("METADATA IN IMG_1.jpg\r\n\r\n", 0), 0u) << text;
    // The date as exiftool reads it back ("2021:07:14 ..."), in the document's date format.
    const std::string date = Exiftool(file, "DateTimeOriginal");
    ASSERT_EQ(date.rfind("2021:07:14", 0), 0u) << date;
    EXPECT_NE(text.find("Date Time Original: 2021/07/14"), std::string::npos) << text;
    // The city as exiftool prints it, its entities undone.
    const std::string town = Exiftool(file, "XMP-photoshop:City");
    ASSERT_EQ(town, "Bern & Thun <Aare>\n");
    // The integer as exiftool reads its first value; the rationals as the file holds them (exiftool -v2
    // shows "2.8 (14/5)" and prints the exposure time as 1/250).
    ASSERT_EQ(Exiftool(file, "EXIF:ISO"), "100, 200\n");
    ASSERT_EQ(Exiftool(file, "EXIF:ExposureTime"), "1/250\n");
    // Of the two ISO values only the first is shown.
    EXPECT_NE(text.find("ISOSpeed Ratings: 100\r\n"), std::string::npos) << text;
    // The aperture is written as the fraction stored in the file, 14/5 for 2.8, and not as a
    // decimal number.
    EXPECT_NE(text.find("FNumber: 14/5\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Exposure Time: 1/250\r\n"), std::string::npos) << text;
    const std::string cityLine = "City: Bern & Thun <Aare>\r\n";
    const std::size_t at = text.find(cityLine);
    EXPECT_NE(at, std::string::npos) << text;
    // The second search starts one character after the first match, so it finds the line again
    // only if the chart list and the search each brought one.
    EXPECT_EQ(text.find(cityLine, at + 1), std::string::npos) << text;
    ASSERT_TRUE(searchTip);
    EXPECT_NE(cvplat::Utf16ToUtf8(*searchTip).find(cityLine), std::string::npos) << cvplat::Utf16ToUtf8(*searchTip);
    ASSERT_TRUE(tagTip);
    const std::string tagText = cvplat::Utf16ToUtf8(*tagTip);
    // The keywords are the last thing in the tip, with no line end after them. Element b of
    // namespace a is written a/b, while c in a namespace of the same name is written only once.
    const std::string keywords = "\r\nKEYWORDS: a/b,c";
    ASSERT_GE(tagText.size(), keywords.size());
    EXPECT_EQ(tagText.substr(tagText.size() - keywords.size()), keywords) << tagText;

    // There are two files, so index 2 lies past the end and gives no text.
    EXPECT_EQ(strip_.GetTooltipText(2), nullptr);
}

// Integer lists and decimals, single and multi-valued, as the slots of a catalogued picture hold them: a bag
// keyword's values sit two levels below it.
TEST_F(OwnStripTest, TheTipShowsIntegerListsAndDecimals) {
    const fs::path file = dir_.path() / "IMG_3.jpg";
    ASSERT_TRUE(Jpeg(file));
    const std::uint32_t counts = OwnTag("n", "counts"), item = OwnTag("i", "item"), ratio = OwnTag("r", "ratio"),
                        ratios = OwnTag("s", "ratios"), empty = OwnTag("e", "none");
    // The entries are changed through these pointers just below, so each must exist first.
    for (const std::uint32_t k : {counts, item, ratio, ratios, empty})
        ASSERT_NE(CvDbu_GetTS(k), nullptr);
    const struct {
        std::uint32_t keyword;
        int param, bag;
    } kinds[] = {{counts, 2, 2}, {ratio, 10, 0}, {ratios, 10, 2}, {empty, 3, 2}};
    // The new keywords get their types by writing into the loaded entries. The keyword item keeps
    // its own, because it serves as the inner level of both the integer bag and the decimal bag.
    for (const auto &k : kinds) {
        CvDbu_GetTS(k.keyword)->param_type = static_cast<std::uint8_t>(k.param);
        CvDbu_GetTS(k.keyword)->bag_type = static_cast<std::uint8_t>(k.bag);
    }
    // A slot holds a 64-bit integer, so a decimal is stored by its bit pattern. Converting the
    // number would lose the fraction: 2.5 would become 2.
    const auto bits = [](double d) {
        std::uint64_t v = 0;
        std::memcpy(&v, &d, sizeof v);
        return v;
    };
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(U(file).c_str(), u'/', 0);
    ASSERT_NE(image, 0u);
    CV_TAGS_T tags{};
    // Fills slot 0, so the first real tag below gets number 1. The third argument of each later
    // call is the number of its parent slot, so adding or removing a call shifts the parents 1, 2,
    // 9 and 10 used below.
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    CvMarkup_AugmentTags(&tags, counts, 0, 0, 0); // 1: the bag, 2: its list, 3-7: five numbers
    CvMarkup_AugmentTags(&tags, item, 1, 0, 0);
    for (const std::uint64_t n : {7, 12, 300, 4, 5})
        CvMarkup_AugmentTags(&tags, item, 2, n, 0);
    // This single value takes slot 8 and needs no list, since its keyword is not a bag.
    CvMarkup_AugmentTags(&tags, ratio, 0, bits(2.5), 0);
    CvMarkup_AugmentTags(&tags, ratios, 0, 0, 0); // 9: the bag, 10: its list, 11-12: two decimals
    CvMarkup_AugmentTags(&tags, item, 9, 0, 0);
    CvMarkup_AugmentTags(&tags, item, 10, bits(0.25), 0);
    CvMarkup_AugmentTags(&tags, item, 10, bits(1.5), 0);
    CvMarkup_AugmentTags(&tags, empty, 0, 0, 0); // a bag without items
    ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
    CvMarkup_ReleaseTags(&tags);

    CV_KWLIST_STRUCT_T first{0, 0, 1, nullptr, nullptr}, second{0, 0, 1, nullptr, nullptr};
    for (const std::uint32_t k : {counts, ratio, ratios, empty})
        CvMarkup_ModifyKwList(&second, k, 0, CV_KW_APPEND, "test");
    CV_KWLIST_STRUCT_T charts{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&charts, reinterpret_cast<uintptr_t>(&first), 0, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&charts, reinterpret_cast<uintptr_t>(&second), 0, CV_KW_APPEND, "test");
    CV_KWLIST_STRUCT_T *kept = doc_.m_pChartLists;
    doc_.m_pChartLists = &charts;
    // The file was catalogued with its tags before it is added to the strip, and the tip is then
    // expected to show those stored values, as the picture itself has none of them.
    ASSERT_NE(strip_.AddFile(U(file), nullptr), nullptr);
    const std::unique_ptr<std::u16string> tip = strip_.GetTooltipText(0);
    doc_.m_pChartLists = kept;
    CvMarkup_FreeKwList(&first);
    CvMarkup_FreeKwList(&second);
    CvMarkup_FreeKwList(&charts);

    ASSERT_TRUE(tip);
    const std::string text = cvplat::Utf16ToUtf8(*tip);
    // A list shows its first value and at most three more.
    EXPECT_NE(text.find("counts: 7,12,300,4\r\n"), std::string::npos) << text;
    // Decimals are printed with six places, so 2.5 becomes 2.500000 and each value of a list is
    // written in the same way.
    EXPECT_NE(text.find("ratio: 2.500000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ratios: 0.250000,1.500000\r\n"), std::string::npos) << text;
    // A bag without values gives no line.
    EXPECT_EQ(text.find("none:"), std::string::npos) << text;
}

// --- Drawing ---------------------------------------------------------------------------------------------------

class DrawStrip : public DragStrip {
public:
    int requests = 0;

protected:
    // Counts the request and passes it on, so the thumbnail still comes. The tests can tell in
    // this way a cell that asks once from one that asks at every paint.
    void PostThumbRequest(UINT message, std::unique_ptr<CThumbRequest> request) override {
        ++requests;
        CThumbsListCtrl::PostThumbRequest(message, std::move(request));
    }
};

class DrawTest : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        doc_.m_nWorkMode = kModeKardle;
        ASSERT_TRUE(strip_.CreateStrip(&frame_, 4261, &doc_));
        strip_.MoveWindow(0, 0, 400, 300);
        strip_.ShowWindow(SW_SHOW);
        // The sampling in At and the pixel ranges of the tests are made for cells of this size.
        strip_.SetCellSize(100, 100);
    }
    void TearDown() override {
        strip_.DestroyWindow();
        RunningFrame::TearDown();
    }
    // repaint() paints at once, without waiting for the event loop, and grab() renders the widget
    // again for the picture. One call therefore draws each visible cell more than once.
    QImage Paint() {
        strip_.RequestRedraw();
        QWidget *viewport = strip_.GridWidget()->viewport();
        viewport->repaint();
        return viewport->grab().toImage();
    }
    // Without an offset this samples 8 pixels left of and 6 above the middle of the cell, a point
    // inside the 64x48 thumbnails the tests use. The strip must not be scrolled, as the scroll
    // position is not taken into account.
    QColor At(const QImage &image, int index, int dx = 0, int dy = 0) {
        const RECT r = ThumbCellRect(strip_.Metrics(), index);
        return image.pixelColor((r.left + r.right) / 2 - 8 + dx, (r.top + r.bottom) / 2 - 6 + dy);
    }
    cvtest::TempDir dir_{"cvdraw"};
    DrawStrip strip_;
};

// The first thumbnail is waited for and then taken away by hand, which leaves the item without a
// thumbnail and without a request under way. From there drawing alone must ask for it.
TEST_F(DrawTest, ACellWithoutItsThumbnailAsksOnceAndShowsItWhenItCame) {
    const fs::path file = dir_.path() / "red.jpg";
    ASSERT_TRUE(Jpeg(file, "red", "64x48"));
    CThumbItemData *item = strip_.AddFile(U(file), nullptr);
    ASSERT_NE(item, nullptr);
    // As an item whose urgent request was flushed by a new load: nothing is outstanding.
    ASSERT_TRUE(Wait([&] { return strip_.requests == 1 && item->m_thumbWidth > 0; }));
    {
        // The size and the flags are also set when a thumbnail is delivered, so they are changed
        // together under the lock.
        CSingleLock lock(&strip_.m_itemLock, TRUE);
        item->m_flags &= ~(kThumbUrgentRequest | kThumbDelivered);
        item->m_thumbWidth = item->m_thumbHeight = 0;
    }
    // Set back because adding the file had already made one request, which must not be counted
    // here.
    strip_.requests = 0;
    const QImage loading = Paint();
    // A second paint while the request is still open must not send another, so the count below
    // stays at 1.
    Paint();
    EXPECT_EQ(strip_.requests, 1);
    EXPECT_NE(At(loading, 0), QColor(Qt::red));
    ASSERT_TRUE(Wait([&] { return item->m_thumbWidth > 0; }));
    const QImage drawn = Paint();
    // Drawing the cell with its thumbnail must not ask again either.
    EXPECT_EQ(strip_.requests, 1);
    const QColor red = At(drawn, 0);
    // JPEG compression may shift a colour a little, so a nearly pure red is enough.
    EXPECT_GT(red.red(), 240);
    EXPECT_LT(red.green(), 15);
}

// Counts the paints a widget gets once the condition holds.
class PaintCounter : public QObject {
public:
    // The filter is installed on the widget and is also its child, so it cannot outlive the widget
    // it watches.
    PaintCounter(QWidget *w, std::function<bool()> after) : QObject(w), after_(std::move(after)) {
        w->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override {
        // The condition is asked only for paint events, because && stops at any other type. The
        // result is added as 0 or 1, and returning false lets the widget handle the event as
        // usual.
        paints += e->type() == QEvent::Paint && after_();
        return false;
    }

private:
    std::function<bool()> after_;
};

// A thumbnail that comes after its cell was drawn with the loading mark repaints the grid by itself, on
// the strip's redraw timer: nothing else, a resize or a change of mode, need come first.
TEST_F(DrawTest, AThumbnailThatComesLaterRepaintsItsCellByItself) {
    const fs::path file = dir_.path() / "red.jpg";
    ASSERT_TRUE(Jpeg(file, "red", "64x48"));
    CThumbItemData *item = strip_.AddFile(U(file), nullptr);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(Wait([&] { return item->m_thumbWidth > 0; }));
    {
        // Puts the item back to the state before its thumbnail came, so that the paint below shows
        // the loading mark.
        CSingleLock lock(&strip_.m_itemLock, TRUE);
        item->m_flags &= ~(kThumbUrgentRequest | kThumbDelivered);
        item->m_thumbWidth = item->m_thumbHeight = 0;
    }
    QWidget *viewport = strip_.GridWidget()->viewport();
    // The counter is in place before the first paint, but that paint does not count, as the width
    // is still 0 then. Only a paint after the delivery makes the count rise, and the test itself
    // calls none until the wait is over.
    const PaintCounter counter(viewport, [&] {
        CSingleLock lock(&strip_.m_itemLock, TRUE);
        return item->m_thumbWidth > 0;
    });
    // The cell is drawn with its loading mark, which asks for the thumbnail again.
    const QImage loading = Paint();
    EXPECT_NE(At(loading, 0), QColor(Qt::red));
    EXPECT_TRUE(Wait([&] { return counter.paints > 0; })) << "the grid is repainted once the thumbnail came";
    // Taken without Paint(), which would ask for a redraw of its own and hide a grid that did not
    // do so.
    const QColor red = At(viewport->grab().toImage(), 0);
    EXPECT_GT(red.red(), 240);
    EXPECT_LT(red.green(), 15);
}

// The same cell is sampled three times: before the mark, with it and after it. Setting and
// clearing the mark in the catalogue is enough to change the next paint; the item itself is not
// touched.
TEST_F(DrawTest, AFileInTransitIsDrawnFadedUntilItsMarkGoes) {
    const fs::path file = dir_.path() / "white.jpg";
    ASSERT_TRUE(Jpeg(file, "white", "64x48"));
    CThumbItemData *item = strip_.AddFile(U(file), nullptr);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(Wait([&] { return item->m_thumbWidth > 0; }));
    EXPECT_GT(At(Paint(), 0).red(), 245);
    CvDb_SetIntransit(static_cast<std::uint32_t>(item->m_imageId));
    // The frame colour (0x44, 0x3F, 0x3E) under white at 0x60 of 255.
    const QColor faded = At(Paint(), 0);
    // Red works out as 68 + 187 * 96 / 255 = 138 and blue as 62 + 193 * 96 / 255 = 134. The
    // tolerance of 3 leaves room for rounding and for the JPEG.
    EXPECT_NEAR(faded.red(), 0x44 + (255 - 0x44) * 0x60 / 255, 3);
    EXPECT_NEAR(faded.blue(), 0x3E + (255 - 0x3E) * 0x60 / 255, 3);
    CvDb_ClearIntransit(static_cast<std::uint32_t>(item->m_imageId));
    EXPECT_GT(At(Paint(), 0).red(), 245);
}

// The picture beside the song is the control: the same count that must be 0 for the music cell has
// to find the band there, or the 0 would prove nothing.
TEST_F(DrawTest, AMusicCellShowsItsNameAndNoCaptionBand) {
    const fs::path music = dir_.path() / "song.mp3", picture = dir_.path() / "pic.jpg";
    ASSERT_TRUE(cvtest::WriteFile(music, std::string(64, '\0')));
    ASSERT_TRUE(Jpeg(picture, "blue", "64x48"));
    ASSERT_NE(strip_.AddFile(U(music), nullptr), nullptr);
    ASSERT_NE(strip_.AddFile(U(picture), nullptr), nullptr);
    ASSERT_EQ(strip_.GetThumbItem(0)->m_fileType, kThumbTypeMusic);
    const QImage image = Paint();
    // The caption band's colour (0xC4, 0xA9, 0x4E) along the bottom of each cell.
    const auto bandPixels = [&](int index) {
        const RECT r = ThumbCellRect(strip_.Metrics(), index);
        int n = 0;
        // The area is 86 pixels wide and 9 high in a cell of 100, clear of the cell's edges. Only
        // pixels of exactly the band's colour count, so text drawn over the band lowers the
        // number, and more than 20 is enough.
        for (int x = r.left + 4; x < r.right - 10; ++x)
            for (int y = r.bottom - 16; y < r.bottom - 7; ++y)
                n += image.pixelColor(x, y) == QColor(0xC4, 0xA9, 0x4E);
        return n;
    };
    EXPECT_EQ(bandPixels(0), 0);
    EXPECT_GT(bandPixels(1), 20);
    // The name is written into the music picture: dark text pixels in its upper part.
    const RECT r = ThumbCellRect(strip_.Metrics(), 0);
    // Counts dark pixels in a field of 70 by 20. Only a few are asked for, since the exact number
    // depends on the font.
    int dark = 0;
    for (int x = r.left + 10; x < r.right - 20; ++x)
        for (int y = r.top + 15; y < r.top + 35; ++y)
            dark += image.pixelColor(x, y).lightness() < 60;
    EXPECT_GT(dark, 5);
}

} // namespace
