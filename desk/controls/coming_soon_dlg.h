// The notice of a feature that is not yet there, with the program's version: OK leaves, "Try it" goes on.
#pragma once

#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"

#include <string>

class CComingSoonDlg : public CDialog {
public:
    enum { IDD = 572, IDC_VERSION = 1318, IDC_NOTICE = 1629 };

    // The version line ("Version a.b.c.d") comes from the creator, who knows the program.
    explicit CComingSoonDlg(std::u16string strVersion, CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;

protected:
    void CreateControls(QWidget *host) override;

private:
    CWnd m_staticVersion;
    CWnd m_staticNotice;
    CButton m_btnTryIt;
    std::u16string m_strVersion;
};
