// List entries of RDF containers: markers in the tag list of the image being read, list items in the
// metadata tree, and plain rdf:Seq lists read into a tree.
#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/list_items.h"
#include "reader/element_handlers.h"
#include "store_fixture.h"
#include "tree_text.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Owns a tag list and releases it in the destructor, so the memory is given back even when a
// failed ASSERT leaves the test early.
struct Tags {
    CV_TAGS_T list{};
    ~Tags() { CvMarkup_ReleaseTags(&list); }
};

TEST(ListItems, MarkersHangUnderTheCurrentEntryAndBecomeCurrent) {
    Tags tags;
    CvMarkup_AugmentTags(&tags.list, 42, 0, 0, 0);
    CV_PARSESTATE_T state;
    state.tags = &tags.list;
    // Entry 0, the keyword 42, is the current one, so the first marker must hang under it.
    state.tag_index = 0;

    // Flag 1 enters the marker -2 and flag 0 the marker -1. The call returns the position of the
    // new entry and makes it current, so the markers form a chain: entry 1 under 0, entry 2 under
    // 1.
    EXPECT_EQ(CvDb_PutInLiToDb(&state, 1), 1);
    EXPECT_EQ(state.tag_index, 1);
    EXPECT_EQ(tags.list.node[1], static_cast<std::uint32_t>(-2));
    EXPECT_EQ(tags.list.index[1], 0u);
    EXPECT_EQ(tags.list.value[1], 0u);

    EXPECT_EQ(CvDb_PutInLiToDb(&state, 0), 2);
    EXPECT_EQ(tags.list.node[2], static_cast<std::uint32_t>(-1));
    EXPECT_EQ(tags.list.index[2], 1u);

    // A language is packed as its keyword number times 8 with 7 in the low three bits: keyword 9
    // gives 79.
    const std::uint64_t french = 9 * 8 + 7;
    EXPECT_EQ(CvDb_PutInLangLiToDb(&state, french), 3);
    EXPECT_EQ(tags.list.node[3], static_cast<std::uint32_t>(-1));
    EXPECT_EQ(tags.list.index[3], 2u);
    EXPECT_EQ(tags.list.value[3], french);
    EXPECT_EQ(state.tag_index, 3);
    // The default language has the same low bits but no keyword: 0 * 8 + 7 = 7.
    EXPECT_EQ(CvDb_PutInLangLiToDb(&state, CV_LANG_ITEM_DEFAULT), 4);
    EXPECT_EQ(tags.list.value[4], 7u);
}

TEST(ListItems, WithoutTagListNothingIsEntered) {
    CV_PARSESTATE_T state;
    // An arbitrary position, chosen so that a change would show. The refused calls return -1 and
    // must leave it at 5.
    state.tag_index = 5;
    EXPECT_EQ(CvDb_PutInLiToDb(&state, 0), -1);
    EXPECT_EQ(CvDb_PutInLangLiToDb(&state, 7), -1);
    EXPECT_EQ(CvDb_PutInLiToDb(nullptr, 1), -1);
    EXPECT_EQ(state.tag_index, 5);
}

using cvtest::MakeNode;

std::string Label(CTreeCtrl &tree, HTREEITEM item) {
    return cvplat::Utf16ToUtf8(tree.GetItemText(item));
}

// Checks on the way that the normal and the selected image agree, so one number can speak for
// both. The -1 start values differ from the image numbers the tests expect, so a failed read does
// not pass unseen.
int Image(CTreeCtrl &tree, HTREEITEM item) {
    int image = -1, selected = -1;
    tree.GetItemImage(item, image, selected);
    EXPECT_EQ(image, selected);
    return image;
}

// Counts direct children only; deeper items do not add to the number.
int Children(CTreeCtrl &tree, HTREEITEM item) {
    int n = 0;
    for (HTREEITEM x = tree.GetChildItem(item); x; x = tree.GetNextSiblingItem(x))
        ++n;
    return n;
}

// Reads into a tree whose current item is Subject. The state also names the language tree, which
// the calls need to turn a code such as fr-CA into a keyword: CA is found below fr.
class TreeListItemsTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        languages = MakeNode("languages", 0, CV_NT_TAB, 0);
        french = MakeNode("fr", languages, CV_NT_BUTTONTAB);
        canada = MakeNode("CA", french, CV_NT_BUTTON);
        top = tree.InsertItem(u"Subject");
        state.tree = &tree;
        state.item = top;
        state.languages = languages;
    }
    CTreeCtrl tree;
    HTREEITEM top = nullptr;
    CV_PARSESTATE_T state;
    std::uint32_t languages = 0, french = 0, canada = 0;
};

TEST_F(TreeListItemsTest, DescriptionAndLanguageItemsAreReused) {
    // With flag 1 the item is looked for first and made only if absent, so the second call gives
    // back the same item.
    const HTREEITEM description = CvDb_PutInLi(&state, nullptr, &tree, 1);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(CvDb_PutInLi(&state, nullptr, &tree, 1), description);
    EXPECT_EQ(Label(tree, description), "rdf:Description");
    // The item data is -2, the same marker that flag 1 enters into a tag list.
    EXPECT_EQ(static_cast<std::intptr_t>(tree.GetItemData(description)), -2);
    EXPECT_EQ(Image(tree, description), 98);

    const HTREEITEM fallback = CvDb_PutInLi(&state, "x-default", &tree, 0);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(Label(tree, fallback), "x-default");
    // The packed language number is the item data here: 7 for the default, and keyword * 8 + 7 for
    // the others.
    EXPECT_EQ(tree.GetItemData(fallback), 7u);
    EXPECT_EQ(CvDb_PutInLi(&state, "x-default", &tree, 0), fallback);

    const HTREEITEM fr = CvDb_PutInLi(&state, "fr", &tree, 0);
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(tree.GetItemData(fr), french * 8 + 7);
    EXPECT_EQ(Label(tree, fr), "fr");
    const HTREEITEM fr_ca = CvDb_PutInLi(&state, "fr-CA", &tree, 0);
    EXPECT_EQ(tree.GetItemData(fr_ca), canada * 8 + 7);
    // The four are the description, x-default, fr and fr-CA. The regional item stands beside fr
    // and not below it, although its keyword hangs below fr in the store.
    EXPECT_EQ(Children(tree, top), 4);

    // The language tree has no zz, so the call returns null before an item is left behind; the
    // count stays at 4.
    EXPECT_EQ(CvDb_PutInLi(&state, "zz", &tree, 0), nullptr);
    EXPECT_EQ(Children(tree, top), 4);
}

TEST_F(TreeListItemsTest, PlainListItemsAreAlwaysNew) {
    // Without a language or the description flag there is nothing to tell two list items apart, so
    // each call makes a new one.
    const HTREEITEM a = CvDb_PutInLi(&state, nullptr, &tree, 0);
    const HTREEITEM b = CvDb_PutInLi(&state, nullptr, &tree, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Label(tree, a), "List Item");
    EXPECT_EQ(static_cast<std::intptr_t>(tree.GetItemData(a)), -1);
    EXPECT_EQ(tree.GetParentItem(a), top);
    EXPECT_EQ(CvDb_PutInLi(&state, nullptr, nullptr, 0), nullptr);
}

// Keeps the characters next to the text object built on them. Members are constructed in the order
// they are declared, so data must stay ahead of text, which takes its pointer and length from
// data.
struct Seq {
    std::string data;
    cvstore::XmlText text;
    explicit Seq(std::string s) : data(std::move(s)), text(data.data(), static_cast<std::int32_t>(data.size())) {}
};

TEST_F(TreeListItemsTest, PlainSeqIntoTree) {
    // The line breaks and spaces between the elements are there on purpose: they must not become
    // items.
    Seq seq("<rdf:Seq>\n  <rdf:li>a</rdf:li> <rdf:li>b &amp; c</rdf:li>\n</rdf:Seq>");
    const std::int32_t end = cvstore::CvDb_ReadRdfSeqIntoTree(seq.text, 1, &tree, top);
    // The result is the offset at which the closing tag begins, not the offset behind it.
    EXPECT_EQ(end, static_cast<std::int32_t>(seq.data.find("</rdf:Seq>")));
    ASSERT_EQ(Children(tree, top), 2);
    const HTREEITEM first = tree.GetChildItem(top);
    const HTREEITEM second = tree.GetNextSiblingItem(first);
    // Each entry is shown twice: its text appears in the item's own label and again in a child
    // that holds only the value.
    EXPECT_EQ(Label(tree, first), "List Item=\"a\"");
    // The entity is taken over as written and not turned into a bare ampersand.
    EXPECT_EQ(Label(tree, second), "List Item=\"b &amp; c\"");
    EXPECT_EQ(static_cast<std::intptr_t>(tree.GetItemData(first)), -1);
    EXPECT_EQ(Image(tree, first), 6);
    ASSERT_EQ(Children(tree, first), 1);
    EXPECT_EQ(Label(tree, tree.GetChildItem(first)), "a");
    EXPECT_EQ(Image(tree, tree.GetChildItem(first)), 7);
    EXPECT_EQ(tree.GetItemData(tree.GetChildItem(first)), 0u);

    // An item that already has children is left alone.
    EXPECT_EQ(cvstore::CvDb_ReadRdfSeqIntoTree(seq.text, 1, &tree, top), -1);
    EXPECT_EQ(Children(tree, top), 2);
}

TEST_F(TreeListItemsTest, MalformedSeqLeavesNoItems) {
    // In the first three texts a good entry comes before the bad spot: a foreign element, a wrong
    // closing tag, a missing end. The last one is not a Seq at all.
    const char *bad[] = {
        "<rdf:Seq><rdf:li>a</rdf:li><rdf:Bag/></rdf:Seq>",
        "<rdf:Seq><rdf:li>a</rdf:li><rdf:li>b</rdf:lix></rdf:Seq>",
        "<rdf:Seq><rdf:li>a</rdf:li><rdf:li>unfinished",
        "<rdf:Bag><rdf:li>a</rdf:li></rdf:Bag>",
    };
    for (const char *text : bad) {
        Seq seq(text);
        EXPECT_EQ(cvstore::CvDb_ReadRdfSeqIntoTree(seq.text, 1, &tree, top), -1) << text;
        // The entry that was read before the error must be gone as well. This also matters for the
        // next case, since a parent that still had children would be refused for that reason
        // alone.
        EXPECT_EQ(Children(tree, top), 0) << text;
    }
    // A list cut off between items ends at the end of the text.
    Seq cut("<rdf:Seq><rdf:li>a</rdf:li>  ");
    // With no closing tag to point to, the end offset is the length of the text, and the entry
    // read so far is kept.
    EXPECT_EQ(cvstore::CvDb_ReadRdfSeqIntoTree(cut.text, 1, &tree, top), static_cast<std::int32_t>(cut.data.size()));
    EXPECT_EQ(Children(tree, top), 1);
}

TEST_F(TreeListItemsTest, NewListItemsTakeTheStateBlockOfTheRead) {
    struct Case {
        std::int32_t metadata_state;
        std::int32_t tree_kind;
        int image;
    };
    // The base image is 98, and a block of 115 is added for each state. Tree kind 1 gives block 1,
    // kind 5 block 4 and kind 7 block 2. A metadata state other than 0 goes first: state 4 with
    // kind 7 gives 98 + 4 * 115 and not 98 + 230.
    const Case cases[] = {{0, 0, 98},       {0, 1, 98 + 115}, {0, 5, 98 + 460},
                          {0, 7, 98 + 230}, {2, 0, 98 + 230}, {4, 7, 98 + 460}};
    for (const Case &c : cases) {
        state.metadata_state = c.metadata_state;
        state.tree_kind = c.tree_kind;
        // Plain list items are always new, so the cases can share one parent without one seeing
        // the image of another.
        const HTREEITEM li = CvDb_PutInLi(&state, nullptr, &tree, 0);
        EXPECT_EQ(Image(tree, li), c.image) << c.metadata_state << "/" << c.tree_kind;
    }
}

TEST_F(TreeListItemsTest, RedItemsTurnBackAndTheChangeClimbs) {
    // Four levels with base image 7: red (block 4), green (block 1), yellow (block 3) and a leaf
    // in block 0. The local top hides the fixture's item of the same name.
    const HTREEITEM outer = tree.InsertItem(u"outer", 7 + 460, 7 + 460);
    const HTREEITEM top = tree.InsertItem(u"top", 7 + 115, 7 + 115, outer);
    const HTREEITEM mid = tree.InsertItem(u"mid", 7 + 345, 7 + 345, top);
    const HTREEITEM leaf = tree.InsertItem(u"leaf", 7, 7, mid);
    cvstore::ChangeItemToRed(&tree, leaf);
    EXPECT_EQ(Image(tree, leaf), 7 + 460);
    EXPECT_TRUE(cvstore::ItemIsRed(&tree, leaf));
    // The leaf goes from 467 back to 7, the image it had before it turned red, and not to the
    // green 122. The climb then changes mid from 352 to 122 and stops at top, which is green
    // already, so the red outer item is never reached.
    cvstore::ChangeItemToGreen(&tree, leaf);
    EXPECT_EQ(Image(tree, leaf), 7);
    EXPECT_EQ(Image(tree, mid), 7 + 115) << "a yellow ancestor turns green";
    EXPECT_EQ(Image(tree, top), 7 + 115);
    EXPECT_EQ(Image(tree, outer), 7 + 460) << "the climb ends at the green ancestor";
}

// The active tree: a keyword's path goes in parent first; module roots have no item of their own.
class ActiveTreeTest : public cvtest::StoreTest {
protected:
    CTreeCtrl active;
    CTreeCtrl all_tags;
    // Shortens the long call for the tests that vary only the item and whether the node goes
    // directly under it. By default no item is given and the path decides the place.
    void Insert(std::uint32_t k, HTREEITEM item = nullptr, bool under_given = false) {
        CvDb_InsertActiveTreePath(Record(k), &active, &all_tags, 0, 0, nullptr, 0, nullptr, "en", item, nullptr,
                                  under_given ? 1 : 0);
    }
    static perTreenode *Record(std::uint32_t k) { return cvstore::g_kw.support[k]; }
    // A node as the user's vocabularies make them: the active tree takes only those.
    static std::uint32_t Node(const char *name, std::uint32_t parent, int type, std::uint32_t root = UINT32_MAX) {
        const std::uint32_t k = MakeNode(name, parent, type, root);
        // Without this flag the active tree would not take the node, so the tests could pass or
        // fail for the wrong reason.
        Record(k)->node_flags2 |= CV_NF2_MADE_NODE;
        return k;
    }
    // A null item gives the whole tree, with children in braces after their parent's label and
    // siblings separated by spaces.
    std::string Dump(HTREEITEM item) { return cvtest::TreeText(active, item); }
};

TEST_F(ActiveTreeTest, PathGoesInParentFirst) {
    const std::uint32_t places = Node("Places", 0, CV_NT_ROOT, 0);
    const std::uint32_t europe = Node("Europe", places, CV_NT_TAB);
    const std::uint32_t paris = Node("Paris", europe, CV_NT_BUTTON);
    const std::uint32_t rome = Node("Rome", europe, CV_NT_BUTTON);
    // Only Paris has an item in the second tree, which must end up checked. Rome has none and must
    // go in all the same.
    Record(paris)->all_tags_item = all_tags.InsertItem(u"Paris");
    // Places and Europe are not shown yet, so this one call makes three items. The call for Rome
    // finds Europe in place and adds only itself.
    Insert(paris);
    Insert(rome);
    EXPECT_EQ(Dump(nullptr), "Places{Europe{Paris Rome}}");
    ASSERT_NE(Record(paris)->active_tree_item, nullptr);
    // Item and record point at each other: the record remembers its item, and the item data is the
    // record's address.
    EXPECT_EQ(active.GetItemData(Record(paris)->active_tree_item), reinterpret_cast<DWORD_PTR>(Record(paris)));
    EXPECT_EQ(Image(active, Record(paris)->active_tree_item), 88) << "buttons show the button image";
    EXPECT_EQ(Image(active, Record(europe)->active_tree_item), CV_NT_TAB);
    EXPECT_TRUE(all_tags.GetCheck(Record(paris)->all_tags_item));
    // Inserted again, the node keeps its one item.
    Insert(paris);
    EXPECT_EQ(Dump(nullptr), "Places{Europe{Paris Rome}}");
}

TEST_F(ActiveTreeTest, ModuleShowsUnderTheKeywordItHangsFrom) {
    const std::uint32_t places = Node("Places", 0, CV_NT_ROOT, 0);
    const std::uint32_t city = Node("City", places, CV_NT_TAB);
    // Streets is made as a root of its own below City. The parent entry and the module flag set
    // next are what tie it to City and mark it as a module.
    const std::uint32_t module = Node("Streets", city, CV_NT_ROOT, 0);
    cvstore::g_kw.parents[module] = city;
    Record(module)->node_flags2 |= CV_NF2_IS_MODULE;
    const std::uint32_t main_street = Node("Main_Street", module, CV_NT_BUTTON);
    Insert(main_street);
    // The path from Main_Street skips the module and goes on with the keyword it hangs from, so
    // the street sits directly below City.
    EXPECT_EQ(Dump(nullptr), "Places{City{Main_Street}}");
    EXPECT_EQ(Record(module)->active_tree_item, nullptr);
}

TEST_F(ActiveTreeTest, HiddenParentOrNoNodeInsertsNothing) {
    const std::uint32_t places = Node("Places", 0, CV_NT_ROOT, 0);
    const std::uint32_t secret = Node("Secret", places, CV_NT_TAB);
    // The hidden node lies between the root and Inside. Not even Places may appear, so a path that
    // cannot be finished must leave no half of itself behind.
    Record(secret)->display_flags |= CV_DF_HIDDEN;
    const std::uint32_t inside = Node("Inside", secret, CV_NT_BUTTON);
    Insert(inside);
    EXPECT_EQ(active.GetCount(), 0u);
    CvDb_InsertActiveTreePath(nullptr, &active, nullptr, 0, 0, nullptr, 0, nullptr, "en", nullptr, nullptr, 0);
    // The value 0x13 has low bits set and is no record's address, so it must be turned away before
    // it is read through.
    CvDb_InsertActiveTreePath(reinterpret_cast<perTreenode *>(std::uintptr_t{0x13}), &active, nullptr, 0, 0, nullptr, 0,
                              nullptr, "en", nullptr, nullptr, 0);
    EXPECT_EQ(active.GetCount(), 0u);
}

// The TagSet pane hands its root item: a path whose vocabulary root is not shown yet grows below that
// item, never beside it at the top of the tree, where the TAP would not find it.
TEST_F(ActiveTreeTest, APathWithoutShownAncestorsGrowsBelowTheGivenItem) {
    const std::uint32_t places = Node("Places", 0, CV_NT_ROOT, 0);
    const std::uint32_t europe = Node("Europe", places, CV_NT_TAB);
    const std::uint32_t paris = Node("Paris", europe, CV_NT_BUTTON);
    const std::uint32_t rome = Node("Rome", europe, CV_NT_BUTTON);
    const HTREEITEM root = active.InsertItem(u"TagSet");
    // The first call builds the path from Places downwards below TagSet. The second gets the same
    // item, but finds Europe already shown and adds Rome there without a second Places.
    Insert(paris, root);
    Insert(rome, root);
    EXPECT_EQ(Dump(nullptr), "TagSet{Places{Europe{Paris Rome}}}");
}

TEST_F(ActiveTreeTest, UnderAGivenItemAfterAGivenSibling) {
    const std::uint32_t places = Node("Places", 0, CV_NT_ROOT, 0);
    const std::uint32_t paris = Node("Paris", places, CV_NT_BUTTON);
    const HTREEITEM anchor = active.InsertItem(u"Anchor");
    const HTREEITEM first = active.InsertItem(u"First", anchor);
    active.InsertItem(u"Last", anchor);
    // The last argument 1 puts the node itself under the given item, so its parent Places is left
    // out, and the sibling argument places it right after First and not at the end.
    CvDb_InsertActiveTreePath(Record(paris), &active, nullptr, 0, 0, nullptr, 0, nullptr, "en", anchor, first, 1);
    EXPECT_EQ(Dump(nullptr), "Anchor{First Paris Last}");
}

} // namespace
