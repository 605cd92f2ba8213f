// The question the uninstaller asks while the main program still runs: try again, or ask it to end.
#pragma once

#include "cvplatformgui/dialogs.h"

class CCvGuiRunningDlg : public CDialog {
public:
    enum { IDD = 101, IDC_RETRY = 1, IDC_TERMINATE = 6 };

    explicit CCvGuiRunningDlg(CWnd *pParent = nullptr) : CDialog(IDD, pParent) {}

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;

private:
    void OnTerminate();
};
