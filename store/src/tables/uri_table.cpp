// The URI table: the namespace URIs of the loaded vocabularies by URI number, with a hash that keeps
// every minor version of one vocabulary in one slot, so that a newer minor version finds the entry of
// the one already loaded.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_names.h"
#include "tables/image_state.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace cvstore {

// Keeps URI texts by number and finds them through hash chains linked by those numbers.
// CvDb_FindUriSlot returns the place that holds the number or would receive it, a chain head or an
// entry of nexts. CvDb_AddUri takes that place and either replaces the text of the number found
// there or writes a new number into it. The slot must come from a lookup of the same URI, with no
// growth in between, since growing can move nexts.
UriTables g_uris;

namespace {

constexpr std::uint32_t kUriStep = 512;

// The last characters of u each lie between those of low and high at the same position.
bool SuffixWithin(std::string_view u, std::string_view low, std::string_view high) {
    if (u.size() < low.size())
        return false;
    const std::string_view tail = u.substr(u.size() - low.size());
    // Where low and high agree the character has to match exactly; where they hold 0 and 9 a digit
    // passes.
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (tail[i] < low[i] || tail[i] > high[i])
            return false;
    return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

} // namespace

void GrowUriTables(std::uint32_t at_least) {
    const std::uint32_t capacity = std::max(g_uris.capacity + g_uris.capacity / 4 + kUriStep, at_least);
    GrowArray(g_uris.uris, capacity, "uril", "directory_list");
    GrowArray(g_uris.flags, capacity, "urif", "directory_flags");
    GrowArray(g_uris.nexts, capacity, "urin", "uri_nexts");
    GrowArray(g_uris.roots, capacity, "urir", "ns_root_indices");
    g_uris.capacity = capacity;
}

} // namespace cvstore

using namespace cvstore;

std::uint32_t *CvDb_FindUriSlot(const char *uri, int32_t /*table*/) {
    const std::string_view u = uri ? uri : "";
    const char last = u.empty() ? '\0' : u.back();
    const bool module_or_qualifier = last == 'm' || last == 'q';
    const bool under_base = u.starts_with(CV_VOCABULARY_BASE);
    std::size_t kept = u.size();
    std::uint32_t hash;
    // The last position would also let n, o and p through, but module_or_qualifier has already
    // ruled them out.
    if (under_base && module_or_qualifier && SuffixWithin(u, "_00_000.cvtvm", "_99_999.cvtvq")) {
        kept = u.size() - 9;
        hash = CvDb_HashName(uri, 9, 1);
    } else if (under_base && last == 'v' && SuffixWithin(u, "_00_000.cvtv", "_99_999.cvtv")) {
        // Cutting 8 characters drops the minor version and the extension: x_01_002.cvtv keeps
        // x_01_, and so lands in the same chain as x_01_005.cvtv.
        kept = u.size() - 8;
        hash = CvDb_HashName(uri, 8, 0);
    } else {
        hash = CvDb_HashName(uri ? uri : "", 0, 0);
    }
    const std::size_t versioned_length = kept + (module_or_qualifier ? 9 : 8);
    std::uint32_t *slot = &g_side.uri_hash[hash % kSideHashChains];
    // On a miss the loop ends at the zero that closes the chain, which is where a new number can
    // be linked.
    while (*slot != 0) {
        const char *stored_text = g_uris.uris[*slot];
        if (stored_text) {
            const std::string_view stored = stored_text;
            if (EqualNoCase(stored, u) ||
                (stored.size() == versioned_length && stored.substr(0, kept) == u.substr(0, kept)))
                break;
        }
        slot = &g_uris.nexts[*slot];
    }
    return slot;
}

std::uint32_t CvDb_AddUri(const char *uri, std::uint32_t *&slot) {
    const std::string_view u = uri ? uri : "";
    if (g_side.uri_count == 0)
        g_side.uri_count = 1;
    if (g_uris.capacity < g_side.uri_count + 2) {
        GrowUriTables();
        // The slot may point into the nexts array that growth has moved. It is a reference, so the
        // caller's pointer is renewed too.
        slot = CvDb_FindUriSlot(uri, 0);
    }
    char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(u.size() + 1), 1, "fudl"));
    std::memcpy(copy, u.data(), u.size());
    // A known vocabulary keeps its number and only its text changes, so whatever refers to the
    // number reads the new URI.
    if (*slot != 0) {
        CountedFree(g_uris.uris[*slot], 0);
        g_uris.uris[*slot] = copy;
        return *slot;
    }
    const std::uint32_t number = g_side.uri_count++;
    // The entry is filled before the slot links it in, as the new end of its chain.
    g_uris.nexts[number] = 0;
    g_uris.uris[number] = copy;
    *slot = number;
    return number;
}
