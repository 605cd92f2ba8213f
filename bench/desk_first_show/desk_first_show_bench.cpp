// Time from process start to the main window's first show, offscreen: the program's own start-up in a
// fresh process (first run, shipped catalogue) until the window is shown with the Kardle layout and its
// 16 docking panes. Each round runs this program again as a child; prints the median of the rounds (the
// first argument, 5 by default).
#include "cvplatform/utf.h"
#include "desk_sandbox.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The child: starts the program in process and reports when the first show is over. The clock is the
// system's monotonic one, so the parent's start time is comparable.
int FirstShow(const char *startedNs) {
    const fs::path dir = deskbench::MakeSandbox("cvdesk_first_show");
    if (dir.empty())
        return 1;
    int argc = 1;
    char name[] = "cvdesk";
    char *argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    if (!deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    CCorvaneApp app;
    app.SetArguments({"cvdesk"});
    if (!app.InitInstance())
        return 1;
    const auto shown = Clock::now().time_since_epoch();
    CMainFrame &frame = *app.GetMainWnd();
    CXTPDockingPane *kardle = frame.GetPaneManager().FindPane(kPaneKardle);
    const bool ok = kardle && !kardle->IsClosed() && frame.GetPaneManager().GetPanes().size() == 16;
    const double seconds =
        std::chrono::duration<double>(shown - std::chrono::nanoseconds(std::atoll(startedNs))).count();
    std::printf("%.4f\n", seconds);
    app.ExitInstance();
    fs::remove_all(dir);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--child")
        return FirstShow(argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        int out[2];
        if (pipe(out) != 0)
            return 1;
        const std::string started = std::to_string(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            execl("/proc/self/exe", argv[0], "--child", started.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char text[64] = {};
        const ssize_t n = read(out[0], text, sizeof text - 1);
        close(out[0]);
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            n <= 0) {
            std::fprintf(stderr, "round %d: the first show failed\n", round + 1);
            return 1;
        }
        times.push_back(std::atof(text));
        std::printf("round %d: first show %.3f s after process start\n", round + 1, times.back());
    }
    std::sort(times.begin(), times.end());
    std::printf("median of %d rounds: %.3f s from process start to the first show with the Kardle layout and 16 "
                "panes\n",
                rounds, times[times.size() / 2]);
    return 0;
}
