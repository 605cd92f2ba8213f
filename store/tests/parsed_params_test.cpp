// Special parameters: the rating merge over the rating vocabularies, four-part versions, EXIF user
// comments in their character codes, GPS time stamps written and read back, keyword sets, and the handler
// list's life through a metadata read.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/param_values.h"
#include "cvstore/parsed_params.h"
#include "cvtest/support.h"
#include "metadata/packet_internal.h"
#include "metadata/param_values_internal.h"
#include "store_fixture.h"
#include "tree_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

namespace {

using cvtest::MakeNode;
using cvtest::MakeRoot;
using cvtest::Rec;

// Serves both as the address of the cvexif root and as the namespace in the packet read back. The
// two must be the same text, or the elements would not resolve to the nodes made in SetUp.
constexpr const char *kOwnExif = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
constexpr const char *kXmpExif = "http://ns.adobe.com/exif/1.0/";

// The context of an exif packet written from a tree with the handler list.
struct ExifPacket {
    // The context keeps pointers to the prefixes and doc members and to the caller's tree and
    // handlers. The tree and handler list must therefore outlive the packet, and a copied packet
    // would still point into the original.
    ExifPacket(CTreeCtrl &tree, CV_KWLIST_STRUCT_T &handlers) {
        prefixes.owned = 1;
        context.compartment = CV_PACKET_EXIF;
        context.tree = &tree;
        context.out = &doc;
        context.quote = '"';
        context.prefixes = &prefixes;
        context.handlers = &handlers;
    }
    // doc.text stays null when no writer produced output, so it is freed only if set. It comes
    // from the XML allocator and needs that allocator's free function.
    ~ExifPacket() {
        if (doc.text)
            CvMarkup_xml_free(doc.text);
        CvMarkup_FreeKwAllocList(&prefixes);
    }
    // Takes the length from the used count instead of looking for a terminator; a packet nothing
    // was written to reads as an empty string.
    std::string Text() const { return doc.text ? std::string(doc.text, doc.used) : std::string(); }
    CV_KWLIST_STRUCT_T prefixes{};
    CV_XML_STRUCT_T doc{};
    CV_PACKET_CONTEXT_T context{};
};

// Builds the vocabularies whose parameters get special treatment. A test fills list_ with
// CvDbE_InitParsedParams, puts raw texts into handlers with Give, runs Process and reads tags_
// through Values and Count. The handler list is made in each test and not in SetUp, because some
// tests need to see the nodes before or without it.
class SpecialParamsTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        const std::uint32_t xmp = MakeRoot("xmp", "http://ns.adobe.com/xap/1.0/");
        xmp_rating_ = Param("Rating", xmp, 3, CV_PT_S_INTEGER, 4);
        const std::uint32_t ms = MakeRoot("MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0/");
        ms_rating_ = Param("Rating", ms, 3, CV_PT_S_INTEGER, 4);
        const std::uint32_t id3 = MakeRoot("id3", CV_VOCABULARY_BASE "/c/v/in/cvinc/id3_01_020.cvtv");
        popm_ = Param("POPM", id3, 4, CV_PT_S_INTEGER, 4);
        const std::uint32_t ratings = MakeRoot("Ratings", CV_VOCABULARY_BASE "/c/v/in/cvinc/Ratings_01_001.cvtv");
        main_ = Param("Main_Rating", ratings, 0, CV_PT_FLOAT, 12);
        const std::uint32_t stat = MakeRoot("stat", CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        red_flag_ = MakeNode("hasRedFlag", stat, CV_NT_BUTTON);
        // Two vocabularies carry an ExifVersion: the XMP one in compartment 3 and the own one in
        // compartment 2. They differ in data type, 2 against 7.
        exif_ = MakeRoot("exif", kXmpExif);
        Rec(exif_)->compartment = 3;
        xmp_version_ = Param("ExifVersion", exif_, 3, CV_PT_TEXT, 2);
        own_exif_ = MakeRoot("cvexif", kOwnExif);
        Rec(own_exif_)->compartment = 2;
        own_version_ = Param("ExifVersion", own_exif_, 2, CV_PT_TEXT, 7);
        comment_ = Param("UserComment", own_exif_, 2, CV_PT_TEXT, 7);
        gps_time_ = Param("GPSTimeStamp", own_exif_, 2, CV_PT_RATIONAL, 5);
        Rec(gps_time_)->code = 7;
        // Entry 0 is a placeholder, so real tags start at index 1 and an empty list has a count of
        // 1.
        CvMarkup_AugmentTags(&tags_, 0, 0, 0, 0);
    }
    // The value blocks go before the tag arrays, since they can be reached only through the
    // entries. The store itself comes down last.
    void TearDown() override {
        CvDbE_FlushParsedParams(&list_);
        cvstore::ReleaseTagValueBlocks(&tags_);
        CvMarkup_ReleaseTags(&tags_);
        StoreTest::TearDown();
    }

    // Makes a node and sets its types directly in the record. The types are stored in single
    // bytes, hence the casts.
    static std::uint32_t Param(const char *name, std::uint32_t root, std::uint8_t compartment, int param_type,
                               int data_type) {
        const std::uint32_t k = MakeNode(name, root, CV_NT_BUTTON, UINT32_MAX, compartment);
        Rec(k)->param_type = static_cast<std::uint8_t>(param_type);
        Rec(k)->data_type = static_cast<std::uint8_t>(data_type);
        Rec(k)->bag_type = 1;
        return k;
    }
    CV_SPECIAL_PARAM_T *HandlerOf(std::uint32_t k) {
        // The param_handler field holds an index into the handler list, not an address. It is
        // checked against the list's range, and null comes back for an index outside it.
        const auto at = reinterpret_cast<std::intptr_t>(Rec(k)->param_handler);
        EXPECT_TRUE(Rec(k)->display_flags & CV_DF_SPECIAL_PARAM) << cvstore::NameOf(k);
        return at >= 0 && at < list_.count ? reinterpret_cast<CV_SPECIAL_PARAM_T *>(list_.values[at]) : nullptr;
    }
    // Adds a text to the handler's collected values, in the place where a metadata read leaves
    // them. The zeroed extra byte terminates the copy, which then belongs to the handler list.
    void Give(std::uint32_t k, const std::string &text, std::uintptr_t status = 0) {
        CV_SPECIAL_PARAM_T *h = HandlerOf(k);
        ASSERT_NE(h, nullptr);
        char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "test"));
        std::memcpy(copy, text.data(), text.size());
        CvMarkup_ModifyKwList(&h->collected, reinterpret_cast<std::uintptr_t>(copy), status, CV_KW_APPEND, "test");
    }
    // With image 0 no tag list is passed, so results can go only to the tree. The default
    // arguments are the opposite case: image 1, tags and no tree.
    void Process(std::uint32_t image = 1, CTreeCtrl *tree = nullptr, std::uint32_t options = 0) {
        CvDbE_ProcessParsedParams(32, nullptr, &list_, tree, image, image ? &tags_ : nullptr, nullptr, &counter_, "en",
                                  nullptr, "en", 0, &result_, options);
    }
    // The values of k's tags as texts by its types.
    std::vector<std::string> Values(std::uint32_t k) const {
        // Each value is turned into text by the node's current types, so a float rating of 50
        // reads "50.000000".
        std::vector<std::string> out;
        for (std::uint32_t e = 1; e < tags_.count; ++e)
            if (tags_.node[e] == k) {
                char text[128] = {};
                CvDbu_MakeParamToString(Rec(k)->param_type, Rec(k)->data_type, tags_.value[e], text, sizeof text);
                out.emplace_back(text);
            }
        return out;
    }
    int Count(std::uint32_t k) const {
        int n = 0;
        for (std::uint32_t e = 1; e < tags_.count; ++e)
            n += tags_.node[e] == k;
        return n;
    }

    std::uint32_t xmp_rating_ = 0, ms_rating_ = 0, popm_ = 0, main_ = 0, red_flag_ = 0;
    std::uint32_t exif_ = 0, own_exif_ = 0, xmp_version_ = 0, own_version_ = 0, comment_ = 0, gps_time_ = 0;
    CV_KWLIST_STRUCT_T list_{};
    CV_TAGS_T tags_{};
    std::int32_t counter_ = 0;
    std::uint32_t result_ = 0;
};

TEST_F(SpecialParamsTest, RatingsMergeIntoTheMainRating) {
    struct Row {
        std::vector<std::pair<int, std::string>> given; // 0 xmp stars, 1 ms percent, 4 POPM, 7 main
        const char *main;
        bool red_flag;
    };
    // Three stars give 50. Three stars against 99 percent disagree, so the red flag is raised and
    // the merged value is left unchecked. A POPM of 17 is the bottom of the scale, 0. A main
    // rating of 70 wins over four stars and raises no flag.
    const Row rows[] = {
        {{{0, "3"}}, "50.000000", false},
        {{{0, "3"}, {1, "99"}}, nullptr, true},
        {{{4, "17"}}, "0.000000", false},
        {{{7, "70"}, {0, "4"}}, "70.000000", false},
    };
    for (const Row &row : rows) {
        // A fresh handler list for each row keeps the texts of the row before from being merged
        // in. Setting the count to 1 drops the old tags but keeps the placeholder.
        CvDbE_FlushParsedParams(&list_);
        CvDbE_InitParsedParams(&list_, "test");
        tags_.count = 1;
        for (const auto &[index, text] : row.given)
            Give(cvstore::CvDb_RatingKeyword(index), text);
        Process();
        const std::vector<std::string> main = Values(main_);
        // However many ratings were given, one main tag comes out. The source rating must not
        // appear as a tag of its own, which the XMP count below checks.
        ASSERT_EQ(main.size(), 1u) << row.given[0].second;
        if (row.main) {
            EXPECT_EQ(main[0], row.main);
        }
        EXPECT_EQ(Count(red_flag_), row.red_flag ? 1 : 0) << row.given[0].second;
        EXPECT_EQ(Count(xmp_rating_), 0);
        // Has to run before the next row resets the count, as the blocks could no longer be found
        // through the entries after that.
        cvstore::ReleaseTagValueBlocks(&tags_);
    }
    EXPECT_TRUE(Rec(main_)->node_flags & CV_NF_UNIQUE);
    // Indexes past the last rating keyword give 0, not a read beyond the table.
    EXPECT_EQ(cvstore::CvDb_RatingKeyword(8), 0u);
}

TEST_F(SpecialParamsTest, WithATreeTheMainRatingItemHoldsTheValue) {
    CvDbE_InitParsedParams(&list_, "test");
    Give(xmp_rating_, "3");
    CTreeCtrl tree;
    // Image 0 means there are no tags, so the merged rating can be seen only as the text of a tree
    // item.
    Process(0, &tree);
    const std::string text = cvtest::TreeText(tree, nullptr);
    EXPECT_NE(text.find("50.000000"), std::string::npos) << text;
}

TEST_F(SpecialParamsTest, FourVersionTextsComposeOneVersion) {
    struct Row {
        std::vector<std::string> texts;
        const char *version;
    };
    // Parts may be character codes or the digits themselves: 48, 50, 50, 48 are the codes of
    // "0220", while 2, 2, 0, 0 read directly as "2200". Three parts make no version, so neither an
    // output nor a tag appears.
    const Row rows[] = {{{"48", "50", "50", "48"}, "0220"}, {{"2", "2", "0", "0"}, "2200"}, {{"2", "2", "0"}, nullptr}};
    for (const Row &row : rows) {
        CvDbE_FlushParsedParams(&list_);
        CvDbE_InitParsedParams(&list_, "test");
        tags_.count = 1;
        for (const std::string &t : row.texts)
            Give(xmp_version_, t);
        Process();
        CV_SPECIAL_PARAM_T *h = HandlerOf(xmp_version_);
        ASSERT_NE(h, nullptr);
        if (!row.version) {
            EXPECT_EQ(h->output.count, 0);
            EXPECT_EQ(Count(xmp_version_), 0);
            continue;
        }
        ASSERT_EQ(h->output.count, 1);
        EXPECT_STREQ(reinterpret_cast<const char *>(h->output.keys[0]), row.version);
        // A single-valued target takes the version as its own tag.
        const std::vector<std::string> values = Values(xmp_version_);
        EXPECT_NE(std::find(values.begin(), values.end(), row.version), values.end());
        cvstore::ReleaseTagValueBlocks(&tags_);
    }
    EXPECT_EQ(Rec(own_version_)->param_type, CV_PT_TEXT);
    EXPECT_EQ(Rec(own_version_)->data_type, 7);
}

TEST_F(SpecialParamsTest, UserCommentsDecodeByTheirCharacterCode) {
    // The Japanese bytes are produced by Python's cp932 codec, an encoder independent of the
    // decoder under test.
    const auto japanese = cvtest::RunPython("import sys; sys.stdout.buffer.write('写真'.encode('cp932'))");
    ASSERT_EQ(japanese.exitCode, 0);
    // Stored texts are escaped: the NULs of the code field are character references.
    const std::string nul = "&#x00;";
    struct Row {
        std::string stored;
        const char *text;
    };
    // The code field is 8 characters wide once the references are resolved: ASCII plus three NULs,
    // JIS plus five, UNICODE plus one space, XYZ plus five. The comment text starts right after
    // it.
    const Row rows[] = {
        {"ASCII" + nul + nul + nul + "Hello", "Hello"},
        {"JIS" + nul + nul + nul + nul + nul + japanese.out, "写真"},
        {"UNICODE Caf\xC3\xA9", "Caf&#233;"},
        {"XYZ" + nul + nul + nul + nul + nul + "lost", nullptr},
    };
    CvDbE_InitParsedParams(&list_, "test");
    for (const Row &row : rows)
        Give(comment_, row.stored);
    Process();
    // All four comments went to one handler, so its output shows both the order of the decoded
    // texts and the gap left by the unknown code.
    CV_SPECIAL_PARAM_T *h = HandlerOf(comment_);
    ASSERT_NE(h, nullptr);
    std::vector<std::string> decoded;
    for (int i = 0; i < h->output.count; ++i)
        decoded.push_back(cvstore::Normalised(reinterpret_cast<const char *>(h->output.keys[i])));
    // The comment with an unknown code gives nothing, and never the text of the one before it.
    EXPECT_EQ(decoded, (std::vector<std::string>{"Hello", "写真", "Café"}));
    // One list item for each decoded comment: four went in, three come out.
    EXPECT_EQ(Count(static_cast<std::uint32_t>(CV_SLOT_LIST_ITEM)), 3);
}

TEST_F(SpecialParamsTest, VersionsAreWrittenAsSequencesOfTheirBytes) {
    CvDbE_InitParsedParams(&list_, "test");
    CTreeCtrl tree;
    const HTREEITEM version = tree.InsertItem(u"ExifVersion");
    // "0220" has four characters and is written. "02200" has five and must be passed over, so the
    // output has a single version element.
    tree.InsertItem(u"0220", version);
    tree.InsertItem(u"02200", version);
    ExifPacket packet(tree, list_);
    CV_PACKET_CONTEXT_T &context = packet.context;
    // The writers take the handler's index in the list, which is what the record's param_handler
    // field holds.
    const auto position = [](std::uint32_t k) {
        return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(Rec(k)->param_handler));
    };
    Rec(own_version_)->code = 36864;
    EXPECT_EQ(cvstore::CvDb_WriteVersion(&context, position(own_version_), version, 0), 1);
    const std::string text = packet.Text();
    // The id is the code set on the record just above, and the count is the number of bytes. Each
    // character is written as its decimal code, so "0220" becomes 48, 50, 50, 48.
    EXPECT_NE(text.find("<cvexif:ExifVersion cv:id=\"36864\" cv:type=\"undefined\" cv:count=\"4\"><rdf:Seq>"
                        "<rdf:li>48</rdf:li><rdf:li>50</rdf:li><rdf:li>50</rdf:li><rdf:li>48</rdf:li></rdf:Seq>"
                        "</cvexif:ExifVersion>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("02200"), std::string::npos);
    // The byte sequence belongs to the EXIF packet. For XMP the writer returns 0, which tells the
    // caller that it did not handle the item.
    context.compartment = CV_PACKET_XMP;
    EXPECT_EQ(cvstore::CvDb_WriteVersion(&context, position(own_version_), version, 0), 0);
}

TEST_F(SpecialParamsTest, UserCommentWritesItsDecodedTextElseLeavesTheFilesOwnValueToTheWalk) {
    CvDbE_InitParsedParams(&list_, "test");
    Rec(comment_)->code = 37510;
    const auto at = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(Rec(comment_)->param_handler));
    struct Row {
        bool decoded;
        std::int32_t handled;
        const char *written; // "" when nothing is
    };
    // A return of 1 goes with written text. A return of 0 must come with an empty packet,
    // otherwise the general walk that takes over would add a second copy of the element.
    for (const Row &row : {Row{true, 1, ">UNICODE Hello</"}, Row{false, 0, ""}}) {
        SCOPED_TRACE(row.decoded);
        CTreeCtrl tree;
        const HTREEITEM comment = tree.InsertItem(u"User Comment");
        if (row.decoded) {
            // The shape of a decoded comment: a language item directly below the parameter, with
            // the text as its child.
            const HTREEITEM li =
                tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"x-default", 0, 0, 0, 0, 7, comment, TVI_LAST);
            tree.InsertItem(u"Hello", li);
        } else {
            // As a file's comment is read: its vocabulary's path below, the raw value at the end.
            const HTREEITEM fields = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"EXIF fields", 0, 0, 0, 0,
                                                     reinterpret_cast<LPARAM>(Rec(own_exif_)), comment, TVI_LAST);
            // Here the parameter's child is the "EXIF fields" item, and the raw text with its code
            // field still in front lies two levels further down. The writer must not take that for
            // decoded text.
            tree.InsertItem(u"ASCII&#x00;&#x00;&#x00;xyz1", tree.InsertItem(u"User Comment", fields));
        }
        ExifPacket packet(tree, list_);
        EXPECT_EQ(cvstore::CvDb_WriteUserComment(&packet.context, at, comment, 0), row.handled);
        const std::string text = packet.Text();
        if (*row.written)
            EXPECT_NE(text.find(row.written), std::string::npos) << text;
        else
            EXPECT_EQ(text, "");
    }
}

TEST_F(SpecialParamsTest, GpsTimeStampRoundTripsThroughTheExifPacket) {
    CvDbE_InitParsedParams(&list_, "test");
    CTreeCtrl tree;
    const HTREEITEM stamp = tree.InsertItem(u"GPSTimeStamp");
    // Each part hangs below an item with an empty text, the way the members of a sequence appear
    // in the tree. The writer has to go one level deeper to reach the fraction.
    for (const char16_t *part : {u"10/1", u"30/1", u"15/1"})
        tree.InsertItem(part, tree.InsertItem(u"", stamp));
    ExifPacket packet(tree, list_);
    CV_PACKET_CONTEXT_T &context = packet.context;
    const auto at = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(Rec(gps_time_)->param_handler));
    EXPECT_EQ(cvstore::CvDb_WriteGpsTimeStamp(&context, at, stamp, 0), 1);
    const std::string element = packet.Text();
    EXPECT_NE(element.find("cv:count=\"3\"><rdf:Seq><rdf:li>10/1</rdf:li><rdf:li>30/1</rdf:li>"), std::string::npos)
        << element;
    // The list has done its work for the writer; the parse below is not given it.
    CvDbE_FlushParsedParams(&list_);

    const std::uint32_t image = CvDbE_SpecifyImageFilenameA("/photos", "g.jpg", '/', 0);
    ASSERT_NE(image, 0u);
    // The writer produced a bare element, so the wrapper declares the rdf, cv and cvexif prefixes
    // it uses. Without them the text would not be well-formed namespaced XML.
    const std::string rdf = std::string("<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
                                        "xmlns:cv='http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv' "
                                        "xmlns:cvexif='") +
                            kOwnExif + "'>" + element + "</rdf:RDF>";
    // One text pointer per compartment, with null for those that are absent. Only the EXIF entry
    // is set here.
    const char *texts[CV_COMPARTMENT_COUNT] = {};
    texts[CV_PACKET_EXIF] = rdf.c_str();
    CV_ERROR_STRUCT_T errors{};
    std::int32_t status = 0;
    CvDbE_ParseXMLToDb(texts, 0, image, u"g.jpg", &errors, 0, 0, 0, nullptr, 0, &status, 0, 0, 0, 0, 0);
    EXPECT_EQ(errors.count, 0);
    CvDbu_FreeErrorList(&errors);
    const ImageRecord &r = cvstore::Image(image);
    std::vector<std::string> parts;
    // Slot 0 is the placeholder. Slots of the keyword with a zero value carry no fraction and are
    // skipped.
    for (int s = 1; s < r.slot_count; ++s)
        if (r.slot_keywords()[s] == gps_time_ && r.slot_values()[s] != 0) {
            char text[64] = {};
            CvDbu_MakeParamToString(CV_PT_RATIONAL, 5, r.slot_values()[s], text, sizeof text);
            parts.emplace_back(text);
        }
    // Hours, minutes and seconds must come back in slot order and still as fractions: 10/1 must
    // not be shortened to 10.
    EXPECT_EQ(parts, (std::vector<std::string>{"10/1", "30/1", "15/1"}));
}

TEST_F(SpecialParamsTest, KeywordSetsWaitForTheOwnCompartment) {
    const std::uint32_t dc = MakeRoot("dc", "http://purl.org/dc/elements/1.1/");
    const std::uint32_t subject = Param("subject", dc, 0, CV_PT_TEXT, 2);
    // Without the attractors the bags are read as plain values.
    CvDbE_InitParsedParams(&list_, "test");
    EXPECT_FALSE(Rec(subject)->display_flags & CV_DF_SPECIAL_PARAM);
    CvDbE_FlushParsedParams(&list_);
    // The attractors under which harvested paths and plain keywords go.
    const std::uint32_t personal = MakeRoot("personal", "http://ns.example.org/personal/1.0/");
    // The handler for keyword bags depends on these lists having a target node, so they are filled
    // before the handler list is made again.
    CvDbE_GetAttractorList(13)->keyword = MakeNode("paths", personal, CV_NT_TAB);
    CvDbE_GetAttractorList(1)->keyword = MakeNode("plain", personal, CV_NT_TAB);
    CvDbE_InitParsedParams(&list_, "test");
    Give(subject, "Europe|France");
    // With the own compartment marked as read and option 0x8000 passed, the keyword set is held
    // back: the count of 1 is the placeholder alone.
    result_ = CV_SPECIAL_RESULT_OWN_READ;
    Process(1, nullptr, 0x8000);
    EXPECT_EQ(tags_.count, 1u);
    // The same path is given again, and this time processed without the option. Now it must
    // produce at least one tag.
    Give(subject, "Europe|France");
    Process(1, nullptr, 0);
    EXPECT_GT(tags_.count, 1u);
}

TEST_F(SpecialParamsTest, AListRunsAndFreesCleanly) {
    // Without a list to fill, the call must not mark the nodes either; a mark would point to a
    // handler that does not exist.
    CvDbE_InitParsedParams(nullptr, "xmlm");
    EXPECT_EQ(Rec(xmp_rating_)->display_flags & CV_DF_SPECIAL_PARAM, 0u);
    CvDbE_InitParsedParams(&list_, "xmlm");
    EXPECT_GT(list_.count, 0);
    // A mix of a usable rating, a comment and a version with one part out of four. Flushing
    // afterwards must release handlers that produced output as well as one that produced none.
    Give(xmp_rating_, "5");
    Give(comment_, "ASCII&#x00;&#x00;&#x00;x");
    Give(xmp_version_, "1");
    Process();
    CvDbE_FlushParsedParams(&list_);
    EXPECT_EQ(list_.count, 0);
    // The marks stay in the node records; a second list reuses them.
    EXPECT_TRUE(Rec(xmp_rating_)->display_flags & CV_DF_SPECIAL_PARAM);
    // The marks are still set from the first list, and the index in the record must again lead to
    // a handler in the new one.
    CvDbE_InitParsedParams(&list_, "xmlm");
    EXPECT_NE(HandlerOf(xmp_rating_), nullptr);
}

TEST_F(SpecialParamsTest, AnXmpRatingReadsAsTheMainRating) {
    const std::uint32_t image = CvDbE_SpecifyImageFilenameA("/photos", "r.jpg", '/', 0);
    ASSERT_NE(image, 0u);
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                            "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                            "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
                            "<xmp:Rating>3</xmp:Rating></rdf:Description></rdf:RDF></x:xmpmeta>";
    // Only the XMP entry is filled, so the main rating can have come from nowhere but xmp:Rating.
    const char *texts[CV_COMPARTMENT_COUNT] = {};
    texts[CV_PACKET_XMP] = xmp.c_str();
    CV_ERROR_STRUCT_T errors{};
    std::int32_t status = 0;
    CvDbE_ParseXMLToDb(texts, 0, image, u"r.jpg", &errors, 0, 0, 0, nullptr, 0, &status, 0, 0, 0, 0, 0);
    EXPECT_EQ(errors.count, 0);
    CvDbu_FreeErrorList(&errors);
    const ImageRecord &r = cvstore::Image(image);
    std::vector<std::string> main;
    int xmp_tags = 0;
    for (int s = 1; s < r.slot_count; ++s) {
        // Counts slots that still carry the source keyword. None may remain, since the merge
        // replaces the star rating with the main one.
        xmp_tags += r.slot_keywords()[s] == xmp_rating_;
        if (r.slot_keywords()[s] == main_) {
            char text[64] = {};
            CvDbu_MakeParamToString(CV_PT_FLOAT, 12, r.slot_values()[s], text, sizeof text);
            main.emplace_back(text);
        }
    }
    EXPECT_EQ(main, (std::vector<std::string>{"50.000000"}));
    EXPECT_EQ(xmp_tags, 0);
    // The image record keeps the merged rating as a number of its own beside the slot, and the two
    // must agree: 3 stars give 50 in both.
    EXPECT_DOUBLE_EQ(r.rating, 50.0);
}

} // namespace
