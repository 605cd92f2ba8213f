// The folder chooser: a folder dialog with a starting folder and a caption.
#pragma once

#include "cvplatformgui/dialogs.h"

#include <string>

class CXFolderDialog {
public:
    explicit CXFolderDialog(std::u16string initialFolder, CWnd *pParent = nullptr);
    void SetTitle(std::u16string title) { m_strTitle = std::move(title); }
    // IDOK when a folder was chosen.
    INT_PTR DoModal();
    // A copy of the folder the user chose.
    std::u16string GetFolderPath() const { return m_strFolder; }

private:
    CWnd *m_pParent;
    std::u16string m_strTitle;
    std::u16string m_strFolder;
};
