// An append-only vault file with its write buffer, shared by the string and the thumbnail vault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace cvstore {

class VaultFile {
public:
    // Appends gather here and reach the file in writes of this size.
    static constexpr std::size_t kBufferSize = 524288;

    VaultFile() = default;
    ~VaultFile();
    VaultFile(const VaultFile &) = delete;
    VaultFile &operator=(const VaultFile &) = delete;

    // Held by every user of the vault; taken after the store lock, never before it.
    std::mutex &Mutex() { return m_mutex; }

    bool IsOpen() const { return m_fd >= 0; }
    // Bytes in the file that the vault owns, and that plus the bytes waiting in the buffer.
    std::uint64_t Committed() const { return m_committed; }
    std::uint64_t Logical() const { return m_committed + m_fill; }
    std::size_t Fill() const { return m_fill; }

    // Opens (creating when missing) for reading and writing; the file's length becomes both sizes.
    bool Open(const std::string &path);
    // Empties the file at path (the vault's own path when empty) and the buffer, and keeps it open.
    bool Truncate(const std::string &path);
    void Close();

    // Writes the buffered bytes at the committed end; with none buffered it succeeds even while closed.
    // On failure the buffer stays as it was.
    bool Commit();

    // Appends n bytes that source(destination, count) delivers in pieces; position receives where they
    // start. Each time the buffer is full it is committed. On any failure the vault is left as before
    // the call (bytes already written past the old end are abandoned and later overwritten).
    template <typename Source> bool Append(std::size_t n, Source &&source, std::uint64_t &position);
    bool Append(const void *data, std::size_t n, std::uint64_t &position);

    // Copies n bytes from position on, taking them from the file and the buffer as they lie; false when
    // they do not all lie inside the vault or the file delivers fewer.
    bool ReadAt(std::uint64_t position, void *destination, std::size_t n) const;
    // Reads the zero-terminated text that starts at position; false when no zero byte ends it inside
    // the vault or the file delivers fewer bytes than its size promises.
    bool ReadText(std::uint64_t position, std::string &text) const;

private:
    void Rollback(std::uint64_t position);
    bool ReadFile(std::uint64_t position, char *destination, std::size_t n) const;

    std::mutex m_mutex;
    int m_fd = -1;
    std::string m_path;
    std::uint64_t m_committed = 0;
    std::vector<char> m_buffer;
    std::size_t m_fill = 0;
};

template <typename Source> bool VaultFile::Append(std::size_t n, Source &&source, std::uint64_t &position) {
    if (!IsOpen())
        return false;
    position = Logical();
    if (m_buffer.size() != kBufferSize)
        m_buffer.resize(kBufferSize);
    std::size_t remaining = n;
    while (remaining > 0) {
        const std::size_t room = kBufferSize - m_fill;
        const std::size_t part = remaining < room ? remaining : room;
        if (!source(m_buffer.data() + m_fill, part)) {
            Rollback(position);
            return false;
        }
        m_fill += part;
        remaining -= part;
        if (m_fill == kBufferSize && !Commit()) {
            Rollback(position);
            return false;
        }
    }
    return true;
}

// The two vaults of the catalogue.
VaultFile &StringVault();
VaultFile &ThumbnailVault();

} // namespace cvstore
