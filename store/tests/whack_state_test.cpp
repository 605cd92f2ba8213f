// Node paths, taking tags out (red), finding items through equivalents, pointers and whacked paths in a
// metadata tree, and setting a parameter's value through its namespace and name.
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/tree_utilities.h"
#include "cvstore/whack_state.h"
#include "store_fixture.h"

#include <string>
#include <vector>

namespace {

using cvtest::List;
using cvtest::MakeNode;

// Picks the entry of a node's tree_items that belongs to the tree under test; the fixture gives
// the tree the same number.
constexpr int kSlot = 3;
// Distance between two states in the image list: an image is state * kBlock plus the item's own
// picture, with 0 black, 1 green, 2 blue, 3 yellow and 4 red. Image 427 is picture 82 in yellow,
// since 3 * 115 + 82 = 427.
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
// Puts the item last among its siblings with equal normal and selected images, as Image demands.
// data is a node's address for a tag, or a small tagged number for a value item.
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
    // Parents come before children, since MakeNode takes the parent's key. After a failed ASSERT
    // in here GoogleTest skips the test body, so the tests can rely on ns.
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
    // Repaints one item by hand and keeps its picture: 197 with state 4 gives 197 % 115 = 82, then
    // 82 + 460 = 542.
    void SetImageState(HTREEITEM item, int state) {
        const int image = Image(tree, item) % kBlock + state * kBlock;
        tree.SetItemImage(item, image, image);
    }
    CTreeCtrl tree;
    HTREEITEM root_item = nullptr;
    uint32_t ns = 0, places = 0, rome = 0, colosseum = 0, date = 0;
};

TEST_F(WhackState, PathCountsNodesUpToTheFirstButtonThenOnlyButtons) {
    // Three nodes and the closing null need four entries, so this array is too small and
    // CvDb_MakePath has to move the path to a larger one.
    perTreenode *local[3] = {};
    perTreenode **path = local;
    int32_t count = 0, capacity = 3, allocated = 0;
    CvDb_MakePath(nullptr, &tree, Node(colosseum), &path, &count, &capacity, &allocated, 0);
    // An ASSERT, because the lines below index the array by this count. The path runs from the top
    // down, and ns, the parent of Places, is left out.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(path[0], Node(places));
    EXPECT_EQ(path[1], Node(rome));
    EXPECT_EQ(path[2], Node(colosseum));
    EXPECT_EQ(path[3], nullptr);
    // Tells who owns the array: 1 means path now points to memory that has to go back through
    // CvMarkupFree, 0 that it is still the caller's own.
    EXPECT_EQ(allocated, 1);
    EXPECT_EQ(capacity, 8);
    CvMarkupFree(path);

    // A parameter right below its namespace root: the root counts, and a roomy array is kept.
    perTreenode *roomy[8] = {};
    path = roomy;
    capacity = 8;
    // path, capacity and allocated go in as well as out, so they are set back for the second call.
    // count still holds 3, and the 2 expected below shows that the call counts anew.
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
    // Black, blue and red end red, and yellow stays yellow. Green depends on the number of
    // pictures: with one it falls to yellow, 124 to 354, with two it turns red, 124 to 469.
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
    // With 1 as the fourth argument the items below change as well, each from its own state: the
    // green parent goes to yellow, 197 to 427, and the black child to red, 11 to 471.
    EXPECT_EQ(CvDbT_ChangeToRed(&tree, &top, 0, 1, 0, 1), 1);
    EXPECT_EQ(Image(tree, top), 3 * kBlock + 82);
    EXPECT_EQ(Image(tree, child), 4 * kBlock + 11);
    // Set only now, because the flag sits on the node, which the item above shares; any earlier
    // and that one would have been kept too.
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
    // This item holds the very node searched for, yet the search must miss it: it hangs below a
    // value item, whose data is 1 and not a node, and the walk does not go down there.
    Add(tree, value, u"Colosseum", 11, Data(colosseum));
    EXPECT_EQ(CvDbu_isMetaEqDescendant(&tree, nullptr, Node(colosseum)), nullptr);
    HTREEITEM copy_item = Add(tree, rome_item, u"Colosseum", 11, Data(copy));
    // Found through the equivalence link, since the item holds copy and not the node asked for. A
    // null start item searches the whole tree; the next check starts at rome_item.
    EXPECT_EQ(CvDbu_isMetaEqDescendant(&tree, nullptr, Node(colosseum)), copy_item);
    EXPECT_EQ(CvDbu_isMetaEqDescendant(&tree, rome_item, Node(copy)), copy_item);
}

TEST_F(WhackState, WhackedPathIsInsertedThenConfirmedOrTakenOut) {
    perTreenode *path[] = {Node(places), Node(rome), Node(colosseum), nullptr};
    int32_t untouched = 1;
    // The count leaves out the closing null. The seventh argument is 0 to put the path in and 1 to
    // take it out, the fourteenth is the number of pictures, and root_item is the parent to work
    // below. The call returns the last node's item.
    HTREEITEM last = CvDb_NoteWhackedPath(path, 3, nullptr, &tree, 0, nullptr, 0, nullptr, 0, nullptr, &untouched,
                                          nullptr, 0, 1, "en", root_item, -1, nullptr, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(tree.GetItemData(last), Data(colosseum));
    EXPECT_EQ(Label(tree, tree.GetParentItem(last)), "Rome");
    // The node records its item in this tree's slot, so m_treeSlot has to be set before the first
    // insertion.
    EXPECT_EQ(Node(colosseum)->tree_items[kSlot], last);
    EXPECT_EQ(Image(tree, last) / kBlock, 1) << "new tags are green";

    // Taken out: red with what lies below; whacked again for one picture: black again, ancestors too.
    HTREEITEM rome_item = tree.GetParentItem(last);
    SetImageState(rome_item, 4);
    EXPECT_EQ(CvDb_NoteWhackedPath(path, 3, nullptr, &tree, 0, nullptr, 1, nullptr, 0, nullptr, &untouched, nullptr, 0,
                                   1, "en", root_item, -1, nullptr, 0),
              last);
    EXPECT_EQ(Image(tree, last) / kBlock, 3) << "a green tag of one picture falls back to yellow";
    // The removal left yellow, from which a rewhack gives green. Red is set by hand, as for
    // rome_item above, so that the next call takes both from red back to black.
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
    // The field is named by namespace URI and name, with parent key 0. An item for the namespace
    // goes in between the picture and the field, and the call returns the field's item, with the
    // value as its child.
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
    // A replaced value stays in the tree, so there are two children. Here green goes straight to
    // red, whereas CvDb_NoteWhackedPath for one picture leaves a replaced green value yellow.
    EXPECT_EQ(Image(tree, values[0]) / kBlock, 4) << "the old value goes";
    EXPECT_EQ(Label(tree, values[1]), "2026-12-14T08:00:00");
    EXPECT_EQ(Image(tree, values[1]) / kBlock, 1);
    EXPECT_EQ(Children(tree, root_item).size(), 1u);
}

TEST_F(WhackState, UpdateMetadataMissingPartsAndPointers) {
    EXPECT_EQ(CvDbu_UpdateMetadata(&tree, nullptr, kBasicUri, "MetadataDate", 0, u"x", CV_UPDATE_ADD, nullptr, 0,
                                   nullptr, "en", 0),
              nullptr);
    // The namespace is known and just the field is not; the check for an empty root_item below
    // shows that no namespace item is left behind either.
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

// The five states under every operation of the state machine, for one picture and for three.
enum class Op { Green, Red, Unwhack, Rewhack, UniqueSibling, PathFinal, PathAncestor };
// The array index is the state before the operation. For Red, single[1] is 3, so a green tag of
// one picture turns yellow, and several[1] is 4, so with three pictures it turns red.
struct Transition {
    Op op;
    int single[5];  // resulting state from black, green, blue, yellow, red; picture count 1
    int several[5]; // the same for picture count 3
};

TEST_F(WhackState, TransitionTable) {
    const Transition table[] = {
        {Op::Green, {0, 1, 1, 1, 0}, {0, 1, 1, 1, 1}},         {Op::Red, {4, 3, 4, 3, 4}, {4, 4, 4, 3, 4}},
        {Op::Unwhack, {4, 3, 4, 3, 4}, {4, 3, 4, 3, 4}},       {Op::Rewhack, {0, 1, 2, 1, 0}, {0, 1, 2, 1, 0}},
        {Op::UniqueSibling, {4, 3, 2, 3, 4}, {4, 3, 2, 3, 4}}, {Op::PathFinal, {0, 1, 1, 1, 0}, {0, 1, 1, 1, 1}},
        {Op::PathAncestor, {0, 1, 2, 1, 0}, {0, 1, 2, 1, 0}},
    };
    perTreenode *path[] = {Node(places), Node(rome), nullptr};
    for (const Transition &t : table)
        for (const int count : {1, 3})
            for (int from = 0; from < 5; ++from) {
                // Each round builds its own tree, because a change can also reach parents and
                // siblings. Deleting all items takes root_item with it, so its handle has to be
                // fetched again first.
                tree.DeleteAllItems();
                root_item = tree.InsertItem(u"picture.jpg");
                HTREEITEM ns_item = Add(tree, root_item, u"basic", 11, Data(ns));
                HTREEITEM tab = Add(tree, ns_item, u"Places", 82 + from * kBlock, Data(places));
                // For PathAncestor the button is green in each round and the tab alone carries the
                // starting state; for the other operations both start in it.
                HTREEITEM button =
                    Add(tree, tab, u"Rome", 82 + (t.op == Op::PathAncestor ? kBlock : from * kBlock), Data(rome));
                HTREEITEM looked_at =
                    t.op == Op::PathAncestor || t.op == Op::Unwhack || t.op == Op::Rewhack ? tab : button;
                // The flag sits on the node and outlives the tree's items. Without this line the
                // rounds after UniqueSibling would run with a unique Places.
                Node(places)->node_flags &= ~CV_NF_UNIQUE;
                switch (t.op) {
                case Op::Green:
                    CvDbT_ChangeToGreen(&tree, &button, 0, 0, 0, count);
                    break;
                case Op::Red:
                    CvDbT_ChangeToRed(&tree, &button, 0, 0, 0, count);
                    break;
                case Op::Unwhack:
                case Op::Rewhack:
                    // The fourth argument is 0 to take the parent out and 1 to bring it back.
                    // Starting from black the button is black too and the tab still turns red, so
                    // the child passed in is no reason to keep its parent.
                    CvDbE_UnwhackLoneParents(&tree, tab, button, t.op == Op::Unwhack ? 0 : 1, 0);
                    break;
                case Op::UniqueSibling: {
                    Node(places)->node_flags |= CV_NF_UNIQUE;
                    // A second choice under the now unique tab; its node must differ from Rome's,
                    // and Colosseum serves for that whatever the label says. Turning it from blue
                    // to green has to take Rome off, and Rome is the item looked at.
                    HTREEITEM whacked = Add(tree, tab, u"Paris", 82 + 2 * kBlock, Data(colosseum));
                    CvDbT_ChangeToGreen(&tree, &whacked, 0, 0, 0, count);
                    EXPECT_EQ(Image(tree, whacked) / kBlock, 1);
                    break;
                }
                case Op::PathFinal:
                case Op::PathAncestor:
                    // Getting button back shows that the existing items were matched, although the
                    // path does not name the basic item that stands between root_item and Places.
                    EXPECT_EQ(CvDb_NoteWhackedPath(path, 2, nullptr, &tree, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                                   nullptr, 0, count, "en", root_item, -1, nullptr, 0),
                              button);
                    break;
                }
                // Red from green, for example: 82 + 3 * 115 = 427 with one picture, 82 + 4 * 115 =
                // 542 with three.
                const int expected = (count == 1 ? t.single : t.several)[from];
                EXPECT_EQ(Image(tree, looked_at), 82 + expected * kBlock)
                    << "operation " << static_cast<int>(t.op) << " from " << from << " count " << count;
            }

    // A reacquired tag never turns red, for any count, and its subtree is left as it is.
    Node(rome)->node_flags2 |= CV_NF2_REACQUIRE;
    // Has to follow the table, because the flag stays on the Rome node and the rounds above expect
    // Rome to turn red.
    for (const int count : {1, 3}) {
        HTREEITEM kept = Add(tree, root_item, u"Rome", 82, Data(rome));
        HTREEITEM below = Add(tree, kept, u"Colosseum", 11, Data(colosseum));
        EXPECT_EQ(CvDbT_ChangeToRed(&tree, &kept, 0, 2, 0, count), 0);
        EXPECT_EQ(Image(tree, kept), 82);
        EXPECT_EQ(Image(tree, below), 11);
    }
}

TEST_F(WhackState, LoneParentsFollowTheirLastChild) {
    const uint32_t milan = MakeNode("Milan", places, CV_NT_BUTTON);
    HTREEITEM ns_item = Add(tree, root_item, u"basic", 11, Data(ns));
    HTREEITEM tab = Add(tree, ns_item, u"Places", 82 + kBlock, Data(places));
    HTREEITEM rome_item = Add(tree, tab, u"Rome", 82 + kBlock, Data(rome));
    HTREEITEM milan_item = Add(tree, tab, u"Milan", 82 + 2 * kBlock, Data(milan));

    EXPECT_EQ(CvDbT_ChangeToRed(&tree, &rome_item, 0, 0, 0, 1), 0);
    EXPECT_EQ(Image(tree, rome_item) / kBlock, 3);
    EXPECT_EQ(Image(tree, tab) / kBlock, 1) << "a blue child keeps the parent";
    EXPECT_EQ(CvDbT_ChangeToRed(&tree, &milan_item, 0, 0, 0, 1), 0);
    EXPECT_EQ(Image(tree, milan_item) / kBlock, 4);
    // Rome is already yellow and the tab falls nonetheless, so a yellow child holds its parent no
    // more than a red one does. The tab goes from green to yellow, the basic item from black to
    // red.
    EXPECT_EQ(Image(tree, tab) / kBlock, 3) << "the green parent of a lone child turns yellow";
    EXPECT_EQ(Image(tree, ns_item) / kBlock, 4) << "and the change goes on up";
    EXPECT_EQ(Image(tree, root_item), 0) << "the first root item stays";

    // Whacked again, the parents come back; the first non-red child is then found through the node.
    CvDbE_UnwhackLoneParents(&tree, tab, rome_item, 1, 0);
    EXPECT_EQ(Image(tree, tab) / kBlock, 1);
    EXPECT_EQ(Image(tree, ns_item) / kBlock, 0);
    // Null although Rome is yellow: the search passes over yellow as well as red, and bringing the
    // parents back did not touch the children. Milan is found as soon as it is black.
    EXPECT_EQ(CvDbu_FindFirstNonRedChild(&tree, nullptr, Node(places)), nullptr);
    SetImageState(milan_item, 0);
    EXPECT_EQ(CvDbu_FindFirstNonRedChild(&tree, nullptr, Node(places)), milan_item);
}

// ns / Travel (tab) / Places (tab, unique) / Paris, Rome (buttons with a param_string).
class UniqueChoice : public WhackState {
protected:
    void SetUp() override {
        WhackState::SetUp();
        travel = MakeNode("Travel", ns, CV_NT_TAB);
        unique = MakeNode("Destinations", travel, CV_NT_TAB);
        Node(unique)->node_flags |= CV_NF_UNIQUE;
        paris = MakeNode("Paris", unique, CV_NT_BUTTON);
        rimini = MakeNode("Rimini", unique, CV_NT_BUTTON);
        // node_name holds the param_string, without which a button does not make a unique choice.
        // Each node gets its own copy, since one test releases Rimini's with CvMarkupFree.
        Node(paris)->node_name = cvstore::CopyText("Paris", "test");
        Node(rimini)->node_name = cvstore::CopyText("Rimini", "test");
    }
    // Puts Travel, Destinations and the leaf in for one picture. changes and tabs may be null.
    // untouched goes in as 1, and the call has to clear it.
    HTREEITEM Whack(uint32_t leaf, CV_KWLIST_STRUCT_T *changes, CV_TAB_TABLE_T *tabs = nullptr) {
        perTreenode *path[] = {Node(travel), Node(unique), Node(leaf), nullptr};
        CV_DSTRINGS_TRACKER_T tracker{};
        int32_t untouched = 1;
        HTREEITEM item = CvDb_NoteWhackedPath(path, 3, nullptr, &tree, 0, nullptr, 0, &tracker, 0, changes, &untouched,
                                              tabs, 0, 1, "en", root_item, -1, nullptr, 0);
        EXPECT_EQ(untouched, 0);
        return item;
    }
    uint32_t travel = 0, unique = 0, paris = 0, rimini = 0;
};

TEST_F(UniqueChoice, AnotherChoiceTakesTheFirstOffAndListsIt) {
    List changes;
    HTREEITEM paris_item = Whack(paris, &changes);
    ASSERT_NE(paris_item, nullptr);
    EXPECT_EQ(changes.count, 0);
    HTREEITEM rimini_item = Whack(rimini, &changes);
    ASSERT_NE(rimini_item, nullptr);
    EXPECT_EQ(Image(tree, paris_item) / kBlock, 3) << "a green choice of one picture falls back to yellow";
    EXPECT_EQ(Image(tree, rimini_item) / kBlock, 1);
    EXPECT_EQ(Image(tree, tree.GetParentItem(paris_item)) / kBlock, 1) << "the parent keeps its green choice";
    ASSERT_EQ(changes.count, 1);
    EXPECT_EQ(changes.values[0], 1u);
    // The key is the address of an allocated path to the choice taken off: its nodes from the top
    // down, then two nulls. Whoever holds the list has to free it, as the test does below.
    auto **taken = reinterpret_cast<perTreenode **>(changes.keys[0]);
    EXPECT_EQ(taken[0], Node(travel));
    EXPECT_EQ(taken[1], Node(unique));
    EXPECT_EQ(taken[2], Node(paris));
    EXPECT_EQ(taken[3], nullptr);
    EXPECT_EQ(taken[4], nullptr);
    CvMarkupFree(taken);

    // A button without a param_string does not make a unique choice.
    CvMarkupFree(Node(rimini)->node_name);
    // Cleared right after the free, so that the call below finds no text instead of reading
    // released memory.
    Node(rimini)->node_name = nullptr;
    HTREEITEM keep = rimini_item;
    EXPECT_EQ(CvDbE_FixUnique(&tree, Node(unique), tree.GetParentItem(keep), Node(rimini), keep, &changes, 1), 0);
}

TEST_F(UniqueChoice, WithoutAChangeListTheColoursAreTheSame) {
    HTREEITEM paris_item = Whack(paris, nullptr);
    HTREEITEM rimini_item = Whack(rimini, nullptr);
    ASSERT_NE(rimini_item, nullptr);
    EXPECT_EQ(Image(tree, paris_item) / kBlock, 3);
    EXPECT_EQ(Image(tree, rimini_item) / kBlock, 1);
}

TEST_F(UniqueChoice, TabTableGetsTheMetadataItemsOfShownTabs) {
    // The nodes name items of this second tree in active_tree_item, but the table has to receive
    // the matching items of the metadata tree.
    CTreeCtrl active;
    Node(travel)->active_tree_item = active.InsertItem(u"Travel");
    // active_tree_state serves as the index into the table: 0 for Travel and 1 for Destinations,
    // while -1 keeps Paris out, so items[2] stays null.
    Node(travel)->active_tree_state = 0;
    Node(unique)->active_tree_item = active.InsertItem(u"Destinations");
    Node(unique)->active_tree_state = 1;
    Node(paris)->active_tree_item = active.InsertItem(u"Paris");
    Node(paris)->active_tree_state = -1;
    HTREEITEM items[3] = {};
    HTREEITEM second[3] = {};
    CV_TAB_TABLE_T tabs{3, items, second};
    HTREEITEM paris_item = Whack(paris, nullptr, &tabs);
    ASSERT_NE(paris_item, nullptr);
    const HTREEITEM unique_item = tree.GetParentItem(paris_item);
    EXPECT_EQ(items[0], tree.GetParentItem(unique_item));
    EXPECT_EQ(items[1], unique_item);
    EXPECT_EQ(items[2], nullptr);
}

// ns / Rating (a single-value integer parameter), Subjects (a Bag of texts), Mood (with a param_string
// child Calm).
class ParameterValues : public WhackState {
protected:
    void SetUp() override {
        WhackState::SetUp();
        rating = MakeNode("Rating", ns, CV_NT_PARAM_NODE);
        Node(rating)->param_type = CV_PT_S_INTEGER;
        Node(rating)->data_type = CV_DT_SLONG;
        Node(rating)->bag_type = 1;
        subjects = MakeNode("Subjects", ns, CV_NT_PARAM_NODE);
        Node(subjects)->param_type = CV_PT_TEXT;
        // 2 makes the field a list, where a further value gets its own element; with 1, as for
        // Rating, it replaces the old value.
        Node(subjects)->bag_type = 2;
    }
    // Sets a value for one picture through the path of namespace and parameter. The 1 after the
    // tree asks for a value, and the item returned is the parameter's, with the values below it.
    HTREEITEM Set(uint32_t parameter, const char16_t *value, void *tracker = nullptr) {
        perTreenode *path[] = {Node(ns), Node(parameter), nullptr};
        return CvDb_NoteWhackedPath(path, 2, nullptr, &tree, 1, value, 0, tracker, 0, nullptr, nullptr, nullptr, 0, 1,
                                    "en", root_item, -1, nullptr, 0);
    }
    uint32_t rating = 0, subjects = 0;
};

TEST_F(ParameterValues, ANewSingleValueReplacesTheOld) {
    HTREEITEM item = Set(rating, u"5");
    ASSERT_NE(item, nullptr);
    EXPECT_NE(Node(rating)->display_flags & 0x200u, 0u) << "the node was given a value";
    ASSERT_EQ(Set(rating, u"6"), item);
    std::vector<HTREEITEM> values = Children(tree, item);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(Label(tree, values[0]), "5");
    EXPECT_EQ(Image(tree, values[0]) / kBlock, 3);
    EXPECT_EQ(Label(tree, values[1]), "6");
    // 115 + 7: green, with picture 7 for this integer value, where the free text in the next test
    // gets picture 9, so 124.
    EXPECT_EQ(Image(tree, values[1]), 122);

    ASSERT_EQ(Set(rating, u"6"), item);
    values = Children(tree, item);
    ASSERT_EQ(values.size(), 2u) << "an equal value is found, not inserted";
    EXPECT_EQ(Image(tree, values[1]), 122);
    EXPECT_EQ(Image(tree, values[0]) / kBlock, 3);

    // A dynamic string among the replaced values leaves the tracker.
    const uint32_t text_keyword = 77;
    CV_DSTRINGS_TRACKER_T tracker{};
    CvDbu_TrackDStrings(text_keyword, 1, &tracker);
    CvDbu_TrackDStrings(78, 1, &tracker);
    // The item data is the keyword times 8 with the tag 1 in the low three bits: 77 gives 617, and
    // 617 / 8 gives 77 back.
    Add(tree, item, u"seven", kBlock + 9, text_keyword * 8 + 1);
    Set(rating, u"8", &tracker);
    // Keyword 77 left the tracker with its replaced value; 78 has no item here and stays. The
    // tracker's array is allocated, so the test has to free it.
    ASSERT_EQ(tracker.count, 1);
    EXPECT_EQ(tracker.keywords[0], 78u);
    CvMarkupFree(tracker.keywords);
}

TEST_F(ParameterValues, FreeTextListsAndParamStrings) {
    Node(date)->data_type = CV_DT_ASCII;
    HTREEITEM date_item = Set(date, u"soon");
    ASSERT_NE(date_item, nullptr);
    ASSERT_EQ(Children(tree, date_item).size(), 1u);
    EXPECT_EQ(Image(tree, Children(tree, date_item)[0]), 124) << "free text";

    HTREEITEM bag = Set(subjects, u"sea");
    ASSERT_EQ(Set(subjects, u"sky"), bag);
    const std::vector<HTREEITEM> elements = Children(tree, bag);
    ASSERT_EQ(elements.size(), 2u) << "one list element per value";
    for (size_t i = 0; i < 2; ++i) {
        // A list has three levels: the parameter, one element per value, and the value itself as
        // the element's one child.
        ASSERT_EQ(Children(tree, elements[i]).size(), 1u);
        EXPECT_EQ(Label(tree, Children(tree, elements[i])[0]), i == 0 ? "sea" : "sky");
    }

    // The node after a parameter gives the value through its param_string; the parameter shows its name.
    const uint32_t mood = MakeNode("Mood", ns, CV_NT_PARAM_NODE);
    Node(mood)->param_type = CV_PT_TEXT;
    Node(mood)->bag_type = 1;
    const uint32_t calm = MakeNode("Calm", mood, 0);
    Node(calm)->node_name = cvstore::CopyText("calm", "test");
    perTreenode *path[] = {Node(ns), Node(mood), Node(calm), nullptr};
    // A value is asked for but no text is given, so it comes from Calm's param_string, calm. The
    // parameter's label quotes the node's own name instead, with the capital.
    HTREEITEM calm_item = CvDb_NoteWhackedPath(path, 3, nullptr, &tree, 1, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                               nullptr, 0, 1, "en", root_item, -1, nullptr, 0);
    ASSERT_NE(calm_item, nullptr);
    EXPECT_EQ(Label(tree, tree.GetParentItem(calm_item)), "Mood=\"Calm\"");
    ASSERT_EQ(Children(tree, calm_item).size(), 1u);
    EXPECT_EQ(Label(tree, Children(tree, calm_item)[0]), "calm");
}

TEST_F(WhackState, RegionsHoldTheirPaths) {
    // The list keeps the address of each record as its key, so the records have to outlive it. The
    // values start at 0 and receive the region's tree item once a path goes into that region.
    double records[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 2}};
    List regions;
    for (auto &r : records)
        CvMarkup_ModifyKwList(&regions, reinterpret_cast<uintptr_t>(r), 0, CV_KW_APPEND, "test");
    perTreenode *path[] = {Node(places), Node(rome), nullptr};
    HTREEITEM rome_item = CvDb_NoteWhackedPath(path, 2, nullptr, &tree, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                               nullptr, 0, 1, "en", root_item, 2, &regions, 1);
    ASSERT_NE(rome_item, nullptr);
    const auto region_item = reinterpret_cast<HTREEITEM>(regions.values[2]);
    ASSERT_NE(region_item, nullptr);
    EXPECT_EQ(Label(tree, region_item).substr(0, 6), "Region");
    EXPECT_EQ(Label(tree, region_item).back(), '2');
    EXPECT_EQ(tree.GetParentItem(region_item), root_item);
    HTREEITEM h = rome_item;
    // Stops below the region, or at a top item if the region is not among the ancestors, so a
    // misplaced path fails the check after the loop.
    while (tree.GetParentItem(h) != region_item && tree.GetParentItem(h))
        h = tree.GetParentItem(h);
    EXPECT_EQ(tree.GetParentItem(h), region_item) << "the path hangs below the region";

    // A region reference inside the path does the same; an entry of another kind is passed over.
    perTreenode *by_reference[] = {reinterpret_cast<perTreenode *>(reinterpret_cast<uintptr_t>(records[1]) + 5),
                                   reinterpret_cast<perTreenode *>(uintptr_t{3}), Node(places), Node(rome), nullptr};
    // The first entry is a record's address plus 5: the low three bits of an address aligned to 8
    // are free for such a tag. It picks region 1 although the region argument is -1. The count 4
    // includes this entry and the 3 that is passed over.
    HTREEITEM second = CvDb_NoteWhackedPath(by_reference, 4, nullptr, &tree, 0, nullptr, 0, nullptr, 0, nullptr,
                                            nullptr, nullptr, 0, 1, "en", root_item, -1, &regions, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, rome_item);
    ASSERT_NE(regions.values[1], 0u);
    // Three steps up from Rome: Places, one more item, then the region. The path names just Places
    // and Rome, so the call itself put in the item between.
    EXPECT_EQ(tree.GetParentItem(tree.GetParentItem(tree.GetParentItem(second))),
              reinterpret_cast<HTREEITEM>(regions.values[1]));
}

TEST_F(WhackState, ButtonsMatchedByTextAndKeywordsCounted) {
    const uint32_t rimini = MakeNode("Rimini", places, CV_NT_BUTTON);
    const uint32_t paris = MakeNode("Paris", places, CV_NT_BUTTON);
    for (const char16_t *text : {u"ri", u"RI", u"rI"}) {
        List found;
        // The letters begin Rimini and lie inside Paris, while Rome does not contain them. Upper
        // and lower case match alike.
        CvDbE_FindMatchingButtons(ns, text, 2, &found, "en");
        ASSERT_EQ(found.count, 2) << cvplat::Utf16ToUtf8(text);
        EXPECT_EQ(found.keys[0], rimini);
        EXPECT_EQ(found.keys[1], paris);
        EXPECT_EQ(found.values[0], 739u);
        EXPECT_EQ(found.values[1], 739u);
    }
    List none;
    // The text has to lie within the button's name and not the other way round: Parisian contains
    // Paris and still finds nothing. The third argument is the length of the text.
    CvDbE_FindMatchingButtons(ns, u"Parisian", 8, &none, "en");
    EXPECT_EQ(none.count, 0);

    // Exported and other nodes apart; a value keyword is not counted, nor what lies below it.
    Node(rome)->node_flags |= CV_NF_EXPORTED;
    Node(places)->node_flags |= CV_NF_EXPORTED;
    const uint32_t value = MakeNode("5", colosseum, 0);
    MakeNode("below", value, 0);
    // The second argument is the mask of bits to replace and the third their new setting: both
    // bits are cleared, then CV_KS_FREE is set, which makes this a value keyword.
    CvDbu_SetKeywordStatus(value, CV_KS_FREE | CV_KS_ANY, CV_KS_FREE);
    EXPECT_EQ(cvstore::g_kw.status[value] & (CV_KS_FREE | CV_KS_ANY), static_cast<uint32_t>(CV_KS_FREE));
    int32_t exported = 0, other = 0;
    // The start node counts too. The branch has seven nodes; the value 5 and the node below it
    // drop out, which leaves 2 exported and 3 others.
    CvDb_CountKeywords(places, &exported, &other);
    EXPECT_EQ(exported, 2); // Places, Rome
    EXPECT_EQ(other, 3);    // Colosseum, Rimini, Paris
}

} // namespace
