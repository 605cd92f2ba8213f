/*
 * Exercises the locks, events and multi-event wait of sync.h with real threads. The lock tests
 * show that a holder can take a lock again, must release it as often as it took it, and keeps
 * other threads out until then. The event tests go from single polls to WaitAny over several
 * events and end with four workers sharing one auto-reset event. In the lock tests the helper
 * threads write plain locals, which the test reads only after joining them.
 */
#include "cvplatform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using cvplat::Event;

TEST(SyncTest, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    CCriticalSection cs;
    {
        CSingleLock outer(&cs, TRUE);
        CSingleLock inner(&cs, TRUE);
        EXPECT_TRUE(outer.IsLocked());
        EXPECT_TRUE(inner.IsLocked());
        BOOL taken = TRUE;
        // The attempt has to come from another thread, because this one would simply get in again.
        // The 20 ms limit makes it give up instead of hanging.
        std::thread([&] { taken = cs.Lock(20); }).join();
        EXPECT_FALSE(taken);
        inner.Unlock();
        EXPECT_FALSE(inner.IsLocked());
        std::thread([&] { taken = cs.Lock(20); }).join();
        EXPECT_FALSE(taken); // still held once by `outer`
    }
    BOOL taken = FALSE;
    std::thread([&] {
        taken = cs.Lock(1000);
        if (taken)
            cs.Unlock();
    }).join();
    EXPECT_TRUE(taken);

    CSingleLock none(nullptr, TRUE);
    EXPECT_FALSE(none.IsLocked());
}

TEST(SyncTest, MutexIsReentrantTimesOutAndBelongsToItsOwner) {
    CMutex owned(TRUE);
    EXPECT_TRUE(owned.Lock(0)); // again, on the owning thread
    BOOL taken = TRUE, released = TRUE;
    std::thread([&] {
        taken = owned.Lock(20);
        released = owned.Unlock(); // not the owner
    }).join();
    EXPECT_FALSE(taken);
    EXPECT_FALSE(released);
    // The constructor and Lock(0) made the count 2 and the foreign Unlock left it alone. This
    // brings it to 1, so the mutex is still held when the waiter starts.
    EXPECT_TRUE(owned.Unlock());

    // Released once more, the mutex passes to a thread already waiting for it.
    std::thread waiter([&] {
        CSingleLock lock(&owned);
        taken = lock.Lock(10000);
    });
    // The pause makes it likely that the waiter is already blocked; a late waiter would find the
    // mutex free and still succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(owned.Unlock());
    waiter.join();
    EXPECT_TRUE(taken);
    // The waiter's CSingleLock released the mutex on leaving scope, so it has no owner and a
    // further Unlock is refused.
    EXPECT_FALSE(owned.Unlock());
    EXPECT_TRUE(owned.Lock(0));
    EXPECT_TRUE(owned.Unlock());
}

TEST(SyncTest, CriticalSectionSerialisesCounters) {
    CCriticalSection cs;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CSingleLock lock(&cs, TRUE);
                std::lock_guard again(cs);
                ++counter;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(SyncTest, AutoAndManualResetEvents) {
    Event autoEvent(false, true), manual(true, false);
    EXPECT_EQ(autoEvent.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(autoEvent.Wait(0), WAIT_TIMEOUT); // consumed
    manual.Set();
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0); // stays set
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);
}

TEST(SyncTest, WaitAnyReportsTheLowestSetIndex) {
    Event a(false, false), b(true, false), c(false, false);
    Event *events[] = {&a, &b, &c};
    EXPECT_EQ(cvplat::WaitAny(events, 10), WAIT_TIMEOUT);
    c.Set();
    b.Set();
    // Both b and c are set and b has the lower index. Since c was not the one reported, its
    // auto-reset must not be used up here; the wait after b.Reset() still finds it.
    EXPECT_EQ(cvplat::WaitAny(events, 0), WAIT_OBJECT_0 + 1);
    b.Reset();
    EXPECT_EQ(cvplat::WaitAny(events, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(cvplat::WaitAny(events, 0), WAIT_TIMEOUT);

    Event *withNull[] = {&a, nullptr};
    EXPECT_EQ(cvplat::WaitAny(withNull, 0), WAIT_FAILED);
    EXPECT_EQ(cvplat::WaitAny({}, 0), WAIT_FAILED);

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.Set();
    });
    EXPECT_EQ(cvplat::WaitAny(events, INFINITE), WAIT_OBJECT_0 + 2);
    setter.join();
}

TEST(SyncTest, AutoResetReleasesOneWaiterPerSet) {
    Event work(false, false), stop(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            // With stop at index 0, a set stop ends the loop even when work is set too. It is
            // manual-reset, so one Set reaches all four waiters.
            Event *events[] = {&stop, &work};
            while (cvplat::WaitAny(events, INFINITE) == WAIT_OBJECT_0 + 1)
                ++released;
        });
    }
    for (int i = 0; i < 200; ++i) {
        work.Set();
        // Wait until a waiter took it, so no Set is lost by setting an already set event.
        while (released.load() <= i)
            std::this_thread::yield();
    }
    stop.Set();
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 200);
}

} // namespace
