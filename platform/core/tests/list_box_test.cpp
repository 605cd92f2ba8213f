/*
 * Checks the list box model without a window: entries with their data, multiple selection, change
 * notices and sorted adding. The helpers Entries and Selected turn the state of a box into plain
 * values that a test can compare in one line. Entries also checks that GetText and GetTextLen
 * agree.
 */
#include "cvplatform/list_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cvplat::ListBoxChange;
using cvplat::ListBoxChangeKind;

namespace {

std::string Entries(const CListBox &box) {
    std::string out;
    for (int i = 0; i < box.GetCount(); ++i) {
        std::u16string text;
        EXPECT_EQ(box.GetText(i, text), box.GetTextLen(i));
        // Narrows unit by unit, so it suits ASCII texts only.
        out += (out.empty() ? "" : " ") + std::string(text.begin(), text.end());
    }
    return out;
}

std::vector<int> Selected(const CListBox &box) {
    // Two places more than GetSelCount promises, filled with -9, so that surplus items from
    // GetSelItems would show up in the comparison.
    std::vector<int> out(static_cast<std::size_t>(box.GetSelCount()) + 2, -9);
    out.resize(static_cast<std::size_t>(box.GetSelItems(static_cast<int>(out.size()), out.data())));
    return out;
}

} // namespace

TEST(ListBox, EntriesKeepTextsAndPointerSizedData) {
    CListBox box;
    EXPECT_EQ(box.AddString(u"b"), 0);
    EXPECT_EQ(box.InsertString(0, u"a"), 0);
    EXPECT_EQ(box.InsertString(-1, u"c"), 2);
    // With three entries index 3 would still append, but 4 leaves a gap and is refused.
    EXPECT_EQ(box.InsertString(4, u"x"), LB_ERR);
    EXPECT_EQ(Entries(box), "a b c");

    const DWORD_PTR wide = static_cast<DWORD_PTR>(0x123456789abcULL);
    EXPECT_EQ(box.SetItemData(2, wide), LB_OKAY);
    // All bits set is valid data, although it equals LB_ERR when read as a signed number.
    EXPECT_EQ(box.SetItemData(1, static_cast<DWORD_PTR>(-1)), LB_OKAY);
    EXPECT_EQ(box.GetItemData(2), wide);
    EXPECT_EQ(static_cast<INT_PTR>(box.GetItemData(1)), -1);
    EXPECT_EQ(box.SetItemData(3, 1), LB_ERR);
    // The search starts after the given index and ignores case. From 1, as in the next line, it
    // tries 2, then 0, and ends at 1 itself.
    EXPECT_EQ(box.FindStringExact(-1, u"B"), 1);
    EXPECT_EQ(box.FindStringExact(1, u"b"), 1) << "wraps around";
    EXPECT_EQ(box.FindStringExact(-1, u"bb"), LB_ERR);

    // Returns the number of entries left, not an index.
    EXPECT_EQ(box.DeleteString(0), 2);
    EXPECT_EQ(box.GetItemData(1), wide) << "data moves with its entry";
    EXPECT_EQ(box.DeleteString(2), LB_ERR);
    box.ResetContent();
    EXPECT_EQ(box.GetCount(), 0);
}

TEST(ListBox, MultipleSelectionByRangesAndSingleEntries) {
    CListBox box;
    for (const char16_t *t : {u"a", u"b", u"c", u"d", u"e"})
        box.AddString(t);
    std::vector<ListBoxChange> changes;
    box.AddChangeObserver([&](const ListBoxChange &c) { changes.push_back(c); });

    EXPECT_EQ(box.SelItemRange(TRUE, 3, 1), LB_OKAY) << "either order";
    EXPECT_EQ(Selected(box), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(box.SetSel(0), LB_OKAY);
    EXPECT_EQ(box.SelItemRange(FALSE, 2, 2), LB_OKAY);
    EXPECT_EQ(Selected(box), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(box.GetSel(2), 0);
    EXPECT_EQ(box.GetSel(3), 1);
    EXPECT_EQ(box.GetSel(5), LB_ERR);
    EXPECT_EQ(box.SelItemRange(TRUE, 0, 5), LB_ERR);
    EXPECT_EQ(Selected(box), (std::vector<int>{0, 1, 3})) << "a bad range changes nothing";

    int first = -1;
    EXPECT_EQ(box.GetSelItems(1, &first), 1) << "no more than asked";
    EXPECT_EQ(first, 0);

    // Of the selected 0, 1 and 3, entry 1 goes and 3 moves down to 2.
    EXPECT_EQ(box.DeleteString(1), 4);
    EXPECT_EQ(Selected(box), (std::vector<int>{0, 2})) << "selections move with their entries";

    changes.clear();
    // Replaces the whole selection, 0 and 2, yet must send a single notice.
    EXPECT_EQ(box.SetCurSel(3), 3);
    EXPECT_EQ(Selected(box), (std::vector<int>{3}));
    EXPECT_EQ(box.GetCurSel(), 3);
    ASSERT_EQ(changes.size(), 1u) << "one notice for one change of the selection";
    EXPECT_EQ(changes[0].kind, ListBoxChangeKind::SelectionChanged);
    box.SetSel(3);
    EXPECT_EQ(changes.size(), 1u) << "selecting the selected is no change";

    // Index -1 addresses all entries.
    EXPECT_EQ(box.SetSel(-1, FALSE), LB_OKAY);
    EXPECT_EQ(box.GetSelCount(), 0);
    EXPECT_EQ(box.GetCurSel(), LB_ERR);
    EXPECT_EQ(box.SetCurSel(9), LB_ERR);
}

TEST(ListBox, ASortedModelAddsInTextOrderIgnoringCase) {
    CListBox box;
    box.SetSorted(TRUE);
    // The first letter is kept as data, so that Apple and apple can be told apart after sorting.
    for (const char16_t *text : {u"pear", u"Apple", u"fig", u"apple", u"Zest"})
        box.SetItemData(box.AddString(text), text[0]);
    // Equal texts keep the order in which they came; InsertString still puts an entry where it is told.
    EXPECT_EQ(Entries(box), "Apple apple fig pear Zest");
    EXPECT_EQ(box.GetItemData(1), DWORD_PTR(u'a'));
    EXPECT_EQ(box.InsertString(0, u"zoo"), 0);
    EXPECT_EQ(Entries(box), "zoo Apple apple fig pear Zest");
    // Switching sorting off moves nothing; later texts simply go to the end.
    box.SetSorted(FALSE);
    box.AddString(u"bee");
    EXPECT_EQ(Entries(box), "zoo Apple apple fig pear Zest bee");
}
