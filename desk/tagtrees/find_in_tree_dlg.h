// The find dialog of the tag trees, which the document keeps for the whole run so that the last text and
// options stay from one search to the next. Its combo box keeps the texts searched before in the profile.
#pragma once

#include "cvplatformgui/dialogs.h"

#include <memory>
#include <string>

class CHistoryCombo;
class QBoxLayout;
class QLabel;

class CFindInTreeDlg : public CDialog {
public:
    enum {
        IDD = 528,
        IDC_MATCH_WHOLE_WORD = 1571,
        IDC_MATCH_CASE = 1574,
        IDC_UP = 1373,
        IDC_DOWN = 1389,
        IDC_HISTORY = 1647,
    };
    // Flags: 1 search down, 2 search up, 4 match case, 8 match whole word.
    enum : int { kDown = 1, kUp = 2, kMatchCase = 4, kWholeWord = 8 };

    explicit CFindInTreeDlg(CWnd *pParent = nullptr);
    ~CFindInTreeDlg() override;

    BOOL OnInitDialog() override;
    // Takes the options and the text; an empty text is refused with a message and the dialog stays.
    void OnOK() override;

    // The combo box of the run that is showing, null between runs.
    CHistoryCombo *History() const { return m_pHistory.get(); }

    int m_nFlags = kDown;
    // The text of the last accepted search.
    std::u16string m_strSearchText;

protected:
    void CreateControls(QWidget *host) override;

private:
    // Each run makes its own combo box window; the history lives in the profile.
    std::unique_ptr<CHistoryCombo> m_pHistory;
    QBoxLayout *m_pHistoryRow = nullptr;
    QLabel *m_pLabel = nullptr;
};
