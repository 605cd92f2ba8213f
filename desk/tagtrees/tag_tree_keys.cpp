// CTagTreeCtrl: keys, typed characters with the space bar's TagSet toggle, the mouse over the tree and
// the routed wheel.
#include "tagtrees/tag_tree_ctrl.h"

#include "cvstore/list_items.h"
#include "cvstore/node_record.h"
#include "cvstore/tree_item_removal.h"
#include "document/corvanedoc.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"

namespace {

constexpr UINT VK_SPACE = 0x20;

// The pane id each tree kind records as the pane under the mouse; 0 for none.
int MouseOverPaneOfKind(int kind) {
    switch (kind) {
    case 1:
        return 679;
    case 2:
        return 681;
    case 3:
        return 680;
    case 4:
        return 686;
    case 5:
        return 1079;
    default:
        return 0;
    }
}

// The tree panes whose wheel goes to the pane under the mouse: the TagSet, metadata and All Tags trees.
int WheelPaneOfKind(int kind) {
    return kind >= 1 && kind <= 3 ? MouseOverPaneOfKind(kind) : 0;
}

} // namespace

void CTagTreeCtrl::OnKeyUp(UINT nChar, UINT nRepCnt, UINT) {
    if (m_pWnd && m_pWnd->GetParent())
        m_pWnd->GetParent()->PostMessage(WM_KEYUP, nChar, nRepCnt);
    DefaultHandling();
}

void CTagTreeCtrl::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (nChar != VK_SPACE) {
        DefaultHandling();
        return;
    }
    // The tree must not toggle a check box itself; the character still comes, as the key's translation
    // would bring it, since the view ties the character to its key.
    OnChar(u' ', nRepCnt, nFlags);
}

UINT CTagTreeCtrl::OnGetDlgCode() {
    return static_cast<UINT>(m_pWnd ? m_pWnd->DefaultFor() : 0) | DLGC_WANTALLKEYS;
}

BOOL CTagTreeCtrl::PreTranslateMessage(MSG *pMsg) {
    // The label editor handles its clipboard, undo, Enter and Escape keys itself.
    return m_pWnd ? m_pWnd->BasePreTranslateMessage(pMsg) : FALSE;
}

void CTagTreeCtrl::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (!m_pDoc || m_pDoc->m_nWorkMode == 0) {
        DefaultHandling();
        return;
    }
    if (m_pDoc->RouteTypedChar(nChar, nRepCnt, nFlags))
        return;
    if (nChar == VK_SPACE && m_treeKind == 3)
        ToggleTagSetMembership(m_pDoc->m_pTagTreeView ? m_pDoc->m_pTagTreeView->m_hCurrentItem : nullptr);
}

void CTagTreeCtrl::ToggleTagSetMembership(HTREEITEM item) {
    CCorvaneDoc *doc = m_pDoc;
    if (!doc)
        return;
    CTagTreeView *pane = doc->m_pTagTreeView;
    CActiveTreeView *activeView = doc->m_pActiveTreeView;
    CTagTreeCtrl *active = activeView ? &activeView->m_TreeCtrl : nullptr;
    if (item && active && pane && IsItem(item)) {
        const DWORD_PTR data = GetItemData(item);
        if (perTreenode *node = TreeNodeOf(data)) {
            if (!node->active_tree_item) {
                CvDb_InsertActiveTreePath(node, active, this, 0, 1, &doc->m_AdditionalUserNames, 0, nullptr,
                                          doc->m_Languages[LANG_UI].utf8, active->GetRootItem(), TVI_LAST, 0);
                DrawTapInterface(node->active_tree_item, 1, 0, doc, 0, 1, 0, 0);
                SetCheckRecursive(item, TRUE, TRUE);
            } else {
                pane->RefreshActiveTreeBranch(node);
                DrawTapInterface(node->active_tree_item, 1, 0, doc, 0, 1, 0, 0);
                SetCheckRecursive(item, TRUE, FALSE);
            }
        } else if (data == 0) {
            if (item == GetRootItem() && GetCheck(item))
                CvDbu_ClearSubTree(active, active->GetRootItem(), 1, 1, 1, this, nullptr);
            DrawTapInterface(nullptr, 1, 0, doc, 0, 1, 0, 0);
        }
    }
    if (active && GetRootItem() && !active->GetChildItem(active->GetRootItem()))
        SetCheck(GetRootItem(), FALSE);
}

void CTagTreeCtrl::OnMouseMove(UINT, POINT) {
    if (const int pane = MouseOverPaneOfKind(m_treeKind); pane && m_pDoc)
        m_pDoc->m_nPaneUnderMouse = pane;
    DefaultHandling();
}

BOOL CTagTreeCtrl::OnMouseWheel(UINT nFlags, short zDelta, POINT pt) {
    const int pane = WheelPaneOfKind(m_treeKind);
    if (pane && m_pDoc && m_pDoc->m_nPaneUnderMouse != pane && m_pDoc->m_pMainFrame) {
        // Another pane is under the mouse: the main frame hands the wheel to it.
        m_pDoc->m_pMainFrame->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(nFlags, static_cast<WORD>(zDelta)),
                                          MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
        return TRUE;
    }
    return m_pWnd ? static_cast<BOOL>(m_pWnd->DefaultFor()) : FALSE;
}

void CTagTreeCtrl::OnPaint() {
    DefaultHandling();
}
