// COddButton: owner drawing that leaves the default-button role where the dialog put it.
#include "controls/odd_button.h"

BEGIN_MESSAGE_MAP(COddButton, CButton)
ON_MESSAGE(BM_SETSTYLE, OnSetStyle)
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

void COddButton::PreSubclassWindow() {
    UINT type = GetStyle() & BS_TYPEMASK;
    if (type == BS_DEFPUSHBUTTON) {
        m_bDefault = TRUE;
        m_bCanBeDefault = TRUE;
        type = BS_PUSHBUTTON;
    } else if (type == BS_PUSHBUTTON) {
        m_bCanBeDefault = TRUE;
    }
    m_nTypeStyle = type;
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
    CButton::PreSubclassWindow();
}

// The dialog moves its default frame with BM_SETSTYLE; the button remembers it and stays owner-drawn.
LRESULT COddButton::OnSetStyle(WPARAM wParam, LPARAM lParam) {
    const UINT type = static_cast<UINT>(wParam) & BS_TYPEMASK;
    if (type == BS_DEFPUSHBUTTON)
        m_bDefault = TRUE;
    else if (type == BS_PUSHBUTTON)
        m_bDefault = FALSE;
    return DefWindowProc(BM_SETSTYLE, (wParam & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW, lParam);
}

UINT COddButton::OnGetDlgCode() {
    UINT code = CButton::OnGetDlgCode();
    if (m_nTypeStyle == BS_RADIOBUTTON || m_nTypeStyle == BS_AUTORADIOBUTTON)
        code |= DLGC_RADIOBUTTON;
    else if (m_nTypeStyle == BS_GROUPBOX)
        code = DLGC_STATIC;
    if (m_bCanBeDefault || m_bDefault)
        code |= m_bDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
    return code;
}
