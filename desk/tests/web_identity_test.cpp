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
#include "forum_identity.h"
#include "res/resources.h"
#include "running_frame.h"
#include "setup/cv_wizard_sheet.h"
#include "shell/corvane_app.h"
#include "vocabweb/corvane_login_dlg.h"
#include "vocabweb/register_dialog.h"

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
using desktest::ForumTest;
using desktest::kLoginPath;
using desktest::LoginReply;
const std::string kRefused = desktest::kRefusedLogin;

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

    // The login dialog, answered by the act once it is up.
    static desktest::ModalAct<CCorvaneLogin> Answer(std::function<void(CCorvaneLogin &)> act) {
        return desktest::ModalAct<CCorvaneLogin>(
            [act](CCorvaneLogin &dlg) { desktest::ActAndClose<CCorvaneLogin>(dlg, act); });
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

    // The dialog offers the saved password; the forum refuses it once more and the user gives up.
    int boxes = 0;
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view, UINT) { return ++boxes, IDOK; });
    auto answer = Answer([](CCorvaneLogin &dlg) {
        EXPECT_EQ(desktest::EditOf(dlg, CCorvaneLogin::IDC_PASSWORD)->text().toStdString(), "stale");
        desktest::Click(dlg, IDOK);
        desktest::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "A"), IDCANCEL);
    cvgui::SetMessageBoxHook({});
    EXPECT_EQ(answer.seen, 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(doc_.m_strLoggedInUser, "");
    // The saved login, then the dialog's.
    ASSERT_EQ(Logins().size(), 2u);
    for (const RecordedRequest &login : Logins())
        EXPECT_EQ(login.Field("username"), "A");
    EXPECT_EQ(user_->GetSID(), nullptr);
}

TEST_F(WebIdentity, NoSavedPasswordIsEverSentUnderAnotherName) {
    AddUser(doc_, "A", "secret-of-a");
    LogIn("A");
    for (int flags : {0, 1}) {
        // The dialog asks for C's password with an empty edit, and the user goes on without logging in.
        auto answer = Answer([](CCorvaneLogin &dlg) {
            EXPECT_EQ(desktest::EditOf(dlg, CCorvaneLogin::IDC_USER_ID)->text().toStdString(), "C");
            EXPECT_TRUE(desktest::EditOf(dlg, CCorvaneLogin::IDC_PASSWORD)->text().isEmpty());
            desktest::Click(dlg, IDCANCEL);
        });
        EXPECT_EQ(doc_.LoginWithSavedCredentials(flags, u"Log in", "C"), IDCANCEL) << flags;
        EXPECT_EQ(answer.seen, 1);
        for (const RecordedRequest &r : Forum().Requests())
            EXPECT_NE(r.Field("password"), "secret-of-a") << "sent for " << r.Field("username").value_or("?");
        std::string scrambled;
        EXPECT_FALSE(user_->GetEncryptedPassword(scrambled)) << "the session forgot A's password";
    }
}

TEST_F(WebIdentity, AnExplicitLoginAsksEvenWhenTheSavedPasswordWouldDo) {
    AddUser(doc_, "A", "pass-a", 1);
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-A"))}}});
    auto answer = Answer([](CCorvaneLogin &dlg) {
        EXPECT_EQ(desktest::EditOf(dlg, CCorvaneLogin::IDC_PASSWORD)->text().toStdString(), "pass-a");
        desktest::Click(dlg, IDOK);
    });
    EXPECT_EQ(doc_.LoginWithSavedCredentials(1, u"Log in", nullptr), IDOK);
    EXPECT_EQ(answer.seen, 1);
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
        ASSERT_EQ(g_UserCfg.Open(Ini()), 0);
    }
    fs::path Ini() const { return sandbox_.LogFolder().parent_path() / "cvdesk.ini"; }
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
    fs::create_directories(kArtefacts);
    // The registration dialog as the change-identity dialog's Add opens it, in its offline state.
    {
        desktest::ModalAct<CRegisterDialog> answer([](CRegisterDialog &dlg) {
            desktest::ActAndClose<CRegisterDialog>(dlg, [](CRegisterDialog &open) {
                desktest::Click(open, CRegisterDialog::IDC_OFFLINE);
                desktest::Type(open, CRegisterDialog::IDC_USER_ID, "user7");
                desktest::Type(open, CRegisterDialog::IDC_PASSWORD, "pw-7");
                desktest::Type(open, CRegisterDialog::IDC_PIN, "1234abcd");
                EXPECT_FALSE(desktest::ButtonOf(open, IDOK)->isEnabled());
                EXPECT_TRUE(open.GetWidget()->grab().save(
                    QString::fromStdString((kArtefacts / "register_dialog_offline.png").string())));
                desktest::Click(open, IDCANCEL);
            });
        });
        CRegisterDialog registration(nullptr);
        registration.m_pDoc = &doc_;
        EXPECT_EQ(registration.DoModal(), IDCANCEL);
        EXPECT_EQ(answer.seen, 1);
    }

    // Help, Login: the dialog's change-password mode as it looks, then the user's ID and password.
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-7")), Reply("<html><success></html>")}}});
    QAction *login = HelpItem(ID_LOGIN);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->text().toStdString(), "Login to Corvane.");
    desktest::ModalAct<CCorvaneLogin> answer([](CCorvaneLogin &dlg) {
        desktest::ActAndClose<CCorvaneLogin>(dlg, [](CCorvaneLogin &open) {
            desktest::Click(open, CCorvaneLogin::IDC_CHANGE_PASSWORD);
            EXPECT_TRUE(open.GetWidget()->grab().save(
                QString::fromStdString((kArtefacts / "login_dialog_change_password.png").string())));
            desktest::Click(open, IDCANCEL);
            desktest::Type(open, CCorvaneLogin::IDC_USER_ID, "user7");
            desktest::Type(open, CCorvaneLogin::IDC_PASSWORD, "pw-7");
            desktest::Click(open, IDOK);
        });
    });
    QMenu *helpMenu = HelpMenu();
    helpMenu->popup(Window()->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return helpMenu->isVisible(); }));
    QTest::mouseClick(helpMenu, Qt::LeftButton, Qt::NoModifier, helpMenu->actionGeometry(login).center());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return answer.seen == 1 && QApplication::activeModalWidget() == nullptr; }));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return LoginPane() == u"Connected as user7"; }))
        << cvplat::Utf16ToUtf8(LoginPane());
    ASSERT_EQ(Logins().size(), 1u);
    EXPECT_EQ(Logins()[0].Field("username"), "user7");
    EXPECT_EQ(Logins()[0].Field("password"), "pw-7");
    EXPECT_EQ(HelpItem(ID_LOGIN)->text().toStdString(), "Logout from Corvane.");
    EXPECT_TRUE(Window()->grab().save(QString::fromStdString((kArtefacts / "web_identity_connected.png").string())));
    // The settings file is no configparser file: its line is matched as it stands.
    const auto saved = cvtest::RunPython(R"PY(
import re, sys
for line in open(sys.argv[1], encoding='utf-8', newline='').read().split('\r\n'):
    m = re.match(r'^AdditionalUserName "user7,\(([A-Za-z0-9+/=]+)\)[,"]', line)
    if m:
        print(m.group(1))
)PY",
                                         {Ini().string()});
    ASSERT_EQ(saved.exitCode, 0) << saved.out;
    ASSERT_GT(doc_.m_AdditionalUserNames.count, 0);
    const std::string sealed = reinterpret_cast<const char *>(doc_.m_AdditionalUserNames.values[0]);
    EXPECT_EQ(saved.out, sealed + "\n");
    EXPECT_EQ(desktest::Unsealed(doc_, "user7", doc_.m_AdditionalUserNames.values[0]), "pw-7");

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

    // My Group logs the remembered default user in first, without asking, then opens the group's page.
    Forum().ClearRequests();
    Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-7b"))}}});
    HelpItem(ID_MY_GROUP)->trigger();
    ASSERT_EQ(Logins().size(), 1u);
    EXPECT_EQ(Logins()[0].Field("username"), "user7");
    ASSERT_EQ(opened_.size(), 5u);
    EXPECT_EQ(cvplat::Utf16ToUtf8(opened_[4]), forum + "forum/groupcp.php?g=52");

    // The Help menu as the user sees it while logged in.
    QMenu *help = HelpMenu();
    ASSERT_NE(help, nullptr);
    emit help->aboutToShow();
    help->adjustSize();
    EXPECT_TRUE(help->grab().save(QString::fromStdString((kArtefacts / "web_identity_help_menu.png").string())));
    help->hide();

    // The test login reads its account from the environment alone: without it nothing is sent; with it
    // one login, after which the session is the user's own again.
    Forum().ClearRequests();
    for (const char *name : {"CV_TEST_LOGIN_USER", "CV_TEST_LOGIN_PASSWORD", "CV_TEST_LOGIN_PIN"})
        ::unsetenv(name);
    frame_.SendMessage(WM_COMMAND, ID_TEST_LOGIN);
    ::setenv("CV_TEST_LOGIN_USER", "tester", 1);
    ::setenv("CV_TEST_LOGIN_PASSWORD", "pw-test1", 1);
    frame_.SendMessage(WM_COMMAND, ID_TEST_LOGIN);
    EXPECT_TRUE(Forum().Requests().empty());
    ::setenv("CV_TEST_LOGIN_PIN", "0123abcd", 1);
    frame_.SendMessage(WM_COMMAND, ID_TEST_LOGIN);
    for (const char *name : {"CV_TEST_LOGIN_USER", "CV_TEST_LOGIN_PASSWORD", "CV_TEST_LOGIN_PIN"})
        ::unsetenv(name);
    ASSERT_EQ(Logins().size(), 1u);
    EXPECT_EQ(Logins()[0].Field("username"), "tester");
    std::string name;
    user_->GetUsername(name);
    EXPECT_EQ(name, "user7");
    std::string password;
    user_->GetPassword(password);
    EXPECT_EQ(password, "pw-7");
}

} // namespace
