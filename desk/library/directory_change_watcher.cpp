// The watcher over the platform's folder watcher: argument checks and codes, the watch list, the start and
// stop handshake on the watcher's own thread, handler reference counting, and the turn of the platform's
// notices into the handler's calls. Lock order: the list lock, then a handler's lock; the list lock is
// never held while the platform watcher is called, because its thread holds its own lock while it reports.
#include "library/directory_change_watcher.h"

#include "library/delayed_change_handler.h"

#include "cvplatform/dir_watcher.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvplatform/worker_thread.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <pthread.h>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr DWORD kErrorNotifyEnumDir = 1022; // changes were lost: the client lists the folder again
constexpr DWORD kErrorBadPathname = 161;
constexpr DWORD kErrorMaxThreadsReached = 164;

// Requests to the watcher's thread; lParam the watch record.
constexpr UINT kStartWatch = WM_APP + 1;
constexpr UINT kStopWatch = WM_APP + 2;
constexpr UINT kDropWatch = WM_APP + 3; // the watch ended by itself (its folder is gone)

DWORD Fail(DWORD code) {
    SetLastError(code);
    return code;
}

} // namespace

// --- The handler's registration -------------------------------------------------------------------------

CDirectoryChangeHandler::~CDirectoryChangeHandler() {
    UnwatchAll();
}

long CDirectoryChangeHandler::Release() {
    const long left = --m_nRefCount;
    if (left == 0)
        delete this;
    return left;
}

long CDirectoryChangeHandler::AttachToWatcher(CDirectoryChangeWatcher *watcher) {
    std::lock_guard lock(m_lock);
    if (!m_pWatcher || m_pWatcher == watcher) {
        m_pWatcher = watcher;
        if (watcher)
            ++m_nWatchCount;
        return m_nWatchCount;
    }
    if (!UnwatchAll())
        return m_nWatchCount;
    m_pWatcher = watcher;
    m_nWatchCount = 1;
    return 1;
}

bool CDirectoryChangeHandler::UnwatchAll() {
    CDirectoryChangeWatcher *watcher;
    {
        std::lock_guard lock(m_lock);
        watcher = m_pWatcher;
    }
    return !watcher || watcher->UnwatchHandler(this);
}

long CDirectoryChangeHandler::ReleaseWatcher() {
    std::lock_guard lock(m_lock);
    if (m_nWatchCount > 0 && --m_nWatchCount == 0)
        m_pWatcher = nullptr;
    return m_nWatchCount;
}

std::u16string CDirectoryChangeHandler::GetChangedFolder() const {
    std::lock_guard lock(m_lock);
    return m_strChangedFolder;
}

void CDirectoryChangeHandler::SetChangedFolderText(const std::u16string &folder) {
    std::lock_guard lock(m_lock);
    m_strChangedFolder = folder;
}

// --- Watch records --------------------------------------------------------------------------------------

// Shared by the watcher and its records. A record is known by its number to the messages that outlive it.
struct CDirectoryChangeWatcher::Core {
    cvplat::DirWatcher platform;
    std::mutex lock;
    std::uint64_t lastId = 0;
    std::map<std::uint64_t, CDirWatchInfo *> live;
    // Records whose watch ended before the caller that started them put them into the list (list lock).
    std::set<std::uint64_t> droppedEarly;
};

class CDirectoryChangeWatcher::CDirWatchInfo {
public:
    enum State { kNew = 0, kStartRequested = 1, kStopRequested = 2, kStopped = 3, kWatching = 5 };

    CDirWatchInfo(std::shared_ptr<Core> core, const std::u16string &folder, DWORD notifyFilter,
                  CDirectoryChangeHandler *client, bool subtree, bool appHasGui, const std::u16string &include,
                  const std::u16string &exclude, DWORD filterFlags)
        : m_core(std::move(core)), m_pHandler(std::make_unique<CDelayedDirectoryChangeHandler>(
                                       client, appHasGui, include, exclude, filterFlags)),
          m_dwNotifyFilter(notifyFilter), m_bSubtree(subtree), m_strFolder(folder) {
        m_pHandler->SetPartialPathOffset(folder);
        client->AddRef();
        std::lock_guard lock(m_core->lock);
        m_nId = ++m_core->lastId;
        m_core->live[m_nId] = this;
    }
    // The wrapper has been flushed by then; the client's handler loses this watch's reference.
    ~CDirWatchInfo() {
        {
            std::lock_guard lock(m_core->lock);
            m_core->live.erase(m_nId);
        }
        if (CDirectoryChangeHandler *client = m_pHandler->TakeClient())
            client->Release();
    }

    CDirectoryChangeHandler *Client() const { return m_pHandler->GetClient(); }

    // Turns one platform notice into the wrapper's call; runs on the platform watcher's thread.
    void Report(const cvplat::DirNotice &notice, DWORD watcherThread) {
        // The client hears of the start before any change.
        m_startTold.Wait(INFINITE);
        CDelayedDirectoryChangeHandler &h = *m_pHandler;
        h.SetChangedFolder(m_strFolder);
        switch (notice.kind) {
        case cvplat::DirNoticeKind::Rescan:
            m_strOldName.clear();
            h.OnReadError(kErrorNotifyEnumDir, m_strFolder);
            return;
        case cvplat::DirNoticeKind::Error:
            m_strOldName.clear();
            h.OnReadError(notice.error, m_strFolder);
            if (notice.watchEnded) {
                const std::uint64_t id = m_nId;
                // From here on a stop may free the record: nothing of it is touched any more.
                m_nState = kStopped;
                PostThreadMessageW(watcherThread, kDropWatch, 0, static_cast<LPARAM>(id));
            }
            return;
        case cvplat::DirNoticeKind::Change:
            break;
        }
        const std::u16string path = FullPath(notice.name);
        if (notice.action != FILE_ACTION_RENAMED_NEW_NAME)
            m_strOldName.clear();
        switch (notice.action) {
        case FILE_ACTION_ADDED:
            h.OnFileAdded(path);
            break;
        case FILE_ACTION_REMOVED:
            h.OnFileRemoved(path);
            break;
        case FILE_ACTION_MODIFIED:
            h.OnFileModified(path);
            break;
        case FILE_ACTION_RENAMED_OLD_NAME:
            m_strOldName = path;
            break;
        case FILE_ACTION_RENAMED_NEW_NAME:
            // A new name on its own is ignored.
            if (!m_strOldName.empty())
                h.OnFileRenamed(std::exchange(m_strOldName, {}), path);
            break;
        default:
            break;
        }
    }

    std::u16string FullPath(const fs::path &name) const {
        std::u16string path = m_strFolder;
        if (path.empty() || path.back() != u'/')
            path += u'/';
        return path + cvplat::Utf8ToUtf16(name.generic_string());
    }

    std::shared_ptr<Core> m_core;
    std::uint64_t m_nId = 0;
    std::unique_ptr<CDelayedDirectoryChangeHandler> m_pHandler;
    DWORD m_dwNotifyFilter;
    bool m_bSubtree;
    std::u16string m_strFolder;
    std::u16string m_strOldName; // of a rename whose new name is due; the platform thread's only
    DWORD m_dwStartError = 0;
    std::atomic<int> m_nState{kNew};
    cvplat::Event m_stateEvent{true, false};
    cvplat::Event m_startTold{true, false};
};

// --- The watcher's thread -------------------------------------------------------------------------------

class CDirectoryChangeWatcher::WatcherThread : public cvplat::WorkerThread {
public:
    explicit WatcherThread(CDirectoryChangeWatcher &owner) : m_owner(owner), m_core(owner.m_core) {}
    ~WatcherThread() override { Stop(); }

protected:
    BOOL InitInstance() override {
        // "DirectoryChangeWatcherThread", as far as the kernel keeps a thread's name.
        pthread_setname_np(pthread_self(), "DirectoryChange");
        m_owner.OnThreadInitialize();
        return TRUE;
    }
    int ExitInstance() override {
        m_owner.OnThreadExit();
        return 0;
    }
    void OnThreadMessage(const MSG &msg) override {
        auto *record = reinterpret_cast<CDirWatchInfo *>(msg.lParam);
        switch (msg.message) {
        case kStartWatch:
            StartWatch(*record);
            break;
        case kStopWatch:
            StopWatch(*record);
            break;
        case kDropWatch:
            m_owner.DropRecord(static_cast<std::uint64_t>(msg.lParam));
            break;
        default:
            break;
        }
    }

private:
    void StartWatch(CDirWatchInfo &record) {
        record.m_nState = CDirWatchInfo::kStartRequested;
        const DWORD thread = GetCurrentThreadId();
        const DWORD error = m_core->platform.Watch(
            cvplat::Utf16ToUtf8(record.m_strFolder), record.m_dwNotifyFilter, record.m_bSubtree,
            [&record, thread](const cvplat::DirNotice &notice) { record.Report(notice, thread); });
        int requested = CDirWatchInfo::kStartRequested;
        if (error == 0) // unless the watch has ended already
            record.m_nState.compare_exchange_strong(requested, CDirWatchInfo::kWatching);
        record.m_dwStartError = error;
        record.m_pHandler->OnWatchStarted(error, record.m_strFolder);
        record.m_startTold.Set();
        if (error != 0)
            record.m_pHandler->Flush();
        record.m_stateEvent.Set();
    }

    void StopWatch(CDirWatchInfo &record) {
        // Once Unwatch has returned, no notice of this watch comes any more (it waits for one in progress);
        // a watch that ended by itself is past its last notice already.
        if (record.m_nState.exchange(CDirWatchInfo::kStopRequested) == CDirWatchInfo::kWatching)
            m_core->platform.Unwatch(cvplat::Utf16ToUtf8(record.m_strFolder));
        // The client sees the stop after everything queued before it.
        record.m_pHandler->OnWatchStopped(record.m_strFolder);
        record.m_nState = CDirWatchInfo::kStopped;
        record.m_stateEvent.Set();
    }

    CDirectoryChangeWatcher &m_owner;
    std::shared_ptr<Core> m_core;
};

// --- The watcher ----------------------------------------------------------------------------------------

CDirectoryChangeWatcher::CDirectoryChangeWatcher(bool appHasGui, DWORD filterFlags)
    : m_bAppHasGui(appHasGui), m_dwFilterFlags(filterFlags ? filterFlags : kDirFilterFileName),
      m_core(std::make_shared<Core>()) {}

CDirectoryChangeWatcher::~CDirectoryChangeWatcher() {
    StopWatchingAll();
}

DWORD CDirectoryChangeWatcher::WatchDirectory(const std::u16string &folder, DWORD notifyFilter,
                                              CDirectoryChangeHandler *handler, BOOL subtree,
                                              const std::u16string &includeFilter,
                                              const std::u16string &excludeFilter) {
    if (folder.empty() || notifyFilter == 0 || !handler)
        return Fail(ERROR_INVALID_PARAMETER);
    std::error_code ec;
    if (!fs::is_directory(cvplat::Utf16ToUtf8(folder), ec))
        return Fail(kErrorBadPathname);
    if (IsWatching(folder))
        UnwatchFolder(folder);

    auto record = std::make_unique<CDirWatchInfo>(m_core, folder, notifyFilter, handler, subtree != FALSE, m_bAppHasGui,
                                                  includeFilter, excludeFilter, m_dwFilterFlags);
    DWORD thread;
    {
        std::lock_guard lock(m_listLock);
        if (!m_thread) {
            auto started = std::make_unique<WatcherThread>(*this);
            if (!started->CreateThread())
                return Fail(GetLastError() ? GetLastError() : kErrorMaxThreadsReached);
            m_thread = std::move(started);
        }
        thread = m_thread->ThreadId();
    }
    CDirWatchInfo *raw = record.get();
    if (!PostThreadMessageW(thread, kStartWatch, 0, reinterpret_cast<LPARAM>(raw)))
        return Fail(kErrorMaxThreadsReached);
    raw->m_stateEvent.Wait(INFINITE);
    raw->m_stateEvent.Reset();
    if (const DWORD error = raw->m_dwStartError)
        return Fail(error);

    handler->AttachToWatcher(this);
    std::lock_guard lock(m_listLock);
    if (m_core->droppedEarly.erase(raw->m_nId)) {
        // Its folder went while it started: the client has had its read error, and the watch is over.
        handler->ReleaseWatcher();
        SetLastError(ERROR_SUCCESS);
        return ERROR_SUCCESS;
    }
    auto free = std::find(m_watchList.begin(), m_watchList.end(), nullptr);
    if (free != m_watchList.end())
        *free = std::move(record);
    else
        m_watchList.push_back(std::move(record));
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

BOOL CDirectoryChangeWatcher::IsWatching(const std::u16string &folder) const {
    std::lock_guard lock(m_listLock);
    return std::any_of(m_watchList.begin(), m_watchList.end(),
                       [&](const auto &record) { return record && record->m_strFolder == folder; });
}

std::unique_ptr<CDirectoryChangeWatcher::CDirWatchInfo>
CDirectoryChangeWatcher::TakeRecord(const std::u16string &folder) {
    std::lock_guard lock(m_listLock);
    for (auto &record : m_watchList)
        if (record && record->m_strFolder == folder)
            return std::move(record);
    return nullptr;
}

std::unique_ptr<CDirectoryChangeWatcher::CDirWatchInfo>
CDirectoryChangeWatcher::TakeRecordOf(const CDirectoryChangeHandler *handler) {
    std::lock_guard lock(m_listLock);
    for (auto &record : m_watchList)
        if (record && (!handler || record->Client() == handler))
            return std::move(record);
    return nullptr;
}

void CDirectoryChangeWatcher::StopRecord(std::unique_ptr<CDirWatchInfo> record) {
    DWORD thread;
    {
        std::lock_guard lock(m_listLock);
        thread = m_thread ? m_thread->ThreadId() : 0;
    }
    if (thread && PostThreadMessageW(thread, kStopWatch, 0, reinterpret_cast<LPARAM>(record.get()))) {
        // Messages sent to this thread (the hidden window's drain) are served while it waits.
        cvplat::Event *done = &record->m_stateEvent;
        cvplat::WaitAnyPumping(std::span<cvplat::Event *const>(&done, 1), INFINITE);
    }
    {
        std::lock_guard lock(m_listLock);
        m_core->droppedEarly.erase(record->m_nId);
    }
    if (CDirectoryChangeHandler *client = record->Client())
        client->ReleaseWatcher();
}

void CDirectoryChangeWatcher::DropRecord(std::uint64_t id) {
    // Runs on the watcher's thread. A live record cannot go meanwhile: a stop frees it only after this
    // thread has served the stop, and its starter only once it is marked below.
    CDirWatchInfo *dropped = nullptr;
    {
        std::lock_guard coreLock(m_core->lock);
        if (auto it = m_core->live.find(id); it != m_core->live.end())
            dropped = it->second;
    }
    if (!dropped)
        return;
    dropped->m_pHandler->Flush();
    std::unique_ptr<CDirWatchInfo> record;
    {
        std::lock_guard lock(m_listLock);
        for (auto &entry : m_watchList)
            if (entry.get() == dropped)
                record = std::move(entry);
        if (!record) {
            // Not listed yet (its starter finds the mark), or taken by a stop that frees it.
            m_core->droppedEarly.insert(id);
            return;
        }
    }
    if (CDirectoryChangeHandler *client = record->Client())
        client->ReleaseWatcher();
}

BOOL CDirectoryChangeWatcher::UnwatchFolder(const std::u16string &folder) {
    auto record = TakeRecord(folder);
    if (!record)
        return FALSE;
    StopRecord(std::move(record));
    return TRUE;
}

BOOL CDirectoryChangeWatcher::UnwatchHandler(CDirectoryChangeHandler *handler) {
    if (!handler)
        return FALSE;
    BOOL stopped = FALSE;
    while (auto record = TakeRecordOf(handler)) {
        StopRecord(std::move(record));
        stopped = TRUE;
    }
    return stopped;
}

BOOL CDirectoryChangeWatcher::StopWatchingAll() {
    {
        std::lock_guard lock(m_listLock);
        if (!m_thread)
            return FALSE;
    }
    while (auto record = TakeRecordOf(nullptr))
        StopRecord(std::move(record));
    std::unique_ptr<WatcherThread> ending;
    {
        std::lock_guard lock(m_listLock);
        m_watchList.clear();
        ending = std::move(m_thread);
    }
    ending.reset();
    m_core->platform.UnwatchAll();
    {
        std::lock_guard lock(m_listLock);
        m_core->droppedEarly.clear();
    }
    return TRUE;
}
