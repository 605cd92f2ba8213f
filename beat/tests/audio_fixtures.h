// Test fixtures: a temporary folder, MP3 files made from generated PCM with lame, and outside tools
// run with argument lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cvtest/support.h"

namespace beattest {

namespace fs = std::filesystem;

class TempDir : public cvtest::TempDir {
public:
    TempDir() : cvtest::TempDir("cvbeat") {}
    const fs::path &Path() const { return path(); }
};

// Runs a program found on PATH; returns its exit status (-1 when it could not run) and its output.
inline int RunTool(const std::vector<std::string> &args, std::string *output = nullptr) {
    cvtest::RunResult result = cvtest::Run(args);
    if (output != nullptr) {
        *output = std::move(result.out);
    }
    return result.exitCode;
}

// Interleaved 16-bit PCM.
struct Pcm {
    int rate = 44100;
    int channels = 2;
    std::vector<int16_t> samples;
};

// A click track: a decaying noise burst on every beat, the two channels differing slightly.
inline Pcm ClickTrack(double bpm, double seconds, int rate, int channels) {
    Pcm pcm{rate, channels, {}};
    const auto frames = static_cast<size_t>(seconds * rate);
    pcm.samples.assign(frames * static_cast<size_t>(channels), 0);
    const double period = 60.0 / bpm * rate;
    const auto burst = static_cast<size_t>(0.03 * rate);
    uint32_t noise = 12345;
    for (double start = 0; start < static_cast<double>(frames); start += period) {
        const auto first = static_cast<size_t>(start);
        for (size_t i = 0; i < burst && first + i < frames; ++i) {
            const double envelope = std::exp(-static_cast<double>(i) / (0.006 * rate));
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double value = (static_cast<int32_t>(noise >> 16) - 32768) * 0.7 * envelope;
                pcm.samples[(first + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                    static_cast<int16_t>(value);
            }
        }
    }
    return pcm;
}

inline Pcm Silence(double seconds, int rate, int channels) {
    return Pcm{rate, channels, std::vector<int16_t>(static_cast<size_t>(seconds * rate) * channels, 0)};
}

// Encodes the PCM with lame at a constant bit rate; fails the test when lame does not succeed.
inline fs::path EncodeMp3(const Pcm &pcm, const fs::path &mp3) {
    const fs::path raw = fs::path(mp3).replace_extension(".raw");
    {
        std::ofstream out(raw, std::ios::binary);
        for (int16_t s : pcm.samples) {
            const char bytes[2] = {static_cast<char>(s & 0xFF), static_cast<char>((s >> 8) & 0xFF)};
            out.write(bytes, 2);
        }
    }
    char rate[16];
    snprintf(rate, sizeof rate, "%g", pcm.rate / 1000.0);
    const int rc = RunTool({"lame", "--quiet", "-r", "-s", rate, "--bitwidth", "16", "--signed", "--little-endian",
                            "-m", pcm.channels == 2 ? "s" : "m", "-b", "128", raw.string(), mp3.string()});
    EXPECT_EQ(rc, 0) << "lame failed for " << mp3;
    fs::remove(raw);
    return mp3;
}

inline std::u16string U16(const fs::path &path) {
    return path.u16string();
}

} // namespace beattest
