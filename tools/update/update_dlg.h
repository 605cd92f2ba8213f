// CvUpdate's window: a small modeless box that says what the launcher is doing while the update runs
// and the main program restarts.
#pragma once

#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

class CCvUpdateApp;

class CUpdateDlg : public CDialog {
public:
    enum { IDD = 101, IDC_STATIC_TEXT = 1000 };

    explicit CUpdateDlg(CCvUpdateApp &app) : CDialog(IDD), m_app(app) {}

    // Makes the window and places it: its own width, 75 high, centred across the screen, its top 37
    // above the screen's middle.
    BOOL CreateAndPlace();
    void SetStatusText(const char16_t *text);
    std::u16string GetStatusText() const;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;

private:
    LRESULT OnRestart(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);
    void OnClose();

    CCvUpdateApp &m_app;
    CStatic m_staticText;
};
