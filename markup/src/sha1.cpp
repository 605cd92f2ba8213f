// SHA-1 with the system's own finishing rule (a 55-byte tail takes two padding blocks).
#include "cvmarkup/encodings.h"

#include <cstring>

namespace {

// Computes SHA-1 digests, either block by block or over a whole byte interval. The caller owns the
// five state words: CvMarkup_start_sha1 sets them, CvMarkup_compute_sha1 folds in each full
// 64-byte block, and a finish function pads the rest and turns the words into digest byte order,
// after which no more data can be added. CvMarkup_Sha1Interval runs that whole sequence itself.
uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

uint32_t Swap(uint32_t x) {
    return (x >> 24) | ((x >> 8) & 0x0000FF00u) | ((x << 8) & 0x00FF0000u) | (x << 24);
}

void PutLength(uint8_t *block, uint64_t bits) {
    block[56] = static_cast<uint8_t>(bits >> 56);
    block[57] = static_cast<uint8_t>(bits >> 48);
    block[58] = static_cast<uint8_t>(bits >> 40);
    block[59] = static_cast<uint8_t>(bits >> 32);
    block[60] = static_cast<uint8_t>(bits >> 24);
    block[61] = static_cast<uint8_t>(bits >> 16);
    block[62] = static_cast<uint8_t>(bits >> 8);
    block[63] = static_cast<uint8_t>(bits);
}

bool IsSkippedSpace(uint8_t c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

} // namespace

void CvMarkup_start_sha1(uint32_t state[5]) {
    state[0] = 0x67452301u;
    state[1] = 0xEFCDAB89u;
    state[2] = 0x98BADCFEu;
    state[3] = 0x10325476u;
    state[4] = 0xC3D2E1F0u;
}

void CvMarkup_compute_sha1(const uint8_t block[64], uint32_t state[5]) {
    uint32_t w[80];
    // The bytes are widened to uint32_t before the shift, because a byte shifted by 24 as an int
    // could reach the sign bit.
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) | (uint32_t{block[4 * i + 2]} << 8) |
               uint32_t{block[4 * i + 3]};
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// On a little-endian host this lets the state be copied out as digest bytes: 0x67452301 becomes
// 0x01234567, stored as 67 45 23 01. A second call would undo it.
void CvMarkup_swap_sha1(uint32_t state[5]) {
    for (int i = 0; i < 5; ++i)
        state[i] = Swap(state[i]);
}

void CvMarkup_finish_sha1(const uint8_t *tail, int32_t tail_length, uint32_t bits_so_far, uint32_t state[5]) {
    CvMarkup_finish_sha1_64(tail, tail_length, bits_so_far, state);
}

// bits_so_far counts only the blocks already compressed; the tail's own bits are added here.
void CvMarkup_finish_sha1_64(const uint8_t *tail, int32_t tail_length, uint64_t bits_so_far, uint32_t state[5]) {
    uint32_t t = tail_length < 0 ? 0 : (tail_length > 64 ? 64 : static_cast<uint32_t>(tail_length));
    uint64_t bits = bits_so_far;
    uint8_t block[64];
    // A full tail is compressed as ordinary data, and the padding then goes into a fresh block
    // with t = 0.
    if (t == 64) {
        CvMarkup_compute_sha1(tail, state);
        bits += 512;
        t = 0;
    }
    std::memset(block, 0, sizeof block);
    if (t > 0)
        std::memcpy(block, tail, t);
    block[t] = 0x80;
    const uint64_t total = bits + 8 * t;
    if (t <= 54) {
        PutLength(block, total);
        CvMarkup_compute_sha1(block, state);
    } else {
        // 55 bytes already take two blocks here (the standard pads them in one): stored digests rely on it.
        CvMarkup_compute_sha1(block, state);
        std::memset(block, 0, sizeof block);
        PutLength(block, total);
        CvMarkup_compute_sha1(block, state);
    }
    CvMarkup_swap_sha1(state);
}

// last is inclusive, so first 0 and last 2 hash three bytes, and last = first - 1 hashes none.
// With skip_whitespace the text runs from first to its zero byte instead, and last is not read.
void CvMarkup_Sha1Interval(const uint8_t *base, int32_t first, int32_t last, uint32_t state[5],
                           int32_t skip_whitespace) {
    CvMarkup_start_sha1(state);
    uint32_t bits = 0;
    if (!skip_whitespace) {
        const uint8_t *p = base + first;
        int64_t remaining = static_cast<int64_t>(last) - first + 1;
        if (remaining < 0)
            remaining = 0;
        // Strictly more than 64, so the finish gets 1 to 64 bytes unless the interval is empty:
        // 130 bytes give two blocks and a tail of 2.
        while (remaining > 64) {
            CvMarkup_compute_sha1(p, state);
            bits += 512;
            p += 64;
            remaining -= 64;
        }
        CvMarkup_finish_sha1(p, static_cast<int32_t>(remaining), bits, state);
        return;
    }
    uint8_t block[64];
    int32_t gathered = 0;
    for (const uint8_t *p = base + first; *p != 0; ++p) {
        if (IsSkippedSpace(*p))
            continue;
        block[gathered++] = *p;
        // A full block is compressed at once here, so 64 gathered bytes leave an empty tail with
        // bits at 512; the finish brings a 64-byte tail to the same point, so both paths give one
        // digest.
        if (gathered == 64) {
            CvMarkup_compute_sha1(block, state);
            bits += 512;
            gathered = 0;
        }
    }
    CvMarkup_finish_sha1(block, gathered, bits, state);
}
