// Start-tag scanners, prefix bindings, slot comparison in tag lists and the item finders.
#include "cvplatform/tree_ctrl.h"
#include "cvstore/attribute_scan.h"
#include "store_fixture.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using cvtest::MakeNode;

// A successful scan returns the index just past the closing quote. A failed one returns the
// negated index at which it stopped: "a=x" stops at the x, index 2, and gives -2.
TEST(AttributeScan, ScanXmlAttribute) {
    struct Case {
        const char *text;
        int32_t position;
        int32_t result;
        // prefix and name are lengths, while quote and end are indexes into the text. end is the
        // last character of the value, so "cv:a='x'" gives 2, 1, 5 and 6, and an empty value has
        // end equal to quote, as in name="" where both are 5.
        int32_t prefix, name, quote, end;
    };
    for (const Case &c : std::vector<Case>{
             {"cv:a='x'", 0, 8, 2, 1, 5, 6},
             {"name=\"\"", 0, 7, 0, 4, 5, 5},
             {"<e  lang='en' a='b'/>", 4, 13, 0, 4, 9, 11},
             {"<e xml:lang=\"it's\">", 3, 18, 3, 4, 12, 16},
             {"a = 'x'", 0, -1, 0, 0, 0, 0},   // no blank before "="
             {"cv:a ='x'", 0, -4, 0, 0, 0, 0}, // nor after the name
             {"a=x", 0, -2, 0, 0, 0, 0},       // the value must be quoted
             {"a/>", 0, -1, 0, 0, 0, 0},
             {"a='x", 0, -4, 0, 0, 0, 0}, // no closing quote before the end
         }) {
        // No case expects a negative output, so -9 shows up if a successful scan leaves one of the
        // four unwritten.
        int32_t prefix = -9, name = -9, quote = -9, end = -9;
        EXPECT_EQ(CvDb_ScanXmlAttribute(0, c.text, c.position, 0, &prefix, &name, &quote, &end), c.result) << c.text;
        if (c.result > 0) {
            EXPECT_EQ(prefix, c.prefix) << c.text;
            EXPECT_EQ(name, c.name) << c.text;
            EXPECT_EQ(quote, c.quote) << c.text;
            EXPECT_EQ(end, c.end) << c.text;
        }
    }
}

TEST(AttributeScan, TokensWhiteSpaceAndSpans) {
    struct Case {
        const char *text;
        int32_t start;
        int32_t result;
    };
    // A token ends at a blank or at the end of the tag, but blanks between quotes belong to it:
    // "a'b c'd e" runs on to index 7. When the text runs out first, with a quote open or not, the
    // result is the negated text length.
    for (const Case &c : std::vector<Case>{
             {"abc def", 0, 3}, {"a'b c'd e", 0, 7}, {"x/>", 0, 1}, {"abc", 0, -3}, {"a\"b c", 0, -5}, {"", 0, 0}})
        EXPECT_EQ(CvDb_SkipQuotedToken(c.text, c.start), c.result) << "token " << c.text;
    // The result is the index of the next character that is not blank. Zero means there is none,
    // which also covers a start at or beyond the end of the text.
    for (const Case &c :
         std::vector<Case>{{"  b", 0, 2}, {"a \t\r\nb", 1, 5}, {"a   ", 1, 0}, {"a", 1, 0}, {"a", 9, 0}})
        EXPECT_EQ(CvDb_SkipWhiteSpace(c.text, c.start), c.result) << "white " << c.text;
    // Unlike the two skippers above, this one returns a length and not an index: from index 1 of
    // "abc" it counts 2. Running out of text is no failure here.
    EXPECT_EQ(CvDb_SpanToDelimiter("abc=def", 0, "=>"), 3);
    EXPECT_EQ(CvDb_SpanToDelimiter("abc", 1, "="), 2);
    EXPECT_EQ(CvDb_SpanToDelimiter("abc", 7, "="), 0);
}

// The checker passes over tokens until one holds a quoted value, then returns the index where that
// token ends. In "a b='x'>" the token a has no quote, and b='x' ends at index 7. Negative results
// mean a malformed value or a text that ended before a value was found, as "abc   " does with -6.
TEST(AttributeScan, CheckAttributeValue) {
    struct Case {
        const char *text;
        int32_t start;
        int32_t result;
    };
    for (const Case &c : std::vector<Case>{
             {"a='x' b='y'/>", 0, 5},
             {"a='x'b c", 0, -6},    // a closing quote must end the token
             {"a b='x'>", 0, 7},     // the end of the tag comes back as it is
             {"a b='x' c", 0, 7},    // quote-free tokens are passed over
             {" a='x\ny' b", 1, -1}, // a line break inside the value
             {"a='x", 0, -4},
             {"abc   ", 0, -6},
         })
        EXPECT_EQ(CvDb_CheckAttributeValue(c.text, c.start), c.result) << c.text;
}

// Three bindings go in, two of them for "cv", and the later one must hide the earlier: 30 with
// minor 4, not 10 with minor 1.
TEST(AttributeScan, NewestPrefixBindingWins) {
    CV_PREFIX_URILIST_STRUCT_T list = {};
    CvMarkup_AddToPrefixUriList(&list, reinterpret_cast<uintptr_t>("cv"), 10, 1, 0, "test");
    CvMarkup_AddToPrefixUriList(&list, reinterpret_cast<uintptr_t>("ex"), 20, 2, 0, "test");
    CvMarkup_AddToPrefixUriList(&list, reinterpret_cast<uintptr_t>("cv"), 30, 4, 0, "test");
    int32_t minor = -1;
    EXPECT_EQ(CvDb_FindPrefixBinding("cv:name", 2, &list, &minor), 30u);
    EXPECT_EQ(minor, 4);
    // Only the given number of characters is compared, so "exif" with length 2 finds "ex". The
    // lengths must agree as well: "exif" with 4 finds nothing, and "c" with 1 does not match "cv".
    EXPECT_EQ(CvDb_FindPrefixBinding("exif", 2, &list, &minor), 20u);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(CvDb_FindPrefixBinding("exif", 4, &list, &minor), 0u);
    EXPECT_EQ(CvDb_FindPrefixBinding("c", 1, &list, &minor), 0u);
    CvMarkup_FreePrefixUriList(&list);
}

// Compare looks for keyword 77 under node 5. It gives 2 when the value matches, 1 when a value is
// there but differs, 0 when there is nothing to compare, and a negated entry index when an empty
// slot can take the value.
class SlotValues : public ::testing::Test {
protected:
    void SetUp() override {
        // This blank entry takes index 0, so the first Add of a test lands at entry 1. An empty
        // slot at index 0 could not be reported, because its negated index would read as 0.
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        parameter.keyword = 77;
    }
    void TearDown() override { CvMarkup_ReleaseTags(&tags); }

    void Add(uint32_t node, uint32_t under, uint64_t value) { CvMarkup_AugmentTags(&tags, node, under, value, 0); }
    // A resident text is an even slot value (odd values are string-vault references), so the texts of
    // the tests are kept aligned.
    uint64_t Text(const char *text) {
        // A deque does not move its elements when it grows at the end, so the pointers already
        // stored in tags stay valid. A vector would move short strings along with their inline
        // characters.
        texts.emplace_back(text);
        return reinterpret_cast<uintptr_t>(texts.back().c_str());
    }
    int32_t Compare(const char *text, uint32_t low, uint32_t high, int32_t *count = nullptr, int32_t occurrence = 0) {
        return CvDb_CompareSlotValue(text, low, high, &parameter, 5, 0, &tags, count, occurrence);
    }

    CV_TAGS_T tags = {};
    perTreenode parameter = {};
    std::deque<std::string> texts;
};

TEST_F(SlotValues, TextsOfABag) {
    parameter.param_type = 4;
    parameter.bag_type = 2;
    Add(77, 9, Text("elsewhere")); // under another keyword
    Add(77, 5, Text("sunset"));
    EXPECT_EQ(Compare("sunset", 0, 0), 2);
    EXPECT_EQ(Compare("dawn", 0, 0), 1);
    Add(77, 5, 0);
    EXPECT_EQ(Compare("dawn", 0, 0), -3); // the empty slot at entry 3 is to be filled
}

TEST_F(SlotValues, NumbersGpsAndUntyped) {
    Add(77, 5, 0x10005);
    parameter.param_type = 2;
    parameter.data_type = 3; // short: the low 16 bits
    // 0x20005 and 0x10005 share the low 16 bits, 5, and so match as shorts although the full
    // numbers differ.
    EXPECT_EQ(Compare(nullptr, 0x20005, 0), 2);
    EXPECT_EQ(Compare(nullptr, 0x20006, 0), 1);
    parameter.data_type = 4;
    EXPECT_EQ(Compare(nullptr, 0x10005, 0), 2);
    // With data_type 4 the high word counts too: the low words are equal, but 1 against 0 makes
    // the values differ.
    EXPECT_EQ(Compare(nullptr, 0x10005, 1), 1);
    parameter.param_type = 14;
    EXPECT_EQ(Compare(nullptr, 0x10005, 0), 0);
    parameter.param_type = 0;
    EXPECT_EQ(Compare(nullptr, 0x10005, 0), 0);
    EXPECT_EQ(CvDb_CompareSlotValue("x", 0, 0, nullptr, 5, 0, &tags, nullptr, 0), 0);
}

// With the flag set, count picks which matching entry is compared, counted from 1: 2 means "b", so
// "c" is reported as different.
TEST_F(SlotValues, OccurrenceComparesTheCountedEntry) {
    parameter.param_type = 4;
    for (const char *text : {"a", "b", "c"})
        Add(77, 5, Text(text));
    int32_t count = 2;
    EXPECT_EQ(Compare("b", 0, 0, &count, 1), 2);
    EXPECT_EQ(Compare("c", 0, 0, &count, 1), 1);
    EXPECT_EQ(Compare("c", 0, 0, &count, 0), 2); // without the flag the last entry counts
    // Only three entries belong to keyword 77 under node 5. A fourth does not exist, so the answer
    // is 0, not 1.
    count = 4;
    EXPECT_EQ(Compare("c", 0, 0, &count, 1), 0);
}

TEST(ItemFinders, LeafByText) {
    CTreeCtrl tree;
    HTREEITEM top = tree.InsertItem(u"top");
    HTREEITEM a = tree.InsertItem(u"a", top);
    HTREEITEM x = tree.InsertItem(u"x", a);
    tree.InsertItem(u"b", top);
    HTREEITEM found = nullptr, parent = nullptr;
    EXPECT_EQ(CvDb_FindLeafItemByText(nullptr, &tree, top, u"x", nullptr, &found, &parent), 3);
    EXPECT_EQ(found, x);
    // The parent handed back is top, where the search began, and not a, the direct parent of x.
    EXPECT_EQ(parent, top);
    // The item a exists but has a child, so it is no leaf and gives the same 0 as a missing text.
    EXPECT_EQ(CvDb_FindLeafItemByText(nullptr, &tree, top, u"a", nullptr, &found, &parent), 0);
    EXPECT_EQ(CvDb_FindLeafItemByText(nullptr, &tree, top, u"none", nullptr, &found, &parent), 0);
}

class ListItems : public cvtest::StoreTest {};

TEST_F(ListItems, FoundByTextByRecordAndMissing) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    perTreenode *colours = CvDbu_GetTS(MakeNode("Colours", root, CV_NT_PARAM_NODE));
    perTreenode *shade = CvDbu_GetTS(MakeNode("Shade", root, CV_NT_PARAM_NODE));
    perTreenode *absent = CvDbu_GetTS(MakeNode("Absent", root, CV_NT_PARAM_NODE));
    colours->bag_type = 2; // a Bag
    CTreeCtrl tree;
    // The list item carries its record as item data, and the finder needs it: the last check
    // starts from an item without one and gets 0.
    const HTREEITEM list = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"Colours", 0, 0, 0, 0,
                                           reinterpret_cast<LPARAM>(colours), TVI_ROOT, TVI_LAST);
    const HTREEITEM first = tree.InsertItem(u"1", list);
    tree.InsertItem(u"red", first);
    const HTREEITEM second = tree.InsertItem(u"2", list);
    const HTREEITEM blue =
        tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"blue", 0, 0, 0, 0, reinterpret_cast<LPARAM>(shade), second, TVI_LAST);

    HTREEITEM found = nullptr, parent = nullptr;
    // A match by text gives 3 and sets parent to the numbered element that holds the value. A
    // match by record gives 2, and the parent output may then be null.
    EXPECT_EQ(CvDb_FindListItem(nullptr, &tree, list, u"blue", nullptr, &found, &parent, nullptr, 0), 3);
    EXPECT_EQ(found, blue);
    EXPECT_EQ(parent, second);
    found = nullptr;
    EXPECT_EQ(CvDb_FindListItem(nullptr, &tree, list, nullptr, shade, &found, nullptr, nullptr, 0), 2);
    EXPECT_EQ(found, blue);
    EXPECT_EQ(CvDb_FindListItem(nullptr, &tree, list, nullptr, absent, &found, &parent, nullptr, 0), 1);
    // Every element taken: the list is full; an empty element is room for the value.
    EXPECT_EQ(CvDb_FindListItem(nullptr, &tree, list, u"green", nullptr, &found, &parent, nullptr, 0), 2);
    const HTREEITEM room = tree.InsertItem(u"3", list);
    // The new element "3" has no child, so it can take the value: the result is 0, parent names
    // that element and found is cleared. Before it was added, the same search gave 2 for a full
    // list.
    EXPECT_EQ(CvDb_FindListItem(nullptr, &tree, list, u"green", nullptr, &found, &parent, nullptr, 0), 0);
    EXPECT_EQ(parent, room);
    EXPECT_EQ(found, nullptr);
    // An item that carries no record has no list.
    EXPECT_EQ(CvDb_FindListItem(nullptr, &tree, first, u"red", nullptr, &found, &parent, nullptr, 0), 0);
}

class EquivalentSlots : public cvtest::StoreTest {};

// The ring runs a, b, c and back to a. Members a and b hang under tab and c under other, so c's
// slot must not count for a.
TEST_F(EquivalentSlots, OwnItemThenRingMembersUnderTheSameParent) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_BYPASSED_POINTER, 0);
    const uint32_t tab = MakeNode("tab", root, CV_NT_TAB);
    const uint32_t other = MakeNode("other", root, CV_NT_TAB);
    const uint32_t a = MakeNode("a", tab, CV_NT_BUTTON);
    const uint32_t b = MakeNode("b", tab, CV_NT_BUTTON);
    const uint32_t c = MakeNode("c", other, CV_NT_BUTTON);
    CvDbu_GetTS(a)->equivalence_link = b;
    CvDbu_GetTS(b)->equivalence_link = c;
    CvDbu_GetTS(c)->equivalence_link = a;
    // This made-up handle belongs to no tree. It only makes a slot non-null, and the slots are
    // emptied again before the test ends.
    const auto item = reinterpret_cast<HTREEITEM>(uintptr_t{0x1000});
    CvDbu_GetTS(b)->tree_items[4] = item;
    CvDbu_GetTS(c)->tree_items[5] = item;

    EXPECT_EQ(CvDb_EquivalentHasSlot(a, 0, 4), 1);
    EXPECT_EQ(CvDb_EquivalentHasSlot(a, 0, 5), 0); // c hangs elsewhere
    EXPECT_EQ(CvDb_EquivalentHasSlot(a, 0, 6), 0);
    EXPECT_EQ(CvDb_EquivalentHasSlot(a, 0, CV_TREE_SLOTS), 0);
    CvDbu_GetTS(a)->tree_items[6] = item;
    // An item in the node's own slot gives 2, one found through the ring gives 1.
    EXPECT_EQ(CvDb_EquivalentHasSlot(a, 0, 6), 2);
    for (uint32_t k : {a, b, c})
        std::fill(std::begin(CvDbu_GetTS(k)->tree_items), std::end(CvDbu_GetTS(k)->tree_items), nullptr);
}

} // namespace
