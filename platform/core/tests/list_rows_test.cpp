/*
 * Checks the list control's row model without a window: rows with subitem texts and data,
 * selection and focus, searching, sorting and change notices. Rows are addressed by index, and
 * indexes shift with each insertion, deletion or sort, so many checks follow a row by its label or
 * item data to show that its state moved with it. Each test builds its own list, and the expected
 * indexes depend on the calls made before them.
 */
#include "cvplatform/list_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cvplat::ListChange;
using cvplat::ListChangeKind;

namespace {

std::string Labels(const CListCtrl &list) {
    std::string out;
    for (int i = 0; i < list.GetItemCount(); ++i) {
        const std::u16string t = list.GetItemText(i, 0);
        out += (out.empty() ? "" : " ") + std::string(t.begin(), t.end());
    }
    return out;
}

// Rows "r0".."r<n-1>" with item data 100 + index.
void Fill(CListCtrl &list, int n) {
    for (int i = 0; i < n; ++i) {
        const std::string label = "r" + std::to_string(i);
        const std::u16string wide(label.begin(), label.end());
        list.InsertItem(i, wide.c_str());
        // Data 100 + index lets a test recognise a row after its index has changed.
        list.SetItemData(i, static_cast<DWORD_PTR>(100 + i));
    }
}

} // namespace

TEST(ListRows, InsertDeleteAndSubitemTexts) {
    CListCtrl list;
    EXPECT_EQ(list.InsertItem(0, u"b"), 0);
    EXPECT_EQ(list.InsertItem(0, u"a"), 0);
    EXPECT_EQ(list.InsertItem(99, u"d", 4), 2); // past the end appends
    EXPECT_EQ(list.InsertItem(2, u"c"), 2);
    EXPECT_EQ(list.InsertItem(-1, u"x"), -1);
    EXPECT_EQ(Labels(list), "a b c d");

    EXPECT_TRUE(list.SetItemText(1, 3, u"b3"));
    EXPECT_EQ(list.GetItemText(1, 3), u"b3");
    EXPECT_EQ(list.GetItemText(1, 2), u""); // columns in between are empty
    EXPECT_EQ(list.GetItemText(1, 9), u"");
    EXPECT_FALSE(list.SetItemText(7, 0, u"x"));
    EXPECT_FALSE(list.SetItemText(0, -1, u"x"));

    LVITEMW item;
    WCHAR buf[3];
    // The mask names the fields to fill; the text goes into the caller's buffer, whose size counts
    // the NUL, so 3 units hold two letters.
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = 3;
    item.pszText = buf;
    item.cchTextMax = 3;
    list.SetItemText(3, 0, u"dddd");
    list.SetItemData(3, 77);
    EXPECT_TRUE(list.GetItem(&item));
    EXPECT_EQ(std::u16string(buf), u"dd"); // cut to the buffer
    // The image was given to d when it was row 2; inserting c moved it to row 3 with its image.
    EXPECT_EQ(item.iImage, 4);
    EXPECT_EQ(item.lParam, 77);

    EXPECT_TRUE(list.DeleteItem(1));
    EXPECT_EQ(Labels(list), "a c dddd");
    EXPECT_FALSE(list.DeleteItem(3));
    EXPECT_EQ(list.GetItemData(2), 77u);
    // A row that does not exist gives 0, which looks the same as a row with data 0.
    EXPECT_EQ(list.GetItemData(3), 0u);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(ListRows, SelectionFocusAndNextItem) {
    CListCtrl list;
    Fill(list, 6);
    for (int i : {1, 3, 4})
        list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 3u);

    // Walk the selection as the thumbstrip does: from -1, one step per selected row.
    std::vector<int> walked;
    // GetNextItem searches after the index it is given, so feeding back each result visits every
    // selected row once, and -1 starts before row 0.
    for (int i = list.GetNextItem(-1, LVNI_SELECTED); i != -1; i = list.GetNextItem(i, LVNI_SELECTED))
        walked.push_back(i);
    EXPECT_EQ(walked, (std::vector<int>{1, 3, 4}));

    list.SetItemState(3, LVIS_FOCUSED, LVIS_FOCUSED);
    // One row at most has the focus, so giving it to row 4 takes it from row 3, which stays
    // selected.
    list.SetItemState(4, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    EXPECT_EQ(list.GetItemState(3, LVIS_FOCUSED), 0u); // focus moved on
    struct Case {
        int from;
        int flags;
        int expected;
    } cases[] = {
        {-1, LVNI_ALL, 0},     {0, LVNI_ALL, 1},       {5, LVNI_ALL, -1},
        {-1, LVNI_FOCUSED, 4}, {4, LVNI_FOCUSED, -1},  {-1, LVNI_FOCUSED | LVNI_SELECTED, 4},
        {1, LVNI_SELECTED, 3}, {-5, LVNI_SELECTED, 1},
    };
    // Flags combine: with both set a row must be focused and selected, which fits row 4 alone. The
    // starting row is not considered, so searching for the focus from 4 finds nothing, and a start
    // below -1 counts as -1.
    for (const Case &c : cases)
        EXPECT_EQ(list.GetNextItem(c.from, c.flags), c.expected) << c.from << " " << c.flags;

    // -1 applies to every row: clear the selection, keep the focus.
    EXPECT_TRUE(list.SetItemState(-1, 0, LVIS_SELECTED));
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 4);
    // The mask says which bits to change and the state gives their new values. The focus bit is in
    // the mask but not in the state, so all six rows become selected and the focus is cleared.
    EXPECT_TRUE(list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(list.GetSelectedCount(), 6u);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), -1);
    // Row 6 is one past the last of six.
    EXPECT_FALSE(list.SetItemState(6, LVIS_SELECTED, LVIS_SELECTED));

    // State travels with its row when rows come and go.
    list.SetItemState(-1, 0, LVIS_SELECTED);
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    // The selected row r2 moves from 2 to 3 here, and deleting r0 at index 1 brings it back to 2;
    // its data 102 confirms that it is the same row.
    list.InsertItem(0, u"new");
    list.DeleteItem(1);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(list.GetItemData(2), 102u);
}

TEST(ListRows, FindItemByDataOrLabel) {
    CListCtrl list;
    for (const char16_t *s : {u"IMG_0001.jpg", u"img_0002.jpg", u"notes.txt", u"IMG_0001.JPG"})
        list.InsertItem(list.GetItemCount(), s);
    // The rows get 10, 20, 30 and 40, so data 30 belongs to row 2.
    for (int i = 0; i < 4; ++i)
        list.SetItemData(i, static_cast<DWORD_PTR>(10 * (i + 1)));
    struct Case {
        UINT flags;
        const char16_t *text;
        LPARAM data;
        int start;
        int expected;
    } cases[] = {
        {LVFI_PARAM, nullptr, 30, -1, 2},
        {LVFI_PARAM, nullptr, 30, 2, -1},            // the search starts after nStart
        {LVFI_PARAM | LVFI_WRAP, nullptr, 30, 2, 2}, // wraps round to the start
        {LVFI_PARAM, nullptr, 99, -1, -1},
        {LVFI_STRING, u"img_0001.jpg", 0, -1, 0}, // case aside
        {LVFI_STRING, u"img_0001.jpg", 0, 0, 3},
        {LVFI_STRING, u"img_0001", 0, -1, -1}, // whole label without LVFI_PARTIAL
        {LVFI_STRING | LVFI_PARTIAL, u"img_000", 0, 0, 1},
        {LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP, u"IMG", 0, 3, 0},
        {LVFI_STRING | LVFI_PARTIAL, u"zzz", 0, -1, -1},
        {LVFI_STRING, u"notes.txt", 0, 99, -1},
    };
    // With wrapping, the search goes on from row 0 after the last row, so IMG from 3 finds row 0.
    // Without it, a start past the end, such as 99, finds nothing even though the label exists.
    for (const Case &c : cases) {
        LVFINDINFOW find;
        find.flags = c.flags;
        find.psz = c.text;
        find.lParam = c.data;
        EXPECT_EQ(list.FindItem(&find, c.start), c.expected) << c.flags << " " << c.start;
    }
    EXPECT_EQ(list.FindItem(nullptr), -1);
}

TEST(ListRows, SortItemsByData) {
    CListCtrl list;
    // Rows a to e get these values. In order they are 1, 3, 3, 5, 9, that is e, b, d, a, c, with b
    // before d as they came.
    const int data[] = {5, 3, 9, 3, 1};
    for (int i = 0; i < 5; ++i) {
        const std::u16string label(1, static_cast<char16_t>(u'a' + i));
        list.InsertItem(i, label.c_str());
        list.SetItemData(i, static_cast<DWORD_PTR>(data[i]));
    }
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    // The comparison is handed the item data of two rows, not their indexes.
    EXPECT_TRUE(list.SortItems([](LPARAM a, LPARAM b, LPARAM) { return a < b ? -1 : a > b ? 1 : 0; }, 0));
    EXPECT_EQ(Labels(list), "e b d a c"); // equal data keep their order
    // Row c was selected at index 2 and takes its selection along to 4.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 4);
    EXPECT_FALSE(list.SortItems(nullptr, 0));
}

TEST(ListRows, ChangeNoticesInOrder) {
    CListCtrl list;
    std::vector<ListChange> seen;
    // Notes every notice in the order it arrives, to be compared with the list below.
    list.AddChangeObserver([&](const ListChange &c) { seen.push_back(c); });
    list.InsertItem(0, u"a");
    list.InsertItem(0, u"b");
    list.SetItemText(1, 2, u"size");
    list.SetItemText(1, 2, u"size"); // unchanged: no notice
    list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
    // Row 0 has the focus, so this one call sends two notices: row 0 loses it, then row 1 gains
    // focus and selection together.
    list.SetItemState(1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    list.DeleteItem(0);
    // Everything compares equal and a single row is left, yet a sort is still reported.
    list.SortItems([](LPARAM, LPARAM, LPARAM) { return 0; }, 0);
    list.DeleteAllItems();
    struct Expect {
        ListChangeKind kind;
        int index, subItem;
        // The bits tell which state changed, not its new value: gaining and losing the focus give
        // the same LVIS_FOCUSED.
        UINT mask, bits;
    } expected[] = {
        {ListChangeKind::Inserted, 0, 0, 0, 0},
        {ListChangeKind::Inserted, 0, 0, 0, 0},
        {ListChangeKind::Changed, 1, 2, LVIF_TEXT, 0},
        {ListChangeKind::Changed, 0, 0, LVIF_STATE, LVIS_FOCUSED},
        {ListChangeKind::Changed, 0, 0, LVIF_STATE, LVIS_FOCUSED}, // focus leaves row 0 first
        {ListChangeKind::Changed, 1, 0, LVIF_STATE, LVIS_FOCUSED | LVIS_SELECTED},
        {ListChangeKind::Deleted, 0, 0, 0, 0},
        {ListChangeKind::Sorted, -1, 0, 0, 0},
        {ListChangeKind::AllDeleted, -1, 0, 0, 0},
    };
    // An ASSERT, because the loop uses the index of one list for the other.
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].kind, expected[i].kind) << i;
        EXPECT_EQ(seen[i].index, expected[i].index) << i;
        EXPECT_EQ(seen[i].subItem, expected[i].subItem) << i;
        EXPECT_EQ(seen[i].mask, expected[i].mask) << i;
        EXPECT_EQ(seen[i].stateBits, expected[i].bits) << i;
    }
}
