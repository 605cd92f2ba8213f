// The tag tree control over node records of the tagging fixture's vocabularies: path texts, the value
// item of a parameter, embedded NUL values, the catalogue find of the All Tags tree and the icon refresh.
#include "tagtrees/tag_tree_ctrl.h"

#include "all_tags_items.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/tree_presentation.h"
#include "tagging_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using desktest::TaggingData;

// Runs the control without a window, on items whose data points to node records of the fixture's
// document.
class TagTreeNodes : public desktest::TaggingFixture {
protected:
    void SetUp() override {
        TaggingFixture::SetUp();
        tree_.m_pDoc = &doc_;
        tree_.m_treeKind = 3;
    }
    // Not part of SetUp, because some tests build a small tree of their own.
    void DrawZoo() { top_ = desktest::FillAllTags(tree_, data_); }
    HTREEITEM Item(std::uint32_t keyword) { return TaggingData::Find(tree_, keyword); }
    // Visits an item before its children and then goes on to its next sibling. A null first item
    // ends the recursion, so leaves need no special case.
    void ForEach(HTREEITEM first, const std::function<void(HTREEITEM)> &visit) {
        for (HTREEITEM item = first; item; item = tree_.GetNextSiblingItem(item)) {
            visit(item);
            ForEach(tree_.GetChildItem(item), visit);
        }
    }

    CTagTreeCtrl tree_;
    HTREEITEM top_ = nullptr;
};

TEST_F(TagTreeNodes, PathTextsNameTheUppermostTabBelowTheNamespaceRoot) {
    struct Case {
        std::vector<std::uint32_t> above; // from the namespace root down to the item's parent
        std::string path, plain;
    };
    // In the second case the tab is Birds, the first item below the root, so the first text leaves
    // out Animals while the plain one lists every step. With nothing between the root and Dog the
    // first text starts with a slash.
    const Case cases[] = {
        {{data_.zoo, data_.animals}, "Animals: Dog", "Animals/Dog"},
        {{data_.zoo, data_.birds, data_.animals}, "Birds: Dog", "Birds/Animals/Dog"},
        {{data_.zoo}, "/Dog", "Dog"},
        // The walk stops at the namespace root, whatever lies above it.
        {{data_.colour, data_.zoo, data_.animals}, "Animals: Dog", "Animals/Dog"},
        // An item without a node between the tab and the item is passed over.
        {{data_.zoo, data_.animals, 0}, "Animals: Dog", "Animals/Dog"},
    };
    for (const Case &c : cases) {
        tree_.DeleteAllItems();
        HTREEITEM parent = tree_.InsertItem(u"All Tags");
        // Every ancestor has the label x, so the names in the expected texts can only come from
        // the node records. Keyword 0 stands for an item whose data, 0x5, is not a node.
        for (std::uint32_t k : c.above) {
            parent = tree_.InsertItem(u"x", parent);
            tree_.SetItemData(parent, k ? TaggingData::Data(k) : 0x5);
        }
        HTREEITEM dog = tree_.InsertItem(u"Dog", parent);
        tree_.SetItemData(dog, TaggingData::Data(data_.dog));
        std::u16string path, plain;
        tree_.GetItemPathText(dog, path);
        tree_.GetItemPathTextPlain(dog, plain);
        EXPECT_EQ(cvplat::Utf16ToUtf8(path), c.path);
        EXPECT_EQ(cvplat::Utf16ToUtf8(plain), c.plain);
    }
}

// A parameter item with its value children, as the metadata trees show them.
class ParameterValues : public TagTreeNodes {
protected:
    // Turns the Owl record into a parameter for the length of one test. The record belongs to the
    // shared vocabulary, so a full copy is kept and TearDown writes it back.
    void SetUp() override {
        TagTreeNodes::SetUp();
        param_ = TaggingData::Node(data_.owl);
        saved_ = *param_;
        param_->param_type = 4;
        param_->compartment = 3;
        param_->bag_type = 4;
        tree_.m_treeKind = 2;
        item_ = tree_.InsertItem(u"Owl");
        // The item's data is the address of the record, so later changes to the record are seen
        // through the item.
        tree_.SetItemData(item_, reinterpret_cast<LPARAM>(param_));
    }
    void TearDown() override {
        *param_ = saved_;
        TagTreeNodes::TearDown();
    }
    // Adds two levels, the language code and the value below it. The state is stored in the
    // value's image: the number of the state's block times the block size, plus icon 9. The
    // language item is returned so that a test can delete the whole branch.
    HTREEITEM Language(const char16_t *code, const char16_t *value, int state = kStateBlack) {
        HTREEITEM language = tree_.InsertItem(code, item_);
        HTREEITEM text = tree_.InsertItem(value, language);
        tree_.SetItemImage(text, state * kTreeIconsPerState + 9, state * kTreeIconsPerState + 9);
        return language;
    }
    std::u16string Resolved(const char *code) {
        // Both handles start as null, so a value that is not found shows as (none) instead of an
        // old handle.
        HTREEITEM value = nullptr, language = nullptr;
        perTreenode *node = nullptr;
        tree_.GetItemDisplayText(item_, &value, &language, &node, code);
        EXPECT_EQ(node, param_);
        return value ? tree_.GetItemText(value) : u"(none)";
    }

    perTreenode *param_ = nullptr;
    perTreenode saved_{};
    HTREEITEM item_ = nullptr;
};

TEST_F(ParameterValues, ALanguageAlternativeFallsBackToItsLanguageAndThenToTheDefault) {
    Language(u"x-default", u"owl");
    HTREEITEM en = Language(u"en", u"Owl (English)");
    Language(u"de", u"Eule");
    // There is no item for en-GB, so the part before the hyphen decides and en answers. Once en is
    // deleted the same request falls through to x-default, as fr does.
    EXPECT_EQ(Resolved("en-GB"), u"Owl (English)");
    EXPECT_EQ(Resolved("de"), u"Eule");
    // Takes the value below it away too, so nothing is left of the English branch.
    tree_.DeleteItem(en);
    EXPECT_EQ(Resolved("en-GB"), u"owl");
    EXPECT_EQ(Resolved("fr"), u"owl");
}

TEST_F(ParameterValues, ThePreferredValueIsTheFirstBlackOrGreenElseTheLastBlueYellowOrRed) {
    HTREEITEM language = tree_.InsertItem(u"x-default", item_);
    struct Case {
        std::vector<int> states;
        int picked; // index of the child expected, -1 for the caller's value
    };
    // In the first case green at index 2 comes before black and wins. In the second there is
    // neither, and the later blue at 3 replaces yellow. In the third the red after the yellow does
    // not replace it, and among reds alone the last one counts.
    const Case cases[] = {
        {{kStateRed, kStateBlue, kStateGreen, kStateBlack}, 2},
        {{kStateRed, kStateBlue, kStateYellow, kStateBlue}, 3},
        {{kStateRed, kStateYellow, kStateRed}, 1},
        {{kStateRed, kStateRed}, 1},
        {{}, -1},
    };
    for (const Case &c : cases) {
        // The language item is reused, so the children of the previous case are removed first.
        while (HTREEITEM child = tree_.GetChildItem(language))
            tree_.DeleteItem(child);
        std::vector<HTREEITEM> children;
        for (int state : c.states) {
            children.push_back(tree_.InsertItem(u"v", language));
            tree_.SetItemImage(children.back(), state * kTreeIconsPerState, state * kTreeIconsPerState);
        }
        // Starts with an item that is no child of the language, so the empty case can show that
        // the caller's value is left untouched.
        HTREEITEM picked = item_;
        tree_.PickValueChild(language, &picked);
        EXPECT_EQ(picked, c.picked < 0 ? item_ : children[static_cast<std::size_t>(c.picked)]);
    }
    // A grouping item is entered, and what was seen before it is forgotten.
    while (HTREEITEM child = tree_.GetChildItem(language))
        tree_.DeleteItem(child);
    // Blue would win over red among siblings. Here red is picked because it is inside the group,
    // which comes after the blue item.
    HTREEITEM blue = tree_.InsertItem(u"blue", language);
    tree_.SetItemImage(blue, kStateBlue * kTreeIconsPerState, kStateBlue * kTreeIconsPerState);
    HTREEITEM group = tree_.InsertItem(u"group", language);
    // The data value -1 marks the item as a grouping item; it is not a node address.
    tree_.SetItemData(group, static_cast<LPARAM>(-1));
    HTREEITEM red = tree_.InsertItem(u"red", group);
    tree_.SetItemImage(red, kStateRed * kTreeIconsPerState, kStateRed * kTreeIconsPerState);
    HTREEITEM picked = nullptr;
    tree_.PickValueChild(language, &picked);
    EXPECT_EQ(picked, red);
}

TEST_F(ParameterValues, ATextValueWithAnEmbeddedNulTurnsRed) {
    // The NUL is written as a character reference, so the label itself is an ordinary string
    // without a break in it.
    Language(u"x-default", u"owl&#x00;tail");
    HTREEITEM value = tree_.GetChildItem(tree_.GetChildItem(item_));
    tree_.UpdateParamItemTexts(item_, "en");
    int image = 0, selected = 0;
    tree_.GetItemImage(value, image, selected);
    // Only the state is compared, because turning red moves the image to another block.
    EXPECT_EQ(TreeStateOfImage(image), kStateRed);

    // A clean value stays as it is.
    tree_.SetItemText(value, u"owl");
    // The call before turned the value red, so the image is set back to 9, in the first block,
    // before the clean text is tried.
    tree_.SetItemImage(value, 9, 9);
    tree_.UpdateParamItemTexts(item_, "en");
    tree_.GetItemImage(value, image, selected);
    EXPECT_EQ(image, 9);
}

TEST_F(TagTreeNodes, TheAllTagsTreeFindsThroughTheCatalogueAndAMissGivesTheStartNodesItem) {
    DrawZoo();
    std::vector<std::u16string> boxes;
    // The hook refers to a local vector, so it is removed at the end of the test, before the
    // vector goes out of scope.
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    HTREEITEM dog = Item(data_.dog);
    ASSERT_NE(dog, nullptr);
    doc_.m_FindInTreeDlg.m_strSearchText = u"Fox";
    HTREEITEM fox = tree_.FindTag(dog, FALSE, kFindDown);
    // With kind 3 the match is a node of the catalogue, and the item returned is the one recorded
    // in that node.
    EXPECT_EQ(fox, TaggingData::Node(data_.fox)->all_tags_item);
    EXPECT_EQ(tree_.GetSelectedItem(), fox);
    EXPECT_TRUE(boxes.empty());

    doc_.m_FindInTreeDlg.m_strSearchText = u"no such tag";
    // The search starts from Dog's node, and a miss leads back to the item of that node after one
    // message box.
    EXPECT_EQ(tree_.FindTag(dog, FALSE, kFindDown), dog);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"No match was found."});
    cvgui::SetMessageBoxHook({});
}

TEST_F(TagTreeNodes, SwitchingTheIconModeReimagesCollapsedBranchesAndKeepsEachStateBlock) {
    // Set before the tree is drawn, so that the items get their first images in this mode.
    tree_.m_displayFlags = 0x1;
    DrawZoo();
    HTREEITEM animals = Item(data_.animals);
    HTREEITEM dog = Item(data_.dog);
    ASSERT_NE(dog, nullptr);
    // Dog and Cat have no visible rows from here on, so a refresh that followed the visible items
    // only would miss them.
    tree_.Expand(animals, TVE_COLLAPSE);
    // Dog is shown yellow, Cat red.
    int image = 0, selected = 0;
    tree_.GetItemImage(dog, image, selected);
    // Adding the block's offset changes the state and keeps the icon. The selected image is set to
    // 0 on purpose: the check below that both images are equal then shows that the refresh writes
    // both.
    tree_.SetItemImage(dog, kStateYellow * kTreeIconsPerState + image, 0);
    HTREEITEM cat = Item(data_.cat);
    tree_.GetItemImage(cat, image, selected);
    tree_.SetItemImage(cat, kStateRed * kTreeIconsPerState + image, 0);

    std::map<HTREEITEM, int> before;
    ForEach(tree_.GetRootItem(), [&](HTREEITEM item) {
        tree_.GetItemImage(item, image, selected);
        before[item] = image;
    });
    // The mode is changed in the control and also passed to the refresh, so both agree.
    tree_.m_displayFlags = 0x80;
    tree_.RefreshIcons(tree_.GetRootItem(), 0x80, &doc_.m_AdditionalUserNames, nullptr, 0);

    std::map<HTREEITEM, int> after;
    ForEach(tree_.GetRootItem(), [&](HTREEITEM item) {
        tree_.GetItemImage(item, image, selected);
        after[item] = image;
        EXPECT_EQ(selected, image);
    });
    // Equal sizes, together with each old handle being found again below, mean that the items are
    // the same ones and were not built anew.
    ASSERT_EQ(after.size(), before.size()) << "no item added or deleted";
    for (const auto &[item, was] : before) {
        ASSERT_TRUE(after.count(item));
        EXPECT_EQ(TreeStateOfImage(after[item]), TreeStateOfImage(was)) << cvplat::Utf16ToUtf8(tree_.GetItemText(item));
    }
    // The collapsed Animals' children now carry the data-type icons the store gives them.
    for (HTREEITEM child : {dog, cat}) {
        const int state = TreeStateOfImage(before[child]);
        // The expected image is asked of the store for the same node, state and mode, so the test
        // holds no icon numbers of its own.
        const int expected = CvDb_GetIcon(state, reinterpret_cast<perTreenode *>(tree_.GetItemData(child)), 0x80,
                                          &doc_.m_AdditionalUserNames, nullptr, 1, nullptr, nullptr);
        EXPECT_EQ(after[child], expected);
    }
    // Without this the test would also pass if both modes gave Dog the same image.
    EXPECT_NE(after[dog], before[dog]);
}

} // namespace

namespace {

TEST_F(TagTreeNodes, SubtreeWalksExpandCollectAndCheckWhatTheirItemsAllow) {
    DrawZoo();
    HTREEITEM zoo = Item(data_.zoo);
    HTREEITEM animals = Item(data_.animals);
    HTREEITEM birds = Item(data_.birds);
    // Everything is collapsed first, so an expanded state found afterwards comes from the call
    // under test.
    for (HTREEITEM item : {zoo, animals, birds, Item(data_.places)})
        tree_.Expand(item, TVE_COLLAPSE);
    tree_.ExpandItemAndChildren(zoo);
    EXPECT_TRUE(tree_.GetItemState(zoo, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(tree_.GetItemState(animals, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_FALSE(tree_.GetItemState(birds, TVIS_EXPANDED) & TVIS_EXPANDED) << "one level only";

    // Leaves: Dog, Cat, Fox and Owl with nodes, and two plain leaves below Owl's parent, one of them red.
    HTREEITEM plain = tree_.InsertItem(u"plain", birds);
    HTREEITEM red = tree_.InsertItem(u"red", birds);
    tree_.SetItemImage(red, kStateRed * kTreeIconsPerState + 9, kStateRed * kTreeIconsPerState + 9);
    CV_KWLIST_STRUCT_T leaves{0, 0, 1, nullptr, nullptr};
    // A branch returns 0 and its leaves go into the list from top to bottom. The red leaf is
    // missing from the result because the last argument is TRUE.
    EXPECT_EQ(tree_.CollectLeafKeywords(animals, &leaves, TRUE), 0);
    std::vector<HTREEITEM> items;
    // The values hold the item handles and the keys hold the items' data, at the same index.
    for (int i = 0; i < leaves.count; ++i)
        items.push_back(reinterpret_cast<HTREEITEM>(leaves.values[i]));
    EXPECT_EQ(items,
              (std::vector<HTREEITEM>{Item(data_.dog), Item(data_.cat), Item(data_.fox), Item(data_.owl), plain}));
    EXPECT_EQ(leaves.keys[0], static_cast<uintptr_t>(TaggingData::Data(data_.dog)));
    // Without a list the call only tells what the item is: 1 for a leaf that counts and 2 for a
    // red one that is passed over. With FALSE red leaves count too, so the same item gives 1.
    EXPECT_EQ(tree_.CollectLeafKeywords(plain, nullptr, TRUE), 1);
    EXPECT_EQ(tree_.CollectLeafKeywords(red, nullptr, TRUE), 2);
    EXPECT_EQ(tree_.CollectLeafKeywords(red, nullptr, FALSE), 1);
    // The call allocated the arrays inside the struct, so they are released through the list's own
    // function.
    CvMarkup_FreeKwList(&leaves);

    // A creation guidance node keeps its box; plain items keep theirs.
    perTreenode *cat = TaggingData::Node(data_.cat);
    // The flag is set in the shared record, so the old value is kept and written back at the end.
    const std::uint64_t catFlags = cat->node_flags2;
    cat->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
    // FALSE leaves Animals itself out and TRUE is the value to set. Owl lies below Birds, so its
    // tick shows that the walk goes deeper than the direct children.
    tree_.SetCheckRecursive(animals, FALSE, TRUE);
    EXPECT_FALSE(tree_.GetCheck(animals)) << "the item itself only with the flag";
    EXPECT_TRUE(tree_.GetCheck(Item(data_.dog)));
    EXPECT_TRUE(tree_.GetCheck(Item(data_.owl)));
    EXPECT_FALSE(tree_.GetCheck(Item(data_.cat)));
    EXPECT_FALSE(tree_.GetCheck(plain));
    cat->node_flags2 = catFlags;
}

} // namespace
