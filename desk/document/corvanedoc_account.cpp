// CCorvaneDoc: the user's web identity. The logins with the saved credentials or through the login dialog,
// the verified and unverified identities, the logout, the account and help pages, the test login, the setup
// wizard's runner and the machine identifier's parts.
// GUI thread only; the web calls block it for the length of the request.
#include "document/corvanedoc.h"

#include "cvmarkup/authenticators.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "res/resources.h"
#include "setup/cv_wizard_sheet.h"
#include "shell/corvane_app.h"
#include "shell/desk_debug_log.h"
#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"
#include "tagtrees/active_tree_view.h"
#include "vocabweb/change_cv_id_dlg.h"
#include "vocabweb/corvane_login_dlg.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kExplicitLogin = 1, kShopLogin = 2;
constexpr CVWEB_ERR_T kHostNotFound = 0x80000405;
constexpr CVWEB_ERR_T kRefusedCredentials = 0x80000065;
constexpr const char *kLoginKey = "Messages/Popups/Login/Generic/Login/Title/Login to Corvane.";
constexpr const char *kLogoutKey = "Messages/Popups/Login/Generic/Logout/Title/Logout from Corvane.";
// The forum group whose page My Group opens.
constexpr const char *kGroupPage = "/forum/groupcp.php?g=52";

// "https://host[:port]" of a configured base address.
std::string Origin(const std::string &base) {
    const std::size_t scheme = base.find("://");
    const std::size_t path = scheme == std::string::npos ? std::string::npos : base.find('/', scheme + 3);
    return path == std::string::npos ? base : base.substr(0, path);
}

// The forum's host name, as a person reads it in a prompt.
std::string ForumHost() {
    const std::string origin = Origin(CCvWebApp::GetForumBaseUrl());
    const std::size_t scheme = origin.find("://");
    return scheme == std::string::npos ? origin : origin.substr(scheme + 3);
}

std::u16string ForumPage(const char *path) {
    return cvplat::Utf8ToUtf16(Origin(CCvWebApp::GetForumBaseUrl()) + path);
}

std::u16string WebSitePage(const char *path) {
    return cvplat::Utf8ToUtf16(CCvWebApp::GetWebSiteUrl() + path);
}

// The user name of list entry i (empty when none).
std::string UserNameAt(CV_KWLIST_STRUCT_T &list, int i) {
    char name[65] = {};
    CvMarkup_GetUsernameI(&list, i, name, sizeof name);
    return name;
}

// Invalidates the main frame without erasing and redraws it at once.
void RedrawFrame(CFrameWnd *frame) {
    if (frame && frame->GetSafeHwnd()) {
        frame->Invalidate(FALSE);
        frame->UpdateWindow();
    }
}

// The login dialog, preselecting the user of this call; posts the login-status notice after it.
int AskForLogin(CCorvaneDoc &doc, const std::u16string &prompt, const std::string &userName, int service) {
    doc.HideSplashScreen();
    CCorvaneLogin dialog;
    dialog.m_strMessage = prompt;
    dialog.m_pszUserName = userName.empty() ? nullptr : userName.c_str();
    dialog.m_pIdentities = &doc.m_AdditionalUserNames;
    dialog.m_nMode = 1;
    dialog.m_bStoreLogin = service;
    dialog.m_pDoc = &doc;
    const int result = static_cast<int>(dialog.DoModal());
    doc.PostLoginStatusUpdate();
    return result;
}

// The part of a disk serial number: 40 hexadecimal digits decoded into 20 bytes, else its first 20
// characters; of that and its byte-pair-swapped form, the greater as a C string.
std::string DiskPart(const char *serial) {
    unsigned char part[21] = {};
    bool hex = true;
    for (int i = 0; i < 40 && hex; ++i)
        hex = serial[i] != '\0' && std::isxdigit(static_cast<unsigned char>(serial[i]));
    if (hex) {
        const auto nibble = [](char c) {
            return static_cast<unsigned char>(
                std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
        };
        for (int i = 0; i < 20; ++i)
            part[i] = static_cast<unsigned char>(nibble(serial[2 * i]) << 4 | nibble(serial[2 * i + 1]));
    } else {
        std::memcpy(part, serial, strnlen(serial, 20));
    }
    unsigned char swapped[21] = {};
    for (int i = 0; i < 20; i += 2) {
        swapped[i] = part[i + 1];
        swapped[i + 1] = part[i];
    }
    // strcmp compares as unsigned bytes, so the choice does not depend on the sign of char.
    const unsigned char *chosen =
        std::strcmp(reinterpret_cast<const char *>(swapped), reinterpret_cast<const char *>(part)) > 0 ? swapped : part;
    return reinterpret_cast<const char *>(chosen);
}

std::string AdapterText(const BYTE *address) {
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    return text;
}

} // namespace

void CCorvaneDoc::GetMachineIdentifier(std::string &disk, std::string &adapter,
                                       const cvplat::MachineFactsSources &sources) {
    // Disk 0 once more when its part comes out empty; without a disk the caller's part stays.
    for (int attempt = 0; attempt < 2; ++attempt) {
        char serial[41] = {};
        if (!QueryDiskSerial(0, serial, sizeof serial, sources))
            break;
        disk = DiskPart(serial);
        if (!disk.empty())
            break;
    }
    BYTE address[8] = {};
    const int adapters = GetAdapterAddress(0, address, sources);
    adapter = AdapterText(address);
    if (adapter == "000000000000" && adapters > 1) {
        BYTE second[8] = {};
        GetAdapterAddress(1, second, sources);
        adapter = AdapterText(second);
    }
}

int CCorvaneDoc::LoginWithSavedCredentials(int flags, std::u16string prompt, const char *userName) {
    m_nConnectionState = 0;
    if (!IsInternetConnected())
        return 2;
    CCvWebUser *user = CCvWebUser::GetInstance();
    if (!user)
        return 2;

    // The identity of this call and whether its password is one the user saved.
    std::string current;
    bool passwordFound = false;
    if (userName) {
        user->SetUsername(userName);
        current = userName;
        for (int i = 0; i < m_AdditionalUserNames.count; ++i) {
            if (UserNameAt(m_AdditionalUserNames, i) != current)
                continue;
            if (const auto *sealed = reinterpret_cast<const char *>(m_AdditionalUserNames.values[i]);
                sealed && *sealed) {
                user->SetEncryptedPassword(sealed);
                passwordFound = true;
            }
            break;
        }
    } else if (m_AdditionalUserNames.count > 0) {
        current = UserNameAt(m_AdditionalUserNames, 0);
        user->SetUsername(current.c_str());
        const auto *sealed = reinterpret_cast<const char *>(m_AdditionalUserNames.values[0]);
        user->SetEncryptedPassword(sealed ? sealed : "");
    }
    // A named user without a saved password is asked for one: the password the session holds belongs to
    // whoever logged in before and is never sent under another name.
    const bool mustAsk = userName && !passwordFound;
    const auto ask = [&](int service) {
        if (mustAsk)
            user->SetEncryptedPassword("");
        return AskForLogin(*this, prompt, current, service);
    };
    const auto loggedIn = [&] {
        CVGUI_DEBUG(32) << "login achieved, saved password was good!" << std::endl;
        std::string name;
        user->GetUsername(name);
        m_strLoggedInUser = name;
        HeadVerifiedIdentity(name.c_str());
    };

    if (flags & kShopLogin) {
        if (!(flags & kExplicitLogin) && user->GetOsCommSID()) {
            CVGUI_DEBUG(32) << "Still logged in, hopefully with active SID" << std::endl;
            return 1;
        }
        if ((flags & kExplicitLogin) || mustAsk)
            return ask(1);
        const CVWEB_ERR_T code = user->OsCommLogin();
        if (code == kHostNotFound) {
            m_strLoggedInUser.clear();
            CVGUI_DEBUG(32) << "no internet connection!" << std::endl;
            RedrawFrame(m_pMainFrame);
            return 2;
        }
        if (code == CVWEB_OK) {
            loggedIn();
            RedrawFrame(m_pMainFrame);
            return 1;
        }
        if (code == kRefusedCredentials) {
            m_strLoggedInUser.clear();
            RedrawFrame(m_pMainFrame);
            g_UserCfg.Save();
        }
        return ask(1);
    }

    if (!(flags & kExplicitLogin) && user->GetSID() && (current.empty() || current == m_strLoggedInUser)) {
        CVGUI_DEBUG(32) << "Still logged in, hopefully with active SID as " << m_strLoggedInUser << std::endl;
        PostLoginStatusUpdate();
        return 1;
    }
    if (((flags & kExplicitLogin) && !passwordFound) || mustAsk)
        return ask(0);
    const CVWEB_ERR_T code = user->ForumLogin();
    if (code == kHostNotFound) {
        CVGUI_DEBUG(2) << "no internet connection!" << std::endl;
        m_strLoggedInUser.clear();
        PostLoginStatusUpdate();
        return 2;
    }
    if (code == CVWEB_OK) {
        loggedIn();
        PostLoginStatusUpdate();
        return 1;
    }
    if (code == kRefusedCredentials) {
        m_strLoggedInUser.clear();
        g_UserCfg.Save();
    }
    return ask(0);
}

BOOL CCorvaneDoc::Logout() {
    CCvWebUser *user = CCvWebUser::GetInstance();
    if (!user || !user->GetSID()) {
        UpdateLoginStatus();
        return TRUE;
    }
    SetStatusText(
        cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Logging out of the Corvane forum...").c_str());
    if (user->ForumLogout() != CVWEB_OK) {
        SetStatusText(cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Log out failure.").c_str());
        return FALSE;
    }
    user->ResetSession(CVWEB_SESSION_FORUM);
    SetStatusText(u"");
    UpdateLoginStatus();
    return TRUE;
}

int CCorvaneDoc::RunSetupWizard(int mode) {
    if (m_pSplash && m_pSplash->GetSafeHwnd() && m_pSplash->IsWindowVisible())
        HideSplashScreen();
    if (cvres::LoadBitmap(IDB_WIZARD_SIDE).isNull() || cvres::LoadBitmap(IDB_WIZARD_HEADER).isNull())
        return 0;
    CCvWebUser *user = CCvWebUser::GetInstance();
    m_strSavedUserName = cvplat::Utf8ToUtf16(m_strLoggedInUser);
    m_strSavedPassword.clear();
    if (user)
        user->GetEncryptedPassword(m_strSavedPassword);

    const std::u16string caption =
        mode == 4
            ? cvtext::Label("A Reorganization of CVAP/Wizard/NewID/ShortText/Titlebar/Caption/Create New Corvane ID")
            : cvtext::Label("A Reorganization of CVAP/Wizard/FirstRun/ShortText/Titlebar/Caption/Corvane Tagwright "
                            "Startup Wizard");
    // A new identity starts on the identity page, which its run needs; the first run on the introduction.
    CCVWizardSheet sheet(caption, nullptr, mode == 4 ? 2 : 0, nullptr, nullptr, IDB_WIZARD_HEADER);
    sheet.m_psh.dwFlags |= PSH_WIZARD;
    sheet.m_pDoc = this;
    sheet.m_nMode = mode;
    const INT_PTR result = sheet.DoModal();

    // A finished wizard need not come again; after Cancel it comes at the next start, since the program
    // needs it completed once.
    if (result == ID_WIZFINISH) {
        m_nRunWizard = 0;
        SetCfgNum("RunWizard", 0);
    }
    RedrawAllTrees();
    if (m_pActiveTreeView)
        m_pActiveTreeView->RedrawTapFromStart();
    g_UserCfg.Save();
    if (result == ID_WIZFINISH) {
        CVGUI_DEBUG(32) << "Primary mode is now " << m_nWorkMode << std::endl;
        return 1;
    }
    if (result == IDCANCEL) {
        if (user) {
            user->SetUsername(m_strSavedUserName);
            user->SetEncryptedPassword(m_strSavedPassword);
        }
        CVGUI_DEBUG(32) << "Primary mode is now " << m_nWorkMode << std::endl;
    }
    return 0;
}

void CCorvaneDoc::OnLogin() {
    const CCvWebUser *user = CCvWebUser::GetInstance();
    if (user && user->GetSID())
        Logout();
    else
        LoginWithSavedCredentials(kExplicitLogin, cvtext::Label(kLoginKey), nullptr);
}

void CCorvaneDoc::OnUpdateLogin(CCmdUI *pCmdUI) {
    const CCvWebUser *user = CCvWebUser::GetInstance();
    pCmdUI->SetText(cvtext::Label(user && user->GetSID() ? kLogoutKey : kLoginKey).c_str());
}

// The session id never travels in an address handed to the browser: the forum's pages find the session
// from the browser's own login.
int CCorvaneDoc::OpenMyAccountPage() {
    const CCvWebUser *user = CCvWebUser::GetInstance();
    return OpenUrl(
        u"open",
        ForumPage(user && user->GetSID() ? "/forum/profile.php?mode=editprofile" : "/forum/login.php").c_str());
}

void CCorvaneDoc::OnMyAccount() {
    OpenMyAccountPage();
}

// The account comes from the environment of the one testing, so no credential is part of the program. The
// session gets its own identity back afterwards; its forum session, replaced or ended by the test login, is
// dropped.
void CCorvaneDoc::OnTestLogin() {
    const char *name = std::getenv("CV_TEST_LOGIN_USER");
    const char *password = std::getenv("CV_TEST_LOGIN_PASSWORD");
    const char *pin = std::getenv("CV_TEST_LOGIN_PIN");
    CCvWebUser *user = CCvWebUser::GetInstance();
    if (!name || !*name || !password || !*password || !pin || !*pin || !user)
        return;
    std::string ownName, ownSealed;
    user->GetUsername(ownName);
    user->GetEncryptedPassword(ownSealed);
    user->SetUsername(name);
    user->SetPassword(std::string(password));
    static_cast<void>(user->ForumLogin());
    static_cast<void>(CvMarkup_CheckPasswordPIN(name, password, pin));
    user->SetUsername(ownName.c_str());
    user->SetEncryptedPassword(ownSealed);
    user->ResetSession(CVWEB_SESSION_FORUM);
    PostLoginStatusUpdate();
}

void CCorvaneDoc::HeadVerifiedIdentity(const char *userId) {
    if (!userId || !*userId)
        return;
    CvMarkup_MakeUriBase(userId, &m_AdditionalUserNames, 1);
    const int unverified = CvMarkup_GetMatchingUri(&m_UnverifiedUserNames, userId);
    if (unverified < 0)
        return;
    void *key = reinterpret_cast<void *>(m_UnverifiedUserNames.keys[unverified]);
    void *value = reinterpret_cast<void *>(m_UnverifiedUserNames.values[unverified]);
    CvMarkup_Free(&key);
    CvMarkup_Free(&value);
    CvMarkup_DelFromKwList(&m_UnverifiedUserNames, unverified, 1);
    SaveAdditionalUserNames();
    g_UserCfg.Save();
}

void CCorvaneDoc::AddUnverifiedIdentity(const char *userId) {
    if (!userId || !*userId)
        return;
    // A PIN cannot take away what a login proved: a verified identity stays verified.
    if (CvMarkup_GetMatchingUri(&m_AdditionalUserNames, userId) >= 0)
        CvMarkup_MakeUriBase(userId, &m_AdditionalUserNames, 1);
    else
        CvMarkup_MakeUriBase(userId, &m_UnverifiedUserNames, 1);
    SaveAdditionalUserNames();
    g_UserCfg.Save();
}

void CCorvaneDoc::OnMyGroup() {
    const CCvWebUser *user = CCvWebUser::GetInstance();
    if (!user || !user->GetSID())
        LoginWithSavedCredentials(
            0, cvplat::Utf8ToUtf16("Login to manage your " + ForumHost() + " forum group account."), nullptr);
    user = CCvWebUser::GetInstance();
    OpenUrl(u"open", ForumPage(user && user->GetSID() ? kGroupPage : "/forum/login.php").c_str());
}

void CCorvaneDoc::OnMyPrivateForum() {
    OpenUrl(u"open", ForumPage("/forum/login.php").c_str());
}

void CCorvaneDoc::OnSendFeedback() {
    OpenUrl(u"open", cvplat::Utf8ToUtf16("mailto:" + CCvWebApp::GetSupportAddress()).c_str());
}

void CCorvaneDoc::OnCommunityQuestion() {
    OpenUrl(u"open", ForumPage("/elite/").c_str());
}

void CCorvaneDoc::OnTutorialVideos() {
    OpenUrl(u"open", WebSitePage("support/tutorials/").c_str());
}

void CCorvaneDoc::OnTechnicalSupport() {
    OpenUrl(u"open", WebSitePage("support/").c_str());
}

void CCorvaneDoc::OnSwitchIds() {
    auto dialog = std::make_unique<CChangeCvId>(nullptr);
    dialog->m_pDoc = this;
    dialog->DoModal();
}

void CCorvaneDoc::OnConfigurationWizard() {
    RunSetupWizard(0);
}
