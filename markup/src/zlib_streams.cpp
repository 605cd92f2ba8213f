// One-call zlib compression and decompression of whole buffers.
#include "cvmarkup/encodings.h"

#include "cvplatform/lasterror.h"

#include <zlib.h>

// Packs and unpacks whole buffers with a single zlib call each, in zlib format rather than gzip.
// Packing returns the size, or 0xFFFFFFFF when zlib cannot start; unpacking returns 0 on most
// failures and tells the cause through the last error.
uint32_t CvMarkup_gzip(const uint8_t *data, uint32_t n, uint8_t *out) {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return 0xFFFFFFFFu;
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = n;
    z.next_out = out;
    // The room equals the input size, so data that would grow gives 0.
    z.avail_out = n;
    const int rc = deflate(&z, Z_FINISH);
    const uint32_t produced = static_cast<uint32_t>(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? produced : 0;
}

uint32_t CvMarkup_gunzip(const uint8_t *data, uint32_t n, uint8_t *out, uint32_t size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = n;
    z.next_out = out;
    z.avail_out = size;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const uint32_t produced = static_cast<uint32_t>(z.total_out);
    inflateEnd(&z);
    if (rc == Z_STREAM_END) {
        SetLastError(ERROR_SUCCESS);
        return produced;
    }
    if (rc < 0 && rc != Z_BUF_ERROR) {
        SetLastError(CV_ERROR_INVALID_DATA);
        return 0;
    }
    // The stream has not ended: either the room is full, or the input stopped short of the stream's end.
    if (z.avail_out == 0) {
        SetLastError(ERROR_MORE_DATA);
    } else {
        SetLastError(CV_ERROR_INVALID_DATA);
    }
    // Z_OK with a full buffer returns the part unpacked so far, together with ERROR_MORE_DATA.
    return rc == Z_BUF_ERROR ? 0 : produced;
}
