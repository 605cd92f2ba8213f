// CTearSession::GetUrl against the fake forum over HTTPS with the test CA.
#include "vocabweb/tear_login_dlg.h"
#include "vocabweb/tear_session.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvtest/fake_forum_server.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"
#include "cvweb/cvweb.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Runs GetUrl against two local servers, one speaking HTTPS and one plain HTTP, which are started
// once and shared by the whole suite. A test scripts the replies for a path, calls Fetch, then
// compares the result code, the bytes in the fixture's buffer and the requests the server
// recorded. The buffer, length and capacity belong to the fixture, so they carry over from one
// Fetch to the next within a test and are freed in TearDown. Since the servers outlive a test,
// SetUp empties the HTTPS one's replies and its request log before each.
class TearSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        webtest::Certificates::TrustTestCa();
        forum_ = new webtest::FakeForum();
        plain_ = new webtest::FakeForum(webtest::FakeForum::Mode::Plain);
    }
    static void TearDownTestSuite() {
        delete forum_;
        delete plain_;
    }
    // Both variables point at this test's own temporary folder, so files that are placed by them
    // stay out of the real user's home.
    void SetUp() override {
        ::setenv("APPDATA", home_.path().c_str(), 1);
        ::setenv("HOME", home_.path().c_str(), 1);
        forum_->SetReplies({});
        forum_->ClearRequests();
    }
    void TearDown() override {
        // CvMarkup_Free takes the address of a void pointer, and a char ** does not convert to
        // that, hence the local copy.
        void *block = buffer_;
        CvMarkup_Free(&block);
    }

    // Each call uses a fresh session that was never put on a worker thread, so a password request
    // opens the login dialog instead of ending with TEAR_NEEDS_CREDENTIALS.
    DWORD Fetch(const std::string &url) {
        CTearSession session;
        return session.GetUrl(cvplat::Utf8ToUtf16(url).c_str(), 1, 0x4000000, &buffer_, &length_, &capacity_);
    }
    // Built from length_ and not from the zero byte, so a zero inside the body would not cut the
    // comparison short.
    std::string Body() const { return buffer_ ? std::string(buffer_, length_) : std::string(); }
    // Base() already ends in a slash: "v.php" here is the path scripted as "/v.php".
    static std::string Page(const std::string &path) { return forum_->Base() + path; }

    static inline webtest::FakeForum *forum_ = nullptr;
    static inline webtest::FakeForum *plain_ = nullptr;
    cvtest::TempDir home_{"cvtear"};
    char *buffer_ = nullptr;
    DWORD length_ = 0;
    DWORD capacity_ = 0;
};

TEST_F(TearSessionTest, AWholePageArrivesZeroTerminated) {
    std::string page;
    // Numbered lines make a lost, repeated or swapped piece show up in the comparison. Only whole
    // lines are added, so the page ends at or slightly above 100000 bytes.
    for (int i = 0; page.size() < 100000; ++i)
        page += "line " + std::to_string(i) + " of the version page\n";
    // Sent in three pieces with short pauses, so the body has to be put together from several
    // arrivals.
    forum_->SetReplies({{"/v.php", {webtest::Reply(page).Slow(3, 0.05)}}});
    ASSERT_EQ(Fetch(Page("v.php")), CTearSession::TEAR_OK);
    EXPECT_EQ(Body(), page);
    ASSERT_NE(buffer_, nullptr);
    EXPECT_EQ(buffer_[length_], '\0');
    // Strictly greater, because the block must also hold the zero byte that length_ leaves out.
    EXPECT_GT(capacity_, length_);
    const auto requests = forum_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
}

// The update check's client keeps the web client's time limits: a page sent in two pieces a minute apart
// and one that trickles both fail, the first on the low-speed limit, the second on the total one.
TEST_F(TearSessionTest, StalledAndTricklingServersFail) {
    // The limits are set on the application class and not on a session, so they outlast this test;
    // they are saved here and put back at the end, or later tests would run with limits of a
    // second or two.
    const CCvWebApp::TransferTimeLimits defaults = CCvWebApp::GetTransferTimeLimits();
    const std::string page(1000, 'v');
    // In the second case 1000 bytes in 100 pieces make 10 bytes every 0.2 s. Data keeps flowing at
    // 50 bytes a second, so a check for stalls alone would let it run for the full 20 s.
    const struct {
        const char *name;
        webtest::Reply reply;
        CCvWebApp::TransferTimeLimits limits;
    } cases[] = {
        {"two pieces a minute apart", webtest::Reply(page).Slow(2, 60), {1, 1, 0}},
        {"a trickle of 50 bytes a second for 20 s", webtest::Reply(page).Slow(100, 0.2), {1, 30, 2}},
    };
    for (const auto &c : cases) {
        CCvWebApp::SetTransferTimeLimits(c.limits);
        forum_->SetReplies({{"/v.php", {c.reply}}});
        EXPECT_EQ(Fetch(Page("v.php")), CTearSession::TEAR_FAILED) << c.name;
    }
    CCvWebApp::SetTransferTimeLimits(defaults);
}

TEST_F(TearSessionTest, RedirectsAndStatuses) {
    const struct {
        const char *name;
        // The replies for the first address; the pages it may redirect to are the same for every
        // case.
        std::vector<webtest::Reply> first;
        DWORD result;
        std::string body;
    } cases[] = {
        {"302 to https", {webtest::Reply("", 302).Location(Page("final"))}, CTearSession::TEAR_OK, "final page"},
        {"302 to http", {webtest::Reply("", 302).Location(plain_->Base() + "final")}, CTearSession::TEAR_FAILED, ""},
        {"two redirects", {webtest::Reply("", 302).Location(Page("again"))}, CTearSession::TEAR_FAILED, ""},
        {"404", {webtest::Reply("not here", 404)}, CTearSession::TEAR_FAILED, ""},
        {"empty", {webtest::Reply("")}, CTearSession::TEAR_OK, ""},
    };
    for (const auto &c : cases) {
        // In the "two redirects" case /v.php leads to /again and that to /final, which would
        // answer with a good page. The expected failure therefore shows that the second redirect
        // was not followed.
        forum_->SetReplies({{"/v.php", c.first},
                            {"/final", {webtest::Reply("final page")}},
                            {"/again", {webtest::Reply("", 302).Location(Page("final"))}}});
        EXPECT_EQ(Fetch(Page("v.php")), c.result) << c.name;
        EXPECT_EQ(Body(), c.body) << c.name;
        // Body() gives an empty string both for a null buffer and for an empty block, so the null
        // pointer is checked separately.
        if (c.body.empty()) {
            EXPECT_EQ(buffer_, nullptr) << c.name;
        }
        // GetUrl wants null, 0 and 0 to start with, so each case resets all three. Clearing
        // buffer_ also keeps TearDown from freeing the last block a second time.
        void *block = buffer_;
        CvMarkup_Free(&block);
        buffer_ = nullptr;
        length_ = capacity_ = 0;
    }
}

TEST_F(TearSessionTest, OnlyHttpsAddressesAreFetched) {
    // A good page waits on the plain server, so a fetch that wrongly went out over http would
    // succeed and be noticed.
    plain_->SetReplies({{"/v.php", {webtest::Reply("plain page")}}});
    // Each element is a std::string, since the type of a braced list in a range for can be deduced
    // only when all its elements agree.
    for (const std::string &url : {plain_->Base() + "v.php", std::string("ftp://127.0.0.1/v.php"), std::string("v.php"),
                                   std::string("file:///etc/passwd"), std::string()}) {
        EXPECT_EQ(Fetch(url), CTearSession::TEAR_NOT_HTTP) << url;
        EXPECT_EQ(buffer_, nullptr) << url;
    }
    // The http address was turned down before any request was sent, not after a reply.
    EXPECT_TRUE(plain_->Requests().empty());
}

TEST_F(TearSessionTest, APasswordRequestIsAskedOnceAndRetriedOnce) {
    forum_->SetReplies({{"/v.php", {webtest::Reply("who?", 401), webtest::Reply("the page")}}});
    // Queued before Fetch, because Fetch blocks in the modal dialog until this code has filled it
    // in and confirmed it.
    cvtest::Soon([] {
        auto *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(qobject_cast<QLineEdit *>(cvgui::FindControl(dialog, CTearLoginDlg::IDC_USER)), "kim");
        QTest::keyClicks(qobject_cast<QLineEdit *>(cvgui::FindControl(dialog, CTearLoginDlg::IDC_PASSWORD)), "s3cret");
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    ASSERT_EQ(Fetch(Page("v.php")), CTearSession::TEAR_OK);
    EXPECT_EQ(Body(), "the page");
    const auto requests = forum_->Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request goes out without credentials; they are sent only after the 401.
    EXPECT_EQ(requests[0].authorization, "");
    // Basic authentication: the base64 form of the user name, a colon and the password typed
    // above.
    EXPECT_EQ(requests[1].authorization, "Basic a2ltOnMzY3JldA==");

    // Declined: result 1 and no second request; a second refusal ends the transfer with 2.
    forum_->SetReplies({{"/v.php", {webtest::Reply("who?", 401)}}});
    // Drops the two requests made above, so that the count below covers the declined attempt
    // alone.
    forum_->ClearRequests();
    cvtest::Soon([] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(Fetch(Page("v.php")), CTearSession::TEAR_NOT_HTTP);
    EXPECT_EQ(forum_->Requests().size(), 1u);
    cvtest::Soon([] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    EXPECT_EQ(Fetch(Page("v.php")), CTearSession::TEAR_FAILED);
    // Still the page of the first fetch: neither refused attempt added its "who?" body to the
    // buffer or cleared it.
    EXPECT_EQ(Body(), "the page");
}

} // namespace
