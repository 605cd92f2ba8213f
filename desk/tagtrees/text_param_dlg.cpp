// CTextParamDlg: its template, the value list filled from three sources, the language list of a language
// alternative, and what the user's picks and typing leave in the caller's choice word.
#include "tagtrees/text_param_dlg.h"

#include "controls/dialog_buttons.h"
#include "controls/xbutton_xp.h"
#include "document/catalogue_text.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvstore/keyword_names.h"
#include "cvstore/languages.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/string_properties.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A bag type 4 parameter holds one value per language.
constexpr int kLanguageAlternative = 4;

// Tells whether a pointer may be read as a perTreenode. Item data handed in by the caller can be
// any number, so this has to come before every cast that is followed by a read.
bool IsRecord(const void *p) {
    return IsNodeRecord(reinterpret_cast<LPARAM>(p));
}

// The parameter string of a choice node with its escapes undone; empty when the node has none.
std::u16string ParamString(const perTreenode *record) {
    if (!record || !record->node_name || !*record->node_name)
        return {};
    // The call allocates the unescaped text and hands it over, so it is copied into the result
    // before it is freed; a null text gives an empty string.
    char16_t *text = nullptr;
    CvMarkup_DeEscapeTextW(0, &text, record->node_name, 0, "tpds");
    std::u16string result = text ? text : u"";
    CvMarkup_Free(reinterpret_cast<void **>(&text));
    return result;
}

} // namespace

// Only the value list reports its changes while the dialog is open; the language is read once, in
// OnOK.
BEGIN_MESSAGE_MAP(CTextParamDlg, CDialog)
ON_BN_CLICKED(IDC_DELETE, OnDelete)
ON_CBN_SELCHANGE(IDC_VALUE, OnValueSelChange)
ON_CBN_EDITCHANGE(IDC_VALUE, OnValueEditChange)
END_MESSAGE_MAP()

CTextParamDlg::CTextParamDlg(CWnd *pParent) : CDialog(IDD, pParent) {}

// Builds the labels and buttons only. Column 1 of the grid stays empty for the two lists, which
// OnInitDialog creates and places through m_grid.
void CTextParamDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Text Parameter"));
    auto *layout = new QVBoxLayout(host);
    m_grid = new QGridLayout;
    auto *valueLabel = new QLabel(QStringLiteral("Param Value:"), host);
    cvgui::SetControlId(valueLabel, IDC_VALUE_LABEL);
    m_grid->addWidget(valueLabel, 0, 0);
    auto *languageLabel = new QLabel(QStringLiteral("Language:"), host);
    cvgui::SetControlId(languageLabel, IDC_LANGUAGE_LABEL);
    m_grid->addWidget(languageLabel, 1, 0);
    m_grid->setColumnStretch(1, 1);
    layout->addLayout(m_grid);
    auto *buttons = new QHBoxLayout;
    cvdlg::AddButton(host, buttons, IDC_DELETE, QStringLiteral("&Delete"));
    buttons->addStretch();
    cvdlg::AddButton(host, buttons, IDOK, QStringLiteral("&Ok"))->setDefault(true);
    cvdlg::AddButton(host, buttons, IDCANCEL, QStringLiteral("&Cancel"));
    layout->addLayout(buttons);
}

// Runs in both directions: m_strValue goes into the value list when the dialog opens and comes
// back from it on OK. The controls named here must exist by then.
void CTextParamDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_VALUE, m_valueCombo);
    DDX_Text(pDX, IDC_VALUE, m_strValue);
    DDX_Control(pDX, IDC_VALUE_LABEL, m_valueLabel);
    DDX_Control(pDX, IDC_LANGUAGE_LABEL, m_languageLabel);
    DDX_Control(pDX, IDC_LANGUAGE, m_languageCombo);
}

// The order matters: the lists are created before the base class runs the data exchange that binds
// them, and they are filled before the current value is looked for among the entries.
BOOL CTextParamDlg::OnInitDialog() {
    // The two lists are combo views over their models; they take the template's places beside their labels.
    const struct {
        CComboBoxView &view;
        int id;
        DWORD style;
    } boxes[] = {{m_valueCombo, IDC_VALUE, CBS_DROPDOWN | CBS_SORT},
                 {m_languageCombo, IDC_LANGUAGE, CBS_DROPDOWN | CBS_SORT}};
    for (int row = 0; row < 2; ++row) {
        if (!boxes[row].view.Create(WS_CHILD | WS_VISIBLE | boxes[row].style, RECT{0, 0, 260, 24}, this,
                                    static_cast<UINT>(boxes[row].id)))
            return FALSE;
        if (m_grid)
            m_grid->addWidget(boxes[row].view.GetWidget(), row, 1);
    }
    CDialog::OnInitDialog();

    // Set by either source once an entry matches m_strValue; if it is still false after both, the
    // value gets an entry of its own.
    bool selected = false;
    AddStoredChoices(selected);
    AddCallerChoices(selected);
    AddLanguages();
    if (QDialog *dialog = GetDialogWidget())
        dialog->setWindowTitle(QString::fromStdU16String(m_strCaption));
    // A value that matches no choice, the empty one included, still has to be shown and selected.
    // Its item data is 0, as for typed text.
    if (!selected) {
        const int index = m_valueModel.AddString(m_strValue.c_str());
        m_valueModel.SetItemData(index, 0);
        m_valueModel.SetCurSel(index);
    }
    // The caller's word is written as soon as the dialog opens, so it matches the preselected
    // entry even if the user picks nothing, and it is changed even when the dialog is then
    // cancelled.
    const int current = m_valueModel.GetCurSel();
    if (m_pChoiceData)
        *m_pChoiceData = current >= 0 ? m_valueModel.GetItemData(current) : 0;
    m_valueCombo.Flush();
    m_languageCombo.Flush();
    if (QWidget *box = m_valueCombo.GetWidget())
        box->setFocus();
    return TRUE;
}

// The choice values stored under the node, each by its parameter string or else its English name.
void CTextParamDlg::AddStoredChoices(bool &selected) {
    if (!IsRecord(m_pNode))
        return;
    CV_KWLIST_STRUCT_T choices{0, 0, 1, nullptr, nullptr};
    CvDbE_GetPersistentChoiceList(m_pNode, &choices, 1);
    for (int i = 0; i < choices.count; ++i) {
        // In this list the keys are keyword numbers, while the keys of the caller's lists are
        // pointers to UTF-16 texts.
        const auto keyword = static_cast<std::uint32_t>(choices.keys[i]);
        std::u16string text = ParamString(CvDbu_GetTS(keyword));
        if (text.empty()) {
            // Called without a buffer, the function returns a string that has to be freed here;
            // AddLanguages passes its own buffer and frees nothing.
            char16_t *name = CvDbE_GetFriendlyName(keyword, "en", 0, "tpfn", nullptr, 0);
            text = name ? name : u"";
            CvMarkup_Free(reinterpret_cast<void **>(&name));
        }
        // The list is sorted, so the new entry's place is the returned index and not i.
        const int index = m_valueModel.AddString(text.c_str());
        m_valueModel.SetItemData(index, 0);
        if (text == m_strValue) {
            m_valueModel.SetCurSel(index);
            selected = true;
        }
    }
    CvMarkup_FreeKwList(&choices);
}

// The caller's choices: a choice node is compared by its parameter string, anything else by its text.
void CTextParamDlg::AddCallerChoices(bool &selected) {
    // A null list ends the loop at once, so the caller may leave m_pChoices unset.
    for (int i = 0; m_pChoices && i < m_pChoices->count; ++i) {
        const auto *key = reinterpret_cast<const char16_t *>(m_pChoices->keys[i]);
        const std::u16string text = key ? key : u"";
        const DWORD_PTR data = m_pChoices->values[i];
        const int index = m_valueModel.AddString(text.c_str());
        m_valueModel.SetItemData(index, data);
        // The display text and the stored value of a choice node can differ: an entry shown as
        // "Dog" whose parameter string is "dog" is selected for the value "dog". A node without a
        // parameter string falls back to its display text.
        std::u16string compared = text;
        if (IsRecord(reinterpret_cast<const void *>(data))) {
            const std::u16string param = ParamString(reinterpret_cast<const perTreenode *>(data));
            if (!param.empty())
                compared = param;
        }
        // This runs after the stored choices, so a match here takes the selection over from a
        // stored one, and the caller's word then receives this entry's data instead of 0. Among
        // several matches the last one wins.
        if (compared == m_strValue) {
            m_valueModel.SetCurSel(index);
            selected = true;
        }
    }
}

// The caller's languages, then for a language alternative the languages the node's texts exist in.
void CTextParamDlg::AddLanguages() {
    // Languages are compared by item data, not by name. Keyword 5 becomes (5 << 3) | 7 = 47, so a
    // caller's entry with the value 47 keeps keyword 5 from being added a second time.
    const auto listed = [this](DWORD_PTR data) {
        for (int i = 0; m_pLanguages && i < m_pLanguages->count; ++i)
            if (m_pLanguages->values[i] == data)
                return true;
        return false;
    };
    for (int i = 0; m_pLanguages && i < m_pLanguages->count; ++i) {
        const auto *name = reinterpret_cast<const char16_t *>(m_pLanguages->keys[i]);
        const int index = m_languageModel.AddString(name ? name : u"");
        m_languageModel.SetItemData(index, m_pLanguages->values[i]);
        // Only the caller's entries can be preselected; the languages added further down are not
        // compared with m_initialLanguage.
        if (m_pLanguages->values[i] == m_initialLanguage)
            m_languageModel.SetCurSel(index);
    }
    const std::uint32_t languagesKeyword = CvDbE_LookUpKeyword("languages", m_appVocabRoot, 0, 0, 1);
    // The record check comes first because bag_type may be read only from a node record. The
    // hidden list keeps the caller's entries and its preselection, so OnOK still reports that
    // language.
    if (!IsRecord(m_pNode) || m_pNode->bag_type != kLanguageAlternative) {
        // Only the list goes: its label stays.
        if (QWidget *box = m_languageCombo.GetWidget())
            box->hide();
        return;
    }
    CV_KWLIST_STRUCT_T languages{0, 0, 1, nullptr, nullptr};
    CvDbE_GetLangList(languagesKeyword, CV_LANG_ALL, m_pNode->keyword, &languages, m_displayLanguage, m_secondLanguage,
                      0, 0);
    for (int i = 0; i < languages.count; ++i) {
        const auto keyword = static_cast<std::uint32_t>(languages.keys[i]);
        if (listed(LanguageItemData(keyword)))
            continue;
        std::u16string name;
        // Keyword 0 is the default language and takes its name from the catalogue. Its item data
        // is (0 << 3) | 7 = 7, so it cannot be mistaken for an entry whose data is 0.
        if (keyword == 0) {
            name = cvtext::Label("Messages/Panes/Tag Properties/General/Language/x-Default Language/Default Language");
        } else {
            char16_t buffer[129] = {};
            CvDbE_GetFriendlyName(keyword, m_displayLanguage, 0, "tpln", buffer, 129);
            name = buffer;
        }
        const int index = m_languageModel.AddString(name.c_str());
        m_languageModel.SetItemData(index, LanguageItemData(keyword));
    }
    CvMarkup_FreeKwList(&languages);
}

void CTextParamDlg::OnValueSelChange() {
    // With no entry selected the caller's word keeps its last content. Picking a stored choice
    // writes 0, picking a caller's choice writes the data that came with it.
    const int current = m_valueModel.GetCurSel();
    if (m_pChoiceData && current >= 0)
        *m_pChoiceData = m_valueModel.GetItemData(current);
}

// Typed text is the user's own: it no longer stands for the entry it started from.
void CTextParamDlg::OnValueEditChange() {
    const int current = m_valueModel.GetCurSel();
    if (current < 0)
        return;
    // The entry itself loses its data too, so OnValueSelChange reports 0 if the same entry is
    // picked again while the dialog is open.
    m_valueModel.SetItemData(current, 0);
    if (m_pChoiceData)
        *m_pChoiceData = 0;
}

void CTextParamDlg::OnOK() {
    // Read before the base class closes the dialog. An index of -1 becomes an all-ones value,
    // which keeps "none chosen" apart from an entry whose data is 0.
    const int current = m_languageModel.GetCurSel();
    m_chosenLanguage = current >= 0 ? m_languageModel.GetItemData(current) : static_cast<DWORD_PTR>(-1);
    CDialog::OnOK();
}

// Nothing is read back: the caller keeps the value and language the dialog opened with.
void CTextParamDlg::OnDelete() {
    // Ends the dialog without passing through OnOK, so neither the data exchange nor the language
    // readout runs. The answer 3 differs from those of OK (1) and Cancel (2).
    EndDialog(kDeleted);
}
