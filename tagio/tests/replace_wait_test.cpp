// A save waits out another program of ours that holds the target open, then replaces it; a target held
// for longer than the save waits is left as it was. An open waits only while another program holds the
// file.
#include "test_util.h"

#include <cvplatform/files.h>
#include <cvplatform/lasterror.h>
#include <cvplatform/retry.h>
#include <cvtagio/cvtagio.h>
#include <cvtest/file_modes.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace cvtagio_test;

namespace {

class CountingClock : public cvplat::RetryClock {
public:
    void Pause(std::chrono::milliseconds duration) override {
        pauses.push_back(duration);
        if (onPause)
            onPause(pauses.size());
    }
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void(std::size_t)> onPause;
};

std::vector<std::uint8_t> TinyJpeg() {
    return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J',  'F',  'I',  'F',  0xFF, 0xDB, 0x00, 0x04,
            0x00, 0x01, 0xFF, 0xDA, 0x00, 0x04, 0x01, 0x02, 0x11, 0x22, 0x33, 0xFF, 0xD9};
}

TEST(TagIoReplace, SaveWaitsForAHeldTarget) {
    CountingClock clock;
    cvplat::SetRetryClock(&clock);
    struct Case {
        int held;
        DWORD error;
        std::uint32_t result;
        std::size_t pauses;
    };
    const Case cases[] = {
        {3, ERROR_SHARING_VIOLATION, 0, 3}, // saved on the fourth try
        {2, ERROR_LOCK_VIOLATION, 0, 2},
        {40, ERROR_SHARING_VIOLATION, 4, 29}, // still held after 30 tries: the file stays as it was
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.held);
        TempDir dir;
        const std::string jpg = dir / "held.jpg";
        WriteAll(jpg, TinyJpeg());
        clock.pauses.clear();
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), nullptr, "rb+", 0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(CvTagIoInsertCvXml(h, "<own/>"), 1);
        cvplat::FileGate::SimulateInUse(jpg, c.held, c.error);
        EXPECT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), c.result);
        cvplat::FileGate::SimulateInUse(jpg, 0, 0);
        EXPECT_EQ(clock.pauses.size(), c.pauses);
        EXPECT_EQ(clock.pauses.empty() ? std::chrono::milliseconds(1000) : clock.pauses[0],
                  std::chrono::milliseconds(1000));
        EXPECT_EQ(ReadAll(jpg) == TinyJpeg(), c.result != 0);
        std::size_t files = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir.path()))
            files += e.is_regular_file();
        EXPECT_EQ(files, 1u) << "no temporary file is left";
    }
    cvplat::SetRetryClock(nullptr);
}

// A copy of a program, running from a picture's name: the system refuses to open it for writing while it
// runs (in use).
class RunningImage {
public:
    explicit RunningImage(const std::string &path) {
        std::filesystem::copy_file("/bin/sleep", path);
        ::chmod(path.c_str(), 0755);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The copy's writer may still count for a moment after its close (seen with many tests at
            // once): the start is refused as busy, so it is tried again.
            for (int tries = 0; tries < 500; ++tries) {
                ::execl(path.c_str(), path.c_str(), "60", static_cast<char *>(nullptr));
                if (errno != ETXTBSY)
                    break;
                ::usleep(10000);
            }
            ::_exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!Busy(path) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    ~RunningImage() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    static bool Busy(const std::string &path) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
        return fd < 0 && errno == ETXTBSY;
    }

private:
    pid_t pid_ = -1;
};

// Opening a picture waits only while another program holds it: a file its modes refuse fails at once,
// while a file in use or under another program's lease is tried again after pauses of the retry clock,
// and opens once it is let go.
TEST(TagIoOpen, WaitsOnlyForAnotherProgramsHold) {
    CountingClock clock;
    cvplat::SetRetryClock(&clock);
    TempDir dir;
    const std::string refused = dir / "refused.jpg", running = dir / "running.jpg", leased = dir / "leased.jpg";
    WriteAll(refused, TinyJpeg());
    ::chmod(refused.c_str(), 0);
    WriteAll(leased, TinyJpeg());
    RunningImage program(running);
    ASSERT_TRUE(RunningImage::Busy(running));
    // A lease held here stands for another program's: an open for writing breaks it, which signals us.
    const auto former = std::signal(SIGIO, SIG_IGN);
    const int lease = ::open(leased.c_str(), O_RDONLY);
    ASSERT_GE(lease, 0);
    ASSERT_EQ(::fcntl(lease, F_SETLEASE, F_RDLCK), 0);
    struct Case {
        std::string path;
        const char *mode;
        DWORD error;
        std::size_t pauses;
    } cases[] = {
        {refused, "rb", ERROR_ACCESS_DENIED, 0},
        {refused, "rb+", ERROR_ACCESS_DENIED, 0},
        {running, "rb+", ERROR_SHARING_VIOLATION, 19},
        {leased, "rb+", ERROR_LOCK_VIOLATION, 19},
    };
    {
        cvtest::ObeyFileModes obey;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.path + " " + c.mode);
            clock.pauses.clear();
            EXPECT_EQ(CvTagIoOpenByFilenameA(c.path.c_str(), nullptr, c.mode, 1), nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(clock.pauses.size(), c.pauses);
            for (const auto p : clock.pauses)
                EXPECT_EQ(p, std::chrono::milliseconds(500));
        }
    }
    // The lease let go on the third pause: the open that waited for it succeeds.
    clock.pauses.clear();
    clock.onPause = [&](std::size_t n) {
        if (n == 3)
            ::fcntl(lease, F_SETLEASE, F_UNLCK);
    };
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(leased.c_str(), nullptr, "rb+", 1);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(clock.pauses.size(), 3u);
    if (h)
        CvTagIoClose(h, nullptr, 0, nullptr);
    ::close(lease);
    std::signal(SIGIO, former);
    cvplat::SetRetryClock(nullptr);
}

} // namespace
