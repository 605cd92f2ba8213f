/*
 * Checks the list behaviour of CComboBox without any window: inserting, deleting, selecting, item
 * data, searching and change notices. Each test builds its own box and drives it in sequence, so
 * an expected index depends on the calls before it. The selection and the item data belong to an
 * entry, not to a position, and must follow it when others are inserted or deleted. Failures are
 * reported through CB_ERR.
 */
#include "cvplatform/combo_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cvplat::ComboChange;
using cvplat::ComboChangeKind;

namespace {

// Joins the entries with spaces and checks on the way that GetLBText returns the same length as
// GetLBTextLen. Copying UTF-16 units into a narrow string keeps the text only for ASCII, which the
// callers use.
std::string Entries(const CComboBox &box) {
    std::string out;
    for (int i = 0; i < box.GetCount(); ++i) {
        std::u16string text;
        EXPECT_EQ(box.GetLBText(i, text), box.GetLBTextLen(i));
        out += (out.empty() ? "" : " ") + std::string(text.begin(), text.end());
    }
    return out;
}

} // namespace

TEST(ComboBox, InsertDeleteAndSelectionFollow) {
    CComboBox box;
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
    EXPECT_EQ(box.AddString(u"b"), 0);
    EXPECT_EQ(box.AddString(u"d"), 1);
    EXPECT_EQ(box.InsertString(0, u"a"), 0);
    EXPECT_EQ(box.InsertString(2, u"c"), 2);
    // Index -1 appends: four entries are there, so the new one lands at 4. Index 6 below is
    // refused because only 0 to 5 would fit a list of five.
    EXPECT_EQ(box.InsertString(-1, u"e"), 4);
    EXPECT_EQ(box.InsertString(6, u"x"), CB_ERR); // past the end
    EXPECT_EQ(box.InsertString(-2, u"x"), CB_ERR);
    EXPECT_EQ(Entries(box), "a b c d e");

    EXPECT_EQ(box.SetCurSel(3), 3); // "d"
    box.InsertString(0, u"0");      // the selection moves with its entry
    EXPECT_EQ(box.GetCurSel(), 4);
    // DeleteString returns the number of entries left, here 6 - 1 = 5, not an index.
    EXPECT_EQ(box.DeleteString(0), 5);
    EXPECT_EQ(box.GetCurSel(), 3);
    EXPECT_EQ(box.DeleteString(4), 4); // after the selection: it stays
    EXPECT_EQ(box.GetCurSel(), 3);
    EXPECT_EQ(box.DeleteString(3), 3); // the selected entry itself: nothing selected
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
    EXPECT_EQ(box.DeleteString(3), CB_ERR);
    EXPECT_EQ(Entries(box), "a b c");

    EXPECT_EQ(box.SetCurSel(1), 1);
    EXPECT_EQ(box.SetCurSel(3), CB_ERR); // beyond the end clears the selection
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
    box.SetCurSel(2);
    EXPECT_EQ(box.SetCurSel(-1), CB_ERR);
    EXPECT_EQ(box.GetCurSel(), CB_ERR);

    // A failed read must leave the caller's string as it was.
    std::u16string text = u"kept";
    EXPECT_EQ(box.GetLBText(3, text), CB_ERR);
    EXPECT_EQ(text, u"kept");
    EXPECT_EQ(box.GetLBTextLen(-1), CB_ERR);
    box.SetCurSel(0);
    box.ResetContent();
    EXPECT_EQ(box.GetCount(), 0);
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
}

TEST(ComboBox, ItemDataIsPointerSized) {
    CComboBox box;
    int record = 0;
    const auto address = reinterpret_cast<DWORD_PTR>(&record);
    box.AddString(u"one");
    EXPECT_EQ(box.GetItemData(0), 0u);
    EXPECT_EQ(box.SetItemData(0, address), CB_OKAY);
    EXPECT_EQ(box.GetItemData(0), address);
    EXPECT_EQ(box.SetItemData(1, 5), CB_ERR);
    // The error comes back as CB_ERR widened to pointer size, so it looks the same as an item
    // whose stored data has that value.
    EXPECT_EQ(box.GetItemData(1), static_cast<DWORD_PTR>(CB_ERR));
    box.InsertString(0, u"zero");
    EXPECT_EQ(box.GetItemData(1), address); // data travels with its entry
}

TEST(ComboBox, FindAndSelectStrings) {
    CComboBox box;
    for (const char16_t *s : {u"Personal", u"Photography", u"photo", u"Nature", u"Photo"})
        box.AddString(s);
    struct Case {
        const char *how; // "prefix", "exact", "select"
        // The search begins at the entry after this one, and -1 begins at 0. With 2 and "PHO",
        // entry 3 "Nature" fails and entry 4 "Photo" matches; with 4 it wraps to 0 and stops at 1.
        int startAfter;
        const char16_t *text;
        int expected;
    } cases[] = {
        {"prefix", -1, u"pho", 1},
        {"prefix", 1, u"pho", 2},
        {"prefix", 2, u"PHO", 4},
        {"prefix", 4, u"pho", 1},  // wraps round to the start
        {"prefix", 99, u"per", 0}, // a start beyond the end searches everything
        {"prefix", -1, u"", 0},
        {"prefix", -1, u"x", CB_ERR},
        {"exact", -1, u"photo", 2},
        {"exact", 2, u"photo", 4}, // the next one, case aside
        {"exact", -1, u"Photograph", CB_ERR},
        {"exact", -1, u"phot", CB_ERR},
        {"select", -1, u"nat", 3},
        {"select", 0, u"photo", 1},
    };
    for (const Case &c : cases) {
        const std::string how = c.how;
        int found;
        if (how == "prefix")
            found = box.FindString(c.startAfter, c.text);
        else if (how == "exact")
            found = box.FindStringExact(c.startAfter, c.text);
        else
            found = box.SelectString(c.startAfter, c.text);
        EXPECT_EQ(found, c.expected) << c.how << " " << c.startAfter;
        if (how == "select") {
            EXPECT_EQ(box.GetCurSel(), c.expected);
        }
    }
    EXPECT_EQ(box.SelectString(-1, u"none"), CB_ERR);
    EXPECT_EQ(box.GetCurSel(), 1); // a failed search leaves the selection
    // An empty prefix matched entry 0 above, so here CB_ERR can only come from the list being
    // empty.
    CComboBox empty;
    EXPECT_EQ(empty.FindString(-1, u""), CB_ERR);
}

TEST(ComboBox, ChangeNoticesInOrder) {
    CComboBox box;
    std::vector<std::pair<ComboChangeKind, int>> seen;
    const int cookie = box.AddChangeObserver([&](const ComboChange &c) { seen.emplace_back(c.kind, c.index); });
    box.AddString(u"a");
    box.AddString(u"b");
    box.SetItemData(1, 9);
    box.SetCurSel(1);
    box.SetCurSel(1); // unchanged: no notice
    box.DeleteString(1);
    box.ResetContent();
    box.RemoveChangeObserver(cookie);
    box.AddString(u"unseen");
    // Deleting the selected entry gives Deleted first and then SelectionChanged with -1. The
    // selection is already gone when ResetContent runs, so that call adds just Reset.
    const std::vector<std::pair<ComboChangeKind, int>> expected = {
        {ComboChangeKind::Inserted, 0},         {ComboChangeKind::Inserted, 1}, {ComboChangeKind::DataChanged, 1},
        {ComboChangeKind::SelectionChanged, 1}, {ComboChangeKind::Deleted, 1},  {ComboChangeKind::SelectionChanged, -1},
        {ComboChangeKind::Reset, -1},
    };
    EXPECT_EQ(seen, expected);
}
