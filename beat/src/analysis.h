// Steps of the analysis thread that are not members of the exported class.
#pragma once

#include "cvbeat/cvbeat.h"

#include <cstdint>
#include <vector>

namespace cvbeat {

// Band edges in FFT bins of 512 samples; the last band runs to bin 255.
inline constexpr int kBandEdges[CVBEAT_BANDS] = {0, 3, 6, 10, 30, 45, 90, 120, 200};
inline constexpr int kCrossfade = 3;

// The test value that decides whether a block counts towards the signature (B is null for one channel).
uint32_t SignatureTestValue(const int16_t *a, const int16_t *b);
// The 64-bit signature of a block (B is null for one channel).
int64_t ComputeSignature(const int16_t *a, const int16_t *b);

// Tempo in beats per minute from the band series of `blockCount` blocks (more than 512 for a result);
// 0 when no onset spectrum has a clear peak.
float ComputeTempo(const std::vector<float> (&series)[CVBEAT_BANDS], int32_t blockCount);

} // namespace cvbeat
