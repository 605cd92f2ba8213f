// Position-based scanners over the text of an XML start tag, the prefix bindings of a document, and the
// finders that place a value read from XML in an image's tag list or in a tree control.
#include "cvstore/attribute_scan.h"
#include "cvplatform/tree_ctrl.h"
#include "tables/store_state.h"
#include "catalogue/vault_internal.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// The start tag as a bounded text: reads past either end give the terminating zero.
class TagText {
public:
    explicit TagText(const char *text) : text_(text ? std::string_view(text) : std::string_view()) {}

    char At(std::int64_t i) const {
        return i >= 0 && static_cast<std::size_t>(i) < text_.size() ? text_[static_cast<std::size_t>(i)] : '\0';
    }
    std::int32_t Size() const { return static_cast<std::int32_t>(text_.size()); }
    bool Within(std::int64_t i) const { return i >= 0 && i <= static_cast<std::int64_t>(text_.size()); }

    // The first position from `from` whose character is in the set, or the size.
    std::int32_t FindAny(std::int32_t from, std::string_view set) const {
        std::int32_t i = from;
        while (i < Size() && set.find(At(i)) == std::string_view::npos)
            ++i;
        return i;
    }
    // The first position from `from` holding c, or -1.
    std::int32_t Find(std::int32_t from, char c) const {
        for (std::int32_t i = from; i < Size(); ++i)
            if (At(i) == c)
                return i;
        return -1;
    }

private:
    std::string_view text_;
};

constexpr std::string_view kWhite = " \t\r\n";
constexpr std::string_view kTokenEnd = " \t\r\n/>";

bool IsWhite(char c) {
    return c != '\0' && kWhite.find(c) != std::string_view::npos;
}
bool EndsToken(char c) {
    return c != '\0' && kTokenEnd.find(c) != std::string_view::npos;
}
bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

std::int32_t SkipQuoted(const TagText &t, std::int32_t start) {
    std::int32_t i = start;
    while (i < t.Size()) {
        const char c = t.At(i);
        if (IsQuote(c)) {
            const std::int32_t close = t.Find(i + 1, c);
            if (close < 0)
                break;
            i = close + 1;
        } else if (EndsToken(c)) {
            return i;
        } else {
            ++i;
        }
    }
    return -t.Size();
}

bool IsListBag(std::uint8_t bag_type) {
    return bag_type != 0 && bag_type != 1;
}

bool SameText(const char *value_text, std::uint64_t stored) {
    std::string text;
    if (stored & 1) {
        if (!ReadVaultText(stored, text))
            return false;
    } else {
        text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(stored));
    }
    return value_text && text == value_text;
}

void CollectLeaves(CTreeCtrl &tree, HTREEITEM item, std::vector<HTREEITEM> &leaves) {
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
        if (tree.GetChildItem(child))
            CollectLeaves(tree, child, leaves);
        else
            leaves.push_back(child);
    }
}

} // namespace

int32_t CvDb_SpanToDelimiter(const char *text, int32_t start, const char *delimiters) {
    const TagText t(text);
    if (!t.Within(start))
        return 0;
    return t.FindAny(start, delimiters ? delimiters : "") - start;
}

uint32_t CvDb_FindPrefixBinding(const char *prefix, int32_t length, CV_PREFIX_URILIST_STRUCT_T *list, int32_t *minor) {
    if (!prefix || length < 0 || !list || !list->first)
        return 0;
    const std::string_view wanted(prefix, static_cast<std::size_t>(length));
    // The newest binding of a prefix hides the older ones.
    for (std::int32_t i = list->count - 1; i >= 0; --i) {
        const char *bound = reinterpret_cast<const char *>(list->first[i]);
        if (bound && wanted == bound) {
            if (minor && list->third)
                *minor = static_cast<std::int32_t>(list->third[i]);
            return list->second ? static_cast<std::uint32_t>(list->second[i]) : 0;
        }
    }
    return 0;
}

int32_t CvDb_ScanXmlAttribute(int32_t /*unused1*/, const char *text, int32_t position, int32_t /*unused2*/,
                              int32_t *prefix_length, int32_t *name_length, int32_t *quote_position, int32_t *end) {
    const TagText t(text);
    if (!t.Within(position))
        return -position;
    const std::int32_t stop = t.FindAny(position, ":= \t\r\n/>");
    std::int32_t equals;
    std::int32_t prefix = 0;
    std::int32_t name;
    if (t.At(stop) == ':') {
        prefix = stop - position;
        equals = t.FindAny(stop + 1, "= \t\r\n/>");
        if (t.At(equals) != '=')
            return -equals;
        name = equals - (stop + 1);
    } else if (t.At(stop) == '=') {
        equals = stop;
        name = stop - position;
    } else {
        return -stop;
    }
    const char quote = t.At(equals + 1);
    if (!IsQuote(quote))
        return -(equals + 1);
    const std::int32_t close = t.Find(equals + 2, quote);
    if (close < 0)
        return -t.Size();
    if (prefix_length)
        *prefix_length = prefix;
    if (name_length)
        *name_length = name;
    if (quote_position)
        *quote_position = equals + 1;
    if (end)
        *end = close - 1;
    return close + 1;
}

int32_t CvDb_SkipQuotedToken(const char *text, int32_t start) {
    const TagText t(text);
    if (!t.Within(start))
        return -t.Size();
    return SkipQuoted(t, start);
}

int32_t CvDb_CheckAttributeValue(const char *text, int32_t start) {
    const TagText t(text);
    if (!t.Within(start))
        return -t.Size();
    std::int32_t at = start;
    for (;;) {
        const std::int32_t end = SkipQuoted(t, at);
        if (end < 0 || t.At(end) == '/' || t.At(end) == '>')
            return end;
        std::int32_t open = -1;
        for (std::int32_t i = start; i < end && open < 0; ++i)
            if (IsQuote(t.At(i)))
                open = i;
        if (open < 0) {
            at = CvDb_SkipWhiteSpace(text, end);
            if (at == 0)
                return -t.Size();
            continue;
        }
        for (std::int32_t i = open + 1; i < end; ++i) {
            const char c = t.At(i);
            if (c == '\r' || c == '\n')
                return -start;
            if (c == t.At(open))
                return EndsToken(t.At(i + 1)) ? end : -end;
        }
        return end;
    }
}

int32_t CvDb_SkipWhiteSpace(const char *text, int32_t position) {
    const TagText t(text);
    if (!t.Within(position))
        return 0;
    std::int32_t i = position;
    while (IsWhite(t.At(i)))
        ++i;
    return i < t.Size() ? i : 0;
}

int32_t CvDb_CompareSlotValue(const char *value_text, uint32_t value_low, uint32_t value_high, perTreenode *parameter,
                              uint32_t keyword, int32_t /*unused*/, CV_TAGS_T *tags, int32_t *count,
                              int32_t occurrence) {
    if (!parameter || !tags || !tags->node || !tags->index || !tags->value || tags->count > tags->capacity)
        return 0;
    const auto holds = [&](std::uint32_t i) {
        return tags->node[i] == parameter->keyword && tags->index[i] == keyword;
    };
    const bool by_rank = occurrence != 0 && count != nullptr;
    // The rank of an entry is its place among the matching entries in list order, from 1.
    std::int32_t rank = 0;
    if (by_rank)
        for (std::uint32_t i = 1; i < tags->count; ++i)
            rank += holds(i) ? 1 : 0;
    const std::uint64_t value = (std::uint64_t{value_high} << 32) | value_low;
    for (std::uint32_t i = tags->count; i-- > 1;) {
        if (!holds(i))
            continue;
        if (by_rank && rank-- != *count)
            continue;
        const std::uint64_t stored = tags->value[i];
        if (IsListBag(parameter->bag_type) && stored == 0)
            return -static_cast<std::int32_t>(i);
        const std::uint8_t type = parameter->param_type;
        if (type == 0)
            continue;
        if (type == 4 && stored != 0)
            return SameText(value_text, stored) ? 2 : 1;
        if (type == 14 && stored != 0)
            return 0;
        if (parameter->data_type == 3 || parameter->data_type == 8)
            return (stored & 0xFFFF) == (value_low & 0xFFFF) ? 2 : 1;
        return stored == value ? 2 : 1;
    }
    return 0;
}

int32_t CvDb_FindLeafItemByText(void * /*parse_state*/, CTreeCtrl *tree, HTREEITEM item, const char16_t *text,
                                perTreenode * /*record*/, HTREEITEM *found, HTREEITEM *found_parent) {
    if (!tree || !item || !text)
        return 0;
    auto guard = tree->Lock();
    std::vector<HTREEITEM> leaves;
    CollectLeaves(*tree, item, leaves);
    for (HTREEITEM leaf : leaves)
        if (tree->GetItemText(leaf) == text) {
            if (found)
                *found = leaf;
            if (found_parent)
                *found_parent = item;
            return 3;
        }
    return 0;
}

int32_t CvDb_EquivalentHasSlot(uint32_t keyword, int32_t /*unused*/, int32_t slot) {
    if (keyword == 0 || keyword >= g_kw.count || slot < 0 || slot >= CV_TREE_SLOTS)
        return 0;
    const perTreenode *r = Record(keyword);
    if (!r)
        return 0;
    if (r->tree_items[slot])
        return 2;
    std::uint32_t x = r->equivalence_link;
    for (std::uint32_t steps = 0; x != 0 && x != keyword && x < g_kw.count && steps < g_kw.count; ++steps) {
        const perTreenode *member = Record(x);
        if (!member)
            break;
        if (g_kw.parents[x] == g_kw.parents[keyword] && member->tree_items[slot])
            return 1;
        x = member->equivalence_link;
    }
    return 0;
}
