// The tag trees' item functions over the shared tagging catalogue on a bare document: what the context
// menus offer, the metadata trees' marks, copies and namespace clearing, moderation bits with their
// ownership refusal, the drop's finish and the language combo.
#include "cvmarkup/compartments.h"
#include "cvmarkup/memory.h"
#include "cvplatform/combo_box.h"
#include "cvstore/keyword_names.h"
#include "cvstore/messages.h"
#include "tagging/tabview.h"
#include "tagtrees/language_combo.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tree_drag.h"
#include "tagtrees/tree_items.h"

#include "tagging_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using desktest::TaggingData;

// Checks the tag tree functions by building small trees whose item data are the addresses of the
// fixture's node records, calling one function, and reading back both the trees and the records.
// The link runs both ways: items lead to nodes, and nodes hold their items per tree slot along
// with flag words. Since the node records are shared, tests that change flags or types save the
// old values first and write them back at the end. The document only borrows its views, so they
// are attached in SetUp or in a test and detached in TearDown.
class TreeItemFunctions : public desktest::TaggingFixture {
protected:
    void SetUp() override {
        TaggingFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so the override
        // has to ask before it goes on.
        if (HasFatalFailure())
            return;
        doc_.m_pTagTreeView = &allTagsView_;
    }
    void TearDown() override {
        // The drop test points m_pTabView at a local view that is gone by now, and allTagsView_ is
        // destroyed before the base class's members. Both pointers are cleared before the base
        // tear-down can follow them.
        doc_.m_pTagTreeView = nullptr;
        doc_.m_pTabView = nullptr;
        TaggingFixture::TearDown();
    }
    // The node records the fixture's keywords carry, for flag words that a test changes and puts back.
    std::vector<perTreenode *> Nodes() const {
        std::vector<perTreenode *> out;
        // The order is relied on: the moderation test saves the flags by position and reads Cat's
        // as was[2].
        for (std::uint32_t k : {data_.animals, data_.dog, data_.cat, data_.birds, data_.owl, data_.colour, data_.red})
            out.push_back(TaggingData::Node(k));
        return out;
    }

    CTagTreeView allTagsView_;
};

TEST_F(TreeItemFunctions, PasteAbilityFollowsTheSelectionTheClipboardAndItsSource) {
    CTreeCtrl &allTags = allTagsView_.m_tree;
    const HTREEITEM nodeItem = allTags.InsertItem(u"Dog");
    allTags.SetItemData(nodeItem, static_cast<DWORD_PTR>(TaggingData::Data(data_.dog)));
    // Neither this item nor the next carries a node. Besides the caption they differ only in the
    // image, and in mode 3 image 22 gives 1 where image 3 gives 0.
    const HTREEITEM attractor = allTags.InsertItem(u"Pictures", 22, 22);
    const HTREEITEM plain = allTags.InsertItem(u"text", 3, 3);

    struct Case {
        int selected, clipped, source, mode;
        HTREEITEM item;
        int expected;
    };
    // Read the results as bits. Bit 4 appears only in rows with exactly one selected item and one
    // clipped node: in mode 1 with source 1, a second selected item turns 7 into 3, and in mode 3
    // with source 3 an empty clipboard does the same. The source can veto everything, as 4 does in
    // mode 1 and 12 in mode 3, with the same counts that give 7 elsewhere.
    const Case cases[] = {
        {1, 1, 1, 1, nullptr, 7},   {2, 1, 1, 1, nullptr, 3},   {0, 0, 3, 1, nullptr, 3},   {1, 1, 11, 1, nullptr, 7},
        {1, 1, 4, 1, nullptr, 0},   {1, 1, 12, 3, nodeItem, 0}, {1, 1, 3, 3, nodeItem, 7},  {1, 0, 3, 3, nodeItem, 3},
        {1, 1, 3, 3, attractor, 1}, {1, 1, 3, 3, plain, 0},     {1, 1, 10, 3, nodeItem, 7}, {3, 1, 0, 3, nodeItem, 3},
    };
    for (const Case &c : cases) {
        // The lists belong to the document and outlast a case, so they are emptied before entries
        // are appended; otherwise the counts would add up from row to row.
        doc_.m_SelectionList.list.count = 0;
        doc_.m_ClipboardNodes.list.count = 0;
        for (int i = 0; i < c.selected; ++i)
            CvMarkup_ModifyKwList(&doc_.m_SelectionList.list, reinterpret_cast<uintptr_t>(nodeItem), 0, CV_KW_APPEND,
                                  "test");
        for (int i = 0; i < c.clipped; ++i)
            CvMarkup_ModifyKwList(&doc_.m_ClipboardNodes.list, static_cast<uintptr_t>(TaggingData::Data(data_.cat)), 0,
                                  CV_KW_APPEND, "test");
        doc_.m_nClipboardSource = c.source;
        EXPECT_EQ(GetPasteAbility(&doc_, c.mode, c.item), c.expected)
            << "selected " << c.selected << " clipped " << c.clipped << " source " << c.source << " mode " << c.mode;
    }
}

TEST_F(TreeItemFunctions, MarksGoToTheBitOfTheTreesSlotAndSlotZeroMarksNothing) {
    CTreeCtrl tree;
    const HTREEITEM root = tree.InsertItem(u"file");
    const HTREEITEM dog = tree.InsertItem(u"Dog", root);
    tree.SetItemData(dog, static_cast<DWORD_PTR>(TaggingData::Data(data_.dog)));
    const HTREEITEM owl = tree.InsertItem(u"Owl", dog);
    tree.SetItemData(owl, static_cast<DWORD_PTR>(TaggingData::Data(data_.owl)));
    perTreenode *dogNode = TaggingData::Node(data_.dog), *owlNode = TaggingData::Node(data_.owl);
    const std::uint32_t dogWas = dogNode->spare_flags, owlWas = owlNode->spare_flags;

    const struct {
        int slot;
        std::uint32_t bit;
    } cases[] = {{0, 0}, {1, 1u << 24}, {7, 1u << 30}, {8, 1u << 24}};
    // The expected bits fit 24 + (slot - 1) % 7: slot 1 gives bit 24, slot 7 gives bit 30, and
    // slot 8 wraps round to 24 again. Two slots seven apart therefore share a bit.
    for (const auto &c : cases) {
        // Marks are added to the word, so both words start at zero in each round; a bit from the
        // previous slot would spoil the exact comparison.
        dogNode->spare_flags = owlNode->spare_flags = 0;
        tree.m_treeSlot = c.slot;
        SetSubtreeMarkBit(&tree, dog);
        EXPECT_EQ(dogNode->spare_flags, c.bit) << "slot " << c.slot << ": the item itself";
        EXPECT_EQ(owlNode->spare_flags, c.bit) << "slot " << c.slot << ": its descendant";
    }
    dogNode->spare_flags = dogWas;
    owlNode->spare_flags = owlWas;
}

TEST_F(TreeItemFunctions, ACopyTakesTheDestinationsValueRecordsSlotItemsAndMarks) {
    CMetadataTreeCtrl &source = *metadataView_.GetTree(1);
    CMetadataTreeCtrl &dest = *metadataView_.GetTree(2);
    source.DeleteAllItems();
    dest.DeleteAllItems();
    // file / Dog / region 1 (a value item), and Cat as a bag parameter whose branch is copied two levels deep.
    for (int i = 0; i < 2; ++i) {
        // Each record is a separate allocation whose address becomes the list's key. The two
        // differ in position and in element 3, so a copy that mixed them up would fail the
        // comparison below.
        double *record = CvMarkup_CraftRectangleSubregion(100, 10 * i, 10, 50, 50, "test");
        record[3] = i;
        CvMarkup_ModifyKwList(&source.m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
    }
    const HTREEITEM root = source.InsertItem(u"file", 4, 5);
    const HTREEITEM dog = source.InsertItem(u"Dog", 7, 8, root);
    source.SetItemData(dog, static_cast<DWORD_PTR>(TaggingData::Data(data_.dog)));
    const HTREEITEM region = source.InsertItem(u"Region 1", dog);
    // The region and its record refer to each other: the item data is the record's address with
    // kRegionItemTag set, and the list's value at the same index is the item. Record 0 has no
    // item, which covers the case of a record without one.
    source.SetItemData(region, source.m_regionList.keys[1] | kRegionItemTag);
    source.m_regionList.values[1] = reinterpret_cast<uintptr_t>(region);
    const HTREEITEM cat = source.InsertItem(u"Cat", root);
    source.SetItemData(cat, static_cast<DWORD_PTR>(TaggingData::Data(data_.cat)));
    const HTREEITEM owl = source.InsertItem(u"Owl", cat);
    source.SetItemData(owl, static_cast<DWORD_PTR>(TaggingData::Data(data_.owl)));
    const HTREEITEM red = source.InsertItem(u"Red", owl);
    source.SetItemData(red, static_cast<DWORD_PTR>(TaggingData::Data(data_.red)));
    source.InsertItem(u"too deep", red);
    perTreenode *catNode = TaggingData::Node(data_.cat), *owlNode = TaggingData::Node(data_.owl);
    perTreenode *dogNode = TaggingData::Node(data_.dog);
    // Whole records are saved because the set-up and the copy between them touch types, slot items
    // and marks.
    const perTreenode catWas = *catNode, owlWas = *owlNode, dogWas = *dogNode;
    catNode->param_type = 1;
    catNode->bag_type = 2;
    // Index 2 is the destination tree's slot. Clearing it and the marks beforehand means that
    // whatever is found there afterwards was written by the copy.
    owlNode->tree_items[2] = nullptr;
    owlNode->spare_flags = dogNode->spare_flags = 0;

    CopyDoubleListsAndRefreshTree(&source, nullptr, &dest, nullptr);

    EXPECT_TRUE(dest.IsRedrawOn());
    ASSERT_EQ(dest.m_regionList.count, 2);
    for (int i = 0; i < 2; ++i) {
        const auto *from = reinterpret_cast<const double *>(source.m_regionList.keys[i]);
        const auto *to = reinterpret_cast<const double *>(dest.m_regionList.keys[i]);
        ASSERT_NE(to, nullptr);
        // Equal addresses would tie the destination to memory held by the source's list.
        EXPECT_NE(to, from) << "a record of its own";
        EXPECT_TRUE(std::equal(from, from + 8, to));
    }
    const HTREEITEM newRoot = dest.GetRootItem();
    ASSERT_NE(newRoot, nullptr);
    EXPECT_EQ(dest.GetItemText(newRoot), u"file");
    int image = 0, selected = 0;
    dest.GetItemImage(newRoot, image, selected);
    EXPECT_EQ(image, 4);
    EXPECT_EQ(selected, 5);
    const HTREEITEM newDog = dest.GetChildItem(newRoot);
    EXPECT_EQ(dogNode->tree_items[2], newDog);
    // Bit 25 is the mark of slot 2, so Dog is marked for the destination tree and not for the
    // source in slot 1.
    EXPECT_EQ(dogNode->spare_flags, 1u << 25);
    const HTREEITEM newRegion = dest.GetChildItem(newDog);
    ASSERT_NE(newRegion, nullptr);
    // The tagged address must be that of the destination's own record. Copying the item data
    // unchanged would leave the new item pointing into the source's list, and the back link in
    // values has to name the new item for the same reason.
    EXPECT_EQ(dest.GetItemData(newRegion), dest.m_regionList.keys[1] | kRegionItemTag);
    EXPECT_EQ(dest.m_regionList.values[1], reinterpret_cast<uintptr_t>(newRegion));
    // Cat is a bag parameter, so the copy goes down to Owl and Red, two levels below it. The item
    // under Red would be the third and stays behind.
    const HTREEITEM newCat = dest.GetNextSiblingItem(newDog);
    const HTREEITEM newOwl = dest.GetChildItem(newCat);
    const HTREEITEM newRed = dest.GetChildItem(newOwl);
    ASSERT_NE(newRed, nullptr) << "a bag's children and grandchildren come";
    EXPECT_EQ(dest.GetChildItem(newRed), nullptr) << "nothing deeper";
    EXPECT_EQ(owlNode->tree_items[2], nullptr) << "plain copies take no slot";
    EXPECT_EQ(owlNode->spare_flags, 0u) << "nor a mark";

    source.DeleteAllItems();
    dest.DeleteAllItems();
    *catNode = catWas;
    *owlNode = owlWas;
    *dogNode = dogWas;
}

// Matching nodes sit in four places: directly under the root, under an item without a node, under
// Animals from another namespace, and under Cat, which is made a parameter. Only the first and
// third are reached.
TEST_F(TreeItemFunctions, ANamespacesBranchesGoAndTheWalkEndsAtItemsWithoutNodes) {
    CMetadataTreeCtrl &tree = *metadataView_.GetTree(3);
    tree.DeleteAllItems();
    const HTREEITEM root = tree.InsertItem(u"file");
    const HTREEITEM colour = tree.InsertItem(u"Colour", root);
    tree.SetItemData(colour, static_cast<DWORD_PTR>(TaggingData::Data(data_.colour)));
    tree.InsertItem(u"shade", colour);
    const HTREEITEM group = tree.InsertItem(u"group", root);
    const HTREEITEM hidden = tree.InsertItem(u"Red", group);
    tree.SetItemData(hidden, static_cast<DWORD_PTR>(TaggingData::Data(data_.red)));
    const HTREEITEM animals = tree.InsertItem(u"Animals", root);
    tree.SetItemData(animals, static_cast<DWORD_PTR>(TaggingData::Data(data_.animals)));
    const HTREEITEM blue = tree.InsertItem(u"Blue", animals);
    tree.SetItemData(blue, static_cast<DWORD_PTR>(TaggingData::Data(data_.blue)));

    const HTREEITEM cat = tree.InsertItem(u"Cat", root);
    tree.SetItemData(cat, static_cast<DWORD_PTR>(TaggingData::Data(data_.cat)));
    const HTREEITEM valued = tree.InsertItem(u"Red", cat);
    tree.SetItemData(valued, static_cast<DWORD_PTR>(TaggingData::Data(data_.red)));
    perTreenode *catNode = TaggingData::Node(data_.cat);
    const std::uint8_t paramWas = catNode->param_type;
    // A parameter's children are its values, so the walk must not enter Cat even though Red below
    // it matches the namespace.
    catNode->param_type = 1;

    ClearMatchingSubtrees(&tree, root, data_.ref, FALSE);
    EXPECT_TRUE(tree.IsItem(colour)) << "unforced, the root without a node ends the walk";
    // Forcing carries the walk past the starting item only. The group item further down has no
    // node either and still stops it, which is why its Red survives.
    ClearMatchingSubtrees(&tree, root, data_.ref, TRUE);
    EXPECT_FALSE(tree.IsItem(colour));
    EXPECT_TRUE(tree.IsItem(hidden)) << "below an item without a node";
    EXPECT_FALSE(tree.IsItem(blue)) << "below another namespace's node";
    EXPECT_TRUE(tree.IsItem(animals));
    EXPECT_TRUE(tree.IsItem(valued)) << "below a parameter node";
    catNode->param_type = paramWas;
    tree.DeleteAllItems();
}

TEST_F(TreeItemFunctions, ModerationChangesTheClickedNodeOrTheWholeSelectionAndRefusesOthersNodes) {
    const auto nodes = Nodes();
    std::vector<std::uint32_t> was;
    for (perTreenode *n : nodes)
        was.push_back(n->node_flags);
    CTreeCtrl &tagSet = *data_.tagSet;
    perTreenode *dog = TaggingData::Node(data_.dog), *cat = TaggingData::Node(data_.cat);
    perTreenode *colour = TaggingData::Node(data_.colour);

    // After the document come the tree's source, whether ownership is checked, the action (1 sets,
    // 2 toggles) and the mask. Sources 5 and 0 are answered with -1; 1 is the TagSet tree.
    EXPECT_EQ(ChangeSelectedNodeFlags(&doc_, 5, TRUE, 2, 4), -1);
    EXPECT_EQ(ChangeSelectedNodeFlags(&doc_, 0, TRUE, 2, 4), -1);

    // An unselected clicked node alone: a toggle sets, a second clears.
    dog->node_flags &= ~4u;
    // Dog is the clicked item while only Cat is selected. A clicked item outside the selection is
    // changed alone, so Cat must keep its bit.
    tagSetView_.m_hCurrentItem = data_.setDog;
    tagSet.SetItemState(data_.setCat, TVIS_SELECTED, TVIS_SELECTED);
    EXPECT_EQ(ChangeSelectedNodeFlags(&doc_, 1, TRUE, 2, 4), 0);
    EXPECT_EQ(dog->node_flags & 4u, 4u);
    EXPECT_EQ(cat->node_flags & 4u, was[2] & 4u) << "the selection is not touched";
    EXPECT_EQ(ChangeSelectedNodeFlags(&doc_, 1, TRUE, 2, 4), 0);
    EXPECT_EQ(dog->node_flags & 4u, 0u);

    // A selection with another owner's node: refused before anything changes, unless unchecked.
    tagSet.SetItemState(data_.setDog, TVIS_SELECTED, TVIS_SELECTED);
    tagSet.SetItemState(data_.setColour, TVIS_SELECTED, TVIS_SELECTED);
    for (perTreenode *n : {dog, cat, colour})
        n->node_flags &= ~8u;
    // Dog is now part of the selection, so the call covers all three nodes. Colour's owner makes
    // it return -2, and Dog and Cat stay unchanged too, because ownership is checked for the whole
    // selection before the first write.
    EXPECT_EQ(ChangeSelectedNodeFlags(&doc_, 1, TRUE, 1, 8), -2);
    for (perTreenode *n : {dog, cat, colour})
        EXPECT_EQ(n->node_flags & 8u, 0u);
    EXPECT_EQ(doc_.m_nSelectionSource, 1);
    EXPECT_EQ(doc_.m_SelectionList.list.count, 3) << "the tree's selection was gathered";
    // With the check off, the same selection is changed in full, Colour included.
    EXPECT_EQ(ChangeSelectedNodeFlags(&doc_, 1, FALSE, 1, 8), 0);
    for (perTreenode *n : {dog, cat, colour})
        EXPECT_EQ(n->node_flags & 8u, 8u);
    // With the clicked node read-only, a toggle clears the mask on every selected node.
    dog->node_flags |= 4u;
    // The previous call left bit 8 set on all three, so each zero below is a real change.
    EXPECT_EQ(ChangeSelectedNodeFlags(&doc_, 1, FALSE, 2, 8), 0);
    for (perTreenode *n : {dog, cat, colour})
        EXPECT_EQ(n->node_flags & 8u, 0u);

    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->node_flags = was[i];
}

TEST_F(TreeItemFunctions, ADropOnTheTagSetTreeRedrawsTheTapExpandsAndRevealsRememberedNodes) {
    CTabView tap;
    doc_.m_pTabView = &tap;
    CTreeCtrl &tagSet = *data_.tagSet;
    // Both branches are folded first, so that the expanded states checked later can only come from
    // FinishTreeDrop.
    tagSet.Expand(data_.setBirds, TVE_COLLAPSE);
    tagSet.Expand(data_.setPlaces, TVE_COLLAPSE);
    tagSetView_.m_pRememberedA = TaggingData::Node(data_.paris);
    tagSetView_.m_nRememberedKindA = 3;
    // The All Tags pane remembered Paris at its top, below a folded item.
    CTreeCtrl &allTags = allTagsView_.m_tree;
    const HTREEITEM places = allTags.InsertItem(u"Places");
    const HTREEITEM paris = allTags.InsertItem(TVIF_TEXT | TVIF_PARAM, u"Paris", 0, 0, 0, 0,
                                               TaggingData::Data(data_.paris), places, TVI_LAST);
    // The item and the node are linked in both directions: the item data names Paris, and the node
    // names its item in the All Tags tree.
    TaggingData::Node(data_.paris)->all_tags_item = paris;
    allTagsView_.m_savedTopData = static_cast<DWORD_PTR>(TaggingData::Data(data_.paris));
    allTagsView_.m_savedTopTree = 3;
    // The tree recorded here decides what the finish does; the second half of the test changes
    // only this and the dropped node.
    doc_.m_Drop.pDropTree = &tagSet;
    // The TAP's layout marks the document's tab table drawn.
    doc_.m_TapTabs.bDrawn = FALSE;
    FinishTreeDrop(&doc_, TaggingData::Node(data_.birds));
    EXPECT_TRUE(tagSet.GetItemState(data_.setBirds, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(doc_.m_TapTabs.bDrawn) << "the TAP was laid out again";
    EXPECT_TRUE(tagSet.GetItemState(data_.setPlaces, TVIS_EXPANDED) & TVIS_EXPANDED) << "Paris is shown again";
    EXPECT_TRUE(allTags.GetItemState(places, TVIS_EXPANDED) & TVIS_EXPANDED) << "All Tags shows Paris again";
    // The item goes away with allTagsView_, while the node record is shared, so the link must not
    // be left behind.
    TaggingData::Node(data_.paris)->all_tags_item = nullptr;

    // Onto the All Tags tree, a node without an item there redraws nothing.
    doc_.m_TapTabs.bDrawn = FALSE;
    doc_.m_Drop.pDropTree = &allTagsView_.m_tree;
    FinishTreeDrop(&doc_, TaggingData::Node(data_.fox));
    EXPECT_FALSE(doc_.m_TapTabs.bDrawn);
}

// A languages keyword of its own: en (not a language itself) with the regions GB and the
// pseudo-language CV, and de.
std::uint32_t ReadLanguages() {
    const std::string base = CV_VOCABULARY_BASE;
    // Nesting works through the inner argument: an element built earlier is passed as text and
    // placed before the closing tag.
    const auto element = [](const char *name, const char *type, const std::string &inner = {}) {
        return std::string("<cv:element cv:element_name='") + name + "' cvncs:index='0' cvncs:buttontype='" + type +
               "'><cv:friendly_name><cv:friendly_name_text cv:lang='en'>" + name +
               "</cv:friendly_name_text></cv:friendly_name>" + inner + "</cv:element>";
    };
    char uri[300] = {};
    EXPECT_EQ(CvMarkup_MakeUri("username", "langs", 1, 0, uri, sizeof uri, 0), 0);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + base +
                       "/c/v/in/cvinc/cv_01_001.cvtv' xmlns:cvncs='" + base +
                       "/c/v/in/cvinc/cvncs_01_001.cvtv'>\n<cv:namespace cv:prefix='langs' cv:uri='" + uri +
                       "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>" +
                       element("languages", "bypassed_collection",
                               element("en", "bypassed_collection", element("GB", "button") + element("CV", "button")) +
                                   element("de", "button")) +
                       "</cv:namespace>\n</xml>\n";
    CV_ERROR_STRUCT_T errors{};
    const std::int32_t read = CvDbE_ProcessXMLString(
        text.data(), nullptr, nullptr, 0, TaggingData::kVocabularyDocument, u"langs.cvtv", 0, 0, 0, &errors, nullptr, 0,
        0, 0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    CvDbu_FreeErrorList(&errors);
    EXPECT_GT(read, 0);
    // The search starts at the root of this test's own URI, so a languages keyword in another
    // vocabulary is not picked up.
    return CvDbE_LookUpKeyword("languages", CvDbs_GetRoot(uri), 0, 0, 1);
}

TEST_F(TreeItemFunctions, TheLanguageComboListsLanguagesButNeverThePseudoLanguage) {
    const std::uint32_t languages = ReadLanguages();
    ASSERT_NE(languages, 0u);
    const std::uint32_t en = CvDbE_LookUpKeyword("en", languages, 0, 0, 1);
    const std::uint32_t de = CvDbE_LookUpKeyword("de", languages, 0, 0, 1);
    ASSERT_NE(en, 0u);
    ASSERT_NE(de, 0u);
    // The pseudo-language has to exist in the catalogue, or its absence from the combo would prove
    // nothing.
    ASSERT_NE(CvDbE_LookUpKeyword("CV", en, 0, 0, 1), 0u);

    CComboBox combo;
    // The stale entry shows that filling empties the combo first: with it, the count below would
    // be 4.
    combo.AddString(u"left over");
    std::uint32_t chosen = 99;
    FillLanguageCombo(languages, &combo, "de", &chosen, FALSE, "en", TRUE);
    std::vector<std::u16string> texts;
    for (int i = 0; i < combo.GetCount(); ++i) {
        std::u16string text;
        combo.GetLBText(i, text);
        texts.push_back(text);
    }
    // en is a bypassed collection, so it gives way to its regions, of which GB is listed and CV is
    // left out. Together with de and the No Localization entry that makes three.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], u"GB");
    EXPECT_EQ(texts[1], u"de");
    EXPECT_EQ(texts[2], std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "Messages/General/Languages/No Localization")));
    EXPECT_EQ(chosen, de);
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(combo.GetItemData(1), de);
    EXPECT_EQ(combo.GetItemData(2), 0u) << "No Localization";

    // No code: No Localization is chosen, and no language is taken.
    FillLanguageCombo(languages, &combo, "", &chosen, FALSE, "en", TRUE);
    // chosen still held de from the first call, so the 0 shows that it is overwritten when no
    // language applies.
    EXPECT_EQ(chosen, 0u);
    EXPECT_EQ(combo.GetCurSel(), 2);
    // An unknown code with select-first takes the first language.
    FillLanguageCombo(languages, &combo, "xx", &chosen, TRUE, "en", FALSE);
    // The last argument is FALSE here, so the No Localization entry is missing and only GB and de
    // remain. The unknown code matches neither, and select-first falls back to index 0.
    EXPECT_EQ(combo.GetCount(), 2);
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_EQ(chosen, static_cast<std::uint32_t>(combo.GetItemData(0)));
    EXPECT_NE(chosen, 0u);
}

} // namespace
