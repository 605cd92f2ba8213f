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
#include "forum_identity.h"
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

namespace fs = std::filesystem;
using desktest::ForumTest;
using webtest::Reply;
using Page = CTagPropPublish;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
constexpr char kCategoriesPath[] = "/forum/cvxml/list_categories.php";
constexpr char kForumsPath[] = "/forum/cvxml/list_forums.php";

std::string Categories() {
    return "<bbinfo:categories xmlns:bbinfo='" CV_VOCABULARY_BASE "/c/v/in/cvinc/bbinfo_01_001.cvtv'>"
           "<bbinfo:available_category id='11' order='1'>Animals</bbinfo:available_category>"
           "<bbinfo:available_category id='12' order='2'>Places</bbinfo:available_category>"
           "</bbinfo:categories>";
}

std::string Forums() {
    return "<bbinfo:forums xmlns:bbinfo='" CV_VOCABULARY_BASE "/c/v/in/cvinc/bbinfo_01_001.cvtv'>"
           "<bbinfo:available_forum id='31' order='1'>Mammals</bbinfo:available_forum>"
           "<bbinfo:available_forum id='32' order='2'>Birds</bbinfo:available_forum>"
           "</bbinfo:forums>";
}

std::string Text(const CWnd &wnd) {
    return cvplat::Utf16ToUtf8(wnd.GetWindowText());
}

std::vector<std::string> Rows(const CComboBox &combo) {
    std::vector<std::string> rows;
    for (int i = 0; i < combo.GetCount(); ++i) {
        std::u16string text;
        combo.GetLBText(i, text);
        rows.push_back(cvplat::Utf16ToUtf8(text));
    }
    return rows;
}

// The row of the box with the text chosen as the user chooses it.
void Choose(CComboBoxView &view, const std::string &text) {
    const std::vector<std::string> rows = Rows(view.Combo());
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[static_cast<std::size_t>(i)] == text) {
            view.Flush();
            view.GetComboWidget()->setCurrentIndex(i);
            emit view.GetComboWidget()->activated(i);
            QCoreApplication::processEvents();
            return;
        }
    }
    ADD_FAILURE() << "no row " << text;
}

bool Checked(const CButton &button) {
    return button.GetCheck() == BST_CHECKED;
}

// The tip the page gives when the platform asks about the control's window.
std::string AskTip(Page &page, CWnd &control) {
    NMTTDISPINFOW info{};
    info.hdr.code = TTN_NEEDTEXTW;
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(control.GetSafeHwnd());
    page.SendMessage(WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
    return info.lpszText ? cvplat::Utf16ToUtf8(info.lpszText) : std::string();
}

// Runs the step once the page shows: its opening asks the forum, and the web requests keep the event loop
// going meanwhile.
void WhenShown(Page &page, std::function<void()> step) {
    QTimer::singleShot(10, qApp, [&page, step = std::move(step)]() mutable {
        if (page.GetDialogWidget() && page.GetDialogWidget()->isVisible())
            step();
        else
            WhenShown(page, std::move(step));
    });
}

class PublishPage : public ::testing::Test, protected ForumTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc_.OnNewDocument());
        PointAtForum();
        FreshUser(doc_);
        // Only the two identities of these tests.
        CV_KWLIST_STRUCT_T &ids = doc_.m_AdditionalUserNames;
        for (int i = 0; i < ids.count; ++i) {
            void *key = reinterpret_cast<void *>(ids.keys[i]), *value = reinterpret_cast<void *>(ids.values[i]);
            CvMarkup_Free(&key);
            CvMarkup_Free(&value);
        }
        ids.count = 0;
        AddUser(doc_, "user8", "pass-8");
        AddUser(doc_, "user7", "pass-7", 1);
        Forum().SetReplies({{desktest::kLoginPath, {desktest::LoginReply("S7")}},
                            {kCategoriesPath, {Categories()}},
                            {kForumsPath, {Forums()}}});
        // The forum session of user7, as the program's start makes it.
        ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "user7"), 1);
        Forum().ClearRequests();
        own_ = Vocabulary("user7", "birds");
        other_ = Vocabulary("mary", "stones");
        ASSERT_TRUE(own_ && other_);
        page_.m_pDoc = &doc_;
    }
    void TearDown() override { cvgui::SetMessageBoxHook({}); }

    // A vocabulary of the owner with one tag, its root's node record.
    static perTreenode *Vocabulary(const char *owner, const char *name) {
        char uri[300] = {};
        CvMarkup_MakeUri(owner, name, 1, 0, uri, sizeof uri, 0);
        const std::uint32_t root =
            CvDbs_FindUniverseRootForNamespace(0, name, uri, 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr, nullptr);
        return root ? CvDbu_GetTS(root) : nullptr;
    }
    // The child of that name, made when missing.
    static std::uint32_t Child(std::uint32_t parent, const char *name) {
        if (const std::uint32_t found = CvDbE_LookUpKeyword(name, parent, 0, 0, 1))
            return found;
        perTreenode *record = nullptr;
        const std::uint32_t made = CvDbE_MakeKeywordNode(name, 0, parent, &record, 0, 0, 0, 3);
        return made ? made : (record ? record->keyword : 0);
    }
    std::uint32_t Languages() { return CvDbE_LookUpKeyword("languages", cvtips::AppVocabRoot(&doc_), 0, 0, 1); }
    static std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (const webtest::RecordedRequest &r : Forum().Requests())
            paths.push_back(r.path);
        return paths;
    }

    // Runs the page on the node; the script acts while it shows, and whatever is left open is cancelled.
    INT_PTR Run(perTreenode *node, const std::function<void(Page &)> &script) {
        page_.m_pCurrentNode = node;
        WhenShown(page_, [this, script] {
            script(page_);
            if (page_.GetDialogWidget() && page_.GetDialogWidget()->isVisible())
                page_.EndDialog(IDCANCEL);
        });
        const INT_PTR result = page_.DoModal();
        // The run's widgets go, as the program's event loop lets them go before the page can run again.
        QPointer<QWidget> left = page_.m_wndUri.GetWidget();
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(left.isNull());
        return result;
    }

    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    desktest::FreshSettings settings_{sandbox_};
    CCorvaneDoc doc_;
    perTreenode *own_ = nullptr, *other_ = nullptr;
    Page page_;
};

TEST_F(PublishPage, TheVocabularysLanguagesAreListedOnceEachAndAllSelected) {
    const std::uint32_t languages = Languages();
    ASSERT_NE(languages, 0u);
    const std::uint32_t fr = Child(languages, "fr");
    // A region of French, and a keyword that merely looks like one, straight under "languages".
    const std::uint32_t ca = Child(fr, "CA");
    ASSERT_TRUE(fr && ca && Child(languages, "fr-CA"));
    perTreenode *tag = CvDbu_GetTS(Child(own_->keyword, "heron"));
    ASSERT_NE(tag, nullptr);
    for (const char *language : {"fr", "fr-CA"})
        CvDb_ChangeFriendlyStringA(tag, "texte", language, 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);

    Run(own_, [&](Page &page) {
        CListBox &list = page.m_languageModel;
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        doc_.m_nLocalTimeZone = c.zone;
        Run(own_, [&](Page &page) {
            EXPECT_EQ(Text(page.m_wndPublishedDate).rfind(c.shown, 0), 0u) << Text(page.m_wndPublishedDate);
            EXPECT_EQ(Text(page.m_wndPublishedVersion), "01_004");
            EXPECT_EQ(Text(page.m_wndInstalledVersion), "01_003");
        });
    }
}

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
        EXPECT_EQ(page.GetPublisherId(own_, FALSE), "user8");
        EXPECT_EQ(page.GetPublisherId(own_, TRUE), "user7");
        Choose(page.m_wndIdentities, "user7 (Moderator)");
        EXPECT_TRUE(page.m_wndLangPacksOnly.IsWindowEnabled());
    });
    Run(other_, [&](Page &page) {
        EXPECT_TRUE(Checked(page.m_wndContributor)) << "another user's vocabulary";
        EXPECT_TRUE(Checked(page.m_wndLangPacksOnly));
        EXPECT_FALSE(page.m_wndFullVocabulary.IsWindowEnabled());
        desktest::Click(page, Page::IDC_MODERATOR);
        ASSERT_TRUE(Checked(page.m_wndModerator));
        desktest::Click(page, Page::IDC_PUBLIC);
        EXPECT_FALSE(Checked(page.m_wndModerator));
        EXPECT_TRUE(Checked(page.m_wndContributor)) << "public switches to the contributor";
    });
}

TEST_F(PublishPage, PublicFetchesCategoriesAndEachNewCategorysForumsOnce) {
    Run(own_, [&](Page &page) {
        desktest::Click(page, Page::IDC_PUBLIC);
        EXPECT_EQ(Rows(page.m_categoryModel), (std::vector<std::string>{"Animals", "Places"}));
        EXPECT_EQ(page.m_categoryModel.GetCurSel(), 0);
        EXPECT_EQ(Rows(page.m_forumModel), (std::vector<std::string>{"Birds", "Mammals"}));
        EXPECT_TRUE(page.m_wndCategory.IsWindowEnabled());
        EXPECT_EQ(Text(page.m_wndPublishNow), "Publish Now");
        ASSERT_EQ(ForumTest::Requests(kForumsPath).size(), 1u);
        EXPECT_EQ(ForumTest::Requests(kForumsPath)[0].Field("c"), "11");

        Choose(page.m_wndCategory, "Places");
        ASSERT_EQ(ForumTest::Requests(kForumsPath).size(), 2u);
        EXPECT_EQ(ForumTest::Requests(kForumsPath)[1].Field("c"), "12");
        EXPECT_EQ(page.m_forumModel.GetCurSel(), 0);
        EXPECT_EQ(page.m_nChosenForumId, 32) << "the first row, Birds";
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
        ASSERT_FALSE(ForumTest::Requests(kForumsPath).empty());
        EXPECT_EQ(ForumTest::Requests(kForumsPath).back().Field("c"), "12");
        EXPECT_TRUE(ForumTest::Requests(kCategoriesPath).empty());
    });
}

TEST_F(PublishPage, OwnForumsShowThePublishersForumOrFallBackToTheLocalSave) {
    Run(own_, [&](Page &page) {
        desktest::Click(page, Page::IDC_PRIVATE);
        EXPECT_TRUE(Checked(page.m_wndPrivate));
        EXPECT_EQ(Rows(page.m_forumModel),
                  (std::vector<std::string>{"user7's Private Vocabularies, Tag Sets, Searches, etc..."}));
        EXPECT_EQ(page.m_forumModel.GetCurSel(), 0);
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
        desktest::ModalAct<CCorvaneLogin> cancel([](CCorvaneLogin &dlg) { dlg.EndDialog(IDCANCEL); });
        desktest::Click(page, Page::IDC_GROUP);
        EXPECT_EQ(cancel.seen, 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], u"Login required for access to forum ID codes.");
        EXPECT_TRUE(Checked(page.m_wndLocalSave));
        EXPECT_FALSE(Checked(page.m_wndGroup));
        EXPECT_EQ(Text(page.m_wndPublishNow), "Save Now");
    });
    EXPECT_TRUE(ForumTest::Requests(kForumsPath).empty());
}

TEST_F(PublishPage, LoadingTheSameNodeForARunChangesOnlyCaptionsAndEnabling) {
    Run(own_, [&](Page &page) {
        page.m_wndUri.SetWindowText(u"left alone");
        page.m_wndPublishNow.EnableWindow(FALSE);
        page.SetNode(own_, 0, 0);
        EXPECT_EQ(Text(page.m_wndUri), "left alone");
        EXPECT_TRUE(page.m_wndPublishNow.IsWindowEnabled());
        EXPECT_EQ(Text(page.m_wndPublishNow), "Save Again");
        page.SetNode(own_, 1, 0);
        EXPECT_EQ(Text(page.m_wndUri), CvDbu_GetURI(own_->keyword));
    });
}

TEST_F(PublishPage, TheLoginTipFollowsTheRole) {
    Run(own_, [&](Page &page) {
        EXPECT_EQ(AskTip(page, page.m_wndLogin), "Log in as the moderator of this vocabulary.");
        desktest::Click(page, Page::IDC_CONTRIBUTOR);
        EXPECT_EQ(AskTip(page, page.m_wndLogin), "Log in as a contributor to this vocabulary.");
        EXPECT_EQ(AskTip(page, page.m_wndUri),
                  std::string("The Universal Resource Identifier of the Vocabulary:\n") + CvDbu_GetURI(own_->keyword));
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
        CvMarkup_FreeKwList(&publishables_);
        TapRunningFrame::TearDown();
    }

    cvtest::TempDir dir_{"publish"};
    desktest::TaggingData data_;
    CV_KWLIST_STRUCT_T publishables_{0, 0, 1, nullptr, nullptr};
};

TEST_F(PublishInFrame, ThePageForZooPublishesPubliclyAndRaisesItsMinor) {
    ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "username"), 1);
    const std::string base = reinterpret_cast<const char *>(doc_.m_AdditionalUserNames.keys[0]);
    // What the All Tags tree's command offers: the user's publishables at and below the vocabulary.
    CvDbE_FindOwnedPublishables(&publishables_, data_.zoo, 1, base.c_str(), nullptr);
    ASSERT_GE(publishables_.count, 1);
    ASSERT_EQ(static_cast<std::uint32_t>(publishables_.keys[0]), data_.zoo);
    const std::string before = CvDbu_GetURI(data_.zoo);

    Page page(&frame_);
    page.m_pDoc = &doc_;
    page.m_pPublishables = &publishables_;
    page.m_strTitle = u"Publish Vocabulary";
    std::string after;
    WhenShown(page, [&] {
        desktest::Click(page, Page::IDC_PUBLIC);
        Choose(page.m_wndCategory, "Places");
        Choose(page.m_wndForum, "Birds");
        EXPECT_EQ(page.m_nChosenForumId, 32);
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
    EXPECT_EQ(uri, before.substr(0, before.size() - 8) + "001.cvtv");
    EXPECT_EQ(after, uri);
}

} // namespace
