// The pictures a search can select or count, found without walking the catalogue: every picture the
// evaluation selects or counts carries all the groups of the all section but at most one, so only the
// pictures that some keyword of those groups lists need evaluating. The keyword-to-pictures lists come
// from one walk over the slots, kept until the slots change, and go with the image tables.
#include "cvstore/param_values.h"
#include "search/search_internal.h"
#include "tables/image_state.h"
#include "tables/store_caches.h"
#include "tables/store_state.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

using namespace cvstore;

namespace {

bool Current(const KeywordPostings &p) {
    return p.built && p.generation == g_slot_generation && p.image_count == g_side.image_count &&
           p.keyword_count == g_kw.count && p.records == g_images.records;
}

// Records and slot blocks ahead that the walk fetches while it works on one picture: each lies in
// memory of its own, and waiting for every one in turn would make the walk several times slower.
constexpr std::uint32_t kRecordsAhead = 16;
constexpr std::uint32_t kSlotsAhead = 8;

// Calls visit(keyword, picture) once for each distinct keyword of each live picture, pictures ascending.
// last holds per keyword the last picture visited for it.
template <typename F> void ForEachPictureKeyword(std::vector<std::uint32_t> &last, F &&visit) {
    std::fill(last.begin(), last.end(), 0);
    const std::uint32_t count = g_side.image_count;
    for (std::uint32_t i = 1; i < count; ++i) {
        if (i + kRecordsAhead < count) {
            const ImageRecord &ahead = Image(i + kRecordsAhead);
            __builtin_prefetch(&ahead.slot_capacity);
            __builtin_prefetch(&ahead.file_name);
        }
        if (i + kSlotsAhead < count)
            __builtin_prefetch(Image(i + kSlotsAhead).slot_keywords());
        if (!IsLiveImage(i))
            continue;
        const ImageRecord &r = Image(i);
        for (std::int32_t s = 1; s < r.slot_count; ++s) {
            const std::uint32_t k = r.slot_keywords()[s];
            if (k < last.size() && last[k] != i) {
                last[k] = i;
                visit(k, i);
            }
        }
    }
}

const KeywordPostings &Postings() {
    KeywordPostings &p = Caches().search.postings;
    if (Current(p))
        return p;
    const std::uint32_t keywords = g_kw.count;
    std::vector<std::uint32_t> last(keywords);
    p.offsets.assign(static_cast<std::size_t>(keywords) + 1, 0);
    ForEachPictureKeyword(last, [&](std::uint32_t k, std::uint32_t) { ++p.offsets[k + 1]; });
    for (std::uint32_t k = 0; k < keywords; ++k)
        p.offsets[k + 1] += p.offsets[k];
    // Room to spare, so that a rebuild after a few more tags reuses the pages it has: fresh memory costs
    // more to fault in than the walk costs.
    const std::uint32_t postings = p.offsets[keywords];
    if (p.images.capacity() < postings)
        p.images.reserve(postings + postings / 8);
    p.images.resize(postings);
    std::vector<std::uint32_t> fill(p.offsets.begin(), p.offsets.end() - 1);
    ForEachPictureKeyword(last, [&](std::uint32_t k, std::uint32_t i) { p.images[fill[k]++] = i; });
    p.generation = g_slot_generation;
    p.image_count = g_side.image_count;
    p.keyword_count = keywords;
    p.records = g_images.records;
    p.built = true;
    return p;
}

using Bitmap = std::vector<std::uint64_t>;

// Sets the bits of the keyword's pictures; those past the bitmap lie past the context's pictures.
void Mark(Bitmap &bits, const KeywordPostings &p, std::uint32_t k) {
    for (std::uint32_t j = p.offsets[k]; j < p.offsets[k + 1]; ++j)
        if (const std::uint32_t i = p.images[j]; (i >> 6) < bits.size())
            bits[i >> 6] |= std::uint64_t{1} << (i & 63);
}

// Whether the shortcut gives what the walk gives: no untagged chain to fill, no free text that could add
// all-section groups, and at least two all groups, all with bits the keyword masks can hold.
bool Applies(const SearchContext &c) {
    if (c.status && (c.status[0] & CV_SS_ANY))
        return false;
    if (c.search_flags & 3)
        for (std::uint32_t j = 1; j < CV_SEARCH_SLOTS; ++j)
            if (c.all_text[j])
                return false;
    const std::uint64_t groups = c.all_terms.group_mask & ~std::uint64_t{1};
    return groups >> 32 == 0 && std::popcount(groups) >= 2 && c.all_terms.keyword_masks;
}

} // namespace

bool CvDb_SearchCandidates(const SearchContext &c, std::uint32_t limit, const std::vector<std::uint8_t> &types,
                           std::uint32_t pictures, std::vector<std::uint32_t> &candidates) {
    if (!Applies(c))
        return false;
    SlotSearchIndex &index = Caches().search;
    // Building the postings costs a few walks, so they are built only when a second search finds the slots
    // as the first one left them: a search after each tap walks as before, and a run of searches over
    // unchanged tags pays for the build once.
    if (!Current(index.postings) && index.stale_generation != g_slot_generation) {
        index.stale_generation = g_slot_generation;
        return false;
    }
    const KeywordPostings &p = Postings();
    limit = std::min(limit, p.keyword_count);
    const std::size_t words = (pictures + 63) / 64;
    // The bitmaps of the last search are kept for the next one: a search at a million pictures fills half a
    // megabyte of them, and memory freed and asked for again comes back as fresh pages, whose faults cost
    // more than the search. A choice slot counts as the keyword chosen in it, which may lie in any group.
    Bitmap &choices = index.choices;
    choices.assign(words, 0);
    for (std::uint32_t k = 1; k < limit; ++k)
        if (types[k] == CV_PT_CHOICE)
            Mark(choices, p, k);
    // Per picture: whether it has missed no group so far, and whether it has missed at most one.
    Bitmap &none_missed = index.none_missed, &one_missed = index.one_missed, &group = index.group;
    none_missed.assign(words, ~std::uint64_t{0});
    one_missed.assign(words, ~std::uint64_t{0});
    const auto *masks = c.all_terms.keyword_masks;
    for (std::uint64_t rest = c.all_terms.group_mask & ~std::uint64_t{1}; rest != 0; rest &= rest - 1) {
        const auto bit = static_cast<std::uint32_t>(std::uint64_t{1} << std::countr_zero(rest));
        group = choices;
        for (std::uint32_t k = 1; k < limit; ++k)
            if (static_cast<std::uint32_t>(masks[k]) & bit)
                Mark(group, p, k);
        for (std::size_t w = 0; w < words; ++w) {
            one_missed[w] = (one_missed[w] & group[w]) | none_missed[w];
            none_missed[w] &= group[w];
        }
    }
    candidates.clear();
    for (std::size_t w = 0; w < words; ++w)
        for (std::uint64_t bits = one_missed[w]; bits != 0; bits &= bits - 1) {
            const auto i = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            if (i != 0 && i < pictures)
                candidates.push_back(i);
        }
    return true;
}
