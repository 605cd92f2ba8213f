/*
 * Checks the layer that lets Win32-style window classes run on Qt widgets: posted messages,
 * message maps, command routing, input, timers and window states. Small window classes write what
 * they handle into vectors, counters or a shared log, and the tests compare those records. Sent
 * messages are checked as soon as the call returns, while posted messages and timers need the Qt
 * event loop, so those tests spin it until a condition holds.
 */
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wnd.h"

#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cvtest/gui.h"

namespace {

using cvtest::SpinUntil;

// Numbers from WM_APP upward are reserved for applications, so these cannot collide with system
// messages.
constexpr UINT kWmCount = WM_APP + 1;
constexpr UINT kWmOpenModal = WM_APP + 2;

// Runs the Qt event loop until `done` holds or five seconds pass.
class CounterWnd : public CWnd {
public:
    std::vector<WPARAM> received;
    // Runs parallel to received: entry i tells whether a modal dialog was up when message i was
    // handled.
    std::vector<bool> receivedInModal;
    // Must be set before kWmOpenModal is posted, because calling an empty std::function throws.
    std::function<void()> onOpenModal;

    LRESULT OnCount(WPARAM w, LPARAM) {
        received.push_back(w);
        receivedInModal.push_back(QApplication::activeModalWidget() != nullptr);
        return 0;
    }
    LRESULT OnOpenModal(WPARAM, LPARAM) {
        onOpenModal();
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CounterWnd, CWnd)
ON_MESSAGE(kWmCount, OnCount)
ON_MESSAGE(kWmOpenModal, OnOpenModal)
END_MESSAGE_MAP()

void ExpectInOrder(const std::vector<WPARAM> &received, std::size_t n) {
    // The senders use 0, 1, 2 and so on as WPARAM, so each value must equal its position. Checking
    // the size first keeps the indexing in range and catches lost or doubled messages.
    ASSERT_EQ(received.size(), n);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(received[i], i) << "message " << i << " out of order";
}

TEST(GuiMessageBridge, PostsFromAWorkerArriveInOrder) {
    CounterWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, u"counter", 0, RECT{}, nullptr, 0));
    const HWND hwnd = wnd.GetSafeHwnd();
    std::thread worker([hwnd] {
        for (WPARAM i = 0; i < 1000; ++i)
            PostMessageW(hwnd, kWmCount, i, 0);
    });
    // Joining before the loop spins means all 1000 messages are posted from the worker before this
    // thread starts waiting for them.
    worker.join();
    EXPECT_TRUE(SpinUntil([&] { return wnd.received.size() == 1000; }));
    ExpectInOrder(wnd.received, 1000);
}

TEST(GuiMessageBridge, PostsArriveInOrderWhileAModalDialogRuns) {
    CounterWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, u"counter", 0, RECT{}, nullptr, 0));
    const HWND hwnd = wnd.GetSafeHwnd();
    bool modalDone = false;
    // Runs inside the handler of kWmOpenModal, so DoModal starts a nested event loop while the
    // outer dispatch is still in progress.
    wnd.onOpenModal = [&] {
        CDialog dialog;
        // This thread is busy in the handler, so the worker's messages can only be dispatched once
        // the dialog's own loop runs. That is why each of them is expected to see a modal widget.
        std::thread worker([hwnd] {
            for (WPARAM i = 0; i < 1000; ++i)
                PostMessageW(hwnd, kWmCount, i, 0);
        });
        QTimer poll;
        // Runs in the dialog's loop every 5 ms and closes it with IDOK once all messages have
        // arrived.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (wnd.received.size() >= 1000)
                dialog.EndDialog(IDOK);
        });
        poll.start(5);
        // Turns lost messages into a failed IDOK check after five seconds instead of an endless
        // dialog.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] { dialog.EndDialog(IDCANCEL); });
        limit.start(5000);
        EXPECT_EQ(dialog.DoModal(), IDOK);
        worker.join();
        modalDone = true;
    };
    // Posted rather than sent, so that the dialog opens from within the event loop's dispatch.
    wnd.PostMessage(kWmOpenModal);
    ASSERT_TRUE(SpinUntil([&] { return modalDone; }));
    ExpectInOrder(wnd.received, 1000);
    for (bool inModal : wnd.receivedInModal)
        EXPECT_TRUE(inModal);
}

// Counts its own destruction through a pointer, so the counter must outlive every payload.
struct Payload {
    explicit Payload(std::atomic<int> *f) : freed(f) {}
    ~Payload() { ++*freed; }
    std::atomic<int> *freed;
};

TEST(GuiMessageBridge, DeletedHostFreesPendingPayloadsWithoutDispatch) {
    std::atomic<int> freed{0};
    auto *wnd = new CounterWnd;
    auto *parent = new QWidget;
    // Attaches the window object to an existing widget whose lifetime belongs to its Qt parent,
    // not to wnd.
    ASSERT_TRUE(wnd->SubclassWidget(new QWidget(parent), 7, nullptr));
    const HWND hwnd = wnd->GetSafeHwnd();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(cvplat::PostPayload(hwnd, kWmCount, std::make_unique<Payload>(&freed)));
    delete parent; // the host goes with its Qt parent
    // Checked before any events are processed: destroying the host must itself free the three
    // waiting payloads.
    EXPECT_EQ(freed.load(), 3);
    EXPECT_EQ(wnd->GetSafeHwnd(), nullptr);
    EXPECT_FALSE(cvplat::IsWindow(hwnd));
    // Gives any message left behind a chance to be delivered, so that the empty check below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(wnd->received.empty());
    // The C++ object outlives its window and has to be deleted separately.
    delete wnd;
}

// Holds 0 until the routing test registers the message, which must happen before the frame can
// match it.
UINT g_registered = 0;

class RoutingDoc : public CDocument {
public:
    std::vector<std::string> *log = nullptr;
    void OnDocCommand() { log->push_back("doc"); }
    void OnUpdateDoc(CCmdUI *ui) { ui->SetCheck(1); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RoutingDoc, CDocument)
ON_COMMAND(200, OnDocCommand)
ON_UPDATE_COMMAND_UI(200, OnUpdateDoc)
END_MESSAGE_MAP()

class RoutingView : public CView {
public:
    std::vector<std::string> *log = nullptr;
    void OnViewCommand() { log->push_back("view"); }
    // One handler serves 500 to 509 and learns the actual command from id, so 503 logs "range
    // 503".
    void OnRange(UINT id) { log->push_back("range " + std::to_string(id)); }
    void OnUpdateView(CCmdUI *ui) { ui->Enable(FALSE); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RoutingView, CView)
ON_COMMAND(100, OnViewCommand)
ON_COMMAND_RANGE(500, 509, OnRange)
ON_UPDATE_COMMAND_UI(100, OnUpdateView)
END_MESSAGE_MAP()

class RoutingFrame : public CFrameWnd {
public:
    std::vector<std::string> *log = nullptr;
    void OnFrameCommand() { log->push_back("frame"); }
    // The view handles 100 as well, so "frame-100" would appear in the log if the frame were asked
    // first.
    void OnViewCommandInFrame() { log->push_back("frame-100"); }
    LRESULT OnRegistered(WPARAM w, LPARAM) { return static_cast<LRESULT>(w) * 2; }
    // A notification answers through result: the 42 stored here becomes the return value of
    // SendMessage.
    void OnItemChanged(NMHDR *hdr, LRESULT *result) {
        log->push_back("notify " + std::to_string(hdr->idFrom));
        *result = 42;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RoutingFrame, CFrameWnd)
ON_COMMAND(100, OnViewCommandInFrame)
ON_COMMAND(300, OnFrameCommand)
ON_REGISTERED_MESSAGE(g_registered, OnRegistered)
ON_NOTIFY(TVN_SELCHANGED, 1001, OnItemChanged)
END_MESSAGE_MAP()

TEST(GuiMessageMaps, CommandsRouteViewThenDocumentThenFrame) {
    g_registered = RegisterWindowMessageW(u"CvGuiTest-Registered");
    std::vector<std::string> log;
    RoutingDoc doc;
    doc.log = &log;
    RoutingFrame frame;
    frame.log = &log;
    ASSERT_TRUE(frame.Create(nullptr, u"frame", 0, RECT{0, 0, 300, 200}, nullptr, 0));
    auto *view = new RoutingView;
    view->log = &log;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{}, &frame, 0xE900));
    doc.AddView(view);
    frame.InitialUpdateFrame(view);

    // Each command is sent to the frame, yet the first taker in the chain handles it: 100 the
    // view, 200 the document, 300 the frame and 503 the view's range. Nobody handles 999, so five
    // commands leave four log entries.
    for (UINT id : {100u, 200u, 300u, 503u, 999u})
        frame.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"view", "doc", "frame", "range 503"}));

    // The handler doubles WPARAM, so 21 comes back as 42.
    EXPECT_EQ(frame.SendMessage(g_registered, 21, 0), 42);

    NMHDR hdr{view->GetSafeHwnd(), 1001, TVN_SELCHANGED};
    EXPECT_EQ(frame.SendMessage(WM_NOTIFY, 1001, reinterpret_cast<LPARAM>(&hdr)), 42);
    // Same notification code but another control id: the map entry names 1001 only, so 1002 stays
    // unhandled and yields 0.
    NMHDR other{view->GetSafeHwnd(), 1002, TVN_SELCHANGED};
    EXPECT_EQ(frame.SendMessage(WM_NOTIFY, 1002, reinterpret_cast<LPARAM>(&other)), 0);
    EXPECT_EQ(log.back(), "notify 1001");

    // Command UI: the view disables 100, the document checks 200, nobody handles 400.
    QAction a100, a200, a400;
    const std::pair<QAction *, UINT> actions[] = {{&a100, 100}, {&a200, 200}, {&a400, 400}};
    for (auto [action, id] : actions) {
        CCmdUI ui;
        ui.m_nID = id;
        ui.m_pAction = action;
        // TRUE asks for an item to be disabled when nothing in the chain handles it, which is what
        // happens to 400.
        ui.DoUpdate(&frame, TRUE);
    }
    EXPECT_FALSE(a100.isEnabled());
    EXPECT_TRUE(a200.isEnabled());
    EXPECT_TRUE(a200.isChecked());
    EXPECT_FALSE(a400.isEnabled());
    // Four commands and one notification make five entries; updating the three actions must add
    // none.
    EXPECT_EQ(log.size(), 5u) << "asking for command state must not run commands";
    EXPECT_EQ(CWnd::FromWidget(view->GetWidget()), view);
    EXPECT_EQ(frame.GetDlgItem(0xE900), view);
    // Deleting the view must unhook it from both the frame and the document, or they would keep
    // pointers to freed memory.
    delete view;
    EXPECT_EQ(frame.GetDlgItem(0xE900), nullptr);
    EXPECT_TRUE(doc.GetViews().empty());
}

class InputWnd : public CWnd {
public:
    std::u16string chars;
    std::vector<short> wheel;
    int destroyed = 0;
    void OnChar(UINT nChar, UINT, UINT) { chars.push_back(static_cast<char16_t>(nChar)); }
    BOOL OnMouseWheel(UINT, short delta, POINT) {
        wheel.push_back(delta);
        return TRUE;
    }
    void OnDestroy() { ++destroyed; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(InputWnd, CWnd)
ON_WM_CHAR()
ON_WM_MOUSEWHEEL()
ON_WM_DESTROY()
END_MESSAGE_MAP()

TEST(GuiMessageMaps, QtInputBecomesWindowMessages) {
    InputWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, u"input", WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr, 0));
    QTest::keyClicks(wnd.GetWidget(), "aZ");
    QTest::keyClick(wnd.GetWidget(), Qt::Key_Return);
    // The Return key has to arrive as a carriage return, as in Win32, and not as a line feed.
    EXPECT_EQ(wnd.chars, u"aZ\r");

    // An angle delta of -120 is one wheel notch towards the user, and the handler must get that
    // number with its sign.
    QWheelEvent we(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(wnd.GetWidget(), &we);
    EXPECT_EQ(wnd.wheel, std::vector<short>{-120});

    // WM_SETREDRAW switches painting of the host.
    wnd.SetRedraw(FALSE);
    EXPECT_FALSE(wnd.GetWidget()->updatesEnabled());
    wnd.SetRedraw(TRUE);
    EXPECT_TRUE(wnd.GetWidget()->updatesEnabled());

    // Closing runs WM_CLOSE's default processing, which destroys the window once.
    wnd.GetWidget()->close();
    EXPECT_EQ(wnd.destroyed, 1);
    EXPECT_EQ(wnd.GetWidget(), nullptr);
    // The window is already gone, so this reports failure and must not run OnDestroy a second
    // time.
    EXPECT_FALSE(wnd.DestroyWindow());
    EXPECT_EQ(wnd.destroyed, 1);
}

// A window whose procedure takes presses that its map leaves, as Win32 window classes do.
class ProcWnd : public CWnd {
public:
    std::vector<UINT> seen;

protected:
    // Receives what the message map leaves unhandled. It notes two kinds and passes everything on
    // to the base class, so default processing still takes place.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDOWN || message == WM_MOUSELEAVE)
            seen.push_back(message);
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
};

TEST(GuiMessageMaps, QtInputTheMapLeavesReachesTheWindowProcedure) {
    ProcWnd wnd;
    // Placed away from the screen's origin so that client and screen coordinates differ and a
    // conversion that did nothing would be noticed.
    ASSERT_TRUE(wnd.Create(nullptr, u"proc", WS_VISIBLE, RECT{30, 40, 130, 140}, nullptr, 0));
    QTest::mousePress(wnd.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(wnd.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(wnd.GetWidget(), &leave);
    EXPECT_EQ(wnd.seen, (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSELEAVE}));

    POINT p{5, 6};
    wnd.ClientToScreen(&p);
    // Qt's own mapping serves as the reference; converting back must then restore 5, 6 exactly.
    const QPoint global = wnd.GetWidget()->mapToGlobal(QPoint(5, 6));
    EXPECT_EQ(p.x, global.x());
    EXPECT_EQ(p.y, global.y());
    wnd.ScreenToClient(&p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    POINT cursor{};
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, wnd.GetWidget()->mapToGlobal(QPoint(5, 5)).x()) << "where the last mouse event was";
}

class TimerWnd : public CWnd {
public:
    int ticks = 0;
    void OnTimer(UINT_PTR id) {
        // Only ticks of timer 5 are counted, because the increment is skipped for other ids. The
        // third tick stops the timer from inside its own handler.
        if (id == 5 && ++ticks == 3)
            KillTimer(5);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TimerWnd, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(GuiMessageBridge, QueueTimersFireFromTheQtLoop) {
    TimerWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, u"timer", 0, RECT{}, nullptr, 0));
    ASSERT_EQ(wnd.SetTimer(5, 10, nullptr), 5u);
    EXPECT_TRUE(SpinUntil([&] { return wnd.ticks == 3; }));
    // Waits about six periods of 10 ms; a timer that survived KillTimer would push the count past
    // 3.
    QTest::qWait(60);
    EXPECT_EQ(wnd.ticks, 3);
}

} // namespace

// Records the show and size messages of a top-level window.
class ShowSizeWnd : public CWnd {
public:
    std::vector<std::pair<BOOL, UINT>> shows;
    std::vector<UINT> sizeTypes;
    void OnShowWindow(BOOL bShow, UINT nStatus) {
        shows.emplace_back(bShow, nStatus);
        // The base call keeps default processing going after the message is recorded.
        CWnd::OnShowWindow(bShow, nStatus);
    }
    void OnSize(UINT nType, int cx, int cy) {
        sizeTypes.push_back(nType);
        CWnd::OnSize(nType, cx, cy);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ShowSizeWnd, CWnd)
ON_WM_SHOWWINDOW()
ON_WM_SIZE()
END_MESSAGE_MAP()

TEST(GuiMessageMaps, ShowHideAndWindowStatesBecomeShowAndSizeMessages) {
    ShowSizeWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, u"states", 0, RECT{0, 0, 200, 150}, nullptr, 0));
    // Created without WS_VISIBLE, so no show message may have been sent yet.
    EXPECT_TRUE(wnd.shows.empty());
    wnd.ShowWindow(SW_SHOW);
    wnd.ShowWindow(SW_SHOW); // already shown: nothing new
    wnd.ShowWindow(SW_HIDE);
    EXPECT_EQ(wnd.shows, (std::vector<std::pair<BOOL, UINT>>{{TRUE, 0u}, {FALSE, 0u}}));

    wnd.ShowWindow(SW_SHOW);
    // Drops the sizes reported while showing, so the wait below can only be satisfied by the
    // maximize.
    wnd.sizeTypes.clear();
    QWidget *w = wnd.GetWidget();
    w->showMaximized();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !wnd.sizeTypes.empty(); }));
    EXPECT_EQ(wnd.sizeTypes.back(), SIZE_MAXIMIZED);
    w->showNormal();
    // Calling back() is valid here because the previous wait left at least one entry in the
    // vector.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return wnd.sizeTypes.back() == SIZE_RESTORED; }));
    w->showMinimized();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return wnd.sizeTypes.back() == SIZE_MINIMIZED; }));

    // A child's size carries no state of its own.
    ShowSizeWnd child;
    // The parent was just minimized, which makes a wrongly inherited state visible: the child's
    // resize must still report SIZE_RESTORED.
    ASSERT_TRUE(child.Create(nullptr, u"child", WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 20}, &wnd, 7));
    child.MoveWindow(0, 0, 40, 30);
    ASSERT_FALSE(child.sizeTypes.empty());
    EXPECT_EQ(child.sizeTypes.back(), SIZE_RESTORED);
    // The parent window goes while both C++ objects are still in scope, so the child object's
    // later destruction must cope with that.
    wnd.DestroyWindow();
}
