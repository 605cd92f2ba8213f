// The context-help bases of the dialogs and of the options sheet: F1 (without Shift) runs the help
// command, and a control clicked in What's This mode shows its pop-up help.
#pragma once

#include "cvplatformgui/dialogs.h"

class CHelpDlg : public CDialog {
public:
    CHelpDlg(UINT nIDTemplate, CWnd *pParentWnd);

    BOOL PreTranslateMessage(MSG *pMsg) override;
    // The dialog's help: the page of its template's help context.
    virtual void OnCommandHelp();

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnHelpInfo(WPARAM, LPARAM lParam);
    void OnHelpButton() { OnCommandHelp(); }
};

class CHelpPrSheet : public CPropertySheet {
public:
    CHelpPrSheet(LPCWSTR pszCaption, CWnd *pParentWnd, UINT iSelectPage);

    BOOL PreTranslateMessage(MSG *pMsg) override;
    // Adds the title bar's help button.
    BOOL OnInitDialog() override;
    // The sheet's help: the page of the active page's help context.
    virtual void OnCommandHelp();

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnHelpInfo(WPARAM, LPARAM lParam);
};
