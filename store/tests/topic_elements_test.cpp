// IPTC subject-code topic sets in NewsML become a keyword hierarchy under the topic set keyword of the
// IPTC Core vocabulary; forum lists fill the caller's list.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_properties.h"
#include "cvstore/xml_reader.h"
#include "reader/element_handlers.h"
#include "store_fixture.h"
#include "reader/xml_reader_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cvstore::g_kw;
using cvstore::Record;

// The test documents bind this address to the nml prefix, so the elements built below belong to
// the namespace in which the reader is expected to find NewsML topic sets.
constexpr const char *kNewsMlUri = "http://cv.corvane.example/xml/i/p/tc/iptc/iptc_topicset_parser.cvtv";
// SetUp looks up the vocabulary root by this address; the keywords read from a topic set end up
// below that root, not below one for the NewsML namespace.
constexpr const char *kIptcCoreUri = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr const char *kForumUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/bbinfo_01_001.cvtv";

// The code goes into both the Duid and the FormalName text. Name and explanation are pasted in as
// they are, so a caller must escape markup itself, as "Gardens &amp; parks" does further down.
std::string Topic(const std::string &code, const std::string &name, const std::string &explanation) {
    return "<nml:Topic Duid='t" + code +
           "'><nml:TopicType FormalName='Subject' Scheme='IptcTopicType'/>"
           "<nml:FormalName Scheme='IptcSubjectCodes'>" +
           code +
           "</nml:FormalName>"
           "<nml:Description xml:lang='en-GB' Variant='Name'>" +
           name +
           "</nml:Description>"
           "<nml:Description xml:lang='en-GB' Variant='Explanation'>" +
           explanation +
           "</nml:Description>"
           "</nml:Topic>\n";
}

// Wraps the topics in a complete envelope that reads without errors. EnvelopeAttributesAreRequired
// searches this text for exact fragments, so a change in attribute order, quoting or spacing here
// has to be repeated in its table. The scheme argument reaches the TopicSet element alone; the
// topics carry their own.
std::string TopicSet(const std::string &topics, const std::string &scheme = "IptcTopicType") {
    return std::string("<?xml version='1.0'?>\n<nml:NewsML xmlns:nml='") + kNewsMlUri +
           "'>"
           "<nml:Catalog Href='http://www.iptc.org/catalog.xml'/>"
           "<nml:NewsEnvelope><nml:DateAndTime>20020101T000000+0000</nml:DateAndTime></nml:NewsEnvelope>"
           "<nml:NewsItem><nml:Identification><nml:NewsIdentifier><nml:ProviderId>iptc.org</nml:ProviderId>"
           "<nml:DateId>20020101</nml:DateId><nml:NewsItemId>subjectcodes</nml:NewsItemId>"
           "<nml:RevisionId PreviousRevision='0' Update='N'>1</nml:RevisionId>"
           "<nml:PublicIdentifier>urn:x</nml:PublicIdentifier></nml:NewsIdentifier></nml:Identification>"
           "<nml:NewsManagement><nml:NewsItemType FormalName='News' Scheme='IptcNewsItemType'/>"
           "<nml:FirstCreated>20020101</nml:FirstCreated><nml:ThisRevisionCreated>20020101</nml:ThisRevisionCreated>"
           "<nml:Status FormalName='Usable' Scheme='IptcStatus'/></nml:NewsManagement>"
           "<nml:TopicSet FormalName='SubjectCodes' Scheme='" +
           scheme + "'>\n" + topics + "</nml:TopicSet></nml:NewsItem></nml:NewsML>";
}

class TopicElementsTest : public cvtest::StoreTest {
protected:
    // The base store must exist before the namespace lookup. The topic set keyword is made by hand
    // under the root found, because the tests expect first-level codes to appear beneath a keyword
    // of this name.
    void SetUp() override {
        StoreTest::SetUp();
        root_ = CvDbs_FindUniverseRootForNamespace(0, nullptr, kIptcCoreUri, 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr,
                                                   nullptr, nullptr);
        topic_set_ = cvtest::MakeNode("SubjectCode_topicset", root_, 4);
    }
    // The error list belongs to the fixture, so it is freed here, before the base class takes the
    // store down.
    void TearDown() override {
        CvDbu_FreeErrorList(&errors_);
        StoreTest::TearDown();
    }

    // The document is taken by value because the parser receives a writable pointer to its
    // characters; a caller can therefore read the same string twice. The list travels as an
    // integer argument and matters to forum documents. Messages land in errors_, which a test that
    // reads several documents empties between them.
    std::int32_t Read(std::string doc, std::int32_t kind, CV_KWLIST_STRUCT_T *list = nullptr) {
        return CvDbE_ProcessXMLString(doc.data(), nullptr, nullptr, 0, kind, u"doc", 0,
                                      reinterpret_cast<intptr_t>(list), 0, &errors_, nullptr, 0, 0, 0, 0, 0, u"en",
                                      "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0,
                                      nullptr, 0);
    }
    // Joins the messages with line ends, so that a test can search for one detail without knowing
    // its position, and a failed check prints them together.
    std::string Errors() const {
        std::string all;
        for (int i = 0; i < errors_.count; ++i)
            all += cvplat::Utf16ToUtf8(errors_.items[i]) + "\n";
        return all;
    }
    // A result of 0 means that no such keyword was found; the tests use it both to assert absence
    // and to guard the record accesses that follow.
    static std::uint32_t Child(const char *name, std::uint32_t parent) {
        return CvDbE_LookUpKeyword(name, parent, CV_LOOKUP_UNDER, 0, 0);
    }
    // The text returned is a buffer the caller has to release, so it is copied to a string first
    // and then freed. A null result becomes an empty string, which makes a missing name fail as an
    // ordinary comparison.
    static std::string Friendly(std::uint32_t k, const char *language) {
        char16_t *text = CvDbE_GetFriendlyName(k, language, 1, "test", nullptr, 0);
        const std::string out = text ? cvplat::Utf16ToUtf8(text) : std::string();
        if (text)
            CvMarkupFree(text);
        return out;
    }
    // Same ownership as in Friendly, but this call takes the record instead of the keyword number
    // and returns narrow text, so no conversion is needed.
    static std::string Help(std::uint32_t k, const char *language) {
        char *text = CvDbu_GetHelpStringA(Record(k), 1, language, 0, "test");
        const std::string out = text ? text : "";
        if (text)
            CvMarkupFree(text);
        return out;
    }

    std::uint32_t root_ = 0;
    std::uint32_t topic_set_ = 0;
    // Zero-initialised, so freeing or printing it before anything has been read sees a count of 0.
    CV_ERROR_STRUCT_T errors_{};
};

// The level of a code shows in its trailing zeros: 01002003 belongs under 01002000, which belongs
// under 01000000. The topics are listed parents first, and each lookup below starts from the
// keyword found one level higher, so the chain itself is tested and not just the presence of the
// names.
TEST_F(TopicElementsTest, SubjectCodesBuildThreeLevels) {
    const std::string doc =
        TopicSet(Topic("01000000", "arts, culture and entertainment", "Matters pertaining to the advancement") +
                 Topic("01002000", "architecture", "Designing of buildings, monuments") +
                 Topic("01002003", "landscape", "Gardens &amp; parks"));
    ASSERT_GT(Read(doc, CV_DOC_TOPIC_SET), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();

    const std::uint32_t level1 = Child("Code_01000000", topic_set_);
    // The remaining lookups and record reads use this number, so a missing keyword has to end the
    // test here.
    ASSERT_NE(level1, 0u);
    const std::uint32_t level2 = Child("Code_01002000", level1);
    ASSERT_NE(level2, 0u);
    const std::uint32_t leaf = Child("Code_01002003", level2);
    ASSERT_NE(leaf, 0u);

    // The keyword is looked up with the prefix Code_, while its node_name holds the bare digits.
    EXPECT_STREQ(Record(level1)->node_name, "01000000");
    EXPECT_STREQ(Record(leaf)->node_name, "01002003");
    // Having a second-level child does not change the type: level1 stays 3 like the leaf, and
    // level2 alone becomes 2, because its child is a third-level code.
    EXPECT_EQ(Record(level1)->node_type, 3);
    EXPECT_EQ(Record(level2)->node_type, 2) << "the parent of a third-level code becomes a buttontab";
    EXPECT_EQ(Record(leaf)->node_type, 3);
    EXPECT_TRUE(Record(leaf)->node_flags & CV_NF_CHOICE_ITEM);
    EXPECT_EQ(Record(leaf)->param_type, 0);
    // The description with Variant='Name' becomes the friendly name, and the one with
    // Variant='Explanation' becomes the help string, both under the language given in xml:lang.
    EXPECT_EQ(Friendly(level2, "en-GB"), "architecture");
    EXPECT_EQ(Help(level1, "en-GB"), "Matters pertaining to the advancement");
    // The escaped explanation is kept escaped.
    EXPECT_EQ(Help(leaf, "en-GB"), "Gardens & parks");
}

// Guards the matching of codes to existing keywords: a second reading has to find both levels
// again instead of making duplicates.
TEST_F(TopicElementsTest, ReadingTwiceAddsNothing) {
    const std::string doc = TopicSet(Topic("04000000", "economy", "Economy") + Topic("04001000", "agri", "Farming"));
    ASSERT_GT(Read(doc, CV_DOC_TOPIC_SET), 0) << Errors();
    // Taken after the first reading, which does add keywords; from here on the total must stand
    // still.
    const std::uint32_t count = g_kw.count;
    ASSERT_GT(Read(doc, CV_DOC_TOPIC_SET), 0) << Errors();
    EXPECT_EQ(g_kw.count, count);
}

// Each broken topic is parsed out with its detail in the error list; its good siblings are still read.
TEST_F(TopicElementsTest, BrokenTopicsAreReportedAndSkipped) {
    // The first two codes have seven and nine digits where the accepted ones have eight. Each
    // later topic uses the code 02000000 and lacks a single required piece, so the expected
    // message can be tied to that piece. A TopicType without its Scheme counts as a missing
    // TopicType, and one without its FormalName as a missing FormalName.
    const struct {
        std::string topic;
        const char *detail;
    } cases[] = {
        {Topic("0100000", "n", "e"), "Bad input for arg_kw_name"},
        {Topic("010000000", "n", "e"), "Bad input for arg_kw_name"},
        {"<nml:Topic><nml:TopicType FormalName='Subject'/><nml:FormalName Scheme='s'>02000000</nml:FormalName>"
         "</nml:Topic>",
         "missing TopicType in newscodes entry"},
        {"<nml:Topic><nml:TopicType Scheme='IptcTopicType'/><nml:FormalName Scheme='s'>02000000</nml:FormalName>"
         "</nml:Topic>",
         "missing FormalName in newscodes entry"},
        {"<nml:Topic><nml:TopicType FormalName='S' Scheme='I'/><nml:FormalName Scheme='s'>02000000</nml:FormalName>"
         "<nml:Description Variant='Name'>n</nml:Description></nml:Topic>",
         "missing Description language in newscodes entry"},
        {"<nml:Topic><nml:TopicType FormalName='S' Scheme='I'/><nml:FormalName Scheme='s'>02000000</nml:FormalName>"
         "<nml:Description xml:lang='en' Variant='Explanation'>e</nml:Description></nml:Topic>",
         "missing Description name in newscodes entry"},
        {"<nml:Topic><nml:TopicType FormalName='S' Scheme='I'/><nml:FormalName Scheme='s'>02000000</nml:FormalName>"
         "<nml:Description xml:lang='en' Variant='Name'>n</nml:Description></nml:Topic>",
         "missing Description explanation in newscodes entry"},
    };
    for (const auto &c : cases) {
        // Without this, a message left from the previous case could satisfy the search for the
        // detail.
        CvDbu_FreeErrorList(&errors_);
        // The result stays positive although one topic is refused: a bad topic is an entry in the
        // error list and does not fail the whole document. The good topic comes after the broken
        // one, so the reader has to recover and go on.
        ASSERT_GT(Read(TopicSet(c.topic + Topic("03000000", "disaster", "Disasters")), CV_DOC_TOPIC_SET), 0)
            << c.detail;
        EXPECT_NE(Errors().find(c.detail), std::string::npos) << c.detail << "\n" << Errors();
        // A refused topic must leave nothing behind, not even a keyword without names.
        EXPECT_EQ(Child("Code_02000000", topic_set_), 0u) << c.detail;
        EXPECT_NE(Child("Code_03000000", topic_set_), 0u) << c.detail;
    }
}

// Starts from the valid document and damages one attribute at a time by text replacement, so the
// rest of the envelope cannot be the cause of the message.
TEST_F(TopicElementsTest, EnvelopeAttributesAreRequired) {
    // Five of the cases remove an attribute; the one with Scheme='Other' keeps it and gives it a
    // wrong value, which has a message of its own.
    const struct {
        std::string from;
        std::string to;
        const char *detail;
    } cases[] = {
        {"<nml:Catalog Href='http://www.iptc.org/catalog.xml'/>", "<nml:Catalog/>",
         "Expected Href attribute in element Catalog"},
        {"PreviousRevision='0' Update='N'", "Update='N'", "Expected PreviousRevision attribute in element RevisionId"},
        {"<nml:NewsItemType FormalName='News' Scheme='IptcNewsItemType'/>", "<nml:NewsItemType FormalName='News'/>",
         "Expected Scheme attribute in element NewsItemType"},
        {"<nml:NewsItemType FormalName='News' Scheme='IptcNewsItemType'/>",
         "<nml:NewsItemType Scheme='IptcNewsItemType'/>", "Expected FormalName attribute in element NewsItemType"},
        {"Scheme='IptcTopicType'>", "Scheme='Other'>", "Expected Scheme attribute to be 'IptcTopicType'"},
        {"FormalName='SubjectCodes' Scheme='IptcTopicType'>", "FormalName='SubjectCodes'>",
         "Expected Scheme attribute in element TopicSet"},
    };
    for (const auto &c : cases) {
        CvDbu_FreeErrorList(&errors_);
        std::string doc = TopicSet(Topic("05000000", "education", "Education"));
        // The first match is replaced. The two fragments that end in Scheme='IptcTopicType'> can
        // hit the TopicSet tag only, because the TopicType element inside a topic closes with a
        // slash before the bracket.
        const std::size_t at = doc.find(c.from);
        // Stops when the envelope text and this table have drifted apart; otherwise the undamaged
        // document would be read.
        ASSERT_NE(at, std::string::npos) << c.from;
        doc.replace(at, c.from.size(), c.to);
        // The return value is left unchecked on purpose of the table: what counts here is the
        // message for the missing or wrong attribute.
        Read(doc, CV_DOC_TOPIC_SET);
        EXPECT_NE(Errors().find(c.detail), std::string::npos) << c.detail << "\n" << Errors();
    }
}

// A Description directly in the topic set is a remark about the set, not about a code.
// ChangeComment is accepted silently and the topic after it is still read; another value is
// reported. The attribute carries the nml prefix here, unlike the one inside a topic.
TEST_F(TopicElementsTest, DescriptionOutsideTopicNeedsKnownVariant) {
    const std::string ok = TopicSet("<nml:Description nml:Variant='ChangeComment'>c</nml:Description>" +
                                    Topic("06000000", "environment", "Environment"));
    ASSERT_GT(Read(ok, CV_DOC_TOPIC_SET), 0);
    EXPECT_EQ(errors_.count, 0) << Errors();
    // The error list was just checked to be empty, so it can take the messages of the second
    // document without being freed first.
    const std::string bad = TopicSet("<nml:Description nml:Variant='Other'>c</nml:Description>");
    Read(bad, CV_DOC_TOPIC_SET);
    EXPECT_NE(Errors().find("Unexpected value for attribute Variant"), std::string::npos) << Errors();
}

// Reuses the reading and error helpers of the topic tests and adds the list that the reader fills.
// Each key of that list is a pointer to an item stored as an integer.
class ForumListTest : public TopicElementsTest {
protected:
    // The items are reachable only through the keys, so they are freed before the list. Within an
    // item the text is a separate allocation and has to go before the item that points to it.
    void TearDown() override {
        for (int i = 0; i < list_.count; ++i) {
            auto *item = reinterpret_cast<CV_FORUM_ITEM_T *>(list_.keys[i]);
            CvMarkupFree(item->text);
            CvMarkupFree(item);
        }
        CvMarkup_FreeKwList(&list_);
        TopicElementsTest::TearDown();
    }
    // The container name goes into the opening and the closing tag, so the document stays well
    // formed for each kind of container. The items are pasted in unescaped.
    static std::string Forums(const std::string &items, const char *container = "forums") {
        return std::string("<?xml version='1.0'?>\n<bb:") + container + " xmlns:bb='" + kForumUri + "'>" + items +
               "</bb:" + container + ">";
    }
    CV_KWLIST_STRUCT_T list_{};
};

TEST_F(ForumListTest, ItemsFillTheCallersList) {
    // The first item carries many attributes, the second the id alone, which shows that the others
    // may be left out.
    const std::string doc =
        Forums("<bb:available_forum id='12' order='3' age='40' mod_user='anna' mod_user_id='7' topic_replies='5' "
               "topic_author_id='9' topic_post_date='2009-05-01T10:00:00'>Landscapes &amp; Seas</bb:available_forum>"
               "<bb:available_forum id='13'>Portraits</bb:available_forum>");
    ASSERT_GT(Read(doc, CV_DOC_FORUM_LIST, &list_), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    // The reader goes over the document more than once, so an item added on each pass would give 4
    // here instead of 2.
    ASSERT_EQ(list_.count, 2) << "only the check pass fills the list";
    const auto *first = reinterpret_cast<const CV_FORUM_ITEM_T *>(list_.keys[0]);
    EXPECT_EQ(list_.values[0], 1u);
    EXPECT_EQ(first->id, 12);
    EXPECT_EQ(first->order, 3);
    EXPECT_EQ(first->age, 40);
    EXPECT_EQ(first->mod_user_id, 7);
    EXPECT_EQ(first->topic_author_id, 9);
    EXPECT_EQ(first->topic_replies, 5);
    // The exact value is not compared. The next line requires the upper half to be zero, that is,
    // a date that fits in 32 bits.
    EXPECT_NE(first->topic_post_date, 0u);
    EXPECT_EQ(first->topic_post_date >> 32, 0u);
    // Attributes missing from the element leave their fields empty: 0 for a date, an empty string
    // for a name.
    EXPECT_EQ(first->topic_last_post_date, 0u);
    EXPECT_EQ(first->user_name[0], '\0');
    ASSERT_NE(first->text, nullptr);
    // The entity in the source has been decoded, so the item holds plain text and not markup.
    EXPECT_EQ(cvplat::Utf16ToUtf8(first->text), "Landscapes & Seas");
    const auto *second = reinterpret_cast<const CV_FORUM_ITEM_T *>(list_.keys[1]);
    EXPECT_EQ(second->id, 13);
    EXPECT_EQ(cvplat::Utf16ToUtf8(second->text), "Portraits");
}

// Covers a missing id, a negative id, an order that is no number and two user names. The name with
// a space is refused, and so is the nine-letter annamaria, while anna passes in the test above.
TEST_F(ForumListTest, BadItemsAreRefused) {
    const struct {
        const char *item;
        const char *detail;
    } cases[] = {
        {"<bb:group order='1'>g</bb:group>", "attribute 'id' is required"},
        {"<bb:group id='-4'>g</bb:group>", "invalid id or order attribute"},
        {"<bb:group id='4' order='x'>g</bb:group>", "invalid id or order attribute"},
        {"<bb:group id='4' mod_user='Anna Maria'>g</bb:group>", "invalid user name on bb"},
        {"<bb:group id='4' mod_user='annamaria'>g</bb:group>", "invalid user name on bb"},
    };
    for (const auto &c : cases) {
        // The errors are dropped for each case but list_ is kept, so the good items pile up over
        // the loop and can be counted at the end.
        CvDbu_FreeErrorList(&errors_);
        Read(Forums(std::string(c.item) + "<bb:group id='5'>ok</bb:group>", "groups"), CV_DOC_FORUM_LIST, &list_);
        EXPECT_NE(Errors().find(c.detail), std::string::npos) << c.detail << "\n" << Errors();
    }
    // Only the good sibling of each case got in.
    ASSERT_EQ(list_.count, static_cast<int>(std::size(cases)));
    // The refused items have the id 4, -4 or none, so an id of 5 throughout proves that none of
    // them slipped in.
    for (int i = 0; i < list_.count; ++i)
        EXPECT_EQ(reinterpret_cast<const CV_FORUM_ITEM_T *>(list_.keys[i])->id, 5);
}

// The document is well formed and its item is valid; what makes it fail is the document kind
// passed to the reader. The list is handed over all the same, to show that it stays untouched.
TEST_F(ForumListTest, ContainersOnlyInForumLists) {
    Read(Forums("<bb:group id='5'>ok</bb:group>", "categories"), CV_DOC_TOPIC_SET, &list_);
    EXPECT_NE(Errors().find("unexpected element"), std::string::npos) << Errors();
    EXPECT_EQ(list_.count, 0);
}

} // namespace
