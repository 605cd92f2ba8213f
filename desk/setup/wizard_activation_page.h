// The wizard's activation page. While a new identity awaits its activation by e-mail it asks the user to
// follow the link in the mail, can have the mail sent again and checks by logging in that the identity is
// active; otherwise it lists the vocabularies the user has published and downloads the chosen ones.
#pragma once

#include "cvplatform/list_box.h"
#include "setup/wizard_page.h"

#include <string>

class CCvWizardPage4 : public CCvWizardPage {
public:
    enum {
        IDD = 321,
        IDC_SELECT_ALL = 1140,
        IDC_DOWNLOAD = 1141,
        IDC_REFRESH = 1142,
        IDC_ACTIVATED = 1143,
        IDC_LIST_LABEL = 1889,
        IDC_EMAIL = 1965,
        IDC_LIST = 1494,
    };

    CCvWizardPage4() : CCvWizardPage(IDD) {}
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;

    // Asks the forum for the user's published vocabularies and shows them.
    void OnRefreshVocabularyList();
    void OnSelectAll();
    // The activation mail again, or the download of the selected vocabularies.
    void OnDownloadSelected();
    // Logs in to learn whether the identity has been activated.
    void OnIdActivated();

    CListBox m_list;
    CListBoxView m_wndList{m_list};
    CButton m_wndSelectAll, m_wndDownload, m_wndRefresh, m_wndActivated;
    CTransparentStatic m_wndListLabel, m_wndEmail;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    std::u16string ToolTipFor(UINT id) override;

private:
    bool Activating() const;
    void ShowActivationFace();
    void ShowVocabularyFace();
    // The list from the document's published list: the one disabled "none" line when it is empty.
    void ShowPublishedList(bool setInstructions);

    int m_bActivated = 0;
    // Whether the list showed its "none" line at the last fill; -1 before the first.
    int m_nListWasEmpty = -1;
};
