// Tempo: the strongest periodicity of the band energies around the middle of the piece.
#include "analysis.h"

#include <algorithm>
#include <cmath>

namespace cvbeat {

float ComputeTempo(const std::vector<float> (&series)[CVBEAT_BANDS], int32_t blockCount) {
    if (blockCount <= 512) {
        return 0;
    }
    // The onset series groups w blocks per value, so that up to ten times 512 blocks are looked at.
    const int32_t w = std::min<int32_t>(blockCount / 512, 10);
    const int32_t first = blockCount / 2 - 256 * w;
    double best = 0;
    double tempo = 0;
    for (int band = 0; band < CVBEAT_BANDS; ++band) {
        const float *values = series[band].data() + first;
        const float top = *std::max_element(values, values + 512 * w);
        if (top == 0) {
            continue;
        }
        // Each band gets its own onset series; the sums saturate at the 16-bit range.
        int16_t onset[512];
        for (int k = 0; k < 512; ++k) {
            int32_t sum = 0;
            for (int i = 0; i < w; ++i) {
                sum += static_cast<int32_t>(std::trunc(values[k * w + i] * 32000.0 / (w * static_cast<double>(top))));
            }
            onset[k] = static_cast<int16_t>(std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX));
        }
        double spectrum[512];
        CCvBeat::apply_hamming512_mono(onset, spectrum);
        CCvBeat::realFFT_512(spectrum);
        double total = 0;
        for (int j = w; j < 512; ++j) {
            total += std::fabs(spectrum[j]);
        }
        if (total == 0) {
            continue;
        }
        for (int j = w; j < 512; ++j) {
            const double share = std::fabs(spectrum[j]) / total;
            if (share > 0.01 && share > best) {
                best = share;
                tempo = j * static_cast<double>(CVBEAT_RATE) * 60.0 / (w * 262144.0);
            }
        }
    }
    if (tempo > 150) {
        tempo /= 2;
    }
    return static_cast<float>(tempo);
}

} // namespace cvbeat
