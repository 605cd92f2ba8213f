// The backup and backup-verification dialogs, as far as the document's backup commands use them so far:
// they take their sources and run without backing anything up yet.
#pragma once

#include "cvplatformgui/dialogs.h"

#include <string>
#include <vector>

class CBackupDialog {
public:
    explicit CBackupDialog(CWnd *pParent = nullptr) : m_pParent(pParent) {}
    virtual ~CBackupDialog() = default;
    virtual INT_PTR DoModal() { return IDCANCEL; }
    // The files to back up; empty for the whole library.
    std::vector<std::u16string> m_Sources;
    CWnd *m_pParent;
};

class CVerifyBackupDlg {
public:
    explicit CVerifyBackupDlg(CWnd *pParent = nullptr) : m_pParent(pParent) {}
    virtual ~CVerifyBackupDlg() = default;
    virtual INT_PTR DoModal() { return IDCANCEL; }
    CWnd *m_pParent;
};
