// The find dialog of the tag trees, which the document keeps for the whole run so that the last text and
// options stay from one search to the next. Until the dialog is built it answers Cancel.
#pragma once

#include "cvplatformgui/dialogs.h"

#include <string>

class CFindInTreeDlg {
public:
    INT_PTR DoModal() { return IDCANCEL; }

    // 1 search down, 2 search up, 4 match case, 8 match whole word.
    int m_nFlags = 1;
    // The text of the last accepted search.
    std::u16string m_strSearchText;
};
