// Test helpers shared by every deliverable's tests.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace cvtest {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    // `base` is the folder to make it in; the system's temporary folder when empty.
    explicit TempDir(std::string_view stem = "cvtest", const std::filesystem::path &base = {}) {
        const auto parent = base.empty() ? std::filesystem::temp_directory_path() : base;
        std::string pattern = (parent / (std::string(stem) + "_XXXXXX")).string();
        if (const char *made = ::mkdtemp(pattern.data()))
            path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    bool ok() const { return !path_.empty(); }
    std::size_t Entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::filesystem::path &p, std::string_view data) {
    std::ofstream out(p, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

struct RunResult {
    int exitCode = -1; // -1 when the program could not be started or did not exit normally
    std::string out;   // standard output
};

// Where a program's standard error goes: through to the test log, or joined to the captured output
// (for tools that print their findings there).
enum class Stderr { Pass, Join };

// Runs a program found on PATH with its arguments as a list (no shell), capturing standard output.
inline RunResult Run(const std::vector<std::string> &argv, Stderr err = Stderr::Pass) {
    RunResult result;
    if (argv.empty())
        return result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (err == Stderr::Join)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc == 0) {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                result.out.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
    }
    ::close(fds[0]);
    return result;
}

// Runs a Python 3 script (written to a temporary file) with extra arguments; returns its output.
inline RunResult RunPython(std::string_view script, const std::vector<std::string> &args = {}) {
    TempDir dir("cvpy");
    const auto path = dir / "script.py";
    WriteFile(path, script);
    std::vector<std::string> argv{"python3", path.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

// True when a program of that name is on PATH.
inline bool HaveTool(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path dir(std::string(rest.substr(0, colon)));
        if (::access((dir / name).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

} // namespace cvtest
