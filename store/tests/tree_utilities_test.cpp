// Utilities on the store's trees: all-tags items, sorting and expansion, hidden duplicates, the
// dynamic-strings tracker and the namespace declarations of a subtree.
#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "store_fixture.h"
#include "tree_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace cvtest;

namespace {

// The fixture offers a small namespace and an empty tree control, so each test builds just the
// items it needs. An item's parameter is the address of a node record, or null for a plain value;
// many of the checks below turn on flags in that record rather than on the item.
class TreeUtilities : public StoreTest {
protected:
    void SetUp() override {
        // The base set-up runs first, because the nodes below are created in the store it
        // prepares. Paris is made before Rome, and the first test relies on that keyword order.
        StoreTest::SetUp();
        root = MakeRoot("R", "urn:test");
        places = MakeNode("Places", root, CV_NT_TAB);
        paris = MakeNode("Paris", places, CV_NT_BUTTON);
        rome = MakeNode("Rome", places, CV_NT_BUTTON);
    }
    // Appends an item as the last child, so items stand in the order of the calls. A keyword of 0
    // gives an item without a record, and a null parent puts it at the top level.
    HTREEITEM Put(CTreeCtrl &tree, const char16_t *label, uint32_t k, HTREEITEM parent) {
        return tree.InsertItem(TVIF_TEXT | TVIF_PARAM, label, 0, 0, 0, 0,
                               reinterpret_cast<LPARAM>(k ? Rec(k) : nullptr), parent ? parent : TVI_ROOT, TVI_LAST);
    }
    // The mask limits the returned state to the expanded bit, so other state bits cannot make this
    // true.
    bool Expanded(const CTreeCtrl &tree, HTREEITEM item) { return tree.GetItemState(item, TVIS_EXPANDED) != 0; }

    // Keyword numbers, where 0 stands for no keyword.
    uint32_t root = 0, places = 0, paris = 0, rome = 0;
    CTreeCtrl tree;
};

TEST_F(TreeUtilities, AddNodeToTagTreeInsertsAfterItsSiblingOrRelabels) {
    const HTREEITEM top = Put(tree, u"all", 0, nullptr);
    // Put would only store the record's address in the item. The store's own function makes this
    // one, as AddNodeToTagTree must later find the item that belongs to Places.
    const HTREEITEM places_item = CvDb_MakeTagTreeItem(0, &tree, top, TVI_LAST, u"Places", places, CV_TREE_ALL_TAGS,
                                                       nullptr, nullptr, 0, "en", nullptr);
    ASSERT_NE(places_item, nullptr);
    // Rome goes in before Paris on purpose. Paris then has to be placed in front of an existing
    // item, which simple appending would get wrong.
    const HTREEITEM rome_item = AddNodeToTagTree(&tree, Rec(rome), nullptr, 0, "en", nullptr);
    ASSERT_NE(rome_item, nullptr);
    EXPECT_EQ(tree.GetParentItem(rome_item), places_item);
    const HTREEITEM paris_item = AddNodeToTagTree(&tree, Rec(paris), nullptr, 0, "en", nullptr);
    ASSERT_NE(paris_item, nullptr);
    EXPECT_EQ(tree.GetNextSiblingItem(paris_item), rome_item) << "Paris precedes Rome among the keywords";

    // Milan is the newest keyword but the first by alphabet. Landing after Rome shows that the
    // place follows keyword order and not the sorted labels.
    const uint32_t milan = MakeNode("Milan", places, CV_NT_BUTTON);
    EXPECT_EQ(tree.GetPrevSiblingItem(AddNodeToTagTree(&tree, Rec(milan), nullptr, 0, "en", nullptr)), rome_item);

    // A node with an item is relabelled with its friendly name, nothing inserted.
    const UINT before = tree.GetCount();
    // Changes the string in the store; the second add below is what the test relies on to bring
    // the label up to date.
    CvDb_ChangeFriendlyStringA(Rec(paris), "Paris, France", "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    // Null here means that no item was inserted, not that the call did nothing. The same value
    // comes back for Lost below, so the test tells the two apart by the label and the item count.
    EXPECT_EQ(AddNodeToTagTree(&tree, Rec(paris), nullptr, 0, "en", nullptr), nullptr);
    EXPECT_EQ(tree.GetCount(), before);
    EXPECT_EQ(tree.GetItemText(paris_item), u"Paris, France");

    // A parent with a record but no item of its own takes nothing in.
    const uint32_t lost = MakeNode("Lost", MakeNode("Hidden", places, CV_NT_BUTTON), CV_NT_BUTTON);
    EXPECT_EQ(AddNodeToTagTree(&tree, Rec(lost), nullptr, 0, "en", nullptr), nullptr);
    EXPECT_EQ(tree.GetCount(), before);

    // No ancestor with a record: under the first root item.
    const uint32_t loose = MakeNode("Loose", MakePlain("text", 0), CV_NT_BUTTON, root);
    const HTREEITEM loose_item = AddNodeToTagTree(&tree, Rec(loose), nullptr, 0, "en", nullptr);
    ASSERT_NE(loose_item, nullptr);
    EXPECT_EQ(tree.GetParentItem(loose_item), top);
}

// An empty tree and a root item with a child both give null; a lone root item gives that item.
TEST_F(TreeUtilities, TheOnlyNodeIsARootWithoutChildren) {
    EXPECT_EQ(CvDb_TheOnlyNode(&tree), nullptr);
    const HTREEITEM top = Put(tree, u"R", root, nullptr);
    EXPECT_EQ(CvDb_TheOnlyNode(&tree), top);
    Put(tree, u"Places", places, top);
    EXPECT_EQ(CvDb_TheOnlyNode(&tree), nullptr);
}

// Both levels start in the wrong order, b before a and z before y, so a sort of the top level
// alone would leave b{z y} behind.
TEST_F(TreeUtilities, SortingReachesEveryLevel) {
    const HTREEITEM top = Put(tree, u"top", 0, nullptr);
    const HTREEITEM b = Put(tree, u"b", 0, top);
    Put(tree, u"z", 0, b);
    Put(tree, u"y", 0, b);
    Put(tree, u"a", 0, top);
    CvDbu_SortChildNodes(&tree, top);
    EXPECT_EQ(TreeText(tree, nullptr), "top{a b{y z}}");
}

// The items one and two carry the same label and differ in their number of children: one child
// keeps the item closed, two open it.
TEST_F(TreeUtilities, ExpandAllLeavesAValueOverOneChildAlone) {
    const HTREEITEM top = Put(tree, u"R", root, nullptr);
    const HTREEITEM one = Put(tree, u"a=b", places, top);
    Put(tree, u"v", 0, one);
    const HTREEITEM two = Put(tree, u"a=b", paris, top);
    Put(tree, u"v", 0, two);
    Put(tree, u"w", 0, two);
    // The flag sits on Rome's record, so it must reach the walk through the item's parameter. Rome
    // also gets two levels of items below it, to show that the walk does not go on beneath a node
    // it leaves closed.
    Rec(rome)->node_flags2 |= CV_NF2_REACQUIRE;
    const HTREEITEM kept = Put(tree, u"Rome", rome, top);
    const HTREEITEM below_kept = Put(tree, u"x", 0, kept);
    Put(tree, u"y", 0, below_kept);

    CvDbu_ExpandAllNodes(&tree, top);
    EXPECT_TRUE(Expanded(tree, top));
    EXPECT_FALSE(Expanded(tree, one));
    EXPECT_TRUE(Expanded(tree, two));
    EXPECT_FALSE(Expanded(tree, kept)) << "a reacquired namespace keeps its subtree as it is";
    EXPECT_FALSE(Expanded(tree, below_kept));
}

// The marks are written to the node records and not to the items. Paris has no child item, so its
// record stays unmarked.
TEST_F(TreeUtilities, AutoExpandMarksNodesWithChildren) {
    const HTREEITEM top = Put(tree, u"R", root, nullptr);
    const HTREEITEM mid = Put(tree, u"Places", places, top);
    Put(tree, u"Paris", paris, mid);
    CvDbu_AutoExpandAllNodesOn(&tree, top);
    EXPECT_TRUE(Rec(root)->node_flags & CV_NF_METADATA_TREE_EXPAND);
    EXPECT_TRUE(Rec(places)->node_flags & CV_NF_METADATA_TREE_EXPAND);
    EXPECT_FALSE(Rec(paris)->node_flags & CV_NF_METADATA_TREE_EXPAND);
}

// The tree holds a marked branch two levels deep beside an unmarked one, both with children, so
// that a closed item is due to its missing mark and not to a lack of children.
TEST_F(TreeUtilities, RestoreExpansionFollowsTheMarks) {
    const HTREEITEM top = Put(tree, u"R", root, nullptr);
    const HTREEITEM marked = Put(tree, u"Places", places, top);
    const HTREEITEM inner = Put(tree, u"Paris", paris, marked);
    Put(tree, u"v", 0, inner);
    const HTREEITEM unmarked = Put(tree, u"Rome", rome, top);
    Put(tree, u"v", 0, unmarked);
    Rec(places)->display_flags |= CV_DF_METADATA_EXPANDED;
    Rec(paris)->display_flags |= CV_DF_METADATA_EXPANDED;

    // The root's record has no mark, so the walk ends there. Places and Paris stay closed although
    // both are marked.
    CvDbT_RestoreExpansion(&tree, top, 0);
    EXPECT_FALSE(Expanded(tree, top)) << "not marked and not forced: nothing happens";
    EXPECT_FALSE(Expanded(tree, marked));

    // The last argument forces the starting item only. Below it the marks decide again, which is
    // why Rome stays closed.
    CvDbT_RestoreExpansion(&tree, top, 1);
    EXPECT_TRUE(Expanded(tree, top));
    EXPECT_TRUE(Expanded(tree, marked));
    EXPECT_TRUE(Expanded(tree, inner));
    EXPECT_FALSE(Expanded(tree, unmarked));
}

TEST_F(TreeUtilities, MetaDescendantStopsAtParameters) {
    const HTREEITEM top = Put(tree, u"R", root, nullptr);
    const HTREEITEM param = Put(tree, u"Places=x", places, top);
    Put(tree, u"Paris", paris, param);
    const HTREEITEM rome_item = Put(tree, u"Rome", rome, top);
    EXPECT_EQ(CvDbu_isMetaDescendant(&tree, nullptr, Rec(rome)), rome_item);
    EXPECT_NE(CvDbu_isMetaDescendant(&tree, nullptr, Rec(paris)), nullptr);
    // Only the record of Places changes here, not the tree. The same search for Paris now fails
    // because the item above it counts as a parameter, while Rome, whose parent is the root item,
    // was found without passing one.
    Rec(places)->param_type = 4;
    EXPECT_EQ(CvDbu_isMetaDescendant(&tree, nullptr, Rec(paris)), nullptr);
    EXPECT_EQ(CvDbu_isMetaDescendant(&tree, nullptr, nullptr), nullptr);
}

TEST_F(TreeUtilities, TrackerCountsEachKeywordOnce) {
    // The tracker starts zeroed, with no array. The first keyword added brings the array into
    // being with room for 256 entries, and adding the same keyword again leaves the count at 1.
    CV_DSTRINGS_TRACKER_T tracker{};
    CvDbu_TrackDStrings(paris, 1, &tracker);
    CvDbu_TrackDStrings(paris, 1, &tracker);
    EXPECT_EQ(tracker.count, 1);
    EXPECT_EQ(tracker.capacity, 256);
    CvDbu_TrackDStrings(rome, 0, &tracker);
    EXPECT_EQ(tracker.count, 1) << "removing a keyword not held changes nothing";
    CvDbu_TrackDStrings(paris, 0, &tracker);
    EXPECT_EQ(tracker.count, 0);

    // 300 keywords do not fit into 256 places, so the array must grow once, to 512, and keep what
    // it holds.
    for (uint32_t k = 1; k <= 300; ++k)
        CvDbu_TrackDStrings(k, 1, &tracker);
    EXPECT_EQ(tracker.count, 300);
    EXPECT_EQ(tracker.capacity, 512);
    // Keyword 1 was added first and sits at index 0. Its removal moves keyword 300 from the end
    // into the gap, so the order of the entries is not kept and code must not rely on it.
    CvDbu_TrackDStrings(1, 0, &tracker);
    EXPECT_EQ(tracker.keywords[0], 300u) << "the last entry fills the place";
    EXPECT_EQ(tracker.count, 299);
    // The tracker has no clean-up of its own here, so whoever filled it frees the array.
    CvMarkup_Free(reinterpret_cast<void **>(&tracker.keywords));
}

TEST_F(TreeUtilities, HiddenItemsGoOnlyWhenAnEquivalentIsShown) {
    constexpr int32_t kSlot = 3;
    // Each record keeps one item per tree, indexed by the tree's slot. The test writes those
    // entries itself, because Put does not touch them.
    tree.m_treeSlot = kSlot;
    const uint32_t other = MakeNode("Paris2", rome, CV_NT_BUTTON);
    // Two records that point at each other form the smallest ring of equivalents.
    Rec(paris)->equivalence_link = other;
    Rec(other)->equivalence_link = paris;
    Rec(paris)->display_flags |= CV_DF_HIDDEN;
    const HTREEITEM top = Put(tree, u"R", root, nullptr);
    const HTREEITEM hidden = Put(tree, u"Paris", paris, top);
    // A second item for the same hidden keyword, this time with a child. The record's slot can
    // name only one of the two, and it names the childless one.
    const HTREEITEM hidden_parent = Put(tree, u"Paris", paris, top);
    Put(tree, u"v", 0, hidden_parent);
    Rec(paris)->tree_items[kSlot] = hidden;

    // Paris2 has no item in slot 3 yet. Deleting the hidden item now would leave the tree without
    // any member of the ring.
    CvDb_RecursiveDeleteInvisibleNodes(&tree, top);
    EXPECT_TRUE(tree.IsItem(hidden)) << "no member of the ring is shown in this tree";

    // With Paris2 shown, the same call may remove the duplicate. The slot entry must be cleared
    // along with it, or the record would keep a handle to an item that no longer exists.
    const HTREEITEM shown = Put(tree, u"Paris2", other, top);
    Rec(other)->tree_items[kSlot] = shown;
    CvDb_RecursiveDeleteInvisibleNodes(&tree, top);
    EXPECT_FALSE(tree.IsItem(hidden));
    EXPECT_EQ(Rec(paris)->tree_items[kSlot], nullptr) << "the node forgets its deleted item";
    EXPECT_TRUE(tree.IsItem(hidden_parent)) << "an item with children stays";
    EXPECT_TRUE(tree.IsItem(shown));
}

TEST_F(TreeUtilities, NamespacesOfASubtreeAreDeclaredOnceEscaped) {
    // A module mounted twice below the tab, and a keyword equivalent to the root of a second one.
    const uint32_t module = MakeNode("mod", paris, CV_NT_ROOT, 0);
    // The module is its own namespace root, so its place in the tree rests on this parent link to
    // Paris.
    cvstore::g_kw.parents[module] = paris;
    BindUri(module, "urn:mod?a=1&b='2'");
    // This node carries the module as its root and is equivalent to it, which makes the second way
    // to reach the same namespace. One declaration must still be enough.
    const uint32_t again = MakeNode("again", rome, CV_NT_BUTTON, module);
    Rec(again)->equivalence_link = module;
    Rec(module)->equivalence_link = again;
    // This root lies outside Places and is reached only through the equivalence of alias.
    const uint32_t other_root = MakeRoot("other", "urn:other<x>");
    const uint32_t alias = MakeNode("alias", rome, CV_NT_BUTTON);
    Rec(alias)->equivalence_link = other_root;
    Rec(other_root)->equivalence_link = alias;

    CV_XML_STRUCT_T doc{};
    doc.tag = "test";
    // The pass with 1 has to come before the pass with 0, which writes the declarations.
    CvDbu_ShowAllContainedNamespaces(&doc, places, 1, 0);
    CvDbu_ShowAllContainedNamespaces(&doc, places, 0, 0);
    const std::string text = doc.text ? std::string(doc.text, doc.used) : std::string();
    // The values stand between single quotes, so a raw apostrophe would end the attribute early.
    // Thus b='2' is written as b=&apos;2&apos;, and the ampersand and angle brackets are escaped
    // as well.
    EXPECT_EQ(text, "  xmlns:mod='urn:mod?a=1&amp;b=&apos;2&apos;'\n"
                    "  xmlns:other='urn:other&lt;x&gt;'\n");
    // A second write pass declares nothing more.
    CvDbu_ShowAllContainedNamespaces(&doc, places, 0, 0);
    EXPECT_EQ(doc.used, text.size());
    if (doc.text)
        CvMarkup_xml_free(doc.text);
}

TEST_F(TreeUtilities, NamespaceWalkCopesWithADeepChain) {
    uint32_t k = places;
    // A chain of 100000 keywords would exhaust the stack of a walk that calls itself once per
    // level.
    for (int i = 0; i < 100000; ++i)
        k = MakePlain(("n" + std::to_string(i)).c_str(), k);
    // The module hangs on the last link, so its declaration appears only if the walk gets to the
    // very bottom.
    const uint32_t module = MakeNode("deep", k, CV_NT_ROOT, 0);
    cvstore::g_kw.parents[module] = k;
    BindUri(module, "urn:deep");
    CV_XML_STRUCT_T doc{};
    doc.tag = "test";
    CvDbu_ShowAllContainedNamespaces(&doc, places, 1, 1);
    CvDbu_ShowAllContainedNamespaces(&doc, places, 0, 1);
    EXPECT_EQ(doc.text ? std::string(doc.text, doc.used) : std::string(), "  xmlns:deep='urn:deep'\n");
    if (doc.text)
        CvMarkup_xml_free(doc.text);
}

} // namespace
