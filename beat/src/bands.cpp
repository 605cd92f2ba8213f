// Band energies of one block: window, spectrum and the summation of bins into bands with cross-fades.
#include "cvbeat/cvbeat.h"

#include <algorithm>
#include <cmath>

namespace {

// Magnitude of bin b of a packed spectrum; bin 0 is the DC term, taken with its sign.
inline double BinValue(const double *spectrum, int b) {
    // Element 1 holds the Nyquist term, so bin 0 cannot go through the pair formula.
    return b == 0 ? spectrum[0]
                  : std::sqrt(spectrum[2 * b] * spectrum[2 * b] + spectrum[2 * b + 1] * spectrum[2 * b + 1]);
}

} // namespace

// In both modes the spectrum depends on b, so b must not be null. A bad edge returns -1 with
// values cleared; a bad mode or band count leaves values untouched.
int CCvBeat::vspectrum512(const int16_t *a, const int16_t *b, const int *edges, int bands, int crossfade, int mode,
                          double *values) {
    if (bands < 1 || (mode != 1 && mode != 3)) {
        return -1;
    }
    for (int k = 0; k < bands; ++k) {
        values[k] = 0;
    }
    // The last edge goes unchecked because vfind_components does not read it.
    for (int k = 0; k + 1 < bands; ++k) {
        if (edges[k] < 0 || edges[k] > 256) {
            return -1;
        }
    }
    double work[1024];
    apply_hamming512(a, b, work);
    double *spectrum = work + 512;
    if (mode == 1) {
        combine_quadrature_512(work);
        spectrum = work;
    }
    realFFT_512(spectrum);
    vfind_components(spectrum, edges, bands, crossfade, values);
    return 0;
}

// Adds to values and spills into band k + 1 ahead of its turn, so callers must clear the whole
// array first.
void CCvBeat::vfind_components(const double *spectrum, const int *edges, int bands, int crossfade, double *values) {
    const int h = crossfade;
    int start = 0;
    for (int k = 0; k < bands; ++k) {
        const bool last = k + 1 == bands;
        const int edge = last ? 255 + h : std::min(edges[k], 255);
        // With edge 30 and h = 3, bins up to 27 count whole and bins 28 to 33 fade, bin 28 giving
        // 1/6 to the next band and bin 33 all. Where edges lie close, start wins: edge 3 after
        // edge 0 takes bin 4 whole and fades over 5 and 6.
        const int plainEnd = std::min(std::max(edge - h, start), 255);
        for (int bin = start; bin <= plainEnd; ++bin) {
            values[k] += BinValue(spectrum, bin);
        }
        const int fadeEnd = std::min(edge + h, 255);
        for (int bin = plainEnd + 1; bin <= fadeEnd; ++bin) {
            const double t = static_cast<double>(bin - (edge - h)) / (2.0 * h);
            const double magnitude = BinValue(spectrum, bin);
            if (!last) {
                values[k + 1] += t * magnitude;
            }
            values[k] += (1.0 - t) * magnitude;
        }
        start = edge + h + 1;
    }
    // The loop does not reach the Nyquist term; it joins the last band with its sign.
    values[bands - 1] += spectrum[1];
}

void CCvBeat::find_components(const double *spectrum, int lowEdge, int highEdge, int crossfade, double *values3) {
    const int edges[3] = {lowEdge, highEdge, 255};
    for (int k = 0; k < 3; ++k) {
        values3[k] = 0;
    }
    vfind_components(spectrum, edges, 3, crossfade, values3);
}
