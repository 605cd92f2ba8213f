// What the benchmarks that time outside tools share: running a shell command, wall-clock seconds since a
// moment, and the machine's load average (figures taken on a loaded machine say so beside them).
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace benchshell {

inline int Shell(const std::string &command) {
    return std::system(command.c_str());
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string line;
    std::getline(f, line);
    return line;
}

} // namespace benchshell
