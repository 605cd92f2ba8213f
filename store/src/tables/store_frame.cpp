// The store frame: the application object, the one store lock, the per-keyword tables with their
// growth and free list, and the teardown of the store's memory.
#include "catalogue/vault_internal.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/store_lock.h"
#include "tables/image_state.h"
#include "tables/node_helpers.h"
#include "tables/store_caches.h"
#include "tables/store_state.h"
#include "tables/store_teardown.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cvstore {

// Sets up, grows, empties and frees the store's tables. Loading the library runs Start on theApp,
// and its InitDataBase fills the name tables, zeroes the hash chains, grows each table a first
// step and sets the counts to 1, so that number 0 can mean none. Keyword numbers then come from
// CvDb_AllocKeywordSlot, off the free list or from the end. CvDb_FreeAll gives the blocks back or,
// when measuring, only adds up their sizes; EmptyStoreInPlace keeps the blocks and zeroes the
// entries in use. After a full free InitDataBase has to run again, since it resets the hash heads.
KeywordTables g_kw;
SideTables g_side;

// The time zone of every time stamp the store takes, set by the main program at start-up.
std::int32_t g_zone_hours = -5;
std::int32_t g_zone_minutes = 0;

namespace {

// Cleared by a full CvDb_FreeAll that really frees, so a repeated InitDataBase does not fill the
// name tables twice.
bool g_name_tables_filled = false;

// The key and value arrays are freed only when the list owns them; the list's own block goes in
// either case. With free_keys each key is a text block's address held as an integer, and that
// block is freed too. Since list is a reference, the caller's pointer ends up null after a real
// free.
std::uint32_t FreeKwListBlocks(CV_KWLIST_STRUCT_T *&list, bool free_keys, int measure_only) {
    if (!list)
        return 0;
    std::uint32_t n = 0;
    if (free_keys)
        for (std::int32_t i = 0; i < list->count; ++i) {
            char *key = reinterpret_cast<char *>(list->keys[i]);
            n += CountedFree(key, measure_only);
            // CountedFree nulls just the local copy of the address, so the entry in the list is
            // zeroed separately.
            if (!measure_only)
                list->keys[i] = 0;
        }
    if (list->owned) {
        n += CountedFree(list->keys, measure_only);
        n += CountedFree(list->values, measure_only);
    }
    n += CountedFree(list, measure_only);
    return n;
}

} // namespace

// A measuring pass leaves the hasa list out and counts only the key texts of the pointer list, so
// its total can be lower than what a real free returns.
std::uint32_t FreeNodeRecord(perTreenode *&r, int measure_only) {
    std::uint32_t n = 0;
    if (!measure_only && r->hasa_list) {
        // Passing false leaves this list's keys alone: they are not handed to the free as text
        // blocks.
        n += FreeKwListBlocks(r->hasa_list, false, 0);
        r->node_flags &= ~CV_NF_HASA;
    }
    if (r->pointer_list) {
        if (measure_only) {
            for (std::int32_t i = 0; i < r->pointer_list->count; ++i) {
                char *key = reinterpret_cast<char *>(r->pointer_list->keys[i]);
                n += CountedFree(key, 1);
            }
        } else {
            n += FreeKwListBlocks(r->pointer_list, true, 0);
        }
    }
    n += CountedFree(r->namespace_record, measure_only);
    n += CountedFree(r->node_name, measure_only);
    n += CountedFree(r->node_text, measure_only);
    n += CountedFree(r->friendly_name, measure_only);
    n += CountedFree(r->tool_tip, measure_only);
    n += CountedFree(r->tap_prompt, measure_only);
    n += CountedFree(r->synonym_list, measure_only);
    n += CountedFree(r->recommended_translation, measure_only);
    // The record goes last, because the frees above read its members. When r is an entry of the
    // support table, that entry becomes null and a later pass skips it.
    n += CountedFree(r, measure_only);
    return n;
}

namespace {

// Frees the texts but keeps the array that points to them. A null name adds 0 bytes.
std::uint32_t FreeKeywordNames(int measure_only) {
    std::uint32_t n = 0;
    if (g_kw.names)
        for (std::uint32_t k = 0; k < g_kw.count; ++k)
            n += CountedFree(g_kw.names[k], measure_only);
    return n;
}

// Handing over the table entry itself lets FreeNodeRecord null it, so the support array holds no
// stale pointers afterwards. The loop needs g_kw.count, so it has to run before the count is
// reset.
std::uint32_t FreeNodeRecords(int measure_only) {
    std::uint32_t n = 0;
    if (g_kw.support)
        for (std::uint32_t k = 0; k < g_kw.count; ++k)
            if (g_kw.support[k])
                n += FreeNodeRecord(g_kw.support[k], measure_only);
    return n;
}

template <typename T> void ZeroTable(T *table, std::uint32_t count) {
    if (table)
        std::memset(static_cast<void *>(table), 0, count * sizeof(T));
}

// The texts go before the names array, through which they are reached. The support array is freed
// without a look at its entries, so the caller frees the node records first.
std::uint32_t FreeKeywordTables(int measure_only) {
    std::uint32_t n = FreeKeywordNames(measure_only);
    n += CountedFree(g_kw.names, measure_only);
    n += CountedFree(g_kw.support, measure_only);
    n += CountedFree(g_kw.parents, measure_only);
    n += CountedFree(g_kw.childs, measure_only);
    n += CountedFree(g_kw.siblings, measure_only);
    n += CountedFree(g_kw.hash_nexts, measure_only);
    n += CountedFree(g_kw.range_limit_values, measure_only);
    n += CountedFree(g_kw.status, measure_only);
    if (!measure_only) {
        // The counters fall with the blocks: capacity 0 makes the next GrowKeywordTables start the
        // numbering at 1 again. The heads of the hash chains are left to CvDb_ResetNameHashes.
        ForgetKeywordIndexes();
        g_kw.count = 0;
        g_kw.capacity = 0;
        g_kw.free_head = 0;
    }
    return n;
}

// The list is a member of g_kw and no block of its own, so only its arrays are freed and the
// struct is then reset by assignment. Its index is forgotten in the same step, as it would
// otherwise describe entries that are gone.
std::uint32_t FreeNewKeywordList(int measure_only) {
    CV_KWLIST_STRUCT_T &list = g_kw.new_keywords;
    std::uint32_t n = 0;
    if (list.owned) {
        n += CountedFree(list.keys, measure_only);
        n += CountedFree(list.values, measure_only);
    }
    if (!measure_only) {
        list = CV_KWLIST_STRUCT_T{};
        ForgetNewKeywords();
    }
    return n;
}

// The library's application object: its lifetime is the library's, and it owns the store's containers.
// Its destructor empties the store, which reaches them; they go only after that, with its members. Being
// constant-initialised, it exists before any unit of the library starts, whatever their order.
class CCvStoreApp {
public:
    constexpr CCvStoreApp() = default;
    ~CCvStoreApp() { ExitInstance(); }
    CCvStoreApp(const CCvStoreApp &) = delete;
    CCvStoreApp &operator=(const CCvStoreApp &) = delete;

    // The empty tables, set up as the library loads, before any export is called.
    bool Start() {
        StoreMutex();
        // A guard of 0 makes the set-up run in full, whatever the image count holds.
        InitDataBase(0);
        return true;
    }
    int InitInstance() {
        ++m_instances;
        return 1;
    }
    int ExitInstance() {
        --m_instances;
        // CvDb_ResetNameHashes sets both counts to 1, so a store that was set up passes this test
        // even when it holds no folder or URI, and one never set up is skipped.
        if (g_side.folder_count != 0 || g_side.uri_count != 0)
            CvDb_FreeAll(0, 1, 0);
        return 0;
    }

    StoreCaches m_caches;

private:
    int m_instances = 0;
};

constinit CCvStoreApp theApp;
// The initialiser is what runs Start at load time; nothing reads the variable.
[[maybe_unused]] const bool g_started = theApp.Start();

} // namespace

StoreCaches &Caches() {
    return theApp.m_caches;
}

std::recursive_mutex &StoreMutex() {
    // A local static is built on the first call, so a unit that locks during start-up finds the
    // mutex whatever the order of initialisation.
    static std::recursive_mutex mutex;
    return mutex;
}

// To be called before a number is taken from g_kw.count. With count 511 and capacity 512 the test
// 512 < 513 holds and the tables grow to 512 + 128 + 512 = 1152 entries. Growing can move the
// arrays, so pointers into them must be fetched again afterwards.
void EnsureKeywordRoom() {
    while (g_kw.capacity < g_kw.count + 2)
        CvDb_GrowKeywordTables();
}

std::uint64_t Now() {
    return CvMarkup_GetTimeString(nullptr, 0, 1, g_zone_hours, g_zone_minutes);
}

// No terminator is written: the extra byte relies on the allocator handing out zeroed memory.
// "abc" takes 4 bytes, and an empty text still gets a block of 1 byte instead of null.
char *CopyText(std::string_view text, const char *tag) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, tag));
    if (copy && !text.empty())
        std::memcpy(copy, text.data(), text.size());
    return copy;
}

char *CopyText(const char *text, const char *tag) {
    return text ? CopyText(std::string_view(text), tag) : nullptr;
}

char16_t *CopyText16(std::u16string_view text, const char *tag) {
    auto *copy =
        static_cast<char16_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), sizeof(char16_t), tag));
    // The allocation counts characters and the copy counts bytes: a text of 3 characters gets 4
    // elements, and 6 bytes are copied.
    if (copy && !text.empty())
        std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    return copy;
}

char16_t *CopyText16(const char16_t *text, const char *tag) {
    return CopyText16(text ? std::u16string_view(text) : std::u16string_view(), tag);
}

void EmptyStoreInPlace() {
    StoreGuard lock(StoreMutex());
    // A table without a block cannot be emptied in place, so such a store is torn down and set up
    // anew.
    if (g_kw.capacity == 0 || g_images.capacity == 0 || g_folders.capacity == 0 || g_uris.capacity == 0) {
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        return;
    }
    // Whatever the entries own is freed while the tables still point to it; zeroing first would
    // lose those addresses.
    FreeNewKeywordList(0);
    CvDb_FreeThumbnailCache();
    FreeImageEntries(0);
    FreeFolderAndUriEntries(0);
    FreeNodeRecords(0);
    FreeKeywordNames(0);
    // The entries in use, as the frees above go: whatever lies past the counts was never written.
    const std::uint32_t images = std::min(g_side.image_count, g_images.capacity);
    const std::uint32_t folders = std::min(g_side.folder_count, g_folders.capacity);
    const std::uint32_t uris = std::min(g_side.uri_count, g_uris.capacity);
    // Each count is capped by its table's capacity, so the zeroing cannot run past the end of a
    // block.
    const std::uint32_t keywords = std::min(g_kw.count, g_kw.capacity);
    ZeroTable(g_images.records, images);
    ZeroTable(g_folders.keys, folders);
    ZeroTable(g_folders.records, folders);
    ZeroTable(g_folders.nexts, folders);
    ZeroTable(g_uris.uris, uris);
    ZeroTable(g_uris.flags, uris);
    ZeroTable(g_uris.nexts, uris);
    ZeroTable(g_uris.roots, uris);
    ZeroTable(g_kw.names, keywords);
    ZeroTable(g_kw.support, keywords);
    ZeroTable(g_kw.parents, keywords);
    ZeroTable(g_kw.childs, keywords);
    ZeroTable(g_kw.siblings, keywords);
    ZeroTable(g_kw.hash_nexts, keywords);
    ZeroTable(g_kw.range_limit_values, keywords);
    ZeroTable(g_kw.status, keywords);
    // The free list is linked through the siblings entries just zeroed, so its head has to go with
    // them.
    g_kw.free_head = 0;
    g_kw.count = 1;
    g_images.free_head = 0;
    g_images.free_count = 0;
    g_side.image_count = 1;
    // This puts the folder and URI counts back to 1, so it comes after the zeroing that was sized
    // by them.
    CvDb_ResetNameHashes();
    CvMarkup_FreeSSL();
    CvMarkup_FreeStorage();
}

} // namespace cvstore

using namespace cvstore;

// Each call needs its own CvDb_UnlockStore on the same thread. As the mutex is recursive, the
// holder can call store functions that lock for themselves.
void CvDb_LockStore() {
    StoreMutex().lock();
}

void CvDb_UnlockStore() {
    StoreMutex().unlock();
}

void InitDataBase(int32_t restart_guard) {
    StoreGuard lock(StoreMutex());
    if (!g_name_tables_filled) {
        FillNameTables();
        g_name_tables_filled = true;
    }
    StartXmlReader();
    // The image count starts at 1, so more than 1 means images were added, and a nonzero guard
    // then keeps the store as it is. Past this point the counts restart without freeing what the
    // entries own, so a filled store has to be emptied first.
    if (g_side.image_count > 1 && restart_guard != 0)
        return;
    g_images.free_head = 0;
    g_images.free_count = 0;
    CvDb_ResetNameHashes();
    GrowFolderTables();
    GrowUriTables();
    CvDb_GrowKeywordTables();
    GrowImageTables();
    g_side.image_count = 1;
    g_kw.count = 1;
}

void CvDb_ResetNameHashes(void) {
    StoreGuard lock(StoreMutex());
    for (std::uint32_t **hash : {&g_side.folder_hash, &g_side.uri_hash}) {
        // The two side hashes are allocated once and only zeroed on later calls; the keyword heads
        // are an array inside g_kw.
        if (!*hash)
            *hash = static_cast<std::uint32_t *>(CvMarkup_Calloc(kSideHashChains, sizeof(std::uint32_t), "hash"));
        std::memset(*hash, 0, kSideHashChains * sizeof(std::uint32_t));
    }
    g_side.folder_count = 1;
    g_side.uri_count = 1;
    std::memset(g_kw.hash_heads, 0, sizeof g_kw.hash_heads);
    // The index of names mirrors the chains, so it is emptied together with them.
    ForgetKeywordIndexes();
}

void CvDb_GrowKeywordTables(void) {
    cvstore::GrowKeywordTables(0);
}

void cvstore::GrowKeywordTables(std::uint32_t at_least) {
    StoreGuard lock(StoreMutex());
    if (g_kw.capacity == 0)
        g_kw.count = 1;
    // Starting from nothing the steps give 512, 1152 and 1952 entries. A larger at_least wins, so
    // a load of known size grows once.
    const std::uint32_t capacity = std::max(g_kw.capacity + g_kw.capacity / 4 + kTableStep, at_least);
    GrowArray(g_kw.names, capacity, "krK1", "keyword_names");
    GrowArray(g_kw.support, capacity, "krK4", "keyword_support_list");
    GrowArray(g_kw.parents, capacity, "krK5", "keyword_parents");
    GrowArray(g_kw.childs, capacity, "krK6", "keyword_childs");
    GrowArray(g_kw.siblings, capacity, "krK7", "keyword_siblings");
    GrowArray(g_kw.hash_nexts, capacity, "krK8", "keyword_hash_nexts");
    GrowArray(g_kw.range_limit_values, capacity, "kvK8", "keyword_range_limit_values");
    GrowArray(g_kw.status, capacity, "krKa", "keywordStatus");
    // Set after all the arrays have grown, so capacity does not promise entries that one of them
    // lacks.
    g_kw.capacity = capacity;
}

// Does not return, which is why GrowArray can use its pointer after the null test without a
// further branch.
void CvDb_ReportOutOfMemory(const char *table_name) {
    DebugLog(2, "kwg", std::string("out of memory allocing space for ") + (table_name ? table_name : "") + "\n");
    std::exit(1);
}

// A null name is stored as an empty one. The new keyword goes to the front of its hash chain, so
// among equal names the newest is met first: 9 added to the chain 4, 2 gives 9, 4, 2.
uint32_t CvDb_AllocKeywordSlot(const char *name) {
    StoreGuard lock(StoreMutex());
    EnsureKeywordRoom();
    const std::size_t length = name ? std::strlen(name) : 0;
    char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(length + 1), 1, "ckkn"));
    if (length)
        std::memcpy(copy, name, length);
    std::uint32_t k;
    if (g_kw.free_head != 0) {
        k = g_kw.free_head;
        g_kw.support[k] = nullptr;
        // While a slot is free its siblings entry holds the next free number, so it is read before
        // it is zeroed. With head 7 and siblings[7] = 3, number 7 is handed out and 3 becomes the
        // head.
        g_kw.free_head = g_kw.siblings[k];
        g_kw.siblings[k] = 0;
    } else {
        k = g_kw.count++;
    }
    g_kw.names[k] = copy;
    HashNext &link = g_kw.hash_nexts[k];
    const std::uint32_t chain = CvDb_HashName(copy, 0, 0) % kNameHashChains;
    link.next = g_kw.hash_heads[chain];
    link.second = 0;
    g_kw.hash_heads[chain] = k;
    NoteHashedName(k);
    return k;
}

// A nonzero partial frees just the new-keyword list and the attractor texts, leaving the tables in
// place; 0 frees the tables as well. With measure_only nothing changes and the result is the bytes
// that were counted.
uint32_t CvDb_FreeAll(int32_t partial, int32_t /*ignored*/, int32_t measure_only) {
    StoreGuard lock(StoreMutex());
    std::uint32_t total = FreeNewKeywordList(measure_only);
    if (partial)
        total += FreeAttractorTexts(measure_only);
    if (!partial) {
        if (!measure_only)
            CvDb_FreeThumbnailCache();
        total += FreeImageTables(measure_only);
        total += FreeFolderAndUriTables(measure_only);
        // Has to precede FreeKeywordTables, which frees the support array and zeroes the count
        // this step loops over.
        total += FreeNodeRecords(measure_only);
        total += FreeKeywordTables(measure_only);
        // The image records go last: their slot arrays and names are gone already.
        total += FreeImageTable(measure_only);
        if (!measure_only) {
            g_images.capacity = 0;
            g_images.free_head = 0;
            g_images.free_count = 0;
            g_side.image_count = 0;
            ForgetNameTables();
            g_name_tables_filled = false;
        }
    }
    if (!measure_only) {
        CvMarkup_FreeSSL();
        CvMarkup_FreeStorage();
    }
    return total;
}

// The number is not checked in this or the following table lookups, so the caller passes one below
// g_kw.capacity.
uint32_t CvDbE_Lookup_keyword_siblings(uint32_t keyword) {
    StoreGuard lock(StoreMutex());
    return g_kw.siblings[keyword];
}
// Takes no lock. A caller running beside a thread that may grow the tables holds it through
// CvDb_LockStore, because growth can move the array.
uint32_t CvDbE_Lookup_keyword_childs(uint32_t keyword) {
    return g_kw.childs[keyword];
}
uint32_t CvDbu_LookupKeywordChilds(uint32_t keyword) {
    return g_kw.childs[keyword];
}
uint32_t CvDbu_LookupKeywordSibling(uint32_t keyword) {
    return g_kw.siblings[keyword];
}
uint32_t CvDbu_LookupKeywordStatus(uint32_t keyword) {
    return g_kw.status[keyword];
}
uint32_t CvDbu_GetParentKW(uint32_t keyword) {
    return g_kw.parents[keyword];
}
uint32_t CvDb_GetImageCount(void) {
    return g_side.image_count;
}
uint32_t Lookup_keyword_range_firsts(uint32_t /*keyword*/) {
    return 0;
}
uint32_t Lookup_keyword_range_lengths(uint32_t /*keyword*/) {
    return 0;
}
