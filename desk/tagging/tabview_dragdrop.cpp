// Dragging a TAP button onto a tab, onto another button or between buttons: while the tracker moves, the
// buttons under the pointer show where the drop would land and the document's verdict shows in the status bar;
// the drop moves the button's node in the TagSet tree through the document. A drop before or after a button
// hands the document that button's place, as the tab row does for tabs, so that the node lands where the
// marks showed. GUI thread only.
#include "tagging/tabview.h"

#include "controls/confirm_changes_dlg.h"
#include "controls/tag_button.h"
#include "cvmarkup/dates.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/tree_utilities.h"
#include "document/catalogue_text.h"
#include "tagging/tabview_internal.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tap_tabs.h"

#include <algorithm>
#include <array>

using namespace cvtap;

int CTabView::s_nMarkedSlot = -1;
int CTabView::s_nMarkedKind = 0;

namespace {

enum : int { kNoMark = 0, kMarkInto = 1, kMarkBefore = 2, kMarkAfter = 3 };

// The nearest sibling item on the side given that holds a node, passing over anchors; its keyword, 0 when an
// item with other data comes first or there is none.
std::uint32_t SiblingKeyword(CTreeCtrl *tree, HTREEITEM item, bool previous) {
    for (HTREEITEM at = previous ? tree->GetPrevSiblingItem(item) : tree->GetNextSiblingItem(item); at;
         at = previous ? tree->GetPrevSiblingItem(at) : tree->GetNextSiblingItem(at)) {
        const auto data = static_cast<LPARAM>(tree->GetItemData(at));
        if (data == CV_ANCHOR_ITEM_DATA)
            continue;
        const perTreenode *node = NodeOf(data);
        return node ? node->keyword : 0;
    }
    return 0;
}

bool Overlap(const RECT &a, const RECT &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT &r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

LRESULT CTabView::OnButtonDragOver(WPARAM wParam, LPARAM lParam) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !m_tabs.GetSafeHwnd())
        return 0;
    const int x = static_cast<int>(static_cast<LPARAM>(wParam)), y = static_cast<int>(lParam);
    doc->m_nHoverState = (doc->m_nHoverState | cvhover::kTabDrag) & ~cvhover::kTabNoDrop;
    SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(GetSafeHwnd()), 0);
    RECT tabsRect{};
    m_tabs.GetWindowRect(&tabsRect);
    const POINT at{x - tabsRect.left, y - tabsRect.top};
    if (m_tabs.AutoScrollTabs(at.x, at.y))
        return 0;
    // A button drag evaluates its drops as a drag, never as a paste.
    doc->m_nCopyMode = 0;
    doc->m_nDragKind = 2;
    const BOOL found = m_tabs.TrackDropTarget(at.x, at.y, TRUE, nullptr, FALSE);
    const int selected = m_tabs.GetCurSel();
    if (found && m_tabs.m_nHoverTab != -1 && m_tabs.m_nHoverTab != selected)
        return 0;
    if (m_tabs.m_nHoverTab >= 0) {
        m_tabs.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        m_tabs.m_nHoverTab = -1;
    }
    ShowDropMarks(x, y, tabsRect, selected >= 0 && selected == m_tabs.GetItemCount() - 1);
    return 0;
}

void CTabView::ShowDropMarks(int x, int y, const RECT &tabsRect, BOOL bSummaryTab) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const int first = std::max(doc->GetNavigationButtonCount(), 0);
    // The button the pointer chooses and its mark.
    int chosen = -1, mark = kNoMark, last = -1;
    bool stopped = false;
    RECT lastRect{};
    for (int slot = first; slot < kPoolSize; ++slot) {
        CTagButton *button = GetButton(slot);
        if (!button || !button->m_bInUse)
            break;
        RECT r{};
        button->GetWindowRect(&r);
        const int w = r.right - r.left;
        if (slot == first && x < r.left && y < r.bottom) {
            chosen = slot, mark = kMarkBefore, stopped = true;
            break;
        }
        if (Inside(r, POINT{x, y})) {
            chosen = slot;
            mark = x < r.left + w / 4 ? kMarkBefore : x > r.left + 3 * w / 4 ? kMarkAfter : kMarkInto;
            stopped = true;
            break;
        }
        if (x > r.right && r.top < y && y < r.bottom)
            chosen = slot, mark = kMarkAfter;
        last = slot;
        lastRect = r;
    }
    if (!stopped && last >= 0 && y > lastRect.bottom)
        chosen = last, mark = kMarkAfter;
    if (chosen >= 0 && bSummaryTab)
        mark = kMarkInto;

    // The marks every in-use button should show; a button whose mark stays is not repainted.
    std::array<int, kPoolSize> marks{};
    if (chosen >= 0) {
        marks[static_cast<std::size_t>(chosen)] = mark;
        if (mark == kMarkBefore && chosen > first && !bSummaryTab)
            marks[static_cast<std::size_t>(chosen - 1)] = kMarkAfter;
        if (mark == kMarkAfter && chosen + 1 < m_nButtonCount && !bSummaryTab)
            marks[static_cast<std::size_t>(chosen + 1)] = kMarkBefore;
    }
    for (int slot = 0; slot < kPoolSize; ++slot) {
        CTagButton *button = GetButton(slot);
        if (!button || !button->m_bInUse)
            break;
        if (button->GetDropMark() != marks[static_cast<std::size_t>(slot)])
            button->DrawDropMark(marks[static_cast<std::size_t>(slot)]);
    }
    if (chosen >= 0 && (chosen != s_nMarkedSlot || mark != s_nMarkedKind)) {
        s_nMarkedSlot = chosen;
        s_nMarkedKind = mark;
    }

    // The document's verdict on a drop here.
    const CV_KWLIST_STRUCT_T &moves = doc->m_DraggedItems.items;
    if (moves.count == 0)
        return;
    int dragged = -1;
    for (int slot = 0; slot < kPoolSize && dragged < 0; ++slot) {
        const CTagButton *button = GetButton(slot);
        if (!button || !button->m_bInUse)
            break;
        if (static_cast<uintptr_t>(button->m_nodeData) == moves.keys[0])
            dragged = slot;
    }
    FindDropTarget(dragged, POINT{x, y}, tabsRect);
    doc->m_Drop.nDropKind = 0;
    doc->m_Drop.pDropTree = nullptr;
    doc->ProcessDrop(nullptr, nullptr, 0, 0, 3);
}

perTreenode *CTabView::FindDropTarget(int draggedSlot, POINT point, const RECT &tabsRect) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return nullptr;
    auto &drop = doc->m_Drop;
    CTreeCtrl *tagSet = TagSetTree(doc);
    drop.pDropTree = tagSet;
    perTreenode *target = nullptr;
    // A place among the target's children: the nodes before and after it (0 none); into the target without.
    std::uint32_t previous = 0, next = 0, position = 0;
    const auto place = [&](perTreenode *node, bool before) {
        // Only a neighbour that is the target's own child gives a place among its children.
        if (!target || !node || !node->active_tree_item || !tagSet ||
            CvDbu_GetParentKW(node->keyword) != target->keyword)
            return;
        position = CvDbE_GetDropPosition(node->keyword);
        previous = before ? SiblingKeyword(tagSet, node->active_tree_item, true) : node->keyword;
        next = before ? node->keyword : SiblingKeyword(tagSet, node->active_tree_item, false);
    };
    const auto finish = [&]() -> perTreenode * {
        drop.pTargetNode = target;
        drop.nTargetKeyword = target ? target->keyword : 0;
        drop.nDropPosition = position;
        drop.nPrevSiblingKeyword = previous;
        drop.nNextSiblingKeyword = next;
        return target;
    };
    const auto tabNode = [&](int tab) -> perTreenode * {
        HTREEITEM item = nullptr;
        LPARAM data = 0;
        GetTabNode(doc, tab, &item, nullptr, &data);
        return item ? NodeOf(data) : nullptr;
    };

    // On a tab's label or icon: into that tab's node.
    TCHITTESTINFO info;
    info.pt = POINT{point.x - tabsRect.left, point.y - tabsRect.top};
    info.flags = 0;
    if (m_tabs.GetSafeHwnd()) {
        const int hit = m_tabs.HitTest(&info);
        if (hit >= 0 && (info.flags & TCHT_ONITEM)) {
            target = tabNode(hit);
            return finish();
        }
    }
    perTreenode *fallback = tabNode(m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1);
    target = fallback;
    if (info.pt.x < 0 || info.pt.y < 0)
        return finish();
    const CTagButton *after = nullptr;
    for (int slot = 0; slot < kPoolSize; ++slot) {
        const CTagButton *button = GetButton(slot);
        if (!button || !button->m_bInUse)
            break;
        if (slot == draggedSlot || !button->m_nodeData)
            continue;
        RECT r{};
        button->GetWindowRect(&r);
        const int w = r.right - r.left;
        if (!after && point.x < r.left && point.y < r.bottom) {
            place(NodeOf(button->m_nodeData), true);
            return finish();
        }
        if (Inside(r, point)) {
            if (!fallback || (point.x >= r.left + w / 4 && point.x <= r.left + 3 * w / 4))
                target = NodeOf(button->m_nodeData);
            else
                place(NodeOf(button->m_nodeData), point.x < r.left + w / 4);
            return finish();
        }
        if (point.x > r.right && r.top < point.y && point.y < r.bottom)
            after = button;
    }
    if (after)
        place(NodeOf(after->m_nodeData), false);
    return finish();
}

LRESULT CTabView::OnButtonDrop(WPARAM wParam, LPARAM lParam) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return -1;
    doc->m_nHoverState &= ~(cvhover::kTabDrag | cvhover::kTabNoDrop);
    const int selected = m_tabs.GetSafeHwnd() ? m_tabs.GetCurSel() : -1;
    if (selected < 0)
        return -1;
    HTREEITEM selectedItem = nullptr;
    GetTabNode(doc, selected, &selectedItem, nullptr, nullptr);
    const auto redrawTabs = [&] { DrawTapInterface(selectedItem, 1, selected, doc, 1, 1, 0, nullptr); };
    const int slot = static_cast<int>(wParam);
    CTagButton *button = GetButton(slot);
    if (!button)
        return -1;
    // Let go outside the pane: the button goes back.
    RECT buttonRect{}, tabsRect{};
    button->GetWindowRect(&buttonRect);
    m_tabs.GetWindowRect(&tabsRect);
    if (!Overlap(buttonRect, tabsRect)) {
        redrawTabs();
        return -1;
    }
    perTreenode *node = NodeOf(button->m_nodeData);
    if (!node) {
        redrawTabs();
        return 0;
    }
    perTreenode *target = FindDropTarget(slot, CXButtonXP::PointFromParam(lParam), tabsRect);
    doc->m_DraggedItems.Clear();
    CvMarkup_ModifyKwList(&doc->m_DraggedItems.items, reinterpret_cast<uintptr_t>(node), 1, CV_KW_APPEND, "tpbd");
    doc->m_nDragKind = 2;
    doc->m_nCopyMode = 0;
    if (!target) {
        PlayDefaultBeep();
        ShowStatus(doc, "Messages/Panes/Statusbar/Strings/Error Notices/Buttons cannot be dropped here");
        redrawTabs();
        MessageBoxW(
            GetSafeHwnd(),
            cvtext::Help("Messages/Panes/TabView/Popups/Buttons cannot be dropped into the Summary tab/Text as "
                         "Help/Buttons cannot be dropped into the Summary tab.")
                .c_str(),
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error")
                .c_str(),
            MB_OK);
        return 0;
    }
    // A drop among the buttons places the node by hand, which sorted buttons would undo: the user may turn the
    // sorting off first.
    const bool placed = doc->m_Drop.nPrevSiblingKeyword != 0 || doc->m_Drop.nNextSiblingKeyword != 0;
    if (placed && doc->m_bSortButtons) {
        CConfirmChangesDlg question(this);
        question.m_strTitle = cvtext::Label("Messages/Confirmations/Sorting Error/Title/Sorting Error");
        question.m_strQuestion =
            cvtext::Help("Messages/Confirmations/Sorting Error/Question/Text as Help/Currently, the buttons are "
                         "configured to be automatically sorted alphabetically.  Do you want to turn this feature "
                         "off, so that you can arrange them manually?");
        question.m_bHideCheckBox = TRUE;
        if (question.DoModal() == IDOK)
            doc->m_bSortButtons = 0;
    }
    perTreenode *first = nullptr;
    doc->ConfirmDrop(2, &first);
    // A performed drop uses up the move list and redraws; anything else puts the button back.
    if (doc->m_DraggedItems.items.count != 0) {
        doc->m_DraggedItems.Clear();
        doc->CollectTabButtons(selected, 0, 0, 0, 0);
    }
    return 0;
}
