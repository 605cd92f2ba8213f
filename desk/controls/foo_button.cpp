// FooButton: kinds, text styles, check groups, the mouse, and the painting of every kind.
#include "controls/foo_button.h"

#include "controls/xbutton_xp.h"
#include "cvplatformgui/popups.h"

#include <QAbstractButton>
#include <QPainter>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// The right part of a split button that a press may fall in.
constexpr int kDropDownZone = 18;
// The width of a window's caption buttons, which the check and radio marks are sized from.
constexpr int kCaptionButtonWidth = 18;
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The gradient runs from white down to this colour, or to the lighter one below while the mouse is
// over the button.
constexpr COLORREF kGradientEnd = RGB(200, 200, 216);
constexpr COLORREF kHoverGradientEnd = RGB(220, 220, 220);
constexpr COLORREF kLinkColour = RGB(0, 0, 224);
constexpr UINT kSingleLine = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
constexpr UINT kMultiLine = DT_WORDBREAK | DT_VCENTER | DT_WORD_ELLIPSIS;

// One row of kKinds per kind, found by its number, so the order of rows and fields is fixed. Kind
// 4, for example, is hot with a drop-down arrow, and kind 11 is the hyperlink.
struct KindFlags {
    bool flat, hot, dropDown, split, hyperlink, ownFont;
};
// Kinds 0 to 12.
constexpr KindFlags kKinds[] = {
    {true, false, false, false, false, false},  {false, false, false, false, false, false},
    {false, true, false, false, false, false},  {false, false, true, false, false, false},
    {false, true, true, false, false, false},   {false, false, false, true, false, false},
    {false, true, false, true, false, false},   {false, false, false, false, false, false},
    {false, true, false, false, false, false},  {false, false, false, false, false, false},
    {false, false, false, false, false, false}, {false, false, false, false, true, false},
    {false, false, false, false, false, true},
};

struct TextFlags {
    bool shown, centred, multiLine;
};
// Indexed by text style: 0 hides the text, 1 and 2 draw one line (left, centred), 3 and 4 wrap it
// (left, centred).
constexpr TextFlags kTextStyles[] = {
    {false, false, false}, {true, false, false}, {true, true, false}, {true, false, true}, {true, true, true},
};

// Wraps the CDC member in a plain function, so that it fits the pointer type the lookup returns.
BOOL PlainGradientFill(CDC *pDC, const RECT &rect, COLORREF from, COLORREF to, ULONG mode) {
    return pDC->GradientFill(rect, from, to, mode);
}

FooButton::GradientFillFn FindGradientFill() {
    return &PlainGradientFill;
}

// Shared by every button: the lookup, what it found while buttons exist, and the check groups.
FooButton::GradientLookup g_lookup = &FindGradientFill;
// Filled when the first button is constructed and cleared with the last one; while null,
// FillGradient uses CXButtonXP instead.
FooButton::GradientFillFn g_gradientFill = nullptr;
int g_instances = 0;
// Holds plain pointers and owns no button, so each one has to leave its group before it dies; the
// destructor sees to that.
std::map<std::u16string, std::vector<FooButton *>> g_groups;

// Drops a group once its last button has left; an unknown name is ignored.
void LeaveGroup(FooButton *button, const std::u16string &name) {
    auto it = g_groups.find(name);
    if (it == g_groups.end())
        return;
    std::erase(it->second, button);
    if (it->second.empty())
        g_groups.erase(it);
}

// Kinds 7 and 8 show their check in the push frame, 9 and 10 as a check or radio mark. SetCheck
// ignores every other kind.
bool IsCheckKind(int kind) {
    return kind >= 7 && kind <= 10;
}

} // namespace

BEGIN_MESSAGE_MAP(FooButton, CButton)
ON_WM_ERASEBKGND()
ON_WM_KILLFOCUS()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
END_MESSAGE_MAP()

FooButton::GradientLookup FooButton::SetGradientLookup(GradientLookup lookup) {
    // Returns the previous lookup so that the caller can put it back. The new one is first used
    // when a button is constructed while no other exists.
    return std::exchange(g_lookup, lookup);
}

BOOL FooButton::HasGradientFill() {
    return g_gradientFill != nullptr;
}

FooButton::FooButton() : m_crText(GetSysColor(COLOR_BTNTEXT)) {
    m_OwnFont.setFamily(QStringLiteral("Tahoma"));
    m_OwnFont.setPixelSize(14);
    m_OwnFont.setWeight(QFont::Bold);
    m_OwnFont.setStyleHint(QFont::SansSerif);
    if (g_instances++ == 0)
        g_gradientFill = g_lookup ? g_lookup() : nullptr;
}

// The group is left first, so no other button's SetCheck can reach this one afterwards. The window
// goes while the object is still a FooButton; in the base destructor its overrides would no longer
// apply.
FooButton::~FooButton() {
    if (!m_sGroupName.empty())
        LeaveGroup(this, m_sGroupName);
    if (--g_instances == 0) {
        g_groups.clear();
        g_gradientFill = nullptr;
    }
    if (GetWidget())
        DestroyWindow();
}

void FooButton::SetButtonKind(int nKind) {
    // The flags are cleared before the range check, so a number outside 0 to 12 ends with all of
    // them off and m_nKind unchanged.
    m_bFlat = m_bHot = m_bDropDown = m_bSplit = m_bHyperlink = m_bOwnFont = 0;
    if (nKind < 0 || nKind > 12)
        return;
    const KindFlags &flags = kKinds[nKind];
    m_bFlat = flags.flat;
    m_bHot = flags.hot;
    m_bDropDown = flags.dropDown;
    m_bSplit = flags.split;
    m_bHyperlink = flags.hyperlink;
    m_bOwnFont = flags.ownFont;
    m_nKind = nKind;
    // Only kinds 7 and 8 keep their check through this call. For 9 and 10, set the kind first and
    // the check afterwards.
    if (nKind != 7 && nKind != 8)
        m_bChecked = 0;
    Invalidate();
}

void FooButton::SetTextStyle(int nStyle) {
    // As with the kinds, a number out of range hides the text and keeps the old m_nTextStyle.
    m_bTextShown = m_bCentered = m_bMultiLine = 0;
    if (nStyle < 0 || nStyle > 4)
        return;
    m_bTextShown = kTextStyles[nStyle].shown;
    m_bCentered = kTextStyles[nStyle].centred;
    m_bMultiLine = kTextStyles[nStyle].multiLine;
    m_nTextStyle = nStyle;
    Invalidate();
}

// Leaving the old group first keeps a button in one group at most, and listed once even if the
// same name is set again. An empty name only leaves. Joining does not touch anyone's check.
void FooButton::SetGroupName(const std::u16string &name) {
    if (!m_sGroupName.empty())
        LeaveGroup(this, m_sGroupName);
    m_sGroupName = name;
    if (!name.empty())
        g_groups[name].push_back(this);
}

void FooButton::SetCheck(BOOL bChecked) {
    if (!IsCheckKind(m_nKind))
        return;
    m_bChecked = bChecked ? 1 : 0;
    Invalidate();
    // Only checking affects the group. The SetCheck(FALSE) calls below come back here and return,
    // so the recursion is one level deep.
    if (!m_bChecked || m_sGroupName.empty())
        return;
    auto it = g_groups.find(m_sGroupName);
    if (it == g_groups.end())
        return;
    // The loop runs over a copy, so its iterators stay valid should the group's own vector change
    // during a call. Members without a window are passed over and keep their check.
    const std::vector<FooButton *> others = it->second;
    for (FooButton *other : others)
        if (other != this && other->GetSafeHwnd() && other->m_bChecked)
            other->SetCheck(FALSE);
}

void FooButton::FillGradient(CDC *pDC, const RECT &rect, COLORREF from, COLORREF to, BOOL bVertical) {
    if (g_gradientFill)
        g_gradientFill(pDC, rect, from, to, bVertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
    else
        CXButtonXP::FillGradient(pDC, rect, from, to, bVertical);
}

// --- Messages ---------------------------------------------------------------------------------------------

// A button made with any type but a plain push button may be the dialog's default; it is drawn by us.
void FooButton::PreSubclassWindow() {
    // The type has to be read before ModifyStyle replaces it with BS_OWNERDRAW. A plain push
    // button's type is 0, so any other gives a non-zero result.
    if (GetStyle() & BS_TYPEMASK)
        m_bDefaultButton = 1;
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
    CButton::PreSubclassWindow();
    // Without tracking, Qt reports moves only while a mouse button is held, and neither the hover
    // look nor the hyperlink's cursor would work.
    if (QWidget *widget = GetWidget())
        widget->setMouseTracking(true);
}

// DrawItem sends this message too, with its CDC as the parameter, so the background has a single
// source. A null context skips the fill.
BOOL FooButton::OnEraseBkgnd(void *pDC) {
    if (auto *dc = static_cast<CDC *>(pDC)) {
        RECT client{};
        GetClientRect(&client);
        dc->FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    }
    return static_cast<BOOL>(Default());
}

// Losing or gaining the focus changes what DrawFocus and DrawDefaultFrame paint, hence the repaint
// in both handlers.
void FooButton::OnKillFocus(CWnd *pNewWnd) {
    Invalidate(TRUE);
    CButton::OnKillFocus(pNewWnd);
}

void FooButton::OnSetFocus(CWnd *pOldWnd) {
    Invalidate(TRUE);
    CButton::OnSetFocus(pOldWnd);
}

void FooButton::HitDropDown(POINT point) {
    RECT client{};
    GetClientRect(&client);
    // Only the horizontal position counts: with a client width of 100, x from 82 to 99 is the
    // arrow part. Kinds without a split clear the flag.
    m_bSplitPressed = m_bSplit && point.x >= client.right - kDropDownZone && point.x < client.right ? 1 : 0;
}

void FooButton::OnLButtonDown(UINT nFlags, POINT point) {
    // Set before the base handler runs, so that whatever it triggers already knows which part was
    // pressed.
    HitDropDown(point);
    CButton::OnLButtonDown(nFlags, point);
}

void FooButton::OnLButtonUp(UINT nFlags, POINT point) {
    RECT client{};
    GetClientRect(&client);
    const bool inside =
        point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom;
    // A radio button or a group member can only be switched on by a click, since another member's
    // check is what clears it; an ungrouped 7, 8 or 9 toggles. It happens before the base handler,
    // so code run from there finds the new state.
    if (IsCheckKind(m_nKind) && inside)
        SetCheck(m_nKind == 10 || !m_sGroupName.empty() ? TRUE : !m_bChecked);
    CButton::OnLButtonUp(nFlags, point);
    // Cleared only after the base handler, so code it runs can still tell a press on the arrow
    // from one on the face.
    m_bSplitPressed = 0;
    Invalidate();
}

void FooButton::OnMouseMove(UINT nFlags, POINT point) {
    // The leave notice comes on its own; the request only marks the hover.
    if (m_bHot && !m_bHoverTracked) {
        // The flag limits the repaint to the first move after entering; OnMouseLeave rearms it.
        m_bHoverTracked = TRUE;
        Invalidate();
    }
    // The cursor is asked for as the mouse moves.
    if (m_bHyperlink)
        SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(GetSafeHwnd()), MAKELPARAM(1, WM_MOUSEMOVE));
    CButton::OnMouseMove(nFlags, point);
}

// Gives a hyperlink its hand; OnMouseMove sends the message that leads here, and other kinds keep
// the cursor they have.
BOOL FooButton::OnSetCursor(CWnd *, UINT, UINT) {
    if (m_bHyperlink)
        ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return FALSE;
}

LRESULT FooButton::OnMouseLeave(WPARAM, LPARAM) {
    m_bHoverTracked = FALSE;
    // Leaving also drops a pressed arrow part; coming back does not restore it, only a new press
    // does.
    m_bSplitPressed = 0;
    Invalidate();
    return 0;
}

// --- Painting ---------------------------------------------------------------------------------------------

BOOL FooButton::IsPressedOffset(UINT itemState) const {
    // Whether the bitmap and text move one pixel down and right to look pressed. Marks show the
    // press themselves, flat buttons and links have no frame to sink, and a press on the arrow
    // part leaves the face at rest.
    return (itemState & ODS_SELECTED) && m_nKind != 9 && m_nKind != 10 && !m_bFlat && !m_bHyperlink && !m_bSplitPressed;
}

// Paints from back to front, so the order matters. textStart carries the next free x along: with
// item.left 0 and a 16-pixel icon, kind 9 puts the icon at 5 and gets 21 back, the mark runs from
// 26 to 39, and left-aligned text starts at 44.
void FooButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC *pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    const RECT item = lpDrawItemStruct->rcItem;
    const UINT state = lpDrawItemStruct->itemState;
    SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(pDC), 0);
    if (m_nKind != 9 && m_nKind != 10)
        DrawFrame(pDC, item, state);
    int textStart = item.left;
    if (m_nBitmapId)
        textStart = DrawBitmap(pDC, item, state);
    if (m_nKind == 9 || m_nKind == 10)
        textStart = DrawCheckBox(pDC, item, textStart, state);
    if (m_bDropDown || m_bSplit)
        DrawArrow(pDC, item, state);
    if (m_bTextShown)
        DrawText(pDC, item, textStart, state);
    DrawFocus(pDC, item, state);
    DrawDefaultFrame(pDC, item, state);
}

void FooButton::DrawFrame(CDC *pDC, const RECT &item, UINT itemState) {
    if (m_bFlat || m_bHyperlink)
        return;
    // A checked hot button takes the push frame, so its check stays visible when the mouse is
    // elsewhere.
    if (m_bHot && !m_bChecked)
        DrawHotFrame(pDC, item, itemState);
    else
        DrawPushFrame(pDC, item, itemState);
}

void FooButton::DrawPushFrame(CDC *pDC, const RECT &item, UINT itemState) {
    UINT state = DFCS_BUTTONPUSH;
    // A check wins over a press, and a press on the arrow part leaves the main face raised.
    if (m_bChecked)
        state |= DFCS_CHECKED;
    else if ((itemState & ODS_SELECTED) && !m_bSplitPressed)
        state |= DFCS_PUSHED;
    if (itemState & ODS_DISABLED)
        state |= DFCS_INACTIVE;
    pDC->DrawFrameControl(item, DFC_BUTTON, state);
    if (m_bGradient) {
        // The gradient stays inside the frame's edges: in a 100-pixel-wide item it covers x from 1
        // to 97.
        const RECT face{item.left + 1, item.top + 1, item.right - 2, item.bottom - 2};
        FillGradient(pDC, face, kWhite, m_bHoverTracked ? kHoverGradientEnd : kGradientEnd, TRUE);
    }
    if (m_bSplitPressed)
        DrawSplitPart(pDC, item);
}

void FooButton::DrawSplitPart(CDC *pDC, const RECT &item) {
    const RECT part{item.right - 15, item.top, item.right - 1, item.bottom};
    pDC->DrawFrameControl(part, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_CHECKED);
}

void FooButton::DrawHotFrame(CDC *pDC, const RECT &item, UINT itemState) {
    // With a gradient the full frame is drawn whether or not the mouse is over the button; without
    // one, the button has no frame until the mouse enters.
    if (m_bGradient) {
        DrawPushFrame(pDC, item, itemState);
        return;
    }
    if (!m_bHoverTracked)
        return;
    pDC->FillSolidRect(item, GetSysColor(m_bChecked ? COLOR_3DLIGHT : COLOR_BTNFACE));
    pDC->DrawEdge(item, (itemState & ODS_SELECTED) ? BDR_SUNKENOUTER : BDR_RAISEDOUTER, BF_RECT);
    if (m_bSplitPressed)
        DrawSplitPart(pDC, item);
}

// Returns the x just right of the image, or item.left when there is nothing to draw, so the text
// then starts as if no bitmap were set.
int FooButton::DrawBitmap(CDC *pDC, const RECT &item, UINT itemState) {
    const HICON icon = LoadImageW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(m_nBitmapId)), IMAGE_ICON, 0, 0, 0);
    QPainter *painter = pDC->GetPainter();
    if (!icon || !painter)
        return item.left;
    // The loop below reads each pixel as a 32-bit QRgb, which only holds in a format like this
    // one.
    QImage image = cvgui::IconImage(icon).convertToFormat(QImage::Format_ARGB32);
    DestroyIcon(icon);
    // The transparent colour is left out.
    const QRgb key = qRgb(GetRValue(m_crTransparent), GetGValue(m_crTransparent), GetBValue(m_crTransparent));
    // Alpha is left out of the comparison, and a match becomes 0, fully transparent. The embossed
    // drawing below relies on this alpha for the icon's outline.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[x] = 0;
    }
    const int width = item.right - item.left;
    const int height = item.bottom - item.top;
    // Beside a text or a mark the image keeps to the left; alone it is centred, so 32 pixels in a
    // width of 100 start at 34.
    int x = m_bTextShown || m_nKind == 9 || m_nKind == 10 ? item.left + 5 : item.left + (width - image.width()) / 2;
    int y = item.top + (height - image.height()) / 2;
    if (IsPressedOffset(itemState)) {
        ++x;
        ++y;
    }
    if (itemState & ODS_DISABLED) {
        // Embossed: the shape in light one pixel down and right, then in shadow.
        auto shape = [&image](COLORREF colour) {
            QImage out = image;
            QPainter p(&out);
            // SourceIn keeps the image's alpha and replaces its colours, which turns the icon into
            // a one-colour silhouette.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(out.rect(), QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
            return out;
        };
        painter->drawImage(x + 1, y + 1, shape(GetSysColor(COLOR_3DHILIGHT)));
        painter->drawImage(x, y, shape(GetSysColor(COLOR_3DSHADOW)));
    } else {
        painter->drawImage(x, y, image);
    }
    return x + image.width();
}

int FooButton::DrawCheckBox(CDC *pDC, const RECT &item, int textStart, UINT itemState) {
    // A mark of 13 pixels. The gap of 5 is left out when textStart is 0, and in an item 23 high
    // the mark starts 5 pixels down.
    const int side = kCaptionButtonWidth - 5;
    const int left = textStart + (textStart > 0 ? 5 : 0);
    const int top = item.top + (item.bottom - item.top - side) / 2;
    UINT state = m_nKind == 9 ? DFCS_BUTTONCHECK : DFCS_BUTTONRADIO;
    if (m_bChecked)
        state |= DFCS_CHECKED;
    if (itemState & ODS_SELECTED)
        state |= DFCS_PUSHED;
    if (itemState & ODS_DISABLED)
        state |= DFCS_INACTIVE;
    pDC->DrawFrameControl(RECT{left, top, left + side, top + side}, DFC_BUTTON, state);
    return left + side;
}

void FooButton::DrawArrow(CDC *pDC, const RECT &item, UINT itemState) {
    // In an item 100 by 22 the top row covers x from 90 to 94 at y = 14, and each further row is
    // one pixel shorter on both sides.
    int x = item.right - 10;
    int y = item.bottom - 8;
    if ((itemState & ODS_SELECTED) || m_bSplitPressed) {
        ++x;
        ++y;
    }
    const COLORREF colour = GetSysColor(m_bHyperlink                 ? COLOR_HOTLIGHT
                                        : (itemState & ODS_DISABLED) ? COLOR_GRAYTEXT
                                                                     : COLOR_BTNTEXT);
    // Rows of 5, 3 and 1 pixels.
    for (int row = 0; row < 3; ++row)
        pDC->FillSolidRect(x + row, y + row, 5 - 2 * row, 1, colour);
    // The divider is left out while the arrow part is pressed, because DrawSplitPart has drawn a
    // frame of its own there.
    if (m_bSplit && !m_bSplitPressed)
        pDC->DrawEdge(RECT{item.right - 15, item.top + 3, item.right - 13, item.bottom - 3}, BDR_SUNKENOUTER, BF_RECT);
}

void FooButton::DrawText(CDC *pDC, const RECT &item, int textStart, UINT itemState) {
    const std::u16string caption = GetWindowText();
    QFont font = m_bOwnFont ? m_OwnFont : pDC->GetFont();
    if (m_bHyperlink)
        font.setUnderline(true);
    pDC->SelectFont(font);
    RECT area{textStart + (m_bCentered ? 0 : 5), item.top,
              item.right - (m_bSplit      ? 12
                            : m_bDropDown ? 6
                                          : 0),
              item.bottom};
    // The bitmap, the mark or the arrow's margin may leave no room; then no text is drawn.
    if (area.right <= area.left)
        return;
    UINT format = m_bMultiLine ? kMultiLine : kSingleLine;
    if (m_bCentered)
        format |= DT_CENTER;
    // A centred text sits in the middle of the area (DT_CENTER); a word-wrapped one is measured over the
    // client area and its height centred, as DT_VCENTER centres single lines only.
    if (m_bMultiLine) {
        // DT_CALCRECT rewrites the rectangle it is given, so a copy is measured. Text 26 high in
        // an item of 40 starts 7 pixels down; text as high as the item or higher starts at its
        // top.
        RECT measured = item;
        pDC->DrawText(caption.c_str(), -1, &measured, format | DT_CALCRECT);
        const LONG textHeight = measured.bottom - measured.top;
        if (textHeight < item.bottom - item.top)
            area.top = item.top + (item.bottom - item.top - textHeight) / 2;
    }
    // Applied after the centring, which would otherwise overwrite the shifted top.
    if (IsPressedOffset(itemState)) {
        ++area.left;
        ++area.right;
        ++area.top;
        ++area.bottom;
    }
    // A transparent background lets the frame or gradient show between the letters.
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetBkColor(GetSysColor(COLOR_BTNFACE));
    if (itemState & ODS_DISABLED) {
        // Disabled text is a light copy one pixel down and right with the grey text over it, so
        // the light copy must come first. This look replaces the link and text colours.
        RECT shadow{area.left + 1, area.top + 1, area.right + 1, area.bottom + 1};
        pDC->SetTextColor(GetSysColor(COLOR_3DHILIGHT));
        pDC->DrawText(caption.c_str(), -1, &shadow, format);
        pDC->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    } else {
        pDC->SetTextColor(m_bHyperlink ? kLinkColour : m_crText);
    }
    pDC->DrawText(caption.c_str(), -1, &area, format);
}

void FooButton::DrawFocus(CDC *pDC, const RECT &item, UINT itemState) {
    // Flat and hot kinds show no focus, nor does any button whose focus style is 0 or less.
    if (m_bFlat || m_bHot || m_nFocusStyle <= 0 || !(itemState & ODS_FOCUS))
        return;
    const RECT inner{item.left + 4, item.top + 4, item.right - 4, item.bottom - 4};
    // The inset takes 8 pixels off each dimension, so a button of 8 pixels or less in either gets
    // no rectangle.
    if (inner.right > inner.left && inner.bottom > inner.top)
        pDC->DrawFocusRect(inner);
}

void FooButton::DrawDefaultFrame(CDC *pDC, const RECT &item, UINT itemState) {
    // Needs everything at once: kind 1, 3 or 5, focus style 2, the focus, and a type that
    // PreSubclassWindow took for a default button.
    if ((m_nKind != 1 && m_nKind != 3 && m_nKind != 5) || m_nFocusStyle != 2 || !(itemState & ODS_FOCUS) ||
        !m_bDefaultButton)
        return;
    const COLORREF dark = GetSysColor(COLOR_3DDKSHADOW);
    pDC->FrameRect(item, dark);
    const LONG l = item.left, t = item.top, r = item.right, b = item.bottom;
    if (itemState & ODS_SELECTED) {
        // Pressed, the button gets a second dark frame, one pixel short at the right and bottom,
        // in place of the raised edges below.
        pDC->FrameRect(RECT{l, t, r - 1, b - 1}, dark);
        return;
    }
    // In an item 100 by 30 the dark lines are column 98 and row 28, the light ones row 1 and
    // column 1, and the shadow is column 97 and row 27. The light lines stop short of the dark
    // ones, and the shadow starts at 2 to leave them whole.
    pDC->FillSolidRect(r - 2, t + 1, 1, b - t - 2, dark);
    pDC->FillSolidRect(l + 1, b - 2, r - l - 2, 1, dark);
    pDC->FillSolidRect(l + 1, t + 1, r - l - 3, 1, GetSysColor(COLOR_3DHILIGHT));
    pDC->FillSolidRect(l + 1, t + 1, 1, b - t - 3, GetSysColor(COLOR_3DHILIGHT));
    pDC->FillSolidRect(r - 3, t + 2, 1, b - t - 4, GetSysColor(COLOR_3DSHADOW));
    pDC->FillSolidRect(l + 2, b - 3, r - l - 4, 1, GetSysColor(COLOR_3DSHADOW));
}
