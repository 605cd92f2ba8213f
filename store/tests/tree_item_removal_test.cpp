// Clearing tree items: node records forget their items, expansion is remembered, anchors go with their
// last child, and temporary records are released with their items.
#include "cvplatform/tree_ctrl.h"
#include "cvstore/tree_item_removal.h"
#include "store_fixture.h"

namespace {

using cvtest::MakeNode;

class TreeItemRemovalTest : public cvtest::StoreTest {
protected:
    // Appends an item without an image under parent, or at the top level when parent is null. The
    // data is an integer so that record addresses, tagged addresses and fixed markers can all be
    // passed.
    HTREEITEM Insert(CTreeCtrl &tree, const char16_t *text, uintptr_t data, HTREEITEM parent) {
        return tree.InsertItem(TVIF_TEXT | TVIF_PARAM, reinterpret_cast<LPCWSTR>(text), 0, 0, 0, 0,
                               static_cast<LPARAM>(data), parent ? parent : TVI_ROOT, TVI_LAST);
    }
    static uintptr_t Data(uint32_t k) { return reinterpret_cast<uintptr_t>(CvDbu_GetTS(k)); }
};

TEST_F(TreeItemRemovalTest, KeepFlagEmptiesTheItemAndRemembersExpansionBelowIt) {
    const uint32_t root = MakeNode("ns", 0, 6, 0);
    const uint32_t a = MakeNode("a", root, 1);
    const uint32_t b = MakeNode("b", a, 3);
    const uint32_t c = MakeNode("c", b, 3);
    CTreeCtrl tree;
    tree.m_treeKind = CV_TREE_ALL_TAGS;
    HTREEITEM ia = Insert(tree, u"a", Data(a), nullptr);
    HTREEITEM ib = Insert(tree, u"b", Data(b), ia);
    HTREEITEM ic = Insert(tree, u"c", Data(c), ib);
    // The records must hold their item handles before the clear; otherwise the null checks on b
    // and c would pass without the clear doing anything.
    for (auto [k, item] : {std::pair{a, ia}, {b, ib}, {c, ic}})
        CvDbu_GetTS(k)->all_tags_item = item;
    tree.Expand(ia, TVE_EXPAND);
    // Both a and b are expanded, but a is the item that is kept. Only b's expansion is expected to
    // be stored on its node; c has no children and is left alone.
    tree.Expand(ib, TVE_EXPAND);

    CvDbu_ClearSubTree(&tree, ia, CV_TREE_ALL_TAGS, 1, 1, nullptr, nullptr);

    EXPECT_TRUE(tree.IsItem(ia));
    EXPECT_FALSE(tree.ItemHasChildren(ia));
    EXPECT_EQ(CvDbu_GetTS(a)->all_tags_item, ia) << "the kept item's own node keeps its handle";
    EXPECT_EQ(CvDbu_GetTS(a)->display_flags & CV_DF_TAG_TREE_EXPANDED, 0u);
    EXPECT_EQ(CvDbu_GetTS(b)->all_tags_item, nullptr);
    EXPECT_EQ(CvDbu_GetTS(c)->all_tags_item, nullptr);
    EXPECT_NE(CvDbu_GetTS(b)->display_flags & CV_DF_TAG_TREE_EXPANDED, 0u) << "b was expanded";
    // The flag must be down again once the call returns, also when the start item was kept.
    EXPECT_FALSE(tree.m_bClearing);
}

TEST_F(TreeItemRemovalTest, ActiveTreeLosesAnEmptyAnchorAndClearsTabsAndChecks) {
    const uint32_t root = MakeNode("ns", 0, 6, 0);
    const uint32_t a = MakeNode("a", root, 1);
    CTreeCtrl active, all_tags;
    // The anchor holds a fixed marker instead of a record address, so the removal has to recognise
    // it by its data. It is expected to go because ia is its only child.
    HTREEITEM anchor = Insert(active, u"anchor", static_cast<uintptr_t>(CV_ANCHOR_ITEM_DATA), nullptr);
    HTREEITEM ia = Insert(active, u"a", Data(a), anchor);
    HTREEITEM ta = Insert(all_tags, u"a", Data(a), nullptr);
    // The check mark sits in the other tree. Removing the item from the active tree must clear it
    // there while leaving the item ta in place.
    all_tags.SetCheck(ta, TRUE);
    perTreenode *n = CvDbu_GetTS(a);
    n->active_tree_item = ia;
    n->all_tags_item = ta;
    n->active_tree_state = 1;
    // Both slots hold the same handle, which shows that the slot decides and not the handle: slot
    // 1 is set to null and slot 0 is passed over.
    HTREEITEM second[2] = {ia, ia};
    CV_TAB_TABLE_T tabs{2, nullptr, second};

    CvDbu_ClearSubTree(&active, ia, CV_TREE_ACTIVE, 0, 1, &all_tags, &tabs);

    EXPECT_EQ(active.GetCount(), 0u) << "the anchor went with its last child";
    EXPECT_EQ(n->active_tree_item, nullptr);
    // The state starts at 1 and goes to -1, not 0, when the node loses its item in the active
    // tree.
    EXPECT_EQ(n->active_tree_state, -1);
    EXPECT_EQ(second[1], nullptr);
    EXPECT_EQ(second[0], ia);
    EXPECT_FALSE(all_tags.GetCheck(ta));
}

TEST_F(TreeItemRemovalTest, MetadataItemsMarkTheWholeRingByExpansion) {
    const uint32_t root = MakeNode("ns", 0, 6, 0);
    const uint32_t a = MakeNode("a", root, 3);
    const uint32_t b = MakeNode("b", root, 3);
    const uint32_t leaf = MakeNode("leaf", a, 3);
    // The two links form a closed ring, a to b and back to a, so a walk over it has to stop when
    // it returns to its start.
    CvDbu_GetTS(a)->equivalence_link = b;
    CvDbu_GetTS(b)->equivalence_link = a;
    CTreeCtrl tree;
    // The slot number selects the entry of tree_items that belongs to this tree, so the handle
    // below has to be stored at the same index 5.
    tree.m_treeSlot = 5;
    // The order of the passes matters. The first sets the flag on both nodes, so the second proves
    // that a collapsed item clears it again; the other way round, the flag would be clear from the
    // start.
    for (bool expand : {true, false}) {
        HTREEITEM ia = Insert(tree, u"a", Data(a), nullptr);
        // The child gives ia something to expand.
        Insert(tree, u"leaf", Data(leaf), ia);
        CvDbu_GetTS(a)->tree_items[5] = ia;
        if (expand)
            tree.Expand(ia, TVE_EXPAND);
        CvDbu_ClearSubTree(&tree, ia, CV_TREE_METADATA, 0, 1, nullptr, nullptr);
        EXPECT_EQ(CvDbu_GetTS(a)->tree_items[5], nullptr);
        // b has no item in this tree, so its flag can change only through the ring.
        for (uint32_t k : {a, b})
            EXPECT_EQ((CvDbu_GetTS(k)->display_flags & 0x20000) != 0, expand) << "keyword " << k;
    }
}

TEST_F(TreeItemRemovalTest, TemporaryRecordsAreReleasedWithTheirItems) {
    // The record and its text are separate blocks from CvMarkup_Calloc, and the clear takes over
    // both. The pointer temp must not be used after that call.
    auto *temp = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "tmpr"));
    temp->node_flags = 0x200000;
    temp->node_text = static_cast<char *>(CvMarkup_Calloc(8, 1, "tmpt"));
    CTreeCtrl tree;
    // Item data 0 means that there is no record to update, and the clear must still go on to the
    // child.
    HTREEITEM top = Insert(tree, u"top", 0, nullptr);
    Insert(tree, u"temporary", reinterpret_cast<uintptr_t>(temp), top);
    CvDbu_ClearSubTree(&tree, top, CV_TREE_METADATA, 0, 1, nullptr, nullptr);
    EXPECT_EQ(tree.GetCount(), 0u); // and AddressSanitizer sees no leak of the record
}

TEST_F(TreeItemRemovalTest, ExpansionBitsFollowTheTreeKind) {
    const uint32_t root = MakeNode("ns", 0, 6, 0);
    const uint32_t a = MakeNode("a", root, 1);
    const uint32_t b = MakeNode("b", a, 3);
    CTreeCtrl active;
    HTREEITEM ia = Insert(active, u"a", Data(a), nullptr);
    Insert(active, u"b", Data(b), ia);
    active.Expand(ia, TVE_EXPAND);
    // Set by hand before the clear, so that the test notices if clearing the active tree also
    // resets the bit of another tree kind.
    CvDbu_GetTS(a)->display_flags |= CV_DF_METADATA_EXPANDED;
    CvDbu_ClearSubTree(&active, ia, CV_TREE_ACTIVE, 0, 1, nullptr, nullptr);
    EXPECT_EQ(CvDbu_GetTS(a)->display_flags & (CV_DF_ACTIVE_TREE_EXPANDED | CV_DF_METADATA_EXPANDED),
              CV_DF_ACTIVE_TREE_EXPANDED | CV_DF_METADATA_EXPANDED)
        << "the active tree's own bit, the metadata bit untouched";
}

TEST_F(TreeItemRemovalTest, ARegionItemLeavesTheRegionList) {
    // As the array is aligned to 8 bytes, its address plus 5 ends in binary 101, which marks the
    // item data as a region instead of a node record.
    alignas(8) double region[8] = {8, 1, 1, 2, 0.1, 0.1, 0.5, 0.5};
    cvtest::List regions;
    // Appends three entries first, because the values at index 1 and 2 are written directly below
    // and must already exist.
    for (uintptr_t i = 0; i < 3; ++i)
        CvMarkup_ModifyKwList(&regions, i, 0, CV_KW_APPEND, "test");
    CTreeCtrl tree;
    tree.m_treeKind = CV_TREE_METADATA;
    tree.m_regions = &regions;
    HTREEITEM item = Insert(tree, u"Region 2", reinterpret_cast<uintptr_t>(region) + 5, nullptr);
    // Any value other than 0 and the item's handle would do here; it shows that just the matching
    // entry is reset.
    regions.values[1] = 11;
    regions.values[2] = reinterpret_cast<uintptr_t>(item);
    CvDbu_ClearSubTree(&tree, item, CV_TREE_METADATA, 0, 1, nullptr, nullptr);
    EXPECT_FALSE(tree.IsItem(item));
    EXPECT_EQ(regions.values[2], 0u);
    EXPECT_EQ(regions.values[1], 11u) << "other regions keep their items";
}

} // namespace
