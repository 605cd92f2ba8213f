// Icons of tree items: the tagged forms of item data in every scheme, the order of the schemes, state
// blocks, and the node rules that matter most.
#include "catalogue/catalogue_internal.h"
#include "cvplatform/tree_ctrl.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <array>

using namespace cvtest;

namespace {

// Turns a plain number into item data, so that a test can choose the low bits itself. The result
// need not point at a record, so nothing here may dereference it; it is just handed to the icon
// code.
perTreenode *Data(intptr_t value) {
    return reinterpret_cast<perTreenode *>(value);
}

// One display flag per scheme, in the order of the columns below.
constexpr std::array<uint32_t, 11> kSchemes = {0x8, 0x4, 0x20, 0x400, 0x800, 0x10, 0x2, 0x1, 0x100, 0x40, 0x80};

class TreeIcons : public StoreTest {};

// Each row pairs one item data value with its icons under the 11 flags. The entry icons[s] belongs
// to kSchemes[s], so reordering one of the two arrays means reordering the other.
TEST_F(TreeIcons, TaggedItemDataInEveryScheme) {
    // The alignment keeps the low three bits of the address at 0, so that adding 5 gives a value
    // ending in binary 101. The value -3 ends in the same bits but expects 98 instead of 110 in
    // the last column, which is why both rows are here.
    alignas(8) static double caller_record[8] = {};
    struct Row {
        intptr_t data;
        std::array<int, 11> icons;
    };
    // In 5 * 8 + 3 = 43 the low three bits are 3 and the rest is the number 5. With 300 in place
    // of 5 the low bits stay the same, but icon 22 remains in the first column alone.
    const Row rows[] = {
        {0, {6, 82, 6, 6, 6, 9, 9, 113, 82, 9, 9}},
        {-1, {6, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98}},
        {-2, {6, 98, 6, 98, 98, 9, 9, 98, 98, 98, 9}},
        {-3, {6, 98, 110, 110, 110, 110, 110, 110, 110, 110, 98}},
        {-6, {6, 112, 112, 112, 112, 112, 112, 112, 112, 112, 112}},
        {reinterpret_cast<intptr_t>(caller_record) + 5, {6, 98, 110, 110, 110, 110, 110, 110, 110, 110, 110}},
        {5 * 8 + 3, {22, 22, 22, 22, 22, 22, 22, 22, 98, 22, 22}},
        {300 * 8 + 3, {22, 98, 6, 6, 6, 9, 9, 113, 98, 9, 9}},
        {100 * 8 + 7, {6, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98}},
        {4 * 2 + 1, {6, 98, 6, 6, 6, 9, 9, 113, 98, 9, 9}},
    };
    for (const Row &row : rows)
        for (std::size_t s = 0; s < kSchemes.size(); ++s) {
            EXPECT_EQ(CvDb_GetIcon(0, Data(row.data), kSchemes[s], nullptr, nullptr, 0, nullptr, nullptr), row.icons[s])
                << row.data << " scheme " << kSchemes[s];
            // State 2 moves the icon up by two blocks of 115. The highest icon in the table, 113,
            // becomes 343, still below 345, where the next block starts.
            EXPECT_EQ(CvDb_GetIcon(2, Data(row.data), kSchemes[s], nullptr, nullptr, 0, nullptr, nullptr),
                      230 + row.icons[s]);
        }
    // With no scheme flag set and no node, the result is the fallback icon 9.
    EXPECT_EQ(CvDb_GetIcon(0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr), 9);
    EXPECT_EQ(CvDb_ProperWhackStateIcon(7, nullptr, nullptr, 0, nullptr), 9);
}

TEST_F(TreeIcons, SchemeOrderStatesAndNodeRules) {
    std::string places_uri;
    const uint32_t builtin = MakePlacesRoot(places_uri);
    ASSERT_NE(builtin, 0u);
    const uint32_t root = MakeRoot("R", "urn:test");
    const uint32_t button = MakeNode("Paris", root, CV_NT_BUTTON);
    const uint32_t plain = MakeNode("Plain", builtin, CV_NT_PARAM_NODE);
    Rec(plain)->node_flags |= CV_NF_DISCOVERED;

    // The mask 0x9 holds both 0x8 and 0x1. The answer 43 is the one that 0x8 alone gives for a
    // button in the recursive update test below.
    EXPECT_EQ(CvDb_GetIcon(0, Rec(button), 0x9, nullptr, nullptr, 0, nullptr, nullptr), 43) << "structure first";
    EXPECT_EQ(CvDb_GetIcon(0, Rec(button), 0x104, nullptr, nullptr, 0, nullptr, nullptr),
              CvDb_ProperOwnershipIcon(Rec(button), nullptr));
    // Four blocks of 115 plus icon 6 make 466.
    EXPECT_EQ(CvDb_GetIcon(4, Rec(root), 0x100, nullptr, nullptr, 0, nullptr, nullptr), 466);
    EXPECT_EQ(CvDb_GetIcon(0, Rec(plain), 0x4, nullptr, nullptr, 0, nullptr, nullptr), 87);
    EXPECT_NE(Rec(plain)->node_flags & CV_NF_DISCOVERED, 0u) << "drawing changes no node";

    // Chart lists: membership bits form the icon, reduced like any chooser result above 114.
    CV_KWLIST_STRUCT_T *lists = nullptr;
    CvDbE_SetListOfLists(&lists, 8);
    // The outer list stores the address of each inner list as a key, hence the cast back to a list
    // pointer.
    auto list = [&](int i) { return reinterpret_cast<CV_KWLIST_STRUCT_T *>(lists->keys[i]); };
    CvMarkup_ModifyKwList(list(0), button, 1, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(list(2), button, 1, CV_KW_APPEND, "test");
    // Lists 0 and 2 contain the button, so the bits are 1 + 4 = 5, small enough to be used
    // unreduced.
    EXPECT_EQ(CvDb_GetIcon(0, Rec(button), 0x40, nullptr, nullptr, 0, nullptr, nullptr), 5);
    CvMarkup_ModifyKwList(list(1), plain, 1, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(list(7), plain, 1, CV_KW_APPEND, "test");
    // Lists 1 and 7 give 2 + 128 = 130. The chooser itself returns this raw number; the reduction
    // happens in CvDb_GetIcon.
    EXPECT_EQ(CvDb_ProperMetadataChartIcon(Rec(plain)), 130);
    // 130 - 115 leaves 15, and state 3 adds 345, which makes 360.
    EXPECT_EQ(CvDb_GetIcon(3, Rec(plain), 0x40, nullptr, nullptr, 0, nullptr, nullptr), 360);
}

TEST_F(TreeIcons, HelpBitsChooseTheHelpIcon) {
    const uint32_t root = MakeRoot("R", "urn:test");
    const uint32_t k = MakeNode("Paris", root, CV_NT_BUTTON);
    for (const char *property : {"friendly_name", "help_string", "tool_tip"})
        CvDb_ChangeFriendlyStringA(Rec(k), "text", "en", 0, 0, property, 0, nullptr, nullptr, nullptr);
    Languages en{"en"}, fr{"fr"};
    // The three strings set three bits, 8 + 4 + 1 = 13. They are English, so the same call with
    // French finds none of them.
    EXPECT_EQ(CvDbE_GetHelpFlag(Rec(k), &en), 13);
    EXPECT_EQ(CvDbE_GetHelpFlag(Rec(k), &fr), 0);
    EXPECT_EQ(CvDb_GetIcon(0, Rec(k), 0x20, nullptr, &en, 0, nullptr, nullptr), 57);
    CvDb_ChangeFriendlyStringA(Rec(k), "prompt", "en", 0, 0, "TAP_prompt", 0, nullptr, nullptr, nullptr);
    // A fourth string moves the icon from 57 down to 55, so icon numbers do not rise with the
    // number of help strings.
    EXPECT_EQ(CvDb_GetIcon(0, Rec(k), 0x20, nullptr, &en, 0, nullptr, nullptr), 55);
}

TEST_F(TreeIcons, RecursiveUpdateKeepsEachStateBlock) {
    const uint32_t root = MakeRoot("R", "urn:test");
    const uint32_t button = MakeNode("Paris", root, CV_NT_BUTTON);
    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem(TVIF_PARAM | TVIF_IMAGE, u"R", 6, 6, 0, 0,
                                          reinterpret_cast<LPARAM>(Rec(root)), TVI_ROOT, TVI_LAST);
    // Image 118 is icon 3 in block 1 (115 + 3). The update has to replace the 3 and keep the
    // block, which gives 115 + 43 = 158.
    const HTREEITEM green = tree.InsertItem(TVIF_PARAM | TVIF_IMAGE, u"P", 118, 118, 0, 0,
                                            reinterpret_cast<LPARAM>(Rec(button)), top, TVI_LAST);
    // Item data 43 is the tagged form 5 * 8 + 3 and no record address, so the walk must recognise
    // the tag before it reads a node.
    const HTREEITEM attractor = tree.InsertItem(TVIF_PARAM | TVIF_IMAGE, u"A", 22, 22, 0, 0, 43, top, TVI_LAST);
    CvDbE_RecursiveIconUpdate(&tree, top, 0x8, nullptr, nullptr, 0);
    int image = 0, selected = 0;
    tree.GetItemImage(green, image, selected);
    EXPECT_EQ(image, 115 + 43) << "green structure icon";
    tree.GetItemImage(attractor, image, selected);
    EXPECT_EQ(image, 22);
    // The start item is updated too, from 6 to 11, and not just the items below it.
    tree.GetItemImage(top, image, selected);
    EXPECT_EQ(image, 11);
}

} // namespace
