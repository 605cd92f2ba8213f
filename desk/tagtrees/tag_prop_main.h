// The General page of the Tag Properties pane: a node's keyword name, its friendly name in a chosen
// language, its tag type, whether it is bypassed on the TAP and whether the embedded tags chart shows it;
// and RefreshNodeDisplay, which brings every place that shows a node up to date after it changed.
#pragma once

#include "tagtrees/tag_prop_page.h"

#include <cstdint>
#include <string>

class CTagPropView;

// A metadata tree item's text after its node was renamed: the name, then the item's text from its last
// equals sign on (the value); the name alone when there is none.
std::u16string RenamedTreeItemText(const std::u16string &text, const std::u16string &name);

class CTagPropMain : public CTagPropPage {
public:
    enum {
        IDD = 491,
        IDC_KEYWORD_CAPTION = 1294,
        IDC_KEYWORD = 1596,
        IDC_LANGUAGE_CAPTION = 1295,
        IDC_LANGUAGE = 1287,
        IDC_FRIENDLY_CAPTION = 1296,
        IDC_FRIENDLY = 1599,
        IDC_TYPE_CAPTION = 1297,
        IDC_TYPE = 1522,
        IDC_BYPASS = 1569,
        IDC_CHART = 1576,
        IDC_PARAM_CAPTION = 1242,
        IDC_PARAM = 1526,
        IDC_APPLY = 1140,
    };

    explicit CTagPropMain(CTagPropView &view) : m_view(view) {}

    BOOL OnInitDialog() override;
    // The pane's load: forwards to LoadNode.
    void Load(LPARAM node, int bFlag);
    // Shows the node; none or a tagged value empties and disables the page.
    void LoadNode(LPARAM node);
    // Writes the pending edits as one undoable group; nothing without a node or without edits.
    void OnApply();
    // The code of the language box's selection, narrow (UTF-8) and wide; both empty without a selection.
    void GetSelectedLanguage(std::u16string &wide, std::string &narrow);
    // The page's and the document's flags, and Apply enabled exactly while set.
    void SetModified(BOOL bModified);
    // The group caption: the heading with the node's friendly name and those of its parent and grandparent.
    void UpdateHeading();
    // After a node's name, type or icon changed: every tree item, button and this page that shows it.
    void RefreshNodeDisplay(perTreenode *node, int redrawTap, int inPlace);

    perTreenode *GetNode() const { return m_pNode; }
    CEdit &GetFriendlyNameEdit() { return m_friendly; }
    CEdit &GetKeywordEdit() { return m_keyword; }
    CComboBox &GetLanguages() { return m_languages; }
    CComboBox &GetTypes() { return m_types; }
    CButton &GetBypass() { return m_bypass; }
    CButton &GetChart() { return m_chart; }
    CButton &GetApply() { return m_apply; }

    DECLARE_MESSAGE_MAP()

protected:
    void OnLanguageChange();
    void OnKeywordNameChange();
    void OnFriendlyNameChange();
    void OnFieldChange();
    void OnSize(UINT nType, int cx, int cy);
    std::u16string ToolTipFor(UINT id) override;

private:
    void LayoutControls();
    // The stored friendly name in exactly the language; empty when there is none.
    std::u16string ExactFriendlyName(const char *language) const;
    void FillTypes();
    // The chart box's tick when the node was loaded, so that Apply only writes a change.
    int m_nChartLoaded = 0;
    CTagPropView &m_view;
    perTreenode *m_pNode = nullptr;
    // The language last picked, offered again for the next node.
    std::string m_strRememberedLanguage;
    std::uint32_t m_nRememberedLanguage = 0;

    CStatic m_keywordCaption, m_languageCaption, m_friendlyCaption, m_typeCaption, m_paramCaption;
    CEdit m_keyword, m_friendly;
    CComboBox m_languages, m_types, m_params;
    CComboBoxView m_languageBox{m_languages}, m_typeBox{m_types}, m_paramBox{m_params};
    CButton m_bypass, m_chart, m_apply;
};
