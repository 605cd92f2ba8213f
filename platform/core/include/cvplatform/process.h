// Starting outside programs: an absolute program path and an argument list, never a shell, so that no
// text of ours or of the user's can turn into another command. The child gets only the standard input,
// output and error descriptors.
#pragma once

#include "cvplatform/types.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace cvplat {

// What GetExitCodeProcess answers while the process runs.
constexpr DWORD kStillActive = 259;

struct SpawnOptions {
    std::filesystem::path workingFolder;                 // empty: the caller's
    std::optional<std::vector<std::string>> environment; // "NAME=value" entries; none: the caller's
    bool detachInput = false;                            // standard input from /dev/null
};

class Process {
public:
    Process() = default;
    Process(Process &&other) noexcept;
    Process &operator=(Process &&other) noexcept;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    // A process still running is left to run; it is reaped in the background when it ends.
    ~Process();

    // Starts `program` (an absolute path) with argv[0] = program and then `args`. False with the thread's
    // last error set (2 missing program, 5 not executable, 87 relative path) when it cannot start.
    bool Spawn(const std::filesystem::path &program, const std::vector<std::string> &args,
               const SpawnOptions &options = {});

    bool Started() const { return pid_ > 0; }
    pid_t Id() const { return pid_; }
    // Waits up to `timeoutMs` (negative: no limit); true once the process has ended.
    bool Wait(int timeoutMs);
    // The exit status; a process ended by a signal gives 128 + the signal; kStillActive while running.
    DWORD ExitCode();
    // Ends the process at once (SIGKILL).
    bool Terminate();

private:
    void Release();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool ended_ = false;
    DWORD exitCode_ = kStillActive;
};

// Turns a stored argument line into an argument list once. Arguments are separated by blanks; double
// quotes group blanks into one argument and are removed. "%1".."%9" stand for values[0..8], each "%s" for
// the next value in turn, "%%" for a percent sign. A value is put in as it stands: it never splits, and
// quotes or percent signs inside it have no meaning.
std::vector<std::string> ParseCommandTemplate(std::string_view line, const std::vector<std::string> &values);

// A regular file that this user may run.
bool IsExecutableFile(const std::filesystem::path &p);
// An absolute program as it stands, or a name without a folder found in an absolute folder of PATH; empty
// when there is none (a relative path with a folder is never taken: it would depend on where we are).
std::filesystem::path ResolveProgram(const std::string &program);

} // namespace cvplat
