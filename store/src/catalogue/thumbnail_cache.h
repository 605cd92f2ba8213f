// The thumbnail cache: a fixed array of entries threaded on one recency list; an image's cache slot points
// to its block while the cache holds it. Callers hold the store lock.
#pragma once

#include "cvstore/vaults.h"

#include <cstdint>
#include <span>

namespace cvstore {

// Entry 0 is the head end and the last entry the tail end of the recency list; neither holds a thumbnail.
constexpr std::uint32_t kCacheEntries = 1024;

// The image's block while the cache holds it, else null.
CV_THUMBNAIL_BLOCK_T *CachedThumbnail(std::uint32_t image);
// Marks the image's entry most recently used.
void CvDb_TouchCacheEntry(std::uint32_t image);
// The entry for the image: its own when cached, else the least recently used one, whose image loses
// its cache slot.
std::uint32_t CvDb_TakeCacheEntry(std::uint32_t image);
// Copies a thumbnail record into the image's entry (growing the entry's block when it is too small),
// makes it the most recently used and returns the cached block.
CV_THUMBNAIL_BLOCK_T *CvDb_CacheThumbnail(std::uint32_t image, std::span<const unsigned char> record);
// Moves the image's entry to the reuse end of the list and clears the image's cache slot.
void CvDb_EvictThumbnail(std::uint32_t image);

} // namespace cvstore
