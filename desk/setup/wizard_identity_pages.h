// The wizard's identity pages: the choice between creating a forum identity and using one, and the page
// that registers the new identity or verifies the existing one, with password rating, password and user-ID
// reminders, the offline PIN check and the remembered password.
#pragma once

#include "cvweb/cvweb.h"
#include "setup/wizard_page.h"

#include <optional>
#include <string>

class CCvWizardPage12 : public CCvWizardPage {
public:
    enum { IDD = 435, IDC_NEED_ID = 1370, IDC_HAVE_ID = 1386 };

    CCvWizardPage12() : CCvWizardPage(IDD) {}
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;

    CButton m_wndNeedId, m_wndHaveId;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    std::u16string ToolTipFor(UINT id) override;
    void OnNeedId() {}
    void OnHaveId() {}

private:
    int m_bActivated = 0;
};

class CCvWizardPage2 : public CCvWizardPage {
public:
    enum {
        IDD = 109,
        IDC_USER_ID = 1056,
        IDC_PASSWORD = 1597,
        IDC_RETYPE = 1060,
        IDC_EMAIL = 1049,
        IDC_FIRST_NAME = 1041,
        IDC_LAST_NAME = 1047,
        IDC_USER_ID_LABEL = 1860,
        IDC_PASSWORD_LABEL = 1861,
        IDC_RETYPE_LABEL = 1222,
        IDC_EMAIL_LABEL = 1221,
        IDC_FIRST_NAME_LABEL = 1609,
        IDC_LAST_NAME_LABEL = 1611,
        IDC_INDICATOR = 1243,
        IDC_REMEMBER = 1565,
        IDC_FORGOT_PASSWORD = 1196,
        IDC_FORGOT_ID = 1220,
        IDC_PIN = 1063,
        IDC_PIN_LABEL = 1613,
        IDC_PIN_EXPLANATION = 1615,
        IDC_CHECK_ID = 1140,
    };

    CCvWizardPage2() : CCvWizardPage(IDD) {}
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;

    // 1 after a first press of a reminder button showed the e-mail field; 0 at each activation.
    int m_bForgotArmed = 0;
    // 1 while the PIN controls show because there is no internet connection.
    int m_bOffline = 0;
    int m_bPasswordFocus = 0;
    // 1 when the inputs allow creating or verifying the identity; 0 at each activation.
    int m_bInputReady = 0;
    // What the indicator shows: 0 nothing, 1 too short, 3 passwords match, 5 passwords differ, 8 invalid
    // PIN, 9 PIN accepted, 10 strong, 11 medium, 12 weak.
    int m_nIndicator = 0;
    // The last create-or-verify run: 0 success, -11 the user ID is not a keyword, -12 it is shorter than 4
    // characters, otherwise the status of the step that failed.
    int m_nStatus = 0;

    CWizardEdit m_wndUserId, m_wndPassword, m_wndRetype, m_wndEmail, m_wndPin;
    CEdit m_wndFirstName, m_wndLastName;
    CTransparentStatic m_wndUserIdLabel, m_wndPasswordLabel, m_wndRetypeLabel, m_wndEmailLabel, m_wndFirstNameLabel,
        m_wndLastNameLabel, m_wndIndicator, m_wndPinLabel, m_wndPinExplanation;
    CButton m_wndRemember, m_wndForgotPassword, m_wndForgotId, m_wndCheckId;

    // The rating of a password, with the e-mail address and the user ID it must not merely repeat.
    enum class Strength { None, Weak, Medium, Strong };
    static Strength Rate(const std::u16string &password, const std::u16string &email, const std::u16string &userId);

    // Create-or-verify (button 1140; Next runs it too).
    void OnCheckIdOnServer();

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    std::u16string ToolTipFor(UINT id) override;

    void OnIdChanged();
    void OnIdKillFocus();
    void OnPasswordSetFocus();
    void OnPasswordKillFocus();
    void OnRetypeChanged();
    void OnRetypeKillFocus();
    void OnEmailChanged();
    void OnPinChanged();
    void OnPinKillFocus() {}
    void OnForgotPassword();
    void OnForgotId();

private:
    bool NeedMode() const;
    void RatePassword(const std::u16string &text);
    void ShowModeControls(int bNeedId);
    void SetIndicator(int indicator, const char *key);
    void SetInputReady(int ready);
    void ArmForgotten(CButton &pressed, const char *captionKey);
    std::optional<CVWEB_ERR_T> RequestForgotten(CButton &pressed, const char *captionKey,
                                                CVWEB_ERR_T (CCvWebUser::*send)(const std::u16string &));
    int ApplyCredentials();
    int VerifyLogin(CVWEB_ERR_T &result, int bShowMismatch);
    int CreateOrValidateId(CVWEB_ERR_T &result);
    void RememberPassword();
    void HeadTheIdentityList(const std::string &userId);
    std::u16string Text(const CWnd &control) const { return control.GetWindowText(); }
};
