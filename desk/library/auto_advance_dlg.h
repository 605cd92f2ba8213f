// Asked when the last thumbstrip item is done: names the next folder of the Library list or the next
// episode, and offers to advance to it (in the same or another tagging work mode), to stay and tag in more
// detail, or to cancel. The caller reads the choice and does the advancing.
#pragma once

#include "cvplatformgui/dialogs.h"

#include <string>

class CCorvaneDoc;

class CAutoAdvanceDlg : public CDialog {
public:
    enum {
        IDD = 1844,
        IDC_QUESTION = 1207,
        IDC_NEXT_ITEM = 2008,
        IDC_ADVANCE_SWITCH_MODE = 4,
        IDC_MORE_DETAIL = 3,
        IDC_ADVANCE = 1,
        IDC_CANCEL_BUTTON = 2,
    };
    // The choices the buttons give.
    enum { kAdvanceAndSwitchMode = 1, kAdvance = 2, kMoreDetail = 3, kCancel = 4 };
    // Tagging work modes the texts know.
    enum { kSingleMode = 1, kSelectiveMode = 2, kBatchMode = 3 };

    // The document whose Library pane names what comes next; null: the application's document.
    explicit CAutoAdvanceDlg(CWnd *pParent = nullptr, CCorvaneDoc *pDoc = nullptr);

    BOOL OnInitDialog() override;
    void OnButton4();
    void OnButton3();
    void OnButton1();
    void OnButton2();
    // Button 1 is the dialog's OK and button 2 its Cancel (Escape too).
    void OnOK() override { OnButton1(); }
    void OnCancel() override { OnButton2(); }

    int m_nWorkMode = 0;
    int m_nLibraryView = 0;
    BOOL m_bHideModeButtons = FALSE;
    int m_nChoice = 0;
    // The title, when the caller gives one.
    std::u16string m_strTitle;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;

private:
    void SetItemText(int nId, const std::u16string &text);
    void ShowItem(int nId, BOOL bShow);
    void EnableItem(int nId, BOOL bEnable);

    CCorvaneDoc *m_pDoc;
};
