// What the store keeps beside its tables in containers of its own: the indexes over the keyword tables,
// the chunks that image blocks are carved from, and what the search builds from the slots. The library's
// application object owns all of them: its teardown of the store at unload reaches them, and they go only
// after it has run. The caller holds the store lock.
#pragma once

#include "cvstore/images.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cvstore {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameIndex = std::unordered_map<std::string, std::vector<std::uint32_t>, NameHash, std::equal_to<>>;

// In-memory indexes over the keyword graph (keyword_indexes.cpp, keyword_creation.cpp): per parent the end
// of its child list, the keywords of each exact name, and where each keyword stands in the new-keyword
// list. The maps are made on first use, so that the owner can be constant-initialised.
struct KeywordIndexes {
    std::vector<std::uint32_t> last_children;
    std::unique_ptr<NameIndex> namesakes;
    std::unique_ptr<std::unordered_map<std::uint32_t, std::int32_t>> new_keyword_positions;
};

// The chunks that image names and slot arrays are carved from (blocks larger than kLargestCarvedBlock
// come from the heap), and the freed blocks waiting for reuse by size in 8-byte steps (image_blocks.cpp).
constexpr std::size_t kLargestCarvedBlock = 4096;
struct ImageChunks {
    std::vector<unsigned char *> chunks;
    unsigned char *next = nullptr; // free room of the newest chunk
    std::size_t room = 0;
    std::vector<unsigned char *> free_lists[kLargestCarvedBlock / 8 + 1];
};

// Per keyword number, the live pictures with a slot of that keyword, ascending: images[offsets[k]] up to
// images[offsets[k + 1]]. A picture appears once per keyword however many of its slots name it.
struct KeywordPostings {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> images;
    std::uint64_t generation = 0;
    std::uint32_t image_count = 0;
    std::uint32_t keyword_count = 0;
    const ImageRecord *records = nullptr;
    bool built = false;
};

// What the search keeps of the slots between evaluations (search_candidates.cpp): the postings, the
// bitmaps of the last search, and the slot generation of the last search that found the postings out of
// date.
struct SlotSearchIndex {
    KeywordPostings postings;
    std::vector<std::uint64_t> choices, none_missed, one_missed, group;
    std::uint64_t stale_generation = ~std::uint64_t{0};
};

struct StoreCaches {
    KeywordIndexes keywords;
    ImageChunks image_blocks;
    SlotSearchIndex search;
};

StoreCaches &Caches();

} // namespace cvstore
