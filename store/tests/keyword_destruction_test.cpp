// Destroying keywords: the refusals, which change nothing, the ring that goes whole, the URI hash of a
// destroyed namespace root, and the namespace root among a node's equivalents.
#include "cvstore/keyword_destruction.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"

#include <string>
#include <vector>

using cvtest::MakeNode;
using cvtest::MakePlain;
using cvtest::MakeRoot;
using cvtest::Rec;

namespace {

// Checks when a keyword may be destroyed and what destruction leaves behind. The second argument
// of the destroy call forces it and the third asks for a check without changes; 0 means success,
// and the other codes are grounds for refusal. The tests take a snapshot of flags and ring link
// before a call and compare it afterwards, because a refusal must leave them alone. A destroyed
// keyword keeps its slot and is marked dead and hidden, so lookups have to pass over it. The last
// test covers a separate search for the namespace root among a node's equivalents.
class KeywordDestruction : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeRoot("a", "http://example.org/a_01_001");
    }
    // A button made by the user and never tapped.
    uint32_t Fresh(const char *name, uint32_t parent = 0) {
        const uint32_t k = MakeNode(name, parent ? parent : root, CV_NT_BUTTON);
        // This flag lets the keyword be destroyed without force. A button made without it is
        // refused with code 1.
        Rec(k)->display_flags |= CV_DF_NEVER_WHACKED;
        return k;
    }
    uint32_t root = 0;
};

bool Destroyed(uint32_t k) {
    const perTreenode *r = Rec(k);
    // All three marks are needed. A keyword that is dead but still lacks one of the hidden flags
    // does not count as destroyed.
    return (r->node_flags & CV_NF_DEAD) && (r->node_flags & CV_NF_HIDDEN) && (r->display_flags & CV_DF_HIDDEN);
}

// What a refusal must leave as it was.
struct State {
    uint32_t node_flags, display_flags, link;
    // The defaulted comparison covers each field, so a field added here is compared too, provided
    // StateOf fills it.
    bool operator==(const State &) const = default;
};
State StateOf(uint32_t k) {
    return {Rec(k)->node_flags, Rec(k)->display_flags, Rec(k)->equivalence_link};
}

void Ring(const std::vector<uint32_t> &k) {
    for (size_t i = 0; i < k.size(); ++i)
        Rec(k[i])->equivalence_link = k[(i + 1) % k.size()];
}

TEST_F(KeywordDestruction, TappedButtonsGoOnlyWhenForced) {
    const uint32_t fresh = Fresh("Fresh");
    EXPECT_EQ(CvDbE_DestroyKeyword(fresh, 0, 0), 0);
    EXPECT_TRUE(Destroyed(fresh));
    EXPECT_EQ(cvtest::ChildNames(root), "Fresh ") << "the slot stays";
    const State after = StateOf(fresh);
    // Destroying twice is harmless to the caller: the second call also reports 0 and leaves the
    // marks as they are.
    EXPECT_EQ(CvDbE_DestroyKeyword(fresh, 0, 0), 0) << "destroyed already";
    EXPECT_EQ(StateOf(fresh), after);

    // Made without the never-whacked flag, so it counts as tapped.
    const uint32_t tapped = MakeNode("Tapped", root, CV_NT_BUTTON);
    const State before = StateOf(tapped);
    EXPECT_EQ(CvDbE_DestroyKeyword(tapped, 0, 0), 1);
    EXPECT_EQ(CvDbE_DestroyKeyword(tapped, 1, 1), 0) << "check only";
    EXPECT_EQ(StateOf(tapped), before);
    EXPECT_EQ(CvDbE_DestroyKeyword(tapped, 1, 0), 0);
    EXPECT_TRUE(Destroyed(tapped));

    // Lookups pass over it, and a new keyword of the name can be made beside it.
    EXPECT_EQ(CvDbE_LookUpKeyword("Tapped", root, CV_LOOKUP_UNDER, 0, 0), 0u);
    const uint32_t again = CvDb_FindOrCreateKeyword("Tapped", CV_CREATE_PLAIN, root, nullptr, 0, 0, 0);
    EXPECT_NE(again, 0u);
    // The destroyed keyword still occupies its number, so the new one of the same name must get
    // another.
    EXPECT_NE(again, tapped);
    EXPECT_EQ(CvDbE_LookUpKeyword("Tapped", root, CV_LOOKUP_UNDER, 0, 0), again);
}

// Which children may stay is decided by name. The seven listed here, each with a language below
// it, do not block the parent, while a plain child called prefix does.
TEST_F(KeywordDestruction, OnlyStringPropertiesMayStayBelow) {
    const uint32_t plain = Fresh("Plain");
    for (const char *name : {"friendly_name", "help_string", "tool_tip", "TAP_prompt", "synonym_list",
                             "recommended_translation", "/region"})
        MakePlain("en", MakePlain(name, plain));
    const uint32_t gone = Fresh("Gone", plain);
    ASSERT_EQ(CvDbE_DestroyKeyword(gone, 0, 0), 0);
    EXPECT_EQ(CvDbE_DestroyKeyword(plain, 0, 0), 0) << "a destroyed child stands in no way";
    EXPECT_TRUE(Destroyed(plain));

    for (bool with_record : {true, false}) {
        const uint32_t parent = Fresh(with_record ? "WithNode" : "WithPlain");
        const uint32_t child = with_record ? Fresh("Child", parent) : MakePlain("prefix", parent);
        const State before = StateOf(parent);
        // Force overrides the tapped check but not this one: a live child gives code 3 whether or
        // not it has a record.
        EXPECT_EQ(CvDbE_DestroyKeyword(parent, 1, 0), 3);
        EXPECT_EQ(StateOf(parent), before);
        EXPECT_EQ(cvstore::LiveChildNamed(parent, cvstore::NameOf(child)), child);
    }
}

TEST_F(KeywordDestruction, RingGoesWholeOrNotAtAll) {
    const uint32_t a = Fresh("A"), b = Fresh("B"), c = Fresh("C");
    Ring({a, b, c});
    // The obstacle hangs below c although the call names a. The whole ring has to be examined
    // before the first member is changed, or a and b would be lost by the time c refuses.
    const uint32_t blocker = Fresh("Blocker", c);
    const std::vector<State> before = {StateOf(a), StateOf(b), StateOf(c)};
    EXPECT_EQ(CvDbE_DestroyKeyword(a, 0, 0), 3) << "the third member has a child";
    EXPECT_EQ((std::vector<State>{StateOf(a), StateOf(b), StateOf(c)}), before);

    ASSERT_EQ(CvDbE_DestroyKeyword(blocker, 0, 0), 0);
    EXPECT_EQ(CvDbE_DestroyKeyword(a, 0, 1), 0);
    EXPECT_EQ((std::vector<State>{StateOf(a), StateOf(b), StateOf(c)}), before) << "check only";
    // Gives one member pointer kinds and an allocated list, so the checks below can show that
    // destruction removes both.
    Rec(b)->node_flags |= CV_NF_ISA | CV_NF_HASA;
    Rec(b)->hasa_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "test"));
    Rec(b)->hasa_list->owned = 1;
    CvMarkup_ModifyKwList(Rec(b)->hasa_list, root, 1, CV_KW_APPEND, "test");
    EXPECT_EQ(CvDbE_DestroyKeyword(a, 0, 0), 0);
    for (uint32_t k : {a, b, c}) {
        SCOPED_TRACE(cvstore::NameOf(k));
        EXPECT_TRUE(Destroyed(k));
        EXPECT_EQ(Rec(k)->equivalence_link, 0u);
        // The mask 0x3F0 covers bits 4 to 9 of the node flags, where the pointer kinds are kept.
        EXPECT_EQ(Rec(k)->node_flags & 0x3F0u, 0u);
        EXPECT_EQ(Rec(k)->hasa_list, nullptr);
    }
}

TEST_F(KeywordDestruction, GrabsaMemberOfARingRefuses) {
    struct Case {
        bool two_along_hidden;
        int32_t expected;
    };
    for (const Case &test : {Case{false, 2}, Case{true, 5}}) {
        // The expected code is added to the names (Copy2, Copy5), so the keywords of the second
        // round do not clash with those left from the first.
        const std::string n = std::to_string(test.expected);
        const uint32_t copy = Fresh(("Copy" + n).c_str()), master = Fresh(("Master" + n).c_str()),
                       other = Fresh(("Other" + n).c_str());
        Rec(copy)->node_flags |= CV_NF_GRABSA;
        // The links run copy, master, other and back to copy, so the keyword two links along from
        // copy is other. Hiding it changes the refusal from 2 to 5, and force overrides neither.
        Ring({copy, master, other});
        if (test.two_along_hidden)
            Rec(other)->display_flags |= CV_DF_HIDDEN;
        const State before = StateOf(copy);
        EXPECT_EQ(CvDbE_DestroyKeyword(master, 1, 0), test.expected);
        EXPECT_EQ(StateOf(copy), before);
        EXPECT_FALSE(Rec(master)->node_flags & CV_NF_DEAD);
    }
}

TEST_F(KeywordDestruction, RootLeavesTheUriHashOnlyWhenItGoes) {
    // Two URIs of one hash chain: the hash adds up the characters.
    const std::string first = "http://example.org/v12";
    const std::string second = "http://example.org/v21";
    // Subtracting the table's start turns each slot into an index. The last two characters add up
    // to 49 + 50 = 99 in either order, so both URIs share a chain; if they did not, the checks
    // below would prove nothing about chains.
    ASSERT_EQ(CvDb_FindUriSlot(first.c_str(), 0) - cvstore::g_side.uri_hash,
              CvDb_FindUriSlot(second.c_str(), 0) - cvstore::g_side.uri_hash);
    const uint32_t one = MakeRoot("one", first.c_str());
    const uint32_t two = MakeRoot("two", second.c_str());
    ASSERT_EQ(CvDbs_GetRoot(first.c_str()), one);
    ASSERT_EQ(CvDbs_GetRoot(second.c_str()), two);

    Fresh("Below", one);
    // The refusal must come before the URI is taken out of the hash, otherwise a living root could
    // no longer be found.
    EXPECT_EQ(CvDbE_DestroyKeyword(one, 1, 0), 3);
    EXPECT_EQ(CvDbs_GetRoot(first.c_str()), one) << "a refused root keeps its URI";

    EXPECT_EQ(CvDbE_DestroyKeyword(cvstore::LiveChildNamed(one, "Below"), 0, 0), 0);
    EXPECT_EQ(CvDbE_DestroyKeyword(one, 1, 0), 0);
    EXPECT_EQ(CvDbs_GetRoot(first.c_str()), 0u);
    EXPECT_EQ(CvDbs_GetRoot(second.c_str()), two) << "the rest of the chain stays findable";

    // A vocabulary is found by its name too; a destroyed one is not.
    char vocabulary[512] = {};
    // The address is built by the library, because this root is made by the namespace search and
    // not by the fixture's helper.
    ASSERT_EQ(CvMarkup_MakeUri("bob", "trips", 1, 1, vocabulary, sizeof vocabulary, 0), 0);
    const uint32_t trips = CvDbs_FindUniverseRootForNamespace(0, nullptr, vocabulary, 0, 0, CV_NS_VOCABULARY, 0, 0,
                                                              nullptr, nullptr, nullptr);
    ASSERT_EQ(CvDbs_GetRoot(vocabulary), trips);
    EXPECT_EQ(CvDbE_DestroyKeyword(trips, 1, 0), 0);
    EXPECT_EQ(CvDbs_GetRoot(vocabulary), 0u);
}

TEST_F(KeywordDestruction, EquivalentRootIsTheRingsRootNeverTheNodeItself) {
    const uint32_t other = MakeRoot("b", "http://example.org/b_01_001");
    const uint32_t node = Fresh("Node");
    EXPECT_EQ(CvDbE_FindEquivalentRoot(Rec(root)), Rec(root)) << "a root without equivalents";
    EXPECT_EQ(CvDbE_FindEquivalentRoot(Rec(node)), nullptr);
    EXPECT_EQ(CvDbE_FindEquivalentRoot(nullptr), nullptr);
    // A small number that is no valid address. It has to be turned down before anything is read
    // through it.
    EXPECT_EQ(CvDbE_FindEquivalentRoot(reinterpret_cast<perTreenode *>(intptr_t{0x11})), nullptr);

    Ring({root, node});
    EXPECT_EQ(CvDbE_FindEquivalentRoot(Rec(root)), nullptr) << "no other root in its ring";
    EXPECT_EQ(CvDbE_FindEquivalentRoot(Rec(node)), Rec(root));
    // From root the ring goes on to other, which is a root as well. The answer is that one, not
    // the node that was asked about.
    Ring({node, root, other});
    EXPECT_EQ(CvDbE_FindEquivalentRoot(Rec(root)), Rec(other));
}

} // namespace
