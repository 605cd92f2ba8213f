// The sort keys of a search context and the order they give a search result: capture date first, undated
// pictures before dated ones, descending keys, and the edits of the key list.
#include "search/search_internal.h"
#include "search_fixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace cvtest;

namespace {

// The sort keys as "keyword/flag" items.
std::string Keys(const SearchContext *c) {
    // The space goes in only once out holds something, so no keys give an empty text and two keys
    // give "7/0 8/1" with nothing before or after.
    std::string out;
    for (uint32_t i = 0; i < c->sort_count; ++i)
        out +=
            (out.empty() ? "" : " ") + std::to_string(c->sortable_keywords[i]) + "/" + std::to_string(c->sort_flags[i]);
    return out;
}

using SortKeys = SearchContextTest;

TEST_F(SortKeys, InsertingAndRemovingKeys) {
    Refresh();
    struct Case {
        const char *what;
        // The edits of a case run in this order, and each position refers to the list as the edits
        // before it left it.
        std::vector<std::tuple<int32_t, uint32_t, int32_t>> edits; // kind, position, keyword (0 removes)
        std::string keys;
    } cases[] = {
        {"kind 22 ascends, any other kind descends", {{22, 0, 7}, {5, 1, 8}}, "7/0 8/1"},
        {"a position past the end appends", {{22, 0, 7}, {22, 3, 8}}, "7/0 8/0"},
        {"inserting at 0 moves the others up", {{22, 0, 7}, {22, 0, 8}, {5, 0, 9}}, "9/1 8/0 7/0"},
        {"removing past the end drops the last key", {{22, 0, 7}, {22, 1, 8}, {22, 7, 0}}, "7/0"},
        {"removing at 0", {{22, 0, 7}, {22, 1, 8}, {22, 0, 0}}, "8/0"},
        {"removing from no keys does nothing", {{22, 0, 0}}, ""},
    };
    for (const Case &c : cases) {
        // The cases share one context, so each starts from the empty key list that a refresh
        // leaves; without it the keys of the case before would show up in the text.
        Refresh();
        // For the third case the list goes from "7/0" to "8/0 7/0" to "9/1 8/0 7/0": kind 5 gives
        // flag 1 and kind 22 gives flag 0.
        for (const auto &[kind, position, keyword] : c.edits)
            CvDbu_ModifySortStructures(kind, position, keyword, ctx);
        EXPECT_EQ(Keys(ctx), c.keys) << c.what;
    }

    // The list grows past its first 32 keys and keeps them all.
    Refresh();
    // Position 100 is past the end for all 40 inserts, so each one appends and key k lands at
    // index k - 1.
    for (int32_t k = 1; k <= 40; ++k)
        CvDbu_ModifySortStructures(22, 100, k, ctx);
    ASSERT_EQ(ctx->sort_count, 40u);
    EXPECT_GE(ctx->sort_capacity, 40u);
    for (int32_t k = 1; k <= 40; ++k)
        EXPECT_EQ(ctx->sortable_keywords[k - 1], k);
    Refresh();
    // A refresh undoes the growth as well: the count is back at 0 and the capacity at 32.
    EXPECT_EQ(ctx->sort_count, 0u);
    EXPECT_EQ(ctx->sort_capacity, 32u);
}

// Gives the tests two things to sort by, the capture date and an integer rating. The date
// vocabularies are held by pointer so that they are made after the base SetUp has run, not when
// the fixture is constructed.
class ResultOrder : public SearchContextTest {
protected:
    void SetUp() override {
        SearchContextTest::SetUp();
        dates = std::make_unique<DateVocabularies>();
        // A key on a keyword that is not enabled finds all pictures equal, so both keywords are
        // enabled before a test refreshes its context.
        cvstore::g_kw.status[dates->original] |= CV_KS_ENABLED;
        root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
        rating = Button("rating", root);
        Rec(rating)->param_type = CV_PT_US_INTEGER;
        cvstore::g_kw.status[rating] |= CV_KS_ENABLED;
    }
    // Raises the upper date bound to the largest value so that it leaves out no dated picture. The
    // refresh has to come first, since ctx is null until then.
    void RefreshAllDates() {
        Refresh();
        ctx->date_max = UINT64_MAX;
    }
    std::unique_ptr<DateVocabularies> dates;
    uint32_t root = 0, rating = 0;
};

TEST_F(ResultOrder, CaptureDateAscendingWithTheUndatedFirst) {
    const uint64_t base = 1500000000;
    // The pictures are added out of date order, so the order of creation cannot pass for a sorted
    // result.
    const auto later = static_cast<int32_t>(ImageWith("later.jpg", {{dates->original, 0, base + 300}}));
    const auto undated = static_cast<int32_t>(ImageWith("undated.jpg", {{rating, 0, 1}}));
    const auto first = static_cast<int32_t>(ImageWith("first.jpg", {{dates->original, 0, base + 100}}));
    // The first date slot counts, a second one is passed over.
    const auto second = static_cast<int32_t>(
        ImageWith("second.jpg", {{rating, 0, 2}, {dates->original, 0, base + 200}, {dates->original, 0, base}}));
    const auto bare = static_cast<int32_t>(ImageWith("bare.jpg", {}));
    RefreshAllDates();
    const std::vector<int32_t> result = Search();
    ASSERT_EQ(result.size(), 5u);
    // The two undated pictures tie on the date key, so either order of them is accepted; only
    // their place before the dated ones is fixed.
    EXPECT_EQ(std::vector<int32_t>(result.begin(), result.begin() + 2) == std::vector<int32_t>({undated, bare}) ||
                  std::vector<int32_t>(result.begin(), result.begin() + 2) == std::vector<int32_t>({bare, undated}),
              true)
        << "undated pictures first";
    // The dates compare as base + 100, + 200 and + 300. Were the second date slot of second.jpg
    // used, its value base would put it before first.jpg.
    EXPECT_EQ(std::vector<int32_t>(result.begin() + 2, result.end()), (std::vector<int32_t>{first, second, later}));

    // A second search keeps the one date key.
    Search();
    // The test inserts no key itself: the date key comes from searching, and the second search
    // must find it there instead of adding another.
    EXPECT_EQ(Keys(ctx), std::to_string(dates->original) + "/0");
}

TEST_F(ResultOrder, ADescendingKeyOrdersWhatTheDateLeavesEqual) {
    std::vector<int32_t> images;
    // images[0], images[1] and images[2] carry the ratings 1, 3 and 2. None has a date, so the
    // date key leaves all three equal.
    for (const uint64_t value : {1, 3, 2})
        images.push_back(
            static_cast<int32_t>(ImageWith(("r" + std::to_string(value) + ".jpg").c_str(), {{rating, 0, value}})));
    RefreshAllDates();
    // This search puts the date key at position 0, so the rating goes in behind it at position 1.
    Search();
    CvDbu_ModifySortStructures(5, 1, static_cast<int32_t>(rating), ctx);
    EXPECT_EQ(Search(), (std::vector<int32_t>{images[1], images[2], images[0]}));

    // A key whose keyword is not enabled makes all its carriers equal, whatever their values.
    ctx->sort_count = 0;
    // With the count set to 0 the rating becomes the only key, and the comparison is called
    // directly: 1 against 3 ascending is negative.
    CvDbu_ModifySortStructures(22, 0, static_cast<int32_t>(rating), ctx);
    const auto a = static_cast<uint32_t>(images[0]), b = static_cast<uint32_t>(images[1]);
    EXPECT_LT(CvDb_CompareImagesByKeys(*ctx, a, b), 0);
    // The bit is cleared in the context's own status array and not in the store's, which shows
    // that the comparison goes by the context.
    ctx->status[rating] &= ~CV_KS_ENABLED;
    EXPECT_EQ(CvDb_CompareImagesByKeys(*ctx, a, b), 0);
}

} // namespace
