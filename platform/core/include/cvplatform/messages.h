// Windows, per-thread message queues, posted and sent messages.
//
// Every thread that uses these calls gets a queue with two lanes: sent messages (served first, by
// whatever call of the thread retrieves or waits) and posted messages (first in, first out). A window is
// a handle owned by the thread that created it, with a handler called on that thread.
//
// Heap payloads: PostPayload/PostThreadPayload hand an object to the queue, which frees it when the
// message is purged, when its window is gone or when the receiving thread ends. Once retrieved, the
// receiver adopts it with TakePayload, on the thread that retrieved it; DispatchMessageW and
// FreeUntakenPayload free one nobody took, so a receiver never frees a payload by hand.
#pragma once

#include "cvplatform/lasterror.h"
#include "cvplatform/sync.h"
#include "cvplatform/types.h"

#include <functional>
#include <memory>
#include <span>

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// PeekMessageW flags.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;
constexpr UINT PM_QS_POSTMESSAGE = 0x00980000; // posted messages and timers
constexpr UINT PM_QS_SENDMESSAGE = 0x00400000;

// SendMessageTimeoutW flags.
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;       // do not serve messages sent to this thread while waiting
constexpr UINT SMTO_ABORTIFHUNG = 0x0002; // accepted; the time-out alone decides

// A GetMessageW window filter that selects thread messages only.
inline HWND const HWND_THREAD_ONLY = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
};

struct COPYDATASTRUCT {
    DWORD_PTR dwData = 0;
    DWORD cbData = 0;
    void *lpData = nullptr;
};

typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// The handler of a window; called on the thread that owns the window.
using WindowHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

DWORD GetCurrentThreadId();

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// 0 with ERROR_TIMEOUT when the receiver had not started on the message within the time-out (it is then
// withdrawn and never handled). A message whose handler is already running is waited for, because that
// handler may still read the sender's memory.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR *result);
// TRUE for a message, FALSE for WM_QUIT, -1 for an invalid window filter.
BOOL GetMessageW(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
LRESULT DispatchMessageW(const MSG *msg);
void PostQuitMessage(int exitCode);
// Time (GetTickCount) at which the message last retrieved on this thread was posted.
LONG GetMessageTime();
// An id in 0xC000..0xFFFF shared by every caller passing the same text (letter case ignored); 0 on failure.
UINT RegisterWindowMessageW(LPCWSTR name);

namespace cvplat {

// Makes the calling thread's queue if it has none yet (queues are otherwise made on first use).
void EnsureMessageQueue();

// A window without a widget, owned by the calling thread.
HWND CreateMessageWindow(WindowHandler handler);
// Only the owning thread may destroy a window; messages still queued for it are dropped and freed.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// The owning thread's id, or 0 for a stale handle.
DWORD GetWindowThreadId(HWND hwnd);

namespace detail {
using PayloadDeleter = void (*)(void *);
BOOL PostOwned(HWND hwnd, DWORD threadId, UINT message, void *payload, PayloadDeleter deleter, LPARAM lParam);
void *AdoptRetrieved(void *payload);
template <class T> void DeletePayload(void *p) {
    delete static_cast<T *>(p);
}
} // namespace detail

// Posts `payload` as wParam. On failure the payload is freed at once.
template <class T> BOOL PostPayload(HWND hwnd, UINT message, std::unique_ptr<T> payload, LPARAM lParam = 0) {
    T *raw = payload.release();
    return detail::PostOwned(hwnd, 0, message, raw, &detail::DeletePayload<T>, lParam);
}
template <class T> BOOL PostThreadPayload(DWORD threadId, UINT message, std::unique_ptr<T> payload, LPARAM lParam = 0) {
    T *raw = payload.release();
    return detail::PostOwned(nullptr, threadId, message, raw, &detail::DeletePayload<T>, lParam);
}
// The receiver adopts the payload of a retrieved message (its wParam).
template <class T> std::unique_ptr<T> TakePayload(WPARAM wParam) {
    return std::unique_ptr<T>(static_cast<T *>(detail::AdoptRetrieved(reinterpret_cast<void *>(wParam))));
}
// Frees the payload of a retrieved message unless the receiver took it.
void FreeUntakenPayload(const MSG &msg);

// Removes from the calling thread's posted lane every message in [first, last] for which `pred` holds (all
// of them when `pred` is empty), freeing their payloads; returns how many went.
std::size_t PurgePostedMessages(UINT first, UINT last, const std::function<bool(const MSG &)> &pred = {});

// Waits until one of `events` is set while serving messages sent to this thread (posted messages stay
// queued). Results as cvplat::WaitAny.
DWORD WaitAnyPumping(std::span<Event *const> events, DWORD timeoutMs);

// Hooks for an outside event loop that drives the calling thread's queue.
// A descriptor that becomes readable whenever a message arrives for this thread (a send, a post, a quit).
int MessageQueueWakeFd();
struct PumpResult {
    bool quit = false; // WM_QUIT was retrieved
    int exitCode = 0;
};
// Serves sends, dispatches posted messages and due timers until none is left, and returns. A message for
// which `preTranslate` returns true counts as handled and is not dispatched.
PumpResult ProcessPendingMessages(const std::function<bool(MSG &)> &preTranslate = {});
// Milliseconds until the next timer of this thread is due (0 when one is due now), INFINITE without timers.
DWORD NextTimerDelay();

} // namespace cvplat
