// Keyword moves under a new parent and to a tree position, clones, and the small flag services.
#include "cvplatform/tree_ctrl.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

using namespace cvtest;

namespace {

// Runs moves, clones and flag changes on a small keyword tree that SetUp builds afresh for each
// test. The tree has two parents, Places and Europe, each with a child named Paris, so carrying
// one across forces a name collision. The outcome is read back through the order of the child
// lists, the parent table, lookup by name and the records themselves. ChildNames writes a space
// after each name, so an empty list reads as an empty string.
class KeywordMoves : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeRoot("R", "urn:test");
        places = MakeNode("Places", root, CV_NT_TAB);
        paris = MakeNode("Paris", places, CV_NT_BUTTON);
        louvre = MakeNode("Louvre", paris, CV_NT_BUTTON);
        europe = MakeNode("Europe", root, CV_NT_TAB);
        other = MakeNode("Paris", europe, CV_NT_BUTTON);
        rome = MakeNode("Rome", europe, CV_NT_BUTTON);
    }
    uint32_t root = 0, places = 0, paris = 0, louvre = 0, europe = 0, other = 0, rome = 0;
};

TEST_F(KeywordMoves, AMoveTakesTheNextFreeName) {
    // Europe already holds Paris and Rome, so the newcomer goes to the end and is renamed Paris2,
    // the first free numbered name. The child that was there first keeps its name.
    CvDbE_MoveKeywordABit(paris, europe);
    EXPECT_EQ(ChildNames(europe), "Paris Rome Paris2 ");
    EXPECT_EQ(ChildNames(places), "");
    EXPECT_EQ(ChildNames(paris), "Louvre ") << "the subtree moves along";
    // The keyword number survives the move. Lookup must find it by the new name, and the old name
    // must still lead to the keyword that was in Europe before.
    EXPECT_EQ(CvDbE_LookUpKeyword("Paris2", europe, CV_LOOKUP_UNDER, 0, 1), paris);
    EXPECT_EQ(CvDbE_LookUpKeyword("Paris", europe, CV_LOOKUP_UNDER, 0, 1), other);
}

TEST_F(KeywordMoves, AMoveBelowItselfChangesNothing) {
    // Louvre is a child of paris, so both of these moves would make paris its own ancestor and cut
    // the subtree off from the root.
    CvDbE_MoveKeywordABit(paris, louvre);
    CvDbE_MoveKeywordABit(paris, paris);
    EXPECT_EQ(ChildNames(places), "Paris ");
    EXPECT_EQ(cvstore::g_kw.parents[paris], places);
}

TEST_F(KeywordMoves, AppendingFollowsEveryChangeToTheEndOfAChildList) {
    // The end of each child list is remembered; every way a child leaves the end must show in the
    // next append.
    const auto append = [&](const char *name) { return MakeNode(name, europe, CV_NT_BUTTON); };
    CvDbE_MoveKeywordABit(rome, places); // the last child moves away
    append("Milan");
    EXPECT_EQ(ChildNames(europe), "Paris Milan ");
    const uint32_t milan = CvDbE_LookUpKeyword("Milan", europe, CV_LOOKUP_UNDER, 0, 1);
    CvDbE_MoveUniverseNode(europe, milan, nullptr, TVI_FIRST); // the last child moves to the front
    append("Oslo");
    EXPECT_EQ(ChildNames(europe), "Milan Paris Oslo ");
    const uint32_t oslo = CvDbE_LookUpKeyword("Oslo", europe, CV_LOOKUP_UNDER, 0, 1);
    CvDb_UnhashKeyword(oslo); // the last child is released
    CvDbE_FreeKeywordSlot(oslo);
    append("Vienna");
    EXPECT_EQ(ChildNames(europe), "Milan Paris Vienna ");
    // Places still holds its first Paris and received Rome above, so this second Paris arrives
    // there as Paris2, while Europe closes the gap between Milan and Vienna.
    CvDbE_MoveKeywordABit(other, places); // a middle child leaves
    append("Bern");
    EXPECT_EQ(ChildNames(europe), "Milan Vienna Bern ");
    EXPECT_EQ(ChildNames(places), "Paris Rome Paris2 ");
    // Moving to the end of the same parent reorders the list and keeps the name, since a keyword
    // does not collide with itself. Lyon must then land behind it.
    CvDbE_MoveUniverseNode(places, paris, nullptr, TVI_LAST);
    MakeNode("Lyon", places, CV_NT_BUTTON);
    EXPECT_EQ(ChildNames(places), "Rome Paris2 Paris Lyon ");
}

TEST_F(KeywordMoves, MovesToATreePosition) {
    CvDbE_MoveUniverseNode(europe, rome, nullptr, TVI_LAST);
    EXPECT_EQ(ChildNames(europe), "Paris Rome ") << "already last";
    CvDbE_MoveUniverseNode(europe, rome, nullptr, TVI_FIRST);
    EXPECT_EQ(ChildNames(europe), "Rome Paris ");
    CTreeCtrl tree;
    // The folder item carries 13 as its parameter instead of the address of a record, so it names
    // no keyword. The item "x" below is made the same way.
    const HTREEITEM folder = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"folder", 0, 0, 0, 0, 13, TVI_ROOT, TVI_LAST);
    const HTREEITEM item = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"Paris", 0, 0, 0, 0,
                                           reinterpret_cast<LPARAM>(Rec(other)), TVI_ROOT, TVI_LAST);
    const HTREEITEM after = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"x", 0, 0, 0, 0, 13, TVI_ROOT, TVI_LAST);
    (void)folder;
    (void)item;
    // The position given is "x", which stands for no keyword, so the place is taken from the Paris
    // item before it, and paris lands right behind other. Unlike CvDbE_MoveKeywordABit this move
    // does not rename, which leaves two children called Paris.
    CvDbE_MoveUniverseNode(europe, paris, &tree, after);
    EXPECT_EQ(ChildNames(europe), "Rome Paris Paris ") << "behind the nearest node item";
    EXPECT_EQ(ChildNames(places), "");
}

TEST_F(KeywordMoves, ClonesTakeTheNextFreeNameAndKeepTheSource) {
    // A copy by value, so the checks after cloning compare against the source as it was and not
    // with itself.
    const perTreenode before = *Rec(paris);
    perTreenode *copy = nullptr;
    const uint32_t clone = CvDbE_DoCloneNode("Paris", Rec(paris), &copy, europe, 1, nullptr, 5, 0);
    ASSERT_NE(clone, 0u);
    EXPECT_EQ(cvstore::NameOf(clone), "Paris2");
    EXPECT_EQ(copy, Rec(clone));
    EXPECT_EQ(copy->node_type, CV_NT_BUTTON);
    EXPECT_EQ(copy->initial_node_type, CV_NT_BUTTON);
    EXPECT_NE(copy->node_flags2 & CV_NF2_MADE_NODE, 0u);
    EXPECT_NE(copy->display_flags & CV_DF_NEVER_WHACKED, 0u);
    EXPECT_EQ(Rec(paris)->node_type, before.node_type);
    EXPECT_EQ(Rec(paris)->node_flags2, before.node_flags2);

    // A source without a node type gives a clone whose type is also 0 but whose initial type is
    // 79. The 79 must go into the clone alone, which the checks on rome confirm.
    Rec(rome)->node_type = 0;
    perTreenode *untyped = nullptr;
    const uint32_t c2 = CvDbE_DoCloneNode(nullptr, Rec(rome), &untyped, places, 0, nullptr, 0, 0);
    ASSERT_NE(c2, 0u);
    EXPECT_EQ(untyped->node_type, 0);
    EXPECT_EQ(untyped->initial_node_type, 79);
    EXPECT_EQ(Rec(rome)->node_type, 0) << "the source stays unchanged";
    EXPECT_EQ(Rec(rome)->initial_node_type, 0);

    // A namesake with a record is kept; one without becomes the clone.
    perTreenode *again = nullptr;
    const uint32_t c3 = CvDbE_DoCloneNode("Paris", Rec(other), &again, places, 0, nullptr, 0, 0);
    EXPECT_EQ(cvstore::NameOf(c3), "Paris2");
    EXPECT_EQ(Rec(paris)->keyword, paris);
    const uint32_t plain = MakePlain("Free", places);
    perTreenode *taken = nullptr;
    EXPECT_EQ(CvDbE_DoCloneNode("Free", Rec(other), &taken, places, 0, nullptr, 0, 0), plain);
}

TEST_F(KeywordMoves, CloneNeededUnlessTheNameOrAnEquivalentIsThere) {
    uint32_t out = 0;
    EXPECT_EQ(CvDbE_NeedsCloneNode("Paris", Rec(paris), &out, europe, 0, 0, 0, 0), 0);
    EXPECT_EQ(out, other);
    EXPECT_EQ(CvDbE_NeedsCloneNode("Milan", Rec(paris), &out, europe, 0, 0, 0, 0), 1);
    // The two links point at each other and so form a ring of two equivalents.
    Rec(paris)->equivalence_link = rome;
    Rec(rome)->equivalence_link = paris;
    // Cleared because an earlier call left other here; the rome expected below must come from the
    // next call.
    out = 0;
    // Nothing under Europe is called Milan, but the ring of paris leads to rome, which is there,
    // so no clone is needed and rome is handed back.
    EXPECT_EQ(CvDbE_NeedsCloneNode("Milan", Rec(paris), &out, europe, 1, 0, 0, 0), 0);
    EXPECT_EQ(out, rome);
}

TEST_F(KeywordMoves, FlagsAndNamespaceSupport) {
    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem(u"top", TVI_ROOT, TVI_LAST);
    const HTREEITEM a =
        tree.InsertItem(TVIF_PARAM, u"", 0, 0, 0, 0, reinterpret_cast<LPARAM>(Rec(paris)), top, TVI_LAST);
    tree.InsertItem(TVIF_PARAM, u"", 0, 0, 0, 0, reinterpret_cast<LPARAM>(Rec(rome)), top, TVI_LAST);
    // Only paris records its item in this tree. The item of rome points at its record, but the
    // record does not point back, so the flag must pass rome by.
    Rec(paris)->all_tags_item = a;
    CvDb_SetFlags(&tree, top, CV_TREE_ALL_TAGS, 1);
    EXPECT_NE(Rec(paris)->display_flags & CV_DF_TREE_MARK, 0u);
    EXPECT_EQ(Rec(rome)->display_flags & CV_DF_TREE_MARK, 0u) << "no item of its own in that tree";
    CvDb_ClearAllKeywordDynamicFlags(CV_DF_TREE_MARK);
    EXPECT_EQ(Rec(paris)->display_flags & CV_DF_TREE_MARK, 0u);

    // Both start at 1 so that the 0 expected for the URI has to be written by the call.
    uint32_t prefix = 1, uri = 1;
    CvDbE_GetNamespaceSupport(root, &prefix, &uri);
    // Without a "prefix" child the root itself serves as the prefix keyword, while a missing "uri"
    // child gives 0.
    EXPECT_EQ(prefix, root);
    EXPECT_EQ(uri, 0u);
    // The value is the child below the "prefix" or "uri" keyword, and the call must return that
    // child, not the keyword holding it.
    const uint32_t pr = MakePlain("tst", MakePlain("prefix", root));
    const uint32_t ur = MakePlain("urn:test", MakePlain("uri", root));
    CvDbE_GetNamespaceSupport(root, &prefix, &uri);
    EXPECT_EQ(prefix, pr);
    EXPECT_EQ(uri, ur);
}

} // namespace
