// Tempo from band series with a known period.
#include "analysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Bands = std::vector<float>[CVBEAT_BANDS];

// Band energies that swell and fade once per beat of `period` blocks.
void Pulses(Bands &series, int32_t n, int period, std::initializer_list<int> bands, float height) {
    for (auto &s : series) {
        s.assign(n, 0.0f);
    }
    for (int b : bands) {
        for (int32_t j = 0; j < n; ++j) {
            series[b][j] = height * static_cast<float>(0.5 + 0.5 * std::cos(2 * 3.14159265358979 * j / period));
        }
    }
}

double Bpm(int periodInBlocks) {
    return 60.0 * 44100 / (512.0 * periodInBlocks);
}

TEST(BeatTempoTest, PulseTrainsGiveTheirTempo) {
    struct Case {
        int32_t n;
        int period;
        std::initializer_list<int> bands;
    };
    const Case cases[] = {
        {10000, 43, {0}},                         // 120.2 BPM, w = 10
        {5168, 43, {2, 5}},                       // one minute, w = 10
        {2100, 60, {8}},                          // 86.1 BPM, w = 4
        {10000, 30, {1, 2, 3, 4, 5, 6, 7, 8, 0}}, // 172.3 BPM: every band at once stays in range
    };
    for (const Case &c : cases) {
        Bands series;
        Pulses(series, c.n, c.period, c.bands, 1e6f);
        const double expected = Bpm(c.period);
        EXPECT_NEAR(cvbeat::ComputeTempo(series, c.n), expected, 1.5) << c.n << "/" << c.period;
    }
}

TEST(BeatTempoTest, NoTempoWithoutEnoughBlocksOrEnergy) {
    Bands series;
    Pulses(series, 512, 43, {0}, 1.0f);
    EXPECT_EQ(cvbeat::ComputeTempo(series, 512), 0.0f);
    Pulses(series, 10000, 43, {}, 0.0f);
    EXPECT_EQ(cvbeat::ComputeTempo(series, 10000), 0.0f);
}

TEST(BeatTempoTest, BandsDoNotLeakIntoOneAnother) {
    // A strong tempo in one band and a different one in another: each band's onset series stands on its
    // own, so the result is one of the two tempos and not a mixture.
    Bands a;
    Pulses(a, 10000, 43, {0}, 1.0f);
    Bands b;
    Pulses(b, 10000, 60, {3}, 1.0f);
    Bands both;
    for (int k = 0; k < CVBEAT_BANDS; ++k) {
        both[k] = k == 3 ? b[k] : a[k];
    }
    const float tempo = cvbeat::ComputeTempo(both, 10000);
    EXPECT_TRUE(std::abs(tempo - Bpm(43)) < 1.5 || std::abs(tempo - Bpm(60)) < 1.5) << tempo;
    EXPECT_EQ(tempo, cvbeat::ComputeTempo(a, 10000) == tempo ? tempo : cvbeat::ComputeTempo(b, 10000));
}

} // namespace
