/*
 * Runs DirWatcher against real folders and compares the notices it delivers with the changes made.
 * The watcher calls back on its own thread, so a Recorder turns each notice into text under a lock
 * and the test waits for the text it expects. Waiting for one notice before making the next change
 * keeps the sequence predictable. Where nothing should arrive, a test makes a later change as a
 * marker or sleeps briefly, and then looks at what was collected.
 */
#include "cvplatform/dir_watcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>

#include "cvtest/support.h"
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace cvplat;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using cvtest::TempDir;

// Collects notices as "action name" texts ("1 a/b.txt", "5 d/ dir", "rescan", "error 2 ended").
class Recorder {
public:
    // The returned function holds a pointer to this recorder, so the recorder has to outlive the
    // watch that uses it. It runs on the watcher's thread, which is why the list is touched only
    // under the lock.
    DirWatcher::Callback Callback() {
        return [this](const DirNotice &n) {
            std::ostringstream s;
            if (n.kind == DirNoticeKind::Rescan)
                s << "rescan";
            else if (n.kind == DirNoticeKind::Error)
                s << "error " << n.error << (n.watchEnded ? " ended" : "");
            else
                s << n.action << ' ' << n.name.string() << (n.directory ? "/" : "");
            std::lock_guard lock(mutex_);
            seen_.push_back(s.str());
            cv_.notify_all();
        };
    }
    // Waits until `text` has been seen; false after five seconds.
    bool WaitFor(const std::string &text) {
        // Searches everything collected since the last Take, so a notice that came before this
        // call counts too and cannot be missed.
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return std::find(seen_.begin(), seen_.end(), text) != seen_.end(); });
    }
    // Hands over the collected texts and empties the list, so a later check sees only what came
    // after.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> seen_;
};

void Touch(const fs::path &p) {
    std::ofstream(p) << "x";
}

// Names only: writing into a file gives no notice, so Touch shows up as a single "1" entry.
constexpr DWORD kNames = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

} // namespace

TEST(DirWatcher, CreateRenameDeleteInNestedTree) {
    TempDir dir("cv_watch");
    fs::create_directories(dir.path() / "a" / "b");
    Recorder rec;
    DirWatcher watcher;
    // Watch returns 0 on success and otherwise a Windows error code.
    ASSERT_EQ(watcher.Watch(dir.path(), kNames, true, rec.Callback()), 0u);
    EXPECT_TRUE(watcher.IsWatching(dir.path()));

    Touch(dir.path() / "a" / "b" / "new.jpg");
    ASSERT_TRUE(rec.WaitFor("1 a/b/new.jpg"));
    fs::rename(dir.path() / "a" / "b" / "new.jpg", dir.path() / "a" / "renamed.jpg");
    ASSERT_TRUE(rec.WaitFor("5 a/renamed.jpg"));
    fs::remove(dir.path() / "a" / "renamed.jpg");
    ASSERT_TRUE(rec.WaitFor("2 a/renamed.jpg"));
    // The complete list in order: a rename between two watched folders is a pair, 4 with the old
    // path and 5 with the new one, not a removal and an addition.
    EXPECT_EQ(rec.Take(),
              (std::vector<std::string>{"1 a/b/new.jpg", "4 a/b/new.jpg", "5 a/renamed.jpg", "2 a/renamed.jpg"}));
}

TEST(DirWatcher, FollowsFoldersThatAppearMoveAndLeave) {
    TempDir dir("cv_watch"), outside("cv_watch");
    fs::create_directories(dir.path() / "a");
    Recorder rec;
    DirWatcher watcher;
    ASSERT_EQ(watcher.Watch(dir.path(), kNames, true, rec.Callback()), 0u);

    // A new folder with a file made at once: both reported, whichever way the race between the file and
    // the folder's watch goes.
    fs::create_directories(dir.path() / "a" / "c");
    Touch(dir.path() / "a" / "c" / "early.jpg");
    ASSERT_TRUE(rec.WaitFor("1 a/c/early.jpg"));
    EXPECT_TRUE(rec.WaitFor("1 a/c/"));

    // A renamed folder keeps being watched under its new name.
    fs::rename(dir.path() / "a", dir.path() / "z");
    // Waits until the rename has been handled, so that late.jpg must be reported under z and not
    // under the old name.
    ASSERT_TRUE(rec.WaitFor("5 z/"));
    Touch(dir.path() / "z" / "c" / "late.jpg");
    ASSERT_TRUE(rec.WaitFor("1 z/c/late.jpg"));

    // Moved out of the tree: removed, and no longer watched. Moved in: added.
    fs::rename(dir.path() / "z" / "c", outside.path() / "c");
    // The watch on c has to be gone before gone.jpg is made in it, or its notice could still slip
    // through.
    ASSERT_TRUE(rec.WaitFor("2 z/c/"));
    Touch(outside.path() / "c" / "gone.jpg");
    Touch(outside.path() / "in.jpg");
    // The source folder is not watched, so this rename has no old name to pair with and arrives as
    // a plain addition.
    fs::rename(outside.path() / "in.jpg", dir.path() / "in.jpg");
    ASSERT_TRUE(rec.WaitFor("1 in.jpg"));

    // A link to a folder outside is not followed.
    fs::create_directory_symlink(outside.path(), dir.path() / "link");
    // The text has no trailing slash: the link is reported as an entry of its own and not as a
    // folder.
    ASSERT_TRUE(rec.WaitFor("1 link"));
    Touch(outside.path() / "via-link.jpg");
    // Notices arrive in order, so once the marker is seen, a notice for via-link.jpg would already
    // be in the list.
    Touch(dir.path() / "marker");
    ASSERT_TRUE(rec.WaitFor("1 marker"));
    for (const auto &s : rec.Take()) {
        EXPECT_EQ(s.find("gone.jpg"), std::string::npos) << s;
        EXPECT_EQ(s.find("via-link"), std::string::npos) << s;
    }
}

TEST(DirWatcher, FilterAndSubtreeLimitWhatIsReported) {
    TempDir dir("cv_watch");
    fs::create_directories(dir.path() / "sub");
    Recorder rec;
    DirWatcher watcher;
    ASSERT_EQ(
        watcher.Watch(dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE, false, rec.Callback()),
        0u);
    Touch(dir.path() / "sub" / "nested.jpg");    // below the folder: not watched
    fs::create_directory(dir.path() / "folder"); // folder names not asked for
    {
        // The inner scope closes the stream, which writes out the buffered data before the wait
        // begins. The file then gives an addition and a last-write notice.
        std::ofstream f(dir.path() / "file.jpg");
        f << "data";
    }
    ASSERT_TRUE(rec.WaitFor("3 file.jpg"));
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"1 file.jpg", "3 file.jpg"}));
}

TEST(DirWatcher, ErrorsUnwatchAndTheFolderGoingAway) {
    TempDir dir("cv_watch");
    DirWatcher watcher;
    Recorder rec;
    // 2 is ERROR_FILE_NOT_FOUND. The next call passes a filter that asks for nothing and gets 87,
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(watcher.Watch(dir.path() / "missing", kNames, true, rec.Callback()), 2u);
    EXPECT_EQ(watcher.Watch(dir.path(), 0, true, rec.Callback()), 87u);
    Touch(dir.path() / "file");
    EXPECT_NE(watcher.Watch(dir.path() / "file", kNames, true, rec.Callback()), 0u);
    EXPECT_FALSE(watcher.Unwatch(dir.path()));

    fs::create_directory(dir.path() / "w");
    ASSERT_EQ(watcher.Watch(dir.path() / "w", kNames, true, rec.Callback()), 0u);
    // Watching it again replaces the watch: one notice, not two.
    ASSERT_EQ(watcher.Watch(dir.path() / "w" / "", kNames, true, rec.Callback()), 0u);
    Touch(dir.path() / "w" / "one");
    ASSERT_TRUE(rec.WaitFor("1 one"));
    // The second Watch spelled the folder with a trailing slash, since "w" / "" gives "w/". A
    // single notice shows that both spellings stand for the same watch.
    EXPECT_EQ(rec.Take().size(), 1u);

    fs::remove_all(dir.path() / "w");
    // When the watched folder itself disappears, the watch ends on its own after a last error
    // notice, so IsWatching is false without any Unwatch.
    ASSERT_TRUE(rec.WaitFor("error 2 ended"));
    EXPECT_FALSE(watcher.IsWatching(dir.path() / "w"));

    fs::create_directory(dir.path() / "v");
    ASSERT_EQ(watcher.Watch(dir.path() / "v", kNames, true, rec.Callback()), 0u);
    EXPECT_TRUE(watcher.Unwatch(dir.path() / "v"));
    // Clears the notices left from removing w, so the final check covers just the time after v was
    // unwatched.
    rec.Take();
    Touch(dir.path() / "v" / "after");
    EXPECT_TRUE(watcher.UnwatchAll());
    EXPECT_FALSE(watcher.UnwatchAll());
    EXPECT_TRUE(rec.Take().empty());
}

// Holds up the watcher's thread in its callback while more files are made than the kernel can
// queue. Lost events cannot be listed one by one, so the watcher has to report a rescan instead.
TEST(DirWatcher, QueueOverflowGivesRescan) {
    TempDir dir("cv_watch");
    std::mutex gate;
    // Deferred so that the gate is still open while the watch is set up; it is closed just before
    // the first file is made.
    std::unique_lock hold(gate, std::defer_lock);
    Recorder rec;
    auto record = rec.Callback();
    DirWatcher watcher;
    // The first notice blocks the watcher's thread until the kernel queue has overflowed.
    ASSERT_EQ(watcher.Watch(dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME, false,
                            [&](const DirNotice &n) {
                                std::lock_guard pass(gate);
                                record(n);
                            }),
              0u);
    hold.lock();
    Touch(dir.path() / "first");
    // Gives the watcher's thread time to pick up the first notice and block on the gate. From then
    // on nothing drains the queue.
    std::this_thread::sleep_for(100ms);
    // The fallback stays in place when the limit file cannot be opened.
    int maxQueued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> maxQueued;
    // Goes 100 files past the limit: with 16384 that makes 16484 creations, more than the queue
    // holds.
    for (int i = 0; i < maxQueued + 100; ++i) {
        const auto p = dir.path() / ("f" + std::to_string(i));
        const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    hold.unlock();
    EXPECT_TRUE(rec.WaitFor("rescan"));
}

TEST(DirWatcher, OverlappingWatchesAndUnwatchFromACallback) {
    TempDir dir("cv_watch");
    fs::create_directories(dir.path() / "inner");
    Recorder outer, inner;
    DirWatcher watcher;
    ASSERT_EQ(watcher.Watch(dir.path(), kNames, true, outer.Callback()), 0u);
    auto innerRecord = inner.Callback();
    // The inner watch ends itself, and the outer one, from its first notice.
    ASSERT_EQ(watcher.Watch(dir.path() / "inner", kNames, false,
                            [&](const DirNotice &n) {
                                // Records before unwatching, so the main thread finds the notice
                                // it waits for. Both Unwatch calls run on the watcher's own thread
                                // and must therefore return without waiting for that thread.
                                innerRecord(n);
                                watcher.Unwatch(dir.path() / "inner");
                                watcher.Unwatch(dir.path());
                            }),
              0u);
    Touch(dir.path() / "inner" / "a.jpg");
    ASSERT_TRUE(inner.WaitFor("1 a.jpg"));
    Touch(dir.path() / "inner" / "b.jpg");
    Touch(dir.path() / "c.jpg");
    // No notice is expected for b.jpg and c.jpg, so there is nothing to wait for; the pause gives
    // a wrong one time to arrive.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(watcher.IsWatching(dir.path()));
    EXPECT_FALSE(watcher.IsWatching(dir.path() / "inner"));
    EXPECT_EQ(inner.Take(), std::vector<std::string>{"1 a.jpg"});
    // The outer watch saw the same file at most, depending on which watch was served first.
    for (const auto &s : outer.Take())
        EXPECT_EQ(s, "1 inner/a.jpg");
}
