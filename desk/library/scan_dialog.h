// The small window that shows which folder and file the folder-scan agent is reading. The user may
// minimise it with Hide; closing it asks whether to cancel the scan. The agent never touches it: it posts
// its lines and show/hide requests to the window's handle.
#pragma once

#include "controls/foo_button.h"
#include "cvplatform/messages.h"
#include "cvplatformgui/dialogs.h"

#include <memory>
#include <string>

class CCorvaneDoc;

class CScanDialog : public CDialog {
public:
    enum : UINT {
        IDD = 285,
        IDC_FILE_LINE = 1183,
        IDC_FOLDER_LINE = 1184,
        IDC_FILE_LABEL = 1185,
        IDC_FOLDER_LABEL = 1186,
        IDC_HIDE = 1199,
        // Posted by the agent: a line's new text (payload u16string; lParam the control), and show (1) or
        // hide (0) in wParam.
        WM_SCAN_LINE = WM_APP + 0x3B,
        WM_SCAN_SHOW = WM_APP + 0x3C,
    };

    explicit CScanDialog(CCorvaneDoc *pDoc);
    ~CScanDialog() override;

    BOOL OnInitDialog() override;

    // From any thread, to the dialog behind the handle.
    static BOOL PostLine(HWND hWnd, UINT nControl, const std::u16string &text) {
        return cvplat::PostPayload(hWnd, WM_SCAN_LINE, std::make_unique<std::u16string>(text),
                                   static_cast<LPARAM>(nControl));
    }
    static BOOL PostShow(HWND hWnd, BOOL bShow) { return ::PostMessageW(hWnd, WM_SCAN_SHOW, bShow ? 1 : 0, 0); }

    CCorvaneDoc *m_pDoc;
    // The folder text of the tip over the folder line, bound to it by data exchange.
    std::u16string m_strFolder;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;
    void OnHide();
    void OnClose();
    BOOL OnToolTipText(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    LRESULT OnScanLine(WPARAM wParam, LPARAM lParam);
    LRESULT OnScanShow(WPARAM wParam, LPARAM lParam);

private:
    CWnd m_wndFileLine;
    CWnd m_wndFolderLine;
    FooButton m_btnHide;
};
