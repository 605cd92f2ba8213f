// Test fixtures: a temporary folder, MP3 files made from generated PCM with lame, and outside tools
// run with argument lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace beattest {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "cvbeat-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path &Path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

// Runs a program found on PATH; returns its exit status (-1 when it could not run) and its output.
inline int RunTool(const std::vector<std::string> &args, std::string *output = nullptr) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char *> argv;
    for (const auto &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
