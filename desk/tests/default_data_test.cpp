// The shipped default data: the generator's output is reproducible and refuses bad vocabularies, the
// vocabulary files are well-formed XML, and the catalogue of the install folder holds what a first start
// and the later lookups need.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/cvstore.h"
#include "cvtagio/cvtagio.h"
#include "cvtest/support.h"
#include "exif_tables.h"
#include "field_xml.h"
#include "iptc_tables.h"
#include "makernote_fixture.h"
#include "makernotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build passes the base in, and the tests form the vocabulary addresses from it, so a changed
// base needs no edit here.
const std::string kBase = CV_VOCABULARY_BASE;
const std::string kCvap = kBase + "/c/v/ap/cvap/cvap_01_001.cvtv";
const std::string kIptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";

// Own("exif") gives kBase followed by /c/v/in/cvinc/exif_01_001.cvtv. Vocabularies with another
// number, folder or extension are spelled out where they are used.
std::string Own(const char *name) {
    return kBase + "/c/v/in/cvinc/" + name + "_01_001.cvtv";
}

// The next sibling in a parent's child list; 0 after the last.
uint32_t NextSibling(uint32_t k) {
    // The store answers the last sibling with itself. Turning that into 0 is what ends the loops
    // over child lists; without it they would run forever.
    const uint32_t next = CvDbE_Lookup_keyword_siblings(k);
    return next == k ? 0 : next;
}

// Every keyword of the store, found by walking each child list from the top.
std::set<uint32_t> AllKeywords() {
    std::set<uint32_t> all;
    // The list holds the first child of each list still to be walked. An empty store starts it
    // with 0, which the inner loop passes over at once.
    std::vector<uint32_t> pending{CvDbE_Lookup_keyword_childs(0)};
    while (!pending.empty()) {
        uint32_t k = pending.back();
        pending.pop_back();
        for (; k != 0; k = NextSibling(k)) {
            all.insert(k);
            // A keyword's children are put aside for later instead of being walked by recursion,
            // so a deep tree does not use up the call stack.
            if (const uint32_t child = CvDbE_Lookup_keyword_childs(k))
                pending.push_back(child);
        }
    }
    return all;
}

std::size_t RootCount() {
    std::size_t n = 0;
    // Keyword 0 is the top of the tree, so its children are the roots. The count is taken before
    // and after a read to show that no new vocabulary appeared.
    for (uint32_t k = CvDbE_Lookup_keyword_childs(0); k != 0; k = NextSibling(k))
        ++n;
    return n;
}

// The build joins the paths with a vertical bar. Their order is kept, and it is the order in which
// the generator receives them.
std::vector<std::string> VocabularyPaths() {
    std::vector<std::string> paths;
    std::istringstream list(CV_VOCABULARY_PATHS);
    for (std::string path; std::getline(list, path, '|');)
        paths.push_back(path);
    return paths;
}

// Runs the generator; standard error joins standard output, so that the reader's report can be read.
cvtest::RunResult Generate(const fs::path &output, std::vector<std::string> vocabularies) {
    // Under python3 -c, sys.argv[0] is "-c", so sys.argv[1:] is the generator, the output path and
    // the vocabularies appended below. The exit code is handed on, and undecodable bytes are
    // replaced so that they cannot fail the wrapper.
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
    // Without this check, two empty files would pass as equal.
    ASSERT_FALSE(a.empty());
    // The comparison sits inside EXPECT_TRUE so that a difference does not print two whole binary
    // files.
    EXPECT_TRUE(a == cvtest::ReadFile(dir / "b.cvbd"));
    EXPECT_TRUE(a == cvtest::ReadFile(CV_DEFAULT_CATALOGUE));
}

TEST(ProgramIcon, TwoDrawingsGiveTheBytesOfTheInstalledIcon) {
    cvtest::TempDir dir("cvicon");
    for (const char *name : {"a.png", "b.png"})
        ASSERT_EQ(cvtest::Run({CV_ICON_GENERATOR, (dir / name).string()}).exitCode, 0) << name;
    const std::string a = cvtest::ReadFile(dir / "a.png");
    EXPECT_TRUE(a == cvtest::ReadFile(dir / "b.png"));
    // Equality with the installed file ties the drawing program to what is shipped: a change to
    // the drawing shows up here until the icon is built again.
    EXPECT_TRUE(a == cvtest::ReadFile(CV_PROGRAM_ICON));
    const auto check = cvtest::Run({"pngcheck", CV_PROGRAM_ICON}, cvtest::Stderr::Join);
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_EQ(cvtest::Run({"identify", "-format", "%wx%h %[channels]", CV_PROGRAM_ICON}).out, "256x256 srgba");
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
        // A good vocabulary comes first, so the failure strikes after the generator has already
        // accepted input; even then no output file may be left. The bad file is overwritten for
        // each case.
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
    // Notes with the extension .md are passed over; the other files go to one xmllint call, whose
    // exit code then speaks for all of them.
    for (const auto &entry : fs::directory_iterator(CV_VOCABULARY_DIR))
        if (entry.path().extension() != ".md") {
            argv.push_back(entry.path().string());
            ++files;
        }
    // Comparing the counts catches a vocabulary that was put into the folder but not into the
    // build's list, or the reverse.
    ASSERT_EQ(files, VocabularyPaths().size()) << "every vocabulary file is read by the build";
    EXPECT_EQ(cvtest::Run(argv).exitCode, 0);
}

TEST(ShippedVocabularies, OwnFilesSpellTheVocabularyBase) {
    for (const std::string &path : VocabularyPaths()) {
        const std::string text = cvtest::ReadFile(path);
        // The first such attribute in the text is taken as the file's own address, so it has to
        // come before other uses of cv:uri.
        const std::size_t at = text.find("cv:uri='");
        ASSERT_NE(at, std::string::npos) << path;
        // The search text is 8 characters long. Found at 100 with the closing quote at 150, the
        // address starts at 108 and has 150 - 100 - 8 = 42 characters.
        const std::string uri = text.substr(at + 8, text.find('\'', at + 8) - at - 8);
        // An address without the program's name counts as one of a published standard and passes
        // as it is; the others have to begin with the base.
        const bool standard = uri.find("corvane") == std::string::npos;
        EXPECT_TRUE(standard || uri.starts_with(kBase)) << path << ": " << uri;
    }
}

// The install folder's catalogue, loaded into the store in a folder without vault files.
class DefaultCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is global and may still hold what an earlier test loaded, so it is emptied and
        // set up again before loading.
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        // A copy is loaded, so the built catalogue stays as it was and the folder contains no
        // vault file; the vault path passed below names a file that does not exist.
        const fs::path copy = dir_ / "CvDesk.cvbd";
        fs::copy_file(CV_DEFAULT_CATALOGUE, copy);
        // The result is kept instead of checked here; each test asserts it first, because the
        // lookups mean nothing after a failed load.
        load_result_ = CvDbE_LoadDataBase(0, copy.u16string().c_str(), (dir_ / "Corvane.cvsv").u16string().c_str(),
                                          &texts_, &lists_, 15);
    }
    void TearDown() override {
        CvMarkup_FreeKwAllocList(&texts_);
        CvDb_FreeAll(0, 1, 0);
    }
    // A parent of 0 gives 0 and is not passed on, because 0 stands for the top of the tree when
    // children are walked. Calls can therefore be nested, and one missing step makes the whole
    // chain 0.
    static uint32_t Child(uint32_t parent, const char *name) {
        return parent ? CvDbE_LookUpKeyword(name, parent, 0, 0, 1) : 0;
    }
    // A null result becomes an empty string, so a failed lookup shows as a text that differs and
    // does not crash the test.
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
             std::string("http://www.w3.org/1999/02/22-rdf-syntax-ns#"),
             std::string("adobe:ns:meta/"),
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
    // Two roots share the prefix exif, so code that needs one of them has to ask by address and
    // not by name.
    EXPECT_NE(CvDbs_GetRoot("http://ns.adobe.com/exif/1.0/"), CvDbs_GetRoot(Own("exif").c_str()));
}

TEST_F(DefaultCatalogueTest, ShippedNodesAreUndatedAndHaveNoVisibleCopies) {
    ASSERT_EQ(load_result_, CV_LOAD_OK);
    std::size_t records = 0;
    for (const uint32_t k : AllKeywords())
        if (const perTreenode *r = CvDbu_GetTS(k)) {
            ++records;
            EXPECT_EQ(r->creation_time, 0u) << CvDbE_GetKeywordName(k);
            EXPECT_EQ(r->equivalence_link, 0u) << CvDbE_GetKeywordName(k);
        }
    // The loop above would pass on an empty store, so this lower bound proves that it had records
    // to look at.
    EXPECT_GT(records, 1000u);
    // These folders receive vocabularies and qualifiers met while reading files, so a new
    // catalogue has to start with nothing visible in them.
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
    // One field is checked by hand before the tables: 33434 is 0x829A, the EXIF number of the
    // exposure time, stored as a rational.
    const perTreenode *exposure = CvDbu_GetTS(Child(exif, "ExposureTime"));
    ASSERT_NE(exposure, nullptr);
    EXPECT_EQ(exposure->code, 33434);
    EXPECT_STREQ(CvDbu_Get_exif_param_type_names(exposure->data_type), "rational");
    EXPECT_EQ(exposure->param_type, 9);

    // Looks up each row's name under the root and compares the tag number and the type name. The
    // ASSERT leaves just this lambda, so one missing keyword ends its own table while the tables
    // after it are still checked.
    auto check = [&](uint32_t root, std::span<const cvtagio::FieldRow> rows, const char *table) {
        for (const cvtagio::FieldRow &row : rows) {
            const perTreenode *r = CvDbu_GetTS(Child(root, row.name));
            ASSERT_NE(r, nullptr) << table << " " << row.name;
            EXPECT_EQ(r->code, row.tag) << row.name;
            // The maker note is the container of the makers' modules, not a value of its own; files carry
            // ReferenceBlackWhite as the rationals of TIFF 6.0, which the field writer keeps.
            if (row.type != 0 && row.tag != 0x927C && std::string_view(row.name) != "ReferenceBlackWhite") {
                EXPECT_STREQ(CvDbu_Get_exif_param_type_names(r->data_type), cvtagio::FieldTypeName(row.type))
                    << row.name;
            }
        }
    };
    // The main, GPS and interoperability tables share the exif root although a picture keeps them
    // in separate directories, so their field names have to be distinct under that root.
    check(exif, cvtagio::ExifFieldTable(), "exif");
    check(exif, cvtagio::GpsFieldTable(), "gps");
    check(exif, cvtagio::InteropFieldTable(), "interoperability");
    check(tiff, cvtagio::TiffFieldTable(), "tiff");
    for (const char *name : {"Idx4746", "Idx4747", "Idx4749", "MicrosoftKeywords"})
        EXPECT_NE(Child(tiff, name), 0u) << name;

    const uint32_t iim = CvDbs_GetRoot((kBase + "/I/p/tc/IptcIIM/IptcIIM_01_001.cvtv").c_str());
    const uint32_t core = CvDbs_GetRoot(kIptcCore.c_str());
    // The data set number is one byte, so 0 to 255 covers all of them. The counter is an int
    // because an 8-bit one would wrap to 0 and never reach 256.
    for (int dataset = 0; dataset < 256; ++dataset) {
        const cvtagio::IptcRow *row = cvtagio::FindIptcRow(static_cast<std::uint8_t>(dataset));
        // Numbers without a row, or without an XMP name, have no name to look up under this root.
        if (!row || !row->xmp_name)
            continue;
        const perTreenode *r = CvDbu_GetTS(Child(core, row->xmp_name));
        ASSERT_NE(r, nullptr) << row->xmp_name;
        EXPECT_EQ(r->code, dataset) << row->xmp_name;
        EXPECT_STREQ(CvDbu_Get_exif_param_type_names(r->data_type), cvtagio::IptcTypeName(row->type)) << row->xmp_name;
    }
    // Keywords is looked up here under the IIM root, apart from the IPTC Core names checked in the
    // loop; its number there is 25 as well.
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
    // The texts depend on the language, so it is set before the first one is asked for.
    CvDbu_SetGlobalLanguage("en", 0);
    EXPECT_EQ(Text(CvDb_GetCVAP(14, "Messages/Panes/TabView/Title/TAP Interface")), "TAP Interface");
    // The same path is resolved to its keyword and not its text. The root check makes sure that
    // the answer comes from the application vocabulary and not from a like-named keyword
    // elsewhere.
    const uint32_t key = CvDb_GetCVAP_KW(14, "Messages/Panes/TabView/Title/TAP Interface");
    ASSERT_NE(key, 0u);
    EXPECT_EQ(CvDbu_GetTS(key)->root, cvap);
    EXPECT_EQ(Text(CvDb_GetCVAP(3, "IDC_NEXT_BTN")), "Go to the next file");
    EXPECT_NE(Child(Child(Child(cvap, "languages"), "en"), "US"), 0u);
    EXPECT_EQ(CvDbE_LoadSchemeCombo(nullptr, "", "en"), 0);

    // The flags a number has to carry. Numbers from 1 to 30 that are not in this table need a
    // declaration, but their flags are left open.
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
    // There are 31 places so that a number serves as its own index; place 0 stays unused. Keywords
    // numbered outside 1 to 30 are passed over, and if a number is declared twice the later one
    // counts.
    std::vector<const perTreenode *> declared(31, nullptr);
    for (uint32_t k = CvDbE_Lookup_keyword_childs(folder); k != 0; k = NextSibling(k))
        if (const perTreenode *r = CvDbu_GetTS(k); r && r->code > 0 && r->code <= 30)
            declared[static_cast<std::size_t>(r->code)] = r;
    for (int n = 1; n <= 30; ++n)
        EXPECT_NE(declared[static_cast<std::size_t>(n)], nullptr) << n;
    for (const Attractor &a : attractors)
        if (const perTreenode *r = declared[static_cast<std::size_t>(a.number)]) {
            // A number without a declaration was reported by the loop above, so here it is skipped
            // and not dereferenced.
            EXPECT_EQ(static_cast<uint32_t>(r->code2), a.flags) << a.number;
        }

    ASSERT_NE(lists_, nullptr);
    // An assertion, not an expectation, because the next line reads entry 14 and needs a count of
    // at least 15.
    ASSERT_GT(lists_->count, 14);
    // The entries of this list are themselves addresses of lists, so the key is cast before it can
    // be read.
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
        // Lines that do not start with a slash are headings or remarks as far as this test goes;
        // the rest of the file is taken as paths.
        if (line.empty() || line[0] != '/')
            continue;
        ++paths;
        CV_KWLIST_STRUCT_T found{};
        // A path passes if the call returns 0 and also finds at least one keyword; a clean return
        // with an empty list would still leave a chart with nothing to show.
        EXPECT_EQ(CvDbE_MakePathComponents(0, line.c_str(), "test", 0, &found, 0, nullptr, 1, 0), 0) << line;
        EXPECT_GT(found.count, 0) << line;
        CvMarkup_FreeKwList(&found);
    }
    // Guards against a chart file whose lines are all skipped, which would pass without one
    // lookup.
    EXPECT_GT(paths, 10u);
}

// A media file read into the default catalogue as a first read of it does: its compartments through
// CvTagIo, its statistics document, and all of them through the metadata parser into the file's image.
class MediaIntoCatalogueTest : public DefaultCatalogueTest {
protected:
    struct Outcome {
        std::string errors;
        std::set<uint32_t> created; // keywords with node records that the read made
        std::size_t roots_added = 0;
    };

    // Takes a snapshot of keywords and roots, reads the file, and reports the difference. A file
    // that cannot be opened returns early with an error text and leaves image_ at its earlier
    // value, so callers check errors first.
    Outcome ReadIntoCatalogue(const fs::path &file) {
        Outcome outcome;
        const std::set<uint32_t> before = AllKeywords();
        const std::size_t roots = RootCount();

        // The index tells the parser which compartment a text comes from, so the slots are fixed:
        // 1 for IPTC, 2 for EXIF, 3 for XMP, 4 for ID3, 7 for MP3. A slot that is not filled stays
        // null and is skipped when freeing.
        char *texts[CV_COMPARTMENT_COUNT] = {};
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(file.c_str(), "a", "rb", 0);
        if (!h) {
            outcome.errors = "CvTagIo cannot open " + file.string();
            return outcome;
        }
        int32_t is_mp3 = 0;
        texts[2] = CvTagIoExtractExifXml(h, 0, "xML2", 32);
        texts[1] = CvTagIoExtractIptcXml(h);
        texts[3] = CvTagIoExtractXmp(h);
        texts[0] = CvTagIoExtractCvXml(h);
        // This call also sets is_mp3, so it has to come before the MP3 facts and the dimensions,
        // which both depend on it.
        texts[4] = CvTagIoExtractId3Xml(h, &is_mp3);
        if (is_mp3)
            texts[7] = CvTagIoExtractMp3Xml(h);
        // The flags are read from the open handle, so this has to happen before it is closed; the
        // statistics document below needs them.
        const uint32_t present = CvTagIoPresent(h);
        CvTagIoClose(h, nullptr, 0, nullptr);
        struct stat status {};
        ::stat(file.c_str(), &status);
        // The pictures made by convert in these tests are 16 by 16, while sound has no size and
        // gets zeros.
        const int32_t dimensions[2] = {is_mp3 ? 0 : 16, is_mp3 ? 0 : 16};
        texts[CV_COMPARTMENT_STAT] = CvTagIoStatXmlA(&status, file.c_str(), dimensions, present, 0, 0, "api2");

        const uint32_t image = CvDbE_SpecifyImageFilenameA(file.parent_path().c_str(), file.filename().c_str(), '/', 0);
        CV_ERROR_STRUCT_T errors{};
        int32_t parse_status = 0;
        const std::u16string name = file.filename().u16string();
        // The parser gets all the compartments in one call, so values that occur in several of
        // them are combined for the same image. The texts still belong to this function and are
        // freed below.
        CvDbE_ParseXMLToDb(texts, 0, image, name.c_str(), &errors, 0, 0, 0, nullptr, 0, &parse_status, 0, 0, 0, 0, 0);
        // Parser complaints are gathered as text before the list is freed, so a failing test can
        // show what was wrong with the file.
        for (int32_t i = 0; i < errors.count; ++i)
            outcome.errors += cvplat::Utf16ToUtf8(errors.items[i]) + "\n";
        CvDbu_FreeErrorList(&errors);
        for (char *text : texts)
            if (text)
                CvMarkup_xml_free(text);

        // Keywords without a node record hold string properties (a friendly name and its language), not tags.
        for (const uint32_t k : AllKeywords())
            if (!before.contains(k) && CvDbu_GetTS(k))
                outcome.created.insert(k);
        // Both counts are unsigned, so a lost root would wrap to a huge number, which also fails a
        // comparison with 0.
        outcome.roots_added = RootCount() - roots;
        // Remembered for Tagged, which answers for the file read last.
        image_ = image;
        return outcome;
    }

    // Whether the image read last carries the keyword.
    bool Tagged(uint32_t keyword) const {
        // Asks the store for the images that carry the keyword and looks for this one among them.
        // Keyword 0, from a failed lookup, leaves the list empty, so the answer is false.
        CV_KWLIST_STRUCT_T images{};
        if (keyword != 0)
            CvDbE_GetListOfImagesContaining(&images, keyword, "test");
        bool here = false;
        for (int32_t i = 0; i < images.count; ++i)
            here = here || images.keys[i] == image_;
        CvMarkup_FreeKwList(&images);
        return here;
    }

    // Joins the names for failure messages, so that an unexpected keyword can be recognised
    // without its number.
    static std::string Names(const std::set<uint32_t> &keywords) {
        std::string names;
        for (const uint32_t k : keywords)
            names += std::string(CvDbE_GetKeywordName(k)) + " ";
        return names;
    }

    uint32_t image_ = 0;
};

TEST_F(MediaIntoCatalogueTest, ExiftoolJpegReadsIntoShippedKeywords) {
    ASSERT_EQ(load_result_, CV_LOAD_OK);
    for (const char *tool : {"convert", "exiftool"})
        ASSERT_TRUE(cvtest::HaveTool(tool)) << tool;
    cvtest::TempDir dir("cvmedia");
    const fs::path jpeg = dir / "Forum.jpg";
    // The picture starts without metadata, so the tags looked for below come from the exiftool
    // call or from the file's statistics.
    ASSERT_EQ(cvtest::Run({"convert", "-size", "16x16", "xc:gray", jpeg.string()}).exitCode, 0);
    ASSERT_EQ(
        cvtest::Run({"exiftool", "-q", "-overwrite_original", "-EXIF:Make=Cam", "-EXIF:ExposureTime=0.004",
                     "-EXIF:DateTimeOriginal=2020:05:06 07:08:09", "-EXIF:GPSLatitude=41.9", "-EXIF:GPSLatitudeRef=N",
                     "-IPTC:Keywords=Rome", "-IPTC:Keywords=Trip", "-IPTC:By-line=Ann", "-IPTC:City=Rome",
                     "-XMP-dc:Subject=Rome", "-XMP-dc:Creator=Ann", "-XMP-xmp:Rating=3", "-XMP-photoshop:City=Rome",
                     "-XMP-iptcCore:Location=Forum", "-XMP-lr:HierarchicalSubject=Places|Rome", jpeg.string()})
            .exitCode,
        0);

    const Outcome read = ReadIntoCatalogue(jpeg);
    EXPECT_EQ(read.errors, "");
    EXPECT_EQ(read.roots_added, 0u);
    // IPTC keyword values may be gathered under Keywords_Found; nothing else is made.
    const uint32_t found = Child(CvDbs_GetRoot(kIptcCore.c_str()), "Keywords_Found");
    // Works on a copy, from which the direct children of Keywords_Found are removed; anything made
    // deeper down or elsewhere remains and fails the test.
    std::set<uint32_t> made = read.created;
    std::erase_if(made, [&](uint32_t k) { return CvDbu_GetParentKW(k) == found; });
    EXPECT_TRUE(made.empty()) << Names(made);

    // Tags are named by address and name because names repeat: City is expected both in IPTC Core
    // and in the Photoshop schema. The names are the catalogue's own, so the By-line written above
    // is looked for as Creator.
    struct Expected {
        std::string uri;
        const char *name;
    } const tags[] = {
        {Own("tiff"), "Make"},
        {Own("exif"), "ExposureTime"},
        {Own("exif"), "DateTimeOriginal"},
        {Own("exif"), "GPSLatitude"},
        {kIptcCore, "Keywords"},
        {kIptcCore, "Creator"},
        {kIptcCore, "City"},
        {kIptcCore, "Location"},
        {"http://purl.org/dc/elements/1.1/", "subject"},
        {"http://purl.org/dc/elements/1.1/", "creator"},
        // The star rating is read into the main rating, not kept as a tag of its own.
        {Own("Ratings"), "Main_Rating"},
        {"http://ns.adobe.com/photoshop/1.0/", "City"},
        {"http://ns.adobe.com/lightroom/1.0/", "hierarchicalSubject"},
        {Own("stat"), "filetitle"},
        {Own("stat"), "ext"},
        {Own("stat"), "hasEXIF"},
        {Own("stat"), "hasIPTC"},
        {Own("stat"), "hasXMP"},
        {Own("stat"), "size"},
        {Own("stat"), "mtime"},
    };
    // A missing root or keyword turns into 0 on the way through Child and then into false, so it
    // is reported for that tag and the loop goes on.
    for (const Expected &tag : tags)
        EXPECT_TRUE(Tagged(Child(CvDbs_GetRoot(tag.uri.c_str()), tag.name))) << tag.uri << " " << tag.name;
}

// A comment frame with a description is read as a keyword of its own, made after the shipped COMM
// keyword with its number and types.
TEST_F(MediaIntoCatalogueTest, Id3TaggedMp3ReadsIntoShippedKeywords) {
    ASSERT_EQ(load_result_, CV_LOAD_OK);
    for (const char *tool : {"sox", "lame", "id3v2"})
        ASSERT_TRUE(cvtest::HaveTool(tool)) << tool;
    cvtest::TempDir dir("cvmedia");
    const fs::path wav = dir / "tone.wav", mp3 = dir / "Song.mp3";
    // Half a second of a plain tone is enough, since the test looks at the tags and the frame
    // facts, not at the sound.
    ASSERT_EQ(
        cvtest::Run({"sox", "-n", "-r", "44100", "-c", "1", wav.string(), "synth", "0.5", "sine", "440"}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"lame", "--quiet", wav.string(), mp3.string()}).exitCode, 0);
    // The comment argument holds description, text and language separated by colons. The
    // description "my note!" is what later becomes part of a keyword's name.
    ASSERT_EQ(
        cvtest::Run({"id3v2", "--TIT2", "Song", "--TPE1", "Ann", "--comment", "my note!:Nice tune:eng", mp3.string()})
            .exitCode,
        0);

    const Outcome read = ReadIntoCatalogue(mp3);
    EXPECT_EQ(read.errors, "");
    EXPECT_EQ(read.roots_added, 0u);

    const uint32_t id3 = CvDbs_GetRoot(Own("id3").c_str());
    const perTreenode *comm = CvDbu_GetTS(Child(id3, "COMM"));
    ASSERT_NE(comm, nullptr);
    // id3v2 writes an ID3v1 tag too, whose comment comes back as a second described comment frame.
    std::set<std::string> made;
    // Each keyword the read made has to sit beside COMM and repeat its number and types, so that
    // code which goes by the number treats it as a comment frame.
    for (const uint32_t k : read.created) {
        const perTreenode *r = CvDbu_GetTS(k);
        made.insert(CvDbE_GetKeywordName(k));
        EXPECT_EQ(CvDbu_GetParentKW(k), id3) << CvDbE_GetKeywordName(k);
        EXPECT_EQ(r->code, comm->code) << CvDbE_GetKeywordName(k);
        EXPECT_EQ(r->param_type, comm->param_type) << CvDbE_GetKeywordName(k);
        EXPECT_EQ(r->data_type, comm->data_type) << CvDbE_GetKeywordName(k);
        EXPECT_TRUE(Tagged(k)) << CvDbE_GetKeywordName(k);
    }
    // The blank and the exclamation mark each become an underscore, so "my note!" gives
    // COMM_my_note_. Comparing whole sets also shows that no keyword of another name was made.
    EXPECT_EQ(made, (std::set<std::string>{"COMM_my_note_", "COMM_ID3v1_Comment"}));

    for (const char *frame : {"TIT2", "TPE1"})
        EXPECT_TRUE(Tagged(Child(id3, frame))) << frame;
    // These facts come from the MP3 compartment and have their own root, apart from the ID3
    // frames.
    const uint32_t mp3_root = CvDbs_GetRoot((kBase + "/m/u/si/music/mp3_01_001.cvtv").c_str());
    for (const char *fact : {"version", "layer", "bitrate", "frequency", "channelmode"})
        EXPECT_TRUE(Tagged(Child(mp3_root, fact))) << fact;
    for (const char *fact : {"filetitle", "ext", "hasID3", "hasMP3", "size"})
        EXPECT_TRUE(Tagged(Child(CvDbs_GetRoot(Own("stat").c_str()), fact))) << fact;
}

} // namespace

namespace {

// The numbers the EXIF standard (CIPA DC-008, up to 2.32) names, by directory: a picture's tag with one
// of them must come into the catalogue under its name, never as a made-up "Idx" keyword.
const std::set<uint32_t> kStandardIfd0 = {0x100, 0x101, 0x102, 0x103, 0x106, 0x10E, 0x10F, 0x110, 0x111, 0x112,
                                          0x115, 0x116, 0x117, 0x11A, 0x11B, 0x11C, 0x128, 0x12D, 0x131, 0x132,
                                          0x13B, 0x13E, 0x13F, 0x201, 0x202, 0x211, 0x212, 0x213, 0x214, 0x8298};
// Used for made-up keywords whose root is not the tiff one. Names with the GPS marker do not reach
// this list, since their length does not fit an empty marker.
const std::set<uint32_t> kStandardExif = {
    0x829A, 0x829D, 0x8822, 0x8824, 0x8827, 0x8828, 0x8830, 0x8831, 0x8832, 0x8833, 0x8834, 0x8835, 0x9000, 0x9003,
    0x9004, 0x9010, 0x9011, 0x9012, 0x9101, 0x9102, 0x9201, 0x9202, 0x9203, 0x9204, 0x9205, 0x9206, 0x9207, 0x9208,
    0x9209, 0x920A, 0x9214, 0x927C, 0x9286, 0x9290, 0x9291, 0x9292, 0x9400, 0x9401, 0x9402, 0x9403, 0x9404, 0x9405,
    0xA000, 0xA001, 0xA002, 0xA003, 0xA004, 0xA20B, 0xA20C, 0xA20E, 0xA20F, 0xA210, 0xA214, 0xA215, 0xA217, 0xA300,
    0xA301, 0xA302, 0xA401, 0xA402, 0xA403, 0xA404, 0xA405, 0xA406, 0xA407, 0xA408, 0xA409, 0xA40A, 0xA40B, 0xA40C,
    0xA420, 0xA430, 0xA431, 0xA432, 0xA433, 0xA434, 0xA435, 0xA460, 0xA461, 0xA462, 0xA500};

// A made-up keyword's number: "Idx" and four hexadecimal digits, behind a directory marker or none.
std::optional<uint32_t> MadeUpNumber(const std::string &name, const std::string &marker) {
    // Three letters and four digits follow the marker, hence 7. Idx4746 with no marker gives
    // 0x4746, and GPSIdx0020 is accepted with the marker GPS and refused without it. Stoul throws
    // if no hexadecimal digit follows.
    if (name.size() != marker.size() + 7 || name.rfind(marker + "Idx", 0) != 0)
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(name.substr(marker.size() + 3), nullptr, 16));
}

// The TIFF type number of a keyword's data type, as the shipped vocabulary declares it.
uint16_t DeclaredTiffType(uint32_t keyword) {
    // The position of a name is its TIFF type number, so the order must not change: ascii is 2,
    // rational 5, double 12. Place 0 is empty because the numbering starts at 1.
    static const char *const kNames[] = {"",          "byte",   "ascii", "short",     "long",  "rational", "sbyte",
                                         "undefined", "sshort", "slong", "srational", "float", "double"};
    const perTreenode *r = CvDbu_GetTS(keyword);
    const char *name = r ? CvDbu_Get_exif_param_type_names(r->data_type) : nullptr;
    for (uint16_t t = 1; name && t < 13; ++t)
        if (std::strcmp(name, kNames[t]) == 0)
            return t;
    // A keyword without a record, or with a type name outside the list, counts as undefined bytes.
    // The caller then writes plain bytes for it and does not expect it among the tagged keywords.
    return 7;
}

// Two rows of the maker tables end in a blank, which the element's name does not keep.
std::string KeywordName(const cvtagio::FieldRow &row) {
    // One blank at the end is removed, and the test for an empty name has to come first, since
    // back() on an empty string is not allowed.
    std::string name = row.name;
    if (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// The header is a std::string built with an explicit length, because most headers contain zero
// bytes; without the length "QVC\0\0\0" would end after 3 of its 6 bytes.
struct Family {
    int code;
    const char *make;
    std::string header;
};

// One note per maker code: the header row that announces it (or a bare directory named by the Make).
const Family kFamilies[] = {
    {0, "AGFA", std::string("AGFA \0\x01\0", 8)},
    {1, "Canon", ""},
    {2, "CASIO", ""},
    {3, "CASIO COMPUTER", std::string("QVC\0\0\0", 6)},
    {4, "SEIKO EPSON", std::string("EPSON\0\x01\0", 8)},
    {5, "FUJIFILM", std::string("FUJIFILM\x0C\0\0\0", 12)},
    {6, "KYOCERA", std::string("KYOCERA            \0\0\0", 22)},
    {7, "Minolta Co., Ltd.", ""},
    {8, "NIKON", std::string("Nikon\0\x01\0", 8)},
    {9, "NIKON CORPORATION", std::string("Nikon\0\x02\x10\0\0II*\0\x08\0\0\0", 18)},
    {10, "OLYMPUS", std::string("OLYMP\0\x01\0", 8)},
    {11, "Panasonic", std::string("Panasonic\0\0\0", 12)},
    {12, "PENTAX", ""},
    {13, "PENTAX Corporation", std::string("AOC\0II", 6)},
    {14, "RICOH", std::string("Ricoh\0\0\0", 8)},
    {15, "SANYO", std::string("SANYO\0\x01\0", 8)},
    {16, "SIGMA", std::string("SIGMA\0\0\0\x01\0", 10)},
    {17, "SONY", std::string("SONY DSC \0\0\0", 12)},
    {cvtagio::kMakerUnknown, "Acme", ""},
};

} // namespace

// Pictures as cameras and tools write them, read into the shipped catalogue: every EXIF tag exiftool can
// write (the pictures of the EXIF round trip) and a maker note of every family CvTagIo reads, each row of
// its table with the type the family's shipped vocabulary declares, plus one of an unknown maker.
TEST_F(MediaIntoCatalogueTest, EveryExifTagAndMakerNoteFamilyReadsIntoShippedKeywords) {
    ASSERT_EQ(load_result_, CV_LOAD_OK);
    for (const char *tool : {"convert", "exiftool", "python3"})
        ASSERT_TRUE(cvtest::HaveTool(tool)) << tool;
    cvtest::TempDir dir("cvcamera");
    // The script writes its pictures into the folder and prints one path per line, which is the
    // list the loop below reads.
    const cvtest::RunResult made = cvtest::Run({"python3", EXIF_ROUND_TRIP_SCRIPT, "--files", dir.path().string()});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const uint32_t tiff = CvDbs_GetRoot(Own("tiff").c_str());
    std::istringstream paths(made.out);
    std::size_t pictures = 0;
    // Group and tag name together form an entry, so a tag found in several pictures counts once,
    // and equal names in two directories count as two.
    std::set<std::string> tags_read;
    for (std::string path; std::getline(paths, path);) {
        SCOPED_TRACE(path);
        ++pictures;
        const Outcome read = ReadIntoCatalogue(path);
        EXPECT_EQ(read.errors, "");
        EXPECT_EQ(read.roots_added, 0u) << Names(read.created);
        for (const uint32_t k : read.created) {
            const std::string name = CvDbE_GetKeywordName(k);
            const bool in_tiff = CvDbu_GetTS(k)->root == tiff;
            // A made-up keyword is allowed for a number the standard does not name. Idx0110 under
            // tiff would fail, because 0x110 is in the first list.
            if (const auto number = MadeUpNumber(name, "")) {
                EXPECT_FALSE((in_tiff ? kStandardIfd0 : kStandardExif).contains(*number)) << name;
            }
            if (const auto number = MadeUpNumber(name, "GPS")) {
                // GPS numbers up to 0x1F are in the standard, so a made-up GPS keyword has to lie
                // above them.
                EXPECT_GT(*number, 0x1Fu) << name;
            }
        }
        const cvtest::RunResult listed = cvtest::Run({"exiftool", "-s", "-G1", "-EXIF:all", path});
        std::istringstream lines(listed.out);
        // Each line starts with the group and the tag name; the value may contain blanks, so the
        // rest of the line is thrown away before the next pair is read.
        for (std::string group, tag; lines >> group >> tag;) {
            tags_read.insert(group + tag);
            lines.ignore(1 << 20, '\n');
        }
    }
    // The lower bounds show that the script really produced pictures and that exiftool listed
    // their tags; with no paths the loop would pass unnoticed.
    EXPECT_GE(pictures, 10u);
    EXPECT_GT(tags_read.size(), 200u);

    const uint32_t maker_note = Child(CvDbs_GetRoot(Own("exif").c_str()), "MakerNote");
    ASSERT_NE(maker_note, 0u);
    std::size_t families = 0, values = 0;
    for (const Family &f : kFamilies) {
        const std::string prefix = cvtagio::MakerPrefix(f.code);
        SCOPED_TRACE(prefix + " " + std::to_string(f.code));
        // The module of the unknown maker has a file name that differs from its prefix, so it is
        // mapped before the address is formed.
        const std::string module = prefix == "unknown" ? "mn_unknown" : prefix;
        const uint32_t root = CvDbs_GetRoot((kBase + "/c/v/in/cvinc/" + module + "_01_001.cvtvm").c_str());
        ASSERT_NE(root, 0u);
        // A maker's module has its own address and is found like a root, yet its place in the tree
        // is below the MakerNote field.
        EXPECT_EQ(CvDbu_GetParentKW(root), maker_note);

        // Header, directory at the place the header gives, then the values behind the directory.
        using namespace makernote_fixture;
        Bytes note(f.header.begin(), f.header.end());
        // The header's place for the directory, found with a one-entry directory behind it.
        Bytes probe = note;
        // A note with a header is filled with zeros to at least 22 bytes so that the
        // identification can read past a short header. A bare directory has to start at byte 0 and
        // gets no filling.
        if (!probe.empty())
            probe.resize(std::max<std::size_t>(probe.size(), 22), 0);
        PutDir(probe, {{1, 3, 1, 7}}, false);
        // The identification returns the place of the directory and the layout: byte order and the
        // base of the offsets. The real note is built from these answers, so it agrees with the
        // reader's own view of the family.
        const cvtagio::MakerNoteId id = cvtagio::IdentifyMakerNote(probe, f.make);
        const uint32_t dir_at = id.directory.value_or(0);
        const bool be = (id.layout & cvtagio::kNoteBigEndian) != 0;
        std::vector<const cvtagio::FieldRow *> rows;
        for (const cvtagio::FieldRow &row : cvtagio::MakerTable(f.code))
            rows.push_back(&row);
        // The unknown maker has no vocabulary of single fields to compare with, so its rows are
        // dropped and the note gets one filler entry further down.
        if (f.code == cvtagio::kMakerUnknown)
            rows.clear();
        std::uint32_t note_at = 0;
        // Called here just for note_at, the place of the note inside the EXIF block, which the
        // offsets below need. This relies on the place being the same for an empty note and for
        // the finished one.
        ExifWith(f.make, {}, false, note_at);
        // Cuts or fills the header so that the directory written next begins exactly at dir_at.
        note.resize(dir_at, 0);
        Bytes values_area;
        std::vector<NoteEntry> entries;
        // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link. With the directory
        // at 8 and 3 rows, the values start at 8 + 2 + 36 + 4 = 50. An empty table counts as one
        // row because of the filler entry.
        const std::size_t values_from = dir_at + 2 + 12 * std::max<std::size_t>(rows.size(), 1) + 4;
        for (const cvtagio::FieldRow *row : rows) {
            const uint16_t type = DeclaredTiffType(Child(root, KeywordName(*row).c_str()));
            // Text has a fixed 4 bytes, "abc" and its zero, whatever the table says; other types
            // take the table's count, or 1 where the table gives 0.
            const uint32_t count = type == 2 ? 4 : row->count ? row->count : 1;
            Bytes value;
            for (uint32_t i = 0; i < count; ++i)
                switch (type) {
                case 2:
                    value.push_back(i == 3 ? 0 : static_cast<uint8_t>('a' + i));
                    break;
                case 5:
                case 10:
                    // One rational is two 32-bit numbers, here 1/2, so it takes 8 bytes and has to
                    // go to the area behind the directory.
                    Put32(value, 1, be);
                    Put32(value, 2, be);
                    break;
                case 3:
                case 8:
                    Put16(value, 7, be);
                    break;
                case 4:
                case 9:
                case 11:
                    // A float gets the bit pattern of the integer 7, which is a tiny positive
                    // number and not 7.0.
                    Put32(value, 7, be);
                    break;
                case 12:
                    // Eight zero bytes are 0.0 as a double in either byte order.
                    Put32(value, 0, be);
                    Put32(value, 0, be);
                    break;
                default:
                    value.push_back('a');
                }
            NoteEntry e{row->tag, type, count, 0};
            // TIFF keeps a value of up to 4 bytes inside the entry itself, filled up with zeros,
            // and an offset there for anything longer.
            if (value.size() <= 4) {
                value.resize(4, 0);
                // PutDir writes this field as a number in the note's byte order, so the bytes are
                // first read in that same order and come out unchanged. A big-endian short 7 is 00
                // 07 00 00, which gives 0x00070000; in little-endian it gives 7.
                e.value = be ? uint32_t(value[0]) << 24 | uint32_t(value[1]) << 16 | uint32_t(value[2]) << 8 | value[3]
                             : uint32_t(value[3]) << 24 | uint32_t(value[2]) << 16 | uint32_t(value[1]) << 8 | value[0];
            } else {
                // Offsets count from the EXIF header, from the note's own TIFF header or from the directory.
                const std::size_t in_note = values_from + values_area.size();
                // For a value at byte 100 of a note whose directory is at 18 and which lies at 200
                // in the block, the offset is 300 from the EXIF header, 90 from the note's own
                // header, 8 bytes before the directory, and 82 from the directory.
                e.value = static_cast<uint32_t>((id.layout & cvtagio::kNoteOffsetsFromExif) ? note_at + in_note
                                                : (id.layout & cvtagio::kNoteOwnHeader)     ? in_note - (dir_at - 8)
                                                                                            : in_note - dir_at);
                values_area.insert(values_area.end(), value.begin(), value.end());
                // TIFF wants values at even offsets, so a value of odd length is followed by one
                // zero.
                if (values_area.size() % 2)
                    values_area.push_back(0);
            }
            entries.push_back(e);
        }
        // The filler is tag 1, a short with the value 7, so that the note still has a directory
        // with something in it.
        if (entries.empty())
            entries.push_back({1, 3, 1, 7});
        PutDir(note, entries, be);
        note.insert(note.end(), values_area.begin(), values_area.end());
        // The finished note has to be recognised as the intended family; otherwise the checks
        // below would measure another maker's table.
        ASSERT_EQ(cvtagio::IdentifyMakerNote(note, f.make).code, f.code);

        const fs::path jpeg = dir / (prefix + std::to_string(f.code) + ".jpg");
        ASSERT_EQ(cvtest::Run({"convert", "-size", "16x16", "xc:gray", jpeg.string()}).exitCode, 0);
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Artist=A", jpeg.string()}).exitCode, 0);
        // The same call as before, now with the finished note, so the offsets worked out from
        // note_at have to match this block.
        const Bytes exif = ExifWith(f.make, note, false, note_at);
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpeg.c_str(), "a", "rb+", 0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(CvTagIoInsertExif(h, exif.data(), static_cast<uint32_t>(exif.size())), 1);
        // The picture is closed here because ReadIntoCatalogue opens it again by name.
        ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);

        const Outcome read = ReadIntoCatalogue(jpeg);
        EXPECT_EQ(read.errors, "");
        EXPECT_EQ(read.roots_added, 0u);
        // Stricter than for the camera pictures above: no keyword at all may be made, since every
        // field written comes from the family's table.
        EXPECT_TRUE(read.created.empty()) << Names(read.created);
        // Every field lands on its keyword of the family's module; an opaque value (undefined bytes) is
        // not among the picture's listed tags.
        for (const cvtagio::FieldRow *row : rows) {
            const uint32_t k = Child(root, KeywordName(*row).c_str());
            ASSERT_NE(k, 0u) << row->name;
            // Fields of undefined bytes, and those whose type could not be found, are excused from
            // being listed, but they are still counted as values below.
            if (DeclaredTiffType(k) != 7) {
                EXPECT_TRUE(Tagged(k)) << row->name;
            }
            ++values;
        }
        if (f.code == cvtagio::kMakerUnknown) {
            // For the unknown maker just the existence of this keyword is checked, as its note has
            // no rows to look up.
            EXPECT_NE(Child(root, "Blob"), 0u);
        }
        ++families;
    }
    // The totals go to the test's output so that a drop in coverage can be seen even while the
    // lower bounds still hold.
    std::printf("read %zu EXIF tags in %zu pictures, %zu maker-note values in %zu families\n", tags_read.size(),
                pictures, values, families);
}
