// Node paths, taking tags out (red), finding items through equivalents, pointers and whacked paths in a
// metadata tree, and setting a parameter's value through its namespace and name.
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/whack_state.h"
#include "store_fixture.h"

#include <string>
#include <vector>

namespace {

using cvtest::MakeNode;

constexpr int kSlot = 3;
constexpr int kBlock = 115;
constexpr const char *kBasicUri = "http://ns.example.org/basic/1.0/";

perTreenode *Node(uint32_t k) {
    return CvDbu_GetTS(k);
}
int Image(const CTreeCtrl &tree, HTREEITEM item) {
    int image = -1, selected = -1;
    tree.GetItemImage(item, image, selected);
    EXPECT_EQ(image, selected);
    return image;
}
std::vector<HTREEITEM> Children(const CTreeCtrl &tree, HTREEITEM item) {
    std::vector<HTREEITEM> out;
    for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
        out.push_back(c);
    return out;
}
std::string Label(const CTreeCtrl &tree, HTREEITEM item) {
    return cvplat::Utf16ToUtf8(tree.GetItemText(item));
}
HTREEITEM Add(CTreeCtrl &tree, HTREEITEM parent, const char16_t *text, int image, uintptr_t data) {
    return tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text, image, image, 0, 0,
                           static_cast<LPARAM>(data), parent, TVI_LAST);
}
uintptr_t Data(uint32_t k) {
    return reinterpret_cast<uintptr_t>(Node(k));
}

// ns (root) / Places (tab) / Rome (button) / Colosseum (plain node); ns / MetadataDate, Rating (parameters).
class WhackState : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        tree.m_treeSlot = kSlot;
        ns = CvDbs_FindUniverseRootForNamespace(0, "basic", kBasicUri, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(ns, 0u);
        places = MakeNode("Places", ns, CV_NT_TAB);
        rome = MakeNode("Rome", places, CV_NT_BUTTON);
        colosseum = MakeNode("Colosseum", rome, 0);
        date = MakeNode("MetadataDate", ns, CV_NT_PARAM_NODE);
        Node(date)->param_type = CV_PT_TEXT;
        Node(date)->bag_type = 1;
        root_item = tree.InsertItem(u"picture.jpg");
    }
    void SetImageState(HTREEITEM item, int state) {
        const int image = Image(tree, item) % kBlock + state * kBlock;
        tree.SetItemImage(item, image, image);
    }
    CTreeCtrl tree;
    HTREEITEM root_item = nullptr;
    uint32_t ns = 0, places = 0, rome = 0, colosseum = 0, date = 0;
};

TEST_F(WhackState, PathCountsNodesUpToTheFirstButtonThenOnlyButtons) {
    perTreenode *local[3] = {};
    perTreenode **path = local;
    int32_t count = 0, capacity = 3, allocated = 0;
    CvDb_MakePath(nullptr, &tree, Node(colosseum), &path, &count, &capacity, &allocated, 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(path[0], Node(places));
    EXPECT_EQ(path[1], Node(rome));
    EXPECT_EQ(path[2], Node(colosseum));
    EXPECT_EQ(path[3], nullptr);
    EXPECT_EQ(allocated, 1);
    EXPECT_EQ(capacity, 8);
    CvMarkupFree(path);

    // A parameter right below its namespace root: the root counts, and a roomy array is kept.
    perTreenode *roomy[8] = {};
    path = roomy;
    capacity = 8;
    allocated = 0;
    CvDb_MakePath(nullptr, &tree, Node(date), &path, &count, &capacity, &allocated, 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(path, roomy);
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(path[0], Node(ns));
    EXPECT_EQ(path[1], Node(date));
    EXPECT_EQ(path[2], nullptr);
}

TEST_F(WhackState, ChangeToRedByStateAndPictureCount) {
    struct Case {
        int state;
        int picture_count;
        int expected;
    } cases[] = {{0, 1, 4}, {1, 1, 3}, {1, 2, 4}, {2, 1, 4}, {3, 1, 3}, {4, 2, 4}};
    for (const Case &c : cases) {
        HTREEITEM item = Add(tree, root_item, u"value", c.state * kBlock + 9, 0);
        EXPECT_EQ(CvDbT_ChangeToRed(&tree, &item, 0, 0, 0, c.picture_count), 0);
        EXPECT_EQ(Image(tree, item), c.expected * kBlock + 9) << c.state << " " << c.picture_count;
    }

    // The subtree follows; a reacquired tag stays with all below it.
    HTREEITEM top = Add(tree, root_item, u"Rome", kBlock + 82, Data(rome));
    HTREEITEM child = Add(tree, top, u"Colosseum", 11, Data(colosseum));
    EXPECT_EQ(CvDbT_ChangeToRed(&tree, &top, 0, 1, 0, 1), 1);
    EXPECT_EQ(Image(tree, top), 3 * kBlock + 82);
    EXPECT_EQ(Image(tree, child), 4 * kBlock + 11);
    Node(rome)->node_flags2 |= CV_NF2_REACQUIRE;
    HTREEITEM kept = Add(tree, root_item, u"Rome", 82, Data(rome));
    HTREEITEM kept_child = Add(tree, kept, u"Colosseum", 11, Data(colosseum));
    EXPECT_EQ(CvDbT_ChangeToRed(&tree, &kept, 0, 1, 0, 1), 0);
    EXPECT_EQ(Image(tree, kept), 82);
    EXPECT_EQ(Image(tree, kept_child), 11);
}

TEST_F(WhackState, EquivalentItemsAreFoundButNotBelowValueItems) {
    const uint32_t copy = MakeNode("Colosseum", places, 0);
    Node(colosseum)->equivalence_link = copy;
    Node(copy)->equivalence_link = colosseum;
    HTREEITEM rome_item = Add(tree, root_item, u"Rome", 82, Data(rome));
    HTREEITEM value = Add(tree, rome_item, u"text", 9, 1);
    Add(tree, value, u"Colosseum", 11, Data(colosseum));
    EXPECT_EQ(CvDbu_isMetaEqDescendant(&tree, nullptr, Node(colosseum)), nullptr);
    HTREEITEM copy_item = Add(tree, rome_item, u"Colosseum", 11, Data(copy));
    EXPECT_EQ(CvDbu_isMetaEqDescendant(&tree, nullptr, Node(colosseum)), copy_item);
    EXPECT_EQ(CvDbu_isMetaEqDescendant(&tree, rome_item, Node(copy)), copy_item);
}

TEST_F(WhackState, WhackedPathIsInsertedThenConfirmedOrTakenOut) {
    perTreenode *path[] = {Node(places), Node(rome), Node(colosseum), nullptr};
    int32_t untouched = 1;
    HTREEITEM last = CvDb_NoteWhackedPath(path, 3, nullptr, &tree, 0, nullptr, 0, nullptr, 0, nullptr, &untouched,
                                          nullptr, 0, 1, "en", root_item, -1, nullptr, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(tree.GetItemData(last), Data(colosseum));
    EXPECT_EQ(Label(tree, tree.GetParentItem(last)), "Rome");
    EXPECT_EQ(Node(colosseum)->tree_items[kSlot], last);
    EXPECT_EQ(Image(tree, last) / kBlock, 1) << "new tags are green";

    // Taken out: red with what lies below; whacked again for one picture: black again, ancestors too.
    HTREEITEM rome_item = tree.GetParentItem(last);
    SetImageState(rome_item, 4);
    EXPECT_EQ(CvDb_NoteWhackedPath(path, 3, nullptr, &tree, 0, nullptr, 1, nullptr, 0, nullptr, &untouched, nullptr, 0,
                                   1, "en", root_item, -1, nullptr, 0),
              last);
    EXPECT_EQ(Image(tree, last) / kBlock, 3) << "a green tag of one picture falls back to yellow";
    SetImageState(last, 4);
    EXPECT_EQ(CvDb_NoteWhackedPath(path, 3, nullptr, &tree, 0, nullptr, 0, nullptr, 0, nullptr, &untouched, nullptr, 0,
                                   1, "en", root_item, -1, nullptr, 0),
              last);
    EXPECT_EQ(Image(tree, last) / kBlock, 0);
    EXPECT_EQ(Image(tree, rome_item) / kBlock, 0);
    EXPECT_EQ(Children(tree, root_item).size(), 1u) << "nothing inserted twice";

    EXPECT_EQ(CvDb_NoteWhackedPath(path, 3, nullptr, &tree, 0, nullptr, 0, nullptr, 0, nullptr, &untouched, nullptr, 0,
                                   1, "en", nullptr, -1, nullptr, 0),
              nullptr)
        << "no parent item, nothing to do";
}

TEST_F(WhackState, UpdateMetadataSetsAFieldUnderItsSchema) {
    int32_t counter = 0;
    HTREEITEM item = CvDbu_UpdateMetadata(&tree, root_item, kBasicUri, "MetadataDate", 0, u"2026-12-13T10:00:00",
                                          CV_UPDATE_ADD, &counter, 0, nullptr, "en", 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tree.GetItemData(item), Data(date));
    const HTREEITEM schema = tree.GetParentItem(item);
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(tree.GetItemData(schema), Data(ns));
    EXPECT_EQ(tree.GetParentItem(schema), root_item);
    std::vector<HTREEITEM> values = Children(tree, item);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(Label(tree, values[0]), "2026-12-13T10:00:00");
    EXPECT_EQ(Image(tree, values[0]) / kBlock, 1);

    // The same value again changes nothing; a new one of a single-value field replaces the old.
    EXPECT_EQ(CvDbu_UpdateMetadata(&tree, root_item, kBasicUri, "MetadataDate", 0, u"2026-12-13T10:00:00",
                                   CV_UPDATE_ADD, &counter, 0, nullptr, "en", 0),
              item);
    ASSERT_EQ(Children(tree, item).size(), 1u);
    EXPECT_EQ(CvDbu_UpdateMetadata(&tree, root_item, kBasicUri, "MetadataDate", 0, u"2026-12-14T08:00:00",
                                   CV_UPDATE_REPLACE, &counter, 0, nullptr, "en", 0),
              item);
    values = Children(tree, item);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(Image(tree, values[0]) / kBlock, 4) << "the old value goes";
    EXPECT_EQ(Label(tree, values[1]), "2026-12-14T08:00:00");
    EXPECT_EQ(Image(tree, values[1]) / kBlock, 1);
    EXPECT_EQ(Children(tree, root_item).size(), 1u);
}

TEST_F(WhackState, UpdateMetadataMissingPartsAndPointers) {
    EXPECT_EQ(CvDbu_UpdateMetadata(&tree, nullptr, kBasicUri, "MetadataDate", 0, u"x", CV_UPDATE_ADD, nullptr, 0,
                                   nullptr, "en", 0),
              nullptr);
    EXPECT_EQ(CvDbu_UpdateMetadata(&tree, root_item, kBasicUri, "NoSuchField", 0, u"x", CV_UPDATE_ADD, nullptr, 0,
                                   nullptr, "en", 0),
              nullptr);
    EXPECT_EQ(CvDbu_UpdateMetadata(&tree, root_item, "http://ns.example.org/unknown/", "MetadataDate", 0, u"x",
                                   CV_UPDATE_ADD, nullptr, 0, nullptr, "en", 0),
              nullptr);
    EXPECT_EQ(tree.GetChildItem(root_item), nullptr) << "nothing inserted";

    // A child name under a parent keyword; the pointer mode puts in the named node itself.
    HTREEITEM pointer = CvDbu_UpdateMetadata(&tree, root_item, "Places", nullptr, ns, nullptr, CV_UPDATE_POINTER,
                                             nullptr, 0, nullptr, "en", 0);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(tree.GetItemData(pointer), Data(places));
    EXPECT_NE(Node(places)->node_flags & CV_NF_HAS_RESOURCE, 0u);
    HTREEITEM button = CvDbu_UpdateMetadata(&tree, root_item, "Places", "Rome", ns, nullptr, CV_UPDATE_ADD, nullptr, 0,
                                            nullptr, "en", 0);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(tree.GetParentItem(button), pointer);
}

} // namespace
