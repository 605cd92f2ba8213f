// Evaluating a search over a small catalogue: the selection and the per-keyword counts of each kind of
// term, the map circle and the camera-model filter, the group texts (character sets, patterns and narrow
// texts) and what the search tree draws from the result.
#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_drawing.h"
#include "search_fixture.h"
#include "tree_text.h"

#include <functional>
#include <string>
#include <vector>

using namespace cvtest;

namespace {

// Eight pictures over a small vocabulary:
//   1 cat, beach (at 48.85, 2.35)   2 dog, beach (at 0, 0)       3 cat, dog (at 0.5, 0.5)
//   4 bird, colour = red (at 60, 11.5)                          5 no tags
//   6 cat, caption "sunset" (model 1)   7 dog, place (model -1)  8 colour with nothing chosen, beach (model 5)
// The caption keyword's values lie in the string vault as far as its status says (0x100).
class Evaluation : public SearchContextTest {
protected:
    void SetUp() override {
        SearchContextTest::SetUp();
        root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
        animals = MakeNode("animals", root, CV_NT_TAB);
        cat = Button("cat", animals);
        dog = Button("dog", animals);
        bird = Button("bird", animals);
        place = Button("place", root);
        beach = Button("beach", root);
        caption = Button("caption", root);
        Rec(caption)->param_type = CV_PT_TEXT;
        cvstore::g_kw.status[caption] |= CV_KS_ENABLED | CV_KS_USED_BY_IMAGE;
        colour = MakeNode("colour", root, CV_NT_PARAM_NODE);
        Rec(colour)->param_type = CV_PT_CHOICE;
        red = Button("red", colour);
        blue = Button("blue", colour);

        const std::vector<std::vector<Tag>> pictures = {
            {{cat}, {beach}},
            {{dog}, {beach}},
            {{cat}, {dog}},
            {{bird}, {colour, 0, red}},
            {},
            {{cat}, {caption, 0, TextValue("sunset")}},
            {{dog}, {place}},
            {{colour, 0, 0}, {beach}},
        };
        for (std::size_t i = 0; i < pictures.size(); ++i)
            ASSERT_EQ(ImageWith(("p" + std::to_string(i + 1) + ".jpg").c_str(), pictures[i]), i + 1);
        const struct {
            uint32_t image;
            double latitude, longitude;
            int32_t model;
        } places[] = {{1, 48.85, 2.35, 0}, {3, 0.5, 0.5, 0}, {4, 60.0, 11.5, 0},
                      {6, 0, 0, 1},        {7, 0, 0, -1},    {8, 0, 0, 5}};
        for (const auto &p : places) {
            cvstore::SetLocation(p.image, {p.latitude, p.longitude, 0.0});
            cvstore::Image(p.image).model_index = p.model;
        }
        Refresh();
    }

    // Every non-zero count of the last search as "kind:keyword=n", kinds all, any, not, keywords by number.
    std::string Counts() const {
        std::string out;
        const std::pair<const char *, const int32_t *> kinds[] = {
            {"all", ctx->all_counts}, {"any", ctx->any_counts}, {"not", ctx->not_counts}};
        for (const auto &[kind, counts] : kinds)
            for (uint32_t k = 0; k < ctx->keyword_count; ++k)
                if (counts[k] != 0)
                    out += std::string(out.empty() ? "" : " ") + kind + ":" +
                           (k == 0 ? std::string("0") : std::string(cvstore::NameOf(k))) + "=" +
                           std::to_string(counts[k]);
        return out;
    }

    uint32_t root = 0, animals = 0, cat = 0, dog = 0, bird = 0, place = 0, beach = 0, caption = 0, colour = 0, red = 0,
             blue = 0;
};

TEST_F(Evaluation, SelectionAndCountsOfEachKindOfTerm) {
    struct Case {
        const char *what;
        std::function<void()> terms;
        std::vector<int32_t> selected; // evaluation order: highest picture first
        std::string counts;
    } cases[] = {
        {"an all term alone selects nothing; the pictures that satisfy it count in any_counts, the untagged one "
         "in entry 0",
         [&] {
             Augment(animals, 1, 0);
             ctx->status[0] |= CV_SS_ANY;
         },
         {},
         "any:0=1 any:cat=3 any:dog=3 any:bird=1 any:place=1 any:beach=2 any:caption=1 any:red=1"},
        {"any groups 1 and 2: a picture with both is not counted for its last any keyword, one with a single "
         "group is; the others count what they carry",
         [&] {
             Augment(cat, 2, 1);
             Augment(dog, 2, 2);
         },
         {7, 6, 3, 2, 1},
         "all:cat=3 all:dog=3 all:place=1 all:beach=2 all:caption=1 any:cat=2 any:dog=2 any:bird=1 any:beach=1 "
         "any:colour=1 any:red=1"},
        {"a picture that misses exactly one all group counts for that group's keyword (groups 3 and 5, not the "
         "list positions)",
         [&] {
             Augment(root, 2, 1);
             Augment(cat, 1, 3);
             Augment(beach, 1, 5);
         },
         {1},
         "all:cat=3 all:beach=3"},
        {"a picture excluded by one not term counts for it",
         [&] {
             Augment(root, 2, 1);
             Augment(place, 3, 1);
         },
         {8, 6, 4, 3, 2, 1},
         "all:cat=3 all:dog=2 all:bird=1 all:beach=3 all:caption=1 all:colour=1 all:red=1 not:place=1"},
        {"circle around Paris",
         [&] { ctx->gps_latitude = 48.85, ctx->gps_longitude = 2.35, ctx->gps_radius = 1; },
         {1},
         "all:cat=1 all:beach=1"},
        {"a picture at (0, 0) lies outside a circle around (0, 0)",
         [&] { ctx->gps_radius = 1; },
         {3},
         "all:cat=1 all:dog=1"},
        {"longitude degrees shrink at latitude 60",
         [&] { ctx->gps_latitude = 60, ctx->gps_longitude = 10, ctx->gps_radius = 1; },
         {4},
         "all:bird=1 all:red=1"},
        {"radius 0 switches the circle off; a chosen colour counts as the choice, an unchosen one as the choice "
         "keyword",
         [&] { ctx->gps_radius = 0; },
         {8, 7, 6, 5, 4, 3, 2, 1},
         "all:cat=3 all:dog=3 all:bird=1 all:place=1 all:beach=3 all:caption=1 all:colour=1 all:red=1"},
        {"model filter: model 1 is deselected, -1 and numbers past the list pass",
         [&] {
             for (const uintptr_t selected : {1, 0, 1})
                 CvMarkup_ModifyKwList(&ctx->model_filter, 0, selected, CV_KW_APPEND, "test");
         },
         {8, 7, 5, 4, 3, 2, 1},
         "all:cat=2 all:dog=3 all:bird=1 all:place=1 all:beach=3 all:colour=1 all:red=1"},
        {"a caption keyword with its values in the vault selects as an all term",
         [&] {
             Augment(root, 2, 1);
             Augment(caption, 1, 1);
         },
         {6},
         "all:cat=1 all:caption=7"},
        {"a choice slot with nothing chosen adds no bits; it counts the choice keyword itself",
         [&] { Augment(colour, 2, 1); },
         {4},
         "all:bird=1 all:red=1 any:cat=3 any:dog=3 any:place=1 any:beach=3 any:caption=1 any:colour=1"},
    };
    ASSERT_TRUE(ctx->status[caption] & CV_KS_USED_BY_IMAGE);
    for (const Case &c : cases) {
        Renew();
        c.terms();
        EXPECT_EQ(Search(), c.selected) << c.what;
        EXPECT_EQ(Counts(), c.counts) << c.what;
    }
    // The first case's untagged candidate is listed.
    Renew();
    cases[0].terms();
    Search();
    EXPECT_EQ(ctx->untagged_next[0], 5);
    EXPECT_EQ(ctx->untagged_tail, 5);
}

// Group texts of a text keyword: character sets, patterns and narrow texts, alone and together.
class TextConstraints : public SearchContextTest {
protected:
    void SetUp() override {
        SearchContextTest::SetUp();
        root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
        note = Button("note", root);
        Rec(note)->param_type = CV_PT_TEXT;
        count = Button("count", root);
        Rec(count)->param_type = CV_PT_S_INTEGER;
        seen = Button("seen", root);
        for (const uint32_t k : {note, count})
            cvstore::g_kw.status[k] |= CV_KS_ENABLED;
        trip = Picture("trip.jpg", {note, 0, TextValue("Trip")});
        trap = Picture("trap.jpg", {note, 0, TextValue("trap")});
        vaulted = Picture("vaulted.jpg", {note, 0, 7});
        empty = Picture("empty.jpg", {note, 0, TextValue("")});
        both = Picture("both.jpg", {note, 0, TextValue("Tq")});
        answer = Picture("answer.jpg", {count, 0, 42});
        Refresh();
    }
    // Every picture carries `seen`, the any term of searches without an any term of their own.
    uint32_t Picture(const char *name, Tag tag) { return ImageWith(name, {{seen}, tag}); }
    // The keyword as a term of the section in group 1.
    void Term(uint32_t k, int32_t section) {
        if (section != 2 && ctx->any_terms.count == 0)
            Augment(seen, 2, 1);
        ASSERT_EQ(Augment(k, section, 1), 1);
    }
    static int32_t I(uint32_t image) { return static_cast<int32_t>(image); }

    uint32_t root = 0, note = 0, count = 0, seen = 0;
    uint32_t trip = 0, trap = 0, vaulted = 0, empty = 0, both = 0, answer = 0;
};

TEST_F(TextConstraints, SetsPatternsAndTextsSelect) {
    struct Case {
        const char *what;
        std::function<void()> terms;
        std::vector<int32_t> selected;
    } cases[] = {
        {"an empty all set hits every resident value",
         [&] {
             Term(note, 1);
             CvDb_AddSearchString2(u"", 1, ctx, 1);
         },
         {I(both), I(empty), I(trap), I(trip)}},
        {"an all set needs every character",
         [&] {
             Term(note, 1);
             CvDb_AddSearchString2(u"ap", 1, ctx, 1);
         },
         {I(trap)}},
        {"an all pattern alone hits",
         [&] {
             Term(note, 1);
             CvDb_AddSearchStringRe(u"^Tr.p", 1, ctx, 1);
         },
         {I(trip)}},
        {"an any pattern alone hits",
         [&] {
             Term(note, 2);
             CvDb_AddSearchStringRe(u"^Tr.p", 2, ctx, 1);
         },
         {I(trip)}},
        {"in the all section a pattern and a set of one slot must both hold",
         [&] {
             Term(note, 1);
             CvDb_AddSearchStringRe(u"p$", 1, ctx, 1);
             CvDb_AddSearchString2(u"i", 1, ctx, 1);
         },
         {I(trip)}},
        {"a value that hits only the any set is selected, not excluded by the not set",
         [&] {
             Term(note, 2);
             Term(note, 3);
             CvDb_AddSearchString2(u"T", 2, ctx, 1);
             CvDb_AddSearchString2(u"q", 3, ctx, 1);
         },
         {I(trip)}},
        {"a narrow text is compared exactly",
         [&] {
             Term(note, 1);
             CvDb_AddSearchString("trap", nullptr, 1, ctx, 1, 1);
         },
         {I(trap)}},
        {"a narrow text on a number compares the number's text",
         [&] {
             Term(count, 1);
             CvDb_AddSearchString("42", nullptr, 1, ctx, 1, 1);
         },
         {I(answer)}},
    };
    for (const Case &c : cases) {
        Renew();
        c.terms();
        EXPECT_EQ(Search(), c.selected) << c.what;
    }
}

// A pattern that does not compile, and one that runs into the matcher's complexity limit on a long value,
// end neither the search nor the program, and their slot never matches afterwards.
TEST_F(TextConstraints, BadPatternsNeverMatch) {
    const uint32_t hostile = Picture("hostile.jpg", {note, 0, TextValue((std::string(5000, 'a') + "b").c_str())});
    const uint32_t plain = Picture("plain.jpg", {note, 0, TextValue("aaa")});
    ASSERT_LT(hostile, plain) << "the hostile value is tested first";
    Refresh();
    for (const char16_t *pattern : {u"(", u"(a+)+$"}) {
        Renew();
        Term(note, 1);
        CvDb_AddSearchStringRe(pattern, 1, ctx, 1);
        EXPECT_EQ(CvDb_SearchPatternFailed(ctx), 0) << "nothing has run yet";
        EXPECT_NO_THROW(Search());
        EXPECT_EQ(Search(), std::vector<int32_t>{}) << cvplat::Utf16ToUtf8(pattern);
        EXPECT_EQ(CvDb_SearchPatternFailed(ctx), 1) << cvplat::Utf16ToUtf8(pattern);
    }
    // Once no term uses the slot's group, its old failure is not told again.
    Augment(note, 1, 1, 0);
    Search();
    EXPECT_EQ(CvDb_SearchPatternFailed(ctx), 0);
    // A sound pattern over the same values tells of no failure.
    Renew();
    Term(note, 1);
    CvDb_AddSearchStringRe(u"^aaa$", 1, ctx, 1);
    EXPECT_EQ(Search(), std::vector<int32_t>{static_cast<int32_t>(plain)});
    EXPECT_EQ(CvDb_SearchPatternFailed(ctx), 0);
    EXPECT_EQ(CvDb_SearchPatternFailed(nullptr), 0);
}

// After a search the search tree draws what the pictures carry: keywords no picture carries (blue, and red,
// which is only ever chosen) are left out, term keywords show their search images (2 any, 6 not, 4 none)
// and their parents are bold.
TEST_F(Evaluation, SearchTreeShowsTheTermsAndLeavesOutKeywordsWithoutFiles) {
    ASSERT_EQ(ImageWith("p9.jpg", {{animals}, {cat, 1}}), 9u);
    Refresh();
    Augment(cat, 2, 0);
    Augment(place, 3, 0);
    EXPECT_EQ(Search(), (std::vector<int32_t>{9, 6, 3, 1}));
    EXPECT_EQ(Counts(), "all:animals=1 all:cat=4 all:dog=1 all:beach=1 all:caption=1 any:cat=4 any:dog=1 any:bird=1 "
                        "any:beach=2 any:colour=1 any:red=1");
    CTreeCtrl tree;
    tree.m_treeKind = CV_TREE_SEARCH;
    const HTREEITEM top = tree.InsertItem(u"top", TVI_ROOT, TVI_LAST);
    List bases;
    Languages languages{"en"};
    int32_t reserved = 0, busy = 0;
    CvDbT_DrawTree(1, nullptr, &tree, top, TVI_LAST, Rec(root), root, CV_TREE_SEARCH, 0, 3, nullptr, 0, ctx, &bases,
                   &reserved, &busy, "en", &languages);
    const std::string outline = TreeText(tree, nullptr, [](const CTreeCtrl &t, HTREEITEM x) {
        int image = 0, selected = 0;
        t.GetItemImage(x, image, selected);
        return cvplat::Utf16ToUtf8(t.GetItemText(x)) + "/" + std::to_string(image) +
               ((t.GetItemState(x, TVIS_BOLD) & TVIS_BOLD) ? "/b" : "");
    });
    EXPECT_EQ(outline, "top/0{vocab/4/b{animals/4/b{cat/2 dog/4 bird/4} place/6 beach/4 caption/4}}");
    for (const uint32_t k : {red, blue, colour})
        EXPECT_EQ(Rec(k)->search_tree_item, nullptr) << cvstore::NameOf(k);
}

} // namespace
