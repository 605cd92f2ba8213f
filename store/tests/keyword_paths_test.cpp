// Keyword path texts: the exported maker, its keywords-only form, pointers named by the node they stand
// for, and the round trip through the resolver that undo entries rely on.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/namespaces.h"
#include "graph/undo_internal.h"
#include "store_fixture.h"

#include <string>

namespace {

using cvstore::g_kw;
using cvtest::MakeNode;

std::string Path(uint32_t k, int32_t keywords_only = 0) {
    char *text = CvDb_CreatePath(g_kw.support[k], "test", keywords_only);
    if (!text)
        return "(null)";
    std::string out(text);
    CvMarkupFree(text);
    return out;
}

class KeywordPathsTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        root = cvtest::MakePlacesRoot(uri);
        ASSERT_NE(root, 0u);
        places = MakeNode("Places", root, CV_NT_TAB);
        europe = MakeNode("Europe", places, CV_NT_BUTTONTAB);
        france = MakeNode("France", europe, CV_NT_BUTTONTAB);
        paris = MakeNode("Paris", france, CV_NT_BUTTON);
    }
    std::string uri;
    uint32_t root = 0, places = 0, europe = 0, france = 0, paris = 0;
};

TEST_F(KeywordPathsTest, KeywordAndRootPaths) {
    EXPECT_EQ(Path(paris), "/\"" + uri + "\":\"/Places/Europe/France/Paris\"");
    EXPECT_EQ(Path(root), "/\"" + uri + "\":\"/\"");
    EXPECT_EQ(Path(places), "/\"" + uri + "\":\"/Places\"");
}

TEST_F(KeywordPathsTest, KeywordsOnlyPassesOverAncestorsOfOtherKinds) {
    g_kw.support[europe]->node_type = CV_NT_PARAM_NODE;
    EXPECT_EQ(Path(paris, 1), "/\"" + uri + "\":\"/Places/France/Paris\"");
    EXPECT_EQ(Path(paris, 0), "/\"" + uri + "\":\"/Places/Europe/France/Paris\"");
}

TEST_F(KeywordPathsTest, NodeOutsideAnyNamespace) {
    const uint32_t top = MakeNode("Loose", 0, CV_NT_TAB, 7);
    g_kw.support[top]->root = 0;
    const uint32_t leaf = MakeNode("Leaf", top, CV_NT_BUTTON, 7);
    g_kw.support[leaf]->root = 0;
    EXPECT_EQ(Path(leaf), "/\"/Loose/Leaf\"");
}

TEST_F(KeywordPathsTest, NullAndTaggedRecordsGiveNoText) {
    EXPECT_EQ(CvDb_CreatePath(nullptr, "test", 0), nullptr);
    auto *tagged = reinterpret_cast<perTreenode *>(static_cast<uintptr_t>(-1 * 8 + 7));
    EXPECT_EQ(CvDb_CreatePath(tagged, "test", 0), nullptr);
}

TEST_F(KeywordPathsTest, PointerIsNamedByTheNodeItStandsFor) {
    const uint32_t pointer = MakeNode("ToParis", places, CV_NT_POINTER);
    CvDbE_MakeHasa(g_kw.support[pointer], g_kw.support[paris], CV_NF_GRABSA, nullptr);
    EXPECT_EQ(Path(pointer), Path(paris));
    g_kw.support[pointer]->node_flags &= ~CV_NF_GRABSA;
    EXPECT_EQ(Path(pointer), "/\"" + uri + "\":\"/Places/ToParis\"");
}

TEST_F(KeywordPathsTest, ResolverFindsWhatTheMakerNames) {
    std::lock_guard lock(cvstore::StoreMutex());
    for (uint32_t k : {root, places, europe, france, paris})
        EXPECT_EQ(cvstore::ResolveKeywordPath(Path(k).c_str()), k) << Path(k);
}

} // namespace

// A module's root is the root of its own nodes but hangs below a node of the vocabulary: its nodes are
// named from the vocabulary, as a saved TagSet's buttons must be to read back.
TEST_F(KeywordPathsTest, AModulesNodesAreNamedFromTheVocabularyAboveIt) {
    const uint32_t module = MakeNode("Out_Of_Ten", france, CV_NT_PARAM_NODE);
    g_kw.support[module]->root = module;
    const uint32_t seven = MakeNode("Seven", module, CV_NT_BUTTON);
    g_kw.support[seven]->root = module;
    EXPECT_EQ(Path(seven, 1), "/\"" + uri + "\":\"/Places/Europe/France/Seven\"");
    EXPECT_EQ(Path(seven, 0), "/\"" + uri + "\":\"/Places/Europe/France/Out_Of_Ten/Seven\"");
}
