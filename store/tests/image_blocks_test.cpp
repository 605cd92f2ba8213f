// The blocks of image names and slot arrays: they read as tagged blocks to every counting free, a freed
// block serves the next block of its size, and images removed and added again take no new memory.
#include "cvmarkup/kwlist.h"
#include "cvstore/images.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using cvstore::FreeImageBlock;
using cvstore::IsImageBlock;
using cvstore::NewImageBlock;

class ImageBlocks : public cvtest::StoreTest {};

TEST_F(ImageBlocks, AFreedBlockServesTheNextOfItsSizeZeroed) {
    void *a = NewImageBlock(40, "test", true);
    ASSERT_TRUE(IsImageBlock(a));
    EXPECT_EQ(CvMarkup_GetUsedSpace(a), 40u);
    std::memset(a, 0xAB, 40);
    EXPECT_EQ(FreeImageBlock(a, 1), 40u);
    EXPECT_TRUE(IsImageBlock(a)) << "measuring frees nothing";
    EXPECT_EQ(FreeImageBlock(a, 0), 40u);

    // 36 bytes round to the same block size as 40.
    auto *b = static_cast<unsigned char *>(NewImageBlock(36, "test", true));
    EXPECT_EQ(static_cast<void *>(b), a);
    EXPECT_EQ(CvMarkup_GetUsedSpace(b), 36u);
    EXPECT_TRUE(std::all_of(b, b + 36, [](unsigned char c) { return c == 0; }));

    // The allocator's own frees leave such a block alone: the pointer goes, the block stays usable.
    void *stray = b;
    EXPECT_EQ(CvMarkup_Free(&stray), 36);
    EXPECT_EQ(stray, nullptr);
    b[35] = 1;
    EXPECT_EQ(FreeImageBlock(b, 0), 36u);
}

TEST_F(ImageBlocks, TaggedAndLargeBlocksGoThroughTheAllocator) {
    void *tagged = CvMarkup_Calloc(10, 1, "test");
    EXPECT_FALSE(IsImageBlock(tagged));
    EXPECT_EQ(FreeImageBlock(tagged, 0), 10u);
    void *large = NewImageBlock(10000, "test", true);
    EXPECT_FALSE(IsImageBlock(large));
    EXPECT_EQ(CvMarkup_GetUsedSpace(large), 10000u);
    EXPECT_EQ(FreeImageBlock(large, 0), 10000u);
}

TEST_F(ImageBlocks, ImagesRemovedAndAddedAgainReuseTheirBlocks) {
    const uint32_t red = cvtest::MakeNode("red", 0, 6, 0);
    const auto add = [&] {
        std::vector<const void *> blocks;
        for (int n = 0; n < 300; ++n) {
            const uint32_t image =
                CvDbE_SpecifyImageFilenameA("/p", ("IMG_" + std::to_string(n) + ".jpg").c_str(), '/', 0);
            CV_TAGS_T list{};
            CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
            CvMarkup_AugmentTags(&list, red, 0, 0, 0);
            EXPECT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
            CvMarkup_ReleaseTags(&list);
            blocks.push_back(cvstore::Image(image).file_name);
            blocks.push_back(cvstore::Image(image).slot_values());
        }
        std::sort(blocks.begin(), blocks.end());
        return blocks;
    };
    const std::vector<const void *> first = add();
    std::vector<uint32_t> images;
    for (uint32_t i = 1; i < cvstore::g_side.image_count; ++i)
        images.push_back(i);
    for (const uint32_t i : images)
        EXPECT_GT(CvDbE_RemoveImage(i, nullptr), 0u);
    EXPECT_EQ(add(), first);
    EXPECT_EQ(CvDbE_GetNumRealImages(), 300u);
    CV_KWLIST_STRUCT_T list{};
    EXPECT_EQ(CvDbE_GetListOfImagesContaining(&list, red, "test"), 300);
    CvMarkup_FreeKwList(&list);
}

} // namespace
