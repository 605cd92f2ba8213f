// Vocabulary and subtree documents: exact layout, attributes, escaping of outside values, well-formedness
// checked by xmllint, and the round trip through the reader.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/vocabulary_writer.h"
#include "cvstore/xml_reader.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"
#include "vocab/vocabulary_writer.h"
#include "reader/xml_reader_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace cvtest;

namespace {

const std::string kCv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
const std::string kNcs = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
// Built from kCv and kNcs, so it must stay below them: within one file such constants are
// initialised in the order of their definition.
const std::string kFrame =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + kCv + "' xmlns:cvncs='" + kNcs + "'>\n";

// The length comes from used and not from a terminator, so the comparison covers just what the
// writer counted as written. A document without text gives an empty string.
std::string Text(const CV_XML_STRUCT_T &doc) {
    return doc.text ? std::string(doc.text, doc.used) : std::string();
}

// Besides freeing the text this resets the whole struct, layout and indent included, so a test
// that goes on writing into the same document has to set them again.
void Release(CV_XML_STRUCT_T &doc) {
    if (doc.text)
        CvMarkup_xml_free(doc.text);
    doc = CV_XML_STRUCT_T{};
}

// xmllint's verdict on a document written to a temporary folder.
bool WellFormed(const std::string &xml) {
    // mkdtemp overwrites the six X in place, which is why this is a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/vocwriteXXXXXX";
    if (!mkdtemp(dir))
        return false;
    const std::string path = std::string(dir) + "/doc.xml";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(path) << xml;
    // Any non-zero status counts as not well-formed, so a machine without xmllint fails these
    // checks too.
    const int rc = std::system(("xmllint --noout " + path + " 2>/dev/null").c_str());
    // rmdir removes only an empty folder, so the file has to go first.
    std::remove(path.c_str());
    rmdir(dir);
    return rc == 0;
}

// A string property entry: property keyword, language entry, text keyword.
void AddText(uint32_t k, const char *property, const char *language, const char *text) {
    // An existing property keyword is reused, so several calls for "tool_tip" collect their
    // languages under one property. The language keyword is created without such a look-up.
    uint32_t p = cvstore::LiveChildNamed(k, property);
    if (!p)
        p = MakePlain(property, k);
    MakePlain(text, MakePlain(language, p));
}

void AddPointer(uint32_t k, const char *dest, uintptr_t word) {
    // The keyword must have a node record, as one from MakeNode has; the pointer list is created
    // on first use.
    perTreenode *r = CvDbu_GetTS(k);
    if (!r->pointer_list)
        r->pointer_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "test"));
    const size_t n = std::strlen(dest) + 1;
    // The list keeps only the address, as an integer, so the string is copied to memory that
    // outlives the call. n counts the terminating zero as well.
    char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(n), 1, "test"));
    std::memcpy(copy, dest, n);
    CvMarkup_ModifyKwList(r->pointer_list, reinterpret_cast<uintptr_t>(copy), word, CV_KW_APPEND, "test");
}

// The document is a member so that TearDown releases it even when an ASSERT ends a test early.
class VocabularyWriterTest : public StoreTest {
protected:
    void TearDown() override {
        Release(doc_);
        StoreTest::TearDown();
    }
    // Only the layout is set here and doc_ is otherwise taken as it stands, so a test that has
    // already written into doc_ releases it before calling this.
    std::string WriteNamespace(uint32_t root, int32_t layout, const char *uri = "http://u.example/v.cvtv") {
        doc_.layout = layout;
        CV_CVNS_DOCO_STRUCT_T doco{};
        char prefix[] = "voc";
        // preferred_prefix points at this local array, so it must not be freed and is valid only
        // within this function.
        doco.preferred_prefix = prefix;
        CV_XML_STRUCT_T lang{};
        CvDb_MakeNamespaceXmlFromUniverse(&doc_, &lang, 0, uri, root, 0, 0, nullptr, 0, &doco, nullptr, 0);
        // A separate language document gets a frame of its own, with nothing in it.
        EXPECT_EQ(Text(lang), kFrame + "</xml>\n");
        Release(lang);
        // This compares addresses, not text: the writer is expected to store the caller's own
        // pointer. It is noted in a member because doco ends with this function.
        uri_stored_ = doco.namespace_uri == uri;
        return Text(doc_);
    }
    CV_XML_STRUCT_T doc_{};
    bool uri_stored_ = false;
};

TEST_F(VocabularyWriterTest, LayoutTwoWhitespaceIsExact) {
    const uint32_t root = MakeNode("voc", 0, CV_NT_ROOT, 0);
    AddText(root, "friendly_name", "en", "Root");
    // With node type 0 the element is written without a cvncs:buttontype attribute. Its index is
    // '1' because the property keyword friendly_name stands before it among the children of the
    // root.
    MakeNode("D", root, 0);
    const std::string xml = WriteNamespace(root, 2);
    const std::string expected = kFrame + "<cv:namespace cv:prefix='voc' xmlns:cv='" + kCv + "' xmlns:cvncs='" + kNcs +
                                 "'\n cv:uri='http://u.example/v.cvtv'\n cv:compartment='cvmd' "
                                 "cvncs:buttontype='bypassed_collection'>"
                                 "\n <cv:friendly_name>"
                                 "\n  \n  <cv:friendly_name_text cv:lang='en'>Root</cv:friendly_name_text>"
                                 "\n </cv:friendly_name>"
                                 "\n  <cv:element cv:element_name='D' cvncs:index='1'>\n"
                                 "</cv:element></cv:namespace></xml>\n";
    EXPECT_EQ(xml, expected);
    EXPECT_TRUE(uri_stored_);
    EXPECT_TRUE(WellFormed(xml));
}

TEST_F(VocabularyWriterTest, NewLineIndentCountsBlanksExactly) {
    for (const int32_t indent : {0, 3, 4, 9}) {
        CV_XML_STRUCT_T doc{};
        doc.layout = 12; // 12 % 10 = 2
        doc.indent = indent;
        CvDb_XmlNewLineIndent(&doc, 2);
        // The helper is called with 2, and layout 12 ends in 2, so a line break and exactly indent
        // blanks are due.
        EXPECT_EQ(Text(doc), "\n" + std::string(static_cast<size_t>(indent), ' '));
        Release(doc);
        // 10 % 10 = 0 does not reach the 2 asked for, so a single blank takes the place of the
        // line break, whatever the indent. Both fields are set again because Release cleared them.
        doc.layout = 10;
        doc.indent = indent;
        CvDb_XmlNewLineIndent(&doc, 2);
        EXPECT_EQ(Text(doc), " ");
        Release(doc);
    }
}

TEST_F(VocabularyWriterTest, ElementAttributesPointersAndStrings) {
    const uint32_t root = MakeNode("voc", 0, CV_NT_ROOT, 0);
    CvDbu_GetTS(root)->node_flags2 |= CV_NF2_IS_QUALIFIER;
    // Plain children of the root named uri and prefix are not written as elements, but they take
    // up positions 0 and 1, so "Places" is expected with index '2'.
    MakePlain("uri", root);
    MakePlain("prefix", root);
    const uint32_t tab = MakeNode("Places", root, CV_NT_TAB);
    perTreenode *r = CvDbu_GetTS(MakeNode("Town", tab, CV_NT_BUTTON));
    // The numbers set on this record come out as words or attributes below: compartment 2 as
    // 'exif', code 270 as binary_tag, code2 7 as aux_binary_tag, data_type 2 as 'ascii',
    // param_type 4 as 'text' and bag_type 3 as 'Seq'.
    r->compartment = 2;
    r->code = 270;
    r->code2 = 7;
    static const char kNodeName[] = "a<b & 'c'";
    r->node_name = static_cast<char *>(CvMarkup_Calloc(sizeof kNodeName, 1, "test")); // freed with the record
    std::memcpy(r->node_name, kNodeName, sizeof kNodeName);
    r->data_type = 2;
    r->param_type = 4;
    r->bag_type = 3;
    r->node_flags |= CV_NF_READONLY | CV_NF_HIDDEN | 0x20; // 0x20 is run-time state and is never written
    r->node_flags2 |= CV_NF2_CREATION_GUIDANCE | CV_NF2_CONTAINER;
    // 0x10 makes this a cv:isa element and the added 2 its compartment 'exif'. It is the one
    // pointer of the four whose element is expected in the document.
    AddPointer(r->keyword, "/\"http://x.example/a.cvtv\":\"/Places/City\"", 0x10 | 2);
    // An apostrophe here and a '<' in the next destination keep the pointer out of the document
    // altogether, whereas the same characters in node_name are written escaped.
    AddPointer(r->keyword, "/\"x\":\"/it's\"", 0x20);
    AddPointer(r->keyword, "/\"x\":\"/a<b\"", 0x20);
    // The expected text joins the cv:isa directly to the cv:tool_tip, so an element for this word
    // between them would fail the test.
    AddPointer(r->keyword, "/\"x\":\"/odd\"", 0x400);
    // Property texts are stored already escaped and copied as they are; escaping them again would
    // turn "&amp;" into "&amp;amp;". node_name is stored raw and escaped on writing.
    AddText(r->keyword, "tool_tip", "en", "Tip &amp; more");
    // An entry whose language starts with "temp" is left out of the document, while "en" and "fr"
    // of the same property are written.
    AddText(r->keyword, "tool_tip", "temp-de", "Spitze");
    AddText(r->keyword, "tool_tip", "fr", "Pointe");
    // This node and the next two must be missing from the output, each for its own reason: a name
    // that starts with a slash, a record that belongs to another root, and the dead flag.
    MakeNode("/hidden", tab, CV_NT_BUTTON);
    const uint32_t other = MakeNode("other", 0, CV_NT_ROOT, 0);
    MakeNode("Foreign", tab, CV_NT_BUTTON, other);
    CvDbu_GetTS(MakeNode("Dead", tab, CV_NT_BUTTON))->node_flags |= CV_NF_DEAD;

    // The URI holds an apostrophe and an ampersand, and both must come out as entities inside the
    // single-quoted attribute.
    const std::string xml = WriteNamespace(root, 0, "http://u.example/q'&.cvtvq");
    EXPECT_TRUE(WellFormed(xml)) << xml;
    // With layout 0 blanks stand where layout 2 breaks the line. The double blanks between some
    // attributes are part of the exact text.
    for (const char *part :
         {" cv:is_qualifier='is_qualifier'", " cv:uri='http://u.example/q&apos;&amp;.cvtvq'",
          "<cv:element cv:element_name='Places' cvncs:index='2' cvncs:buttontype='tab'>",
          "<cv:element cv:element_name='Town' cvncs:index='0' cv:creation_guidance='creation_guidance' "
          "cvncs:buttontype='button' cv:compartment='exif'  cv:aux_binary_tag='7'  cv:binary_tag='270'  "
          "cv:param_string='a&lt;b &amp; &apos;c&apos;' cv:data_format='ascii' cv:param_type='text' "
          "cv:param_bag='Seq'  cv:readonly='readonly'  cv:hidden='hidden'  cv:container='container'>\n",
          " <cv:isa cv:pointer_dest='/\"http://x.example/a.cvtv\":\"/Places/City\"' cv:pointer_compartment='exif'/>  "
          "<cv:tool_tip> <cv:tool_tip_text cv:lang='en'>Tip &amp; more</cv:tool_tip_text> "
          "<cv:tool_tip_text cv:lang='fr'>Pointe</cv:tool_tip_text> </cv:tool_tip></cv:element>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
    for (const char *absent : {"it's", "a<b\"", "/hidden", "Foreign", "Dead", "Spitze", "element_name='uri'",
                               "element_name='prefix'", "hasa"})
        EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
    // Foreign, /hidden and Dead still count in the numbering only where they are candidates.
    EXPECT_EQ(xml.find("cvncs:index='1'"), std::string::npos);
}

TEST_F(VocabularyWriterTest, PublishingRootLeavesFramesOpen) {
    const uint32_t root = MakeNode("voc", 0, CV_NT_ROOT, 0);
    // While 0x1000 is set on the root, both documents are expected to stop after the opening
    // frame, without the closing tag.
    CvDbu_GetTS(root)->display_flags |= 0x1000 | 0x1;
    // A language document that is not doc gets its frame closed; doc's stays open.
    doc_.layout = 0;
    CV_CVNS_DOCO_STRUCT_T doco{};
    CV_XML_STRUCT_T lang{};
    CvDb_MakeNamespaceXmlFromUniverse(&doc_, &lang, 0, "u", root, 0, 0, nullptr, 0, &doco, nullptr, 0);
    EXPECT_EQ(Text(doc_), kFrame);
    EXPECT_EQ(Text(lang), kFrame);
    // Nothing of the namespace was written, so the URI is not recorded either, unlike in an
    // ordinary run, where uri_stored_ becomes true.
    EXPECT_EQ(doco.namespace_uri, nullptr);
    Release(lang);
    // Only 0x1000 is taken away and 0x1 stays set, so the last check shows that the ordinary write
    // itself clears 0x1.
    CvDbu_GetTS(root)->display_flags &= ~0x1000u;
    Release(doc_);
    WriteNamespace(root, 0);
    EXPECT_EQ(CvDbu_GetTS(root)->display_flags & 0x1, 0u);
}

TEST_F(VocabularyWriterTest, SubtreeDocumentsKeepTopmostNodes) {
    const uint32_t root = MakeNode("voc", 0, CV_NT_ROOT, 0);
    const uint32_t a = MakeNode("A", root, CV_NT_TAB);
    const uint32_t a1 = MakeNode("A1", a, CV_NT_BUTTON);
    const uint32_t b = MakeNode("B", root, CV_NT_TAB);
    AddText(b, "friendly_name", "en", "Bee");
    MakeNode("B1", b, CV_NT_BUTTON);

    CV_KWLIST_STRUCT_T nodes{};
    doc_.layout = 2;
    // A1 comes before its ancestor A, so dropping it means removing an entry that stands earlier
    // in the list. The keys are addresses of node records, not keyword numbers.
    for (const uint32_t k : {a1, a, b})
        CvMarkup_ModifyKwList(&nodes, reinterpret_cast<uintptr_t>(CvDbu_GetTS(k)), 0, CV_KW_APPEND, "test");
    CvDbE_SubTreeToXML(&nodes, &doc_, 0);
    // The caller's list itself is reduced: {A1, A, B} becomes {A, B}, since A1 is written anyway
    // as part of A.
    ASSERT_EQ(nodes.count, 2);
    EXPECT_EQ(nodes.keys[0], reinterpret_cast<uintptr_t>(CvDbu_GetTS(a)));
    const std::string xml = Text(doc_);
    EXPECT_TRUE(WellFormed(xml)) << xml;
    // rfind with position 0 can match only at the start, so this tests that the document begins
    // with this text.
    EXPECT_EQ(xml.rfind("<xml xmlns:cv='" + kCv + "' xmlns:cvncs='" + kNcs + "' cv:module_root='", 0), 0u);
    EXPECT_NE(xml.find("'>\n <cv:element cv:element_name='A' cvncs:index='0'"), std::string::npos) << xml;
    // B is the second child of the root but gets index '0' like A: each topmost node is numbered
    // afresh.
    EXPECT_NE(xml.find("'>\n  <cv:element cv:element_name='B' cvncs:index='0'"), std::string::npos) << xml;
    EXPECT_NE(xml.find("element_name='A1'"), std::string::npos);
    // There is no line break after the closing tag here, while a namespace document ends with one.
    EXPECT_EQ(xml.substr(xml.size() - 6), "</xml>");
    Release(doc_);

    // Without children: the node, its strings, none of its child elements.
    doc_.layout = 2;
    // The list is the one already reduced to A and B, so A1 can be missing only because children
    // are switched off.
    CvDbE_SubTreeToXML(&nodes, &doc_, 1);
    const std::string single = Text(doc_);
    EXPECT_EQ(single.find("A1"), std::string::npos);
    EXPECT_EQ(single.find("B1"), std::string::npos);
    EXPECT_NE(single.find("<cv:friendly_name_text cv:lang='en'>Bee</cv:friendly_name_text>"), std::string::npos);
    CvMarkup_FreeKwList(&nodes);

    CV_KWLIST_STRUCT_T empty{};
    Release(doc_);
    CvDbE_SubTreeToXML(&empty, &doc_, 0);
    // An empty list writes nothing at all, not even the frame.
    EXPECT_EQ(doc_.used, 0u);
}

TEST_F(VocabularyWriterTest, AttributeWriters) {
    const uint32_t tab = MakeNode("T", 0, CV_NT_TAB, 0);
    CvDbu_GetTS(tab)->skip_code = 5;
    // Set to something other than the node type, so the attribute shows which of the two was
    // written: with 1 as third argument it is the initial type, 'bypassed_tab'.
    CvDbu_GetTS(tab)->initial_node_type = CV_NT_BYPASSED_TAB;
    const uint32_t plain = MakePlain("P", 0);
    CvDb_WriteSkipCodeAttribute(&doc_, tab, '"');
    // A keyword without a node record adds nothing, here and in the button type call for it below.
    CvDb_WriteSkipCodeAttribute(&doc_, plain, '"');
    CvDb_WriteButtonTypeAttribute(&doc_, tab, 1, 0);
    CvDb_WriteButtonTypeAttribute(&doc_, plain, 0, 0);
    // With keyword 0 the type is taken from the last argument: 15 gives 'bypassed_collection',
    // while 7 in the next call adds nothing.
    CvDb_WriteButtonTypeAttribute(&doc_, 0, 0, 15);
    CvDb_WriteButtonTypeAttribute(&doc_, 0, 0, 7);
    EXPECT_EQ(Text(doc_), " cv:skipcode=\"5\" cvncs:buttontype='bypassed_tab' cvncs:buttontype='bypassed_collection'");
}

} // namespace

namespace {

std::string TripsUri() {
    char out[300] = {};
    CvMarkup_MakeUri("john", "trips", 1, 0, out, sizeof out, 0);
    return out;
}

// One line per live keyword below k, in sibling order: name, node-record fields that the documents carry,
// pointers; keywords without a record (string properties, languages, texts) by name only.
void Dump(uint32_t k, int depth, std::string &out) {
    // Returning true goes on to the next sibling. A keyword that turns up as its own child is
    // skipped, as the recursion would otherwise not end.
    cvstore::ForEachChild(k, [&](uint32_t c) {
        if (!cvstore::IsLive(c) || c == k)
            return true;
        out += std::string(static_cast<size_t>(depth), ' ') + std::string(cvstore::NameOf(c));
        if (const perTreenode *r = CvDbu_GetTS(c)) {
            // The masks leave some flag bits out of the comparison, for example the lowest bit of
            // node_flags, so a difference in those does not fail the round trip.
            out += " type=" + std::to_string(r->node_type) + " comp=" + std::to_string(r->compartment) +
                   " code=" + std::to_string(r->code) + "/" + std::to_string(r->code2) +
                   " data=" + std::to_string(r->data_type) + " param=" + std::to_string(r->param_type) +
                   " bag=" + std::to_string(r->bag_type) + " flags=" + std::to_string(r->node_flags & 0x7FFFFFFEu) +
                   " flags2=" + std::to_string(r->node_flags2 & 0x18000001B0FFFull);
            if (r->node_name)
                out += std::string(" name=") + r->node_name;
            for (int32_t i = 0; r->pointer_list && i < r->pointer_list->count; ++i)
                out += std::string(" ptr=") + reinterpret_cast<const char *>(r->pointer_list->keys[i]) + "#" +
                       std::to_string(r->pointer_list->values[i]);
        }
        out += "\n";
        // The children follow directly below their parent's line, one blank deeper, so a keyword
        // that moves to another parent changes the text.
        Dump(c, depth + 1, out);
        return true;
    });
}

class VocabularyRoundTripTest : public StoreTest {
protected:
    void TearDown() override {
        CvDbu_FreeErrorList(&errors_);
        StoreTest::TearDown();
    }
    int32_t ReadFile(std::string doc) {
        FILE *file = fmemopen(doc.data(), doc.size(), "r");
        const int32_t r = CvDbE_ProcessXMLFile(CV_DOC_VOCABULARY, file, nullptr, nullptr, 0, 0, u"doc", 0, 0, &errors_,
                                               nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0);
        std::fclose(file);
        return r;
    }
    // Each call starts with fresh structures and the same layout, so two results can be compared
    // as text.
    std::string Write(uint32_t root, const std::string &uri) {
        CV_XML_STRUCT_T doc{}, lang{};
        doc.layout = 2;
        CV_CVNS_DOCO_STRUCT_T doco{};
        char prefix[] = "trips";
        doco.preferred_prefix = prefix;
        CvDb_MakeNamespaceXmlFromUniverse(&doc, &lang, 0, uri.c_str(), root, 0, 0, nullptr, 0, &doco, nullptr, 0);
        const std::string xml = Text(doc);
        Release(doc);
        Release(lang);
        return xml;
    }
    CV_ERROR_STRUCT_T errors_{};
};

TEST_F(VocabularyRoundTripTest, WrittenVocabularyReadsBackTheSame) {
    const std::string uri = TripsUri();
    const std::string text = "<cv:friendly_name_text cv:lang='en'>Trips</cv:friendly_name_text>";
    // The layout differs from the writer's own, so this text is not compared with the written one.
    // The stored contents are compared through Dump instead.
    const std::string hand =
        kFrame + "<cv:namespace cv:prefix='trips' xmlns:cv='" + kCv + "' xmlns:cvncs='" + kNcs + "' cv:uri='" + uri +
        "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>"
        "<cv:friendly_name>" +
        text +
        "<cv:friendly_name_text cv:lang='de'>Reisen</cv:friendly_name_text></cv:friendly_name>"
        "<cv:element cv:element_name='places' cvncs:index='1' cvncs:buttontype='tab' cv:unique='unique'>"
        "<cv:friendly_name><cv:friendly_name_text cv:lang='en'>Places &amp; more</cv:friendly_name_text>"
        "</cv:friendly_name>"
        "<cv:element cv:element_name='alps' cvncs:index='1' cvncs:buttontype='button' cv:readonly='readonly'>"
        "<cv:isa cv:pointer_dest='/\"" +
        uri +
        "\":\"/places\"' cv:pointer_compartment='cvmd'/>"
        "<cv:tool_tip><cv:tool_tip_text cv:lang='en'>High &lt;3000m&gt;</cv:tool_tip_text></cv:tool_tip>"
        "</cv:element>"
        "<cv:element cv:element_name='height' cvncs:index='2' cv:param_type='s_integer' cv:data_format='slong'"
        " cv:binary_tag='17'></cv:element>"
        "</cv:element></cv:namespace>\n</xml>\n";
    ASSERT_GT(ReadFile(hand), 0);
    uint32_t root = CvDbs_GetRoot(uri.c_str());
    ASSERT_NE(root, 0u);
    std::string before;
    Dump(root, 0, before);
    // Guards against two dumps that agree only because little was read. "#16" is 0x10 in decimal,
    // the word of a 'cvmd' cv:isa; "height" has no button type and so gets type 0, and its
    // binary_tag 17 appears as code=17/0.
    for (const std::string &part :
         std::vector<std::string>{"places type=1", "alps type=3", "ptr=/\"" + uri + "\":\"/places\"#16",
                                  "height type=0 comp=0 code=17/0 data=9 param=2", "Reisen", "tool_tip"})
        EXPECT_NE(before.find(part), std::string::npos) << part << "\n" << before;

    const std::string written = Write(root, uri);
    EXPECT_TRUE(WellFormed(written)) << written;

    // The store is emptied first. Otherwise the reader would find the old keywords again, and the
    // second dump would match even if the written document had lost something.
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    ASSERT_GT(ReadFile(written), 0) << written;
    EXPECT_EQ(errors_.count, 0);
    // The keyword numbers from before the reset no longer count, so the root is looked up again by
    // its URI.
    root = CvDbs_GetRoot(uri.c_str());
    ASSERT_NE(root, 0u);
    std::string after;
    Dump(root, 0, after);
    EXPECT_EQ(after, before);
    // Written again, the document is the same text.
    EXPECT_EQ(Write(root, uri), written);
}

} // namespace

namespace {

TEST_F(VocabularyWriterTest, LanguageOnlyModeWritesThePackOfTheRegion) {
    const uint32_t root = MakeNode("voc", 0, CV_NT_ROOT, 0);
    const uint32_t tab = MakeNode("Places", root, CV_NT_TAB);
    AddText(tab, "friendly_name", "en-US", "Spots");
    AddText(tab, "friendly_name", "de", "Orte");
    // A language is given as a region keyword below its language keyword: "US" under "en" stands
    // for the entry "en-US".
    const uint32_t region = MakePlain("US", MakePlain("en", 0));
    // The parent name has 11 characters, which is over the limit tested in the second call.
    const uint32_t long_parent = MakePlain("XY", MakePlain("eight+chars", 0));

    CV_KWLIST_STRUCT_T languages{}, statistics{};
    for (const uint32_t k : {region, long_parent})
        CvMarkup_ModifyKwList(&languages, k, 0, CV_KW_APPEND, "test");
    CV_CVNS_DOCO_STRUCT_T doco{};
    doco.statistics = &statistics;
    CV_XML_STRUCT_T lang{};
    // The final argument picks the entry of languages: 0 here selects "US", and 1 in the second
    // call selects "XY".
    CvDb_MakeNamespaceXmlFromUniverse(&doc_, &lang, 0, "u", root, 0, 0, &languages, 1, &doco, nullptr, 0);
    // In language-only mode the main document holds nothing but its frame; the texts go to lang.
    EXPECT_EQ(Text(doc_), kFrame + "</xml>\n");
    const std::string pack = Text(lang);
    EXPECT_NE(pack.find("Spots"), std::string::npos) << pack;
    EXPECT_EQ(pack.find("Orte"), std::string::npos) << pack;
    // One record is appended for the one pack written; the entry that was not picked adds none.
    EXPECT_EQ(statistics.count, 1);

    // A parent name of eight or more characters gives no code: nothing is written, no record appended.
    Release(lang);
    // Both documents are emptied, so the next comparison sees the output of the second call alone.
    Release(doc_);
    CvDb_MakeNamespaceXmlFromUniverse(&doc_, &lang, 0, "u", root, 0, 0, &languages, 1, &doco, nullptr, 1);
    EXPECT_EQ(Text(lang), kFrame + "</xml>\n");
    EXPECT_EQ(statistics.count, 1);
    Release(lang);
    for (int32_t i = 0; i < statistics.count; ++i) {
        // The keys are addresses of separately allocated records, so they are freed one by one
        // before the list that holds them. The local copy is there because CvMarkup_Free takes the
        // address of the pointer.
        void *record = reinterpret_cast<void *>(statistics.keys[i]);
        CvMarkup_Free(&record);
    }
    CvMarkup_FreeKwList(&statistics);
    CvMarkup_FreeKwList(&languages);
    // The test sets no prefix of its own, so unlike in WriteNamespace whatever stands here was put
    // there by the calls and is freed with the library's function.
    CvMarkup_Free(reinterpret_cast<void **>(&doco.preferred_prefix));
}

} // namespace
