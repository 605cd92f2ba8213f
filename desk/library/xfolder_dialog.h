// The folder chooser: a folder browser whose file-name and file-type fields give way to a combo box with
// the folders chosen before ("FolderHistory" in the profile, 50 entries), and whose own OK button takes
// the folder after checking that it can be entered.
#pragma once

#include "controls/history_combo.h"
#include "cvplatformgui/dialogs.h"

#include <string>

class QFileDialog;
class QBoxLayout;

class CXFolderDialog : public CDialog {
public:
    enum { IDD = 30300, IDC_FOLDER_LABEL = 1001, IDC_HISTORY = 1002, IDC_TAKE_FOLDER = 1003 };
    static constexpr int kMaxHistory = 50;

    CXFolderDialog(std::u16string initialFolder, DWORD flags = 0, CWnd *pParent = nullptr);
    // The window title; empty means "Select Folder".
    void SetTitle(std::u16string title) { m_strTitle = std::move(title); }
    BOOL OnInitDialog() override;
    // Takes the folder the combo shows when it can be entered: saved first in the history; IDOK.
    void OnOK() override;
    // A copy of the folder the user chose.
    std::u16string GetFolderPath() const { return m_strFolder; }

    // The browser inside the dialog and the history combo, for the dialog's own handlers and for tests.
    QFileDialog *Browser() const { return m_pBrowser; }
    CHistoryCombo &History() { return m_history; }

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;

private:
    // The browser's current folder or selection becomes the chosen folder, shown in the combo.
    void Choose(const std::u16string &folder);
    // A history entry taken in the combo opens its folder in the browser; one that has gone does nothing.
    void OpenHistoryEntry(int index);

    CHistoryCombo m_history;
    QFileDialog *m_pBrowser = nullptr;
    QBoxLayout *m_pHistoryRow = nullptr;
    std::u16string m_strTitle;
    std::u16string m_strInitialFolder;
    std::u16string m_strFolder;
    DWORD m_dwFlags;
};
