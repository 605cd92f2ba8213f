// CTagButton: the dialog-code answer that every tag button shares.
#include "controls/tag_button.h"

BEGIN_MESSAGE_MAP(CTagButton, CXButtonXP)
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

UINT CTagButton::OnGetDlgCode() {
    return COddButton::OnGetDlgCode() | DLGC_WANTALLKEYS;
}
