// The change log "Corvane.cvcl": one line per change of a folder or picture in the monitored folders,
// "<action> d <path>" or "<action> f <path>" with CR LF, in UTF-8. Actions are the FILE_ACTION_* numbers;
// "d" marks a folder and every removed item and old name of a rename (their kind can no longer be seen),
// "f" a file with a listed extension. After a quiet period the log is closed and the main program told
// (code 0x400), so that it can move the log aside; a log it took is started afresh.
#pragma once

#include "extension_list.h"

#include "cvplatform/dir_watcher.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/types.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

// Sends `code` to the main program; true when it answered.
bool CvWatchNotifyMain(DWORD code);

// A line of CvWatch's own debug log "cvwatch.log" in the log folder.
void CvWatchDebugLog(std::u16string_view text, std::u16string_view function, int number);

// Carries the watcher's notices to the writer; Stop ends the writer's waits at once.
class NoticeQueue {
public:
    enum class Wait { Notice, Stopped, Quiet };
    void Push(cvplat::DirNotice notice);
    void Stop();
    Wait Take(cvplat::DirNotice &notice, std::chrono::milliseconds timeout);
    // False when stopped before `duration` passed.
    bool Sleep(std::chrono::milliseconds duration);

private:
    std::mutex m_lock;
    std::condition_variable m_signal;
    std::deque<cvplat::DirNotice> m_notices;
    bool m_stopped = false;
};

class ChangeLogWriter {
public:
    // How long an item that is not yet visible is waited for, and how often.
    static constexpr std::chrono::milliseconds kRetryDelay{2000};
    static constexpr int kRetries = 5;

    ChangeLogWriter(std::filesystem::path logPath, ExtensionList extensions, std::chrono::milliseconds quietPeriod,
                    NoticeQueue &queue);
    // Writes lines until the queue stops; ends early (after its message) when the log cannot be opened.
    void Run();

private:
    bool OpenLog();
    void Handle(const cvplat::DirNotice &notice);
    // The kind letter of an added, modified or renamed item, or 0 when it gets no line.
    char KindOf(const std::filesystem::path &path);
    void WriteLine(DWORD action, char kind, const std::filesystem::path &path);
    bool HandOver();

    std::filesystem::path m_logPath;
    ExtensionList m_extensions;
    std::chrono::milliseconds m_quietPeriod;
    NoticeQueue &m_queue;
    cvplat::UniqueFd m_log;
    int m_count = 0;
    bool m_firstWait = true;
};
