// The debug log shared with the main program: its path and level, and the stream that writes one message
// as prefixed lines (source file, line, category) when each line is finished.
#pragma once

#include "cvstore/export.h"

#include <stdint.h>

enum { CV_DEBUG_LOG_PATH_SIZE = 1024 };

// The debug log's path; empty until the main program sets it.
#ifdef __cplusplus
extern "C" {
#endif
__attribute__((visibility("default"))) extern char CvDb_DebugLog[CV_DEBUG_LOG_PATH_SIZE];
#ifdef __cplusplus
}
#endif

// Sets the debug level and the debug log's path (cut to fit).
CVSTORE_API void CvDb_InitDebugLog(uint32_t level, const char *path);

#ifdef __cplusplus
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

// The sink of every debug-log stream: appends the prefix and the line to the file named by CvDb_DebugLog.
// A log that cannot be opened is skipped; nothing is thrown.
class __attribute__((visibility("default"))) MonoStateFunctor {
public:
    void operator()(const std::string &prefix, const std::string &line) const noexcept;
};

// Collects one line at a time and hands it to the sink with the prefix at each line feed.
class __attribute__((visibility("default"))) basic_debuglog_buf : public std::streambuf {
public:
    explicit basic_debuglog_buf(std::string prefix);
    ~basic_debuglog_buf() override;

protected:
    int_type overflow(int_type ch) override;
    int sync() override;

private:
    std::string line_;
    std::string prefix_;
    MonoStateFunctor sink_;
};

// One message of the debug log, built on the stack and written as it goes: each line feed ends a written
// line, and what is left is written without one when the stream goes. Texts are UTF-8; UTF-16 texts are
// converted. The prefix is "file(line) : category : ", leaving out the file when null, the line when
// negative, and the category part when it is empty.
class __attribute__((visibility("default"))) basic_debuglog_stream : public std::ostream {
public:
    basic_debuglog_stream(std::u16string_view category, const char *file, int line);
    ~basic_debuglog_stream() override;

    basic_debuglog_stream &stream() { return *this; }

    template <typename T> basic_debuglog_stream &operator<<(const T &value) {
        static_cast<std::ostream &>(*this) << value;
        return *this;
    }
    basic_debuglog_stream &operator<<(std::ostream &(*manipulator)(std::ostream &));
    basic_debuglog_stream &operator<<(const char16_t *text);
    basic_debuglog_stream &operator<<(std::u16string_view text);
    basic_debuglog_stream &operator<<(const std::u16string &text);
    basic_debuglog_stream &operator<<(char16_t c);

private:
    basic_debuglog_buf buf_;
};
#endif
