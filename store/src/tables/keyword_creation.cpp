// Creating keywords quietly by name, linking them under their parent, releasing their numbers, and
// enabling parameter nodes and newly discovered keywords.
#include "cvstore/keyword_creation.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "tables/store_caches.h"
#include "tables/store_state.h"

#include <memory>
#include <unordered_map>

using namespace cvstore;

namespace {

// Item data counts as a record pointer only when it is nonzero and a multiple of 8. A value such
// as 12 leaves 4 in the low bits and gives null.
perTreenode *RecordOfItemData(DWORD_PTR data) {
    return data != 0 && (data & 7) == 0 ? reinterpret_cast<perTreenode *>(data) : nullptr;
}

// Removes c from p's child list; the rest of the list stays in order.
void Unlink(std::uint32_t parent, std::uint32_t child) {
    // The child may be the recorded end of the list. Dropping that record makes the next
    // LastChildOf walk the list again.
    ForgetLastChild(parent);
    if (g_kw.childs[parent] == child) {
        g_kw.childs[parent] = g_kw.siblings[child];
        return;
    }
    // A keyword that is its own sibling also ends a list, so the walk stops there instead of
    // looping.
    for (std::uint32_t x = g_kw.childs[parent]; x != 0 && g_kw.siblings[x] != x; x = g_kw.siblings[x])
        if (g_kw.siblings[x] == child) {
            g_kw.siblings[x] = g_kw.siblings[child];
            return;
        }
}

// Goes depth first below every child that is neither free nor dead, even one without a record or
// not newly discovered. The depth limit ends the descent if the links form a cycle.
void RecursiveEnable(std::uint32_t keyword, CV_KWLIST_STRUCT_T *list, std::uint32_t depth) {
    for (std::uint32_t a = g_kw.childs[keyword]; a != 0; a = g_kw.siblings[a]) {
        if (!(g_kw.status[a] & CV_KS_FREE) && !IsDead(a)) {
            perTreenode *r = Record(a);
            if (r && (r->node_flags & CV_NF_DISCOVERED) && !(r->node_flags2 & CV_NF2_DISMISSED)) {
                if (!r->active_tree_item && list)
                    CvMarkup_ModifyKwList(list, a, 1, CV_KW_APPEND, "renk");
                // Set even when nothing was listed, so a second run passes over this keyword.
                r->node_flags2 |= CV_NF2_DISMISSED;
            }
            if (depth < g_kw.count)
                RecursiveEnable(a, list, depth + 1);
        }
        if (g_kw.siblings[a] == a)
            break;
    }
}

// Where each keyword stands in the new-keyword list: a search of the list for every creation would make
// loading a large vocabulary quadratic.
std::unordered_map<std::uint32_t, std::int32_t> &NewKeywordIndex() {
    auto &index = Caches().keywords.new_keyword_positions;
    if (!index)
        index = std::make_unique<std::unordered_map<std::uint32_t, std::int32_t>>();
    return *index;
}

} // namespace

namespace cvstore {

void NoteNewKeyword(std::uint32_t keyword, std::uint32_t parent) {
    CV_KWLIST_STRUCT_T &list = g_kw.new_keywords;
    // An existing entry keeps its old position, which is trusted only if the list still holds the
    // keyword there. With a recorded position of 5 and a list now 3 long, the keyword is appended
    // again and its position becomes 3.
    auto [at, added] = NewKeywordIndex().try_emplace(keyword, list.count);
    if (!added && at->second < list.count && list.keys[at->second] == keyword) {
        list.values[at->second] = parent;
        return;
    }
    at->second = list.count;
    CvMarkup_ModifyKwList(&list, keyword, parent, CV_KW_APPEND, "cvkw");
}

// Drops the positions but not the list. A keyword still listed would be appended a second time by
// the next NoteNewKeyword.
void ForgetNewKeywords() {
    NewKeywordIndex().clear();
}

} // namespace cvstore

uint32_t CvDb_FindOrCreateKeyword(const char *name, int32_t kind, uint32_t parent, perTreenode *record,
                                  uint32_t compartment, uint32_t /*time_low*/, uint32_t /*time_high*/) {
    if (!name)
        return 0;
    StoreGuard lock(StoreMutex());
    // For names longer than five characters, the look-up with 2 accepts only keywords without a
    // record, and with 1 only those with one.
    const std::uint32_t record_filter = kind == CV_CREATE_STRING_PROPERTY ? 2 : 1;
    if (const std::uint32_t found = CvDb_LookUpKeywordUnlocked(name, parent, 0, compartment, record_filter))
        return found;

    const std::uint32_t n = CvDb_AllocKeywordSlot(name);
    NoteNewKeyword(n, parent);
    if (parent != 0 && parent != UINT32_MAX && parent < g_kw.count)
        if (const perTreenode *p = Record(parent); p && p->root != 0)
            if (perTreenode *root = Record(p->root))
                root->change_flags |= CV_CF_NAMESPACE_CHANGED;
    if (record)
        record->change_flags |= CV_CF_SEEN;
    // LastChildOf accepts a recorded end only if its parent matches and its status is not free.
    // Without the parent and status set here, the next append could not rely on that record.
    g_kw.parents[n] = parent;
    CvDb_AppendChild(parent, n);
    g_kw.status[n] = 0;
    g_kw.childs[n] = 0;
    if (kind == CV_CREATE_ENABLED && record)
        record->node_flags |= CV_NF_ENABLED;
    return n;
}

// Also clears the child's own child list, so it suits a fresh keyword, not one being moved with
// its children. Appending 12 after children 7 and 9 sets the sibling of 9 to 12.
void CvDb_AppendChild(uint32_t parent, uint32_t child) {
    const std::uint32_t last = LastChildOf(parent);
    g_kw.childs[child] = 0;
    g_kw.siblings[child] = 0;
    if (last == 0)
        g_kw.childs[parent] = child;
    else
        g_kw.siblings[last] = child;
    NoteLastChild(parent, child);
}

// The caller's parent item stays in place when the parent keyword has no item in the chosen tree.
void CvDb_FindInsertAfterItem(CTreeCtrl *tree, HTREEITEM *parent_item, HTREEITEM *insert_after, uint32_t keyword,
                              int32_t tree_kind) {
    if (!tree || !parent_item || !insert_after)
        return;
    if (const perTreenode *p = Record(g_kw.parents[keyword])) {
        if (tree_kind == CV_TREE_ACTIVE && p->active_tree_item)
            *parent_item = p->active_tree_item;
        else if (tree_kind == CV_TREE_ALL_TAGS && p->all_tags_item)
            *parent_item = p->all_tags_item;
    }
    HTREEITEM remembered = nullptr;
    auto guard = tree->Lock();
    for (HTREEITEM item = tree->GetChildItem(*parent_item); item; item = tree->GetNextSiblingItem(item)) {
        const perTreenode *r = RecordOfItemData(tree->GetItemData(item));
        if (!r)
            continue;
        const std::uint32_t x = r->keyword;
        // The direct predecessor is the best place, so the search ends here.
        if (g_kw.siblings[x] == keyword) {
            *insert_after = item;
            return;
        }
        // Reaching the keyword along the siblings proves that this item comes before it. Later
        // items overwrite earlier ones: for siblings 3, 5, 8 with 5 not shown, 8 goes after 3.
        for (std::uint32_t s = x, steps = 0; s != 0 && steps < g_kw.count; s = g_kw.siblings[s], ++steps)
            if (s == keyword) {
                remembered = item;
                break;
            }
    }
    *insert_after = remembered ? remembered : TVI_FIRST;
}

uint32_t CvDbE_FreeKeywordSlot(uint32_t keyword) {
    if (perTreenode *r = g_kw.support[keyword]) {
        CvMarkupFree(r->tap_prompt);
        CvMarkupFree(r->tool_tip);
        CvMarkupFree(r->node_text);
        CvMarkupFree(g_kw.support[keyword]);
    }
    // Must come before the parent and sibling links are cleared, since Unlink reads both.
    Unlink(g_kw.parents[keyword], keyword);
    g_kw.siblings[keyword] = 0;
    g_kw.parents[keyword] = 0;
    if (g_kw.names[keyword])
        CvMarkupFree(g_kw.names[keyword]);
    // The sibling link now chains free slots. With 9 at the head, freeing 4 links 4 to 9 and makes
    // 4 the head.
    g_kw.siblings[keyword] = g_kw.free_head;
    g_kw.free_head = keyword;
    return keyword;
}

void CvDbE_DeletePool(uint32_t /*keyword*/) {}

// Acts only when the enabled state really changes; repeating the current state does nothing.
void CvDbE_ChangeParamFlag(perTreenode *record, int32_t flag) {
    if (!record)
        return;
    StoreGuard lock(StoreMutex());
    const std::uint32_t k = record->keyword;
    const bool enabled = (record->node_flags & CV_NF_ENABLED) != 0;
    if (enabled && flag == 0) {
        record->node_flags &= ~CV_NF_ENABLED;
        g_kw.status[k] &= ~static_cast<std::uint32_t>(CV_KS_ENABLED);
        record->param_type = 0;
        for (std::uint32_t x = g_kw.childs[k]; x != 0;) {
            // A self-linked sibling is turned into 0 so that the loop ends.
            const std::uint32_t next = g_kw.siblings[x] == x ? 0 : g_kw.siblings[x];
            if (g_kw.status[x] & CV_KS_FREE)
                Unlink(k, x);
            x = next;
        }
    } else if (!enabled && flag != 0) {
        record->node_flags |= CV_NF_ENABLED;
        g_kw.status[k] |= CV_KS_ENABLED;
        CvDb_EnableKeyword(k);
    }
}

// Takes no lock itself; CvDbE_ChangeParamFlag calls it with the store mutex held. A keyword
// without a record gets only the status bit.
void CvDb_EnableKeyword(uint32_t keyword) {
    EnsureKeywordRoom();
    g_kw.status[keyword] |= CV_KS_ENABLED;
    if (perTreenode *r = Record(keyword))
        r->node_flags |= CV_NF_ENABLED;
}

// The given keyword itself is left unchanged; only those below it are handled. A null list still
// marks them as dismissed.
void CvDbE_RecursiveEnableNewKeywords(uint32_t keyword, CV_KWLIST_STRUCT_T *list) {
    StoreGuard lock(StoreMutex());
    RecursiveEnable(keyword, list, 0);
}
