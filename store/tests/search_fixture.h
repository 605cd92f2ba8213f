// Shared helpers of the search tests: a search context per test, terms put in through augmenting, and
// the result chain of a search.
#pragma once

#include "cvstore/search_context.h"
#include "store_fixture.h"

#include <vector>

namespace cvtest {

inline uint32_t Button(const char *name, uint32_t parent) {
    return MakeNode(name, parent, CV_NT_BUTTON);
}

// The images of the context's result chain, first to last.
inline std::vector<int32_t> Chain(const SearchContext *c) {
    std::vector<int32_t> images;
    for (int32_t i = Lookup_and_head(const_cast<SearchContext *>(c)); i > 0 && images.size() <= c->image_count;
         i = Lookup_and_ptrs(static_cast<uint32_t>(i), const_cast<SearchContext *>(c)))
        images.push_back(i);
    return images;
}

class SearchContextTest : public StoreTest {
protected:
    void TearDown() override {
        CvDb_DestroySearchContext(ctx);
        ctx = nullptr;
        StoreTest::TearDown();
    }
    void Refresh() { CvDb_RefreshSearchContext(&ctx); }
    // A fresh context: no terms, texts or filters.
    void Renew() {
        CvDb_DestroySearchContext(ctx);
        ctx = nullptr;
        Refresh();
    }
    // Adds the keyword as a term of the section (1 all, 2 any, 3 not); the group it went into.
    int32_t Augment(uint32_t keyword, int32_t section, int32_t group, int32_t operation = 1, int32_t qualified = 0) {
        int32_t result = -1;
        CvDbE_AugmentSearch(Rec(keyword), static_cast<int32_t>(keyword), ctx, &group, qualified, section, operation,
                            &result);
        EXPECT_NE(result, -1);
        return group;
    }
    std::vector<int32_t> Search() {
        CvDbE_DoSearch(&ctx);
        EXPECT_EQ(ctx->match_count, Chain(ctx).size());
        return Chain(ctx);
    }

    SearchContext *ctx = nullptr;
};

} // namespace cvtest
