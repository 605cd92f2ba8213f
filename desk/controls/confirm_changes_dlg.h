// The general question box: a title, a question, Yes and No (No may be hidden), an optional third button
// (Ignore All) and an optional "don't ask again" check box. All texts come from the message catalogue.
#pragma once

#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"

#include <string>

class CConfirmChangesDlg : public CDialog {
public:
    enum {
        IDD = 121,
        IDC_QUESTION = 1207,
        IDC_DONT_ASK = 1558,
        IDC_IGNORE_ALL = 32781,
    };

    explicit CConfirmChangesDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;

    // Set before DoModal.
    BOOL m_bHideCheckBox = FALSE;
    BOOL m_bHideNo = FALSE;
    BOOL m_bShowIgnoreAll = FALSE;
    std::u16string m_strCheckBoxText; // replaces the template's text when not empty
    std::u16string m_strQuestion;
    std::u16string m_strTitle;
    std::u16string m_strYes;
    std::u16string m_strNo;        // set on No when not empty
    std::u16string m_strIgnoreAll; // set on Ignore All when not empty

    // Read after DoModal: the check box at the moment a button (or Escape) ended the dialog, and whether
    // that was the No button itself rather than Escape or the close box.
    UINT m_nNotAskAgain = 0;
    BOOL m_bNoPressed = FALSE;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;

private:
    void OnYes();
    void OnNo();
    void OnIgnoreAll();
    void KeepCheckState();

    CButton m_checkBox;
    CWnd m_staticQuestion;
    CButton m_btnNo;
    CButton m_btnYes;
    CButton m_btnIgnoreAll;
};
