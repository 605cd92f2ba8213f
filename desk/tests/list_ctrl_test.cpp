// The extended report lists: column and item bookkeeping, the saved column state, the sort column and its
// tint, label tips, the leftmost label, check boxes by space and the wheel rule.
#include "changed_pixels.h"
#include "controls/file_drop_list_ctrl.h"
#include "controls/label_tip_ctrl.h"
#include "controls/list_ctrl_ex.h"
#include "controls/list_view_ex.h"
#include "cvplatform/registry.h"
#include "cvplatformgui/clipboard.h"
#include "document/corvanedoc.h"
#include "first_run.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cvtest::SpinUntil;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// The list's parent: counts the display-information requests and the wheel messages it receives.
class Owner : public CWnd {
public:
    // Tests read this as a difference between two moments, since filling a list may already raise
    // requests.
    int dispInfos = 0;
    int wheels = 0;
    // Both messages are counted and then still passed to the base class, so the counting changes
    // nothing in how the owner answers them.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY && reinterpret_cast<NMHDR *>(lParam)->code == LVN_GETDISPINFOW)
            ++dispInfos;
        if (message == WM_MOUSEWHEEL)
            ++wheels;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Stands in for the strip by overriding the one query; the wheel test needs it to reach the branch
// that hands the wheel to the parent.
class ThumbStrip : public CListCtrlEx {
public:
    BOOL IsThumbStrip() const override { return TRUE; }
};

// SetUp creates only the parent window. Each test calls Make with the sizes it needs, or builds a
// list of another class on the same owner.
struct ListCtrlEx : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 640, 400}, nullptr, 0));
    }
    // Fills a list with values that can be recognised later: column 0 of row r reads "row r",
    // column c reads "c<c> r<r>", and the item data is 1000 + r. At most five columns, because the
    // name table has five entries. A failed ASSERT here leaves Make only; the calling test goes
    // on.
    void Make(CListCtrlEx &list, int columns, int rows) {
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 360}, &owner, 3100));
        // The minimum is lowered before the default so that it cannot hold the rows above 16
        // pixels. The tip and tint tests count on that row height.
        list.GetTableView()->verticalHeader()->setMinimumSectionSize(16);
        list.GetTableView()->verticalHeader()->setDefaultSectionSize(16);
        const char16_t *names[] = {u"Name", u"Size", u"Type", u"Date", u"Folder"};
        for (int c = 0; c < columns; ++c)
            list.InsertColumn(c, names[c], LVCFMT_LEFT, 90);
        for (int r = 0; r < rows; ++r) {
            // The string has to stay alive until InsertItem returns, because the item carries just
            // a pointer to its characters.
            const std::u16string label = u"row " + QString::number(r).toStdU16String();
            LVITEMW item;
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = r;
            item.pszText = const_cast<LPWSTR>(label.c_str());
            // The offset of 1000 keeps item data apart from row numbers, so a mix-up of the two
            // shows in the checks.
            item.lParam = 1000 + r;
            ASSERT_EQ(list.InsertItem(&item), r);
            for (int c = 1; c < columns; ++c) {
                const std::u16string cell =
                    u"c" + QString::number(c).toStdU16String() + u" r" + QString::number(r).toStdU16String();
                list.SetItemText(r, c, cell.c_str());
            }
        }
        // Runs the event loop briefly so that pending layout work is done before a test asks for
        // cell rectangles.
        QTest::qWait(1);
    }
    // Reads the text through the Qt model, which is what the view draws. GetItemText asks the list
    // class instead, and the two can differ.
    static QString Shown(CListCtrlEx &list, int row, int column) {
        return list.GetTableView()->model()->index(row, column).data().toString();
    }
    // The point is in viewport coordinates, the ones the mouse helpers of QTest expect when given
    // the viewport.
    static QPoint Centre(CListCtrlEx &list, int row, int column) {
        return list.GetTableView()->visualRect(list.GetTableView()->model()->index(row, column)).center();
    }
    // Declared before the list, so it is destroyed after it: the child never outlives its parent
    // within the fixture.
    Owner owner;
    CListCtrlEx list;
};

// Two digits make one byte and a single digit left at the end is ignored. "feffffff" gives FE FF
// FF FF, the little-endian form of -2. Characters that are not hex make std::stoi throw, which
// fails the test.
std::vector<BYTE> FromHex(const std::string &hex) {
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

TEST_F(ListCtrlEx, ColumnsFollowInsertionsAndHiddenCellsAnswerFromTheirCopies) {
    Make(list, 3, 4);
    // Sort columns count from one, with the sign giving the direction and 0 meaning none. So 2 is
    // the column at index 1, and a new column at index 0 moves it to 3.
    list.SetSortColumn(2);
    EXPECT_EQ(list.InsertColumn(0, u"First", LVCFMT_LEFT, 50), 0);
    EXPECT_EQ(list.GetSortColumn(), 3) << "the sort column moves with its column";
    // There are four columns by now; an index past the end is refused rather than moved to the
    // end.
    EXPECT_EQ(list.InsertColumn(9, u"Far"), -1);
    EXPECT_EQ(list.GetItemText(1, 2), u"c1 r1") << "the cells moved with their columns";
    // Index 2 is the column that sort number 3 refers to, so this removes the sort column itself.
    ASSERT_TRUE(list.DeleteColumn(2));
    EXPECT_EQ(list.GetSortColumn(), 0) << "deleting the sort column clears it";
    EXPECT_EQ(list.GetColumnCount(), 3);
    // The cells made as "c2" went to index 3 with the insertion and come back to 2 with the
    // deletion.
    EXPECT_EQ(list.GetItemText(1, 2), u"c2 r1");

    // Hide column 2 (formerly the third): its texts answer from the stored copies, the view is not asked.
    list.SetColumnHideable(2, TRUE);
    // Set before hiding, so that 77 can be seen to survive: the width reads 0 while the column is
    // hidden and 77 once it is shown again.
    list.SetColumnWidth(2, 77);
    list.ShowColumn(2, FALSE);
    EXPECT_TRUE(list.GetTableView()->horizontalHeader()->isSectionHidden(2));
    EXPECT_EQ(list.GetColumnWidth(2), 0);
    // A hidden column has no display position, hence -1. The shown columns 0 and 1 keep positions
    // 0 and 1.
    EXPECT_EQ(list.DisplayIndex(2), -1);
    EXPECT_EQ(list.LogicalIndex(1), 1);
    // Taken just before the read, so that only requests caused by GetItem would change the
    // comparison below.
    const int asked = owner.dispInfos;
    std::array<char16_t, 64> buffer{};
    LVITEMW item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = 3;
    item.iSubItem = 2;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    ASSERT_TRUE(list.GetItem(&item));
    EXPECT_EQ(std::u16string(buffer.data()), u"c2 r3");
    EXPECT_EQ(item.lParam, 1003) << "the owner's value, never the record";
    EXPECT_EQ(owner.dispInfos, asked);
    // Truncating get: the copied length.
    EXPECT_EQ(list.GetItemText(3, 2, buffer.data(), 3), 2);
    list.ShowColumn(2, TRUE);
    EXPECT_FALSE(list.GetTableView()->horizontalHeader()->isSectionHidden(2));
    EXPECT_EQ(list.GetColumnWidth(2), 77);
    EXPECT_EQ(Shown(list, 3, 2), QStringLiteral("c2 r3"));

    // Items reach the view as callbacks and still show their texts; item data stays the owner's.
    EXPECT_EQ(list.List().GetItemText(0, 0), std::u16string(LPSTR_TEXTCALLBACKW));
    EXPECT_EQ(Shown(list, 0, 1), QStringLiteral("row 0"));
    EXPECT_EQ(list.GetItemData(2), 1002u);
    // The control underneath keeps a value of its own in the item data. Code that goes through
    // List() must not take it for the owner's value.
    EXPECT_NE(list.List().GetItemData(2), 1002u);
    EXPECT_EQ(list.FindItemByData(1003), 3);
    EXPECT_EQ(list.FindItemByData(77), -1);
    list.SetItemData(3, 55);
    EXPECT_EQ(list.FindItemByData(55), 3);
    // The remaining rows move up with their data: row 1 with 1001 becomes row 0. Three rows are
    // left, so index 7 is refused below.
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemData(0), 1001u);
    EXPECT_FALSE(list.DeleteItem(7));
}

TEST_F(ListCtrlEx, SortingPassesTheOwnersValues) {
    Make(list, 2, 5);
    // Static because the comparison must convert to a plain function pointer, which a lambda with
    // captures cannot do.
    static std::vector<LPARAM> seen;
    // A static keeps its contents when the test is repeated in one process, so it is emptied
    // first.
    seen.clear();
    // Returning 1 when a is smaller puts the larger value first: 1004 comes to row 0 and brings
    // its cell "c1 r4" along. The 42 is handed through unchanged to each comparison.
    auto descending = [](LPARAM a, LPARAM b, LPARAM data) -> int {
        seen.push_back(a);
        EXPECT_EQ(data, 42);
        return a < b ? 1 : a > b ? -1 : 0;
    };
    ASSERT_TRUE(list.SortItems(descending, 42));
    EXPECT_EQ(list.GetItemData(0), 1004u);
    EXPECT_EQ(list.GetItemText(0, 1), u"c1 r4");
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](LPARAM v) { return v >= 1000 && v <= 1004; }));
}

TEST_F(ListCtrlEx, ColumnStateFromTheProfileAppliesSortVisibilityWidthsAndOrder) {
    cvtest::TempDir dir("cvdesk_columns");
    // Profile reads and writes go to the temporary directory from here on, so this has to come
    // before the first of them. The empty locations at the end of the test undo it.
    cvplat::SetRegistryLocations({dir / "user", dir / "machine"});
    Make(list, 3, 2);
    list.SetColumnHideable(1, TRUE);
    // One Python run packs the three values: a good one, one with an order past the count, one whose
    // sort column exceeds the count.
    const auto run = cvtest::RunPython("import struct\n"
                                       "for v in [(3, -2, 1, 120, 2, 0, 60, 0, 1, 70, 1),\n"
                                       "          (3, 1, 1, 111, 1, 1, 55, 3, 1, 66, 2),\n"
                                       "          (3, -4, 1, 1, 0, 1, 1, 1, 1, 1, 2)]:\n"
                                       "    print(struct.pack('<Ii' + 'Bii' * 3, *v).hex())\n");
    ASSERT_EQ(run.exitCode, 0);
    std::vector<std::vector<BYTE>> packed;
    // Each printed line ends in a newline, so the last value is picked up too; the loop stops when
    // no further newline is found.
    for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        packed.push_back(FromHex(run.out.substr(at, end - at)));
    ASSERT_EQ(packed.size(), 3u);
    const std::vector<BYTE> &good = packed[0];
    // Count and sort column take 4 bytes each, then each column takes 9: a shown flag of 1 byte, a
    // width and an order of 4 each. With no padding that is 8 + 3 * 9 = 35.
    ASSERT_EQ(good.size(), 35u);
    ASSERT_TRUE(cvplat::WriteProfileBinary(u"Settings", u"Overview", good.data(), static_cast<UINT>(good.size())));
    ASSERT_TRUE(list.LoadColumnState(u"Settings", u"Overview"));
    // The stored -2 is the column at index 1, descending. It is accepted although that same column
    // is stored as hidden.
    EXPECT_EQ(list.GetSortColumn(), -2);
    EXPECT_FALSE(list.IsDisplayed(1));
    EXPECT_TRUE(list.GetTableView()->horizontalHeader()->isSectionHidden(1));
    EXPECT_EQ(list.GetColumnWidth(0), 120);
    EXPECT_EQ(list.GetColumnWidth(2), 70);
    LVCOLUMNW column;
    // The mask asks for the stored width alone. GetColumnWidth would answer 0 here, as the column
    // is hidden.
    column.mask = LVCF_WIDTH;
    ASSERT_TRUE(list.GetColumn(1, &column));
    EXPECT_EQ(column.cx, 60) << "a hidden column keeps its width for later";
    int order[3] = {};
    ASSERT_TRUE(list.GetColumnOrderArray(order, 3));
    // The value stores a position for each column (2, 0, 1), while the array lists the column at
    // each position. Column 1 stands first, column 2 second and column 0 last, so it reads 1, 2,
    // 0.
    EXPECT_EQ(std::vector<int>(order, order + 3), std::vector<int>({1, 2, 0}));
    // The hidden column still holds its place in the Qt header, so position 0 answers with column
    // 1.
    EXPECT_EQ(list.GetTableView()->horizontalHeader()->logicalIndex(0), 1);
    EXPECT_EQ(list.GetTableView()->horizontalHeader()->logicalIndex(1), 2);

    // Ten bytes: another layout, left alone and no failure.
    const BYTE ten[10] = {3, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    ASSERT_TRUE(cvplat::WriteProfileBinary(u"Settings", u"Short", ten, 10));
    EXPECT_TRUE(list.LoadColumnState(u"Settings", u"Short"));
    EXPECT_EQ(list.GetSortColumn(), -2);
    // A value that does not exist is reported as a failure, unlike one whose length does not fit.
    EXPECT_FALSE(list.LoadColumnState(u"Settings", u"Missing"));

    // An order of 3 in three columns fails at column 1; column 0 took its width and order.
    const std::vector<BYTE> &bad = packed[1];
    ASSERT_TRUE(cvplat::WriteProfileBinary(u"Settings", u"Bad", bad.data(), static_cast<UINT>(bad.size())));
    // The value is applied as it is read and not rolled back. The sort column and column 0 have
    // already changed when the order 3 is met, since valid positions are 0 to 2.
    EXPECT_FALSE(list.LoadColumnState(u"Settings", u"Bad"));
    EXPECT_EQ(list.GetSortColumn(), 1);
    EXPECT_EQ(list.GetColumnWidth(0), 111);
    // The shown flag of column 1 took effect before its order was refused, so the column hidden by
    // the first value is visible again.
    EXPECT_TRUE(list.IsDisplayed(1));
    EXPECT_EQ(list.GetColumnWidth(2), 70) << "columns after the failure keep theirs";
    const std::vector<BYTE> &wide = packed[2];
    // Its sort column is -4: the sign is only the direction, and the number behind it is past the
    // three columns.
    ASSERT_TRUE(cvplat::WriteProfileBinary(u"Settings", u"Wide", wide.data(), static_cast<UINT>(wide.size())));
    EXPECT_FALSE(list.LoadColumnState(u"Settings", u"Wide")) << "no fourth column to sort by";
    cvplat::SetRegistryLocations({});
}

TEST(ListBaseTint, BackgroundsGiveTheirTints) {
    // Apart from white, the cases fit a tenth more on each channel, cut to a whole number and
    // capped at 255: 231 gives 254.1 and so 254, 232 gives 255.2 and so 255. White cannot become
    // lighter and gets 247 instead, while black stays black.
    const struct {
        COLORREF background, tint;
    } cases[] = {
        {RGB(255, 255, 255), RGB(247, 247, 247)}, {RGB(200, 240, 250), RGB(220, 255, 255)},
        {RGB(240, 240, 240), RGB(255, 255, 255)}, {RGB(0, 0, 0), RGB(0, 0, 0)},
        {RGB(100, 231, 232), RGB(110, 254, 255)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CListBase::ComputeTint(c.background), c.tint) << std::hex << c.background;
}

TEST(ListBaseGeometry, LabelTextRectanglesAndTheTipRule) {
    // The label is 100 pixels wide and 16 high. With insets of 2 and 6, a text of up to 92 fits.
    const RECT label{10, 100, 110, 116};
    // Exactly as wide as the label minus the insets: the whole rectangle, and still no tip.
    EXPECT_EQ(CListBase::LabelTextRect(label, 92, 2, 6, LVCFMT_LEFT).right, 110);
    EXPECT_FALSE(CListBase::NeedsLabelTip(92, 2, 6, label));
    // 93 + 2 + 6 = 101, one pixel more than the label has.
    EXPECT_TRUE(CListBase::NeedsLabelTip(93, 2, 6, label));
    // The rectangle covers the text and both insets, 40 + 8 = 48 pixels. Left aligned it ends at
    // 10 + 48 = 58; right aligned it starts at 110 - 48 = 62.
    EXPECT_EQ(CListBase::LabelTextRect(label, 40, 2, 6, LVCFMT_LEFT).right, 58);
    EXPECT_EQ(CListBase::LabelTextRect(label, 40, 2, 6, LVCFMT_RIGHT).left, 62);
    // An odd width shows the rounding: 41 + 8 = 49 leaves 51 pixels, and half of that is cut to
    // 25, so the left edge is 35.
    const RECT centred = CListBase::LabelTextRect(label, 41, 2, 6, LVCFMT_CENTER);
    EXPECT_EQ(centred.left, 10 + (100 - 49) / 2);
    EXPECT_EQ(centred.right - centred.left, 49);
    // The offset is the tip's height less the label's, 20 - 16 = 4, and 0 when both are equally
    // high.
    EXPECT_EQ(CLabelTipCtrl::VerticalOffset(20, label), 4);
    EXPECT_EQ(CLabelTipCtrl::VerticalOffset(16, label), 0);
}

TEST_F(ListCtrlEx, HeaderClicksSortAscendingThenDescendingAndTheArrowAgrees) {
    Make(list, 3, 3);
    list.SetSortArrow(TRUE, 0);
    list.TintSortColumn(TRUE, 0);
    QHeaderView *header = list.GetTableView()->horizontalHeader();
    // The click lands 10 pixels inside the section because a press near its edge would start a
    // resize instead of a sort.
    auto click = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
    };
    // Qt draws its descending order as an upward arrow, the one an ascending sort shows.
    constexpr Qt::SortOrder kArrowUp = Qt::DescendingOrder, kArrowDown = Qt::AscendingOrder;
    // Sections count from zero and sort numbers from one, so section 1 gives 2. A second click on
    // the same section turns the sign, and a click on another section starts ascending again.
    const struct {
        int section, sort;
        Qt::SortOrder order;
    } steps[] = {{1, 2, kArrowUp}, {1, -2, kArrowDown}, {2, 3, kArrowUp}};
    for (const auto &s : steps) {
        click(s.section);
        EXPECT_EQ(list.GetSortColumn(), s.sort);
        EXPECT_TRUE(header->isSortIndicatorShown());
        EXPECT_EQ(header->sortIndicatorSection(), s.section);
        EXPECT_EQ(header->sortIndicatorOrder(), s.order);
    }
    EXPECT_EQ(list.m_crTint, RGB(247, 247, 247));
    // Below 9 bits per pixel the tint is refused.
    CListCtrlEx flat;
    // The depth is set by hand before the call, because the refusal happens inside TintSortColumn.
    flat.m_nDisplayDepth = 8;
    flat.TintSortColumn(TRUE, 1);
    EXPECT_FALSE(flat.m_bTintSortColumn);
}

TEST_F(ListCtrlEx, SpaceOnTheFocusedRowChecksEverySelectedRow) {
    Make(list, 2, 5);
    list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    for (int r : {1, 2, 3})
        list.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
    QTableView *view = list.GetTableView();
    // NoUpdate moves the focus to row 2 and leaves the selection alone. A selecting flag could
    // reduce it to one row, and the test would no longer cover several.
    view->selectionModel()->setCurrentIndex(view->model()->index(2, 0), QItemSelectionModel::NoUpdate);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Space);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(list.GetCheck(r), r >= 1 && r <= 3) << r;
    // A click on the check box of a row that is not selected checks that row alone.
    CListCtrlEx::CellParts parts;
    // The state rectangle is where the check box is drawn. Its centre is clicked, so the test does
    // not depend on the size of the box.
    ASSERT_TRUE(list.GetCellParts(4, 0, parts));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint((parts.state.left + parts.state.right) / 2, (parts.state.top + parts.state.bottom) / 2));
    EXPECT_TRUE(list.GetCheck(4));
    EXPECT_FALSE(list.GetCheck(0));
}

TEST_F(ListCtrlEx, ATruncatedCellShowsTheLabelTipOverItsLabel) {
    Make(list, 3, 3);
    list.SetExtendedStyle(LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT);
    list.SetItemText(1, 1, u"a text far too long to fit in ninety pixels");
    QTableView *view = list.GetTableView();
    // No waiting follows: the tip is expected to be up as soon as the mouse move has been handled.
    QTest::mouseMove(view->viewport(), Centre(list, 1, 1));
    CLabelTipCtrl *tip = list.GetLabelTip();
    ASSERT_TRUE(tip);
    EXPECT_TRUE(list.m_bLabelTipShown);
    ASSERT_TRUE(tip->GetWidget()->isVisible());
    EXPECT_EQ(tip->GetTipText(), u"a text far too long to fit in ninety pixels");
    RECT label;
    ASSERT_TRUE(list.GetSubItemRect(1, 1, LVIR_LABEL, &label));
    // The tip is compared in screen coordinates because it is a window of its own, while the label
    // rectangle is relative to the viewport.
    const QPoint cell = view->viewport()->mapToGlobal(QPoint(label.left, label.top));
    EXPECT_EQ(tip->GetWidget()->x(), cell.x());
    EXPECT_EQ(tip->GetWidget()->y(), cell.y() - tip->GetVerticalOffset());
    EXPECT_EQ(tip->GetHorizontalMargin(), 5) << "outside the label column the margins widen by 3";

    // A 20-pixel tip over the 16-pixel row stands 4 pixels higher.
    tip->GetWidget()->setFixedHeight(20);
    // The mouse goes by way of another cell whose text fits, so that coming back places the tip
    // anew with its changed height.
    QTest::mouseMove(view->viewport(), Centre(list, 0, 1));
    QTest::mouseMove(view->viewport(), Centre(list, 1, 1) + QPoint(1, 0));
    EXPECT_EQ(label.bottom - label.top, 16);
    EXPECT_EQ(tip->GetVerticalOffset(), 4);
    EXPECT_EQ(tip->GetWidget()->y(), cell.y() - 4);

    // A text exactly as wide as the label less its insets fits: no tip.
    const int fits = label.right - label.left - list.LeftTextInset(2) - list.RightTextInset(2);
    std::u16string text = u"i";
    // Adds letters while one more would still fit, which gives a text close to the available width
    // whatever font is in use.
    while (list.GetStringWidth(text + u"i") <= fits)
        text += u"i";
    // 12 is the sum of the two text insets outside the label column. The label less its insets is
    // then exactly as wide as the text, the last width without a tip.
    ASSERT_TRUE(list.SetColumnWidth(2, list.GetStringWidth(text) + 12));
    list.SetItemText(2, 2, text.c_str());
    QTest::mouseMove(view->viewport(), Centre(list, 2, 2));
    EXPECT_FALSE(list.m_bLabelTipShown);
    EXPECT_FALSE(tip->GetWidget()->isVisible());
}

TEST_F(ListCtrlEx, TheLeftmostColumnCarriesIconAndLabel) {
    Make(list, 3, 3);
    CImageList images;
    images.Create(16, 16);
    QPixmap square(16, 16);
    square.fill(Qt::darkCyan);
    images.Add(QIcon(square));
    // The rows below use picture 1, so a second entry has to exist even though both look the same.
    images.Add(QIcon(square));
    list.SetImageList(&images);
    for (int r = 0; r < 3; ++r) {
        LVITEMW item;
        // Only the image is in the mask, so the texts and the item data set by Make stay as they
        // are.
        item.mask = LVIF_IMAGE;
        item.iItem = r;
        item.iImage = 1;
        list.SetItem(&item);
    }
    list.SetItemText(0, 2, u"a longer date cell");
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    ASSERT_TRUE(list.SetLeftmostColumnLabel(TRUE));
    // The user drags column 2 to the front.
    QHeaderView *header = list.GetTableView()->horizontalHeader();
    // moveSection works on visual positions, so column 2 is first translated to where it stands
    // now.
    header->moveSection(header->visualIndex(2), 0);
    int order[3];
    list.GetColumnOrderArray(order, 3);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(list.LabelColumn(), 2);
    RECT label, column2, icon;
    // GetItemRect names no column, so its answer must follow the label column: the label now lies
    // within column 2, with the icon to its left.
    ASSERT_TRUE(list.GetItemRect(1, &label, LVIR_LABEL));
    ASSERT_TRUE(list.GetSubItemRect(1, 2, LVIR_BOUNDS, &column2));
    EXPECT_GE(label.left, column2.left);
    EXPECT_LE(label.right, column2.right);
    ASSERT_TRUE(list.GetItemRect(1, &icon, LVIR_ICON));
    EXPECT_GE(icon.left, column2.left);
    EXPECT_LE(icon.right, label.left);
    EXPECT_FALSE(list.GetSubItemRect(1, 0, LVIR_ICON, &icon)) << "column 0 has no icon now";

    // Ctrl with the keypad plus sizes columns 2 and 0 by their texts, the other by its contents.
    QTableView *view = list.GetTableView();
    view->setFocus();
    // Ctrl is pressed and released as a key of its own because the list keeps m_bControlKeyDown.
    // The modifier on the plus key alone would not exercise that, and the last check wants it back
    // at 0.
    QTest::keyPress(view, Qt::Key_Control);
    QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyRelease(view, Qt::Key_Control);
    EXPECT_EQ(list.GetColumnWidth(2), list.LabelColumnTextWidth(2));
    // The label column also needs the room before its label, taken from the rectangles measured
    // earlier, and then the insets 2 and 6. The width of the column does not affect that distance.
    EXPECT_EQ(list.GetColumnWidth(2), list.GetStringWidth(u"a longer date cell") + (label.left - column2.left) + 2 + 6);
    const int widestLabel =
        std::max({list.GetStringWidth(u"row 0"), list.GetStringWidth(u"row 1"), list.GetStringWidth(u"row 2")});
    // Column 0 is an ordinary column now, so its width is the widest text plus the plain insets,
    // 12 in all.
    EXPECT_EQ(list.GetColumnWidth(0), widestLabel + 12);
    EXPECT_EQ(list.m_bControlKeyDown, 0);
}

TEST_F(ListCtrlEx, TheThumbstripWheelGoesToItsParentUnlessItsPaneIsUnderTheMouse) {
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    ThumbStrip strip;
    // 80 rows of 16 pixels need 1280, far more than the 360 of the window, so there is something
    // to scroll.
    Make(strip, 2, 80);
    CCorvaneDoc doc;
    strip.m_pDocument = &doc;
    QTableView *view = strip.GetTableView();
    // Sends the event straight to the viewport, without a real pointer. The -120 is one wheel
    // notch downwards.
    auto wheel = [&] {
        const QPoint at = view->viewport()->rect().center();
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    // For this pane the message has to arrive at the owner, and the strip's own scroll bar must
    // not move as well.
    doc.m_nPaneUnderMouse = 673;
    wheel();
    EXPECT_EQ(owner.wheels, 1);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    doc.m_nPaneUnderMouse = kThumbStripScrollPane;
    wheel();
    // The count stays at 1: the strip has used this notch itself instead of passing it on.
    EXPECT_EQ(owner.wheels, 1);
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
    // Any other list scrolls itself.
    Make(list, 2, 80);
    const QPoint at = list.GetTableView()->viewport()->rect().center();
    QWheelEvent event(at, list.GetTableView()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.GetTableView()->viewport(), &event);
    EXPECT_GT(list.GetTableView()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(owner.wheels, 1);
}

namespace {

// Adds a drop list on the same owner, and a temporary directory with a folder, a link to it and
// three files whose names test the extension filter and the star.
struct DropList : ListCtrlEx {
    void SetUp() override {
        // The base SetUp has to run first, as it creates the owner that the drop list becomes a
        // child of.
        ListCtrlEx::SetUp();
        ASSERT_TRUE(drops.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 360}, &owner, 3200));
        drops.InsertColumn(0, u"Path", LVCFMT_LEFT, 400);
        fs::create_directories(dir / "folder");
        for (const char *name : {"a.jpg", "a.jpeg", "a*b.jpg"})
            cvtest::WriteFile(dir / name, "x");
        fs::create_symlink(dir / "folder", dir / "link");
    }
    // Goes through the real Qt events, so the acceptance, the filter and the insertion are tested
    // together.
    void Drop(const std::vector<fs::path> &files) {
        // The events hold only a pointer to the data, so this owner has to outlive both of them.
        std::unique_ptr<QMimeData> data(cvgui::ClipboardPort::MakeFileData(files));
        QWidget *viewport = drops.GetTableView()->viewport();
        // As a drag does: it enters, then drops.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    std::vector<std::u16string> Items() {
        std::vector<std::u16string> items;
        for (int i = 0; i < drops.GetItemCount(); ++i)
            items.push_back(drops.GetItemText(i, 0));
        return items;
    }
    static std::u16string U(const fs::path &p) { return QString::fromStdString(p.string()).toStdU16String(); }
    cvtest::TempDir dir{"cvdesk_drops"};
    CListCtrlHiddenSB drops;
};

} // namespace

TEST_F(DropList, DropsFollowLinksFilterByExtensionAndSkipRepeats) {
    // The second path does not exist and is left out without stopping the first.
    Drop({dir / "link", dir / "gone.jpg"});
    EXPECT_EQ(Items(), std::vector<std::u16string>({U(dir / "folder")})) << "the link's folder, not the link";
    Drop({dir / "a.jpg", dir / "a.jpg"});
    EXPECT_EQ(drops.GetItemCount(), 2) << "the same file once";
    drops.m_dwDropFlags |= FL_ALLOW_DUPLICATES;
    Drop({dir / "a.jpg"});
    EXPECT_EQ(drops.GetItemCount(), 3);
    drops.DeleteAllItems();

    // Assigned, not added: this also takes away FL_ALLOW_DUPLICATES from the step before.
    drops.m_dwDropFlags = FL_ACCEPT_FILES | FL_ACCEPT_FOLDERS | FL_FILTER_EXTENSION;
    drops.m_strFilter = u"*.JPG";
    // The pattern matches a.jpg despite its case and rejects a.jpeg. The folder passes although it
    // has no extension, and is expected ahead of the file that was dropped before it.
    Drop({dir / "a.jpg", dir / "a.jpeg", dir / "folder"});
    EXPECT_EQ(Items(), std::vector<std::u16string>({U(dir / "folder"), U(dir / "a.jpg")}));
    drops.DeleteAllItems();
    Drop({dir / "a*b.jpg"});
    EXPECT_EQ(Items(), std::vector<std::u16string>({U(dir / "a*b.jpg")})) << "one path, not a pattern";

    // With the callback flag the paths go to the owner's function with their kinds.
    static std::vector<std::pair<std::u16string, DWORD>> handed;
    handed.clear();
    drops.m_dwDropFlags = FL_ACCEPT_FILES | FL_ACCEPT_FOLDERS | FL_USE_CALLBACK;
    drops.m_pfnDropCallback = [](CFileDropListCtrl *, std::u16string &path, DWORD &kind) {
        handed.emplace_back(path, kind);
    };
    Drop({dir / "link", dir / "a.jpeg"});
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], std::make_pair(U(dir / "folder"), FL_FOLDER));
    EXPECT_EQ(handed[1], std::make_pair(U(dir / "a.jpeg"), FL_FILE));
    // Still the one row from the previous drop: paths given to the callback are not inserted by
    // the list.
    EXPECT_EQ(drops.GetItemCount(), 1);
}

TEST_F(DropList, CellToolsNameRowAndColumnAndAnswerWithTheCellText) {
    // 2052 is 2 * 1024 + 3 + 1. The added 1 keeps the first cell apart from id 0, which the text
    // request refuses further down.
    EXPECT_EQ(CFileDropListCtrl::CellToolId(2, 3), 2052u);
    drops.InsertColumn(1, u"Note", LVCFMT_LEFT, 150);
    for (int r = 0; r < 3; ++r)
        drops.InsertItem(r, u"path");
    // 120 characters are more than the 80 that the szText array of the structure holds, so the
    // answer has to come through lpszText from other storage.
    const std::u16string longText(120, u'w');
    drops.SetItemText(2, 1, longText.c_str());
    QTest::qWait(1);
    const QPoint cell = drops.GetTableView()->visualRect(drops.GetTableView()->model()->index(2, 1)).center();
    TOOLINFOW info;
    const INT_PTR id = drops.OnToolHitTest(POINT{cell.x(), cell.y()}, &info);
    EXPECT_EQ(id, static_cast<INT_PTR>(CFileDropListCtrl::CellToolId(2, 1)));
    // This point is below the three rows, so no cell is hit.
    EXPECT_EQ(drops.OnToolHitTest(POINT{5, 350}, &info), -1);
    NMTTDISPINFOW text;
    // The notification is built by hand with the id from the hit test, so the row and column must
    // be recovered from that id alone.
    text.hdr = NMHDR{drops.GetSafeHwnd(), static_cast<UINT_PTR>(id), TTN_NEEDTEXTW};
    LRESULT result = 1;
    ASSERT_TRUE(drops.OnToolTipText(0, &text.hdr, &result));
    EXPECT_EQ(std::u16string(text.lpszText), longText) << "no cut at the fixed buffer";
    text.hdr.idFrom = 0;
    EXPECT_FALSE(drops.OnToolTipText(0, &text.hdr, &result));

    // The first argument picks the horizontal bar and the second says what to do: 0 hides it, 2
    // lets it appear as needed. The vertical bar must stay untouched.
    drops.HideScrollBars(2, 0);
    EXPECT_EQ(drops.GetTableView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(drops.GetTableView()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    drops.HideScrollBars(2, 2);
    EXPECT_EQ(drops.GetTableView()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

TEST_F(ListCtrlEx, RendersCheckBoxesTheTintedSortColumnTheLeftmostLabelAndALabelTip) {
    Make(list, 5, 6);
    CImageList images;
    images.Create(16, 16);
    for (QColor colour : {Qt::white, Qt::darkCyan, Qt::darkYellow}) {
        QPixmap square(16, 16);
        square.fill(colour);
        images.Add(QIcon(square));
    }
    list.SetImageList(&images);
    for (int r = 0; r < 6; ++r) {
        LVITEMW item;
        item.mask = LVIF_IMAGE;
        item.iItem = r;
        // Pictures 1 and 2 alternate. Row 0 starts with 1, so giving it 2 at the end is a visible
        // change.
        item.iImage = 1 + r % 2;
        list.SetItem(&item);
    }
    list.SetItemText(3, 1, u"a size cell that is much too long for its column");
    list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_LABELTIP |
                          LVS_EX_INFOTIP);
    list.SetSortArrow(TRUE, 0);
    list.TintSortColumn(TRUE, 0);
    // Sort number 4 is the column at index 3, the one whose pixels are sampled below.
    list.SetSortColumn(4);
    list.SetLeftmostColumnLabel(TRUE);
    list.SetColumnWidth(2, 130);
    QHeaderView *header = list.GetTableView()->horizontalHeader();
    header->moveSection(header->visualIndex(2), 0);
    list.SetCheck(1, TRUE);
    list.SetCheck(4, TRUE);
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    QTableView *view = list.GetTableView();
    QTest::qWait(1);
    QTest::mouseMove(view->viewport(), Centre(list, 3, 1));
    ASSERT_TRUE(list.m_bLabelTipShown);

    // The list, with the tip painted where it stands over it.
    QImage picture = owner.GetWidget()->grab().toImage();
    QWidget *tip = list.GetLabelTip()->GetWidget();
    {
        // The tip is a separate window and so is missing from the grab. The inner scope ends the
        // painter before the picture is read and saved.
        QPainter painter(&picture);
        const QPoint at = owner.GetWidget()->mapFromGlobal(tip->pos());
        tip->render(&painter, at);
    }
    // A pixel in the tinted column, below the rows.
    const QRect sortCell = view->visualRect(view->model()->index(0, 3));
    // Six rows of 16 pixels end at 96, so y = 200 is empty space under them.
    const QPoint tinted = view->viewport()->mapTo(owner.GetWidget(), QPoint(sortCell.center().x(), 200));
    EXPECT_EQ(picture.pixelColor(tinted).rgb() & 0xFFFFFF, QColor(247, 247, 247).rgb() & 0xFFFFFF)
        << "the strip is tinted below the rows too";
    // Near the right edge the short text "c3 r0" does not reach, so the sample is plain
    // background.
    const QPoint inCell =
        view->viewport()->mapTo(owner.GetWidget(), QPoint(sortCell.right() - 2, sortCell.center().y()));
    EXPECT_EQ(picture.pixelColor(inCell), QColor(247, 247, 247));
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(picture.save(QString::fromStdString((kArtefacts / "list_ctrl_ex.png").string())));

    // A check taken off and another picture for a row each change pixels only in that row's cell of the
    // leftmost column, which carries the label: the check box and the picture are drawn there.
    auto leftmostCell = [&](int row) {
        const QRect cell = view->visualRect(view->model()->index(row, header->logicalIndex(0)));
        return QRect(view->viewport()->mapTo(owner.GetWidget(), cell.topLeft()), cell.size());
    };
    // A new grab is needed as the base, since the tip has been painted into the earlier picture.
    const QImage checked = owner.GetWidget()->grab().toImage();
    list.SetCheck(1, FALSE);
    // Lets the pending repaint run, so that the grab shows the new state.
    QCoreApplication::processEvents();
    const QImage unchecked = owner.GetWidget()->grab().toImage();
    const QRect checkChange = desktest::ChangedPixels(checked, unchecked);
    EXPECT_FALSE(checkChange.isEmpty());
    EXPECT_TRUE(leftmostCell(1).contains(checkChange));
    LVITEMW item;
    item.mask = LVIF_IMAGE;
    item.iItem = 0;
    item.iImage = 2;
    list.SetItem(&item);
    QCoreApplication::processEvents();
    // Compared with the picture taken after the check came off, so that only the new image can
    // account for the difference.
    const QRect imageChange = desktest::ChangedPixels(unchecked, owner.GetWidget()->grab().toImage());
    EXPECT_FALSE(imageChange.isEmpty());
    EXPECT_TRUE(leftmostCell(0).contains(imageChange));
}

TEST_F(ListCtrlEx, TheListViewTogglesAColumnByTheHeaderMenusCommand) {
    CListViewEx view;
    ASSERT_TRUE(view.Create(nullptr, u"view", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200}, &owner, 3300));
    // Called directly, as the test creates the view itself. The inner list and its label tip are
    // expected to be ready afterwards.
    view.OnInitialUpdate();
    CListCtrlEx &inner = view.GetListCtrl();
    ASSERT_TRUE(inner.GetLabelTip());
    EXPECT_EQ(inner.GetWidget()->width(), 300);
    inner.InsertColumn(0, u"Name");
    inner.InsertColumn(1, u"Size");
    // The command id is the index of the column to toggle, here 1. It has no effect until the
    // column is marked as hideable; after that each command flips it.
    view.SendMessage(WM_COMMAND, 1);
    EXPECT_TRUE(inner.IsDisplayed(1)) << "not hideable";
    inner.SetColumnHideable(1, TRUE);
    view.SendMessage(WM_COMMAND, 1);
    EXPECT_FALSE(inner.IsDisplayed(1));
    view.SendMessage(WM_COMMAND, 1);
    EXPECT_TRUE(inner.IsDisplayed(1));
    // Ends the window while the local view object and its owner both still exist.
    view.DestroyWindow();
}
