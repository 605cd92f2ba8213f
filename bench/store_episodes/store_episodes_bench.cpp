// Groups a catalogue by date and episode as the library pane does. "regroup": a full regrouping of
// 100,000 pictures taken over five years. "day": the same catalogue with 20,000 of its pictures taken on
// one day; the day is expanded down from its year. Run each under /usr/bin/time -v for its peak memory;
// the program prints the time of the grouping itself and the items it made.
#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/cvstore.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPictures = 100000;
constexpr std::uint32_t kDayPictures = 20000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::uint32_t MakeNode(const char *name, std::uint32_t parent, std::uint32_t root) {
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name, CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "bnch"));
    r->keyword = k;
    r->node_type = parent ? CV_NT_PARAM_NODE : CV_NT_ROOT;
    r->root = root ? root : k;
    r->param_type = parent ? CV_PT_DATE : 0;
    cvstore::g_kw.support[k] = r;
    return k;
}

// A namespace root bound to its URI, as loading the vocabulary leaves it.
std::uint32_t MakeRoot(const char *name, const char *uri) {
    const std::uint32_t root = MakeNode(name, 0, 0);
    cvstore::g_kw.parents[root] = root;
    cvstore::StoreGuard lock(cvstore::StoreMutex());
    std::uint32_t *slot = CvDb_FindUriSlot(uri, 0);
    const std::uint32_t number = CvDb_AddUri(uri, slot);
    cvstore::g_uris.roots[number] = root;
    cvstore::g_kw.support[root]->uri_number = number;
    return root;
}

std::uint64_t Utc(const char *text) {
    return CvMarkup_ParseDate(text, CV_DATE_ISO_ZONE, 0, 0);
}

// Bursts of pictures a few seconds apart with pauses between them, from start on.
void Bursts(std::mt19937 &random, std::uint64_t start, std::uint32_t count, std::uint32_t pause,
            std::vector<std::uint64_t> &dates) {
    std::uint64_t t = start;
    for (std::uint32_t made = 0; made < count;) {
        const std::uint32_t size = 10 + random() % 290;
        for (std::uint32_t i = 0; i < size && made < count; ++i, ++made) {
            t += 1 + random() % 3;
            dates.push_back(t);
        }
        t += pause / 2 + random() % pause;
    }
}

CV_EPISODE_ITEM_T *ChildItem(CTreeCtrl &tree, HTREEITEM parent, const char16_t *caption) {
    for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
        if (tree.GetItemText(c) == caption)
            return reinterpret_cast<CV_EPISODE_ITEM_T *>(tree.GetItemData(c));
    return nullptr;
}

// What the library pane does when the user expands an item.
void Expand(CTreeCtrl &tree, CV_EPISODE_PARAM_STRUCT_T &params, CV_EPISODE_ITEM_T *item) {
    if (HTREEITEM first = tree.GetChildItem(item->tree_item); first && tree.GetItemData(first) == 0)
        tree.DeleteItem(first);
    CV_KWLIST_STRUCT_T collector{0, 0, 1, nullptr, nullptr};
    CvDbE_GetEpisodeList(&item->images, &params, 0, static_cast<std::uint32_t>(item->images.count), item,
                         item->tree_item, &tree, 1, &collector, item->level < 3 ? 1 : 0);
    if (collector.count > 0) {
        CV_EPISODE_ITEM_T *leftovers = nullptr;
        CvDbE_InsertEpisode(item, &leftovers, &params, 0, static_cast<std::uint32_t>(collector.count - 1),
                            item->tree_item, &tree, &collector, 1);
    }
    CvMarkup_FreeKwList(&collector);
    item->flags &= ~std::uint64_t{CV_EPISODE_MORE_CHILDREN};
}

} // namespace

int main(int argc, char **argv) {
    const bool day = argc > 1 && std::strcmp(argv[1], "day") == 0;
    if (argc < 2 || (!day && std::strcmp(argv[1], "regroup") != 0)) {
        std::fprintf(stderr, "usage: %s regroup|day\n", argv[0]);
        return 2;
    }
    InitDataBase(0);
    const std::uint32_t exif = MakeRoot("exif", CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
    const std::uint32_t tiff = MakeRoot("tiff", CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv");
    const std::uint32_t stat = MakeRoot("stat", CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    const std::uint32_t original = MakeNode("DateTimeOriginal", exif, exif);

    std::mt19937 random(116);
    std::vector<std::uint64_t> dates;
    const std::uint64_t first_day = Utc("2005-01-01T00:00:00+00:00");
    const std::uint64_t the_day = Utc("2007-06-15T01:00:00+00:00");
    const std::uint32_t spread = day ? kPictures - kDayPictures : kPictures;
    // Five years of pictures in bursts, a day's worth of pauses apart on average.
    Bursts(random, first_day, spread, 5 * 365 * 86400 / (spread / 155), dates);
    if (day)
        Bursts(random, the_day, kDayPictures, 300, dates);
    for (std::uint32_t n = 0; n < dates.size(); ++n) {
        const std::string folder = "/pictures/" + std::to_string(n / 500);
        const std::string name = std::to_string(n) + ".jpg";
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA(folder.c_str(), name.c_str(), '/', 0);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, original, 0, dates[n], 0);
        CvDbE_MoveImage(image, 0, &tags);
        CvMarkup_ReleaseTags(&tags);
    }

    CV_EPISODE_PARAM_STRUCT_T params{};
    params.guard_size = 1.0;
    params.guard_ratio = 5.0;
    params.minimum_file_count = 5;
    params.date_time_original_keyword = static_cast<std::int32_t>(original);
    params.date_time_keyword = static_cast<std::int32_t>(MakeNode("DateTime", tiff, tiff));
    params.mtime_keyword = static_cast<std::int32_t>(MakeNode("mtime", stat, stat));
    params.items.owned = 1;
    CTreeCtrl tree;

    // The full regrouping as the pane does it: every date forced, the date order, then the years.
    const Clock::time_point regroup = Clock::now();
    for (std::uint32_t i = 1; i < cvstore::g_side.image_count; ++i)
        CvDbE_GetEpisodeDate(i, params.date_time_original_keyword, params.date_time_keyword, params.mtime_keyword, 1);
    CvDb_CreateSubProfile(nullptr, 0, CV_PT_DATE, 0, 0, &params.date_order, 1, 0);
    CvDbE_GetEpisodeList(nullptr, &params, 0, params.date_order.count, nullptr, TVI_ROOT, &tree, 0, nullptr, 2);
    std::printf("regroup of %zu pictures: %.3f s, %u items, %d episode items\n", dates.size(), Seconds(regroup),
                tree.GetCount(), params.items.count);
    if (!day)
        return 0;

    CV_EPISODE_ITEM_T *year = ChildItem(tree, TVI_ROOT, u"2007");
    Expand(tree, params, year);
    CV_EPISODE_ITEM_T *month = ChildItem(tree, year->tree_item, u"Jun");
    Expand(tree, params, month);
    CV_EPISODE_ITEM_T *the_bucket = ChildItem(tree, month->tree_item, u"15");
    if (!the_bucket) {
        std::fprintf(stderr, "the day was not found\n");
        return 1;
    }
    const std::uint32_t before = tree.GetCount();
    const Clock::time_point expand = Clock::now();
    Expand(tree, params, the_bucket);
    std::printf("expansion of a day of %d pictures: %.3f s, %u items made\n", the_bucket->images.count, Seconds(expand),
                tree.GetCount() - before);
    return 0;
}
