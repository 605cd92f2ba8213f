/*
 * Runs a start-up window from creation to its own deletion. Create must come first, since it
 * stores the style and makes the window that SetBitmap then centres and shapes; Show in turn uses
 * the position and size SetBitmap worked out. The timer, a key or click, or a direct call all lead
 * to Hide, which conceals the window but does not destroy it. Text is kept per line and drawn over
 * the bitmap by DrawWindow, which serves both normal painting and print requests.
 */
#include "shell/splash_screen_ex.h"

#include "res/resources.h"

#include "cvplatformgui/theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include <vector>

namespace {

constexpr UINT WM_PRINTCLIENT = 0x0318;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
constexpr UINT_PTR kHideTimer = 0;
constexpr int kFadeInMs = 500;
constexpr int kFadeOutMs = 200;
constexpr UINT kDefaultFormat = DT_CENTER | DT_VCENTER | DT_WORDBREAK;
// The rectangle buffer grows by this many rectangles at a time.
constexpr std::size_t kRectGrowth = 40;

CSplashScreenEx::TextHook &Hook() {
    static CSplashScreenEx::TextHook hook;
    return hook;
}

bool IsHideMessage(UINT message) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
        return true;
    default:
        return false;
    }
}

} // namespace

// Scans each row for runs of pixels that differ from the key colour. With key K, the row K A A K B
// at height y gives the rectangles (1, y, 3, y+1) and (4, y, 5, y+1): right and bottom lie one
// past the last pixel.
void RegionFromBitmap(const QImage &bitmap, COLORREF transparent, CRgn &region) {
    const QRgb key = qRgb(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent));
    const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
    std::vector<RECT> rects;
    rects.reserve(kRectGrowth);
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && (row[x] & 0xFFFFFF) != (key & 0xFFFFFF))
                ++x;
            if (rects.size() == rects.capacity())
                rects.reserve(rects.capacity() + kRectGrowth);
            rects.push_back(RECT{start, y, x, y + 1});
        }
    }
    region.CreateRectRgn(0, 0, 0, 0);
    for (const RECT &r : rects) {
        CRgn piece;
        piece.CreateRectRgn(r.left, r.top, r.right, r.bottom);
        region.CombineRgn(&region, &piece, RGN_OR);
    }
}

BEGIN_MESSAGE_MAP(CSplashScreenEx, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_MESSAGE(WM_PRINTCLIENT, OnPrintClient)
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

CSplashScreenEx::CSplashScreenEx() {
    const QString platform = QGuiApplication::platformName();
    m_bCanFade = platform == QLatin1String("xcb") || platform == QLatin1String("wayland");
    m_fonts[0] = QGuiApplication::font();
    m_uTextFormat.fill(kDefaultFormat);
}

CSplashScreenEx::~CSplashScreenEx() = default;

void CSplashScreenEx::SetTextHook(TextHook hook) {
    Hook() = std::move(hook);
}

BOOL CSplashScreenEx::Create(CWnd *pWndParent, LPCWSTR szText, DWORD dwTimeout, DWORD dwStyle) {
    m_pWndParent = pWndParent;
    m_strText[0] = szText ? szText : u"";
    m_dwTimeout = dwTimeout;
    m_dwStyle = dwStyle;
    // Owned, not a child: the window goes with its owner's windows, and deletes itself then.
    if (!CWnd::Create(nullptr, nullptr, WS_POPUP, RECT{}, nullptr, 0))
        return FALSE;
    // A window of its own above its owner, without a frame; the drop shadow is the compositor's.
    QWidget *widget = GetWidget();
    widget->setParent(pWndParent ? pWndParent->GetWidget() : nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->setCursor(Qt::ArrowCursor);
    return TRUE;
}

// A bitmap that fails to load returns FALSE with the earlier picture, size and position untouched.
// With both centring bits set, the screen wins: on a 1920-wide area starting at 0, a 500-wide
// bitmap gets x = (1920 - 500) / 2 = 710.
BOOL CSplashScreenEx::SetBitmap(UINT nBitmapID, short red, short green, short blue) {
    const QImage bitmap = cvres::LoadBitmap(nBitmapID);
    if (bitmap.isNull())
        return FALSE;
    m_bitmap = bitmap;
    m_nBitmapWidth = bitmap.width();
    m_nBitmapHeight = bitmap.height();
    m_rcText[0] = RECT{0, 0, m_nBitmapWidth, m_nBitmapHeight};
    if (m_dwStyle & CSS_CENTERSCREEN) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            m_nxPos = area.x() + (area.width() - m_nBitmapWidth) / 2;
            m_nyPos = area.y() + (area.height() - m_nBitmapHeight) / 2;
        }
    } else if ((m_dwStyle & CSS_CENTERAPP) && m_pWndParent) {
        RECT parent;
        m_pWndParent->GetWindowRect(&parent);
        m_nxPos = parent.left + (parent.right - parent.left - m_nBitmapWidth) / 2;
        m_nyPos = parent.top + (parent.bottom - parent.top - m_nBitmapHeight) / 2;
    }
    // As unsigned, the default -1 becomes 0xFFFF, and one channel left at -1 is enough to keep the
    // window rectangular.
    const auto r = static_cast<unsigned short>(red);
    const auto g = static_cast<unsigned short>(green);
    const auto b = static_cast<unsigned short>(blue);
    if (r == 0xFFFF || g >= 0xFFFF || b >= 0xFFFF)
        return TRUE;
    auto region = std::make_unique<CRgn>();
    RegionFromBitmap(m_bitmap, RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)), *region);
    SetWindowRgn(*region, TRUE);
    m_region = std::move(region);
    return TRUE;
}

// A size of 90 gives (90 * 96 + 360) / 720 = 12 in whole numbers, so 12 pixels; 360 is half the
// divisor and rounds to nearest. The minus sign asks for character height, not cell height. No
// repaint is requested, so the font shows at the next one.
void CSplashScreenEx::SetTextFont(LPCWSTR szFont, int nSize, int nStyle, int nLine) {
    if (!ValidLine(nLine))
        return;
    LOGFONTW lf;
    const std::u16string face = szFont ? szFont : u"";
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    // Tenths of a point at 96 dots per inch, as character height in pixels.
    lf.lfHeight = -((nSize * 96 + 360) / 720);
    lf.lfWeight = (nStyle & CSS_TEXT_BOLD) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (nStyle & CSS_TEXT_ITALIC) ? 1 : 0;
    lf.lfUnderline = (nStyle & CSS_TEXT_UNDERLINE) ? 1 : 0;
    m_fonts[static_cast<std::size_t>(nLine)] = cvgui::FontFromLogFont(lf);
}

void CSplashScreenEx::SetTextRect(const RECT &rcText, int nLine) {
    if (!ValidLine(nLine))
        return;
    m_rcText[static_cast<std::size_t>(nLine)] = rcText;
    Invalidate();
}

void CSplashScreenEx::SetTextColor(COLORREF crTextColor, int nLine) {
    if (!ValidLine(nLine))
        return;
    m_crTextColor[static_cast<std::size_t>(nLine)] = crTextColor;
    Invalidate();
}

void CSplashScreenEx::SetTextFormat(UINT uTextFormat, int nLine) {
    if (ValidLine(nLine))
        m_uTextFormat[static_cast<std::size_t>(nLine)] = uTextFormat;
}

// The hook is told first, so it also sees lines that are then dropped for a bad index or a window
// not on screen.
void CSplashScreenEx::SetTextLine(LPCWSTR szText, int nLine) {
    const std::u16string text = szText ? szText : u"";
    if (Hook())
        Hook()(nLine, text);
    if (!ValidLine(nLine) || !GetSafeHwnd() || !IsWindowVisible())
        return;
    m_strText[static_cast<std::size_t>(nLine)] = text;
    // Painting happens inside this call, so the text appears even when the caller is busy and does
    // not return to its message loop.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

std::u16string CSplashScreenEx::GetTextLine(int nLine) const {
    return ValidLine(nLine) ? m_strText[static_cast<std::size_t>(nLine)] : std::u16string();
}

void CSplashScreenEx::Show() {
    SetWindowPos(nullptr, m_nxPos, m_nyPos, m_nBitmapWidth, m_nBitmapHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    QWidget *widget = GetWidget();
    if ((m_dwStyle & CSS_FADEIN) && m_bCanFade && widget) {
        // Made fully transparent before showing, or the picture would flash up opaque before the
        // fade starts.
        widget->setWindowOpacity(0.0);
        ShowWindow(SW_SHOWNA);
        auto *fade = new QPropertyAnimation(widget, "windowOpacity", widget);
        fade->setDuration(kFadeInMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        ShowWindow(SW_SHOWNA);
    }
    // The time runs from here and includes the fade: with the default 2000 ms and a 500 ms
    // fade-in, the picture is fully opaque for about 1500 ms.
    if (m_dwTimeout != 0)
        SetTimer(kHideTimer, m_dwTimeout, nullptr);
}

// The timer would keep firing, so it is stopped first. With a fade the method returns at once and
// the window goes out of sight about 200 ms later.
void CSplashScreenEx::Hide() {
    KillTimer(kHideTimer);
    QWidget *widget = GetWidget();
    if ((m_dwStyle & CSS_FADEOUT) && m_bCanFade && widget && widget->isVisible()) {
        auto *fade = new QPropertyAnimation(widget, "windowOpacity", widget);
        fade->setDuration(kFadeOutMs);
        // Starts from the present opacity, so hiding in the middle of a fade-in does not jump to
        // full.
        fade->setStartValue(widget->windowOpacity());
        fade->setEndValue(0.0);
        // Qt drops the connection when the context object is destroyed. Full opacity is put back
        // after hiding, because a later Show without fade-in does not set it.
        QObject::connect(fade, &QPropertyAnimation::finished, GetLifetimeContext(), [this] {
            ShowWindow(SW_HIDE);
            if (GetWidget())
                GetWidget()->setWindowOpacity(1.0);
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    ShowWindow(SW_HIDE);
}

void CSplashScreenEx::OnTimer(UINT_PTR) {
    Hide();
}

BOOL CSplashScreenEx::PreTranslateMessage(MSG *pMsg) {
    if ((m_dwStyle & CSS_HIDEONCLICK) && pMsg && IsHideMessage(pMsg->message)) {
        Hide();
        return TRUE;
    }
    return CWnd::PreTranslateMessage(pMsg);
}

void CSplashScreenEx::OnLButtonDown(UINT, POINT) {
    MSG msg{GetSafeHwnd(), WM_LBUTTONDOWN, 0, 0, 0};
    if (!PreTranslateMessage(&msg))
        Default();
}

void CSplashScreenEx::OnRButtonDown(UINT, POINT) {
    MSG msg{GetSafeHwnd(), WM_RBUTTONDOWN, 0, 0, 0};
    if (!PreTranslateMessage(&msg))
        Default();
}

// The object frees itself with its window, so it must come from new and must not be touched after
// the window is destroyed.
void CSplashScreenEx::PostNcDestroy() {
    delete this;
}

BOOL CSplashScreenEx::OnEraseBkgnd(void *) {
    return TRUE;
}

void CSplashScreenEx::OnPaint() {
    CPaintDC dc(this);
    DrawWindow(dc);
}

LRESULT CSplashScreenEx::OnPrintClient(WPARAM wParam, LPARAM) {
    if (CDC *dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam)))
        DrawWindow(*dc);
    return TRUE;
}

void CSplashScreenEx::DrawWindow(CDC &dc) {
    if (!m_bitmap.isNull())
        dc.StretchBlt(RECT{0, 0, m_nBitmapWidth, m_nBitmapHeight}, m_bitmap,
                      RECT{0, 0, m_nBitmapWidth, m_nBitmapHeight}, false);
    dc.SetBkMode(TRANSPARENT);
    for (std::size_t i = 0; i < 4; ++i) {
        if (m_strText[i].empty())
            continue;
        dc.SelectFont(m_fonts[i]);
        dc.SetTextColor(m_crTextColor[i]);
        RECT rc = m_rcText[i];
        dc.DrawText(m_strText[i].c_str(), -1, &rc, m_uTextFormat[i]);
    }
}
