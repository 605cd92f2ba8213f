// Critical sections, mutexes and events for the threads of one process.
#include "cvplatform/sync.h"

#include "sync_waiter.h"

#include <algorithm>
#include <chrono>

// Gives threads locks that can give up after a timeout, a scope guard for them, and events to wait
// on singly or in groups. This timed lock polls every millisecond, whereas CMutex sleeps on a
// condition variable and counts repeated locks by its owner. Waiting on events runs through
// WaitAny: it registers a waiter with each event, tests their states, sleeps until poked by Set or
// out of time, and unregisters. Each event's own mutex guards its state and its list of waiters.
BOOL CCriticalSection::Lock(DWORD timeoutMs) {
    if (timeoutMs == INFINITE) {
        mutex_.lock();
        return TRUE;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!mutex_.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return FALSE;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return TRUE;
}

BOOL CCriticalSection::Unlock() {
    mutex_.unlock();
    return TRUE;
}

CMutex::CMutex(BOOL initiallyOwn) {
    if (initiallyOwn)
        Lock(INFINITE);
}

BOOL CMutex::Lock(DWORD timeoutMs) {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    // The owner locks again without waiting, but each Lock needs its own Unlock: after two, the
    // first Unlock lowers the depth to 1 and the second frees the mutex.
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return TRUE;
    }
    auto free = [this] { return depth_ == 0; };
    if (timeoutMs == INFINITE)
        released_.wait(lock, free);
    else if (!released_.wait_for(lock, std::chrono::milliseconds(timeoutMs), free))
        return FALSE;
    owner_ = self;
    depth_ = 1;
    return TRUE;
}

BOOL CMutex::Unlock() {
    {
        std::lock_guard lock(mutex_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id())
            return FALSE;
        if (--depth_ > 0)
            return TRUE;
        owner_ = {};
    }
    // Done after the inner lock is released, so the woken thread does not run straight into it.
    // One wake-up is enough, as only one thread can become the owner.
    released_.notify_one();
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject *object, BOOL initialLock) : object_(object) {
    if (initialLock)
        Lock();
}

CSingleLock::~CSingleLock() {
    Unlock();
}

BOOL CSingleLock::Lock(DWORD timeoutMs) {
    if (!object_)
        return FALSE;
    // A second Lock does not reach the object again, so a single Unlock always balances it.
    if (locked_)
        return TRUE;
    locked_ = object_->Lock(timeoutMs);
    return locked_;
}

BOOL CSingleLock::Unlock() {
    if (!object_ || !locked_)
        return FALSE;
    object_->Unlock();
    locked_ = FALSE;
    return TRUE;
}

namespace cvplat {

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard lock(mutex_);
    state_ = true;
    // Poked under the event's lock so that a waiter cannot unregister and vanish in between.
    for (auto *w : waiters_)
        w->Poke();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    state_ = false;
}

bool Event::TryConsume() {
    std::lock_guard lock(mutex_);
    if (!state_)
        return false;
    // An automatic event lets one waiter through per Set. A manual one stays set until Reset.
    if (!manual_)
        state_ = false;
    return true;
}

DWORD Event::Wait(DWORD timeoutMs) {
    Event *self = this;
    return WaitAny(std::span<Event *const>(&self, 1), timeoutMs);
}

namespace detail {

void EventAccess::AddWaiter(Event &e, Waiter *w) {
    std::lock_guard lock(e.mutex_);
    e.waiters_.push_back(w);
}

void EventAccess::RemoveWaiter(Event &e, Waiter *w) {
    std::lock_guard lock(e.mutex_);
    e.waiters_.erase(std::remove(e.waiters_.begin(), e.waiters_.end(), w), e.waiters_.end());
}

int ConsumeFirstSet(std::span<Event *const> events) {
    // The lowest index wins when several are set, and the others keep their state for a later
    // wait.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (EventAccess::TryConsume(*events[i]))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace detail

DWORD WaitAny(std::span<Event *const> events, DWORD timeoutMs) {
    if (events.empty() || std::find(events.begin(), events.end(), nullptr) != events.end())
        return WAIT_FAILED;
    const auto deadline = detail::DeadlineAfter(timeoutMs);
    detail::Waiter waiter;
    // Registered before the first test, so a Set arriving between the test and the sleep still
    // pokes this waiter.
    for (auto *e : events)
        detail::EventAccess::AddWaiter(*e, &waiter);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        // Tested before the deadline, so a timeout of 0 still takes an event that is already set.
        // Tested again after each wake-up, because another thread may have consumed it first.
        const int index = detail::ConsumeFirstSet(events);
        if (index >= 0) {
            result = WAIT_OBJECT_0 + static_cast<DWORD>(index);
            break;
        }
        if (detail::Passed(deadline))
            break;
        waiter.Wait(deadline);
    }
    // The events hold plain pointers to the local waiter, so they must drop them before it goes
    // out of scope.
    for (auto *e : events)
        detail::EventAccess::RemoveWaiter(*e, &waiter);
    return result;
}

} // namespace cvplat
