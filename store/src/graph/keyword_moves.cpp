// Keyword-graph edits behind tree drag and drop: moves under a new parent and to a tree position, the
// clone test, the tree mark of a level of items, namespace support keywords and dynamic-flag clearing.
#include "cvstore/keyword_moves.h"
#include "cvmarkup/compartments.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"

#include <cstring>

using namespace cvstore;

namespace {

constexpr std::int32_t kNameSize = 65;

// Where names must be unique for a keyword put below the parent: the climb from the parent stops at the
// first tag node of the parent's namespace or the first keyword outside it (0 at the top).
std::uint32_t NamingScope(std::uint32_t parent) {
    const perTreenode *p = Record(parent);
    const std::uint32_t root = p ? p->root : 0;
    std::uint32_t s = parent;
    for (std::uint32_t steps = 0; s != 0 && steps < g_kw.count; ++steps) {
        const perTreenode *r = Record(s);
        if (!r || r->root != root || CvIsTabOrButtonKind(r->node_type))
            return s;
        const std::uint32_t up = g_kw.parents[s];
        s = up == s ? 0 : up;
    }
    return s;
}

} // namespace

namespace cvstore {

void DetachChild(std::uint32_t parent, std::uint32_t keyword) {
    const std::uint32_t next = g_kw.siblings[keyword] == keyword ? 0 : g_kw.siblings[keyword];
    if (g_kw.childs[parent] == keyword) {
        g_kw.childs[parent] = next;
        if (next == 0)
            ForgetLastChild(parent);
    } else {
        std::uint32_t x = g_kw.childs[parent];
        for (std::uint32_t steps = 0; x != 0 && steps < g_kw.count && g_kw.siblings[x] != x; ++steps) {
            if (g_kw.siblings[x] == keyword) {
                g_kw.siblings[x] = next;
                if (next == 0)
                    NoteLastChild(parent, x);
                break;
            }
            x = g_kw.siblings[x];
        }
    }
    g_kw.siblings[keyword] = 0;
}

void InsertChildAfter(std::uint32_t parent, std::uint32_t keyword, std::uint32_t after) {
    g_kw.parents[keyword] = parent;
    if (after == 0) {
        g_kw.siblings[keyword] = g_kw.childs[parent];
        g_kw.childs[parent] = keyword;
    } else if (after == LastChildOf(parent)) {
        // The append keeps whatever the store tracks about the end of a child list; it resets the
        // keyword's own first child, which moves with it.
        const std::uint32_t children = g_kw.childs[keyword];
        CvDb_AppendChild(parent, keyword);
        g_kw.childs[keyword] = children;
    } else {
        const std::uint32_t next = g_kw.siblings[after];
        g_kw.siblings[keyword] = next == after ? 0 : next;
        g_kw.siblings[after] = keyword;
    }
}

bool IsAncestorOrSelf(std::uint32_t a, std::uint32_t k) {
    for (std::uint32_t steps = 0; k != 0 && k < g_kw.count && steps < g_kw.count; ++steps) {
        if (k == a)
            return true;
        const std::uint32_t up = g_kw.parents[k];
        if (up == k)
            break;
        k = up;
    }
    return false;
}

} // namespace cvstore

void CvDbE_MoveKeywordABit(uint32_t keyword, uint32_t new_parent) {
    StoreGuard lock(StoreMutex());
    if (keyword == 0 || keyword >= g_kw.count || new_parent >= g_kw.count || !IsLive(keyword))
        return;
    // A keyword cannot hang below itself: that would cut its subtree off the tree.
    if (IsAncestorOrSelf(keyword, new_parent))
        return;
    DetachChild(g_kw.parents[keyword], keyword);
    const std::string old_name(NameOf(keyword));
    CvDb_UnhashKeyword(keyword);
    const std::uint32_t scope = NamingScope(new_parent);
    std::string name = FreeName(old_name, kNameSize - 1, [&](const char *c) {
        return CvDb_LookUpKeywordUnlocked(c, scope, CV_LOOKUP_UNDER, 0, 1) != 0;
    });
    // Every variant taken: the keyword keeps its name rather than being lost.
    if (name.empty())
        name = old_name;
    InsertChildAfter(new_parent, keyword, LastChildOf(new_parent));
    perTreenode *r = Record(keyword);
    const perTreenode *p = Record(new_parent);
    if (r && p && r->root != keyword && r->root != p->root)
        r->root = p->root;
    CvDb_SetKeywordName(keyword, name.c_str());
}

void CvDbE_MoveUniverseNode(uint32_t new_parent, uint32_t keyword, CTreeCtrl *tree, HTREEITEM insert_after) {
    StoreGuard lock(StoreMutex());
    if (keyword == 0 || keyword >= g_kw.count || new_parent >= g_kw.count || IsAncestorOrSelf(keyword, new_parent))
        return;
    const bool same_parent = g_kw.parents[keyword] == new_parent;
    const bool first = same_parent && g_kw.childs[new_parent] == keyword;
    if (insert_after == TVI_FIRST && first)
        return;
    if ((insert_after == TVI_LAST || !insert_after) && same_parent && LastChildOf(new_parent) == keyword)
        return;
    std::uint32_t after = 0;
    bool at_end = insert_after == TVI_LAST || !insert_after;
    if (insert_after != TVI_FIRST && !at_end) {
        const perTreenode *found = nullptr;
        for (HTREEITEM i = tree && tree->IsItem(insert_after) ? insert_after : nullptr; i && !found;
             i = tree->GetPrevSiblingItem(i))
            found = NodeOfItemData(tree->GetItemData(i));
        if (!found) {
            if (first)
                return;
        } else {
            if (found->keyword == keyword || g_kw.siblings[found->keyword] == keyword)
                return;
            after = found->keyword;
            // A node of another parent gives no place among the new parent's children.
            at_end = g_kw.parents[after] != new_parent;
        }
    }
    DetachChild(g_kw.parents[keyword], keyword);
    InsertChildAfter(new_parent, keyword, at_end ? LastChildOf(new_parent) : after);
}

int32_t CvDbE_NeedsCloneNode(const char *name, perTreenode *node, uint32_t *out, uint32_t new_parent,
                             int32_t equivalents, int32_t /*unused1*/, int32_t /*unused2*/, int32_t /*unused3*/) {
    StoreGuard lock(StoreMutex());
    if (equivalents && node && !IsTaggedRecord(node)) {
        std::uint32_t x = node->keyword;
        for (std::uint32_t steps = 0; x != 0 && x < g_kw.count && steps < g_kw.count; ++steps) {
            if (g_kw.parents[x] == new_parent) {
                if (out)
                    *out = x;
                return 0;
            }
            const perTreenode *m = Record(x);
            x = m ? m->equivalence_link : 0;
            if (x == node->keyword)
                break;
        }
    }
    const std::uint32_t found = name ? CvDb_LookUpKeywordUnlocked(name, new_parent, CV_LOOKUP_UNDER, 0, 1) : 0;
    if (found == 0)
        return 1;
    if (out)
        *out = found;
    return 0;
}

void CvDb_SetFlags(CTreeCtrl *tree, HTREEITEM item, int32_t kind, int32_t set) {
    if (!tree || !item)
        return;
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child)) {
        perTreenode *n = NodeOfItemData(tree->GetItemData(child));
        if (!n)
            continue;
        const HTREEITEM own = kind == CV_TREE_ACTIVE     ? n->active_tree_item
                              : kind == CV_TREE_ALL_TAGS ? n->all_tags_item
                                                         : nullptr;
        if (!own)
            continue;
        if (set)
            n->display_flags |= CV_DF_TREE_MARK;
        else
            n->display_flags &= ~CV_DF_TREE_MARK;
    }
}

void CvDbE_GetNamespaceSupport(uint32_t root, uint32_t *prefix, uint32_t *uri) {
    if (root >= g_kw.count) {
        if (prefix)
            *prefix = root;
        if (uri)
            *uri = 0;
        return;
    }
    if (prefix) {
        const std::uint32_t holder = LiveChildNamed(root, "prefix");
        *prefix = holder != 0 && g_kw.childs[holder] != 0 ? g_kw.childs[holder] : root;
    }
    if (uri) {
        const std::uint32_t holder = LiveChildNamed(root, "uri");
        *uri = holder != 0 ? g_kw.childs[holder] : 0;
    }
}

void CvDb_ClearAllKeywordDynamicFlags(uint32_t mask) {
    for (std::uint32_t k = 1; k < g_kw.count; ++k)
        if (perTreenode *r = Record(k))
            r->display_flags &= ~mask;
}
