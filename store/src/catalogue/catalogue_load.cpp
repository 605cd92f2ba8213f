// The catalogue file's loader: reads the current form and the older ones through one bounded reader
// over the file's bytes, then rebuilds the hashes, chains and free lists that the file does not hold. A
// malformed file leaves the store empty, never half-loaded.
#include "catalogue/catalogue_internal.h"
#include "catalogue/vault_internal.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/system_log.h"
#include "cvstore/vaults.h"
#include "tables/image_state.h"
#include "tables/store_state.h"
#include "tables/store_teardown.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cvstore {

namespace {

// The little-endian word of 1 to 8 bytes at p (the caller has checked that they are there).
std::uint64_t LittleEndian(const unsigned char *p, int width) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, static_cast<std::size_t>(width));
    } else {
        for (int i = 0; i < width; ++i)
            v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    }
    return v;
}

// n little-endian words of the given width (4 or 8), all held by bytes, into out as T.
template <typename T> void CopyWords(T *out, std::span<const unsigned char> bytes, std::size_t n, int width) {
    if (std::endian::native == std::endian::little && sizeof(T) == static_cast<std::size_t>(width)) {
        if (n)
            std::memcpy(out, bytes.data(), n * sizeof(T));
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<T>(LittleEndian(bytes.data() + i * static_cast<std::size_t>(width), width));
}

// A catalogue file read through a window of memory that the loader reuses as it goes: a million pictures
// make a file of some hundred megabytes, and fresh memory for all of it would cost the system's clearing
// of every page before the read fills it, where the pages of a small window are cleared once and stay in
// the processor's nearest caches between the read and the parse.
class FileWindow {
public:
    FileWindow() = default;
    FileWindow(const FileWindow &) = delete;
    FileWindow &operator=(const FileWindow &) = delete;
    ~FileWindow() {
        if (bytes_)
            munmap(bytes_, capacity_);
        if (fd_ >= 0)
            close(fd_);
    }
    // Opens a regular file and takes its size; false when it cannot be opened.
    bool Open(const std::string &path) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        size_ = static_cast<std::uint64_t>(info.st_size);
        return true;
    }
    std::uint64_t Size() const { return size_; }
    // Whether a read failed for another reason than the file ending early.
    bool ReadError() const { return read_error_; }
    // The window moved to the file's bytes from offset on (at or past the window's start): those already
    // held are kept, then the file is read until the window holds at least need bytes and as many more as
    // it has room for. Fewer than need bytes come back when the file ends first or memory is short.
    std::span<const unsigned char> Fill(std::uint64_t offset, std::size_t need) {
        if (offset - start_ < held_) {
            const auto from = static_cast<std::size_t>(offset - start_);
            std::memmove(bytes_, bytes_ + from, held_ - from);
            held_ -= from;
        } else {
            held_ = 0;
        }
        start_ = offset;
        if (need > capacity_ && !Grow(need))
            return {bytes_, held_};
        while (held_ < need) {
            const std::uint64_t left = size_ - std::min(size_, start_ + held_);
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - held_, left));
            if (want == 0)
                break;
            const ssize_t got = pread(fd_, bytes_ + held_, want, static_cast<off_t>(start_ + held_));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                read_error_ = got < 0;
                break;
            }
            held_ += static_cast<std::size_t>(got);
        }
        return {bytes_, held_};
    }
    // The window's size for files at least that large.
    static std::size_t window_bytes;

private:
    // Room for n bytes, keeping those held.
    bool Grow(std::size_t n) {
        const std::size_t capacity =
            std::max({n, 2 * capacity_, std::min<std::size_t>(window_bytes, static_cast<std::size_t>(size_))});
        void *bytes = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes == MAP_FAILED)
            return false;
        if (held_)
            std::memcpy(bytes, bytes_, held_);
        if (bytes_)
            munmap(bytes_, capacity_);
        bytes_ = static_cast<unsigned char *>(bytes);
        capacity_ = capacity;
        return true;
    }

    int fd_ = -1;
    std::uint64_t size_ = 0;
    unsigned char *bytes_ = nullptr;
    std::size_t capacity_ = 0;
    std::uint64_t start_ = 0; // the file offset of bytes_[0]
    std::size_t held_ = 0;
    bool read_error_ = false;
};

std::size_t FileWindow::window_bytes = kCatalogueWindowBytes;

// Checked reads over the file's bytes, held whole in memory or read through a window: a read past the end
// fails and every later read fails too. The bytes that Bytes returns stay valid until the next read.
class ByteReader {
public:
    explicit ByteReader(std::span<const unsigned char> data) : data_(data), total_(data.size()) {}
    explicit ByteReader(FileWindow &window) : total_(window.Size()), window_(&window) {}
    bool ok() const { return ok_; }
    std::uint64_t Remaining() const { return ok_ ? total_ - base_ - pos_ : 0; }
    // True when count items of size bytes can still follow.
    bool Fits(std::uint64_t count, std::uint64_t size) const { return size == 0 || count <= Remaining() / size; }
    std::uint64_t Word(int width) {
        if (!Take(static_cast<std::size_t>(width)))
            return 0;
        return LittleEndian(data_.data() + pos_ - static_cast<std::size_t>(width), width);
    }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Word(4)); }
    std::uint64_t U64() { return Word(8); }
    std::span<const unsigned char> Bytes(std::uint64_t n) {
        if (n > Remaining()) {
            ok_ = false;
            return {};
        }
        if (!Take(static_cast<std::size_t>(n)))
            return {};
        return data_.subspan(pos_ - static_cast<std::size_t>(n), static_cast<std::size_t>(n));
    }
    // n little-endian words of the given width (4 or 8) into out, widened or narrowed to T.
    template <typename T> bool Words(T *out, std::uint64_t n, int width) {
        const auto w = static_cast<std::uint64_t>(width);
        if (!Fits(n, w)) {
            ok_ = false;
            return false;
        }
        const auto bytes = Bytes(n * w);
        if (!ok_)
            return false;
        if (std::endian::native == std::endian::little && sizeof(T) == w) {
            if (!bytes.empty())
                std::memcpy(out, bytes.data(), bytes.size());
            return true;
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t v = 0;
            for (std::uint64_t b = 0; b < w; ++b)
                v |= static_cast<std::uint64_t>(bytes[i * w + b]) << (8 * b);
            out[i] = static_cast<T>(v);
        }
        return true;
    }
    // Passes over n bytes; those not in the window yet are never read.
    void Skip(std::uint64_t n) {
        if (ok_ && window_ && n > data_.size() - pos_ && n <= Remaining()) {
            base_ += pos_ + n;
            pos_ = 0;
            data_ = {};
            return;
        }
        Bytes(n);
    }
    void Fail() { ok_ = false; }

private:
    bool Take(std::size_t n) {
        if (!ok_ || (n > data_.size() - pos_ && !Refill(n))) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    // Moves the window to the read position with at least n bytes in it.
    bool Refill(std::size_t n) {
        if (!window_ || n > Remaining())
            return false;
        const std::uint64_t offset = base_ + pos_;
        data_ = window_->Fill(offset, n);
        base_ = offset;
        pos_ = 0;
        return data_.size() >= n;
    }
    std::span<const unsigned char> data_;
    std::size_t pos_ = 0;    // in data_
    std::uint64_t base_ = 0; // the file offset of data_[0]
    std::uint64_t total_ = 0;
    FileWindow *window_ = nullptr;
    bool ok_ = true;
};

// What the file's tags say about its form.
struct FileForm {
    std::uint32_t stats_bytes = 0;
    bool has_header = false;
    bool tagged_count = false;
    bool folder_extras = false;
    bool wide = false;
    bool counter3 = true;
    bool keyword_values = true;
    std::uint32_t image_tag = 0;
};

bool HeaderForm(std::uint32_t tag, FileForm &form) {
    struct Row {
        const char *tag;
        std::uint32_t stats;
        bool tagged, extras, wide;
    };
    static const Row kRows[] = {{"CvIB", 188, true, true, true},   {"CvIP", 188, true, true, true},
                                {"CvIT", 188, true, true, false},  {"CvHP", 60, true, true, true},
                                {"CvHT", 60, true, true, false},   {"CvHE", 188, false, true, false},
                                {"CvHc", 188, false, false, false}};
    for (const Row &row : kRows) {
        const char(&t)[5] = *reinterpret_cast<const char(*)[5]>(row.tag);
        if (tag == FileTag(t)) {
            form.has_header = true;
            form.stats_bytes = row.stats;
            form.tagged_count = row.tagged;
            form.folder_extras = row.extras;
            form.wide = row.wide;
            return true;
        }
    }
    return false;
}

// The copies below are null when the allocator refuses the size, which makes the file malformed: a
// length from the file is never cut to 32 bits on its way to the allocator.
char *CopyBytes(std::span<const unsigned char> bytes, const char *tag) {
    auto *copy = static_cast<char *>(CvMarkup_CallocN(bytes.size() + 1, 1, tag));
    if (copy && !bytes.empty())
        std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

char16_t *CopyText16(std::string_view text, const char *tag) {
    const std::u16string wide = cvplat::Utf8ToUtf16(text);
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(wide.size() + 1, sizeof(char16_t), tag));
    if (copy)
        std::memcpy(copy, wide.data(), wide.size() * sizeof(char16_t));
    return copy;
}

// A text of the file: its length (zero byte included), then the bytes; the text ends at its first zero.
bool ReadText(ByteReader &in, std::string &text) {
    const std::uint32_t n = in.U32();
    const auto bytes = in.Bytes(n);
    if (!in.ok() || n == 0)
        return false;
    const auto *b = reinterpret_cast<const char *>(bytes.data());
    text.assign(b, strnlen(b, bytes.size()));
    return true;
}

// Tagged copies that the load appended to the caller's list, taken back when the load fails.
struct CallerTexts {
    CV_KWLIST_STRUCT_T *list = nullptr;
    std::int32_t kept = 0;
    void Undo() {
        if (!list)
            return;
        for (std::int32_t i = kept; i < list->count; ++i) {
            void *key = reinterpret_cast<void *>(list->keys[i]);
            if (key)
                CvMarkup_Free(&key);
            list->keys[i] = 0;
        }
        if (list->count > kept)
            list->count = kept;
    }
};

bool ReadHeader(ByteReader &in, FileForm &form, CallerTexts &texts, std::uint32_t &tag) {
    tag = in.U32();
    if (HeaderForm(tag, form)) {
        std::memset(g_catalogue.stats, 0, sizeof g_catalogue.stats);
        const auto stats = in.Bytes(form.stats_bytes);
        if (!in.ok())
            return false;
        std::memcpy(g_catalogue.stats, stats.data(), stats.size());
        const std::uint32_t n = in.U32();
        if (!in.Fits(n, 4))
            return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t length = in.U32();
            const auto bytes = in.Bytes(length);
            if (!in.ok())
                return false;
            char *key = nullptr;
            if (length) {
                const auto *b = reinterpret_cast<const char *>(bytes.data());
                key = CopyBytes(bytes.first(strnlen(b, bytes.size())), "sb02");
                if (!key)
                    return false;
            }
            if (texts.list)
                CvMarkup_ModifyKwList(texts.list, reinterpret_cast<std::uintptr_t>(key), 1, CV_KW_APPEND, "sb02");
            else if (key)
                CvMarkup_Free(reinterpret_cast<void **>(&key));
        }
        tag = in.U32();
    }
    if (tag == FileTag("cvFv"))
        g_catalogue.last_update_date = in.U64();
    else if (tag == FileTag("cvFA") || tag == FileTag("cvHB"))
        form.counter3 = false;
    else if (tag != FileTag("cvFV"))
        return false;
    form.keyword_values = tag != FileTag("cvHB");
    return in.ok();
}

// Whether a table of count entries of the given size, with the room the loader adds, stays within one
// tagged block, whose size the allocator keeps in 31 bits: a larger table would wrap that size.
bool TableFits(std::uint64_t count, std::size_t entry) {
    return (count + 512) * entry <= 0x7FFFFFFF;
}

struct Counts {
    std::uint32_t folders, uris, keywords, images;
};

bool ReadUriAndFolderTables(ByteReader &in, const FileForm &form, const Counts &counts) {
    const std::uint32_t uris = in.U32();
    // Each URI takes at least 9 bytes, each folder at least 80: counts the file cannot hold are refused
    // before any table grows.
    if (!in.ok() || uris != counts.uris || uris == 0 || !in.Fits(uris, 9) || !TableFits(uris, sizeof(char *)))
        return false;
    if (g_uris.capacity < uris + 512)
        GrowUriTables(uris + 512);
    std::string text;
    for (std::uint32_t u = 0; u < uris; ++u) {
        if (!ReadText(in, text))
            return false;
        CountedFree(g_uris.uris[u], 0);
        g_uris.uris[u] = CopyBytes({reinterpret_cast<const unsigned char *>(text.data()), text.size()}, "dl03");
        if (!g_uris.uris[u])
            return false;
        g_uris.roots[u] = in.U32();
        g_uris.nexts[u] = 0;
        g_uris.flags[u] = 0;
        g_side.uri_count = std::max(g_side.uri_count, u + 1);
    }
    const std::uint32_t folders = in.U32();
    if (!in.ok() || folders != counts.folders || folders == 0 || !in.Fits(folders, 80) ||
        !TableFits(folders, sizeof(char *)))
        return false;
    if (g_folders.capacity < folders + 512)
        GrowFolderTables(folders + 512);
    std::string path, name;
    for (std::uint32_t n = 1; n < folders; ++n) {
        if (!ReadText(in, text) || !ReadText(in, path) || !ReadText(in, name))
            return false;
        if (path.size() >= 0xFFFFF || name.size() >= 0xFFFFF)
            return false;
        auto *r = static_cast<FolderRecord *>(CvMarkup_Calloc(1, sizeof(FolderRecord), "rds4"));
        g_folders.keys[n] = CopyBytes({reinterpret_cast<const unsigned char *>(text.data()), text.size()}, "dl01");
        g_folders.records[n] = r;
        g_folders.nexts[n] = 0;
        g_side.folder_count = n + 1;
        r->path = CopyText16(path, "fpth");
        r->name = CopyText16(name, "fnam");
        if (!g_folders.keys[n] || !r->path || !r->name)
            return false;
        r->catalogue_word = static_cast<std::int32_t>(in.U32());
        r->analysis_counters[0] = static_cast<std::int32_t>(in.U32());
        r->analysis_counters[1] = static_cast<std::int32_t>(in.U32());
        r->analysis_counters[2] = form.counter3 ? static_cast<std::int32_t>(in.U32()) : r->analysis_counters[1];
        r->analysis_counters[5] = static_cast<std::int32_t>(in.U32());
        for (std::uint64_t &v : r->folder_values)
            v = in.Word(form.wide ? 8 : 4);
        // The full values 3 and 4 come first; the low halves after them are only kept for older readers.
        in.Skip(12);
        r->catalogue_word2 = static_cast<std::int32_t>(in.U32());
        if (form.folder_extras) {
            r->scaled_value = static_cast<float>(in.U32()) / 128.0f;
            r->catalogue_word3 = static_cast<std::int32_t>(in.U32());
        }
        r->index = n;
        r->flags = in.U32() & kFolderFlagsMask;
        in.Skip(4);
        if (!in.ok())
            return false;
    }
    return true;
}

constexpr std::uint32_t kNoRecord = 0;

bool ReadNodeBlock(ByteReader &in, const FileForm &form, std::uint32_t k, std::uint32_t uris) {
    const int width = form.wide ? 8 : 4;
    // A keyword without a node record has a single 32-bit zero, even in the 64-bit form.
    std::uint64_t count = in.U32();
    if (!in.ok())
        return false;
    if (count == kNoRecord)
        return true;
    if (form.wide)
        count |= static_cast<std::uint64_t>(in.U32()) << 32;
    if (!in.Fits(count - 1, static_cast<std::uint64_t>(width)))
        return false;
    std::uint64_t items[kNodeItems] = {};
    const std::uint64_t kept = std::min<std::uint64_t>(count, kNodeItems);
    items[0] = count;
    for (std::uint64_t i = 1; i < kept; ++i)
        items[i] = in.Word(width);
    in.Skip((count - kept) * static_cast<std::uint64_t>(width));
    if (!in.ok())
        return false;
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "gxu1"));
    g_kw.support[k] = r;
    r->keyword = k;
    r->code2 = static_cast<std::int32_t>(items[1]);
    r->code = static_cast<std::int32_t>(items[2]);
    std::uint8_t *bytes[7] = {&r->compartment,       &r->data_type,          &r->param_type,      &r->bag_type,
                              &r->initial_data_type, &r->initial_param_type, &r->initial_bag_type};
    for (int i = 0; i < 7; ++i)
        *bytes[i] = static_cast<std::uint8_t>(items[3] >> (8 * i));
    r->keyword_kind = static_cast<std::uint8_t>(items[6]);
    r->node_type = static_cast<std::uint8_t>(items[6] >> 8);
    r->root = static_cast<std::uint32_t>(items[7]);
    r->uri_number = static_cast<std::uint32_t>(items[8]);
    if (r->uri_number >= uris || g_uris.roots[r->uri_number] != k)
        r->uri_number = 0;
    r->persist_word = static_cast<std::int32_t>(items[10]);
    r->node_flags2 = items[12];
    r->node_flags = static_cast<std::uint32_t>(items[13]);
    if (count > 15) {
        r->creation_time = items[14];
        r->time_stamp2 = items[15];
    }
    r->skip_code = static_cast<std::int32_t>(items[24]);
    r->namespace_word = static_cast<std::int32_t>(items[26]);
    r->persist_words[0] = static_cast<std::int32_t>(items[27]);
    r->persist_words[1] = static_cast<std::int32_t>(items[28]);
    if (r->root == k) {
        auto *ns = static_cast<CV_NAMESPACE_RECORD *>(CvMarkup_Calloc(1, sizeof(CV_NAMESPACE_RECORD), "bdpr"));
        auto unpack = [](std::uint16_t v[2], std::uint64_t item) {
            v[0] = static_cast<std::uint16_t>(item >> 16);
            v[1] = static_cast<std::uint16_t>(item);
        };
        ns->word5 = static_cast<std::uint32_t>(items[17]);
        unpack(ns->newest_version, items[18]);
        ns->words[0] = static_cast<std::uint32_t>(items[19]);
        ns->words[1] = static_cast<std::uint32_t>(items[19] >> 32);
        unpack(ns->loaded_version, items[20]);
        unpack(ns->version4, items[21]);
        ns->loaded_time = items[22];
        ns->newest_time = items[23];
        unpack(ns->version1, items[25]);
        ns->words[2] = static_cast<std::uint32_t>(items[29]);
        ns->words[3] = static_cast<std::uint32_t>(items[29] >> 32);
        ns->owning_module = static_cast<std::int32_t>(items[30]);
        r->namespace_record = ns;
    }
    if (g_kw.status[k] & CV_KS_ENABLED)
        r->node_flags |= CV_NF_ENABLED;
    else
        r->node_flags &= ~CV_NF_ENABLED;
    auto block = [&in](std::uint64_t n, const char *tag) -> char * {
        const auto bytes = in.Bytes(n);
        if (!in.ok())
            return nullptr;
        const auto *b = reinterpret_cast<const char *>(bytes.data());
        char *copy = CopyBytes(bytes.first(strnlen(b, bytes.size())), tag);
        if (!copy)
            in.Fail();
        return copy;
    };
    if (items[4] != 0 && items[4] < 0x100000)
        r->friendly_name = block(items[4], "l1fn");
    if (items[5])
        r->node_text = block(items[5], "ldhs");
    const std::uint64_t pointers = items[16];
    if (pointers) {
        if (!in.Fits(pointers, 8))
            return false;
        r->pointer_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "psc2"));
        r->pointer_list->owned = 1;
        for (std::uint64_t p = 0; p < pointers; ++p) {
            const std::uint32_t value = in.U32();
            const std::uint32_t length = in.U32();
            char *key = block(length, "ptrs");
            if (!in.ok())
                return false;
            CvMarkup_ModifyKwList(r->pointer_list, reinterpret_cast<std::uintptr_t>(key), value, CV_KW_APPEND, "tsps");
        }
    }
    if (items[11])
        r->node_name = block(items[11], "ldps");
    return in.ok();
}

// The walks of the store follow first-child and next-sibling links down from a keyword, so those links
// must form a tree: no keyword named by two links (a sibling naming itself ends its list and does not
// count), and every named keyword reached from one that no link names. A loop would send every walk
// round it until the stack ran out.
bool LinksFormATree(std::uint32_t n) {
    std::vector<std::uint8_t> named(n, 0);
    const auto name = [&](std::uint32_t target) {
        if (target == 0)
            return true;
        return named[target]++ == 0;
    };
    for (std::uint32_t k = 0; k < n; ++k)
        if (!name(g_kw.childs[k]) || (g_kw.siblings[k] != k && !name(g_kw.siblings[k])))
            return false;
    std::vector<std::uint8_t> reached(n, 0);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t top = 0; top < n; ++top) {
        if (named[top])
            continue;
        stack.push_back(top);
        while (!stack.empty()) {
            const std::uint32_t k = stack.back();
            stack.pop_back();
            reached[k] = 1;
            if (const std::uint32_t c = g_kw.childs[k])
                stack.push_back(c);
            if (const std::uint32_t s = g_kw.siblings[k]; s != 0 && s != k)
                stack.push_back(s);
        }
    }
    return std::find(reached.begin(), reached.end(), 0) == reached.end();
}

bool ReadKeywords(ByteReader &in, const FileForm &form, const Counts &counts) {
    const std::uint32_t n = counts.keywords;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t parent, child, sibling, name_length;
        std::uint64_t value;
        std::uint16_t status;
        std::uint8_t param_type;
        if (form.wide) {
            in.Skip(24);
            parent = in.U32();
            child = in.U32();
            sibling = in.U32();
            in.Skip(4);
            value = in.U64();
            name_length = in.U32();
            status = static_cast<std::uint16_t>(in.Word(2));
            param_type = static_cast<std::uint8_t>(in.Word(1));
            in.Skip(1);
        } else {
            in.Skip(8);
            parent = in.U32();
            child = in.U32();
            sibling = in.U32();
            value = in.U32();
            name_length = in.U32();
            status = static_cast<std::uint16_t>(in.Word(2));
            param_type = static_cast<std::uint8_t>(in.Word(1));
            in.Skip(1);
        }
        if (!in.ok() || parent >= n || child >= n || sibling >= n)
            return false;
        g_kw.parents[k] = parent;
        g_kw.childs[k] = child;
        g_kw.siblings[k] = sibling;
        g_kw.status[k] = status;
        if (!form.keyword_values) {
            value = 0;
        } else if ((status & CV_KS_FREE) && param_type == 4) {
            // The value block of a free text keyword is read past: nothing reads it, and held as an
            // address it would only leak.
            in.Skip(value);
            value = 0;
        }
        g_kw.range_limit_values[k] = value;
        if (name_length) {
            const auto bytes = in.Bytes(name_length);
            if (!in.ok())
                return false;
            const auto *b = reinterpret_cast<const char *>(bytes.data());
            g_kw.names[k] = CopyBytes(bytes.first(strnlen(b, bytes.size())), "ldkw");
            if (!g_kw.names[k])
                return false;
        }
        if (!ReadNodeBlock(in, form, k, counts.uris))
            return false;
    }
    if (!LinksFormATree(n))
        return false;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (const perTreenode *r = g_kw.support[k]; r && r->root >= n)
            return false;
        if (g_kw.childs[k])
            g_kw.status[g_kw.childs[k]] |= CV_KS_LOAD_FIRST_CHILD;
        if (g_kw.siblings[k])
            g_kw.status[g_kw.siblings[k]] |= CV_KS_LOAD_NEXT_SIBLING;
    }
    for (std::uint32_t u = 1; u < counts.uris; ++u) {
        const std::uint32_t root = g_uris.roots[u];
        if (root == 0)
            continue;
        const perTreenode *r = root < n ? g_kw.support[root] : nullptr;
        if (root >= n || (r && r->root != root)) {
            g_uris.roots[u] = 0;
            g_uris.flags[u] &= ~kUriBoundToRoot;
        }
    }
    return true;
}

void FreeListOfLists(CV_KWLIST_STRUCT_T *&outer) {
    if (!outer)
        return;
    for (std::int32_t i = 0; i < outer->count; ++i) {
        auto *inner = reinterpret_cast<CV_KWLIST_STRUCT_T *>(outer->keys[i]);
        if (!inner)
            continue;
        CvMarkup_FreeKwList(inner);
        CvMarkup_Free(reinterpret_cast<void **>(&inner));
    }
    CvMarkup_FreeKwList(outer);
    CvMarkup_Free(reinterpret_cast<void **>(&outer));
    outer = nullptr;
}

bool ReadListOfLists(ByteReader &in, std::int32_t asked, std::uint32_t keywords, CV_KWLIST_STRUCT_T *&outer) {
    const std::uint32_t stored = in.U32();
    if (!in.ok() || stored > kMaxLists || !in.Fits(stored, 4))
        return false;
    const std::int32_t n = std::max(static_cast<std::int32_t>(stored), asked);
    outer = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "lol1"));
    outer->owned = 1;
    for (std::int32_t i = 0; i < n; ++i) {
        auto *inner = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "lol2"));
        inner->owned = 1;
        CvMarkup_ModifyKwList(outer, reinterpret_cast<std::uintptr_t>(inner), 1, CV_KW_APPEND, "lol1");
        if (static_cast<std::uint32_t>(i) >= stored)
            continue;
        const std::uint32_t m = in.U32();
        if (!in.Fits(m, 8))
            return false;
        const auto entries = in.Bytes(8ull * m);
        if (!in.ok())
            return false;
        ByteReader k(entries.first(4ull * m)), v(entries.subspan(4ull * m));
        for (std::uint32_t e = 0; e < m; ++e) {
            const std::uint32_t key = k.U32();
            const std::uint32_t value = v.U32();
            // Key 0 names no keyword: such entries are dropped.
            if (key == 0)
                continue;
            CvMarkup_ModifyKwList(inner, key, value, CV_KW_APPEND, "lol3");
            if (i >= 1 && key < keywords)
                if (perTreenode *r = g_kw.support[key])
                    r->load_flags |= i > 31 ? 1u : 1u << i;
        }
    }
    return in.ok();
}

bool IsImageTag(std::uint32_t tag) {
    for (const char *t : {"CvGf", "CvGk", "CvGj", "CvGJ", "CvHJ"})
        if (tag == FileTag(*reinterpret_cast<const char(*)[5]>(t)))
            return true;
    return false;
}

const double kLoadedRegion[8] = {8, 1, 1, -1, 0.2, 0.2, 0.4, 0.4};

void *NewBlock(std::span<const unsigned char> bytes, const char *tag) {
    void *block = CvMarkup_CallocN(bytes.size(), 1, tag);
    if (block)
        std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// Reads the value block of one slot; false on a malformed block. The slot value is always left either
// a valid block pointer, a checked vault reference or a plain number.
bool ReadSlotBlock(ByteReader &in, const FileForm &form, ImageRecord &img, std::uint32_t s, bool &vaulted_any) {
    const std::uint32_t keyword = img.slot_keywords()[s];
    std::uint64_t &value = img.slot_values()[s];
    perTreenode *r = keyword < g_kw.count ? g_kw.support[keyword] : nullptr;
    const bool region = keyword == CV_SLOT_REGION;
    const bool processed = region || (r && (g_kw.status[keyword] & CV_KS_ENABLED));
    const std::uint32_t type = region ? 13 : r ? r->param_type : 0;
    if (!processed) {
        // A block value of a keyword the loader does not process can only be a stale address.
        if (r && (type == 4 || type == 13 || type == 14) && value != 0 && (value & 1) == 0) {
            value = 0;
            img.flags |= CV_IMAGE_VALUE_DROPPED;
        }
        return true;
    }
    const bool keep_resident = r && (r->node_flags2 & CV_NF2_KEEP_RESIDENT);
    if (type == 4 && form.image_tag == FileTag("CvHJ")) {
        const std::uint64_t length = value;
        value = 0;
        const auto bytes = in.Bytes(length);
        if (!in.ok())
            return false;
        const auto *b = reinterpret_cast<const char *>(bytes.data());
        value = reinterpret_cast<std::uintptr_t>(CopyBytes(bytes.first(strnlen(b, bytes.size())), "ld1p"));
        if (value == 0)
            return false;
        if (length >= 129 && !keep_resident && CvDbE_Vaultize(&value) == 0) {
            g_kw.status[keyword] |= CV_KS_USED_BY_IMAGE;
            r->param_word += 128;
            vaulted_any = true;
        } else {
            r->param_word += static_cast<std::int32_t>(length);
        }
        return true;
    }
    if (type == 4) {
        if (value == 0)
            return true;
        if (value != 3) {
            const std::uint64_t position = value / 2;
            if ((value & 1) == 0 || position > 0xFFFFFFFFull || position >= StringVaultCommittedSize()) {
                value = 0;
                img.flags |= CV_IMAGE_VALUE_DROPPED;
            }
            return true;
        }
        value = 0;
        std::string text;
        const std::uint32_t first = static_cast<std::uint32_t>(in.Word(1));
        auto chunk = in.Bytes(first == 0 ? 256 : first);
        text.append(reinterpret_cast<const char *>(chunk.data()), chunk.size());
        while (in.ok() && !text.empty() && text.back() != '\0') {
            chunk = in.Bytes(256);
            text.append(reinterpret_cast<const char *>(chunk.data()), chunk.size());
        }
        if (!in.ok())
            return false;
        const std::size_t t = strnlen(text.data(), text.size());
        const std::span<const unsigned char> body{reinterpret_cast<const unsigned char *>(text.data()), t};
        if (t < 128 || keep_resident) {
            value = reinterpret_cast<std::uintptr_t>(CopyBytes(body, "ld2p"));
            if (value == 0)
                return false;
            r->param_word += static_cast<std::int32_t>(t + 1);
            return true;
        }
        value = reinterpret_cast<std::uintptr_t>(CopyBytes(body, "ld1p"));
        if (value == 0)
            return false;
        if (CvDbE_Vaultize(&value) == 0) {
            g_kw.status[keyword] |= CV_KS_USED_BY_IMAGE;
            r->param_word += 128;
            vaulted_any = true;
        } else {
            r->param_word += static_cast<std::int32_t>(t + 1);
        }
        return true;
    }
    if (type == 13) {
        if (value == 0) {
            value = reinterpret_cast<std::uintptr_t>(
                NewBlock({reinterpret_cast<const unsigned char *>(kLoadedRegion), sizeof kLoadedRegion}, "lf2p"));
            return true;
        }
        const std::uint64_t stored = value;
        value = 0;
        const auto first = in.Bytes(8);
        if (!in.ok())
            return false;
        double d;
        std::memcpy(&d, first.data(), 8);
        // The count of doubles must be a whole number that matches the stored size and that the file holds.
        if (!(d >= 1 && d <= 1e9) || std::floor(d) != d)
            return false;
        const auto n = static_cast<std::uint64_t>(d);
        if (n * 8 != stored || !in.Fits(n - 1, 8))
            return false;
        const auto rest = in.Bytes((n - 1) * 8);
        auto *block = static_cast<double *>(CvMarkup_CallocN(n, sizeof(double), "le2p"));
        if (!block)
            return false;
        block[0] = d;
        if (n > 1)
            std::memcpy(block + 1, rest.data(), rest.size());
        value = reinterpret_cast<std::uintptr_t>(block);
        return true;
    }
    if (type == 14) {
        if (value == 0)
            return true;
        const std::uint64_t length = value;
        value = 0;
        const auto bytes = in.Bytes(length);
        if (!in.ok() || length == 0)
            return false;
        value = reinterpret_cast<std::uintptr_t>(NewBlock(bytes, "ld3p"));
        if (value == 0)
            return false;
        r->param_word += static_cast<std::int32_t>(length);
    }
    return true;
}

// The keyword chains of the loaded slots. Loading appends every slot at its keyword's chain in file order
// (an image's slots of one keyword then follow each other, as linking them one by one would leave them),
// so the chains are built in two sequential passes instead of one random access per slot: the backward
// links and the chain ends while the images are read, the forward links in one pass back over them.
class ChainBuilder {
    static constexpr std::uint32_t kFinishAhead = 8;

public:
    explicit ChainBuilder(std::uint32_t keywords) : ends_(keywords) {}

    // Appends slot s of image i to its keyword's chain; the keyword is below the keyword count.
    void Append(ImageRecord &img, std::uint32_t i, std::uint32_t s) {
        Ends &e = ends_[img.slot_keywords()[s]];
        SetPreviousLink(img, s, {e.last_image, e.last_slot});
        if (e.first_image == 0) {
            e.first_image = i;
            e.first_slot = s;
        }
        ++e.slots;
        if (e.last_image != i)
            ++e.images;
        e.last_image = i;
        e.last_slot = s;
    }

    // The forward links and each chain's ends and counts into its keyword's node record.
    void Finish(std::uint32_t image_count) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> next(ends_.size(), {0, 0});
        // The keywords that have a chain, in a table small enough to stay in the nearest cache.
        std::vector<std::uint8_t> chained(ends_.size());
        for (std::size_t k = 0; k < ends_.size(); ++k)
            chained[k] = ends_[k].first_image != 0;
        for (std::uint32_t i = image_count; i-- > 1;) {
            // The slot blocks lie in memory in image order: the block a few images on is asked for now,
            // past the system's own reading ahead, which stops at every page.
            if (i > kFinishAhead)
                if (const ImageRecord &later = Image(i - kFinishAhead); later.slot_block) {
                    const auto *block = static_cast<const unsigned char *>(later.slot_block);
                    const std::size_t end = SlotBlockBytes(later.slot_capacity);
                    for (std::size_t at = 8 * static_cast<std::size_t>(later.slot_capacity); at < end; at += 64)
                        __builtin_prefetch(block + at, 1);
                }
            ImageRecord &img = Image(i);
            for (auto s = static_cast<std::uint32_t>(img.slot_count); s-- > 1;) {
                const std::uint32_t k = img.slot_keywords()[s];
                if (k >= chained.size() || !chained[k])
                    continue;
                auto &n = next[k];
                SetNextLink(img, s, {n.first, n.second});
                n = {i, s};
            }
        }
        for (std::size_t k = 0; k < ends_.size(); ++k) {
            const Ends &e = ends_[k];
            if (e.first_image == 0)
                continue;
            perTreenode *owner = g_kw.support[k];
            owner->first_image_slot[0] = static_cast<std::int32_t>(e.first_image);
            owner->first_image_slot[1] = static_cast<std::int32_t>(e.first_slot);
            owner->last_image_slot[0] = static_cast<std::int32_t>(e.last_image);
            owner->last_image_slot[1] = static_cast<std::int32_t>(e.last_slot);
            owner->image_count += static_cast<std::int32_t>(e.slots);
            owner->image_count2 += static_cast<std::int32_t>(e.images);
        }
    }

private:
    struct Ends {
        std::uint32_t first_image = 0, first_slot = 0, last_image = 0, last_slot = 0;
        std::uint32_t slots = 0, images = 0;
    };
    std::vector<Ends> ends_;
};

bool ReadImages(ByteReader &in, const FileForm &form, const Counts &counts, std::uint32_t load_flags) {
    const std::uint32_t tag = form.image_tag;
    const bool has_flags = tag == FileTag("CvGf");
    const bool has_backup = tag == FileTag("CvGf") || tag == FileTag("CvGk") || tag == FileTag("CvGj");
    const bool has_thumbnail = tag == FileTag("CvGf") || tag == FileTag("CvGk");
    const int wide = form.wide ? 8 : 4;
    const std::uint64_t vault_length = ThumbnailVaultLogicalSize();
    // The slot arrays of an image share one block of 32 bytes a slot, whose size is a 32-bit count.
    constexpr std::uint32_t kMaxSlots = 0x7FFFFFFF / 32;
    ChainBuilder chains(counts.keywords);
    // Per keyword, in a table small enough to stay in the nearest cache (every slot asks it): whether its
    // values can be blocks (text, polygon or position), which are read or checked after the slot arrays
    // while any other value is kept as the file holds it; and whether it has a node record to hold its
    // chain (codes and plain keywords have none).
    constexpr std::uint8_t kBlockValues = 1, kChained = 2;
    std::vector<std::uint8_t> kinds(counts.keywords);
    for (std::uint32_t k = 0; k < counts.keywords; ++k)
        if (const perTreenode *r = g_kw.support[k])
            kinds[k] = static_cast<std::uint8_t>(
                (k != 0 ? kChained : 0) |
                (r->param_type == 4 || r->param_type == 13 || r->param_type == 14 ? kBlockValues : 0));
    const auto has_block = [&kinds](std::uint32_t k) {
        return k == CV_SLOT_REGION || (k < kinds.size() && (kinds[k] & kBlockValues));
    };
    std::vector<std::uint64_t> raw;
    bool vaulted_any = false;
    for (std::uint32_t i = 0; i < counts.images; ++i) {
        ImageRecord &img = Image(i);
        in.U32();
        const std::uint32_t folder = in.U32();
        const std::uint32_t slots = in.U32();
        const std::uint32_t extra = in.U32();
        const std::uint32_t name_length = in.U32();
        img.flags = has_flags ? in.U32() & ~static_cast<std::uint32_t>(CV_IMAGE_IN_TRANSIT | 0x20) : 0;
        img.transit_count = 0;
        img.folder = folder;
        img.backup_time = has_backup ? in.Word(wide) : 0;
        std::uint64_t thumbnail = has_thumbnail ? in.U32() : 0;
        // A reference past the vault's end drops this image's thumbnail only.
        if ((load_flags & kThumbnailVaultEmptied) || (thumbnail != 0 && (thumbnail / 2) * 16 >= vault_length))
            thumbnail = 0;
        img.thumbnail_reference = static_cast<std::uint32_t>(thumbnail);
        if (!in.ok() || slots > kMaxSlots || !in.Fits(slots, 8ull + static_cast<std::uint64_t>(wide)) ||
            (slots && name_length == 0))
            return false;
        if (name_length && i != 0 && (folder == 0 || folder >= counts.folders))
            return false;
        // Record 0 is never an image: image number 0 ends every slot chain, so slots of its own would
        // corrupt the chains they joined.
        if (i == 0 && slots)
            return false;
        // The whole record up to its value blocks must be in the file before anything of it is kept.
        const std::uint64_t arrays = (8ull + static_cast<std::uint64_t>(wide)) * slots;
        const auto record = in.Bytes(arrays + 4ull * extra + name_length);
        if (!in.ok())
            return false;
        const auto keywords = record.first(4ull * slots);
        const auto parents = record.subspan(4ull * slots, 4ull * slots);
        const auto values = record.subspan(8ull * slots, static_cast<std::uint64_t>(wide) * slots);
        const auto name = record.subspan(arrays + 4ull * extra);
        // Record 0 is never an image: its empty name is not kept. A record with slots has its name first,
        // so that teardown, which frees named records only, frees it whole should a later read fail.
        if (name_length && i != 0) {
            const auto *b = reinterpret_cast<const char *>(name.data());
            img.file_name = CopyImageName({b, strnlen(b, name.size())});
            if (!img.file_name)
                return false;
        }
        if (slots == 0)
            continue;
        // The values stay 0 until checked: a record that teardown may see never holds a number from the
        // file where a block address belongs.
        CvDb_ResizeSlotArrays(img, 0, slots, "lDim");
        img.slot_count = static_cast<std::int32_t>(slots);
        CopyWords(img.slot_keywords(), keywords, slots, 4);
        CopyWords(img.slot_parents(), parents, slots, 4);
        raw.resize(slots);
        CopyWords(raw.data(), values, slots, wide);
        for (std::uint32_t s = 0; s < slots; ++s) {
            const std::uint32_t k = img.slot_keywords()[s];
            if ((k >= counts.keywords && k < CV_SLOT_REGION) ||
                img.slot_parents()[s] >= static_cast<std::int32_t>(slots))
                return false;
        }
        img.slot_values()[0] = raw[0];
        for (std::uint32_t s = 1; s < slots; ++s) {
            const std::uint32_t k = img.slot_keywords()[s];
            if (!has_block(k))
                img.slot_values()[s] = raw[s];
            if (k < kinds.size() && (kinds[k] & kChained))
                chains.Append(img, i, s);
            else if (k != 0 && k < kinds.size())
                CvDb_NoteUnlinkedSlot(i, s);
        }
        // A value that may be a block is the file's number only while its block is read and checked.
        for (std::uint32_t s = 1; s < slots; ++s) {
            if (!has_block(img.slot_keywords()[s]))
                continue;
            img.slot_values()[s] = raw[s];
            if (!ReadSlotBlock(in, form, img, s, vaulted_any))
                return false;
        }
    }
    chains.Finish(counts.images);
    NoteSlotChange();
    return true;
}

std::function<void(const std::string &)> g_opened_hook;

void ResetStore() {
    EmptyStoreInPlace();
    g_catalogue.last_update_date = 0;
    g_catalogue.tagged_images = 0;
    std::memset(g_catalogue.stats, 0, sizeof g_catalogue.stats);
}

bool StoreIsEmpty() {
    return g_kw.count <= 1 && g_side.image_count <= 1 && g_side.folder_count <= 1 && g_side.uri_count <= 1;
}

std::int32_t LoadFromBytes(ByteReader &in, CallerTexts &texts, CV_KWLIST_STRUCT_T **lists, std::int32_t list_count,
                           std::uint32_t load_flags) {
    FileForm form;
    std::uint32_t tag = 0;
    if (!ReadHeader(in, form, texts, tag))
        return CV_LOAD_BAD_HEADER;
    Counts counts{};
    counts.folders = in.U32();
    counts.uris = in.U32();
    counts.keywords = in.U32();
    counts.images = in.U32();
    g_catalogue.tagged_images = form.tagged_count ? in.U32() : 0;
    // Every keyword takes at least 36 bytes of the file and every image 20.
    if (!in.ok() || counts.keywords == 0 || counts.images == 0 || !in.Fits(counts.keywords, form.wide ? 60 : 36) ||
        !in.Fits(counts.images, 20) || !TableFits(counts.keywords, sizeof(std::uint64_t)) ||
        !TableFits(counts.images, sizeof(ImageRecord)))
        return CV_LOAD_BAD_HEADER;
    // The header's counts are checked against the file's size above, so the tables grow once to them.
    if (g_kw.capacity < counts.keywords + 32)
        GrowKeywordTables(counts.keywords + 32);
    if (g_images.capacity < counts.images + 32)
        GrowImageTables(counts.images + 32);
    // Every record up to the count is written below: one request faults them all in.
    madvise(reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(g_images.records) & ~std::uintptr_t{4095}),
            static_cast<std::size_t>(counts.images) * sizeof(ImageRecord) + 4096, MADV_POPULATE_WRITE);
    if (!ReadUriAndFolderTables(in, form, counts))
        return CV_LOAD_BAD_HEADER;
    if (in.U32() != FileTag("CvGQ"))
        return CV_LOAD_NO_KEYWORDS;
    g_side.folder_count = counts.folders;
    g_side.uri_count = counts.uris;
    CvDb_RehashFoldersAndUris();
    g_kw.count = counts.keywords;
    if (!ReadKeywords(in, form, counts))
        return CV_LOAD_NO_KEYWORDS;
    CV_KWLIST_STRUCT_T *outer = nullptr;
    tag = in.U32();
    if (tag == FileTag("SLOL")) {
        if (!ReadListOfLists(in, list_count, counts.keywords, outer)) {
            FreeListOfLists(outer);
            return CV_LOAD_NO_IMAGES;
        }
        tag = in.U32();
    }
    form.image_tag = tag;
    g_side.image_count = counts.images;
    if (!in.ok() || !IsImageTag(tag) || !ReadImages(in, form, counts, load_flags)) {
        FreeListOfLists(outer);
        return CV_LOAD_NO_IMAGES;
    }
    if (in.U32() != FileTag("CvGK") || !in.ok()) {
        FreeListOfLists(outer);
        return CV_LOAD_NO_END;
    }
    CvDb_RebuildFolderChains(counts.images);
    CvDb_RehashKeywordNames(counts.keywords);
    if (lists) {
        if (outer) {
            g_catalogue.lists = outer;
            *lists = outer;
        } else {
            CvDbE_SetListOfLists(lists, list_count);
        }
    } else {
        FreeListOfLists(outer);
    }
    return CV_LOAD_OK;
}

} // namespace

void SetCatalogueOpenedHook(std::function<void(const std::string &)> hook) {
    g_opened_hook = std::move(hook);
}

void SetCatalogueWindowBytes(std::size_t bytes) {
    FileWindow::window_bytes = std::max<std::size_t>(bytes, 1);
}

namespace {

std::int32_t LoadCatalogue(ByteReader &in, CV_KWLIST_STRUCT_T *texts, CV_KWLIST_STRUCT_T **lists,
                           std::int32_t list_count, std::uint32_t load_flags) {
    if (!StoreIsEmpty())
        ResetStore();
    CallerTexts caller{texts, texts ? texts->count : 0};
    const std::int32_t result = LoadFromBytes(in, caller, lists, list_count, load_flags);
    if (result != CV_LOAD_OK) {
        caller.Undo();
        ResetStore();
    }
    return result;
}

} // namespace

std::int32_t CvDb_LoadCatalogueBytes(std::span<const unsigned char> data, CV_KWLIST_STRUCT_T *texts,
                                     CV_KWLIST_STRUCT_T **lists, std::int32_t list_count, std::uint32_t load_flags) {
    ByteReader in(data);
    return LoadCatalogue(in, texts, lists, list_count, load_flags);
}

void CvDb_RehashFoldersAndUris() {
    std::memset(g_side.folder_hash, 0, kSideHashChains * sizeof(std::uint32_t));
    std::memset(g_side.uri_hash, 0, kSideHashChains * sizeof(std::uint32_t));
    for (std::uint32_t n = 0; n < g_side.folder_count; ++n)
        g_folders.nexts[n] = 0;
    for (std::uint32_t u = 0; u < g_side.uri_count; ++u)
        g_uris.nexts[u] = 0;
    for (std::uint32_t n = 1; n < g_side.folder_count; ++n) {
        std::uint32_t *slot = CvDb_FindFolderSlot(g_folders.keys[n], 1);
        if (*slot == 0)
            *slot = n;
    }
    for (std::uint32_t u = 1; u < g_side.uri_count; ++u) {
        if (g_uris.roots[u] == 0)
            continue;
        g_uris.flags[u] |= kUriBoundToRoot;
        std::uint32_t *slot = CvDb_FindUriSlot(g_uris.uris[u], 0);
        if (*slot == 0)
            *slot = u;
    }
}

void CvDb_RebuildFolderChains(std::uint32_t image_count) {
    for (std::uint32_t n = 1; n < g_side.folder_count; ++n)
        if (FolderRecord *f = g_folders.records[n]) {
            f->first_image = 0;
            f->last_image = 0;
        }
    g_images.free_head = 0;
    g_images.free_count = 0;
    for (std::uint32_t i = image_count; i-- > 1;) {
        ImageRecord &img = Image(i);
        if (!img.file_name) {
            CvDb_FreeImageRecord(i);
            continue;
        }
        FolderRecord *f = g_folders.records[img.folder];
        img.previous_image = 0;
        img.next_image = f->first_image;
        if (f->first_image != 0)
            Image(f->first_image).previous_image = i;
        f->first_image = i;
        if (f->last_image == 0)
            f->last_image = i;
    }
}

void CvDb_RehashKeywordNames(std::uint32_t keyword_count) {
    for (std::uint32_t k = 0; k < keyword_count; ++k)
        g_kw.hash_nexts[k] = HashNext{};
    std::memset(g_kw.hash_heads, 0, sizeof g_kw.hash_heads);
    ForgetKeywordIndexes();
    ReserveHashedNames(keyword_count);
    g_kw.free_head = 0;
    for (std::uint32_t i = 1; i < keyword_count; ++i) {
        const std::uint32_t c = g_kw.childs[i];
        if (c != 0 && g_kw.parents[c] != i) {
            // A first child that names another parent is a stray; a nameless one is released.
            if (!g_kw.names[c] && g_kw.parents[c] != 0) {
                CvDb_UnhashKeyword(c);
                CvDbE_FreeKeywordSlot(c);
            }
            continue;
        }
        const std::uint32_t status = g_kw.status[i];
        if (g_kw.names[i] || (status & CV_KS_FREE)) {
            if (status & CV_KS_FREE)
                continue;
            HashNext &link = g_kw.hash_nexts[i];
            const std::uint32_t chain = CvDb_HashName(g_kw.names[i], 0, 0) % kNameHashChains;
            link.next = g_kw.hash_heads[chain];
            g_kw.hash_heads[chain] = i;
            NoteHashedName(i);
        } else if (status & (CV_KS_LOAD_FIRST_CHILD | CV_KS_LOAD_NEXT_SIBLING)) {
            g_kw.names[i] = CopyBytes({reinterpret_cast<const unsigned char *>("oops"), 4}, "oops");
        } else {
            g_kw.siblings[i] = g_kw.free_head;
            g_kw.free_head = i;
            CountedFree(g_kw.support[i], 0);
        }
    }
}

} // namespace cvstore

using namespace cvstore;

int32_t CvDbE_LoadDataBase(int32_t /*ignored*/, const char16_t *catalogue_path, const char16_t *vault_path,
                           CV_KWLIST_STRUCT_T *texts, CV_KWLIST_STRUCT_T **lists, int32_t list_count) {
    DebugLog(2, "hash", "Loading the database\n");
    StoreGuard lock(StoreMutex());
    CvDb_ResetThumbnailCache();
    std::uint32_t load_flags = 0;
    if (vault_path)
        OpenVaults(std::u16string_view(vault_path), load_flags);
    const std::string path = catalogue_path ? cvplat::Utf16ToUtf8(std::u16string_view(catalogue_path)) : "";
    const std::string vault = vault_path ? cvplat::Utf16ToUtf8(std::u16string_view(vault_path)) : "";
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(u'\\', u"Loading database from %s using vault file %s\r\n", path.c_str(), vault.c_str());
    std::int32_t result = CV_LOAD_NO_FILE;
    FileWindow file;
    if (catalogue_path && file.Open(path)) {
        if (g_opened_hook)
            g_opened_hook(path);
        ByteReader in(file);
        result = LoadCatalogue(in, texts, lists, list_count, load_flags);
        // A file that could not be read is reported as one that is not there, not as a malformed one.
        if (file.ReadError())
            result = CV_LOAD_NO_FILE;
    }
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(u'\\', u"Done: Return value is %d\r\n", result);
    DebugLog(16, "hash",
             "Vault contains " + std::to_string(VaultedTextCount()) + " with " +
                 std::to_string(StringVaultLogicalSize()) + " chars, rv " + std::to_string(result) + "\n");
    return result;
}

void CvDbE_FreeListOfLists(CV_KWLIST_STRUCT_T **lists) {
    if (!lists || !*lists)
        return;
    StoreGuard lock(StoreMutex());
    if (g_catalogue.lists == *lists)
        g_catalogue.lists = nullptr;
    cvstore::FreeListOfLists(*lists);
}
