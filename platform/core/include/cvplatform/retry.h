// Waiting out other programs that hold a file: an operation is tried again after a pause while it fails
// with an error that another program's use of the file explains (in use, locked), up to a number of
// attempts. The pause goes through a clock that tests replace, so they never really sleep.
#pragma once

#include "cvplatform/types.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace cvplat {

class RetryClock {
public:
    virtual ~RetryClock() = default;
    virtual void Pause(std::chrono::milliseconds duration) = 0;
};

// Sleeps for real.
RetryClock &SystemRetryClock();
// The clock the retrying helpers use when given none: the system clock unless a test installed another
// (null restores the system clock).
RetryClock &CurrentRetryClock();
void SetRetryClock(RetryClock *clock);

struct RetryPolicy {
    int attempts = 1;                   // in all, the first included
    std::chrono::milliseconds pause{0}; // between two attempts
    std::vector<DWORD> retryOn;         // Win32 errors worth another attempt; any other ends at once

    bool Retries(DWORD error) const;
};

// Moves by the main program's file helpers: 20 attempts, 500 ms apart, on in use or locked (another
// program's hold; access denied is the file's modes, which waiting never changes).
RetryPolicy MoveRetryPolicy();
// Opens by the main program's file helpers: 40 attempts, 500 ms apart, on in use or locked, whatever the
// stream mode.
RetryPolicy OpenRetryPolicy(std::string_view mode);
// Opens of media files: as OpenRetryPolicy, but 8 attempts for the UTF-16 form, 20 for the UTF-8 form.
RetryPolicy MediaOpenRetryPolicy(std::string_view mode, bool wideForm);
// Moving a saved media file over its target: 30 attempts, 1 s apart, on in use or locked.
RetryPolicy ReplaceRetryPolicy();

// Runs `attempt` (true on success, else false with the thread's last error set) under `policy`. Returns
// the last attempt's result; the last error stays that attempt's error.
bool RunWithRetry(const RetryPolicy &policy, const std::function<bool()> &attempt, RetryClock *clock = nullptr);

// MoveFileExW that treats a file another program of ours holds open (a FileGate) as in use, as the share
// mode 0 open of that program would make it, and retries under `policy`.
BOOL MoveFileWithRetryPolicy(LPCWSTR from, LPCWSTR to, DWORD flags, const RetryPolicy &policy,
                             RetryClock *clock = nullptr);
// Opens a stream with a C stream mode ("rb", "rb+", "wb", "a+", ...) for exclusive use (a FileGate), retrying
// under `policy`. A mode that truncates empties the file only once it is ours. Null with the thread's last
// error set when every attempt failed.
std::FILE *OpenFileWithRetryPolicy(const std::filesystem::path &path, std::string_view mode, const RetryPolicy &policy,
                                   RetryClock *clock = nullptr);

} // namespace cvplat
