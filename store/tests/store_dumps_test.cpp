// The diagnostic dumps of a tree control ("tree.ttx") and of an image's slot tree ("tree.tdx").
#include "cvplatform/tree_ctrl.h"
#include "cvstore/store_dumps.h"
#include "cvtest/support.h"
#include "store_fixture.h"

#include <string>

using namespace cvtest;

namespace {

// Checks the two dump routines by comparing the whole file each one writes with an expected
// string. SetUp points the log root at a temporary directory, so it has to run before any dump for
// the files to land where the tests read them. The tree test fills a tree control through Add,
// while the slot test builds the link arrays by hand from a parent table. The last test checks a
// single record call and writes no file.
class StoreDumpsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A fatal failure here ends SetUp before the log root is set, and GoogleTest then skips
        // the test body.
        ASSERT_TRUE(dir.ok());
        CvMarkup_SetLogRoot(dir.path().c_str());
    }
    HTREEITEM Add(const char16_t *text, HTREEITEM parent, int image, intptr_t data) {
        const HTREEITEM item = tree.InsertItem(text, image, image, parent);
        tree.SetItemData(item, static_cast<DWORD_PTR>(data));
        return item;
    }
    TempDir dir{"cvdumps"};
    CTreeCtrl tree;
};

TEST_F(StoreDumpsTest, TreeDumpWritesOneIndentedLinePerItem) {
    const uint32_t root = MakeNode("ns", 0, CV_NT_ROOT, 0);
    // The item data picks the letter: a node record gives T for this root, -1 gives P, -2 D, -3 R,
    // and other small values Q. The three negative values also print as a hex byte, so -1 shows as
    // FF.
    const HTREEITEM top = Add(u"Animals", TVI_ROOT, 0, reinterpret_cast<intptr_t>(CvDbu_GetTS(root)));
    Add(u"first", top, 114, -1);
    // Image numbers sit on both sides of colour changes: 114 is still BLACK and 115 GREEN, 229
    // GREEN and 230 BLUE, 459 YELLOW and 460 RED.
    const HTREEITEM described = Add(u"desc", top, 115, -2);
    Add(u"region", described, 229, -3);
    Add(u"blue", top, 230, 0x13);
    // One character over the limit: 101 characters are replaced by a fixed phrase, while the 100
    // of the next item print in full.
    Add(std::u16string(101, u'x').c_str(), top, 345, 0);
    Add(std::u16string(100, u'y').c_str(), top, 459, 0);
    Add(u"Größe", TVI_ROOT, 460, 0);

    CvDbT_DumpTree({&tree, nullptr, 0, nullptr});
    const std::string expected = "\n[BLACK ] T Animals"
                                 "\n    FF [BLACK ] P first"
                                 "\n    FE [GREEN ] D desc"
                                 "\n        FD [GREEN ] R region"
                                 "\n    [BLUE  ] Q blue"
                                 "\n    [YELLOW] Q Long stuff....."
                                 "\n    [YELLOW] Q " +
                                 std::string(100, 'y') + "\n[RED   ] Q Größe";
    EXPECT_EQ(ReadFile(dir / "tree.ttx"), expected);

    // A top-level dump replaces the previous one; no tree writes nothing.
    tree.DeleteAllItems();
    Add(u"only", TVI_ROOT, 0, 0);
    CvDbT_DumpTree({&tree, TVI_ROOT, 0, nullptr});
    EXPECT_EQ(ReadFile(dir / "tree.ttx"), "\n[BLACK ] Q only");
    CvDbT_DumpTree({nullptr, nullptr, 0, nullptr});
    EXPECT_EQ(ReadFile(dir / "tree.ttx"), "\n[BLACK ] Q only");
}

TEST_F(StoreDumpsTest, SlotDumpNamesKeywordsAndValues) {
    const uint32_t root = MakeNode("ns", 0, CV_NT_ROOT, 0);
    const uint32_t colour = MakeNode("colour", root, CV_NT_PARAM_NODE, root);
    const uint32_t red = MakeNode("red", colour, CV_NT_CHOICE_NODE, root);
    const uint32_t rating = MakeNode("rating", root, CV_NT_PARAM_NODE, root);
    const uint32_t title = MakeNode("title", root, CV_NT_PARAM_NODE, root);
    const uint32_t plain = MakePlain("en", root);
    CvDbu_GetTS(colour)->param_type = 12;
    CvDbu_GetTS(rating)->param_type = 2;
    CvDbu_GetTS(title)->param_type = 4;
    // The slot value holds this buffer's address, so the buffer must outlive both dumps.
    static char title_text[] = "Holiday";

    // Slot 0 is the root; 1 (description) holds 2 to 5 and 7; 6 (list item) under 5; 8 (subregion) last.
    uint32_t keywords[] = {0, uint32_t(-2), colour, rating, title, root, uint32_t(-1), plain, uint32_t(-3)};
    // How a value is read depends on the slot keyword's param_type: 12 takes it as a keyword
    // number (red), 2 as a signed number, 4 as a text pointer.
    uint64_t values[] = {0, 0, red, uint64_t(-3), reinterpret_cast<uintptr_t>(title_text), 0, 0, 0, 0};
    uint32_t parents[] = {0, 0, 1, 1, 1, 1, 5, 1, 0};
    uint32_t first[9] = {}, next[9] = {}, last[9] = {}, counts[9] = {};
    for (uint32_t j = 1; j < 9; ++j) {
        const uint32_t p = parents[j];
        ++counts[p];
        // Zero can mean "no child yet" because slot 0 is never a child here. For parent 1 this
        // links 2, 3, 4, 5 and then 7, skipping 6, which belongs to 5.
        if (last[p])
            next[last[p]] = j;
        else
            first[p] = j;
        last[p] = j;
    }
    CV_DBTREE_STRUCT_T t{keywords, values, parents, nullptr, counts, first, next, last, {}};
    CvDbT_DumpDbTree({&t, 0, 0, nullptr});
    const std::string expected = "\n[BLACK ] rdf:Description "
                                 "\n    [BLACK ] T colour = 'red'"
                                 "\n    [BLACK ] T rating = '-3'"
                                 "\n    [BLACK ] T title = 'Holiday'"
                                 "\n    [BLACK ] T ns"
                                 "\n        [BLACK ] Listitem "
                                 "\n    [BLACK ] Invalid language"
                                 "\n[BLACK ] cv:subregion ";
    EXPECT_EQ(ReadFile(dir / "tree.tdx"), expected);

    // A sibling chain that loops back is dumped once.
    next[8] = 1;
    // The top-level chain now runs 1, 8, 1 and so on, so the dump has to notice the return to slot
    // 1 in order to end.
    CvDbT_DumpDbTree({&t, 0, 0, nullptr});
    EXPECT_EQ(ReadFile(dir / "tree.tdx"), expected);
}

TEST_F(StoreDumpsTest, NewCreateXmlFromDbClearsTheThirdWord) {
    uint32_t record[4] = {1, 2, 3, 4};
    CvDb_NewCreateXMLFromDB(0, record);
    EXPECT_EQ(record[2], 0u);
    // The fourth word keeps its 4, which shows that the clearing does not run past the third.
    EXPECT_EQ(record[3], 4u);
}

} // namespace
