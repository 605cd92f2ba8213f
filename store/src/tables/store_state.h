// The store's global tables and its one lock, shared by the units of the library.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/node_record.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cvstore {

constexpr std::uint32_t kNameHashChains = 8192;
constexpr std::uint32_t kSideHashChains = 1024;
constexpr std::uint32_t kTableStep = 512;

struct HashNext {
    std::uint32_t next;
    std::uint32_t second; // always 0
};

// Per-keyword parallel tables, all of `capacity` entries, each a tagged block.
struct KeywordTables {
    char **names = nullptr;
    perTreenode **support = nullptr;
    std::uint32_t *parents = nullptr;
    std::uint32_t *childs = nullptr;
    std::uint32_t *siblings = nullptr;
    HashNext *hash_nexts = nullptr;
    std::uint64_t *range_limit_values = nullptr;
    std::uint32_t *status = nullptr;

    std::uint32_t count = 0; // first number never handed out
    std::uint32_t capacity = 0;
    std::uint32_t free_head = 0;
    std::uint32_t hash_heads[kNameHashChains] = {};
    CV_KWLIST_STRUCT_T new_keywords = {};
};

// Counters of the folder, URI and image tables that the frame starts and tears down.
struct SideTables {
    std::uint32_t *folder_hash = nullptr;
    std::uint32_t *uri_hash = nullptr;
    std::uint32_t folder_count = 0;
    std::uint32_t uri_count = 0;
    std::uint32_t image_count = 0;
};

extern KeywordTables g_kw;
extern SideTables g_side;

// The one store lock: recursive, so that locked operations may call one another.
std::recursive_mutex &StoreMutex();
using StoreGuard = std::lock_guard<std::recursive_mutex>;

// Grows the keyword tables while capacity < count + 2.
void EnsureKeywordRoom();
// One growth step of the keyword tables, or to at_least entries when that is more.
void GrowKeywordTables(std::uint32_t at_least);

// Fills the parameter-model name tables (once, and again after a full teardown).
void FillNameTables();
void ForgetNameTables();

// A tree item's data or a record argument that is a tagged value rather than a node record.
inline bool IsTaggedRecord(const void *record) {
    return (reinterpret_cast<std::uintptr_t>(record) & 7) != 0;
}

// A zero-terminated copy of text in a block of the utility library's tagged allocator, which the
// store's tables own; null when no block can be had, and for a null C string.
char *CopyText(std::string_view text, const char *tag);
char *CopyText(const char *text, const char *tag);
// The same for UTF-16 text; a null C string gives an empty copy.
char16_t *CopyText16(std::u16string_view text, const char *tag);
char16_t *CopyText16(const char16_t *text, const char *tag);

inline perTreenode *Record(std::uint32_t k) {
    return g_kw.support[k];
}
inline bool IsDead(std::uint32_t k) {
    const perTreenode *r = g_kw.support[k];
    return r && (r->node_flags & CV_NF_DEAD);
}
inline std::string_view NameOf(std::uint32_t k) {
    const char *n = g_kw.names[k];
    return n ? std::string_view(n) : std::string_view();
}

// Debug log with a level filter; each line of text becomes one prefixed line of the log.
extern std::uint32_t g_debug_level;
void DebugLog(std::uint32_t threshold, const char *source, std::string_view text);

// Adds (keyword, parent) to the new-keyword list, replacing the entry of a keyword listed already;
// ForgetNewKeywords empties the list's index when the list itself is emptied.
void NoteNewKeyword(std::uint32_t keyword, std::uint32_t parent);
void ForgetNewKeywords();

// Flag of the active tree, raised by every node made for it.
extern std::atomic<int> g_active_tree_changed;

// Frees the owned texts of the attractor slots 1 to 31; returns the bytes visited.
std::uint32_t FreeAttractorTexts(int measure_only);

// The time zone of every time stamp the store takes, in hours and minutes from UTC.
extern std::int32_t g_zone_hours;
extern std::int32_t g_zone_minutes;

// The current time value in the store's time zone.
std::uint64_t Now();

// Resizes a table with the utility library's tagged resize (new entries zero); a failed growth ends
// the process through the out-of-memory report.
template <typename T> void GrowArray(T *&table, std::uint32_t capacity, const char *tag, const char *name) {
    void *grown = CvMarkup_Realloc(table, static_cast<std::int32_t>(capacity), sizeof(T), tag);
    if (!grown)
        CvDb_ReportOutOfMemory(name);
    table = static_cast<T *>(grown);
}

// The utility library's counting free: the recorded size; frees and nulls the block unless measuring.
template <typename T> std::uint32_t CountedFree(T *&block, int measure_only) {
    if (!block)
        return 0;
    void *v = const_cast<void *>(static_cast<const void *>(block));
    const std::uint32_t n = CvMarkup_FreeC(&v, measure_only);
    if (!measure_only)
        block = nullptr;
    return n;
}

// The last child of the parent, 0 when it has none, through an index of list ends that is checked
// before use and rebuilt by a walk when stale. Whoever takes a child out of a list or cuts it short
// forgets (or moves) the parent's entry; linking past the end needs nothing, the check sees it.
std::uint32_t LastChildOf(std::uint32_t parent);
void NoteLastChild(std::uint32_t parent, std::uint32_t child);
void ForgetLastChild(std::uint32_t parent);
// The keywords of each exact name in the order they entered the name hash (the reverse of a chain's
// order): kept beside every insertion into and removal from a chain; null for a name without any.
void NoteHashedName(std::uint32_t keyword);
void ForgetHashedName(std::uint32_t keyword);
const std::vector<std::uint32_t> *NamesakesOf(std::string_view name);
// Room for that many names, so that hashing a loaded table of names grows the index once.
void ReserveHashedNames(std::uint32_t names);
// Empties both indexes, when the tables are rebuilt or torn down.
void ForgetKeywordIndexes();

// Walks a child list; a keyword that is its own next sibling ends it.
template <typename F> void ForEachChild(std::uint32_t parent, F &&visit) {
    for (std::uint32_t x = g_kw.childs[parent], steps = 0; x != 0 && steps < g_kw.count; ++steps) {
        if (!visit(x))
            return;
        if (g_kw.siblings[x] == x)
            return;
        x = g_kw.siblings[x];
    }
}

// Visits the keywords below parent depth first in child order; visit(x) returns whether to go below x, and
// the walk ends as soon as done() holds. Each level's next keyword waits on an explicit stack, since a
// vocabulary can be deeper than the thread's stack allows; every keyword is visited once at most. The
// caller holds the store lock.
template <typename F, typename Done> void ForEachDescendant(std::uint32_t parent, F &&visit, Done &&done) {
    std::vector<std::uint32_t> next{g_kw.childs[parent]};
    for (std::uint32_t steps = 0; !next.empty() && steps <= g_kw.count && !done();) {
        const std::uint32_t x = next.back();
        if (x == 0 || x >= g_kw.count) {
            next.pop_back();
            continue;
        }
        ++steps;
        next.back() = g_kw.siblings[x] == x ? 0 : g_kw.siblings[x];
        if (visit(x))
            next.push_back(g_kw.childs[x]);
    }
}

template <typename F> void ForEachDescendant(std::uint32_t parent, F &&visit) {
    ForEachDescendant(parent, visit, [] { return false; });
}

} // namespace cvstore

// Every place that gives a keyword its node record calls this next: the image slots that named the
// keyword before then join its chain, in image order, so its pictures and counts are whole.
void CvDb_LinkWaitingSlots(std::uint32_t keyword);
