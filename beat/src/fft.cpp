// Window and FFT of the band analysis: a 512-point real FFT built on a 256-point complex FFT.
#include "cvbeat/cvbeat.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

std::array<double, 256> MakeHamming() {
    std::array<double, 256> w{};
    for (int n = 0; n < 256; ++n) {
        w[n] = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * n / 511.0);
    }
    return w;
}

// The whole window, both halves, so that windowing is one straight multiplication per sample.
const std::array<double, 512> &FullWindow() {
    static const std::array<double, 512> window = [] {
        std::array<double, 512> w{};
        for (int n = 0; n < 512; ++n) {
            w[n] = CCvBeat::hamming_512[n < 256 ? n : 511 - n];
        }
        return w;
    }();
    return window;
}

// Twiddle factors exp(-2 pi i k / 512) for k = 0..255: the FFT of 256 points takes every second one,
// the split step of the real FFT all of them.
struct Twiddles {
    std::array<double, 256> re;
    std::array<double, 256> im;
};
const Twiddles &TwiddleTable() {
    static const Twiddles table = [] {
        Twiddles t{};
        for (int k = 0; k < 256; ++k) {
            t.re[k] = std::cos(2.0 * std::numbers::pi * k / 512.0);
            t.im[k] = -std::sin(2.0 * std::numbers::pi * k / 512.0);
        }
        return t;
    }();
    return table;
}

// The exchanges of the bit-reversal permutation of 256 complex values, each pair once.
struct ReorderTable {
    std::array<std::pair<uint8_t, uint8_t>, 120> pairs{};
    int count = 0;
    constexpr ReorderTable() {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (i & (1 << bit)) {
                    r |= 1 << (7 - bit);
                }
            }
            if (r > i) {
                pairs[count++] = {static_cast<uint8_t>(i), static_cast<uint8_t>(r)};
            }
        }
    }
};
constexpr ReorderTable kReorder;
static_assert(kReorder.count == 120);

} // namespace

const std::array<double, 256> CCvBeat::hamming_512 = MakeHamming();

void CCvBeat::apply_hamming512(const int16_t *a, const int16_t *b, double *out1024) {
    apply_hamming512_mono(a, out1024);
    if (b != nullptr) {
        apply_hamming512_mono(b, out1024 + 512);
    }
}

void CCvBeat::apply_hamming512_mono(const int16_t *a, double *out512) {
    const std::array<double, 512> &w = FullWindow();
    for (int n = 0; n < 512; ++n) {
        out512[n] = a[n] * w[n];
    }
}

void CCvBeat::combine_quadrature_512(double *data1024) {
    for (int n = 0; n < 512; ++n) {
        data1024[n] = std::sqrt(data1024[n] * data1024[n] + data1024[512 + n] * data1024[512 + n]);
    }
}

double CCvBeat::normalize(double a, double b) {
    return std::sqrt(a * a + b * b);
}

void CCvBeat::mapped_reorder_256(double *data512) {
    for (int k = 0; k < kReorder.count; ++k) {
        const int i = 2 * kReorder.pairs[k].first;
        const int j = 2 * kReorder.pairs[k].second;
        std::swap(data512[i], data512[j]);
        std::swap(data512[i + 1], data512[j + 1]);
    }
}

void CCvBeat::FFT_256(double *data512) {
    mapped_reorder_256(data512);
    double *x = data512;
    // The first two stages need no multiplications: their twiddle factors are 1 and -i.
    for (int i = 0; i < 512; i += 4) {
        const double r = x[i + 2];
        const double m = x[i + 3];
        x[i + 2] = x[i] - r;
        x[i + 3] = x[i + 1] - m;
        x[i] += r;
        x[i + 1] += m;
    }
    for (int i = 0; i < 512; i += 8) {
        double tr = x[i + 4];
        double ti = x[i + 5];
        x[i + 4] = x[i] - tr;
        x[i + 5] = x[i + 1] - ti;
        x[i] += tr;
        x[i + 1] += ti;
        // (-i) * (re + i im) = im - i re
        tr = x[i + 7];
        ti = -x[i + 6];
        x[i + 6] = x[i + 2] - tr;
        x[i + 7] = x[i + 3] - ti;
        x[i + 2] += tr;
        x[i + 3] += ti;
    }
    const Twiddles &tw = TwiddleTable();
    for (int len = 8; len <= 256; len <<= 1) {
        const int half = len / 2;
        const int step = 512 / len;
        for (int base = 0; base < 256; base += len) {
            double *lo = x + 2 * base;
            double *hi = x + 2 * (base + half);
            for (int m = 0; m < half; ++m) {
                const double wr = tw.re[m * step];
                const double wi = tw.im[m * step];
                const double tr = wr * hi[2 * m] - wi * hi[2 * m + 1];
                const double ti = wr * hi[2 * m + 1] + wi * hi[2 * m];
                hi[2 * m] = lo[2 * m] - tr;
                hi[2 * m + 1] = lo[2 * m + 1] - ti;
                lo[2 * m] += tr;
                lo[2 * m + 1] += ti;
            }
        }
    }
}

void CCvBeat::realFFT_512(double *data512) {
    // Even samples as real parts, odd samples as imaginary parts: Z = FFT of 256 complex values.
    FFT_256(data512);
    double z[512];
    for (int i = 0; i < 512; ++i) {
        z[i] = data512[i];
    }
    // Split step: X[k] = E[k] + W^k O[k] with E, O the spectra of the even and odd samples and
    // W = exp(-i pi / 256).
    const Twiddles &tw = TwiddleTable();
    for (int k = 1; k < 256; ++k) {
        const double wr = tw.re[k];
        const double wi = tw.im[k];
        const double zr = z[2 * k];
        const double zi = z[2 * k + 1];
        const double cr = z[2 * (256 - k)];
        const double ci = -z[2 * (256 - k) + 1];
        const double er = 0.5 * (zr + cr);
        const double ei = 0.5 * (zi + ci);
        // O = (Z - conj(Z[256-k])) / (2i)
        const double orr = 0.5 * (zi - ci);
        const double oi = -0.5 * (zr - cr);
        data512[2 * k] = er + wr * orr - wi * oi;
        data512[2 * k + 1] = ei + wr * oi + wi * orr;
    }
    data512[0] = z[0] + z[1];
    data512[1] = z[0] - z[1];
}
