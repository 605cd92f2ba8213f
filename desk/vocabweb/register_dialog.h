// The dialog that adds a forum identity to the ones known on this computer, once the user proved its
// password: online by a forum login, or offline by the PIN of the registration e-mail. An identity proved
// only by a PIN joins the unverified identities, which own nothing until a login with them succeeds.
#pragma once

#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <string>

class CCorvaneDoc;

class CRegisterDialog : public CDialog {
public:
    enum : UINT {
        IDD = 1845,
        IDC_USER_ID = 1591,
        IDC_PASSWORD = 1597,
        IDC_PIN = 1598,
        IDC_USER_ID_LABEL = 1893,
        IDC_PASSWORD_LABEL = 1861,
        IDC_PIN_LABEL = 1889,
        IDC_ONLINE = 1361,
        IDC_OFFLINE = 1363,
        IDC_DESCRIPTION = 1540,
    };

    explicit CRegisterDialog(CWnd *pParent = nullptr);
    ~CRegisterDialog() override;

    // Set by the opener before DoModal.
    CCorvaneDoc *m_pDoc = nullptr;
    // The OK button's state as last worked out; it chooses the button's tool tip.
    int m_bOkEnabled = 0;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;
    // IDOK only once an identity was added; a failed proof keeps the dialog open.
    BOOL OnInitDialog() override;
    void OnOK() override;
    // Every edit and each choice of proof works the OK button's state out again.
    void OnInputChanged();
    // TTN_NEEDTEXTW for a control of the dialog, once the application vocabulary is known.
    BOOL OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult);

private:
    bool OkAllowed() const;
    void Refused();

    CEdit m_wndUserId, m_wndPassword, m_wndPin;
    CStatic m_wndUserIdLabel, m_wndPasswordLabel, m_wndPinLabel, m_wndDescription;
    CButton m_btnOnline, m_btnOffline, m_btnOk, m_btnCancel;
    std::u16string m_strTip;
};
