// IPTC keyword import: choice values matched by name, stored text and number, the catch-all value, the
// split at the chosen delimiter, and the keyword paths created when the import options allow it.
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/iptc_import.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "metadata/iptc_import_internal.h"
#include "store_fixture.h"
#include "reader/xml_reader_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using cvstore::g_kw;

// Fixture with one choice parameter, Keywords, below its own root. The component list, the
// catch-all number and the text buffers live in the fixture, so they outlast a call to Import and
// a test can inspect them afterwards.
class IptcImportTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        root_ = cvtest::MakeNode("iptc", 0, CV_NT_ROOT, 0);
        param_ = Parameter("Keywords", CV_DT_TEXT);
    }
    // Entry 13 of the attractor list is cleared because IptcPathTest points it at a keyword of its
    // own store, and that number would mean nothing to the next test. The components are released
    // before the base class tears down.
    void TearDown() override {
        CvDbE_GetAttractorList(13)->keyword = 0;
        CvMarkup_FreeKwAllocList(&components_);
        cvtest::StoreTest::TearDown();
    }
    // Returns the record, not the number. Tests hold this pointer while they make further nodes,
    // so they rely on records staying in place as the store grows.
    perTreenode *Parameter(const char *name, std::int32_t data_type) {
        const std::uint32_t k = cvtest::MakeNode(name, root_, CV_NT_PARAM_NODE);
        perTreenode *r = CvDbu_GetTS(k);
        r->param_type = CV_PT_CHOICE;
        r->data_type = static_cast<std::uint8_t>(data_type);
        return r;
    }
    // Name and stored text are set apart on purpose: a value may be named New_York and store "New
    // York". With a null param_string no text is stored here, and the code is then what tells a
    // numeric value from others.
    std::uint32_t Choice(perTreenode *parameter, const char *name, const char *param_string, std::int32_t code = 0) {
        const std::uint32_t k = cvtest::MakeNode(name, parameter->keyword, CV_NT_BUTTON);
        perTreenode *r = CvDbu_GetTS(k);
        r->node_flags |= CV_NF_CHOICE_ITEM;
        r->code = code;
        if (param_string) {
            // One byte more than the length leaves room for the terminator: "Rome" takes five
            // bytes.
            r->node_name = static_cast<char *>(
                CvMarkup_Calloc(static_cast<std::int32_t>(std::strlen(param_string) + 1), 1, "test"));
            std::strcpy(r->node_name, param_string);
        }
        return k;
    }
    // Runs one import and returns the matched or created keyword, or 0. The text goes in twice:
    // once as the constant original and once as a writable copy that the import may rewrite.
    std::uint32_t Import(perTreenode *parameter, const char *text, bool split, std::uint32_t options = 0) {
        cvstore::IptcImport import;
        import.options = options;
        import.time = 0x1234;
        std::string buffer(text);
        // The spare 65 zero bytes give the import room for a name longer than the text. "42" can
        // grow to "Number_0000002a", 15 characters, in a buffer of 67.
        buffer.resize(buffer.size() + 65);
        // The copy is kept so that a test can read from buffers_.back() what the import left in
        // it.
        buffers_.push_back(buffer);
        // Components of the previous call are dropped first, so Components() shows the result of
        // the latest call alone.
        CvMarkup_FreeKwAllocList(&components_);
        return cvstore::ImportIptcKeyword(parameter, text, buffers_.back().data(), &catch_all_, &components_, split,
                                          import);
    }
    // The keys of this list carry pointers to C strings instead of keyword numbers. That is why it
    // is released with CvMarkup_FreeKwAllocList, while a list of plain numbers goes to
    // CvMarkup_FreeKwList. The order is that of the import, leaf first.
    std::vector<std::string> Components() const {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < components_.count; ++i)
            out.emplace_back(reinterpret_cast<const char *>(components_.keys[i]));
        return out;
    }
    // Gives 0 when the parent has no such keyword, which the tests use to show that a level was
    // not created.
    std::uint32_t Child(std::uint32_t parent, const char *name) const {
        return CvDb_LookUpKeywordUnlocked(name, parent, CV_LOOKUP_UNDER, 0, 0);
    }

    std::uint32_t root_ = 0;
    perTreenode *param_ = nullptr;
    std::int32_t catch_all_ = 0;
    CV_KWLIST_STRUCT_T components_{};
    std::vector<std::string> buffers_;
};

TEST_F(IptcImportTest, SimpleModeMatchesChoiceValues) {
    const std::uint32_t rome = Choice(param_, "Rome", "Rome");
    // The underscore in the name against the space in the text shows that the lookup by name does
    // not need the imported spelling, while the stored text does have to equal it.
    const std::uint32_t new_york = Choice(param_, "New_York", "New York");
    const std::uint32_t nameless = Choice(param_, "Paris", nullptr);
    EXPECT_EQ(Import(param_, "Rome", false), rome);
    // Looked up ignoring case by name, then matched by the stored text exactly.
    EXPECT_EQ(Import(param_, "New York", false), new_york);
    // A value without stored text never matches by text.
    EXPECT_EQ(Import(param_, "Paris", false), 0u);
    (void)nameless;
    EXPECT_EQ(Import(param_, "Berlin", false), 0u);
    // Empty text, and in the next check a null text with a null buffer, must yield no keyword.
    EXPECT_EQ(Import(param_, "", false), 0u);
    EXPECT_EQ(cvstore::ImportIptcKeyword(param_, nullptr, nullptr, &catch_all_, &components_, false, {}), 0u);
}

TEST_F(IptcImportTest, NumericValuesAreNamedByWidth) {
    // The imported text is decimal and the name hexadecimal: 42 is 0x2a. The data type sets the
    // number of digits, so type 1 gives two, types 3 and 8 give four and type 4 gives eight.
    struct Case {
        std::int32_t data_type;
        const char *name;
    } cases[] = {{1, "Number_2a"}, {3, "Number_002a"}, {8, "Number_002a"}, {4, "Number_0000002a"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A parameter per data type keeps the values apart, as types 3 and 8 both use the name
        // Number_002a.
        perTreenode *p = Parameter(("Urgency" + std::to_string(c.data_type)).c_str(), c.data_type);
        const std::uint32_t value = Choice(p, c.name, nullptr, 42);
        EXPECT_EQ(Import(p, "42", false), value);
        // The import leaves the name it built in the caller's buffer, in place of the "42" that
        // was there.
        EXPECT_STREQ(buffers_.back().c_str(), c.name);
        // The code decides: a value of that name with another code is passed over.
        EXPECT_EQ(Import(p, "43", false), 0u);
    }
}

TEST_F(IptcImportTest, CatchAllIsReportedWhenNothingMatches) {
    const std::uint32_t other = cvtest::MakeNode("Other", param_->keyword, CV_NT_BUTTON);
    CvDbu_GetTS(other)->node_flags |= CV_NF_CATCH_ALL;
    // The name Roma differs from the imported Rome, so this match has to come from the stored
    // text.
    const std::uint32_t rome = Choice(param_, "Roma", "Rome");
    catch_all_ = 0;
    EXPECT_EQ(Import(param_, "Rome", false), rome);
    // A value of that name whose stored text differs sends the search through the children.
    Choice(param_, "Atlantis", "Lost city");
    // The fixture keeps this number between calls. Setting it to 0 makes sure that the value
    // checked below was written by this import.
    catch_all_ = 0;
    EXPECT_EQ(Import(param_, "Atlantis", false), 0u);
    // The catch-all comes back through its own parameter while the return value stays 0, so a
    // caller can tell a real match from the fallback.
    EXPECT_EQ(catch_all_, static_cast<std::int32_t>(other));
    // Nothing of that name anywhere below: no value and no catch-all.
    catch_all_ = 0;
    EXPECT_EQ(Import(param_, "Lemuria", false), 0u);
    EXPECT_EQ(catch_all_, 0);
}

TEST_F(IptcImportTest, SplitsAtTheMostFrequentSelectedDelimiter) {
    struct Case {
        const char *text;
        std::uint32_t options;
        std::vector<std::string> components; // leaf first
    } cases[] = {
        {"Places|Europe|France", 0x10, {"France", "Europe", "Places"}},
        {"a|b/c/d", 0x30, {"d", "c", "a|b"}},
        // A tie goes to the delimiter earlier in the bit order.
        {"a|b/c", 0x30, {"b/c", "a"}},
        {"Places|Europe|", 0x10, {"Europe", "Places"}},
        {"|Places||Europe", 0x10, {"Europe", "Places"}},
        {"a.b,c,d", 0x03, {"d", "c", "a.b"}},
        {"x\\y", 0x40, {"y", "x"}},
    };
    // In "a|b/c/d" the slash occurs twice and the bar once, so the slash splits and "a|b" stays
    // whole. Empty parts are dropped: "|Places||Europe" yields two components, not four.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The result is 0 although the split worked, because these options do not ask for path
        // creation. The components are the only outcome.
        EXPECT_EQ(Import(param_, c.text, true, c.options), 0u);
        EXPECT_EQ(Components(), c.components);
    }
    // An unselected delimiter, or no split, leaves simple mode.
    const std::uint32_t value = Choice(param_, "a_b", "a/b");
    EXPECT_EQ(Import(param_, "a/b", true, 0x10), value);
    EXPECT_EQ(components_.count, 0);
    EXPECT_EQ(Import(param_, "a/b", false, 0x20), value);
}

// Adds what path creation needs besides its option: a keyword in entry 13 of the attractor list.
// It lies below a second root, so the tests can tell where a new keyword hangs from which root it
// is given.
class IptcPathTest : public IptcImportTest {
protected:
    void SetUp() override {
        IptcImportTest::SetUp();
        const std::uint32_t personal = cvtest::MakeNode("personal", 0, CV_NT_ROOT, 0);
        attractor_ = cvtest::MakeNode("Imported", personal, CV_NT_TAB);
        CvDbE_GetAttractorList(13)->keyword = attractor_;
    }
    std::uint32_t attractor_ = 0;
};

// Follows one three-level path from creation through the properties of its records to a repeated
// import, which must reuse the levels.
TEST_F(IptcPathTest, CreatesThePathBelowTheParameter) {
    const std::uint32_t result = Import(param_, "Places|Europe|France", true, CV_IPTC_BAR | CV_IPTC_CREATE_PATHS);
    const std::uint32_t places = Child(param_->keyword, "Places");
    ASSERT_NE(places, 0u);
    const std::uint32_t europe = Child(places, "Europe");
    ASSERT_NE(europe, 0u);
    const std::uint32_t france = Child(europe, "France");
    ASSERT_NE(france, 0u);
    EXPECT_EQ(result, france);
    // The attractor does not become the parent. The path hangs below the parameter.
    EXPECT_EQ(Child(attractor_, "Places"), 0u);

    struct Want {
        std::uint32_t keyword;
        const char *text;
        std::uint8_t type;
    } wants[] = {
        {places, "Places", CV_NT_BUTTONTAB}, {europe, "Europe", CV_NT_BUTTONTAB}, {france, "France", CV_NT_BUTTON}};
    // The new records carry the root of the attractor, personal, even though their parent chain
    // leads to the parameter below iptc.
    const std::uint32_t personal_root = CvDbu_GetTS(attractor_)->root;
    // Levels with something below them are button tabs and the leaf is a plain button. The time is
    // the one Import put into the request.
    for (const Want &w : wants) {
        SCOPED_TRACE(w.text);
        const perTreenode *r = CvDbu_GetTS(w.keyword);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->keyword, w.keyword);
        EXPECT_EQ(r->node_type, w.type);
        EXPECT_EQ(r->root, personal_root);
        EXPECT_EQ(r->creation_time, 0x1234u);
        EXPECT_STREQ(r->node_name, w.text); // the stored text, set by the second walk
        // With no buffer passed in, the function returns an allocated string, which the test has
        // to free. The same holds for the help text below.
        char16_t *friendly = CvDbE_GetFriendlyName(w.keyword, "en", 1, "test", nullptr, 0);
        ASSERT_NE(friendly, nullptr);
        EXPECT_EQ(std::u16string(friendly), cvplat::Utf8ToUtf16(w.text));
        CvMarkup_Free(reinterpret_cast<void **>(&friendly));
        char *help = CvDbu_GetHelpStringA(const_cast<perTreenode *>(r), 1, "en", 1, "test");
        ASSERT_NE(help, nullptr);
        EXPECT_STREQ(help, "Auto created when importing iptc keywords");
        CvMarkup_Free(reinterpret_cast<void **>(&help));
    }

    // A second import finds the same path and creates nothing.
    const std::uint32_t count = g_kw.count;
    EXPECT_EQ(Import(param_, "Places|Europe|France", true, CV_IPTC_BAR | CV_IPTC_CREATE_PATHS2), france);
    EXPECT_EQ(Import(param_, "Places|Europe", true, CV_IPTC_BAR | CV_IPTC_CREATE_PATHS), europe);
    EXPECT_EQ(g_kw.count, count);
}

// Takes away one condition at a time: first the option with the attractor in place, then the
// attractor with the option set. The split still happens without the option, and the last check
// covers both imports.
TEST_F(IptcPathTest, PathCreationNeedsItsOptionAndAnAttractor) {
    EXPECT_EQ(Import(param_, "Places|Europe|France", true, CV_IPTC_BAR), 0u);
    EXPECT_EQ(Components(), (std::vector<std::string>{"France", "Europe", "Places"}));
    CvDbE_GetAttractorList(13)->keyword = 0;
    EXPECT_EQ(Import(param_, "Places|Europe|France", true, CV_IPTC_BAR | CV_IPTC_CREATE_PATHS), 0u);
    EXPECT_EQ(Child(param_->keyword, "Places"), 0u);
}

// The empty part after the bar is dropped, which leaves one component, and that is not a path. An
// existing value is still matched, but an unknown one such as Atlantis is not created.
TEST_F(IptcPathTest, SingleComponentFallsBackToSimpleMode) {
    const std::uint32_t rome = Choice(param_, "Rome", "Rome");
    EXPECT_EQ(Import(param_, "Rome|", true, CV_IPTC_BAR | CV_IPTC_CREATE_PATHS), rome);
    const std::uint32_t count = g_kw.count;
    EXPECT_EQ(Import(param_, "Atlantis|", true, CV_IPTC_BAR | CV_IPTC_CREATE_PATHS), 0u);
    EXPECT_EQ(g_kw.count, count);
}

// Places starts as a leaf button without stored text. Gaining Asia below it must turn it into a
// button tab and fill in its text, while its keyword number stays the same.
TEST_F(IptcPathTest, ExistingLevelsBecomeButtontabsAndGetTheirText) {
    const std::uint32_t places = Choice(param_, "Places", nullptr);
    CvDbu_GetTS(places)->node_type = CV_NT_BUTTON;
    EXPECT_NE(Import(param_, "Places/Asia", true, CV_IPTC_SLASH | CV_IPTC_CREATE_PATHS), 0u);
    EXPECT_EQ(CvDbu_GetTS(places)->node_type, CV_NT_BUTTONTAB);
    EXPECT_STREQ(CvDbu_GetTS(places)->node_name, "Places");
    EXPECT_NE(Child(places, "Asia"), 0u);
}

TEST_F(IptcPathTest, ActiveTreeParentsListTheNewKeywords) {
    CV_KWLIST_STRUCT_T made{};
    // A made-up handle that is merely not null is enough to mark the parameter as shown in the
    // active tree.
    param_->active_tree_item = reinterpret_cast<HTREEITEM>(std::uintptr_t{8});
    cvstore::IptcImport import;
    import.options = CV_IPTC_BAR | CV_IPTC_CREATE_PATHS;
    import.new_keywords = &made;
    // The import is called directly here because the helper Import has no way to pass a list for
    // new keywords. The spare zero bytes match those the helper adds.
    std::string buffer = std::string("Sync|Today") + std::string(65, '\0');
    const std::uint32_t today =
        cvstore::ImportIptcKeyword(param_, "Sync|Today", buffer.data(), &catch_all_, &components_, true, import);
    const std::uint32_t sync = Child(param_->keyword, "Sync");
    ASSERT_NE(today, 0u);
    // Two keywords are created but one is listed: Sync, whose parent has the tree item. The key is
    // the new keyword and the value its parent. Today hangs below Sync, which has no item.
    ASSERT_EQ(made.count, 1);
    EXPECT_EQ(made.keys[0], sync);
    EXPECT_EQ(made.values[0], param_->keyword);

    // Without a list the new keyword and the parameter carry the change marks instead.
    CvMarkup_FreeKwAllocList(&components_);
    buffer = std::string("Home|Garden") + std::string(65, '\0');
    import.new_keywords = nullptr;
    cvstore::ImportIptcKeyword(param_, "Home|Garden", buffer.data(), &catch_all_, &components_, true, import);
    const std::uint32_t home = Child(param_->keyword, "Home");
    ASSERT_NE(home, 0u);
    EXPECT_TRUE(CvDbu_GetTS(home)->change_flags & 0x2000);
    EXPECT_TRUE(param_->change_flags & 0x4000);
    // The handle belongs to no real tree, so it is taken off the record before the teardown.
    param_->active_tree_item = nullptr;
    CvMarkup_FreeKwList(&made);
}

// Here the options and the time come from the reader's parse state instead of an IptcImport. The
// same text is imported before and after the options are set, so the difference is due to them
// alone.
TEST_F(IptcPathTest, ExportReadsTheReaderState) {
    CV_PARSESTATE_T state;
    state.time = 0x1234;
    std::string buffer = std::string("Places|Europe") + std::string(65, '\0');
    // Without IPTC options in the state the text is not split.
    EXPECT_EQ(CvDb_ImportIptcKeyword(param_, "Places|Europe", buffer.data(), &catch_all_, &components_, 1, &state), 0u);
    EXPECT_EQ(components_.count, 0);
    // With the state's options the text is split, and with path creation the path is made.
    state.iptc_options = CV_IPTC_BAR | CV_IPTC_CREATE_PATHS;
    const std::uint32_t europe =
        CvDb_ImportIptcKeyword(param_, "Places|Europe", buffer.data(), &catch_all_, &components_, 1, &state);
    ASSERT_NE(europe, 0u);
    EXPECT_EQ(CvDbu_GetTS(europe)->creation_time, 0x1234u);
    EXPECT_EQ(Components(), (std::vector<std::string>{"Europe", "Places"}));
    // A null text gives 0 even with a usable buffer and with path creation still switched on.
    EXPECT_EQ(CvDb_ImportIptcKeyword(param_, nullptr, buffer.data(), &catch_all_, &components_, 1, &state), 0u);
}

} // namespace
