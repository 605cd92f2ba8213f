/*
 * Exercises Win32-style windows, message queues and worker threads from several threads at once.
 * Posted messages wait in the receiving thread's queue until it peeks and dispatches them, while a
 * sent message blocks its sender until the window's thread serves it, ahead of the posts. Heap
 * payloads travel in wParam and belong to the queue until a handler takes them; Item counts them
 * so that a leak or an early free shows up. Events and joins order the threads, so the checks
 * don't rely on timing except where a timeout is itself under test.
 */
#include "cvplatform/lasterror.h"
#include "cvplatform/messages.h"
#include "cvplatform/timers.h"
#include "cvplatform/worker_thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvplat::Event;

// A heap payload that counts live instances, so a test sees every one freed.
struct Item {
    // The counter is atomic because payloads are often made on one thread and freed on another.
    explicit Item(int v) : value(v) { ++live; }
    ~Item() { --live; }
    int value;
    static inline std::atomic<int> live{0};
};

// Each test starts with a zero count and must end with one. Messages left over are dispatched
// rather than just dropped, since dispatching frees a payload nobody took.
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { Item::live = 0; }
    void TearDown() override {
        // Nothing may stay queued for the next test on this thread.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        EXPECT_EQ(Item::live.load(), 0);
    }
};

// The time limit turns a lost wake-up into a failed check instead of a test that hangs.
DWORD Pump(std::span<Event *const> events, DWORD timeoutMs = 10000) {
    return cvplat::WaitAnyPumping(events, timeoutMs);
}

TEST_F(MessagesTest, WorkerPostsReachGuiWindowInOrderAndASendOvertakesThem) {
    std::vector<std::string> log;
    Event sendServed(true, false);
    const UINT kItem = WM_APP + 0x0C;
    const UINT kUrgent = WM_APP + 0x0F;
    HWND gui = cvplat::CreateMessageWindow([&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == kItem) {
            // The payload now belongs to item and is freed at the end of this block, which is what
            // brings the live count down.
            auto item = cvplat::TakePayload<Item>(wParam);
            log.push_back(std::to_string(item->value));
        } else if (message == kUrgent) {
            log.push_back("send " + std::to_string(lParam));
            sendServed.Set();
            return 77;
        }
        return 0;
    });
    ASSERT_TRUE(cvplat::IsWindow(gui));

    std::thread poster([&] {
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(cvplat::PostPayload(gui, kItem, std::make_unique<Item>(i)));
    });
    // All 1,000 posts are in the queue before the sender starts, so the send can only be logged
    // first by overtaking them.
    poster.join();
    EXPECT_EQ(Item::live.load(), 1000);

    LRESULT sendResult = 0;
    std::thread sender([&] { sendResult = SendMessageW(gui, kUrgent, 0, 5); });
    // Waiting serves sends only: the send is answered while all 1,000 posts are still queued.
    Event *events[] = {&sendServed};
    ASSERT_EQ(Pump(events), WAIT_OBJECT_0);
    // The join must come after the pumping wait: the sender is blocked until this thread has
    // served it, and joining first would deadlock. It also makes sendResult ready to read.
    sender.join();
    EXPECT_EQ(sendResult, 77);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Item::live.load(), 1000);

    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    ASSERT_EQ(log.size(), 1001u);
    EXPECT_EQ(log[0], "send 5");
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(log[i + 1], std::to_string(i));
    EXPECT_EQ(Item::live.load(), 0);
    EXPECT_TRUE(cvplat::DestroyWindow(gui));
}

TEST_F(MessagesTest, PayloadsAreFreedWhenTheirWindowOrThreadGoes) {
    // Window destroyed with messages pending.
    HWND hwnd = cvplat::CreateMessageWindow({});
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(cvplat::PostPayload(hwnd, WM_APP, std::make_unique<Item>(i)));
    EXPECT_EQ(Item::live.load(), 50);
    ASSERT_TRUE(cvplat::DestroyWindow(hwnd));
    EXPECT_EQ(Item::live.load(), 0);

    // Posting to the dead handle fails and frees the payload at once.
    SetLastError(0);
    EXPECT_FALSE(cvplat::PostPayload(hwnd, WM_APP, std::make_unique<Item>(1)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(Item::live.load(), 0);

    // A thread that ends with messages queued for its window and for itself.
    HWND workerWindow = nullptr;
    DWORD workerId = 0;
    Event ready(true, false), finish(true, false);
    std::thread worker([&] {
        workerWindow = cvplat::CreateMessageWindow({});
        workerId = GetCurrentThreadId();
        ready.Set();
        finish.Wait();
    });
    // workerWindow and workerId are plain variables written by the worker, so they may be read
    // only after this wait.
    ready.Wait();
    // The worker sits in finish.Wait() and never peeks, so all 40 payloads are still queued when
    // it ends: 20 for its window and 20 for the thread.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(cvplat::PostPayload(workerWindow, WM_APP + 1, std::make_unique<Item>(i)));
        ASSERT_TRUE(cvplat::PostThreadPayload(workerId, WM_APP + 2, std::make_unique<Item>(i)));
    }
    finish.Set();
    worker.join();
    EXPECT_EQ(Item::live.load(), 0);
    EXPECT_FALSE(cvplat::IsWindow(workerWindow));
    EXPECT_FALSE(PostThreadMessageW(workerId, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);

    // A retrieved payload nobody took is freed by the dispatch.
    HWND ignoring = cvplat::CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_TRUE(cvplat::PostPayload(ignoring, WM_APP, std::make_unique<Item>(3)));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, ignoring, 0, 0, PM_REMOVE));
    // Removing the message from the queue does not free the payload; it lives on in msg until the
    // dispatch.
    EXPECT_EQ(Item::live.load(), 1);
    DispatchMessageW(&msg);
    EXPECT_EQ(Item::live.load(), 0);
    cvplat::DestroyWindow(ignoring);
}

// A destroyed window's handle stays dead: every call on it fails or gives zero, and the window
// made next gets a different handle. The two counters show which handler ran.
TEST_F(MessagesTest, StaleHandlesNeverReachANewWindow) {
    int oldCalls = 0, newCalls = 0;
    HWND first = cvplat::CreateMessageWindow([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++oldCalls; });
    ASSERT_TRUE(cvplat::DestroyWindow(first));
    HWND second = cvplat::CreateMessageWindow([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++newCalls; });
    EXPECT_NE(first, second);
    EXPECT_FALSE(cvplat::IsWindow(first));
    EXPECT_EQ(cvplat::GetWindowThreadId(first), 0u);
    EXPECT_EQ(SendMessageW(first, WM_APP, 0, 0), 0);
    EXPECT_FALSE(PostMessageW(first, WM_APP, 0, 0));
    EXPECT_FALSE(cvplat::DestroyWindow(first));
    EXPECT_EQ(SendMessageW(second, WM_APP, 0, 0), 1);
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(newCalls, 1);
    EXPECT_EQ(cvplat::GetWindowThreadId(second), GetCurrentThreadId());

    // Only the owning thread may destroy a window.
    BOOL destroyedElsewhere = TRUE;
    std::thread([&] { destroyedElsewhere = cvplat::DestroyWindow(second); }).join();
    EXPECT_FALSE(destroyedElsewhere);
    EXPECT_TRUE(cvplat::DestroyWindow(second));
}

// A worker whose window sends back to the caller's window from inside its handler.
class EchoThread : public cvplat::WorkerThread {
public:
    explicit EchoThread(HWND peer) : peer_(peer) {}
    // The thread has to stop here, before the members go: its window handler still uses peer_, and
    // the base destructor runs only after ready and window_ are destroyed.
    ~EchoThread() override { Stop(); }
    HWND window() const { return window_.load(); }
    Event ready{true, false};

protected:
    // The window is made here so that it belongs to the worker thread. window_ is stored before
    // ready is set, so whoever waits for ready sees a valid handle.
    BOOL InitInstance() override {
        window_ = cvplat::CreateMessageWindow([this](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
            // Called while the other thread is blocked sending to us; it must answer this send meanwhile.
            return SendMessageW(peer_, message, wParam + 1, 0) * 10;
        });
        ready.Set();
        return TRUE;
    }

private:
    HWND peer_;
    std::atomic<HWND> window_{nullptr};
};

// Traces a nested send: this thread sends 1 and blocks, the echo window sends 2 back, the blocked
// thread answers 102, and the echo returns 102 * 10 = 1020. If a blocked sender did not serve
// sends, both threads would wait for each other.
TEST_F(MessagesTest, ThreadBlockedInASendServesSendsToItself) {
    HWND main = cvplat::CreateMessageWindow(
        [](HWND, UINT, WPARAM wParam, LPARAM) -> LRESULT { return static_cast<LRESULT>(wParam) + 100; });
    EchoThread echo(main);
    ASSERT_TRUE(echo.CreateThread());
    ASSERT_EQ(echo.ready.Wait(5000), WAIT_OBJECT_0);
    EXPECT_EQ(SendMessageW(echo.window(), WM_APP + 3, 1, 0), (2 + 100) * 10);
    echo.Stop();
    cvplat::DestroyWindow(main);
}

// The four messages carry 1 to 4 in wParam, in posting order, so that value alone tells which one
// a filter found.
TEST_F(MessagesTest, PeekFiltersByWindowRangeAndRemoval) {
    HWND a = cvplat::CreateMessageWindow({});
    HWND b = cvplat::CreateMessageWindow({});
    PostMessageW(a, WM_APP + 0x0C, 1, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 0x0D, 2, 0);
    PostMessageW(b, WM_APP + 0x0D, 3, 0);
    PostMessageW(a, WM_APP + 0x13, 4, 0);

    struct Case {
        HWND filter;
        UINT first, last;
        WPARAM expected; // 0: nothing
    };
    const Case cases[] = {
        {nullptr, 0, 0, 1},                         // everything, oldest first
        {nullptr, WM_APP + 0x0D, WM_APP + 0x0D, 2}, // id range
        {b, 0, 0, 3},                               // one window
        {HWND_THREAD_ONLY, 0, 0, 2},                // thread messages only
        {a, WM_APP + 0x0D, WM_APP + 0x0E, 0},       // window and range
        {nullptr, WM_APP + 0x13, WM_APP + 0x2F, 4},
        {nullptr, WM_USER, WM_USER + 100, 0},
    };
    for (const auto &c : cases) {
        MSG msg{};
        // PM_NOREMOVE leaves the queue as it was, so the cases don't affect each other. A range of
        // 0 to 0 means no id filter.
        const BOOL got = PeekMessageW(&msg, c.filter, c.first, c.last, PM_NOREMOVE);
        EXPECT_EQ(got != FALSE, c.expected != 0) << "range " << c.first;
        if (got) {
            EXPECT_EQ(msg.wParam, c.expected) << "range " << c.first;
        }
    }

    MSG msg;
    // Takes a message from the middle of the queue; the others must keep their order, as rest
    // shows. The window pointer is null because this one was posted to the thread.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP + 0x0D, WM_APP + 0x0D, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(msg.hwnd, nullptr);
    std::vector<WPARAM> rest;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        rest.push_back(msg.wParam);
    EXPECT_EQ(rest, (std::vector<WPARAM>{1, 3, 4}));

    // A quit request comes after the posted messages and ignores the id range.
    PostQuitMessage(7);
    // Posted after the quit request, yet retrieved before it.
    PostMessageW(a, WM_APP, 9, 0);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 9u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    PostQuitMessage(8);
    // GetMessageW returns FALSE for WM_QUIT, with the exit code in wParam. The peek after it finds
    // nothing, as a quit request is delivered once.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 8u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    cvplat::DestroyWindow(a);
    // A filter on a destroyed window gives -1, which is neither TRUE nor FALSE, so a loop that
    // tests only for non-zero would keep running.
    EXPECT_EQ(GetMessageW(&msg, a, 0, 0), -1);
    cvplat::DestroyWindow(b);
}

TEST_F(MessagesTest, QueueStatusFlagsChooseTheLanes) {
    // No atomic is needed: the handler runs on the window's own thread, which is this one.
    int sends = 0;
    HWND hwnd = cvplat::CreateMessageWindow([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_APP + 1)
            ++sends;
        return 0;
    });
    const int fd = cvplat::MessageQueueWakeFd();
    cvplat::ProcessPendingMessages(); // an empty queue and a quiet descriptor
    pollfd pfd{fd, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 0), 0);
    std::thread sender([&] { SendMessageW(hwnd, WM_APP + 1, 0, 0); });
    ASSERT_EQ(poll(&pfd, 1, 5000), 1); // the send has arrived

    PostMessageW(hwnd, WM_APP + 2, 0, 0);
    MSG msg;
    // With only posted messages asked for, the waiting send is left alone, so the handler has not
    // run yet.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE));
    EXPECT_EQ(msg.message, WM_APP + 2u);
    EXPECT_EQ(sends, 0);
    PostMessageW(hwnd, WM_APP + 3, 0, 0);
    // The reverse: the send is served inside this call, but the posted WM_APP + 3 is not returned
    // and stays queued, hence FALSE with sends at 1. Only now can the sender be joined.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE));
    EXPECT_EQ(sends, 1);
    sender.join();
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP + 3u);
    cvplat::DestroyWindow(hwnd);
}

// Background messages carry 0, 2 and 4, urgent ones 1, 3 and 5, and the prepare message 6. Purging
// the urgent id drops three of the seven payloads, the predicate then drops 2, and 0, 4 and 6
// arrive in order.
TEST_F(MessagesTest, PurgeDropsAnUrgentLaneAndFreesItsPayloads) {
    cvplat::EnsureMessageQueue(); // thread messages need the receiving thread's queue to exist
    const DWORD self = GetCurrentThreadId();
    const UINT kBackground = WM_APP + 0x0C, kUrgent = WM_APP + 0x0D, kPrepare = WM_APP + 0x0E;
    for (int i = 0; i < 6; ++i) {
        cvplat::PostThreadPayload(self, i % 2 ? kUrgent : kBackground, std::make_unique<Item>(i));
    }
    cvplat::PostThreadPayload(self, kPrepare, std::make_unique<Item>(6));
    // Carries no payload: its wParam is 0. It has to stay outside the purge range below, because
    // the predicate reads wParam as an Item pointer, and the final loop skips it for the same
    // reason.
    PostThreadMessageW(self, WM_APP + 0x13, 0, 0);

    EXPECT_EQ(cvplat::PurgePostedMessages(kUrgent, kUrgent), 3u);
    EXPECT_EQ(Item::live.load(), 4);
    // A predicate picks single messages out of a range.
    EXPECT_EQ(cvplat::PurgePostedMessages(kBackground, kPrepare,
                                          [](const MSG &m) { return reinterpret_cast<Item *>(m.wParam)->value == 2; }),
              1u);

    std::vector<int> order;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_APP + 0x13)
            order.push_back(cvplat::TakePayload<Item>(msg.wParam)->value);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 4, 6}));
}

TEST_F(MessagesTest, SendTimeoutWithdrawsAMessageTheReceiverHasNotStarted) {
    std::atomic<int> handled{0};
    Event windowReady(true, false), release(true, false), done(true, false);
    std::atomic<HWND> window{nullptr};
    std::thread busy([&] {
        window = cvplat::CreateMessageWindow([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
        windowReady.Set();
        release.Wait(); // busy: serves nothing
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        // After the drain the thread goes on serving sends until done is set, so the second send
        // is answered whether it arrives before or after the loop ends.
        Event *events[] = {&done};
        cvplat::WaitAnyPumping(events, 10000);
    });
    windowReady.Wait();
    // Starts at a value no handler returns here, so the zero checked after the timeout was written
    // by the call.
    DWORD_PTR result = 99;
    SetLastError(0);
    // The receiver is held in release.Wait(), so 50 ms must run out. The message has to be
    // withdrawn then; otherwise it would run after release and the next send would get 2 instead
    // of 1.
    EXPECT_EQ(SendMessageTimeoutW(window, WM_APP, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(result, 0u);
    release.Set();
    EXPECT_EQ(SendMessageTimeoutW(window, WM_APP, 0, 0, SMTO_NORMAL, 5000, &result), 1);
    EXPECT_EQ(result, 1u); // the withdrawn message never ran
    done.Set();
    busy.join();
    // The window went with its thread, so this send returns 0 at once and handled stays at 1.
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), 0);
    EXPECT_EQ(handled.load(), 1);
}

TEST_F(MessagesTest, ReceiverThatEndsReleasesItsWaitingSender) {
    std::atomic<int> handled{0};
    Event windowReady(true, false), finish(true, false);
    std::atomic<HWND> window{nullptr};
    std::thread receiver([&] {
        window = cvplat::CreateMessageWindow([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
        windowReady.Set();
        finish.Wait(); // ends without ever serving its queue
    });
    windowReady.Wait();
    // Starts at -1 to tell the released sender's 0 apart from a send that never returned a result.
    LRESULT result = -1;
    std::thread sender([&] { result = SendMessageW(window, WM_APP, 0, 0); });
    Sleep(50); // usually lets the send queue up first; either order must end the same way
    finish.Set();
    receiver.join();
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(handled.load(), 0);
}

// Registered ids depend on the text without regard to case and lie in 0xC000 to 0xFFFF, clear of
// the WM_APP range. Null or empty text gets 0.
TEST_F(MessagesTest, RegisteredMessageIdsAreSharedByText) {
    const UINT a = RegisterWindowMessageW(u"{5BAC637E-2FE3-4354-B650-39B91987326F}-Down");
    const UINT b = RegisterWindowMessageW(u"{5bac637e-2fe3-4354-b650-39b91987326f}-DOWN");
    const UINT c = RegisterWindowMessageW(u"{5BAC637E-2FE3-4354-B650-39B91987326F}-Up");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

// Records the payload values it receives and reports their number as its exit code, or -1 when
// initialisation was told to fail. seen is filled on the worker thread, so read it only after
// Join.
class CountingThread : public cvplat::WorkerThread {
public:
    explicit CountingThread(bool initOk) : initOk_(initOk) {}
    ~CountingThread() override { Stop(); }
    std::vector<int> seen;
    std::atomic<bool> initRan{false};

protected:
    BOOL InitInstance() override {
        initRan = true;
        return initOk_;
    }
    int ExitInstance() override { return initOk_ ? static_cast<int>(seen.size()) : -1; }
    // WM_APP + 0x67 ends the loop by a quit request, so messages posted before it are handled
    // first.
    void OnThreadMessage(const MSG &msg) override {
        if (msg.message == WM_APP + 1)
            seen.push_back(cvplat::TakePayload<Item>(msg.wParam)->value);
        else if (msg.message == WM_APP + 0x67)
            PostQuitMessage(0);
        // WM_APP + 2 carries a payload this thread does not take: the loop frees it.
    }

private:
    bool initOk_;
};

// Lower priorities raise the thread's nice value above its start; the normal level and above ask for the
// start again, which a process without the right to lower a nice value is refused.
TEST_F(MessagesTest, WorkerThreadPriorityIsItsNiceValue) {
    struct NiceThread : cvplat::WorkerThread {
        ~NiceThread() override { Stop(); }
        BOOL InitInstance() override {
            // On Linux a nice value belongs to a thread, and 0 means the calling one, so this has
            // to run on the worker itself.
            base = ::getpriority(PRIO_PROCESS, 0);
            // The order matters: both lower levels come first, so that the last step really has to
            // bring the nice value down again and may be refused.
            for (int priority : {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_HIGHEST}) {
                const BOOL set = SetThreadPriority(priority);
                results.push_back({set, ::getpriority(PRIO_PROCESS, 0), GetLastError()});
            }
            started.Set();
            return TRUE;
        }
        struct Result {
            BOOL set;
            int nice;
            DWORD error;
        };
        int base = 0;
        std::vector<Result> results;
        cvplat::Event started{true, false};
    } thread;
    // Fails because there is no thread yet to change.
    EXPECT_FALSE(thread.SetThreadPriority(THREAD_PRIORITY_LOWEST));
    ASSERT_TRUE(thread.CreateThread());
    ASSERT_EQ(thread.started.Wait(5000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(thread.results.size(), 3u);
    EXPECT_TRUE(thread.results[0].set);
    // Nice values stop at 19: a start of 0 gives 5 and then 10, while a start of 12 gives 17 and
    // then 19.
    EXPECT_EQ(thread.results[0].nice, std::min(thread.base + 5, 19));
    EXPECT_EQ(thread.results[1].nice, std::min(thread.base + 10, 19));
    // Either outcome is right, depending on the rights of the process. After a refusal the
    // reported priority must still be the last one that was set.
    if (thread.results[2].set) {
        EXPECT_EQ(thread.results[2].nice, thread.base);
        EXPECT_EQ(thread.GetThreadPriority(), THREAD_PRIORITY_HIGHEST);
    } else {
        EXPECT_EQ(thread.results[2].error, ERROR_ACCESS_DENIED);
        EXPECT_EQ(thread.GetThreadPriority(), THREAD_PRIORITY_LOWEST);
    }
}

TEST_F(MessagesTest, WorkerThreadQueueExistsBeforeItStarts) {
    CountingThread worker(true);
    ASSERT_TRUE(worker.CreateThread());
    EXPECT_FALSE(worker.CreateThread());
    // Posting starts straight after CreateThread, perhaps before InitInstance has run; each post
    // must succeed and none may be lost.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(cvplat::PostThreadPayload(worker.ThreadId(), WM_APP + 1, std::make_unique<Item>(i)));
    ASSERT_TRUE(cvplat::PostThreadPayload(worker.ThreadId(), WM_APP + 2, std::make_unique<Item>(-1)));
    ASSERT_TRUE(worker.PostThreadMessage(WM_APP + 0x67, 0, 0));
    // The result is ExitInstance's count of 100, not the 0 given to PostQuitMessage.
    EXPECT_EQ(worker.Join(), 100);
    ASSERT_EQ(worker.seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(worker.seen[i], i);
    EXPECT_EQ(Item::live.load(), 0);

    CountingThread failing(false);
    ASSERT_TRUE(failing.CreateThread());
    // A failed InitInstance still leads to ExitInstance, whose -1 becomes the exit code.
    EXPECT_EQ(failing.Join(), -1);
    EXPECT_TRUE(failing.initRan);
}

TEST_F(MessagesTest, OutsideEventLoopIsWokenAndDrainsTheQueue) {
    const int fd = cvplat::MessageQueueWakeFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(cvplat::ProcessPendingMessages().quit, false);
    pollfd pfd{fd, POLLIN, 0};
    EXPECT_EQ(poll(&pfd, 1, 0), 0);

    std::vector<int> seen;
    HWND hwnd = cvplat::CreateMessageWindow([&](HWND, UINT, WPARAM wParam, LPARAM) -> LRESULT {
        seen.push_back(cvplat::TakePayload<Item>(wParam)->value);
        return 0;
    });
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            cvplat::PostPayload(hwnd, WM_APP, std::make_unique<Item>(i));
    }).join();
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    // A filter that keeps one message from its window; its payload is freed all the same.
    auto keepOne = [](MSG &m) { return reinterpret_cast<const Item *>(m.wParam)->value == 1; };
    EXPECT_FALSE(cvplat::ProcessPendingMessages(keepOne).quit);
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));
    // Once the queue is drained the descriptor must be quiet again, or an outside loop would spin.
    // A quit request wakes it just as a post does.
    EXPECT_EQ(poll(&pfd, 1, 0), 0);

    PostQuitMessage(3);
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    const auto result = cvplat::ProcessPendingMessages();
    EXPECT_TRUE(result.quit);
    EXPECT_EQ(result.exitCode, 3);
    cvplat::DestroyWindow(hwnd);
}

} // namespace
