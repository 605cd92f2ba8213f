// A push button made owner-drawn that keeps the dialog's default-button handling: the type it was made
// with is remembered before the style becomes BS_OWNERDRAW, and WM_GETDLGCODE tells the dialog whether
// it is the default button.
#pragma once

#include "cvplatformgui/buttons.h"

class COddButton : public CButton {
public:
    ~COddButton() override = default;
    void PreSubclassWindow() override;

    LRESULT OnSetStyle(WPARAM wParam, LPARAM lParam);
    UINT OnGetDlgCode();

    DECLARE_MESSAGE_MAP()

protected:
    // Made as a push or default push button: it may become the dialog's default.
    BOOL m_bCanBeDefault = FALSE;
    BOOL m_bDefault = FALSE;
    // The type found when the window was subclassed (BS_DEFPUSHBUTTON recorded as BS_PUSHBUTTON).
    UINT m_nTypeStyle = BS_TYPEMASK;
};
