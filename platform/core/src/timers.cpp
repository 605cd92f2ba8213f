// Queue timers, the tick count and sleeping.
#include "cvplatform/timers.h"

#include "cvplatform/lasterror.h"

#include "messages_internal.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace cvplat::detail {
namespace {

// Holds the replacement time source for timers. An empty function means the real tick count, and
// the mutex covers both swapping and calling it.
struct TimerClock {
    std::mutex mutex;
    std::function<ULONGLONG()> clock;
};

TimerClock &Clock() {
    // Allocated once and not freed, so the clock stays usable while static objects are being
    // destroyed at exit.
    static auto *clock = new TimerClock;
    return *clock;
}

} // namespace

// A replacement clock runs with the mutex held, so it must not call TimerNow or
// SetTimerClockForTesting itself.
ULONGLONG TimerNow() {
    auto &c = Clock();
    std::lock_guard lock(c.mutex);
    return c.clock ? c.clock() : GetTickCount64();
}

} // namespace cvplat::detail

using namespace cvplat::detail;

// Arms a timer in the calling thread's queue. A match on window and id is re-armed in place with a
// new due time; otherwise a timer is added.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (hwnd) {
        auto data = LookupWindow(hwnd);
        if (!data) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The timer goes into the caller's own queue, so a window of another thread is refused.
        if (data->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    // An elapse of 0 is raised to USER_TIMER_MINIMUM, so a timer is not due at the moment it is
    // set.
    const UINT elapse = std::clamp<UINT>(elapseMs, USER_TIMER_MINIMUM, 0x7FFFFFFF);
    const ULONGLONG due = TimerNow() + elapse;
    auto queue = CurrentQueue();
    UINT_PTR result;
    {
        std::lock_guard lock(queue->mutex);
        auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                               [&](const Timer &t) { return t.hwnd == hwnd && t.id == id; });
        if (it != queue->timers.end() && (hwnd || id != 0)) {
            it->elapse = elapse;
            it->proc = proc;
            it->due = due;
            result = id;
        } else {
            if (!hwnd) {
                auto used = [&](UINT_PTR candidate) {
                    return std::any_of(queue->timers.begin(), queue->timers.end(),
                                       [&](const Timer &t) { return !t.hwnd && t.id == candidate; });
                };
                do {
                    // Without a window the caller's unmatched id is dropped for a generated one. 0
                    // is skipped because it reports failure, and ids in use are skipped once the
                    // counter has wrapped.
                    id = queue->nextTimerId++;
                } while (id == 0 || used(id));
            }
            queue->timers.push_back(Timer{hwnd, id, elapse, proc, due});
            result = id;
        }
        // An outside loop re-arms its own timer from NextTimerDelay when woken.
        queue->SignalWakeFd();
    }
    queue->waiter.Poke();
    return result;
}

// Searches the calling thread's queue, so a timer set by another thread is reported as
// ERROR_INVALID_PARAMETER.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto queue = CurrentQueue();
    std::lock_guard lock(queue->mutex);
    auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                           [&](const Timer &t) { return t.hwnd == hwnd && t.id == id; });
    if (it == queue->timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    queue->timers.erase(it);
    return TRUE;
}

ULONGLONG GetTickCount64() {
    return static_cast<ULONGLONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Keeps the low 32 bits, which wrap to 0 after about 49.7 days; unsigned subtraction of two counts
// still gives the right interval across one wrap.
DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

void Sleep(DWORD ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace cvplat {

ULONGLONG TimerClockNow() {
    return TimerNow();
}

// An empty function brings back the real clock. Timers already set keep the due times worked out
// from the earlier clock.
void SetTimerClockForTesting(std::function<ULONGLONG()> clock) {
    auto &c = Clock();
    std::lock_guard lock(c.mutex);
    c.clock = std::move(clock);
}

} // namespace cvplat
