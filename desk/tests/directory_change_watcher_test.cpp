// The folder watcher over real folders: what a client hears and on which thread, compared with what
// inotifywait sees; the argument checks; the stop handshake; a folder that goes away; a flood of files;
// a client that throws; a handler that moves to another watcher; delivery through the hidden window.
#include "change_recorder.h"
#include "library/delayed_change_handler.h"
#include "library/directory_change_watcher.h"

#include "cvplatform/dir_watcher.h"
#include "cvplatform/messages.h"
#include "cvplatform/process.h"
#include "cvplatform/utf.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using desktest::ChangeRecorder;
using desktest::HandlerRef;

namespace {

// Changes real files and compares the calls a client hears, as texts in order, with the expected
// sequence. The calls arrive later and mostly on another thread, so a test waits for the last text
// it expects before it compares the list. Stopping the watcher settles the record: the client has
// been told by the time the stop returns. Declare a client before its watcher, so that the watcher
// is destroyed first.
constexpr DWORD kNames = FILE_NOTIFY_CHANGE_FILE_NAME;
// Only watches with the second filter hear "modified"; with kNames alone, writing to a file adds
// nothing to the expected list.
constexpr DWORD kNamesAndWrites = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

std::u16string U16(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// Waits longer than one SpinUntil for work that takes a while (thousands of files).
bool SpinLong(const std::function<bool()> &done) {
    // Gives up after 12 rounds, each as long as one SpinUntil. The last done() gives the result,
    // whichever way the loop ended.
    for (int i = 0; i < 12 && !done(); ++i)
        cvtest::SpinUntil(done);
    return done();
}

// Notes the thread it runs its own thread's hooks on.
class NotingWatcher : public CDirectoryChangeWatcher {
public:
    using CDirectoryChangeWatcher::CDirectoryChangeWatcher;
    // The thread must end here and not in the base destructor: by then the counters below would be
    // gone and OnThreadExit would no longer reach this class.
    ~NotingWatcher() override { StopWatchingAll(); }
    // Atomic because the watcher's thread writes these while the test reads them from its own.
    std::atomic<DWORD> threadId{0};
    std::atomic<int> starts{0}, exits{0};

protected:
    void OnThreadInitialize() override {
        threadId = GetCurrentThreadId();
        ++starts;
    }
    void OnThreadExit() override { ++exits; }
};

// Takes its time over the stop, as a client may.
class SlowToStop : public ChangeRecorder {
public:
    // The pause comes before the note, so a stop that returned without waiting for the client
    // would find "stopped" missing from the record.
    void OnWatchStopped(const std::u16string &folder) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ChangeRecorder::OnWatchStopped(folder);
    }
};

class WatcherTest : public ::testing::Test {
protected:
    cvtest::TempDir dir_{"cvdesk_watch"};
};

TEST_F(WatcherTest, AClientHearsWhatInotifywaitSeesOnTheDeliveryThread) {
    ASSERT_TRUE(cvtest::HaveTool("inotifywait"));
    const fs::path log = dir_ / "inotifywait.log";
    const fs::path folder = dir_ / "watched";
    fs::create_directory(folder);
    cvplat::Process inotify;
    ASSERT_TRUE(
        inotify.Spawn("/usr/bin/inotifywait", {"-m", "-q", "-o", log.string(), "--format", "%e %f", "-e",
                                               "create,close_write,moved_from,moved_to,delete", folder.string()}));
    // A folder (which the watch below does not ask for) shows when inotifywait is listening.
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        // Made and removed again on each try, since changes before inotifywait is ready leave no
        // trace in its log.
        fs::create_directory(folder / "probe");
        fs::remove(folder / "probe");
        return cvtest::ReadFile(log).find("probe") != std::string::npos;
    }));

    // Another watch keeps the delivery thread running after this one stops.
    fs::create_directory(dir_ / "other");
    HandlerRef<ChangeRecorder> otherClient;
    CDirectoryChangeWatcher other;
    ASSERT_EQ(other.WatchDirectory(U16(dir_ / "other"), kNames, otherClient.get()), 0u);

    HandlerRef<SlowToStop> client;
    NotingWatcher watcher;
    ASSERT_EQ(watcher.WatchDirectory(U16(folder), kNamesAndWrites, client.get()), 0u);
    // The stream is a temporary that closes at the end of the statement, so this is one creation
    // followed by one finished write.
    std::ofstream(folder / "a.jpg") << "x";
    fs::rename(folder / "a.jpg", folder / "b.jpg");
    std::ofstream(folder / "b.jpg", std::ios::app) << "y";
    fs::remove(folder / "b.jpg");
    // The removal is the last change, so once it is heard the earlier ones are in the record too.
    // The log of inotifywait is waited for separately, as it is written by another process.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return client->Saw("removed " + (folder / "b.jpg").string()); }));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return cvtest::ReadFile(log).find("DELETE b.jpg") != std::string::npos; }));
    inotify.Terminate();
    inotify.Wait(-1);

    const std::vector<std::string> expected{"started 0",           "added a.jpg",    "modified a.jpg",
                                            "renamed a.jpg b.jpg", "modified b.jpg", "removed b.jpg"};
    EXPECT_EQ(client->Texts(folder.string() + "/"), expected);
    // The same sequence as inotifywait's, its rename pair read as one rename.
    std::vector<std::string> seen{"started 0"};
    std::istringstream lines(cvtest::ReadFile(log));
    std::string event, name, movedFrom;
    while (lines >> event >> name) {
        // Skips the probe folders made while waiting for inotifywait; the watch itself asked for
        // file names only.
        if (event.find("ISDIR") != std::string::npos)
            continue;
        // A finished write is matched by its beginning because inotifywait may list further event
        // names after a comma. The old name of a rename is kept until its MOVED_TO line comes.
        if (event == "CREATE")
            seen.push_back("added " + name);
        else if (event.starts_with("CLOSE_WRITE"))
            seen.push_back("modified " + name);
        else if (event == "MOVED_FROM")
            movedFrom = name;
        else if (event == "MOVED_TO")
            seen.push_back("renamed " + movedFrom + " " + name);
        else if (event == "DELETE")
            seen.push_back("removed " + name);
    }
    EXPECT_EQ(seen, expected);

    // Every call ran on the delivery thread: neither the caller's nor the watcher's own.
    const DWORD delivery = CDelayedNotificationThread::DeliveryThreadId();
    ASSERT_NE(delivery, 0u);
    EXPECT_NE(delivery, GetCurrentThreadId());
    EXPECT_NE(delivery, watcher.threadId.load());
    for (const auto &call : client->Calls())
        EXPECT_EQ(call.thread, delivery) << call.text;

    // The stop returns once the client has been told.
    EXPECT_TRUE(watcher.StopWatchingAll());
    // Read without waiting: SlowToStop needs 200 ms before it notes this, so the text is there
    // only if the stop waited for it.
    EXPECT_EQ(client->Texts().back(), "stopped");
    EXPECT_EQ(watcher.exits.load(), 1);
    EXPECT_FALSE(watcher.IsWatching(U16(folder)));
}

TEST_F(WatcherTest, ArgumentsAreCheckedAndASecondWatchReplacesTheFirst) {
    HandlerRef<ChangeRecorder> client;
    NotingWatcher watcher;
    EXPECT_FALSE(watcher.StopWatchingAll()) << "never watched";
    // A plain file is refused with the same 161 as a missing path; an empty name, an empty filter
    // and a null handler give 87.
    std::ofstream(dir_ / "file.jpg") << "x";
    const struct {
        std::u16string folder;
        DWORD filter;
        CDirectoryChangeHandler *handler;
        DWORD error;
    } cases[] = {
        {U16(dir_ / "file.jpg"), kNames, client.get(), 161},
        {U16(dir_ / "missing"), kNames, client.get(), 161},
        {u"", kNames, client.get(), 87},
        {U16(dir_.path()), 0, client.get(), 87},
        {U16(dir_.path()), kNames, nullptr, 87},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(watcher.WatchDirectory(c.folder, c.filter, c.handler), c.error) << cvplat::Utf16ToUtf8(c.folder);
        // The code is both returned and left as the thread's last error.
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The checks come before the watcher's thread is started, so a refused call leaves nothing
    // running.
    EXPECT_EQ(watcher.starts.load(), 0) << "nothing was started";

    const std::u16string folder = U16(dir_.path());
    ASSERT_EQ(watcher.WatchDirectory(folder, kNames, client.get()), 0u);
    // Watching the same folder again is no error: the first watch is stopped, and its client told,
    // before the new one reports its start.
    ASSERT_EQ(watcher.WatchDirectory(folder, kNames, client.get()), 0u);
    EXPECT_TRUE(watcher.IsWatching(folder));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return client->Texts().size() == 3; }));
    EXPECT_EQ(client->Texts(), (std::vector<std::string>{"started 0", "stopped", "started 0"}));
    std::ofstream(dir_ / "one.jpg") << "x";
    ASSERT_TRUE(cvtest::SpinUntil([&] { return client->Saw("added " + (dir_ / "one.jpg").string()); }));
    EXPECT_TRUE(watcher.UnwatchFolder(folder));
    // The second call finds no watch and says so.
    EXPECT_FALSE(watcher.UnwatchFolder(folder));
    EXPECT_EQ(client->Texts(dir_.path().string() + "/"),
              (std::vector<std::string>{"started 0", "stopped", "started 0", "added one.jpg", "stopped"}))
        << "one add: the first watch is gone";

    // After a full stop the next watch starts the watcher's thread again.
    EXPECT_TRUE(watcher.StopWatchingAll());
    ASSERT_EQ(watcher.WatchDirectory(folder, kNames, client.get()), 0u);
    // One start for the first watches together and one after the full stop; dropping a single
    // folder before that did not add to the count.
    EXPECT_EQ(watcher.starts.load(), 2);
}

TEST_F(WatcherTest, FlagEightyStopsWithoutTellingTheClient) {
    HandlerRef<ChangeRecorder> client;
    // The second flag holds back the notice. The add is waited for first, so the missing "stopped"
    // is the only difference from a usual record.
    CDirectoryChangeWatcher watcher(false, kDirFilterFileName | kDirFilterNoStoppedNotice);
    ASSERT_EQ(watcher.WatchDirectory(U16(dir_.path()), kNames, client.get()), 0u);
    std::ofstream(dir_ / "last.jpg") << "x";
    ASSERT_TRUE(cvtest::SpinUntil([&] { return client->Saw("added " + (dir_ / "last.jpg").string()); }));
    EXPECT_TRUE(watcher.StopWatchingAll());
    EXPECT_EQ(client->Texts(dir_.path().string() + "/"), (std::vector<std::string>{"started 0", "added last.jpg"}));
}

TEST_F(WatcherTest, AFolderThatGoesEndsItsWatchWithAReadError) {
    const fs::path folder = dir_ / "card";
    fs::create_directory(folder);
    HandlerRef<ChangeRecorder> client;
    CDirectoryChangeWatcher watcher;
    ASSERT_EQ(watcher.WatchDirectory(U16(folder), kNames, client.get()), 0u);
    fs::remove_all(folder);
    // Nobody stops this watch; it must end by itself once the folder is gone, with a nonzero error
    // as the client's last call.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !watcher.IsWatching(U16(folder)); }));
    const auto texts = client->Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(texts.back().starts_with("error ")) << texts.back();
    EXPECT_NE(texts.back(), "error 0");
    // The client's reference of the dropped watch was given back: the handler is free of the watcher.
    EXPECT_EQ(client->AttachToWatcher(nullptr), 0);
}

TEST_F(WatcherTest, AFloodOfFilesGivesEachAddOnceOrALostChangesError) {
    const fs::path folder = dir_ / "flood";
    fs::create_directory(folder);
    HandlerRef<ChangeRecorder> client;
    CDirectoryChangeWatcher watcher;
    ASSERT_EQ(watcher.WatchDirectory(U16(folder), kNames, client.get()), 0u);
    constexpr int kFiles = 20000;
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(folder / ("f" + std::to_string(i) + ".jpg"));
    // Counts repeated adds as well; the set below is what finds a path reported twice.
    const auto adds = [&] {
        int n = 0;
        for (const auto &text : client->Texts())
            n += text.starts_with("added ");
        return n;
    };
    // Either outcome ends the wait: all 20000 adds, or the error that says changes were lost. The
    // watcher is then stopped, so the list no longer grows while it is checked.
    ASSERT_TRUE(SpinLong([&] { return adds() == kFiles || client->Saw("error 1022"); }));
    EXPECT_TRUE(watcher.StopWatchingAll());
    std::set<std::string> added;
    for (const auto &text : client->Texts()) {
        if (!text.starts_with("added "))
            continue;
        // 6 is the length of "added ", which leaves the path.
        const std::string path = text.substr(6);
        EXPECT_TRUE(added.insert(path).second) << "twice: " << path;
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    // After lost changes the number of adds is open, but those that came must still be single and
    // name existing files.
    if (!client->Saw("error 1022")) {
        EXPECT_EQ(added.size(), static_cast<std::size_t>(kFiles));
    }
}

// Throws from every add; what it throws must be freed with the record that carried the add.
class ThrowingClient : public ChangeRecorder {
public:
    void OnFileAdded(const std::u16string &path) override {
        // Noted before the throw, or the test could not tell that the call was made.
        Note("threw " + Utf8(path));
        // 4096 characters need memory of their own, so an exception that was not freed would show
        // in a leak check.
        throw std::runtime_error(std::string(4096, 'x'));
    }
};

TEST_F(WatcherTest, AClientThatThrowsHearsTheNextChangeAndLeaksNothing) {
    HandlerRef<ThrowingClient> client;
    CDirectoryChangeWatcher watcher;
    ASSERT_EQ(watcher.WatchDirectory(U16(dir_.path()), kNames, client.get()), 0u);
    std::ofstream(dir_ / "a.jpg") << "x";
    fs::remove(dir_ / "a.jpg");
    // The removal follows the add that threw, so hearing it shows that delivery went on after the
    // exception.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return client->Saw("removed " + (dir_ / "a.jpg").string()); }));
    EXPECT_TRUE(client->Saw("threw " + (dir_ / "a.jpg").string()));
    EXPECT_TRUE(watcher.StopWatchingAll());
    EXPECT_EQ(client->Texts().back(), "stopped");
}

TEST_F(WatcherTest, AHandlerMovedToAnotherWatcherLeavesTheFirst) {
    const fs::path first = dir_ / "first", second = dir_ / "second";
    fs::create_directory(first);
    fs::create_directory(second);
    HandlerRef<ChangeRecorder> client;
    CDirectoryChangeWatcher one, two;
    ASSERT_EQ(one.WatchDirectory(U16(first), kNames, client.get()), 0u);
    ASSERT_EQ(two.WatchDirectory(U16(second), kNames, client.get()), 0u);
    EXPECT_FALSE(one.IsWatching(U16(first)));
    EXPECT_TRUE(two.IsWatching(U16(second)));
    // The new watch reports its start before the old one is stopped. The list is read without
    // waiting, so both must be done when the second WatchDirectory returns.
    EXPECT_EQ(client->Texts(), (std::vector<std::string>{"started 0", "started 0", "stopped"}));
}

TEST_F(WatcherTest, WithAWindowTheClientRunsOnTheStartingThread) {
    HandlerRef<ChangeRecorder> client;
    // True asks for delivery through a window owned by this thread.
    CDirectoryChangeWatcher watcher(true);
    ASSERT_EQ(watcher.WatchDirectory(U16(dir_.path()), kNames, client.get()), 0u);
    std::ofstream(dir_ / "w.jpg") << "x";
    // The window's records are dispatched by this thread's message loop.
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        // The calls are made from inside this message loop; without it the add would stay queued
        // and the wait would run out.
        cvplat::ProcessPendingMessages();
        return client->Saw("added " + (dir_ / "w.jpg").string());
    }));
    // This thread owns the window: the stop must still hear the client's OnWatchStopped.
    EXPECT_TRUE(watcher.StopWatchingAll());
    EXPECT_EQ(client->Texts(dir_.path().string() + "/"),
              (std::vector<std::string>{"started 0", "added w.jpg", "stopped"}));
    for (const auto &call : client->Calls())
        EXPECT_EQ(call.thread, GetCurrentThreadId()) << call.text;
}

} // namespace
