// Making new tabs and keywords from a tree control.
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/undo.h"
#include "cvstore/uri_info.h"
#include "store_fixture.h"

#include <string>

namespace {

using cvstore::g_kw;
using cvtest::MakeNode;

// Runs CvDb_MakeNewNode against two tree controls over a fresh store and reads the outcome back
// from the items. Show puts an existing keyword into the all-tags tree so that it can serve as a
// parent, Make creates a node below such an item, and RecordOf turns the resulting item into its
// perTreenode record. The item data is the link between control and store, so a parent item needs
// its data set before anything is made under it.
class NewNode : public cvtest::StoreTest {
protected:
    // The base set-up has to come first because MakeNode needs the store. The changed flag is
    // cleared last, so a test that expects 0 or 1 sees only what its own calls did.
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
        rootItem = Show(root, nullptr);
        tree.m_treeKind = CV_TREE_ALL_TAGS;
        CvDb_ResetWasActiveTreeChanged();
    }

    // Links both ways: the item data holds the record's address and the record's all_tags_item
    // holds the item. A null parent gives a top-level item. Since all_tags_item is always
    // overwritten, this suits only items of the all-tags tree, and a second call for one keyword
    // leaves the record pointing at the newer item.
    HTREEITEM Show(uint32_t k, HTREEITEM parent) {
        HTREEITEM item =
            tree.InsertItem(cvplat::Utf8ToUtf16(CvDbE_GetKeywordName(k)).c_str(), parent ? parent : TVI_ROOT);
        tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(k)));
        CvDbu_GetTS(k)->all_tags_item = item;
        return item;
    }

    // The node is always made in `tree`, even when `kind` names another tree, which lets a test
    // ask for the active kind without an active item. A null `name` asks for a placeholder name.
    // The buffer must be writable, since a long name is cut in place.
    HTREEITEM Make(HTREEITEM parent, char16_t *name, int type, int kind = CV_TREE_ALL_TAGS,
                   HTREEITEM existing = nullptr) {
        return CvDb_MakeNewNode(&tree, parent, 0, 0, name, existing, type, kind, &tree, &activeTree, 0, TVI_LAST, "en",
                                nullptr, nullptr, nullptr, "user", nullptr);
    }

    // Valid only for items whose data is a record address. Placeholder items carry -1 and the
    // anchor item its own marker, and neither may be dereferenced.
    static perTreenode *RecordOf(CTreeCtrl &t, HTREEITEM item) {
        return reinterpret_cast<perTreenode *>(t.GetItemData(item));
    }

    // Walks keyword, "friendly_name", "en", then the child whose own name is the text. A lookup
    // that gives 0 stops the walk, and the result is then an empty string.
    std::string FriendlyName(uint32_t k) const {
        const uint32_t property = CvDbE_LookUpKeyword("friendly_name", k, 0, 0, 2);
        const uint32_t language = property ? CvDbE_LookUpKeyword("en", property, 0, 0, 2) : 0;
        const uint32_t text = language ? CvDbu_LookupKeywordChilds(language) : 0;
        return text ? CvDbE_GetKeywordName(text) : "";
    }

    CTreeCtrl tree;
    CTreeCtrl activeTree;
    uint32_t root = 0;
    HTREEITEM rootItem = nullptr;
};

TEST_F(NewNode, ItemCarriesTheNewRecord) {
    char16_t name[] = u"Sunset";
    HTREEITEM item = Make(rootItem, name, CV_NT_BUTTON);
    ASSERT_NE(item, nullptr);
    perTreenode *r = RecordOf(tree, item);
    ASSERT_NE(r, nullptr);
    // The item data must be the bare record address: with 8-byte alignment the three low bits are
    // clear.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r) & 7, 0u);
    // The store's record for this keyword is the very object the item points to, not a copy, so a
    // change through either is seen by both.
    EXPECT_EQ(CvDbu_GetTS(r->keyword), r);
    EXPECT_STREQ(CvDbE_GetKeywordName(r->keyword), "Sunset");
    EXPECT_EQ(CvDbu_GetParentKW(r->keyword), root);
    EXPECT_EQ(r->root, root);
    EXPECT_EQ(r->node_type, CV_NT_BUTTON);
    EXPECT_EQ(r->initial_node_type, CV_NT_BUTTON);
    // Masking first and comparing with the same mask demands both bits while ignoring the other
    // flags.
    EXPECT_EQ(r->display_flags & (CV_DF_CREATED | CV_DF_NEW_BY_USER), CV_DF_CREATED | CV_DF_NEW_BY_USER);
    EXPECT_EQ(r->node_flags2 & (CV_NF2_MADE_NODE | CV_NF2_MADE_NODE_2), CV_NF2_MADE_NODE | CV_NF2_MADE_NODE_2);
    EXPECT_NE(r->creation_time, 0u);
    EXPECT_EQ(r->all_tags_item, item);
    EXPECT_EQ(tree.GetParentItem(item), rootItem);
    EXPECT_EQ(tree.GetItemText(item), u"Sunset");
    EXPECT_TRUE(tree.GetItemState(rootItem, TVIS_EXPANDED) & TVIS_EXPANDED);
    int image = 0, selected = 0;
    tree.GetItemImage(item, image, selected);
    EXPECT_EQ(image, CV_NT_BUTTON);
    EXPECT_EQ(FriendlyName(r->keyword), "Sunset");
    EXPECT_EQ(tree.GetEditItem(), nullptr); // a named node is not put into label editing
    EXPECT_EQ(CvDb_WasActiveTreeChanged(), 0);

    // The list of new keywords holds the keyword as key and its root as value, so the lookup
    // returns the root. The test frees the list it had filled.
    CV_KWLIST_STRUCT_T made{};
    CvDbE_GetNewKeywordList(&made);
    EXPECT_EQ(CvMarkup_ModifyKwList(&made, r->keyword, 0, CV_KW_LOOKUP, "test"), static_cast<intptr_t>(root));
    CvMarkup_FreeKwList(&made);
}

// Tabs and keywords draw on one counter. If the first node is NewKeyword7, NewKeyword8 is then
// occupied by hand, the second node becomes NewKeyword9 and the tab NewTab10. The test reads the
// first number instead of assuming it, as the counter may already have moved.
TEST_F(NewNode, PlaceholderNamesSkipTakenNumbersAndTheCounterOnlyGrows) {
    HTREEITEM first = Make(rootItem, nullptr, CV_NT_BUTTON);
    ASSERT_NE(first, nullptr);
    const std::string firstName = CvDbE_GetKeywordName(RecordOf(tree, first)->keyword);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The prefix has 10 characters, which is why the number is read from offset 10.
    ASSERT_EQ(firstName.rfind("NewKeyword", 0), 0u) << firstName;
    const int n = std::stoi(firstName.substr(10));
    EXPECT_EQ(tree.GetEditItem(), first); // an unnamed node goes straight into label editing
    tree.EndEditLabel(nullptr);

    // The next number is taken already: it is skipped, and used up.
    MakeNode(("NewKeyword" + std::to_string(n + 1)).c_str(), root, CV_NT_BUTTON);
    HTREEITEM second = Make(rootItem, nullptr, CV_NT_BUTTON);
    EXPECT_STREQ(CvDbE_GetKeywordName(RecordOf(tree, second)->keyword), ("NewKeyword" + std::to_string(n + 2)).c_str());
    tree.EndEditLabel(nullptr);
    HTREEITEM tab = Make(rootItem, nullptr, CV_NT_TAB);
    EXPECT_STREQ(CvDbE_GetKeywordName(RecordOf(tree, tab)->keyword), ("NewTab" + std::to_string(n + 3)).c_str());
    EXPECT_EQ(tree.GetItemText(tab), cvplat::Utf8ToUtf16("NewTab" + std::to_string(n + 3)));
    tree.EndEditLabel(nullptr);
}

TEST_F(NewNode, LongNameIsCutTo64Characters) {
    std::u16string seventy;
    for (int i = 0; i < 70; ++i)
        seventy.push_back(static_cast<char16_t>(u'a' + i % 26));
    // The call writes into the string's own buffer. The string object still reports 70 characters
    // afterwards, so the cut shows only as a terminator at index 64, and the first 64 characters
    // remain usable as the expected value. They are all ASCII, so 64 characters are also 64 bytes
    // of UTF-8.
    HTREEITEM item = Make(rootItem, seventy.data(), CV_NT_BUTTON);
    ASSERT_NE(item, nullptr);
    const std::string name = CvDbE_GetKeywordName(RecordOf(tree, item)->keyword);
    EXPECT_EQ(name.size(), 64u);
    EXPECT_EQ(cvplat::Utf8ToUtf16(name), seventy.substr(0, 64));
    EXPECT_EQ(seventy.c_str()[64], u'\0'); // the caller's buffer is cut too
    EXPECT_EQ(tree.GetItemText(item).size(), 64u);
}

TEST_F(NewNode, TakenNameGivesTheExistingItemOrNothing) {
    char16_t name[] = u"Taken";
    HTREEITEM item = Make(rootItem, name, CV_NT_BUTTON);
    ASSERT_NE(item, nullptr);
    // Both counts are taken after the first node exists, so they prove that none of the three
    // repeated calls adds an item or a keyword.
    const UINT before = tree.GetCount();
    const uint32_t count = g_kw.count;
    // The kind selects which item of the existing keyword is returned: the all-tags item here,
    // none for the active tree, and none for kind 0.
    EXPECT_EQ(Make(rootItem, name, CV_NT_BUTTON), item);
    EXPECT_EQ(Make(rootItem, name, CV_NT_BUTTON, CV_TREE_ACTIVE), nullptr); // it has no active-tree item
    EXPECT_EQ(Make(rootItem, name, CV_NT_BUTTON, 0), nullptr);
    EXPECT_EQ(tree.GetCount(), before);
    EXPECT_EQ(g_kw.count, count);
}

TEST_F(NewNode, ChoiceParameterTurnsTabsIntoPointersAndMarksButtons) {
    struct Case {
        int data_type;
        int type;
        int expected_type;
        bool choice_item;
    } cases[] = {
        {17, CV_NT_TAB, CV_NT_POINTER, false},           {17, CV_NT_BUTTONTAB, CV_NT_POINTER, false},
        {17, CV_NT_BUTTON, CV_NT_BUTTON, true},          {2, CV_NT_BUTTON, CV_NT_BUTTON, true},
        {14, CV_NT_BUTTON, CV_NT_BUTTON, true},          {4, CV_NT_BUTTON, CV_NT_BUTTON, true},
        {17, CV_NT_PARAM_NODE, CV_NT_PARAM_NODE, false},
    };
    int i = 0;
    for (const Case &c : cases) {
        // Each case gets its own parent, because repeating the name under one parent would return
        // the earlier item instead of making a node of the case's type.
        const uint32_t choice = MakeNode(("choice" + std::to_string(i++)).c_str(), root, CV_NT_BUTTON);
        CvDbu_GetTS(choice)->param_type = 12;
        CvDbu_GetTS(choice)->data_type = static_cast<uint8_t>(c.data_type);
        CvDbu_GetTS(choice)->code = 5;
        HTREEITEM choiceItem = Show(choice, rootItem);
        char16_t name[] = u"Choice 1";
        HTREEITEM item = Make(choiceItem, name, c.type);
        ASSERT_NE(item, nullptr);
        const perTreenode *r = RecordOf(tree, item);
        EXPECT_EQ(r->node_type, c.expected_type) << c.type;
        EXPECT_EQ(r->initial_node_type, c.expected_type);
        // The masked flag is compared with 0 to get a bool that can be matched with the table.
        EXPECT_EQ((r->node_flags & CV_NF_CHOICE_ITEM) != 0, c.choice_item) << c.type;
        // Every node made under a parameter is named after its keyword, whatever the data type.
        EXPECT_STREQ(r->node_name, "Choice_1") << c.data_type;
        EXPECT_EQ(CvDbu_GetParentKW(r->keyword), choice);
    }
}

// A parent's compartment 3 passes to a button, while 2 becomes 0 for buttons and tabs. Parameter
// nodes and icon folders take 2 unchanged.
TEST_F(NewNode, CompartmentComesFromTheParentAndTagsKeepOnlyXmp) {
    struct Case {
        uint8_t parent_compartment;
        int type;
        int expected;
    } cases[] = {
        {3, CV_NT_BUTTON, 3},     {2, CV_NT_BUTTON, 0},     {2, CV_NT_TAB, 0},         {0, CV_NT_BUTTON, 0},
        {3, CV_NT_PARAM_NODE, 3}, {2, CV_NT_PARAM_NODE, 2}, {2, CV_NT_ICON_FOLDER, 2},
    };
    int i = 0;
    for (const Case &c : cases) {
        const uint32_t parent = MakeNode(("holder" + std::to_string(i++)).c_str(), root, CV_NT_TAB);
        CvDbu_GetTS(parent)->compartment = c.parent_compartment;
        char16_t name[] = u"Child";
        HTREEITEM item = Make(Show(parent, rootItem), name, c.type);
        ASSERT_NE(item, nullptr);
        // The uint8_t is widened to int because a stream would print it as a character.
        EXPECT_EQ(RecordOf(tree, item)->compartment, c.expected) << int{c.parent_compartment} << " " << c.type;
    }
}

TEST_F(NewNode, KeywordOutsideAnyNamespaceGoesUnderTheAttractor) {
    const uint32_t folder = MakeNode("keywords_without_namespace", 0, CV_NT_ICON_FOLDER, 0);
    CvDbE_GetAttractorList(CV_ATTRACTOR_NO_NAMESPACE)->keyword = folder;
    const uint32_t loose = MakeNode("loose", 0, CV_NT_BUTTON, 0);
    // With no root the parent belongs to no namespace, which is what sends the new button's
    // keyword to the attractor's folder.
    CvDbu_GetTS(loose)->root = 0;
    HTREEITEM looseItem = Show(loose, nullptr);

    char16_t name[] = u"Stray";
    HTREEITEM item = Make(looseItem, name, CV_NT_BUTTON);
    ASSERT_NE(item, nullptr);
    const perTreenode *r = RecordOf(tree, item);
    EXPECT_EQ(CvDbu_GetParentKW(r->keyword), folder);
    // The folder has no parent, so it is itself the root of what lands in it.
    EXPECT_EQ(r->root, folder);
    // A pointer stays where it was made.
    char16_t pointerName[] = u"Pointer";
    HTREEITEM pointer = Make(looseItem, pointerName, CV_NT_POINTER);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(CvDbu_GetParentKW(RecordOf(tree, pointer)->keyword), loose);
    // Undoes the registration above, so that the attractor no longer names this test's folder.
    CvDbE_GetAttractorList(CV_ATTRACTOR_NO_NAMESPACE)->keyword = 0;
}

TEST_F(NewNode, CreationGuidanceIsInheritedFromTheNearestTab) {
    const uint32_t tab = MakeNode("guided", root, CV_NT_TAB);
    CvDbu_GetTS(tab)->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
    // The folder does not get the flag itself, so guidance on the child must come from the tab one
    // level further up. The keyword still belongs to the folder.
    const uint32_t folder = MakeNode("inner", tab, CV_NT_ICON_FOLDER);
    HTREEITEM folderItem = Show(folder, Show(tab, rootItem));
    char16_t name[] = u"Guided child";
    HTREEITEM item = Make(folderItem, name, CV_NT_BUTTON);
    ASSERT_NE(item, nullptr);
    const perTreenode *r = RecordOf(tree, item);
    EXPECT_TRUE(r->node_flags2 & CV_NF2_CREATION_GUIDANCE);
    EXPECT_EQ(CvDbu_GetParentKW(r->keyword), folder);
}

TEST_F(NewNode, ActiveTreeNodeRaisesTheFlagAndReusesAnItem) {
    // The active tree's items are set up by hand because Show would record them as all-tags items.
    HTREEITEM activeRoot = activeTree.InsertItem(u"vocab");
    activeTree.SetItemData(activeRoot, reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(root)));
    HTREEITEM placeholder = activeTree.InsertItem(u"", activeRoot);
    // Data of -1 marks an item without a record. Passing it as the existing item makes the call
    // fill it in rather than insert another, so the same handle comes back.
    activeTree.SetItemData(placeholder, static_cast<DWORD_PTR>(-1));

    char16_t name[] = u"Reused";
    HTREEITEM item =
        CvDb_MakeNewNode(&activeTree, activeRoot, 0, 0, name, placeholder, CV_NT_BUTTON, CV_TREE_ACTIVE, &tree,
                         &activeTree, 0, TVI_LAST, "en", nullptr, nullptr, nullptr, "user", nullptr);
    EXPECT_EQ(item, placeholder);
    EXPECT_EQ(CvDb_WasActiveTreeChanged(), 1);
    const perTreenode *r = RecordOf(activeTree, item);
    // Checks that the marker was replaced before the record is dereferenced.
    ASSERT_NE(reinterpret_cast<intptr_t>(r), -1);
    EXPECT_EQ(r->active_tree_item, item);
    EXPECT_EQ(r->active_tree_state, -1);
    EXPECT_EQ(r->node_type, CV_NT_BUTTON);
    EXPECT_EQ(activeTree.GetItemText(item), u"Reused");
    int image = 0, selected = 0;
    activeTree.GetItemImage(item, image, selected);
    EXPECT_EQ(image, CV_NT_BUTTON);
    CvDb_ResetWasActiveTreeChanged();
    EXPECT_EQ(CvDb_WasActiveTreeChanged(), 0);
}

TEST_F(NewNode, AnchorItemStandsForTheAnchorKeyword) {
    HTREEITEM anchor = tree.InsertItem(u"anchor");
    tree.SetItemData(anchor, static_cast<DWORD_PTR>(CV_ANCHOR_ITEM_DATA));
    char16_t name[] = u"Anchored";
    // The anchor item holds a marker instead of a record address, so the parent keyword has to
    // come from the fourth argument, here root. Make passes 0 there, which is why it is not used
    // for this call.
    HTREEITEM item = CvDb_MakeNewNode(&tree, anchor, 0, root, name, nullptr, CV_NT_BUTTON, CV_TREE_ALL_TAGS, &tree,
                                      &activeTree, 0, TVI_LAST, "en", nullptr, nullptr, nullptr, "user", nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(CvDbu_GetParentKW(RecordOf(tree, item)->keyword), root);
    EXPECT_EQ(tree.GetParentItem(item), anchor);
    // Without a record or the anchor there is no parent to make the node under.
    HTREEITEM bare = tree.InsertItem(u"bare");
    EXPECT_EQ(Make(bare, name, CV_NT_BUTTON), nullptr);
}

// The keyword's place and the item's place can differ: the new keyword goes into a module owned by
// the user below Places, while the all-tags item stays directly under Places.
TEST_F(NewNode, WorkInAnotherUsersVocabularyGoesIntoTheOwnModule) {
    char uri[300] = {};
    ASSERT_EQ(CvMarkup_MakeUri("cv", "vocab", 1, 1, uri, sizeof uri, 0), 0);
    // Binding root to a URI made for "cv" while the base list is made for a different user is what
    // makes the vocabulary someone else's.
    cvtest::BindUri(root, uri);
    CV_KWLIST_STRUCT_T bases{};
    CvMarkup_MakeUriBase("bob", &bases, 0);
    CV_KWLIST_STRUCT_T undo{};
    int32_t position = 0;
    const uint32_t places = MakeNode("Places", root, CV_NT_TAB);
    const HTREEITEM placesItem = Show(places, rootItem);
    HTREEITEM activePlaces = activeTree.InsertItem(u"Places");
    // Both trees' Places items share one record, so a node made from either starts from the same
    // keyword.
    activeTree.SetItemData(activePlaces, reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(places)));

    // In the all-tags tree the item goes where the user made it; the keyword into the user's module.
    char16_t lyon[] = u"Lyon";
    const HTREEITEM lyonItem =
        CvDb_MakeNewNode(&tree, placesItem, 0, 0, lyon, nullptr, CV_NT_BUTTON, CV_TREE_ALL_TAGS, &tree, &activeTree, 0,
                         TVI_LAST, "en", &bases, &undo, &position, "bob", nullptr);
    ASSERT_NE(lyonItem, nullptr);
    EXPECT_EQ(tree.GetParentItem(lyonItem), placesItem);
    const uint32_t module = CvDbE_GetOwnedModule(places, &bases, 0, nullptr);
    ASSERT_NE(module, 0u);
    EXPECT_EQ(CvDbu_GetParentKW(module), places);
    EXPECT_EQ(CvDbu_GetParentKW(RecordOf(tree, lyonItem)->keyword), module);

    // In the active tree the module's drawing in the all-tags tree is made again and shows the new keyword.
    Show(module, placesItem);
    char16_t nice[] = u"Nice";
    const HTREEITEM niceItem =
        CvDb_MakeNewNode(&activeTree, activePlaces, 0, 0, nice, nullptr, CV_NT_BUTTON, CV_TREE_ACTIVE, &tree,
                         &activeTree, 0, TVI_LAST, "en", &bases, &undo, &position, "bob", nullptr);
    ASSERT_NE(niceItem, nullptr);
    const perTreenode *niceRecord = RecordOf(activeTree, niceItem);
    EXPECT_EQ(CvDbu_GetParentKW(niceRecord->keyword), module);
    ASSERT_NE(niceRecord->all_tags_item, nullptr);
    // The module's item is read from its record again, because redrawing may have replaced the one
    // Show created.
    EXPECT_EQ(tree.GetParentItem(niceRecord->all_tags_item), CvDbu_GetTS(module)->all_tags_item);
    EXPECT_EQ(tree.GetItemText(niceRecord->all_tags_item), u"Nice");

    int modules_made = 0;
    // Keys of this list are addresses only where the value is CV_UNDO_ITEM, so the value is tested
    // before the key is cast.
    for (int32_t i = 0; i < undo.count; ++i)
        if (undo.values[i] == CV_UNDO_ITEM &&
            reinterpret_cast<const CV_UNDO_ITEM_T *>(undo.keys[i])->item_kind == CV_UNDO_OWNED_MODULE)
            ++modules_made;
    EXPECT_EQ(modules_made, 1) << "the second keyword finds the module the first one made";

    // The undo entries are released while the list still holds their addresses, and only then the
    // list itself.
    CvDbE_FreeUndoSwathe(0, &undo);
    CvMarkup_FreeKwList(&undo);
    CvMarkup_FreeKwAllocList(&bases);
}

} // namespace
