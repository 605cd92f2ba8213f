// The transfer's questions about one file: a target that already exists, and a file that failed. Both
// answer with the transfer codes: 1 skip all, 2 skip this file, 3 stop, 4 rename, 5 rename all,
// 6 overwrite, 7 overwrite all, 8 retry.
#pragma once

#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"

#include <string>

// A file is to be copied or moved onto a name that is taken. The dialog's result is the answer code; the
// check box turns rename, skip and overwrite into their "for all further conflicts" codes. Enter renames,
// Escape and the close box skip.
class CFileCollisionDlg : public CDialog {
public:
    enum {
        IDD = 575,
        IDC_ICON = 110,
        IDC_PROBLEM = 1318,
        IDC_QUESTION = 1331,
        IDC_ALL_CONFLICTS = 1324,
        IDC_RENAME = 1,
        IDC_SKIP = 2,
        IDC_OVERWRITE = 3,
        IDC_ABORT = 4,
    };

    explicit CFileCollisionDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;
    void OnRename();
    void OnSkip();
    void OnOverwrite();
    void OnAbort();

    int m_bAllConflicts = 0;
    // The file that is already there; set before DoModal.
    std::u16string m_strFileName;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;

private:
    void EndWith(int single, int forAll);
    void OnAllConflicts() {}

    CButton m_checkAllConflicts;
};

// A file could not be transferred for another reason. The answer lives in m_nAnswer (1 ignore all
// errors, 2 skip this file, 3 stop, 8 retry); the modal result is always IDOK. Escape and the close box
// answer 3.
class CImportErrorDlg : public CDialog {
public:
    enum {
        IDD = 301,
        IDC_ICON = 110,
        IDC_PROBLEM = 1318,
        IDC_ERROR_TEXT = 1579,
        IDC_QUESTION = 1331,
        IDC_YES = 1,
        IDC_NO = 2,
        IDC_RETRY = 3,
        IDC_IGNORE_ALL = 32779,
    };

    explicit CImportErrorDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;

    // Set before DoModal.
    std::u16string m_strErrorText;
    // Read after DoModal.
    int m_nAnswer = 3;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;

private:
    void Answer(int code);
    void OnIgnoreAll() { Answer(1); }
    void OnYes() { Answer(2); }
    void OnNo() { Answer(3); }
    void OnRetry() { Answer(8); }
    void OnQuestion() {}

    CWnd m_staticError;
};
