// Windows with message maps over Qt widgets.
//
// A CWnd owns a QWidget (its host) and a core window handle; messages posted or sent to the handle, and
// the input and paint events of the host, reach CWnd::WindowProc, which looks them up in the class's
// message map. The GUI thread's core queue is drained from the Qt event loop by the message bridge, also
// inside nested loops such as a modal dialog's exec().
#pragma once

#include "cvplatform/messages.h"
#include "cvplatform/notify.h"
#include "cvplatform/types.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QObject;
class QWidget;
class QAction;
class CCmdTarget;
class CWnd;
class CDocument;
class CView;
class CvWndEventFilter;
class CRgn;
// A region handle is the region object itself.
typedef CRgn *HRGN;

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
typedef RECT *LPRECT;
typedef const RECT *LPCRECT;
struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};
typedef SIZE *LPSIZE;

constexpr WORD LOWORD(std::uintptr_t v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return static_cast<WPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
// WM_SIZE's size type: the top-level window's state after the change (0 for every child window).
constexpr UINT SIZE_RESTORED = 0;
constexpr UINT SIZE_MINIMIZED = 1;
constexpr UINT SIZE_MAXIMIZED = 2;
// Sent to the window under the mouse before each mouse move while no button is held: wParam that window's
// handle, lParam MAKELPARAM(HTCLIENT, WM_MOUSEMOVE). A handler that sets a cursor returns TRUE; the
// default processing asks the parent first and, when no window up the chain sets one, gives back the
// window's own cursor in place of one that SetCursor put there.
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT HTCLIENT = 1;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
// Sent to a window that loses the mouse capture (SetCapture by another window, ReleaseCapture); lParam
// the window that takes it, null when none does.
constexpr UINT WM_CAPTURECHANGED = 0x0215;
// Scroll bars: the bars a window is made with, which bar a call means, and WM_HSCROLL/WM_VSCROLL's codes
// (low word of wParam; the position in the high word).
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr UINT SB_LINEUP = 0;
constexpr UINT SB_LINEDOWN = 1;
constexpr UINT SB_PAGEUP = 2;
constexpr UINT SB_PAGEDOWN = 3;
constexpr UINT SB_THUMBPOSITION = 4;
constexpr UINT SB_THUMBTRACK = 5;
constexpr UINT SB_TOP = 6;
constexpr UINT SB_BOTTOM = 7;
constexpr UINT SB_ENDSCROLL = 8;
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_GETDLGCODE = 0x0087;
// The mouse left the window (sent to every window, without TrackMouseEvent).
constexpr UINT WM_MOUSELEAVE = 0x02A3;
// The application gained (wParam TRUE) or lost (FALSE) the activation; sent to the top-level windows.
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;
constexpr UINT WM_THEMECHANGED = 0x031A;
// Sent by ModifyStyle after the style changed; wParam GWL_STYLE.
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr WPARAM GWL_STYLE = static_cast<WPARAM>(-16);

// Tool tips ask for their text with these (WM_NOTIFY; see popups.h).
constexpr UINT TTN_FIRST = 0U - 520U;
constexpr UINT TTN_NEEDTEXTA = TTN_FIRST - 0;
constexpr UINT TTN_NEEDTEXTW = TTN_FIRST - 10;

constexpr DWORD WS_POPUP = 0x80000000;

// Key state flags of mouse messages.
constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;
constexpr UINT MK_MBUTTON = 0x0010;
constexpr short WHEEL_DELTA = 120;

// Virtual keys asked for with GetKeyState.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;

// The high bit is set while the key is down. The left and right forms follow the native keys of the
// latest key events where the platform reports them (X11 and Wayland); otherwise, and until a key of the
// pair has been seen going down, both answer for the modifier as the plain form does.
short GetKeyState(int nVirtKey);
// Where the mouse was at the latest mouse event the program received, in screen coordinates; before any,
// the cursor's position.
BOOL GetCursorPos(POINT *lpPoint);

// WM_GETDLGCODE answers.
constexpr UINT DLGC_WANTARROWS = 0x0001;
constexpr UINT DLGC_WANTTAB = 0x0002;
constexpr UINT DLGC_WANTALLKEYS = 0x0004;
constexpr UINT DLGC_WANTMESSAGE = 0x0004;
constexpr UINT DLGC_WANTCHARS = 0x0080;
constexpr UINT DLGC_HASSETSEL = 0x0008;
constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr UINT DLGC_RADIOBUTTON = 0x0040;
constexpr UINT DLGC_STATIC = 0x0100;
constexpr UINT DLGC_BUTTON = 0x2000;

// Notification codes carried in the high word of WM_COMMAND's wParam.
constexpr UINT BN_CLICKED = 0;
constexpr UINT CN_COMMAND = 0;
// OnCmdMsg code that asks for a command's user-interface state.
constexpr UINT CN_UPDATE_COMMAND_UI = static_cast<UINT>(-1);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ALLCHILDREN = 0x0080;

constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;

// Key-state flag of a wheel message that the main frame already passed on to the pane under the mouse,
// so that it is not passed on twice.
constexpr UINT MK_WHEEL_ROUTED = 0x4000;

// Context help. A click in What's This mode sends WM_HELP (lParam a HELPINFO) to the dialog or sheet
// whose control was clicked, and asks any other window under the mouse WM_HELPHITTEST (lParam the point
// in client coordinates); a non-zero answer is the help context that goes to the top-level window's
// WinHelp. F1 pressed in a window first goes through PreTranslateMessage as WM_KEYF1.
constexpr UINT WM_KEYF1 = 0x004D;
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_HELPHITTEST = 0x0366;
constexpr UINT HELP_CONTEXT = 0x0001;
constexpr int HELPINFO_WINDOW = 1;
// The title-bar help button, which enters What's This mode.
constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;

// A help request from a control: its id and the mouse position on the screen.
struct HELPINFO {
    UINT cbSize = sizeof(HELPINFO);
    int iContextType = 0;
    int iCtrlId = 0;
    void *hItemHandle = nullptr;
    DWORD_PTR dwContextId = 0;
    LONG mouseX = 0;
    LONG mouseY = 0;
};

namespace cvgui {

using MessageFn = LRESULT (*)(CCmdTarget *target, WPARAM wParam, LPARAM lParam, void *extra);

enum class MapKind : std::uint8_t {
    End,
    Message,         // ON_MESSAGE and the ON_WM_* entries
    Registered,      // ON_REGISTERED_MESSAGE: the id is read from a variable at dispatch time
    Command,         // ON_COMMAND, ON_COMMAND_RANGE
    UpdateCommandUI, // ON_UPDATE_COMMAND_UI
    Notify,          // ON_NOTIFY, ON_NOTIFY_RANGE
    NotifyReflect,   // ON_NOTIFY_REFLECT(_EX): a control's own notification, handled by the control
};

struct MessageMapEntry {
    MapKind kind = MapKind::End;
    UINT message = 0; // Message; notification code for Notify
    UINT firstId = 0; // Command, UpdateCommandUI, Notify
    UINT lastId = 0;
    const UINT *registered = nullptr;
    MessageFn fn = nullptr;
};

struct MessageMap {
    const MessageMap *(*base)();
    const MessageMapEntry *entries;
};

} // namespace cvgui

// The object that commands are routed through: windows, views, documents.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // Looks nID up among the ON_COMMAND (nCode CN_COMMAND or a control notification) or
    // ON_UPDATE_COMMAND_UI (nCode CN_UPDATE_COMMAND_UI, pExtra the CCmdUI) entries of this object's map and
    // calls the handler; TRUE when one was found. With CN_COMMAND and a non-null pExtra it only tells
    // whether a handler exists. Routing classes pass what they do not handle on.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void *pExtra);

    static const cvgui::MessageMap *GetThisMessageMap();
    virtual const cvgui::MessageMap *GetMessageMap() const { return GetThisMessageMap(); }

protected:
    BOOL DispatchCmdFromMap(UINT nID, int nCode, void *pExtra);
};

namespace cvgui {
// The command id that an action of a menu, tool bar or task panel sends with WM_COMMAND; an action
// without one sends nothing.
void SetCommandId(QAction *action, UINT nID);
std::optional<UINT> CommandIdOf(const QAction *action);
// The command a shortcut of AddAccelerator or AddWindowAccelerator sends: a key, kept apart from
// CommandIdOf so that command-UI updates never grey a key.
std::optional<UINT> AcceleratorIdOf(const QAction *action);
} // namespace cvgui

// What a command's handler of ON_UPDATE_COMMAND_UI sets on the menu item or tool button of the command.
class CCmdUI {
public:
    UINT m_nID = 0;
    QAction *m_pAction = nullptr;
    BOOL m_bEnableChanged = FALSE;

    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);
    virtual void SetText(LPCWSTR lpszText);
    // Asks pTarget for the state; without a handler the command is disabled when bDisableIfNoHndler.
    BOOL DoUpdate(CCmdTarget *pTarget, BOOL bDisableIfNoHndler);

    BOOL m_bEnabled = TRUE;
    int m_nCheck = 0;
};

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd &) = delete;
    CWnd &operator=(const CWnd &) = delete;

    // Makes the host widget (a plain QWidget) and the handle; sends WM_CREATE (OnCreate may refuse with -1).
    virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT &rect,
                        CWnd *pParentWnd, UINT nID);
    // Takes an existing widget as this window's host (controls built by Qt, dialog templates). The
    // widget stays owned by its Qt parent; when it goes, the window goes with it.
    BOOL SubclassWidget(QWidget *widget, UINT nID, CWnd *pParentWnd);
    virtual BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The style bits the window was created with, as changed since by ModifyStyle and the controls' own
    // style messages.
    DWORD GetStyle() const { return m_dwStyle; }
    // Tips for the child controls: when the mouse rests on one, the window is asked for the text with
    // TTN_NEEDTEXTW (idFrom the control's handle, TTF_IDISHWND set).
    BOOL EnableToolTips(BOOL bEnable = TRUE);
    // The window's shape: only the region shows and takes the mouse; null gives the whole window back.
    // The window keeps its own copy of the region.
    int SetWindowRgn(HRGN hRgn, BOOL bRedraw);
    BOOL AreToolTipsEnabled() const { return m_bToolTips; }

    // Removes, then adds style bits; TRUE when the style changed, and the window then gets
    // WM_STYLECHANGED.
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    // The extended style; WS_EX_CONTEXTHELP on a top-level window shows the title bar's help button.
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    DWORD GetExStyle() const { return m_dwExStyle; }
    // A key of the window's own: pressed while the focus is in the window or one of its children, it
    // sends WM_COMMAND with the id to the window. Written as "Ctrl+T", "Home"; FALSE for a key that cannot
    // be read or a window not made yet.
    BOOL AddWindowAccelerator(LPCWSTR lpszKeys, UINT nID);
    // The id of the child control under a point of the client area, -1 when there is none; the tool
    // record is not filled. A window with tool tips enabled that tells its own tools by area overrides it:
    // it fills the record (a TOOLINFOW, popups.h) with the tool's area (rect in client coordinates, or the
    // window uId with TTF_IDISHWND) and its text (LPSTR_TEXTCALLBACKW to be asked from hwnd with
    // TTN_NEEDTEXTW, or a cvgui::TipTextCopy), and the platform shows that tip while the mouse stays in
    // the area. Such a window is asked before the owner of its tips.
    virtual INT_PTR OnToolHitTest(POINT point, void *pTI) const;
    // Shows the help of a context; top-level windows that have help override it.
    virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);
    QWidget *GetWidget() const { return m_widget; }
    // An object that lives exactly as long as this window object: the context of the Qt connections
    // and the liveness check of the widgets that call back into the window, since a host widget goes
    // later than its window (deleteLater).
    QObject *GetLifetimeContext() const;
    UINT GetDlgCtrlID() const { return m_nID; }
    CWnd *GetParent() const { return m_pParent; }
    // The child window with the control id, or null.
    CWnd *GetDlgItem(int nID) const;
    static CWnd *FromHandle(HWND hWnd);
    // The window whose host is the widget or one of its ancestors.
    static CWnd *FromWidget(QWidget *widget);
    // The window under a point of the screen, or null.
    static CWnd *WindowFromPoint(POINT point);

    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL SetWindowPos(const CWnd *pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;
    CWnd *SetFocus();
    static CWnd *GetFocus();
    CWnd *SetCapture();
    // Lets go of the mouse that a window of this program captured.
    static BOOL ReleaseCapture();
    // The window that holds the mouse capture, or null.
    static CWnd *GetCapture();
    void ClientToScreen(POINT *lpPoint) const;
    void ScreenToClient(POINT *lpPoint) const;
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, void *prgnUpdate = nullptr, UINT flags = RDW_INVALIDATE);
    void UpdateWindow();
    void SetRedraw(BOOL bRedraw = TRUE);
    virtual void SetWindowText(LPCWSTR lpszString);
    virtual std::u16string GetWindowText() const;

    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC proc);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // Entry point of every message for this window.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // TRUE when the message was translated here and must not be dispatched; the message bridge asks the
    // target window and then its parents.
    virtual BOOL PreTranslateMessage(MSG *pMsg);
    // Sends WM_COMMAND for a control or menu id to this window.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *pResult);
    // Sends a control's notification: the control's own ON_NOTIFY_REFLECT entry takes it first (an _EX
    // entry passes it on by returning FALSE); otherwise it goes to the parent as WM_NOTIFY. Returns the
    // answer (0 when nobody handled it).
    LRESULT SendNotify(NMHDR *pHdr);
    // Asks the command-UI handlers about every QAction of the host widget and its children that has a
    // command id (cvgui::CommandIdOf).
    void UpdateDialogControls(CCmdTarget *pTarget, BOOL bDisableIfNoHndler);

    static const cvgui::MessageMap *GetThisMessageMap();
    const cvgui::MessageMap *GetMessageMap() const override { return GetThisMessageMap(); }

    // Handlers that the ON_WM_* entries call; the base versions do the default processing.
    int OnCreate(void *lpCreateStruct);
    void OnDestroy();
    void OnClose();
    void OnSize(UINT nType, int cx, int cy);
    // The host was shown (bShow TRUE) or hidden by the program; nStatus is always 0.
    void OnShowWindow(BOOL bShow, UINT nStatus);
    void OnPaint();
    BOOL OnEraseBkgnd(void *pDC);
    void OnTimer(UINT_PTR nIDEvent);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
    UINT OnGetDlgCode();
    void OnDropFiles(void *hDropInfo);
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    void OnLButtonDblClk(UINT nFlags, POINT point);
    void OnRButtonDown(UINT nFlags, POINT point);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnSetFocus(CWnd *pOldWnd);
    void OnKillFocus(CWnd *pNewWnd);

    // The default processing of the message being handled.
    LRESULT Default();

    // Called once the host is bound and before WM_CREATE, both for Create and for SubclassWidget; a
    // control class adjusts its style here.
    virtual void PreSubclassWindow() {}

    // Called when the host widget is gone and the handle destroyed; a window that deletes itself then
    // (auto-deleting frames and views) overrides it.
    virtual void PostNcDestroy() {}

protected:
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult);
    // Makes the host widget for Create; derived windows return a widget of their own kind.
    virtual QWidget *CreateHostWidget(QWidget *parent);
    // The style bits that an existing widget taken by SubclassWidget stands for.
    virtual DWORD StyleOfWidget(const QWidget *widget) const;
    // Binds an existing host widget: handle, event filter, parent's child table.
    void Attach(QWidget *widget, UINT nID, CWnd *pParentWnd);

private:
    friend class CvWndEventFilter;
    void OnHostDestroyed();
    void DetachChild(CWnd *child);

    HWND m_hWnd = nullptr;
    QWidget *m_widget = nullptr;
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
    BOOL m_bToolTips = FALSE;
    mutable std::unique_ptr<QObject> m_lifetime;
    CvWndEventFilter *m_filter = nullptr;
    bool m_defaultRequested = false;
    // Set while a Qt event of the host is being delivered as a message, and while a message that did not
    // come from Qt is handed to Qt for its default processing.
    bool m_inQtDelivery = false;
    bool m_passToQt = false;
    CWnd *m_pParent = nullptr;
    UINT m_nID = 0;
    // Every child, by control id in creation order: several may share an id (0 included), and each must
    // hear when its parent goes.
    std::multimap<UINT, CWnd *> m_children;
    MSG m_current{};

public:
    // The message being handled (Default and GetCurrentMessage read it).
    const MSG *GetCurrentMessage() const { return &m_current; }
};

// The message bridge of the GUI thread: a wake-up descriptor of the core queue watched by the Qt event
// loop, and a timer for the queue's own timers. Made on the first window; harmless to call again.
namespace cvgui {
void InstallMessageBridge();
// Drains the GUI thread's core queue now (sends, posts, due timers). WM_QUIT ends the Qt event loop.
void PumpMessages();
} // namespace cvgui

class CDocument : public CCmdTarget {
public:
    ~CDocument() override;
    void AddView(CView *pView);
    void RemoveView(CView *pView);
    const std::list<CView *> &GetViews() const { return m_views; }
    // Calls OnUpdate of every view but pSender.
    void UpdateAllViews(CView *pSender, LPARAM lHint = 0, void *pHint = nullptr);
    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }
    BOOL IsModified() const { return m_bModified; }

private:
    std::list<CView *> m_views;
    BOOL m_bModified = FALSE;
};

// A view shows its document and routes commands it does not handle to it.
class CView : public CWnd {
public:
    ~CView() override;
    CDocument *GetDocument() const { return m_pDocument; }
    void SetDocument(CDocument *pDocument);
    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView *pSender, LPARAM lHint, void *pHint);
    BOOL OnCmdMsg(UINT nID, int nCode, void *pExtra) override;

private:
    CDocument *m_pDocument = nullptr;
};

// A view whose controls come from a form; the form is made by the derived class in OnCreate.
class CFormView : public CView {
public:
    explicit CFormView(UINT nIDTemplate) : m_nIDTemplate(nIDTemplate) {}
    UINT GetTemplateId() const { return m_nIDTemplate; }

private:
    UINT m_nIDTemplate;
};

// The main window: a QMainWindow host. Commands go to the active view first (which passes them to its
// document), then to the frame itself.
class CFrameWnd : public CWnd {
public:
    CView *GetActiveView() const { return m_pActiveView; }
    void SetActiveView(CView *pView) { m_pActiveView = pView; }
    // Makes the view the central widget and calls OnInitialUpdate of every view of its document.
    void InitialUpdateFrame(CView *pView);
    BOOL OnCmdMsg(UINT nID, int nCode, void *pExtra) override;
    // A key of the frame's accelerator table: pressing it anywhere in the frame's window sends WM_COMMAND
    // with the id, whether or not a menu or tool bar shows the command. The keys are written as
    // "Ctrl+Alt+1", "Shift+F1"; FALSE for a key that cannot be read.
    BOOL AddAccelerator(LPCWSTR lpszKeys, UINT nID);

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    CView *m_pActiveView = nullptr;
};

// The program's main window, as the application object sets it (null until then); controls that live in
// the main frame's bars find them through it.
CWnd *AfxGetMainWnd();
void AfxSetMainWnd(CWnd *pWnd);

// Message map macros. The handler signatures are those of the matching CWnd members above.
#define DECLARE_MESSAGE_MAP()                                                                                          \
public:                                                                                                                \
    static const cvgui::MessageMap *GetThisMessageMap();                                                               \
    const cvgui::MessageMap *GetMessageMap() const override {                                                          \
        return GetThisMessageMap();                                                                                    \
    }

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const cvgui::MessageMap *theClass::GetThisMessageMap() {                                                           \
        using ThisClass [[maybe_unused]] = theClass;                                                                   \
        using TheBaseClass = baseClass;                                                                                \
        static const cvgui::MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                                                              \
    { cvgui::MapKind::End, 0, 0, 0, nullptr, nullptr }                                                                 \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const cvgui::MessageMap map{&TheBaseClass::GetThisMessageMap, entries};                                     \
    return &map;                                                                                                       \
    }

#define CV_THIS(t) static_cast<ThisClass *>(t)

#define ON_MESSAGE(msg, fn)                                                                                            \
    {cvgui::MapKind::Message, (msg), 0, 0, nullptr, [](CCmdTarget *t, WPARAM w, LPARAM l, void *) -> LRESULT {         \
         return CV_THIS(t)->fn(w, l);                                                                                  \
     }},

#define ON_REGISTERED_MESSAGE(var, fn)                                                                                 \
    {cvgui::MapKind::Registered, 0, 0, 0, &(var), [](CCmdTarget *t, WPARAM w, LPARAM l, void *) -> LRESULT {           \
         return CV_THIS(t)->fn(w, l);                                                                                  \
     }},

#define ON_COMMAND(id, fn)                                                                                             \
    {cvgui::MapKind::Command, 0, (id), (id), nullptr, [](CCmdTarget *t, WPARAM, LPARAM, void *) -> LRESULT {           \
         CV_THIS(t)->fn();                                                                                             \
         return 0;                                                                                                     \
     }},

#define ON_COMMAND_RANGE(id, idLast, fn)                                                                               \
    {cvgui::MapKind::Command, 0, (id), (idLast), nullptr, [](CCmdTarget *t, WPARAM w, LPARAM, void *) -> LRESULT {     \
         CV_THIS(t)->fn(static_cast<UINT>(w));                                                                         \
         return 0;                                                                                                     \
     }},

// A control's notification code other than BN_CLICKED, carried in WM_COMMAND's high word.
#define ON_CONTROL(code, id, fn)                                                                                       \
    {cvgui::MapKind::Command, (code), (id), (id), nullptr, [](CCmdTarget *t, WPARAM, LPARAM, void *) -> LRESULT {      \
         CV_THIS(t)->fn();                                                                                             \
         return 0;                                                                                                     \
     }},

#define ON_BN_CLICKED(id, fn) ON_COMMAND(id, fn)

#define ON_UPDATE_COMMAND_UI(id, fn)                                                                                   \
    {cvgui::MapKind::UpdateCommandUI, 0, (id), (id), nullptr, [](CCmdTarget *t, WPARAM, LPARAM, void *e) -> LRESULT {  \
         CV_THIS(t)->fn(static_cast<CCmdUI *>(e));                                                                     \
         return 0;                                                                                                     \
     }},

#define ON_NOTIFY(code, id, fn)                                                                                        \
    {cvgui::MapKind::Notify, (code), (id), (id), nullptr, [](CCmdTarget *t, WPARAM, LPARAM l, void *e) -> LRESULT {    \
         CV_THIS(t)->fn(reinterpret_cast<NMHDR *>(l), static_cast<LRESULT *>(e));                                      \
         return TRUE;                                                                                                  \
     }},

#define ON_NOTIFY_RANGE(code, id, idLast, fn)                                                                          \
    {cvgui::MapKind::Notify,                                                                                           \
     (code),                                                                                                           \
     (id),                                                                                                             \
     (idLast),                                                                                                         \
     nullptr,                                                                                                          \
     [](CCmdTarget *t, WPARAM w, LPARAM l, void *e) -> LRESULT {                                                       \
         CV_THIS(t)->fn(static_cast<UINT>(w), reinterpret_cast<NMHDR *>(l), static_cast<LRESULT *>(e));                \
         return TRUE;                                                                                                  \
     }},

// A handler that returns FALSE lets the search for another entry go on.
#define ON_NOTIFY_EX_RANGE(code, id, idLast, fn)                                                                       \
    {cvgui::MapKind::Notify,                                                                                           \
     (code),                                                                                                           \
     (id),                                                                                                             \
     (idLast),                                                                                                         \
     nullptr,                                                                                                          \
     [](CCmdTarget *t, WPARAM w, LPARAM l, void *e) -> LRESULT {                                                       \
         return CV_THIS(t)->fn(static_cast<UINT>(w), reinterpret_cast<NMHDR *>(l), static_cast<LRESULT *>(e));         \
     }},

#define ON_NOTIFY_REFLECT(code, fn)                                                                                    \
    {cvgui::MapKind::NotifyReflect, (code), 0, 0, nullptr, [](CCmdTarget *t, WPARAM, LPARAM l, void *e) -> LRESULT {   \
         CV_THIS(t)->fn(reinterpret_cast<NMHDR *>(l), static_cast<LRESULT *>(e));                                      \
         return TRUE;                                                                                                  \
     }},

#define ON_NOTIFY_REFLECT_EX(code, fn)                                                                                 \
    {cvgui::MapKind::NotifyReflect, (code), 0, 0, nullptr, [](CCmdTarget *t, WPARAM, LPARAM l, void *e) -> LRESULT {   \
         return CV_THIS(t)->fn(reinterpret_cast<NMHDR *>(l), static_cast<LRESULT *>(e));                               \
     }},

#define CV_ON_WM(msg, body)                                                                                            \
    {cvgui::MapKind::Message, (msg), 0, 0, nullptr, [](CCmdTarget *t, WPARAM w, LPARAM l, void *) -> LRESULT {         \
         (void)w;                                                                                                      \
         (void)l;                                                                                                      \
         body                                                                                                          \
     }},

#define CV_POINT_FROM(l)                                                                                               \
    POINT {                                                                                                            \
        static_cast<short>(LOWORD(static_cast<std::uintptr_t>(l))),                                                    \
            static_cast<short>(HIWORD(static_cast<std::uintptr_t>(l)))                                                 \
    }

#define ON_WM_CREATE() CV_ON_WM(WM_CREATE, return CV_THIS(t)->OnCreate(reinterpret_cast<void *>(l));)
#define ON_WM_DESTROY() CV_ON_WM(WM_DESTROY, CV_THIS(t)->OnDestroy(); return 0;)
#define ON_WM_CLOSE() CV_ON_WM(WM_CLOSE, CV_THIS(t)->OnClose(); return 0;)
#define ON_WM_SIZE()                                                                                                   \
    CV_ON_WM(WM_SIZE, CV_THIS(t)->OnSize(static_cast<UINT>(w), LOWORD(static_cast<std::uintptr_t>(l)),                 \
                                         HIWORD(static_cast<std::uintptr_t>(l)));                                      \
             return 0;)
#define ON_WM_SHOWWINDOW()                                                                                             \
    CV_ON_WM(WM_SHOWWINDOW, CV_THIS(t)->OnShowWindow(static_cast<BOOL>(w), static_cast<UINT>(l)); return 0;)
#define ON_WM_PAINT() CV_ON_WM(WM_PAINT, CV_THIS(t)->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND() CV_ON_WM(WM_ERASEBKGND, return CV_THIS(t)->OnEraseBkgnd(reinterpret_cast<void *>(w));)
#define ON_WM_TIMER() CV_ON_WM(WM_TIMER, CV_THIS(t)->OnTimer(static_cast<UINT_PTR>(w)); return 0;)
#define ON_WM_CHAR()                                                                                                   \
    CV_ON_WM(WM_CHAR, CV_THIS(t)->OnChar(static_cast<UINT>(w), LOWORD(static_cast<std::uintptr_t>(l)),                 \
                                         HIWORD(static_cast<std::uintptr_t>(l)));                                      \
             return 0;)
#define ON_WM_KEYDOWN()                                                                                                \
    CV_ON_WM(WM_KEYDOWN, CV_THIS(t)->OnKeyDown(static_cast<UINT>(w), LOWORD(static_cast<std::uintptr_t>(l)),           \
                                               HIWORD(static_cast<std::uintptr_t>(l)));                                \
             return 0;)
#define ON_WM_SETCURSOR()                                                                                              \
    CV_ON_WM(WM_SETCURSOR, return CV_THIS(t)->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(w)),                 \
                                                          LOWORD(static_cast<std::uintptr_t>(l)),                      \
                                                          HIWORD(static_cast<std::uintptr_t>(l)));)
#define ON_WM_MOUSEWHEEL()                                                                                             \
    CV_ON_WM(WM_MOUSEWHEEL,                                                                                            \
             return CV_THIS(t)->OnMouseWheel(LOWORD(w), static_cast<short>(HIWORD(w)), CV_POINT_FROM(l));)
#define ON_WM_GETDLGCODE() CV_ON_WM(WM_GETDLGCODE, return CV_THIS(t)->OnGetDlgCode();)
#define ON_WM_DROPFILES() CV_ON_WM(WM_DROPFILES, CV_THIS(t)->OnDropFiles(reinterpret_cast<void *>(w)); return 0;)
#define ON_WM_LBUTTONDOWN()                                                                                            \
    CV_ON_WM(WM_LBUTTONDOWN, CV_THIS(t)->OnLButtonDown(static_cast<UINT>(w), CV_POINT_FROM(l)); return 0;)
#define ON_WM_LBUTTONUP()                                                                                              \
    CV_ON_WM(WM_LBUTTONUP, CV_THIS(t)->OnLButtonUp(static_cast<UINT>(w), CV_POINT_FROM(l)); return 0;)
#define ON_WM_LBUTTONDBLCLK()                                                                                          \
    CV_ON_WM(WM_LBUTTONDBLCLK, CV_THIS(t)->OnLButtonDblClk(static_cast<UINT>(w), CV_POINT_FROM(l)); return 0;)
#define ON_WM_RBUTTONDOWN()                                                                                            \
    CV_ON_WM(WM_RBUTTONDOWN, CV_THIS(t)->OnRButtonDown(static_cast<UINT>(w), CV_POINT_FROM(l)); return 0;)
#define ON_WM_MOUSEMOVE()                                                                                              \
    CV_ON_WM(WM_MOUSEMOVE, CV_THIS(t)->OnMouseMove(static_cast<UINT>(w), CV_POINT_FROM(l)); return 0;)
#define ON_WM_SETFOCUS()                                                                                               \
    CV_ON_WM(WM_SETFOCUS, CV_THIS(t)->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(w))); return 0;)
#define ON_WM_KILLFOCUS()                                                                                              \
    CV_ON_WM(WM_KILLFOCUS, CV_THIS(t)->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(w))); return 0;)
