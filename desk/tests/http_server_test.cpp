// The document folder's responder behind a test listener on 127.0.0.1, fetched by curl: what it serves,
// and that nothing outside the folder is ever served.
#include "vocabweb/http_server.h"

#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One connection at a time: reads until the request is complete (or too long), answers, closes.
class TestListener {
public:
    // Listens on a port the system picks and starts the thread only once the socket is ready. When
    // a step fails, port_ stays 0 and no thread runs.
    explicit TestListener(CHTTPServer &server) : server_(server) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // sin_port is left at 0, which asks for any free port; getsockname below tells which one
        // it became.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: stop_ is set first, shutdown then wakes a thread waiting in accept4, and
    // the socket is closed only after the join, so Serve never uses a descriptor number that has
    // been given to something else.
    ~TestListener() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    std::string Url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int Port() const { return port_; }

private:
    void Serve() {
        while (!stop_) {
            // Close-on-exec keeps the connection out of the tools the test starts; a copy held
            // there would keep it open after the close below.
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // This is also the way out when the destructor shuts the socket down.
            if (client < 0)
                return;
            // A client that stops sending ends the wait instead of holding the test.
            const timeval wait{5, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            std::string request;
            char buffer[4096];
            // The size is tested after each read, so an overlong request ends up larger than the
            // maximum and ParseRequest can see that it is too large.
            while (!server_.IsRequestComplete(request) && request.size() <= CHTTPServer::kMaxRequestSize) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                // Zero means the client has closed, a negative result an error or the timeout.
                // What has arrived until then still goes to ParseRequest.
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string response;
            BOOL keepAlive = FALSE;
            // A refused request gets no answer, just the close. MSG_NOSIGNAL keeps a client that
            // has already gone from ending the test program with SIGPIPE.
            if (server_.ParseRequest(request, response, &keepAlive))
                ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    CHTTPServer &server_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Fetched {
    std::string trace; // curl's -v lines: "< " header lines among them
    std::string body;
    // The line end is part of the search, so a Content-Length of 3 is not found in one of 31.
    bool Has(const std::string &line) const { return trace.find("< " + line + "\r\n") != std::string::npos; }
};

class HttpServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cvtest::HaveTool("curl"));
        const char *old = std::getenv("APPDATA");
        // Copied at once, because setenv may change the text getenv points to. An unset variable
        // and an empty one are both kept as empty, and TearDown unsets it for either.
        oldAppData_ = old ? old : "";
        ::setenv("APPDATA", dir_.path().c_str(), 1);
        fs::create_directories(LogFile().parent_path());
        fs::create_directories(root_);
        cvtest::WriteFile(root_ / "index.html", "<HTML><BODY>home</BODY></HTML>\n");
        // The length is given because the fifth byte is zero; without it the string would end
        // after four bytes.
        cvtest::WriteFile(root_ / "a.JPG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10));
        cvtest::WriteFile(root_ / "notes.xyz", "plain");
        cvtest::WriteFile(root_ / "fnf.html", "<HTML>not here</HTML>");
        cvtest::WriteFile(root_ / "mna.html", "<HTML>no such method</HTML>");
        // Sits beside the document folder, one level above its files, so that /../secret would
        // reach it. Its text is the mark the tests look for.
        cvtest::WriteFile(dir_ / "secret", "SECRET-OUTSIDE");
        // The listener's thread is already running, but it uses server_ only after a client
        // connects, and the first Get comes after SetUp.
        server_.m_strDocRoot = root_.string();
        server_.m_strDefaultPage = "/index.html";
    }
    void TearDown() override {
        if (oldAppData_.empty())
            ::unsetenv("APPDATA");
        else
            ::setenv("APPDATA", oldAppData_.c_str(), 1);
    }
    fs::path LogFile() const { return dir_ / "Corvane" / "Pixtrade" / "log" / "CvSearchServer.log"; }

    // curl sends the path as given (no dot-segment folding), so the responder sees it unchanged.
    Fetched Get(const std::string &path, std::vector<std::string> extra = {}) {
        const fs::path body = dir_ / "body";
        // Without this, a fetch that writes no body would be credited with the body of the one
        // before.
        fs::remove(body);
        // The body goes to a file, so the joined output holds just curl's trace and its errors.
        std::vector<std::string> argv{"curl", "--http1.0", "-v", "-sS", "--path-as-is", "-o", body.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(listener_.Url(path));
        Fetched fetched;
        fetched.trace = cvtest::Run(argv, cvtest::Stderr::Join).out;
        fetched.body = cvtest::ReadFile(body);
        return fetched;
    }

    cvtest::TempDir dir_{"cvhttp"};
    fs::path root_ = dir_ / "doc";
    std::string oldAppData_;
    // Declared before listener_, which keeps a reference to it, and so destroyed after the
    // listener has joined its thread.
    CHTTPServer server_;
    TestListener listener_{server_};
};

TEST_F(HttpServer, ServesTheDefaultPageWithItsLength) {
    const Fetched got = Get("/");
    EXPECT_TRUE(got.Has("HTTP/1.0 200 OK")) << got.trace;
    EXPECT_TRUE(got.Has("Content-Length: " + std::to_string(fs::file_size(root_ / "index.html")))) << got.trace;
    EXPECT_TRUE(got.Has("Server: CorvaneSearchServer/0.1")) << got.trace;
    EXPECT_TRUE(got.Has("Connection: close")) << got.trace;
    // An HTTP date in English, as a client parses it.
    const std::size_t at = got.trace.find("< Date: ");
    ASSERT_NE(at, std::string::npos);
    // The 8 skipped characters are "< Date: "; the rest runs up to the line end.
    const std::string date = got.trace.substr(at + 8, got.trace.find("\r\n", at) - at - 8);
    // Python fails on a date it cannot parse, and the script also wants an offset of zero from
    // UTC.
    EXPECT_EQ(cvtest::RunPython("import sys, email.utils\n"
                                "d = email.utils.parsedate_to_datetime(sys.argv[1])\n"
                                "sys.exit(0 if d.utcoffset().total_seconds() == 0 else 1)\n",
                                {date})
                  .exitCode,
              0)
        << date;
    cvtest::WriteFile(dir_ / "served", got.body);
    EXPECT_EQ(cvtest::Run({"cmp", (dir_ / "served").string(), (root_ / "index.html").string()}).exitCode, 0);
}

TEST_F(HttpServer, ContentTypeFollowsTheExtensionInAnyCase) {
    // The first has a known extension in capitals, the second an unknown one, which falls back to
    // text/html.
    const struct {
        std::string path;
        std::string type;
    } cases[] = {{"/a.JPG", "image/jpeg"}, {"/notes.xyz", "text/html"}};
    for (const auto &c : cases) {
        const Fetched got = Get(c.path);
        EXPECT_TRUE(got.Has("HTTP/1.0 200 OK")) << c.path << got.trace;
        EXPECT_TRUE(got.Has("Content-Type: " + c.type)) << c.path << got.trace;
        // For a.JPG this also shows that the body is not cut at its zero byte.
        EXPECT_EQ(got.body, cvtest::ReadFile(root_ / c.path.substr(1))) << c.path;
    }
    // A later row of the table wins over an earlier one of the same extension.
    EXPECT_EQ(server_.m_mapContentTypes.at("arj"), "application/x-compressed");
    EXPECT_EQ(server_.m_mapContentTypes.at("rtf"), "text/richtext");
}

TEST_F(HttpServer, OtherMethodsGet501WithTheRefusalPage) {
    const Fetched got = Get("/index.html", {"-X", "POST"});
    EXPECT_TRUE(got.Has("HTTP/1.0 501 Not Implemented")) << got.trace;
    EXPECT_EQ(got.body, cvtest::ReadFile(root_ / "mna.html"));

    // Without its own page the refusal turns into the 404 answer.
    fs::remove(root_ / "mna.html");
    const Fetched missing = Get("/index.html", {"-X", "POST"});
    EXPECT_TRUE(missing.Has("HTTP/1.0 404 Resource not found")) << missing.trace;
    EXPECT_EQ(missing.body, cvtest::ReadFile(root_ / "fnf.html"));
}

TEST_F(HttpServer, KeepAliveComesBackOnA200AndA404ClearsIt) {
    const Fetched ok = Get("/index.html", {"-H", "Connection: Keep-Alive"});
    EXPECT_TRUE(ok.Has("Connection: Keep-Alive")) << ok.trace;

    std::string response;
    BOOL keepAlive = FALSE;
    // Called directly, since the flag handed back to the caller cannot be seen through curl.
    ASSERT_TRUE(
        server_.ParseRequest("GET /gone.html HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", response, &keepAlive));
    EXPECT_EQ(keepAlive, FALSE);
    // rfind from position 0 can match only at the start, so the status line must come first.
    EXPECT_EQ(response.rfind("HTTP/1.0 404 Resource not found\r\n", 0), 0u);
}

// Paths that reach, or point, outside the folder: each gets the 404 page and never the outside file.
TEST_F(HttpServer, NothingOutsideTheFolderIsServed) {
    fs::create_symlink(dir_ / "secret", root_ / "link.html");
    fs::create_directories(root_ / "sub");
    // Leads out of the folder with no dots in the path: /sub/up/secret names the outside file.
    fs::create_symlink(dir_.path(), root_ / "sub" / "up");
    const std::string absolute = (dir_ / "secret").string();
    // %2e stands for a dot, %2F for a slash and %5c for a backslash. %00 would cut the name down
    // to the existing index.html, %zz is no hex number, and /sub/ is a folder, not a file.
    const std::string paths[] = {
        "/../secret",   "/%2e%2e/secret", "/%2E%2E%2Fsecret", "/sub/../../secret",  "/link.html", "/sub/up/secret",
        "/" + absolute, absolute,         "/..%5csecret",     "/index.html%00.jpg", "/%zz",       "/sub/"};
    for (const std::string &path : paths) {
        const Fetched got = Get(path);
        EXPECT_TRUE(got.Has("HTTP/1.0 404 Resource not found")) << path << "\n" << got.trace;
        EXPECT_EQ(got.body, cvtest::ReadFile(root_ / "fnf.html")) << path;
        EXPECT_EQ(got.trace.find("SECRET-OUTSIDE"), std::string::npos) << path;
    }
}

TEST_F(HttpServer, LongPathGetsAWellFormed404) {
    // Far longer than the 255 bytes Linux file systems usually allow for a name, yet short enough
    // to be parsed, so an answer is due.
    const Fetched got = Get("/" + std::string(3000, 'a') + ".html");
    EXPECT_TRUE(got.Has("HTTP/1.0 404 Resource not found")) << got.trace.substr(0, 400);
    EXPECT_TRUE(got.Has("Content-Length: " + std::to_string(fs::file_size(root_ / "fnf.html"))));
    EXPECT_EQ(got.body, cvtest::ReadFile(root_ / "fnf.html"));
}

TEST_F(HttpServer, MalformedOrOversizedRequestsAreRefusedAndLogged) {
    const struct {
        std::string request;
        std::string logged;
    } cases[] = {
        {"GARBAGE\r\n\r\n", "No 'space' found in Request String #2"},
        {"GET /index.html\r\n\r\n", "No 'space' found in Request String #1"},
        {"GET /" + std::string(CHTTPServer::kMaxRequestSize, 'a') + " HTTP/1.0\r\n\r\n", "Request too large"},
    };
    for (const auto &c : cases) {
        // Each case starts without a log, so the single line counted below is its own.
        fs::remove(LogFile());
        std::string response = "untouched";
        BOOL keepAlive = FALSE;
        EXPECT_FALSE(server_.ParseRequest(c.request, response, &keepAlive)) << c.logged;
        EXPECT_EQ(response, "untouched");
        // The log is UTF-16, so it is converted before its lines are counted and searched.
        const auto text = cvtest::Run({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", LogFile().string()});
        ASSERT_EQ(text.exitCode, 0) << c.logged;
        EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 1) << text.out;
        EXPECT_NE(text.out.find(" - " + c.logged + ".\t[ParseRequest]\t[0]\n"), std::string::npos) << text.out;
    }
}

TEST(HttpServerRequests, CompleteOnlyAfterTheEmptyLine) {
    CHTTPServer server;
    EXPECT_FALSE(server.IsRequestComplete(""));
    // One byte short of the empty line that ends a request.
    EXPECT_FALSE(server.IsRequestComplete("\r\n\r"));
    EXPECT_FALSE(server.IsRequestComplete("GET / HTTP/1.0\r\n"));
    // Only the ending counts here; whether the request makes sense is for ParseRequest to judge.
    EXPECT_TRUE(server.IsRequestComplete("\r\n\r\n"));
    EXPECT_TRUE(server.IsRequestComplete("GET / HTTP/1.0\r\nHost: x\r\n\r\n"));
}

} // namespace
