// Qualifier vocabularies, URI information, the forum record of a vocabulary, new prefixes, owned modules
// and publishable namespaces.
#include "catalogue/vault_internal.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/uri_info.h"
#include "cvstore/user_modules.h"
#include "cvstore/vaults.h"
#include "cvtest/support.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using cvstore::g_kw;
using cvtest::MakeNode;

// A failed call is only recorded by EXPECT, so the caller still gets a string; the zeroed buffer
// keeps it terminated in that case. The kind letter picks the sort of namespace: the tests pass
// 'q' for qualifier roots and 'm' for modules, and leave 0 for vocabularies.
std::string Uri(const char *prefix, const char *name, int major, int minor, char kind = 0) {
    char out[512] = {};
    EXPECT_EQ(CvMarkup_MakeUri(prefix, name, major, minor, out, sizeof out, kind), 0);
    return out;
}

// Parent 0 puts the root at the top level. Tests that need a namespace below a certain keyword
// pass that keyword, as the module and publishable tests do.
uint32_t MakeRoot(const std::string &uri, int kind = CV_NS_VOCABULARY, uint32_t parent = 0) {
    return CvDbs_FindUniverseRootForNamespace(parent, nullptr, uri.c_str(), 0, 0, kind, 0, 0, nullptr, nullptr,
                                              nullptr);
}

// The answer is copied into a std::string before the local buffer goes out of scope, in case the
// returned pointer refers to it.
std::string PrefixOf(uint32_t root) {
    char buffer[65] = {};
    return CvDbE_GetPrefixName(0, nullptr, root, buffer);
}

// Makes a heap text whose address can serve as a tag value. Only the characters are copied, so the
// terminator is the extra byte of the zeroed allocation.
char *TaggedCopy(const std::string &text) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 1, "test"));
    std::memcpy(copy, text.c_str(), text.size());
    return copy;
}

// Adds bob's URI bases to the store fixture. The keys of the list are addresses of heap strings
// held as integers, which is why they are cast back wherever they are used.
class UriInfo : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        CvMarkup_MakeUriBase("bob", &bases, 0);
    }
    void TearDown() override {
        // The strings must go before the list, because the list holds the only pointers to them.
        // The store is torn down last, in the reverse order of SetUp.
        for (int32_t i = 0; i < bases.count; ++i) {
            auto *key = reinterpret_cast<char *>(bases.keys[i]);
            CvMarkupFree(key);
        }
        CvMarkup_FreeKwList(&bases);
        cvtest::StoreTest::TearDown();
    }
    // Needs at least one base in the list, so it may be called only after SetUp has filled it.
    std::string Base() const { return reinterpret_cast<const char *>(bases.keys[0]); }
    CV_KWLIST_STRUCT_T bases{};
};

TEST_F(UriInfo, PotentialQualifiersAreTheTopLevelQualifierRoots) {
    // The plain vocabulary is there to be left out: with three roots in the store, the list below
    // must still hold two.
    const uint32_t vocabulary = MakeRoot(Uri("bob", "birds", 1, 1));
    const uint32_t first = MakeRoot(Uri("bob", "size", 1, 1, 'q'), CV_NS_QUALIFIER);
    const uint32_t second = MakeRoot(Uri("cv", "colour", 1, 1, 'q'), CV_NS_QUALIFIER);
    ASSERT_NE(vocabulary, 0u);
    CV_KWLIST_STRUCT_T list{};
    CvDbE_GetPotentialQualifiers(&list);
    ASSERT_EQ(list.count, 2);
    // The keys are the addresses of the records, not keyword numbers, and they come in the order
    // in which the roots were made.
    EXPECT_EQ(list.keys[0], reinterpret_cast<uintptr_t>(CvDbu_GetTS(first)));
    EXPECT_EQ(list.keys[1], reinterpret_cast<uintptr_t>(CvDbu_GetTS(second)));
    EXPECT_EQ(list.values[0], 1u);
    EXPECT_EQ(list.values[1], 1u);
    CvMarkup_FreeKwList(&list);
}

TEST_F(UriInfo, PrefixIsTheStoredOneKeywordized) {
    const uint32_t root = MakeRoot(Uri("bob", "birds", 1, 1));
    CvDbE_SetNewPrefix(root, "Garden birds", 0);

    // Another minor version of the namespace: the user folder says bob, the store says otherwise.
    const std::string uri = Uri("bob", "birds", 1, 3);
    // The kind starts at -1 so that a call which leaves it unset can be told from one that reports
    // a kind.
    int32_t position = 0, minor = 0, major = 0, kind = -1;
    char name[65] = {}, prefix[65] = {}, user[65] = {};
    EXPECT_EQ(CvDb_GetURIInfo(uri.c_str(), &position, &minor, &major, name, prefix, user, &kind), 1);
    EXPECT_STREQ(prefix, "Garden_birds");
    EXPECT_STREQ(name, "birds");
    EXPECT_STREQ(user, "bob");
    EXPECT_EQ(minor, 3);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(kind, CV_URI_VOCABULARY);
    // The position is an offset into the URI text itself, so it can index the string that was
    // passed in.
    EXPECT_EQ(uri[static_cast<size_t>(position)], '_');

    // Unknown namespace: the prefix comes from the URI; without a name buffer the prefix buffer takes it.
    const std::string unknown = Uri("alice", "fish", 2, 1, 'm');
    EXPECT_EQ(CvDb_GetURIInfo(unknown.c_str(), &position, &minor, &major, nullptr, prefix, nullptr, &kind), 1);
    EXPECT_STREQ(prefix, "fish");
    EXPECT_EQ(kind, CV_URI_MODULE);

    // Not a vocabulary URI.
    EXPECT_EQ(CvDb_GetURIInfo("http://example.org/other/", &position, &minor, &major, name, nullptr, user, nullptr), 0);
    EXPECT_EQ(CvDb_GetURIInfo("http://example.org/other/", &position, &minor, &major, name, prefix, user, nullptr), 0);
}

// Builds the keyword branch under which descriptions of vocabularies are kept. Describe files one
// record as the tags of an image, and Search then asks for the forum id of bob's birds across the
// records filed so far.
class ForumSearch : public UriInfo {
protected:
    void SetUp() override {
        UriInfo::SetUp();
        const uint32_t cvsid = MakeRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
        const uint32_t particulars = MakeNode("particulars", cvsid, CV_NT_PARAM_NODE);
        // The order fixes the indexes used further on: keywords[0] is the URI, keywords[1] the
        // prefix, keywords[2] the forum id and keywords[3] the publish method.
        for (const char *child : {"namespace_uri", "preferred_prefix", "forum_id", "publish_method"}) {
            const uint32_t k = MakeNode(child, particulars, CV_NT_PARAM_NODE);
            CvDbu_GetTS(k)->param_type = CV_PT_TEXT;
            keywords.push_back(k);
        }
    }
    // A description record; an empty text leaves its slot out. vaulted keeps the texts in the string vault.
    void Describe(const std::string &uri, const std::string &prefix, const std::string &forum, bool vaulted = false) {
        // Each record needs a path of its own, so the counter is turned into a letter: the first
        // record is /descriptions/a, the third /descriptions/c. The counter belongs to the fixture
        // object and so starts again at 0 in each test.
        const std::u16string path = u"/descriptions/" + std::u16string(1, static_cast<char16_t>(u'a' + records++));
        const uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
        CV_TAGS_T list{};
        // An all-zero entry goes in first, so the real tags begin at entry 1.
        CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
        // The two arrays run in parallel: the forum text goes with keywords[2], the URI with
        // keywords[0] and the prefix with keywords[1]. Reordering one means reordering the other.
        const std::string texts[] = {forum, uri, prefix};
        const uint32_t order[] = {keywords[2], keywords[0], keywords[1]};
        for (int i = 0; i < 3; ++i) {
            if (texts[i].empty())
                continue;
            uint64_t value = reinterpret_cast<uintptr_t>(TaggedCopy(texts[i]));
            if (vaulted) {
                // The call replaces the heap address in value by a vault handle, recognisable by
                // its set low bit. A failing ASSERT leaves only Describe; the calling test goes
                // on.
                ASSERT_EQ(CvDbE_Vaultize(&value), 0);
                ASSERT_EQ(value & 1u, 1u);
            }
            CvMarkup_AugmentTags(&list, order[i], 0, value, 0);
        }
        // Moving the image with the list attaches the tags to it, so the list may be released only
        // after this call.
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
        CvMarkup_ReleaseTags(&list);
    }
    const char *Search(int32_t major) {
        const std::string uri = Uri("bob", "birds", 1, 1);
        // The marker text stays in place when no record matches, which lets the tests tell
        // "nothing found" from an empty answer. The URI asked about has minor 1, so a hit has to
        // come from another minor version.
        const char *forum_id = "untouched";
        uint32_t forum_word = 0;
        CvDbE_SearchUriInfo(uri.c_str(), major, 0, &forum_word, 0, 0, &forum_id);
        return forum_id;
    }
    std::vector<uint32_t> keywords;
    int records = 0;
};

TEST_F(ForumSearch, HighestMinorOfTheRequestedMajorWins) {
    // The outer digits of each forum id repeat the minor version, so a wrong choice names itself.
    // The decoys have minors 8, 9 and 7, all above the expected 5, and would win if only the minor
    // were compared.
    Describe(Uri("bob", "birds", 1, 2), "bob", "202");
    Describe(Uri("bob", "birds", 1, 5), "bob", "505");
    // Records that must never be chosen: another user's prefix, minor 0, another vocabulary of bob's with
    // a name that shares the URI's text up to bob's short folder name.
    Describe(Uri("bob", "birds", 1, 8), "alice", "808");
    Describe(Uri("bob", "birds", 1, 0), "bob", "000");
    Describe(Uri("bob", "fish", 1, 9), "bob", "909");
    Describe(Uri("bob", "birdsong", 1, 7), "bob", "707");

    EXPECT_STREQ(Search(0), "505");
    EXPECT_STREQ(Search(1), "505");
    // All the records have major 1, so asking for major 2 finds nothing and the marker stays.
    EXPECT_STREQ(Search(2), "untouched");
}

TEST_F(ForumSearch, VaultedTextsAreRead) {
    cvtest::TempDir dir{"forum"};
    ASSERT_TRUE(dir.ok());
    // Any open vaults are closed first so that the texts go into the one opened in the temporary
    // directory. It is closed again at the end, while that directory object still exists.
    cvstore::CloseVaults();
    uint32_t flags = 0;
    ASSERT_TRUE(cvstore::OpenVaults((dir / "Corvane.cvsv").u16string(), flags));
    Describe(Uri("bob", "birds", 1, 2), "bob", "202", true);
    Describe(Uri("bob", "birds", 1, 6), "bob", "606", true);
    Describe(Uri("bob", "birds", 1, 9), "carol", "909", true);
    EXPECT_STREQ(Search(1), "606");
    cvstore::CloseVaults();
}

TEST_F(ForumSearch, NumericForumIdsComeAsTheChosenRecordsWordAndNeverAsAText) {
    // A catalogue that keeps forum ids as numbers: an even number must not be taken for a text.
    CvDbu_GetTS(keywords[2])->param_type = CV_PT_US_INTEGER;
    // Does the same as Describe, except that the forum value is the number itself instead of the
    // address of a text. The paths begin with n.
    const auto describe = [&](const std::string &uri, uint64_t forum) {
        const std::u16string path = u"/descriptions/n" + std::u16string(1, static_cast<char16_t>(u'a' + records++));
        const uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
        CV_TAGS_T list{};
        CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&list, keywords[2], 0, forum, 0);
        CvMarkup_AugmentTags(&list, keywords[0], 0, reinterpret_cast<uintptr_t>(TaggedCopy(uri)), 0);
        CvMarkup_AugmentTags(&list, keywords[1], 0, reinterpret_cast<uintptr_t>(TaggedCopy("bob")), 0);
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
        CvMarkup_ReleaseTags(&list);
    };
    // Both numbers are even, so their low bit is clear as in a text that is not vaulted; only the
    // parameter type tells them apart. Minor 6 is filed before minor 2, so the later record must
    // not replace the better one: the word stays 32, not 44.
    describe(Uri("bob", "birds", 1, 6), 32);
    describe(Uri("bob", "birds", 1, 2), 44);
    const char *forum_id = "untouched";
    uint32_t forum_word = 0;
    CvDbE_SearchUriInfo(Uri("bob", "birds", 1, 1).c_str(), 0, 0, &forum_word, 0, 0, &forum_id);
    EXPECT_STREQ(forum_id, "untouched");
    EXPECT_EQ(forum_word, 32u);
}

TEST_F(ForumSearch, IncompleteRecordsAndBadUrisChangeNothing) {
    // One record lacks the prefix and the other the URI. Each would otherwise fit bob's birds, so
    // neither may be matched on the half that it has.
    Describe(Uri("bob", "birds", 1, 4), "", "404");
    Describe("", "bob", "405");
    EXPECT_STREQ(Search(0), "untouched");

    const char *forum_id = "untouched";
    // Starting at 7 instead of 0 shows that a bad URI leaves the word alone and does not clear it.
    uint32_t forum_word = 7;
    CvDbE_SearchUriInfo("not a uri", 0, 0, &forum_word, 0, 0, &forum_id);
    EXPECT_STREQ(forum_id, "untouched");
    EXPECT_EQ(forum_word, 7u);
}

TEST_F(UriInfo, NewPrefixIsMadeRenamedOrLeftAlone) {
    const uint32_t root = MakeRoot(Uri("bob", "birds", 1, 1));
    const uint32_t status0 = g_kw.status[0];
    EXPECT_EQ(PrefixOf(root), std::string(g_kw.names[root])) << "without a prefix the root stands for it";

    CvDbE_SetNewPrefix(root, "gb", 0);
    ASSERT_EQ(PrefixOf(root), "gb");
    // The prefix is not a field of the root. It is the name of a keyword that hangs below a child
    // called "prefix", so two steps down lead to it.
    const uint32_t holder = cvstore::LiveChildNamed(root, "prefix");
    ASSERT_NE(holder, 0u);
    const uint32_t prefix = g_kw.childs[holder];

    // The same prefix without force changes nothing.
    g_kw.status[prefix] &= ~CV_KS_EDITED;
    CvDbE_SetNewPrefix(root, "gb", 0);
    EXPECT_EQ(PrefixOf(root), "gb");
    EXPECT_EQ(g_kw.status[prefix] & CV_KS_EDITED, 0u);

    // With force the prefix keyword is renamed in place and marked edited; keyword 0 is not touched.
    CvDbE_SetNewPrefix(root, "gb", 1);
    EXPECT_NE(g_kw.status[prefix] & CV_KS_EDITED, 0u);
    g_kw.status[prefix] &= ~CV_KS_EDITED;
    CvDbE_SetNewPrefix(root, "garden", 0);
    EXPECT_EQ(PrefixOf(root), "garden");
    // Renaming keeps the keyword number, so whatever refers to the prefix by number stays valid.
    EXPECT_EQ(g_kw.childs[holder], prefix);
    EXPECT_NE(g_kw.status[prefix] & CV_KS_EDITED, 0u);
    EXPECT_EQ(g_kw.status[0], status0);
    EXPECT_EQ(CvDbE_LookUpKeyword("garden", holder, CV_LOOKUP_UNDER, 0, 0), prefix) << "hashed under its new name";
}

TEST_F(UriInfo, OwnedModuleIsFoundOrMadeOnRequest) {
    // The vocabulary belongs to cv while the bases are bob's, so the module made below is bob's
    // addition to somebody else's vocabulary.
    const uint32_t root = MakeRoot(Uri("cv", "places", 1, 1));
    CvDbE_SetNewPrefix(root, "pl", 0);
    const uint32_t europe = MakeNode("Europe", root, CV_NT_TAB);
    const uint32_t rome = MakeNode("Rome", europe, CV_NT_BUTTON);
    // A namespace of another user below the keyword is not the user's.
    const uint32_t foreign = MakeRoot(Uri("cv", "rome_extras", 1, 1, 'm'), CV_NS_MODULE, rome);
    // Confirms that the foreign module really hangs directly below Rome; otherwise the next check
    // would pass without testing anything.
    ASSERT_EQ(cvstore::LiveChildNamed(rome, g_kw.names[foreign]), foreign);

    // With the request argument at 0 the call only looks. With 1 it makes the module if there is
    // none.
    EXPECT_EQ(CvDbE_GetOwnedModule(rome, &bases, 0, "en"), 0u);

    const uint32_t module = CvDbE_GetOwnedModule(rome, &bases, 1, "en");
    ASSERT_NE(module, 0u);
    const perTreenode *m = CvDbu_GetTS(module);
    // The URI is put together from bob's base, the prefix "pl" of the vocabulary, the name of the
    // owning keyword and version 1.1.
    EXPECT_STREQ(CvDbu_GetURI(module), (Base() + "pl_Rome_01_001.cvtvm").c_str());
    EXPECT_EQ(m->root, module);
    EXPECT_NE(m->node_flags2 & CV_NF2_IS_MODULE, 0u);
    EXPECT_NE(m->node_flags2 & CV_NF2_MADE_NODE, 0u);
    EXPECT_EQ(m->node_flags & CV_NF_DISCOVERED, 0u);
    EXPECT_EQ(m->node_type, CV_NT_BYPASSED_POINTER);
    EXPECT_EQ(static_cast<const CV_NAMESPACE_RECORD *>(m->namespace_record)->owning_module, int32_t(rome));
    EXPECT_EQ(g_kw.parents[module], rome) << "settled under its owner";
    EXPECT_EQ(cvstore::FriendlyNameOf(module, "en"), u"Module with bob's  Rome Tags");

    char16_t *proposed = nullptr;
    CvDb_GetDefaultModuleFriendlyName(&proposed, &bases, CvDbu_GetTS(rome), "en");
    ASSERT_NE(proposed, nullptr);
    EXPECT_EQ(std::u16string(proposed), u"Module with bob's  Rome Tags");
    // CvMarkup_Free takes the address of a void pointer, so the typed pointer is copied into one
    // first.
    void *block = proposed;
    CvMarkup_Free(&block);

    EXPECT_EQ(CvDbE_GetOwnedModule(rome, &bases, 1, "en"), module) << "made once";
    EXPECT_EQ(CvDbE_MakeModule(CvDbu_GetTS(rome), nullptr, nullptr, &bases, "en"), module);

    // Another node of the same name takes the next free number.
    const uint32_t asia = MakeNode("Asia", root, CV_NT_TAB);
    const uint32_t other_rome = MakeNode("Rome", asia, CV_NT_BUTTON);
    const uint32_t second = CvDbE_GetOwnedModule(other_rome, &bases, 1, "en");
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, module);
    // Both keywords are called Rome and share the prefix, so pl_Rome is taken and the second
    // module becomes pl_Rome1.
    EXPECT_STREQ(CvDbu_GetURI(second), (Base() + "pl_Rome1_01_001.cvtvm").c_str());
}

TEST_F(UriInfo, PublishablesAreNewMinorsOrEditedNamespaces) {
    const uint32_t top = MakeNode("Mine", 0, CV_NT_TAB, 0);
    // The search starts at the tab Mine, so the namespaces have to lie below it to be seen.
    const auto below_top = [&](const std::string &uri) { return MakeRoot(uri, CV_NS_VOCABULARY, top); };
    const uint32_t renumbered = below_top(Uri("bob", "birds", 1, 3));
    // The URI says minor 3 while the record now says 2, which makes a new minor. The fish
    // namespace below has 2 in both places and so has nothing new.
    static_cast<CV_NAMESPACE_RECORD *>(CvDbu_GetTS(renumbered)->namespace_record)->version4[1] = 2;
    const uint32_t unchanged = below_top(Uri("bob", "fish", 1, 2));
    static_cast<CV_NAMESPACE_RECORD *>(CvDbu_GetTS(unchanged)->namespace_record)->version4[1] = 2;
    const uint32_t edited = below_top(Uri("cv", "trees", 1, 1));
    // Reviewed roots: only what lies below them can make them count as edited.
    g_kw.status[unchanged] |= CV_KS_REVIEW1;
    g_kw.status[edited] |= CV_KS_REVIEW1;
    const uint32_t oak = MakeNode("Oak", edited, CV_NT_BUTTON);
    // Changing the friendly name of a keyword below the reviewed root is the edit that makes trees
    // publishable, although its own version was not altered.
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(oak), "Oak tree", "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    const uint32_t dead = below_top(Uri("bob", "gone", 1, 5));
    CvDbu_GetTS(dead)->node_flags |= CV_NF_DEAD;
    // Both this namespace and its dead parent have minor 5. Neither may be listed, so the walk
    // must not pass through a dead keyword.
    MakeRoot(Uri("bob", "hidden", 1, 5), CV_NS_VOCABULARY, dead);

    CV_KWLIST_STRUCT_T languages{};
    CvMarkup_ModifyKwList(&languages, reinterpret_cast<uintptr_t>("en"), 0, CV_KW_APPEND, "test");
    CV_KWLIST_STRUCT_T result{};
    CvDbE_FindOwnedPublishables(&result, top, 1, Base().c_str(), &languages);
    ASSERT_EQ(result.count, 2);
    // Here the keys are keyword numbers, unlike the record addresses in the list of potential
    // qualifiers, and the values give the reason for publishing.
    EXPECT_EQ(result.keys[0], renumbered);
    EXPECT_EQ(result.values[0], uintptr_t(CV_PUBLISH_NEW_MINOR));
    EXPECT_EQ(result.keys[1], edited);
    EXPECT_EQ(result.values[1], uintptr_t(CV_PUBLISH_EDITED));
    CvMarkup_FreeKwList(&result);
    CvMarkup_FreeKwList(&languages);
}

} // namespace
