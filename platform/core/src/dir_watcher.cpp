// Watching folders for changes over inotify, one thread serving every watched folder.
#include "cvplatform/dir_watcher.h"

#include "cvplatform/lasterror.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cvplat {
namespace {

namespace fs = std::filesystem;

// How long the old name of a move waits for its new name before it counts as moved out of the tree.
constexpr int kMovePairingMs = 20;

// Asked for whatever the caller's filter says, because creations, deletions and moves of folders
// keep the table of watches in step with the tree; Change drops the notices the filter did not ask
// for.
constexpr uint32_t kTreeEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_UNMOUNT;

// Content changes come from IN_CLOSE_WRITE, so a file is reported when a descriptor open for
// writing is closed, not at each write.
uint32_t MaskFor(DWORD filter) {
    // inotify hands back the same watch for a folder already watched on this descriptor.
    // IN_MASK_ADD then widens its mask; without it, a second root with a narrower filter would
    // silence events the first still needs.
    uint32_t mask = kTreeEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK | IN_MASK_ADD;
    if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE))
        mask |= IN_CLOSE_WRITE;
    if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                  FILE_NOTIFY_CHANGE_CREATION))
        mask |= IN_ATTRIB;
    return mask;
}

// One spelling per folder: "a/b/" and "a/./b" are "a/b".
fs::path Key(const fs::path &folder) {
    fs::path key = folder.lexically_normal();
    // "/" has an empty filename too, but no relative path, so it stays as it is.
    if (key.has_relative_path() && key.filename().empty())
        key = key.parent_path();
    return key;
}

} // namespace

// One inotify descriptor and one thread serve all roots. Run polls, ReadEvents splits what was
// read into events, Handle turns each into notices and Deliver calls back. Two tables mirror each
// other and must change together: Root::dirs maps a folder to its watch, and uses maps a watch
// back to the roots and folders it serves. One watch may serve several roots, as when "/a" and
// "/a/b" are both watched with their subtrees.
struct DirWatcher::Impl {
    struct Root {
        fs::path folder;
        DWORD filter = 0;
        bool subtree = false;
        Callback callback;
        // Once set, Deliver drops notices for this root, since copied lists may still point to it.
        bool removed = false;
        std::map<fs::path, int> dirs; // folder of the tree (relative) -> watch
    };
    struct Use {
        Root *root;
        // Relative to the root's folder; empty for that folder itself.
        fs::path rel;
    };
    // First half of a move, held until the second half brings the same cookie. It stores the watch
    // rather than the roots, so a root unwatched in the meantime is simply not found when the move
    // is settled.
    struct PendingMove {
        uint32_t cookie;
        int wd;
        std::string name;
        bool directory;
    };

    // Held by the thread while it handles events and calls back, so that Unwatch waits for a callback in
    // progress; recursive, so that a callback may itself watch or unwatch.
    mutable std::recursive_mutex mutex;
    std::map<fs::path, std::unique_ptr<Root>> roots;
    // Roots taken out while events were being handled: a callback may have unwatched a root that is still
    // in the list being walked, so they are freed only once the thread is done with the batch.
    std::vector<std::unique_ptr<Root>> buried;
    std::map<int, std::vector<Use>> uses; // watch -> the roots and folders it serves
    std::optional<PendingMove> pending;
    // A value of -1 also means that no thread is running; Start, Stop and UnwatchAll go by it.
    int fd = -1;
    int wake = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};

    ~Impl() { Stop(); }

    void Wake() {
        const uint64_t one = 1;
        if (::write(wake, &one, sizeof one) < 0) {
            // The counter is saturated, so the thread is awake anyway.
        }
    }

    bool Start() {
        if (fd >= 0)
            return true;
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0)
            return false;
        wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake < 0) {
            ::close(fd);
            fd = -1;
            return false;
        }
        // Stop leaves the flag set; a thread started again would end at once without this.
        stopping = false;
        thread = std::thread([this] { Run(); });
        return true;
    }

    // Joins the thread, so the caller must neither hold the mutex, which Run takes, nor be that
    // thread.
    void Stop() {
        if (fd < 0)
            return;
        // Set before the wake: the other way round, the thread could drain the counter, still read
        // false and go back into a poll that nothing ends.
        stopping = true;
        Wake();
        if (thread.joinable())
            thread.join();
        ::close(fd);
        ::close(wake);
        fd = wake = -1;
        // Closing the inotify descriptor has removed its watches, so the table is emptied without
        // removing them one by one.
        uses.clear();
        pending.reset();
        buried.clear();
    }

    void Deliver(Root &root, DirNotice notice) {
        if (root.removed)
            return;
        notice.folder = root.folder;
        root.callback(notice);
    }

    // FILE_ACTION_MODIFIED passes because Handle has already checked the filter for it. Other
    // actions are name changes of a folder or a file: with only FILE_NOTIFY_CHANGE_FILE_NAME set,
    // a new folder gives no notice, though a subtree root still watches it.
    void Change(Root &root, DWORD action, const fs::path &rel, bool directory) {
        if (action != FILE_ACTION_MODIFIED &&
            !(root.filter & (directory ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)))
            return;
        DirNotice n;
        n.action = action;
        n.name = rel;
        n.directory = directory;
        Deliver(root, std::move(n));
    }

    void Error(Root &root, DWORD error, bool ended) {
        DirNotice n;
        n.kind = DirNoticeKind::Error;
        n.error = error;
        n.watchEnded = ended;
        Deliver(root, std::move(n));
    }

    // Watches one folder of a root's tree and, below it, every folder; with `report`, every entry found is
    // reported as added (the folder is new, so whatever it holds appeared after it).
    void AddTree(Root &root, const fs::path &rel, bool report) {
        if (root.removed)
            return;
        const fs::path abs = rel.empty() ? root.folder : root.folder / rel;
        // Watched before it is listed: an entry made in between shows up in the listing, as an
        // event or as both, while the other order could miss it.
        const int wd = ::inotify_add_watch(fd, abs.c_str(), MaskFor(root.filter));
        if (wd < 0) {
            // ENOSPC means the limit on watches is reached: part of the tree goes unwatched, so
            // the callback is told, but the root stays active. Other failures, such as a folder
            // that is already gone again, give no notice.
            if (errno == ENOSPC || errno == ENOMEM)
                Error(root, ErrnoToWin32(errno), false);
            return;
        }
        AddUse(root, rel, wd);
        if (!root.subtree && !rel.empty())
            return;
        std::error_code ec;
        for (fs::directory_iterator it(abs, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code sec;
            // symlink_status does not follow links, so a link back up the tree cannot make the
            // walk endless.
            const bool dir = it->symlink_status(sec).type() == fs::file_type::directory;
            const fs::path child = rel / it->path().filename();
            if (report)
                Change(root, FILE_ACTION_ADDED, child, dir);
            // The callback run by Change may have unwatched this root.
            if (dir && root.subtree && !root.removed)
                AddTree(root, child, report);
        }
    }

    // A root has at most one entry per watch. If the watch is known under another name, that name
    // is replaced, so walking a tree again, as Overflow does, corrects paths instead of adding
    // duplicates.
    void AddUse(Root &root, const fs::path &rel, int wd) {
        auto &list = uses[wd];
        auto it = std::find_if(list.begin(), list.end(), [&](const Use &u) { return u.root == &root; });
        if (it != list.end()) {
            root.dirs.erase(it->rel);
            it->rel = rel;
        } else {
            list.push_back({&root, rel});
        }
        root.dirs[rel] = wd;
    }

    // Leaves root.dirs to the callers, which are walking it while they call this.
    void DropWatch(Root &root, int wd) {
        auto it = uses.find(wd);
        if (it == uses.end())
            return;
        auto &list = it->second;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const Use &u) { return u.root == &root; }), list.end());
        // The kernel's watch goes only with its last user. The IN_IGNORED event that follows finds
        // no uses and changes nothing.
        if (list.empty()) {
            ::inotify_rm_watch(fd, wd);
            uses.erase(it);
        }
    }

    // Forgets the watches of `rel` and every folder below it.
    void DropTree(Root &root, const fs::path &rel) {
        for (auto it = root.dirs.begin(); it != root.dirs.end();) {
            if (Below(it->first, rel)) {
                DropWatch(root, it->second);
                it = root.dirs.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Compares whole components: "src/ui" is below "src", "srcs/ui" is not. A path counts as below
    // itself, and everything is below an empty base.
    static bool Below(const fs::path &p, const fs::path &base) {
        auto [b, p2] = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
        return b == base.end();
    }

    // A watch stays with its folder through a rename, so only the recorded paths change. From "a"
    // to "b/c", "a" becomes "b/c" and "a/x" becomes "b/c/x".
    void RenameTree(Root &root, const fs::path &from, const fs::path &to) {
        std::map<fs::path, int> moved;
        for (auto it = root.dirs.begin(); it != root.dirs.end();) {
            if (Below(it->first, from)) {
                fs::path rest = it->first.lexically_relative(from);
                moved[rest == "." ? to : to / rest] = it->second;
                it = root.dirs.erase(it);
            } else {
                ++it;
            }
        }
        for (auto &[rel, wd] : moved) {
            root.dirs[rel] = wd;
            for (auto &u : uses[wd])
                if (u.root == &root)
                    u.rel = rel;
        }
    }

    void RemoveRoot(Root &root) {
        for (const auto &[rel, wd] : root.dirs)
            DropWatch(root, wd);
        root.dirs.clear();
        root.removed = true;
    }

    // `folder` may refer to the key of the entry being erased, as in UnwatchAll, so it must not be
    // used after the erase.
    bool Bury(const fs::path &folder) {
        auto it = roots.find(Key(folder));
        if (it == roots.end())
            return false;
        RemoveRoot(*it->second);
        buried.push_back(std::move(it->second));
        roots.erase(it);
        return true;
    }

    // The uses of a watch, copied: callbacks may change the tables.
    std::vector<Use> UsesOf(int wd) {
        auto it = uses.find(wd);
        return it == uses.end() ? std::vector<Use>{} : it->second;
    }

    void FlushPending() {
        if (!pending)
            return;
        const PendingMove p = *pending;
        pending.reset();
        for (const auto &u : UsesOf(p.wd)) {
            const fs::path rel = u.rel / p.name;
            // The watches follow a folder that was moved away; if kept, they would go on reporting
            // changes out there under the old path.
            if (p.directory)
                DropTree(*u.root, rel);
            Change(*u.root, FILE_ACTION_REMOVED, rel, p.directory);
        }
    }

    // A root that sees both ends of the move gets a rename, one that sees a single end an addition
    // or a removal. With roots "/a" and "/b", moving "/a/x" to "/b/x" gives the first a removal of
    // "x" and the second an addition of "x".
    void MovedTo(int wd, uint32_t cookie, const std::string &name, bool directory) {
        std::vector<Use> fromUses;
        std::string fromName;
        if (pending && pending->cookie == cookie) {
            fromUses = UsesOf(pending->wd);
            fromName = pending->name;
            pending.reset();
        } else {
            FlushPending();
        }
        for (const auto &u : UsesOf(wd)) {
            Root &root = *u.root;
            const fs::path rel = u.rel / name;
            auto from = std::find_if(fromUses.begin(), fromUses.end(), [&](const Use &f) { return f.root == &root; });
            if (from != fromUses.end()) {
                const fs::path oldRel = from->rel / fromName;
                fromUses.erase(from);
                if (directory)
                    RenameTree(root, oldRel, rel);
                Change(root, FILE_ACTION_RENAMED_OLD_NAME, oldRel, directory);
                Change(root, FILE_ACTION_RENAMED_NEW_NAME, rel, directory);
            } else {
                Change(root, FILE_ACTION_ADDED, rel, directory);
                // The moved folder needs watches, but its contents came along with it and are not
                // reported.
                if (directory && root.subtree)
                    AddTree(root, rel, false);
            }
        }
        // Roots that saw only the old name lost the entry.
        for (const auto &f : fromUses) {
            const fs::path oldRel = f.rel / fromName;
            if (directory)
                DropTree(*f.root, oldRel);
            Change(*f.root, FILE_ACTION_REMOVED, oldRel, directory);
        }
    }

    void Overflow() {
        FlushPending();
        // Copied because a callback may change `roots`; a root it unwatches stays allocated in
        // `buried`.
        std::vector<Root *> all;
        for (auto &[key, root] : roots)
            all.push_back(root.get());
        for (Root *root : all) {
            // Folders made while events were lost have no watch yet.
            if (root->subtree && !root->removed)
                AddTree(*root, {}, false);
            DirNotice n;
            n.kind = DirNoticeKind::Rescan;
            Deliver(*root, std::move(n));
        }
    }

    void Handle(const inotify_event &ev) {
        // This event belongs to no watch, so it is handled before any lookup by watch.
        if (ev.mask & IN_Q_OVERFLOW) {
            Overflow();
            return;
        }
        // ev.len counts the null padding too, so the name is read up to its first null. It is 0
        // for events on the watched folder itself.
        const std::string name = ev.len ? std::string(ev.name) : std::string();
        const bool directory = ev.mask & IN_ISDIR;
        // Settled first, so that the removal is reported ahead of whatever happened after it.
        if (pending && !(ev.mask & IN_MOVED_TO))
            FlushPending();
        if (ev.mask & IN_MOVED_FROM) {
            pending = PendingMove{ev.cookie, ev.wd, name, directory};
            return;
        }
        if (ev.mask & IN_MOVED_TO) {
            MovedTo(ev.wd, ev.cookie, name, directory);
            return;
        }
        for (const auto &u : UsesOf(ev.wd)) {
            Root &root = *u.root;
            if (root.removed)
                continue;
            if (ev.mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) {
                // A folder below the root needs nothing here: its parent's IN_DELETE reports it,
                // and the IN_IGNORED sent when its watch ends clears its entry.
                if (u.rel.empty() && !(ev.mask & IN_IGNORED)) {
                    // The watched folder itself is gone: the watch ends.
                    Bury(root.folder);
                    DirNotice n;
                    n.kind = DirNoticeKind::Error;
                    n.folder = root.folder;
                    n.error = ev.mask & IN_UNMOUNT ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
                    n.watchEnded = true;
                    // Called directly, because Deliver drops notices for a root that Bury has
                    // marked as removed.
                    root.callback(n);
                } else if (ev.mask & IN_IGNORED) {
                    root.dirs.erase(u.rel);
                }
                continue;
            }
            const fs::path rel = u.rel / name;
            if (ev.mask & IN_CREATE) {
                if (directory && root.subtree) {
                    Change(root, FILE_ACTION_ADDED, rel, true);
                    // Files may have been created before the folder had a watch, so what it
                    // already holds is reported, after the folder itself.
                    AddTree(root, rel, true);
                } else {
                    Change(root, FILE_ACTION_ADDED, rel, directory);
                }
            } else if (ev.mask & IN_DELETE) {
                Change(root, FILE_ACTION_REMOVED, rel, directory);
            } else if (ev.mask & IN_CLOSE_WRITE) {
                // A shared watch carries the events of several roots, so each root's own filter is
                // checked again.
                if (root.filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE))
                    Change(root, FILE_ACTION_MODIFIED, rel, directory);
            } else if (ev.mask & IN_ATTRIB) {
                if (root.filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY |
                                   FILE_NOTIFY_CHANGE_LAST_ACCESS | FILE_NOTIFY_CHANGE_CREATION))
                    Change(root, FILE_ACTION_MODIFIED, rel, directory);
            }
        }
        if (ev.mask & IN_IGNORED)
            uses.erase(ev.wd);
    }

    void ReadEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            // The kernel hands out whole events only; still, check each length against what was read.
            std::size_t pos = 0;
            while (pos + sizeof(inotify_event) <= static_cast<std::size_t>(n)) {
                inotify_event ev;
                std::memcpy(&ev, buffer + pos, sizeof ev);
                const std::size_t size = sizeof(inotify_event) + ev.len;
                if (pos + size > static_cast<std::size_t>(n))
                    break;
                // Passes the event inside the buffer, not the copy in `ev`: the name lies behind
                // the header and was not copied.
                Handle(*reinterpret_cast<const inotify_event *>(buffer + pos));
                pos += size;
            }
        }
    }

    void Run() {
        while (!stopping) {
            bool waiting;
            {
                std::lock_guard lock(mutex);
                waiting = pending.has_value();
            }
            pollfd fds[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
            // The mutex is free during the wait, so other threads can watch and unwatch. The wait
            // has a limit only while a move is held; running into it means the new name did not
            // come.
            const int n = ::poll(fds, 2, waiting ? kMovePairingMs : -1);
            if (n < 0 && errno != EINTR)
                return;
            if (stopping)
                return;
            if (fds[0].revents & POLLIN) {
                uint64_t count;
                if (::read(wake, &count, sizeof count) < 0) {
                    // Nothing was pending; spurious wake.
                }
            }
            std::lock_guard lock(mutex);
            if (n == 0)
                FlushPending();
            if (fds[1].revents & POLLIN)
                ReadEvents();
            buried.clear();
        }
    }
};

DirWatcher::DirWatcher() : impl_(std::make_unique<Impl>()) {}

DirWatcher::~DirWatcher() = default;

// The mutex is held to the end, so events from the new watches wait until the root is in the
// table. An earlier root on the same folder is ended first.
DWORD DirWatcher::Watch(const std::filesystem::path &folder, DWORD filter, bool subtree, Callback callback) {
    if (folder.empty() || filter == 0 || !callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard lock(impl_->mutex);
    Unwatch(folder);
    if (!impl_->Start()) {
        return SetLastErrorFromErrno(errno);
    }
    auto root = std::make_unique<Impl::Root>();
    root->folder = folder;
    root->filter = filter;
    root->subtree = subtree;
    root->callback = std::move(callback);
    // Not left to AddTree, so that a failure on the folder itself is returned to the caller.
    const int wd = ::inotify_add_watch(impl_->fd, folder.c_str(), MaskFor(filter));
    if (wd < 0)
        return SetLastErrorFromErrno(errno);
    impl_->AddUse(*root, {}, wd);
    if (subtree) {
        // The root folder is watched already; this adds the folders below it.
        std::error_code ec;
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code sec;
            if (it->symlink_status(sec).type() == fs::file_type::directory)
                impl_->AddTree(*root, it->path().filename(), false);
        }
    }
    // Moving the unique_ptr leaves the Root at its address, so the pointers in `uses` stay valid.
    impl_->roots[Key(folder)] = std::move(root);
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

bool DirWatcher::Unwatch(const std::filesystem::path &folder) {
    std::lock_guard lock(impl_->mutex);
    return impl_->Bury(folder);
}

bool DirWatcher::IsWatching(const std::filesystem::path &folder) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->roots.count(Key(folder)) != 0;
}

// Returns false if no thread was running. After Stop, a later Watch starts a new one.
bool DirWatcher::UnwatchAll() {
    std::unique_lock lock(impl_->mutex);
    if (impl_->fd < 0)
        return false;
    while (!impl_->roots.empty())
        impl_->Bury(impl_->roots.begin()->first);
    // Run needs the mutex to finish its round, so joining with it held would deadlock.
    lock.unlock();
    // From a callback the thread cannot wait for itself; it stays, idle, until the watcher goes.
    if (impl_->thread.get_id() != std::this_thread::get_id())
        impl_->Stop();
    return true;
}

} // namespace cvplat
