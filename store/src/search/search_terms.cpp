// Putting terms into a search context: keyword terms of the all, any and not sections (plain or
// qualified, in numbered groups) and the narrow texts, character sets and patterns of a section's group
// slots.
#include "cvmarkup/memory.h"
#include "cvstore/search_context.h"
#include "graph/graph_internal.h"
#include "search/search_internal.h"
#include "tables/store_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

// Fills a search context with terms and the texts that go with them. CvDbE_AugmentSearch adds,
// removes or toggles a keyword together with its equivalence ring, keeping the section's term
// list, the status bits and the group arrays in step. The CvDb_AddSearchString functions store a
// copy of a text or pattern in a slot, and the slot number is also the group number of the terms
// it constrains. They mark just the terms already in the plain list, so terms have to be added
// before their texts. Groups are tracked as bits of a 32-bit mask, hence the limit of 31; group 0
// means none.
constexpr std::int32_t kLastGroup = 31;

// Where a section keeps its data. The pointers lead into the context, and plain_group is indexed
// by keyword.
struct Section {
    std::uint32_t mask;
    SearchTermList *plain;
    SearchTermList *qualified;
    std::uint8_t *plain_group;
};

// Section codes: 1 all, 2 any, 3 not.
bool SectionOf(SearchContext &c, std::int32_t code, Section &out) {
    switch (code) {
    case 1:
        out = {CV_SS_ALL, &c.all_terms, &c.all_qualified_terms, c.all_group};
        return true;
    case 2:
        out = {CV_SS_ANY, &c.any_terms, &c.any_qualified_terms, c.any_group};
        return true;
    case 3:
        out = {CV_SS_NOT, &c.not_terms, &c.not_qualified_terms, c.not_group};
        return true;
    default:
        return false;
    }
}

std::int32_t FindEntry(const SearchTermList &list, std::uint32_t keyword) {
    // Returns the position, or -1 if the keyword isn't listed.
    for (std::uint32_t i = 0; i < list.count; ++i)
        if (static_cast<std::uint32_t>(list.keywords[i]) == keyword)
            return static_cast<std::int32_t>(i);
    return -1;
}

void Grow(SearchTermList &list) {
    if (list.count < list.capacity)
        return;
    // Grows from 0 to 64, then 160, then 304. Both arrays are enlarged before the new capacity is
    // recorded, because an entry uses the same index in each.
    const std::uint32_t capacity = list.capacity + list.capacity / 2 + 64;
    GrowArray(list.keywords, capacity, "sab1", "search terms");
    GrowArray(list.groups, capacity, "sab1", "search terms");
    list.capacity = capacity;
}

void RemoveEntry(SearchTermList &list, std::uint32_t keyword) {
    const std::int32_t at = FindEntry(list, keyword);
    if (at < 0)
        return;
    // Later entries move down by one, so the remaining terms keep their order. One removal is
    // enough, since CvDb_AppendSearchTerm refuses duplicates.
    for (std::uint32_t i = static_cast<std::uint32_t>(at) + 1; i < list.count; ++i) {
        list.keywords[i - 1] = list.keywords[i];
        list.groups[i - 1] = list.groups[i];
    }
    --list.count;
}

std::uint32_t GroupsOf(const SearchTermList &list) {
    // Groups 1, 1 and 3 give the mask 10, bits 1 and 3. Groups above 31 are left out, as shifting
    // a 32-bit value that far is undefined.
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < list.count; ++i)
        if (list.groups[i] <= kLastGroup)
            used |= std::uint32_t{1} << list.groups[i];
    return used;
}

// The keywords of the node's equivalence ring, the node's own first; a null or tagged node stands for
// the keyword alone.
std::vector<std::uint32_t> RingOf(const perTreenode *node, std::int32_t keyword) {
    if (!node || IsTaggedRecord(node))
        return {static_cast<std::uint32_t>(keyword)};
    StoreGuard lock(StoreMutex());
    std::vector<std::uint32_t> ring{node->keyword};
    // The ring ends when the links return to the start, reach 0 or leave the keyword table. The
    // size test stops links that circle without coming back to the start.
    for (std::uint32_t x = node->equivalence_link; x != 0 && x != node->keyword && x < g_kw.count;) {
        if (ring.size() > g_kw.count)
            break;
        ring.push_back(x);
        // The member was added before its record is looked at, so one with a null or tagged record
        // is still in the result, but nothing behind it is.
        const perTreenode *member = Record(x);
        if (!member || IsTaggedRecord(member))
            break;
        x = member->equivalence_link;
    }
    return ring;
}

// The text slots of one section (kind 1 all, 2 any, 3 not) and its plain term list. False for another
// kind or a slot outside 0 to 31.
struct TextSlots {
    // Arrays of the context, indexed by slot; the list serves MarkGroup.
    char **text;
    std::int32_t *length;
    char16_t **wide;
    char16_t **pattern;
    CvSearchPattern **compiled;
    SearchTermList *list;
};

bool SlotsOf(SearchContext &c, std::int32_t kind, std::int32_t slot, TextSlots &out) {
    // On false the output is left as it was, so callers must not use it.
    if (slot < 0 || slot >= CV_SEARCH_SLOTS)
        return false;
    switch (kind) {
    case 1:
        out = {c.all_text, c.all_text_length, c.all_wide, c.all_pattern, c.all_compiled, &c.all_terms};
        return true;
    case 2:
        out = {c.any_text, c.any_text_length, c.any_wide, c.any_pattern, c.any_compiled, &c.any_terms};
        return true;
    case 3:
        out = {c.not_text, c.not_text_length, c.not_wide, c.not_pattern, c.not_compiled, &c.not_terms};
        return true;
    default:
        return false;
    }
}

// A tagged, terminated copy of length units of text.
template <typename Char> Char *CopyText(const Char *text, std::size_t length) {
    // The length is in units of Char and the size covers one more. That last unit isn't written
    // here, so the terminator comes from the zero-filled block.
    auto *copy = static_cast<Char *>(CvMarkup_Calloc(static_cast<std::int32_t>(length + 1), sizeof(Char), "spsc"));
    std::copy_n(text, length, copy);
    return copy;
}

// Sets the bits in the status of every keyword the plain list holds in the group.
void MarkGroup(SearchContext &c, const SearchTermList &list, std::int32_t group, std::uint32_t bits) {
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const auto k = static_cast<std::uint32_t>(list.keywords[i]);
        if (list.groups[i] == group && k < c.keyword_count)
            c.status[k] |= bits;
    }
}

} // namespace

std::int32_t CvDb_LowestFreeGroup(std::uint32_t used) {
    // With groups 1 and 2 in use the mask is 6 and the result is 3. Bit 0 is not looked at, and 0
    // is returned when 1 to 31 are all taken.
    for (std::int32_t g = 1; g <= kLastGroup; ++g)
        if (!(used & (std::uint32_t{1} << g)))
            return g;
    return 0;
}

void CvDb_UsedSearchGroups(const SearchContext &ctx, std::uint32_t used[6]) {
    // The six results follow this order: any, all, not for plain terms, then the same for
    // qualified ones. Both tables must keep it, as one index serves them and the output.
    const SearchTermList *lists[6] = {&ctx.any_terms,           &ctx.all_terms,           &ctx.not_terms,
                                      &ctx.any_qualified_terms, &ctx.all_qualified_terms, &ctx.not_qualified_terms};
    const std::uint8_t *groups[6] = {ctx.any_group,           ctx.all_group,           ctx.not_group,
                                     ctx.any_qualified_group, ctx.all_qualified_group, ctx.not_qualified_group};
    for (int s = 0; s < 6; ++s) {
        // Overwrites the caller's value, then adds the groups found in the per-keyword array. An
        // array may be null, and a 0 in it means no group.
        used[s] = GroupsOf(*lists[s]);
        for (std::uint32_t k = 1; groups[s] && k < ctx.keyword_count; ++k)
            if (groups[s][k] != 0 && groups[s][k] <= kLastGroup)
                used[s] |= std::uint32_t{1} << groups[s][k];
    }
}

void CvDb_AppendSearchTerm(SearchTermList &list, std::uint32_t keyword, std::int32_t group) {
    // A keyword already listed keeps its entry and its group. The group isn't range-checked here
    // and is stored in one byte.
    if (FindEntry(list, keyword) >= 0)
        return;
    Grow(list);
    list.keywords[list.count] = static_cast<std::int32_t>(keyword);
    list.groups[list.count] = static_cast<std::uint8_t>(group);
    ++list.count;
}

void CvDb_AddSearchString(const char *text, const char *, int32_t kind, SearchContext *ctx, int32_t slot,
                          int32_t mark) {
    TextSlots t{};
    if (!text || !ctx || !SlotsOf(*ctx, kind, slot, t))
        return;
    const std::size_t length = std::strlen(text);
    // Copied before the old text is freed, so passing the slot's current text works too.
    char *copy = CopyText(text, length);
    CvMarkupFree(t.text[slot]);
    t.text[slot] = copy;
    t.length[slot] = static_cast<std::int32_t>(length);
    // With mark 0 the text is stored but no term's status changes.
    if (mark)
        MarkGroup(*ctx, *t.list, slot, CV_SS_TEXT_CONSTRAINT);
}

void CvDb_AddSearchString2(const char16_t *text, int32_t kind, SearchContext *ctx, int32_t slot) {
    TextSlots t{};
    if (!text || !ctx || !SlotsOf(*ctx, kind, slot, t))
        return;
    // Unlike the narrow form, this keeps no length and marks the group's terms without being
    // asked.
    char16_t *copy = CopyText(text, std::char_traits<char16_t>::length(text));
    CvMarkupFree(t.wide[slot]);
    t.wide[slot] = copy;
    MarkGroup(*ctx, *t.list, slot, CV_SS_TEXT_CONSTRAINT | CV_SS_WIDE_TEXT);
}

void CvDb_AddSearchStringRe(const char16_t *pattern, int32_t kind, SearchContext *ctx, int32_t slot) {
    TextSlots t{};
    if (!pattern || !ctx || !SlotsOf(*ctx, kind, slot, t))
        return;
    // The new pattern replaces the slot's old one, and the compiled form made from the old one has
    // to go with it.
    char16_t *copy = CopyText(pattern, std::char_traits<char16_t>::length(pattern));
    CvMarkupFree(t.pattern[slot]);
    // The next evaluation compiles the new pattern.
    CvDb_ReleaseSearchPattern(t.compiled[slot]);
    t.pattern[slot] = copy;
    MarkGroup(*ctx, *t.list, slot, CV_SS_TEXT_CONSTRAINT | CV_SS_PATTERN);
}

void CvDbE_AugmentSearch(perTreenode *node, int32_t keyword, SearchContext *ctx, int32_t *group, int32_t qualified,
                         int32_t section, int32_t operation, int32_t *result) {
    // Stays 1 when the arguments are rejected or the operation is unknown. Otherwise the last ring
    // member handled decides: 1 after an add, 0 after a removal or a refused add.
    std::int32_t outcome = 1;
    Section s{};
    if (ctx && group && ctx->status && SectionOf(*ctx, section, s)) {
        SearchTermList &list = qualified ? *s.qualified : *s.plain;
        // Group 0 asks for a new one, and the choice is written back so that the caller can put
        // further terms in the same group. Just the list being changed is searched; if it has no
        // free group, the value stays 0 and adds are refused below.
        if (*group == 0)
            *group = CvDb_LowestFreeGroup(GroupsOf(list));
        const std::int32_t g = *group;
        for (const std::uint32_t k : RingOf(node, keyword)) {
            if (k >= ctx->keyword_count)
                continue;
            // Operation 1 adds, 0 removes and 2 toggles each ring member by its own status. With
            // ring {5, 9} and only 5 in the section, toggling removes 5 and adds 9.
            bool add = false;
            if (operation == 1)
                add = true;
            else if (operation == 2)
                add = !(ctx->status[k] & s.mask);
            else if (operation != 0)
                continue;
            // Groups run from 1 to 31: an add without one (all taken, or the caller's above 31) is refused.
            if (add && (g < 1 || g > kLastGroup)) {
                outcome = 0;
                continue;
            }
            if (!qualified) {
                if (add) {
                    // Keyword 0 goes into the list but gets no status bit or group entry.
                    if (k != 0) {
                        ctx->status[k] |= s.mask;
                        s.plain_group[k] = static_cast<std::uint8_t>(g);
                    }
                    CvDb_AppendSearchTerm(list, k, g);
                    outcome = 1;
                } else {
                    RemoveEntry(list, k);
                    ctx->status[k] &= ~s.mask;
                    s.plain_group[k] = 0;
                    outcome = 0;
                }
            } else if (add) {
                // The qualified bit comes on top of the section's bit, so a toggle sees plain and
                // qualified terms of a section alike.
                ctx->status[k] |= s.mask | CV_SS_QUALIFIED;
                (section == 1   ? ctx->all_qualified_group
                 : section == 2 ? ctx->any_qualified_group
                                : ctx->not_qualified_group)[k] = static_cast<std::uint8_t>(g);
                CvDb_AppendSearchTerm(list, k, g);
                outcome = 1;
            } else {
                RemoveEntry(list, k);
                // Clears the keyword's bits and qualified groups for all three sections at once,
                // whereas removing a plain term clears just the bit of its own section.
                ctx->status[k] &= ~std::uint32_t{CV_SS_ANY | CV_SS_ALL | CV_SS_NOT | CV_SS_QUALIFIED};
                ctx->any_qualified_group[k] = 0;
                ctx->all_qualified_group[k] = 0;
                ctx->not_qualified_group[k] = 0;
                outcome = 0;
            }
        }
    }
    if (result)
        *result = outcome;
}
