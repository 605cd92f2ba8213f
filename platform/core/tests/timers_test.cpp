/*
 * Checks the timer functions and their place in the message queue, mostly without waiting in real
 * time. The fixture installs a clock that returns now_, Advance moves that clock, and Drain pulls
 * and dispatches messages until none is left, so a typical test sets timers, moves the clock and
 * compares the ids that came out. Timers and messages belong to the test's thread, which is why
 * TearDown empties the queue before the next test. The last test stays outside the fixture and
 * uses the real clock, to show that a blocking GetMessageW wakes for a timer.
 */
#include "cvplatform/lasterror.h"
#include "cvplatform/messages.h"
#include "cvplatform/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class TimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        now_ = 1000;
        cvplat::SetTimerClockForTesting([this] { return now_.load(); });
    }
    void TearDown() override {
        // The installed lambda captures this fixture, so it has to be replaced before the fixture
        // is destroyed.
        cvplat::SetTimerClockForTesting({});
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void Advance(ULONGLONG ms) { now_ += ms; }

    // The timer ids retrieved (and dispatched) until the queue is empty.
    std::vector<UINT_PTR> Drain() {
        std::vector<UINT_PTR> ids;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER)
                ids.push_back(msg.wParam);
            // Dispatching is what runs the window's handler or the timer procedure; the tests that
            // count calls depend on it.
            DispatchMessageW(&msg);
        }
        return ids;
    }

    std::atomic<ULONGLONG> now_{0};
};

TEST_F(TimersTest, FiresWhenDueAndRearms) {
    HWND hwnd = cvplat::CreateMessageWindow({});
    EXPECT_EQ(SetTimer(hwnd, 1, 3000, nullptr), 1u);
    EXPECT_EQ(SetTimer(hwnd, 12336, 500, nullptr), 12336u);
    EXPECT_EQ(cvplat::NextTimerDelay(), 500u);
    EXPECT_TRUE(Drain().empty());
    Advance(499);
    EXPECT_TRUE(Drain().empty());
    Advance(1);
    EXPECT_EQ(Drain(), (std::vector<UINT_PTR>{12336}));
    EXPECT_EQ(cvplat::NextTimerDelay(), 500u);
    Advance(2500); // both due: the earlier one first, each once however late
    // The clock is now 3000 ms past the start. Timer 12336 fired at 500 and has been due since
    // 1000, while timer 1 is due just now, hence the order; the periods 12336 missed are not made
    // up.
    EXPECT_EQ(Drain(), (std::vector<UINT_PTR>{12336, 1}));
    EXPECT_TRUE(Drain().empty());
    cvplat::DestroyWindow(hwnd);
    // Destroying the window takes its timers with it, so there is nothing left to wait for.
    EXPECT_EQ(cvplat::NextTimerDelay(), INFINITE);
}

TEST_F(TimersTest, FiresOnlyWhenNoPostedMessageWaits) {
    HWND hwnd = cvplat::CreateMessageWindow({});
    SetTimer(hwnd, 1, 100, nullptr);
    Advance(100);
    PostMessageW(hwnd, WM_APP, 0, 0);
    PostMessageW(hwnd, WM_APP + 1, 0, 0);
    std::vector<UINT> order;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        order.push_back(msg.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_APP, WM_APP + 1, WM_TIMER}));

    // A posted message outside the filter still holds the timer back.
    Advance(100);
    PostMessageW(hwnd, WM_APP, 0, 0);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    cvplat::DestroyWindow(hwnd);
}

TEST_F(TimersTest, ReusingAnIdReplacesTheTimer) {
    HWND hwnd = cvplat::CreateMessageWindow({});
    SetTimer(hwnd, 1, 3000, nullptr);
    SetTimer(hwnd, 1, 20000, nullptr);
    Advance(3000);
    EXPECT_TRUE(Drain().empty());
    Advance(17000);
    // 3000 + 17000 reaches the 20000 of the second call. Had the first timer survived, id 1 would
    // already have come out at 3000.
    EXPECT_EQ(Drain(), (std::vector<UINT_PTR>{1}));
    EXPECT_TRUE(KillTimer(hwnd, 1));
    EXPECT_FALSE(KillTimer(hwnd, 1));
    cvplat::DestroyWindow(hwnd);
}

TEST_F(TimersTest, KillTimerInsideItsHandler) {
    int calls = 0;
    HWND hwnd = cvplat::CreateMessageWindow([&](HWND self, UINT message, WPARAM id, LPARAM) -> LRESULT {
        if (message == WM_TIMER) {
            ++calls;
            // A timer killed from within its own message must not rearm, so three advances of 100
            // ms give one call.
            KillTimer(self, id);
        }
        return 0;
    });
    SetTimer(hwnd, 5, 100, nullptr);
    for (int i = 0; i < 3; ++i) {
        Advance(100);
        Drain();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cvplat::NextTimerDelay(), INFINITE);
    cvplat::DestroyWindow(hwnd);
}

// Lives at namespace scope because a timer procedure is a plain function pointer and cannot
// capture a local counter.
std::atomic<int> g_procCalls{0};
void CountingProc(HWND, UINT message, UINT_PTR, DWORD) {
    if (message == WM_TIMER)
        ++g_procCalls;
}

TEST_F(TimersTest, ThreadTimersGetTheirOwnIdsAndProcs) {
    g_procCalls = 0;
    // Without a window the caller's id 0 names no existing timer, so the system picks an id and
    // returns it; that value is needed for replacing or killing the timer.
    const UINT_PTR a = SetTimer(nullptr, 0, 50, &CountingProc);
    const UINT_PTR b = SetTimer(nullptr, 0, 50, nullptr);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(SetTimer(nullptr, a, 80, &CountingProc), a); // an existing id is replaced
    Advance(50);
    EXPECT_EQ(Drain(), (std::vector<UINT_PTR>{b}));
    Advance(30);
    // Replacing a at time 0 moved it from 50 to 80 ms, so it was silent at 50 and fires now. Timer
    // b fired at 50 and is not due again before 100.
    EXPECT_EQ(Drain(), (std::vector<UINT_PTR>{a}));
    EXPECT_EQ(g_procCalls.load(), 1);
    // Intervals below the minimum are raised to it.
    KillTimer(nullptr, b);
    KillTimer(nullptr, a);
    const UINT_PTR quick = SetTimer(nullptr, 0, 0, nullptr);
    EXPECT_EQ(cvplat::NextTimerDelay(), USER_TIMER_MINIMUM);
    KillTimer(nullptr, quick);
}

TEST_F(TimersTest, OnlyTheOwningThreadSetsAWindowsTimer) {
    HWND hwnd = cvplat::CreateMessageWindow({});
    UINT_PTR id = 1;
    DWORD error = 0;
    std::thread([&] {
        id = SetTimer(hwnd, 1, 100, nullptr);
        // The last error is kept per thread, so it has to be read on the worker that made the
        // failing call.
        error = GetLastError();
    }).join();
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    cvplat::DestroyWindow(hwnd);
    // The owning thread is calling this time, so the refusal comes from the destroyed window and
    // carries a different error.
    EXPECT_EQ(SetTimer(hwnd, 1, 100, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(TimersRealClock, GetMessageWakesForATimer) {
    HWND hwnd = cvplat::CreateMessageWindow({});
    SetTimer(hwnd, 9, 20, nullptr);
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 9u);
    EXPECT_EQ(msg.hwnd, hwnd);
    cvplat::DestroyWindow(hwnd);

    const ULONGLONG before = GetTickCount64();
    Sleep(5);
    EXPECT_GE(GetTickCount64(), before + 5);
}

} // namespace
