// The kinds of a node's children, the parents up to the nearest tag node, and new pointers between nodes.
#include "cvstore/child_kinds.h"

#include "cvmarkup/memory.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "reader/element_handlers.h"
#include "tables/store_state.h"

#include <cstring>
#include <string_view>

namespace cvstore {
namespace {

bool IsTagNode(const perTreenode *r) {
    return CvIsTabOrButtonKind(r->node_type);
}

// Gives null for 0 and for numbers past the table, so the chain walks can pass a parent number on
// without testing it first.
perTreenode *RecordOf(std::uint32_t keyword) {
    return keyword != 0 && keyword < g_kw.count ? Record(keyword) : nullptr;
}

// The chain of pointer parents ends after a keyword without a record, a tag node or a namespace root.
bool EndsChain(std::uint32_t keyword) {
    const perTreenode *r = RecordOf(keyword);
    return !r || IsTagNode(r) || r->root == keyword;
}

// A keyword that is its own parent yields 0, which ends the loops that climb with it. The number
// is used as an index unchecked, so callers test it against g_kw.count first.
std::uint32_t ParentOf(std::uint32_t keyword) {
    const std::uint32_t parent = g_kw.parents[keyword];
    return parent == keyword ? 0 : parent;
}

bool IsBypassed(const perTreenode *r) {
    // While the node has an item in the active tree, the type it started with decides; otherwise
    // its present type does.
    const std::uint8_t type = r->active_tree_item ? r->initial_node_type : r->node_type;
    return type == CV_NT_BYPASSED_TAB || type == CV_NT_BYPASSED_BUTTONTAB || type == CV_NT_BYPASSED_POINTER;
}

// Looks at the children of the node's effective parent, replaces each by its visible equivalent
// and descends only into bypassed ones. The result doubles as the visited set: a negative return
// means the node was not listed yet, so a node already in the list on entry is not descended into.
void AddBypassed(perTreenode *node, CV_KWLIST_STRUCT_T *result, const char *user_base) {
    perTreenode *parent = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, user_base);
    if (!parent || IsTaggedRecord(parent))
        return;
    ForEachChild(parent->keyword, [&](std::uint32_t child) {
        perTreenode *c = Record(child);
        if (!c)
            return true;
        perTreenode *shown = VisibleEquivalentOf(c);
        // A node met again (through a pointer back up the tree) has been walked already.
        if (shown && !IsTaggedRecord(shown) && IsBypassed(shown) &&
            CvMarkup_ModifyKwList(result, reinterpret_cast<uintptr_t>(shown), 1, CV_KW_ADD_OR_REPLACE, "abcn") < 0)
            AddBypassed(shown, result, user_base);
        return true;
    });
}

constexpr std::size_t kPointerUriLimit = 256;

// Appends the URI that text starts with unless an entry of the result already names its namespace: the
// compared part stops at the last underscore, so that all versions of one namespace count once.
void AddPointerUri(const char *text, CV_KWLIST_STRUCT_T *result, const char *tag) {
    // The URI ends at a closing quote, at the end of the text or after 256 characters. For
    // ab_c_2"rest the length is 6 and the compared part is ab_c, so a listed ab_c_1 keeps it out.
    std::size_t length = 0;
    while (length < kPointerUriLimit && text[length] != '\0' && text[length] != '"')
        ++length;
    const std::string_view uri(text, length);
    const std::size_t underscore = uri.rfind('_');
    const std::string_view compared =
        underscore == std::string_view::npos ? std::string_view() : uri.substr(0, underscore);
    for (std::int32_t e = 0; e < result->count; ++e) {
        const char *listed = reinterpret_cast<const char *>(result->keys[e]);
        if (listed && std::string_view(listed).substr(0, compared.size()) == compared)
            return;
    }
    // The list gets its own copy, because text points into a node's path or the URI table. Only
    // length bytes are copied; the extra zeroed byte ends the string.
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(length + 1), 1, tag));
    std::memcpy(copy, text, length);
    CvMarkup_ModifyKwList(result, reinterpret_cast<uintptr_t>(copy), 1, CV_KW_APPEND, tag);
}

// Collects namespaces from the keyword and its whole branch; a keyword without a record ends its
// branch. With option bit 0x1 a module node contributes the URI of its own root in place of its
// pointer list, but its children are still visited.
void AddPointers(std::uint32_t keyword, CV_KWLIST_STRUCT_T *result, std::uint32_t options, const char *tag) {
    const perTreenode *r = RecordOf(keyword);
    if (!r)
        return;
    if ((options & 0x1) && (r->node_flags2 & CV_NF2_IS_MODULE)) {
        if (const char *uri = UriOfRoot(r->root))
            AddPointerUri(uri, result, tag);
    } else if (r->pointer_list) {
        for (std::int32_t e = 0; e < r->pointer_list->count; ++e) {
            const char *path = reinterpret_cast<const char *>(r->pointer_list->keys[e]);
            // The URI starts at the third character of a path, so both characters before it must
            // exist before they are skipped.
            if (path && path[0] != '\0' && path[1] != '\0')
                AddPointerUri(path + 2, result, tag);
        }
    }
    ForEachChild(keyword, [&](std::uint32_t child) {
        if (Record(child))
            AddPointers(child, result, options, "sptl");
        return true;
    });
}

} // namespace
} // namespace cvstore

using namespace cvstore;

// The result is a bit mask, so a node with both sorts of children returns both bits. Children
// without a record add nothing, and a null node gives 0.
uint32_t CvDbE_HasChildren(perTreenode *node) {
    if (!node)
        return 0;
    StoreGuard lock(StoreMutex());
    std::uint32_t kinds = 0;
    ForEachChild(node->keyword, [&](std::uint32_t child) {
        if (const perTreenode *c = Record(child))
            kinds |= IsTagNode(c) ? CV_CHILDREN_TAG : CV_CHILDREN_OTHER;
        return true;
    });
    return kinds;
}

// Only the first entry of user_prefixes is used, as the base for finding effective parents; a
// missing or empty list passes null. The result is added to, not cleared.
void CvDbE_AddBypassedChildNodes(perTreenode *node, CV_KWLIST_STRUCT_T *result, CV_KWLIST_STRUCT_T *user_prefixes) {
    if (!node || IsTaggedRecord(node) || !result)
        return;
    const char *user_base = user_prefixes && user_prefixes->count > 0 && user_prefixes->keys
                                ? reinterpret_cast<const char *>(user_prefixes->keys[0])
                                : nullptr;
    AddBypassed(node, result, user_base);
}

// Appends the keyword itself first, then its parents, and includes the one that ends the chain. If
// 7 lies under tag node 5 and 5 under 2, the list receives 7 and 5.
void CvDbE_GetListOfPointerParents(CV_KWLIST_STRUCT_T *result, uint32_t keyword) {
    if (!result)
        return;
    // The step count bounds the walk by the number of keywords, so parents that form a loop cannot
    // keep it running.
    for (std::uint32_t k = keyword, steps = 0; k != 0 && k < g_kw.count && steps < g_kw.count; ++steps) {
        CvMarkup_ModifyKwList(result, k, 1, CV_KW_APPEND, "pplp");
        if (EndsChain(k))
            return;
        k = ParentOf(k);
    }
}

int32_t CvDbE_PointerParentIsInList(CV_KWLIST_STRUCT_T *keywords, uint32_t keyword) {
    if (!keywords || keyword == 0 || keyword >= g_kw.count)
        return 0;
    // Starts at the parent, so the keyword itself does not count as a match. Each parent is looked
    // up before the end test, so the tag node or root that ends the chain can still match.
    for (std::uint32_t k = ParentOf(keyword), steps = 0; k != 0 && k < g_kw.count && steps < g_kw.count; ++steps) {
        if (CvMarkup_ModifyKwList(keywords, k, 0, CV_KW_FIND, "ppil") >= 0)
            return 1;
        if (EndsChain(k))
            return 0;
        k = ParentOf(k);
    }
    return 0;
}

// Returns 0 on every route; path tells whether a path text could be built and stays null when a
// node is missing or the creation fails.
int32_t CvDbE_MakeHasa(perTreenode *from, perTreenode *to, uint32_t kind_bits, char **path) {
    if (path)
        *path = nullptr;
    if (!from || !to)
        return 0;
    StoreGuard lock(StoreMutex());
    char *text = CvDb_CreatePath(to, "cp04", 0);
    if (path)
        *path = text;
    if (!text)
        return 0;
    if (from->pointer_list) {
        // Pointers are compared by their path text. When an equal one is held, its stored kind
        // bits and the node's flags stay as they are.
        for (std::int32_t e = 0; e < from->pointer_list->count; ++e) {
            const char *held = reinterpret_cast<const char *>(from->pointer_list->keys[e]);
            if (held && std::strcmp(held, text) == 0)
                return 0;
        }
    } else {
        from->pointer_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "cp04"));
        from->pointer_list->owned = 1;
    }
    // The value packs the kind above the low four bits, which hold the target's compartment: kind
    // 0x10 with compartment 3 gives 0x13. The list keeps the text pointer itself, the same one
    // handed out through path.
    CvMarkup_ModifyKwList(from->pointer_list, reinterpret_cast<uintptr_t>(text), kind_bits | (to->compartment & 0xFu),
                          CV_KW_APPEND, "cp04");
    // The node's flags repeat the kind so that it can be tested without the list; destroying the
    // keyword clears these bits together with the list.
    from->node_flags |= kind_bits;
    return 0;
}

void CvDbE_AddPointersToList(uint32_t keyword, CV_KWLIST_STRUCT_T *result, uint32_t options, const char *tag) {
    if (!result)
        return;
    StoreGuard lock(StoreMutex());
    AddPointers(keyword, result, options, tag ? tag : "sptl");
}
