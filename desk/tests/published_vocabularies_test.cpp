// Published vocabularies against the fake forum: what the listing and the download ask for each kind of
// namespace root, a signed download read into the catalogue, and the language packs' requests.
#include "controls/error_list_dlg.h"
#include "cvmarkup/authenticators.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvtest/fake_forum_server.h"
#include "cvtest/support.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "metadata/file_compartments.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using webtest::RecordedRequest;
using webtest::Reply;

namespace {

constexpr char kListPath[] = "/forum/cvxml/list.php";
constexpr char kLoadPath[] = "/forum/cvxml/load.php";
constexpr char kLoginPath[] = "/forum/login.php";

std::string Vocabulary(const std::string &prefix, const std::string &uri, const std::string &keyword) {
    const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + own + "' xmlns:cvncs='" + ncs +
           "'>\n<cv:namespace cv:prefix='" + prefix + "' cv:uri='" + uri +
           "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'><cv:element cv:element_name='" + keyword +
           "' cvncs:index='0' cvncs:buttontype='button'><cv:friendly_name><cv:friendly_name_text cv:lang='en'>" +
           keyword + "</cv:friendly_name_text></cv:friendly_name></cv:element></cv:namespace>\n</xml>\n";
}

// Closes each error list the store's reading shows, keeping its text.
struct ErrorLists {
    ErrorLists() {
        QObject::connect(&poll, &QTimer::timeout, &context, [this] {
            if (auto *dlg = dynamic_cast<CErrorListDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
                shown.push_back(cvplat::Utf16ToUtf8(dlg->m_strErrors));
                dlg->EndDialog(IDOK);
            }
        });
        poll.start(10);
    }
    std::vector<std::string> shown;
    QObject context;
    QTimer poll;
};

class PublishedVocabularies : public ::testing::Test {
protected:
    static webtest::FakeForum &Forum() { return webtest::SharedForum(); }
    void SetUp() override {
        CCvWebApp::SetForumBaseUrl(Forum().Base() + "forum/");
        CCvWebUser *user = CCvWebUser::GetInstance(doc_.m_szMachineId);
        user->ResetSession(CVWEB_SESSION_FORUM);
        // A forum session for user7, as a login with the saved password makes it.
        CvMarkup_MakeUriBase("user7", &doc_.m_AdditionalUserNames, 1);
        char *sealed = nullptr;
        CvMarkup_EncryptPassword(doc_.m_szMachineId, "user7", "pass-7", &sealed);
        void *old = reinterpret_cast<void *>(doc_.m_AdditionalUserNames.values[0]); // what the settings gave
        CvMarkup_Free(&old);
        doc_.m_AdditionalUserNames.values[0] = reinterpret_cast<std::uintptr_t>(sealed);
        Forum().SetReplies({{kLoginPath, {Reply("<SID>S7</SID><email>u@example.org</email><user_id>7</user_id>")}}});
        ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "user7"), 1);
        Forum().ClearRequests();
    }
    static std::uint32_t Root(const std::string &prefix, const std::string &uri, int kind) {
        return CvDbs_FindUniverseRootForNamespace(0, prefix.c_str(), uri.c_str(), 0, 0, kind, 0, 0, nullptr, nullptr,
                                                  nullptr);
    }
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
        CvMarkup_xml_sprintf(&xml, "%s", text.c_str());
        EXPECT_EQ(doc_.SignFile(&xml, nullptr, 0, 0, nullptr, 0, 1, 0, "user7", nullptr), 0);
        std::string out(xml.text, xml.used);
        CvMarkup_xml_free(xml.text);
        return out;
    }

    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    cvtest::TempDir dir_{"published"};
    CCorvaneDoc doc_;
    std::u16string folder_ = cvplat::Utf8ToUtf16(dir_.path().string());
    ErrorLists errors_;
};

TEST_F(PublishedVocabularies, AnUnversionedRootIsAskedOfTheMakerAndTheSignedDownloadIsRead) {
    const std::string uri = "http://example.org/ns/plain/";
    const std::uint32_t root = Root("plain", uri, CV_NS_VOCABULARY);
    ASSERT_NE(root, 0u);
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
    EXPECT_EQ(load->Field("major"), "0");
    EXPECT_EQ(load->Field("minor"), "9999");
    EXPECT_NE(CvDbE_LookUpKeyword("Alpha", root, 0, 0, 1), 0u) << "the downloaded vocabulary is in the catalogue";
    EXPECT_TRUE(errors_.shown.empty()) << errors_.shown[0];

    // A download changed after it was signed is refused.
    std::string tampered = Signed(Vocabulary("plain", uri, "Gamma"));
    tampered.replace(tampered.find("Gamma"), 5, "Delta");
    Forum().SetReplies(
        {{kListPath, {Reply("<xml_list></xml_list>")}}, {kLoadPath, {Reply("<payload>" + tampered + "</payload>")}}});
    EXPECT_EQ(doc_.FetchPublishedVocabularies(root, 0, folder_.c_str(), nullptr), 0);
    EXPECT_EQ(CvDbE_LookUpKeyword("Delta", root, 0, 0, 1), 0u);
    ASSERT_EQ(errors_.shown.size(), 1u);
    EXPECT_NE(errors_.shown[0].find("checksum"), std::string::npos) << errors_.shown[0];
}

TEST_F(PublishedVocabularies, ModulesAndQualifierVocabulariesAreAskedByTheirType) {
    struct Case {
        const char *uri;
        const char *type;
        int kind;
    };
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
        ASSERT_EQ(CvMarkup_GetURIInfo(c.uri, minorPosition, minor, &major, name, user, &kind), 1);
        const std::uint32_t root = Root(name, c.uri, c.kind);
        ASSERT_NE(root, 0u) << c.uri;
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
    EXPECT_EQ(doc_.LoadLanguagePack(1, "p", "q", "cv", "en-US", 7, 9), 0);
    const std::optional<RecordedRequest> load = Request(kLoadPath);
    ASSERT_TRUE(load.has_value());
    EXPECT_EQ(load->Field("cvlang"), "en");
    EXPECT_EQ(load->Field("prefix"), "p_q");
    EXPECT_EQ(load->Field("type"), "language pack");
    EXPECT_EQ(load->Field("major"), "1");
    EXPECT_EQ(load->Field("minor"), "9999");

    Forum().ClearRequests();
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
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    doc_.m_nLastUpdateDate = 12345;
    Forum().SetReplies({{kQueryPath, {Reply("<CVERROR ERRORCODE=\"CVBB_LOGIN_FAILED\" />")}}});
    doc_.OnGetDatabaseUpdates();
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
    doc_.OnGetDatabaseUpdates();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_NE(doc_.m_nLastUpdateDate, 12345u);
    cvgui::SetMessageBoxHook({});
}

// The particulars of a vocabulary identifier picture as the catalogue holds them once the picture's
// metadata is read: texts for the texts, numbers for the forum and topic.
class VocabularyIdentifier : public PublishedVocabularies {
protected:
    void SetUp() override {
        PublishedVocabularies::SetUp();
        picture_ = dir_.path() / "id.cvsi";
        image_ = CvDbE_SpecifyImageFilenameU(cvplat::Utf8ToUtf16(picture_.string()).c_str(), u'/', 0);
        ASSERT_NE(image_, 0u);
        // A picture without particulars names nothing; asking makes the particulars' keywords.
        EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 1, 0), 0);
        const std::uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
        particulars_ = root ? CvDbE_LookUpKeyword("particulars", root, 0, 0, 1) : 0;
        ASSERT_NE(particulars_, 0u);
    }
    void Give(const std::vector<std::pair<const char *, std::string>> &texts, int forum, int topic) {
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (const auto &[name, text] : texts) {
            auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "test"));
            std::memcpy(copy, text.data(), text.size());
            CvMarkup_AugmentTags(&tags, Particular(name), 0, reinterpret_cast<std::uintptr_t>(copy), 0);
        }
        CvMarkup_AugmentTags(&tags, Particular("forum_id"), 0, static_cast<std::uint64_t>(forum), 0);
        CvMarkup_AugmentTags(&tags, Particular("topic_id"), 0, static_cast<std::uint64_t>(topic), 0);
        ASSERT_EQ(CvDbE_MoveImage(image_, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
    }
    std::uint32_t Particular(const char *name) {
        const std::uint32_t keyword = CvDbE_LookUpKeyword(name, particulars_, 0, 0, 1);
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
    std::ofstream(dir_.path() / "id.cvtv") << Vocabulary("beside", uri, "Omega");
    EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 1, 0), 1);
    EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), 0u) << "a question loads nothing";

    EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 0, 0), 1);
    const std::uint32_t root = CvDbs_GetRoot(uri.c_str());
    ASSERT_NE(root, 0u);
    EXPECT_NE(CvDbE_LookUpKeyword("Omega", root, 0, 0, 1), 0u);
    EXPECT_TRUE(Forum().Requests().empty()) << "an unpublished vocabulary is not asked of the forum";
}

// The particulars as a picture carries them, written by exiftool into its XMP and read by the catalogue's
// metadata reading.
TEST_F(VocabularyIdentifier, ThePictureNamesItsVocabularyThroughItsOwnMetadata) {
    if (!cvtest::HaveTool("convert") || !cvtest::HaveTool("exiftool"))
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    const std::string uri = CV_VOCABULARY_BASE "/u/s/er/user7/carried_01_001.cvtv";
    const std::filesystem::path config = dir_.path() / "cvsid.config", jpeg = dir_.path() / "id.jpg";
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
    ASSERT_EQ(cvtest::Run({"exiftool", "-config", config.string(), "-q", "-overwrite_original",
                           "-XMP-cvsid:particulars={namespace_uri=" + uri +
                               ",preferred_prefix=carried,extension=cvtv,forum_id=0,topic_id=0}",
                           jpeg.string()})
                  .exitCode,
              0);
    std::filesystem::rename(jpeg, picture_);
    ASSERT_EQ(
        ParseFileMetadataToDb(image_, cvplat::Utf8ToUtf16(picture_.string()).c_str(), 0, 0, 0, 0, 0, 0, 0, 32, 0, 0),
        0);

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
        const std::string name = std::string("id.") + extension;
        std::filesystem::create_directories((dir_.path() / name).parent_path());
        std::ofstream(dir_.path() / name) << "#!/bin/sh\n";
        Give({{"namespace_uri", CV_VOCABULARY_BASE "/u/s/er/user7/other_01_001.cvtv"},
              {"preferred_prefix", "other"},
              {"extension", extension}},
             0, 0);
        EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 1, 0), 0) << extension;
        EXPECT_EQ(doc_.InstallVocabularyFromCvsi(image_, 0, 0), 0) << extension;
    }
}

} // namespace
