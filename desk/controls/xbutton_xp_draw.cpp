// CXButtonXP's painting: the themed or classic face, the icon, the caption with its match mark, and the
// focus frame. Qt paints the button off-screen already, so the face, icon and text appear at once.
#include "controls/theme_access.h"
#include "controls/xbutton_xp.h"

#include <cmath>

namespace {

// Paints the button from back to front: face, icon, caption, then the focus rectangle. DrawItem
// works out the pressed, themed and disabled flags once and passes them down, so the steps agree
// on one state. The text rectangle starts as the whole item, is narrowed by DrawIcon through
// PrepareImageRect, and then reaches DrawCaption, which is why the icon has to come before the
// caption. The hover, press, toggle and match flags are set by the mouse and focus code and only
// read here.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGradientEnd = RGB(200, 200, 216);
constexpr COLORREF kMatchGreen = RGB(0, 128, 0);

RECT Deflated(const RECT &rc, int by) {
    return RECT{rc.left + by, rc.top + by, rc.right - by, rc.bottom - by};
}

void Offset(RECT &rc, int dx, int dy) {
    rc.left += dx;
    rc.right += dx;
    rc.top += dy;
    rc.bottom += dy;
}

// Where the first line of a caption starts in the rectangle when the line is centred: the words that fit
// the width make the line.
LONG CentredLineStart(CDC *pDC, std::u16string_view caption, const RECT &rc) {
    // Measures with the font now selected in the DC, so the caller must still have the caption's
    // font selected. If not even the first word fits, the line stays the whole caption and the
    // result is the left edge.
    const LONG width = rc.right - rc.left;
    std::u16string_view line = caption;
    if (pDC->GetTextExtent(caption).cx > width) {
        std::size_t end = 0;
        for (std::size_t blank = caption.find(u' '); blank != std::u16string_view::npos;
             blank = caption.find(u' ', blank + 1)) {
            if (pDC->GetTextExtent(caption.substr(0, blank)).cx > width)
                break;
            end = blank;
        }
        if (end > 0)
            line = caption.substr(0, end);
    }
    return rc.left + std::max<LONG>(0, (width - pDC->GetTextExtent(line).cx) / 2);
}

} // namespace

void CXButtonXP::FillGradient(CDC *pDC, const RECT &rect, COLORREF from, COLORREF to, BOOL bVertical) {
    const LONG start = bVertical ? rect.top : rect.left;
    const LONG extent = bVertical ? rect.bottom - rect.top : rect.right - rect.left;
    if (extent <= 0)
        return;
    const double step = extent / 255.0;
    // The difference is taken in int because a channel may fall: from 255 to 200, band 254 gives
    // 255 - 54 = 201.
    auto channel = [](BYTE a, BYTE b, int i) {
        return static_cast<BYTE>(a + (static_cast<int>(b) - static_cast<int>(a)) * i / 255);
    };
    for (int i = 0; i < 255; ++i) {
        const LONG first = start + static_cast<LONG>(std::trunc(i * step));
        const LONG last = start + static_cast<LONG>(std::trunc((i + 1) * step));
        // With an extent below 255 many bands are less than a pixel and are skipped. At 20 pixels,
        // bands 0 to 11 start and end at 0, and band 12 is the first to paint. Neighbouring bands
        // share an edge, so no gap opens.
        if (last <= first)
            continue;
        const COLORREF colour =
            RGB(channel(GetRValue(from), GetRValue(to), i), channel(GetGValue(from), GetGValue(to), i),
                channel(GetBValue(from), GetBValue(to), i));
        const RECT band =
            bVertical ? RECT{rect.left, first, rect.right, last} : RECT{first, rect.top, last, rect.bottom};
        pDC->FillSolidRect(band, colour);
    }
}

void CXButtonXP::DrawPushFrame(CDC *pDC, const RECT &item, BOOL bPressed, UINT itemState) {
    UINT state = DFCS_BUTTONPUSH | (bPressed ? DFCS_PUSHED : DFCS_INACTIVE);
    // A plain button is drawn with bPressed FALSE, so its sunken edge comes from the item state
    // here, while its gradient keeps the raised direction.
    if (itemState & ODS_SELECTED)
        state |= DFCS_PUSHED;
    if (itemState & ODS_DISABLED)
        state |= DFCS_INACTIVE;
    pDC->DrawFrameControl(item, DFC_BUTTON, state);
    // Leaves the frame's edge visible: one pixel at the left and top, two at the right and bottom.
    const RECT inner{item.left + 1, item.top + 1, item.right - 2, item.bottom - 2};
    if (bPressed)
        FillGradient(pDC, inner, kGradientEnd, kWhite, TRUE);
    else
        FillGradient(pDC, inner, kWhite, kGradientEnd, TRUE);
}

// A focus frame 4 pixels inside the given horizontal bounds and the item's height. A toggle button asks
// with bounds 0 and 0, which leaves no room: the frame drawn around the focused button shows the focus.
void CXButtonXP::DrawInnerFocus(CDC *pDC, const RECT &item, int left, int right, UINT itemState) {
    if (!(itemState & ODS_FOCUS))
        return;
    const RECT frame{left + 4, item.top + 4, right - 4, item.bottom - 4};
    if (frame.right > frame.left && frame.bottom > frame.top)
        pDC->DrawFocusRect(frame);
}

// Places the icon and, when there is a caption, narrows text to the room beside it; without a
// caption text is left alone. In an item 100 wide from 0 with a 32-pixel icon, alignment 2 puts
// the icon at 63 and the text from 5 to 63; otherwise the icon is at 5 and the text runs from 42
// to 95.
void CXButtonXP::PrepareImageRect(BOOL bHasCaption, const RECT &item, RECT &text, BOOL bPressed, BOOL bThemed,
                                  RECT &icon) {
    const LONG width = item.right - item.left;
    const LONG height = item.bottom - item.top;
    icon = item;
    if (bHasCaption) {
        if (m_nIconAlign == 2) {
            icon.left = item.left + width - m_nIconWidth - 5;
            text.left = item.left + 5;
            text.right = item.left + width - m_nIconWidth - 5;
        } else {
            icon.left = item.left + 5;
            text.left = item.left + m_nIconWidth + 10;
            text.right = item.left + width - 5;
        }
    } else {
        icon.left = item.left + (width - m_nIconWidth) / 2;
    }
    icon.top = item.top + (height - m_nIconHeight) / 2;
    // The classic look moves the icon one pixel down and right when pressed; DrawCaption moves the
    // text equally, so the two stay together.
    if (bPressed && !bThemed)
        Offset(icon, 1, 1);
}

void CXButtonXP::DrawIcon(CDC *pDC, BOOL bHasCaption, const RECT &item, RECT &text, BOOL bPressed, BOOL bThemed,
                          BOOL bDisabled) {
    // Without an icon, text keeps the whole item for the caption.
    if (!m_hIcon)
        return;
    RECT icon;
    PrepareImageRect(bHasCaption, item, text, bPressed, bThemed, icon);
    pDC->DrawState(POINT{icon.left, icon.top}, SIZE{item.right - icon.left, item.bottom - icon.top}, m_hIcon,
                   DST_ICON | (bDisabled ? DSS_DISABLED : 0));
}

void CXButtonXP::DrawCaption(CDC *pDC, const RECT &item, RECT text, UINT format, BOOL bPressed, BOOL bThemed,
                             BOOL bDisabled) {
    const std::u16string caption = GetWindowText();
    if (caption.empty())
        return;
    if (bPressed && !bThemed)
        Offset(text, 1, 1);
    const QFont normal = pDC->GetFont();
    // The font must be chosen before measuring, since the wrapping and the match mark's position
    // depend on it. It is put back at the end.
    if (m_bPressedFontSwitch && bPressed && m_pPressedFont)
        pDC->SelectFont(*m_pPressedFont);
    // Word-wrapped text ignores DT_VCENTER, so the caption is measured and centred by hand: beside an
    // icon in its measured width, kept 6 pixels inside the item; alone in the whole width.
    RECT measured = text;
    pDC->DrawText(caption.c_str(), -1, &measured, format | DT_CALCRECT);
    if (m_hIcon) {
        measured.right = std::min(measured.right, item.right - 6);
        measured.bottom = std::min(measured.bottom, item.bottom - 6);
    } else {
        measured.left = text.left;
        measured.right = text.right;
    }
    // A caption 16 high in a text area 40 high moves down by 12.
    Offset(measured, 0, ((text.bottom - text.top) - (measured.bottom - measured.top)) / 2);
    text = measured;
    if (bDisabled) {
        // The engraved look: a highlight copy one pixel down and right, then the shadow copy,
        // which must come second to lie on top.
        RECT raised = text;
        Offset(raised, 1, 1);
        pDC->SetTextColor(GetSysColor(COLOR_3DHILIGHT));
        pDC->DrawText(caption.c_str(), -1, &raised, format);
        pDC->SetTextColor(GetSysColor(COLOR_3DSHADOW));
        pDC->DrawText(caption.c_str(), -1, &text, format);
    } else {
        pDC->SetTextColor(GetSysColor(COLOR_BTNTEXT));
        pDC->SetBkColor(GetSysColor(COLOR_BTNFACE));
        pDC->DrawText(caption.c_str(), -1, &text, format);
        const CvTapButtonState *tap = TapState();
        if (m_bMatchMark && tap) {
            // The typed text may have changed since the mark was set, so the count is limited to
            // the caption's length.
            const std::size_t n = std::min(tap->m_strTyped.size(), caption.size());
            // The prefix goes over the caption's first letters, also when the caption is centred.
            RECT over = text;
            UINT overFormat = format;
            if (format & DT_CENTER) {
                over.left = CentredLineStart(pDC, caption, text);
                // Left centred, the prefix alone would be centred by its own width and miss the
                // letters it should cover.
                overFormat &= ~DT_CENTER;
            }
            pDC->SetTextColor(kMatchGreen);
            pDC->DrawText(caption.c_str(), static_cast<int>(n), &over, overFormat);
        }
    }
    pDC->SelectFont(normal);
}

void CXButtonXP::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC *pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    if (!pDC)
        return;
    // The theme data is opened at the first draw, when the window exists, and kept. The choice
    // between toolbar and button look is read at that moment.
    if (m_bFirstDraw) {
        m_bFirstDraw = FALSE;
        if (CXThemeHelper::IsUsable()) {
            if (m_hTheme)
                g_xpStyle.CloseThemeData(m_hTheme);
            m_hTheme = g_xpStyle.OpenThemeData(GetSafeHwnd(), m_bToolbarLook ? u"Toolbar" : u"Button");
        }
    }
    const RECT item = lpDrawItemStruct->rcItem;
    const UINT state = lpDrawItemStruct->itemState;
    BOOL pressed = (state & ODS_SELECTED) ? TRUE : FALSE;
    // A toggle shows its kept state instead of the selected flag. While a press is held with the
    // mouse off the button, it shows the opposite: a toggled button is drawn raised.
    if (m_bIsToggle)
        pressed = (m_bLeftDown && !m_bHover) ? !m_bToggled : m_bToggled;
    const BOOL disabled = (state & ODS_DISABLED) ? TRUE : FALSE;
    const BOOL focused = (state & ODS_FOCUS) ? TRUE : FALSE;
    const BOOL showFocus = (state & ODS_NOFOCUSRECT) ? FALSE : TRUE;
    pDC->SetBkMode(TRANSPARENT);

    const BOOL themed = IsThemed();
    if (themed) {
        // The order sets the priority: pressed wins over hover, and hover over focus.
        const int face = pressed ? PBS_PRESSED : m_bHover ? PBS_HOT : focused ? PBS_DEFAULTED : PBS_NORMAL;
        g_xpStyle.DrawThemeBackground(m_hTheme, pDC->GetSafeHdc(), BP_PUSHBUTTON, face, &item, nullptr);
    } else {
        RECT rc = item;
        if (focused) {
            if (!(m_bIsToggle && pressed))
                pDC->FrameRect(rc, RGB(0, 0, 0));
            // The face shrinks by a pixel whenever focused, also for a pressed toggle that gets no
            // black frame.
            rc = Deflated(rc, 1);
        }
        if (m_bIsToggle) {
            DrawPushFrame(pDC, rc, pressed, state);
            DrawInnerFocus(pDC, rc, 0, 0, state);
        } else {
            pDC->FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
            DrawPushFrame(pDC, rc, FALSE, state);
        }
    }

    const BOOL hasCaption = !GetWindowText().empty();
    // An icon beside the caption makes the text left-aligned; DT_CENTER also tells DrawCaption to
    // work out where the match prefix starts.
    UINT format = (m_hIcon && (m_nIconAlign == 1 || m_nIconAlign == 2)) ? DT_LEFT : DT_CENTER;
    format |= DT_WORDBREAK | DT_VCENTER;
    RECT text = item;
    DrawIcon(pDC, hasCaption, item, text, pressed, themed, disabled);
    DrawCaption(pDC, item, text, format, pressed, themed, disabled);

    // A match mark shows the focus rectangle even when the item state asks for none.
    if (focused && (showFocus || m_bMatchMark))
        pDC->DrawFocusRect(Deflated(item, 3));
}
