// The tag trees' shared item functions over a small tree model: selections gathered and cleared per
// branch, folding both ways, and the kinds of node a branch shows by its images.
#include "tagtrees/tree_items.h"

#include "cvmarkup/kwlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

//   a
//     b (selected)
//       c (selected, focused)
//     d
//   e (selected)
class TreeItems : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = tree_.InsertItem(u"a");
        b_ = tree_.InsertItem(u"b", a_);
        c_ = tree_.InsertItem(u"c", b_);
        d_ = tree_.InsertItem(u"d", a_);
        e_ = tree_.InsertItem(u"e");
        for (HTREEITEM item : {b_, c_, e_})
            tree_.SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        tree_.SetItemState(c_, TVIS_FOCUSED, TVIS_FOCUSED);
    }
    std::vector<HTREEITEM> Selected(HTREEITEM from) {
        CV_KWLIST_STRUCT_T list{};
        CollectSelectedTreeItems(&list, &tree_, from);
        std::vector<HTREEITEM> out;
        for (int i = 0; i < list.count; ++i)
            out.push_back(reinterpret_cast<HTREEITEM>(list.keys[i]));
        CvMarkup_FreeKwList(&list);
        return out;
    }

    CTreeCtrl tree_;
    HTREEITEM a_ = nullptr, b_ = nullptr, c_ = nullptr, d_ = nullptr, e_ = nullptr;
};

TEST_F(TreeItems, SelectionsAreGatheredAndClearedPerBranch) {
    EXPECT_EQ(Selected(nullptr), (std::vector<HTREEITEM>{b_, c_})) << "the first root's branch, not its sibling";
    EXPECT_EQ(Selected(e_), (std::vector<HTREEITEM>{e_}));
    ClearTreeSelectionRecursive(&tree_, b_);
    EXPECT_TRUE(Selected(nullptr).empty());
    EXPECT_EQ(tree_.GetItemState(c_, TVIS_FOCUSED), 0u);
    EXPECT_EQ(Selected(e_), (std::vector<HTREEITEM>{e_})) << "other branches keep theirs";
}

TEST_F(TreeItems, BranchesFoldAndUnfoldWhole) {
    CollapseOrExpandSubtree(&tree_, a_, 1);
    EXPECT_TRUE(tree_.GetItemState(a_, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(tree_.GetItemState(b_, TVIS_EXPANDED) & TVIS_EXPANDED);
    CollapseOrExpandSubtree(&tree_, a_, 0);
    EXPECT_FALSE(tree_.GetItemState(a_, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_FALSE(tree_.GetItemState(b_, TVIS_EXPANDED) & TVIS_EXPANDED);
}

TEST_F(TreeItems, ABranchTellsItsTabMakingParentsAndBypassedNodesByImage) {
    struct Case {
        int imageA, imageB, imageC;
        int expected;
    };
    const Case cases[] = {
        {1, 0, 0, 0},      // only the top item is tab-making
        {0, 2, 0, 1},      // b heads c
        {0, 0, 11, 0},     // c has no children
        {0, 0, 14, 2},     // a bypassed leaf
        {5, 0, 0, 2},      // the top item counts for bypassed
        {0, 79, 15, 3},    // both
        {0, 2 + 115, 0, 0} // a green tab-making item is not matched
    };
    for (const Case &c : cases) {
        tree_.SetItemImage(a_, c.imageA, c.imageA);
        tree_.SetItemImage(b_, c.imageB, c.imageB);
        tree_.SetItemImage(c_, c.imageC, c.imageC);
        EXPECT_EQ(ClassifyBranchTypes(&tree_, a_, TRUE), c.expected) << c.imageA << " " << c.imageB << " " << c.imageC;
    }
}

} // namespace
