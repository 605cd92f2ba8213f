// The folder monitor: watches every folder of the monitored-folder list "Corvane.cvml" (written by the
// main program, one path per line) with its subtree, and keeps the change log of change_log_writer.h.
// It runs one pass after another on its own thread: a pass reads the list, watches its folders and runs
// the log's writer until the monitor stops or is asked to reload, which starts the next pass.
#pragma once

#include "extension_list.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

class CvWatchMonitor {
public:
    // At most this many listed folders are watched.
    static constexpr std::size_t kMaxFolders = 4096;

    CvWatchMonitor(std::filesystem::path userDataFolder, std::chrono::milliseconds quietPeriod);
    ~CvWatchMonitor();
    CvWatchMonitor(const CvWatchMonitor &) = delete;
    CvWatchMonitor &operator=(const CvWatchMonitor &) = delete;

    // Starts the monitor thread; false when it runs already.
    bool Start(ExtensionList extensions);
    // Ends the current pass; the next one reads the list again and logs with these extensions.
    void Reload(ExtensionList extensions);
    // Ends the watches and joins the threads.
    void Stop();

    bool IsRunning() const;
    // The folders the current pass watches.
    std::vector<std::filesystem::path> WatchedFolders() const;
    // How many passes have set up their watches (also with none) since the start.
    unsigned PassCount() const;

private:
    void CvWatchMonitorThread();
    void RunPass(const ExtensionList &extensions);
    std::vector<std::filesystem::path> ReadFolderList() const;
    // Waits until the monitor stops or is asked to reload; true when it stops. The request stays set.
    bool WaitForAbortOrReload();

    const std::filesystem::path m_userDataFolder;
    const std::chrono::milliseconds m_quietPeriod;
    mutable std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_abort = false;
    bool m_reload = false;
    bool m_running = false;
    unsigned m_passes = 0;
    ExtensionList m_extensions;
    std::vector<std::filesystem::path> m_watched;
    std::thread m_thread;
};
