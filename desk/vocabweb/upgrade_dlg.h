// The question of the update check: a newer version exists; upgrade now or later.
#pragma once

#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <string>

class CUpgradeDlg : public CDialog {
public:
    enum {
        IDD = 525,
        IDC_MESSAGE = 1328,
        IDC_INSTRUCTIONS1 = 1962,
        IDC_INSTRUCTIONS2 = 1963,
        IDC_RESTART = 1555,
    };

    explicit CUpgradeDlg(CWnd *pParent = nullptr) : CDialog(IDD, pParent) {}

    BOOL OnInitDialog() override;

    // The version notice; set before DoModal.
    std::u16string m_strMessage;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;

private:
    void OnUpgrade();

    CStatic m_message;
    CStatic m_instructions1;
    CStatic m_instructions2;
    CButton m_upgrade;
    CButton m_later;
    CButton m_restart;
};
