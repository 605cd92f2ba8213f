// Language packs: the pack of one language written from a small namespace, checked by xmllint and by its
// content; its counts and description outline; the survey mode; and the display names of language entries.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/authenticity.h"
#include "cvstore/language_packs.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_languages.h"
#include "cvstore/string_properties.h"
#include "cvstore/xml_reader.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"
#include "reader/xml_reader_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using cvstore::g_kw;
using cvstore::LiveChildNamed;
using cvtest::MakeNode;

// Copies by the used length, and gives an empty string when no text was allocated, so an untouched
// document compares equal to "".
std::string Text(const CV_XML_STRUCT_T &doc) {
    return doc.text ? std::string(doc.text, doc.used) : std::string();
}

// Clears the whole structure after freeing, so it can be filled again by another Pack call, and a
// second FreeDoc, as in TearDown, finds nothing left to free.
void FreeDoc(CV_XML_STRUCT_T &doc) {
    if (doc.text)
        CvMarkup_xml_free(doc.text);
    doc = {};
}

// xmllint's verdict on a document written to a temporary folder.
bool WellFormed(const std::string &xml) {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/cvlpXXXXXX";
    if (!mkdtemp(folder))
        return false;
    const std::string path = std::string(folder) + "/pack.cvlp";
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before xmllint opens it.
    std::ofstream(path) << xml;
    // A zero exit status is the only pass. Where xmllint is not installed the shell returns a
    // nonzero status, so the document counts as malformed; the error output is discarded, and some
    // tests print the XML themselves.
    const int rc = std::system(("xmllint --noout " + path + " 2>/dev/null").c_str());
    // The file goes first because rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
    return rc == 0;
}

// Builds the namespace root, a tab "Animals" below it, and the buttons "felis" and "canis" in that
// tab. "Animals" and "felis" have a German name and help text each, which makes the four texts
// that the counts in the tests start from. Pack fills doc and desc, and TearDown frees them.
class LanguagePackTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        char out[512] = {};
        ASSERT_EQ(CvMarkup_MakeUri("john", "pets", 1, 1, out, sizeof out, 0), 0);
        uri = out;
        root = CvDbs_FindUniverseRootForNamespace(0, nullptr, out, 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr,
                                                  nullptr);
        ASSERT_NE(root, 0u);
        animals = MakeNode("Animals", root, CV_NT_TAB);
        felis = MakeNode("felis", animals, CV_NT_BUTTON);
        canis = MakeNode("canis", animals, CV_NT_BUTTON);
        Put(animals, "friendly_name", "en", "Pets");
        Put(animals, "friendly_name", "de", "Haustiere");
        Put(animals, "help_string", "en", "Animals at home");
        Put(animals, "help_string", "de", "Tiere im Haus");
        Put(felis, "friendly_name", "en", "House cat");
        Put(felis, "friendly_name", "de", "Hauskatze");
        Put(felis, "help_string", "en", "A small cat");
        // Stored texts are escaped; the pack writes them escaped once, whatever they hold.
        Put(felis, "help_string", "de", "Gr&#xF6;&#xDF;e &lt; 5 &amp; &apos;klein&apos;");
        // A German tip of nothing but white space: it must count as no text and leave no
        // cv:tool_tip in the pack.
        Put(felis, "tool_tip", "de", " \r\n\t ");
        // A pending text under "tempde", which a German pack must not contain.
        Put(felis, "synonym_list", "tempde", "Mieze");
        // "canis" has English texts only, so it has to be absent from both the German pack and its
        // outline.
        Put(canis, "friendly_name", "en", "Dog");
        Put(canis, "help_string", "en", "Barks");
    }
    void TearDown() override {
        FreeDoc(doc);
        FreeDoc(desc);
        cvtest::StoreTest::TearDown();
    }
    void Put(uint32_t k, const char *property, const char *language, const char *text) {
        CvDb_ChangeFriendlyStringA(g_kw.support[k], text, language, 0, 0, property, 0, nullptr, nullptr, nullptr);
    }
    // Packs the whole namespace from its root. The result is the number of texts written. A test
    // that packs twice frees doc and desc in between, so that its searches see the second pack
    // alone.
    int32_t Pack(const char *code, int32_t mode, CV_CVNS_DOCO_STRUCT_T *doco = nullptr) {
        return CvDb_MakeLangPack(&doc, root, code, mode, 0, 0, nullptr, 1, doco, &desc);
    }

    std::string uri;
    uint32_t root = 0, animals = 0, felis = 0, canis = 0;
    CV_XML_STRUCT_T doc = {};
    CV_XML_STRUCT_T desc = {};
};

TEST_F(LanguagePackTest, GermanPackHoldsOnlyGermanTextsAndIsWellFormed) {
    CV_LANG_STATS_T stats = {};
    CV_KWLIST_STRUCT_T statistics = {};
    // The counters reach the pack writer as an address stored in a keyword list, cast to an
    // integer. The doco record points to that list, so stats and statistics must both outlive the
    // Pack call.
    CvMarkup_ModifyKwList(&statistics, reinterpret_cast<uintptr_t>(&stats), 0, CV_KW_APPEND, "test");
    CV_CVNS_DOCO_STRUCT_T doco = {};
    doco.statistics = &statistics;

    // Two names and two help texts make 4; the blank tool tip and the pending synonym are not
    // counted.
    EXPECT_EQ(Pack("de", 1, &doco), 4);
    const std::string xml = Text(doc);
    EXPECT_TRUE(WellFormed(xml)) << xml;

    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='", 0), 0u) << xml;
    EXPECT_NE(xml.find("<cv:lang_namespace cv:prefix='"), std::string::npos);
    EXPECT_NE(xml.find("cv:uri='" + uri + "'"), std::string::npos);
    EXPECT_NE(xml.find("<cv:friendly_name_text cv:lang='de'>Haustiere</cv:friendly_name_text>"), std::string::npos);
    EXPECT_NE(xml.find("<cv:friendly_name_text cv:lang='de'>Hauskatze</cv:friendly_name_text>"), std::string::npos);
    EXPECT_NE(xml.find("<cv:help_string_text cv:lang='de'>Tiere im Haus</cv:help_string_text>"), std::string::npos);
    // The numeric character references of the stored text come out as UTF-8 letters, while the
    // less-than sign, ampersand and apostrophes stay escaped. The literal is split after the last
    // byte because the following "e" would otherwise be read as part of the hex escape.
    EXPECT_NE(xml.find(">Gr\xC3\xB6\xC3\x9F"
                       "e &lt; 5 &amp; &apos;klein&apos;</cv:help_string_text>"),
              std::string::npos)
        << xml;
    for (const char *absent : {"cv:lang='en'", "Pets", "House cat", "A small cat", "canis", "Dog", "Mieze", "tempde",
                               "cv:tool_tip", "cv:synonym_list"})
        EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
    EXPECT_NE(xml.find("<cv:lang_element cv:element_name='felis' cv:pointer_dest='"), std::string::npos);
    // The parent is written before its child. A missing "felis" would give npos and pass here,
    // which the check before this one rules out.
    EXPECT_LT(xml.find("cv:element_name='Animals'"), xml.find("cv:element_name='felis'"));
    // The closing tag of the namespace with its line feed takes 21 characters and that of the
    // outer element 7, hence 28.
    EXPECT_EQ(xml.substr(xml.size() - 28), "</cv:lang_namespace>\n</xml>\n");

    EXPECT_EQ(stats.friendly_names, 2);
    EXPECT_EQ(stats.help_strings, 2);
    EXPECT_EQ(stats.tool_tips, 0);
    EXPECT_EQ(doco.num_tooltips, 0);
    // The two affected nodes are "Animals" and "felis", which lies two levels below the root,
    // hence also the depth of 2.
    EXPECT_EQ(doco.num_affected_nodes, 2);
    EXPECT_EQ(doco.max_depth, 2u);
    EXPECT_EQ(doco.num_complete_nodes, 0);
    EXPECT_EQ(Text(desc), "<cvsi:Animals><cvsi:felis/></cvsi:Animals>");
    CvMarkup_FreeKwList(&statistics);
}

TEST_F(LanguagePackTest, OutlineKeepsSilentButtonsThatFrameContributions) {
    // "wild" has no German text itself but holds "lynx", which has one. The outline must therefore
    // keep "wild" as a frame, while the pack gets no element for it.
    const uint32_t wild = MakeNode("wild", animals, CV_NT_BUTTONTAB);
    const uint32_t lynx = MakeNode("lynx", wild, CV_NT_BUTTON);
    Put(lynx, "friendly_name", "de", "Luchs");
    Put(wild, "friendly_name", "en", "Wild");
    // The fixture's four texts and "Luchs".
    EXPECT_EQ(Pack("de", 1), 5);
    EXPECT_EQ(Text(desc), "<cvsi:Animals><cvsi:felis/><cvsi:wild><cvsi:lynx/></cvsi:wild></cvsi:Animals>");
    EXPECT_EQ(Text(doc).find("cv:element_name='wild'"), std::string::npos);
    EXPECT_TRUE(WellFormed(Text(doc)));
}

TEST_F(LanguagePackTest, LanguageWithoutTextsLeavesAnEmptyPack) {
    // The result is 0, yet a document is still written: the frame of the pack without a single
    // language element, and an empty outline.
    EXPECT_EQ(Pack("fr", 1), 0);
    const std::string xml = Text(doc);
    EXPECT_TRUE(WellFormed(xml));
    EXPECT_EQ(xml.find("cv:lang_element"), std::string::npos);
    EXPECT_EQ(Text(desc), "");
}

TEST_F(LanguagePackTest, EditedOnlyModeSkipsUneditedTexts) {
    const uint32_t entry = LiveChildNamed(LiveChildNamed(felis, "help_string"), "de");
    // With its edited bit cleared, the German help text of "felis" must drop out in mode 3, while
    // the German name, whose bit was not touched, stays.
    g_kw.status[entry] &= ~static_cast<uint32_t>(CV_KS_EDITED);
    Pack("de", 3);
    EXPECT_EQ(Text(doc).find("klein"), std::string::npos);
    EXPECT_NE(Text(doc).find("Hauskatze"), std::string::npos);
    FreeDoc(doc);
    FreeDoc(desc);
    // Mode 2 judges by another mark: the name now carries CV_KS_REVIEW1 and is left out, and the
    // help text is back although its edited bit is still cleared.
    g_kw.status[LiveChildNamed(LiveChildNamed(felis, "friendly_name"), "de")] |= CV_KS_REVIEW1;
    Pack("de", 2);
    EXPECT_EQ(Text(doc).find("Hauskatze"), std::string::npos);
    EXPECT_NE(Text(doc).find("klein"), std::string::npos);
}

TEST_F(LanguagePackTest, StructuralNodesListTheirChildren) {
    // None of these three nodes has a text in any language. "notes" gets an element all the same,
    // because it has structural children to list.
    const uint32_t note = MakeNode("notes", felis, CV_NT_PARAM_NODE);
    MakeNode("colour", note, CV_NT_PARAM_NODE);
    MakeNode("weight", note, CV_NT_PARAM_NODE);
    CV_CVNS_DOCO_STRUCT_T doco = {};
    Pack("de", 1, &doco);
    const std::string xml = Text(doc);
    EXPECT_NE(xml.find("<cv:lang_element cv:element_name='notes' cv:pointer_dest='"), std::string::npos) << xml;
    // The children appear in the order in which they were made, one directly after the other.
    EXPECT_NE(xml.find("<cv:adjusted_node cv:element_name='colour'/>\n<cv:adjusted_node cv:element_name='weight'/>"),
              std::string::npos);
    // One node gathers children, "notes", and it gathers two, "colour" and "weight".
    EXPECT_EQ(doco.num_pools_gathering, 1);
    EXPECT_EQ(doco.num_nodes_gathered, 2);
    EXPECT_TRUE(WellFormed(xml));
}

TEST_F(LanguagePackTest, SurveyMarksLanguagesOnce) {
    const uint32_t langs = MakeNode("languages", root, CV_NT_PARAM_NODE);
    const uint32_t en = MakeNode("en", langs, CV_NT_PARAM_NODE);
    const uint32_t de = MakeNode("de", langs, CV_NT_PARAM_NODE);
    MakeNode("fr", langs, CV_NT_PARAM_NODE);
    g_kw.status[langs] |= CV_KS_REVIEW1;
    // Without a document and a language code the call only surveys the texts below "Animals" and
    // marks the languages found in the given list. "en" and "de" occur there and "fr" does not, so
    // 2 are marked.
    EXPECT_EQ(CvDb_MakeLangPack(nullptr, animals, nullptr, 1, 1, langs, nullptr, 0, nullptr, nullptr), 2);
    EXPECT_TRUE(g_kw.support[en]->change_flags & 0x4);
    EXPECT_TRUE(g_kw.support[de]->change_flags & 0x4);
    // The result counts newly marked languages; both marks are still set from the first survey, so
    // a repeat gives 0.
    EXPECT_EQ(CvDb_MakeLangPack(nullptr, animals, nullptr, 1, 1, langs, nullptr, 0, nullptr, nullptr), 0);
}

// Reads the raw stored text, still escaped. A missing property, a missing entry and an entry
// without a text all give the same "none" marker.
std::string German(uint32_t k, const char *property) {
    const uint32_t p = LiveChildNamed(k, property);
    const uint32_t l = p ? LiveChildNamed(p, "de") : 0;
    return l && g_kw.childs[l] ? std::string(cvstore::NameOf(g_kw.childs[l])) : "<none>";
}

TEST_F(LanguagePackTest, PackLoadedIntoTheVocabularyRestoresTheGermanTexts) {
    // The namespace names its German translator, who reads his own pack.
    ASSERT_EQ(CvDb_ChangeTranslatorIdA(g_kw.support[root], "john", "de", 0), 1);
    Pack("de", 1);
    std::string xml = Text(doc);
    EXPECT_NE(xml.find("<cv:recommended_translation_text cv:lang='de'>john</cv:recommended_translation_text>"),
              std::string::npos);
    // The vocabulary without the German texts of its nodes.
    CvDbE_PurgeLang(g_kw.support[animals], nullptr, nullptr, nullptr, 0, "de", 0);
    ASSERT_EQ(German(felis, "friendly_name"), "<none>");
    ASSERT_EQ(German(animals, "help_string"), "<none>");

    // A check pass and a load pass as the main program reads the pack of the namespace's own maker.
    CV_ERROR_STRUCT_T errors = {};
    CV_CVCS_STRUCT_T digest = {};
    // The structure is zeroed and one byte less than the field is copied, so the name stays
    // terminated.
    std::strncpy(digest.user_name, "john", sizeof digest.user_name - 1);
    // Reading starts at the outer element, past the XML declaration.
    const std::size_t start = xml.find("<xml");
    // The checking pass comes first and the loading pass second. Both report into the same error
    // list, so a complaint from either one fails the test below.
    for (const uint32_t pass : {static_cast<uint32_t>(CV_KIND_CHECKING), 0u}) {
        // The prefix list and parse state are made anew for each pass, so the load starts without
        // anything left from the check; just the digest and the errors are shared.
        CV_PREFIX_URILIST_STRUCT_T prefixes{};
        CV_PARSESTATE_T state;
        state.kind = static_cast<uint32_t>(CV_DOC_LANGUAGE_PACK) | pass;
        state.digest = &digest;
        state.errors = &errors;
        std::snprintf(state.language_code, sizeof state.language_code, "%s", "de");
        EXPECT_GT(CvDb_LockedGetXMLElement(0, 0, 0, 0, xml.data(), static_cast<int32_t>(start), 0, 0, nullptr, 0, 0,
                                           &prefixes, 0, 0, &state),
                  0);
        CvMarkup_FreePrefixUriList(&prefixes);
    }
    for (int32_t i = 0; i < errors.count; ++i)
        ADD_FAILURE() << cvplat::Utf16ToUtf8(errors.items[i]);
    EXPECT_EQ(German(animals, "friendly_name"), "Haustiere");
    EXPECT_EQ(German(felis, "friendly_name"), "Hauskatze");
    EXPECT_EQ(German(animals, "help_string"), "Tiere im Haus");
    // The getter decodes what German would show escaped, so the comparison is with the plain
    // characters.
    char16_t *help = CvDbE_GetFriendlyString(felis, "de", 1, "test", nullptr, 0, "help_string");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(cvplat::Utf16ToUtf8(help), "Gr\xC3\xB6\xC3\x9F"
                                         "e < 5 & 'klein'");
    void *block = help;
    CvMarkup_Free(&block);
    CvDbu_FreeErrorList(&errors);
    CvDbu_FreeCVCSPointers(&digest);
}

// The language tree has "US" as a child of "en", so the code "en-US" is put together from two node
// names. The node "thing" holds entries whose names are whole codes, plus a pending one and one
// too long to be a code.
class LanguageNamesTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        const uint32_t root = MakeNode("app", 0, CV_NT_ROOT, 0);
        langs = MakeNode("languages", root, CV_NT_PARAM_NODE);
        en = MakeNode("en", langs, CV_NT_PARAM_NODE);
        us = MakeNode("US", en, CV_NT_PARAM_NODE);
        node = MakeNode("thing", root, CV_NT_BUTTON);
        for (const char *code : {"en", "en-US", "de", "tempde", "verylongname"})
            CvDb_ChangeFriendlyStringA(g_kw.support[node], "x", code, 0, 0, "friendly_name", 0, nullptr, nullptr,
                                       nullptr);
        // Looked up after the loop, because the property node comes into being with the first text
        // that is set.
        property = LiveChildNamed(node, "friendly_name");
    }
    // The size is the room the callee is told about and must not exceed the 64 bytes of the
    // buffer.
    std::string A(uint32_t k, int32_t size = 64) {
        char out[64] = {};
        CvDb_MakeLangA(k, out, size, langs, 1, nullptr);
        return out;
    }
    // The data word is a node number shifted left by 3 with the low three bits set, or 0 for no
    // language. The size counts 16-bit units, at most 32.
    std::string W(uint32_t data, uint32_t size = 32) {
        char16_t out[32] = {};
        CvDb_MakeLang(data, out, size, langs);
        return cvplat::Utf16ToUtf8(out);
    }
    uint32_t langs = 0, en = 0, us = 0, node = 0, property = 0;
};

TEST_F(LanguageNamesTest, FindLanguageEntry) {
    // Without exact_only another region of the same language will do: "en-GB" finds "en-US", even
    // though a plain "en" is there too. "de-AT" falls back to "de", and the single letter "e"
    // matches nothing.
    const struct {
        const char *code;
        int32_t exact_only;
        const char *expected;
    } cases[] = {
        {"en-GB", 0, "en-US"}, {"en-GB", 1, nullptr}, {"en", 0, "en"},
        {"de-AT", 0, "de"},    {"fr", 0, nullptr},    {"e", 0, nullptr},
    };
    for (const auto &c : cases) {
        const uint32_t found = CvDb_FindLangEntryInKw(property, c.exact_only, c.code);
        EXPECT_EQ(found, c.expected ? LiveChildNamed(property, c.expected) : 0u) << c.code << " " << c.exact_only;
    }
}

TEST_F(LanguageNamesTest, DisplayNames) {
    // "x-default" has 9 characters and needs 10 units with its terminator; one unit less leaves
    // the buffer empty instead of cutting the name.
    EXPECT_EQ(W(0, 9), "");
    EXPECT_EQ(W(0, 10), "x-default");
    EXPECT_EQ(W(en << 3 | 7), "en");
    EXPECT_EQ(W(us << 3 | 7), "en-US");
    // Three units hold "en" and the terminator but not the region, so the region is dropped whole.
    EXPECT_EQ(W(us << 3 | 7, 3), "en");
    EXPECT_EQ(W(LiveChildNamed(property, "verylongname") << 3 | 7), "");

    EXPECT_EQ(A(us), "en-US");
    EXPECT_EQ(A(LiveChildNamed(property, "en-US")), "en-US");
    EXPECT_EQ(A(LiveChildNamed(property, "en")), "en");
    // This variant does cut: a size of 2 leaves one letter and the terminator.
    EXPECT_EQ(A(LiveChildNamed(property, "en"), 2), "e");
    // "de" is not in the language tree and its parent's name is too long to make a code.
    EXPECT_EQ(A(LiveChildNamed(property, "de")), "");
    const std::string pending = A(LiveChildNamed(property, "tempde"));
    // Keeps the subtraction below from wrapping around: the suffix alone is 5 characters, and some
    // text must come before it.
    ASSERT_GT(pending.size(), 5u);
    EXPECT_EQ(pending.substr(pending.size() - 5), " (de)");
    const std::string nameless = A(0);
    EXPECT_EQ(nameless.substr(nameless.size() - 3), " ()");
}

} // namespace
