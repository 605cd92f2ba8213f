// The language list of a keyword's strings, and root equivalents.
#include "cvstore/languages.h"
#include "store_fixture.h"

#include <utility>
#include <vector>

namespace {

using cvtest::MakeNode;
using cvtest::MakePlain;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

// Writes the text through the store's own change call, so the property and language nodes that
// Entry looks up are made by the store and not by the test.
void SetString(uint32_t k, const char *property, const char *language, const char *text) {
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(k), text, language, 0, 0, property, 0, nullptr, nullptr, nullptr);
}

// The language keyword of the string subtree under the property.
uint32_t Entry(uint32_t k, const char *property, const char *language) {
    // Two steps: first the property node below the keyword, then the language node below that. A
    // missing property gives 0 here at once, so the second lookup never runs with 0 as its parent.
    const uint32_t p = CvDbE_LookUpKeyword(property, k, 0, 0, 2);
    return p ? CvDbE_LookUpKeyword(language, p, 0, 0, 0) : 0;
}

class LanguagesTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The language tree has two levels: US hangs below en, so the code en-US leads to the
        // number of US, while en, de, fr and it answer for themselves. The keyword under test
        // lives below a separate root.
        const uint32_t cvap = MakeNode("cvap", 0, CV_NT_ROOT, 0);
        tree = MakePlain("languages", cvap);
        en = MakePlain("en", tree);
        us = MakePlain("US", en);
        de = MakePlain("de", tree);
        fr = MakePlain("fr", tree);
        it = MakePlain("it", tree);
        const uint32_t root = MakeNode("things", 0, CV_NT_ROOT, 0);
        keyword = MakeNode("Thing", root, CV_NT_BUTTON);
    }
    // Returns the list as (language node, string entry) pairs, in the order the store gives them.
    // The comparisons in the tests therefore check order as well as content.
    Entries List(int32_t selector, const char *code_1, const char *code_2, int descend, int pending) {
        CV_KWLIST_STRUCT_T list = {};
        CvDbE_GetLangList(tree, selector, keyword, &list, code_1, code_2, descend, pending);
        // The pairs are copied out before the list is freed, so the result does not depend on its
        // memory.
        Entries entries;
        for (int32_t i = 0; i < list.count; ++i)
            entries.emplace_back(static_cast<uint32_t>(list.keys[i]), static_cast<uint32_t>(list.values[i]));
        CvMarkup_FreeKwList(&list);
        return entries;
    }
    uint32_t tree = 0, en = 0, us = 0, de = 0, fr = 0, it = 0, keyword = 0;
};

TEST_F(LanguagesTest, PendingEntriesCountOnlyWithTheFlag) {
    SetString(keyword, "friendly_name", "en-US", "Thing");
    SetString(keyword, "friendly_name", "de", "Ding");
    SetString(keyword, "friendly_name", "tempfr", "Chose");
    const uint32_t l_us = Entry(keyword, "friendly_name", "en-US");
    const uint32_t l_de = Entry(keyword, "friendly_name", "de");
    const uint32_t l_fr = Entry(keyword, "friendly_name", "tempfr");
    ASSERT_NE(l_fr, 0u);
    // The pending tempfr string gives two pairs, one keyed 0 and one keyed by fr, both with the
    // same entry. The caller's en-US adds nothing, because US is already listed.
    EXPECT_EQ(List(CV_LANG_ALL, "en-US", nullptr, 0, 1), (Entries{{us, l_us}, {de, l_de}, {0, l_fr}, {fr, l_fr}}));
    EXPECT_EQ(List(CV_LANG_ALL, "en-US", nullptr, 0, 0), (Entries{{us, l_us}, {de, l_de}}));
}

TEST_F(LanguagesTest, CodesAndTheCallersLanguages) {
    SetString(keyword, "friendly_name", "en-GB", "Thing");
    SetString(keyword, "friendly_name", "de", "Ding");
    SetString(keyword, "tool_tip", "de", "Ein Ding");
    SetString(keyword, "tool_tip", "it", "Cosa");
    const uint32_t l_gb = Entry(keyword, "friendly_name", "en-GB");
    const uint32_t l_de = Entry(keyword, "friendly_name", "de");
    const uint32_t l_it = Entry(keyword, "tool_tip", "it");
    // en-GB, unknown to the tree, is keyed by en; de in two properties is listed once.
    EXPECT_EQ(List(CV_LANG_ALL, "fr", "", 0, 0), (Entries{{en, l_gb}, {de, l_de}, {it, l_it}, {fr, 0}}));
    // Only tool_tip strings count here, so the friendly name in en-GB is absent. The caller's de
    // is already listed and adds no second pair; en-US has no string and is appended with the
    // value 0.
    EXPECT_EQ(List(CV_LANG_TOOL_TIP, "de", "en-US", 0, 0),
              (Entries{{de, Entry(keyword, "tool_tip", "de")}, {it, l_it}, {us, 0}}));
    // The keyword has no tap prompt, so the one pair comes from the caller's code.
    EXPECT_EQ(List(CV_LANG_TAP_PROMPT, "fr", nullptr, 0, 0), (Entries{{fr, 0}}));
}

TEST_F(LanguagesTest, ChildNodesCountWithDescend) {
    // Only the child has a string. The empty code adds no pair of its own, so the result shows
    // just what descending finds: it with the flag, nothing without.
    const uint32_t child = MakeNode("Part", keyword, CV_NT_BUTTON);
    SetString(child, "friendly_name", "it", "Parte");
    const uint32_t l_it = Entry(child, "friendly_name", "it");
    EXPECT_EQ(List(CV_LANG_FRIENDLY_NAME, "", nullptr, 1, 0), (Entries{{it, l_it}}));
    EXPECT_EQ(List(CV_LANG_FRIENDLY_NAME, "", nullptr, 0, 0), Entries{});
}

TEST_F(LanguagesTest, BarePendingEntryIsReleased) {
    // The code is the pending prefix with no language after it, so there is no language to list it
    // under.
    SetString(keyword, "friendly_name", "temp", "nothing");
    const uint32_t bare = Entry(keyword, "friendly_name", "temp");
    ASSERT_NE(bare, 0u);
    // This call does more than read: while it builds the list it removes the bare entry, which the
    // lookup after it shows.
    EXPECT_EQ(List(CV_LANG_ALL, "", nullptr, 0, 1), Entries{});
    EXPECT_EQ(Entry(keyword, "friendly_name", "temp"), 0u);
    // The old slot may either carry the free flag or have lost its name; both count as released.
    EXPECT_TRUE(cvstore::g_kw.status[bare] & CV_KS_FREE || cvstore::g_kw.names[bare] == nullptr);
}

TEST_F(LanguagesTest, RootEquivalent) {
    const uint32_t root = CvDbu_GetTS(keyword)->root;
    EXPECT_EQ(CvDbE_GetRootEquivalent(root), root);
    EXPECT_EQ(CvDbE_GetRootEquivalent(keyword), 0u);
    EXPECT_EQ(CvDbE_GetRootEquivalent(0), 0u);

    // A visible copy and its namespace root in one ring: the copy gives the root, the root gives 0.
    const uint32_t ns = MakeNode("vocabulary", 0, CV_NT_ROOT, 0);
    const uint32_t copy = MakeNode("vocabulary", keyword, CV_NT_TAB, ns);
    // The ring has two members, so each must point to the other.
    CvDbu_GetTS(copy)->equivalence_link = ns;
    CvDbu_GetTS(ns)->equivalence_link = copy;
    EXPECT_EQ(CvDbE_GetRootEquivalent(copy), ns);
    EXPECT_EQ(CvDbE_GetRootEquivalent(ns), 0u);
}

} // namespace
