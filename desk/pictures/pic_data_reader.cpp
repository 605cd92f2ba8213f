// Reading a picture file with retries while it is busy.
#include "pictures/pic_data_reader.h"

#include "cvplatform/files.h"
#include "cvplatform/retry.h"
#include "cvplatform/utf.h"
#include "res/resources.h"

#include <fcntl.h>

namespace {

constexpr std::chrono::milliseconds kBusyPause{1000};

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
        if (picture->LoadScaled(path, m_decodeWidth, m_decodeHeight, &source)) {
            m_bitmap = std::move(picture);
            m_sourceSize = source;
            m_loaded = 1;
            break;
        }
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
