// Episode items: their records, captions, paths and tree items, the episode ids they give their
// pictures, and the search context that lists an episode's pictures still in the catalogue.
#include "cvplatform/tree_ctrl.h"
#include "cvstore/episodes.h"
#include "cvstore/search_context.h"
#include "store_fixture.h"

#include <string>
#include <vector>

namespace {

using cvstore::Image;
using cvtest::ImageWith;

// Three untagged pictures dated 1000, 2000 and 3000 feed the tests. CvDbE_InsertEpisode cuts an
// index range out of such an ordered list, makes the episode record, appends it to params.items,
// adds its tree item and writes its id into the pictures. CvDb_GetEpisodeItems later turns a
// record into a search context. The records are reached from both the list and the tree, so
// TearDown frees them through the list alone.
class EpisodesTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        params.items.owned = 1;
        // The placeholder that the grouping puts first, so that real ids start at 1.
        CvMarkup_ModifyKwList(&params.items, 0, 1, CV_KW_APPEND, "test");
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            images.push_back(ImageWith(name, {}));
        // The pictures carry no tags, so their dates are set by hand. They rise with the index,
        // which makes the vector itself a valid date order.
        for (size_t i = 0; i < images.size(); ++i)
            Image(images[i]).episode_date = 1000 * (i + 1);
        // date_order borrows the vector's buffer. Adding to images after this point could
        // reallocate it and leave the pointer dangling.
        params.date_order.count = static_cast<uint32_t>(images.size());
        params.date_order.images = images.data();
    }
    void TearDown() override {
        cvtest::FreeEpisodeItems(params.items);
        // ctx is still null in the tests that never search, so this call also has to accept null.
        CvDb_DestroySearchContext(ctx);
        StoreTest::TearDown();
    }
    std::vector<uint32_t> Keys(const CV_KWLIST_STRUCT_T &list) const {
        return std::vector<uint32_t>(list.keys, list.keys + list.count);
    }

    CV_EPISODE_PARAM_STRUCT_T params{};
    std::vector<uint32_t> images;
    CTreeCtrl tree;
    SearchContext *ctx = nullptr;
};

TEST_F(EpisodesTest, ASubEpisodeBelowLevelFourIsADot) {
    CV_EPISODE_ITEM_T *day = nullptr;
    // The two numbers are the first and last index, both included: 0 to 2 takes all three
    // pictures.
    const HTREEITEM day_item = CvDbE_InsertEpisode(nullptr, &day, &params, 0, 2, TVI_ROOT, &tree, nullptr, 0);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->level, 1u);
    EXPECT_EQ(day->id, 1);
    EXPECT_EQ(std::u16string(day->path), std::u16string(day->caption)) << "a top item's path is its caption";
    // Raising the level by hand puts the next child at level 5 without building the levels in
    // between.
    day->level = 4;

    CV_EPISODE_ITEM_T *sub = nullptr;
    const HTREEITEM item = CvDbE_InsertEpisode(day, &sub, &params, 1, 2, day_item, &tree, nullptr, 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->kind, 5);
    EXPECT_EQ(sub->level, 5u);
    EXPECT_EQ(sub->id, 2);
    EXPECT_EQ(std::u16string(sub->caption), u".");
    EXPECT_EQ(std::u16string(sub->path), std::u16string(day->caption) + u"\\.");
    EXPECT_EQ(sub->tree_item, item);
    EXPECT_EQ(tree.GetParentItem(item), day_item);
    EXPECT_EQ(tree.GetItemText(item), u".");
    int image = 0, selected = 0;
    tree.GetItemImage(item, image, selected);
    EXPECT_EQ(image, 2);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(tree.GetItemData(item), reinterpret_cast<DWORD_PTR>(sub));
    // Indexes 1 and 2 were asked for, so the list holds the second and third pictures and the
    // dates run from 2000 to 3000.
    EXPECT_EQ(Keys(sub->images), (std::vector<uint32_t>{images[1], images[2]}));
    EXPECT_EQ(sub->first_date, 2000u);
    EXPECT_EQ(sub->last_date, 3000u);
    // The narrower episode overwrites the id in the pictures it takes, while the first picture
    // keeps the id of the day.
    EXPECT_EQ(CvDbE_GetEpisodeId(images[0]), 1u);
    EXPECT_EQ(CvDbE_GetEpisodeId(images[1]), 2u);
    EXPECT_EQ(CvDbE_GetEpisodeId(images[2]), 2u);
    // Placeholder, day and sub-episode make three entries, and each record's id is its index in
    // this list.
    EXPECT_EQ(params.items.count, 3);
    EXPECT_EQ(params.items.keys[2], reinterpret_cast<uintptr_t>(sub));
}

TEST_F(EpisodesTest, LeftoversTakeTheirCaptionAndFlagFromTheCallersList) {
    cvtest::List chosen;
    CvMarkup_ModifyKwList(&chosen, images[2], 1, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&chosen, images[0], 1, CV_KW_APPEND, "test");
    CV_EPISODE_ITEM_T *rest = nullptr;
    // Range 1 to 1 now indexes the caller's list, whose second entry is images[0]. In the date
    // order the same index would give images[1].
    CvDbE_InsertEpisode(nullptr, &rest, &params, 1, 1, TVI_ROOT, &tree, &chosen, 1);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->flags & CV_EPISODE_LEFTOVERS, CV_EPISODE_LEFTOVERS);
    EXPECT_EQ(std::u16string(rest->caption), u"Leftovers") << "the key's last part without a vocabulary text";
    EXPECT_EQ(Keys(rest->images), (std::vector<uint32_t>{images[0]}));
    EXPECT_EQ(CvDb_SetEpisodeCaption(static_cast<uint32_t>(rest->id), u"Renamed"), 0);
    EXPECT_EQ(std::u16string(rest->caption), u"Leftovers");
}

TEST_F(EpisodesTest, ItemsOfRemovedPicturesAreDroppedAndCraftNoContext) {
    CV_EPISODE_ITEM_T *all = nullptr;
    CvDbE_InsertEpisode(nullptr, &all, &params, 0, 2, TVI_ROOT, &tree, nullptr, 0);
    // Starting at -1 shows that the call writes the value even when nothing changed.
    int32_t changed = -1;
    EXPECT_EQ(CvDb_GetEpisodeItems(all, ctx, changed), 1);
    EXPECT_EQ(changed, 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->match_count, 3u);

    CvDbE_RemoveImage(images[0], nullptr);
    EXPECT_EQ(CvDb_GetEpisodeItems(all, ctx, changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Keys(all->images), (std::vector<uint32_t>{images[2], images[1]})) << "the last entry fills the hole";
    EXPECT_EQ(ctx->match_count, 2u);
    EXPECT_EQ(Lookup_and_head(ctx), static_cast<int32_t>(images[2]));

    CvDbE_RemoveImage(images[1], nullptr);
    CvDbE_RemoveImage(images[2], nullptr);
    SearchContext *none = nullptr;
    EXPECT_EQ(CvDb_GetEpisodeItems(all, none, changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(none, nullptr) << "no context is crafted";
    EXPECT_EQ(all->images.count, 0);
    // The list was already empty before this call, yet changed is 1 again, so it does not mean
    // that this very call dropped something.
    EXPECT_EQ(CvDb_GetEpisodeItems(all, ctx, changed), 1);
    EXPECT_EQ(Lookup_and_head(ctx), 0) << "the caller's context is emptied";
    EXPECT_EQ(ctx->match_count, 0u);
}

} // namespace
