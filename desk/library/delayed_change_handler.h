// Carrying changes from the watcher's thread to the client: CDelayedDirectoryChangeHandler turns each
// notification into a record, posts it to the process's delivery thread ("FileNotificationThread") or to
// a hidden window, and there filters it by its patterns and calls the client's handler.
#pragma once

#include "library/directory_change_watcher.h"

#include "cvplatform/sync.h"
#include "cvplatform/types.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The message that carries a DirChangeNotification to the delivery thread or window.
constexpr UINT WM_DIRCHANGE_NOTIFICATION = 0x8400;

// Filter flags of the watcher and its wrappers.
enum : DWORD {
    kDirFilterNoPatterns = 0x01,      // do not apply the include and exclude patterns
    kDirFilterPartialPath = 0x04,     // match the path after the watched folder
    kDirFilterFileName = 0x08,        // match the file name only
    kDirFilterAskClientFirst = 0x10,  // ask the client's FilterNotification before the patterns
    kDirFilterNeverAskClient = 0x20,  // never ask the client's FilterNotification
    kDirFilterNoStartNotice = 0x40,   // do not deliver watch started
    kDirFilterNoStoppedNotice = 0x80, // do not deliver watch stopped, and do not wait for it
};

// One notification on its way to the client; owned by the queue it travels in.
struct DirChangeNotification {
    enum Kind : DWORD {
        kFlush = 0, // delivers nothing; its dispatch tells the wrapper that everything before it is done
        kAdded = 1,
        kRemoved = 2,
        kModified = 3,
        kRenamed = 4,
        kReadError = 5,
        kWatchStarted = 6,
        kWatchStopped = 7,
    };
    CDelayedDirectoryChangeHandler *handler = nullptr;
    DWORD kind = kFlush;
    std::u16string firstPath;  // the file; the old path of a rename; the watched folder for kinds 5 to 7
    std::u16string secondPath; // the new path of a rename
    DWORD error = 0;
    DWORD partialPathOffset = 0;
};

// Where records go: the delivery thread or the hidden window.
class CDelayedNotifier {
public:
    virtual ~CDelayedNotifier() = default;
    // False when the record could not be queued; it is freed then.
    virtual bool PostNotification(std::unique_ptr<DirChangeNotification> record) = 0;
    // Waits for the event while the receiving side serves the records queued before.
    virtual void WaitDelivered(cvplat::Event &event) = 0;
};

class CDelayedNotificationThread : public CDelayedNotifier {
public:
    CDelayedNotificationThread();
    ~CDelayedNotificationThread() override;
    bool PostNotification(std::unique_ptr<DirChangeNotification> record) override;
    void WaitDelivered(cvplat::Event &event) override;
    // The delivery thread's id, 0 when none runs.
    static DWORD DeliveryThreadId();
};

class CDelayedNotificationWindow : public CDelayedNotifier {
public:
    CDelayedNotificationWindow();
    ~CDelayedNotificationWindow() override;
    bool PostNotification(std::unique_ptr<DirChangeNotification> record) override;
    void WaitDelivered(cvplat::Event &event) override;
};

class CDelayedDirectoryChangeHandler : public CDirectoryChangeHandler {
public:
    // The include and exclude texts hold patterns separated by ";".
    CDelayedDirectoryChangeHandler(CDirectoryChangeHandler *client, bool appHasGui, const std::u16string &include,
                                   const std::u16string &exclude, DWORD filterFlags);
    // Deletes a client handler still held.
    ~CDelayedDirectoryChangeHandler() override;

    void OnFileAdded(const std::u16string &path) override;
    void OnFileRemoved(const std::u16string &path) override;
    void OnFileRenamed(const std::u16string &oldPath, const std::u16string &newPath) override;
    void OnFileModified(const std::u16string &path) override;
    void OnReadError(DWORD error, const std::u16string &folder) override;
    void OnWatchStarted(DWORD error, const std::u16string &folder) override;
    // Delivers the stop and waits until the client has seen it (with flag 0x80 it only waits until what
    // was queued before has been delivered).
    void OnWatchStopped(const std::u16string &folder) override;

    // Waits until every record queued so far has been delivered or dropped, so that the wrapper may go.
    void Flush();
    void SetPartialPathOffset(const std::u16string &folder);
    // The folder of the batch that follows, for the wrapper and the client.
    void SetChangedFolder(const std::u16string &folder);
    CDirectoryChangeHandler *GetClient() const { return m_pClient; }
    // Hands the client handler (and the watch record's reference to it) to the caller.
    CDirectoryChangeHandler *TakeClient() { return std::exchange(m_pClient, nullptr); }
    DWORD GetFilterFlags() const { return m_dwFilterFlags; }

    // Runs on the delivery side: calls the client when the record passes the filter; the caller frees
    // the record.
    static void DispatchNotification(const DirChangeNotification &record);
    bool NotificationPasses(const DirChangeNotification &record) const;

private:
    void Post(DWORD kind, const std::u16string &first, const std::u16string &second = {}, DWORD error = 0);
    bool Included(std::u16string_view path) const;

    std::unique_ptr<CDelayedNotifier> m_pNotifier;
    CDirectoryChangeHandler *m_pClient;
    DWORD m_dwFilterFlags;
    DWORD m_dwPartialPathOffset = 0;
    cvplat::Event m_stoppedEvent{false, false};
    std::vector<std::u16string> m_includes, m_excludes;
};

// Case-sensitive match of `text` against a pattern of "?" (any one character) and "*" (any run).
bool WildcardMatch(std::u16string_view text, std::u16string_view pattern);
