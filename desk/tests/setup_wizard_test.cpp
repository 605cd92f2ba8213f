// The setup wizard's sheet and identity pages against the fake forum on loopback: the Cancel and close
// rules, registering a new identity, verifying an existing one with its password remembered sealed, the
// password rating, the offline PIN check and the reminders; and in the running program the wizard from the
// Help menu. Pictures go to artefacts/.
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/window_frame.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvtest/fake_forum_server.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"
#include "cvweb/cvweb.h"
#include "dialog_answer.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "library_fixture.h"
#include "res/resources.h"
#include "running_frame.h"
#include "setup/cv_wizard_sheet.h"
#include "shell/corvane_app.h"

#include <QApplication>
#include <QByteArray>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QWizard>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using webtest::Reply;

namespace {

// The directory comes from a definition given by the build. The tests that save a picture create
// it themselves just before the grab, so it need not exist beforehand.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
constexpr char kLoginPath[] = "/forum/login.php";
constexpr char kProfilePath[] = "/forum/profile.php";
constexpr char kPassword[] = "Sesame-42x";
// The answer to a login that sends the need mode on to the registration request. The tests that
// use it pair it with a successful reply under kProfilePath, because one press of Next makes both
// requests.
const std::string kNotRegistered = "<html><CVERROR ERRORCODE=\"CVBB_CORVANE_ID_NOT_REGISTERED\" /></html>";

// Only the session ID varies; the address and the user number are fixed, so the reply names the
// same forum account whatever ID was sent with the login.
std::string LoginReply(const std::string &sid) {
    return "<html><SID>" + sid + "</SID><email>u9@example.org</email><user_id>9</user_id></html>";
}

// One server serves the tests here, so scripted replies and recorded requests would carry over
// from one test to the next. The SetUp of both fixtures therefore empties the two.
webtest::FakeForum &Forum() {
    return webtest::SharedForum();
}

// The base must end in a slash: it is joined to "forum/" as it stands, and the requests are then
// recorded under paths such as kLoginPath. Both addresses are program-wide and outlast the test,
// which is why SetUp calls this again after a test has pointed them at a stopped server.
void PointAt(const std::string &base) {
    CCvWebApp::SetForumBaseUrl(base + "forum/");
    CCvWebApp::SetWebSiteUrl(base + "site/");
}

// The whole path must match, and the order of the recorded requests is kept, so index 0 is the
// first one to that path. The result is a copy, which a later ClearRequests() does not touch.
std::vector<webtest::RecordedRequest> RequestsTo(const char *path) {
    std::vector<webtest::RecordedRequest> out;
    for (const webtest::RecordedRequest &r : Forum().Requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

// The tool tip a page gives for one of its controls; empty when it gives none.
std::u16string TipOf(CWnd &page, CWnd &control) {
    // The structure starts zeroed, so lpszText stays null when the page does not answer the
    // notification, and the result is then empty. The page is asked directly with the message a
    // tool tip control would send, so no pointer has to hover and no tip has to appear. The text
    // is copied before the structure goes out of scope.
    NMTTDISPINFOW info{};
    info.hdr = NMHDR{control.GetSafeHwnd(), reinterpret_cast<UINT_PTR>(control.GetSafeHwnd()), TTN_NEEDTEXTW};
    page.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    return std::u16string(info.lpszText ? info.lpszText : u"");
}

// A document that can be offline and fetches no vocabulary.
class WizardDoc : public CCorvaneDoc {
public:
    // The answer is also written to m_nConnectionState, so code that reads the member and code
    // that calls the method see the same state.
    BOOL IsInternetConnected() override {
        m_nConnectionState = online ? 1 : 0;
        return online;
    }
    void UpdateVocabulary(CV_KWLIST_STRUCT_T *, int, const char *, int) override {}
    // To play the offline case, a test sets this to FALSE before it calls Run().
    BOOL online = TRUE;
};

// The boxes the wizard shows, answered with OK.
struct Boxes {
    // The hook holds the address of this object, so a Boxes must stay where it was made and live
    // as long as boxes may come up. Declared in the test body before Run(), it covers the whole
    // wizard.
    Boxes() {
        cvgui::SetMessageBoxHook([this](std::u16string_view title, std::u16string_view text, UINT) {
            seen.emplace_back(std::u16string(title) + u": " + std::u16string(text));
            return IDOK;
        });
    }
    // An empty hook is put in place, so that a box shown after the test does not call into a
    // destroyed object.
    ~Boxes() { cvgui::SetMessageBoxHook({}); }
    // The search covers the title as well as the text, since both are joined in one string, and it
    // covers the boxes since the object was made. A test that wants the outcome of a single step
    // empties the list first.
    bool Saw(std::u16string_view part) const {
        for (const std::u16string &box : seen)
            if (box.find(part) != std::u16string::npos)
                return true;
        return false;
    }
    // One "title: text" string for each box, in the order they came up.
    std::vector<std::u16string> seen;
};

// Each test gets a new sandbox, document and sheet, while the forum, the web user, the settings
// object and the attractor list are shared by the whole program and have to be reset. A test
// prepares replies and document, then calls Run() with a script that works the pages, and
// afterwards checks the requests, the document and the settings file.
class SetupWizard : public ::testing::Test {
protected:
    // The web user is one shared object, so its forum session, name and password are cleared here.
    // Otherwise a login made by an earlier test could stand in the way of the requests that the
    // next one counts.
    void SetUp() override {
        PointAt(Forum().Base());
        Forum().SetReplies({});
        Forum().ClearRequests();
        user_ = CCvWebUser::GetInstance(doc_.m_szMachineId);
        user_->ResetSession(CVWEB_SESSION_FORUM);
        user_->SetUsername("");
        user_->SetEncryptedPassword("");
        // The attractor's keyword is the default vocabulary, which several tests overwrite or let
        // the wizard set. It is saved before the assertion below, because TearDown() runs even
        // when SetUp() fails and must have a value to put back.
        defaultVocabulary_ = CvDbE_GetAttractorList(20)->keyword;
        // The settings are opened by a member initialiser, where a fatal assertion cannot be used,
        // so the outcome is kept and checked here. A failure at this point skips the test body.
        ASSERT_TRUE(settingsOpen_);
    }
    fs::path Ini() const { return sandbox_.LogFolder().parent_path() / "cvdesk.ini"; }
    // The settings object is the program's one: what an earlier test left in it goes.
    bool OpenSettings() {
        for (const char *key : {"AdditionalUserName", "Email", "FirstName", "SurName"})
            SetCfgText(key, u"");
        // Zero means success. Returning a bool lets the call serve as a member initialiser, which
        // is how it comes to run before the document is constructed.
        return g_UserCfg.Open(Ini()) == 0;
    }
    // This runs after a failed test as well, so a vocabulary made in this sandbox does not remain
    // the default for the next test.
    void TearDown() override { CvDbE_GetAttractorList(20)->keyword = defaultVocabulary_; }

    // Runs the wizard from the page; the script acts while it shows, and whatever is left open is ended.
    INT_PTR Run(int start, const std::function<void()> &script, int mode = 0, int awaitingActivation = 0,
                bool endLeftOpen = true) {
        // A second Run() in the same test replaces the sheet and its pages, while the document and
        // whatever the first run left in it remain. The sheet is kept after DoModal() returns and
        // goes only with the next run or the fixture.
        sheet_ = std::make_unique<CCVWizardSheet>(u"Wizard", nullptr, start, nullptr, nullptr, IDB_WIZARD_HEADER);
        // The flag, the document, the mode and the activation state are set between construction
        // and DoModal(), so they are in place when the first page shows.
        sheet_->m_psh.dwFlags |= PSH_WIZARD;
        sheet_->m_pDoc = &doc_;
        sheet_->m_nMode = mode;
        sheet_->m_bAwaitingActivation = awaitingActivation;
        // DoModal() does not return until the wizard ends, so the script is queued beforehand and
        // runs from the wizard's own event loop. The lambda has its own copy of the function, but
        // the locals that a script refers to are the test's; they remain valid because the test is
        // still waiting in Run().
        cvtest::Soon([this, script, endLeftOpen] {
            script();
            // An ASSERT in a script returns from the script only, so this line is reached after a
            // failure too. Without it a failed check would leave the wizard open and DoModal()
            // would never return. The widget is tested first because the script may already have
            // ended the wizard.
            if (endLeftOpen && sheet_->GetWidget() && sheet_->GetWidget()->isVisible())
                sheet_->EndDialog(IDCANCEL);
        });
        return sheet_->DoModal();
    }
    CCvWizardPage2 &Identity() { return sheet_->m_page2; }
    // From the choice page to the identity page, needing an identity or having one.
    void ChooseIdentity(bool need) {
        // The sheet must stand on the choice page, index 1, and is left on the identity page,
        // index 2. A failing assertion returns from this helper only: the calling script carries
        // on, with the failure recorded.
        ASSERT_EQ(sheet_->GetActiveIndex(), 1);
        (need ? sheet_->m_page12.m_wndNeedId : sheet_->m_page12.m_wndHaveId).GetButton()->click();
        ASSERT_TRUE(sheet_->PressNext());
        ASSERT_EQ(sheet_->GetActiveIndex(), 2);
    }
    // The text is replaced as a whole, not added to. The checks that follow a call rely on the
    // page reacting to the change at once, for example by updating its indicator.
    void Type(CEdit &edit, const char16_t *text) { edit.SetWindowText(text); }
    // The message is sent directly, so the page's handling is done when the call returns and no
    // real focus has to move, which would depend on the window being active.
    void FocusOut(CEdit &edit) { edit.SendMessage(WM_KILLFOCUS); }

    // The order of these members matters: they are constructed from top to bottom, so the sandbox
    // exists before the settings file in it is opened, and the settings are open before the
    // document is made.
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    // The settings of this sandbox, open before the document reads them.
    bool settingsOpen_ = OpenSettings();
    WizardDoc doc_;
    CCvWebUser *user_ = nullptr;
    // Declared after doc_ and so destroyed before it, since the sheet holds the document's address
    // in m_pDoc.
    std::unique_ptr<CCVWizardSheet> sheet_;
    std::uint32_t defaultVocabulary_ = 0;
};

// Rate() is called without a page or a sheet, so this needs no fixture. Six characters are enough
// for a rating and five are not. At that length one class of characters gives Weak, two give
// Medium and three give Strong: "abc123" has small letters and digits, "Abc123" adds a capital.
TEST(WizardPasswordRating, StrengthByCharacterClassesLengthAndRepetition) {
    using S = CCvWizardPage2::Strength;
    struct Case {
        const char16_t *password, *email, *id;
        S strength;
    };
    // In the last row neither rule applies: the address starts with "abc123", which differs in
    // case, and the ID "Abc12" is shorter than the password. Only a password that is itself the
    // start of the address or ID is marked down, so "Abc123" stays Strong.
    const Case cases[] = {
        {u"abcdef", u"", u"", S::Weak},
        {u"abc123", u"", u"", S::Medium},
        {u"Abc123", u"", u"", S::Strong},
        {u"abcde", u"", u"", S::None},
        {u"Ab1!", u"", u"", S::None},
        // A character beyond ASCII counts as a symbol.
        {u"abc\u00e912", u"", u"", S::Strong},
        {u"abc!12", u"", u"", S::Strong},
        // Strong, but only the start of the e-mail address or of the user ID.
        {u"Abc123", u"Abc123x@example.org", u"", S::Weak},
        {u"Abc123", u"", u"Abc1234", S::Weak},
        {u"Abc123", u"abc123x@example.org", u"Abc12", S::Strong},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CCvWizardPage2::Rate(c.password, c.email, c.id), c.strength) << cvplat::Utf16ToUtf8(c.password);
}

TEST_F(SetupWizard, TheSheetHasSixPagesStaysOnTopAndItsCloseBoxDoesNothing) {
    Boxes boxes;
    // Next on the identity page logs in, so the walk through the pages below needs a forum that
    // accepts the login.
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-9"))}}});
    Run(0, [&] {
        EXPECT_EQ(sheet_->GetPageCount(), 6);
        // Masking with both flags and comparing with both requires the two of them; a plain test
        // for a non-zero result would pass with only one set.
        EXPECT_EQ(sheet_->m_psh.dwFlags & (PSH_WIZARD97 | PSH_USEHBMWATERMARK), PSH_WIZARD97 | PSH_USEHBMWATERMARK);
        QWidget *window = sheet_->GetWidget();
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(cvgui::SystemMenu(sheet_.get()).IsCloseEnabled());
        // The page is a part of the sheet's window, and the window shows all of it.
        QWidget *intro = sheet_->m_page1.GetWidget();
        EXPECT_FALSE(intro->isWindow());
        // The page's corner is translated into the window's coordinates first, because the page's
        // own geometry is relative to its parent.
        EXPECT_TRUE(window->rect().contains(QRect(intro->mapTo(window, QPoint(0, 0)), intro->size())));
        // Next and Back walk all six pages; the last offers Finish.
        EXPECT_EQ(sheet_->GetWizardButtons(), PSWIZB_NEXT);
        ASSERT_TRUE(sheet_->PressNext());
        ChooseIdentity(false);
        {
            // Escape in a page is the wizard's Cancel, which asks first while there is no identity.
            desktest::DialogAnswer keepGoing(IDCANCEL);
            // The key goes to the page and not to the window, so this covers the way from a page
            // to the sheet's Cancel. The answer object lives only in this block; the next one
            // starts counting from zero.
            QTest::keyClick(Identity().GetWidget(), Qt::Key_Escape);
            EXPECT_EQ(keepGoing.seen, 1);
            EXPECT_EQ(sheet_->GetActiveIndex(), 2);
        }
        Type(Identity().m_wndUserId, u"user9");
        Type(Identity().m_wndPassword, u"Sesame-42x");
        // Here i is the index each step should reach, from 3 to 5. The first Next verifies the
        // identity and the last one, leaving page 4, makes the default vocabulary. Both are needed
        // for the Escape at the end.
        for (int i = 3; i < 6; ++i)
            ASSERT_TRUE(sheet_->PressNext()) << i;
        EXPECT_EQ(sheet_->GetActiveIndex(), 5);
        EXPECT_EQ(sheet_->GetWizardButtons(), PSWIZB_BACK | PSWIZB_FINISH);
        ASSERT_TRUE(sheet_->PressBack());
        EXPECT_EQ(sheet_->GetActiveIndex(), 4);
        // The close box and WM_CLOSE leave the wizard as it is.
        desktest::DialogAnswer keepGoing(IDCANCEL);
        window->close();
        sheet_->SendMessage(WM_CLOSE);
        // A close that was merely queued would still be carried out here, so the checks below do
        // not pass just because they came too early.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(sheet_->GetActiveIndex(), 4);
        EXPECT_EQ(keepGoing.seen, 0);
        // The introduction's Next took the top-most state away; the wizard is still shown.
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(window->isVisible());
        // With the identity verified and its default vocabulary made, Escape ends the wizard at once.
        QTest::keyClick(sheet_->m_page10.GetWidget(), Qt::Key_Escape);
        EXPECT_EQ(keepGoing.seen, 0);
        EXPECT_FALSE(window->isVisible());
    });
}

// The introduction's Next takes the top-most state away and shows the next page: the wizard's own loop goes
// on, where a window made anew for its new flags would have ended it as if closed.
TEST_F(SetupWizard, TheIntroductionsNextLeavesTheWizardRunningOnTheChoicePage) {
    bool running = false;
    // The timer is bound to this object, so if the test ends before it fires it is dropped and
    // does not touch the locals it refers to.
    QObject context;
    const INT_PTR result = Run(
        0,
        [&] {
            ASSERT_TRUE(sheet_->PressNext());
            // Looked at from the wizard's own loop, once it has run on.
            QTimer::singleShot(50, &context, [&] {
                // Being visible and being on page 1 are both required: the index alone could still
                // be right after the window has gone.
                running = sheet_->GetWidget() && sheet_->GetWidget()->isVisible() && sheet_->GetActiveIndex() == 1;
                sheet_->EndDialog(IDCANCEL);
            });
        },
        0, 0, /*endLeftOpen=*/false);
    EXPECT_TRUE(running) << "the wizard ended with the introduction's Next";
    // The result is the value the timer passed to EndDialog(). It could look the same after an
    // early close, so the flag above is the check that tells the two apart.
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(SetupWizard, FinishOnTheLastPageEndsTheWizard) {
    const fs::path photo = sandbox_.Path() / "photo.jpg";
    cvtest::Run({"convert", "-size", "16x16", "xc:teal", photo.string()});
    // The last page refuses to finish while the catalogue has no picture, so one is made with
    // ImageMagick's convert and catalogued first. A result of 0 would mean that it was not added.
    ASSERT_NE(desktest::CataloguePhoto(photo, "2024-05-01T10:00:00"), 0u);
    EXPECT_EQ(Run(5, [&] { EXPECT_TRUE(sheet_->PressFinish()); }), ID_WIZFINISH);
}

TEST_F(SetupWizard, CancelIsAskedUnlessAnIdentityAndADefaultVocabularyExist) {
    // Neither: the question, and "Continue Wizard" keeps the page.
    Run(0, [&] {
        // The result is not checked here, as the index is compared further down. The step is taken
        // so that "keeps the page" is shown on a page other than the starting one.
        sheet_->PressNext();
        desktest::DialogAnswer keepGoing(IDCANCEL);
        sheet_->PressCancel();
        EXPECT_EQ(keepGoing.seen, 1);
        EXPECT_EQ(keepGoing.title, u"Exit Corvane Startup Wizard");
        EXPECT_EQ(keepGoing.question, u"Corvane Tagwright can not run unless the Wizard is completed at least once.");
        EXPECT_EQ(sheet_->GetActiveIndex(), 1);
        EXPECT_NE(sheet_->GetWidget(), nullptr);
    });
    // The answer object exists only while the script runs, so its count is copied out to be
    // checked after the wizard has ended.
    int asked = 0;
    EXPECT_EQ(Run(0,
                  [&] {
                      desktest::DialogAnswer exit(IDOK);
                      sheet_->PressCancel();
                      asked = exit.seen;
                  }),
              IDCANCEL);
    EXPECT_EQ(asked, 1);
    // A default vocabulary alone still asks.
    CvDbE_GetAttractorList(20)->keyword = 1;
    // A keyword of 1 is enough to count as a default vocabulary for this rule, and no real one has
    // to be made. The sheet is new, but the document and the attractor keep what has been set so
    // far, so the cases build on each other.
    Run(1, [&] {
        desktest::DialogAnswer keepGoing(IDCANCEL);
        sheet_->PressCancel();
        asked = keepGoing.seen;
    });
    EXPECT_EQ(asked, 1);
    // Both: Cancel ends the wizard at once.
    CvMarkup_MakeUriBase("user9", &doc_.m_AdditionalUserNames, 1);
    Run(1, [&] {
        // No question is expected, yet an answer stands ready: one that did come would be answered
        // and counted, where otherwise it would wait for a user.
        desktest::DialogAnswer none(IDCANCEL);
        sheet_->PressCancel();
        EXPECT_FALSE(sheet_->GetWidget()->isVisible());
        asked = none.seen;
    });
    EXPECT_EQ(asked, 0);
}

TEST_F(SetupWizard, NeedModeRegistersANewIdentityAndGoesOnToItsActivation) {
    Boxes boxes;
    // A single press of Next uses both replies: the login reports the ID as unknown, and only then
    // is the profile request sent that registers it. The counts of one request each, checked after
    // the run, hold the page to that.
    Forum().SetReplies({{kLoginPath, {Reply(kNotRegistered)}}, {kProfilePath, {Reply("<html><success></html>")}}});
    Run(1, [&] {
        ChooseIdentity(true);
        CCvWizardPage2 &page = Identity();
        Type(page.m_wndUserId, u"user9");
        Type(page.m_wndPassword, u"Sesame-42x");
        Type(page.m_wndRetype, u"Sesame-42x");
        // With the address still empty the indicator reports the match, and the strength appears
        // only once the address has been filled in. That is why the address comes last here.
        EXPECT_EQ(page.m_nIndicator, 3);
        EXPECT_EQ(page.m_wndIndicator.GetWindowText(), u"Passwords Match");
        Type(page.m_wndEmail, u"u9@example.org");
        EXPECT_EQ(page.m_wndIndicator.GetWindowText(), u"Password Strength: Strong");
        ASSERT_TRUE(sheet_->PressNext());
        EXPECT_EQ(sheet_->GetActiveIndex(), 3);
        EXPECT_EQ(sheet_->m_bAwaitingActivation, 1);
        EXPECT_EQ(page.m_nStatus, 0);
    });
    const auto logins = RequestsTo(kLoginPath);
    const auto registers = RequestsTo(kProfilePath);
    // These assertions are fatal because the checks below index the two lists.
    ASSERT_EQ(logins.size(), 1u);
    ASSERT_EQ(registers.size(), 1u);
    EXPECT_EQ(registers[0].Field("email"), "u9@example.org");
    EXPECT_EQ(registers[0].Field("username"), "user9");
    // Room for 64 characters and the terminator. Entry 0 is the head of the identity list, where
    // the new ID is expected.
    char head[65] = {};
    CvMarkup_GetUsernameI(&doc_.m_AdditionalUserNames, 0, head, sizeof head);
    EXPECT_STREQ(head, "user9");
    EXPECT_EQ(CfgText("Email"), u"u9@example.org");
    const std::string log = cvtest::ReadFile(sandbox_.LogFolder() / "corvanelog.txt");
    EXPECT_NE(log.find("Wizard registration attempt for userid user9"), std::string::npos) << log;
    EXPECT_NE(log.find("Wizard validity check for userid user9"), std::string::npos);
    // The log names the user ID for both attempts but must not contain the password.
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST_F(SetupWizard, NextWithoutReadyInputsSaysSoAndSendsNothing) {
    Boxes boxes;
    Run(1, [&] {
        ChooseIdentity(true);
        Type(Identity().m_wndUserId, u"user9");
        Type(Identity().m_wndPassword, u"Sesame-42x");
        // One character short of the password, so the indicator shows the mismatch. The address is
        // empty too, and the message that comes up covers both conditions.
        Type(Identity().m_wndRetype, u"Sesame-42");
        EXPECT_EQ(Identity().m_nIndicator, 5);
        EXPECT_FALSE(sheet_->PressNext());
        EXPECT_EQ(sheet_->GetActiveIndex(), 2);
    });
    EXPECT_TRUE(boxes.Saw(u"Matching passwords, and a valid email address required."));
    // Requests to any path count here, so neither a login nor a registration may have been tried
    // before the inputs were ready.
    EXPECT_TRUE(Forum().Requests().empty());
}

TEST_F(SetupWizard, HaveModeRemembersThePasswordSealedOnly) {
    Boxes boxes;
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-9"))}}});
    Run(1, [&] {
        ChooseIdentity(false);
        CCvWizardPage2 &page = Identity();
        // The address belongs to registering, so this mode hides it and offers the
        // forgotten-password button in its place.
        EXPECT_FALSE(page.m_wndEmail.IsWindowVisible());
        EXPECT_TRUE(page.m_wndForgotPassword.IsWindowVisible());
        Type(page.m_wndUserId, u"user9");
        Type(page.m_wndPassword, u"Sesame-42x");
        page.m_wndRemember.SetCheck(BST_CHECKED);
        ASSERT_TRUE(sheet_->PressNext());
        EXPECT_EQ(sheet_->GetActiveIndex(), 3);
        // Back on the page, the remembered identity fills it.
        Type(page.m_wndUserId, u"");
        ASSERT_TRUE(sheet_->PressBack());
        EXPECT_EQ(page.m_wndUserId.GetWindowText(), u"user9");
        EXPECT_EQ(page.m_wndPassword.GetWindowText(), u"Sesame-42x");
        EXPECT_EQ(page.m_wndRemember.GetCheck(), BST_CHECKED);
    });
    EXPECT_TRUE(boxes.Saw(u"Corvane ID verified successfully."));
    const auto logins = RequestsTo(kLoginPath);
    ASSERT_FALSE(logins.empty());
    // The last login is the one examined, and their number is left open, since this test is not
    // about how often the page logs in.
    EXPECT_EQ(logins.back().Field("password"), kPassword);
    EXPECT_EQ(doc_.m_strLoggedInUser, "user9");
    CV_KWLIST_STRUCT_T &list = doc_.m_AdditionalUserNames;
    ASSERT_GE(list.count, 1);
    char head[65] = {};
    CvMarkup_GetUsernameI(&list, 0, head, sizeof head);
    EXPECT_STREQ(head, "user9");
    // The list keeps the sealed password as the value beside the identity, at the same index. It
    // must be the very string that the web user holds, and the settings file must show it in
    // brackets after the name.
    const auto *sealed = reinterpret_cast<const char *>(list.values[0]);
    ASSERT_NE(sealed, nullptr);
    std::string expected;
    user_->GetEncryptedPassword(expected);
    EXPECT_EQ(sealed, expected);
    const fs::path ini = Ini();
    ASSERT_TRUE(fs::exists(ini));
    EXPECT_NE(cvtest::ReadFile(ini).find(std::string("user9,(") + sealed + ")"), std::string::npos);
    // Neither the password nor its base64 form is written anywhere under HOME.
    const std::string home = std::getenv("HOME");
    // Base64 turns 3 bytes into 4 characters. The password has 10 bytes, so its first 9 fill
    // exactly 12 characters, and the rest depends on what follows. Searching for those 12 also
    // finds the password when it was encoded as the start of a longer text.
    for (const std::string &secret : {std::string(kPassword), QByteArray(kPassword).toBase64().toStdString(),
                                      QByteArray(kPassword).toBase64().toStdString().substr(0, 12)}) {
        const cvtest::RunResult grep = cvtest::Run({"grep", "-r", "-l", "-F", secret, home});
        // For grep, 1 means that nothing matched, while 0 is a match and 2 an error. Asking for
        // exactly 1 keeps a search that failed from passing as a clean result.
        EXPECT_EQ(grep.exitCode, 1) << secret << ": " << grep.out;
    }
}

TEST_F(SetupWizard, AShortOrUnkeywordedIdIsRefusedWithoutARequest) {
    Boxes boxes;
    Run(1, [&] {
        ChooseIdentity(false);
        CCvWizardPage2 &page = Identity();
        {
            desktest::DialogAnswer retry(IDCANCEL);
            // Three characters are too few for an ID, and the page reports this with its own
            // status. The password is filled in so that only the ID can be the reason for the
            // refusal.
            Type(page.m_wndUserId, u"abc");
            Type(page.m_wndPassword, u"Sesame-42x");
            EXPECT_FALSE(sheet_->PressNext());
            EXPECT_EQ(page.m_nStatus, -12);
            EXPECT_EQ(retry.seen, 1);
            EXPECT_EQ(retry.title, u"Login Failure");
        }
        {
            desktest::DialogAnswer retry(IDCANCEL);
            // Long enough, but with a blank in it. The text is set without leaving the field, so
            // it reaches the check in Next before the page has put it into keyword form.
            Type(page.m_wndUserId, u"user 9");
            Type(page.m_wndPassword, u"Sesame-42x");
            EXPECT_FALSE(sheet_->PressNext());
            EXPECT_EQ(page.m_nStatus, -11);
        }
        // Leaving the field puts the keyword form in its place.
        FocusOut(page.m_wndUserId);
        char keyword[65] = {};
        CvMarkup_KeywordizeW(keyword, u"user 9", 64, 0, 0);
        // If the keyword form were the same as the typed text, the comparison below would pass
        // even when leaving the field did nothing.
        EXPECT_NE(std::string(keyword), "user 9");
        EXPECT_EQ(page.m_wndUserId.GetWindowText(), cvplat::Utf8ToUtf16(keyword));
    });
    EXPECT_TRUE(RequestsTo(kLoginPath).empty());
}

TEST_F(SetupWizard, OfflineThePinIsCheckedButNextStillNeedsTheForum) {
    Boxes boxes;
    doc_.online = FALSE;
    // Nothing listens where the forum was.
    std::string gone;
    {
        // A server is started and stopped just to obtain an address that was in use a moment ago
        // and no longer answers. The address is copied out before the server goes.
        webtest::FakeForum stopped;
        gone = stopped.Base();
    }
    PointAt(gone);
    Run(1, [&] {
        ChooseIdentity(false);
        CCvWizardPage2 &page = Identity();
        EXPECT_EQ(page.m_bOffline, 1);
        EXPECT_TRUE(page.m_wndPin.IsWindowVisible());
        Type(page.m_wndUserId, u"user9");
        Type(page.m_wndPassword, u"Sesame-42x");
        // Eight characters like a real PIN but not the right ones, so this is refused for its
        // content and not for its length.
        Type(page.m_wndPin, u"12345678");
        EXPECT_EQ(page.m_nIndicator, 8);
        // The PIN is the last 8 of the 40 hexadecimal digits of the SHA-1 of user ID and password
        // written together without a separator, here "user9Sesame-42x". Changing either of the two
        // fields would therefore need another PIN.
        const QByteArray digest = QCryptographicHash::hash("user9Sesame-42x", QCryptographicHash::Sha1).toHex();
        // The temporary string lives until the end of this statement, so its pointer stays valid
        // while the field takes the text over.
        Type(page.m_wndPin, QString::fromLatin1(digest.right(8)).toStdU16String().c_str());
        EXPECT_EQ(page.m_nIndicator, 9);
        EXPECT_EQ(page.m_wndIndicator.GetWindowText(), u"PIN Accepted");
        // The accepted PIN does not replace the login: Next still tries the forum, fails, and
        // shows a question that needs an answer.
        desktest::DialogAnswer retry(IDCANCEL);
        EXPECT_FALSE(sheet_->PressNext());
        EXPECT_EQ(sheet_->GetActiveIndex(), 2);
    });
    // A PIN adds no identity: only a login does.
    EXPECT_EQ(CvMarkup_GetMatchingUri(&doc_.m_AdditionalUserNames, "user9"), -1);
}

TEST_F(SetupWizard, AForgottenPasswordNeedsAnAddressAndReportsAFailedRequest) {
    Boxes boxes;
    std::string gone;
    {
        webtest::FakeForum stopped;
        gone = stopped.Base();
    }
    Run(1, [&] {
        ChooseIdentity(false);
        CCvWizardPage2 &page = Identity();
        // The first click only arms the button: it brings up the address field and changes the
        // label. A request is made by a later click, and only with an address present.
        page.m_wndForgotPassword.GetButton()->click();
        EXPECT_EQ(page.m_bForgotArmed, 1);
        EXPECT_TRUE(page.m_wndEmail.IsWindowVisible());
        EXPECT_EQ(page.m_wndForgotPassword.GetWindowText(), u"Click to reset password");
        page.m_wndForgotPassword.GetButton()->click();
        EXPECT_TRUE(boxes.Saw(u"Email address required."));
        EXPECT_TRUE(Forum().Requests().empty());

        // The address is changed only now, so that the check just above looks at a forum that
        // could have recorded a request.
        PointAt(gone);
        Type(page.m_wndEmail, u"u9@example.org");
        // Emptied so that the count below covers the boxes of the failed request alone, without
        // the one about the missing address.
        boxes.seen.clear();
        page.m_wndForgotPassword.GetButton()->click();
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].find(u"sent"), std::u16string::npos) << cvplat::Utf16ToUtf8(boxes.seen[0]);
        EXPECT_NE(boxes.seen[0].find(u"Corvane Pixtrade: Error"), std::u16string::npos);
    });
}

TEST_F(SetupWizard, CancelKeepsTheNamesTheIdentityPageSetAndTheRunnerSavesThem) {
    Boxes boxes;
    Forum().SetReplies({{kLoginPath, {Reply(kNotRegistered)}}, {kProfilePath, {Reply("<html><success></html>")}}});
    // The names are put in the document directly, as the wizard's identity page is only used for
    // the ID here. They must reach the settings through the runner's saving.
    doc_.m_strFirstName = u"Ada";
    doc_.m_strSurName = u"Lovelace";
    int seen = 0;
    QObject context;
    QTimer poll;
    // RunSetupWizard() makes its own sheet and returns only when that has ended, so the test has
    // to find the sheet from a timer. While another dialog or none is active the cast gives null
    // and the tick does nothing.
    QObject::connect(&poll, &QTimer::timeout, &context, [&] {
        auto *sheet = dynamic_cast<CCVWizardSheet *>(CWnd::FromWidget(QApplication::activeModalWidget()));
        // The count rises only when a sheet is found, so the first such tick gets past this line
        // and later ones return. It has risen before the steps below start, so a tick that arrives
        // while they run their own event loops does not repeat them.
        if (!sheet || seen++)
            return;
        // A new identity opens on the identity page.
        EXPECT_EQ(sheet->GetActiveIndex(), 2);
        EXPECT_EQ(sheet->m_page2.m_wndSubtitle.GetWindowText(), u"Step 1 of 4");
        // Its own button shows, and the inputs enable it.
        EXPECT_TRUE(sheet->m_page2.m_wndCheckId.IsWindowVisible());
        EXPECT_FALSE(sheet->m_page2.m_wndCheckId.IsWindowEnabled());
        sheet->m_page2.m_wndUserId.SetWindowText(u"user9");
        sheet->m_page2.m_wndPassword.SetWindowText(u"Sesame-42x");
        sheet->m_page2.m_wndRetype.SetWindowText(u"Sesame-42x");
        sheet->m_page2.m_wndEmail.SetWindowText(u"ada@example.org");
        EXPECT_TRUE(sheet->m_page2.m_wndCheckId.IsWindowEnabled());
        sheet->PressNext();
        desktest::DialogAnswer exit(IDOK);
        // Cancelling after a successful Next is the point of the test: the names and the address
        // are checked in the settings after the runner has returned.
        sheet->PressCancel();
    });
    poll.start(10);
    EXPECT_EQ(doc_.RunSetupWizard(4), 0);
    poll.stop();
    EXPECT_EQ(seen > 0, true);
    EXPECT_EQ(CfgText("Email"), u"ada@example.org");
    EXPECT_EQ(CfgText("FirstName"), u"Ada");
    const std::string ini = cvtest::ReadFile(Ini());
    EXPECT_NE(ini.find("ada@example.org"), std::string::npos);
    EXPECT_NE(ini.find("Lovelace"), std::string::npos);
}

// --- Activation, published vocabularies, the default vocabulary and the last page -------------------------

constexpr char kResendPath[] = "/forum/resend_submit.php";
constexpr char kListPath[] = "/forum/cvxml/list.php";
constexpr char kLoadPath[] = "/forum/cvxml/load.php";
// The answer for an identity that exists but has not been activated; the activation face asks its
// question on this one and keeps waiting.
const std::string kAwaitingActivation = "<html><CVERROR ERRORCODE=\"CVBB_CORVANE_ID_CREATED\" /></html>";

// The names go into the markup as they are, so they must not contain characters that XML reserves.
// An empty list gives a valid listing without entries.
std::string Listing(const std::vector<std::string> &files) {
    std::string entries;
    for (const std::string &file : files)
        entries += "<cv:cvls_entry>" + file + "</cv:cvls_entry>";
    return "<xml_list><?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" CV_VOCABULARY_BASE
           "/c/v/in/cvinc/cv_01_001.cvtv'><cv:cvtv_listing>" +
           entries + "</cv:cvtv_listing>\n</xml>\n</xml_list>";
}

// The first identity in the list, which is the one that the wizard works for. The buffer starts
// zeroed, so the result is a proper string even if nothing is written to it.
std::string HeadOf(CV_KWLIST_STRUCT_T &identities) {
    char head[65] = {};
    CvMarkup_GetUsernameI(&identities, 0, head, sizeof head);
    return head;
}

// The base is taken from a list made just for this call, so the document's identities are not
// touched. The key belongs to that list and is copied before the list is freed.
std::string BaseOf(const char *user) {
    CV_KWLIST_STRUCT_T bases{0, 0, 1, nullptr, nullptr};
    CvMarkup_MakeUriBase(user, &bases, 1);
    std::string base = reinterpret_cast<const char *>(bases.keys[0]);
    CvMarkup_FreeKwAllocList(&bases);
    return base;
}

// The root of the vocabulary the personal attractor points into, 0 when none.
std::uint32_t PersonalRoot() {
    // The keyword is looked up as a tree node and the node's root is compared, since the attractor
    // may point at any node inside the vocabulary. A missing attractor, keyword or node gives 0.
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(20);
    const perTreenode *node = attractor && attractor->keyword ? CvDbu_GetTS(attractor->keyword) : nullptr;
    return node ? node->root : 0;
}

TEST_F(SetupWizard, TheActivationFaceWaitsForTheLoginThatFindsTheIdentityActive) {
    Boxes boxes;
    doc_.m_strEmail = u"u9@example.org";
    // Another identity heads the list at first, so the checks below can tell that activation moved
    // user9 to the front and did not just find it there.
    CvMarkup_MakeUriBase("someone", &doc_.m_AdditionalUserNames, 1);
    user_->SetUsername("user9");
    user_->SetPassword(std::u16string(u"Sesame-42x"));
    // Replies to the same path are used in order, so the first click on the button finds the ID
    // still waiting and the second finds it active. The two resend replies work in the same way,
    // first success and then a wrong address.
    Forum().SetReplies(
        {{kLoginPath, {Reply(kAwaitingActivation), Reply(LoginReply("S-9"))}},
         {kListPath, {Reply(Listing({}))}},
         {kResendPath,
          {Reply("<html><success></html>"), Reply("<html><CVERROR ERRORCODE=\"CVBB_EMAIL_INCORRECT\" /></html>")}}});
    Run(
        3,
        [&] {
            CCvWizardPage4 &page = sheet_->m_page4;
            // Next stays unavailable until a login has found the identity active, so the user can
            // only go back from here.
            EXPECT_EQ(sheet_->GetWizardButtons(), PSWIZB_BACK);
            EXPECT_FALSE(page.m_wndList.IsWindowVisible());
            EXPECT_EQ(page.m_wndEmail.GetWindowText(), u"u9@example.org");
            EXPECT_EQ(page.m_wndActivated.GetWindowText(), u"I\u2019ve activated my ID");
            {
                desktest::DialogAnswer later(IDCANCEL);
                page.m_wndActivated.GetButton()->click();
                EXPECT_EQ(later.seen, 1);
                EXPECT_EQ(later.title, u"Activate ID");
            }
            EXPECT_EQ(sheet_->GetWizardButtons(), PSWIZB_BACK);
            EXPECT_NE(HeadOf(doc_.m_AdditionalUserNames), "user9");
            page.m_wndActivated.GetButton()->click();
            EXPECT_EQ(sheet_->GetWizardButtons(), PSWIZB_BACK | PSWIZB_NEXT);
            EXPECT_FALSE(page.m_wndActivated.IsWindowEnabled());
            EXPECT_EQ(HeadOf(doc_.m_AdditionalUserNames), "user9");
            EXPECT_EQ(doc_.m_strLoggedInUser, "user9");

            // The button that downloads vocabularies on the other face of this page asks for the
            // activation mail on this one, so label and tip have to change with the face.
            EXPECT_EQ(page.m_wndDownload.GetWindowText(), u"Re-Request Activation Email");
            EXPECT_EQ(TipOf(page, page.m_wndDownload), u"Click to request that another e-mail be sent");
            page.m_wndDownload.GetButton()->click();
            EXPECT_TRUE(boxes.Saw(u"Another activation email has been sent to your email address."));
            page.m_wndDownload.GetButton()->click();
            EXPECT_TRUE(boxes.Saw(u"Cannot send activations unless the current e-mail address is supplied."));
            ASSERT_TRUE(sheet_->PressNext());
            EXPECT_EQ(sheet_->GetActiveIndex(), 4);
        },
        0, 1);
    // One login for each click on the activation button; requesting the mail again needs none.
    EXPECT_EQ(RequestsTo(kLoginPath).size(), 2u);
    const auto resends = RequestsTo(kResendPath);
    ASSERT_EQ(resends.size(), 2u);
    EXPECT_EQ(resends[0].Field("resend_email"), "u9@example.org");
    // The activated identity heads the list that the settings keep.
    EXPECT_EQ(CfgText("AdditionalUserName").substr(0, 5), u"user9");
}

TEST_F(SetupWizard, TheVocabularyFaceListsThePublishedVocabulariesAndDownloadsEverySelectedOne) {
    Boxes boxes;
    CvMarkup_MakeUriBase("user9", &doc_.m_AdditionalUserNames, 1);
    doc_.m_strLoggedInUser = "user9";
    // 70 vocabularies and one module, listed out of order.
    std::vector<std::string> files, names;
    // Counting down gives a listing in reverse order, so a list that merely kept the forum's order
    // would fail. The numbers are padded to two digits so that the order of the strings is that of
    // the numbers: "v09" comes before "v10".
    for (int i = 69; i >= 0; --i) {
        const std::string name = "v" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        files.push_back(name + "_01_002.cvtv");
        names.push_back(name);
    }
    // The extra letter at the end of the extension marks a module. Its name sorts before those
    // starting with "v", so the module should move from last in the listing to first in the list.
    files.push_back("trips_01_004.cvtvm");
    names.push_back("trips");
    std::sort(names.begin(), names.end());
    // The forum session of the identity page's login.
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-9"))}},
                        {kListPath, {Reply(Listing(files))}},
                        {kLoadPath, {Reply("<payload></payload>")}}});
    user_->SetUsername("user9");
    user_->SetPassword(std::u16string(u"Sesame-42x"));
    // The page fetches its listing within a forum session, so the login that the identity page
    // would have made is done here before the wizard opens on page 3.
    ASSERT_EQ(user_->ForumLogin(), CVWEB_OK);
    Run(3, [&] {
        CCvWizardPage4 &page = sheet_->m_page4;
        ASSERT_EQ(sheet_->GetActiveIndex(), 3);
        EXPECT_EQ(sheet_->GetWizardButtons(), PSWIZB_BACK | PSWIZB_NEXT);
        // The single line is the notice that there is nothing to show, not a vocabulary, which is
        // why the list and its two buttons are disabled. Only Refresh can be used.
        ASSERT_EQ(page.m_list.GetCount(), 1);
        std::u16string line;
        page.m_list.GetText(0, line);
        EXPECT_EQ(line, u"No published tag vocabularies.");
        EXPECT_FALSE(page.m_wndList.IsWindowEnabled());
        EXPECT_FALSE(page.m_wndSelectAll.IsWindowEnabled());
        EXPECT_FALSE(page.m_wndDownload.IsWindowEnabled());
        EXPECT_TRUE(page.m_wndRefresh.IsWindowEnabled());

        page.m_wndRefresh.GetButton()->click();
        ASSERT_EQ(page.m_list.GetCount(), 71);
        std::vector<std::string> shown;
        for (int i = 0; i < page.m_list.GetCount(); ++i) {
            page.m_list.GetText(i, line);
            shown.push_back(cvplat::Utf16ToUtf8(line));
        }
        EXPECT_EQ(shown, names) << "the list is sorted";
        page.m_wndList.Flush();
        QCoreApplication::processEvents();
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(sheet_->GetWidget()->grab().save(
            QString::fromStdString((kArtefacts / "wizard_vocabularies.png").string())));
        EXPECT_TRUE(page.m_wndDownload.IsWindowEnabled());
        // The login and the listing are dropped here, leaving only the download requests to be
        // examined.
        Forum().ClearRequests();
        page.m_wndSelectAll.GetButton()->click();
        EXPECT_EQ(page.m_list.GetSelCount(), 71);
        page.m_wndDownload.GetButton()->click();
        EXPECT_EQ(page.m_list.GetSelCount(), 0);
    });
    const auto loads = RequestsTo(kLoadPath);
    std::vector<std::string> asked;
    for (const auto &load : loads)
        asked.push_back(load.Field("prefix").value_or(""));
    EXPECT_EQ(asked, names) << "every line in list order";
    for (const auto &load : loads) {
        // The type follows from the extension in the listing, and the major version from the first
        // number in the file name: "trips_01_004.cvtvm" is asked for as a module with major "1".
        const bool module = load.Field("prefix") == "trips";
        EXPECT_EQ(load.Field("type"), module ? "tag vocabulary module" : "tag vocabulary") << *load.Field("prefix");
        EXPECT_EQ(load.Field("major"), "1");
    }
}

TEST_F(SetupWizard, TheDefaultVocabularyIsProposedFromTheIdentityAndCreatedOnNext) {
    CvMarkup_MakeUriBase("user7", &doc_.m_AdditionalUserNames, 1);
    const std::string uri = BaseOf("user7") + "user7_personal_01_001.cvtv";
    char spaced[65] = {};
    CvMarkup_KeywordizeW(spaced, u"my tags", 64, 0, 0);
    Run(4, [&] {
        CCvWizardPage10 &page = sheet_->m_page10;
        EXPECT_EQ(page.m_wndName.GetWindowText(), u"user7\u2019s Personal Vocabulary");
        EXPECT_EQ(page.m_wndId.GetWindowText(), u"user7_personal");
        EXPECT_EQ(page.m_wndPrefix.GetWindowText(), u"user7_personal");
        // This identity has no vocabulary yet, so creating one is preselected and the choice of an
        // existing one is disabled.
        EXPECT_EQ(page.m_wndCreateNew.GetCheck(), BST_CHECKED);
        EXPECT_FALSE(page.m_wndUseExisting.IsWindowEnabled());
        EXPECT_FALSE(page.m_wndVocabularies.IsWindowEnabled());
        // The prefix follows the ID until it is typed in; a blank in it gives way to the keyword form.
        QTest::keyClicks(page.m_wndId.GetEdit(), "x");
        EXPECT_EQ(page.m_wndPrefix.GetWindowText(), u"user7_personalx");
        page.m_wndPrefix.GetEdit()->clear();
        // Real key strokes are used because the page must tell typing in the prefix from its own
        // filling of the field. From here on the prefix no longer follows the ID, as the Backspace
        // below shows.
        QTest::keyClicks(page.m_wndPrefix.GetEdit(), "my tags");
        EXPECT_EQ(page.m_wndPrefix.GetWindowText(), cvplat::Utf8ToUtf16(spaced));
        EXPECT_NE(std::string(spaced), "my tags");
        QTest::keyClick(page.m_wndId.GetEdit(), Qt::Key_Backspace);
        EXPECT_EQ(page.m_wndPrefix.GetWindowText(), cvplat::Utf8ToUtf16(spaced));
        // An empty ID leaves only Back.
        page.m_wndId.GetEdit()->selectAll();
        QTest::keyClick(page.m_wndId.GetEdit(), Qt::Key_Delete);
        EXPECT_EQ(sheet_->GetWizardButtons(), PSWIZB_BACK);
        QTest::keyClicks(page.m_wndId.GetEdit(), "user7_personal");
        EXPECT_EQ(sheet_->GetWizardButtons(), PSWIZB_BACK | PSWIZB_NEXT);
        ASSERT_TRUE(sheet_->PressNext());
        EXPECT_EQ(sheet_->GetActiveIndex(), 5);
    });
    // The vocabulary is looked up by the URI built from the identity's base, the ID and the first
    // version, which shows that the page made it under exactly that name.
    const std::uint32_t root = CvDbs_GetRoot(uri.c_str());
    ASSERT_NE(root, 0u) << uri;
    EXPECT_EQ(PersonalRoot(), root);
    char prefix[65] = {};
    EXPECT_STREQ(CvDbE_GetPrefixName(0, uri.c_str(), root, prefix), spaced);
}

TEST_F(SetupWizard, AnIdWhoseVocabularyExistsKeepsThePageAndEmptiesTheUndoList) {
    CvMarkup_MakeUriBase("user7", &doc_.m_AdditionalUserNames, 1);
    const std::string uri = BaseOf("user7") + "user7_personal_01_001.cvtv";
    // Made as another identity's, so that the user7 list offers no vocabulary of its own.
    ASSERT_NE(CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr,
                                                 nullptr, nullptr),
              0u);
    // An entry is put on the undo list first, so that finding the list empty after the refusal
    // proves that it was emptied.
    ASSERT_EQ(CvDbE_Redoolet(u"Before", &doc_.m_UndoList.list, &doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition), 0);
    CvDbE_UndoEntry(u"Before", &doc_.m_UndoList.list, doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition, 0, 0, 0, 0, 0,
                    &doc_.m_AdditionalUserNames);
    ASSERT_GT(doc_.m_UndoList.list.count, 0);
    const std::uint32_t personalBefore = PersonalRoot();
    Run(4, [&] {
        // Creating is chosen explicitly and the ID set to the one already taken, so the refusal
        // can only come from the existing vocabulary.
        sheet_->m_page10.m_wndCreateNew.GetButton()->click();
        sheet_->m_page10.m_wndId.SetWindowText(u"user7_personal");
        // Tried twice because the first refusal must not leave anything behind that lets the
        // second press through.
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(sheet_->PressNext());
            EXPECT_EQ(sheet_->GetActiveIndex(), 4);
        }
    });
    EXPECT_EQ(doc_.m_UndoList.list.count, 0);
    EXPECT_EQ(doc_.m_nUndoPosition, 0);
    // A refused creation must not redirect the default vocabulary to the one that was found.
    EXPECT_EQ(PersonalRoot(), personalBefore);
}

TEST_F(SetupWizard, AnExistingVocabularyIsOfferedAndTheFrameworkCopiedIntoIt) {
    CvMarkup_MakeUriBase("user7", &doc_.m_AdditionalUserNames, 1);
    const std::string uri = BaseOf("user7") + "trips_01_001.cvtv";
    // The identity list is passed along here, so the vocabulary counts as user7's own and the page
    // can offer it. The test above passes none for the opposite effect.
    const std::uint32_t trips = CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), 0, 0, CV_NS_VOCABULARY, 0,
                                                                   0, nullptr, nullptr, &doc_.m_AdditionalUserNames);
    ASSERT_NE(trips, 0u);
    // The category must be absent beforehand; otherwise finding it after the wizard would not show
    // that it was copied.
    ASSERT_EQ(CvDbE_LookUpKeyword("People", trips, 0, 0, 1), 0u);
    Run(4, [&] {
        CCvWizardPage10 &page = sheet_->m_page10;
        EXPECT_EQ(page.m_wndUseExisting.GetCheck(), BST_CHECKED);
        EXPECT_EQ(page.m_wndCreateNew.GetCheck(), BST_UNCHECKED);
        EXPECT_EQ(page.m_wndCopyFramework.GetCheck(), BST_UNCHECKED);
        EXPECT_FALSE(page.m_wndId.IsWindowEnabled());
        ASSERT_EQ(page.m_vocabularies.GetCount(), 1);
        // Each line carries the root of its vocabulary as item data, and that is what Next makes
        // the default, not the displayed name.
        EXPECT_EQ(page.m_vocabularies.GetItemData(0), DWORD_PTR(trips));
        page.m_wndCopyFramework.SetCheck(BST_CHECKED);
        ASSERT_TRUE(sheet_->PressNext());
    });
    EXPECT_EQ(PersonalRoot(), trips);
    EXPECT_NE(CvDbE_LookUpKeyword("People", trips, 0, 0, 1), 0u) << "the framework's categories";
    EXPECT_EQ(CvDbs_GetRoot((BaseOf("user7") + "user7_personal_01_001.cvtv").c_str()), 0u) << "nothing created";
}

TEST_F(SetupWizard, TheLastPageWantsPicturesAndTheScanButtonsKeepTheirLookOnATimer) {
    Boxes boxes;
    // The refusal of Finish below depends on a catalogue without pictures, and a count of at most
    // 1 still passes for that.
    ASSERT_LE(CvDbE_GetNumImages(), 1u);
    doc_.m_bManagePhotos = 1;
    CvMarkup_MakeUriBase("user7", &doc_.m_AdditionalUserNames, 1);
    Run(4, [&] {
        ASSERT_TRUE(sheet_->PressNext());
        CCvWizardPage9 &page = sheet_->m_page9;
        EXPECT_FALSE(sheet_->PressFinish());
        EXPECT_TRUE(boxes.Saw(u"Please select some folders with image files to add to the Corvane library."));
        EXPECT_EQ(sheet_->GetActiveIndex(), 5);
        EXPECT_EQ(sheet_->GetWizardButtons(), PSWIZB_BACK | PSWIZB_FINISH);
        EXPECT_FALSE(page.m_wndScanSystem.IsWindowVisible());
        EXPECT_EQ(page.m_wndManagePhotos.GetCheck(), BST_CHECKED);
        EXPECT_FALSE(page.m_wndManageMusic.IsWindowEnabled());

        // The user's tick stays through Back and Next; the folder scan leaves ManagePhotos alone.
        page.m_wndManagePhotos.SetCheck(BST_UNCHECKED);
        ASSERT_TRUE(sheet_->PressBack());
        ASSERT_TRUE(sheet_->PressNext());
        ASSERT_EQ(sheet_->GetActiveIndex(), 5);
        EXPECT_EQ(page.m_wndManagePhotos.GetCheck(), BST_UNCHECKED);
        EXPECT_FALSE(page.m_wndScanSystem.IsWindowVisible());
        page.m_wndScanFolder.GetButton()->click();
        // The tick was taken away above, yet the document still says 1: the folder scan does not
        // carry the tick over. The pictures-folder scan further down does, and sets it to 0.
        EXPECT_EQ(doc_.m_bManagePhotos, 1);
        // The scan buttons stay disabled for a while after a click, so the test waits until a
        // timer has released them before pressing the next one.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return page.m_wndScanFolder.IsWindowEnabled() != FALSE; }));

        // While the pictures-folder button shows its press, events keep flowing.
        bool pressedWhenFired = false, fired = false;
        QObject context;
        // Queued before the click, this fires only if events are handled while the button still
        // looks pressed. Had the page blocked for that time, the timer would come too late and
        // find the button released.
        QTimer::singleShot(50, &context, [&] {
            fired = true;
            pressedWhenFired = page.m_wndScanMyDocuments.GetToggleState() != FALSE;
        });
        page.m_wndScanMyDocuments.GetButton()->click();
        EXPECT_EQ(doc_.m_bManagePhotos, 0);
        EXPECT_FALSE(page.m_wndScanFolder.IsWindowEnabled());
        ASSERT_TRUE(cvtest::SpinUntil([&] { return fired; }));
        EXPECT_TRUE(pressedWhenFired);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return !page.m_wndScanMyDocuments.GetToggleState(); }));
        EXPECT_TRUE(page.m_wndScanFolder.IsWindowEnabled());
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(
            sheet_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / "wizard_scans.png").string())));

        // One picture in the catalogue, and Finish ends the wizard.
        const fs::path photo = sandbox_.Path() / "photo.jpg";
        cvtest::Run({"convert", "-size", "16x16", "xc:teal", photo.string()});
        // With this the catalogue has its first picture, and the same Finish that was refused
        // above succeeds.
        ASSERT_NE(desktest::CataloguePhoto(photo, "2024-05-01T10:00:00"), 0u);
        EXPECT_TRUE(sheet_->PressFinish());
    });
}

// --- In the running program ------------------------------------------------------------------------------

class SetupWizardInTheRunningFrame : public desktest::RunningFrame {
protected:
    // A click on the box of a check box or radio button, where the style draws it.
    static void ClickBox(CButton &button) {
        // The click goes 8 pixels from the left edge at half height. The middle of a wide button
        // may lie beyond its label, where a click would not count.
        QAbstractButton *box = button.GetButton();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    void SetUp() override {
        PointAt(Forum().Base());
        Forum().SetReplies({});
        Forum().ClearRequests();
        for (const char *key : {"AdditionalUserName", "Email", "FirstName", "SurName"})
            SetCfgText(key, u"");
        // The settings are emptied and opened before the base class starts the program, because
        // the document reads them while it is being set up.
        ASSERT_EQ(g_UserCfg.Open(sandbox_.LogFolder().parent_path() / "cvdesk.ini"), 0);
        RunningFrame::SetUp();
        doc_.m_strEmail.clear();
        CCvWebUser *user = CCvWebUser::GetInstance(doc_.m_szMachineId);
        user->ResetSession(CVWEB_SESSION_FORUM);
        user->SetUsername("");
        user->SetEncryptedPassword("");
    }
    // Looks the item up by its exact text, with the mnemonic and the ellipsis, and gives null when
    // it is not there. The menu's signal is sent by hand so that whatever is done on opening the
    // menu has happened, without showing it.
    QAction *WizardItem() {
        for (QAction *item : Window()->menuBar()->actions())
            if (item->text() == "&Help") {
                emit item->menu()->aboutToShow();
                for (QAction *action : item->menu()->actions())
                    if (action->text() == QStringLiteral("Corvane Configuration &Wizard\u2026"))
                        return action;
            }
        return nullptr;
    }
};

TEST_F(SetupWizardInTheRunningFrame, TheHelpMenuRunsTheWizardThatVerifiesAndRemembersAnIdentity) {
    Boxes boxes;
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-9"))}}});
    QAction *item = WizardItem();
    ASSERT_NE(item, nullptr);
    bool pictured = false;
    // Triggering the menu item runs the wizard and returns only when it has ended, so the steps
    // are queued before that.
    cvtest::Soon([&] {
        auto *sheet = dynamic_cast<CCVWizardSheet *>(CWnd::FromWidget(QApplication::activeModalWidget()));
        ASSERT_NE(sheet, nullptr);
        QWizard *wizard = sheet->GetWizard();
        // The wizard's own button is clicked with the mouse, unlike in the sheet tests, so the way
        // from the button to the sheet is covered too.
        const auto next = [&] { QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton); };
        next();
        next();
        ASSERT_EQ(sheet->GetActiveIndex(), 2);
        CCvWizardPage2 &page = sheet->m_page2;
        // Tips from the page's table, the button's by mode, the general note for the rest.
        EXPECT_EQ(TipOf(page, page.m_wndUserId), u"Your personal Corvane Username");
        EXPECT_EQ(TipOf(page, page.m_wndCheckId), u"Click to register your Corvane ID with the Corvane Community.");
        EXPECT_EQ(TipOf(page, page.m_wndIndicator),
                  u"NOTE: Consult the documentation for more information about this control.");
        EXPECT_EQ(TipOf(sheet->m_page12, sheet->m_page12.m_wndHaveId),
                  u"If you have registered a Corvane ID previously, choose this option. You will enter your ID on the "
                  u"next page.");
        QTest::keyClicks(page.m_wndPassword.GetEdit(), "Sesame-42x");
        QTest::keyClicks(page.m_wndRetype.GetEdit(), "Sesame-42x");
        // Until the field is left the indicator may still speak of the match; leaving it brings up
        // the strength.
        page.m_wndRetype.SendMessage(WM_KILLFOCUS);
        EXPECT_EQ(page.m_wndIndicator.GetWindowText(), u"Password Strength: Strong");
        QCoreApplication::processEvents();
        fs::create_directories(kArtefacts);
        pictured = wizard->grab().save(QString::fromStdString((kArtefacts / "wizard_identity.png").string()));

        QTest::mouseClick(wizard->button(QWizard::BackButton), Qt::LeftButton);
        ASSERT_EQ(sheet->GetActiveIndex(), 1);
        EXPECT_TRUE(wizard->grab().save(QString::fromStdString((kArtefacts / "wizard_choice.png").string())));
        ClickBox(sheet->m_page12.m_wndHaveId);
        ASSERT_EQ(sheet->m_page12.m_wndHaveId.GetCheck(), BST_CHECKED);
        next();
        ASSERT_EQ(sheet->GetActiveIndex(), 2);
        QTest::keyClicks(page.m_wndUserId.GetEdit(), "user9");
        QTest::keyClicks(page.m_wndPassword.GetEdit(), "Sesame-42x");
        ClickBox(page.m_wndRemember);
        ASSERT_EQ(page.m_wndRemember.GetCheck(), BST_CHECKED);
        next();
        EXPECT_EQ(sheet->GetActiveIndex(), 3);
        sheet->EndDialog(IDCANCEL);
    });
    item->trigger();
    // A fatal failure inside the queued steps only leaves those steps. This flag stays false if
    // they never ran or stopped before the picture.
    EXPECT_TRUE(pictured);
    const fs::path ini = sandbox_.LogFolder().parent_path() / "cvdesk.ini";
    // The file is read by a few lines of Python and not by the program's own settings code, so an
    // error shared by writing and reading would not go unnoticed.
    const cvtest::RunResult read =
        cvtest::Run({"python3", "-c",
                     "import re,sys\nfor line in open(sys.argv[1], encoding='utf-8'):\n"
                     "    m = re.match(r'^AdditionalUserName\\s+(.*)$', line.rstrip('\\n'))\n"
                     "    if m: print(m.group(1).strip('\"'))",
                     ini.string()});
    ASSERT_EQ(read.exitCode, 0);
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the value begins with the identity and an opening bracket.
    EXPECT_EQ(read.out.rfind("user9,(", 0), 0u) << read.out;
    EXPECT_EQ(read.out.find(kPassword), std::string::npos);
}

// A first start: the frame shows its window, then the wizard. Cancel brings it back at the next start;
// Finish, once the catalogue holds a picture, is recorded in the settings file.
TEST(SetupWizardAtStart, AFirstStartRunsTheWizardUntilItIsFinished) {
    desktest::Sandbox sandbox{desktest::Sandbox::kFirstRun};
    const fs::path ini = sandbox.LogFolder().parent_path() / "cvdesk.ini";
    ASSERT_EQ(g_UserCfg.Open(ini), 0);
    Boxes boxes;
    // Hands the wizard, once it shows over the visible main window, to the step.
    int shown = 0;
    // The watch must be set up before the program starts, because the wizard runs its own loop
    // during the start. Each watch serves one wizard: it polls every 10 ms, counts the wizard it
    // finds and passes it to the step.
    const auto onWizard = [&shown](std::function<void(CCVWizardSheet &)> step) {
        auto *poll = new QTimer(QApplication::instance());
        poll->setObjectName("wizard watch");
        QObject::connect(poll, &QTimer::timeout, [poll, step, &shown] {
            auto *sheet = dynamic_cast<CCVWizardSheet *>(CWnd::FromWidget(QApplication::activeModalWidget()));
            if (!sheet)
                return;
            // Stopped before the step is run, since the step may open a question with its own
            // event loop, in which the timer would otherwise fire again for the same wizard.
            poll->stop();
            poll->deleteLater();
            ++shown;
            EXPECT_TRUE(AfxGetMainWnd() && AfxGetMainWnd()->GetWidget()->isVisible()) << "the window is up";
            step(*sheet);
        });
        poll->start(10);
    };
    onWizard([](CCVWizardSheet &sheet) {
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        desktest::DialogAnswer exit(IDOK);
        sheet.PressCancel();
        EXPECT_EQ(exit.seen, 1);
    });
    {
        desktest::ProgramRun run(true);
        // The count rises before the step has run, so the second condition is needed to wait until
        // the wizard has really gone.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return shown == 1 && !QApplication::activeModalWidget(); }));
        // Cancel leaves the flag at 1, so the next start with the same settings file shows the
        // wizard again; the second run depends on this.
        EXPECT_EQ(run.doc.m_nRunWizard, 1);
        run.Close();
    }
    // The pages' own conditions for Finish are the sheet tests'; here the wizard ends as after Finish.
    onWizard([](CCVWizardSheet &sheet) { sheet.EndDialog(ID_WIZFINISH); });
    {
        desktest::ProgramRun run(true);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return shown == 2 && !QApplication::activeModalWidget(); }));
        EXPECT_EQ(run.doc.m_nRunWizard, 0);
        run.Close();
    }
    const cvtest::RunResult read = cvtest::Run({"python3", "-c",
                                                "import re,sys\nfor line in open(sys.argv[1], encoding='utf-8'):\n"
                                                "    m = re.match(r'^RunWizard\\s+(\\S+)', line)\n"
                                                "    if m: print(m.group(1))",
                                                ini.string()});
    // Exactly one line with the value 0 is expected, so a leftover entry from the cancelled start
    // would fail here as well.
    EXPECT_EQ(read.out, "0\n");
    // The next start shows no wizard: one that came would be ended here and counted.
    onWizard([](CCVWizardSheet &sheet) { sheet.EndDialog(IDCANCEL); });
    {
        desktest::ProgramRun again(true);
        // A message posted now comes after any the start posted.
        desktest::WheelSink sink;
        // The message serves as a marker in the queue: once it has arrived, whatever the start had
        // posted before it has been handled, and a wizard would have been counted.
        ASSERT_TRUE(sink.Create(nullptr, u"sink", 0, RECT{0, 0, 10, 10}, nullptr, 0));
        sink.PostMessage(WM_MOUSEWHEEL, 1, 0);
        ASSERT_TRUE(cvtest::SpinUntil([&sink] { return !sink.wheels.empty(); }));
        EXPECT_EQ(shown, 2);
    }
    // The last watch never found a wizard and is still polling. It refers to a local variable of
    // this test, so it has to go before the test returns.
    delete QApplication::instance()->findChild<QTimer *>("wizard watch");
}

} // namespace
