// Helpers of the CvTagIo tests: a temporary folder per test, files, and running the outside tools.
#pragma once

#include <gtest/gtest.h>

#include "cvtest/support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cvtagio_test {

class TempDir : public cvtest::TempDir {
public:
    TempDir() : cvtest::TempDir("cvtagio") {}
    std::string operator/(const std::string &name) const { return (path() / name).string(); }
};

inline std::vector<std::uint8_t> ReadAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command line built by the test from fixed texts and temporary paths; returns its
// standard output (standard error joined when `with_stderr`) and sets `status`.
inline std::string Sh(const std::string &command, int *status = nullptr, bool with_stderr = false) {
    std::string cmd = command + (with_stderr ? " 2>&1" : " 2>/dev/null");
    std::FILE *p = ::popen(cmd.c_str(), "r");
    std::string out;
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = ::pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline bool HaveTool(const char *name) {
    return cvtest::HaveTool(name);
}

inline std::string Quote(const std::string &path) {
    return "'" + path + "'";
}

} // namespace cvtagio_test

namespace cvtagio_test {
inline std::u16string Widen(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}
} // namespace cvtagio_test
