// The audio signature: a SHA-1 digest of a few samples of the sixth block that is not silent at two
// probe positions, so that the same recording gives the same signature wherever it is found.
#include "analysis.h"

#include "cvmarkup/encodings.h"

namespace cvbeat {

namespace {

// Closes every signature digest; part of the signature's definition, so it never changes.
constexpr char kSignatureTail[] = "Corvane audio signature, beat analysis v1.0";
static_assert(sizeof(kSignatureTail) == 44);

// 32 samples as little-endian bytes.
void PutSamples(const int16_t *samples, uint8_t *out64) {
    for (int i = 0; i < 32; ++i) {
        const uint16_t v = static_cast<uint16_t>(samples[i]);
        out64[2 * i] = static_cast<uint8_t>(v & 0xFF);
        out64[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

uint32_t LittleEndian32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

uint32_t SignatureTestValue(const int16_t *a, const int16_t *b) {
    uint32_t value = static_cast<uint32_t>(static_cast<uint16_t>(a[123])) << 16;
    if (b != nullptr) {
        value |= static_cast<uint16_t>(b[189]);
    }
    return value;
}

int64_t ComputeSignature(const int16_t *a, const int16_t *b) {
    uint32_t state[5];
    uint8_t block[64];
    uint32_t bits = 0;
    CvMarkup_start_sha1(state);
    PutSamples(a + 246, block);
    CvMarkup_compute_sha1(block, state);
    bits += 512;
    if (b != nullptr) {
        PutSamples(b + 378, block);
        CvMarkup_compute_sha1(block, state);
        bits += 512;
    }
    CvMarkup_finish_sha1(reinterpret_cast<const uint8_t *>(kSignatureTail), sizeof(kSignatureTail), bits, state);
    const auto *digest = reinterpret_cast<const uint8_t *>(state);
    const uint64_t high = LittleEndian32(digest);
    const uint64_t low = LittleEndian32(digest + 4);
    return static_cast<int64_t>(high << 32 | low);
}

} // namespace cvbeat
