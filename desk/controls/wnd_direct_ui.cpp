// The grouped item list: groups and items, layout, painting in the five styles, the mouse, the wheel,
// the scroll bar and the item tips.
#include "controls/wnd_direct_ui.h"

#include "res/resources.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace {

// Text of captions and items: one line, vertically centred, cut with an ellipsis.
constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
constexpr int kMargin = 10;
constexpr int kImageSize = 16;
// The 16-pixel picture plus a gap of 4 before the text.
constexpr int kImageRoom = 20;
constexpr UINT kHitClient = 1;
// The pane-under-mouse id of a list whose parent is no pane.
constexpr int kOtherPane = 212;
// Only these three styles are tested for by number; a group of any other style, or of the themed
// one without a theme handle, is drawn by DrawRounded.
constexpr int kPlainStyle = 2;
constexpr int kFramedStyle = 3;
constexpr int kThemedStyle = 4;

// Scroll bar requests of WM_VSCROLL.
enum ScrollCode : WORD {
    kLineUp = 0,
    kLineDown = 1,
    kPageUp = 2,
    kPageDown = 3,
    kThumbPosition = 4,
    kThumbTrack = 5,
    kTop = 6,
    kBottom = 7,
    kEndScroll = 8,
};

using cvgui::ToQColor;

bool IsEmpty(const RECT &rc) {
    return rc.right <= rc.left || rc.bottom <= rc.top;
}

// Right and bottom are exclusive, so a point on the border of two adjoining rectangles belongs to
// just one of them.
bool Contains(const RECT &rc, POINT pt) {
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

QFont CaptionFont(const QFont &base) {
    QFont bold = base;
    bold.setBold(true);
    return bold;
}

void Line(QPainter *p, COLORREF colour, int x1, int y1, int x2, int y2) {
    p->setPen(QPen(ToQColor(colour), 1));
    p->drawLine(x1, y1, x2, y2);
}

// A group caption: bold, in the colour, over what is already drawn.
void DrawCaption(CDC &dc, const std::u16string &text, RECT rc, COLORREF colour) {
    // Font, colour and mode are put back at the end, because the same device context goes on to
    // draw the items.
    const QFont oldFont = dc.GetFont();
    dc.SelectFont(CaptionFont(oldFont));
    const COLORREF oldColour = dc.SetTextColor(colour);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text.c_str(), -1, &rc, kTextFormat);
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldColour);
    dc.SelectFont(oldFont);
}

// Two strokes from the centre 4 pixels aside and 4 down (pointing up while expanded) or up, and the same
// 3 pixels further along.
void DrawChevron(CDC &dc, const RECT &box, bool expanded, COLORREF colour) {
    QPainter *p = dc.GetPainter();
    if (!p)
        return;
    const int cx = (box.left + box.right) / 2;
    const int cy = (box.top + box.bottom) / 2;
    const int dir = expanded ? 1 : -1;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // With cy at 10, an expanded chevron has its tips at 12 and 9 and its ends at 16 and 13; a
    // collapsed one has tips at 8 and 11 and ends at 4 and 7.
    for (int shift : {0, 3}) {
        const int y = expanded ? cy - shift + 2 : cy + shift - 2;
        Line(p, colour, cx, y, cx - 4, y + 4 * dir);
        Line(p, colour, cx, y, cx + 4, y + 4 * dir);
    }
    p->restore();
}

} // namespace

COLORREF LightenColor(COLORREF clr, double t) {
    if (t <= 0.0 || t > 1.0)
        return clr;
    auto lift = [t](BYTE c) { return static_cast<BYTE>(c + (255 - c) * t); };
    return RGB(lift(GetRValue(clr)), lift(GetGValue(clr)), lift(GetBValue(clr)));
}

// --- Items ----------------------------------------------------------------------------------------------

CDirectUIItem::CDirectUIItem(std::u16string caption, std::u16string tipText, UINT toolId, int itemData, UINT commandId,
                             int linkId)
    : m_strCaption(std::move(caption)), m_strTipText(std::move(tipText)), m_nCommandId(commandId), m_nToolId(toolId),
      m_nLinkId(linkId), m_nItemData(itemData), m_hLinkCursor(LoadCursorW(nullptr, IDC_HAND)) {}

// An item that was added to a window signs off there: its tip is removed and the window drops its
// pointers to it. The owner must therefore still be intact when its items die. An item that never
// got an owner has nothing to undo.
CDirectUIItem::~CDirectUIItem() {
    if (!m_pOwner)
        return;
    if (m_bToolAdded)
        m_pOwner->DeleteItemTip(m_nToolId);
    m_pOwner->ForgetItem(this);
}

HCURSOR CDirectUIItem::GetCursor() {
    return m_hLinkCursor;
}

BOOL CDirectUIItem::OnButtonUp(int, int, int, int) {
    // Posted, not sent, so the command runs after the mouse handling has returned and may then
    // change or remove items. The FALSE below says that no repaint is needed.
    if (CWnd *main = AfxGetMainWnd())
        main->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nCommandId), 0), 0);
    return FALSE;
}

BOOL CDirectUIItem::OnButtonDown(int, int, int, int) {
    return FALSE;
}

// The results of these two mouse hooks tell OnMouseMove whether to repaint; TRUE is needed here
// because the underline and the colour follow kHot.
BOOL CDirectUIItem::OnMouseLeave(int, int, int, int) {
    m_nFlags &= ~kHot;
    return TRUE;
}

BOOL CDirectUIItem::OnMouseEnter(int, int, int, int) {
    m_nFlags |= kHot;
    return TRUE;
}

BOOL CDirectUIItem::Enable(BOOL bEnable) {
    // Both sides are reduced to bool, since a BOOL may be any non-zero value. FALSE means that the
    // state was already as asked.
    if ((bEnable != FALSE) == (IsEnabled() != FALSE))
        return FALSE;
    // Enabling resets all flags, so a hot mark goes together with the disabled one. Nothing is
    // repainted here; the TRUE tells the caller that the look has changed.
    if (bEnable)
        m_nFlags = 0;
    else
        m_nFlags |= kDisabled;
    return TRUE;
}

// Finds the picture by counting the commands before the item's own, skipping the zero entries, for
// which LoadImages adds no picture. With commands 10, 0, 20 an item of command 20 gets picture 1.
// A command that is not listed leaves -1, no picture.
void CDirectUIItem::UpdateImage(const std::vector<UINT> &toolbarCommands) {
    m_nImage = -1;
    int picture = 0;
    for (UINT id : toolbarCommands) {
        if (id == 0)
            continue;
        if (id == m_nCommandId) {
            m_nImage = picture;
            return;
        }
        ++picture;
    }
}

// The point is in content coordinates, with the scroll position already added, as m_rcItem is.
// Draw sets that rectangle, so an item is hit where it was last painted; a disabled item is never
// hit.
BOOL CDirectUIItem::HitTest(POINT point) const {
    return IsEnabled() && Contains(m_rcItem, point);
}

int CDirectUIItem::GetHeight(CDC &, int, HTHEME) {
    // A negative height means not computed yet. The row is the menu size plus an eighth: 16 gives
    // 18.
    if (m_nHeight < 0)
        m_nHeight = MulDiv(GetSystemMetrics(SM_CYMENUSIZE), 9, 8);
    return m_nHeight;
}

// Drops the cached height with the old text. Marking the group for layout and repainting are left
// to the caller.
void CDirectUIItem::SetText(const std::u16string &text) {
    m_strCaption = text;
    m_nHeight = -1;
}

void CDirectUIItem::Draw(CDC &dc, const RECT &rc, CImageList *images, int style, HTHEME theme, int scrollPos,
                         CWndDirectUI *owner) {
    // The themed style without a theme handle counts as not themed, so that it is drawn with the
    // classic colours and margins.
    const bool themed = style == kThemedStyle && theme;
    const bool hot = IsHot();
    RECT row = rc;
    // Themed rows arrive already narrowed to the theme's content rectangle, and the plain style
    // uses the full width.
    if (!themed && style != kPlainStyle) {
        row.left += kMargin;
        row.right -= kMargin;
    }
    RECT text = row;
    // The plain style keeps the picture's room even for an item without one, so that its texts
    // line up.
    if (style == kPlainStyle || m_nImage >= 0)
        text.left += kImageRoom;
    const QFont oldFont = dc.GetFont();
    COLORREF colour;
    // The order sets the precedence: disabled wins over everything, then the plain style, so that
    // a hot plain item differs by its underline alone.
    if (!IsEnabled())
        colour = GetSysColor(COLOR_GRAYTEXT);
    else if (style == kPlainStyle)
        colour = LightenColor(GetSysColor(COLOR_HIGHLIGHT), 0.15);
    else if (hot && !themed)
        colour = GetSysColor(COLOR_HIGHLIGHT);
    else
        colour = LightenColor(GetSysColor(COLOR_WINDOWTEXT), 0.15);

    // The drawn text's extent is what the mouse hits.
    RECT extent = text;
    // The text is measured by the same kind of call that draws it below, theme or plain, so the
    // hit area fits what is seen.
    if (themed && IsEnabled()) {
        GetThemeTextExtent(theme, &dc, EBP_NORMALGROUPBACKGROUND, 0, m_strCaption.c_str(), -1, kTextFormat, &text,
                           &extent);
    } else {
        if (themed) {
            // A disabled themed item keeps the theme's font in the grey text colour.
            LOGFONTW lf;
            // lf is not initialised, so it may be read only after S_OK.
            if (GetThemeFont(theme, &dc, EBP_NORMALGROUPBACKGROUND, 0, TMT_FONT, &lf) == S_OK)
                dc.SelectFont(cvgui::FontFromLogFont(lf));
        }
        // DT_CALCRECT measures without drawing and writes the size into extent.
        dc.DrawText(m_strCaption.c_str(), -1, &extent, kTextFormat | DT_CALCRECT);
    }
    // Taken before extent.top moves. In a row from 0 to 24 a text 14 high ends up from 5 to 19;
    // its width is cut at the row's right edge, since a long text is drawn with an ellipsis.
    const LONG textHeight = extent.bottom - extent.top;
    extent.right = std::min(extent.right, text.right);
    extent.top = text.top + (text.bottom - text.top - textHeight) / 2;
    extent.bottom = extent.top + textHeight;
    m_rcItem = extent;

    if (themed && IsEnabled()) {
        DrawThemeText(theme, &dc, EBP_NORMALGROUPBACKGROUND, 0, m_strCaption.c_str(), -1, kTextFormat, 1, &text);
    } else {
        const COLORREF oldColour = dc.SetTextColor(colour);
        const int oldMode = dc.SetBkMode(TRANSPARENT);
        dc.DrawText(m_strCaption.c_str(), -1, &text, kTextFormat);
        dc.SetBkMode(oldMode);
        dc.SetTextColor(oldColour);
    }
    // Also undoes the theme font that a disabled themed item may have selected.
    dc.SelectFont(oldFont);

    // The index is checked against the list because LoadImages may have put a shorter list in
    // place without renumbering the items.
    if (images && m_nImage >= 0 && m_nImage < images->GetImageCount() && dc.GetPainter()) {
        const QIcon icon = images->GetIcon(m_nImage);
        // Centred in the full row; sideways the picture sits in the room left free before the
        // text.
        const int top = rc.top + (rc.bottom - rc.top - kImageSize) / 2;
        icon.paint(dc.GetPainter(), QRect(text.left - kImageRoom, top, kImageSize, kImageSize), Qt::AlignCenter,
                   hot && style != kPlainStyle ? QIcon::Selected : QIcon::Normal);
    }
    // Underlines just the text's extent, which is also the area that reacts to the mouse.
    if (hot && IsEnabled() && dc.GetPainter())
        Line(dc.GetPainter(), themed ? GetSysColor(COLOR_HIGHLIGHT) : colour, extent.left, extent.bottom - 1,
             extent.right, extent.bottom - 1);

    // The tip is registered at the first drawing that yields a non-empty rectangle, as the place
    // is not known earlier, and just once. Tool rectangles are in client coordinates: an item at
    // 300 in a list scrolled by 120 gets its tool at 180. Later moves are followed by
    // UpdateTipRects.
    if (m_nToolId != 0 && owner && !m_bToolAdded && !IsEmpty(m_rcItem)) {
        RECT tool = m_rcItem;
        tool.top -= scrollPos;
        tool.bottom -= scrollPos;
        owner->EnsureToolTip().AddTool(owner, LPSTR_TEXTCALLBACKW, &tool, m_nToolId);
        m_bToolAdded = true;
    }
}

// --- Groups ---------------------------------------------------------------------------------------------

CDirectUIGroup::CDirectUIGroup(CImageList *images, std::u16string caption, const int *style)
    : m_pImages(images), m_strCaption(std::move(caption)), m_pStyle(style) {}

CDirectUIGroup::~CDirectUIGroup() = default;

// The pointer stays owned by the group; an index out of range gives null.
CDirectUIItem *CDirectUIGroup::GetItem(int index) const {
    if (index < 0 || index >= GetItemCount())
        return nullptr;
    return m_items[static_cast<std::size_t>(index)].get();
}

// Takes ownership. The new height counts from the next Layout.
void CDirectUIGroup::AddItem(std::unique_ptr<CDirectUIItem> item) {
    m_items.push_back(std::move(item));
    m_bNeedsLayout = TRUE;
}

BOOL CDirectUIGroup::RemoveItem(CDirectUIItem *item) {
    auto it = std::find_if(m_items.begin(), m_items.end(), [item](const auto &p) { return p.get() == item; });
    // Erasing destroys the item, and its destructor clears the window's pointers to it. The answer
    // is TRUE even when the item is not in this group.
    if (it != m_items.end())
        m_items.erase(it);
    m_bNeedsLayout = TRUE;
    return TRUE;
}

void CDirectUIGroup::RemoveAllItems() {
    m_items.clear();
    m_bNeedsLayout = TRUE;
}

int CDirectUIGroup::HeaderHeight(HTHEME theme) const {
    // With a caption height of 20 the themed header takes 30 and the others 20.
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    // Laid out as tall as it is drawn, so the last item stays inside the group.
    return *m_pStyle == kThemedStyle && theme ? MulDiv(caption, 12, 8) : caption;
}

// Adds up the header and, unless collapsed, the rows: a caption of 20 and three rows of 18 make
// 74, or 20 when collapsed. The sum is kept until m_bNeedsLayout is set again, so whatever changes
// the rows, the collapsed state or the style has to set it.
void CDirectUIGroup::Layout(CDC &dc, HTHEME theme) {
    if (!m_bNeedsLayout)
        return;
    m_nHeight = HeaderHeight(theme);
    if (!m_bCollapsed) {
        for (const auto &item : m_items)
            m_nHeight += item->GetHeight(dc, *m_pStyle, theme);
    }
    m_bNeedsLayout = FALSE;
}

CDirectUIItem *CDirectUIGroup::HitTest(POINT point) const {
    // Items of a collapsed group keep the rectangles of their last drawing and would otherwise
    // still be hit there.
    if (m_bCollapsed)
        return nullptr;
    for (const auto &item : m_items) {
        if (item->HitTest(point))
            return item.get();
    }
    return nullptr;
}

void CDirectUIGroup::Draw(CDC &dc, const RECT &rc, HTHEME theme, int scrollPos, CWndDirectUI *owner) {
    // Does nothing when OnPaint has just laid the group out.
    Layout(dc, theme);
    const int style = *m_pStyle;
    // The style's function draws header and body, sets m_rcExpander and narrows this to the area
    // for the rows.
    RECT items = rc;
    if (style == kThemedStyle && theme)
        DrawThemed(dc, rc, theme, items);
    else if (style == kFramedStyle)
        DrawFramed(dc, rc, items);
    else if (style == kPlainStyle)
        DrawPlain(dc, rc, items);
    else
        DrawRounded(dc, rc, items);
    // The whole header band up to the expander's right edge toggles the group.
    if (!IsEmpty(m_rcExpander))
        m_rcExpander.left = rc.left;
    if (m_bCollapsed)
        return;
    // Rows are stacked by the same GetHeight that Layout summed, which keeps them inside the box.
    LONG top = items.top;
    for (const auto &item : m_items) {
        const int height = item->GetHeight(dc, style, theme);
        const RECT row{items.left, top, items.right, top + height};
        item->Draw(dc, row, m_pImages, style, theme, scrollPos, owner);
        top += height;
    }
}

void CDirectUIGroup::DrawThemed(CDC &dc, const RECT &rc, HTHEME theme, RECT &items) {
    const int c = GetSystemMetrics(SM_CYCAPTION);
    const RECT header{rc.left, rc.top, rc.right, rc.top + HeaderHeight(theme)};
    DrawThemeBackground(theme, &dc, EBP_NORMALGROUPHEAD, 0, &header, nullptr);
    RECT content = header;
    GetThemeBackgroundContentRect(theme, &dc, EBP_NORMALGROUPHEAD, 0, &header, &content);
    const int side = c - 4;
    // With a caption height of 20 the side is 16, so the button reaches from 21 to 5 pixels before
    // the right edge. The rectangle also serves OnMouseMove for its hit test.
    m_rcExpander = RECT{header.right - 5 - side, header.top + 2, header.right - 5, header.top + 2 + side};
    // Ends the caption 2 pixels before the button, so a long one gets its ellipsis there.
    content.right = std::min(content.right, m_rcExpander.left - 2);
    DrawThemeText(theme, &dc, EBP_NORMALGROUPHEAD, 0, m_strCaption.c_str(), -1, kTextFormat, 0, &content);
    // The part is named for what a click would do: a collapsed group shows the expand button.
    // State 2 is the hot one, 1 the normal one.
    DrawThemeBackground(theme, &dc, m_bCollapsed ? EBP_NORMALGROUPEXPAND : EBP_NORMALGROUPCOLLAPSE,
                        (m_nFlags & kExpanderHot) ? 2 : 1, &m_rcExpander, nullptr);
    if (m_bCollapsed)
        return;
    const RECT body{rc.left, header.bottom - 1, rc.right, rc.bottom};
    DrawThemeBackground(theme, &dc, EBP_NORMALGROUPBACKGROUND, 0, &body, nullptr);
    RECT margins = header;
    // Only the left and right of the answer are used, for the side margins of the rows, so the
    // header's rectangle will do for asking.
    GetThemeBackgroundContentRect(theme, &dc, EBP_NORMALGROUPBACKGROUND, 0, &header, &margins);
    items = RECT{margins.left, header.bottom, margins.right, rc.bottom};
}

void CDirectUIGroup::DrawRounded(CDC &dc, const RECT &rc, RECT &items) {
    QPainter *p = dc.GetPainter();
    const int c = GetSystemMetrics(SM_CYCAPTION);
    const bool hot = (m_nFlags & kExpanderHot) != 0;
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF light = LightenColor(highlight, 0.85);
    const RECT header{rc.left, rc.top, rc.right, rc.top + c};
    // The body starts on the header's last pixel row and is drawn first, so the header covers the
    // upper edge of its frame.
    if (!m_bCollapsed) {
        const RECT body{rc.left, header.bottom - 1, rc.right, rc.bottom};
        dc.FillSolidRect(body, light);
        dc.FrameRect(body, highlight);
    }
    if (p) {
        // Curved top corners: quarter circles of 10 by 10 pixels.
        QPainterPath path;
        // The shape is 5 pixels taller than the header and clipped to it, so its lower round
        // corners are cut off and the header meets the body with a straight edge.
        path.addRoundedRect(QRectF(header.left, header.top, header.right - header.left, c + 5), 5, 5);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setClipRect(QRect(header.left, header.top, header.right - header.left, c));
        p->fillPath(path, ToQColor(highlight));
        p->restore();
    }
    const int diameter = c - 8;
    // Set even without a painter, since the hit test depends on it. A caption height of 20 gives a
    // circle of 12 with 4 pixels free above and below.
    m_rcExpander = RECT{header.right - 5 - diameter, header.top + 4, header.right - 5, header.top + 4 + diameter};
    if (p) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(ToQColor(light), 1));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(QRect(m_rcExpander.left, m_rcExpander.top, diameter, diameter));
        p->restore();
    }
    DrawChevron(dc, m_rcExpander, !m_bCollapsed, hot ? light : GetSysColor(COLOR_HIGHLIGHTTEXT));
    DrawCaption(dc, m_strCaption, RECT{header.left + kMargin, header.top, m_rcExpander.left - 2, header.bottom},
                hot ? light : GetSysColor(COLOR_HIGHLIGHTTEXT));
    // One pixel in on each side keeps the rows off the body's frame.
    items = RECT{rc.left + 1, header.bottom, rc.right - 1, rc.bottom};
}

void CDirectUIGroup::DrawFramed(CDC &dc, const RECT &rc, RECT &items) {
    const int c = GetSystemMetrics(SM_CYCAPTION);
    const RECT header{rc.left, rc.top, rc.right, rc.top + c};
    // As in the rounded style, the body goes first and the header is painted over its top row.
    if (!m_bCollapsed) {
        const RECT body{rc.left, header.bottom - 1, rc.right, rc.bottom};
        dc.FillSolidRect(body, GetSysColor(COLOR_WINDOW));
        dc.FrameRect(body, GetSysColor(COLOR_BTNFACE));
    }
    dc.FillSolidRect(header, GetSysColor(COLOR_BTNFACE));
    const int side = c - 4;
    m_rcExpander = RECT{header.right - 5 - side, header.top + 2, header.right - 5, header.top + 2 + side};
    // A light edge at the top and left and a dark one at the bottom and right make the hot button
    // look raised. The 1 is subtracted because right and bottom lie outside the rectangle.
    if ((m_nFlags & kExpanderHot) && dc.GetPainter()) {
        QPainter *p = dc.GetPainter();
        const RECT &e = m_rcExpander;
        Line(p, GetSysColor(COLOR_3DHILIGHT), e.left, e.top, e.right - 1, e.top);
        Line(p, GetSysColor(COLOR_3DHILIGHT), e.left, e.top, e.left, e.bottom - 1);
        Line(p, GetSysColor(COLOR_3DSHADOW), e.right - 1, e.top, e.right - 1, e.bottom - 1);
        Line(p, GetSysColor(COLOR_3DSHADOW), e.left, e.bottom - 1, e.right - 1, e.bottom - 1);
    }
    DrawChevron(dc, m_rcExpander, !m_bCollapsed, GetSysColor(COLOR_BTNTEXT));
    DrawCaption(dc, m_strCaption, RECT{header.left + 5, header.top, m_rcExpander.left - 5, header.bottom},
                GetSysColor(COLOR_BTNTEXT));
    items = RECT{rc.left, header.bottom, rc.right, rc.bottom};
}

void CDirectUIGroup::DrawPlain(CDC &dc, const RECT &rc, RECT &items) {
    const int c = GetSystemMetrics(SM_CYCAPTION);
    const RECT header{rc.left, rc.top, rc.right, rc.top + c};
    dc.FillSolidRect(header, GetSysColor(COLOR_WINDOW));
    if (dc.GetPainter())
        Line(dc.GetPainter(), GetSysColor(COLOR_BTNFACE), header.left, header.bottom - 1, header.right,
             header.bottom - 1);
    // No expander: groups of this style never collapse.
    m_rcExpander = RECT{};
    DrawCaption(dc, m_strCaption, header, GetSysColor(COLOR_WINDOWTEXT));
    // The rows take the full width, and Draw adds no margin to them in this style.
    items = RECT{rc.left, header.bottom, rc.right, rc.bottom};
}

// --- The window -----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWndDirectUI, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_MESSAGE(WM_RBUTTONUP, OnRButtonUpMessage)
ON_MESSAGE(WM_VSCROLL, OnVScroll)
ON_WM_MOUSEWHEEL()
ON_WM_CHAR()
ON_WM_GETDLGCODE()
ON_MESSAGE(WM_THEMECHANGED, OnThemeChanged)
END_MESSAGE_MAP()

CWndDirectUI::CWndDirectUI() : m_hLinkCursor(LoadCursorW(nullptr, IDC_HAND)) {
    m_images.Create(1, 1);
}

CWndDirectUI::~CWndDirectUI() {
    // Done here, while the tip control and the item pointers still exist; item destructors call
    // back into DeleteItemTip and ForgetItem and must not run during the destruction of the
    // members.
    RemoveAllGroups();
}

int CWndDirectUI::OnCreate(void *lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    QWidget *host = GetWidget();
    // Without tracking, Qt reports mouse moves only while a button is held, and nothing would
    // become hot.
    host->setMouseTracking(true);
    host->setAutoFillBackground(false);
    // The host widget is the parent and deletes the bar. It stays hidden until OnPaint finds more
    // content than fits.
    m_pScrollBar = new QScrollBar(Qt::Vertical, host);
    m_pScrollBar->hide();
    // The bar's moves arrive as WM_VSCROLL, as from a window's own scroll bar.
    QObject::connect(m_pScrollBar, &QAbstractSlider::actionTriggered, GetLifetimeContext(), [this](int action) {
        // Actions without a case keep this code, which OnVScroll ignores.
        WORD code = kEndScroll;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = kLineDown;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = kLineUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = kPageDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = kPageUp;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = kTop;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = kBottom;
            break;
        case QAbstractSlider::SliderMove:
            code = kThumbTrack;
            break;
        default:
            break;
        }
        // At this signal Qt has moved the slider position but not yet the value, so this is where
        // the user wants to go.
        const int wanted = m_pScrollBar->sliderPosition();
        SendMessage(WM_VSCROLL, MAKEWPARAM(code, static_cast<WORD>(wanted)), 0);
        // Puts the position that the window accepted, clamped, in place of Qt's own, so that the
        // bar and the content agree.
        m_pScrollBar->setSliderPosition(m_nScrollPos);
    });
    return 0;
}

int CWndDirectUI::AddGroup(LPCWSTR caption) {
    // The group keeps the addresses of m_images and m_nStyle, so it sees a new style or new
    // pictures without being told, and must not outlive the window.
    m_groups.push_back(std::make_unique<CDirectUIGroup>(&m_images, caption ? caption : u"", &m_nStyle));
    Refresh();
    // The index is the position in the list; removing an earlier group shifts it down by one.
    return GetGroupCount() - 1;
}

BOOL CWndDirectUI::RemoveGroup(int index) {
    CDirectUIGroup *group = GetGroup(index);
    if (!group)
        return FALSE;
    // The hot pointers are cleared before the group and its items are destroyed, so that the next
    // mouse move does not touch dead objects.
    if (m_pHotGroup == group)
        m_pHotGroup = nullptr;
    if (m_pHotItem && std::any_of(group->m_items.begin(), group->m_items.end(),
                                  [this](const auto &item) { return item.get() == m_pHotItem; }))
        m_pHotItem = nullptr;
    m_groups.erase(m_groups.begin() + index);
    Refresh();
    return TRUE;
}

BOOL CWndDirectUI::SetGroupCaption(int index, LPCWSTR caption) {
    CDirectUIGroup *group = GetGroup(index);
    if (!group)
        return FALSE;
    // No new layout is needed, because the header's height does not depend on its text.
    group->m_strCaption = caption ? caption : u"";
    Refresh();
    return TRUE;
}

CDirectUIGroup *CWndDirectUI::GetGroup(int index) const {
    if (index < 0 || index >= GetGroupCount())
        return nullptr;
    return m_groups[static_cast<std::size_t>(index)].get();
}

void CWndDirectUI::RemoveAllGroups() {
    m_pHotItem = nullptr;
    m_pHotGroup = nullptr;
    m_groups.clear();
}

// Takes ownership in any case: on a bad index the item is destroyed and the answer is FALSE.
BOOL CWndDirectUI::AddItem(int group, std::unique_ptr<CDirectUIItem> item) {
    CDirectUIGroup *target = GetGroup(group);
    if (!target || !item)
        return FALSE;
    // Needed for the item's destructor, which signs off at its owner.
    item->m_pOwner = this;
    target->AddItem(std::move(item));
    Refresh();
    return TRUE;
}

BOOL CWndDirectUI::AddItem(int group, LPCWSTR caption, LPCWSTR tipText, UINT toolId, int itemData, UINT commandId,
                           int linkId) {
    return AddItem(group, std::make_unique<CDirectUIItem>(caption ? caption : u"", tipText ? tipText : u"", toolId,
                                                          itemData, commandId, linkId));
}

BOOL CWndDirectUI::AddItem(int group, LPCWSTR caption, LPCWSTR tipText, UINT toolId, int itemData, UINT commandId) {
    // A link id of -1 means that hovering over the item highlights nothing in the preview.
    return AddItem(group, caption, tipText, toolId, itemData, commandId, -1);
}

BOOL CWndDirectUI::AddItem(int group, LPCWSTR caption, UINT toolId, int itemData, UINT commandId) {
    return AddItem(group, caption, u"", toolId, itemData, commandId, -1);
}

BOOL CWndDirectUI::AddItem(int group, LPCWSTR caption, UINT commandId) {
    // Tool id 0 keeps Draw from registering a tip for the item.
    return AddItem(group, caption, u"", 0, 0, commandId, -1);
}

CDirectUINodeItem *CWndDirectUI::AddItemToGroup(int group, LPCWSTR text, perTreenode *node, CvTreeItem_ *treeItem,
                                                UINT commandId) {
    auto item = std::make_unique<CDirectUINodeItem>(text ? text : u"", node, treeItem, commandId);
    // Taken before the move empties the unique_ptr. The group owns the item, so the pointer is
    // good only until the item is removed.
    CDirectUINodeItem *added = item.get();
    return AddItem(group, std::move(item)) ? added : nullptr;
}

// Called from the item's destructor, so the pointer is only compared, never followed.
void CWndDirectUI::ForgetItem(const CDirectUIItem *item) {
    if (m_pCurrentItem == item)
        m_pCurrentItem = nullptr;
    if (m_pHotItem == item)
        m_pHotItem = nullptr;
}

void CWndDirectUI::MarkAllForLayout() {
    for (const auto &group : m_groups)
        group->m_bNeedsLayout = TRUE;
}

BOOL CWndDirectUI::SetStyle(int style) {
    m_nStyle = style;
    // The plain style has no expander, so a group left collapsed could not be opened again by the
    // user.
    if (style == kPlainStyle) {
        for (const auto &group : m_groups)
            group->m_bCollapsed = FALSE;
    }
    MarkAllForLayout();
    Refresh();
    return TRUE;
}

// One column stacks the groups; any other number makes OnPaint set them side by side, one column
// for each group.
BOOL CWndDirectUI::SetColumnCount(int columns) {
    m_nColumns = columns;
    MarkAllForLayout();
    Refresh();
    return TRUE;
}

BOOL CWndDirectUI::LoadImages(UINT toolbarId, int bitmapId, UINT, COLORREF mask, int imageWidth) {
    const std::vector<UINT> *commands = cvres::FindToolBar(toolbarId);
    // Built in a local list, so that a failed load leaves the current pictures in place.
    CImageList images;
    // With -1 the pictures are the icons of the toolbar's commands; otherwise they are cut from a
    // bitmap strip.
    if (bitmapId == -1) {
        if (!commands)
            return FALSE;
        images.Create(kImageSize, kImageSize);
        for (UINT id : *commands) {
            if (id != 0)
                images.Add(cvres::CommandIcon(id, kImageSize));
        }
    } else {
        QImage strip = cvres::LoadBitmap(static_cast<UINT>(bitmapId));
        if (strip.isNull() || imageWidth <= 0)
            return FALSE;
        // Gives each pixel 32 bits with alpha, as the loop below needs to read them as QRgb and
        // make the mask colour transparent.
        strip = strip.convertToFormat(QImage::Format_ARGB32);
        const QRgb transparent = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
        for (int y = 0; y < strip.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(strip.scanLine(y));
            for (int x = 0; x < strip.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF))
                    line[x] = 0;
        }
        images.Create(imageWidth, strip.height());
        // Takes whole pictures only: a strip of 70 pixels cut at 16 gives 4, and the last 6 pixels
        // are left out.
        for (int x = 0; x + imageWidth <= strip.width(); x += imageWidth)
            images.Add(QIcon(QPixmap::fromImage(strip.copy(x, 0, imageWidth, strip.height()))));
    }
    // Assigned into the same object, because the groups hold its address.
    m_images = images;
    if (commands) {
        for (const auto &group : m_groups) {
            for (const auto &item : group->m_items)
                item->UpdateImage(*commands);
        }
    }
    Refresh();
    return TRUE;
}

void CWndDirectUI::ClearHotItem() {
    m_pHotItem = nullptr;
}

void CWndDirectUI::DeleteItemTip(UINT toolId) {
    // Asks first instead of using EnsureToolTip, which would create the control just to remove a
    // tip from it.
    if (HasToolTip())
        m_wndToolTip.DelTool(this, toolId);
}

void CWndDirectUI::Refresh() {
    if (GetSafeHwnd())
        Invalidate();
}

int CWndDirectUI::GetScrollPos() const {
    // Drawing and hit tests use this offset, so without a bar the content always starts at 0.
    return IsScrollBarShown() ? m_nScrollPos : 0;
}

BOOL CWndDirectUI::IsScrollBarShown() const {
    // isHidden tells whether the bar itself was hidden; isVisible would also be false while a
    // parent window is not shown.
    return m_pScrollBar && !m_pScrollBar->isHidden();
}

CToolTipCtrl &CWndDirectUI::EnsureToolTip() {
    // The control is created on first need, once the window exists; a failed creation is tried
    // again at the next call. The maximum width lets long tips wrap.
    if (!HasToolTip() && GetSafeHwnd() && m_wndToolTip.Create(this)) {
        m_wndToolTip.Activate(TRUE);
        m_wndToolTip.SetMaxTipWidth(400);
    }
    return m_wndToolTip;
}

// Moves the registered tools along after scrolling or toggling. It works from the rectangles of
// the last painting; items in a collapsed group get an empty one, so no tip appears over their
// former place.
void CWndDirectUI::UpdateTipRects() {
    if (!HasToolTip())
        return;
    const int pos = GetScrollPos();
    for (const auto &group : m_groups) {
        for (const auto &item : group->m_items) {
            if (!item->m_bToolAdded)
                continue;
            RECT rect{};
            if (!group->m_bCollapsed)
                rect = RECT{item->m_rcItem.left, item->m_rcItem.top - pos, item->m_rcItem.right,
                            item->m_rcItem.bottom - pos};
            m_wndToolTip.SetToolRect(this, item->m_nToolId, &rect);
        }
    }
}

BOOL CWndDirectUI::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *pResult) {
    auto *hdr = reinterpret_cast<NMHDR *>(lParam);
    if (!hdr || hdr->code != TTN_NEEDTEXTW)
        return CWnd::OnNotify(wParam, lParam, pResult);
    // The tip points at the item's own text, however long.
    auto *info = reinterpret_cast<NMTTDISPINFOW *>(lParam);
    for (const auto &group : m_groups) {
        for (const auto &item : group->m_items) {
            // Draw registers tips with a text callback, and this answers it. Testing m_bToolAdded
            // passes over items without a tip; if two items share a tool id, the first one's text
            // is shown.
            if (item->m_bToolAdded && item->m_nToolId == hdr->idFrom) {
                info->lpszText = const_cast<LPWSTR>(item->GetShownTip().c_str());
                if (pResult)
                    *pResult = 0;
                return TRUE;
            }
        }
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

// --- Painting -------------------------------------------------------------------------------------------

void CWndDirectUI::OnPaint() {
    CPaintDC dc(this);
    QPainter *painter = dc.GetPainter();
    if (!painter)
        return;
    RECT client{};
    GetClientRect(&client);
    const bool barShown = IsScrollBarShown();
    const int pos = GetScrollPos();
    // In content coordinates, reaching down to the lowest visible pixel: a client 300 high
    // scrolled by 120 gives a bottom of 420. The translation below then brings it back to the
    // window.
    RECT rc{0, 0, client.right - (barShown ? GetSystemMetrics(SM_CXHTHUMB) : 0), client.bottom + pos};
    painter->save();
    painter->translate(0, -pos);

    // Opened anew for each painting and closed below. Null makes the groups and items fall back to
    // classic drawing.
    HTHEME theme = m_nStyle == kThemedStyle && IsAppThemed() ? OpenThemeData(GetSafeHwnd(), u"EXPLORERBAR") : nullptr;
    if (theme)
        DrawThemeBackground(theme, &dc, EBP_HEADERBACKGROUND, 0, &rc, nullptr);
    else if (m_nStyle == kPlainStyle || m_nStyle == kFramedStyle)
        dc.FillSolidRect(rc, GetSysColor(COLOR_WINDOW));
    else
        dc.FillSolidRect(rc, LightenColor(GetSysColor(COLOR_HIGHLIGHT), 0.4));

    LONG bottom = 0;
    if (m_nColumns == 1) {
        LONG top = kMargin;
        for (const auto &group : m_groups) {
            // Comes before the box, which needs the group's height.
            group->Layout(dc, theme);
            const RECT box{kMargin, top, rc.right - kMargin, top + group->m_nHeight};
            group->Draw(dc, box, theme, pos, this);
            bottom = box.bottom;
            top = box.bottom + kMargin;
        }
    } else if (!m_groups.empty()) {
        // In 400 pixels two groups get 200 - 20 = 180 each and stand at 10 to 190 and 200 to 380.
        const LONG width = (rc.right - rc.left) / GetGroupCount() - 2 * kMargin;
        LONG left = kMargin;
        for (const auto &group : m_groups) {
            group->Layout(dc, theme);
            const RECT box{left, kMargin, left + width, kMargin + group->m_nHeight};
            group->Draw(dc, box, theme, pos, this);
            // The tallest column decides how far the content reaches.
            bottom = std::max(bottom, box.bottom);
            left = box.right + kMargin;
        }
    }
    if (theme)
        CloseThemeData(theme);
    painter->restore();

    const int content = bottom + kMargin;
    // Subtracting the scroll offset again leaves the client height.
    const int visible = (rc.bottom - rc.top) - pos;
    const bool needBar = visible < content;
    if (needBar != barShown) {
        ShowScrollBar(needBar);
        // Showing or hiding the bar changes the width for the groups, so everything is painted
        // once more.
        Invalidate();
    }
    if (IsScrollBarShown()) {
        m_nScrollMax = content;
        m_nScrollPage = visible;
        // Content of 500 in a window of 300 can scroll from 0 to 200.
        m_pScrollBar->setRange(0, std::max(0, content - visible));
        m_pScrollBar->setPageStep(visible);
        m_pScrollBar->setSingleStep(GetSystemMetrics(SM_CYMENU));
    } else {
        m_nScrollMax = 0;
        m_nScrollPage = 0;
    }
}

BOOL CWndDirectUI::OnEraseBkgnd(void *) {
    // OnPaint fills the whole background itself; erasing first would only flicker.
    return TRUE;
}

void CWndDirectUI::ShowScrollBar(BOOL bShow) {
    if (!m_pScrollBar)
        return;
    if (!bShow) {
        // Returns to the top, so that a bar shown again later does not start from an old offset.
        m_nScrollPos = 0;
        m_pScrollBar->setValue(0);
    }
    m_pScrollBar->setVisible(bShow != FALSE);
}

void CWndDirectUI::OnSize(UINT, int cx, int cy) {
    // The bar exists only from OnCreate on, and a size message may come before that.
    if (!m_pScrollBar)
        return;
    const int width = GetSystemMetrics(SM_CXHTHUMB);
    m_pScrollBar->setGeometry(cx - width, 0, width, cy);
    Invalidate();
}

// --- Mouse and keys -------------------------------------------------------------------------------------

BOOL CWndDirectUI::OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message) {
    // The hot pointers come from the last OnMouseMove; an item brings its own cursor, an expander
    // uses the window's hand.
    if (m_pHotItem || (m_pHotGroup && nHitTest == kHitClient)) {
        SetCursor(m_pHotItem ? m_pHotItem->GetCursor() : m_hLinkCursor);
        return TRUE;
    }
    return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

void CWndDirectUI::OnMouseMove(UINT, POINT point) {
    if (m_pDocument) {
        const int pane = PaneIdOf(GetParent());
        m_pDocument->SetPaneUnderMouse(pane ? pane : kOtherPane);
    }
    const int pos = GetScrollPos();
    // Expanders and items are kept in content coordinates, so the scroll offset is added before
    // testing.
    const POINT content{point.x, point.y + pos};
    CDirectUIGroup *hotGroup = nullptr;
    CDirectUIItem *hotItem = nullptr;
    for (const auto &group : m_groups) {
        // The expander is tested before the group's items and ends the search.
        if (m_nStyle != kPlainStyle && Contains(group->m_rcExpander, content)) {
            hotGroup = group.get();
            break;
        }
        if ((hotItem = group->HitTest(content)) != nullptr)
            break;
    }
    if (hotGroup != m_pHotGroup) {
        // The draw functions read this flag to highlight the expander, so it moves from the old
        // group to the new one before the repaint.
        if (m_pHotGroup)
            m_pHotGroup->m_nFlags &= ~CDirectUIGroup::kExpanderHot;
        if (hotGroup)
            hotGroup->m_nFlags |= CDirectUIGroup::kExpanderHot;
        m_pHotGroup = hotGroup;
        Invalidate();
    } else if (hotItem != m_pHotItem) {
        BOOL repaint = FALSE;
        // Two separate tests, so that the old item's leave and the new item's enter both run even
        // if the first already asks for a repaint.
        if (m_pHotItem && m_pHotItem->OnMouseLeave(point.x, point.y, 0, pos))
            repaint = TRUE;
        if (hotItem && hotItem->OnMouseEnter(point.x, point.y, 0, pos))
            repaint = TRUE;
        m_pHotItem = hotItem;
        if (repaint)
            Invalidate();
        UpdatePreviewHighlight();
    }
    if (QWidget *host = GetWidget()) {
        if (m_pHotItem || m_pHotGroup)
            host->setCursor(Qt::PointingHandCursor);
        else
            host->unsetCursor();
    }
}

void CWndDirectUI::UpdatePreviewHighlight() {
    // -1 takes the highlight away, both when no item is hot and when the hot one has no link.
    if (m_pDocument)
        m_pDocument->SetPreviewHighlight(m_pHotItem && m_pHotItem->m_nLinkId >= 0 ? m_pHotItem->m_nLinkId : -1);
}

void CWndDirectUI::ButtonDown(POINT point) {
    const int pos = GetScrollPos();
    // Acts on what the last mouse move found, not on the point. The group needs a new layout
    // because its height now includes, or no longer includes, the rows.
    if (m_pHotGroup) {
        m_pHotGroup->m_bCollapsed = !m_pHotGroup->m_bCollapsed;
        m_pHotGroup->m_bNeedsLayout = TRUE;
        UpdateTipRects();
        Invalidate();
    }
    if (m_pHotItem && m_pHotItem->OnButtonDown(point.x, point.y, 0, pos))
        Invalidate();
}

void CWndDirectUI::ButtonUp(POINT point) {
    if (m_pHotItem && m_pHotItem->OnButtonUp(point.x, point.y, 0, GetScrollPos()))
        Invalidate();
}

void CWndDirectUI::OnLButtonDown(UINT, POINT point) {
    ButtonDown(point);
}

void CWndDirectUI::OnRButtonDown(UINT, POINT point) {
    ButtonDown(point);
}

void CWndDirectUI::OnLButtonUp(UINT, POINT point) {
    ButtonUp(point);
}

LRESULT CWndDirectUI::OnRButtonUpMessage(WPARAM, LPARAM lParam) {
    // The item's command (a context menu) asks for the item afterwards.
    m_pCurrentItem = m_pHotItem;
    ButtonUp(CV_POINT_FROM(lParam));
    return 0;
}

void CWndDirectUI::SetScrollPosition(int pos) {
    if (!IsScrollBarShown())
        return;
    // With content of 500 and a page of 300 the last position is 200, so a request for 500 ends
    // there. Callers need not clamp.
    const int limit = std::max(0, m_nScrollMax - m_nScrollPage);
    m_nScrollPos = std::clamp(pos, 0, limit);
    m_pScrollBar->setValue(m_nScrollPos);
}

LRESULT CWndDirectUI::OnVScroll(WPARAM wParam, LPARAM) {
    int pos = m_nScrollPos;
    switch (LOWORD(wParam)) {
    case kLineUp:
        pos -= GetSystemMetrics(SM_CYMENU);
        break;
    case kLineDown:
        pos += GetSystemMetrics(SM_CYMENU);
        break;
    case kPageUp:
        pos -= m_nScrollPage;
        break;
    case kPageDown:
        pos += m_nScrollPage;
        break;
    case kThumbPosition:
    case kThumbTrack:
        pos = HIWORD(wParam);
        break;
    case kTop:
        pos = 0;
        break;
    case kBottom:
        // Deliberately beyond the end: SetScrollPosition cuts it to the last valid position.
        pos = m_nScrollMax;
        break;
    default:
        return 0;
    }
    Invalidate();
    SetScrollPosition(pos);
    // After the position is set, as the tools are placed by the new offset.
    UpdateTipRects();
    return 0;
}

BOOL CWndDirectUI::OnMouseWheel(UINT, short zDelta, POINT) {
    // A positive delta, the wheel turned away from the user, scrolls up, one pixel per unit: the
    // usual notch of 120 moves 120 pixels.
    SetScrollPosition(std::max(0, m_nScrollPos - zDelta));
    UpdateTipRects();
    Invalidate(FALSE);
    // Paints at once instead of waiting for the queue, so that the content keeps up with the
    // wheel.
    UpdateWindow();
    return TRUE;
}

void CWndDirectUI::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    // The document gets the character first; the default handling follows only when it does not
    // take it.
    if (m_pDocument && m_pDocument->RouteTypedChar(nChar, nRepCnt, nFlags))
        return;
    Default();
}

UINT CWndDirectUI::OnGetDlgCode() {
    // Asks a surrounding dialog to pass all keys on, so that they reach OnChar instead of moving
    // the focus.
    return static_cast<UINT>(Default()) | DLGC_WANTALLKEYS;
}

LRESULT CWndDirectUI::OnThemeChanged(WPARAM, LPARAM) {
    // OnPaint opens the theme afresh each time, so there is no stored handle to renew here.
    Invalidate(TRUE);
    return 0;
}
