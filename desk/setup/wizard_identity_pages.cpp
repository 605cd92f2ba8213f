// The identity-choice page and the identity page. The identity page's web requests run on the GUI thread
// behind a wait cursor; passwords go only to the web session and, sealed, to the identity list.
#include "setup/wizard_identity_pages.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/authenticators.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/system_log.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "setup/cv_wizard_sheet.h"
#include "shell/corvane_app.h"

#include <QAbstractButton>
#include <QWidget>
#include <QWizard>

#include <cstring>
#include <optional>

namespace {

// Asks whether the user needs or already has an identity, then collects the ID, password and
// e-mail address and checks them through the forum session. CCvWizardPage12 leaves its answer in
// the sheet's m_bNeedId, which CCvWizardPage2 reads to choose between registering and logging in.
// Edit notifications drive RatePassword and the retype check, which set m_bInputReady; when
// creating, OnWizardNext refuses to go on without it. OnCheckIdOnServer then calls
// CreateOrValidateId, or ApplyCredentials followed by VerifyLogin, and leaves the outcome in
// m_nStatus, where 0 lets Next proceed. Entry 0 of the document's identity list holds the identity
// in use.
constexpr CVWEB_ERR_T kNotRegistered = 0x80000028;
constexpr CVWEB_ERR_T kCreatedAwaitingActivation = 0x8000003c;
constexpr CVWEB_ERR_T kCreatedAwaitingActivation2 = 0x80000064;
constexpr CVWEB_ERR_T kEmailOveruse = 0x8000003e;
constexpr CVWEB_ERR_T kEmailIncorrect = 0x80000041;
constexpr CVWEB_ERR_T kLoginFailed = 0x80000065;
constexpr CVWEB_ERR_T kLoginRequired = 0x80000078;
constexpr CVWEB_ERR_T kBadCertificate = 0x80000417;
constexpr CVWEB_ERR_T kLoginDenied = 0x8000041a;

#define PAGE03 "A Reorganization of CVAP/Wizard/Page03/FirstRun/"
#define PAGE04 "A Reorganization of CVAP/Wizard/Page04/FirstRun/"
#define POPUP04 "A Reorganization of CVAP/Wizard/Page04/Popups/"

constexpr cvtips::ToolTipKey kChoiceTips[] = {
    {CCvWizardPage12::IDC_NEED_ID,
     PAGE03 "RadioButton/Need ID/Tooltip/Text as Tooltip/If you are new to Corvane, choose this option. You will "
            "create your unique Corvane ID on the next page."},
    {CCvWizardPage12::IDC_HAVE_ID,
     PAGE03 "RadioButton/Have ID/Tooltip/Text as Tooltip/If you have registered a Corvane ID previously, choose "
            "this option. You will enter your ID on the next page."},
};

constexpr cvtips::ToolTipKey kIdentityTips[] = {
    {CCvWizardPage2::IDC_FIRST_NAME,
     PAGE04 "TextEntry/First Name/Tooltip/Text as Tooltip/Optional. Used to pre-fill some interactive forms"},
    {CCvWizardPage2::IDC_LAST_NAME,
     PAGE04 "TextEntry/Last Name/Tooltip/Text as Tooltip/Optional. Used to pre-fill some interactive forms"},
    {CCvWizardPage2::IDC_EMAIL,
     PAGE04 "TextEntry/Email Address/Tooltip/Text as Tooltip/A valid email address is required"},
    {CCvWizardPage2::IDC_USER_ID, PAGE04 "TextEntry/Corvane ID/Tooltip/Text as Tooltip/Your personal Corvane Username"},
    {CCvWizardPage2::IDC_RETYPE, PAGE04 "PasswordEntry/Re-Type Password/Tooltip/Text as Tooltip/Re-type password here"},
    {CCvWizardPage2::IDC_PIN, PAGE04 "TextEntry/PIN/Tooltip/Text as Tooltip/Enter the PIN sent with your activation "
                                     "email for offline Corvane ID activation."},
    {CCvWizardPage2::IDC_FORGOT_PASSWORD,
     PAGE04 "Button/Forgot Password/Tooltip/Text as Tooltip/Enter your email address and click to receive a password "
            "reset email message."},
    {CCvWizardPage2::IDC_FORGOT_ID,
     PAGE04 "Button/Forgot ID/Tooltip/Text as Tooltip/Enter your email address and click to receive a list of "
            "associated Corvane IDs by email."},
    {CCvWizardPage2::IDC_REMEMBER,
     PAGE04 "Checkbox/Remember Password/Tooltip/Text as Tooltip/Encrypt and remember this password, and login "
            "automatically next time."},
    {CCvWizardPage2::IDC_PASSWORD,
     PAGE04 "PasswordEntry/Password/Tooltip/Text as Tooltip/Supply a secret password here"},
};

// The check button has a different tip in each mode, so it stands outside kIdentityTips, which has
// one entry per control. ToolTipFor handles its ID before the table lookup and picks one of these
// two by NeedMode.
constexpr cvtips::ToolTipKey kCheckIdNeedTip{
    CCvWizardPage2::IDC_CHECK_ID,
    PAGE04 "Button/Check ID on server/Need ID/Tooltip/Text as Tooltip/Click to register your Corvane ID with the "
           "Corvane Community."};
constexpr cvtips::ToolTipKey kCheckIdHaveTip{
    CCvWizardPage2::IDC_CHECK_ID,
    PAGE04 "Button/Check ID on server/Have ID/Tooltip/Text as Tooltip/Click to verify Corvane ID and Password with "
           "the Corvane Community."};

// Used by OnSetActive and again by OnWizardNext, which restores the instructions and the button
// caption before an attempt to create the ID.
constexpr const char *kNeedInstructions =
    PAGE04 "LongText/Instructions/Need ID/Text as Help/Enter your desired Corvane ID, choose a password, then click "
           "'Create Corvane ID'.";
constexpr const char *kNeedCaption = PAGE04 "Button/Check ID on server/Need ID/Caption/Create Corvane ID";
constexpr const char *kTooShort = PAGE04 "ShortText/Password Strength/Password too short";
constexpr const char *kMatch = PAGE04 "ShortText/Password Strength/Passwords Match";
constexpr const char *kNoMatch = PAGE04 "ShortText/Password Strength/Passwords Do Not Match";
constexpr const char *kMissingEmail = POPUP04 "Missing Email/LongText/Text as Help/Email address required.";

std::string Utf8(const std::u16string &text) {
    return cvplat::Utf16ToUtf8(text);
}

// The instance can be null. Callers test for that and either report CVWEB_ERR_NO_INSTANCE, return
// an error code or skip the session step.
CCvWebUser *Session() {
    return CCvWebUser::GetInstance();
}

// The web result's text as UTF-8 for the system log.
std::string ResultText(CVWEB_ERR_T result) {
    // The web library may have no text for a result; the log then gets an empty string instead of
    // a null pointer.
    const char16_t *text = CvWebErrStr(result);
    return text ? cvplat::Utf16ToUtf8(text) : std::string();
}

} // namespace

// --- CCvWizardPage12: need or have an identity --------------------------------------------------------

BEGIN_MESSAGE_MAP(CCvWizardPage12, CCvWizardPage)
ON_BN_CLICKED(IDC_NEED_ID, OnNeedId)
ON_BN_CLICKED(IDC_HAVE_ID, OnHaveId)
END_MESSAGE_MAP()

BOOL CCvWizardPage12::OnInitDialog() {
    MakeButton(m_wndNeedId, IDC_NEED_ID, RECT{60, 140, 470, 164}, BS_AUTORADIOBUTTON);
    MakeButton(m_wndHaveId, IDC_HAVE_ID, RECT{60, 174, 470, 198}, BS_AUTORADIOBUTTON);
    return CCvWizardPage::OnInitDialog();
}

BOOL CCvWizardPage12::OnSetActive() {
    // The captions and the default choice are set on the first activation only. Without the flag,
    // coming back to this page would check "need" again and lose the user's answer.
    if (!m_bActivated) {
        m_bActivated = 1;
        SetTitleFonts();
        SetTitles(PAGE03 "ShortText/Title/Caption/Your Corvane ID...", PAGE03 "ShortText/Subtitle/Caption/Step 2 of 7",
                  PAGE03 "LongText/Instructions/Text as Help/Your free Corvane ID is used to tag your tags.");
        m_wndNeedId.SetCheck(BST_CHECKED);
        m_wndNeedId.SetWindowText(
            cvtext::Label(PAGE03 "RadioButton/Need ID/Caption/I need to create a free Corvane ID").c_str());
        m_wndHaveId.SetWindowText(
            cvtext::Label(PAGE03 "RadioButton/Have ID/Caption/I already have a Corvane ID").c_str());
        EnableToolTips();
    }
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCvWizardPage::OnSetActive();
}

LRESULT CCvWizardPage12::OnWizardNext() {
    // This flag decides how the identity page behaves, so it is written before the base class
    // handles Next. That page reads it again on each NeedMode call and keeps no copy of its own.
    if (CCVWizardSheet *sheet = GetWizardSheet())
        sheet->m_bNeedId = m_wndNeedId.GetCheck() == BST_CHECKED ? 1 : 0;
    return CCvWizardPage::OnWizardNext();
}

std::u16string CCvWizardPage12::ToolTipFor(UINT id) {
    return cvtips::ToolTipFromTable(id, kChoiceTips);
}

// --- CCvWizardPage2: the identity ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCvWizardPage2, CCvWizardPage)
ON_EN_CHANGE(IDC_USER_ID, OnIdChanged)
ON_EN_KILLFOCUS(IDC_USER_ID, OnIdKillFocus)
ON_EN_SETFOCUS(IDC_PASSWORD, OnPasswordSetFocus)
ON_EN_KILLFOCUS(IDC_PASSWORD, OnPasswordKillFocus)
ON_EN_CHANGE(IDC_RETYPE, OnRetypeChanged)
ON_EN_KILLFOCUS(IDC_RETYPE, OnRetypeKillFocus)
ON_EN_CHANGE(IDC_EMAIL, OnEmailChanged)
ON_EN_CHANGE(IDC_PIN, OnPinChanged)
ON_EN_KILLFOCUS(IDC_PIN, OnPinKillFocus)
ON_BN_CLICKED(IDC_FORGOT_PASSWORD, OnForgotPassword)
ON_BN_CLICKED(IDC_FORGOT_ID, OnForgotId)
ON_BN_CLICKED(IDC_CHECK_ID, OnCheckIdOnServer)
END_MESSAGE_MAP()

BOOL CCvWizardPage2::OnInitDialog() {
    MakeStatic(m_wndUserIdLabel, IDC_USER_ID_LABEL, RECT{40, 126, 176, 148});
    MakeEdit(m_wndUserId, IDC_USER_ID, RECT{180, 124, 350, 146});
    MakeStatic(m_wndPasswordLabel, IDC_PASSWORD_LABEL, RECT{40, 156, 176, 178});
    MakeEdit(m_wndPassword, IDC_PASSWORD, RECT{180, 154, 350, 176}, ES_PASSWORD);
    MakeStatic(m_wndRetypeLabel, IDC_RETYPE_LABEL, RECT{40, 186, 176, 208});
    MakeEdit(m_wndRetype, IDC_RETYPE, RECT{180, 184, 350, 206}, ES_PASSWORD);
    MakeStatic(m_wndEmailLabel, IDC_EMAIL_LABEL, RECT{40, 216, 176, 238});
    MakeEdit(m_wndEmail, IDC_EMAIL, RECT{180, 214, 350, 236});
    MakeStatic(m_wndFirstNameLabel, IDC_FIRST_NAME_LABEL, RECT{360, 240, 420, 262});
    MakeEdit(m_wndFirstName, IDC_FIRST_NAME, RECT{420, 240, 490, 262});
    MakeStatic(m_wndLastNameLabel, IDC_LAST_NAME_LABEL, RECT{360, 264, 420, 286});
    MakeEdit(m_wndLastName, IDC_LAST_NAME, RECT{420, 264, 490, 286});
    MakeStatic(m_wndIndicator, IDC_INDICATOR, RECT{360, 154, 495, 204});
    MakeButton(m_wndCheckId, IDC_CHECK_ID, RECT{360, 210, 490, 238}, BS_DEFPUSHBUTTON);
    MakeButton(m_wndRemember, IDC_REMEMBER, RECT{180, 240, 350, 260}, BS_AUTOCHECKBOX);
    MakeButton(m_wndForgotPassword, IDC_FORGOT_PASSWORD, RECT{20, 262, 136, 286});
    MakeButton(m_wndForgotId, IDC_FORGOT_ID, RECT{140, 262, 256, 286});
    MakeStatic(m_wndPinLabel, IDC_PIN_LABEL, RECT{40, 292, 176, 314});
    MakeEdit(m_wndPin, IDC_PIN, RECT{180, 290, 260, 312});
    MakeStatic(m_wndPinExplanation, IDC_PIN_EXPLANATION, RECT{268, 286, 495, 318});
    m_wndCheckId.SetWindowText(u"Create Corvane ID");
    m_wndPinLabel.SetWindowText(u"Verification code");
    m_wndPinExplanation.SetWindowText(u"Offline, the code from your activation e-mail confirms the password.");
    m_wndIndicator.m_clrText = RGB(0x0E, 0x3B, 0x4A);
    // The same bound as the 64-byte keyword form that OnIdKillFocus and OnCheckIdOnServer compare
    // the ID with.
    m_wndUserId.SetLimitText(64);
    return CCvWizardPage::OnInitDialog();
}

// Without a sheet this answers false, which means the "have an ID" behaviour.
bool CCvWizardPage2::NeedMode() const {
    return GetWizardSheet() && GetWizardSheet()->m_bNeedId != 0;
}

// Shows a text and records its number: 0 blank, 1 too short, 3 match, 5 no match, 8 and 9 PIN
// invalid or accepted, 10 to 12 strong, medium or weak. The page is repainted only when the number
// changes. A null key clears the text.
void CCvWizardPage2::SetIndicator(int indicator, const char *key) {
    m_wndIndicator.SetWindowText(key ? cvtext::Label(key).c_str() : u"");
    if (m_nIndicator != indicator)
        Invalidate();
    m_nIndicator = indicator;
}

// One value drives both ways on: the check button is enabled by it, and OnWizardNext tests
// m_bInputReady when an ID is to be created.
void CCvWizardPage2::SetInputReady(int ready) {
    m_wndCheckId.EnableWindow(ready ? TRUE : FALSE);
    m_bInputReady = ready;
}

BOOL CCvWizardPage2::OnSetActive() {
    CCVWizardSheet *sheet = GetWizardSheet();
    CCorvaneDoc *doc = GetDoc();
    if (!sheet || !doc)
        return FALSE;
    // These flags are reset before any edit is filled below, because the change handlers read them
    // through RatePassword and would otherwise act on the state of the previous visit.
    m_bOffline = m_bPasswordFocus = m_bInputReady = 0;
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    m_wndCheckId.EnableWindow(FALSE);
    SetTitleFonts();

    const std::pair<CWnd *, const char *> captions[] = {
        {&m_wndFirstNameLabel, PAGE04 "ControlLabel/First Name/Caption/First Name"},
        {&m_wndLastNameLabel, PAGE04 "ControlLabel/Last Name/Caption/Last Name"},
        {&m_wndEmailLabel, PAGE04 "ControlLabel/Email Address/Caption/Email Address"},
        {&m_wndUserIdLabel, PAGE04 "ControlLabel/Corvane ID/Caption/Corvane ID"},
        {&m_wndPasswordLabel, PAGE04 "ControlLabel/Password/Caption/Password"},
        {&m_wndRetypeLabel, PAGE04 "ControlLabel/Re-Type Password/Caption/Re-Type Password"},
        {&m_wndRemember, PAGE04 "Checkbox/Remember Password/Caption/Remember Password"},
        {&m_wndForgotPassword, PAGE04 "Button/Forgot Password/Caption/Forgot Password"},
        {&m_wndForgotId, PAGE04 "Button/Forgot ID/Caption/Forgot Corvane ID"},
    };
    for (const auto &[control, key] : captions)
        control->SetWindowText(cvtext::Label(key).c_str());

    m_bForgotArmed = 0;
    SetIndicator(0, nullptr);
    EnableToolTips();
    const int needId = sheet->m_bNeedId;
    ShowModeControls(needId);
    // Each edit is overwritten only if the document has a value, so what the user typed earlier
    // survives when the document has none.
    if (!doc->m_strFirstName.empty())
        m_wndFirstName.SetWindowText(doc->m_strFirstName.c_str());
    if (!doc->m_strSurName.empty())
        m_wndLastName.SetWindowText(doc->m_strSurName.c_str());
    if (!doc->m_strEmail.empty())
        m_wndEmail.SetWindowText(doc->m_strEmail.c_str());

    // Mode 4 adds a further identity, so the edits start empty and "remember" is off. The other
    // modes go through the first-run texts and may fill in a remembered identity.
    if (sheet->m_nMode == 4) {
        sheet->SetWindowText(
            cvtext::Label("A Reorganization of CVAP/Wizard/NewID/ShortText/Titlebar/Caption/Create New Corvane ID")
                .c_str());
        SetTitles("A Reorganization of CVAP/Wizard/Page04/NewID/ShortText/Title/Caption/New Corvane ID...",
                  "A Reorganization of CVAP/Wizard/Page04/NewID/ShortText/Subtitle/Caption/Step 1 of 4",
                  "A Reorganization of CVAP/Wizard/Page04/NewID/LongText/Instructions/Text as help/Your Corvane ID "
                  "must be a unique name.");
        m_wndUserId.SetWindowText(u"");
        m_wndPassword.SetWindowText(u"");
        m_wndRetype.SetWindowText(u"");
        m_wndRemember.SetCheck(BST_UNCHECKED);
    } else {
        SetTitles(PAGE04 "ShortText/Title/Caption/Corvane ID...", PAGE04 "ShortText/Subtitle/Caption/Step 3 of 7",
                  nullptr);
        // Next does the work in the first run.
        m_wndCheckId.ShowWindow(SW_HIDE);
        if (needId) {
            m_wndInstructions.SetWindowText(cvtext::Help(kNeedInstructions).c_str());
            m_wndCheckId.SetWindowText(cvtext::Help(kNeedCaption).c_str());
        } else {
            m_wndInstructions.SetWindowText(
                cvtext::Help(PAGE04 "LongText/Instructions/Have ID/Text as Help/Enter your previously activated "
                                    "Corvane ID and Password, then click 'Next'.")
                    .c_str());
            m_wndCheckId.SetWindowText(
                cvtext::Help(PAGE04 "Button/Check ID on server/Have ID/Caption/Verify Corvane ID to Proceed").c_str());
            SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
            CV_KWLIST_STRUCT_T &list = doc->m_AdditionalUserNames;
            if (list.count > 0) {
                m_wndUserId.SetWindowText(cvplat::Utf8ToUtf16(doc->m_strLoggedInUser).c_str());
                const auto *sealed = reinterpret_cast<const char *>(list.values[0]);
                // The value beside the first identity is its sealed password. The session takes
                // the sealed form and gives back the plain text for the edits. With a null or
                // empty value nothing is filled in, and the user ID keeps the logged-in name set
                // above.
                if (CCvWebUser *user = Session(); user && sealed && *sealed) {
                    user->SetEncryptedPassword(sealed);
                    std::u16string password;
                    user->GetPassword(password);
                    m_wndRemember.SetCheck(BST_CHECKED);
                    char name[65] = {};
                    CvMarkup_GetUsernameI(&list, 0, name, sizeof name);
                    // The ID has to go in before the password: a change of the ID runs
                    // OnIdChanged, which empties the password edit. Written the other way round,
                    // the remembered password would be lost.
                    m_wndUserId.SetWindowText(cvplat::Utf8ToUtf16(name).c_str());
                    m_wndPassword.SetWindowText(password.c_str());
                    m_wndRetype.SetWindowText(password.c_str());
                }
            }
        }
    }

    // Verifying needs the forum: without a connection only the offline PIN check is offered.
    const bool connected = doc->IsInternetConnected() != 0;
    // The PIN controls appear without a connection in two cases: the user already has an ID, or
    // the wizard runs in mode 4. In a first run that needs a new ID they stay hidden, even
    // offline, and m_bOffline stays 0, so the length and strength rules still apply.
    if (!connected && (!needId || sheet->m_nMode == 4)) {
        m_bOffline = 1;
        for (CWnd *control : {static_cast<CWnd *>(&m_wndPin), static_cast<CWnd *>(&m_wndPinLabel),
                              static_cast<CWnd *>(&m_wndPinExplanation), static_cast<CWnd *>(&m_wndIndicator)})
            control->ShowWindow(SW_SHOW);
    } else {
        m_bOffline = 0;
        for (CWnd *control : {static_cast<CWnd *>(&m_wndPin), static_cast<CWnd *>(&m_wndPinLabel),
                              static_cast<CWnd *>(&m_wndPinExplanation)})
            control->ShowWindow(SW_HIDE);
        m_wndIndicator.ShowWindow(needId ? SW_SHOW : SW_HIDE);
    }
    m_wndCheckId.SetFocus();
    // A password for a new ID must be typed afresh on each visit, even if one was entered before.
    if (needId) {
        m_wndPassword.SetWindowText(u"");
        m_wndRetype.SetWindowText(u"");
    }
    return CCvWizardPage::OnSetActive();
}

void CCvWizardPage2::ShowModeControls(int bNeedId) {
    // The name edits are hidden in both modes, although OnSetActive still fills them. The casts
    // give the initializer list a single element type, which it could not deduce from a mix of
    // edits and statics.
    for (CWnd *control : {static_cast<CWnd *>(&m_wndFirstName), static_cast<CWnd *>(&m_wndLastName),
                          static_cast<CWnd *>(&m_wndFirstNameLabel), static_cast<CWnd *>(&m_wndLastNameLabel)})
        control->ShowWindow(SW_HIDE);
    const int need = bNeedId ? SW_SHOW : SW_HIDE;
    const int have = bNeedId ? SW_HIDE : SW_SHOW;
    for (CWnd *control : {static_cast<CWnd *>(&m_wndEmail), static_cast<CWnd *>(&m_wndEmailLabel),
                          static_cast<CWnd *>(&m_wndRetype), static_cast<CWnd *>(&m_wndRetypeLabel)})
        control->ShowWindow(need);
    // The indicator is only shown here. OnSetActive decides about hiding it later, once it knows
    // whether there is a connection, because offline it also carries the PIN result.
    if (bNeedId)
        m_wndIndicator.ShowWindow(SW_SHOW);
    m_wndForgotPassword.ShowWindow(have);
    m_wndForgotId.ShowWindow(have);
}

// Counts the character classes used: digits, lower case, upper case, ASCII symbols and anything
// above 0x7F. One class is weak, two medium, three or more strong, so "abcdef" is weak, "abc123"
// medium and "Abc123" strong. Fewer than six UTF-16 units rate None. A space belongs to no class,
// so six spaces also give None.
CCvWizardPage2::Strength CCvWizardPage2::Rate(const std::u16string &password, const std::u16string &email,
                                              const std::u16string &userId) {
    if (password.size() < 6)
        return Strength::None;
    bool digit = false, lower = false, upper = false, symbol = false, beyondAscii = false;
    for (char16_t c : password) {
        digit = digit || (c >= u'0' && c <= u'9');
        lower = lower || (c >= u'a' && c <= u'z');
        upper = upper || (c >= u'A' && c <= u'Z');
        symbol = symbol || (c > 0x20 && c < 0x7F && !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') &&
                            !(c >= u'A' && c <= u'Z'));
        beyondAscii = beyondAscii || c > 0x7F;
    }
    const int score = int(digit) + int(lower) + int(upper) + int(symbol) + int(beyondAscii);
    const Strength rated = score >= 3   ? Strength::Strong
                           : score == 2 ? Strength::Medium
                           : score == 1 ? Strength::Weak
                                        : Strength::None;
    // A password that only repeats the start of the e-mail address or of the user ID is weak.
    const auto repeats = [&](const std::u16string &other) { return other.compare(0, password.size(), password) == 0; };
    // The comparison takes as many characters of the other text as the password has. With the user
    // ID "anna1234" the password "anna12" drops from medium to weak; with the ID "anna" it stays
    // medium, because the ID is shorter than the password. An empty address or ID never matches a
    // password that was rated.
    if ((rated == Strength::Strong || rated == Strength::Medium) && (repeats(email) || repeats(userId)))
        return Strength::Weak;
    return rated;
}

// The order of the tests matters. A short password for a new ID is refused first. Next, an
// existing ID is accepted whatever the length, as the server judges it, while a new password still
// being typed shows nothing and is not ready. Offline nothing is rated. Only a new password whose
// edit has lost the focus reaches the strength switch.
void CCvWizardPage2::RatePassword(const std::u16string &text) {
    const bool need = NeedMode();
    if (text.size() < 6 && !m_bOffline && need) {
        SetIndicator(1, kTooShort);
        SetInputReady(0);
        return;
    }
    if (m_bPasswordFocus || !need) {
        if (need) {
            SetInputReady(0);
            SetIndicator(0, nullptr);
        } else {
            SetInputReady(1);
            // Only the number is reset. The text stays, so a PIN result shown offline is not wiped
            // by a change of focus.
            m_nIndicator = 0;
        }
        return;
    }
    if (m_bOffline)
        return;
    // The rating also depends on the address and the user ID, which is why OnEmailChanged runs it
    // again although the password has not changed.
    switch (Rate(text, Text(m_wndEmail), Text(m_wndUserId))) {
    case Strength::Strong:
        SetIndicator(10, PAGE04 "ShortText/Password Strength/Password Strength: Strong");
        SetInputReady(1);
        break;
    case Strength::Medium:
        SetIndicator(11, PAGE04 "ShortText/Password Strength/Password Strength: Medium");
        SetInputReady(1);
        break;
    // A weak password is reported but still accepted; None is the one rating that holds the user
    // back.
    case Strength::Weak:
        SetIndicator(12, PAGE04 "ShortText/Password Strength/Password Strength: Weak");
        SetInputReady(1);
        break;
    case Strength::None:
        SetInputReady(0);
        SetIndicator(0, nullptr);
        break;
    }
}

// A password belongs to the ID it was entered for, so it does not stay beside a different one.
// Code that fills both edits must therefore write the ID first.
void CCvWizardPage2::OnIdChanged() {
    m_wndPassword.SetWindowText(u"");
}

void CCvWizardPage2::OnIdKillFocus() {
    const std::u16string id = Text(m_wndUserId);
    char keyword[65] = {};
    CvMarkup_KeywordizeW(keyword, id.c_str(), 64, 0, 0);
    // The edit is rewritten only when the keyword form differs. Any write counts as a change and
    // would empty the password through OnIdChanged, so without this test merely leaving the ID
    // edit would lose it.
    if (Utf8(id) != keyword)
        m_wndUserId.SetWindowText(cvplat::Utf8ToUtf16(keyword).c_str());
}

void CCvWizardPage2::OnPasswordSetFocus() {
    // The flag is set before rating, since RatePassword uses it to hold back a verdict while the
    // password is being typed. OnPasswordKillFocus clears it first for the same reason, and then
    // the verdict appears.
    m_bPasswordFocus = 1;
    RatePassword(Text(m_wndPassword));
}

void CCvWizardPage2::OnPasswordKillFocus() {
    m_bPasswordFocus = 0;
    RatePassword(Text(m_wndPassword));
}

void CCvWizardPage2::OnRetypeChanged() {
    const std::u16string retyped = Text(m_wndRetype);
    // Length is tested before equality, so "abc" retyped correctly is still reported as too short
    // and not as a match.
    if (retyped.size() < 6) {
        SetIndicator(1, kTooShort);
        SetInputReady(0);
    } else if (retyped != Text(m_wndPassword)) {
        SetIndicator(5, kNoMatch);
        SetInputReady(0);
    } else {
        SetIndicator(3, kMatch);
        SetInputReady(1);
    }
}

void CCvWizardPage2::OnRetypeKillFocus() {
    const std::u16string retyped = Text(m_wndRetype);
    if (retyped.size() >= 6 && retyped == Text(m_wndPassword)) {
        SetIndicator(3, kMatch);
        // RatePassword can replace the indicator's text and number with the password's strength
        // and sets readiness by its own rules. The two lines after it put readiness back to 1 and
        // the number back to 3, because here the match counts.
        RatePassword(retyped);
        SetInputReady(1);
        m_nIndicator = 3;
    } else {
        SetIndicator(5, kNoMatch);
        SetInputReady(0);
    }
}

void CCvWizardPage2::OnEmailChanged() {
    RatePassword(Text(m_wndPassword));
}

// A PIN only says whether the password is the one the activation e-mail was made for; the page still
// needs the forum to go on.
void CCvWizardPage2::OnPinChanged() {
    const std::u16string pin = Text(m_wndPin);
    // An empty PIN is shown as invalid without calling the check. The PIN is tested against the ID
    // and password as they stand now, and the result changes the indicator only, not
    // m_bInputReady.
    if (!pin.empty() && CvMarkup_CheckPasswordPIN(Utf8(Text(m_wndUserId)).c_str(), Utf8(Text(m_wndPassword)).c_str(),
                                                  Utf8(pin).c_str()))
        SetIndicator(9, PAGE04 "ShortText/Password Strength/PIN Accepted");
    else
        SetIndicator(8, PAGE04 "ShortText/Password Strength/Invalid PIN");
}

// The address edit is hidden for users who have an ID, so it is brought up beside the two "forgot"
// buttons. MoveWindow takes a position and a size, unlike the corner pairs in OnInitDialog: 350,
// 258, 140, 22 ends at 490, 280. One flag serves both buttons, so once either is armed, the next
// press of the other sends its request as well.
void CCvWizardPage2::ArmForgotten(CButton &pressed, const char *captionKey) {
    m_wndEmailLabel.MoveWindow(260, 262, 80, 22);
    m_wndEmail.MoveWindow(350, 258, 140, 22);
    m_wndEmailLabel.ShowWindow(SW_SHOW);
    m_wndEmail.ShowWindow(SW_SHOW);
    if (const CCorvaneDoc *doc = GetDoc())
        m_wndEmail.SetWindowText(doc->m_strEmail.c_str());
    pressed.SetWindowText(cvtext::Label(captionKey).c_str());
    m_bForgotArmed = 1;
}

// The first press arms the button and asks for the address; a later one sends the request with it. Nothing
// when nothing was sent.
std::optional<CVWEB_ERR_T> CCvWizardPage2::RequestForgotten(CButton &pressed, const char *captionKey,
                                                            CVWEB_ERR_T (CCvWebUser::*send)(const std::u16string &)) {
    if (!m_bForgotArmed) {
        ArmForgotten(pressed, captionKey);
        return std::nullopt;
    }
    const std::u16string email = Text(m_wndEmail);
    if (email.empty()) {
        Notice(kMissingEmail, kWizardIncorrectInput);
        return std::nullopt;
    }
    // An empty optional tells the caller that there is nothing to report, while a missing session
    // comes back as an error code so that the user sees a message.
    CCvWebUser *user = Session();
    if (!user)
        return CVWEB_ERR_NO_INSTANCE;
    // The cursor object ends with this function, so the wait cursor is gone before the caller
    // shows its notice.
    CWaitCursor wait;
    return (user->*send)(email);
}

// A failed request says why, under the failure title, instead of reporting the mail as sent.
void CCvWizardPage2::OnForgotPassword() {
    const std::optional<CVWEB_ERR_T> result =
        RequestForgotten(m_wndForgotPassword, PAGE04 "Button/Forgot Password/Caption/Click to reset password",
                         &CCvWebUser::ForumSendPassword);
    if (!result)
        return;
    if (*result == CVWEB_OK)
        Notice(POPUP04
               "Sent a Password/LongText/Text as Help/Password information has been sent to your email address.",
               kWizardProgressNotice);
    else if (*result == kEmailIncorrect)
        Notice(POPUP04 "Send Password Request had Bad Email Address/LongText/Text as Help/Cannot reset password unless "
                       "the current e-mail address is supplied.",
               kWizardProgressNotice);
    else
        Notice(CvWebErrStr(*result), kWizardErrorNotice);
}

void CCvWizardPage2::OnForgotId() {
    const std::optional<CVWEB_ERR_T> result = RequestForgotten(
        m_wndForgotId, PAGE04 "Button/Forgot ID/Caption/Click to receive IDs", &CCvWebUser::ForumSendUsername);
    if (!result)
        return;
    if (*result == CVWEB_OK)
        Notice(POPUP04 "Sent Email/LongText/Text as Help/A list of Corvane IDs has been sent to your email address.",
               kWizardProgressNotice);
    else
        Notice(CvWebErrStr(*result), kWizardErrorNotice);
}

// Hands the ID and password to the session for VerifyLogin to use. Returns 0, or -4 for no ID, -3
// for one under four characters, -2 for no password and -1 for no session. The -3 case shows no
// notice; OnCheckIdOnServer has already turned such IDs away with -12 before calling here.
int CCvWizardPage2::ApplyCredentials() {
    const std::u16string id = Text(m_wndUserId);
    const std::u16string password = Text(m_wndPassword);
    if (id.empty()) {
        Notice(POPUP04 "Missing ID/LongText/Text as Help/Please enter a Corvane ID.", kWizardIncorrectInput);
        return -4;
    }
    if (id.size() < 4)
        return -3;
    if (password.empty()) {
        Notice(POPUP04 "Missing Password/LongText/Text as Help/Please enter a Password.", kWizardIncorrectInput);
        return -2;
    }
    CCvWebUser *user = Session();
    if (!user)
        return -1;
    // Any login still open is ended before the new name and password are set, so the next login is
    // made with these credentials.
    user->ForumLogout();
    user->SetUsername(id);
    user->SetPassword(password);
    return 0;
}

// Logs in with the credentials already set on the session. The raw web code goes out through
// result, because the return value is coarser: 0 for success, -2 for an ID that is unregistered or
// awaiting activation, -1 for the rest. The document must exist; callers check that. With
// bShowMismatch 0 the caller words the password mismatch itself.
int CCvWizardPage2::VerifyLogin(CVWEB_ERR_T &result, int bShowMismatch) {
    CCvWebUser *user = Session();
    CCorvaneDoc *doc = GetDoc();
    result = user ? user->ForumLogin() : CVWEB_ERR_NO_INSTANCE;
    switch (result) {
    case CVWEB_OK: {
        std::string name;
        // The name is read back from the session and not from the edit, and that form is stored as
        // the logged-in user, put on the identity list and used to load the framework.
        user->GetUsername(name);
        doc->m_strLoggedInUser = name;
        CvMarkup_MakeUriBase(name.c_str(), &doc->m_AdditionalUserNames, 1);
        doc->IsInternetConnected();
        doc->LoadStructuredFramework(name.c_str());
        Notice(POPUP04 "Good Login/LongText/Text as Help/Corvane ID verified successfully.", kWizardProgressNotice);
        return 0;
    }
    case kNotRegistered:
    case kCreatedAwaitingActivation2:
    case kCreatedAwaitingActivation:
        // No notice here: the caller tells the three codes apart through result and decides
        // whether to register or to wait for the activation.
        return -2;
    case kLoginDenied:
        Notice(POPUP04 "Corvane ID Available/LongText/Text as Help/This Corvane ID is unused.", kWizardIncorrectInput);
        return -1;
    case kLoginFailed:
    case kLoginRequired:
        if (bShowMismatch)
            Notice(result == kLoginFailed ? POPUP04 "Corvane ID Unavailable 1/LongText/Text as Help/Password and "
                                                    "Existing Corvane ID Mismatch."
                                          : POPUP04 "Corvane ID Unavailable 2/LongText/Text as Help/Password and "
                                                    "Existing Corvane ID Mismatch.",
                   kWizardIncorrectInput);
        return -1;
    default:
        Notice(POPUP04 "Unexpected Error/LongText/Text as Help/Unknown error verifying password.", kWizardErrorNotice);
        return -1;
    }
}

// Tries a login first and registers only if the server does not know the ID, so an existing
// account with the right password is simply accepted. Returns 0 for a login or a registration, -8
// without an address, -5 when the address has too many IDs and -4 otherwise. The caller needs
// result as well, because 0 alone does not say whether the ID still awaits activation.
int CCvWizardPage2::CreateOrValidateId(CVWEB_ERR_T &result) {
    CCorvaneDoc *doc = GetDoc();
    CCVWizardSheet *sheet = GetWizardSheet();
    CCvWebUser *user = Session();
    // The address is put into the document and the settings before the server is asked, so it is
    // there on the next visit even if the attempt fails.
    doc->m_strEmail = Text(m_wndEmail);
    if (doc->m_strEmail.empty()) {
        Notice(kMissingEmail, kWizardIncorrectInput);
        return -8;
    }
    SetCfgText("FirstName", doc->m_strFirstName);
    SetCfgText("SurName", doc->m_strSurName);
    SetCfgText("Email", doc->m_strEmail);
    const std::string id = Utf8(Text(m_wndUserId));
    if (!user)
        return -4;
    user->SetUsername(id.c_str());
    user->SetPassword(Text(m_wndPassword));
    result = CVWEB_OK;
    // The return value is not used; the branches below go by result. Passing 0 keeps VerifyLogin
    // from showing the mismatch notice, which this method shows itself.
    VerifyLogin(result, 0);
    CvDbE_LogDate();
    // The log gets the user ID and the text of the response; the password is not written to it.
    CvDbu_AddToSystemLogFile(u'/', u"Wizard validity check for userid %s\r\n", id.c_str());
    CvDbu_AddToSystemLogFile(u'/', u"Wizard login-check response is %s\r\n", ResultText(result).c_str());
    if (result == CVWEB_OK) {
        sheet->m_bAwaitingActivation = 0;
        return 0;
    }
    if (result == kCreatedAwaitingActivation) {
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        if (QWizard *wizard = sheet->GetWizard())
            wizard->button(QWizard::NextButton)->setFocus();
        sheet->m_bAwaitingActivation = 1;
        // The ID exists but is not active yet. This -4 ends up in m_nStatus, and OnWizardNext
        // answers it by asking the user about the ID instead of reporting a failed creation.
        return -4;
    }
    if (result == kNotRegistered) {
        sheet->m_bAwaitingActivation = 1;
        // The outcome goes into registered and leaves result at kNotRegistered. OnCheckIdOnServer
        // relies on that to recognise a new ID that still has to be activated.
        const CVWEB_ERR_T registered = user->ForumRegister(doc->m_strEmail);
        CvDbu_AddToSystemLogFile(u'/', u"Wizard registration attempt for userid %s\r\n", id.c_str());
        CvDbu_AddToSystemLogFile(u'/', u"Wizard register response is %s\r\n", ResultText(registered).c_str());
        return registered == kEmailOveruse ? -5 : 0;
    }
    if (result == kLoginFailed)
        Notice(POPUP04 "Password Error/LongText/Text as Help/Password and Corvane ID Mismatch.", kWizardIncorrectInput);
    else if (result == kLoginRequired)
        Notice(POPUP04 "Password Mismatch/LongText/Text as Help/Password and Corvane ID Mismatch.",
               kWizardIncorrectInput);
    else if (result == kBadCertificate)
        Notice(POPUP04 "Invalid Certificate/LongText/Text as Help/Invalid Site Certificate Credentials.",
               kWizardErrorNotice);
    else
        Notice(cvtext::Help("Messages/Errors/Generic/Unexpected Login Response/Text as Help/Unexpected response: ") +
                   u" " + CvWebErrStr(result) + u".",
               kWizardErrorNotice);
    return -4;
}

// Entry 0 is where the pages look for the current identity: OnSetActive reads its name and sealed
// password, and RememberPassword writes the password there. The list has to be headed before the
// password is stored.
void CCvWizardPage2::HeadTheIdentityList(const std::string &userId) {
    if (CCorvaneDoc *doc = GetDoc())
        CvMarkup_MakeUriBase(userId.c_str(), &doc->m_AdditionalUserNames, 1);
}

// The password is kept only sealed, as the session holds it, and only when the user asks for it.
void CCvWizardPage2::RememberPassword() {
    CCorvaneDoc *doc = GetDoc();
    CCvWebUser *user = Session();
    CV_KWLIST_STRUCT_T &list = doc->m_AdditionalUserNames;
    if (m_wndRemember.GetCheck() == BST_CHECKED) {
        std::string sealed;
        if (user)
            user->GetEncryptedPassword(sealed);
        // Heads the list with the logged-in user first, so that values[0] below is that user's
        // slot and no other identity's.
        CvMarkup_MakeUriBase(doc->m_strLoggedInUser.c_str(), &list, 1);
        // One byte more than the text: memcpy leaves out the terminator, and the zeroed last byte
        // takes its place.
        auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(sealed.size() + 1), 1, "Pswd"));
        if (copy && list.count > 0) {
            std::memcpy(copy, sealed.c_str(), sealed.size());
            // The list owns its values, so the old one is freed before the slot takes the new
            // copy. The slot holds an integer, and CvMarkup_Free wants the address of a pointer,
            // hence the local variable. If the allocation failed, the old value stays.
            void *old = reinterpret_cast<void *>(list.values[0]);
            CvMarkup_Free(&old);
            list.values[0] = reinterpret_cast<std::uintptr_t>(copy);
        }
    } else {
        // Without the check mark, the password is dropped from the session and from the list. The
        // slot is set to 0 after the free, so that a later pass neither reads nor frees the old
        // pointer.
        if (user)
            user->SetPassword(std::string());
        if (list.count > 0) {
            void *old = reinterpret_cast<void *>(list.values[0]);
            CvMarkup_Free(&old);
            list.values[0] = 0;
        }
    }
    // Saved after either branch, so that forgetting a password lasts beyond this run just as
    // remembering one does.
    doc->SaveAdditionalUserNames();
    g_UserCfg.Save();
}

// Serves the check button and OnWizardNext alike, so the outcome is left in m_nStatus instead of
// being returned: 0 for success, -12 for an ID under four characters, -11 for one not in keyword
// form, otherwise the code of the method called. The sheet's m_bAwaitingActivation is set beside
// it.
void CCvWizardPage2::OnCheckIdOnServer() {
    CCorvaneDoc *doc = GetDoc();
    CCVWizardSheet *sheet = GetWizardSheet();
    if (!doc || !sheet)
        return;
    // An optional, so that the wait cursor can be taken away before a dialog opens; on the early
    // returns it goes with the scope.
    std::optional<CWaitCursor> wait(std::in_place);
    // The published vocabularies belong to the identity used so far, so they are dropped before
    // another may log in. The default-vocabulary page checks new URIs against this list.
    CvMarkup_FreeKwAllocList(&doc->m_PublishedVocabularies);
    m_nStatus = 0;
    const std::u16string id = Text(m_wndUserId);
    const std::string id8 = Utf8(id);
    if (id.size() < 4) {
        m_nStatus = -12;
    } else {
        char keyword[65] = {};
        CvMarkup_KeywordizeW(keyword, id.c_str(), 64, 0, 0);
        // The ID is refused here, not corrected: OnIdKillFocus does the correcting, and logging in
        // with a silently altered name would use an ID the user has not seen.
        if (id8 != keyword)
            m_nStatus = -11;
    }
    if (m_nStatus != 0) {
        SetInputReady(0);
    } else {
        sheet->m_bAwaitingActivation = 0;
        CVWEB_ERR_T result = CVWEB_OK;
        if (NeedMode()) {
            m_nStatus = CreateOrValidateId(result);
            // For a new ID result is still kNotRegistered although the registration has been sent,
            // and m_nStatus is 0, so OnWizardNext goes on with the activation pending. For an ID
            // already waiting on the server m_nStatus is -4, and OnWizardNext asks first. The
            // password is not stored in either case.
            if (result == kCreatedAwaitingActivation || result == kNotRegistered) {
                SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
                HeadTheIdentityList(id8);
                SetInputReady(0);
                sheet->m_bAwaitingActivation = 1;
                return;
            }
        } else {
            m_nStatus = ApplyCredentials();
            // The login is tried only if the credentials were accepted. Otherwise result keeps
            // CVWEB_OK, so success has to be judged by m_nStatus.
            if (m_nStatus == 0)
                m_nStatus = VerifyLogin(result, 1);
            if (result == kCreatedAwaitingActivation) {
                sheet->m_bAwaitingActivation = 1;
                SetInputReady(0);
                SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
                return;
            }
        }
        if (m_nStatus == 0) {
            // The order counts: RememberPassword writes to entry 0, which must be this identity by
            // then.
            HeadTheIdentityList(id8);
            RememberPassword();
            wait.reset();
            SetInputReady(0);
            SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
            sheet->m_bAwaitingActivation = 0;
            return;
        }
    }
    // The cursor goes before the modal dialogs below, which wait for the user.
    wait.reset();
    if (m_nStatus == -5) {
        Notice(POPUP04 "Email Overuse/LongText/Text as Help/This email address already has the maximum number of "
                       "Corvane IDs registered to it.",
               kWizardErrorNotice);
        SetInputReady(0);
        return;
    }
    CConfirmChangesDlg ask(GetSheet());
    ask.m_bHideCheckBox = TRUE;
    ask.m_strTitle = cvtext::Label(POPUP04 "Login Failure/ShortText/Title/Login Failure");
    ask.m_strQuestion =
        cvtext::Help(POPUP04 "Login Failure/LongText/Text as Help/The Corvane ID and password could not be verified.");
    ask.m_strYes = cvtext::Label("Messages/App Usage/Next Steps/Destinations/Try something else");
    ask.m_strNo = cvtext::Label("Messages/App Usage/Next Steps/Destinations/Retry");
    // The answer does not touch m_nStatus, so a caller such as OnWizardNext still sees the failure
    // afterwards.
    if (ask.DoModal() != IDOK) {
        SetInputReady(0);
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    }
}

// Returns 0 to go on and -1 to stay. With an existing ID the login itself is the test, and a
// non-zero m_nStatus keeps the page. With a new ID the input must be ready before the server is
// contacted at all.
LRESULT CCvWizardPage2::OnWizardNext() {
    if (!NeedMode()) {
        OnCheckIdOnServer();
        if (m_nStatus == 0)
            return 0;
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        return -1;
    }
    m_wndInstructions.SetWindowText(cvtext::Help(kNeedInstructions).c_str());
    m_wndCheckId.SetWindowText(cvtext::Help(kNeedCaption).c_str());
    if (!m_bInputReady) {
        Notice(POPUP04 "Input not ready/Matching passwords, and a valid email address required.",
               kWizardIncorrectInput);
        return -1;
    }
    OnCheckIdOnServer();
    // Zero covers both a login that worked and a fresh registration; the sheet's
    // m_bAwaitingActivation tells them apart.
    if (m_nStatus == 0)
        return 0;
    if (m_nStatus == -4) {
        CConfirmChangesDlg ask(GetSheet());
        ask.m_bHideCheckBox = TRUE;
        ask.m_strTitle = cvtext::Label(POPUP04 "Login Failure/ShortText/Title/Could not Create ID");
        ask.m_strQuestion = cvtext::Help(POPUP04 "New ID needs activation/This ID is on the server, awaiting email "
                                                 "verification. If you have used it before, click next, otherwise "
                                                 "try another ID.");
        ask.m_strYes = cvtext::Label("Messages/App Usage/Next Steps/Destinations/Keep");
        ask.m_strNo = cvtext::Label("Messages/App Usage/Next Steps/Destinations/Change");
        return ask.DoModal() == IDOK ? -1 : 0;
    }
    Notice(POPUP04 "New ID creation problem/Could not create the new ID.", kWizardIncorrectInput);
    return -1;
}

std::u16string CCvWizardPage2::ToolTipFor(UINT id) {
    // Asked before the table, which has no entry for this button. NeedMode is read at the time of
    // the request, so the tip follows the user's current answer.
    if (id == IDC_CHECK_ID)
        return cvtext::Tip(NeedMode() ? kCheckIdNeedTip.key : kCheckIdHaveTip.key);
    return cvtips::ToolTipFromTable(id, kIdentityTips);
}
