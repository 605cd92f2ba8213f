// The tree panes' shared set-up.
#include "tagtrees/tag_tree_pane.h"

#include "vocabweb/help_form_view.h"

// Sets up a pane's tree window and later resizes it; the window is created before the images
// because BuildIconImageList attaches its list only to an existing window.
BOOL CreatePaneTree(CHelpFormView &pane, CTagTreeCtrl &tree, std::unique_ptr<CImageList> &images, UINT nID) {
    tree.m_pDoc = pane.GetCorvaneDoc();
    RECT client{};
    pane.GetClientRect(&client);
    if (!tree.CreateWnd(WS_CHILD | WS_VISIBLE, client, &pane, nID))
        return FALSE;
    // The pane owns the list, and one that already exists is not filled again.
    if (!images) {
        images = std::make_unique<CImageList>();
        images->Create(16, 16);
        tree.BuildIconImageList(images.get());
    }
    return TRUE;
}

void SizePaneTree(CTagTreeCtrl &tree, int cx, int cy) {
    if (CTagTreeWnd *wnd = tree.GetWnd(); wnd && wnd->GetSafeHwnd())
        wnd->MoveWindow(0, 0, cx, cy);
}
