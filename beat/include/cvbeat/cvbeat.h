// CvBeat, the audio analyser: decodes an MP3 file, measures nine band energies per block of 512 sample
// frames, and derives from them the tempo, a 64-bit audio signature and the beat picture (a JPEG).
// The caller's thread decodes into a pipe; a second thread started by the object reads and analyses.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#define CVBEAT_API __attribute__((visibility("default")))

typedef int32_t CVBEAT_ERR_T;
enum : CVBEAT_ERR_T {
    CVBEAT_ERR_NONE = 0,
    CVBEAT_ERR_OPEN = 1,
    CVBEAT_ERR_OPEN_STREAM = 2,
    CVBEAT_ERR_CREATE_PIPE = 3,
    CVBEAT_ERR_READ_PIPE = 4,
    CVBEAT_ERR_CREATE_THREAD = 5,
    CVBEAT_ERR_NO_STEREO = 6,
    CVBEAT_ERR_BAD_CONFIG = 7,
    CVBEAT_ERR_DECODE = 8,
};

// Number of band series and the fixed geometry of one analysis block.
constexpr int CVBEAT_BANDS = 9;
constexpr int CVBEAT_BLOCK_FRAMES = 512;
// Every stream is decoded at this rate, so blocks, tempo and picture rows mean the same time for all files.
constexpr int CVBEAT_RATE = 44100;

// The decoder's output as the analysis needs it: the channel count of the decoded samples (0 until the
// first frame has been decoded). The decoder thread writes it before the first samples enter the pipe.
struct CVBEAT_FRAME_T {
    std::atomic<int32_t> channels{0};
};

// Output format reported by the decoder.
struct CVBEAT_AUDIO_INFO_T {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
};

// The beat picture: height rows of width RGB pixels, top row first.
struct CVBEAT_PICTURE_T {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    uint8_t *Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3; }
    const uint8_t *Row(int32_t y) const {
        return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
    }
};

struct mpg123_handle_struct;
struct mpg123_pars_struct;
namespace cvplat {
class ReplacingFileWriter;
}

class CVBEAT_API CCvBeat {
public:
    // The paths are kept, not copied: they must outlive the object. Failures are recorded in the last
    // error; callers check GetLastError before decodeMp3.
    CCvBeat(const char16_t *audioPath, const char16_t *picturePath, bool signatureOnly);
    // Stops the analysis thread by ending its data and joins it; puts the beat picture in place.
    ~CCvBeat();
    CCvBeat(const CCvBeat &) = delete;
    CCvBeat &operator=(const CCvBeat &) = delete;

    // Decodes the whole file into the pipe and waits for the analysis to end. Returns the last error:
    // 0 when the file was decoded and analysed, else the first failure of the decoder or the analysis.
    CVBEAT_ERR_T decodeMp3();

    CVBEAT_ERR_T GetLastError() const { return m_lastError; }
    static const char16_t *ErrorToStr(CVBEAT_ERR_T error);

    float GetBpm() const { return m_bpm; }
    void SetBpm(float bpm) { m_bpm = bpm; }
    int64_t GetSignature() const { return m_signature; }
    // Records the signature; returns true when only the signature was asked for.
    bool SetSignature(int64_t signature) {
        m_signature = signature;
        return m_signatureOnly;
    }
    int32_t GetRowCount() const { return m_rowCount; }
    float GetTimePerRow() const { return m_timePerRow; }
    uint32_t GetDuration() const { return m_duration; }
    void SetDuration(uint32_t duration) { m_duration = duration; }
    CVBEAT_FRAME_T *GetFrame() { return &m_frame; }
    int AudioReaderPipe() const { return m_pipe[0]; }
    // What the analysis thread does last: close the pipe's read end and set the completion event.
    void AudioReaderExit();

    // Signal processing of one block. A and B are 512 signed 16-bit samples.
    // Symmetric Hamming window of 512 points; the table holds the first half.
    static const std::array<double, 256> hamming_512;
    static void apply_hamming512(const int16_t *a, const int16_t *b, double *out1024);
    static void apply_hamming512_mono(const int16_t *a, double *out512);
    static void combine_quadrature_512(double *data1024);
    // In-place forward complex FFT of 256 interleaved values, and its bit-reversal permutation.
    static void FFT_256(double *data512);
    static void mapped_reorder_256(double *data512);
    // In-place forward FFT of 512 real samples into the packed spectrum: element 0 the DC term, element 1
    // the Nyquist term, elements 2k and 2k+1 the real and imaginary parts of bin k (1..255).
    static void realFFT_512(double *data512);
    // Band energies of one block; mode 1 combines two channels, mode 3 takes B alone. 0, or -1 for an
    // edge outside 0..256 or an unknown mode.
    static int vspectrum512(const int16_t *a, const int16_t *b, const int *edges, int bands, int crossfade, int mode,
                            double *values);
    static void vfind_components(const double *spectrum, const int *edges, int bands, int crossfade, double *values);
    static void find_components(const double *spectrum, int lowEdge, int highEdge, int crossfade, double *values3);
    static double normalize(double a, double b);

    // Beat picture: lays out the band series of `blockCount` blocks (more than 512), records the row count
    // and time per row, and draws the picture.
    void finish(int32_t blockCount, CVBEAT_PICTURE_T &picture, const float *const series[CVBEAT_BANDS],
                const float maxima[CVBEAT_BANDS]);
    // Writes one column of one picture row; bands in the order 0, 3, 6, 1, 4, 7, 2, 5, 8.
    static void DoImgColumn(CVBEAT_PICTURE_T &picture, int32_t column, int32_t row, const uint8_t bands[9]);
    // Compresses the picture as a baseline JPEG into the picture file. False when it could not.
    bool write_JPEG_file(int quality, const CVBEAT_PICTURE_T &picture);

private:
    static int CvBeatAnalysisThread(CCvBeat *beat);
    void SetupDecoder();
    void StartThread();
    bool WritePipe(const unsigned char *data, size_t size);
    void CloseWriteEnd();
    void JoinThread();

    std::unique_ptr<cvplat::ReplacingFileWriter> m_pictureFile;
    FILE *m_audioFile = nullptr;
    const char16_t *m_audioPath;
    const char16_t *m_picturePath;
    uint32_t m_duration = 0;
    uint32_t m_startFrame = 0;
    float m_bpm = 0;
    int32_t m_rowCount = 0;
    float m_timePerRow = 0;
    CVBEAT_ERR_T m_lastError = CVBEAT_ERR_NONE;
    std::thread m_thread;
    std::atomic<bool> m_threadRunning{false};
    std::atomic<int32_t> m_threadExit{0};
    std::mutex m_eventLock;
    std::condition_variable m_event;
    bool m_eventSet = false;
    bool m_pictureWritten = false;
    int m_pipe[2] = {-1, -1};
    CVBEAT_AUDIO_INFO_T m_info;
    mpg123_pars_struct *m_pars = nullptr;
    mpg123_handle_struct *m_reader = nullptr;
    bool m_signatureOnly;
    int64_t m_signature = 0;
    CVBEAT_FRAME_T m_frame;
};
