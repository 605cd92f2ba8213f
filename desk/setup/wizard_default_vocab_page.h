// The wizard's default-vocabulary page: the user creates a new tag vocabulary, with name, ID and tag
// prefix proposed from the current identity, or picks one of the identity's vocabularies; Next makes it
// the personal vocabulary that the user's own tags go into.
#pragma once

#include "cvplatform/combo_box.h"
#include "setup/wizard_page.h"

#include <string>

struct perTreenode;

class CCvWizardPage10 : public CCvWizardPage {
public:
    enum {
        IDD = 323,
        IDC_CREATE_NEW = 33386,
        IDC_USE_EXISTING = 1361,
        IDC_NAME = 1596,
        IDC_ID = 1595,
        IDC_PREFIX = 1594,
        IDC_NAME_LABEL = 1955,
        IDC_ID_LABEL = 33387,
        IDC_PREFIX_LABEL = 33385,
        IDC_COMBO_LABEL = 1957,
        IDC_VOCABULARIES = 1643,
        IDC_COPY_FRAMEWORK = 2050,
    };

    CCvWizardPage10() : CCvWizardPage(IDD) {}
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;

    // 1 once the user has edited the prefix; 0 after each activation.
    int m_bPrefixEdited = 0;

    CButton m_wndCreateNew, m_wndUseExisting, m_wndCopyFramework;
    CEdit m_wndName, m_wndId, m_wndPrefix;
    CTransparentStatic m_wndNameLabel, m_wndIdLabel, m_wndPrefixLabel, m_wndComboLabel;
    CComboBox m_vocabularies;
    CComboBoxView m_wndVocabularies{m_vocabularies};

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    std::u16string ToolTipFor(UINT id) override;

    void OnCreateNewVocabulary();
    void OnUseExistingVocabulary();
    void OnVocabularyIdChanged();
    void OnPrefixChanged();

private:
    void EnableEdits(BOOL enable);
    // The vocabulary node that Next makes the personal one; null when none is passed. False when the page
    // stays.
    bool ChosenVocabulary(perTreenode *&chosen);
    bool CreateVocabulary(perTreenode *&chosen);

    // Set while the page itself writes into the prefix edit, so that the change counts as no edit.
    int m_bSettingPrefix = 0;
};
