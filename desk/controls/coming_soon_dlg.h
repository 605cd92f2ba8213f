// The notice of a feature that is not yet there, with the program's version: OK leaves, "Try it" goes on.
#pragma once

#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"

class CComingSoonDlg : public CDialog {
public:
    enum { IDD = 572, IDC_VERSION = 1318, IDC_NOTICE = 1629 };

    explicit CComingSoonDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;

protected:
    void CreateControls(QWidget *host) override;

private:
    CWnd m_staticVersion;
    CWnd m_staticNotice;
    CButton m_btnTryIt;
};
