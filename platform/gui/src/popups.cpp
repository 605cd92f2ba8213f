// Tool tips, window regions, pop-up menus, the rubber-band tracker, cursors and the icon table.
#include "cvplatformgui/popups.h"
#include "cvplatformgui/tool_tip_look.h"

#include "cursor_pos.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegularExpression>
#include <QRubberBand>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>

// --- Tool tips ------------------------------------------------------------------------------------------

namespace {
// The look SetToolTipLook gives a window's tips, kept on its widget so that it goes with the window.
constexpr const char *kTipWidthProperty = "cvTipMaxWidth";
// Both properties may be unset; readers test QVariant::isValid() and pass -1 in that case, which
// means no wrapping and a display time chosen by Qt.
constexpr const char *kTipAutoPopProperty = "cvTipAutoPopMs";
} // namespace

namespace cvgui {

// Wraps the text here instead of leaving it to the tool tip: each paragraph is laid out at
// maxWidth pixels in the given font and the resulting lines are joined with explicit breaks. A
// maxWidth of 0 or less keeps each paragraph on one line.
QString TipMarkup(std::u16string_view text, int maxWidth, const QFont &font) {
    const QString plain = QString::fromStdU16String(std::u16string(text));
    QStringList lines;
    // The two-character break comes first in the pattern, so "a\r\nb" gives two lines; with "\r"
    // first it would give a, an empty line and b.
    for (const QString &paragraph : plain.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        // An empty paragraph skips the layout but still adds an empty entry, so blank lines in the
        // text survive.
        if (maxWidth <= 0 || paragraph.isEmpty()) {
            lines.push_back(paragraph.toHtmlEscaped());
            continue;
        }
        // The layout measures the plain text and escaping comes after it. Otherwise "a<b" would be
        // measured as the six characters of "a&lt;b", and the line offsets would not fit the
        // paragraph.
        QTextLayout layout(paragraph, font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Qt decides how much text a line holds when its width is set, so this has to come
            // before textStart() and textLength() are read.
            line.setLineWidth(maxWidth);
            // Trimming drops the space left at a wrap point; under white-space:pre it would
            // otherwise show.
            lines.push_back(paragraph.mid(line.textStart(), line.textLength()).trimmed().toHtmlEscaped());
        }
        layout.endLayout();
    }
    // Outside text is escaped above; the markup only keeps the line breaks and the spaces.
    return QStringLiteral("<qt><p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p></qt>");
}

// Returns a malloc block that the receiver must release with std::free, as ShowHitTool does with
// the text a window's OnToolHitTest hands back. Returns null when the allocation fails.
LPWSTR TipTextCopy(std::u16string_view text) {
    // One extra unit holds the terminator: a three-character text takes (3 + 1) * 2 = 8 bytes.
    auto *copy = static_cast<LPWSTR>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy)
        return nullptr;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

// Common end point of the tip paths here. rect is in widget's coordinates and is the area the
// mouse may move in before Qt takes the tip away; an msecDisplayTime of -1 lets Qt derive the time
// from the text length.
void ShowTipText(const QPoint &globalPos, std::u16string_view text, int maxWidth, QWidget *widget, const QRect &rect,
                 int msecDisplayTime) {
    // An empty text takes down a tip that is still showing, for instance that of the tool the
    // mouse has just left.
    if (text.empty()) {
        QToolTip::hideText();
        return;
    }
    // The wrapping is measured with the tool tip font, so the computed breaks match what is drawn.
    QToolTip::showText(globalPos, TipMarkup(text, maxWidth, QToolTip::font()), widget, rect, msecDisplayTime);
}

// Stores the look for later; a tip already on screen is not changed. Does nothing for a null
// window or one without a widget.
void SetToolTipLook(CWnd *wnd, int maxWidth, int autoPopMs) {
    QWidget *host = wnd ? wnd->GetWidget() : nullptr;
    if (!host)
        return;
    host->setProperty(kTipWidthProperty, maxWidth);
    host->setProperty(kTipAutoPopProperty, autoPopMs);
}

} // namespace cvgui

namespace {

// Asks a window for a tool's text with TTN_NEEDTEXTW; the answer is bounded by the notification's buffer
// when it is written there.
std::u16string AskTipText(CWnd *owner, HWND from, UINT_PTR idFrom, UINT flags, LPARAM lParam) {
    // With nobody to ask the answer is an empty text, which ShowTipText turns into hiding the tip.
    if (!owner)
        return {};
    NMTTDISPINFOW info;
    info.hdr = NMHDR{from, idFrom, TTN_NEEDTEXTW};
    info.uFlags = flags;
    info.lParam = lParam;
    // lpszText starts at the built-in buffer, so a handler may write into szText, point lpszText
    // at its own string, or set it to null for no text. The code after the call tells these three
    // answers apart.
    info.lpszText = info.szText;
    // SendMessage returns after the handler has run, so the structure can live on the stack.
    owner->SendMessage(WM_NOTIFY, idFrom, reinterpret_cast<LPARAM>(&info));
    if (!info.lpszText)
        return {};
    if (info.lpszText == info.szText) {
        // A handler may fill the buffer to its last unit and leave no room for a terminator, so
        // the scan stops at the buffer's size as well as at a zero.
        std::size_t n = 0;
        while (n < std::size(info.szText) && info.szText[n] != 0)
            ++n;
        return std::u16string(info.szText, n);
    }
    // A string of the handler's own must be zero-terminated and still valid when the message
    // returns. It is copied here and not freed, unlike the text from OnToolHitTest.
    return std::u16string(info.lpszText);
}

// Asks the window for the tool under the point (its client coordinates) and shows its tip over the
// tool's area; false when the window names no tool with a text there.
bool ShowHitTool(CWnd *wnd, const QPoint &globalPos) {
    // The caller must make sure that wnd has a widget, as host is used without a check.
    QWidget *host = wnd->GetWidget();
    const QPoint local = host->mapFromGlobal(globalPos);
    TOOLINFOW info;
    info.rect = RECT{0, 0, 0, 0};
    // A result of -1 means no tool at this point. A hit without a text is treated the same way, so
    // the caller goes on to its next way of finding a tip.
    if (wnd->OnToolHitTest(POINT{local.x(), local.y()}, &info) == -1 || !info.lpszText)
        return false;
    std::u16string text;
    // LPSTR_TEXTCALLBACKW is a marker compared by pointer value, not a string. It must be neither
    // read nor freed, so it is tested before the branch that does both.
    if (info.lpszText == LPSTR_TEXTCALLBACKW) {
        text = AskTipText(CWnd::FromHandle(info.hwnd), nullptr, info.uId, info.uFlags, info.lParam);
    } else {
        text = info.lpszText;
        // The window handed over ownership of the text, which must come from malloc, as
        // TipTextCopy's result does.
        std::free(info.lpszText);
    }
    QWidget *areaWidget = host;
    QRect area(info.rect.left, info.rect.top, info.rect.right - info.rect.left, info.rect.bottom - info.rect.top);
    // With TTF_IDISHWND the id is a window handle and the tool is that whole window, so its own
    // rectangle replaces info.rect. If the handle leads to no widget, the area falls back to all
    // of the host.
    if (info.uFlags & TTF_IDISHWND) {
        CWnd *tool = CWnd::FromHandle(reinterpret_cast<HWND>(info.uId));
        areaWidget = tool && tool->GetWidget() ? tool->GetWidget() : host;
        area = areaWidget->rect();
    }
    const QVariant width = host->property(kTipWidthProperty);
    const QVariant autoPop = host->property(kTipAutoPopProperty);
    cvgui::ShowTipText(globalPos, text, width.isValid() ? width.toInt() : -1, areaWidget, area,
                       autoPop.isValid() ? autoPop.toInt() : -1);
    // True even when the text came back empty: the tool was found, so the event counts as handled
    // and no other window is asked.
    return true;
}

// The tips of windows that called EnableToolTips: a window that tells its tools by area (OnToolHitTest)
// answers for itself; otherwise the window under the mouse is asked when it is one of their child
// controls.
class CvChildTips : public QObject {
public:
    using QObject::QObject;
    // Installed on the application, so it sees the events of all its objects and must return false
    // quickly for those it does not handle. Returning true ends the event here and keeps the
    // widget's own tip from showing.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        CWnd *control = CWnd::FromWidget(widget);
        if (!control)
            return false;
        auto *help = static_cast<QHelpEvent *>(event);
        CWnd *tipsOn = control;
        // This first search starts at the control itself, because a window with tips enabled may
        // describe areas inside its own client area.
        while (tipsOn && !tipsOn->AreToolTipsEnabled())
            tipsOn = tipsOn->GetParent();
        if (tipsOn && tipsOn->GetWidget() && ShowHitTool(tipsOn, help->globalPos()))
            return true;
        // The second search starts at the parent: here the control is the tool, and a window above
        // it has to supply the text.
        CWnd *owner = control->GetParent();
        while (owner && !owner->AreToolTipsEnabled())
            owner = owner->GetParent();
        if (!owner)
            return false;
        // The control's handle serves as the id, and TTF_IDISHWND tells the owner's handler to
        // read it as a handle and not as a command number.
        const std::u16string text =
            AskTipText(owner, nullptr, reinterpret_cast<UINT_PTR>(control->GetSafeHwnd()), TTF_IDISHWND, 0);
        // An owner with nothing to say about a control further down leaves it to the control's own tips.
        if (text.empty() && control->GetParent() != owner)
            return false;
        // The child controls' tips take the look their owner gave its tips.
        const QVariant width = owner->GetWidget() ? owner->GetWidget()->property(kTipWidthProperty) : QVariant();
        const QVariant autoPop = owner->GetWidget() ? owner->GetWidget()->property(kTipAutoPopProperty) : QVariant();
        // An empty text reaches this point only from the direct parent; it then hides any tip and
        // the event is still consumed.
        cvgui::ShowTipText(help->globalPos(), text, width.isValid() ? width.toInt() : -1, control->GetWidget(),
                           control->GetWidget()->rect(), autoPop.isValid() ? autoPop.toInt() : -1);
        return true;
    }
};

} // namespace

// Sets the flag that CvChildTips looks for on its way up the parents and returns the former value,
// so a caller can put it back.
BOOL CWnd::EnableToolTips(BOOL bEnable) {
    // The static initialiser runs once, so one filter serves all windows however often this is
    // called. A second filter would ask the owners twice whenever the first one returned false.
    static CvChildTips *tips = [] {
        // Owned by the application, which it serves for the whole run.
        auto *filter = new CvChildTips(qApp);
        qApp->installEventFilter(filter);
        return filter;
    }();
    (void)tips;
    const BOOL previous = m_bToolTips;
    m_bToolTips = bEnable;
    return previous;
}

// Sees the tool windows' tip requests.
class CvTipWatch : public QObject {
public:
    // alive_ follows the control's lifetime context, so that owner_ is not touched once that
    // object is gone, even if a tip event still arrives.
    explicit CvTipWatch(CToolTipCtrl *owner) : owner_(owner), alive_(owner->GetLifetimeContext()) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!alive_ || event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *help = static_cast<QHelpEvent *>(event);
        // A false result lets the event go on to the widget and its own tip.
        return owner_->ShowFor(static_cast<QWidget *>(watched), help->pos(), help->globalPos());
    }

private:
    CToolTipCtrl *owner_;
    QPointer<QObject> alive_;
};

// The control's window takes messages and stays hidden, as QToolTip draws the tips. Call this
// before adding tools: TTM_ADDTOOLW installs m_watch on each tool's widget.
BOOL CToolTipCtrl::Create(CWnd *pParentWnd, DWORD dwStyle) {
    if (!CWnd::Create(nullptr, nullptr, dwStyle & ~WS_VISIBLE, RECT{}, pParentWnd, 0))
        return FALSE;
    GetWidget()->hide();
    m_watch = new CvTipWatch(this);
    // As a child of the control's widget the watch is deleted with it, and Qt then drops it from
    // the widgets it was filtering.
    m_watch->setParent(GetWidget());
    return TRUE;
}

// The window and the id together are a tool's key. The result points into m_tools, so do not keep
// it across anything that adds or removes tools.
CToolTipCtrl::Tool *CToolTipCtrl::Find(HWND hwnd, UINT_PTR id) {
    for (Tool &t : m_tools) {
        if (t.hwnd == hwnd && t.id == id)
            return &t;
    }
    return nullptr;
}

// Fails for a null window, for one without a widget, and for a window and id pair already in the
// list. A null text counts as a callback here, while UpdateTipText takes null as an empty text.
BOOL CToolTipCtrl::AddTool(CWnd *pWnd, LPCWSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
    if (!pWnd)
        return FALSE;
    // This local copy only has to last until SendMessage returns, because the handler stores its
    // own copy in the tool.
    std::u16string text = lpszText && lpszText != LPSTR_TEXTCALLBACKW ? std::u16string(lpszText) : std::u16string();
    TOOLINFOW info;
    info.hwnd = pWnd->GetSafeHwnd();
    info.uId = nIDTool;
    // Id 0 without a rectangle stands for the whole window. Id 0 with a rectangle stays an area
    // tool, and so does a non-zero id without one.
    info.uFlags = (nIDTool == 0 && !lpRectTool) ? TTF_IDISHWND : 0;
    if (lpRectTool)
        info.rect = *lpRectTool;
    info.lpszText =
        lpszText == LPSTR_TEXTCALLBACKW || !lpszText ? const_cast<LPWSTR>(LPSTR_TEXTCALLBACKW) : text.data();
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

// The handler looks at the window and the id alone, so the other fields need no values. An unknown
// pair is ignored.
void CToolTipCtrl::DelTool(CWnd *pWnd, UINT_PTR nIDTool) {
    if (!pWnd)
        return;
    TOOLINFOW info;
    info.hwnd = pWnd->GetSafeHwnd();
    info.uId = nIDTool;
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

// Replaces the text of an existing tool and can switch it between a fixed text and a callback. It
// does not add a missing tool.
void CToolTipCtrl::UpdateTipText(LPCWSTR lpszText, CWnd *pWnd, UINT_PTR nIDTool) {
    if (!pWnd)
        return;
    std::u16string text = lpszText && lpszText != LPSTR_TEXTCALLBACKW ? std::u16string(lpszText) : std::u16string();
    TOOLINFOW info;
    info.hwnd = pWnd->GetSafeHwnd();
    info.uId = nIDTool;
    info.lpszText = lpszText == LPSTR_TEXTCALLBACKW ? const_cast<LPWSTR>(LPSTR_TEXTCALLBACKW) : text.data();
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::SetToolRect(CWnd *pWnd, UINT_PTR nIDTool, LPCRECT lpRect) {
    if (!pWnd || !lpRect)
        return;
    TOOLINFOW info;
    info.hwnd = pWnd->GetSafeHwnd();
    info.uId = nIDTool;
    info.rect = *lpRect;
    SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::Activate(BOOL bActivate) {
    SendMessage(TTM_ACTIVATE, bActivate ? 1 : 0, 0);
}

// Returns the previous width. The value is handed to ShowTipText, where 0 or less means no
// wrapping.
int CToolTipCtrl::SetMaxTipWidth(int iWidth) {
    return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, iWidth));
}

void CToolTipCtrl::SetDelayTime(DWORD dwDuration, int iTime) {
    SendMessage(TTM_SETDELAYTIME, dwDuration, iTime);
}

int CToolTipCtrl::GetToolCount() const {
    // The cast is needed because SendMessage is not const; the handler for this message only reads
    // the list.
    return static_cast<int>(const_cast<CToolTipCtrl *>(this)->SendMessage(TTM_GETTOOLCOUNT, 0, 0));
}

// Gives the stored text, or asks for it afresh each time for a callback tool, so the owner can
// vary the answer from one tip to the next. An unknown tool gives an empty text.
std::u16string CToolTipCtrl::GetToolText(HWND hwnd, UINT_PTR nIDTool) {
    Tool *tool = Find(hwnd, nIDTool);
    if (!tool)
        return {};
    if (!tool->callback)
        return tool->text;
    // A whole-window tool asks the window's parent, naming the window; a rectangle asks its window.
    CWnd *wnd = CWnd::FromHandle(tool->hwnd);
    CWnd *owner = wnd && (tool->flags & TTF_IDISHWND) ? wnd->GetParent() : wnd;
    return AskTipText(owner, GetSafeHwnd(),
                      (tool->flags & TTF_IDISHWND) ? reinterpret_cast<UINT_PTR>(tool->hwnd) : tool->id, tool->flags,
                      tool->lParam);
}

// Called by CvTipWatch with pos in the widget's own coordinates. The tools are tried in the order
// they were added and the first one containing the point wins, so of two overlapping areas the
// earlier one shows.
bool CToolTipCtrl::ShowFor(QWidget *widget, const QPoint &pos, const QPoint &globalPos) {
    if (!m_active)
        return false;
    CWnd *wnd = CWnd::FromWidget(widget);
    for (const Tool &t : m_tools) {
        if (!wnd || t.hwnd != wnd->GetSafeHwnd())
            continue;
        // A rectangle without width counts as the whole widget, like a whole-window tool.
        const QRect rect = (t.flags & TTF_IDISHWND) || (t.rect.right <= t.rect.left)
                               ? widget->rect()
                               : QRect(t.rect.left, t.rect.top, t.rect.right - t.rect.left, t.rect.bottom - t.rect.top);
        if (!rect.contains(pos))
            continue;
        // The key is copied out because GetToolText may run the owner's handler, which could add
        // or remove tools and leave t dangling. After this call nothing reads t, and the loop is
        // left at once.
        const HWND hwnd = t.hwnd;
        const UINT_PTR id = t.id;
        cvgui::ShowTipText(globalPos, GetToolText(hwnd, id), m_maxWidth, widget, rect);
        return true;
    }
    return false;
}

// The tool list and the settings change here, and the public methods only wrap these messages, so
// sending TTM_ messages directly has the same effect. A null lParam is tolerated by the cases that
// read a TOOLINFOW.
LRESULT CToolTipCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    auto *info = reinterpret_cast<TOOLINFOW *>(lParam);
    switch (message) {
    case TTM_ADDTOOLW: {
        CWnd *wnd = info ? CWnd::FromHandle(info->hwnd) : nullptr;
        if (!wnd || !wnd->GetWidget() || Find(info->hwnd, info->uId))
            return FALSE;
        Tool tool;
        tool.hwnd = info->hwnd;
        tool.id = info->uId;
        tool.flags = info->uFlags;
        tool.rect = info->rect;
        tool.lParam = info->lParam;
        // Compared by pointer value, since the marker does not point at text; only a real string
        // is copied below.
        tool.callback = info->lpszText == LPSTR_TEXTCALLBACKW;
        if (!tool.callback && info->lpszText)
            tool.text = info->lpszText;
        m_tools.push_back(tool);
        // Installing the same filter on a widget again does not double it, so several tools may
        // share one window. TTM_DELTOOLW leaves the filter in place; ShowFor then finds no tool
        // and returns false.
        wnd->GetWidget()->installEventFilter(m_watch);
        return TRUE;
    }
    case TTM_DELTOOLW:
        if (info)
            std::erase_if(m_tools, [&](const Tool &t) { return t.hwnd == info->hwnd && t.id == info->uId; });
        return 0;
    case TTM_UPDATETIPTEXTW:
        if (Tool *tool = info ? Find(info->hwnd, info->uId) : nullptr) {
            tool->callback = info->lpszText == LPSTR_TEXTCALLBACKW;
            // The old text is cleared when the tool becomes a callback, so no stale string stays
            // behind.
            tool->text = !tool->callback && info->lpszText ? info->lpszText : u"";
        }
        return 0;
    case TTM_NEWTOOLRECTW:
        if (Tool *tool = info ? Find(info->hwnd, info->uId) : nullptr)
            tool->rect = info->rect;
        return 0;
    case TTM_ACTIVATE:
        m_active = wParam != 0;
        // Switching off also takes down a tip that is showing; from then on ShowFor returns false
        // until the control is activated again.
        if (!m_active)
            QToolTip::hideText();
        return 0;
    case TTM_SETMAXTIPWIDTH: {
        const int previous = m_maxWidth;
        m_maxWidth = static_cast<int>(lParam);
        return previous;
    }
    case TTM_GETMAXTIPWIDTH:
        return m_maxWidth;
    case TTM_SETDELAYTIME:
        if (wParam == TTDT_AUTOPOP)
            m_autoPop = static_cast<int>(lParam);
        return 0;
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(m_tools.size());
    // Nothing has to be relayed, because the event filter on each tool's widget already brings the
    // tip requests in.
    case TTM_RELAYEVENT:
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// --- Regions --------------------------------------------------------------------------------------------

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2) {
    // x2 and y2 lie outside the region, while QRect built from two points includes both, hence the
    // -1. For (0, 0, 10, 5) the corners are (0, 0) and (9, 4), which makes 10 by 5 pixels. Corners
    // given in reverse order are normalised.
    m_region = QRegion(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)).normalized());
    m_created = true;
    return TRUE;
}

// x3 and y3 are the full width and height of the corner ellipse, so half of each is the corner's
// radius.
BOOL CRgn::CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3) {
    const QRect rect = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)).normalized();
    QRegion region(rect);
    // The radii are held to half the rectangle so that corners cannot overlap. For a 100 by 40
    // rectangle with x3 = 20 and y3 = 60, rx is 10 and ry is min(30, 20) = 20.
    const int rx = std::min(std::abs(x3) / 2, rect.width() / 2);
    const int ry = std::min(std::abs(y3) / 2, rect.height() / 2);
    // If either radius is 0 the plain rectangle stays as it is.
    if (rx > 0 && ry > 0) {
        // Cut the four corners away, then put the quarter ellipses back.
        const QRect corners[] = {QRect(rect.left(), rect.top(), rx, ry),
                                 QRect(rect.right() - rx + 1, rect.top(), rx, ry),
                                 QRect(rect.left(), rect.bottom() - ry + 1, rx, ry),
                                 QRect(rect.right() - rx + 1, rect.bottom() - ry + 1, rx, ry)};
        for (const QRect &c : corners)
            region -= QRegion(c);
        // Each full ellipse is twice the corner's size and touches the same two edges, so cutting
        // it to its corner leaves just the outer quarter. The + 1 is there because QRect's right()
        // and bottom() name the last pixel inside.
        const QRect ellipses[] = {QRect(rect.left(), rect.top(), 2 * rx, 2 * ry),
                                  QRect(rect.right() - 2 * rx + 1, rect.top(), 2 * rx, 2 * ry),
                                  QRect(rect.left(), rect.bottom() - 2 * ry + 1, 2 * rx, 2 * ry),
                                  QRect(rect.right() - 2 * rx + 1, rect.bottom() - 2 * ry + 1, 2 * rx, 2 * ry)};
        for (std::size_t i = 0; i < 4; ++i)
            region += QRegion(ellipses[i], QRegion::Ellipse).intersected(corners[i]);
    }
    m_region = region;
    m_created = true;
    return TRUE;
}

BOOL CRgn::CreatePolygonRgn(const POINT *lpPoints, int nCount, int nMode) {
    // Fewer than three points enclose no area. The region keeps its former content on this
    // failure.
    if (!lpPoints || nCount < 3)
        return FALSE;
    QPolygon polygon;
    for (int i = 0; i < nCount; ++i)
        polygon << QPoint(lpPoints[i].x, lpPoints[i].y);
    m_region = QRegion(polygon, nMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    m_created = true;
    return TRUE;
}

// The result is worked out as a new region before it is assigned, so this object may also be one
// of the sources.
int CRgn::CombineRgn(const CRgn *pRgn1, const CRgn *pRgn2, int nCombineMode) {
    // RGN_COPY uses the first source alone, so the second may be null there. An ERROR return
    // leaves this region unchanged.
    if (!pRgn1 || !pRgn1->m_created || (nCombineMode != RGN_COPY && (!pRgn2 || !pRgn2->m_created)))
        return ERROR;
    switch (nCombineMode) {
    case RGN_AND:
        m_region = pRgn1->m_region.intersected(pRgn2->m_region);
        break;
    case RGN_OR:
        m_region = pRgn1->m_region.united(pRgn2->m_region);
        break;
    case RGN_XOR:
        m_region = pRgn1->m_region.xored(pRgn2->m_region);
        break;
    case RGN_DIFF:
        m_region = pRgn1->m_region.subtracted(pRgn2->m_region);
        break;
    case RGN_COPY:
        m_region = pRgn1->m_region;
        break;
    default:
        return ERROR;
    }
    m_created = true;
    // The return value describes the shape: two separate squares joined with RGN_OR hold two
    // rectangles and give COMPLEXREGION, while an RGN_AND of the same two gives NULLREGION.
    if (m_region.isEmpty())
        return NULLREGION;
    return m_region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// A null or uncreated region removes the mask and gives the window its full shape back. The result
// is 0 only when there is no widget.
int CWnd::SetWindowRgn(HRGN hRgn, BOOL bRedraw) {
    if (!m_widget)
        return 0;
    if (hRgn && hRgn->IsCreated())
        m_widget->setMask(hRgn->Region());
    else
        m_widget->clearMask();
    if (bRedraw)
        m_widget->update();
    return 1;
}

// --- Pop-up menus ---------------------------------------------------------------------------------------

CMenu::CMenu() = default;

CMenu::~CMenu() {
    DestroyMenu();
}

QMenu *CMenu::GetQMenu() const {
    return m_menu;
}

BOOL CMenu::CreatePopupMenu() {
    // An existing menu is not replaced; DestroyMenu has to come first.
    if (m_menu)
        return FALSE;
    m_menu = new QMenu;
    return TRUE;
}

BOOL CMenu::DestroyMenu() {
    if (!m_menu)
        return FALSE;
    // m_menu is a guarded pointer and turns null with the delete, so a second DestroyMenu, such as
    // the destructor's, returns FALSE and does nothing.
    delete m_menu.data();
    return TRUE;
}

// The flags are tested in order: a separator ignores id and text, then a submenu reads the id as a
// CMenu pointer, and what is left is a command.
BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCWSTR lpszNewItem) {
    if (!m_menu)
        return FALSE;
    if (nFlags & MF_SEPARATOR) {
        m_menu->addSeparator();
        return TRUE;
    }
    // "&" marks the mnemonic as in Qt; the text is never read as markup.
    const QString text = QString::fromStdU16String(lpszNewItem ? lpszNewItem : u"");
    if (nFlags & MF_POPUP) {
        auto *sub = reinterpret_cast<CMenu *>(nIDNewItem);
        if (!sub || !sub->m_menu)
            return FALSE;
        sub->m_menu->setTitle(text);
        // addMenu does not take ownership, so the submenu still belongs to its own CMenu. That
        // object must live as long as the entry is to be used; when it destroys its menu, the
        // entry goes too.
        m_menu->addMenu(sub->m_menu);
        return TRUE;
    }
    // The id travels with the action, which is how FindCommand and TrackPopupMenu get back from an
    // action to its command.
    QAction *action = m_menu->addAction(text);
    cvgui::SetCommandId(action, static_cast<UINT>(nIDNewItem));
    action->setEnabled(!(nFlags & (MF_GRAYED | MF_DISABLED)));
    if (nFlags & MF_CHECKED) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    return TRUE;
}

// Looks first at actions that are children of the menu object, at any depth, then at those listed
// in the menu but owned elsewhere. An action without an id does not equal any nID.
QAction *CMenu::FindCommand(UINT nID) const {
    if (!m_menu)
        return nullptr;
    for (QAction *action : m_menu->findChildren<QAction *>()) {
        if (cvgui::CommandIdOf(action) == nID)
            return action;
    }
    for (QAction *action : m_menu->actions()) {
        if (cvgui::CommandIdOf(action) == nID)
            return action;
    }
    return nullptr;
}

// Returns the state before the change, MF_CHECKED or 0, and (UINT)-1 when the item is not found.
// With MF_BYPOSITION the first argument is a zero-based index that also counts separators and
// submenu entries.
UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    QAction *action = (nCheck & MF_BYPOSITION) ? (m_menu && static_cast<int>(nIDCheckItem) < m_menu->actions().size()
                                                      ? m_menu->actions()[static_cast<int>(nIDCheckItem)]
                                                      : nullptr)
                                               : FindCommand(nIDCheckItem);
    if (!action)
        return static_cast<UINT>(-1);
    const UINT previous = action->isChecked() ? MF_CHECKED : 0;
    // Qt lets only a checkable action be checked, so this comes before setChecked.
    action->setCheckable(true);
    action->setChecked((nCheck & MF_CHECKED) != 0);
    return previous;
}

// Works like CheckMenuItem for the enabled state: the result is 0 for an item that was enabled,
// MF_GRAYED for one that was not, and (UINT)-1 for an unknown one.
UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    QAction *action = (nEnable & MF_BYPOSITION) ? (m_menu && static_cast<int>(nIDEnableItem) < m_menu->actions().size()
                                                       ? m_menu->actions()[static_cast<int>(nIDEnableItem)]
                                                       : nullptr)
                                                : FindCommand(nIDEnableItem);
    if (!action)
        return static_cast<UINT>(-1);
    const UINT previous = action->isEnabled() ? 0 : MF_GRAYED;
    action->setEnabled(!(nEnable & (MF_GRAYED | MF_DISABLED)));
    return previous;
}

int CMenu::GetMenuItemCount() const {
    // -1 marks a menu that does not exist, as opposed to 0 for an empty one.
    return m_menu ? static_cast<int>(m_menu->actions().size()) : -1;
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd *pWnd, LPCRECT) {
    if (!m_menu || m_menu->actions().isEmpty())
        return FALSE;
    QPointer<QMenu> menu = m_menu;
    // exec runs its own event loop at the given screen position and returns when an item is chosen
    // or the menu closes, so other handlers may run before the next line.
    QAction *chosen = menu->exec(QPoint(x, y));
    const std::optional<UINT> chosenId = cvgui::CommandIdOf(chosen);
    if (!chosenId)
        return FALSE;
    const UINT id = *chosenId;
    // With TPM_RETURNCMD the id itself is the result and no message is sent.
    if (nFlags & TPM_RETURNCMD)
        return static_cast<BOOL>(id);
    if (pWnd && !(nFlags & TPM_NONOTIFY))
        pWnd->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
    return TRUE;
}

// --- Rubber-band tracker --------------------------------------------------------------------------------

CRectTracker::CRectTracker(LPCRECT lpSrcRect, UINT nStyle) : m_nStyle(nStyle) {
    if (lpSrcRect)
        m_rect = *lpSrcRect;
}

CRectTracker::~CRectTracker() {
    // The band is a child of the tracked widget and may have been deleted with it; the guarded
    // pointer is then null and the delete does nothing.
    delete m_band.data();
}

QRubberBand *CRectTracker::GetRubberBand() const {
    return m_band;
}

// Hook for a subclass to limit or snap the rectangle in each mouse move, before it is stored.
void CRectTracker::AdjustRect(int, LPRECT) {}

// Hook that runs after each mouse move, when m_rect already holds the new rectangle; the argument
// is the one before.
void CRectTracker::OnChangedRect(const RECT &) {}

namespace {

// Runs the tracking loop: mouse moves move the rectangle, the release ends it, Escape cancels.
class CvTrackLoop : public QObject {
public:
    std::function<void(QPoint)> moved;
    QEventLoop loop;
    bool cancelled = false;

protected:
    // Set on the application for the length of a drag. The mouse events it handles are swallowed,
    // so no widget reacts to them; keys other than Escape pass through.
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            // The position is recorded before the callback, so code run by AdjustRect or
            // OnChangedRect can already rely on it.
            cvgui::NoteCursorPos(global);
            moved(global);
            return true;
        }
        case QEvent::MouseButtonRelease:
            cvgui::NoteCursorPos(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            // The release of any button ends the drag. The rectangle stays where the last move put
            // it, as the release itself does not move it.
            loop.quit();
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                cancelled = true;
                loop.quit();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
};

} // namespace

namespace {

QRect ToQRect(const RECT &r) {
    // Works on a normalised copy, since an inverted RECT would give a negative width; the caller's
    // rectangle stays inverted.
    RECT n = r;
    CRectTracker::NormalizeRect(&n);
    return QRect(n.left, n.top, n.right - n.left, n.bottom - n.top);
}

// The square of the handle (0 to 7) of the normalised rectangle; outside handles sit beyond the frame.
QRect HandleRect(const RECT &r, int nHandle, int size, bool outside) {
    // For left 10, right 50 and size 4 the three columns start at 10, 28 and 46 for inside
    // handles, and at 6, 28 and 50 for outside ones.
    const int half = size / 2;
    const int xs[3] = {outside ? r.left - size : r.left, (r.left + r.right) / 2 - half,
                       outside ? r.right : r.right - size};
    const int ys[3] = {outside ? r.top - size : r.top, (r.top + r.bottom) / 2 - half,
                       outside ? r.bottom : r.bottom - size};
    // Column and row of each handle in the 3 x 3 grid.
    static constexpr int kCol[8] = {0, 2, 2, 0, 1, 2, 1, 0};
    // Read together with kCol: handles 0 to 3 are the corners clockwise from the top left, 4 to 7
    // the middles of the top, right, bottom and left sides. Handle 5 is column 2, row 1. kShapes
    // and kMoves follow the same order.
    static constexpr int kRow[8] = {0, 0, 2, 2, 0, 1, 2, 1};
    return QRect(xs[kCol[nHandle]], ys[kRow[nHandle]], size, size);
}

} // namespace

void CRectTracker::NormalizeRect(LPRECT lpRect) {
    if (lpRect->left > lpRect->right)
        std::swap(lpRect->left, lpRect->right);
    if (lpRect->top > lpRect->bottom)
        std::swap(lpRect->top, lpRect->bottom);
}

void CRectTracker::GetTrueRect(LPRECT lpTrueRect) const {
    *lpTrueRect = m_rect;
    // m_rect may be inverted after a drag that allowed it; this copy has left <= right and top <=
    // bottom.
    NormalizeRect(lpTrueRect);
}

int CRectTracker::HitTest(POINT point) const {
    RECT r = m_rect;
    NormalizeRect(&r);
    const QPoint p(point.x, point.y);
    if (m_nStyle & (resizeInside | resizeOutside)) {
        // Handles are tested before the body because inside handles overlap it. On a rectangle so
        // small that handles overlap each other, the lowest number wins, so corners go before
        // sides.
        for (int handle = 0; handle < 8; ++handle) {
            if (HandleRect(r, handle, GetHandleSize(), (m_nStyle & resizeOutside) != 0).contains(p))
                return handle;
        }
    }
    // The right and bottom edges do not belong to the body, as usual for a RECT.
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
        return hitMiddle;
    return hitNothing;
}

void CRectTracker::Draw(CDC *pDC) const {
    QPainter *painter = pDC ? pDC->GetPainter() : nullptr;
    if (!painter)
        return;
    RECT r = m_rect;
    NormalizeRect(&r);
    // Paired with the restore below, so the caller's pen and brush come back unchanged.
    painter->save();
    QPen pen(Qt::black, 1, (m_nStyle & dottedLine) ? Qt::DotLine : Qt::SolidLine);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the QRect's size, hence the extra - 1: for left
    // 10 and right 50 the width is 39 and the line covers pixels 10 to 49.
    if (m_nStyle & (solidLine | dottedLine))
        painter->drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    if (m_nStyle & (resizeInside | resizeOutside)) {
        for (int handle = 0; handle < 8; ++handle)
            painter->fillRect(HandleRect(r, handle, GetHandleSize(), (m_nStyle & resizeOutside) != 0), Qt::black);
    }
    painter->restore();
}

BOOL CRectTracker::SetCursor(CWnd *pWnd, UINT) const {
    QWidget *widget = pWnd ? pWnd->GetWidget() : nullptr;
    if (!widget)
        return FALSE;
    const QPoint at = widget->mapFromGlobal(QCursor::pos());
    // The mouse position is read afresh and mapped to the widget, as HitTest works in client
    // coordinates.
    const int hit = HitTest(POINT{at.x(), at.y()});
    // Indexed by the hit code, so the order must match the handle numbers, with the move cursor
    // for hitMiddle last. Opposite corners share a diagonal.
    static constexpr Qt::CursorShape kShapes[9] = {Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
                                                   Qt::SizeBDiagCursor, Qt::SizeVerCursor,   Qt::SizeHorCursor,
                                                   Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeAllCursor};
    if (hit < 0)
        return FALSE;
    widget->setCursor(kShapes[hit]);
    return TRUE;
}

// TRUE only when the rectangle really changed; a cancelled drag, a drag back to the start and a
// press outside all give FALSE.
BOOL CRectTracker::Track(CWnd *pWnd, POINT point, BOOL bAllowInvert, CWnd *) {
    const int hit = HitTest(point);
    if (hit < 0)
        return FALSE;
    return TrackHandle(pWnd, point, hit, bAllowInvert) > 0;
}

// Starts from an empty rectangle at the press point and drags its bottom-right corner. Unlike
// Track it also returns TRUE when nothing changed, so a plain click gives TRUE with an empty
// rectangle.
BOOL CRectTracker::TrackRubberBand(CWnd *pWnd, POINT point, BOOL bAllowInvert) {
    m_rect = RECT{point.x, point.y, point.x, point.y};
    return TrackHandle(pWnd, point, hitBottomRight, bAllowInvert) >= 0;
}

// Runs one whole drag and returns only when it is over: 1 for a changed rectangle, 0 for an
// unchanged one, -1 when cancelled or without a widget. nHandle indexes kMoves unchecked, so it
// must be 0 to 8.
int CRectTracker::TrackHandle(CWnd *pWnd, POINT point, int nHandle, BOOL bAllowInvert) {
    QWidget *widget = pWnd ? pWnd->GetWidget() : nullptr;
    if (!widget)
        return -1;
    const RECT start = m_rect;
    const QPoint anchor(point.x, point.y);
    if (!m_band)
        m_band = new QRubberBand(QRubberBand::Rectangle, widget);
    m_band->setGeometry(ToQRect(m_rect));
    m_band->show();
    // Which edges follow the mouse for each handle: left, top, right, bottom.
    static constexpr bool kMoves[9][4] = {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 0},
                                          {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {1, 1, 1, 1}};
    const bool *moves = kMoves[nHandle];
    CvTrackLoop tracking;
    tracking.moved = [&](QPoint global) {
        // The offset is measured from the press point and applied to the starting rectangle, not
        // to the last one, so limits set by AdjustRect do not add up over the drag.
        const QPoint delta = widget->mapFromGlobal(global) - anchor;
        // For start (10, 10, 50, 40), handle 2 and a mouse moved from (50, 40) to (30, 5), delta
        // is (-20, -35) and next is (10, 10, 30, 5). Without inverting, the bottom is then held at
        // 10.
        RECT next{start.left + (moves[0] ? delta.x() : 0), start.top + (moves[1] ? delta.y() : 0),
                  start.right + (moves[2] ? delta.x() : 0), start.bottom + (moves[3] ? delta.y() : 0)};
        if (!bAllowInvert) {
            // Without inverting an edge stops at the opposite one.
            if (moves[0] && !moves[2])
                next.left = std::min(next.left, next.right);
            if (moves[2] && !moves[0])
                next.right = std::max(next.right, next.left);
            if (moves[1] && !moves[3])
                next.top = std::min(next.top, next.bottom);
            if (moves[3] && !moves[1])
                next.bottom = std::max(next.bottom, next.top);
        }
        // Runs after the limits above, so a subclass has the last word on the rectangle.
        AdjustRect(nHandle, &next);
        const RECT old = m_rect;
        m_rect = next;
        m_band->setGeometry(ToQRect(m_rect));
        OnChangedRect(old);
    };
    qApp->installEventFilter(&tracking);
    // The grab keeps mouse events coming when the pointer leaves the widget during the drag.
    widget->grabMouse();
    tracking.loop.exec();
    widget->releaseMouse();
    // The filter is a local object whose callback refers to this function's variables, so it has
    // to be taken off before returning.
    qApp->removeEventFilter(&tracking);
    m_band->hide();
    if (tracking.cancelled) {
        // Escape puts the starting rectangle back without a further OnChangedRect call.
        m_rect = start;
        return -1;
    }
    return m_rect.left != start.left || m_rect.top != start.top || m_rect.right != start.right ||
                   m_rect.bottom != start.bottom
               ? 1
               : 0;
}

// --- Cursors --------------------------------------------------------------------------------------------

struct CvCursor_ {
    std::uintptr_t id;
    Qt::CursorShape shape;
    // A registered cursor's picture and hot spot.
    QPixmap picture;
    QPoint hotSpot;
};

namespace {

// The address of an entry is the HCURSOR handed out, so the table is static and its entries stay
// in place for the whole run.
std::array<CvCursor_, 7> &Cursors() {
    static std::array<CvCursor_, 7> cursors{{{32512, Qt::ArrowCursor, {}, {}},
                                             {32513, Qt::IBeamCursor, {}, {}},
                                             {32514, Qt::WaitCursor, {}, {}},
                                             {32515, Qt::CrossCursor, {}, {}},
                                             {32646, Qt::SizeAllCursor, {}, {}},
                                             {32648, Qt::ForbiddenCursor, {}, {}},
                                             {32649, Qt::PointingHandCursor, {}, {}}}};
    return cursors;
}

// The program's registered cursors; a deque keeps the handles valid as it grows. GUI thread only.
std::deque<CvCursor_> &ProgramCursors() {
    static std::deque<CvCursor_> cursors;
    return cursors;
}

// The last value given to SetCursor, null until the first call. GetCursor returns this and does
// not ask Qt.
HCURSOR g_current = nullptr;
// The window whose WM_SETCURSOR is being handled.
QPointer<QWidget> g_cursorTarget;
// Marks a widget whose cursor SetCursor chose, so that the default processing can give its own back.
constexpr const char *kProgramCursor = "cvProgramCursor";

} // namespace

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR lpCursorName) {
    // The name is used as a number, taken from the pointer's value, and is not read as a string.
    // An id in neither table gives null.
    const auto id = reinterpret_cast<std::uintptr_t>(lpCursorName);
    for (CvCursor_ &c : Cursors()) {
        if (c.id == id)
            return &c;
    }
    for (CvCursor_ &c : ProgramCursors()) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

Qt::CursorShape CursorShapeOf(HCURSOR hCursor) {
    // A null handle hides the pointer. A registered cursor gives Qt::BitmapCursor, which tells
    // SetCursor to use the picture.
    return hCursor ? hCursor->shape : Qt::BlankCursor;
}

HCURSOR GetCursor() {
    return g_current;
}

// Returns the former cursor so that the caller can restore it. The new one is applied to the
// window now handling WM_SETCURSOR, else to the mouse grabber, else to the widget under the
// pointer; with none of them it is only remembered.
HCURSOR SetCursor(HCURSOR hCursor) {
    const HCURSOR previous = g_current;
    g_current = hCursor;
    QWidget *target = g_cursorTarget;
    if (!target)
        target = QWidget::mouseGrabber();
    if (!target)
        target = QApplication::widgetAt(QCursor::pos());
    if (target) {
        if (hCursor && hCursor->shape == Qt::BitmapCursor)
            target->setCursor(QCursor(hCursor->picture, hCursor->hotSpot.x(), hCursor->hotSpot.y()));
        else
            target->setCursor(CursorShapeOf(hCursor));
        // RestoreWindowCursor looks for this mark and leaves widgets without it alone.
        target->setProperty(kProgramCursor, true);
    }
    return previous;
}

namespace cvgui {

// Fails for a null picture and for an id in the built-in table, so a program cannot replace a
// standard cursor.
BOOL RegisterCursor(UINT nID, const QPixmap &picture, QPoint hotSpot) {
    if (picture.isNull())
        return FALSE;
    for (const CvCursor_ &c : Cursors()) {
        if (c.id == nID)
            return FALSE;
    }
    for (CvCursor_ &c : ProgramCursors()) {
        if (c.id == nID) {
            // Registering an id again changes the entry in place, so handles already given out
            // stay valid. Widgets showing the old picture keep it until the next SetCursor.
            c.picture = picture;
            c.hotSpot = hotSpot;
            return TRUE;
        }
    }
    ProgramCursors().push_back(CvCursor_{nID, Qt::BitmapCursor, picture, hotSpot});
    return TRUE;
}

QPixmap CursorPicture(HCURSOR hCursor) {
    return hCursor ? hCursor->picture : QPixmap();
}

// Names the target for SetCursor while the object lives. The former target is saved and put back
// by the destructor, so scopes may nest but must end in reverse order.
CursorTargetScope::CursorTargetScope(QWidget *widget) : previous_(g_cursorTarget) {
    g_cursorTarget = widget;
}

CursorTargetScope::~CursorTargetScope() {
    g_cursorTarget = previous_;
}

void RestoreWindowCursor(QWidget *widget) {
    if (widget && widget->property(kProgramCursor).toBool()) {
        // After this the widget shows its parent's cursor or the default one. Clearing the mark
        // keeps a later call from undoing a cursor set by other means.
        widget->unsetCursor();
        widget->setProperty(kProgramCursor, false);
    }
}

} // namespace cvgui

// --- The icon table -------------------------------------------------------------------------------------

namespace cvgui {

// Icon i: a hue and lightness from its index, with a pattern of bits of the index drawn in, so that no
// two icons are alike.
BOOL LoadIconTable(CImageList &images, int size) {
    if (size < 8)
        return FALSE;
    images.Create(size, size);
    for (int i = 0; i < kIconTableSize; ++i) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // Since 47 and 360 share no factor, hues repeat only after 360 icons, and the lightness
        // rises by 15 every 72. Icon 100 gets hue 4700 % 360 = 20 and lightness 90 + 15 = 105.
        const QColor fill = QColor::fromHsl((i * 47) % 360, 160, 90 + (i / 72) * 15);
        painter.setPen(fill.darker(160));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        // Ten bits of the index as dots on a grid: the picture tells the number.
        const int cell = size / 4;
        painter.setPen(Qt::NoPen);
        // The dots take whichever of black and white stands out from the fill; at lightness 105
        // they are white.
        painter.setBrush(fill.lightness() > 128 ? Qt::black : Qt::white);
        for (int bit = 0; bit < 10; ++bit) {
            if (!((i >> bit) & 1))
                continue;
            // Bits run four to a row, lowest first. Icon 100 is 64 + 32 + 4, so bits 2, 5 and 6
            // are set; at size 16 a cell is 4 pixels and their dots start at (10, 2), (6, 6) and
            // (10, 6).
            const int cx = 2 + (bit % 4) * cell;
            const int cy = 2 + (bit / 4) * cell;
            painter.drawRect(cx, cy, std::max(1, cell - 1), std::max(1, cell - 1));
        }
        // The painter must let go of the pixmap before it is copied into the icon.
        painter.end();
        images.Add(QIcon(pixmap));
    }
    return TRUE;
}

} // namespace cvgui
