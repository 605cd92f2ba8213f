// Pictures made by ImageMagick and music made by sox and lame for the picture tests, and a retry clock
// that counts its pauses.
#pragma once

#include "cvplatform/retry.h"
#include "cvtest/support.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace pictest {

// Four coloured quarters (red, green / yellow, blue), so that every turn and mirror tells itself apart;
// `soft` blurs their edges, where JPEG's colour subsampling would otherwise dominate a comparison.
inline bool MakeQuarters(const std::filesystem::path &path, int width, int height, bool soft = false) {
    const std::string w = std::to_string(width / 2), h = std::to_string(height / 2);
    return cvtest::Run({"convert",
                        "-size",
                        std::to_string(width) + "x" + std::to_string(height),
                        "xc:blue",
                        "-fill",
                        "red",
                        "-draw",
                        "rectangle 0,0 " + w + "," + h,
                        "-fill",
                        "lime",
                        "-draw",
                        "rectangle " + w + ",0 " + std::to_string(width) + "," + h,
                        "-fill",
                        "yellow",
                        "-draw",
                        "rectangle 0," + h + " " + w + "," + std::to_string(height),
                        "-blur",
                        soft ? "0x12" : "0x0",
                        "-quality",
                        "92",
                        path.string()})
               .exitCode == 0;
}

// A stereo sine tone of that many seconds as an MP3 with an ID3v2 title, made through a WAV beside it;
// `pulses` per second swell and fade it, so that its beat picture shows a rhythm.
inline bool MakeToneMp3(const std::filesystem::path &mp3, double seconds, int pulses = 0) {
    const std::filesystem::path wav = std::filesystem::path(mp3).replace_extension(".wav");
    std::vector<std::string> sox{"sox",  "-n", "-r", "44100", "-c", "2", wav.string(), "synth", std::to_string(seconds),
                                 "sine", "440"};
    if (pulses > 0)
        sox.insert(sox.end(), {"tremolo", std::to_string(pulses), "100"});
    return cvtest::Run(sox).exitCode == 0 &&
           cvtest::Run({"lame", "--quiet", "--tt", "Tone", "--add-id3v2", wav.string(), mp3.string()}).exitCode == 0;
}

// Counts pauses without sleeping.
class CountingClock : public cvplat::RetryClock {
public:
    CountingClock() { cvplat::SetRetryClock(this); }
    ~CountingClock() override { cvplat::SetRetryClock(nullptr); }
    void Pause(std::chrono::milliseconds duration) override {
        pauses.push_back(duration);
        ++count;
    }
    std::vector<std::chrono::milliseconds> pauses;
    std::atomic<int> count{0};
};

} // namespace pictest
