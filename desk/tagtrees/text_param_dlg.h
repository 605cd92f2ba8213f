// The text parameter dialog "Text Parameter": the value of a tag's text parameter, typed or picked from one
// sorted list of the choices stored under the node, the caller's choices and the current value; for a
// language alternative also the language of the value.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/combo_box.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"
#include "cvstore/node_record.h"

#include <cstdint>
#include <string>

class QGridLayout;

class CTextParamDlg : public CDialog {
public:
    enum {
        IDD = 118,
        IDC_VALUE_LABEL = 1848,
        IDC_VALUE = 1307,
        IDC_LANGUAGE_LABEL = 1295,
        IDC_LANGUAGE = 1433,
        IDC_DELETE = 3,
    };
    // What DoModal answers for the Delete button.
    static constexpr int kDeleted = 3;

    explicit CTextParamDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDelete();
    void OnValueSelChange();
    void OnValueEditChange();

    // Inputs, set by the caller before DoModal; the dialog owns none of the pointers.
    // The parameter node; without one no stored choices and no language list are offered.
    perTreenode *m_pNode = nullptr;
    // Receives the item data of the selected value entry: 0 for typed text and for the stored choices.
    DWORD_PTR *m_pChoiceData = nullptr;
    CComboBox m_valueModel;
    CComboBoxView m_valueCombo{m_valueModel};
    // The value: shown when the dialog opens, read back by OK.
    std::u16string m_strValue;
    std::u16string m_strCaption;
    // Extra value choices: keys UTF-16 display texts, values their item data (a node record for a choice
    // node, or any other item data).
    const CV_KWLIST_STRUCT_T *m_pChoices = nullptr;
    // Language entries offered first: keys UTF-16 language names, values their item data.
    const CV_KWLIST_STRUCT_T *m_pLanguages = nullptr;
    // The root of the application vocabulary, below which the "languages" keyword is found.
    std::uint32_t m_appVocabRoot = 0;
    // UTF-8 language codes: the names' language, and another language to offer (or null).
    const char *m_displayLanguage = nullptr;
    const char *m_secondLanguage = nullptr;
    // The language entry to preselect, and after OK the item data of the chosen one (-1: none chosen).
    DWORD_PTR m_initialLanguage = 0;
    DWORD_PTR m_chosenLanguage = static_cast<DWORD_PTR>(-1);
    CStatic m_valueLabel;
    CStatic m_languageLabel;
    CComboBox m_languageModel;
    CComboBoxView m_languageCombo{m_languageModel};

    // Item data of a language entry the dialog adds itself: the language keyword shifted left by three
    // with the low three bits set (keyword 0 is the default language).
    static DWORD_PTR LanguageItemData(std::uint32_t keyword) { return (static_cast<DWORD_PTR>(keyword) << 3) | 7; }

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;

private:
    QGridLayout *m_grid = nullptr;
    void AddStoredChoices(bool &selected);
    void AddCallerChoices(bool &selected);
    void AddLanguages();
};
