// The options sheet, as far as the document's Options command uses it so far: it has no pages yet, so
// running it changes nothing.
#pragma once

#include "cvplatformgui/dialogs.h"

#include <string>

class COptionsDlgSheet {
public:
    COptionsDlgSheet(std::u16string caption, CWnd *pParent) : m_strCaption(std::move(caption)), m_pParent(pParent) {}
    virtual ~COptionsDlgSheet() = default;
    virtual INT_PTR DoModal() { return IDCANCEL; }
    // Set when the user changed the options of the library folders.
    int m_bLibraryFolderOptionsChanged = 0;
    std::u16string m_strCaption;
    CWnd *m_pParent;
};
