// Starting outside programs with an argument list (never a shell), waiting for them, their exit codes.
#include "cvplatform/process.h"

#include "cvplatform/lasterror.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Starts programs with posix_spawn and follows each child until it is reaped. Spawn records the
// pid and a process descriptor; Wait sleeps on the descriptor, reaps the child and sets the ended
// flag and exit code together, and ExitCode and Terminate rely on that state. Release lets go of a
// child, leaving one not yet reaped to a detached thread. ParseCommandTemplate and ResolveProgram
// turn a command line and a program name into the arguments and absolute path that Spawn takes.
extern char **environ;

namespace cvplat {
namespace {

// The pointers refer into the given strings, so that vector must stay alive and unchanged until
// the spawn call is over. The closing null is the end mark exec expects.
std::vector<char *> PointerList(std::vector<std::string> &texts) {
    std::vector<char *> list;
    list.reserve(texts.size() + 1);
    for (auto &t : texts)
        list.push_back(t.data());
    list.push_back(nullptr);
    return list;
}

// Follows the shell's convention for signals: exit status 3 gives 3, and death by signal 9 gives
// 128 + 9 = 137.
DWORD StatusToCode(int status) {
    if (WIFEXITED(status))
        return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<DWORD>(WTERMSIG(status));
    return kStillActive;
}

} // namespace

Process::Process(Process &&other) noexcept {
    *this = std::move(other);
}

Process &Process::operator=(Process &&other) noexcept {
    if (this != &other) {
        Release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        ended_ = std::exchange(other.ended_, false);
        exitCode_ = std::exchange(other.exitCode_, kStillActive);
    }
    return *this;
}

Process::~Process() {
    Release();
}

void Process::Release() {
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pidfd_ = -1;
    if (pid_ > 0 && !ended_) {
        // Not waited for: reap it whenever it ends, so that it leaves no zombie.
        std::thread([pid = pid_] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    pid_ = -1;
    ended_ = false;
    exitCode_ = kStillActive;
}

bool Process::Spawn(const std::filesystem::path &program, const std::vector<std::string> &args,
                    const SpawnOptions &options) {
    // The previous child is let go first, so even a Spawn that fails leaves this object without a
    // process.
    Release();
    if (!program.is_absolute()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto argvList = PointerList(argv);
    // No environment given means the child inherits ours; a given but empty list means it starts
    // with none.
    std::vector<std::string> env = options.environment.value_or(std::vector<std::string>{});
    auto envList = PointerList(env);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (options.detachInput)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    // Whatever a library of ours or of a plug-in opened without O_CLOEXEC stays with us.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Blocked and ignored signals survive exec, so the mask is emptied and each signal is put back
    // to its default for the child.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argvList.data(),
                                 options.environment ? envList.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        SetLastErrorFromErrno(rc);
        return false;
    }
    pid_ = pid;
    // May be -1 where the kernel lacks the call; Wait then falls back to polling.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return true;
}

// A negative timeout waits without limit, and 0 just looks. With no process, or one already
// reaped, it returns true at once.
bool Process::Wait(int timeoutMs) {
    if (pid_ <= 0)
        return true;
    if (ended_)
        return true;
    int status = 0;
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        int n;
        while ((n = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs)) < 0 && errno == EINTR) {
        }
        if (n == 0)
            return false;
    } else {
        // No process descriptors on this kernel: look every few milliseconds.
        for (int waited = 0; timeoutMs < 0 || waited < timeoutMs; waited += 5) {
            // With a timeout of 12 this looks at 0, 5 and 10 ms, and the waitpid after the loop
            // looks once more at about 15. With 0 the loop is skipped and only that last look
            // happens.
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                ended_ = true;
                exitCode_ = StatusToCode(status);
                return true;
            }
            ::usleep(5000);
        }
    }
    pid_t r;
    // A signalled descriptor means the child has ended, so a blocking waitpid returns promptly;
    // without a descriptor it must not block.
    while ((r = ::waitpid(pid_, &status, pidfd_ >= 0 ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r != pid_)
        return false;
    ended_ = true;
    exitCode_ = StatusToCode(status);
    return true;
}

// Looks without waiting, and gives kStillActive while the child has not been reaped.
DWORD Process::ExitCode() {
    Wait(0);
    return exitCode_;
}

bool Process::Terminate() {
    // Once reaped, the pid may belong to another process, so it must not be signalled any more.
    if (pid_ <= 0 || ended_)
        return false;
    return ::kill(pid_, SIGKILL) == 0;
}

// Splits at spaces and tabs outside quotes. Inserted values are not scanned again, so their spaces
// and quotes never split an argument. With the values "a b" and "c", the line x "%1" 5%% %s gives
// x, a b, 5% and a b: %s keeps its own counter, which %1 does not advance.
std::vector<std::string> ParseCommandTemplate(std::string_view line, const std::vector<std::string> &values) {
    std::vector<std::string> args;
    std::string current;
    bool inToken = false, quoted = false;
    std::size_t nextValue = 0;
    auto value = [&](std::size_t index) { return index < values.size() ? values[index] : std::string(); };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            // Set by the quote itself, so that "" yields an empty argument instead of vanishing. A
            // missing value likewise leaves an empty argument.
            inToken = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inToken)
                args.push_back(std::move(current));
            current.clear();
            inToken = false;
        } else if (c == '%' && i + 1 < line.size()) {
            const char n = line[i + 1];
            inToken = true;
            if (n == 's') {
                current += value(nextValue++);
                ++i;
            } else if (n >= '1' && n <= '9') {
                current += value(static_cast<std::size_t>(n - '1'));
                ++i;
            } else if (n == '%') {
                current += '%';
                ++i;
            } else {
                current += c;
            }
        } else {
            current += c;
            inToken = true;
        }
    }
    if (inToken)
        args.push_back(std::move(current));
    return args;
}

bool IsExecutableFile(const std::filesystem::path &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// A name with a slash is not searched for: it is normalised if absolute, without checking that it
// exists, and otherwise gives an empty path.
std::filesystem::path ResolveProgram(const std::string &program) {
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos) {
        const std::filesystem::path p(program);
        return p.is_absolute() ? p.lexically_normal() : std::filesystem::path();
    }
    const char *pathEnv = std::getenv("PATH");
    // The default applies only when PATH is unset; a PATH that is set but empty finds nothing.
    std::string_view list = pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        // A relative folder in PATH would make the program depend on where we happen to be.
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return {};
}

} // namespace cvplat
