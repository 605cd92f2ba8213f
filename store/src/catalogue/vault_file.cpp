// The vault file: positioned reads and writes (no shared file position, so readers on other threads
// never disturb a writer), a write buffer, and sizes kept in 64 bits.
#include "catalogue/vault_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvstore {

namespace {

// Texts are looked for in pieces of this size, so a short text costs one small read.
constexpr std::size_t kTextChunk = 2048;

} // namespace

// Closes without committing, so bytes still in the write buffer are lost unless Commit was called
// before.
VaultFile::~VaultFile() {
    Close();
}

bool VaultFile::Open(const std::string &path) {
    // An open file is given up first, buffered bytes included, and stays closed if the new one
    // cannot be opened.
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    // Existing content counts as committed, so appends continue at the end of the file.
    m_committed = static_cast<std::uint64_t>(st.st_size);
    m_fill = 0;
    return true;
}

bool VaultFile::Truncate(const std::string &path) {
    // An empty path means the last file opened, whose name survives Close. With no such name there
    // is nothing to empty, and the call fails.
    const std::string target = path.empty() ? m_path : path;
    if (target.empty())
        return false;
    Close();
    const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_path = target;
    m_committed = 0;
    m_fill = 0;
    return true;
}

void VaultFile::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_committed = 0;
    m_fill = 0;
}

// Writes the buffer behind the committed part. The two counters change only after the last byte is
// written, so after a failure the same bytes can be committed again at the same place.
bool VaultFile::Commit() {
    if (m_fill == 0)
        return true;
    if (!IsOpen())
        return false;
    std::size_t done = 0;
    while (done < m_fill) {
        // One call may write less than asked. With 1000 bytes committed and 300 buffered, a write
        // of 200 is followed by one of 100 at offset 1200.
        const ssize_t n = ::pwrite(m_fd, m_buffer.data() + done, m_fill - done, static_cast<off_t>(m_committed + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    m_committed += m_fill;
    m_fill = 0;
    return true;
}

// Hands the memory to the callback form of Append; the source pointer moves on with each call, so
// successive calls deliver successive pieces.
bool VaultFile::Append(const void *data, std::size_t n, std::uint64_t &position) {
    const char *from = static_cast<const char *>(data);
    return Append(
        n,
        [&from](char *to, std::size_t count) {
            std::memcpy(to, from, count);
            from += count;
            return true;
        },
        position);
}

// Takes the logical end back to an earlier position by moving the counters only. With 1000
// committed and 300 buffered, going back to 1100 keeps 100 buffered bytes; going back to 900
// empties the buffer and makes the next commit write from 900.
void VaultFile::Rollback(std::uint64_t position) {
    if (m_committed >= position) {
        m_committed = position;
        m_fill = 0;
    } else {
        m_fill = static_cast<std::size_t>(position - m_committed);
    }
}

bool VaultFile::ReadFile(std::uint64_t position, char *destination, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(m_fd, destination + done, n - done, static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 is the end of the file before all bytes arrived, which counts as failure.
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool VaultFile::ReadAt(std::uint64_t position, void *destination, std::size_t n) const {
    const std::uint64_t end = Logical();
    // The position is checked before the subtraction, which therefore cannot wrap, and no sum is
    // formed that could overflow.
    if (!IsOpen() || position > end || n > end - position)
        return false;
    char *to = static_cast<char *>(destination);
    if (position < m_committed) {
        // A range may span the file and the buffer: with 1000 bytes committed, 30 bytes from 990
        // are 10 from the file and 20 from the start of the buffer.
        const std::size_t from_file = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_committed - position));
        if (!ReadFile(position, to, from_file))
            return false;
        to += from_file;
        position += from_file;
        n -= from_file;
    }
    if (n > 0)
        std::memcpy(to, m_buffer.data() + (position - m_committed), n);
    return true;
}

bool VaultFile::ReadText(std::uint64_t position, std::string &text) const {
    text.clear();
    const std::uint64_t end = Logical();
    if (!IsOpen() || position >= end)
        return false;
    char chunk[kTextChunk];
    // Goes through the committed part piece by piece; a text that has not ended there continues in
    // the buffer below.
    while (position < m_committed) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kTextChunk, m_committed - position));
        if (!ReadFile(position, chunk, want)) {
            text.clear();
            return false;
        }
        const char *zero = static_cast<const char *>(std::memchr(chunk, 0, want));
        if (zero) {
            text.append(chunk, static_cast<std::size_t>(zero - chunk));
            return true;
        }
        text.append(chunk, want);
        position += want;
    }
    const std::size_t left = static_cast<std::size_t>(end - position);
    // The committed part held no terminator and nothing is buffered. Like the other failures, this
    // leaves the text empty, not partly filled.
    if (left == 0) {
        text.clear();
        return false;
    }
    const char *start = m_buffer.data() + (position - m_committed);
    const char *zero = static_cast<const char *>(std::memchr(start, 0, left));
    if (!zero) {
        text.clear();
        return false;
    }
    text.append(start, static_cast<std::size_t>(zero - start));
    return true;
}

// Never destroyed, so that the store's teardown at process exit still finds them.
VaultFile &StringVault() {
    // As no destructor runs for it, buffered bytes reach the file only through a commit.
    static VaultFile *const vault = new VaultFile;
    return *vault;
}

VaultFile &ThumbnailVault() {
    static VaultFile *const vault = new VaultFile;
    return *vault;
}

} // namespace cvstore
