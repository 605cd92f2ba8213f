// CTagTreeCtrl: its window, the whole-tree walks, check marks, leaf collection and node tool tips.
#include "tagtrees/tag_tree_ctrl.h"

#include "cvmarkup/memory.h"
#include "cvplatformgui/popups.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc.h"

#include <QTreeView>

#include <algorithm>
#include <functional>

// Holds the parts of the tag tree that work on its items, and the window that shows them. The
// walks go through the model by child and sibling and tell node records from other items by the
// item data, using TreeNodeOf. The window passes its messages to the control, which reaches the
// default processing again through DefaultHandling. Hit tests and tips need the window, while the
// walks do without it.
int TreeStateOfImage(int image) {
    // With 115 icons to a block, image 114 is black, 115 green, 345 to 459 yellow, and 460 or more
    // red.
    if (image < kTreeIconsPerState)
        return kStateBlack;
    if (image < 2 * kTreeIconsPerState)
        return kStateGreen;
    if (image < 3 * kTreeIconsPerState)
        return kStateBlue;
    if (image < 4 * kTreeIconsPerState)
        return kStateYellow;
    return kStateRed;
}

perTreenode *TreeNodeOf(DWORD_PTR data) {
    // Item data can also hold values that are not pointers to records. A value of 0x1000 passes as
    // a record, while 0x1001 has a low bit set and gives null.
    return data != 0 && (data & 7) == 0 ? reinterpret_cast<perTreenode *>(data) : nullptr;
}

CTagTreeCtrl::CTagTreeCtrl() = default;

CTagTreeCtrl::~CTagTreeCtrl() {
    // Done in the destructor's body, while the control's members still exist, because the window
    // hands messages it gets during destruction to this control.
    if (m_pWnd && m_pWnd->GetSafeHwnd())
        m_pWnd->DestroyWindow();
}

BOOL CTagTreeCtrl::CreateWnd(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    // The window object is made once and used again if its window has been destroyed. While a
    // window exists the call succeeds and ignores its arguments.
    if (!m_pWnd)
        m_pWnd = std::make_unique<CTagTreeWnd>(*this);
    if (m_pWnd->GetSafeHwnd())
        return TRUE;
    return m_pWnd->Create(dwStyle, rect, pParentWnd, nID);
}

void CTagTreeCtrl::DefaultHandling() {
    if (m_pWnd)
        m_pWnd->DefaultFor();
}

HTREEITEM CTagTreeCtrl::HitItem(POINT point, UINT *pFlags) const {
    if (!m_pWnd || !m_pWnd->GetSafeHwnd()) {
        // The flags are filled in here too, so a caller can read them without checking for a
        // window first.
        if (pFlags)
            *pFlags = TVHT_NOWHERE;
        return nullptr;
    }
    return m_pWnd->HitTest(point, pFlags);
}

void CTagTreeCtrl::ExpandItemAndChildren(HTREEITEM hItem) {
    if (!hItem)
        return;
    Expand(hItem, TVE_EXPAND);
    // Just the direct children are opened; items further down keep their state.
    for (HTREEITEM child = GetChildItem(hItem); child; child = GetNextSiblingItem(child))
        Expand(child, TVE_EXPAND);
}

// The result has a meaning for a leaf alone: 0 for a node record, 1 for other data, 2 for a leaf
// left out because of its state. A branch returns 0 and drops the results of its children, so
// callers learn about those from the list.
int CTagTreeCtrl::CollectLeafKeywords(HTREEITEM hItem, CV_KWLIST_STRUCT_T *list, BOOL bCheckState) {
    if (!hItem)
        return 0;
    if (HTREEITEM child = GetChildItem(hItem)) {
        for (; child; child = GetNextSiblingItem(child))
            CollectLeafKeywords(child, list, bCheckState);
        return 0;
    }
    const DWORD_PTR data = GetItemData(hItem);
    int result = 0;
    if (!TreeNodeOf(data)) {
        result = 1;
        int image = 0, selected = 0;
        GetItemImage(hItem, image, selected);
        const int state = TreeStateOfImage(image);
        // Concerns leaves without a node record: with bCheckState, image 350 lies in the yellow
        // block, so that leaf is not added.
        if (bCheckState && (state == kStateYellow || state == kStateRed))
            return 2;
    }
    // The item handle goes in beside the data, which ties the entry to its place in the tree.
    // Without a list the call just classifies the leaf.
    if (list)
        CvMarkup_ModifyKwList(list, data, reinterpret_cast<uintptr_t>(hItem), CV_KW_APPEND, "ctcl");
    return result;
}

void CTagTreeCtrl::SetCheckRecursive(HTREEITEM hItem, BOOL bIncludeItem, BOOL bCheck) {
    if (!hItem)
        return;
    if (bIncludeItem) {
        const perTreenode *node = TreeNodeOf(GetItemData(hItem));
        // Creation guidance nodes keep their box.
        if (node && !(node->node_flags2 & CV_NF2_CREATION_GUIDANCE))
            SetCheck(hItem, bCheck);
    }
    // Children are passed TRUE, so bIncludeItem can spare the top item alone. The walk also goes
    // on below items whose own box was not changed.
    for (HTREEITEM child = GetChildItem(hItem); child; child = GetNextSiblingItem(child))
        SetCheckRecursive(child, TRUE, bCheck);
}

BOOL CTagTreeCtrl::FindHiddenEquivalent(HTREEITEM hItem) {
    // Tests a parent before its children and stops at the first hidden node.
    std::function<BOOL(HTREEITEM)> walk = [&](HTREEITEM item) -> BOOL {
        if (perTreenode *node = TreeNodeOf(GetItemData(item)); node && (node->display_flags & CV_DF_HIDDEN)) {
            CvDbE_GetVisibleEquivalentTS(node);
            return TRUE;
        }
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
            if (walk(child))
                return TRUE;
        return FALSE;
    };
    // A given item limits the search to its own subtree; null searches every top-level item.
    if (hItem)
        return walk(hItem);
    for (HTREEITEM top = GetRootItem(); top; top = GetNextSiblingItem(top))
        if (walk(top))
            return TRUE;
    return FALSE;
}

void CTagTreeCtrl::ClearAllSelections() {
    // Held for the whole walk, since the model can be used from several threads and the handles
    // must stay valid between steps.
    auto lock = Lock();
    if (HTREEITEM caret = GetSelectedItem())
        SetItemState(caret, 0, TVIS_SELECTED | TVIS_FOCUSED);
    // Handles an item together with the siblings after it, so it is called with a first child; a
    // null child ends the recursion.
    std::function<void(HTREEITEM)> clear = [&](HTREEITEM item) {
        for (; item; item = GetNextSiblingItem(item)) {
            // Tested first, so that items with nothing to clear are not written to.
            if (GetItemState(item, TVIS_SELECTED | TVIS_FOCUSED))
                SetItemState(item, 0, TVIS_SELECTED | TVIS_FOCUSED);
            clear(GetChildItem(item));
        }
    };
    if (HTREEITEM root = GetRootItem()) {
        if (GetItemState(root, TVIS_SELECTED | TVIS_FOCUSED))
            SetItemState(root, 0, TVIS_SELECTED | TVIS_FOCUSED);
        clear(GetChildItem(root));
    }
}

// Counts from the item states themselves and neither reads nor updates m_nSelected. An item that
// has just the focus is not counted.
int CTagTreeCtrl::CountSelectedItems() const {
    auto lock = Lock();
    int count = 0;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
        for (; item; item = GetNextSiblingItem(item)) {
            if (GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED)
                ++count;
            walk(GetChildItem(item));
        }
    };
    if (HTREEITEM root = GetRootItem()) {
        if (GetItemState(root, TVIS_SELECTED) & TVIS_SELECTED)
            ++count;
        walk(GetChildItem(root));
    }
    return count;
}

BOOL CTagTreeCtrl::IsTreeEmpty() const {
    return GetRootItem() == nullptr;
}

int CTagTreeCtrl::GetItemTextBuffer(HTREEITEM hItem, LPWSTR buffer, int capacity) const {
    TVITEMW item;
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = hItem;
    item.pszText = buffer;
    // Counted in characters, not bytes. The function returns GetItem's result, not the length of
    // the text.
    item.cchTextMax = capacity;
    return GetItem(&item);
}

LPWSTR CTagTreeCtrl::GetItemTipText(HTREEITEM hItem) const {
    std::u16string text = GetItemText(hItem);
    perTreenode *node = TreeNodeOf(GetItemData(hItem));
    // Trees of kind 5, items without a record and nodes without a tip keep the item's own text.
    // The tip is copied into text before it is freed.
    if (m_treeKind != 5 && node) {
        const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_UI].utf8 : "en";
        if (char16_t *tip = CvDbu_GetToolTipString(node, language, 0)) {
            text = tip;
            CvMarkupFree(tip);
        }
    }
    return cvgui::TipTextCopy(text);
}

INT_PTR CTagTreeCtrl::OnToolHitTest(POINT point, TOOLINFOW *pTI) const {
    UINT flags = 0;
    HTREEITEM item = HitItem(point, &flags);
    // Just the label brings up a tip; the indent, button and icon of a row count as no tool.
    if (!item || !(flags & TVHT_ONITEMLABEL))
        return -1;
    if (pTI) {
        pTI->hwnd = m_pWnd->GetSafeHwnd();
        pTI->uId = reinterpret_cast<UINT_PTR>(item);
        m_pWnd->GetItemRect(item, &pTI->rect, TRUE);
        pTI->lpszText = GetItemTipText(item);
    }
    // The item handle serves as the tool's id, so moving to another row counts as a new tool and
    // fetches its own tip.
    return reinterpret_cast<INT_PTR>(item);
}

// --- the window --------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTagTreeWnd, CTreeCtrlView)
ON_MESSAGE(WM_KEYUP, OnKeyUpMessage)
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_WM_GETDLGCODE()
ON_WM_LBUTTONDOWN()
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

LRESULT CTagTreeWnd::OnKeyUpMessage(WPARAM wParam, LPARAM lParam) {
    // The message comes in raw, so lParam is split here: the low word is the repeat count, the
    // high word the key flags.
    m_ctrl.OnKeyUp(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                   HIWORD(static_cast<std::uintptr_t>(lParam)));
    return 0;
}

void CTagTreeWnd::PreSubclassWindow() {
    CTreeCtrlView::PreSubclassWindow();
    EnableToolTips(TRUE);
}

QWidget *CTagTreeWnd::CreateHostWidget(QWidget *parent) {
    QWidget *host = CTreeCtrlView::CreateHostWidget(parent);
    // The pane under the mouse is recorded as the mouse moves, buttons up or down.
    if (auto *view = qobject_cast<QTreeView *>(host))
        view->setMouseTracking(true);
    // Runs after the tree has painted, so the marker lies on top. It reads m_rcDropMark at each
    // paint, and a rectangle of all zeros means no marker.
    SetPostPaint([this](CDC &dc) {
        const RECT &mark = m_ctrl.m_rcDropMark;
        if (mark.left == 0 && mark.top == 0 && mark.right == 0 && mark.bottom == 0)
            return;
        // A marker of zero height is a line, drawn as its top edge.
        RECT frame = mark;
        if (frame.bottom <= frame.top)
            frame.bottom = frame.top + 1;
        dc.FrameRect(frame, GetSysColor(COLOR_HOTLIGHT));
    });
    return host;
}

INT_PTR CTagTreeWnd::OnToolHitTest(POINT point, void *pTI) const {
    return m_ctrl.OnToolHitTest(point, static_cast<TOOLINFOW *>(pTI));
}

BOOL CTagTreeWnd::PreTranslateMessage(MSG *pMsg) {
    // The control can reach the base through BasePreTranslateMessage; calling this function from
    // there would come straight back to it.
    return m_ctrl.PreTranslateMessage(pMsg);
}
