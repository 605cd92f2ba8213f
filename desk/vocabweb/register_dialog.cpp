// CRegisterDialog: its controls, the OK button's state with the tip that says why it is off, and the two
// proofs of an identity.
#include "vocabweb/register_dialog.h"

#include "cvmarkup/authenticators.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"
#include "vocabweb/catalogue_tips.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// User IDs name a folder of 64 bytes at most in every identity list.
constexpr std::size_t kLongestUserId = 64;

// The user proves an identity either online, by a forum login, or offline, by a PIN that must fit
// the ID and password. Each edit or mode change runs OnInputChanged, which asks OkAllowed and
// keeps the answer in m_bOkEnabled for both the button and its tip. OnOK repeats that test, then
// carries out the chosen proof and records the identity in the document. A failed proof shows one
// message and leaves the dialog open for another try.
#define CAPTIONS "Messages/Dialogs/RegisterID/Captions/"
// A macro, because the tip keys are built by joining adjacent string literals, which a constant
// could not do.
#define TIPS "Messages/Dialogs/RegisterID/ToolTips/"

// IDOK is absent on purpose: its tip depends on m_bOkEnabled, so OnToolTipText picks it from the
// two constants below.
constexpr cvtips::ToolTipKey kTips[] = {
    {CRegisterDialog::IDC_USER_ID, TIPS "Corvane ID/Enter the Corvane User ID you want to register."},
    {CRegisterDialog::IDC_PASSWORD, TIPS "Password/Enter the password for the Corvane User ID."},
    {CRegisterDialog::IDC_PIN, TIPS "CheckSum/Enter the CheckSum for the Corvane User ID."},
    {CRegisterDialog::IDC_ONLINE,
     TIPS "VerifyOnline/Select this option if you want to verify the Corvane User Id Online."},
    {CRegisterDialog::IDC_OFFLINE,
     TIPS "Verify OffLine/Select this option if you want to verify the Corvane User Id offline using a PIN."},
    {IDCANCEL, TIPS "Cancel/Quit without adding to the available identity list."},
};
constexpr const char *kOkEnabledTip = TIPS "Ok/Enabled/Adds the ID to the list of available identities known to you.";
constexpr const char *kOkDisabledTip = TIPS "Ok/Disabled/The ID, Username and PIN do not match. Use the password "
                                            "associated with the original registration.";

template <typename Control> QWidget *Named(Control &control, UINT id) {
    cvgui::SetControlId(control.GetWidget(), id);
    return control.GetWidget();
}

} // namespace

// Every input leads to the same handler, so the button state is worked out afresh from all fields
// and no order of filling them matters. The tip range spans all control IDs, and OnToolTipText
// sorts them out.
BEGIN_MESSAGE_MAP(CRegisterDialog, CDialog)
ON_EN_CHANGE(IDC_USER_ID, OnInputChanged)
ON_EN_CHANGE(IDC_PASSWORD, OnInputChanged)
ON_EN_CHANGE(IDC_PIN, OnInputChanged)
ON_BN_CLICKED(IDC_ONLINE, OnInputChanged)
ON_BN_CLICKED(IDC_OFFLINE, OnInputChanged)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

CRegisterDialog::CRegisterDialog(CWnd *pParent) : CDialog(IDD, pParent) {}

CRegisterDialog::~CRegisterDialog() = default;

// Creates the controls, then arranges their widgets. The description and both radio buttons start
// without text, which OnInitDialog supplies from the catalogue.
void CRegisterDialog::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Register"));
    host->setMinimumWidth(420);
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    const RECT none{};
    m_wndDescription.Create(u"", kChild, none, this, IDC_DESCRIPTION);
    m_wndUserIdLabel.Create(u"Corvane User Id:", kChild, none, this, IDC_USER_ID_LABEL);
    m_wndUserId.Create(kChild, none, this, IDC_USER_ID);
    m_wndPasswordLabel.Create(u"Password:", kChild, none, this, IDC_PASSWORD_LABEL);
    m_wndPassword.Create(kChild | ES_PASSWORD, none, this, IDC_PASSWORD);
    m_btnOnline.Create(u"", kChild | BS_AUTORADIOBUTTON, none, this, IDC_ONLINE);
    m_btnOffline.Create(u"", kChild | BS_AUTORADIOBUTTON, none, this, IDC_OFFLINE);
    m_wndPinLabel.Create(u"Checksum:", kChild, none, this, IDC_PIN_LABEL);
    m_wndPin.Create(kChild, none, this, IDC_PIN);
    m_btnOk.Create(u"OK", kChild | BS_DEFPUSHBUTTON, none, this, IDOK);
    m_btnCancel.Create(u"Cancel", kChild | BS_PUSHBUTTON, none, this, IDCANCEL);
    // The cast gives null if the widget is not a QLabel, and then wrapping is simply left alone.
    if (auto *text = qobject_cast<QLabel *>(m_wndDescription.GetWidget()))
        text->setWordWrap(true);

    auto *layout = new QVBoxLayout(host);
    layout->addWidget(Named(m_wndDescription, IDC_DESCRIPTION));
    auto *fields = new QGridLayout;
    fields->addWidget(Named(m_wndUserIdLabel, IDC_USER_ID_LABEL), 0, 0);
    fields->addWidget(Named(m_wndUserId, IDC_USER_ID), 0, 1);
    fields->addWidget(Named(m_wndPasswordLabel, IDC_PASSWORD_LABEL), 1, 0);
    fields->addWidget(Named(m_wndPassword, IDC_PASSWORD), 1, 1);
    // Both radio buttons span the two columns, so their long captions do not widen the label
    // column.
    fields->addWidget(Named(m_btnOnline, IDC_ONLINE), 2, 0, 1, 2);
    fields->addWidget(Named(m_btnOffline, IDC_OFFLINE), 3, 0, 1, 2);
    fields->addWidget(Named(m_wndPinLabel, IDC_PIN_LABEL), 4, 0);
    fields->addWidget(Named(m_wndPin, IDC_PIN), 4, 1);
    fields->setColumnStretch(1, 1);
    layout->addLayout(fields);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Named(m_btnOk, IDOK));
    buttons->addWidget(Named(m_btnCancel, IDCANCEL));
    layout->addLayout(buttons);
}

void CRegisterDialog::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_USER_ID, m_wndUserId);
    DDX_Control(pDX, IDC_PASSWORD, m_wndPassword);
    DDX_Control(pDX, IDC_PIN, m_wndPin);
    DDX_Control(pDX, IDC_USER_ID_LABEL, m_wndUserIdLabel);
    DDX_Control(pDX, IDC_PASSWORD_LABEL, m_wndPasswordLabel);
    DDX_Control(pDX, IDC_PIN_LABEL, m_wndPinLabel);
    DDX_Control(pDX, IDC_ONLINE, m_btnOnline);
    DDX_Control(pDX, IDC_OFFLINE, m_btnOffline);
    DDX_Control(pDX, IDC_DESCRIPTION, m_wndDescription);
    DDX_Control(pDX, IDOK, m_btnOk);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CRegisterDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    m_wndUserIdLabel.SetWindowText(cvtext::Label(CAPTIONS "UserName/Corvane User Id:").c_str());
    m_wndPinLabel.SetWindowText(cvtext::Label(CAPTIONS "CheckSum/CheckSum:").c_str());
    m_wndPasswordLabel.SetWindowText(cvtext::Label(CAPTIONS "Password/Password:").c_str());
    m_btnOnline.SetWindowText(
        cvtext::Help(CAPTIONS "OnlineVerification/Text as Help/Verify Identity Permissions Online").c_str());
    m_btnOffline.SetWindowText(
        cvtext::Help(CAPTIONS "PinOffline/Text as Help/Verify Identity Permissions Offline using a PIN").c_str());
    m_wndDescription.SetWindowText(
        cvtext::Help(CAPTIONS "Description/Text as Help/Verify Identity Permissions for a Corvane User Id.").c_str());
    // Without a document the dialog starts in offline mode.
    const bool online = m_pDoc && m_pDoc->IsInternetConnected();
    // The two checks are set as opposites, so one mode is always chosen at the start and later
    // code needs to test only the offline button.
    m_btnOnline.SetCheck(online ? BST_CHECKED : BST_UNCHECKED);
    m_btnOffline.SetCheck(online ? BST_UNCHECKED : BST_CHECKED);
    // Online too OK waits for an ID and a password: an empty login can only fail.
    OnInputChanged();
    EnableToolTips();
    return TRUE;
}

bool CRegisterDialog::OkAllowed() const {
    const std::string userId = cvplat::Utf16ToUtf8(m_wndUserId.GetWindowText());
    const std::string password = cvplat::Utf16ToUtf8(m_wndPassword.GetWindowText());
    // The limit counts UTF-8 bytes, not characters: 32 letters of two bytes each make 64 and pass,
    // 33 make 66 and fail.
    if (userId.size() > kLongestUserId || userId.empty() || password.empty())
        return false;
    // Online, the password can be judged only by the forum, so filled fields are enough here and
    // the PIN is ignored.
    if (m_btnOffline.GetCheck() != BST_CHECKED)
        return true;
    const std::string pin = cvplat::Utf16ToUtf8(m_wndPin.GetWindowText());
    // An empty PIN is turned down before the checker is called; otherwise the three values must
    // match one another.
    return !pin.empty() && CvMarkup_CheckPasswordPIN(userId.c_str(), password.c_str(), pin.c_str()) != 0;
}

// Sets the flag and the button together. Changing one without the other would make the OK tip
// contradict the button.
void CRegisterDialog::OnInputChanged() {
    m_bOkEnabled = OkAllowed() ? 1 : 0;
    m_btnOk.EnableWindow(m_bOkEnabled);
}

// Only reports: it neither closes the dialog nor clears a field, so each caller returns right
// after it. The text is the same for every cause.
void CRegisterDialog::Refused() {
    MessageBoxW(
        GetSafeHwnd(),
        cvtext::Help("Messages/Errors/Generic/Password Verify Failure/Text as Help/Password Verification Failed")
            .c_str(),
        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade").c_str(),
        MB_OK);
}

void CRegisterDialog::OnOK() {
    // Enter reaches OK even while the button is off.
    OnInputChanged();
    // The document test matters too, since both proofs write their result through m_pDoc.
    if (!m_bOkEnabled || !m_pDoc)
        return;
    const std::string userId = cvplat::Utf16ToUtf8(m_wndUserId.GetWindowText());
    const std::u16string password = m_wndPassword.GetWindowText();
    if (m_btnOffline.GetCheck() == BST_CHECKED) {
        // The identity is added only directly behind a successful check, whatever the button state
        // says.
        if (!CvMarkup_CheckPasswordPIN(userId.c_str(), cvplat::Utf16ToUtf8(password).c_str(),
                                       cvplat::Utf16ToUtf8(m_wndPin.GetWindowText()).c_str())) {
            Refused();
            return;
        }
        // The offline proof ends here: this method makes no forum login and leaves
        // m_strLoggedInUser as it was.
        m_pDoc->AddUnverifiedIdentity(userId.c_str());
        EndDialog(IDOK);
        return;
    }
    // A shared instance, so the login made through it outlasts this dialog.
    CCvWebUser *user = CCvWebUser::GetInstance();
    if (!user) {
        Refused();
        return;
    }
    // ForumLogin takes no arguments and relies on the name and password set here, so both must
    // come first.
    user->SetUsername(userId.c_str());
    user->SetPassword(password);
    if (user->ForumLogin() != CVWEB_OK) {
        Refused();
        return;
    }
    // The session stays logged in as the new identity.
    m_pDoc->m_strLoggedInUser = userId;
    // Nothing in the document is touched until the login has succeeded. The list is changed before
    // SaveAdditionalUserNames writes it, and the status update comes last, when the new user is in
    // place.
    m_pDoc->HeadVerifiedIdentity(userId.c_str());
    m_pDoc->SaveAdditionalUserNames();
    g_UserCfg.Save();
    m_pDoc->PostLoginStatusUpdate();
    EndDialog(IDOK);
}

BOOL CRegisterDialog::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const UINT id = cvtips::ToolTipControlId(*this, pNMHDR);
    // FALSE tells the message routing that the request was not handled here, either for want of a
    // control ID or of the vocabulary the tips come from.
    if (id == 0 || !cvtips::AppVocabRoot(m_pDoc))
        return FALSE;
    // Kept in a member because lpszText only points at the characters, and they are read after
    // this method has returned; a local string would be gone by then.
    m_strTip =
        id == IDOK ? cvtext::Tip(m_bOkEnabled ? kOkEnabledTip : kOkDisabledTip) : cvtips::ToolTipFromTable(id, kTips);
    // The cast holds because a tip request starts with its NMHDR.
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = m_strTip.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}
