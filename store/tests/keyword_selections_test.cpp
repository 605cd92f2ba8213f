// Filling a search context with the pictures that carry given keywords or a given text value.
#include "cvstore/param_values.h"
#include "cvstore/search_context.h"
#include "search_fixture.h"

#include <vector>

namespace {

using namespace cvtest;
using Images = std::vector<int32_t>;

// Searches pictures by the keywords they carry or by a text value, and compares the resulting
// chain of matches, order included. SetUp builds one folder with three tags, two of them joined as
// equivalents, and each test adds its own pictures. Show then fills a keyword list, refreshes the
// context, runs the search and reads the chain back.
class KeywordSelectionsTest : public SearchContextTest {
protected:
    void SetUp() override {
        SearchContextTest::SetUp();
        root_ = MakeNode("trips", 0, CV_NT_ROOT, 0);
        folder_ = MakeNode("cities", root_, CV_NT_ICON_FOLDER);
        paris_ = Button("paris", folder_);
        paname_ = Button("paname", folder_);
        rome_ = Button("rome", folder_);
        // The links run both ways, making a ring of two, so a search for paris must also find
        // pictures tagged paname.
        Rec(paris_)->equivalence_link = paname_;
        Rec(paname_)->equivalence_link = paris_;
    }
    // A nonzero all asks for pictures that hit every keyword in the list; with 0 one hit is
    // enough. The stored match count is checked against the length of the chain on each call.
    Images Show(std::initializer_list<uint32_t> keywords, int32_t all) {
        List list;
        for (const uint32_t k : keywords)
            CvMarkup_ModifyKwList(&list, k, 0, CV_KW_APPEND, "test");
        Refresh();
        CvDbE_ShowImagesContaining(ctx, &list, all);
        EXPECT_EQ(ctx->match_count, Chain(ctx).size());
        return Chain(ctx);
    }
    static int32_t I(uint32_t image) { return static_cast<int32_t>(image); }

    uint32_t root_ = 0, folder_ = 0, paris_ = 0, paname_ = 0, rome_ = 0;
};

TEST_F(KeywordSelectionsTest, CarriersOfAKeywordOrItsRingComeInCaptureDateOrder) {
    const DateVocabularies dates_;
    cvstore::g_kw.status[dates_.original] |= CV_KS_ENABLED; // values known to the store
    const uint32_t late = ImageWith("late.jpg", {{paris_}, {dates_.original, 0, Utc("2021-05-01T10:00:00")}});
    const uint32_t undated = ImageWith("undated.jpg", {{paname_}});
    const uint32_t early = ImageWith("early.jpg", {{dates_.original, 0, Utc("2019-05-01T10:00:00")}, {paris_}});
    ImageWith("rome.jpg", {{rome_}, {dates_.original, 0, Utc("2018-05-01T10:00:00")}});
    // The picture without a date comes first, then 2019 before 2021, although late.jpg was made
    // first. The picture from 2018 carries only rome and stays out.
    EXPECT_EQ(Show({paris_}, 0), (Images{I(undated), I(early), I(late)}));
}

TEST_F(KeywordSelectionsTest, AllModeNeedsEveryKeyword) {
    const uint32_t both = ImageWith("both.jpg", {{paris_}, {rome_}});
    const uint32_t paris = ImageWith("paris.jpg", {{paname_}});
    const uint32_t rome = ImageWith("rome.jpg", {{rome_}});
    // The picture tagged paname hits the paris position through the ring but lacks rome, so just
    // one picture has both. Any mode accepts all three.
    EXPECT_EQ(Show({paris_, rome_}, 1), (Images{I(both)}));
    EXPECT_EQ(Show({paris_, rome_}, 0).size(), 3u);

    // An empty list: nothing in any mode, every picture in all mode.
    EXPECT_TRUE(Show({}, 0).empty());
    EXPECT_EQ(Show({}, 1), (Images{I(both), I(paris), I(rome)}));
}

TEST_F(KeywordSelectionsTest, ChosenKeywordOfAChoiceSlotCounts) {
    const uint32_t mood = MakeNode("mood", root_, CV_NT_PARAM_NODE);
    Rec(mood)->param_type = CV_PT_CHOICE;
    const uint32_t happy = Button("happy", mood);
    // The picture carries mood with happy as its value and has no tag happy of its own, so the
    // search must look into the value of the slot.
    const uint32_t chosen = ImageWith("chosen.jpg", {{mood, 0, happy}});
    ImageWith("other.jpg", {{rome_}});
    EXPECT_EQ(Show({happy}, 0), (Images{I(chosen)}));
}

TEST_F(KeywordSelectionsTest, AnEntryThatIsNotATagStandsForItsTagDescendants) {
    const uint32_t other_root = MakeNode("art", 0, CV_NT_ROOT, 0);
    const uint32_t museum = Button("museum", other_root);
    const uint32_t both = ImageWith("both.jpg", {{rome_}, {museum}});
    const uint32_t rome = ImageWith("rome.jpg", {{rome_}});
    ImageWith("museum.jpg", {{museum}});
    // The folder stands for paris, paname and rome below it. The tag museum hangs under another
    // root and is not covered.
    EXPECT_EQ(Show({folder_}, 0), (Images{I(both), I(rome)}));
    // Each entry is one position to hit, however many descendants stand for it.
    EXPECT_EQ(Show({folder_, museum}, 1), (Images{I(both)}));
}

TEST_F(KeywordSelectionsTest, TextValueMatchesExactlyAndOnlyForItsKeyword) {
    const uint32_t caption = MakeNode("caption", root_, CV_NT_PARAM_NODE);
    // A second text keyword with the same text shows that the keyword is compared as well as the
    // value.
    const uint32_t note = MakeNode("note", root_, CV_NT_PARAM_NODE);
    Rec(caption)->param_type = CV_PT_TEXT;
    Rec(note)->param_type = CV_PT_TEXT;
    const uint32_t exact = ImageWith("exact.jpg", {{caption, 0, TextValue("Paris, France")}});
    ImageWith("case.jpg", {{caption, 0, TextValue("paris, france")}});
    ImageWith("other.jpg", {{note, 0, TextValue("Paris, France")}});
    ImageWith("vaulted.jpg", {{caption, 0, 0x1235}}); // a string-vault reference, never compared
    Refresh();
    const std::string wanted = "Paris, France";
    // The text travels as an integer holding its address, so the string must stay alive until the
    // call returns.
    CvDbE_ShowImagesContainingParam(ctx, static_cast<int32_t>(caption), reinterpret_cast<uintptr_t>(wanted.c_str()));
    EXPECT_EQ(Chain(ctx), (Images{I(exact)}));
    EXPECT_EQ(ctx->match_count, 1u);
}

} // namespace
