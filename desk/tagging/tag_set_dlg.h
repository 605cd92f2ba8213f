// The particulars dialog of a tag set or saved search: the file it goes to, its title, category, author and
// description. It edits the caller's header in place and, before it closes with OK, makes sure the file can
// be written, creating it empty when it is missing; it never writes into the file itself.
#pragma once

#include "cvplatformgui/dialogs.h"
#include "cvstore/active_tree.h"

#include <string>

class CTagSetDlg : public CDialog {
public:
    enum {
        IDD = 266,
        IDC_FILE = 1533,
        IDC_BROWSE = 1156,
        IDC_TITLE = 1535,
        IDC_CATEGORY = 1648,
        IDC_AUTHOR = 1538,
        IDC_DESCRIPTION = 1540,
    };
    // What the dialog is opened for.
    enum Mode {
        kSaveAs = 1,
        kCreateEmpty = 2,
        kEditSet = 3,
        kSaveSearch = 8,
        kEditSearch = 9,
    };

    CTagSetDlg(int nMode, CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override { OnOkClicked(); }
    // Fills the category list with the eleven labels, sorted.
    void FillCategoryCombo();
    void OnBrowse();
    // Checks the file, creates it when missing, takes the particulars into the header and closes.
    void OnOkClicked();

    DECLARE_MESSAGE_MAP()

    // The file; set by the caller, the final path after OK.
    std::u16string m_strPath;
    std::u16string m_strOkCaption;
    std::u16string m_strCancelCaption;
    int m_nMode;
    // The caller's header, which OK changes.
    CV_TAGSET_HEADER_T *m_pHeader = nullptr;

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;

private:
    std::u16string ControlText(int id) const;
    void SetControlText(int id, const char16_t *text);
};
