// Filling a search context directly, from the tag trees' context menus: the pictures that carry given
// keywords (one of them or every one), or that carry a given text value of a keyword. The context's terms,
// counts and filters stay as they are; only its result changes.
#include "cvmarkup/kwlist.h"
#include "cvstore/param_values.h"
#include "cvstore/search_context.h"
#include "graph/graph_internal.h"
#include "search/search_internal.h"
#include "tables/image_dates.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace cvstore;

namespace {

constexpr std::int32_t kAscending = 22;

// A keyword that selects pictures by itself: a node of tab or button kind. Any other keyword stands for
// its selectable descendants.
bool Selectable(std::uint32_t k) {
    const perTreenode *r = k < g_kw.count ? Record(k) : nullptr;
    return r && !IsTaggedRecord(r) && CvIsTabOrButtonKind(r->node_type);
}

// The keyword of a slot, or 0 for the slot markers and numbers outside the tables.
std::uint32_t SlotKeyword(const ImageRecord &r, std::int32_t slot) {
    const std::uint32_t k = r.slot_keywords()[slot];
    return k < g_kw.count ? k : 0;
}

// Builds the result chain from the selected pictures, in ascending order, and counts them.
void SetResult(SearchContext &ctx, const std::vector<std::uint32_t> &images) {
    CvDb_ForgetEvaluatedImages(&ctx);
    ctx.result_head = 0;
    std::uint32_t tail = 0;
    for (const std::uint32_t image : images) {
        if (tail == 0)
            ctx.result_head = static_cast<std::int32_t>(image);
        else
            ctx.result_next[tail] = static_cast<std::int32_t>(image);
        tail = image;
    }
    if (tail != 0)
        ctx.result_next[tail] = 0;
    ctx.match_count = static_cast<std::uint32_t>(images.size());
}

// The pictures the context can hold in its result chain: those in use below both image counts.
std::uint32_t ImageLimit(const SearchContext &ctx) {
    return std::min(ctx.image_count, g_side.image_count);
}

} // namespace

void CvDb_ListSelectableDescendants(CV_KWLIST_STRUCT_T *list, std::uint32_t keyword, std::int32_t position,
                                    std::vector<std::int32_t> *positions) {
    std::vector<std::uint32_t> pending{keyword};
    for (std::uint32_t steps = 0; !pending.empty() && steps <= g_kw.count; ++steps) {
        const std::uint32_t parent = pending.back();
        pending.pop_back();
        std::uint32_t walked = 0;
        for (std::uint32_t c = g_kw.childs[parent]; c != 0 && c < g_kw.count && walked <= g_kw.count;
             c = g_kw.siblings[c] == c ? 0 : g_kw.siblings[c], ++walked) {
            const perTreenode *r = Record(c);
            if (!r || IsTaggedRecord(r))
                continue;
            if (!Selectable(c)) {
                pending.push_back(c);
                continue;
            }
            CvMarkup_ModifyKwList(list, c, static_cast<std::uintptr_t>(position), CV_KW_APPEND, "scsk");
            if (positions)
                for (const std::uint32_t e : RingOf(c))
                    if (e < positions->size())
                        (*positions)[e] = position;
        }
    }
}

void CvDbE_ShowImagesContaining(SearchContext *ctx, CV_KWLIST_STRUCT_T *keywords, int32_t all) {
    if (!ctx || !ctx->result_next)
        return;
    StoreGuard lock(StoreMutex());
    SearchContext &c = *ctx;
    // Per keyword: 0 when not asked for, p + 1 when it stands for entry p of the caller's list.
    std::vector<std::int32_t> position(g_kw.count, 0);
    c.shown_keywords.count = 0;
    const std::int32_t entries = keywords ? keywords->count : 0;
    for (std::int32_t p = 0; p < entries; ++p) {
        const auto k = static_cast<std::uint32_t>(keywords->keys[p]);
        if (k == 0 || k >= g_kw.count)
            continue;
        if (Selectable(k)) {
            CvMarkup_ModifyKwList(&c.shown_keywords, k, static_cast<std::uintptr_t>(p), CV_KW_ADD_OR_REPLACE, "scsk");
            for (const std::uint32_t e : RingOf(k))
                if (e < position.size())
                    position[e] = p + 1;
        } else {
            // Its selectable descendants select pictures in its place.
            CvDb_ListSelectableDescendants(&c.shown_keywords, k, p + 1, &position);
        }
    }
    // In all mode a picture must hit every position that some keyword still stands for.
    std::vector<bool> required(static_cast<std::size_t>(entries) + 1, false);
    for (const std::int32_t p : position)
        if (p > 0)
            required[static_cast<std::size_t>(p)] = true;

    std::vector<std::uint32_t> selected;
    std::vector<bool> hit(required.size(), false);
    for (std::uint32_t i = 1; i < ImageLimit(c); ++i) {
        if (!IsLiveImage(i))
            continue;
        const ImageRecord &r = Image(i);
        std::fill(hit.begin(), hit.end(), false);
        bool any = false;
        for (std::int32_t s = 1; s < r.slot_count && !(any && !all); ++s) {
            const std::uint32_t k = SlotKeyword(r, s);
            if (k == 0)
                continue;
            // The slot's keyword, and for a choice the keyword chosen, each stand for their positions.
            const perTreenode *node = Record(k);
            const auto chosen = static_cast<std::uint32_t>(r.slot_values()[s] & 0xFFFFFFFFu);
            const bool choice = node && !IsTaggedRecord(node) && node->param_type == CV_PT_CHOICE;
            for (const std::int32_t at : {position[k], choice && chosen < g_kw.count ? position[chosen] : 0})
                if (at != 0) {
                    any = true;
                    hit[static_cast<std::size_t>(at)] = true;
                }
        }
        bool take = any;
        if (all) {
            take = true;
            for (std::size_t p = 1; p < required.size(); ++p)
                take = take && (!required[p] || hit[p]);
        }
        if (take)
            selected.push_back(i);
    }
    SetResult(c, selected);

    if (c.shown_keywords.count > 0) {
        const auto first = static_cast<std::uint32_t>(c.shown_keywords.keys[0]);
        const perTreenode *r = first < g_kw.count ? Record(first) : nullptr;
        const std::uint32_t key =
            r && !IsTaggedRecord(r) && r->param_type != 0 ? first : LookUpDateKeywords().date_time_original;
        if (key != 0) {
            CvDbu_ModifySortStructures(kAscending, 0, static_cast<std::int32_t>(key), &c);
            CvDbE_SortSearchResults(c.match_count, &c);
        }
    }
}

void CvDbE_ShowImagesContainingParam(SearchContext *ctx, int32_t keyword, uint64_t value) {
    if (!ctx || !ctx->result_next)
        return;
    StoreGuard lock(StoreMutex());
    SearchContext &c = *ctx;
    c.shown_keywords.count = 0;
    const auto *text = reinterpret_cast<const char *>(
        static_cast<std::uintptr_t>(value & 0xFFFFFFFFu) == 0 ? 0 : static_cast<std::uintptr_t>(value));
    // The keyword and its equivalents: a value of another keyword never matches.
    std::vector<bool> wanted(g_kw.count, false);
    if (keyword > 0 && static_cast<std::uint32_t>(keyword) < g_kw.count)
        for (const std::uint32_t e : RingOf(static_cast<std::uint32_t>(keyword)))
            if (e < wanted.size())
                wanted[e] = true;

    std::vector<std::uint32_t> selected;
    for (std::uint32_t i = 1; text && i < ImageLimit(c); ++i) {
        if (!IsLiveImage(i))
            continue;
        const ImageRecord &r = Image(i);
        for (std::int32_t s = 1; s < r.slot_count; ++s) {
            const std::uint32_t k = SlotKeyword(r, s);
            const perTreenode *node = k ? Record(k) : nullptr;
            const std::uint64_t v = r.slot_values()[s];
            // A resident text: a non-zero, even low word is the address of the text; odd ones lie in
            // the string vault.
            const bool resident = (v & 0xFFFFFFFFu) != 0 && (v & 1) == 0;
            if (!wanted[k] || !node || IsTaggedRecord(node) || node->param_type != CV_PT_TEXT || !resident)
                continue;
            if (std::strcmp(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(v)), text) == 0) {
                selected.push_back(i);
                break;
            }
        }
    }
    SetResult(c, selected);
}
