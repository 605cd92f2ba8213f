// The shipped default data: the generator's output is reproducible and refuses bad vocabularies, the
// vocabulary files are well-formed XML, and the catalogue of the install folder holds what a first start
// and the later lookups need.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/cvstore.h"
#include "cvtest/support.h"
#include "exif_tables.h"
#include "field_xml.h"
#include "iptc_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kBase = CV_VOCABULARY_BASE;
const std::string kCvap = kBase + "/c/v/ap/cvap/cvap_01_001.cvtv";
const std::string kIptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";

std::string Own(const char *name) {
    return kBase + "/c/v/in/cvinc/" + name + "_01_001.cvtv";
}

// The next sibling in a parent's child list; 0 after the last.
uint32_t NextSibling(uint32_t k) {
    const uint32_t next = CvDbE_Lookup_keyword_siblings(k);
    return next == k ? 0 : next;
}

std::vector<std::string> VocabularyPaths() {
    std::vector<std::string> paths;
    std::istringstream list(CV_VOCABULARY_PATHS);
    for (std::string path; std::getline(list, path, '|');)
        paths.push_back(path);
    return paths;
}

// Runs the generator; standard error joins standard output, so that the reader's report can be read.
cvtest::RunResult Generate(const fs::path &output, std::vector<std::string> vocabularies) {
    std::vector<std::string> argv{"python3", "-c",
                                  "import subprocess, sys\n"
                                  "r = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)\n"
                                  "sys.stdout.write(r.stdout.decode(errors='replace'))\n"
                                  "sys.exit(r.returncode)\n",
                                  CV_GENERATOR, output.string()};
    argv.insert(argv.end(), vocabularies.begin(), vocabularies.end());
    return cvtest::Run(argv);
}

TEST(DefaultCatalogueGenerator, TwoRunsGiveTheBytesOfTheBuiltCatalogue) {
    cvtest::TempDir dir("cvgen");
    ASSERT_EQ(Generate(dir / "a.cvbd", VocabularyPaths()).exitCode, 0);
    ASSERT_EQ(Generate(dir / "b.cvbd", VocabularyPaths()).exitCode, 0);
    const std::string a = cvtest::ReadFile(dir / "a.cvbd");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == cvtest::ReadFile(dir / "b.cvbd"));
    EXPECT_TRUE(a == cvtest::ReadFile(CV_DEFAULT_CATALOGUE));
}

TEST(DefaultCatalogueGenerator, BadVocabularyStopsWithTheReadersReportAndNoOutput) {
    cvtest::TempDir dir("cvgen");
    const std::string own = Own("cv"), ncs = Own("cvncs");
    struct Case {
        const char *what;
        std::string text;
        const char *expected;
    } const cases[] = {
        {"unclosed element",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + own + "' xmlns:cvncs='" + ncs +
             "'>\n<cv:namespace cv:prefix='broken' cv:uri='" + Own("broken") +
             "'>\n<cv:element cv:element_name='a'>\n</cv:namespace>\n</xml>\n",
         "line"},
        {"unknown prefix", "<?xml version=\"1.0\"?>\n<xml>\n<zz:namespace/>\n</xml>\n", "line 3"},
        {"text the reader skips", "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<xml/>\n", "ended at byte"},
    };
    for (const Case &c : cases) {
        const fs::path bad = dir / "bad.cvtv";
        ASSERT_TRUE(cvtest::WriteFile(bad, c.text));
        const cvtest::RunResult r = Generate(dir / "out.cvbd", {VocabularyPaths().front(), bad.string()});
        EXPECT_NE(r.exitCode, 0) << c.what;
        EXPECT_NE(r.out.find("bad.cvtv"), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << ": " << r.out;
        EXPECT_FALSE(fs::exists(dir / "out.cvbd")) << c.what;
    }
}

TEST(ShippedVocabularies, EveryFileIsWellFormedXml) {
    ASSERT_TRUE(cvtest::HaveTool("xmllint"));
    std::vector<std::string> argv{"xmllint", "--noout"};
    std::size_t files = 0;
    for (const auto &entry : fs::directory_iterator(CV_VOCABULARY_DIR))
        if (entry.path().extension() != ".md") {
            argv.push_back(entry.path().string());
            ++files;
        }
    ASSERT_EQ(files, VocabularyPaths().size()) << "every vocabulary file is read by the build";
    EXPECT_EQ(cvtest::Run(argv).exitCode, 0);
}

TEST(ShippedVocabularies, OwnFilesSpellTheVocabularyBase) {
    for (const std::string &path : VocabularyPaths()) {
        const std::string text = cvtest::ReadFile(path);
        const std::size_t at = text.find("cv:uri='");
        ASSERT_NE(at, std::string::npos) << path;
        const std::string uri = text.substr(at + 8, text.find('\'', at + 8) - at - 8);
        const bool standard = uri.find("corvane") == std::string::npos;
        EXPECT_TRUE(standard || uri.starts_with(kBase)) << path << ": " << uri;
    }
}

// The install folder's catalogue, loaded into the store in a folder without vault files.
class DefaultCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        const fs::path copy = dir_ / "CvDesk.cvbd";
        fs::copy_file(CV_DEFAULT_CATALOGUE, copy);
        load_result_ = CvDbE_LoadDataBase(0, copy.u16string().c_str(), (dir_ / "Corvane.cvsv").u16string().c_str(),
                                          &texts_, &lists_, 15);
    }
    void TearDown() override {
        CvMarkup_FreeKwAllocList(&texts_);
        CvDb_FreeAll(0, 1, 0);
    }
    static uint32_t Child(uint32_t parent, const char *name) {
        return parent ? CvDbE_LookUpKeyword(name, parent, 0, 0, 1) : 0;
    }
    static std::string Text(const char16_t *text) { return cvplat::Utf16ToUtf8(text ? text : u""); }

    cvtest::TempDir dir_{"cvdefault"};
    int32_t load_result_ = -1;
    CV_KWLIST_STRUCT_T texts_{};
    CV_KWLIST_STRUCT_T *lists_ = nullptr;
};

TEST_F(DefaultCatalogueTest, LoadsAndFindsTheRootsOfTheNamedUris) {
    ASSERT_EQ(load_result_, CV_LOAD_OK);
    for (const std::string &uri : {
             kCvap,
             Own("cv"),
             Own("cvncs"),
             Own("cvsid"),
             Own("cvsi"),
             Own("stat"),
             Own("Ratings"),
             Own("exif"),
             Own("tiff"),
             Own("id3"),
             Own("apptags"),
             Own("discoveredvocabs"),
             Own("importedvocabs"),
             Own("deprecatedvocabs"),
             Own("discoveredqualifiers"),
             Own("cvinc_sf"),
             kBase + "/c/v/in/cvinc/Out_Of_Ten_01_001.cvtvm",
             kBase + "/c/v/in/cvinc/id3_01_020.cvtv",
             kBase + "/cv/stat.cvtv",
             kBase + "/cv/cvsi.cvtv",
             kBase + "/cv/exif_01_001.cvtv",
             kBase + "/cv/tiff_01_003.cvtv",
             kBase + "/I/p/tc/IptcIIM/IptcIIM_01_001.cvtv",
             kBase + "/m/u/si/music/mp3_01_001.cvtv",
             kBase + "/q/u/al/quality/S_and_Q_01_001.cvtvq",
             std::string("http://purl.org/dc/elements/1.1/"),
             std::string("http://ns.adobe.com/xap/1.0/"),
             std::string("http://ns.adobe.com/xap/1.0/mm/"),
             std::string("http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"),
             std::string("http://ns.adobe.com/xap/1.0/sType/ResourceRef#"),
             std::string("http://ns.adobe.com/exif/1.0/"),
             std::string("http://ns.adobe.com/tiff/1.0/"),
             std::string("http://ns.adobe.com/photoshop/1.0/"),
             std::string("http://ns.adobe.com/pdf/1.3/"),
             kIptcCore,
             std::string("http://ns.microsoft.com/photo/1.0/"),
             std::string("http://ns.adobe.com/lightroom/1.0/"),
         })
        EXPECT_NE(CvDbs_GetRoot(uri.c_str()), 0u) << uri;
    // The own roots keep their names; the standard schemas of the same prefix take the next ones.
    EXPECT_STREQ(CvDbE_GetKeywordName(CvDbs_GetRoot(Own("exif").c_str())), "exif");
    EXPECT_STREQ(CvDbE_GetKeywordName(CvDbs_GetRoot(Own("tiff").c_str())), "tiff");
    EXPECT_NE(CvDbs_GetRoot("http://ns.adobe.com/exif/1.0/"), CvDbs_GetRoot(Own("exif").c_str()));
}

TEST_F(DefaultCatalogueTest, ShippedNodesAreUndatedAndHaveNoVisibleCopies) {
    ASSERT_EQ(load_result_, CV_LOAD_OK);
    std::size_t records = 0;
    std::vector<uint32_t> pending{CvDbE_Lookup_keyword_childs(0)};
    while (!pending.empty()) {
        uint32_t k = pending.back();
        pending.pop_back();
        for (; k != 0; k = NextSibling(k)) {
            if (const perTreenode *r = CvDbu_GetTS(k)) {
                ++records;
                EXPECT_EQ(r->creation_time, 0u) << CvDbE_GetKeywordName(k);
                EXPECT_EQ(r->equivalence_link, 0u) << CvDbE_GetKeywordName(k);
            }
            if (const uint32_t child = CvDbE_Lookup_keyword_childs(k))
                pending.push_back(child);
        }
    }
    EXPECT_GT(records, 1000u);
    for (const char *folder : {"discoveredvocabs", "importedvocabs", "discoveredqualifiers"}) {
        const uint32_t root = CvDbs_GetRoot(Own(folder).c_str());
        ASSERT_NE(root, 0u) << folder;
        EXPECT_EQ(CvDbE_GetFirstVisibleChild(root, 0), 0u) << folder;
    }
}

// Every row of CvTagIo's field tables has its keyword, with the same number and data type.
TEST_F(DefaultCatalogueTest, TagIoTablesMatchTheShippedKeywords) {
    ASSERT_EQ(load_result_, CV_LOAD_OK);
    const uint32_t exif = CvDbs_GetRoot(Own("exif").c_str());
    const uint32_t tiff = CvDbs_GetRoot(Own("tiff").c_str());
    const perTreenode *exposure = CvDbu_GetTS(Child(exif, "ExposureTime"));
    ASSERT_NE(exposure, nullptr);
    EXPECT_EQ(exposure->code, 33434);
    EXPECT_STREQ(CvDbu_Get_exif_param_type_names(exposure->data_type), "rational");
    EXPECT_EQ(exposure->param_type, 9);

    auto check = [&](uint32_t root, std::span<const cvtagio::FieldRow> rows, const char *table) {
        for (const cvtagio::FieldRow &row : rows) {
            const perTreenode *r = CvDbu_GetTS(Child(root, row.name));
            ASSERT_NE(r, nullptr) << table << " " << row.name;
            EXPECT_EQ(r->code, row.tag) << row.name;
            if (row.type != 0) {
                EXPECT_STREQ(CvDbu_Get_exif_param_type_names(r->data_type), cvtagio::FieldTypeName(row.type))
                    << row.name;
            }
        }
    };
    check(exif, cvtagio::ExifFieldTable(), "exif");
    check(exif, cvtagio::GpsFieldTable(), "gps");
    check(exif, cvtagio::InteropFieldTable(), "interoperability");
    check(tiff, cvtagio::TiffFieldTable(), "tiff");
    for (const char *name : {"Idx4746", "Idx4747", "Idx4749", "MicrosoftKeywords"})
        EXPECT_NE(Child(tiff, name), 0u) << name;

    const uint32_t iim = CvDbs_GetRoot((kBase + "/I/p/tc/IptcIIM/IptcIIM_01_001.cvtv").c_str());
    const uint32_t core = CvDbs_GetRoot(kIptcCore.c_str());
    for (int dataset = 0; dataset < 256; ++dataset) {
        const cvtagio::IptcRow *row = cvtagio::FindIptcRow(static_cast<std::uint8_t>(dataset));
        if (!row || !row->xmp_name)
            continue;
        const perTreenode *r = CvDbu_GetTS(Child(core, row->xmp_name));
        ASSERT_NE(r, nullptr) << row->xmp_name;
        EXPECT_EQ(r->code, dataset) << row->xmp_name;
        EXPECT_STREQ(CvDbu_Get_exif_param_type_names(r->data_type), cvtagio::IptcTypeName(row->type)) << row->xmp_name;
    }
    const perTreenode *keywords = CvDbu_GetTS(Child(iim, "Keywords"));
    ASSERT_NE(keywords, nullptr);
    EXPECT_EQ(keywords->code, 25);
    EXPECT_NE(Child(core, "Keywords_Found"), 0u);
    EXPECT_NE(Child(core, "SubjectCode_topicset"), 0u);
}

TEST_F(DefaultCatalogueTest, ApplicationVocabularyAnswersTheCatalogueLookups) {
    ASSERT_EQ(load_result_, CV_LOAD_OK);
    const uint32_t cvap = CvDbs_GetRoot(kCvap.c_str());
    ASSERT_NE(cvap, 0u);
    CvDbu_SetGlobalLanguage("en", 0);
    EXPECT_EQ(Text(CvDb_GetCVAP(14, "Messages/Panes/TabView/Title/TAP Interface")), "TAP Interface");
    const uint32_t key = CvDb_GetCVAP_KW(14, "Messages/Panes/TabView/Title/TAP Interface");
    ASSERT_NE(key, 0u);
    EXPECT_EQ(CvDbu_GetTS(key)->root, cvap);
    EXPECT_EQ(Text(CvDb_GetCVAP(3, "IDC_NEXT_BTN")), "Go to the next file");
    EXPECT_NE(Child(Child(Child(cvap, "languages"), "en"), "US"), 0u);
    EXPECT_EQ(CvDbE_LoadSchemeCombo(nullptr, "", "en"), 0);

    struct Attractor {
        int number;
        uint32_t flags;
    } const attractors[] = {
        {1, 3},        {2, 3},        {3, 3},  {4, 3},        {5, 9},       {6, 0xC009},
        {7, 0x14009},  {13, 3},       {18, 3}, {19, 0x44009}, {20, 0x2003}, {21, 3},
        {22, 0x24009}, {27, 0x24009}, {28, 9}, {29, 0x24009}, {30, 9},
    };
    const uint32_t folder = Child(cvap, "Attractors");
    ASSERT_NE(folder, 0u);
    std::vector<const perTreenode *> declared(31, nullptr);
    for (uint32_t k = CvDbE_Lookup_keyword_childs(folder); k != 0; k = NextSibling(k))
        if (const perTreenode *r = CvDbu_GetTS(k); r && r->code > 0 && r->code <= 30)
            declared[static_cast<std::size_t>(r->code)] = r;
    for (int n = 1; n <= 30; ++n)
        EXPECT_NE(declared[static_cast<std::size_t>(n)], nullptr) << n;
    for (const Attractor &a : attractors)
        if (const perTreenode *r = declared[static_cast<std::size_t>(a.number)]) {
            EXPECT_EQ(static_cast<uint32_t>(r->code2), a.flags) << a.number;
        }

    ASSERT_NE(lists_, nullptr);
    ASSERT_GT(lists_->count, 14);
    const auto *ratings = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(lists_->keys[14]);
    ASSERT_NE(ratings, nullptr);
    EXPECT_EQ(ratings->count, 2);
}

TEST_F(DefaultCatalogueTest, EveryChartListPathResolves) {
    ASSERT_EQ(load_result_, CV_LOAD_OK);
    std::ifstream in(CV_CHART_LISTS);
    ASSERT_TRUE(in);
    std::size_t paths = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '/')
            continue;
        ++paths;
        CV_KWLIST_STRUCT_T found{};
        EXPECT_EQ(CvDbE_MakePathComponents(0, line.c_str(), "test", 0, &found, 0, nullptr, 1, 0), 0) << line;
        EXPECT_GT(found.count, 0) << line;
        CvMarkup_FreeKwList(&found);
    }
    EXPECT_GT(paths, 10u);
}

} // namespace
