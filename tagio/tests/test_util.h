// Helpers of the CvTagIo tests: a temporary folder per test, files, and whether an outside tool is there.
#pragma once

#include <gtest/gtest.h>

#include "cvtest/support.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cvtagio_test {

// Gives the tests a temporary folder whose "/" operator returns a plain string path, together with
// helpers that read and write whole files as bytes.
class TempDir : public cvtest::TempDir {
public:
    TempDir() : cvtest::TempDir("cvtagio") {}
    std::string operator/(const std::string &name) const { return (path() / name).string(); }
};

// A file that cannot be opened reads as an empty vector, without an error.
inline std::vector<std::uint8_t> ReadAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool HaveTool(const char *name) {
    return cvtest::HaveTool(name);
}

// Converts one char to one unit, which is right for ASCII but not for UTF-8 sequences.
inline std::u16string Widen(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}
} // namespace cvtagio_test
