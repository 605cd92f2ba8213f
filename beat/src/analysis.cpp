// The analysis thread: reads the decoded samples block by block from the pipe, measures the band
// energies, takes the signature once, and at the end derives the tempo and draws the beat picture.
#include "analysis.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

constexpr size_t kSeriesStart = 20000;

// The pipe's data taken in large reads and handed out in blocks of exact size, so that a block never
// depends on how the stream happened to be split, and so that few reads serve many blocks.
class BlockReader {
public:
    explicit BlockReader(int fd) : fd_(fd) {}

    // Fills `size` bytes unless the data ends first. Returns the bytes given, or -1 on a read failure.
    ssize_t Read(unsigned char *out, size_t size) {
        size_t got = 0;
        while (got < size) {
            if (pos_ == len_ && !Refill()) {
                break;
            }
            const size_t take = std::min(size - got, len_ - pos_);
            std::memcpy(out + got, buffer_ + pos_, take);
            pos_ += take;
            got += take;
        }
        return failed_ && got == 0 ? -1 : static_cast<ssize_t>(got);
    }

private:
    bool Refill() {
        while (!failed_) {
            const ssize_t r = read(fd_, buffer_, sizeof buffer_);
            if (r > 0) {
                pos_ = 0;
                len_ = static_cast<size_t>(r);
                return true;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            failed_ = r < 0;
            return false;
        }
        return false;
    }

    int fd_;
    unsigned char buffer_[65536];
    size_t pos_ = 0;
    size_t len_ = 0;
    bool failed_ = false;
};

int16_t SampleAt(const unsigned char *bytes, size_t index) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8));
}

} // namespace

int CCvBeat::CvBeatAnalysisThread(CCvBeat *beat) {
    using namespace cvbeat;
    // Everything the analysis works on belongs to this run, so analyses in parallel stay apart.
    std::vector<float> series[CVBEAT_BANDS];
    for (auto &s : series) {
        s.reserve(kSeriesStart);
    }
    float maxima[CVBEAT_BANDS] = {};
    int32_t blocks = 0;
    int exitCode = CVBEAT_ERR_NONE;
    bool signatureKnown = false;
    bool stopAfterSignature = false;
    int countedBlocks = 0;
    unsigned char buffer[CVBEAT_BLOCK_FRAMES * 4];
    auto reader = std::make_unique<BlockReader>(beat->AudioReaderPipe());
    int16_t a[CVBEAT_BLOCK_FRAMES] = {};
    int16_t b[CVBEAT_BLOCK_FRAMES] = {};

    for (;;) {
        // A block is 512 sample frames whatever the channel count. The channel count is known only once
        // data has arrived, so a mono block's worth is read first and a stereo block is topped up.
        const ssize_t first = reader->Read(buffer, CVBEAT_BLOCK_FRAMES * 2);
        if (first <= 0) {
            if (first < 0) {
                exitCode = CVBEAT_ERR_READ_PIPE;
            }
            break;
        }
        const int channels = beat->GetFrame()->channels.load();
        if (channels != 1 && channels != 2) {
            exitCode = CVBEAT_ERR_NO_STEREO;
            break;
        }
        ssize_t got = first;
        if (channels == 2 && got == CVBEAT_BLOCK_FRAMES * 2) {
            const ssize_t more = reader->Read(buffer + got, CVBEAT_BLOCK_FRAMES * 2);
            if (more < 0) {
                exitCode = CVBEAT_ERR_READ_PIPE;
                break;
            }
            got += more;
        }
        const size_t frames = static_cast<size_t>(got) / (2 * static_cast<size_t>(channels));
        std::fill(std::begin(a), std::end(a), 0);
        std::fill(std::begin(b), std::end(b), 0);
        for (size_t i = 0; i < frames; ++i) {
            if (channels == 2) {
                a[i] = SampleAt(buffer, 2 * i);
                b[i] = SampleAt(buffer, 2 * i + 1);
            } else {
                a[i] = SampleAt(buffer, i);
            }
        }
        const int16_t *second = channels == 2 ? b : nullptr;

        if (!signatureKnown && SignatureTestValue(a, second) != 0 && ++countedBlocks == 6) {
            signatureKnown = true;
            if (beat->SetSignature(ComputeSignature(a, second))) {
                stopAfterSignature = true;
                break;
            }
        }

        double values[CVBEAT_BANDS];
        beat->vspectrum512(a, channels == 2 ? b : a, kBandEdges, CVBEAT_BANDS, kCrossfade, channels == 2 ? 1 : 3,
                           values);
        for (int k = 0; k < CVBEAT_BANDS; ++k) {
            const float value = static_cast<float>(values[k]);
            maxima[k] = std::max(maxima[k], value);
            series[k].push_back(value);
        }
        ++blocks;
    }

    if (!stopAfterSignature && blocks > 512) {
        beat->SetBpm(ComputeTempo(series, blocks));
        const float *columns[CVBEAT_BANDS];
        for (int k = 0; k < CVBEAT_BANDS; ++k) {
            columns[k] = series[k].data();
        }
        CVBEAT_PICTURE_T picture;
        beat->finish(blocks, picture, columns, maxima);
        beat->write_JPEG_file(99, picture);
    }
    return exitCode;
}
