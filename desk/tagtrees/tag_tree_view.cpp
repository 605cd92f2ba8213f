// The All Tags Tree pane: its tree control and the TagSet branch removal the control's space bar uses.
#include "tagtrees/tag_tree_view.h"

#include "cvstore/param_model.h"
#include "cvstore/tree_item_removal.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_pane.h"

BEGIN_MESSAGE_MAP(CTagTreeView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

CTagTreeView::CTagTreeView() : CHelpFormView(257, "CTagTreeView", &CCorvaneDoc::m_pTagTreeView, kPlaceholderView) {
    m_TreeCtrl.m_treeKind = 3;
}

CTagTreeView::~CTagTreeView() = default;

int CTagTreeView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_TreeCtrl.m_displayFlags = static_cast<DWORD>(CfgNum("TagTreeToolbarMask"));
    return CreatePaneTree(*this, m_TreeCtrl, m_pImageList, IDC_TAG_TREE) ? 0 : -1;
}

void CTagTreeView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    SizePaneTree(m_TreeCtrl, cx, cy);
}

int CTagTreeView::RefreshActiveTreeBranch(perTreenode *node) {
    if (!TreeNodeOf(reinterpret_cast<DWORD_PTR>(node)))
        return 0;
    CCorvaneDoc *doc = GetCorvaneDoc();
    CActiveTreeView *active = doc ? doc->m_pActiveTreeView : nullptr;
    if (!active)
        return 0;
    // The ring member that holds the TagSet item; none when the ring comes back round or ends.
    perTreenode *member = node;
    while (member && !member->active_tree_item) {
        member = member->equivalence_link ? CvDbu_GetTS(member->equivalence_link) : nullptr;
        if (member == node)
            return 0;
    }
    if (!member)
        return 0;
    CvDbu_ClearSubTree(&active->m_TreeCtrl, member->active_tree_item, 1, 0, 1, &m_TreeCtrl, nullptr);
    return 0;
}

void CTagTreeView::RevealNode(perTreenode **, BOOL) {
    Record("RevealNode");
}
