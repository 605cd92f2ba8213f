// Episode items: the nodes of the library pane's episode tree, each holding a run of pictures in date
// order, and the search context that lists the pictures of one episode.
#include "cvstore/episodes.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/messages.h"
#include "cvstore/search_context.h"
#include "tables/image_state.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

// Builds one episode node at a time and turns a node back into a search result. Insertion resolves
// positions to picture numbers, stamps each picture with the node's id, and enters the node in the
// parameters' item list and, when there is one, in the tree control. Listing later starts from
// that node's own picture list, drops the numbers that are no longer live and hands the rest to
// the search context.
constexpr std::int32_t kEpisodeKind = 5;
constexpr int kEpisodeIcon = 2;
constexpr std::uint32_t kNamedLevels = 4;
constexpr std::int32_t kMessageLabel = 14;

// The image at an index of the caller's list, or of the parameters' date order; 0 past either's end.
std::uint32_t ImageAt(const CV_EPISODE_PARAM_STRUCT_T &params, const CV_KWLIST_STRUCT_T *images, std::uint64_t index) {
    if (images)
        return index < static_cast<std::uint64_t>(std::max(images->count, 0))
                   ? static_cast<std::uint32_t>(images->keys[index])
                   : 0;
    return index < params.date_order.count && params.date_order.images ? params.date_order.images[index] : 0;
}

// Leftovers win over the level. Otherwise an episode directly below a day (level 3 + 1 = 4) gets
// the named caption, and one nested in it (level 5) only the dot.
std::u16string CaptionOf(std::uint32_t level, bool leftovers) {
    if (leftovers)
        return CvDb_GetCVAP(kMessageLabel, "Messages/Panes/Folders/Episodes/Node Names/Leftovers");
    if (level <= kNamedLevels)
        return CvDb_GetCVAP(kMessageLabel, "Messages/Panes/Folders/Episodes/Node Names/Sub Episode");
    return u".";
}

} // namespace

HTREEITEM CvDbE_InsertEpisode(CV_EPISODE_ITEM_T *parent, CV_EPISODE_ITEM_T **out, CV_EPISODE_PARAM_STRUCT_T *params,
                              uint32_t first, uint32_t last, HTREEITEM parent_item, CTreeCtrl *tree,
                              const CV_KWLIST_STRUCT_T *images, int32_t leftovers) {
    if (!out || !params)
        return nullptr;
    auto *e = static_cast<CV_EPISODE_ITEM_T *>(CvMarkup_Calloc(1, sizeof(CV_EPISODE_ITEM_T), "pde1"));
    *out = e;
    e->images.owned = 1;
    // Read before the append below, so the id is the item list's count without this item.
    e->id = params->items.count;
    // The counter is 64 bits wide because last is included: a 32-bit one could never pass a last
    // of 0xFFFFFFFF.
    for (std::uint64_t i = first; i <= last; ++i) {
        const std::uint32_t image = ImageAt(*params, images, i);
        if (image == 0 || image >= g_side.image_count)
            continue;
        // Replaces the id of the enclosing item. Grouping inserts an episode before its
        // sub-episodes, so a picture ends up with the id of the deepest item holding it.
        Image(image).image_id = static_cast<std::uint32_t>(e->id);
        CvMarkup_ModifyKwList(&e->images, image, 1, CV_KW_APPEND, "pde2");
    }
    CvMarkup_ModifyKwList(&params->items, reinterpret_cast<std::uintptr_t>(e), 1, CV_KW_APPEND, "pde0");
    // The dates come from the two ends of the list, which relies on the caller passing pictures in
    // date order; a run with no usable picture skips this.
    if (e->images.count > 0) {
        e->first_date = Image(static_cast<std::uint32_t>(e->images.keys[0])).episode_date;
        e->last_date = Image(static_cast<std::uint32_t>(e->images.keys[e->images.count - 1])).episode_date;
    }
    e->level = parent ? parent->level + 1 : 1;
    e->kind = kEpisodeKind;
    if (leftovers)
        e->flags |= CV_EPISODE_LEFTOVERS;
    const std::u16string caption = CaptionOf(e->level, leftovers != 0);
    if (tree)
        e->tree_item = tree->InsertItem(caption.c_str(), kEpisodeIcon, kEpisodeIcon, parent_item, TVI_LAST);
    e->caption = CopyText16(caption, "pde3");
    // The path is display text, so it keeps the backslash the pane shows between captions.
    const std::u16string path = parent && parent->path ? std::u16string(parent->path) + u"\\" + caption : caption;
    e->path = CopyText16(path, "pde4");
    if (tree && e->tree_item)
        tree->SetItemData(e->tree_item, reinterpret_cast<DWORD_PTR>(e));
    return e->tree_item;
}

int32_t CvDb_GetEpisodeItems(CV_EPISODE_ITEM_T *item, SearchContext *&ctx, int32_t &changed) {
    changed = 0;
    std::vector<std::int32_t> present;
    if (item) {
        StoreGuard lock(StoreMutex());
        CV_KWLIST_STRUCT_T &list = item->images;
        // With 5, 7, 9, 12 and 7 no longer live, the list becomes 5, 12, 9, and the pictures are
        // passed on in that order.
        for (std::int32_t i = 0; i < list.count;) {
            const auto image = static_cast<std::uint32_t>(list.keys[i]);
            if (IsLiveImage(image)) {
                present.push_back(static_cast<std::int32_t>(image));
                ++i;
                continue;
            }
            // The last entry fills the hole, so the same index is looked at again.
            CvMarkup_ModifyKwList(&list, list.keys[i], 0, CV_KW_DELETE, "pde2");
            changed = 1;
        }
    }
    // Cleared even when no picture is left, so an existing context then shows an empty result
    // instead of its previous one.
    if (ctx) {
        ctx->result_head = 0;
        ctx->match_count = 0;
    }
    if (!present.empty())
        CvDbE_CraftSearchContext(present.data(), static_cast<std::int32_t>(present.size()), &ctx);
    return 1;
}

int32_t CvDb_SetEpisodeCaption(uint32_t /*id*/, const char16_t * /*caption*/) {
    return 0;
}
