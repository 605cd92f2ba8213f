// The pages' shared parts: the modified flags, tool-tip answers and the controls they make in code.
#include "tagtrees/tag_prop_page.h"

#include "cvplatformgui/popups.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"

#include <algorithm>

void CTagPropPage::SetModifiedFlags(BOOL bModified, CButton &apply) {
    // Any non-zero value is stored as TRUE, so 4 becomes 1 and the page, the document and Apply
    // all get the same value.
    m_bModified = bModified ? TRUE : FALSE;
    if (m_pDoc)
        m_pDoc->m_bTagPropertiesEdited = m_bModified;
    // The flags are kept even while Apply has no window yet.
    if (apply.GetSafeHwnd())
        apply.EnableWindow(m_bModified);
}

std::u16string CTagPropPage::ToolTipFromTable(UINT id, std::span<const ToolTipKey> table) {
    return cvtips::ToolTipFromTable(id, table);
}

BOOL CTagPropPage::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const UINT id = ToolTipControlId(pNMHDR);
    // FALSE leaves the request unhandled, with its text pointer untouched.
    if (id == 0 || !AppVocabRoot())
        return FALSE;
    // The tip is read after this handler returns, so the text must live in the member; a local
    // string would leave the pointer dangling.
    m_strTip = ToolTipFor(id);
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = m_strTip.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}

UINT CTagPropPage::ToolTipControlId(const NMHDR *pNMHDR) const {
    return cvtips::ToolTipControlId(*this, pNMHDR);
}

std::uint32_t CTagPropPage::AppVocabRoot() const {
    return cvtips::AppVocabRoot(m_pDoc);
}

void CTagPropPage::MakeStatic(CStatic &control, CWnd *parent, UINT id, const std::u16string &text) {
    // Each control starts at the parent's top-left corner, overlapping the others until it is
    // moved.
    control.Create(text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, RECT{0, 0, 95, 23}, parent, id);
}

void CTagPropPage::MakeEdit(CEdit &control, CWnd *parent, UINT id, DWORD style) {
    control.Create(WS_CHILD | WS_VISIBLE | style, RECT{0, 0, 95, 23}, parent, id);
}

void CTagPropPage::MakeButton(CButton &control, CWnd *parent, UINT id, const std::u16string &text, DWORD style) {
    control.Create(text.c_str(), WS_CHILD | WS_VISIBLE | style, RECT{0, 0, 95, 23}, parent, id);
}

void CTagPropPage::MakeCombo(CComboBoxView &control, CWnd *parent, UINT id, DWORD style) {
    // A style passed in replaces the default CBS_DROPDOWNLIST, so it must include the combo box
    // kind itself.
    control.Create(WS_CHILD | WS_VISIBLE | style, RECT{0, 0, 95, 23}, parent, id);
}
