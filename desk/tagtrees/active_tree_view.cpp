// The TagSet Tree pane: its tree control in active-icon mode.
#include "tagtrees/active_tree_view.h"

#include "tagtrees/tag_tree_pane.h"

BEGIN_MESSAGE_MAP(CActiveTreeView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

CActiveTreeView::CActiveTreeView()
    : CHelpFormView(259, "CActiveTreeView", &CCorvaneDoc::m_pActiveTreeView, kPlaceholderView) {
    m_TreeCtrl.m_treeKind = 1;
    m_TreeCtrl.m_displayFlags = 1;
}

CActiveTreeView::~CActiveTreeView() = default;

int CActiveTreeView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    return CreatePaneTree(*this, m_TreeCtrl, m_pImageList, IDC_ACTIVE_TREE) ? 0 : -1;
}

void CActiveTreeView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    SizePaneTree(m_TreeCtrl, cx, cy);
}
