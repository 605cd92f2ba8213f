// Helpers of the CvTagIo tests: a temporary folder per test, files, and running the outside tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cvtagio_test {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/cvtagio-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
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
    return Sh(std::string("command -v ") + name).size() > 0;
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
