// Dragging nodes of the All Tags tree: the drag takes the selected siblings of the first selected item
// (nodes and attractors), the document follows the mouse over the trees, and the left button's release
// drops them where the document's drop fields say, unless the right button is held.
#include "tagtrees/tag_tree_view.h"

#include "cvstore/node_record.h"
#include "document/corvanedoc.h"
#include "tagtrees/tree_drag.h"
#include "tagtrees/tree_items.h"

namespace {

constexpr int kAttractorImage = 22;

} // namespace

void CTagTreeView::OnBeginDrag(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    doc->m_Drop.pDropTree = nullptr;
    CollectSelection();
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // A drop places siblings: only the items beside the first one go along.
    HTREEITEM parent = nullptr;
    doc->m_DraggedItems.Clear();
    for (int i = 0; i < selection.count; ++i) {
        const auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]);
        if (!m_tree.IsItem(item))
            continue;
        if (i == 0)
            parent = m_tree.GetParentItem(item);
        else if (m_tree.GetParentItem(item) != parent)
            continue;
        const DWORD_PTR data = m_tree.GetItemData(item);
        if (!data)
            continue;
        int image = 0, selected = 0;
        m_tree.GetItemImage(item, image, selected);
        if (TreeNodeOf(data) || image == kAttractorImage)
            CvMarkup_ModifyKwList(&doc->m_DraggedItems.items, data, 1, CV_KW_APPEND, "ttdr");
    }
    if (doc->m_DraggedItems.items.count == 0) {
        *pResult = 1;
        return;
    }
    StartAllTagsTreeDrag(this, reinterpret_cast<const NMTREEVIEWDRAGW *>(pNMHDR));
}

void CTagTreeView::OnLButtonUp(UINT nFlags, POINT) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !doc->m_bDragging)
        return;
    EndTreeDrag(*doc, *this, m_pDragImage, m_nDragTimer);
    // The right button held as the left comes up cancels the drag.
    if ((nFlags & MK_RBUTTON) || !doc->m_Drop.pDropTree)
        return;
    SaveScrollPosition(nullptr);
    perTreenode *placed = nullptr;
    doc->ConfirmDrop(CV_TREE_ALL_TAGS, &placed);
    FinishTreeDrop(doc, placed);
}
