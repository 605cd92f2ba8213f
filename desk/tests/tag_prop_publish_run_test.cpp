// The publishing run: a module saved as a signed file with its search-info picture beside it (read back by
// xmllint, exiftool, jpeginfo, cvprobe and the document's loader), the forum post that edits the post of an
// older minor or opens a new topic, the "already present" reload, language packs, and the refusals.
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvstore/catalogue.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "dialog_answer.h"
#include "file_dialog_typing.h"
#include "publish_page_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace publishtest;
using desktest::ForumTest;

constexpr char kQueryPath[] = "/forum/cvxml/query_posted.php";
constexpr char kPostingPath[] = "/forum/posting.php";
constexpr char kUploadPath[] = "/forum/cvxml/search_info_upload.php";
const std::string kNoPost = "<no_post_found>";
// One reply serves the three requests of a post: removing the old file, adding the new one, submitting.
const std::string kPosted = "<input name=\"attachment_list[]\" value=\"att_1\"/>"
                            "<input name=\"filetime_list[]\" value=\"1700000000\"/>"
                            "<input name=\"filesize_list[]\" value=\"99\"/><success>";

// The forum's answer to a query that finds a post. The forum number decides whether the run may
// edit that post, and the description comes back as the message of the edit.
std::string PostFound(int forum, int post, const std::string &description) {
    return "<post_id>" + std::to_string(post) + "</post_id><forum_id>" + std::to_string(forum) +
           "</forum_id><description>" + description + "</description><attachment>files/old</attachment>";
}

// The forum's submitted posts (not the attachment steps).
std::vector<webtest::RecordedRequest> Submitted() {
    // Picks the last step of each post by its "Submit" field, so the count equals the number of
    // finished posts, whatever steps came before.
    std::vector<webtest::RecordedRequest> out;
    for (const webtest::RecordedRequest &r : ForumTest::Requests(kPostingPath))
        if (r.Field("post") == "Submit")
            out.push_back(r);
    return out;
}

// Runs the page over one offered vocabulary at a time against scripted forum replies. Message
// boxes are collected in boxes_, so a test can check both that nothing was said and what was said.
class PublishRun : public PublishPage {
protected:
    void SetUp() override {
        PublishPage::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        doc_.signOffline = true;
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.push_back(cvplat::Utf16ToUtf8(std::u16string(text)));
            return IDOK;
        });
    }
    void TearDown() override {
        CvMarkup_FreeKwList(&publishables_);
        PublishPage::TearDown();
    }
    // Offers the module alone in the page's list.
    void Offer(perTreenode *root) {
        // The old entries go first, so a test that loops over cases still has exactly one row in
        // the list on each pass.
        CvMarkup_FreeKwList(&publishables_);
        CvMarkup_ModifyKwList(&publishables_, root->keyword, 0, CV_KW_APPEND, "test");
        page_.m_pPublishables = &publishables_;
    }
    // The public destination with the forum Birds (32) chosen as the user chooses it.
    static void ChoosePublicBirds(Page &page) {
        // Choosing the public destination fetches the forum lists, so this click must come before
        // Birds can be chosen. The ASSERT below leaves this helper only; the calling lambda goes
        // on.
        desktest::Click(page, Page::IDC_PUBLIC);
        Choose(page.m_wndForum, "Birds");
        ASSERT_EQ(page.m_nChosenForumId, 32);
    }
    void ForumReplies(std::vector<Reply> queries, std::vector<Reply> posts, Reply upload = Reply("<success>")) {
        // Replies belong to a path and are used in turn, and the last one goes on serving: a
        // single posted reply answers all the steps of a post, while three query replies answer
        // three different queries.
        Forum().SetReplies({{desktest::kLoginPath, {desktest::LoginReply("S7")}},
                            {kCategoriesPath, {Categories()}},
                            {kForumsPath, {Forums()}},
                            {kQueryPath, std::move(queries)},
                            {kPostingPath, std::move(posts)},
                            {kUploadPath, {std::move(upload)}}});
        Forum().ClearRequests();
    }
    static CV_NAMESPACE_RECORD &Record(perTreenode *root) {
        // The node must be a vocabulary's root with a record; the pointer is used without a check.
        return *static_cast<CV_NAMESPACE_RECORD *>(root->namespace_record);
    }

    cvtest::TempDir dir_{"publish_run"};
    CV_KWLIST_STRUCT_T publishables_{0, 0, 1, nullptr, nullptr};
    std::vector<std::string> boxes_;
};

TEST_F(PublishRun, ASavedModuleAndItsSearchInfoPictureAreReadByTheToolsAndTheLoader) {
    perTreenode *trips = Vocabulary("user7", "trips", 1, 'm');
    ASSERT_NE(trips, nullptr);
    ASSERT_TRUE(trips->node_flags2 & CV_NF2_IS_MODULE);
    Child(trips->keyword, "lakes");
    const std::string uri = CvDbu_GetURI(trips->keyword);
    // With the clock fixed, the stored publishing time can be compared exactly. The override is
    // global, so it is set back to 0 after the run; an ASSERT failing inside the lambda does not
    // skip that.
    const std::uint64_t runTime = CvMarkup_ParseDate("2026-06-01T08:00:00", CV_DATE_ISO, 0, 0);
    CvMarkup_SetOverrideNow(runTime);
    Offer(trips);
    // The picture takes the module's name with another extension: trips, major 1 in two digits and
    // minor 1 in three give trips_01_001.
    const fs::path module = dir_.path() / "trips_01_001.cvtvm", picture = dir_.path() / "trips_01_001.cvsi";
    Run(nullptr, [&](Page &page) {
        // The signed local save is the choice the page opens with, so no destination is clicked
        // here.
        ASSERT_TRUE(Checked(page.m_wndLocalSigned));
        bool typed = false;
        desktest::TypeIntoFileDialog(module, typed);
        desktest::Click(page, Page::IDC_PUBLISH_NOW);
        EXPECT_TRUE(typed);
        // The Cancel button's caption changes to "Done" after a successful run; the refusal tests
        // below find it still "Cancel".
        EXPECT_EQ(Text(page.m_wndCancel), "Done");
    });
    CvMarkup_SetOverrideNow(0);
    // The streamed front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    ASSERT_TRUE(fs::exists(module));
    ASSERT_TRUE(fs::exists(picture));
    EXPECT_EQ(CTagPropPublish::LastPublishedTime(Record(trips)), runTime);
    // The vocabulary attractor remembers the folder the file went into.
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(22);
    ASSERT_NE(attractor, nullptr);
    ASSERT_NE(attractor->folder_path, nullptr);
    EXPECT_EQ(fs::path(cvplat::Utf16ToUtf8(attractor->folder_path)), dir_.path());

    // xmllint checks here that the file is well formed, not that it fits a schema; jpeginfo -c
    // checks the picture's data for errors.
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", module.string()}).exitCode, 0);
    EXPECT_EQ(cvtest::Run({"jpeginfo", "-c", picture.string()}).exitCode, 0);
    const cvtest::RunResult exif = cvtest::Run({"exiftool", "-a", "-G1", picture.string()});
    EXPECT_EQ(exif.exitCode, 0);
    EXPECT_NE(exif.out.find("JPEG"), std::string::npos) << exif.out;
    const cvtest::RunResult own = cvtest::Run({std::string(CV_INSTALL_DIR) + "/cvprobe", picture.string()});
    EXPECT_NE(own.out.find("cv:cvmd"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("plain_authenticator"), std::string::npos) << "the description is signed";
    EXPECT_NE(own.out.find("trips"), std::string::npos) << own.out;

    // Again into the same folder: the overwrite question is answered Replace, and the picture is made anew.
    ASSERT_TRUE(cvtest::WriteFile(picture, "not a picture"));
    desktest::DialogAnswer replace(IDOK);
    replace.tries = 3000; // the file dialog comes first
    Run(nullptr, [&](Page &page) {
        bool typed = false;
        desktest::TypeIntoFileDialog(module, typed);
        desktest::Click(page, Page::IDC_PUBLISH_NOW);
    });
    // One question for two existing files: the user is asked about the module, and the picture is
    // replaced without a word.
    EXPECT_EQ(replace.seen, 1);
    EXPECT_NE(cvplat::Utf16ToUtf8(replace.question).find("\"trips_01_001.cvtvm\""), std::string::npos);
    EXPECT_EQ(cvtest::Run({"jpeginfo", "-c", picture.string()}).exitCode, 0);

    // The catalogue as last saved, which never held the module, gets the module's root and its tag back
    // from the saved file.
    // A second load in one document: the lists of the first are let go, as the document's end would.
    CvDbE_FreeListOfLists(&doc_.m_pChartLists);
    CvMarkup_FreeKwAllocList(&doc_.m_CatalogueTexts);
    ASSERT_EQ(doc_.LoadDatabase(), 0);
    // The root must be missing at this point, or finding it after the load would prove nothing
    // about the file.
    ASSERT_EQ(CvDbs_GetRoot(uri.c_str()), 0u);
    int root = 0;
    ASSERT_EQ(doc_.LoadVocabularyFile(cvplat::Utf8ToUtf16(module.string()).c_str(), u"trips", 0, &root), 0);
    // After the reload the module is looked up by its URI, which was copied into a string earlier;
    // the node pointer of before is not used again.
    const std::uint32_t back = CvDbs_GetRoot(uri.c_str());
    ASSERT_NE(back, 0u);
    EXPECT_NE(CvDbE_LookUpKeyword("lakes", back, 0, 0, 1), 0u);
}

TEST_F(PublishRun, AForumPostEditsThePostItFindsInTheChosenForumElseOpensANewTopic) {
    // The two modes name their target differently: editpost sends the post's number in "p",
    // newtopic the forum's number in "f". Post 77 counts only when it lies in the chosen forum 32;
    // found in 31 it is passed over.
    const struct {
        const char *name;
        int postForum;
        const char *mode, *idField, *id;
    } cases[] = {
        {"same forum", 32, "editpost", "p", "77"},
        {"another forum", 31, "newtopic", "f", "32"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a vocabulary of its own, so what the first run recorded about its post
        // cannot influence the second.
        perTreenode *trips = Vocabulary("user7", c.postForum == 32 ? "trips" : "walks", 3, 'm');
        ASSERT_NE(trips, nullptr);
        Offer(trips);
        boxes_.clear();
        // Minor 3 has no post and neither has minor 0; the post lives under minor 2.
        ForumReplies({Reply(kNoPost), Reply(kNoPost), Reply(PostFound(c.postForum, 77, "trips as before"))},
                     {Reply(kPosted)});
        Run(nullptr, [&](Page &page) {
            ChoosePublicBirds(page);
            // Drops the login and list requests made while choosing, so the log checked below
            // holds the run alone.
            Forum().ClearRequests();
            desktest::Click(page, Page::IDC_PUBLISH_NOW);
        });
        EXPECT_TRUE(boxes_.empty()) << boxes_.front();
        const auto posts = Submitted();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].Field("mode"), c.mode);
        EXPECT_EQ(posts[0].Field(c.idField), c.id);
        // The edited post moves up to the version being published, 3, although it was found under
        // minor 2.
        EXPECT_EQ(posts[0].Field("minor"), "3");
        // An edit keeps the description the query returned, while a new topic gets a generated
        // text. rfind with start 0 that returns 0 means "begins with".
        if (std::string(c.mode) == "editpost")
            EXPECT_EQ(posts[0].Field("message"), "trips as before");
        else
            EXPECT_EQ(posts[0].Field("message").value_or("").rfind("This is a module which installs at ", 0), 0u);
        const auto uploads = ForumTest::Requests(kUploadPath);
        ASSERT_EQ(uploads.size(), 1u);
        ASSERT_NE(uploads[0].Part("fileupload"), nullptr);
        // More than five characters: the name is longer than a bare extension such as .cvsi.
        EXPECT_EQ(uploads[0].Part("fileupload")->filename.value_or("").size() > 5, true);
        // The order: the post first, then its picture.
        const auto all = Forum().Requests();
        const auto posted =
            std::find_if(all.begin(), all.end(), [](const auto &r) { return r.Field("post") == "Submit"; });
        const auto uploaded = std::find_if(all.begin(), all.end(), [](const auto &r) { return r.path == kUploadPath; });
        EXPECT_LT(posted - all.begin(), uploaded - all.begin());
        EXPECT_EQ(Record(trips).version4[0], 1);
        EXPECT_EQ(Record(trips).version4[1], 3);
        // The record keeps the chosen forum, 32, also in the case where the older post was found
        // in 31.
        EXPECT_EQ(CTagPropPublish::LastForumId(Record(trips)), 32);
    }
}

TEST_F(PublishRun, AlreadyPresentReloadsAndPostsANewVersionAtMostThreeTimesOver) {
    // A run makes one attempt and up to three more. One refusal gives two attempts and a post;
    // four refusals use up all four attempts, so the good reply queued fifth is not reached.
    const struct {
        const char *name;
        int refusals;
        std::size_t posts;
        bool fails;
    } cases[] = {{"once", 1, 2, false}, {"four times", 4, 4, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        perTreenode *root = Vocabulary("user7", c.fails ? "rivers" : "hills", 1);
        ASSERT_NE(root, nullptr);
        Offer(root);
        boxes_.clear();
        std::vector<Reply> posts(static_cast<std::size_t>(c.refusals), Reply("<error><CVXML_ALREADY_PRESENT></error>"));
        posts.emplace_back(kPosted);
        ForumReplies({Reply(kNoPost)}, posts);
        Run(nullptr, [&](Page &page) {
            ChoosePublicBirds(page);
            Forum().ClearRequests();
            desktest::Click(page, Page::IDC_PUBLISH_NOW);
        });
        // Each refusal comes at the first step of a post, adding the file.
        std::vector<std::string> minors;
        // Only the step that adds the file carries "minor" as a multipart part, so this collects
        // one entry per attempt, and a finished post with its further steps still counts once.
        for (const webtest::RecordedRequest &r : ForumTest::Requests(kPostingPath))
            if (const webtest::RecordedPart *part = r.Part("minor"))
                minors.push_back(part->value);
        ASSERT_EQ(minors.size(), c.posts) << (boxes_.empty() ? "" : boxes_.front());
        if (!c.fails) {
            EXPECT_EQ(minors, (std::vector<std::string>{"1", "2"})) << "a new version after the reload";
            EXPECT_EQ(Submitted().size(), 1u);
            EXPECT_TRUE(boxes_.empty()) << boxes_.front();
        } else {
            EXPECT_TRUE(Submitted().empty());
            ASSERT_FALSE(boxes_.empty());
            EXPECT_EQ(boxes_[0].rfind("There was a problem posting to the server.", 0), 0u) << boxes_[0];
            // Without a post there is nothing to attach a picture to, so the run ends before the
            // upload.
            EXPECT_TRUE(ForumTest::Requests(kUploadPath).empty());
        }
    }
}

TEST_F(PublishRun, LanguagePacksGoOnePerChosenLanguageUnderTheUsersPrefix) {
    perTreenode *trips = Vocabulary("user7", "trips", 1);
    ASSERT_NE(trips, nullptr);
    const std::uint32_t languages = Languages();
    perTreenode *tag = CvDbu_GetTS(Child(trips->keyword, "lake"));
    ASSERT_TRUE(languages && tag);
    for (const char *language : {"de", "fr"}) {
        ASSERT_NE(Child(languages, language), 0u);
        // A friendly name in each language is what makes the page list that language; the keywords
        // under "languages" alone are not what the vocabulary is translated into.
        CvDb_ChangeFriendlyStringA(tag, language, language, 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    }
    Offer(trips);
    ForumReplies({Reply(kNoPost)}, {Reply(kPosted)});
    Run(nullptr, [&](Page &page) {
        // Both languages are listed and selected on opening, so choosing language packs is enough
        // to publish the two.
        ASSERT_EQ(page.m_languageModel.GetCount(), 2);
        desktest::Click(page, Page::IDC_LANG_PACKS_ONLY);
        ASSERT_TRUE(Checked(page.m_wndLangPacksOnly));
        ChoosePublicBirds(page);
        Forum().ClearRequests();
        desktest::Click(page, Page::IDC_PUBLISH_NOW);
    });
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    const auto posts = Submitted();
    ASSERT_EQ(posts.size(), 2u);
    std::vector<std::string> codes;
    for (const auto &post : posts) {
        // A pack goes out under the user's name, an underscore and the vocabulary's prefix, so
        // user7 and trips give user7_trips, while the full vocabulary is posted under its own
        // prefix.
        EXPECT_EQ(post.Field("prefix"), "user7_trips");
        EXPECT_EQ(post.Field("type").has_value(), true);
        codes.push_back(post.Field("cvlang").value_or(""));
    }
    // Sorted before the compare: the order in which the packs are sent is not part of the check.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"de", "fr"}));
    EXPECT_EQ(ForumTest::Requests(kUploadPath).size(), 2u);
}

TEST_F(PublishRun, RefusedSigningNoForumOrNoLanguageSendsNothingAndSaysSo) {
    perTreenode *trips = Vocabulary("user7", "trips", 1);
    ASSERT_NE(trips, nullptr);
    Offer(trips);
    const struct {
        // Each case spoils one precondition after a complete and valid choice, so the message can
        // only come from that one.
        const char *name;
        bool refuse;
        std::function<void(Page &)> step;
        const char *said;
    } cases[] = {
        {"signing refused", true, [](Page &) {}, "The vocabulary could not be signed."},
        {"no forum", false, [](Page &page) { page.m_nChosenForumId = -1; }, "Choose the forum to publish to."},
        {"language packs without a language", false,
         [](Page &page) {
             // The language check is on when languages are listed, so one click clears it and
             // leaves the pack choice with no language.
             desktest::Click(page, Page::IDC_LANG_PACKS_ONLY);
             desktest::Click(page, Page::IDC_LANGUAGE_CHECK);
             ASSERT_TRUE(Checked(page.m_wndLangPacksOnly));
             ASSERT_FALSE(Checked(page.m_wndLanguageCheck));
         },
         "Choose the languages whose language packs to publish."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        // Counted from the signings so far, so earlier cases do not matter: after 4 signings,
        // number 5 is the first refused.
        doc_.refuseFrom = c.refuse ? doc_.signings + 1 : 0;
        ForumReplies({Reply(kNoPost)}, {Reply(kPosted)});
        Run(nullptr, [&](Page &page) {
            ChoosePublicBirds(page);
            c.step(page);
            Forum().ClearRequests();
            desktest::Click(page, Page::IDC_PUBLISH_NOW);
            EXPECT_EQ(Text(page.m_wndStatus), "Done publishing selected modules.");
            EXPECT_EQ(Text(page.m_wndCancel), "Cancel");
        });
        // Not even the query for an older post goes out: signing, forum and languages are settled
        // before the first request.
        EXPECT_TRUE(Forum().Requests().empty()) << Forum().Requests().front().path;
        // The cause comes first and the general failure second; the caller of the run adds the
        // second whatever the cause was.
        ASSERT_EQ(boxes_.size(), 2u);
        EXPECT_EQ(boxes_[0], c.said);
        EXPECT_EQ(boxes_[1], "Failed to publish the selected vocabulary module.");
    }
}

TEST_F(PublishRun, AFailedPictureUploadIsToldAndThePostStaysRecorded) {
    perTreenode *trips = Vocabulary("user7", "trips", 2);
    ASSERT_NE(trips, nullptr);
    Offer(trips);
    // The post gets its success replies and only the picture's upload fails, which separates the
    // two halves of a publication.
    ForumReplies({Reply(kNoPost)}, {Reply(kPosted)}, Reply("<CVERROR ERRORCODE=\"CVBB_UPLOAD_FAILED\" />"));
    const std::uint64_t runTime = CvMarkup_ParseDate("2026-07-01T09:30:00", CV_DATE_ISO, 0, 0);
    CvMarkup_SetOverrideNow(runTime);
    Run(nullptr, [&](Page &page) {
        ChoosePublicBirds(page);
        desktest::Click(page, Page::IDC_PUBLISH_NOW);
    });
    CvMarkup_SetOverrideNow(0);
    // Only the posting and upload paths are counted, so the login and list requests of choosing
    // the forum, not cleared here, do no harm.
    ASSERT_EQ(Submitted().size(), 1u);
    ASSERT_EQ(ForumTest::Requests(kUploadPath).size(), 1u);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0], "There was a problem publishing. Error: Unable to upload XML component file.");
    // The post exists: a retry edits it.
    EXPECT_EQ(CTagPropPublish::LastPublishedTime(Record(trips)), runTime);
    // Version, forum and time are recorded once the post is in, although the run as a whole
    // reports a failure.
    EXPECT_EQ(Record(trips).version4[1], 2);
    EXPECT_EQ(CTagPropPublish::LastForumId(Record(trips)), 32);
}

TEST_F(PublishRun, ATemporaryFileNamedFromAPrefixThatLeadsOutStaysInTheLogFolder) {
    // A vocabulary whose URI is no vocabulary URI: its name, the component prefix, is its root's name.
    const std::uint32_t odd = CvDbs_FindUniverseRootForNamespace(0, "../x", "urn:example:odd", 0, 0, CV_NS_VOCABULARY,
                                                                 0, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(odd, 0u);
    Offer(CvDbu_GetTS(odd));
    ForumReplies({Reply(kNoPost)}, {Reply(kPosted)});
    // A path with a slash at its end has no file name, and its parent is the folder itself:
    // "/a/log/" gives "/a/log". That slash is taken off first, so the next parent_path yields the
    // folder beside which the log folder lies.
    fs::path logRoot(CvMarkup_GetLogRoot());
    if (!logRoot.has_filename())
        logRoot = logRoot.parent_path();
    // A file of the user's beside the log folder, where "../x" would lead.
    const fs::path outside = logRoot.parent_path() / "x";
    ASSERT_TRUE(cvtest::WriteFile(outside, "the user's own"));
    Run(nullptr, [&](Page &page) {
        // As its moderator: the vocabulary itself, not its language packs.
        desktest::Click(page, Page::IDC_MODERATOR);
        ChoosePublicBirds(page);
        Forum().ClearRequests();
        desktest::Click(page, Page::IDC_PUBLISH_NOW);
    });
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    const auto posts = Submitted();
    ASSERT_EQ(posts.size(), 1u);
    // The forum gets the prefix unchanged; only the name of the file made from it is cut down, to
    // "x".
    EXPECT_EQ(posts[0].Field("prefix"), "../x");
    // The value comes from the forum's reply to the file step, where attachment_list[] holds
    // att_1, and is sent back with the submit.
    EXPECT_EQ(posts[0].Field("filename_list[]"), "att_1");
    std::string uploaded;
    for (const webtest::RecordedRequest &r : ForumTest::Requests(kPostingPath))
        if (const webtest::RecordedPart *part = r.Part("fileupload"))
            uploaded = part->filename.value_or("");
    EXPECT_EQ(uploaded, "x");
    EXPECT_EQ(cvtest::ReadFile(outside), "the user's own");
    // This file lies beside the log folder, so the test takes it away itself.
    fs::remove(outside);
    EXPECT_FALSE(fs::exists(logRoot / "x")) << "the temporary file goes with its pass";
}

} // namespace
