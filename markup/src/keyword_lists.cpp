// Keyword lists: growth, search, replacement and release of the lists passed between the libraries.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Keeps lists as parallel arrays: keys with values, three-column prefix entries, single columns of
// strings or values, and tag tables. Entry i sits at index i of each column in use, so columns
// have to grow, move and shrink together. A list may start with capacity 0 and gets its arrays on
// the first addition; except in tag tables, the owned field tells whether the arrays may be
// resized and freed or belong to the caller. Releasing a list resets its count, and its capacity
// where the arrays were freed, so it can be filled again.
template <typename T> T *NewArray(int32_t n, const char *tag) {
    return static_cast<T *>(CvMarkup_Calloc(n, static_cast<int32_t>(sizeof(T)), tag));
}

template <typename T> T *ResizeArray(T *array, int32_t n, const char *tag) {
    return static_cast<T *>(CvMarkup_Realloc(array, n, static_cast<int32_t>(sizeof(T)), tag));
}

// Moves one column to a capacity of n entries. Arrays the caller supplied are copied, never resized or
// freed: they may live on the caller's stack.
template <typename T>
void GrowColumn(T *&array, int32_t count, int32_t capacity, bool owned, int32_t n, const char *tag) {
    // With capacity 0 the old pointer is never read, so it need not be initialised.
    if (capacity == 0) {
        array = NewArray<T>(n, tag);
    } else if (owned) {
        array = ResizeArray(array, n, tag);
    } else {
        // The caller's array stays untouched and remains the caller's to release; the list goes on
        // with the copy.
        T *fresh = NewArray<T>(n, tag);
        if (array && count > 0)
            std::memcpy(fresh, array, sizeof(T) * static_cast<std::size_t>(count));
        array = fresh;
    }
}

// Runs before every modify call, whatever the operation, so that the list always has a free slot.
template <typename List> void GrowForModify(List *list, const char *tag) {
    // Grows while one slot is still free: a capacity of 5 is enlarged when count reaches 4.
    if (list->count + 1 < list->capacity)
        return;
    // Capacities run 0, 5, 15, 35.
    const int32_t n = list->capacity * 2 + 5;
    GrowColumn(list->keys, list->count, list->capacity, list->owned != 0, n, tag);
    GrowColumn(list->values, list->count, list->capacity, list->owned != 0, n, tag);
    // Set only after both columns have grown, because GrowColumn needs the old owned and capacity
    // to choose between allocating, resizing and copying.
    list->owned = 1;
    list->capacity = n;
}

// The shared steps of the three modify functions. Returns the search result; *found_value receives the
// value of the entry that was found.
template <typename List, typename K, typename V>
int32_t Modify(List *list, K key, V value, int32_t operation, const char *tag, V *found_value) {
    // Even a lookup or delete can move the arrays here, so pointers into the columns taken before
    // the call may be stale afterwards.
    GrowForModify(list, tag);
    int32_t found = -1;
    // Append skips the search, so it can store a key twice; the other operations then act on the
    // first match.
    if (operation != CV_KW_APPEND) {
        for (int32_t i = 0; i < list->count; ++i) {
            if (list->keys[i] == key) {
                found = i;
                break;
            }
        }
    }
    // Read before the switch, which may overwrite this slot.
    if (found >= 0)
        *found_value = list->values[found];
    switch (operation) {
    case CV_KW_ADD_OR_REPLACE:
    case CV_KW_APPEND: {
        const int32_t at = found >= 0 ? found : list->count;
        list->keys[at] = key;
        list->values[at] = value;
        if (found < 0)
            ++list->count;
        break;
    }
    case CV_KW_DELETE:
        if (found >= 0) {
            // The last entry fills the gap, so order is not kept: deleting b from a, b, c, d
            // leaves a, d, c.
            const int32_t last = --list->count;
            if (found != last) {
                list->keys[found] = list->keys[last];
                list->values[found] = list->values[last];
            }
        }
        break;
    // A lookup ends here with the list's entries unchanged.
    default:
        break;
    }
    return found;
}

// Views of the three keyword-list variants and of the prefix list through their common layout.
struct TwoColumns {
    // CvMarkup_FreeKwList casts its argument to this type, so field order and widths have to match
    // those of the lists passed to it.
    int32_t count;
    int32_t capacity;
    int32_t owned;
    void *keys;
    void *values;
};

uint32_t FreeBlock(void *&block) {
    return static_cast<uint32_t>(CvMarkup_Free(&block));
}

// A typed pointer cannot bind to the void *& that FreeBlock takes, hence the local copy; the
// list's own field is nulled here.
template <typename T> uint32_t FreeArray(T *&array) {
    void *block = array;
    array = nullptr;
    return FreeBlock(block);
}

// Single-column lists (strings, values) grow their key array only.
void GrowKeys(CV_KWLIST_STRUCT_T *list, int32_t n, const char *tag) {
    GrowColumn(list->keys, list->count, list->capacity, list->owned != 0, n, tag);
    list->owned = 1;
    list->capacity = n;
}

} // namespace

// A lookup that hits returns the stored value. Otherwise the result is the index at which the key
// was found, or -1, so adding a new key returns -1 and not its new index. A stored value of -1
// looks the same as a miss.
intptr_t CvMarkup_ModifyKwList(CV_KWLIST_STRUCT_T *list, uintptr_t key, uintptr_t value, int32_t operation,
                               const char *tag) {
    if (!list)
        return -1;
    uintptr_t stored = 0;
    const int32_t found = Modify(list, key, value, operation, tag, &stored);
    if (operation == CV_KW_LOOKUP && found >= 0)
        return static_cast<intptr_t>(stored);
    return found;
}

int32_t CvMarkup_ModifyKwList_p(CV_KWLIST_STRUCT_TP *list, uint64_t key, int32_t value, int32_t operation,
                                const char *tag) {
    if (!list)
        return -1;
    uint32_t stored = 0;
    const int32_t found = Modify(list, key, static_cast<uint32_t>(value), operation, tag, &stored);
    // The value was stored as unsigned; the cast back restores a negative one.
    if (operation == CV_KW_LOOKUP && found >= 0)
        return static_cast<int32_t>(stored);
    return found;
}

int32_t CvMarkup_ModifyKwList_q(CV_KWLIST_STRUCT_TQ *list, uint32_t key, uint64_t value, int32_t operation,
                                const char *tag) {
    if (!list)
        return -1;
    uint64_t stored = 0;
    const int32_t found = Modify(list, key, value, operation, tag, &stored);
    // Only the low 32 bits are returned: a stored 0x100000005 comes back as 5.
    if (operation == CV_KW_LOOKUP && found >= 0)
        return static_cast<int32_t>(static_cast<uint32_t>(stored));
    return found;
}

void CvMarkup_DelFromKwList(CV_KWLIST_STRUCT_T *list, int32_t index, int32_t n) {
    // The sum is formed in 64 bits, so a large index plus n cannot overflow. A range reaching past
    // the end changes nothing.
    if (!list || index < 0 || n <= 0 || static_cast<int64_t>(list->count) < static_cast<int64_t>(index) + n)
        return;
    // Unlike the delete operation, this keeps the order. With count 5, index 1 and n 2, the tail
    // is 2: entries 3 and 4 move to 1 and 2. The ranges may overlap, hence memmove.
    const int32_t tail = list->count - index - n;
    std::memmove(list->keys + index, list->keys + index + n, sizeof(uintptr_t) * static_cast<std::size_t>(tail));
    std::memmove(list->values + index, list->values + index + n, sizeof(uintptr_t) * static_cast<std::size_t>(tail));
    list->count -= n;
}

void CvMarkup_SortKwList_q(CV_KWLIST_STRUCT_TQ *list) {
    if (!list || list->count < 2)
        return;
    const auto n = static_cast<std::size_t>(list->count);
    // Copies are needed because the final loop writes into the same arrays it would otherwise
    // still be reading.
    std::vector<uint32_t> keys(list->keys, list->keys + n);
    std::vector<uint64_t> values(list->values, list->values + n);
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    // Sorting indexes lets both columns follow one order: keys 30, 10, 20 give 1, 2, 0. Entries
    // with equal keys may end up in any order.
    std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (std::size_t i = 0; i < n; ++i) {
        list->keys[i] = keys[order[i]];
        list->values[i] = values[order[i]];
    }
}

uint32_t CvMarkup_FreeKwList(void *any_list) {
    if (!any_list)
        return 0;
    auto *list = static_cast<TwoColumns *>(any_list);
    uint32_t released = 0;
    // Arrays supplied by the caller are not freed and keep their capacity, so such a list can be
    // refilled in place.
    if (list->owned && list->capacity != 0) {
        released += FreeBlock(list->keys);
        released += FreeBlock(list->values);
    }
    // With capacity 0 the next growth allocates afresh instead of resizing a freed block.
    if (list->owned)
        list->capacity = 0;
    list->count = 0;
    return released;
}

// For lists whose keys are pointers to blocks, such as those built by CvMarkup_AddString. The keys
// must go before the array that holds them; the values are not freed one by one.
uint32_t CvMarkup_FreeKwAllocList(CV_KWLIST_STRUCT_T *list) {
    if (!list)
        return 0;
    uint32_t released = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        void *key = reinterpret_cast<void *>(list->keys[i]);
        released += FreeBlock(key);
        list->keys[i] = 0;
    }
    return released + CvMarkup_FreeKwList(list);
}

int32_t CvMarkup_PurgeIdentity(CV_KWLIST_STRUCT_T *list, int32_t index) {
    // An index outside the list changes nothing: lowering count then would lose the last entry.
    if (!list || index < 0 || index >= list->count)
        return 0;
    void *key = reinterpret_cast<void *>(list->keys[index]);
    FreeBlock(key);
    list->keys[index] = 0;
    // The last entry takes the purged place, and the zeroed key moves to the slot just beyond the
    // new count. Purging index 0 of A, B, C leaves C, B.
    const int32_t last = list->count - 1;
    if (index != last) {
        std::swap(list->keys[index], list->keys[last]);
        std::swap(list->values[index], list->values[last]);
    }
    list->count = last;
    return 0;
}

// Returns the index of the new entry. Nothing is searched, so equal entries pile up.
int32_t CvMarkup_AddToPrefixUriList(CV_PREFIX_URILIST_STRUCT_T *list, uintptr_t first, intptr_t second, intptr_t third,
                                    int32_t /*operation*/, const char *tag) {
    if (!list)
        return -1;
    if (list->count + 1 >= list->capacity) {
        const int32_t n = list->capacity * 2 + 5;
        // One reading of owned serves all three columns, and the fields change only after the last
        // has grown.
        const bool owned = list->owned != 0;
        GrowColumn(list->first, list->count, list->capacity, owned, n, tag);
        GrowColumn(list->second, list->count, list->capacity, owned, n, tag);
        GrowColumn(list->third, list->count, list->capacity, owned, n, tag);
        list->owned = 1;
        list->capacity = n;
    }
    const int32_t at = list->count++;
    list->first[at] = first;
    list->second[at] = static_cast<uintptr_t>(second);
    list->third[at] = static_cast<uintptr_t>(third);
    return at;
}

uint32_t CvMarkup_FreePrefixUriList(CV_PREFIX_URILIST_STRUCT_T *list) {
    if (!list)
        return 0;
    uint32_t released = 0;
    if (list->owned && list->capacity != 0)
        released = FreeArray(list->first) + FreeArray(list->second) + FreeArray(list->third);
    if (list->owned)
        list->capacity = 0;
    list->count = 0;
    return released;
}

CV_KWLIST_STRUCT_T *CvMarkup_AddString(CV_KWLIST_STRUCT_T *list, const char *text) {
    if (!list)
        return list;
    // The first array holds 24 keys; at count 23 it grows to 24 + 12 + 24 = 60.
    if (list->capacity == 0)
        GrowKeys(list, 24, "strl");
    else if (list->count > list->capacity - 2)
        GrowKeys(list, list->capacity + list->capacity / 2 + 24, "strl");
    // Tested after the growth, so a null text adds no entry but may still allocate the array.
    if (!text)
        return list;
    const std::size_t len = std::strlen(text);
    // The list keeps its own copy of the text. The copy below leaves out the NUL, so termination
    // relies on this block being zeroed.
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(len + 1), 1, "strl"));
    std::memcpy(copy, text, len);
    list->keys[list->count++] = reinterpret_cast<uintptr_t>(copy);
    return list;
}

CV_KWLIST_STRUCT_T *CvMarkup_AddToList(CV_KWLIST_STRUCT_T *list, uintptr_t value) {
    if (!list)
        return list;
    // The first growth gives 32 slots, the next comes at count 30 and gives 30 + 7 + 32 = 69.
    if (list->count + 2 >= list->capacity)
        GrowKeys(list, list->count + list->count / 4 + 32, "vall");
    // Stored as given, not copied, so what a pointer value refers to has to outlive its use
    // through the list.
    list->keys[list->count++] = value;
    return list;
}

void CvMarkup_AddPString(void) {}

CV_TAGS_T *CvMarkup_AugmentTags(CV_TAGS_T *tags, uint32_t node, uint32_t index, uint64_t value, int32_t /*flag*/) {
    if (!tags)
        return tags;
    if (tags->count + 1 > tags->capacity) {
        if (tags->capacity == 0) {
            tags->capacity = 256;
            const auto n = static_cast<int32_t>(tags->capacity);
            tags->node = NewArray<uint32_t>(n, "tags");
            tags->index = NewArray<uint32_t>(n, "tags");
            tags->third = NewArray<uint32_t>(n, "tags");
            tags->value = NewArray<uint64_t>(n, "tags");
        } else {
            // A full table of 256 grows to 256 + 256 + 64 = 576.
            tags->capacity = tags->count + tags->capacity + 64;
            const auto n = static_cast<int32_t>(tags->capacity);
            tags->node = ResizeArray(tags->node, n, "tags");
            tags->index = ResizeArray(tags->index, n, "tags");
            tags->third = ResizeArray(tags->third, n, "tags");
            tags->value = ResizeArray(tags->value, n, "tags");
        }
    }
    // The third column shares the capacity, but its entry is not set here.
    tags->node[tags->count] = node;
    tags->index[tags->count] = index;
    tags->value[tags->count] = value;
    ++tags->count;
    return tags;
}

uint32_t CvMarkup_ReleaseTags(CV_TAGS_T *tags) {
    if (!tags)
        return 0;
    uint32_t released = 0;
    // Capacity alone decides whether there are arrays to free, as tag tables have no owned field.
    if (tags->capacity != 0) {
        released = FreeArray(tags->node) + FreeArray(tags->index) + FreeArray(tags->third) + FreeArray(tags->value);
        tags->capacity = 0;
    }
    tags->count = 0;
    return released;
}
