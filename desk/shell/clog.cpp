// CLog: dated UTF-16 lines appended to a log file.
#include "shell/clog.h"

#include "cvmarkup/dates.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The log's dates are in a fixed zone, five hours behind UTC, whatever the computer's zone.
constexpr int kLogZoneHours = -5;

// Low byte first whatever the machine's byte order: U+0041 becomes 41 00. Surrogate pairs pass
// through as two units, and no byte order mark is added.
std::string Utf16LeBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

} // namespace

// The lock is held to the end because the date buffer, the last write time and the lazily filled
// folder are shared by all callers.
BOOL CLog::Write(const char16_t *file, const char16_t *text, const char16_t *function, int number) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lastWrite = CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0);
    if (!file || !*file || !text || !*text)
        return FALSE;
    if (m_logFolder.empty())
        m_logFolder = cvplat::LogFolder();
    const std::filesystem::path path = m_logFolder / cvplat::Utf16ToUtf8(file);
    // O_APPEND moves each write to the current end of the file, even when another process has
    // added to it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return FALSE;
    CvMarkup_MakeDateW(m_lastWrite, CV_DATE_SLASHED_12H, m_date, 128, kLogZoneHours, 0);
    // Text "Saved", function "Run" and number 7 give "<date> - Saved.", a tab, "[Run]", a tab and
    // "[7]".
    std::u16string line = std::u16string(m_date) + u" - " + text + u".\t[";
    if (function)
        line += std::u16string(function) + u"]\t[";
    line += cvplat::Utf8ToUtf16(std::to_string(number)) + u"]\n";
    const std::string bytes = Utf16LeBytes(line);
    const bool written = cvplat::WriteAll(fd, bytes.data(), bytes.size());
    ::close(fd);
    return written ? TRUE : FALSE;
}
