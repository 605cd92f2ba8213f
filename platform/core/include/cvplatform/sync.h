// Critical sections, mutexes and events for threads of one process.
#pragma once

#include "cvplatform/types.h"

#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// Anything a CSingleLock can hold.
class CSyncObject {
public:
    virtual ~CSyncObject() = default;
    // TRUE when the object was taken within `timeoutMs` (INFINITE waits without limit).
    virtual BOOL Lock(DWORD timeoutMs = INFINITE) = 0;
    virtual BOOL Unlock() = 0;
};

// A re-entrant lock: the owning thread may take it again, and must release it as often. A finite
// time-out is rare here (the store lock waits without one), so it is served by retrying.
class CCriticalSection : public CSyncObject {
public:
    BOOL Lock(DWORD timeoutMs = INFINITE) override;
    BOOL Unlock() override;

    // Standard Lockable forms, so std::lock_guard and std::unique_lock work too.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// An unnamed re-entrant mutex whose waits time out, for the slot and tree mutexes.
class CMutex : public CSyncObject {
public:
    explicit CMutex(BOOL initiallyOwn = FALSE);
    BOOL Lock(DWORD timeoutMs = INFINITE) override;
    BOOL Unlock() override;

    void lock() { Lock(INFINITE); }
    void unlock() { Unlock(); }
    bool try_lock() { return Lock(0) != FALSE; }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    unsigned depth_ = 0;
};

// Scoped hold of one sync object; releases it on destruction when still held.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject *object, BOOL initialLock = FALSE);
    ~CSingleLock();
    CSingleLock(const CSingleLock &) = delete;
    CSingleLock &operator=(const CSingleLock &) = delete;

    BOOL Lock(DWORD timeoutMs = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return locked_; }

private:
    CSyncObject *object_;
    BOOL locked_ = FALSE;
};

namespace cvplat {

namespace detail {
class Waiter;
struct EventAccess;
} // namespace detail

// An event: manual-reset events stay set until Reset; auto-reset events release one waiter and clear.
class Event {
public:
    explicit Event(bool manualReset = false, bool initialState = false);
    ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void Set();
    void Reset();
    // WAIT_OBJECT_0 when the event was (or became) set within the time-out, else WAIT_TIMEOUT.
    DWORD Wait(DWORD timeoutMs = INFINITE);

private:
    friend struct detail::EventAccess;
    bool TryConsume();

    std::mutex mutex_;
    bool manual_;
    bool state_;
    std::vector<detail::Waiter *> waiters_;
};

// Waits until one of `events` is set: WAIT_OBJECT_0 + its index (the lowest index when several are set;
// an auto-reset event is consumed), WAIT_TIMEOUT, or WAIT_FAILED for an empty list or a null entry.
DWORD WaitAny(std::span<Event *const> events, DWORD timeoutMs = INFINITE);

} // namespace cvplat
