// The buttons of a tab from the active tree and the tag tree, and the button keywords another keyword lacks.
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/param_values.h"
#include "cvstore/tab_buttons.h"
#include "store_fixture.h"

#include <string>
#include <vector>

namespace {

using cvtest::List;
using cvtest::MakeNode;
using cvtest::Rec;

// Appends the item after its siblings, with data kept as the item's own number. Data 0 stands for
// an item that has no keyword record, which is how the tests make plain text entries such as
// "Sunny" or "Red".
HTREEITEM Add(CTreeCtrl &tree, HTREEITEM parent, const char16_t *text, uintptr_t data) {
    return tree.InsertItem(TVIF_TEXT | TVIF_PARAM, text, 0, 0, 0, 0, static_cast<LPARAM>(data), parent, TVI_LAST);
}
uintptr_t Data(uint32_t k) {
    return reinterpret_cast<uintptr_t>(Rec(k));
}

// The list's entries as "keyword:item" or "'text'" for text buttons, freeing the texts.
std::vector<std::string> Entries(List &list) {
    // The value decides how the key is read: with CV_TEXT_BUTTON the key is the address of a
    // UTF-16 text, otherwise it is a keyword number and the value is its tree item or 0. Since the
    // texts are freed while the keys stay in the list, a list may go through here just once.
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.values[i] == CV_TEXT_BUTTON) {
            auto *text = reinterpret_cast<char16_t *>(list.keys[i]);
            out.push_back("'" + cvplat::Utf16ToUtf8(text) + "'");
            CvMarkupFree(text);
        } else {
            out.push_back(std::to_string(list.keys[i]) + (list.values[i] ? ":item" : ":0"));
        }
    }
    return out;
}

class TabButtons : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ns = MakeNode("basic", 0, CV_NT_ROOT, 0);
        places = MakeNode("Places", ns, CV_NT_TAB);
        rome = MakeNode("Rome", places, CV_NT_BUTTON);
        // The declared type equals the type of the node, so Rome lands in the main list until the
        // first test changes this field.
        Rec(rome)->initial_node_type = CV_NT_BUTTON;
        colour = MakeNode("Colour", ns, CV_NT_PARAM_NODE);
        Rec(colour)->param_type = CV_PT_TEXT;
        // With bag type 1 the values sit directly under the parameter's item; with 2, set later in
        // the parameter test, they sit one level lower, under an element item.
        Rec(colour)->bag_type = 1;
        tag_root = tags.InsertItem(u"All tags");
    }
    CTreeCtrl active, tags;
    HTREEITEM tag_root = nullptr;
    uint32_t ns = 0, places = 0, rome = 0, colour = 0;
};

TEST_F(TabButtons, TextAndKeywordButtons) {
    HTREEITEM tab = Add(active, nullptr, u"Weather", Data(places));
    Add(active, tab, u"Sunny", 0);
    List buttons;
    CvDbE_CollectButtons(&active, tab, &tags, tag_root, tag_root, &buttons, 0, nullptr);
    EXPECT_EQ(Entries(buttons), std::vector<std::string>{"'Sunny'"});

    // A button shown in the active tree but missing from the tag tree comes with item 0; found, with its item.
    HTREEITEM places_tab = Add(active, nullptr, u"Places", Data(places));
    Add(active, places_tab, u"Rome", Data(rome));
    List missing;
    CvDbE_CollectButtons(&active, places_tab, &tags, tag_root, tag_root, &missing, 0, nullptr);
    EXPECT_EQ(Entries(missing), std::vector<std::string>{std::to_string(rome) + ":0"});
    const HTREEITEM tag_places = Add(tags, tag_root, u"Places", Data(places));
    const HTREEITEM tag_rome = Add(tags, tag_places, u"Rome", Data(rome));
    List found;
    CvDbE_CollectButtons(&active, places_tab, &tags, tag_places, tag_root, &found, 0, nullptr);
    // The count is asserted before values[0] is read, so an empty list ends the test instead of
    // being indexed.
    ASSERT_EQ(found.count, 1);
    EXPECT_EQ(found.values[0], reinterpret_cast<uintptr_t>(tag_rome));

    // Another declared type goes to the extra list.
    Rec(rome)->initial_node_type = CV_NT_ICON_TEXT;
    List main, extra;
    CvDbE_CollectButtons(&active, places_tab, &tags, tag_places, tag_root, &main, reinterpret_cast<uintptr_t>(&extra),
                         nullptr);
    EXPECT_EQ(main.count, 0);
    EXPECT_EQ(Entries(extra), std::vector<std::string>{std::to_string(rome) + ":item"});
}

TEST_F(TabButtons, ParameterTabValuesComeOnce) {
    HTREEITEM tab = Add(active, nullptr, u"Colour", Data(colour));
    Add(active, tab, u"Red", 0);
    const HTREEITEM values = Add(tags, tag_root, u"Colour", Data(colour));
    Add(tags, values, u"Red", 0);
    Add(tags, values, u"Blue", 0);
    List buttons;
    CvDbE_CollectButtons(&active, tab, &tags, values, values, &buttons, 0, nullptr);
    // "Red" is in both trees but comes once, from the active tree first; "Blue" follows because
    // the tag tree alone has it.
    EXPECT_EQ(Entries(buttons), (std::vector<std::string>{"'Red'", "'Blue'"}));

    // A list parameter takes the values of each element.
    Rec(colour)->bag_type = 2;
    // "List Item" is a container, so its child "Green" is collected and not its own text. "Blue",
    // still a direct child of the parameter's item, drops out, while "Red" still comes from the
    // active tree.
    const HTREEITEM element = Add(tags, values, u"List Item", 0);
    Add(tags, element, u"Green", 0);
    List listed;
    CvDbE_CollectButtons(&active, tab, &tags, values, values, &listed, 0, nullptr);
    EXPECT_EQ(Entries(listed), (std::vector<std::string>{"'Red'", "'Green'"}));
}

TEST_F(TabButtons, MissingKeywordsLeaveOutNamesakes) {
    const uint32_t mine = MakeNode("Mine", ns, 0);
    const uint32_t group = MakeNode("Group", mine, 0);
    // Lake lies one level deeper, inside Group. Group itself gets no entry in the result, but the
    // button below it is still reached.
    const uint32_t lake = MakeNode("Lake", group, CV_NT_BUTTON);
    const uint32_t hill = MakeNode("Hill", mine, CV_NT_TAB);
    MakeNode("Below", hill, CV_NT_BUTTON);
    const uint32_t gone = MakeNode("Gone", mine, CV_NT_BUTTON);
    // A dead keyword is passed over, so Gone leaves no entry, not even a zeroed one.
    Rec(gone)->node_flags |= CV_NF_DEAD;
    uint32_t theirs = MakeNode("Theirs", ns, 0);
    MakeNode("Lake", theirs, CV_NT_BUTTON);
    List result;
    CvDbE_GetMissingKeywords(&result, mine, &theirs);
    ASSERT_EQ(result.count, 2);
    // A namesake keeps its slot with key and value 0, so the count of 2 includes it and a reader
    // of the list has to skip zero keys.
    EXPECT_EQ(result.keys[0], 0u) << "Lake exists under the second keyword: " << lake;
    EXPECT_EQ(result.values[0], 0u);
    // Hill is reported as a whole: its button Below adds no third entry.
    EXPECT_EQ(result.keys[1], hill);
    EXPECT_EQ(result.values[1], 1u);
}

} // namespace
