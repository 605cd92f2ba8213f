// The forum login dialog against the fake forum, answered through its real edits and buttons: what
// "Remember My Password" keeps (sealed, saved, never readable under HOME), the refused logins with their
// texts, the password change after the login, and the account page.
#include "forum_identity.h"

#include "cvtest/gui.h"
#include "vocabweb/corvane_login_dlg.h"

#include <QApplication>
#include <QByteArray>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace desktest;
using webtest::RecordedRequest;
using webtest::Reply;

namespace {

constexpr char kLoginFailed[] = "The login failed. Please re-enter your username or password.";

struct Box {
    std::string title, text;
};

class LoginDialog : public ::testing::Test, protected ForumTest {
protected:
    void SetUp() override {
        PointAtForum();
        user_ = FreshUser(doc_);
        cvgui::SetMessageBoxHook([this](std::u16string_view title, std::u16string_view text, UINT type) {
            EXPECT_EQ(type & MB_TYPEMASK, MB_OK);
            boxes_.push_back({cvplat::Utf16ToUtf8(std::u16string(title)), cvplat::Utf16ToUtf8(std::u16string(text))});
            return IDOK;
        });
        CCorvaneDoc::SetUrlOpener([this](const std::u16string &address) {
            opened_.push_back(cvplat::Utf16ToUtf8(address));
            return opens_;
        });
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        CCorvaneDoc::SetUrlOpener({});
    }
    // The dialog as the document opens it, with the act of the user once it is up.
    INT_PTR Run(std::function<void(CCorvaneLogin &)> act, const char *userName = nullptr) {
        CCorvaneLogin dlg;
        dlg.m_pIdentities = &doc_.m_AdditionalUserNames;
        dlg.m_nMode = 1;
        dlg.m_pDoc = &doc_;
        dlg.m_pszUserName = userName;
        ModalAct<CCorvaneLogin> answer([&](CCorvaneLogin &open) { ActAndClose(open, act); });
        const INT_PTR result = dlg.DoModal();
        EXPECT_EQ(answer.seen, 1);
        return result;
    }
    // The identity list as names with their sealed values.
    std::vector<std::pair<std::string, std::string>> Identities() {
        std::vector<std::pair<std::string, std::string>> out;
        const std::vector<std::string> names = UserNames(doc_.m_AdditionalUserNames);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto value = doc_.m_AdditionalUserNames.values[i];
            out.emplace_back(names[i], value ? reinterpret_cast<const char *>(value) : "");
        }
        return out;
    }
    // 1 when grep finds the text nowhere under the sandbox.
    int GrepSandbox(const std::string &text) {
        return webtest::RunProgram({"grep", "-r", "-q", "-F", text, sandbox_.Path().string()});
    }
    static bool Visible(CDialog &dlg, UINT id) { return dlg.GetDlgItemWidget(static_cast<int>(id))->isVisible(); }

    Sandbox sandbox_{Sandbox::kFirstRun};
    FreshSettings settings_{sandbox_};
    CCorvaneDoc doc_;
    CCvWebUser *user_ = nullptr;
    std::vector<Box> boxes_;
    std::vector<std::string> opened_;
    bool opens_ = true;
};

TEST_F(LoginDialog, ARememberedPasswordIsKeptSealedAndForgettingItEmptiesTheHead) {
    const std::string password = "Tr0ub4dor&3-plain";
    AddUser(doc_, "user7", password.c_str(), 1);
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-7"))}}});
    EXPECT_EQ(Run([&](CCorvaneLogin &dlg) {
                  EXPECT_EQ(EditOf(dlg, CCorvaneLogin::IDC_USER_ID)->text().toStdString(), "user7");
                  EXPECT_EQ(EditOf(dlg, CCorvaneLogin::IDC_PASSWORD)->text().toStdString(), password);
                  EXPECT_TRUE(ButtonOf(dlg, CCorvaneLogin::IDC_REMEMBER)->isChecked());
                  Click(dlg, IDOK);
              }),
              IDOK);
    ASSERT_EQ(Logins().size(), 1u);
    EXPECT_EQ(Logins()[0].Field("username"), "user7");
    EXPECT_EQ(Logins()[0].Field("password"), password);
    EXPECT_EQ(doc_.m_strLoggedInUser, "user7");
    const auto identities = Identities();
    ASSERT_FALSE(identities.empty());
    EXPECT_EQ(identities[0].first, "user7");
    EXPECT_EQ(Unsealed(doc_, "user7", doc_.m_AdditionalUserNames.values[0]), password);
    EXPECT_NE(settings_.Line("AdditionalUserName").find("\"user7,(" + identities[0].second + ")"), std::string::npos)
        << settings_.Line("AdditionalUserName");
    const std::string base64 = QByteArray::fromStdString(password).toBase64().toStdString();
    for (const std::string &text : {password, base64, base64.substr(0, base64.size() - 4)})
        EXPECT_EQ(GrepSandbox(text), 1) << text;

    // Cleared, the box leaves the identity first with no password, in the list and in the file.
    EXPECT_EQ(Run([&](CCorvaneLogin &dlg) {
                  Click(dlg, CCorvaneLogin::IDC_REMEMBER);
                  Click(dlg, IDOK);
              }),
              IDOK);
    EXPECT_EQ(Logins().size(), 2u);
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames)[0], "user7");
    EXPECT_EQ(doc_.m_AdditionalUserNames.values[0], 0u);
    EXPECT_EQ(settings_.Line("AdditionalUserName").rfind("AdditionalUserName \"user7,username", 0), 0u)
        << settings_.Line("AdditionalUserName");
    std::string sealed;
    EXPECT_FALSE(user_->GetEncryptedPassword(sealed));

    // Forgetting one identity's password leaves the others' alone, the current one's included.
    AddUser(doc_, "A", "pass-a", 1);
    EXPECT_EQ(Run(
                  [&](CCorvaneLogin &dlg) {
                      Type(dlg, CCorvaneLogin::IDC_PASSWORD, password);
                      Click(dlg, CCorvaneLogin::IDC_REMEMBER);
                      Click(dlg, IDOK);
                  },
                  "user7"),
              IDOK);
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames)[0], "user7");
    EXPECT_EQ(doc_.m_AdditionalUserNames.values[0], 0u);
    const int a = CvMarkup_GetMatchingUri(&doc_.m_AdditionalUserNames, "A");
    ASSERT_GT(a, 0);
    EXPECT_EQ(Unsealed(doc_, "A", doc_.m_AdditionalUserNames.values[a]), "pass-a");
}

// Every refusal is told by its code, and the dialog stays open with the identities as they were.
TEST_F(LoginDialog, ARefusedLoginSaysWhyAndChangesNothing) {
    AddUser(doc_, "user7", "saved-pass", 1);
    AddUser(doc_, "other", "other-pass");
    webtest::FakeForum rogue(webtest::FakeForum::Mode::Rogue);
    const std::string good = Forum().Base();
    // A host label of more than 63 characters is refused by the resolver itself, without asking the network.
    const std::string unresolvable = "https://" + std::string(70, 'h') + ".example/";
    const struct {
        const char *name;
        std::string base;
        std::string reply;
        std::string password;
        std::string text;
        std::size_t logins; // at the trusted forum
    } cases[] = {
        {"wrong password", good, kRefusedLogin, "typed-pass", kLoginFailed, 1},
        {"unknown id", good, "<CVERROR ERRORCODE=\"CVBB_NO_SUCH_CORVANE_ID\" />", "typed-pass", kLoginFailed, 1},
        {"host not found", unresolvable, "", "typed-pass", "General Error. Couldn't resolve host 1029", 0},
        {"rogue certificate", rogue.Base(), "", "typed-pass", "Problems with the site certificate.", 0},
        {"64 characters", good, LoginReply("S-7"), std::string(64, 'p'), kLoginFailed, 0},
    };
    const auto before = Identities();
    const std::string savedLine = settings_.Line("AdditionalUserName");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CCvWebApp::SetForumBaseUrl(c.base + "forum/");
        Forum().SetReplies({{kLoginPath, {Reply(c.reply)}}});
        Forum().ClearRequests();
        boxes_.clear();
        EXPECT_EQ(Run([&](CCorvaneLogin &dlg) {
                      Type(dlg, CCorvaneLogin::IDC_PASSWORD, c.password);
                      Click(dlg, IDOK);
                      EXPECT_NE(QApplication::activeModalWidget(), nullptr) << "the dialog stays open";
                      Click(dlg, IDCANCEL);
                  }),
                  IDCANCEL);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, c.text);
        EXPECT_EQ(boxes_[0].title, "Corvane Pixtrade");
        EXPECT_EQ(Logins().size(), c.logins);
        EXPECT_EQ(Identities(), before);
        EXPECT_EQ(settings_.Line("AdditionalUserName"), savedLine);
        EXPECT_EQ(GrepSandbox(c.password), 1);
    }
}

// The old password logs in before the new one is compared; the change carries the settings' e-mail, and a
// remembered password follows it.
TEST_F(LoginDialog, ThePasswordChangesOnlyAfterALoginAndWithMatchingEntries) {
    AddUser(doc_, "user7", "old-pass", 1);
    doc_.m_strEmail = u"u7@example.org";
    constexpr char kProfilePath[] = "/forum/profile.php";
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-7"))}}, {kProfilePath, {Reply("<success>")}}});
    EXPECT_EQ(Run([&](CCorvaneLogin &dlg) {
                  Click(dlg, CCorvaneLogin::IDC_CHANGE_PASSWORD);
                  EXPECT_FALSE(Visible(dlg, CCorvaneLogin::IDC_REMEMBER));
                  EXPECT_FALSE(Visible(dlg, CCorvaneLogin::IDC_MY_ACCOUNT));
                  Type(dlg, CCorvaneLogin::IDC_NEW_PASSWORD, "new-pass-1");
                  Type(dlg, CCorvaneLogin::IDC_CONFIRM_PASSWORD, "new-pass-2");
                  Click(dlg, IDOK);
                  EXPECT_EQ(Logins().size(), 1u) << "the old password logged in first";
                  EXPECT_TRUE(Requests(kProfilePath).empty());
                  ASSERT_EQ(boxes_.size(), 1u);
                  EXPECT_EQ(boxes_[0].text, "The new password and confirm new password do not match.");
                  EXPECT_TRUE(EditOf(dlg, CCorvaneLogin::IDC_NEW_PASSWORD)->text().isEmpty());
                  EXPECT_TRUE(EditOf(dlg, CCorvaneLogin::IDC_CONFIRM_PASSWORD)->text().isEmpty());
                  const auto *message = qobject_cast<QLabel *>(dlg.GetDlgItemWidget(CCorvaneLogin::IDC_MESSAGE));
                  EXPECT_EQ(message->text().toStdString(), "Password mismatch");

                  // Cancel leaves the change, not the dialog.
                  Click(dlg, IDCANCEL);
                  EXPECT_FALSE(Visible(dlg, CCorvaneLogin::IDC_NEW_PASSWORD));
                  Click(dlg, CCorvaneLogin::IDC_CHANGE_PASSWORD);
                  Type(dlg, CCorvaneLogin::IDC_NEW_PASSWORD, "new-pass-2");
                  Type(dlg, CCorvaneLogin::IDC_CONFIRM_PASSWORD, "new-pass-2");
                  Click(dlg, IDOK);
              }),
              IDOK);
    const auto changes = Requests(kProfilePath);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Field("email"), "u7@example.org");
    EXPECT_EQ(changes[0].Field("username"), "user7");
    EXPECT_EQ(changes[0].Field("cur_password"), "old-pass");
    EXPECT_EQ(changes[0].Field("new_password"), "new-pass-2");
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(Unsealed(doc_, "user7", doc_.m_AdditionalUserNames.values[0]), "new-pass-2");
    EXPECT_EQ(GrepSandbox("new-pass-2"), 1);
}

// The store's login when the opener asks for it: the store sees the typed identity.
TEST_F(LoginDialog, AStoreLoginGoesToTheStore) {
    constexpr char kStoreLoginPath[] = "/store/activate/gui_login.php";
    CCvWebApp::SetStoreBaseUrl(Forum().Base() + "store/");
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-7"))}}, {kStoreLoginPath, {Reply("<SID>STORE-7</SID>")}}});
    CCorvaneLogin dlg;
    dlg.m_pIdentities = &doc_.m_AdditionalUserNames;
    dlg.m_pDoc = &doc_;
    dlg.m_bStoreLogin = 1;
    ModalAct<CCorvaneLogin> answer([](CCorvaneLogin &open) {
        ActAndClose<CCorvaneLogin>(open, [](CCorvaneLogin &d) {
            Type(d, CCorvaneLogin::IDC_USER_ID, "user7");
            Type(d, CCorvaneLogin::IDC_PASSWORD, "pw-7");
            Click(d, IDOK);
        });
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    const auto stores = Requests(kStoreLoginPath);
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].Field("password"), "pw-7");
    ASSERT_NE(user_->GetOsCommSID(), nullptr);
    EXPECT_STREQ(user_->GetOsCommSID(), "STORE-7");
    EXPECT_EQ(UserNames(doc_.m_AdditionalUserNames)[0], "user7");
}

// A user ID the list lacks comes without a password; My Account opens the account page without the session
// id and leaves the dialog open; Cancel sends nothing.
TEST_F(LoginDialog, AnUnknownIdentityAndTheAccountPage) {
    AddUser(doc_, "user7", "pass-7", 1);
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-7"))}}});
    ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "user7"), 1);
    Forum().ClearRequests();
    EXPECT_EQ(Run(
                  [&](CCorvaneLogin &dlg) {
                      EXPECT_EQ(EditOf(dlg, CCorvaneLogin::IDC_USER_ID)->text().toStdString(), "stranger");
                      EXPECT_TRUE(EditOf(dlg, CCorvaneLogin::IDC_PASSWORD)->text().isEmpty());
                      EXPECT_TRUE(ButtonOf(dlg, CCorvaneLogin::IDC_REMEMBER)->isChecked());
                      Click(dlg, CCorvaneLogin::IDC_MY_ACCOUNT);
                      ASSERT_EQ(opened_.size(), 1u);
                      EXPECT_EQ(opened_[0], Forum().Base() + "forum/profile.php?mode=editprofile");
                      EXPECT_EQ(opened_[0].rfind("https://", 0), 0u);
                      EXPECT_EQ(opened_[0].find("sid"), std::string::npos);
                      EXPECT_TRUE(boxes_.empty());
                      opens_ = false;
                      Click(dlg, CCorvaneLogin::IDC_MY_ACCOUNT);
                      ASSERT_EQ(boxes_.size(), 1u);
                      EXPECT_EQ(boxes_[0].text, "Corvane Pixtrade failed to start the web browser");
                      Click(dlg, IDCANCEL);
                  },
                  "stranger"),
              IDCANCEL);
    EXPECT_TRUE(Forum().Requests().empty());
}

} // namespace
