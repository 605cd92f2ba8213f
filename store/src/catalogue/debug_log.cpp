// The debug log: the level filter of the store's own messages, and the stream classes that the store and
// the main program share, writing each finished line with its prefix to the one debug-log file.
#include "cvstore/debug_log.h"
#include "cvplatform/utf.h"
#include "tables/store_state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>

char CvDb_DebugLog[CV_DEBUG_LOG_PATH_SIZE] = {};

namespace {

// The category that tells the store's lines from the main program's.
constexpr std::u16string_view kStoreCategory = u"CVDB";

std::string MakePrefix(std::u16string_view category, const char *file, int line) {
    std::ostringstream prefix;
    if (file)
        prefix << file;
    if (line >= 0)
        prefix << '(' << line << ')';
    if (file || line >= 0)
        prefix << " : ";
    if (!category.empty())
        prefix << cvplat::Utf16ToUtf8(category) << " : ";
    return prefix.str();
}

} // namespace

// Prefix and line go out in one write on a descriptor opened for appending: the kernel puts the whole
// write at the end of the file at once, so lines of other threads, and of the store and the main program,
// never cut into one another, however long they are.
void MonoStateFunctor::operator()(const std::string &prefix, const std::string &line) const noexcept {
    if (CvDb_DebugLog[0] == '\0')
        return;
    std::string whole;
    try {
        whole.reserve(prefix.size() + line.size());
        whole.append(prefix).append(line);
    } catch (...) {
        return;
    }
    const int fd = ::open(CvDb_DebugLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t written;
    do
        written = ::write(fd, whole.data(), whole.size());
    while (written < 0 && errno == EINTR);
    ::close(fd);
}

basic_debuglog_buf::basic_debuglog_buf(std::string prefix) : prefix_(std::move(prefix)) {}

basic_debuglog_buf::~basic_debuglog_buf() {
    sync();
}

basic_debuglog_buf::int_type basic_debuglog_buf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    line_ += traits_type::to_char_type(ch);
    if (ch == '\n')
        sync();
    return ch;
}

int basic_debuglog_buf::sync() {
    if (!line_.empty()) {
        sink_(prefix_, line_);
        line_.clear();
    }
    return 0;
}

basic_debuglog_stream::basic_debuglog_stream(std::u16string_view category, const char *file, int line)
    : std::ostream(nullptr), buf_(MakePrefix(category, file, line)) {
    rdbuf(&buf_);
}

basic_debuglog_stream::~basic_debuglog_stream() {
    buf_.pubsync();
}

basic_debuglog_stream &basic_debuglog_stream::operator<<(std::ostream &(*manipulator)(std::ostream &)) {
    manipulator(*this);
    return *this;
}

basic_debuglog_stream &basic_debuglog_stream::operator<<(const char16_t *text) {
    return *this << std::u16string_view(text ? text : u"");
}

basic_debuglog_stream &basic_debuglog_stream::operator<<(std::u16string_view text) {
    static_cast<std::ostream &>(*this) << cvplat::Utf16ToUtf8(text);
    return *this;
}

basic_debuglog_stream &basic_debuglog_stream::operator<<(const std::u16string &text) {
    return *this << std::u16string_view(text);
}

basic_debuglog_stream &basic_debuglog_stream::operator<<(char16_t c) {
    return *this << std::u16string_view(&c, 1);
}

namespace cvstore {

std::uint32_t g_debug_level = 1;

void DebugLog(std::uint32_t threshold, const char *source, std::string_view text) {
    if (g_debug_level < threshold)
        return;
    try {
        basic_debuglog_stream message(kStoreCategory, source, -1);
        message << text;
    } catch (...) {
        // A message that cannot be built (no memory) is dropped: logging never fails an operation.
    }
}

} // namespace cvstore

void CvDb_InitDebugLog(uint32_t level, const char *path) {
    cvstore::g_debug_level = level;
    const std::size_t n = path ? std::min(std::strlen(path), sizeof CvDb_DebugLog - 1) : 0;
    if (n)
        std::memcpy(CvDb_DebugLog, path, n);
    CvDb_DebugLog[n] = '\0';
}
