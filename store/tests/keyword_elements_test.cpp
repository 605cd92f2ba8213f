// Elements that name keywords: found against created, the parent and node type a new keyword gets, the
// check pass that creates nothing, the refusals, foreign names that keywordize alike, and values entered
// into an image's tag list.
#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_properties.h"
#include "element_handlers.h"
#include "message_internal.h"
#include "store_fixture.h"

#include <string>
#include <vector>

namespace {

using cvstore::CvDb_ReadElementKeyword;
using cvstore::CvDb_ReadKeywordValue;
using cvstore::ElementKeywordArgs;
using cvstore::g_kw;

constexpr std::uint32_t kXmpIntoTags = 0x23; // metadata compartment xmp, stored into the catalogue

struct Read {
    std::int32_t result = 0;
    std::uint32_t keyword = 0;
    perTreenode *record = nullptr;
};

class KeywordElementsTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        root = Root("http://ns.example.org/places/1.0/");
        other = Root("http://ns.example.org/other/1.0/");
        state.kind = kXmpIntoTags;
        state.compartment = 3;
        state.time = 2678400 + 86400;
        state.tags = &tags;
    }
    void TearDown() override {
        CvMarkup_ReleaseTags(&tags);
        cvtest::StoreTest::TearDown();
    }
    static std::uint32_t Root(const char *uri) {
        const std::uint32_t r = CvDbs_FindUniverseRootForNamespace(0, nullptr, uri, 0, 0, CV_NS_VOCABULARY, 0, 0,
                                                                   nullptr, nullptr, nullptr);
        EXPECT_NE(r, 0u);
        return r;
    }
    Read Element(std::string_view name, std::uint32_t enclosing = 0, std::uint32_t in_root = 0,
                 bool attribute_form = false, std::uint32_t packed_types = 0, const cvstore::XmlText *text = nullptr,
                 const std::vector<cvstore::XmlAttribute> *attributes = nullptr) {
        std::lock_guard lock(cvstore::StoreMutex());
        ElementKeywordArgs args;
        args.position = 40;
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
    EXPECT_TRUE(state.options & cvstore::kOptionAdoptTypes);
    EXPECT_EQ(state.param_record, r);

    state.options = 0;
    const std::uint32_t after = g_kw.count;
    const Read again = Element("Location");
    EXPECT_EQ(again.keyword, made.keyword);
    EXPECT_EQ(g_kw.count, after);
    EXPECT_GT(after, before);
    EXPECT_FALSE(state.options & cvstore::kOptionAdoptTypes);
}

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
    const Read typed = Element("Rating", 0, 0, false, (3u << 8) | 4u);
    EXPECT_EQ(typed.record->param_type, 3);
    EXPECT_EQ(typed.record->data_type, 4);
    EXPECT_EQ(typed.record->initial_param_type, 3);
    EXPECT_EQ(typed.record->node_type, CV_NT_BUTTONTAB);
    EXPECT_TRUE(typed.record->node_flags & CV_NF_ENABLED);
    EXPECT_TRUE(g_kw.status[typed.keyword] & CV_KS_ENABLED);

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
    const Read foreign = Element("Foreign", 0, other);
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
    const Read nested = Element("Place", foreign.keyword);
    EXPECT_EQ(nested.result, 40);
    EXPECT_EQ(g_kw.parents[nested.keyword], root);
}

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
    EXPECT_EQ(plain.record->node_name, nullptr);
}

TEST_F(KeywordElementsTest, HiddenKeywordIsReadAsItsVisibleEquivalent) {
    const Read shown = Element("Shown");
    const Read hidden = Element("Hidden");
    hidden.record->display_flags |= CV_DF_HIDDEN;
    hidden.record->equivalence_link = shown.keyword;
    shown.record->equivalence_link = hidden.keyword;
    const Read r = Element("Hidden");
    EXPECT_EQ(r.keyword, shown.keyword);
    EXPECT_EQ(state.param_record, hidden.record);
}

TEST_F(KeywordElementsTest, ValuesIntoTheTagList) {
    const Read untyped = Element("Subject");
    std::int32_t entered = 0;
    {
        std::lock_guard lock(cvstore::StoreMutex());
        state.options = 0;
        EXPECT_EQ(CvDb_ReadKeywordValue(state, untyped.keyword, "Rome", untyped.record, false, &entered),
                  cvstore::kValueRefused);
        EXPECT_EQ(entered, -1);
        EXPECT_EQ(tags.count, 0u);
        EXPECT_EQ(CvDb_ReadKeywordValue(state, untyped.keyword, nullptr, untyped.record, false, &entered),
                  cvstore::kValueDone);
        EXPECT_EQ(entered, static_cast<std::int32_t>(untyped.keyword));
        ASSERT_EQ(tags.count, 1u);
        EXPECT_EQ(tags.node[0], untyped.keyword);
        EXPECT_EQ(CvDb_ReadKeywordValue(state, untyped.keyword, nullptr, nullptr, false, &entered),
                  cvstore::kValueFailed);
    }
    // A value read with type adoption on gives an untyped keyword a type from its data type.
    const Read counted = Element("Count");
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
    EXPECT_EQ(state.tag_index, 0);
    // The list item marker under it belongs to the parameter: the parameter is not entered again.
    CvMarkup_AugmentTags(&tags, static_cast<std::uint32_t>(-1), 0, 0, 0);
    state.tag_index = 1;
    EXPECT_EQ(CvDb_ReadKeywordValue(state, bag.keyword, nullptr, bag.record, true, &entered), cvstore::kValueDone);
    EXPECT_EQ(tags.count, 2u);
}

struct Components {
    CV_KWLIST_STRUCT_T list{};
    explicit Components(std::initializer_list<const char *> leaf_first) {
        for (const char *text : leaf_first)
            CvMarkup_AddString(&list, text);
    }
    ~Components() { CvMarkup_FreeKwAllocList(&list); }
};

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
    const std::uint32_t modern = g_kw.parents[leaf];
    const std::uint32_t jazz = g_kw.parents[modern];
    EXPECT_EQ(g_kw.parents[jazz], genre.keyword);
    EXPECT_EQ(std::string(g_kw.names[jazz]), "Jazz");
    for (std::uint32_t k : {jazz, modern})
        EXPECT_EQ(g_kw.support[k]->node_type, CV_NT_BUTTONTAB) << g_kw.names[k];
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
    EXPECT_EQ(cvstore::CvDb_CreateChoicePath(&levels.list, genre.record, genre.record, 777, "en"), leaf);
}

TEST_F(KeywordElementsTest, SingleLevelChoiceOpensUpTheChoiceParameter) {
    for (int type : {CV_NT_BUTTON, CV_NT_BYPASSED_BUTTON}) {
        const Read mood = Element(type == CV_NT_BUTTON ? "Mood" : "Tempo", 0, 0, false, 12u << 8);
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
    EXPECT_EQ(cvstore::CvDb_CreateChoicePath(&none.list, nullptr, g_kw.support[root], 0, "en"), 0u);
}

// The attributes of a start tag, by position, as the reader hands them over.
struct StartTag {
    std::string data;
    cvstore::XmlText text;
    std::vector<cvstore::XmlAttribute> attributes;
    explicit StartTag(std::string s) : data(std::move(s)), text(data.data(), static_cast<std::int32_t>(data.size())) {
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
    person.record->node_flags |= CV_NF_COPY_FROM_OWNER;
    person.record->bag_type = person.record->initial_bag_type = 2;
    person.record->node_flags2 = CV_NF2_CONTAINER;
    person.record->code = 77;

    const StartTag tag("<p:Person_Smith id='1' owner='J. Smith &amp; Co'>");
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
    EXPECT_EQ(FriendlyName(smith.keyword), "J. Smith & Co");

    const std::uint32_t before = g_kw.count;
    const StartTag without("<p:Person_Jones id='2'>");
    EXPECT_EQ(Element("Person_Jones", 0, 0, false, 0, &without.text, &without.attributes).result, -40);
    EXPECT_NE(Detail().find("attribute 'owner' is required"), std::string::npos) << Detail();
    const StartTag empty("<p:Person_Jones owner=''>");
    EXPECT_EQ(Element("Person_Jones", 0, 0, false, 0, &empty.text, &empty.attributes).result, -40);
    EXPECT_EQ(Element("Person_Jones").result, -40);
    EXPECT_NE(Detail().find("attribute syntax error"), std::string::npos) << Detail();
    EXPECT_EQ(g_kw.count, before);

    person.record->node_flags = CV_NF_COPY_TYPE;
    EXPECT_EQ(Element("Person_Brown", 0, 0, false, 0, &without.text, &without.attributes).result, -40);
    EXPECT_NE(Detail().find("attribute 'TYPE' is required"), std::string::npos) << Detail();
}

TEST_F(KeywordElementsTest, ContentValuesReachTheirKeyword) {
    const Read subject = Element("Subject");
    state.keyword = subject.keyword;
    state.record = subject.record;
    state.options = 0;
    std::lock_guard lock(cvstore::StoreMutex());
    EXPECT_EQ(cvstore::ReadContentValue(state, "Rome", 17), -17);
    EXPECT_EQ(tags.count, 0u);
    EXPECT_EQ(cvstore::ReadContentValue(state, "", 17), 17);
    ASSERT_EQ(tags.count, 1u);
    EXPECT_EQ(tags.node[0], subject.keyword);
}

} // namespace
