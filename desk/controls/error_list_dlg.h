// A modal dialog kept on top of the others that shows a block of collected error messages.
#pragma once

#include "cvplatformgui/dialogs.h"

#include <string>

class CErrorListDlg : public CDialog {
public:
    enum { IDD = 580, IDC_ERROR_TEXT = 1774 };

    explicit CErrorListDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;

    // The messages shown, read-only.
    std::u16string m_strErrors;

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;
};
