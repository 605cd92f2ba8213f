// Device contexts over QPainter.
#include "cvplatformgui/drawing.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>
#include <qdrawutil.h>

#include <algorithm>
#include <map>

namespace {

using cvgui::ToQColor;

// RECT's right and bottom lie one past the last pixel, while QRect takes a size, so the
// differences go in as width and height. {10, 10, 30, 20} becomes 20 by 10 pixels, and the
// result's right() is 29, not 30.
QRect ToQRect(const RECT &rc) {
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

// A negative n means the text ends at its terminating zero; otherwise exactly n units are taken
// and must be readable. Null gives an empty view whatever n is. The view borrows s, so s must
// outlive it.
std::u16string_view TextOf(LPCWSTR s, int n) {
    if (!s)
        return {};
    return n < 0 ? std::u16string_view(s) : std::u16string_view(s, static_cast<std::size_t>(n));
}

} // namespace

// The painter is borrowed and may be null. Text can still be measured then, because the measuring
// methods work from m_font alone.
CDC::CDC(QPainter *painter, QFont font) : m_painter(painter), m_font(std::move(font)) {
    if (m_painter)
        m_painter->setFont(m_font);
}

void CDC::AttachPainter(QPainter *painter) {
    m_painter = painter;
    if (m_painter)
        m_painter->setFont(m_font);
}

// The colour also becomes the background colour, even without a painter, so a later DrawText in
// OPAQUE mode fills with it.
void CDC::FillSolidRect(const RECT &rc, COLORREF color) {
    m_bkColor = color;
    if (m_painter)
        m_painter->fillRect(ToQRect(rc), ToQColor(color));
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    FillSolidRect(RECT{x, y, x + cx, y + cy}, color);
}

// Prefixes are stripped first, so that both the ellipsis and the measured size are worked out on
// the text as it will appear. Returns the text height, or 0 when there is no rectangle.
int CDC::DrawText(LPCWSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat) {
    if (!lpRect)
        return 0;
    QString text = QString::fromStdU16String(std::u16string(TextOf(lpszString, nCount)));
    if (!(nFormat & DT_NOPREFIX)) {
        // "&x" underlines x, "&&" is an ampersand; the underline is not drawn here.
        text.replace(QLatin1String("&&"), QChar(0xE000));
        text.remove(QLatin1Char('&'));
        text.replace(QChar(0xE000), QLatin1Char('&'));
    }
    const QFontMetrics fm(m_font);
    const QRect rect = ToQRect(*lpRect);
    int flags = 0;
    flags |= (nFormat & DT_CENTER) ? Qt::AlignHCenter : (nFormat & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (nFormat & DT_SINGLELINE)
        flags |= (nFormat & DT_VCENTER) ? Qt::AlignVCenter : (nFormat & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    else
        flags |= Qt::AlignTop;
    if ((nFormat & DT_WORDBREAK) && !(nFormat & DT_SINGLELINE))
        flags |= Qt::TextWordWrap;
    // Wrapped text is never shortened. Since this runs before the DT_CALCRECT branch, the measured
    // width is that of the text already cut to the incoming rectangle.
    if ((nFormat & DT_END_ELLIPSIS) && !(flags & Qt::TextWordWrap))
        text = fm.elidedText(text, Qt::ElideRight, rect.width());
    if (nFormat & DT_CALCRECT) {
        // Wrapping needs the width of the incoming rectangle; the height of 1 << 20 is just ample
        // room for the lines to flow down.
        const QRect bound = (flags & Qt::TextWordWrap)
                                ? fm.boundingRect(QRect(rect.x(), rect.y(), rect.width(), 1 << 20), flags, text)
                                : QRect(rect.x(), rect.y(), fm.horizontalAdvance(text), fm.height());
        // Measuring moves only right and bottom, keeps the top left corner, and returns before
        // anything is painted.
        lpRect->right = lpRect->left + bound.width();
        lpRect->bottom = lpRect->top + bound.height();
        return bound.height();
    }
    if (m_painter) {
        // The background covers the whole rectangle, not just the area behind the glyphs.
        if (m_bkMode == OPAQUE)
            m_painter->fillRect(rect, ToQColor(m_bkColor));
        m_painter->setPen(ToQColor(m_textColor));
        m_painter->setFont(m_font);
        QRect drawn;
        m_painter->drawText(rect, flags, text, &drawn);
        return drawn.height();
    }
    // Without a painter the same flags are measured instead, so callers still get a height for
    // layout.
    return fm.boundingRect(rect, flags, text).height();
}

// The height is that of a font line whatever the text, so an empty string measures zero wide but
// still one line high.
SIZE CDC::GetTextExtent(std::u16string_view text) const {
    const QFontMetrics fm(m_font);
    return SIZE{fm.horizontalAdvance(QString::fromStdU16String(std::u16string(text))), fm.height()};
}

BOOL CDC::GetTextExtentPoint32W(LPCWSTR lpString, int c, SIZE *psizl) const {
    // A null string is accepted only with a zero count. Negative counts are refused here, so
    // TextOf never falls back to looking for the terminating zero on this path.
    if (!psizl || c < 0 || (!lpString && c > 0))
        return FALSE;
    *psizl = GetTextExtent(TextOf(lpString, c));
    return TRUE;
}

BOOL CDC::GetTextMetrics(TEXTMETRICW *lpMetrics) const {
    if (!lpMetrics)
        return FALSE;
    const QFontMetrics fm(m_font);
    *lpMetrics = TEXTMETRICW{};
    lpMetrics->tmAscent = fm.ascent();
    lpMetrics->tmDescent = fm.descent();
    // Leading is kept out of the height and reported separately: ascent 12, descent 3 and leading
    // 1 give a height of 15 and an external leading of 1.
    lpMetrics->tmHeight = fm.ascent() + fm.descent();
    lpMetrics->tmExternalLeading = fm.leading();
    lpMetrics->tmAveCharWidth = fm.averageCharWidth();
    lpMetrics->tmMaxCharWidth = fm.maxWidth();
    return TRUE;
}

// Only stored here; DrawText hands it to the painter as the pen. The old colour is returned so
// that the caller can put it back.
COLORREF CDC::SetTextColor(COLORREF color) {
    const COLORREF old = m_textColor;
    m_textColor = color;
    return old;
}

COLORREF CDC::SetBkColor(COLORREF color) {
    const COLORREF old = m_bkColor;
    m_bkColor = color;
    return old;
}

int CDC::SetBkMode(int nBkMode) {
    const int old = m_bkMode;
    m_bkMode = nBkMode;
    return old;
}

// The font is kept in the context as well as in the painter, because measuring reads m_font and
// AttachPainter passes it on to a new painter.
void CDC::SelectFont(const QFont &font) {
    m_font = font;
    if (m_painter)
        m_painter->setFont(font);
}

BOOL CDC::GradientFill(const RECT &rc, COLORREF from, COLORREF to, ULONG ulMode) {
    if (!m_painter || rc.right <= rc.left || rc.bottom <= rc.top)
        return FALSE;
    const QRect r = ToQRect(rc);
    // QRect's right() and bottom() name the last pixel, so adding 1 ends the gradient on the outer
    // edge: a rectangle from 0 to 100 has right() 99 and the gradient ends at 100. Every mode
    // other than GRADIENT_FILL_RECT_H runs top to bottom.
    QLinearGradient gradient(r.topLeft(), ulMode == GRADIENT_FILL_RECT_H ? QPointF(r.right() + 1, r.top())
                                                                         : QPointF(r.left(), r.bottom() + 1));
    gradient.setColorAt(0, ToQColor(from));
    gradient.setColorAt(1, ToQColor(to));
    m_painter->fillRect(r, gradient);
    return TRUE;
}

BOOL CDC::StretchBlt(const RECT &dst, const QImage &src, const RECT &srcRect, bool smooth) {
    if (!m_painter || src.isNull())
        return FALSE;
    // The hint stays on the painter after the call, so it is set for both values; otherwise an
    // unsmoothed blit after a smooth one would still be smoothed.
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    m_painter->drawImage(ToQRect(dst), src, ToQRect(srcRect));
    return TRUE;
}

BOOL CDC::AlphaBlend(const RECT &dst, const QImage &src, const RECT &srcRect, BYTE sourceConstantAlpha) {
    if (!m_painter)
        return FALSE;
    const qreal old = m_painter->opacity();
    // The constant alpha applies on top of the image's own alpha; 51 gives an opacity of 0.2. The
    // previous opacity is put back below even when StretchBlt fails.
    m_painter->setOpacity(sourceConstantAlpha / 255.0);
    const BOOL ok = StretchBlt(dst, src, srcRect, true);
    m_painter->setOpacity(old);
    return ok;
}

// The base is built before m_ownPainter exists, so it starts with no painter and gets one through
// AttachPainter in the body. Qt allows a painter on a widget only during its paint event, so
// create this object there.
CPaintDC::CPaintDC(CWnd *pWnd) : CDC(nullptr, pWnd && pWnd->GetWidget() ? pWnd->GetWidget()->font() : QFont()) {
    if (pWnd && pWnd->GetWidget()) {
        m_ownPainter = std::make_unique<QPainter>(pWnd->GetWidget());
        AttachPainter(m_ownPainter.get());
    }
}

CPaintDC::~CPaintDC() = default;

// No painter is attached, so this context measures text in the widget's font, while drawing calls
// do nothing or return FALSE.
CClientDC::CClientDC(CWnd *pWnd) : CDC(nullptr, pWnd && pWnd->GetWidget() ? pWnd->GetWidget()->font() : QFont()) {}

// --- System colours and icons ---------------------------------------------------------------------------

COLORREF GetSysColor(int nIndex) {
    // The palette is read on every call, so a changed application palette shows up at the next
    // query.
    const QPalette palette = QApplication::palette();
    QColor c;
    switch (nIndex) {
    case COLOR_3DSHADOW:
        c = palette.color(QPalette::Dark);
        break;
    case COLOR_3DHILIGHT:
        c = palette.color(QPalette::Light);
        break;
    case COLOR_BTNFACE:
        c = palette.color(QPalette::Button);
        break;
    case COLOR_BTNTEXT:
        c = palette.color(QPalette::ButtonText);
        break;
    case COLOR_INFOBK:
        c = palette.color(QPalette::ToolTipBase);
        break;
    case COLOR_INFOTEXT:
        c = palette.color(QPalette::ToolTipText);
        break;
    case COLOR_WINDOW:
        c = palette.color(QPalette::Base);
        break;
    case COLOR_WINDOWTEXT:
        c = palette.color(QPalette::Text);
        break;
    case COLOR_HIGHLIGHT:
        c = palette.color(QPalette::Highlight);
        break;
    case COLOR_HIGHLIGHTTEXT:
        c = palette.color(QPalette::HighlightedText);
        break;
    case COLOR_GRAYTEXT:
        c = palette.color(QPalette::Disabled, QPalette::Text);
        break;
    case COLOR_3DDKSHADOW:
        c = palette.color(QPalette::Shadow);
        break;
    case COLOR_3DLIGHT:
        c = palette.color(QPalette::Midlight);
        break;
    case COLOR_HOTLIGHT:
        c = palette.color(QPalette::Link);
        break;
    case COLOR_GRADIENTACTIVECAPTION:
        c = palette.color(QPalette::Highlight).lighter(140);
        break;
    // An unlisted index gets the window background instead of an error.
    default:
        c = palette.color(QPalette::Window);
        break;
    }
    return cvgui::ToColorRef(c);
}

int GetSystemMetrics(int nIndex) {
    const QStyle *style = QApplication::style();
    switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return 0;
        return nIndex == SM_CXSCREEN ? screen->size().width() : screen->size().height();
    }
    case SM_CXVSCROLL:
    case SM_CXHTHUMB:
        return style->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SM_CYCAPTION:
        // The caption is never lower than a line of the application font plus 6: with a style
        // height of 20 and a font height of 17 the result is 23.
        return std::max(style->pixelMetric(QStyle::PM_TitleBarHeight), QFontMetrics(QApplication::font()).height() + 6);
    case SM_CYMENU:
        // Built on the button height so that the two stay in step: an icon size of 16 and a font
        // height of 17 give 19 for SM_CYMENUSIZE and 20 here.
        return GetSystemMetrics(SM_CYMENUSIZE) + 1;
    case SM_CYMENUSIZE:
        // A menu-bar button holds a small icon with a little room around it, or a line of text.
        return std::max(style->pixelMetric(QStyle::PM_SmallIconSize) + 3,
                        QFontMetrics(QApplication::font()).height() + 2);
    default:
        return 0;
    }
}

// The product is formed in 64 bits, so multiplying two large ints does not overflow before the
// division. A zero denominator yields -1.
int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0)
        return -1;
    long long product = static_cast<long long>(nNumber) * nNumerator;
    long long divisor = nDenominator;
    // The sign moves to the product, so that divisor / 2 below is a positive rounding amount.
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Halves round away from zero on both sides: 7 * 1 / 2 is (7 + 1) / 2 = 4, and -7 * 1 / 2 is
    // -4, where plain division would give 3 and -3.
    const long long quotient = product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    return static_cast<int>(quotient);
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor) {
    // A brush already held is not replaced; DeleteObject has to come first.
    if (m_brush)
        return FALSE;
    m_brush = std::make_unique<CvBrush_>(CvBrush_{crColor});
    return TRUE;
}

BOOL CBrush::DeleteObject() {
    if (!m_brush)
        return FALSE;
    m_brush.reset();
    return TRUE;
}

// What an HICON points to. CreateIconFromImage allocates it and DestroyIcon frees it, so each
// handle needs exactly one DestroyIcon and must not be used afterwards.
struct CvIcon_ {
    QImage image;
};

namespace {
// A function-local static is built on first use, so images can be registered during static
// initialisation without depending on the order of source files.
std::map<WORD, QImage> &IconResources() {
    static std::map<WORD, QImage> resources;
    return resources;
}
} // namespace

BOOL DestroyIcon(HICON hIcon) {
    if (!hIcon)
        return FALSE;
    delete hIcon;
    return TRUE;
}

BOOL GetIconInfo(HICON hIcon, ICONINFO *piconinfo) {
    if (!hIcon || !piconinfo)
        return FALSE;
    *piconinfo = ICONINFO{};
    piconinfo->colorSize = SIZE{hIcon->image.width(), hIcon->image.height()};
    return TRUE;
}

// The name carries a numeric resource id in the pointer value itself; anything above 0xFFFF would
// be a real string and is refused. The module and the load flags are ignored.
HICON LoadImageW(void *, LPCWSTR name, UINT type, int cx, int cy, UINT) {
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (type != IMAGE_ICON || id > 0xFFFF)
        return nullptr;
    const auto it = IconResources().find(static_cast<WORD>(id));
    if (it == IconResources().end())
        return nullptr;
    // Scaling needs both sizes to be positive, and it ignores the aspect ratio to hit them
    // exactly. With either at 0 the registered size is kept.
    if (cx > 0 && cy > 0 && it->second.size() != QSize(cx, cy))
        return cvgui::CreateIconFromImage(it->second.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Each call makes a new icon that the caller must destroy; the registered image stays in the
    // map.
    return cvgui::CreateIconFromImage(it->second);
}

namespace cvgui {

HICON CreateIconFromImage(const QImage &image) {
    if (image.isNull())
        return nullptr;
    return new CvIcon_{image.convertToFormat(QImage::Format_ARGB32_Premultiplied)};
}

QImage IconImage(HICON hIcon) {
    return hIcon ? hIcon->image : QImage();
}

// Registering an id again replaces its image for later loads, while icons already created keep
// their own.
void RegisterIconResource(WORD id, const QImage &image) {
    IconResources()[id] = image;
}

} // namespace cvgui

// --- Frames, focus and icons ------------------------------------------------------------------------------

void CDC::FrameRect(const RECT &rc, COLORREF color) {
    if (!m_painter || rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    m_painter->save();
    m_painter->setPen(QPen(ToQColor(color), 1));
    m_painter->setBrush(Qt::NoBrush);
    // A one-pixel outline drawn by drawRect reaches one pixel beyond the given size, hence the -
    // 1: for a rectangle from 0 to 10 the width passed is 9 and columns 0 to 9 are touched.
    m_painter->drawRect(QRect(rc.left, rc.top, rc.right - rc.left - 1, rc.bottom - rc.top - 1));
    m_painter->restore();
}

// The dots are painted as ordinary black pixels, so a second call does not erase the first as it
// does in Win32; repaint the area to remove them.
void CDC::DrawFocusRect(const RECT &rc) {
    if (!m_painter || rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    m_painter->save();
    m_painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
    m_painter->setBrush(Qt::NoBrush);
    m_painter->drawRect(QRect(rc.left, rc.top, rc.right - rc.left - 1, rc.bottom - rc.top - 1));
    m_painter->restore();
}

BOOL CDC::DrawFrameControl(const RECT &rc, UINT nType, UINT nState) {
    if (!m_painter || nType != DFC_BUTTON)
        return FALSE;
    const QPalette palette = QApplication::palette();
    // Push buttons are tested first and drawn by Qt's Windows-style helper; the other buttons go
    // to the current style, as a check box unless DFCS_BUTTONRADIO is set.
    if (nState & DFCS_BUTTONPUSH) {
        // A latched (checked) button shows sunk with the lighter face.
        const QBrush face = palette.brush((nState & DFCS_CHECKED) ? QPalette::Midlight : QPalette::Button);
        qDrawWinButton(m_painter, ToQRect(rc), palette, (nState & (DFCS_PUSHED | DFCS_CHECKED)) != 0, &face);
        return TRUE;
    }
    QStyleOptionButton option;
    option.rect = ToQRect(rc);
    option.palette = palette;
    option.state = (nState & DFCS_INACTIVE) ? QStyle::State_None : QStyle::State_Enabled;
    option.state |= (nState & DFCS_CHECKED) ? QStyle::State_On : QStyle::State_Off;
    if (nState & DFCS_PUSHED)
        option.state |= QStyle::State_Sunken;
    const QStyle::PrimitiveElement element =
        (nState & DFCS_BUTTONRADIO) ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox;
    QApplication::style()->drawPrimitive(element, &option, m_painter);
    return TRUE;
}

// Draws one-pixel lines, and only for the outer edge styles; a request with neither outer bit
// returns FALSE. If both are set, raised wins.
BOOL CDC::DrawEdge(const RECT &rc, UINT nEdge, UINT nFlags) {
    if (!m_painter || rc.right <= rc.left || rc.bottom <= rc.top || !(nEdge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)))
        return FALSE;
    const QColor light = ToQColor(GetSysColor(COLOR_3DHILIGHT));
    const QColor shadow = ToQColor(GetSysColor(COLOR_3DSHADOW));
    const bool raised = (nEdge & BDR_RAISEDOUTER) != 0;
    const QColor &topLeft = raised ? light : shadow;
    const QColor &bottomRight = raised ? shadow : light;
    const int l = rc.left, t = rc.top, r = rc.right - 1, b = rc.bottom - 1;
    m_painter->save();
    if (nFlags & BF_LEFT)
        m_painter->fillRect(QRect(l, t, 1, b - t + 1), topLeft);
    if (nFlags & BF_TOP)
        m_painter->fillRect(QRect(l, t, r - l + 1, 1), topLeft);
    // Right and bottom come after left and top, so they own the shared top right and bottom left
    // corner pixels. Changing the order changes those corners.
    if (nFlags & BF_RIGHT)
        m_painter->fillRect(QRect(r, t, 1, b - t + 1), bottomRight);
    if (nFlags & BF_BOTTOM)
        m_painter->fillRect(QRect(l, b, r - l + 1, 1), bottomRight);
    m_painter->restore();
    return TRUE;
}

BOOL CDC::DrawState(POINT pt, SIZE size, HICON hIcon, UINT nFlags) {
    // The low four bits select the kind of image and the higher ones the state; only icons are
    // handled.
    if (!m_painter || !hIcon || (nFlags & 0xF) != DST_ICON)
        return FALSE;
    QPixmap pixmap = QPixmap::fromImage(hIcon->image);
    if (nFlags & DSS_DISABLED) {
        QStyleOption option;
        option.palette = QApplication::palette();
        pixmap = QApplication::style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
    }
    // The icon keeps its own size, cut to the room it is given.
    const int w = std::min(pixmap.width(), static_cast<int>(size.cx));
    const int h = std::min(pixmap.height(), static_cast<int>(size.cy));
    // An icon of 32 by 32 in a room of 16 by 20 shows its top left 16 by 20 pixels. An empty room
    // draws nothing but still counts as success.
    if (w > 0 && h > 0)
        m_painter->drawPixmap(pt.x, pt.y, pixmap, 0, 0, w, h);
    return TRUE;
}
