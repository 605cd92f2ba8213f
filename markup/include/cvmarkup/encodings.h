// SHA-1 with a step-by-step interface, the system's base64 form and one-call zlib streams. Digests and
// base64 texts are stored in vocabulary files, settings and media files, so their exact output is part
// of those formats (including where it departs from the published standards, see below).
#pragma once

#include "cvmarkup/export.h"

#include <stdint.h>

// Sets the five initial chaining values.
CVMARKUP_API void CvMarkup_start_sha1(uint32_t state[5]);
// One compression of a 64-byte block.
CVMARKUP_API void CvMarkup_compute_sha1(const uint8_t block[64], uint32_t state[5]);
// Pads and compresses the tail (0 to 64 bytes; bits_so_far counts the bits already compressed) and
// reverses the byte order of each word, so that state holds the 20-byte digest in memory order.
// A tail of 55 bytes is padded over two blocks: the digest of a message whose length modulo 64 is 55
// differs from standard SHA-1 (stored vocabulary digests depend on it); all other lengths agree.
CVMARKUP_API void CvMarkup_finish_sha1(const uint8_t *tail, int32_t tail_length, uint32_t bits_so_far,
                                       uint32_t state[5]);
// The same with the full 64-bit bit count, for messages of 512 MiB and more (the 32-bit form above wraps).
CVMARKUP_API void CvMarkup_finish_sha1_64(const uint8_t *tail, int32_t tail_length, uint64_t bits_so_far,
                                          uint32_t state[5]);
CVMARKUP_API void CvMarkup_swap_sha1(uint32_t state[5]);
// Digest of base[first..last] (both included); with skip_whitespace, of the bytes from base[first] up
// to the first NUL without space, CR, LF and TAB (last is then not used).
CVMARKUP_API void CvMarkup_Sha1Interval(const uint8_t *base, int32_t first, int32_t last, uint32_t state[5],
                                        int32_t skip_whitespace);

// The system's base64 form: the last 1 to 3 bytes give 2 to 4 characters and exactly one '=' always
// follows ("TQ=", "TWE=", "TWFu=", "=" for nothing). With groups_per_line, a line feed and `tabs` TABs
// follow every groups_per_line full groups (not the last group). out needs 4 characters per 3 bytes,
// the line breaks, and 3 more. Returns the characters written, the '=' included, the NUL not.
CVMARKUP_API int32_t CvMarkup_ToBase64(const uint8_t *data, uint32_t n, char *out, uint32_t groups_per_line,
                                       uint32_t tabs);
// Reads the own form and the padded standard form, skipping any other characters; a text without any
// '=' gives 0. Writes at most size bytes and returns the bytes decoded (a full out means it may not
// all have fitted).
CVMARKUP_API uint32_t CvMarkup_FromBase64(const char *text, uint8_t *out, uint32_t size);

// zlib stream (RFC 1950, no gzip header) at the default level into out, which has room for n bytes (the
// input's length). Returns the compressed size, 0 when the stream does not fit, 0xFFFFFFFF when the
// compressor cannot start.
CVMARKUP_API uint32_t CvMarkup_gzip(const uint8_t *data, uint32_t n, uint8_t *out);

// Thread's last error after CvMarkup_gunzip when the stream is damaged or its input ends early.
#define CV_ERROR_INVALID_DATA 13u

// Inflates a zlib stream in one call into at most size bytes and returns the bytes produced, 0 on a
// stream error. Whether the result is complete is told by the thread's last error (GetLastError):
// ERROR_SUCCESS when the stream ended, ERROR_MORE_DATA (234) when the room ran out first (the bytes
// produced are the first `size` bytes of the result), CV_ERROR_INVALID_DATA when the stream is damaged
// or its input ends before the stream does.
CVMARKUP_API uint32_t CvMarkup_gunzip(const uint8_t *data, uint32_t n, uint8_t *out, uint32_t size);
