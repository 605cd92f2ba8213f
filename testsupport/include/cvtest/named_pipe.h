// A named pipe that a test makes where a picture would be, and a wait for work that may hang on opening it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvtest {

// Makes a named pipe at `path`; false when it cannot be made.
inline bool MakeNamedPipe(const std::filesystem::path &path) {
    return ::mkfifo(path.c_str(), 0644) == 0;
}

// Runs `work` on a thread of its own and waits up to `limit` for it to end. Then the pipe is opened for
// reading and writing, which ends every open of it that still waits, so that a test of a hang fails rather
// than hangs; the thread is joined. True when the work had ended within the limit.
inline bool EndsWithin(std::chrono::milliseconds limit, const std::filesystem::path &pipe,
                       const std::function<void()> &work) {
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread runner([&] {
        work();
        ended.set_value();
    });
    const bool inTime = done.wait_for(limit) == std::future_status::ready;
    int release = -1;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (release < 0)
            release = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    runner.join();
    if (release >= 0)
        ::close(release);
    return inTime;
}

// Holds the pipe open for reading and writing while it lives: every open of it that waits ends, and none
// waits from then on. For the end of a test whose waits on the event loop may have left a thread in an open.
class PipeRelease {
public:
    explicit PipeRelease(const std::filesystem::path &pipe)
        : m_fd(::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~PipeRelease() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PipeRelease(const PipeRelease &) = delete;
    PipeRelease &operator=(const PipeRelease &) = delete;

private:
    int m_fd;
};

} // namespace cvtest
