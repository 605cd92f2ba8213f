// The search context's life (creation, refresh keeping terms and search bits, crafting, destruction), the
// terms put into it, and the evaluation of keyword sections, group texts and the date range.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/images.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/search_context.h"
#include "graph/graph_internal.h"
#include "reader/attribute_reading.h"
#include "reader/xml_reader_state.h"
#include "search_fixture.h"
#include "tables/image_state.h"
#include "vocab/namespace_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvtest::ImageWith;
using cvtest::MakeNode;
using cvtest::Tag;
using cvtest::TextValue;

using cvtest::Button;
using cvtest::Chain;
using cvtest::Rec;
using cvtest::SearchContextTest;

// Frees the bindings when the scope ends, so a test that leaves early through a failed ASSERT
// releases them too. The owner has to outlive each reading that is given a pointer to its list.
struct PrefixListOwner {
    CV_PREFIX_URILIST_STRUCT_T list{};
    ~PrefixListOwner() { cvstore::FreePrefixBindings(&list); }
};

// Compares a context made by the fixture's Refresh with one made by CvDb_CreateSearchContext. Both
// take their image count from the store, but the first starts with an open date range and the
// second with 0 to 0.
TEST_F(SearchContextTest, CreatingFormsDifferInDateRangeAndFileTitle) {
    const uint32_t root = MakeNode("stat", 0, CV_NT_ROOT, 0);
    ImageWith("a.jpg", {});
    Refresh();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->date_min, 0u);
    // The upper limit is 0xFFF00000, a little below the largest 32-bit value. A picture whose
    // episode date is 4294967295 therefore falls outside the default range until date_max is
    // raised.
    EXPECT_EQ(ctx->date_max, 4293918720u);
    EXPECT_EQ(ctx->image_count, cvstore::g_side.image_count);
    EXPECT_EQ(ctx->keyword_count, cvstore::g_kw.count);
    EXPECT_EQ(ctx->sort_capacity, 32u);
    EXPECT_EQ(ctx->model_filter.owned, 1);
    EXPECT_EQ(ctx->all_terms.group_mask, 0u);
    EXPECT_EQ(ctx->status[root], cvstore::g_kw.status[root]);

    SearchContext *created = nullptr;
    CvDb_CreateSearchContext(&created);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->date_min, 0u);
    EXPECT_EQ(created->date_max, 0u);
    EXPECT_EQ(created->filetitle_keyword, 0);
    EXPECT_EQ(created->image_count, cvstore::g_side.image_count);
    // Destroying a context reports a value above 0, while a null pointer is accepted and reported
    // as 0, so a caller need not test the pointer first.
    EXPECT_GT(CvDb_DestroySearchContext(created), 0);
    EXPECT_EQ(CvDb_DestroySearchContext(nullptr), 0);
}

TEST_F(SearchContextTest, RefreshAfterNewKeywordsKeepsTermsTextsAndSearchBits) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t red = Button("Red", root);
    const uint32_t blue = Button("Blue", root);
    Refresh();
    // The arguments after the keyword are section (1 all, 2 any, 3 not) and group, where 0 asks
    // for a free group; then come the operation and the qualified flag. Red becomes an any term in
    // group 1, and blue goes to the separate list of qualified all terms.
    EXPECT_EQ(Augment(red, 2, 0), 1);
    EXPECT_EQ(Augment(blue, 1, 0, 1, 1), 1);
    // The text goes into slot 1 of the any section, the group red was just given, and the last
    // argument 1 asks for the group's keywords to be marked. That is how red gets the
    // CV_SS_TEXT_CONSTRAINT bit expected after the refresh.
    CvDb_AddSearchString("crimson", nullptr, 2, ctx, 1, 1);
    // These bits are set by hand to tell the two sources of a status word apart. The refresh keeps
    // only the bits within 0x420f from the context and takes the others from the store, so the
    // annotation, wide text and pattern bits must disappear, while the enabled and used bits set
    // in the store must appear.
    ctx->status[red] |= CV_SS_ANNOTATED | CV_SS_WIDE_TEXT | CV_SS_PATTERN;
    ctx->date_max = 99;
    cvstore::g_kw.status[red] |= CV_KS_ENABLED | CV_KS_USED_BY_IMAGE;

    std::vector<uint32_t> added;
    // A hundred new keywords raise the highest keyword number well past what the context was made
    // for, so each array indexed by keyword has to cover them after the refresh without losing the
    // entries for red and blue.
    for (int i = 0; i < 100; ++i)
        added.push_back(Button(("New" + std::to_string(i)).c_str(), root));
    cvstore::g_kw.status[added[7]] |= CV_KS_ENABLED;
    Refresh();

    EXPECT_EQ(ctx->keyword_count, cvstore::g_kw.count);
    EXPECT_EQ(ctx->any_terms.count, 1u);
    EXPECT_EQ(ctx->any_terms.keywords[0], static_cast<int32_t>(red));
    EXPECT_EQ(ctx->all_qualified_terms.count, 1u);
    EXPECT_STREQ(ctx->any_text[1], "crimson");
    EXPECT_EQ(ctx->any_text_length[1], 7);
    EXPECT_EQ(ctx->any_group[red], 1);
    EXPECT_EQ(ctx->date_max, 99u);
    EXPECT_EQ(ctx->status[red], uint32_t{CV_SS_ANY | CV_SS_TEXT_CONSTRAINT | CV_KS_ENABLED | CV_KS_USED_BY_IMAGE})
        << "bits outside 0x420f come from the store";
    EXPECT_EQ(ctx->status[blue], uint32_t{CV_SS_ALL | CV_SS_QUALIFIED});
    EXPECT_EQ(ctx->status[added[7]], uint32_t{CV_KS_ENABLED});
    // The four group numbers are joined with a bitwise or, so one comparison with 0 proves that a
    // new keyword belongs to no group in any of these sections. Leftover memory in the grown
    // arrays would show up here.
    for (uint32_t k : added)
        EXPECT_EQ(ctx->any_group[k] | ctx->all_group[k] | ctx->not_group[k] | ctx->all_qualified_group[k], 0);
}

TEST_F(SearchContextTest, CraftingChainsTheImagesAndCountsTheirKeywords) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t colours = Button("Colours", root);
    const uint32_t red = Button("Red", colours);
    const uint32_t other = Button("Other", root);
    std::vector<uint32_t> images;
    for (int i = 1; i <= 9; ++i)
        images.push_back(ImageWith(("i" + std::to_string(i) + ".jpg").c_str(), {}));
    // Images are numbered from 1 in the order they are made. The rest of the test uses the numbers
    // 7, 3, 9 and 1 directly, so it stops here if the numbering differs.
    ASSERT_EQ(images[8], 9u);
    CV_TAGS_T list{};
    // Red is put on image 7 twice on purpose: the crafted count must go up once per image, not
    // once per tag.
    CvMarkup_AugmentTags(&list, red, 0, 0, 0);
    CvMarkup_AugmentTags(&list, red, 0, 0, 0);
    CvDbE_MoveImage(7, 0, &list);
    CvMarkup_ReleaseTags(&list);
    CvMarkup_AugmentTags(&list, red, 0, 0, 0);
    CvMarkup_AugmentTags(&list, other, 0, 0, 0);
    CvDbE_MoveImage(3, 0, &list);
    CvMarkup_ReleaseTags(&list);
    CvMarkup_AugmentTags(&list, other, 0, 0, 0);
    CvDbE_MoveImage(1, 0, &list);
    CvMarkup_ReleaseTags(&list);

    // The order is neither ascending nor descending, which shows that the chain follows the
    // caller's array rather than the image numbers.
    int32_t crafted[] = {7, 3, 9};
    CvDbE_CraftSearchContext(crafted, 3, &ctx);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->result_head, 7);
    // The chain is a linked list in an array indexed by image number: result_head gives the first
    // image, result_next[image] the one after it, and 0 ends it. This works because no image has
    // the number 0.
    EXPECT_EQ(ctx->result_next[7], 3);
    EXPECT_EQ(ctx->result_next[3], 9);
    EXPECT_EQ(ctx->result_next[9], 0);
    EXPECT_EQ(ctx->match_count, 3u);
    EXPECT_EQ(Chain(ctx), (std::vector<int32_t>{7, 3, 9}));
    EXPECT_EQ(ctx->all_counts[red], 2) << "once per image however often it is carried";
    EXPECT_EQ(ctx->all_counts[other], 1) << "image 1 is not crafted";
    // Colours is on no image itself. Images 7 and 3 both carry red below it, so it counts 2, and
    // the two red tags on image 7 still add only one.
    EXPECT_EQ(ctx->all_counts[colours], 2) << "ancestors count with their descendants";
    // The mark singles out keywords that were reached as an ancestor of a carried one. Colours and
    // the root lie above red and are marked; red has nothing below it and is not.
    EXPECT_EQ(ctx->ancestor_marks[colours], 1);
    EXPECT_EQ(ctx->ancestor_marks[root], 1);
    EXPECT_EQ(ctx->ancestor_marks[red], 0);
    // An image number beyond the context's image count is answered with 0 instead of being used as
    // an index.
    EXPECT_EQ(Lookup_and_ptrs(ctx->image_count + 5, ctx), 0);
}

// A caller's buffer of two entries is far too small for 40 slots: it is copied into a grown block, with
// the ancestors and without them.
TEST_F(SearchContextTest, CollectingKeywordsGrowsASmallCallerBuffer) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t parent = Button("Parent", root);
    std::vector<Tag> tags;
    // All 40 keywords hang under the same parent, so the parent and the root are collected again
    // for each tag. The buffer has to hold these repeats, since they are not merged while
    // collecting.
    for (int i = 0; i < 40; ++i)
        tags.push_back({Button(("K" + std::to_string(i)).c_str(), parent)});
    const uint32_t image = ImageWith("many.jpg", tags);
    const auto slots = static_cast<uint32_t>(cvstore::Image(image).slot_count);
    for (const int32_t with_ancestors : {1, 0}) {
        int32_t buffer[2] = {};
        int32_t *sorted_buffer[2] = {};
        int32_t *keywords = buffer;
        int32_t **sorted = sorted_buffer;
        // The capacities tell the callee how much room the two stack arrays have, and the owned
        // flags of 0 say that they are not heap blocks. When it needs more room it replaces the
        // pointer, updates the capacity and sets the flag to 1.
        int32_t capacity = 2, owned = 0, sorted_capacity = 2, sorted_owned = 0;
        uint32_t count = 0;
        CvDbE_UpdateCounts(image, slots, &count, &keywords, &sorted, with_ancestors, &capacity, &owned,
                           &sorted_capacity, &sorted_owned);
        // Each tag with its parent and root, then itself once more; or each tag alone.
        EXPECT_EQ(count, with_ancestors ? 160u : 40u);
        // The pointer must have moved away from the stack array. With the owned flag at 1, freeing
        // the new block is the caller's duty, which the end of the loop body carries out.
        EXPECT_NE(keywords, buffer);
        EXPECT_EQ(owned, 1);
        EXPECT_GE(capacity, static_cast<int32_t>(count));
        EXPECT_NE(sorted, sorted_buffer);
        EXPECT_EQ(sorted_owned, 1);
        // The second buffer holds pointers to keywords, so counting and ordering go by the value
        // pointed at. The root appears 40 times with ancestors, once for each tag, and not at all
        // without them.
        EXPECT_EQ(std::count_if(sorted, sorted + count, [&](const int32_t *k) { return *k == int32_t(root); }),
                  with_ancestors ? 40 : 0);
        EXPECT_TRUE(std::is_sorted(sorted, sorted + count, [](const int32_t *a, const int32_t *b) { return *a < *b; }));
        // Both blocks are freed in each round, because the next round starts again from fresh
        // stack arrays. The sorted pointers are not followed after this.
        CvMarkupFree(keywords);
        CvMarkupFree(sorted);
    }
}

// A new picture has no episode date yet: refreshing the context computes it, so the date range sees it.
TEST_F(SearchContextTest, RefreshingDatesNewPicturesForTheDateRange) {
    const cvtest::DateVocabularies v;
    const uint64_t june2018 = 1531008000, may2020 = 1592389230, january2019 = 1549076645;
    const uint32_t recent = ImageWith("recent.jpg", {{v.original, 0, may2020}});
    const uint32_t older = ImageWith("older.jpg", {{v.original, 0, june2018}});
    // The date must still be 0 here; otherwise the checks below would not prove that the refresh
    // computed it.
    ASSERT_EQ(cvstore::Image(recent).episode_date, 0u);
    Refresh();
    EXPECT_EQ(cvstore::Image(recent).episode_date, may2020);
    EXPECT_EQ(cvstore::Image(older).episode_date, june2018);
    // The limit lies between the two dates: 1531008000 is not above 1549076645 and stays in, while
    // 1592389230 is above it and drops out. The result depends on the dates the refresh has just
    // computed.
    ctx->date_max = january2019;
    EXPECT_EQ(Search(), std::vector<int32_t>{static_cast<int32_t>(older)});
}

// A refresh after one that changed nothing passes over the dates, yet sees what changed since: a date
// written in place, a keyword made an equivalent of the capture date, a picture tagged.
TEST_F(SearchContextTest, RefreshingSeesDatesChangedSinceTheLastRefresh) {
    const cvtest::DateVocabularies v;
    const uint64_t june2018 = 1531008000, may2020 = 1592389230;
    const uint32_t in_place = ImageWith("in_place.jpg", {{v.original, 0, 0}});
    const uint32_t create_date = MakeNode("CreateDate", v.tiff, CV_NT_PARAM_NODE);
    const uint32_t through = ImageWith("through.jpg", {{create_date, 0, june2018}});
    Refresh();
    // The second call finds nothing changed since the first. Only after such a call can the later
    // ones show that a change is still noticed.
    Refresh();
    // The two pictures start out differently. The first carries the capture date keyword with the
    // value 0, so its date is 0; the second has only CreateDate, which does not yet count as a
    // capture date, so it is marked CV_UNDATED.
    EXPECT_EQ(cvstore::Image(in_place).episode_date, 0u);
    EXPECT_EQ(cvstore::Image(through).episode_date, CV_UNDATED);

    // The value is overwritten in the existing slot, so the picture's number of tags stays the
    // same. A refresh that looked only for new pictures or new tags would miss it.
    ASSERT_EQ(CvDbE_UpdateStoredMetadataDatabase(in_place, v.original, static_cast<uint32_t>(may2020), 0), 1);
    Refresh();
    EXPECT_EQ(cvstore::Image(in_place).episode_date, may2020);

    // Equivalents form a closed ring, so both links are needed. The picture itself is not touched:
    // its stored CreateDate value becomes its episode date only because the vocabulary changed.
    Rec(create_date)->equivalence_link = v.original;
    Rec(v.original)->equivalence_link = create_date;
    Refresh();
    EXPECT_EQ(cvstore::Image(through).episode_date, june2018);

    const uint32_t tagged = ImageWith("tagged.jpg", {{v.original, 0, june2018}});
    Refresh();
    EXPECT_EQ(cvstore::Image(tagged).episode_date, june2018);
}

// One thread crafts while another retags the crafted image: every crafting sees the image either with
// both of its tags or with none, never a slot count of one state and slots of the other.
TEST_F(SearchContextTest, CraftingSeesOneStateWhileAnotherThreadRetags) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t red = Button("Red", root);
    const uint32_t other = Button("Other", root);
    const uint32_t image = ImageWith("i1.jpg", {});
    ImageWith("i2.jpg", {});
    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    // The thread alternates between two states of one image: red and other together in even
    // rounds, neither of them in odd ones. Each round hands over a complete list in a single call,
    // so no state with only one of the two is ever asked for.
    std::thread tagger([&] {
        for (int round = 0; round < kRounds; ++round) {
            CV_TAGS_T list{};
            CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
            if (round % 2 == 0) {
                CvMarkup_AugmentTags(&list, red, 0, 0, 0);
                CvMarkup_AugmentTags(&list, other, 0, 0, 0);
            }
            CvDbE_MoveImage(image, 0, &list);
            CvMarkup_ReleaseTags(&list);
        }
        done = true;
    });
    int crafted = 0;
    // The second condition makes sure that at least one crafting is checked even if the tagger
    // finishes all its rounds before this loop starts.
    while (!done || crafted == 0) {
        // The second image never changes and carries neither keyword, so the counts checked below
        // come from the retagged image alone.
        int32_t images[] = {static_cast<int32_t>(image), 2};
        CvDbE_CraftSearchContext(images, 2, &ctx);
        ASSERT_NE(ctx, nullptr);
        ASSERT_LE(ctx->all_counts[red], 1);
        // The counts may be 1 and 1 or 0 and 0, depending on which state was met. Unequal counts
        // would mean that the crafting read the slots in the middle of a change.
        ASSERT_EQ(ctx->all_counts[red], ctx->all_counts[other]);
        ++crafted;
    }
    tagger.join();
}

TEST_F(SearchContextTest, AugmentingChoosesGroupsTogglesAndWalksTheRing) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t a = Button("A", root);
    const uint32_t b = Button("B", root);
    const uint32_t c = Button("C", root);
    const uint32_t d = Button("D", root);
    const uint32_t e = Button("E", root);
    // a, b and c are one equivalence ring.
    Rec(a)->equivalence_link = b;
    // The last link must lead back to a, because a walk round the ring ends when it reaches its
    // starting keyword again.
    Rec(b)->equivalence_link = c;
    Rec(c)->equivalence_link = a;
    Refresh();

    EXPECT_EQ(Augment(d, 2, 0), 1);
    // A group asked for by number is taken as it is, even if free lower ones exist. Asking again
    // with 4 moves e's entry in any_group to 4, while the list keeps the single entry with group
    // 2.
    EXPECT_EQ(Augment(e, 2, 2), 2);
    EXPECT_EQ(Augment(e, 2, 4), 4) << "a listed keyword keeps its entry";
    EXPECT_EQ(ctx->any_group[e], 4);
    EXPECT_EQ(ctx->any_terms.groups[1], 2);
    EXPECT_EQ(Augment(0, 2, 4), 4) << "keyword 0 makes a group of texts only";
    // Groups 1, 2 and 4 are taken, so 3 is the lowest free one. Adding a lists b and c as well, in
    // the same group, which brings the list to six entries: d, e, keyword 0, a, b and c.
    EXPECT_EQ(Augment(a, 2, 0), 3);
    EXPECT_EQ(ctx->any_terms.count, 6u);
    for (uint32_t k : {a, b, c}) {
        EXPECT_EQ(ctx->any_group[k], 3);
        EXPECT_TRUE(ctx->status[k] & CV_SS_ANY);
    }

    // Toggling twice restores the list and the status.
    const SearchTermList before = ctx->not_terms;
    // Operation 2 toggles: the first call adds d to the not section in group 7, and the same call
    // again takes it out, including its group number and status bit.
    Augment(d, 3, 7, 2);
    EXPECT_TRUE(ctx->status[d] & CV_SS_NOT);
    Augment(d, 3, 7, 2);
    EXPECT_EQ(ctx->not_terms.count, before.count);
    EXPECT_FALSE(ctx->status[d] & CV_SS_NOT);
    EXPECT_EQ(ctx->not_group[d], 0);

    // Groups above 31 are refused and change nothing.
    int32_t group = 32, result = 1;
    CvDbE_AugmentSearch(Rec(d), static_cast<int32_t>(d), ctx, &group, 0, 1, 1, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ctx->all_terms.count, 0u);
    EXPECT_FALSE(ctx->status[d] & CV_SS_ALL);

    // Removing a qualified term clears the section bits of every section.
    Augment(e, 1, 5, 1, 1);
    EXPECT_EQ(ctx->status[e] & (CV_SS_ALL | CV_SS_QUALIFIED | CV_SS_ANY), uint32_t{CV_SS_ALL | CV_SS_QUALIFIED | 1});
    // Operation 0 removes. The group variable still holds 32, which adding refuses, yet the
    // removal goes through, as the keyword's entry is found without it.
    CvDbE_AugmentSearch(Rec(e), static_cast<int32_t>(e), ctx, &group, 1, 1, 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ctx->status[e] & (CV_SS_ANY | CV_SS_ALL | CV_SS_NOT | CV_SS_QUALIFIED), 0u);
    EXPECT_EQ(ctx->all_qualified_terms.count, 0u);
    EXPECT_EQ(ctx->all_qualified_group[e], 0);
}

TEST_F(SearchContextTest, SearchStringsReplaceTheSlotAndMarkOnlyWhenAsked) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t a = Button("A", root);
    const uint32_t b = Button("B", root);
    Refresh();
    // The two keywords are placed in different groups of the same section, so that marking group 2
    // can be seen to leave group 3 alone.
    Augment(a, 1, 2);
    Augment(b, 1, 3);
    CvDb_AddSearchString("first", nullptr, 1, ctx, 2, 0);
    EXPECT_FALSE(ctx->status[a] & CV_SS_TEXT_CONSTRAINT) << "mark 0 sets no bits";
    // The second text takes the place of the first in slot 2, and its length must be renewed with
    // it: "second!" has 7 characters, "first" only 5.
    CvDb_AddSearchString("second!", nullptr, 1, ctx, 2, 1);
    EXPECT_STREQ(ctx->all_text[2], "second!");
    EXPECT_EQ(ctx->all_text_length[2], 7);
    EXPECT_TRUE(ctx->status[a] & CV_SS_TEXT_CONSTRAINT);
    EXPECT_FALSE(ctx->status[b] & CV_SS_TEXT_CONSTRAINT) << "only the slot's group";
    // Kinds and slots outside the sets change nothing.
    CvDb_AddSearchString("x", nullptr, 4, ctx, 2, 1);
    CvDb_AddSearchString("x", nullptr, 1, ctx, 32, 1);
    EXPECT_STREQ(ctx->all_text[2], "second!");
}

TEST_F(SearchContextTest, AugmentingHandsOutGroup31AndRefusesWhenAllAreTaken) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    std::vector<uint32_t> keywords;
    for (int i = 1; i <= 32; ++i)
        keywords.push_back(Button(("K" + std::to_string(i)).c_str(), root));
    Refresh();
    // With 0 as the requested group the free ones are handed out in ascending order, so the first
    // 30 keywords get 1 to 30 and the next one gets 31, the last there is.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(Augment(keywords[i], 2, 0), i + 1);
    EXPECT_EQ(Augment(keywords[30], 2, 0), 31);
    EXPECT_EQ(ctx->any_group[keywords[30]], 31);
    EXPECT_TRUE(ctx->status[keywords[30]] & CV_SS_ANY);
    EXPECT_EQ(ctx->any_terms.count, 31u);

    // The list is copied before the refused calls, so that any change to its entries can be
    // detected and not just a change in their number.
    const std::vector<int32_t> listed(ctx->any_terms.keywords, ctx->any_terms.keywords + ctx->any_terms.count);
    const uint32_t capacity = ctx->any_terms.capacity;
    // Two reasons for refusal are tried: 0 asks for a free group when none is left, and 32 is out
    // of range. Both must be turned down before anything is touched, down to the list's capacity,
    // and the caller's group variable must keep its value.
    for (const int32_t asked : {0, 32}) {
        int32_t group = asked, result = 1;
        CvDbE_AugmentSearch(Rec(keywords[31]), static_cast<int32_t>(keywords[31]), ctx, &group, 0, 2, 1, &result);
        EXPECT_EQ(result, 0) << asked;
        EXPECT_EQ(group, asked == 0 ? 0 : 32);
        EXPECT_EQ(ctx->any_terms.count, 31u);
        EXPECT_EQ(ctx->any_terms.capacity, capacity);
        EXPECT_EQ(std::vector<int32_t>(ctx->any_terms.keywords, ctx->any_terms.keywords + ctx->any_terms.count),
                  listed);
        EXPECT_EQ(ctx->status[keywords[31]] & CV_SS_ANY, 0u);
        EXPECT_EQ(ctx->any_group[keywords[31]], 0);
    }
}

// Plain sections are not cut at 31 entries: every keyword of a large group is a term.
TEST_F(SearchContextTest, FortyKeywordsInOneAnyGroupAllSelect) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t other = Button("Other", root);
    std::vector<int32_t> images;
    std::vector<uint32_t> keywords;
    for (int i = 0; i < 40; ++i) {
        keywords.push_back(Button(("K" + std::to_string(i)).c_str(), root));
        // Each image is inserted at the front because a search returns the highest image number
        // first. The expected list is thus already in result order.
        images.insert(images.begin(), static_cast<int32_t>(cvtest::ImageWith(("k" + std::to_string(i) + ".jpg").c_str(),
                                                                             {{keywords.back()}})));
    }
    // An image without any of the forty keywords makes sure that the search really selects instead
    // of returning everything.
    cvtest::ImageWith("other.jpg", {{other}});
    Refresh();
    for (const uint32_t k : keywords)
        EXPECT_EQ(Augment(k, 2, 1), 1);
    ASSERT_EQ(ctx->any_terms.count, 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(ctx->any_terms.keywords[i], static_cast<int32_t>(keywords[i]));
    EXPECT_EQ(Search(), images);
}

TEST_F(SearchContextTest, WideTextsAndPatternsMarkTheKeywordsOfTheirGroup) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t a = Button("A", root);
    const uint32_t b = Button("B", root);
    const uint32_t c = Button("C", root);
    Refresh();
    Augment(a, 1, 1);
    Augment(b, 1, 2);
    // C has the same group number as a but belongs to the any section. Texts are kept per section
    // as well as per group, so marking must not reach it.
    Augment(c, 2, 1);
    CvDb_AddSearchString2(u"xy", 1, ctx, 1);
    CvDb_AddSearchStringRe(u"^x", 1, ctx, 2);
    const uint32_t bits = CV_SS_TEXT_CONSTRAINT | CV_SS_WIDE_TEXT | CV_SS_PATTERN;
    EXPECT_EQ(ctx->status[a] & bits, uint32_t{CV_SS_TEXT_CONSTRAINT | CV_SS_WIDE_TEXT});
    EXPECT_EQ(ctx->status[b] & bits, uint32_t{CV_SS_TEXT_CONSTRAINT | CV_SS_PATTERN});
    EXPECT_EQ(ctx->status[c] & bits, 0u) << "another section's group 1";
    EXPECT_EQ(std::u16string(ctx->all_wide[1]), u"xy");
    EXPECT_EQ(std::u16string(ctx->all_pattern[2]), u"^x");

    // Kinds and slots outside the sets change nothing, in all three forms.
    for (const auto &[kind, slot] : {std::pair{4, 1}, std::pair{1, 32}, std::pair{1, -1}}) {
        CvDb_AddSearchString("z", nullptr, kind, ctx, slot, 1);
        CvDb_AddSearchString2(u"z", kind, ctx, slot);
        CvDb_AddSearchStringRe(u"z", kind, ctx, slot);
    }
    EXPECT_EQ(std::u16string(ctx->all_wide[1]), u"xy");
    EXPECT_EQ(std::u16string(ctx->all_pattern[2]), u"^x");
    EXPECT_EQ(ctx->status[c] & bits, 0u);
}

// A new pattern in a slot whose pattern was compiled is compiled afresh at the next search.
TEST_F(SearchContextTest, AReplacedPatternIsCompiledAgain) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t seen = Button("seen", root);
    const uint32_t note = Button("note", root);
    Rec(note)->param_type = CV_PT_TEXT;
    cvstore::g_kw.status[note] |= CV_KS_ENABLED;
    // The two captions differ only in their last letter, so the pattern alone decides between the
    // images; both carry the keyword of the any term.
    const auto trip = static_cast<int32_t>(cvtest::ImageWith("trip.jpg", {{seen}, {note, 0, TextValue("Trip")}}));
    const auto trap = static_cast<int32_t>(cvtest::ImageWith("trap.jpg", {{seen}, {note, 0, TextValue("Trap")}}));
    Refresh();
    Augment(seen, 2, 1);
    Augment(note, 1, 1);
    CvDb_AddSearchStringRe(u"^Tri", 1, ctx, 1);
    // Storing a pattern does not compile it. The slot stays null until a search needs the pattern,
    // and the compiled form is then kept for later searches.
    EXPECT_EQ(ctx->all_compiled[1], nullptr);
    EXPECT_EQ(Search(), std::vector<int32_t>{trip});
    EXPECT_NE(ctx->all_compiled[1], nullptr);
    // Storing the new pattern must drop the compiled form of the old one. If that stayed, the next
    // search would go on matching "^Tri" and return the wrong image.
    CvDb_AddSearchStringRe(u"^Tra", 1, ctx, 1);
    EXPECT_EQ(ctx->all_compiled[1], nullptr);
    EXPECT_EQ(Search(), std::vector<int32_t>{trap});
    EXPECT_NE(ctx->all_compiled[1], nullptr);
}

// Gives each evaluation test the same small vocabulary: Kitten below Cat, Cat and Dog below
// Animals, with Place and Caption beside them. Caption holds a text value, and the depth of the
// tree lets the tests check that a term reaches its descendants.
class SearchEvaluation : public SearchContextTest {
protected:
    void SetUp() override {
        SearchContextTest::SetUp();
        root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
        animals = Button("Animals", root);
        cat = Button("Cat", animals);
        kitten = Button("Kitten", cat);
        dog = Button("Dog", animals);
        place = Button("Place", root);
        caption = Button("Caption", root);
        Rec(caption)->param_type = 4;
        cvstore::g_kw.status[caption] |= CV_KS_ENABLED;
    }
    uint32_t root = 0, animals = 0, cat = 0, kitten = 0, dog = 0, place = 0, caption = 0;
};

TEST_F(SearchEvaluation, OrGroupAndGroupWithSearchStringSelectExactlyTheMatches) {
    // A tag is written as keyword, parent tag and value. Images 1, 2 and 5 satisfy both sections;
    // 3 has a longer text, 4 lacks an animal, 6 lacks a caption and 7 has another text.
    const uint32_t i1 = ImageWith("1.jpg", {{cat}, {caption, 0, TextValue("beach")}});
    const uint32_t i2 = ImageWith("2.jpg", {{dog}, {caption, 0, TextValue("beach")}});
    const uint32_t i3 = ImageWith("3.jpg", {{cat}, {caption, 0, TextValue("beach house")}});
    ImageWith("4.jpg", {{place}, {caption, 0, TextValue("beach")}});
    const uint32_t i5 = ImageWith("5.jpg", {{kitten}, {dog}, {caption, 0, TextValue("beach")}});
    ImageWith("6.jpg", {{cat}});
    const uint32_t i7 = ImageWith("7.jpg", {{dog}, {caption, 0, 1}}); // a text in the string vault
    Refresh();
    const int32_t any = Augment(cat, 2, 0);
    // Dog joins the group cat was given, so one of the two is enough. Image 5 matches through
    // kitten, a descendant of cat, as well as through dog.
    EXPECT_EQ(Augment(dog, 2, any), any);
    const int32_t all = Augment(caption, 1, 0);
    CvDb_AddSearchString("beach", nullptr, 1, ctx, all, 1);
    EXPECT_EQ(Search(), (std::vector<int32_t>{int32_t(i5), int32_t(i2), int32_t(i1)}));
    (void)i3;

    // Without the text the and-group is satisfied by any image carrying the caption.
    ctx->status[caption] &= ~CV_SS_TEXT_CONSTRAINT;
    EXPECT_EQ(Search(), (std::vector<int32_t>{int32_t(i7), int32_t(i5), int32_t(i3), int32_t(i2), int32_t(i1)}));
}

// The evaluation clears only what the search before it chained; a crafted chain in between is cleared too.
TEST_F(SearchEvaluation, ASearchAfterACraftingKeepsNoCraftedLink) {
    const int32_t i1 = static_cast<int32_t>(ImageWith("1.jpg", {{cat}}));
    const int32_t i2 = static_cast<int32_t>(ImageWith("2.jpg", {{dog}}));
    const int32_t i3 = static_cast<int32_t>(ImageWith("3.jpg", {{dog}}));
    Refresh();
    Augment(cat, 2, 0);
    EXPECT_EQ(Search(), std::vector<int32_t>{i1});
    int32_t crafted[] = {i2, i3};
    // Crafting into the same context replaces the result chain but leaves the terms alone, which
    // is why the next search finds image 1 again without cat being added anew.
    CvDbE_CraftSearchContext(crafted, 2, &ctx);
    ASSERT_EQ(ctx->result_next[i2], i3);
    EXPECT_EQ(Search(), std::vector<int32_t>{i1});
    EXPECT_EQ(ctx->result_next[i2], 0) << "image 2 is in no chain";
}

TEST_F(SearchEvaluation, KeywordSectionsReachDescendantsEquivalentsAndTheDateRange) {
    const uint32_t pet = Button("Pet", root);
    Rec(pet)->equivalence_link = animals;
    Rec(animals)->equivalence_link = pet;
    const uint32_t i1 = ImageWith("1.jpg", {{kitten}});
    const uint32_t i2 = ImageWith("2.jpg", {{pet}});
    const uint32_t i3 = ImageWith("3.jpg", {{kitten}, {place}});
    const uint32_t i4 = ImageWith("4.jpg", {});
    const uint32_t i5 = ImageWith("5.jpg", {{dog}});
    // This date lies above the default upper limit of 4293918720, so the image is missing from the
    // first search and appears once date_max is raised to the same value.
    cvstore::Image(i5).episode_date = 4294967295u;
    Refresh();
    const auto ids = [](std::initializer_list<uint32_t> l) { return std::vector<int32_t>(l.begin(), l.end()); };

    EXPECT_EQ(Search(), ids({i4, i3, i2, i1})) << "no terms: every dated image";
    ctx->date_max = 4294967295u;
    EXPECT_EQ(Search(), ids({i5, i4, i3, i2, i1}));

    struct Case {
        std::vector<std::pair<uint32_t, int32_t>> terms; // keyword, section
        std::vector<int32_t> expected;
        const char *what;
    } cases[] = {
        {{{animals, 1}}, {}, "all terms without any term select nothing"},
        {{{animals, 1}, {root, 2}}, ids({i5, i3, i2, i1}), "all term on a grandparent or an equivalent"},
        {{{root, 2}, {place, 3}}, ids({i5, i2, i1}), "not term"},
        {{{cat, 2}, {place, 2}}, ids({i3, i1}), "any groups"},
    };
    for (const Case &cs : cases) {
        // Only the list counts are reset between the cases. Status bits and group numbers of
        // earlier terms are not cleared here, so the lists have to decide which keywords are
        // terms.
        for (SearchTermList *l : {&ctx->any_terms, &ctx->all_terms, &ctx->not_terms})
            l->count = 0;
        for (const auto &[k, section] : cs.terms)
            Augment(k, section, 0);
        EXPECT_EQ(Search(), cs.expected) << cs.what;
    }
}

TEST_F(SearchEvaluation, QualifiedTermsCountOnlyBelowAnotherTag) {
    const uint32_t top = ImageWith("top.jpg", {{place}, {cat}});
    // The 1 makes the first tag, place, the parent of cat. Both images carry the same two
    // keywords, and only this nesting separates them.
    const uint32_t below = ImageWith("below.jpg", {{place}, {cat, 1}});
    Refresh();
    Augment(place, 2, 0);
    Augment(place, 1, 0);
    Augment(cat, 1, 0, 1, 1);
    EXPECT_EQ(Search(), (std::vector<int32_t>{int32_t(below)}));
    (void)top;
}

TEST_F(SearchEvaluation, FreeTextMatchesPartialWordsWithOrWithoutCase) {
    const uint32_t i1 = ImageWith("1.jpg", {{caption, 0, TextValue("Big BEACH day")}});
    ImageWith("2.jpg", {{caption, 0, TextValue("mountain")}});
    Refresh();
    // Keyword 0 opens group 1 for a text without any keyword. There is nothing to mark, so the
    // string is added with mark 0.
    Augment(0, 2, 1);
    CvDb_AddSearchString("beach", nullptr, 2, ctx, 1, 0);
    struct Case {
        uint32_t flags;
        std::vector<int32_t> expected;
    } cases[] = {
        {2 | 8, {int32_t(i1)}},
        {2 | 8 | 4, {}},
        {2, {}},
        {8, {}},
    };
    for (const Case &cs : cases) {
        ctx->search_flags = cs.flags;
        EXPECT_EQ(Search(), cs.expected) << cs.flags;
    }
}

// A saved search's term attributes go straight into the search context being read.
TEST_F(SearchContextTest, SavedSearchAttributesFillTheContext) {
    const uint32_t cv = MakeNode("cv", 0, CV_NT_ROOT, 0);
    const uint32_t tab = MakeNode("tab", cv, CV_NT_TAB);
    const uint32_t twin = MakeNode("twin", cv, CV_NT_TAB);
    const uint32_t note = Button("note", cv);
    Rec(tab)->equivalence_link = twin;
    Rec(twin)->equivalence_link = tab;
    Rec(note)->param_type = 4;
    const uint32_t count = Button("count", cv);
    Rec(count)->param_type = 2;
    const uint32_t where = Button("where", cv);
    Rec(where)->param_type = 14;
    Refresh();
    ctx->all_group[tab] = 6; // a group the keyword already has wins over the file's

    // Each map translates a group number used in the file to one in the context, separately for
    // each section. They start out as identity, so a number changes only where the context already
    // has a group of its own.
    int32_t maps[3][32] = {};
    for (auto &map : maps)
        for (int e = 0; e < 32; ++e)
            map[e] = e;
    PrefixListOwner prefixes;
    // Reads one made-up element as if it stood in a saved search and returns an empty string on
    // success or the reader's message on failure. The message is returned by value, because the
    // reading it comes from ends with the call.
    const auto read = [&](perTreenode *node, const std::string &attributes) -> std::string {
        cvstore::AttributeReading reading;
        reading.kind_word = CV_DOC_SEARCH;
        reading.element_root = cv;
        reading.node = node;
        reading.prefixes = &prefixes.list;
        reading.search = ctx;
        reading.group_maps = maps;
        const std::string tag = "<e " + attributes + "/>";
        const auto guard = cvstore::StoreGuard(cvstore::StoreMutex());
        // Reading starts at offset 2, just behind "<e", and the store's lock is held throughout. A
        // positive result is the position reached.
        const int32_t end = cvstore::CvDb_ReadAttributes(reading, tag.c_str(), static_cast<int32_t>(tag.size()), 2);
        return end > 0 ? "" : reading.error;
    };

    EXPECT_EQ(read(Rec(tab), "cv:or='' cv:or_group='3' cv:and_group='2' cv:annotate='5' cv:search_result='xml' "
                             "cv:search_result_file='dir_count'"),
              "");
    EXPECT_EQ(ctx->status[tab] & 0xff, uint32_t{CV_SS_ANY | CV_SS_ALL | CV_SS_ANNOTATED});
    EXPECT_EQ(ctx->any_group[tab], 3);
    EXPECT_EQ(ctx->all_group[tab], 6);
    // The file asks for and group 2, but the keyword already has 6. The map now sends 2 to 6, so
    // that other keywords of the file's group 2 can end up in the same group as this one.
    EXPECT_EQ(maps[1][2], 6);
    EXPECT_EQ(ctx->summary_marks[tab], 5);
    EXPECT_EQ(ctx->summary_marks[twin], 5) << "the whole equivalence ring is annotated";
    EXPECT_TRUE(ctx->status[twin] & CV_SS_ANNOTATED);
    EXPECT_EQ(ctx->summary_mark_max, 5u);
    EXPECT_EQ(ctx->summary_format, 3u);
    EXPECT_EQ(ctx->summary_naming, 6u);

    // Group 32 is refused with a message, and the keyword gets no not group at all.
    EXPECT_EQ(read(Rec(tab), "cv:nand_group='32'"), "Not group must be in inclusive range 1-31");
    EXPECT_EQ(ctx->not_group[tab], 0);

    EXPECT_EQ(read(Rec(note), "cv:min='abc' cv:max='xyz'"), "");
    // For a text parameter the limits hold the address of a string as an integer, and 0 means no
    // limit. The check must stop the test before the address is used.
    ASSERT_NE(ctx->value_min[note], 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(ctx->value_min[note])), "abc");
    EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(ctx->value_max[note])), "xyz");
    // An equals attribute is stored through the same limits, so the earlier upper limit "xyz"
    // gives way to "same".
    EXPECT_EQ(read(Rec(note), "cv:equals='same'"), "");
    EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(ctx->value_max[note])), "same");
    EXPECT_EQ(read(Rec(note), "cv:any=''"), "");
    EXPECT_EQ(ctx->value_min[note], 0u);
    EXPECT_EQ(ctx->value_max[note], 0u);

    // `any` spans the whole range of the parameter's type.
    EXPECT_EQ(read(Rec(count), "cv:any=''"), "");
    // The limits are stored as bit patterns of signed 32-bit numbers: 0x80000000 is -2147483648
    // and 0x7FFFFFFF is 2147483647. As unsigned values the lower limit would look larger than the
    // upper one.
    EXPECT_EQ(ctx->value_min[count], 0x80000000u);
    EXPECT_EQ(ctx->value_max[count], 0x7FFFFFFFu);
    EXPECT_EQ(read(Rec(where), "cv:any=''"), "");
    // For this type each limit is the address of an array of doubles, with at least four values in
    // the upper one, as high[3] shows.
    const auto *low = reinterpret_cast<const double *>(static_cast<uintptr_t>(ctx->value_min[where]));
    const auto *high = reinterpret_cast<const double *>(static_cast<uintptr_t>(ctx->value_max[where]));
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low[0], -90.1);
    EXPECT_EQ(high[3], 68719476736.0);
}

} // namespace
