// The document as the site of the panes' controls: the hover cell, the dragged tag, the tag-button sizes,
// the TAP view and the preview slot's highlight, and what the tag buttons read of the TAP view and of the
// current file, taken from the document's members and its view registry.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/popups.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "res/resources.h"
#include "tagging/tabview.h"

#include <cstring>

CWnd *CCorvaneDoc::GetMainFrame() const {
    return m_pMainFrame;
}

// The answer is the cell hovered before this call, so a caller can repaint both the old and the
// new one. With cell 4 hovered, a call with 7 stores 7, keeps 4 as the previous cell and returns
// 4; a second call with 7 returns 7.
int CCorvaneDoc::SetHoverCell(int nCell) {
    m_nPrevHoverCell = m_nHoverCell;
    m_nHoverCell = nCell;
    return m_nPrevHoverCell;
}

// The list is emptied first, so it holds just this item. The item data goes in whole, low three
// bits included, because ExecuteDropItem reads those bits to tell an attractor from a node.
void CCorvaneDoc::SetDraggedItem(LPARAM nItemData) {
    m_DraggedItems.Clear();
    CvMarkup_ModifyKwList(&m_DraggedItems.items, static_cast<uintptr_t>(nItemData), 1, CV_KW_APPEND, "bdab");
}

CvTagButtonMetrics CCorvaneDoc::GetTagButtonMetrics() const {
    return CvTagButtonMetrics{m_nButtonHeight, m_nEffectiveButtonWidth, m_nTagFontHeight, m_nTagFontAveCharWidth,
                              m_nButtonWidthMode};
}

CWnd *CCorvaneDoc::GetTapView() const {
    return m_pTabView;
}

// The same object as GetTapView, seen through its button-state type. Without a TAP view the result
// is null, so callers have to check it.
const CvTapButtonState *CCorvaneDoc::GetTapButtonState() const {
    return m_pTabView;
}

// The compare with the stored index spares a repaint when the same link is reported again.
void CCorvaneDoc::SetPreviewHighlight(int nLinkId) {
    CPictureView::PreviewSlot *slot = m_pPictureView ? m_pPictureView->GetFocusSlot() : nullptr;
    if (!slot || slot->m_nHighlightIndex == nLinkId)
        return;
    slot->m_nHighlightIndex = nLinkId;
    // The new index is kept even while the slot has no window; just the repaint depends on one.
    if (slot->m_pPictureCtrl && slot->m_pPictureCtrl->GetSafeHwnd())
        slot->m_pPictureCtrl->Invalidate(TRUE);
}

// On FALSE neither output is written, so a caller must not read them then. The rectangle is the
// control's display area, while the height is that of the bitmap itself, so the two can differ in
// scale.
BOOL CCorvaneDoc::GetFocusPictureBounds(RECT &display, int &pictureHeight) const {
    CPictureView::PreviewSlot *slot = m_pPictureView ? m_pPictureView->GetFocusSlot() : nullptr;
    const CPictureCtrl *ctrl = slot ? slot->m_pPictureCtrl : nullptr;
    if (!ctrl || !ctrl->picture.m_bitmap)
        return FALSE;
    display = ctrl->displayRect;
    pictureHeight = ctrl->picture.m_bitmap->GetHeight();
    return TRUE;
}

// The caller owns the returned block. Null means there is no focus slot or no memory; a file
// without a signature gives an empty string instead.
char *CCorvaneDoc::GetFocusMusicSignature() const {
    if (!m_pPictureView || !m_pPictureView->GetFocusSlot())
        return nullptr;
    const std::string &signature = m_pPictureView->FocusSlotState().musicSignature;
    // One byte more than the text: a signature of 5 bytes takes 6, and the last stays zero from
    // the allocation as the terminator.
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(signature.size() + 1), 1, "sonp"));
    if (copy)
        std::memcpy(copy, signature.data(), signature.size());
    return copy;
}

// --- Tag buttons ------------------------------------------------------------------------------------------

int CCorvaneDoc::GetTabDragState() const {
    return m_pTabView ? m_pTabView->m_tabs.m_nDragState : 0;
}

void CCorvaneDoc::SetTabDragState(int nState) {
    if (m_pTabView)
        m_pTabView->m_tabs.m_nDragState = nState;
}

void CCorvaneDoc::ReadTapModifierKeys() {
    if (m_pTabView)
        m_pTabView->ReadModifierKeys();
}

// The summary tab, when shown, is the last one. The setting is tested first, since without it the
// last tab is an ordinary one.
BOOL CCorvaneDoc::IsSummaryTabCurrent() const {
    return m_bShowSummaryTab && m_pTabView && m_pTabView->IsLastTabCurrent();
}

std::string CCorvaneDoc::GetInterfaceLanguage() const {
    return m_Languages[LANG_UI].utf8;
}

CTreeCtrl *CCorvaneDoc::GetFocusFileTree() const {
    if (!m_pMetadataTreeView || !m_pPictureView || !m_pPictureView->GetFocusSlot())
        return nullptr;
    // The trees are numbered one above the picture slots: focus slot 0 has its tree at 1.
    // MakeItemTagTip uses the same shift.
    return m_pMetadataTreeView->GetTree(m_pPictureView->m_focusSlot + 1);
}

BOOL CCorvaneDoc::IsPreviewLoading() const {
    return m_pPictureView && m_pPictureView->m_opening;
}

int CCorvaneDoc::MakeItemTagTip(LPARAM nodeData, HTREEITEM item, const LPARAM *path, int pathLen, std::u16string &tip) {
    if (!m_pPictureView || !m_pPictureView->GetFocusSlot())
        return -1;
    return MakeItemTagPath(m_pPictureView->m_focusSlot + 1, reinterpret_cast<perTreenode *>(nodeData), tip, item, path,
                           pathLen);
}

// So far the item's own path: the texts from below the file's root item down to the item, each as "/%s".
int CCorvaneDoc::MakeItemTagPath(int slot, perTreenode *, std::u16string &text, HTREEITEM item, const LPARAM *, int) {
    CTreeCtrl *tree = m_pMetadataTreeView ? m_pMetadataTreeView->GetTree(slot) : nullptr;
    // Cleared before the checks, so that a missing tree or item leaves an empty text and not the
    // previous tip.
    text.clear();
    if (!tree || !item)
        return -1;
    // Walks upward and puts each text in front of what is there. For Eyes below Face below the
    // root, the text is "/Eyes" and then "/Face/Eyes". The walk ends at the item without a parent,
    // so the root's text is left out, and the root itself gives an empty text.
    for (HTREEITEM at = item; at && tree->GetParentItem(at); at = tree->GetParentItem(at))
        text = u"/" + tree->GetItemText(at) + text;
    return -1;
}

void CCorvaneDoc::LoadTaggingCursors() {
    // Registered before the loads below, which pass no module and name each cursor by its id
    // alone.
    cvres::RegisterCursors();
    const auto load = [](UINT id) { return LoadCursorW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(id))); };
    m_hDropCursor = load(IDC_TAG_DROP);
    // The picture is grabbed with the drop cursor's hand (resource 1030) and shown at actual size with the
    // pointing hand.
    m_hGrabCursor = m_hDropCursor;
    m_hHandCursor = LoadCursorW(nullptr, IDC_HAND);
    m_hKeepSelectedCursor = load(IDC_TAG_KEEP_SELECTED);
    m_hTapCursor = load(IDC_TAG_TAP);
    m_hNoDropCursor = load(IDC_TAG_NO_DROP);
    m_hRemoveCursor = load(IDC_TAG_REMOVE);
    m_hOpenCursor = load(IDC_TAG_OPEN);
    m_hValueCursor = load(IDC_TAG_VALUE);
    m_hNewTagCursor = load(IDC_TAG_NEW);
    m_hAddTextCursor = load(IDC_TAG_ADD_TEXT);
    // The capitalization cursors need consecutive ids in the order of the modes: mode 2 loads
    // IDC_TAG_CAPITALIZATION + 2. The array's size decides how many are loaded.
    for (std::size_t mode = 0; mode < m_hCapitalizationCursors.size(); ++mode)
        m_hCapitalizationCursors[mode] = load(IDC_TAG_CAPITALIZATION + static_cast<UINT>(mode));
}
