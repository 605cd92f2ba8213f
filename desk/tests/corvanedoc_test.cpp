// The document: first start from the shipped catalogue, damaged catalogues that are kept and never
// written, the settings mirror's derived values, attractor paths, extension lists, user names, the work
// mode after opening files, the chart lists file, the tagging statistics and the saved tag set.
#include "cvmarkup/authenticators.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"
#include "first_run.h"
#include "metadata/chart_lists.h"
#include "shell/corvane_app.h"
#include "shell/txt_var.h"
#include "tagtrees/active_tree_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const fs::path kShipped = fs::path(CV_INSTALL_DIR) / "CvDesk.cvbd";

// Each test starts with its own temporary folder for settings, registry and catalogue, plus the
// shipped install folder. The order in SetUp matters: the environment has to point at the
// temporary folder before the user data folder is asked for, and that folder has to exist before
// the settings file in it is opened. Tests then set items through SetCfgNum or SetCfgText before
// they construct a CCorvaneDoc, because the document reads them while it starts.
class DocTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ::setenv("APPDATA", (dir_ / "appdata").c_str(), 1);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        cvplat::SetRegistryLocations({dir_ / "config" / "user", dir_ / "config" / "machine"});
        ASSERT_TRUE(desktest::SetInstallFolder(CV_INSTALL_DIR));
        fs::create_directories(UserData());
        ASSERT_EQ(g_UserCfg.Open(Ini()), 0);
        desktest::ForgetCataloguePaths();
        // No test waits for a user: every message box is counted and answered with IDOK. The
        // lambda holds this, so TearDown has to take the hook out before the fixture object goes
        // away.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view, UINT) {
            ++boxes_;
            return IDOK;
        });
    }
    void TearDown() override { cvgui::SetMessageBoxHook({}); }

    fs::path UserData() const { return cvplat::UserDataFolder(); }
    fs::path Ini() const { return UserData() / "cvdesk.ini"; }
    fs::path Catalogue() const { return UserData() / "CvDesk.cvbd"; }
    std::string IniText() const { return cvtest::ReadFile(Ini()); }

    cvtest::TempDir dir_{"cvdoc"};
    // The count runs on through a whole test, so a test with several phases sets it back to 0
    // before the phase it wants to measure.
    int boxes_ = 0;
};

// Whether the settings file holds the whole line: key, one blank, then the values ("," between them,
// texts quoted); lines end in CR LF.
bool HasLine(const std::string &ini, const std::string &line) {
    // The line break put in front lets the first line of the file match like any other. With the
    // CR LF behind it the match covers a whole line, so "RunWizard 1" is not found in "RunWizard
    // 10" or in a longer key that ends in RunWizard.
    return ("\n" + ini).find("\n" + line + "\r\n") != std::string::npos;
}

std::string Sha1(const fs::path &p) {
    // sha1sum prints 40 hex digits and then the file name. Cutting the name off lets the digest of
    // a file be compared with that of the same bytes under another name, as with the catalogue and
    // its ".bad" copy.
    return cvtest::Run({"sha1sum", p.string()}).out.substr(0, 40);
}

TEST_F(DocTest, FirstStartCopiesTheShippedCatalogue) {
    // An empty catalogue file has to be treated like a missing one, so both go through the same
    // checks.
    for (bool emptyFile : {false, true}) {
        SCOPED_TRACE(emptyFile ? "empty catalogue" : "no catalogue");
        fs::remove(Catalogue());
        if (emptyFile)
            cvtest::WriteFile(Catalogue(), "");
        // Set back in each round, since the first round saves a 1 that would let the second
        // round's check pass by itself.
        SetCfgNum("RunWizard", 0); // the first start turns the wizard on
        {
            CCorvaneDoc doc;
            doc.OnNewDocument();
            EXPECT_EQ(cvtest::Run({"cmp", Catalogue().string(), kShipped.string()}).exitCode, 0);
            EXPECT_NE(cvtest::ReadFile(cvplat::LogFolder() / "corvanelog.txt").find("Copying initial database from"),
                      std::string::npos);
            EXPECT_NE(doc.m_nAppVocabRoot, 0u);
            EXPECT_NE(doc.m_nAppTagsRoot, 0u);
            doc.SaveSettings();
        }
        const std::string ini = IniText();
        EXPECT_TRUE(HasLine(ini, "RunWizard 1")) << ini;
        EXPECT_TRUE(HasLine(ini, "BinaryDatabase " + CTxtVar::Quote(Catalogue().string()))) << ini;
        // Checked in both rounds without a reset: neither start may show a box.
        EXPECT_EQ(boxes_, 0);
    }
}

TEST_F(DocTest, DamagedCataloguesAreKeptAndNeverWritten) {
    // Cut to half: loaded as nothing, kept byte for byte, 1684 refuses.
    const std::string shipped = cvtest::ReadFile(kShipped);
    // Half of the real file still begins like a catalogue, unlike the run of x used further down,
    // and the two kinds of damage are handled differently.
    cvtest::WriteFile(Catalogue(), shipped.substr(0, shipped.size() / 2));
    const std::string cutDigest = Sha1(Catalogue());
    {
        CCorvaneDoc doc;
        doc.OnNewDocument();
        EXPECT_EQ(boxes_, 1);
        doc.OnAddFolderToLibrary();
        EXPECT_EQ(boxes_, 2);
    }
    // Taken after the document is destroyed, so a write during its shutdown would show up too.
    EXPECT_EQ(Sha1(Catalogue()), cutDigest);

    // Not a catalogue: renamed aside, then the shipped one.
    boxes_ = 0;
    cvtest::WriteFile(Catalogue(), std::string(100, 'x'));
    // The digest is needed before the document starts, because afterwards this path holds the
    // shipped catalogue and the damaged bytes lie under the ".bad" name.
    const std::string badDigest = Sha1(Catalogue());
    { CCorvaneDoc doc; }
    EXPECT_EQ(Sha1(Catalogue().string() + ".bad"), badDigest);
    EXPECT_EQ(cvtest::Run({"cmp", Catalogue().string(), kShipped.string()}).exitCode, 0);
    EXPECT_NE(cvtest::ReadFile(cvplat::LogFolder() / "corvanelog.txt").find(Catalogue().string() + ".bad"),
              std::string::npos);
    EXPECT_EQ(boxes_, 0);
    // The name taken: the next one is numbered, the first stays.
    cvtest::WriteFile(Catalogue(), std::string(100, 'y'));
    const std::string secondDigest = Sha1(Catalogue());
    { CCorvaneDoc doc; }
    EXPECT_EQ(Sha1(Catalogue().string() + ".bad.1"), secondDigest);
    EXPECT_EQ(Sha1(Catalogue().string() + ".bad"), badDigest);

    // A folder in the catalogue's place: neither replaced nor written.
    boxes_ = 0;
    fs::remove(Catalogue());
    // The inner folder makes the catalogue's path a folder that is not empty, and its survival
    // shows that nothing cleared the place.
    fs::create_directories(Catalogue() / "inside");
    {
        CCorvaneDoc doc;
        doc.OnAddFolderToLibrary();
        // OnNewDocument is not called here, so the two boxes come from the constructor and the add
        // command together.
        EXPECT_EQ(boxes_, 2);
    }
    EXPECT_TRUE(fs::is_directory(Catalogue() / "inside"));
}

TEST_F(DocTest, SaveFailureIsShownOnce) {
    fs::remove_all(Catalogue());
    const fs::path elsewhere = dir_ / "cat";
    fs::create_directories(elsewhere);
    SetCfgText("BinaryDatabase", cvplat::Utf8ToUtf16((elsewhere / "CvDesk.cvbd").string()));
    CCorvaneDoc doc;
    // The folder is renamed only once the document has started, so the start succeeds and the
    // later save finds no folder to write in.
    fs::rename(elsewhere, dir_ / "gone");
    // Drops whatever the start may have shown, so that only boxes of the failed save are counted.
    boxes_ = 0;
    doc.OnAddFolderToLibrary();
    EXPECT_EQ(boxes_, 1);
}

TEST_F(DocTest, AutoNavigationLevelIsTheHighestSetDigit) {
    CCorvaneDoc doc;
    // The level is the position, counted from the right, of the highest digit that is not zero: 30
    // gives 2 for its tens, and 105 gives 3 for its hundreds although the units are set too. Only
    // four digits count, so 10000 gives 0.
    const std::pair<int, int> levels[] = {{0, 0}, {7, 1}, {30, 2}, {105, 3}, {2000, 4}, {10000, 0}};
    for (auto [buttons, level] : levels) {
        doc.m_nAutoNavigationButtons = buttons;
        EXPECT_EQ(doc.GetAutoNavigationLevel(), level) << buttons;
    }
}

TEST(DocDerived, MachineIdentifier) {
    // The first part is filled with blanks on the left to 20 characters: 17 blanks and the three
    // of "ABC". The second part follows between semicolons.
    EXPECT_EQ(CCorvaneDoc::FormatMachineIdentifier("ABC", "001122334455"),
              std::string(17, ' ').append("ABC;001122334455;"));
    // With 21 characters the first part no longer fits the 20, and a fixed text takes its place
    // instead of a shortened identifier.
    EXPECT_EQ(CCorvaneDoc::FormatMachineIdentifier(std::string(21, 'D'), "000000000000"),
              "OOOOOOOOOOOOOOOOOPS!;000000000000;");
}

TEST(DocDerived, TimeZoneIndexAtFixedInstants) {
    const std::time_t january = 1705320000; // 2024-01-15 12:00 UTC
    const std::time_t july = 1720008000;    // 2024-07-03 12:00 UTC
    // The index counts half hours from 24 at UTC. Paris in winter is one hour east, 24 + 2 = 26;
    // New York is five hours west in January, 24 - 10 = 14, and four in July, 24 - 8 = 16.
    // Kathmandu's 5:45 is eleven and a half half hours, cut to 11, so it shares 35 with Kolkata's
    // 5:30.
    const struct {
        const char *zone;
        std::time_t when;
        int index;
    } rows[] = {{"UTC", january, 24},           {"Europe/Paris", january, 26}, {"America/New_York", january, 14},
                {"America/New_York", july, 16}, {"Asia/Kolkata", january, 35}, {"Asia/Kathmandu", january, 35}};
    const char *old = std::getenv("TZ");
    // A copy is needed because the setenv calls below may overwrite or move the text that getenv
    // pointed to.
    const std::string saved = old ? old : "";
    for (const auto &row : rows) {
        ::setenv("TZ", row.zone, 1);
        ::tzset();
        EXPECT_EQ(CCorvaneDoc::LocalTimeZoneIndex(row.when), row.index) << row.zone;
    }
    // TZ belongs to the whole process, so later tests would inherit the last row's zone. A
    // variable that was not set before is removed, not set to an empty text, which would mean UTC
    // and not the system's zone. Here old serves only as a yes or no.
    old ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
}

TEST_F(DocTest, SettingsCorrectionsAndRoundTrip) {
    SetCfgNum("FontPointSize", 600);
    SetCfgNum("DateFormat", -3);
    SetCfgNum("EpisodeGuardSize", 333);
    SetCfgNum("FirstTimeRun", 1);
    SetCfgText("TranslationLanguage", u"xx-YY");
    SetCfgNum("TagBagMode", 0);
    SetCfgNum("EmbedWithSeparateExe", 1);
    // The second and third rounds start from what the round before saved, so a corrected value has
    // to stay the same when it is read again: 600 becomes 500 and remains 500.
    for (int i = 0; i < 3; ++i) {
        CCorvaneDoc doc;
        EXPECT_EQ(doc.m_nFontPointSize, 500);
        EXPECT_EQ(doc.m_bEmbedWithSeparateExe, 0) << "the writer embeds in-process whatever the item says";
        // The tag bag's mode is read at start and, without the pane, written back as it was.
        EXPECT_EQ(doc.m_nTagBagMode, 0);
        EXPECT_EQ(doc.m_nDateFormat, 26);
        // The text keeps what the user's settings say, so that saving does not lose it; only the
        // UTF-8 copy takes the fallback.
        EXPECT_EQ(doc.m_Languages[LANG_TRANSLATION].text, u"xx-YY");
        EXPECT_STREQ(doc.m_Languages[LANG_TRANSLATION].utf8, "en-US");
        doc.SaveSettings();
    }
    const std::string ini = IniText();
    EXPECT_TRUE(HasLine(ini, "EpisodeGuardSize 333")) << ini;
    EXPECT_TRUE(HasLine(ini, "FirstTimeRun 0")) << ini;
    EXPECT_TRUE(HasLine(ini, "TranslationLanguage \"xx-YY\"")) << ini;
    EXPECT_TRUE(HasLine(ini, "TagBagMode 0")) << ini;
}

// A code the catalogue knows stays; an unknown one, also a known language with a region the catalogue
// lacks, falls back in the UTF-8 copy only.
TEST_F(DocTest, TranslationLanguageFallsBackWhenUnknown) {
    const std::pair<std::u16string, const char *> rows[] = {{u"de", "de"}, {u"de-DE", "en-US"}, {u"en-US", "en-US"}};
    for (const auto &[text, utf8] : rows) {
        SetCfgText("TranslationLanguage", text);
        CCorvaneDoc doc;
        const CvDocLanguageEntry &lang = doc.m_Languages[LANG_TRANSLATION];
        EXPECT_EQ(lang.text, text);
        EXPECT_STREQ(lang.utf8, utf8);
        // The fallback has to come with a keyword as well, not just with a text.
        EXPECT_GE(lang.keyword, 8) << utf8;
    }
}

TEST_F(DocTest, AttractorPathsExtensionsAndUserNames) {
    SetCfgText("ORGANIZED_MUSIC_ATTRACTOR", u"");
    // The doubled and the trailing semicolon make empty entries, which have to be dropped: the
    // expected list is just jpg and png. The other media kinds are switched off below so that they
    // add nothing to it.
    SetCfgText("PhotoExtensionList", u"jpg;;png;");
    SetCfgNum("ManagePhotos", 1);
    for (const char *key : {"ManageMusic", "ManageVideos", "ManageCvsis", "ManageSchematics"})
        SetCfgNum(key, 0);
    SetCfgText("AdditionalUserName", u"alice,bobby");
    {
        CCorvaneDoc doc;
        doc.OnNewDocument();
        EXPECT_EQ(doc.m_ManagedMediaExtensions, (std::vector<std::u16string>{u"jpg", u"png"}));
        CvMarkup_Free(reinterpret_cast<void **>(&CvDbE_GetAttractorList(7)->folder_path));
        // The ampersand tests the escaping: the settings file has to hold it as "&amp;", and a new
        // document has to read it back as a plain one.
        doc.SetAttractorPath(7, u"$T/a&b");
        doc.PreCloseFrame(nullptr);

        char *sealed = nullptr;
        ASSERT_GT(CvMarkup_EncryptPassword(doc.m_szMachineId, "bobby", "s3cr&t", &sealed), 0);
        ASSERT_EQ(doc.m_AdditionalUserNames.count, 2);
        // The document only borrows the sealed text for the save. The entry is set to 0 again
        // before the text is freed, so the document does not keep a pointer to freed memory.
        doc.m_AdditionalUserNames.values[1] = reinterpret_cast<uintptr_t>(sealed);
        doc.SaveAdditionalUserNames();
        doc.SaveSettings();
        doc.m_AdditionalUserNames.values[1] = 0;
        CvMarkup_Free(reinterpret_cast<void **>(&sealed));
    }
    const std::string ini = IniText();
    EXPECT_NE(ini.find("a&amp;b"), std::string::npos);
    // alice has no password, so her name is followed directly by the next one; bobby's is followed
    // by his sealed text, which starts with the bracket.
    EXPECT_NE(ini.find("alice,bobby,("), std::string::npos) << ini;
    // grep -q ends with 0 when it finds a match, so any other exit code is wanted for both texts
    // in both folders.
    for (const char *needle : {"s3cr&t", "czNjciZ0"})
        EXPECT_NE(
            cvtest::Run({"grep", "-r", "-q", needle, (dir_ / "appdata").string(), (dir_ / "config").string()}).exitCode,
            0)
            << needle;
    struct stat st {};
    ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
    // Read and write for the owner and nothing for anybody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The attractor list lives in the store and outlasts the first document. With its path
    // dropped, the new document has to get the path from the saved settings.
    CvMarkup_Free(reinterpret_cast<void **>(&CvDbE_GetAttractorList(7)->folder_path));
    CCorvaneDoc again;
    ASSERT_NE(again.m_AttractorPaths[7], nullptr);
    EXPECT_EQ(std::u16string(again.m_AttractorPaths[7]), u"$T/a&b");
}

// Notes each mode before passing it on, so the base class still does its work. A mode set inside
// the base constructor would not be noted, as virtual calls do not reach this class at that point.
class RecordingDoc : public CCorvaneDoc {
public:
    std::vector<int> modes;

protected:
    void SetFrameMode(int mode, int save) override {
        modes.push_back(mode);
        CCorvaneDoc::SetFrameMode(mode, save);
    }
};

TEST_F(DocTest, OpeningFilesChoosesTheWorkMode) {
    CCorvaneApp app;
    // Two files lead to mode 1, a single one to mode 3.
    const std::pair<std::vector<std::u16string>, int> rows[] = {{{u"/a.jpg", u"/b.jpg"}, 1}, {{u"/a.jpg"}, 3}};
    for (const auto &[files, mode] : rows) {
        app.m_files = files;
        RecordingDoc doc;
        doc.OnOpenDocument(u"");
        // Exactly one switch is allowed; passing through another mode first would fail here even
        // if the last mode were right.
        ASSERT_EQ(doc.modes.size(), 1u);
        EXPECT_EQ(doc.modes[0], mode);
        EXPECT_EQ(doc.m_nWorkMode, mode);
    }
}

// The keyword of a path in the shipped vocabularies.
uint32_t KeywordAt(const std::string &uri, const char *path) {
    // The path is looked up below the root of the vocabulary named by the URI. A result of 0 means
    // no keyword, which is why callers assert on it first.
    return CvDbE_LookUpKeyword(path, CvDbs_GetRoot(uri.c_str()), 0, 0, 1);
}

CV_KWLIST_STRUCT_T *ChartList(CCorvaneDoc &doc, int index) {
    // The outer list's keys are the addresses of the inner lists stored as numbers. An entry can
    // be null, so code that walks all of them after a start checks for it.
    return reinterpret_cast<CV_KWLIST_STRUCT_T *>(doc.m_pChartLists->keys[index]);
}

TEST_F(DocTest, StartUpReadsTheShippedChartListAndPlacesAttractors) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    ASSERT_NE(doc.m_pChartLists, nullptr);
    ASSERT_EQ(doc.m_pChartLists->count, 15);
    // CvPhotos.cvmc of the install folder fills the photo list, emptied first.
    ASSERT_NE(ChartList(doc, 1), nullptr);
    EXPECT_EQ(ChartList(doc, 1)->count, 8);
    // The attractors of the application vocabulary: folders made on disk, keywords placed.
    int folders = 0, keywords = 0;
    for (int n = 1; n < 32; ++n) {
        const CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(n);
        if (a->kind == CV_ATTRACTOR_FOLDER && a->folder_path) {
            ++folders;
            EXPECT_TRUE(fs::is_directory(cvplat::Utf16ToUtf8(a->folder_path))) << n;
        } else if (a->kind == CV_ATTRACTOR_KEYWORD && a->keyword != 0) {
            ++keywords;
        }
    }
    // These are lower limits, not exact counts; the folders counted are those that have a path,
    // and each was checked on disk above.
    EXPECT_GT(folders, 10);
    EXPECT_GT(keywords, 3);
}

TEST_F(DocTest, ChartListsFileRoundTrip) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    const std::string exif = "http://www.corvane.example/xml/c/v/in/cvinc/exif_01_001.cvtv";
    const uint32_t date = KeywordAt(exif, "DateTimeOriginal");
    const uint32_t fnumber = KeywordAt(exif, "FNumber");
    ASSERT_NE(date, 0u);
    ASSERT_NE(fnumber, 0u);
    // The start has already filled the photo list, so all lists are emptied to make the file's
    // text predictable.
    for (int i = 0; i < doc.m_pChartLists->count; ++i)
        if (CV_KWLIST_STRUCT_T *list = ChartList(doc, i))
            list->count = 0;

    const fs::path file = dir_ / "lists.cvmc";
    // The last argument gives the direction: 1 writes the file, 0 reads it.
    SerializeChartLists(&doc, cvplat::Utf8ToUtf16(file.string()).c_str(), 1);
    std::string empty;
    for (int i = 0; i < 15; ++i)
        empty += "0\r\n";
    // Each list is written as its count and then its entries, so fifteen empty lists give fifteen
    // lines "0". A line "-1" closes the file.
    EXPECT_EQ(cvtest::ReadFile(file), empty + "-1\r\n");

    // List 0: a plain entry and one with value 3; list 2: an entry whose keyword is gone, then one that stays.
    CvMarkup_ModifyKwList(ChartList(doc, 0), date, 0, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(ChartList(doc, 0), fnumber, 3, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(ChartList(doc, 2), 0x7FFFFFF0u, 0, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(ChartList(doc, 2), fnumber, 0, CV_KW_APPEND, "test");
    SerializeChartLists(&doc, cvplat::Utf8ToUtf16(file.string()).c_str(), 1);
    const std::string datePath = "/\"" + exif + "\":\"/DateTimeOriginal\"";
    const std::string fPath = "/\"" + exif + "\":\"/FNumber\"";
    // List 0 has two entries, the second with its value as "=3 " in front. List 2 keeps its count
    // of 2 although one keyword is gone: the entry that can be written comes first and "*" fills
    // the missing line. Cutting 9 characters from the empty text removes three lines "0" and CR
    // LF, which leaves the twelve lists after list 2.
    const std::string expected =
        "2\r\n" + datePath + "\r\n=3 " + fPath + "\r\n0\r\n2\r\n" + fPath + "\r\n*\r\n" + empty.substr(9) + "-1\r\n";
    EXPECT_EQ(cvtest::ReadFile(file), expected);

    // Read back into lists that already hold an entry: nothing twice, plain entries come back with 1.
    for (int i = 0; i < doc.m_pChartLists->count; ++i)
        ChartList(doc, i)->count = 0;
    // The value 9 differs from the file's 3, so the lookup below shows that reading replaces the
    // value of an entry already there.
    CvMarkup_ModifyKwList(ChartList(doc, 0), fnumber, 9, CV_KW_APPEND, "test");
    SerializeChartLists(&doc, cvplat::Utf8ToUtf16(file.string()).c_str(), 0);
    ASSERT_EQ(ChartList(doc, 0)->count, 2);
    EXPECT_EQ(CvMarkup_ModifyKwList(ChartList(doc, 0), fnumber, 0, CV_KW_LOOKUP, "test"), 3);
    EXPECT_EQ(CvMarkup_ModifyKwList(ChartList(doc, 0), date, 0, CV_KW_LOOKUP, "test"), 1);
    // The "*" line takes up its place in the count but adds no entry.
    ASSERT_EQ(ChartList(doc, 2)->count, 1);
    EXPECT_EQ(ChartList(doc, 2)->keys[0], fnumber);

    // A file with more lists than the document appends them; one that ends inside a list keeps what was read.
    const std::string extra = empty + "1\n/\"" + exif + "\":\"/FNumber\"\n2\n/\"" + exif + "\":\"/DateTimeOriginal\"\n";
    cvtest::WriteFile(file, extra);
    SerializeChartLists(&doc, cvplat::Utf8ToUtf16(file.string()).c_str(), 0);
    ASSERT_EQ(doc.m_pChartLists->count, 17);
    EXPECT_EQ(ChartList(doc, 15)->count, 1);
    ASSERT_EQ(ChartList(doc, 16)->count, 1);
    EXPECT_EQ(ChartList(doc, 16)->keys[0], date);
    // A list that is empty in the file does not clear the document's list: reading adds and never
    // removes.
    EXPECT_EQ(ChartList(doc, 0)->count, 2);

    // A file that cannot be opened changes nothing.
    SerializeChartLists(&doc, u"/nonexistent/folder/x.cvmc", 0);
    EXPECT_EQ(doc.m_pChartLists->count, 17);
}

TEST_F(DocTest, TaggingStatisticsRingOfIntervals) {
    CCorvaneDoc doc;
    doc.m_TaggingStatistics.clear();
    const uint32_t t0 = 1000;
    const uint32_t five = 300000;
    doc.UpdateTaggingStatisticsAt(4, 0); // no message time: nothing
    EXPECT_TRUE(doc.m_TaggingStatistics.empty());
    doc.UpdateTaggingStatisticsAt(4, t0);
    // The first counted event creates all 15 records. The ring is records 3 to 14, twelve in all;
    // record 2 collects what falls out of it, and record 0 takes the sum.
    ASSERT_EQ(doc.m_TaggingStatistics.size(), 15u);
    EXPECT_EQ(doc.m_nTaggingStatisticsIndex, 3);
    EXPECT_EQ(doc.m_TaggingStatistics[3].count4, 1u);
    EXPECT_EQ(doc.m_TaggingStatistics[3].time4, t0);
    // Twelve intervals with one commit and one same-tags event each; the thirteenth reuses record 3.
    for (uint32_t i = 1; i <= 12; ++i) {
        // Each step is one more than the interval of 300000, so every commit opens a new record:
        // the one at 301001 goes to record 4, the eleventh to record 14, and the twelfth wraps
        // round to record 3. The event 5 later stays in the same record.
        doc.UpdateTaggingStatisticsAt(4, t0 + i * (five + 1));
        doc.UpdateTaggingStatisticsAt(11, t0 + i * (five + 1) + 5);
    }
    EXPECT_EQ(doc.m_nTaggingStatisticsIndex, 3);
    EXPECT_EQ(doc.m_TaggingStatistics[2].count4, 1u); // the first interval's commit went to the session
    EXPECT_EQ(doc.m_TaggingStatistics[3].count4, 1u);
    EXPECT_EQ(doc.m_TaggingStatistics[3].count11, 1u);
    doc.UpdateTaggingStatisticsAt(8, t0 + 12 * (five + 1) + 9);
    EXPECT_EQ(doc.m_TaggingStatistics[3].time8, t0 + 12 * (five + 1) + 9);

    doc.SumTaggingStatisticsAt(3, t0 + 13 * five);
    const CvTaggingStats &sum = doc.m_TaggingStatistics[0];
    // One commit from the session record and twelve from the ring. The same-tags events start with
    // the second interval, so there are only twelve of them.
    EXPECT_EQ(sum.count4, 13u);
    EXPECT_EQ(sum.count11, 12u);
    EXPECT_EQ(sum.start, t0); // the session record's start comes first
    // Measured from the earliest start to the time passed in: 3901000 - 1000 = 3900000.
    EXPECT_EQ(sum.elapsed, 13 * five);
}

TEST_F(DocTest, SaveActiveTreeWritesTheTagSetTree) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    CActiveTreeView view;
    doc.m_pActiveTreeView = &view;
    const uint32_t fnumber = KeywordAt("http://www.corvane.example/xml/c/v/in/cvinc/exif_01_001.cvtv", "FNumber");
    ASSERT_NE(fnumber, 0u);
    // The tag set hangs below the tree's first root item, which carries no keyword.
    HTREEITEM top = view.m_TreeCtrl.InsertItem(u"Tag Set");
    ASSERT_NE(CvDbE_PutTsInActiveTree(CvDbu_GetTS(fnumber), top, nullptr, &view.m_TreeCtrl, nullptr, 1, 0, 0, nullptr,
                                      0, nullptr, "en", 0),
              nullptr);
    // Sets the mark by hand, so that the check after the save proves that saving clears it.
    CvDb_SetWasActiveTreeChanged();
    const fs::path file = dir_ / "set.cvts";
    doc.SaveActiveTree(cvplat::Utf8ToUtf16(file.string()).c_str());
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", file.string()}).exitCode, 0);
    EXPECT_NE(cvtest::ReadFile(file).find("FNumber"), std::string::npos);
    EXPECT_EQ(CvDb_WasActiveTreeChanged(), 0);
    // The view was declared after the document and is destroyed before it, so the document must
    // not keep the pointer for its own destructor.
    doc.m_pActiveTreeView = nullptr;
}

} // namespace
