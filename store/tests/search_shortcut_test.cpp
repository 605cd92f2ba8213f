// The evaluation that looks only at the pictures the all section allows gives what the walk over every
// picture gives: selection, order of the result chain, untagged chain and every count, over random
// catalogues and random searches, also after the catalogue's slots change between searches.
#include "cvstore/images.h"
#include "cvstore/search_context.h"
#include "search/search_internal.h"
#include "search_fixture.h"
#include "tables/image_state.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace cvtest;

namespace {

constexpr std::uint32_t kPictures = 2000;
constexpr std::uint32_t kTabs = 10;
constexpr std::uint32_t kButtonsPerTab = 26;
constexpr std::uint32_t kChoices = 3;
constexpr std::uint32_t kChosenPerChoice = 5;
constexpr std::uint32_t kPlain = 10;
constexpr int kSearches = 60;

// Everything an evaluation leaves in the context.
struct Outcome {
    std::uint32_t selected = 0;
    std::int32_t head = 0, untagged_tail = 0;
    std::vector<std::int32_t> next, untagged, all, any, not_;

    bool operator==(const Outcome &) const = default;
};

class SearchShortcut : public SearchContextTest {
protected:
    // A vocabulary of about 300 keywords: tabs of buttons, choice keywords with their choices, keywords
    // without a node record, and a few equivalent pairs; then the pictures, tagged at random.
    void Build(std::uint32_t seed) {
        random.seed(seed);
        const std::uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
        for (std::uint32_t t = 0; t < kTabs; ++t) {
            const std::uint32_t tab = MakeNode(("tab" + std::to_string(t)).c_str(), root, CV_NT_TAB);
            tabs.push_back(tab);
            terms.push_back(tab);
            for (std::uint32_t b = 0; b < kButtonsPerTab; ++b) {
                const std::uint32_t k = Button(("b" + std::to_string(t) + "_" + std::to_string(b)).c_str(), tab);
                tags.push_back(k);
                terms.push_back(k);
            }
        }
        for (std::uint32_t c = 0; c < kChoices; ++c) {
            const std::uint32_t choice = MakeNode(("choice" + std::to_string(c)).c_str(), root, CV_NT_PARAM_NODE);
            Rec(choice)->param_type = CV_PT_CHOICE;
            choices.push_back(choice);
            terms.push_back(choice);
            for (std::uint32_t v = 0; v < kChosenPerChoice; ++v) {
                const std::uint32_t k = Button(("c" + std::to_string(c) + "_" + std::to_string(v)).c_str(), choice);
                chosen.push_back(k);
                terms.push_back(k);
            }
        }
        caption = Button("caption", root);
        Rec(caption)->param_type = CV_PT_TEXT;
        cvstore::g_kw.status[caption] |= CV_KS_ENABLED | CV_KS_USED_BY_IMAGE;
        for (std::uint32_t p = 0; p < kPlain; ++p)
            tags.push_back(MakePlain(("plain" + std::to_string(p)).c_str(), root));
        for (std::uint32_t e = 0; e < 5; ++e) {
            const std::uint32_t a = tags[Pick(kTabs * kButtonsPerTab)], b = tags[Pick(kTabs * kButtonsPerTab)];
            if (a != b && Rec(a)->equivalence_link == 0 && Rec(b)->equivalence_link == 0) {
                Rec(a)->equivalence_link = b;
                Rec(b)->equivalence_link = a;
            }
        }
        for (std::uint32_t i = 1; i <= kPictures; ++i)
            AddPicture(i);
        Refresh();
    }

    std::uint32_t Pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); }
    // A term keyword, most often a tab, so that searches find pictures.
    std::uint32_t Term() {
        return Pick(3) != 0 ? tabs[Pick(kTabs)] : terms[Pick(static_cast<std::uint32_t>(terms.size()))];
    }

    // Up to 7 tags, some below another tag of the picture, some choices with or without a chosen value,
    // some captions; a random date and place.
    void AddPicture(std::uint32_t n) {
        std::vector<Tag> list;
        const std::uint32_t count = Pick(8);
        for (std::uint32_t t = 0; t < count; ++t) {
            Tag tag{tags[Pick(static_cast<std::uint32_t>(tags.size()))]};
            if (Pick(6) == 0) {
                const std::uint32_t c = Pick(kChoices);
                tag.keyword = choices[c];
                tag.value = Pick(4) == 0 ? 0 : chosen[c * kChosenPerChoice + Pick(kChosenPerChoice)];
            }
            if (Pick(10) == 0)
                tag = {caption, 0, TextValue(Pick(2) ? "sunset" : "beach")};
            if (!list.empty() && Pick(4) == 0)
                tag.parent = 1 + Pick(static_cast<std::uint32_t>(list.size()));
            list.push_back(tag);
        }
        const std::uint32_t image = ImageWith(("p" + std::to_string(n) + ".jpg").c_str(), list);
        cvstore::Image(image).episode_date = 1000 + Pick(1000);
        const double latitude = Pick(3) == 0 ? 0.0 : 40.0 + Pick(100) / 10.0;
        cvstore::SetLocation(image, {latitude, 5.0 + Pick(100) / 10.0, 0.0});
    }

    // A fresh context with random terms: mostly all-section terms in a few groups, with any and not
    // terms, qualified terms, a date range, a map circle, now and then an untagged chain or free text that
    // the captions can match.
    void RandomSearch() {
        Renew();
        const std::uint32_t groups = 1 + Pick(4);
        for (std::uint32_t g = 1; g <= groups; ++g)
            for (std::uint32_t n = 1 + Pick(3); n-- > 0;)
                Augment(Term(), 1, static_cast<std::int32_t>(g));
        for (std::uint32_t n = Pick(3); n-- > 0;)
            Augment(Term(), 2, 1 + static_cast<std::int32_t>(Pick(2)));
        for (std::uint32_t n = Pick(3); n-- > 0;)
            Augment(Term(), 3, 1 + static_cast<std::int32_t>(Pick(2)));
        if (Pick(5) == 0)
            Augment(Term(), 1 + Pick(3), 1, 1, 1);
        if (Pick(3) == 0) {
            ctx->date_min = 1000 + Pick(500);
            ctx->date_max = ctx->date_min + Pick(700);
        }
        if (Pick(4) == 0) {
            ctx->gps_latitude = 40.0 + Pick(100) / 10.0;
            ctx->gps_longitude = 5.0 + Pick(100) / 10.0;
            ctx->gps_radius = 1.0 + Pick(20);
        }
        if (Pick(10) == 0)
            ctx->status[0] |= CV_SS_ANY;
        if (Pick(10) == 0) {
            ctx->search_flags = 2;
            CvDb_AddSearchString("sunset", nullptr, 1, ctx, 1, 0);
        }
    }

    Outcome Evaluate(bool walk) {
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        CvDb_PrepareSearchGroupMasks(ctx);
        Outcome o;
        o.selected = walk ? CvDb_ConstrainDataBaseByWalk(ctx) : CvDb_ConstrainDataBase(ctx);
        o.head = ctx->result_head;
        o.untagged_tail = ctx->untagged_tail;
        o.next.assign(ctx->result_next, ctx->result_next + ctx->image_count);
        o.untagged.assign(ctx->untagged_next, ctx->untagged_next + ctx->image_count);
        o.all.assign(ctx->all_counts, ctx->all_counts + ctx->keyword_count);
        o.any.assign(ctx->any_counts, ctx->any_counts + ctx->keyword_count);
        o.not_.assign(ctx->not_counts, ctx->not_counts + ctx->keyword_count);
        return o;
    }

    // The same on a context that a broader search used just before (whole date range, no circle, an
    // untagged chain): what that search left in the per-image arrays must not show.
    Outcome EvaluateAfterBroaderSearch(bool walk) {
        const std::uint64_t date_min = ctx->date_min, date_max = ctx->date_max;
        const double radius = ctx->gps_radius;
        const std::uint32_t status0 = ctx->status[0];
        ctx->date_min = 0;
        ctx->date_max = ~std::uint64_t{0};
        ctx->gps_radius = 0.0;
        ctx->status[0] |= CV_SS_ANY;
        Evaluate(true);
        ctx->date_min = date_min;
        ctx->date_max = date_max;
        ctx->gps_radius = radius;
        ctx->status[0] = status0;
        return Evaluate(walk);
    }

    // Whether the evaluation of the context looks at fewer pictures than the walk.
    bool ShortcutTaken() {
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        CvDb_PrepareSearchGroupMasks(ctx);
        std::vector<std::uint8_t> types(ctx->keyword_count);
        for (std::uint32_t k = 0; k < ctx->keyword_count && k < cvstore::g_kw.count; ++k)
            types[k] = Rec(k) && !cvstore::IsTaggedRecord(Rec(k)) ? Rec(k)->param_type : 0;
        std::vector<std::uint32_t> candidates;
        return CvDb_SearchCandidates(*ctx, std::min(ctx->keyword_count, cvstore::g_kw.count), types, ctx->image_count,
                                     candidates) &&
               candidates.size() < kPictures;
    }

    // Changes the slots between searches: tags added to a picture, a picture removed, a picture added.
    void ChangeCatalogue(std::uint32_t next_name) {
        ImageWith(("p" + std::to_string(1 + Pick(kPictures)) + ".jpg").c_str(), {{tags[Pick(20)]}, {tags[Pick(20)]}});
        CvDbE_RemoveImage(1 + Pick(kPictures), nullptr);
        AddPicture(next_name);
        Refresh();
    }

    std::mt19937 random;
    std::vector<std::uint32_t> tabs, tags, terms, choices, chosen;
    std::uint32_t caption = 0;
};

TEST_F(SearchShortcut, GivesWhatTheWalkGivesOnRandomCatalogues) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        Build(seed);
        int shortcuts = 0, selections = 0;
        for (int search = 0; search < kSearches; ++search) {
            if (search % 10 == 9)
                ChangeCatalogue(kPictures + 1 + static_cast<std::uint32_t>(search));
            RandomSearch();
            const Outcome walk = Evaluate(true);
            const Outcome fast = EvaluateAfterBroaderSearch(false);
            ASSERT_EQ(fast, walk) << "seed " << seed << ", search " << search << ": " << fast.selected << " against "
                                  << walk.selected << " selected";
            ASSERT_EQ(EvaluateAfterBroaderSearch(true), walk) << "seed " << seed << ", search " << search;
            shortcuts += ShortcutTaken();
            selections += walk.selected > 0;
        }
        // The comparison means something only where the shortcut ran and found pictures.
        EXPECT_GE(shortcuts, kSearches / 4) << "seed " << seed;
        EXPECT_GE(selections, kSearches / 10) << "seed " << seed;
        CvDb_DestroySearchContext(ctx);
        ctx = nullptr;
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        tabs.clear();
        tags.clear();
        terms.clear();
        choices.clear();
        chosen.clear();
    }
}

// Building the index costs more than one walk: a search right after the tags change walks, and the
// index is built only when a second search finds the tags unchanged.
TEST_F(SearchShortcut, TheIndexIsBuiltOnlyForASecondSearchOverUnchangedTags) {
    Build(7);
    for (int search = 0; search < 20 && !ShortcutTaken(); ++search)
        RandomSearch();
    ASSERT_TRUE(ShortcutTaken()) << "no random search could take the shortcut";
    ChangeCatalogue(kPictures + 1);
    EXPECT_FALSE(ShortcutTaken()) << "the first search after a change walks";
    EXPECT_TRUE(ShortcutTaken()) << "the next one builds the index and uses it";
    ChangeCatalogue(kPictures + 2);
    EXPECT_FALSE(ShortcutTaken());
}

// A program that searched and then ends without emptying the store: the library's teardown as it unloads
// frees the postings with the image tables, once, and reaches nothing already gone. The child exits
// normally; a double free there aborts it under glibc's checks or AddressSanitizer.
TEST_F(SearchShortcut, AProgramThatSearchedEndsCleanly) {
    Build(7);
    for (int search = 0; search < 20 && !ShortcutTaken(); ++search)
        RandomSearch();
    ASSERT_TRUE(ShortcutTaken()) << "the postings were never built";
    EXPECT_EXIT(
        {
            CvDb_DestroySearchContext(ctx);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
