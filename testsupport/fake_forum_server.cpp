/*
 * Starts a Python web server as a child process for tests and talks to it through files in a
 * temporary folder. The constructor waits for the port file, SetReplies writes the replies file,
 * and Requests parses the request log into records. The TLS modes use certificates that openssl
 * makes once per process. TrustTestCa points the environment at the CA that signed the server
 * certificate, and SharedForum calls it before starting the one server it hands to its callers.
 */
#include "cvtest/fake_forum_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace webtest {

namespace {

std::string JsonString(const std::string &text) {
    std::string out = "\"";
    // The unsigned type matters: as signed char, UTF-8 bytes from 0x80 up would be negative and be
    // escaped as control characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

std::string Decode(const std::string &token) {
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Turns %41 into 4 * 16 + 1 = 65, the letter A. Two characters must follow the percent
        // sign, so a cut-off sequence such as %4 is copied as it is.
        if (token[i] == '%' && i + 2 < token.size()) {
            out += static_cast<char>(HexValue(token[i + 1]) * 16 + HexValue(token[i + 2]));
            i += 2;
        } else {
            out += token[i];
        }
    }
    return out;
}

std::optional<std::string> DecodeOptional(const std::string &token) {
    // A bare ! means the value was absent, while an empty token decodes to an empty string. A real
    // value of ! has to be logged as %21.
    if (token == "!")
        return std::nullopt;
    return Decode(token);
}

// Keeps empty tokens, so a line ending in a space still yields its empty last value. Even an empty
// line gives one token, which Requests relies on when it reads t[0].
std::vector<std::string> SplitSpaces(const std::string &line) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        tokens.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    return tokens;
}

} // namespace

TempFolder::TempFolder() {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/cvweb-test-XXXXXX";
    const char *made = ::mkdtemp(pattern);
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Waits for the program to end and discards its output. The result is the exit code, or -1 if it
// couldn't start or was ended by a signal, so 0 means success.
int RunProgram(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A missing file reads as an empty string; the FakeForum constructor and Requests both depend on
// this.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// With a repeated name the first value wins. An empty optional means the field was absent, not
// that it was blank.
std::optional<std::string> RecordedRequest::Field(const std::string &name) const {
    for (const auto &[key, value] : fields)
        if (key == name)
            return value;
    return std::nullopt;
}

const RecordedPart *RecordedRequest::Part(const std::string &name) const {
    for (const RecordedPart &part : parts)
        if (part.name == name)
            return &part;
    return nullptr;
}

std::vector<std::string> RecordedRequest::FieldNames() const {
    std::vector<std::string> names;
    for (const auto &field : fields)
        names.push_back(field.first);
    return names;
}

std::vector<std::string> RecordedRequest::PartNames() const {
    std::vector<std::string> names;
    for (const RecordedPart &part : parts)
        names.push_back(part.name);
    return names;
}

// Makes the certificates on first use and changes the environment of the whole process, so call it
// before clients or other threads read these variables.
void Certificates::TrustTestCa() {
    ::setenv("CURL_CA_BUNDLE", Get().caFile.c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");
    ::unsetenv("SSL_CERT_FILE");
}

const Certificates &Certificates::Get() {
    // Built before the certificates and destroyed after them at exit, which removes the files. If
    // the lambda throws, the next call tries again in the same folder.
    static TempFolder folder;
    static const Certificates certificates = [] {
        const std::string dir = folder.Path();
        Certificates c{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key", dir + "/rogue.pem",
                       dir + "/rogue.key"};
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        auto with = [&](std::vector<std::string> head, const std::vector<std::string> &tail) {
            head.insert(head.end(), ec.begin(), ec.end());
            head.insert(head.end(), tail.begin(), tail.end());
            return head;
        };
        WriteFile(dir + "/ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        // The CA key must exist before the server request is signed with it, and the first failure
        // stops the chain. The rogue certificate names the same address but signs itself, so its
        // issuer, not its name, is what a client can object to.
        const bool ok =
            RunProgram(with({"openssl", "req", "-x509"}, {"-keyout", dir + "/ca.key", "-out", c.caFile, "-days", "2",
                                                          "-subj", "/CN=cvweb test CA"})) == 0 &&
            RunProgram(with({"openssl", "req"},
                            {"-keyout", c.serverKey, "-out", dir + "/server.csr", "-subj", "/CN=127.0.0.1"})) == 0 &&
            RunProgram({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", c.caFile, "-CAkey",
                        dir + "/ca.key", "-CAcreateserial", "-out", c.serverCert, "-days", "2", "-extfile",
                        dir + "/ext.cnf"}) == 0 &&
            RunProgram(
                with({"openssl", "req", "-x509"}, {"-keyout", c.rogueKey, "-out", c.rogueCert, "-days", "2", "-subj",
                                                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})) == 0;
        if (!ok)
            throw std::runtime_error("openssl could not make the test certificates");
        return c;
    }();
    return certificates;
}

FakeForum::FakeForum(Mode mode) {
    const std::string dir = folder_.Path();
    const std::string portFile = dir + "/port";
    std::vector<std::string> argv = {"python3", FAKEFORUM_PY,          "--replies",   dir + "/replies.json",
                                     "--log",   dir + "/requests.log", "--port-file", portFile};
    if (mode == Mode::Plain) {
        argv.push_back("--plain");
    } else {
        const Certificates &c = Certificates::Get();
        argv.insert(argv.end(), {"--cert", mode == Mode::Rogue ? c.rogueCert : c.serverCert, "--key",
                                 mode == Mode::Rogue ? c.rogueKey : c.serverKey});
    }
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; error output stays visible, so a Python traceback can be
    // seen.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start the fake forum");
    // Python may take long to start on a busy machine (interpreter shims, many builds at once).
    for (int i = 0; i < 1200 && !Exists(portFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait ends after at most 1200 pauses of 50 ms, about 60 seconds. If no file came, the
    // port is empty and the constructor throws.
    const std::string port = ReadFile(portFile);
    if (port.empty())
        throw std::runtime_error("the fake forum did not start");
    base_ = std::string(mode == Mode::Plain ? "http" : "https") + "://127.0.0.1:" + port + "/";
}

FakeForum::~FakeForum() {
    // kill with 0 or -1 would signal a whole group of processes, hence the test. Waiting reaps the
    // child and makes sure it is gone before folder_ is destroyed.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void FakeForum::SetReplies(const std::map<std::string, std::vector<Reply>> &replies) {
    // The number grows with each call, so the file changes even when the replies are the same.
    std::string json = "{\"generation\": " + std::to_string(++generation_) + ", \"replies\": {";
    bool firstPath = true;
    for (const auto &[path, list] : replies) {
        json += (firstPath ? "" : ", ") + JsonString(path) + ": [";
        firstPath = false;
        bool firstReply = true;
        for (const Reply &r : list) {
            json += firstReply ? "{" : ", {";
            firstReply = false;
            json += "\"status\": " + std::to_string(r.status) + ", \"chunks\": " + std::to_string(r.chunks) +
                    ", \"delay\": " + std::to_string(r.delay) + ", \"no_length\": " + (r.noLength ? "true" : "false");
            if (!r.bodyFile.empty())
                json += ", \"body_file\": " + JsonString(r.bodyFile);
            else
                json += ", \"body\": " + JsonString(r.body);
            if (!r.location.empty())
                json += ", \"location\": " + JsonString(r.location);
            if (!r.encoding.empty())
                json += ", \"encoding\": " + JsonString(r.encoding);
            json += "}";
        }
        json += "]";
    }
    json += "}}";
    const std::string path = folder_.Path() + "/replies.json";
    // Renaming within one folder replaces the file in one step, so a reader gets either the old or
    // the new replies, not half a file.
    WriteFile(path + ".tmp", json);
    std::filesystem::rename(path + ".tmp", path);
}

std::vector<RecordedRequest> FakeForum::Requests() const {
    std::vector<RecordedRequest> requests;
    std::istringstream log(ReadFile(folder_.Path() + "/requests.log"));
    std::string line;
    while (std::getline(log, line)) {
        const std::vector<std::string> t = SplitSpaces(line);
        // A request line opens a new record and the lines after it fill that record. For example,
        // "field name a%20b" adds the pair "name" and "a b". Lines with an unexpected token count
        // are ignored.
        if (t[0] == "request") {
            requests.emplace_back();
        } else if (requests.empty()) {
            continue;
        } else if (t[0] == "method" && t.size() == 2) {
            requests.back().method = t[1];
        } else if (t[0] == "path" && t.size() == 2) {
            requests.back().path = Decode(t[1]);
        } else if (t[0] == "auth" && t.size() == 2) {
            requests.back().authorization = Decode(t[1]);
        } else if (t[0] == "query" && t.size() == 2) {
            requests.back().query = Decode(t[1]);
        } else if (t[0] == "field" && t.size() == 3) {
            requests.back().fields.emplace_back(Decode(t[1]), Decode(t[2]));
        } else if (t[0] == "part" && t.size() == 5) {
            requests.back().parts.push_back({Decode(t[1]), DecodeOptional(t[2]), DecodeOptional(t[3]), Decode(t[4])});
        }
    }
    return requests;
}

void FakeForum::ClearRequests() {
    WriteFile(folder_.Path() + "/requests.log", "");
}

FakeForum &SharedForum() {
    // Started on the first call and kept for later ones, so replies and logged requests carry over
    // between callers until SetReplies or ClearRequests replaces them.
    static FakeForum *forum = [] {
        Certificates::TrustTestCa();
        return new FakeForum();
    }();
    return *forum;
}

} // namespace webtest
