// Sorting by a position key where many pictures share their first coordinate. This program compiles the
// sorting unit with the standard library's checked mode, which traps a comparison that is not a strict
// weak ordering.
#include "search_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace cvtest;

namespace {

using CheckedSort = SearchContextTest;

TEST_F(CheckedSort, PositionKeyWithSharedFirstCoordinates) {
    const DateVocabularies dates; // the capture date stays the first key; no picture has one
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t where = Button("where", root);
    Rec(where)->param_type = CV_PT_GPS;
    cvstore::g_kw.status[where] |= CV_KS_ENABLED;
    std::vector<double> firsts(300);
    for (int i = 0; i < 300; ++i) {
        auto *position = static_cast<double *>(CvMarkup_Calloc(4, sizeof(double), "test"));
        position[0] = firsts[static_cast<std::size_t>(i)] = (i * 7) % 3;
        position[1] = i;
        ImageWith(("p" + std::to_string(i) + ".jpg").c_str(), {{where, 0, reinterpret_cast<uintptr_t>(position)}});
    }
    Refresh();
    ctx->date_max = UINT64_MAX;
    Search();
    CvDbu_ModifySortStructures(22, 1, static_cast<int32_t>(where), ctx);
    const std::vector<int32_t> result = Search();
    ASSERT_EQ(result.size(), 300u);
    std::vector<double> sorted;
    for (const int32_t image : result)
        sorted.push_back(
            reinterpret_cast<const double *>(cvstore::Image(static_cast<uint32_t>(image)).slot_values()[1])[0]);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

} // namespace
