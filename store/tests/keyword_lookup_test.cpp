// Name hashing, renaming and the lookup modes.
#include "store_fixture.h"

#include <set>
#include <string>

namespace {

using cvtest::MakeNode;
using cvtest::MakePlain;
using cvtest::Rec;

TEST(NameHash, ByteSumFoldsAsciiCaseOnly) {
    struct Case {
        // Sums by hand: "abc" is 97 + 98 + 99 = 294, and without its last byte 195. "aBC" gives
        // 294 too, because B and C count as b and c.
        const char *text;
        // The number of bytes left out at the end. It may exceed the length: "ab" with 3 gives 0
        // and must not read before the string.
        int32_t trailing;
        // With 1, a byte cut off still counts, as in "abc" with 1 trailing byte, 294 instead of
        // 195. When the cut leaves no bytes, the result is 0 even so.
        int32_t flag;
        // The non-ASCII sums need bytes read as unsigned: C3 A9 is 195 + 169 = 364 and C3 89 is
        // 195 + 137 = 332. So the two cases of an accented letter hash apart.
        uint32_t expected;
    } cases[] = {
        {"", 0, 0, 0},
        {"ab", 2, 0, 0},
        {"ab", 3, 1, 0},
        {"abc", 0, 0, 294},
        {"aBC", 0, 0, 294},
        {"abc", 1, 0, 195},
        {"abc", 1, 1, 294},              // the last byte still counts
        {"x_01_002.cvtq", 13, 1, 0},     // nothing left before the suffix
        {"\xC3\xA9", 0, 0, 0xC3 + 0xA9}, // non-ASCII bytes are not folded
        {"\xC3\x89", 0, 0, 0xC3 + 0x89},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CvDb_HashName(c.text, c.trailing, c.flag), c.expected) << c.text << " " << c.trailing;
}

// Builds one small tree under two namespaces in which each kind of node either lets a search pass
// or stops it. The expected values in the tests depend on this shape and on the order of creation.
class KeywordLookup : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        rootA = MakeNode("rootA", 0, CV_NT_ROOT, 0);
        rootB = MakeNode("rootB", 0, CV_NT_ROOT, 0);
        // The last argument puts this node in compartment 2; the compartment cases compare against
        // that number.
        directA = MakeNode("direct", rootA, CV_NT_BUTTON, UINT32_MAX, 2);
        directB = MakeNode("direct", rootB, CV_NT_BUTTON);
        tab = MakeNode("a_tab", rootA, CV_NT_TAB);
        behindTab = MakeNode("target", tab, CV_NT_BUTTON);
        // Two nested parameter nodes, so that deepname is reached by passing through both.
        param1 = MakeNode("param1", rootA, CV_NT_PARAM_NODE);
        param2 = MakeNode("param2", param1, CV_NT_PARAM_NODE);
        deep = MakeNode("deepname", param2, CV_NT_BUTTON);
        property = MakePlain("friendly_name", param2);
        plain = MakePlain("plainname", rootA);
        button = MakeNode("button1", param1, CV_NT_BUTTON);
        behindButton = MakeNode("behindbutton", button, CV_NT_BUTTON);
        selfParent = MakeNode("selfparent", rootA, CV_NT_PARAM_NODE);
        // A keyword that is its own parent counts as a namespace root. The node type is one that
        // searches pass through, so it is the self link alone that must stop them.
        cvstore::g_kw.parents[selfParent] = selfParent;
        behindRoot = MakeNode("behindroot", selfParent, CV_NT_BUTTON);
        corpse = MakeNode("corpse", rootA, CV_NT_BUTTON);
        // The corpse keeps its name and its place in the tree; the flag alone has to keep it out
        // of the results.
        CvDbu_GetTS(corpse)->node_flags |= CV_NF_DEAD;
        // Two-letter names are looked up by walking the children instead of the hash chain, so
        // they get nodes and cases of their own.
        shortDirect = MakeNode("ab", rootA, CV_NT_BUTTON);
        shortInParam = MakeNode("cd", param1, CV_NT_BUTTON);
        shortInTab = MakeNode("ef", tab, CV_NT_BUTTON);
    }
    uint32_t rootA = 0, rootB = 0, directA = 0, directB = 0, tab = 0, behindTab = 0, param1 = 0, param2 = 0, deep = 0,
             property = 0, plain = 0, button = 0, behindButton = 0, selfParent = 0, behindRoot = 0, corpse = 0,
             shortDirect = 0, shortInParam = 0, shortInTab = 0;
};

TEST_F(KeywordLookup, EveryModeFromATableOfCases) {
    struct Case {
        const char *what;
        const char *name;
        // Its meaning depends on the flags: the keyword to search under, any keyword of the wanted
        // namespace (deep stands for rootA), or the previous hit when asking for the next
        // namesake.
        uint32_t reference;
        uint32_t flags;
        // Zero accepts any compartment; another value must equal the one in the record, so 2 finds
        // directA and 3 finds nothing.
        uint32_t compartment;
        // With 1 just keywords with a record qualify, with 2 just those without one, and 0 takes
        // both.
        uint32_t filter;
        // Zero stands for "not found".
        uint32_t expected;
    } cases[] = {
        {"direct child", "direct", rootA, 0, 0, 0, directA},
        {"direct child, other namespace", "direct", rootB, 0, 0, 0, directB},
        {"case differs", "DIRECT", rootA, 0, 0, 0, 0},
        {"case differs, no-case flag", "DIRECT", rootA, CV_LOOKUP_NOCASE, 0, 0, directA},
        {"compartment matches", "direct", rootA, 0, 2, 0, directA},
        {"compartment differs", "direct", rootA, 0, 3, 0, 0},
        {"through two parameter nodes", "deepname", rootA, 0, 0, 0, deep},
        {"through one parameter node", "deepname", param1, 0, 0, 0, deep},
        {"no-case through parameter nodes", "DeepName", rootA, CV_LOOKUP_NOCASE, 0, 0, deep},
        {"not through a tab", "target", rootA, 0, 0, 0, 0},
        {"under the tab itself", "target", tab, 0, 0, 0, behindTab},
        {"not through a button", "behindbutton", rootA, 0, 0, 0, 0},
        {"not through a namespace root", "behindroot", rootA, 0, 0, 0, 0},
        {"string property only directly", "friendly_name", rootA, 0, 0, 0, 0},
        {"string property directly", "friendly_name", param2, 0, 0, 0, property},
        {"no record, filter 1", "plainname", rootA, 0, 0, 1, 0},
        {"no record, filter 2", "plainname", rootA, 0, 0, 2, plain},
        {"record, filter 2", "direct", rootA, 0, 0, 2, 0},
        {"dead, under", "corpse", rootA, 0, 0, 0, 0},
        {"dead, any", "corpse", 0, CV_LOOKUP_ANY, 0, 0, 0},
        {"same namespace A", "direct", deep, CV_LOOKUP_SAME_NAMESPACE, 0, 0, directA},
        {"same namespace B", "direct", rootB, CV_LOOKUP_SAME_NAMESPACE, 0, 0, directB},
        {"same namespace, compartment", "direct", 0, CV_LOOKUP_SAME_NAMESPACE, 2, 0, directA},
        {"same namespace needs a record", "plainname", 0, CV_LOOKUP_SAME_NAMESPACE, 0, 0, 0},
        {"same namespace, no case", "Direct", rootA, CV_LOOKUP_SAME_NAMESPACE | CV_LOOKUP_NOCASE, 0, 0, directA},
        {"any: newest first", "direct", 0, CV_LOOKUP_ANY, 0, 0, directB},
        {"any, no case", "DIRECT", rootA, CV_LOOKUP_ANY | CV_LOOKUP_NOCASE, 0, 0, directB},
        {"any, filter 2", "plainname", 0, CV_LOOKUP_ANY, 0, 2, plain},
        {"next namesake from 0", "direct", 0, CV_LOOKUP_NEXT_NAMESAKE, 0, 0, directB},
        {"next namesake after newest", "direct", directB, CV_LOOKUP_NEXT_NAMESAKE, 0, 0, directA},
        {"next namesake after last", "direct", directA, CV_LOOKUP_NEXT_NAMESAKE, 0, 0, 0},
        {"short name, direct child", "ab", rootA, 0, 0, 0, shortDirect},
        {"short name below a parameter node, filter 1", "cd", rootA, 0, 0, 1, shortInParam},
        {"short name below a parameter node, no filter", "cd", rootA, 0, 0, 0, 0},
        {"short name below a tab", "ef", rootA, 0, 0, 1, 0},
        {"short name, flags use the hash", "AB", rootA, CV_LOOKUP_NOCASE, 0, 0, shortDirect},
        {"unknown", "nowhere", rootA, 0, 0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CvDbE_LookUpKeyword(c.name, c.reference, c.flags, c.compartment, c.filter), c.expected) << c.what;
}

// Short names: the keyword the walk over the children meets first, depth first through content children,
// never a namesake elsewhere.
TEST_F(KeywordLookup, ShortNamesComeInSiblingOrder) {
    // A second "ab" in the other namespace, so that a lookup by name alone could return the wrong
    // one.
    const uint32_t elsewhere = MakeNode("ab", rootB, CV_NT_BUTTON);
    // With filter 1 the walk goes into param2 before it reaches the later sibling, so this one
    // wins. With filter 0 the walk from param1 stays with direct children and finds shortInParam.
    const uint32_t deeper = MakeNode("cd", param2, CV_NT_BUTTON); // param2 precedes the first "cd" under param1
    const uint32_t shortRoot = MakeNode("gh", 0, CV_NT_ROOT, 0);
    // A keyword without a record has no compartment to compare, so asking for compartment 3 still
    // finds it, while shortDirect is refused.
    const uint32_t plainShort = MakePlain("xy", rootA);
    struct Case {
        const char *what;
        const char *name;
        uint32_t reference;
        uint32_t compartment;
        uint32_t filter;
        uint32_t expected;
    } cases[] = {
        {"under the first namespace", "ab", rootA, 0, 0, shortDirect},
        {"under the second namespace", "ab", rootB, 0, 0, elsewhere},
        {"the deeper one is met first", "cd", rootA, 0, 1, deeper},
        {"from its parent, the deeper one first", "cd", param1, 0, 1, deeper},
        {"from its parent, no filter", "cd", param1, 0, 0, shortInParam},
        {"from the parameter below", "cd", param2, 0, 0, deeper},
        {"a namespace root from the top", "gh", 0, 0, 0, shortRoot},
        {"no record passes any compartment", "xy", rootA, 3, 0, plainShort},
        {"a record in another compartment", "ab", rootA, 3, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CvDbE_LookUpKeyword(c.name, c.reference, 0, c.compartment, c.filter), c.expected) << c.what;
}

TEST_F(KeywordLookup, NextNamesakeEnumeratesEveryKeywordOfTheNameOnce) {
    const uint32_t third = MakeNode("direct", param2, CV_NT_BUTTON);
    // Case folding in the hash puts this spelling in the same chain as "direct", so the exact
    // enumeration has to pass over it and the case-blind one has to include it.
    const uint32_t lower = MakeNode("DiReCt", param1, CV_NT_BUTTON);
    std::set<uint32_t> seen;
    // Starting from 0, each result becomes the next reference until 0 comes back. A repeated
    // keyword fails the insert and ends the test, so a cycle can't keep the loop running.
    for (uint32_t k = CvDbE_LookUpKeyword("direct", 0, CV_LOOKUP_NEXT_NAMESAKE, 0, 0); k;
         k = CvDbE_LookUpKeyword("direct", k, CV_LOOKUP_NEXT_NAMESAKE, 0, 0))
        ASSERT_TRUE(seen.insert(k).second) << k;
    EXPECT_EQ(seen, (std::set<uint32_t>{directA, directB, third}));
    seen.clear();
    for (uint32_t k = CvDbE_LookUpKeyword("direct", 0, CV_LOOKUP_NEXT_NAMESAKE | CV_LOOKUP_NOCASE, 0, 0); k;
         k = CvDbE_LookUpKeyword("direct", k, CV_LOOKUP_NEXT_NAMESAKE | CV_LOOKUP_NOCASE, 0, 0))
        ASSERT_TRUE(seen.insert(k).second) << k;
    EXPECT_EQ(seen, (std::set<uint32_t>{directA, directB, third, lower}));
}

TEST_F(KeywordLookup, RenameMovesTheKeywordToItsNewChain) {
    // Same byte sum: all three share one chain; take the middle one out.
    const uint32_t a = MakeNode("abcdefg", rootA, CV_NT_BUTTON);
    // The letters a to g add up to 700 in any order, which puts all three names in one chain with
    // b between a and c.
    const uint32_t b = MakeNode("gfedcba", rootA, CV_NT_BUTTON);
    const uint32_t c = MakeNode("bacdefg", rootA, CV_NT_BUTTON);
    ASSERT_EQ(CvDb_HashName("abcdefg", 0, 0), CvDb_HashName("gfedcba", 0, 0));

    // The return codes: 2 when the name is unchanged, 1 when a sibling already has it, 0 when the
    // rename was done. The first two leave both names as they were.
    EXPECT_EQ(CvDbu_ChangeKeywordNameW(b, rootA, u"gfedcba"), 2);
    EXPECT_EQ(CvDbu_ChangeKeywordNameW(b, rootA, u"abcdefg"), 1);
    EXPECT_STREQ(CvDbE_GetKeywordName(b), "gfedcba");
    EXPECT_STREQ(CvDbE_GetKeywordName(a), "abcdefg");

    EXPECT_EQ(CvDbu_ChangeKeywordNameW(b, rootA, u"renamed one"), 0);
    EXPECT_STREQ(CvDbE_GetKeywordName(b), "renamed_one");
    EXPECT_EQ(CvDbE_LookUpKeyword("renamed_one", rootA, 0, 0, 0), b);
    // Searching everywhere shows that the old name is gone altogether, not just from rootA.
    EXPECT_EQ(CvDbE_LookUpKeyword("gfedcba", 0, CV_LOOKUP_ANY, 0, 0), 0u);
    // Both former neighbours must still be found; a chain cut at b instead of closed around it
    // would lose one of them.
    EXPECT_EQ(CvDbE_LookUpKeyword("abcdefg", rootA, 0, 0, 0), a);
    EXPECT_EQ(CvDbE_LookUpKeyword("bacdefg", rootA, 0, 0, 0), c);

    // Through the record, keywordized from UTF-16; the friendly name follows.
    CvDbE_ChangeName(CvDbu_GetTS(c), u"Shown", u"Ärger/Neu", "en", 0, 1);
    // The slash turns into an underscore, while the umlaut survives the change from UTF-16 to
    // UTF-8.
    EXPECT_STREQ(CvDbE_GetKeywordName(c), "Ärger_Neu");
    EXPECT_EQ(CvDbE_LookUpKeyword("Ärger_Neu", rootA, 0, 0, 0), c);
    EXPECT_EQ(CvDbE_LookUpKeyword("bacdefg", rootA, 0, 0, 0), 0u);
    // Filter 2 is needed because the friendly_name property has no record.
    const uint32_t fn = CvDbE_LookUpKeyword("friendly_name", c, 0, 0, 2);
    ASSERT_NE(fn, 0u);
    // The text sits two levels below the property: friendly_name, then the language en, then a
    // child whose name is the text.
    const uint32_t en = CvDbE_LookUpKeyword("en", fn, 0, 0, 0);
    ASSERT_NE(en, 0u);
    EXPECT_STREQ(CvDbE_GetKeywordName(CvDbu_LookupKeywordChilds(en)), "Shown");

    // Without the rename flag only the friendly name changes.
    CvDbE_ChangeName(CvDbu_GetTS(c), u"Again", u"ignored", "en", 0, 0);
    EXPECT_STREQ(CvDbE_GetKeywordName(c), "Ärger_Neu");
    // Read through the same en keyword as before, so the change must keep the language node and
    // show up in its first child.
    EXPECT_STREQ(CvDbE_GetKeywordName(CvDbu_LookupKeywordChilds(en)), "Again");
}

TEST_F(KeywordLookup, ASelfLinkedChainEntryEndsTheWalk) {
    // A damaged chain whose entry points at itself must not hang the lookup.
    const uint32_t k = MakeNode("looping", rootA, CV_NT_BUTTON);
    cvstore::g_kw.hash_nexts[k].next = k;
    // The entry matches before its link is followed, so the loop does no harm in this lookup.
    EXPECT_EQ(CvDbE_LookUpKeyword("looping", rootA, 0, 0, 0), k);
    // Here the entry doesn't qualify, so the walk has to follow the link, notice that it leads
    // back to itself and give up with 0.
    EXPECT_EQ(CvDbE_LookUpKeyword("looping", rootB, 0, 0, 0), 0u);
    // Removes the loop again, so that code running after the test, the teardown included, doesn't
    // meet it.
    cvstore::g_kw.hash_nexts[k].next = 0;
}

TEST_F(KeywordLookup, ExactNamesFindWhatTheChainWalkFinds) {
    // Anagrams share one chain. The exact-name look-up goes through the namesakes of the name; the
    // case-blind one still walks the chain, so with no case variants both must agree everywhere.
    const char *names[] = {"abcdefg", "gfedcba", "bacdefg", "cabdefg", "deepname", "direct", "target"};
    MakeNode("abcdefg", rootA, CV_NT_BUTTON);
    MakeNode("gfedcba", rootA, CV_NT_BUTTON);
    MakeNode("abcdefg", param2, CV_NT_BUTTON); // found from rootA through the parameter nodes
    MakeNode("bacdefg", tab, CV_NT_BUTTON);
    MakeNode("abcdefg", rootB, CV_NT_BUTTON);
    // Starts under another anagram and is renamed below, so the namesakes of both the old and the
    // new name have to be updated.
    const uint32_t renamed = MakeNode("cabdefg", rootB, CV_NT_BUTTON);
    const uint32_t freed = MakeNode("bacdefg", rootB, CV_NT_BUTTON);
    // A second keyword of the same name under the same parent: the chain meets the newer one first.
    const uint32_t twin = CvDb_AllocKeywordSlot("gfedcba");
    // Slot, parent, place among the children and record are set one by one here, because the twin
    // repeats a name its parent already has.
    cvstore::g_kw.parents[twin] = rootA;
    CvDb_AppendChild(rootA, twin);
    // Zeroed memory leaves the new record without flags, so it isn't dead; the two fields set next
    // tie it to its keyword and its namespace.
    cvstore::g_kw.support[twin] = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "test"));
    Rec(twin)->keyword = twin;
    Rec(twin)->root = rootA;
    EXPECT_EQ(CvDbu_ChangeKeywordNameW(renamed, rootB, u"gfedcba"), 0);
    // Taken out of the hash before the slot is freed, so that no chain leads to a freed keyword.
    CvDb_UnhashKeyword(freed);
    CvDbE_FreeKeywordSlot(freed);

    const uint32_t references[] = {0, rootA, rootB, tab, param1, param2};
    const uint32_t modes[] = {CV_LOOKUP_UNDER, CV_LOOKUP_SAME_NAMESPACE, CV_LOOKUP_ANY};
    int found = 0;
    for (const char *name : names)
        for (uint32_t reference : references)
            for (uint32_t mode : modes)
                for (uint32_t filter : {0u, 1u, 2u}) {
                    // The compartment stays 0 throughout. Seven names, six references, three modes
                    // and three filters make 378 pairs of lookups.
                    const uint32_t exact = CvDbE_LookUpKeyword(name, reference, mode, 0, filter);
                    EXPECT_EQ(exact, CvDbE_LookUpKeyword(name, reference, mode | CV_LOOKUP_NOCASE, 0, filter))
                        << name << " under " << reference << " mode " << mode << " filter " << filter;
                    found += exact != 0;
                }
    // Two lookups that both find nothing agree as well, so a minimum number of real hits is
    // required.
    EXPECT_GT(found, 30);
    // Two children of rootA share this name, and the one added later is returned.
    EXPECT_EQ(CvDbE_LookUpKeyword("gfedcba", rootA, CV_LOOKUP_UNDER, 0, 1), twin);
    EXPECT_EQ(CvDbE_LookUpKeyword("gfedcba", rootB, CV_LOOKUP_UNDER, 0, 1), renamed);
    // A live "bacdefg" still exists below the tab in rootA, but under rootB there was just the
    // freed one.
    EXPECT_EQ(CvDbE_LookUpKeyword("bacdefg", rootB, CV_LOOKUP_UNDER, 0, 1), 0u);
}

} // namespace
