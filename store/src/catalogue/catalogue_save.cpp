// The catalogue file's writer: the whole store in one pass into memory, then onto disk through a
// temporary file beside the catalogue that replaces it only once it is complete and synced. A catalogue
// that the file on disk already holds byte for byte is not written again, so that the main program can
// save as often as it likes.
#include "catalogue/catalogue_internal.h"
#include "catalogue/vault_internal.h"
#include "cvmarkup/memory.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/system_log.h"
#include "cvstore/vaults.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cvstore {

CatalogueState g_catalogue;

namespace {

// Where the bytes of the file go as they are made; false (with the error) stops the stream.
class ByteSink {
public:
    virtual bool Write(const char *data, std::size_t size, std::error_code &ec) = 0;

protected:
    ~ByteSink() = default;
};

class TemporaryFileSink final : public ByteSink {
public:
    explicit TemporaryFileSink(cvplat::ReplacingFileWriter &out) : out_(out) {}
    bool Write(const char *data, std::size_t size, std::error_code &ec) override { return out_.Write(data, size, ec); }

private:
    cvplat::ReplacingFileWriter &out_;
};

// Compares the stream with the catalogue file on disk: it stops at the first byte that differs.
class SameBytesSink final : public ByteSink {
public:
    explicit SameBytesSink(const std::string &path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), disk_(std::make_unique_for_overwrite<char[]>(kChunk)) {}
    bool Write(const char *data, std::size_t size, std::error_code &) override {
        while (size > 0) {
            const std::size_t part = std::min(size, kChunk);
            if (!fd_.IsOpen() || !cvplat::ReadAll(fd_.Get(), disk_.get(), part) ||
                std::memcmp(disk_.get(), data, part) != 0)
                return false;
            data += part;
            size -= part;
        }
        return true;
    }
    // True when the file ends where the stream ended.
    bool AtEnd() {
        char extra = 0;
        return fd_.IsOpen() && ::read(fd_.Get(), &extra, 1) == 0;
    }

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 16;
    cvplat::UniqueFd fd_;
    std::unique_ptr<char[]> disk_;
};

// The file as it is made, streamed to its sink through one buffer of fixed size, so that a large
// catalogue never needs a second copy of itself in fresh memory. The first failed write stops all later
// ones and is reported by Finish.
class FileImage {
public:
    explicit FileImage(ByteSink &out) : out_(out), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}
    void U8(std::uint8_t v) { Put(v, 1); }
    void U16(std::uint16_t v) { Put(v, 2); }
    void U32(std::uint32_t v) { Put(v, 4); }
    void U64(std::uint64_t v) { Put(v, 8); }
    void Tag(std::uint32_t t) { U32(t); }
    void Bytes(const void *data, std::size_t n) {
        const auto *p = static_cast<const char *>(data);
        while (n > 0) {
            if (used_ == kBufferSize)
                Flush();
            const std::size_t part = std::min(n, kBufferSize - used_);
            std::memcpy(buffer_.get() + used_, p, part);
            used_ += part;
            p += part;
            n -= part;
        }
    }
    // n integers of 4 or 8 bytes, little-endian.
    template <typename T> void Words(const T *values, std::size_t n) {
        static_assert(sizeof(T) == 4 || sizeof(T) == 8);
        if constexpr (std::endian::native == std::endian::little) {
            Bytes(values, n * sizeof(T));
        } else {
            for (std::size_t i = 0; i < n; ++i)
                Put(static_cast<std::uint64_t>(values[i]), static_cast<int>(sizeof(T)));
        }
    }
    // Length (with the zero byte) and bytes; a missing text is written as the empty one.
    void Text(const char *text) {
        const std::string_view t = text ? text : "";
        U32(static_cast<std::uint32_t>(t.size() + 1));
        Bytes(t.data(), t.size());
        U8(0);
    }
    void Text16(const char16_t *text) {
        const std::string t = text ? cvplat::Utf16ToUtf8(std::u16string_view(text)) : std::string();
        Text(t.c_str());
    }
    bool Failed() const { return !ok_; }
    // Writes what the buffer still holds; false (with the error) when any write failed.
    bool Finish(std::error_code &ec) {
        Flush();
        ec = ec_;
        return ok_;
    }

private:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
    void Put(std::uint64_t v, int width) {
        if (kBufferSize - used_ < 8)
            Flush();
        char *at = buffer_.get() + used_;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &v, static_cast<std::size_t>(width));
        } else {
            for (int i = 0; i < width; ++i)
                at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        used_ += static_cast<std::size_t>(width);
    }
    void Flush() {
        if (ok_ && used_ > 0 && !out_.Write(buffer_.get(), used_, ec_))
            ok_ = false;
        used_ = 0;
    }
    ByteSink &out_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
    std::error_code ec_;
};

std::uint32_t TextLength(const char *text) {
    return text ? static_cast<std::uint32_t>(std::strlen(text) + 1) : 0;
}

std::uint64_t PackVersion(const std::uint16_t v[2]) {
    return static_cast<std::uint64_t>(v[0]) << 16 | v[1];
}

void WriteHeader(FileImage &f, const CV_KWLIST_STRUCT_T *texts) {
    // Always the current header, so that the loader accepts every file this writer makes.
    f.Tag(FileTag("CvIB"));
    f.Bytes(g_catalogue.stats, sizeof g_catalogue.stats);
    const std::int32_t n = texts && texts->keys ? texts->count : 0;
    f.U32(static_cast<std::uint32_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        const char *key = reinterpret_cast<const char *>(texts->keys[i]);
        if (!key) {
            f.U32(0);
            continue;
        }
        f.Text(key);
    }
    f.Tag(FileTag("cvFv"));
    f.U64(g_catalogue.last_update_date);
    f.U32(g_side.folder_count);
    f.U32(g_side.uri_count);
    f.U32(g_kw.count);
    f.U32(g_side.image_count);
    f.U32(g_catalogue.tagged_images);
}

void WriteUriAndFolderTables(FileImage &f) {
    f.U32(g_side.uri_count);
    for (std::uint32_t u = 0; u < g_side.uri_count; ++u) {
        f.Text(g_uris.uris[u]);
        f.U32(g_uris.roots[u]);
    }
    f.U32(g_side.folder_count);
    for (std::uint32_t n = 1; n < g_side.folder_count; ++n) {
        static const FolderRecord kEmpty{};
        const FolderRecord &r = g_folders.records[n] ? *g_folders.records[n] : kEmpty;
        f.Text(g_folders.keys[n]);
        f.Text16(r.path);
        f.Text16(r.name);
        f.U32(static_cast<std::uint32_t>(r.catalogue_word));
        for (int c : {0, 1, 2, 5})
            f.U32(static_cast<std::uint32_t>(r.analysis_counters[c]));
        for (std::uint64_t v : r.folder_values)
            f.U64(v);
        f.U32(r.first_image);
        f.U32(static_cast<std::uint32_t>(r.folder_values[3]));
        f.U32(static_cast<std::uint32_t>(r.folder_values[2]));
        f.U32(static_cast<std::uint32_t>(r.catalogue_word2));
        f.U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(r.scaled_value * 128.0f)));
        f.U32(static_cast<std::uint32_t>(r.catalogue_word3));
        f.U32(static_cast<std::uint32_t>(r.flags & ~static_cast<std::uint64_t>(CV_FOLDER_TAKEN)));
        f.U32(0);
    }
}

void WriteNodeBlock(FileImage &f, std::uint32_t k, const perTreenode &r) {
    std::uint64_t items[kNodeItems] = {};
    items[0] = kNodeItems;
    items[1] = static_cast<std::uint32_t>(r.code2);
    items[2] = static_cast<std::uint32_t>(r.code);
    const std::uint8_t bytes[7] = {r.compartment,       r.data_type,          r.param_type,      r.bag_type,
                                   r.initial_data_type, r.initial_param_type, r.initial_bag_type};
    for (int i = 0; i < 7; ++i)
        items[3] |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    items[5] = TextLength(r.node_text);
    items[6] = static_cast<std::uint64_t>(r.keyword_kind) | static_cast<std::uint64_t>(r.node_type) << 8;
    items[7] = r.root;
    items[8] = r.uri_number;
    items[9] = static_cast<std::uint32_t>(r.image_count);
    items[10] = static_cast<std::uint32_t>(r.persist_word);
    items[11] = TextLength(r.node_name);
    items[12] = r.node_flags2;
    std::uint32_t flags = r.node_flags;
    constexpr std::uint32_t kCopied = 0x20000 | 0x40000 | 0x1000000 | 0x2000000;
    if (!(flags & kCopied) && (g_kw.status[k] & CV_KS_ENABLED))
        flags |= CV_NF_ENABLED;
    items[13] = flags;
    items[14] = r.creation_time;
    items[15] = r.time_stamp2;
    const std::int32_t pointers = r.pointer_list ? r.pointer_list->count : 0;
    items[16] = static_cast<std::uint32_t>(pointers);
    if (r.root == k && r.namespace_record) {
        const auto *ns = static_cast<const CV_NAMESPACE_RECORD *>(r.namespace_record);
        items[17] = ns->word5;
        items[18] = PackVersion(ns->newest_version);
        items[19] = ns->words[0] | static_cast<std::uint64_t>(ns->words[1]) << 32;
        items[20] = PackVersion(ns->loaded_version);
        items[21] = PackVersion(ns->version4);
        items[22] = ns->loaded_time;
        items[23] = ns->newest_time;
        items[25] = ns->version1[0] > 99 ? 0 : PackVersion(ns->version1);
        items[29] = ns->words[2] | static_cast<std::uint64_t>(ns->words[3]) << 32;
        items[30] = static_cast<std::uint32_t>(ns->owning_module);
    }
    items[24] = static_cast<std::uint32_t>(r.skip_code);
    items[26] = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.namespace_word));
    items[27] = static_cast<std::uint32_t>(r.persist_words[0]);
    items[28] = static_cast<std::uint32_t>(r.persist_words[1]);
    for (std::uint64_t item : items)
        f.U64(item);
    if (r.node_text)
        f.Bytes(r.node_text, items[5]);
    for (std::int32_t i = 0; i < pointers; ++i) {
        const char *key = reinterpret_cast<const char *>(r.pointer_list->keys[i]);
        f.U32(static_cast<std::uint32_t>(r.pointer_list->values[i]));
        f.Text(key);
    }
    if (r.node_name)
        f.Bytes(r.node_name, items[11]);
}

void WriteKeywords(FileImage &f) {
    f.Tag(FileTag("CvGQ"));
    for (std::uint32_t k = 0; k < g_kw.count; ++k) {
        const perTreenode *r = g_kw.support[k];
        const std::uint32_t status = g_kw.status[k];
        const bool free_keyword = (status & CV_KS_FREE) != 0;
        const char *name = g_kw.names[k];
        if (k == 0 && !name)
            name = "";
        const std::uint32_t name_length = free_keyword ? 0 : TextLength(name);
        const std::uint8_t param_type = r ? r->param_type : 0;
        f.U32(kKeywordMagic);
        for (int i = 0; i < 5; ++i)
            f.U32(0);
        f.U32(g_kw.parents[k]);
        f.U32(g_kw.childs[k]);
        f.U32(g_kw.siblings[k]);
        f.U32(0);
        // A free text keyword's value field is the length of a block this writer never writes.
        f.U64(free_keyword && param_type == 4 ? 0 : g_kw.range_limit_values[k]);
        f.U32(name_length);
        // The first-child mark is the loader's own, made again from the links on every load.
        f.U16(static_cast<std::uint16_t>(status & ~static_cast<std::uint32_t>(CV_KS_LOAD_FIRST_CHILD)));
        f.U8(param_type);
        f.U8(0);
        if (name_length)
            f.Bytes(name, name_length);
        if (!r) {
            f.U32(0);
            continue;
        }
        WriteNodeBlock(f, k, *r);
    }
}

bool WriteListOfLists(FileImage &f) {
    f.Tag(FileTag("SLOL"));
    const CV_KWLIST_STRUCT_T *outer = g_catalogue.lists;
    const std::int32_t n = outer && outer->keys ? outer->count : 0;
    if (n < 0 || static_cast<std::uint32_t>(n) > kMaxLists)
        return false;
    f.U32(static_cast<std::uint32_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        const auto *inner = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(outer->keys[i]);
        const std::int32_t m = inner && inner->keys ? inner->count : 0;
        f.U32(static_cast<std::uint32_t>(m));
        for (std::int32_t e = 0; e < m; ++e)
            f.U32(static_cast<std::uint32_t>(inner->keys[e]));
        for (std::int32_t e = 0; e < m; ++e)
            f.U32(static_cast<std::uint32_t>(inner->values[e]));
    }
    return true;
}

const double kDefaultRegion[8] = {8, 1, 1, -1, 0.2, 0.3, 0.4, 0.5};

// The block a slot value carries into the file: its stored value and, when the block follows the
// entry, its bytes. False when a text that must move to the string vault cannot.
bool TransformSlot(ImageRecord &img, std::uint32_t s, std::uint64_t &stored, const void *&block) {
    const std::uint32_t keyword = img.slot_keywords()[s];
    std::uint64_t &value = img.slot_values()[s];
    stored = value;
    block = nullptr;
    if (keyword == CV_SLOT_LIST_ITEM || keyword == CV_SLOT_DESCRIPTION)
        return true;
    if (keyword == CV_SLOT_REGION) {
        if (value == 0) {
            auto *region = static_cast<double *>(CvMarkup_Calloc(8, sizeof(double), "rgn8"));
            std::memcpy(region, kDefaultRegion, sizeof kDefaultRegion);
            value = reinterpret_cast<std::uintptr_t>(region);
        }
        const auto *d = reinterpret_cast<const double *>(static_cast<std::uintptr_t>(value));
        stored = static_cast<std::uint64_t>(d[0]) * 8;
        block = d;
        return true;
    }
    const perTreenode *r = keyword < g_kw.count ? g_kw.support[keyword] : nullptr;
    if (!r)
        return true;
    const bool enabled = (g_kw.status[keyword] & CV_KS_ENABLED) != 0;
    const bool resident = value != 0 && (value & 1) == 0;
    switch (r->param_type) {
    case 4:
        if (r->node_name) {
            stored = 0;
        } else if (resident && enabled) {
            stored = 3;
            block = reinterpret_cast<const void *>(static_cast<std::uintptr_t>(value));
        } else if (resident) {
            // The loader reads inline texts of enabled keywords only; any other resident text goes to the
            // vault, so that the file never holds a 3 that would later read as a vault reference.
            if (CvDbE_Vaultize(&value) != 0)
                return false;
            stored = value;
        }
        return true;
    case 13:
    case 14:
        if (!resident)
            return true;
        if (!enabled) {
            // Nothing reads a block for a keyword that is not enabled: a pointer must not reach the file.
            stored = 0;
            return true;
        }
        block = reinterpret_cast<const void *>(static_cast<std::uintptr_t>(value));
        // A polygon's block starts with its count of doubles; a position block is always 32 bytes.
        stored = r->param_type == 13 ? static_cast<std::uint64_t>(static_cast<const double *>(block)[0]) * 8 : 32;
        return true;
    default:
        return true;
    }
}

// Per keyword: whether its slot values can carry a block (text, polygon or position), read once here
// rather than from the keyword's node record at every slot.
std::vector<std::uint8_t> KeywordsWithBlocks() {
    std::vector<std::uint8_t> with_blocks(g_kw.count);
    for (std::uint32_t k = 0; k < g_kw.count; ++k)
        if (const perTreenode *r = g_kw.support[k])
            with_blocks[k] = r->param_type == 4 || r->param_type == 13 || r->param_type == 14;
    return with_blocks;
}

bool WriteImages(FileImage &f) {
    f.Tag(FileTag("CvGf"));
    const std::vector<std::uint8_t> with_blocks = KeywordsWithBlocks();
    std::vector<std::uint64_t> stored;
    std::vector<const void *> blocks;
    for (std::uint32_t i = 0; i < g_side.image_count; ++i) {
        ImageRecord &img = Image(i);
        const char *name = img.file_name;
        if (i == 0 && !name)
            name = "";
        const bool live = name != nullptr;
        const std::uint32_t slots = live && img.slot_keywords() ? static_cast<std::uint32_t>(img.slot_count) : 0;
        stored.assign(slots, 0);
        blocks.assign(slots, nullptr);
        for (std::uint32_t s = 1; s < slots; ++s) {
            const std::uint32_t k = img.slot_keywords()[s];
            if (k == CV_SLOT_REGION || (k < with_blocks.size() && with_blocks[k])) {
                if (!TransformSlot(img, s, stored[s], blocks[s]))
                    return false;
            } else {
                stored[s] = img.slot_values()[s];
            }
        }
        if (slots)
            stored[0] = img.slot_values()[0];
        f.U32(kImageMagic);
        f.U32(live ? img.folder : 0);
        f.U32(slots);
        f.U32(0);
        f.U32(TextLength(name));
        f.U32(img.flags);
        f.U64(img.backup_time);
        f.U32(static_cast<std::uint32_t>(img.thumbnail_reference));
        f.Words(img.slot_keywords(), slots);
        f.Words(img.slot_parents(), slots);
        f.Words(stored.data(), slots);
        if (name)
            f.Bytes(name, std::strlen(name) + 1);
        for (std::uint32_t s = 1; s < slots; ++s) {
            if (!blocks[s] || stored[s] == 0)
                continue;
            if (stored[s] == 3 && img.slot_keywords()[s] != CV_SLOT_REGION) {
                const char *text = static_cast<const char *>(blocks[s]);
                const std::size_t length = std::strlen(text);
                f.U8(static_cast<std::uint8_t>((length + 1) % 256));
                f.Bytes(text, length + 1);
            } else {
                f.Bytes(blocks[s], stored[s]);
            }
        }
    }
    return true;
}

// The whole file, section by section; a sink that stopped taking bytes ends the walk at the next section.
bool WriteCatalogue(FileImage &f, const CV_KWLIST_STRUCT_T *texts) {
    WriteHeader(f, texts);
    WriteUriAndFolderTables(f);
    if (f.Failed())
        return false;
    WriteKeywords(f);
    if (f.Failed() || !WriteListOfLists(f) || !WriteImages(f))
        return false;
    f.Tag(FileTag("CvGK"));
    return true;
}

// True when the file at path already holds, byte for byte, the catalogue that a save would write.
bool FileHoldsCatalogue(const std::string &path, const CV_KWLIST_STRUCT_T *texts) {
    SameBytesSink same(path);
    FileImage f(same);
    std::error_code ec;
    return WriteCatalogue(f, texts) && f.Finish(ec) && same.AtEnd();
}

constexpr std::int32_t kRatingList = 14;

// The rating keywords of the two photo-rating namespaces, each found under its namespace's root.
void SeedRatingList(CV_KWLIST_STRUCT_T *outer) {
    if (outer->count <= kRatingList)
        return;
    auto *list = reinterpret_cast<CV_KWLIST_STRUCT_T *>(outer->keys[kRatingList]);
    static const struct {
        const char *uri;
        std::uintptr_t value;
    } kRatings[] = {{"http://ns.microsoft.com/photo/1.0/", 2}, {"http://ns.adobe.com/xap/1.0/", 3}};
    for (const auto &rating : kRatings) {
        const std::uint32_t root = CvDbs_GetRoot(rating.uri);
        if (root == 0)
            continue;
        if (const std::uint32_t k = CvDb_LookUpKeywordUnlocked("Rating", root, 1, 0, 0))
            CvMarkup_ModifyKwList(list, k, rating.value, CV_KW_APPEND, "lol3");
    }
}

} // namespace

} // namespace cvstore

using namespace cvstore;

int32_t CvDbE_SaveDataBase(int32_t /*ignored*/, const char16_t *catalogue_path, const CV_KWLIST_STRUCT_T *texts) {
    bool vaults_ok = CommitVaults();
    StoreGuard lock(StoreMutex());
    if (g_side.folder_count == 0 && g_side.uri_count == 0)
        return vaults_ok ? 0 : -1;
    vaults_ok = CvDbE_VaultCommit() == 0 && vaults_ok;
    if (!catalogue_path)
        return vaults_ok ? 0 : -1;
    const std::string path = cvplat::Utf16ToUtf8(std::u16string_view(catalogue_path));
    if (FileHoldsCatalogue(path, texts)) {
        DebugLog(16, "hash", "Database at " + path + " is unchanged\n");
        return CvDbE_VaultCommit() == 0 && vaults_ok ? 0 : -1;
    }
    DebugLog(16, "hash", "Saving database at " + path + "\n");
    cvplat::ReplacingFileWriter out{std::filesystem::path(path)};
    std::error_code ec;
    if (!out.Open(ec)) {
        DebugLog(2, "hash", "Can't save database at " + path + ": " + ec.message() + "\n");
        return -1;
    }
    TemporaryFileSink sink(out);
    FileImage f(sink);
    // Texts moved to the vault while writing must be on disk before the catalogue refers to them: the
    // catalogue is replaced only after this.
    const bool complete = WriteCatalogue(f, texts) && CvDbE_VaultCommit() == 0;
    if (!f.Finish(ec) || !complete) {
        if (ec)
            DebugLog(2, "hash", "Can't save database at " + path + ": " + ec.message() + "\n");
        out.Abandon();
        return -1;
    }
    const std::string temp = out.TemporaryPath().string();
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(u'\\', u"Saving database at %s using temp file %s\r\n", path.c_str(), temp.c_str());
    const bool moved = out.Commit(ec);
    CvDbE_LogDate();
    if (!moved) {
        out.Abandon();
        CvDbu_AddToSystemLogFile(u'\\', u"Can't move file %s to %s, error = %d\r\n", temp.c_str(), path.c_str(),
                                 ec.value());
        return -1;
    }
    CvDbu_AddToSystemLogFile(u'\\', u"Done\r\n");
    return vaults_ok ? 0 : -1;
}

void CvDbE_SetListOfLists(CV_KWLIST_STRUCT_T **lists, int32_t list_count) {
    if (!lists)
        return;
    const std::int32_t n = list_count < 0 ? 0 : list_count;
    auto *outer = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "lol1"));
    for (std::int32_t i = 0; i < n; ++i) {
        auto *inner = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "lol2"));
        inner->owned = 1;
        CvMarkup_ModifyKwList(outer, reinterpret_cast<std::uintptr_t>(inner), 1, CV_KW_APPEND, "lol1");
    }
    outer->owned = 1;
    StoreGuard lock(StoreMutex());
    SeedRatingList(outer);
    g_catalogue.lists = outer;
    *lists = outer;
}

void CvDbE_SetLastUpdateDate(uint32_t low, uint32_t high) {
    StoreGuard lock(StoreMutex());
    g_catalogue.last_update_date = static_cast<std::uint64_t>(high) << 32 | low;
}

void CvDbE_GetLastUpdateDate(uint64_t *out) {
    if (!out)
        return;
    StoreGuard lock(StoreMutex());
    *out = g_catalogue.last_update_date;
}

int32_t CvDbE_GetNumTaggedImages(void) {
    StoreGuard lock(StoreMutex());
    return static_cast<int32_t>(g_catalogue.tagged_images);
}

void CvDbE_GetSavedStats(void *destination) {
    if (!destination)
        return;
    StoreGuard lock(StoreMutex());
    std::memcpy(destination, g_catalogue.stats, sizeof g_catalogue.stats);
}

void CvDbE_UpdateSavedStats(const void *source) {
    if (!source)
        return;
    StoreGuard lock(StoreMutex());
    std::memcpy(g_catalogue.stats, source, sizeof g_catalogue.stats);
}
