// What the pages of the Tag Properties pane share: the document and the task-panel group they sit in, the
// modified flag they keep together with the document's tag-properties-edited flag, the node words they
// are handed, and the answer to a tool-tip request from the page's own tips.
#pragma once

#include "controls/task_panel_dlg.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/simple_controls.h"
#include "cvstore/node_record.h"
#include "vocabweb/catalogue_tips.h"

#include <cstdint>
#include <span>
#include <string>

class CCorvaneDoc;

class CTagPropPage : public CTaskPanelDlg {
public:
    // The node record a node word names: non-zero with its three low bits clear; null for none and for a
    // tagged tree value.
    static perTreenode *RecordOf(LPARAM node) {
        return node != 0 && (node & 7) == 0 ? reinterpret_cast<perTreenode *>(node) : nullptr;
    }

    // Set by the pane when it creates the page.
    CCorvaneDoc *m_pDoc = nullptr;
    CXTPTaskPanelGroup *m_pGroup = nullptr;
    CXTPTaskPanelGroupItem *m_pItem = nullptr;

    BOOL IsModified() const { return m_bModified; }

protected:
    // Whether the page's group is open in the panel; a page outside a panel counts as open.
    bool IsGroupExpanded() const { return !m_pGroup || m_pGroup->IsExpanded(); }
    // The page's and the document's flags take the value; Apply follows.
    void SetModifiedFlags(BOOL bModified, CButton &apply);
    // A control of the page and the catalogue key of its tool tip.
    using ToolTipKey = cvtips::ToolTipKey;
    // The tool-tip text of the control's key in the table; the general note for a control the table lacks.
    static std::u16string ToolTipFromTable(UINT id, std::span<const ToolTipKey> table);
    // TTN_NEEDTEXTW (the pages' one tool-tip path): once the application vocabulary is known, the page's
    // ToolTipFor gives the tip of the control the request is about, which the page keeps until the next one.
    BOOL OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult);
    // The tip of one of the page's controls.
    virtual std::u16string ToolTipFor(UINT id) { return ToolTipFromTable(id, {}); }
    // The control a tool-tip request is about, 0 when it names none of the page's controls.
    UINT ToolTipControlId(const NMHDR *pNMHDR) const;
    // The application vocabulary's root, looked up once and kept in the document; 0 when it is missing.
    std::uint32_t AppVocabRoot() const;

    // Controls made in code, each a child of the page with its id.
    static void MakeStatic(CStatic &control, CWnd *parent, UINT id, const std::u16string &text = {});
    static void MakeEdit(CEdit &control, CWnd *parent, UINT id, DWORD style = 0);
    static void MakeButton(CButton &control, CWnd *parent, UINT id, const std::u16string &text, DWORD style = 0);
    static void MakeCombo(CComboBoxView &control, CWnd *parent, UINT id, DWORD style = CBS_DROPDOWNLIST);

    BOOL m_bModified = FALSE;

private:
    std::u16string m_strTip;
};
