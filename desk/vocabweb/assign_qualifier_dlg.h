// The qualifier dialog: the user picks one of the catalogue's qualifier vocabularies, or creates a new one,
// and how far it applies to the tag: this tag only, the tag and its sub tags, or the similar nodes its
// creation guidance covers. The caller hands the choice to the document, which attaches the qualifier.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/combo_box.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <string>

class CCorvaneDoc;
struct perTreenode;

class CAssignQualifierDlg : public CDialog {
public:
    enum : UINT {
        IDD = 1842,
        IDC_QUALIFIER_LABEL = 1857,
        IDC_QUALIFIERS = 1643,
        IDC_THIS_TAG_ONLY = 1361,
        IDC_WITH_SUB_TAGS = 1362,
        IDC_SIMILAR_NODES = 1363,
        IDC_NEW_QUALIFIER = 3,
    };

    explicit CAssignQualifierDlg(CWnd *pParent = nullptr);
    ~CAssignQualifierDlg() override;

    CCorvaneDoc *m_pDoc = nullptr;
    // The node the dialog was opened for (null: several or none); with mode 3 its creation-guidance node.
    perTreenode *m_pNode = nullptr;
    // The chosen qualifier's root; null when none was chosen.
    perTreenode *m_pQualifier = nullptr;
    // 1 the tag and its sub tags, 2 this tag only, 3 similar nodes.
    int m_nMode = 1;

    // The qualifiers offered, as the list shows them.
    CComboBox m_qualifiers;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnNewQualifier();
    BOOL OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult);

private:
    void FillQualifiers();
    // Scope and node from the radio buttons.
    void TakeScope();

    // The catalogue's qualifier roots (node records), the shown and the left-out alike.
    CV_KWLIST_STRUCT_T m_Potential{0, 0, 1, nullptr, nullptr};
    perTreenode *m_pGuidance = nullptr;
    CComboBoxView m_wndQualifiers{m_qualifiers};
    CStatic m_wndQualifierLabel;
    CButton m_btnThisTagOnly, m_btnWithSubTags, m_btnSimilarNodes, m_btnNewQualifier, m_btnOk, m_btnCancel;
    std::u16string m_strTip;
};
