// The wrapper between the watcher's thread and the client: records, their delivery, the filter and the
// pattern match. Records are owned payloads of the queues, so a record that nobody takes (its thread or
// window gone) is freed all the same.
#include "library/delayed_change_handler.h"

#include "document/corvanedoc.h"

#include "cvplatform/messages.h"
#include "cvplatform/worker_thread.h"

#include <mutex>
#include <pthread.h>

namespace {

// Sent to the hidden window: dispatch every record queued for it now.
constexpr UINT kDrainNotifications = WM_DIRCHANGE_NOTIFICATION + 1;

// Owns the record for the length of the dispatch and frees it on return; a message whose payload
// is already gone arrives as null and is ignored.
void DispatchGuarded(std::unique_ptr<DirChangeNotification> record) {
    if (!record)
        return;
    CDelayedDirectoryChangeHandler::DispatchNotification(*record);
}

class DeliveryThread : public cvplat::WorkerThread {
public:
    // Stops here rather than in the base destructor, where calls to OnThreadMessage would no
    // longer reach this class.
    ~DeliveryThread() override { Stop(); }

protected:
    BOOL InitInstance() override {
        // "FileNotificationThread", as far as the kernel keeps a thread's name (15 characters).
        pthread_setname_np(pthread_self(), "FileNotificatio");
        return TRUE;
    }
    void OnThreadMessage(const MSG &msg) override {
        if (msg.message == WM_DIRCHANGE_NOTIFICATION)
            DispatchGuarded(cvplat::TakePayload<DirChangeNotification>(msg.wParam));
    }
};

// One state is shared by all notifiers of this kind. `users` counts the living ones, and `thread`
// can be null while users remain if it failed to start. The lock guards both.
struct DeliveryThreadState {
    std::mutex lock;
    long users = 0;
    std::unique_ptr<DeliveryThread> thread;
};

DeliveryThreadState &Delivery() {
    static DeliveryThreadState state;
    return state;
}

// The window counterpart: `users` counts the living notifiers, and the lock guards the count and
// the handle.
struct DeliveryWindowState {
    std::mutex lock;
    long users = 0;
    HWND window = nullptr;
};

DeliveryWindowState &DeliveryWindow() {
    static DeliveryWindowState state;
    return state;
}

// Runs on the thread that created the window, so clients are called there too.
LRESULT DeliveryWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_DIRCHANGE_NOTIFICATION:
        DispatchGuarded(cvplat::TakePayload<DirChangeNotification>(wParam));
        return 0;
    case kDrainNotifications: {
        MSG msg;
        // Fetches just the record messages of this window and leaves everything else queued.
        // DispatchMessageW leads back to the first case above, which takes the payload.
        while (PeekMessageW(&msg, hwnd, WM_DIRCHANGE_NOTIFICATION, WM_DIRCHANGE_NOTIFICATION, PM_REMOVE)) {
            DispatchMessageW(&msg);
            cvplat::FreeUntakenPayload(msg);
        }
        return 0;
    }
    // Posted by the last notifier when it is destroyed on a thread other than the window's.
    case WM_CLOSE:
        cvplat::DestroyWindow(hwnd);
        return 0;
    default:
        return 0;
    }
}

std::vector<std::u16string> SplitPatterns(const std::u16string &text) {
    std::vector<std::u16string> patterns;
    CCorvaneDoc::SplitSemicolonList(patterns, text);
    return patterns;
}

// An offset at or past the end gives empty text, where substr alone would throw once past it.
std::u16string_view From(const std::u16string &path, std::size_t offset) {
    return offset < path.size() ? std::u16string_view(path).substr(offset) : std::u16string_view();
}

// A path without a separator is all file name, so the offset is 0; "a/b/c.txt" gives 4.
std::size_t AfterLastSeparator(const std::u16string &path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? 0 : slash + 1;
}

} // namespace

// --- Delivery thread ------------------------------------------------------------------------------------

CDelayedNotificationThread::CDelayedNotificationThread() {
    auto &d = Delivery();
    std::lock_guard lock(d.lock);
    // The first user starts the thread while holding the lock, so a second one finds the outcome
    // settled. After a failed start, no new try is made until the count has gone back to 0.
    if (d.users++ == 0) {
        d.thread = std::make_unique<DeliveryThread>();
        // Without its thread the notifier exists all the same; its records are then never delivered.
        if (!d.thread->CreateThread())
            d.thread.reset();
    }
}

CDelayedNotificationThread::~CDelayedNotificationThread() {
    // The thread is moved out under the lock but ended after its release. A client still running
    // on it may call into DeliveryThreadId, which takes the same lock, and stopping would then
    // wait forever.
    std::unique_ptr<DeliveryThread> ending;
    {
        auto &d = Delivery();
        std::lock_guard lock(d.lock);
        if (--d.users == 0)
            ending = std::move(d.thread);
    }
    // Stopping frees the records still queued.
    ending.reset();
}

DWORD CDelayedNotificationThread::DeliveryThreadId() {
    auto &d = Delivery();
    std::lock_guard lock(d.lock);
    return d.thread ? d.thread->ThreadId() : 0;
}

bool CDelayedNotificationThread::PostNotification(std::unique_ptr<DirChangeNotification> record) {
    const DWORD thread = DeliveryThreadId();
    // With no thread the record stays in the parameter and is freed on return.
    return thread && cvplat::PostThreadPayload(thread, WM_DIRCHANGE_NOTIFICATION, std::move(record));
}

void CDelayedNotificationThread::WaitDelivered(cvplat::Event &event) {
    // Without a thread nobody would ever set the event, so the wait is skipped.
    if (DeliveryThreadId())
        event.Wait(INFINITE);
}

// --- Hidden window --------------------------------------------------------------------------------------

CDelayedNotificationWindow::CDelayedNotificationWindow() {
    auto &w = DeliveryWindow();
    std::lock_guard lock(w.lock);
    // Also replaces a window that has been destroyed while users remained. The new window belongs
    // to the calling thread, and records are dispatched on that thread.
    if (w.users++ == 0 || !cvplat::IsWindow(w.window))
        w.window = cvplat::CreateMessageWindow(DeliveryWindowProc);
}

CDelayedNotificationWindow::~CDelayedNotificationWindow() {
    auto &w = DeliveryWindow();
    std::lock_guard lock(w.lock);
    if (--w.users != 0 || !cvplat::IsWindow(w.window))
        return;
    // Only its own thread may destroy the window; another asks it to close.
    if (cvplat::GetWindowThreadId(w.window) == GetCurrentThreadId())
        cvplat::DestroyWindow(w.window);
    else
        PostMessageW(w.window, WM_CLOSE, 0, 0);
    // Cleared at once, even if the close is merely posted, so later notifiers make a new window
    // and do not post to a dying one.
    w.window = nullptr;
}

bool CDelayedNotificationWindow::PostNotification(std::unique_ptr<DirChangeNotification> record) {
    // The handle is copied under the lock and used after its release.
    HWND window;
    {
        auto &w = DeliveryWindow();
        std::lock_guard lock(w.lock);
        window = w.window;
    }
    return window && cvplat::PostPayload(window, WM_DIRCHANGE_NOTIFICATION, std::move(record));
}

void CDelayedNotificationWindow::WaitDelivered(cvplat::Event &event) {
    // The lock must not be held during the send below: clients run inside it and may create or
    // destroy notifiers, which take the same lock.
    HWND window;
    {
        auto &w = DeliveryWindow();
        std::lock_guard lock(w.lock);
        window = w.window;
    }
    // The window's thread may be waiting for this very stop: it serves sent messages while it waits, so
    // the records posted before are dispatched from the send.
    SendMessageW(window, kDrainNotifications, 0, 0);
    // The send has normally dispatched the awaited record already, so the wait returns at once. If
    // the window is gone, nobody is left to set the event.
    if (cvplat::IsWindow(window))
        event.Wait(INFINITE);
}

// --- The wrapper ----------------------------------------------------------------------------------------

CDelayedDirectoryChangeHandler::CDelayedDirectoryChangeHandler(CDirectoryChangeHandler *client, bool appHasGui,
                                                               const std::u16string &include,
                                                               const std::u16string &exclude, DWORD filterFlags)
    : m_pClient(client), m_dwFilterFlags(filterFlags), m_includes(SplitPatterns(include)),
      m_excludes(SplitPatterns(exclude)) {
    // With a GUI, clients are called on the thread of the shared hidden window; without one, on
    // the shared delivery thread.
    if (appHasGui)
        m_pNotifier = std::make_unique<CDelayedNotificationWindow>();
    else
        m_pNotifier = std::make_unique<CDelayedNotificationThread>();
}

CDelayedDirectoryChangeHandler::~CDelayedDirectoryChangeHandler() {
    // The client goes with the wrapper. Queued records point to the wrapper, so OnWatchStopped or
    // Flush has to have returned first.
    delete TakeClient();
}

void CDelayedDirectoryChangeHandler::SetPartialPathOffset(const std::u16string &folder) {
    if (!(m_dwFilterFlags & kDirFilterPartialPath)) {
        m_dwPartialPathOffset = 0;
        return;
    }
    const bool ends = !folder.empty() && folder.back() == u'/';
    // Counts the separator after the folder: "/a/b" and "/a/b/" both give 5, which cuts
    // "/a/b/c.txt" to "c.txt".
    m_dwPartialPathOffset = static_cast<DWORD>(folder.size() + (ends ? 0 : 1));
}

void CDelayedDirectoryChangeHandler::SetChangedFolder(const std::u16string &folder) {
    SetChangedFolderText(folder);
    if (m_pClient)
        m_pClient->SetChangedFolderText(folder);
}

// Copies the paths and the current offset into the record, so a later change of folder does not
// affect records already queued. Filtering waits until dispatch.
void CDelayedDirectoryChangeHandler::Post(DWORD kind, const std::u16string &first, const std::u16string &second,
                                          DWORD error) {
    auto record = std::make_unique<DirChangeNotification>();
    // A plain pointer that does not keep the wrapper alive.
    record->handler = this;
    record->kind = kind;
    record->firstPath = first;
    record->secondPath = second;
    record->error = error;
    record->partialPathOffset = m_dwPartialPathOffset;
    m_pNotifier->PostNotification(std::move(record));
}

void CDelayedDirectoryChangeHandler::OnFileAdded(const std::u16string &path) {
    Post(DirChangeNotification::kAdded, path);
}

void CDelayedDirectoryChangeHandler::OnFileRemoved(const std::u16string &path) {
    Post(DirChangeNotification::kRemoved, path);
}

void CDelayedDirectoryChangeHandler::OnFileRenamed(const std::u16string &oldPath, const std::u16string &newPath) {
    Post(DirChangeNotification::kRenamed, oldPath, newPath);
}

void CDelayedDirectoryChangeHandler::OnFileModified(const std::u16string &path) {
    Post(DirChangeNotification::kModified, path);
}

void CDelayedDirectoryChangeHandler::OnReadError(DWORD error, const std::u16string &folder) {
    Post(DirChangeNotification::kReadError, folder, {}, error);
}

void CDelayedDirectoryChangeHandler::OnWatchStarted(DWORD error, const std::u16string &folder) {
    if (!(m_dwFilterFlags & kDirFilterNoStartNotice))
        Post(DirChangeNotification::kWatchStarted, folder, {}, error);
}

// Blocks until the stop record has been dispatched, so the caller can let the watch go afterwards.
void CDelayedDirectoryChangeHandler::OnWatchStopped(const std::u16string &folder) {
    // The client is not told, but the queue still has to be emptied of records that point here.
    if (m_dwFilterFlags & kDirFilterNoStoppedNotice) {
        Flush();
        return;
    }
    // Must come before the post: the record may be dispatched at once, and a later reset would
    // wipe out its signal and leave the wait hanging.
    m_stoppedEvent.Reset();
    Post(DirChangeNotification::kWatchStopped, folder);
    m_pNotifier->WaitDelivered(m_stoppedEvent);
}

void CDelayedDirectoryChangeHandler::Flush() {
    // Records hold this wrapper: it may go only once none is left in the queue.
    m_stoppedEvent.Reset();
    // Queued behind the earlier records, so its turn comes after theirs. The client never sees it;
    // dispatching it just sets the event.
    Post(DirChangeNotification::kFlush, {});
    m_pNotifier->WaitDelivered(m_stoppedEvent);
}

bool CDelayedDirectoryChangeHandler::Included(std::u16string_view path) const {
    // No include patterns means that everything is included.
    bool included = m_includes.empty();
    for (const auto &pattern : m_includes)
        if (!included && WildcardMatch(path, pattern))
            included = true;
    if (!included)
        return false;
    // An exclude match wins: with include "*.jpg" and exclude "thumb*", "thumb1.jpg" is refused.
    for (const auto &pattern : m_excludes)
        if (WildcardMatch(path, pattern))
            return false;
    return true;
}

// Applies up to three tests: the client first if so flagged, then the patterns, then the client
// last if neither client flag is set. The client is thus asked once at most for a record.
bool CDelayedDirectoryChangeHandler::NotificationPasses(const DirChangeNotification &record) const {
    const DWORD flags = m_dwFilterFlags;
    if ((flags & kDirFilterNoPatterns) && (flags & kDirFilterNeverAskClient))
        return true;
    // Depends on the numeric order of the kinds: those from kReadError up skip the filter, so a
    // new kind that needs filtering must be numbered below it.
    if (record.kind >= DirChangeNotification::kReadError)
        return true;
    const bool mayAsk = !(flags & kDirFilterNeverAskClient) && m_pClient;
    if ((flags & kDirFilterAskClientFirst) && mayAsk &&
        !m_pClient->FilterNotification(record.kind, record.firstPath, record.secondPath))
        return false;
    if (!(flags & kDirFilterNoPatterns)) {
        // With file names, each path is cut at its own last separator: a rename within a watched tree may
        // move a file between folders.
        const auto offsetOf = [&](const std::u16string &path) -> std::size_t {
            // The file name flag wins over the partial path flag. For "/w/sub/a.txt" in the
            // watched folder "/w" they give "a.txt" and "sub/a.txt"; with neither, the whole path
            // is matched.
            if (flags & kDirFilterFileName)
                return AfterLastSeparator(path);
            return (flags & kDirFilterPartialPath) ? record.partialPathOffset : 0;
        };
        // A rename passes if either name does: with include "*.jpg", "a.tmp" renamed to "a.jpg" is
        // reported.
        if (!Included(From(record.firstPath, offsetOf(record.firstPath))) &&
            !(record.kind == DirChangeNotification::kRenamed &&
              Included(From(record.secondPath, offsetOf(record.secondPath)))))
            return false;
    }
    if (flags & (kDirFilterAskClientFirst | kDirFilterNeverAskClient))
        return true;
    // Asked last, the client sees just what the patterns let through; without a client the record
    // is refused.
    return mayAsk && m_pClient->FilterNotification(record.kind, record.firstPath, record.secondPath);
}

void CDelayedDirectoryChangeHandler::DispatchNotification(const DirChangeNotification &record) {
    // Setting the event must stay the last use of the wrapper, because the waiting thread may
    // delete it as soon as it wakes.
    CDelayedDirectoryChangeHandler *wrapper = record.handler;
    if (!wrapper)
        return;
    CDirectoryChangeHandler *client = wrapper->m_pClient;
    // A flush record, a missing client or a refusal skips the call but still reaches the event
    // below.
    if (record.kind != DirChangeNotification::kFlush && client && wrapper->NotificationPasses(record)) {
        try {
            switch (record.kind) {
            case DirChangeNotification::kAdded:
                client->OnFileAdded(record.firstPath);
                break;
            case DirChangeNotification::kRemoved:
                client->OnFileRemoved(record.firstPath);
                break;
            case DirChangeNotification::kModified:
                client->OnFileModified(record.firstPath);
                break;
            case DirChangeNotification::kRenamed:
                client->OnFileRenamed(record.firstPath, record.secondPath);
                break;
            case DirChangeNotification::kReadError:
                client->OnReadError(record.error, record.firstPath);
                break;
            case DirChangeNotification::kWatchStarted:
                client->OnWatchStarted(record.error, record.firstPath);
                break;
            case DirChangeNotification::kWatchStopped:
                client->OnWatchStopped(record.firstPath);
                break;
            default:
                break;
            }
        } catch (...) {
            // A client that throws loses that one notification, nothing more.
        }
    }
    // Set whatever the client did: the watcher waits for it before the watch goes.
    if (record.kind == DirChangeNotification::kWatchStopped || record.kind == DirChangeNotification::kFlush)
        wrapper->m_stoppedEvent.Set();
}

// --- Pattern match --------------------------------------------------------------------------------------

bool WildcardMatch(std::u16string_view text, std::u16string_view pattern) {
    // Matches greedily and, on a mismatch, returns to the last star and lets it take one more
    // character. "abab" against "*ab": the first "ab" uses up the pattern with text left, so the
    // star grows to cover "ab" and the second one matches. Stars also match separators, and
    // letters are compared case-sensitively.
    std::size_t t = 0, p = 0;
    std::size_t starP = std::u16string_view::npos, retryT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            // Just the latest star is remembered: it can absorb whatever an earlier one could, so
            // going further back would gain nothing.
            starP = ++p;
            retryT = t;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starP != std::u16string_view::npos) {
            p = starP;
            t = ++retryT;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a" fits "a**"; any other remainder fails the match.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}
