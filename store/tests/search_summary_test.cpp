// Search result summaries: the XML document of the matching files with their summary columns, and the
// comma-separated rows per file and per folder, checked by xmllint and Python's csv reader.
#include "cvmarkup/memory.h"
#include "cvstore/param_values.h"
#include "cvstore/search_context.h"
#include "search_fixture.h"

#include "cvtest/support.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace cvtest;

// Two namespaces: exif (its compartment) with the text parameter Make, and trips (the own compartment)
// with the text parameter city and the integer parameter rating.
class SearchSummaryTest : public SearchContextTest {
protected:
    void SetUp() override {
        SearchContextTest::SetUp();
        exif_ = MakeRoot("exif", "http://example.com/ns/exif");
        Rec(exif_)->compartment = 2;
        trips_ = MakeRoot("trips", "http://example.com/ns/trips");
        make_ = Param("Make", exif_, CV_PT_TEXT);
        city_ = Param("city", trips_, CV_PT_TEXT);
        rating_ = Param("rating", trips_, CV_PT_S_INTEGER);
        ratio_ = Param("ratio", trips_, CV_PT_RATIONAL);
    }
    uint32_t Param(const char *name, uint32_t root, uint8_t type) {
        const uint32_t k = MakeNode(name, root, CV_NT_PARAM_NODE);
        Rec(k)->param_type = type;
        cvstore::g_kw.status[k] |= CV_KS_ENABLED;
        return k;
    }
    // The listed images become the result; the keywords become the summary columns 1, 2, ...
    void Result(const std::vector<uint32_t> &images, const std::vector<uint32_t> &columns, uint32_t format,
                uint32_t naming = 0) {
        std::vector<int32_t> list(images.begin(), images.end());
        CvDbE_CraftSearchContext(list.data(), static_cast<int32_t>(list.size()), &ctx);
        for (size_t c = 0; c < columns.size(); ++c) {
            ctx->status[columns[c]] |= CV_SS_ANNOTATED;
            ctx->summary_marks[columns[c]] = static_cast<int32_t>(c + 1);
        }
        ctx->summary_mark_max = static_cast<uint32_t>(columns.size());
        ctx->summary_format = format;
        ctx->summary_naming = naming;
    }
    std::string Summary() {
        char *block = CvDbE_OutputSearchSummary(nullptr, ctx, nullptr);
        std::string text = block ? block : "";
        CvMarkupFree(block);
        return text;
    }
    // The rows Python's csv module reads from the text, as one line per row with fields joined by "|".
    std::string CsvRows(const std::string &text) {
        const std::filesystem::path file = dir_.path() / "summary.csv";
        EXPECT_TRUE(WriteFile(file, text));
        const RunResult r = cvtest::Run({"python3", "-c",
                                         "import csv,sys\n"
                                         "for row in csv.reader(open(sys.argv[1], newline='')): print('|'.join(row))",
                                         file.string()},
                                        Stderr::Join);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.out;
    }

    TempDir dir_;
    uint32_t exif_ = 0, trips_ = 0, make_ = 0, city_ = 0, rating_ = 0, ratio_ = 0;
};

TEST_F(SearchSummaryTest, XmlItemsNestColumnsByNamespaceAndPassXmllint) {
    const uint32_t both =
        ImageWith("both.jpg",
                  {{make_, 0, TextValue("Canon & Co")}, {city_, 0, TextValue("Rome")}, {city_, 0, TextValue("Oslo")}});
    const uint32_t plain = ImageWith("plain.jpg", {});
    Result({both, plain}, {make_, city_}, 3);
    const std::string xml = Summary();
    EXPECT_NE(xml.find("<item pathname='/pics/both.jpg'>\n<cv:exif xmlns:exif='http://example.com/ns/exif'>\n"
                       "    <exif:Make>Canon &amp; Co</exif:Make></cv:exif><cv:cvmd "
                       "xmlns:trips='http://example.com/ns/trips'>\n    <trips:city>Rome</trips:city></cv:cvmd>"
                       "</item>\n<item pathname='/pics/plain.jpg'>\n</item>\n</searchResult>\n"),
              std::string::npos)
        << xml;

    const std::filesystem::path file = dir_.path() / "summary.xml";
    ASSERT_TRUE(WriteFile(file, xml));
    const RunResult lint = cvtest::Run({"xmllint", "--noout", file.string()}, Stderr::Join);
    EXPECT_EQ(lint.exitCode, 0);
    EXPECT_EQ(lint.out, "") << "no namespace errors either";

    // A stream gets the same document, and no block comes back.
    FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(CvDbE_OutputSearchSummary(stream, ctx, nullptr), nullptr);
    std::string streamed(xml.size() + 16, '\0');
    std::rewind(stream);
    streamed.resize(std::fread(streamed.data(), 1, streamed.size(), stream));
    std::fclose(stream);
    EXPECT_EQ(streamed.substr(streamed.find("'>\n")), xml.substr(xml.find("'>\n")));

    // Without summary columns each file gives one empty item.
    Result({both, plain}, {}, 3);
    const std::string bare = Summary();
    EXPECT_NE(bare.find("'>\n<item pathname='/pics/both.jpg'>\n</item>\n<item pathname='/pics/plain.jpg'>\n</item>\n"
                        "</searchResult>\n"),
              std::string::npos)
        << bare;
}

TEST_F(SearchSummaryTest, CommaSeparatedRowsKeepTheirColumns) {
    const uint32_t comma = ImageWith("a,b \"x\".jpg", {{city_, 0, TextValue("Paris, France")}, {rating_, 0, 4}});
    const uint32_t lacking = ImageWith("c.jpg", {{rating_, 0, 2}});
    const uint32_t untagged = CvDbE_SpecifyImageFilenameA("/pics", "bare.jpg", '/', 0);
    Result({comma, untagged, lacking}, {city_, rating_}, 4);
    const std::string text = Summary();
    EXPECT_EQ(CsvRows(text), "/pics/a,b &quot;x&quot;.jpg|Paris, France|4\n/pics/bare.jpg||\n/pics/c.jpg||2\n") << text;

    // The name forms, with the folder and file name apart.
    Result({comma}, {city_, rating_}, 1, 5);
    EXPECT_EQ(CsvRows(Summary()), "/pics|/|a,b \"x\".jpg|trips:city='Paris, France'|trips:rating='4'\n");
    cvstore::g_kw.status[city_] &= ~CV_KS_ENABLED; // the column names its keyword only
    Result({comma}, {city_}, 4, 5);
    EXPECT_EQ(CsvRows(Summary()), "/pics|/|a,b \"x\".jpg|1\n");

    // Nothing matched: no text at all.
    Result({}, {city_}, 4);
    ctx->result_head = 0;
    EXPECT_EQ(CvDbE_OutputSearchSummary(nullptr, ctx, nullptr), nullptr);
}

TEST_F(SearchSummaryTest, FolderRowsGiveCountAndExtremesOfTheMatchingFiles) {
    std::vector<uint32_t> matching;
    const int32_t ratings[] = {5, -2, 9};
    // Rationals 2/1, 1/2 and 3/4: by quotient 1/2 is the lowest and 2/1 the highest.
    const uint64_t ratios[] = {uint64_t{2} << 32, (uint64_t{1} << 32) | 1, (uint64_t{3} << 32) | 3};
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f" + std::to_string(i) + ".jpg";
        const uint32_t image = ImageWith(
            name.c_str(),
            {{rating_, 0, i < 3 ? static_cast<uint32_t>(ratings[i]) : 100u}, {ratio_, 0, i < 3 ? ratios[i] : 0}}, "F");
        if (i < 3)
            matching.push_back(image);
    }
    Result(matching, {rating_, city_, ratio_}, 4, 6);
    const std::string text = Summary();
    EXPECT_EQ(text, "F,3,-2,,1/2\nMAX,3,9,,2/1\n");
}

} // namespace
