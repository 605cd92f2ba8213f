// The monitor thread and its passes.
#include "folder_monitor.h"

#include "change_log_writer.h"

#include "cvplatform/dir_watcher.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs a thread that makes one pass after another, each with a newly read folder list, a watcher
// and a notice queue. Watch callbacks push notices into the queue, and a writer thread, started
// when at least one folder is watched, takes them out. Reload and Stop set flags under m_lock and
// signal; the wait inside the pass sees them and ends it. A reload then leads to another pass, an
// abort to the end of the thread.
constexpr char kFolderList[] = "Corvane.cvml";
constexpr char kChangeLog[] = "Corvane.cvcl";

constexpr DWORD kWatchFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

// Removes the temporary copy of the list on every way out of the reading.
struct RemoveOnExit {
    std::string path;
    ~RemoveOnExit() {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// Copies the list into a temporary file beside it, so that the main program may rewrite the list while
// it is read.
bool CopyList(const fs::path &list, int target) {
    cvplat::UniqueFd source(::open(list.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.IsOpen())
        return false;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(source.Get(), buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!cvplat::WriteAll(target, buffer, static_cast<std::size_t>(got)))
            return false;
    }
}

} // namespace

CvWatchMonitor::CvWatchMonitor(fs::path userDataFolder, std::chrono::milliseconds quietPeriod)
    : m_userDataFolder(std::move(userDataFolder)), m_quietPeriod(quietPeriod) {}

CvWatchMonitor::~CvWatchMonitor() {
    Stop();
}

bool CvWatchMonitor::Start(ExtensionList extensions) {
    std::lock_guard lock(m_lock);
    // The thread stays joinable until Stop has joined it; after that, Start works again with both
    // flags cleared.
    if (m_thread.joinable())
        return false;
    m_extensions = std::move(extensions);
    m_abort = m_reload = false;
    m_running = true;
    m_thread = std::thread([this] { CvWatchMonitorThread(); });
    return true;
}

void CvWatchMonitor::Reload(ExtensionList extensions) {
    {
        std::lock_guard lock(m_lock);
        m_extensions = std::move(extensions);
        m_reload = true;
    }
    m_signal.notify_all();
}

void CvWatchMonitor::Stop() {
    {
        std::lock_guard lock(m_lock);
        m_abort = true;
    }
    m_signal.notify_all();
    // Joined without m_lock, since the thread needs that lock to leave its wait and to clear
    // m_running; holding it here would deadlock. The joinable test lets the destructor follow an
    // earlier Stop.
    if (m_thread.joinable())
        m_thread.join();
}

bool CvWatchMonitor::IsRunning() const {
    std::lock_guard lock(m_lock);
    return m_running;
}

std::vector<fs::path> CvWatchMonitor::WatchedFolders() const {
    std::lock_guard lock(m_lock);
    return m_watched;
}

unsigned CvWatchMonitor::PassCount() const {
    std::lock_guard lock(m_lock);
    return m_passes;
}

bool CvWatchMonitor::WaitForAbortOrReload() {
    std::unique_lock lock(m_lock);
    m_signal.wait(lock, [this] { return m_abort || m_reload; });
    return m_abort;
}

void CvWatchMonitor::CvWatchMonitorThread() {
    for (;;) {
        ExtensionList extensions;
        {
            std::lock_guard lock(m_lock);
            // Cleared under the same lock as the copy: an earlier Reload is covered by this copy,
            // a later one sets the flag again and ends the coming pass.
            m_reload = false;
            extensions = m_extensions;
        }
        RunPass(extensions);
        // After a pass with watches, the request that ended it is still set and this returns at
        // once. After a pass without any, the thread sleeps here.
        if (WaitForAbortOrReload())
            break;
    }
    std::lock_guard lock(m_lock);
    m_running = false;
}

std::vector<fs::path> CvWatchMonitor::ReadFolderList() const {
    const fs::path list = m_userDataFolder / kFolderList;
    std::string copy = (m_userDataFolder / "SwdXXXXXX").string();
    // mkstemp writes the chosen name over the XXXXXX in copy, so the steps below use the real
    // path.
    cvplat::UniqueFd target(::mkstemp(copy.data()));
    if (!target.IsOpen())
        return {};
    RemoveOnExit remove{copy};
    if (!CopyList(list, target.Get()))
        return {};
    target.Reset();

    std::ifstream in(copy, std::ios::binary);
    if (!in) {
        cvgui::MessageBoxNoWait(nullptr,
                                cvplat::Utf8ToUtf16("Corvane Media Detector Can't open temp file " + copy +
                                                    ", error = " + std::to_string(errno)),
                                {}, MB_OK | MB_ICONERROR);
        return {};
    }
    std::vector<fs::path> folders;
    for (std::string line; std::getline(in, line);) {
        // getline takes off only the LF, so a CR LF line still ends in CR here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            folders.emplace_back(line);
    }
    return folders;
}

void CvWatchMonitor::RunPass(const ExtensionList &extensions) {
    // Declared before the watcher and so destroyed after it, because the watch callbacks hold a
    // reference to this queue.
    NoticeQueue queue;
    cvplat::DirWatcher watcher;
    std::vector<fs::path> watched;
    for (const fs::path &folder : ReadFolderList()) {
        // Counts successful watches, not lines: a listed folder that fails uses up no place.
        if (watched.size() == kMaxFolders)
            break;
        // A folder that cannot be watched is left out without a message.
        if (watcher.Watch(folder, kWatchFilter, true,
                          [&queue](const cvplat::DirNotice &notice) { queue.Push(notice); }) == 0)
            watched.push_back(folder);
    }
    {
        std::lock_guard lock(m_lock);
        m_watched = watched;
        ++m_passes;
    }
    if (watched.empty())
        return;

    ChangeLogWriter writer(m_userDataFolder / kChangeLog, extensions, m_quietPeriod, queue);
    std::thread writerThread([&writer] { writer.Run(); });
    WaitForAbortOrReload();
    // The watches end first, then Stop wakes the writer from Take or a retry delay, and the join
    // keeps the locals it uses alive until it is done.
    watcher.UnwatchAll();
    queue.Stop();
    writerThread.join();
    std::lock_guard lock(m_lock);
    m_watched.clear();
}
