// Running a search context over the catalogue: the group bits of every term section, then one pass over
// the images that selects those satisfying the any, all and not sections (plain and qualified), the free
// text and the group texts (narrow texts, character sets and patterns), within the date range, the map
// circle and the camera-model filter, chains them into the context's result and counts per keyword what
// the search trees show; then the result is sorted by capture date.
#include "cvplatform/utf.h"
#include "cvstore/param_values.h"
#include "cvstore/search_context.h"
#include "cvstore/search_patterns.h"
#include "graph/graph_internal.h"
#include "search/search_internal.h"
#include "tables/image_dates.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The compiled form of a slot's pattern. A pattern that failed once stays failed, so a bad pattern is
// logged once and never matches.
struct CvSearchPattern {
    boost::regex expression;
    bool failed = false;
};

using namespace cvstore;

namespace {

constexpr std::uint8_t kTextType = CV_PT_TEXT;
constexpr std::uint8_t kChoiceType = CV_PT_CHOICE;
// Images ahead whose slots the evaluation fetches while it works on one.
constexpr std::uint32_t kPrefetchDistance = 8;
// Sort kind of an ascending key.
constexpr std::int32_t kAscending = 22;

bool IsMarker(std::uint32_t k) {
    return k >= 0xfffffffdu;
}

// At most one bit set.
bool Single(std::uint64_t mask) {
    return (mask & (mask - 1)) == 0;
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
    std::uint32_t last_any = 0; // effective keyword of the last any-term slot that added plain bits
    std::uint32_t last_not = 0;
    std::uint8_t not_slots = 0; // wraps after 255 not slots of one image
};

// One section's text slots as the group texts of a keyword read them.
struct TextSection {
    const SearchTermList &list;
    const std::uint8_t *groups;
    char *const *texts;
    char16_t *const *wide;
    char16_t *const *patterns;
    CvSearchPattern **compiled;
    std::uint64_t *mask;
    bool all;
    const char *name;
};

// The per-image entries that each context's last evaluation wrote, so that the next evaluation clears
// those rather than every picture's (four arrays of 16 MB at a million pictures, which cost more than the
// search). A context with no record here, or whose arrays moved since, is cleared whole: new contexts,
// and those another unit chained since, which forgets the record. Used under the store lock.
struct WrittenImages {
    const std::int32_t *result_next = nullptr;
    const std::int32_t *untagged_next = nullptr;
    std::vector<std::uint32_t> images;

    bool Matches(const SearchContext &c) const {
        return result_next == c.result_next && untagged_next == c.untagged_next;
    }
};

std::unordered_map<const SearchContext *, WrittenImages> &WrittenImageRecords() {
    static std::unordered_map<const SearchContext *, WrittenImages> records;
    return records;
}

class Evaluation {
public:
    explicit Evaluation(SearchContext &c) : c_(c), limit_(std::min(c.keyword_count, g_kw.count)) {
        // The parameter types, read once: every slot asks for its keyword's.
        types_.resize(limit_);
        for (std::uint32_t k = 0; k < limit_; ++k) {
            const perTreenode *r = Record(k);
            types_[k] = r && !IsTaggedRecord(r) ? r->param_type : 0;
        }
    }

    // The plain walk over every picture: the reference that any shortcut must equal.
    std::uint32_t Run() {
        Begin();
        const std::uint32_t images = Pictures();
        std::uint32_t selected = 0;
        for (std::uint32_t i = 1; i < images; ++i) {
            // The slots of an image lie in a block of their own: fetch a few images ahead.
            if (i + kPrefetchDistance < images)
                __builtin_prefetch(Image(i + kPrefetchDistance).slot_values());
            selected += Visit(i);
        }
        Finish();
        return selected;
    }

    // The same over the listed pictures only (ascending, each below the picture count), which must
    // include every picture that can be selected or counted.
    std::uint32_t RunOver(const std::vector<std::uint32_t> &candidates) {
        Begin();
        std::uint32_t selected = 0;
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            if (j + kPrefetchDistance < candidates.size()) {
                const ImageRecord &ahead = Image(candidates[j + kPrefetchDistance]);
                __builtin_prefetch(&ahead);
                __builtin_prefetch(ahead.slot_values());
            }
            selected += Visit(candidates[j]);
        }
        Finish();
        return selected;
    }

    std::uint32_t Pictures() const { return std::min(c_.image_count, g_side.image_count); }
    const std::vector<std::uint8_t> &Types() const { return types_; }
    std::uint32_t Limit() const { return limit_; }

private:
    void Begin() {
        c_.untagged_tail = 0;
        c_.spare_word_1 = 0;
        c_.result_head = 0;
        c_.spare_word_2 = 0;
        for (std::int32_t *counts : {c_.all_counts, c_.any_counts, c_.not_counts, c_.spare_counts})
            if (counts)
                std::fill(counts, counts + c_.keyword_count, 0);
        status0_ = c_.status ? c_.status[0] : 0;
        no_terms_ = c_.any_terms.count == 0 && c_.all_terms.count == 0 && c_.not_terms.count == 0;
        // One degree of longitude shrinks towards the poles.
        correction_ = c_.gps_latitude != 0.0 ? std::cos((c_.gps_latitude + c_.gps_latitude) * 3.14159 / 360.0) : 1.0;
        ClearImageWords();
    }

    // Brings the per-image arrays back to zero: only the entries the last evaluation wrote where they are
    // known, every entry otherwise. The store writes none of the spare arrays, so once cleared they stay so.
    void ClearImageWords() {
        auto &records = WrittenImageRecords();
        const auto found = records.find(&c_);
        if (found != records.end() && found->second.Matches(c_)) {
            written_.swap(found->second.images);
            records.erase(found);
            c_.result_next[0] = 0;
            c_.untagged_next[0] = 0;
            for (const std::uint32_t i : written_)
                if (i < c_.image_count) {
                    c_.result_next[i] = 0;
                    c_.untagged_next[i] = 0;
                }
            written_.clear();
        } else {
            if (found != records.end())
                records.erase(found);
            for (std::int32_t *words : {c_.result_next, c_.export_numbers, c_.spare_image_words_2, c_.untagged_next})
                std::fill(words, words + c_.image_count, 0);
        }
        // Past a sixteenth of the pictures clearing all of them costs no more than keeping the list; a few
        // thousand entries are kept whatever the count.
        written_limit_ = std::max<std::size_t>(c_.image_count / 16, 4096);
        written_overflow_ = false;
    }

    void NoteWritten(std::uint32_t i) {
        if (written_.size() < written_limit_)
            written_.push_back(i);
        else
            written_overflow_ = true;
    }

    void Finish() {
        if (written_overflow_)
            return;
        WrittenImages &record = WrittenImageRecords()[&c_];
        record.result_next = c_.result_next;
        record.untagged_next = c_.untagged_next;
        record.images.swap(written_);
    }

    // Evaluates one picture, chains it when selected and counts it; 1 when selected.
    std::uint32_t Visit(std::uint32_t i) {
        if (!IsLiveImage(i))
            return 0;
        const ImageRecord &rec = Image(i);
        if (!PassesFilters(i, rec))
            return 0;
        ImageMasks m;
        if (no_terms_)
            m.any = 1;
        // Slot 0 is never a tag: an image with at most one slot carries none.
        if (rec.slot_count <= 1) {
            if (c_.all_terms.group_mask != 1 && (status0_ & CV_SS_ANY)) {
                ++c_.any_counts[0];
                c_.untagged_next[c_.untagged_tail] = static_cast<std::int32_t>(i);
                c_.untagged_tail = static_cast<std::int32_t>(i);
                NoteWritten(i);
            }
        } else {
            for (std::int32_t s = 1; s < rec.slot_count; ++s)
                Slot(rec, s, m);
        }
        const Decision d = Decide(m);
        std::uint32_t selected = 0;
        if (d.any_hit && d.all_ok && !d.not_hit) {
            c_.result_next[i] = c_.result_head;
            c_.result_head = static_cast<std::int32_t>(i);
            selected = 1;
            NoteWritten(i);
        }
        Count(rec, m, d);
        return selected;
    }

    struct Decision {
        bool all_ok, any_hit, not_hit;
    };

    bool PassesFilters(std::uint32_t i, const ImageRecord &rec) const {
        if (rec.episode_date < c_.date_min || rec.episode_date > c_.date_max)
            return false;
        if (c_.gps_radius != 0.0) {
            // An image at (0, 0) has no position and lies outside every circle.
            const ImageLocation at = LocationOf(i);
            if (at.latitude == 0.0 && at.longitude == 0.0)
                return false;
            const double dy = at.latitude - c_.gps_latitude;
            const double dx = at.longitude - c_.gps_longitude;
            if (dy * dy + correction_ * correction_ * dx * dx > c_.gps_radius)
                return false;
        }
        const CV_KWLIST_STRUCT_T &models = c_.model_filter;
        if (models.count > 0 && models.values && rec.model_index >= 0 && rec.model_index < models.count &&
            models.values[rec.model_index] == 0)
            return false;
        return true;
    }

    Decision Decide(const ImageMasks &m) const {
        Decision d{m.all == c_.all_terms.group_mask, m.any != 0, m.not_ != 0};
        const bool q_all_ok = m.q_all == c_.all_qualified_terms.group_mask;
        const bool q_any_ok = m.q_any != 0 || c_.any_qualified_terms.group_mask == 0;
        const bool q_not_hit = m.q_not != 0;
        if (d.all_ok && d.any_hit && !d.not_hit && (!q_any_ok || !q_all_ok || q_not_hit))
            d.not_hit = true;
        return d;
    }

    // The per-keyword counts the search trees show beside each keyword.
    void Count(const ImageRecord &rec, const ImageMasks &m, const Decision &d) {
        if (d.all_ok && !d.not_hit) {
            if (!d.any_hit)
                CountKeywords(rec, c_.any_counts); // these would join the result with the keyword as any term
            else if (Single(m.any) && m.last_any != 0 && m.last_any < c_.keyword_count)
                ++c_.any_counts[m.last_any];
        }
        if (d.any_hit && !d.not_hit && !d.all_ok && Single(m.all ^ c_.all_terms.group_mask)) {
            // The image misses exactly one all group: count it for that group's keywords.
            const SearchTermList &all = c_.all_terms;
            for (std::uint32_t e = all.count; e-- > 0;) {
                const auto k = static_cast<std::uint32_t>(all.keywords[e]);
                if (k < c_.keyword_count && (m.all | (std::uint64_t{1} << (all.groups[e] & 63))) == all.group_mask)
                    ++c_.all_counts[k];
            }
        }
        if (d.any_hit && d.all_ok) {
            if (!d.not_hit)
                CountKeywords(rec, c_.all_counts);
            else if (m.not_slots != 0 && Single(m.not_) && m.last_not < c_.keyword_count)
                ++c_.not_counts[m.last_not];
        }
    }

    // Adds 1 to the count of every distinct keyword the image carries; a choice slot counts its chosen
    // keyword, or itself when nothing is chosen.
    void CountKeywords(const ImageRecord &rec, std::int32_t *counts) {
        const auto counted = [&](std::int32_t s) -> std::uint32_t {
            std::uint32_t k = rec.slot_keywords()[s];
            if (IsMarker(k) || k >= limit_)
                return 0;
            if (types_[k] == kChoiceType) {
                const auto chosen = static_cast<std::uint32_t>(rec.slot_values()[s]);
                if (chosen != 0 && chosen < limit_)
                    k = chosen;
            }
            return k;
        };
        for (std::int32_t s = 1; s < rec.slot_count; ++s) {
            const std::uint32_t k = counted(s);
            if (k != 0 && !c_.count_marks[k]) {
                c_.count_marks[k] = 1;
                ++counts[k];
            }
        }
        for (std::int32_t s = 1; s < rec.slot_count; ++s)
            c_.count_marks[counted(s)] = 0;
    }

    void Slot(const ImageRecord &rec, std::int32_t s, ImageMasks &m) {
        std::uint32_t k = rec.slot_keywords()[s];
        if (IsMarker(k) || k >= limit_)
            return;
        if (types_[k] == kChoiceType) {
            k = static_cast<std::uint32_t>(rec.slot_values()[s]);
            if (k == 0 || k >= limit_)
                return;
        }
        const std::uint32_t status = c_.status[k];
        if ((status & CV_SS_QUALIFIED) && !Qualified(rec, s, k, m))
            return;
        if (!(status & CV_KS_ENABLED)) {
            Accumulate(k, status, m);
            return;
        }
        const char *text = ResidentText(rec.slot_values()[s]);
        if (text) {
            // A keyword 0 stands for a vocabulary that is not loaded: its text search does not apply.
            const bool names = k != 0 &&
                               (static_cast<std::int32_t>(k) == c_.pathsegment_keyword ||
                                static_cast<std::int32_t>(k) == c_.filetitle_keyword) &&
                               (c_.search_flags & 1);
            const bool values = types_[k] == kTextType && (c_.search_flags & 2);
            if (names || values)
                FreeText(text, m);
        }
        // Values in the string vault end no slot here: the text tests below pass over them, and the
        // keyword's own bits count like any other's.
        if (!(status & CV_SS_TEXT_CONSTRAINT))
            Accumulate(k, status, m);
        else if (types_[k] == kTextType)
            Constrain(k, text, m);
        else
            ConstrainValue(k, rec.slot_values()[s], m);
    }

    // A qualified term counts only where it hangs below another tag of the image. False when the slot
    // contributes nothing at all.
    bool Qualified(const ImageRecord &rec, std::int32_t s, std::uint32_t k, ImageMasks &m) {
        std::int32_t at = s;
        for (std::int32_t steps = 0; steps < rec.slot_count; ++steps) {
            const std::int32_t parent = rec.slot_parents()[at];
            if (parent <= 0 || parent >= rec.slot_count)
                return false;
            const std::uint32_t own = rec.slot_keywords()[at];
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

    void Accumulate(std::uint32_t k, std::uint32_t status, ImageMasks &m) {
        m.all |= static_cast<std::uint32_t>(c_.all_terms.keyword_masks[k]);
        m.not_ |= static_cast<std::uint32_t>(c_.not_terms.keyword_masks[k]);
        m.any |= static_cast<std::uint32_t>(c_.any_terms.keyword_masks[k]);
        if (status & CV_SS_ANY)
            m.last_any = k;
        if (status & CV_SS_NOT) {
            ++m.not_slots;
            m.last_not = k;
        }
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

    // Any before all before not, as the group texts of a keyword are read.
    std::array<TextSection, 3> Sections(ImageMasks &m) const {
        return {{{c_.any_terms, c_.any_group, c_.any_text, c_.any_wide, c_.any_pattern, c_.any_compiled, &m.any, false,
                  "any"},
                 {c_.all_terms, c_.all_group, c_.all_text, c_.all_wide, c_.all_pattern, c_.all_compiled, &m.all, true,
                  "all"},
                 {c_.not_terms, c_.not_group, c_.not_text, c_.not_wide, c_.not_pattern, c_.not_compiled, &m.not_, false,
                  "not"}}};
    }

    // The group texts of a text keyword, for a resident value: in every section that holds the keyword,
    // its pattern and character set; then the exact text of the first such section. Each section's hit is
    // its own: a hit in the any section must not carry into the not section.
    void Constrain(std::uint32_t k, const char *value, ImageMasks &m) const {
        if (!value)
            return;
        std::u16string wide_value;
        bool converted = false;
        for (const TextSection &section : Sections(m)) {
            const std::int32_t bits = section.list.keyword_masks[k];
            const std::uint8_t g = section.groups[k];
            if (bits == 0 || g >= CV_SEARCH_SLOTS || (!section.patterns[g] && !section.wide[g]))
                continue;
            bool hit = false;
            if (section.patterns[g]) {
                // The pattern text is converted only while the slot has no compiled form yet.
                const std::string pattern =
                    section.compiled[g] ? std::string() : cvplat::Utf16ToUtf8(section.patterns[g]);
                hit = CvDb_MatchSearchPattern(pattern.c_str(), value, &section.compiled[g], section.name, g);
                // In the all section a pattern and a character set of one slot must both hold.
                if (section.all && !hit)
                    continue;
            }
            if (section.wide[g]) {
                if (!converted) {
                    wide_value = cvplat::Utf8ToUtf16(value);
                    converted = true;
                }
                const std::u16string_view set(section.wide[g]);
                if (section.all)
                    hit = std::all_of(set.begin(), set.end(),
                                      [&](char16_t ch) { return wide_value.find(ch) != std::u16string::npos; });
                else if (!hit)
                    hit = std::any_of(wide_value.begin(), wide_value.end(),
                                      [&](char16_t ch) { return set.find(ch) != std::u16string_view::npos; });
            }
            if (hit)
                *section.mask |= static_cast<std::uint32_t>(bits);
        }
        CompareNarrow(k, value, m);
    }

    // A constraint on a value that is not a text tests the value's text form as a text value is tested:
    // a pattern over the values in a range of numbers constrains them too.
    void ConstrainValue(std::uint32_t k, std::uint64_t value, ImageMasks &m) const {
        const perTreenode *r = Record(k);
        char text[512] = {};
        CvDbu_MakeParamToString(types_[k], r && !IsTaggedRecord(r) ? r->data_type : 0, value, text, sizeof text);
        Constrain(k, text, m);
    }

    // The exact narrow text of the first section that holds the keyword.
    void CompareNarrow(std::uint32_t k, const char *value, ImageMasks &m) const {
        for (const TextSection &section : Sections(m)) {
            const std::int32_t bits = section.list.keyword_masks[k];
            if (bits == 0)
                continue;
            const std::uint8_t g = section.groups[k];
            if (g < CV_SEARCH_SLOTS && section.texts[g] && std::strcmp(section.texts[g], value) == 0)
                *section.mask |= static_cast<std::uint32_t>(bits);
            return;
        }
    }

    SearchContext &c_;
    const std::uint32_t limit_;
    std::vector<std::uint8_t> types_;
    double correction_ = 1.0;
    std::uint32_t status0_ = 0;
    bool no_terms_ = false;
    std::vector<std::uint32_t> written_;
    std::size_t written_limit_ = 0;
    bool written_overflow_ = false;
};

bool Usable(const SearchContext *c) {
    return c && c->status && c->result_next && c->untagged_next && c->any_terms.keyword_masks;
}

} // namespace

void CvDb_ReleaseSearchPattern(CvSearchPattern *&compiled) {
    delete compiled;
    compiled = nullptr;
}

bool CvDb_MatchSearchPattern(const char *pattern, const char *value, CvSearchPattern **compiled, const char *section,
                             std::int32_t slot) {
    if (!value || !compiled || (!*compiled && !pattern))
        return false;
    const auto fail = [&](const char *what, const std::exception &e) {
        DebugLog(2, "hash",
                 std::string("Search pattern of the ") + section + " section, slot " + std::to_string(slot) + ", " +
                     what + ": " + e.what() + "\n");
        (*compiled)->failed = true;
        return false;
    };
    if (!*compiled) {
        *compiled = new CvSearchPattern;
        try {
            (*compiled)->expression.assign(pattern, boost::regex::perl);
        } catch (const std::exception &e) {
            return fail("does not compile", e);
        }
    }
    if ((*compiled)->failed)
        return false;
    // The matcher's complexity and stack limits stay in force: a hostile pattern from a shared vocabulary
    // ends its own search, not the program's.
    try {
        return boost::regex_search(value, (*compiled)->expression);
    } catch (const std::exception &e) {
        return fail("gave up", e);
    }
}

int32_t CvDb_SearchPatternFailed(const SearchContext *ctx) {
    if (!ctx)
        return 0;
    StoreGuard lock(StoreMutex());
    const struct {
        CvSearchPattern *const *compiled;
        std::uint64_t groups;
    } sections[] = {
        {ctx->all_compiled, ctx->all_terms.group_mask | ctx->all_qualified_terms.group_mask},
        {ctx->any_compiled, ctx->any_terms.group_mask | ctx->any_qualified_terms.group_mask},
        {ctx->not_compiled, ctx->not_terms.group_mask | ctx->not_qualified_terms.group_mask},
    };
    // A slot whose group no term uses any more was not evaluated: its old failure does not count.
    for (const auto &section : sections)
        for (std::int32_t slot = 1; slot < CV_SEARCH_SLOTS; ++slot)
            if (const CvSearchPattern *compiled = section.compiled[slot];
                compiled && compiled->failed && (section.groups & (std::uint64_t{1} << slot)))
                return 1;
    return 0;
}

SearchContext *CvDb_PrepareSearchGroupMasks(SearchContext *ctx) {
    if (!ctx)
        return ctx;
    SearchContext &c = *ctx;
    std::vector<std::uint32_t> pending;
    const std::uint32_t limit = std::min(c.keyword_count, g_kw.count);
    PrepareList(c.any_terms, limit, 0, pending);
    PrepareList(c.any_qualified_terms, limit, 0, pending);
    PrepareList(c.all_terms, limit, 1, pending);
    PrepareList(c.all_qualified_terms, limit, 1, pending);
    PrepareList(c.not_terms, limit, 1, pending);
    PrepareList(c.not_qualified_terms, limit, 1, pending);
    return ctx;
}

void CvDb_ForgetEvaluatedImages(const SearchContext *ctx) {
    StoreGuard lock(StoreMutex());
    WrittenImageRecords().erase(ctx);
}

uint32_t CvDb_ConstrainDataBase(SearchContext *ctx) {
    if (!Usable(ctx))
        return 0;
    Evaluation evaluation(*ctx);
    std::vector<std::uint32_t> candidates;
    if (CvDb_SearchCandidates(*ctx, evaluation.Limit(), evaluation.Types(), evaluation.Pictures(), candidates))
        return evaluation.RunOver(candidates);
    return evaluation.Run();
}

std::uint32_t CvDb_ConstrainDataBaseByWalk(SearchContext *ctx) {
    if (!Usable(ctx))
        return 0;
    return Evaluation(*ctx).Run();
}

void CvDbE_DoSearch(SearchContext **ctx) {
    if (!ctx || !Usable(*ctx))
        return;
    SearchContext &c = **ctx;
    StoreGuard lock(StoreMutex());
    CvDb_PrepareSearchGroupMasks(&c);
    // Results come in capture-date order. A search run again keeps its one date key rather than adding
    // another; without the EXIF vocabulary the keyword is 0, which takes the first key away.
    const auto captured = static_cast<std::int32_t>(LookUpDateKeywords().date_time_original);
    if (c.sort_count == 0 || captured == 0 || c.sortable_keywords[0] != captured)
        CvDbu_ModifySortStructures(kAscending, 0, captured, &c);
    c.match_count = CvDb_ConstrainDataBase(&c);
    CvDbE_SortSearchResults(c.match_count, &c);
}

void CvDbu_PropagateRangeCounts(uint32_t, uint32_t) {}
