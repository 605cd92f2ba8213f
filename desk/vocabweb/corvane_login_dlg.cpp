// CCorvaneLogin: the controls, the start from the identity list, the login with its error texts, what a
// successful login keeps, the password change and the account page.
#include "vocabweb/corvane_login_dlg.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace {

// ReportLoginError singles out these three codes. The first two share one text, so the user is not
// told whether the id or the password was wrong; every other code gets the general text with its
// number.
constexpr CVWEB_ERR_T kLoginFailed = 0x80000065;
constexpr CVWEB_ERR_T kNoSuchId = 0x80000066;
constexpr CVWEB_ERR_T kCertificateProblem = 0x80000417;
// The forum takes passwords shorter than this; a longer one is never sent.
constexpr std::size_t kPasswordLimit = 64;

// A macro rather than a constant, because the keys below are built by joining adjacent string
// literals at compile time, which a pointer variable could not do.
#define LOGIN "Messages/Popups/Login/"
constexpr const char *kIncorrectInput =
    "Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade";
constexpr const char *kProcessingError =
    "Messages/Panes/All/Popups/Titles/Application Name Error in Processing/Corvane Pixtrade: Processing Error";
constexpr const char *kErrorNotice =
    "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";
constexpr const char *kLoginFailedText =
    LOGIN "Errors/Login Failed/Text as Help/The login failed. Please re-enter your username or password.";
constexpr const char *kLoginSuccessful = "Messages/Panes/Statusbar/Strings/Progress/Login successful";

// A control made in code, given its id so that data exchange and GetDlgItemWidget find it.
template <typename Control> QWidget *Named(Control &control, UINT id) {
    cvgui::SetControlId(control.GetWidget(), id);
    return control.GetWidget();
}

// Does nothing when the control's widget is not a QLabel. A wrapping label has no fixed width of
// its own, so the minimum gives the fixed-size dialog a width at which the long sentences break.
void WrapText(CStatic &label) {
    if (auto *text = qobject_cast<QLabel *>(label.GetWidget())) {
        text->setWordWrap(true);
        text->setMinimumWidth(440);
    }
}

} // namespace

// Only the two extra buttons need entries here; IDOK and IDCANCEL reach OnOK and OnCancel through
// the dialog's standard handling.
BEGIN_MESSAGE_MAP(CCorvaneLogin, CDialog)
ON_BN_CLICKED(IDC_MY_ACCOUNT, OnMyAccount)
ON_BN_CLICKED(IDC_CHANGE_PASSWORD, OnChangePassword)
END_MESSAGE_MAP()

CCorvaneLogin::CCorvaneLogin(CWnd *pParent) : CDialog(IDD, pParent) {}

CCorvaneLogin::~CCorvaneLogin() = default;

// Builds each control first and then hands its widget to the Qt layouts, which is why the
// rectangles are empty. Most of the English texts are only starting values: OnInitDialog and the
// two LayOut methods replace them with catalogue texts.
void CCorvaneLogin::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Corvane Community Login"));
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    const RECT none{};
    m_wndMessage.Create(u"The user registration with Corvane was unsuccessful.", kChild, none, this, IDC_MESSAGE);
    m_wndUserId.Create(kChild, none, this, IDC_USER_ID);
    m_wndPasswordLabel.Create(u"Password:", kChild, none, this, IDC_PASSWORD_LABEL);
    m_wndPassword.Create(kChild | ES_PASSWORD, none, this, IDC_PASSWORD);
    // The four controls of the password change are made without WS_VISIBLE, so they stay out of
    // sight until LayOutChangePasswordMode shows them.
    m_wndNewPasswordLabel.Create(u"New Password:", WS_CHILD, none, this, IDC_NEW_PASSWORD_LABEL);
    m_wndNewPassword.Create(WS_CHILD | ES_PASSWORD, none, this, IDC_NEW_PASSWORD);
    m_wndConfirmPasswordLabel.Create(u"Confirm New Password:", WS_CHILD, none, this, IDC_CONFIRM_PASSWORD_LABEL);
    m_wndConfirmPassword.Create(WS_CHILD | ES_PASSWORD, none, this, IDC_CONFIRM_PASSWORD);
    m_btnRemember.Create(u"Remember My Password", kChild | BS_AUTOCHECKBOX, none, this, IDC_REMEMBER);
    m_wndSentence.Create(u"", kChild, none, this, IDC_SENTENCE);
    m_btnChangePassword.Create(u"Change &Password", kChild | BS_PUSHBUTTON, none, this, IDC_CHANGE_PASSWORD);
    m_btnMyAccount.Create(u"&My Account", kChild | BS_PUSHBUTTON, none, this, IDC_MY_ACCOUNT);
    m_btnOk.Create(u"Login", kChild | BS_DEFPUSHBUTTON, none, this, IDOK);
    m_btnCancel.Create(u"Continue Without Logging In", kChild | BS_PUSHBUTTON, none, this, IDCANCEL);
    WrapText(m_wndMessage);
    WrapText(m_wndSentence);

    auto *group = new QGroupBox(host);
    // The group box is made directly in Qt, so it needs its id set here for the exchange in
    // DoDataExchange to find it and bind m_wndGroup.
    cvgui::SetControlId(group, IDC_GROUP);
    auto *fields = new QGridLayout(group);
    fields->addWidget(Named(m_wndMessage, IDC_MESSAGE), 0, 0, 1, 2);
    auto *userLabel = new QLabel(QStringLiteral("Corvane User ID:"), group);
    fields->addWidget(userLabel, 1, 0);
    fields->addWidget(Named(m_wndUserId, IDC_USER_ID), 1, 1);
    fields->addWidget(Named(m_wndPasswordLabel, IDC_PASSWORD_LABEL), 2, 0);
    fields->addWidget(Named(m_wndPassword, IDC_PASSWORD), 2, 1);
    // Rows 3 and 4 belong to the password change. Qt layouts leave hidden widgets out, so in login
    // mode the remember box moves up beneath the password field.
    fields->addWidget(Named(m_wndNewPasswordLabel, IDC_NEW_PASSWORD_LABEL), 3, 0);
    fields->addWidget(Named(m_wndNewPassword, IDC_NEW_PASSWORD), 3, 1);
    fields->addWidget(Named(m_wndConfirmPasswordLabel, IDC_CONFIRM_PASSWORD_LABEL), 4, 0);
    fields->addWidget(Named(m_wndConfirmPassword, IDC_CONFIRM_PASSWORD), 4, 1);
    fields->addWidget(Named(m_btnRemember, IDC_REMEMBER), 5, 1);
    fields->addWidget(Named(m_wndSentence, IDC_SENTENCE), 6, 0, 1, 2);
    fields->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Named(m_btnChangePassword, IDC_CHANGE_PASSWORD));
    buttons->addWidget(Named(m_btnMyAccount, IDC_MY_ACCOUNT));
    buttons->addStretch();
    buttons->addWidget(Named(m_btnOk, IDOK));
    buttons->addWidget(Named(m_btnCancel, IDCANCEL));
    auto *layout = new QVBoxLayout(host);
    // The dialog follows the fields each mode shows, with room for the wrapped sentences.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(group);
    layout->addLayout(buttons);
}

// Ties the members to the widgets by control id. It has to have run before OnInitDialog uses
// m_wndGroup, which CreateControls never touches; the other members were already created there.
void CCorvaneLogin::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_USER_ID, m_wndUserId);
    DDX_Control(pDX, IDC_PASSWORD, m_wndPassword);
    DDX_Control(pDX, IDC_NEW_PASSWORD, m_wndNewPassword);
    DDX_Control(pDX, IDC_CONFIRM_PASSWORD, m_wndConfirmPassword);
    DDX_Control(pDX, IDC_NEW_PASSWORD_LABEL, m_wndNewPasswordLabel);
    DDX_Control(pDX, IDC_CONFIRM_PASSWORD_LABEL, m_wndConfirmPasswordLabel);
    DDX_Control(pDX, IDC_PASSWORD_LABEL, m_wndPasswordLabel);
    DDX_Control(pDX, IDC_MESSAGE, m_wndMessage);
    DDX_Control(pDX, IDC_SENTENCE, m_wndSentence);
    DDX_Control(pDX, IDC_GROUP, m_wndGroup);
    DDX_Control(pDX, IDOK, m_btnOk);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_CHANGE_PASSWORD, m_btnChangePassword);
    DDX_Control(pDX, IDC_MY_ACCOUNT, m_btnMyAccount);
    DDX_Control(pDX, IDC_REMEMBER, m_btnRemember);
}

// The base call comes first because the rest works on bound controls. After that the user name is
// settled, the saved password looked up by that name, the texts translated, and the layout of the
// requested mode applied last.
BOOL CCorvaneLogin::OnInitDialog() {
    CDialog::OnInitDialog();
    CCvWebUser *user = CCvWebUser::GetInstance();
    // A name given by the caller wins; otherwise the first identity in the list supplies it. The
    // pointer is then set to the dialog's own buffer, so it stays valid as long as the dialog
    // does.
    if (!m_pszUserName) {
        if (m_pIdentities)
            CvMarkup_GetUsernameI(m_pIdentities, 0, m_szUserName, sizeof m_szUserName);
        m_pszUserName = m_szUserName;
    }
    m_wndUserId.SetWindowText(cvplat::Utf8ToUtf16(m_pszUserName).c_str());
    // The identity's saved password, unsealed by the session it was sealed for.
    for (int i = 0; m_pIdentities && i < m_pIdentities->count; ++i) {
        char name[65] = {};
        CvMarkup_GetUsernameI(m_pIdentities, i, name, sizeof name);
        if (std::strcmp(name, m_pszUserName) != 0)
            continue;
        // The shared session takes on this name and sealed password before any login, because it
        // is the session that turns the sealed form back into the text for the field. Without a
        // session the password field is left unfilled.
        if (user) {
            user->SetUsername(name);
            user->SetEncryptedPassword(reinterpret_cast<const char *>(m_pIdentities->values[i]));
            std::u16string password;
            user->GetPassword(password);
            m_wndPassword.SetWindowText(password.c_str());
        }
        break;
    }
    // The box starts checked at every opening, whether or not a password was saved, so a login is
    // remembered unless the user clears it.
    m_btnRemember.SetCheck(BST_CHECKED);
    if (!m_strMessage.empty())
        m_wndMessage.SetWindowText(m_strMessage.c_str());
    if (auto *group = qobject_cast<QGroupBox *>(m_wndGroup.GetWidget()))
        group->setTitle(
            QString::fromStdU16String(cvtext::Label(LOGIN "Group Title/Text/Corvane Community Identification")));
    m_wndSentence.SetWindowText(
        cvtext::Help(LOGIN "Sentence1/Text as Help/If you decide to continue without establishing your unique "
                           "Corvane Community Identification then you may not be able to properly create your "
                           "personal keyword sets.")
            .c_str());
    // One of the two layouts has to run even for a plain login, since they also set the translated
    // captions. Any mode other than kChangePassword ends up as kLogin.
    if (m_nMode == kChangePassword)
        LayOutChangePasswordMode();
    else
        LayOutLoginMode();
    return TRUE;
}

// Serves both the opening of the dialog and the way back from a password change. It leaves the
// typed texts alone, so the user id and password are still there after going back.
void CCorvaneLogin::LayOutLoginMode() {
    m_wndPasswordLabel.SetWindowText(cvtext::Label(LOGIN "Captions/Password/Password").c_str());
    for (CWnd *control : {static_cast<CWnd *>(&m_wndNewPasswordLabel), static_cast<CWnd *>(&m_wndNewPassword),
                          static_cast<CWnd *>(&m_wndConfirmPasswordLabel), static_cast<CWnd *>(&m_wndConfirmPassword)})
        control->ShowWindow(SW_HIDE);
    m_btnChangePassword.ShowWindow(SW_SHOW);
    m_btnMyAccount.ShowWindow(SW_SHOW);
    m_btnOk.SetWindowText(cvtext::Label(LOGIN "Captions/Login/Login").c_str());
    m_btnCancel.SetWindowText(cvtext::Label(LOGIN "Captions/Skip Login/Continue Without Logging In").c_str());
    m_nMode = kLogin;
    Relayout();
}

// The ordinary password field is reused for the old password. OnOK therefore logs in with it
// first, in the same way as a plain login, and only then changes it.
void CCorvaneLogin::LayOutChangePasswordMode() {
    m_wndPasswordLabel.SetWindowText(cvtext::Label(LOGIN "Captions/Password/Old Password").c_str());
    for (CWnd *control : {static_cast<CWnd *>(&m_wndNewPasswordLabel), static_cast<CWnd *>(&m_wndNewPassword),
                          static_cast<CWnd *>(&m_wndConfirmPasswordLabel), static_cast<CWnd *>(&m_wndConfirmPassword)})
        control->ShowWindow(SW_SHOW);
    // The remember box stays hidden for the rest of the dialog; its state still counts.
    for (CWnd *control : {static_cast<CWnd *>(&m_btnChangePassword), static_cast<CWnd *>(&m_btnMyAccount),
                          static_cast<CWnd *>(&m_btnRemember)})
        control->ShowWindow(SW_HIDE);
    m_btnOk.SetWindowText(cvtext::Label(LOGIN "Captions/Change Password/Change The Password").c_str());
    m_btnCancel.SetWindowText(cvtext::Label(LOGIN "Captions/Skip Password Change/Cancel").c_str());
    m_nMode = kChangePassword;
    Relayout();
}

// The new captions and fields take their room now, not at the next turn of the event loop.
void CCorvaneLogin::Relayout() {
    // Activating the layout recalculates it at once; a dialog without a widget or layout is simply
    // skipped.
    if (QWidget *host = GetWidget(); host && host->layout())
        host->layout()->activate();
}

// The text arrives already translated, whereas the title is a catalogue key that is looked up
// here.
void CCorvaneLogin::Notice(const std::u16string &text, const char *titleKey) {
    MessageBoxW(GetSafeHwnd(), text.c_str(), cvtext::Label(titleKey).c_str(), MB_OK);
}

// Runs for the default button in every mode: local checks, login, KeepLogin, and in change mode
// ChangePassword. Each failure returns without EndDialog, so the dialog stays open with the fields
// available for another try.
void CCorvaneLogin::OnOK() {
    const std::u16string userId = m_wndUserId.GetWindowText();
    if (userId.empty()) {
        Notice(cvtext::Help(LOGIN "Errors/Need Id/Text as Help/Please enter your Corvane user id."), kIncorrectInput);
        return;
    }
    const std::u16string password = m_wndPassword.GetWindowText();
    if (password.empty()) {
        Notice(cvtext::Help(LOGIN "Errors/Need Password/Text as Help/Please enter your Corvane password."),
               kIncorrectInput);
        return;
    }
    // The forum would refuse it; sending it would only put it on the wire.
    if (password.size() >= kPasswordLimit) {
        Notice(cvtext::Help(kLoginFailedText), kIncorrectInput);
        return;
    }
    CCvWebUser *user = CCvWebUser::GetInstance();
    // This value stands when there is no session object, so that case is reported through the same
    // path as a failed login.
    CVWEB_ERR_T code = CVWEB_ERR_NO_INSTANCE;
    if (user) {
        user->SetUsername(userId);
        user->SetPassword(password);
        code = m_bStoreLogin ? user->OsCommLogin() : user->ForumLogin();
    }
    if (code != CVWEB_OK) {
        ReportLoginError(code);
        return;
    }
    const std::string id = cvplat::Utf16ToUtf8(userId);
    // The login is kept before the password change is tried. If the change then fails, the stored
    // data still matches the old password, which remains the one in force.
    KeepLogin(id);

    if (m_nMode == kChangePassword) {
        if (!ChangePassword())
            return;
        EndDialog(IDOK);
        return;
    }
    if (m_pDoc)
        m_pDoc->PostStatusText(cvtext::Label(kLoginSuccessful).c_str());
    EndDialog(IDOK);
}

void CCorvaneLogin::ReportLoginError(unsigned code) {
    // The lookup may give null, from which a string must not be constructed, so an empty text
    // takes its place.
    const std::u16string codeText = CvWebErrStr(code) ? CvWebErrStr(code) : u"";
    if (m_pDoc)
        m_pDoc->PostStatusText(codeText.c_str());
    std::u16string text;
    if (code == kCertificateProblem) {
        text = cvtext::Help(LOGIN "Errors/SSL Error/Text as Help/Problems with the site certificate.");
    } else if (code == kLoginFailed || code == kNoSuchId) {
        text = cvtext::Help(kLoginFailedText);
    } else {
        // The number is shown without its top bit, which keeps it short: a code of 0x80000070
        // would appear as 112.
        text = cvtext::Help(LOGIN "Errors/Communication Error/Text as Help/General Error.") + u" " + codeText + u" " +
               cvplat::Utf8ToUtf16(std::to_string(code & 0x7fffffffu));
    }
    Notice(text, kIncorrectInput);
}

// The session's own user name and sealed password, so that what is stored is exactly what logged in.
void CCorvaneLogin::KeepLogin(const std::string &userId) {
    CCvWebUser *user = CCvWebUser::GetInstance();
    std::string name;
    if (user)
        user->GetUsername(name);
    // The typed id is used only when there is no session or the session reports no name.
    if (name.empty())
        name = userId;
    // The identity that logged in heads the list before its value changes, so that no other identity's
    // saved password is touched.
    if (m_pIdentities)
        CvMarkup_MakeUriBase(name.c_str(), m_pIdentities, 1);
    if (m_pDoc) {
        m_pDoc->m_strLoggedInUser = name;
        m_pDoc->HeadVerifiedIdentity(name.c_str());
    }
    // The list owns this string, so the old one is freed before it is replaced. Setting the entry
    // to 0 straight away means that a cleared remember box or a failed sealing leaves no pointer
    // to freed memory.
    if (m_pIdentities && m_pIdentities->count > 0) {
        void *old = reinterpret_cast<void *>(m_pIdentities->values[0]);
        CvMarkup_Free(&old);
        m_pIdentities->values[0] = 0;
        std::string sealed;
        if (m_btnRemember.GetCheck() == BST_CHECKED && user && user->GetEncryptedPassword(sealed)) {
            // The extra byte is the terminator, already zero from the allocation: a sealed text of
            // 24 characters takes 25 bytes, of which 24 are copied. The block comes from the
            // CvMarkup allocator because CvMarkup_Free releases it on the next login.
            auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(sealed.size() + 1), 1, "ecbu"));
            std::memcpy(copy, sealed.data(), sealed.size());
            m_pIdentities->values[0] = reinterpret_cast<std::uintptr_t>(copy);
        }
    }
    if (m_btnRemember.GetCheck() != BST_CHECKED && user)
        user->SetEncryptedPassword("");
    // Saving comes last, once the order of the list and the value at its head are final.
    if (m_pDoc)
        m_pDoc->SaveAdditionalUserNames();
    g_UserCfg.Save();
}

// Called by OnOK after a successful login with the old password. FALSE keeps the dialog open in
// change mode; TRUE lets OnOK close it.
BOOL CCorvaneLogin::ChangePassword() {
    const std::u16string fresh = m_wndNewPassword.GetWindowText();
    if (fresh != m_wndConfirmPassword.GetWindowText()) {
        Notice(cvtext::Help(LOGIN "Errors/Password Mismatch/Text as Help/The new password and confirm new password "
                                  "do not match."),
               kIncorrectInput);
        // Both fields are emptied because the masked text does not show which one was mistyped,
        // and the focus returns to the first of them.
        m_wndNewPassword.SetWindowText(u"");
        m_wndConfirmPassword.SetWindowText(u"");
        GotoDlgCtrl(&m_wndNewPassword);
        m_wndMessage.SetWindowText(cvtext::Label(LOGIN "Errors/Password Mismatch Short/Password mismatch").c_str());
        return FALSE;
    }
    CCvWebUser *user = CCvWebUser::GetInstance();
    // The old password is read from the field again, and the e-mail address comes from the
    // document, or is empty without one. A missing session becomes an ordinary error code.
    const CVWEB_ERR_T code =
        user ? user->ForumChangePassword(m_wndPassword.GetWindowText(), fresh, m_pDoc ? m_pDoc->m_strEmail : u"")
             : CVWEB_ERR_NO_INSTANCE;
    const std::u16string codeText = CvWebErrStr(code) ? CvWebErrStr(code) : u"";
    if (m_pDoc)
        m_pDoc->PostStatusText(codeText.c_str());
    if (code != CVWEB_OK) {
        if (m_pDoc)
            m_pDoc->PostStatusText(codeText.c_str());
        Notice(cvtext::Help(LOGIN "Errors/Change Password Failed/Text as Help/Password change failed."),
               kProcessingError);
        return FALSE;
    }
    // A remembered password follows the change, so that the next login with it does not fail.
    if (user && m_btnRemember.GetCheck() == BST_CHECKED) {
        user->SetPassword(fresh);
        KeepLogin(cvplat::Utf16ToUtf8(m_wndUserId.GetWindowText()));
    }
    if (m_pDoc)
        m_pDoc->PostStatusText(
            cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Password change successful").c_str());
    return TRUE;
}

// In change mode the first cancel only steps back to the login layout, even if the dialog was
// opened in change mode; a second one closes it.
void CCorvaneLogin::OnCancel() {
    if (m_nMode == kChangePassword) {
        LayOutLoginMode();
        return;
    }
    EndDialog(IDCANCEL);
}

// Only switches the fields and captions; the change itself happens when the default button runs
// OnOK.
void CCorvaneLogin::OnChangePassword() {
    LayOutChangePasswordMode();
}

// The account page the Help menu's My Account opens. Nothing is mailed, so the message line stays.
void CCorvaneLogin::OnMyAccount() {
    // The dialog stays open, and OnOK and OnCancel then behave as in login mode. The button is
    // hidden during a password change, so this does not overwrite that mode. Zero from the
    // document means the page was opened.
    m_nMode = kAccountOpened;
    if (!m_pDoc || m_pDoc->OpenMyAccountPage() != 0)
        Notice(cvtext::Help("Messages/Errors/Generic/Failed to start Internet Explorer/Text as Help/Corvane Pixtrade "
                            "failed to start the web browser"),
               kErrorNotice);
}
