// Quiet creation by name, child order, release, parameter enabling and the report of discovered keywords.
#include "cvplatform/tree_ctrl.h"
#include "store_fixture.h"

#include <vector>

namespace {

using cvstore::g_kw;
using cvtest::MakeNode;

// Drives keyword creation and release through the store's calls and checks the tables and lists
// they leave behind. The fixture gives each test a root and an emptied list of new keywords. The
// tests hang children below that root, change or release them, and then compare the sibling chain,
// the records, or the list that a call filled. Release takes two calls in a fixed order here: the
// keyword is unhashed first and its slot is freed second. A freed number can come back for a later
// keyword, so several checks ask that nothing of the earlier use shows through.
class KeywordCreation : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeNode("root", 0, CV_NT_ROOT, 0);
        CvDbE_GetNewKeywordList(nullptr);
        // Whatever was recorded up to here is taken into a throwaway list and freed. The exact
        // counts asserted later (3, 2 and 1) depend on starting from an empty list.
        CV_KWLIST_STRUCT_T drain{};
        CvDbE_GetNewKeywordList(&drain);
        CvMarkup_FreeKwList(&drain);
    }
    std::vector<uint32_t> Children(uint32_t parent) const {
        std::vector<uint32_t> out;
        // Follows the first-child link and then the sibling links until a lookup gives 0, which
        // stands for no keyword. The result keeps the chain's order, so the comparisons below
        // check order as well as membership.
        for (uint32_t x = CvDbu_LookupKeywordChilds(parent); x; x = CvDbu_LookupKeywordSibling(x))
            out.push_back(x);
        return out;
    }
    uint32_t root = 0;
};

TEST_F(KeywordCreation, FindOrCreateTwiceMakesOneKeyword) {
    for (const char *name : {"help_string", "ab", "a_longer_name"}) {
        const uint32_t first = CvDb_FindOrCreateKeyword(name, CV_CREATE_STRING_PROPERTY, root, nullptr, 0, 0, 0);
        // Taken after the first creation, so the check below fails if the second call uses up
        // another slot.
        const uint32_t count = g_kw.count;
        EXPECT_EQ(CvDb_FindOrCreateKeyword(name, CV_CREATE_STRING_PROPERTY, root, nullptr, 0, 0, 0), first) << name;
        EXPECT_EQ(g_kw.count, count) << name;
        EXPECT_EQ(CvDbu_GetParentKW(first), root);
        EXPECT_EQ(CvDbu_LookupKeywordStatus(first), 0u);
    }
    CV_KWLIST_STRUCT_T list{};
    // Six calls were made for three names, and a call that finds an existing keyword adds no
    // entry, so 3 is expected. An entry holds the keyword number as its key and the parent as its
    // value.
    ASSERT_EQ(CvDbE_GetNewKeywordList(&list), 3);
    EXPECT_EQ(list.values[0], root);
    // Taking the list also empties it, so asking again straight away gives 0.
    EXPECT_EQ(CvDbE_GetNewKeywordList(nullptr), 0);
    CvMarkup_FreeKwList(&list);

    // The same name under another parent is another keyword.
    const uint32_t other = MakeNode("other", root, CV_NT_BUTTON);
    EXPECT_NE(CvDb_FindOrCreateKeyword("help_string", CV_CREATE_STRING_PROPERTY, other, nullptr, 0, 0, 0),
              CvDbE_LookUpKeyword("help_string", root, 0, 0, 0));
}

// List entries go by keyword number, not by name. When a number is freed and handed out again
// before the list is taken, the second use must overwrite the first entry instead of adding one.
TEST_F(KeywordCreation, AReusedNumberKeepsOneEntryInTheNewKeywordList) {
    const uint32_t a = CvDb_FindOrCreateKeyword("short_lived", CV_CREATE_PLAIN, root, nullptr, 0, 0, 0);
    const uint32_t other = MakeNode("other_parent", root, CV_NT_BUTTON);
    CvDb_UnhashKeyword(a);
    CvDbE_FreeKeywordSlot(a);
    ASSERT_EQ(CvDb_FindOrCreateKeyword("reborn", CV_CREATE_PLAIN, other, nullptr, 0, 0, 0), a);
    CV_KWLIST_STRUCT_T list{};
    // Three keywords were created but only two numbers were used: the one shared by short_lived
    // and reborn, and that of other_parent.
    ASSERT_EQ(CvDbE_GetNewKeywordList(&list), 2);
    // The lookup gives the value stored for the number. It must be the second parent, since the
    // root recorded for short_lived is out of date by now.
    EXPECT_EQ(CvMarkup_ModifyKwList(&list, a, 0, CV_KW_LOOKUP, "test"), static_cast<intptr_t>(other));
    CvMarkup_FreeKwList(&list);
    // After the list was taken, the same number starts a fresh entry.
    CvDb_UnhashKeyword(a);
    CvDbE_FreeKeywordSlot(a);
    ASSERT_EQ(CvDb_FindOrCreateKeyword("third_life", CV_CREATE_PLAIN, root, nullptr, 0, 0, 0), a);
    CV_KWLIST_STRUCT_T again{};
    // Taking the list must also forget which numbers had entries. Otherwise the third use of this
    // number would update an entry that is gone and would not be reported.
    ASSERT_EQ(CvDbE_GetNewKeywordList(&again), 1);
    EXPECT_EQ(again.keys[0], a);
    EXPECT_EQ(again.values[0], root);
    CvMarkup_FreeKwList(&again);
}

TEST_F(KeywordCreation, CreationMarksTheRecordsAndEnablesOnRequest) {
    // The zeroed record is handed to the creating call, which sets the flags in it. The test then
    // enters it in the support table under the new number itself.
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "test"));
    const uint32_t k = CvDb_FindOrCreateKeyword("enabled_one", CV_CREATE_ENABLED, root, r, 0, 0, 0);
    g_kw.support[k] = r;
    EXPECT_EQ(r->node_flags & CV_NF_ENABLED, CV_NF_ENABLED);
    EXPECT_EQ(r->change_flags & CV_CF_SEEN, CV_CF_SEEN);
    // Creation marks the parent's record too, not just the new one.
    EXPECT_EQ(CvDbu_GetTS(root)->change_flags & CV_CF_NAMESPACE_CHANGED, CV_CF_NAMESPACE_CHANGED);
}

// Four children allow a release at each kind of position: a is first in the chain, c is in the
// middle and d is last. Each case needs a different link repaired.
TEST_F(KeywordCreation, NewChildComesLastAndReleaseRelinksTheList) {
    const uint32_t a = MakeNode("child_a", root, CV_NT_BUTTON);
    const uint32_t b = MakeNode("child_b", root, CV_NT_BUTTON);
    const uint32_t c = MakeNode("child_c", root, CV_NT_BUTTON);
    const uint32_t d = MakeNode("child_d", root, CV_NT_BUTTON);
    EXPECT_EQ(Children(root), (std::vector<uint32_t>{a, b, c, d}));

    CvDb_UnhashKeyword(a);
    EXPECT_EQ(CvDbE_FreeKeywordSlot(a), a);
    EXPECT_EQ(Children(root), (std::vector<uint32_t>{b, c, d}));
    CvDb_UnhashKeyword(c);
    CvDbE_FreeKeywordSlot(c);
    EXPECT_EQ(Children(root), (std::vector<uint32_t>{b, d}));
    CvDb_UnhashKeyword(d);
    CvDbE_FreeKeywordSlot(d);
    EXPECT_EQ(Children(root), (std::vector<uint32_t>{b}));
    // A released number has neither record nor parent, so nothing can be reached through it.
    EXPECT_EQ(CvDbu_GetTS(c), nullptr);
    EXPECT_EQ(CvDbu_GetParentKW(c), 0u);

    // Reused numbers, last released first, come back as last children.
    const uint32_t e = CvDb_FindOrCreateKeyword("child_e", CV_CREATE_PLAIN, root, nullptr, 0, 0, 0);
    const uint32_t f = CvDb_FindOrCreateKeyword("child_f", CV_CREATE_PLAIN, root, nullptr, 0, 0, 0);
    // Freed numbers come back like a stack. They were released in the order a, c, d, so the next
    // two creations get d and then c, while a would come third.
    EXPECT_EQ(e, d);
    EXPECT_EQ(f, c);
    EXPECT_EQ(Children(root), (std::vector<uint32_t>{b, e, f}));
    EXPECT_STREQ(CvDbE_GetKeywordName(f), "child_f");
}

TEST_F(KeywordCreation, ParamFlagOnlyChangesAcrossTheEnabledState) {
    const uint32_t p = MakeNode("parameter", root, CV_NT_PARAM_NODE);
    perTreenode *r = CvDbu_GetTS(p);
    const uint32_t keep = MakeNode("value_kept", p, CV_NT_BUTTON);
    const uint32_t freed = MakeNode("value_freed", p, CV_NT_BUTTON);
    // The 4 is only a marker. It survives the calls that change nothing and the switch to enabled,
    // and is reset to 0 by the switch to disabled.
    r->param_type = 4;

    CvDbE_ChangeParamFlag(r, 0); // already disabled: nothing
    EXPECT_EQ(r->param_type, 4);
    CvDbE_ChangeParamFlag(r, 1);
    EXPECT_TRUE(r->node_flags & CV_NF_ENABLED);
    // The enabled state is kept twice, in the record's node flags and in the keyword's status
    // word. Both have to change together.
    EXPECT_TRUE(CvDbu_LookupKeywordStatus(p) & CV_KS_ENABLED);
    CvDbE_ChangeParamFlag(r, 1); // already enabled: nothing
    EXPECT_EQ(r->param_type, 4);

    // The child is marked free but still hangs in the chain. Disabling the parameter takes such
    // children out and leaves the others.
    g_kw.status[freed] |= CV_KS_FREE;
    CvDbE_ChangeParamFlag(r, 0);
    EXPECT_FALSE(r->node_flags & CV_NF_ENABLED);
    EXPECT_FALSE(CvDbu_LookupKeywordStatus(p) & CV_KS_ENABLED);
    EXPECT_EQ(r->param_type, 0);
    EXPECT_EQ(Children(p), (std::vector<uint32_t>{keep}));
}

TEST_F(KeywordCreation, DiscoveredKeywordsAreReportedOnce) {
    const uint32_t a = MakeNode("found_a", root, CV_NT_BUTTON);
    const uint32_t a1 = MakeNode("found_a1", a, CV_NT_BUTTON);
    // This one is not marked as discovered, yet its child is. The walk must go on below a keyword
    // that it does not report.
    const uint32_t b = MakeNode("known_b", root, CV_NT_BUTTON);
    const uint32_t b1 = MakeNode("found_b1", b, CV_NT_BUTTON);
    const uint32_t shown = MakeNode("found_shown", root, CV_NT_BUTTON);
    const uint32_t dead = MakeNode("found_dead", root, CV_NT_BUTTON);
    for (uint32_t k : {a, a1, b1, shown, dead})
        CvDbu_GetTS(k)->node_flags |= CV_NF_DISCOVERED;
    // A made-up handle that is merely not null, so the keyword counts as having an item in the
    // tree already.
    CvDbu_GetTS(shown)->active_tree_item = reinterpret_cast<HTREEITEM>(0x1000);
    CvDbu_GetTS(dead)->node_flags |= CV_NF_DEAD;

    CV_KWLIST_STRUCT_T list{};
    CvDbE_RecursiveEnableNewKeywords(root, &list);
    ASSERT_EQ(list.count, 3);
    // Parents come before their children, and a whole branch before the next sibling: a, a1, then
    // b1.
    EXPECT_EQ(std::vector<uintptr_t>(list.keys, list.keys + list.count), (std::vector<uintptr_t>{a, a1, b1}));
    EXPECT_EQ(list.values[0], 1u);
    // A discovered keyword that has an item is dismissed without being listed, while a dead one is
    // neither listed nor dismissed.
    EXPECT_TRUE(CvDbu_GetTS(shown)->node_flags2 & CV_NF2_DISMISSED);
    EXPECT_FALSE(CvDbu_GetTS(dead)->node_flags2 & CV_NF2_DISMISSED);

    // The same list goes in again without being cleared, so a count that is still 3 shows that no
    // entry was added twice.
    CvDbE_RecursiveEnableNewKeywords(root, &list);
    EXPECT_EQ(list.count, 3);
    CvMarkup_FreeKwList(&list);
}

TEST_F(KeywordCreation, InsertAfterItemFollowsTheSiblingOrder) {
    CTreeCtrl tree;
    const uint32_t a = MakeNode("kw_a", root, CV_NT_BUTTON);
    const uint32_t b = MakeNode("kw_b", root, CV_NT_BUTTON);
    const uint32_t c = MakeNode("kw_c", root, CV_NT_BUTTON);
    const uint32_t d = MakeNode("kw_d", root, CV_NT_BUTTON);
    HTREEITEM rootItem = tree.InsertItem(u"root");
    tree.SetItemData(rootItem, reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(root)));
    CvDbu_GetTS(root)->all_tags_item = rootItem;
    // Items of a and d only, with a tagged item between them that is skipped.
    HTREEITEM itemA = tree.InsertItem(u"kw_a", rootItem);
    tree.SetItemData(itemA, reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(a)));
    HTREEITEM tagged = tree.InsertItem(u"value", rootItem);
    // The item data is odd here, for example 15 for keyword 7, whereas a record's address is even.
    // The lowest bit therefore tells a tagged item from a keyword's item.
    tree.SetItemData(tagged, static_cast<DWORD_PTR>(c * 2 + 1));
    HTREEITEM itemD = tree.InsertItem(u"kw_d", rootItem);
    tree.SetItemData(itemD, reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(d)));

    struct Case {
        uint32_t keyword;
        HTREEITEM expected;
    } cases[] = {{b, itemA}, {c, itemA}, {a, itemA}, {d, itemD}};
    for (const Case &cs : cases) {
        // The parent starts as null and is filled in by the call from the item stored in the
        // root's record.
        HTREEITEM parent = nullptr;
        HTREEITEM after = nullptr;
        CvDb_FindInsertAfterItem(&tree, &parent, &after, cs.keyword, CV_TREE_ALL_TAGS);
        EXPECT_EQ(parent, rootItem);
        EXPECT_EQ(after, cs.expected) << cs.keyword;
    }
    // A keyword before every shown sibling goes first.
    tree.DeleteItem(itemA);
    // This time the parent item is given by the caller. With a's item deleted, only d is left, and
    // d comes after a in the chain.
    HTREEITEM parent = rootItem;
    HTREEITEM after = nullptr;
    CvDb_FindInsertAfterItem(&tree, &parent, &after, a, 0);
    EXPECT_EQ(after, TVI_FIRST);
}

} // namespace
