// Image names and slot arrays carved from large chunks: a million pictures would otherwise cost two
// heap blocks each, with the allocator's own head and rounding on every one, and a load would spend
// much of its time in the allocator. Every block keeps the tagged allocator's head (tag and recorded
// size), so the counting frees report the same sizes; its tag is one the allocator never validates, so
// a stray free of such a block only nulls the pointer. Freed blocks wait on a list of their size for the
// next block of that size (under AddressSanitizer, free room and freed blocks are poisoned); the chunks go back to the
// system when the image table is emptied.
#include "tables/image_state.h"
#include "tables/store_caches.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define CV_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define CV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define CV_POISON(p, n) ((void)(p), (void)(n))
#define CV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace cvstore {

namespace {

constexpr std::size_t kHead = 8;             // tag and recorded size, as the tagged allocator lays them
constexpr std::size_t kChunk = 32u << 20;    // bytes a chunk
constexpr std::size_t kFaultStep = 2u << 20; // bytes faulted in at once (one large page), ahead of the blocks
constexpr unsigned char kTag[4] = {'{', 'i', 'm', 'g'}; // '{' is past 'z': never a valid tag byte

// The whole block (head and data) of n data bytes, rounded to keep every block 8-aligned.
std::size_t BlockSize(std::size_t n) {
    return (kHead + n + 7) & ~static_cast<std::size_t>(7);
}

unsigned char *Carve(std::size_t size) {
    ImageChunks &blocks = Caches().image_blocks;
    if (blocks.room < size) {
        void *chunk = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (chunk == MAP_FAILED)
            return nullptr;
        // Large pages where the system gives them: a chunk then costs a few faults instead of thousands.
        madvise(chunk, kChunk, MADV_HUGEPAGE);
        NoteMappedRoots(chunk, kChunk, true);
        blocks.chunks.push_back(static_cast<unsigned char *>(chunk));
        blocks.next = static_cast<unsigned char *>(chunk);
        blocks.room = kChunk;
        CV_POISON(chunk, kChunk);
    }
    unsigned char *block = blocks.next;
    // One request faults in the next stretch of the chunk, before the blocks touch it page by page.
    const std::size_t used = kChunk - blocks.room;
    if (used % kFaultStep == 0 || used / kFaultStep != (used + size) / kFaultStep) {
        const std::size_t from = (used + size) / kFaultStep * kFaultStep;
        if (from < kChunk)
            madvise(blocks.chunks.back() + from, std::min(kFaultStep, kChunk - from), MADV_POPULATE_WRITE);
    }
    blocks.next += size;
    blocks.room -= size;
    return block;
}

} // namespace

void NoteMappedRoots(const void *begin, std::size_t n, bool mapped) {
#if defined(__SANITIZE_ADDRESS__)
    if (mapped)
        __lsan_register_root_region(begin, n);
    else
        __lsan_unregister_root_region(begin, n);
#else
    (void)begin, (void)n, (void)mapped;
#endif
}

void *NewImageBlock(std::size_t n, const char *tag, bool zeroed) {
    const std::size_t size = BlockSize(n);
    if (size > kLargestCarvedBlock || n > 0x7FFFFFFF)
        return CvMarkup_CallocN(n, 1, tag);
    std::vector<unsigned char *> &recycled = Caches().image_blocks.free_lists[size / 8];
    unsigned char *block;
    bool fresh = false;
    if (!recycled.empty()) {
        block = recycled.back();
        recycled.pop_back();
    } else {
        block = Carve(size);
        if (!block)
            return CvMarkup_CallocN(n, 1, tag);
        fresh = true;
    }
    CV_UNPOISON(block, kHead + n);
    // Fresh chunk memory is zero already.
    if (zeroed && !fresh)
        std::memset(block + kHead, 0, n);
    const auto recorded = static_cast<std::uint32_t>(n);
    std::memcpy(block, kTag, 4);
    std::memcpy(block + 4, &recorded, 4);
    return block + kHead;
}

bool IsImageBlock(const void *data) {
    return std::memcmp(static_cast<const unsigned char *>(data) - kHead, kTag, 4) == 0;
}

std::uint32_t FreeImageBlock(void *data, int measure_only, bool reuse) {
    if (!data)
        return 0;
    if (!IsImageBlock(data))
        return CvMarkup_FreeC(&data, measure_only);
    auto *block = static_cast<unsigned char *>(data) - kHead;
    std::uint32_t n;
    std::memcpy(&n, block + 4, 4);
    if (measure_only)
        return n;
    // The tag goes with the block, so that a second free of it finds no block of ours.
    std::memset(block, 0, kHead);
    const std::size_t size = BlockSize(n);
    CV_POISON(block, size);
    if (reuse)
        Caches().image_blocks.free_lists[size / 8].push_back(block);
    return n;
}

char *CopyImageName(std::string_view name) {
    auto *copy = static_cast<char *>(NewImageBlock(name.size() + 1, "siff", false));
    if (copy) {
        std::memcpy(copy, name.data(), name.size());
        copy[name.size()] = '\0';
    }
    return copy;
}

void ReleaseImageBlocks() {
    ImageChunks &blocks = Caches().image_blocks;
    for (unsigned char *chunk : blocks.chunks) {
        CV_UNPOISON(chunk, kChunk);
        NoteMappedRoots(chunk, kChunk, false);
        munmap(chunk, kChunk);
    }
    blocks.chunks.clear();
    blocks.chunks.shrink_to_fit();
    for (auto &list : blocks.free_lists) {
        list.clear();
        list.shrink_to_fit();
    }
    blocks.next = nullptr;
    blocks.room = 0;
}

} // namespace cvstore
