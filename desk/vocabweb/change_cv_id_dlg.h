// The dialog that switches the current forum identity among those known on this computer, adds and removes
// identities, chooses the identity's default tag vocabulary, creates a new vocabulary and downloads what the
// identity has published. The published list needs a login as the chosen identity, which it asks for.
#pragma once

#include "cvplatform/combo_box.h"
#include "cvplatform/list_box.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <string>

class CCorvaneDoc;

class CChangeCvId : public CDialog {
public:
    enum : UINT {
        IDD = 515,
        IDC_IDENTITIES = 1640,
        IDC_VOCABULARIES = 1643,
        IDC_PUBLISHED = 1494,
        IDC_NEW_ID = 32980,
        IDC_NEW_VOCABULARY = 1140,
        IDC_ADD = 3,
        IDC_REMOVE = 4,
        IDC_DOWNLOAD = 1141,
        IDC_REFRESH = 1142,
        IDC_FETCH_LATEST = 1555,
        IDC_ID_LABEL = 1860,
        IDC_VOCABULARY_LABEL = 1888,
        IDC_PUBLISHED_LABEL = 1889,
        IDC_DESCRIPTION = 1207,
    };

    explicit CChangeCvId(CWnd *pParent = nullptr);
    ~CChangeCvId() override;

    // Set by the opener before DoModal.
    CCorvaneDoc *m_pDoc = nullptr;

    // The models the three lists show.
    CComboBox m_identities, m_vocabularies;
    CListBox m_published;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    void OnIdentityChosen();
    void OnRefreshList();
    void OnAdd();
    void OnRemove();
    void OnNewId();
    void OnNewVocabulary();
    void OnDownloadSelected();
    BOOL OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult);

private:
    void FillIdentities();
    void FetchPublishedList();
    void RefreshVocabularies();
    // The identity chosen in the first box as UTF-8; empty when none.
    std::string ChosenIdentity() const;
    void DownloadSelected();

    CComboBoxView m_wndIdentities{m_identities}, m_wndVocabularies{m_vocabularies};
    CListBoxView m_wndPublished{m_published};
    CStatic m_wndIdLabel, m_wndVocabularyLabel, m_wndPublishedLabel, m_wndDescription;
    CButton m_btnFetchLatest, m_btnNewId, m_btnNewVocabulary, m_btnAdd, m_btnRemove, m_btnDownload, m_btnRefresh;
    CButton m_btnOk, m_btnCancel;
    std::u16string m_strTip;
};
