// Drawing keyword subtrees into the all-tags and search trees, and the effective parent of pointers.
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_drawing.h"
#include "store_fixture.h"
#include "tree_text.h"
#include "trees/tree_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace cvtest;

namespace {

// Gives a keyword its label in one language. The tests use it to make labels differ from keyword
// names, so that the text of an item shows which of the two was drawn.
void Name(uint32_t k, const char *language, const char *text) {
    CvDb_ChangeFriendlyStringA(Rec(k), text, language, 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
}

// Label, image, item data (as a keyword name, or the raw value), check and bold of each item.
std::string Outline(const CTreeCtrl &tree) {
    // An item prints as Places/1/Places, with /x added when checked and /b when bold.
    return TreeText(tree, nullptr, [](const CTreeCtrl &t, HTREEITEM x) {
        int image = 0, selected = 0;
        t.GetItemImage(x, image, selected);
        // Item data is either a record pointer or a small number. Records are aligned, so a
        // pointer has its low three bits clear: a value such as 5 is printed as a number, and a
        // value without those bits is followed to the record's keyword.
        const uintptr_t data = t.GetItemData(x);
        std::string d = data == 0    ? "-"
                        : (data & 7) ? std::to_string(data)
                                     : cvstore::NameOf(reinterpret_cast<perTreenode *>(data)->keyword).data();
        return cvplat::Utf16ToUtf8(t.GetItemText(x)) + "/" + std::to_string(image) + "/" + d +
               (t.GetCheck(x) ? "/x" : "") + ((t.GetItemState(x, TVIS_BOLD) & TVIS_BOLD) ? "/b" : "");
    });
}

// Holds a small vocabulary, R with the tab Places and the buttons Paris and Rome, and one tree to
// draw it into. The root gets no friendly name, so its label is its keyword name in both
// languages.
class TreeDrawing : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeRoot("R", "urn:test");
        places = MakeNode("Places", root, CV_NT_TAB);
        paris = MakeNode("Paris", places, CV_NT_BUTTON);
        rome = MakeNode("Rome", places, CV_NT_BUTTON);
        Name(places, "en", "Places");
        Name(places, "de", "Orte");
        Name(paris, "en", "Paris");
        Name(paris, "de", "Parisstadt");
        Name(rome, "en", "Rome");
        Name(rome, "de", "Rom");
        tree.m_treeKind = CV_TREE_ALL_TAGS;
        top = tree.InsertItem(u"top", TVI_ROOT, TVI_LAST);
        // Records the busy counter at the moment an item is about to expand, which cannot be seen
        // after the drawing has returned. The result 0 lets the expansion go ahead.
        tree.SetNotifyHandler([this](NMHDR *h) -> LRESULT {
            if (h->code == TVN_ITEMEXPANDING)
                busy_seen.push_back(busy);
            return 0;
        });
    }
    // Hides the arguments that do not vary. The starting point is a record, or null to draw from
    // the top of the store. The busy counter and the two lists are those of the fixture, so state
    // carries over from one drawing to the next within a test.
    HTREEITEM Draw(CTreeCtrl &t, HTREEITEM parent, perTreenode *node, uint32_t k, int32_t kind, int32_t depth,
                   int32_t refresh, const char *language = "en", int32_t draw_type = 0,
                   SearchContext *search = nullptr) {
        int32_t reserved = 0;
        return CvDbT_DrawTree(draw_type, nullptr, &t, parent, TVI_LAST, node, k, kind, 0, depth, nullptr, refresh,
                              search, &bases, &reserved, &busy, language, &langs);
    }
    uint32_t root = 0, places = 0, paris = 0, rome = 0;
    CTreeCtrl tree;
    HTREEITEM top = nullptr;
    // Written by the store through the pointer passed in Draw: 1 while it expands items itself,
    // and back to 0 when the drawing is done.
    int32_t busy = 0;
    std::vector<int32_t> busy_seen;
    List bases;
    Languages langs{"en"};
};

TEST_F(TreeDrawing, DrawsTheVocabularyUnderTheTopItem) {
    // Has to be set before the drawing, which reads the flag to decide whether the new root item
    // opens.
    Rec(root)->display_flags |= CV_DF_TAG_TREE_EXPANDED;
    // The result is the item made for the starting record, the same handle that the record now
    // remembers. In the outline 6 is the image of the root, 1 that of a tab and 3 that of a
    // button.
    EXPECT_EQ(Draw(tree, top, Rec(root), 0, CV_TREE_ALL_TAGS, 3, 0), Rec(root)->all_tags_item);
    EXPECT_EQ(Outline(tree), "top/0/-{R/6/R{Places/1/Places{Paris/3/Paris Rome/3/Rome}}}");
    EXPECT_TRUE(tree.GetItemState(Rec(root)->all_tags_item, TVIS_EXPANDED) & TVIS_EXPANDED);
    // Keeps the loop below from passing with nothing to look at.
    EXPECT_FALSE(busy_seen.empty()) << "the drawn items are expanded";
    for (int32_t b : busy_seen)
        EXPECT_EQ(b, 1) << "busy while the store expands";
    EXPECT_EQ(busy, 0);
}

TEST_F(TreeDrawing, ANewKeywordRedrawsTheNearestDrawnAncestor) {
    Draw(tree, top, Rec(root), 0, CV_TREE_ALL_TAGS, 3, 0);
    const HTREEITEM places_item = Rec(places)->all_tags_item;
    const uint32_t milan = MakeNode("Milan", places, CV_NT_BUTTON);
    // Milan has no item yet and no parent item is given, so the drawing climbs to Places, the
    // closest ancestor with an item, and redraws from there. The result is therefore the item of
    // Places and not that of Milan, and the new child appears although the depth is 0.
    EXPECT_EQ(Draw(tree, nullptr, Rec(milan), 0, CV_TREE_ALL_TAGS, 0, 0), places_item);
    EXPECT_EQ(TreeText(tree, nullptr), "top{R{Places{Paris Rome Milan}}}");
    EXPECT_NE(Rec(milan)->all_tags_item, nullptr);
}

// Drawing a node again at its own item: refresh 1 deletes the children and makes new items; refresh 2
// draws over the items there, which keep their handles and selection, and adds only what is new.
TEST_F(TreeDrawing, ARefreshTwoReusesTheDrawnItems) {
    Draw(tree, top, Rec(root), 0, CV_TREE_ALL_TAGS, 3, 0);
    const HTREEITEM places_item = Rec(places)->all_tags_item;
    const HTREEITEM paris_item = Rec(paris)->all_tags_item;
    // The selection serves as a marker. It lives in the item and not in the keyword, so it
    // survives only if the item itself does.
    tree.SetItemState(paris_item, TVIS_SELECTED, TVIS_SELECTED);
    const uint32_t milan = MakeNode("Milan", places, CV_NT_BUTTON);

    // With refresh 2 the existing children are matched to their keywords: Paris keeps its handle
    // and its selection, and Milan is the one item added.
    EXPECT_EQ(Draw(tree, places_item, Rec(places), 0, CV_TREE_ALL_TAGS, 1, 2), places_item);
    EXPECT_EQ(TreeText(tree, nullptr), "top{R{Places{Paris Rome Milan}}}");
    EXPECT_EQ(Rec(paris)->all_tags_item, paris_item);
    EXPECT_TRUE(tree.GetItemState(paris_item, TVIS_SELECTED) & TVIS_SELECTED);
    EXPECT_NE(Rec(milan)->all_tags_item, nullptr);

    // With refresh 1 the item of Places still stays, since the drawing starts at it; its children
    // are deleted and made again, so the marker on Paris is lost.
    EXPECT_EQ(Draw(tree, places_item, Rec(places), 0, CV_TREE_ALL_TAGS, 1, 1), places_item);
    EXPECT_EQ(TreeText(tree, nullptr), "top{R{Places{Paris Rome Milan}}}");
    EXPECT_FALSE(tree.GetItemState(Rec(paris)->all_tags_item, TVIS_SELECTED) & TVIS_SELECTED)
        << "refresh 1 makes the children afresh";
}

// A null record draws the vocabularies under the given item and labels that item itself, which
// starts out empty here. R has no German name and shows its keyword name, while the others use
// theirs.
TEST_F(TreeDrawing, GermanLabelsAndTheRootLabel) {
    CTreeCtrl fresh;
    const HTREEITEM root_item = fresh.InsertItem(u"", TVI_ROOT, TVI_LAST);
    EXPECT_EQ(Draw(fresh, root_item, nullptr, 0, CV_TREE_ALL_TAGS, 3, 1, "de"), root_item);
    EXPECT_EQ(TreeText(fresh, nullptr), "All Tags Tree Root{R{Orte{Parisstadt Rom}}}");
}

TEST_F(TreeDrawing, ModuleBoxFollowsItsChildrenInTheActiveTree) {
    const uint32_t module = MakeNode("Mod", places, CV_NT_ROOT, 0);
    Rec(module)->node_flags2 |= CV_NF2_IS_MODULE;
    // Sets the parent entry explicitly, because the module is a node of the root type placed
    // inside another vocabulary.
    cvstore::g_kw.parents[module] = places;
    const uint32_t inside = MakeNode("Inside", module, CV_NT_BUTTON);
    CTreeCtrl active;
    // Inside is the one keyword that has an item in the active tree. The module has none of its
    // own, so its check below can come only from its child; Paris, with neither, stays unchecked.
    Rec(inside)->active_tree_item = active.InsertItem(u"Inside", TVI_ROOT, TVI_LAST);
    Draw(tree, top, Rec(root), 0, CV_TREE_ALL_TAGS, 3, 0);
    ASSERT_NE(Rec(module)->all_tags_item, nullptr);
    EXPECT_TRUE(tree.GetCheck(Rec(module)->all_tags_item));
    EXPECT_TRUE(tree.GetCheck(Rec(inside)->all_tags_item));
    EXPECT_FALSE(tree.GetCheck(Rec(paris)->all_tags_item));
}

// A pointer can have several destinations. D1 is linked first, but its single child is hidden, so
// the choice falls on D2, whose child V can be shown.
TEST_F(TreeDrawing, PointerShowsTheDestinationWithVisibleChildren) {
    const uint32_t d1 = MakeNode("D1", root, CV_NT_TAB);
    const uint32_t d2 = MakeNode("D2", root, CV_NT_TAB);
    const uint32_t hidden = MakeNode("H", d1, CV_NT_BUTTON);
    Rec(hidden)->display_flags |= CV_DF_HIDDEN;
    MakeNode("V", d2, CV_NT_BUTTON);
    const uint32_t pointer = MakeNode("Ptr", root, CV_NT_POINTER);
    CvDbE_MakeHasa(Rec(pointer), Rec(d1), CV_NF_ISA, nullptr);
    CvDbE_MakeHasa(Rec(pointer), Rec(d2), CV_NF_ISA, nullptr);
    List scratch;
    EXPECT_EQ(CvDbE_GetEffectiveParent(pointer, nullptr, nullptr, &scratch, nullptr), d2);
    EXPECT_EQ(scratch.count, 0) << "the scratch list is emptied";
    EXPECT_EQ(CvDbE_GetEffectiveParentTS(pointer, nullptr, nullptr), Rec(d2));

    Draw(tree, top, Rec(pointer), 0, CV_TREE_ALL_TAGS, 1, 0);
    // The item keeps the pointer's own label and gets the children of the chosen destination; D2
    // itself does not appear as a level in between.
    EXPECT_EQ(TreeText(tree, nullptr), "top{Ptr{V}}");

    const uint32_t lost = MakeNode("Lost", root, CV_NT_POINTER);
    char *path = nullptr;
    // The call hands back the path text kept for the link. Writing XX over D1 in it makes the link
    // name a keyword that does not exist, and the pointer then resolves to itself instead of to 0.
    CvDbE_MakeHasa(Rec(lost), Rec(d1), CV_NF_ISA, &path);
    ASSERT_NE(path, nullptr);
    std::strcpy(std::strstr(path, "D1"), "XX\"");
    EXPECT_EQ(CvDbE_GetEffectiveParent(lost, nullptr, nullptr, &scratch, nullptr), lost);
}

class SearchDrawing : public TreeDrawing {
protected:
    // The search tests draw into a tree of their own, with a context that holds a status and
    // counts for each keyword. The keywords exist before the context is made.
    void SetUp() override {
        TreeDrawing::SetUp();
        search_tree.m_treeKind = CV_TREE_SEARCH;
        search_top = search_tree.InsertItem(u"top", TVI_ROOT, TVI_LAST);
        CvDb_CreateSearchContext(&search);
        ASSERT_NE(search, nullptr);
        // Files are counted on the tags they carry: the tab above them has none of its own.
        Rec(paris)->image_count2 = 3;
    }
    // The context goes before the store it describes.
    void TearDown() override {
        CvDb_DestroySearchContext(search);
        TreeDrawing::TearDown();
    }
    // Draws from Places, so R is not in the tree. Calling it again replaces the earlier drawing
    // instead of adding a second Places, which the tests rely on when they redraw in a loop.
    HTREEITEM DrawSearch() {
        return Draw(search_tree, search_top, Rec(places), 0, CV_TREE_SEARCH, 2, 0, "en", 1, search);
    }
    CTreeCtrl search_tree;
    HTREEITEM search_top = nullptr;
    SearchContext *search = nullptr;
};

// Rome is left out because it has no files, and Guide because it has none either and is marked as
// creation guidance. Places has no files of its own and stays for the sake of Paris.
TEST_F(SearchDrawing, LeavesOutWhatHasNoFiles) {
    const uint32_t guide = MakeNode("Guide", places, CV_NT_PARAM_NODE);
    Rec(guide)->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
    DrawSearch();
    EXPECT_EQ(TreeText(search_tree, nullptr), "top{Places{Paris}}");
    EXPECT_EQ(Rec(rome)->search_tree_item, nullptr);

    Rec(paris)->image_count2 = 0;
    // Once Paris drops out, Places has nothing left to show. The earlier item is removed, the
    // result is null and the record forgets its handle, so no keyword points to a deleted item.
    EXPECT_EQ(DrawSearch(), nullptr) << "a tab without drawn children";
    EXPECT_EQ(TreeText(search_tree, nullptr), "top");
    EXPECT_EQ(Rec(places)->search_tree_item, nullptr);
}

TEST_F(SearchDrawing, ImagesFollowTheSearchStatus) {
    // The status array is indexed by keyword number, so the number has to lie below this size
    // before it is written.
    ASSERT_GT(search->keyword_count, paris);
    const std::map<uint32_t, int> images = {
        {CV_KS_ALL, 5}, {CV_KS_NOT, 6}, {CV_KS_ANY, 2}, {CV_KS_QUALIFIED, 1}, {0, 4}};
    for (const auto &[status, image] : images) {
        search->status[paris] = status;
        DrawSearch();
        int got = 0, selected = 0;
        ASSERT_NE(Rec(paris)->search_tree_item, nullptr);
        search_tree.GetItemImage(Rec(paris)->search_tree_item, got, selected);
        EXPECT_EQ(got, image) << status;
        // The status of Paris also shows on its parent: Places turns bold when any of the low four
        // bits is set and is plain again for status 0.
        EXPECT_EQ((search_tree.GetItemState(Rec(places)->search_tree_item, TVIS_BOLD) & TVIS_BOLD) != 0,
                  (status & 0xF) != 0);
    }
}

// A rerun draws the search tree from its root with refresh 2: while the tree shows the same tags it keeps
// its items and only their icons and bold marks follow the states; after any other change it is what a
// drawing afresh makes.
TEST_F(SearchDrawing, ARefreshTwoKeepsTheItemsWhileTheTreeShowsTheSameTags) {
    // Makes the arrays large enough for the keywords that exist now. It takes the address of the
    // pointer, so the context may be a different one afterwards; the lambdas capture the variable
    // by reference and follow it.
    CvDb_ReallocSearchContext(&search);
    ASSERT_GT(search->keyword_count, rome);
    const auto redraw = [&](int32_t refresh) {
        return Draw(search_tree, search_top, nullptr, 0, CV_TREE_SEARCH, 3, refresh, "en", 1, search);
    };
    // The outline with each item's expansion.
    const auto Outline = [](const CTreeCtrl &tree) {
        // The qualified name reaches the function at the top of the file, which this lambda hides.
        // The second text adds + or - for each item, so that a difference in expansion alone is
        // noticed too.
        return ::Outline(tree) + " open:" + TreeText(tree, nullptr, [](const CTreeCtrl &t, HTREEITEM x) {
                   return std::string((t.GetItemState(x, TVIS_EXPANDED) & TVIS_EXPANDED) ? "+" : "-");
               });
    };
    // What a drawing afresh makes of the same tree.
    const auto afresh = [&] {
        // This redraws the very tree under test, so its items are replaced. The outline after a
        // refresh 2 has to be stored before this runs, and handles must be read again from the
        // records afterwards.
        redraw(1);
        return Outline(search_tree);
    };
    redraw(1);
    const HTREEITEM places_item = Rec(places)->search_tree_item;
    const HTREEITEM paris_item = Rec(paris)->search_tree_item;
    ASSERT_NE(paris_item, nullptr);

    search->status[paris] = CV_KS_ALL;
    EXPECT_EQ(redraw(2), search_top);
    EXPECT_EQ(Rec(paris)->search_tree_item, paris_item) << "the items stay";
    EXPECT_EQ(Rec(places)->search_tree_item, places_item);
    const std::string chosen = Outline(search_tree);
    // Paris now has image 5. Places has no status of its own and keeps image 4, but is bold
    // because of its child.
    EXPECT_NE(chosen.find("Places/4/Places/b{Paris/5/Paris}"), std::string::npos) << chosen;
    EXPECT_EQ(chosen, afresh());

    // A find mark and a choice both go when the state goes, as on a fresh drawing.
    search->status[paris] = 0;
    // Sets the bold state by hand, as a find in the tree would. No status stands behind it, so the
    // redraw has to take it away.
    search_tree.SetItemState(Rec(paris)->search_tree_item, TVIS_BOLD, TVIS_BOLD);
    // Read again here, since the comparison with a fresh drawing has replaced the item that
    // paris_item referred to.
    const HTREEITEM kept = Rec(paris)->search_tree_item;
    redraw(2);
    EXPECT_EQ(Rec(paris)->search_tree_item, kept);
    const std::string dropped = Outline(search_tree);
    EXPECT_EQ(dropped, afresh());

    // Changes of what the tree shows: each ends as a fresh drawing does.
    const struct {
        // The changes build on each other in this order: the last one looks up the Milan made by
        // the first, and counts on Rome having been hidden in between, so that no tag with files
        // remains visible.
        const char *what;
        std::function<void()> change;
    } changes[] = {
        {"a tag with files comes", [&] { Rec(MakeNode("Milan", places, CV_NT_BUTTON))->image_count2 = 1; }},
        {"a tag gets files", [&] { Rec(rome)->image_count2 = 2; }},
        {"a tag is hidden", [&] { Rec(rome)->display_flags |= CV_DF_HIDDEN; }},
        {"the user opens a tab", [&] { search_tree.Expand(Rec(places)->search_tree_item, TVE_EXPAND); }},
        {"the root is remembered open", [&] { search->root_expanded_bits |= 1u << CV_TREE_SEARCH; }},
        {"a tab without tags was drawn on its own",
         [&] {
             // A tab without tags is left out of a full drawing, so this item is added directly.
             // The refresh must notice an item that a fresh drawing would not make.
             const uint32_t empty = MakeNode("Empty", places, CV_NT_TAB);
             CvDb_AddSearchTreeItem(search, &search_tree, Rec(places)->search_tree_item, TVI_LAST, Rec(empty), empty,
                                    "en");
         }},
        {"the last tag loses its files",
         [&] {
             for (const char *name : {"Paris", "Milan"})
                 Rec(CvDbE_LookUpKeyword(name, places, 0, 0, 1))->image_count2 = 0;
         }},
    };
    for (const auto &c : changes) {
        c.change();
        // A change may have made a keyword, so the context is enlarged before the drawing reads
        // its status.
        CvDb_ReallocSearchContext(&search);
        redraw(2);
        const std::string drawn = Outline(search_tree);
        EXPECT_EQ(drawn, afresh()) << c.what;
    }
    EXPECT_EQ(TreeText(search_tree, nullptr), "Advanced Search Tree Root")
        << "the tab and its root went with their last files";
}

TEST_F(SearchDrawing, LabelsCarryTheCountsOfTheSection) {
    CvDb_ReallocSearchContext(&search);
    // Rome needs a file of its own to be drawn at all; the counts set below affect labels and do
    // not add items.
    Rec(rome)->image_count2 = 1;
    Draw(search_tree, search_top, nullptr, 0, CV_TREE_SEARCH, 3, 1, "en", 1, search);
    search->all_counts[paris] = 3;
    search->any_counts[paris] = 1;
    search->not_counts[rome] = 7;
    // The section picks the array: 1 the all counts, 2 the any counts, 3 the not counts, and 0
    // shows none. Each label has the keyword's own number, so Places stays at (0) in section 1
    // although Paris below it has 3. The tree is relabelled in place, and the last case shows that
    // an earlier number is taken off again.
    const struct {
        int32_t section;
        const char *tree;
    } cases[] = {
        {1, "Advanced Search Tree Root{R (0){Places (0){Paris (3) Rome (0)}}}"},
        {2, "Advanced Search Tree Root{R (0){Places (0){Paris (1) Rome (0)}}}"},
        {3, "Advanced Search Tree Root{R (0){Places (0){Paris (0) Rome (7)}}}"},
        {0, "Advanced Search Tree Root{R{Places{Paris Rome}}}"},
    };
    for (const auto &c : cases) {
        CvDb_ComputeNewButtonLabels(&search_tree, c.section, search, "en");
        EXPECT_EQ(TreeText(search_tree, nullptr), c.tree) << c.section;
    }
}

// Marks are kept for keywords, not for items: Louvre and Rome have no files and so no items, yet
// both are marked. Louvre's count also marks Paris, Places and R above it.
TEST_F(SearchDrawing, UpdateMarksTheCountedKeywordsWithTheirAncestorsAndRelabels) {
    const uint32_t louvre = MakeNode("Louvre", paris, CV_NT_BUTTON);
    const uint32_t other = MakeNode("Other", root, CV_NT_TAB);
    Name(louvre, "en", "Louvre");
    CvDb_ReallocSearchContext(&search);
    DrawSearch();
    ASSERT_GT(search->keyword_count, other);
    search->all_counts[louvre] = 2;
    search->all_counts[rome] = 1;
    search->tree_marks[other] = 1; // a mark of an earlier search goes
    // Renamed after the drawing, so the new texts can reach the items only through the update.
    Name(paris, "en", "Paris now");
    Name(places, "en", "All places");
    CvDb_UpdateSearchTrees(&search_tree, 0, search, 0, "en");
    std::string marked;
    // Starts at 1 because 0 stands for no keyword. The names come out in the order in which the
    // keywords were made, which is why Louvre follows Rome.
    for (uint32_t k = 1; k < search->keyword_count; ++k)
        if (search->tree_marks[k])
            marked += std::string(cvstore::NameOf(k)) + " ";
    EXPECT_EQ(marked, "R Places Paris Rome Louvre ");
    EXPECT_EQ(TreeText(search_tree, nullptr), "top{All places{Paris now}}");

    // A search bit marks a keyword without images too.
    search->all_counts[louvre] = 0;
    search->all_counts[rome] = 0;
    // With both counts back at 0, this bit is the sole reason for a mark. Other and its root get
    // one, and the marks of the first update are gone.
    search->status[other] |= CV_SS_NOT;
    CvDb_UpdateSearchTrees(&search_tree, 0, search, 0, "en");
    marked.clear();
    for (uint32_t k = 1; k < search->keyword_count; ++k)
        if (search->tree_marks[k])
            marked += std::string(cvstore::NameOf(k)) + " ";
    EXPECT_EQ(marked, "R Other ");
}

// Lengths are counted in bytes of UTF-8. Sixty letters are cut to 49 and three dots, while 53
// bytes are kept whole.
TEST_F(SearchDrawing, LongNamesAreCutAtACharacterBoundary) {
    struct Case {
        std::string name;
        std::string label;
    };
    const std::string sixty(60, 'a');
    std::string two_byte;
    // Every character takes two bytes, so a cut at 49 would split the 25th. The cut moves back to
    // 48, which leaves 24 whole characters before the dots.
    for (int i = 0; i < 30; ++i)
        two_byte += "\xc3\xa9"; // 60 bytes of e-acute
    const Case cases[] = {
        {sixty, std::string(49, 'a') + "..."},
        {std::string(53, 'b'), std::string(53, 'b')},
        {two_byte, two_byte.substr(0, 48) + "..."},
    };
    for (const Case &c : cases) {
        Name(paris, "en", c.name.c_str());
        // The label is built when the item is drawn, so each new name needs another drawing, and
        // the handle is then read from the record again.
        DrawSearch();
        ASSERT_NE(Rec(paris)->search_tree_item, nullptr);
        EXPECT_EQ(cvplat::Utf16ToUtf8(search_tree.GetItemText(Rec(paris)->search_tree_item)), c.label);
    }
}

} // namespace
