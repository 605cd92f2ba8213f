// What the benchmarks that time outside tools share: running a shell command, wall-clock seconds since a
// moment, and the machine's load average (figures taken on a loaded machine say so beside them).
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <time.h>

namespace benchshell {

inline int Shell(const std::string &command) {
    return std::system(command.c_str());
}

// What the command printed on its standard output.
inline std::string Capture(const std::string &command) {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Switches a profile taken with `perf record --control=fifo:FIFO -D -1` on and off around the part of a
// bench that is timed, when CV_PERF_FIFO names that fifo; nothing otherwise.
inline void Profile(bool on) {
    if (const char *fifo = std::getenv("CV_PERF_FIFO")) {
        std::ofstream control(fifo);
        control << (on ? "enable" : "disable") << std::endl;
    }
}

// CPU seconds of this process, all its threads, user and system.
inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string line;
    std::getline(f, line);
    return line;
}

} // namespace benchshell
