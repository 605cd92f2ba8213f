// The catalogue file: save -> load -> save gives the same bytes, an independent reader agrees with the
// layout, damaged files fail cleanly and leave an empty usable store, and an interrupted save never
// damages the catalogue on disk.
#include "catalogue/catalogue_internal.h"
#include "catalogue/vault_internal.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/catalogue.h"
#include "cvstore/images.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/vaults.h"
#include "cvtest/support.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cvtest::MakeNode;

// Copies the text into a block from the store's own allocator, so the address can be handed over
// as a slot value or a list key. Only text.size() bytes are copied; the string's end is the extra
// byte, which relies on the block starting out zeroed.
char *Resident(const std::string &text) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 1, "test"));
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Slot values and keyword list keys are integers that may carry a pointer. A block's address is
// even, which keeps it apart from a vault reference, whose lowest bit is set.
uint64_t Address(const void *block) {
    return reinterpret_cast<uintptr_t>(block);
}

// Tags land in the image's slots from 1 upwards in the order given: {anna, caption, paris} on a
// new image puts caption in slot 2, and the tests read slots by those numbers. A second call for
// the same image adds further slots after the ones it has. The ASSERT leaves only this helper, not
// the calling test.
void AddTags(uint32_t image, const std::vector<std::pair<uint32_t, uint64_t>> &tags) {
    CV_TAGS_T list{};
    CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
    for (const auto &[keyword, value] : tags)
        CvMarkup_AugmentTags(&list, keyword, 0, value, 0);
    ASSERT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
    CvMarkup_ReleaseTags(&list);
}

// Makes a keyword whose slots carry a value; param_type says which kind. In this fixture 4 goes
// with texts, 13 with the polygon and 14 with the position. With enabled false the status bit
// stays clear, and a load then puts the keyword's texts in the vault.
uint32_t ParamKeyword(const char *name, uint32_t parent, uint8_t param_type, bool enabled = true) {
    const uint32_t k = MakeNode(name, parent, 7);
    cvstore::Record(k)->param_type = param_type;
    if (enabled)
        cvstore::g_kw.status[k] |= CV_KS_ENABLED;
    return k;
}

// The slot found for the URI is where CvDb_AddUri enters it, so the search has to come first. Root
// and URI are then linked both ways: roots[u] lets CvDbs_GetRoot go from URI to keyword, and
// uri_number leads back.
uint32_t Root(const char *name, const char *uri) {
    const uint32_t k = MakeNode(name, 0, 6, 0);
    std::uint32_t *slot = CvDb_FindUriSlot(uri, 0);
    const uint32_t u = CvDb_AddUri(uri, slot);
    cvstore::g_uris.roots[u] = k;
    cvstore::Record(k)->uri_number = u;
    return k;
}

// Reads a text slot wherever its text lives: an odd value is a vault reference, an even one other
// than 0 is the address of a text in memory, and 0 gives "". An empty slot and an empty text
// therefore look the same here.
std::string Text(uint32_t image, uint32_t slot) {
    const uint64_t v = cvstore::Image(image).slot_values()[slot];
    if (v & 1) {
        std::string text;
        EXPECT_TRUE(cvstore::ReadVaultText(v, text));
        return text;
    }
    return v ? reinterpret_cast<const char *>(static_cast<uintptr_t>(v)) : "";
}

// The caller owns the header texts and the list of keyword lists that a load hands out.
void FreeTexts(CV_KWLIST_STRUCT_T &list) {
    for (int32_t i = 0; i < list.count; ++i) {
        // A header text may be null, as the middle one in BuildCatalogue is, so null keys are
        // passed over. The texts go before the list that holds their addresses, and the list is
        // zeroed at the end so that a second call finds nothing to free.
        void *key = reinterpret_cast<void *>(list.keys[i]);
        if (key)
            CvMarkup_Free(&key);
    }
    CvMarkup_FreeKwList(&list);
    list = CV_KWLIST_STRUCT_T{};
}

// Gives the offset of the first differing byte, or npos when the strings are equal. If one is the
// start of the other, the result is the shorter length: "ab" against "abc" gives 2. A failed check
// thus prints one offset and not two whole catalogues.
std::size_t FirstDifference(const std::string &a, const std::string &b) {
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return ia == a.end() && ib == b.end() ? std::string::npos : static_cast<std::size_t>(ia - a.begin());
}

// Checks the counts, then uses the store: one keyword asked for twice must keep one number, and
// the first image must get number 1. This leaves a root, a keyword, a folder and an image behind,
// so the store is no longer empty when it returns.
bool StoreIsEmptyAndUsable() {
    // An empty store counts 1 in each table because entry 0 is reserved. The counts are taken
    // before the calls below add their own entries.
    const bool empty = cvstore::g_kw.count == 1 && cvstore::g_side.image_count == 1 &&
                       cvstore::g_side.folder_count == 1 && cvstore::g_side.uri_count == 1;
    const uint32_t root = MakeNode("after", 0, 6, 0);
    const uint32_t k = CvDb_FindOrCreateKeyword("afterwards", CV_CREATE_STRING_PROPERTY, root, nullptr, 0, 0, 0);
    const uint32_t again = CvDb_FindOrCreateKeyword("afterwards", CV_CREATE_STRING_PROPERTY, root, nullptr, 0, 0, 0);
    const uint32_t image = CvDbE_SpecifyImageFilenameA("/after", "a.jpg", '/', 0);
    EXPECT_TRUE(empty) << cvstore::g_kw.count << " " << cvstore::g_side.image_count << " "
                       << cvstore::g_side.folder_count << " " << cvstore::g_side.uri_count;
    EXPECT_NE(k, 0u);
    EXPECT_EQ(k, again);
    EXPECT_EQ(image, 1u);
    return empty && k != 0 && k == again && image == 1;
}

// Each test runs on a catalogue and vaults of its own in a temporary folder. Load and Save wrap
// the store's calls with those paths, and the fixture keeps what a load hands out until TearDown.
class Catalogue : public cvtest::StoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // Set before the base class and the store start, so that anything which looks up either
        // variable gets the temporary folder and not the user's own files.
        setenv("APPDATA", dir.path().c_str(), 1);
        setenv("HOME", dir.path().c_str(), 1);
        StoreTest::SetUp();
        // Vaults, thumbnail cache and tables are state shared by the whole process. They are
        // cleared and set up again here so that keyword, folder and image numbers start from 1 in
        // each test, as the fixed numbers below expect.
        cvstore::CloseVaults();
        cvstore::CvDb_ResetThumbnailCache();
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        ASSERT_EQ(Load(), CV_LOAD_NO_FILE); // opens the vaults
    }
    void TearDown() override {
        // The header texts and the lists of lists belong to the caller and not to the store, so
        // clearing the store does not release them. A test that loads several times has one entry
        // in handed_out for each list it got.
        FreeTexts(texts);
        for (CV_KWLIST_STRUCT_T *outer : handed_out)
            CvDbE_FreeListOfLists(&outer);
        cvstore::CloseVaults();
        cvstore::CvDb_ResetThumbnailCache();
        StoreTest::TearDown();
    }
    // An empty path means the fixture's own catalogue. The parameter texts hides the member of the
    // same name, so Load() without a second argument passes null and leaves the member as it is.
    int32_t Load(const fs::path &file = {}, CV_KWLIST_STRUCT_T *texts = nullptr) {
        const fs::path p = file.empty() ? CataloguePath() : file;
        // Cleared first, so that after a failed load the tests can tell that no list was handed
        // out and do not see the one from the load before.
        lists = nullptr;
        const int32_t result =
            CvDbE_LoadDataBase(0, p.u16string().c_str(), VaultPath().u16string().c_str(), texts, &lists, 15);
        if (lists)
            handed_out.push_back(lists);
        return result;
    }
    // As in Load, texts hides the member: Save() writes a catalogue without header texts, while
    // Save({}, &texts) writes the three from BuildCatalogue. The two calls therefore give
    // different files for the same store.
    int32_t Save(const fs::path &file = {}, const CV_KWLIST_STRUCT_T *texts = nullptr) {
        const fs::path p = file.empty() ? CataloguePath() : file;
        return CvDbE_SaveDataBase(0, p.u16string().c_str(), texts);
    }
    fs::path CataloguePath() const { return dir / "CvDesk.cvbd"; }
    fs::path VaultPath() const { return dir / "CvDesk.cvsv"; }

    // Two namespaces, folders, images with resident, vaulted and long texts, a polygon, a position, a
    // region, thumbnails, pointers, keyword lists, statistics and header texts.
    void BuildCatalogue() {
        // The order of creation fixes the numbers the tests rely on: "people" comes first and
        // becomes keyword 1, which the independent reader reports as root=1.
        const uint32_t people = Root("people", "http://example.org/people/");
        const uint32_t places = Root("places", "http://example.org/places/");
        auto *ns = static_cast<CV_NAMESPACE_RECORD *>(CvMarkup_Calloc(1, sizeof(CV_NAMESPACE_RECORD), "test"));
        ns->loaded_version[0] = 2;
        ns->loaded_version[1] = 7;
        ns->newest_time = 0x123456789ull;
        ns->owning_module = -1;
        cvstore::Record(people)->namespace_record = ns;
        anna = MakeNode("Anna", people, 3);
        paris = MakeNode("Paris", places, 3);
        cvstore::g_kw.status[paris] |= CV_KS_ENABLED;
        caption = ParamKeyword("caption", people, 4);
        note = ParamKeyword("note", people, 4, false);
        kept = ParamKeyword("kept", people, 4);
        // The keyword's text is longer than the one put in the vault, yet this flag must keep it
        // in memory through a load.
        cvstore::Record(kept)->node_flags2 |= CV_NF2_KEEP_RESIDENT;
        shape = ParamKeyword("shape", places, 13);
        where = ParamKeyword("where", places, 14);
        perTreenode *p = cvstore::Record(paris);
        p->node_text = Resident("City of light");
        p->creation_time = 0x10000000ull;
        p->pointer_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "test"));
        p->pointer_list->owned = 1;
        CvMarkup_ModifyKwList(p->pointer_list, Address(Resident("/\"http://example.org/people/\":\"Anna\"")), 0x10,
                              CV_KW_APPEND, "test");

        for (uint32_t i = 1; i <= 4; ++i) {
            const std::string name = "img" + std::to_string(i) + ".jpg";
            // Images 1 and 2 go to folder 1 and images 3 and 4 to folder 2. With the reserved
            // entries, that makes the 3 folders and 5 images the independent reader counts.
            ASSERT_EQ(CvDbE_SpecifyImageFilenameA(i <= 2 ? "/photos/2026" : "/photos/2025", name.c_str(), '/', 0), i);
        }
        FolderRecord *f = cvstore::g_folders.records[1];
        // Both halves of each value are filled, so a value cut to 32 bits would show. The second
        // also has its top bit set, which a detour through a signed or shorter type could spoil.
        f->folder_values[2] = 0x1122334455667788ull;
        f->folder_values[3] = 0x8877665544332211ull;
        // The file holds this number times 128: the independent reader sees 2.5 as 320. A fraction
        // such as a half comes back exactly.
        f->scaled_value = 2.5f;
        f->analysis_counters[2] = 42;

        // CvDbE_Vaultize replaces the address in the variable with an odd vault reference, so
        // image 2 is saved with a text that is already in the vault.
        uint64_t vaulted = Address(Resident(std::string(200, 'v')));
        ASSERT_EQ(CvDbE_Vaultize(&vaulted), 0);
        auto *polygon = static_cast<double *>(CvMarkup_Calloc(3, sizeof(double), "test"));
        polygon[0] = 3;
        polygon[1] = 0.5;
        polygon[2] = 0.25;
        auto *gps = static_cast<unsigned char *>(CvMarkup_Calloc(32, 1, "test"));
        // The bytes run from 1 to 32, so the last one, checked after the load, shows that the
        // whole block was kept.
        for (int i = 0; i < 32; ++i)
            gps[i] = static_cast<unsigned char>(i + 1);
        AddTags(1, {{anna, 0}, {caption, Address(Resident("short caption"))}, {paris, 0}});
        AddTags(2, {{caption, vaulted}, {kept, Address(Resident(std::string(300, 'k')))}, {shape, Address(polygon)}});
        AddTags(3, {{where, Address(gps)}, {note, Address(Resident("quiet note"))}, {anna, 0}});
        // The region goes in with value 0, but after the load slot 1 holds a block of doubles with
        // 0.5 at index 7. That block comes from the store and not from this fixture.
        AddTags(4, {{CV_SLOT_REGION, 0}, {anna, 0}});
        const std::vector<unsigned char> picture(100, 7);
        // Only images 1 and 3 get a thumbnail; 2 and 4 go without, so the tests also see that a
        // missing one stays 0.
        ASSERT_EQ(CvDbE_SaveThumbNail(1, 1, 2, 3, 0, 100, picture.data(), 8, 8), 0);
        ASSERT_EQ(CvDbE_SaveThumbNail(3, 1, 2, 3, 0, 100, picture.data(), 8, 8), 0);

        CV_KWLIST_STRUCT_T *made = nullptr;
        CvDbE_SetListOfLists(&made, 15);
        handed_out.push_back(made);
        // Each key of the outer list is the address of an inner keyword list. Membership in list
        // 14 comes back after a load as bit 14 of the keyword's load_flags.
        auto *list14 = reinterpret_cast<CV_KWLIST_STRUCT_T *>(made->keys[14]);
        CvMarkup_ModifyKwList(list14, anna, 2, CV_KW_APPEND, "test");
        unsigned char stats[CV_SAVED_STATS_SIZE];
        // Each byte holds its own index, so any single byte shows whether the block was shifted:
        // byte 187 must read 187.
        for (int i = 0; i < CV_SAVED_STATS_SIZE; ++i)
            stats[i] = static_cast<unsigned char>(i);
        CvDbE_UpdateSavedStats(stats);
        CvMarkup_ModifyKwList(&texts, Address(Resident("alpha")), 1, CV_KW_APPEND, "test");
        // A null text between two real ones checks that its place is kept: after a load "beta"
        // must still be third, and the reader shows the gap as "-".
        CvMarkup_ModifyKwList(&texts, 0, 1, CV_KW_APPEND, "test");
        CvMarkup_ModifyKwList(&texts, Address(Resident("beta")), 1, CV_KW_APPEND, "test");
    }

    cvtest::TempDir dir{"cvbd"};
    CV_KWLIST_STRUCT_T *lists = nullptr;
    std::vector<CV_KWLIST_STRUCT_T *> handed_out;
    CV_KWLIST_STRUCT_T texts{};
    uint32_t anna = 0, paris = 0, caption = 0, note = 0, kept = 0, shape = 0, where = 0;
};

TEST_F(Catalogue, SaveLoadSaveGivesTheSameBytesAndTheSameStore) {
    BuildCatalogue();
    ASSERT_EQ(Save({}, &texts), 0);
    const std::string first = cvtest::ReadFile(CataloguePath());

    CV_KWLIST_STRUCT_T loaded_texts{};
    ASSERT_EQ(Load({}, &loaded_texts), CV_LOAD_OK);
    ASSERT_EQ(loaded_texts.count, 3);
    EXPECT_STREQ(reinterpret_cast<const char *>(loaded_texts.keys[0]), "alpha");
    EXPECT_EQ(loaded_texts.keys[1], 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(loaded_texts.keys[2]), "beta");

    // Names are hashed again: finding a keyword gives the loaded number.
    const uint32_t people = CvDbs_GetRoot("http://example.org/people/");
    ASSERT_NE(people, 0u);
    // The call would create a keyword if the lookup missed, and that keyword would get a new
    // number. Getting the old number back proves that the loaded name was found.
    EXPECT_EQ(CvDb_FindOrCreateKeyword("Anna", CV_CREATE_PLAIN, people, nullptr, 0, 0, 0), anna);
    const auto *ns = static_cast<const CV_NAMESPACE_RECORD *>(cvstore::Record(people)->namespace_record);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->loaded_version[0], 2);
    EXPECT_EQ(ns->loaded_version[1], 7);
    EXPECT_EQ(ns->newest_time, 0x123456789ull);
    const perTreenode *p = cvstore::Record(paris);
    EXPECT_STREQ(p->node_text, "City of light");
    ASSERT_NE(p->pointer_list, nullptr);
    ASSERT_EQ(p->pointer_list->count, 1);
    EXPECT_EQ(p->pointer_list->values[0], 0x10u);
    EXPECT_EQ(p->creation_time, 0x10000000ull);

    // Folder values 3 and 4 keep all 64 bits.
    FolderRecord *f = nullptr;
    CvDbE_GetFolderLpid(1, &f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->folder_values[2], 0x1122334455667788ull);
    EXPECT_EQ(f->folder_values[3], 0x8877665544332211ull);
    EXPECT_FLOAT_EQ(f->scaled_value, 2.5f);
    EXPECT_EQ(f->analysis_counters[2], 42);
    // The folder's chain of images must be whole again: it starts at 1, leads on to 2 and ends
    // there.
    EXPECT_EQ(f->first_image, 1u);
    EXPECT_EQ(f->last_image, 2u);
    EXPECT_EQ(cvstore::Image(1).next_image, 2u);

    EXPECT_EQ(Text(1, 2), "short caption");
    // An even value shows that the short text of an enabled keyword is in memory and not in the
    // vault.
    EXPECT_EQ(cvstore::Image(1).slot_values()[2] & 1, 0u);
    EXPECT_EQ(Text(2, 1), std::string(200, 'v'));
    EXPECT_EQ(Text(2, 2), std::string(300, 'k')); // keep_resident: stays in memory
    EXPECT_EQ(cvstore::Image(2).slot_values()[2] & 1, 0u);
    EXPECT_EQ(Text(3, 2), "quiet note"); // not enabled: moved to the vault, not lost
    const auto *polygon = reinterpret_cast<const double *>(static_cast<uintptr_t>(cvstore::Image(2).slot_values()[3]));
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon[0], 3);
    EXPECT_EQ(polygon[2], 0.25);
    const auto *gps =
        reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(cvstore::Image(3).slot_values()[1]));
    ASSERT_NE(gps, nullptr);
    EXPECT_EQ(gps[31], 32);
    const auto *region = reinterpret_cast<const double *>(static_cast<uintptr_t>(cvstore::Image(4).slot_values()[1]));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region[7], 0.5);
    EXPECT_NE(cvstore::Image(1).thumbnail_reference, 0u);
    EXPECT_EQ(cvstore::Image(2).thumbnail_reference, 0u);
    EXPECT_NE(cvstore::Image(3).thumbnail_reference, 0u);
    FreeTexts(loaded_texts);
    CV_KWLIST_STRUCT_T containing{};
    // Images 1, 3 and 4 carry anna; image 2 does not.
    EXPECT_EQ(CvDbE_GetListOfImagesContaining(&containing, anna, "test"), 3);
    CvMarkup_FreeKwList(&containing);

    ASSERT_NE(lists, nullptr);
    ASSERT_EQ(lists->count, 15);
    const auto *list14 = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(lists->keys[14]);
    ASSERT_EQ(list14->count, 1);
    EXPECT_EQ(list14->keys[0], anna);
    EXPECT_EQ(cvstore::Record(anna)->load_flags, 1u << 14);
    unsigned char stats[CV_SAVED_STATS_SIZE];
    CvDbE_GetSavedStats(stats);
    EXPECT_EQ(stats[187], 187);

    // A save that finds the file equal to the store leaves it alone, and one that finds a
    // difference writes it anew. Either way the bytes read next are what the loaded store saves
    // as, so a value lost or altered by the load shows up here.
    ASSERT_EQ(Save({}, &texts), 0);
    const std::string second = cvtest::ReadFile(CataloguePath());
    EXPECT_EQ(second.size(), first.size());
    EXPECT_EQ(FirstDifference(first, second), std::string::npos);
}

// The file's identity: a save that replaces it gives it a new one.
ino_t Inode(const fs::path &path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

TEST_F(Catalogue, OnlyAChangedCatalogueIsWrittenAgain) {
    BuildCatalogue();
    ASSERT_EQ(Save({}, &texts), 0);
    ino_t before = Inode(CataloguePath());
    ASSERT_EQ(Save({}, &texts), 0);
    EXPECT_EQ(Inode(CataloguePath()), before) << "nothing changed: the file stays as it is";
    ASSERT_EQ(Load(), CV_LOAD_OK);
    // This save passes no header texts while the file still holds three, so it writes a new file.
    // The inode is taken only after it, and the save after that must change nothing.
    ASSERT_EQ(Save(), 0);
    before = Inode(CataloguePath());
    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(Inode(CataloguePath()), before) << "a loaded catalogue that nothing changed";

    // One change in each section of the file, and files that hold more or less than the catalogue.
    const fs::path file = CataloguePath();
    // The changes run in this order on one store and add up; each is saved before the next is
    // made. The last two touch only the file, so the save must compare lengths as well as
    // contents: a file one byte longer or shorter differs even though the store did not change.
    const struct {
        const char *what;
        std::function<void()> change;
    } cases[] = {
        {"statistics",
         [] {
             unsigned char stats[CV_SAVED_STATS_SIZE] = {};
             CvDbE_UpdateSavedStats(stats);
         }},
        {"a keyword", [] { MakeNode("Bruno", CvDbs_GetRoot("http://example.org/people/"), 3); }},
        {"a keyword list",
         [this] {
             CvMarkup_ModifyKwList(reinterpret_cast<CV_KWLIST_STRUCT_T *>(lists->keys[3]), 5, 1, CV_KW_APPEND, "test");
         }},
        {"a new image", [] { CvDbE_SpecifyImageFilenameA("/photos/2027", "late.jpg", '/', 0); }},
        {"an extra byte on disk", [file] { cvtest::WriteFile(file, cvtest::ReadFile(file) + "x"); }},
        {"a byte missing on disk",
         [file] {
             const std::string bytes = cvtest::ReadFile(file);
             cvtest::WriteFile(file, bytes.substr(0, bytes.size() - 1));
         }},
    };
    for (const auto &c : cases) {
        c.change();
        // Read after the change and not before it, since two of the cases rewrite the file
        // themselves. What counts is the file that the save meets.
        before = Inode(file);
        const std::string old = cvtest::ReadFile(file);
        ASSERT_EQ(Save(), 0) << c.what;
        EXPECT_NE(Inode(file), before) << c.what;
        const std::string now = cvtest::ReadFile(file);
        // The last four bytes are the end tag, so the new file was written through to its end.
        EXPECT_EQ(now.substr(now.size() - 4), "CvGK") << c.what;
        EXPECT_NE(now, old) << c.what;
        // The second save checks that the first one really settled the difference: with the file
        // now equal to the store, the inode must stay.
        before = Inode(file);
        ASSERT_EQ(Save(), 0) << c.what;
        EXPECT_EQ(Inode(file), before) << c.what;
    }
    // Another path has no file yet: it is written.
    ASSERT_EQ(Save(dir / "other.cvbd"), 0);
    EXPECT_EQ(cvtest::ReadFile(dir / "other.cvbd"), cvtest::ReadFile(file));
}

TEST_F(Catalogue, AnIndependentReaderAgreesWithTheLayout) {
    BuildCatalogue();
    ASSERT_EQ(Save({}, &texts), 0);
    const char *source = std::getenv("CV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // The script parses the layout with code of its own. An error made alike in the store's save
    // and load would pass the round trip test but not this one.
    const std::string script = cvtest::ReadFile(fs::path(source) / "store/tests/cvbd_reader.py");
    ASSERT_FALSE(script.empty());
    const auto run = cvtest::RunPython(script, {CataloguePath().string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // The counts include the reserved entry 0, and the slot counts include slot 0: image 2 has
    // three tags and slots=4. 1234605616436508552 is 0x1122334455667788 in decimal. The number of
    // keywords is left open in the expected text.
    for (const char *line : {"stats0=0 texts=alpha|-|beta\n", "folders=3 uris=3 keywords=", " images=5 tagged=0\n",
                             "uri=http://example.org/people/ root=1\n",
                             "folder=/photos/2026 path=/photos/2026 name=2026 value3=1234605616436508552 scaled=320",
                             "image=2 folder=1 slots=4 name=img2.jpg thumbnail=0\n",
                             "image=3 folder=2 slots=4 name=img3.jpg thumbnail=1\n",
                             "image=4 folder=2 slots=3 name=img4.jpg thumbnail=0\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST_F(Catalogue, EveryTruncationFailsCleanly) {
    BuildCatalogue();
    ASSERT_EQ(Save({}, &texts), 0);
    const std::string whole = cvtest::ReadFile(CataloguePath());
    const fs::path cut = dir / "cut.cvbd";
    for (int i = 0; i <= 64; ++i) {
        // Multiplying before dividing makes the last step exactly the whole file. A file of 6400
        // bytes is cut at 0, 100, 200 and so on to 6400; the uncut one is the control that must
        // load.
        const std::size_t length = whole.size() * static_cast<std::size_t>(i) / 64;
        ASSERT_TRUE(cvtest::WriteFile(cut, std::string_view(whole).substr(0, length)));
        CV_KWLIST_STRUCT_T loaded{};
        const int32_t result = Load(cut, &loaded);
        if (length == whole.size()) {
            EXPECT_EQ(result, CV_LOAD_OK);
            EXPECT_EQ(loaded.count, 3);
            FreeTexts(loaded);
            continue;
        }
        // The code itself is not fixed, because a cut may fall in any section of the file. What
        // must hold for each cut is that nothing is handed out and the store is empty.
        EXPECT_NE(result, CV_LOAD_OK) << length;
        EXPECT_EQ(loaded.count, 0) << length;
        EXPECT_EQ(lists, nullptr) << length;
        // The check adds entries of its own, so the next round's load starts from a store that is
        // not empty and has to clear it.
        EXPECT_TRUE(StoreIsEmptyAndUsable()) << length;
        FreeTexts(loaded);
    }
}

TEST_F(Catalogue, MalformedFilesGiveTheirResultCodes) {
    BuildCatalogue();
    ASSERT_EQ(Save({}, &texts), 0);
    const std::string whole = cvtest::ReadFile(CataloguePath());
    // The first match is the section's tag only because no name or text in BuildCatalogue contains
    // these letters. Keep that so when adding data to the fixture.
    const std::size_t keywords = whole.find("CvGQ");
    const std::size_t images = whole.find("CvGf");
    struct Case {
        std::size_t at;
        const char *bytes;
        int32_t result;
    };
    // The bytes of each case replace four bytes in place, so the file keeps its length and all
    // later offsets. In the last case they are the little-endian number 0x7FFFFFFF at the text
    // count, right after the 4-byte header tag and the statistics.
    const Case cases[] = {
        {0, "XXXX", CV_LOAD_BAD_HEADER},
        {keywords, "CvGX", CV_LOAD_NO_KEYWORDS},
        {images, "CvGX", CV_LOAD_NO_IMAGES},
        {whole.size() - 4, "CvGX", CV_LOAD_NO_END},
        {4 + CV_SAVED_STATS_SIZE, "\xff\xff\xff\x7f", CV_LOAD_BAD_HEADER}, // text count past the end
    };
    const fs::path bad = dir / "bad.cvbd";
    for (const Case &c : cases) {
        std::string damaged = whole;
        damaged.replace(c.at, 4, c.bytes, 4);
        ASSERT_TRUE(cvtest::WriteFile(bad, damaged));
        EXPECT_EQ(Load(bad), c.result) << c.at;
        EXPECT_TRUE(StoreIsEmptyAndUsable()) << c.at;
    }
    std::string trailing = whole + "more";
    // The loader stops at the end tag and accepts bytes after it, while a save treats the same
    // extra bytes as a difference and writes the file again.
    ASSERT_TRUE(cvtest::WriteFile(bad, trailing));
    EXPECT_EQ(Load(bad), CV_LOAD_OK);
}

// A failed load over a filled store empties its tables where they are: the same blocks, nothing of the
// catalogue before found in them, and the catalogue loads whole again afterwards.
TEST_F(Catalogue, FailedLoadEmptiesTheTablesInPlace) {
    BuildCatalogue();
    ASSERT_EQ(Save({}, &texts), 0);
    ASSERT_EQ(Load(), CV_LOAD_OK);
    // The old count is kept because the failed load sets g_kw.count back to 1. The loop below must
    // cover the entries that were in use before.
    const uint32_t keywords = cvstore::g_kw.count;
    const void *blocks[] = {cvstore::g_images.records, cvstore::g_kw.names, cvstore::g_kw.support,
                            cvstore::g_folders.keys, cvstore::g_uris.uris};
    std::string damaged = cvtest::ReadFile(CataloguePath());
    damaged.replace(0, 4, "XXXX");
    const fs::path bad = dir / "bad.cvbd";
    ASSERT_TRUE(cvtest::WriteFile(bad, damaged));
    ASSERT_EQ(Load(bad), CV_LOAD_BAD_HEADER);
    const void *after[] = {cvstore::g_images.records, cvstore::g_kw.names, cvstore::g_kw.support,
                           cvstore::g_folders.keys, cvstore::g_uris.uris};
    EXPECT_TRUE(std::equal(std::begin(blocks), std::end(blocks), std::begin(after)));
    for (uint32_t k = 0; k < keywords; ++k)
        ASSERT_TRUE(cvstore::g_kw.names[k] == nullptr && cvstore::g_kw.support[k] == nullptr &&
                    cvstore::g_kw.parents[k] == 0 && cvstore::g_kw.status[k] == 0)
            << k;
    // Image 1 is now past the count but still inside the block that was kept, so its record can be
    // read and must be blank. The two lookups after it check that the hash tables have forgotten
    // the old names too.
    EXPECT_EQ(cvstore::Image(1).file_name, nullptr);
    EXPECT_EQ(CvDb_LookupFolder("/photos/2026", nullptr, 0), 0u);
    EXPECT_EQ(CvDbs_GetRoot("http://example.org/people/"), 0u);
    EXPECT_TRUE(StoreIsEmptyAndUsable());

    ASSERT_EQ(Load(), CV_LOAD_OK);
    EXPECT_EQ(cvstore::g_kw.count, keywords);
    EXPECT_EQ(std::string(cvstore::Image(4).file_name), "img4.jpg");
    EXPECT_NE(CvDbs_GetRoot("http://example.org/people/"), 0u);
}

// A length whose copy the allocator refuses (its bound lowered to 4 MiB in place of 2 GiB) is
// malformed input with the section's own code, never a copy cut to 32 bits.
TEST_F(Catalogue, TextsPastTheAllocatorBoundAreMalformed) {
    constexpr size_t kBound = 4 << 20;
    BuildCatalogue();
    // The name is 4194308 bytes long against a limit of 4194304, so the copy is refused under the
    // lowered limit.
    const std::string file_name = std::string(kBound, 'f') + ".jpg";
    ASSERT_EQ(CvDbE_SpecifyImageFilenameA("/photos/2026", file_name.c_str(), '/', 0), 5u);
    ASSERT_EQ(Save({}, &texts), 0);
    // The limit is lowered only round the load and put back at once: the building, the save and
    // the checks need the normal one. The same file then loads whole, so nothing but the limit
    // made it fail.
    size_t previous = CvMarkup_SetBlockLimit(kBound);
    EXPECT_EQ(Load(), CV_LOAD_NO_IMAGES);
    CvMarkup_SetBlockLimit(previous);
    EXPECT_TRUE(StoreIsEmptyAndUsable());

    ASSERT_EQ(Load(), CV_LOAD_OK);
    EXPECT_EQ(std::string(cvstore::Image(5).file_name), file_name);
    // With its end byte this name needs 4194305 bytes, one more than the limit.
    ASSERT_NE(MakeNode(std::string(kBound, 'n').c_str(), anna, 3), 0u);
    ASSERT_EQ(Save({}, &texts), 0);
    previous = CvMarkup_SetBlockLimit(kBound);
    // The file still holds the overlong image name, but the keyword section is read before the
    // image section, so the keyword's code is the one returned.
    EXPECT_EQ(Load(), CV_LOAD_NO_KEYWORDS);
    CvMarkup_SetBlockLimit(previous);
    EXPECT_TRUE(StoreIsEmptyAndUsable());
}

// Child and sibling links that loop, or name one keyword twice, would send every walk of the tree round
// and round: such a file is malformed and leaves the store empty.
TEST_F(Catalogue, KeywordLinksThatAreNoTreeAreMalformed) {
    BuildCatalogue();
    // The new keywords hang below anna as anna, child, grandchild. The cases bend the links
    // between these last two.
    const uint32_t child = MakeNode("child", anna, 3);
    const uint32_t grandchild = MakeNode("grandchild", child, 3);
    ASSERT_EQ(Save({}, &texts), 0);
    const std::string whole = cvtest::ReadFile(CataloguePath());
    // Each case sets the links of keyword "at"; a next_sibling of 0 leaves that link alone. In the
    // first, child leads to grandchild and back to child. In the third nothing loops, but
    // grandchild is reached both as first child and as sibling of child, so a walk would visit it
    // twice.
    struct Case {
        const char *what;
        uint32_t at, first_child, next_sibling;
    } cases[] = {
        {"first child is its own grandparent", grandchild, child, 0},
        {"first child is itself", child, child, 0},
        {"sibling names a keyword that is already a first child", child, grandchild, grandchild},
        {"sibling names its parent", grandchild, 0, child},
    };
    for (const Case &c : cases) {
        // Clears what the check of the case before added to the store, then starts again from the
        // sound file.
        CvDb_FreeAll(0, 1, 0);
        InitDataBase(0);
        ASSERT_EQ(Load(), CV_LOAD_OK) << c.what;
        cvstore::g_kw.childs[c.at] = c.first_child;
        if (c.next_sibling)
            cvstore::g_kw.siblings[c.at] = c.next_sibling;
        // The save writes the links as they stand and reports success; it is the load that refuses
        // them.
        ASSERT_EQ(Save({}, &texts), 0) << c.what;
        EXPECT_EQ(Load(), CV_LOAD_NO_KEYWORDS) << c.what;
        EXPECT_TRUE(StoreIsEmptyAndUsable()) << c.what;
        // The save has put the bent links into the fixture's own catalogue, so the sound bytes go
        // back for the next case to load.
        ASSERT_TRUE(cvtest::WriteFile(CataloguePath(), whole));
    }
    // A sibling that names itself ends its list, as older files have it.
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    ASSERT_EQ(Load(), CV_LOAD_OK);
    cvstore::g_kw.siblings[grandchild] = grandchild;
    ASSERT_EQ(Save({}, &texts), 0);
    EXPECT_EQ(Load(), CV_LOAD_OK);
}

TEST_F(Catalogue, BadReferencesDropOnlyTheirOwnValue) {
    BuildCatalogue();
    cvstore::Image(2).thumbnail_reference = 0x7FFFFFF1; // far past the thumbnail vault
    // The slot owns the caption text in memory, so the text is released before its address is
    // overwritten. The new value is odd and is therefore taken as a vault reference.
    CvDb_FreeSlotValue(1, 2);
    cvstore::Image(1).slot_values()[2] = 0x7FFFFFF1; // far past the string vault
    ASSERT_EQ(Save(), 0);
    ASSERT_EQ(Load(), CV_LOAD_OK);
    EXPECT_EQ(cvstore::Image(2).thumbnail_reference, 0u);
    EXPECT_NE(cvstore::Image(1).thumbnail_reference, 0u);
    EXPECT_NE(cvstore::Image(3).thumbnail_reference, 0u);
    EXPECT_EQ(cvstore::Image(1).slot_values()[2], 0u);
    // The flag records on the image that one of its values was lost in the load. The other slots
    // and images keep theirs, as the vaulted text of image 2 shows.
    EXPECT_EQ(cvstore::Image(1).flags & CV_IMAGE_VALUE_DROPPED, CV_IMAGE_VALUE_DROPPED);
    EXPECT_EQ(Text(2, 1), std::string(200, 'v'));
}

TEST_F(Catalogue, FailedOrEmptySavesLeaveTheOldFile) {
    BuildCatalogue();
    ASSERT_EQ(Save(), 0);
    const std::string before = cvtest::ReadFile(CataloguePath());
    // A null path counts as nothing to do: the result is 0, and the comparison below shows that
    // the file was not touched.
    EXPECT_EQ(CvDbE_SaveDataBase(0, nullptr, nullptr), 0);
    EXPECT_EQ(Save(dir / "missing" / "CvDesk.cvbd"), -1);
    // A folder in the catalogue's place cannot be replaced: the save fails and leaves no temporary file.
    fs::create_directory(dir / "taken.cvbd");
    cvtest::WriteFile(dir / "taken.cvbd" / "inside", "x");
    // Counted after the folder is made, so that any file the failed save left behind would raise
    // the number.
    const std::size_t entries = dir.Entries();
    EXPECT_EQ(Save(dir / "taken.cvbd"), -1);
    EXPECT_EQ(dir.Entries(), entries);
    EXPECT_EQ(cvtest::ReadFile(CataloguePath()), before);
    // Without a caller list the header is still one the loader reads.
    EXPECT_EQ(before.substr(0, 4), "CvIB");
    EXPECT_EQ(Load(), CV_LOAD_OK);
}

TEST_F(Catalogue, KilledSavesLeaveTheOldOrTheNewCatalogue) {
    BuildCatalogue();
    for (int i = 0; i < 3000; ++i)
        CvDbE_SpecifyImageFilenameA("/bulk", ("bulk" + std::to_string(i) + ".jpg").c_str(), '/', 0);
    ASSERT_EQ(Save(), 0);
    // The fixed seed gives the same delays on each run, from 0 up to 30 ms, but where in a save
    // the kill lands still depends on the machine. The 3000 extra images make a save long enough
    // to be hit in the middle.
    std::mt19937 random(12345);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child saves without end until it is killed. It leaves by _exit, so that it does not
        // run the parent's exit handlers or flush its output, and an exit code in place of a
        // signal tells the parent that a save failed.
        if (child == 0) {
            unsigned char stats[CV_SAVED_STATS_SIZE] = {};
            for (unsigned n = 1;; ++n) {
                // A save of an unchanged store writes nothing, so one byte is changed each time.
                // The cast wraps from 255 to 0, which still differs from the value before.
                stats[0] = static_cast<unsigned char>(n);
                CvDbE_UpdateSavedStats(stats);
                if (Save() != 0)
                    _exit(3);
            }
        }
        usleep(static_cast<useconds_t>(random() % 30000));
        kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the file is read, or it could still replace the file under
        // the check.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped on its own";
        const std::string file = cvtest::ReadFile(CataloguePath());
        // Ends the test on a file too short for both tags; otherwise size() - 4 could wrap round
        // below zero.
        ASSERT_GE(file.size(), 8u);
        EXPECT_EQ(file.substr(0, 4), "CvIB");
        EXPECT_EQ(file.substr(file.size() - 4), "CvGK") << round;
    }
    EXPECT_EQ(Load(), CV_LOAD_OK);
    EXPECT_GT(CvDbE_GetNumRealImages(), 3000u);
}

} // namespace

namespace {

// A keyword's chain walked forward, each link checked against its mirror and the chain's ends.
std::vector<std::pair<uint32_t, uint32_t>> Chain(uint32_t keyword) {
    const perTreenode *r = cvstore::Record(keyword);
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    uint32_t previous_image = 0, previous_slot = 0;
    // The chain ends at image 0. The bound on its length stops the walk if broken links form a
    // loop, and the comparison in the test then fails in place of hanging.
    for (uint32_t i = r->first_image_slot[0], s = r->first_image_slot[1]; i != 0 && chain.size() < 1000000;) {
        const ImageRecord &img = cvstore::Image(i);
        EXPECT_EQ(cvstore::PreviousLink(img, s).image, previous_image);
        EXPECT_EQ(cvstore::PreviousLink(img, s).slot, previous_slot);
        chain.emplace_back(i, s);
        previous_image = i;
        previous_slot = s;
        const cvstore::ChainLink next = cvstore::NextLink(img, s);
        i = next.image;
        s = next.slot;
    }
    // The record's end must be the last link visited. For an empty chain nothing was visited, so
    // both numbers must be 0.
    EXPECT_EQ(r->last_image_slot[0], static_cast<int32_t>(previous_image));
    EXPECT_EQ(r->last_image_slot[1], static_cast<int32_t>(previous_slot));
    return chain;
}

} // namespace

// A loaded keyword chain holds every slot of the keyword in image and slot order, an image's slots of one
// keyword side by side, with its counts of slots and of images; and a catalogue larger than the save's
// buffer reads back to the same bytes.
TEST_F(Catalogue, LoadedChainsHoldEverySlotInOrder) {
    const uint32_t root = Root("tags", "http://example.org/tags/");
    std::vector<uint32_t> keywords;
    for (int k = 0; k < 8; ++k)
        keywords.push_back(MakeNode(("tag" + std::to_string(k)).c_str(), root, 3));
    const uint32_t unused = MakeNode("unused", root, 3);
    CV_KWLIST_STRUCT_T *made = nullptr;
    CvDbE_SetListOfLists(&made, 15);
    handed_out.push_back(made);
    // 6000 images with two rounds of 6 tags give 72000 slots. That takes the file past 1 MiB,
    // which is asserted after the save.
    constexpr uint32_t kImages = 6000;
    std::mt19937 random(8);
    for (uint32_t i = 1; i <= kImages; ++i)
        ASSERT_EQ(CvDbE_SpecifyImageFilenameA(("/photos/" + std::to_string(i % 37)).c_str(),
                                              ("picture_" + std::to_string(i) + ".jpg").c_str(), '/', 0),
                  i);
    // Tags come in two rounds, so that an image's slots of one keyword are apart in its record.
    for (int round = 0; round < 2; ++round)
        for (uint32_t i = 1; i <= kImages; ++i) {
            std::vector<std::pair<uint32_t, uint64_t>> tags;
            // Six draws from eight keywords often repeat one, so many images name a keyword more
            // than once, within a round as well as across the two.
            for (int t = 0; t < 6; ++t)
                tags.emplace_back(keywords[random() % keywords.size()], 0);
            AddTags(i, tags);
        }
    ASSERT_EQ(Save(), 0);
    const std::string first = cvtest::ReadFile(CataloguePath());
    ASSERT_GT(first.size(), std::size_t{1} << 20);
    ASSERT_EQ(Load(), CV_LOAD_OK);

    for (const uint32_t k : keywords) {
        // The expected chain is worked out from the images' slot arrays alone, so it does not
        // depend on the links it checks. Slot 0 is skipped, as tags start at 1.
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        std::set<uint32_t> images;
        for (uint32_t i = 1; i <= kImages; ++i) {
            const ImageRecord &img = cvstore::Image(i);
            for (int32_t s = 1; s < img.slot_count; ++s)
                if (img.slot_keywords()[s] == k) {
                    expected.emplace_back(i, static_cast<uint32_t>(s));
                    images.insert(i);
                }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Chain(k), expected) << "keyword " << k;
        // image_count counts slots and image_count2 counts images: an image that names the keyword
        // in slots 2 and 5 adds 2 to the first and 1 to the second.
        EXPECT_EQ(cvstore::Record(k)->image_count, static_cast<int32_t>(expected.size()));
        EXPECT_EQ(cvstore::Record(k)->image_count2, static_cast<int32_t>(images.size()));
        CV_KWLIST_STRUCT_T containing{};
        EXPECT_EQ(CvDbE_GetListOfImagesContaining(&containing, k, "test"), static_cast<int32_t>(images.size()));
        CvMarkup_FreeKwList(&containing);
    }
    EXPECT_TRUE(Chain(unused).empty());
    EXPECT_EQ(cvstore::Record(unused)->image_count, 0);

    // The loaded chains take edits: removing an image and tagging another keep every chain whole.
    CvDbE_RemoveImage(17, nullptr);
    // The same keyword twice in one list adds two slots to image 18. After these edits the links
    // and counts are checked, but not the order of the chain.
    AddTags(18, {{keywords[0], 0}, {keywords[0], 0}});
    for (const uint32_t k : keywords) {
        const auto chain = Chain(k);
        EXPECT_EQ(cvstore::Record(k)->image_count, static_cast<int32_t>(chain.size()));
        for (const auto &[i, s] : chain)
            EXPECT_NE(i, 17u);
    }

    ASSERT_EQ(Save(), 0);
    const std::string edited = cvtest::ReadFile(CataloguePath());
    ASSERT_EQ(Load(), CV_LOAD_OK);
    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(FirstDifference(cvtest::ReadFile(CataloguePath()), edited), std::string::npos);
}

// Pictures tagged with a keyword before it has its node record join its chain when the record comes, in
// image order and each once: whether the slots were tagged in this run or loaded from a catalogue that
// saved them without a record. The completed chains are saved and loaded again as they are.
TEST_F(Catalogue, SlotsTaggedBeforeTheRecordJoinItsChainWhenItComes) {
    const uint32_t root = Root("tags", "http://example.org/tags/");
    const uint32_t holder = MakeNode("holder", root, CV_NT_TAB);
    const uint32_t red = MakeNode("red", holder, 3);
    for (uint32_t i = 1; i <= 5; ++i)
        ASSERT_EQ(CvDbE_SpecifyImageFilenameA("/photos", ("p" + std::to_string(i) + ".jpg").c_str(), '/', 0), i);
    // CV_CREATE_PLAIN gives the keyword a number but no node record, so there is nowhere yet to
    // hold the two ends of a chain. That is the state this test needs.
    const auto plain = [&](const char *name) {
        const uint32_t k = CvDb_FindOrCreateKeyword(name, CV_CREATE_PLAIN, holder, nullptr, 0, 0, 0);
        EXPECT_EQ(cvstore::Record(k), nullptr);
        return k;
    };
    const uint32_t fresh = plain("fresh"), kept = plain("kept");
    // Picture 2 names each keyword twice, apart; picture 4 names neither; picture 3 is tagged first.
    AddTags(3, {{fresh, 0}, {kept, 0}});
    AddTags(2, {{fresh, 0}, {red, 0}, {kept, 0}, {fresh, 0}, {kept, 0}});
    AddTags(4, {{red, 0}});
    AddTags(5, {{kept, 0}, {fresh, 0}});
    AddTags(1, {{fresh, 0}, {kept, 0}});
    // Picture 1's tags are replaced: its waiting slots go with them, and the new ones wait instead.
    CvDbE_RemoveImage(1, nullptr);
    // The removed image's number is given out again, so the new tags sit under the same number 1
    // as the removed ones. A slot still waiting from before would show up as one too many.
    ASSERT_EQ(CvDbE_SpecifyImageFilenameA("/photos", "p1.jpg", '/', 0), 1u);
    AddTags(1, {{red, 0}, {fresh, 0}});

    const auto expect_whole = [&](uint32_t k, const std::vector<std::pair<uint32_t, uint32_t>> &slots,
                                  const std::vector<uintptr_t> &images) {
        ASSERT_NE(cvstore::Record(k), nullptr);
        EXPECT_EQ(Chain(k), slots);
        EXPECT_EQ(cvstore::Record(k)->image_count, static_cast<int32_t>(slots.size()));
        EXPECT_EQ(cvstore::Record(k)->image_count2, static_cast<int32_t>(images.size()));
        CV_KWLIST_STRUCT_T containing{};
        const int32_t n = CvDbE_GetListOfImagesContaining(&containing, k, "test");
        EXPECT_EQ(std::vector<uintptr_t>(containing.keys, containing.keys + n), images);
        CvMarkup_FreeKwList(&containing);
    };
    // Image 2 was tagged fresh, red, kept, fresh, kept, so fresh is in slots 1 and 4 and kept in 3
    // and 5. Image 1 has fresh in slot 2 after its new tags and no longer has kept. That makes
    // five slots in four images for fresh.
    const std::vector<std::pair<uint32_t, uint32_t>> fresh_slots{{1, 2}, {2, 1}, {2, 4}, {3, 1}, {5, 2}};
    const std::vector<uintptr_t> fresh_images{1, 2, 3, 5};
    const std::vector<std::pair<uint32_t, uint32_t>> kept_slots{{2, 3}, {2, 5}, {3, 2}, {5, 1}};
    const std::vector<uintptr_t> kept_images{2, 3, 5};

    // A module's keyword node gives "fresh" its record now.
    const auto give_record = [&](const char *name) {
        // The name and parent are those of the existing keyword, so the call finds it and adds the
        // record to it. The slots that were waiting are linked in at that moment.
        perTreenode *record = nullptr;
        CvDbE_MakeKeywordNode(name, CV_CREATE_PLAIN, holder, &record, 0, 0, 0, CV_NT_BUTTON);
    };
    give_record("fresh");
    SCOPED_TRACE("given in this run");
    expect_whole(fresh, fresh_slots, fresh_images);
    ASSERT_EQ(cvstore::Record(kept), nullptr);

    // "kept" is saved without a record and loaded so; its record comes after the load.
    ASSERT_EQ(Save(), 0);
    ASSERT_EQ(Load(), CV_LOAD_OK);
    {
        SCOPED_TRACE("loaded");
        expect_whole(fresh, fresh_slots, fresh_images);
    }
    // Loading does not invent a record: the file says that this keyword has none, so its slots are
    // waiting again.
    ASSERT_EQ(cvstore::Record(kept), nullptr);
    give_record("kept");
    {
        SCOPED_TRACE("given after a load");
        expect_whole(kept, kept_slots, kept_images);
    }
    ASSERT_EQ(Save(), 0);
    ASSERT_EQ(Load(), CV_LOAD_OK);
    SCOPED_TRACE("both loaded");
    expect_whole(fresh, fresh_slots, fresh_images);
    expect_whole(kept, kept_slots, kept_images);
}

// A header whose image count the file could hold but whose image table would pass the allocator's 32-bit
// block size (wrapping it to a small block) is refused before any table grows, leaving the store empty
// and usable.
TEST_F(Catalogue, CountsBeyondOneTableBlockAreRefused) {
    // The smallest count whose table passes 32 bits. If a record took 64 bytes, this would be
    // 67108864, and 67108864 times 64 is exactly 2^32, which wraps to 0.
    const std::uint64_t images = 0xFFFFFFFFull / sizeof(ImageRecord) + 1;
    // With 20 bytes for each image the input is long enough for the count it claims, so a check of
    // the count against the file's length alone would let it through.
    const std::size_t size = 4096 + images * 20;
    // The mapping starts as zeros and takes up memory only for pages that are touched, so an input
    // this large costs little. Steps that only move "at" forward therefore leave zero fields
    // behind.
    void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto *bytes = static_cast<unsigned char *>(mapped);
    std::size_t at = 0;
    const auto put = [&](const void *data, std::size_t n) {
        std::memcpy(bytes + at, data, n);
        at += n;
    };
    const auto put32 = [&](uint32_t v) { put(&v, 4); };
    put("CvIB", 4);
    at += CV_SAVED_STATS_SIZE;
    put32(0); // header texts
    put("cvFv", 4);
    at += 8; // last update date
    // The five counts of the header, with the image count fourth. A count of 1 stands for a table
    // that holds just its reserved entry.
    for (const uint32_t count : {1u, 1u, 1u, static_cast<uint32_t>(images), 0u})
        put32(count);
    // Valid URI, folder and keyword tables, so that a loader without the check would go on to fill the
    // image table; the zero bytes after the image tag read as empty image records.
    put32(1); // URIs
    put32(1); // the empty URI text
    // The length of 1 counts the text's end byte, which is already zero, as are the 4 bytes after
    // it.
    at += 1 + 4;
    put32(1); // folders
    put("CvGQ", 4);
    at += 56 + 4; // keyword 0 and its missing node record
    put("CvGf", 4);
    int32_t result = 0;
    {
        // The internal loader is called directly on the bytes, with the store's lock held round
        // it. The block ends the lock before the checks below call the store again.
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        result = cvstore::CvDb_LoadCatalogueBytes({bytes, size}, nullptr, nullptr, 15, 0);
    }
    munmap(mapped, size);
    // The header's code, and not the one for images, shows that the count was refused before the
    // sections were read.
    EXPECT_EQ(result, CV_LOAD_BAD_HEADER);
    EXPECT_TRUE(StoreIsEmptyAndUsable());
}
