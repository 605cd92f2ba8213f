// Foreign attributes as parameters: the parameter keyword made for a new attribute name with the types its
// value suggests, and the value entered into the image's tag list through the attribute reader.
#include "reader/attribute_reading.h"
#include "cvplatform/utf.h"
#include "cvstore/param_values.h"
#include "cvstore/xml_reader.h"
#include "reader/element_handlers.h"
#include "vocab/namespace_internal.h"
#include "metadata/param_values_internal.h"
#include "store_fixture.h"

#include <string>

namespace {

using cvstore::g_kw;
using cvtest::MakeNode;

// Attribute handling is driven here at three depths: a direct call that creates one keyword, a
// read of a single start tag, and a whole XMP packet. The fixture supplies two roots, one for the
// attribute's own namespace and one for the element's, and the tests then inspect the keyword
// table g_kw and the tag list. Keyword creation and tag reading run with StoreMutex held by the
// caller, while the packet call takes no lock here. Values gathered in a CV_TAGS_T are freed by
// parameter type before the list itself is released.
constexpr std::int32_t kXmpIntoTags = 0x23; // metadata mode, XMP compartment
constexpr std::int32_t kTagSetKind = 2;

class AttributeParametersTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        root = MakeNode("exif", 0, CV_NT_ROOT, 0, 3);
        other = MakeNode("tiff", 0, CV_NT_ROOT, 0);
    }
    // Returns null on success and the error text otherwise. The new keyword's index comes back
    // through k, which callers preset to 0 so that a refusal can be told from a result.
    const char *Create(std::int32_t kind_word, bool xmp, const char *name, const char *value, std::uint32_t in_root,
                       std::uint32_t element_root, std::uint32_t *k) {
        std::lock_guard lock(cvstore::StoreMutex());
        return cvstore::CvDb_CreateAttributeParameter(kind_word, xmp, name, value, in_root, element_root, 4242, k);
    }

    std::uint32_t root = 0, other = 0;
};

// The type follows from the text of the value: 400 gives CV_PT_US_INTEGER, -3 gives
// CV_PT_S_INTEGER and other text gives CV_PT_TEXT. With both roots given, in_root wins, so the
// parent is root and not other.
TEST_F(AttributeParametersTest, NewAttributeNamesBecomeTypedButtons) {
    struct Case {
        const char *name;
        const char *value;
        bool xmp;
        int param_type;
    };
    const Case cases[] = {
        {"ISOSpeed", "400", false, CV_PT_US_INTEGER},
        {"Artist", "J. Smith", false, CV_PT_TEXT},
        {"Offset", "-3", true, CV_PT_S_INTEGER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t k = 0;
        EXPECT_EQ(Create(0x21, c.xmp, c.name, c.value, root, other, &k), nullptr);
        ASSERT_NE(k, 0u);
        EXPECT_EQ(g_kw.parents[k], root);
        const perTreenode *r = g_kw.support[k];
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->param_type, c.param_type);
        EXPECT_EQ(r->initial_param_type, c.param_type);
        EXPECT_NE(r->data_type, 0);
        EXPECT_EQ(r->node_type, CV_NT_BUTTON);
        EXPECT_EQ(r->initial_node_type, CV_NT_BUTTON);
        EXPECT_EQ(r->namespace_word, -4);
        // The 3 does not come from the kind word, since CvDb_CompartmentOfKind gives 1 for 0x21.
        // It is the last argument root was made with.
        EXPECT_EQ(r->compartment, 3);
        EXPECT_EQ(r->creation_time, 4242u);
        EXPECT_EQ(r->root, root);
        // The flags are compared as a whole, so one stray bit fails the case. Only names created
        // with xmp false carry CV_NF_ATTRIBUTE.
        EXPECT_EQ(r->node_flags, CV_NF_ENABLED | CV_NF_DISCOVERED | (c.xmp ? 0u : std::uint32_t{CV_NF_ATTRIBUTE}));
        EXPECT_TRUE(g_kw.status[k] & CV_KS_ENABLED);
    }
    // Without a root of its own the attribute belongs to the element's namespace.
    std::uint32_t k = 0;
    EXPECT_EQ(Create(0x21, false, "Make", "Acme", 0, other, &k), nullptr);
    EXPECT_EQ(g_kw.parents[k], other);
}

// With both roots 0 there is nothing to hang the keyword under. The call must fail before it adds
// anything, so neither k nor the keyword count may move.
TEST_F(AttributeParametersTest, RefusedAttributesLeaveNoKeyword) {
    const std::uint32_t before = g_kw.count;
    std::uint32_t k = 0;
    EXPECT_STREQ(Create(0x21, false, "Make", "Acme", 0, 0, &k), "Unrecognized namespace prefix.");
    EXPECT_EQ(k, 0u);
    EXPECT_EQ(g_kw.count, before);
}

// Frees on scope exit the prefix bindings that a read adds to the list, also when an ASSERT leaves
// the test early.
struct PrefixList {
    CV_PREFIX_URILIST_STRUCT_T list{};
    ~PrefixList() { cvstore::FreePrefixBindings(&list); }
};

constexpr const char *kExifUri = "http://ns.example.org/exif/1.0/";

std::uint32_t RootOf(const char *uri) {
    return CvDbs_FindUniverseRootForNamespace(0, nullptr, uri, 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr, nullptr);
}

TEST_F(AttributeParametersTest, ForeignAttributesEnterTheirValuesIntoTheTagList) {
    cvstore::RegisterForeignAttributeReader();
    const std::uint32_t exif = RootOf(kExifUri);
    ASSERT_NE(exif, 0u);
    // Model exists before the read, so its value must go to this keyword, while ISOSpeed has to be
    // created. Together they cover both paths.
    const std::uint32_t known = MakeNode("Model", exif, CV_NT_BUTTON);
    g_kw.support[known]->param_type = CV_PT_TEXT;
    g_kw.support[known]->data_type = CV_DT_ASCII;
    g_kw.support[known]->node_flags |= CV_NF_DISCOVERED | CV_NF_ENABLED;

    PrefixList prefixes;
    CV_TAGS_T tags{};
    CV_PARSESTATE_T parse;
    // Kind word 0x23 is 35, which CvDb_CompartmentOfKind maps to compartment 3, so the compartment
    // set below agrees with it.
    parse.kind = kXmpIntoTags;
    parse.compartment = 3;
    parse.tags = &tags;
    cvstore::AttributeReading reading;
    reading.kind_word = kXmpIntoTags;
    reading.compartment = 3;
    reading.options = 0x20000;
    reading.element_root = other;
    reading.prefixes = &prefixes.list;
    // Values reach the tag list through parse.tags. Both links are plain pointers, so parse and
    // tags must outlive the read.
    reading.parse = &parse;
    const std::string tag =
        std::string("<rdf:Description xmlns:exif='") + kExifUri + "' exif:ISOSpeed='800' exif:Model='X-1 &amp; Co'/>";
    {
        std::lock_guard lock(cvstore::StoreMutex());
        // Reading starts at offset 16, directly behind the 16 characters of "<rdf:Description".
        // Success returns the position behind the tag, here the full length.
        EXPECT_EQ(cvstore::CvDb_ReadAttributes(reading, tag.c_str(), static_cast<std::int32_t>(tag.size()), 16),
                  static_cast<std::int32_t>(tag.size()))
            << reading.error;
    }
    const std::uint32_t iso = CvDbE_LookUpKeyword("ISOSpeed", exif, CV_LOOKUP_UNDER, 0, 1);
    ASSERT_NE(iso, 0u);
    EXPECT_EQ(g_kw.support[iso]->param_type, CV_PT_US_INTEGER);
    // Starts at -1 so that a missing tag cannot pass for a stored number.
    std::int64_t iso_value = -1;
    std::string model_value;
    for (std::uint32_t i = 0; i < tags.count; ++i) {
        if (tags.node[i] == iso)
            iso_value = static_cast<std::int64_t>(tags.value[i]);
        // A text parameter stores the address of its characters in the integer value, so 0 has to
        // be ruled out before it is read as a string.
        if (tags.node[i] == known && tags.value[i] != 0)
            model_value = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(tags.value[i]));
    }
    EXPECT_EQ(iso_value, 800);
    // Text values keep their XML escapes in the tag list, as element content does.
    EXPECT_EQ(model_value, "X-1 &amp; Co");
    // The values go first, because the type needed to free each one is found through the node
    // index still held in the list. The index is checked against g_kw before use.
    for (std::uint32_t i = 0; i < tags.count; ++i)
        if (tags.node[i] < g_kw.count && g_kw.support[tags.node[i]])
            cvstore::FreeParamValue(g_kw.support[tags.node[i]]->param_type, tags.value[i]);
    CvMarkup_ReleaseTags(&tags);
}

// The xmlns declaration is still read and the whole tag consumed, but no keyword may be created
// for ISOSpeed under this kind word.
TEST_F(AttributeParametersTest, DocumentsWithoutParametersSkipForeignAttributes) {
    cvstore::RegisterForeignAttributeReader();
    PrefixList prefixes;
    cvstore::AttributeReading reading;
    reading.kind_word = kTagSetKind;
    reading.element_root = other;
    reading.prefixes = &prefixes.list;
    const std::uint32_t exif = RootOf(kExifUri);
    // Counted after RootOf, so that anything the namespace lookup might add is not mistaken for an
    // effect of the read.
    const std::uint32_t before = g_kw.count;
    const std::string tag = std::string("<e xmlns:exif='") + kExifUri + "' exif:ISOSpeed='800'/>";
    std::lock_guard lock(cvstore::StoreMutex());
    EXPECT_EQ(cvstore::CvDb_ReadAttributes(reading, tag.c_str(), static_cast<std::int32_t>(tag.size()), 2),
              static_cast<std::int32_t>(tag.size()));
    EXPECT_EQ(g_kw.count, before);
    EXPECT_EQ(CvDbE_LookUpKeyword("ISOSpeed", exif, CV_LOOKUP_UNDER, 0, 1), 0u);
}

TEST_F(AttributeParametersTest, PacketAttributesOfADescriptionBecomeTags) {
    // The namespace is known before the packet is read: the check pass binds the prefix to its root.
    const std::uint32_t exif = RootOf(kExifUri);
    CV_TAGS_T tags{};
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    CV_ERROR_STRUCT_T errors{};
    std::string doc = std::string("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                                  "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:exif='") +
                      kExifUri +
                      "'><rdf:Description rdf:about='' exif:ISOSpeed='800' exif:Artist='Ann'/></rdf:RDF></x:xmpmeta>";
    // The tag list travels as an integer argument, and the kind word is the same one the
    // single-tag test uses. Errors arrive in the list rather than only in the result, so both are
    // checked.
    const std::int32_t r =
        CvDbE_ProcessXMLString(doc.data(), nullptr, nullptr, 0, kXmpIntoTags, u"doc", 0, 0, 0, &errors, nullptr, 0, 0,
                               0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, reinterpret_cast<intptr_t>(&tags), 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    EXPECT_GE(r, 0);
    EXPECT_EQ(errors.count, 0) << (errors.count ? cvplat::Utf16ToUtf8(errors.items[0]) : "");
    const std::uint32_t iso = CvDbE_LookUpKeyword("ISOSpeed", exif, CV_LOOKUP_UNDER, 0, 1);
    const std::uint32_t artist = CvDbE_LookUpKeyword("Artist", exif, CV_LOOKUP_UNDER, 0, 1);
    ASSERT_NE(iso, 0u);
    ASSERT_NE(artist, 0u);
    EXPECT_FALSE(g_kw.support[iso]->node_flags & CV_NF_ATTRIBUTE) << "XMP attributes are written back as elements";
    std::int64_t iso_value = -1;
    std::string artist_value;
    for (std::uint32_t i = 0; i < tags.count; ++i) {
        if (tags.node[i] == iso)
            iso_value = static_cast<std::int64_t>(tags.value[i]);
        if (tags.node[i] == artist && tags.value[i] != 0)
            artist_value = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(tags.value[i]));
    }
    EXPECT_EQ(iso_value, 800);
    EXPECT_EQ(artist_value, "Ann");
    for (std::uint32_t i = 0; i < tags.count; ++i)
        if (tags.node[i] < g_kw.count && g_kw.support[tags.node[i]])
            cvstore::FreeParamValue(g_kw.support[tags.node[i]]->param_type, tags.value[i]);
    CvDbu_FreeErrorList(&errors);
    CvMarkup_ReleaseTags(&tags);
}

} // namespace
