// Tag tree items made one keyword at a time, language entries, sibling order and the exported mark.
#include "cvplatform/tree_ctrl.h"
#include "store_fixture.h"
#include "tree_text.h"

#include <gtest/gtest.h>

using namespace cvtest;

namespace {

// Builds R, Places and the buttons Paris and Rome as keywords, while both tree controls start
// empty; each test makes the items it needs.
class TagTreeItems : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeRoot("R", "urn:test");
        places = MakeNode("Places", root, CV_NT_TAB);
        paris = MakeNode("Paris", places, CV_NT_BUTTON);
        rome = MakeNode("Rome", places, CV_NT_BUTTON);
    }
    // A null parent puts the item at the top level. The kind has to match the tree passed, and
    // check is the all-tags tree whose boxes follow an active item.
    HTREEITEM Make(CTreeCtrl &tree, uint32_t k, int32_t kind, HTREEITEM parent = nullptr, CTreeCtrl *check = nullptr) {
        return CvDb_MakeTagTreeItem(0, &tree, parent, TVI_LAST, nullptr, k, kind, check, nullptr, 0, "en", nullptr);
    }
    uint32_t root = 0, places = 0, paris = 0, rome = 0;
    CTreeCtrl all_tags, active;
};

TEST_F(TagTreeItems, AnExistingItemIsRelabelledOrRebuilt) {
    const HTREEITEM item = Make(all_tags, paris, CV_TREE_ALL_TAGS);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Rec(paris)->all_tags_item, item);
    // This child has no keyword and tells the two outcomes apart: relabelling keeps it under the
    // item, rebuilding loses it together with the old item.
    all_tags.InsertItem(u"child", item, TVI_LAST);
    CvDb_ChangeFriendlyStringA(Rec(paris), "Paris, France", "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Make(all_tags, paris, CV_TREE_ALL_TAGS), item);
    EXPECT_EQ(TreeText(all_tags, nullptr), "Paris, France{child}");

    // The flag asks for one rebuild. Making the item clears it again, so a later call goes back to
    // relabelling.
    Rec(paris)->change_flags |= CV_CF_REBUILD_ALL_TAGS_ITEM;
    const HTREEITEM rebuilt = Make(all_tags, paris, CV_TREE_ALL_TAGS);
    EXPECT_NE(rebuilt, item);
    EXPECT_FALSE(all_tags.IsItem(item));
    EXPECT_EQ(TreeText(all_tags, nullptr), "Paris, France");
    EXPECT_EQ(Rec(paris)->change_flags & CV_CF_REBUILD_ALL_TAGS_ITEM, 0u);
}

TEST_F(TagTreeItems, ActiveItemsCheckTheirAllTagsBoxes) {
    const uint32_t module = MakeNode("Mod", places, CV_NT_ROOT, 0);
    Rec(module)->node_flags2 |= CV_NF2_IS_MODULE;
    cvstore::g_kw.parents[module] = places;
    const uint32_t inside = MakeNode("Inside", module, CV_NT_BUTTON);
    const HTREEITEM module_item = Make(all_tags, module, CV_TREE_ALL_TAGS);
    // The button's item is put under the module's item, so one active item has two boxes to tick:
    // its own and that of the module above it.
    const HTREEITEM inside_item = Make(all_tags, inside, CV_TREE_ALL_TAGS, module_item);
    EXPECT_FALSE(all_tags.GetCheck(module_item));
    const HTREEITEM item = Make(active, inside, CV_TREE_ACTIVE, nullptr, &all_tags);
    EXPECT_EQ(Rec(inside)->active_tree_item, item);
    EXPECT_EQ(Rec(inside)->active_tree_state, -1);
    EXPECT_TRUE(all_tags.GetCheck(inside_item));
    EXPECT_TRUE(all_tags.GetCheck(module_item));
}

TEST_F(TagTreeItems, LanguageEntries) {
    const uint32_t languages = MakePlain("friendly_name", paris);
    const uint32_t en = MakePlain("en", languages);
    const uint32_t de = MakePlain("de", languages);
    const uint32_t at = MakePlain("AT", de);
    // A found entry comes back as keyword * 8 + 7, so keyword 41 would give 335. "en-US" has just
    // its base language here and gives a bare 7, with no keyword in the upper bits; no match at
    // all gives 0.
    EXPECT_EQ(CvDb_GetLangKw("en-US", languages), 7);
    EXPECT_EQ(CvDb_GetLangKw("en", languages), static_cast<intptr_t>(en) * 8 + 7);
    EXPECT_EQ(CvDb_GetLangKw("de-AT", languages), static_cast<intptr_t>(at) * 8 + 7);
    EXPECT_EQ(CvDb_GetLangKw("fr", languages), 0);
    EXPECT_EQ(CvDb_GetLangKw("de-AT", 0), 0);
}

TEST_F(TagTreeItems, SiblingsMoveWithinTheirParent) {
    const uint32_t milan = MakeNode("Milan", places, CV_NT_BUTTON);
    // The second argument is the sibling to stand behind, and 0 means the first place. Paris is
    // already first, so nothing moves; each later call starts from the order the one before it
    // left.
    CvDbE_RearrangeSiblings(paris, 0);
    EXPECT_EQ(ChildNames(places), "Paris Rome Milan ");
    CvDbE_RearrangeSiblings(paris, rome);
    EXPECT_EQ(ChildNames(places), "Rome Paris Milan ");
    CvDbE_RearrangeSiblings(rome, milan);
    EXPECT_EQ(ChildNames(places), "Paris Milan Rome ");
    CvDbE_RearrangeSiblings(rome, 0);
    EXPECT_EQ(ChildNames(places), "Rome Paris Milan ");
    CvDbE_RearrangeSiblings(rome, root);
    EXPECT_EQ(ChildNames(places), "Rome Paris Milan ") << "another parent's keyword";
}

TEST_F(TagTreeItems, ExportedMarkCoversTheSubtree) {
    CvDb_MarkAsExported(places);
    for (uint32_t k : {places, paris, rome})
        EXPECT_NE(Rec(k)->node_flags & CV_NF_EXPORTED, 0u);
    // The mark travels down from Places and never up to its parent.
    EXPECT_EQ(Rec(root)->node_flags & CV_NF_EXPORTED, 0u);
}

} // namespace
