// The thumbnail cache and the images' cache slots. The entries form one doubly linked recency
// list from the head end (least recently used next to it) to the tail end (most recently used before it),
// so taking, touching and evicting cost a few index changes, and an entry's block is reused whenever it
// is large enough.
#include "catalogue/thumbnail_cache.h"
#include "cvmarkup/memory.h"
#include "tables/image_state.h"
#include "catalogue/vault_internal.h"

#include <array>
#include <cstring>

namespace cvstore {

namespace {

constexpr std::uint32_t kHeadEnd = 0;
constexpr std::uint32_t kTailEnd = kCacheEntries - 1;
constexpr std::int32_t kReleased = -1;

struct CacheEntry {
    std::int32_t image = 0; // 0 free, kReleased after an eviction
    CV_THUMBNAIL_BLOCK_T *block = nullptr;
    std::uint32_t next = 0;
    std::uint32_t previous = 0;
    std::uint32_t capacity = 0;
};

struct Cache {
    constexpr Cache() { Relink(); }
    constexpr void Relink() {
        for (std::uint32_t e = 0; e < kCacheEntries; ++e) {
            entries[e].image = 0;
            entries[e].next = e + 1 < kCacheEntries ? e + 1 : 0;
            entries[e].previous = e > 0 ? e - 1 : 0;
        }
    }
    std::array<CacheEntry, kCacheEntries> entries{};
};

// Constant-initialised, so the store's teardown may reach it at any point of the process's life.
constinit Cache g_cache;

Cache &TheCache() {
    return g_cache;
}

ImageRecord *Find(std::uint32_t image) {
    return IsLiveImage(image) ? &Image(image) : nullptr;
}

// The image's entry when its cache slot names a block that the entry still holds for it, else 0.
std::uint32_t OwnEntry(std::uint32_t image) {
    const ImageRecord *r = Find(image);
    if (!r || !r->cache_slot)
        return 0;
    const std::uint32_t e = static_cast<const CV_THUMBNAIL_BLOCK_T *>(r->cache_slot)->cache_entry;
    if (e == kHeadEnd || e >= kTailEnd)
        return 0;
    const CacheEntry &entry = TheCache().entries[e];
    return entry.block == r->cache_slot && entry.image == static_cast<std::int32_t>(image) ? e : 0;
}

// Takes the entry's block away from its image; an image whose slot names another block keeps it (its
// number may have been reused since the entry was filled).
void Disown(const CacheEntry &entry) {
    if (entry.image <= 0)
        return;
    ImageRecord *r = Find(static_cast<std::uint32_t>(entry.image));
    if (r && r->cache_slot == entry.block)
        r->cache_slot = nullptr;
}

void Unlink(std::uint32_t e) {
    auto &entries = TheCache().entries;
    entries[entries[e].previous].next = entries[e].next;
    entries[entries[e].next].previous = entries[e].previous;
}

void InsertAfter(std::uint32_t e, std::uint32_t after) {
    auto &entries = TheCache().entries;
    const std::uint32_t next = entries[after].next;
    entries[e].previous = after;
    entries[e].next = next;
    entries[after].next = e;
    entries[next].previous = e;
}

void MakeMostRecent(std::uint32_t e) {
    Unlink(e);
    InsertAfter(e, TheCache().entries[kTailEnd].previous);
}

} // namespace

CV_THUMBNAIL_BLOCK_T *CachedThumbnail(std::uint32_t image) {
    const std::uint32_t e = OwnEntry(image);
    return e ? TheCache().entries[e].block : nullptr;
}

void CvDb_TouchCacheEntry(std::uint32_t image) {
    if (const std::uint32_t e = OwnEntry(image))
        MakeMostRecent(e);
}

std::uint32_t CvDb_TakeCacheEntry(std::uint32_t image) {
    if (const std::uint32_t own = OwnEntry(image))
        return own;
    const std::uint32_t e = TheCache().entries[kHeadEnd].next;
    CacheEntry &entry = TheCache().entries[e];
    Disown(entry);
    entry.image = 0;
    return e;
}

CV_THUMBNAIL_BLOCK_T *CvDb_CacheThumbnail(std::uint32_t image, std::span<const unsigned char> record) {
    ImageRecord *r = Find(image);
    if (!r)
        return nullptr;
    const std::uint32_t e = CvDb_TakeCacheEntry(image);
    CacheEntry &entry = TheCache().entries[e];
    const auto needed = static_cast<std::uint32_t>(record.size() + sizeof(std::uint32_t));
    if (entry.capacity < needed) {
        CvMarkupFree(entry.block);
        entry.block =
            static_cast<CV_THUMBNAIL_BLOCK_T *>(CvMarkup_Calloc(1, static_cast<std::int32_t>(needed), "rtns"));
        entry.capacity = needed;
    }
    entry.block->cache_entry = e;
    std::memcpy(reinterpret_cast<unsigned char *>(entry.block) + sizeof(std::uint32_t), record.data(), record.size());
    entry.image = static_cast<std::int32_t>(image);
    r->cache_slot = entry.block;
    MakeMostRecent(e);
    return entry.block;
}

void CvDb_EvictThumbnail(std::uint32_t image) {
    if (const std::uint32_t e = OwnEntry(image)) {
        Unlink(e);
        InsertAfter(e, kHeadEnd);
        TheCache().entries[e].image = kReleased;
    }
    if (ImageRecord *r = Find(image))
        r->cache_slot = nullptr;
}

std::uint32_t CvDb_FreeThumbnailCache() {
    std::uint32_t bytes = 0;
    for (CacheEntry &entry : TheCache().entries) {
        Disown(entry);
        if (entry.capacity != 0)
            bytes += static_cast<std::uint32_t>(CvMarkupFree(entry.block));
        entry.block = nullptr;
        entry.capacity = 0;
        entry.image = 0;
    }
    return bytes;
}

void CvDb_ResetThumbnailCache() {
    StoreGuard guard(StoreMutex());
    CvDb_FreeThumbnailCache();
    TheCache().Relink();
}

void DropImageThumbnail(std::uint32_t image) {
    CvDb_EvictThumbnail(image);
    if (ImageRecord *r = Find(image))
        r->thumbnail_reference = 0;
}

} // namespace cvstore
