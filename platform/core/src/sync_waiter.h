// A wake-up point for one waiting thread, poked by events and by message arrivals.
#pragma once

#include "cvplatform/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace cvplat::detail {

class Waiter {
public:
    void Poke() {
        {
            std::lock_guard lock(mutex_);
            poked_ = true;
        }
        cv_.notify_all();
    }
    // Returns once poked since the previous wait, or when the deadline passes (no deadline: no limit).
    void Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        if (deadline)
            cv_.wait_until(lock, *deadline, [this] { return poked_; });
        else
            cv_.wait(lock, [this] { return poked_; });
        poked_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool poked_ = false;
};

struct EventAccess {
    static bool TryConsume(Event &e) { return e.TryConsume(); }
    static void AddWaiter(Event &e, Waiter *w);
    static void RemoveWaiter(Event &e, Waiter *w);
};

// The deadline for a time-out in milliseconds; none for INFINITE.
inline std::optional<std::chrono::steady_clock::time_point> DeadlineAfter(DWORD timeoutMs) {
    if (timeoutMs == INFINITE)
        return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

inline bool Passed(const std::optional<std::chrono::steady_clock::time_point> &deadline) {
    return deadline && std::chrono::steady_clock::now() >= *deadline;
}

// Scans `events` in order and consumes the first one that is set; its index, or -1.
int ConsumeFirstSet(std::span<Event *const> events);

} // namespace cvplat::detail
