// The extended report list under load: inserting rows of six columns, sorting them by a column and
// hiding and showing a column, on Qt's offscreen platform, each step followed by a paint of the view.
// Argument: the number of rows (10000 by default).
#include "controls/list_ctrl_ex.h"

#include <QApplication>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void Paint(CListCtrlEx &list) {
    QApplication::processEvents();
    list.GetTableView()->viewport()->repaint();
}

// By the owner's value, descending, as the panes sort by a column.
int Descending(LPARAM a, LPARAM b, LPARAM) {
    return a < b ? 1 : a > b ? -1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    QApplication app(argc, argv);
    CWnd owner;
    owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 800, 600}, nullptr, 0);
    CListCtrlEx list;
    list.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 800, 600}, &owner, 1);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP | LVS_EX_INFOTIP | LVS_EX_HEADERDRAGDROP);
    list.TintSortColumn(TRUE, 0);
    list.SetLeftmostColumnLabel(TRUE);
    for (int c = 0; c < 6; ++c)
        list.InsertColumn(c, (u"Column " + std::u16string(1, static_cast<char16_t>(u'A' + c))).c_str(), LVCFMT_LEFT,
                          110);
    list.SetColumnHideable(3, TRUE);

    auto start = Clock::now();
    for (int r = 0; r < rows; ++r) {
        const std::u16string label = u"IMG_" + QString::number(r).toStdU16String() + u".jpg";
        LVITEMW item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = r;
        item.pszText = const_cast<LPWSTR>(label.c_str());
        item.lParam = (r * 7919) % rows;
        list.InsertItem(&item);
        for (int c = 1; c < 6; ++c) {
            const std::u16string cell = QString::number(r * 10 + c).toStdU16String();
            list.SetItemText(r, c, cell.c_str());
        }
    }
    Paint(list);
    const double insert = Seconds(start);

    start = Clock::now();
    list.SetSortColumn(-2);
    list.SortItems(Descending, 0);
    Paint(list);
    const double sort = Seconds(start);

    start = Clock::now();
    list.ShowColumn(3, FALSE);
    Paint(list);
    list.ShowColumn(3, TRUE);
    Paint(list);
    const double hideShow = Seconds(start);

    std::printf("rows: %d, columns: 6\n", rows);
    std::printf("insert (text in every cell): %.3f s, %.0f rows/s\n", insert, rows / insert);
    std::printf("sort by a column: %.3f s, %.0f rows/s\n", sort, rows / sort);
    std::printf("hide and show a column: %.3f s, %.0f rows/s\n", hideShow, rows / hideShow);
    list.DestroyWindow();
    owner.DestroyWindow();
    return 0;
}
