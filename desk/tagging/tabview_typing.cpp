// The TAP view's typed characters. Growing buttons and tabs by typing completes this handler; until then it
// keeps the characters the user types and shows the name of a tab that is being named.
#include "pictures/thumbs_list_ctrl.h"
#include "tagging/tabview.h"

namespace {

// The characters that can start or extend a caption.
constexpr UINT kFirstTyped = 32, kLastTyped = 125;

} // namespace

void CTabView::OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (nChar == 1 && (GetKeyState(VK_LCONTROL) < 0 || GetKeyState(VK_RCONTROL) < 0)) {
        if (doc && doc->m_pThumbsList)
            doc->m_pThumbsList->SelectAll(1, 1, 0);
        return;
    }
    ValidateNewButton(nChar, nRepCnt, nFlags);
}

void CTabView::ValidateNewButton(UINT nChar, UINT, UINT) {
    if (nChar == 0) {
        CCorvaneDoc *doc = GetCorvaneDoc();
        const int tab = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
        if (!m_bGrowingTab || !doc || tab < 0)
            return;
        std::u16string name = doc->m_strNewButtonCaption;
        TCITEMW item;
        item.mask = TCIF_TEXT;
        item.pszText = name.data();
        m_tabs.SetItem(tab, &item);
        return;
    }
    if (nChar >= kFirstTyped && nChar <= kLastTyped)
        m_strTyped += static_cast<char16_t>(nChar);
}
