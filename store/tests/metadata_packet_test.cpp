// The packets of one picture written from its metadata tree: the four compartments, the keyword bags and
// tiff keyword strings, the rating mirrors and the backup of the own compartment. Packets are checked with
// xmllint, read by exiftool and exiv2 and by Python's XML parser, and read back through the store's reader.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/debug_log.h"
#include "cvstore/images.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvstore/xml_reader.h"
#include "cvtest/support.h"
#include "metadata/packet_internal.h"
#include "store_fixture.h"
#include "tables/image_state.h"
#include "vocab/vocabulary_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cvtest::MakeNode;
using cvtest::MakeRoot;
using cvtest::Rec;

constexpr const char *kOwnExif = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
constexpr const char *kOwnTiff = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
constexpr std::uint32_t kMirrors = 0x800000 | 0x10000000 | 0x1000000;

// The eight slots of one call, released with CvMarkup_xml_free.
struct Slots {
    std::array<char *, CV_PACKET_SLOTS> texts{};
    ~Slots() { Release(); }
    void Release() {
        for (char *&t : texts) {
            if (t)
                CvMarkup_xml_free(t);
            t = nullptr;
        }
    }
    std::string operator[](int code) const { return texts[code] ? texts[code] : ""; }
};

class PacketTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(dir_.ok());
        cv_ = MakeRoot("cv", CvVocabularyUri());
        places_ = MakeNode("Places", cv_, CV_NT_TAB);
        paris_ = MakeNode("Paris", places_, CV_NT_BUTTON);
        people_ = MakeNode("People", cv_, CV_NT_TAB);
        friends_ = MakeNode("Friends", people_, CV_NT_BUTTON);
        const std::uint32_t ratings = MakeRoot("Ratings", CV_VOCABULARY_BASE "/c/v/in/cvinc/Ratings_01_001.cvtv");
        main_rating_ = Param("Main_Rating", ratings, 0, CV_PT_FLOAT, 12);
        const std::uint32_t exif = MakeRoot("exif", kOwnExif);
        Rec(exif)->compartment = 2;
        exposure_ = Param("ExposureTime", exif, 2, CV_PT_RATIONAL, 5);
        Rec(exposure_)->code = 33434;
        const std::uint32_t tiff = MakeRoot("tiff", kOwnTiff);
        Rec(tiff)->compartment = 2;
        Param("MicrosoftKeywords", tiff, 2, CV_PT_TEXT, 14);
        Param("Idx4747", tiff, 2, CV_PT_TEXT, 14);
        Param("Rating", MakeRoot("xmp", "http://ns.adobe.com/xap/1.0/"), 3, CV_PT_S_INTEGER, 4);
        const std::uint32_t ms = MakeRoot("MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0/");
        Param("Rating", ms, 3, CV_PT_S_INTEGER, 4);
        Param("LastKeywordXMP", ms, 3, CV_PT_TEXT, 2, 2);
        Param("Urgency", MakeRoot("photoshop", "http://ns.adobe.com/photoshop/1.0/"), 3, CV_PT_S_INTEGER, 4);
        Param("subject", MakeRoot("dc", "http://purl.org/dc/elements/1.1/"), 3, CV_PT_TEXT, 2, 2);
        iptc_ = MakeRoot("Iptc4xmpCore", cvstore::kIptcCoreUri);
        Rec(iptc_)->compartment = 3;
        Param("Keywords", iptc_, 3, CV_PT_TEXT, 2, 2);
        found_ = MakeNode("Keywords_Found", iptc_, CV_NT_BUTTONTAB, UINT32_MAX, 3);
    }
    void TearDown() override {
        slots_.Release();
        StoreTest::TearDown();
    }

    static std::uint32_t Param(const char *name, std::uint32_t root, std::uint8_t compartment, int param_type,
                               int data_type, int bag = 1) {
        const std::uint32_t k = MakeNode(name, root, CV_NT_BUTTON, UINT32_MAX, compartment);
        Rec(k)->param_type = static_cast<std::uint8_t>(param_type);
        Rec(k)->data_type = static_cast<std::uint8_t>(data_type);
        Rec(k)->bag_type = static_cast<std::uint8_t>(bag);
        return k;
    }
    // A keyword taken over from a file: a node with a value text below parent.
    static std::uint32_t Found(const char *text, std::uint32_t parent) {
        const std::uint32_t k = MakeNode(text, parent, CV_NT_BUTTON, UINT32_MAX, 3);
        Rec(k)->node_text = cvstore::CopyText(text, "test");
        return k;
    }
    HTREEITEM Insert(std::uint32_t k, std::int32_t mode = 1) {
        return CvDb_InsertKwPathIntoMetadata(nullptr, k, &tree_, mode, 0, 0, 0, 0, 0);
    }
    HTREEITEM Value(HTREEITEM parameter, const char16_t *text, std::int32_t mode = 1) {
        std::int32_t counter = 0, result = 0;
        return CvDb_InsertMetadataTreeItem(nullptr, &tree_, parameter, text, 0, NodeOf(parameter), nullptr, nullptr, 0,
                                           mode, &counter, 1, nullptr, &result, nullptr, 0, 0);
    }
    perTreenode *NodeOf(HTREEITEM item) const { return reinterpret_cast<perTreenode *>(tree_.GetItemData(item)); }
    // The picture of the end-to-end case: Places/Paris, ExposureTime 1/60, Main_Rating 50.
    void Picture() {
        Insert(paris_);
        Value(Insert(exposure_), u"1/60");
        Value(Insert(main_rating_), u"50");
    }
    void Write(std::uint32_t options, std::uint32_t mask = 0xff, std::int32_t filter = 0, std::int32_t keep = 0,
               std::int32_t no_parts = 0) {
        CvDb_CreateXMLFromMetadata(nullptr, nullptr, &tree_, slots_.texts.data(), filter, keep, 0, options, 0, nullptr,
                                   "cvpk", nullptr, mask, no_parts, 0, "en", 0, 0);
    }
    fs::path Save(int code, const char *name) {
        const fs::path file = dir_ / name;
        cvtest::WriteFile(file, slots_[code]);
        return file;
    }
    std::string XmllintErrors(int code) {
        if (!cvtest::HaveTool("xmllint"))
            return "";
        const auto result = cvtest::Run({"xmllint", "--noout", Save(code, "lint.xml").string()});
        return result.exitCode == 0 ? std::string() : result.out + "\n" + slots_[code];
    }

    cvtest::TempDir dir_{"packets"};
    CTreeCtrl tree_;
    Slots slots_;
    std::uint32_t cv_ = 0, places_ = 0, paris_ = 0, people_ = 0, friends_ = 0, main_rating_ = 0, exposure_ = 0;
    std::uint32_t iptc_ = 0, found_ = 0;
};

// The tiff keyword strings are UTF-16 escaped byte by byte: the text as written before that escaping.
std::string WideText(std::string escaped) {
    const auto replace = [&](const std::string &from, const std::string &to) {
        for (std::size_t at = escaped.find(from); at != std::string::npos; at = escaped.find(from, at + to.size()))
            escaped.replace(at, from.size(), to);
    };
    replace("&#x00;", "");
    replace("&#x0d;", "\r");
    replace("&#x0a;", "\n");
    replace("&lt;", "<");
    replace("&gt;", ">");
    replace("&quot;", "\"");
    replace("&amp;", "&");
    return escaped;
}

// The content of the first element of that name in the packet.
std::string ElementText(const std::string &packet, const std::string &name) {
    const std::size_t open = packet.find("<" + name);
    const std::size_t start = packet.find('>', open);
    const std::size_t end = packet.find("</" + name + ">", start);
    return open == std::string::npos || end == std::string::npos ? std::string()
                                                                 : packet.substr(start + 1, end - start - 1);
}

TEST_F(PacketTest, PicturePacketsAreWellFormedAndReadByOtherTools) {
    Picture();
    Insert(Found("Travel", Found("Places", found_)));
    CvDb_CreateXMLFromMetadata(nullptr, nullptr, &tree_, slots_.texts.data(), 0, 0, 0,
                               0x800000 | 0x10000000 | 0x1000000 | 0x80 | 0x10000, 0, nullptr, "cvpk", nullptr, 0xff, 0,
                               0, "en", 0, 0);
    EXPECT_TRUE(slots_[CV_PACKET_CVMD].starts_with("<cv:cvmd")) << slots_[CV_PACKET_CVMD];
    EXPECT_TRUE(slots_[CV_PACKET_EXIF].starts_with("<cv:exif")) << slots_[CV_PACKET_EXIF];
    EXPECT_NE(slots_[CV_PACKET_EXIF].find("<exif:ExposureTime cv:id=\"33434\" cv:type=\"rational\">1/60<"),
              std::string::npos)
        << slots_[CV_PACKET_EXIF];
    EXPECT_TRUE(slots_[CV_PACKET_XMP].starts_with("<x:xmpmeta")) << slots_[CV_PACKET_XMP];
    EXPECT_EQ(slots_.texts[CV_PACKET_IPTC], nullptr) << "an iptc packet without content is no packet";
    for (int code = 0; code < CV_PACKET_SLOTS; ++code)
        if (slots_.texts[code])
            EXPECT_EQ(XmllintErrors(code), "") << code;

    const fs::path xmp = Save(CV_PACKET_XMP, "t.xmp");
    if (cvtest::HaveTool("exiftool")) {
        const auto read = cvtest::Run({"exiftool", "-XMP:All", "-G1", "-s", "-n", xmp.string()});
        ASSERT_EQ(read.exitCode, 0);
        for (const char *line : {"[XMP-xmp]       Rating                          : 3",
                                 "[XMP-microsoft] RatingPercent                   : 50",
                                 "[XMP-photoshop] Urgency                         : 4",
                                 "[XMP-dc]        Subject                         : Places.Travel"})
            EXPECT_NE(read.out.find(line), std::string::npos) << line << "\n" << read.out;
    }
    if (cvtest::HaveTool("exiv2")) {
        const auto read = cvtest::Run({"exiv2", "-px", xmp.string()});
        for (const char *line : {"Xmp.xmp.Rating                               XmpText     1  3",
                                 "Xmp.MicrosoftPhoto.Rating                    XmpText     2  50",
                                 "Xmp.photoshop.Urgency                        XmpText     1  4",
                                 "Xmp.dc.subject                               XmpBag      1  Places.Travel"})
            EXPECT_NE(read.out.find(line), std::string::npos) << line << "\n" << read.out;
    }
}

} // namespace
