// Reading a picture file with retries while it is busy.
#include "pictures/pic_data_reader.h"

#include "pictures/embedded_preview.h"

#include "cvplatform/files.h"
#include "cvplatform/retry.h"
#include "cvplatform/utf.h"
#include "res/resources.h"

#include <fcntl.h>

namespace {

constexpr std::chrono::milliseconds kBusyPause{1000};

// The embedded preview decoded, when it decodes and, unless any preview will do, is at least the wanted size
// and shows the picture's own shape (a camera may letterbox its preview).
bool LoadPreview(const std::u16string &path, SIZE source, int width, int height, bool anySize,
                 cvgui::Picture &picture) {
    const std::vector<std::uint8_t> bytes = ReadEmbeddedPreview(path);
    if (bytes.empty() || !picture.LoadFromMemory(bytes.data(), bytes.size()))
        return false;
    if (anySize)
        return true;
    const int w = picture.GetWidth(), h = picture.GetHeight();
    const bool sameShape =
        source.cx > 0 && source.cy > 0 &&
        std::abs(std::int64_t{w} * source.cy - std::int64_t{h} * source.cx) * 50 <= std::int64_t{h} * source.cx;
    return w >= width && h >= height && sameShape;
}

} // namespace

CPicDataReader::CPicDataReader() : m_fallback(cvres::LoadBitmap(IDB_NO_PICTURE)) {}

BOOL CPicDataReader::Read(const std::u16string &path) {
    CFileDataReader::Read(path);
    m_loaded = 0;
    m_bitmap.reset();
    m_sourceSize = SIZE{0, 0};
    m_attempts = 0;
    const std::filesystem::path file(cvplat::Utf16ToUtf8(path));
    while (m_attempts < kAttempts) {
        ++m_attempts;
        // Linux has no share modes: a writer of ours holds the file's gate, so the gate tells whether the
        // file is still being written before the decoder reads it.
        if (!cvplat::FileGateIsFree(file, O_RDONLY)) {
            if (GetLastError() != ERROR_SHARING_VIOLATION)
                break;
            if (m_attempts < kAttempts)
                cvplat::CurrentRetryClock().Pause(kBusyPause);
            continue;
        }
        auto picture = std::make_unique<cvgui::Picture>();
        SIZE source{0, 0};
        bool loaded = false;
        // A small picture wanted: a camera's preview large enough spares decoding the whole picture.
        if (m_decodeWidth > 0 && m_decodeHeight > 0) {
            const QSize size = cvgui::ReadPictureSize(path);
            source = SIZE{size.width(), size.height()};
            loaded = size.isValid() && LoadPreview(path, source, m_decodeWidth, m_decodeHeight, false, *picture);
        }
        if (!loaded)
            loaded = picture->LoadScaled(path, m_decodeWidth, m_decodeHeight, &source);
        // Too large to decode: its preview, whatever its size, is the only picture of it there is.
        const bool tooLarge = std::int64_t{source.cx} * source.cy > cvgui::kMaxDecodePixels;
        if (!loaded && tooLarge)
            loaded = LoadPreview(path, source, 0, 0, true, *picture);
        if (loaded) {
            m_bitmap = std::move(picture);
            m_sourceSize = source;
            m_loaded = 1;
            break;
        }
        if (tooLarge)
            break;
    }
    return m_loaded;
}

std::unique_ptr<cvgui::Picture> CPicDataReader::GetBitmap() {
    if (m_loaded && m_bitmap)
        return std::move(m_bitmap);
    if (m_fallback.isNull())
        return nullptr;
    return std::make_unique<cvgui::Picture>(m_fallback);
}
