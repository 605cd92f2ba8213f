// Keywords from tabbed outlines and delimited paths, delimiter choice and renaming.
#include "cvstore/keywords_from_text.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/param_values.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using cvstore::g_kw;
using cvstore::Record;
using cvtest::MakeNode;

// Turns tabbed outlines, delimited paths and picture metadata into keyword trees below a tab, and
// checks the delimiter helpers and renaming that go with it. The tests compare keyword counts
// before and after to show that a repeated run reuses what exists and that a bad outline leaves
// nothing behind. Node types are checked too, since a keyword that gains children changes from a
// button to a buttontab.
class KeywordsFromTextTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeNode("kft_root", 0, CV_NT_ROOT, 0);
        tab = MakeNode("Holder", root, CV_NT_TAB);
    }
    // Gives 0 when the parent has no child of that name, so the tests use it for absence as well
    // as for walking down a path level by level.
    uint32_t Child(uint32_t parent, const char *name) {
        return CvDbE_LookUpKeyword(name, parent, CV_LOOKUP_UNDER, 0, 1);
    }
    uint32_t root = 0;
    uint32_t tab = 0;
};

TEST(HasDelimitersTest, ChoosesMostFrequentWithTieOrder) {
    struct Case {
        const char *text;
        uint32_t mask;
        char given;
        char expected;
    };
    // Each mask bit admits one character. With 0x30 slash and bar both count: "a/b/c|d" has two
    // slashes against one bar and gives the slash, while "a/b|c" is a tie and gives the bar. With
    // 0x10 only the bar counts. Mask 0x01 admits neither, so the given x stays.
    const Case cases[] = {
        {"a/b/c|d", 0x30, 'x', '/'}, {"a/b/c|d", 0x10, 'x', '|'}, {"a/b/c|d", 0x01, 'x', 'x'},
        {"a/b|c", 0x30, 'x', '|'},   {"a.b/c", 0x7F, 0, '.'},     {"a\\b\\c/d", 0x60, 0, '\\'},
        {"plain", 0x7F, 0, 0},
    };
    for (const Case &c : cases) {
        // The delimiter goes in as the fallback and comes out as the choice, and the return value
        // must agree with it.
        char d = c.given;
        EXPECT_EQ(HasDelimiters(c.text, c.mask, &d), c.expected) << c.text << " mask " << c.mask;
        EXPECT_EQ(d, c.expected) << c.text;
    }
}

TEST(PathDelimiterTest, FlagBitsSelectTheCharacter) {
    const char *expected[8] = {"/", ".", ",", ";", ":", "|", "/", "\\"};
    // The choice sits in bits 16 to 18. The bits below and bit 19 are set as well to show that
    // they have no influence. Values 0 and 6 both give the slash.
    for (uint32_t n = 0; n < 8; ++n)
        EXPECT_STREQ(CvDb_GetPathDelimiter((n << 16) | 0xFFFF | 0x80000), expected[n]) << n;
}

TEST_F(KeywordsFromTextTest, OutlineNestsAndTurnsParentsIntoButtontabs) {
    // The number of leading tabs is the depth, so B goes under A and C under B. The text also
    // mixes line endings and holds an empty line, and neither may produce a keyword.
    ASSERT_EQ(CvDbE_ProcessTabbedKeywordCreation(u"A\r\n\tB\n\n\t\tC\n", 0, tab, 5, 0, 0, "en"), CV_TABBED_DONE);
    const uint32_t a = Child(tab, "A");
    const uint32_t b = Child(a, "B");
    const uint32_t c = Child(b, "C");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(g_kw.parents[a], tab);
    EXPECT_EQ(g_kw.parents[b], a);
    EXPECT_EQ(g_kw.parents[c], b);
    EXPECT_EQ(Record(a)->node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(Record(a)->initial_node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(Record(b)->node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(Record(c)->node_type, CV_NT_BUTTON);
    // The holder gains a child as well, but it is already a tab and keeps its type.
    EXPECT_EQ(Record(tab)->node_type, CV_NT_TAB);
    EXPECT_EQ(Record(c)->root, root);
    // The 5 passed to the call is stored as the creation time of the new keywords.
    EXPECT_EQ(Record(c)->creation_time, 5u);
    EXPECT_TRUE(Record(c)->node_flags2 & CV_NF2_MADE_NODE);
    EXPECT_EQ(cvstore::FriendlyNameOf(c, "en"), u"C");

    // A second run finds everything and makes nothing new.
    const uint32_t count = g_kw.count;
    ASSERT_EQ(CvDbE_ProcessTabbedKeywordCreation(u"A\n\tB\n\t\tC", 0, tab, 0, 0, 0, "en"), CV_TABBED_DONE);
    EXPECT_EQ(g_kw.count, count);
}

TEST_F(KeywordsFromTextTest, ButtonParentBecomesButtontabOtherBecomesCollection) {
    const uint32_t button = MakeNode("Btn", tab, CV_NT_BUTTON);
    const uint32_t content = MakeNode("Content", tab, CV_NT_PARAM_NODE);
    // The starting parent is converted too, not just the keywords made from the outline.
    ASSERT_EQ(CvDbE_ProcessTabbedKeywordCreation(u"X", 0, button, 0, 0, 0, "en"), CV_TABBED_DONE);
    ASSERT_EQ(CvDbE_ProcessTabbedKeywordCreation(u"Y", 0, content, 0, 0, 0, "en"), CV_TABBED_DONE);
    EXPECT_EQ(Record(button)->node_type, CV_NT_BUTTONTAB);
    // A parent that is neither a tab nor a button becomes a pointer node with 79 as its initial
    // type.
    EXPECT_EQ(Record(content)->node_type, CV_NT_POINTER);
    EXPECT_EQ(Record(content)->initial_node_type, 79);
}

TEST_F(KeywordsFromTextTest, BadOutlinesFailAndCreateNothing) {
    std::u16string too_long(4096, u'a');
    // Levels 0 to 64 make 65 nested names, one more than the 64 that the next test shows to fit.
    std::u16string too_deep;
    for (int level = 0; level <= 64; ++level)
        too_deep += std::u16string(static_cast<size_t>(level), u'\t') + u"L\n";
    struct Case {
        std::u16string text;
        int32_t expected;
    };
    // A line may go at most one level deeper than the line before, and the first must be at level
    // 0, so both "\t\tB" after "A" and a leading "\tA" are jumps. A tab inside a name and a name
    // of 4096 characters are bad lines, and an indent with nothing behind it is an empty name.
    const Case cases[] = {
        {u"A\n\t\tB", CV_TABBED_LEVEL_JUMP},     {u"\tA", CV_TABBED_LEVEL_JUMP},
        {u"A\n\tB\tC", CV_TABBED_BAD_LINE},      {u"A\n\t", CV_TABBED_EMPTY_NAME},
        {u"A\n" + too_long, CV_TABBED_BAD_LINE}, {too_deep, CV_TABBED_TOO_DEEP},
    };
    const uint32_t count = g_kw.count;
    for (const Case &c : cases) {
        EXPECT_EQ(CvDbE_ProcessTabbedKeywordCreation(c.text.c_str(), 0, tab, 0, 0, 0, "en"), c.expected);
        // Several cases start with a valid line A, so the error is met only later in the text;
        // even then A must not be left behind.
        EXPECT_EQ(g_kw.count, count);
        EXPECT_EQ(Child(tab, "A"), 0u);
        EXPECT_EQ(Child(tab, "L"), 0u);
    }
    // A failed outline must not change the type of its parent either.
    EXPECT_EQ(Record(tab)->node_type, CV_NT_TAB);
}

TEST_F(KeywordsFromTextTest, OutlineOfSixtyFourLevelsFits) {
    std::u16string deepest;
    for (int level = 0; level <= 63; ++level)
        deepest += std::u16string(static_cast<size_t>(level), u'\t') + u"L\n";
    ASSERT_EQ(CvDbE_ProcessTabbedKeywordCreation(deepest.c_str(), 0, tab, 0, 0, 0, "en"), CV_TABBED_DONE);
    uint32_t k = tab;
    for (int level = 0; level <= 63; ++level) {
        // The same name may repeat because each L has a different parent. Walking down from the
        // holder proves that they are nested and not siblings.
        k = Child(k, "L");
        ASSERT_NE(k, 0u) << level;
    }
    EXPECT_EQ(Record(k)->node_type, CV_NT_BUTTON);
}

TEST_F(KeywordsFromTextTest, HarvestMakesPathOnceAndListsLevels) {
    CV_KWLIST_STRUCT_T list = {};
    // The result is the keyword of the last level, while the list receives the keywords of all
    // three levels.
    const uint32_t rome =
        CvDbE_HarvestPathedString(&list, "Places/Europe/Rome", tab, tab, 0, 0, CV_DELIM_SLASH, 9, 0, "en");
    const uint32_t places = Child(tab, "Places");
    const uint32_t europe = Child(places, "Europe");
    ASSERT_NE(places, 0u);
    ASSERT_NE(europe, 0u);
    EXPECT_EQ(rome, Child(europe, "Rome"));
    ASSERT_NE(rome, 0u);
    EXPECT_EQ(Record(places)->node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(Record(europe)->node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(Record(rome)->node_type, CV_NT_BUTTON);
    EXPECT_EQ(Record(rome)->initial_bag_type, 1);
    EXPECT_EQ(Record(rome)->creation_time, 9u);
    EXPECT_EQ(cvstore::FriendlyNameOf(rome, "en"), u"Rome");
    ASSERT_EQ(list.count, 3);
    // A lookup in the list answers 1 when the keyword is there; its position is not checked.
    for (const uint32_t k : {places, europe, rome})
        EXPECT_EQ(CvMarkup_ModifyKwList(&list, k, 0, CV_KW_LOOKUP, "t"), 1) << k;

    const uint32_t count = g_kw.count;
    CV_KWLIST_STRUCT_T again = {};
    // The same path into an empty list finds the three existing keywords: the list fills again,
    // but the keyword count stays.
    EXPECT_EQ(CvDbE_HarvestPathedString(&again, "Places/Europe/Rome", tab, tab, 0, 0, CV_DELIM_SLASH, 0, 0, "en"),
              rome);
    EXPECT_EQ(g_kw.count, count);
    EXPECT_EQ(again.count, 3);

    // Doubled and leading delimiters name the same levels.
    EXPECT_EQ(CvDbE_HarvestPathedString(nullptr, "/Places//Europe/Rome", tab, tab, 0, 0, CV_DELIM_SLASH, 0, 0, "en"),
              rome);
    EXPECT_EQ(g_kw.count, count);
    CvMarkup_FreeKwList(&list);
    CvMarkup_FreeKwList(&again);
}

TEST_F(KeywordsFromTextTest, HarvestWithoutDelimiterAndTrailingDelimiter) {
    const uint32_t plain_parent = MakeNode("Plain", tab, CV_NT_BUTTONTAB);
    // Text without a delimiter becomes one keyword directly under the fourth argument, not under
    // the tab. The entity is decoded, so the friendly name holds a plain ampersand.
    const uint32_t k =
        CvDbE_HarvestPathedString(nullptr, "Rock &amp; Roll", tab, plain_parent, 0, 0, CV_DELIM_SLASH, 0, 0, "en");
    ASSERT_NE(k, 0u);
    EXPECT_EQ(g_kw.parents[k], plain_parent);
    EXPECT_EQ(cvstore::FriendlyNameOf(k, "en"), u"Rock & Roll");

    // The last level behind the slash is empty, so there is no keyword to return and the result is
    // 0. Music is still made, and as a buttontab, because the delimiter marks it as a parent.
    EXPECT_EQ(CvDbE_HarvestPathedString(nullptr, "Music/", tab, tab, 0, 0, CV_DELIM_SLASH, 0, 0, "en"), 0u);
    const uint32_t music = Child(tab, "Music");
    ASSERT_NE(music, 0u);
    EXPECT_EQ(Record(music)->node_type, CV_NT_BUTTONTAB);
}

// Makes a tag value that is the address of a heap copy. The copy leaves out the terminator and
// relies on the zeroed extra byte from CvMarkup_Calloc. Whoever asks for the value must free the
// block.
uint64_t TextValue(const char *text) {
    char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(std::strlen(text) + 1), 1, "test"));
    std::memcpy(copy, text, std::strlen(text));
    return reinterpret_cast<uintptr_t>(copy);
}

TEST_F(KeywordsFromTextTest, HarvestTagsSkipsImagesCarryingOwnCompartment) {
    const uint32_t stat = MakeNode("stat", 0, CV_NT_ROOT, 0);
    const uint32_t has_cvmd = MakeNode("hasCVMD", stat, CV_NT_PARAM_NODE);
    const uint32_t lr = MakeNode("lr", 0, CV_NT_ROOT, 0);
    const uint32_t subject = MakeNode("hierarchicalSubject", lr, CV_NT_PARAM_NODE);
    cvtest::BindUri(stat, CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    cvtest::BindUri(lr, "http://ns.adobe.com/lightroom/1.0/");

    const uint32_t plain = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    const uint32_t own = CvDbE_SpecifyImageFilenameA("/p", "b.jpg", '/', 0);
    std::vector<uint64_t> texts;
    // Both pictures carry a path in the same slot; they differ in the texts and in the mark that
    // the second one gets.
    for (const auto &[image, text, mark] :
         {std::tuple{plain, "Places|Asia|Kyoto", false}, std::tuple{own, "Places|Africa|Cairo", true}}) {
        CV_TAGS_T list{};
        CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
        texts.push_back(TextValue(text));
        CvMarkup_AugmentTags(&list, subject, 0, texts.back(), 0);
        if (mark)
            CvMarkup_AugmentTags(&list, has_cvmd, 0, 1, 0);
        // The list is released right after it is handed over, but the texts must live until the
        // harvest has read them, so their addresses are kept in the vector.
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
        CvMarkup_ReleaseTags(&list);
    }

    // Bar and slash are both allowed here. The texts contain only bars, so they are split there.
    CvDbE_HarvestTags(tab, tab, 0, 0, CV_DELIM_BAR | CV_DELIM_SLASH, 0, 0, "en");
    const uint32_t places = Child(tab, "Places");
    ASSERT_NE(places, 0u);
    EXPECT_NE(Child(Child(places, "Asia"), "Kyoto"), 0u);
    // Africa would have appeared beside Asia if the marked picture had been harvested.
    EXPECT_EQ(Child(places, "Africa"), 0u);
    // Resident slot texts stay the caller's.
    for (uint64_t value : texts) {
        // CvMarkup_Free takes the address of a pointer, so the integer is first turned back into a
        // local one.
        void *block = reinterpret_cast<void *>(static_cast<uintptr_t>(value));
        CvMarkup_Free(&block);
    }
}

TEST_F(KeywordsFromTextTest, IptcKeywordTextNamesChoiceOfParameter) {
    const uint32_t param = MakeNode("City", root, CV_NT_PARAM_NODE);
    perTreenode *p = Record(param);
    p->param_type = CV_PT_CHOICE;
    const uint32_t koln = MakeNode("Koln", param, CV_NT_BUTTON);
    // Marks the button as one of the choices of the City parameter.
    Record(koln)->node_flags |= CV_NF_CHOICE_ITEM;
    // The keyword is named Koln, but its node name holds the UTF-8 bytes C3 B6 for the letter
    // U+00F6. The match with the UTF-16 text must therefore go through the node name, not the
    // keyword name.
    const char *stored = "K\xc3\xb6ln";
    Record(koln)->node_name =
        static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(std::strlen(stored) + 1), 1, "test"));
    std::strcpy(Record(koln)->node_name, stored);
    EXPECT_EQ(CvDbE_FileIptcKeyword(u"K\u00f6ln", p, 0, nullptr), static_cast<int32_t>(koln));
    // A text that matches no choice gives 0.
    EXPECT_EQ(CvDbE_FileIptcKeyword(u"Bonn", p, 0, nullptr), 0);
}

TEST_F(KeywordsFromTextTest, RenameChecksSiblings) {
    const uint32_t a = MakeNode("Alpha", tab, CV_NT_BUTTON);
    MakeNode("Beta", tab, CV_NT_BUTTON);
    // The result is 2 when the keyword already has that name, 1 when a sibling has it, and 0 when
    // the rename is done.
    EXPECT_EQ(CvDbE_ChangeKeywordNameA(a, tab, "Alpha"), 2);
    EXPECT_EQ(CvDbE_ChangeKeywordNameA(a, tab, "Beta"), 1);
    EXPECT_STREQ(CvDbE_GetKeywordName(a), "Alpha");
    EXPECT_EQ(CvDbE_ChangeKeywordNameA(a, tab, "Gamma"), 0);
    EXPECT_STREQ(CvDbE_GetKeywordName(a), "Gamma");
    // Lookup under the parent has to find the keyword by its new name, so the rename must update
    // the index as well as the stored name.
    EXPECT_EQ(Child(tab, "Gamma"), a);
}

} // namespace
