// The keyword graph: equivalence rings, pointer paths and their resolution, the linking pass, sibling
// sorting and the small walks.
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/keyword_graph.h"
#include "cvtest/support.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "store_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace cvtest;
using cvstore::g_kw;

namespace {

// Hands back the store's own record, not a copy: the tests write flags and links through it. It is
// dereferenced without a null check, so k must be a keyword that has a record, unlike those made
// with MakePlain.
perTreenode *R(uint32_t k) {
    return CvDbu_GetTS(k);
}

// A namespace root bound to its URI in the URI table.
uint32_t MakeNamespace(const char *name, const char *uri) {
    // The URI slot is looked up first and then passed to CvDb_AddUri, whose number ties the two
    // sides together: g_uris.roots leads from number to root, and uri_number leads from the root's
    // record back to the number.
    const uint32_t root = MakeNode(name, 0, CV_NT_ROOT, 0);
    uint32_t *slot = CvDb_FindUriSlot(uri, 0);
    const uint32_t number = CvDb_AddUri(uri, slot);
    cvstore::g_uris.roots[number] = root;
    R(root)->uri_number = number;
    return root;
}

// Collects the keywords reached from k by following equivalence_link. The walk stops at a zero
// link, on returning to k, or at 100 members; the cap ends a walk that circles without coming back
// to k. A keyword outside any ring yields just itself.
std::vector<uint32_t> Ring(uint32_t k) {
    std::vector<uint32_t> members{k};
    for (uint32_t x = R(k)->equivalence_link; x != 0 && x != k && members.size() < 100; x = R(x)->equivalence_link)
        members.push_back(x);
    return members;
}

// Every member's link leads on to another member and back to the start: a closed ring.
void ExpectClosedRing(std::vector<uint32_t> expected) {
    std::vector<uint32_t> members = Ring(expected.front());
    // A walk cut off by the cap in Ring has exactly 100 members. ASSERT leaves this helper alone,
    // so the calling test goes on.
    ASSERT_LT(members.size(), 100u) << "the ring does not close";
    // Ring also stops at a zero link, so an open chain with the right members would pass the
    // comparison below. This check must come before the sort, which loses the walk order.
    EXPECT_EQ(R(members.back())->equivalence_link, members.front());
    std::sort(members.begin(), members.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(members, expected);
}

// Copies the first count keys in list order, so comparing the result with a vector checks length,
// order and content at once. A zeroed list gives an empty vector.
std::vector<uint32_t> Keys(const CV_KWLIST_STRUCT_T &list) {
    return std::vector<uint32_t>(list.keys, list.keys + list.count);
}

// Gives each test three namespaces with one button apiece, so that equating x, y and z crosses
// namespace borders and pointer paths must carry a URI.
class KeywordGraphTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ns1 = MakeNamespace("ns1", CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv");
        ns2 = MakeNamespace("ns2", CV_VOCABULARY_BASE "/b/ns2_01_001.cvtv");
        ns3 = MakeNamespace("ns3", CV_VOCABULARY_BASE "/c/ns3_01_001.cvtv");
        x = MakeNode("cat", ns1, CV_NT_BUTTON, ns1, 1);
        y = MakeNode("feline", ns2, CV_NT_BUTTON, ns2, 1);
        z = MakeNode("kitty", ns3, CV_NT_BUTTON, ns3, 1);
    }
    void TearDown() override {
        CvMarkup_FreeKwList(&list);
        StoreTest::TearDown();
    }
    uint32_t ns1 = 0, ns2 = 0, ns3 = 0, x = 0, y = 0, z = 0;
    // Starts zeroed and is released in TearDown. Tests that reuse it set count to 0, which drops
    // the entries but leaves the list's storage in place.
    CV_KWLIST_STRUCT_T list{};
};

TEST_F(KeywordGraphTest, EquatingTwiceJoinsOnceAndListsThePointerOnce) {
    EXPECT_EQ(CvDbE_EquateNodes(R(x), R(y), CV_EQUATE_ISA, 0, 0, 0, "test"), 1);
    // The repeat returns 0 rather than 1, which tells the caller that no new link was made.
    EXPECT_EQ(CvDbE_EquateNodes(R(x), R(y), CV_EQUATE_ISA, 0, 0, 0, "test"), 0);
    ASSERT_NE(R(x)->pointer_list, nullptr);
    ASSERT_EQ(R(x)->pointer_list->count, 1);
    // Each key of a pointer list is the address of a C string held as an integer, hence the cast.
    // The path has two quoted parts: the target's namespace URI, then its names below that root.
    EXPECT_STREQ(reinterpret_cast<const char *>(R(x)->pointer_list->keys[0]),
                 "/\"" CV_VOCABULARY_BASE "/b/ns2_01_001.cvtv\":\"/feline\"");
    EXPECT_EQ(R(x)->pointer_list->values[0], CV_PTR_ISA | 1u);
    ExpectClosedRing({x, y});
    // It is x, the node holding the pointer, that gets hidden.
    EXPECT_TRUE(R(x)->display_flags & CV_DF_HIDDEN);
}

TEST_F(KeywordGraphTest, RingOfThreeShowsExactlyOneMemberAfterThePointerPass) {
    ASSERT_EQ(CvDbE_EquateNodes(R(x), R(y), CV_EQUATE_GRAB, 0, 0, 0, "test"), 1);
    // Here y is already in a ring with x, so z has to be spliced into that ring instead of forming
    // a second one with y.
    ASSERT_EQ(CvDbE_EquateNodes(R(y), R(z), CV_EQUATE_GRAB, 0, 0, 0, "test"), 1);
    ExpectClosedRing({x, y, z});

    // All three namespace URIs start with this base, which is what the 0x40000 checks below depend
    // on. The language passed here becomes the global one.
    CvDbE_ProcessPointers("en", CV_VOCABULARY_BASE "/", nullptr);
    ExpectClosedRing({x, y, z});
    const uint32_t members[] = {x, y, z};
    // Counts the members that are not hidden without fixing which one it is; the rule is one
    // visible member per ring.
    const auto visible = std::count_if(std::begin(members), std::end(members),
                                       [](uint32_t k) { return !(R(k)->display_flags & CV_DF_HIDDEN); });
    EXPECT_EQ(visible, 1);
    EXPECT_STREQ(cvstore::GlobalLanguage(), "en");
    // Every node of a namespace under the base URI is marked as such.
    EXPECT_TRUE(R(ns1)->change_flags & 0x40000);
    EXPECT_TRUE(R(z)->change_flags & 0x40000);
}

TEST_F(KeywordGraphTest, RemovingAPointerFromARingOfThreeLeavesARingOfTwo) {
    ASSERT_EQ(CvDbE_EquateNodes(R(x), R(y), CV_EQUATE_ISA, 0, 0, 0, "test"), 1);
    // Both pointers start at x, so x ends up with two list entries while y and z hold none from
    // these calls.
    ASSERT_EQ(CvDbE_EquateNodes(R(x), R(z), CV_EQUATE_ISA, 0, 0, 0, "test"), 1);
    ExpectClosedRing({x, y, z});
    ASSERT_EQ(R(x)->pointer_list->count, 2);

    CvDbE_RemovePointer(R(x), R(y), "test");
    ExpectClosedRing({x, z});
    // Leaving a ring sets the link to 0, not to the keyword itself. Ring and the linking code's
    // tests take 0 to mean "in no ring".
    EXPECT_EQ(R(y)->equivalence_link, 0u);
    // Just the entry for y goes; the one for z moves down to index 0, as the next check shows.
    ASSERT_EQ(R(x)->pointer_list->count, 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(R(x)->pointer_list->keys[0]),
                 "/\"" CV_VOCABULARY_BASE "/c/ns3_01_001.cvtv\":\"/kitty\"");

    // The rings stay walkable: equating again works, and removing the last pair leaves no ring.
    EXPECT_EQ(CvDbE_EquateNodes(R(x), R(y), CV_EQUATE_ISA, 0, 0, 0, "test"), 1);
    ExpectClosedRing({x, y, z});
    CvDbE_RemovePointer(R(x), R(y), "test");
    // Taking z out would leave x alone, so x's link is cleared too. The emptied list stays
    // allocated, as its count is still read below.
    CvDbE_RemovePointer(R(x), R(z), "test");
    EXPECT_EQ(R(x)->equivalence_link, 0u);
    EXPECT_EQ(R(z)->equivalence_link, 0u);
    EXPECT_EQ(R(x)->pointer_list->count, 0);
}

TEST_F(KeywordGraphTest, PointerPathsResolveOrFailAsTheirSyntaxSays) {
    // Placed under x so that a path can have two components, /cat/tabby.
    const uint32_t leaf = MakeNode("tabby", x, CV_NT_BUTTON, ns1, 1);
    struct Case {
        const char *path;
        int32_t result;
        // Zero means the list has to stay empty. The result code is checked separately, because an
        // unresolved path such as /dog/tabby also returns 0.
        uint32_t found;
    } cases[] = {
        {"/\"" CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv\":\"/cat/tabby\"", 0, leaf},
        {"/'" CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv':\"/cat\"", 0, x},
        {"/\"" CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv\":/cat/tabby", 0, leaf},
        // Another version of a loaded vocabulary resolves into it.
        {"/\"" CV_VOCABULARY_BASE "/a/ns1_01_002.cvtv\":\"/cat\"", 0, x},
        // A missing last component gives its parent when failures are not reported.
        {"/\"" CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv\":\"/cat/lion\"", 0, x},
        {"/\"" CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv\":\"/dog/tabby\"", 0, 0},
        {"/\"" CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv", CV_PATH_NO_CLOSING_QUOTE, 0},
        {"/\"" CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv\"", CV_PATH_NOTHING_AFTER_URI, 0},
        {"/\"" CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv\":\"", CV_PATH_NOTHING_AFTER_URI, 0},
        {"/\"" CV_VOCABULARY_BASE "/z/unknown_01_001.cvtv\":\"/cat\"", 0, 0},
        {"cat", 0, 0},
    };
    for (const Case &c : cases) {
        // Without this reset, a case that adds no key would show the key found by the case before
        // it.
        list.count = 0;
        EXPECT_EQ(CvDbE_MakePathComponents(0, c.path, "test", 0, &list, 0, nullptr, 1, 0), c.result) << c.path;
        EXPECT_EQ(list.count > 0 ? list.keys[0] : 0u, c.found) << c.path;
    }
    // Reporting failures: a missing last component gives nothing.
    list.count = 0;
    // The same path gave the parent x in the table above; the last argument, now 1 instead of 0,
    // makes the difference.
    CvDbE_MakePathComponents(0, "/\"" CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv\":\"/cat/lion\"", "test", 0, &list, 0,
                             nullptr, 1, 1);
    EXPECT_EQ(list.count, 0);
    // A URI without a loaded namespace empties the list.
    CvMarkup_ModifyKwList(&list, 42, 1, CV_KW_APPEND, "test");
    // The 42 merely fills the list beforehand. A count of 0 afterwards therefore proves that the
    // call cleared the list, not just that it added no key.
    CvDbE_MakePathComponents(0, "/\"" CV_VOCABULARY_BASE "/z/none_01_001.cvtv\":\"/cat\"", "test", 0, &list, 0, nullptr,
                             1, 0);
    EXPECT_EQ(list.count, 0);
}

TEST_F(KeywordGraphTest, UriPatternsMatchThroughWildcards) {
    struct Case {
        const char *pattern;
        // Supplies what a ~ in the pattern stands for: with "b" the pattern /~/ matches the
        // directory /b/, while "c" or null makes it fail. The patterns with * need no text.
        const char *text;
        bool found;
    } cases[] = {
        {CV_VOCABULARY_BASE "/b/ns2_01_001.cvtv", nullptr, true},
        {CV_VOCABULARY_BASE "/*/ns2_01_001.cvtv", nullptr, true},
        {"*ns2*", nullptr, true},
        {CV_VOCABULARY_BASE "/~/ns2_01_001.cvtv", "b", true},
        {CV_VOCABULARY_BASE "/~/ns2_01_001.cvtv", "c", false},
        {CV_VOCABULARY_BASE "/~/ns2_01_001.cvtv", nullptr, false},
        {CV_VOCABULARY_BASE "/b/ns2_01_00#.cvtv", nullptr, false},
        {CV_VOCABULARY_BASE "/b/ns\\2_01_009.cvtv", nullptr, true},
        {CV_VOCABULARY_BASE "/b/nsX_01_001.cvtv", nullptr, false},
    };
    // From keyword 0 the finder looks at every namespace root.
    for (const Case &c : cases) {
        list.count = 0;
        // The return value and the key are checked apart, so a reported match that stores no key,
        // or a key stored without a report, fails the test.
        EXPECT_EQ(CvDbu_RecursivePathFinder("/feline", &list, 0, 0, c.pattern, -1, c.text, 1, "test", 1) == 1, c.found)
            << c.pattern;
        EXPECT_EQ(list.count > 0 && list.keys[0] == y, c.found) << c.pattern;
    }
    list.count = 0;
    // Takes URI and path in one string, with &quot; entities where the plain form has quotes, and
    // without the leading slash and quote that the paths above begin with.
    EXPECT_EQ(
        CvDbE_RecursivePathHelper(CV_VOCABULARY_BASE "/b/ns2_01_001.cvtv&quot;:&quot;/feline&quot;", &list, "test", 1),
        1);
    EXPECT_EQ(Keys(list), std::vector<uint32_t>{y});
}

TEST_F(KeywordGraphTest, LinkingPassBuildsHasaListsDestinationsAndRefusesLoops) {
    const uint32_t child = MakeNode("kitten", x, CV_NT_BUTTON, ns1, 1);
    // Adds a raw path to the node's pointer list without joining anything, so the links checked
    // below must come from the linking pass and not from CvDbE_EquateNodes.
    const auto add = [](uint32_t from, const char *path, uint32_t word) {
        perTreenode *r = R(from);
        if (!r->pointer_list)
            r->pointer_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "test"));
        const size_t n = std::strlen(path);
        // One byte more than the text is allocated and zeroed; memcpy copies n bytes, and the
        // spare byte ends the string.
        char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(n + 1), 1, "test"));
        std::memcpy(copy, path, n);
        CvMarkup_ModifyKwList(r->pointer_list, reinterpret_cast<uintptr_t>(copy), word, CV_KW_APPEND, "test");
    };
    // From cat to its own child kitten: joining these two would put a parent and its descendant in
    // one ring.
    add(x, "/\"" CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv\":\"/cat/kitten\"", CV_PTR_ISA);
    add(y, "/\"" CV_VOCABULARY_BASE "/c/ns3_01_001.cvtv\":\"/kitty\"", CV_PTR_HASA);
    // The flag is set by hand next to the pointer of the same kind, since add touches the list
    // alone.
    R(z)->node_flags |= CV_NF_TAKESA;
    add(z, "/\"" CV_VOCABULARY_BASE "/b/ns2_01_001.cvtv\":\"/feline\"", CV_PTR_TAKESA);

    // No namespace here has this base URI, so ns1 must come out without the 0x40000 mark.
    CvDbE_ProcessPointers("en", "http://elsewhere/", nullptr);
    EXPECT_EQ(R(x)->equivalence_link, 0u) << "a pointer to one's own child must not join rings";
    EXPECT_EQ(R(child)->equivalence_link, 0u);
    ASSERT_NE(R(y)->hasa_list, nullptr);
    // A has-a pointer fills hasa_list with the target's keyword number, where the takes-a pointer
    // of z stores its target in pointer_destination. Neither is tested as a ring.
    EXPECT_EQ(Keys(*R(y)->hasa_list), std::vector<uint32_t>{z});
    EXPECT_TRUE(R(y)->node_flags & CV_NF_HASA);
    EXPECT_EQ(R(z)->pointer_destination, y);
    EXPECT_FALSE(R(ns1)->change_flags & 0x40000);
}

TEST_F(KeywordGraphTest, LinkingPassTidiesNamesAndReportsDamagedLists) {
    TempDir dir("cvgraph");
    const std::string log = (dir / "debug.txt").string();
    // Set up before the pass, so that the message about the damaged list lands in the file read at
    // the end.
    CvDb_InitDebugLog(3, log.c_str());
    // The three names cover three outcomes: a space inside a name becomes an underscore, " a" is
    // replaced by k_ plus the keyword number, and "?!" ends up as "x".
    const uint32_t spaced = MakeNode("big cat", ns1, CV_NT_BUTTON, ns1);
    const uint32_t odd = MakeNode(" a", ns1, CV_NT_BUTTON, ns1);
    const uint32_t symbols = MakeNode("?!", ns1, CV_NT_BUTTON, ns1);
    const uint32_t looped = MakeNode("loop", y, CV_NT_BUTTON, ns2);
    // A sibling link to itself: a plain walk over the children of y would never reach the closing
    // 0.
    g_kw.siblings[looped] = looped;
    R(x)->node_flags |= CV_NF_HIDDEN;

    // With null for all three arguments the pass must still tidy names, carry hidden flags over
    // and report loops.
    CvDbE_ProcessPointers(nullptr, nullptr, nullptr);
    CvDb_InitDebugLog(1, "");
    EXPECT_STREQ(CvDbE_GetKeywordName(spaced), "big_cat");
    // Space and underscore have different byte values, so the new name has a different byte sum.
    // Finding it by name shows that the keyword was rehashed and not just overwritten in place.
    EXPECT_EQ(CvDbE_LookUpKeyword("big_cat", ns1, 0, 0, 1), spaced);
    EXPECT_EQ(CvDbE_GetKeywordName(odd), "k_" + std::to_string(odd));
    EXPECT_STREQ(CvDbE_GetKeywordName(symbols), "x");
    EXPECT_TRUE(R(x)->display_flags & CV_DF_HIDDEN);
    EXPECT_NE(ReadFile(log).find("There's a loop in the database at " + std::to_string(looped) + " with name loop"),
              std::string::npos);
}

TEST_F(KeywordGraphTest, SortingPutsPlainChildrenFirstThenFriendlyNamesInOrder) {
    const uint32_t parent = MakeNode("animals", ns1, CV_NT_TAB, ns1);
    const uint32_t b = MakeNode("b", parent, CV_NT_BUTTON, ns1);
    const uint32_t a = MakeNode("a", parent, CV_NT_BUTTON, ns1);
    const uint32_t zeta = MakeNode("zeta", parent, CV_NT_BUTTON, ns1);
    // Created last, given no tree item, and yet expected at the front of the sorted children.
    const uint32_t property = MakePlain("friendly_name", parent);
    // By its own name zeta would come after a and b; the friendly name moves it ahead of both.
    CvDb_ChangeFriendlyStringA(R(zeta), "Aardvark", "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);

    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem(u"animals");
    // Items of nodes with records carry the record's address as item data, which is how a tree
    // item leads back to its keyword.
    tree.SetItemData(top, reinterpret_cast<DWORD_PTR>(R(parent)));
    HTREEITEM first = nullptr;
    for (uint32_t k : {b, a, zeta}) {
        const HTREEITEM item = tree.InsertItem(u"item", top);
        tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(R(k)));
        if (!first)
            first = item;
    }
    CvDbE_SortTagTreeNodes(&tree, first, "en");

    std::vector<uint32_t> order;
    // The order is read from the store's child and sibling links, not from the tree control, so a
    // sort that rearranged just the items would fail.
    for (uint32_t c = g_kw.childs[parent]; c != 0; c = g_kw.siblings[c])
        order.push_back(c);
    EXPECT_EQ(order, (std::vector<uint32_t>{property, zeta, a, b}));
}

TEST_F(KeywordGraphTest, WalksAndAccessors) {
    // Children keep their creation order, so pets holds skip, mod, help_string and fish at
    // positions 0 to 3, with dog below skip. The expected values that follow rest on this order.
    const uint32_t tab = MakeNode("pets", ns1, CV_NT_TAB, ns1);
    const uint32_t bypassed = MakeNode("skip", tab, CV_NT_BYPASSED_TAB, ns1);
    const uint32_t inner = MakeNode("dog", bypassed, CV_NT_BUTTON, ns1);
    const uint32_t module = MakeNode("mod", tab, CV_NT_ROOT, ns1);
    R(module)->node_flags2 |= CV_NF2_IS_MODULE;
    const uint32_t plain = MakePlain("help_string", tab);
    const uint32_t last = MakeNode("fish", tab, CV_NT_BUTTON, ns1);
    R(bypassed)->display_flags |= CV_DF_HIDDEN;

    CvDbE_GetListOfChildKeywords(R(tab), &list);
    // The bypassed tab is replaced by its child dog, even though the tab is hidden. The module and
    // the plain keyword are left out.
    EXPECT_EQ(Keys(list), (std::vector<uint32_t>{inner, last}));
    EXPECT_EQ(CvDbE_GetDropPosition(bypassed), 0u);
    // The position counts all earlier siblings, help_string included, although it has no record.
    EXPECT_EQ(CvDbE_GetDropPosition(last), 3u);
    // Looks backwards: from fish it passes over the plain help_string to mod. The first child has
    // no earlier sibling and gives 0.
    EXPECT_EQ(CvDbE_FindSibling(last), module);
    EXPECT_EQ(CvDbE_FindSibling(plain), module);
    EXPECT_EQ(CvDbE_FindSibling(bypassed), 0u);
    EXPECT_EQ(CvDbE_GetFirstVisibleChild(tab, 0), bypassed);
    // With 1 the hidden tab is skipped; with 0, as above, it is returned despite its flag.
    EXPECT_EQ(CvDbE_GetFirstVisibleChild(tab, 1), module);

    R(inner)->node_flags |= CV_NF_CHOICE_ITEM;
    R(inner)->code = 7;
    // Four zeroed bytes for three letters leave the terminator in place.
    R(inner)->node_name = static_cast<char *>(CvMarkup_Calloc(4, 1, "test"));
    std::memcpy(R(inner)->node_name, "Dog", 3);
    // The search starts at ns1, three levels above dog, so it has to descend through the tab and
    // the bypassed tab.
    EXPECT_EQ(CvDb_FindDescendantByName("Dog", ns1, 0), inner);
    EXPECT_EQ(CvDb_FindDescendantByCode(7, ns1, 0), inner);
    EXPECT_EQ(CvDb_FindDescendantByCode(8, ns1, 0), 0u);

    EXPECT_STREQ(CvDbu_GetURI(inner), CV_VOCABULARY_BASE "/a/ns1_01_001.cvtv");
    char prefix[65];
    EXPECT_STREQ(CvDbE_GetPrefixName(1, CV_VOCABULARY_BASE "/c/v/ab/abc_def_01_001.cvtv", 0, prefix), "abc_def");
    // With no prefix stored, the root's own name serves. After the next statement, the value below
    // its prefix child takes over.
    EXPECT_STREQ(CvDbE_GetPrefixName(0, nullptr, ns2, prefix), "ns2");
    // The inner call runs first, giving ns2 a prefix child, and its result becomes the parent of
    // the value cv.
    MakePlain("cv", MakePlain("prefix", ns2));
    EXPECT_STREQ(CvDbE_GetPrefixName(0, nullptr, ns2, prefix), "cv");

    // Marked as a qualifier, ns3 drops out when the last argument is 1, though its URI matches;
    // with 0 it is found.
    R(ns3)->node_flags2 |= CV_NF2_IS_QUALIFIER;
    CvDbE_GetListOfMatchingVocabs(CV_VOCABULARY_BASE "/", &list, 1);
    EXPECT_EQ(Keys(list), (std::vector<uint32_t>{ns1, ns2}));
    // The list still holds ns1 and ns2 here, so the exact result shows that this function replaces
    // the old contents.
    CvDbE_GetListOfMatchingVocabs(CV_VOCABULARY_BASE "/c", &list, 0);
    EXPECT_EQ(Keys(list), std::vector<uint32_t>{ns3});

    CV_KWLIST_STRUCT_T prefixes{};
    CvMarkup_AddString(&prefixes, CV_VOCABULARY_BASE "/b");
    CvMarkup_AddString(&prefixes, CV_VOCABULARY_BASE "/c");
    // Reset by hand before the call, so that the expected keys can come from this call alone.
    list.count = 0;
    CvDbE_FindAllUserOwnedVocab(&prefixes, &list);
    EXPECT_EQ(Keys(list), (std::vector<uint32_t>{ns2, ns3}));
    EXPECT_EQ(list.values[0], 0u);
    CvMarkup_FreeKwAllocList(&prefixes);
}

TEST_F(KeywordGraphTest, SearchTreeItemsOfKeywordsWithAndWithoutRecords) {
    CTreeCtrl tree;
    const HTREEITEM item = tree.InsertItem(u"cat");
    R(x)->search_tree_item = item;
    const uint32_t value = MakePlain("striped", x);
    const HTREEITEM value_item = tree.InsertItem(u"striped", item);
    // A keyword without a record has no address to store, so its item carries the keyword number
    // itself, and the item hangs below that of its parent.
    tree.SetItemData(value_item, value);
    EXPECT_EQ(CvDbT_GetSearchTreeItem(x, &tree), item);
    EXPECT_EQ(CvDbT_GetSearchTreeItem(value, &tree), value_item);
    EXPECT_EQ(CvDbT_GetSearchTreeItem(MakePlain("spotted", x), &tree), nullptr);
    // Here y has a record, but no search tree item was stored in it.
    EXPECT_EQ(CvDbT_GetSearchTreeItem(y, &tree), nullptr);
}

TEST_F(KeywordGraphTest, UnhidingTheRootItemUnhidesTheTopLevel) {
    for (uint32_t k : {ns1, ns2, x})
        R(k)->display_flags |= CV_DF_HIDDEN;
    CTreeCtrl tree;
    CvDbu_UnHideNodes(&tree, TVI_ROOT);
    EXPECT_FALSE(R(ns1)->display_flags & CV_DF_HIDDEN);
    EXPECT_FALSE(R(ns2)->display_flags & CV_DF_HIDDEN);
    // The root item reaches one level: the namespaces are shown, while x below ns1 stays hidden.
    EXPECT_TRUE(R(x)->display_flags & CV_DF_HIDDEN);

    const HTREEITEM item = tree.InsertItem(u"ns1");
    CvDbT_UnHideNonAliasedNodes(&tree, item);
    EXPECT_TRUE(R(x)->display_flags & CV_DF_HIDDEN) << "an item without data changes nothing";
    tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(R(ns1)));
    CvDbT_UnHideNonAliasedNodes(&tree, item);
    EXPECT_FALSE(R(x)->display_flags & CV_DF_HIDDEN);
}

} // namespace
