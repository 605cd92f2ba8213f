// Keyword edits of the panes: parameter keywords, moves, pending strings, equivalence rings made,
// dissolved and cut, friendly-name repair and gloss-over bits.
#include "cvstore/child_kinds.h"
#include "cvstore/keyword_edits.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"
#include "vocab/namespace_internal.h"

#include <algorithm>
#include <string>
#include <vector>

using cvtest::ChildNames;
using cvtest::MakeNode;
using cvtest::MakePlain;
using cvtest::MakeRoot;
using cvtest::Rec;

namespace {

// Runs the edits that change a keyword tree and checks the records, child order and texts they
// leave. Equivalence takes up most of it: members are joined in a circle through equivalence_link,
// and a member can also hold pointers to another, with their kind repeated in its node flags and
// its hidden flags set. Making, dissolving or cutting equivalences has to keep these in step, so
// the tests look at them together. A derived fixture sets up three keywords in different
// namespaces, since the namespace's address decides how a member is tied. The remaining tests
// cover moves, parameters, pending strings, friendly names and gloss-over bits.
class KeywordEditsTest : public cvtest::StoreTest {};

void Link(uint32_t from, uint32_t to, uint32_t kind) {
    CvDbE_MakeHasa(Rec(from), Rec(to), kind, nullptr);
    // The pointer's kind is set in the node flags as well, so list and flags agree before the call
    // under test.
    Rec(from)->node_flags |= kind;
}

// Joins the keywords into one ring in the order given.
void Ring(std::initializer_list<uint32_t> keywords) {
    const std::vector<uint32_t> k(keywords);
    for (size_t i = 0; i < k.size(); ++i)
        Rec(k[i])->equivalence_link = k[(i + 1) % k.size()];
}

TEST_F(KeywordEditsTest, ThreeMembersLeaveTheRingWithoutRingPointers) {
    const uint32_t a_root = MakeRoot("a", "http://example.org/a_01_001");
    const uint32_t b_root = MakeRoot("b", "http://example.org/b_01_001");
    const uint32_t master = MakeNode("Rome", a_root, CV_NT_BUTTON);
    const uint32_t copy = MakeNode("Roma", b_root, CV_NT_BUTTON);
    const uint32_t alias = MakeNode("Rom", b_root, CV_NT_BUTTON);
    const uint32_t other = MakeNode("Italy", a_root, CV_NT_BUTTON);
    Link(copy, master, CV_NF_GRABSA);
    Link(alias, master, CV_NF_ISA);
    Link(alias, other, CV_NF_HASA); // not a ring pointer: it stays
    // The hidden flags are set the way equating leaves them: a grabbing copy is hidden in the
    // display flags alone, an ISA member in both words.
    Rec(copy)->display_flags |= CV_DF_HIDDEN;
    Rec(alias)->node_flags |= CV_NF_HIDDEN;
    Rec(alias)->display_flags |= CV_DF_HIDDEN;
    Ring({master, copy, alias});

    CV_KWLIST_STRUCT_T members{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&members, 12345, 0, CV_KW_APPEND, "test"); // emptied first
    CvDbE_RemoveEquivalences(Rec(copy), &members);

    // The entry 12345 put in beforehand would make this 4 if the list were not emptied.
    ASSERT_EQ(members.count, 3);
    // The keys are record addresses, not keyword numbers. The order starts at the node passed in
    // and follows the links: copy, alias, master.
    EXPECT_EQ(reinterpret_cast<perTreenode *>(members.keys[0]), Rec(copy));
    EXPECT_EQ(reinterpret_cast<perTreenode *>(members.keys[1]), Rec(alias));
    EXPECT_EQ(reinterpret_cast<perTreenode *>(members.keys[2]), Rec(master));
    for (uint32_t k : {master, copy, alias}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Rec(k)->equivalence_link, 0u);
        // The kind bits are cleared from the flags for alias too, although its HASA pointer to a
        // keyword outside the ring stays in the list.
        EXPECT_EQ(Rec(k)->node_flags & (CV_NF_HIDDEN | 0x3F0u), 0u);
        EXPECT_EQ(Rec(k)->display_flags & CV_DF_HIDDEN, 0u);
    }
    // When the last pointer goes, the list itself goes too: the field is null and not an empty
    // list.
    EXPECT_EQ(Rec(copy)->pointer_list, nullptr);
    ASSERT_NE(Rec(alias)->pointer_list, nullptr);
    ASSERT_EQ(Rec(alias)->pointer_list->count, 1);
    EXPECT_EQ(Rec(alias)->pointer_list->values[0] & 0x3F0, CV_NF_HASA);
    CvMarkup_FreeKwList(&members);
}

TEST_F(KeywordEditsTest, RingsBelowTheMembersAreDissolvedToo) {
    const uint32_t root = MakeRoot("a", "http://example.org/a_01_001");
    const uint32_t top = MakeNode("Top", root, CV_NT_TAB);
    const uint32_t twin = MakeNode("Twin", root, CV_NT_TAB);
    Ring({top, twin});
    // A deep chain under the node, each level tied to a keyword outside it.
    uint32_t parent = top;
    std::vector<uint32_t> chain;
    // Each keyword becomes the parent of the next, so the chain is 2000 levels deep. The walk
    // below the node has to cope with that depth.
    for (int depth = 0; depth < 2000; ++depth) {
        parent = MakeNode(("c" + std::to_string(depth)).c_str(), parent, CV_NT_BUTTON);
        chain.push_back(parent);
    }
    const uint32_t outside = MakeNode("Outside", root, CV_NT_BUTTON);
    // Just the deepest keyword, c1999, is tied to something outside, so its ring is found only if
    // the walk reaches the very bottom.
    Link(chain.back(), outside, CV_NF_ISA);
    Ring({chain.back(), outside});
    const uint32_t unrelated = MakeNode("Unrelated", root, CV_NT_BUTTON);
    const uint32_t partner = MakeNode("Partner", root, CV_NT_BUTTON);
    Ring({unrelated, partner});

    CV_KWLIST_STRUCT_T members{0, 0, 1, nullptr, nullptr};
    CvDbE_RemoveEquivalences(Rec(top), &members);

    EXPECT_EQ(members.count, 2); // only the node's own ring is listed
    EXPECT_EQ(Rec(twin)->equivalence_link, 0u);
    EXPECT_EQ(Rec(chain.back())->equivalence_link, 0u);
    EXPECT_EQ(Rec(outside)->equivalence_link, 0u);
    EXPECT_EQ(Rec(chain.back())->pointer_list, nullptr);
    // This ring lies beside the node and not below it, so it must be left alone.
    EXPECT_EQ(Rec(unrelated)->equivalence_link, partner);
    CvMarkup_FreeKwList(&members);
}

TEST_F(KeywordEditsTest, NodeWithoutRingIsListedAlone) {
    const uint32_t root = MakeRoot("a", "http://example.org/a_01_001");
    const uint32_t alone = MakeNode("Alone", root, CV_NT_BUTTON);
    CV_KWLIST_STRUCT_T members{0, 0, 1, nullptr, nullptr};
    CvDbE_RemoveEquivalences(Rec(alone), &members);
    // A node without equivalents still yields itself, so a caller can treat the list as the
    // complete set of nodes concerned.
    ASSERT_EQ(members.count, 1);
    EXPECT_EQ(reinterpret_cast<perTreenode *>(members.keys[0]), Rec(alone));
    CvDbE_RemoveEquivalences(nullptr, &members); // nothing to do
    CvMarkup_FreeKwList(&members);
}

TEST_F(KeywordEditsTest, ParameterKeywordOnlyWithoutLiveChildNodes) {
    const uint32_t root = MakeRoot("a", "http://example.org/a_01_001");
    const uint32_t leaf = MakeNode("Leaf", root, CV_NT_BUTTON);
    // The leaf does have children, but they are plain keywords without records, and these do not
    // prevent it from becoming a parameter.
    MakePlain("en", MakePlain("friendly_name", leaf));
    const uint32_t parent = MakeNode("Parent", root, CV_NT_TAB);
    MakeNode("Child", parent, CV_NT_BUTTON);
    for (uint32_t k : {leaf, parent}) {
        // Values other than zero, so it can be seen that they are cleared on the leaf and kept on
        // the parent.
        Rec(k)->node_flags2 |= CV_NF2_INUSE;
        Rec(k)->param_word = 40;
        Rec(k)->image_count2 = 3;
    }
    CvDbE_ParamizeKeyword(leaf, 0, 0);
    EXPECT_TRUE(cvstore::g_kw.status[leaf] & CV_KS_ENABLED);
    EXPECT_TRUE(Rec(leaf)->node_flags & CV_NF_ENABLED);
    EXPECT_FALSE(Rec(leaf)->node_flags2 & CV_NF2_INUSE);
    EXPECT_EQ(Rec(leaf)->param_word, 0);
    EXPECT_EQ(Rec(leaf)->image_count2, 0);

    // The child with a record makes the call do nothing at all: no enabled state, and the fields
    // keep their values.
    CvDbE_ParamizeKeyword(parent, 0, 0);
    EXPECT_FALSE(cvstore::g_kw.status[parent] & CV_KS_ENABLED);
    EXPECT_FALSE(Rec(parent)->node_flags & CV_NF_ENABLED);
    EXPECT_TRUE(Rec(parent)->node_flags2 & CV_NF2_INUSE);
    EXPECT_EQ(Rec(parent)->param_word, 40);
}

TEST_F(KeywordEditsTest, MovesReorderRenameAndTakeModulesAlong) {
    const uint32_t root = MakeRoot("a", "http://example.org/a_01_001");
    const uint32_t europe = MakeNode("Europe", root, CV_NT_TAB);
    const uint32_t asia = MakeNode("Asia", root, CV_NT_TAB);
    const uint32_t paris = MakeNode("Paris", europe, CV_NT_BUTTON);
    const uint32_t rome = MakeNode("Rome", europe, CV_NT_BUTTON);
    constexpr uint32_t kReview = CV_KS_REVIEW1 | CV_KS_REVIEW2;

    struct Case {
        // The keyword after which the moved one is placed. 0 puts it first, and naming the moved
        // keyword itself leaves the order as it is.
        uint32_t sibling;
        const char *order;
    };
    for (const Case &c :
         {Case{rome, "Paris Rome "}, Case{paris, "Paris Rome "}, Case{0, "Rome Paris "}, Case{paris, "Paris Rome "}}) {
        // Set again in each round, because a move clears the review bits even when the order stays
        // the same, as in the first two rounds.
        cvstore::g_kw.status[rome] |= kReview;
        CvDbE_MoveKeywordItem(europe, c.sibling, Rec(rome));
        EXPECT_EQ(ChildNames(europe), c.order);
        EXPECT_EQ(cvstore::g_kw.status[rome] & kReview, 0u);
    }

    const uint32_t other_paris = MakeNode("Paris", asia, CV_NT_BUTTON);
    CvDbE_MoveKeywordItem(asia, other_paris, Rec(paris));
    EXPECT_EQ(cvstore::g_kw.parents[paris], asia);
    // The new parent already has a Paris, so the moved keyword is renamed Paris2 and placed after
    // its namesake.
    EXPECT_EQ(ChildNames(asia), "Paris Paris2 ");
    EXPECT_EQ(ChildNames(europe), "Rome ");

    char uri[512] = {};
    ASSERT_EQ(CvMarkup_MakeUri("bob", "extras", 1, 1, uri, sizeof uri, 'm'), 0);
    const uint32_t module =
        CvDbs_FindUniverseRootForNamespace(0, "extras", uri, 0, 0, CV_NS_MODULE, 0, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(module, 0u);
    Rec(module)->node_flags2 |= CV_NF2_IS_MODULE;
    // The owner is entered before the call, and the module must then end up below that keyword.
    cvstore::NamespaceRecordOf(module)->owning_module = static_cast<int32_t>(europe);
    CvDbE_EnsconceModule(Rec(module), 0, 0, 1);
    ASSERT_EQ(cvstore::g_kw.parents[module], europe);
    CvDbE_MoveKeywordItem(asia, 0, Rec(module));
    EXPECT_EQ(cvstore::g_kw.parents[module], asia);
    // A module's place is kept twice, as the parent in the keyword table and as the owner in its
    // namespace record. A move has to update both, while the module stays its own root.
    EXPECT_EQ(cvstore::NamespaceRecordOf(module)->owning_module, static_cast<int32_t>(asia));
    EXPECT_EQ(Rec(module)->root, module);
}

TEST_F(KeywordEditsTest, PendingStringsAreDroppedOrTakeTheEntryOver) {
    const uint32_t root = MakeRoot("a", "http://example.org/a_01_001");
    const uint32_t house = MakeNode("House", root, CV_NT_BUTTON);
    const uint32_t names = MakePlain("friendly_name", house);
    const uint32_t de = MakePlain("de", names);
    MakePlain("Haus", de);
    // A pending text hangs below a key made of temp and the language, so tempde stands beside de
    // under friendly_name until it is dropped or taken over.
    const auto pending = [&](const char *text) { return MakePlain(text, MakePlain("tempde", names)); };

    const uint32_t dropped = pending("Huette");
    // With 1 as the last argument the pending text is thrown away: the old name stays and the
    // entry is not marked as edited.
    CvDbE_TransferNewStrings(Rec(house), "de", 1);
    EXPECT_EQ(cvstore::LiveChildNamed(names, "tempde"), 0u);
    EXPECT_EQ(cvstore::g_kw.names[dropped], nullptr) << "the pending text's slot is freed";
    EXPECT_EQ(cvstore::FriendlyNameOf(house, "de"), u"Haus");
    EXPECT_FALSE(cvstore::g_kw.status[de] & CV_KS_EDITED);

    pending("Gebaeude");
    // Set beforehand to show that taking a text over clears the review bit while it sets the
    // edited one.
    cvstore::g_kw.status[de] |= CV_KS_REVIEW1;
    CvDbE_TransferNewStrings(Rec(house), "de", 0);
    EXPECT_EQ(cvstore::LiveChildNamed(names, "tempde"), 0u);
    // The entry keeps its keyword number and just its text changes, so references to it stay
    // valid.
    EXPECT_EQ(cvstore::LiveChildNamed(names, "de"), de);
    EXPECT_EQ(cvstore::FriendlyNameOf(house, "de"), u"Gebaeude");
    EXPECT_EQ(cvstore::g_kw.status[de] & (CV_KS_EDITED | CV_KS_REVIEW1), uint32_t{CV_KS_EDITED});
}

// Prepares one keyword in each of three namespaces: m under an unrelated address, s1 under one of
// the user's own and s2 under a built-in one. The tests depend on this difference.
class EquivalenceEdits : public KeywordEditsTest {
protected:
    void SetUp() override {
        KeywordEditsTest::SetUp();
        CvMarkup_MakeUriBase("bob", &bases, 0);
        // The first base is the start of the user's own addresses. Adding a file name to it makes
        // an address that the equating call recognises by comparing with the same list of bases.
        const std::string own = std::string(reinterpret_cast<const char *>(bases.keys[0])) + "trips_01_001.cvtv";
        char builtin[512] = {};
        ASSERT_EQ(CvMarkup_MakeUri(CV_CORE_PREFIX, "places", 1, 1, builtin, sizeof builtin, 0), 0);
        m = MakeNode("Rome", MakeRoot("x", "http://example.org/x_01_001"), CV_NT_BUTTON);
        s1 = MakeNode("Roma", MakeRoot("trips", own.c_str()), CV_NT_BUTTON);
        s2 = MakeNode("Rom", MakeRoot("places", builtin), CV_NT_BUTTON);
    }
    void TearDown() override {
        CvMarkup_FreeKwAllocList(&bases);
        KeywordEditsTest::TearDown();
    }
    // Makes S1 and S2 equivalent to M.
    void Equate(cvtest::List &nodes) {
        // The order matters: m comes first and so becomes the master that the other two point to.
        for (uint32_t k : {m, s1, s2})
            CvMarkup_ModifyKwList(&nodes, reinterpret_cast<uintptr_t>(Rec(k)), 0, CV_KW_APPEND, "test");
        CvDbE_CreateEquivalences(0, &nodes, &bases);
    }
    static uint32_t PointerKind(uint32_t k) {
        const CV_KWLIST_STRUCT_T *list = Rec(k)->pointer_list;
        // Gives a kind only if there is exactly one pointer. None or several give 0, so comparing
        // with a kind also checks that no second pointer was added.
        return list && list->count == 1 ? static_cast<uint32_t>(list->values[0]) & 0x3F0 : 0;
    }
    CV_KWLIST_STRUCT_T bases{};
    uint32_t m = 0, s1 = 0, s2 = 0;
};

TEST_F(EquivalenceEdits, OwnVocabularyGrabsOthersAreHiddenIsas) {
    cvtest::List nodes;
    Equate(nodes);
    ASSERT_EQ(nodes.count, 3);
    // The call writes its outcome into the values of the list: 2 for the member that grabs and 1
    // for the one that became a hidden ISA.
    EXPECT_EQ(nodes.values[1], 2u);
    EXPECT_EQ(nodes.values[2], 1u);
    EXPECT_EQ(PointerKind(s1), uint32_t{CV_NF_GRABSA});
    EXPECT_TRUE(Rec(s1)->display_flags & CV_DF_HIDDEN);
    // The grabbing member stays unhidden in its node flags and is hidden just in the display
    // flags, unlike the ISA member below.
    EXPECT_FALSE(Rec(s1)->node_flags & CV_NF_HIDDEN);
    EXPECT_EQ(PointerKind(s2), uint32_t{CV_NF_ISA});
    EXPECT_TRUE(Rec(s2)->node_flags & CV_NF_HIDDEN);
    EXPECT_TRUE(Rec(s2)->display_flags & CV_DF_HIDDEN);
    std::vector<uint32_t> ring = cvstore::RingOf(m);
    // The order within the ring is left open. Sorting makes the comparison work, as m, s1 and s2
    // were created in rising order of number.
    std::sort(ring.begin(), ring.end());
    EXPECT_EQ(ring, (std::vector<uint32_t>{m, s1, s2}));
    for (uint32_t k : {s1, s2}) {
        // The pointer's key is a path as text, not a number. It must lead back to m when it is
        // resolved from the member's own namespace root.
        const auto *path = reinterpret_cast<const char *>(Rec(k)->pointer_list->keys[0]);
        EXPECT_EQ(cvstore::ResolveFirst(path, Rec(k)->root, 0, nullptr, "test"), m) << path;
    }

    cvtest::List members;
    CvDbE_RemoveEquivalences(Rec(m), &members);
    EXPECT_EQ(members.count, 3);
    for (uint32_t k : {m, s1, s2}) {
        EXPECT_EQ(Rec(k)->equivalence_link, 0u);
        EXPECT_EQ(Rec(k)->pointer_list, nullptr);
        EXPECT_EQ(Rec(k)->node_flags & (CV_NF_ISA | CV_NF_GRABSA | CV_NF_UPGRADESA), 0u);
    }

    cvtest::List alone;
    CvMarkup_ModifyKwList(&alone, reinterpret_cast<uintptr_t>(Rec(s1)), 0, CV_KW_APPEND, "test");
    // An entry without a node, given a value of 9 to show that the call resets it to 0. It does
    // not count as a partner, so s1 gets its 2 but no ring and no pointer.
    CvMarkup_ModifyKwList(&alone, 0, 9, CV_KW_APPEND, "test");
    CvDbE_CreateEquivalences(0, &alone, &bases);
    EXPECT_EQ(alone.values[0], 2u);
    EXPECT_EQ(alone.values[1], 0u);
    EXPECT_EQ(Rec(s1)->equivalence_link, 0u);
    EXPECT_EQ(Rec(s1)->pointer_list, nullptr);
}

TEST_F(EquivalenceEdits, BreakingLinksCutsOnlyTheNodesOwnLinks) {
    // Outside a ring nothing changes, even with pointers.
    CvDbE_MakeHasa(Rec(s1), Rec(m), CV_NF_GRABSA, nullptr);
    Rec(s1)->display_flags |= CV_DF_HIDDEN;
    CvDbE_BreakLinks(Rec(s1), "en");
    EXPECT_EQ(PointerKind(s1), uint32_t{CV_NF_GRABSA});
    EXPECT_TRUE(Rec(s1)->display_flags & CV_DF_HIDDEN);
    cvtest::List none;
    CvDbE_RemoveEquivalences(Rec(s1), &none);

    // A grab of a master that has no link of its own to a live node is cut.
    cvtest::List pair;
    CvMarkup_ModifyKwList(&pair, reinterpret_cast<uintptr_t>(Rec(m)), 0, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&pair, reinterpret_cast<uintptr_t>(Rec(s1)), 0, CV_KW_APPEND, "test");
    CvDbE_CreateEquivalences(0, &pair, &bases);
    Rec(m)->display_flags |= CV_DF_NEVER_WHACKED;
    CvDbE_BreakLinks(Rec(s1), "en");
    EXPECT_EQ(Rec(s1)->pointer_list, nullptr);
    EXPECT_EQ(Rec(s1)->node_flags & 0x3F0u, 0u);
    // Cutting the grab also has to show the keyword again, or it would stay hidden with nothing
    // standing in for it.
    EXPECT_FALSE(Rec(s1)->display_flags & CV_DF_HIDDEN);
    // Dissolves whatever still ties the pair together, so that the next part starts with separate
    // keywords.
    CvDbE_RemoveEquivalences(Rec(s1), &none);

    // A master without pointers: the others' pointers to it go.
    cvtest::List nodes;
    Equate(nodes);
    // Hidden by hand, so the check at the end can see that breaking the links shows the master
    // again.
    Rec(m)->display_flags |= CV_DF_HIDDEN;
    CvDbE_BreakLinks(Rec(m), "en");
    EXPECT_EQ(Rec(s1)->pointer_list, nullptr);
    EXPECT_EQ(Rec(s2)->pointer_list, nullptr);
    EXPECT_FALSE(Rec(m)->display_flags & CV_DF_HIDDEN);
}

TEST_F(KeywordEditsTest, FriendlyNamesAreRebuiltFromKeywordNames) {
    const uint32_t root = MakeRoot("a", "http://example.org/a_01_001");
    // An underscore becomes a space and apos, with or without a semicolon, becomes an apostrophe.
    // Cat_aposs_Toys is thus read as Cat, space, apostrophe, s, space, Toys.
    const uint32_t toys = MakeNode("Cat_aposs_Toys", root, CV_NT_TAB);
    const uint32_t birds = MakeNode("Bob_apos;s_Birds", toys, CV_NT_BUTTON);
    const uint32_t kept = MakeNode("Kept", toys, CV_NT_BUTTON);
    // The cached name differs from the keyword's own name Kept. In that case no friendly name is
    // made, as the last check shows.
    Rec(kept)->node_name = cvstore::CopyText("Kept_longer_cached", "test");
    CvDbE_FixFriendlyNames(Rec(toys));
    EXPECT_EQ(cvstore::FriendlyNameOf(toys, "en"), u"Cat 's Toys");
    EXPECT_EQ(cvstore::FriendlyNameOf(birds, "en"), u"Bob 's Birds");
    // Looks at the stored text itself, because FriendlyNameOf gives it back with the apostrophe
    // unescaped.
    const uint32_t text = cvstore::CvDb_FindPropertyValue(toys, "friendly_name", "en");
    ASSERT_NE(text, 0u);
    EXPECT_EQ(cvstore::NameOf(text), "Cat &apos;s Toys") << "stored escaped";
    EXPECT_EQ(cvstore::CvDb_FindPropertyValue(kept, "friendly_name", "en"), 0u);
}

TEST_F(KeywordEditsTest, GlossOverBitsToggleSetAndGoWithClones) {
    const uint32_t root = MakeRoot("a", "http://example.org/a_01_001");
    const uint32_t tag = MakeNode("Tag", root, CV_NT_BUTTON);
    perTreenode *r = Rec(tag);
    // With 1 as the third argument the call flips the bit and returns its new state, so two calls
    // give 1 and then 0.
    EXPECT_EQ(CvDbE_AdjustGlossOver(3, r, 1, 0), 1);
    EXPECT_EQ(CvDbE_AdjustGlossOver(3, r, 1, 0), 0);
    EXPECT_EQ(r->gloss_over, 0u);
    // Bits 0 to 9 are in use. Numbers outside that range, negative ones included, give 0 and leave
    // the field untouched.
    for (int32_t bit : {10, 31, -1}) {
        EXPECT_EQ(CvDbE_AdjustGlossOver(bit, r, 1, 1), 0);
        EXPECT_EQ(r->gloss_over, 0u);
    }
    // With 0 as the third argument the last one decides: any value but zero sets the bit and is
    // returned as it is. Bits 9 and 0 together give 0x200 + 0x001 = 0x201.
    EXPECT_EQ(CvDbE_AdjustGlossOver(9, r, 0, 7), 7);
    EXPECT_EQ(CvDbE_AdjustGlossOver(0, r, 0, 1), 1);
    EXPECT_EQ(r->gloss_over, 0x201u);
    EXPECT_EQ(CvDbE_AdjustGlossOver(0, r, 0, 0), 0);
    EXPECT_EQ(r->gloss_over, 0x200u);
    EXPECT_EQ(CvDbE_UpdateGlossover(0, 0), 0);

    const uint32_t clone = CvDbE_DoCloneNode(nullptr, r, nullptr, root, 1, nullptr, 0, 0);
    ASSERT_NE(clone, 0u);
    // The clone takes over the bits as they stand, which is 0x200 after bit 0 was cleared above.
    EXPECT_EQ(Rec(clone)->gloss_over, 0x200u);
}

} // namespace
