/*
 * Pins down how the store tells kinds of children apart, walks up from a non-tag node to its tag
 * node, and gathers pointers between nodes. The fixture builds one chain of nodes below a places
 * root, and the tests add siblings or pointers where the chain is not enough. Results come back in
 * keyword lists whose keys are plain integers: some tests read them as keyword numbers, others as
 * record addresses or as text addresses, so the reading helper must suit the call that filled the
 * list. Lists are reused by setting their count to 0, and each test frees its lists at the end.
 */
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/child_kinds.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/namespaces.h"
#include "store_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using cvtest::MakeNode;

// Copies the first count keys in list order, so comparisons check the order as well as the
// content. Values are left out.
std::vector<uintptr_t> Keys(const CV_KWLIST_STRUCT_T &list) {
    return std::vector<uintptr_t>(list.keys, list.keys + list.count);
}

// Root > Places (tab) > Rome (button) > Population (parameter) > Census (parameter): two tag nodes
// with two non-tag nodes below them, so a walk from Census has to pass a parameter before it meets
// a tag node.
class ChildKinds : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        root = cvtest::MakePlacesRoot(uri);
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs on a root of 0.
        ASSERT_NE(root, 0u);
        places = MakeNode("Places", root, CV_NT_TAB);
        rome = MakeNode("Rome", places, CV_NT_BUTTON);
        param = MakeNode("Population", rome, CV_NT_PARAM_NODE);
        detail = MakeNode("Census", param, CV_NT_PARAM_NODE);
    }
    std::string uri;
    uint32_t root = 0, places = 0, rome = 0, param = 0, detail = 0;
};

TEST_F(ChildKinds, TagAndOtherChildrenAreTold) {
    const uint32_t holder = MakeNode("Holder", places, CV_NT_TAB);
    MakeNode("A", holder, CV_NT_BUTTON);
    MakeNode("B", holder, CV_NT_BUTTON);
    MakeNode("P", holder, CV_NT_PARAM_NODE);
    cvtest::MakePlain("text", holder);
    // Both kinds of child together give 0x30, and the second button adds nothing to it. Rome has
    // just a parameter below it and Places just tag nodes (Rome and Holder), which separates the
    // two single results.
    EXPECT_EQ(CvDbE_HasChildren(CvDbu_GetTS(holder)), 0x30u);
    EXPECT_EQ(CvDbE_HasChildren(CvDbu_GetTS(rome)), static_cast<uint32_t>(CV_CHILDREN_OTHER));
    EXPECT_EQ(CvDbE_HasChildren(CvDbu_GetTS(places)), static_cast<uint32_t>(CV_CHILDREN_TAG));
    EXPECT_EQ(CvDbE_HasChildren(CvDbu_GetTS(detail)), 0u);
    EXPECT_EQ(CvDbE_HasChildren(nullptr), 0u);
}

TEST_F(ChildKinds, PointerParentChainStopsAtTagNodeOrRoot) {
    CV_KWLIST_STRUCT_T list{};
    CvDbE_GetListOfPointerParents(&list, detail);
    // The chain begins with the keyword itself and runs upwards; the tag node that stops it is
    // still part of the result.
    EXPECT_EQ(Keys(list), (std::vector<uintptr_t>{detail, param, rome}));
    // A count of 0 empties the list but keeps its arrays, so the next call fills them from the
    // first slot again.
    list.count = 0;
    CvDbE_GetListOfPointerParents(&list, rome);
    EXPECT_EQ(Keys(list), (std::vector<uintptr_t>{rome}));
    list.count = 0;
    // No tag node lies between this parameter and the root, so the root closes the chain and is
    // listed itself.
    const uint32_t under_root = MakeNode("Loose", root, CV_NT_PARAM_NODE);
    CvDbE_GetListOfPointerParents(&list, under_root);
    EXPECT_EQ(Keys(list), (std::vector<uintptr_t>{under_root, root}));
    CvMarkup_FreeKwList(&list);
}

TEST_F(ChildKinds, ParentInListNeverTestsTheKeywordItself) {
    CV_KWLIST_STRUCT_T list{};
    // The keyword asked about is itself in the list, and the answer is still 0: the test begins at
    // its parent.
    CvMarkup_ModifyKwList(&list, detail, 1, CV_KW_APPEND, "test");
    EXPECT_EQ(CvDbE_PointerParentIsInList(&list, detail), 0);
    // Rome is two steps up from Census, and Population between them is not listed, so a hit needs
    // one listed ancestor rather than an unbroken run.
    CvMarkup_ModifyKwList(&list, rome, 1, CV_KW_APPEND, "test");
    EXPECT_EQ(CvDbE_PointerParentIsInList(&list, detail), 1);
    list.count = 0;
    // The chain ends at the tag node: its parents are not looked at.
    CvMarkup_ModifyKwList(&list, places, 1, CV_KW_APPEND, "test");
    EXPECT_EQ(CvDbE_PointerParentIsInList(&list, detail), 0);
    CvMarkup_FreeKwList(&list);
}

TEST_F(ChildKinds, SamePointerTwiceLeavesOneEntry) {
    perTreenode *from = CvDbu_GetTS(param);
    perTreenode *to = CvDbu_GetTS(rome);
    // A compartment other than zero makes it visible that the target's compartment is stored in
    // the entry's value together with the link flag, as CV_NF_HASA | 3 below.
    to->compartment = 3;
    char *first = nullptr;
    EXPECT_EQ(CvDbE_MakeHasa(from, to, CV_NF_HASA, &first), 0);
    ASSERT_NE(first, nullptr);
    char *expected = CvDb_CreatePath(to, "test", 0);
    EXPECT_STREQ(first, expected);
    ASSERT_NE(from->pointer_list, nullptr);
    ASSERT_EQ(from->pointer_list->count, 1);
    // The returned path is the very block the list holds as its key. Freeing first here would
    // leave the list with a dangling key, so the test does not free it.
    EXPECT_EQ(from->pointer_list->keys[0], reinterpret_cast<uintptr_t>(first));
    EXPECT_EQ(from->pointer_list->values[0], static_cast<uintptr_t>(CV_NF_HASA | 3));
    EXPECT_TRUE(from->node_flags & CV_NF_HASA);

    char *second = nullptr;
    EXPECT_EQ(CvDbE_MakeHasa(from, to, CV_NF_HASA, &second), 0);
    ASSERT_NE(second, nullptr);
    // For a repeated pointer the caller gets a separate block with the same text, while the list
    // keeps its first one. Nothing in the list refers to second, so it is freed here.
    EXPECT_NE(second, first);
    EXPECT_STREQ(second, expected);
    EXPECT_EQ(from->pointer_list->count, 1);
    CvMarkupFree(second);

    // Another target makes a second entry, although the source is the same. Its path is left to
    // the list, as with first.
    char *other = nullptr;
    EXPECT_EQ(CvDbE_MakeHasa(from, CvDbu_GetTS(places), CV_NF_ISA, &other), 0);
    EXPECT_EQ(from->pointer_list->count, 2);
    EXPECT_TRUE(from->node_flags & CV_NF_ISA);
    CvMarkupFree(expected);
}

// Of the nodes below Holder, the two nested bypassed levels and the shown collection are expected.
// The ordinary button and tab are not, and neither is WasBypassed, whose initial type is a
// bypassed one but which has no item in the active tree.
TEST_F(ChildKinds, BypassedChildrenAreCollectedThroughTheirLevels) {
    const uint32_t holder = MakeNode("Holder", places, CV_NT_TAB);
    const uint32_t tab = MakeNode("BypassedTab", holder, CV_NT_BYPASSED_TAB);
    const uint32_t inner = MakeNode("BypassedButtontab", tab, CV_NT_BYPASSED_BUTTONTAB);
    MakeNode("Button", inner, CV_NT_BUTTON);
    MakeNode("PlainTab", holder, CV_NT_TAB);
    // Shown in the active tree: the type it was read with counts.
    const uint32_t shown = MakeNode("Collection", holder, CV_NT_BUTTON);
    CvDbu_GetTS(shown)->initial_node_type = CV_NT_BYPASSED_POINTER;
    // An arbitrary nonzero handle: it marks the node as shown without a real tree behind it, and
    // is taken out again before the test ends.
    CvDbu_GetTS(shown)->active_tree_item = reinterpret_cast<HTREEITEM>(uintptr_t{0x40});
    const uint32_t hidden_type = MakeNode("WasBypassed", holder, CV_NT_BUTTON);
    CvDbu_GetTS(hidden_type)->initial_node_type = CV_NT_BYPASSED_TAB;

    CV_KWLIST_STRUCT_T list{};
    CvDbE_AddBypassedChildNodes(CvDbu_GetTS(holder), &list, nullptr);
    // The keys here are addresses of node records, not keyword numbers as in the parent chain
    // tests.
    std::vector<uintptr_t> expected;
    for (uint32_t k : {tab, inner, shown})
        expected.push_back(reinterpret_cast<uintptr_t>(CvDbu_GetTS(k)));
    EXPECT_EQ(Keys(list), expected);
    CvDbu_GetTS(shown)->active_tree_item = nullptr;
    CvMarkup_FreeKwList(&list);
}

// Suits lists whose keys are addresses of zero-terminated texts; a list of keyword numbers would
// be read as wild pointers.
std::vector<std::string> Texts(const CV_KWLIST_STRUCT_T &list) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list.count; ++i)
        texts.emplace_back(reinterpret_cast<const char *>(list.keys[i]));
    return texts;
}

// Plants a pointer entry directly, so the path can name a namespace that has no nodes in the
// store. The list is made on first use, and the path is copied because the entry must not depend
// on the caller's literal.
void AddPointer(uint32_t keyword, const char *path) {
    perTreenode *r = CvDbu_GetTS(keyword);
    if (!r->pointer_list) {
        r->pointer_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "test"));
        r->pointer_list->owned = 1;
    }
    // The extra byte carries the terminator along in the copy.
    const size_t n = std::strlen(path) + 1;
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(n), 1, "test"));
    std::memcpy(copy, path, n);
    CvMarkup_ModifyKwList(r->pointer_list, reinterpret_cast<uintptr_t>(copy), CV_NF_ISA, CV_KW_APPEND, "test");
}

TEST_F(ChildKinds, PointerUrisCountEachNamespaceOnce) {
    // The first two URIs differ just in the part after the last underscore, 001 against 002, and
    // count as one namespace. The one met first, at Rome, stays, so the list ends with two texts
    // from three pointers.
    AddPointer(rome, "/\"http://example.org/cv/people_01_001\":\"/Friends");
    AddPointer(param, "/\"http://example.org/cv/people_01_002\":\"/Family");
    AddPointer(detail, "/\"http://example.org/cv/events_02_001\":\"/Trips");
    CV_KWLIST_STRUCT_T list{};
    CvDbE_AddPointersToList(places, &list, 0, "test");
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"http://example.org/cv/people_01_001", "http://example.org/cv/events_02_001"}));
    // A module root stands for its own namespace when asked so.
    const uint32_t count = static_cast<uint32_t>(list.count);
    CvDbu_GetTS(root)->node_flags2 |= CV_NF2_IS_MODULE;
    // The list still holds the two earlier URIs, so the walk from the root adds one entry, the
    // module's own URI, and repeats none.
    CvDbE_AddPointersToList(root, &list, 0x1, "test");
    ASSERT_EQ(static_cast<uint32_t>(list.count), count + 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(list.keys[count]), uri.c_str());
    CvMarkup_FreeKwAllocList(&list);
}

TEST_F(ChildKinds, PointerUriWithoutUnderscoreJoinsOnlyAnEmptyList) {
    // A URI without an underscore has no version part to compare by. The first such URI enters the
    // empty list, while "other" is turned away even though its text differs from "plain".
    AddPointer(rome, "/\"plain\":\"/x");
    CV_KWLIST_STRUCT_T list{};
    CvDbE_AddPointersToList(rome, &list, 0, "test");
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"plain"}));
    AddPointer(param, "/\"other\":\"/y");
    CvDbE_AddPointersToList(param, &list, 0, "test");
    EXPECT_EQ(list.count, 1);
    CvMarkup_FreeKwAllocList(&list);
}

} // namespace
