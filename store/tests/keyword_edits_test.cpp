// Dissolving equivalence rings: every member leaves its ring with its hidden marks and ring pointers, and
// the rings below the members go too.
#include "cvstore/child_kinds.h"
#include "cvstore/keyword_edits.h"
#include "store_fixture.h"

#include <vector>

using cvtest::MakeNode;
using cvtest::MakeRoot;
using cvtest::Rec;

namespace {

class KeywordEditsTest : public cvtest::StoreTest {};

void Link(uint32_t from, uint32_t to, uint32_t kind) {
    CvDbE_MakeHasa(Rec(from), Rec(to), kind, nullptr);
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
    Rec(copy)->display_flags |= CV_DF_HIDDEN;
    Rec(alias)->node_flags |= CV_NF_HIDDEN;
    Rec(alias)->display_flags |= CV_DF_HIDDEN;
    Ring({master, copy, alias});

    CV_KWLIST_STRUCT_T members{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&members, 12345, 0, CV_KW_APPEND, "test"); // emptied first
    CvDbE_RemoveEquivalences(Rec(copy), &members);

    ASSERT_EQ(members.count, 3);
    EXPECT_EQ(reinterpret_cast<perTreenode *>(members.keys[0]), Rec(copy));
    EXPECT_EQ(reinterpret_cast<perTreenode *>(members.keys[1]), Rec(alias));
    EXPECT_EQ(reinterpret_cast<perTreenode *>(members.keys[2]), Rec(master));
    for (uint32_t k : {master, copy, alias}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Rec(k)->equivalence_link, 0u);
        EXPECT_EQ(Rec(k)->node_flags & (CV_NF_HIDDEN | 0x3F0u), 0u);
        EXPECT_EQ(Rec(k)->display_flags & CV_DF_HIDDEN, 0u);
    }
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
    for (int depth = 0; depth < 2000; ++depth) {
        parent = MakeNode(("c" + std::to_string(depth)).c_str(), parent, CV_NT_BUTTON);
        chain.push_back(parent);
    }
    const uint32_t outside = MakeNode("Outside", root, CV_NT_BUTTON);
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
    EXPECT_EQ(Rec(unrelated)->equivalence_link, partner);
    CvMarkup_FreeKwList(&members);
}

TEST_F(KeywordEditsTest, NodeWithoutRingIsListedAlone) {
    const uint32_t root = MakeRoot("a", "http://example.org/a_01_001");
    const uint32_t alone = MakeNode("Alone", root, CV_NT_BUTTON);
    CV_KWLIST_STRUCT_T members{0, 0, 1, nullptr, nullptr};
    CvDbE_RemoveEquivalences(Rec(alone), &members);
    ASSERT_EQ(members.count, 1);
    EXPECT_EQ(reinterpret_cast<perTreenode *>(members.keys[0]), Rec(alone));
    CvDbE_RemoveEquivalences(nullptr, &members); // nothing to do
    CvMarkup_FreeKwList(&members);
}

} // namespace
