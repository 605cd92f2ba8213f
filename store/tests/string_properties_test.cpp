// Per-language string properties: lookup with language fallback, setters and their edit marks, removal,
// the getters without fallback, the text search and the store's language.
#include "graph/graph_internal.h"
#include "store_fixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace cvtest;
using cvstore::g_kw;

namespace {

// Most setters and searches here take the record, while the store's arrays are indexed by the
// keyword number. A null result matters too: the walks below use it to tell a property entry from
// an ordinary child node.
perTreenode *R(uint32_t k) {
    return CvDbu_GetTS(k);
}

// CvMarkup_Free wants the address of the pointer, so the deleter hands over the address of its own
// copy. A null pointer doesn't get here, because unique_ptr skips its deleter then.
struct BlockFree {
    void operator()(void *p) const { CvMarkup_Free(&p); }
};

// Takes a tagged UTF-16 block; "<null>" when there is none.
std::u16string Take(char16_t *text) {
    // The owner frees the block after the returned string has been built from it. So a getter's
    // result may go in here only where the getter allocated it; a pointer into the caller's own
    // buffer must not.
    std::unique_ptr<char16_t, BlockFree> owned(text);
    return text ? std::u16string(text) : u"<null>";
}

// The 8-bit counterpart of Take, with the same ownership: the block is gone when this returns.
std::string TakeA(char *text) {
    std::unique_ptr<char, BlockFree> owned(text);
    return text ? std::string(text) : "<null>";
}

// The language entries below a keyword's property, in order.
std::vector<std::string> Languages(uint32_t k, const char *property) {
    std::vector<std::string> names;
    // A property is a child without a record, so an ordinary child node that happens to be called
    // "tool_tip" doesn't count. The languages are the children of that property entry, read in
    // sibling order.
    for (uint32_t p = g_kw.childs[k]; p != 0; p = g_kw.siblings[p])
        if (!R(p) && cvstore::NameOf(p) == property)
            for (uint32_t l = g_kw.childs[p]; l != 0; l = g_kw.siblings[l])
                names.emplace_back(cvstore::NameOf(l));
    return names;
}

// Takes the same path as Languages but gives the entry's number, so that a test can read or set
// its status bits. The language must match exactly, and 0 means there is no such entry, just as 0
// ends the sibling chain.
uint32_t LanguageEntry(uint32_t k, const char *property, const char *language) {
    for (uint32_t p = g_kw.childs[k]; p != 0; p = g_kw.siblings[p])
        if (!R(p) && cvstore::NameOf(p) == property)
            for (uint32_t l = g_kw.childs[p]; l != 0; l = g_kw.siblings[l])
                if (cvstore::NameOf(l) == language)
                    return l;
    return 0;
}

class StringPropertiesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeNode("ns", 0, CV_NT_ROOT, 0);
        k = MakeNode("colour", root, CV_NT_BUTTON, root);
    }
    // Sets the text without asking for anything back. The 0 after the property is the removal
    // switch, which the removal test sets to 1; the three null pointers stand for status before,
    // status after and the entry.
    void Set(const char *text, const char *language, const char *property = "friendly_name") {
        CvDb_ChangeFriendlyStringA(R(k), text, language, 0, 0, property, 0, nullptr, nullptr, nullptr);
    }
    // With no buffer given, the getter returns a block of its own, which Take frees. An exact of 1
    // turns the language fallback off.
    std::u16string Name(const char *language, int32_t exact = 0) {
        return Take(CvDbE_GetFriendlyName(k, language, exact, "test", nullptr, 0));
    }
    uint32_t root = 0, k = 0;
};

TEST_F(StringPropertiesTest, FriendlyNameFallsBackByLanguage) {
    Set("Farbe", "de");
    Set("Color", "en-US");
    Set("Colour", "x-default");
    // The rows walk the fallback: "en-GB" has no entry and takes "en-US" for the shared "en"; "fr"
    // has no relative and takes "x-default". With exact set, both give null instead.
    struct Case {
        const char *language;
        int32_t exact;
        std::u16string expected;
    } cases[] = {
        {"de", 0, u"Farbe"},  {"en-US", 1, u"Color"},  {"en-GB", 0, u"Color"}, {"fr", 0, u"Colour"},
        {"fr", 1, u"<null>"}, {"en-GB", 1, u"<null>"}, {"fr", 0, u"Colour"}, // asking again gives the same answer
    };
    for (const Case &c : cases)
        EXPECT_EQ(Name(c.language, c.exact), c.expected) << c.language << " exact " << c.exact;

    // Getters change nothing: "x-default" keeps its name and no second "en" entry appears.
    EXPECT_EQ(Languages(k, "friendly_name"), (std::vector<std::string>{"de", "en-US", "x-default"}));

    // A keyword without any text answers with its own name, but not under exact. Keyword 0 gives
    // null even without exact. The last check shows the same end of the chain for another
    // property: no help string was set, so "colour" comes back and not the friendly name "Farbe".
    const uint32_t bare = MakeNode("plain_word", root, CV_NT_BUTTON, root);
    EXPECT_EQ(Take(CvDbE_GetFriendlyName(bare, "fr", 0, "test", nullptr, 0)), u"plain_word");
    EXPECT_EQ(Take(CvDbE_GetFriendlyName(bare, "fr", 1, "test", nullptr, 0)), u"<null>");
    EXPECT_EQ(CvDbE_GetFriendlyName(0, "fr", 0, "test", nullptr, 0), nullptr);
    EXPECT_EQ(Take(CvDbE_GetFriendlyString(k, "de", 0, "test", nullptr, 0, "help_string")), u"colour");
}

TEST_F(StringPropertiesTest, NoLanguageGivesTheCachedNameAndBuffersBoundTheText) {
    // Seven zeroed bytes for six letters: the copy leaves the last one as the terminator.
    R(k)->friendly_name = static_cast<char *>(CvMarkup_Calloc(7, 1, "test"));
    std::memcpy(R(k)->friendly_name, "Chosen", 6);
    Set("Tom &amp; Jerry", "en");
    // Without a language the getter reads the record's friendly_name and ignores the "en" entry.
    // With "en" it reads the entry and turns the stored &amp; into a plain ampersand.
    EXPECT_EQ(Name(nullptr), u"Chosen");
    EXPECT_EQ(Name("en"), u"Tom & Jerry");
    // The getter is told of four units, so the fifth is a guard that must keep its mark. The
    // result is the buffer itself, which is why it doesn't go through Take.
    char16_t buffer[5] = {u'#', u'#', u'#', u'#', u'#'};
    char16_t *text = CvDbE_GetFriendlyName(k, "en", 0, "test", buffer, 4);
    EXPECT_EQ(text, buffer);
    EXPECT_EQ(buffer[4], u'#') << "the text stays inside the given size";
}

TEST_F(StringPropertiesTest, SettersReportChangesAndMarkTheEntryEdited) {
    // The setters differ in how many arguments they take. Lambdas without captures convert to one
    // plain function pointer type, so a single loop can put all five through the same steps.
    struct Setter {
        const char *property;
        int32_t (*set)(perTreenode *, const char *, const char *);
    } setters[] = {
        {"help_string",
         [](perTreenode *r, const char *t, const char *l) { return CvDb_ChangeHelpStringA(r, t, l, 0, 0); }},
        {"tool_tip", [](perTreenode *r, const char *t, const char *l) { return CvDb_ChangeTooltipA(r, t, l, 0, 0); }},
        {"TAP_prompt", [](perTreenode *r, const char *t, const char *l) { return CvDb_ChangeTapPromptA(r, t, l, 0); }},
        {"synonym_list",
         [](perTreenode *r, const char *t, const char *l) { return CvDb_ChangeSynonymListA(r, t, l, 0); }},
        {"recommended_translation",
         [](perTreenode *r, const char *t, const char *l) { return CvDb_ChangeTranslatorIdA(r, t, l, 0); }},
    };
    for (const Setter &s : setters) {
        EXPECT_EQ(s.set(R(k), "first", "en"), 1) << s.property;
        const uint32_t entry = LanguageEntry(k, s.property, "en");
        ASSERT_NE(entry, 0u) << s.property;
        EXPECT_TRUE(g_kw.status[entry] & CV_KS_EDITED) << s.property;
        // Prepares an entry that is reviewed twice and no longer marked as edited. Setting the
        // same text must leave the edit mark off; setting a new one must bring it back and drop
        // both review marks.
        g_kw.status[entry] = (g_kw.status[entry] & ~CV_KS_EDITED) | CV_KS_REVIEW1 | CV_KS_REVIEW2;
        EXPECT_EQ(s.set(R(k), "first", "en"), 0) << s.property;
        EXPECT_FALSE(g_kw.status[entry] & CV_KS_EDITED) << "an unchanged text is no edit: " << s.property;
        EXPECT_EQ(s.set(R(k), "second", "en"), 1) << s.property;
        EXPECT_EQ(g_kw.status[entry] & (CV_KS_EDITED | CV_KS_REVIEW1 | CV_KS_REVIEW2), uint32_t(CV_KS_EDITED));
        EXPECT_EQ(Take(CvDbE_GetFriendlyString(k, "en", 1, "test", nullptr, 0, s.property)), u"second");
        // After "first" and "second" there is still one "en" entry, so a change replaces the text
        // and doesn't add a sibling.
        EXPECT_EQ(Languages(k, s.property), std::vector<std::string>{"en"}) << s.property;
    }
    // keep: an existing entry stays.
    EXPECT_EQ(CvDb_ChangeHelpStringA(R(k), "third", "en", 1, 0), 0);
    EXPECT_EQ(Take(CvDbE_GetFriendlyString(k, "en", 1, "test", nullptr, 0, "help_string")), u"second");
    // The keep switch, the 1 after the language, guards an existing entry. German has none yet, so
    // the text is stored and the change reported.
    EXPECT_EQ(CvDb_ChangeHelpStringA(R(k), "Hilfe", "de", 1, 0), 1);
    // W forms store UTF-8.
    EXPECT_EQ(CvDb_ChangeTooltipW(R(k), u"Größe", "de", 0, 0), 1);
    EXPECT_EQ(Take(CvDbE_GetFriendlyString(k, "de", 1, "test", nullptr, 0, "tool_tip")), u"Größe");
    // An empty language code is turned down and reported as no change.
    EXPECT_EQ(CvDb_ChangeTooltipA(R(k), "x", "", 0, 0), 0);
}

TEST_F(StringPropertiesTest, ChangeFriendlyStringReportsStatusAndRemoves) {
    // Both start at -1, so the 0 expected in before shows that the setter wrote it.
    int32_t before = -1, after = -1;
    uint32_t entry = 0;
    CvDb_ChangeFriendlyStringA(R(k), "Red", "en", 0, 0, "friendly_name", 0, &before, &after, nullptr);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, CV_KS_EDITED);

    // With the entry asked for, the caller's review bits are taken over.
    int32_t wanted = CV_KS_REVIEW1;
    CvDb_ChangeFriendlyStringA(R(k), "Rouge", "fr", 0, 0, "friendly_name", 0, &wanted, &after, &entry);
    ASSERT_EQ(entry, LanguageEntry(k, "friendly_name", "fr"));
    // The comparison covers the whole status, so the edit mark that the first call left on its
    // entry must be absent here.
    EXPECT_EQ(g_kw.status[entry], uint32_t(CV_KS_REVIEW1));
    EXPECT_EQ(after, CV_KS_REVIEW1);

    // Null text together with the removal switch takes away the French entry and leaves the
    // English one alone.
    CvDb_ChangeFriendlyStringA(R(k), nullptr, "fr", 0, 0, "friendly_name", 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(Languages(k, "friendly_name"), std::vector<std::string>{"en"});
    // The text is itself stored as a keyword, so removal has to reach the hash as well, or "Rouge"
    // could still be looked up.
    EXPECT_EQ(CvDbE_LookUpKeyword("Rouge", 0, CV_LOOKUP_ANY, 0, 0), 0u) << "the text keyword is unhashed";
    EXPECT_EQ(Name("fr", 1), u"<null>");

    // Removing what is not there creates nothing.
    const uint32_t count = g_kw.count;
    CvDb_ChangeFriendlyStringA(R(k), nullptr, "it", 0, 0, "friendly_name", 1, nullptr, nullptr, nullptr);
    CvDb_ChangeFriendlyStringA(R(k), nullptr, "it", 0, 0, "tool_tip", 1, nullptr, nullptr, nullptr);
    // The one count covers two cases: a property that exists but lacks Italian, and a property
    // that isn't there at all. Neither call may allocate a keyword.
    EXPECT_EQ(g_kw.count, count);
    EXPECT_EQ(Languages(k, "tool_tip"), std::vector<std::string>{});
}

TEST_F(StringPropertiesTest, GettersWithoutFallbackTrimAndMatchTheLanguage) {
    // The texts go in with outer spaces, line ends, a tab and entities; the getters must give them
    // back trimmed and decoded.
    Set("  tip in English \r\n", "en", "tool_tip");
    Set("US tip", "en-US", "tool_tip");
    Set("other", "x-default", "tool_tip");
    Set("\thelp&lt;1&gt; ", "de", "help_string");
    Set("prompt", "de", "TAP_prompt");
    Set("red, crimson", "en", "synonym_list");
    Set("translator-42", "en", "recommended_translation");

    EXPECT_EQ(Take(CvDbu_GetToolTipString(R(k), "en", 1)), u"tip in English");
    // Mode 0 takes the last entry of the same two-letter language.
    EXPECT_EQ(Take(CvDbu_GetToolTipString(R(k), "en-GB", 0)), u"US tip");
    // Mode 1 wants the very code, so neither "en" nor "en-US" will do for "en-GB".
    EXPECT_EQ(Take(CvDbu_GetToolTipString(R(k), "en-GB", 1)), u"<null>");
    EXPECT_EQ(Take(CvDbu_GetToolTipString(R(k), "fr", 0)), u"<null>") << "no fallback to x-default";
    // The second argument picks the property: 1 reads the help string, 0 the tool tip.
    EXPECT_EQ(TakeA(CvDbu_GetHelpStringA(R(k), 1, "de", 1, "test")), "help<1>");
    EXPECT_EQ(TakeA(CvDbu_GetHelpStringA(R(k), 0, "en", 1, "test")), "tip in English");
    EXPECT_EQ(TakeA(CvDbu_GetTapPromptA(R(k), "de", 1, 0)), "prompt");
    EXPECT_EQ(TakeA(CvDbu_GetSynonymListA(R(k), "en", 1, "test")), "red, crimson");
    // Eight bytes hold seven letters and the terminator, so "translator-42" is cut to "transla".
    char buffer[8];
    EXPECT_EQ(CvDbu_GetTranslatorIdA(R(k), "en", 1, buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "transla");
    EXPECT_EQ(CvDbu_GetToolTipString(nullptr, "en", 1), nullptr);
    // A small number that can't be the address of a record must be turned away like null, before
    // it is followed.
    EXPECT_EQ(CvDbu_GetToolTipString(reinterpret_cast<perTreenode *>(uintptr_t{0x13}), "en", 1), nullptr);

    CV_KWLIST_STRUCT_T list{};
    CvDbu_GetListOfKeywordStrings(R(k), CV_STR_TOOL_TIP | CV_STR_HELP_STRING, &list);
    // Three tool tips (en, en-US, x-default) and one help string (de) make four; the prompt, the
    // synonyms and the translator id weren't asked for.
    EXPECT_EQ(list.count, 4);
    CvMarkup_FreeKwList(&list);
}

TEST_F(StringPropertiesTest, WideGettersGiveUtf16Copies) {
    Set("Die Alpen", "de", "help_string");
    Set("Tipp: Zürich", "de", "tool_tip");
    Set("Drück mich", "de", "TAP_prompt");
    EXPECT_EQ(Take(CvDbu_GetHelpStringW(R(k), 1, "de", 1, "test")), u"Die Alpen");
    // As in the 8-bit getter, 0 reads the tool tip. The umlaut shows that the stored UTF-8 is
    // converted and not just widened byte by byte.
    EXPECT_EQ(Take(CvDbu_GetHelpStringW(R(k), 0, "de", 1, "test")), u"Tipp: Zürich");
    EXPECT_EQ(Take(CvDbu_GetTapPromptW(R(k), "de", 1, "test")), u"Drück mich");
    EXPECT_EQ(Take(CvDbu_GetHelpStringW(R(k), 1, "fr", 1, "test")), u"<null>");
    EXPECT_EQ(Take(CvDbu_GetTapPromptW(R(k), "fr", 1, "test")), u"<null>");
}

TEST_F(StringPropertiesTest, TextSearchMatchesWordsAndWholeNames) {
    struct Case {
        const char *name;
        const char16_t *search;
        uint32_t flags;
        bool found;
    } cases[] = {
        {"big car", u"car", CV_FIND_WHOLE_WORD, true},
        {"car park", u"car", CV_FIND_WHOLE_WORD, true},
        {"a car, old", u"car", CV_FIND_WHOLE_WORD, true},
        {"car", u"car", CV_FIND_WHOLE_WORD, true},
        {"carpet", u"car", CV_FIND_WHOLE_WORD, false},
        {"carpet", u"car", 0, true},
        {"Big Car", u"car", 0, true},
        {"Big Car", u"car", CV_FIND_CASE, false},
        {"ca", u"car", 0, false},
        {"cat", u"car", 0, false},
    };
    // The counter keeps the keyword names apart (node1, node2 and so on), and none of them
    // contains "car", so a hit can come only from the friendly name.
    int n = 0;
    for (const Case &c : cases) {
        const uint32_t node = MakeNode(("node" + std::to_string(++n)).c_str(), root, CV_NT_BUTTON, root);
        CvDb_ChangeFriendlyStringA(R(node), c.name, "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
        // The search is given the keyword of "en" as its list of languages, the language in which
        // the name was just set. The list belongs to the test and is freed at the end of each
        // turn.
        CV_KWLIST_STRUCT_T languages{};
        CvMarkup_ModifyKwList(&languages, MakePlain("en", 0), 0, CV_KW_APPEND, "test");
        // A hit is the starting node itself, so its record is compared and the outcome held
        // against the row: "carpet" fails as a whole word but passes as a plain substring.
        EXPECT_EQ(CvDbE_FindInDatabase(R(node), nullptr, c.search, c.flags, 1, 0, 0, 0, 0, &languages, nullptr) ==
                      R(node),
                  c.found)
            << c.name;
        CvMarkup_FreeKwList(&languages);
    }
}

TEST_F(StringPropertiesTest, TextSearchDescendsInOrderAndSkipsHiddenNodes) {
    const uint32_t first = MakeNode("red_apple", root, CV_NT_BUTTON, root);
    const uint32_t hidden = MakeNode("red_hidden", root, CV_NT_BUTTON, root);
    const uint32_t last = MakeNode("red_rose", root, CV_NT_BUTTON, root);
    // Below "red_rose" and also containing "red", so the searches for "red" show whether a parent
    // comes before its child.
    const uint32_t inner = MakeNode("blue_red", last, CV_NT_BUTTON, root);
    R(hidden)->display_flags |= CV_DF_HIDDEN;
    // The help string serves two later searches: its text is found when all strings are searched,
    // and its edit mark when edited texts are asked for.
    CvDb_ChangeHelpStringA(R(first), "a fruit", "en", 0, 0);

    EXPECT_EQ(CvDbE_FindInDatabase(nullptr, nullptr, u"red", CV_FIND_FORWARD, 0, 0, 0, 0, 0, nullptr, nullptr),
              R(first));
    EXPECT_EQ(CvDbE_FindInDatabase(R(root), R(root), u"red", CV_FIND_FORWARD, 0, 0, 0, 0, 0, nullptr, nullptr),
              R(first));
    // Backward starts from the last sibling yet still gives "red_rose" before its child
    // "blue_red".
    EXPECT_EQ(CvDbE_FindInDatabase(R(root), R(root), u"red", CV_FIND_BACKWARD, 0, 0, 0, 0, 0, nullptr, nullptr),
              R(last));
    EXPECT_EQ(CvDbE_FindInDatabase(R(root), R(root), u"blue", 0, 0, 0, 0, 0, 0, nullptr, nullptr), R(inner));
    EXPECT_EQ(CvDbE_FindInDatabase(R(root), R(root), u"hidden", 0, 0, 0, 0, 0, 0, nullptr, nullptr), nullptr);
    // The same search for "blue" that found the inner node above finds nothing once the argument
    // after the flags is 1.
    EXPECT_EQ(CvDbE_FindInDatabase(R(root), R(root), u"blue", 0, 1, 0, 0, 0, 0, nullptr, nullptr), nullptr);
    // "fruit" stands in a help string alone, so the plain search misses it and CV_FIND_ALL_STRINGS
    // is needed.
    EXPECT_EQ(CvDbE_FindInDatabase(R(root), R(root), u"fruit", 0, 0, 0, 0, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(CvDbE_FindInDatabase(R(root), R(root), u"fruit", CV_FIND_ALL_STRINGS, 0, 0, 0, 0, 0, nullptr, nullptr),
              R(first));
    // Edited texts are found by their mark.
    EXPECT_EQ(CvDbE_FindInDatabase(R(root), R(root), u"", CV_FIND_EDITED, 0, 0, 0, 0, 0, nullptr, nullptr), R(first));
}

TEST_F(StringPropertiesTest, GlobalLanguageKeepsCodesOfAtMostThirtyCharacters) {
    CvDbu_SetGlobalLanguage("de-CH", 0);
    EXPECT_STREQ(cvstore::GlobalLanguage(), "de-CH");
    // 26 letters and five digits make 31 characters, one too many: the code is refused whole, not
    // cut, and "de-CH" stays. Null leaves it in place too.
    CvDbu_SetGlobalLanguage("abcdefghijklmnopqrstuvwxyz01234", 0);
    EXPECT_STREQ(cvstore::GlobalLanguage(), "de-CH");
    CvDbu_SetGlobalLanguage(nullptr, 0);
    EXPECT_STREQ(cvstore::GlobalLanguage(), "de-CH");
    // One digit fewer makes 30, the longest code that is accepted.
    CvDbu_SetGlobalLanguage("abcdefghijklmnopqrstuvwxyz0123", 0);
    EXPECT_STREQ(cvstore::GlobalLanguage(), "abcdefghijklmnopqrstuvwxyz0123");
}

} // namespace
