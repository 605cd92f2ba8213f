// Window, FFT and band summation checked against direct evaluation.
#include "cvbeat/cvbeat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

// Entry b is the bin around which band b fades into band b + 1: with a fade of three bins either
// side, bin 120 is shared equally by bands 7 and 8. The last entry, 200, has no band after it and
// does not affect the sums.
constexpr int kEdges[9] = {0, 3, 6, 10, 30, 45, 90, 120, 200};

// A fixed vector: a few tones, a step and a deterministic ripple, all within [-1, 1].
std::vector<double> FixedVector(int n) {
    std::vector<double> x(n);
    uint32_t state = 2463534242u;
    for (int i = 0; i < n; ++i) {
        // A xorshift generator: the same seed gives the same sequence on every platform, as the
        // arithmetic is unsigned 32-bit. The seed must not be 0, because the state would then stay
        // 0.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // state % 20001 runs from 0 to 20,000, which maps to -1 to 1 before the factor 0.2. The
        // largest possible sum is 0.3 + 0.2 + 0.1 + 0.2 = 0.8.
        x[i] = 0.3 * std::sin(0.37 * i) + 0.2 * std::cos(1.9 * i + 0.4) + (i < n / 3 ? 0.1 : -0.05) +
               0.2 * (static_cast<double>(state % 20001) / 10000.0 - 1.0);
    }
    return x;
}

// The reference: the DFT summed term by term, with the negative exponent and no scaling. An FFT
// that divided by n or used the opposite sign would fail against it.
std::complex<double> NaiveDft(const std::vector<std::complex<double>> &x, int k) {
    std::complex<double> sum = 0;
    const int n = static_cast<int>(x.size());
    for (int t = 0; t < n; ++t) {
        // The product starts with a double, so k * t is never formed as an int.
        sum += x[t] * std::polar(1.0, -2.0 * std::numbers::pi * k * t / n);
    }
    return sum;
}

TEST(BeatFftTest, ComplexFftMatchesNaiveDft) {
    const std::vector<double> v = FixedVector(512);
    std::vector<std::complex<double>> x(256);
    for (int i = 0; i < 256; ++i) {
        // The 512 doubles are read as 256 complex values, real and imaginary parts in turn, which
        // is the layout FFT_256 transforms in place.
        x[i] = {v[2 * i], v[2 * i + 1]};
    }
    std::vector<double> data = v;
    CCvBeat::FFT_256(data.data());
    for (int k = 0; k < 256; ++k) {
        const std::complex<double> expected = NaiveDft(x, k);
        EXPECT_NEAR(data[2 * k], expected.real(), 1e-9) << k;
        EXPECT_NEAR(data[2 * k + 1], expected.imag(), 1e-9) << k;
    }
}

TEST(BeatFftTest, RealFftMatchesNaiveDftInPackedLayout) {
    const std::vector<double> v = FixedVector(512);
    std::vector<std::complex<double>> x(v.begin(), v.end());
    std::vector<double> data = v;
    CCvBeat::realFFT_512(data.data());
    EXPECT_NEAR(data[0], NaiveDft(x, 0).real(), 1e-9);
    // For real input the terms at bins 0 and 256 have no imaginary part, so the packed layout puts
    // the real part of bin 256 in the free place beside bin 0. Bins above 256 mirror the lower
    // ones and are not stored.
    EXPECT_NEAR(data[1], NaiveDft(x, 256).real(), 1e-9);
    for (int k = 1; k < 256; ++k) {
        const std::complex<double> expected = NaiveDft(x, k);
        EXPECT_NEAR(data[2 * k], expected.real(), 1e-9) << k;
        EXPECT_NEAR(data[2 * k + 1], expected.imag(), 1e-9) << k;
    }
}

TEST(BeatFftTest, HammingWindowIsSymmetricAndAppliedPerChannel) {
    EXPECT_NEAR(CCvBeat::hamming_512[0], 0.08, 1e-12);
    EXPECT_NEAR(CCvBeat::hamming_512[255], 0.54 - 0.46 * std::cos(2 * std::numbers::pi * 255 / 511), 1e-12);
    int16_t a[512];
    int16_t b[512];
    for (int i = 0; i < 512; ++i) {
        a[i] = 1000;
        // A falling ramp, unlike the constant in the first channel, shows up swapped channels as
        // well as samples taken in the wrong order.
        b[i] = static_cast<int16_t>(-i);
    }
    double out[1024];
    CCvBeat::apply_hamming512(a, b, out);
    // Samples 255 and 256 sit on either side of the middle, where the mirrored halves of the
    // window meet; 0 and 511 are its ends, both with weight 0.08.
    for (int n : {0, 1, 100, 255, 256, 400, 511}) {
        const double w = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * n / 511);
        EXPECT_NEAR(out[n], 1000 * w, 1e-9) << n;
        EXPECT_NEAR(out[512 + n], -n * w, 1e-9) << n;
    }
    double mono[512];
    CCvBeat::apply_hamming512_mono(b, mono);
    EXPECT_NEAR(mono[300], out[512 + 300], 1e-12);

    double pair[1024] = {};
    // A 3-4-5 triangle: the root of 9 + 16 is 5, and it replaces the value in the first half.
    pair[7] = 3;
    pair[512 + 7] = -4;
    CCvBeat::combine_quadrature_512(pair);
    EXPECT_DOUBLE_EQ(pair[7], 5.0);
}

// One bin of unit magnitude (or the DC and Nyquist terms with their sign) lands in bands with the
// weights of the edge table and its cross-fades of three bins either side.
TEST(BeatBandTest, BinsSplitOverBandsByTheEdgeTable) {
    struct Case {
        int element; // index into the packed spectrum
        double value;
        std::vector<std::pair<int, double>> bands;
    };
    // With edge e and bin k inside a fade, the share of the next band is t = (k - e + 3) / 6. Bin
    // 12 at edge 10 gives 5/6 to band 4 and 1/6 to band 3. The first bin after a fade counts
    // wholly for the band just reached, even where the next fade overlaps it: bin 4 goes to band 1
    // alone, though edge 3 is near, and bin 7 to band 2.
    const Case cases[] = {
        {0, -2.0, {{0, -2.0}}}, // DC, signed
        {1, 5.0, {{8, 5.0}}},   // Nyquist, signed, last band
        {2 * 1, 1.0, {{0, 2.0 / 6}, {1, 4.0 / 6}}},
        {2 * 3 + 1, -1.0, {{1, 1.0}}}, // fade end t = 1: wholly the next band
        {2 * 4, 1.0, {{1, 1.0}}},
        {2 * 5, 1.0, {{1, 1.0 / 6}, {2, 5.0 / 6}}},
        {2 * 7, 1.0, {{2, 1.0}}},
        {2 * 10, 1.0, {{3, 1.0}}},
        {2 * 12, 1.0, {{3, 1.0 / 6}, {4, 5.0 / 6}}},
        {2 * 27, 1.0, {{4, 1.0}}},
        {2 * 28, 1.0, {{4, 5.0 / 6}, {5, 1.0 / 6}}},
        {2 * 48, 1.0, {{6, 1.0}}},
        {2 * 49, 1.0, {{6, 1.0}}},
        {2 * 120, 1.0, {{7, 0.5}, {8, 0.5}}},
        {2 * 124, 1.0, {{8, 1.0}}},
        {2 * 255, 1.0, {{8, 1.0}}},
    };
    for (const Case &c : cases) {
        double spectrum[512] = {};
        spectrum[c.element] = c.value;
        double values[9] = {};
        CCvBeat::vfind_components(spectrum, kEdges, 9, 3, values);
        double expected[9] = {};
        for (const auto &[band, weight] : c.bands) {
            expected[band] = weight;
        }
        // All nine bands are compared, so a share that strays into a band not listed fails too.
        for (int k = 0; k < 9; ++k) {
            EXPECT_NEAR(values[k], expected[k], 1e-12) << "element " << c.element << " band " << k;
        }
    }
}

// A sine with a whole number of cycles in the block peaks at one bin, and the Hamming window
// spreads it mainly to the two neighbours. Bin 38, for example, lies between the fades that end at
// 33 and begin at 42, so it belongs to band 5.
TEST(BeatBandTest, SineOfOneBinFallsInItsBand) {
    const std::pair<int, int> cases[] = {{4, 1}, {7, 2}, {10, 3}, {20, 4}, {38, 5}, {60, 6}, {100, 7}, {180, 8}};
    for (const auto &[bin, band] : cases) {
        int16_t a[512];
        for (int n = 0; n < 512; ++n) {
            a[n] = static_cast<int16_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * bin * n / 512)));
        }
        double mono[9];
        ASSERT_EQ(CCvBeat::vspectrum512(a, a, kEdges, 9, 3, 3, mono), 0);
        double stereo[9];
        ASSERT_EQ(CCvBeat::vspectrum512(a, a, kEdges, 9, 3, 1, stereo), 0);
        int loudest = 0;
        for (int k = 1; k < 9; ++k) {
            if (mono[k] > mono[loudest]) {
                loudest = k;
            }
        }
        EXPECT_EQ(loudest, band) << "bin " << bin;
        // Two equal channels combine to sqrt(2) times one; for a sine that is the full-wave rectified
        // signal, whose energy lies at DC and at twice the frequency.
        EXPECT_GT(stereo[0], 0) << "bin " << bin;
    }
}

TEST(BeatBandTest, EdgesOutsideTheSpectrumAreRefused) {
    int16_t a[512] = {};
    double values[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // 300 is beyond bin 256, the highest one in a 512-point spectrum.
    const int badEdges[9] = {0, 3, 6, 10, 300, 45, 90, 120, 200};
    EXPECT_EQ(CCvBeat::vspectrum512(a, a, badEdges, 9, 3, 1, values), -1);
    const int negative[9] = {-1, 3, 6, 10, 30, 45, 90, 120, 200};
    EXPECT_EQ(CCvBeat::vspectrum512(a, a, negative, 9, 3, 1, values), -1);
    // Only the edges in front of the last band count.
    const int lastIgnored[9] = {0, 3, 6, 10, 30, 45, 90, 120, 999};
    EXPECT_EQ(CCvBeat::vspectrum512(a, a, lastIgnored, 9, 3, 1, values), 0);
    // The edges are valid here, so the refusal is due to the mode 2 alone; modes 1 and 3 are
    // accepted above.
    EXPECT_EQ(CCvBeat::vspectrum512(a, a, kEdges, 9, 3, 2, values), -1);
}

// With edges 20 and 100 the fades cover bins 17 to 23 and 97 to 103. Bins 0, 50 and 200 keep clear
// of both, so each of the three bands receives exactly one unit.
TEST(BeatBandTest, ThreeBandFormSumsTheSameWay) {
    double spectrum[512] = {};
    spectrum[0] = 1;
    spectrum[2 * 50] = 1;
    spectrum[2 * 200] = 1;
    double three[3];
    CCvBeat::find_components(spectrum, 20, 100, 3, three);
    EXPECT_NEAR(three[0], 1.0, 1e-12);
    EXPECT_NEAR(three[1], 1.0, 1e-12);
    EXPECT_NEAR(three[2], 1.0, 1e-12);
    // The root of 36 + 64; the sign of an argument does not matter.
    EXPECT_DOUBLE_EQ(CCvBeat::normalize(-6, 8), 10.0);
}

} // namespace
