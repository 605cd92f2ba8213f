// Creation-guidance nodes made on request, and the text typed into tree labels.
#include "cvplatform/tree_ctrl.h"
#include "cvstore/guidance.h"
#include "store_fixture.h"

#include <string>

namespace {

using cvtest::MakeNode;

// Walks the sibling chain that starts at the parent's first child, comparing names exactly. It
// sees direct children and nothing deeper, and 0 both ends the chain and reports that no child
// matched.
uint32_t Child(uint32_t parent, const char *name) {
    for (uint32_t x = cvstore::g_kw.childs[parent]; x != 0; x = cvstore::g_kw.siblings[x])
        if (cvstore::NameOf(x) == name)
            return x;
    return 0;
}

// Copies the text and frees the returned buffer, which belongs to the caller. A missing text comes
// back as an empty string, so the two cannot be told apart here.
std::u16string Text(uint32_t k, const char *language, const char *property = "friendly_name") {
    char16_t *text = CvDbE_GetFriendlyString(k, language, 1, "test", nullptr, 0, property);
    std::u16string copy = text ? text : u"";
    CvMarkupFree(text);
    return copy;
}

class GuidanceTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeNode("people", 0, CV_NT_ROOT, 0);
        tab = MakeNode("People", root, CV_NT_TAB);
    }
    uint32_t root = 0;
    uint32_t tab = 0;
};

TEST_F(GuidanceTest, GuidanceNodeIsNamedAfterTheBaseName) {
    const uint32_t person = MakeNode("Person", tab, CV_NT_BUTTON);
    perTreenode *r = CvDbu_GetTS(person);
    const uint32_t before = cvstore::g_kw.count;
    // With 1 as last argument the call only reports what it would do: the result is the same as
    // for a real creation, but the keyword count stays put.
    EXPECT_EQ(CvDbE_MakeNewCreationGuidanceNode(r, 0, 0, 1), CV_GUIDANCE_MADE);
    EXPECT_EQ(cvstore::g_kw.count, before);

    EXPECT_EQ(CvDbE_MakeNewCreationGuidanceNode(r, 0, 0, 0), CV_GUIDANCE_MADE);
    // Numbering starts at 2, and the new node is a child of the node it gives guidance for.
    const uint32_t g = Child(person, "Person_2");
    ASSERT_NE(g, 0u);
    const perTreenode *made = CvDbu_GetTS(g);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->node_flags2, CV_NF2_CREATION_GUIDANCE | CV_NF2_MADE_NODE);
    EXPECT_EQ(made->node_type, CV_NT_POINTER);
    EXPECT_EQ(made->initial_node_type, CV_NT_POINTER);
    // The root is the top of the tree, not the tab or the parent node.
    EXPECT_EQ(made->root, root);
    EXPECT_EQ(made->keyword, g);
    EXPECT_NE(made->creation_time, 0u);
    EXPECT_EQ(made->destination_word, 1);
    EXPECT_EQ(made->equivalence_link, 0u);

    // The guidance now applies: no second one, with or without the check-only flag.
    EXPECT_EQ(CvDbE_MakeNewCreationGuidanceNode(r, 0, 0, 1), CV_GUIDANCE_EXISTS);
    EXPECT_EQ(CvDbE_MakeNewCreationGuidanceNode(r, 0, 0, 0), CV_GUIDANCE_EXISTS);

    // The text is set through the parent's record but lands on the guidance node below it, as its
    // help string.
    CvDbE_MakeNewCreationGuidance(r, u"Give each person a birthday", 0, 0, "en");
    EXPECT_EQ(Text(g, "en", "help_string"), u"Give each person a birthday");
}

TEST_F(GuidanceTest, TakenNamesMoveToTheNextNumber) {
    const uint32_t person = MakeNode("Person", tab, CV_NT_BUTTON);
    // This node has the first candidate name but not the guidance flag. It therefore blocks the
    // name without counting as guidance that already exists, and the search moves on to 3.
    MakeNode("Person_2", person, CV_NT_BUTTON);
    EXPECT_EQ(CvDbE_MakeNewCreationGuidanceNode(CvDbu_GetTS(person), 0, 0, 0), CV_GUIDANCE_MADE);
    ASSERT_NE(Child(person, "Person_3"), 0u);
    EXPECT_TRUE(CvDbu_GetTS(Child(person, "Person_3"))->node_flags2 & CV_NF2_CREATION_GUIDANCE);
    EXPECT_FALSE(CvDbu_GetTS(Child(person, "Person_2"))->node_flags2 & CV_NF2_CREATION_GUIDANCE);
}

TEST_F(GuidanceTest, BaseNameDropsThePrefixAndTheLastUnderscorePart) {
    // Without the prefix the name is "Family_member", without its last part "Family", and the
    // first free number makes it "Family_2".
    const uint32_t a = MakeNode("creation_guidance_Family_member", tab, CV_NT_BUTTON);
    EXPECT_EQ(CvDbE_MakeNewCreationGuidanceNode(CvDbu_GetTS(a), 0, 0, 0), CV_GUIDANCE_MADE);
    EXPECT_NE(Child(a, "Family_2"), 0u);
}

TEST_F(GuidanceTest, ContentNodesCheckNamesAtTheHighestContentAncestor) {
    // tab > Places (content) > City (content): names are checked under Places, the node goes under City.
    const uint32_t places = MakeNode("Places", tab, CV_NT_PARAM_NODE);
    const uint32_t city = MakeNode("City", places, CV_NT_PARAM_NODE);
    // "City_2" is taken under Places and not under City. Checking the names under City would have
    // chosen "City_2" again.
    MakeNode("City_2", places, CV_NT_PARAM_NODE);
    EXPECT_EQ(CvDbE_MakeNewCreationGuidanceNode(CvDbu_GetTS(city), 0, 0, 0), CV_GUIDANCE_MADE);
    EXPECT_NE(Child(city, "City_3"), 0u);
    EXPECT_EQ(Child(places, "City_3"), 0u);

    // A guidance node of the chosen name at the place: result 2, nothing made.
    const uint32_t town = MakeNode("Town", places, CV_NT_PARAM_NODE);
    const uint32_t guidance = MakeNode("Town_2", places, CV_NT_POINTER);
    // The flag is what separates this case from a merely taken name: with it the search stops at
    // "Town_2" and reports existing guidance, without it the next number would be tried.
    CvDbu_GetTS(guidance)->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
    const uint32_t before = cvstore::g_kw.count;
    EXPECT_EQ(CvDbE_MakeNewCreationGuidanceNode(CvDbu_GetTS(town), 0, 0, 0), CV_GUIDANCE_EXISTS);
    EXPECT_EQ(cvstore::g_kw.count, before);
}

TEST_F(GuidanceTest, NullAndTaggedRecordsAreRefused) {
    EXPECT_EQ(CvDbE_MakeNewCreationGuidanceNode(nullptr, 0, 0, 0), CV_GUIDANCE_NONE);
    // A pointer with all bits set is no valid address, so it has to be refused before anything is
    // read through it.
    EXPECT_EQ(CvDbE_MakeNewCreationGuidanceNode(reinterpret_cast<perTreenode *>(intptr_t{-1}), 0, 0, 0),
              CV_GUIDANCE_NONE);
    CvDbE_MakeNewCreationGuidance(nullptr, u"x", 0, 0, "en");
    // No guidance applies: nothing is set.
    const uint32_t person = MakeNode("Person", tab, CV_NT_BUTTON);
    const uint32_t before = cvstore::g_kw.count;
    // A new person node has no guidance child, and setting a help text must not make one as a side
    // effect.
    CvDbE_MakeNewCreationGuidance(CvDbu_GetTS(person), u"help", 0, 0, "en");
    EXPECT_EQ(cvstore::g_kw.count, before);
}

// Adds two sibling nodes that are shown in both trees. Each record holds its two tree items and
// each item's data points back to the record. A label edit starts from an item, finds the record
// through the data, and uses the record to update the label in the other tree, so both directions
// must be set up.
class LabelEditTest : public GuidanceTest {
protected:
    void SetUp() override {
        GuidanceTest::SetUp();
        CvDbu_SetGlobalLanguage("en", 0);
        alpha = MakeNode("Alpha", tab, CV_NT_BUTTON);
        beta = MakeNode("Beta", tab, CV_NT_BUTTON);
        tab_item = active.InsertItem(u"People");
        // Items without data of their own are judged by the node of an item above them, so the
        // tab's item needs its record too.
        active.SetItemData(tab_item, reinterpret_cast<DWORD_PTR>(CvDbu_GetTS(tab)));
        for (uint32_t k : {alpha, beta}) {
            perTreenode *r = CvDbu_GetTS(k);
            r->active_tree_item = active.InsertItem(u"label", tab_item);
            active.SetItemData(r->active_tree_item, reinterpret_cast<DWORD_PTR>(r));
            r->all_tags_item = all_tags.InsertItem(u"label");
            all_tags.SetItemData(r->all_tags_item, reinterpret_cast<DWORD_PTR>(r));
        }
    }
    // Acts as if the user had typed the text into the node's label in the active tree. If out is
    // given, it receives the record that the edit was about.
    int32_t Edit(uint32_t k, const char16_t *text, perTreenode **out = nullptr) {
        return CvDbE_ProcessEditedNode(text, 0, CvDbu_GetTS(k)->active_tree_item, &active, &all_tags, CV_TREE_ACTIVE,
                                       "en", out, nullptr, 0, "en", nullptr);
    }
    CTreeCtrl active;
    CTreeCtrl all_tags;
    HTREEITEM tab_item = nullptr;
    uint32_t alpha = 0;
    uint32_t beta = 0;
};

TEST_F(LabelEditTest, SiblingNameIsRefusedAndTheLabelReset) {
    // The friendly name differs both from the node's name and from the "label" text in the trees,
    // so the checks show which of the three a refused edit puts back.
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(beta), "Beta one", "en", 0, 0, "friendly_name", 0, nullptr, nullptr,
                               nullptr);
    perTreenode *out = nullptr;
    EXPECT_EQ(Edit(beta, u"Alpha", &out), CV_EDIT_SIBLING_CLASH);
    // The record is handed out even though the edit was refused.
    EXPECT_EQ(out, CvDbu_GetTS(beta));
    EXPECT_EQ(cvstore::NameOf(beta), "Beta");
    EXPECT_EQ(Text(beta, "en"), u"Beta one");
    EXPECT_EQ(active.GetItemText(CvDbu_GetTS(beta)->active_tree_item), u"Beta one");
    EXPECT_EQ(all_tags.GetItemText(CvDbu_GetTS(beta)->all_tags_item), u"Beta one");

    // Edited in the all-tags tree, the active tree's item is reset too.
    active.SetItemText(CvDbu_GetTS(beta)->active_tree_item, u"stale");
    EXPECT_EQ(CvDbE_ProcessEditedNode(u"Alpha", 0, CvDbu_GetTS(beta)->all_tags_item, &active, &all_tags,
                                      CV_TREE_ALL_TAGS, "en", nullptr, nullptr, 0, "en", nullptr),
              CV_EDIT_SIBLING_CLASH);
    EXPECT_EQ(active.GetItemText(CvDbu_GetTS(beta)->active_tree_item), u"Beta one");
}

TEST_F(LabelEditTest, NewNodeIsRenamedOlderNodeOnlyGetsAFriendlyName) {
    // This flag decides what an edit does: with it the keyword itself is renamed, without it, as
    // for alpha below, only the friendly name changes.
    CvDbu_GetTS(beta)->display_flags |= CV_DF_NEW_BY_USER;
    EXPECT_EQ(Edit(beta, u"Gamma & ray"), CV_EDIT_TAKEN);
    // The space, the ampersand and the second space each become an underscore, which gives three
    // in a row. The friendly name keeps the text as typed.
    EXPECT_EQ(cvstore::NameOf(beta), "Gamma___ray");
    // The rename must also move the node in the name lookup: the new name finds it and the old one
    // finds nothing.
    EXPECT_EQ(CvDbE_LookUpKeyword("Gamma___ray", tab, 0, 0, 1), beta);
    EXPECT_EQ(CvDbE_LookUpKeyword("Beta", tab, 0, 0, 1), 0u);
    EXPECT_EQ(Text(beta, "en"), u"Gamma & ray");
    EXPECT_EQ(active.GetItemText(CvDbu_GetTS(beta)->active_tree_item), u"Gamma & ray");
    EXPECT_EQ(all_tags.GetItemText(CvDbu_GetTS(beta)->all_tags_item), u"Gamma & ray");

    EXPECT_EQ(Edit(alpha, u"First letter"), CV_EDIT_TAKEN);
    // The name stays, so whatever refers to the keyword by name still finds it.
    EXPECT_EQ(cvstore::NameOf(alpha), "Alpha");
    EXPECT_EQ(Text(alpha, "en"), u"First letter");
    // Its own name again is no clash.
    EXPECT_EQ(Edit(alpha, u"Alpha"), CV_EDIT_TAKEN);
}

TEST_F(LabelEditTest, ItemsWithoutANode) {
    const HTREEITEM plain = active.InsertItem(u"plain", tab_item);
    const HTREEITEM deeper = active.InsertItem(u"deeper", plain);
    const HTREEITEM deepest = active.InsertItem(u"deepest", deeper);
    const HTREEITEM loose = active.InsertItem(u"loose");
    const HTREEITEM loose_child = active.InsertItem(u"loose child", loose);
    // An item without data is accepted if its parent or grandparent carries a node. "deepest" is
    // three levels below the tab's item, and the parent of "loose child" has no node, so both are
    // turned down.
    struct Case {
        HTREEITEM item;
        int32_t expected;
    } cases[] = {
        {plain, CV_EDIT_TAKEN}, {deeper, CV_EDIT_TAKEN}, {deepest, CV_EDIT_NO_NODE}, {loose_child, CV_EDIT_NO_NODE}};
    const uint32_t before = cvstore::g_kw.count;
    for (const Case &c : cases)
        EXPECT_EQ(CvDbE_ProcessEditedNode(u"x", 0, c.item, &active, &all_tags, CV_TREE_ACTIVE, "en", nullptr, nullptr,
                                          0, "en", nullptr),
                  c.expected);
    // A tree whose root item carries no node.
    CTreeCtrl bare;
    // This item has neither data nor a parent to fall back on, which gives a result of its own,
    // distinct from that for a nested item without a node.
    const HTREEITEM top = bare.InsertItem(u"top");
    EXPECT_EQ(CvDbE_ProcessEditedNode(u"x", 0, top, &active, &bare, CV_TREE_ALL_TAGS, "en", nullptr, nullptr, 0, "en",
                                      nullptr),
              CV_EDIT_ROOT_ITEM);
    // Accepting the edit on "plain" and "deeper" made no keyword either, so the count covers all
    // the cases above.
    EXPECT_EQ(cvstore::g_kw.count, before);
}

} // namespace
