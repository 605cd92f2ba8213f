// CWnd: the host widget, the core handle, message-map dispatch and the translation of Qt events.
#include "cvplatformgui/wnd.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/window_frame.h"

#include "cvplatformgui/command_ui.h"
#include "cursor_pos.h"
#include "cvplatform/timers.h"
#include "cvplatform/utf.h"
#include "host_events.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QWhatsThis>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace {

// Ties CWnd objects to Qt host widgets and runs both Qt events and Win32-style messages through
// one message-map dispatch. Attach gives a host a message handle, an event filter and a back
// pointer; DestroyWindow and OnHostDestroyed take these apart again. Qt events enter through the
// filter's Deliver, sent and posted messages through WindowProc, and both try OnWndMsg before
// DefWindowProc. They share m_current, which Default replays, and m_inQtDelivery, while
// m_defaultRequested tells the filter whether Qt should go on with the event. Commands travel
// separately through OnCmdMsg, from a frame's active view to its document and then to the frame.
std::mutex g_handlesMutex;
// Holds one entry per attached window, from Attach until just before its handle is destroyed. The
// mutex covers access to the map, not the lifetime of the window that a lookup returns.
std::unordered_map<HWND, CWnd *> g_handles;

// Names the dynamic property that carries the CWnd's address on its host. Attach sets it,
// FromWidget reads it, and DestroyWindow removes it by storing an invalid QVariant.
const char *const kWndProperty = "cvWnd";

// Screen position noted by the last mouse event; it is empty until the first one, and GetCursorPos
// then asks QCursor instead.
std::optional<QPoint> g_lastCursorPos;

// Builds the MK_ bit set for a mouse or wheel message. The left button held with Shift gives
// MK_LBUTTON | MK_SHIFT, that is 1 | 4 = 5.
UINT MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    UINT keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        keys |= MK_CONTROL;
    return keys;
}

// Packs x into the low and y into the high word, going through short so that negative coordinates
// survive: (-5, 10) becomes 0x000AFFFB, and a reader that casts the low word back to short gets -5
// again.
LPARAM PointParam(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

// Virtual-key code of a Qt key: letters and digits are their upper-case characters, the rest as listed.
UINT VirtualKey(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<UINT>(key);
    // The function keys are consecutive in both numberings, so an offset is enough: F5 gives 0x70
    // + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Shift:
        return 0x10;
    case Qt::Key_Control:
        return 0x11;
    case Qt::Key_Alt:
        return 0x12;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        // Zero means that the key has no code here. KeyPress then sends no WM_KEYDOWN but still
        // offers the key to PreTranslateMessage and sends its text as WM_CHAR; a key release sends
        // nothing.
        return 0;
    }
}

// Walks a class's message map and then its bases' until visit accepts an entry; that entry, or null.
template <typename Visit> const cvgui::MessageMapEntry *FindMapEntry(const cvgui::MessageMap *map, Visit &&visit) {
    // The derived class's entries come before its bases', so the first accepted entry overrides
    // the inherited ones. Each entries array must finish with an End entry, or the walk runs past
    // it. Visit may have side effects: OnNotify calls the handler from inside it.
    for (; map; map = map->base ? map->base() : nullptr)
        for (const cvgui::MessageMapEntry *e = map->entries; e->kind != cvgui::MapKind::End; ++e)
            if (visit(*e))
                return e;
    return nullptr;
}

} // namespace

// Turns the host widget's events into the window's messages. An input message whose handler did not
// ask for the default processing (CWnd::Default) is consumed; otherwise Qt goes on with the event.
class CvWndEventFilter : public QObject {
public:
    // The host owns the filter as its QObject child, so a host deleted by Qt takes the filter
    // along. DestroyWindow has to unparent it first, because there the two are deleted separately.
    explicit CvWndEventFilter(CWnd *wnd) : QObject(wnd->m_widget), wnd_(wnd) {}

    // The window let go of its host; events that are still being delivered are left to Qt.
    void Detach() { wnd_ = nullptr; }

    // Runs an event through the window's filter by a direct call, passing the host as the watched
    // object so that eventFilter accepts it. The result is true when the event was consumed, and
    // false for a null window or one without a host.
    static bool DeliverTo(CWnd *wnd, QEvent *event) {
        return wnd && wnd->m_filter && wnd->m_widget && wnd->m_filter->eventFilter(wnd->m_widget, event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        // m_passToQt is set while DefWindowProc sends a wheel event of its own making. Without
        // this test that event could come back as another WM_MOUSEWHEEL and be sent again without
        // end.
        if (!wnd_ || watched != wnd_->m_widget || wnd_->m_passToQt)
            return false;
        switch (event->type()) {
        case QEvent::Paint:
            // A paint handler that does not ask for the default replaces the widget's own
            // painting, since the event is then consumed.
            return Deliver(WM_PAINT, 0, 0);
        case QEvent::Resize: {
            const QSize s = static_cast<QResizeEvent *>(event)->size();
            // A 640 by 480 host sends 640 in the low word and 480 in the high word. The handler's
            // answer is dropped and false returned, so Qt still processes the resize; the show,
            // leave and focus cases below do the same.
            Deliver(WM_SIZE, SizeType(), MAKELPARAM(static_cast<WORD>(s.width()), static_cast<WORD>(s.height())));
            return false;
        }
        case QEvent::WindowStateChange: {
            // Minimizing and restoring from it leave the size as it is, so Qt sends no resize for them.
            const bool wasMinimized = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized;
            const bool minimized = wnd_->m_widget->isMinimized();
            // Sends WM_SIZE just when the minimized state flips. Other state changes, such as
            // maximizing, change the size and arrive through the Resize case, so reporting them
            // here would send the message twice.
            if (wnd_->m_widget->isWindow() && wasMinimized != minimized) {
                const QSize s = wnd_->m_widget->size();
                Deliver(WM_SIZE, SizeType(), MAKELPARAM(static_cast<WORD>(s.width()), static_cast<WORD>(s.height())));
            }
            return false;
        }
        // Only the program's own show and hide: the window system's (minimizing) are no WM_SHOWWINDOW.
        case QEvent::Show:
        case QEvent::Hide:
            if (!event->spontaneous())
                Deliver(WM_SHOWWINDOW, event->type() == QEvent::Show ? TRUE : FALSE, 0);
            return false;
        case QEvent::KeyPress:
            // F1 is offered as WM_KEYF1 first. When no window takes it, it goes on as an ordinary
            // key press with code 0x70.
            return KeyF1(static_cast<QKeyEvent *>(event)) || KeyPress(static_cast<QKeyEvent *>(event));
        case QEvent::WhatsThis:
            return HelpClick(static_cast<QHelpEvent *>(event));
        case QEvent::KeyRelease: {
            auto *ke = static_cast<QKeyEvent *>(event);
            const UINT vk = VirtualKey(ke->key());
            // Releases that auto-repeat sends between presses are no key-ups.
            return vk && !ke->isAutoRepeat() && Deliver(WM_KEYUP, vk, LPARAM(0xC0000001));
        }
        case QEvent::Wheel: {
            auto *we = static_cast<QWheelEvent *>(event);
            const QPoint global = we->globalPosition().toPoint();
            // Qt counts 120 for one notch of a usual wheel, and the sign gives the direction. A
            // notch of -120 becomes 0xFF88 in the high word, which DefWindowProc reads back
            // through short. A purely horizontal wheel still sends the message, with a delta of 0.
            const auto delta = static_cast<short>(we->angleDelta().y());
            const WPARAM w =
                MAKEWPARAM(static_cast<WORD>(MouseKeys(we->buttons(), we->modifiers())), static_cast<WORD>(delta));
            // The wheel's point is in screen coordinates, unlike that of the button and move
            // messages, which is relative to the host.
            return Deliver(WM_MOUSEWHEEL, w, PointParam(global.x(), global.y()));
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return Mouse(static_cast<QMouseEvent *>(event));
        case QEvent::Leave:
            Deliver(WM_MOUSELEAVE, 0, 0);
            return false;
        case QEvent::FocusIn:
            Deliver(WM_SETFOCUS, 0, 0);
            return false;
        case QEvent::FocusOut:
            Deliver(WM_KILLFOCUS, 0, 0);
            return false;
        case QEvent::Close: {
            // The event is ignored whatever the handler decides, so a WM_CLOSE handler that skips
            // the default processing keeps the window open.
            wnd_->WindowProc(WM_CLOSE, 0, 0);
            // Closing is the window's business: WM_CLOSE's default processing destroys it.
            event->ignore();
            return true;
        }
        default:
            return false;
        }
    }

private:
    // A host inside another widget counts as restored. Minimized is tested before maximized
    // because Qt can report both for a maximized window that was then minimized.
    WPARAM SizeType() const {
        const QWidget *w = wnd_->m_widget;
        if (!w->isWindow())
            return SIZE_RESTORED;
        if (w->isMinimized())
            return SIZE_MINIMIZED;
        return w->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    }

    // Dispatches the message; true when a handler took it and did not ask for the default processing.
    bool Deliver(UINT message, WPARAM w, LPARAM l) {
        // A message delivered while another is handled (a focus change during a key) keeps its own answer:
        // the outer message's request for default processing comes back afterwards.
        const bool outerDefault = wnd_->m_defaultRequested;
        wnd_->m_defaultRequested = false;
        // Default replays m_current, so the outer message has to be put back after a nested one;
        // otherwise its handler would request the default processing of the wrong message.
        const MSG saved = wnd_->m_current;
        wnd_->m_current = MSG{wnd_->m_hWnd, message, w, l, GetTickCount()};
        LRESULT result = 0;
        // Handlers may destroy the window. If the host is deleted, the filter goes with it and
        // alive turns null; after DestroyWindow the filter still exists for a while but wnd_ is
        // null. Both tests are needed, and alive comes first because wnd_ is a member of the
        // filter.
        QPointer<QObject> alive(this);
        const bool wasInQt = wnd_->m_inQtDelivery;
        // Tells DefWindowProc that Qt already holds the event, so that for a wheel it asks for
        // Qt's processing instead of sending a second wheel event.
        wnd_->m_inQtDelivery = true;
        // As for any other message, what the map leaves goes to the window procedure; its default for
        // an event of Qt's is Qt's own processing.
        if (!wnd_->OnWndMsg(message, w, l, &result) && alive && wnd_)
            wnd_->DefWindowProc(message, w, l);
        // The window is gone or has let go of its host, so its fields are left unrestored and the
        // event is reported as consumed.
        if (!alive || !wnd_)
            return true;
        wnd_->m_inQtDelivery = wasInQt;
        wnd_->m_current = saved;
        const bool requested = wnd_->m_defaultRequested;
        wnd_->m_defaultRequested = outerDefault;
        // For a message without a handler, DefWindowProc sets m_defaultRequested, so this returns
        // false and Qt carries on. A handler that never calls Default leaves the flag false, and
        // the event ends here.
        return !requested;
    }

    // F1 goes through the windows' PreTranslateMessage as WM_KEYF1 first; true when one took it.
    bool KeyF1(QKeyEvent *ke) {
        if (ke->key() != Qt::Key_F1)
            return false;
        MSG msg{wnd_->m_hWnd, WM_KEYF1, 0, 0, GetTickCount()};
        QPointer<QObject> alive(this);
        // Asks this window first and then each parent in turn, until one takes the message.
        for (CWnd *w = wnd_; w && alive; w = w->GetParent())
            if (w->PreTranslateMessage(&msg))
                return true;
        // Also true when the filter was deleted on the way, which keeps eventFilter from going on
        // to KeyPress with a dead object.
        return !alive;
    }

    // A click in What's This mode, on this window or a child of it without a window of its own: a dialog
    // or sheet gets WM_HELP for the control; any other window is asked for the help context of the
    // point, which goes to its top-level window's WinHelp. Unanswered, the event goes on to the parent.
    bool HelpClick(QHelpEvent *he) {
        QWidget *host = wnd_->m_widget;
        LRESULT answer = 0;
        QPointer<QObject> alive(this);
        if (host->isWindow()) {
            HELPINFO info;
            info.iContextType = HELPINFO_WINDOW;
            QWidget *control = host->childAt(host->mapFromGlobal(he->globalPos()));
            // Climbs from the innermost widget under the click to the nearest one with a control
            // id. Reaching the host or running out of parents means that no control was hit, and
            // iCtrlId and hItemHandle are not filled in.
            for (; control && control != host && !cvgui::GetControlId(control); control = control->parentWidget()) {
            }
            if (control && control != host) {
                info.iCtrlId = static_cast<int>(cvgui::GetControlId(control));
                if (CWnd *owner = CWnd::FromWidget(control))
                    info.hItemHandle = owner->GetSafeHwnd();
            }
            info.mouseX = he->globalPos().x();
            info.mouseY = he->globalPos().y();
            // The message carries the address of a local HELPINFO. That works because WindowProc
            // returns only after the handler has run, so a handler must not keep the pointer.
            answer = wnd_->WindowProc(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        } else {
            const QPoint p = host->mapFromGlobal(he->globalPos());
            answer = wnd_->WindowProc(WM_HELPHITTEST, 0, PointParam(p.x(), p.y()));
            // A nonzero answer is itself the help context handed to WinHelp. The hit-test handler
            // may have destroyed the window, hence the checks before the host is used again.
            if (answer && alive && wnd_)
                if (CWnd *top = CWnd::FromWidget(host->window()))
                    top->WinHelp(static_cast<DWORD_PTR>(answer), HELP_CONTEXT);
        }
        if (!answer)
            return false;
        he->accept();
        if (QWhatsThis::inWhatsThisMode())
            QWhatsThis::leaveWhatsThisMode();
        return true;
    }

    bool KeyPress(QKeyEvent *ke) {
        const UINT vk = VirtualKey(ke->key());
        // Every key press passes PreTranslateMessage as a WM_KEYDOWN, even one without a
        // virtual-key code, which then shows as wParam 0. Auto-repeated presses differ in lParam.
        MSG msg{wnd_->m_hWnd, WM_KEYDOWN, vk, ke->isAutoRepeat() ? LPARAM(0x40000001) : LPARAM(1), GetTickCount()};
        QPointer<QObject> alive(this);
        // This window and then its parents may claim the key before any handler sees it. The
        // filter is checked after each call, since a translated key, such as one that closes a
        // dialog, can destroy the window.
        for (CWnd *w = wnd_; w; w = w->GetParent()) {
            if (w->PreTranslateMessage(&msg))
                return true;
            if (!alive || !wnd_)
                return true;
        }
        // A WM_KEYDOWN handler that does not call Default ends the key press here, and no WM_CHAR
        // follows.
        if (vk && Deliver(WM_KEYDOWN, vk, msg.lParam))
            return true;
        if (!alive || !wnd_)
            return true;
        const std::u16string text = ke->text().toStdU16String();
        bool consumed = false;
        for (char16_t c : text) {
            // Drops control characters other than backspace, tab, return and escape: the 0x03 that
            // Ctrl+C produces is not sent as WM_CHAR.
            if (c < 0x20 && c != 0x08 && c != 0x0D && c != 0x1B && c != 0x09)
                continue;
            // Deliver stands on the left of || so that each character is sent even after an
            // earlier one was consumed. The text is split into UTF-16 units, so a character
            // outside the basic plane arrives as two WM_CHAR messages.
            consumed = Deliver(WM_CHAR, c, 1) || consumed;
            if (!alive || !wnd_)
                return true;
        }
        return consumed;
    }

    bool Mouse(QMouseEvent *me) {
        UINT message = WM_MOUSEMOVE;
        if (me->type() == QEvent::MouseButtonPress)
            message = me->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
        else if (me->type() == QEvent::MouseButtonRelease)
            message = me->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP;
        else if (me->type() == QEvent::MouseButtonDblClick)
            message = WM_LBUTTONDBLCLK;
        const QPoint p = me->position().toPoint();
        cvgui::NoteCursorPos(me->globalPosition().toPoint());
        // The cursor is asked for before each move made without a button. While a button is held
        // no WM_SETCURSOR is sent, so a cursor chosen for a drag is not replaced from here.
        if (message == WM_MOUSEMOVE && me->buttons() == Qt::NoButton) {
            QPointer<QObject> alive(this);
            {
                // The inner block ends the cursor target scope before WM_MOUSEMOVE is delivered,
                // so it covers the WM_SETCURSOR call alone.
                cvgui::CursorTargetScope target(wnd_->m_widget);
                wnd_->WindowProc(WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd_->m_hWnd),
                                 MAKELPARAM(static_cast<WORD>(HTCLIENT), static_cast<WORD>(WM_MOUSEMOVE)));
            }
            if (!alive || !wnd_)
                return true;
        }
        return Deliver(message, MouseKeys(me->buttons(), me->modifiers()), PointParam(p.x(), p.y()));
    }

    // Null once the window has let go of its host. Code in this class that has run a handler must
    // check it again before use.
    CWnd *wnd_;
};

namespace cvgui {

bool DeliverHostEvent(CWnd *wnd, QEvent *event) {
    return CvWndEventFilter::DeliverTo(wnd, event);
}

} // namespace cvgui

// --- CCmdTarget -----------------------------------------------------------------------------------------

const cvgui::MessageMap *CCmdTarget::GetThisMessageMap() {
    // The root of the map chain: it has no entries of its own, and its null base ends
    // FindMapEntry's walk.
    static const cvgui::MessageMapEntry entries[] = {{}};
    static const cvgui::MessageMap map{nullptr, entries};
    return &map;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void *pExtra) {
    return DispatchCmdFromMap(nID, nCode, pExtra);
}

BOOL CCmdTarget::DispatchCmdFromMap(UINT nID, int nCode, void *pExtra) {
    // The notification code decides which kind of entry is searched, so a command's handler and
    // its update handler can share an id without being confused.
    const bool update = static_cast<UINT>(nCode) == CN_UPDATE_COMMAND_UI;
    const cvgui::MessageMapEntry *e = FindMapEntry(GetMessageMap(), [&](const cvgui::MessageMapEntry &entry) {
        if (nID < entry.firstId || nID > entry.lastId)
            return false;
        // ON_COMMAND entries carry code 0 (BN_CLICKED, a menu or accelerator); ON_CONTROL entries their own.
        return update ? entry.kind == cvgui::MapKind::UpdateCommandUI
                      : entry.kind == cvgui::MapKind::Command && static_cast<UINT>(nCode) == entry.message;
    });
    if (!e)
        return FALSE;
    // For an update, pExtra is the CCmdUI to fill in. For a command, a non-null pExtra makes the
    // call a mere query: the handler is not run, and TRUE says that one exists. DoUpdate relies on
    // this.
    if (update)
        e->fn(this, nID, 0, pExtra);
    else if (!pExtra)
        e->fn(this, nID, 0, nullptr);
    return TRUE;
}

namespace cvgui {

namespace {
// Two separate properties keep a menu or toolbar command apart from a bare shortcut: an action
// made by AddCommandShortcut has an accelerator id but gets no command id there.
constexpr const char *kCommandIdProperty = "cvCommandId";
constexpr const char *kAcceleratorIdProperty = "cvAcceleratorId";
} // namespace

void SetCommandId(QAction *action, UINT nID) {
    if (action)
        action->setProperty(kCommandIdProperty, nID);
}

// An action without the property gives nullopt, so an id of 0 stays distinct from having no id.
std::optional<UINT> CommandIdOf(const QAction *action) {
    const QVariant id = action ? action->property(kCommandIdProperty) : QVariant();
    if (!id.isValid())
        return std::nullopt;
    return id.toUInt();
}

std::optional<UINT> AcceleratorIdOf(const QAction *action) {
    const QVariant id = action ? action->property(kAcceleratorIdProperty) : QVariant();
    if (!id.isValid())
        return std::nullopt;
    return id.toUInt();
}

} // namespace cvgui

// --- CCmdUI ---------------------------------------------------------------------------------------------

void CCmdUI::Enable(BOOL bOn) {
    m_bEnabled = bOn;
    // Records that a handler decided the state, even when there is no action to change. DoUpdate
    // reads it to know whether its own fallback is needed.
    m_bEnableChanged = TRUE;
    if (m_pAction)
        m_pAction->setEnabled(bOn != FALSE);
}

void CCmdUI::SetCheck(int nCheck) {
    m_nCheck = nCheck;
    if (m_pAction) {
        // A QAction shows a check mark only while it is checkable, so that is switched on first.
        // Any nonzero value shows as checked; m_nCheck keeps the exact one.
        m_pAction->setCheckable(true);
        m_pAction->setChecked(nCheck != 0);
    }
}

void CCmdUI::SetText(LPCWSTR lpszText) {
    if (m_pAction)
        m_pAction->setText(QString::fromStdU16String(lpszText ? lpszText : u""));
}

BOOL CCmdUI::DoUpdate(CCmdTarget *pTarget, BOOL bDisableIfNoHndler) {
    // Cleared for each round, so that an Enable call from an earlier update does not suppress the
    // fallback below.
    m_bEnableChanged = FALSE;
    const BOOL handled = pTarget ? pTarget->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this) : FALSE;
    if (bDisableIfNoHndler && !m_bEnableChanged) {
        // A command that somebody handles stays enabled; one that nobody handles is greyed.
        int query = 0;
        // The address of query is the non-null pExtra that makes OnCmdMsg report a handler without
        // running it. A command with a command handler but no update handler thus ends up enabled,
        // while DoUpdate still returns FALSE.
        Enable(pTarget && pTarget->OnCmdMsg(m_nID, CN_COMMAND, &query) ? TRUE : FALSE);
    }
    return handled;
}

// --- CWnd -----------------------------------------------------------------------------------------------

CWnd::CWnd() = default;

// Derived parts are already destroyed here, so virtual calls made by DestroyWindow stop at CWnd's
// versions. A derived class that needs its own WM_DESTROY or PostNcDestroy handling must destroy
// the window earlier.
CWnd::~CWnd() {
    // Widgets that outlive this object stop calling into it from here on.
    m_lifetime.reset();
    if (m_hWnd || m_widget)
        DestroyWindow();
    if (m_pParent)
        m_pParent->DetachChild(this);
    // Children may outlive their parent object; without this they would send WM_NOTIFY and
    // WM_SETCURSOR through a dangling pointer.
    for (auto &[id, child] : m_children)
        child->m_pParent = nullptr;
}

// Created on first use and deleted with the CWnd. Connections that capture the window take it as
// context, so Qt drops them when the object dies, even if the widget or action lives on.
QObject *CWnd::GetLifetimeContext() const {
    if (!m_lifetime)
        m_lifetime = std::make_unique<QObject>();
    return m_lifetime.get();
}

const cvgui::MessageMap *CWnd::GetThisMessageMap() {
    static const cvgui::MessageMapEntry entries[] = {{}};
    static const cvgui::MessageMap map{&CCmdTarget::GetThisMessageMap, entries};
    return &map;
}

QWidget *CWnd::CreateHostWidget(QWidget *parent) {
    return new QWidget(parent);
}

BOOL CWnd::Create(LPCWSTR, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    if (m_widget)
        return FALSE;
    cvgui::InstallMessageBridge();
    m_dwStyle = dwStyle;
    QWidget *widget = CreateHostWidget(pParentWnd ? pParentWnd->GetWidget() : nullptr);
    // A pop-up stays on top without a frame and without taking the focus (balloons, drag pictures).
    if (dwStyle & WS_POPUP) {
        widget->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    if (lpszWindowName)
        widget->setWindowTitle(QString::fromStdU16String(lpszWindowName));
    // An empty or inverted rectangle leaves the geometry to Qt.
    if (rect.right > rect.left && rect.bottom > rect.top)
        widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    widget->setEnabled((dwStyle & WS_DISABLED) == 0);
    // The handle must exist before WM_CREATE, since SendMessage does nothing without one.
    // PreSubclassWindow comes between the two and can already use both the host and the handle.
    Attach(widget, nID, pParentWnd);
    PreSubclassWindow();
    if (SendMessage(WM_CREATE, 0, 0) == -1) {
        DestroyWindow();
        return FALSE;
    }
    // The WM_CREATE handler may have destroyed the window, so m_widget is tested again here and
    // once more for the result after the show.
    if (m_widget && (dwStyle & WS_VISIBLE))
        m_widget->show();
    return m_widget != nullptr;
}

// Takes over an existing widget and sends no WM_CREATE. From then on DestroyWindow deletes the
// widget like a host made by Create, so the caller must not delete it again after that.
BOOL CWnd::SubclassWidget(QWidget *widget, UINT nID, CWnd *pParentWnd) {
    if (!widget || m_widget)
        return FALSE;
    cvgui::InstallMessageBridge();
    m_dwStyle = StyleOfWidget(widget) | (pParentWnd ? WS_CHILD : 0);
    Attach(widget, nID, pParentWnd);
    PreSubclassWindow();
    return TRUE;
}

DWORD CWnd::StyleOfWidget(const QWidget *widget) const {
    // Uses isHidden rather than isVisible, so a child that was shown inside a window not yet on
    // screen still counts as WS_VISIBLE.
    return (widget->isHidden() ? 0 : WS_VISIBLE) | (widget->isEnabled() ? 0 : WS_DISABLED);
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT) {
    // Bits named in both arguments end up set, because the adding comes last: style 5 with 1
    // removed and 2 added gives 6. The widget itself is not changed here; WM_STYLECHANGED lets the
    // window react.
    const DWORD style = (m_dwStyle & ~dwRemove) | dwAdd;
    if (style == m_dwStyle)
        return FALSE;
    m_dwStyle = style;
    if (m_hWnd)
        SendMessage(WM_STYLECHANGED, GWL_STYLE, 0);
    return TRUE;
}

void CWnd::Attach(QWidget *widget, UINT nID, CWnd *pParentWnd) {
    m_widget = widget;
    m_nID = nID;
    // Messages sent or posted to the handle reach WindowProc through this callback. It captures
    // the raw object, so the handle must be destroyed before the CWnd is.
    m_hWnd = cvplat::CreateMessageWindow(
        [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); });
    {
        std::lock_guard lock(g_handlesMutex);
        g_handles[m_hWnd] = this;
    }
    widget->setProperty(kWndProperty, QVariant::fromValue(reinterpret_cast<qulonglong>(this)));
    m_filter = new CvWndEventFilter(this);
    widget->installEventFilter(m_filter);
    // The filter is the connection's context: letting go of the host (DestroyWindow) deletes it first.
    QObject::connect(widget, &QObject::destroyed, m_filter, [this] { OnHostDestroyed(); });
    if (pParentWnd) {
        // A window made again (or under another parent) is listed once, under its new id.
        if (m_pParent)
            m_pParent->DetachChild(this);
        m_pParent = pParentWnd;
        pParentWnd->m_children.emplace(nID, this);
    }
}

void CWnd::DetachChild(CWnd *child) {
    // Compares pointers instead of looking up the id, because Attach has already overwritten the
    // child's m_nID when it removes the entry stored under the old one.
    std::erase_if(m_children, [child](const auto &entry) { return entry.second == child; });
}

// The host went away (deleted by its Qt parent or by DestroyWindow): messages still queued for the
// handle are freed without being dispatched.
void CWnd::OnHostDestroyed() {
    // Cleared first so that nothing called from here on touches the dying widget. The filter is
    // merely detached, as the widget deletes it along with its other children. No WM_DESTROY is
    // sent on this path.
    m_widget = nullptr;
    if (m_filter)
        m_filter->Detach();
    m_filter = nullptr;
    if (m_hWnd) {
        {
            std::lock_guard lock(g_handlesMutex);
            g_handles.erase(m_hWnd);
        }
        cvplat::DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    // Comes last because an override may delete this object; nothing may touch a member
    // afterwards.
    PostNcDestroy();
}

BOOL CWnd::DestroyWindow() {
    if (!m_widget && !m_hWnd)
        return FALSE;
    // WM_DESTROY goes out while the host, the handle and the child list are still usable by its
    // handler. The widget is read into a local only after that.
    if (m_hWnd)
        WindowProc(WM_DESTROY, 0, 0);
    if (QWidget *widget = m_widget) {
        // The filter, the connection and the property go before the hide, so hiding sends no
        // WM_SHOWWINDOW, FromWidget no longer finds this window through its host, and the later
        // deletion does not call OnHostDestroyed.
        widget->removeEventFilter(m_filter);
        QObject::disconnect(widget, &QObject::destroyed, m_filter, nullptr);
        widget->setProperty(kWndProperty, QVariant());
        widget->hide();
        m_widget = nullptr;
        m_filter->Detach();
        // Deferred like the widget: DestroyWindow may run inside the filter's own delivery.
        m_filter->setParent(nullptr);
        m_filter->deleteLater();
        m_filter = nullptr;
        if (m_hWnd) {
            std::lock_guard lock(g_handlesMutex);
            g_handles.erase(m_hWnd);
        }
        cvplat::DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
        // Deferred: the widget may be inside one of its own event handlers.
        widget->deleteLater();
        PostNcDestroy();
    } else {
        OnHostDestroyed();
    }
    return TRUE;
}

CWnd *CWnd::GetDlgItem(int nID) const {
    // The child made last under the id; children without an id are never looked up.
    if (nID == 0)
        return nullptr;
    const auto [first, last] = m_children.equal_range(static_cast<UINT>(nID));
    // Relies on emplace putting a new entry behind those with an equal id, which makes the last of
    // the range the newest.
    return first == last ? nullptr : std::prev(last)->second;
}

CWnd *CWnd::FromHandle(HWND hWnd) {
    if (!hWnd)
        return nullptr;
    std::lock_guard lock(g_handlesMutex);
    auto it = g_handles.find(hWnd);
    return it == g_handles.end() ? nullptr : it->second;
}

// Climbs to the nearest ancestor that hosts a CWnd, so a plain control yields the window it sits
// in. Callers that need an exact match must compare GetWidget, as OnToolHitTest does.
CWnd *CWnd::FromWidget(QWidget *widget) {
    for (; widget; widget = widget->parentWidget()) {
        const QVariant v = widget->property(kWndProperty);
        if (v.isValid())
            return reinterpret_cast<CWnd *>(v.toULongLong());
    }
    return nullptr;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    if (!m_widget)
        return FALSE;
    // The result is the earlier visibility, not success: showing a hidden window returns FALSE.
    const BOOL wasVisible = m_widget->isVisible();
    switch (nCmdShow) {
    case SW_HIDE:
        m_widget->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        m_widget->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        m_widget->showMaximized();
        break;
    case SW_RESTORE:
        m_widget->showNormal();
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        m_widget->setAttribute(Qt::WA_ShowWithoutActivating);
        m_widget->show();
        break;
    default:
        m_widget->show();
        break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return m_widget && m_widget->isVisible();
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    if (!m_widget)
        return FALSE;
    // Returns the earlier disabled state, so TRUE means that the window was disabled. Qt also
    // counts a widget as disabled while one of its ancestors is.
    const BOOL wasDisabled = !m_widget->isEnabled();
    m_widget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_widget && m_widget->isEnabled();
}

BOOL CWnd::SetWindowPos(const CWnd *pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    if (!m_widget)
        return FALSE;
    if (!(nFlags & SWP_NOMOVE))
        m_widget->move(x, y);
    if (!(nFlags & SWP_NOSIZE))
        m_widget->resize(cx, cy);
    // wndTopMost and wndNoTopMost are markers recognized by their address. Any other window places
    // this one directly beneath it, and a null pointer leaves the stacking as it is.
    if (!(nFlags & SWP_NOZORDER) && (pWndInsertAfter == &wndTopMost || pWndInsertAfter == &wndNoTopMost))
        cvgui::SetTopMost(m_widget, pWndInsertAfter == &wndTopMost);
    else if (!(nFlags & SWP_NOZORDER) && pWndInsertAfter && pWndInsertAfter->m_widget)
        m_widget->stackUnder(pWndInsertAfter->m_widget);
    if (nFlags & SWP_HIDEWINDOW)
        m_widget->hide();
    if (nFlags & SWP_SHOWWINDOW) {
        // Written on each show, so one call with SWP_NOACTIVATE does not affect a later call
        // without it.
        m_widget->setAttribute(Qt::WA_ShowWithoutActivating, (nFlags & SWP_NOACTIVATE) != 0);
        m_widget->show();
    }
    return TRUE;
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    if (!m_widget)
        return;
    m_widget->setGeometry(x, y, nWidth, nHeight);
    if (bRepaint)
        m_widget->update();
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    *lpRect = RECT{};
    // The origin stays at 0, 0, so right and bottom are the width and height. A window without a
    // host reports an empty rectangle.
    if (m_widget) {
        lpRect->right = m_widget->width();
        lpRect->bottom = m_widget->height();
    }
}

void CWnd::GetWindowRect(LPRECT lpRect) const {
    *lpRect = RECT{};
    if (m_widget) {
        // Starts from the host's own origin, so the title bar and frame of a top-level window are
        // not included. A 200 by 80 host at screen point (100, 50) gives {100, 50, 300, 130}.
        const QPoint p = m_widget->mapToGlobal(QPoint(0, 0));
        *lpRect = RECT{p.x(), p.y(), p.x() + m_widget->width(), p.y() + m_widget->height()};
    }
}

CWnd *CWnd::SetFocus() {
    CWnd *old = GetFocus();
    if (m_widget)
        m_widget->setFocus(Qt::OtherFocusReason);
    return old;
}

CWnd *CWnd::GetFocus() {
    return FromWidget(QApplication::focusWidget());
}

CWnd *CWnd::SetCapture() {
    // Read before grabMouse replaces the grabber. The loser learns the new owner's handle through
    // WM_CAPTURECHANGED, whereas ReleaseCapture sends 0 there.
    CWnd *old = FromWidget(QWidget::mouseGrabber());
    if (m_widget)
        m_widget->grabMouse();
    if (old && old != this)
        old->SendMessage(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(m_hWnd));
    return old;
}

CWnd *CWnd::WindowFromPoint(POINT point) {
    return FromWidget(QApplication::widgetAt(QPoint(point.x, point.y)));
}

CWnd *CWnd::GetCapture() {
    return FromWidget(QWidget::mouseGrabber());
}

BOOL CWnd::ReleaseCapture() {
    QWidget *grabber = QWidget::mouseGrabber();
    if (!grabber)
        return FALSE;
    // Released before the message is sent, so a WM_CAPTURECHANGED handler no longer finds this
    // widget as the grabber.
    grabber->releaseMouse();
    if (CWnd *loser = FromWidget(grabber))
        loser->SendMessage(WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

void CWnd::ClientToScreen(POINT *lpPoint) const {
    if (!m_widget || !lpPoint)
        return;
    const QPoint p = m_widget->mapToGlobal(QPoint(lpPoint->x, lpPoint->y));
    *lpPoint = POINT{p.x(), p.y()};
}

void CWnd::ScreenToClient(POINT *lpPoint) const {
    if (!m_widget || !lpPoint)
        return;
    const QPoint p = m_widget->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y));
    *lpPoint = POINT{p.x(), p.y()};
}

void cvgui::NoteCursorPos(const QPoint &global) {
    g_lastCursorPos = global;
}

BOOL GetCursorPos(POINT *lpPoint) {
    if (!lpPoint)
        return FALSE;
    const QPoint p = g_lastCursorPos ? *g_lastCursorPos : QCursor::pos();
    *lpPoint = POINT{p.x(), p.y()};
    return TRUE;
}

void CWnd::Invalidate(BOOL) {
    if (m_widget)
        m_widget->update();
}

void CWnd::InvalidateRect(LPCRECT lpRect, BOOL) {
    if (!m_widget)
        return;
    // The right and bottom edges are exclusive, so {10, 20, 30, 50} updates 20 by 30 pixels from
    // (10, 20).
    if (lpRect)
        m_widget->update(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top);
    else
        m_widget->update();
}

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, void *, UINT flags) {
    if (!m_widget)
        return FALSE;
    // InvalidateRect merely schedules a paint, while repaint below paints the whole host before
    // returning, whatever rectangle was given.
    if (flags & RDW_INVALIDATE)
        InvalidateRect(lpRectUpdate);
    if (flags & RDW_UPDATENOW)
        m_widget->repaint();
    return TRUE;
}

void CWnd::UpdateWindow() {
    if (m_widget)
        m_widget->repaint();
}

void CWnd::SetRedraw(BOOL bRedraw) {
    // Goes out as a message so that a window's map can take it over; DefWindowProc does the plain
    // switching.
    SendMessage(WM_SETREDRAW, bRedraw ? 1 : 0, 0);
}

void CWnd::SetWindowText(LPCWSTR lpszString) {
    if (m_widget)
        m_widget->setWindowTitle(QString::fromStdU16String(lpszString ? lpszString : u""));
}

std::u16string CWnd::GetWindowText() const {
    return m_widget ? m_widget->windowTitle().toStdU16String() : std::u16string();
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? PostMessageW(m_hWnd, message, wParam, lParam) : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? SendMessageW(m_hWnd, message, wParam, lParam) : 0;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC proc) {
    return m_hWnd ? ::SetTimer(m_hWnd, nIDEvent, nElapse, proc) : 0;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    return m_hWnd ? ::KillTimer(m_hWnd, nIDEvent) : FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Saved and restored because handlers send further messages. After the inner one returns,
    // Default in the outer handler must again see the outer message.
    const MSG saved = m_current;
    const bool wasInQt = m_inQtDelivery;
    // Marks the message as sent by code, even when that happens inside a Qt delivery.
    // DefWindowProc then has to scroll for a wheel itself, because no Qt event stands behind it.
    m_inQtDelivery = false;
    m_current = MSG{m_hWnd, message, wParam, lParam, GetTickCount()};
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    m_current = saved;
    m_inQtDelivery = wasInQt;
    return result;
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT) {
    const DWORD style = (m_dwExStyle & ~dwRemove) | dwAdd;
    if (style == m_dwExStyle)
        return FALSE;
    m_dwExStyle = style;
    // The style is stored for any window, but the context help button belongs to a title bar, so
    // an embedded host's flags are left alone.
    if (m_widget && m_widget->isWindow()) {
        // Changing a window's flags hides it; a shown window shows again.
        const bool shown = m_widget->isVisible();
        m_widget->setWindowFlag(Qt::WindowContextHelpButtonHint, (style & WS_EX_CONTEXTHELP) != 0);
        if (shown)
            m_widget->show();
    }
    return TRUE;
}

INT_PTR CWnd::OnToolHitTest(POINT point, void *) const {
    if (!m_widget)
        return -1;
    QWidget *child = m_widget->childAt(QPoint(point.x, point.y));
    for (; child && child != m_widget; child = child->parentWidget()) {
        // A child window answers its own id; a control of a form its control id.
        CWnd *owner = CWnd::FromWidget(child);
        // FromWidget climbs by itself, so the last comparison makes sure that this very widget is
        // the child window's host. Otherwise a nearer control with an id of its own would be
        // passed over.
        if (owner && owner != this && owner->GetWidget() == child)
            return static_cast<INT_PTR>(owner->GetDlgCtrlID());
        if (const UINT id = cvgui::GetControlId(child))
            return static_cast<INT_PTR>(id);
    }
    return -1;
}

void CWnd::WinHelp(DWORD_PTR, UINT) {}

BOOL CWnd::PreTranslateMessage(MSG *) {
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    // The low word is the command id and the high word the notification code. A shortcut sends
    // code 0, which matches the ON_COMMAND entries.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT *pResult) {
    auto *hdr = reinterpret_cast<NMHDR *>(lParam);
    if (!hdr)
        return FALSE;
    // A tip's text request names the tool in idFrom (often a window handle); the map entry is chosen
    // by the tip control's own id, 0 for the tips of EnableToolTips.
    UINT_PTR id = hdr->idFrom;
    if (hdr->code == TTN_NEEDTEXTW || hdr->code == TTN_NEEDTEXTA) {
        CWnd *from = FromHandle(hdr->hwndFrom);
        id = from ? from->GetDlgCtrlID() : 0;
    }
    // A handler that answers FALSE lets the walk go on to the next entry.
    return FindMapEntry(GetMessageMap(), [&](const cvgui::MessageMapEntry &e) {
               return e.kind == cvgui::MapKind::Notify && e.message == hdr->code && id >= e.firstId && id <= e.lastId &&
                      e.fn(this, static_cast<WPARAM>(id), lParam, pResult);
           }) != nullptr;
}

LRESULT CWnd::SendNotify(NMHDR *pHdr) {
    if (!pHdr)
        return 0;
    // The control's own class gets the notification first. When it has no matching reflect entry,
    // or that handler answers FALSE, the parent receives it as WM_NOTIFY.
    const cvgui::MessageMapEntry *reflect = FindMapEntry(GetMessageMap(), [&](const cvgui::MessageMapEntry &e) {
        return e.kind == cvgui::MapKind::NotifyReflect && e.message == pHdr->code;
    });
    LRESULT result = 0;
    if (reflect && reflect->fn(this, 0, reinterpret_cast<LPARAM>(pHdr), &result))
        return result;
    return m_pParent ? m_pParent->SendMessage(WM_NOTIFY, pHdr->idFrom, reinterpret_cast<LPARAM>(pHdr)) : 0;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult) {
    // Commands and notifications are matched by id and code rather than by message number, so they
    // leave for their own routes before the general lookup. FALSE passes the message on to the
    // default processing.
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        LRESULT result = 0;
        if (!OnNotify(wParam, lParam, &result))
            return FALSE;
        *pResult = result;
        return TRUE;
    }
    const cvgui::MessageMapEntry *e = FindMapEntry(GetMessageMap(), [&](const cvgui::MessageMapEntry &entry) {
        // A registered message gets its number at run time, so the entry holds a pointer that is
        // read at each dispatch. A number still 0 is skipped, or it would match message 0.
        return (entry.kind == cvgui::MapKind::Message && entry.message == message) ||
               (entry.kind == cvgui::MapKind::Registered && entry.registered && *entry.registered != 0 &&
                *entry.registered == message);
    });
    if (!e)
        return FALSE;
    *pResult = e->fn(this, wParam, lParam, nullptr);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETREDRAW:
        if (m_widget) {
            m_widget->setUpdatesEnabled(wParam != 0);
            // Nothing was drawn while updates were off, so switching them back on asks for a full
            // repaint.
            if (wParam)
                m_widget->update();
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
        // The parents are asked first, up to the top, and a TRUE from one of them ends the search.
        // wParam keeps naming the window under the cursor, so on the way back that window alone
        // restores its cursor.
        if (m_pParent && m_pParent->SendMessage(WM_SETCURSOR, wParam, lParam))
            return TRUE;
        if (reinterpret_cast<HWND>(wParam) == m_hWnd)
            cvgui::RestoreWindowCursor(m_widget);
        return FALSE;
    case WM_MOUSEWHEEL:
        // A wheel message sent by code (a pane passing the wheel on) scrolls the way Qt's wheel does.
        if (!m_inQtDelivery && m_widget) {
            // Undoes PointParam's packing: going through short turns 0xFFFB back into -5, as
            // happens on a screen to the left of the primary one.
            const QPoint global(static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                                static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam))));
            const Qt::KeyboardModifiers mods = ((LOWORD(wParam) & MK_SHIFT) ? Qt::ShiftModifier : Qt::NoModifier) |
                                               ((LOWORD(wParam) & MK_CONTROL) ? Qt::ControlModifier : Qt::NoModifier);
            // Qt delivers the wheel of a scrolling view to its viewport.
            QWidget *target = m_widget;
            if (auto *area = qobject_cast<QAbstractScrollArea *>(m_widget))
                target = area->viewport();
            QWheelEvent wheel(target->mapFromGlobal(QPointF(global)), QPointF(global), QPoint(),
                              QPoint(0, static_cast<short>(HIWORD(wParam))), Qt::NoButton, mods, Qt::NoScrollPhase,
                              false);
            // Lets the window's own filter pass this event, so the widget scrolls instead of
            // getting WM_MOUSEWHEEL again. It is cleared as soon as sendEvent returns.
            m_passToQt = true;
            QApplication::sendEvent(target, &wheel);
            m_passToQt = false;
            return wheel.isAccepted() ? 1 : 0;
        }
        m_defaultRequested = true;
        return 0;
    default:
        // Events that came from Qt get Qt's own processing once the handler returns.
        m_defaultRequested = true;
        return 0;
    }
}

LRESULT CWnd::Default() {
    // Uses the message as it arrived, so values that a handler changed in its own parameters have
    // no effect.
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

void CWnd::UpdateDialogControls(CCmdTarget *pTarget, BOOL bDisableIfNoHndler) {
    if (!m_widget)
        return;
    // findChildren searches all levels, so actions owned by nested widgets are updated too.
    cvgui::UpdateCommandActions(m_widget->findChildren<QAction *>(), pTarget, bDisableIfNoHndler);
}

// This and the On... handlers below ignore their arguments, as Default takes everything from
// m_current. A derived handler calls them to ask for the default processing; if it does not, a
// consumable Qt event such as a key or a click ends with it. Here the default result of 0 lets
// Create go on.
int CWnd::OnCreate(void *) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(void *) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
BOOL CWnd::OnSetCursor(CWnd *, UINT, UINT) {
    return static_cast<BOOL>(Default());
}
BOOL CWnd::OnMouseWheel(UINT, short, POINT) {
    return static_cast<BOOL>(Default());
}
UINT CWnd::OnGetDlgCode() {
    return static_cast<UINT>(Default());
}
void CWnd::OnDropFiles(void *) {
    Default();
}
void CWnd::OnLButtonDown(UINT, POINT) {
    Default();
}
void CWnd::OnLButtonUp(UINT, POINT) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, POINT) {
    Default();
}
void CWnd::OnRButtonDown(UINT, POINT) {
    Default();
}
void CWnd::OnMouseMove(UINT, POINT) {
    Default();
}
void CWnd::OnSetFocus(CWnd *) {
    Default();
}
void CWnd::OnKillFocus(CWnd *) {
    Default();
}

// --- Documents, views, frames ---------------------------------------------------------------------------

CDocument::~CDocument() {
    // Walks a copy, because SetDocument(nullptr) calls RemoveView, which erases from m_views.
    const std::list<CView *> views = m_views;
    for (CView *view : views)
        view->SetDocument(nullptr);
}

void CDocument::AddView(CView *pView) {
    if (!pView)
        return;
    // SetDocument and AddView call each other so that either can start the link. A view already in
    // the list is not added twice, and the document check below ends the round.
    if (std::find(m_views.begin(), m_views.end(), pView) == m_views.end())
        m_views.push_back(pView);
    if (pView->GetDocument() != this)
        pView->SetDocument(this);
}

void CDocument::RemoveView(CView *pView) {
    m_views.remove(pView);
    // When SetDocument started the removal, the view no longer points here and the exchange stops.
    // Otherwise its pointer is cleared, and the RemoveView that follows finds nothing left to
    // remove.
    if (pView && pView->GetDocument() == this)
        pView->SetDocument(nullptr);
}

void CDocument::UpdateAllViews(CView *pSender, LPARAM lHint, void *pHint) {
    // Walks the live list, so an OnUpdate must not remove its own view from the document.
    for (CView *view : m_views) {
        if (view != pSender)
            view->OnUpdate(pSender, lHint, pHint);
    }
}

CView::~CView() {
    SetDocument(nullptr);
}

void CView::SetDocument(CDocument *pDocument) {
    if (m_pDocument == pDocument)
        return;
    CDocument *old = m_pDocument;
    // The new pointer is stored before either document is called. RemoveView and AddView look at
    // it to see that the view has already moved, which keeps the mutual calls from recursing.
    m_pDocument = pDocument;
    if (old)
        old->RemoveView(this);
    if (pDocument)
        pDocument->AddView(this);
}

void CView::OnInitialUpdate() {
    // The first update looks like one without a sender or a hint, so a view that overrides
    // OnUpdate alone also gets its initial filling.
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView *, LPARAM, void *) {
    Invalidate();
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void *pExtra) {
    // The view's own map has priority. The document is asked only when the view and its bases have
    // no matching entry, and this holds for DoUpdate's queries as well.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    return m_pDocument ? m_pDocument->OnCmdMsg(nID, nCode, pExtra) : FALSE;
}

namespace {
CWnd *g_pMainWnd = nullptr;
} // namespace

CWnd *AfxGetMainWnd() {
    return g_pMainWnd;
}

void AfxSetMainWnd(CWnd *pWnd) {
    g_pMainWnd = pWnd;
}

QWidget *CFrameWnd::CreateHostWidget(QWidget *parent) {
    return new QMainWindow(parent);
}

void CFrameWnd::InitialUpdateFrame(CView *pView) {
    if (!pView)
        return;
    m_pActiveView = pView;
    // The main window takes ownership of the view's widget and deletes a central widget that it
    // replaces. A view hosted by the old one then loses its host through OnHostDestroyed.
    if (auto *main = qobject_cast<QMainWindow *>(GetWidget()); main && pView->GetWidget())
        main->setCentralWidget(pView->GetWidget());
    if (CDocument *doc = pView->GetDocument()) {
        // Each view of the document gets its first update, not just the one passed in. This
        // happens after the widget is in place, so the views can use their host.
        for (CView *view : doc->GetViews())
            view->OnInitialUpdate();
    } else {
        pView->OnInitialUpdate();
    }
}

namespace {

// A shortcut on the window's widget that sends the command to the window while its context holds.
BOOL AddCommandShortcut(CWnd &wnd, LPCWSTR lpszKeys, UINT nID, Qt::ShortcutContext context) {
    QWidget *host = wnd.GetWidget();
    const QKeySequence keys = QKeySequence::fromString(QString::fromStdU16String(lpszKeys ? lpszKeys : u""));
    // Key text that is missing or empty yields an empty sequence, and no action is created.
    if (!host || keys.isEmpty())
        return FALSE;
    auto *action = new QAction(host);
    action->setShortcut(keys);
    action->setShortcutContext(context);
    action->setProperty(cvgui::kAcceleratorIdProperty, nID);
    host->addAction(action);
    // The action belongs to the host, but the lambda refers to the CWnd. The lifetime context cuts
    // the connection when the CWnd dies first. The id travels in a 16-bit word, so larger ones
    // would be truncated.
    QObject::connect(action, &QAction::triggered, wnd.GetLifetimeContext(),
                     [&wnd, nID] { wnd.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nID), 0), 0); });
    return TRUE;
}

} // namespace

BOOL CWnd::AddWindowAccelerator(LPCWSTR lpszKeys, UINT nID) {
    // Works while the focus is in this window or one of its children, so sibling panes can give
    // the same keys different commands.
    return AddCommandShortcut(*this, lpszKeys, nID, Qt::WidgetWithChildrenShortcut);
}

BOOL CFrameWnd::AddAccelerator(LPCWSTR lpszKeys, UINT nID) {
    // Works anywhere in the frame's top-level window while that is active, wherever the focus is
    // inside it.
    return AddCommandShortcut(*this, lpszKeys, nID, Qt::WindowShortcut);
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void *pExtra) {
    // The order is active view, the view's document, then the frame, so a view can override a
    // command that the frame also handles. Without an active view the frame answers alone.
    if (m_pActiveView && m_pActiveView->OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    return CWnd::OnCmdMsg(nID, nCode, pExtra);
}
