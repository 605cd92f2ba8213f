// The identity registration dialog, typed into as the user types: when OK may be pressed and what its tip
// says, the online proof against the fake forum, and the offline proof by a PIN made here from the formula
// the service issues it by, which only makes an unverified identity until a login with it succeeds.
#include "forum_identity.h"

#include "cvplatformgui/popups.h"
#include "cvtest/support.h"
#include "vocabweb/corvane_login_dlg.h"
#include "vocabweb/register_dialog.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace desktest;
using webtest::Reply;

namespace {

// Drives the registration dialog over a document whose online state each test sets, with a
// scripted forum answering logins and a hook collecting message boxes. The fixture opens the
// dialog in one of two ways: created without a modal loop, to read button states and tips, or
// through Run, which acts on it from inside DoModal. What the user did is then judged from the
// document's two name lists, the settings lines and the login requests the forum received. An
// online proof goes to the additional names at once, while a PIN for a new name goes to the
// unverified ones until a login moves it.
constexpr char kOkEnabledTip[] = "Adds the ID to the list of available identities known to you.";
constexpr char kOkDisabledTip[] =
    "The ID, Username and PIN do not match. Use the password associated with the original registration.";

// The PIN of the registration e-mail: the last four bytes of the SHA-1 of user ID and password, in hex.
std::string IssuedPin(const std::string &user, const std::string &password) {
    // The PIN is computed in Python so that the expected value does not come from the code under
    // test. A SHA-1 digest prints as 40 hex digits, so [32:] leaves the last 8.
    const auto run = cvtest::RunPython("import hashlib, sys\n"
                                       "print(hashlib.sha1((sys.argv[1] + sys.argv[2]).encode()).hexdigest()[32:])\n",
                                       {user, password});
    // A function that returns a value cannot use ASSERT, so a failed run is only recorded here and
    // the caller checks the length of the PIN.
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // Cuts off the newline that print adds after the eight digits.
    return run.out.substr(0, 8);
}

// Takes the list by value, so the caller's order is untouched. Tests use it where membership
// matters but only the head of the list has a fixed place.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the connection check with a flag, so the outcome does not depend on the machine's
// network. It also writes m_nConnectionState, so code reading that member after a check sees the
// same answer.
class ConnectionDoc : public CCorvaneDoc {
public:
    BOOL IsInternetConnected() override {
        m_nConnectionState = online ? 1 : 0;
        return online;
    }
    BOOL online = TRUE;
};

class RegisterDialog : public ::testing::Test, protected ForumTest {
protected:
    void SetUp() override {
        PointAtForum();
        user_ = FreshUser(doc_);
        // The hook answers IDOK at once, so no box waits for a user, and keeps "title: text" for
        // the tests to compare.
        cvgui::SetMessageBoxHook([this](std::u16string_view title, std::u16string_view text, UINT) {
            boxes_.push_back(cvplat::Utf16ToUtf8(std::u16string(title)) + ": " +
                             cvplat::Utf16ToUtf8(std::u16string(text)));
            return IDOK;
        });
    }
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    void TearDown() override { cvgui::SetMessageBoxHook({}); }
    // The dialog as the change-identity dialog's Add opens it, with the act of the user once it is up.
    INT_PTR Run(std::function<void(CRegisterDialog &)> act) {
        CRegisterDialog dlg(nullptr);
        dlg.m_pDoc = &doc_;
        // Has to exist before DoModal, which does not return until the dialog closes; the act runs
        // inside that modal loop.
        ModalAct<CRegisterDialog> answer([&](CRegisterDialog &open) { ActAndClose(open, act); });
        const INT_PTR result = dlg.DoModal();
        // Exactly one dialog must have come up; with none, the expectations inside the act would
        // have been skipped silently.
        EXPECT_EQ(answer.seen, 1);
        return result;
    }
    static void Fill(CRegisterDialog &dlg, const std::string &id, const std::string &password,
                     const std::string &pin = {}) {
        Type(dlg, CRegisterDialog::IDC_USER_ID, id);
        Type(dlg, CRegisterDialog::IDC_PASSWORD, password);
        // Without a PIN the field is not touched at all, which is the state an online proof starts
        // from.
        if (!pin.empty())
            Type(dlg, CRegisterDialog::IDC_PIN, pin);
    }
    static std::string UriOf(const char *user) {
        char uri[300] = {};
        EXPECT_EQ(CvMarkup_MakeUri(user, "tags", 1, 1, uri, sizeof uri, 0), 0);
        return uri;
    }

    // The order of these members matters: the settings are built from the sandbox, and the
    // document is destroyed before both.
    Sandbox sandbox_{Sandbox::kFirstRun};
    FreshSettings settings_{sandbox_};
    ConnectionDoc doc_;
    CCvWebUser *user_ = nullptr;
    std::vector<std::string> boxes_;
};

TEST_F(RegisterDialog, OkWaitsForAnIdentityItCanProveAndItsTipSaysWhy) {
    const std::string pin = IssuedPin("user7", "pw-7");
    ASSERT_EQ(pin.size(), 8u);
    // Changes only the last digit and always to a different one: a PIN ending in 0 gets 1, any
    // other ending gets 0, so 1234abcd becomes 1234abc0.
    const std::string wrongPin = pin.substr(0, 7) + (pin[7] == '0' ? '1' : '0');
    // The 64 and 65 character rows pin the longest user ID accepted. The offline rows share one ID
    // and password, so only the PIN decides between them.
    const struct {
        const char *name;
        bool online;
        std::string id, password, pin;
        bool ok;
    } cases[] = {
        {"nothing typed, online", true, "", "", "", false},
        {"no password", true, "user7", "", "", false},
        {"no user ID", true, "", "pw-7", "", false},
        {"65-character ID", true, std::string(65, 'u'), "pw-7", "", false},
        {"64-character ID", true, std::string(64, 'u'), "pw-7", "", true},
        {"offline without a PIN", false, "user7", "pw-7", "", false},
        {"wrong PIN", false, "user7", "pw-7", wrongPin, false},
        {"right PIN", false, "user7", "pw-7", pin, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before Create, because the dialog chooses between its online and offline buttons
        // while it is being set up.
        doc_.online = c.online;
        CRegisterDialog dlg(nullptr);
        dlg.m_pDoc = &doc_;
        // Created without a modal loop, so the test can type and read the state directly; it must
        // then destroy the window itself.
        ASSERT_TRUE(dlg.Create(CRegisterDialog::IDD, nullptr));
        EXPECT_EQ(ButtonOf(dlg, CRegisterDialog::IDC_OFFLINE)->isChecked(), !c.online);
        EXPECT_EQ(ButtonOf(dlg, CRegisterDialog::IDC_ONLINE)->isChecked(), c.online);
        Fill(dlg, c.id, c.password);
        // The PIN's last digit decides.
        if (!c.pin.empty()) {
            // Seven correct digits must not be enough; the eighth is then typed as a separate key
            // press, so OK has to react to that single change.
            Type(dlg, CRegisterDialog::IDC_PIN, c.pin.substr(0, 7));
            EXPECT_FALSE(ButtonOf(dlg, IDOK)->isEnabled());
            QTest::keyClicks(EditOf(dlg, CRegisterDialog::IDC_PIN), QString(QChar(c.pin[7])));
        }
        EXPECT_EQ(ButtonOf(dlg, IDOK)->isEnabled(), c.ok);
        // The member and the button's real state are checked separately, as they could drift
        // apart.
        EXPECT_EQ(dlg.m_bOkEnabled, c.ok ? 1 : 0);
        EXPECT_EQ(cvplat::Utf16ToUtf8(TipOf(dlg, IDOK)), c.ok ? kOkEnabledTip : kOkDisabledTip);
        dlg.DestroyWindow();
    }
    EXPECT_TRUE(Forum().Requests().empty()) << "nothing is proved before OK";
    EXPECT_TRUE(boxes_.empty());
}

// Covers one tip of its own for a radio button, one for Cancel and the general note for the
// description. The ANSI form of the request must come back empty.
TEST_F(RegisterDialog, TipsComeFromTheTableForWideRequestsOnly) {
    CRegisterDialog dlg(nullptr);
    dlg.m_pDoc = &doc_;
    ASSERT_TRUE(dlg.Create(CRegisterDialog::IDD, nullptr));
    EXPECT_EQ(cvplat::Utf16ToUtf8(TipOf(dlg, CRegisterDialog::IDC_OFFLINE)),
              "Select this option if you want to verify the Corvane User Id offline using a PIN.");
    EXPECT_EQ(cvplat::Utf16ToUtf8(TipOf(dlg, IDCANCEL)), "Quit without adding to the available identity list.");
    EXPECT_EQ(cvplat::Utf16ToUtf8(TipOf(dlg, CRegisterDialog::IDC_DESCRIPTION)),
              "NOTE: Consult the documentation for more information about this control.");
    EXPECT_EQ(TipOf(dlg, CRegisterDialog::IDC_USER_ID, TTN_NEEDTEXTA), u"");
    dlg.DestroyWindow();
}

TEST_F(RegisterDialog, AnOnlineProofHeadsTheListOnceAndKeepsTheSessionLoggedIn) {
    AddUser(doc_, "A", "pass-a", 1);
    AddUser(doc_, "B", "pass-b");
    // Fixes the starting order: A was put at the head, the fixture's own user follows and B is
    // last, so a later move to the head is visible.
    ASSERT_EQ(UserNames(doc_.m_AdditionalUserNames), (std::vector<std::string>{"A", "username", "B"}));
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-7"))}}});
    EXPECT_EQ(Run([](CRegisterDialog &dlg) {
                  Fill(dlg, "user7", "pw-7");
                  Click(dlg, IDOK);
              }),
              IDOK);
    ASSERT_EQ(Logins().size(), 1u);
    EXPECT_EQ(Logins()[0].Field("username"), "user7");
    EXPECT_EQ(Logins()[0].Field("password"), "pw-7");
    // The sorted comparison shows that no name was lost or doubled; the next check fixes only the
    // head.
    EXPECT_EQ(Sorted(UserNames(doc_.m_AdditionalUserNames)), (std::vector<std::string>{"A", "B", "user7", "username"}));
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames)[0], "user7");
    EXPECT_EQ(doc_.m_AdditionalUserNames.values[0], 0u) << "no password is remembered here";
    EXPECT_EQ(doc_.m_strLoggedInUser, "user7");
    ASSERT_NE(user_->GetSID(), nullptr);
    EXPECT_STREQ(user_->GetSID(), "S-7");
    std::string name;
    user_->GetUsername(name);
    EXPECT_EQ(name, "user7");
    // A result of 0 from rfind with start 0 means the line begins with this text. The comma shows
    // that further names follow the new one.
    EXPECT_EQ(settings_.Line("AdditionalUserName").rfind("AdditionalUserName \"user7,", 0), 0u);

    // An identity already known moves to the head, keeping its saved password.
    EXPECT_EQ(Run([](CRegisterDialog &dlg) {
                  Fill(dlg, "B", "pass-b");
                  Click(dlg, IDOK);
              }),
              IDOK);
    EXPECT_EQ(Sorted(UserNames(doc_.m_AdditionalUserNames)), (std::vector<std::string>{"A", "B", "user7", "username"}));
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames)[0], "B");
    // The sealed password is read from the slot of the moved name, so this fails if the name moved
    // to the head without its value.
    EXPECT_EQ(Unsealed(doc_, "B", doc_.m_AdditionalUserNames.values[0]), "pass-b");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(RegisterDialog, AFailedProofStaysOpenAndAddsNothing) {
    // The forum refuses the login, so pressing OK must leave the dialog running for another try.
    Forum().SetReplies({{kLoginPath, {Reply(kRefusedLogin)}}});
    const std::vector<std::string> before = UserNames(doc_.m_AdditionalUserNames);
    EXPECT_EQ(Run([&](CRegisterDialog &dlg) {
                  Fill(dlg, "user7", "wrong");
                  Click(dlg, IDOK);
                  // Checked inside the act, while the modal loop still runs; after DoModal returns
                  // there would be no dialog to see.
                  EXPECT_NE(QApplication::activeModalWidget(), nullptr) << "the dialog stays open";
                  ASSERT_EQ(boxes_.size(), 1u);
                  EXPECT_EQ(boxes_[0], "Corvane Pixtrade: Password Verification Failed");
                  Click(dlg, IDCANCEL);
              }),
              IDCANCEL);
    // One press of OK means one login request: a refusal is not retried.
    EXPECT_EQ(Logins().size(), 1u);
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames), before);
    EXPECT_EQ(doc_.m_UnverifiedUserNames.count, 0);
}

// A PIN anyone can compute: the identity is listed as unverified and owns nothing until a forum login with
// it succeeds, which makes it the current identity.
TEST_F(RegisterDialog, APinAddsAnUnverifiedIdentityThatOwnsNothingUntilItsLogin) {
    // Offline, the dialog demands the PIN and must settle the matter without the forum, which the
    // empty request list confirms.
    doc_.online = FALSE;
    AddUser(doc_, "A", "pass-a", 1);
    EXPECT_EQ(Run([](CRegisterDialog &dlg) {
                  Fill(dlg, "pinuser", "pw-pin", IssuedPin("pinuser", "pw-pin"));
                  Click(dlg, IDOK);
              }),
              IDOK);
    EXPECT_TRUE(Forum().Requests().empty());
    EXPECT_EQ(UserNames(doc_.m_UnverifiedUserNames), std::vector<std::string>{"pinuser"});
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames), (std::vector<std::string>{"A", "username"}));
    // A negative result means the URI's user is not among the owned names; after the login below
    // the same call gives 0.
    EXPECT_LT(CvMarkup_IsUserOwned(UriOf("pinuser").c_str(), &doc_.m_AdditionalUserNames), 0);
    EXPECT_EQ(settings_.Line("UnverifiedUserName"), "UnverifiedUserName \"pinuser\"");

    // A PIN for an identity a login proved already only makes it the current one.
    EXPECT_EQ(Run([](CRegisterDialog &dlg) {
                  Fill(dlg, "username", "pw-u", IssuedPin("username", "pw-u"));
                  Click(dlg, IDOK);
              }),
              IDOK);
    // The list was A, username; the PIN only swaps the order, and the name is not added to the
    // unverified ones.
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames), (std::vector<std::string>{"username", "A"}));
    EXPECT_EQ(UserNames(doc_.m_UnverifiedUserNames), std::vector<std::string>{"pinuser"});

    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-P"))}}});
    // The login dialog is opened directly with the name already given, so only the password is
    // typed.
    CCorvaneLogin login;
    login.m_pIdentities = &doc_.m_AdditionalUserNames;
    login.m_pDoc = &doc_;
    login.m_pszUserName = "pinuser";
    ModalAct<CCorvaneLogin> answer([](CCorvaneLogin &dlg) {
        ActAndClose<CCorvaneLogin>(dlg, [](CCorvaneLogin &open) {
            Type(open, CCorvaneLogin::IDC_PASSWORD, "pw-pin");
            Click(open, IDOK);
        });
    });
    EXPECT_EQ(login.DoModal(), IDOK);
    // Success moves the name between the lists: it heads the additional names, and both the
    // unverified list and its setting become empty.
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames)[0], "pinuser");
    EXPECT_EQ(doc_.m_UnverifiedUserNames.count, 0);
    EXPECT_EQ(CvMarkup_IsUserOwned(UriOf("pinuser").c_str(), &doc_.m_AdditionalUserNames), 0);
    EXPECT_EQ(settings_.Line("UnverifiedUserName"), "UnverifiedUserName \"\"");
}

TEST(UnverifiedIdentities, AreReadAtStart) {
    Sandbox sandbox(Sandbox::kFirstRun);
    // Written before the document is constructed, because the names are read at construction. The
    // comma separates them and their order is kept.
    SetCfgText("UnverifiedUserName", u"early,later");
    {
        CCorvaneDoc doc;
        EXPECT_EQ(UserNames(doc.m_UnverifiedUserNames), (std::vector<std::string>{"early", "later"}));
    }
    // The document is already destroyed by the inner scope, so the setting is emptied with nothing
    // still using it.
    SetCfgText("UnverifiedUserName", u"");
}

} // namespace
