/*
 * Exercises record passing between processes, the private runtime folder and the named mutex,
 * partly with a helper program as the other process. RuntimeTest gives each test a fresh runtime
 * folder through the environment, and IpcTest adds a window whose handler notes the records it
 * receives. Records reach that handler only while the test's own thread pumps its messages, so a
 * test must never simply block on a sender: it runs the helper through RunServing, or sends from a
 * second thread and waits with WaitAnyPumping.
 */
#include "cvplatform/ipc.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/messages.h"
#include "cvplatform/named_mutex.h"
#include "cvplatform/runtime_folder.h"
#include "cvplatform/timers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
using cvplat::CopyDataRecord;
using cvplat::Event;

namespace {

// A started process and the read end of a pipe on its standard output. A pid of -1 means that
// nothing was started; otherwise the caller must reap the process and close the pipe.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string> &args) {
    int fds[2];
    // Both ends close on exec, so the child keeps only the copy made on descriptor 1. A write end
    // leaked into another child would hold back the end of file that ReadAll waits for.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // The array only borrows the strings of args, which outlive the call, and posix_spawn finds
    // its end by this null.
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's own write end is closed by now; while it stayed open, reading to the end would
    // never finish.
    child.out = fds[0];
    return child;
}

// Reads one byte at a time so that nothing after the newline is swallowed. End of file ends the
// line too, so a child that dies early gives an empty or partial line, not a hang.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Runs a child to its end while this thread serves the messages sent to it; the child's output.
std::string RunServing(const std::vector<std::string> &args) {
    Child child = Spawn(args);
    if (child.pid < 0)
        return "spawn failed";
    // Nothing sets this event, so each wait below just serves messages for up to 20 ms before the
    // child is looked at again.
    Event never(true, false);
    Event *events[] = {&never};
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs. The output is read only after its
    // end, so it must fit in the pipe's buffer, or the child would block in its write and the loop
    // would not end.
    while (::waitpid(child.pid, &status, WNOHANG) == 0)
        cvplat::WaitAnyPumping(events, 20);
    std::string out = ReadAll(child.out);
    ::close(child.out);
    return out;
}

// Points XDG_RUNTIME_DIR at a new temporary folder for each test, so that sockets and locks cannot
// meet those of a running program or of another test, and puts the environment back afterwards.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char templ[] = "/tmp/cvipcXXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        SaveEnv("XDG_RUNTIME_DIR", savedXdg_);
        // TMPDIR is not changed here, but a test may change it, and TearDown restores both.
        SaveEnv("TMPDIR", savedTmp_);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        RestoreEnv("XDG_RUNTIME_DIR", savedXdg_);
        RestoreEnv("TMPDIR", savedTmp_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A variable that was not set leaves saved empty, and RestoreEnv then unsets it instead of
    // setting it to an empty text.
    static void SaveEnv(const char *name, std::optional<std::string> &saved) {
        const char *v = std::getenv(name);
        if (v)
            saved = v;
    }
    static void RestoreEnv(const char *name, const std::optional<std::string> &saved) {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }

    fs::path dir_;
    std::optional<std::string> savedXdg_, savedTmp_;
};

// A receiving window on this thread with a listener, as the main program's frame has it.
class IpcTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        window_ = cvplat::CreateMessageWindow([this](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
            if (message != WM_COPYDATA)
                return 0;
            auto *cds = reinterpret_cast<COPYDATASTRUCT *>(lParam);
            EXPECT_EQ(cds->dwData, cvplat::kCopyDataKind);
            EXPECT_EQ(cds->cbData, cvplat::kCopyDataSize);
            // The handler works on the record in place: what it writes to reply is what the sender
            // gets back.
            auto *record = static_cast<CopyDataRecord *>(cds->lpData);
            codes_.push_back(record->code);
            texts_.emplace_back(record->text);
            // Other codes keep the reply they came with, unless onRecord_ sets one.
            if (record->code == cvplat::kCopyDataPing || record->code == cvplat::kCopyDataClose)
                record->reply = 1;
            if (onRecord_)
                onRecord_(*record);
            return TRUE;
        });
    }
    void TearDown() override {
        // The server stops first, so that it cannot hand a record to a destroyed window; the
        // folder with its socket goes last.
        server_.Stop();
        cvplat::DestroyWindow(window_);
        RuntimeTest::TearDown();
    }

    HWND window_ = nullptr;
    cvplat::CopyDataServer server_;
    // Filled by the handler, which runs on the test's thread while it pumps, so the tests read
    // both lists without a lock.
    std::vector<DWORD> codes_;
    std::vector<std::u16string> texts_;
    std::function<void(CopyDataRecord &)> onRecord_; // runs in the handler, after the above
};

// Must be a path to the helper, as posix_spawn does not search PATH.
const std::string kPeer = CV_IPC_PEER;

TEST(CopyDataRecordTest, WireFormatAndTextLimits) {
    struct Case {
        std::size_t length;
        bool fits;
    };
    // The text field has 260 units and one is kept for the NUL, so 259 is the longest text that
    // fits.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{259, true}, Case{260, false}, Case{261, false}}) {
        CopyDataRecord record;
        // A leftover character shows that a refused text empties the field instead of leaving the
        // old content.
        record.text[0] = u'x';
        const std::u16string text(c.length, u'a');
        EXPECT_EQ(cvplat::SetCopyDataText(record, text), c.fits) << c.length;
        EXPECT_EQ(std::u16string(record.text), c.fits ? text : u"") << c.length;
    }

    CopyDataRecord record;
    record.code = 0x2000;
    record.reply = 0x01020304;
    ASSERT_TRUE(cvplat::SetCopyDataText(record, u"A\U00010000"));
    const auto bytes = cvplat::EncodeCopyData(record);
    // Numbers go low byte first: code 0x2000 is 00 20 00 00, then reply 04 03 02 01. The text
    // starts at byte 8 with 41 00 for the A, the surrogate pair D800 DC00 as 00 D8 00 DC, and the
    // NUL.
    const BYTE head[] = {0x00, 0x20, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0x41, 0x00, 0x00, 0xD8, 0x00, 0xDC, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof head), 0);
    CopyDataRecord back;
    ASSERT_TRUE(cvplat::DecodeCopyData(bytes, back));
    EXPECT_EQ(back.code, 0x2000u);
    EXPECT_EQ(back.reply, 0x01020304u);
    EXPECT_EQ(std::u16string(back.text), u"A\U00010000");

    // Text units travel as they are, a lone surrogate included.
    const std::u16string lone{u'a', static_cast<char16_t>(0xD800), u'b'};
    ASSERT_TRUE(cvplat::SetCopyDataText(record, lone));
    ASSERT_TRUE(cvplat::DecodeCopyData(cvplat::EncodeCopyData(record), back));
    EXPECT_EQ(std::u16string(back.text), lone);

    // Just one size is valid: 4 bytes of code, 4 of reply and 260 units of 2 bytes make 528. The
    // last two sizes are its neighbours.
    for (std::size_t size : {0u, 100u, 527u, 529u}) {
        std::vector<BYTE> wrong(size, 0);
        EXPECT_FALSE(cvplat::DecodeCopyData(wrong, back)) << size;
    }
    // A sender that fills the whole text gets it cut at its 260th unit.
    std::array<BYTE, cvplat::kCopyDataSize> full;
    // Every unit becomes 0x4141, so the 260 units hold no NUL; decoding must put one in the last
    // place, which leaves 259.
    full.fill(0x41);
    ASSERT_TRUE(cvplat::DecodeCopyData(full, back));
    EXPECT_EQ(std::u16string(back.text).size(), 259u);
}

TEST_F(RuntimeTest, RuntimeFolderMustBeOursAndClosed) {
    const fs::path folder = dir_ / "Corvane";
    EXPECT_EQ(cvplat::RuntimeFolder(), folder);
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder open to others is refused, not repaired: the result is an empty path with the
    // reason in the last error.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    SetLastError(0);
    EXPECT_TRUE(cvplat::RuntimeFolder().empty());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // A link in its place is refused even when it points at a private folder.
    fs::remove(folder);
    fs::create_directory(dir_ / "elsewhere");
    // These permissions are 0700, which would pass on a real folder, so the refusal can only come
    // from the link itself.
    fs::permissions(dir_ / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(dir_ / "elsewhere", folder);
    EXPECT_TRUE(cvplat::RuntimeFolder().empty());

    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", dir_.c_str(), 1);
    // Without a runtime folder of the session the path falls back to TMPDIR, with the user's
    // number in the name so that users sharing that folder stay apart.
    EXPECT_EQ(cvplat::RuntimeFolder(), dir_ / ("Corvane-" + std::to_string(::getuid())) / "Corvane");
}

TEST_F(IpcTest, TwoProcessesExchangeRecords) {
    ASSERT_EQ(server_.Start("cvdesk", window_), ERROR_SUCCESS);
    struct stat st;
    ASSERT_EQ(::lstat(server_.SocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(RunServing({kPeer, "send", "cvdesk", "0x2000", "uninstall"}), "reply 1\n");
    EXPECT_EQ(RunServing({kPeer, "send", "cvdesk", "0x200", "/home/u/Pictures/a b.jpg"}), "reply 0\n");
    // An ASSERT, because the lines below index into a list that must have two entries.
    ASSERT_EQ(codes_, (std::vector<DWORD>{0x2000, 0x200}));
    EXPECT_EQ(texts_[0], u"uninstall");
    EXPECT_EQ(texts_[1], u"/home/u/Pictures/a b.jpg");
}

TEST_F(IpcTest, MalformedRecordsRunNoHandler) {
    ASSERT_EQ(server_.Start("cvdesk", window_), ERROR_SUCCESS);
    const std::string socket = server_.SocketPath();
    struct Case {
        const char *size;
        const char *code;
        const char *output;
    };
    // The helper prints "connected" before it sends, so each case got as far as the socket. It
    // prints "closed" for anything but a full-sized reply, its 3-second time-out included. 527 is
    // one byte short of a record, and the last case has the right size but an unknown code.
    const Case cases[] = {
        {"100", "0x2000", "connected\nclosed\n"},
        {"527", "0x2000", "connected\nclosed\n"},
        {"600", "0x2000", "connected\nclosed\n"},
        {"528", "0x1234", "connected\nclosed\n"}, // not a command of ours
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunServing({kPeer, "raw", socket, c.size, c.code}), c.output) << c.size << " " << c.code;
    EXPECT_TRUE(codes_.empty());
    // The same path with a proper record is answered.
    EXPECT_EQ(RunServing({kPeer, "raw", socket, "528", "0x2000"}), "connected\nreply 1\n");
    // One entry in all: the four records before left no trace, and the listener survived them.
    EXPECT_EQ(codes_.size(), 1u);
}

TEST_F(IpcTest, AnotherUserIsRefusedByThePeerCheck) {
    if (::getuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the peer as another user";
    ASSERT_EQ(server_.Start("cvdesk", window_), ERROR_SUCCESS);
    // Open the folders and the socket, so that only the peer-credential check stands in the way.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    // Loosened only after Start, because RuntimeFolder refuses a folder with these permissions.
    ASSERT_EQ(::chmod((dir_ / "Corvane").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(server_.SocketPath().c_str(), 0666), 0);
    const std::string out = RunServing({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kPeer,
                                        "raw", server_.SocketPath(), "528", "0x2000"});
    EXPECT_EQ(out, "connected\nclosed\n");
    EXPECT_TRUE(codes_.empty());
}

TEST_F(IpcTest, StaleSocketIsReplacedAndALiveOneKept) {
    const fs::path path = cvplat::CopyDataSocketPath("cvdesk");
    ASSERT_FALSE(path.empty());
    {
        // What a crashed listener leaves: a socket file nobody listens on.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path must fit in sun_path, 108 bytes on Linux; the short template in SetUp leaves
        // room for it.
        std::strcpy(addr.sun_path, path.c_str());
        // Binding creates the file, and closing the descriptor does not remove it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    ASSERT_EQ(server_.Start("cvdesk", window_), ERROR_SUCCESS);

    cvplat::CopyDataServer second;
    // The second server must fail without unlinking the socket of the first, which the helper's
    // answer below confirms.
    EXPECT_EQ(second.Start("cvdesk", window_), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(RunServing({kPeer, "send", "cvdesk", "0x2000"}), "reply 1\n");

    // Something other than a socket under the name is never removed.
    const fs::path plain = cvplat::CopyDataSocketPath("cvwatch");
    std::fclose(std::fopen(plain.c_str(), "w"));
    EXPECT_EQ(second.Start("cvwatch", window_), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(fs::is_regular_file(plain));

    server_.Stop();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(IpcTest, SendFailures) {
    CopyDataRecord record;
    record.code = cvplat::kCopyDataPing;
    SetLastError(0);
    EXPECT_FALSE(cvplat::SendCopyData("cvdesk", record, 1000));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The name becomes part of a file name, so separators, a leading dot and an empty name are
    // turned away.
    for (const char *name : {"../cvdesk", "a/b", "", ".hidden"}) {
        EXPECT_FALSE(cvplat::SendCopyData(name, record, 1000)) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << name;
    }
    // No server runs at this point, so this error instead of ERROR_FILE_NOT_FOUND shows that the
    // code is checked before a receiver is looked for.
    record.code = 0x1234;
    EXPECT_FALSE(cvplat::SendCopyData("cvdesk", record, 1000));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A receiver that does not serve its queue: the sender gives up, the record is withdrawn.
    ASSERT_EQ(server_.Start("cvdesk", window_, 300), ERROR_SUCCESS);
    BOOL sent = TRUE;
    DWORD error = 0;
    // Joining at once blocks this thread, so nothing pumps the window and the sender runs into its
    // 200 ms limit.
    std::thread([&] {
        CopyDataRecord ping;
        ping.code = cvplat::kCopyDataPing;
        sent = cvplat::SendCopyData("cvdesk", ping, 200);
        // Read on the sending thread, since the last error belongs to the thread that made the
        // call.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, ERROR_TIMEOUT);
    // Outlasts the 300 given to Start. Whatever is still queued is then dispatched, and the
    // withdrawn record must not reach the handler.
    Sleep(400);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_TRUE(codes_.empty());
}

TEST_F(IpcTest, ARecordIsAnsweredWhileAnotherOnesHandlerWaits) {
    ASSERT_EQ(server_.Start("cvdesk", window_), ERROR_SUCCESS);
    // The import's handler waits, serving its queue as a modal dialog would, until a second sender's ping
    // has its reply; only then is the import answered.
    Event secondDone(true, false);
    BOOL secondSent = FALSE;
    DWORD secondReply = 0;
    bool secondAnsweredInsideFirst = false;
    std::thread second;
    onRecord_ = [&](CopyDataRecord &record) {
        // The ping comes through this same function while the import still waits below. Without
        // the return it would assign a new thread over one that is still joinable, which ends the
        // program.
        if (record.code != cvplat::kCopyDataImport)
            return;
        second = std::thread([&] {
            CopyDataRecord ping;
            ping.code = cvplat::kCopyDataPing;
            secondSent = cvplat::SendCopyData("cvdesk", ping, 5000);
            secondReply = ping.reply;
            secondDone.Set();
        });
        Event *events[] = {&secondDone};
        // The limits grow outwards, 5000 for the ping, 10000 here, 20000 for the import and 30000
        // for the test, so a failure inside shows up before the waits around it run out.
        secondAnsweredInsideFirst = cvplat::WaitAnyPumping(events, 10000) == WAIT_OBJECT_0;
        // Differs from the ping's 1, so a reply given to the wrong sender would be noticed.
        record.reply = 7;
    };
    Event firstDone(true, false);
    BOOL firstSent = FALSE;
    DWORD firstReply = 0;
    std::thread first([&] {
        CopyDataRecord import;
        import.code = cvplat::kCopyDataImport;
        firstSent = cvplat::SendCopyData("cvdesk", import, 20000);
        firstReply = import.reply;
        firstDone.Set();
    });
    Event *events[] = {&firstDone};
    EXPECT_EQ(cvplat::WaitAnyPumping(events, 30000), WAIT_OBJECT_0);
    first.join();
    // The second thread exists only if the import reached the handler, and joining a thread that
    // was never started throws.
    ASSERT_TRUE(second.joinable());
    second.join();
    EXPECT_TRUE(secondAnsweredInsideFirst);
    EXPECT_TRUE(secondSent);
    EXPECT_EQ(secondReply, 1u);
    EXPECT_TRUE(firstSent);
    EXPECT_EQ(firstReply, 7u);
    // The import comes first because the handler notes a code before it calls onRecord_, where the
    // wait happens.
    EXPECT_EQ(codes_, (std::vector<DWORD>{cvplat::kCopyDataImport, cvplat::kCopyDataPing}));
}

TEST_F(IpcTest, ReloadEventReachesTheFolderMonitor) {
    // Started under the name cvwatch, because SetCvWatchReloadEvent takes no name and looks for
    // its receiver there.
    ASSERT_EQ(server_.Start("cvwatch", window_), ERROR_SUCCESS);
    Event done(true, false);
    BOOL sent = FALSE;
    std::thread client([&] {
        sent = cvplat::SetCvWatchReloadEvent(5000);
        done.Set();
    });
    Event *events[] = {&done};
    EXPECT_EQ(cvplat::WaitAnyPumping(events, 10000), WAIT_OBJECT_0);
    client.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(codes_, (std::vector<DWORD>{cvplat::kCopyDataReloadFolders}));
}

TEST_F(RuntimeTest, NamedMutexHasOneHolder) {
    // Two objects in one process exclude each other just as two processes do.
    cvplat::NamedMutex first, second;
    EXPECT_EQ(first.Create(u"CorvaneMutex"), ERROR_SUCCESS);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(second.Create(u"CorvaneMutex"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(second.IsHeld());
    cvplat::NamedMutex other;
    EXPECT_EQ(other.Create(u"OtherMutex"), ERROR_SUCCESS);

    // The lock does not leak into a child that outlives the holder's release.
    Child child = Spawn({"/bin/sleep", "10"});
    ASSERT_GT(child.pid, 0);
    // The child was started while first held the mutex and is still running. Had it inherited the
    // lock, the Create below would fail.
    first.Close();
    EXPECT_EQ(second.Create(u"CorvaneMutex"), ERROR_SUCCESS);
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.out);

    for (const char16_t *bad : {u"", u"../CorvaneMutex", u"a/b", u".lock", u"Corvane Mutex"}) {
        cvplat::NamedMutex m;
        EXPECT_EQ(m.Create(bad), ERROR_INVALID_PARAMETER);
    }
}

TEST_F(RuntimeTest, NamedMutexIsFreedWhenItsHolderIsKilled) {
    Child holder = Spawn({kPeer, "hold", "CorvaneMutex"});
    ASSERT_GT(holder.pid, 0);
    // Waiting for this line makes sure that the helper has the mutex before the probe tries it.
    ASSERT_EQ(ReadLine(holder.out), "held");
    cvplat::NamedMutex probe;
    EXPECT_EQ(probe.Create(u"CorvaneMutex"), ERROR_ALREADY_EXISTS);
    // SIGKILL leaves the holder no chance to clean up, so the release has to come from the system.
    ASSERT_EQ(::kill(holder.pid, SIGKILL), 0);
    int status = 0;
    // The holder is reaped before the next try; otherwise the probe could run while it is still
    // ending.
    ASSERT_EQ(::waitpid(holder.pid, &status, 0), holder.pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    ::close(holder.out);
    EXPECT_EQ(probe.Create(u"CorvaneMutex"), ERROR_SUCCESS);

    // And now a second process sees this one holding it.
    EXPECT_EQ(RunServing({kPeer, "hold", "CorvaneMutex"}), "busy 183\n");
}

TEST_F(RuntimeTest, NamedMutexLookNeitherTakesNorDisturbs) {
    EXPECT_FALSE(cvplat::NamedMutex::IsTaken(u"CorvaneMutex"));
    // A name that Create would refuse simply counts as not taken.
    EXPECT_FALSE(cvplat::NamedMutex::IsTaken(u"../CorvaneMutex"));
    Child holder = Spawn({kPeer, "hold", "CorvaneMutex"});
    ASSERT_GT(holder.pid, 0);
    ASSERT_EQ(ReadLine(holder.out), "held");
    EXPECT_TRUE(cvplat::NamedMutex::IsTaken(u"CorvaneMutex"));
    EXPECT_FALSE(cvplat::NamedMutex::IsTaken(u"OtherMutex"));
    ASSERT_EQ(::kill(holder.pid, SIGKILL), 0);
    ::waitpid(holder.pid, nullptr, 0);
    ::close(holder.out);
    EXPECT_FALSE(cvplat::NamedMutex::IsTaken(u"CorvaneMutex"));

    // A holder in this process counts as well, and the look leaves its hold alone.
    cvplat::NamedMutex own;
    ASSERT_EQ(own.Create(u"CorvaneMutex"), ERROR_SUCCESS);
    EXPECT_TRUE(cvplat::NamedMutex::IsTaken(u"CorvaneMutex"));
    EXPECT_TRUE(own.IsHeld());
    own.Close();

    // Another process takes and releases the mutex while this one keeps looking: none of its takes fails.
    Child cycler = Spawn({kPeer, "cycle", "CorvaneMutex", "1000"});
    ASSERT_GT(cycler.pid, 0);
    // The looks start only once the helper is up, so that they overlap with its takes.
    ASSERT_EQ(ReadLine(cycler.out), "ready");
    for (int i = 0; i < 1000; ++i)
        cvplat::NamedMutex::IsTaken(u"CorvaneMutex");
    // A look that held the mutex even for a moment could make one of the helper's takes fail and
    // raise this count.
    EXPECT_EQ(ReadLine(cycler.out), "failed 0");
    ::waitpid(cycler.pid, nullptr, 0);
    ::close(cycler.out);
}

} // namespace
