// A media file's metadata into the catalogue: an XMP packet written by exiftool read into an image's tags,
// the replacement of the image's tags on a second read, the caller's texts left untouched by repairs,
// and the parse time stored with the image.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/namespaces.h"
#include "tables/image_state.h"
#include "store_fixture.h"
#include "tables/store_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cvstore::Image;

class MetadataParseTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cv_mdparse_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("APPDATA", dir_.c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
        StoreTest::SetUp();
        image_ = CvDbE_SpecifyImageFilenameA("/photos", "a.jpg", '/', 0);
        ASSERT_NE(image_, 0u);
    }
    void TearDown() override {
        CvDbu_FreeErrorList(&errors_);
        StoreTest::TearDown();
        std::filesystem::remove_all(dir_);
    }

    void Parse(std::int32_t compartment, const std::string &text, std::uint32_t low = 0, std::uint32_t high = 0) {
        const char *texts[CV_COMPARTMENT_COUNT] = {};
        texts[compartment] = text.c_str();
        CvDbE_ParseXMLToDb(texts, 0, image_, u"t.xmp", &errors_, 0, 0, 0, nullptr, 0, &status_, 0, 0, low, high, 0);
    }
    std::string Errors() const {
        std::string all;
        for (int i = 0; i < errors_.count; ++i)
            all += cvplat::Utf16ToUtf8(errors_.items[i]) + "\n";
        return all;
    }
    // The texts of the image's slots that name keyword k.
    std::vector<std::string> TextsOf(std::uint32_t k) const {
        std::vector<std::string> out;
        const ImageRecord &r = Image(image_);
        for (int s = 1; s < r.slot_count; ++s)
            if (r.slot_keywords[s] == k && r.slot_values[s] != 0 && (r.slot_values[s] & 1) == 0)
                out.emplace_back(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(r.slot_values[s])));
        return out;
    }
    int SlotsNaming(std::uint32_t k) const {
        const ImageRecord &r = Image(image_);
        int n = 0;
        for (int s = 1; s < r.slot_count; ++s)
            n += r.slot_keywords[s] == k;
        return n;
    }

    std::string dir_;
    std::uint32_t image_ = 0;
    std::int32_t status_ = -1;
    CV_ERROR_STRUCT_T errors_{};
};

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(MetadataParseTest, ExiftoolXmpSubjectsBecomeTheImagesTags) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    const std::string path = dir_ + "/t.xmp";
    const std::string command = "exiftool -q -XMP-dc:Subject+=Rome -XMP-dc:Subject+=Paris -o '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string xmp = ReadFile(path);
    ASSERT_NE(xmp.find("Paris"), std::string::npos);

    Parse(3, xmp, 0x1234, 0x5678);
    EXPECT_EQ(errors_.count, 0) << Errors();
    const std::uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
    ASSERT_NE(dc, 0u);
    const std::uint32_t subject = CvDbE_LookUpKeyword("subject", dc, CV_LOOKUP_UNDER, 3, 1);
    ASSERT_NE(subject, 0u);
    std::vector<std::string> values = TextsOf(subject);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"Paris", "Rome"}));
    EXPECT_EQ(SlotsNaming(static_cast<std::uint32_t>(CV_LIST_ITEM_MARKER)), 2);
    EXPECT_EQ(Image(image_).thumbstrip_date, 0x0000567800001234ull);
    EXPECT_EQ(status_, 0);

    // Reading again replaces the image's tags instead of adding to them.
    Parse(3, xmp);
    const int slots = Image(image_).slot_count;
    Parse(3, xmp);
    EXPECT_EQ(TextsOf(subject).size(), 2u);
    EXPECT_EQ(Image(image_).slot_count, slots);
}

// Properties written as attributes of rdf:Description, in a namespace the packet itself declares, and a
// value with an escaped character.
TEST_F(MetadataParseTest, AttributePropertiesOfANamespaceDeclaredInThePacket) {
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                            "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                            "<rdf:Description rdf:about='' xmlns:pdfx='http://ns.example.org/pdfx/1.0/'"
                            " pdfx:Owner='Smith &amp; Sons'/>"
                            "</rdf:RDF></x:xmpmeta>";
    Parse(3, xmp);
    EXPECT_EQ(errors_.count, 0) << Errors();
    const std::uint32_t root = CvDbs_GetRoot("http://ns.example.org/pdfx/1.0/");
    ASSERT_NE(root, 0u);
    // An attribute's parameter keyword takes its namespace root's compartment.
    const std::uint32_t owner =
        CvDbE_LookUpKeyword("Owner", root, CV_LOOKUP_UNDER, cvstore::Record(root)->compartment, 1);
    ASSERT_NE(owner, 0u);
    EXPECT_EQ(TextsOf(owner), (std::vector<std::string>{"Smith &amp; Sons"}));
}

TEST_F(MetadataParseTest, RepairsWorkOnACopyOfTheCallersText) {
    const std::string exif = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
                             "xmlns:exif='http://ns.example.org/exif/1.0/'>"
                             "<exif:Model>no type</exif:Model>"
                             "<exif:Make type='ascii' id='271'>Cam</exif:Make></rdf:RDF>";
    const std::string before = exif;
    Parse(2, exif);
    EXPECT_EQ(exif, before);
    ASSERT_EQ(errors_.count, 1) << Errors();
    EXPECT_NE(Errors().find("bad type attribute"), std::string::npos) << Errors();
}

TEST_F(MetadataParseTest, OwnCompartmentReadMakesTheLaterOnesSecondary) {
    const std::string own = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>";
    Parse(0, own);
    EXPECT_EQ(status_, CV_PARSE_STATUS_OWN_READ) << Errors();
}

TEST_F(MetadataParseTest, StatisticsCompartmentReplacesEarlierStatisticsEntries) {
    const std::string stat = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/stat_01_001.cvtv";
    // A list keyword, so that a value read again is added rather than replaced.
    const auto doc = [&](const char *value) {
        return "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:stat='" + stat +
               "' xmlns:dc='http://purl.org/dc/elements/1.1/'><stat:labels><rdf:Bag><rdf:li>" + value +
               "</rdf:li></rdf:Bag></stat:labels><dc:type><rdf:Bag><rdf:li>" + value +
               "</rdf:li></rdf:Bag></dc:type></rdf:RDF>";
    };
    const std::string own = doc("first");
    const std::string statistics = doc("second");
    const char *texts[CV_COMPARTMENT_COUNT] = {};
    texts[0] = own.c_str();
    texts[5] = statistics.c_str();
    CvDbE_ParseXMLToDb(texts, 0, image_, u"a.jpg", &errors_, 0, 0, 0, nullptr, 0, &status_, 0, 0, 0, 0, 0);
    EXPECT_EQ(errors_.count, 0) << Errors();
    const std::uint32_t labels = CvDbE_LookUpKeyword("labels", CvDbs_GetRoot(stat.c_str()), CV_LOOKUP_UNDER, 0, 1);
    const std::uint32_t type =
        CvDbE_LookUpKeyword("type", CvDbs_GetRoot("http://purl.org/dc/elements/1.1/"), CV_LOOKUP_UNDER, 0, 1);
    ASSERT_NE(labels, 0u);
    ASSERT_NE(type, 0u);
    EXPECT_EQ(TextsOf(labels), std::vector<std::string>{"second"});
    EXPECT_EQ(TextsOf(type), (std::vector<std::string>{"first", "second"}));
}

TEST_F(MetadataParseTest, WithoutTextsOrImage) {
    CvDbE_ParseXMLToDb(nullptr, 0, image_, u"x", &errors_, 0, 0, 0, nullptr, 0, &status_, 0, 0, 0, 0, 0);
    EXPECT_EQ(status_, 0);
    // Without an image the values read are released with the list.
    const char *texts[CV_COMPARTMENT_COUNT] = {};
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
                            "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag><rdf:li>Rome</rdf:li>"
                            "</rdf:Bag></dc:subject></rdf:RDF></x:xmpmeta>";
    texts[3] = xmp.c_str();
    CvDbE_ParseXMLToDb(texts, 0, 0, u"x", &errors_, 0, 0, 0, nullptr, 0, &status_, 0, 0, 1, 1, 0);
    EXPECT_EQ(errors_.count, 0) << Errors();
}

} // namespace
