// CScrollWnd: the host (a scroll area whose bars and viewport the window drives), the message map, the
// pane-under-mouse record and the wheel rule, the input passed to the parent, and the erase.
#include "controls/scroll_wnd.h"

#include "cvplatformgui/drawing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>

// The window's host. The child windows (the buttons) are children of the host above the viewport; the
// viewport paints the background and leaves its mouse and wheel events to the host, where the window
// hears them. The bars move only as the window's scroll area says.
class CvScrollHost : public QAbstractScrollArea {
public:
    CvScrollHost(CScrollWnd *owner, QWidget *parent) : QAbstractScrollArea(parent), owner_(owner) {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        // Like a window's messages, what the window leaves of the mouse is not its parent's.
        setAttribute(Qt::WA_NoMousePropagation);
        viewport()->setAutoFillBackground(false);
    }

    // Children other than the viewport and the bars' containers: the windows the content is made of.
    QList<QWidget *> ContentChildren() const {
        QList<QWidget *> out;
        for (QObject *child : children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (w && w != viewport() && w != verticalScrollBar()->parentWidget() &&
                w != horizontalScrollBar()->parentWidget())
                out.push_back(w);
        }
        return out;
    }

    // The bars stay above the buttons that reach under them.
    void RaiseBars() {
        if (QWidget *v = verticalScrollBar()->parentWidget(); v && v != this)
            v->raise();
        if (QWidget *h = horizontalScrollBar()->parentWidget(); h && h != this)
            h->raise();
    }

protected:
    bool event(QEvent *e) override {
        if (e->type() == QEvent::ChildPolished)
            RaiseBars();
        return QAbstractScrollArea::event(e);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(viewport());
        CDC dc(&painter, font());
        owner_->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0);
    }
    // The viewport's wheel is the host's, where the window hears it (Qt passes on only the wheel that
    // came from the window system); Qt's own scrolling would go round the scroll area.
    void wheelEvent(QWheelEvent *e) override { e->setAccepted(QCoreApplication::sendEvent(this, e)); }
    void scrollContentsBy(int, int) override {}

private:
    CScrollWnd *owner_;
};

BEGIN_MESSAGE_MAP(CScrollWnd, CWnd)
ON_MESSAGE(WM_VSCROLL, OnVScrollMessage)
ON_WM_SIZE()
ON_WM_MOUSEWHEEL()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_KEYUP, OnKeyUpMessage)
ON_WM_CHAR()
ON_WM_RBUTTONDOWN()
ON_WM_GETDLGCODE()
ON_WM_TIMER()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CScrollWnd::CScrollWnd(CWnd *pParent) : m_pScrollArea(std::make_unique<CScrollArea>()) {
    m_pScrollArea->SetWindow(this);
    Create(nullptr, u"CScrollWnd", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, RECT{}, pParent, 0);
}

CScrollWnd::~CScrollWnd() {
    m_pScrollArea->SetWindow(nullptr);
    if (GetWidget())
        DestroyWindow();
}

QWidget *CScrollWnd::CreateHostWidget(QWidget *parent) {
    auto *host = new CvScrollHost(this, parent);
    host->setVerticalScrollBarPolicy((GetStyle() & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    host->setHorizontalScrollBarPolicy((GetStyle() & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The user's bar actions become scroll requests; what the scroll area decides is where the box goes.
    QScrollBar *vbar = host->verticalScrollBar();
    QObject::connect(vbar, &QAbstractSlider::actionTriggered, GetLifetimeContext(), [this, vbar](int action) {
        UINT code = 0;
        int pos = vbar->sliderPosition();
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case QAbstractSlider::SliderMove:
            code = SB_THUMBTRACK;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = CScrollArea::kScrollToPosition;
            pos = 0;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = SB_BOTTOM;
            pos = m_pScrollArea->GetScrollPosY();
            break;
        default:
            vbar->setSliderPosition(m_pScrollArea->GetScrollPosY());
            return;
        }
        SendMessage(WM_VSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), 0);
        vbar->setSliderPosition(m_pScrollArea->GetScrollPosY());
    });
    // The window takes no horizontal requests: the box stays where the scroll area put it.
    QScrollBar *hbar = host->horizontalScrollBar();
    QObject::connect(hbar, &QAbstractSlider::actionTriggered, GetLifetimeContext(),
                     [this, hbar](int) { hbar->setSliderPosition(m_pScrollArea->GetScrollPosX()); });
    return host;
}

CvScrollHost *CScrollWnd::Host() const {
    return static_cast<CvScrollHost *>(GetWidget());
}

// --- The scroll area's window ------------------------------------------------------------------------------

SIZE CScrollWnd::GetFreeClientSize() const {
    const CvScrollHost *host = Host();
    if (!host)
        return SIZE{};
    const int frame = 2 * host->frameWidth();
    return SIZE{host->width() - frame, host->height() - frame};
}

void CScrollWnd::SetScrollBar(int nBar, const CScrollArea::Bar &bar) {
    CvScrollHost *host = Host();
    if (!host)
        return;
    QScrollBar *sb = nBar == SB_HORZ ? host->horizontalScrollBar() : host->verticalScrollBar();
    const int page = std::max(1, bar.nPage);
    sb->setRange(bar.nMin, std::max(bar.nMin, bar.nMax - page + 1));
    sb->setPageStep(page);
    sb->setSingleStep(CScrollArea::kLineStep);
    sb->setValue(bar.nPos);
    sb->setEnabled(bar.IsEnabled());
}

int CScrollWnd::GetTrackPos(int nBar) const {
    const CvScrollHost *host = Host();
    if (!host)
        return 0;
    return (nBar == SB_HORZ ? host->horizontalScrollBar() : host->verticalScrollBar())->sliderPosition();
}

void CScrollWnd::ScrollWindow(int dx, int dy) {
    CvScrollHost *host = Host();
    if (!host)
        return;
    for (QWidget *child : host->ContentChildren())
        child->move(child->pos() + QPoint(dx, dy));
    host->RaiseBars();
    host->viewport()->update();
}

UINT CScrollWnd::GetWheelScrollLines() const {
    return static_cast<UINT>(QApplication::wheelScrollLines());
}

// --- Messages -------------------------------------------------------------------------------------------------

LRESULT CScrollWnd::OnVScrollMessage(WPARAM wParam, LPARAM) {
    Default();
    m_pScrollArea->OnVScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), nullptr);
    return 0;
}

void CScrollWnd::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    m_pScrollArea->OnSize();
}

int CScrollWnd::OwnPane() const {
    return PaneIdOf(GetParent());
}

BOOL CScrollWnd::OnMouseWheel(UINT nFlags, short zDelta, POINT pt) {
    const int pane = OwnPane();
    if (pane == 0 || (m_pDocument && m_pDocument->GetPaneUnderMouse() == pane))
        return m_pScrollArea->OnMouseWheel(nFlags, zDelta, pt);
    // Another pane is under the mouse: the frame passes the wheel there.
    CWnd *frame = m_pDocument ? m_pDocument->GetMainFrame() : nullptr;
    if (!frame)
        frame = AfxGetMainWnd();
    if (frame && frame != this) {
        const MSG *msg = GetCurrentMessage();
        frame->SendMessage(WM_MOUSEWHEEL, msg->wParam, msg->lParam);
    }
    return TRUE;
}

void CScrollWnd::OnMouseMove(UINT nFlags, POINT point) {
    if (const int pane = OwnPane(); pane != 0 && m_pDocument)
        m_pDocument->SetPaneUnderMouse(pane);
    CWnd::OnMouseMove(nFlags, point);
}

void CScrollWnd::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (CWnd *parent = GetParent())
        parent->SendMessage(WM_KEYDOWN, nChar, nRepCnt);
    CWnd::OnKeyDown(nChar, nRepCnt, nFlags);
}

LRESULT CScrollWnd::OnKeyUpMessage(WPARAM wParam, LPARAM lParam) {
    CWnd *parent = GetParent();
    if (!parent)
        return Default();
    parent->SetFocus();
    parent->SendMessage(WM_KEYUP, wParam, LOWORD(static_cast<std::uintptr_t>(lParam)));
    // Handed over: left to Qt, the release would reach the parent a second time.
    return 0;
}

void CScrollWnd::OnChar(UINT nChar, UINT nRepCnt, UINT) {
    if (CWnd *parent = GetParent())
        parent->SendMessage(WM_CHAR, nChar, nRepCnt);
}

void CScrollWnd::OnRButtonDown(UINT nFlags, POINT point) {
    if (CWnd *parent = GetParent())
        parent->SendMessage(WM_SCROLLWND_RBUTTONDOWN, nFlags,
                            MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
}

UINT CScrollWnd::OnGetDlgCode() {
    return CWnd::OnGetDlgCode() | DLGC_WANTCHARS;
}

void CScrollWnd::OnTimer(UINT_PTR nIDEvent) {
    KillTimer(nIDEvent);
    m_bEraseSuppressed = FALSE;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

BOOL CScrollWnd::OnEraseBkgnd(void *pDC) {
    auto *dc = static_cast<CDC *>(pDC);
    CvScrollHost *host = Host();
    if (m_bEraseSuppressed || !dc || !dc->GetPainter() || !host)
        return TRUE;
    QRegion region(host->viewport()->rect());
    for (QWidget *child : host->ContentChildren()) {
        if (child->isHidden())
            break;
        region -= child->geometry();
    }
    QPainter *painter = dc->GetPainter();
    painter->save();
    painter->setClipRegion(region);
    RECT client{};
    GetClientRect(&client);
    dc->FillSolidRect(client, GetSysColor(m_bFaceBackground ? COLOR_BTNFACE : COLOR_WINDOW));
    painter->restore();
    return TRUE;
}
