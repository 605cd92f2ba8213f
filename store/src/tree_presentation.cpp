// Tree presentation services that the keyword store relies on: the icon of a node's item, the effective
// parent of a keyword, the active-tree-changed flag and the list of newly made keywords.
#include "cvstore/tree_presentation.h"
#include "cvmarkup/kwlist.h"
#include "store_state.h"

using namespace cvstore;

namespace cvstore {
std::atomic<int> g_active_tree_changed{0};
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
