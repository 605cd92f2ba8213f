// The beat picture: the nine band series drawn as colours, time running down in up to 64 picture rows
// of four pixel rows each, written as a baseline JPEG.
#include "cvbeat/cvbeat.h"

#include "cvplatform/file_replace.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <unistd.h>

#include <jpeglib.h>

namespace {

constexpr int kMaxPictureRows = 64;

// A band value of one block scaled to its maximum; above 255 at the loudest blocks, so that loud
// passages saturate. Bands that never had energy stay 0.
int32_t BandLevel(const float *series, float maximum, int32_t block) {
    if (maximum <= 0) {
        return 0;
    }
    // Half the maximum gives 177, the maximum itself 355. The value stays unclamped here so that
    // averages are taken over the full range.
    return static_cast<int32_t>(std::trunc(355.0 * series[block] / maximum));
}

uint8_t ToByte(int32_t level) {
    return static_cast<uint8_t>(std::clamp<int32_t>(level, 0, 255));
}

// Bands in the order the column's pixels take them: red, green, blue of pixel rows 1, 2 and 3.
constexpr int kColumnOrder[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};

void LevelsToBytes(const int32_t levels[CVBEAT_BANDS], int32_t divisor, uint8_t out[9]) {
    for (int i = 0; i < 9; ++i) {
        // Clamping follows the division: levels 355 and 100 average to 227, where clamping first
        // would give 177. A divisor of 0 marks a column without blocks and yields black.
        const int32_t level = divisor > 0 ? levels[kColumnOrder[i]] / divisor : 0;
        out[i] = ToByte(level);
    }
}

// The manager must stay the first member, because JpegErrorExit casts the pointer libjpeg holds
// back to the whole trap.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    jmp_buf escape;
};

// libjpeg's default handler ends the process; this jump turns an error into a false result from
// CompressRgb.
void JpegErrorExit(j_common_ptr info) {
    auto *trap = reinterpret_cast<JpegErrorTrap *>(info->err);
    longjmp(trap->escape, 1);
}

void JpegSilent(j_common_ptr, int) {}

// Kept free of objects with destructors, since a libjpeg error returns here through longjmp.
bool CompressRgb(FILE *out, int quality, int width, int height, const uint8_t *pixels) {
    jpeg_compress_struct info;
    JpegErrorTrap trap;
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JpegErrorExit;
    trap.manager.emit_message = JpegSilent;
    // The jump target must be set before the first libjpeg call that can fail.
    if (setjmp(trap.escape) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first, and the quality comes
    // after because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

// Picture row 2 covers pixel rows 8 to 11: row 8 takes the separator colour, rows 9 to 11 three
// bands each. The bytes must already be in column order, and the position is not checked against
// the picture.
void CCvBeat::DoImgColumn(CVBEAT_PICTURE_T &picture, int32_t column, int32_t row, const uint8_t bands[9]) {
    static constexpr uint8_t kSeparator[3] = {0, 145, 174};
    const size_t x = static_cast<size_t>(column) * 3;
    uint8_t *top = picture.Row(4 * row) + x;
    std::copy(kSeparator, kSeparator + 3, top);
    for (int line = 0; line < 3; ++line) {
        uint8_t *pixel = picture.Row(4 * row + 1 + line) + x;
        pixel[0] = bands[line * 3];
        pixel[1] = bands[line * 3 + 1];
        pixel[2] = bands[line * 3 + 2];
    }
}

void CCvBeat::finish(int32_t blockCount, CVBEAT_PICTURE_T &picture, const float *const series[CVBEAT_BANDS],
                     const float maxima[CVBEAT_BANDS]) {
    const int32_t n = blockCount;
    // Blocks per picture row, rounded up so that 64 rows suffice. 1000 blocks give p = 16, 63 rows
    // and a height of 252. A count of 0 would make p zero and the next line divide by it.
    const int32_t p = (n + kMaxPictureRows - 1) / kMaxPictureRows;
    const int32_t rows = (n + p - 1) / p;
    const int32_t height = 4 * rows;
    int32_t width = p;
    // Very long rows are squeezed to about 4:3. 40000 blocks give p = 625, 64 rows and a height of
    // 256, so the width becomes 341.
    if (p > 2 * height) {
        width = static_cast<int32_t>(height * 1.334);
    }
    m_rowCount = rows;
    m_timePerRow = static_cast<float>(p * static_cast<double>(CVBEAT_BLOCK_FRAMES) / CVBEAT_RATE);

    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);

    int32_t levels[CVBEAT_BANDS];
    uint8_t bytes[9];
    auto levelsOf = [&](int32_t block) {
        for (int b = 0; b < CVBEAT_BANDS; ++b) {
            // Blocks past the end count as silence, which leaves the rest of the last row black
            // below the separator.
            levels[b] = block < n ? BandLevel(series[b], maxima[b], block) : 0;
        }
    };

    int32_t block = 0;
    for (int32_t row = 0; row < rows; ++row) {
        int32_t acc = 0;
        if (width < p) {
            // Several blocks per column, averaged; the accumulator spreads p blocks over the width.
            for (int32_t column = 0; column < width; ++column) {
                int32_t sums[CVBEAT_BANDS] = {};
                int32_t count = 0;
                if (block < n) {
                    // With p = 625 and width 341, the first five columns take two blocks each and
                    // the sixth takes one. A full row uses exactly p blocks, so the next row
                    // starts on its own first block.
                    while (acc < p && block + count < n) {
                        acc += width;
                        levelsOf(block + count);
                        for (int b = 0; b < CVBEAT_BANDS; ++b) {
                            sums[b] += levels[b];
                        }
                        ++count;
                    }
                    LevelsToBytes(sums, count, bytes);
                } else {
                    // Past the data the accumulator still advances, including what a column cut
                    // short by the end left owing, so block keeps its pace.
                    while (acc < p) {
                        acc += width;
                        ++count;
                    }
                    LevelsToBytes(sums, 0, bytes);
                }
                acc -= p;
                DoImgColumn(picture, column, row, bytes);
                block += count;
            }
        } else {
            // One block over one or more columns.
            int32_t column = 0;
            // The width is either p or smaller, so here it equals p and each block fills one
            // column.
            while (column < width) {
                levelsOf(block);
                LevelsToBytes(levels, 1, bytes);
                while (acc < width && column < width) {
                    DoImgColumn(picture, column, row, bytes);
                    ++column;
                    acc += p;
                }
                acc -= width;
                ++block;
            }
        }
    }
}

bool CCvBeat::write_JPEG_file(int quality, const CVBEAT_PICTURE_T &picture) {
    if (!m_pictureFile || picture.width <= 0 || picture.height <= 0) {
        return false;
    }
    // fclose below closes the descriptor it is given, so the stream gets a duplicate and the
    // writer keeps its own for the commit in the destructor.
    const int fd = dup(m_pictureFile->Descriptor());
    if (fd < 0) {
        return false;
    }
    FILE *out = fdopen(fd, "wb");
    if (out == nullptr) {
        close(fd);
        return false;
    }
    const bool compressed = CompressRgb(out, quality, picture.width, picture.height, picture.pixels.data());
    // Buffered data may reach the file only at fclose, so its result counts as well. The
    // destructor commits the picture only if m_pictureWritten is true and abandons it otherwise.
    const bool closed = fclose(out) == 0;
    m_pictureWritten = compressed && closed;
    return m_pictureWritten;
}
