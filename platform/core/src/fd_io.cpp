// Whole reads and writes on file descriptors, and the percent-encoding of paths.
#include "cvplatform/fd_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvplat {

// Opens regular files only and moves whole buffers through descriptors, reporting failures through
// errno and the return value. The open uses O_NONBLOCK so that a FIFO without a writer cannot hang
// it; fstat then rejects whatever is not a regular file, and the flag is cleared again unless the
// caller asked for it. OpenRegularStream builds on this and gives the descriptor to a stdio
// stream. Errno is saved around close, which may overwrite it.
int OpenRegularFile(const char *path, int flags, unsigned mode) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    int fd;
    do
        fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Reads and writes of a regular file block as they always do once it is known to be one.
    if (!(flags & O_NONBLOCK)) {
        const int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
    }
    return fd;
}

std::FILE *OpenRegularStream(const char *path, const char *mode) {
    if (!mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    const bool both = std::strchr(mode, '+') != nullptr;
    int flags;
    // The flags must create and truncate, since fdopen does neither: "w+" gives O_RDWR | O_CREAT |
    // O_TRUNC.
    switch (mode[0]) {
    case 'r':
        flags = both ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    const int fd = OpenRegularFile(path, flags);
    if (fd < 0)
        return nullptr;
    std::FILE *file = ::fdopen(fd, mode);
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool IsRegularFile(const char *path) {
    struct stat status {};
    return path && ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// Repeats after short writes and interrupts; on false, part of the data may already be written. A
// size of 0 succeeds without a call.
bool WriteAll(int fd, const void *data, std::size_t size) {
    const auto *p = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void *data, std::size_t size) {
    auto *p = static_cast<char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before `size` bytes also fails, and then read has not set errno.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string PercentEncodePath(std::string_view path) {
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 up give valid indexes into `hex`. A space, 0x20, becomes
    // "%20"; a two-byte UTF-8 letter becomes two such groups.
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace cvplat
