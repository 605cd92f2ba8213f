// CXButtonXP: construction, the message map, presses and keys, icon, toggle, tool tip and focus loss.
#include "controls/xbutton_xp.h"

#include "controls/theme_access.h"

#include <QWidget>

// A push button that can also act as a toggle, with an icon and a tool tip. DefWindowProc sees
// presses and keys first: it keeps the pressed and toggled flags, sends BN_CLICKED to the parent
// itself and passes what it has not finished to COddButton. The icon and toggle setters change the
// state and repaint at once. The tool tip is created on first use, and PreTranslateMessage feeds
// it the button's messages.
BEGIN_MESSAGE_MAP(CXButtonXP, COddButton)
ON_WM_MOUSEMOVE()
ON_WM_ERASEBKGND()
ON_WM_KILLFOCUS()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
END_MESSAGE_MAP()

CXButtonXP::CXButtonXP() = default;

// The button owns its theme handle, icon and tool tip window, so all three are released here.
CXButtonXP::~CXButtonXP() {
    if (m_hTheme)
        g_xpStyle.CloseThemeData(m_hTheme);
    m_hTheme = nullptr;
    if (m_hIcon)
        DestroyIcon(m_hIcon);
    m_hIcon = nullptr;
    m_ToolTip.DestroyWindow();
}

void CXButtonXP::PreSubclassWindow() {
    COddButton::PreSubclassWindow();
    // Without tracking, Qt delivers mouse moves only while a button is held, and hovering would go
    // unnoticed.
    if (QWidget *widget = GetWidget())
        widget->setMouseTracking(true);
}

LRESULT CXButtonXP::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        // Arms the release: WM_LBUTTONUP sends a click only while this flag is set, so losing the
        // focus in between cancels it.
        m_bLeftDown = TRUE;
        if (m_bIsToggle) {
            m_bToggled = !m_bToggled;
            Invalidate(TRUE);
        }
        break;
    case WM_LBUTTONUP:
        if (m_bLeftDown) {
            m_bLeftDown = FALSE;
            // Released first, so that the base does not report the click a second time.
            SendMessage(BM_SETSTATE, FALSE, 0);
            if (CWnd *parent = GetParent())
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), BN_CLICKED),
                                    reinterpret_cast<LPARAM>(GetSafeHwnd()));
            if (m_bIsToggle) {
                // A press dragged off a toggle button undoes itself.
                POINT pt = CV_POINT_FROM(lParam);
                ClientToScreen(&pt);
                RECT rc;
                GetWindowRect(&rc);
                // The right and bottom edges lie outside: with rc.left 10 and rc.right 50, x = 49
                // keeps the toggle and x = 50 flips it back.
                if (pt.x < rc.left || pt.x >= rc.right || pt.y < rc.top || pt.y >= rc.bottom) {
                    m_bToggled = !m_bToggled;
                    Invalidate(TRUE);
                }
            }
        }
        break;
    case WM_CHAR:
        if (wParam == VK_RETURN) {
            if (m_bIsToggle) {
                m_bToggled = !m_bToggled;
                Invalidate(TRUE);
            } else {
                SendMessage(BM_SETSTATE, TRUE, 0);
            }
            if (CWnd *parent = GetParent())
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), BN_CLICKED),
                                    reinterpret_cast<LPARAM>(GetSafeHwnd()));
            // Qt's push button would click once more on Enter.
            return 0;
        }
        break;
    case WM_LBUTTONDBLCLK:
        // The second press of a double click neither flips the toggle nor sets m_bLeftDown, so its
        // release sends no further command from here.
        SendMessage(BM_SETSTATE, m_bIsToggle ? m_bToggled : TRUE, 0);
        return 0;
    case WM_GETDLGCODE: {
        // Tab moves the focus on; every other key is the button's.
        const auto *msg = reinterpret_cast<const MSG *>(lParam);
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_TAB))
            return 0;
        return DLGC_WANTALLKEYS;
    }
    case WM_THEMECHANGED:
        if (IsThemed()) {
            g_xpStyle.CloseThemeData(m_hTheme);
            // Cleared so that the destructor does not close the same handle again.
            m_hTheme = nullptr;
            m_bFirstDraw = TRUE;
        }
        break;
    default:
        break;
    }
    return COddButton::DefWindowProc(message, wParam, lParam);
}

BOOL CXButtonXP::IsThemed() {
    return m_hTheme && m_bEnableTheming && g_xpStyle.IsAppThemed();
}

// Takes ownership of the icon and destroys the previous one. The size falls back to 32 by 32 when
// the icon is null or reports no usable size.
void CXButtonXP::SetIcon(HICON hIcon, int nAlign) {
    if (m_hIcon)
        DestroyIcon(m_hIcon);
    m_hIcon = hIcon;
    m_nIconResource = 0;
    m_nIconAlign = nAlign;
    m_nIconWidth = 32;
    m_nIconHeight = 32;
    ICONINFO info;
    if (hIcon && GetIconInfo(hIcon, &info) && info.colorSize.cx > 0 && info.colorSize.cy > 0) {
        m_nIconWidth = info.colorSize.cx;
        m_nIconHeight = info.colorSize.cy;
    }
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

BOOL CXButtonXP::SetIconResource(WORD nID, int nAlign) {
    // A pane refills its buttons on every change; a shown button redrawn for an unchanged icon costs the
    // whole refill a synchronous paint.
    if (m_hIcon && nID && nID == m_nIconResource && nAlign == m_nIconAlign)
        return TRUE;
    HICON icon = LoadImageW(nullptr, MAKEINTRESOURCEW(nID), IMAGE_ICON, 0, 0, LR_CREATEDIBSECTION);
    if (!icon)
        return FALSE;
    SetIcon(icon, nAlign);
    // Set only after SetIcon, which resets it to 0; otherwise the check for an unchanged icon
    // would never match.
    m_nIconResource = nID;
    return TRUE;
}

void CXButtonXP::SetToggleState(BOOL bToggled) {
    // Compares truth values, so 1 and 2 count as the same state and cause no repaint.
    if ((m_bToggled != FALSE) == (bToggled != FALSE))
        return;
    m_bToggled = bToggled;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CXButtonXP::EnsureTooltip() {
    if (m_ToolTip.GetSafeHwnd())
        return;
    m_ToolTip.Create(this, 0);
    m_ToolTip.Activate(TRUE);
    m_ToolTip.SetMaxTipWidth(400);
}

// The first call adds the single tool, id 1, over the current client area; later calls replace
// only its text. A null text changes nothing, not even the activation.
void CXButtonXP::SetTooltipText(const std::u16string *text, BOOL bActivate) {
    if (!text)
        return;
    EnsureTooltip();
    if (m_ToolTip.GetToolCount() == 0) {
        RECT rc;
        GetClientRect(&rc);
        m_ToolTip.AddTool(this, text->c_str(), &rc, 1);
    }
    m_ToolTip.UpdateTipText(text->c_str(), this, 1);
    m_ToolTip.Activate(bActivate);
}

void CXButtonXP::UpdateTooltipRect(const RECT *rect, BOOL bActivate) {
    EnsureTooltip();
    if (rect) {
        // Only the size of the rectangle counts: {100, 20, 180, 45} becomes {0, 0, 80, 25}.
        const RECT tool{0, 0, rect->right - rect->left, rect->bottom - rect->top};
        m_ToolTip.SetToolRect(this, 1, &tool);
    }
    m_ToolTip.Activate(bActivate);
}

BOOL CXButtonXP::PreTranslateMessage(MSG *pMsg) {
    EnsureTooltip();
    m_ToolTip.RelayEvent(pMsg);
    return COddButton::PreTranslateMessage(pMsg);
}

void CXButtonXP::OnKillFocus(CWnd *pNewWnd) {
    if (m_bMatchMark)
        Invalidate(TRUE);
    m_bMatchMark = FALSE;
    // A release that arrives after the focus is gone then sends no click.
    m_bLeftDown = FALSE;
    m_bHover = FALSE;
    COddButton::OnKillFocus(pNewWnd);
}

LPARAM CXButtonXP::PointParam(POINT pt) {
    // Holds x in the low and y in the high 32 bits. The step through uint32 stops a negative x
    // from spilling its sign into y: (-1, 2) gives 0x00000002FFFFFFFF.
    return static_cast<LPARAM>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(pt.x)) |
                               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pt.y)) << 32));
}

// The inverse of PointParam: each half is cut out unsigned, then converted back to a signed
// coordinate.
POINT CXButtonXP::PointFromParam(LPARAM lParam) {
    const auto v = static_cast<std::uint64_t>(lParam);
    return POINT{static_cast<LONG>(static_cast<std::uint32_t>(v & 0xFFFFFFFFu)),
                 static_cast<LONG>(static_cast<std::uint32_t>(v >> 32))};
}
