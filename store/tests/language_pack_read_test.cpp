// Language packs read into the store: German texts restored into a vocabulary whose pack is the user's,
// pending texts for packs of other translators, the nodes a pack may add or move, and a pack read before
// its vocabulary.
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/authenticity.h"
#include "cvstore/messages.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_properties.h"
#include "cvstore/xml_reader.h"
#include "graph/graph_internal.h"
#include "reader_fixture.h"
#include "store_fixture.h"
#include "reader/xml_reader_state.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

using cvstore::g_kw;
using cvstore::LiveChildNamed;

// The cv and cvncs namespace URIs. Frame binds them on the outer element, and Vocabulary and Pack
// bind them again on their own top element, so every document of a test agrees on them only
// because all take them from here.
const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
const std::string kNcs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";

// Each test builds the URI once and hands the same string to Vocabulary and Pack, since a pack
// names the vocabulary it belongs to, and the place of each of its elements, by this URI.
std::string UriOf(const char *user, const char *name = "trips") {
    char out[300] = {};
    CvMarkup_MakeUri(user, name, 1, 0, out, sizeof out, 0);
    return out;
}

// The body goes in unchanged, so it has to be well-formed markup already.
std::string Frame(const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs + "'>\n" +
           body + "</xml>\n";
}

// Wraps one text in a property element and its language-marked text element: "friendly_name" with
// "de" gives cv:friendly_name around cv:friendly_name_text. The text is not escaped here, so
// callers pass an ampersand in its escaped form.
std::string Text(const char *property, const char *lang, const std::string &text) {
    return std::string("<cv:") + property + "><cv:" + property + "_text cv:lang='" + lang + "'>" + text +
           "</cv:" + property + "_text></cv:" + property + ">";
}

// The vocabulary in English only; its German translator is "john". Under the tab "places": the button
// "alps" and two content nodes, the first holding the button "etna".
std::string Vocabulary(const std::string &uri) {
    // "alps", "south" and "islands" are siblings under "places", while "etna" sits one level
    // deeper in "south". The two content nodes carry no button type, and neither they nor "etna"
    // have a friendly name.
    return Frame(
        "<cv:namespace cv:prefix='trips' xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs + "' cv:uri='" + uri +
        "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>" + Text("friendly_name", "en", "Trips") +
        Text("recommended_translation", "de", "john") + "<cv:element cv:element_name='places' cvncs:buttontype='tab'>" +
        Text("friendly_name", "en", "Places") + "<cv:element cv:element_name='alps' cvncs:buttontype='button'>" +
        Text("friendly_name", "en", "The Alps") +
        "</cv:element><cv:element cv:element_name='south'><cv:element cv:element_name='etna' "
        "cvncs:buttontype='button'></cv:element></cv:element>"
        "<cv:element cv:element_name='islands'></cv:element></cv:element></cv:namespace>\n");
}

// The German pack of that vocabulary, laid out as the pack writer lays it out, with extra elements.
std::string Pack(const std::string &uri, const std::string &extra = "") {
    // A pack is flat: each cv:lang_element sits directly in the cv:lang_namespace and gives its
    // parent in cv:pointer_dest as the quoted URI, a colon and a quoted path. The empty path puts
    // "places" under the root, "/places" puts "alps" under that tab. The blank before "Die Alpen"
    // and the line feed after it are deliberate, as the tests expect them to be trimmed.
    return Frame("<cv:lang_namespace cv:prefix='trips' cv:uri='" + uri + "' xmlns:cv='" + kOwn + "' xmlns:cvncs='" +
                 kNcs + "'>" + Text("friendly_name", "de", "Reisen") +
                 "<cv:lang_element cv:element_name='places' cv:pointer_dest='/\"" + uri +
                 "\":\"\"' cvncs:buttontype='tab'>" + Text("friendly_name", "de", "Orte &amp; Seen") +
                 "</cv:lang_element>" + "<cv:lang_element cv:element_name='alps' cv:pointer_dest='/\"" + uri +
                 "\":\"/places\"' cvncs:buttontype='button'>" + Text("friendly_name", "de", " Die Alpen\n") +
                 "</cv:lang_element>" + extra + "</cv:lang_namespace>\n");
}

// Tests first load a vocabulary through ReadFile, then read a pack through ReadFile or ReadAsUser,
// and inspect the graph in g_kw by name. Both readers report into the one errors_ list, which no
// helper here empties between reads, so Errors() can show messages of an earlier read too.
class LanguagePackReadTest : public cvtest::StoreTest {
protected:
    void TearDown() override {
        CvDbu_FreeErrorList(&errors_);
        CvDbu_FreeCVCSPointers(&digest_);
        cvtest::StoreTest::TearDown();
    }

    // The document is taken by value because fmemopen wants a writable buffer. The stream gets the
    // exact length, so the end of the string ends the input. The fixture's digest_ is not passed
    // on this path, unlike in ReadAsUser. The tests take a result above zero as success.
    std::int32_t ReadFile(std::string doc, std::int32_t kind, const char *language) {
        FILE *file = fmemopen(doc.data(), doc.size(), "r");
        const std::int32_t r = CvDbE_ProcessXMLFile(kind, file, nullptr, nullptr, 0, 0, u"doc", 0, 0, &errors_, nullptr,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, language, 0);
        // The stream reads from doc's own buffer, so it has to be closed before doc goes out of
        // scope.
        std::fclose(file);
        return r;
    }
    // Hands the same digest_ and errors_ to each read of a test, so a loop over several users
    // reuses both records.
    std::int32_t ReadAsUser(std::string doc, const char *user, const char *language) {
        return cvtest::ReadAsUser(std::move(doc), CV_DOC_LANGUAGE_PACK, user, language, digest_, errors_);
    }
    std::string Errors() const {
        std::string all;
        for (int i = 0; i < errors_.count; ++i)
            all += cvplat::Utf16ToUtf8(errors_.items[i]) + "\n";
        return all;
    }
    // Zero stands for "no node" and is passed through, so lookups can be nested: if "places" is
    // missing, the search for "alps" below it gives 0 as well and LiveChildNamed is not asked
    // about node 0.
    static std::uint32_t Under(std::uint32_t parent, const char *name) {
        return parent ? LiveChildNamed(parent, name) : 0;
    }
    // A text lies three steps below its node: the property, the language entry, and a child of
    // that entry whose name is the text. A missing property or entry gives the "none" marker, an
    // entry without a child gives an empty string, so the two cases stay apart.
    static std::string Entry(std::uint32_t k, const char *entry) {
        const std::uint32_t property = Under(k, "friendly_name");
        const std::uint32_t e = Under(property, entry);
        if (e == 0)
            return "<none>";
        return g_kw.childs[e] ? std::string(cvstore::NameOf(g_kw.childs[e])) : "";
    }
    // Returns 0 both for a missing entry and for one without status bits; tests that care about
    // the difference check Entry as well.
    static std::uint32_t EntryStatus(std::uint32_t k, const char *entry) {
        const std::uint32_t e = Under(Under(k, "friendly_name"), entry);
        return e ? g_kw.status[e] : 0;
    }

    CV_ERROR_STRUCT_T errors_{};
    CV_CVCS_STRUCT_T digest_{};
};

TEST_F(LanguagePackReadTest, UsersPackRestoresGermanTexts) {
    const std::string uri = UriOf("john");
    ASSERT_GT(ReadFile(Vocabulary(uri), CV_DOC_VOCABULARY, "en"), 0) << Errors();
    const std::uint32_t root = CvDbs_GetRoot(uri.c_str());
    const std::uint32_t places = Under(root, "places");
    const std::uint32_t alps = Under(places, "alps");
    ASSERT_NE(alps, 0u);
    // The German entry must be absent at this point, or the later checks could pass without the
    // pack having done anything.
    ASSERT_EQ(Entry(alps, "de"), "<none>");
    // Taken after the vocabulary is loaded, so the last check measures the pack alone. The root,
    // "places" and "alps" already have a friendly_name property from their English texts, so each
    // gains just a "de" entry and its text: 3 * 2 = 6 nodes.
    const std::uint32_t count = g_kw.count;

    ASSERT_GT(ReadAsUser(Pack(uri), "john", "de"), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    EXPECT_EQ(Entry(root, "de"), "Reisen");
    // Stored escaped, as every setter stores texts; read back decoded.
    EXPECT_EQ(Entry(places, "de"), "Orte &amp; Seen");
    // The pack holds this text with a leading blank and a trailing line feed; both are gone once
    // it is stored.
    EXPECT_EQ(Entry(alps, "de"), "Die Alpen");
    char16_t *places_name = CvDbE_GetFriendlyName(places, "de", 1, "test", nullptr, 0);
    ASSERT_NE(places_name, nullptr);
    EXPECT_EQ(std::u16string(places_name), u"Orte & Seen");
    // The getter's result belongs to the caller. CvMarkup_Free takes the address of a void
    // pointer, hence the copy into a variable of that type.
    void *places_block = places_name;
    CvMarkup_Free(&places_block);
    EXPECT_EQ(Entry(alps, "en"), "The Alps");
    // The user's own pack writes straight to "de"; a "tempde" entry would mean that the text was
    // left pending instead.
    EXPECT_EQ(Entry(alps, "tempde"), "<none>");
    EXPECT_TRUE(EntryStatus(alps, "de") & CV_KS_REVIEW1);
    char16_t *name = CvDbE_GetFriendlyName(alps, "de", 1, "test", nullptr, 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"Die Alpen");
    void *block = name;
    CvMarkup_Free(&block);
    // The pack names only existing nodes: it adds a language entry and its text per node, nothing else.
    EXPECT_EQ(g_kw.count, count + 3 * 2);
}

TEST_F(LanguagePackReadTest, OtherPacksLeaveTextsPending) {
    struct Case {
        const char *user; // the reading user; null: the text entry without a digest record
        const char *language;
        const char *entry;   // where the German text of "alps" goes
        std::uint32_t marks; // status bits of that entry
    };
    const Case cases[] = {
        {"mary", "de", "tempde", CV_KS_REVIEW2},    // another translator's pack conflicts
        {"mary", "de-AT", "tempde", CV_KS_REVIEW2}, // the reading language's two letters match
        {"mary", "fr", "<none>", 0},                // other languages are ignored
        {"john", "de-AT", "<none>", 0},             // the user's pack in a variant: taken and released again
    };
    for (const Case &c : cases) {
        // Each case starts from an emptied and newly initialised store, since entries left by the
        // case before would answer the checks.
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        const std::string uri = UriOf("john");
        ASSERT_GT(ReadFile(Vocabulary(uri), CV_DOC_VOCABULARY, "en"), 0) << Errors();
        // The result is above zero even where the pack's texts are ignored, so it does not tell
        // whether anything was taken; the entries below do.
        ASSERT_GT(ReadAsUser(Pack(uri), c.user, c.language), 0) << Errors();
        const std::uint32_t alps = Under(Under(CvDbs_GetRoot(uri.c_str()), "places"), "alps");
        const std::string expected = std::string(c.entry) == "<none>" ? "<none>" : "Die Alpen";
        EXPECT_EQ(Entry(alps, c.entry), expected) << c.user << " " << c.language;
        // Only these two bits are compared, so other marks on the entry do not matter. For the
        // cases without an entry EntryStatus gives 0, which matches their marks.
        EXPECT_EQ(EntryStatus(alps, c.entry) & (CV_KS_EDITED | CV_KS_REVIEW2), c.marks) << c.language;
        // No case may touch the real German entry, not even "john" reading as "de-AT".
        EXPECT_EQ(Entry(alps, "de"), "<none>") << c.language;
    }

    // The file entry reads a pack as nobody's: the reading language's texts wait as pending texts.
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    const std::string uri = UriOf("john");
    ASSERT_GT(ReadFile(Vocabulary(uri), CV_DOC_VOCABULARY, "en"), 0) << Errors();
    ASSERT_GT(ReadFile(Pack(uri), CV_DOC_LANGUAGE_PACK, "de"), 0) << Errors();
    const std::uint32_t alps = Under(Under(CvDbs_GetRoot(uri.c_str()), "places"), "alps");
    EXPECT_EQ(Entry(alps, "tempde"), "Die Alpen");
    EXPECT_TRUE(EntryStatus(alps, "tempde") & CV_KS_EDITED);
}

TEST_F(LanguagePackReadTest, PackBeforeItsVocabularyIsRefused) {
    const std::string uri = UriOf("john");
    // The result is left unchecked on purpose of the test's two verdicts: the message in the error
    // list and the absence of a root for the URI.
    ReadFile(Pack(uri), CV_DOC_LANGUAGE_PACK, "de");
    EXPECT_NE(Errors().find("Lang Pack cannot be loaded before the vocabulary is known"), std::string::npos)
        << Errors();
    EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), 0u);
}

TEST_F(LanguagePackReadTest, PackAddsCollectionsOnlyAndMovesContentNodes) {
    const std::string uri = UriOf("john");
    ASSERT_GT(ReadFile(Vocabulary(uri), CV_DOC_VOCABULARY, "en"), 0) << Errors();
    const std::uint32_t root = CvDbs_GetRoot(uri.c_str());
    const std::uint32_t places = Under(root, "places");
    const std::uint32_t south = Under(places, "south");
    const std::uint32_t islands = Under(places, "islands");
    const std::uint32_t etna = Under(south, "etna");
    ASSERT_NE(etna, 0u);
    // Shared by the three extra elements, which all claim "places" as their parent.
    const std::string under_places = "cv:pointer_dest='/\"" + uri + "\":\"/places\"'";
    // One element per rule: "peaks" is a new collection and gets made, "lakes" is a new button and
    // does not, and "islands" already exists and names "etna" as a node to be moved into it.
    const std::string extra = "<cv:lang_element cv:element_name='peaks' " + under_places +
                              " cvncs:buttontype='collection'>" + Text("friendly_name", "de", "Gipfel") +
                              "</cv:lang_element>" + "<cv:lang_element cv:element_name='lakes' " + under_places +
                              " cvncs:buttontype='button'>" + Text("friendly_name", "de", "Seen") +
                              "</cv:lang_element>" + "<cv:lang_element cv:element_name='islands' " + under_places +
                              "><cv:adjusted_node cv:element_name='etna'/></cv:lang_element>";
    std::string pack = Pack(uri, extra);
    // A replace of length 0 is an insertion: the button type goes in right behind the blank that
    // follows the name 'islands', ahead of cv:pointer_dest.
    pack.replace(pack.find("cv:element_name='islands' ") + std::strlen("cv:element_name='islands' "), 0,
                 "cvncs:buttontype='collection' ");
    ASSERT_GT(ReadAsUser(pack, "john", "de"), 0) << Errors();
    // Passing over "lakes" is not reported as an error, so the list stays empty.
    EXPECT_EQ(errors_.count, 0) << Errors();

    const std::uint32_t peaks = Under(places, "peaks");
    ASSERT_NE(peaks, 0u);
    const perTreenode *r = CvDbu_GetTS(peaks);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->node_type, CV_NT_POINTER);
    EXPECT_EQ(r->root, root);
    EXPECT_TRUE(r->node_flags2 & CV_NF2_MADE_NODE_2);
    EXPECT_EQ(Entry(peaks, "de"), "Gipfel");
    // A plain button is never made by a pack: its subtree is passed over.
    EXPECT_EQ(Under(places, "lakes"), 0u);

    // The content node "etna" moves from "south" into "islands", which notes where it was.
    EXPECT_EQ(g_kw.parents[etna], islands);
    // The move is checked from both ends: the parent index of "etna" has changed, and "south" no
    // longer lists it among its live children.
    EXPECT_EQ(Under(south, "etna"), 0u);
    const perTreenode *e = CvDbu_GetTS(etna);
    // Both words hold the node number of the former parent "south".
    EXPECT_EQ(e->persist_words[0], static_cast<std::int32_t>(south));
    EXPECT_EQ(e->persist_words[1], static_cast<std::int32_t>(south));
    EXPECT_TRUE(e->change_flags & 0x40000000u);
}

TEST_F(LanguagePackReadTest, PackMayNotReachOutOfItsVocabulary) {
    const std::string uri = UriOf("john");
    const std::string other = UriOf("john", "food");
    ASSERT_GT(ReadFile(Vocabulary(uri), CV_DOC_VOCABULARY, "en"), 0) << Errors();
    std::string food = Vocabulary(other);
    // Vocabulary writes the prefix 'trips' whatever URI it gets, so the second vocabulary has its
    // prefix exchanged to keep the two apart.
    food.replace(food.find("cv:prefix='trips'"), std::strlen("cv:prefix='trips'"), "cv:prefix='food'");
    ASSERT_GT(ReadFile(food, CV_DOC_VOCABULARY, "en"), 0) << Errors();
    // The target path exists in the other vocabulary, which has a "places" tab of its own, so the
    // refusal comes from crossing into it and not from a missing parent.
    const std::string extra = "<cv:lang_element cv:element_name='fish' cv:pointer_dest='/\"" + other +
                              "\":\"/places\"' cvncs:buttontype='collection'></cv:lang_element>";
    ReadAsUser(Pack(uri, extra), "john", "de");
    EXPECT_NE(Errors().find("Lang pack reaches out of containing vocabulary"), std::string::npos) << Errors();
    EXPECT_EQ(Under(Under(CvDbs_GetRoot(other.c_str()), "places"), "fish"), 0u);
}

} // namespace
