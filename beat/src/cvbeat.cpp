// The analyser object: construction of the decoder, the pipe and the analysis thread, decoding on the
// caller's thread, the completion event, and the error texts.
#include "cvbeat/cvbeat.h"

#include "cvplatform/file_replace.h"
#include "cvplatform/utf.h"

#include <cerrno>
#include <filesystem>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <mpg123.h>

namespace {

std::filesystem::path PathOf(const char16_t *path) {
    return std::filesystem::path(cvplat::Utf16ToUtf8(std::u16string_view(path, cvplat::U16Length(path))));
}

} // namespace

CCvBeat::CCvBeat(const char16_t *audioPath, const char16_t *picturePath, bool signatureOnly)
    : m_audioPath(audioPath), m_picturePath(picturePath), m_signatureOnly(signatureOnly) {
    SetupDecoder();
    if (m_lastError != CVBEAT_ERR_NONE) {
        return;
    }
    // A stream socket rather than a pipe: writing after the reader has gone fails with EPIPE instead
    // of raising SIGPIPE in the caller's process.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pipe) < 0) {
        m_pipe[0] = m_pipe[1] = -1;
        m_lastError = CVBEAT_ERR_CREATE_PIPE;
        return;
    }
    if (m_audioPath == nullptr) {
        m_lastError = CVBEAT_ERR_OPEN;
        return;
    }
    m_audioFile = fopen(PathOf(m_audioPath).c_str(), "rb");
    if (m_audioFile == nullptr) {
        m_lastError = CVBEAT_ERR_OPEN;
        return;
    }
    if (mpg123_open_fd(m_reader, fileno(m_audioFile)) != MPG123_OK) {
        m_lastError = CVBEAT_ERR_OPEN_STREAM;
        return;
    }
    if (m_picturePath != nullptr) {
        // The picture is written beside its target and put in place when the object is destroyed, so a
        // failed analysis leaves an earlier picture as it was.
        m_pictureFile = std::make_unique<cvplat::ReplacingFileWriter>(PathOf(m_picturePath));
        std::error_code ec;
        if (!m_pictureFile->Open(ec)) {
            m_pictureFile.reset();
            m_lastError = CVBEAT_ERR_OPEN;
            return;
        }
    }
    StartThread();
}

void CCvBeat::SetupDecoder() {
    int error = MPG123_OK;
    m_pars = mpg123_new_pars(&error);
    if (m_pars == nullptr) {
        m_lastError = CVBEAT_ERR_BAD_CONFIG;
        return;
    }
    // 16-bit samples at 44.1 kHz only: streams at other rates are resampled by the decoder, so that a
    // block always spans the same time.
    const bool configured =
        mpg123_par(m_pars, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK && mpg123_fmt_none(m_pars) == MPG123_OK &&
        mpg123_fmt(m_pars, CVBEAT_RATE, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    if (configured) {
        m_reader = mpg123_parnew(m_pars, nullptr, &error);
    }
    if (m_reader == nullptr) {
        m_lastError = CVBEAT_ERR_BAD_CONFIG;
    }
}

void CCvBeat::StartThread() {
    m_threadRunning = true;
    try {
        m_thread = std::thread([this] {
            m_threadExit = CvBeatAnalysisThread(this);
            AudioReaderExit();
        });
    } catch (const std::system_error &) {
        m_threadRunning = false;
        m_lastError = CVBEAT_ERR_CREATE_THREAD;
    }
}

CCvBeat::~CCvBeat() {
    // Ending the data is how the analysis thread is asked to stop; it then ends on its own.
    CloseWriteEnd();
    JoinThread();
    if (m_pipe[0] >= 0) {
        close(m_pipe[0]);
    }
    if (m_reader != nullptr) {
        mpg123_delete(m_reader);
    }
    if (m_pars != nullptr) {
        mpg123_delete_pars(m_pars);
    }
    if (m_audioFile != nullptr) {
        fclose(m_audioFile);
    }
    if (m_pictureFile) {
        std::error_code ec;
        if (!m_pictureWritten || !m_pictureFile->Commit(ec)) {
            m_pictureFile->Abandon();
        }
    }
}

void CCvBeat::AudioReaderExit() {
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        close(m_pipe[0]);
        m_pipe[0] = -1;
        m_threadRunning = false;
        m_eventSet = true;
    }
    m_event.notify_all();
}

void CCvBeat::CloseWriteEnd() {
    if (m_pipe[1] >= 0) {
        close(m_pipe[1]);
        m_pipe[1] = -1;
    }
}

void CCvBeat::JoinThread() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CCvBeat::WritePipe(const unsigned char *data, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(m_pipe[1], data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

CVBEAT_ERR_T CCvBeat::decodeMp3() {
    // Nothing to decode after a failed construction, nor a second time.
    if (m_lastError != CVBEAT_ERR_NONE || !m_thread.joinable()) {
        return m_lastError;
    }
    // Decoded frames are gathered and sent in large pieces: one write per some hundred milliseconds of
    // audio rather than one per frame keeps the two threads from waking each other all the time.
    constexpr size_t kBatch = 65536;
    std::vector<unsigned char> batch;
    batch.reserve(2 * kBatch);
    bool readerGone = false;
    while (m_threadRunning && !readerGone) {
        off_t frame = 0;
        unsigned char *audio = nullptr;
        size_t bytes = 0;
        const int rc = mpg123_decode_frame(m_reader, &frame, &audio, &bytes);
        if (rc == MPG123_DONE) {
            break;
        }
        if (rc == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(m_reader, &rate, &channels, &encoding) != MPG123_OK || rate != CVBEAT_RATE ||
                encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2)) {
                m_lastError = CVBEAT_ERR_BAD_CONFIG;
                break;
            }
            // The blocks already in the pipe were cut for the first channel count; a stream that
            // changes it part-way is analysed up to that point.
            if (m_info.channels != 0 && m_info.channels != channels) {
                m_lastError = CVBEAT_ERR_DECODE;
                break;
            }
            m_info = {rate, channels, encoding};
            m_frame.channels = channels;
            continue;
        }
        if (rc != MPG123_OK) {
            m_lastError = CVBEAT_ERR_DECODE;
            break;
        }
        if (static_cast<uint64_t>(frame) >= m_startFrame) {
            batch.insert(batch.end(), audio, audio + bytes);
        }
        if (batch.size() >= kBatch) {
            // A failed write means the analysis has ended early (the signature alone was asked for).
            readerGone = !WritePipe(batch.data(), batch.size());
            batch.clear();
        }
    }
    if (!readerGone && !batch.empty()) {
        WritePipe(batch.data(), batch.size());
    }
    mpg123_close(m_reader);
    CloseWriteEnd();
    {
        std::unique_lock<std::mutex> hold(m_eventLock);
        m_event.wait(hold, [this] { return m_eventSet; });
        m_eventSet = false;
    }
    JoinThread();
    if (m_lastError == CVBEAT_ERR_NONE) {
        m_lastError = m_threadExit;
    }
    return m_lastError;
}

const char16_t *CCvBeat::ErrorToStr(CVBEAT_ERR_T error) {
    switch (error) {
    case CVBEAT_ERR_NONE:
        return u"No Error";
    case CVBEAT_ERR_OPEN:
        return u"Open failed";
    case CVBEAT_ERR_OPEN_STREAM:
        return u"Open input stream failed";
    case CVBEAT_ERR_CREATE_PIPE:
        return u"Create pipe failed";
    case CVBEAT_ERR_READ_PIPE:
        return u"Read pipe failed.";
    case CVBEAT_ERR_CREATE_THREAD:
        return u"Failed to create audio reader thread";
    case CVBEAT_ERR_NO_STEREO:
        return u"Required stereo not present.";
    case CVBEAT_ERR_BAD_CONFIG:
        return u"Bad configuration.";
    default:
        return u"Unknown Error";
    }
}
