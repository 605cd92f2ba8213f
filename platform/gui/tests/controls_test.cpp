/*
 * Drives the tree, list and tab controls from both sides: changes made on the core objects must
 * show in the Qt widgets, and clicks or keys on the widgets must come back as core state and
 * parent notifications. For trees and lists the core control holds the data, and a separate view
 * object shows it through a Qt model that catches up while events run or when a test calls Flush.
 * The tab control has its row widget itself and asks its parent before a user changes the tab.
 * Click positions come from the widgets' own geometry, so fonts and styles may differ.
 */
#include "cvplatformgui/controls.h"
#include "cvplatformgui/popups.h"
#include "list_rows_model.h"
#include "tab_row.h"
#include "tree_item_model.h"

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include "cvtest/gui.h"

#include <thread>

namespace {

using cvtest::SpinUntil;

// Icons have no comparison of their own, so they are compared as pixels. Both sides are drawn at
// one size and put in one format, which leaves the picture as the only difference.
QImage IconImage(const QIcon &icon) {
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(GuiTreeModel, TreeFilledOnAWorkerShowsInItsView) {
    CTreeCtrl tree;
    CImageList images;
    ASSERT_TRUE(cvgui::LoadIconTable(images));
    // With 575 icons the valid indexes are 0 to 574, so the 574 used below is the last one.
    ASSERT_EQ(images.GetImageCount(), 575);
    CTreeCtrlView view(tree);
    ASSERT_TRUE(view.Create(WS_VISIBLE, RECT{0, 0, 300, 400}, nullptr, 1200));
    view.SetImageList(&images);

    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            const std::u16string text = u"Keyword " + QString::number(i).toStdU16String();
            HTREEITEM parent = tree.InsertItem(text.c_str(), i % 575, 574);
            for (int j = 0; j < 3; ++j)
                tree.InsertItem(u"child", 1, 1, parent);
            if (i % 10 == 0)
                tree.SetItemState(parent, TVIS_BOLD, TVIS_BOLD);
        }
        // The root item is the first top-level item, Keyword 0, which was inserted with image 0.
        // Its new image is checked below.
        tree.SetItemImage(tree.GetRootItem(), 574, 574);
    });
    worker.join();
    cvgui::TreeItemModel *model = view.GetModel();
    // The worker has finished, but the model may still have to take up its changes on this thread,
    // so the test waits for the row count before it looks at any row.
    ASSERT_TRUE(SpinUntil([&] { return model->rowCount() == 50; }));
    EXPECT_EQ(model->rowCount(model->index(7, 0)), 3);
    EXPECT_EQ(model->data(model->index(7, 0)).toString(), QStringLiteral("Keyword 7"));
    EXPECT_EQ(model->data(model->index(0, 0, model->index(7, 0))).toString(), QStringLiteral("child"));
    // Bold was set where the number divides by 10, so row 20 has it and its neighbour 21 does not.
    EXPECT_TRUE(model->data(model->index(20, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model->data(model->index(21, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(IconImage(model->data(model->index(0, 0), Qt::DecorationRole).value<QIcon>()),
              IconImage(images.GetIcon(574)));
    EXPECT_EQ(IconImage(model->data(model->index(33, 0), Qt::DecorationRole).value<QIcon>()),
              IconImage(images.GetIcon(33)));
    // Seven sibling steps from the first item lead to row 7, so the model must hand out the core
    // tree's own handle for that row.
    EXPECT_EQ(model->ItemOf(model->index(7, 0)),
              tree.GetNextSiblingItem(tree.GetNextSiblingItem(tree.GetNextSiblingItem(tree.GetNextSiblingItem(
                  tree.GetNextSiblingItem(tree.GetNextSiblingItem(tree.GetNextSiblingItem(tree.GetRootItem()))))))));

    // Deleting, renaming and sorting on the worker: the view follows.
    std::thread([&] {
        // This removes Keyword 0, so the next root item is Keyword 1, which gets the new name.
        // Sorting goes by text: the renamed item ends at row 48 of 49, and Keyword 10 comes first
        // because it sorts before Keyword 2.
        tree.DeleteItem(tree.GetRootItem());
        tree.SetItemText(tree.GetRootItem(), u"zzz first");
        tree.SortChildren(TVI_ROOT);
    }).join();
    ASSERT_TRUE(SpinUntil([&] { return model->rowCount() == 49; }));
    EXPECT_EQ(model->data(model->index(48, 0)).toString(), QStringLiteral("zzz first"));
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("Keyword 10"));
}

TEST(GuiTreeModel, ExpandingAndSelectingGoThroughTheCoreTree) {
    CTreeCtrl tree;
    HTREEITEM a = tree.InsertItem(u"a");
    HTREEITEM a1 = tree.InsertItem(u"a1", a);
    HTREEITEM b = tree.InsertItem(u"b");
    tree.InsertItem(u"b1", b);
    // The handler below captures this flag by reference, so the test can switch the veto on and
    // off. A result of 1 for the expanding notice refuses the expansion, and 0 lets it go on.
    bool refuseExpand = false;
    tree.SetNotifyHandler(
        [&](NMHDR *hdr) -> LRESULT { return hdr->code == TVN_ITEMEXPANDINGW && refuseExpand ? 1 : 0; });
    CTreeCtrlView view(tree);
    ASSERT_TRUE(view.Create(WS_VISIBLE, RECT{0, 0, 200, 200}, nullptr, 1201));
    QTreeView *qt = view.GetTreeView();
    cvgui::TreeItemModel *model = view.GetModel();
    ASSERT_EQ(model->rowCount(), 2);

    qt->expand(model->IndexOf(a));
    EXPECT_TRUE(tree.GetItemState(a, TVIS_EXPANDED) & TVIS_EXPANDED);
    refuseExpand = true;
    // The request starts in the Qt view, so after a refusal the view itself must be closed again,
    // not just the core item.
    qt->expand(model->IndexOf(b));
    EXPECT_FALSE(qt->isExpanded(model->IndexOf(b))) << "the owner refused";
    refuseExpand = false;

    // Selection is tested in both directions: first a change in the Qt view reaches the core tree,
    // then SelectItem on the core tree reaches the view.
    qt->selectionModel()->setCurrentIndex(model->IndexOf(a1), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(tree.GetSelectedItem(), a1);
    tree.SelectItem(b);
    // Flush brings the pending core changes into the view now, so the check does not depend on
    // when events run.
    model->Flush();
    EXPECT_EQ(qt->currentIndex(), model->IndexOf(b));
    tree.Expand(b, TVE_EXPAND);
    model->Flush();
    EXPECT_TRUE(qt->isExpanded(model->IndexOf(b)));
}

TEST(GuiListView, SelectionIsTheRowsSelectedState) {
    CListCtrl list;
    for (int i = 0; i < 10; ++i) {
        const std::u16string text = u"row " + QString::number(i).toStdU16String();
        list.InsertItem(i, text.c_str());
        // The data runs from 100 for row 0 down to 91 for row 9, against the row order, so that
        // sorting by it later turns the list around.
        list.SetItemData(i, static_cast<DWORD_PTR>(100 - i));
    }
    CListCtrlView view(list);
    ASSERT_TRUE(view.Create(WS_VISIBLE, RECT{0, 0, 300, 400}, nullptr, 1300));
    view.InsertColumn(0, u"Name", LVCFMT_LEFT, 120);
    view.InsertColumn(1, u"Size", LVCFMT_LEFT, 60);
    QTableView *qt = view.GetTableView();
    ASSERT_EQ(view.GetModel()->rowCount(), 10);
    EXPECT_EQ(view.GetModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));

    // Clicks as the user makes them.
    auto clickRow = [&](int row, Qt::KeyboardModifiers mods) {
        // An item view takes its mouse events on the viewport, and visualRect gives its rectangle
        // in the viewport's coordinates.
        QTest::mouseClick(qt->viewport(), Qt::LeftButton, mods,
                          qt->visualRect(view.GetModel()->index(row, 0)).center());
    };
    // A plain click selects row 2 alone, and the two Control clicks add rows 5 and 7, which makes
    // three.
    clickRow(2, Qt::NoModifier);
    clickRow(5, Qt::ControlModifier);
    clickRow(7, Qt::ControlModifier);
    EXPECT_EQ(list.GetSelectedCount(), 3u);
    EXPECT_EQ(static_cast<UINT>(qt->selectionModel()->selectedRows().size()), list.GetSelectedCount());
    // Starting from -1 searches from the top, so the lowest selected row is found.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);

    // Code selects a row: the view shows it.
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    view.GetModel()->Flush();
    EXPECT_TRUE(qt->selectionModel()->isRowSelected(0, QModelIndex()));
    // Row 0 joins rows 2, 5 and 7; a selection made by code adds to the user's.
    EXPECT_EQ(qt->selectionModel()->selectedRows().size(), 4);

    // Sorting compares item data; the rows' texts and selection move with them.
    list.SortItems([](LPARAM a, LPARAM b, LPARAM) { return a < b ? -1 : a > b ? 1 : 0; }, 0);
    view.GetModel()->Flush();
    EXPECT_EQ(view.GetModel()->data(view.GetModel()->index(0, 0)).toString(), QStringLiteral("row 9"));
    EXPECT_TRUE(qt->selectionModel()->isRowSelected(9, QModelIndex())); // row 0 went last
    // Each row r moved to 9 - r, so the selected rows 0, 2, 5 and 7 are now 9, 7, 4 and 2, and
    // both sides must still count four.
    EXPECT_EQ(static_cast<UINT>(qt->selectionModel()->selectedRows().size()), list.GetSelectedCount());

    RECT rc;
    ASSERT_TRUE(view.GetItemRect(4, &rc));
    EXPECT_EQ(view.HitTest(POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}), 4);
    // The rows end at 9, so index 10 has no rectangle and the call reports failure.
    EXPECT_FALSE(view.GetItemRect(10, &rc));

    // A wheel passed on by the frame (routed flag set) scrolls the list as Qt's own wheel would.
    for (int i = 0; i < 200; ++i)
        list.InsertItem(list.GetItemCount(), u"more");
    view.GetModel()->Flush();
    // A low view with 210 rows needs a scroll bar. Without a range to scroll in, the wheel check
    // below could prove nothing.
    qt->resize(300, 200);
    QTest::qWait(1);
    ASSERT_GT(qt->verticalScrollBar()->maximum(), 0);
    const QPoint global = qt->mapToGlobal(QPoint(10, 10));
    const int before = qt->verticalScrollBar()->value();
    // The high word of wParam holds the signed wheel step and lParam the screen position, hence
    // the mapping to global coordinates. A negative step turns the wheel towards the user, so the
    // scroll bar's value must grow.
    view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_WHEEL_ROUTED, static_cast<WORD>(-WHEEL_DELTA)),
                     MAKELPARAM(static_cast<WORD>(global.x()), static_cast<WORD>(global.y())));
    EXPECT_GT(qt->verticalScrollBar()->value(), before);

    // No Flush comes between the two deletions, so the model has to follow a removed row and an
    // emptied list in one go.
    list.DeleteItem(3);
    list.DeleteAllItems();
    view.GetModel()->Flush();
    EXPECT_EQ(view.GetModel()->rowCount(), 0);
}

// Parent window that records what its tab control reports: notification codes in the order they
// come, clicks, and the window named in each capture change. With refuse set it vetoes the user's
// changes of tab.
class TabParent : public CWnd {
public:
    std::vector<UINT> codes;
    bool refuse = false;
    void OnChanging(NMHDR *hdr, LRESULT *result) {
        // The code is recorded even when the change is refused. A nonzero result keeps the current
        // tab.
        codes.push_back(hdr->code);
        *result = refuse ? 1 : 0;
    }
    void OnChange(NMHDR *hdr, LRESULT *) { codes.push_back(hdr->code); }
    void OnClick(NMHDR *, LRESULT *) { ++clicks; }
    LRESULT OnCaptureChanged(WPARAM, LPARAM lParam) {
        captureTakers.push_back(reinterpret_cast<HWND>(lParam));
        return 0;
    }
    int clicks = 0;
    std::vector<HWND> captureTakers;
    DECLARE_MESSAGE_MAP()
};
// The id 1400 must match the one the tests pass to CTabCtrl::Create, or none of the notifications
// would reach these handlers.
BEGIN_MESSAGE_MAP(TabParent, CWnd)
ON_NOTIFY(TCN_SELCHANGING, 1400, OnChanging)
ON_NOTIFY(TCN_SELCHANGE, 1400, OnChange)
ON_NOTIFY(NM_CLICK, 1400, OnClick)
ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
END_MESSAGE_MAP()

TEST(GuiTabCtrl, CurrentTabFollowsClicksAndTheParentsVeto) {
    TabParent parent;
    ASSERT_TRUE(parent.Create(nullptr, u"tabs", WS_VISIBLE, RECT{0, 0, 400, 100}, nullptr, 0));
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 30}, &parent, 1400));
    for (const char16_t *t : {u"People", u"Places", u"Events"})
        tabs.InsertItem(tabs.GetItemCount(), t);
    // The first tab inserted becomes current by itself, and SetCurSel then returns that former
    // index, 0.
    EXPECT_EQ(tabs.GetCurSel(), 0);
    EXPECT_EQ(tabs.SetCurSel(1), 0);
    EXPECT_TRUE(parent.codes.empty()) << "selecting from code notifies nobody";

    cvgui::TabRow *bar = tabs.GetTabRow();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
    EXPECT_EQ(tabs.GetCurSel(), 2);
    // The parent is asked before the change and told after it, so the order of the two codes
    // matters.
    EXPECT_EQ(parent.codes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));

    parent.refuse = true;
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    EXPECT_EQ(tabs.GetCurSel(), 2);
    // The row widget must stay at 2 as well; otherwise the tab drawn as current would differ from
    // the one the control reports.
    EXPECT_EQ(bar->currentIndex(), 2);

    TCHITTESTINFO hit{POINT{bar->tabRect(1).center().x(), bar->tabRect(1).center().y()}};
    EXPECT_EQ(tabs.HitTest(&hit), 1);
    EXPECT_EQ(hit.flags, TCHT_ONITEM);
    EXPECT_EQ(tabs.GetItemText(1), u"Places");
    EXPECT_EQ(tabs.GetRowCount(), 1);
    EXPECT_EQ(tabs.SendMessage(TCM_GETCURSEL, 0, 0), bar->currentIndex());

    // The keyboard asks the parent too.
    parent.refuse = false;
    parent.codes.clear();
    bar->setFocus();
    // The key moves from tab 2 to its left neighbour, tab 1, and sends the same pair of notices as
    // a click.
    QTest::keyClick(bar, Qt::Key_Left);
    EXPECT_EQ(tabs.GetCurSel(), 1);
    EXPECT_EQ(parent.codes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
}

TEST(GuiTabCtrl, ASingleRowThatDoesNotFitScrollsByWholeTabs) {
    TabParent parent;
    ASSERT_TRUE(parent.Create(nullptr, u"tabs", WS_VISIBLE, RECT{0, 0, 400, 100}, nullptr, 0));
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 30}, &parent, 1400));
    for (int i = 0; i < 12; ++i)
        tabs.InsertItem(i, (u"Album " + QString::number(i).toStdU16String()).c_str());
    cvgui::TabRow *row = tabs.GetTabRow();
    RECT scroller;
    ASSERT_TRUE(tabs.GetScrollerRect(&scroller));
    // The control is 300 wide, so the scroller ends flush with its right edge.
    EXPECT_EQ(scroller.right, 300);
    EXPECT_EQ(tabs.GetScrollerPos(), 0);

    tabs.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 3), 0);
    // The scroller counts tabs, not pixels: at position 3 the fourth tab begins at x 0, and a hit
    // near the left edge finds index 3.
    EXPECT_EQ(tabs.GetScrollerPos(), 3);
    EXPECT_EQ(row->tabRect(3).left(), 0);
    TCHITTESTINFO hit{POINT{5, 5}};
    EXPECT_EQ(tabs.HitTest(&hit), 3);
    const QList<QToolButton *> arrows = row->findChildren<QToolButton *>();
    ASSERT_EQ(arrows.size(), 2);
    QTest::mouseClick(arrows[0], Qt::LeftButton);
    EXPECT_EQ(tabs.GetScrollerPos(), 2) << "the left arrow";
    QTest::mouseClick(arrows[1], Qt::LeftButton);
    EXPECT_EQ(tabs.GetScrollerPos(), 3) << "the right arrow";
    // It goes no further than where the last tab shows beside the scroller.
    tabs.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40), 0);
    const int last = tabs.GetScrollerPos();
    EXPECT_LE(row->tabRect(11).right(), scroller.left);
    // Together the two checks pin down the last position. Tab 11 ends before the scroller, but one
    // step less would shift it right by the width of tab last - 1 and make it reach the scroller.
    EXPECT_GE(row->tabRect(11).right() + row->tabRect(last - 1).width(), scroller.left);

    // A click on a tab tells the parent once the button goes up.
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->tabRect(last).center());
    EXPECT_EQ(parent.clicks, 1);

    // Wide enough for every tab: no scroller.
    tabs.MoveWindow(0, 0, 2000, 30);
    // The scroller may go away only after the resize has been handled, so the test waits until
    // GetScrollerRect reports that there is none.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !tabs.GetScrollerRect(&scroller); }));
    EXPECT_EQ(tabs.GetScrollerPos(), 0);
    EXPECT_EQ(row->tabRect(0).left(), 0);

    // The window that loses the capture hears who took it.
    parent.SetCapture();
    tabs.SetCapture();
    CWnd::ReleaseCapture();
    // The parent loses the capture to the tabs and hears their handle. The release that follows
    // concerns the tabs, so the parent gets no second entry.
    EXPECT_EQ(parent.captureTakers, std::vector<HWND>{tabs.GetSafeHwnd()});
    parent.SetCapture();
    CWnd::ReleaseCapture();
    // This time the parent held the capture itself and nobody took it over, so the window named is
    // null.
    EXPECT_EQ(parent.captureTakers, (std::vector<HWND>{tabs.GetSafeHwnd(), nullptr}));
}

TEST(GuiTabCtrl, MultipleRowsWrapAndKeepTheCurrentRowNextToThePages) {
    TabParent parent;
    ASSERT_TRUE(parent.Create(nullptr, u"tabs", WS_VISIBLE, RECT{0, 0, 400, 200}, nullptr, 0));
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE | TCS_MULTILINE, RECT{0, 0, 260, 120}, &parent, 1400));
    for (int i = 0; i < 12; ++i) {
        const std::u16string text = u"Album " + QString::number(i).toStdU16String();
        // The parameter is 500 plus the index, so tab 7 can be recognised below by 507.
        tabs.InsertItem(TCIF_TEXT | TCIF_PARAM, i, text.c_str(), -1, 500 + i);
    }
    cvgui::TabRow *row = tabs.GetTabRow();
    const int rows = tabs.GetRowCount();
    // How many rows there are depends on the font, so the test asks for more than one and computes
    // the rest from the count.
    ASSERT_GT(rows, 1);
    EXPECT_EQ(tabs.SendMessage(TCM_GETROWCOUNT, 0, 0), rows);
    // No tab crosses the right edge, and every tab has its place.
    const int rowHeight = row->tabRect(0).height();
    for (int i = 0; i < 12; ++i) {
        // The control is 260 wide and QRect::right() names the last pixel inside, so 259 is the
        // limit.
        EXPECT_LE(row->tabRect(i).right(), 259) << i;
        TCHITTESTINFO hit{POINT{row->tabRect(i).center().x(), row->tabRect(i).center().y()}};
        EXPECT_EQ(tabs.HitTest(&hit), i);
        EXPECT_EQ(hit.flags, TCHT_ONITEM);
    }
    // This point lies five pixels below the last row of tabs, where the pages would be.
    TCHITTESTINFO outside{POINT{5, rows * rowHeight + 5}};
    EXPECT_EQ(tabs.HitTest(&outside), -1);
    EXPECT_EQ(outside.flags, TCHT_NOWHERE);
    // The current tab's row is the bottom one.
    EXPECT_EQ(row->tabRect(0).top(), (rows - 1) * rowHeight);

    // Clicking a tab of another row brings that row down.
    const int pick = 11;
    // The tab must start in a row other than the bottom one, or the click would show no movement.
    ASSERT_LT(row->tabRect(pick).top(), (rows - 1) * rowHeight);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->tabRect(pick).center());
    EXPECT_EQ(tabs.GetCurSel(), pick);
    EXPECT_EQ(tabs.SendMessage(TCM_GETCURSEL, 0, 0), row->currentIndex());
    EXPECT_EQ(row->tabRect(pick).top(), (rows - 1) * rowHeight);

    TCITEMW item;
    item.mask = TCIF_PARAM;
    ASSERT_TRUE(tabs.GetItem(7, &item));
    EXPECT_EQ(item.lParam, 507);
    // A text longer than the caller's buffer is cut, and still terminated.
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    item.mask = TCIF_TEXT;
    item.pszText = small;
    item.cchTextMax = 4;
    ASSERT_TRUE(tabs.GetItem(7, &item));
    // The size of 4 includes the terminator, so three characters of "Album 7" fit.
    EXPECT_EQ(std::u16string(small), u"Alb");
    EXPECT_FALSE(tabs.GetItem(12, &item));

    // Back to one row.
    tabs.ModifyStyle(TCS_MULTILINE, 0);
    EXPECT_EQ(tabs.GetRowCount(), 1);
    // ModifyStyle takes the styles to remove first. With a single row left, the chosen tab sits at
    // the top instead of in a bottom row.
    EXPECT_EQ(row->tabRect(pick).top(), 0);
}

} // namespace
