// The TagSet tree's items saved and put back over the shared tagging fixture: the same tree (labels, nodes,
// anchor places) and the same tag-set file after a clear and restore; the small TagSet item services.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/store_dumps.h"
#include "cvstore/tree_item_removal.h"
#include "document/catalogue_text.h"
#include "tagging_fixture.h"
#include "tagtrees/saved_tree_items.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using desktest::TaggingData;
using desktest::TaggingFixture;

// Dump and the saved tag-set files are the yardsticks of these tests: the tree is written out,
// changed or cleared, restored, and written out again, and the two texts must be equal.
// PlaceAnchors adds the harder case, nodes that hang under anchor items instead of directly under
// their parent.
class SavedTreeItems : public TaggingFixture {
protected:
    std::string Dump(const char *name) {
        const auto file = dir_.path() / name;
        std::FILE *out = std::fopen(file.c_str(), "w");
        EXPECT_NE(out, nullptr);
        // The file must be closed by the dump before it is read back, or buffered text could be
        // missing from the result.
        CvDbT_DumpTree({data_.tagSet, data_.tagSetRoot, 0, out}); // depth 0 closes the file
        return cvtest::ReadFile(file);
    }

    // Animals: [anchor: Fox], Cat, [anchor: Dog], Birds (Owl); Dog moves from its place into the second.
    void PlaceAnchors() {
        CTreeCtrl &tree = *data_.tagSet;
        // Dog's old item goes first, so that the tree holds Dog only under the second anchor.
        CvDbu_ClearSubTree(&tree, data_.setDog, CV_TREE_ACTIVE, 0, 1, nullptr, nullptr);
        // A null sibling puts the anchor before all of Animals' children, which the check on the
        // first child's item data below confirms; the second anchor names Cat and lands right
        // behind it.
        HTREEITEM first = CvDbE_InsertAnchorPoint(&tree, data_.setAnimals, nullptr);
        ASSERT_NE(CvDbE_PutTsInActiveTree(TaggingData::Node(data_.fox), first, nullptr, &tree, nullptr, 1, 0, 0,
                                          &doc_.m_AdditionalUserNames, 0, nullptr, "en", 1),
                  nullptr);
        HTREEITEM afterCat = CvDbE_InsertAnchorPoint(&tree, data_.setAnimals, data_.setCat);
        ASSERT_NE(CvDbE_PutTsInActiveTree(TaggingData::Node(data_.dog), afterCat, nullptr, &tree, nullptr, 1, 0, 0,
                                          &doc_.m_AdditionalUserNames, 0, nullptr, "en", 1),
                  nullptr);
        ASSERT_EQ(tree.GetItemData(tree.GetChildItem(data_.setAnimals)), static_cast<DWORD_PTR>(CV_ANCHOR_ITEM_DATA));
        ASSERT_EQ(tree.GetNextSiblingItem(data_.setCat), afterCat);
    }
};

TEST_F(SavedTreeItems, ClearAndRestoreGiveTheSameTreeAndTagSetFile) {
    PlaceAnchors();
    // A failed ASSERT inside PlaceAnchors only leaves that helper, so the test has to stop here
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = Dump("before.ttx");
    // Without Fox in the dump, the later comparison could pass on a tree that never had a filled
    // anchor.
    ASSERT_NE(before.find("Fox"), std::string::npos) << before;
    const auto firstFile = dir_.path() / "before.cvts";
    doc_.SaveActiveTree(firstFile.u16string().c_str());

    CV_KWLIST_STRUCT_T saved{};
    saved.owned = 1;
    SaveTreeItems(data_.tagSet, data_.tagSetRoot, 0, &saved, "sea0");
    // The root's label, then Animals with its anchors: a first-child anchor and one after Cat, each closed.
    ASSERT_GE(saved.count, 4);
    EXPECT_EQ(saved.values[0], kSavedLabel);
    int anchors = 0, afterSibling = 0, closings = 0;
    for (int i = 0; i < saved.count; ++i) {
        // The kind kSavedAnchor has two uses: with a key it opens a first-child anchor, with a
        // null key it closes the latest one. An anchor after a sibling has its own opening kind
        // but the same closing, hence one and one opened and two closed.
        anchors += saved.values[i] == kSavedAnchor && saved.keys[i] != 0;
        afterSibling += saved.values[i] == kSavedAnchorAfter;
        closings += saved.values[i] == kSavedAnchor && saved.keys[i] == 0;
    }
    EXPECT_EQ(anchors, 1);
    EXPECT_EQ(afterSibling, 1);
    EXPECT_EQ(closings, 2);

    CvDbu_ClearSubTree(data_.tagSet, data_.tagSetRoot, CV_TREE_ACTIVE, 1, 1, nullptr, nullptr);
    // The root item has to outlive the clear, because its handle is the place the restore starts
    // from; an empty root shows that the items compared later come from the saved list.
    ASSERT_EQ(data_.tagSet->GetChildItem(data_.tagSetRoot), nullptr);
    RestoreTreeItems(&doc_, data_.tagSet, data_.tagSetRoot, nullptr, &saved, nullptr, nullptr);
    CvMarkup_FreeKwAllocList(&saved);

    EXPECT_EQ(Dump("after.ttx"), before);
    const auto secondFile = dir_.path() / "after.cvts";
    doc_.SaveActiveTree(secondFile.u16string().c_str());
    // cmp compares byte for byte, so order and formatting count as well; xmllint then checks that
    // the file is well-formed XML.
    EXPECT_EQ(cvtest::Run({"cmp", firstFile.string(), secondFile.string()}).exitCode, 0);
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", secondFile.string()}).exitCode, 0);
}

// Both children of one anchor go back into it, in their order.
TEST_F(SavedTreeItems, AnAnchorKeepsAllItsChildren) {
    CTreeCtrl &tree = *data_.tagSet;
    CvDbu_ClearSubTree(&tree, data_.setDog, CV_TREE_ACTIVE, 0, 1, nullptr, nullptr);
    HTREEITEM first = CvDbE_InsertAnchorPoint(&tree, data_.setAnimals, nullptr);
    // Fox goes in before Dog, and the dump taken afterwards fixes that order for the comparison.
    for (std::uint32_t k : {data_.fox, data_.dog})
        ASSERT_NE(CvDbE_PutTsInActiveTree(TaggingData::Node(k), first, nullptr, &tree, nullptr, 1, 0, 0,
                                          &doc_.m_AdditionalUserNames, 0, nullptr, "en", 1),
                  nullptr);
    const std::string before = Dump("before.ttx");
    CV_KWLIST_STRUCT_T saved{};
    saved.owned = 1;
    SaveTreeItems(data_.tagSet, data_.tagSetRoot, 0, &saved, "sea0");
    CvDbu_ClearSubTree(data_.tagSet, data_.tagSetRoot, CV_TREE_ACTIVE, 1, 1, nullptr, nullptr);
    RestoreTreeItems(&doc_, data_.tagSet, data_.tagSetRoot, nullptr, &saved, nullptr, nullptr);
    CvMarkup_FreeKwAllocList(&saved);
    EXPECT_EQ(Dump("after.ttx"), before);
}

TEST_F(SavedTreeItems, UnresolvedPathsAreSkippedAndPointerLabelsNotDoubled) {
    CV_KWLIST_STRUCT_T saved{};
    saved.owned = 1;
    SaveTreeItems(data_.tagSet, data_.tagSetRoot, 0, &saved, "sea0");
    const std::string before = Dump("before.ttx");
    // A stale path and a stale anchor parent leave the tree as it is.
    struct Stale {
        const char *key;
        uintptr_t kind;
    };
    // The kinds differ in their key: a node or first-child anchor has one path, an anchor after a
    // sibling has two joined by a caret. The last key has the caret but no quoted namespace, so
    // its halves are not paths at all.
    for (const Stale &stale : {Stale{"/\"urn:nowhere\":Gone", kSavedNode}, Stale{"/\"urn:nowhere\":Gone", kSavedAnchor},
                               Stale{"/\"urn:nowhere\":Gone^/\"urn:nowhere\":Else", kSavedAnchorAfter},
                               Stale{"no quotes^at all", kSavedAnchorAfter}}) {
        char *key = static_cast<char *>(CvMarkup_CallocN(std::strlen(stale.key) + 1, 1, "test"));
        std::strcpy(key, stale.key);
        CvMarkup_ModifyKwList(&saved, reinterpret_cast<uintptr_t>(key), stale.kind, CV_KW_APPEND, "test");
    }
    // The tree was not cleared, so the valid entries meet items that are already there. An
    // unchanged dump therefore shows both that these are not added twice and that the stale
    // entries add nothing.
    RestoreTreeItems(&doc_, data_.tagSet, data_.tagSetRoot, nullptr, &saved, nullptr, nullptr);
    CvMarkup_FreeKwAllocList(&saved);
    EXPECT_EQ(Dump("after.ttx"), before);
}

TEST_F(SavedTreeItems, PromoteToButtonTabByType) {
    struct Case {
        std::uint8_t from, to;
        int flags;
    };
    perTreenode *node = TaggingData::Node(data_.dog);
    // Types 3 and 88 become 2, and 4 becomes 5, each reporting flags 2; types 1 and 2 stay as they
    // are and report 0.
    for (const Case &c : {Case{3, 2, 2}, Case{88, 2, 2}, Case{4, 5, 2}, Case{1, 1, 0}, Case{2, 2, 0}}) {
        node->node_type = c.from;
        node->initial_node_type = c.from;
        // The flags start at zero for each case, so a 2 from an earlier case cannot show up in the
        // ones that expect 0.
        int flags = 0;
        PromoteToButtonTab(node, &doc_, &flags);
        EXPECT_EQ(node->node_type, c.to) << int(c.from);
        EXPECT_EQ(node->initial_node_type, c.to) << int(c.from);
        EXPECT_EQ(flags, c.flags) << int(c.from);
    }
}

TEST_F(SavedTreeItems, TapTabStatesKeepTheCurrentTabBeyondTheCount) {
    CV_KWLIST_STRUCT_T *states = nullptr;
    SaveTapTabStates(&states, &doc_);
    EXPECT_EQ(states, nullptr) << "no tabs, no list";

    CvTapTabTables &tables = doc_.m_TapTabs;
    // The three tabs cover the cases: the first has only a TagSet item, the second only a file
    // item, the third neither.
    tables.tabs.resize(3);
    tables.tabs[0].hTagSetItem = data_.setAnimals;
    tables.tabs[0].nodeData = TaggingData::Data(data_.animals);
    tables.tabs[1].hFileItem = data_.fileDog;
    tables.tabs[1].nodeData = TaggingData::Data(data_.dog);
    CTabView tap;
    tap.SetDocument(&doc_);
    doc_.m_pTabView = &tap;
    tap.m_nCurrentTab = 1;
    SaveTapTabStates(&states, &doc_);
    ASSERT_NE(states, nullptr);
    ASSERT_EQ(states->count, 2) << "the third tab has no item";
    EXPECT_EQ(states->keys[0], 0u);
    EXPECT_EQ(states->values[0], static_cast<uintptr_t>(TaggingData::Data(data_.animals)));
    EXPECT_EQ(states->keys[1], reinterpret_cast<uintptr_t>(data_.fileDog));
    EXPECT_EQ(states->values[1], 0u) << "no TagSet item, no node";
    // The current tab's index and node sit in the slot just past the count, here slot 2, so a loop
    // up to count does not meet them. The node is the tab's own nodeData, although the same tab's
    // regular entry has 0.
    EXPECT_EQ(states->keys[2], 1u) << "the current tab";
    EXPECT_EQ(states->values[2], static_cast<uintptr_t>(TaggingData::Data(data_.dog)));

    tables.tabs.clear();
    SaveTapTabStates(&states, &doc_);
    // An existing list is kept and emptied when there are no tabs, whereas a null list stays null.
    EXPECT_EQ(states->count, 0);
    // The view is local to this test and the document is not, so the pointer must be cleared
    // before the view goes out of scope.
    doc_.m_pTabView = nullptr;
    CvMarkup_FreeKwList(states);
    CvMarkup_Free(reinterpret_cast<void **>(&states));
}

TEST_F(SavedTreeItems, MakeTreeRootItemsRelabelsTheTagSetRoot) {
    // The wrong label makes sure the text checked below was set by the call, and the unchanged
    // handle shows that the root was relabelled, not replaced.
    data_.tagSet->SetItemText(data_.tagSetRoot, u"old");
    MakeTreeRootItems(&doc_);
    EXPECT_EQ(data_.tagSet->GetRootItem(), data_.tagSetRoot);
    EXPECT_EQ(data_.tagSet->GetItemText(data_.tagSetRoot),
              cvtext::Label("Messages/Panes/Tagset Tree/Root Node Name/TagSet"));
}

} // namespace
