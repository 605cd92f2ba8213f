// Display texts for the panes: friendly-name paths, the own-compartment tag strings of an image (with
// values, choices and both layouts of a list parameter), region items, matching items and last children.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/display_paths.h"
#include "cvstore/images.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using cvtest::MakeNode;
using cvtest::Rec;

// Copies the text and frees it, so it must be given a block from the CvMarkup allocator and never
// a local array. A null pointer turns into a visible word, which keeps a missing text apart from
// an empty one.
std::string Take(char16_t *&text) {
    std::string out = text ? cvplat::Utf16ToUtf8(text) : "(null)";
    CvMarkup_Free(reinterpret_cast<void **>(&text));
    return out;
}

uint64_t Text(const char *text) {
    auto *block = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(std::strlen(text) + 1), 1, "test"));
    std::memcpy(block, text, std::strlen(text));
    return reinterpret_cast<uintptr_t>(block);
}

// Places (namespace root) / Europe / Paris, with English friendly names on Europe.
class DisplayPaths : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        places = MakeNode("Places", 0, CV_NT_ROOT, 0);
        europe = MakeNode("Europe", places, CV_NT_TAB);
        paris = MakeNode("Paris", europe, CV_NT_BUTTON);
        // Europe is the one tag node here with a friendly name, and in English alone, so a path
        // shows at once whether a friendly or a stored name was used.
        CvDb_ChangeFriendlyStringA(Rec(europe), "Continent", "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
        image = CvDbE_SpecifyImageFilenameA("/pics", "a.jpg", '/', 0);
        ASSERT_NE(image, 0u);
    }
    // A parameter for these tests is a button below the root with a value type set on it. The
    // tests store text under type 4, a number under type 3 and the keyword of a choice under type
    // 12. A bag type of 2 is used for the list parameter.
    uint32_t Param(const char *name, uint8_t type, uint8_t bag = 1) {
        const uint32_t k = MakeNode(name, places, CV_NT_BUTTON);
        Rec(k)->param_type = type;
        Rec(k)->bag_type = bag;
        return k;
    }
    // The image's tags: (keyword or marker, parent slot, value) from slot 1 on.
    void Store(std::initializer_list<std::tuple<uint32_t, uint32_t, uint64_t>> slots) {
        CV_TAGS_T tags{};
        // The filler in slot 0 makes the first given tuple slot 1, so the parent numbers in the
        // tests count from 1 and a parent of 0 means none.
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (const auto &[k, parent, value] : slots)
            CvMarkup_AugmentTags(&tags, k, parent, value, 0);
        // A failure leaves Store but not the test that called it, as GoogleTest's fatal checks
        // return from the current function.
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
    }
    std::vector<std::pair<std::string, std::string>> Strings(int32_t with_path) {
        CV_KWLIST_STRUCT_T out{};
        out.owned = 1;
        // Each entry has two texts: the path as key, which is null when no path is asked for, and
        // the tag with its value as value.
        CvDbE_GetCVMDTagStrings(static_cast<int32_t>(image), &out, with_path, '/', "en");
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int i = 0; i < out.count; ++i) {
            auto *path = reinterpret_cast<char16_t *>(out.keys[i]);
            auto *text = reinterpret_cast<char16_t *>(out.values[i]);
            // Take frees the texts while the list still holds their addresses, so the entries must
            // not be read again after this loop.
            pairs.emplace_back(Take(path), Take(text));
        }
        CvMarkup_FreeKwList(&out);
        return pairs;
    }

    uint32_t places = 0, europe = 0, paris = 0, image = 0;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST_F(DisplayPaths, NicePathsRunInEitherDirection) {
    // The nodes run from the innermost outwards. A direction of 0 turns them round so that the
    // root comes first, while 1 writes them as they stand.
    perTreenode *nodes[] = {Rec(paris), Rec(europe), Rec(places)};
    char16_t *out = nullptr;
    CvDbE_MakeNiceBtnPath(nodes, 3, &out, '/', 0, "en");
    EXPECT_EQ(Take(out), "Places/Continent/Paris");
    CvDbE_MakeNiceBtnPath(nodes, 3, &out, '>', 1, "en");
    EXPECT_EQ(Take(out), "Paris>Continent>Places");
    // Without a friendly name in the language the stored name shows.
    CvDbE_MakeNiceBtnPath(nodes, 3, &out, '/', 0, "de");
    EXPECT_EQ(Take(out), "Places/Europe/Paris");

    // A null entry ends the path: Places after it is not reached, and no separator is left hanging
    // behind Paris.
    perTreenode *broken[] = {Rec(paris), nullptr, Rec(places)};
    CvDbE_MakeNiceBtnPath(broken, 3, &out, '/', 1, "en");
    EXPECT_EQ(Take(out), "Paris");
    // Low bits set in the address mean the entry is not a plain record address. It ends the path
    // just as null does and must not be dereferenced.
    perTreenode *tagged[] = {Rec(paris), reinterpret_cast<perTreenode *>(reinterpret_cast<uintptr_t>(Rec(europe)) | 5)};
    CvDbE_MakeNiceBtnPath(tagged, 2, &out, '/', 1, "en");
    EXPECT_EQ(Take(out), "Paris");

    char16_t keep[] = u"kept";
    out = keep;
    // With no nodes the output pointer is not touched at all. It still points to the local array,
    // which is why the address is compared and Take is not used here.
    CvDbE_MakeNiceBtnPath(nodes, 0, &out, '/', 0, "en");
    EXPECT_EQ(out, keep);

    cvtest::List list;
    EXPECT_EQ(CvDbE_MakeTagPath(Rec(paris), &list), 0);
    CvDb_MakeNicePath(&list, &out, '|', "en");
    EXPECT_EQ(Take(out), "Places|Continent|Paris");
}

TEST_F(DisplayPaths, TagStringsShowOnlyTheInnermostTags) {
    Store({{places, 0, 0}, {paris, 0, 0}});
    // Places is tagged too, but it lies on the way to Paris, so it gets no line of its own.
    EXPECT_EQ(Strings(1), (Pairs{{"Places/Continent/Paris", "Paris"}}));
    EXPECT_EQ(Strings(0), (Pairs{{"(null)", "Paris"}}));

    // A tag of another compartment is no own-compartment tag.
    const uint32_t xmp = MakeNode("xmp", 0, CV_NT_ROOT, 0, 3);
    const uint32_t city = MakeNode("City", xmp, CV_NT_BUTTON, UINT32_MAX, 3);
    // Store and Strings work on the image member, so replacing it moves the rest of the test to a
    // second file without the earlier tags.
    image = CvDbE_SpecifyImageFilenameA("/pics", "b.jpg", '/', 0);
    Store({{city, 0, 0}, {europe, 0, 0}});
    EXPECT_EQ(Strings(1), (Pairs{{"Places/Continent", "Continent"}}));
}

TEST_F(DisplayPaths, TagStringsShowShortValuesAndChoices) {
    const uint32_t caption = Param("Caption", 4);
    const uint32_t comment = Param("Comment", 4);
    const uint32_t width = Param("Width", 3);
    const uint32_t mood = Param("Mood", 12);
    // A choice is stored as the number of its keyword, and the text shown is that keyword's
    // friendly name, "Calm sea" instead of calm.
    const uint32_t calm = MakeNode("calm", mood, CV_NT_CHOICE_NODE);
    CvDb_ChangeFriendlyStringA(Rec(calm), "Calm sea", "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    const uint32_t weather = Param("Weather", 12);
    const std::string thirty(30, 'x');
    // Thirty characters of two bytes each are shown; one more is not, and never cut.
    std::string wide;
    for (int i = 0; i < 31; ++i)
        wide += "\xc3\xa9";
    Store({{caption, 0, Text(thirty.c_str())},
           {comment, 0, Text(wide.c_str())},
           {width, 0, 640},
           {mood, 0, calm},
           {weather, 0, 0}});
    // The caption is exactly 30 characters and is shown whole. The comment has 31 and falls back
    // to its bare name, and so does Weather, whose value 0 names no choice.
    EXPECT_EQ(Strings(0), (Pairs{{"(null)", "Caption='" + thirty + "'"},
                                 {"(null)", "Comment"},
                                 {"(null)", "Width='640'"},
                                 {"(null)", "Mood='Calm sea'"},
                                 {"(null)", "Weather"}}));
}

TEST_F(DisplayPaths, BothLayoutsOfAListParameterGiveTheLastValue) {
    const uint32_t subject = Param("Subject", 4, 2);
    const auto marker = static_cast<uint32_t>(CV_SLOT_LIST_ITEM);
    // First read: keyword, marker, value. Later reads: marker, keyword, marker, value.
    Store({{subject, 0, 0}, {marker, 1, 0}, {subject, 2, Text("Rome")}});
    EXPECT_EQ(Strings(1), (Pairs{{"Places/Subject", "Subject='Rome'"}}));
    Store({{marker, 0, 0}, {subject, 1, 0}, {marker, 2, 0}, {subject, 3, Text("Rome")}});
    EXPECT_EQ(Strings(1), (Pairs{{"Places/Subject", "Subject='Rome'"}}));
}

TEST_F(DisplayPaths, RegionItemGoesLastUnderTheFirstRootItem) {
    CTreeCtrl tree;
    const HTREEITEM root = tree.InsertItem(u"Image");
    // A child already below the first root and a second root beside it: the region item has to go
    // behind the one and must not land under the other.
    tree.InsertItem(u"Places", root);
    tree.InsertItem(u"second root");
    std::vector<double *> blocks;
    cvtest::List regions;
    // Four blocks give the valid indexes 0 to 3, so 4 and -1 below lie just outside the range at
    // either end.
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(static_cast<double *>(CvMarkup_Calloc(4, sizeof(double), "test")));
        CvMarkup_ModifyKwList(&regions, reinterpret_cast<uintptr_t>(blocks.back()), 0, CV_KW_APPEND, "test");
    }
    const HTREEITEM item = CvDbE_MakeSubregionNode(&tree, 3, &regions);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tree.GetParentItem(item), root);
    EXPECT_EQ(tree.GetNextSiblingItem(item), nullptr);
    EXPECT_EQ(cvplat::Utf16ToUtf8(tree.GetItemText(item)), "Region 3");
    int image_index = 0, selected = 0;
    tree.GetItemImage(item, image_index, selected);
    EXPECT_EQ(image_index, 110);
    EXPECT_EQ(selected, 110);
    // The item's data is the address of the region's block plus 5, so code that reads it back has
    // to take the 5 off before using the block.
    EXPECT_EQ(tree.GetItemData(item), reinterpret_cast<uintptr_t>(blocks[3]) + 5);
    // The link runs both ways: the list entry receives the new item's handle as its value.
    EXPECT_EQ(regions.values[3], reinterpret_cast<uintptr_t>(item));

    EXPECT_EQ(CvDbE_MakeSubregionNode(&tree, 4, &regions), nullptr);
    EXPECT_EQ(CvDbE_MakeSubregionNode(&tree, -1, &regions), nullptr);
    CTreeCtrl empty;
    // With no root item there is nothing to attach to, so even a valid index gives null.
    EXPECT_EQ(CvDbE_MakeSubregionNode(&empty, 0, &regions), nullptr);
    // The blocks stay with the test after the tree items were made, and it frees them itself.
    for (double *block : blocks)
        CvMarkup_Free(reinterpret_cast<void **>(&block));
}

TEST_F(DisplayPaths, MatchingItemAndLastChild) {
    const uint32_t rating = MakeNode("Rating", places, CV_NT_PARAM_NODE);
    const uint32_t group = MakeNode("group", rating, CV_NT_CHOICE_NODE);
    const uint32_t five = MakeNode("five", group, CV_NT_CHOICE_NODE);
    const uint32_t four = MakeNode("four", rating, CV_NT_CHOICE_NODE);
    // Matching goes by node_name and not by the keyword's own name, so "5" finds the keyword named
    // five.
    Rec(five)->node_name = const_cast<char *>("5");
    Rec(four)->node_name = const_cast<char *>("4");
    // The match lies two levels below Rating, inside a group, so the search goes deeper than the
    // direct children.
    EXPECT_EQ(CvDbE_FindMatchingItem(Rec(rating), "5"), five);
    EXPECT_EQ(CvDbE_FindMatchingItem(Rec(rating), "4"), four);
    EXPECT_EQ(CvDbE_FindMatchingItem(Rec(rating), "6"), 0u);
    EXPECT_EQ(CvDbE_FindMatchingItem(Rec(rating), nullptr), 0u);
    EXPECT_EQ(CvDbE_FindMatchingItem(nullptr, "5"), 0u);
    // The names are string literals that no allocator may free, so they are taken out before the
    // records are torn down.
    Rec(five)->node_name = nullptr;
    Rec(four)->node_name = nullptr;

    // Europe's last child is its friendly-name keyword, which has no node record.
    EXPECT_EQ(CvDbE_GetLastChild(europe), paris);
    // A node added later becomes the last child, ahead of both Paris and the friendly-name keyword
    // made before it.
    const uint32_t lyon = MakeNode("Lyon", europe, CV_NT_BUTTON);
    EXPECT_EQ(CvDbE_GetLastChild(europe), lyon);
    EXPECT_EQ(CvDbE_GetLastChild(paris), 0u);
    // A keyword number far outside the table gives 0, the same answer as for a node without
    // children.
    EXPECT_EQ(CvDbE_GetLastChild(0xFFFFFFu), 0u);
}

} // namespace
