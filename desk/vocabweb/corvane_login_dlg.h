// The forum login dialog: user ID and password, "Remember My Password", a password change and the account
// page. Whatever web function needs the forum opens it through the document. Passwords reach only the web
// session and, sealed, the identity list; never a log, a status text or a message.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <string>

class CCorvaneDoc;

class CCorvaneLogin : public CDialog {
public:
    enum : UINT {
        IDD = 422,
        IDC_USER_ID = 1056,
        IDC_PASSWORD = 1597,
        IDC_NEW_PASSWORD = 1602,
        IDC_CONFIRM_PASSWORD = 1213,
        IDC_NEW_PASSWORD_LABEL = 1250,
        IDC_CONFIRM_PASSWORD_LABEL = 1626,
        IDC_PASSWORD_LABEL = 1252,
        IDC_MESSAGE = 1251,
        IDC_SENTENCE = 1911,
        IDC_GROUP = 1913,
        IDC_CHANGE_PASSWORD = 1485,
        IDC_MY_ACCOUNT = 1479,
        IDC_REMEMBER = 1566,
    };
    // The modes: logging in, changing the password, the account page opened.
    enum { kLogin = 1, kChangePassword = 2, kAccountOpened = 3 };

    explicit CCorvaneLogin(CWnd *pParent = nullptr);
    ~CCorvaneLogin() override;

    // Set by the opener before DoModal.
    // The document's identity list: keys the identities' vocabulary bases, values their sealed passwords or
    // none; the head is the current identity.
    CV_KWLIST_STRUCT_T *m_pIdentities = nullptr;
    int m_nMode = kLogin;
    // Set: OK logs in to the store instead of the forum.
    int m_bStoreLogin = 0;
    CCorvaneDoc *m_pDoc = nullptr;
    // The user ID to offer (UTF-8); null takes the identity list's head.
    const char *m_pszUserName = nullptr;
    // The message line's text; empty keeps the template's.
    std::u16string m_strMessage;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnMyAccount();
    void OnChangePassword();

private:
    void LayOutLoginMode();
    void LayOutChangePasswordMode();
    void Relayout();
    // The message box and status text of a refused login.
    void ReportLoginError(unsigned code);
    // What a successful login keeps: the sealed password when the user asks for it, else nothing.
    void KeepLogin(const std::string &userId);
    // Mode 2 once logged in: FALSE when the dialog stays open.
    BOOL ChangePassword();
    void Notice(const std::u16string &text, const char *titleKey);

    // The user ID of the identity list's head when the opener named none.
    char m_szUserName[65] = {};
    CEdit m_wndUserId, m_wndPassword, m_wndNewPassword, m_wndConfirmPassword;
    CStatic m_wndNewPasswordLabel, m_wndConfirmPasswordLabel, m_wndPasswordLabel, m_wndMessage, m_wndSentence;
    CWnd m_wndGroup;
    CButton m_btnOk, m_btnCancel, m_btnChangePassword, m_btnMyAccount, m_btnRemember;
};
