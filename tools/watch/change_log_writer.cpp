// The change-log writer of one monitoring pass.
#include "change_log_writer.h"

#include "shell/clog.h"

#include "cvplatform/ipc.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The main program moves the log aside inside its handler; a minute covers a busy program.
constexpr DWORD kNotifyTimeoutMs = 60000;

void ShowWorkerMessage(const std::string &text, std::u16string caption = {}) {
    cvgui::MessageBoxNoWait(nullptr, cvplat::Utf8ToUtf16(text), std::move(caption), MB_OK | MB_ICONERROR);
}

} // namespace

bool CvWatchNotifyMain(DWORD code) {
    cvplat::CopyDataRecord record;
    record.code = code;
    return cvplat::SendCopyData("cvdesk", record, kNotifyTimeoutMs) != FALSE;
}

void CvWatchDebugLog(std::u16string_view text, std::u16string_view function, int number) {
    static CLog log;
    const std::u16string line(text);
    const std::u16string name(function);
    log.Write(u"cvwatch.log", line.c_str(), name.c_str(), number);
}

void NoticeQueue::Push(cvplat::DirNotice notice) {
    {
        std::lock_guard lock(m_lock);
        m_notices.push_back(std::move(notice));
    }
    m_signal.notify_all();
}

void NoticeQueue::Stop() {
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
    }
    m_signal.notify_all();
}

NoticeQueue::Wait NoticeQueue::Take(cvplat::DirNotice &notice, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    if (!m_signal.wait_for(lock, timeout, [this] { return m_stopped || !m_notices.empty(); }))
        return Wait::Quiet;
    if (m_stopped)
        return Wait::Stopped;
    notice = std::move(m_notices.front());
    m_notices.pop_front();
    return Wait::Notice;
}

bool NoticeQueue::Sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_lock);
    return !m_signal.wait_for(lock, duration, [this] { return m_stopped; });
}

ChangeLogWriter::ChangeLogWriter(fs::path logPath, ExtensionList extensions, std::chrono::milliseconds quietPeriod,
                                 NoticeQueue &queue)
    : m_logPath(std::move(logPath)), m_extensions(std::move(extensions)), m_quietPeriod(quietPeriod), m_queue(queue) {}

bool ChangeLogWriter::OpenLog() {
    m_log.Reset(::open(m_logPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    return m_log.IsOpen();
}

void ChangeLogWriter::Run() {
    if (!OpenLog()) {
        ShowWorkerMessage("Corvane Media Detector Can't open file " + m_logPath.string() +
                          ", error = " + std::to_string(errno));
        return;
    }
    struct stat info {};
    if (::fstat(m_log.Get(), &info) == 0 && info.st_size > 0)
        m_count = 1;
    for (;;) {
        cvplat::DirNotice notice;
        switch (m_queue.Take(notice, m_quietPeriod)) {
        case NoticeQueue::Wait::Stopped:
            return;
        case NoticeQueue::Wait::Notice:
            Handle(notice);
            break;
        case NoticeQueue::Wait::Quiet:
            if (m_count > 0 || m_firstWait) {
                m_firstWait = false;
                // Closed while the main program may move it aside.
                m_log.Reset();
                if (!HandOver())
                    return;
            }
            break;
        }
    }
}

void ChangeLogWriter::Handle(const cvplat::DirNotice &notice) {
    if (notice.kind == cvplat::DirNoticeKind::Rescan) {
        CvWatchDebugLog(u"Changes were lost below " + cvplat::Utf8ToUtf16(notice.folder.string()), u"Handle", 0);
        return;
    }
    if (notice.kind == cvplat::DirNoticeKind::Error) {
        CvWatchDebugLog((notice.watchEnded ? u"The watch ended below " : u"A watch failed below ") +
                            cvplat::Utf8ToUtf16(notice.folder.string()),
                        u"Handle", static_cast<int>(notice.error));
        return;
    }
    const fs::path path = notice.folder / notice.name;
    // A record ends at its line break: a name holding one would end it early and make the rest a record
    // of its own. Such a change is left out, and the debug log names neither the path nor the name.
    if (path.native().find_first_of("\r\n") != std::string::npos) {
        CvWatchDebugLog(u"Skipped a change whose path holds a line break", u"Handle", static_cast<int>(notice.action));
        return;
    }
    if (notice.action == FILE_ACTION_REMOVED || notice.action == FILE_ACTION_RENAMED_OLD_NAME) {
        WriteLine(notice.action, 'd', path);
        return;
    }
    if (const char kind = KindOf(path))
        WriteLine(notice.action, kind, path);
}

char ChangeLogWriter::KindOf(const fs::path &path) {
    // An item being copied in may not be visible yet when its notice arrives.
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    for (int retry = 0; !fs::exists(status) && retry < kRetries; ++retry) {
        if (!m_queue.Sleep(kRetryDelay))
            return 0;
        status = fs::symlink_status(path, ec);
    }
    if (!fs::exists(status))
        return 0;
    if (fs::is_directory(status))
        return 'd';
    // Only a regular file (or a link to one) is a media file: a named pipe named like a picture is none,
    // and the program that reads the log would open it.
    if (!fs::is_regular_file(fs::status(path, ec)))
        return 0;
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && IsListedExtension(std::string_view(name).substr(dot + 1), m_extensions) ? 'f'
                                                                                                               : 0;
}

void ChangeLogWriter::WriteLine(DWORD action, char kind, const fs::path &path) {
    const std::string line = std::to_string(action) + ' ' + kind + ' ' + path.string() + "\r\n";
    ++m_count;
    if (!cvplat::WriteAll(m_log.Get(), line.data(), line.size()))
        ShowWorkerMessage("Corvane Media Detector failed to update the changelog. Error " + std::to_string(errno) +
                          ".");
}

bool ChangeLogWriter::HandOver() {
    CvWatchNotifyMain(cvplat::kCopyDataChangeLogReady);
    std::error_code ec;
    const bool taken = !fs::exists(m_logPath, ec);
    if (!OpenLog()) {
        ShowWorkerMessage("Unable to open the changelog file.", u"Corvane");
        return false;
    }
    struct stat info {};
    if (taken)
        m_count = 0;
    else if (::fstat(m_log.Get(), &info) == 0 && info.st_size > 0)
        m_count = 1;
    return true;
}
