// The search context's life: creation and resizing to the catalogue (keeping its terms, texts and search
// bits, and bringing the image dates up to date), destruction, a context made from a given list of images
// with its keyword counts, and the result chain accessors.
#include "cvstore/search_context.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/episodes.h"
#include "cvstore/keyword_names.h"
#include "graph/graph_internal.h"
#include "search/search_internal.h"
#include "tables/image_dates.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

using namespace cvstore;

namespace {

constexpr std::uint32_t kSortCapacity = 32;
constexpr std::uint32_t kPolygonType = 13;
constexpr std::uint32_t kChoiceType = 12;
constexpr const char *kStatUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv";

// Resizes a context-owned block to count entries; the utility library keeps old entries and zero-fills
// the growth.
template <typename T> void Resize(T *&block, std::uint32_t count, const char *tag) {
    GrowArray(block, std::max<std::uint32_t>(count, 1), tag, "search context");
}

template <typename T> std::uint32_t Release(T *&block) {
    return CountedFree(block, 0);
}

std::uint32_t StatKeyword(const char *name) {
    const std::uint32_t root = NamespaceRootOfUri(kStatUri);
    return root ? CvDb_LookUpKeywordUnlocked(name, root, CV_LOOKUP_UNDER, 0, 0) : 0;
}

SearchTermList *TermLists(SearchContext &c, int index) {
    SearchTermList *lists[] = {&c.any_terms,           &c.all_terms,           &c.not_terms,
                               &c.any_qualified_terms, &c.all_qualified_terms, &c.not_qualified_terms};
    return lists[index];
}

std::uint8_t **GroupArrays(SearchContext &c, int index) {
    std::uint8_t **arrays[] = {&c.any_group,           &c.all_group,           &c.not_group,
                               &c.any_qualified_group, &c.all_qualified_group, &c.not_qualified_group};
    return arrays[index];
}

// The per-image arrays follow the store's image count, entry for entry.
void SizeImageArrays(SearchContext &c) {
    c.image_count = g_side.image_count;
    Resize(c.result_next, c.image_count, "scsi");
    Resize(c.export_numbers, c.image_count, "scsi");
    Resize(c.spare_image_words_2, c.image_count, "scsi");
    Resize(c.untagged_next, c.image_count, "scsi");
    Resize(c.spare_image_words_3, c.image_count, "scsi");
}

// The per-keyword arrays follow the store's keyword count. Status words keep the search bits the
// context had for a keyword and take every other bit from the store. The caller holds the store lock.
void SizeKeywordArrays(SearchContext &c) {
    const std::uint32_t old_count = c.keyword_count;
    c.keyword_count = g_kw.count;
    const std::uint32_t n = c.keyword_count + 1;
    Resize(c.status, n, "scsk");
    for (std::uint32_t j = 0; j < c.keyword_count; ++j)
        c.status[j] = (g_kw.status[j] & ~std::uint32_t{CV_SS_KEPT}) | (c.status[j] & CV_SS_KEPT);
    for (int a = 0; a < 6; ++a) {
        std::uint8_t *&groups = *GroupArrays(c, a);
        Resize(groups, n, "scsk");
        for (std::uint32_t j = old_count; j < n; ++j)
            groups[j] = 0;
    }
    Resize(c.all_counts, n, "scsk");
    Resize(c.any_counts, n, "scsk");
    Resize(c.not_counts, n, "scsk");
    Resize(c.spare_counts, n, "scsk");
    Resize(c.count_marks, n, "scsk");
    Resize(c.tree_marks, n, "scsk");
    Resize(c.ancestor_marks, n, "scsk");
    Resize(c.spare_marks, n, "scsk");
    Resize(c.summary_marks, n, "scsk");
    for (int l = 0; l < 6; ++l)
        Resize(TermLists(c, l)->keyword_masks, n, "scsk");
    Resize(c.range_max, n, "scsk");
    Resize(c.range_min, n, "scsk");
    Resize(c.value_max, n, "scsk");
    Resize(c.value_min, n, "scsk");
}

// A new context allocates its sort arrays (mode 1), a refreshed one resizes them back (mode 2).
void ResetSortKeys(SearchContext &c, std::int32_t mode) {
    c.sort_count = 0;
    c.sort_capacity = kSortCapacity;
    CvDb_GrowSortList(mode, &c);
}

// What the last pass over the image dates saw: while no slot, no value in place and none of the keywords
// the dates are read through changed, a pass over as many images finds every date as it left it and is
// skipped.
struct DatesPass {
    std::uint64_t slot_generation = 0;
    std::uint64_t value_generation = 0;
    std::uint32_t image_count = 0;
    std::vector<std::uint32_t> keywords;
};
DatesPass g_dates_pass;

// The date range tests every image's episode date, so dates not computed yet (a new picture) are
// computed first; the stored ones are kept. Without the date vocabularies the dates stay as they are.
void UpdateImageDates(const SearchContext &c) {
    const DateKeywords k = LookUpDateKeywords();
    if (!k.Complete())
        return;
    // One lock for the whole pass, and a dated image passed over without a call: at a million images the
    // pass is otherwise mostly locking.
    StoreGuard lock(StoreMutex());
    DatesPass &last = g_dates_pass;
    std::vector<std::uint32_t> keywords = DateReadingKeywords(k);
    if (last.image_count != 0 && c.image_count <= last.image_count && last.slot_generation == g_slot_generation &&
        last.value_generation == g_value_generation && last.keywords == keywords)
        return;
    // The keywords and their rings are looked up once for the pass, not for every image it dates.
    const DateReadingPtr reading = MakeDateReading(k);
    for (std::uint32_t image = 1; image < c.image_count; ++image) {
        if (!IsLiveImage(image))
            continue;
        const std::uint64_t stored = Image(image).episode_date;
        if (stored == 0 || stored == CV_UNDATED)
            RecomputeEpisodeDate(image, *reading);
    }
    last = {g_slot_generation, g_value_generation, c.image_count, std::move(keywords)};
}

bool ValueIsBlock(std::uint8_t type) {
    return type == 4 || type == kPolygonType || (type >= 14 && type <= 23);
}

bool IsMarker(std::uint32_t k) {
    return k >= 0xfffffffdu;
}

std::uint32_t VisibleKeyword(std::uint32_t k) {
    perTreenode *r = Record(k);
    if (!r || IsTaggedRecord(r))
        return k;
    return VisibleEquivalentOf(r)->keyword;
}

// A growable keyword buffer the caller may own or lend.
struct KeywordBuffer {
    std::int32_t *&data;
    std::int32_t &capacity;
    std::int32_t &owned;
    std::uint32_t &count;

    void Reserve(std::uint32_t needed) {
        if (static_cast<std::int64_t>(needed) < capacity)
            return;
        const std::int32_t grown = std::max<std::int32_t>(capacity * 2 + 128, static_cast<std::int32_t>(needed) + 1);
        if (owned || !data) {
            data = static_cast<std::int32_t *>(CvMarkup_Realloc(data, grown, sizeof(std::int32_t), "repl"));
        } else {
            auto *copy = static_cast<std::int32_t *>(CvMarkup_Calloc(grown, sizeof(std::int32_t), "repl"));
            std::copy_n(data, count, copy);
            data = copy;
        }
        capacity = grown;
        owned = 1;
    }
    void Append(std::uint32_t k) {
        Reserve(count + 1);
        data[count++] = static_cast<std::int32_t>(k);
    }
    // The keyword, then the visible equivalent of each ancestor up to the top.
    void AppendWithAncestors(std::uint32_t k) {
        Reserve(count + 5);
        Append(k);
        for (std::uint32_t steps = 0; k < g_kw.count && steps < g_kw.count; ++steps) {
            const std::uint32_t parent = g_kw.parents[k];
            if (parent == 0 || parent == k || parent >= g_kw.count)
                return;
            k = VisibleKeyword(parent);
            Reserve(count + 5);
            Append(k);
        }
    }
};

} // namespace

void CvDb_CreateSearchContext(SearchContext **out) {
    if (!out)
        return;
    auto *c = static_cast<SearchContext *>(CvMarkup_Calloc(1, sizeof(SearchContext), "scs1"));
    *out = c;
    c->model_filter.owned = 1;
    c->shown_keywords.owned = 1;
    {
        StoreGuard lock(StoreMutex());
        c->pathsegment_keyword = static_cast<std::int32_t>(StatKeyword("pathsegment"));
        SizeImageArrays(*c);
        SizeKeywordArrays(*c);
    }
    ResetSortKeys(*c, 1);
    c->all_terms.group_mask = 0;
    UpdateImageDates(*c);
}

void CvDb_ReallocSearchContext(SearchContext **ctx) {
    if (!ctx)
        return;
    if (!*ctx) {
        auto *c = static_cast<SearchContext *>(CvMarkup_Calloc(1, sizeof(SearchContext), "scsr"));
        *ctx = c;
        c->model_filter.owned = 1;
        c->shown_keywords.owned = 1;
        StoreGuard lock(StoreMutex());
        c->pathsegment_keyword = static_cast<std::int32_t>(StatKeyword("pathsegment"));
        c->filetitle_keyword = static_cast<std::int32_t>(StatKeyword("filetitle"));
        c->date_min = 0;
        c->date_max = 0xfff00000u;
    }
    SearchContext &c = **ctx;
    c.untagged_tail = 0;
    c.spare_word_1 = 0;
    c.result_head = 0;
    c.spare_word_2 = 0;
    {
        StoreGuard lock(StoreMutex());
        SizeImageArrays(c);
        SizeKeywordArrays(c);
        ResetSortKeys(c, 2);
        c.all_terms.group_mask = 0;
    }
    UpdateImageDates(c);
}

void CvDb_RefreshSearchContext(SearchContext **ctx) {
    CvDb_ReallocSearchContext(ctx);
}

int32_t CvDb_DestroySearchContext(SearchContext *ctx) {
    if (!ctx)
        return 0;
    SearchContext &c = *ctx;
    std::uint32_t total = 0;
    // Polygon ranges are blocks of their own, and so are the text, polygon and gps values a saved search
    // names.
    {
        StoreGuard lock(StoreMutex());
        CvDb_ForgetEvaluatedImages(ctx);
        const std::uint32_t known = g_kw.support ? std::min(c.keyword_count, g_kw.count) : 0;
        const auto free_entry = [&](std::uint64_t *values, std::uint32_t k) {
            if (!values || values[k] == 0 || (values[k] & 1))
                return;
            void *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(values[k]));
            total += CvMarkup_FreeC(&block, 0);
            values[k] = 0;
        };
        for (std::uint32_t k = 0; k < known; ++k) {
            const perTreenode *r = Record(k);
            if (!r || IsTaggedRecord(r))
                continue;
            if (r->param_type == kPolygonType) {
                free_entry(c.range_max, k);
                free_entry(c.range_min, k);
            }
            if (ValueIsBlock(r->param_type)) {
                free_entry(c.value_max, k);
                free_entry(c.value_min, k);
            }
        }
    }
    for (std::int32_t *&a :
         {std::ref(c.result_next), std::ref(c.export_numbers), std::ref(c.spare_image_words_2),
          std::ref(c.untagged_next), std::ref(c.spare_image_words_3), std::ref(c.all_counts), std::ref(c.any_counts),
          std::ref(c.not_counts), std::ref(c.spare_counts), std::ref(c.summary_marks), std::ref(c.sortable_keywords)})
        total += Release(a);
    total += Release(c.status);
    for (int a = 0; a < 6; ++a)
        total += Release(*GroupArrays(c, a));
    for (std::uint8_t *&a : {std::ref(c.sort_flags), std::ref(c.count_marks), std::ref(c.tree_marks),
                             std::ref(c.ancestor_marks), std::ref(c.spare_marks)})
        total += Release(a);
    for (int l = 0; l < 6; ++l) {
        SearchTermList &list = *TermLists(c, l);
        total += Release(list.keyword_masks);
        total += Release(list.keywords);
        total += Release(list.groups);
    }
    for (std::uint64_t *&a :
         {std::ref(c.range_max), std::ref(c.range_min), std::ref(c.value_max), std::ref(c.value_min)})
        total += Release(a);
    for (int j = 0; j < CV_SEARCH_SLOTS; ++j) {
        total += Release(c.all_text[j]) + Release(c.any_text[j]) + Release(c.not_text[j]);
        total += Release(c.all_wide[j]) + Release(c.any_wide[j]) + Release(c.not_wide[j]);
        total += Release(c.all_pattern[j]) + Release(c.any_pattern[j]) + Release(c.not_pattern[j]);
        CvDb_ReleaseSearchPattern(c.all_compiled[j]);
        CvDb_ReleaseSearchPattern(c.any_compiled[j]);
        CvDb_ReleaseSearchPattern(c.not_compiled[j]);
    }
    // The camera models are the list's own blocks.
    total += CvMarkup_FreeKwAllocList(&c.model_filter);
    total += CvMarkup_FreeKwList(&c.shown_keywords);
    total += Release(ctx);
    return static_cast<std::int32_t>(total);
}

void CvDbE_UpdateCounts(uint32_t image, uint32_t slot_count, uint32_t *count, int32_t **keywords, int32_t ***sorted,
                        int32_t with_ancestors, int32_t *capacity, int32_t *owned, int32_t *sorted_capacity,
                        int32_t *sorted_owned) {
    if (!count || !keywords || !sorted || !capacity || !owned || !sorted_capacity || !sorted_owned)
        return;
    StoreGuard lock(StoreMutex());
    *count = 0;
    KeywordBuffer buffer{*keywords, *capacity, *owned, *count};
    if (IsLiveImage(image)) {
        const ImageRecord &rec = Image(image);
        // The caller's slot count never reaches past the image's own slots.
        const std::uint32_t slots = std::min<std::uint32_t>(slot_count, static_cast<std::uint32_t>(rec.slot_count));
        for (std::uint32_t s = 1; s < slots; ++s) {
            const std::uint32_t k = rec.slot_keywords()[s];
            if (IsMarker(k) || k >= g_kw.count)
                continue;
            const perTreenode *r = Record(k);
            if (r && !IsTaggedRecord(r) && r->param_type == kChoiceType) {
                const auto chosen = static_cast<std::uint32_t>(rec.slot_values()[s]);
                if (chosen == 0 && r->bag_type == 1)
                    DebugLog(3, "hash",
                             std::string("\nHey... a keyword without a valid choice in ") +
                                 (CvDbE_LookupImageFilename(image) ? CvDbE_LookupImageFilename(image) : "") + "\n");
                if (chosen != 0 && chosen < g_kw.count) {
                    if (with_ancestors)
                        buffer.AppendWithAncestors(chosen);
                    else
                        buffer.Append(chosen);
                }
            }
            if (with_ancestors)
                buffer.AppendWithAncestors(k);
            buffer.Append(k);
        }
    }
    if (static_cast<std::int64_t>(*count) > *sorted_capacity || !*sorted) {
        const auto n = static_cast<std::int32_t>(std::max<std::uint32_t>(*count, 1));
        if (*sorted_owned && *sorted)
            *sorted = static_cast<std::int32_t **>(CvMarkup_Realloc(*sorted, n, sizeof(std::int32_t *), "repl"));
        else
            *sorted = static_cast<std::int32_t **>(CvMarkup_Calloc(n, sizeof(std::int32_t *), "repl"));
        *sorted_capacity = n;
        *sorted_owned = 1;
    }
    for (std::uint32_t i = 0; i < *count; ++i)
        (*sorted)[i] = *keywords + i;
    std::stable_sort(*sorted, *sorted + *count, [](const std::int32_t *a, const std::int32_t *b) { return *a < *b; });
}

void CvDbE_CraftSearchContext(int32_t *images, int32_t count, SearchContext **ctx) {
    if (!ctx)
        return;
    // One hold for the whole crafting: an image's slot count and its slots must be read in one state.
    StoreGuard lock(StoreMutex());
    CvDb_RefreshSearchContext(ctx);
    SearchContext &c = **ctx;
    if (!images || count < 1)
        return;
    // Image numbers the context has no entry for cannot be chained.
    auto usable = [&](std::int32_t i) { return i > 0 && static_cast<std::uint32_t>(i) < c.image_count; };
    CvDb_ForgetEvaluatedImages(&c);
    c.result_head = 0;
    c.match_count = 0;
    std::int32_t last = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!usable(images[i]))
            continue;
        if (last)
            c.result_next[last] = images[i];
        else
            c.result_head = images[i];
        last = images[i];
        ++c.match_count;
    }
    if (last)
        c.result_next[last] = 0;

    DebugLog(32, "hash", "Reset all search counts 2\n");
    for (std::uint32_t k = 1; k < c.keyword_count; ++k)
        c.all_counts[k] = 0;

    std::int32_t *keywords = nullptr;
    std::int32_t **sorted = nullptr;
    std::int32_t capacity = 0, owned = 1, sorted_capacity = 0, sorted_owned = 1;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!usable(images[i]))
            continue;
        const auto image = static_cast<std::uint32_t>(images[i]);
        const std::uint32_t slots = IsLiveImage(image) ? static_cast<std::uint32_t>(Image(image).slot_count) : 0;
        std::uint32_t n = 0;
        CvDbE_UpdateCounts(image, slots, &n, &keywords, &sorted, 1, &capacity, &owned, &sorted_capacity, &sorted_owned);
        for (std::uint32_t e = 0; e < n; ++e) {
            const std::int32_t k = *sorted[e];
            if ((e == 0 || *sorted[e - 1] != k) && k > 0 && static_cast<std::uint32_t>(k) < c.keyword_count)
                ++c.all_counts[k];
        }
    }
    CvMarkupFree(keywords);
    CvMarkupFree(sorted);

    if (c.keyword_count <= 2)
        return;
    for (std::uint32_t k = c.keyword_count - 1; k >= 1; --k)
        c.ancestor_marks[k] = 0;
    const std::uint32_t known = std::min(c.keyword_count, g_kw.count);
    for (std::uint32_t k = known - 1; k >= 1; --k) {
        if (c.all_counts[k] == 0)
            continue;
        std::uint32_t parent = g_kw.parents[k];
        for (std::uint32_t steps = 0; parent != 0 && parent < known && steps < known; ++steps) {
            const std::uint32_t shown = VisibleKeyword(parent);
            if (shown >= known || c.ancestor_marks[shown])
                break;
            c.ancestor_marks[shown] = 1;
            parent = g_kw.parents[shown];
        }
    }
}

int32_t Lookup_and_head(SearchContext *ctx) {
    return ctx ? ctx->result_head : 0;
}

int32_t Lookup_and_ptrs(uint32_t image, SearchContext *ctx) {
    if (!ctx || !ctx->result_next || image >= ctx->image_count)
        return 0;
    return ctx->result_next[image];
}
