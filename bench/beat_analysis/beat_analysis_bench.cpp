// Analysis time of a four-minute MP3 against decoding alone with `mpg123 -t` on the same file.
// Usage: beat_analysis_bench [file.mp3] [runs]. Without a file, one is made with sox and lame in a
// temporary folder: four minutes of stereo noise bursts on a 120 BPM beat over a chord.
#include "cvbeat/cvbeat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times the beat analysis against plain MP3 decoding and prints the ratio of the two medians. Each
// round first runs the decoder as a child process, then builds a new analysis object in this
// process, so slow changes in machine load touch both series alike. The input is either the
// caller's file or one made in a temporary folder, which is removed after a successful run.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The argument list must not be empty, since its first entry names the program, which is looked up
// on PATH. Failure to start, death by signal and a non-zero exit all give false.
bool RunQuiet(const std::vector<std::string> &args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const auto &a : args) {
        // These pointers borrow the strings in args, which outlive the spawn call.
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number directly; without a child there is nothing to wait
    // for.
    if (rc != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One beat is 0.05 s of noise plus 0.45 s of silence; 479 repeats after the first give 480 x 0.5 s
// = 240 s, the chord's length.
fs::path MakeFile(const fs::path &folder) {
    const fs::path wav = folder / "music.wav";
    const fs::path mp3 = folder / "music.mp3";
    // A beat of short noise bursts every half second, mixed with a sustained chord.
    const bool made =
        RunQuiet({"sox",   "-R",   "-n",        "-r",   "44100", "-c",   "2",    (folder / "beat.wav").string(),
                  "synth", "0.05", "pinknoise", "fade", "0",     "0.05", "0.04", "pad",
                  "0",     "0.45", "repeat",    "479"}) &&
        RunQuiet({"sox", "-R", "-n", "-r", "44100", "-c", "2", (folder / "chord.wav").string(), "synth", "240", "sine",
                  "220", "sine", "277", "vol", "0.2"}) &&
        RunQuiet({"sox", "-R", "-m", (folder / "beat.wav").string(), (folder / "chord.wav").string(), wav.string(),
                  "trim", "0", "240"}) &&
        RunQuiet({"lame", "--quiet", "-b", "192", wav.string(), mp3.string()});
    if (!made) {
        fprintf(stderr, "could not make the test file (needs sox and lame)\n");
        exit(2);
    }
    return mp3;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Takes a copy, so the caller's order survives. The list must not be empty; with four values it
// picks index 2, the upper middle one.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    fs::path folder;
    fs::path mp3;
    if (argc > 1) {
        mp3 = argv[1];
    } else {
        std::string pattern = (fs::temp_directory_path() / "beatbench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        mp3 = MakeFile(folder);
    }
    // At least one run keeps the medians defined; text that is no number counts as 1.
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const std::u16string path = mp3.u16string();

    std::vector<double> decodeOnly;
    std::vector<double> analysis;
    float bpm = 0;
    int64_t signature = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        if (!RunQuiet({"mpg123", "-q", "-t", mp3.string()})) {
            fprintf(stderr, "mpg123 -t failed (is mpg123 installed?)\n");
            return 2;
        }
        decodeOnly.push_back(Seconds(Clock::now() - start));

        start = Clock::now();
        CCvBeat beat(path.c_str(), nullptr, false);
        // Decoding is tried only if construction left no error.
        if (beat.GetLastError() != CVBEAT_ERR_NONE || beat.decodeMp3() != CVBEAT_ERR_NONE) {
            fprintf(stderr, "analysis failed: error %d\n", beat.GetLastError());
            return 1;
        }
        analysis.push_back(Seconds(Clock::now() - start));
        bpm = beat.GetBpm();
        signature = beat.GetSignature();
    }
    const double d = Median(decodeOnly);
    const double a = Median(analysis);
    printf("file: %s (%.1f MB)\n", mp3.c_str(), fs::file_size(mp3) / 1e6);
    printf("tempo %.2f BPM, signature %016llx\n", bpm, static_cast<unsigned long long>(signature));
    printf("median of %d runs: decode only (mpg123 -t) %.3f s, analysis %.3f s, ratio %.2f (goal: at most 1.30)\n",
           runs, d, a, a / d);
    // The folder is set only for a made file, so a caller's own file is never deleted.
    if (!folder.empty()) {
        fs::remove_all(folder);
    }
    return 0;
}
