// CTagButton: the caption's width, the presses posted to the pane, the hover (tip, status text, picture
// highlight), what a click would do as hover-state bits, keys passed on, and the drop marks.
#include "controls/tag_button.h"

#include "cvmarkup/memory.h"
#include "cvstore/display_paths.h"
#include "cvstore/node_record.h"
#include "cvstore/string_properties.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <string>
#include <vector>

BEGIN_MESSAGE_MAP(CTagButton, CXButtonXP)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_KEYUP, OnKeyUp)
ON_WM_CHAR()
ON_WM_GETDLGCODE()
ON_WM_ERASEBKGND()
ON_WM_SHOWWINDOW()
ON_MESSAGE(WM_BUTTON_DROPPED, OnDropped)
END_MESSAGE_MAP()

namespace {

// Room beside the measured caption in the two measuring width modes.
constexpr int kMode2Margin = 35;
constexpr int kMode3Margin = 40;
constexpr int kNominalMargin = 45;
// A metadata tree's image index counts 115 images per node state.
constexpr int kStateBlock = 115;
// Parameter type of a choice among values.
constexpr int kChoiceParam = 12;
// An item's image index divided by kStateBlock yields one of these values, so their order must
// match the order of the image blocks.
constexpr int kBlack = 0, kGreen = 1, kBlue = 2, kYellow = 3, kRed = 4;
// The pane ids a button's grandparent answers when it is the tag bag or the TAP tab row.
constexpr int kTagBagPaneId = 678;
constexpr int kTapPaneId = 667;
// A classification that keeps the cursor as it is and ends the message at once.
constexpr std::uint32_t kKeepCursor = 0xFFFFFFFFu;

// Cuts plain spaces from both ends; tabs and other white space stay. The result is a view into the
// caller's text, so that text must outlive it. A text of nothing but spaces comes back empty.
std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return text;
}

// An item data word is either a pointer to a node record or a plain value such as 0 or 1. The
// check has to come before the cast, and callers take null to mean "not a node".
const perTreenode *NodeOf(LPARAM data) {
    return IsNodeRecord(data) ? reinterpret_cast<const perTreenode *>(data) : nullptr;
}

// ClassifyHover treats these node types as tabs to open or remove, except while the summary tab is
// current.
bool IsTabMaking(int type) {
    return type == CV_NT_TAB || type == CV_NT_BUTTONTAB || type == CV_NT_POINTER || type == 78 || type == 79;
}

bool ShiftDown() {
    return GetKeyState(VK_LSHIFT) < 0 || GetKeyState(VK_RSHIFT) < 0;
}

// Takes over a text block: copies the text, then frees the block, so the caller must not touch the
// pointer afterwards. Null gives an empty string and frees nothing.
std::u16string TakeText(char16_t *text) {
    std::u16string out = text ? std::u16string(text) : std::u16string();
    if (text) {
        void *block = text;
        CvMarkup_Free(&block);
    }
    return out;
}

} // namespace

// Shared by all tag buttons, so moving between two buttons of the same node does not write the
// status text again.
LPARAM CTagButton::s_lastHoveredNode = 0;

CTagButton::CTagButton() = default;

CTagButton::~CTagButton() {
    if (m_pOwnedText)
        CvMarkup_Free(&m_pOwnedText);
    // The path is the button's too: a pane only replaces it while the button lives.
    if (m_path) {
        void *block = m_path;
        CvMarkup_Free(&block);
        m_path = nullptr;
    }
}

// --- Caption and width ------------------------------------------------------------------------------------

int CTagButton::CaptionWidth(std::u16string_view caption, const CaptionLayout &layout) {
    const int n = static_cast<int>(caption.size());
    const int h = n / 2;
    // The caption counts as two lines when a line in the second font fits in half the button: at a
    // height of 48, a line of up to 24.
    const bool twoLines = layout.nSecondLineHeight <= layout.nButtonHeight / 2;
    const auto measure = [&](std::u16string_view text, int font) {
        return layout.measure ? layout.measure(text, font) : 0;
    };
    const auto space = [&](int i) { return caption[static_cast<std::size_t>(i)] == u' '; };
    // Mode 2 looks for the nearest space on each side of the middle and measures one line only.
    // "red apple tree" has 14 characters, so h is 7, r is 3 and f is 9. The left distance 4
    // exceeds the right distance 2, so the text before f, "red apple", is measured in font 1 and
    // 35 is added. A space at index 0 is no break, and without any break the whole caption is
    // measured.
    if (layout.nMode == 2) {
        if (!twoLines)
            return measure(caption, 1) + kMode2Margin;
        int r = -1, f = -1;
        for (int i = h - 1; i >= 0 && r < 0; --i)
            if (space(i))
                r = i;
        for (int i = h; i < n && f < 0; ++i)
            if (space(i))
                f = i;
        std::u16string_view line = caption;
        // The longer of the two lines; a tie goes to the earlier space.
        if (r > 0 && f > 0)
            line = h - r <= f - h ? caption.substr(static_cast<std::size_t>(r))
                                  : caption.substr(0, static_cast<std::size_t>(f));
        else if (r > 0)
            line = caption.substr(static_cast<std::size_t>(r));
        else if (f > 0)
            line = caption.substr(0, static_cast<std::size_t>(f));
        return measure(Trimmed(line), 1) + kMode2Margin;
    }
    if (layout.nMode == 3) {
        if (!twoLines)
            return measure(caption, 2) + kMode3Margin;
        // Mode 3 steps outwards from the middle, trying the left position before the right at each
        // distance. For "red apple tree" the search starts at 7 and stops at 9, giving "red apple"
        // and "tree". Both are measured in font 2, and the wider one plus 40 is the result. The
        // left index never falls below 1, so the first line is never empty.
        int at = -1;
        for (int i = 0; i < h && h - i >= 0 && h + i < n && at < 0; ++i)
            at = space(h - i) ? h - i : space(h + i) ? h + i : -1;
        if (at < 0)
            return measure(caption, 2) + kMode3Margin;
        const int first = measure(caption.substr(0, static_cast<std::size_t>(at)), 2);
        const int second = measure(caption.substr(static_cast<std::size_t>(at) + 1), 2);
        return std::max(first, second) + kMode3Margin;
    }
    // Every other mode ignores the caption's text: a nominal width of 40 gives 85.
    return layout.nNominalWidth + kNominalMargin;
}

void CTagButton::SetCaption(LPCWSTR text) {
    if (!text)
        return;
    // Fixed numbers stand in while no document is set, so a caption can be measured before the
    // owner fills in m_pDocument.
    const CvTagButtonMetrics metrics =
        m_pDocument ? m_pDocument->GetTagButtonMetrics() : CvTagButtonMetrics{48, 40, 0, 0, 3};
    const QFont first = GetWidget() ? GetWidget()->font() : QFont();
    const QFont second = m_pPressedFont ? *m_pPressedFont : first;
    CaptionLayout layout;
    layout.nMode = metrics.nWidthMode;
    layout.nNominalWidth = metrics.nButtonWidth;
    layout.nButtonHeight = metrics.nButtonHeight;
    layout.nSecondLineHeight = QFontMetrics(second).height();
    layout.measure = [&](std::u16string_view part, int font) {
        // A view into the caption need not end in a null character, while MeasureText takes a
        // plain pointer. The copy ends the part properly and keeps the count in step with it.
        const std::u16string copy(part);
        SIZE size{0, 0};
        MeasureText(font == 1 ? &first : &second, copy.c_str(), static_cast<int>(copy.size()), &size);
        return static_cast<int>(size.cx);
    };
    m_nWidth = CaptionWidth(text, layout);
    SetWindowText(text);
}

// With a null text or size nothing is written, so callers set the size beforehand, as SetCaption
// does with zeros. A null font measures with the font the device context already has.
void CTagButton::MeasureText(const QFont *font, LPCWSTR text, int count, SIZE *size) {
    if (!text || !size)
        return;
    CClientDC dc(this);
    if (font)
        dc.SelectFont(*font);
    dc.GetTextExtentPoint32W(text, count, size);
}

void CTagButton::HideAndRelease() {
    // The node data and path stay until the pane sets new ones. ClearPushedButtons stops at the
    // first button whose flag is off, so a button released in the middle of a pool ends that walk
    // early.
    m_bInUse = FALSE;
    ShowWindow(SW_HIDE);
}

// --- Drop marks and the tool ------------------------------------------------------------------------------

void CTagButton::DrawDropMark(int kind) {
    // Kinds outside 1 to 3 count as 0. Setting the mark that is already shown returns before the
    // repaint, so a drag can call this on every move.
    const int mark = kind >= 1 && kind <= 3 ? kind : 0;
    if (mark == m_nDropMark)
        return;
    m_nDropMark = mark;
    Invalidate(TRUE);
}

void CTagButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    // The base draws first, so that the mark lies on top of the button's face.
    CXButtonXP::DrawItem(lpDrawItemStruct);
    CDC *pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    QPainter *painter = pDC ? pDC->GetPainter() : nullptr;
    if (!painter || m_nDropMark == 0)
        return;
    const COLORREF color = GetSysColor(COLOR_GRADIENTACTIVECAPTION);
    RECT rc;
    GetClientRect(&rc);
    // Two frames, 3 and 4 pixels in from the edge, make one line two pixels thick.
    if (m_nDropMark == 1) {
        pDC->FrameRect(RECT{rc.left + 3, rc.top + 3, rc.right - 3, rc.bottom - 3}, color);
        pDC->FrameRect(RECT{rc.left + 4, rc.top + 4, rc.right - 4, rc.bottom - 4}, color);
        return;
    }
    const int mid = (rc.bottom - rc.top) / 2;
    // The point of the triangle faces the edge the dragged button goes to.
    const int tip = m_nDropMark == 2 ? rc.left + 4 : rc.right - 4;
    // In a button 100 wide, kind 2 has its tip at x 4 and its base at 8, and kind 3 has them at 96
    // and 92.
    const int base = m_nDropMark == 2 ? rc.left + 8 : rc.right - 8;
    painter->save();
    painter->setPen(QPen(cvgui::ToQColor(color), 1));
    painter->setBrush(cvgui::ToQColor(color));
    painter->drawPolygon(QPolygon({QPoint(base, mid - 4), QPoint(tip, mid), QPoint(base, mid + 4)}));
    painter->restore();
}

INT_PTR CTagButton::OnToolHitTest(POINT, void *pTI) const {
    if (auto *info = static_cast<TOOLINFOW *>(pTI)) {
        const CWnd *parent = GetParent();
        info->hwnd = parent ? parent->GetSafeHwnd() : nullptr;
        info->uId = reinterpret_cast<UINT_PTR>(GetSafeHwnd());
        // The id is a window handle here, and this flag tells the tooltip control to read it as
        // one.
        info->uFlags |= TTF_IDISHWND;
        info->lpszText = cvgui::TipTextCopy(GetWindowText());
    }
    return static_cast<INT_PTR>(GetDlgCtrlID());
}

// --- Presses ----------------------------------------------------------------------------------------------

void CTagButton::OnLButtonDown(UINT, POINT) {
    // The keys are read before the default handling, so that whatever the press sets off finds
    // them up to date.
    if (m_pDocument)
        m_pDocument->ReadTapModifierKeys();
    Default();
}

void CTagButton::OnLButtonUp(UINT nFlags, POINT) {
    if (!m_bHover) {
        // The press did not end over the button: it only ends a tab drag over the row.
        if (m_pDocument)
            m_pDocument->SetHoverState(m_pDocument->GetHoverState() & ~cvhover::kTabDrag);
        if (CWnd *parent = GetParent())
            parent->Invalidate(TRUE);
        Default();
        return;
    }
    if (m_pDocument && m_pDocument->GetTabDragState() == 5) {
        // The press on the tab row was refused; this release is its end, not a press of the button. The
        // button lets go of the press without reporting a click.
        m_pDocument->SetTabDragState(0);
        m_bLeftDown = FALSE;
        SendMessage(BM_SETSTATE, FALSE, 0);
        return;
    }
    if (m_pPane && m_nPressMsg) {
        // Stored before the post, because the pane handles the message later and then collects
        // them with TakeClickKeys. A click without keys stores 0, which differs from the empty
        // value that means no click is waiting.
        m_clickKeys = nFlags & (MK_CONTROL | MK_SHIFT);
        m_pPane->PostMessage(m_nPressMsg, static_cast<WPARAM>(m_nIndex), 0);
    }
    Default();
}

void CTagButton::OnLButtonDblClk(UINT, POINT) {
    if (m_pPane && m_nDoubleClickMsg)
        m_pPane->PostMessage(m_nDoubleClickMsg, static_cast<WPARAM>(m_nIndex), 0);
    Default();
}

void CTagButton::OnRButtonDown(UINT nFlags, POINT) {
    if (m_bHover) {
        // A button with node data just records the right press. One without drops its hover, flips
        // its toggle and repaints at once.
        if (m_nodeData) {
            m_bRightPressed = TRUE;
        } else {
            m_bHover = FALSE;
            m_bToggled = !m_bToggled;
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
    }
    // A right press while the left button is held posts nothing, so it cannot break into a press
    // or drag under way.
    if (!(nFlags & MK_LBUTTON) && m_pPane && m_nRightClickMsg)
        m_pPane->PostMessage(m_nRightClickMsg, static_cast<WPARAM>(m_nIndex), 0);
}

LRESULT CTagButton::OnDropped(WPARAM, LPARAM lParam) {
    // The drop is sent, not posted, so the TAP view has dealt with it before this returns. The
    // index tells it which button, and lParam passes through untouched.
    if (CWnd *tap = m_pDocument ? m_pDocument->GetTapView() : nullptr)
        tap->SendMessage(WM_BUTTON_DROPPED, static_cast<WPARAM>(m_nIndex), lParam);
    return 0;
}

// --- Keys -------------------------------------------------------------------------------------------------

UINT CTagButton::OnGetDlgCode() {
    // Without this flag a dialog would use arrows, Tab and Enter for its own navigation, and
    // OnKeyDown would not get them.
    return COddButton::OnGetDlgCode() | DLGC_WANTALLKEYS;
}

void CTagButton::PostKey(UINT message, UINT nChar, UINT nRepCnt) {
    constexpr UINT kLeft = 37, kDown = 40;
    // Codes 37 to 40 are the four arrows. Left (37) goes to m_pPane, Enter (13) to the TAP view. A
    // key whose target is null is dropped, not sent to the other one.
    CWnd *target = nChar >= kLeft && nChar <= kDown ? m_pPane : m_pDocument ? m_pDocument->GetTapView() : nullptr;
    if (target)
        target->PostMessage(message, static_cast<WPARAM>(nChar), static_cast<LPARAM>(nRepCnt));
}

void CTagButton::OnKeyDown(UINT nChar, UINT nRepCnt, UINT) {
    Default();
    PostKey(WM_KEYDOWN, nChar, nRepCnt);
}

LRESULT CTagButton::OnKeyUp(WPARAM wParam, LPARAM lParam) {
    Default();
    // This handler gets the raw message, so the repeat count is taken from the low word of lParam.
    // The scan code and the other key bits are not passed on.
    PostKey(WM_KEYUP, static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)));
    return 0;
}

// Unlike the other keys, a character is sent and not posted, so the pane has handled it on return.
// The lParam is rebuilt with the repeat count low and the flags high.
void CTagButton::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    // The pane's WM_CHAR entry hands it to the pane's typing hook.
    if (m_pPane)
        m_pPane->SendMessage(WM_CHAR, static_cast<WPARAM>(nChar),
                             MAKELPARAM(static_cast<WORD>(nRepCnt), static_cast<WORD>(nFlags)));
}

// --- Hover ------------------------------------------------------------------------------------------------

void CTagButton::OnMouseMove(UINT nFlags, POINT point) {
    if (m_pDocument) {
        CWnd *parent = GetParent();
        // The pane is the button's grandparent, with the scrolled window in between. Buttons in
        // other panes leave the record as it is.
        const int pane = PaneIdOf(parent ? parent->GetParent() : nullptr);
        if (pane == kTagBagPaneId || pane == kTapPaneId)
            m_pDocument->SetPaneUnderMouse(pane);
    }
    if (!(nFlags & MK_LBUTTON)) {
        // The cursor follows Shift even when the mouse does not move.
        const bool shift = ShiftDown();
        // The remembered flag gives one more cursor message after Shift is let go: the first move
        // without Shift still finds it set, clears it and posts, and the next move posts nothing.
        if (shift || m_bShiftSeen) {
            m_bShiftSeen = shift ? TRUE : FALSE;
            PostMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(GetSafeHwnd()),
                        MAKELPARAM(static_cast<WORD>(HTCLIENT), static_cast<WORD>(WM_MOUSEMOVE)));
        }
        if (m_nodeData == 0) {
            nFlags |= cvhover::kRecapitalize;
        } else {
            // The tip comes first, since RebuildTip may also work out the m_nHighlight that is
            // handed to the picture below.
            if (m_bTipStale)
                RebuildTip();
            ShowStatus();
            if (m_pDocument)
                m_pDocument->SetPreviewHighlight(m_nHighlight);
        }
    }
    CXButtonXP::OnMouseMove(nFlags, point);
}

void CTagButton::RebuildTip() {
    std::u16string tip;
    // The document's own tip is preferred, for a node record that is present in the current file's
    // tree. If it comes back empty, the tip is built from the node path instead.
    if (IsNodeRecord(m_nodeData) && m_hFileItem && m_pDocument)
        m_nHighlight = m_pDocument->MakeItemTagTip(m_nodeData, m_hFileItem, m_path, m_nPathLen, tip);
    if (tip.empty() && m_path && m_nPathLen > 0) {
        const std::string language = m_pDocument ? m_pDocument->GetInterfaceLanguage() : std::string("en");
        std::vector<perTreenode *> nodes;
        for (int i = 0; i < m_nPathLen; ++i)
            nodes.push_back(reinterpret_cast<perTreenode *>(m_path[i]));
        char16_t *made = nullptr;
        CvDbE_MakeNiceBtnPath(nodes.data(), m_nPathLen, &made, u'/', 1, language.c_str());
        const std::u16string path = TakeText(made);
        // For a value button the last path entry is the value and the one before it the parameter.
        // A path of one entry has no parameter and shows as the bare path.
        const perTreenode *param = m_nPathLen > 1 ? NodeOf(m_path[m_nPathLen - 2]) : nullptr;
        CTreeCtrl *tree = m_pDocument ? m_pDocument->GetFocusFileTree() : nullptr;
        const bool value = m_nodeData != 0 && !IsNodeRecord(m_nodeData);
        // Bag type 4 must be tested before the wider test for types above 1, which it would also
        // pass. With a path a/b, type 4 gives "a/b: " and the parent item's text, and the others
        // give a/b='x' for an item text x.
        if (value && param && param->param_type != 0 && param->bag_type == 4) {
            const HTREEITEM language = tree && m_hFileItem ? tree->GetParentItem(m_hFileItem) : nullptr;
            tip = path + u": " + (language ? tree->GetItemText(language) : std::u16string());
        } else if (value && param && param->param_type != 0 && param->bag_type > 1) {
            tip = path + u"='" + (tree && m_hFileItem ? tree->GetItemText(m_hFileItem) : std::u16string()) + u"'";
        } else {
            tip = path;
        }
    }
    SetTooltipText(&tip, TRUE);
    // Cleared even when the tip came out empty, so the work is not repeated on every move; a pane
    // must set the flag again after changing the node.
    m_bTipStale = FALSE;
}

void CTagButton::ShowStatus() {
    if (m_nodeData == s_lastHoveredNode)
        return;
    const perTreenode *node = NodeOf(m_nodeData);
    // Words that are no node record and have the lowest bit set, such as 1, show no status text.
    if (m_pDocument && (node || (m_nodeData & 1) == 0)) {
        CTreeCtrl *tree = m_pDocument->GetFocusFileTree();
        // An item in the file's tree shows its first child's text. The node's tooltip string is
        // used just for nodes the file does not have.
        if (m_hFileItem) {
            if (HTREEITEM child = tree ? tree->GetChildItem(m_hFileItem) : nullptr)
                m_pDocument->SetStatusText(tree->GetItemText(child).c_str());
        } else if (node) {
            const std::string language = m_pDocument->GetInterfaceLanguage();
            const std::u16string tip =
                TakeText(CvDbu_GetToolTipString(const_cast<perTreenode *>(node), language.c_str(), 0));
            if (!tip.empty())
                m_pDocument->SetStatusText(tip.c_str());
        }
    }
    // Recorded even if no text was shown, so the lookup is not tried again on each move over the
    // same node.
    s_lastHoveredNode = m_nodeData;
}

int CTagButton::ItemState(CTreeCtrl *tree, HTREEITEM item) {
    int image = 0, selected = 0;
    // A missing tree, item or image counts as black, the same as an item in the first block.
    if (!tree || !item || !tree->GetItemImage(item, image, selected))
        return kBlack;
    // Images 0 to 114 give 0 (black), 115 to 229 give 1 (green), and 460 gives 4 (red).
    return image / kStateBlock;
}

// The first test that matches decides, so their order is part of the result. The document must be
// set; OnSetCursor checks that before calling.
std::uint32_t CTagButton::ClassifyHover(BOOL bShift, BOOL bSummaryTab) const {
    const perTreenode *node = NodeOf(m_nodeData);
    const CvTapButtonState *tap = m_pDocument->GetTapButtonState();
    if (m_nPaneKind == kTagBagPane && ((tap && tap->m_bGrowingButton) || !node))
        return cvhover::kRecapitalize;
    // Shift is tested before the change flag, so it wins on a node that has both.
    if (node && node->param_type == 0 && bShift)
        return cvhover::kCapitalize;
    if (node && (node->change_flags & 0x20))
        return cvhover::kNoDrop;
    if (m_nodeData == 0) {
        if (m_nPaneKind == kTagBagPane)
            return cvhover::kNewTag;
        // With three navigation buttons, indexes 0 to 2 open and index 3 onwards taps.
        return m_nIndex < m_pDocument->GetNavigationButtonCount() ? cvhover::kOpen : cvhover::kTap;
    }
    CTreeCtrl *tree = m_pDocument->GetFocusFileTree();
    const HTREEITEM item = tree ? m_hFileItem : nullptr;
    const int state = ItemState(tree, item);
    const bool hasChild = item && tree->GetChildItem(item);
    if (m_nodeData == 1) {
        if (!item)
            return cvhover::kValue;
        return state == kBlack || state == kGreen ? cvhover::kValue : cvhover::kTap;
    }
    if (node && IsTabMaking(node->initial_node_type) && !bSummaryTab) {
        if (!item)
            return cvhover::kOpen;
        // A tab node in the file can be removed when it has no child and is neither yellow nor
        // red; otherwise a click opens it. While the summary tab is current, such nodes fall
        // through to the plain node rules below.
        return !hasChild && state != kYellow && state != kRed ? cvhover::kRemove : cvhover::kOpen;
    }
    if (node) {
        if (!item)
            return cvhover::kTap;
        if (state == kBlue || state == kYellow || state == kRed)
            return hasChild ? cvhover::kOpen : cvhover::kTap;
        // Just black and green items get this far. Parameters count as values, except a choice,
        // which is treated like an ordinary tag.
        if (node->param_type != 0 && node->param_type != kChoiceParam)
            return cvhover::kValue;
        return hasChild ? cvhover::kOpen : cvhover::kRemove;
    }
    if (m_pDocument->GetHoverState() & cvhover::kKeepSelected)
        return kKeepCursor;
    return cvhover::kTap;
}

BOOL CTagButton::OnSetCursor(CWnd *, UINT, UINT) {
    if (!m_pDocument)
        return static_cast<BOOL>(Default());
    if (m_pDocument->IsPreviewLoading()) {
        Default();
        return FALSE;
    }
    const BOOL summary = m_pDocument->IsSummaryTabCurrent();
    m_pDocument->ReadTapModifierKeys();
    const std::uint32_t bit = ClassifyHover(ShiftDown() ? TRUE : FALSE, summary);
    // The marker has all bits set, so it must be caught before the OR below, which would otherwise
    // switch on every hover bit.
    if (bit == kKeepCursor)
        return TRUE;
    m_pDocument->SetHoverState(m_pDocument->GetHoverState() | bit);
    return static_cast<BOOL>(Default());
}
