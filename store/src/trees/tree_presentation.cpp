// Tree presentation services that the keyword store relies on: the icon of a node's item, the effective
// parent of a keyword, the active-tree-changed flag and the list of newly made keywords.
#include "cvstore/tree_presentation.h"
#include "cvmarkup/kwlist.h"
#include "cvstore/keyword_graph.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"

#include <algorithm>

using namespace cvstore;

namespace cvstore {
// Atomic because the functions that read and reset it do so without the store mutex.
std::atomic<int> g_active_tree_changed{0};

namespace {

// Icons of one state take up this many numbers, and states 1 to 4 are shifted by that many blocks:
// state 2 adds 230. Other states add nothing.
constexpr std::int32_t kIconBlock = 115;
// Pointer destinations flagged so are not followed.
constexpr std::uint32_t kNotFollowed = 0x20;
// Either of the two bits is enough to skip a destination.
constexpr std::uint32_t kNotFollowedEither = 0x200;

// The first ring member of a hidden record that is not hidden, or null when every member is.
perTreenode *ShownRingMember(const perTreenode *record) {
    const std::uint32_t self = record->keyword;
    std::uint32_t x = record->equivalence_link;
    // The record itself is not tested. The walk stops on coming back to it, at a broken link, or
    // after as many steps as there are keywords, should the links loop elsewhere.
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

// A link of 0 or to the record itself means it has no equivalents, so there is nothing to walk.
bool NeedsRingWalk(const perTreenode *record) {
    return record && !IsTaggedRecord(record) && (record->display_flags & CV_DF_HIDDEN) &&
           record->equivalence_link != 0 && record->equivalence_link != record->keyword;
}

} // namespace

// Changes nothing: when the whole ring is hidden the record comes back still hidden. Null and
// tagged values are returned as they are.
perTreenode *VisibleEquivalentOf(perTreenode *record) {
    if (!NeedsRingWalk(record))
        return record;
    perTreenode *shown = ShownRingMember(record);
    return shown ? shown : record;
}

} // namespace cvstore

// Unlike VisibleEquivalentOf this may write to the record, hence the lock. Null and tagged values
// are answered before it is taken.
perTreenode *CvDbE_GetVisibleEquivalentTS(perTreenode *record) {
    if (!record || IsTaggedRecord(record))
        return record;
    StoreGuard lock(StoreMutex());
    // A hidden record without equivalents also leaves here, with its hidden flag kept.
    if (!NeedsRingWalk(record))
        return record;
    if (perTreenode *shown = ShownRingMember(record))
        return shown;
    // Something must stay visible: with the whole ring hidden the node itself is shown again.
    record->display_flags &= ~CV_DF_HIDDEN;
    return record;
}

// The display flags are tested in a fixed order and the first one set picks the chooser, so
// further flags have no effect. With none set, the node type itself is the icon.
int32_t CvDb_GetIcon(int32_t state, perTreenode *data, uint32_t display_flags, CV_KWLIST_STRUCT_T *bases,
                     CV_KWLIST_STRUCT_T *languages, int32_t in_tab, CTreeCtrl *tree, HTREEITEM item) {
    const std::int32_t block = state >= 1 && state <= 4 ? state * kIconBlock : 0;
    std::int32_t icon = 0;
    if (display_flags & CV_ICONS_STRUCTURE)
        icon = CvDb_ProperStructureIcon(data);
    else if (display_flags & CV_ICONS_OWNERSHIP)
        icon = CvDb_ProperOwnershipIcon(data, bases);
    else if (display_flags & CV_ICONS_HELP)
        icon = CvDb_ProperHelpIcon(data, languages);
    else if (display_flags & CV_ICONS_EDIT)
        icon = CvDb_ProperEditIcon(data, languages, bases);
    else if (display_flags & CV_ICONS_CONTRIBUTION)
        icon = CvDb_ProperContributionIcon(data, languages, bases);
    else if (display_flags & CV_ICONS_COMPARTMENT)
        icon = CvDb_ProperCompartmentIcon(data);
    else if (display_flags & CV_ICONS_MODERATION)
        icon = CvDb_ProperModerationIcon(data, bases);
    else if (display_flags & CV_ICONS_ACTIVE)
        icon = CvDb_ProperActiveIcon(data, bases, in_tab);
    else if (display_flags & CV_ICONS_WHACK)
        icon = CvDb_ProperWhackStateIcon(state, data, tree, 0, item);
    else if (display_flags & CV_ICONS_CHART)
        icon = CvDb_ProperMetadataChartIcon(data);
    else if (display_flags & CV_ICONS_DATA_TYPE)
        icon = CvDb_ProperDataTypeIcon(data, bases);
    else
        icon = data && !IsTaggedRecord(data) ? data->node_type : std::int32_t{CV_NT_ICON_TEXT};
    // A chooser may answer with a state block already added; only its icon counts.
    if (icon >= kIconBlock)
        icon -= std::min<std::int32_t>(icon / kIconBlock, 4) * kIconBlock;
    // For state 2 a chooser's answer of 240 is first cut by two blocks to 10, then becomes 230 +
    // 10 = 240; without the cut the state would count twice. At most four blocks are taken off.
    return block + icon;
}

// The keyword is its own effective parent unless it has pointers that resolve to something. The
// scratch list is emptied on entry and on exit, so the caller must not keep anything in it or
// expect the destinations there.
uint32_t CvDbE_GetEffectiveParent(uint32_t keyword, HTREEITEM *item, HTREEITEM parent, CV_KWLIST_STRUCT_T *scratch,
                                  const char *first_base) {
    StoreGuard lock(StoreMutex());
    const perTreenode *r = keyword != 0 && keyword < g_kw.count ? Record(keyword) : nullptr;
    if (!r || !r->pointer_list || r->pointer_list->count <= 0 || !scratch)
        return keyword;
    // The caller's item is filled in only when it is still empty, and only for a keyword that has
    // pointers.
    if (parent && item && !*item)
        *item = parent;
    CvMarkup_FreeKwList(scratch);
    const CV_KWLIST_STRUCT_T &pointers = *r->pointer_list;
    for (std::int32_t i = 0; i < pointers.count; ++i) {
        const auto flags = static_cast<std::uint32_t>(pointers.values[i]);
        const auto *path = reinterpret_cast<const char *>(pointers.keys[i]);
        if ((flags & (kNotFollowed | kNotFollowedEither)) || !path)
            continue;
        // Each path resolves on its own: a path that fails must not drop what earlier ones found.
        CV_KWLIST_STRUCT_T found{};
        found.owned = 1;
        CvDbE_MakePathComponents(0, path, "tagp", r->root, &found, flags & 0xFu, first_base, 0, 1);
        // Appending keeps the order of the pointers, which the choice below depends on.
        for (std::int32_t j = 0; j < found.count; ++j)
            CvMarkup_ModifyKwList(scratch, found.keys[j], 0, CV_KW_APPEND, "tagp");
        CvMarkup_FreeKwList(&found);
    }
    std::uint32_t result = keyword;
    if (scratch->count > 0 && scratch->keys[0] != 0) {
        std::uint32_t chosen = 0;
        // The first destination with a visible child wins. With destinations 12 and 40, of which
        // only 40 has one, the result is 40.
        for (std::int32_t i = 0; i < scratch->count && chosen == 0; ++i) {
            const auto d = static_cast<std::uint32_t>(scratch->keys[i]);
            if (d < g_kw.count && CvDbE_GetFirstVisibleChild(d, 1) != 0)
                chosen = d;
        }
        // Runs only if no destination had a visible child; it then takes the first that is the
        // keyword of an attractor. Failing that too, the very first destination is used.
        for (std::int32_t i = 0; i < scratch->count && chosen == 0; ++i) {
            const auto d = static_cast<std::uint32_t>(scratch->keys[i]);
            for (std::int32_t n = 0; n < CV_ATTRACTOR_COUNT && chosen == 0; ++n)
                if (d != 0 && CvDbE_GetAttractorList(n)->keyword == d)
                    chosen = d;
        }
        result = chosen != 0 ? chosen : static_cast<std::uint32_t>(scratch->keys[0]);
    }
    CvMarkup_FreeKwList(scratch);
    return result;
}

// A null scratch list is replaced by a local one. The lock is held until the record has been
// looked up, so the keyword and its record come from the same state of the store; the call inside
// locks again.
perTreenode *CvDbE_GetEffectiveParentTS(uint32_t keyword, CV_KWLIST_STRUCT_T *scratch, const char *first_base) {
    CV_KWLIST_STRUCT_T own{};
    own.owned = 1;
    StoreGuard lock(StoreMutex());
    const std::uint32_t k = CvDbE_GetEffectiveParent(keyword, nullptr, nullptr, scratch ? scratch : &own, first_base);
    CvMarkup_FreeKwList(&own);
    return k < g_kw.count ? Record(k) : nullptr;
}

int32_t CvDb_WasActiveTreeChanged(void) {
    return g_active_tree_changed;
}

void CvDb_ResetWasActiveTreeChanged(void) {
    g_active_tree_changed = 0;
}

// With a null list this only counts and the new keywords stay pending. With a list they are handed
// over once, replacing entries of the same key, and a second call returns 0 until more are made.
int32_t CvDbE_GetNewKeywordList(CV_KWLIST_STRUCT_T *list) {
    StoreGuard lock(StoreMutex());
    // Kept in a local because the store's own count is reset before the return.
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
