// A thread with its own message loop, in the shape of a user-interface thread.
#pragma once

#include "cvplatform/messages.h"
#include "cvplatform/sync.h"

#include <atomic>
#include <thread>

// Thread priorities, in the sense of SetThreadPriority.
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

namespace cvplat {

// The calling thread's priority, as WorkerThread::SetThreadPriority sets a worker's, for threads made
// otherwise; relative to the nice value the thread has when first called.
BOOL SetCurrentThreadPriority(int priority);

class WorkerThread {
public:
    WorkerThread() = default;
    // Stops the thread when still running. A derived class whose overrides use its own members calls
    // Stop() in its destructor, before those members go.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts the thread and returns once its queue exists, so messages may be posted to it at once; they
    // are served after InitInstance. FALSE when already started or the thread cannot be made.
    BOOL CreateThread();
    // Posts WM_QUIT and waits for the thread to end; returns the value of ExitInstance.
    int Stop();
    // Waits for the thread to end by itself (PostQuitMessage inside it).
    int Join();

    DWORD ThreadId() const { return threadId_; }
    // The thread's priority over its nice value, from any thread while it runs: below normal and lowest
    // raise the nice value above the one the thread started with (by 5 and 10); normal, above normal and
    // highest ask for the starting value, since an unprivileged process cannot go below it. A process
    // without the right to lower a nice value again keeps the thread where it is: FALSE with the last
    // error set. FALSE also when the thread does not run.
    BOOL SetThreadPriority(int priority);
    // The priority last set (THREAD_PRIORITY_NORMAL until then).
    int GetThreadPriority() const { return priority_.load(); }
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        return PostThreadMessageW(threadId_, message, wParam, lParam);
    }

protected:
    // FALSE ends the thread at once (ExitInstance still runs).
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return exitCode_; }
    // TRUE when the message was handled here and must not be dispatched.
    virtual BOOL PreTranslateMessage(MSG *msg);
    // Called while the queue is empty; TRUE asks for more idle calls (count grows), FALSE waits for messages.
    virtual BOOL OnIdle(LONG count);
    // A message posted to the thread itself (no window). Payloads not taken here are freed afterwards.
    virtual void OnThreadMessage(const MSG &msg);
    // The message loop; returns the thread's exit code.
    virtual int Run();

private:
    void Main();

    std::thread thread_;
    Event started_{true, false};
    DWORD threadId_ = 0;
    std::atomic<int> nativeId_{0};
    int baseNice_ = 0;
    std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
    int exitCode_ = 0;
    int result_ = 0;
};

} // namespace cvplat
