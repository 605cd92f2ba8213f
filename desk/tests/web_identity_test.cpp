// The user's web identity against the fake forum on loopback: logins with the saved credentials and through
// the login dialog, passwords that stay sealed, the machine identifier's parts, the identity the setup
// wizard gives back on Cancel, and in the running program the Help menu's login, logout and account pages.
// Pictures go to artefacts/.
#include "cvmarkup/authenticators.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvtest/fake_forum_server.h"
#include "cvtest/gui.h"
#include "cvweb/cvweb.h"
#include "dialog_answer.h"
#include "document/corvanedoc.h"
#include "fake_machine.h"
#include "first_run.h"
#include "res/resources.h"
#include "running_frame.h"
#include "setup/cv_wizard_sheet.h"
#include "shell/corvane_app.h"

#include <QApplication>
#include <QByteArray>
#include <QMenuBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using webtest::RecordedRequest;
using webtest::Reply;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
constexpr char kLoginPath[] = "/forum/login.php";
const std::string kRefused = "<html><CVERROR ERRORCODE=\"CVBB_LOGIN_FAILED\" /></html>";

std::string LoginReply(const std::string &sid) {
    return "<html><SID>" + sid + "</SID><email>a@example.org</email><user_id>7</user_id></html>";
}

// The fake forum for every test of the program; each test points the web library at it and starts with no
// session, no identity on the session and an identity list of its own.
class ForumTest {
public:
    static webtest::FakeForum &Forum() { return webtest::SharedForum(); }
    static void PointAtForum() {
        CCvWebApp::SetForumBaseUrl(Forum().Base() + "forum/");
        CCvWebApp::SetWebSiteUrl(Forum().Base() + "site/");
        CCvWebApp::SetSupportAddress("help@corvane.example");
        Forum().SetReplies({});
        Forum().ClearRequests();
    }
    // The session object of the program, made with the document's machine identifier and emptied.
    static CCvWebUser *FreshUser(const CCorvaneDoc &doc) {
        CCvWebUser *user = CCvWebUser::GetInstance(doc.m_szMachineId);
        user->ResetSession(CVWEB_SESSION_FORUM);
        user->ResetSession(CVWEB_SESSION_STORE);
        user->SetUsername("");
        user->SetEncryptedPassword("");
        return user;
    }
    // Puts the user in the identity list (first with front set) with the password sealed as the settings
    // keep it.
    static void AddUser(CCorvaneDoc &doc, const char *name, const char *password, int front = 0) {
        CV_KWLIST_STRUCT_T &list = doc.m_AdditionalUserNames;
        CvMarkup_MakeUriBase(name, &list, front);
        const int i = CvMarkup_GetMatchingUri(&list, name);
        ASSERT_GE(i, 0);
        char *sealed = nullptr;
        CvMarkup_EncryptPassword(doc.m_szMachineId, name, password, &sealed);
        ASSERT_NE(sealed, nullptr);
        void *old = reinterpret_cast<void *>(list.values[i]); // what the settings gave
        CvMarkup_Free(&old);
        list.values[i] = reinterpret_cast<std::uintptr_t>(sealed);
    }
    static std::vector<RecordedRequest> Logins() {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest &r : Forum().Requests())
            if (r.path == kLoginPath)
                out.push_back(r);
        return out;
    }
};

class WebIdentity : public ::testing::Test, protected ForumTest {
protected:
    void SetUp() override {
        PointAtForum();
        user_ = FreshUser(doc_);
    }
    // The forum's session for the user, made by a login with the saved password.
    void LogIn(const char *name) {
        Forum().SetReplies({{kLoginPath, {Reply(LoginReply(std::string("S-") + name))}}});
        ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", name), 1);
        Forum().ClearRequests();
    }

    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    CCorvaneDoc doc_;
    CCvWebUser *user_ = nullptr;
};

TEST_F(WebIdentity, ASessionServesItsOwnUserAndAnotherSavedUserLogsInAnew) {
    AddUser(doc_, "A", "pass-a");
    AddUser(doc_, "B", "pass-b");
    LogIn("A");
    EXPECT_EQ(doc_.m_strLoggedInUser, "A");

    EXPECT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "A"), 1);
    EXPECT_TRUE(Forum().Requests().empty()) << "the session of A serves A";

    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-B"))}}});
    EXPECT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "B"), 1);
    const std::vector<RecordedRequest> logins = Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].Field("username"), "B");
    EXPECT_EQ(logins[0].Field("password"), "pass-b");
    EXPECT_EQ(doc_.m_strLoggedInUser, "B");
    char first[65] = {};
    CvMarkup_GetUsernameI(&doc_.m_AdditionalUserNames, 0, first, sizeof first);
    EXPECT_STREQ(first, "B") << "a successful login puts its user first";
}

TEST_F(WebIdentity, ARefusedSavedPasswordEmptiesTheNameAndAsks) {
    AddUser(doc_, "A", "stale");
    doc_.m_strLoggedInUser = "A";
    Forum().SetReplies({{kLoginPath, {Reply(kRefused)}}});

    EXPECT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "A"), IDCANCEL);
    EXPECT_EQ(doc_.m_strLoggedInUser, "");
    // The saved login, then the dialog's: its least form tries the preselected saved identity once.
    ASSERT_EQ(Logins().size(), 2u);
    for (const RecordedRequest &login : Logins())
        EXPECT_EQ(login.Field("username"), "A");
    EXPECT_EQ(user_->GetSID(), nullptr);
}

TEST_F(WebIdentity, NoSavedPasswordIsEverSentUnderAnotherName) {
    AddUser(doc_, "A", "secret-of-a");
    LogIn("A");
    for (int flags : {0, 1}) {
        EXPECT_EQ(doc_.LoginWithSavedCredentials(flags, u"Log in", "C"), IDCANCEL) << flags;
        for (const RecordedRequest &r : Forum().Requests())
            EXPECT_NE(r.Field("password"), "secret-of-a") << "sent for " << r.Field("username").value_or("?");
        std::string scrambled;
        EXPECT_FALSE(user_->GetEncryptedPassword(scrambled)) << "the session forgot A's password";
    }
}

TEST_F(WebIdentity, AnExplicitLoginAsksEvenWhenTheSavedPasswordWouldDo) {
    AddUser(doc_, "A", "pass-a", 1);
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-A"))}}});
    EXPECT_EQ(doc_.LoginWithSavedCredentials(1, u"Log in", nullptr), IDOK);
    // One login only: the dialog's, for the preselected first identity.
    ASSERT_EQ(Logins().size(), 1u);
    EXPECT_EQ(Logins()[0].Field("username"), "A");
    EXPECT_EQ(doc_.m_strLoggedInUser, "A");
    ASSERT_NE(user_->GetSID(), nullptr);
    EXPECT_STREQ(user_->GetSID(), "S-A");
}

TEST_F(WebIdentity, SavedPasswordsStaySealedInTheSettings) {
    const char *password = "Tr0ub4dor&3-plain";
    AddUser(doc_, "A", password, 1);
    LogIn("A");
    doc_.SaveAdditionalUserNames();
    doc_.SaveSettings();
    const std::string base64 = QByteArray(password).toBase64().toStdString();
    // grep exits with 1 when nothing matches.
    for (const std::string &text : {std::string(password), base64, base64.substr(0, base64.size() - 4)})
        EXPECT_EQ(webtest::RunProgram({"grep", "-r", "-q", "-F", text, sandbox_.Path().string()}), 1) << text;
}

struct MachineCase {
    std::vector<std::string> disks;
    std::vector<std::string> adapters;
    std::string disk;    // the disk part, as hexadecimal digits of its bytes
    std::string adapter; // the adapter part
};

std::string Hex(const std::string &bytes) {
    std::string out;
    char pair[3];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

TEST(MachineIdentifier, DiskAndAdapterPartsFromTheMachineFacts) {
    // 40 digits and the same bytes with each pair exchanged: both give the greater of the two orders, as
    // 20 bytes. Other serial numbers give their first 20 characters, or those with each pair exchanged.
    const std::string serial = "1122334455667788991A2B3C4D5E6F7A8B9CADBE";
    const std::string swapped = "22114433665588771A993C2B5E4D7A6F9C8BBEAD";
    const std::string bytes = "22114433665588771a993c2b5e4d7a6f9c8bbead";
    // The system lists no adapter whose address is all zeros: a second adapter stands first then.
    const MachineCase cases[] = {
        {{serial}, {"00:11:22:33:44:AA"}, bytes, "0011223344aa"},
        {{swapped, "ffff"}, {"00:11:22:33:44:aa"}, bytes, "0011223344aa"},
        {{"WD-WCC4N1234567"}, {"00:00:00:00:00:00", "66:77:88:99:AA:BB"}, Hex("WD-WCC4N1234567"), "66778899aabb"},
        {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, {"66:77:88:99:AA:BB"}, Hex("BADCFEHGJILKNMPORQTS"), "66778899aabb"},
    };
    for (const MachineCase &c : cases) {
        desktest::FakeMachine machine;
        for (std::size_t i = 0; i < c.disks.size(); ++i)
            machine.Disk("sd" + std::string(1, static_cast<char>('a' + i)), c.disks[i]);
        for (std::size_t i = 0; i < c.adapters.size(); ++i)
            machine.Adapter("eth" + std::to_string(i), c.adapters[i]);
        std::string disk, adapter;
        CCorvaneDoc::GetMachineIdentifier(disk, adapter, machine.sources);
        EXPECT_EQ(Hex(disk), c.disk) << c.disks[0];
        EXPECT_EQ(adapter, c.adapter) << c.adapters[0];
    }
}

TEST_F(WebIdentity, CancellingTheWizardGivesTheSessionItsIdentityBack) {
    cvres::SetBitmap(IDB_WIZARD_HEADER, QImage(8, 8, QImage::Format_RGB32));
    cvres::SetBitmap(IDB_WIZARD_SIDE, QImage(8, 8, QImage::Format_RGB32));
    doc_.m_strLoggedInUser = "A";
    user_->SetUsername("A");
    user_->SetPassword(std::string("pass-a"));
    std::string sealed;
    ASSERT_TRUE(user_->GetEncryptedPassword(sealed));

    // The wizard makes a new identity, then the user cancels.
    int seen = 0;
    QObject context;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &context, [&] {
        auto *sheet = dynamic_cast<CCVWizardSheet *>(CWnd::FromWidget(QApplication::activeModalWidget()));
        if (!sheet)
            return;
        ++seen;
        EXPECT_EQ(sheet->m_pDoc, &doc_);
        user_->SetUsername("Z");
        user_->SetPassword(std::string("pass-z"));
        // No identity is known yet: the wizard asks, and the user leaves it.
        desktest::DialogAnswer exit(IDOK);
        sheet->PressCancel();
        EXPECT_EQ(exit.seen, 1);
    });
    poll.start(10);
    EXPECT_EQ(doc_.RunSetupWizard(4), 0);
    poll.stop();
    EXPECT_EQ(seen, 1);
    std::string name, after;
    user_->GetUsername(name);
    user_->GetEncryptedPassword(after);
    EXPECT_EQ(name, "A");
    EXPECT_EQ(after, sealed);
}

class WebIdentityInTheRunningFrame : public desktest::RunningFrame, protected ForumTest {
protected:
    void SetUp() override {
        PointAtForum();
        RunningFrame::SetUp();
        user_ = FreshUser(doc_);
        CCorvaneDoc::SetUrlOpener([this](const std::u16string &address) {
            opened_.push_back(address);
            return true;
        });
    }
    void TearDown() override {
        CCorvaneDoc::SetUrlOpener({});
        RunningFrame::TearDown();
    }
    QMenu *HelpMenu() {
        for (QAction *item : Window()->menuBar()->actions())
            if (item->text() == "&Help")
                return item->menu();
        return nullptr;
    }
    // The Help menu's item of the command, brought up to date as the menu shows.
    QAction *HelpItem(UINT id) {
        QMenu *help = HelpMenu();
        if (!help)
            return nullptr;
        emit help->aboutToShow();
        for (QAction *action : help->actions())
            if (cvgui::CommandIdOf(action) == id)
                return action;
        return nullptr;
    }
    std::u16string LoginPane() { return frame_.GetStatusBar().GetPaneText(kLoginStatusPane); }

    CCvWebUser *user_ = nullptr;
    std::vector<std::u16string> opened_;
};

TEST_F(WebIdentityInTheRunningFrame, LoginLogoutAndTheAccountPagesFromTheHelpMenu) {
    AddUser(doc_, "A", "pass-a", 1);
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-A")), Reply("<html><success></html>")}}});

    QAction *login = HelpItem(ID_LOGIN);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->text().toStdString(), "Login to Corvane.");
    login->trigger();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return LoginPane() == u"Connected as A"; }))
        << cvplat::Utf16ToUtf8(LoginPane());
    ASSERT_EQ(Logins().size(), 1u);
    EXPECT_EQ(Logins()[0].Field("username"), "A");
    EXPECT_EQ(HelpItem(ID_LOGIN)->text().toStdString(), "Logout from Corvane.");
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(Window()->grab().save(QString::fromStdString((kArtefacts / "web_identity_connected.png").string())));

    HelpItem(ID_MY_ACCOUNT)->trigger();
    HelpItem(ID_SEND_FEEDBACK)->trigger();
    HelpItem(ID_TECHNICAL_SUPPORT)->trigger();
    const std::string forum = Forum().Base();
    ASSERT_EQ(opened_.size(), 3u);
    EXPECT_EQ(cvplat::Utf16ToUtf8(opened_[0]), forum + "forum/profile.php?mode=editprofile") << "no session id";
    EXPECT_EQ(cvplat::Utf16ToUtf8(opened_[1]), "mailto:help@corvane.example");
    EXPECT_EQ(cvplat::Utf16ToUtf8(opened_[2]), forum + "site/support/");

    HelpItem(ID_LOGIN)->trigger();
    EXPECT_EQ(user_->GetSID(), nullptr);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return LoginPane() == u" "; }));
    EXPECT_EQ(HelpItem(ID_LOGIN)->text().toStdString(), "Login to Corvane.");
    HelpItem(ID_MY_ACCOUNT)->trigger();
    ASSERT_EQ(opened_.size(), 4u);
    EXPECT_EQ(cvplat::Utf16ToUtf8(opened_[3]), forum + "forum/login.php") << "without a session: the login page";

    // My Group logs the saved default user in first, without asking, then opens the group's page.
    Forum().ClearRequests();
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-A2"))}}});
    HelpItem(ID_MY_GROUP)->trigger();
    ASSERT_EQ(Logins().size(), 1u);
    ASSERT_EQ(opened_.size(), 5u);
    EXPECT_EQ(cvplat::Utf16ToUtf8(opened_[4]), forum + "forum/groupcp.php?g=52");

    // The Help menu as the user sees it while logged in.
    QMenu *help = HelpMenu();
    ASSERT_NE(help, nullptr);
    emit help->aboutToShow();
    help->adjustSize();
    EXPECT_TRUE(help->grab().save(QString::fromStdString((kArtefacts / "web_identity_help_menu.png").string())));
}

} // namespace
