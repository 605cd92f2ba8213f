// Reply logs: the raw reply of each operation's last run, kept private to the user and with every
// password and session id masked.
#include "internal.h"

#include "cvmarkup/memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace cvweb {

namespace {

constexpr std::string_view kMask = "********";
// Each reply log keeps the start of its reply only: a log is for reading, not a second copy of a
// large reply.
constexpr std::size_t kLogLimit = 64 * 1024;

void MaskAll(std::string &text, std::string_view secret) {
    if (secret.empty())
        return;
    for (std::size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + kMask.size()))
        text.replace(pos, secret.size(), kMask);
}

void MaskElements(std::string &text, std::string_view open, std::string_view close) {
    for (std::size_t pos = text.find(open); pos != std::string::npos; pos = text.find(open, pos)) {
        const std::size_t start = pos + open.size();
        const std::size_t end = text.find(close, start);
        if (end == std::string::npos) {
            text.replace(start, text.size() - start, kMask);
            return;
        }
        text.replace(start, end - start, kMask);
        pos = start + kMask.size() + close.size();
    }
}

} // namespace

std::string Redact(std::string_view bytes, const std::vector<std::string> &secrets) {
    std::string text(bytes);
    // A session id handed out by this very reply may also stand elsewhere in it (in links, say).
    std::vector<std::string> fresh;
    for (std::size_t pos = text.find("<SID>"); pos != std::string::npos; pos = text.find("<SID>", pos + 1)) {
        const std::size_t end = text.find("</SID>", pos + 5);
        if (end == std::string::npos)
            break;
        fresh.push_back(text.substr(pos + 5, end - pos - 5));
    }
    for (const std::string &secret : secrets)
        MaskAll(text, secret);
    for (const std::string &secret : fresh)
        MaskAll(text, secret);
    MaskElements(text, "<SID>", "</SID>");
    return text;
}

std::FILE *OpenPrivateLog(const char *name) {
    const char *root = CvMarkup_GetLogRoot();
    if (!root || !name)
        return nullptr;
    const std::string path = std::string(root) + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    // A log left by an older run may have wider permissions.
    ::fchmod(fd, 0600);
    std::FILE *file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}

void WriteReplyLog(const _curl_config_t &config, const char *logName, std::string_view bytes) {
    std::FILE *file = OpenPrivateLog(logName);
    if (!file)
        return;
    std::string text = Redact(bytes, config.secrets);
    if (text.size() > kLogLimit) {
        const std::string note = "\n[reply cut in this log after " + std::to_string(kLogLimit) + " of " +
                                 std::to_string(bytes.size()) + " bytes]\n";
        text.resize(kLogLimit - note.size());
        text += note;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

} // namespace cvweb
