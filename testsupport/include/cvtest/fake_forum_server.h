// Test side of the fake forum, a fake HTTPS server for every test of a web request: a private
// certificate authority made with openssl at run time, the Python server started on a free loopback
// port, its canned replies and its record of requests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace webtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// Runs a program with its arguments as a list (no shell); its exit code, or -1.
int RunProgram(const std::vector<std::string> &argv);

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);
bool Exists(const std::string &path);

struct Reply {
    Reply(std::string text = {}, int code = 200) : body(std::move(text)), status(code) {}
    Reply &File(std::string path) { return bodyFile = std::move(path), *this; }
    Reply &Location(std::string url) { return location = std::move(url), *this; }
    Reply &Encoding(std::string name) { return encoding = std::move(name), *this; }
    // Sent in `count` pieces with `seconds` between them.
    Reply &Slow(int count, double seconds) { return chunks = count, delay = seconds, *this; }
    Reply &NoLength() { return noLength = true, *this; }

    std::string body;
    int status = 200;
    std::string bodyFile;
    std::string location;
    std::string encoding;
    int chunks = 1;
    double delay = 0;
    bool noLength = false;
};

struct RecordedPart {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> type;
    std::string value;
};

struct RecordedRequest {
    std::string method, path, query;
    std::string authorization; // the Authorization header, empty when none came
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<RecordedPart> parts;

    // The value of the first form field of that name.
    std::optional<std::string> Field(const std::string &name) const;
    const RecordedPart *Part(const std::string &name) const;
    std::vector<std::string> FieldNames() const;
    std::vector<std::string> PartNames() const;
};

// Key material of the tests: a test CA with a server certificate for 127.0.0.1, and a rogue
// self-signed certificate for the same address. Made once per test program.
struct Certificates {
    std::string caFile;
    std::string serverCert, serverKey;
    std::string rogueCert, rogueKey;
    static const Certificates &Get();
    // Has CvWeb trust the test CA alone: CURL_CA_BUNDLE set to it, the other certificate variables cleared.
    static void TrustTestCa();
};

class FakeForum {
public:
    enum class Mode { Trusted, Rogue, Plain };
    explicit FakeForum(Mode mode = Mode::Trusted);
    ~FakeForum();
    FakeForum(const FakeForum &) = delete;
    FakeForum &operator=(const FakeForum &) = delete;

    // "https://127.0.0.1:<port>/" (or http:// for the plain server).
    const std::string &Base() const { return base_; }
    void SetReplies(const std::map<std::string, std::vector<Reply>> &replies);
    std::vector<RecordedRequest> Requests() const;
    void ClearRequests();

private:
    TempFolder folder_;
    pid_t pid_ = -1;
    std::string base_;
    int generation_ = 0;
};

// One trusted fake forum for the whole test program, started on first use with the test CA trusted; it
// runs until the program ends.
FakeForum &SharedForum();

} // namespace webtest
