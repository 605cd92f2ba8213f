// Sorting a search result: the context's list of sort keys (keywords whose values order the images,
// each ascending or descending) and the ordering of the result chain by them.
#include "cvstore/param_values.h"
#include "cvstore/search_context.h"
#include "search/search_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace cvstore;

namespace {

constexpr std::int32_t kAscending = 22;

// The value of the image's first slot (from slot 1 on) that names the keyword, taken as it is.
bool FirstValue(std::uint32_t image, std::uint32_t keyword, std::uint64_t &value) {
    if (!IsLiveImage(image))
        return false;
    const ImageRecord &rec = Image(image);
    for (std::int32_t s = 1; s < rec.slot_count; ++s)
        if (rec.slot_keywords()[s] == keyword) {
            value = rec.slot_values()[s];
            return true;
        }
    return false;
}

// -1, 0 or 1 for x against y; a missing block or text (null, or in the string vault) sorts before a
// present one and equals another missing one, so that equality stays transitive.
template <typename T, typename Less> std::int32_t ComparePresent(const T *x, const T *y, Less less) {
    if (!x || !y)
        return (x != nullptr) - (y != nullptr);
    return less(x, y) ? -1 : less(y, x) ? 1 : 0;
}

const void *Block(std::uint64_t value) {
    if (value == 0 || (value & 1))
        return nullptr;
    return reinterpret_cast<const void *>(static_cast<std::uintptr_t>(value));
}

// Two different values of the key, the images' own.
std::int32_t CompareValues(std::uint32_t status, std::uint8_t type, std::uint64_t x, std::uint64_t y) {
    if (status & CV_KS_USED_BY_IMAGE) // string-vault references order by their offsets
        return x > y ? 1 : -1;
    switch (type) {
    case CV_PT_POLYGON:
    case CV_PT_GPS:
        // By the first double; equal first doubles are equal images.
        return ComparePresent(static_cast<const double *>(Block(x)), static_cast<const double *>(Block(y)),
                              [](const double *a, const double *b) { return *a < *b; });
    case CV_PT_TEXT:
        return ComparePresent(static_cast<const char *>(Block(x)), static_cast<const char *>(Block(y)),
                              [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
    default:
        return x > y ? 1 : -1;
    }
}

} // namespace

void CvDb_GrowSortList(std::int32_t mode, SearchContext *ctx) {
    SearchContext &c = *ctx;
    if (mode == 0) {
        c.sort_capacity += c.sort_capacity / 2 + 10;
        GrowArray(c.sortable_keywords, c.sort_capacity, "raSl", "sortable_keywords");
        GrowArray(c.sort_flags, c.sort_capacity, "raSl", "sort_flags");
    } else if (mode & 1) {
        CvMarkupFree(c.sortable_keywords);
        CvMarkupFree(c.sort_flags);
        c.sortable_keywords = nullptr;
        c.sort_flags = nullptr;
        GrowArray(c.sortable_keywords, c.sort_capacity, "rasl", "sortable_keywords");
        GrowArray(c.sort_flags, c.sort_capacity, "rasl", "sort_flags");
    } else {
        GrowArray(c.sortable_keywords, c.sort_capacity, "raSl", "sortable_keywords");
        GrowArray(c.sort_flags, c.sort_capacity, "raSl", "sort_flags");
    }
}

void CvDbu_ModifySortStructures(int32_t kind, uint32_t position, int32_t keyword, SearchContext *ctx) {
    if (!ctx)
        return;
    SearchContext &c = *ctx;
    if (keyword == 0) {
        if (c.sort_count == 0)
            return;
        for (std::uint32_t i = std::min(position, c.sort_count - 1) + 1; i < c.sort_count; ++i) {
            c.sortable_keywords[i - 1] = c.sortable_keywords[i];
            c.sort_flags[i - 1] = c.sort_flags[i];
        }
        --c.sort_count;
        return;
    }
    while (c.sort_count >= c.sort_capacity || !c.sortable_keywords || !c.sort_flags)
        CvDb_GrowSortList(0, &c);
    const std::uint32_t at = std::min(position, c.sort_count);
    for (std::uint32_t i = c.sort_count; i > at; --i) {
        c.sortable_keywords[i] = c.sortable_keywords[i - 1];
        c.sort_flags[i] = c.sort_flags[i - 1];
    }
    c.sortable_keywords[at] = keyword;
    c.sort_flags[at] = kind == kAscending ? 0 : 1;
    ++c.sort_count;
}

std::int32_t CvDb_CompareImagesByKeys(const SearchContext &c, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t known = std::min(c.keyword_count, g_kw.count);
    for (std::uint32_t key = 0; key < c.sort_count; ++key) {
        const auto k = static_cast<std::uint32_t>(c.sortable_keywords[key]);
        const std::int32_t sign = c.sort_flags[key] ? -1 : 1;
        std::uint64_t x = 0, y = 0;
        const bool in_a = FirstValue(a, k, x);
        const bool in_b = FirstValue(b, k, y);
        if (!in_a && !in_b)
            continue;
        if (in_a != in_b) // the image without the key is the smaller
            return sign * (in_a ? 1 : -1);
        const std::uint32_t status = k < known ? c.status[k] : 0;
        if (!(status & CV_KS_ENABLED))
            return 0;
        if (x == y)
            continue;
        const perTreenode *r = Record(k);
        return sign * CompareValues(status, r && !IsTaggedRecord(r) ? r->param_type : 0, x, y);
    }
    return 0;
}

void CvDbE_SortSearchResults(std::uint32_t count, SearchContext *ctx) {
    if (!ctx || count <= 1 || ctx->sort_count == 0 || !ctx->result_next)
        return;
    SearchContext &c = *ctx;
    std::vector<std::uint32_t> images;
    images.reserve(count);
    for (std::int32_t i = c.result_head;
         i > 0 && static_cast<std::uint32_t>(i) < c.image_count && images.size() < count; i = c.result_next[i])
        images.push_back(static_cast<std::uint32_t>(i));
    // The context travels with the comparison, so two sorts never share state.
    std::sort(images.begin(), images.end(),
              [&c](std::uint32_t a, std::uint32_t b) { return CvDb_CompareImagesByKeys(c, a, b) < 0; });
    c.result_head = images.empty() ? 0 : static_cast<std::int32_t>(images.front());
    for (std::size_t i = 0; i < images.size(); ++i)
        c.result_next[images[i]] = i + 1 < images.size() ? static_cast<std::int32_t>(images[i + 1]) : 0;
}
