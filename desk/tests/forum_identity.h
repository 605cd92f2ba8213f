// What the tests of the forum identity share: the fake forum the web library is pointed at, a session
// object with no identity, identities with sealed passwords in a list, the logins the forum saw, and the
// login and registration dialogs answered as the user answers them.
#pragma once

#include "cvmarkup/authenticators.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvtest/fake_forum_server.h"
#include "cvweb/cvweb.h"
#include "dialog_answer.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "shell/corvane_app.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace desktest {

inline constexpr char kLoginPath[] = "/forum/login.php";
inline const std::string kRefusedLogin = "<html><CVERROR ERRORCODE=\"CVBB_LOGIN_FAILED\" /></html>";

inline std::string LoginReply(const std::string &sid) {
    return "<html><SID>" + sid + "</SID><email>a@example.org</email><user_id>7</user_id></html>";
}

class ForumTest {
public:
    static webtest::FakeForum &Forum() { return webtest::SharedForum(); }
    // The web library pointed at the shared fake forum, which answers nothing yet and has seen nothing.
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
    static std::vector<webtest::RecordedRequest> Requests(const char *path) {
        std::vector<webtest::RecordedRequest> out;
        for (const webtest::RecordedRequest &r : Forum().Requests())
            if (r.path == path)
                out.push_back(r);
        return out;
    }
    static std::vector<webtest::RecordedRequest> Logins() { return Requests(kLoginPath); }
};

// The settings outlive a test in this program: no identities of an earlier test, and the file in this one's
// folder, so that what a test saves can be read back.
struct FreshSettings {
    explicit FreshSettings(const Sandbox &sandbox) : ini(sandbox.LogFolder().parent_path() / "cvdesk.ini") {
        SetCfgText("AdditionalUserName", u"");
        SetCfgText("UnverifiedUserName", u"");
        EXPECT_EQ(g_UserCfg.Open(ini), 0);
    }
    // The line of the key in the saved file; empty when there is none.
    std::string Line(const std::string &key) const {
        std::ifstream in(ini);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.rfind(key + " ", 0) == 0)
                return line;
        }
        return {};
    }
    std::filesystem::path ini;
};

// The user names of an identity list, head first.
inline std::vector<std::string> UserNames(CV_KWLIST_STRUCT_T &list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.count; ++i) {
        char name[65] = {};
        CvMarkup_GetUsernameI(&list, i, name, sizeof name);
        names.emplace_back(name);
    }
    return names;
}

// The plain password sealed in an identity list's value for the user; empty when none.
inline std::string Unsealed(const CCorvaneDoc &doc, const char *name, std::uintptr_t value) {
    char *plain = nullptr;
    if (value)
        CvMarkup_DecryptPassword(doc.m_szMachineId, name, &plain, reinterpret_cast<const char *>(value));
    const std::string text = plain ? plain : "";
    void *block = plain;
    CvMarkup_Free(&block);
    return text;
}

// A dialog's edit and button as the user finds them.
inline QLineEdit *EditOf(CDialog &dlg, UINT id) {
    return qobject_cast<QLineEdit *>(dlg.GetDlgItemWidget(static_cast<int>(id)));
}
inline QAbstractButton *ButtonOf(CDialog &dlg, UINT id) {
    return qobject_cast<QAbstractButton *>(dlg.GetDlgItemWidget(static_cast<int>(id)));
}
// Replaces the edit's text as the user types it.
inline void Type(CDialog &dlg, UINT id, const std::string &text) {
    QLineEdit *edit = EditOf(dlg, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(text));
}
// A click on a push button's middle, or on the box of a check box or radio button, where the style draws it.
inline void Click(CDialog &dlg, UINT id) {
    QAbstractButton *button = ButtonOf(dlg, id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << id;
    QPoint at = button->rect().center();
    const bool check = qobject_cast<QCheckBox *>(button) != nullptr;
    if (check || qobject_cast<QRadioButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        at = button->style()
                 ->subElementRect(check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option,
                                  button)
                 .center();
    }
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

// The tip the dialog gives for its control; empty when it gives none.
inline std::u16string TipOf(CWnd &dlg, UINT id, UINT code = TTN_NEEDTEXTW) {
    CWnd *control = dlg.GetDlgItem(static_cast<int>(id));
    if (!control)
        return u"<no control>";
    NMTTDISPINFOW info{};
    info.hdr = NMHDR{control->GetSafeHwnd(), reinterpret_cast<UINT_PTR>(control->GetSafeHwnd()), code};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    return std::u16string(info.lpszText ? info.lpszText : u"");
}

// Runs the user's act on an open dialog; an act that leaves it open (a failed step) is reported and the
// dialog ended, so that the test goes on instead of waiting for ever.
template <typename D> void ActAndClose(D &dlg, const std::function<void(D &)> &act) {
    act(dlg);
    if (QDialog *host = dlg.GetDialogWidget(); host && host->isVisible()) {
        ADD_FAILURE() << "the dialog is still open after the act";
        dlg.EndDialog(-2);
    }
}

} // namespace desktest
