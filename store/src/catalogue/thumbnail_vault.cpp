// The thumbnail vault: records that start on 16-byte boundaries, each a 28-byte head ("CvtN" at 16)
// followed by the encoded picture, and the opening, committing and closing of both vaults.
#include "catalogue/thumbnail_cache.h"
#include "catalogue/vault_file.h"
#include "catalogue/vault_internal.h"
#include "cvplatform/utf.h"
#include "cvstore/vaults.h"
#include "tables/image_state.h"

#include <array>
#include <atomic>
#include <cstring>
#include <span>
#include <vector>

namespace cvstore {

namespace {

// Stores encoded thumbnails as padded records in an append-only file and finds them again through
// a 32-bit reference kept with the image. Saving builds the record in memory, appends it and then
// points the image at it; reading tries the cache first, then checks the record's head in the
// file, and caches the whole record. The store lock is taken before the vault's mutex. The
// functions that open, commit and close the vaults deal with the string vault too, holding one
// vault's mutex at a time.
constexpr std::size_t kRecordHead = 28;
constexpr std::uint32_t kRecordAlign = 16;
// A record larger than the write buffer is never written, so a size word above this marks a bad record.
constexpr std::uint32_t kLargestRecord = 524287;
constexpr char kRecordTag[4] = {'C', 'v', 't', 'N'};

std::atomic<std::uint32_t> g_saved_thumbnails{0};

// Checked little-endian reads over bytes that came from the vault file.
class RecordReader {
public:
    explicit RecordReader(std::span<const unsigned char> bytes) : m_bytes(bytes) {}
    bool U32(std::uint32_t &value) {
        // The position never passes the end, so the subtraction cannot wrap. A failed read leaves
        // both the position and the output as they were.
        if (m_bytes.size() - m_position < 4)
            return false;
        const unsigned char *b = m_bytes.data() + m_position;
        // Put together byte by byte, so the result does not depend on the machine's byte order: 01
        // 02 00 00 gives 513.
        value = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
        m_position += 4;
        return true;
    }
    bool Bytes(char *out, std::size_t n) {
        if (m_bytes.size() - m_position < n)
            return false;
        std::memcpy(out, m_bytes.data() + m_position, n);
        m_position += n;
        return true;
    }

private:
    std::span<const unsigned char> m_bytes;
    std::size_t m_position = 0;
};

// The fields are in file order. The size counts the head, the picture and the padding.
struct RecordHead {
    std::uint32_t size = 0;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint32_t value3 = 0;
    char tag[4] = {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The chain runs from left to right, so the order of the calls is the file layout and must not
// change. Only the length is checked here; the caller judges the values.
bool ParseHead(std::span<const unsigned char> bytes, RecordHead &head) {
    RecordReader reader(bytes);
    return reader.U32(head.size) && reader.U32(head.value1) && reader.U32(head.value2) && reader.U32(head.value3) &&
           reader.Bytes(head.tag, sizeof head.tag) && reader.U32(head.width) && reader.U32(head.height);
}

void PutU32(unsigned char *to, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        to[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Undoes the reference made when saving, position / 8 + 1, which is odd because positions are
// multiples of 16. Position 48 gives 7, and 7 / 2 * 16 is 48 again.
std::uint64_t RecordPosition(std::uint64_t reference) {
    return reference / 2 * kRecordAlign;
}

bool OpenThumbnailVault(const std::string &path, std::uint32_t &load_flags) {
    VaultFile &vault = ThumbnailVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    if (vault.IsOpen())
        return true;
    if (!vault.Open(path))
        return false;
    // New records go at the end of the file, so an end off the 16-byte grid would give them
    // positions that no reference can express. A file of 40 bytes is therefore emptied, and the
    // flag tells the caller.
    if (vault.Committed() % kRecordAlign == 0)
        return true;
    load_flags |= kThumbnailVaultEmptied;
    return vault.Truncate(path);
}

template <typename T> void Put(T *out, T value) {
    if (out)
        *out = value;
}

} // namespace

bool DeriveThumbnailVaultPath(std::u16string_view string_vault_path, std::u16string &thumbnail_vault_path) {
    if (string_vault_path.size() < 6)
        return false;
    thumbnail_vault_path.assign(string_vault_path);
    // The two vault names differ in the sixth character from the end, which is raised by one:
    // "vaultA.data" gives "vaultB.data". Shorter names have no such character and are refused
    // above.
    ++thumbnail_vault_path[thumbnail_vault_path.size() - 6];
    return true;
}

bool OpenVaults(std::u16string_view string_vault_path, std::uint32_t &load_flags) {
    std::u16string thumbnail_path;
    if (!DeriveThumbnailVaultPath(string_vault_path, thumbnail_path))
        return false;
    {
        VaultFile &vault = StringVault();
        std::lock_guard<std::mutex> lock(vault.Mutex());
        if (!vault.IsOpen() && !vault.Open(cvplat::Utf16ToUtf8(string_vault_path)))
            return false;
    }
    // When this fails, the string vault stays open.
    return OpenThumbnailVault(cvplat::Utf16ToUtf8(thumbnail_path), load_flags);
}

bool CommitVaults() {
    // Both results are fetched before they are combined, so a failed string commit does not keep
    // the thumbnails from being committed.
    const bool strings = CvDbE_VaultCommit() == 0;
    const bool thumbnails = CvDbE_VaultThumbnailCommit() == 0;
    return strings && thumbnails;
}

bool CloseVaults() {
    bool ok = true;
    for (VaultFile *vault : {&StringVault(), &ThumbnailVault()}) {
        std::lock_guard<std::mutex> lock(vault->Mutex());
        // The commit stands left of the && so that it runs even after the first vault failed. It
        // must come before the close, which discards buffered bytes.
        ok = vault->Commit() && ok;
        vault->Close();
    }
    return ok;
}

std::uint64_t ThumbnailVaultLogicalSize() {
    VaultFile &vault = ThumbnailVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    return vault.Logical();
}

std::uint32_t SavedThumbnailCount() {
    return g_saved_thumbnails.load();
}

bool CvDb_ResetThumbnailVault(std::uint32_t &flags, const char16_t *path) {
    VaultFile &vault = ThumbnailVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    if (!vault.Truncate(path ? cvplat::Utf16ToUtf8(path) : std::string()))
        return false;
    flags |= kThumbnailVaultEmptied;
    return true;
}

} // namespace cvstore

using namespace cvstore;

int32_t CvDbE_VaultThumbnailCommit(void) {
    VaultFile &vault = ThumbnailVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    return vault.Commit() ? 0 : -1;
}

int32_t CvDbE_SaveThumbNail(uint32_t image, uint32_t value1, uint32_t value2, int32_t value3, int32_t /*ignored*/,
                            uint32_t length, const void *data, int32_t width, int32_t height) {
    // The limit is lowered by the head instead of adding the head to the length, so a huge length
    // cannot wrap around. Null data is accepted only with length 0.
    if ((length > 0 && !data) || length > kLargestRecord - kRecordHead)
        return -1;
    // Rounds up to the next multiple of 16: 101 picture bytes and the head make 129, stored as
    // 144.
    const std::uint32_t size = (length + kRecordHead + kRecordAlign - 1) / kRecordAlign * kRecordAlign;
    // Rounding can still pass the limit: a length of 524259 gives 524287 with the head, but 524288
    // once rounded.
    if (size > kLargestRecord)
        return -1;
    // The zeros also fill the padding. Readers get the length with padding, so a picture saved
    // with 101 bytes comes back as 116.
    std::vector<unsigned char> record(size, 0);
    PutU32(&record[0], size);
    PutU32(&record[4], value1);
    PutU32(&record[8], value2);
    PutU32(&record[12], static_cast<std::uint32_t>(value3));
    std::memcpy(&record[16], kRecordTag, sizeof kRecordTag);
    PutU32(&record[20], static_cast<std::uint32_t>(width));
    PutU32(&record[24], static_cast<std::uint32_t>(height));
    if (length > 0)
        std::memcpy(&record[kRecordHead], data, length);

    StoreGuard guard(StoreMutex());
    if (!IsLiveImage(image))
        return -1;
    VaultFile &vault = ThumbnailVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    // The reference is a 32-bit word: a record it cannot name is not written.
    if (vault.Logical() / 8 + 1 > UINT32_MAX)
        return -1;
    std::uint64_t position = 0;
    if (!vault.Append(record.data(), record.size(), position))
        return -1;
    ++g_saved_thumbnails;
    // Removes the cached block of the old picture, so the next read fetches the new record. It
    // also clears the reference, which is why the new one is set afterwards.
    DropImageThumbnail(image);
    Image(image).thumbnail_reference = static_cast<std::uint32_t>(position / 8 + 1);
    return 0;
}

CV_THUMBNAIL_BLOCK_T *CvDbE_Get_ThumbNail(uint32_t image, uint32_t *value1, uint32_t *value2, int64_t *value3,
                                          uint32_t *length, int32_t sizes_only, int32_t *width, int32_t *height) {
    StoreGuard guard(StoreMutex());
    const std::uint64_t reference = IsLiveImage(image) ? Image(image).thumbnail_reference : 0;
    if (reference != 0) {
        // A cached thumbnail is returned even when only the sizes were asked for.
        if (CV_THUMBNAIL_BLOCK_T *cached = CachedThumbnail(image)) {
            Put(value1, cached->value1);
            Put(value2, cached->value2);
            Put(value3, static_cast<int64_t>(cached->value3));
            Put(length, cached->record_size - static_cast<uint32_t>(kRecordHead));
            Put(width, cached->width);
            Put(height, cached->height);
            CvDb_TouchCacheEntry(image);
            return cached;
        }
    }
    // Set early so that the failures below report length 0, which tells them apart from a
    // sizes-only call that also returns null.
    Put(length, 0u);
    // References are 32-bit words in the catalogue file; a wider one names no record.
    if ((reference & 1) == 0 || reference > UINT32_MAX)
        return nullptr;

    const std::uint64_t position = RecordPosition(reference);
    VaultFile &vault = ThumbnailVault();
    std::vector<unsigned char> record;
    {
        std::lock_guard<std::mutex> lock(vault.Mutex());
        std::array<unsigned char, kRecordHead> head_bytes{};
        RecordHead head;
        if (!vault.ReadAt(position, head_bytes.data(), head_bytes.size()) || !ParseHead(head_bytes, head))
            return nullptr;
        // A size that saving could not have produced means the reference is of no use; dropping it
        // lets later calls stop without reading the file.
        if (head.size > kLargestRecord || head.size < kRecordHead || head.size % kRecordAlign != 0) {
            DropImageThumbnail(image);
            return nullptr;
        }
        Put(value1, head.value1);
        Put(value2, head.value2);
        // Goes through the signed type to keep the sign: the word 0xFFFFFFFF gives -1, not
        // 4294967295.
        Put(value3, static_cast<int64_t>(static_cast<int32_t>(head.value3)));
        if (std::memcmp(head.tag, kRecordTag, sizeof kRecordTag) != 0)
            return nullptr;
        Put(width, static_cast<int32_t>(head.width));
        Put(height, static_cast<int32_t>(head.height));
        Put(length, head.size - static_cast<uint32_t>(kRecordHead));
        // The outputs are filled although the result is null, so the caller has to look at the
        // length.
        if (sizes_only)
            return nullptr;
        // The record is read again from its start, because the cached block holds the head as well
        // as the picture.
        record.resize(head.size);
        if (!vault.ReadAt(position, record.data(), record.size())) {
            Put(length, 0u);
            return nullptr;
        }
    }
    // The block belongs to the cache and may be overwritten or freed once its entry is reused;
    // CvDbE_CopyThumbNail gives a copy that lasts.
    return CvDb_CacheThumbnail(image, record);
}

int32_t CvDbE_CopyThumbNail(uint32_t image, uint32_t *value1, uint32_t *value2, int64_t *value3, int32_t *width,
                            int32_t *height, void *buffer, uint32_t capacity, uint32_t *length) {
    if (!length)
        return -1;
    *length = 0;
    // Held until the copy is done, so the block cannot be reused in between. The call below takes
    // the same lock again on this thread.
    StoreGuard guard(StoreMutex());
    uint32_t size = 0;
    const CV_THUMBNAIL_BLOCK_T *block = CvDbE_Get_ThumbNail(image, value1, value2, value3, &size, 0, width, height);
    if (!block)
        return -1;
    *length = size;
    // Returns 1 with the needed length already set, so the caller can come back with a larger
    // buffer. A buffer of exactly that length is enough.
    if (size > capacity || (size > 0 && !buffer))
        return 1;
    if (size > 0)
        std::memcpy(buffer, reinterpret_cast<const unsigned char *>(block) + sizeof(CV_THUMBNAIL_BLOCK_T), size);
    return 0;
}
