// The question for a user name and password when the version page's server asks for them. Nothing of
// what is typed is stored or logged.
#pragma once

#include "cvplatformgui/dialogs.h"

#include <string>

class CTearLoginDlg : public CDialog {
public:
    enum { IDD = 526, IDC_HOST = 1000, IDC_USER = 1001, IDC_PASSWORD = 1002 };

    explicit CTearLoginDlg(std::u16string host, CWnd *pParent = nullptr)
        : CDialog(IDD, pParent), m_host(std::move(host)) {}

    std::u16string m_strUser;
    std::u16string m_strPassword;

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;

private:
    std::u16string m_host;
};
