// The metadata tree of an image: keyword paths with their ancestors and state images, value items under
// their parameters (single values, Bag, Seq and Alt), re-colouring and the read-back helpers.
#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/xml_reader.h"
#include "reader/xml_reader_state.h"
#include "store_fixture.h"
#include "tables/image_state.h"
#include "tree_text.h"

#include "cvtest/support.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using cvtest::MakeNode;

// The entry of a record's tree_items in which the tree under test remembers the item of a keyword.
constexpr int kSlot = 3;

std::string Label(const CTreeCtrl &tree, HTREEITEM item) {
    return cvplat::Utf16ToUtf8(tree.GetItemText(item));
}
// Also checks that the normal and the selected image agree, since an item must not change its
// colour when it is selected.
int Image(const CTreeCtrl &tree, HTREEITEM item) {
    int image = -1;
    int selected = -1;
    tree.GetItemImage(item, image, selected);
    EXPECT_EQ(image, selected);
    return image;
}
perTreenode *Node(uint32_t k) {
    return CvDbu_GetTS(k);
}
// A null item stands for the top level and gives the root items.
std::vector<HTREEITEM> Children(const CTreeCtrl &tree, HTREEITEM item) {
    std::vector<HTREEITEM> out;
    for (HTREEITEM c = item ? tree.GetChildItem(item) : tree.GetRootItem(); c; c = tree.GetNextSiblingItem(c))
        out.push_back(c);
    return out;
}

// A vocabulary: ns / Places / Europe / Paris, a button, and parameters of each bag kind.
class MetadataTree : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Set before the first insertion, because it decides which entry of tree_items the new
        // items are remembered in.
        tree.m_treeSlot = kSlot;
        tree.m_treeKind = 2;
        ns = MakeNode("ns", 0, CV_NT_ROOT, 0);
        places = MakeNode("Places", ns, 0);
        europe = MakeNode("Europe", places, 0);
        paris = MakeNode("Paris", europe, 0);
        button = MakeNode("Tourist", places, CV_NT_BUTTON);
        // The last argument is the list kind: 0 for a single value, 2 for Bag, 3 for Seq and 4 for
        // Alt.
        title = Param("Title", ns, 4, 0);
        subject = Param("Subject", ns, 4, 2);
        sequence = Param("Steps", ns, 4, 3);
        caption = Param("Caption", ns, 4, 4);
        rating = Param("Rating", ns, 12, 0);
        high = MakeNode("high", rating, CV_NT_CHOICE_NODE);
        // The stored form of the choice, which a value is matched against. It points to a literal,
        // so it must be neither written to nor freed.
        Node(high)->node_name = const_cast<char *>("5");
    }
    void TearDown() override {
        // Cleared before the base TearDown, which must not find a pointer to a literal in the
        // record.
        Node(high)->node_name = nullptr;
        StoreTest::TearDown();
    }
    uint32_t Param(const char *name, uint32_t parent, uint8_t type, uint8_t bag) {
        const uint32_t k = MakeNode(name, parent, CV_NT_PARAM_NODE);
        Node(k)->param_type = type;
        Node(k)->bag_type = bag;
        return k;
    }
    // Returns the item of k itself, the deepest one of its path. Without a parse state the path
    // starts at the top level of the tree.
    HTREEITEM Path(uint32_t k, int32_t mode = 0, void *state = nullptr, int32_t blue = 0) {
        return CvDb_InsertKwPathIntoMetadata(state, k, &tree, mode, 0, blue, 0, 0, 0);
    }
    // The parameter's record is passed twice, and counter and flags are the fixture's own, so they
    // add up over the calls of a test unless it resets them.
    HTREEITEM Value(HTREEITEM parent, const char16_t *text, uint32_t param, int32_t mode = 0, int32_t bad = 0,
                    int32_t *list_index = nullptr, void *state = nullptr, int32_t text_flag = 1) {
        return CvDb_InsertMetadataTreeItem(state, &tree, parent, text, text_flag, Node(param), nullptr, Node(param),
                                           bad, mode, &counter, 0, nullptr, &flags, list_index, 0, 0);
    }

    CTreeCtrl tree;
    int32_t counter = 0;
    int32_t flags = 0;
    uint32_t ns = 0, places = 0, europe = 0, paris = 0, button = 0;
    uint32_t title = 0, subject = 0, sequence = 0, caption = 0, rating = 0, high = 0;
};

TEST_F(MetadataTree, KeywordPathIsInsertedTopDownOnceWithItsSlots) {
    const HTREEITEM item = Path(paris);
    ASSERT_NE(item, nullptr);
    // One item each for ns, Places, Europe and Paris.
    EXPECT_EQ(tree.GetCount(), 4u);
    std::vector<std::string> chain;
    for (HTREEITEM h = item; h; h = tree.GetParentItem(h)) {
        // The walk goes upwards, so each label is put in front and the chain reads from the
        // namespace down.
        chain.insert(chain.begin(), Label(tree, h));
        EXPECT_EQ(Image(tree, h), CV_MDT_ICON_KEYWORD);
        // The mask covers the state images 0x2000, for bad, and 0x4000, for a conflict; zero means
        // that neither is shown.
        EXPECT_EQ(tree.GetItemState(h, 0x6000), 0u);
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"ns", "Places", "Europe", "Paris"}));
    // An item carries the address of its keyword's record, and the record remembers the item, so
    // each can be reached from the other.
    EXPECT_EQ(tree.GetItemData(item), reinterpret_cast<DWORD_PTR>(Node(paris)));
    EXPECT_EQ(Node(paris)->tree_items[kSlot], item);
    EXPECT_EQ(Node(europe)->tree_items[kSlot], tree.GetParentItem(item));

    EXPECT_EQ(Path(paris), item);
    const HTREEITEM tourist = Path(button);
    // Tourist shares ns and Places with the first path, so only one item is added.
    EXPECT_EQ(tree.GetCount(), 5u);
    EXPECT_EQ(tree.GetParentItem(tourist), Node(places)->tree_items[kSlot]);
    EXPECT_EQ(Image(tree, tourist), CV_MDT_ICON_BUTTON);
}

TEST_F(MetadataTree, NewItemsTakeTheImageOfTheirMode) {
    struct Case {
        uint32_t keyword;
        int32_t mode;
        int32_t blue;
        int image;
    };
    // A colour is the base image plus a multiple of 115. For keyword image 11, green is 11 + 115 =
    // 126, blue 11 + 230 = 241 and red 11 + 460 = 471. A new parameter with base 7 turns green
    // only when whacked, 122, and red when removed, 467; newly added or found in others it stays
    // at 7.
    const Case cases[] = {
        {paris, CV_MDT_PLAIN, 0, 11},         {paris, CV_MDT_NEWLY_ADDED, 0, 126}, {paris, CV_MDT_WHACKED, 0, 126},
        {paris, CV_MDT_REMOVED, 0, 471},      {paris, CV_MDT_IN_OTHERS, 0, 241},   {paris, CV_MDT_PLAIN, 1, 241},
        {button, CV_MDT_NEWLY_ADDED, 0, 197}, {title, CV_MDT_NEWLY_ADDED, 0, 7},   {title, CV_MDT_WHACKED, 0, 122},
        {title, CV_MDT_REMOVED, 0, 467},      {title, CV_MDT_IN_OTHERS, 0, 7},
    };
    for (const Case &c : cases) {
        // Emptied before each case so that the path is created anew. An item left from the case
        // before would be re-coloured instead, which follows other rules. The records may still
        // remember the deleted items at this point.
        tree.DeleteAllItems();
        const HTREEITEM item = Path(c.keyword, c.mode, nullptr, c.blue);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Image(tree, item), c.image) << "mode " << c.mode << " blue " << c.blue;
    }

    // A state override of the parse state wins over the mode for keyword items.
    tree.DeleteAllItems();
    CV_PARSESTATE_T state;
    state.metadata_state = 2;
    // Override 2 adds 2 * 115 and gives 241, where the removed mode alone would give 471.
    EXPECT_EQ(Image(tree, Path(paris, CV_MDT_REMOVED, &state)), 11 + 230);
}

TEST_F(MetadataTree, PathGoesBelowTheCurrentItemOfTheParseState) {
    const HTREEITEM picture = tree.InsertItem(u"picture");
    CV_PARSESTATE_T state;
    state.item = picture;
    const HTREEITEM item = Path(europe, 0, &state);
    HTREEITEM top = item;
    // Climbs to the item directly below the picture, which has to be the namespace.
    while (tree.GetParentItem(top) != picture)
        top = tree.GetParentItem(top);
    EXPECT_EQ(Label(tree, top), "ns");
    // The picture is still the only root item, so the path was not started beside it.
    EXPECT_EQ(Children(tree, nullptr).size(), 1u);
}

TEST_F(MetadataTree, ConfirmedTagTurnsARedParentBlack) {
    const HTREEITEM e = Path(europe);
    // Europe and its parent Places are both made red, to show that the change reaches further than
    // the direct parent of the new item.
    tree.SetItemImage(e, 11 + 460, 11 + 460);
    const HTREEITEM p = tree.GetParentItem(e);
    tree.SetItemImage(p, 11 + 460, 11 + 460);
    Path(paris);
    EXPECT_EQ(Image(tree, e), 11);
    EXPECT_EQ(Image(tree, p), 11);
}

TEST_F(MetadataTree, ModuleRootHasNoItemOfItsOwn) {
    const uint32_t module = MakeNode("mod", 0, CV_NT_ROOT, 0);
    Node(module)->node_flags2 |= CV_NF2_IS_MODULE;
    const uint32_t leaf = MakeNode("leaf", module, 0);
    const HTREEITEM picture = tree.InsertItem(u"picture");
    CV_PARSESTATE_T state;
    state.item = picture;
    const HTREEITEM item = Path(leaf, 0, &state);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tree.GetParentItem(item), picture);
    // The module remembers the item its children hang from, so a later path through it finds a
    // parent although the module shows nothing.
    EXPECT_EQ(Node(module)->tree_items[kSlot], picture);
    // The picture and the leaf.
    EXPECT_EQ(tree.GetCount(), 2u);
}

TEST_F(MetadataTree, HiddenRingMemberIsShownThroughItsVisibleMember) {
    const uint32_t alias = MakeNode("Lutetia", europe, 0);
    Node(alias)->display_flags |= CV_DF_HIDDEN;
    // The two links form a ring of two members, each leading to the other.
    Node(alias)->equivalence_link = paris;
    Node(paris)->equivalence_link = alias;
    EXPECT_EQ(CvDbu_FindVisibleEquivalent(alias), paris);
    // A visible member stands for itself, even when the ring has others.
    EXPECT_EQ(CvDbu_FindVisibleEquivalent(paris), paris);

    const HTREEITEM item = Path(alias);
    EXPECT_EQ(Label(tree, item), "Paris");
    // The item belongs to Paris in data as well as in label, so nothing in the tree refers to the
    // hidden keyword.
    EXPECT_EQ(tree.GetItemData(item), reinterpret_cast<DWORD_PTR>(Node(paris)));

    // A ring of hidden members only shows the keyword itself.
    Node(paris)->display_flags |= CV_DF_HIDDEN;
    EXPECT_EQ(CvDbu_FindVisibleEquivalent(alias), alias);
}

TEST_F(MetadataTree, RecolouringFollowsModeAndOverride) {
    struct Case {
        int before;
        int32_t mode;
        int32_t override_state;
        int after;
    };
    // Whacking turns the blue, red and 345 forms into green, 126, but leaves a black 11 alone.
    // Removing leads to 471 from black and from red, and plain mode keeps the colour it finds. In
    // the last case override 3 beats the removed mode: 11 + 3 * 115 = 356.
    const Case cases[] = {
        {11 + 230, CV_MDT_WHACKED, 0, 11 + 115}, {11, CV_MDT_WHACKED, 0, 11},
        {11 + 115, CV_MDT_WHACKED, 0, 126},      {11 + 460, CV_MDT_WHACKED, 0, 126},
        {11 + 345, CV_MDT_WHACKED, 0, 126},      {11, CV_MDT_REMOVED, 0, 471},
        {471, CV_MDT_REMOVED, 0, 471},           {11 + 115, CV_MDT_NEWLY_ADDED, 0, 126},
        {11 + 230, CV_MDT_PLAIN, 0, 241},        {11, CV_MDT_REMOVED, 3, 11 + 345},
    };
    const HTREEITEM item = tree.InsertItem(u"x");
    for (const Case &c : cases) {
        // The image is set directly, so each case begins from a known colour whatever the one
        // before left.
        tree.SetItemImage(item, c.before, c.before);
        CvDb_SetMetadataItemState(&tree, item, c.mode, c.override_state);
        EXPECT_EQ(Image(tree, item), c.after) << c.before << " mode " << c.mode;
    }

    // An existing blue item whacked again turns green; a black one stays black.
    const HTREEITEM blue = Path(paris, CV_MDT_IN_OTHERS);
    // The same item comes back, so the colour changes in place and no second Paris appears.
    EXPECT_EQ(Path(paris, CV_MDT_WHACKED), blue);
    EXPECT_EQ(Image(tree, blue), 11 + 115);
    const HTREEITEM tourist = Path(button);
    EXPECT_EQ(Path(button, CV_MDT_WHACKED), tourist);
    EXPECT_EQ(Image(tree, tourist), CV_MDT_ICON_BUTTON);
}

TEST_F(MetadataTree, SingleValueAnnotatesItsParameterAndRepeatsAreFound) {
    const HTREEITEM param = Path(title);
    const HTREEITEM first = Value(param, u"Hello", title);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tree.GetParentItem(first), param);
    EXPECT_EQ(Image(tree, first), CV_MDT_ICON_TEXT);
    // The value is shown beside the parameter's name as well as in an item of its own.
    EXPECT_EQ(Label(tree, param), "Title=\"Hello\"");
    EXPECT_EQ(counter, 1);

    // The same text under a single-valued parameter is found again and not entered twice.
    EXPECT_EQ(Value(param, u"Hello", title), first);
    EXPECT_EQ(Children(tree, param).size(), 1u);

    // A different second value is a conflict: it is added, and the parameter with its ancestors shows bad.
    const HTREEITEM second = Value(param, u"World", title);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(Children(tree, param).size(), 2u);
    EXPECT_EQ(Image(tree, param), CV_MDT_ICON_BAD_TEXT);
    // State image 0x2000 goes with the bad icon; a conflict between equivalents uses 0x4000
    // instead.
    EXPECT_EQ(tree.GetItemState(param, 0x6000), 0x2000u);
    EXPECT_EQ(Image(tree, tree.GetParentItem(param)), CV_MDT_ICON_BAD);
    EXPECT_TRUE(flags & CV_MDT_RESULT_BAD);
    // The text beside the name follows the value entered last.
    EXPECT_EQ(Label(tree, param), "Title=\"World\"");
}

TEST_F(MetadataTree, SecondValueWhenAddingRecoloursTheRingMembersBelow) {
    // Title and its equivalent Heading (a member shown inside Title) already hold a value.
    const uint32_t heading = Param("Heading", title, 4, 0);
    // Each of the two points to the other. Heading is also a child of Title, so its item lies
    // inside Title's and not next to it.
    Node(title)->equivalence_link = heading;
    Node(heading)->equivalence_link = title;
    const HTREEITEM param = Path(title);
    Value(param, u"Hello", title);
    const HTREEITEM member = Path(heading);
    ASSERT_EQ(tree.GetParentItem(member), param);
    // Reset so that the check below counts the next value alone.
    counter = 0;

    // No item is made for the new text, hence the null result. Instead the equivalent below the
    // parameter takes the colour of the mode, here green, and the parameter keeps its own. The
    // call still counts as one change.
    EXPECT_EQ(Value(param, u"Other", title, CV_MDT_NEWLY_ADDED), nullptr);
    EXPECT_EQ(Image(tree, member), CV_MDT_ICON_PARAM + 115);
    EXPECT_EQ(Image(tree, param), CV_MDT_ICON_PARAM);
    EXPECT_EQ(counter, 1);
    // The first value and the Heading member; nothing was added for the refused text.
    EXPECT_EQ(Children(tree, param).size(), 2u);

    // The same happens when removing, with red, + 460, as the colour.
    EXPECT_EQ(Value(param, u"Other", title, CV_MDT_REMOVED), nullptr);
    EXPECT_EQ(Image(tree, member), CV_MDT_ICON_PARAM + 460);
}

TEST_F(MetadataTree, ConflictingXmpValueOfAnEquivalentMarksThePath) {
    const uint32_t heading = Param("Heading", ns, 4, 0);
    Node(title)->equivalence_link = heading;
    Node(heading)->equivalence_link = title;
    const HTREEITEM outer = tree.InsertItem(u"picture");
    CV_PARSESTATE_T state;
    state.item = outer;
    const HTREEITEM param = Path(title, 0, &state);
    const HTREEITEM top = tree.GetParentItem(param);
    // Marked bad beforehand, to give the upward walk a place to stop.
    tree.SetItemImage(outer, CV_MDT_ICON_BAD, CV_MDT_ICON_BAD);
    const HTREEITEM first = Value(param, u"A", title);
    // This kind makes the second value one from an XMP packet. Together with the ring it turns the
    // difference into a conflict; without a parse state a differing second value is reported as
    // bad.
    state.kind = 0x23;
    const HTREEITEM second = Value(param, u"B", title, 0, 0, nullptr, &state);
    ASSERT_NE(second, nullptr);
    // The earlier value is the one marked, while the new one keeps the ordinary text image.
    EXPECT_EQ(Image(tree, first), 469);
    EXPECT_EQ(Image(tree, second), CV_MDT_ICON_TEXT);
    EXPECT_EQ(Image(tree, param), CV_MDT_ICON_CONFLICT);
    EXPECT_EQ(tree.GetItemState(param, 0x6000), 0x4000u);
    EXPECT_EQ(Image(tree, top), CV_MDT_ICON_CONFLICT);
    EXPECT_EQ(tree.GetItemState(top, 0x6000), 0x4000u);
    // The walk ends at the first item already marked bad, which keeps its image.
    EXPECT_EQ(Image(tree, outer), CV_MDT_ICON_BAD);
    // A conflict does not raise the bad result flag.
    EXPECT_EQ(flags & CV_MDT_RESULT_BAD, 0);
}

TEST_F(MetadataTree, ChoiceValueIsShownAsItsKeyword) {
    const HTREEITEM param = Path(rating);
    // The text 5 equals the stored name of the choice high, so the new item shows that keyword's
    // label and carries its record instead of the raw text.
    const HTREEITEM item = Value(param, u"5", rating, 0, 0, nullptr, nullptr, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Label(tree, item), "high");
    EXPECT_EQ(tree.GetItemData(item), reinterpret_cast<DWORD_PTR>(Node(high)));
    EXPECT_EQ(tree.GetParentItem(item), param);
}

TEST_F(MetadataTree, BadValueMarksTheParameterAndAncestorsBad) {
    const HTREEITEM param = Path(title);
    // Gives the namespace item the text image, so that both bad forms are seen: the parameter
    // becomes the plain bad icon and this one the bad text icon.
    tree.SetItemImage(tree.GetParentItem(param), CV_MDT_ICON_TEXT, CV_MDT_ICON_TEXT);
    // The bad argument is 1, so even the first value of the parameter is marked, without another
    // one to differ from.
    const HTREEITEM item = Value(param, u"??", title, 0, 1, nullptr, nullptr, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Image(tree, item), CV_MDT_ICON_BAD);
    EXPECT_EQ(tree.GetItemState(item, 0x6000), 0x2000u);
    EXPECT_EQ(Image(tree, param), CV_MDT_ICON_BAD);
    EXPECT_EQ(Image(tree, tree.GetParentItem(param)), CV_MDT_ICON_BAD_TEXT);
    EXPECT_TRUE(flags & CV_MDT_RESULT_BAD);
}

TEST_F(MetadataTree, BagValuesAreFoundInTheirListItems) {
    const HTREEITEM param = Path(subject);
    // Stands for one rdf:li. Its data is -1 because a list element belongs to no keyword record.
    const HTREEITEM li1 = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"List Item", 0, 0, 0, 0, -1, param, TVI_LAST);
    const HTREEITEM rome = Value(li1, u"Rome", subject, CV_MDT_IN_OTHERS);
    ASSERT_NE(rome, nullptr);
    EXPECT_EQ(tree.GetParentItem(rome), li1);

    // The first value of an empty list element is entered in every mode.
    const HTREEITEM li2 = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"List Item", 0, 0, 0, 0, -1, param, TVI_LAST);
    const HTREEITEM paris_value = Value(li2, u"Paris", subject, CV_MDT_WHACKED);
    ASSERT_NE(paris_value, nullptr);
    EXPECT_EQ(tree.GetParentItem(paris_value), li2);

    // Repeats are found in whichever element holds them and re-coloured.
    tree.SetItemImage(rome, CV_MDT_ICON_TEXT + 230, CV_MDT_ICON_TEXT + 230);
    // The search begins at the second element but covers the whole list, so the item in the first
    // one is found and goes from blue to green. The second element keeps its single value.
    EXPECT_EQ(Value(li2, u"Rome", subject, CV_MDT_WHACKED), rome);
    EXPECT_EQ(Image(tree, rome), CV_MDT_ICON_TEXT + 115);
    EXPECT_EQ(Children(tree, li2).size(), 1u);

    // A list parameter without any element yet takes its first value in every mode.
    const uint32_t keywords = Param("Keywords", ns, 4, 2);
    const HTREEITEM empty = Path(keywords);
    // With no element present the value goes directly below the parameter.
    const HTREEITEM first = Value(empty, u"Rome", keywords, CV_MDT_WHACKED);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tree.GetParentItem(first), empty);
}

TEST_F(MetadataTree, SeqValuesAreMatchedByPosition) {
    const HTREEITEM param = Path(sequence);
    HTREEITEM li[2];
    const char16_t *texts[2] = {u"one", u"two"};
    for (int i = 0; i < 2; ++i) {
        li[i] = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"List Item", 0, 0, 0, 0, -1, param, TVI_LAST);
        // The position goes in by address, so each call gets a fresh variable.
        int32_t index = i;
        ASSERT_NE(Value(li[i], texts[i], sequence, 0, 0, &index), nullptr);
    }
    const HTREEITEM two = tree.GetChildItem(li[1]);
    int32_t index = 1;
    // Position 1 already holds two, so the existing item is returned.
    EXPECT_EQ(Value(li[1], u"two", sequence, 0, 0, &index), two);
    // The same text at another position is a value of its own.
    index = 0;
    // Position 0 holds one, so the same text counts as new there and is put into the first
    // element.
    const HTREEITEM again = Value(li[0], u"two", sequence, 0, 0, &index);
    EXPECT_NE(again, two);
    EXPECT_EQ(tree.GetParentItem(again), li[0]);
}

TEST_F(MetadataTree, EqualSeqValuesKeepTheirOwnElements) {
    // As the reader enters a file's sequence: each value into its own new element, with the caller's index
    // left where it was.
    const char16_t *texts[] = {u"50", u"50", u"1.8", u"1.8", u"50"};
    // The index keeps its start value for all five texts, so it does not tell the elements apart.
    // Starting at 0 and at 1 shows that the result does not depend on it.
    for (const int32_t start : {0, 1}) {
        SCOPED_TRACE(start);
        const HTREEITEM param = Path(sequence);
        // The parameter's item is reused in the second round, so the elements of the first have to
        // go.
        while (HTREEITEM c = tree.GetChildItem(param))
            tree.DeleteItem(c);
        int32_t index = start;
        for (const char16_t *text : texts) {
            const HTREEITEM li = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"List Item", 0, 0, 0, 0, -1, param, TVI_LAST);
            const HTREEITEM value = Value(li, text, sequence, 0, 0, &index);
            ASSERT_NE(value, nullptr);
            // A repeated 50 or 1.8 must land in the element just made. Being matched to an earlier
            // equal value would leave this element empty and shorten the sequence.
            EXPECT_EQ(tree.GetParentItem(value), li);
        }
        std::vector<std::u16string> read;
        for (HTREEITEM li = tree.GetChildItem(param); li; li = tree.GetNextSiblingItem(li))
            read.push_back(tree.GetItemText(tree.GetChildItem(li)));
        // All five texts come back in file order, repeats included.
        EXPECT_EQ(read, std::vector<std::u16string>(std::begin(texts), std::end(texts)));
    }
}

TEST_F(MetadataTree, AltLanguagesAreFoundByTextBelowTheirLanguageItem) {
    const HTREEITEM param = Path(caption);
    const HTREEITEM en = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"x-default", 0, 0, 0, 0, 7, param, TVI_LAST);
    const HTREEITEM fr = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"fr", 0, 0, 0, 0, 9 * 8 + 7, param, TVI_LAST);
    const HTREEITEM hello = Value(en, u"Hello", caption);
    ASSERT_NE(hello, nullptr);
    // Asking again for the same text below the same language gives the item that is already there.
    EXPECT_EQ(Value(en, u"Hello", caption), hello);
    const HTREEITEM bonjour = Value(fr, u"Bonjour", caption);
    ASSERT_NE(bonjour, nullptr);
    EXPECT_EQ(tree.GetParentItem(bonjour), fr);
    EXPECT_EQ(Children(tree, en).size(), 1u);
    // A language item shows its text beside its name, just as a parameter does.
    EXPECT_EQ(Label(tree, fr), "fr=\"Bonjour\"");
}

TEST_F(MetadataTree, MarkBadAncestorsKeepsTheTextForm) {
    // The three items form one chain with different images: a green keyword, a text and a
    // parameter.
    const HTREEITEM a = tree.InsertItem(u"a", 126, 126);
    const HTREEITEM b = tree.InsertItem(u"b", CV_MDT_ICON_TEXT, CV_MDT_ICON_TEXT, a);
    const HTREEITEM c = tree.InsertItem(u"c", 7, 7, b);
    // The marking starts with the item given, not with its parent. Only the item that had the text
    // image gets the text form of the bad icon.
    CvDb_MarkBadAncestors(&tree, c);
    EXPECT_EQ(Image(tree, c), CV_MDT_ICON_BAD);
    EXPECT_EQ(Image(tree, b), CV_MDT_ICON_BAD_TEXT);
    EXPECT_EQ(Image(tree, a), CV_MDT_ICON_BAD);
}

TEST_F(MetadataTree, RealItemPrefersTheRememberedItemBelowTheStart) {
    const HTREEITEM picture = tree.InsertItem(u"picture");
    CV_PARSESTATE_T state;
    state.item = picture;
    const HTREEITEM item = Path(paris, 0, &state);
    perTreenode *record = Node(paris);
    // The candidate lies below the start, so it is accepted as it is.
    EXPECT_EQ(CvDbu_findRealMetadataItem(&tree, picture, item, record), item);

    // Remembered elsewhere (another picture): the search below the start finds the real one.
    const HTREEITEM other = tree.InsertItem(u"other");
    // A second item with the same record in another branch. Passed as the candidate it must be
    // rejected, because it is not below the picture.
    const HTREEITEM stray = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"Paris", 0, 0, 0, 0,
                                            reinterpret_cast<LPARAM>(record), other, TVI_LAST);
    EXPECT_EQ(CvDbu_findRealMetadataItem(&tree, picture, stray, record), item);
    // The result of the search is written back to the record, so the next lookup starts from the
    // right item.
    EXPECT_EQ(record->tree_items[kSlot], item);
    // Without a candidate the search still works, and the remembered item moves to the other
    // branch.
    EXPECT_EQ(CvDbu_findRealMetadataItem(&tree, other, nullptr, record), stray);
    EXPECT_EQ(record->tree_items[kSlot], stray);

    // A reacquired node keeps its remembered item; without a start nothing is touched.
    record->node_flags2 |= CV_NF2_REACQUIRE;
    // No search takes place for such a node: the stray item is returned although it lies outside
    // the picture.
    EXPECT_EQ(CvDbu_findRealMetadataItem(&tree, picture, stray, record), stray);
    // Set to a value different from the candidate, so that the last check would notice a write.
    record->tree_items[kSlot] = item;
    EXPECT_EQ(CvDbu_findRealMetadataItem(&tree, nullptr, stray, record), nullptr);
    EXPECT_EQ(record->tree_items[kSlot], item);
}

TEST_F(MetadataTree, ExpandAllOpensOnlyPathsToOwnCompartmentTags) {
    const uint32_t exif = MakeNode("exif", 0, CV_NT_ROOT, 0, 2);
    // The last argument is the compartment. These two tags lie in 2 and 3, unlike the fixture's
    // keywords, which are made without it.
    const uint32_t make = MakeNode("Make", exif, CV_NT_BUTTON, UINT32_MAX, 2);
    const uint32_t iptc = MakeNode("iptc", 0, CV_NT_ROOT, 0, 3);
    const uint32_t city = MakeNode("City", iptc, CV_NT_BUTTON, UINT32_MAX, 3);
    const HTREEITEM picture = tree.InsertItem(u"picture");
    CV_PARSESTATE_T state;
    state.item = picture;
    const HTREEITEM make_item = Path(make, 0, &state);
    Path(city, 0, &state);
    EXPECT_EQ(CvDb_ExpandAllCvmd(&tree, picture), 0);
    // With no own tag below the picture, nothing opens and the result is 0.
    EXPECT_EQ(tree.GetItemState(picture, TVIS_EXPANDED), 0u);
    EXPECT_EQ(tree.GetItemState(tree.GetParentItem(make_item), TVIS_EXPANDED), 0u);

    const HTREEITEM tourist = Path(button, 0, &state);
    EXPECT_EQ(CvDb_ExpandAllCvmd(&tree, picture), 1);
    // Every item above the own tag has to be open, up to and including the picture, or the tag
    // would stay out of sight.
    for (HTREEITEM h = tree.GetParentItem(tourist); h; h = tree.GetParentItem(h))
        EXPECT_NE(tree.GetItemState(h, TVIS_EXPANDED), 0u) << Label(tree, h);
    // The neighbouring branch stays closed although the picture above it is now open.
    EXPECT_EQ(tree.GetItemState(tree.GetParentItem(make_item), TVIS_EXPANDED), 0u);
}

TEST_F(MetadataTree, MissingOrStaleArgumentsChangeNothing) {
    EXPECT_EQ(CvDb_InsertKwPathIntoMetadata(nullptr, paris, nullptr, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(Path(0), nullptr);
    // An index past the end of the keyword table, which must be turned away before it is used to
    // reach a record.
    EXPECT_EQ(Path(cvstore::g_kw.count + 5), nullptr);
    const HTREEITEM param = Path(title);
    // Here the second of the two parameter records is null, unlike in the Value helper.
    EXPECT_EQ(CvDb_InsertMetadataTreeItem(nullptr, &tree, param, u"x", 1, Node(title), nullptr, nullptr, 0, 0, nullptr,
                                          0, nullptr, &flags, nullptr, 0, 0),
              nullptr);
    EXPECT_EQ(Value(param, u"x", 0), nullptr);
    const UINT count = tree.GetCount();
    const HTREEITEM gone = tree.InsertItem(u"gone", 7, 7, param);
    // The handle is now stale. The calls that follow must recognise this and leave the parameter
    // above untouched.
    tree.DeleteItem(gone);
    CvDb_SetMetadataItemState(&tree, gone, CV_MDT_REMOVED, 0);
    CvDb_MarkBadAncestors(&tree, gone);
    EXPECT_EQ(CvDb_ExpandAllCvmd(&tree, nullptr), 0);
    EXPECT_EQ(tree.GetCount(), count);
    EXPECT_EQ(Image(tree, param), CV_MDT_ICON_PARAM);
    // A slot number past the end of the table. The path still has to be built, although there is
    // no entry in which its items could be remembered.
    tree.m_treeSlot = CV_TREE_SLOTS + 4;
    EXPECT_NE(Path(paris), nullptr);
}

TEST_F(MetadataTree, TagPathRunsUpToTheNamespaceAndStopsAtARepetition) {
    CV_KWLIST_STRUCT_T list{};
    EXPECT_EQ(CvDbE_MakeTagPath(Node(paris), &list), 0);
    ASSERT_EQ(list.count, 4);
    // The path begins with the tag itself and ends with its namespace; the keys are the addresses
    // of the records.
    EXPECT_EQ(list.keys[0], reinterpret_cast<uintptr_t>(Node(paris)));
    EXPECT_EQ(list.keys[3], reinterpret_cast<uintptr_t>(Node(ns)));
    EXPECT_EQ(list.values[0], 1u);
    // The list owns its arrays, so it is freed after each successful call.
    CvMarkup_FreeKwList(&list);

    // Europe is a hidden member whose ring leads to Paris: the path would come back to Paris.
    Node(europe)->display_flags |= CV_DF_HIDDEN;
    Node(europe)->equivalence_link = paris;
    Node(paris)->equivalence_link = europe;
    CV_KWLIST_STRUCT_T looped{};
    // The step up from Paris reaches hidden Europe, which is replaced by its visible equivalent,
    // Paris again. As Paris is already listed the walk stops after one entry and still reports
    // success; without that check it would never end.
    EXPECT_EQ(CvDbE_MakeTagPath(Node(paris), &looped), 0);
    ASSERT_EQ(looped.count, 1);
    EXPECT_EQ(looped.keys[0], reinterpret_cast<uintptr_t>(Node(paris)));
    CvMarkup_FreeKwList(&looped);

    // A null tag is the one case here that returns 1.
    EXPECT_EQ(CvDbE_MakeTagPath(nullptr, &looped), 1);
}

TEST_F(MetadataTree, StoredTagsOfAnImageBecomeATree) {
    const uint32_t image = CvDbE_SpecifyImageFilenameA("/pics", "a.jpg", '/', 0);
    ASSERT_NE(image, 0u);
    const uint32_t width = Param("Width", ns, 3, 0);
    const uint32_t note = Param("Note", ns, 4, 0);
    auto *hello = static_cast<char *>(CvMarkup_Calloc(6, 1, "test"));
    // Copies the five letters only; the sixth byte stays zero and ends the string.
    std::memcpy(hello, "Hello", 5);
    CV_TAGS_T tags{};
    // Entry 0 is the image. The rest take the slots in this order: 1 Paris, 2 Title, 3 Width, 4
    // the list marker, 5 Rating and 6 Note, which is why slot 6 is looked at below.
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    CvMarkup_AugmentTags(&tags, paris, 0, 0, 0);
    CvMarkup_AugmentTags(&tags, title, 0, reinterpret_cast<uintptr_t>(hello), 0);
    // A number is held in the value itself, not behind an address.
    CvMarkup_AugmentTags(&tags, width, 0, 640, 0);
    CvMarkup_AugmentTags(&tags, CV_SLOT_LIST_ITEM, 0, 0, 0);
    // The value of a choice is the index of the chosen keyword.
    CvMarkup_AugmentTags(&tags, rating, 0, high, 0);
    CvMarkup_AugmentTags(&tags, note, 0, 0, 0);
    // The image takes over the values, among them the text block allocated above, so the release
    // that follows frees only the list.
    ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
    CvMarkup_ReleaseTags(&tags);

    int32_t inserted = 0;
    CvDb_MetaDataFromDB(&tree, nullptr, image, CV_MDT_NEWLY_ADDED, &inserted, 0, "en");
    const HTREEITEM paris_item = Node(paris)->tree_items[kSlot];
    ASSERT_NE(paris_item, nullptr);
    EXPECT_EQ(Image(tree, paris_item), CV_MDT_ICON_KEYWORD + 115);
    const HTREEITEM title_item = Node(title)->tree_items[kSlot];
    ASSERT_NE(title_item, nullptr);
    ASSERT_EQ(Children(tree, title_item).size(), 1u);
    EXPECT_EQ(Label(tree, tree.GetChildItem(title_item)), "Hello");
    EXPECT_EQ(Label(tree, title_item), "Title=\"Hello\"");
    const HTREEITEM width_item = Node(width)->tree_items[kSlot];
    ASSERT_NE(width_item, nullptr);
    EXPECT_EQ(Label(tree, tree.GetChildItem(width_item)), "640");
    const HTREEITEM high_item = Node(high)->tree_items[kSlot];
    ASSERT_NE(high_item, nullptr);
    // The chosen keyword is shown as an item of its own below its parameter, not as the number
    // stored.
    EXPECT_EQ(tree.GetParentItem(high_item), Node(rating)->tree_items[kSlot]);
    // A text tag without a value gets an empty text.
    EXPECT_NE(cvstore::Image(image).slot_values()[6], 0u);
    ASSERT_NE(Node(note)->tree_items[kSlot], nullptr);
    // One namespace item holds them all; a second build adds nothing.
    EXPECT_EQ(Children(tree, nullptr).size(), 1u);
    const UINT before = tree.GetCount();
    CvDb_MetaDataFromDB(&tree, nullptr, image, CV_MDT_NEWLY_ADDED, &inserted, 0, "en");
    // Keywords and values are both found again, so the tree does not grow.
    EXPECT_EQ(tree.GetCount(), before);
    // An index with no image behind it is ignored.
    CvDb_MetaDataFromDB(&tree, nullptr, image + 100, CV_MDT_NEWLY_ADDED, &inserted, 0, "en");
    EXPECT_EQ(tree.GetCount(), before);
}

TEST_F(MetadataTree, XmlTextIsReadBelowANewRootItem) {
    const char xml[] = "<?xml version='1.0'?>\n<list></list>\n";
    CV_ERROR_STRUCT_T errors{};
    // The direct call gets a writable copy because it takes a non-const text and may change it.
    std::string copy(xml);
    // Its result is kept as the expected value, so the test only demands that both routes agree
    // and does not fix a particular code.
    const int32_t direct = CvDbE_ProcessXMLString(copy.data(), nullptr, nullptr, 0, 0x20, u"", 0, 0, 0, &errors,
                                                  nullptr, 0, 0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    // Emptied so that the same structure can serve the next call.
    CvDbu_FreeErrorList(&errors);
    EXPECT_EQ(CvDb_XMLtoTree(xml, &tree, 0x20, &errors, u"picture"), direct);
    const HTREEITEM root = tree.GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Label(tree, root), "picture");
    // The root item stands for the picture and has no keyword record, so its data is 0.
    EXPECT_EQ(tree.GetItemData(root), 0u);
    EXPECT_EQ(std::string(xml), "<?xml version='1.0'?>\n<list></list>\n");
    // A tree with items keeps its first root item.
    CvDb_XMLtoTree(xml, &tree, 0x20, &errors, u"other");
    EXPECT_EQ(tree.GetRootItem(), root);
    EXPECT_EQ(tree.GetNextSiblingItem(root), nullptr);
    CvDbu_FreeErrorList(&errors);
}

// Namespaces, keywords and values below the item: labels without the value shown beside a parameter,
// list elements left out.
std::string Shape(const CTreeCtrl &tree, HTREEITEM item) {
    // Writes the children of each item in braces after its label, so a list of two cities reads
    // subject{Paris Rome}. Value order is kept, which makes two trees comparable as plain strings.
    std::string out;
    for (HTREEITEM x = item ? tree.GetChildItem(item) : tree.GetRootItem(); x; x = tree.GetNextSiblingItem(x)) {
        std::string label = Label(tree, x);
        // Only the start is compared, since a value may be shown after the name. The element's own
        // content takes its place, so the result is the same whether or not a tree has such
        // elements.
        if (label.starts_with("List Item")) {
            label = Shape(tree, x);
        } else {
            // Cuts the label where the value begins: Title="Hello" becomes Title. A label without
            // a value is kept whole.
            label = label.substr(0, label.find("=\""));
            // An empty text is written as a pair of quotes, so that it still shows in the result.
            if (label.empty())
                label = "''";
            if (tree.GetChildItem(x))
                label += '{' + Shape(tree, x) + '}';
        }
        // An element without content gives an empty string and must not leave a stray space.
        if (!out.empty() && !label.empty())
            out += ' ';
        out += label;
    }
    return out;
}

// Slots of the image that hold a list parameter's elements (a list parameter without a value).
int ListHolders(uint32_t image) {
    const ImageRecord &r = cvstore::Image(image);
    int n = 0;
    for (int s = 1; s < r.slot_count; ++s) {
        // A slot can hold a marker instead of a keyword index, so the number is checked against
        // the table before a record is fetched.
        const perTreenode *t = r.slot_keywords()[s] < cvstore::g_kw.count ? Node(r.slot_keywords()[s]) : nullptr;
        n += t && t->bag_type > 1 && r.slot_values()[s] == 0;
    }
    return n;
}

// A packet written by exiftool, drawn straight from its text and drawn from the image it was read into.
TEST(MetadataTreeFromFile, ExiftoolPacketShowsTheSameTreeBothWays) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    cvtest::TempDir dir("cv_mdtree");
    ASSERT_TRUE(dir.ok());
    setenv("APPDATA", dir.path().c_str(), 1);
    setenv("HOME", dir.path().c_str(), 1);
    // This test has no fixture, so it starts a fresh store itself, and only after the environment
    // points to the temporary directory.
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    const std::string path = (dir / "t.xmp").string();
    // The arguments go in as a list, so the path needs no quoting.
    const cvtest::RunResult made = cvtest::Run(
        {"exiftool", "-q", "-o", path, "-XMP-dc:Subject+=Paris", "-XMP-dc:Subject+=Rome", "-XMP-xmp:Rating=3"});
    ASSERT_EQ(made.exitCode, 0);
    const std::string xmp = cvtest::ReadFile(path);

    CTreeCtrl meta;
    // The slot is the fixture's; the second tree below takes the next one.
    meta.m_treeSlot = kSlot;
    meta.m_treeKind = 2;
    CV_ERROR_STRUCT_T errors{};
    // The kind word of an XMP packet: the metadata bit 0x20 with the xmp compartment 3.
    CvDb_XMLtoTree(xmp.c_str(), &meta, 0x23, &errors, u"Image");
    EXPECT_EQ(errors.count, 0) << (errors.count ? cvplat::Utf16ToUtf8(errors.items[0]) : "");
    const HTREEITEM top = meta.GetRootItem();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(Label(meta, top), "Image");
    const std::string drawn = Shape(meta, top);
    // The subjects keep the order in which they were given to exiftool.
    EXPECT_EQ(drawn, "dc{subject{Paris Rome}} xmp{Rating{3}}");

    const uint32_t image = CvDbE_SpecifyImageFilenameA("/pics", "t.jpg", '/', 0);
    ASSERT_NE(image, 0u);
    const char *texts[CV_COMPARTMENT_COUNT] = {};
    // The same packet is read once more, this time into the image, with 3 as its compartment.
    texts[3] = xmp.c_str();
    std::int32_t status = -1;
    CvDbE_ParseXMLToDb(texts, 0, image, u"t.jpg", &errors, 0, 0, 0, nullptr, 0, &status, 0, 0, 0, 0, 0);
    EXPECT_EQ(errors.count, 0);
    CTreeCtrl stored;
    // Both trees exist at once and show the same keywords, so each needs its own entry in the
    // records. With a shared slot the second build would come upon items of the first tree.
    stored.m_treeSlot = kSlot + 1;
    stored.m_treeKind = 2;
    int32_t inserted = 0;
    const int holders = ListHolders(image);
    // Makes sure that there is a holder slot to lose; otherwise the comparison after the build
    // would hold trivially.
    EXPECT_GT(holders, 0);
    CvDb_MetaDataFromDB(&stored, nullptr, image, CV_MDT_PLAIN, &inserted, 0, "en");
    // This tree was built without a parent item, so its namespaces are root items. The other one
    // is compared from below its Image item, which leaves that label out.
    EXPECT_EQ(Shape(stored, nullptr), drawn);
    // The list's holder slot keeps no value, so that the next read of the image still finds the list.
    EXPECT_EQ(ListHolders(image), holders);
    CvDbu_FreeErrorList(&errors);
    // Clears the store again, since no fixture does it for this test.
    CvDb_FreeAll(0, 1, 0);
}

} // namespace
