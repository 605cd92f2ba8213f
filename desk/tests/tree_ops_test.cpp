// The keyword operations that change trees, over the shared tagging fixture: keywords put into the TagSet
// tree and the whole tree back on Undo, a move undone after its sibling was made anew, anchor points,
// creation guidance, attractor moves and named nodes with their guided branches.
#include "cvmarkup/memory.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvplatform/utf.h"
#include "keyword_ops_fixture.h"
#include "tagtrees/saved_tree_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

using desktest::KeywordOpsFixture;
using desktest::TaggingData;

class TreeOps : public KeywordOpsFixture {
protected:
    // An item set of the keywords with the TagSet tree saved as it is now.
    std::uint64_t ItemSet(std::initializer_list<std::uint32_t> keywords) {
        auto *set = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
        set->detail_type = CV_UNDO_DETAILS_LISTS;
        set->text_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "cont"));
        set->text_list->owned = 1;
        for (std::uint32_t k : keywords)
            CvMarkup_ModifyKwList(set->text_list, 0, k, CV_KW_APPEND, "spl1");
        set->list = SavedItems();
        return reinterpret_cast<uintptr_t>(set);
    }
    CV_KWLIST_STRUCT_T *SavedItems() {
        auto *saved = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "cont"));
        saved->owned = 1;
        SaveTreeItems(data_.tagSet, data_.tagSetRoot, 0, saved, "sea5");
        return saved;
    }
    // A keyword operation record with a subject and a third keyword.
    static std::uint64_t OperationRecord(std::uint32_t subject, std::uint32_t third) {
        auto *r = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
        r->detail_type = CV_UNDO_DETAILS_FIVE_TEXTS;
        r->parent = subject;
        r->root = third;
        return reinterpret_cast<uintptr_t>(r);
    }
    // The anchor path of the place after the sibling below the parent, as the item owns it.
    static std::uint64_t AnchorPath(std::uint32_t parent, std::uint32_t sibling) {
        char *parentPath = CvDb_CreatePath(TaggingData::Node(parent), "test", 0);
        char *siblingPath = CvDb_CreatePath(TaggingData::Node(sibling), "test", 0);
        const std::string where = std::string(parentPath) + "^" + siblingPath;
        for (char *text : {parentPath, siblingPath}) {
            void *p = text;
            CvMarkup_Free(&p);
        }
        return reinterpret_cast<uintptr_t>(Owned(where));
    }
    // A text the record owns.
    static char *Owned(const std::string &text) {
        auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int>(text.size() + 1), 1, "test"));
        std::memcpy(copy, text.c_str(), text.size());
        return copy;
    }
    static CV_UNDO_DETAILS_T *RecordOf(std::uint64_t record) { return reinterpret_cast<CV_UNDO_DETAILS_T *>(record); }
    const CV_UNDO_ITEM_T *Item(int index) const {
        return reinterpret_cast<const CV_UNDO_ITEM_T *>(doc_.m_UndoList.list.keys[index]);
    }
    static std::uint32_t Child(std::uint32_t parent, const char *name) {
        return CvDbE_LookUpKeyword(name, parent, 0, 0, 1);
    }
    // Replays the items from the last down to the first (Undo) or from the first on (Redo).
    void UndoFrom(int first) {
        for (int i = doc_.m_UndoList.list.count - 1; i >= first; --i)
            Undo(i);
    }
    void RedoFrom(int first) {
        for (int i = first; i < doc_.m_UndoList.list.count; ++i)
            Redo(i);
    }
    static bool InTagSet(std::uint32_t keyword) {
        const perTreenode *node = TaggingData::Node(keyword);
        return node && node->active_tree_item;
    }
    // The live children of the keyword, by name.
    static std::string Children(std::uint32_t parent) {
        std::string out;
        for (std::uint32_t c = CvDbu_LookupKeywordChilds(parent); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
            if (const perTreenode *node = TaggingData::Node(c); node && !(node->node_flags & CV_NF_DEAD))
                out += std::string(CvDbE_GetKeywordName(c)) + " ";
            if (CvDbu_LookupKeywordSibling(c) == c)
                break;
        }
        return out;
    }
};

// Undo of a TagSet change gives back the whole tree, the check marks and the changed flag as they were.
TEST_F(TreeOps, AddingListedKeywordsIsUndoneWithTheSavedTree) {
    CvDbu_ClearSubTree(data_.tagSet, data_.setColour, 1, 0, 1, &allTags(), nullptr);
    PutTagSetAgain();
    CvDb_ResetWasActiveTreeChanged();
    const std::string tree = TagSetDump("before.ttx");
    const std::string checks = Checks();
    const int item = Record(0, ItemSet({data_.fox, data_.colour, data_.places}), 1, 141);
    EXPECT_TRUE(InTagSet(data_.fox));
    EXPECT_TRUE(InTagSet(data_.red)) << "with its children";
    EXPECT_NE(CvDb_WasActiveTreeChanged(), 0);
    EXPECT_NE(Checks(), checks);

    Undo(item);
    EXPECT_EQ(TagSetDump("undone.ttx"), tree);
    EXPECT_EQ(Checks(), checks);
    EXPECT_EQ(CvDb_WasActiveTreeChanged(), 0);
    Redo(item);
    EXPECT_TRUE(InTagSet(data_.fox));
    EXPECT_TRUE(InTagSet(data_.colour));
}

// A check without its children adds the keyword alone.
TEST_F(TreeOps, AddingAloneLeavesTheChildrenOut) {
    CvDbu_ClearSubTree(data_.tagSet, data_.setColour, 1, 0, 1, &allTags(), nullptr);
    PutTagSetAgain();
    const std::string tree = TagSetDump("before.ttx");
    const int item = Record(0, ItemSet({data_.colour}), 1, 144);
    EXPECT_TRUE(InTagSet(data_.colour));
    EXPECT_FALSE(InTagSet(data_.red));
    EXPECT_FALSE(InTagSet(data_.blue));
    Undo(item);
    EXPECT_EQ(TagSetDump("undone.ttx"), tree);
}

// Removing one keyword; when the keyword is gone by then, nothing else of the tree is touched.
TEST_F(TreeOps, RemovingOneKeyword) {
    const std::string tree = TagSetDump("before.ttx");
    const std::string checks = Checks();
    const int item = Record(data_.owl, reinterpret_cast<uintptr_t>(SavedItems()), 2, 140);
    EXPECT_FALSE(InTagSet(data_.owl));
    EXPECT_FALSE(allTags().GetCheck(TaggingData::Node(data_.owl)->all_tags_item));
    Undo(item);
    EXPECT_EQ(TagSetDump("undone.ttx"), tree);
    EXPECT_EQ(Checks(), checks);

    const int gone = Record(data_.fox, reinterpret_cast<uintptr_t>(SavedItems()), 2, 140);
    CvDbu_ClearSubTree(&allTags(), TaggingData::Node(data_.fox)->all_tags_item, 3, 0, 1, &allTags(), nullptr);
    ASSERT_EQ(CvDbE_DestroyKeyword(data_.fox, 1, 0), 0);
    const std::string kept = TagSetDump("kept.ttx");
    const std::string keptChecks = Checks();
    Redo(gone);
    EXPECT_EQ(TagSetDump("redone.ttx"), kept);
    EXPECT_EQ(Checks(), keptChecks);
}

// Listed keywords moved below an anchor named by its path; Undo gives back the tree as it was.
TEST_F(TreeOps, MovingBelowAnAnchorAndBack) {
    const std::string tree = TagSetDump("before.ttx");
    const int item = Record(0, ItemSet({data_.owl}), AnchorPath(data_.animals, data_.cat), 143);
    HTREEITEM anchor = data_.tagSet->GetNextSiblingItem(TaggingData::Node(data_.cat)->active_tree_item);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(static_cast<LPARAM>(data_.tagSet->GetItemData(anchor)), static_cast<LPARAM>(CV_ANCHOR_ITEM_DATA));
    ASSERT_TRUE(InTagSet(data_.owl));
    EXPECT_EQ(data_.tagSet->GetParentItem(TaggingData::Node(data_.owl)->active_tree_item), anchor);
    Undo(item);
    EXPECT_EQ(TagSetDump("undone.ttx"), tree);
}

// Putting keywords in again brings back their children that were missing.
TEST_F(TreeOps, PuttingAgainBringsBackMissingChildren) {
    CvDbu_ClearSubTree(data_.tagSet, TaggingData::Node(data_.red)->active_tree_item, 1, 0, 1, &allTags(), nullptr);
    PutTagSetAgain();
    ASSERT_FALSE(InTagSet(data_.red));
    const std::string tree = TagSetDump("before.ttx");
    const int item = Record(0, ItemSet({data_.colour}), 0, 315);
    EXPECT_TRUE(InTagSet(data_.red));
    EXPECT_TRUE(InTagSet(data_.blue));
    Undo(item);
    EXPECT_EQ(TagSetDump("undone.ttx"), tree);
}

// Undo of a move puts the keyword back after the same sibling, found by its path after it was made anew.
TEST_F(TreeOps, MoveIsUndoneAfterTheSiblingMadeAnew) {
    ASSERT_EQ(Children(data_.animals), "Dog Cat Fox Birds ");
    const int item = Record(data_.cat, OperationRecord(data_.birds, data_.owl), 0, 303);
    EXPECT_EQ(Children(data_.birds), "Owl Cat ");
    EXPECT_EQ(Children(data_.animals), "Dog Fox Birds ");

    // Dog, the sibling Cat followed, is destroyed and made again under another number.
    const std::uint32_t dog = MakeAnew(data_.dog, data_.animals, u"Dog");
    ASSERT_NE(dog, 0u);
    ASSERT_NE(dog, data_.dog);

    Undo(item);
    const std::string children = Children(data_.animals);
    EXPECT_NE(children.find("Dog Cat "), std::string::npos) << children;
    EXPECT_EQ(Children(data_.birds), "Owl ");
    Redo(item);
    EXPECT_EQ(Children(data_.birds), "Owl Cat ");
}

// An anchor that the operation inserted goes on Undo, but only while nothing was put below it.
TEST_F(TreeOps, AnchorPointIsRemovedOnlyWhileEmpty) {
    CTreeCtrl &tree = *data_.tagSet;
    const auto anchorAfterCat = [&] {
        HTREEITEM next = tree.GetNextSiblingItem(data_.setCat);
        return next && static_cast<LPARAM>(tree.GetItemData(next)) == static_cast<LPARAM>(CV_ANCHOR_ITEM_DATA)
                   ? next
                   : nullptr;
    };
    const int item = Record(0, OperationRecord(data_.animals, data_.cat), 0, 313, 9);
    HTREEITEM anchor = anchorAfterCat();
    ASSERT_NE(anchor, nullptr);
    const auto *recorded = reinterpret_cast<const CV_UNDO_ITEM_T *>(doc_.m_UndoList.list.keys[item]);
    EXPECT_EQ(recorded->flags & 0x10, 0x10u);
    EXPECT_EQ(recorded->anchor_item, reinterpret_cast<uintptr_t>(anchor));
    Undo(item);
    EXPECT_EQ(anchorAfterCat(), nullptr);

    Redo(item);
    anchor = anchorAfterCat();
    ASSERT_NE(anchor, nullptr);
    ASSERT_NE(CvDbE_PutTsInActiveTree(TaggingData::Node(data_.fox), anchor, nullptr, &tree, &allTags(), 1, 0, 0,
                                      &doc_.m_AdditionalUserNames, 0, nullptr, "en", 1),
              nullptr);
    Undo(item);
    EXPECT_EQ(anchorAfterCat(), anchor);
}

// Keywords listed for a place below an anchor go there, the anchor made where it is missing; Undo gives
// back the tree as it was.
TEST_F(TreeOps, AddingBelowAnAnchorAndBack) {
    const std::string tree = TagSetDump("before.ttx");
    ASSERT_FALSE(InTagSet(data_.fox));
    const int item = Record(0, ItemSet({data_.fox}), AnchorPath(data_.animals, data_.cat), 142);
    HTREEITEM anchor = data_.tagSet->GetNextSiblingItem(TaggingData::Node(data_.cat)->active_tree_item);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(static_cast<LPARAM>(data_.tagSet->GetItemData(anchor)), static_cast<LPARAM>(CV_ANCHOR_ITEM_DATA));
    ASSERT_TRUE(InTagSet(data_.fox));
    EXPECT_EQ(data_.tagSet->GetParentItem(TaggingData::Node(data_.fox)->active_tree_item), anchor);
    Undo(item);
    EXPECT_EQ(TagSetDump("undone.ttx"), tree);
    EXPECT_FALSE(InTagSet(data_.fox));
    Redo(item);
    EXPECT_TRUE(InTagSet(data_.fox));
}

// The creation guidance command makes a guidance node below the subject and Undo takes that node away; a
// second command where guidance already applies makes nothing, and its Undo leaves the guidance there.
TEST_F(TreeOps, CreationGuidanceIsMadeOnceAndUndoneAlone) {
    const std::string children = Children(data_.animals);
    const int item = Record(0, OperationRecord(data_.animals, 0), 0, 300, 3);
    const std::uint32_t guidance = Child(data_.animals, "Animals_2");
    ASSERT_NE(guidance, 0u);
    EXPECT_TRUE(TaggingData::Node(guidance)->node_flags2 & CV_NF2_CREATION_GUIDANCE);
    EXPECT_EQ(Item(item)->keyword, guidance);

    const int again = Record(0, OperationRecord(data_.animals, 0), 0, 300, 3);
    EXPECT_EQ(Children(data_.animals), children + "Animals_2 ");
    EXPECT_EQ(Item(again)->keyword, 0u);
    Undo(again);
    EXPECT_EQ(Children(data_.animals), children + "Animals_2 ");

    Undo(item);
    EXPECT_EQ(Children(data_.animals), children);
    Redo(item);
    EXPECT_EQ(Children(data_.animals), children + "Animals_2 ");
    EXPECT_NE(Item(item)->keyword, 0u);
}

// Moving an attractor puts its All Tags item below the new keyword; Undo puts it back at the old one.
TEST_F(TreeOps, AttractorMovesToTheKeywordAndBack) {
    constexpr int kNumber = 5;
    CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kNumber);
    const CV_ATTRACTOR_T kept = *attractor;
    attractor->kind = CV_ATTRACTOR_KEYWORD;
    attractor->keyword = data_.dog;
    attractor->folder_path = nullptr;
    attractor->items[CV_TREE_ALL_TAGS] = nullptr;
    CV_UNDO_DETAILS_T *r = RecordOf(OperationRecord(data_.cat, 0));
    r->creation_time = kNumber;
    const auto placedAt = [&](std::uint32_t keyword) {
        HTREEITEM shown = attractor->items[CV_TREE_ALL_TAGS];
        char *path = CvDb_CreatePath(TaggingData::Node(keyword), "test", 0);
        const std::u16string expected = cvplat::Utf8ToUtf16(path);
        void *p = path;
        CvMarkup_Free(&p);
        EXPECT_EQ(attractor->keyword, keyword);
        EXPECT_EQ(attractor->folder_path ? std::u16string(attractor->folder_path) : u"", expected);
        return shown && allTags().GetParentItem(shown) == TaggingData::Node(keyword)->all_tags_item;
    };

    const int item = Record(data_.dog, reinterpret_cast<uintptr_t>(r), 0, 301, 6);
    EXPECT_TRUE(placedAt(data_.cat));
    Undo(item);
    EXPECT_TRUE(placedAt(data_.dog));
    Redo(item);
    EXPECT_TRUE(placedAt(data_.cat));

    if (attractor->items[CV_TREE_ALL_TAGS])
        allTags().DeleteItem(attractor->items[CV_TREE_ALL_TAGS]);
    void *path = attractor->folder_path;
    if (path)
        CvMarkup_Free(&path);
    *attractor = kept;
}

// A named node made where creation guidance applies gets the guidance's branches and joins the TagSet
// tree in the same group; undoing the group takes branches and node away, redoing it makes them again.
class NamedNodes : public TreeOps {
protected:
    void ExpectGuidedCreation(int operation) {
        // Guidance below Animals: a tag made there gets Facts and Notes.
        const std::uint32_t guidance = MakeNode(data_.animals, u"cg", CV_NT_POINTER);
        ASSERT_NE(guidance, 0u);
        TaggingData::Node(guidance)->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
        const std::uint32_t kind = MakeNode(guidance, u"Kind", CV_NT_BUTTON);
        ASSERT_NE(kind, 0u);
        ASSERT_NE(MakeNode(kind, u"Facts", CV_NT_POINTER), 0u);
        ASSERT_NE(MakeNode(kind, u"Notes", CV_NT_POINTER), 0u);
        const std::string children = Children(data_.animals);
        const std::string tree = TagSetDump("before.ttx");

        const std::uint32_t made = MakeNode(data_.animals, u"Lion", CV_NT_BUTTON);
        ASSERT_NE(made, 0u);
        CV_UNDO_DETAILS_T *r = RecordOf(OperationRecord(data_.animals, 0));
        r->partner = made;
        r->texts[2] = Owned("Lion");
        r->creation_time = 100;
        const int first = Record(0, reinterpret_cast<uintptr_t>(r), CV_NT_BUTTON, operation);
        EXPECT_EQ(Children(made), "Facts Notes ");
        EXPECT_TRUE(InTagSet(made));
        // The node's item, one item per branch and the TagSet item, all in the open group.
        ASSERT_EQ(doc_.m_UndoList.list.count - first, 4);
        EXPECT_EQ(Item(doc_.m_UndoList.list.count - 1)->item_kind, 141);

        UndoFrom(first);
        EXPECT_EQ(Children(data_.animals), children);
        EXPECT_EQ(TagSetDump("undone.ttx"), tree);

        RedoFrom(first);
        const std::uint32_t again = Child(data_.animals, "Lion");
        ASSERT_NE(again, 0u);
        EXPECT_EQ(Children(again), "Facts Notes ");
        EXPECT_TRUE(InTagSet(again));
        EXPECT_EQ(RecordOf(Item(first)->details)->partner, again);
    }
};

TEST_F(NamedNodes, ANamedButtonGetsItsGuidedBranches) {
    ExpectGuidedCreation(312);
}

TEST_F(NamedNodes, ANodeNamedByLabelEditingGetsItsGuidedBranches) {
    ExpectGuidedCreation(314);
}

} // namespace
