// The built program starts offscreen in a fresh user folder: it writes its settings file and its debug
// log and keeps running.
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The program, started with its own environment; stopped when this goes.
class Program {
public:
    // The child gets exactly the variables in `env` and inherits none of the test's own. The
    // pointer array borrows the strings, so both vectors only need to outlive the posix_spawn
    // call.
    Program(const std::string &path, const std::vector<std::string> &env) {
        std::vector<char *> envp;
        for (const auto &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        // posix_spawn finds the end of the environment by this null entry, as it does for argv
        // below.
        envp.push_back(nullptr);
        char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
        started_ = ::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
    }
    ~Program() {
        // Without a child pid_ is still 0, and kill(0, SIGTERM) would signal the test's own
        // process group.
        if (!started_)
            return;
        ::kill(pid_, SIGTERM);
        // Waiting after the signal reaps the child, so the destructor returns only once the
        // program has ended.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool Started() const { return started_; }
    // With WNOHANG, waitpid gives 0 while the child has not ended and its pid once it has, so an
    // early exit reads as not running.
    bool Running() const {
        int status = 0;
        return started_ && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = 0;
    bool started_ = false;
};

// getline drops the \n and leaves the \r, so only lines ending in CRLF count. "Width 640\r"
// counts; "[Main]\r" and a key with nothing after its blank do not.
int KeyLines(const std::string &text) {
    static const std::regex keyLine(R"(^[A-Za-z_][A-Za-z0-9_ ]* [^ ].*\r$)");
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += std::regex_match(line, keyLine) ? 1 : 0;
    return n;
}

} // namespace

TEST(CvDeskStart, WritesSettingsAndDebugLogAndKeepsRunning) {
    // Declared before the program, so the program is stopped before the folder object is
    // destroyed.
    cvtest::TempDir home("cvdesk_start");
    const fs::path appData = home / "appdata";
    const fs::path config = home / "config";
    fs::create_directories(appData);
    fs::create_directories(config);
    Program program(CVDESK_PROGRAM,
                    {"HOME=" + home.path().string(), "APPDATA=" + appData.string(),
                     "XDG_CONFIG_HOME=" + config.string(), "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(program.Started());

    const fs::path ini = appData / "Corvane" / "Pixtrade" / "cvdesk.ini";
    const fs::path log = appData / "Corvane" / "Pixtrade" / "log" / "CorvaneDebugLog.txt";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int keys = 0;
    bool logged = false;
    // Both files are read afresh each round, so a half-written settings file just gives a smaller
    // count and another try. The loop ends early only when both conditions hold.
    while (std::chrono::steady_clock::now() < deadline && (keys != 215 || !logged)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        keys = KeyLines(cvtest::ReadFile(ini));
        logged = cvtest::ReadFile(log).find("CVGUI : Initializing Log File at ") != std::string::npos;
    }
    EXPECT_EQ(keys, 215);
    EXPECT_TRUE(logged);
    EXPECT_TRUE(program.Running());
}
