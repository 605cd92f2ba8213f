// CWhackTabCtrl: the tab tips, the keys, the tab drag with its drop mark and row scrolling, the focus.
#include "tagging/whack_tab_ctrl.h"

#include "controls/tag_button.h"
#include "controls/xbutton_xp.h"
#include "cvmarkup/memory.h"
#include "cvplatformgui/popups.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/string_properties.h"
#include "document/catalogue_text.h"
#include "shell/corvane_app.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tap_tabs.h"

#include <algorithm>
#include <cstdlib>

// Handles a tab row's tips, keys, focus and drags, and passes the pane whatever the row does not
// keep. A drag is a small state machine in m_nDragState: the press sets 1, the moves arm it and
// turn it into a drag once another tab is reached, and the release hands it over. While it runs,
// TrackDropTarget turns the pointer position into the drop fields of the document, and the dragged
// node waits in the document's m_DraggedItems. The release posts WM_LBUTTONUP to the parent, so
// both must be filled before the button comes up. Handlers reach the parent through dynamic_cast
// and skip it when it is another kind of window.
BEGIN_MESSAGE_MAP(CWhackTabCtrl, CTagTabCtrl)
ON_WM_KEYDOWN()
ON_MESSAGE(WM_KEYUP, OnKeyUpMessage)
ON_WM_CHAR()
ON_WM_GETDLGCODE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
ON_WM_KILLFOCUS()
ON_COMMAND(CWhackTabCtrl::ID_HELP_COMMAND, OnHelp)
END_MESSAGE_MAP()

namespace {

constexpr UINT kLeft = 37;
constexpr UINT kRight = 39;

// The keys whose key-down the platform turns into characters when it is left to default processing:
// they must pass on so that their characters reach the pane.
bool MakesCharacter(UINT key) {
    // Virtual key codes of digits and letters equal their character codes, so '0' to '9' and 'A'
    // to 'Z' can be compared with key directly.
    return key == 0x08 || key == 0x09 || key == 0x0D || key == 0x1B || key == 0x20 || (key >= '0' && key <= '9') ||
           (key >= 'A' && key <= 'Z');
}

bool SameRect(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The cast is unchecked: callers test the data with IsNodeRecord first, because item data may also
// hold values that are not node pointers.
std::uint32_t KeywordOf(LPARAM nodeData) {
    return reinterpret_cast<const perTreenode *>(nodeData)->keyword;
}

// The keyword of the nearest earlier sibling item that holds a node, passing over anchor items; 0 when
// an item with other data comes first or there is none.
std::uint32_t PreviousSiblingKeyword(CTreeCtrl *tree, HTREEITEM item) {
    for (HTREEITEM at = tree ? tree->GetPrevSiblingItem(item) : nullptr; at; at = tree->GetPrevSiblingItem(at)) {
        const auto data = static_cast<LPARAM>(tree->GetItemData(at));
        if (data == CV_ANCHOR_ITEM_DATA)
            continue;
        return IsNodeRecord(data) ? KeywordOf(data) : 0;
    }
    return 0;
}

} // namespace

// Shared by all rows of this class. The -1 can't equal the index FocusCurrentTab compares it with,
// which is at least 0, so the first call sends both selection messages.
int CWhackTabCtrl::s_nFocusedTab = -1;

CWhackTabCtrl::CWhackTabCtrl() = default;
CWhackTabCtrl::~CWhackTabCtrl() = default;

void CWhackTabCtrl::PreSubclassWindow() {
    CTagTabCtrl::PreSubclassWindow();
    EnableToolTips(TRUE);
}

LRESULT CWhackTabCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The message number comes from a call, not a constant, so it is compared here before the
    // message map sees the message.
    return message == PaneIdMessage() ? kPaneId : CTagTabCtrl::WindowProc(message, wParam, lParam);
}

// --- Tips -------------------------------------------------------------------------------------------------

INT_PTR CWhackTabCtrl::OnToolHitTest(POINT point, void *pTI) const {
    TCHITTESTINFO info;
    info.pt = point;
    const int hit = HitTest(&info);
    if (hit < 0)
        return -1;
    // pTI may be null when the caller wants just the index. The tab index serves as the tool id,
    // so moving to the next tab counts as another tool with its own tip.
    if (auto *tool = static_cast<TOOLINFOW *>(pTI)) {
        tool->hwnd = GetSafeHwnd();
        tool->uId = static_cast<UINT_PTR>(hit);
        GetItemRect(hit, &tool->rect);
        // The heap copy passes to the receiver of the tool info and is not freed here. The
        // const_cast is needed because GetTabTipText is not a const method.
        tool->lpszText = const_cast<CWhackTabCtrl *>(this)->GetTabTipText(hit);
    }
    return hit;
}

LPWSTR CWhackTabCtrl::GetTabTipText(int index) {
    if (index == -1 || !m_pDoc || !m_pDoc->m_TapTabs.bDrawn)
        return nullptr;
    LPARAM node = 0;
    GetTabNode(m_pDoc, index, nullptr, nullptr, &node);
    std::u16string text;
    if (IsNodeRecord(node)) {
        const std::string language = m_pDoc->GetInterfaceLanguage();
        // The returned tip belongs to this method: its text is copied into the string first, then
        // the block is released. CvMarkup_Free takes the address of a void pointer, hence the
        // extra variable.
        if (char16_t *tip = CvDbu_GetToolTipString(reinterpret_cast<perTreenode *>(node), language.c_str(), 0)) {
            text = std::u16string(tip) + u"\n";
            void *block = tip;
            CvMarkup_Free(&block);
        } else {
            // The label sits in the buffer GetTabText shares among its callers, so it is copied
            // into text before anything else can call it again.
            const LPCWSTR label = GetTabText(index);
            if (!label || !*label)
                return nullptr;
            text = label;
        }
    } else {
        text = cvtext::Tip("Messages/Panes/TabView/HelpInfo/SummaryTab/Tooltip/Text as Tooltip/This tab allows edit "
                           "of the tags that are to be embedded in the file.");
    }
    return cvgui::TipTextCopy(text);
}

// --- Keys and focus ----------------------------------------------------------------------------------------

void CWhackTabCtrl::FocusCurrentTab() {
    int current = GetCurSel();
    if (current < 0)
        current = 0;
    // The two messages are skipped when this tab got the focus last time, but the keyboard focus
    // is taken either way. With no selection, GetCurSel gives -1 and tab 0 is used.
    if (current != s_nFocusedTab) {
        SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(current), 0);
        SendMessage(TCM_SETCURFOCUS, static_cast<WPARAM>(current), 0);
        s_nFocusedTab = current;
    }
    SetFocus();
}

// A key such as Home (0x24) fails each test and stops here, so the tab control does not act on it.
void CWhackTabCtrl::OnKeyDown(UINT nChar, UINT, UINT) {
    // Left and Right switch tabs; every other key belongs to the TAP pane, which hears its release and
    // its character.
    if (nChar == kLeft || nChar == kRight || MakesCharacter(nChar))
        Default();
}

// Mapped as a raw message, so the repeat count and the flags are unpacked from the low and high
// words of lParam. Default processing follows for every key, including the two the pane does not
// hear.
LRESULT CWhackTabCtrl::OnKeyUpMessage(WPARAM wParam, LPARAM lParam) {
    const auto nChar = static_cast<UINT>(wParam);
    if (nChar != kLeft && nChar != kRight) {
        if (auto *pane = dynamic_cast<CTabView *>(GetParent()))
            pane->OnKeyUp(nChar, LOWORD(static_cast<std::uintptr_t>(lParam)),
                          HIWORD(static_cast<std::uintptr_t>(lParam)));
    }
    return Default();
}

// Replaces the base handler without calling it or Default: the base would also route the character
// to the document, and it would then be handled twice.
void CWhackTabCtrl::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (auto *pane = dynamic_cast<CHelpFormView *>(GetParent()))
        pane->OnPaneChar(nChar, nRepCnt, nFlags);
}

UINT CWhackTabCtrl::OnGetDlgCode() {
    // Asks dialog-style key handling to leave Tab, Return, Escape and the arrows to this window,
    // so that they arrive as key messages.
    return static_cast<UINT>(Default()) | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
}

// Two ways out: an unnamed growing tab is abandoned and Default is not run, while any other case
// offers the pane a commit and then runs Default. A nonzero m_nSkipCommits rules out the first
// way.
void CWhackTabCtrl::OnKillFocus(CWnd *) {
    auto *pane = dynamic_cast<CTabView *>(GetParent());
    if (pane && pane->m_nSkipCommits == 0 && pane->m_bGrowingTab && m_pDoc && m_pDoc->m_strNewButtonCaption.empty()) {
        // A new tab left without a name is dropped.
        pane->AbandonNewTab();
        return;
    }
    if (pane)
        pane->CommitNewButton(0);
    Default();
}

void CWhackTabCtrl::OnHelp() {
    if (CCorvaneApp *app = GetCorvaneApp())
        app->HtmlHelp(kHelpId, kHelpContext);
}

// --- Tab drags ----------------------------------------------------------------------------------------------

void CWhackTabCtrl::SetHoverBits(std::uint32_t set, std::uint32_t clear) {
    // Bits are set before others are cleared, so a bit passed in both masks ends up cleared.
    if (m_pDoc)
        m_pDoc->m_nHoverState = (m_pDoc->m_nHoverState | set) & ~clear;
}

void CWhackTabCtrl::ClearDropMark() {
    // The old rectangle must be invalidated before it is emptied, or the mark would stay on the
    // screen.
    InvalidateRect(&m_rcDropMark, FALSE);
    m_rcDropMark = RECT{};
    m_bDropMarkShown = FALSE;
}

void CWhackTabCtrl::PaintOverTabs(CDC &dc) {
    if (m_bDropMarkShown)
        dc.FrameRect(m_rcDropMark, GetSysColor(COLOR_HOTLIGHT));
}

void CWhackTabCtrl::OnLButtonDown(UINT, POINT point) {
    // Read before Default, so that it holds the tab that was current before this press.
    m_nSelAtPress = GetCurSel();
    // The row picks the pressed tab once this handler returns.
    Default();
    TCHITTESTINFO info;
    info.pt = point;
    // Both start at the same tab, or at -1 beside the tabs. A later difference between them is
    // what turns the press into a drag.
    m_nPressedTab = m_nHoverTab = HitTest(&info);
    ClearDropMark();
    if (m_pDoc) {
        m_pDoc->m_nDragKind = 0;
        m_pDoc->m_Drop.nDropKind = 0;
    }
    m_nDragState = 1;
}

void CWhackTabCtrl::OnMouseMove(UINT nFlags, POINT point) {
    if (m_pDoc) {
        m_pDoc->SetPaneUnderMouse(kPaneId);
        m_pDoc->SetPreviewHighlight(-1);
    }
    CTagTabCtrl::OnMouseMove(nFlags, point);
    // Any move without the left button resets the drag. This also ends state 4, which OnLButtonUp
    // leaves behind after a drop.
    if (!(nFlags & MK_LBUTTON)) {
        m_nPressedTab = m_nHoverTab = -1;
        m_nDragState = 0;
    } else if (m_nDragState == 0) {
        // The button is down but no press was noted here, for instance because it went down
        // elsewhere. The switch below arms the drag in this same move; with m_nPressedTab at -1 it
        // is refused once a tab is hit.
        m_nDragState = 1;
    }
    const std::uint32_t hover = m_pDoc ? m_pDoc->m_nHoverState : 0;
    switch (m_nDragState) {
    case 0:
        if (hover & (cvhover::kTabDrag | cvhover::kTabNoDrop))
            SetHoverBits(0, cvhover::kTabDrag | cvhover::kTabNoDrop);
        break;
    case 1:
        SetCapture();
        // Rows with several lines of tabs get no tab drag. State 2 is taken up further down in
        // this same call, not at the next move.
        m_nDragState = m_pDoc && m_pDoc->m_bMultiLineTabs ? 5 : 2;
        break;
    case 3: {
        // With the mouse captured, x can be negative. Clamped to 0, it still lies in the left
        // scroll zone of AutoScrollTabs and hits the first visible tab.
        const int x = std::max(0, static_cast<int>(point.x));
        LPARAM node = 0;
        // After a scroll the tabs have moved under the pointer, so the target is worked out at the
        // next move.
        if (!AutoScrollTabs(x, point.y))
            TrackDropTarget(x, point.y, FALSE, &node, FALSE);
        break;
    }
    default:
        break;
    }
    if (m_nDragState != 2)
        return;
    LPARAM node = 0;
    // A probe updates m_nHoverTab and may fill target fields, but draws no mark and does not have
    // the drop evaluated. The drag stays armed until the pointer reaches a different tab.
    TrackDropTarget(point.x, point.y, FALSE, &node, TRUE);
    if (m_nHoverTab == m_nPressedTab || m_nHoverTab < 0)
        return;
    if (m_nPressedTab == -1) {
        m_nDragState = 5;
        return;
    }
    HTREEITEM setItem = nullptr;
    LPARAM pressedNode = 0;
    GetTabNode(m_pDoc, m_nPressedTab, &setItem, nullptr, &pressedNode);
    if (!m_pDoc) {
        m_nDragState = 5;
        return;
    }
    CV_KWLIST_STRUCT_T &moves = m_pDoc->m_DraggedItems.items;
    m_pDoc->m_DraggedItems.Clear();
    // A tab without a node record or without a tree item can't be moved, so the press is refused
    // until the button comes up.
    if (IsNodeRecord(pressedNode) && setItem) {
        CvMarkup_ModifyKwList(&moves, static_cast<uintptr_t>(pressedNode), 1, CV_KW_APPEND, "bdab");
        m_nDragState = 3;
    } else {
        m_nDragState = 5;
    }
}

BOOL CWhackTabCtrl::TrackDropTarget(int x, int y, BOOL intoOnly, LPARAM *outNode, BOOL probe) {
    // Only the horizontal position chooses the tab, however high over the row the pointer is.
    TCHITTESTINFO info;
    // The top of the first tab replaces y, so a pointer above or below the row still finds a tab.
    // With intoOnly the real point counts.
    info.pt = POINT{x, y};
    RECT first;
    if (!intoOnly && GetItemRect(0, &first))
        info.pt.y = first.top;
    const int hit = HitTest(&info);
    if (hit < 0) {
        SetHoverBits(cvhover::kTabDrag | cvhover::kTabNoDrop, 0);
        return FALSE;
    }
    RECT r;
    GetItemRect(hit, &r);
    m_nHoverTab = hit;
    RECT mark{r.left - 1, r.top, r.left + 1, r.bottom};
    HTREEITEM setItem = nullptr;
    LPARAM node = 0;
    GetTabNode(m_pDoc, hit, &setItem, nullptr, &node);
    if (!m_pDoc)
        return FALSE;
    CCorvaneDoc::CvDropFields &drop = m_pDoc->m_Drop;
    if (info.flags & TCHT_ONITEM) {
        if (!IsNodeRecord(node)) {
            // The summary tab, or a tab that stands for a value: nothing goes there.
            ClearDropMark();
            m_pDoc->SetStatusText(u"");
            SetHoverBits(cvhover::kTabDrag | cvhover::kTabNoDrop, 0);
            return FALSE;
        }
        if (!setItem) {
            SetHoverBits(cvhover::kTabDrag | cvhover::kTabNoDrop, 0);
            return FALSE;
        }
        const std::uint32_t keyword = KeywordOf(node);
        // For a tab from 100 to 180 the quarter is 20: x up to 120 means before, from 160 on means
        // after, and between them into the tab.
        const int quarter = (r.right - r.left) / 4;
        if (!intoOnly && x <= r.left + quarter) {
            drop.nTargetKeyword = CvDbu_GetParentKW(keyword);
            drop.nDropPosition = CvDbE_GetDropPosition(keyword);
            drop.nNextSiblingKeyword = keyword;
            CTreeCtrl *tree = m_pDoc->m_pActiveTreeView ? &m_pDoc->m_pActiveTreeView->m_TreeCtrl : nullptr;
            drop.nPrevSiblingKeyword = PreviousSiblingKeyword(tree, setItem);
        } else if (!intoOnly && x >= r.right - quarter) {
            mark = RECT{r.right - 1, r.top, r.right + 1, r.bottom};
            drop.nTargetKeyword = CvDbu_GetParentKW(keyword);
            // Before and after give the same position, that of the tab under the pointer. The two
            // sibling fields tell them apart: here the tab is the previous sibling, in the branch
            // above the next one.
            drop.nDropPosition = CvDbE_GetDropPosition(keyword);
            drop.nPrevSiblingKeyword = keyword;
            drop.nNextSiblingKeyword = 0;
        } else {
            // The node is reported just for a drop into the tab; the caller's value stays as it
            // was for before and after.
            if (outNode)
                *outNode = node;
            drop.nTargetKeyword = keyword;
            drop.nDropPosition = drop.nPrevSiblingKeyword = drop.nNextSiblingKeyword = 0;
            mark = RECT{r.left + 1, r.top + 2, r.right - 2, r.bottom};
        }
    }
    if (probe)
        return TRUE;
    // An unchanged mark is not erased again, which avoids flicker while the pointer moves within
    // one zone. The old place is invalidated here, the new one at the end.
    if (!SameRect(mark, m_rcDropMark)) {
        InvalidateRect(&m_rcDropMark, TRUE);
        m_rcDropMark = mark;
    }
    drop.nDropKind = 1;
    drop.pDropTree = m_pDoc->m_pActiveTreeView ? &m_pDoc->m_pActiveTreeView->m_TreeCtrl : nullptr;
    m_pDoc->ProcessDrop(nullptr, nullptr, 0, 0, 3);
    if (m_nPressedTab != -1 && m_nPressedTab == m_nHoverTab) {
        // Over the dragged tab itself: the verdict shows, the mark does not.
        if (m_bDropMarkShown)
            InvalidateRect(&m_rcDropMark, TRUE);
        m_bDropMarkShown = FALSE;
        return TRUE;
    }
    SetHoverBits(cvhover::kTabDrag, cvhover::kTabNoDrop);
    m_bDropMarkShown = TRUE;
    InvalidateRect(&m_rcDropMark, FALSE);
    return TRUE;
}

BOOL CWhackTabCtrl::AutoScrollTabs(int x, int) {
    RECT scroller;
    // No scroller means there is nothing to scroll.
    if (!GetScrollerRect(&scroller))
        return FALSE;
    const int position = GetScrollerPos();
    int to = position;
    if (x <= 2) {
        if (position <= 0)
            return FALSE;
        // One tab per mouse move. At position 0 the left end returns FALSE and normal tracking
        // goes on. On the right, a scroller starting at 200 makes the zone begin at x = 195.
        to = position - 1;
    } else if (x + 5 >= scroller.left) {
        to = position + 1;
    } else {
        return FALSE;
    }
    // The mark is in client coordinates and would lie over the wrong tab once the row has moved.
    ClearDropMark();
    SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(to)), 0);
    return TRUE;
}

void CWhackTabCtrl::OnLButtonUp(UINT, POINT) {
    FocusCurrentTab();
    Default();
    if (m_nDragState == 3) {
        // ReleaseCapture sends WM_CAPTURECHANGED at once, while the state is still 3, so
        // OnCaptureChanged takes the mark off the screen. State 4 is set after that.
        if (GetCapture() == this)
            ReleaseCapture();
        m_nDragState = 4;
        // The pane drops the move list at the drop fields.
        if (CWnd *parent = GetParent())
            parent->PostMessage(WM_LBUTTONUP, 0, 0);
    } else if (m_nDragState != 0) {
        ReleaseCapture();
        m_nPressedTab = m_nHoverTab = -1;
        m_nDragState = 0;
    }
}

LRESULT CWhackTabCtrl::OnCaptureChanged(WPARAM, LPARAM) {
    // States 0 and 5 show no mark, so there is nothing to repaint.
    if (m_nDragState != 0 && m_nDragState != 5) {
        InvalidateRect(&m_rcDropMark, TRUE);
        m_bDropMarkShown = FALSE;
    }
    return 0;
}
