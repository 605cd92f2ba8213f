// A thread with its own message loop, in the shape of a user-interface thread.
#include "cvplatform/worker_thread.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace cvplat {

WorkerThread::~WorkerThread() {
    Stop();
}

// Returns TRUE only after Main has set threadId_ and nativeId_, so Stop and SetThreadPriority work
// at once. Resetting started_ after the start could wipe out the new thread's Set and leave the
// wait hanging.
BOOL WorkerThread::CreateThread() {
    if (thread_.joinable())
        return FALSE;
    started_.Reset();
    try {
        thread_ = std::thread([this] { Main(); });
    } catch (const std::system_error &) {
        return FALSE;
    }
    started_.Wait();
    return TRUE;
}

int WorkerThread::Stop() {
    if (!thread_.joinable())
        return result_;
    // WM_QUIT makes GetMessageW in Run return 0, which ends the loop; the zero wParam becomes
    // exitCode_.
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    return Join();
}

int WorkerThread::Join() {
    if (!thread_.joinable())
        return result_;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach(); // asked from inside the thread: it ends on its own once it returns
    else
        thread_.join();
    return result_;
}

BOOL SetCurrentThreadPriority(int priority) {
    // Read once per thread, so later calls count from the first nice value instead of adding up:
    // from base 0, lowest gives 10 and a following below-normal gives 5, not 15.
    thread_local const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    const int nice = base + (priority <= THREAD_PRIORITY_LOWEST ? 10 : priority == THREAD_PRIORITY_BELOW_NORMAL ? 5 : 0);
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL WorkerThread::SetThreadPriority(int priority) {
    const int id = nativeId_.load();
    // Zero means Main has not started or has already ended.
    if (id == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const int nice = baseNice_ + (priority <= THREAD_PRIORITY_LOWEST         ? 10
                                  : priority == THREAD_PRIORITY_BELOW_NORMAL ? 5
                                                                             : 0);
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    priority_ = priority;
    return TRUE;
}

BOOL WorkerThread::PreTranslateMessage(MSG *) {
    return FALSE;
}

BOOL WorkerThread::OnIdle(LONG) {
    return FALSE;
}

void WorkerThread::OnThreadMessage(const MSG &) {}

int WorkerThread::Run() {
    MSG msg;
    for (;;) {
        LONG idleCount = 0;
        // PM_NOREMOVE leaves the message for GetMessageW below. OnIdle gets 0, 1, 2 and so on
        // until it returns FALSE or a message arrives.
        while (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idleCount++)) {
        }
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            exitCode_ = static_cast<int>(msg.wParam);
            break;
        }
        if (!PreTranslateMessage(&msg)) {
            if (msg.hwnd)
                DispatchMessageW(&msg);
            else
                OnThreadMessage(msg);
        }
        FreeUntakenPayload(msg);
    }
    return ExitInstance();
}

void WorkerThread::Main() {
    EnsureMessageQueue();
    threadId_ = GetCurrentThreadId();
    // -1 is also a valid nice value, so only errno can tell a failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    baseNice_ = errno == 0 ? nice : 0;
    nativeId_ = static_cast<int>(::gettid());
    started_.Set();
    // A false InitInstance skips the loop, yet ExitInstance still runs and supplies the result.
    result_ = InitInstance() ? Run() : ExitInstance();
    nativeId_ = 0;
}

} // namespace cvplat
