// The document as the site of the panes' controls: the hover cell, the dragged tag, the tag-button sizes,
// the TAP view and the preview slot's highlight, taken from the document's members and its view registry.
#include "document/corvanedoc.h"

#include "pictures/picture_view.h"
#include "tagging/tabview.h"

CWnd *CCorvaneDoc::GetMainFrame() const {
    return m_pMainFrame;
}

int CCorvaneDoc::SetHoverCell(int nCell) {
    m_nPrevHoverCell = m_nHoverCell;
    m_nHoverCell = nCell;
    return m_nPrevHoverCell;
}

void CCorvaneDoc::SetDraggedItem(LPARAM nItemData) {
    m_DraggedItems.Clear();
    CvMarkup_ModifyKwList(&m_DraggedItems.items, static_cast<uintptr_t>(nItemData), 1, CV_KW_APPEND, "bdab");
}

CvTagButtonMetrics CCorvaneDoc::GetTagButtonMetrics() const {
    return CvTagButtonMetrics{m_nButtonHeight, m_nEffectiveButtonWidth, m_nTagFontHeight, m_nTagFontAveCharWidth};
}

CWnd *CCorvaneDoc::GetTapView() const {
    return m_pTabView;
}

const CvTapButtonState *CCorvaneDoc::GetTapButtonState() const {
    return m_pTabView;
}

void CCorvaneDoc::SetPreviewHighlight(int nLinkId) {
    CPictureView::PreviewSlot *slot = m_pPictureView ? m_pPictureView->GetFocusSlot() : nullptr;
    if (!slot || slot->m_nHighlightIndex == nLinkId)
        return;
    slot->m_nHighlightIndex = nLinkId;
    if (slot->m_pPictureCtrl && slot->m_pPictureCtrl->GetSafeHwnd())
        slot->m_pPictureCtrl->Invalidate(TRUE);
}
