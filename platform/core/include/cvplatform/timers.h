// Timers of a thread's message queue, the tick count and sleeping.
#pragma once

#include "cvplatform/messages.h"
#include "cvplatform/types.h"

#include <functional>

// The smallest interval a timer runs at; shorter ones are raised to it.
constexpr UINT USER_TIMER_MINIMUM = 10;

// Starts or replaces a timer of the calling thread. With a window (owned by the calling thread) the id is
// the caller's and is returned; reusing it replaces the timer. Without a window a new id is made unless
// `id` names an existing thread timer, which is then replaced. WM_TIMER is retrieved only when no sent or
// posted message waits; `proc`, when given, is called by DispatchMessageW. 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
// Works from inside the timer's own handler. FALSE when the calling thread has no such timer.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD ms);

namespace cvplat {
// The time (ms) that timers run on: the tick count, or the clock a test set.
ULONGLONG TimerClockNow();
// Test hook: the clock (milliseconds) that timers run on; an empty function restores the tick count.
// With a clock of its own a test drives timers through PeekMessageW or ProcessPendingMessages.
void SetTimerClockForTesting(std::function<ULONGLONG()> clock);
} // namespace cvplat
