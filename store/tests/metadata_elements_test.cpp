// The elements of media metadata read into a tag list: exif keyword elements with their type and id rules,
// RDF containers against the list type of their parameter, rdf:Alt language items, subregions, the M2G
// values and the xcvmd_backup text.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/list_items.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/namespaces.h"
#include "cvstore/xml_reader.h"
#include "store_fixture.h"
#include "tree_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using cvstore::g_kw;

const std::string kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string kExif = "http://ns.example.org/exif/1.0/";
const std::string kDc = "http://purl.org/dc/elements/1.1/";
const std::string kOwn = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";

// The first two kinds are used with a tag list and the third with a tree control; the target
// passed to the reader has to fit the kind.
constexpr std::int32_t kExifIntoTags = 0x22;
constexpr std::int32_t kXmpIntoTags = 0x23;
constexpr std::int32_t kXmpIntoTree = 0x33;

// A document of the given body inside rdf:RDF, with the rdf, exif, dc and cv prefixes declared.
std::string Doc(const std::string &body) {
    // The cv prefix is bound to the store's own vocabulary, so cv:type, cv:id and cv:subregion in
    // a body resolve there. Attributes are in single quotes, which lets bodies stand in C++
    // strings without escapes.
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='" + kRdf + "' xmlns:exif='" + kExif +
           "' xmlns:dc='" + kDc + "' xmlns:cv='" + kOwn + "'>" + body + "</rdf:RDF></x:xmpmeta>";
}

class MetadataElementsTest : public cvtest::StoreTest {
protected:
    // Everything a read has filled is released before the base class takes the store down, because
    // the loop over the tags still needs the keyword records to tell which values are blocks.
    void TearDown() override {
        CvDbu_FreeErrorList(&errors_);
        // The list owns the blocks of its text values and regions.
        for (std::uint32_t e = 0; e < tags_.count; ++e) {
            const std::uint32_t node = tags_.node[e];
            // Some node values are markers such as CV_SLOT_REGION and no keywords, so the number
            // is checked against the keyword count before a record is fetched.
            const perTreenode *r = node < g_kw.count ? cvstore::Record(node) : nullptr;
            // Regions are blocks by their marker, and text values by param_type 4. A text value
            // with its lowest bit set is no block address and must not be freed.
            if (node == CV_SLOT_REGION || (r && r->param_type == 4 && (tags_.value[e] & 1) == 0)) {
                auto *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(tags_.value[e]));
                if (block)
                    CvMarkup_Free(&block);
            }
        }
        CvMarkup_ReleaseTags(&tags_);
        CvDbE_FreeMediaRecord(&media_);
        StoreTest::TearDown();
    }

    // The document is taken by value because the reader gets a writable buffer. The tag list
    // travels as an integer handle, and errors and media values collect in the fixture, where a
    // test looks at them after the call.
    std::int32_t Read(std::string doc, std::int32_t kind, std::uint32_t options = 0, void *track = nullptr) {
        // Done just while the list is empty, so a second read in the same test works on the list
        // as the first one left it.
        if (tags_.count == 0)
            CvMarkup_AugmentTags(&tags_, 0, 0, 0, 0);
        return CvDbE_ProcessXMLString(doc.data(), nullptr, nullptr, 0, kind, u"doc", 0, 0, 0, &errors_, nullptr, 0, 0,
                                      0, 0, 0, u"en", "en", nullptr, 1, 0, track, reinterpret_cast<intptr_t>(&tags_), 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, options, 0, 0, "en", 0, &media_, 0);
    }
    // The file entry: its read options leave "x-default" to the caller.
    std::int32_t ReadAsFile(std::string doc, std::int32_t kind) {
        if (tags_.count == 0)
            CvMarkup_AugmentTags(&tags_, 0, 0, 0, 0);
        // The stream reads straight from the bytes of doc, so doc has to live until the fclose
        // below. The result is held in r so that the file is closed before returning.
        FILE *file = fmemopen(doc.data(), doc.size(), "r");
        const std::int32_t r =
            CvDbE_ProcessXMLFile(kind, file, nullptr, nullptr, 0, 0, u"doc", 0, 0, &errors_, nullptr, 0, 0, 0, 0, 0, 0,
                                 0, 0, 1, 0, 0, reinterpret_cast<intptr_t>(&tags_), 0, 0, 0, 0, 0, "en", 0);
        std::fclose(file);
        return r;
    }
    // Joins all collected errors, one to a line. Tests both search this text and print it when an
    // expectation fails.
    std::string Errors() const {
        std::string all;
        for (int i = 0; i < errors_.count; ++i)
            all += cvplat::Utf16ToUtf8(errors_.items[i]) + "\n";
        return all;
    }
    // Null means either that the namespace has no root yet or that the root has no such keyword.
    // The second lookup is skipped for root 0, so a missing namespace cannot match a keyword
    // elsewhere.
    static perTreenode *Keyword(const std::string &uri, const char *name) {
        const std::uint32_t root = CvDbs_GetRoot(uri.c_str());
        const std::uint32_t k = root ? CvDbE_LookUpKeyword(name, root, CV_LOOKUP_UNDER, 0, 1) : 0;
        if (k == 0)
            return nullptr;
        return CvDbu_GetTS(k);
    }
    std::uint32_t EntriesNamed(std::uint32_t node) const {
        std::uint32_t n = 0;
        for (std::uint32_t e = 0; e < tags_.count; ++e)
            n += tags_.node[e] == node;
        return n;
    }

    // The three structures start zeroed and are shared by all reads of a test. Errors add up from
    // read to read, so a test that counts them clears the list in between.
    CV_ERROR_STRUCT_T errors_{};
    CV_TAGS_T tags_{};
    CV_MEDIA_RECORD_T media_{};
};

TEST_F(MetadataElementsTest, ExifTypeAndIdRules) {
    struct Case {
        const char *element;
        const char *error; // "" when none
        const char *keyword;
        int param_type; // of keyword, -1 when it must not exist
        int code;
    };
    // Ids may be decimal or hexadecimal with either case of the x: 0x10f is 271 and 0XFFFF is
    // 65535, the largest accepted. 65536, 0x10000, a bare 0x, a sign or trailing characters are
    // errors. An unknown type is dropped silently, whereas a missing or empty one is reported.
    // MakerNote needs neither attribute and becomes text with code 0.
    const Case cases[] = {
        {"<exif:ExposureTime type='rational' id='33434'>1/125</exif:ExposureTime>", "", "ExposureTime", 9, 33434},
        {"<exif:Aperture type='double' id='65535'>2.8</exif:Aperture>", "", "Aperture", 10, 65535},
        {"<exif:Make2 cv:type='ascii' cv:id='0x10f'>Cam</exif:Make2>", "", "Make2", 4, 271},
        {"<exif:Hex type='short' id='0XFFFF'>1</exif:Hex>", "", "Hex", 3, 65535},
        {"<exif:Big type='short' id='65536'>1</exif:Big>", "invalid id attribute value", "Big", -1, 0},
        {"<exif:BigHex type='short' id='0x10000'>1</exif:BigHex>", "invalid id attribute value", "BigHex", -1, 0},
        {"<exif:BareHex type='short' id='0x'>1</exif:BareHex>", "invalid id attribute value", "BareHex", -1, 0},
        {"<exif:SignedHex type='short' id='0x-1'>1</exif:SignedHex>", "invalid id attribute value", "SignedHex", -1, 0},
        {"<exif:Tail type='short' id='12x'>1</exif:Tail>", "invalid id attribute value", "Tail", -1, 0},
        {"<exif:NoId type='short'>1</exif:NoId>", "invalid id attribute value", "NoId", -1, 0},
        {"<exif:Odd type='quaternion' id='5'><exif:Inner type='short' id='6'>1</exif:Inner></exif:Odd>", "", "Odd", -1,
         0},
        {"<exif:Untyped id='7'>1</exif:Untyped>", "bad type attribute", "Untyped", -1, 0},
        {"<exif:Blank type='' id='7'>1</exif:Blank>", "bad type attribute", "Blank", -1, 0},
        {"<exif:MakerNote>abc</exif:MakerNote>", "", "MakerNote", 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.element);
        SetUp();
        // A well-formed sibling follows the element under test, to show that a refused element
        // does not stop the read or swallow what comes after it.
        const std::string doc = Doc(std::string(c.element) + "<exif:Make type='ascii' id='271'>Cam</exif:Make>");
        // The result is positive even where the element is refused: such errors go to the list and
        // do not fail the document.
        EXPECT_GT(Read(doc, kExifIntoTags), 0) << Errors();
        if (*c.error) {
            ASSERT_EQ(errors_.count, 1) << Errors();
            EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
        } else {
            EXPECT_EQ(errors_.count, 0) << Errors();
        }
        const perTreenode *k = Keyword(kExif, c.keyword);
        // A refused element must leave no keyword behind, not even one without a type.
        if (c.param_type < 0) {
            EXPECT_EQ(k, nullptr);
        } else {
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->param_type, c.param_type);
            EXPECT_EQ(k->code, c.code);
        }
        // Inner would be valid by itself, but it sits inside the element of unknown type, and that
        // element is skipped together with its children.
        EXPECT_EQ(Keyword(kExif, "Inner"), nullptr);
        // The sibling after the element is read in every case.
        const perTreenode *make = Keyword(kExif, "Make");
        ASSERT_NE(make, nullptr);
        EXPECT_EQ(make->param_type, 4);
        EXPECT_EQ(make->code, 271);
        // TearDown empties the error list and the tags, so the exact error counts above hold for
        // one case at a time.
        TearDown();
    }
}

TEST_F(MetadataElementsTest, DiscoveredExifFieldKeepsTheFieldTypeOfTheFile) {
    // The data type is the field type the value goes back into the file as.
    struct Case {
        const char *type;
        int param_type;
        int data_type;
    };
    // Several file types share one param_type: rational and srational both give 9, double and
    // float both give 10. The data_type still tells them apart, and without it a value could not
    // be written back in its original form.
    const Case cases[] = {{"rational", 9, 5}, {"srational", 9, 10}, {"double", 10, 12},
                          {"float", 10, 11},  {"slong", 2, 9},      {"sshort", 2, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        SetUp();
        const std::string doc = Doc(std::string("<exif:Field type='") + c.type + "' id='50721'>1</exif:Field>");
        EXPECT_GT(Read(doc, kExifIntoTags), 0) << Errors();
        const perTreenode *k = Keyword(kExif, "Field");
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->param_type, c.param_type);
        EXPECT_EQ(k->data_type, c.data_type);
        TearDown();
    }
}

TEST_F(MetadataElementsTest, ListTypeOfADiscoveredParameter) {
    // Made by this read: the container's list type becomes the parameter's at once.
    ASSERT_GT(Read(Doc("<dc:subject><rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></dc:subject>"), kXmpIntoTags), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    // The record is kept and looked at again after the later reads, to show that they leave it as
    // it is.
    const perTreenode *subject = Keyword(kDc, "subject");
    ASSERT_NE(subject, nullptr);
    // 3 is what an rdf:Seq leaves in bag_type, and the vocabulary test below sets the same value
    // by hand.
    EXPECT_EQ(subject->bag_type, 3);

    // Read again as a Bag, with and without the adopt-types option: refused, the record keeps its Seq.
    for (const std::uint32_t options : {0u, 0x8u}) {
        // The list is cleared in each round, so an error of the first option value cannot stand in
        // for a missing one of the second.
        CvDbu_FreeErrorList(&errors_);
        Read(Doc("<dc:subject><rdf:Bag><rdf:li>b</rdf:li></rdf:Bag></dc:subject>"), kXmpIntoTags, options);
        ASSERT_GE(errors_.count, 1) << Errors();
        EXPECT_NE(Errors().find("inconsistent rdf list type in discovered element"), std::string::npos) << Errors();
        EXPECT_EQ(subject->bag_type, 3);
    }
}

TEST_F(MetadataElementsTest, ListTypeOfAVocabularyParameterMustMatch) {
    const std::uint32_t root = CvDbs_FindUniverseRootForNamespace(0, nullptr, kDc.c_str(), 0, 0, CV_NS_VOCABULARY, 0, 0,
                                                                  nullptr, nullptr, nullptr);
    // Here the parameter exists before any document mentions it, so its list type is given by the
    // vocabulary and not learned from the read. The Bag in the document then conflicts with the 3
    // set below.
    const std::uint32_t k = cvtest::MakeNode("creator", root, CV_NT_BUTTONTAB);
    perTreenode *creator = CvDbu_GetTS(k);
    creator->param_type = 4;
    creator->data_type = 17;
    creator->bag_type = 3;
    Read(Doc("<dc:creator><rdf:Bag><rdf:li>me</rdf:li></rdf:Bag></dc:creator>"), kXmpIntoTags);
    EXPECT_NE(Errors().find("inconsistent rdf list type"), std::string::npos) << Errors();
    EXPECT_EQ(creator->bag_type, 3);
}

TEST_F(MetadataElementsTest, ContainerOutsideAKeywordIsBadlyPlaced) {
    // The Bag stands directly inside rdf:RDF, so there is no parameter whose list type it could be
    // checked against.
    Read(Doc("<rdf:Bag><rdf:li>x</rdf:li></rdf:Bag>"), kXmpIntoTags);
    ASSERT_EQ(errors_.count, 1) << Errors();
    EXPECT_NE(Errors().find("badly placed rdf element"), std::string::npos) << Errors();
}

TEST_F(MetadataElementsTest, AltItemsCarryTheirLanguage) {
    const std::string title = "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>One</rdf:li><rdf:li>Two</rdf:li>"
                              "</rdf:Alt></dc:title>";
    // The text entries let a missing xml:lang stand for "x-default".
    ASSERT_GT(Read(Doc(title), kXmpIntoTags), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    // Counts the list item markers whose value is the default language. One comes from the item
    // that says x-default and the other from the item without xml:lang, hence 2.
    std::uint32_t defaults = 0;
    for (std::uint32_t e = 0; e < tags_.count; ++e)
        defaults +=
            tags_.node[e] == static_cast<std::uint32_t>(CV_LIST_ITEM_MARKER) && tags_.value[e] == CV_LANG_ITEM_DEFAULT;
    EXPECT_EQ(defaults, 2u);

    // The file entry does not: the item without a language is refused in the xmp compartment.
    CvDbu_FreeErrorList(&errors_);
    // The same document and kind as before, so the entry used makes the difference. The refusal is
    // read from the error list, not from the result.
    ReadAsFile(Doc(title), kXmpIntoTags);
    ASSERT_EQ(errors_.count, 1) << Errors();
    EXPECT_NE(Errors().find("xml:lang attribute required inside rdf:Alt"), std::string::npos) << Errors();

    // A language that the languages list does not hold.
    CvDbu_FreeErrorList(&errors_);
    // Here the attribute is present but its code is unknown, which gives a different error from
    // the missing one above.
    Read(Doc("<dc:title><rdf:Alt><rdf:li xml:lang='zz'>Three</rdf:li></rdf:Alt></dc:title>"), kXmpIntoTags);
    ASSERT_EQ(errors_.count, 1) << Errors();
    EXPECT_NE(Errors().find("Could not match the supplied language code"), std::string::npos) << Errors();
}

TEST_F(MetadataElementsTest, SubregionOfAListItem) {
    // The attributes come in the order y1, x1, y2, x2, and the corners are stored in that order
    // too: corners[0] is 0.1 and corners[3] is 0.4.
    const std::string region =
        "<cv:subregion rectangle_y1='0.1' rectangle_x1='0.2' rectangle_y2='0.3' rectangle_x2='0.4'/>";
    ASSERT_GT(Read(Doc("<dc:subject><rdf:Bag><rdf:li>" + region + "</rdf:li></rdf:Bag></dc:subject>"), kXmpIntoTags), 0)
        << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    ASSERT_EQ(EntriesNamed(CV_SLOT_REGION), 1u);
    for (std::uint32_t e = 0; e < tags_.count; ++e)
        if (tags_.node[e] == CV_SLOT_REGION) {
            // The index of an entry is the position of the entry it belongs to. The region must
            // hang on the list item, not on the keyword dc:subject.
            EXPECT_EQ(tags_.node[tags_.index[e]], static_cast<std::uint32_t>(CV_LIST_ITEM_MARKER));
            // The value is the address of a block of doubles owned by the tag list; the fixture's
            // TearDown frees it.
            const auto *corners = reinterpret_cast<const double *>(static_cast<std::uintptr_t>(tags_.value[e]));
            EXPECT_DOUBLE_EQ(corners[0], 0.1);
            EXPECT_DOUBLE_EQ(corners[3], 0.4);
        }

    struct Case {
        std::string body;
        const char *error;
    };
    // A region may stand once in a list item and nowhere else, and its corners must be numbers.
    // The cases break this in turn: two regions in one item, a region directly in the keyword, and
    // 'a' for a corner.
    const Case bad[] = {
        {"<dc:subject><rdf:Bag><rdf:li>" + region + region + "</rdf:li></rdf:Bag></dc:subject>",
         "Unexpected cv:subregion element"},
        {"<dc:subject>" + region + "</dc:subject>", "Unexpected cv:subregion element"},
        {"<dc:subject><rdf:Bag><rdf:li><cv:subregion rectangle_y1='a' rectangle_x1='0' rectangle_y2='0' "
         "rectangle_x2='0'/></rdf:li></rdf:Bag></dc:subject>",
         "Illegal attributes"},
    };
    for (const Case &c : bad) {
        SCOPED_TRACE(c.body);
        CvDbu_FreeErrorList(&errors_);
        Read(Doc(c.body), kXmpIntoTags);
        EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
    }
}

TEST_F(MetadataElementsTest, M2gValuesFillTheCallersRecord) {
    CV_M2G_RECORD_T m2g{};
    // The root element is cv:cvmd itself, without the RDF wrapping, so Doc is not used here.
    const std::string doc = "<cv:cvmd xmlns:cv='" + kOwn +
                            "'><cv:m2g_tpr>2.5</cv:m2g_tpr><cv:m2g_ppr>12</cv:m2g_ppr>"
                            "<cv:m2g_nrows>7</cv:m2g_nrows><cv:m2g_sig>s</cv:m2g_sig></cv:cvmd>";
    // With a record passed as track, the m2g elements are consumed as its fields. That is why the
    // lookup of m2g_ppr afterwards must find no keyword.
    ASSERT_GT(Read(doc, 0x20, 0, &m2g), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    EXPECT_DOUBLE_EQ(m2g.tpr, 2.5);
    EXPECT_EQ(m2g.ppr, 12);
    EXPECT_EQ(m2g.nrows, 7);
    EXPECT_EQ(Keyword(kOwn, "m2g_ppr"), nullptr);

    // Without a record they are keywords of the own vocabulary.
    ASSERT_GT(Read(doc, 0x20), 0) << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    EXPECT_NE(Keyword(kOwn, "m2g_ppr"), nullptr);
}

TEST_F(MetadataElementsTest, BackupTextReplacesTheKeywordsValues) {
    const std::string doc = "<cv:cvmd xmlns:cv='" + kOwn + "'><cv:xcvmd_backup>a &amp; b</cv:xcvmd_backup></cv:cvmd>";
    // Done for its side effect: it brings the root of the own vocabulary into being, which the
    // lookup and the new node below need.
    ASSERT_GT(Read(doc, 0x20), 0) << Errors();
    const std::uint32_t own = CvDbs_GetRoot(kOwn.c_str());
    ASSERT_NE(own, 0u);
    const std::uint32_t backup = cvtest::MakeNode("xcvmd_backup", own, CV_NT_BUTTON);
    // Two rounds, because appending and replacing look alike after the first. With appending, the
    // keyword's list would hold two texts at the end instead of one.
    for (int round = 0; round < 2; ++round)
        ASSERT_GT(Read(doc, 0x20), 0) << Errors();
    ASSERT_EQ(media_.values.count, 1);
    EXPECT_EQ(media_.values.keys[0], backup);
    // The media record stores the list's address as a plain number under the keyword, so it is
    // cast back before use.
    const auto *list = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(media_.values.values[0]);
    ASSERT_EQ(list->count, 1);
    // The entity has been decoded exactly once: "&amp;" in the document is "&" in the stored text.
    EXPECT_STREQ(reinterpret_cast<const char *>(list->keys[0]), "a & b");
}

// The metadata tree as text: label, then the children in braces.
std::string Dump(CTreeCtrl &tree, HTREEITEM item) {
    return cvtest::TreeText(tree, item);
}

TEST_F(MetadataElementsTest, BagItemsIntoTheMetadataTree) {
    CTreeCtrl tree;
    // The reader adds its nodes below this item, so the search for the result can start from it.
    const HTREEITEM top = tree.InsertItem(reinterpret_cast<LPCWSTR>(u"image"));
    std::string doc = Doc("<rdf:Description rdf:about=''><dc:subject><rdf:Bag><rdf:li>Rome</rdf:li>"
                          "<rdf:li>Paris</rdf:li></rdf:Bag></dc:subject></rdf:Description>");
    // The target is the tree and its top item this time; the tag list handle and the media record
    // are both left empty.
    ASSERT_GT(CvDbE_ProcessXMLString(doc.data(), &tree, top, 0, kXmpIntoTree, u"doc", 0, 0, 0, &errors_, nullptr, 0, 0,
                                     0, 0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, "en", 0, nullptr, 0),
              0)
        << Errors();
    EXPECT_EQ(errors_.count, 0) << Errors();
    // Each rdf:li gives a node labelled with its value and a child holding the value alone. The
    // searched text also fixes the order, Rome before Paris, with nothing between the two items.
    EXPECT_NE(Dump(tree, top).find("{List Item=\"Rome\"{Rome} List Item=\"Paris\"{Paris}}"), std::string::npos)
        << Dump(tree, nullptr);
}

} // namespace
