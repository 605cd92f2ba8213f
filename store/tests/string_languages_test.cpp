// String-property languages across nodes and branches: edit marks, per-branch counts, the languages of a
// property, removing a language, copying strings as edited, recommended translations.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/string_languages.h"
#include "cvstore/string_properties.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using cvstore::g_kw;
using cvstore::LiveChildNamed;
using cvtest::MakeNode;

// Checks how the translated strings of a node are counted, listed, copied and removed. The tests
// share one keyword layout: a node has property keywords, a property has language keywords, and a
// language has its text as first child. Put builds such a path and sets its marks, Entry finds the
// language keyword again, and Langs supplies the list of languages to ask for. A "temp" prefix on
// a language code stands for a pending translation, while edited and reviewed are status bits on
// the keywords.
constexpr uint32_t kEdited = CV_KS_EDITED;
constexpr uint32_t kReviewed = CV_KS_REVIEW1;

// The members are public because the setup lambdas in EditMaskCases reach Put and node through a
// plain StringLanguagesTest reference, which protected access would not allow.
class StringLanguagesTest : public cvtest::StoreTest {
public:
    // EditMaskCases also calls this once per case. The base call empties the store, so root and
    // node must be made anew each time; the old keyword numbers mean nothing afterwards.
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        root = MakeNode("ns", 0, CV_NT_ROOT, 0);
        node = MakeNode("Paris", root, CV_NT_BUTTON);
    }
    void TearDown() override {
        // The keys are borrowed string literals, so the list must not be freed with the variant
        // the fixture uses for lists that own their texts.
        CvMarkup_FreeKwList(&languages);
        cvtest::StoreTest::TearDown();
    }

    // Sets a text and returns its language keyword; the language and text keywords get exactly marks.
    uint32_t Put(uint32_t k, const char *property, const char *language, const char *text, uint32_t marks = 0) {
        uint32_t l = 0;
        CvDb_ChangeFriendlyStringA(g_kw.support[k], text, language, 0, 0, property, 0, nullptr, nullptr, &l);
        constexpr uint32_t kMarks = CV_KS_EDITED | CV_KS_REVIEW1 | CV_KS_REVIEW2;
        // Clears the three mark bits first, so whatever the setter left does not leak into the
        // test; other status bits stay as they are.
        g_kw.status[l] = (g_kw.status[l] & ~kMarks) | marks;
        // Relies on the text just set being the first child of the language keyword.
        g_kw.status[g_kw.childs[l]] = (g_kw.status[g_kw.childs[l]] & ~kMarks) | marks;
        return l;
    }
    static uint32_t Entry(uint32_t k, const char *property, const char *language) {
        const uint32_t p = LiveChildNamed(k, property);
        // Without the property there is no parent to search under, so the result is 0, the same as
        // for a missing language.
        return p ? LiveChildNamed(p, language) : 0;
    }
    CV_KWLIST_STRUCT_T *Langs(std::initializer_list<const char *> codes) {
        // Resetting the count reuses the arrays. Each call therefore overwrites the list that the
        // previous call returned, and two results cannot be used side by side.
        languages.count = 0;
        for (const char *code : codes)
            CvMarkup_ModifyKwList(&languages, reinterpret_cast<uintptr_t>(code), 0, CV_KW_APPEND, "test");
        return &languages;
    }

    CV_KWLIST_STRUCT_T languages = {};
    uint32_t root = 0, node = 0;
};

TEST_F(StringLanguagesTest, EditMaskCases) {
    // In the expected masks the high part names the property, 0x2000000 for friendly_name and
    // 0x4000000 for help_string, and the low part the state, 1 for edited and 2 for pending.
    // Pending mode 0 ignores pending strings, 1 stops at the first one, and 2 collects everything.
    // Kind -1 looks at all the properties used here, 0 at friendly_name.
    struct Case {
        const char *what;
        std::function<void(StringLanguagesTest &)> setup;
        int32_t kind;
        std::vector<const char *> codes;
        int32_t pending_mode;
        uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"pending only, stop at first",
         [](auto &t) { t.Put(t.node, "friendly_name", "tempde", "Paris"); },
         -1,
         {"de"},
         1,
         0x2000002},
        {"pending ignored", [](auto &t) { t.Put(t.node, "friendly_name", "tempde", "Paris"); }, -1, {"de"}, 0, 0},
        {"edited and reviewed counts as reviewed",
         [](auto &t) { t.Put(t.node, "friendly_name", "de", "Paris", kEdited | kReviewed); },
         -1,
         {"de"},
         0,
         0},
        {"only the first listed language is looked at",
         [](auto &t) {
             t.Put(t.node, "friendly_name", "en", "Paris");
             t.Put(t.node, "friendly_name", "de", "Paris (de)", kEdited);
         },
         -1,
         {"en", "de"},
         0,
         0},
        {"edited in a listed language",
         [](auto &t) { t.Put(t.node, "friendly_name", "de", "Paris", kEdited); },
         0,
         {"de"},
         0,
         0x2000001},
        {"other kind asked", [](auto &t) { t.Put(t.node, "friendly_name", "de", "Paris", kEdited); }, 1, {"de"}, 0, 0},
        {"unlisted language",
         [](auto &t) { t.Put(t.node, "friendly_name", "fr", "Paris", kEdited); },
         -1,
         {"de"},
         0,
         0},
        {"edit mark on the language entry alone (string setters)",
         [](auto &t) {
             // Put without marks leaves the language and its text clear, so the next line marks
             // the language keyword alone.
             const uint32_t l = t.Put(t.node, "help_string", "de", "Hauptstadt");
             g_kw.status[l] |= kEdited;
         },
         -1,
         {"de"},
         0,
         0x4000001},
        {"collecting pending and edited across properties",
         [](auto &t) {
             // Mode 2 joins both finds: 0x2000000 with 2 for the pending name, and 0x4000000 with
             // 1 for the edited help string, give 0x6000003.
             t.Put(t.node, "friendly_name", "tempde", "Paris");
             t.Put(t.node, "help_string", "de", "Hauptstadt", kEdited);
         },
         -1,
         {"de"},
         2,
         0x6000003},
        {"stop at the first pending string",
         [](auto &t) {
             // Same strings as the case before, but mode 1 ends at the pending name, so neither
             // the help_string bit nor the edited bit appears.
             t.Put(t.node, "friendly_name", "tempde", "Paris");
             t.Put(t.node, "help_string", "de", "Hauptstadt", kEdited);
         },
         -1,
         {"de"},
         1,
         0x2000002},
        {"unknown kind", [](auto &t) { t.Put(t.node, "friendly_name", "de", "Paris", kEdited); }, 6, {"de"}, 0, 0},
    };
    for (const Case &c : cases) {
        // Gives each case an empty store, so strings from one case cannot add bits to the next.
        SetUp();
        c.setup(*this);
        CvMarkup_FreeKwList(&languages);
        // The arrays were just freed; zeroing the struct keeps the appends below from using them
        // again.
        languages = {};
        // Repeats the loop of Langs because a vector cannot be passed as its initializer_list.
        for (const char *code : c.codes)
            CvMarkup_ModifyKwList(&languages, reinterpret_cast<uintptr_t>(code), 0, CV_KW_APPEND, "test");
        EXPECT_EQ(CvDbE_IsNodeEdited(node, c.kind, &languages, c.pending_mode), c.expected) << c.what;
    }
    // Keyword 0 gives an empty mask even with no language list.
    EXPECT_EQ(CvDbE_IsNodeEdited(0, -1, nullptr, 2), 0u);
}

TEST_F(StringLanguagesTest, CountEditedNodesStopsAtModulesAndSkipsReviewedContent) {
    const uint32_t tab = MakeNode("Places", node, CV_NT_TAB);
    const uint32_t button = MakeNode("Lyon", tab, CV_NT_BUTTON);
    Put(button, "friendly_name", "de", "Lyon", kEdited);
    MakeNode("Note", tab, CV_NT_PARAM_NODE);
    const uint32_t reviewed = MakeNode("Checked", tab, CV_NT_PARAM_NODE);
    g_kw.status[reviewed] |= kReviewed;
    // Root 0 makes the keyword its own namespace root, which is the module boundary. MakeNode then
    // also sets it as its own parent, so the next line puts it back under the tab.
    const uint32_t module = MakeNode("Module", tab, CV_NT_PARAM_NODE, 0);
    g_kw.parents[module] = tab;
    MakeNode("Inside", module, CV_NT_PARAM_NODE);
    MakeNode("Plain", tab, CV_NT_BUTTON);
    // The two are Lyon, for its edited German string, and Note, an unreviewed content node.
    // Checked is reviewed, Module and Inside lie behind the boundary, and Plain has no strings.
    EXPECT_EQ(CvDbE_CountEditedNodes(tab, 0, Langs({"de"})), 2);
    // Lyon has no French string and drops out; Note counts whatever language is asked for.
    EXPECT_EQ(CvDbE_CountEditedNodes(tab, 0, Langs({"fr"})), 1);
}

TEST_F(StringLanguagesTest, AnalyseCountsNodesOnceAndCutsNamelessLanguages) {
    std::vector<uint32_t> branch{node};
    for (const char *name : {"a", "b", "c", "d"})
        branch.push_back(MakeNode(name, node, CV_NT_BUTTON));
    for (uint32_t k : branch) {
        // Each of the five nodes gets two open English strings, so a count per string would give
        // 10 instead of 5.
        Put(k, "friendly_name", "en", "name");
        Put(k, "help_string", "en", "help");
    }
    Put(branch[1], "tool_tip", "tempen", "pending");
    Put(branch[2], "friendly_name", "en-GB", "colour", kReviewed);
    const uint32_t checked = MakeNode("e", node, CV_NT_BUTTON);
    Put(checked, "tool_tip", "en-GB", "tip", kReviewed);

    // A language keyword without a name ends its chain: "en-GB" after it is cut off.
    const uint32_t odd = MakeNode("f", node, CV_NT_BUTTON);
    const uint32_t before = Put(odd, "synonym_list", "fr", "x");
    const uint32_t nameless = Put(odd, "synonym_list", "de", "y");
    Put(odd, "synonym_list", "en-GB", "z");
    // Taken out of the hash while the name still exists; the pointer is cleared after the free so
    // that nothing keeps using it.
    CvDb_UnhashKeyword(nameless);
    CvMarkupFree(g_kw.names[nameless]);
    g_kw.names[nameless] = nullptr;

    int32_t open = 0, pending = 0, reviewed = 0;
    CvDbE_AnalyseLangContent(g_kw.support[node], 0, Langs({"en", "en-GB"}), 0, &open, &pending, &reviewed);
    // The node and its children a to d. Node e has only a reviewed string, and the open "en-GB" of
    // node f is lost with the cut chain; otherwise f would make it 6.
    EXPECT_EQ(open, 5);
    EXPECT_EQ(pending, 1);
    // Node b with its reviewed "en-GB" name, and e. Node b is also among the open ones, since its
    // English strings are unreviewed.
    EXPECT_EQ(reviewed, 2);
    // The French keyword is now the last in its chain: the nameless one and the one after it are
    // gone.
    EXPECT_EQ(g_kw.siblings[before], 0u);

    // Counters that are not wanted may be null.
    CvDbE_AnalyseLangContent(g_kw.support[node], 0, Langs({"en"}), 0, nullptr, &pending, nullptr);
    // The counters are added to, not reset: pending still held 1 from the first call, and the same
    // pending string adds another. Callers must set them to zero first.
    EXPECT_EQ(pending, 2);
}

TEST_F(StringLanguagesTest, PurgeRemovesLanguageAndItsPendingFormOnly) {
    const uint32_t child = MakeNode("Lyon", node, CV_NT_BUTTON);
    Put(node, "friendly_name", "fr", "Paris");
    Put(node, "friendly_name", "tempfr", "Paris?");
    Put(node, "friendly_name", "fr-CA", "Paris (CA)");
    Put(node, "friendly_name", "en", "Paris (en)");
    Put(child, "help_string", "fr", "ville");
    // A language keyword without a text keyword.
    const uint32_t bare =
        CvDb_FindOrCreateKeyword("fr", CV_CREATE_PLAIN, LiveChildNamed(node, "friendly_name"), nullptr, 0, 0, 0);
    ASSERT_NE(bare, 0u);
    // Remembered so that the check after the purge can tell an untouched English text from one
    // that was made again.
    const uint32_t en_text = g_kw.childs[Entry(node, "friendly_name", "en")];

    CvDbE_PurgeLang(g_kw.support[node], nullptr, nullptr, nullptr, 0, "fr", 0);

    EXPECT_EQ(Entry(node, "friendly_name", "fr"), 0u);
    EXPECT_EQ(Entry(node, "friendly_name", "tempfr"), 0u);
    EXPECT_NE(Entry(node, "friendly_name", "fr-CA"), 0u);
    // The purge was started at the parent, so this shows that it goes down the branch and covers
    // other properties too.
    EXPECT_EQ(Entry(child, "help_string", "fr"), 0u);
    EXPECT_EQ(g_kw.childs[Entry(node, "friendly_name", "en")], en_text);
    EXPECT_EQ(cvstore::NameOf(en_text), "Paris (en)");
    int32_t open = 0;
    // One variable serves as all three counters, so a French string left in any state would make
    // it nonzero. The kept "fr-CA" does not count as "fr".
    CvDbE_AnalyseLangContent(g_kw.support[node], 0, Langs({"fr"}), 0, &open, &open, &open);
    EXPECT_EQ(open, 0);
}

TEST_F(StringLanguagesTest, ExistingLanguagesOfOneProperty) {
    const uint32_t langs = MakeNode("languages", root, CV_NT_PARAM_NODE);
    const uint32_t en = MakeNode("en", langs, CV_NT_PARAM_NODE);
    // A region sits below its language, which lets "en-US" be found as US under en.
    MakeNode("US", en, CV_NT_PARAM_NODE);
    MakeNode("de", langs, CV_NT_PARAM_NODE);
    Put(node, "friendly_name", "en", "Paris");
    Put(node, "friendly_name", "en-US", "Paris, FR");
    Put(node, "friendly_name", "tempde", "Paris");
    Put(node, "help_string", "de", "Hauptstadt");

    CV_KWLIST_STRUCT_T result = {};
    CvDbE_CountExistingLangs(g_kw.support[node], &result, CV_STR_FRIENDLY_NAME, 0, langs);
    std::vector<std::string> names;
    for (int32_t i = 0; i < result.count; ++i)
        names.push_back(cvplat::Utf16ToUtf8(reinterpret_cast<const char16_t *>(result.values[i])));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "en");
    EXPECT_EQ(names[1], "en-US");
    EXPECT_EQ(names[2].substr(names[2].size() - 5), " (de)");
    // Keys hold the language keywords and values the display texts, at the same index.
    EXPECT_EQ(result.keys[1], Entry(node, "friendly_name", "en-US"));
    for (int32_t i = 0; i < result.count; ++i) {
        void *text = reinterpret_cast<void *>(result.values[i]);
        // The caller owns the texts and must free them before the list is used again, since the
        // next call replaces the entries. CvMarkup_Free takes the address of the pointer, hence
        // the local copy.
        CvMarkup_Free(&text);
    }

    CvDbE_CountExistingLangs(g_kw.support[node], &result, CV_STR_HELP_STRING, 0, langs);
    // One entry, not four: the call starts the list afresh instead of appending.
    ASSERT_EQ(result.count, 1);
    void *text = reinterpret_cast<void *>(result.values[0]);
    EXPECT_EQ(cvplat::Utf16ToUtf8(static_cast<const char16_t *>(text)), "de");
    CvMarkup_Free(&text);

    CvDbE_CountExistingLangs(g_kw.support[node], &result, CV_STR_FRIENDLY_NAME, 1, langs);
    EXPECT_EQ(result.count, 0);
    CvDbE_CountExistingLangs(g_kw.support[node], &result, CV_STR_TOOL_TIP, 0, langs);
    EXPECT_EQ(result.count, 0);
    CvMarkup_FreeKwList(&result);
}

TEST_F(StringLanguagesTest, CopiedStringsAreEditedAndUnreviewed) {
    const uint32_t target = MakeNode("Lyon", root, CV_NT_BUTTON);
    Put(node, "friendly_name", "en", "Paris", kReviewed | CV_KS_REVIEW2);
    Put(node, "friendly_name", "tempde", "Paris?");
    Put(node, "help_string", "en", "capital");
    Put(target, "help_string", "en", "capital", kReviewed);

    CvDbE_CopyStringStructures(node, target);

    const uint32_t l = Entry(target, "friendly_name", "en");
    ASSERT_NE(l, 0u);
    const uint32_t text = g_kw.childs[l];
    EXPECT_EQ(cvstore::NameOf(text), "Paris");
    // The edit mark has to be on the property, the language and the text alike, and neither review
    // mark may come along from the source.
    for (uint32_t k : {LiveChildNamed(target, "friendly_name"), l, text}) {
        EXPECT_TRUE(g_kw.status[k] & kEdited);
        EXPECT_FALSE(g_kw.status[k] & (kReviewed | CV_KS_REVIEW2));
    }
    // Pending forms are copied as well and stay pending.
    EXPECT_NE(Entry(target, "friendly_name", "tempde"), 0u);
    // An existing text of the same name is reused, not doubled, and marked open again.
    const uint32_t help = Entry(target, "help_string", "en");
    // No sibling means that the language still has a single text.
    EXPECT_EQ(g_kw.siblings[g_kw.childs[help]], 0u);
    // Name (0x2000000) and help string (0x4000000) are both edited (1). The copied pending name
    // adds no 2 because pending mode is 0.
    EXPECT_EQ(CvDbE_IsNodeEdited(target, -1, Langs({"en"}), 0), 0x6000001u);
    // The source keeps its marks.
    EXPECT_TRUE(g_kw.status[Entry(node, "friendly_name", "en")] & kReviewed);
}

TEST_F(StringLanguagesTest, RecommendedTranslationByLanguage) {
    // The lookups below need this translation, so the test stops if it cannot be stored.
    ASSERT_EQ(CvDb_ChangeTranslatorIdA(g_kw.support[node], "Parigi", "it", 0), 1);
    const uint32_t text = CvDbE_GetRecommendTranslation(g_kw.support[node], "it");
    // The result is the number of the text keyword, not the text itself, and 0 stands for no
    // translation, as the next lines check for an unknown language, a node without translations
    // and a null record.
    EXPECT_EQ(cvstore::NameOf(text), "Parigi");
    EXPECT_EQ(CvDbE_GetRecommendTranslation(g_kw.support[node], "fr"), 0u);
    EXPECT_EQ(CvDbE_GetRecommendTranslation(g_kw.support[root], "it"), 0u);
    EXPECT_EQ(CvDbE_GetRecommendTranslation(nullptr, "it"), 0u);
}

} // namespace
