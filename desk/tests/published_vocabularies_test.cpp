// Published vocabularies against the fake forum: what the listing and the download ask for each kind of
// namespace root, a signed download read into the catalogue, and the language packs' requests.
#include "cvmarkup/authenticators.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/images.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvtest/fake_forum_server.h"
#include "cvtest/support.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc.h"
#include "error_lists.h"
#include "first_run.h"
#include "forum_identity.h"
#include "metadata/file_compartments.h"
#include "vocabweb/corvane_login_dlg.h"
#include "vocabweb/web_vocabularies.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using webtest::RecordedRequest;
using webtest::Reply;

namespace {

// Runs the document's vocabulary downloads, listings and update query against a fake forum, and
// checks the fields of the requests as well as what reaches the catalogue, the undo list, the log
// and the dialogs' lists. The base fixture logs user7 in and then clears the recorded requests, so
// a test sees only what it caused itself. A test sets the replies by path, makes the call and then
// reads the recorded requests; a path given several replies hands them out in turn. The derived
// fixtures add a signed payload, helpers for the choice lists, and a picture whose tags name a
// vocabulary.
constexpr char kListPath[] = "/forum/cvxml/list.php";
constexpr char kLoadPath[] = "/forum/cvxml/load.php";
constexpr char kLoginPath[] = "/forum/login.php";

// The smallest vocabulary these tests read: one namespace with one element, whose English friendly
// name is the keyword itself. The arguments go in unescaped, so they must hold no quotes or markup
// characters.
std::string Vocabulary(const std::string &prefix, const std::string &uri, const std::string &keyword) {
    const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + own + "' xmlns:cvncs='" + ncs +
           "'>\n<cv:namespace cv:prefix='" + prefix + "' cv:uri='" + uri +
           "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'><cv:element cv:element_name='" + keyword +
           "' cvncs:index='0' cvncs:buttontype='button'><cv:friendly_name><cv:friendly_name_text cv:lang='en'>" +
           keyword + "</cv:friendly_name_text></cv:friendly_name></cv:element></cv:namespace>\n</xml>\n";
}

// The entries keep the order given, which matters to callers: FindNewerPublishedRevision reports
// its find as an index into them.
std::string Listing(const std::vector<std::string> &files) {
    std::string entries;
    for (const std::string &file : files)
        entries += "<cv:cvls_entry>" + file + "</cv:cvls_entry>";
    return "<xml_list><?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" CV_VOCABULARY_BASE
           "/c/v/in/cvinc/cv_01_001.cvtv'><cv:cvtv_listing>" +
           entries + "</cv:cvtv_listing>\n</xml>\n</xml_list>";
}

// The names of every keyword, top-level namespaces and all below them, one a line.
std::string StoreDump() {
    std::string out;
    // The lambda calls itself, so it needs a named std::function it can capture by reference.
    std::function<void(std::uint32_t, int)> walk = [&](std::uint32_t first, int depth) {
        // The sibling is fetched in the body before the loop steps on. A keyword that is its own
        // sibling ends the row, which would otherwise never finish.
        for (std::uint32_t k = first, next = 0; k != 0; k = next == k ? 0 : next) {
            next = CvDbu_LookupKeywordSibling(k);
            const char *name = CvDbE_GetKeywordName(k);
            // The indent is the depth, so a keyword that moved to another parent changes the dump
            // even if its name stays the same. Friendly names and other texts are not covered.
            out += std::string(static_cast<std::size_t>(depth), ' ') + (name ? name : "?") + "\n";
            walk(CvDbu_LookupKeywordChilds(k), depth + 1);
        }
    };
    walk(CvDbu_LookupKeywordChilds(0), 0);
    return out;
}

class PublishedVocabularies : public ::testing::Test {
protected:
    static webtest::FakeForum &Forum() { return webtest::SharedForum(); }
    void SetUp() override {
        // AFailedListingIsLoggedAndReported points this address elsewhere, so it is set again for
        // each test.
        CCvWebApp::SetForumBaseUrl(Forum().Base() + "forum/");
        CCvWebUser *user = CCvWebUser::GetInstance(doc_.m_szMachineId);
        // Without the reset a session from an earlier test could still be in force, and the login
        // below would prove nothing.
        user->ResetSession(CVWEB_SESSION_FORUM);
        // A forum session for user7, as a login with the saved password makes it.
        CvMarkup_MakeUriBase("user7", &doc_.m_AdditionalUserNames, 1);
        char *sealed = nullptr;
        CvMarkup_EncryptPassword(doc_.m_szMachineId, "user7", "pass-7", &sealed);
        void *old = reinterpret_cast<void *>(doc_.m_AdditionalUserNames.values[0]); // what the settings gave
        CvMarkup_Free(&old);
        // The sealed password now belongs to the list, in the row from which the text freed just
        // above came. LoginWithSavedCredentials finds it there under the name user7.
        doc_.m_AdditionalUserNames.values[0] = reinterpret_cast<std::uintptr_t>(sealed);
        Forum().SetReplies({{kLoginPath, {Reply("<SID>S7</SID><email>u@example.org</email><user_id>7</user_id>")}}});
        ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "user7"), 1);
        // Drops the login's own request; several tests count requests or expect none.
        Forum().ClearRequests();
    }
    // The URI need not be known beforehand: tests pass new ones and expect a root for them.
    static std::uint32_t Root(const std::string &prefix, const std::string &uri, int kind) {
        return CvDbs_FindUniverseRootForNamespace(0, prefix.c_str(), uri.c_str(), 0, 0, kind, 0, 0, nullptr, nullptr,
                                                  nullptr);
    }
    // Gives a copy of the first request to the path. A test that calls twice has to clear the
    // requests in between, or it would look at the earlier one again.
    static std::optional<RecordedRequest> Request(const char *path) {
        for (const RecordedRequest &r : Forum().Requests())
            if (r.path == path)
                return r;
        return std::nullopt;
    }
    // The text signed on this machine, as the publishing run signs what it uploads.
    std::string Signed(const std::string &text) {
        CV_XML_STRUCT_T xml{};
        xml.tag = "test";
        // The text goes through "%s" so that a percent sign in it is not taken as a format.
        CvMarkup_xml_sprintf(&xml, "%s", text.c_str());
        EXPECT_EQ(doc_.SignFile(&xml, nullptr, 0, 0, nullptr, 0, 1, 0, "user7", nullptr), 0);
        // The result is read back from the buffer after signing, with its length taken from used,
        // because the signature has become part of the text.
        std::string out(xml.text, xml.used);
        CvMarkup_xml_free(xml.text);
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the document starts up and
    // shuts down inside the sandbox.
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    cvtest::TempDir dir_{"published"};
    CCorvaneDoc doc_;
    // Built from dir_, so it must stay declared after it.
    std::u16string folder_ = cvplat::Utf8ToUtf16(dir_.path().string());
    desktest::ErrorLists errors_;
};

TEST_F(PublishedVocabularies, AnUnversionedRootIsAskedOfTheMakerAndTheSignedDownloadIsRead) {
    const std::string uri = "http://example.org/ns/plain/";
    const std::uint32_t root = Root("plain", uri, CV_NS_VOCABULARY);
    ASSERT_NE(root, 0u);
    // The listing names no file at all, and the download is asked for nevertheless: an empty
    // listing does not end the fetch.
    Forum().SetReplies({{kListPath, {Reply("<xml_list></xml_list>")}},
                        {kLoadPath, {Reply("<payload>" + Signed(Vocabulary("plain", uri, "Alpha")) + "</payload>")}}});

    EXPECT_EQ(doc_.FetchPublishedVocabularies(root, 0, folder_.c_str(), nullptr), 1);
    const std::optional<RecordedRequest> list = Request(kListPath);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->Field("publisher"), "cv");
    EXPECT_EQ(list->Field("uri"), std::nullopt) << "an empty URI";
    EXPECT_EQ(list->Field("major"), std::nullopt) << "no revision";
    EXPECT_EQ(list->Field("minor"), std::nullopt);
    EXPECT_EQ(list->Field("type"), "tag vocabulary");
    const std::optional<RecordedRequest> load = Request(kLoadPath);
    ASSERT_TRUE(load.has_value());
    // The root's URI carries no version, so the download asks for major 0 and uses 9999 as its
    // minor.
    EXPECT_EQ(load->Field("major"), "0");
    EXPECT_EQ(load->Field("minor"), "9999");
    EXPECT_NE(CvDbE_LookUpKeyword("Alpha", root, 0, 0, 1), 0u) << "the downloaded vocabulary is in the catalogue";
    // The message after << is evaluated only when the expectation fails, so shown[0] is not read
    // from an empty list.
    EXPECT_TRUE(errors_.shown.empty()) << errors_.shown[0];

    // A download changed after it was signed is refused.
    std::string tampered = Signed(Vocabulary("plain", uri, "Gamma"));
    // Both names have five letters, so the length stays the same and only the content differs from
    // what was signed. Just the first occurrence changes.
    tampered.replace(tampered.find("Gamma"), 5, "Delta");
    Forum().SetReplies(
        {{kListPath, {Reply("<xml_list></xml_list>")}}, {kLoadPath, {Reply("<payload>" + tampered + "</payload>")}}});
    EXPECT_EQ(doc_.FetchPublishedVocabularies(root, 0, folder_.c_str(), nullptr), 0);
    EXPECT_EQ(CvDbE_LookUpKeyword("Delta", root, 0, 0, 1), 0u);
    // Asserted, not expected, because the next line reads the first entry.
    ASSERT_EQ(errors_.shown.size(), 1u);
    EXPECT_NE(errors_.shown[0].find("checksum"), std::string::npos) << errors_.shown[0];
}

TEST_F(PublishedVocabularies, ModulesAndQualifierVocabulariesAreAskedByTheirType) {
    struct Case {
        const char *uri;
        const char *type;
        int kind;
    };
    // Taking trips_02_004 through the loop: the listing asks for major "2" and sends no minor, the
    // download asks for "2" and "9999". The installed minor 4 appears in neither request.
    const Case cases[] = {
        {CV_VOCABULARY_BASE "/u/s/er/user7/trips_02_004.cvtvm", "tag vocabulary module", CV_NS_MODULE},
        {CV_VOCABULARY_BASE "/u/s/er/user7/sizes_03_001.cvtvq", "tag vocabulary qualifier", CV_NS_QUALIFIER},
        {CV_VOCABULARY_BASE "/u/s/er/user7/abc_01_003.cvtv", "tag vocabulary", CV_NS_VOCABULARY},
    };
    for (const Case &c : cases) {
        Forum().ClearRequests();
        Forum().SetReplies(
            {{kListPath, {Reply("<xml_list></xml_list>")}}, {kLoadPath, {Reply("<payload></payload>")}}});
        char name[65] = {}, user[65] = {};
        std::int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
        // Name and major are taken from the URI itself, so the numbers expected below follow the
        // table. The major comes out as a number, and "02" in the file name is compared as "2".
        ASSERT_EQ(CvMarkup_GetURIInfo(c.uri, minorPosition, minor, &major, name, user, &kind), 1);
        const std::uint32_t root = Root(name, c.uri, c.kind);
        ASSERT_NE(root, 0u) << c.uri;
        // The payload is empty, so the result says nothing here; the test is about the two
        // requests.
        doc_.FetchPublishedVocabularies(root, 0, folder_.c_str(), nullptr);
        const std::optional<RecordedRequest> list = Request(kListPath), load = Request(kLoadPath);
        ASSERT_TRUE(list && load) << c.uri;
        EXPECT_EQ(list->Field("type"), c.type);
        EXPECT_EQ(load->Field("type"), c.type);
        EXPECT_EQ(list->Field("publisher"), "user7") << "a versioned URI's own publisher";
        EXPECT_EQ(list->Field("major"), std::to_string(major));
        EXPECT_EQ(list->Field("minor"), std::nullopt);
        EXPECT_EQ(load->Field("major"), std::to_string(major));
        EXPECT_EQ(load->Field("minor"), "9999");
    }
}

TEST_F(PublishedVocabularies, LanguagePacksAskForTheLanguageOfTheCode) {
    Forum().SetReplies({{kLoadPath, {Reply("<payload></payload>")}}});
    // "en-US" is cut to its language "en", and the two name parts are joined to "p_q". The empty
    // payload yields 0.
    EXPECT_EQ(doc_.LoadLanguagePack(1, "p", "q", "cv", "en-US", 7, 9), 0);
    const std::optional<RecordedRequest> load = Request(kLoadPath);
    ASSERT_TRUE(load.has_value());
    EXPECT_EQ(load->Field("cvlang"), "en");
    EXPECT_EQ(load->Field("prefix"), "p_q");
    EXPECT_EQ(load->Field("type"), "language pack");
    EXPECT_EQ(load->Field("major"), "1");
    EXPECT_EQ(load->Field("minor"), "9999");

    Forum().ClearRequests();
    // Codes of 1 and of 17 letters and a null code all give 2, while a name part of 65 characters
    // gives -3. These are turned down before the forum is asked, as the empty request list at the
    // end shows.
    EXPECT_EQ(doc_.LoadLanguagePack(1, "p", "q", "cv", "e", 7, 9), 2);
    EXPECT_EQ(doc_.LoadLanguagePack(1, "p", "q", "cv", "abcdefghijklmnopq", 7, 9), 2);
    EXPECT_EQ(doc_.LoadLanguagePack(1, "p", "q", "cv", nullptr, 7, 9), 2);
    EXPECT_EQ(doc_.LoadLanguagePack(1, std::string(65, 'p').c_str(), "q", "cv", "de", 7, 9), -3);
    EXPECT_TRUE(Forum().Requests().empty());
}

// Get Database Updates: a refusal is told with the web library's text and keeps the date of the last
// update; an answer moves it on.
TEST_F(PublishedVocabularies, DatabaseUpdatesTellARefusalAndKeepTheDate) {
    constexpr char kQueryPath[] = "/forum/cvxml/search_info_query.php";
    CCvWebApp::SetStoreBaseUrl(Forum().Base() + "store/");
    std::vector<std::u16string> boxes;
    // The hook keeps a reference to boxes, which lives only as long as this test, so it is taken
    // out again on the last line.
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    // The store refuses the saved identity, so the login dialog asks; the user goes on without logging in.
    const auto goOn = [](CCorvaneLogin &dlg) {
        desktest::ActAndClose<CCorvaneLogin>(dlg, [](CCorvaneLogin &open) { desktest::Click(open, IDCANCEL); });
    };
    // A recognisable start value: the refusal has to leave it alone and the answer has to replace
    // it.
    doc_.m_nLastUpdateDate = 12345;
    Forum().SetReplies({{kQueryPath, {Reply("<CVERROR ERRORCODE=\"CVBB_LOGIN_FAILED\" />")}}});
    // This has to exist before the call, because the login dialog runs modally inside
    // OnGetDatabaseUpdates and would otherwise wait for a user.
    desktest::ModalAct<CCorvaneLogin> first(goOn);
    doc_.OnGetDatabaseUpdates();
    EXPECT_EQ(first.seen, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        cvplat::Utf16ToUtf8(boxes[0]),
        "Could not access database updates: You have specified an incorrect or inactive Corvane ID, or an invalid "
        "password.");
    EXPECT_EQ(doc_.m_nLastUpdateDate, 12345u);
    std::optional<RecordedRequest> query = Request(kQueryPath);
    ASSERT_TRUE(query.has_value());

    Forum().ClearRequests();
    Forum().SetReplies(
        {{kQueryPath, {Reply("<search_info_query to='2026-01-01' gzars='0' images='0'></search_info_query>")}}});
    desktest::ModalAct<CCorvaneLogin> second(goOn);
    doc_.OnGetDatabaseUpdates();
    EXPECT_EQ(second.seen, 1);
    // Still the one box from the refusal: the second run asks for the login again but reports no
    // failure.
    EXPECT_EQ(boxes.size(), 1u);
    // Only the change is checked, not the new value.
    EXPECT_NE(doc_.m_nLastUpdateDate, 12345u);
    cvgui::SetMessageBoxHook({});
}

// Vocabularies downloaded into the catalogue as one undo step: abc 1.3 of user7 with its "en" pack.
class VocabularyDownload : public PublishedVocabularies {
protected:
    static constexpr const char *kUri = CV_VOCABULARY_BASE "/u/s/er/user7/abc_01_003.cvtv";

    void SetUp() override {
        PublishedVocabularies::SetUp();
        // Signing reads the namespace's declaration into the catalogue: the download must find it new.
        payload_ = "<payload>" + Signed(Vocabulary("abc", kUri, "Alpha")) + "</payload>";
        // Whether or not signing left a root behind, the assertion below demands that none
        // remains. Otherwise the load would meet an installed vocabulary, and undo could not be
        // shown to remove it.
        if (const std::uint32_t signedRoot = CvDbs_GetRoot(kUri)) {
            ASSERT_EQ(CvDbE_DestroyKeyword(signedRoot, 1, 0), 0);
        }
        ASSERT_EQ(CvDbs_GetRoot(kUri), 0u);
    }
    const std::string &VocabularyPayload() const { return payload_; }
    // The pack adds an English name to Alpha of the vocabulary at kUri, so it has something to
    // attach to only once that vocabulary is loaded. Unlike the vocabulary it is sent unsigned,
    // and the load accepts it without an error.
    static std::string PackPayload() {
        const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
        const std::string ncs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";
        const std::string uri = kUri;
        return "<payload><?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + own + "' xmlns:cvncs='" + ncs +
               "'>\n<cv:lang_namespace cv:prefix='abc' cv:uri='" + uri + "' xmlns:cv='" + own + "' xmlns:cvncs='" +
               ncs + "'><cv:lang_element cv:element_name='Alpha' cv:pointer_dest='/\"" + uri +
               "\":\"\"' cvncs:buttontype='button'><cv:friendly_name><cv:friendly_name_text cv:lang='en'>Alpha "
               "in English</cv:friendly_name_text></cv:friendly_name></cv:lang_element></cv:lang_namespace>\n"
               "</xml>\n</payload>";
    }
    // All downloads in the order they were asked, where Request would give just the first.
    static std::vector<RecordedRequest> Loads() {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest &r : Forum().Requests())
            if (r.path == kLoadPath)
                out.push_back(r);
        return out;
    }
    // The group end the undo list ends in, or null.
    const CV_UNDO_CLOSER_T *LastCloser() const {
        const CV_KWLIST_STRUCT_T &list = doc_.m_UndoList.list;
        if (list.count == 0 || list.values[list.count - 1] != CV_UNDO_CLOSER)
            return nullptr;
        // The value of an undo entry tells what its key points to, so the cast is valid only after
        // the check above. The entry still belongs to the undo list and must not be freed by the
        // caller.
        return reinterpret_cast<const CV_UNDO_CLOSER_T *>(list.keys[list.count - 1]);
    }
    // The return value is the load's own result, and the web library's code comes back separately
    // through web. A test has to look at both.
    int Load(const char *language, int topicId, int *web) {
        return LoadVocabularyFromInternet(&doc_, kUri, nullptr, 1, 0, nullptr, language, topicId, web, 1);
    }

    std::string payload_;
};

TEST_F(VocabularyDownload, TheVocabularyAndItsPackLoadAsOneStepThatUndoTakesBack) {
    // The order matters: the first request gets the vocabulary, the second the pack.
    Forum().SetReplies({{kLoadPath, {Reply(VocabularyPayload()), Reply(PackPayload())}}});
    const int entriesBefore = doc_.m_UndoList.list.count;
    int web = -1;
    ASSERT_EQ(Load("en", 0, &web), 0) << (errors_.shown.empty() ? "" : errors_.shown[0]);
    EXPECT_EQ(web, 0);
    EXPECT_TRUE(errors_.shown.empty()) << errors_.shown[0];

    const std::vector<RecordedRequest> loads = Loads();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].Field("type"), "tag vocabulary");
    EXPECT_EQ(loads[0].Field("prefix"), "abc");
    EXPECT_EQ(loads[0].Field("publisher"), "user7");
    EXPECT_EQ(loads[0].Field("major"), "1");
    EXPECT_EQ(loads[0].Field("minor"), "9999");
    EXPECT_EQ(loads[1].Field("type"), "language pack");
    EXPECT_EQ(loads[1].Field("cvlang"), "en");
    // For a pack the prefix field is publisher and name joined, where the vocabulary's own request
    // sends them as two fields.
    EXPECT_EQ(loads[1].Field("prefix"), "user7_abc");

    const std::uint32_t root = CvDbs_GetRoot(kUri);
    ASSERT_NE(root, 0u);
    EXPECT_NE(CvDbE_LookUpKeyword("Alpha", root, 0, 0, 1), 0u);
    const CV_UNDO_CLOSER_T *closer = LastCloser();
    ASSERT_NE(closer, nullptr);
    EXPECT_EQ(closer->caller_values[0], 207);
    // The first entry the load adds lands at the old count, so a group opened there spans
    // everything the load recorded.
    EXPECT_EQ(closer->opener_index, entriesBefore) << "one group for the whole load";
    EXPECT_EQ(doc_.m_nUndoPosition, doc_.m_UndoList.list.count);

    doc_.Undo();
    EXPECT_EQ(CvDbs_GetRoot(kUri), 0u) << "undo takes the vocabulary out again";
    doc_.Redo();
    // The root is looked up anew instead of reusing the old number, since the namespace was taken
    // out in between.
    const std::uint32_t again = CvDbs_GetRoot(kUri);
    ASSERT_NE(again, 0u) << "redo brings it back";
    EXPECT_NE(CvDbE_LookUpKeyword("Alpha", again, 0, 0, 1), 0u);
}

// Every way out leaves the undo list whole: a closed group when anything was read, else as it was.
TEST_F(VocabularyDownload, FailuresLeaveTheUndoListWhole) {
    // The field loaded says whether the vocabulary got in before the way out was taken, which
    // decides between a closed undo group and an untouched list. The field requests counts
    // downloads only.
    struct Case {
        const char *name;
        std::function<std::vector<Reply>()> replies;
        const char *language;
        int topicId;
        int result;
        int web;
        std::size_t requests;
        bool loaded;
    };
    // The last two cases stop after the vocabulary. A code of one letter gives -5 without a second
    // request, yet the vocabulary stays and can be undone. A topic id gives 0, and no pack is
    // asked for although a language is named.
    const Case cases[] = {
        {"no such component", [] { return std::vector<Reply>{Reply("<error><CVXML_COMPONENT_NOT_FOUND></error>")}; },
         "en", 0, -2, static_cast<int>(0x800000c9), 1, false},
        {"a text that fails the checking read",
         [] { return std::vector<Reply>{Reply("<payload><xml><cv:namespace cv:uri='x'></xml></payload>")}; }, "en", 0,
         -1, 0, 1, false},
        {"an empty component", [] { return std::vector<Reply>{Reply("<payload></payload>")}; }, "en", 0, -16, 0, 1,
         false},
        {"a language code of one letter", [this] { return std::vector<Reply>{Reply(VocabularyPayload())}; }, "x", 0, -5,
         0, 1, true},
        {"a topic id", [this] { return std::vector<Reply>{Reply(VocabularyPayload())}; }, "en", 42, 0, 0, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Forum().ClearRequests();
        // One reply is enough for both the warm-up and the measured load, as the path keeps
        // answering with it.
        Forum().SetReplies({{kLoadPath, c.replies()}});
        int web = -1;
        // A first run looks up the message texts it uses, which the catalogue keeps from then on.
        if (!c.loaded)
            Load(c.language, c.topicId, &web);
        Forum().ClearRequests();
        // The position is taken, not the count, because they differ once a case has been undone:
        // the entries stay for redo. The next load opens its group at the position, over that
        // tail.
        const int entriesBefore = doc_.m_nUndoPosition;
        const std::string dumpBefore = StoreDump();
        EXPECT_EQ(Load(c.language, c.topicId, &web), c.result);
        EXPECT_EQ(web, c.web);
        EXPECT_EQ(Loads().size(), c.requests);
        if (c.loaded) {
            EXPECT_NE(CvDbs_GetRoot(kUri), 0u);
            const CV_UNDO_CLOSER_T *closer = LastCloser();
            ASSERT_NE(closer, nullptr);
            EXPECT_EQ(closer->caller_values[0], 207);
            EXPECT_EQ(closer->opener_index, entriesBefore);
            // Besides checking the group, this clears the vocabulary away, so the next case again
            // finds it new.
            doc_.Undo();
            EXPECT_EQ(CvDbs_GetRoot(kUri), 0u);
        } else {
            EXPECT_EQ(doc_.m_UndoList.list.count, entriesBefore) << "no marker left behind";
            EXPECT_EQ(doc_.m_nUndoPosition, entriesBefore);
            // The dump catches a keyword left anywhere in the catalogue, not just under this
            // vocabulary's root.
            EXPECT_EQ(StoreDump(), dumpBefore) << "nothing reached the catalogue";
        }
    }
}

TEST_F(VocabularyDownload, ANewerMinorOfTheInstalledMajorIsFound) {
    const std::uint32_t root = Root("abc", kUri, CV_NS_VOCABULARY);
    ASSERT_NE(root, 0u);
    perTreenode *node = CvDbu_GetTS(root);
    auto *record = static_cast<CV_NAMESPACE_RECORD *>(node->namespace_record);
    ASSERT_NE(record, nullptr);
    // The search writes what it finds into the namespace record, so the values are kept and put
    // back before each case.
    const std::uint16_t before[2] = {record->newest_version[0], record->newest_version[1]};
    struct Case {
        std::vector<std::string> files;
        int newest;
        std::uint16_t major, minor;
    };
    // The installed version is 1.3. The first case takes 1.4 at index 0 and passes over major 2.
    // The second also skips the other name "abd" and finds index 1. In the third, 1.2 is older, so
    // the index stays -1 and the record keeps its version.
    const Case cases[] = {
        {{"abc_01_004.cvtv", "abc_02_001.cvtv"}, 0, 1, 4},
        {{"abc_02_009.cvtv", "abc_01_004.cvtv", "abd_01_007.cvtv"}, 1, 1, 4},
        {{"abc_01_002.cvtv"}, -1, before[0], before[1]},
    };
    for (const Case &c : cases) {
        record->newest_version[0] = before[0];
        record->newest_version[1] = before[1];
        Forum().ClearRequests();
        Forum().SetReplies({{kListPath, {Reply(Listing(c.files))}}});
        CCvWebXml request;
        int newest = -1, found = 0, vocabularyUri = 0;
        FindNewerPublishedRevision(&request, node, &newest, &found, &vocabularyUri, u"en", &doc_.m_AdditionalUserNames);
        EXPECT_EQ(newest, c.newest) << c.files[0];
        // This is 1 even when nothing newer exists: it tells that the listing was answered. The
        // failed listing in the next test leaves it at 0.
        EXPECT_EQ(found, 1);
        EXPECT_EQ(vocabularyUri, 1);
        EXPECT_EQ(record->newest_version[0], c.major);
        EXPECT_EQ(record->newest_version[1], c.minor);
        const std::optional<RecordedRequest> list = Request(kListPath);
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(list->Field("prefix"), "abc");
        EXPECT_EQ(list->Field("publisher"), "user7");
        // The request is not narrowed to one major, so files of other majors come back and have to
        // be passed over on this side.
        EXPECT_EQ(list->Field("major"), std::nullopt);
    }

    CV_KWLIST_STRUCT_T published{0, 0, 1, nullptr, nullptr};
    Forum().SetReplies({{kListPath, {Reply(Listing({"abc_01_003.cvtv", "trips_01_001.cvtvm"}))}}});
    CCvWebXml request;
    EXPECT_EQ(FetchPublishedVocabularyList("user7", &request, u"en", &doc_.m_AdditionalUserNames, &published),
              CVWEB_OK);
    // Listing by publisher alone brings back modules as well as vocabularies.
    ASSERT_EQ(published.count, 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(published.keys[1]), "trips_01_001.cvtvm");
    CvMarkup_FreeKwAllocList(&published);
}

TEST_F(VocabularyDownload, AFailedListingIsLoggedAndReported) {
    const std::uint32_t root = Root("abc", kUri, CV_NS_VOCABULARY);
    ASSERT_NE(root, 0u);
    const std::filesystem::path log = sandbox_.LogFolder() / "corvanelog.txt";
    // The log may already hold lines, so its length is noted and only what is appended after it
    // gets searched.
    const std::size_t logBefore = cvtest::ReadFile(log).size();
    // Nothing listens there: the forum is out of reach.
    CCvWebApp::SetForumBaseUrl("https://127.0.0.1:1/forum/");
    CCvWebXml request;
    int newest = -1, found = 0, vocabularyUri = 0;
    FindNewerPublishedRevision(&request, CvDbu_GetTS(root), &newest, &found, &vocabularyUri, u"en",
                               &doc_.m_AdditionalUserNames);
    // All three outputs are set by the caller beforehand, and a failed listing leaves the first
    // two as they were.
    EXPECT_EQ(newest, -1);
    EXPECT_EQ(found, 0);
    CV_KWLIST_STRUCT_T published{0, 0, 1, nullptr, nullptr};
    CCvWebXml second;
    EXPECT_NE(FetchPublishedVocabularyList("user7", &second, u"en", &doc_.m_AdditionalUserNames, &published), CVWEB_OK);
    EXPECT_EQ(published.count, 0);
    const std::string added = cvtest::ReadFile(log).substr(logBefore);
    EXPECT_NE(added.find("ListXml attempt for publisher user7 and prefix abc failed: CvWebError("), std::string::npos)
        << added;
    // The second listing names no prefix, which is why two spaces stand between "prefix" and
    // "failed".
    EXPECT_NE(added.find("ListXml attempt for publisher user7 and prefix  failed: CvWebError("), std::string::npos)
        << added;
}

// The choice lists of the vocabulary and forum dialogs, filled into the core models.
class ChoiceLists : public PublishedVocabularies {
protected:
    static std::vector<std::string> Texts(const CComboBox &combo) {
        std::vector<std::string> out;
        for (int i = 0; i < combo.GetCount(); ++i) {
            std::u16string text;
            combo.GetLBText(i, text);
            out.push_back(cvplat::Utf16ToUtf8(text));
        }
        return out;
    }
    std::uint32_t Languages() const { return CvDbE_LookUpKeyword("languages", doc_.m_nAppVocabRoot, 0, 0, 1); }
    std::uint32_t Language(const char *code) const { return CvDbE_LookUpKeyword(code, Languages(), 0, 0, 1); }
    // A tag of its own vocabulary with a friendly name in each language.
    static perTreenode *Tag(const char *name, const std::vector<const char *> &languages) {
        // Each tag gets a vocabulary of its own, so the strings given to one case cannot show up
        // in another.
        const std::string uri = std::string(CV_VOCABULARY_BASE) + "/u/s/er/user7/" + name + "_01_001.cvtv";
        const std::uint32_t root = Root(name, uri, CV_NS_VOCABULARY);
        perTreenode *record = nullptr;
        std::uint32_t tag = CvDbE_MakeKeywordNode("tag", 0, root, &record, 0, 0, 0, 3);
        // MakeKeywordNode can return 0 and still hand over a node through record, in which case
        // that node's keyword is used.
        tag = tag ? tag : (record ? record->keyword : 0);
        perTreenode *node = CvDbu_GetTS(tag);
        // The order of the languages counts: the translation list shows its rows in the order in
        // which the strings were added.
        for (const char *language : languages)
            CvDb_ChangeFriendlyStringA(node, "text", language, 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
        return node;
    }
    static std::string Forums(const std::vector<std::tuple<int, int, const char *>> &records) {
        std::string items;
        for (const auto &[id, order, title] : records)
            items += "<bbinfo:available_category id='" + std::to_string(id) + "' order='" + std::to_string(order) +
                     "'>" + title + "</bbinfo:available_category>";
        return "<bbinfo:categories xmlns:bbinfo='" CV_VOCABULARY_BASE "/c/v/in/cvinc/bbinfo_01_001.cvtv'>" + items +
               "</bbinfo:categories>";
    }
};

TEST_F(ChoiceLists, TranslationsSelectTheWantedLanguageAndOfferAHoldingBuffer) {
    // The numbers are needed below, because the expected row data is computed from the language
    // keywords.
    const std::uint32_t de = Language("de"), en = Language("en"), fr = Language("fr");
    ASSERT_TRUE(de && en && fr);
    // Without a translation language only the tag's own languages are offered.
    doc_.m_Languages[LANG_TRANSLATION].utf8[0] = '\0';
    // The catalogue knows the region of Austria for this test.
    perTreenode *regionRecord = nullptr;
    // The region is a child keyword of its language, so "de-AT" stands for AT below de, and its
    // row carries AT's number.
    std::uint32_t at = CvDbE_MakeKeywordNode("AT", 0, de, &regionRecord, 0, 0, 0, 3);
    at = at ? at : regionRecord->keyword;

    struct Case {
        const char *name;
        std::vector<const char *> strings;
        const char *wanted;
        // A row's data is the language keyword times 8 plus a value in the low three bits: 7 for a
        // translation, 0 for the holding buffer offered but not yet made. Keyword 50 would give
        // 407 and 400.
        std::vector<DWORD_PTR> data;
        int selected;
    };
    // French is passed as the extra language in each case but shows only when wanted needs it. An
    // exact "de" is selected at row 2 with no extra row. For "de-CH" the nearest is de-AT at row
    // 1, and French follows. "tempfr" adds the buffer row and leaves row 0 selected. A tag without
    // strings gives an empty box and no selection.
    const Case cases[] = {
        {"de over en, de-AT, de", {"en", "de-AT", "de"}, "de", {en * 8 + 7, at * 8 + 7, de * 8 + 7}, 2},
        {"de-AT is a close match for de-CH, the extra language follows",
         {"en", "de-AT"},
         "de-CH",
         {en * 8 + 7, at * 8 + 7, fr * 8 + 7},
         1},
        {"no French holding buffer yet", {"en", "de"}, "tempfr", {en * 8 + 7, de * 8 + 7, fr * 8}, 0},
        {"no strings at all", {}, "de", {}, -1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The names t0, t1 and so on keep the vocabularies of the cases apart.
        perTreenode *tag = Tag(("t" + std::to_string(n++)).c_str(), c.strings);
        ASSERT_NE(tag, nullptr);
        CComboBox combo;
        ListTagTranslations(tag, 0, &doc_, &combo, c.wanted, fr);
        std::vector<DWORD_PTR> data;
        for (int i = 0; i < combo.GetCount(); ++i)
            data.push_back(combo.GetItemData(i));
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(combo.GetCurSel(), c.selected);
    }
    CComboBox combo;
    // The same request as in the third case, here to check how the offered row reads.
    ListTagTranslations(Tag("held", {"en"}), 0, &doc_, &combo, "tempfr", fr);
    // Must hold before row 1 is read below.
    ASSERT_EQ(combo.GetCount(), 2);
    EXPECT_NE(Texts(combo)[1].find("(fr)"), std::string::npos) << Texts(combo)[1];
}

TEST_F(ChoiceLists, PublishedVocabulariesAreListedOnceByNameWithTheirKind) {
    CV_KWLIST_STRUCT_T published{0, 0, 1, nullptr, nullptr};
    // Five files make two rows: the three revisions of abc fall together, the .cvlp file adds
    // none, and trips is a module.
    for (const char *file :
         {"abc_01_001.cvtv", "abc_01_002.cvtv", "abc_01_003.cvtv", "trips_01_001.cvtvm", "abc_01_001.cvlp"})
        CvMarkup_AddString(&published, file);
    CListBox list;
    // The fill has to clear what the list held before, or three rows would be counted.
    list.AddString(u"left over");
    FillMatchingVocabularyList(CV_VOCABULARY_BASE "/u/s/er/user7/", &list, &published);
    ASSERT_EQ(list.GetCount(), 2);
    std::u16string text;
    list.GetText(0, text);
    EXPECT_EQ(text, u"abc");
    // Item data is unsigned, so it is cast to compare with -1, which marks a module below; a
    // vocabulary carries 0.
    EXPECT_EQ(static_cast<INT_PTR>(list.GetItemData(0)), 0);
    list.GetText(1, text);
    EXPECT_EQ(text, u"trips");
    EXPECT_EQ(static_cast<INT_PTR>(list.GetItemData(1)), -1);
    EXPECT_EQ(list.GetSelCount(), 1);
    CvMarkup_FreeKwAllocList(&published);
}

TEST_F(ChoiceLists, TheDefaultVocabularyIsPreselected) {
    const std::string base = std::string(CV_VOCABULARY_BASE) + "/u/s/er/user7/";
    const std::uint32_t first = Root("first", base + "first_01_001.cvtv", CV_NS_VOCABULARY);
    const std::uint32_t second = Root("second", base + "second_01_001.cvtv", CV_NS_VOCABULARY);
    ASSERT_TRUE(first && second);
    Root("module", base + "module_01_001.cvtvm", CV_NS_MODULE);
    CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(20);
    ASSERT_NE(attractor, nullptr);
    // The attractor belongs to the catalogue, so its keyword is put back at the end.
    const std::uint32_t before = attractor->keyword;
    // Each of the two is preferred once. A box that simply selected a fixed row would fail one of
    // the rounds.
    for (const std::uint32_t preferred : {second, first}) {
        attractor->keyword = preferred;
        CComboBox combo;
        FillVocabularyCombo(base.c_str(), &combo, nullptr, "en");
        ASSERT_EQ(combo.GetCount(), 2) << "modules are left out";
        // Without a selection the index would be negative and could not be used to read the row's
        // data below.
        ASSERT_GE(combo.GetCurSel(), 0);
        EXPECT_EQ(combo.GetItemData(combo.GetCurSel()), preferred);
    }
    attractor->keyword = before;
}

TEST_F(ChoiceLists, ForumsShowInOrderOfTheirSortValues) {
    constexpr char kCategoriesPath[] = "/forum/cvxml/list_categories.php";
    // The sort values 10, 20 and 30 decide the order, whatever the sequence in the text. The entry
    // with value 5 gets no row, but it is still among the records, hence three rows and four
    // records.
    const std::string categories = Forums({{3, 30, "Thirty"}, {1, 10, "Ten"}, {6, 5, "Hidden"}, {2, 20, "Twenty"}});
    CV_KWLIST_STRUCT_T records{0, 0, 1, nullptr, nullptr};
    CComboBox combo;
    EXPECT_EQ(FillForumList(&doc_, &combo, 0, 0, &records, categories.c_str(), "user7"), 0);
    EXPECT_EQ(Texts(combo), (std::vector<std::string>{"Ten", "Twenty", "Thirty"}));
    // A row carries the id, not the sort value: "Ten" has sort value 10 and id 1.
    EXPECT_EQ(combo.GetItemData(0), 1u);
    EXPECT_EQ(records.count, 4) << "the records keep the forum's order";
    EXPECT_TRUE(Forum().Requests().empty()) << "cached categories ask nothing";
    ASSERT_GE(doc_.m_ForumCache.count, 1);
    EXPECT_EQ(reinterpret_cast<const char *>(doc_.m_ForumCache.keys[0]), categories);
    // The first record in the text is "Thirty" with id 3, and that id is the result when there is
    // no box to fill.
    EXPECT_EQ(FillForumList(&doc_, nullptr, 0, 0, &records, categories.c_str(), "user7"), 3)
        << "without a combo box: the first record read";

    // The forum keeps asking for a login: one login of this list, one repeat, then nothing.
    Forum().SetReplies({{kCategoriesPath, {Reply("<CVERROR ERRORCODE=\"CVBB_LOGIN_REQUIRED\" />")}},
                        {kLoginPath, {Reply("<SID>S7</SID><email>u@example.org</email><user_id>7</user_id>")}}});
    // Passing no text makes the list ask the forum instead of reading the cached categories.
    EXPECT_EQ(FillForumList(&doc_, &combo, 0, 0, &records, nullptr, "user7"), 0);
    // The three rows from before are gone, so a failed listing does not leave old forums on offer.
    EXPECT_EQ(combo.GetCount(), 0);
    int lists = 0;
    for (const RecordedRequest &r : Forum().Requests())
        lists += r.path == kCategoriesPath;
    // Two rounds of the list, each tried again by the web library after its own login.
    EXPECT_EQ(lists, 4);
    FreeForumRecordList(&records, TRUE);
    EXPECT_EQ(records.count, 0);
}

// The particulars of a vocabulary identifier picture as the catalogue holds them once the picture's
// metadata is read: texts for the texts, numbers for the forum and topic.
class VocabularyIdentifier : public PublishedVocabularies {
protected:
    void SetUp() override {
        PublishedVocabularies::SetUp();
        picture_ = dir_.path() / "id.cvsi";
        // Registers a name only: no picture exists at this path until a test puts one there.
        image_ = CvDbE_SpecifyImageFilenameU(cvplat::Utf8ToUtf16(picture_.string()).c_str(), u'/', 0);
        ASSERT_NE(image_, 0u);
        // A picture without particulars names nothing; asking makes the particulars' keywords.
        EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 1, 0), 0);
        // This has to come after the question above, which creates the keywords looked up here and
        // in Particular.
        const std::uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
        particulars_ = root ? CvDbE_LookUpKeyword("particulars", root, 0, 0, 1) : 0;
        ASSERT_NE(particulars_, 0u);
    }
    void Give(const std::vector<std::pair<const char *, std::string>> &texts, int forum, int topic) {
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (const auto &[name, text] : texts) {
            // One byte more than the text, zero-filled, so the copy ends in a terminator. The tag
            // holds the pointer as an integer, whereas the two ids below are stored as plain
            // numbers.
            auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "test"));
            std::memcpy(copy, text.data(), text.size());
            CvMarkup_AugmentTags(&tags, Particular(name), 0, reinterpret_cast<std::uintptr_t>(copy), 0);
        }
        CvMarkup_AugmentTags(&tags, Particular("forum_id"), 0, static_cast<std::uint64_t>(forum), 0);
        CvMarkup_AugmentTags(&tags, Particular("topic_id"), 0, static_cast<std::uint64_t>(topic), 0);
        // The tags go onto the image here, before the local list is released. Calling Give again,
        // as the last test does, gives the same image new particulars.
        ASSERT_EQ(CvDbE_MoveImage(image_, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
    }
    std::uint32_t Particular(const char *name) {
        const std::uint32_t keyword = CvDbE_LookUpKeyword(name, particulars_, 0, 0, 1);
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_NE(keyword, 0u) << name;
        return keyword;
    }

    std::filesystem::path picture_;
    std::uint32_t image_ = 0, particulars_ = 0;
};

TEST_F(VocabularyIdentifier, AnUnpublishedVocabularyComesFromTheFileBesideThePicture) {
    const std::string uri = CV_VOCABULARY_BASE "/u/s/er/user7/beside_01_001.cvtv";
    Give({{"namespace_uri", uri}, {"preferred_prefix", "beside"}, {"extension", "cvtv"}}, 0, 0);
    EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 1, 0), 0) << "no file beside the picture";
    // The file name is the picture's stem with the extension from the particulars. The temporary
    // stream closes at the end of the statement, so the text is complete before the next call
    // reads it.
    std::ofstream(dir_.path() / "id.cvtv") << Vocabulary("beside", uri, "Omega");
    EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 1, 0), 1);
    EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), 0u) << "a question loads nothing";

    EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 0, 0), 1);
    const std::uint32_t root = CvDbs_GetRoot(uri.c_str());
    ASSERT_NE(root, 0u);
    EXPECT_NE(CvDbE_LookUpKeyword("Omega", root, 0, 0, 1), 0u);
    // The file's vocabulary stays when the forum has nothing newer to give.
    const std::vector<RecordedRequest> requests = Forum().Requests();
    // The single request comes from the installing call; the two questions before it sent nothing.
    // SetUp gave no reply for this path, so the forum has no vocabulary to offer.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kLoadPath);
    EXPECT_EQ(requests[0].Field("prefix"), "beside");
    EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), root);
}

// The particulars as a picture carries them, written by exiftool into its XMP and read by the catalogue's
// metadata reading.
TEST_F(VocabularyIdentifier, ThePictureNamesItsVocabularyThroughItsOwnMetadata) {
    if (!cvtest::HaveTool("convert") || !cvtest::HaveTool("exiftool"))
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    const std::string uri = CV_VOCABULARY_BASE "/u/s/er/user7/carried_01_001.cvtv";
    // convert picks its output format from the file extension, so the picture is made as a .jpg
    // and only later takes the name under which the catalogue knows it.
    const std::filesystem::path config = dir_.path() / "cvsid.config", jpeg = dir_.path() / "id.jpg";
    // Exiftool writes tags of an unknown namespace only after they are declared to it. The closing
    // 1 is needed because the file is Perl and has to end in a true value.
    std::ofstream(config)
        << "%Image::ExifTool::UserDefined = ('Image::ExifTool::XMP::Main' => { cvsid => {\n"
           "  SubDirectory => { TagTable => 'Image::ExifTool::UserDefined::cvsid' } } });\n"
           "%Image::ExifTool::UserDefined::cvsid = (GROUPS => { 0 => 'XMP', 1 => 'XMP-cvsid' },\n"
           "  NAMESPACE => { 'cvsid' => '" CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv' },\n"
           "  particulars => { Writable => 'struct', Struct => { NAMESPACE => 'cvsid',\n"
           "    namespace_uri => { Writable => 'string' }, preferred_prefix => { Writable => 'string' },\n"
           "    extension => { Writable => 'string' }, forum_id => { Writable => 'integer' },\n"
           "    topic_id => { Writable => 'integer' } } });\n1;\n";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "8x8", "xc:gray", jpeg.string()}).exitCode, 0);
    // The -config option must be the first argument for exiftool to heed it. The particulars are
    // written as one structure in braces, with commas between the fields.
    ASSERT_EQ(cvtest::Run({"exiftool", "-config", config.string(), "-q", "-overwrite_original",
                           "-XMP-cvsid:particulars={namespace_uri=" + uri +
                               ",preferred_prefix=carried,extension=cvtv,forum_id=0,topic_id=0}",
                           jpeg.string()})
                  .exitCode,
              0);
    std::filesystem::rename(jpeg, picture_);
    // Here the reading of the file's metadata takes the place of Give: the same particulars reach
    // image_ from the picture itself.
    ASSERT_EQ(
        ParseFileMetadataToDb(image_, cvplat::Utf8ToUtf16(picture_.string()).c_str(), 0, 0, 0, 0, 0, 0, 0, 32, 0, 0),
        0);

    // By now the picture names its vocabulary, but that is not enough while no file lies beside
    // it.
    EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 1, 0), 0) << "no file beside the picture";
    std::ofstream(dir_.path() / "id.cvtv") << Vocabulary("carried", uri, "Sigma");
    EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 1, 0), 1);
    EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), 0u);
    EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 0, 0), 1);
    const std::uint32_t root = CvDbs_GetRoot(uri.c_str());
    ASSERT_NE(root, 0u);
    EXPECT_NE(CvDbE_LookUpKeyword("Sigma", root, 0, 0, 1), 0u);
}

TEST_F(VocabularyIdentifier, AnExtensionOfAnotherKindNamesNoFile) {
    for (const char *extension : {"../x", "sh"}) {
        // With "../x" the name becomes "id.../x", a file x inside a folder called "id...", which
        // is why the parent folder is created first. For "sh" that folder is the test's own and
        // already exists.
        const std::string name = std::string("id.") + extension;
        std::filesystem::create_directories((dir_.path() / name).parent_path());
        // The file is really there for both extensions, so the 0 results below come from the
        // extension and not from a file that could not be found.
        std::ofstream(dir_.path() / name) << "#!/bin/sh\n";
        Give({{"namespace_uri", CV_VOCABULARY_BASE "/u/s/er/user7/other_01_001.cvtv"},
              {"preferred_prefix", "other"},
              {"extension", extension}},
             0, 0);
        EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 1, 0), 0) << extension;
        // The installing call has to decline as the question does, so the check holds whichever of
        // the two is made.
        EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 0, 0), 0) << extension;
    }
}

} // namespace
