// Asks for a new file name. With more than one file the name is the template of a batch rename
// (new_name.jpg, new_name_1.jpg, ...), which the caller carries out.
#pragma once

#include "cvplatformgui/dialogs.h"

#include <string>

class CRenameFileDlg : public CDialog {
public:
    enum {
        IDD = 579,
        IDC_NEW_NAME = 1761,
        IDC_SUGGEST = 1760,
        IDC_NEW_NAME_CAPTION = 1854,
        IDC_HELP_TEXT = 1855,
        IDC_HELP_GROUP = 1856,
    };

    explicit CRenameFileDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;

    // Set before DoModal: how many files are renamed.
    int m_nFileCount = 1;
    // May be preset; holds the entered name after IDOK.
    std::u16string m_strNewName;

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;
};
