// Paths of tree items, child lists, parameter annotations, the visible-node check and delimited keyword
// paths followed under a root.
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "store_fixture.h"

#include <map>

namespace {

using cvtest::MakeNode;

// Builds the keyword chain Travel, Places, Europe, Info and a tree with one item per keyword in
// the same nesting. The tests look up handles through items, so an item added later appears by
// name in Pairs only if it is entered there too.
class TreePathsTest : public cvtest::StoreTest {
protected:
    // The base class has to run first, since the nodes are created in the store it prepares.
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        root = MakeNode("Travel", 0, CV_NT_ROOT, 0);
        tab = MakeNode("Places", root, CV_NT_TAB);
        button = MakeNode("Europe", tab, CV_NT_BUTTON);
        leaf = MakeNode("Info", button, CV_NT_PARAM_NODE);
        HTREEITEM parent = TVI_ROOT;
        // Each new handle is stored under its keyword and also becomes the parent for the next
        // round, so the four items form a single branch and not four siblings.
        for (uint32_t k : {root, tab, button, leaf})
            parent = items[k] = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"x", 0, 0, 0, 0,
                                                reinterpret_cast<LPARAM>(CvDbu_GetTS(k)), parent, TVI_LAST);
    }
    perTreenode *Rec(uint32_t k) { return CvDbu_GetTS(k); }
    // The list's pairs as "name:item-index" texts (index into items, - for none).
    std::string Pairs(const CV_KWLIST_STRUCT_T &list) {
        std::string out;
        for (int32_t i = 0; i < list.count; ++i) {
            out += std::string(cvstore::NameOf(static_cast<uint32_t>(list.keys[i]))) + ":";
            std::string where = "-";
            // Searches for the keyword whose item has this handle and prints its name. A value of
            // 0 and a handle missing from the map both leave the dash.
            for (const auto &[k, item] : items)
                if (reinterpret_cast<uintptr_t>(item) == list.values[i])
                    where = cvstore::NameOf(k);
            out += where + " ";
        }
        return out;
    }

    CTreeCtrl tree;
    std::map<uint32_t, HTREEITEM> items;
    uint32_t root = 0, tab = 0, button = 0, leaf = 0;
};

TEST_F(TreePathsTest, ItemPathKeepsTheButtonsAboveTheFirstOne) {
    // The array has exactly as many places as the path has nodes, which forces the call to move to
    // a larger one.
    perTreenode *stack[3] = {};
    perTreenode **path = stack;
    int32_t count = 0, capacity = 3, allocated = 0;
    CvDb_MakePath(items[leaf], &tree, Rec(leaf), &path, &count, &capacity, &allocated, 1);
    ASSERT_EQ(count, 3) << "the leaf is the start item's node: counted once, the root left out";
    EXPECT_EQ(allocated, 1) << "a capacity equal to the count gives a new array";
    EXPECT_EQ(capacity, 7);
    // This must stop the test on failure, because path is freed below and the local array must
    // never reach CvMarkup_Free.
    ASSERT_NE(path, stack);
    EXPECT_EQ(path[0], Rec(tab));
    EXPECT_EQ(path[1], Rec(button));
    EXPECT_EQ(path[2], Rec(leaf));
    // When allocated comes back as 1, the caller owns the new array.
    CvMarkup_Free(reinterpret_cast<void **>(&path));

    // From the parent item with the leaf given apart: the same path.
    perTreenode *room[8] = {};
    // With room for 8 and a path of 3 the caller's array is used as it is, so there is nothing to
    // free afterwards.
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

// The tab gets one child for each reason to be left out: the creation guidance flag, the dead flag
// and a plain record. The others are listed in the order in which they were created.
TEST_F(TreePathsTest, ChildListOfATabHoldsItsLiveChildren) {
    const uint32_t asia = MakeNode("Asia", tab, CV_NT_BUTTON);
    const uint32_t guidance = MakeNode("cg", tab, CV_NT_BUTTON);
    Rec(guidance)->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
    Rec(MakeNode("Gone", tab, CV_NT_BUTTON))->node_flags |= CV_NF_DEAD;
    cvtest::MakePlain("note", tab);
    const uint32_t sub = MakeNode("Sub", tab, CV_NT_TAB);
    // Sub gets an item under the tab and Asia gets none, so the expected text shows a found handle
    // as well as a missing one.
    items[sub] = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"Sub", 0, 0, 0, 0, reinterpret_cast<LPARAM>(Rec(sub)),
                                 items[tab], TVI_LAST);
    // The guidance carries a hasa destination: the children it guides are marked.
    char *path = nullptr;
    ASSERT_EQ(CvDbE_MakeHasa(Rec(guidance), Rec(button), CV_NF_HASA, &path), 0);

    cvtest::List list;
    CvDbE_GetChildList(nullptr, tab, &list, 1, 0, nullptr, 1, &tree, items[tab]);
    EXPECT_EQ(Pairs(list), "Europe:Europe Asia:- Sub:Sub ");
    EXPECT_TRUE(Rec(button)->change_flags & CV_CF_HASA_DESTINATION);
    // Asia has no pointer of its own, so its mark can only come from the guidance node beside it.
    EXPECT_TRUE(Rec(asia)->change_flags & CV_CF_HASA_DESTINATION);
    EXPECT_FALSE(Rec(tab)->change_flags & CV_CF_HASA_DESTINATION) << "no levels open: the tab's own pointers wait";

    // Without a tree the items are 0.
    cvtest::List bare;
    CvDbE_GetChildList(nullptr, tab, &bare, 1, 0, nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(Pairs(bare), "Europe:- Asia:- Sub:- ");
}

// The destination lies under a second root and has a child, One. That child's absence or presence
// in the result shows whether the destination was merely listed or also opened.
TEST_F(TreePathsTest, ChildListFollowsPointersInButtonsMode) {
    const uint32_t shared = cvtest::MakeRoot("Shared", "urn:shared");
    const uint32_t common = MakeNode("Common", shared, CV_NT_TAB);
    MakeNode("One", common, CV_NT_BUTTON);
    char *path = nullptr;
    ASSERT_EQ(CvDbE_MakeHasa(Rec(tab), Rec(common), CV_NF_HASA, &path), 0);

    cvtest::List list;
    // Two levels are open here, in contrast to the test above, so the tab's own pointer is
    // followed. Its destination comes before the tab's own children.
    CvDbE_GetChildList(nullptr, tab, &list, 1, 2, nullptr, 1, &tree, items[tab]);
    EXPECT_EQ(Pairs(list), "Common:- Europe:Europe ") << "the destination tab is listed, not opened";
    EXPECT_TRUE(Rec(tab)->change_flags & CV_CF_HASA_DESTINATION);

    // A destination given as a path alone: a tab there is listed, another node opened.
    cvtest::List by_path;
    // The keyword is 0, so the path filled in by CvDbE_MakeHasa is the sole way to find the
    // destination.
    CvDbE_GetChildList(path, 0, &by_path, 1, 1, nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(Pairs(by_path), "Common:- ");
    // Changes the type of the same node, so that the next call differs from the last in nothing
    // but this. It has to come after the tab case.
    Rec(common)->node_type = CV_NT_ROOT;
    cvtest::List opened;
    CvDbE_GetChildList(path, 0, &opened, 1, 1, nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(Pairs(opened), "One:- ");
}

TEST_F(TreePathsTest, VisibleNodeCheckLooksAtTheFirstRootsChildren) {
    EXPECT_EQ(CvDbE_CheckVisibleNodes(&tree), 0);
    // The data 0x13 is 2 * 8 + 3, a tagged form and no record address. As the first child it is
    // met before the tab, so the walk must step over it without reading a node.
    const HTREEITEM tagged =
        tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"attractor", 0, 0, 0, 0, 0x13, items[root], TVI_FIRST);
    const uint32_t alias = MakeNode("Alias", root, CV_NT_TAB);
    // The links join tab and alias into a ring of two. Hiding just the tab leaves alias as its
    // visible equivalent.
    Rec(tab)->equivalence_link = alias;
    Rec(alias)->equivalence_link = tab;
    Rec(tab)->display_flags |= CV_DF_HIDDEN;
    EXPECT_EQ(CvDbE_CheckVisibleNodes(&tree), 1) << "the tab shows in place of its visible equivalent";

    // The tagged item still comes first, so with data 0 the walk ends before it reaches the tab,
    // and the result drops from 1 to 0.
    tree.SetItemData(tagged, 0);
    EXPECT_EQ(CvDbE_CheckVisibleNodes(&tree), 0) << "an item without data ends the walk";
    EXPECT_EQ(CvDbE_CheckVisibleNodes(nullptr), 0);
}

TEST_F(TreePathsTest, AnnotationGoesToTheParameterItem) {
    Rec(button)->param_type = 3;
    tree.SetItemText(items[button], u"Rating=4");
    // The call is given the leaf's item, but the text changes on the parent, whose node has a
    // parameter type. The part after the equals sign is replaced by the new value in quotes.
    CvDbT_AnnotateParent(&tree, items[leaf], u"5", 0);
    EXPECT_EQ(tree.GetItemText(items[button]), u"Rating=\"5\"");

    // A label of 65 characters without an equals sign must come through unchanged.
    const std::u16string long_label(65, u'a');
    tree.SetItemText(items[button], long_label.c_str());
    CvDbT_AnnotateParent(&tree, items[leaf], u"5", 0);
    EXPECT_EQ(tree.GetItemText(items[button]), long_label);
}

TEST_F(TreePathsTest, DelimitedPathsFollowedUnderTheRoot) {
    cvtest::List list;
    // Places and Europe are found one below the other, but Europe has no child France. The call
    // therefore returns Europe, the deepest node reached, and puts the remaining segment in the
    // list.
    const uint32_t reached = CvDbE_GetIptcPath(&list, Rec(root), Rec(leaf), 0, u"Places|Europe|France", u"|/");
    EXPECT_EQ(reached, button);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.keys[0], leaf) << "the last segment carries the start keyword";
    auto *france = reinterpret_cast<char16_t *>(list.values[0]);
    EXPECT_EQ(std::u16string(france), u"France");
    // The text in the list is a separate allocation that the caller has to free.
    CvMarkup_Free(reinterpret_cast<void **>(&france));

    // The list still holds the entry from the call before; a count of 0 afterwards shows that each
    // call starts the list afresh.
    EXPECT_EQ(CvDbE_GetIptcPath(&list, Rec(root), Rec(leaf), 0, u"Places||Europe", u"|"), button);
    EXPECT_EQ(list.count, 0) << "no empty segment";
    // The slash is the last of the 12 delimiters, so the path splits correctly only if the whole
    // set is searched.
    EXPECT_EQ(CvDbE_GetIptcPath(&list, Rec(root), Rec(leaf), 0, u"Places/Europe", u"#$%&*+;,.:|/"), button)
        << "a long delimiter set";
    EXPECT_EQ(list.count, 0);

    // Without a delimiter in the text: the start node's own ancestry.
    EXPECT_EQ(CvDbE_GetIptcPath(&list, Rec(root), Rec(button), root, u"France", u"|"), button);
    EXPECT_EQ(list.count, 0);
}

} // namespace
