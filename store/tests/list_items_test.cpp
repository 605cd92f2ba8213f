// List entries of RDF containers: markers in the tag list of the image being read, list items in the
// metadata tree, and plain rdf:Seq lists read into a tree.
#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/list_items.h"
#include "element_handlers.h"
#include "store_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct Tags {
    CV_TAGS_T list{};
    ~Tags() { CvMarkup_ReleaseTags(&list); }
};

TEST(ListItems, MarkersHangUnderTheCurrentEntryAndBecomeCurrent) {
    Tags tags;
    CvMarkup_AugmentTags(&tags.list, 42, 0, 0, 0);
    CV_PARSESTATE_T state;
    state.tags = &tags.list;
    state.tag_index = 0;

    EXPECT_EQ(CvDb_PutInLiToDb(&state, 1), 1);
    EXPECT_EQ(state.tag_index, 1);
    EXPECT_EQ(tags.list.node[1], static_cast<std::uint32_t>(-2));
    EXPECT_EQ(tags.list.index[1], 0u);
    EXPECT_EQ(tags.list.value[1], 0u);

    EXPECT_EQ(CvDb_PutInLiToDb(&state, 0), 2);
    EXPECT_EQ(tags.list.node[2], static_cast<std::uint32_t>(-1));
    EXPECT_EQ(tags.list.index[2], 1u);

    const std::uint64_t french = 9 * 8 + 7;
    EXPECT_EQ(CvDb_PutInLangLiToDb(&state, french), 3);
    EXPECT_EQ(tags.list.node[3], static_cast<std::uint32_t>(-1));
    EXPECT_EQ(tags.list.index[3], 2u);
    EXPECT_EQ(tags.list.value[3], french);
    EXPECT_EQ(state.tag_index, 3);
    EXPECT_EQ(CvDb_PutInLangLiToDb(&state, CV_LANG_ITEM_DEFAULT), 4);
    EXPECT_EQ(tags.list.value[4], 7u);
}

TEST(ListItems, WithoutTagListNothingIsEntered) {
    CV_PARSESTATE_T state;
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

int Image(CTreeCtrl &tree, HTREEITEM item) {
    int image = -1, selected = -1;
    tree.GetItemImage(item, image, selected);
    EXPECT_EQ(image, selected);
    return image;
}

int Children(CTreeCtrl &tree, HTREEITEM item) {
    int n = 0;
    for (HTREEITEM x = tree.GetChildItem(item); x; x = tree.GetNextSiblingItem(x))
        ++n;
    return n;
}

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
    const HTREEITEM description = CvDb_PutInLi(&state, nullptr, &tree, 1);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(CvDb_PutInLi(&state, nullptr, &tree, 1), description);
    EXPECT_EQ(Label(tree, description), "rdf:Description");
    EXPECT_EQ(static_cast<std::intptr_t>(tree.GetItemData(description)), -2);
    EXPECT_EQ(Image(tree, description), 98);

    const HTREEITEM fallback = CvDb_PutInLi(&state, "x-default", &tree, 0);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(Label(tree, fallback), "x-default");
    EXPECT_EQ(tree.GetItemData(fallback), 7u);
    EXPECT_EQ(CvDb_PutInLi(&state, "x-default", &tree, 0), fallback);

    const HTREEITEM fr = CvDb_PutInLi(&state, "fr", &tree, 0);
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(tree.GetItemData(fr), french * 8 + 7);
    EXPECT_EQ(Label(tree, fr), "fr");
    const HTREEITEM fr_ca = CvDb_PutInLi(&state, "fr-CA", &tree, 0);
    EXPECT_EQ(tree.GetItemData(fr_ca), canada * 8 + 7);
    EXPECT_EQ(Children(tree, top), 4);

    EXPECT_EQ(CvDb_PutInLi(&state, "zz", &tree, 0), nullptr);
    EXPECT_EQ(Children(tree, top), 4);
}

TEST_F(TreeListItemsTest, PlainListItemsAreAlwaysNew) {
    const HTREEITEM a = CvDb_PutInLi(&state, nullptr, &tree, 0);
    const HTREEITEM b = CvDb_PutInLi(&state, nullptr, &tree, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Label(tree, a), "List Item");
    EXPECT_EQ(static_cast<std::intptr_t>(tree.GetItemData(a)), -1);
    EXPECT_EQ(tree.GetParentItem(a), top);
    EXPECT_EQ(CvDb_PutInLi(&state, nullptr, nullptr, 0), nullptr);
}

struct Seq {
    std::string data;
    cvstore::XmlText text;
    explicit Seq(std::string s) : data(std::move(s)), text(data.data(), static_cast<std::int32_t>(data.size())) {}
};

TEST_F(TreeListItemsTest, PlainSeqIntoTree) {
    Seq seq("<rdf:Seq>\n  <rdf:li>a</rdf:li> <rdf:li>b &amp; c</rdf:li>\n</rdf:Seq>");
    const std::int32_t end = cvstore::CvDb_ReadRdfSeqIntoTree(seq.text, 1, &tree, top);
    EXPECT_EQ(end, static_cast<std::int32_t>(seq.data.find("</rdf:Seq>")));
    ASSERT_EQ(Children(tree, top), 2);
    const HTREEITEM first = tree.GetChildItem(top);
    const HTREEITEM second = tree.GetNextSiblingItem(first);
    EXPECT_EQ(Label(tree, first), "List Item=\"a\"");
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
    const char *bad[] = {
        "<rdf:Seq><rdf:li>a</rdf:li><rdf:Bag/></rdf:Seq>",
        "<rdf:Seq><rdf:li>a</rdf:li><rdf:li>b</rdf:lix></rdf:Seq>",
        "<rdf:Seq><rdf:li>a</rdf:li><rdf:li>unfinished",
        "<rdf:Bag><rdf:li>a</rdf:li></rdf:Bag>",
    };
    for (const char *text : bad) {
        Seq seq(text);
        EXPECT_EQ(cvstore::CvDb_ReadRdfSeqIntoTree(seq.text, 1, &tree, top), -1) << text;
        EXPECT_EQ(Children(tree, top), 0) << text;
    }
    // A list cut off between items ends at the end of the text.
    Seq cut("<rdf:Seq><rdf:li>a</rdf:li>  ");
    EXPECT_EQ(cvstore::CvDb_ReadRdfSeqIntoTree(cut.text, 1, &tree, top), static_cast<std::int32_t>(cut.data.size()));
    EXPECT_EQ(Children(tree, top), 1);
}

} // namespace
