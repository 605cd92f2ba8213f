// Finding the EXIF thumbnail by walking the file's structure: the JPEG segments up to the EXIF one, then the
// TIFF header, the first directory and the second, whose two entries give the thumbnail's place and length.
// Every offset is checked against the bytes at hand, so a damaged or hostile file yields nothing.
#include "pictures/embedded_preview.h"

#include "cvplatform/fd_io.h"
#include "cvplatform/utf.h"

#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kThumbnailOffset = 0x0201;
constexpr std::uint16_t kThumbnailLength = 0x0202;
// A JPEG's segments before the scan are all read at once; an EXIF segment holds at most 64 KiB.
constexpr std::size_t kJpegHead = 128 * 1024;
// A TIFF's thumbnail may lie anywhere in the file; it is read only when it is of a plausible size.
constexpr std::uint32_t kLargestPreview = 8 * 1024 * 1024;

class TiffView {
public:
    explicit TiffView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {
        if (bytes.size() >= 8 && ((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))) {
            m_bigEndian = bytes[0] == 'M';
            m_valid = U16(2) == 42;
        }
    }
    bool Valid() const { return m_valid; }
    std::uint32_t U16(std::size_t at) const {
        if (at + 2 > m_bytes.size())
            return 0;
        return m_bigEndian ? (m_bytes[at] << 8 | m_bytes[at + 1]) : (m_bytes[at + 1] << 8 | m_bytes[at]);
    }
    std::uint32_t U32(std::size_t at) const {
        if (at + 4 > m_bytes.size())
            return 0;
        const std::uint32_t a = m_bytes[at], b = m_bytes[at + 1], c = m_bytes[at + 2], d = m_bytes[at + 3];
        return m_bigEndian ? (a << 24 | b << 16 | c << 8 | d) : (d << 24 | c << 16 | b << 8 | a);
    }
    // The offset of the directory after the one at `ifd`, 0 when there is none or it does not fit.
    std::uint32_t NextDirectory(std::uint32_t ifd) const {
        const std::uint32_t count = U16(ifd);
        const std::uint64_t link = std::uint64_t{ifd} + 2 + std::uint64_t{count} * 12;
        return link + 4 <= m_bytes.size() ? U32(static_cast<std::size_t>(link)) : 0;
    }
    // The thumbnail's offset and length in the second directory (0, 0 when absent).
    std::pair<std::uint32_t, std::uint32_t> Thumbnail() const {
        const std::uint32_t first = U32(4);
        if (first < 8 || first >= m_bytes.size())
            return {0, 0};
        const std::uint32_t second = NextDirectory(first);
        // A second directory that points back at the first (or at the header) is a loop, not a thumbnail.
        if (second < 8 || second == first || second >= m_bytes.size())
            return {0, 0};
        std::uint32_t offset = 0, length = 0;
        const std::uint32_t count = U16(second);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t entry = std::uint64_t{second} + 2 + std::uint64_t{i} * 12;
            if (entry + 12 > m_bytes.size())
                break;
            const auto at = static_cast<std::size_t>(entry);
            const std::uint32_t tag = U16(at);
            if (tag == kThumbnailOffset)
                offset = U32(at + 8);
            else if (tag == kThumbnailLength)
                length = U32(at + 8);
        }
        return offset && length ? std::pair{offset, length} : std::pair<std::uint32_t, std::uint32_t>{0, 0};
    }

private:
    std::span<const std::uint8_t> m_bytes;
    bool m_bigEndian = false;
    bool m_valid = false;
};

bool IsJpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// The TIFF structure inside a JPEG's EXIF segment, or an empty span.
std::span<const std::uint8_t> ExifOfJpeg(std::span<const std::uint8_t> bytes) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF)
            return {};
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The scan or the end: no EXIF before them.
        if (marker == 0xDA || marker == 0xD9)
            return {};
        const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (length < 2 || at + 2 + length > bytes.size())
            return {};
        const std::span<const std::uint8_t> segment = bytes.subspan(at + 4, length - 2);
        static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && segment.size() > 6 && std::equal(kExif, kExif + 6, segment.begin()))
            return segment.subspan(6);
        at += 2 + length;
    }
    return {};
}

std::vector<std::uint8_t> JpegAt(std::span<const std::uint8_t> bytes, std::uint32_t offset, std::uint32_t length) {
    if (std::uint64_t{offset} + length > bytes.size())
        return {};
    const std::span<const std::uint8_t> preview = bytes.subspan(offset, length);
    if (!IsJpeg(preview))
        return {};
    return {preview.begin(), preview.end()};
}

bool ReadAt(int fd, std::uint64_t offset, std::size_t length, std::vector<std::uint8_t> &out) {
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return done == length;
}

} // namespace

std::vector<std::uint8_t> FindEmbeddedPreview(const std::uint8_t *data, std::size_t size) {
    if (!data)
        return {};
    const std::span<const std::uint8_t> bytes(data, size);
    const std::span<const std::uint8_t> tiff = IsJpeg(bytes) ? ExifOfJpeg(bytes) : bytes;
    const TiffView view(tiff);
    if (!view.Valid())
        return {};
    const auto [offset, length] = view.Thumbnail();
    return JpegAt(tiff, offset, length);
}

std::vector<std::uint8_t> ReadEmbeddedPreview(const std::u16string &path) {
    const int fd = cvplat::OpenRegularFile(cvplat::Utf16ToUtf8(path).c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    std::vector<std::uint8_t> result;
    struct stat status {};
    std::vector<std::uint8_t> head;
    if (::fstat(fd, &status) == 0) {
        const auto fileSize = static_cast<std::uint64_t>(status.st_size);
        ReadAt(fd, 0, static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kJpegHead)), head);
        if (IsJpeg(head)) {
            result = FindEmbeddedPreview(head.data(), head.size());
        } else if (const TiffView view(head); view.Valid()) {
            // A TIFF's directories may lie past the head: the directories are looked up in the head only,
            // and the thumbnail is read from wherever it lies.
            const auto [offset, length] = view.Thumbnail();
            std::vector<std::uint8_t> preview;
            if (length > 0 && length <= kLargestPreview && std::uint64_t{offset} + length <= fileSize &&
                ReadAt(fd, offset, length, preview) && IsJpeg(preview))
                result = std::move(preview);
        }
    }
    ::close(fd);
    return result;
}
