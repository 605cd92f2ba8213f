/*
 * Works the list and tree controls through their Qt widgets: simulated mouse and key events go in,
 * and the tests compare the stored rows or items, the Qt model, the drawn pixels and the
 * notifications that come out. Owner is the parent window that records each WM_NOTIFY code and
 * lets a test supply the answer. List tests share a fixture whose rows live in a CListCtrl apart
 * from the view; Make creates that view, while tests needing a subclassed list build their own.
 * Results that the controls deliver from the event loop are read after it has been run.
 */
#include "cvplatformgui/controls.h"
#include "list_rows_model.h"
#include "tree_item_model.h"

#include "cvtest/gui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The parent of the controls: records notifications and answers them as each test sets up.
class Owner : public CWnd {
public:
    // Codes in order of arrival, recorded whether or not an answer is set. Tests that count the
    // notices of one step clear it first or expect the total.
    std::vector<UINT> codes;
    // Left empty, it makes Owner answer 0 to every notification.
    std::function<LRESULT(NMHDR *)> answer;

    // WM_NOTIFY ends here and does not reach CWnd, so the parent adds no handling of its own to
    // what a test answers. Other messages take the usual way.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            auto *hdr = reinterpret_cast<NMHDR *>(lParam);
            codes.push_back(hdr->code);
            return answer ? answer(hdr) : 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // A count of 0 is as useful as any other: it shows that a list dealt with a notice itself and
    // did not pass it up.
    size_t Count(UINT code) const { return static_cast<size_t>(std::count(codes.begin(), codes.end(), code)); }
};

// kNone also stands for a shape whose direction can't be told.
enum class Arrow { kNone, kUp, kDown };

// The way the arrow drawn at the right end of a header section points: its dark pixels, right of the
// heading's text, form a triangle, wide at its base.
Arrow ArrowOf(const QImage &section) {
    // Grey values run from 0 to 255; below 160 counts as drawn. This relies on the header having a
    // light background and a darker arrow.
    auto dark = [&](int x, int y) { return qGray(section.pixel(x, y)) < 160; };
    auto darkColumn = [&](int x) {
        for (int y = 0; y < section.height(); ++y)
            if (dark(x, y))
                return true;
        return false;
    };
    // Looks for the last column with a dark pixel, coming in from the right edge. In a blank
    // section it runs down to -1, which the loop over the rows further down has to allow for.
    int right = section.width() - 1;
    while (right >= 0 && !darkColumn(right))
        --right;
    // Widens to the left while the columns stay dark. The first clear column ends it, and so the
    // gap before the heading's text keeps the letters out of the measurement.
    int left = right;
    while (left > 0 && darkColumn(left - 1))
        --left;
    // Dark pixels per row, from top to bottom, without the blank rows. An arrow pointing up might
    // give 1, 3, 5, 7 and one pointing down 7, 5, 3, 1, so comparing the first and last entries is
    // enough.
    std::vector<int> widths;
    for (int y = 0; y < section.height(); ++y) {
        int width = 0;
        // With nothing dark found, left and right are both -1; the test on right keeps the loop
        // from reading a pixel outside the image.
        for (int x = left; x <= right && right >= 0; ++x)
            width += dark(x, y);
        if (width > 0)
            widths.push_back(width);
    }
    // A single row has no direction, and equal ends, such as a plain vertical line of 1, 1, 1, are
    // no triangle.
    if (widths.size() < 2 || widths.front() == widths.back())
        return Arrow::kNone;
    return widths.front() < widths.back() ? Arrow::kUp : Arrow::kDown;
}

struct GuiListView : testing::Test {
    void SetUp() override {
        // The owner has to exist before Make, which creates the view as its child.
        ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 500, 400}, nullptr, 0));
        // Row i gets item data 100 + i, so row 5 carries 105. The value differs from the row
        // number, which lets a test see whether code uses the data or the position.
        for (int i = 0; i < 6; ++i) {
            const std::u16string text = u"IMG_" + QString::number(i).toStdU16String() + u".jpg";
            rows.InsertItem(i, text.c_str());
            rows.SetItemText(i, 1, u"1 MB");
            rows.SetItemData(i, static_cast<DWORD_PTR>(100 + i));
        }
    }
    // Extra style bits, such as LVS_EDITLABELS, are added to the two that a visible child needs.
    // The short wait runs the event loop, so that pending layout is done before a test takes cell
    // positions.
    void Make(DWORD style = 0) {
        ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE | style, RECT{0, 0, 400, 300}, &owner, 3000));
        view.InsertColumn(0, u"Name", LVCFMT_LEFT, 150);
        view.InsertColumn(1, u"Size", LVCFMT_LEFT, 80);
        QTest::qWait(1);
    }
    QTableView *Table() { return view.GetTableView(); }
    // The way the sort arrow of the column points, as the header draws it.
    Arrow ArrowOfColumn(int column) {
        // Sections are addressed by logical column, so the rectangle grabbed is the right one even
        // when the columns have been reordered.
        QHeaderView *header = Table()->horizontalHeader();
        return ArrowOf(
            header->viewport()
                ->grab(QRect(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height()))
                .toImage());
    }
    // visualRect answers in viewport coordinates, which is why the clicks are sent to the viewport
    // and not to the table.
    QPoint CellCentre(int row, int column = 0) {
        return Table()->visualRect(view.GetModel()->index(row, column)).center();
    }
    // Clicks in column 1, since column 0 may hold a check box and a press there would do something
    // other than select.
    void Click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, mods, CellCentre(row, 1));
    }

    Owner owner;
    CListCtrl rows;
    // Takes rows in its initializer and so has to be declared after it. Members are destroyed in
    // reverse order, which takes the view away before the rows and the owner.
    CListCtrlView view{rows};
};

TEST_F(GuiListView, SelectedCountIsWhatTheViewShows) {
    Make();
    // Rows 1, 3 and 4 are selected one after the other; the second Ctrl click on row 4 further
    // down takes it out again, leaving 2.
    Click(1);
    Click(3, Qt::ControlModifier);
    Click(4, Qt::ControlModifier);
    const auto shown = static_cast<LRESULT>(Table()->selectionModel()->selectedRows().size());
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(view.SendMessage(LVM_GETSELECTEDCOUNT, 0, 0), shown);
    Click(4, Qt::ControlModifier);
    EXPECT_EQ(view.GetSelectedCount(), 2u);

    // Sorting compares the rows' item data, not their positions.
    view.SortItems([](LPARAM a, LPARAM b, LPARAM) { return a > b ? -1 : a < b ? 1 : 0; }, 0);
    // The comparison puts the larger value first, so the row with data 105 comes to the top.
    EXPECT_EQ(view.GetModel()->data(view.GetModel()->index(0, 0)).toString(), QStringLiteral("IMG_5.jpg"));
    // Compares the control's count with the view's instead of a fixed number: what matters after
    // the sort is that the two still agree.
    EXPECT_EQ(view.SendMessage(LVM_GETSELECTEDCOUNT, 0, 0), Table()->selectionModel()->selectedRows().size());
}

TEST_F(GuiListView, ACheckOnASelectedRowChecksEverySelectedRow) {
    Make();
    // The check boxes exist only with this style; full row select goes with the clicks in column
    // 1.
    view.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    Click(0);
    Click(2, Qt::ControlModifier);
    Click(3, Qt::ControlModifier);
    auto *table = static_cast<QTableView *>(Table());
    // Presses 8 pixels in from the left edge of column 0, on the box and not on the label, where a
    // press would change the selection.
    auto clickCheck = [&](int row) {
        QStyleOptionViewItem option;
        option.rect = table->visualRect(view.GetModel()->index(row, 0));
        // The indicator sits at the left of the cell, vertically centred.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          option.rect.topLeft() + QPoint(8, option.rect.height() / 2));
    };
    // Row 2 is one of the selected rows 0, 2 and 3, so the press has to check those three and
    // leave 1, 4 and 5 alone.
    clickCheck(2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(view.GetCheck(i), i == 0 || i == 2 || i == 3) << i;
    EXPECT_EQ(view.GetSelectedCount(), 3u) << "the press on the check box left the selection alone";
    // Row 3 was changed only through the selection, so this shows that the model, from which the
    // view draws, follows such a change as well.
    EXPECT_EQ(view.GetModel()->data(view.GetModel()->index(3, 0), Qt::CheckStateRole).toInt(), Qt::Checked);

    // An unselected row's check box changes that row only.
    clickCheck(5);
    EXPECT_TRUE(view.GetCheck(5));
    EXPECT_TRUE(view.GetCheck(0));
    EXPECT_EQ(view.GetSelectedCount(), 3u);

    // Clicking a selected row's checked box again clears all of them.
    clickCheck(0);
    for (int i : {0, 2, 3})
        EXPECT_FALSE(view.GetCheck(i)) << i;
    // Row 5 was checked on its own and isn't selected, so clearing the selected rows must not
    // reach it.
    EXPECT_TRUE(view.GetCheck(5));
}

// A list that answers its own display requests (reflected), as the program's extended lists do.
class CallbackList : public CListCtrlView {
public:
    using CListCtrlView::CListCtrlView;
    // Counts the requests, so that a test can tell an answer given on demand from a stored one.
    int asked = 0;
    // Fills in just the parts that the mask asks for. The text is built from the item's data, so
    // 42 gives "Photo 42".
    void OnGetDispInfo(NMHDR *hdr, LRESULT *) {
        ++asked;
        auto *info = reinterpret_cast<NMLVDISPINFOW *>(hdr);
        if (info->item.mask & LVIF_TEXT) {
            const std::u16string text = u"Photo " + QString::number(info->item.lParam).toStdU16String();
            // Exactly as many characters as the buffer holds, and no terminating zero.
            const size_t n = std::min(text.size(), static_cast<size_t>(info->item.cchTextMax));
            // The count is in characters and memcpy wants bytes, hence the factor. For "Photo 42"
            // and a buffer of 8, n is 8 and no zero follows; with 9 or more there is room for one.
            // The caller therefore can't rely on a terminator.
            std::memcpy(info->item.pszText, text.data(), n * sizeof(char16_t));
            if (n < static_cast<size_t>(info->item.cchTextMax))
                info->item.pszText[n] = 0;
        }
        if (info->item.mask & LVIF_IMAGE)
            info->item.iImage = 1;
    }
    DECLARE_MESSAGE_MAP()
};
// The reflected entry brings the list's own notification back to the list before its parent sees
// it, which is why the owner's count stays 0 in the test.
BEGIN_MESSAGE_MAP(CallbackList, CListCtrlView)
ON_NOTIFY_REFLECT(LVN_GETDISPINFOW, OnGetDispInfo)
END_MESSAGE_MAP()

TEST_F(GuiListView, ColumnsDeleteResizeReorderAndShowTheSortArrow) {
    Make();
    view.InsertColumn(2, u"Date", LVCFMT_LEFT, 60);
    ASSERT_EQ(view.GetColumnCount(), 3);
    EXPECT_EQ(view.GetColumnWidth(1), 80);
    EXPECT_TRUE(view.SetColumnWidth(1, 33));
    EXPECT_EQ(view.GetColumnWidth(1), 33);
    // With three columns, 0 to 2, number 7 must be refused and not create or resize anything.
    EXPECT_FALSE(view.SetColumnWidth(7, 33));
    // Sized by its texts: wider than an empty column, and the heading counts only when asked.
    view.SetColumnWidth(0, LVSCW_AUTOSIZE);
    // Measures in the table's own font. The cell adds some margin around its text, so the column
    // may be wider but not narrower.
    const QFontMetrics metrics(Table()->font());
    EXPECT_GE(view.GetColumnWidth(0), metrics.horizontalAdvance(QStringLiteral("IMG_0.jpg")));

    // The array lists column numbers from left to right: {2, 0, 1} shows Date, then Name, then
    // Size. The header confirms it below, with column 2 at the leftmost place.
    const int order[] = {2, 0, 1};
    ASSERT_TRUE(view.SetColumnOrderArray(3, order));
    int back[3] = {};
    ASSERT_TRUE(view.GetColumnOrderArray(back, 3));
    EXPECT_EQ(std::vector<int>(back, back + 3), std::vector<int>({2, 0, 1}));
    EXPECT_EQ(Table()->horizontalHeader()->logicalIndex(0), 2);
    // Column 2 appears twice and column 0 not at all, so this is no valid order.
    const int repeated[] = {2, 2, 1};
    EXPECT_FALSE(view.SetColumnOrderArray(3, repeated));

    // The sign gives the direction, -1 for an arrow down and 1 for an arrow up; column -1 takes
    // the arrow away. The drawn pixels are checked too, because the style decides which shape
    // belongs to a sort order.
    view.SetSortIndicator(1, -1);
    EXPECT_TRUE(Table()->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(Table()->horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(ArrowOfColumn(1), Arrow::kDown);
    view.SetSortIndicator(1, 1);
    EXPECT_EQ(ArrowOfColumn(1), Arrow::kUp);
    view.SetSortIndicator(-1, 0);
    EXPECT_FALSE(Table()->horizontalHeader()->isSortIndicatorShown());

    // Date stands leftmost at this point but is still column 2: deletion goes by column number,
    // not by place. Size stays column 1, and a second deletion of 2 finds nothing.
    ASSERT_TRUE(view.DeleteColumn(2));
    EXPECT_EQ(view.GetColumnCount(), 2);
    EXPECT_FALSE(view.DeleteColumn(2));
    EXPECT_EQ(view.GetModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
}

TEST_F(GuiListView, SubItemRectanglesAndHitTestsFindTheCellAndItsPart) {
    Make();
    // Turns the boxes on so that column 0 has a part left of its label, then lets the layout
    // settle.
    view.SetExtendedStyle(LVS_EX_CHECKBOXES);
    QTest::qWait(1);
    RECT bounds, label, icon;
    ASSERT_TRUE(view.GetSubItemRect(2, 1, LVIR_BOUNDS, &bounds));
    const QRect cell = Table()->visualRect(view.GetModel()->index(2, 1));
    EXPECT_EQ(bounds.left, cell.left());
    // A RECT's right side lies one past the last pixel, while QRect::right() is the last pixel
    // itself: a cell covering pixels 150 to 228 has 228 in the one and 229 in the other.
    EXPECT_EQ(bounds.right, cell.right() + 1);
    ASSERT_TRUE(view.GetSubItemRect(2, 0, LVIR_LABEL, &label));
    EXPECT_FALSE(view.GetSubItemRect(2, 1, LVIR_ICON, &icon)) << "no image list, no icon";
    // There are six rows, so row 9 has no rectangle.
    EXPECT_FALSE(view.GetSubItemRect(9, 0, LVIR_BOUNDS, &bounds));

    LVHITTESTINFO hit;
    const QPoint inSize = CellCentre(3, 1);
    hit.pt = POINT{inSize.x(), inSize.y()};
    // The return value is the row; the column and the part that was hit come back in the
    // structure.
    EXPECT_EQ(view.SubItemHitTest(&hit), 3);
    EXPECT_EQ(hit.iSubItem, 1);
    EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL);
    const QRect check =
        static_cast<QTableView *>(Table())->visualRect(view.GetModel()->index(1, 0)).adjusted(0, 0, 0, 0);
    // The check box sits left of the label: the label area starts after it.
    EXPECT_GT(label.left, check.left());
    // Halfway between the cell's edge and the label's start: with an edge at 0 and a label at 24,
    // x would be 12. The label was measured in row 2, but its left side is the same for row 1, as
    // both are in column 0.
    hit.pt = POINT{check.left() + (label.left - check.left()) / 2, check.center().y()};
    EXPECT_EQ(view.SubItemHitTest(&hit), 1);
    EXPECT_EQ(hit.flags, LVHT_ONITEMSTATEICON);
    // Inside the control but below the last of the six rows, so no item is found.
    hit.pt = POINT{5, 290};
    EXPECT_EQ(view.SubItemHitTest(&hit), -1);
    EXPECT_EQ(hit.flags, LVHT_NOWHERE);
}

TEST_F(GuiListView, CallbackCellsAreAskedOfTheOwner) {
    CListCtrl callbackRows;
    // The two markers stand in place of a text and an image number, so the cell has to be asked
    // for whenever it is needed. Row 1 has stored values for contrast.
    callbackRows.InsertItem(0, LPSTR_TEXTCALLBACKW, I_IMAGECALLBACK);
    callbackRows.SetItemData(0, 42);
    callbackRows.InsertItem(1, u"stored", 0);
    CallbackList list(callbackRows);
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200}, &owner, 3001));
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 150);
    CImageList images;
    images.Create(16, 16);
    // Red goes in first and gets index 0, blue index 1. The callback answers 1, so blue proves
    // that the picture came from its answer; the stored row has 0.
    for (QColor c : {QColor(Qt::red), QColor(Qt::blue)}) {
        QPixmap p(16, 16);
        p.fill(c);
        images.Add(QIcon(p));
    }
    list.SetImageList(&images);
    cvgui::ListRowsModel *model = list.GetModel();
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("Photo 42"));
    EXPECT_EQ(model->data(model->index(1, 0)).toString(), QStringLiteral("stored"));
    EXPECT_EQ(
        model->data(model->index(0, 0), Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage().pixelColor(4, 4),
        QColor(Qt::blue));
    // One request for the text and one for the picture; painting may add more, so the exact number
    // isn't checked.
    EXPECT_GE(list.asked, 2);
    EXPECT_EQ(owner.Count(LVN_GETDISPINFOW), 0u) << "the list answered it itself";

    // A long answer is cut at the buffer's end.
    callbackRows.SetItemData(0, static_cast<DWORD_PTR>(1) << 40);
    // The data 1 << 40 is 1099511627776, cast before the shift because an int is too narrow for
    // it. Only the beginning of the answer is compared, so the check doesn't depend on the
    // buffer's length.
    EXPECT_TRUE(model->data(model->index(0, 0)).toString().startsWith(QStringLiteral("Photo ")));
}

TEST_F(GuiListView, CustomDrawColoursRowsAndDrawsAfterTheDefault) {
    Make();
    std::vector<DWORD> stages;
    owner.answer = [&](NMHDR *hdr) -> LRESULT {
        if (hdr->code != NM_CUSTOMDRAW)
            return 0;
        auto *cd = reinterpret_cast<NMLVCUSTOMDRAW *>(hdr);
        stages.push_back(cd->nmcd.dwDrawStage);
        // Each answer asks for the next finer step. The list's first stage asks for one call per
        // row, row 1 then asks for one per cell, and its column 1 asks for another call after the
        // cell has been painted. A row that answers CDRF_DODEFAULT gets no calls for its cells.
        switch (cd->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            // The row number and the item's data travel separately; for row 2 they must be 2 and
            // 102.
            EXPECT_EQ(cd->nmcd.lItemlParam, static_cast<LPARAM>(100 + cd->nmcd.dwItemSpec));
            return cd->nmcd.dwItemSpec == 1 ? CDRF_NOTIFYSUBITEMDRAW : CDRF_DODEFAULT;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            if (cd->iSubItem == 1) {
                // The colour is handed back through the structure, and the default drawing of the
                // cell then uses it.
                cd->clrTextBk = RGB(255, 0, 0);
                return CDRF_NOTIFYPOSTPAINT;
            }
            return CDRF_DODEFAULT;
        case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM:
            // Runs once the cell is painted, so the green square covers the red in the top left
            // corner.
            CDC::FromHandle(cd->nmcd.hdc)->FillSolidRect(cd->nmcd.rc.left, cd->nmcd.rc.top, 6, 6, RGB(0, 200, 0));
            return CDRF_DODEFAULT;
        default:
            return CDRF_DODEFAULT;
        }
    };
    // grab paints the viewport before it returns, so the stages and the pixels are both there to
    // check.
    const QImage shot = Table()->viewport()->grab().toImage();
    const QRect cell = Table()->visualRect(view.GetModel()->index(1, 1));
    // 30 pixels right of the centre is beyond the short text "1 MB" in a column 80 wide, so the
    // pixel shows the background.
    EXPECT_EQ(shot.pixelColor(cell.center() + QPoint(30, 0)), QColor(255, 0, 0)) << "the row's cell background";
    EXPECT_EQ(shot.pixelColor(cell.topLeft() + QPoint(2, 2)), QColor(0, 200, 0)) << "drawn after the default";
    const QRect other = Table()->visualRect(view.GetModel()->index(2, 1));
    // Row 2 didn't ask for its cells to be announced and must keep its usual background.
    EXPECT_NE(shot.pixelColor(other.center() + QPoint(30, 0)), QColor(255, 0, 0));
    EXPECT_NE(std::find(stages.begin(), stages.end(), CDDS_PREPAINT), stages.end());
    EXPECT_NE(std::find(stages.begin(), stages.end(), CDDS_ITEMPOSTPAINT | CDDS_SUBITEM), stages.end());
}

// A list that takes its header's changes itself and lets the clicks through.
class HeaderList : public CListCtrlView {
public:
    using CListCtrlView::CListCtrlView;
    // Column and new width of each change, with -1 as the width when the notice brings no item
    // data.
    std::vector<std::pair<int, int>> changed;
    int endTracks = 0;
    void OnItemChanged(NMHDR *hdr, LRESULT *) {
        auto *h = reinterpret_cast<NMHEADERW *>(hdr);
        changed.emplace_back(h->iItem, h->pitem ? h->pitem->cxy : -1);
    }
    void OnEndTrack(NMHDR *, LRESULT *) { ++endTracks; }
    DECLARE_MESSAGE_MAP()
};
// The header is a child of the list with control id 0, so its notices reach the list as a parent's
// ordinary WM_NOTIFY and not as reflected ones. Column clicks have no entry here and can go on to
// the owner.
BEGIN_MESSAGE_MAP(HeaderList, CListCtrlView)
ON_NOTIFY(HDN_ITEMCHANGEDW, 0, OnItemChanged)
ON_NOTIFY(HDN_ENDTRACKW, 0, OnEndTrack)
END_MESSAGE_MAP()

TEST_F(GuiListView, HeaderNoticesReachTheListAndColumnClicksItsOwner) {
    HeaderList list(rows);
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, &owner, 3002));
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 150);
    list.InsertColumn(1, u"Size", LVCFMT_LEFT, 80);
    int clicked = -1;
    owner.answer = [&](NMHDR *hdr) -> LRESULT {
        if (hdr->code == LVN_COLUMNCLICK) {
            // The notice names the list, not the header inside it, as its sender.
            EXPECT_EQ(hdr->idFrom, 3002u);
            clicked = reinterpret_cast<NMLISTVIEW *>(hdr)->iSubItem;
        }
        return 0;
    };
    QHeaderView *header = list.GetTableView()->horizontalHeader();
    // 20 pixels into the section is clear of the divider, where a press would start a resize
    // instead of a click.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(1) + 20, header->height() / 2));
    EXPECT_EQ(clicked, 1);

    // Dragging the divider: width changes as it goes, and the end of the drag.
    const int divider = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const int y = header->height() / 2;
    // The last pixel of section 0 belongs to the divider's grip, so this press takes hold of the
    // width of column 0.
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(divider, y));
    // Built by hand because QTest::mouseMove has no argument for a held button, and the header
    // resizes only while the left one is down.
    QMouseEvent move(QEvent::MouseMove, QPointF(divider + 30, y),
                     header->viewport()->mapToGlobal(QPointF(divider + 30, y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(divider + 30, y));
    ASSERT_FALSE(list.changed.empty());
    EXPECT_EQ(list.changed.back().first, 0);
    // A drag may report several widths on the way; the last one has to be the width the header
    // ends with, greater than the initial 150.
    EXPECT_EQ(list.changed.back().second, header->sectionSize(0));
    EXPECT_GT(header->sectionSize(0), 150);
    EXPECT_EQ(list.endTracks, 1);
    EXPECT_EQ(owner.Count(HDN_ITEMCHANGEDW), 0u) << "the header's notices go to the list";
}

// A list that answers its header's drags as told and notes them: (code, column, new place or -1).
class DragList : public CListCtrlView {
public:
    using CListCtrlView::CListCtrlView;
    // What the list returns at the start and at the end of a drag: 0 lets it go on, anything else
    // refuses.
    LRESULT beginAnswer = 0, endAnswer = 0;
    std::vector<std::tuple<UINT, int, int>> drags;
    // Serves both notices and tells them apart by code when choosing the answer. The new place
    // counts only if the mask marks it as filled in; at the start of a drag there is none yet, and
    // -1 is noted.
    void OnDrag(NMHDR *hdr, LRESULT *result) {
        auto *h = reinterpret_cast<NMHEADERW *>(hdr);
        drags.emplace_back(hdr->code, h->iItem, h->pitem && (h->pitem->mask & HDI_ORDER) ? h->pitem->iOrder : -1);
        *result = hdr->code == HDN_BEGINDRAG ? beginAnswer : endAnswer;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(DragList, CListCtrlView)
ON_NOTIFY(HDN_BEGINDRAG, 0, OnDrag)
ON_NOTIFY(HDN_ENDDRAG, 0, OnDrag)
END_MESSAGE_MAP()

TEST_F(GuiListView, AColumnDragIsToldAtItsStartAndEndAndEitherAnswerCanRefuseIt) {
    using Drags = std::vector<std::tuple<UINT, int, int>>;
    struct Case {
        const char *name;
        LRESULT begin, end;
        Drags told;
        int placeOfFirst; // where column 0 stands afterwards
    };
    // Dragged over the third heading, column 0 would go from place 0 to place 2. A refused start
    // must bring no end notice at all; a refused place is still announced, but the column stays at
    // 0.
    const Case cases[] = {
        {"both taken", 0, 0, {{HDN_BEGINDRAG, 0, -1}, {HDN_ENDDRAG, 0, 2}}, 2},
        {"start refused", 1, 0, {{HDN_BEGINDRAG, 0, -1}}, 0},
        {"place refused", 0, 1, {{HDN_BEGINDRAG, 0, -1}, {HDN_ENDDRAG, 0, 2}}, 0},
    };
    // Raised before each creation, so the three lists get the ids 3101 to 3103.
    UINT id = 3100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DragList list(rows);
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, &owner, ++id));
        for (int column = 0; column < 3; ++column)
            list.InsertColumn(column, u"Heading", LVCFMT_LEFT, 100);
        list.beginAnswer = c.begin;
        list.endAnswer = c.end;
        QHeaderView *header = list.GetTableView()->horizontalHeader();
        // Qt lets a user drag sections only when this is on.
        header->setSectionsMovable(true);
        // The owner serves all three cases, so what it recorded earlier has to go before clicks
        // are counted for this one.
        owner.codes.clear();

        // Column 0 pressed in its middle and dragged, step by step, over the middle of the third heading.
        // The events go straight to the header, so that no press is taken for the second of a double click.
        const int y = header->height() / 2, from = header->sectionViewportPosition(0) + 50,
                  to = header->sectionViewportPosition(2) + 60;
        // Qt tells the button that caused an event from those held during it. A press names the
        // left one in both, a move names none as the cause but left as held, and a release names
        // left as the cause with none held any more.
        const auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(x, y), header->viewport()->mapToGlobal(QPointF(x, y)), button, held,
                              Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // With columns 100 wide the drag runs from 50 to 260, in 42 moves of 5 pixels. Small steps
        // let the header pass its drag threshold and follow the mouse as it would for a user.
        for (int x = from + 5; x <= to; x += 5)
            send(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

        EXPECT_EQ(list.drags, c.told);
        // visualIndex gives the place where a column stands, which is what the refusals are meant
        // to leave unchanged.
        EXPECT_EQ(header->visualIndex(0), c.placeOfFirst);
        EXPECT_EQ(owner.Count(LVN_COLUMNCLICK), 0u) << "a drag is no click";

        // The header is itself again: a click on a heading is a click.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(1) + 50, y));
        // The count was 0 just before, so this one notice comes from the click after the drag.
        EXPECT_EQ(owner.Count(LVN_COLUMNCLICK), 1u);
    }
}

TEST_F(GuiListView, LabelEditsAskTheOwnerAndKeepItsChoice) {
    Make(LVS_EDITLABELS);
    std::vector<std::pair<int, std::u16string>> ends;
    bool cancelled = false;
    // The two notices read their answer in opposite ways: at the beginning a non-zero answer
    // forbids the edit, as for row 0, while at the end it accepts the new text, as for row 1.
    owner.answer = [&](NMHDR *hdr) -> LRESULT {
        auto *info = reinterpret_cast<NMLVDISPINFOW *>(hdr);
        if (hdr->code == LVN_BEGINLABELEDITW)
            return info->item.iItem == 0 ? 1 : 0;
        if (hdr->code == LVN_ENDLABELEDITW) {
            // A null text means that the edit was cancelled. This has to be settled before the
            // text is copied into a string below.
            if (!info->item.pszText) {
                cancelled = true;
                return 0;
            }
            ends.emplace_back(info->item.iItem, info->item.pszText);
            return info->item.iItem == 1 ? 1 : 0;
        }
        return 0;
    };
    EXPECT_FALSE(view.EditLabel(0)) << "the owner refused";
    ASSERT_TRUE(view.EditLabel(1));
    // The line edit is the cell's index widget while the edit is open. It is looked up anew for
    // each row, since every edit has its own.
    auto *editor = qobject_cast<QLineEdit *>(Table()->indexWidget(view.GetModel()->index(1, 0)));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Beach"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands in its text from the event loop
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], (std::pair<int, std::u16string>{1, u"Beach"}));
    EXPECT_EQ(rows.GetItemText(1, 0), u"Beach");

    // The owner keeps the old text by answering 0.
    ASSERT_TRUE(view.EditLabel(2));
    editor = qobject_cast<QLineEdit *>(Table()->indexWidget(view.GetModel()->index(2, 0)));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Snow"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands in its text from the event loop
    // The owner was told of "Snow" and answered 0, so the stored text is still the first one.
    EXPECT_EQ(rows.GetItemText(2, 0), u"IMG_2.jpg");

    // Escape cancels: the owner hears of it with no text.
    ASSERT_TRUE(view.EditLabel(3));
    editor = qobject_cast<QLineEdit *>(Table()->indexWidget(view.GetModel()->index(3, 0)));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(rows.GetItemText(3, 0), u"IMG_3.jpg");
    // Rows 1 and 2 each ended with a text; the cancelled edit of row 3 set the flag and added no
    // entry.
    EXPECT_EQ(ends.size(), 2u);
}

TEST_F(GuiListView, DragImageFollowsTheMouse) {
    Make();
    POINT origin{};
    // The caller owns the image list it gets back, so it goes straight into a unique_ptr.
    std::unique_ptr<CImageList> image(view.CreateDragImage(2, &origin));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetImageCount(), 1);
    const QRect cell = Table()->visualRect(view.GetModel()->index(2, 0));
    // The call also reports where the picture's top lies in the view, so that a drag can start
    // with the picture exactly over its row.
    EXPECT_EQ(origin.y, cell.top());
    EXPECT_EQ(image->GetImageSize(), cell.size());
    // The picture shows the row's text: some pixels differ from the first one.
    const QImage picture = image->GetIcon(0).pixmap(image->GetImageSize()).toImage();
    // Stops at the first pixel unlike the corner one; a picture filled with a single colour would
    // leave the flag false.
    bool drawn = false;
    for (int x = 0; x < picture.width() && !drawn; ++x)
        for (int y = 0; y < picture.height() && !drawn; ++y)
            drawn = picture.pixel(x, y) != picture.pixel(0, 0);
    EXPECT_TRUE(drawn);

    // The point (5, 5) is the spot inside the picture that stays under the mouse.
    ASSERT_TRUE(image->BeginDrag(0, POINT{5, 5}));
    // The second call must fail and leave the first drag running, as the steps below go on with
    // it.
    EXPECT_FALSE(image->BeginDrag(0, POINT{0, 0})) << "one drag at a time";
    ASSERT_TRUE(CImageList::DragEnter(&view, POINT{50, 60}));
    ASSERT_TRUE(CImageList::DragMove(POINT{70, 90}));
    QWidget *window = CImageList::GetDragWindow();
    ASSERT_NE(window, nullptr);
    // The mouse is at (70, 90) in the view and the picture is held at (5, 5), so its corner
    // belongs at (65, 85), in screen coordinates.
    EXPECT_EQ(window->pos(), view.GetWidget()->mapToGlobal(QPoint(70, 90)) - QPoint(5, 5));
    // The picture lies under the mouse all the time; if it took mouse events, the windows beneath
    // it would get none.
    EXPECT_TRUE(window->testAttribute(Qt::WA_TransparentForMouseEvents));
    CImageList::DragLeave(&view);
    CImageList::EndDrag();
    EXPECT_EQ(CImageList::GetDragWindow(), nullptr);
    // The drag is shared through static methods, so a move after its end has to find nothing left
    // to move.
    EXPECT_FALSE(CImageList::DragMove(POINT{1, 1}));
}

// --- Tree ---------------------------------------------------------------------------------------------

TEST(GuiTreeView, LabelEditGoesThroughTheTreeAndItsOwner) {
    Owner owner;
    ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr, 0));
    CTreeCtrl tree;
    HTREEITEM people = tree.InsertItem(u"People");
    HTREEITEM places = tree.InsertItem(u"Places");
    std::u16string endText;
    bool endCancelled = false;
    // Set on the tree itself, so the label notices are answered here while the owner's answer
    // stays empty. A beginning answered with 1 is refused, an end answered with 1 keeps the new
    // text.
    tree.SetNotifyHandler([&](NMHDR *hdr) -> LRESULT {
        auto *info = reinterpret_cast<NMTVDISPINFOW *>(hdr);
        if (hdr->code == TVN_BEGINLABELEDITW)
            return info->item.hItem == places ? 1 : 0;
        if (hdr->code == TVN_ENDLABELEDITW) {
            // A null text marks a cancelled edit and is replaced by an empty string before it is
            // copied.
            endCancelled = info->item.pszText == nullptr;
            endText = info->item.pszText ? info->item.pszText : u"";
            return 1;
        }
        return 0;
    });
    CTreeCtrlView view(tree);
    ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 300}, &owner, 3100));
    QTreeView *qt = view.GetTreeView();
    cvgui::TreeItemModel *model = view.GetModel();

    EXPECT_FALSE(view.EditLabel(places));
    // A refused edit must not leave an editor open on the item either.
    EXPECT_EQ(qt->indexWidget(model->IndexOf(places)), nullptr);
    ASSERT_TRUE(view.EditLabel(people));
    auto *editor = qobject_cast<QLineEdit *>(qt->indexWidget(model->IndexOf(people)));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Family & Friends"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands in its text from the event loop
    EXPECT_EQ(endText, u"Family & Friends");
    EXPECT_EQ(tree.GetItemText(people), u"Family & Friends");
    // The tree keeps its own note of the item being edited, which has to be cleared together with
    // the editor.
    EXPECT_EQ(tree.GetEditItem(), nullptr);

    // F2 on the current item starts an edit the same way; Escape cancels it.
    qt->setFocus();
    // F2 works on the current item, and the key reaches the view only if it has the focus.
    qt->setCurrentIndex(model->IndexOf(people));
    QTest::keyClick(qt, Qt::Key_F2);
    editor = qobject_cast<QLineEdit *>(qt->indexWidget(model->IndexOf(people)));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(endCancelled);
    // Cancelling falls back to the text accepted by the first edit, not to the original "People".
    EXPECT_EQ(tree.GetItemText(people), u"Family & Friends");
    EXPECT_EQ(tree.GetEditItem(), nullptr);
}

// An edit shows its item as the view's current one, though the tree's selection stays where it was. When
// the owner deletes that item (a name typed and taken back), the view moves its current row on its own;
// that move is the view's, not the user's: the tree keeps its selection and its owner hears of no change,
// which it would otherwise hear while the tree is still locked for the view's update.
TEST(GuiTreeView, DeletingTheItemBeingEditedLeavesTheTreesSelectionAlone) {
    Owner owner;
    ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr, 0));
    CTreeCtrl tree;
    HTREEITEM places = tree.InsertItem(u"Places");
    HTREEITEM lisbon = tree.InsertItem(u"Lisbon", places);
    HTREEITEM people = tree.InsertItem(u"People");
    // Selected before the handler is set, so that this wanted change isn't among the notices
    // recorded.
    ASSERT_TRUE(tree.SelectItem(lisbon));
    std::vector<UINT> selectionNotices;
    tree.SetNotifyHandler([&](NMHDR *hdr) -> LRESULT {
        if (hdr->code == TVN_SELCHANGINGW || hdr->code == TVN_SELCHANGEDW)
            selectionNotices.push_back(hdr->code);
        return 0;
    });
    CTreeCtrlView view(tree);
    ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 300}, &owner, 3101));
    owner.GetWidget()->show();
    QTreeView *qt = view.GetTreeView();
    cvgui::TreeItemModel *model = view.GetModel();

    // The item is created once at the top level and once under Places, next to the selected
    // Lisbon. The view may pick a different neighbour in each case when the item goes.
    for (HTREEITEM parent : {static_cast<HTREEITEM>(nullptr), places}) {
        SCOPED_TRACE(parent ? "a child beside the selection" : "a top-level item");
        HTREEITEM named = tree.InsertItem(u"Tri", parent);
        ASSERT_TRUE(view.EditLabel(named));
        // Without this the test would prove nothing: the view's current row has to be on the item
        // that is about to be deleted, while the tree's selection is on Lisbon.
        ASSERT_EQ(qt->currentIndex(), model->IndexOf(named));
        ASSERT_TRUE(tree.DeleteItem(named));
        // Brings the view's model up to date at once, so that a move of the current row happens
        // before the notices are checked.
        model->Flush();
        EXPECT_TRUE(selectionNotices.empty());
        EXPECT_EQ(tree.GetSelectedItem(), lisbon);
        // The view returns to the tree's selection later, from the event loop, so the test waits
        // for it.
        EXPECT_TRUE(cvtest::SpinUntil([&] { return qt->currentIndex() == model->IndexOf(lisbon); }))
            << "the view shows the tree's selection again";
    }
    EXPECT_EQ(tree.GetItemText(people), u"People");
}

// Keys reach the owner as TVN_KEYDOWN before the view moves; a double click as NM_DBLCLK with the item
// under the mouse, whose answer decides whether the view opens the item.
TEST(GuiTreeView, KeysAndDoubleClicksAreToldToTheOwner) {
    Owner owner;
    ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr, 0));
    CTreeCtrl tree;
    HTREEITEM people = tree.InsertItem(u"People");
    tree.InsertItem(u"Anna", people);
    HTREEITEM places = tree.InsertItem(u"Places");
    CTreeCtrlView view(tree);
    ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 300}, &owner, 3102));
    owner.GetWidget()->show();
    QTreeView *qt = view.GetTreeView();
    std::vector<std::pair<WORD, HTREEITEM>> keys;
    HTREEITEM clicked = nullptr;
    LRESULT dblclkAnswer = 0;
    owner.answer = [&](NMHDR *hdr) -> LRESULT {
        if (hdr->code == TVN_KEYDOWN) {
            EXPECT_EQ(hdr->idFrom, 3102u);
            // Reads the selection while the notice is being handled; that is how the test sees
            // whether the view had already moved.
            keys.emplace_back(reinterpret_cast<NMTVKEYDOWN *>(hdr)->wVKey, tree.GetSelectedItem());
        }
        if (hdr->code == NM_DBLCLK) {
            clicked = reinterpret_cast<NMTVCLICK *>(hdr)->hItem;
            return dblclkAnswer;
        }
        return 0;
    };

    tree.SelectItem(people);
    // The view follows the tree's selection with a delay. A Down key sent too early would start
    // from another row.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return qt->currentIndex() == view.GetModel()->IndexOf(people); }));
    qt->setFocus();
    QTest::keyClick(qt, Qt::Key_Down);
    QTest::keyClick(qt, Qt::Key_Return);
    ASSERT_EQ(keys.size(), 2u);
    // Down arrives while People is still selected. People is closed, so Anna is hidden and the
    // selection moves to Places, where Return is then told.
    EXPECT_EQ(keys[0], std::make_pair(WORD{0x28}, people)) << "told before the view moved";
    EXPECT_EQ(keys[1], std::make_pair(WORD{VK_RETURN}, places));
    EXPECT_EQ(tree.GetSelectedItem(), places);

    // A non-zero answer keeps the item closed; none lets the view open it. As from a mouse, the double
    // click follows a click.
    const QPoint at = qt->visualRect(view.GetModel()->IndexOf(people)).center();
    // The answer is read by the owner's function at the time of the notice, so changing it here
    // changes the next double click.
    dblclkAnswer = 1;
    QTest::mouseClick(qt->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(qt->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(clicked, people);
    // The plain click before it must not have been reported as a double click.
    EXPECT_EQ(owner.Count(NM_DBLCLK), 1u);
    EXPECT_FALSE(tree.GetItemState(people, TVIS_EXPANDED) & TVIS_EXPANDED);
    dblclkAnswer = 0;
    // Cleared so that the check below can't pass on the item left from the first double click.
    clicked = nullptr;
    QTest::mouseClick(qt->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(qt->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(clicked, people);
    // Opening has to show in the tree's own state as well as in the view, since program code asks
    // the tree.
    EXPECT_TRUE(tree.GetItemState(people, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(qt->isExpanded(view.GetModel()->IndexOf(people)));
}

TEST(GuiTreeView, DraggingAnItemAnnouncesItAndMakesItsPicture) {
    Owner owner;
    ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr, 0));
    CTreeCtrl tree;
    tree.InsertItem(u"People");
    HTREEITEM places = tree.InsertItem(u"Places");
    // Bold text is wider, so the picture made further down has to be measured in the item's font
    // and not in the view's plain one.
    tree.SetItemState(places, TVIS_BOLD, TVIS_BOLD);
    tree.SetItemData(places, 77);
    CTreeCtrlView view(tree);
    ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 300}, &owner, 3101));
    HTREEITEM dragged = nullptr;
    POINT at{};
    LPARAM data = 0;
    owner.answer = [&](NMHDR *hdr) -> LRESULT {
        if (hdr->code == TVN_BEGINDRAGW) {
            auto *nm = reinterpret_cast<NMTREEVIEWDRAGW *>(hdr);
            dragged = nm->nm.itemNew.hItem;
            data = nm->nm.itemNew.lParam;
            at = nm->ptDrag;
        }
        return 0;
    };
    QTreeView *qt = view.GetTreeView();
    const QPoint start = qt->visualRect(view.GetModel()->IndexOf(places)).center();
    // A press, one move of 30 pixels with the button held and a release. The move is longer than
    // Qt's usual drag distance, so it counts as a drag.
    QTest::mousePress(qt->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 30)),
                     qt->viewport()->mapToGlobal(QPointF(start + QPoint(0, 30))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(qt->viewport(), &move);
    QTest::mouseRelease(qt->viewport(), Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 30));
    EXPECT_EQ(dragged, places);
    EXPECT_EQ(data, 77);
    // The point reported is where the button went down, not where the mouse was when the drag was
    // noticed, so y is not 30 more.
    EXPECT_EQ(at.x, start.x());
    EXPECT_EQ(at.y, start.y());
    EXPECT_EQ(owner.Count(TVN_BEGINDRAGW), 1u);

    std::unique_ptr<CImageList> picture(view.CreateDragImage(places));
    ASSERT_TRUE(picture);
    QFont bold = qt->font();
    bold.setBold(true);
    // The bold width of the text is the least the picture may have; margins can add to it.
    EXPECT_GE(picture->GetImageSize().width(), QFontMetrics(bold).horizontalAdvance(QStringLiteral("Places")));
    // Without an item there is nothing to draw, and the answer is null.
    EXPECT_EQ(view.CreateDragImage(nullptr), nullptr);
}

} // namespace

// Where the style puts the item's check box, in the viewport's coordinates: where a user clicks to tick it.
static QPoint CheckBoxCentre(QTreeView *qt, const QModelIndex &index) {
    QStyleOptionViewItem option;
    option.initFrom(qt);
    option.rect = qt->visualRect(index);
    // The style gives the box a place only if the option says there is one. Text and its flag are
    // set too, because the parts of an item are laid out together.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = index.data().toString();
    return qt->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, qt).center();
}

// With TVS_CHECKBOXES every item shows a box. A click on the box flips it, as in the native tree, and leaves
// the selection as it was; a click on the label selects and leaves the box; an owner that answers the
// click keeps the box as it is, to set it itself.
TEST(GuiTreeView, AClickOnABoxFlipsItAndAClickOnTheLabelSelects) {
    Owner owner;
    ASSERT_TRUE(owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr, 0));
    CTreeCtrl tree;
    HTREEITEM plain = tree.InsertItem(u"Plain");
    HTREEITEM ticked = tree.InsertItem(u"Ticked");
    // Ticked before the view has the check box style: the state belongs to the tree and has to
    // appear once the style is set.
    tree.SetCheck(ticked, TRUE);
    CTreeCtrlView view(tree);
    ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 300}, &owner, 3101));
    owner.GetWidget()->show();
    QTreeView *qt = view.GetTreeView();
    QAbstractItemModel *model = view.GetModel();
    const QModelIndex first = model->index(0, 0);
    EXPECT_FALSE(model->data(first, Qt::CheckStateRole).isValid()) << "no box without the style";
    view.ModifyStyle(0, TVS_CHECKBOXES);
    EXPECT_EQ(model->data(first, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(model->data(model->index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    // Qt's own toggling stays off: the view's press decides.
    EXPECT_FALSE(model->flags(first) & Qt::ItemIsUserCheckable);
    // If Qt toggled the box as well, one click would flip it twice and seem to do nothing.
    EXPECT_FALSE(model->setData(first, Qt::Checked, Qt::CheckStateRole));

    std::vector<UINT> hits;
    // 0 leaves the click to the view, which flips the box; the test sets 1 further down to keep it
    // as it is.
    LRESULT answer = 0;
    owner.answer = [&](NMHDR *hdr) -> LRESULT {
        if (hdr->code != NM_CLICK)
            return 0;
        hits.push_back(reinterpret_cast<NMTVCLICK *>(hdr)->flags);
        return answer;
    };
    // The selection is put on the other item, so that a click on the first box which selected by
    // mistake would be noticed.
    tree.SelectItem(ticked);
    const auto click = [&](QPoint at) {
        QTest::mouseClick(qt->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    };
    // Quick clicks and one with a pause between press and release.
    click(CheckBoxCentre(qt, first));
    // The box of Plain starts clear, so the first click ticks it and the slower one below clears
    // it again.
    EXPECT_TRUE(tree.GetCheck(plain));
    EXPECT_EQ(tree.GetSelectedItem(), ticked) << "the box's click selects nothing";
    // The release comes 400 milliseconds after the press. The box must still flip exactly once,
    // however long the button is held.
    QTest::mousePress(qt->viewport(), Qt::LeftButton, Qt::NoModifier, CheckBoxCentre(qt, first));
    QTest::mouseRelease(qt->viewport(), Qt::LeftButton, Qt::NoModifier, CheckBoxCentre(qt, first), 400);
    EXPECT_FALSE(tree.GetCheck(plain));
    EXPECT_EQ(model->data(first, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // One notice for each of the two clicks, so neither press nor release is reported by itself.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0], TVHT_ONITEMSTATEICON) << "the owner hears where the click landed";

    RECT label{};
    ASSERT_TRUE(view.GetItemRect(plain, &label, TRUE));
    // The rectangle is relative to the control while the click is sent in viewport coordinates, so
    // the viewport's offset is taken off. TRUE asks for the label alone, without the box.
    click(QPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2) - qt->viewport()->pos());
    EXPECT_EQ(tree.GetSelectedItem(), plain);
    EXPECT_FALSE(tree.GetCheck(plain)) << "the label's click leaves the box";
    EXPECT_EQ(hits.back(), TVHT_ONITEMLABEL);

    answer = 1;
    // Ticked was checked from the start; with the answer 1 the click must not clear it.
    click(CheckBoxCentre(qt, model->index(1, 0)));
    EXPECT_TRUE(tree.GetCheck(ticked)) << "the owner took the click";
    // A state set by the program, with no click, has to reach the model in the same way.
    tree.SetCheck(plain, TRUE);
    EXPECT_EQ(model->data(first, Qt::CheckStateRole).toInt(), Qt::Checked);
}
