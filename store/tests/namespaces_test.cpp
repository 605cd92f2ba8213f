// Namespace roots: look-ups that never create, new roots with their records and visible copies, legacy
// URIs, minor versions that find the loaded root, namespace declarations and the personal namespace.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/namespaces.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "store_fixture.h"
#include "tables/image_state.h"
#include "vocab/namespace_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using cvstore::g_kw;
using cvstore::g_side;
using cvstore::g_uris;

// The optional kind letter marks the URI as that of a module with m or of a qualifier with q; 0
// leaves it a plain vocabulary.
std::string Uri(const char *prefix, const char *name, int major, int minor, char kind = 0) {
    char out[512] = {};
    EXPECT_EQ(CvMarkup_MakeUri(prefix, name, major, minor, out, sizeof out, kind), 0);
    return out;
}

std::string CoreUri(const char *name, int minor = 1) {
    return Uri(CV_CORE_PREFIX, name, 1, minor);
}

// Finds the root for a URI, or makes it when the mode permits. Without a name the root is called
// after the name in the URI. No undo list is passed, so nothing is recorded.
uint32_t Make(const std::string &uri, const char *name = nullptr, int mode = 0, int kind = CV_NS_VOCABULARY) {
    return CvDbs_FindUniverseRootForNamespace(0, name, uri.c_str(), mode, 0, kind, 0, 0, nullptr, nullptr, nullptr);
}

// Finds a live keyword directly under keyword 0. A sibling that points to itself ends the chain
// just as 0 does, and 0 is returned when no name matches.
uint32_t TopLevel(const char *name) {
    for (uint32_t x = g_kw.childs[0]; x != 0; x = g_kw.siblings[x] == x ? 0 : g_kw.siblings[x])
        if (!(g_kw.status[x] & CV_KS_FREE) && std::strcmp(g_kw.names[x], name) == 0)
            return x;
    return 0;
}

uint32_t Child(uint32_t parent, const char *name) {
    for (uint32_t x = g_kw.childs[parent]; x != 0; x = g_kw.siblings[x])
        if (!(g_kw.status[x] & CV_KS_FREE) && std::strcmp(g_kw.names[x], name) == 0)
            return x;
    return 0;
}

// The argument must be a root with a node record, because the record is read without a check.
const CV_NAMESPACE_RECORD *NsRecord(uint32_t root) {
    return static_cast<const CV_NAMESPACE_RECORD *>(g_kw.support[root]->namespace_record);
}

// A declaration reader's prefix-URI list, whose prefix texts the caller frees.
struct PrefixList {
    CV_PREFIX_URILIST_STRUCT_T list{};
    // Frees the bindings on every way out of a test, also when a failed assertion returns early.
    ~PrefixList() { cvstore::FreePrefixBindings(&list); }
};

class NamespacesTest : public cvtest::StoreTest {
protected:
    void TearDown() override {
        // These entries hold keyword numbers of the test's own folders. Left set, they would make
        // a later test file its new roots under numbers that no longer mean those folders.
        for (int a : {2, 3, 21})
            CvDbE_GetAttractorList(a)->keyword = 0;
        cvtest::StoreTest::TearDown();
    }
};

// An unloaded URI, one outside the scheme, an empty text and a null pointer all give 0. Neither a
// keyword nor a URI entry may be left behind by asking.
TEST_F(NamespacesTest, LookUpOfAnUnloadedUriCreatesNothing) {
    const uint32_t keywords = g_kw.count, uris = g_side.uri_count;
    EXPECT_EQ(CvDbs_GetRoot(CoreUri("exif").c_str()), 0u);
    EXPECT_EQ(CvDbs_GetRoot("urn:not-a-vocabulary"), 0u);
    EXPECT_EQ(CvDbs_GetRoot(""), 0u);
    EXPECT_EQ(CvDbs_GetRoot(nullptr), 0u);
    EXPECT_EQ(g_kw.count, keywords);
    EXPECT_EQ(g_side.uri_count, uris);
}

TEST_F(NamespacesTest, NewRootCarriesItsRecordsAndIsBoundToItsUri) {
    const std::string uri = CoreUri("exif", 3);
    // Passes compartment 4 and creation time 0x1234, both found again in the node record. The name
    // and the version 1.3 are taken from the URI.
    const uint32_t root =
        CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), 0, 4, 0, 0x1234, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(root, 0u);
    EXPECT_STREQ(g_kw.names[root], "exif");
    const perTreenode *r = g_kw.support[root];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->root, root);
    EXPECT_EQ(r->node_type, CV_NT_BYPASSED_POINTER);
    EXPECT_EQ(r->bag_type, 1);
    EXPECT_EQ(r->compartment, 4);
    EXPECT_EQ(r->creation_time, 0x1234u);
    EXPECT_EQ(r->namespace_word, 3);
    EXPECT_TRUE(r->node_flags & CV_NF_DISCOVERED);
    EXPECT_STREQ(g_uris.uris[r->uri_number], uri.c_str());
    // The binding goes both ways: the record holds the URI's number, and the URI's entry holds the
    // root.
    EXPECT_EQ(g_uris.roots[r->uri_number], root);
    EXPECT_TRUE(g_uris.flags[r->uri_number] & cvstore::kUriBoundToRoot);
    const CV_NAMESPACE_RECORD *ns = NsRecord(root);
    EXPECT_EQ(ns->loaded_version[0], 1);
    EXPECT_EQ(ns->loaded_version[1], 3);
    EXPECT_NE(ns->loaded_time, 0u);

    EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), root);
    EXPECT_EQ(Make(uri), root) << "a second request finds the root instead of making another";
}

// A namespace is identified apart from its minor version, so minor 2 finds the root that was
// loaded as minor 1.
TEST_F(NamespacesTest, AnotherMinorVersionFindsTheLoadedRoot) {
    const uint32_t root = Make(CoreUri("exif", 1));
    const uint32_t keywords = g_kw.count;
    EXPECT_EQ(CvDbs_GetRoot(CoreUri("exif", 2).c_str()), root);

    PrefixList prefixes;
    // Reading starts at the colon that separates xmlns from the prefix. The returned position lies
    // behind the closing quote and the blank after it, at the word rest.
    const std::string text = ":exif=\"" + CoreUri("exif", 2) + "\" rest";
    CV_NS_DECLARATION_CONTEXT context{};
    const int32_t behind = CvDb_ReadNamespaceDeclaration(0, text.c_str(), 0, 0, &prefixes.list, 0, &context);
    EXPECT_EQ(behind, static_cast<int32_t>(text.find("rest")));
    EXPECT_EQ(g_kw.count, keywords) << "no second root";
    ASSERT_EQ(prefixes.list.count, 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(prefixes.list.first[0]), "exif");
    // A binding is spread over three parallel arrays: the prefix text as an address, the root, and
    // the declared minor version.
    EXPECT_EQ(prefixes.list.second[0], root);
    EXPECT_EQ(prefixes.list.third[0], 2u);
    EXPECT_EQ(NsRecord(root)->loaded_version[1], 2) << "the declared newer minor becomes the loaded one";
}

// The two mode bits together look the root up without making one and note the requested version as
// the newest known. Asking for minor 7 on a root made from minor 1 records 1.7.
TEST_F(NamespacesTest, LookUpWithModeThreeRecordsTheNewestVersion) {
    const uint32_t root = Make(CoreUri("tiff", 1));
    EXPECT_EQ(Make(CoreUri("tiff", 7), nullptr, CV_NS_LOOKUP_ONLY | CV_NS_RECORD_NEWEST), root);
    EXPECT_EQ(NsRecord(root)->newest_version[0], 1);
    EXPECT_EQ(NsRecord(root)->newest_version[1], 7);
    EXPECT_NE(NsRecord(root)->newest_time, 0u);
}

TEST_F(NamespacesTest, UnnamedDeclarationsGetNumberedRoots) {
    PrefixList prefixes;
    CV_NS_DECLARATION_CONTEXT context{};
    // No prefix stands before the equals sign, so the root gets a counted name instead of trips
    // from the URI, and the prefix is bound as an empty text. Double and single quotes are both
    // accepted.
    const std::string first = "=\"" + Uri("alice", "trips", 1, 1) + "\"";
    const std::string second = "='" + Uri("bob", "birds", 1, 1) + "'";
    ASSERT_GT(CvDb_ReadNamespaceDeclaration(0, first.c_str(), 0, 0, &prefixes.list, 0, &context), 0);
    ASSERT_GT(CvDb_ReadNamespaceDeclaration(0, second.c_str(), 0, 0, &prefixes.list, 0, &context), 0);
    const uint32_t a = TopLevel("No_Name_Namespace1");
    const uint32_t b = TopLevel("No_Name_Namespace2");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(CvDbs_GetRoot(Uri("alice", "trips", 1, 1).c_str()), a);
    EXPECT_EQ(CvDbs_GetRoot(Uri("bob", "birds", 1, 1).c_str()), b);
    ASSERT_EQ(prefixes.list.count, 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(prefixes.list.first[1]), "");
    EXPECT_EQ(prefixes.list.second[1], b);
}

// A refusal returns minus a position. With the equals sign where it belongs this is its position:
// 7 in xmlns:a=''. If it is missing or has a blank before it, the start position 5 is reported.
TEST_F(NamespacesTest, DeclarationsRefusedOrOnlyChecked) {
    struct Case {
        const char *text;
        int32_t position;
        int32_t result; // minus the position of the refusal
        const char *detail;
    } const cases[] = {
        {"xmlns=\"\"", 5, -5, "uri must have a nontrivial unique value"},
        {"xmlns:a=''", 5, -7, "uri must have a nontrivial unique value"},
        {"xmlns = \"u\"", 5, -5, nullptr},
        {"xmlns:a =\"u\"", 5, -5, nullptr},
        {"xmlns:a=u", 5, -7, nullptr},
        {"xmlns:a=\"unclosed", 5, -7, nullptr},
        {"xmlns:a", 5, -5, nullptr},
    };
    for (const Case &c : cases) {
        PrefixList prefixes;
        CV_NS_DECLARATION_CONTEXT context{};
        const uint32_t keywords = g_kw.count;
        EXPECT_EQ(CvDb_ReadNamespaceDeclaration(0, c.text, c.position, 0, &prefixes.list, 0, &context), c.result)
            << c.text;
        // EXPECT_STREQ treats two null pointers as equal, so the rows with a null detail require
        // that no detail was set.
        EXPECT_STREQ(context.detail, c.detail) << c.text;
        EXPECT_EQ(prefixes.list.count, 0) << c.text;
        EXPECT_EQ(g_kw.count, keywords) << c.text;
    }

    // A checking pass finds loaded namespaces and makes none.
    PrefixList prefixes;
    CV_NS_DECLARATION_CONTEXT context{};
    const uint32_t keywords = g_kw.count;
    // The tab and line ends behind the quote are skipped too, so the result is the length of the
    // whole text.
    const std::string unknown = ":x=\"" + Uri("carol", "boats", 1, 1) + "\"\t\r\n";
    // In a checking pass an unknown namespace is not an error: the position moves on as usual, but
    // neither a root nor a prefix binding comes of it.
    EXPECT_EQ(CvDb_ReadNamespaceDeclaration(CV_READER_CHECKING, unknown.c_str(), 0, 0, &prefixes.list, 0, &context),
              static_cast<int32_t>(unknown.size()));
    EXPECT_EQ(g_kw.count, keywords);
    EXPECT_EQ(prefixes.list.count, 0);
}

// The letter in the URI decides which flag the root gets. The roots are named after the declared
// prefixes mn and ql, not after the names in the URIs.
TEST_F(NamespacesTest, DeclaredKindFollowsTheUrisLastLetter) {
    PrefixList prefixes;
    CV_NS_DECLARATION_CONTEXT context{};
    const std::string module = ":mn=\"" + Uri("cv", "canon", 1, 1, 'm') + "\"";
    const std::string qualifier = ":ql=\"" + Uri("alice", "moods", 1, 1, 'q') + "\"";
    ASSERT_GT(CvDb_ReadNamespaceDeclaration(0, module.c_str(), 0, 0, &prefixes.list, 0, &context), 0);
    ASSERT_GT(CvDb_ReadNamespaceDeclaration(0, qualifier.c_str(), 0, 0, &prefixes.list, 0, &context), 0);
    EXPECT_TRUE(g_kw.support[TopLevel("mn")]->node_flags2 & CV_NF2_IS_MODULE);
    EXPECT_TRUE(g_kw.support[TopLevel("ql")]->node_flags2 & CV_NF2_IS_QUALIFIER);
}

TEST_F(NamespacesTest, LegacyUrisFindTheirCurrentRoots) {
    const std::string base = CV_VOCABULARY_BASE;
    struct Case {
        const char *legacy_path;
        std::string current;
    } const cases[] = {
        {"/cv/generic.cvtv", CoreUri("generic")},
        {"/cv/bbinfo.cvtv", CoreUri("bbinfo")},
        {"/cv/cvsid.cvtv", CoreUri("cvsid")},
        {"/cv/phototags.cvtv", CoreUri("phototags")},
        {"/cv/apptags.cvtv", CoreUri("apptags")},
        {"/a/p/pt/apptags/apptags.cvtv", CoreUri("apptags")},
        {"/cv/cvncs.cvtv", CoreUri("cvncs")},
        {"/cv/cv.cvtv", CoreUri("cv")},
        {"/cv/stat.cvtv", CoreUri("stat")},
        {"/cv/cvsi.cvtv", CoreUri("cvsi")},
        {"/cv/mp3.cvtv", CoreUri("mp3")},
        {"/cv/id3.cvtv", CoreUri("id3")},
        {"/alice/trips.cvn", Uri("alice", "trips", 1, 1)},
        {"/users/bob/birds.cvn", Uri("bob", "birds", 1, 1)},
        // Versioned forms of the older layout.
        {"/cv/exif_01_001.cvtv", CoreUri("exif")},
        {"/cv/exif_01_003.cvtv", CoreUri("exif")},
        {"/cv/tiff_01_002.cvtv", CoreUri("tiff")},
        {"/cv/tiff_01_005.cvtv", CoreUri("tiff")},
        {"/makernotes/acme_01_001.cvtvm", base + "/c/v/in/cvinc/acme_01_001.cvtvm"},
    };
    for (const Case &c : cases) {
        const std::string legacy = base + c.legacy_path;
        // Some current URIs appear in several rows, for example apptags. Their root is already
        // loaded from the second row on, so the empty look-up is tested only before the first one
        // exists.
        if (CvDbs_GetRoot(c.current.c_str()) == 0) {
            EXPECT_EQ(CvDbs_GetRoot(legacy.c_str()), 0u) << c.legacy_path;
        }
        const uint32_t root = Make(c.current);
        ASSERT_NE(root, 0u) << c.legacy_path;
        // The legacy spelling must lead to the very root made under the current URI.
        EXPECT_EQ(CvDbs_GetRoot(legacy.c_str()), root) << c.legacy_path;
    }
    // Not in the map: stays its own text.
    const uint32_t keywords = g_kw.count;
    // Near misses of the table: another extension, a deeper path, an empty name, a version without
    // an entry. Exif minor 3 is mapped but minor 4 is not. The stat and exif roots are loaded by
    // now, so a mapping that is too generous would return one of them.
    for (const char *path :
         {"/cv/unknown.cvtv", "/cv/stat.cvtvx", "/a/b/c/d.cvn", "/alice/.cvn", "/cv/exif_01_004.cvtv",
          "/cv/stat_01_001.cvtv", "/makernotes/a/b_01_001.cvtvm", "/makernotes/acme_01_002.cvtvm"})
        EXPECT_EQ(CvDbs_GetRoot((base + path).c_str()), 0u) << path;
    // The path is a mapped one, so the different base alone makes the look-up fail.
    EXPECT_EQ(CvDbs_GetRoot((std::string("http://elsewhere.example/xml") + "/cv/stat.cvtv").c_str()), 0u);
    EXPECT_EQ(g_kw.count, keywords);
}

// Such a URI has no version to read, so the loaded version is 0.0. It is matched as a whole: one
// more character at the end finds nothing. Without a given name the root still gets a non-empty
// one.
TEST_F(NamespacesTest, UrisOutsideTheSchemeAreBoundToTheirExactText) {
    const uint32_t root = Make("urn:example:tags", "tags");
    ASSERT_NE(root, 0u);
    EXPECT_EQ(NsRecord(root)->loaded_version[0], 0);
    EXPECT_EQ(NsRecord(root)->loaded_version[1], 0);
    EXPECT_EQ(CvDbs_GetRoot("urn:example:tags"), root);
    EXPECT_EQ(CvDbs_GetRoot("urn:example:tags2"), 0u);
    const uint32_t unnamed = Make("urn:example:other");
    ASSERT_NE(unnamed, 0u);
    EXPECT_GT(std::strlen(g_kw.names[unnamed]), 0u);
}

// Keyword names must differ although the URIs already do: the second trips becomes trips0 and the
// third trips1. Look-ups go by URI, so bob's root is still found.
TEST_F(NamespacesTest, TakenNamesGetANumber) {
    const uint32_t a = Make(Uri("alice", "trips", 1, 1));
    const uint32_t b = Make(Uri("bob", "trips", 1, 1));
    const uint32_t c = Make(Uri("carol", "trips", 1, 1));
    EXPECT_STREQ(g_kw.names[a], "trips");
    EXPECT_STREQ(g_kw.names[b], "trips0");
    EXPECT_STREQ(g_kw.names[c], "trips1");
    EXPECT_EQ(CvDbs_GetRoot(Uri("bob", "trips", 1, 1).c_str()), b);
}

// Qualifiers are shown in the folder of attractor 21, imported vocabularies in that of 3, other
// new ones in that of 2. Modules get no copy, whether the URI's letter or the kind argument says
// so, and neither does a root made with the no-copy mode.
TEST_F(NamespacesTest, NewRootsAreShownInTheirAttractorFolder) {
    struct Case {
        int attractor;
        std::string uri;
        int mode;
        int kind;
        bool shown;
    } const cases[] = {
        {21, Uri("alice", "moods", 1, 1, 'q'), 0, CV_NS_VOCABULARY, true},
        {2, Uri("alice", "trips", 1, 1), 0, CV_NS_VOCABULARY, true},
        {3, Uri("alice", "birds", 1, 1), CV_NS_IMPORTED, CV_NS_VOCABULARY, true},
        {3, Uri("alice", "boats", 1, 1), CV_NS_IMPORTED | CV_NS_NO_COPY, CV_NS_VOCABULARY, false},
        {2, Uri("cv", "canon", 1, 1, 'm'), 0, CV_NS_VOCABULARY, false},
        {2, Uri("alice", "lenses", 1, 1), 0, CV_NS_MODULE, false},
    };
    const uint32_t folders[] = {cvtest::MakeNode("discoveredvocabs", 0, CV_NT_ICON_FOLDER, 0),
                                cvtest::MakeNode("importedvocabs", 0, CV_NT_ICON_FOLDER, 0),
                                cvtest::MakeNode("discoveredqualifiers", 0, CV_NT_ICON_FOLDER, 0)};
    // The attractor entries tell the store where visible copies go. They have to be set before the
    // roots are made, and TearDown clears them again.
    CvDbE_GetAttractorList(2)->keyword = folders[0];
    CvDbE_GetAttractorList(3)->keyword = folders[1];
    CvDbE_GetAttractorList(21)->keyword = folders[2];
    for (const Case &c : cases) {
        const uint32_t root = Make(c.uri, nullptr, c.mode, c.kind);
        ASSERT_NE(root, 0u) << c.uri;
        const uint32_t folder = CvDbE_GetAttractorList(c.attractor)->keyword;
        const uint32_t copy = Child(folder, g_kw.names[root]);
        EXPECT_EQ(copy != 0, c.shown) << c.uri;
        // The root's link shows whether a copy was made at all, and the copy's link has to lead
        // back to the root.
        EXPECT_EQ(g_kw.support[root]->equivalence_link != 0, c.shown) << c.uri;
        if (copy) {
            EXPECT_EQ(g_kw.support[copy]->equivalence_link, root) << c.uri;
        }
    }
    EXPECT_TRUE(g_kw.support[Make(Uri("alice", "moods", 1, 1, 'q'))]->node_flags2 & CV_NF2_IS_QUALIFIER);
}

// Making the copy leaves two undo items, the clone and then the link between copy and root, and
// moves the position from 0 to 2.
TEST_F(NamespacesTest, VisibleCopyThroughTheUndoList) {
    const uint32_t folder = cvtest::MakeNode("discoveredvocabs", 0, CV_NT_ICON_FOLDER, 0);
    CvDbE_GetAttractorList(2)->keyword = folder;
    CV_KWLIST_STRUCT_T undo{};
    int32_t position = 0;
    const uint32_t root = CvDbs_FindUniverseRootForNamespace(0, nullptr, Uri("alice", "trips", 1, 1).c_str(), 0, 0, 0,
                                                             0, 0, &position, &undo, nullptr);
    ASSERT_NE(root, 0u);
    ASSERT_EQ(undo.count, 2);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(reinterpret_cast<const CV_UNDO_ITEM_T *>(undo.keys[0])->item_kind, CV_UNDO_CLONE_NODE);
    EXPECT_EQ(reinterpret_cast<const CV_UNDO_ITEM_T *>(undo.keys[1])->item_kind, CV_UNDO_EQUATE);
    const uint32_t copy = Child(folder, "trips");
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(g_kw.support[copy]->equivalence_link, root);

    // Undoes the link before the clone, the reverse of the order in which they were made. The root
    // is not among the recorded items, so it outlives the undo.
    for (int32_t p = 1; p >= 0; --p) {
        int32_t at = p;
        CvDbE_ProcessUndooletItem(&at, 2, 0, 0, 0, 0, 0, 0, &undo, nullptr);
    }
    EXPECT_EQ(Child(folder, "trips"), 0u);
    EXPECT_EQ(CvDbs_GetRoot(Uri("alice", "trips", 1, 1).c_str()), root);
    CvDbE_FreeUndoSwathe(0, &undo);
    CvMarkup_FreeKwList(&undo);
}

// An empty or null name falls back to new_user_name, so both calls lead to the same root. A
// missing user, null or empty, makes nothing.
TEST_F(NamespacesTest, PersonalNamespace) {
    const uint32_t root = CvDb_MakeDefaultPersonalNamespaceW(u"alice", u"", 1, 1);
    ASSERT_NE(root, 0u);
    EXPECT_STREQ(g_kw.names[root], "new_user_name");
    const perTreenode *r = g_kw.support[root];
    EXPECT_EQ(r->compartment, 0);
    EXPECT_FALSE(r->node_flags & CV_NF_DISCOVERED);
    EXPECT_TRUE(r->node_flags2 & CV_NF2_MADE_NODE);
    const std::string uri = Uri("alice", "new_user_name", 1, 1);
    EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), root);
    // The root describes itself through two plain children: prefix and uri each have their value
    // as a child keyword. They are plain keywords, so the one checked has no node record.
    const uint32_t prefix = Child(root, "prefix");
    const uint32_t uri_key = Child(root, "uri");
    ASSERT_NE(prefix, 0u);
    ASSERT_NE(uri_key, 0u);
    EXPECT_NE(Child(prefix, "new_user_name"), 0u);
    EXPECT_NE(Child(uri_key, uri.c_str()), 0u);
    EXPECT_EQ(g_kw.support[prefix], nullptr);

    EXPECT_EQ(CvDb_MakeDefaultPersonalNamespaceW(u"alice", nullptr, 1, 1), root) << "made once";
    EXPECT_EQ(CvDb_MakeDefaultPersonalNamespaceW(nullptr, u"x", 1, 1), 0u);
    EXPECT_EQ(CvDb_MakeDefaultPersonalNamespaceA("", "", 1, 1), 0u);

    // Names are escaped for the keyword and the URI.
    const uint32_t escaped = CvDb_MakeDefaultPersonalNamespaceA("bob", "a&b", 2, 1);
    ASSERT_NE(escaped, 0u);
    EXPECT_STREQ(g_kw.names[escaped], "a&amp;b");
}

// The counter is both input and result. Starting at 1, it passes the taken names trips_1 and
// trips_2 and stops at 3.
TEST_F(NamespacesTest, RevisionCountsToTheFirstFreeName) {
    const uint32_t root = CvDb_MakeDefaultPersonalNamespaceA("alice", "trips", 1, 1);
    cvtest::MakeNode("trips_1", 0, CV_NT_ICON_FOLDER, 0);
    cvtest::MakeNode("trips_2", 0, CV_NT_ICON_FOLDER, 0);
    int32_t counter = 1;
    CvDb_RevisePersonalNamespace(root, &counter);
    EXPECT_EQ(counter, 3);
    EXPECT_TRUE(g_kw.support[root]->display_flags & CV_DF_NEW_BY_USER);
}

// A stand-in for the vocabulary reader that records the passes it is asked for.
struct FakeReader {
    // Static because the reader is installed as a plain function without a context. It therefore
    // keeps its contents between calls, and the test clears it for each row.
    static inline std::vector<cvstore::FragmentReading> passes;
    static inline int32_t fail_flags = -1; // the pass (kind flags) that fails
    static int32_t Read(cvstore::FragmentReading &state) {
        // The prefix list is checked during the call, since the saved state copies just the
        // pointer to it. A pass has to start with an empty list.
        EXPECT_NE(state.prefixes, nullptr);
        EXPECT_EQ(state.prefixes->count, 0);
        // Saves a copy of the state, so the test can look at what a pass was given after the call
        // has returned.
        passes.push_back(state);
        return static_cast<int32_t>(state.kind_flags) == fail_flags ? 1 : 0;
    }
};

// The text is read once with flags 0x80 to check it and, unless only a check was asked for, again
// with 0 to store it. A failed check gives -1 and stops before storing; a failed storing pass
// gives -3.
TEST_F(NamespacesTest, FragmentIsCheckedBeforeItIsStored) {
    // The keywords made here are found by name while the fragment is prepared: particulars and its
    // two children under cvsid, languages under the application's root.
    const uint32_t cvsid = Make(CoreUri("cvsid"));
    const uint32_t particulars = cvtest::MakeNode("particulars", cvsid, CV_NT_BUTTONTAB);
    const uint32_t preferred = cvtest::MakeNode("preferred_prefix", particulars, CV_NT_BUTTON);
    const uint32_t uri = cvtest::MakeNode("namespace_uri", particulars, CV_NT_BUTTON);
    const uint32_t app = Make(Uri("cv", "cvap", 1, 1));
    const uint32_t languages = cvtest::MakeNode("languages", app, CV_NT_BUTTONTAB);
    const uint32_t node = cvtest::MakeNode("Camera", Make(CoreUri("exif")), CV_NT_BUTTONTAB);

    cvstore::SetFragmentReader(nullptr);
    EXPECT_EQ(CvDbE_GetNamespaceFragment("<Camera/>", node, 0, 0, app, nullptr, nullptr, 1), -1) << "no reader";

    cvstore::SetFragmentReader(&FakeReader::Read);
    struct Case {
        int32_t check_only;
        int32_t fail_flags;
        int32_t result;
        std::vector<uint32_t> passes;
    } const cases[] = {
        {1, -1, 0, {0x80}}, {1, 0x80, -1, {0x80}}, {0, -1, 0, {0x80, 0}}, {0, 0x80, -1, {0x80}}, {0, 0, -3, {0x80, 0}},
    };
    for (const Case &c : cases) {
        FakeReader::passes.clear();
        // The value -1 matches neither pass, so both succeed; 0x80 makes the check fail and 0 the
        // storing.
        FakeReader::fail_flags = c.fail_flags;
        EXPECT_EQ(CvDbE_GetNamespaceFragment("<Camera/>", node, 11, 12, app, nullptr, nullptr, c.check_only), c.result);
        std::vector<uint32_t> kinds;
        for (const auto &pass : FakeReader::passes)
            kinds.push_back(pass.kind_flags);
        EXPECT_EQ(kinds, c.passes);
    }
    // The check pass of the last row. The values 11 and 12 handed to the call arrive as its two
    // words.
    const cvstore::FragmentReading &state = FakeReader::passes.front();
    EXPECT_EQ(state.keyword, node);
    EXPECT_EQ(state.record, g_kw.support[node]);
    EXPECT_EQ(state.languages, languages);
    EXPECT_EQ(state.particulars, particulars);
    EXPECT_EQ(state.preferred_prefix, preferred);
    EXPECT_EQ(state.namespace_uri, uri);
    EXPECT_STREQ(state.document_label, "vocabulary fragment");
    EXPECT_EQ(state.document_kind, 13);
    EXPECT_EQ(state.flags, 0x40000u);
    EXPECT_EQ(state.words[0], 11);
    EXPECT_EQ(state.words[1], 12);
    // The reader is a global setting, so it is taken out again; otherwise a later test would call
    // the fake one.
    cvstore::SetFragmentReader(nullptr);
}

// The size is the product of the two numbers, first 1 * 10 = 10 and then 2 * 8 = 16. A null block
// is allocated anew, old bytes are kept on growing, and the bytes 10 to 15 gained are zero.
TEST(NamespaceBlocks, ReallocKeepsContentsAndTags) {
    auto *block = static_cast<unsigned char *>(CvDb_Realloc(nullptr, 1, 10, "rtst"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CvMarkup_GetUsedSpace(block), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(block[i], 0);
        block[i] = static_cast<unsigned char>(i + 1);
    }
    block = static_cast<unsigned char *>(CvDb_Realloc(block, 2, 8, "rtst"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CvMarkup_GetUsedSpace(block), 16u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(block[i], i + 1);
    for (int i = 10; i < 16; ++i)
        EXPECT_EQ(block[i], 0);
    // Freeing takes the address of a void pointer, hence the extra variable, and returns the size
    // of the block.
    void *v = block;
    EXPECT_EQ(CvMarkup_Free(&v), 16) << "both tags check";
}

} // namespace
