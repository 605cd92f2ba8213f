// Per-thread queues: posting, sending, retrieving and dispatching.
#include "cvplatform/lasterror.h"
#include "cvplatform/messages.h"
#include "cvplatform/timers.h"
#include "cvplatform/untaken_payloads.h"

#include "messages_internal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

namespace cvplat::detail {
namespace {

// Carries messages between threads. A thread gets its queue from CurrentQueue on first use, and a
// thread_local holder shuts it down when the thread ends. Posts pass through PostInternal and
// Enqueue into the target's deque; a send to another thread leaves a shared record there, and
// SendInternal sleeps until ServeSent on the target has answered it. Retrieve turns posted
// messages, a quit request or a due timer into an MSG for blocking and polling callers alike. A
// payload moves from its queue entry to the thread's retrieved table, then is adopted or freed.
// Handlers and payload deleters run with the queue mutex released.
struct ThreadRegistry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

ThreadRegistry &Threads() {
    static auto *registry = new ThreadRegistry; // never destroyed: threads may outlive static destruction
    return *registry;
}

// The registry holds weak references, so it never keeps a queue alive. Null means either that the
// thread has not made a queue yet or that its queue is gone.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId) {
    auto &reg = Threads();
    std::lock_guard lock(reg.mutex);
    auto it = reg.queues.find(threadId);
    return it == reg.queues.end() ? nullptr : it->second.lock();
}

// Ends the queue with its thread: queued payloads are freed, waiting senders released with 0, the
// thread's windows and timers go.
void ShutDown(const std::shared_ptr<ThreadQueue> &queue) {
    // Emptied by swapping under the lock but destroyed when the function returns, after both
    // mutexes are released, because freeing a payload runs its deleter.
    std::deque<PostedEntry> posted;
    std::deque<std::shared_ptr<SentRecord>> sent;
    {
        std::lock_guard lock(queue->mutex);
        // Enqueue and SendInternal test this flag under the same mutex, so no entry can slip in
        // after the swaps and be stranded.
        queue->alive = false;
        posted.swap(queue->posted);
        sent.swap(queue->sent);
        queue->timers.clear();
        if (queue->wakeFd >= 0) {
            ::close(queue->wakeFd);
            queue->wakeFd = -1;
        }
    }
    // The result must be written before the release store on done, which pairs with the acquire
    // load in SendInternal. A sender without a deadline would sleep on if its record were dropped
    // without this.
    for (auto &rec : sent) {
        rec->result = 0;
        rec->done.store(true, std::memory_order_release);
        rec->sender->waiter.Poke();
    }
    RemoveWindowsOfThread(queue->threadId);
    auto &reg = Threads();
    std::lock_guard lock(reg.mutex);
    reg.queues.erase(queue->threadId);
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue)
            ShutDown(queue);
    }
};

thread_local QueueHolder t_queue;

// Payloads retrieved on this thread and not yet taken by their receiver.
struct RetrievedPayloads {
    std::unordered_map<void *, PayloadDeleter> items;
    // Frees what this thread retrieved but neither adopted nor dispatched before it ended.
    ~RetrievedPayloads() {
        for (auto &[ptr, del] : items)
            FreeUntaken(ptr, del);
    }
};

thread_local RetrievedPayloads t_retrieved;
thread_local LONG t_messageTime = 0;

// Takes the entry by value: when the queue is no longer alive, the entry dies with the call and
// its payload is freed. The descriptor is signalled under the mutex because ShutDown closes it
// under that mutex; the waiter is poked after unlocking, so the woken thread does not run straight
// into a held lock.
void Enqueue(ThreadQueue &queue, PostedEntry entry, bool &ok) {
    {
        std::lock_guard lock(queue.mutex);
        ok = queue.alive;
        if (!ok)
            return;
        queue.posted.push_back(std::move(entry));
        queue.SignalWakeFd();
    }
    queue.waiter.Poke();
}

// A window takes precedence over a thread id, and with neither the message goes to the calling
// thread's own queue. The payload is owned by this call, so each failure return frees it and the
// poster has nothing to clean up.
BOOL PostInternal(HWND hwnd, DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam, OwnedPayload payload) {
    std::shared_ptr<ThreadQueue> queue;
    if (hwnd) {
        auto data = LookupWindow(hwnd);
        if (!data) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = data->owner.lock();
    } else if (threadId) {
        queue = QueueOfThread(threadId);
    } else {
        queue = CurrentQueue();
    }
    if (!queue) {
        SetLastError(hwnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    PostedEntry entry{MSG{hwnd, message, wParam, lParam, GetTickCount()}, std::move(payload)};
    bool ok = false;
    Enqueue(*queue, std::move(entry), ok);
    // The owner can shut down between the lookup above and the push, so a queue that was found may
    // still refuse the entry.
    if (!ok) {
        SetLastError(hwnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

LRESULT CallHandler(HWND hwnd, const WindowData &data, UINT message, WPARAM wParam, LPARAM lParam) {
    return data.handler ? data.handler(hwnd, message, wParam, lParam) : 0;
}

// Serves every message sent to this thread, in arrival order.
void ServeSent(ThreadQueue &queue) {
    // The queue is locked just long enough to take one record. The handler runs unlocked, so it
    // can post, send or retrieve on this same queue, and records that arrive meanwhile are picked
    // up by the next turn of the loop.
    for (;;) {
        std::shared_ptr<SentRecord> rec;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.sent.empty())
                return;
            rec = std::move(queue.sent.front());
            queue.sent.pop_front();
            rec->started = true;
        }
        LRESULT result = 0;
        // The window may have been destroyed since the send was queued; the sender then gets 0.
        // The shared pointer also keeps the handler alive if it destroys its own window while
        // running.
        auto data = LookupWindow(rec->hwnd);
        if (data && data->threadId == queue.threadId)
            result = CallHandler(rec->hwnd, *data, rec->message, rec->wParam, rec->lParam);
        rec->result = result;
        rec->done.store(true, std::memory_order_release);
        rec->sender->waiter.Poke();
    }
}

// HWND_THREAD_ONLY accepts just messages without a window, and a null filter accepts all of them.
// The id range is inclusive, and 0 with 0 means no range: 0x400 to 0x4FF lets 0x4FF through but
// not 0x500.
bool Matches(const MSG &msg, HWND filter, UINT filterMin, UINT filterMax) {
    if (filter == HWND_THREAD_ONLY) {
        if (msg.hwnd)
            return false;
    } else if (filter && msg.hwnd != filter) {
        return false;
    }
    return (filterMin == 0 && filterMax == 0) || (msg.message >= filterMin && msg.message <= filterMax);
}

// One message for the caller, if any: sends are served first, then posted messages in order, then a
// quit request, then a due timer when nothing else waits.
bool Retrieve(ThreadQueue &queue, MSG *out, HWND filter, UINT filterMin, UINT filterMax, UINT flags) {
    // The upper 16 bits of the flags choose which kinds to look at, and none set means all. A call
    // that asks for sent messages alone serves them and returns false, since a send is never
    // handed out as an MSG.
    const bool allKinds = (flags & 0xFFFF0000u) == 0;
    const bool remove = (flags & PM_REMOVE) != 0;
    if (allKinds || (flags & PM_QS_SENDMESSAGE))
        ServeSent(queue);
    if (!allKinds && !(flags & PM_QS_POSTMESSAGE))
        return false;

    std::vector<OwnedPayload> stale; // freed after the lock is released: deleters are the caller's code
    // Taken after ServeSent, which locks the same non-recursive mutex itself.
    std::lock_guard lock(queue.mutex);
    for (auto it = queue.posted.begin(); it != queue.posted.end();) {
        if (!Matches(it->msg, filter, filterMin, filterMax)) {
            ++it;
            continue;
        }
        // Looks into the window table while the queue mutex is held, so the lock order is queue
        // first, then table; code holding the table's mutex must not lock a queue. Stale entries
        // are dropped even by a call that only peeks.
        if (it->msg.hwnd && !LookupWindow(it->msg.hwnd)) {
            // Posted just as its window went: dropped with its payload.
            stale.push_back(std::move(it->payload));
            it = queue.posted.erase(it);
            continue;
        }
        *out = it->msg;
        t_messageTime = static_cast<LONG>(it->msg.time);
        if (remove) {
            // Ownership moves from the entry to this thread's table, keyed by the pointer the
            // receiver sees in wParam. Without the Release that follows, erasing the entry would
            // free the payload just handed out.
            if (it->payload)
                t_retrieved.items.emplace(it->payload.Get(), it->payload.Deleter());
            it->payload.Release();
            queue.posted.erase(it);
        }
        return true;
    }
    // Neither the window filter nor the id range applies to a quit request. It waits for matching
    // posted messages only, so a narrow filter can see the quit before other messages still in the
    // queue.
    if (queue.quitPosted) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount()};
        if (remove)
            queue.quitPosted = false;
        return true;
    }
    const bool timerInRange = (filterMin == 0 && filterMax == 0) || (WM_TIMER >= filterMin && WM_TIMER <= filterMax);
    // A send may have arrived since ServeSent ran, so the sent queue is tested again here under
    // the lock.
    if (queue.posted.empty() && queue.sent.empty() && timerInRange && !queue.timers.empty()) {
        const ULONGLONG now = TimerNow();
        Timer *due = nullptr;
        for (auto &t : queue.timers) {
            if (t.due > now || (filter == HWND_THREAD_ONLY && t.hwnd) ||
                (filter && filter != HWND_THREAD_ONLY && t.hwnd != filter))
                continue;
            // The longest overdue timer wins, and on a tie the one earlier in the list.
            if (!due || t.due < due->due)
                due = &t;
        }
        if (due) {
            *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), GetTickCount()};
            t_messageTime = static_cast<LONG>(out->time);
            // The next due time counts from now, not from the missed one, so late ticks collapse
            // into one. With an elapse of 100, due at 1000 and retrieved at 1350, the timer is
            // next due at 1450. A peek leaves it due.
            if (remove)
                due->due = now + due->elapse;
            return true;
        }
    }
    return false;
}

// Gives GetMessageW the moment to wake for the earliest timer, or nothing when there are no
// timers. An overdue timer yields the present moment; the comparison keeps the unsigned
// subtraction from wrapping.
std::optional<std::chrono::steady_clock::time_point> TimerDeadline(ThreadQueue &queue) {
    std::lock_guard lock(queue.mutex);
    if (queue.timers.empty())
        return std::nullopt;
    ULONGLONG first = queue.timers.front().due;
    for (const auto &t : queue.timers)
        first = std::min(first, t.due);
    const ULONGLONG now = TimerNow();
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(first > now ? first - now : 0);
}

bool SendInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs, LRESULT &result) {
    result = 0;
    auto data = LookupWindow(hwnd);
    if (!data) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // A send within one thread is a plain call: it skips the queue and ignores the timeout, since
    // waiting for its own thread would never end.
    if (data->threadId == GetCurrentThreadId()) {
        result = CallHandler(hwnd, *data, message, wParam, lParam);
        return true;
    }
    auto target = data->owner.lock();
    auto self = CurrentQueue();
    // Shared between both threads, so the record outlives whichever side lets go of it first.
    auto rec = std::make_shared<SentRecord>();
    rec->hwnd = hwnd;
    rec->message = message;
    rec->wParam = wParam;
    rec->lParam = lParam;
    rec->sender = self;
    {
        if (!target) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        std::lock_guard lock(target->mutex);
        if (!target->alive) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        target->sent.push_back(rec);
        target->SignalWakeFd();
    }
    target->waiter.Poke();

    auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        if (!(flags & SMTO_BLOCK))
            ServeSent(*self); // a thread blocked in a send still answers sends to itself
        if (rec->done.load(std::memory_order_acquire)) {
            result = rec->result;
            return true;
        }
        if (Passed(deadline)) {
            // The target's mutex settles the race with ServeSent. A record still in the deque has
            // not started and is withdrawn, so its handler never runs; one already taken must be
            // waited for without a limit, and the call can then succeed well after timeoutMs.
            std::lock_guard lock(target->mutex);
            auto it = std::find(target->sent.begin(), target->sent.end(), rec);
            if (it != target->sent.end()) {
                target->sent.erase(it);
                SetLastError(ERROR_TIMEOUT);
                return false;
            }
            // Already running (or being released by a dying thread): its handler may read our memory.
            deadline.reset();
        }
        self->waiter.Wait(deadline);
    }
}

} // namespace

void ThreadQueue::SignalWakeFd() {
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
    // Until a thread has come through here, posting to its id fails with ERROR_INVALID_THREAD_ID.
    // The thread_local holds the lasting reference, while the registry and the windows keep weak
    // ones.
    if (!t_queue.queue) {
        auto queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        {
            auto &reg = Threads();
            std::lock_guard lock(reg.mutex);
            reg.queues[queue->threadId] = queue;
        }
        t_queue.queue = std::move(queue);
    }
    return t_queue.queue;
}

// Takes ownership of the payload at once, so it is freed on failure as well and the caller must
// not touch it after the call. The pointer travels as wParam.
BOOL PostOwned(HWND hwnd, DWORD threadId, UINT message, void *payload, PayloadDeleter deleter, LPARAM lParam) {
    OwnedPayload owned(payload, deleter);
    if (!hwnd && !threadId) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return PostInternal(hwnd, threadId, message, reinterpret_cast<WPARAM>(payload), lParam, std::move(owned));
}

// Removes the payload from this thread's table, making the caller its owner. It has to run on the
// thread that retrieved the message, and before DispatchMessageW returns, which frees what is
// still listed.
void *AdoptRetrieved(void *payload) {
    t_retrieved.items.erase(payload);
    return payload;
}

namespace {
std::atomic<std::uint64_t> g_untakenFreed{0};
} // namespace

void FreeUntaken(void *ptr, PayloadDeleter del) {
    del(ptr);
    g_untakenFreed.fetch_add(1, std::memory_order_relaxed);
}

} // namespace cvplat::detail

using namespace cvplat::detail;

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostInternal(hwnd, 0, message, wParam, lParam, {});
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    // PostInternal would read 0 as the calling thread, so it is turned away here.
    if (threadId == 0) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return PostInternal(nullptr, threadId, message, wParam, lParam, {});
}

// Returns 0 when the send fails, which looks the same as a handler that answered 0; the last error
// is set in the failing case.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    SendInternal(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, result);
    return result;
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR *result) {
    LRESULT value = 0;
    const bool ok = SendInternal(hwnd, message, wParam, lParam, flags, timeoutMs, value);
    if (result)
        *result = static_cast<DWORD_PTR>(value);
    return ok ? 1 : 0;
}

// Returns -1 on bad arguments, which also counts as true in a plain loop condition, so callers
// have to test for it. Otherwise it sleeps until a poke or the next timer and tries again, as a
// wake does not promise a matching message.
BOOL GetMessageW(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg || (hwnd && hwnd != HWND_THREAD_ONLY && !LookupWindow(hwnd))) {
        SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto queue = CurrentQueue();
    while (!Retrieve(*queue, msg, hwnd, filterMin, filterMax, PM_REMOVE))
        queue->waiter.Wait(TimerDeadline(*queue));
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Retrieve(*CurrentQueue(), msg, hwnd, filterMin, filterMax, removeFlags) ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG *msg) {
    if (!msg)
        return 0;
    LRESULT result = 0;
    // A timer with a callback carries it in lParam, and it is called directly, whether or not the
    // timer has a window.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    } else if (msg->hwnd) {
        auto data = LookupWindow(msg->hwnd);
        if (data && data->threadId == GetCurrentThreadId())
            result = CallHandler(msg->hwnd, *data, msg->message, msg->wParam, msg->lParam);
    }
    // Reached even when no handler ran, so the payload of a message whose window has gone is not
    // leaked.
    cvplat::FreeUntakenPayload(*msg);
    return result;
}

void PostQuitMessage(int exitCode) {
    auto queue = CurrentQueue();
    {
        std::lock_guard lock(queue->mutex);
        // Quit is a flag and not a queue entry: repeated calls before it is retrieved yield a
        // single WM_QUIT with the last code.
        queue->quitPosted = true;
        queue->quitCode = exitCode;
        queue->SignalWakeFd();
    }
    queue->waiter.Poke();
}

LONG GetMessageTime() {
    return t_messageTime;
}

namespace cvplat {

void EnsureMessageQueue() {
    CurrentQueue();
}

BOOL DestroyWindow(HWND hwnd) {
    // Works only for the window's own thread. The handle leaves the table first, so later posts to
    // it fail; a post that had already looked it up is dropped by Retrieve.
    auto data = RemoveWindow(hwnd, GetCurrentThreadId());
    if (!data)
        return FALSE;
    std::vector<OwnedPayload> dropped;
    if (auto queue = data->owner.lock()) {
        std::lock_guard lock(queue->mutex);
        for (auto it = queue->posted.begin(); it != queue->posted.end();) {
            if (it->msg.hwnd == hwnd) {
                dropped.push_back(std::move(it->payload));
                it = queue->posted.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(queue->timers, [hwnd](const Timer &t) { return t.hwnd == hwnd; });
    }
    return TRUE;
}

std::uint64_t UntakenPayloadsFreed() {
    return g_untakenFreed.load(std::memory_order_relaxed);
}

void FreeUntakenPayload(const MSG &msg) {
    auto it = t_retrieved.items.find(reinterpret_cast<void *>(msg.wParam));
    if (it == t_retrieved.items.end())
        return;
    // Copied out and erased before the deleter runs, so a second call for the same message finds
    // nothing and does nothing.
    auto [ptr, del] = *it;
    t_retrieved.items.erase(it);
    detail::FreeUntaken(ptr, del);
}

// Both ends of the range are included, and messages without a payload count too. The predicate
// runs with the queue mutex held, so it must not post to this thread or retrieve from it.
std::size_t PurgePostedMessages(UINT first, UINT last, const std::function<bool(const MSG &)> &pred) {
    auto queue = CurrentQueue();
    std::vector<OwnedPayload> dropped;
    std::size_t count = 0;
    {
        std::lock_guard lock(queue->mutex);
        for (auto it = queue->posted.begin(); it != queue->posted.end();) {
            if (it->msg.message >= first && it->msg.message <= last && (!pred || pred(it->msg))) {
                dropped.push_back(std::move(it->payload));
                it = queue->posted.erase(it);
                ++count;
            } else {
                ++it;
            }
        }
    }
    return count;
}

DWORD WaitAnyPumping(std::span<Event *const> events, DWORD timeoutMs) {
    if (events.empty() || std::find(events.begin(), events.end(), nullptr) != events.end())
        return WAIT_FAILED;
    auto queue = CurrentQueue();
    const auto deadline = DeadlineAfter(timeoutMs);
    // Registered before the first check, so an event set between that check and the sleep already
    // has this waiter listed.
    for (auto *e : events)
        EventAccess::AddWaiter(*e, &queue->waiter);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        // Only sends are served while waiting; posted messages stay queued for the caller's own
        // loop.
        ServeSent(*queue);
        const int index = ConsumeFirstSet(events);
        if (index >= 0) {
            result = WAIT_OBJECT_0 + static_cast<DWORD>(index);
            break;
        }
        if (Passed(deadline))
            break;
        queue->waiter.Wait(deadline);
    }
    // Both ways out of the loop lead here, since the events must not keep a pointer to this
    // queue's waiter after the call.
    for (auto *e : events)
        EventAccess::RemoveWaiter(*e, &queue->waiter);
    return result;
}

int MessageQueueWakeFd() {
    auto queue = CurrentQueue();
    std::lock_guard lock(queue->mutex);
    if (queue->wakeFd < 0) {
        queue->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Catches up on what arrived before the descriptor existed. Timers do not signal it, so an
        // outside loop also needs NextTimerDelay for its timeout. The queue keeps ownership and
        // closes the descriptor with the thread.
        if (!queue->posted.empty() || !queue->sent.empty() || queue->quitPosted)
            queue->SignalWakeFd();
    }
    return queue->wakeFd;
}

PumpResult ProcessPendingMessages(const std::function<bool(MSG &)> &preTranslate) {
    auto queue = CurrentQueue();
    {
        std::lock_guard lock(queue->mutex);
        // The counter is reset before the queue is drained: a message arriving during the round
        // signals again, whereas a reset afterwards could swallow that signal. The descriptor is
        // non-blocking, so reading a zero counter returns at once.
        if (queue->wakeFd >= 0) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(queue->wakeFd, &count, sizeof count);
        }
    }
    // A bounded round, so that a handler that keeps posting to itself cannot starve the outside loop;
    // what is left re-arms the descriptor.
    constexpr int kRound = 10000;
    MSG msg;
    for (int i = 0; i < kRound; ++i) {
        if (!Retrieve(*queue, &msg, nullptr, 0, 0, PM_REMOVE))
            return {};
        if (msg.message == WM_QUIT)
            return {true, static_cast<int>(msg.wParam)};
        if (preTranslate && preTranslate(msg))
            FreeUntakenPayload(msg);
        else
            DispatchMessageW(&msg);
    }
    std::lock_guard lock(queue->mutex);
    queue->SignalWakeFd();
    return {};
}

DWORD NextTimerDelay() {
    auto queue = CurrentQueue();
    std::lock_guard lock(queue->mutex);
    if (queue->timers.empty())
        return INFINITE;
    const ULONGLONG now = TimerNow();
    // INFINITE is reserved for having no timers, so a real delay is capped one below it. A timer
    // due at 1500 gives 300 when now is 1200, and an overdue one gives 0.
    ULONGLONG delay = INFINITE - 1;
    for (const auto &t : queue->timers)
        delay = std::min(delay, t.due > now ? t.due - now : 0);
    return static_cast<DWORD>(delay);
}

} // namespace cvplat
