// Following folders on disk. CDirectoryChangeWatcher watches folders and reports each change of their
// files to a client's CDirectoryChangeHandler; every watch wraps the client's handler in a
// CDelayedDirectoryChangeHandler, so the client is called on a delivery thread (or the thread of a hidden
// window), never on the thread that reads the changes nor on the caller's.
//
// Starts and stops are carried out by the watcher's own thread ("DirectoryChangeWatcherThread"): the
// caller queues the request and waits for the record's state event. A stop waits until the client has
// seen OnWatchStopped, serving the calling thread's sent messages meanwhile.
#pragma once

#include "cvplatform/sync.h"
#include "cvplatform/types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDirectoryChangeWatcher;
class CDelayedDirectoryChangeHandler;

// The client's interface. Reference counted: 1 after construction (the creator's reference), one more
// for each watch that reports to it; the last Release deletes it.
class CDirectoryChangeHandler {
public:
    CDirectoryChangeHandler() = default;
    // Stops every watch that still reports to this handler.
    virtual ~CDirectoryChangeHandler();
    CDirectoryChangeHandler(const CDirectoryChangeHandler &) = delete;
    CDirectoryChangeHandler &operator=(const CDirectoryChangeHandler &) = delete;

    virtual void OnFileAdded(const std::u16string &) {}
    virtual void OnFileRemoved(const std::u16string &) {}
    virtual void OnFileRenamed(const std::u16string &, const std::u16string &) {}
    virtual void OnFileModified(const std::u16string &) {}
    virtual void OnReadError(DWORD, const std::u16string &) {}
    virtual void OnWatchStarted(DWORD, const std::u16string &) {}
    virtual void OnWatchStopped(const std::u16string &) {}
    // Asked before a notification is delivered (see the filter flags of CDelayedDirectoryChangeHandler).
    virtual bool FilterNotification(DWORD, const std::u16string &, const std::u16string &) { return true; }

    long AddRef() { return ++m_nRefCount; }
    // Deletes the handler when the count reaches 0; answers the count left.
    long Release();

    // The watch count after registering with the watcher; a handler registered with another watcher is
    // first unwatched there (it keeps the old watcher when that fails).
    long AttachToWatcher(CDirectoryChangeWatcher *watcher);
    // Stops every watch of its watcher that uses this handler; true when there is no watcher.
    bool UnwatchAll();
    // One watch less; at 0 the handler forgets its watcher.
    long ReleaseWatcher();

    // The folder of the change being reported.
    std::u16string GetChangedFolder() const;
    void SetChangedFolderText(const std::u16string &folder);

private:
    std::atomic<long> m_nRefCount{1};
    mutable std::recursive_mutex m_lock;
    std::u16string m_strChangedFolder;
    CDirectoryChangeWatcher *m_pWatcher = nullptr;
    long m_nWatchCount = 0;
};

class CDirectoryChangeWatcher {
public:
    // appHasGui: notifications reach the client through a hidden window of the thread that starts each
    // watch; otherwise through the process's delivery thread. Filter flags 0 become 8.
    explicit CDirectoryChangeWatcher(bool appHasGui = false, DWORD filterFlags = 8);
    // StopWatchingAll.
    virtual ~CDirectoryChangeWatcher();
    CDirectoryChangeWatcher(const CDirectoryChangeWatcher &) = delete;
    CDirectoryChangeWatcher &operator=(const CDirectoryChangeWatcher &) = delete;

    // Watches `folder` (replacing an earlier watch of it) for the FILE_NOTIFY_CHANGE_* kinds of
    // `notifyFilter`. 0, or a Win32 error also set as the thread's last error: 87 for an empty folder, a
    // zero filter or a null handler, 161 for a path that is not a folder, 164 when the watcher's thread
    // cannot start, or the error of the first read.
    DWORD WatchDirectory(const std::u16string &folder, DWORD notifyFilter, CDirectoryChangeHandler *handler,
                         BOOL subtree = FALSE, const std::u16string &includeFilter = {},
                         const std::u16string &excludeFilter = {});
    BOOL IsWatching(const std::u16string &folder) const;
    BOOL UnwatchFolder(const std::u16string &folder);
    // True when at least one watch reporting to the handler was stopped.
    BOOL UnwatchHandler(CDirectoryChangeHandler *handler);
    // False when the watcher's thread does not run; else stops every watch and the thread.
    BOOL StopWatchingAll();

protected:
    // Called on the watcher's thread when it starts and before it ends.
    virtual void OnThreadInitialize() {}
    virtual void OnThreadExit() {}

public:
    class CDirWatchInfo;

private:
    class WatcherThread;
    friend class WatcherThread;
    struct Core;

    // Takes the record out of the list; null when none matches.
    std::unique_ptr<CDirWatchInfo> TakeRecord(const std::u16string &folder);
    std::unique_ptr<CDirWatchInfo> TakeRecordOf(const CDirectoryChangeHandler *handler);
    void StopRecord(std::unique_ptr<CDirWatchInfo> record);
    // The watch ended by itself (its folder is gone): the record leaves the list and is freed.
    void DropRecord(std::uint64_t id);

    bool m_bAppHasGui;
    DWORD m_dwFilterFlags;
    // Guards the watch list and the thread field. Never held while a watch is started or stopped.
    mutable std::recursive_mutex m_listLock;
    std::vector<std::unique_ptr<CDirWatchInfo>> m_watchList;
    std::shared_ptr<Core> m_core;
    std::unique_ptr<WatcherThread> m_thread;
};
