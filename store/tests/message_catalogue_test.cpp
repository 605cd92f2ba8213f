// Message catalogue: key nodes made on first use, holders of help texts and tool tips, table kinds, the
// fallbacks without an application vocabulary, and the per-thread result rings.
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/messages.h"
#include "cvstore/namespaces.h"
#include "tables/image_state.h"
#include "vocab/message_internal.h"
#include "store_fixture.h"

#include <string>
#include <thread>
#include <vector>

namespace {

using cvtest::MakeNode;

// Five components, with the one blank in the last: its node is named TAP_Interface while the shown
// text keeps the blank, so tests can tell the keyword from its friendly name.
const char *kTapKey = "Messages/Panes/TabView/Title/TAP Interface";

// The minor version is the caller's choice, so a test can load the vocabulary under another
// version and still expect the catalogue to find it. The text is copied out of the local buffer on
// return.
std::string CvapUri(int minor = 1) {
    char out[256] = {};
    CvMarkup_MakeUri("cvap", "cvap", 1, minor, out, sizeof out, 0);
    return out;
}

// A namespace root bound to uri in the URI table, as a loaded vocabulary leaves it.
uint32_t LoadRoot(const std::string &uri, const char *name = "cvap") {
    // Parent 0 and type CV_NT_ROOT make the node a root of its own. It is one new keyword, so
    // tests that compare g_kw.count take their baseline after this call.
    const uint32_t root = MakeNode(name, 0, CV_NT_ROOT, 0);
    uint32_t *slot = CvDb_FindUriSlot(uri.c_str(), 0);
    // The slot found for the URI is handed on to the insertion, so the search has to come first
    // and nothing may be added to the table in between.
    const uint32_t number = CvDb_AddUri(uri.c_str(), slot);
    // The binding is kept in both directions: the table leads from the URI's number to the root,
    // and the root's record leads back to the number. Setting one without the other would leave
    // the two disagreeing.
    cvstore::g_uris.roots[number] = root;
    CvDbu_GetTS(root)->uri_number = number;
    return root;
}

// Looks below the parent without making anything, and gives 0 when there is no such child. The
// name must be in keyword form, so "Ok Btn" is asked for as "Ok_Btn".
uint32_t Child(uint32_t parent, const char *name) {
    return CvDbE_LookUpKeyword(name, parent, 0, 0, 1);
}

// The text handed back belongs to the caller, so it is copied before it is freed. A null result
// becomes an empty string, which makes a missing name fail a comparison instead of crashing the
// test.
std::u16string FriendlyName(uint32_t k, const char *language) {
    char16_t *text = CvDbE_GetFriendlyName(k, language, 1, "test", nullptr, 0);
    std::u16string copy = text ? text : u"";
    CvMarkupFree(text);
    return copy;
}

// Works as FriendlyName does, but reads the named property of the node, such as "help_string" or
// "tool_tip", where the catalogue keeps the texts of holders.
std::u16string Property(uint32_t k, const char *property, const char *language) {
    char16_t *text = CvDbE_GetFriendlyString(k, language, 1, "test", nullptr, 0, property);
    std::u16string copy = text ? text : u"";
    CvMarkupFree(text);
    return copy;
}

class MessageCatalogueTest : public cvtest::StoreTest {
protected:
    // English becomes the global language after the base class has set up the store. Lookups that
    // name no language depend on it, and the reload test has to set it again after InitDataBase.
    void SetUp() override {
        StoreTest::SetUp();
        CvDbu_SetGlobalLanguage("en", 0);
    }
};

TEST_F(MessageCatalogueTest, LabelKeyMakesItsPathOnceAndReturnsTheLastComponent) {
    const uint32_t root = LoadRoot(CvapUri());
    // Taken after LoadRoot, so the root itself is not counted among the nodes that the first
    // lookup makes.
    const uint32_t before = cvstore::g_kw.count;
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, kTapKey)), u"TAP Interface");

    const uint32_t messages = Child(root, "Messages");
    const uint32_t panes = Child(messages, "Panes");
    const uint32_t tabview = Child(panes, "TabView");
    const uint32_t title = Child(tabview, "Title");
    // The blank of "TAP Interface" has become an underscore in the node's name; line by line, each
    // parent found above is the starting point for the next component.
    const uint32_t tap = Child(title, "TAP_Interface");
    ASSERT_NE(tap, 0u);
    // The components on the way are tabs and the last one is a button, so a label key yields a
    // chain of CV_NT_BUTTONTAB nodes ending in one CV_NT_BUTTON.
    for (uint32_t k : {messages, panes, tabview, title}) {
        ASSERT_NE(k, 0u);
        EXPECT_EQ(CvDbu_GetTS(k)->node_type, CV_NT_BUTTONTAB);
    }
    const perTreenode *r = CvDbu_GetTS(tap);
    EXPECT_EQ(r->node_type, CV_NT_BUTTON);
    EXPECT_EQ(r->root, root);
    EXPECT_TRUE(r->node_flags2 & CV_NF2_MADE_NODE);
    EXPECT_EQ(FriendlyName(tap, "en"), u"TAP Interface");
    EXPECT_EQ(FriendlyName(title, "en"), u"Title");

    // From here on the path exists. Neither a second text lookup nor the keyword form may raise
    // this count; a rise would mean that repeated lookups duplicate nodes.
    const uint32_t after_first = cvstore::g_kw.count;
    EXPECT_GT(after_first, before);
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, kTapKey)), u"TAP Interface");
    EXPECT_EQ(cvstore::g_kw.count, after_first);
    EXPECT_EQ(CvDb_GetCVAP_KW(CV_MSG_LABEL, kTapKey), tap);
    EXPECT_EQ(cvstore::g_kw.count, after_first);
}

TEST_F(MessageCatalogueTest, WithoutTheVocabularyTheLastComponentComesBackAndNothingIsMade) {
    const uint32_t before = cvstore::g_kw.count;
    // The cases cover keys with several components, a key with no slash, and an identifier.
    // Without a root, the identifier comes back untouched; with a root but no table entry,
    // TableKinds expects blanks and a full stop instead.
    struct Case {
        int kind;
        const char *key;
        std::u16string_view expected;
    } cases[] = {
        {CV_MSG_LABEL, kTapKey, u"TAP Interface"},
        {CV_MSG_HELP, "a/b/Third part", u"Third part"},
        {CV_MSG_TOOLTIP, "a/b/c", u"c"},
        {CV_MSG_MESSAGE, "NoSlash", u"NoSlash"},
        {CV_MSG_TOOLTIP_FROM_ID, "IDC_NEXT_BTN", u"IDC_NEXT_BTN"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::u16string_view(CvDb_GetCVAP(c.kind, c.key)), c.expected) << c.key;
    // The keyword form has no text to fall back on, so it reports the missing vocabulary as 0.
    EXPECT_EQ(CvDb_GetCVAP_KW(CV_MSG_LABEL, kTapKey), 0u);
    EXPECT_EQ(cvstore::g_kw.count, before);
    // A root for another vocabulary is not the catalogue.
    LoadRoot(CvapUri(1).replace(CvapUri(1).find("cvap_01"), 4, "cvxx"), "other");
    // A fresh baseline, because loading the other root has itself added a keyword.
    const uint32_t with_other = cvstore::g_kw.count;
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "x/y")), u"y");
    EXPECT_EQ(cvstore::g_kw.count, with_other);
}

TEST_F(MessageCatalogueTest, RootIsFoundOnceTheVocabularyIsLoadedAndAfterAReload) {
    // This lookup fails to find a root on purpose. If the failure were remembered, the lookups
    // after LoadRoot would go on returning bare components and make no nodes.
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "A/B c")), u"B c");
    // Minor version 2 here and 1 after the reload: both have to be accepted as the catalogue's
    // root.
    uint32_t root = LoadRoot(CvapUri(2));
    const uint32_t made = CvDb_GetCVAP_KW(CV_MSG_LABEL, "A/B c");
    EXPECT_EQ(made, Child(Child(root, "A"), "B_c"));

    // A reloaded store puts another keyword in the root's place: the cached number must not survive.
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    CvDbu_SetGlobalLanguage("en", 0);
    // The filler is made first, so it takes the keyword number that the root had before the
    // reload. A stale cached number would then lead to the filler, and the parent check below
    // would fail.
    MakeNode("filler", 0, CV_NT_ROOT, 0);
    root = LoadRoot(CvapUri());
    const uint32_t k = CvDb_GetCVAP_KW(CV_MSG_LABEL, "A/B c");
    ASSERT_NE(k, 0u);
    // "A/B c" has two components, so two steps up from its last node must arrive at the new root.
    EXPECT_EQ(cvstore::g_kw.parents[cvstore::g_kw.parents[k]], root);
}

TEST_F(MessageCatalogueTest, KeyWithoutSlashAndKeyEndingWithSlash) {
    const uint32_t root = LoadRoot(CvapUri());
    // With no slash the whole key is the last component, and its node sits directly below the
    // root.
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "Close all")), u"Close all");
    const uint32_t k = Child(root, "Close_all");
    ASSERT_NE(k, 0u);
    EXPECT_EQ(CvDbu_GetTS(k)->node_type, CV_NT_BUTTON);
    EXPECT_EQ(FriendlyName(k, "en"), u"Close all");
    // An empty last component leaves no text to show, so the answer is "Oops". The empty key ends
    // the same way, and so do kinds 12 and 17 even with a well-formed key.
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Ends with/")), u"Oops");
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "")), u"Oops");
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(12, "a/b")), u"Oops");
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(17, "a/b")), u"Oops");
}

TEST_F(MessageCatalogueTest, HelpTextLivesInTheHolder) {
    const uint32_t root = LoadRoot(CvapUri());
    // For help the last component is the text itself and the one before it, "Text as Help", is the
    // holder. The ampersand and blanks are there to show that the text is kept exactly.
    const char *key = "Messages/Dialogs/AdjustDateTime/Captions/Ok Btn/Text as Help/Set the date & time";
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_HELP, key)), u"Set the date & time");
    uint32_t holder = root;
    for (const char *name : {"Messages", "Dialogs", "AdjustDateTime", "Captions", "Ok_Btn", "Text_as_Help"})
        holder = Child(holder, name);
    ASSERT_NE(holder, 0u);
    // The text form leaves a new holder as a tab. The keyword form, tried at the end of this test,
    // makes it a button.
    EXPECT_EQ(CvDbu_GetTS(holder)->node_type, CV_NT_BUTTONTAB);
    // Blank, ampersand and blank would give three underscores in a keyword. The lookup must find
    // nothing, since the help text is a property of the holder and not a node below it.
    EXPECT_EQ(Child(holder, "Set_the_date___time"), 0u);
    EXPECT_EQ(Property(holder, "help_string", "en"), u"Set the date & time");

    // A translated help text is returned for its language; the key's English stays.
    CvDb_ChangeHelpStringA(CvDbu_GetTS(holder), "Datum setzen", "de", 0, 0);
    EXPECT_EQ(std::u16string(CvDb_GetCVAPWithLang(CV_MSG_HELP, "de", key)), u"Datum setzen");
    // French has no help text here, so the key's own English is shown, and not the German one
    // added just before.
    EXPECT_EQ(std::u16string(CvDb_GetCVAPWithLang(CV_MSG_HELP, "fr", key)), u"Set the date & time");
    EXPECT_EQ(CvDb_GetCVAP_KW(CV_MSG_HELP, key), holder);

    // The keyword form makes a new holder a button.
    const uint32_t made = CvDb_GetCVAP_KW(CV_MSG_HELP, "Messages/Errors/Only Buttons/Only buttons can be retired");
    ASSERT_NE(made, 0u);
    EXPECT_EQ(CvDbu_GetTS(made)->node_type, CV_NT_BUTTON);
    EXPECT_EQ(Property(made, "help_string", "en"), u"Only buttons can be retired");
}

TEST_F(MessageCatalogueTest, ToolTipLivesInTheHolder) {
    const uint32_t root = LoadRoot(CvapUri());
    const char *key = "Messages/Panes/Library/Toolbar Buttons/List View/Display the folders as a list";
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_TOOLTIP, key)), u"Display the folders as a list");
    const uint32_t holder =
        Child(Child(Child(Child(Child(root, "Messages"), "Panes"), "Library"), "Toolbar_Buttons"), "List_View");
    ASSERT_NE(holder, 0u);
    // Same scheme as for help, but under a different property, so one holder can carry both texts.
    EXPECT_EQ(Property(holder, "tool_tip", "en"), u"Display the folders as a list");
    // A language without a tool tip shows the key's English default, not the holder's name.
    EXPECT_EQ(std::u16string(CvDb_GetCVAPWithLang(CV_MSG_TOOLTIP, "de", key)), u"Display the folders as a list");
    CvDb_ChangeTooltipA(CvDbu_GetTS(holder), "Ordner als Liste", "de", 0, 0);
    EXPECT_EQ(std::u16string(CvDb_GetCVAPWithLang(CV_MSG_TOOLTIP, "de", key)), u"Ordner als Liste");
    EXPECT_EQ(CvDb_GetCVAP_KW(CV_MSG_TOOLTIP, key), holder);
}

TEST_F(MessageCatalogueTest, EditedEnglishNamesSurviveOnlyWithoutUnderscore) {
    // "Open_file" contains an underscore and "Close" does not, and that decides what an English
    // lookup does with an edited name. For "Open_file" the key's text wins; for "Close" the edit
    // stays.
    const uint32_t root = LoadRoot(CvapUri());
    CvDb_GetCVAP(CV_MSG_LABEL, "Menu/Open file");
    CvDb_GetCVAP(CV_MSG_LABEL, "Menu/Close");
    const uint32_t menu = Child(root, "Menu");
    const uint32_t open = Child(menu, "Open_file");
    const uint32_t close = Child(menu, "Close");
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(open), "Open a file", "en", 0, 0, "friendly_name", 0, nullptr, nullptr,
                               nullptr);
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(close), "Shut", "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "Menu/Open file")), u"Open file");
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "Menu/Close")), u"Shut");
    // Another language shows its own text and never refreshes the English one.
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(close), "Schliessen", "de", 0, 0, "friendly_name", 0, nullptr, nullptr,
                               nullptr);
    // The earlier English lookup went by the key's text, so a new edit is needed before the German
    // lookup can be tested for leaving English alone.
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(open), "Edited", "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(CvDb_GetCVAPWithLang(CV_MSG_LABEL, "de", "Menu/Close")), u"Schliessen");
    // The returned text is ignored; what counts is that the English name still reads "Edited"
    // afterwards.
    CvDb_GetCVAPWithLang(CV_MSG_LABEL, "de", "Menu/Open file");
    EXPECT_EQ(FriendlyName(open, "en"), u"Edited");
}

TEST_F(MessageCatalogueTest, TheTestLanguageShowsTheKeys) {
    LoadRoot(CvapUri());
    // The root is loaded, so an unchanged count at the end shows that this language skips the
    // making of nodes and does not merely lack a vocabulary.
    const uint32_t before = cvstore::g_kw.count;
    for (int kind : {CV_MSG_LABEL, CV_MSG_HELP, CV_MSG_TOOLTIP})
        EXPECT_EQ(std::u16string(CvDb_GetCVAPWithLang(kind, "en-CV", kTapKey)),
                  u"Messages/Panes/TabView/Title/TAP Interface");
    // A key of 260 characters is too long to be shown whole, and "Oops" is returned instead of a
    // shortened key.
    EXPECT_EQ(std::u16string(CvDb_GetCVAPWithLang(CV_MSG_LABEL, "en-CV", std::string(260, 'k').c_str())), u"Oops");
    EXPECT_EQ(cvstore::g_kw.count, before);
}

TEST_F(MessageCatalogueTest, TableKinds) {
    const uint32_t root = LoadRoot(CvapUri());
    // No table node: the identifier with blanks and a full stop.
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_TOOLTIP_FROM_ID, "IDC_NEXT_BTN")), u"IDC NEXT BTN.");
    // An empty table changes nothing: the fallback text depends on the entry, not on the table
    // node.
    const uint32_t table = MakeNode("tooltip_from_id", root, CV_NT_BUTTONTAB);
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_TOOLTIP_FROM_ID, "IDC_NEXT_BTN")), u"IDC NEXT BTN.");
    const uint32_t entry = MakeNode("IDC_NEXT_BTN", table, CV_NT_BUTTON);
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(entry), "Next picture", "en", 0, 0, "friendly_name", 0, nullptr, nullptr,
                               nullptr);
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_TOOLTIP_FROM_ID, "IDC_NEXT_BTN")), u"Next picture");
    EXPECT_EQ(CvDb_GetCVAP_KW(CV_MSG_TOOLTIP_FROM_ID, "IDC_NEXT_BTN"), entry);

    // A key with a blank names its entry by keyword.
    const uint32_t headings = MakeNode("Headings", root, CV_NT_BUTTONTAB);
    const uint32_t heading = MakeNode("Date_taken", headings, CV_NT_BUTTON);
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(heading), "Taken on", "en", 0, 0, "friendly_name", 0, nullptr, nullptr,
                               nullptr);
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_HEADING, "Date taken")), u"Taken on");

    // The code kinds name their entry by the code's name; the worker falls back to that name.
    const char *name = CvDbu_Get_node_type_names(CV_NT_BUTTON);
    ASSERT_NE(name, nullptr);
    char16_t buffer[64];
    // A negative result marks a fallback: its size is the length of the name that was written to
    // the buffer. Callers can thus tell a missing entry from a found one and still have text to
    // show.
    const int32_t missing = CvDb_AppFriendlyName(buffer, 64, root, CV_NT_BUTTON, CV_MSG_BUTTON_TYPE, nullptr, 0, "en");
    EXPECT_EQ(missing, -static_cast<int32_t>(std::string(name).size()));
    EXPECT_EQ(cvplat::Utf16ToUtf8(buffer), name);
    const uint32_t types = MakeNode("button_type_names", root, CV_NT_BUTTONTAB);
    const uint32_t button = MakeNode(name, types, CV_NT_BUTTON);
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(button), "Knopf", "de", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(CvDb_AppFriendlyName(buffer, 64, root, CV_NT_BUTTON, CV_MSG_BUTTON_TYPE, nullptr, 0, "de"), 5);
    EXPECT_EQ(std::u16string(buffer), u"Knopf");
    // With no buffer the call just reports the length, so a caller can measure first and allocate
    // afterwards.
    EXPECT_EQ(CvDb_AppFriendlyName(nullptr, 0, root, CV_NT_BUTTON, CV_MSG_BUTTON_TYPE, nullptr, 0, "de"), 5);
    // Room for three units holds two characters and the terminator, so "Knopf" is cut to "Kn" and
    // the result is the 2 actually written, not the full 5.
    EXPECT_EQ(CvDb_AppFriendlyName(buffer, 3, root, CV_NT_BUTTON, CV_MSG_BUTTON_TYPE, nullptr, 0, "de"), 2);
    EXPECT_EQ(std::u16string(buffer), u"Kn");
    EXPECT_EQ(CvDb_AppFriendlyName_KW(nullptr, 0, root, CV_NT_BUTTON, CV_MSG_BUTTON_TYPE, nullptr, 0, "de"), button);
    // Beyond the table's bound there is no text at all.
    EXPECT_EQ(CvDb_AppFriendlyName(buffer, 64, root, 115, CV_MSG_BUTTON_TYPE, nullptr, 0, "de"), 0);
}

TEST_F(MessageCatalogueTest, HiddenEntryShowsItsVisibleEquivalent) {
    const uint32_t root = LoadRoot(CvapUri());
    const uint32_t items = MakeNode("Items", root, CV_NT_BUTTONTAB);
    const uint32_t hidden = MakeNode("Old_item", items, CV_NT_BUTTON);
    const uint32_t shown = MakeNode("New_item", items, CV_NT_BUTTON);
    CvDbu_GetTS(hidden)->display_flags |= CV_DF_HIDDEN;
    // The two links form a ring of two, so the visible partner can be reached from the hidden
    // entry.
    CvDbu_GetTS(hidden)->equivalence_link = shown;
    CvDbu_GetTS(shown)->equivalence_link = hidden;
    EXPECT_EQ(CvDb_GetCVAP_KW(CV_MSG_ITEM, "Old_item"), shown);
}

TEST_F(MessageCatalogueTest, TheThirtyThirdLookupReusesTheFirstBuffer) {
    const char16_t *first = CvDb_GetCVAP(CV_MSG_LABEL, "a/text 1");
    const char16_t *second = CvDb_GetCVAP(CV_MSG_LABEL, "a/text 2");
    // Two lookups are done already, so this loop brings the total to 32 and fills the ring without
    // wrapping. Both early texts must still be intact after it.
    for (int i = 3; i <= 32; ++i)
        CvDb_GetCVAP(CV_MSG_LABEL, ("a/text " + std::to_string(i)).c_str());
    EXPECT_EQ(std::u16string(first), u"text 1");
    EXPECT_EQ(std::u16string(second), u"text 2");
    const char16_t *thirty_third = CvDb_GetCVAP(CV_MSG_LABEL, "a/text 33");
    // The same address comes back and the old text is gone. A caller may therefore hold a returned
    // pointer through the next 31 lookups on its thread, and must copy the text to keep it longer.
    EXPECT_EQ(thirty_third, first);
    EXPECT_EQ(std::u16string(first), u"text 33");
}

TEST_F(MessageCatalogueTest, ThreadsLookingUpAtOnceKeepTheirTexts) {
    LoadRoot(CvapUri());
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    // One counter for each thread, sized before any thread starts. No two threads write the same
    // element, so no lock is needed, and the values are read after the joins.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                // With i % 20 a thread cycles through 20 keys in 300 rounds: the first pass makes
                // the nodes while the other threads do the same, and the later passes find them.
                const std::string mine = "thread " + std::to_string(t) + " text " + std::to_string(i % 20);
                // The pointer is held over the five help lookups that follow. Six lookups a round
                // stay well below the 32 buffers of a thread's own ring, so a changed text points
                // to buffers shared between threads.
                const char16_t *text = CvDb_GetCVAP(CV_MSG_LABEL, ("Messages/Threads/" + mine).c_str());
                // Other threads go on looking up while this one still reads its text.
                for (int j = 0; j < 5; ++j)
                    CvDb_GetCVAP(CV_MSG_HELP, "Messages/Threads/Holder/some help");
                if (cvplat::Utf16ToUtf8(text) != mine)
                    ++failures[t];
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace

namespace {

TEST_F(MessageCatalogueTest, ParseErrorMessageNamesFileLineAndContext) {
    cvstore::SetXmlParseDetail(u"bad nesting");
    const std::string text = "<a>\n<b>\r\n<c>\r<d>";
    EXPECT_EQ(
        cvstore::XmlParseErrorMessage(-13, text, u"doc.cvtv"),
        u"File 'doc.cvtv' does not contain compliant XML; character position 13, line 4, bad nesting\r\n\r\n(@0)" +
            cvplat::Utf8ToUtf16(text));

    // The context starts 128 bytes before the failure and holds at most 256 bytes.
    const std::string long_text = std::string(150, 'a') + "\n" + std::string(300, 'b');
    const std::u16string message = cvstore::XmlParseErrorMessage(-200, long_text, u"f");
    EXPECT_NE(message.find(u"character position 200, line 2, bad nesting\r\n\r\n(@72)" +
                           cvplat::Utf8ToUtf16(long_text.substr(72, 256))),
              std::u16string::npos);
    // The five characters of "(@72)" and then 256 of context must be the whole rest of the
    // message, so a longer context would show here.
    EXPECT_EQ(message.size(), message.find(u"(@72)") + 5 + 256);

    // A position beyond the text counts lines to its end and shows no context.
    EXPECT_EQ(cvstore::XmlParseErrorMessage(-1000, text, u"f"),
              u"File 'f' does not contain compliant XML; character position 1000, line 4, bad nesting\r\n\r\n(@872)");
}

TEST_F(MessageCatalogueTest, ParseErrorTextsComeFromTheCatalogue) {
    const uint32_t root = LoadRoot(CvapUri());
    cvstore::SetXmlParseDetail(u"unclosed element");
    // Besides giving the English message, this first call makes the catalogue nodes that are
    // walked to and translated below.
    const std::u16string message = cvstore::XmlParseErrorMessage(-1, "<", u"f");
    EXPECT_EQ(message, u"File 'f' does not contain compliant XML; character position 1, line 1, unclosed element"
                       u"\r\n\r\n(@0)<");
    uint32_t k = root;
    // The detail is itself a label key, so "unclosed element" appears as the keyword
    // unclosed_element below Details.
    for (const char *name : {"Messages", "Parser", "Errors", "Details", "unclosed_element"})
        k = Child(k, name);
    ASSERT_NE(k, 0u);
    CvDb_ChangeFriendlyStringA(CvDbu_GetTS(k), "Element ohne Ende", "de", 0, 0, "friendly_name", 0, nullptr, nullptr,
                               nullptr);
    // XmlParseErrorMessage takes no language, so the translation can only be reached through the
    // global one.
    CvDbu_SetGlobalLanguage("de", 0);
    EXPECT_NE(cvstore::XmlParseErrorMessage(-1, "<", u"f").find(u"Element ohne Ende"), std::u16string::npos);
}

} // namespace

namespace {

TEST_F(MessageCatalogueTest, RootMadeByTheNamespaceFinderServesTheCatalogue) {
    // Here the store makes and binds the root by itself, in place of LoadRoot. The catalogue must
    // find it through the URI just the same, which checks that the helper's binding matches the
    // real one.
    const uint32_t root = CvDbs_FindUniverseRootForNamespace(0, "cvap", CvapUri().c_str(), 0, 0, CV_NS_VOCABULARY, 0, 0,
                                                             nullptr, nullptr, nullptr);
    ASSERT_NE(root, 0u);
    EXPECT_EQ(std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, kTapKey)), u"TAP Interface");
    const uint32_t tap = CvDb_GetCVAP_KW(CV_MSG_LABEL, kTapKey);
    ASSERT_NE(tap, 0u);
    EXPECT_EQ(CvDbu_GetTS(tap)->root, root);
}

} // namespace
