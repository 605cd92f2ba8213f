// The per-keyword tables: numbering from 1, growth with contents kept, the free list, teardown and the
// out-of-memory report.
#include "store_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

using cvstore::g_kw;
using cvtest::MakeNode;

// Checks how the per-keyword tables hand out numbers, grow, reuse freed numbers and are torn down.
// The tables are parallel, indexed by keyword number, so after each change the tests read names,
// records, parents and lookups together. CvDb_FreeAll is used in three ways: measuring, a partial
// free that keeps the keywords, and a full free, after which InitDataBase has to run before new
// keywords are made. The last test needs no store and lets the process end in a child.
class KeywordTables : public cvtest::StoreTest {};

TEST_F(KeywordTables, NumbersStartAtOneAndZeroIsNeverHandedOut) {
    // The count is also the next number to hand out. It starts at 1 because 0 stands for no
    // keyword.
    EXPECT_EQ(g_kw.count, 1u);
    EXPECT_EQ(g_kw.capacity, 512u);
    EXPECT_EQ(CvDb_AllocKeywordSlot("first"), 1u);
    EXPECT_EQ(CvDb_AllocKeywordSlot("second"), 2u);
    EXPECT_STREQ(CvDbE_GetKeywordName(1), "first");
    EXPECT_EQ(CvDb_GetImageCount(), 1u);
}

TEST_F(KeywordTables, GrowthKeepsEveryEarlierNameAndRecord) {
    const uint32_t root = MakeNode("root", 0, CV_NT_ROOT, 0);
    std::vector<uint32_t> made;
    for (int i = 0; i < 509; ++i)
        made.push_back(MakeNode(("kw" + std::to_string(i)).c_str(), root, CV_NT_BUTTON));
    // The root took number 1, so the 509 buttons run from 2 to 510. Making number 510 needed room
    // for 510 + 2 = 512, which just fits.
    ASSERT_EQ(made.back(), 510u);
    EXPECT_EQ(g_kw.capacity, 512u);

    // Number 511 needs room for count + 2: every table grows in one step to 512 + 128 + 512.
    const uint32_t k511 = MakeNode("kw509", root, CV_NT_BUTTON);
    EXPECT_EQ(k511, 511u);
    EXPECT_EQ(g_kw.capacity, 1152u);
    for (int i = 0; i < 509; ++i) {
        const uint32_t k = made[static_cast<size_t>(i)];
        ASSERT_STREQ(CvDbE_GetKeywordName(k), ("kw" + std::to_string(i)).c_str());
        ASSERT_NE(CvDbu_GetTS(k), nullptr);
        ASSERT_EQ(CvDbu_GetTS(k)->keyword, k);
        ASSERT_EQ(CvDbu_GetParentKW(k), root);
        // Lookup by name is checked along with the tables, since the index must still lead to the
        // same numbers after they grew.
        ASSERT_EQ(CvDbE_LookUpKeyword(("kw" + std::to_string(i)).c_str(), root, 0, 0, 0), k);
    }
    // The sibling chain survived the move of the tables.
    uint32_t n = 0;
    for (uint32_t x = CvDbu_LookupKeywordChilds(root); x; x = CvDbu_LookupKeywordSibling(x))
        ++n;
    // The 509 buttons of the loop and number 511 make 510 children.
    EXPECT_EQ(n, 510u);

    // The loop stops once 1151 is handed out. That number needs 1151 + 2 = 1153 places, so the
    // tables grow by a quarter plus 512: 1152 + 288 + 512 = 1952.
    while (g_kw.count < 1152) // handing out 1151 grows again
        CvDb_AllocKeywordSlot("more");
    EXPECT_EQ(g_kw.capacity, 1952u);
}

TEST_F(KeywordTables, FreedNumberIsHandedOutNextWithoutItsRecord) {
    const uint32_t root = MakeNode("root", 0, CV_NT_ROOT, 0);
    const uint32_t a = MakeNode("a_kw", root, CV_NT_BUTTON);
    const uint32_t b = MakeNode("b_kw", root, CV_NT_BUTTON);
    // The name is taken out of the lookup before the number is released; otherwise the old name
    // could still lead to a number that now belongs to another keyword.
    CvDb_UnhashKeyword(a);
    CvDbE_FreeKeywordSlot(a);
    CvDb_UnhashKeyword(b);
    CvDbE_FreeKeywordSlot(b);
    // Last freed, first reused.
    EXPECT_EQ(CvDb_FindOrCreateKeyword("again1", CV_CREATE_PLAIN, root, nullptr, 0, 0, 0), b);
    // A plain keyword has no record, so the one that belonged to the former holder of the number
    // must be gone.
    EXPECT_EQ(CvDbu_GetTS(b), nullptr);
    EXPECT_EQ(CvDb_FindOrCreateKeyword("again2", CV_CREATE_PLAIN, root, nullptr, 0, 0, 0), a);
    // Both freed numbers are used up, so numbering goes on behind the highest one.
    EXPECT_EQ(CvDb_FindOrCreateKeyword("again3", CV_CREATE_PLAIN, root, nullptr, 0, 0, 0), b + 1);
    EXPECT_EQ(CvDbE_LookUpKeyword("a_kw", root, 0, 0, 0), 0u);
}

TEST_F(KeywordTables, MeasuringFreesNothingAndCountsWhatAFullFreeReleases) {
    const uint32_t root = MakeNode("root", 0, CV_NT_ROOT, 0);
    const uint32_t k = MakeNode("button", root, CV_NT_BUTTON);
    // Allocated with CvMarkup_Calloc because the full free below releases this text together with
    // the record.
    CvDbu_GetTS(k)->node_name = static_cast<char *>(CvMarkup_Calloc(10, 1, "test"));

    // With 1 as the last argument the call just adds up sizes; with 0 it releases.
    const uint32_t measured = CvDb_FreeAll(0, 1, 1);
    EXPECT_GT(measured, 512u * 8u);
    EXPECT_EQ(CvDb_FreeAll(0, 1, 1), measured);
    // Everything is still usable.
    EXPECT_STREQ(CvDbE_GetKeywordName(k), "button");
    EXPECT_NE(CvDbu_GetTS(k)->node_name, nullptr);
    EXPECT_EQ(CvDb_AllocKeywordSlot("after"), k + 1);

    // The name "after" was added since the measurement, so the full free releases more than was
    // measured.
    EXPECT_GT(CvDb_FreeAll(0, 1, 0), measured);
    EXPECT_EQ(g_kw.capacity, 0u);
    EXPECT_EQ(g_kw.count, 0u);
    EXPECT_EQ(g_kw.names, nullptr);
    // A second full free finds nothing more to release, and the store starts again.
    EXPECT_EQ(CvDb_FreeAll(0, 1, 0), 0u);
    InitDataBase(0);
    EXPECT_EQ(CvDb_AllocKeywordSlot("fresh"), 1u);
    EXPECT_STREQ(CvDbu_Get_compartment_names(3), "xmp");
}

TEST_F(KeywordTables, PartialFreeKeepsTheKeywordsAndReleasesAttractorTexts) {
    const uint32_t k = CvDb_AllocKeywordSlot("kept");
    CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(3);
    attractor->folder_path = static_cast<char16_t *>(CvMarkup_Calloc(8, 2, "test"));
    CvDbE_GetNewKeywordList(nullptr);
    EXPECT_GT(CvDb_FreeAll(1, 1, 0), 0u);
    // The attractor is read through the pointer taken before the free: the list itself stays,
    // while its text is released and the pointer to it cleared.
    EXPECT_EQ(attractor->folder_path, nullptr);
    EXPECT_STREQ(CvDbE_GetKeywordName(k), "kept");
}

TEST_F(KeywordTables, RangeAccessorsAreAlwaysZero) {
    for (uint32_t k : {0u, 1u, 77u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Lookup_keyword_range_firsts(k), 0u);
        EXPECT_EQ(Lookup_keyword_range_lengths(k), 0u);
    }
}

TEST_F(KeywordTables, ParentRecordOfANumberOutsideTheTableIsNull) {
    const uint32_t root = MakeNode("root", 0, CV_NT_ROOT, 0);
    const uint32_t child = MakeNode("child", root, CV_NT_BUTTON);
    EXPECT_EQ(CvDbu_GetParentTS(child), CvDbu_GetTS(root));
    // The count is the first number not yet handed out, so it is the nearest value outside the
    // table.
    EXPECT_EQ(CvDbu_GetParentTS(g_kw.count), nullptr);
    EXPECT_EQ(CvDbu_GetParentTS(UINT32_MAX), nullptr);
}

TEST(KeywordTablesDeath, OutOfMemoryIsLoggedAndEndsTheProcess) {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/cvstore_oomXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/debug.log";
    CvDb_InitDebugLog(2, log.c_str());
    // The call ends the process, so EXPECT_EXIT runs it in a child. What it logged can then be
    // read here from the file.
    EXPECT_EXIT(CvDb_ReportOutOfMemory("keyword_parents"), ::testing::ExitedWithCode(1), "");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "kwg : CVDB : out of memory allocing space for keyword_parents\n");

    // Below level 2 the report writes nothing.
    std::remove(log.c_str());
    CvDb_InitDebugLog(1, log.c_str());
    EXPECT_EXIT(CvDb_ReportOutOfMemory("keywordStatus"), ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(std::ifstream(log).good());
    CvDb_InitDebugLog(1, "");
    // Removes the folder only if it is empty, which holds because the first log was deleted and
    // the second report made none.
    rmdir(folder);
}

} // namespace
