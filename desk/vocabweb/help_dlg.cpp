#include "vocabweb/help_dlg.h"

#include "shell/corvane_app.h"

#include <QWhatsThis>

namespace {

// The help context of a dialog template.
constexpr DWORD_PTR kDialogHelpBase = 0x20000;

// F1 pressed without Shift; Shift+F1 goes on to the normal handling.
bool IsPlainF1(const MSG *pMsg) {
    return pMsg && pMsg->message == WM_KEYF1 && GetKeyState(VK_SHIFT) >= 0;
}

// Runs the window's help command for a plain F1; true when it did.
template <class Wnd> bool TakeF1(Wnd &wnd, const MSG *pMsg) {
    if (!IsPlainF1(pMsg))
        return false;
    wnd.OnCommandHelp();
    return true;
}

void ShowTemplateHelp(UINT nIDTemplate) {
    if (CCorvaneApp *app = GetCorvaneApp(); app && nIDTemplate != 0)
        app->HtmlHelp(kDialogHelpBase + nIDTemplate, kHelpContext);
}

} // namespace

BEGIN_MESSAGE_MAP(CHelpDlg, CDialog)
ON_MESSAGE(WM_HELP, OnHelpInfo)
ON_COMMAND(IDHELP, OnHelpButton)
END_MESSAGE_MAP()

CHelpDlg::CHelpDlg(UINT nIDTemplate, CWnd *pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

BOOL CHelpDlg::PreTranslateMessage(MSG *pMsg) {
    return TakeF1(*this, pMsg) || CDialog::PreTranslateMessage(pMsg);
}

void CHelpDlg::OnCommandHelp() {
    ShowTemplateHelp(GetTemplateId());
}

LRESULT CHelpDlg::OnHelpInfo(WPARAM, LPARAM lParam) {
    // Help mode is What's This mode, entered by the frame's context-help command.
    if (QWhatsThis::inWhatsThisMode()) {
        QWhatsThis::leaveWhatsThisMode();
        OnCommandHelp();
        return TRUE;
    }
    ShowHelpPopup(reinterpret_cast<const HELPINFO *>(lParam));
    return TRUE;
}

BEGIN_MESSAGE_MAP(CHelpPrSheet, CPropertySheet)
ON_MESSAGE(WM_HELP, OnHelpInfo)
END_MESSAGE_MAP()

CHelpPrSheet::CHelpPrSheet(LPCWSTR pszCaption, CWnd *pParentWnd, UINT iSelectPage)
    : CPropertySheet(pszCaption, pParentWnd, iSelectPage) {}

BOOL CHelpPrSheet::PreTranslateMessage(MSG *pMsg) {
    return TakeF1(*this, pMsg) || CPropertySheet::PreTranslateMessage(pMsg);
}

BOOL CHelpPrSheet::OnInitDialog() {
    const BOOL result = CPropertySheet::OnInitDialog();
    ModifyStyleEx(0, WS_EX_CONTEXTHELP);
    return result;
}

void CHelpPrSheet::OnCommandHelp() {
    if (CPropertyPage *page = GetActivePage())
        ShowTemplateHelp(page->GetTemplateId());
}

LRESULT CHelpPrSheet::OnHelpInfo(WPARAM, LPARAM lParam) {
    ShowHelpPopup(reinterpret_cast<const HELPINFO *>(lParam));
    return TRUE;
}
