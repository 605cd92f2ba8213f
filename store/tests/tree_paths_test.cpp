// Paths of tree items, parameter annotations and delimited keyword paths followed under a root.
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "store_fixture.h"

#include <map>

namespace {

using cvtest::MakeNode;

class TreePathsTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        root = MakeNode("Travel", 0, CV_NT_ROOT, 0);
        tab = MakeNode("Places", root, CV_NT_TAB);
        button = MakeNode("Europe", tab, CV_NT_BUTTON);
        leaf = MakeNode("Info", button, CV_NT_PARAM_NODE);
        HTREEITEM parent = TVI_ROOT;
        for (uint32_t k : {root, tab, button, leaf})
            parent = items[k] = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"x", 0, 0, 0, 0,
                                                reinterpret_cast<LPARAM>(CvDbu_GetTS(k)), parent, TVI_LAST);
    }
    perTreenode *Rec(uint32_t k) { return CvDbu_GetTS(k); }

    CTreeCtrl tree;
    std::map<uint32_t, HTREEITEM> items;
    uint32_t root = 0, tab = 0, button = 0, leaf = 0;
};

TEST_F(TreePathsTest, ItemPathKeepsTheButtonsAboveTheFirstOne) {
    perTreenode *stack[3] = {};
    perTreenode **path = stack;
    int32_t count = 0, capacity = 3, allocated = 0;
    CvDb_MakePath(items[leaf], &tree, Rec(leaf), &path, &count, &capacity, &allocated, 1);
    ASSERT_EQ(count, 3) << "the leaf is the start item's node: counted once, the root left out";
    EXPECT_EQ(allocated, 1) << "a capacity equal to the count gives a new array";
    EXPECT_EQ(capacity, 7);
    ASSERT_NE(path, stack);
    EXPECT_EQ(path[0], Rec(tab));
    EXPECT_EQ(path[1], Rec(button));
    EXPECT_EQ(path[2], Rec(leaf));
    CvMarkup_Free(reinterpret_cast<void **>(&path));

    // From the parent item with the leaf given apart: the same path.
    perTreenode *room[8] = {};
    path = room;
    count = 0;
    capacity = 8;
    allocated = 0;
    CvDb_MakePath(items[leaf], &tree, Rec(leaf), &path, &count, &capacity, &allocated, 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(path[0], Rec(tab));
    EXPECT_EQ(path[2], Rec(leaf));
}

TEST_F(TreePathsTest, AnnotationGoesToTheParameterItem) {
    Rec(button)->param_type = 3;
    tree.SetItemText(items[button], u"Rating=4");
    CvDbT_AnnotateParent(&tree, items[leaf], u"5", 0);
    EXPECT_EQ(tree.GetItemText(items[button]), u"Rating=\"5\"");

    const std::u16string long_label(65, u'a');
    tree.SetItemText(items[button], long_label.c_str());
    CvDbT_AnnotateParent(&tree, items[leaf], u"5", 0);
    EXPECT_EQ(tree.GetItemText(items[button]), long_label);
}

TEST_F(TreePathsTest, DelimitedPathsFollowedUnderTheRoot) {
    cvtest::List list;
    const uint32_t reached = CvDbE_GetIptcPath(&list, Rec(root), Rec(leaf), 0, u"Places|Europe|France", u"|/");
    EXPECT_EQ(reached, button);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.keys[0], leaf) << "the last segment carries the start keyword";
    auto *france = reinterpret_cast<char16_t *>(list.values[0]);
    EXPECT_EQ(std::u16string(france), u"France");
    CvMarkup_Free(reinterpret_cast<void **>(&france));

    EXPECT_EQ(CvDbE_GetIptcPath(&list, Rec(root), Rec(leaf), 0, u"Places||Europe", u"|"), button);
    EXPECT_EQ(list.count, 0) << "no empty segment";
    EXPECT_EQ(CvDbE_GetIptcPath(&list, Rec(root), Rec(leaf), 0, u"Places/Europe", u"#$%&*+;,.:|/"), button)
        << "a long delimiter set";
    EXPECT_EQ(list.count, 0);

    // Without a delimiter in the text: the start node's own ancestry.
    EXPECT_EQ(CvDbE_GetIptcPath(&list, Rec(root), Rec(button), root, u"France", u"|"), button);
    EXPECT_EQ(list.count, 0);
}

} // namespace
