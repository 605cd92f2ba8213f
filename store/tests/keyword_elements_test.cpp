// Elements that name keywords: found against created, the parent and node type a new keyword gets, the
// check pass that creates nothing, the refusals, foreign names that keywordize alike, and values entered
// into an image's tag list.
#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/iptc_import.h"
#include "cvstore/list_items.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "metadata/param_values_internal.h"
#include "reader/element_handlers.h"
#include "store_fixture.h"
#include "tree_text.h"
#include "vocab/message_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using cvstore::CvDb_ReadElementKeyword;
using cvstore::CvDb_ReadKeywordValue;
using cvstore::ElementKeywordArgs;
using cvstore::g_kw;

constexpr std::uint32_t kXmpIntoTags = 0x23; // metadata compartment xmp, stored into the catalogue

// Outcome of one element read. In these tests result is the element's position when the read
// succeeds and the negated position when it is refused, so 40 and -40 tell the two apart; keyword
// 0 means that no keyword was found or made.
struct Read {
    std::int32_t result = 0;
    std::uint32_t keyword = 0;
    perTreenode *record = nullptr;
};

// The parse state and first_parent live for the whole test and carry over from one read to the
// next. Options that one read turns on are still on for the following one, which is why many tests
// clear state.options between steps.
class KeywordElementsTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        root = Root("http://ns.example.org/places/1.0/");
        other = Root("http://ns.example.org/other/1.0/");
        state.kind = kXmpIntoTags;
        state.compartment = 3;
        // The tests compare creation_time with this value, so it has to be nonzero and unlike a
        // default for the comparison to show that the time came from the state.
        state.time = 2678400 + 86400;
        state.tags = &tags;
    }
    // Each value is freed by the parameter type its record has now, so a test must not change
    // param_type after entering a value. List markers carry node -1, which as an unsigned number
    // fails the bounds check and is skipped. This has to run before the base tear-down, because it
    // still reads g_kw.
    void TearDown() override {
        // Text values are blocks of the tag list.
        for (std::uint32_t i = 0; i < tags.count; ++i)
            if (tags.node[i] < g_kw.count && g_kw.support[tags.node[i]])
                cvstore::FreeParamValue(g_kw.support[tags.node[i]]->param_type, tags.value[i]);
        CvMarkup_ReleaseTags(&tags);
        cvtest::StoreTest::TearDown();
    }
    // Asks for a namespace's root keyword by its URI. The expectation reports a 0 but does not
    // stop the test, so 0 can still be returned.
    static std::uint32_t Root(const char *uri) {
        const std::uint32_t r = CvDbs_FindUniverseRootForNamespace(0, nullptr, uri, 0, 0, CV_NS_VOCABULARY, 0, 0,
                                                                   nullptr, nullptr, nullptr);
        EXPECT_NE(r, 0u);
        return r;
    }
    // Reads one start tag as the reader would, at position 40 and with namespace word 5, the
    // numbers that later expectations look for. It takes the store mutex itself, so the tests call
    // it before they lock the store.
    Read Element(std::string_view name, std::uint32_t enclosing = 0, std::uint32_t in_root = 0,
                 bool attribute_form = false, std::uint32_t packed_types = 0, const cvstore::XmlText *text = nullptr,
                 const std::vector<cvstore::XmlAttribute> *attributes = nullptr) {
        std::lock_guard lock(cvstore::StoreMutex());
        ElementKeywordArgs args;
        args.position = 40;
        // 0 stands for the fixture's own root, so a zero root cannot be passed on from here; the
        // test of an unknown root uses a number past the last keyword instead.
        args.root = in_root ? in_root : root;
        args.local_name = name;
        args.enclosing = enclosing;
        args.first_parent = &first_parent;
        args.attribute_form = attribute_form;
        args.packed_types = packed_types;
        args.namespace_word = 5;
        args.text = text;
        args.attributes = attributes;
        Read r;
        r.result = CvDb_ReadElementKeyword(state, args, &r.record, &r.keyword);
        return r;
    }
    // Builds the message for a refusal at position 40; the document is 64 blanks so that the
    // position lies inside it. Nothing from the read is passed in: the reason comes from what the
    // last refusal left behind, so this has to be called before another read is refused.
    static std::string Detail() {
        return cvplat::Utf16ToUtf8(cvstore::XmlParseErrorMessage(-40, std::string(64, ' '), u"doc"));
    }

    std::uint32_t root = 0, other = 0, first_parent = 0;
    CV_TAGS_T tags{};
    CV_PARSESTATE_T state;
};

TEST_F(KeywordElementsTest, LoadPassCreatesThenFinds) {
    const std::uint32_t before = g_kw.count;
    const Read made = Element("Location");
    ASSERT_EQ(made.result, 40);
    ASSERT_NE(made.keyword, 0u);
    EXPECT_EQ(g_kw.parents[made.keyword], root);
    EXPECT_EQ(first_parent, root);
    const perTreenode *r = made.record;
    ASSERT_EQ(r, g_kw.support[made.keyword]);
    EXPECT_EQ(r->root, root);
    EXPECT_EQ(r->node_type, CV_NT_TAB);
    EXPECT_EQ(r->initial_node_type, CV_NT_TAB);
    EXPECT_EQ(r->compartment, 3);
    EXPECT_TRUE(r->node_flags & CV_NF_DISCOVERED);
    EXPECT_EQ(r->creation_time, state.time);
    EXPECT_EQ(r->namespace_word, 5);
    // Making a keyword turns type adoption on, so that a value that follows can give the new
    // keyword its type. The record is left in param_record for the same read to go on with.
    EXPECT_TRUE(state.options & cvstore::kOptionAdoptTypes);
    EXPECT_EQ(state.param_record, r);

    // Cleared so that the last expectation proves something: finding an existing keyword must not
    // turn type adoption on again.
    state.options = 0;
    const std::uint32_t after = g_kw.count;
    const Read again = Element("Location");
    EXPECT_EQ(again.keyword, made.keyword);
    EXPECT_EQ(g_kw.count, after);
    EXPECT_GT(after, before);
    EXPECT_FALSE(state.options & cvstore::kOptionAdoptTypes);
}

// The node type follows from the place in the tree. A keyword directly under the root is a tab,
// one under another keyword starts as a button, and a button that gets a child of its own turns
// into a buttontab in both node_type and initial_node_type. A tab that gets a child stays a tab.
TEST_F(KeywordElementsTest, NestedKeywordsBecomeButtonsUnderButtontabs) {
    const Read location = Element("Location");
    const Read city = Element("City", location.keyword);
    ASSERT_GT(city.keyword, 0u);
    EXPECT_EQ(g_kw.parents[city.keyword], location.keyword);
    EXPECT_EQ(city.record->node_type, CV_NT_BUTTON);
    EXPECT_EQ(city.record->initial_node_type, 0);
    const Read quarter = Element("Quarter", city.keyword);
    EXPECT_EQ(g_kw.parents[quarter.keyword], city.keyword);
    EXPECT_EQ(city.record->node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(city.record->initial_node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(location.record->node_type, CV_NT_TAB);
}

TEST_F(KeywordElementsTest, TypesAttributeFormAndCurrentParameterNode) {
    // The types travel in one number, parameter type in the high byte and data type in the low
    // one: (3 << 8) | 4 is 0x304 and comes out as 3 and 4. A keyword with a type becomes an
    // enabled buttontab even directly under the root, where an untyped one would be a tab.
    const Read typed = Element("Rating", 0, 0, false, (3u << 8) | 4u);
    EXPECT_EQ(typed.record->param_type, 3);
    EXPECT_EQ(typed.record->data_type, 4);
    EXPECT_EQ(typed.record->initial_param_type, 3);
    EXPECT_EQ(typed.record->node_type, CV_NT_BUTTONTAB);
    EXPECT_TRUE(typed.record->node_flags & CV_NF_ENABLED);
    EXPECT_TRUE(g_kw.status[typed.keyword] & CV_KS_ENABLED);

    // No types are passed here, yet the record has parameter type 4 and data type 2: these are
    // what the attribute form gives a new keyword by itself.
    const Read attribute = Element("Label", 0, 0, true);
    EXPECT_EQ(g_kw.parents[attribute.keyword], root);
    EXPECT_EQ(attribute.record->node_type, CV_NT_BUTTONTAB);
    EXPECT_TRUE(attribute.record->node_flags & CV_NF_ATTRIBUTE);
    EXPECT_EQ(attribute.record->param_type, 4);
    EXPECT_EQ(attribute.record->data_type, 2);

    // Without an enclosing keyword, a node record of the same namespace in the state is the parent.
    state.record = typed.record;
    const Read inner = Element("Stars");
    EXPECT_EQ(g_kw.parents[inner.keyword], typed.keyword);
}

// With the checking bit set, an unknown element is not an error. The read still returns its
// position, but with keyword 0, and it notes the fact in state.options so that a caller can tell
// that something would have to be created.
TEST_F(KeywordElementsTest, CheckPassCreatesNothing) {
    state.kind = kXmpIntoTags | CV_KIND_CHECKING;
    const std::uint32_t before = g_kw.count;
    const Read r = Element("Unknown");
    EXPECT_EQ(r.result, 40);
    EXPECT_EQ(r.keyword, 0u);
    EXPECT_EQ(g_kw.count, before);
    EXPECT_TRUE(state.options & cvstore::kOptionUnknownElementMet);
}

TEST_F(KeywordElementsTest, RefusalsNameTheirReason) {
    const Read readonly_parent = Element("Shelf");
    readonly_parent.record->node_flags |= CV_NF_READONLY;
    // Made under the second root while the state still allows it; the nesting case and the last
    // part of this test use it as an enclosing keyword from another namespace.
    const Read foreign = Element("Foreign", 0, other);
    // In each row, 0 for enclosing or in_root means none and the fixture's root. The root
    // g_kw.count + 5 is worked out when the table is built and stays out of range, since the
    // refused reads before it add no keywords.
    struct Case {
        const char *what;
        std::uint32_t kind;
        std::string_view name;
        std::uint32_t enclosing;
        std::uint32_t in_root;
        std::int32_t compartment;
        const char *detail;
    } cases[] = {
        {"vocabulary", 3, "Place", 0, 0, 3, "Unrecognized element name in vocabulary file."},
        {"language pack", 7, "Place", 0, 0, 3, "Unrecognized element name in vocabulary file."},
        {"digit", kXmpIntoTags, "9Place", 0, 0, 3, "Invalid element name in xml."},
        {"no root", kXmpIntoTags, "Place", 0, g_kw.count + 5, 3, "Previously unknown namespace prefix."},
        {"readonly", kXmpIntoTags, "Book", readonly_parent.keyword, 0, 3,
         "Invalid element name in readonly vocabulary"},
        {"nesting", 0x21, "Place", foreign.keyword, 0, 1, "Incorrectly nested vocabularies"},
    };
    // Kind and compartment are set anew for each row, because the state is shared. Comparing the
    // count shows that a refusal leaves no half-made keyword behind, and the detail is read at
    // once, before the next row replaces it.
    for (const Case &c : cases) {
        state.kind = c.kind;
        state.compartment = c.compartment;
        const std::uint32_t before = g_kw.count;
        const Read r = Element(c.name, c.enclosing, c.in_root);
        EXPECT_EQ(r.result, -40) << c.what;
        EXPECT_EQ(r.keyword, 0u) << c.what;
        EXPECT_EQ(g_kw.count, before) << c.what;
        EXPECT_NE(Detail().find(c.detail), std::string::npos) << c.what << ": " << Detail();
    }
    // Inside the xmp compartment a foreign keyword may enclose another namespace's element.
    state.kind = kXmpIntoTags;
    state.compartment = 3;
    // The enclosing keyword is accepted but does not become the parent: the new keyword goes under
    // the root of its own namespace, so the two vocabularies stay apart in the tree.
    const Read nested = Element("Place", foreign.keyword);
    EXPECT_EQ(nested.result, 40);
    EXPECT_EQ(g_kw.parents[nested.keyword], root);
}

// Both names contain characters a keyword name cannot hold, so both turn into Invalid_Name_, and
// the second gets a number to stay unique. The real name is kept in node_name, and that is what
// later reads are matched against. The first name is a prefix of the second, so a comparison that
// stopped early would mix them up; reading them back in reverse order checks this.
TEST_F(KeywordElementsTest, ForeignNamesThatKeywordizeAlikeStayDistinct) {
    const Read first = Element("caf\xc3\xa9.au-lait");
    const Read second = Element("caf\xc3\xa9.au-lait.noir");
    ASSERT_GT(first.keyword, 0u);
    ASSERT_GT(second.keyword, 0u);
    EXPECT_NE(first.keyword, second.keyword);
    EXPECT_EQ(std::string(g_kw.names[first.keyword]), "Invalid_Name_");
    EXPECT_EQ(std::string(g_kw.names[second.keyword]), "Invalid_Name_2");
    ASSERT_NE(first.record->node_name, nullptr);
    EXPECT_STREQ(first.record->node_name, "caf\xc3\xa9.au-lait");
    EXPECT_STREQ(second.record->node_name, "caf\xc3\xa9.au-lait.noir");
    EXPECT_EQ(Element("caf\xc3\xa9.au-lait.noir").keyword, second.keyword);
    EXPECT_EQ(Element("caf\xc3\xa9.au-lait").keyword, first.keyword);
    // A plain name is kept as it is.
    const Read plain = Element("Plain_Name");
    EXPECT_EQ(std::string(g_kw.names[plain.keyword]), "Plain_Name");
    // node_name is filled when the keyword's own name differs from the element's; here the two
    // agree, so it stays null, and code that reads it has to expect that.
    EXPECT_EQ(plain.record->node_name, nullptr);
}

TEST_F(KeywordElementsTest, HiddenKeywordIsReadAsItsVisibleEquivalent) {
    const Read shown = Element("Shown");
    const Read hidden = Element("Hidden");
    hidden.record->display_flags |= CV_DF_HIDDEN;
    // The two links point at each other and so close a ring of two, which is how equivalent
    // keywords are joined. Setting one without the other would leave the ring open.
    hidden.record->equivalence_link = shown.keyword;
    shown.record->equivalence_link = hidden.keyword;
    const Read r = Element("Hidden");
    EXPECT_EQ(r.keyword, shown.keyword);
    // The caller is given the visible keyword, while param_record keeps the record of the one that
    // was really named in the element.
    EXPECT_EQ(state.param_record, hidden.record);
}

TEST_F(KeywordElementsTest, ValuesIntoTheTagList) {
    // A keyword of a vocabulary (no discovered parameter) without a type takes no value.
    const Read untyped = Element("Subject");
    // Element marks what it makes as discovered, so the flag is taken off again to stand for a
    // keyword that came from a vocabulary. The parameter record is cleared as well, so that
    // nothing from creating the keyword helps the read.
    untyped.record->node_flags &= ~CV_NF_DISCOVERED;
    state.param_record = nullptr;
    std::int32_t entered = 0;
    {
        std::lock_guard lock(cvstore::StoreMutex());
        state.options = 0;
        // A refused value sets entered to -1 and adds no entry, so a caller can test either the
        // result or entered.
        EXPECT_EQ(CvDb_ReadKeywordValue(state, untyped.keyword, "Rome", untyped.record, false, &entered),
                  cvstore::kValueRefused);
        EXPECT_EQ(entered, -1);
        EXPECT_EQ(tags.count, 0u);
        // A null value means that the element itself is entered, which needs no type: the same
        // keyword that refused "Rome" now gets an entry.
        EXPECT_EQ(CvDb_ReadKeywordValue(state, untyped.keyword, nullptr, untyped.record, false, &entered),
                  cvstore::kValueDone);
        EXPECT_EQ(entered, static_cast<std::int32_t>(untyped.keyword));
        ASSERT_EQ(tags.count, 1u);
        EXPECT_EQ(tags.node[0], untyped.keyword);
        // With neither a value nor a record there is nothing to go by, and the answer is a
        // failure, which is distinct from a refusal.
        EXPECT_EQ(CvDb_ReadKeywordValue(state, untyped.keyword, nullptr, nullptr, false, &entered),
                  cvstore::kValueFailed);
    }
    // A value read with type adoption on gives an untyped keyword a type from its data type.
    const Read counted = Element("Count");
    // The keyword has a data type but no parameter type yet. With adoption on, reading "12"
    // derives parameter type 2 from data type 6 and stores it in both the current and the initial
    // field.
    counted.record->data_type = 6;
    {
        std::lock_guard lock(cvstore::StoreMutex());
        state.options = cvstore::kOptionAdoptTypes;
        CvDb_ReadKeywordValue(state, counted.keyword, "12", counted.record, false, &entered);
    }
    EXPECT_EQ(counted.record->param_type, 2);
    EXPECT_EQ(counted.record->initial_param_type, 2);
}

TEST_F(KeywordElementsTest, ListParameterIsEnteredOncePerList) {
    const Read bag = Element("Keywords", 0, 0, false, 4u << 8);
    bag.record->bag_type = 2;
    std::lock_guard lock(cvstore::StoreMutex());
    std::int32_t entered = 0;
    EXPECT_EQ(CvDb_ReadKeywordValue(state, bag.keyword, nullptr, bag.record, true, &entered), cvstore::kValueDone);
    ASSERT_EQ(tags.count, 1u);
    EXPECT_EQ(tags.node[0], bag.keyword);
    // tag_index now names the parameter's own entry, number 0, so that what follows is attached
    // under it.
    EXPECT_EQ(state.tag_index, 0);
    // The list item marker under it belongs to the parameter: the parameter is not entered again.
    CvMarkup_AugmentTags(&tags, static_cast<std::uint32_t>(-1), 0, 0, 0);
    // The state now stands on the marker just added as entry 1. The second read finds that the
    // marker hangs under entry 0, which already is this parameter, so the count stays at 2:
    // parameter and marker.
    state.tag_index = 1;
    EXPECT_EQ(CvDb_ReadKeywordValue(state, bag.keyword, nullptr, bag.record, true, &entered), cvstore::kValueDone);
    EXPECT_EQ(tags.count, 2u);
}

// Owns a list of path levels for the choice tests. The deepest level comes first: {"Bebop & Hard",
// "Modern", "Jazz"} stands for Jazz, then Modern below it, then Bebop & Hard as the leaf. Written
// the other way round, the path would be built upside down.
struct Components {
    CV_KWLIST_STRUCT_T list{};
    explicit Components(std::initializer_list<const char *> leaf_first) {
        for (const char *text : leaf_first)
            CvMarkup_AddString(&list, text);
    }
    ~Components() { CvMarkup_FreeKwAllocList(&list); }
};

// The text returned belongs to the caller and is freed here once it has been converted. A missing
// name becomes "(none)", so a failed comparison prints something readable instead of using a null
// pointer.
std::string FriendlyName(std::uint32_t k) {
    char16_t *text = CvDbE_GetFriendlyName(k, "en", 1, "test", nullptr, 0);
    std::string out = text ? cvplat::Utf16ToUtf8(text) : "(none)";
    if (text)
        CvMarkupFree(text);
    return out;
}

TEST_F(KeywordElementsTest, ChoicePathMakesButtontabsDownToAButton) {
    const Read genre = Element("Genre", 0, 0, false, 12u << 8);
    Components levels({"Bebop & Hard", "Modern", "Jazz"});
    std::uint32_t leaf = 0;
    {
        std::lock_guard lock(cvstore::StoreMutex());
        leaf = cvstore::CvDb_CreateChoicePath(&levels.list, genre.record, genre.record, 777, "en");
    }
    ASSERT_NE(leaf, 0u);
    // The call returns the leaf, so the path is checked upwards: leaf to Modern, Modern to Jazz,
    // Jazz to the parameter itself.
    const std::uint32_t modern = g_kw.parents[leaf];
    const std::uint32_t jazz = g_kw.parents[modern];
    EXPECT_EQ(g_kw.parents[jazz], genre.keyword);
    EXPECT_EQ(std::string(g_kw.names[jazz]), "Jazz");
    for (std::uint32_t k : {jazz, modern})
        EXPECT_EQ(g_kw.support[k]->node_type, CV_NT_BUTTONTAB) << g_kw.names[k];
    // The leaf alone becomes a plain button, since nothing lies below it. It takes the namespace
    // root from the parameter and the time from the call, and it keeps the text as written in
    // node_name because a keyword name cannot hold the blanks and the ampersand.
    const perTreenode *r = g_kw.support[leaf];
    EXPECT_EQ(r->node_type, CV_NT_BUTTON);
    EXPECT_EQ(r->initial_node_type, CV_NT_BUTTON);
    EXPECT_EQ(r->node_flags, 0x4100000u);
    EXPECT_EQ(r->namespace_word, -3);
    EXPECT_EQ(r->bag_type, 1);
    EXPECT_EQ(r->creation_time, 777u);
    EXPECT_EQ(r->root, root);
    EXPECT_STREQ(r->node_name, "Bebop & Hard");
    EXPECT_EQ(FriendlyName(leaf), "Bebop & Hard");

    // Existing levels are followed; only the missing leaf is made, and its level above opens up.
    Components more({"Cool", "Modern", "Jazz"});
    const std::uint32_t before = g_kw.count;
    std::uint32_t cool = 0;
    {
        std::lock_guard lock(cvstore::StoreMutex());
        cool = cvstore::CvDb_CreateChoicePath(&more.list, genre.record, genre.record, 777, "en");
    }
    EXPECT_EQ(g_kw.parents[cool], modern);
    EXPECT_GT(g_kw.count, before);
    std::lock_guard lock(cvstore::StoreMutex());
    // When the whole path exists already, the call makes nothing and returns the leaf it found, so
    // it can be repeated for the same value.
    EXPECT_EQ(cvstore::CvDb_CreateChoicePath(&levels.list, genre.record, genre.record, 777, "en"), leaf);
}

// A choice parameter that is still a button must turn into the matching buttontab when it gets its
// first choice. The bypassed kind has to stay bypassed: BYPASSED_BUTTON becomes BYPASSED_BUTTONTAB
// and not plain BUTTONTAB.
TEST_F(KeywordElementsTest, SingleLevelChoiceOpensUpTheChoiceParameter) {
    for (int type : {CV_NT_BUTTON, CV_NT_BYPASSED_BUTTON}) {
        // Each round uses a name of its own; a second read of the same name would find the keyword
        // that the first round has already opened up.
        const Read mood = Element(type == CV_NT_BUTTON ? "Mood" : "Tempo", 0, 0, false, 12u << 8);
        // Forced by hand, because a keyword made with a type is a buttontab from the start and
        // would not show the change.
        mood.record->node_type = static_cast<std::uint8_t>(type);
        Components one({"Calm"});
        std::lock_guard lock(cvstore::StoreMutex());
        const std::uint32_t calm = cvstore::CvDb_CreateChoicePath(&one.list, mood.record, mood.record, 0, "en");
        EXPECT_EQ(g_kw.parents[calm], mood.keyword);
        EXPECT_EQ(g_kw.support[calm]->node_type, CV_NT_BUTTON);
        EXPECT_EQ(mood.record->node_type, type == CV_NT_BUTTON ? CV_NT_BUTTONTAB : CV_NT_BYPASSED_BUTTONTAB);
        EXPECT_EQ(mood.record->initial_node_type, mood.record->node_type);
    }
    Components none({});
    std::lock_guard lock(cvstore::StoreMutex());
    // An empty path makes nothing and returns 0, even though the parameter record passed with it
    // is null.
    EXPECT_EQ(cvstore::CvDb_CreateChoicePath(&none.list, nullptr, g_kw.support[root], 0, "en"), 0u);
}

// The attributes of a start tag, by position, as the reader hands them over.
struct StartTag {
    // data has to stay declared before text: members are initialized in the order they are
    // declared, and text is built from data's buffer.
    std::string data;
    cvstore::XmlText text;
    std::vector<cvstore::XmlAttribute> attributes;
    explicit StartTag(std::string s) : data(std::move(s)), text(data.data(), static_cast<std::int32_t>(data.size())) {
        // Finds the attributes by their equals signs, so the values must not contain one, and a
        // blank must stand before each name. In <p:P id='1'> the sign is at 7: the name runs from
        // 5 up to 7, and the value from 9 up to 10, where the closing quote stands. Both ends are
        // exclusive, so owner='' gives a value whose start and end are equal.
        for (std::size_t eq = data.find('='); eq != std::string::npos; eq = data.find('=', eq + 1)) {
            cvstore::XmlAttribute a;
            a.name_end = static_cast<std::int32_t>(eq);
            a.name = static_cast<std::int32_t>(data.rfind(' ', eq) + 1);
            a.value = a.name_end + 2;
            a.value_end = static_cast<std::int32_t>(data.find(data[eq + 1], eq + 2));
            attributes.push_back(a);
        }
    }
};

TEST_F(KeywordElementsTest, KeywordMadeAfterATemplate) {
    const Read person = Element("Person", 0, 0, false, (4u << 8) | 2u);
    // This flag makes Person a template: a new element whose name continues it, such as
    // Person_Smith, copies its settings and takes its friendly name from the owner attribute. The
    // values set below are ones a new keyword would not have by itself, so finding them on the
    // copy proves the copying.
    person.record->node_flags |= CV_NF_COPY_FROM_OWNER;
    person.record->bag_type = person.record->initial_bag_type = 2;
    person.record->node_flags2 = CV_NF2_CONTAINER;
    person.record->code = 77;

    const StartTag tag("<p:Person_Smith id='1' owner='J. Smith &amp; Co'>");
    // Packed types are 0 here, so the types 4 and 2 expected below can come from the template and
    // from nowhere else.
    const Read smith = Element("Person_Smith", 0, 0, false, 0, &tag.text, &tag.attributes);
    ASSERT_EQ(smith.result, 40);
    const perTreenode *r = smith.record;
    EXPECT_EQ(r->param_type, 4);
    EXPECT_EQ(r->data_type, 2);
    EXPECT_EQ(r->bag_type, 2);
    EXPECT_EQ(r->code, 77);
    EXPECT_EQ(r->node_flags2, CV_NF2_CONTAINER);
    EXPECT_EQ(r->node_flags, person.record->node_flags | CV_NF_DISCOVERED);
    EXPECT_EQ(r->node_type, person.record->node_type);
    EXPECT_EQ(r->creation_time, state.time);
    EXPECT_EQ(r->namespace_word, 5);
    // The friendly name is the attribute's value with its entity resolved: &amp; in the tag has
    // become a plain ampersand.
    EXPECT_EQ(FriendlyName(smith.keyword), "J. Smith & Co");

    const std::uint32_t before = g_kw.count;
    // Three ways to lack the owner: the attribute is absent, it is empty, or no attributes are
    // handed over at all. Each one refuses the element, and the count at the end shows that no
    // Person_Jones was left in the store.
    const StartTag without("<p:Person_Jones id='2'>");
    EXPECT_EQ(Element("Person_Jones", 0, 0, false, 0, &without.text, &without.attributes).result, -40);
    EXPECT_NE(Detail().find("attribute 'owner' is required"), std::string::npos) << Detail();
    const StartTag empty("<p:Person_Jones owner=''>");
    EXPECT_EQ(Element("Person_Jones", 0, 0, false, 0, &empty.text, &empty.attributes).result, -40);
    EXPECT_EQ(Element("Person_Jones").result, -40);
    EXPECT_NE(Detail().find("attribute syntax error"), std::string::npos) << Detail();
    EXPECT_EQ(g_kw.count, before);

    // This assignment replaces the flags instead of adding to them, so the copy from the owner is
    // off and the template now asks for an attribute named TYPE. The tag has just an id, and the
    // message names the new attribute.
    person.record->node_flags = CV_NF_COPY_TYPE;
    EXPECT_EQ(Element("Person_Brown", 0, 0, false, 0, &without.text, &without.attributes).result, -40);
    EXPECT_NE(Detail().find("attribute 'TYPE' is required"), std::string::npos) << Detail();
}

TEST_F(KeywordElementsTest, ContentValuesReachTheirKeyword) {
    const Read subject = Element("Subject");
    state.keyword = subject.keyword;
    state.record = subject.record;
    // Making the keyword turned type adoption on; with it off, the untyped keyword has no way to
    // take a value.
    state.options = 0;
    std::lock_guard lock(cvstore::StoreMutex());
    // The result follows the same rule as for elements: the position comes back negated when the
    // value is refused. Empty content is not a value, so the next read succeeds and enters the
    // keyword itself.
    EXPECT_EQ(cvstore::ReadContentValue(state, "Rome", 17), -17);
    EXPECT_EQ(tags.count, 0u);
    EXPECT_EQ(cvstore::ReadContentValue(state, "", 17), 17);
    ASSERT_EQ(tags.count, 1u);
    EXPECT_EQ(tags.node[0], subject.keyword);
}

// Values of typed, choice and special parameters, in the tag list and in the metadata tree.
class KeywordValuesTest : public KeywordElementsTest {
protected:
    // Reads a value for a keyword that Element returned, holding the mutex for the call; callers
    // that already hold it use CvDb_ReadKeywordValue directly. entered may be left out, in which
    // case the answer goes into a local.
    std::int32_t Value(const Read &r, const char *value, bool list_item = false, std::int32_t *entered = nullptr,
                       std::uintptr_t key = 0) {
        std::lock_guard lock(cvstore::StoreMutex());
        std::int32_t ignored = 0;
        return CvDb_ReadKeywordValue(state, r.keyword, value, r.record, list_item, entered ? entered : &ignored,
                                     nullptr, key);
    }
    // The value of the last tag-list entry of keyword k; -1 when it has none.
    std::int64_t TagValue(std::uint32_t k) const {
        // Runs backwards so that the newest entry wins, which matters because tests read several
        // values for one keyword. The comparison comes before the decrement, so the unsigned index
        // stops cleanly at 0 and an empty list runs no round.
        for (std::uint32_t i = tags.count; i-- > 0;)
            if (tags.node[i] == k)
                return static_cast<std::int64_t>(tags.value[i]);
        return -1;
    }
};

TEST_F(KeywordValuesTest, TypedValuesIntoTheTagList) {
    struct Case {
        const char *name;
        std::uint32_t packed_types;
        std::uint32_t options;
        const char *value;
        int param_type; // after the read
    };
    const Case cases[] = {
        {"Caption", 0, cvstore::kOptionAdoptTypes, "Hello", CV_PT_TEXT},
        {"Rating", (3u << 8) | 4u, 0, "42", CV_PT_US_INTEGER},
        {"Offset", (2u << 8) | 9u, 0, "-7", CV_PT_S_INTEGER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = Element(c.name, 0, 0, false, c.packed_types);
        // Set after Element and not before, because making the keyword turns type adoption on and
        // would hide the difference between the rows.
        state.options = c.options;
        std::int32_t entered = 0;
        EXPECT_EQ(Value(r, c.value, false, &entered), cvstore::kValueDone);
        EXPECT_EQ(entered, static_cast<std::int32_t>(r.keyword));
        EXPECT_EQ(r.record->param_type, c.param_type);
        const std::int64_t v = TagValue(r.keyword);
        // -1 is TagValue's answer for no entry, so a row whose value is -1 could not be told from
        // a missing one.
        ASSERT_NE(v, -1);
        // A text entry holds the address of a text block, a number holds the number itself. The
        // cast to 32 bits brings back the sign whichever way the entry was widened, so "-7"
        // compares as -7.
        if (c.param_type == CV_PT_TEXT)
            EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(v)), c.value);
        else
            EXPECT_EQ(static_cast<std::int32_t>(v), std::stoi(c.value));
    }
}

TEST_F(KeywordValuesTest, ChoiceValuesFoundOrCreated) {
    const Read genre = Element("Genre", 0, 0, false, 12u << 8);
    Components jazz_level({"Jazz"});
    std::uint32_t jazz = 0;
    {
        std::lock_guard lock(cvstore::StoreMutex());
        jazz = cvstore::CvDb_CreateChoicePath(&jazz_level.list, genre.record, genre.record, 0, "en");
    }
    ASSERT_NE(jazz, 0u);
    state.options = 0;
    EXPECT_EQ(Value(genre, "Jazz"), cvstore::kValueDone);
    // The entry of a choice parameter holds the keyword number of the chosen item, not its text.
    EXPECT_EQ(TagValue(genre.keyword), jazz);

    // A single value that names no choice yet becomes a new choice button under the parameter.
    EXPECT_EQ(Value(genre, "Blues & Soul"), cvstore::kValueDone);
    const std::uint32_t blues = static_cast<std::uint32_t>(TagValue(genre.keyword));
    ASSERT_NE(blues, jazz);
    // This must stop the test before the number is used as an index: if no value had been entered,
    // TagValue's -1 would have become a huge unsigned number.
    ASSERT_LT(blues, g_kw.count);
    EXPECT_EQ(g_kw.parents[blues], genre.keyword);
    const perTreenode *b = g_kw.support[blues];
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->node_type, CV_NT_BUTTON);
    EXPECT_TRUE(b->node_flags & CV_NF_CHOICE_ITEM);
    EXPECT_EQ(b->root, genre.record->root);
    EXPECT_STREQ(b->node_name, "Blues & Soul");
    EXPECT_EQ(FriendlyName(blues), "Blues & Soul");
    // Read again, the same choice is found.
    const std::uint32_t count = g_kw.count;
    EXPECT_EQ(Value(genre, "Blues & Soul"), cvstore::kValueDone);
    EXPECT_EQ(TagValue(genre.keyword), blues);
    EXPECT_EQ(g_kw.count, count);
}

TEST_F(KeywordValuesTest, DelimitedChoiceValuesMakeTheirPath) {
    const Read place = Element("Place", 0, 0, false, 12u << 8);
    // Both settings belong together here: the keyword takes delimited values, and the state names
    // the slash as a delimiter. The tests below then differ just in the options.
    place.record->node_flags2 |= CV_NF2_PROCESS_DOTS;
    state.iptc_options = CV_IPTC_SLASH;
    state.options = 0;

    // Without leave to create, a delimited value that names no choice makes nothing.
    std::uint32_t count = g_kw.count;
    // The result is kValueDone although nothing is entered, so the result alone does not tell that
    // a value was stored; the missing entry below does.
    EXPECT_EQ(Value(place, "Europe/France/Paris"), cvstore::kValueDone);
    EXPECT_EQ(g_kw.count, count);
    EXPECT_EQ(TagValue(place.keyword), -1);

    // Skipping delimited choices skips the value.
    state.options = 0x40;
    EXPECT_EQ(Value(place, "Europe/France/Paris"), cvstore::kValueSkipped);
    EXPECT_EQ(g_kw.count, count);

    state.options = 0;
    // With this option, the missing levels are made from the text, outermost first: Europe under
    // the parameter, France under Europe, and Paris as the button whose number is entered. This is
    // the reverse of the order in which Components lists its levels.
    state.options2 = cvstore::kOptions2CreateDelimited;
    EXPECT_EQ(Value(place, "Europe/France/Paris"), cvstore::kValueDone);
    const auto paris = static_cast<std::uint32_t>(TagValue(place.keyword));
    ASSERT_GT(paris, 0u);
    ASSERT_LT(paris, g_kw.count);
    EXPECT_EQ(std::string(g_kw.names[paris]), "Paris");
    const std::uint32_t france = g_kw.parents[paris];
    const std::uint32_t europe = g_kw.parents[france];
    EXPECT_EQ(std::string(g_kw.names[france]), "France");
    EXPECT_EQ(g_kw.parents[europe], place.keyword);
    EXPECT_EQ(g_kw.support[europe]->node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(g_kw.support[paris]->node_type, CV_NT_BUTTON);
    // The path is found the second time.
    count = g_kw.count;
    EXPECT_EQ(Value(place, "Europe/France/Paris"), cvstore::kValueDone);
    EXPECT_EQ(g_kw.count, count);
    EXPECT_EQ(TagValue(place.keyword), paris);
}

TEST_F(KeywordValuesTest, SpecialParameterValuesGoToTheirHandler) {
    const Read aperture = Element("FNumber", 0, 0, false, (4u << 8) | 2u);
    aperture.record->display_flags |= CV_DF_SPECIAL_PARAM;
    aperture.record->param_handler = reinterpret_cast<void *>(std::intptr_t{1});
    // Two handlers are on offer. The one filed under the keyword's own number, with its flag set,
    // must receive the value; the other has no flags and must stay empty.
    CV_SPECIAL_PARAM_T quiet{}, collecting{};
    collecting.flags = 0x1;
    CV_KWLIST_STRUCT_T handlers{};
    CvMarkup_ModifyKwList(&handlers, 1, reinterpret_cast<std::uintptr_t>(&quiet), CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&handlers, aperture.keyword, reinterpret_cast<std::uintptr_t>(&collecting), CV_KW_APPEND,
                          "test");
    state.parsed_params = &handlers;
    // The value bypasses the tag list. The handler's list gets the text as its key and the number
    // passed in, 9, as the value that goes with it.
    EXPECT_EQ(Value(aperture, "2.8", false, nullptr, 9), cvstore::kValueDone);
    EXPECT_EQ(tags.count, 0u);
    ASSERT_EQ(collecting.collected.count, 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(collecting.collected.keys[0]), "2.8");
    EXPECT_EQ(collecting.collected.values[0], 9u);
    EXPECT_EQ(quiet.collected.count, 0);
    CvMarkup_FreeKwAllocList(&collecting.collected);
    CvMarkup_FreeKwList(&handlers);
}

TEST_F(KeywordValuesTest, PrefixOfADescribedNamespaceIsCaptured) {
    const Read prefix = Element("Prefix", 0, 0, false, (4u << 8) | 2u);
    // Naming a keyword here makes its values be copied into prefix_text as they are read.
    state.prefix_keyword = prefix.keyword;
    Value(prefix, "dc");
    EXPECT_STREQ(state.prefix_text, "dc");
    // 70 characters are too long for a prefix: the text is not cut short, the earlier one simply
    // stays.
    Value(prefix, std::string(70, 'x').c_str());
    EXPECT_STREQ(state.prefix_text, "dc");
}

// The metadata tree as text: label, then the children in braces.
std::string Dump(CTreeCtrl &tree, HTREEITEM item) {
    return cvtest::TreeText(tree, item);
}

TEST_F(KeywordValuesTest, ListValuesIntoTheMetadataTree) {
    struct Case {
        const char *name;
        std::uint8_t bag;
        const char *language; // of the list items
        const char *expected; // below the parameter's item
    };
    // Bag types 2 and 3 open a list item for each value. For type 4 the language decides: both
    // values name x-default, so the second joins the first item, which keeps both as children
    // while its label shows the later one.
    const Case cases[] = {
        {"Subjects", 2, nullptr, "List Item=\"Rome\"{Rome} List Item=\"Paris\"{Paris}"},
        {"Steps", 3, nullptr, "List Item=\"Rome\"{Rome} List Item=\"Paris\"{Paris}"},
        {"Title", 4, "x-default", "x-default=\"Paris\"{Rome Paris}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CTreeCtrl tree;
        const HTREEITEM top = tree.InsertItem(reinterpret_cast<LPCWSTR>(u"image"));
        const Read r = Element(c.name, 0, 0, false, (4u << 8) | 17u);
        r.record->bag_type = c.bag;
        // With no tag list in the state, the values go into the tree. The fixture's own tags stay
        // as they were, so the tear-down is not affected.
        state.tags = nullptr;
        state.tree = &tree;
        state.item = state.enclosing_item = top;
        state.options = 0;
        // The parameter's element puts its path in; each rdf:li then opens a list item under it.
        HTREEITEM parameter = nullptr;
        {
            std::lock_guard lock(cvstore::StoreMutex());
            ASSERT_EQ(CvDb_ReadKeywordValue(state, r.keyword, nullptr, r.record, false, nullptr, &parameter),
                      cvstore::kValueDone);
        }
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(tree.GetItemData(parameter), reinterpret_cast<DWORD_PTR>(r.record));
        state.item = parameter;
        for (const char *v : {"Rome", "Paris"}) {
            // The copy gives the list item an enclosing item of its own, while the shared state
            // stays on the parameter and counts the items. The mutex is taken after CvDb_PutInLi
            // and released at the end of the round, before that function is called again.
            CV_PARSESTATE_T li = state;
            li.enclosing_item = CvDb_PutInLi(&state, c.language, &tree, 0);
            std::lock_guard lock(cvstore::StoreMutex());
            EXPECT_EQ(CvDb_ReadKeywordValue(li, r.keyword, v, r.record, true, nullptr), cvstore::kValueDone);
            ++state.list_counter;
        }
        EXPECT_EQ(Dump(tree, parameter), c.expected) << Dump(tree, nullptr);
    }
}

TEST_F(KeywordValuesTest, FoundKeywordsColourTheCurrentItem) {
    const Read shown = Element("Town");
    const Read hidden = Element("Ville");
    hidden.record->display_flags |= CV_DF_HIDDEN;
    hidden.record->equivalence_link = shown.keyword;
    shown.record->equivalence_link = hidden.keyword;
    CTreeCtrl tree;
    // The tree is attached after both keywords exist, so making them cannot change the item's
    // image, and the start value of 7 is certain.
    const HTREEITEM item = tree.InsertItem(u"Ville", 7, 7);
    state.tree = &tree;
    state.item = item;
    int image = 0, selected = 0;
    // Read as another member of its ring, the keyword's empty item is removed (red) ...
    EXPECT_EQ(Element("Ville").keyword, shown.keyword);
    tree.GetItemImage(item, image, selected);
    // Removal is shown by adding 460 to the image, 7 becoming 467, so the original can be restored
    // by taking it off again.
    EXPECT_EQ(image, 7 + 460);
    // ... and a keyword read as itself brings it back.
    Element("Town");
    tree.GetItemImage(item, image, selected);
    EXPECT_EQ(image, 7);
    // Other tree kinds leave the colours alone.
    state.tree_kind = 1;
    Element("Ville");
    tree.GetItemImage(item, image, selected);
    EXPECT_EQ(image, 7);
}

TEST_F(KeywordValuesTest, DescribedNamespaceKeywordsGatherUnderTheirPrefix) {
    const std::uint32_t description = Root("http://ns.example.org/xml/cv/cvsi.cvtv");
    // The prefix captured earlier in a read decides where the keywords of this namespace go: title
    // is placed under a node named dc, which is made on first use between the namespace's root and
    // the keyword.
    std::strcpy(state.prefix_text, "dc");
    const Read title = Element("title", 0, description);
    ASSERT_EQ(title.result, 40);
    const std::uint32_t prefix = g_kw.parents[title.keyword];
    ASSERT_NE(prefix, description);
    EXPECT_EQ(std::string(g_kw.names[prefix]), "dc");
    EXPECT_EQ(g_kw.parents[prefix], description);
    const perTreenode *p = g_kw.support[prefix];
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->node_type, CV_NT_POINTER);
    EXPECT_EQ(p->node_flags2, CV_NF2_MADE_NODE);
    EXPECT_EQ(p->root, description);
    EXPECT_EQ(p->creation_time, state.time);
    // Read again, the same keyword is found.
    const std::uint32_t count = g_kw.count;
    // Finding it again depends on looking below the same prefix node; a search directly under the
    // root would miss it and make a second title.
    const Read again = Element("title", 0, description);
    EXPECT_EQ(again.result, 40);
    EXPECT_EQ(again.keyword, title.keyword);
    EXPECT_EQ(g_kw.count, count);
    // Other namespaces are not gathered.
    EXPECT_EQ(g_kw.parents[Element("creator").keyword], root);
}

TEST_F(KeywordValuesTest, ChoiceValuesIntoTheMetadataTree) {
    const Read genre = Element("Genre", 0, 0, false, 12u << 8);
    genre.record->bag_type = 1;
    const Read moods = Element("Moods", 0, 0, false, 12u << 8);
    moods.record->bag_type = 2;
    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem(u"image");
    state.tags = nullptr;
    state.tree = &tree;
    state.options = 0;
    state.metadata_state = 1;
    state.tree_kind = 1;
    for (const Read *r : {&genre, &moods}) {
        // A list parameter's element has put its path in and made it the current item.
        HTREEITEM current = top;
        // A single-valued parameter puts its choices straight from the top item. A list needs its
        // own item first, and the read without a value makes that item and hands it back in
        // current.
        if (r->record->bag_type > 1) {
            CV_PARSESTATE_T element = state;
            element.item = element.enclosing_item = top;
            std::lock_guard lock(cvstore::StoreMutex());
            CvDb_ReadKeywordValue(element, r->keyword, nullptr, r->record, false, nullptr, &current);
        }
        for (const char *v : {"Jazz", "Blues"}) {
            // A fresh copy for each value keeps what one read changes in the state from reaching
            // the next.
            CV_PARSESTATE_T element = state;
            element.item = current;
            element.enclosing_item = top;
            HTREEITEM made = nullptr;
            std::lock_guard lock(cvstore::StoreMutex());
            EXPECT_EQ(CvDb_ReadKeywordValue(element, r->keyword, v, r->record, false, nullptr, &made),
                      cvstore::kValueDone);
            ASSERT_NE(made, nullptr);
            int image = 0, selected = 0;
            tree.GetItemImage(made, image, selected);
            EXPECT_GE(image, 115) << "new choice items take the read's state";
            EXPECT_LT(image, 230);
        }
    }
    const std::string all = Dump(tree, top);
    // A single choice hangs directly under its parameter, while each choice of a list is wrapped
    // in a list item of its own.
    EXPECT_NE(all.find("Genre{Jazz Blues}"), std::string::npos) << all;
    EXPECT_NE(all.find("Moods{List Item{Jazz} List Item{Blues}}"), std::string::npos) << all;
}

TEST_F(KeywordValuesTest, SeqValuesFollowTheListCounter) {
    const Read steps = Element("Steps", 0, 0, false, (4u << 8) | 17u);
    steps.record->bag_type = 3;
    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem(u"image");
    state.tags = nullptr;
    state.tree = &tree;
    state.item = state.enclosing_item = top;
    state.options = 0;
    HTREEITEM parameter = nullptr;
    std::lock_guard lock(cvstore::StoreMutex());
    CvDb_ReadKeywordValue(state, steps.keyword, nullptr, steps.record, false, nullptr, &parameter);
    ASSERT_NE(parameter, nullptr);
    // Without a list item of its own, a value goes to the entry the counter names, a new one past the end.
    const std::pair<const char *, std::int32_t> reads[] = {{"one", 0}, {"two", 1}, {"again", 0}};
    // "one" opens entry 0 and "two" entry 1; "again" carries counter 0, so it joins "one" instead
    // of opening a third entry. Passing the parameter as both items tells the read that no list
    // item has been opened for the value.
    for (const auto &[value, counter] : reads) {
        CV_PARSESTATE_T element = state;
        element.item = element.enclosing_item = parameter;
        element.list_counter = counter;
        EXPECT_EQ(CvDb_ReadKeywordValue(element, steps.keyword, value, steps.record, false, nullptr),
                  cvstore::kValueDone);
    }
    HTREEITEM first = tree.GetChildItem(parameter);
    ASSERT_NE(first, nullptr);
    HTREEITEM second = tree.GetNextSiblingItem(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(tree.GetNextSiblingItem(second), nullptr) << Dump(tree, parameter);
    EXPECT_EQ(static_cast<std::intptr_t>(tree.GetItemData(first)), CV_LIST_ITEM_MARKER);
    EXPECT_EQ(Dump(tree, first), "one again");
    EXPECT_EQ(Dump(tree, second), "two");
}

TEST_F(KeywordValuesTest, BagValuesOpenAListEntryEach) {
    const Read subjects = Element("Subjects", 0, 0, false, (4u << 8) | 17u);
    subjects.record->bag_type = 2;
    subjects.record->node_flags2 |= CV_NF2_REACQUIRE;
    // This takes entry 0, so the parameter lands at 1 and the indexes expected below start from
    // there.
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0); // the image's own entry
    state.tag_index = 0;
    state.options = 0;
    // The parameter's element enters it; each rdf:li opens its entry and reads its value with its own state.
    EXPECT_EQ(Value(subjects, nullptr, true), cvstore::kValueDone);
    EXPECT_TRUE(state.status_out & 0x2) << "a reacquired keyword is reported";
    for (const char *v : {"Rome", "Paris"}) {
        CV_PARSESTATE_T li = state;
        // Adds the marker under the parameter and moves the copy onto it. The shared state stays
        // on entry 1, which is why the second marker hangs under the parameter too and not under
        // the first value.
        CvDb_PutInLiToDb(&li, 0);
        std::lock_guard lock(cvstore::StoreMutex());
        EXPECT_EQ(CvDb_ReadKeywordValue(li, subjects.keyword, v, subjects.record, true, nullptr), cvstore::kValueDone);
    }
    // The parameter once, then per value a list marker under it and the value under the marker.
    std::vector<std::string> seen;
    // Writes each entry as its kind, the index of the entry it hangs under, and its text if it has
    // one. The image's own entry 0 is left out.
    for (std::uint32_t i = 1; i < tags.count; ++i) {
        const std::uint32_t node = tags.node[i];
        std::string entry = node == subjects.keyword ? "S" : node == static_cast<std::uint32_t>(-1) ? "li" : "?";
        entry += "@" + std::to_string(tags.index[i]);
        if (node == subjects.keyword && tags.value[i] != 0)
            entry += "=" + std::string(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(tags.value[i])));
        seen.push_back(entry);
    }
    // Entry 1 is the parameter under the image at 0. Entry 2 is a marker under 1 with Rome as
    // entry 3 under it; entry 4 is the next marker, again under 1, with Paris as entry 5 under it.
    const std::vector<std::string> expected = {"S@0", "li@1", "S@2=Rome", "li@1", "S@4=Paris"};
    EXPECT_EQ(seen, expected);
}

} // namespace
