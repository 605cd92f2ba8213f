// Vocabulary documents read into the store: a hand-written vocabulary with its keywords, pointers and
// friendly names in two languages, the ownership rules for texts of other languages, and the refusals
// of malformed vocabulary elements.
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

// The xmlns value bound to the prefix cv in the documents built here; kNcs below is the one bound
// to cvncs.
const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
const std::string kNcs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";

// The name, "trips", is the same for every user, so two results differ only in the user part. The
// ownership tests rely on that. The zeroed buffer reads as an empty string if the call writes
// nothing.
std::string UriOf(const char *user) {
    char out[300] = {};
    CvMarkup_MakeUri(user, "trips", 1, 0, out, sizeof out, 0);
    return out;
}

// The frame of a vocabulary document around one namespace of the given URI and content.
std::string Vocabulary(const std::string &uri, const std::string &content, const std::string &prefix = "trips") {
    // The arguments are pasted unescaped into single-quoted attributes, so a caller wanting a
    // quote or '<' in a value must pass it as an entity, as the refusal cases do with
    // "tr&apos;ips".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs +
           "'>\n<cv:namespace cv:prefix='" + prefix + "' xmlns:cv='" + kOwn + "' xmlns:cvncs='" + kNcs + "' cv:uri='" +
           uri + "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>" + content +
           "</cv:namespace>\n</xml>\n";
}

// The German text is wrapped in a line break, two blanks and a tab while the English one is bare,
// so a check for "Die Alpen" also proves that the reader trims.
std::string Names(const char *property, const char *en, const char *de) {
    const std::string text = std::string("cv:") + property + "_text";
    return std::string("<cv:") + property + "><" + text + " cv:lang='en'>" + en + "</" + text + "><" + text +
           " cv:lang='de'>\n  " + de + "\t</" + text + "></cv:" + property + ">";
}

// Two keywords: a tab "places" and under it a button "alps" that points back at its tab.
std::string TwoElements(const std::string &uri) {
    // The URI goes into the pointer of "alps", so it must be the one given to Vocabulary;
    // otherwise the pointer leads to another vocabulary instead of the tab "places".
    return Names("friendly_name", "Trips", "Reisen") +
           "<cv:element cv:element_name='places' cvncs:index='0' cvncs:buttontype='tab'>" +
           Names("friendly_name", "Places", "Orte") +
           "<cv:element cv:element_name='alps' cvncs:index='0' cvncs:buttontype='button'>"
           "<cv:isa cv:pointer_dest='/\"" +
           uri + "\":\"/places\"' cv:pointer_compartment='cvmd'/>" + Names("friendly_name", "The Alps", "Die Alpen") +
           "</cv:element></cv:element>";
}

// Each test reads a document through one of the three read helpers and then inspects the store
// with Keyword, Text and Entry. The helpers share errors_, which keeps its messages until it is
// freed, so a test that reads twice and looks for a message frees the list in between.
class VocabularyElementsTest : public cvtest::StoreTest {
protected:
    void TearDown() override {
        // The fixture's own lists are released first, while the store is still up; the base class
        // takes it down afterwards.
        CvDbu_FreeErrorList(&errors_);
        CvDbu_FreeCVCSPointers(&digest_);
        cvtest::StoreTest::TearDown();
    }

    // The file entry: the document's own namespace is read as the user's.
    std::int32_t ReadFile(std::string doc, const char *language = "en") {
        // The stream reads directly from the buffer of doc, which is a by-value copy and therefore
        // stays alive until fclose.
        FILE *file = fmemopen(doc.data(), doc.size(), "r");
        const std::int32_t r =
            CvDbE_ProcessXMLFile(CV_DOC_VOCABULARY, file, nullptr, nullptr, 0, 0, u"doc", 0, 0, &errors_, nullptr, 0, 0,
                                 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, language, 0);
        std::fclose(file);
        return r;
    }
    // The text entry: nothing is taken as the user's.
    std::int32_t ReadString(std::string doc, const char *language, std::int32_t kind = CV_DOC_VOCABULARY) {
        // Taking doc by value gives the entry a writable buffer of its own, so the caller's string
        // stays as it was.
        return CvDbE_ProcessXMLString(doc.data(), nullptr, nullptr, 0, kind, u"doc", 0, 0, 0, &errors_, nullptr, 0, 0,
                                      0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, language, 0, nullptr, 0);
    }
    // Unlike the other two helpers, this one passes digest_, through which the reader is known by
    // name and can be compared with the owner in the URI.
    std::int32_t ReadAsUser(std::string doc, const char *user, const char *language, std::int32_t kind) {
        return cvtest::ReadAsUser(std::move(doc), kind, user, language, digest_, errors_);
    }

    // The messages are joined one to a line, so a test can search for a piece of text without
    // knowing at which position of the list it was reported.
    std::string Errors() const {
        std::string all;
        for (int i = 0; i < errors_.count; ++i)
            all += cvplat::Utf16ToUtf8(errors_.items[i]) + "\n";
        return all;
    }
    // Looks at most two levels below the root: the child path_name and, if a name is given, that
    // child's own child. A missing root or first level gives 0, which the tests take as "not
    // stored".
    static std::uint32_t Keyword(const std::string &uri, const char *path_name, const char *name = nullptr) {
        const std::uint32_t root = CvDbs_GetRoot(uri.c_str());
        const std::uint32_t first = root ? cvstore::LiveChildNamed(root, path_name) : 0;
        return name && first ? cvstore::LiveChildNamed(first, name) : first;
    }
    // The returned text is a block that the caller has to free. CvMarkup_Free takes the address of
    // a void pointer, hence the copy in block.
    static std::string Text(std::uint32_t k, const char *language) {
        char16_t *text = CvDbE_GetFriendlyName(k, language, 1, "test", nullptr, 0);
        if (!text)
            return "<none>";
        std::string out = cvplat::Utf16ToUtf8(text);
        void *block = text;
        CvMarkup_Free(&block);
        return out;
    }
    // The text of a language entry (accepted or pending) of the keyword's friendly name; "<none>" when
    // the entry does not exist.
    static std::string Entry(std::uint32_t k, const char *entry) {
        // The walk goes from the keyword to its "friendly_name" child and on to the language
        // entry; the text itself is the name of the entry's first child. An entry without a child
        // gives an empty string, which keeps it apart from a missing one.
        const std::uint32_t property = cvstore::LiveChildNamed(k, "friendly_name");
        const std::uint32_t e = property ? cvstore::LiveChildNamed(property, entry) : 0;
        if (e == 0)
            return "<none>";
        return g_kw.childs[e] ? std::string(cvstore::NameOf(g_kw.childs[e])) : "";
    }

    CV_ERROR_STRUCT_T errors_{};
    CV_CVCS_STRUCT_T digest_{};
};

TEST_F(VocabularyElementsTest, HandWrittenVocabularyLoadsWithBothLanguages) {
    const std::string uri = UriOf("john");
    ASSERT_GT(ReadFile(Vocabulary(uri, TwoElements(uri))), 0) << Errors();
    // A positive result is not enough, because the reader can blank out a refused element and
    // carry on; only the error list shows that.
    EXPECT_EQ(errors_.count, 0) << Errors();

    const std::uint32_t root = CvDbs_GetRoot(uri.c_str());
    ASSERT_NE(root, 0u);
    const std::uint32_t places = Keyword(uri, "places");
    const std::uint32_t alps = Keyword(uri, "places", "alps");
    ASSERT_NE(places, 0u);
    ASSERT_NE(alps, 0u);
    const perTreenode *p = CvDbu_GetTS(places);
    const perTreenode *a = CvDbu_GetTS(alps);
    ASSERT_TRUE(p && a);
    EXPECT_EQ(p->node_type, CV_NT_TAB);
    EXPECT_EQ(a->node_type, CV_NT_BUTTON);
    EXPECT_EQ(p->root, root);
    EXPECT_EQ(a->root, root);
    EXPECT_TRUE(a->change_flags & CV_CF_SEEN);

    EXPECT_EQ(Text(root, "de"), "Reisen");
    EXPECT_EQ(Text(places, "en"), "Places");
    EXPECT_EQ(Text(places, "de"), "Orte");
    EXPECT_EQ(Text(alps, "de"), "Die Alpen"); // trimmed of the line break, blanks and tab
    EXPECT_EQ(Text(alps, "en"), "The Alps");
    // The file entry reads the namespace as the user's own, so the German text is accepted at once
    // although the reading language is English, and no pending entry is made.
    EXPECT_EQ(Entry(alps, "tempde"), "<none>");

    ASSERT_NE(a->pointer_list, nullptr);
    ASSERT_EQ(a->pointer_list->count, 1u);
    // The key is the address of a C string held as an integer. The destination is kept just as the
    // attribute gave it, with the quotes around both the URI and the path.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(a->pointer_list->keys[0])), "/\"" + uri + "\":\"/places\"");
    // For cv:isa the compartment 'cvmd' gives 0x10; the same element with 'exif' gives 0x12 in
    // ElementAfterIsaIsRead.
    EXPECT_EQ(a->pointer_list->values[0], 0x10u);

    // A second reading finds every keyword again and stores nothing twice.
    const std::uint32_t count = g_kw.count;
    ASSERT_GT(ReadFile(Vocabulary(uri, TwoElements(uri))), 0) << Errors();
    EXPECT_EQ(Keyword(uri, "places", "alps"), alps);
    EXPECT_EQ(g_kw.count, count);
    // The keyword count would not reveal a doubled pointer, since pointers sit in the record's
    // list and not among the keywords.
    EXPECT_EQ(CvDbu_GetTS(alps)->pointer_list->count, 1u);
}

TEST_F(VocabularyElementsTest, ForeignTextsOfTheReadingLanguageArePending) {
    // The text entry reads nothing as the user's: with "de-CH" the German texts wait as "tempde" and the
    // English ones are ignored.
    const std::string uri = UriOf("mary");
    ASSERT_GT(ReadString(Vocabulary(uri, TwoElements(uri)), "de-CH"), 0) << Errors();
    const std::uint32_t alps = Keyword(uri, "places", "alps");
    ASSERT_NE(alps, 0u);
    // The region is dropped: reading with "de-CH" matches texts marked "de", and the pending entry
    // is "tempde".
    EXPECT_EQ(Entry(alps, "tempde"), "Die Alpen");
    EXPECT_EQ(Entry(alps, "de"), "<none>");
    EXPECT_EQ(Entry(alps, "en"), "<none>");
}

TEST_F(VocabularyElementsTest, OwnershipFollowsTheUriOwner) {
    // With a digest record naming the reader "john", his own vocabulary stores every language as
    // accepted, while mary's leaves the German text pending.
    const std::string own = UriOf("john");
    // The German and the English text are both expected as accepted here, although the reading
    // language is "de-CH": for the owner that language does not filter.
    ASSERT_GT(ReadAsUser(Vocabulary(own, TwoElements(own)), "john", "de-CH", CV_DOC_VOCABULARY), 0) << Errors();
    const std::uint32_t own_alps = Keyword(own, "places", "alps");
    EXPECT_EQ(Entry(own_alps, "de"), "Die Alpen");
    EXPECT_EQ(Entry(own_alps, "en"), "The Alps");
    EXPECT_EQ(Entry(own_alps, "tempde"), "<none>");
    // The accepted entry itself, not the property or the text below it, carries the review flag.
    EXPECT_TRUE(g_kw.status[cvstore::LiveChildNamed(cvstore::LiveChildNamed(own_alps, "friendly_name"), "de")] &
                CV_KS_REVIEW1);

    const std::string foreign = UriOf("mary");
    // Reader, language and content are the same as in the first reading; only the owner in the URI
    // differs, so the different entries below come from ownership alone.
    ASSERT_GT(ReadAsUser(Vocabulary(foreign, TwoElements(foreign)), "john", "de-CH", CV_DOC_VOCABULARY), 0) << Errors();
    const std::uint32_t alps = Keyword(foreign, "places", "alps");
    EXPECT_EQ(Entry(alps, "tempde"), "Die Alpen");
    EXPECT_EQ(Entry(alps, "de"), "<none>");
    EXPECT_EQ(Entry(alps, "en"), "<none>");
    // A new pending text is marked as edited for review.
    EXPECT_TRUE(g_kw.status[cvstore::LiveChildNamed(cvstore::LiveChildNamed(alps, "friendly_name"), "tempde")] &
                CV_KS_EDITED);
}

TEST_F(VocabularyElementsTest, AcceptedTextDropsTheEqualPendingOne) {
    const std::string uri = UriOf("mary");
    ASSERT_GT(ReadString(Vocabulary(uri, TwoElements(uri)), "de"), 0) << Errors();
    const std::uint32_t alps = Keyword(uri, "places", "alps");
    // The pending entry must be there at this point, or its absence at the end would prove
    // nothing.
    ASSERT_EQ(Entry(alps, "tempde"), "Die Alpen");
    // Read again as the user's own, the accepted text equals the pending one, which goes.
    ASSERT_GT(ReadFile(Vocabulary(uri, TwoElements(uri)), "de"), 0) << Errors();
    EXPECT_EQ(Entry(alps, "de"), "Die Alpen");
    EXPECT_EQ(Entry(alps, "tempde"), "<none>");
}

TEST_F(VocabularyElementsTest, MalformedElementsAreRefusedWithTheirMessage) {
    const std::string uri = UriOf("john");
    // A complete and valid pointer, so that the cv:grabsa case is refused for the child element
    // next to it and not for a missing attribute.
    const std::string dest = "cv:pointer_dest='/\"" + uri + "\":\"/a\"' cv:pointer_compartment='cvmd'";
    struct Case {
        std::string doc;
        const char *message;
    };
    // Each document is paired with a piece of the message it must cause. The quote and the '<' in
    // the prefix and URI cases are written as entities, so the XML stays well-formed and the
    // refusal falls on the decoded value; one message, "holds a quote", serves for both
    // characters.
    const Case cases[] = {
        {Vocabulary(uri, "<cv:element cv:element_name='a b'></cv:element>"),
         "Invalid 'element_name' value has special characters in it."},
        {Vocabulary(uri, "<cv:element cv:element_name=''></cv:element>"), "Empty 'element_name' property"},
        {Vocabulary(uri, "<cv:element cvncs:buttontype='tab'></cv:element>"), "Attribute 'element_name' is required."},
        {Vocabulary(uri, "<cv:element cv:element_name='a'><cv:grabsa " + dest +
                             "/><cv:element cv:element_name='b'></cv:element></cv:element>"),
         "Invalid pointer element/ child element combination"},
        {Vocabulary(uri, "<cv:element cv:element_name='a'><cv:isa cv:pointer_compartment='cvmd'/></cv:element>"),
         "Attribute 'pointer_dest' is required."},
        {Vocabulary(uri, "<cv:friendly_name><cv:friendly_name_text>x</cv:friendly_name_text></cv:friendly_name>"),
         "Lang attribute is required."},
        {Vocabulary(uri, "<cv:friendly_name><cv:friendly_name_text cv:lang='en-US-x'>x</cv:friendly_name_text>"
                         "</cv:friendly_name>"),
         "lang name too long"},
        {Vocabulary(uri, "", "tr&apos;ips"), "Attribute 'prefix' holds a quote"},
        {Vocabulary(uri + "&lt;x", ""), "Attribute 'uri' holds a quote"},
        {Vocabulary(uri, "<cv:namespace cv:prefix='n' cv:uri='" + UriOf("mary") + "'></cv:namespace>"),
         "namespace nesting is not allowed"},
        {"<xml xmlns:cv='" + kOwn + "'><cv:namespace cv:prefix='trips'></cv:namespace></xml>",
         "Attribute 'uri' is required."},
        {"<xml xmlns:cv='" + kOwn + "'><cv:element cv:element_name='a'></cv:element></xml>",
         "Insufficient context for an xml vocabulary structure"},
    };
    for (const Case &c : cases) {
        // Every case starts with an empty store and an empty error list, so neither a root nor a
        // message left by an earlier case can satisfy the checks.
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        CvDbu_FreeErrorList(&errors_);
        // The nesting check needs the digest record that a checked reading runs. The reader recovers by
        // blanking the refused element; its message stays in the error list.
        ReadAsUser(c.doc, "john", "en", CV_DOC_VOCABULARY);
        EXPECT_NE(Errors().find(c.message), std::string::npos) << c.doc << "\n" << Errors();
        // Only the nesting case names mary's URI. The check shows that the refused inner namespace
        // left no root behind.
        EXPECT_EQ(CvDbs_GetRoot(UriOf("mary").c_str()), 0u);
    }
}

// The same content loads as a vocabulary in the tests above. Read as a tag set it still succeeds
// without errors, but no root is made for it.
TEST_F(VocabularyElementsTest, NamespaceInTagSetIsSkippedWhole) {
    const std::string uri = UriOf("john");
    ASSERT_GT(ReadString(Vocabulary(uri, TwoElements(uri)), "en", CV_DOC_TAG_SET), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), 0u);
}

// The counterpart to the refused cv:grabsa case: a child element may follow cv:isa in the same
// parent, and both the pointer and the child are stored.
TEST_F(VocabularyElementsTest, ElementAfterIsaIsRead) {
    const std::string uri = UriOf("john");
    const std::string doc = Vocabulary(uri, "<cv:element cv:element_name='a' cvncs:buttontype='tab'><cv:isa "
                                            "cv:pointer_dest='/\"" +
                                                uri +
                                                "\":\"/c\"' cv:pointer_compartment='exif'/>"
                                                "<cv:element cv:element_name='b'></cv:element></cv:element>");
    ASSERT_GT(ReadFile(doc), 0) << Errors();
    const std::uint32_t b = Keyword(uri, "a", "b");
    ASSERT_NE(b, 0u);
    // 0x12 is the 0x10 of a cv:isa pointer plus 2 for the compartment 'exif'.
    EXPECT_EQ(CvDbu_GetTS(Keyword(uri, "a"))->pointer_list->values[0], 0x12u);
}

TEST_F(VocabularyElementsTest, ModuleRootMustResolve) {
    const std::string host = UriOf("john");
    const std::string doc = Vocabulary(UriOf("mary"), "");
    std::string module = doc;
    // Replacing zero characters inserts the attribute in front of cv:compartment. It points at the
    // keyword "places" of john's vocabulary, which is not loaded yet.
    module.replace(module.find("cv:compartment"), 0, "cv:module_root='/\"" + host + "\":\"/places\"' ");
    // The result is left unchecked, since it is the message that counts here.
    ReadFile(module);
    EXPECT_NE(Errors().find("module_root vocabulary needs to exist first."), std::string::npos) << Errors();

    CvDbu_FreeErrorList(&errors_);
    // Once the host vocabulary is in the store, the unchanged module document is accepted, so the
    // order of loading is the only difference between the two attempts.
    ASSERT_GT(ReadFile(Vocabulary(host, TwoElements(host))), 0) << Errors();
    ASSERT_GT(ReadFile(module), 0) << Errors();
    const std::uint32_t root = CvDbs_GetRoot(UriOf("mary").c_str());
    ASSERT_NE(root, 0u);
    EXPECT_TRUE(CvDbu_GetTS(root)->node_flags2 & CV_NF2_IS_MODULE);
}

} // namespace

// The text entry takes the caller's digest record and authentication-required word: a vocabulary without
// any authenticator is refused when authentication is required, and read (unchecked) when it is not.
TEST_F(VocabularyElementsTest, EntryPointsCarryTheDigestRecordAndTheRequirement) {
    const std::string uri = UriOf("mary");
    // The requirement and the digest record are passed as addresses cast to integers. The first
    // points at the lambda's own parameter and is valid only during the call.
    const auto read = [&](std::int32_t required) {
        std::string doc = Vocabulary(uri, TwoElements(uri));
        return CvDbE_ProcessXMLString(doc.data(), nullptr, nullptr, 0, CV_DOC_VOCABULARY, u"doc", 0, 0, 0, &errors_,
                                      nullptr, 0, 0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0,
                                      reinterpret_cast<std::intptr_t>(&required),
                                      reinterpret_cast<std::intptr_t>(&digest_), 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    };
    // The namespace is blanked out by the check pass, and the error list says why.
    read(1);
    EXPECT_NE(Errors().find("No authenticator found"), std::string::npos) << Errors();
    EXPECT_EQ(Keyword(uri, "places"), 0u) << "a refused check pass stores nothing";
    // The refused reading must leave the digest record inactive, because the same digest_ is
    // handed to the second reading.
    EXPECT_EQ(digest_.active, 0);

    CvDbu_FreeErrorList(&errors_);
    EXPECT_GT(read(0), 0) << Errors();
    EXPECT_NE(Keyword(uri, "places", "alps"), 0u);
    // The vocabulary is stored, yet the record does not claim that it was checked.
    EXPECT_EQ(digest_.checked, 0);
}
