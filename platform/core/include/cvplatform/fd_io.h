// The owner of a file descriptor, whole reads and writes on descriptors, and small text helpers shared by
// the libraries.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace cvplat {

// Owns one file descriptor and closes it when it goes, so that no exit path has to; Release() hands the
// descriptor on to an owner of another kind.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.Release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (if any) and takes fd.
    void Reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and reports close's own result: a write-back error shows here and nowhere else.
    bool Close() { return m_fd < 0 || ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd = -1;
};

// Owns an open stdio stream and closes it when it goes.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file found in a user's folder, which must be a regular file (links followed): anyone who can add
// a file there can make a named pipe or a device node named like a picture, whose open would wait for a
// writer for ever. The open never waits (O_NONBLOCK, cleared again once the descriptor is checked) and
// O_CLOEXEC is added. -1 with errno set on failure: EISDIR for a folder, ENXIO for any other kind of file.
int OpenRegularFile(const char *path, int flags, unsigned mode = 0666);
// The same open as a stdio stream in fopen's `mode`; null with errno set.
std::FILE *OpenRegularStream(const char *path, const char *mode);
// Whether path names a regular file (links followed), so that a listing offers only what can be opened.
bool IsRegularFile(const char *path);

// Writes all `size` bytes, retrying after interruptions and short writes.
bool WriteAll(int fd, const void *data, std::size_t size);
// Reads exactly `size` bytes; false on an error or an early end of file.
bool ReadAll(int fd, void *data, std::size_t size);

// The value of one hexadecimal digit (either case), or -1.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-encodes a path for a URI or a Trash record: unreserved characters and '/' stay as they are.
std::string PercentEncodePath(std::string_view path);

} // namespace cvplat
