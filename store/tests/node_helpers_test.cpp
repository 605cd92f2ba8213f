// Node and tree helpers of the reader, and the flag-bit name tables the vocabulary writers use.
#include "reader/attribute_reading.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/messages.h"
#include "tables/node_helpers.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cvstore;

// This adds nothing to the shared store fixture. Tests that build trees, records or keyword rings
// run under it, while the flag name test below needs no store and is a plain TEST.
class NodeHelpersTest : public cvtest::StoreTest {};

// Both lists are exhaustive: a bit that is not listed, such as 0 or 4 in the first one, must have
// no name at all. A new name in either table therefore needs a row here too.
TEST(FlagBitNames, FirstRowOfEachBitNamesIt) {
    const std::vector<std::pair<int, const char *>> node_flags = {{1, "dstrings"},
                                                                  {2, "readonly"},
                                                                  {3, "hidden"},
                                                                  {10, "metadata_tree_expand"},
                                                                  {11, "metadata_tree_no_expand"},
                                                                  {13, "unique"},
                                                                  {15, "attribute"},
                                                                  {16, "stay_on_tab"},
                                                                  {17, "copy_special"},
                                                                  {18, "copy_type"},
                                                                  {19, "catch_all"},
                                                                  {22, "user_owned"},
                                                                  {24, "copy_from_description"},
                                                                  {25, "copy_from_owner"},
                                                                  {26, "choice_item"},
                                                                  {28, "has_resource"},
                                                                  {29, "in_resource"},
                                                                  {30, "internal"}};
    // Bits 47 and 48 lie in the upper half of a 64-bit mask, so this table has to be walked over
    // 64 bits and not 32.
    const std::vector<std::pair<int, const char *>> node_flags2 = {{0, "auto_check"},
                                                                   {1, "dismissed"},
                                                                   {2, "process_dots"},
                                                                   {3, "template"},
                                                                   {4, "inuse"},
                                                                   {5, "embeds_xml"},
                                                                   {6, "container"},
                                                                   {7, "dont_sort_buttons"},
                                                                   {8, "obsolete_namespace"},
                                                                   {9, "reacquire"},
                                                                   {10, "keep_resident"},
                                                                   {11, "creation_guidance"},
                                                                   {16, "is_qualifier"},
                                                                   {17, "is_module"},
                                                                   {19, "no_reembed"},
                                                                   {20, "parallel_element"},
                                                                   {47, "create_children_as_collections"},
                                                                   {48, "create_collection_child"}};
    // The walk goes over the bits and not over the expected rows, so a name on an unlisted bit
    // fails as surely as a missing one.
    const auto check = [](const auto &expected, int bits, const AttributeRecord *(*name_of)(int)) {
        for (int bit = 0; bit < bits; ++bit) {
            SCOPED_TRACE(bit);
            const char *want = nullptr;
            for (const auto &[b, n] : expected)
                if (b == bit)
                    want = n;
            const AttributeRecord *r = name_of(bit);
            if (!want) {
                // The streamed name is evaluated only when the expectation fails, and then r is
                // not null, so the dereference does no harm on the passing path.
                EXPECT_EQ(r, nullptr) << r->name;
                continue;
            }
            // Inside a lambda a failed ASSERT returns from the lambda only. The rest of this table
            // is skipped, but the next call of check still runs.
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r->name, want);
            EXPECT_TRUE(r->flags & kAttrOwnNamespace);
        }
    };
    check(node_flags, 32, NodeFlagBitName);
    check(node_flags2, 64, NodeFlag2BitName);
    // These two calls test the edges outside the walked range: 32 is one past the last bit of the
    // first table, and -1 lies below the first bit of the second.
    EXPECT_EQ(NodeFlagBitName(32), nullptr);
    EXPECT_EQ(NodeFlag2BitName(-1), nullptr);
}

// A tree with a button, a parameter item below it and a value item below that, each with an icon.
struct StateTree {
    CTreeCtrl tree;
    // The tree items keep the addresses of these two records as item data, so the records live in
    // the same object as the tree and must not move while it is in use.
    perTreenode button{};
    perTreenode param{};
    HTREEITEM button_item;
    HTREEITEM param_item;
    HTREEITEM value_item;
    // An image number is the icon plus the state times kImagesPerState. The button and the
    // parameter start with plain icons 3 and 9, while the value item starts one state up and gets
    // no item data.
    StateTree() {
        button.node_type = CV_NT_BUTTON;
        param.node_type = CV_NT_PARAM_NODE;
        button_item = tree.InsertItem(u"button", 3, 3);
        tree.SetItemData(button_item, reinterpret_cast<DWORD_PTR>(&button));
        param_item = tree.InsertItem(u"param", 9, 9, button_item);
        tree.SetItemData(param_item, reinterpret_cast<DWORD_PTR>(&param));
        value_item = tree.InsertItem(u"value", 12 + kImagesPerState, 12 + kImagesPerState, param_item);
    }
    // Normal and selected image must change together, so each read also checks that they agree.
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    int Image(HTREEITEM item) {
        int image = 0, selected = 0;
        tree.GetItemImage(item, image, selected);
        EXPECT_EQ(image, selected);
        return image;
    }
};

TEST_F(NodeHelpersTest, ItemStateGoesUpToTheFirstTagNode) {
    StateTree t;
    // Red is state 4. The value item goes from 12 + 1 block to 12 + 4 blocks and the parameter
    // from 9 to 9 + 4 blocks, and the button above them keeps its 3.
    CvDb_SetItemStateUpwards(&t.tree, t.value_item, kStateRed);
    EXPECT_EQ(t.Image(t.value_item), 12 + 4 * kImagesPerState);
    EXPECT_EQ(t.Image(t.param_item), 9 + 4 * kImagesPerState);
    EXPECT_EQ(t.Image(t.button_item), 3);

    // An item that already shows the state ends the walk: the parameter item keeps its red.
    t.tree.SetItemImage(t.value_item, 12 + kImagesPerState, 12 + kImagesPerState);
    // The value item was just set back to one block, which is the green state, so there is nothing
    // to change and the walk never reaches the red parameter above it.
    CvDb_SetItemStateUpwards(&t.tree, t.value_item, kStateGreen);
    EXPECT_EQ(t.Image(t.param_item), 9 + 4 * kImagesPerState);

    // A parent whose data is a tagged value is no node item.
    t.tree.SetItemData(t.param_item, static_cast<DWORD_PTR>(-1));
    // Blue is state 2, so the value item moves from one block to two. The walk must not
    // dereference the -1 above it, and the parameter stays red.
    CvDb_SetItemStateUpwards(&t.tree, t.value_item, kStateBlue);
    EXPECT_EQ(t.Image(t.value_item), 12 + 2 * kImagesPerState);
    EXPECT_EQ(t.Image(t.param_item), 9 + 4 * kImagesPerState);

    // Images from 460 on are red, whatever their icon.
    t.tree.SetItemImage(t.value_item, 600, 600);
    // Because 600 counts as red, its icon is taken as 600 minus four blocks. Black is state 0 and
    // adds nothing back.
    CvDb_SetItemStateUpwards(&t.tree, t.value_item, kStateBlack);
    EXPECT_EQ(t.Image(t.value_item), 600 - 4 * kImagesPerState);
}

// The allocation has one byte more than the text and memcpy leaves that byte alone, so the
// terminator comes from the zero fill of the allocation.
char *Copy(const char *text) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(std::strlen(text) + 1), 1, "test"));
    std::memcpy(copy, text, std::strlen(text));
    return copy;
}

// The entry that goes is the one at the given index, and only if an earlier entry has the same
// text. Its kind is lost with it.
TEST_F(NodeHelpersTest, RepeatedDestinationIsDroppedWithoutMergingItsKind) {
    CV_KWLIST_STRUCT_T list{};
    perTreenode node{};
    node.pointer_list = &list;
    // The third entry repeats the text of the first with another kind. Appending does not look for
    // duplicates, so the count reaches 3.
    for (const auto &[text, kind] : std::vector<std::pair<const char *, uintptr_t>>{
             {"/\"u\":\"/a\"", 0x10}, {"/\"u\":\"/b\"", 0x20}, {"/\"u\":\"/a\"", 0x40}})
        CvMarkup_ModifyKwList(&list, reinterpret_cast<uintptr_t>(Copy(text)), kind, CV_KW_APPEND, "test");
    ASSERT_EQ(list.count, 3);

    CvDb_DropRepeatedDestination(&node, 1); // "/b" is not repeated
    EXPECT_EQ(list.count, 3);
    // Index 2 repeats index 0. The first entry must keep 0x10, where a merge of the kinds would
    // have given 0x50.
    CvDb_DropRepeatedDestination(&node, 2);
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(list.keys[0]), "/\"u\":\"/a\"");
    EXPECT_EQ(list.values[0], 0x10u);
    EXPECT_STREQ(reinterpret_cast<const char *>(list.keys[1]), "/\"u\":\"/b\"");
    // Index 7 lies beyond the two entries left, and the call must leave the list as it is.
    CvDb_DropRepeatedDestination(&node, 7);
    EXPECT_EQ(list.count, 2);
    CvMarkup_FreeKwAllocList(&list);
}

// Records of keywords a, b, c, linked a -> b -> c -> a.
struct Ring {
    perTreenode *a;
    perTreenode *b;
    perTreenode *c;
    Ring() {
        // The record pointers are kept while further nodes are made, so they rely on records
        // staying at their addresses.
        const uint32_t root = cvtest::MakeNode("ring", 0, CV_NT_ROOT, 0);
        a = CvDbu_GetTS(cvtest::MakeNode("a", root, CV_NT_BUTTON));
        b = CvDbu_GetTS(cvtest::MakeNode("b", root, CV_NT_BUTTON));
        c = CvDbu_GetTS(cvtest::MakeNode("c", root, CV_NT_BUTTON));
        // Links hold keyword numbers and not pointers, so all three nodes must exist before the
        // ring can be closed.
        a->equivalence_link = b->keyword;
        b->equivalence_link = c->keyword;
        c->equivalence_link = a->keyword;
    }
};

TEST_F(NodeHelpersTest, AliasResolvesToTheFirstPlainVisibleRingMember) {
    Ring r;
    EXPECT_EQ(CvDb_ResolveEquivalentNode(r.a), r.a) << "no alias: returned as it is";
    // Once a is an alias the walk starts. It passes b, which carries CV_NF_GRABSA, and stops at c,
    // the first member without either flag.
    r.a->node_flags |= CV_NF_ISA;
    r.b->node_flags |= CV_NF_GRABSA;
    EXPECT_EQ(CvDb_ResolveEquivalentNode(r.a), r.c);
    // With 0x800 set, c is passed over as well. No member qualifies, and the walk must end at its
    // start instead of circling.
    r.c->change_flags |= 0x800;
    EXPECT_EQ(CvDb_ResolveEquivalentNode(r.a), r.a) << "the walk came back";
    EXPECT_EQ(CvDb_ResolveEquivalentNode(nullptr), nullptr);
    // The low bits of 0x13 mark a tagged value and not a record address, so it has to come back
    // without being dereferenced.
    auto *tagged = reinterpret_cast<perTreenode *>(static_cast<uintptr_t>(0x13));
    EXPECT_EQ(CvDb_ResolveEquivalentNode(tagged), tagged);
}

TEST_F(NodeHelpersTest, LeavingARingClosesIt) {
    Ring r;
    // A destination is set only so that the test can see it cleared along with the link.
    r.b->pointer_destination = r.c->keyword;
    CvDb_LeaveEquivalenceRing(r.b);
    EXPECT_EQ(r.b->equivalence_link, 0u);
    EXPECT_EQ(r.b->pointer_destination, 0u);
    // The ring a -> b -> c -> a is now a -> c -> a: the predecessor of b took over its link.
    EXPECT_EQ(r.a->equivalence_link, r.c->keyword);
    EXPECT_EQ(r.c->equivalence_link, r.a->keyword);
    // Two left: the one that stays links to itself, which is no link.
    CvDb_LeaveEquivalenceRing(r.c);
    EXPECT_EQ(r.a->equivalence_link, 0u);
    EXPECT_EQ(r.c->equivalence_link, 0u);
}

TEST_F(NodeHelpersTest, SchemeItemsAreLabelledFromTheMessageCatalogue) {
    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem(u"top");
    // The number 3 picks the label and is also the normal image. The last two arguments are the
    // selected image and the item data.
    const HTREEITEM first = CvDb_InsertSchemeTreeItem(&tree, top, 3, 40, 77);
    const HTREEITEM second = CvDb_InsertSchemeTreeItem(&tree, top, 12, 41, 78);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(tree.GetChildItem(top), first);
    EXPECT_EQ(tree.GetNextSiblingItem(first), second);
    int image = 0, selected = 0;
    tree.GetItemImage(first, image, selected);
    EXPECT_EQ(image, 3);
    EXPECT_EQ(selected, 40);
    EXPECT_EQ(tree.GetItemData(second), 78u);
    EXPECT_EQ(tree.GetItemText(first),
              std::u16string(CvDb_GetCVAP(14, "Messages/Panes/Organize/Scheme Tree/Constant")));
    EXPECT_NE(cvplat::Utf16ToUtf8(tree.GetItemText(second)).find("Filename"), std::string::npos);
    // Numbers 3 and 12 were accepted above, while 13 and 0 have no label, so no item is inserted
    // for them.
    EXPECT_EQ(CvDb_InsertSchemeTreeItem(&tree, top, 13, 0, 0), nullptr);
    EXPECT_EQ(CvDb_InsertSchemeTreeItem(&tree, top, 0, 0, 0), nullptr);
}

} // namespace
