// Starting and finishing drags of tag tree nodes.
#include "tagtrees/tree_drag.h"

#include "cvstore/node_record.h"
#include "document/corvanedoc.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"

#include <memory>

namespace {

// Runs a tag tree drag from the first mouse move to the redraw after a drop. Both start functions
// feed one routine, which records source and drop context in the document and hands the drag image
// and timer id back through references to the pane's own members. The end function takes the same
// two back to release them. The drop finish reads the drop tree from the document, so that context
// must still be intact when it runs.
constexpr UINT_PTR kDragTimer = 1;
constexpr UINT kDragTimerMs = 75;
constexpr POINT kDragHotSpot{15, 15};

BOOL StartTreeDrag(CHelpFormView &pane, CTagTreeCtrl &tree, const NMTREEVIEWDRAGW *drag, int source,
                   std::unique_ptr<CImageList> &image, UINT_PTR &timer) {
    CCorvaneDoc *doc = pane.GetCorvaneDoc();
    CTagTreeWnd *wnd = tree.GetWnd();
    if (!doc || !drag || !wnd || !wnd->GetSafeHwnd())
        return FALSE;
    const HTREEITEM item = drag->nm.itemNew.hItem;
    doc->m_hDragSourceItem = item;
    doc->m_Drop.nDropPosition = 0;
    doc->m_Drop.pDropTree = nullptr;
    // The tree window makes the image and the pane's pointer owns it; capture and timer start only
    // once it exists, so the failure return has neither to undo.
    image.reset(wnd->CreateDragImage(item));
    if (!image)
        return FALSE;
    doc->m_bDragging = TRUE;
    image->BeginDrag(0, kDragHotSpot);
    POINT at = drag->ptDrag;
    // With a null window, DragEnter takes screen coordinates, while the notification's point is
    // relative to the tree.
    wnd->ClientToScreen(&at);
    CImageList::DragEnter(nullptr, at);
    doc->m_Drop.nDropKind = 1;
    doc->m_nDragKind = source;
    if (source == CV_TREE_ACTIVE) {
        doc->m_Drop.pDropTree = &tree;
        doc->m_hDropRootItem = tree.GetRootItem();
    }
    pane.SetCapture();
    timer = pane.SetTimer(kDragTimer, kDragTimerMs, nullptr);
    return TRUE;
}

} // namespace

BOOL StartActiveTreeDrag(CActiveTreeView *pane, const NMTREEVIEWDRAGW *drag) {
    return pane ? StartTreeDrag(*pane, pane->m_TreeCtrl, drag, CV_TREE_ACTIVE, pane->m_pDragImage, pane->m_nDragTimer)
                : FALSE;
}

BOOL StartAllTagsTreeDrag(CTagTreeView *pane, const NMTREEVIEWDRAGW *drag) {
    return pane ? StartTreeDrag(*pane, pane->m_tree, drag, CV_TREE_ALL_TAGS, pane->m_pDragImage, pane->m_nDragTimer)
                : FALSE;
}

void EndTreeDrag(CCorvaneDoc &doc, CHelpFormView &pane, std::unique_ptr<CImageList> &image, UINT_PTR &timer) {
    doc.m_bDragging = FALSE;
    CImageList::DragLeave(nullptr);
    CImageList::EndDrag();
    CWnd::ReleaseCapture();
    // Zero means no timer is running, so a second call kills nothing.
    if (timer) {
        pane.KillTimer(timer);
        timer = 0;
    }
    // The image list must outlive EndDrag, which still works with it.
    image.reset();
}

void FinishTreeDrop(CCorvaneDoc *doc, perTreenode *node) {
    if (!doc)
        return;
    CTagTreeCtrl *tagSet = doc->m_pActiveTreeView ? &doc->m_pActiveTreeView->m_TreeCtrl : nullptr;
    CTagTreeCtrl *allTags = doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr;
    CTreeCtrl *dropTree = doc->m_Drop.pDropTree;
    if (node && tagSet && dropTree == tagSet) {
        if (node->active_tree_item) {
            DrawTapInterface(node->active_tree_item, 1, 0, doc, 1, 1, 0, 0);
            tagSet->Expand(node->active_tree_item, TVE_EXPAND);
        }
    } else if (node && allTags && dropTree == allTags && node->all_tags_item) {
        // A node dropped in the All Tags tree may have no TagSet item, and then there is no layout
        // to redo.
        if (node->active_tree_item)
            DrawTapInterface(node->active_tree_item, 1, 0, doc, 1, 1, 0, 0);
        allTags->Expand(node->all_tags_item, TVE_EXPAND);
    }
    if (doc->m_pTagTreeView) {
        doc->m_pTagTreeView->RestoreScrollPosition();
        if (CTagTreeWnd *wnd = allTags->GetWnd(); wnd && wnd->GetSafeHwnd())
            wnd->Invalidate(TRUE);
    }
    if (doc->m_pActiveTreeView) {
        doc->m_pActiveTreeView->RevealRememberedNodes();
        if (CTagTreeWnd *wnd = tagSet->GetWnd(); wnd && wnd->GetSafeHwnd())
            wnd->Invalidate(TRUE);
    }
}
