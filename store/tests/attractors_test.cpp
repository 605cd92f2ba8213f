// Attractors set up from the application vocabulary: keyword attractors placed, folder attractors made
// (configured, drive-shaped through a fixture mount table, refused names and failures logged), their
// items in the all-tags tree, and their release.
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvplatform/volumes.h"
#include "store_fixture.h"
#include "trees/tree_internal.h"

#include "cvtest/support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using cvtest::MakeNode;
using cvtest::MakeRoot;

// Builds a small application vocabulary with four declared attractors in a temporary home. SetUp
// only declares; a test calls Init() to have them set up, after adding whatever mounts or
// configured paths it needs.
class AttractorsTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        ASSERT_TRUE(home_.ok());
        // Both variables point into the temporary folder before any attractor code runs, so the
        // log and the folders made stay out of the real home.
        setenv("APPDATA", home_.path().c_str(), 1);
        setenv("HOME", home_.path().c_str(), 1);
        log_ = home_ / "Corvane" / "Pixtrade" / "log" / "corvanelog.txt";
        fs::create_directories(log_.parent_path());
        data_ = home_ / "data";
        fs::create_directories(data_);

        const uint32_t app = MakeRoot("cvap", CV_VOCABULARY_BASE "/c/v/ap/cvap/cvap_01_001.cvtv");
        attractors_ = MakeNode("Attractors", app, CV_NT_BUTTONTAB);
        // The four declarations cover a keyword attractor with a root of its own, a folder with
        // extra flag bits, a folder name that has to be refused, and a keyword attractor that
        // falls back to the default keyword.
        Declare("Imported", 3, CV_ATTRACTOR_KEYWORD);
        Declare("Searches", 7, CV_ATTRACTOR_FOLDER | 9);
        Declare("../escape", 8, CV_ATTRACTOR_FOLDER);
        Declare("TAP tags", 20, CV_ATTRACTOR_KEYWORD);
        imported_ = MakeRoot("importedvocabs", CV_VOCABULARY_BASE "/c/v/in/cvinc/importedvocabs_01_001.cvtv");
        default_ = MakeRoot("apptags", CV_VOCABULARY_BASE "/c/v/in/cvinc/apptags_01_001.cvtv");
    }
    void TearDown() override {
        CvDbE_FreeAttractors();
        // The attractor list is global and outlives a test. Keywords and tree items are cleared by
        // hand, because the items belong to tree controls that were local to the test and are gone
        // by now.
        for (int32_t n = 0; n < CV_ATTRACTOR_COUNT; ++n) {
            CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(n);
            a->keyword = 0;
            for (HTREEITEM &item : a->items)
                item = nullptr;
            for (HTREEITEM &item : a->parents)
                item = nullptr;
        }
        // Also global: a map left in place would resolve drives of a removed fixture in the next
        // test.
        cvstore::SetAttractorVolumeMap(nullptr);
        cvtest::StoreTest::TearDown();
    }

    // The attractor's number travels in code and its flags in code2 of an ordinary button node
    // below "Attractors".
    void Declare(const char *name, int32_t number, uint32_t flags) {
        perTreenode *r = CvDbu_GetTS(MakeNode(name, attractors_, CV_NT_BUTTON));
        r->code = number;
        r->code2 = static_cast<int32_t>(flags);
    }
    void Init(std::initializer_list<std::pair<int, std::u16string>> configured = {}) {
        // Owns the texts for the length of the call, while paths only points into it. Numbers not
        // listed keep a null path, so Init({{7, x}}) configures attractor 7 alone.
        std::u16string texts[CV_ATTRACTOR_COUNT];
        const char16_t *paths[CV_ATTRACTOR_COUNT] = {};
        for (const auto &[n, text] : configured) {
            texts[n] = text;
            paths[n] = texts[n].c_str();
        }
        const std::u16string data = cvplat::Utf8ToUtf16(data_.string());
        CvDbE_InitAttractors("en", paths, data.c_str(), u"", u"", u"", nullptr, default_, 0, 0, 0);
    }
    std::string Log() const { return cvtest::ReadFile(log_); }
    // Counts line ends, so a last line without one would not count.
    static int Lines(const std::string &text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }
    static std::string PathOf(int32_t n) {
        // Before a folder is set the path is null. It turns into an empty text here, so that tests
        // can compare it directly.
        const char16_t *p = CvDbE_GetAttractorList(n)->folder_path;
        return p ? cvplat::Utf16ToUtf8(p) : "";
    }

    cvtest::TempDir home_{"cvattr"};
    fs::path log_;
    fs::path data_;
    uint32_t attractors_ = 0;
    uint32_t imported_ = 0;
    uint32_t default_ = 0;
};

TEST_F(AttractorsTest, DeclaredAttractorsFindTheirPlaces) {
    Init();
    const CV_ATTRACTOR_T *searches = CvDbE_GetAttractorList(7);
    EXPECT_EQ(searches->kind, CV_ATTRACTOR_FOLDER);
    // The extra bits survive in flags, while kind holds the bare folder kind.
    EXPECT_EQ(searches->flags, uint32_t{CV_ATTRACTOR_FOLDER | 9});
    EXPECT_EQ(cvplat::Utf16ToUtf8(searches->label), "Searches");
    EXPECT_TRUE(fs::is_directory(data_ / "Searches"));
    EXPECT_EQ(PathOf(7), (data_ / "Searches").string());

    const CV_ATTRACTOR_T *imported = CvDbE_GetAttractorList(3);
    EXPECT_EQ(imported->kind, CV_ATTRACTOR_KEYWORD);
    EXPECT_EQ(imported->keyword, imported_) << "the root of the imported vocabularies";
    EXPECT_EQ(CvDbE_GetAttractorList(20)->keyword, default_) << "no built-in folder: the default keyword";

    // "../escape" would leave the data folder: nothing is made, one line says why.
    EXPECT_EQ(PathOf(8), "");
    // Joined to the data folder, the name would lead to this place one level up, so this is where
    // a stray folder would show.
    EXPECT_FALSE(fs::exists(home_ / "escape"));
    // Counts everything except "Searches". Zero means that the refused name left nothing inside
    // the data folder either.
    std::size_t entries = 0;
    for (const auto &e : fs::directory_iterator(data_))
        entries += e.path().filename() == "Searches" ? 0 : 1;
    EXPECT_EQ(entries, 0u);
    const std::string log = Log();
    EXPECT_EQ(Lines(log), 1) << log;
    EXPECT_NE(log.find("escape"), std::string::npos);

    // TearDown releases once more after this, so a second release in a row has to be harmless.
    CvDbE_FreeAttractors();
    EXPECT_EQ(CvDbE_GetAttractorList(7)->kind, 0);
    EXPECT_EQ(CvDbE_GetAttractorList(7)->folder_path, nullptr);
    EXPECT_EQ(CvDbE_GetAttractorList(7)->label, nullptr);
}

TEST_F(AttractorsTest, ConfiguredFolders) {
    // A folder that exists is taken as it is, silently.
    const fs::path existing = home_ / "mine";
    fs::create_directories(existing);
    Init({{7, cvplat::Utf8ToUtf16(existing.string())}});
    EXPECT_EQ(PathOf(7), existing.string());
    // A configured folder replaces the default one, which is then not made at all.
    EXPECT_FALSE(fs::exists(data_ / "Searches"));
    // The log grows over both Init() calls, so this count is the base for the next check: 3 lines
    // minus this 1 leaves 2, the failure and the repeated refusal.
    const int refused = Lines(Log()); // the refused name of 8
    EXPECT_EQ(refused, 1);

    // A folder below a regular file cannot be made: one line, and the default folder serves.
    ASSERT_TRUE(cvtest::WriteFile(home_ / "plain", "x"));
    const fs::path impossible = home_ / "plain" / "sub";
    Init({{7, cvplat::Utf8ToUtf16(impossible.string())}});
    const std::string log = Log();
    EXPECT_EQ(Lines(log) - refused, 2) << log << "one failure, and the refusal of 8 again";
    std::size_t failures = 0;
    for (std::size_t at = log.find("failed to create folder"); at != std::string::npos;
         at = log.find("failed to create folder", at + 1))
        ++failures;
    EXPECT_EQ(failures, 1u);
    EXPECT_NE(log.find(impossible.string()), std::string::npos);
    EXPECT_EQ(PathOf(7), (data_ / "Searches").string());
    EXPECT_TRUE(fs::is_directory(data_ / "Searches"));
}

TEST_F(AttractorsTest, DriveShapedPathsGoThroughTheVolumeMap) {
    const fs::path mount = home_ / "media" / "card";
    cvplat::VolumeMap::Options options;
    options.mountInfo = home_ / "mountinfo";
    options.sysRoot = home_ / "sys";
    options.devRoot = home_ / "dev";
    // Two lines in the form of the kernel's mount table: a root file system and a card. Nothing is
    // really mounted, and the card's folder does not exist yet.
    std::ofstream(options.mountInfo) << "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                                     << "40 27 8:17 / " << mount.string() << " rw - vfat /dev/sdb1 rw\n";
    auto volumes = std::make_unique<cvplat::VolumeMap>(options);
    // The map hands out the letter, so it is looked up by mount point and not assumed. This has to
    // happen before the map is moved into the store below.
    char letter = 0;
    for (const cvplat::Volume &v : volumes->Volumes())
        if (v.mountPoint == mount)
            letter = v.letter;
    ASSERT_NE(letter, 0);
    cvstore::SetAttractorVolumeMap(std::move(volumes));

    const std::u16string drive = {static_cast<char16_t>(letter), u':'};
    Init({{7, drive}});
    EXPECT_EQ(PathOf(7), mount.string()) << "a bare drive is its mount point";
    EXPECT_FALSE(fs::exists(mount)) << "and nothing is made";
    EXPECT_FALSE(fs::exists(data_ / "Searches"));

    // Backslashes separate folders here. Unlike the bare drive, a path below it is made, along
    // with the missing folders above it.
    Init({{7, drive + u"\\Pictures\\Sets"}});
    EXPECT_EQ(PathOf(7), (mount / "Pictures" / "Sets").string());
    EXPECT_TRUE(fs::is_directory(mount / "Pictures" / "Sets"));
}

TEST_F(AttractorsTest, PersonalAttractorItemsShowTheirLabels) {
    Init();
    const uint32_t personal = MakeRoot("john", "http://www.corvane.example/xml/u/john/john_01_001.cvtv");
    const uint32_t tap = MakeNode("Tags_Created_in_TAP_Interface", personal, CV_NT_BYPASSED_POINTER);
    CTreeCtrl tree;
    const HTREEITEM folder = tree.InsertItem(u"TAP", TVI_ROOT, TVI_LAST);
    // The personal attractor is expected below the item recorded here, so it has to be set before
    // CvDbE_PersonalAttractors runs.
    CvDbu_GetTS(tap)->all_tags_item = folder;
    CvDbE_PersonalAttractors(CvDbu_GetTS(personal), &tree);
    const HTREEITEM item = CvDbE_GetAttractorList(20)->items[CV_TREE_ALL_TAGS];
    // Stops the test on null, since the item's text is read next.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(cvplat::Utf16ToUtf8(tree.GetItemText(item)), "TAP tags");
    EXPECT_EQ(CvDbE_GetAttractorList(20)->parents[CV_TREE_ALL_TAGS], folder);
    // Init() had placed number 20 at the default keyword; the personal node now takes over.
    EXPECT_EQ(CvDbE_GetAttractorList(20)->keyword, tap);
}

TEST_F(AttractorsTest, PlacingAndRemoving) {
    const uint32_t places = MakeNode("Places", default_, CV_NT_TAB);
    // Works without Init(): placing alone sets the keyword and a folder path that contains the
    // node's name.
    CvDbE_PlaceAttractor(5, places);
    EXPECT_EQ(CvDbE_GetAttractorList(5)->keyword, places);
    EXPECT_NE(PathOf(5).find("/Places"), std::string::npos) << PathOf(5);
    // Keyword 0 does not clear the attractor but sends it to the first top-level keyword.
    CvDbE_PlaceAttractor(5, 0);
    EXPECT_EQ(CvDbE_GetAttractorList(5)->keyword, cvstore::g_kw.childs[0]) << "the first top-level keyword";

    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem(u"top", TVI_ROOT, TVI_LAST);
    // The first argument picks the slot in items and parents, the second is a bit mask of
    // attractors: 1 shifted by 5, or 32, means number 5 alone. Both calls use one tree, so number
    // 5 has two items in it, one per kind.
    CvDbE_InsertAttractors(CV_TREE_ALL_TAGS, 1u << 5, &tree, top, nullptr);
    CvDbE_InsertAttractors(10, 1u << 5, &tree, top, nullptr);
    EXPECT_NE(CvDbE_GetAttractorList(5)->items[10], nullptr);
    // The mask is 33, numbers 5 and 0. Number 0 was never inserted, so removal has to cope with an
    // attractor that has no item.
    CvDbE_RemoveAttractors(CV_TREE_ALL_TAGS, (1u << 5) | 1u, &tree);
    EXPECT_EQ(CvDbE_GetAttractorList(5)->items[CV_TREE_ALL_TAGS], nullptr);
    EXPECT_EQ(CvDbE_GetAttractorList(5)->parents[CV_TREE_ALL_TAGS], nullptr);
    EXPECT_TRUE(tree.IsItem(CvDbE_GetAttractorList(5)->items[10])) << "other kinds keep theirs";
    CvDbE_RemoveAttractors(10, 1u << 5, &tree);
    // No child is left, so removal deletes the items from the tree and does not merely clear the
    // slots.
    EXPECT_EQ(tree.GetChildItem(top), nullptr);
}

} // namespace
