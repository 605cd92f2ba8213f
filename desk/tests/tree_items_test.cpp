// The tag trees' shared item functions over a small tree model: selections gathered and cleared per
// branch, folding both ways, and the kinds of node a branch shows by its images; node paths leaving
// their lists.
#include "tagtrees/node_paths.h"
#include "tagtrees/tree_items.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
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

namespace {

// Paths with and without a text entry go from a list one at a time, the others keeping their order; the
// texts are freed with their paths (LeakSanitizer sees to it).
TEST(NodePaths, EntriesLeaveTheirListInOrderAndPathsGoWithTheirTexts) {
    alignas(8) static const int nodes[4] = {};
    const LPARAM tab = reinterpret_cast<LPARAM>(&nodes[0]), button = tab + 8;
    CV_KWLIST_STRUCT_T list{};
    const char16_t text[] = u"Rock";
    for (int i = 0; i < 3; ++i) {
        auto *path = static_cast<LPARAM *>(CvMarkup_CallocN(5, sizeof(LPARAM), "path"));
        path[0] = tab;
        path[1] = button;
        if (i == 1) {
            auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(5, sizeof(char16_t), "ptxt"));
            std::copy(std::begin(text), std::end(text), copy);
            path[2] = reinterpret_cast<LPARAM>(copy) | 1;
        }
        CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(path), static_cast<uintptr_t>(10 + i), CV_KW_APPEND,
                              "plst");
    }
    const uintptr_t last = list.keys[2];
    FreeNodePath(reinterpret_cast<LPARAM *>(list.keys[1]));
    RemovePathListEntry(&list, 1);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.values[0], 10u);
    EXPECT_EQ(list.keys[1], last);
    EXPECT_EQ(list.values[1], 12u);
    EXPECT_EQ(list.keys[2], 0u) << "the freed slot";
    RemovePathListEntry(&list, 5);
    EXPECT_EQ(list.count, 2);
    while (list.count > 0) {
        FreeNodePath(reinterpret_cast<LPARAM *>(list.keys[list.count - 1]));
        RemovePathListEntry(&list, list.count - 1);
    }
    FreeNodePath(nullptr);
    CvMarkup_FreeKwList(&list);
}

} // namespace
