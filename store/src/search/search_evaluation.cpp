// Running a search context over the catalogue: the group bits of every term section, then one pass over
// the images that selects those satisfying the any, all and not sections (plain and qualified), the free
// text and the group texts, within the date range, and chains them into the context's result.
#include "cvplatform/utf.h"
#include "cvstore/search_context.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

constexpr std::uint8_t kTextType = 4;
constexpr std::uint8_t kChoiceType = 12;

bool IsMarker(std::uint32_t k) {
    return k >= 0xfffffffdu;
}

std::uint8_t ParamTypeOf(std::uint32_t k) {
    const perTreenode *r = Record(k);
    return r && !IsTaggedRecord(r) ? r->param_type : 0;
}

// A text value whose low bit is clear is the address of a resident UTF-8 text; an odd value lies in the
// string vault.
const char *ResidentText(std::uint64_t value) {
    if (value == 0 || (value & 1))
        return nullptr;
    return reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
}

// Sets bit in masks for the keyword, every member of its equivalence ring and every descendant of
// either. A keyword that already has the bit was reached before, with all it leads to.
void MarkKeyword(std::int32_t *masks, std::uint32_t limit, std::uint32_t keyword, std::int32_t bit,
                 std::vector<std::uint32_t> &pending) {
    pending.assign(1, keyword);
    while (!pending.empty()) {
        const std::uint32_t k = pending.back();
        pending.pop_back();
        if (k == 0 || k >= limit || (masks[k] & bit))
            continue;
        masks[k] |= bit;
        const perTreenode *r = Record(k);
        if (r && !IsTaggedRecord(r))
            for (std::uint32_t e = r->equivalence_link, steps = 0; e != 0 && e != k && e < limit && steps < limit;
                 ++steps) {
                pending.push_back(e);
                const perTreenode *member = Record(e);
                if (!member || IsTaggedRecord(member))
                    break;
                e = member->equivalence_link;
            }
        ForEachChild(k, [&](std::uint32_t child) {
            pending.push_back(child);
            return true;
        });
    }
}

void PrepareList(SearchTermList &list, std::uint32_t limit, std::uint64_t start, std::vector<std::uint32_t> &pending) {
    if (list.keyword_masks)
        std::fill(list.keyword_masks + 1, list.keyword_masks + std::max<std::uint32_t>(limit, 1), 0);
    list.group_mask = start;
    for (std::uint32_t i = 0; i < list.count; ++i)
        list.group_mask |= std::uint64_t{1} << (list.groups[i] & 63);
    if (!list.keyword_masks)
        return;
    for (std::uint32_t i = 0; i < list.count; ++i)
        if (list.keywords[i] != 0)
            MarkKeyword(list.keyword_masks, limit, static_cast<std::uint32_t>(list.keywords[i]),
                        static_cast<std::int32_t>(std::uint32_t{1} << (list.groups[i] % 32)), pending);
}

bool SameText(std::string_view a, std::string_view b, bool match_case) {
    if (a.size() != b.size())
        return false;
    if (match_case)
        return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        const auto lower = [](unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; };
        if (lower(x) != lower(y))
            return false;
    }
    return true;
}

struct ImageMasks {
    std::uint64_t any = 0, all = 1, not_ = 0;
    std::uint64_t q_any = 0, q_all = 1, q_not = 0;
};

class Evaluation {
public:
    explicit Evaluation(SearchContext &c) : c_(c), limit_(std::min(c.keyword_count, g_kw.count)) {}

    std::uint32_t Run() {
        c_.untagged_tail = 0;
        c_.spare_word_1 = 0;
        c_.result_head = 0;
        c_.spare_word_2 = 0;
        for (std::int32_t *counts : {c_.all_counts, c_.any_counts, c_.not_counts, c_.spare_counts})
            if (counts)
                std::fill(counts, counts + c_.keyword_count, 0);
        const std::uint32_t status0 = c_.status ? c_.status[0] : 0;
        const bool no_terms = c_.any_terms.count == 0 && c_.all_terms.count == 0 && c_.not_terms.count == 0;
        std::uint32_t selected = 0;
        const std::uint32_t images = std::min(c_.image_count, g_side.image_count);
        if (c_.untagged_next && c_.image_count > 0)
            c_.untagged_next[0] = 0;
        for (std::uint32_t i = 1; i < c_.image_count; ++i) {
            c_.result_next[i] = 0;
            c_.spare_image_words_1[i] = 0;
            c_.spare_image_words_2[i] = 0;
            c_.untagged_next[i] = 0;
            if (i >= images || !IsLiveImage(i))
                continue;
            const ImageRecord &rec = Image(i);
            if (rec.episode_date < c_.date_min || rec.episode_date > c_.date_max)
                continue;
            ImageMasks m;
            if (no_terms)
                m.any = 1;
            if (rec.slot_count == 0) {
                if (c_.all_terms.group_mask != 1 && (status0 & CV_SS_ANY)) {
                    c_.untagged_next[c_.untagged_tail] = static_cast<std::int32_t>(i);
                    c_.untagged_tail = static_cast<std::int32_t>(i);
                }
            } else {
                for (std::int32_t s = 1; s < rec.slot_count; ++s)
                    Slot(rec, s, m);
            }
            if (Selected(m)) {
                c_.result_next[i] = c_.result_head;
                c_.result_head = static_cast<std::int32_t>(i);
                ++selected;
            }
        }
        return selected;
    }

private:
    bool Selected(const ImageMasks &m) const {
        const bool all_ok = m.all == c_.all_terms.group_mask;
        const bool any_hit = m.any != 0;
        bool not_hit = m.not_ != 0;
        const bool q_all_ok = m.q_all == c_.all_qualified_terms.group_mask;
        const bool q_any_ok = m.q_any != 0 || c_.any_qualified_terms.group_mask == 0;
        const bool q_not_hit = m.q_not != 0;
        if (all_ok && any_hit && !not_hit && (!q_any_ok || !q_all_ok || q_not_hit))
            not_hit = true;
        return any_hit && all_ok && !not_hit;
    }

    void Slot(const ImageRecord &rec, std::int32_t s, ImageMasks &m) {
        std::uint32_t k = rec.slot_keywords[s];
        if (IsMarker(k) || k >= limit_)
            return;
        if (ParamTypeOf(k) == kChoiceType) {
            k = static_cast<std::uint32_t>(rec.slot_values[s]);
            if (k == 0 || k >= limit_)
                return;
        }
        const std::uint32_t status = c_.status[k];
        if ((status & CV_SS_QUALIFIED) && !Qualified(rec, s, k, m))
            return;
        if (!(status & CV_KS_ENABLED)) {
            Accumulate(k, m);
            return;
        }
        const char *text = ResidentText(rec.slot_values[s]);
        if (text) {
            // A keyword 0 stands for a vocabulary that is not loaded: its text search does not apply.
            const bool names = k != 0 &&
                               (static_cast<std::int32_t>(k) == c_.pathsegment_keyword ||
                                static_cast<std::int32_t>(k) == c_.filetitle_keyword) &&
                               (c_.search_flags & 1);
            const bool values = ParamTypeOf(k) == kTextType && (c_.search_flags & 2);
            if (names || values)
                FreeText(text, m);
        }
        if (status & CV_KS_USED_BY_IMAGE)
            return;
        if (!(status & CV_SS_TEXT_CONSTRAINT))
            Accumulate(k, m);
        else if (text && ParamTypeOf(k) == kTextType)
            Constrain(k, text, m);
    }

    // A qualified term counts only where it hangs below another tag of the image. False when the slot
    // contributes nothing at all.
    bool Qualified(const ImageRecord &rec, std::int32_t s, std::uint32_t k, ImageMasks &m) {
        std::int32_t at = s;
        for (std::int32_t steps = 0; steps < rec.slot_count; ++steps) {
            const std::int32_t parent = rec.slot_parents[at];
            if (parent <= 0 || parent >= rec.slot_count)
                return false;
            const std::uint32_t own = rec.slot_keywords[at];
            if (own != 0xffffffffu && own != 0xfffffffeu && own < limit_ &&
                (c_.status[own] & (CV_SS_ANY | CV_SS_ALL | CV_SS_NOT))) {
                m.q_any |= static_cast<std::uint32_t>(c_.any_qualified_terms.keyword_masks[k]);
                m.q_all |= static_cast<std::uint32_t>(c_.all_qualified_terms.keyword_masks[k]);
                m.q_not |= static_cast<std::uint32_t>(c_.not_qualified_terms.keyword_masks[k]);
                return true;
            }
            at = parent;
        }
        return true;
    }

    void Accumulate(std::uint32_t k, ImageMasks &m) {
        m.all |= static_cast<std::uint32_t>(c_.all_terms.keyword_masks[k]);
        m.not_ |= static_cast<std::uint32_t>(c_.not_terms.keyword_masks[k]);
        m.any |= static_cast<std::uint32_t>(c_.any_terms.keyword_masks[k]);
    }

    // The free-text search: the narrow texts of the all, any and not sections against one value; a match
    // of slot j hits group j of that section.
    void FreeText(std::string_view t, ImageMasks &m) const {
        const bool match_case = c_.search_flags & 4;
        const bool partial = c_.search_flags & 8;
        struct {
            char *const *texts;
            const std::int32_t *lengths;
            std::uint32_t count;
            std::uint64_t *mask;
        } sections[] = {{c_.all_text, c_.all_text_length, c_.all_terms.count, &m.all},
                        {c_.any_text, c_.any_text_length, c_.any_terms.count, &m.any},
                        {c_.not_text, c_.not_text_length, c_.not_terms.count, &m.not_}};
        for (const auto &section : sections) {
            const std::uint32_t last = std::min<std::uint32_t>(section.count, CV_SEARCH_SLOTS - 1);
            for (std::uint32_t j = 1; j <= last; ++j) {
                if (!section.texts[j])
                    continue;
                const std::string_view wanted(section.texts[j], static_cast<std::size_t>(section.lengths[j]));
                bool hit = false;
                if (partial) {
                    for (std::size_t p = 0; p < t.size() && !hit; ++p)
                        hit = wanted.size() <= t.size() - p && SameText(t.substr(p, wanted.size()), wanted, match_case);
                } else {
                    hit = SameText(t, wanted, match_case);
                }
                if (hit)
                    *section.mask |= std::uint64_t{1} << j;
            }
        }
    }

    // The group texts of a text keyword: the character sets of every section that holds the keyword, then
    // the exact text of the first such section.
    void Constrain(std::uint32_t k, const char *value, ImageMasks &m) const {
        struct {
            const SearchTermList &list;
            const std::uint8_t *groups;
            char *const *texts;
            char16_t *const *wide;
            std::uint64_t *mask;
            bool all;
        } sections[] = {{c_.any_terms, c_.any_group, c_.any_text, c_.any_wide, &m.any, false},
                        {c_.all_terms, c_.all_group, c_.all_text, c_.all_wide, &m.all, true},
                        {c_.not_terms, c_.not_group, c_.not_text, c_.not_wide, &m.not_, false}};
        bool hit = false;
        std::u16string wide_value;
        bool converted = false;
        for (const auto &section : sections) {
            const std::int32_t bits = section.list.keyword_masks[k];
            const std::uint8_t g = section.groups[k];
            if (bits == 0 || g >= CV_SEARCH_SLOTS || !section.wide[g])
                continue;
            if (!converted) {
                wide_value = cvplat::Utf8ToUtf16(value);
                converted = true;
            }
            const std::u16string_view set(section.wide[g]);
            if (section.all) {
                hit = true;
                for (const char16_t ch : set)
                    if (wide_value.find(ch) == std::u16string::npos) {
                        hit = false;
                        break;
                    }
            } else if (!hit) {
                hit = std::any_of(wide_value.begin(), wide_value.end(),
                                  [&](char16_t ch) { return set.find(ch) != std::u16string_view::npos; });
            }
            if (hit)
                *section.mask |= static_cast<std::uint32_t>(bits);
        }
        for (const auto &section : sections) {
            const std::int32_t bits = section.list.keyword_masks[k];
            if (bits == 0)
                continue;
            const std::uint8_t g = section.groups[k];
            if (g < CV_SEARCH_SLOTS && section.texts[g] && std::strcmp(section.texts[g], value) == 0)
                *section.mask |= static_cast<std::uint32_t>(bits);
            break;
        }
    }

    SearchContext &c_;
    const std::uint32_t limit_;
};

// Rebuilds every term list's group bits from its entries: the any lists first, then all, then not.
void PrepareSearchGroupMasks(SearchContext &c) {
    std::vector<std::uint32_t> pending;
    const std::uint32_t limit = std::min(c.keyword_count, g_kw.count);
    PrepareList(c.any_terms, limit, 0, pending);
    PrepareList(c.any_qualified_terms, limit, 0, pending);
    PrepareList(c.all_terms, limit, 1, pending);
    PrepareList(c.all_qualified_terms, limit, 1, pending);
    PrepareList(c.not_terms, limit, 1, pending);
    PrepareList(c.not_qualified_terms, limit, 1, pending);
}

bool Usable(const SearchContext *c) {
    return c && c->status && c->result_next && c->untagged_next && c->any_terms.keyword_masks;
}

} // namespace

uint32_t CvDb_ConstrainDataBase(SearchContext *ctx) {
    if (!Usable(ctx))
        return 0;
    return Evaluation(*ctx).Run();
}

void CvDbE_DoSearch(SearchContext **ctx) {
    if (!ctx || !Usable(*ctx))
        return;
    StoreGuard lock(StoreMutex());
    PrepareSearchGroupMasks(**ctx);
    (*ctx)->match_count = CvDb_ConstrainDataBase(*ctx);
}
