// Store page fetch and file download with progress and abort.
#include "fake_forum.h"

#include "cvplatform/messages.h"

#include <filesystem>

using namespace webtest;

namespace {

// One posted message as the sink received it: the bytes so far travel in wParam and the expected
// size in lParam.
struct Progress {
    UINT message;
    WPARAM received;
    LPARAM total;
};

// Keeps progress in memory so a test can check it after DownloadFile returns. It can also abort
// from inside the callback, which ties the abort to a message count instead of to timing.
class RecordingSink : public CCvWebProgressSink {
public:
    void PostProgress(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back({message, wParam, lParam});
        if (abortAfter && messages.size() == abortAfter)
            CCvWebUser::GetInstance()->AbortOperation();
    }
    std::vector<Progress> messages;
    // Zero means no abort. Otherwise the abort is requested once, when the count equals this
    // value; messages that still follow are recorded too.
    std::size_t abortAfter = 0;
};

class CvWebDownloadTest : public WebTest {
protected:
    // The base set-up must run first, because LogIn needs the user object and the forum. LogIn
    // also clears the recorded requests, so a test's request list starts with its own first
    // request.
    void SetUp() override {
        WebTest::SetUp();
        LogIn();
    }
    // The store login and logout around a download, and the download's own reply.
    void Serve(const Reply &download) {
        // A download takes three requests: a store login that yields the session id, the file
        // itself, and the logout that ends the session.
        Forum().SetReplies({{"/store/activate/gui_login.php", {Reply("<SID>store-1</SID>")}},
                            {"/store/activate/gui_logout.php", {Reply("<logout>")}},
                            {"/store/activate/download.php", {download}}});
    }
    // The directory order is unspecified, so compare the result only with lists of at most one
    // name, or sort it first.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(Scratch()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(CvWebDownloadTest, SmallFileWithKnownLength) {
    Serve(Reply("0123456789"));
    RecordingSink sink;
    const std::string target = Scratch() + "/setup.bin";
    // The ampersand in the name would split a form body if it went out unencoded; the check on the
    // "file" field below shows it arrives whole.
    ASSERT_EQ(user_->DownloadFile("setup 1&2.bin", target, &sink, 0), 0u);
    EXPECT_EQ(ReadFile(target), "0123456789");
    // Ten bytes give a single message, the opening one, with 0 received of 10. No closing message
    // with 10 received is expected for so small a file.
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].message, 0x801Au);
    EXPECT_EQ(sink.messages[0].received, 0u);
    EXPECT_EQ(sink.messages[0].total, 10);

    const auto requests = Forum().Requests();
    // Index 0 is the store login, 1 the download carrying the session id from that login, and 2
    // the logout.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/store/activate/download.php");
    EXPECT_EQ(requests[1].Field("file"), "setup 1&2.bin");
    EXPECT_EQ(requests[1].Field("sid"), "store-1");
    EXPECT_EQ(requests[2].path, "/store/activate/gui_logout.php");
    EXPECT_EQ(user_->GetOsCommSID(), nullptr);
}

TEST_F(CvWebDownloadTest, BinaryFileWithoutLengthArrivesByteForByte) {
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>((i * 7919) & 0xff);
    WriteFile(Scratch() + "/source.bin", bytes);
    // Without a stated length the client can't know the total beforehand, and the slow reply lets
    // progress be posted while data is still coming in.
    Serve(Reply().File(Scratch() + "/source.bin").NoLength().Slow(5, 0.01));
    RecordingSink sink;
    const std::string target = Scratch() + "/copy.bin";
    ASSERT_EQ(user_->DownloadFile("f", target, &sink, 0), 0u);
    EXPECT_EQ(ReadFile(target), bytes);
    ASSERT_GE(sink.messages.size(), 2u);
    // With no length to go by, the first message carries an assumed total of 6291456, far above
    // the 300000 bytes that are really sent.
    EXPECT_EQ(sink.messages.front().total, 6291456);
    // Whatever total is assumed, it must not fall below the received count. The cast is there
    // because LPARAM is signed and WPARAM unsigned.
    for (const Progress &p : sink.messages)
        EXPECT_GE(static_cast<std::uint64_t>(p.total), p.received);
}

TEST_F(CvWebDownloadTest, ProgressReachesAThreadQueue) {
    Serve(Reply(std::string(70000, 'z')).Slow(3, 0.01));
    // A thread message can only be posted to a thread that already has a queue, so this comes
    // before the download starts.
    cvplat::EnsureMessageQueue();
    CCvWebThreadProgress sink(GetCurrentThreadId());
    ASSERT_EQ(user_->DownloadFile("f", Scratch() + "/q.bin", &sink, 0), 0u);
    MSG msg;
    std::vector<MSG> received;
    // The download ran on this same thread, so its messages are still waiting here. PM_REMOVE
    // takes each one off the queue, which is what ends the loop.
    while (PeekMessageW(&msg, HWND_THREAD_ONLY, 0, 0, PM_REMOVE))
        received.push_back(msg);
    ASSERT_GE(received.size(), 2u);
    // The same message as in the recording test: WM_APP is 0x8000, and adding 26 gives 0x801A.
    EXPECT_EQ(received.front().message, WM_APP + 26);
    EXPECT_EQ(received.front().wParam, 0u);
    // At 70000 bytes there is a closing message as well, in which received and total agree.
    EXPECT_EQ(received.back().wParam, 70000u);
    EXPECT_EQ(received.back().lParam, 70000);
}

TEST_F(CvWebDownloadTest, AbortLeavesNoFileUnderTheFinalName) {
    const std::string target = Scratch() + "/big.bin";
    WriteFile(Scratch() + "/source.bin", std::string(200000, 'x'));
    Serve(Reply().File(Scratch() + "/source.bin").Slow(10, 0.05));
    RecordingSink sink;
    // The second message triggers the abort, while the slow reply is still being sent.
    sink.abortAfter = 2;
    EXPECT_EQ(user_->DownloadFile("big.bin", target, &sink, 0), 0x8000040fu);
    EXPECT_GE(sink.messages.size(), 2u);
    EXPECT_FALSE(Exists(target));
    // The listing shows more than the missing target: no partial file under another name may stay
    // behind either. The one entry left is the file the fake forum serves from.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"source.bin"}));
}

TEST_F(CvWebDownloadTest, FailedDownloadKeepsAnEarlierFile) {
    const std::string target = Scratch() + "/kept.bin";
    WriteFile(target, "earlier");
    // Three ways to get no file: an error text, a markup page with an error code, and an empty
    // body. Each has its own result code.
    const std::vector<std::pair<std::string, CVWEB_ERR_T>> cases = {
        {"<error>File not found: x.bin</error>", 0x800000ca},
        {"<html><CVERROR ERRORCODE=\"CVBB_LOGIN_REQUIRED\" /></html>", 0x800001f4},
        {"", 0x80000801},
    };
    // The sink is null here, so this also covers a download without progress. The earlier content
    // must survive every pass, so the target may be replaced only after a download succeeds.
    for (const auto &[body, code] : cases) {
        Serve(Reply(body));
        EXPECT_EQ(user_->DownloadFile("x.bin", target, nullptr, 0), code) << body;
        EXPECT_EQ(ReadFile(target), "earlier");
    }
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"kept.bin"}));
}

// The parent folders don't exist, so the file can't be created. That has to be noticed before the
// store login, as no request at all may reach the forum.
TEST_F(CvWebDownloadTest, UncreatableFileSendsNothing) {
    EXPECT_EQ(user_->DownloadFile("x", Scratch() + "/missing/dir/x.bin", nullptr, 0), 0x8000001du);
    EXPECT_TRUE(Forum().Requests().empty());
}

TEST_F(CvWebDownloadTest, PlainPageFetchSendsNoSession) {
    FakeForum plain(FakeForum::Mode::Plain);
    // Sends plain fetches to a second server, so a request to the wrong address shows up in
    // Forum(). The next test's SetUp sets the address back.
    CCvWebApp::SetStorePlainBaseUrl(plain.Base() + "store/");
    plain.SetReplies({{"/store/products/update/current_version.php", {Reply("9.9.10")}}});
    std::string page;
    // The last argument picks the route: 1 uses the plain address without any login, while 0 in
    // the next test uses the store address with a session.
    ASSERT_EQ(user_->GetPage("products/update/current_version.php", page, 1), 0u);
    EXPECT_EQ(page, "9.9.10");
    const auto requests = plain.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].fields.empty());
    EXPECT_TRUE(Forum().Requests().empty());
}

TEST_F(CvWebDownloadTest, SecurePageFetchLogsInToTheStore) {
    Forum().SetReplies(
        {{"/store/activate/gui_login.php", {Reply("<SID>st-9</SID>")}}, {"/store/page.php", {Reply("<p>page</p>")}}});
    std::string page;
    ASSERT_EQ(user_->GetPage("page.php", page, 0), 0u);
    EXPECT_EQ(page, "<p>page</p>");
    // The id from the login reply must appear in the last request, which shows the login came
    // first.
    EXPECT_EQ(Forum().Requests().back().Field("sid"), "st-9");
}

} // namespace
