// CXFolderDialog over the platform's folder browser.
#include "library/xfolder_dialog.h"

CXFolderDialog::CXFolderDialog(std::u16string initialFolder, CWnd *pParent)
    : m_pParent(pParent), m_strFolder(std::move(initialFolder)) {}

INT_PTR CXFolderDialog::DoModal() {
    CXTBrowseDialog browse(m_pParent);
    browse.SetTitle(m_strTitle);
    browse.SetSelPath(m_strFolder);
    const INT_PTR result = browse.DoModal();
    if (result == IDOK)
        m_strFolder = browse.GetSelPath();
    return result;
}
