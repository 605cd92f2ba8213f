// Tree presentation services that the keyword store relies on: the icon of a node's item, the effective
// parent of a keyword, the active-tree-changed flag and the list of newly made keywords.
#include "cvstore/tree_presentation.h"
#include "cvmarkup/kwlist.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"

using namespace cvstore;

namespace cvstore {
std::atomic<int> g_active_tree_changed{0};

namespace {

// The first ring member of a hidden record that is not hidden, or null when every member is.
perTreenode *ShownRingMember(const perTreenode *record) {
    const std::uint32_t self = record->keyword;
    std::uint32_t x = record->equivalence_link;
    for (std::uint32_t steps = 0; x != 0 && x != self && x < g_kw.count && steps < g_kw.count; ++steps) {
        perTreenode *member = Record(x);
        if (!member)
            return nullptr;
        if (!(member->display_flags & CV_DF_HIDDEN))
            return member;
        x = member->equivalence_link;
    }
    return nullptr;
}

bool NeedsRingWalk(const perTreenode *record) {
    return record && !IsTaggedRecord(record) && (record->display_flags & CV_DF_HIDDEN) &&
           record->equivalence_link != 0 && record->equivalence_link != record->keyword;
}

} // namespace

perTreenode *VisibleEquivalentOf(perTreenode *record) {
    if (!NeedsRingWalk(record))
        return record;
    perTreenode *shown = ShownRingMember(record);
    return shown ? shown : record;
}

} // namespace cvstore

perTreenode *CvDbE_GetVisibleEquivalentTS(perTreenode *record) {
    if (!record || IsTaggedRecord(record))
        return record;
    StoreGuard lock(StoreMutex());
    if (!NeedsRingWalk(record))
        return record;
    if (perTreenode *shown = ShownRingMember(record))
        return shown;
    // Something must stay visible: with the whole ring hidden the node itself is shown again.
    record->display_flags &= ~CV_DF_HIDDEN;
    return record;
}

int32_t CvDb_GetIcon(int32_t /*zero*/, perTreenode *record, uint32_t /*display_flags*/,
                     CV_KWLIST_STRUCT_T * /*user_prefixes*/, CV_KWLIST_STRUCT_T * /*languages*/, int32_t /*in_tab*/,
                     void * /*unused1*/, void * /*unused2*/) {
    // Every node is drawn in the black state until search states are kept.
    return record ? record->node_type : 0;
}

perTreenode *CvDbE_GetEffectiveParentTS(uint32_t keyword, CV_KWLIST_STRUCT_T * /*list*/, const char * /*user_prefix*/) {
    perTreenode *r = Record(keyword);
    if (r && r->node_type == CV_NT_POINTER && r->pointer_destination != 0 && r->pointer_destination < g_kw.count)
        if (perTreenode *destination = Record(r->pointer_destination))
            return destination;
    return r;
}

int32_t CvDb_WasActiveTreeChanged(void) {
    return g_active_tree_changed;
}

void CvDb_ResetWasActiveTreeChanged(void) {
    g_active_tree_changed = 0;
}

int32_t CvDbE_GetNewKeywordList(CV_KWLIST_STRUCT_T *list) {
    StoreGuard lock(StoreMutex());
    const std::int32_t count = g_kw.new_keywords.count;
    if (list) {
        for (std::int32_t i = 0; i < count; ++i)
            CvMarkup_ModifyKwList(list, g_kw.new_keywords.keys[i], g_kw.new_keywords.values[i], CV_KW_ADD_OR_REPLACE,
                                  "gnkl");
        g_kw.new_keywords.count = 0;
        ForgetNewKeywords();
    }
    return count;
}
