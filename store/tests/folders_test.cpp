// The folder table: lookups, directory edits and the folder states, folder lists by kind, removals, and
// the URI table with its version-collapsing hash.
#include "cvstore/debug_log.h"
#include "cvstore/images.h"
#include "cvtest/support.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Folders = cvtest::StoreTest;

// Reads a folder's flag word by path. The tests make their edits through the directory calls and
// then compare this word, mostly as a whole, so a stray bit fails them as well as a missing one.
uint64_t FlagsOf(const char *path) {
    return CvDbE_GetDirectoryFlagsA(path);
}

// Returns the paths of one list kind, sorted so that the comparisons do not depend on the table's
// order. Kind 4 has a side effect: the folders it returns are marked as taken.
std::vector<std::string> ListOf(int32_t kind) {
    CV_KWLIST_STRUCT_T list{};
    CvDb_GetDirectoryList(&list, kind, 0, "test");
    std::vector<std::string> keys;
    for (int32_t i = 0; i < list.count; ++i)
        keys.emplace_back(reinterpret_cast<const char *>(list.keys[i]));
    // The paths are copied into strings before the list is freed, so the result does not depend on
    // the list's memory.
    CvMarkup_FreeKwAllocList(&list);
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST_F(Folders, LookupCreatesOnlyWhenAsked) {
    // A start value of 99 shows that a failed lookup sets the flags to 0 and does not leave them
    // untouched.
    uint64_t flags = 99;
    EXPECT_EQ(CvDbE_LookupDirectory("/lib/a", &flags, 0), 0u);
    EXPECT_EQ(flags, 0u);
    const uint32_t a = CvDbE_LookupDirectory("/lib/a", &flags, 1);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(flags, CV_FOLDER_KNOWN);
    EXPECT_EQ(CvDbE_LookupDirectory("/lib/a", &flags, 1), a);
    EXPECT_EQ(CvDbE_LookupFolderName(u"/lib/a"), a);
    EXPECT_EQ(CvDbi_GetFolderIndex("/lib/a", 1), a);
    EXPECT_EQ(CvDbE_LookupFolderName(u"/lib/b"), 0u);
    // Folder names are case-sensitive; the hash folds case, so these share a chain but not an entry.
    EXPECT_EQ(CvDbE_GetDirectoryIndexA("/LIB/A"), 0u);
    EXPECT_NE(CvDbE_LookupDirectory("/LIB/A", nullptr, 1), a);
    // The count includes entry 0, which stands for no folder. Two folders therefore give 3, and 3
    // is also the first number without a record, as the lookup below shows.
    EXPECT_EQ(cvstore::g_side.folder_count, 3u);

    FolderRecord *record = nullptr;
    CvDbE_GetFolderLpid(a, &record);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->index, a);
    EXPECT_EQ(std::u16string(record->path), u"/lib/a");
    EXPECT_EQ(std::u16string(record->name), u"a");
    CvDbE_GetFolderLpid(3, &record);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(CvDbE_GetDirectoryFlagsW(u"/lib/a"), CV_FOLDER_KNOWN);
}

TEST_F(Folders, EditsDriveTheScanStates) {
    const char *path = "/lib/a";
    CvDb_EditDirectoryItemA(path, 0, CV_EDIT_CHANGED, 0, 0, 1);
    EXPECT_EQ(FlagsOf(path), CV_FOLDER_KNOWN | CV_FOLDER_SCAN_REQUESTED);
    // Fetching the list hands the folder to a scanner: it is returned once and now carries the
    // taken bit.
    EXPECT_EQ(ListOf(4), std::vector<std::string>{path});
    EXPECT_EQ(FlagsOf(path) & CV_FOLDER_TAKEN, CV_FOLDER_TAKEN);

    // Changed while taken: the finished scan asks for another one.
    CvDb_EditDirectoryItemA(path, 0, CV_EDIT_CHANGED, 0, 0, 1);
    EXPECT_EQ(FlagsOf(path) & CV_FOLDER_CHANGED_WHILE_TAKEN, CV_FOLDER_CHANGED_WHILE_TAKEN);
    // Finishing clears the taken and changed bits. Because of the change in between, the scan
    // request stays set beside the scanned bit, so the folder is listed once more.
    CvDb_EditDirectoryItemA(path, 0, CV_EDIT_SCAN_FINISHED, 0, 0, 1);
    EXPECT_EQ(FlagsOf(path), CV_FOLDER_KNOWN | CV_FOLDER_SCAN_REQUESTED | CV_FOLDER_SCANNED);
    EXPECT_EQ(ListOf(4), std::vector<std::string>{path});
    // Nothing changed during this second scan, so finishing it clears the request too and list 4
    // is empty.
    CvDb_EditDirectoryItemA(path, 0, CV_EDIT_SCAN_FINISHED, 0, 0, 1);
    EXPECT_EQ(FlagsOf(path), CV_FOLDER_KNOWN | CV_FOLDER_SCANNED);
    EXPECT_TRUE(ListOf(4).empty());
}

TEST_F(Folders, EditValueAndMaskCoverAllBits) {
    // Bits in the mask take their value from the value argument. 0x20 is in the mask but not in
    // the value, so it ends up clear, and bit 32 shows that the upper half is kept.
    CvDb_EditDirectoryItemA("/a", 0, 1, 0x100000000ull | 0x200, 0x100000000ull | 0x200 | 0x20, 1);
    EXPECT_EQ(FlagsOf("/a"), 0x100000000ull | 0x200);
    // The UTF-16 form widens value and mask with their sign.
    CvDb_EditDirectoryItemW(u"/a", 0, 1, -1, static_cast<int32_t>(0x80000000u), 0);
    EXPECT_EQ(FlagsOf("/a"), 0xFFFFFFFF80000200ull);
    CvDb_EditDirectoryItemW(u"/a", 0, 1, 0, -1, 0);
    EXPECT_EQ(FlagsOf("/a"), 0u);
}

TEST_F(Folders, RemovingEditForgetsAFolderWithOnlyStoreBits) {
    cvtest::TempDir dir;
    const std::string log = (dir / "debug.log").string();
    CvDb_InitDebugLog(3, log.c_str());
    // The last argument of -1 asks for removal. The path was never added, so the call logs the
    // message with the path and must not create the folder on the way.
    CvDb_EditDirectoryItemA("/gone", 0, 1, 0, 0, -1);
    EXPECT_NE(cvtest::ReadFile(log).find("Hey. it's trying to remove something not in the database anymore."),
              std::string::npos);
    EXPECT_NE(cvtest::ReadFile(log).find("/gone"), std::string::npos);
    EXPECT_EQ(CvDbE_GetDirectoryIndexA("/gone"), 0u);
    CvDb_InitDebugLog(1, "");

    CvDb_EditDirectoryItemA("/keep", 0, 1, 0x400000, 0x400000, 1);
    CvDb_EditDirectoryItemA("/drop", 0, 1, CV_FOLDER_MONITORED, CV_FOLDER_MONITORED, 1);
    // The number has to be read now, because after the removal the path no longer leads to it.
    const uint32_t drop = CvDbE_GetDirectoryIndexA("/drop");
    // These edits have an empty mask and 0 as last argument. "/keep" is left with 0x400000 and
    // stays in the table, while "/drop" has nothing left and can no longer be found by its path.
    CvDb_EditDirectoryItemA("/keep", 0, 1, 0, 0, 0);
    CvDb_EditDirectoryItemA("/drop", 0, 1, 0, 0, 0);
    EXPECT_EQ(FlagsOf("/keep"), 0x400000u);
    EXPECT_EQ(CvDbE_GetDirectoryIndexA("/drop"), 0u);
    FolderRecord *record = nullptr;
    CvDbE_GetFolderLpid(drop, &record);
    EXPECT_NE(record, nullptr) << "the number and record stay";
    EXPECT_NE(CvDbE_LookupDirectory("/drop", nullptr, 1), drop) << "numbers are never reused";
}

TEST_F(Folders, ListKindsSelectByBits) {
    struct Folder {
        const char *path;
        uint64_t flags;
    } folders[] = {
        {"/library", CV_FOLDER_MONITORED},
        {"/excluded", CV_FOLDER_MONITORED | CV_FOLDER_UNLISTED},
        {"/removed", CV_FOLDER_MONITORED | CV_FOLDER_EXCLUDED},
        {"/wanted", CV_FOLDER_SCAN_REQUESTED},
        {"/plain", 0},
    };
    // The mask 0xFFFF replaces the low 16 bits as a whole, so each folder has just the flags of
    // its row and "/plain" has none.
    for (const Folder &f : folders)
        CvDb_EditDirectoryItemA(f.path, 0, 1, f.flags, 0xFFFF, 1);
    CvDb_EditDirectoryItemA("/known", 0, 1, 0, 0, 1); // keeps the known bit
    // Kind 1 leaves out unlisted and excluded folders and those without a flag. Kind 512 takes
    // monitored folders even if unlisted, but not excluded ones. Kind 7 takes all six.
    struct Case {
        int32_t kind;
        std::vector<std::string> expected;
    } cases[] = {
        {1, {"/known", "/library", "/wanted"}},
        {2, {"/known"}},
        {512, {"/excluded", "/library"}},
        {7, {"/excluded", "/known", "/library", "/plain", "/removed", "/wanted"}},
        {4, {"/wanted"}},
    };
    // Kind 4 stands last in the table because listing it changes flags.
    for (const Case &c : cases)
        EXPECT_EQ(ListOf(c.kind), c.expected) << "kind " << c.kind;
    EXPECT_EQ(FlagsOf("/wanted") & CV_FOLDER_TAKEN, CV_FOLDER_TAKEN);
    // "/library" was listed under kinds 1, 512 and 7, and none of them marks a folder as taken.
    EXPECT_EQ(FlagsOf("/library") & CV_FOLDER_TAKEN, 0u);
}

TEST_F(Folders, RemovalTakesImagesAndNeverAddsAFolder) {
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        CvDbE_SpecifyImageFilenameA("/lib", name, '/', 0);
    // The same file name in a second folder shows that the removal goes by folder and not by name.
    const uint32_t other = CvDbE_SpecifyImageFilenameA("/other", "a.jpg", '/', 0);
    CvDb_EditDirectoryItemA("/lib", 0, 1, CV_FOLDER_MONITORED | CV_FOLDER_SCAN_REQUESTED, 0xFFFF, 1);

    const uint32_t folders = cvstore::g_side.folder_count;
    EXPECT_EQ(CvDbE_RemoveFolderFromDatabaseA("/unknown"), 0);
    EXPECT_EQ(CvDbE_RemoveFolderFromDatabase(u"/unknown"), 0);
    EXPECT_EQ(cvstore::g_side.folder_count, folders);

    EXPECT_EQ(CvDbE_RemoveFolderFromDatabaseA("/lib"), 0);
    EXPECT_EQ(CvDbE_GetNumRealImages(), 1u);
    EXPECT_EQ(CvDbE_SpecifyImageFilenameA("/other", "a.jpg", '/', 1), other);
    // The monitored and requested bits are gone, but the entry stays with the excluded bit alone,
    // so the table still remembers that the folder was removed.
    EXPECT_EQ(FlagsOf("/lib"), CV_FOLDER_EXCLUDED);
    // A last argument of 1 looks up without creating, so 0 means that the picture is really gone.
    EXPECT_EQ(CvDbE_SpecifyImageFilenameA("/lib", "a.jpg", '/', 1), 0u);

    // The UTF-16 form ends with a removing edit: a folder with nothing else set leaves the hash.
    EXPECT_EQ(CvDbE_RemoveFolderFromDatabase(u"/other"), 0);
    EXPECT_EQ(CvDbE_GetNumRealImages(), 0u);
    EXPECT_EQ(CvDbE_GetDirectoryIndexA("/other"), 0u);
}

TEST_F(Folders, ExtensionListAndConstants) {
    const char **list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(CvDb_GetExtensionList(&list, &count, 0, 0, 0), 0);
    ASSERT_EQ(count, 5);
    const std::vector<std::string> expected{"jpg", "png", "tif", "tiff", "cvsi"};
    for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(list[i], expected[static_cast<size_t>(i)]);
    // The array has a null pointer after its last entry, so callers may walk it without the count.
    EXPECT_EQ(list[5], nullptr);
    EXPECT_GT(CvDb_ReleaseList(list, 0), 0u);
    EXPECT_EQ(CvDb_Version(), 67843u);
    // No folder was added in this test: the 1 is there in an empty store.
    EXPECT_EQ(CvDbE_GetNumRealFolders(), 1u);
}

class UriTable : public cvtest::StoreTest {
protected:
    static constexpr const char *kBase = "http://www.corvane.example/xml/j/o/hn/john/";
    static std::string Uri(const char *suffix) { return std::string(kBase) + suffix; }
    // Finds the slot and fills it under one lock. The slot points into the table, so another
    // thread's insert between the two calls could make it stale.
    uint32_t Add(const std::string &uri) {
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        uint32_t *slot = CvDb_FindUriSlot(uri.c_str(), 0);
        return CvDb_AddUri(uri.c_str(), slot);
    }
    uint32_t Find(const std::string &uri) {
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        // The slot is read before the guard releases the lock. It holds 0 for an unknown URI.
        return *CvDb_FindUriSlot(uri.c_str(), 0);
    }
};

TEST_F(UriTable, MinorVersionsShareAnEntry) {
    const uint32_t v1 = Add(Uri("birds_01_001.cvtv"));
    const uint32_t module = Add(Uri("birds_01_001.cvtvm"));
    const uint32_t qualifier = Add(Uri("birds_01_001.cvtvq"));
    EXPECT_EQ(v1, 1u);
    EXPECT_NE(module, v1);
    EXPECT_NE(qualifier, module);
    // Below the base address the hash ignores case and the digits of the minor version, so 01_002
    // finds 01_001. The major version and the extension still count, a minor part with a non-digit
    // such as 0x1 is not collapsed, and other addresses are compared in full.
    struct Case {
        std::string uri;
        uint32_t expected;
    } cases[] = {
        {Uri("birds_01_002.cvtv"), v1},
        {Uri("BIRDS_01_001.cvtv"), v1},
        {Uri("birds_02_001.cvtv"), 0},
        {Uri("birds_01_007.cvtvm"), module},
        {Uri("birds_01_007.cvtvq"), qualifier},
        {Uri("birds_01_0x1.cvtv"), 0},
        {"http://elsewhere.example/xml/birds_01_002.cvtv", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Find(c.uri), c.expected) << c.uri;

    // Adding another minor version keeps the number and takes the newer text.
    EXPECT_EQ(Add(Uri("birds_01_002.cvtv")), v1);
    EXPECT_STREQ(cvstore::g_uris.uris[v1], Uri("birds_01_002.cvtv").c_str());
    // Entry 0 and three distinct URIs make 4: the second minor version added no entry.
    EXPECT_EQ(cvstore::g_side.uri_count, 4u);
}

TEST_F(UriTable, GrowsKeepingEntries) {
    std::vector<uint32_t> numbers;
    for (int n = 0; n < 1200; ++n)
        numbers.push_back(Add("urn:test:" + std::to_string(n)));
    // Number 0 is not given to a URI, so 1200 entries need room for 1201.
    EXPECT_GE(cvstore::g_uris.capacity, 1201u);
    for (int n = 0; n < 1200; n += 101)
        EXPECT_EQ(Find("urn:test:" + std::to_string(n)), numbers[static_cast<size_t>(n)]);
}

} // namespace
