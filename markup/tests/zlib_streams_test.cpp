/*
 * Checks the zlib compression pair: when a stream is produced at all, how a partial result is told
 * from a complete one, and whether streams can be exchanged with Python's zlib module in both
 * directions. The byte count from decompression does not settle completeness, so the tests read
 * the last error right after the call.
 */
#include "cvmarkup/encodings.h"

#include "cvplatform/lasterror.h"

#include <gtest/gtest.h>

#include "cvtest/support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Repeats a 20-character phrase, so even 40 bytes compress to less than their own size.
std::vector<uint8_t> Compressible(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>("the quick brown fox "[i % 20]);
    return v;
}

// The output has exactly the input's size. A stream that does not fit gives 0 and hence an empty
// vector, which callers must check for.
std::vector<uint8_t> Deflate(const std::vector<uint8_t> &in) {
    std::vector<uint8_t> out(in.size());
    const uint32_t n = CvMarkup_gzip(in.data(), static_cast<uint32_t>(in.size()), out.data());
    out.resize(n);
    return out;
}

TEST(Zlib, CompressesOnlyWhenTheStreamFits) {
    // The fixed seed gives the same ten bytes on each run. A zlib stream adds a two-byte header
    // and a four-byte checksum, so such data cannot fit in its own length.
    std::mt19937 rng(3);
    std::vector<uint8_t> random(10);
    for (auto &b : random)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> out(10);
    EXPECT_EQ(CvMarkup_gzip(random.data(), 10, out.data()), 0u);

    const std::vector<uint8_t> zeros(1000, 0);
    const std::vector<uint8_t> packed = Deflate(zeros);
    ASSERT_GT(packed.size(), 0u);
    EXPECT_LT(packed.size(), 50u);
    EXPECT_EQ(packed[0], 0x78); // zlib header, no gzip header
    std::vector<uint8_t> back(1000, 0xEE);
    // A stale error is planted so that ERROR_SUCCESS afterwards must have been set by the call.
    SetLastError(ERROR_MORE_DATA);
    EXPECT_EQ(CvMarkup_gunzip(packed.data(), static_cast<uint32_t>(packed.size()), back.data(), 1000), 1000u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(back, zeros);
}

TEST(Zlib, TellsACutResultFromAWholeOne) {
    const std::vector<uint8_t> text = Compressible(5000);
    const std::vector<uint8_t> packed = Deflate(text);
    ASSERT_GT(packed.size(), 0u);
    const uint32_t n = static_cast<uint32_t>(packed.size());

    // Room too small: the bytes that fit come back, and the last error says there is more.
    std::vector<uint8_t> out(4000 + 8, 0xEE);
    EXPECT_EQ(CvMarkup_gunzip(packed.data(), n, out.data(), 4000), 4000u);
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4000, text.begin()));
    // The eight bytes behind the stated room are guards and must keep their fill value.
    for (size_t i = 4000; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE);

    // Room of exactly the result: complete.
    out.assign(5000, 0);
    EXPECT_EQ(CvMarkup_gunzip(packed.data(), n, out.data(), 5000), 5000u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // Input cut short: not complete, and not a lack of room.
    out.assign(6000, 0);
    // This removes the four checksum bytes and two more before them. The room of 6000 exceeds the
    // 5000 bytes of text, so it cannot be the cause of the error.
    CvMarkup_gunzip(packed.data(), n - 6, out.data(), 6000);
    EXPECT_EQ(GetLastError(), CV_ERROR_INVALID_DATA);

    // Damaged stream: 0.
    std::vector<uint8_t> bad = packed;
    // The low four bits of the first byte name the compression method, and zlib accepts only 8
    // there.
    bad[0] = 0x00;
    EXPECT_EQ(CvMarkup_gunzip(bad.data(), n, out.data(), 6000), 0u);
    EXPECT_EQ(GetLastError(), CV_ERROR_INVALID_DATA);
    EXPECT_EQ(CvMarkup_gunzip(packed.data(), 0, out.data(), 6000), 0u);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

TEST(Zlib, RoundTripsWithPython) {
    cvtest::TempDir dir("cvzlib");
    ASSERT_TRUE(dir.ok());
    const fs::path &root = dir.path();
    const std::vector<size_t> sizes = {40, 200, 1000, 4096, 70000};
    for (size_t n : sizes) {
        const std::vector<uint8_t> data = Compressible(n);
        const std::vector<uint8_t> ours = Deflate(data);
        ASSERT_GT(ours.size(), 0u) << n;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Python opens it.
        std::ofstream(root / ("in" + std::to_string(n)), std::ios::binary)
            .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
        std::ofstream(root / ("ours" + std::to_string(n)), std::ios::binary)
            .write(reinterpret_cast<const char *>(ours.data()), static_cast<std::streamsize>(ours.size()));
    }
    // For each size Python checks our stream, prints a verdict and leaves its own level 9 stream
    // for the loop below.
    const std::string script = R"(
import os, sys, zlib
root = sys.argv[1]
for n in sys.argv[2:]:
    data = open(os.path.join(root, 'in' + n), 'rb').read()
    ours = open(os.path.join(root, 'ours' + n), 'rb').read()
    print(n, 'ok' if zlib.decompress(ours) == data else 'bad')
    open(os.path.join(root, 'py' + n), 'wb').write(zlib.compress(data, 9))
)";
    std::vector<std::string> args{root.string()};
    for (size_t n : sizes)
        args.push_back(std::to_string(n));
    const std::string report = cvtest::RunPython(script, args).out;

    std::istringstream in(report);
    size_t n;
    std::string verdict;
    size_t lines = 0;
    while (in >> n >> verdict) {
        EXPECT_EQ(verdict, "ok") << "Python could not inflate our stream of " << n << " bytes";
        std::ifstream pyFile(root / ("py" + std::to_string(n)), std::ios::binary);
        const std::vector<uint8_t> packed((std::istreambuf_iterator<char>(pyFile)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> out(n);
        EXPECT_EQ(
            CvMarkup_gunzip(packed.data(), static_cast<uint32_t>(packed.size()), out.data(), static_cast<uint32_t>(n)),
            n);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        EXPECT_EQ(out, Compressible(n));
        ++lines;
    }
    // Without this count an empty report, as from a script that failed to start, would pass
    // unnoticed.
    EXPECT_EQ(lines, sizes.size());
}

} // namespace
