// The import's questions about one file: a target that already exists, and a file that failed. Each
// records the user's choice (IDOK goes on, IDCANCEL stops).
#pragma once

#include "cvplatformgui/dialogs.h"

#include <string>

// A text and the two answers, shared by the import's questions.
class CImportQuestionDlg : public CDialog {
public:
    enum { IDC_TEXT = 1001 };

    INT_PTR DoModal() override;

    int m_nChoice = IDCANCEL;

protected:
    CImportQuestionDlg(UINT nIDTemplate, const char16_t *title, std::u16string text, CWnd *pParent);
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;

    std::u16string m_strText;

private:
    const char16_t *m_title;
};

class CFileCollisionDlg : public CImportQuestionDlg {
public:
    enum { IDD = 585 };
    // The file that is already there.
    CFileCollisionDlg(std::u16string path, CWnd *pParent);
};

class CImportErrorDlg : public CImportQuestionDlg {
public:
    enum { IDD = 586 };
    CImportErrorDlg(std::u16string text, CWnd *pParent);
};
