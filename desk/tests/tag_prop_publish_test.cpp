// The publishing page against the fake forum: the particulars and languages of the node it loads, the role
// and identity choices, the five destinations with their forum lists and the request log they leave, what
// a second run of the same page keeps, the tool tips; and the page in the running program over the tagging
// fixture's own vocabulary, grabbed to a PNG.
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/uri_info.h"
#include "cvtest/gui.h"
#include "document/corvanedoc.h"
#include "file_dialog_typing.h"
#include "forum_identity.h"
#include "publish_page_fixture.h"
#include "tagging_fixture.h"
#include "vocabweb/catalogue_tips.h"
#include "vocabweb/corvane_login_dlg.h"
#include "vocabweb/tag_prop_publish.h"

#include <QComboBox>
#include <QEventLoop>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace publishtest;
using desktest::ForumTest;

// Gives one tag texts in French and in Canadian French and looks at which language rows the page
// makes of them.
TEST_F(PublishPage, TheVocabularysLanguagesAreListedOnceEachAndAllSelected) {
    const std::uint32_t languages = Languages();
    ASSERT_NE(languages, 0u);
    const std::uint32_t fr = Child(languages, "fr");
    // A region of French, and a keyword that merely looks like one, straight under "languages".
    const std::uint32_t ca = Child(fr, "CA");
    // The language fr-CA can be reached two ways, as CA below fr and as a single keyword of that
    // spelling; the row must point to the first.
    ASSERT_TRUE(fr && ca && Child(languages, "fr-CA"));
    perTreenode *tag = CvDbu_GetTS(Child(own_->keyword, "heron"));
    ASSERT_NE(tag, nullptr);
    for (const char *language : {"fr", "fr-CA"})
        CvDb_ChangeFriendlyStringA(tag, "texte", language, 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);

    Run(own_, [&](Page &page) {
        CListBox &list = page.m_languageModel;
        // A multiset keeps doubles, so a language listed twice fails the compare; the set of item
        // data then shows which keyword each row stands for.
        std::multiset<std::string> rows;
        std::set<DWORD_PTR> data;
        for (int i = 0; i < list.GetCount(); ++i) {
            std::u16string text;
            list.GetText(i, text);
            rows.insert(cvplat::Utf16ToUtf8(text));
            data.insert(list.GetItemData(i));
        }
        EXPECT_EQ(rows, (std::multiset<std::string>{"fr", "fr-CA"}));
        EXPECT_EQ(data, (std::set<DWORD_PTR>{fr, ca}));
        EXPECT_EQ(list.GetSelCount(), list.GetCount());
        // Never published, installed minor 0: those fields stay empty.
        EXPECT_EQ(Text(page.m_wndPublishedVersion), "");
        EXPECT_EQ(Text(page.m_wndPublishedDate), "");
        EXPECT_EQ(Text(page.m_wndInstalledVersion), "");
        EXPECT_EQ(Text(page.m_wndUri), CvDbu_GetURI(own_->keyword));
        EXPECT_EQ(Text(page.m_wndModeratorId), "user7");
        EXPECT_EQ(Text(page.m_wndPrefix), "birds");
    });
}

TEST_F(PublishPage, TheLastPublishedTimeShowsInTheDocumentsZone) {
    auto *record = static_cast<CV_NAMESPACE_RECORD *>(own_->namespace_record);
    ASSERT_NE(record, nullptr);
    const std::uint64_t time = CvMarkup_ParseDate("2026-03-15T10:20:30", CV_DATE_ISO, 0, 0);
    ASSERT_NE(time, 0u);
    // Published and installed version are separate fields: version4 with 1 and 4 shows as 01_004,
    // loaded_version with 1 and 3 as 01_003.
    Page::SetLastPublishedTime(*record, time);
    record->version4[0] = 1;
    record->version4[1] = 4;
    record->loaded_version[0] = 1;
    record->loaded_version[1] = 3;
    doc_.m_nDateFormat = CV_DATE_ISO_ZONE;
    // Index 24 is UTC; each step below it half an hour west.
    const struct {
        int zone;
        const char *shown;
    } cases[] = {{21, "2026-03-15T08:50:30-01:30"}, {23, "2026-03-15T09:50:30-00:30"}, {24, "2026-03-15T10:20:30"}};
    // Zone 21 is three steps below 24, an hour and a half: 10:20:30 becomes 08:50:30 with -01:30.
    // Zone 23 is one step, 09:50:30 with -00:30.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        doc_.m_nLocalTimeZone = c.zone;
        Run(own_, [&](Page &page) {
            // Only the beginning is compared; for zone 24 whatever follows the seconds is left
            // open.
            EXPECT_EQ(Text(page.m_wndPublishedDate).rfind(c.shown, 0), 0u) << Text(page.m_wndPublishedDate);
            EXPECT_EQ(Text(page.m_wndPublishedVersion), "01_004");
            EXPECT_EQ(Text(page.m_wndInstalledVersion), "01_003");
        });
    }
}

// Follows the role buttons through the three things that move them: who moderates the vocabulary,
// which identity is chosen and where it is to go.
TEST_F(PublishPage, TheRoleFollowsOwnershipIdentityAndDestination) {
    Run(own_, [&](Page &page) {
        // At opening no row carries the moderator label; after a login the vocabulary's moderator does.
        EXPECT_EQ(Rows(page.m_identityModel), (std::vector<std::string>{"user7", "user8"}));
        EXPECT_TRUE(Checked(page.m_wndModerator));
        EXPECT_TRUE(page.m_wndLangPacksOnly.IsWindowEnabled());
        desktest::Click(page, Page::IDC_LOGIN);
        EXPECT_EQ(Rows(page.m_identityModel), (std::vector<std::string>{"user7 (Moderator)", "user8"}));
        EXPECT_NE(Text(page.m_wndLoginStatus).find("user7"), std::string::npos) << Text(page.m_wndLoginStatus);

        // Another identity than the moderator publishes language packs only.
        Choose(page.m_wndIdentities, "user8");
        EXPECT_TRUE(Checked(page.m_wndLangPacksOnly));
        EXPECT_FALSE(page.m_wndLangPacksOnly.IsWindowEnabled());
        // FALSE asks for the identity that publishes, TRUE for the vocabulary's moderator; with
        // user8 chosen the two differ.
        EXPECT_EQ(page.GetPublisherId(own_, FALSE), "user8");
        EXPECT_EQ(page.GetPublisherId(own_, TRUE), "user7");
        // The row is chosen by its full text, which since the login includes the moderator label.
        Choose(page.m_wndIdentities, "user7 (Moderator)");
        EXPECT_TRUE(page.m_wndLangPacksOnly.IsWindowEnabled());
    });
    Run(other_, [&](Page &page) {
        EXPECT_TRUE(Checked(page.m_wndContributor)) << "another user's vocabulary";
        EXPECT_TRUE(Checked(page.m_wndLangPacksOnly));
        EXPECT_FALSE(page.m_wndFullVocabulary.IsWindowEnabled());
        // The role may be claimed for another user's vocabulary, but the public destination takes
        // it back, so the order of these two clicks matters.
        desktest::Click(page, Page::IDC_MODERATOR);
        ASSERT_TRUE(Checked(page.m_wndModerator));
        desktest::Click(page, Page::IDC_PUBLIC);
        EXPECT_FALSE(Checked(page.m_wndModerator));
        EXPECT_TRUE(Checked(page.m_wndContributor)) << "public switches to the contributor";
    });
}

// Counts the requests on each path to see what the page fetches and what it keeps, first within
// one run and then in a second run of the same page.
TEST_F(PublishPage, PublicFetchesCategoriesAndEachNewCategorysForumsOnce) {
    Run(own_, [&](Page &page) {
        desktest::Click(page, Page::IDC_PUBLIC);
        EXPECT_EQ(Rows(page.m_categoryModel), (std::vector<std::string>{"Animals", "Places"}));
        EXPECT_EQ(page.m_categoryModel.GetCurSel(), 0);
        EXPECT_EQ(Rows(page.m_forumModel), (std::vector<std::string>{"Birds", "Mammals"}));
        EXPECT_TRUE(page.m_wndCategory.IsWindowEnabled());
        EXPECT_EQ(Text(page.m_wndPublishNow), "Publish Now");
        ASSERT_EQ(ForumTest::Requests(kForumsPath).size(), 1u);
        // The first category is selected without a click, so its forums, c=11, are fetched
        // together with the categories.
        EXPECT_EQ(ForumTest::Requests(kForumsPath)[0].Field("c"), "11");

        Choose(page.m_wndCategory, "Places");
        ASSERT_EQ(ForumTest::Requests(kForumsPath).size(), 2u);
        EXPECT_EQ(ForumTest::Requests(kForumsPath)[1].Field("c"), "12");
        EXPECT_EQ(page.m_forumModel.GetCurSel(), 0);
        // The rows are Birds, 32, and Mammals, 31: the number belongs to the row's forum and does
        // not follow from its place in the list.
        EXPECT_EQ(page.m_nChosenForumId, 32) << "the first row, Birds";
        // The whole list of paths is kept, so a request of whatever kind made by the repeated
        // choice would show.
        const std::vector<std::string> before = Paths();
        Choose(page.m_wndCategory, "Places");
        EXPECT_EQ(Paths(), before) << "the same category asks nothing";
        Choose(page.m_wndForum, "Mammals");
        EXPECT_EQ(page.m_nChosenForumId, 31);
    });
    EXPECT_EQ(ForumTest::Requests(kCategoriesPath).size(), 1u);

    // The same page again: the destination and the category of before, the categories from the cache.
    Forum().ClearRequests();
    Run(own_, [&](Page &page) {
        EXPECT_TRUE(Checked(page.m_wndPublic));
        EXPECT_FALSE(Checked(page.m_wndLocalSigned));
        EXPECT_EQ(page.m_categoryModel.GetCurSel(), 1);
        // Checked first because back() on an empty list is undefined; the last request counts, as
        // the page may ask more than once.
        ASSERT_FALSE(ForumTest::Requests(kForumsPath).empty());
        EXPECT_EQ(ForumTest::Requests(kForumsPath).back().Field("c"), "12");
        EXPECT_TRUE(ForumTest::Requests(kCategoriesPath).empty());
    });
}

// The private destination shows a single fixed row for the publisher and posts to the first forum
// of category 7. The second half repeats it with an empty forum list.
TEST_F(PublishPage, OwnForumsShowThePublishersForumOrFallBackToTheLocalSave) {
    Run(own_, [&](Page &page) {
        desktest::Click(page, Page::IDC_PRIVATE);
        EXPECT_TRUE(Checked(page.m_wndPrivate));
        EXPECT_EQ(Rows(page.m_forumModel),
                  (std::vector<std::string>{"user7's Private Vocabularies, Tag Sets, Searches, etc..."}));
        EXPECT_EQ(page.m_forumModel.GetCurSel(), 0);
        // Both lists are disabled because the publisher has nothing to choose here.
        EXPECT_FALSE(page.m_wndForum.IsWindowEnabled());
        EXPECT_FALSE(page.m_wndCategory.IsWindowEnabled());
        EXPECT_EQ(page.m_nChosenForumId, 31) << "the first forum";
        EXPECT_EQ(Text(page.m_wndPublishNow), "Upload Now");
        ASSERT_FALSE(ForumTest::Requests(kForumsPath).empty());
        EXPECT_EQ(ForumTest::Requests(kForumsPath).back().Field("c"), "7");
    });

    // No forum to post to: the local save, without a word.
    Forum().SetReplies({{desktest::kLoginPath, {desktest::LoginReply("S7")}},
                        {kForumsPath,
                         {Reply("<bbinfo:forums xmlns:bbinfo='" CV_VOCABULARY_BASE
                                "/c/v/in/cvinc/bbinfo_01_001.cvtv'></bbinfo:forums>")}}});
    // The page remembers the private destination and tries it again on opening; with no forum to
    // use, it changes both the button and m_nDestination.
    Run(own_, [&](Page &page) {
        EXPECT_TRUE(Checked(page.m_wndLocalSave)) << "the private choice of before fell back";
        EXPECT_FALSE(Checked(page.m_wndPrivate));
        EXPECT_EQ(page.m_nDestination, Page::kLocalSave);
    });
}

TEST_F(PublishPage, AGroupWithoutALoginSaysSoAndSavesLocally) {
    // user8 has no saved password: the login asks, and the user cancels.
    void *sealed = reinterpret_cast<void *>(doc_.m_AdditionalUserNames.values[1]);
    CvMarkup_Free(&sealed);
    doc_.m_AdditionalUserNames.values[1] = 0;
    std::vector<std::u16string> boxes;
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    Run(other_, [&](Page &page) {
        Choose(page.m_wndIdentities, "user8");
        ASSERT_TRUE(Checked(page.m_wndContributor));
        // Must exist before the click, which opens the login dialog and does not return until that
        // dialog is closed.
        desktest::ModalAct<CCorvaneLogin> cancel([](CCorvaneLogin &dlg) { dlg.EndDialog(IDCANCEL); });
        desktest::Click(page, Page::IDC_GROUP);
        EXPECT_EQ(cancel.seen, 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], u"Login required for access to forum ID codes.");
        EXPECT_TRUE(Checked(page.m_wndLocalSave));
        EXPECT_FALSE(Checked(page.m_wndGroup));
        // The caption follows the destination the page fell back to: "Save Now" for a local save,
        // where a forum destination has "Publish Now" or "Upload Now".
        EXPECT_EQ(Text(page.m_wndPublishNow), "Save Now");
    });
    // The cancelled login stops the attempt before any forum list is asked for.
    EXPECT_TRUE(ForumTest::Requests(kForumsPath).empty());
}

// Puts a marker text into a field and disables a button, then loads the same node twice; whether
// the marker survives tells the two kinds of loading apart.
TEST_F(PublishPage, LoadingTheSameNodeForARunChangesOnlyCaptionsAndEnabling) {
    Run(own_, [&](Page &page) {
        page.m_wndUri.SetWindowText(u"left alone");
        page.m_wndPublishNow.EnableWindow(FALSE);
        // With 0 as second argument the fields are left alone, and only the button is enabled and
        // gets its caption for a repeat, "Save Again".
        page.SetNode(own_, 0, 0);
        EXPECT_EQ(Text(page.m_wndUri), "left alone");
        EXPECT_TRUE(page.m_wndPublishNow.IsWindowEnabled());
        EXPECT_EQ(Text(page.m_wndPublishNow), "Save Again");
        // With 1 the fields are filled anew, so the marker gives way to the URI.
        page.SetNode(own_, 1, 0);
        EXPECT_EQ(Text(page.m_wndUri), CvDbu_GetURI(own_->keyword));
    });
}

TEST_F(PublishPage, TheLoginTipFollowsTheRole) {
    Run(own_, [&](Page &page) {
        EXPECT_EQ(AskTip(page, page.m_wndLogin), "Log in as the moderator of this vocabulary.");
        // The tip is asked for again after the role changes, so its text has to be made at the
        // time of asking.
        desktest::Click(page, Page::IDC_CONTRIBUTOR);
        EXPECT_EQ(AskTip(page, page.m_wndLogin), "Log in as a contributor to this vocabulary.");
        EXPECT_EQ(AskTip(page, page.m_wndUri),
                  std::string("The Universal Resource Identifier of the Vocabulary:\n") + CvDbu_GetURI(own_->keyword));
        // The tip ends with the identity chosen at the moment, here user7.
        EXPECT_EQ(AskTip(page, page.m_wndIdentities),
                  "The list of available identities. Use this list to specify the username to use. user7");
    });
}

// --- The page in the running program ----------------------------------------------------------------------

class PublishInFrame : public desktest::TapRunningFrame {
protected:
    void SetUp() override {
        TapRunningFrame::SetUp();
        for (UINT id : {kPanePreview, kPaneEmbeddedTagsTree, kPaneTagSetTree})
            frame_.OnShowPane(id);
        // The panes' views come into being while events are processed, so the fixture waits for
        // all three before it uses them.
        ASSERT_TRUE(cvtest::SpinUntil(
            [&] { return doc_.m_pActiveTreeView && doc_.m_pMetadataTreeView && doc_.m_pPictureView; }));
        ShowTapPane(data_, dir_.path());
        ASSERT_FALSE(HasFatalFailure());
        ForumTest::PointAtForum();
        ForumTest::FreshUser(doc_);
        ForumTest::AddUser(doc_, "helper", "pass-h");
        ForumTest::AddUser(doc_, "username", "pass-u", 1);
        ForumTest::Forum().SetReplies({{desktest::kLoginPath, {desktest::LoginReply("SU")}},
                                       {kCategoriesPath, {Categories()}},
                                       {kForumsPath, {Forums()}}});
    }
    void TearDown() override {
        // The list goes first, while the frame and its document still exist.
        CvMarkup_FreeKwList(&publishables_);
        TapRunningFrame::TearDown();
    }

    cvtest::TempDir dir_{"publish"};
    desktest::TaggingData data_;
    CV_KWLIST_STRUCT_T publishables_{0, 0, 1, nullptr, nullptr};
};

// Drives the page as a modal dialog over the running frame and raises the version without
// publishing, then compares the store with what the page showed.
TEST_F(PublishInFrame, ThePageForZooPublishesPubliclyAndRaisesItsMinor) {
    ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "username"), 1);
    const std::string base = reinterpret_cast<const char *>(doc_.m_AdditionalUserNames.keys[0]);
    // What the All Tags tree's command offers: the user's publishables at and below the vocabulary.
    CvDbE_FindOwnedPublishables(&publishables_, data_.zoo, 1, base.c_str(), nullptr);
    // The vocabulary must be the first entry: the page opens on the first row, and the checks
    // below are about zoo.
    ASSERT_GE(publishables_.count, 1);
    ASSERT_EQ(static_cast<std::uint32_t>(publishables_.keys[0]), data_.zoo);
    const std::string before = CvDbu_GetURI(data_.zoo);

    Page page(&frame_);
    page.m_pDoc = &doc_;
    page.m_pPublishables = &publishables_;
    page.m_strTitle = u"Publish Vocabulary";
    std::string after;
    // Registered before DoModal, which blocks until the dialog ends. The callback therefore has to
    // close the dialog itself, or the test would hang.
    WhenShown(page, [&] {
        desktest::Click(page, Page::IDC_PUBLIC);
        Choose(page.m_wndCategory, "Places");
        Choose(page.m_wndForum, "Birds");
        EXPECT_EQ(page.m_nChosenForumId, 32);
        // Pending changes of the two lists are carried out and painted first, or the picture could
        // show the state before the choices.
        page.m_wndCategory.Flush();
        page.m_wndForum.Flush();
        QCoreApplication::processEvents();
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(
            page.GetDialogWidget()->grab().save(QString::fromStdString((kArtefacts / "publish_page.png").string())));
        desktest::Click(page, Page::IDC_INC_MINOR);
        after = Text(page.m_wndUri);
        page.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(page.DoModal(), IDCANCEL);
    // zoo_01_000 becomes zoo_01_001 in the store, and the page shows it.
    const std::string uri = CvDbu_GetURI(data_.zoo);
    // The last 8 characters, "000.cvtv", are cut off and "001.cvtv" put in their place, so
    // everything before the minor must be unchanged.
    EXPECT_EQ(uri, before.substr(0, before.size() - 8) + "001.cvtv");
    EXPECT_EQ(after, uri);
}

// Here the signature comes from the forum's signer, so the run goes through the signing request as
// well as the files.
TEST_F(PublishInFrame, ZooSavedSignedForSharingShowsItsRowDoneAndLeavesFileAndPicture) {
    ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "username"), 1);
    // The forum's signer answers each request with a signature block.
    const std::string signature = QByteArray(64, 'A').toBase64().toStdString();
    // The login was done above, and a local save needs no categories or forums, so the signer's
    // path is enough from here on.
    ForumTest::Forum().SetReplies(
        {{"/forum/cvxml/encrypt_sha1.php", {Reply("<html><encrypted>" + signature + "</encrypted></html>")}}});
    // The search-info template lies in the install folder, beside the program.
    doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
    const std::string base = reinterpret_cast<const char *>(doc_.m_AdditionalUserNames.keys[0]);
    CvDbE_FindOwnedPublishables(&publishables_, data_.zoo, 1, base.c_str(), nullptr);
    ASSERT_GE(publishables_.count, 1);
    const std::string uri = CvDbu_GetURI(data_.zoo);
    // The file name is the part of the URI after its last slash: a URI that ends in
    // /zoo_01_000.cvtv gives zoo_01_000.cvtv, and the picture beside it zoo_01_000.cvsi.
    const fs::path file = dir_.path() / uri.substr(uri.rfind('/') + 1);
    const fs::path picture = fs::path(file).replace_extension(".cvsi");

    Page page(&frame_);
    page.m_pDoc = &doc_;
    page.m_pPublishables = &publishables_;
    page.m_strTitle = u"Publish Vocabulary";
    WhenShown(page, [&] {
        desktest::Click(page, Page::IDC_LOCAL_SIGNED);
        bool typed = false;
        // Prepared before the click, since the click stays inside the run and its file dialog
        // until both are over.
        desktest::TypeIntoFileDialog(file, typed);
        desktest::Click(page, Page::IDC_PUBLISH_NOW);
        EXPECT_TRUE(typed);
        QCoreApplication::processEvents();
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(
            page.GetDialogWidget()->grab().save(QString::fromStdString((kArtefacts / "publish_done.png").string())));
        EXPECT_EQ(cvplat::Utf16ToUtf8(page.m_wndModules.GetItemText(0, 6)), "Local Sharable");
        // Left at zero, the item means the first row and first column; picture 1 is the one a
        // finished row carries.
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        page.m_wndModules.GetItem(&item);
        EXPECT_EQ(item.iImage, 1);
        EXPECT_EQ(Text(page.m_wndCancel), "Done");
        page.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(page.DoModal(), IDCANCEL);
    // The files are looked at after the dialog has closed. Both must exist before the tools run,
    // so that a missing file is reported as such and not as a tool's error.
    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(fs::exists(picture));
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", file.string()}).exitCode, 0);
    EXPECT_EQ(cvtest::Run({"jpeginfo", "-c", picture.string()}).exitCode, 0);
    EXPECT_EQ(cvtest::Run({"exiftool", "-a", "-G1", picture.string()}).exitCode, 0);
    const cvtest::RunResult own = cvtest::Run({std::string(CV_INSTALL_DIR) + "/cvprobe", picture.string()});
    // The picture has to carry the description and its signature inside, not merely be a sound
    // image.
    EXPECT_NE(own.out.find("cv:cvmd"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("authenticator"), std::string::npos) << own.out;
}

} // namespace
