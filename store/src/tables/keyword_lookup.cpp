// Looking a keyword up by name: under a parent (also through parameter nodes and folders), in the same
// namespace, the next keyword of the same name, or any keyword of the name.
#include "cvstore/keyword_names.h"
#include "tables/store_state.h"

#include <array>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// Names of the string-property children, which are only ever found directly under their keyword.
constexpr std::array<std::string_view, 6> kStringProperties = {
    "friendly_name", "help_string", "tool_tip", "TAP_prompt", "synonym_list", "recommended_translation"};

bool IsStringPropertyName(std::string_view name) {
    for (std::string_view p : kStringProperties)
        if (p == name)
            return true;
    return false;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

bool CompartmentMatches(std::uint32_t x, std::uint32_t compartment) {
    const perTreenode *r = Record(x);
    return compartment == 0 || !r || r->compartment == compartment;
}

// Whether the walk over parent's children would reach x: a direct child, or with a record filter one below
// content children (nodes with records that are neither tabs nor buttons, and not dead).
bool ReachedFromParent(std::uint32_t x, std::uint32_t parent, std::uint32_t record_filter) {
    std::uint32_t a = g_kw.parents[x];
    for (std::uint32_t steps = 0; steps < g_kw.count; ++steps) {
        if (a == parent)
            return true;
        const perTreenode *r = Record(a);
        if (record_filter == 0 || !r || IsDead(a) || CvIsTabOrButtonKind(r->node_type) || g_kw.parents[a] == a)
            return false;
        a = g_kw.parents[a];
    }
    return false;
}

// Short names are looked up among the parent's children in sibling order, depth first into content
// children when a record filter is given. The name index gives the candidates; only where several qualify
// does their order among the siblings decide, and the children are walked.
std::uint32_t FindAmongChildren(std::string_view name, std::uint32_t parent, std::uint32_t compartment,
                                std::uint32_t record_filter) {
    const auto matches = [&](std::uint32_t x) {
        return !IsDead(x) && NameOf(x) == name && CompartmentMatches(x, compartment);
    };
    // The top level holds the namespace roots, whose parents are themselves: few, and walked.
    if (parent != 0) {
        const std::vector<std::uint32_t> *namesakes = NamesakesOf(name);
        std::uint32_t candidate = 0;
        std::size_t candidates = 0;
        for (std::size_t i = 0; namesakes && i < namesakes->size() && candidates < 2; ++i) {
            const std::uint32_t x = (*namesakes)[i];
            if (matches(x) && ReachedFromParent(x, parent, record_filter)) {
                candidate = x;
                ++candidates;
            }
        }
        if (candidates < 2)
            return candidate;
    }
    std::uint32_t found = 0;
    ForEachDescendant(
        parent,
        [&](std::uint32_t x) {
            if (matches(x)) {
                found = x;
                return false;
            }
            const perTreenode *r = Record(x);
            return record_filter != 0 && r && !IsDead(x) && !CvIsTabOrButtonKind(r->node_type);
        },
        [&] { return found != 0; });
    return found;
}

// Whether x lies under r through content nodes only: no tab, button, dead node, plain keyword or
// namespace root on the way.
bool UnderThroughContent(std::uint32_t x, std::uint32_t r, std::uint32_t compartment) {
    std::uint32_t a = g_kw.parents[x];
    for (std::uint32_t steps = 0; a != 0 && steps < g_kw.count; ++steps) {
        const perTreenode *rec = Record(a);
        if (!rec || IsDead(a) || CvIsTabOrButtonKind(rec->node_type) || g_kw.parents[a] == a)
            return false;
        if (g_kw.parents[a] == r && (compartment == 0 || rec->compartment == compartment))
            return true;
        a = g_kw.parents[a];
    }
    return false;
}

} // namespace

uint32_t CvDb_LookUpKeywordUnlocked(const char *name, uint32_t reference, uint32_t flags, uint32_t compartment,
                                    uint32_t record_filter) {
    if (!name)
        return 0;
    const std::string_view m(name);
    if (flags == 0 && m.size() <= 5)
        return FindAmongChildren(m, reference, compartment, record_filter);

    const bool nocase = (flags & CV_LOOKUP_NOCASE) != 0;
    std::uint32_t mode = flags & 3;
    const bool look_through = record_filter != 2 && reference != 0 && !IsStringPropertyName(m);
    const std::uint32_t reference_root = mode == 1 && reference != 0 && Record(reference) ? Record(reference)->root : 0;

    const auto match = [&](std::uint32_t x) {
        const perTreenode *r = Record(x);
        const bool accepted = !IsDead(x) && !(record_filter == 2 && r) && !(record_filter == 1 && !r) &&
                              (nocase ? EqualNoCase(NameOf(x), m) : NameOf(x) == m);
        if (!accepted)
            return false;
        switch (mode) {
        case 3:
            return true;
        case 2:
            return reference == 0;
        case 1:
            return r && (reference == 0 || r->root == reference_root) &&
                   (compartment == 0 || r->compartment == compartment);
        default:
            return (g_kw.parents[x] == reference && (compartment == 0 || (r && r->compartment == compartment))) ||
                   (look_through && UnderThroughContent(x, reference, compartment));
        }
    };

    // An exact name needs only its namesakes, taken in the chain's order; the next-namesake mode counts
    // its place in the chain, so it walks the chain itself.
    if (!nocase && mode != 2) {
        if (const std::vector<std::uint32_t> *namesakes = NamesakesOf(m))
            for (auto x = namesakes->rbegin(); x != namesakes->rend(); ++x)
                if (match(*x))
                    return *x;
        return 0;
    }
    for (std::uint32_t x = g_kw.hash_heads[CvDb_HashName(name, 0, 0) % kNameHashChains]; x != 0;) {
        const HashNext &link = g_kw.hash_nexts[x];
        if (match(x))
            return x;
        // Next namesake: everything after the reference counts.
        if (mode == 2 && x == reference)
            mode = 3;
        if (link.next == x && link.second == 0)
            break;
        x = link.next;
    }
    return 0;
}

uint32_t CvDbE_LookUpKeyword(const char *name, uint32_t reference, uint32_t flags, uint32_t compartment,
                             uint32_t record_filter) {
    StoreGuard lock(StoreMutex());
    return CvDb_LookUpKeywordUnlocked(name, reference, flags, compartment, record_filter);
}
