// Reading the attribute list of a start tag: the attribute table, the syntax of an attribute list, the
// effects of the system's own attributes on a node record and the hand-off of foreign attributes.
#include "reader/attribute_reading.h"
#include "vocab/namespace_internal.h"
#include "tables/node_helpers.h"
#include "store_fixture.h"
#include "reader/xml_reader_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using cvstore::AttributeReading;
using cvtest::MakeNode;

// Single start tags are fed to CvDb_ReadAttributes, and the tests check the returned position, the
// error text and what changed in a node record. A positive result is the position behind the tag,
// and zero or less is the negated failure position. The kind word selects the sort of document,
// and its 0x80 bit turns the load pass into a check pass that leaves the node record alone. One
// AttributeReading serves all reads of a test, so prefix bindings, error text and node fields
// carry over from one read to the next, and many expectations depend on that order.
constexpr int32_t kVocabulary = 3;
constexpr int32_t kCheck = 0x80;

// Owns the bindings that xmlns attributes add during a test and frees them when the fixture goes
// away.
struct PrefixList {
    CV_PREFIX_URILIST_STRUCT_T list{};
    ~PrefixList() { cvstore::FreePrefixBindings(&list); }
};

// Holds one button below a cv root and a reading state aimed at it. Tests change single fields of
// the state between reads and look at the record directly.
class AttributeReadingTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        cv_root = MakeNode("cv", 0, CV_NT_ROOT, 0);
        node_keyword = MakeNode("Paris", cv_root, CV_NT_BUTTON);
        node = Record(node_keyword);
        state.kind_word = kVocabulary;
        // With the cv root as the element's root, unprefixed names are taken as the system's own.
        // Tests of foreign elements replace it.
        state.element_root = cv_root;
        state.node = node;
        state.prefixes = &prefixes.list;
    }
    static perTreenode *Record(uint32_t k) { return cvstore::g_kw.support[k]; }

    // Reads the attributes of a start tag "<e ...>"; the result as CvDb_ReadAttributes gives it.
    int32_t Read(const std::string &tag) {
        const auto guard = cvstore::StoreGuard(cvstore::StoreMutex());
        // Offset 2 is the position behind "<e", so each tag passed in must start with a one-letter
        // element name.
        return cvstore::CvDb_ReadAttributes(state, tag.c_str(), static_cast<int32_t>(tag.size()), 2);
    }

    uint32_t cv_root = 0;
    uint32_t node_keyword = 0;
    perTreenode *node = nullptr;
    PrefixList prefixes;
    AttributeReading state;
};

// Checks the table's own consistency first and then single lookups, among them names that must not
// be found.
TEST(AttributeTable, RowsAndValueSets) {
    const auto table = cvstore::AttributeTable();
    EXPECT_EQ(table.size(), 288u);
    for (const auto &r : table) {
        EXPECT_EQ(r.constant, 1u) << r.name;
        EXPECT_TRUE(r.flags & cvstore::kAttrReads) << r.name;
        // Every enumerated attribute has words to choose from.
        if (r.kind != cvstore::kKindValueRow && (r.flags & cvstore::kAttrEnumerated)) {
            // For an enumerated attribute the value field is the number of its word set, and a
            // word belongs to the set named in its kAttrValueSet bits. An attribute without any
            // word there could never be given a legal value.
            bool has_word = false;
            for (const auto &w : table)
                has_word |= (w.kind == cvstore::kKindValueRow || w.kind == cvstore::kKindButtonWord) &&
                            (w.flags & cvstore::kAttrValueSet) == r.value;
            EXPECT_TRUE(has_word) << r.name;
        }
    }
    // The first record of a name wins; value words are found within their own set only.
    EXPECT_EQ(cvstore::FindAttributeRecord("lang")->kind, cvstore::kKindHandledElsewhere);
    EXPECT_EQ(cvstore::FindAttributeRecord("filename")->kind, cvstore::kKindHandledElsewhere);
    EXPECT_EQ(cvstore::FindAttributeRecord("hidden")->value, 0x8u);
    EXPECT_EQ(cvstore::FindAttributeRecord("create_collection_child")->value, 0x1000000000000ull);
    // A lookup needs the whole name, so a leading part of "hidden" finds nothing, and neither does
    // a name of 300 characters.
    EXPECT_EQ(cvstore::FindAttributeRecord("hidde"), nullptr);
    EXPECT_EQ(cvstore::FindAttributeRecord(std::string(300, 'a')), nullptr);
    // The set number is part of the key: "text" is 4 in set 5 but 17 in set 7.
    EXPECT_EQ(cvstore::FindValueRow(5, "text")->value, 4u);
    EXPECT_EQ(cvstore::FindValueRow(7, "text")->value, 17u);
    EXPECT_EQ(cvstore::FindValueRow(3, "collection")->value, 11u);
    EXPECT_EQ(cvstore::FindValueRow(15, "removed")->value, 4u);
    EXPECT_EQ(cvstore::FindValueRow(4, "removed"), nullptr);
}

// Most failures are reported at the start of the attribute, not at the offending character. In "<e
// cv:hidden=1>" that start is offset 3, hence -3. A second attribute that fails in "<e
// cv:hidden='1' \"x\">" starts at 17, hence -17. Some failures leave the error text empty, so the
// result alone decides.
TEST_F(AttributeReadingTest, ListSyntax) {
    struct Case {
        const char *tag;
        int32_t result; // > 0: the position behind the tag; <= 0: minus the failure position
        const char *error;
    };
    for (const Case &c : std::vector<Case>{
             {"<e cv:hidden='1'/>", 18, ""},
             {"<e\tcv:hidden=\"1\"\n cv:unique = '1' >", 35, ""},
             {"<e>", 3, ""},
             {"<e cv:hidden='1'", -16, "Unexpected end of file 1."},
             {"<e cv:hidden='1>", -3, "Unexpected end of file 1."},
             {"<e ", -3, "Unexpected end of file 1."},
             {"<e cv:hidden >", -3, "Badly formed attribute"},
             {"<e cv:hidden x='1'>", -3, "White space not allowed here"},
             {"<e hidden />", -3, "Unexpected '/', expected '='."},
             {"<e hidden >", -3, "Unexpected '>', expected '='."},
             {"<e hidden x='1'>", -3, "Attribute must have a value."},
             {"<e cv:hidden=1>", -3, "Attribute value must be enclosed in '' or \"\"."},
             {"<e cv:hidden='1' \"x\">", -17, ""},
             {"<e / >", -3, ""},
             {"<e cv:bogus='1'>", -3, "Unknown attribute from reserved namespace."},
             {"<e cv:PRIV='1'>", -3, "Unknown attribute from reserved namespace."},
             {"<e id3:PRIV='1'>", 16, ""},
             {"<e CV:hidden='1'>", 17, ""},
             {"<e dc:format='x'>", -3, "Only cv: prefix is allowed in vocabulary and lang pack definitions."},
             {"<e xmlns:dc=nowhere>", -3, "Unparse-able XML Namespace."},
         }) {
        // The error text outlives a read, so without clearing it the rows that expect an empty
        // text would see the previous row's message.
        state.error.clear();
        EXPECT_EQ(Read(c.tag), c.result) << c.tag;
        EXPECT_EQ(state.error, c.error) << c.tag;
    }
}

// Under kind word 9 only the xmlns declaration takes effect: the unknown cv name passes and no
// flag is set. The syntax is still enforced, as the second read fails at offset 16, where the x
// follows the closing quote.
TEST_F(AttributeReadingTest, DeclarationsOnlyReadingSkipsTheRest) {
    state.kind_word = 9;
    const std::string tag = "<e cv:bogus='1' dc:x='2' xmlns:dc='http://purl.org/dc/elements/1.1/'/>";
    EXPECT_EQ(Read(tag), static_cast<int32_t>(tag.size()));
    EXPECT_EQ(prefixes.list.count, 1);
    EXPECT_EQ(node->node_flags, 0u);
    EXPECT_EQ(Read("<e cv:hidden='1'x>"), -16) << "an attribute must be followed by white space or the tag's end";
}

// The tag mixes a declaration, a number, an escape and an empty value, so the cuts fall inside
// each kind of scan. A result r must satisfy -n <= r <= 0, which means that no failure is reported
// beyond the n characters supplied.
TEST_F(AttributeReadingTest, EveryCutOfATagFailsInsideTheText) {
    const std::string tag =
        "<e xmlns:x='http://example.org/x/' cv:id='0x10' cv:param_string='a&amp;b' cv:hidden=\"\"/>";
    for (std::size_t n = 3; n < tag.size(); ++n) {
        const std::string cut = tag.substr(0, n);
        const int32_t r = Read(cut);
        EXPECT_LE(r, 0) << cut;
        EXPECT_GE(r, -static_cast<int32_t>(n)) << cut;
    }
    EXPECT_EQ(Read(tag), static_cast<int32_t>(tag.size()));
}

// The limit lies between 998 and 999 attributes. Each one adds 14 characters, so the accepted tag
// is 2 + 998 * 14 + 1 = 13975 long. The same name is repeated throughout, so repetition of a flag
// attribute is no error in itself.
TEST_F(AttributeReadingTest, AttributeCountIsBounded) {
    const auto tag_with = [](int attributes) {
        std::string tag = "<e";
        for (int i = 0; i < attributes; ++i)
            tag += " cv:hidden='1'";
        return tag + ">";
    };
    const std::string allowed = tag_with(998);
    EXPECT_EQ(Read(allowed), static_cast<int32_t>(allowed.size()));
    EXPECT_LT(Read(tag_with(999)), 0);
    EXPECT_EQ(state.error, "badly framed element");
}

TEST_F(AttributeReadingTest, UnprefixedAttributes) {
    // Under a cv element an unprefixed attribute is one of ours.
    EXPECT_GT(Read("<e hidden='1'>"), 0);
    EXPECT_TRUE(node->node_flags & CV_NF_HIDDEN);

    // Without an element root an unprefixed name has no namespace to fall back on.
    state.element_root = 0;
    EXPECT_LT(Read("<e hidden='1'>"), 0);
    EXPECT_EQ(state.error, "Prefix required.");

    // A foreign element in a tag set: unprefixed attributes need declared prefixes and a node.
    const uint32_t dc = MakeNode("dc", 0, CV_NT_ROOT, 0);
    state.kind_word = 2;
    state.element_root = dc;
    EXPECT_LT(Read("<e format='x'>"), 0);
    EXPECT_EQ(state.error, "Namespace prefix is required.");
    EXPECT_GT(Read("<e xmlns:dc='http://purl.org/dc/elements/1.1/' format='x'>"), 0);
    // The dc binding from the read above is still in the list, so this read gets past the prefix
    // check and fails on the missing node instead.
    state.node = nullptr;
    EXPECT_LT(Read("<e format='x'>"), 0);
    EXPECT_EQ(state.error, "Unprefixed attributes not allowed here.");
    EXPECT_LT(Read("<e nowhere:format='x'>"), 0);
    EXPECT_EQ(state.error, "Could not process namespace prefix.");
}

// The check pass comes first, because after a load pass the fields would already be set and an
// unwanted write could not be seen. A flag attribute does not need '1', as the word 'whatever'
// sets hidden too. Numbers may be hexadecimal or negative: 0x1F becomes 31 and -3 stays -3.
TEST_F(AttributeReadingTest, FlagsAndWordsSetTheNodeInTheLoadPassOnly) {
    const std::string tag = "<e cv:hidden='whatever' cv:never_tapped='1' cv:is_module='1' "
                            "cv:create_collection_child='1' cv:compartment='xmp' cv:keyword_type='string' "
                            "cv:parseType='Resource' cv:tab='1' cv:id='0x1F' cv:aux_binary_tag='-3' "
                            "cv:skipcode='12'>";
    // A value that is not the default, so that an overwrite by keyword_type would show.
    node->bag_type = 2;
    state.kind_word = kVocabulary | kCheck;
    EXPECT_GT(Read(tag), 0);
    EXPECT_EQ(node->node_flags, 0u);
    EXPECT_EQ(node->display_flags, 0u);
    EXPECT_EQ(node->node_flags2, 0u);
    EXPECT_EQ(node->code, 0);

    state.kind_word = kVocabulary;
    EXPECT_GT(Read(tag), 0);
    EXPECT_EQ(node->node_flags, CV_NF_HIDDEN | 0x10000000u);
    EXPECT_EQ(node->display_flags, 0x40u | 0x10u);
    EXPECT_EQ(node->node_flags2, 0x20000u | 0x1000000000000ull);
    EXPECT_EQ(node->compartment, 3);
    EXPECT_EQ(node->keyword_kind, 3);
    EXPECT_EQ(node->bag_type, 2) << "keyword_type leaves the bag type alone";
    EXPECT_EQ(node->node_type, CV_NT_TAB);
    EXPECT_EQ(node->code, 31);
    EXPECT_EQ(node->code2, -3);
    EXPECT_EQ(node->skip_code, 12);
}

// Rows with kCheck show errors already found in the check pass, and the others need the load pass
// or another document kind. The id limit is 32 bits: 0x100000000 is one too large, while
// 0xFFFFFFFF is accepted in the test of edge values.
TEST_F(AttributeReadingTest, ValueErrors) {
    struct Case {
        int32_t kind_word;
        uint8_t node_type;
        uint32_t node_flags;
        uint8_t data_type;
        const char *tag;
        const char *error;
    };
    for (const Case &c : std::vector<Case>{
             {kVocabulary | kCheck, 3, 0, 0, "<e cv:id='12x'>",
              "Unexpected extra Characters after numeric value of binary_tag."},
             {kVocabulary | kCheck, 3, 0, 0, "<e cv:index=''>",
              "Unexpected extra Characters after numeric value of binary_tag."},
             {kVocabulary | kCheck, 3, 0, 0, "<e cv:count='99999999999999999999'>",
              "Unexpected extra Characters after numeric value of binary_tag."},
             {kVocabulary | kCheck, 3, 0, 0, "<e cv:id='0x100000000'>",
              "Unexpected extra Characters after numeric value of binary_tag."},
             {kVocabulary | kCheck, 3, 0, 0, "<e cv:param_bag='Bag' cv:param_bag='Seq'>",
              "Duplicate specification of param_bag in element."},
             {kVocabulary, 3, 0, 0, "<e cv:or_group='32'>", "Or group must be in inclusive range 1-31"},
             {kVocabulary, 3, 0, 0, "<e cv:and_group='-1'>", "And group must be in inclusive range 1-31"},
             {kVocabulary, 3, 0, 0, "<e cv:nand_group='40'>", "Not group must be in inclusive range 1-31"},
             {kVocabulary, 3, 0, 0, "<e cv:buttontype='collection'>", "Cannot change buttontype of this element"},
             {kVocabulary, 11, 0, 0, "<e cv:buttontype='tab'>", "Cannot change buttontype of this element"},
             {kVocabulary, 3, 0, 0, "<e cv:encoding='zip'>", "Unknown attribute from reserved namespace."},
             {kVocabulary, 3, 0, 0, "<e cv:sort_mode='ascending'>", "Unknown attribute from reserved namespace."},
             {kVocabulary | kCheck, 3, 0, 0, "<e cv:ID=''>", "ID requires a valid attribute"},
             {kVocabulary | kCheck, 3, 0, 0, "<e cv:ID='http://nowhere.example/ns/'>", "invalid arg for attribute ID"},
             {7, 3, 0, 0, "<e cv:aux_binary_tag='1'>", "Attribute not permitted in lang packs"},
             {7, 3, 0, 0, "<e cv:skipcode='1'>", "Attribute not permitted in lang packs"},
             {12, 3, 0, 0, "<e cv:hidden='1'>", "Unsupported special attribute"},
             {kVocabulary, 3, 0, 0, "<e cv:search_result='xml'>", "Bad attribute here."},
             {2, 3, 0, 7, "<e cv:id='5'>", "Inconsistent ID attribute"},
             {kVocabulary, 3, 0, 4, "<e cv:type='text'>", "The type must match the cvtv file."},
             {kVocabulary, 3, 0x3060000, 0, "<e cv:type='float'>", "Invalid attribute combinations"},
         }) {
        // Each row sets these fields again, because an earlier row may have changed the shared
        // record.
        node->node_type = c.node_type;
        node->node_flags = c.node_flags;
        node->data_type = c.data_type;
        // The data type column doubles as the code here. In the row with 7, the tag asks for id 5,
        // and the mismatch with the existing code is the error.
        node->code = c.data_type; // a code already present for the ID case
        state.kind_word = c.kind_word;
        state.error.clear();
        // The failure is at the last attribute.
        const int32_t at = static_cast<int32_t>(std::string_view(c.tag).rfind(' ')) + 1;
        EXPECT_EQ(Read(c.tag), -at) << c.tag;
        EXPECT_EQ(state.error, c.error) << c.tag;
    }
}

// Companion to the error rows: inputs close to the refused ones that must pass. The options field
// decides how much is written, so several attributes are read once without and once with their
// option bit.
TEST_F(AttributeReadingTest, AcceptedValuesAtTheEdges) {
    node->node_type = CV_NT_TAB;
    EXPECT_GT(Read("<e cv:or_group='0' cv:and_group='31'>"), 0);
    EXPECT_GT(Read("<e cv:encoding='gzip' cv:count='7' cv:id='0xFFFFFFFF'>"), 0);
    // The code is a signed 32-bit field, so 0xFFFFFFFF reads back as -1.
    EXPECT_EQ(node->code, -1);
    EXPECT_EQ(state.encoding, 2);
    EXPECT_EQ(state.count, 7);
    for (const auto &[tag, constraint] : std::vector<std::pair<std::string, int32_t>>{
             {"<e cv:min='1'>", 5}, {"<e cv:max='1'>", 6}, {"<e cv:equals='1'>", 7}, {"<e cv:any=''>", 9}}) {
        // Reset for each tag, since the field would otherwise keep the constraint of the previous
        // one and hide a read that sets nothing.
        state.constraint = 0;
        EXPECT_GT(Read(tag), 0) << tag;
        EXPECT_EQ(state.constraint, constraint) << tag;
    }
    // A node that already has this code keeps it quietly in a tag set.
    node->code = 5;
    state.kind_word = 2;
    EXPECT_GT(Read("<e cv:id='5'>"), 0);
    // Existing data types that a vocabulary's type admits.
    state.kind_word = kVocabulary;
    node->node_type = CV_NT_BUTTON;
    // Type 22 is one that 'text' admits, so the first read passes and leaves it. Once option 0x400
    // is set, 'ascii' replaces it with 2.
    node->data_type = 22;
    EXPECT_GT(Read("<e cv:type='text'>"), 0);
    EXPECT_EQ(node->data_type, 22) << "without option bits the type is only checked";
    state.options = 0x400;
    EXPECT_GT(Read("<e cv:type='ascii'>"), 0);
    EXPECT_EQ(node->data_type, 2);
    // A tag set gives the initial node type only when asked to.
    state.kind_word = 2;
    state.options = 0;
    EXPECT_GT(Read("<e cv:buttontype='bypassed_tab'>"), 0);
    EXPECT_EQ(node->initial_node_type, 0);
    // Option 0x200 lets a tag set record the initial node type. The current node type stays a
    // button.
    state.options = 0x200;
    EXPECT_GT(Read("<e cv:buttontype='bypassed_tab'>"), 0);
    EXPECT_EQ(node->initial_node_type, CV_NT_BYPASSED_TAB);
    EXPECT_EQ(node->node_type, CV_NT_BUTTON);
    // In a vocabulary the node type changes within its class.
    state.kind_word = kVocabulary;
    EXPECT_GT(Read("<e cv:buttontype='non_button'>"), 0);
    EXPECT_EQ(node->node_type, CV_NT_BYPASSED_BUTTON);
}

// param_type and data_format are combined when both stand in one tag, giving types 10 and 11. The
// later reads then work on the record the first one left behind.
TEST_F(AttributeReadingTest, ParameterTypesGatherFromTwoAttributes) {
    EXPECT_GT(Read("<e cv:param_type='float' cv:data_format='float'>"), 0);
    EXPECT_EQ(node->param_type, 10);
    EXPECT_EQ(node->data_type, 11);
    EXPECT_TRUE(node->node_flags & 0x1000);
    // Pending types end with their tag: a data format alone keeps the parameter type.
    EXPECT_GT(Read("<e cv:data_format='double'>"), 0);
    EXPECT_EQ(node->param_type, 10);
    EXPECT_EQ(node->data_type, 12);
    // A byte format does not overwrite a wide text type.
    node->data_type = 14;
    EXPECT_GT(Read("<e cv:data_format='byte'>"), 0);
    EXPECT_EQ(node->data_type, 14);

    // Below a parameter no node may become a parameter.
    const uint32_t child = MakeNode("District", node_keyword, CV_NT_BUTTON);
    state.node = Record(child);
    EXPECT_LT(Read("<e cv:param_type='text'>"), 0);
    EXPECT_EQ(state.error, "inconsistent use of param");
    EXPECT_EQ(Record(child)->param_type, 0);
}

TEST_F(AttributeReadingTest, TextsOfParameterNodes) {
    // Texts of a node that is no parameter are not kept.
    EXPECT_GT(Read("<e cv:tool_tip='tip'>"), 0);
    EXPECT_EQ(node->tool_tip, nullptr);

    // This flag makes the record keep its texts. Escapes are resolved on the way in, so "a &amp;
    // b" is stored as "a & b", unlike text values in a tag list.
    node->node_flags = 0x100000;
    EXPECT_GT(Read("<e cv:tool_tip='a &amp; b' cv:TAP_prompt='&lt;p&gt;' cv:synonym_list='x,y' "
                   "cv:recommended_translation='t' cv:param_string='x&apos;y'>"),
              0);
    ASSERT_NE(node->tool_tip, nullptr);
    EXPECT_STREQ(node->tool_tip, "a & b");
    EXPECT_STREQ(node->tap_prompt, "<p>");
    EXPECT_STREQ(node->synonym_list, "x,y");
    EXPECT_STREQ(node->recommended_translation, "t");
    EXPECT_STREQ(node->node_name, "x'y");
    EXPECT_GT(Read("<e cv:friendly_name='Caf&#233; &amp; Bar'>"), 0);
    // The friendly name is fetched by keyword and language and not from a record field. The
    // decimal reference 233 is 0xE9, the accented letter in the expected text.
    char16_t *friendly = CvDbE_GetFriendlyName(node_keyword, "en", 1, "test", nullptr, 0);
    ASSERT_NE(friendly, nullptr);
    EXPECT_EQ(std::u16string(friendly), u"Caf\u00e9 & Bar");
    // CvMarkup_Free takes the address of a void pointer, and a char16_t pointer variable cannot be
    // passed as one, hence the copy.
    void *v = friendly;
    CvMarkup_Free(&v);
    // A text already there stays.
    EXPECT_GT(Read("<e cv:tool_tip='other'>"), 0);
    EXPECT_STREQ(node->tool_tip, "a & b");
}

// Header texts differ from node texts in two ways: they are stored even in the check pass, and a
// later title replaces the earlier one. The title goes to slot 0 and the category to slot 7 of the
// eight.
TEST_F(AttributeReadingTest, TagSetHeaderTextsInEitherPass) {
    char16_t *header[8] = {};
    state.tag_set_header = header;
    state.kind_word = 2 | kCheck;
    EXPECT_GT(Read("<e cv:tsh_title='Trip &amp; more' cv:tsh_category='c'>"), 0);
    ASSERT_NE(header[0], nullptr);
    EXPECT_EQ(std::u16string(header[0]), u"Trip & more");
    EXPECT_EQ(std::u16string(header[7]), u"c");
    state.kind_word = 2;
    EXPECT_GT(Read("<e cv:tsh_title='Second'>"), 0);
    EXPECT_EQ(std::u16string(header[0]), u"Second");
    for (char16_t *&text : header) {
        void *v = text;
        CvMarkup_Free(&v);
    }
}

// Keeps strings rather than the views it is given, because a view may point into a tag text that
// is gone once Read returns.
struct ForeignCall {
    uint32_t root = 0;
    std::string prefix, name, value;
    int calls = 0;
};
// The call record and the answer are globals because the reader is registered as a plain function,
// which has no place to carry state.
ForeignCall g_call;
const char *g_answer = nullptr;

// Stands in for the parameter reader. Null means the attribute was accepted, and any other answer
// is taken as the error text.
const char *RecordForeign(AttributeReading &, uint32_t root, std::string_view prefix, std::string_view name,
                          std::string_view value) {
    g_call.root = root;
    g_call.prefix = prefix;
    g_call.name = name;
    g_call.value = value;
    ++g_call.calls;
    return g_answer;
}

// Registration is process-wide, so the test puts null back at its end. Otherwise later tests would
// still reach RecordForeign.
TEST_F(AttributeReadingTest, ForeignAttributesGoToTheParameterReader) {
    cvstore::SetForeignAttributeReader(&RecordForeign);
    g_call = {};
    g_answer = nullptr;
    state.kind_word = 8;
    const std::string tag = "<e xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/jpeg'>";
    EXPECT_EQ(Read(tag), static_cast<int32_t>(tag.size()));
    ASSERT_EQ(prefixes.list.count, 1);
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.root, prefixes.list.second[0]);
    EXPECT_EQ(g_call.prefix, "dc");
    EXPECT_EQ(g_call.name, "format");
    EXPECT_EQ(g_call.value, "image/jpeg");

    // Skipped in the check pass and in the documents that carry no foreign values.
    state.kind_word = 8 | kCheck;
    EXPECT_GT(Read("<e dc:format='x'>"), 0);
    state.kind_word = 2;
    EXPECT_GT(Read("<e dc:format='x'>"), 0);
    EXPECT_EQ(g_call.calls, 1);

    state.kind_word = 8;
    g_answer = "Could not generate a valid Controlled Choice.";
    // A refusal is reported at the attribute's start, offset 3, and the reader's text becomes the
    // error unchanged.
    EXPECT_EQ(Read("<e dc:format='x'>"), -3);
    EXPECT_EQ(state.error, g_answer);
    cvstore::SetForeignAttributeReader(nullptr);
}

// Goes through ReadElementAttributes, which builds its reading from the visit and the parse state.
// The encoding must end up in parse, where the caller can find it.
TEST_F(AttributeReadingTest, ElementFrameReadsWithTheElementsState) {
    std::string tag = "<cv:e cv:hidden='1' cv:encoding='gzip'>";
    cvstore::XmlText text(tag.data(), static_cast<int32_t>(tag.size()));
    CV_PARSESTATE_T parse;
    parse.kind = kVocabulary;
    parse.record = node;
    cvstore::ElementVisit visit;
    visit.text = &text;
    visit.state = &parse;
    visit.root = cv_root;
    // Offset 5 is the end of "<cv:e". The second tag begins with the same name, so the value stays
    // right, and its attribute starts at 6, hence the result -6.
    visit.name_end = 5;
    const auto guard = cvstore::StoreGuard(cvstore::StoreMutex());
    EXPECT_EQ(cvstore::ReadElementAttributes(visit), static_cast<int32_t>(tag.size()));
    EXPECT_TRUE(node->node_flags & CV_NF_HIDDEN);
    EXPECT_EQ(parse.encoding, 2);

    tag = "<cv:e cv:hidden=1>";
    cvstore::XmlText bad(tag.data(), static_cast<int32_t>(tag.size()));
    visit.text = &bad;
    EXPECT_EQ(cvstore::ReadElementAttributes(visit), -6);
}

// For kind words 32 to 39 and 48 to 55 the compartment is the low three bits, except that 5 gives
// 0: 35 is 32 + 3 and gives 3, but 37 gives 0. The kinds 12, 3 and 17 lie outside these ranges and
// do not all follow the rule, as 12 gives 1 and 3 gives 0.
TEST(AttributeCompartments, OfKindWords) {
    for (const auto &[kind, compartment] : std::vector<std::pair<int32_t, int32_t>>{{32, 0},
                                                                                    {37, 0},
                                                                                    {48, 0},
                                                                                    {53, 0},
                                                                                    {34, 2},
                                                                                    {50, 2},
                                                                                    {35, 3},
                                                                                    {51, 3},
                                                                                    {33, 1},
                                                                                    {49, 1},
                                                                                    {12, 1},
                                                                                    {36, 4},
                                                                                    {52, 4},
                                                                                    {38, 6},
                                                                                    {54, 6},
                                                                                    {39, 7},
                                                                                    {55, 7},
                                                                                    {3, 0},
                                                                                    {17, 1}})
        EXPECT_EQ(cvstore::CvDb_CompartmentOfKind(kind), compartment) << kind;
}

} // namespace

namespace {

// Builds a chain of three items whose data are record pointers, with the tested node at the
// bottom, a parameter node above it and a button as the enclosing item. The two lower items change
// colour and the enclosing one keeps its image.
TEST_F(AttributeReadingTest, MetadataStateColoursTheNodesItemAndItsAncestors) {
    CTreeCtrl tree;
    perTreenode button{};
    button.node_type = CV_NT_BUTTON;
    perTreenode param{};
    param.node_type = CV_NT_PARAM_NODE;
    const HTREEITEM top = tree.InsertItem(u"top", 3, 3);
    tree.SetItemData(top, reinterpret_cast<DWORD_PTR>(&button));
    const HTREEITEM holder = tree.InsertItem(u"holder", 5, 5, top);
    tree.SetItemData(holder, reinterpret_cast<DWORD_PTR>(&param));
    const HTREEITEM shown = tree.InsertItem(u"node", 7, 7, holder);
    // The item data is the very record in state.node, which ties this item to the node being read.
    tree.SetItemData(shown, reinterpret_cast<DWORD_PTR>(node));
    state.tree = &tree;
    state.enclosing_item = top;
    const auto image = [&tree](HTREEITEM item) {
        int image = 0, selected = 0;
        tree.GetItemImage(item, image, selected);
        return image;
    };

    // Only in the load pass of a metadata read that fills a tree.
    for (const int32_t kind : {0x32 | kCheck, 0x22, kVocabulary}) {
        state.kind_word = kind;
        Read("<e cv:metadata_state='red'>");
        EXPECT_EQ(image(shown), 7) << kind;
    }
    state.kind_word = 0x32;
    EXPECT_GT(Read("<e cv:metadata_state='red'>"), 0);
    EXPECT_EQ(state.metadata_state, 4);
    // The word 'red' is state 4, and each state has its own block of images. The new image is the
    // old one moved on by four blocks, so the item keeps its own symbol within the block.
    EXPECT_EQ(image(shown), 7 + 4 * cvstore::kImagesPerState);
    EXPECT_EQ(image(holder), 5 + 4 * cvstore::kImagesPerState);
    EXPECT_EQ(image(top), 3);
}

} // namespace
