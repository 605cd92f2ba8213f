// A search context whose patterns were compiled, in every section, is destroyed without leaving a block
// behind. The program runs under LeakSanitizer, which fails it at exit when something leaked.
#include "search_fixture.h"

#include <utility>

using namespace cvtest;

namespace {

using PatternLeaks = SearchContextTest;

TEST_F(PatternLeaks, DestroyingFreesCompiledPatterns) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t note = Button("note", root);
    Rec(note)->param_type = CV_PT_TEXT;
    cvstore::g_kw.status[note] |= CV_KS_ENABLED;
    ImageWith("trip.jpg", {{note, 0, TextValue("Trip")}});
    Refresh();
    // The not section's pattern does not compile: its slot keeps that outcome, and is freed too.
    const std::pair<int32_t, const char16_t *> patterns[] = {{1, u"^T"}, {2, u"^T"}, {3, u"("}};
    for (const auto &[section, pattern] : patterns) {
        Augment(note, section, 1);
        CvDb_AddSearchStringRe(pattern, section, ctx, 1);
    }
    EXPECT_EQ(Search().size(), 1u);
    EXPECT_NE(ctx->all_compiled[1], nullptr);
    EXPECT_NE(ctx->any_compiled[1], nullptr);
    EXPECT_NE(ctx->not_compiled[1], nullptr);
    EXPECT_GT(CvDb_DestroySearchContext(ctx), 0);
    ctx = nullptr;
}

} // namespace
