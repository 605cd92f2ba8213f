/*
 * Tests region records, blocks of eight doubles whose last four are left, top, right and bottom,
 * and how cropping changes them. Regions are kept by address in a keyword list; cropping rewrites
 * their corners in place or enters their index in a second list for deletion.
 */
#include "cvmarkup/compartments.h"

#include "cvmarkup/memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RegionList : CV_KWLIST_STRUCT_T {
    RegionList() : CV_KWLIST_STRUCT_T{} {}
    // Frees the records along with the arrays, so a pointer returned by Add is valid only while
    // this list lives.
    ~RegionList() { CvMarkup_FreeKwAllocList(this); }
    double *Add(int width, int l, int t, int r, int b) {
        double *region = CvMarkup_CraftRectangleSubregion(width, l, t, r, b, "RGNT");
        CvMarkup_ModifyKwList(this, reinterpret_cast<uintptr_t>(region), 0, CV_KW_APPEND, "RGNL");
        return region;
    }
};

void ExpectRegion(const double *r, std::vector<double> expected) {
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(r[i], expected[i]) << "index " << i;
}

TEST(Regions, RecordsHoldFractionsOfTheWidth) {
    double *r = CvMarkup_CraftRectangleSubregion(200, 50, 20, 150, 120, "RGNT");
    EXPECT_EQ(CvMarkup_GetUsedSpace(r), 8 * sizeof(double));
    // All four corners are divided by the width, vertical ones too: 20 / 200 = 0.1 and 120 / 200 =
    // 0.6.
    ExpectRegion(r, {8, 1, 200, -1, 0.25, 0.1, 0.75, 0.6});
    EXPECT_EQ(CvMarkup_Free(reinterpret_cast<void **>(&r)), static_cast<int32_t>(8 * sizeof(double)));
}

TEST(Regions, CroppingClipsOrListsForDeletion) {
    // Corners are rescaled to the crop and then clipped to 0 to 1. In the first case 0.25 / 0.5 =
    // 0.5 and 0.1 / 0.5 = 0.2, while 1.5 and 1.2 are cut to 1. Regions listed for deletion keep
    // their old corners.
    struct Case {
        double crop[4];
        bool deleted;
        std::vector<double> corners;
    } cases[] = {
        {{0, 0, 0.5, 0.5}, false, {0.5, 0.2, 1.0, 1.0}},
        {{0.8, 0, 1, 1}, true, {0.25, 0.1, 0.75, 0.6}}, // wholly right of the region
        {{0, 0.6, 1, 1}, true, {0.25, 0.1, 0.75, 0.6}}, // touching the bottom edge counts as outside
        {{0, 0, 0.25, 1}, true, {0.25, 0.1, 0.75, 0.6}},
        {{0, 0, 1, 1}, false, {0.25, 0.1, 0.75, 0.6}},
        {{0.5, 0.1, 1, 0.6}, false, {0, 0, 0.5, 1.0}},
    };
    for (const Case &c : cases) {
        RegionList regions;
        regions.Add(200, 0, 0, 10, 10); // far up-left, inside only the full crops
        double *r = regions.Add(200, 50, 20, 150, 120);
        CV_KWLIST_STRUCT_T doomed{};
        EXPECT_EQ(CvMarkup_AdjustRegions(0, c.crop, &regions, &doomed), 0);
        // Looks for index 1, the second region, because the small first one may be listed as well.
        const bool listed = CvMarkup_ModifyKwList(&doomed, 1, 0, CV_KW_FIND, "RGDL") >= 0;
        EXPECT_EQ(listed, c.deleted) << c.crop[0] << "," << c.crop[1];
        ExpectRegion(r + 4, c.corners);
        ExpectRegion(r, {8, 1, 200, -1});
        CvMarkup_FreeKwList(&doomed);
    }
}

} // namespace
