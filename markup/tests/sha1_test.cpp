/*
 * Compares two ways of computing a SHA-1 digest, over a byte range in one call and block by block,
 * with reference values. For lengths 0 to 200 a Python script supplies both the standard digest
 * and one from a variant padding rule, and the library must match the variant. Fixed vectors,
 * inclusive ranges, whitespace skipping and the byte swap are tested separately.
 */
#include "cvmarkup/encodings.h"

#include <gtest/gtest.h>

#include "cvtest/support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string RunPython(const std::string &script) {
    return cvtest::RunPython(script).out;
}

// Prints the bytes in memory order, not the words as numbers, so the state must already hold the
// digest in its standard byte order.
std::string Hex(const uint32_t state[5]) {
    unsigned char bytes[20];
    std::memcpy(bytes, state, sizeof bytes);
    std::string hex;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

std::string DigestOf(const std::string &s) {
    uint32_t state[5];
    // The end index is inclusive, hence size - 1; an empty string is passed as 0 to -1.
    CvMarkup_Sha1Interval(reinterpret_cast<const uint8_t *>(s.data()), 0, static_cast<int32_t>(s.size()) - 1, state, 0);
    return Hex(state);
}

// The step interface as the callers use it: whole blocks, then the rest (0 to 63 bytes).
std::string DigestInSteps(const std::vector<uint8_t> &m) {
    uint32_t state[5];
    CvMarkup_start_sha1(state);
    // Counts the bits in whole blocks only; the finishing call gets the tail's length separately.
    // For 130 bytes that is two blocks, 1024 bits and a tail of 2.
    uint32_t bits = 0;
    size_t i = 0;
    for (; i + 64 <= m.size(); i += 64, bits += 512)
        CvMarkup_compute_sha1(m.data() + i, state);
    CvMarkup_finish_sha1(m.data() + i, static_cast<int32_t>(m.size() - i), bits, state);
    return Hex(state);
}

// The Python script builds its messages with the same formula, so both must change together.
std::vector<uint8_t> Message(size_t n) {
    std::vector<uint8_t> m(n);
    for (size_t i = 0; i < n; ++i)
        m[i] = static_cast<uint8_t>(i * 131 + 7);
    return m;
}

TEST(Sha1, MatchesTheStandardExceptForTailsOf55Bytes) {
    // Per length: the standard digest (hashlib) and the digest with the system's finishing rule, from
    // a separate small implementation that pads tails of 55 to 63 bytes over two blocks.
    const std::string ref = RunPython(R"(
import hashlib, struct
def rol(x, n): return ((x << n) | (x >> (32 - n))) & 0xffffffff
def compress(h, b):
    w = list(struct.unpack('>16I', b))
    for i in range(16, 80): w.append(rol(w[i-3] ^ w[i-8] ^ w[i-14] ^ w[i-16], 1))
    a, bb, c, d, e = h
    for i in range(80):
        if i < 20: f, k = (bb & c) | (~bb & d), 0x5A827999
        elif i < 40: f, k = bb ^ c ^ d, 0x6ED9EBA1
        elif i < 60: f, k = (bb & c) | (bb & d) | (c & d), 0x8F1BBCDC
        else: f, k = bb ^ c ^ d, 0xCA62C1D6
        a, bb, c, d, e = (rol(a, 5) + f + e + k + w[i]) & 0xffffffff, a, rol(bb, 30), c, d
    return [(x + y) & 0xffffffff for x, y in zip(h, [a, bb, c, d, e])]
def stored_sha1(m):
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    full = len(m) // 64 * 64
    for i in range(0, full, 64): h = compress(h, m[i:i+64])
    tail = m[full:] + b'\x80'
    length = struct.pack('>Q', len(m) * 8)
    if len(tail) <= 55: blocks = tail + b'\0' * (56 - len(tail)) + length
    else: blocks = tail + b'\0' * (64 - len(tail)) + b'\0' * 56 + length
    for i in range(0, len(blocks), 64): h = compress(h, blocks[i:i+64])
    return b''.join(struct.pack('>I', x) for x in h).hex()
for n in range(201):
    m = bytes((i * 131 + 7) & 0xff for i in range(n))
    print(n, hashlib.sha1(m).hexdigest(), stored_sha1(m))
)");
    std::istringstream in(ref);
    size_t n;
    std::string standard, stored;
    int lines = 0;
    // Each line holds a length, the standard digest and the variant one. Both interfaces are
    // checked against the variant.
    while (in >> n >> standard >> stored) {
        const std::vector<uint8_t> m = Message(n);
        const std::string ours = DigestOf(std::string(m.begin(), m.end()));
        EXPECT_EQ(ours, stored) << "length " << n;
        EXPECT_EQ(DigestInSteps(m), stored) << "length " << n;
        // A tail of 55 bytes, the 0x80 marker and the 8-byte length fill one block of 64 exactly,
        // which is what the standard does. The variant spills into a second block, so lengths 55,
        // 119 and 183 differ. Tails of 56 to 63 need two blocks under either rule and agree.
        if (n % 64 == 55)
            EXPECT_NE(ours, standard) << "length " << n;
        else
            EXPECT_EQ(ours, standard) << "length " << n;
        ++lines;
    }
    // Without this count, a script that failed and printed nothing would let the test pass.
    EXPECT_EQ(lines, 201);
}

TEST(Sha1, KnownVectorsAndRanges) {
    EXPECT_EQ(DigestOf(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(DigestOf("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(DigestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");

    const char *text = "abcdef";
    uint32_t state[5];
    CvMarkup_Sha1Interval(reinterpret_cast<const uint8_t *>(text), 0, 2, state, 0);
    EXPECT_EQ(Hex(state), DigestOf("abc"));
    // The same state array is reused without a reset, so each call must start the digest afresh.
    CvMarkup_Sha1Interval(reinterpret_cast<const uint8_t *>(text), 3, 5, state, 0);
    EXPECT_EQ(Hex(state), DigestOf("def"));
}

TEST(Sha1, SkippingWhitespaceStopsAtTheNul) {
    std::string spaced;
    std::string plain;
    // 300 letters span several 64-byte blocks, with a run of four whitespace characters after
    // every seventh, so skipping has to carry on across block edges.
    for (int i = 0; i < 300; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        spaced += c;
        plain += c;
        if (i % 7 == 0)
            spaced += " \r\n\t";
    }
    std::string withTail = spaced + std::string(1, '\0') + "ignored";
    uint32_t state[5];
    // With the last argument at 1, the end index 0 is not used as a limit; hashing runs up to the
    // terminator and leaves out "ignored".
    CvMarkup_Sha1Interval(reinterpret_cast<const uint8_t *>(withTail.data()), 0, 0, state, 1);
    EXPECT_EQ(Hex(state), DigestOf(plain));
    // Index 1 falls on the whitespace right after the first letter, so the first byte hashed is
    // 'b'.
    CvMarkup_Sha1Interval(reinterpret_cast<const uint8_t *>(withTail.data()), 1, 0, state, 1);
    EXPECT_EQ(Hex(state), DigestOf(plain.substr(1)));
}

TEST(Sha1, SwapReversesEachWord) {
    uint32_t state[5] = {0x01020304u, 0xA0B0C0D0u, 0, 0xFFu, 0x12345678u};
    // Works in place on each word by itself: 0x000000FF becomes 0xFF000000, and the order of the
    // words stays the same.
    CvMarkup_swap_sha1(state);
    EXPECT_EQ(state[0], 0x04030201u);
    EXPECT_EQ(state[1], 0xD0C0B0A0u);
    EXPECT_EQ(state[3], 0xFF000000u);
    EXPECT_EQ(state[4], 0x78563412u);
}

} // namespace
