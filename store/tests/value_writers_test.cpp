// One parameter written as packet XML: prefixes kept unique within an element, value texts of choices,
// languages and tree labels, attribute-form values, binhex for characters XML cannot carry, and packet
// fragments checked by xmllint and python's XML parser and read back through the store's reader.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvtest/support.h"
#include "metadata/packet_internal.h"
#include "metadata/param_values_internal.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using cvtest::MakeNode;
using cvtest::MakeRoot;
using cvtest::Rec;

constexpr const char *kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Joins one output document and one prefix list into a packet context. The writers append to the
// document, and the tests compare what Text returns. The context only points at the other two
// members, so all three share the life of the fixture.
class ValueXmlTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        prefixes_.owned = 1;
        context_.out = &doc_;
        context_.quote = '"';
        context_.prefixes = &prefixes_;
        context_.compartment = CV_PACKET_XMP;
    }
    void TearDown() override {
        CvMarkup_FreeKwAllocList(&prefixes_);
        if (doc_.text)
            CvMarkup_xml_free(doc_.text);
        StoreTest::TearDown();
    }
    // The length comes from the used count, not from a search for a terminator.
    std::string Text() const { return doc_.text ? std::string(doc_.text, doc_.used) : std::string(); }
    // Empties the text but keeps the buffer and the prefix list. Namespaces declared before stay
    // declared, which the tests use to drop the declarations from the expected text.
    void Clear() {
        doc_.used = 0;
        if (doc_.text)
            doc_.text[0] = '\0';
    }
    // A namespace root whose prefix keyword has the given name.
    static std::uint32_t RootWithPrefix(const char *name, const char *uri, const char *prefix) {
        const std::uint32_t root = MakeRoot(name, uri);
        // The writers find a prefix as the name of a keyword below a child called "prefix", so
        // both levels have to be made.
        const std::uint32_t holder = cvtest::MakePlain("prefix", root);
        cvtest::MakePlain(prefix, holder);
        return root;
    }
    static std::uint32_t Param(const char *name, std::uint32_t root, int param_type, int data_type) {
        const std::uint32_t k = MakeNode(name, root, CV_NT_BUTTON);
        Rec(k)->param_type = static_cast<std::uint8_t>(param_type);
        Rec(k)->data_type = static_cast<std::uint8_t>(data_type);
        return k;
    }
    // Writes the values of parameter k held by the items (tree mode) as one element.
    std::string WriteTreeValue(std::uint32_t k, CTreeCtrl &tree, std::vector<HTREEITEM> items, HTREEITEM item) {
        // The context keeps the address of the caller's tree, so that tree must outlive any
        // further writing through the context.
        context_.tree = &tree;
        CV_KWLIST_STRUCT_T values{};
        values.owned = 1;
        for (HTREEITEM v : items)
            CvMarkup_ModifyKwList(&values, reinterpret_cast<std::uintptr_t>(v), 0, CV_KW_APPEND, "test");
        char name[65] = {}, id[32] = {};
        const char *prefix = nullptr;
        std::int32_t flag = 0;
        // In element form, opening the element supplies the name and prefix that the closing tag
        // needs. In attribute form there is no element to open or close, so only the prefix of the
        // root is looked up.
        if (!(Rec(k)->node_flags & CV_NF_ATTRIBUTE))
            cvstore::CvDb_XmlOpenElement(&context_, Rec(k), name, &prefix, id);
        else
            prefix = cvstore::CvDb_XmlPrefixOfRoot(&context_, Rec(k)->root);
        const std::int32_t flags = cvstore::CvDb_XmlWriteValues(0, &context_, Rec(k), Rec(k), &values, 0, prefix,
                                                                cvstore::NameOf(k).data(), 0, 0, &flag, item, 0);
        EXPECT_TRUE(flags & cvstore::kValueWritten);
        if (!(Rec(k)->node_flags & CV_NF_ATTRIBUTE))
            CvMarkup_xml_sprintf(&doc_, "</%s:%s>", prefix, name);
        CvMarkup_FreeKwList(&values);
        // Returns the whole document so far, not just this value; callers that compare exact text
        // call Clear in between.
        return Text();
    }

    CV_KWLIST_STRUCT_T prefixes_{};
    CV_XML_STRUCT_T doc_{};
    CV_PACKET_CONTEXT_T context_{};
};

TEST_F(ValueXmlTest, PrefixesStayUniqueWithinAnElement) {
    const std::uint32_t a = RootWithPrefix("tiffa", "http://ns.example.org/a/1.0/", "tiff");
    const std::uint32_t b = RootWithPrefix("tiffb", "http://ns.example.org/b/1.0/", "tiff");
    const std::uint32_t c = RootWithPrefix("tiffc", "http://ns.example.org/c/1.0/", "tiff");
    // The scope mark is set through a function that takes no context, so it is not part of the
    // fixture and each test that declares namespaces sets it first.
    cvstore::SetPrefixScopeMark(0);
    for (const std::uint32_t root : {a, b, c})
        cvstore::CvDb_XmlDeclareNamespaces(&context_, nullptr, 0, root);
    EXPECT_EQ(Text(), " xmlns:tiff=\"http://ns.example.org/a/1.0/\" xmlns:tiff0=\"http://ns.example.org/b/1.0/\""
                      " xmlns:tiff1=\"http://ns.example.org/c/1.0/\"");
    // The lookup gives the name chosen for this packet, not the stored "tiff", so elements of root
    // c agree with its declaration.
    EXPECT_STREQ(cvstore::CvDb_XmlPrefixOfRoot(&context_, c), "tiff1");
    // A root already declared writes nothing.
    Clear();
    cvstore::CvDb_XmlDeclareNamespaces(&context_, nullptr, 0, b);
    EXPECT_EQ(Text(), "");

    // A version number at the end of the prefix is dropped while the shorter prefix is free.
    const std::uint32_t e = RootWithPrefix("exifa", "http://ns.example.org/e/1.0/", "exif2");
    const std::uint32_t f = RootWithPrefix("exifb", "http://ns.example.org/f/1.0/", "exif2");
    // For the first root "exif2" is shortened to "exif". For the second the short form is taken,
    // so it keeps "exif2", which is still free.
    cvstore::CvDb_XmlDeclareNamespaces(&context_, nullptr, 0, e);
    cvstore::CvDb_XmlDeclareNamespaces(&context_, nullptr, 0, f);
    EXPECT_EQ(Text(), " xmlns:exif=\"http://ns.example.org/e/1.0/\" xmlns:exif2=\"http://ns.example.org/f/1.0/\"");
}

TEST_F(ValueXmlTest, ChoiceAndLanguageValues) {
    const std::uint32_t root = MakeRoot("ns", "http://ns.example.org/ns/1.0/");
    const std::uint32_t shorts = Param("Orientation", root, CV_PT_CHOICE, 3);
    const std::uint32_t doubles = Param("Ratio", root, CV_PT_CHOICE, 12);
    const std::uint32_t value = MakeNode("Rotated", shorts, CV_NT_BUTTON);
    Rec(value)->code = 3;
    char stack[16] = {};
    // The writer may replace this pointer by a heap block and then sets the owned flag, so the
    // block is freed at the end only if the flag is set.
    char *buffer = stack;
    std::int32_t owned = 0;
    // The code 3 of the chosen keyword becomes the text "3" when the parameter has data type 3.
    // With data type 12 the same choice gives "Error".
    EXPECT_STREQ(CvDb_MakeChoiceValue(Rec(shorts), Rec(shorts), Rec(value), nullptr, nullptr, &buffer, 16, &owned, 3),
                 "3");
    EXPECT_STREQ(CvDb_MakeChoiceValue(Rec(doubles), Rec(doubles), Rec(value), nullptr, nullptr, &buffer, 16, &owned, 3),
                 "Error");

    const std::uint32_t lang = Param("Language", root, CV_PT_TEXT, 20);
    CTreeCtrl tree;
    // The language code in brackets is left out of the value. The label without one is used whole,
    // with its ampersand escaped.
    const HTREEITEM labelled = tree.InsertItem(u"(en)English");
    const HTREEITEM plain = tree.InsertItem(u"English & more");
    EXPECT_STREQ(CvDb_MakeChoiceValue(Rec(lang), Rec(lang), Rec(value), &tree, labelled, &buffer, 16, &owned, 3),
                 "English");
    // "English &amp; more" has 18 characters and a terminator, which is more than the 16 bytes on
    // the stack.
    EXPECT_STREQ(CvDb_MakeChoiceValue(Rec(lang), Rec(lang), Rec(value), &tree, plain, &buffer, 16, &owned, 3),
                 "English &amp; more");
    // Without a tree item there is no label to read.
    EXPECT_STREQ(CvDb_MakeChoiceValue(Rec(lang), Rec(lang), Rec(value), nullptr, nullptr, &buffer, 16, &owned, 3),
                 "Error");
    // A text value node without a text but with a friendly name gives no text at all.
    const std::uint32_t text = Param("Title", root, CV_PT_TEXT, 2);
    Rec(value)->friendly_name = cvstore::CopyText("Rotated", "test");
    EXPECT_EQ(CvDb_MakeChoiceValue(Rec(text), Rec(text), Rec(value), nullptr, nullptr, &buffer, 16, &owned, 3),
              nullptr);
    // The null result still leaves the buffer holding an empty text, so a caller that reads the
    // buffer does not see the previous value.
    EXPECT_STREQ(buffer, "");
    if (owned)
        CvMarkupFree(buffer);
}

TEST_F(ValueXmlTest, StoredAndTypedTextsAreEscapedOnce) {
    const std::uint32_t root = MakeRoot("ns", "http://ns.example.org/ns/1.0/");
    const std::uint32_t owner = Param("Owner", root, CV_PT_TEXT, 2);
    const std::uint32_t value = MakeNode("Smith", owner, CV_NT_BUTTON);
    // The stored text is already escaped, while the typed label below holds a bare ampersand. Both
    // must come out as a single &amp;; escaping the stored one again would give &amp;amp;.
    Rec(value)->node_text = cvstore::CopyText("Smith &amp; Sons", "test");
    CTreeCtrl tree;
    const HTREEITEM stored = tree.InsertItem(u"x");
    // The item points to the record but is labelled "x", so the expected output can only come from
    // the stored text.
    tree.SetItemData(stored, reinterpret_cast<DWORD_PTR>(Rec(value)));
    const HTREEITEM typed = tree.InsertItem(u"Smith & Sons");
    cvstore::SetPrefixScopeMark(0);
    cvstore::CvDb_XmlDeclareNamespaces(&context_, nullptr, 0, root);
    // The declarations go into the document as well. Clearing it leaves the root declared and the
    // expected strings limited to the element.
    Clear();
    EXPECT_EQ(WriteTreeValue(owner, tree, {stored}, nullptr),
              "<ns:Owner cv:friendly_name=\"Owner\">Smith &amp; Sons</ns:Owner>");
    Clear();
    EXPECT_EQ(WriteTreeValue(owner, tree, {typed}, nullptr),
              "<ns:Owner cv:friendly_name=\"Owner\">Smith &amp; Sons</ns:Owner>");
}

TEST_F(ValueXmlTest, AttributeFormInTheOwnCompartmentWithStates) {
    const std::uint32_t root = MakeRoot("p", "http://ns.example.org/p/1.0/");
    const std::uint32_t name = Param("name", root, CV_PT_TEXT, 2);
    Rec(name)->node_flags |= CV_NF_ATTRIBUTE;
    CTreeCtrl tree;
    const HTREEITEM item = tree.InsertItem(u"Ann");
    // Image 118 is the one that comes out as the state "green" in the element form below.
    tree.SetItemImage(item, 115 + 3, 115 + 3);
    context_.compartment = CV_PACKET_CVMD;
    context_.write_states = 1;
    context_.state_filter = 0;
    // An attribute cannot carry attributes of its own, so neither the friendly name nor the state
    // appears here, although states are switched on.
    EXPECT_EQ(WriteTreeValue(name, tree, {item}, nullptr), "p:name= \"Ann\"");
    // In element form the state is an attribute.
    Rec(name)->node_flags &= ~CV_NF_ATTRIBUTE;
    Clear();
    EXPECT_EQ(WriteTreeValue(name, tree, {item}, nullptr),
              "<p:name cv:friendly_name=\"name\" cv:metadata_state=\"green\">Ann</p:name>");
}

TEST_F(ValueXmlTest, ACharacterXmlCannotCarryGoesAsBinhex) {
    const std::uint32_t root = MakeRoot("ns", "http://ns.example.org/ns/1.0/");
    const std::uint32_t note = Param("Note", root, CV_PT_TEXT, 17);
    // XML 1.0 does not allow character 7 even as a numeric reference, so this text cannot be
    // written as it stands.
    char *stored = cvstore::CopyText("bell&#7;here & there", "test");
    // A tag tree made by hand: slot 0 is the root and slot 1 the note. first_child[0] = 1 links
    // them, and the zeros mean that there is no child or sibling.
    std::uint32_t keywords[] = {0, note};
    std::uint64_t values[] = {0, reinterpret_cast<std::uintptr_t>(stored)};
    std::uint32_t first_child[] = {1, 0}, next_sibling[] = {0, 0};
    CV_DBTREE_STRUCT_T tree{};
    tree.slot_keywords = keywords;
    tree.slot_values = values;
    tree.first_child = first_child;
    tree.next_sibling = next_sibling;
    context_.tree_record = &tree;
    CV_KWLIST_STRUCT_T list{};
    list.owned = 1;
    // Without a tree control the list holds slot numbers of the tag tree, so 1 is the note and not
    // an item handle.
    CvMarkup_ModifyKwList(&list, 1, 0, CV_KW_APPEND, "test");
    // The start tag is already closed when the value is written, so the writer has to go back and
    // insert the encoding attribute into it.
    CvMarkup_xml_sprintf(&doc_, "<ns:Note>");
    std::int32_t flag = 0;
    EXPECT_EQ(cvstore::CvDb_XmlWriteValues(0, &context_, Rec(note), Rec(note), &list, 0, "ns", "Note", 0, 0, &flag,
                                           nullptr, 1),
              cvstore::kValueWritten);
    // The list and the stored text are freed separately, as the list holds only the slot number.
    CvMarkup_FreeKwList(&list);
    CvMarkupFree(stored);
    const std::string text = Text();
    const std::string head = "<ns:Note cv:encoding=\"binhex\">";
    ASSERT_TRUE(text.starts_with(head)) << text;
    // No end tag is written, so all that follows the head is the value. Despite the attribute's
    // name it is base64, and Python decodes it independently of the store.
    const auto decoded = cvtest::RunPython("import base64, sys; sys.stdout.buffer.write(base64.b64decode(sys.argv[1]))",
                                           {text.substr(head.size())});
    ASSERT_EQ(decoded.exitCode, 0);
    // The entities are resolved before encoding: the reference becomes the single byte 7, while
    // the ampersand stays bare because base64 needs no escaping.
    EXPECT_EQ(decoded.out, std::string("bell\x07here & there"));
}

TEST_F(ValueXmlTest, NestedUnicodeXmlAndOwnerNamesKeepThePacketWellFormed) {
    if (!cvtest::HaveTool("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    const std::uint32_t root = MakeRoot("cvexif", "http://ns.example.org/cvexif/1.0/");
    const std::uint32_t words = Param("XPKeywords", root, CV_PT_TEXT, 16);
    Rec(words)->code = 40094;
    Rec(words)->compartment = CV_PACKET_EXIF;
    const std::uint32_t artist = Param("Artist_name", root, CV_PT_TEXT, 2);
    Rec(artist)->code = 315;
    // The flag makes the writer add the friendly name as an owner attribute. That name holds a
    // quote and both angle brackets, which would break the attribute if they were written raw.
    Rec(artist)->node_flags |= CV_NF_COPY_FROM_OWNER;
    CvDbE_ChangeName(Rec(artist), u"a\"b<c>", nullptr, "en", 0, 0);
    CTreeCtrl tree;
    const HTREEITEM word = tree.InsertItem(u"Rome");
    // The child makes the keyword value a nested one, so it is built from a small tree and not
    // from a single label.
    tree.InsertItem(u"Trastevere", word);
    const HTREEITEM person = tree.InsertItem(u"Ann");
    context_.compartment = CV_PACKET_EXIF;
    cvstore::SetPrefixScopeMark(0);
    // The start tag is left open so that the namespace declarations can follow as attributes; the
    // bracket after them closes it.
    CvMarkup_xml_sprintf(&doc_, "<rdf:RDF xmlns:rdf=\"%s\" xmlns:cv=\"%s\"", kRdf, CV_VOCABULARY_BASE "/c/v/cv");
    cvstore::CvDb_XmlDeclareNamespaces(&context_, nullptr, 0, root);
    CvMarkup_xml_sprintf(&doc_, ">");
    WriteTreeValue(words, tree, {word}, nullptr);
    WriteTreeValue(artist, tree, {person}, nullptr);
    CvMarkup_xml_sprintf(&doc_, "</rdf:RDF>");
    const std::string packet = Text();
    cvtest::TempDir dir("cvvx");
    const auto path = dir / "packet.xml";
    cvtest::WriteFile(path, packet);
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", path.string()}, cvtest::Stderr::Join).exitCode, 0) << packet;
    // A reference to character 0 is not allowed in XML, so no zero byte of the Unicode text may
    // show up in this form.
    EXPECT_EQ(packet.find("&#x00;"), std::string::npos) << packet;
    const auto owner =
        cvtest::RunPython("import sys, xml.etree.ElementTree as E\n"
                          "r = E.parse(sys.argv[1]).getroot()\n"
                          "a = r.find('{http://ns.example.org/cvexif/1.0/}Artist')\n"
                          "sys.stdout.write(a.get('{http://ns.example.org/cvexif/1.0/}owner') + '|' + a.text)\n",
                          {path.string()});
    EXPECT_EQ(owner.out, "a\"b<c>|Ann");

    // The reader takes the binhex value back to the bytes the writer started from.
    CV_TAGS_T tags{};
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    // The reader is given writable memory, so it works on a copy, and packet keeps the text that
    // was checked above.
    std::string copy = packet;
    CV_ERROR_STRUCT_T errors{};
    // The address of the tag list is passed as an integer; the tags that are read are collected
    // there and searched below.
    CvDbE_ProcessXmlPacket(copy.data(), nullptr, nullptr, 0, 0xA2, u"packet", 0, 0, 0, &errors, nullptr, 0, 0, 0, 0, 0,
                           u"en", "en", nullptr, 1, 0, nullptr, reinterpret_cast<intptr_t>(&tags), 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    EXPECT_EQ(errors.count, 0);
    CvDbu_FreeErrorList(&errors);
    CV_XML_STRUCT_T nested{};
    // Builds the expected value from the same nested items, so the comparison covers writing,
    // encoding and reading back.
    CvDb_GetStringFromNestedTreeNodes(&tree, word, 16, &nested);
    const std::string original(nested.text, nested.used);
    CvMarkup_xml_free(nested.text);
    std::string read;
    // Entry 0 is the all-zero head, so the search begins at 1.
    for (std::uint32_t e = 1; e < tags.count; ++e)
        if (tags.node[e] == words && tags.value[e])
            read = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(tags.value[e]));
    // Stored texts are escaped: the two agree byte for byte once the entities are taken out.
    EXPECT_FALSE(read.empty());
    EXPECT_EQ(cvstore::Normalised(read), cvstore::Normalised(original));
    // The text blocks are released first, since the list holds the addresses by which they are
    // found.
    cvstore::ReleaseTagValueBlocks(&tags);
    CvMarkup_ReleaseTags(&tags);
}

TEST_F(ValueXmlTest, ButtonLeavesBelowAnItem) {
    const std::uint32_t root = MakeRoot("ns", "http://ns.example.org/ns/1.0/");
    const std::uint32_t tab = MakeNode("Places", root, CV_NT_TAB);
    const std::uint32_t leaf = MakeNode("Rome", tab, CV_NT_BUTTON);
    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem(u"Places");
    // The collector works from the records attached to the items; the tab on top is no button and
    // so is not collected.
    tree.SetItemData(top, reinterpret_cast<DWORD_PTR>(Rec(tab)));
    const HTREEITEM rome = tree.InsertItem(u"Rome", top);
    tree.SetItemData(rome, reinterpret_cast<DWORD_PTR>(Rec(leaf)));
    cvtest::List leaves;
    cvstore::CvDb_CollectButtonLeaves(&tree, top, &leaves, 1);
    ASSERT_EQ(leaves.count, 1);
    EXPECT_EQ(leaves.values[0], reinterpret_cast<std::uintptr_t>(Rec(leaf)));
    // A leaf given at the top is not itself collected.
    cvtest::List none;
    // The walk begins with the children of the given item. Rome has none, so the list stays empty
    // even though Rome itself is a button.
    cvstore::CvDb_CollectButtonLeaves(&tree, rome, &none, 1);
    EXPECT_EQ(none.count, 0);
}

} // namespace
