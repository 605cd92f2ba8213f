// The theme functions, drawing with the application's QStyle.
#include "cvplatformgui/theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDialog>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>

#include <algorithm>
#include <atomic>

// Implements theme drawing on top of the application's QStyle, along with style-sheet skins and
// conversion between LOGFONTW and QFont. OpenThemeData turns a class list into a heap-allocated
// handle holding just a ThemeClass; the drawing and measuring calls branch on that class, and
// CloseThemeData frees it. One atomic flag decides whether themes are offered: while it is off,
// OpenThemeData and FindFunction return null, but handles already open keep working. Skins are
// independent of that flag, because they replace the style sheet of the whole application.
enum class ThemeClass { Button, Toolbar, ExplorerBar };

struct CvTheme_ {
    ThemeClass cls;
};

namespace {

std::atomic<bool> g_available{true};

// RECT excludes its right and bottom edges, so width and height are plain differences: left 10 and
// right 30 give a QRect 20 wide whose last column is 29.
QRect ToQRect(const RECT &rc) {
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

// The style's state flags for a part's state.
QStyle::State StateFlags(int state) {
    // Starts from an enabled, raised button and adjusts it, so a state without a case below is
    // drawn as the normal one.
    QStyle::State flags = QStyle::State_Enabled | QStyle::State_Raised;
    switch (state) {
    case PBS_HOT:
        flags |= QStyle::State_MouseOver;
        break;
    case PBS_PRESSED:
        // Raised has to be cleared as Sunken is set, otherwise the style would receive both
        // contradictory flags.
        flags = (flags & ~QStyle::State_Raised) | QStyle::State_Sunken;
        break;
    case PBS_DISABLED:
        flags &= ~QStyle::State_Enabled;
        break;
    case PBS_DEFAULTED:
        // PBS_DEFAULTED and TS_CHECKED share the value.
        flags |= QStyle::State_HasFocus | QStyle::State_On;
        break;
    default:
        break;
    }
    return flags;
}

// Pixels kept free at the left and right of a group's header and body by
// GetThemeBackgroundContentRect.
constexpr int kExplorerBarInset = 12;

// The explorer bar's parts: a band in the window colour, groups as raised panels over a body in the base
// colour, and the expander as a tool button with an arrow.
void DrawExplorerBarPart(QPainter &painter, int part, int state, const QRect &rect) {
    const QPalette palette = QApplication::palette();
    QStyle *style = QApplication::style();
    switch (part) {
    case EBP_HEADERBACKGROUND:
        painter.fillRect(rect, palette.color(QPalette::Window).darker(108));
        break;
    case EBP_NORMALGROUPHEAD: {
        QStyleOptionButton option;
        option.rect = rect;
        option.palette = palette;
        option.state = QStyle::State_Enabled | QStyle::State_Raised;
        style->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter);
        break;
    }
    case EBP_NORMALGROUPBACKGROUND:
        painter.fillRect(rect, palette.color(QPalette::Base));
        painter.setPen(palette.color(QPalette::Mid));
        // QPainter's outline with a one-pixel pen extends one pixel past the rectangle's width and
        // height, so the rectangle is shrunk to keep the border inside: a 100-pixel-wide part is
        // outlined from column 0 to 99.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        break;
    case EBP_NORMALGROUPCOLLAPSE:
    case EBP_NORMALGROUPEXPAND: {
        QStyleOptionToolButton button;
        button.rect = rect;
        button.palette = palette;
        // With AutoRaise a style normally leaves the button flat until it is hovered, which is why
        // Raised is added together with MouseOver below.
        button.state = QStyle::State_Enabled | QStyle::State_AutoRaise;
        if (state == 2)
            button.state |= QStyle::State_MouseOver | QStyle::State_Raised;
        style->drawPrimitive(QStyle::PE_PanelButtonTool, &button, &painter);
        QStyleOption arrow;
        // The arrow is inset by three pixels on each side so that it stays within the button panel
        // drawn before it.
        arrow.rect = rect.adjusted(3, 3, -3, -3);
        arrow.palette = palette;
        arrow.state = QStyle::State_Enabled;
        style->drawPrimitive(part == EBP_NORMALGROUPCOLLAPSE ? QStyle::PE_IndicatorArrowUp
                                                             : QStyle::PE_IndicatorArrowDown,
                             &arrow, &painter);
        break;
    }
    default:
        break;
    }
}

} // namespace

// The window is ignored; only the class list matters. Names are tried from left to right, trimmed
// and without regard to case, and the first known one wins: "Foo; toolbar;Button" gives a Toolbar
// handle. Null means no known class or themes switched off. Each success allocates a new handle,
// which the caller must release with CloseThemeData.
HTHEME OpenThemeData(HWND, LPCWSTR pszClassList) {
    if (!g_available || !pszClassList)
        return nullptr;
    const QStringList names = QString::fromStdU16String(pszClassList).split(QLatin1Char(';'));
    for (const QString &name : names) {
        const QString n = name.trimmed();
        if (n.compare(QLatin1String("Button"), Qt::CaseInsensitive) == 0)
            return new CvTheme_{ThemeClass::Button};
        if (n.compare(QLatin1String("Toolbar"), Qt::CaseInsensitive) == 0)
            return new CvTheme_{ThemeClass::Toolbar};
        if (n.compare(QLatin1String("EXPLORERBAR"), Qt::CaseInsensitive) == 0)
            return new CvTheme_{ThemeClass::ExplorerBar};
    }
    return nullptr;
}

// Deletes the handle, so it must be closed exactly once and not be used by a later call.
HRESULT CloseThemeData(HTHEME hTheme) {
    if (!hTheme)
        return E_INVALIDARG;
    delete hTheme;
    return S_OK;
}

HRESULT DrawThemeBackground(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT *pRect,
                            const RECT *pClipRect) {
    if (!hTheme || !hdc || !hdc->GetPainter() || !pRect)
        return E_INVALIDARG;
    QPainter *painter = hdc->GetPainter();
    // The save and restore pair confines the clip, and any pen or brush set while drawing, to this
    // call, since the painter belongs to the device context and outlives it.
    painter->save();
    // IntersectClip narrows a clip the caller has already set instead of replacing it.
    if (pClipRect)
        painter->setClipRect(ToQRect(*pClipRect), Qt::IntersectClip);
    QStyle *style = QApplication::style();
    if (hTheme->cls == ThemeClass::ExplorerBar) {
        DrawExplorerBarPart(*painter, iPartId, iStateId, ToQRect(*pRect));
    } else if (hTheme->cls == ThemeClass::Toolbar) {
        QStyleOptionToolButton option;
        option.rect = ToQRect(*pRect);
        option.state = StateFlags(iStateId) | QStyle::State_AutoRaise;
        // A toolbar button at rest stays flat; StateFlags would otherwise hand it over as raised.
        if (iStateId == TS_NORMAL)
            option.state &= ~QStyle::State_Raised;
        style->drawPrimitive(QStyle::PE_PanelButtonTool, &option, painter);
    } else {
        QStyleOptionButton option;
        option.rect = ToQRect(*pRect);
        option.state = StateFlags(iStateId);
        if (iStateId == PBS_DEFAULTED)
            option.features |= QStyleOptionButton::DefaultButton;
        style->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, painter);
    }
    painter->restore();
    return S_OK;
}

// Draws through the device context's own DrawText, so the caller's format flags apply unchanged.
// Font, text colour and background mode are swapped for the call and put back afterwards, so the
// context is left as it was found.
HRESULT DrawThemeText(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, LPCWSTR pszText, int cchText,
                      DWORD dwTextFlags, DWORD, const RECT *pRect) {
    if (!hTheme || !hdc || !pRect)
        return E_INVALIDARG;
    const QPalette palette = QApplication::palette();
    QColor colour =
        palette.color(iStateId == PBS_DISABLED ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
    // A group's items read as links; its header caption is bold.
    const QFont oldFont = hdc->GetFont();
    if (hTheme->cls == ThemeClass::ExplorerBar && iPartId == EBP_NORMALGROUPBACKGROUND)
        colour = palette.color(QPalette::Link);
    if (hTheme->cls == ThemeClass::ExplorerBar && iPartId == EBP_NORMALGROUPHEAD) {
        QFont bold = oldFont;
        bold.setBold(true);
        hdc->SelectFont(bold);
    }
    const COLORREF old = hdc->SetTextColor(cvgui::ToColorRef(colour));
    const int oldMode = hdc->SetBkMode(TRANSPARENT);
    // DrawText takes a modifiable rectangle while the caller's is const, hence the copy.
    RECT rc = *pRect;
    hdc->DrawText(pszText, cchText, &rc, dwTextFlags);
    hdc->SetBkMode(oldMode);
    hdc->SetTextColor(old);
    hdc->SelectFont(oldFont);
    return S_OK;
}

HRESULT GetThemeBackgroundContentRect(HTHEME hTheme, HDC, int iPartId, int, const RECT *pBoundingRect,
                                      RECT *pContentRect) {
    if (!hTheme || !pBoundingRect || !pContentRect)
        return E_INVALIDARG;
    // One pixel more than the style's frame, used on all sides except the left and right of a
    // group. With a frame width of 2 the margin is 3, so a 100 by 20 button leaves the area from
    // (3, 3) to (97, 17), while a group header of that size leaves (12, 3) to (88, 17).
    const int margin = QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1;
    // A group's header and body keep their text clear of the rounded edges.
    const int side = hTheme->cls == ThemeClass::ExplorerBar &&
                             (iPartId == EBP_NORMALGROUPHEAD || iPartId == EBP_NORMALGROUPBACKGROUND)
                         ? kExplorerBarInset
                         : margin;
    *pContentRect = RECT{pBoundingRect->left + side, pBoundingRect->top + margin, pBoundingRect->right - side,
                         pBoundingRect->bottom - margin};
    // A part smaller than its margins collapses to an empty rectangle instead of an inverted one:
    // a header 20 wide would get left 12 and right 8, and right is raised to 12.
    if (pContentRect->right < pContentRect->left)
        pContentRect->right = pContentRect->left;
    if (pContentRect->bottom < pContentRect->top)
        pContentRect->bottom = pContentRect->top;
    return S_OK;
}

HRESULT GetThemeTextExtent(HTHEME hTheme, HDC hdc, int, int, LPCWSTR pszText, int cchText, DWORD dwTextFlags,
                           const RECT *pBoundingRect, RECT *pExtentRect) {
    if (!hTheme || !hdc || !pExtentRect)
        return E_INVALIDARG;
    RECT rc = pBoundingRect ? *pBoundingRect : RECT{};
    // DT_CALCRECT makes DrawText measure into rc without painting. The bounding rectangle supplies
    // the starting width for wrapped text; without one the measurement starts from an empty
    // rectangle.
    hdc->DrawText(pszText, cchText, &rc, dwTextFlags | DT_CALCRECT);
    *pExtentRect = rc;
    return S_OK;
}

HRESULT GetThemeFont(HTHEME hTheme, HDC, int, int, int iPropId, LOGFONTW *pFont) {
    if (!hTheme || !pFont)
        return E_INVALIDARG;
    // Only the explorer bar has a font of its own here. For other classes or properties the call
    // fails and leaves pFont untouched, so the caller has to keep a fallback font.
    if (hTheme->cls != ThemeClass::ExplorerBar || iPropId != TMT_FONT)
        return E_FAIL;
    *pFont = cvgui::LogFontFromFont(QApplication::font());
    return S_OK;
}

BOOL IsAppThemed() {
    return g_available ? TRUE : FALSE;
}

BOOL IsThemeActive() {
    return g_available ? TRUE : FALSE;
}

namespace cvgui {

// Looks a theme function up by its exact, case-sensitive name, for callers that bind at run time.
// The result is untyped, so the caller must cast it back to the function's real signature before
// calling it. Null stands for an unknown name as well as for themes switched off.
void *ThemeProvider::FindFunction(std::string_view name) {
    if (!g_available)
        return nullptr;
    struct Entry {
        std::string_view name;
        void *function;
    };
    static const Entry table[] = {
        {"CloseThemeData", reinterpret_cast<void *>(&::CloseThemeData)},
        {"DrawThemeBackground", reinterpret_cast<void *>(&::DrawThemeBackground)},
        {"DrawThemeText", reinterpret_cast<void *>(&::DrawThemeText)},
        {"GetThemeBackgroundContentRect", reinterpret_cast<void *>(&::GetThemeBackgroundContentRect)},
        {"GetThemeFont", reinterpret_cast<void *>(&::GetThemeFont)},
        {"GetThemeTextExtent", reinterpret_cast<void *>(&::GetThemeTextExtent)},
        {"IsAppThemed", reinterpret_cast<void *>(&::IsAppThemed)},
        {"IsThemeActive", reinterpret_cast<void *>(&::IsThemeActive)},
        {"OpenThemeData", reinterpret_cast<void *>(&::OpenThemeData)},
    };
    for (const Entry &e : table) {
        if (e.name == name)
            return e.function;
    }
    return nullptr;
}

void ThemeProvider::SetAvailable(bool available) {
    g_available = available;
}

bool ThemeProvider::IsAvailable() {
    return g_available;
}

} // namespace cvgui

// --- Skins ----------------------------------------------------------------------------------------------

namespace cvgui {

// Reads a UTF-8 style sheet of at most 1 MiB (1 << 20 bytes) and applies it to the whole
// application. Every failure returns before the current sheet is touched, so a bad file leaves the
// old skin in place.
BOOL LoadSkin(const std::u16string &path) {
    constexpr qint64 kMaxSkin = 1 << 20;
    QFile file(QString::fromStdU16String(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSkin)
        return FALSE;
    // Asking for one byte beyond the limit reveals a file that grew after the size check: a result
    // longer than kMaxSkin is rejected instead of being silently cut.
    const QByteArray sheet = file.read(kMaxSkin + 1);
    if (sheet.size() > kMaxSkin || file.error() != QFileDevice::NoError)
        return FALSE;
    // Changing one application sheet for another makes Qt re-polish every object its rule cache names,
    // and that cache can still name widgets that were destroyed while they were being styled, which
    // crashes. Taking the old sheet off first clears that cache, so only live widgets are styled again.
    if (!qApp->styleSheet().isEmpty())
        qApp->setStyleSheet(QString());
    qApp->setStyleSheet(QString::fromUtf8(sheet));
    return TRUE;
}

void ClearSkin() {
    qApp->setStyleSheet(QString());
}

QFont FontFromLogFont(const LOGFONTW &lf) {
    QFont font;
    std::size_t n = 0;
    // The scan stops at LF_FACESIZE, so a face name that fills the whole array without a
    // terminator is still read within bounds. An empty name keeps the default family.
    while (n < static_cast<std::size_t>(LF_FACESIZE) && lf.lfFaceName[n] != 0)
        ++n;
    if (n > 0)
        font.setFamily(QString::fromStdU16String(std::u16string(lf.lfFaceName, n)));
    // A negative height is the character height in pixels, so -16 gives 16 pixels. A positive 20
    // gives 20 * 4 / 5 = 16, and 1 would round down to 0, which the minimum of 1 prevents. Zero
    // keeps the default size.
    if (lf.lfHeight < 0)
        font.setPixelSize(static_cast<int>(-lf.lfHeight));
    else if (lf.lfHeight > 0)
        // A positive height includes the internal leading; the character height is about 80% of it.
        font.setPixelSize(std::max(1, static_cast<int>(lf.lfHeight * 4 / 5)));
    font.setWeight(lf.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

// The counterpart of FontFromLogFont: it writes a negative height, so converting back yields the
// same pixel size. Weight is reduced to bold or normal.
LOGFONTW LogFontFromFont(const QFont &font) {
    LOGFONTW lf;
    // pixelSize() is -1 for a font set in points, which is then converted at 96 dpi: 12 points
    // become 16 pixels.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96.0 / 72.0);
    lf.lfHeight = -pixels;
    lf.lfWeight = font.bold() ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    const std::u16string face = font.family().toStdU16String();
    // Copies at most LF_FACESIZE - 1 units, leaving room for the terminator; longer names are cut.
    const std::size_t n = std::min(face.size(), static_cast<std::size_t>(LF_FACESIZE - 1));
    std::copy_n(face.begin(), n, lf.lfFaceName);
    lf.lfFaceName[n] = 0;
    return lf;
}

} // namespace cvgui

// lpLogFont is both input and output: it seeds the dialog only when CF_INITTOLOGFONTSTRUCT is set,
// and it is overwritten only when the user accepts. Cancelling returns FALSE with the structure
// unchanged.
BOOL ChooseFontW(CHOOSEFONTW *lpcf) {
    if (!lpcf || !lpcf->lpLogFont)
        return FALSE;
    CWnd *owner = CWnd::FromHandle(lpcf->hwndOwner);
    QFontDialog dialog(owner ? owner->GetWidget() : nullptr);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (lpcf->Flags & CF_INITTOLOGFONTSTRUCT)
        dialog.setCurrentFont(cvgui::FontFromLogFont(*lpcf->lpLogFont));
    if (dialog.exec() != QDialog::Accepted)
        return FALSE;
    const QFont chosen = dialog.selectedFont();
    *lpcf->lpLogFont = cvgui::LogFontFromFont(chosen);
    // iPointSize is in tenths of a point. A font sized in pixels has no point size and is
    // converted at 96 dpi: 16 pixels are 12 points, stored as 120.
    const qreal points = chosen.pointSizeF() > 0 ? chosen.pointSizeF() : chosen.pixelSize() * 72.0 / 96.0;
    lpcf->iPointSize = qRound(points * 10);
    return TRUE;
}
