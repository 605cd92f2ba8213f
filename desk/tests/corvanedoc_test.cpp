// The document: first start from the shipped catalogue, damaged catalogues that are kept and never
// written, the settings mirror's derived values, attractor paths, extension lists, user names and the
// work mode after opening files.
#include "cvmarkup/authenticators.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/tree_presentation.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"
#include "first_run.h"
#include "shell/corvane_app.h"
#include "shell/txt_var.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const fs::path kShipped = fs::path(CV_INSTALL_DIR) / "CvDesk.cvbd";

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
    int boxes_ = 0;
};

// Whether the settings file holds the whole line: key, one blank, then the values ("," between them,
// texts quoted); lines end in CR LF.
bool HasLine(const std::string &ini, const std::string &line) {
    return ("\n" + ini).find("\n" + line + "\r\n") != std::string::npos;
}

std::string Sha1(const fs::path &p) {
    return cvtest::Run({"sha1sum", p.string()}).out.substr(0, 40);
}

TEST_F(DocTest, FirstStartCopiesTheShippedCatalogue) {
    for (bool emptyFile : {false, true}) {
        SCOPED_TRACE(emptyFile ? "empty catalogue" : "no catalogue");
        fs::remove(Catalogue());
        if (emptyFile)
            cvtest::WriteFile(Catalogue(), "");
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
        EXPECT_EQ(boxes_, 0);
    }
}

TEST_F(DocTest, DamagedCataloguesAreKeptAndNeverWritten) {
    // Cut to half: loaded as nothing, kept byte for byte, 1684 refuses.
    const std::string shipped = cvtest::ReadFile(kShipped);
    cvtest::WriteFile(Catalogue(), shipped.substr(0, shipped.size() / 2));
    const std::string cutDigest = Sha1(Catalogue());
    {
        CCorvaneDoc doc;
        doc.OnNewDocument();
        EXPECT_EQ(boxes_, 1);
        doc.OnAddFolderToLibrary();
        EXPECT_EQ(boxes_, 2);
    }
    EXPECT_EQ(Sha1(Catalogue()), cutDigest);

    // Not a catalogue: renamed aside, then the shipped one.
    boxes_ = 0;
    cvtest::WriteFile(Catalogue(), std::string(100, 'x'));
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
    fs::create_directories(Catalogue() / "inside");
    {
        CCorvaneDoc doc;
        doc.OnAddFolderToLibrary();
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
    fs::rename(elsewhere, dir_ / "gone");
    boxes_ = 0;
    doc.OnAddFolderToLibrary();
    EXPECT_EQ(boxes_, 1);
}

TEST(DocDerived, AutoNavigationAndMachineIdentifier) {
    const std::pair<int, int> levels[] = {{0, 0}, {7, 1}, {30, 2}, {105, 3}, {2000, 4}, {10000, 0}};
    for (auto [buttons, level] : levels)
        EXPECT_EQ(CCorvaneDoc::AutoNavigationLevel(buttons), level) << buttons;
    EXPECT_EQ(CCorvaneDoc::FormatMachineIdentifier("ABC", "001122334455"),
              std::string(17, ' ').append("ABC;001122334455;"));
    EXPECT_EQ(CCorvaneDoc::FormatMachineIdentifier(std::string(21, 'D'), "000000000000"),
              "OOOOOOOOOOOOOOOOOPS!;000000000000;");
}

TEST(DocDerived, TimeZoneIndexAtFixedInstants) {
    const std::time_t january = 1705320000; // 2024-01-15 12:00 UTC
    const std::time_t july = 1720008000;    // 2024-07-03 12:00 UTC
    const struct {
        const char *zone;
        std::time_t when;
        int index;
    } rows[] = {{"UTC", january, 24},           {"Europe/Paris", january, 26}, {"America/New_York", january, 14},
                {"America/New_York", july, 16}, {"Asia/Kolkata", january, 35}, {"Asia/Kathmandu", january, 35}};
    const char *old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    for (const auto &row : rows) {
        ::setenv("TZ", row.zone, 1);
        ::tzset();
        EXPECT_EQ(CCorvaneDoc::LocalTimeZoneIndex(row.when), row.index) << row.zone;
    }
    old ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
}

TEST_F(DocTest, SettingsCorrectionsAndRoundTrip) {
    SetCfgNum("FontPointSize", 600);
    SetCfgNum("DateFormat", -3);
    SetCfgNum("EpisodeGuardSize", 333);
    SetCfgNum("FirstTimeRun", 1);
    SetCfgText("TranslationLanguage", u"xx-YY");
    for (int i = 0; i < 3; ++i) {
        CCorvaneDoc doc;
        EXPECT_EQ(doc.m_nFontPointSize, 500);
        EXPECT_EQ(doc.m_nDateFormat, 26);
        EXPECT_EQ(doc.m_Languages[LANG_TRANSLATION].text, u"xx-YY");
        EXPECT_STREQ(doc.m_Languages[LANG_TRANSLATION].utf8, "en-US");
        doc.SaveSettings();
    }
    const std::string ini = IniText();
    EXPECT_TRUE(HasLine(ini, "EpisodeGuardSize 333")) << ini;
    EXPECT_TRUE(HasLine(ini, "FirstTimeRun 0")) << ini;
    EXPECT_TRUE(HasLine(ini, "TranslationLanguage \"xx-YY\"")) << ini;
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
        EXPECT_GE(lang.keyword, 8) << utf8;
    }
}

TEST_F(DocTest, AttractorPathsExtensionsAndUserNames) {
    SetCfgText("ORGANIZED_MUSIC_ATTRACTOR", u"");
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
        doc.SetAttractorPath(7, u"$T/a&b");
        doc.PreCloseFrame(nullptr);

        char *sealed = nullptr;
        ASSERT_GT(CvMarkup_EncryptPassword(doc.m_szMachineId, "bobby", "s3cr&t", &sealed), 0);
        ASSERT_EQ(doc.m_AdditionalUserNames.count, 2);
        doc.m_AdditionalUserNames.values[1] = reinterpret_cast<uintptr_t>(sealed);
        doc.SaveAdditionalUserNames();
        doc.SaveSettings();
        doc.m_AdditionalUserNames.values[1] = 0;
        CvMarkup_Free(reinterpret_cast<void **>(&sealed));
    }
    const std::string ini = IniText();
    EXPECT_NE(ini.find("a&amp;b"), std::string::npos);
    EXPECT_NE(ini.find("alice,bobby,("), std::string::npos) << ini;
    for (const char *needle : {"s3cr&t", "czNjciZ0"})
        EXPECT_NE(
            cvtest::Run({"grep", "-r", "-q", needle, (dir_ / "appdata").string(), (dir_ / "config").string()}).exitCode,
            0)
            << needle;
    struct stat st {};
    ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CvMarkup_Free(reinterpret_cast<void **>(&CvDbE_GetAttractorList(7)->folder_path));
    CCorvaneDoc again;
    ASSERT_NE(again.m_AttractorPaths[7], nullptr);
    EXPECT_EQ(std::u16string(again.m_AttractorPaths[7]), u"$T/a&b");
}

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
    const std::pair<std::vector<std::u16string>, int> rows[] = {{{u"/a.jpg", u"/b.jpg"}, 1}, {{u"/a.jpg"}, 3}};
    for (const auto &[files, mode] : rows) {
        app.m_files = files;
        RecordingDoc doc;
        doc.OnOpenDocument(u"");
        ASSERT_EQ(doc.modes.size(), 1u);
        EXPECT_EQ(doc.modes[0], mode);
        EXPECT_EQ(doc.m_nWorkMode, mode);
    }
}

} // namespace
