// The thread queues and the window table shared by the message, timer and worker-thread sources.
#pragma once

#include "cvplatform/messages.h"

#include "sync_waiter.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace cvplat::detail {

// Frees a payload no receiver took, counting it for UntakenPayloadsFreed.
void FreeUntaken(void *ptr, PayloadDeleter del);

class OwnedPayload {
public:
    OwnedPayload() = default;
    OwnedPayload(void *ptr, PayloadDeleter del) : ptr_(ptr), del_(del) {}
    OwnedPayload(OwnedPayload &&other) noexcept : ptr_(other.ptr_), del_(other.del_) { other.ptr_ = nullptr; }
    OwnedPayload &operator=(OwnedPayload &&other) noexcept {
        if (this != &other) {
            Free();
            ptr_ = other.ptr_;
            del_ = other.del_;
            other.ptr_ = nullptr;
        }
        return *this;
    }
    ~OwnedPayload() { Free(); }

    explicit operator bool() const { return ptr_ != nullptr; }
    void *Get() const { return ptr_; }
    PayloadDeleter Deleter() const { return del_; }
    void *Release() {
        void *p = ptr_;
        ptr_ = nullptr;
        return p;
    }

private:
    void Free() {
        if (ptr_ && del_)
            FreeUntaken(ptr_, del_);
        ptr_ = nullptr;
    }
    void *ptr_ = nullptr;
    PayloadDeleter del_ = nullptr;
};

struct PostedEntry {
    MSG msg;
    OwnedPayload payload;
};

struct ThreadQueue;

struct SentRecord {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<ThreadQueue> sender;
    bool started = false; // guarded by the target queue's mutex
    LRESULT result = 0;   // written before `done`
    std::atomic<bool> done{false};
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    ULONGLONG due;
};

struct ThreadQueue {
    explicit ThreadQueue(DWORD id) : threadId(id) {}

    // With `mutex` held: tells an outside event loop that something arrived.
    void SignalWakeFd();

    const DWORD threadId;
    Waiter waiter; // poked after every arrival; only the owning thread waits on it
    std::mutex mutex;
    std::deque<PostedEntry> posted;
    std::deque<std::shared_ptr<SentRecord>> sent;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
    bool quitPosted = false;
    int quitCode = 0;
    bool alive = true;
    int wakeFd = -1;
};

struct WindowData {
    DWORD threadId;
    std::weak_ptr<ThreadQueue> owner;
    WindowHandler handler;
};

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<WindowData> LookupWindow(HWND hwnd);
HWND AddWindow(std::shared_ptr<WindowData> data);
// Removes a window of `callerThread`; its data, or null (last error set) when stale or owned elsewhere.
std::shared_ptr<WindowData> RemoveWindow(HWND hwnd, DWORD callerThread);
void RemoveWindowsOfThread(DWORD threadId);
ULONGLONG TimerNow();

} // namespace cvplat::detail
