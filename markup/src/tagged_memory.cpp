// Tagged memory blocks: allocation with a four-letter tag and the recorded size in front of each block,
// checked on every free; also the log folder, and clearing the TLS library's per-thread error queue.
#include "cvmarkup/memory.h"

#include "cvplatform/folders.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <openssl/err.h>
#include <string>

namespace {

constexpr std::size_t kHead = 8; // tag (4) + recorded size (4)
constexpr std::size_t kOverhead = 12;

unsigned char *HeaderOf(void *data) {
    return static_cast<unsigned char *>(data) - kHead;
}

uint32_t RecordedSize(const void *data) {
    uint32_t n;
    std::memcpy(&n, static_cast<const unsigned char *>(data) - 4, 4);
    return n;
}

bool ValidTagByte(unsigned char b) {
    const auto s = static_cast<signed char>(b);
    return s >= '0' && s <= 'z';
}

bool HeadValid(const void *data) {
    const auto *head = static_cast<const unsigned char *>(data) - kHead;
    for (int i = 0; i < 4; ++i)
        if (!ValidTagByte(head[i]))
            return false;
    return true;
}

[[noreturn]] void OutOfMemory() {
    std::_Exit(1);
}

// The recorded size is 32 bits wide and callers index blocks with i32 positions, so no block may hold
// more than INT32_MAX bytes. Tests lower the bound to reach the size checks without gigabytes.
std::size_t g_block_limit = INT32_MAX;

// count x size without wrapping; false (last error set) when the product overflows or passes the bound.
bool BlockSize(std::size_t count, std::size_t size, std::size_t &n) {
    if ((size != 0 && count > SIZE_MAX / size) || count * size > g_block_limit) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    n = count * size;
    return true;
}

void CopyTag(unsigned char *dst, const char *tag) {
    // Tags are at least four bytes by contract; a shorter text is padded with NULs, which never
    // validate, so such a block is simply never released rather than read past the tag text.
    std::size_t i = 0;
    for (; i < 4 && tag && tag[i]; ++i)
        dst[i] = static_cast<unsigned char>(tag[i]);
    for (; i < 4; ++i)
        dst[i] = 0;
}

struct LogRoot {
    char *utf8 = nullptr;
    char16_t *utf16 = nullptr;
    std::string defaultUtf8;
    std::u16string defaultUtf16;
};

LogRoot &Root() {
    static LogRoot root;
    return root;
}

void EnsureDefaultRoot() {
    auto &r = Root();
    if (r.defaultUtf8.empty()) {
        r.defaultUtf8 = cvplat::LogFolder().string() + "/";
        r.defaultUtf16 = cvplat::Utf8ToUtf16(r.defaultUtf8);
    }
}

} // namespace

void *CvMarkup_CallocN(std::size_t count, std::size_t size, const char *tag) {
    std::size_t n = 0;
    if (!BlockSize(count, size, n))
        return nullptr;
    auto *block = static_cast<unsigned char *>(std::calloc(1, n + kOverhead));
    if (!block)
        OutOfMemory();
    const auto recorded = static_cast<uint32_t>(n);
    CopyTag(block, tag);
    std::memcpy(block + 4, &recorded, 4);
    std::memcpy(block + kHead + n, block, 4);
    return block + kHead;
}

void *CvMarkup_Calloc(int32_t count, int32_t size, const char *tag) {
    return CvMarkup_CallocN(static_cast<uint32_t>(count), static_cast<uint32_t>(size), tag);
}

void *CvMarkup_Realloc(void *data, int32_t count, int32_t size, const char *tag) {
    if (!data)
        return CvMarkup_Calloc(count, size, tag);
    std::size_t n = 0;
    if (!BlockSize(static_cast<uint32_t>(count), static_cast<uint32_t>(size), n))
        return nullptr;
    const uint32_t old = RecordedSize(data);
    unsigned char tail[4];
    std::memcpy(tail, static_cast<unsigned char *>(data) + old, 4);
    auto *block = static_cast<unsigned char *>(std::realloc(HeaderOf(data), n + kOverhead));
    if (!block)
        OutOfMemory();
    const auto recorded = static_cast<uint32_t>(n);
    std::memcpy(block + 4, &recorded, 4);
    if (n > old)
        std::memset(block + kHead + old, 0, n - old);
    std::memcpy(block + kHead + n, tail, 4);
    return block + kHead;
}

std::size_t CvMarkup_SetBlockLimit(std::size_t limit) {
    const std::size_t previous = g_block_limit;
    g_block_limit = std::min<std::size_t>(limit, INT32_MAX);
    return previous;
}

int32_t CvMarkup_Free(void **address) {
    if (!address || !*address)
        return 0;
    void *data = *address;
    *address = nullptr;
    const uint32_t n = RecordedSize(data);
    if (!HeadValid(data))
        return static_cast<int32_t>(n);
    const auto *head = HeaderOf(data);
    const auto *tail = static_cast<const unsigned char *>(data) + n;
    for (int i = 0; i < 4; ++i)
        if (!ValidTagByte(tail[i]) || tail[i] != head[i])
            return static_cast<int32_t>(n);
    std::free(HeaderOf(data));
    return static_cast<int32_t>(n);
}

uint32_t CvMarkup_FreeC(void **address, int32_t measure_only) {
    if (!address || !*address)
        return 0;
    void *data = *address;
    const uint32_t n = RecordedSize(data);
    if (measure_only)
        return n;
    *address = nullptr;
    if (HeadValid(data))
        std::free(HeaderOf(data));
    return n;
}

uint32_t CvMarkup_GetUsedSpace(void *data) {
    return data ? RecordedSize(data) : 0;
}

int32_t CvMarkup_SetLogRoot(const char *folder) {
    if (!folder)
        return 0;
    const std::size_t len = std::strlen(folder);
    const std::u16string wide = cvplat::Utf8ToUtf16(std::string_view(folder, len));
    auto *u8 = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(len + 1), 1, "LogR"));
    std::memcpy(u8, folder, len);
    auto *u16 = static_cast<char16_t *>(CvMarkup_Calloc(static_cast<int32_t>(wide.size() + 1), 2, "LogR"));
    std::memcpy(u16, wide.data(), wide.size() * 2);
    auto &r = Root();
    CvMarkupFree(r.utf8);
    CvMarkupFree(r.utf16);
    r.utf8 = u8;
    r.utf16 = u16;
    return 1;
}

const char *CvMarkup_GetLogRoot(void) {
    auto &r = Root();
    if (r.utf8)
        return r.utf8;
    EnsureDefaultRoot();
    return r.defaultUtf8.c_str();
}

const char16_t *CvMarkup_GetLogRootW(void) {
    auto &r = Root();
    if (r.utf16)
        return r.utf16;
    EnsureDefaultRoot();
    return r.defaultUtf16.c_str();
}

void CvMarkup_FreeStorage(void) {
    auto &r = Root();
    CvMarkupFree(r.utf8);
    CvMarkupFree(r.utf16);
}

void CvMarkup_FreeSSL(void) {
    // OpenSSL 3 cleans up its tables itself at exit; what remains per call is the thread's error queue.
    ERR_clear_error();
}
