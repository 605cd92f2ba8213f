// Waiting out other programs that hold a file: operations tried again after a pause while in use.
#include "cvplatform/retry.h"

#include "cvplatform/files.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/utf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace cvplat {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Runs a file operation again after a pause while it fails with an error code its policy lists and
// attempts remain. Moving and opening each wrap one try in a lambda and pass it to RunWithRetry.
// The two sides talk through the last error: a failed try must set it before returning false,
// since the loop reads it to choose between pausing and giving up. Pauses go through a clock,
// taken from the caller's argument, else the installed one, else this sleeping one.
class SleepingClock : public RetryClock {
public:
    void Pause(milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// Not owned: whoever installs a clock keeps it alive while operations may still use it. Null
// stands for the system clock.
std::atomic<RetryClock *> g_clock{nullptr};

// Only another program's hold passes by waiting: access denied means the file's modes on this system,
// which no pause changes.
RetryPolicy HeldFilePolicy(int attempts) {
    // The pause falls between attempts, so 20 attempts wait at most 19 × 500 ms = 9.5 s, not
    // counting the tries themselves.
    return {attempts, milliseconds(500), {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}};
}

// A file in use by another program of ours: true (with the last error set) when its gate is held.
bool HeldElsewhere(const fs::path &path, FileGate &gate) {
    if (gate.Open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW))
        return false;
    // Other failures, such as a missing file, count as not held, so that the move itself runs and
    // reports its own error.
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

struct StreamMode {
    int flags = 0;
    bool truncate = false;
    std::string fdopenMode;
};

// Turns an fopen mode into open flags. Text from the first comma on is ignored: "wb+,ccs=UTF-8"
// gives O_RDWR | O_CREAT, truncate set and the fdopen mode "w+".
bool ParseStreamMode(std::string_view mode, StreamMode &out) {
    if (mode.empty())
        return false;
    const auto end = mode.find(',');
    const std::string_view flagsPart = mode.substr(0, end);
    const bool update = flagsPart.find('+') != std::string_view::npos;
    switch (flagsPart.front()) {
    case 'r':
        out.flags = update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        out.flags = (update ? O_RDWR : O_WRONLY) | O_CREAT;
        // Kept apart from the flags instead of adding O_TRUNC, so that the file is emptied after
        // its gate is won and a try that loses the gate leaves the contents alone.
        out.truncate = true;
        break;
    case 'a':
        out.flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return false;
    }
    if (flagsPart.find('x') != std::string_view::npos)
        out.flags |= O_EXCL;
    out.fdopenMode = std::string(1, flagsPart.front()) + (update ? "+" : "");
    return true;
}

} // namespace

bool RetryPolicy::Retries(DWORD error) const {
    return std::find(retryOn.begin(), retryOn.end(), error) != retryOn.end();
}

RetryClock &SystemRetryClock() {
    static SleepingClock clock;
    return clock;
}

RetryClock &CurrentRetryClock() {
    RetryClock *installed = g_clock.load();
    return installed ? *installed : SystemRetryClock();
}

void SetRetryClock(RetryClock *clock) {
    g_clock.store(clock);
}

RetryPolicy MoveRetryPolicy() {
    return HeldFilePolicy(20);
}

RetryPolicy OpenRetryPolicy(std::string_view /*mode*/) {
    return HeldFilePolicy(40);
}

RetryPolicy MediaOpenRetryPolicy(std::string_view /*mode*/, bool wideForm) {
    return HeldFilePolicy(wideForm ? 8 : 20);
}

RetryPolicy ReplaceRetryPolicy() {
    return {30, milliseconds(1000), {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}};
}

bool RunWithRetry(const RetryPolicy &policy, const std::function<bool()> &attempt, RetryClock *clock) {
    RetryClock &pauses = clock ? *clock : CurrentRetryClock();
    // A policy with zero or negative attempts still runs the operation once.
    const int attempts = std::max(policy.attempts, 1);
    for (int n = 1;; ++n) {
        if (attempt())
            return true;
        const DWORD error = GetLastError();
        // Tested before the pause, so the last failure returns at once with its error still set
        // for the caller.
        if (n >= attempts || !policy.Retries(error))
            return false;
        pauses.Pause(policy.pause);
    }
}

BOOL MoveFileWithRetryPolicy(LPCWSTR from, LPCWSTR to, DWORD flags, const RetryPolicy &policy, RetryClock *clock) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const fs::path source = Utf16ToUtf8(from), target = Utf16ToUtf8(to);
    const bool moved = RunWithRetry(
        policy,
        [&] {
            // The gates are held across the rename, so that no program of ours opens either file halfway.
            FileGate sourceGate, targetGate;
            if (HeldElsewhere(source, sourceGate))
                return false;
            const bool samePath = source.lexically_normal() == target.lexically_normal();
            // The target needs a gate only when it may be replaced. Paths that normalise alike,
            // such as /a/./b and /a/b, are already covered by the source's gate.
            if ((flags & MOVEFILE_REPLACE_EXISTING) && !samePath && HeldElsewhere(target, targetGate))
                return false;
            return MoveFileExW(from, to, flags) != FALSE;
        },
        clock);
    return moved ? TRUE : FALSE;
}

std::FILE *OpenFileWithRetryPolicy(const fs::path &path, std::string_view mode, const RetryPolicy &policy,
                                   RetryClock *clock) {
    StreamMode parsed;
    if (!ParseStreamMode(mode, parsed)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::FILE *stream = nullptr;
    RunWithRetry(
        policy,
        [&] {
            FileGate gate;
            if (!gate.Open(path, parsed.flags))
                return false;
            if (parsed.truncate && ::ftruncate(gate.Descriptor(), 0) != 0) {
                SetLastErrorFromErrno(errno);
                return false;
            }
            // The lock belongs to the open file, so the duplicate the stream keeps holds it on.
            const int fd = ::fcntl(gate.Descriptor(), F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                SetLastErrorFromErrno(errno);
                return false;
            }
            stream = ::fdopen(fd, parsed.fdopenMode.c_str());
            // A failed fdopen does not take over the descriptor, so it is closed here, after errno
            // has been saved.
            if (!stream) {
                SetLastErrorFromErrno(errno);
                ::close(fd);
                return false;
            }
            return true;
        },
        clock);
    // Clears the error that an earlier, failed try may have left behind.
    if (stream)
        SetLastError(ERROR_SUCCESS);
    return stream;
}

} // namespace cvplat
