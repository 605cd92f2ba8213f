// CBalloonTip: placement, shape, painting and closing. The balloon is a frameless pop-up without a
// taskbar entry, so it needs no hidden owner window; having no frame, it is shown exactly where it was
// placed.
#include "controls/balloon_tip.h"

#include "cvplatform/timers.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/theme.h"

#include <QCoreApplication>
#include <QPainter>

namespace {

// Set before a balloon is made; cleared when its window goes or the program loses the activation.
bool g_balloonShown = false;

LOGFONTW BalloonLogFont(LONG weight) {
    LOGFONTW lf;
    lf.lfHeight = -8;
    lf.lfWeight = weight;
    const std::u16string face = u"MS Sans Serif";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
}

// The information symbol: a blue disc with a white "i".
QImage InformationSymbol() {
    // Filled with transparency first, because a new QImage holds undefined pixels and the disc
    // leaves the corners unpainted.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 60, 160));
    p.setBrush(QColor(40, 110, 220));
    // The half-pixel inset keeps the one-pixel outline whole: an edge at 0.5 is drawn from 0 to 1,
    // and the opposite one at 15.5 from 15 to 16, the last column of the image.
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7, 3, 2.2, 2.2));
    p.drawRect(QRectF(7, 6.5, 2.2, 6.5));
    return image;
}

// Tries the resource first and draws the symbol only when that fails: the drawn image is then
// registered under the same id, and the second load returns it. The result may still be null, so
// OnPaint tests it, and the caller must destroy the icon.
HICON LoadInformationIcon() {
    HICON icon = LoadImageW(nullptr, MAKEINTRESOURCEW(CBalloonTip::kInformationIcon), IMAGE_ICON, 16, 16, 0);
    if (!icon) {
        cvgui::RegisterIconResource(CBalloonTip::kInformationIcon, InformationSymbol());
        icon = LoadImageW(nullptr, MAKEINTRESOURCEW(CBalloonTip::kInformationIcon), IMAGE_ICON, 16, 16, 0);
    }
    return icon;
}

} // namespace

BEGIN_MESSAGE_MAP(CBalloonTip, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_MESSAGE(WM_ACTIVATE, OnActivate)
ON_MESSAGE(WM_ACTIVATEAPP, OnActivateApp)
END_MESSAGE_MAP()

CBalloonTip *CBalloonTip::ShowTip(int x, int y, const RECT &limit, int avgCharWidth, int lineHeight,
                                  const std::u16string &text, const std::u16string &title, int seconds, BOOL above) {
    // Refuses before anything is allocated, so a caller must expect null. The flag is raised
    // before Create, which makes IsShown true while the window is still being built.
    if (g_balloonShown)
        return nullptr;
    auto *tip = new CBalloonTip(text, above);
    g_balloonShown = true;
    tip->SetTitle(title);

    const int textWidth = static_cast<int>(text.size()) * avgCharWidth;
    const int limitWidth = limit.right - limit.left;
    // A limit without width would divide by zero: the text then keeps its own width.
    const int lines = limitWidth > 0 ? textWidth / limitWidth : 0;
    const int width = lines > 0 ? limitWidth : textWidth;
    const int height = (lines + 6) * lineHeight;
    // The point (x, y) is in the middle of the balloon's bottom edge when it stands above, and of
    // its top edge otherwise.
    RECT rc{x - width / 2, above ? y - height : y, x + width / 2, above ? y : y + height};
    if (rc.left < 0)
        rc.left = 0;
    if (rc.top < 0)
        rc.top = 0;
    if (!tip->Create(rc)) {
        // Creation failed: the window never existed, so nothing else clears the flag or frees the tip.
        g_balloonShown = false;
        delete tip;
        return nullptr;
    }
    tip->Show(seconds);
    return tip;
}

bool CBalloonTip::IsShown() {
    return g_balloonShown;
}

CBalloonTip::CBalloonTip(const std::u16string &text, BOOL above)
    : m_bAbove(above), m_strText(text), m_fontText(cvgui::FontFromLogFont(BalloonLogFont(FW_NORMAL))),
      m_fontTitle(cvgui::FontFromLogFont(BalloonLogFont(FW_BOLD))) {}

// Keeps the rectangle because Show places the window by it again, and passes neither parent nor
// owner. OnCreate, which cuts the window to its shape, handles the creation message.
BOOL CBalloonTip::Create(const RECT &rect) {
    m_rectWindow = rect;
    return CWnd::Create(nullptr, nullptr, WS_POPUP, rect, nullptr, 0);
}

void CBalloonTip::Show(int seconds) {
    // The timer is more than the time limit: Close acts only while it runs, so a balloon that was
    // created but not yet shown cannot be closed through Close. It is started before the window
    // appears, so that a message arriving during the showing can already close it.
    SetTimer(kCloseTimer, static_cast<UINT>(seconds) * 1000, nullptr);
    SetWindowPos(nullptr, m_rectWindow.left, m_rectWindow.top, m_rectWindow.right - m_rectWindow.left,
                 m_rectWindow.bottom - m_rectWindow.top, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

// Lays out text area, body and tail as fractions of the client size, then cuts the window to the
// union of body and tail. Both regions stay in members, since OnPaint builds the same shape again
// for the border. Returning -1 makes the creation fail.
int CBalloonTip::OnCreate(void *lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    RECT client;
    GetClientRect(&client);
    const LONG L = client.left, T = client.top, R = client.right, B = client.bottom;
    const double W = R - L, H = B - T;
    auto at = [](double v) { return static_cast<LONG>(v); };
    // Standing above its point, the balloon has its body in the upper three quarters and its tail
    // pointing down. In a window 100 high the body ends at 75 and the tail runs from 60 to 100;
    // this overlap is what joins them without a gap. The text ends at 70, inside the body.
    if (m_bAbove) {
        m_rectText = RECT{at(0.1 * W), at(0.1 * H), at(0.9 * W), at(0.7 * H)};
        m_rgnBody.CreateRoundRectRgn(L, T, R, B - at(H) / 4, at(0.18 * W), at(0.25 * H));
        const POINT tail[] = {
            {L + at(0.93 * W), B - at(0.4 * H)}, {L + at(0.65 * W), B}, {L + at(0.7 * W), B - at(0.4 * H)}};
        m_rgnTail.CreatePolygonRgn(tail, 3, ALTERNATE);
    } else {
        // The mirrored case: at a height of 100 the body starts at 25, and the tail's tip is on
        // the top edge with its base at 40, again inside the body. The text area starts at 30 to
        // stay clear of the tail.
        m_rectText = RECT{at(0.1 * W), at(0.3 * H), at(0.9 * W), at(0.9 * H)};
        m_rgnBody.CreateRoundRectRgn(L, B - at(0.75 * H), R, B, at(0.18 * W), at(0.25 * H));
        const POINT tail[] = {{L + at(0.07 * W), at(0.4 * H)}, {L + at(0.35 * W), T}, {L + at(0.3 * W), at(0.4 * H)}};
        m_rgnTail.CreatePolygonRgn(tail, 3, ALTERNATE);
    }
    CRgn shape;
    if (!CombineShape(shape))
        return -1;
    // No redraw is asked for, as the window is not visible until Show.
    SetWindowRgn(shape, FALSE);
    return 0;
}

BOOL CBalloonTip::CombineShape(CRgn &shape) {
    if (shape.CombineRgn(&m_rgnBody, &m_rgnTail, RGN_OR) == ERROR) {
        AfxMessageBox(u"ERROR in Combining Region");
        return FALSE;
    }
    return TRUE;
}

void CBalloonTip::OnPaint() {
    CPaintDC dc(this);
    QPainter *painter = dc.GetPainter();
    CRgn shape;
    if (!painter || !CombineShape(shape))
        return;
    // A one-pixel black border: the shape in black, then what lies a pixel inside it in the tip colour.
    const QRegion &region = shape.Region();
    // Each shifted copy keeps a pixel only if its neighbour on one side belongs to the shape;
    // shifting by (1, 0), for example, tests the left neighbour. What survives all four has shape
    // on every side, and the rest stays black as the border.
    const QRegion inside = region.intersected(region.translated(1, 0))
                               .intersected(region.translated(-1, 0))
                               .intersected(region.translated(0, 1))
                               .intersected(region.translated(0, -1));
    const COLORREF back = GetSysColor(COLOR_INFOBK);
    painter->save();
    painter->setClipRegion(region);
    painter->fillRect(region.boundingRect(), Qt::black);
    painter->setClipRegion(inside);
    painter->fillRect(region.boundingRect(), QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
    // Restoring drops the clip and leaves the painter as it was before the icon and the texts are
    // drawn.
    painter->restore();

    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    const LONG areaWidth = m_rectText.right - m_rectText.left;
    if (HICON icon = LoadInformationIcon()) {
        // The icon goes into the margin left of the text. In a balloon 400 wide the text area runs
        // from 40 to 360, so the icon starts at 5% of 320, which is 16, and ends at 32.
        dc.DrawState(POINT{static_cast<LONG>(0.05 * areaWidth), m_rectText.top}, SIZE{16, 16}, icon, DST_ICON);
        DestroyIcon(icon);
    }

    RECT area = m_rectText;
    // The font must be selected before GetTextExtent, which measures with the current one.
    // DT_NOPREFIX keeps an ampersand in the text from turning into an underline.
    dc.SelectFont(m_fontTitle);
    const UINT titleFormat =
        DT_CENTER | DT_NOPREFIX | (dc.GetTextExtent(m_strTitle).cx < areaWidth ? DT_SINGLELINE : DT_WORDBREAK);
    dc.DrawText(m_strTitle.c_str(), -1, &area, titleFormat);

    area = m_rectText;
    dc.SelectFont(m_fontText);
    // A text that fits on one line is centred vertically in the area, which DT_VCENTER does only
    // together with DT_SINGLELINE. A longer one is wrapped from the top, and starts 16 pixels
    // lower to leave a row for the title.
    if (dc.GetTextExtent(m_strText).cx < areaWidth) {
        dc.DrawText(m_strText.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    } else {
        area.top += 16;
        dc.DrawText(m_strText.c_str(), -1, &area, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
}

// KillTimer succeeds only once, so it doubles as the guard against a second DestroyWindow:
// destroying the window can bring a deactivation message, whose handler calls Close again and then
// finds no timer.
void CBalloonTip::Close() {
    if (KillTimer(kCloseTimer))
        DestroyWindow();
}

void CBalloonTip::OnTimer(UINT_PTR) {
    Close();
}

void CBalloonTip::OnLButtonDown(UINT, POINT) {
    Close();
}

void CBalloonTip::OnRButtonDown(UINT, POINT) {
    Close();
}

// Losing the activation closes the balloon, and so does gaining it by a mouse click. Activation by
// other means (WA_ACTIVE) leaves it up.
LRESULT CBalloonTip::OnActivate(WPARAM wParam, LPARAM) {
    const WORD state = LOWORD(wParam);
    if (state == WA_INACTIVE || state == WA_CLICKACTIVE)
        Close();
    return 0;
}

// A zero wParam means that the program is losing the activation. The flag is cleared here even if
// Close found no timer and left the window alone, so ShowTip can make a new balloon afterwards.
LRESULT CBalloonTip::OnActivateApp(WPARAM wParam, LPARAM) {
    if (!wParam) {
        Close();
        g_balloonShown = false;
    }
    return 0;
}

void CBalloonTip::PostNcDestroy() {
    g_balloonShown = false;
    // Deleted once the event loop runs again: this may be called from inside the balloon's own handlers.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { delete this; }, Qt::QueuedConnection);
}
