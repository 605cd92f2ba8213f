// The shared functions that need no window: registry values, file moves, folder copies and deletions,
// deleting into the Trash, the comparators and the machine facts.
#include "shell/cv_utils.h"

#include "cvplatform/files.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/retry.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"
#include "fake_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using cvplat::Utf8ToUtf16;
using desktest::FakeMachine;

namespace {

// The shared functions take UTF-16 names while the tests build fs::path values, so each path
// passes through its narrow text, which has to be UTF-8 for Utf8ToUtf16.
std::u16string U(const fs::path &p) {
    return Utf8ToUtf16(p.string());
}

// Reads the permission bit instead of trying a write, so the answer stays the same when the tests
// run as root, whose writes succeed without the bit.
bool OwnerMayWrite(const fs::path &p) {
    return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
}

// Replaces the waiting of the retry functions: Pause returns at once and notes the length in
// milliseconds, so a test can check the number and length of waits without spending them.
class RecordingClock : public cvplat::RetryClock {
public:
    void Pause(std::chrono::milliseconds duration) override { pauses.push_back(duration.count()); }
    std::vector<long> pauses;
};

} // namespace

TEST(CvUtilsRegistry, StringsAndStartUpState) {
    cvtest::TempDir dir("cvdesk_reg");
    // The locations are process-wide state, so the last line of the test sets them back; until
    // then both roots resolve inside the temporary folder.
    cvplat::SetRegistryLocations({dir / "user", dir / "machine"});
    const char16_t *key = u"Software\\Corvane\\Pixtrade";
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, key, u"InstallFolder"), nullptr) << "no key yet";
    EXPECT_NE(WriteRegistryString(HKEY_CURRENT_USER, key, u"EventSettings", u"x"), 0) << "the key is not made";
    // A missing key reads as 0, while an existing key without the value reads as 0xFFFFFFFF
    // further down, so a caller can tell the two cases apart.
    EXPECT_EQ(ReadLastAppState(HKEY_CURRENT_USER, key, u"LastAppState"), 0u) << "no key";
    EXPECT_NE(WriteLastAppState(HKEY_CURRENT_USER, key, u"LastAppState", 1), 0) << "no key: a failure";

    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY made = nullptr;
        // The write functions do not create a key, as the checks above show, so the key has to be
        // made here before anything can be stored under it.
        ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr), 0);
        RegCloseKey(made);
        // 300 UTF-16 units take 600 bytes before the terminator, so one read of 256 bytes cannot
        // hold the value. The non-ASCII letter also shows that the units come back unchanged.
        const std::u16string longText(300, u'é');
        EXPECT_EQ(WriteRegistryString(root, key, u"InstallFolder", longText.c_str()), 0);
        const auto read = ReadRegistryString(root, key, u"InstallFolder");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::u16string(read.get()), longText) << "longer than the first 256 bytes";
        EXPECT_EQ(ReadRegistryString(root, key, u"Missing"), nullptr);
        EXPECT_EQ(ReadLastAppState(root, key, u"LastAppState"), 0xFFFFFFFFu);
        EXPECT_EQ(WriteLastAppState(root, key, u"LastAppState", 4096), 0);
        EXPECT_EQ(ReadLastAppState(root, key, u"LastAppState"), 4096u);
    }
    EXPECT_TRUE(fs::exists(dir / "user" / "HKLM.reg")) << "machine values go to the user's overlay";
    cvplat::SetRegistryLocations({});
}

TEST(CvUtilsFiles, MoveWaitsOutAFileInUse) {
    cvtest::TempDir dir("cvdesk_move");
    const fs::path from = dir / "a.jpg", to = dir / "b.jpg";
    cvtest::WriteFile(from, "picture");
    RecordingClock clock;
    cvplat::SetRetryClock(&clock);
    // The first three attempts fail with a sharing violation and the fourth succeeds, which is why
    // exactly three pauses of 500 ms are expected below.
    cvplat::FileGate::SimulateInUse(from, 3, ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(MoveFileWithRetry(U(from).c_str(), U(to).c_str(), 0));
    // The clock is a local object, so its pointer has to be withdrawn before the test ends, and
    // before the file is opened below.
    cvplat::SetRetryClock(nullptr);
    EXPECT_EQ(clock.pauses, (std::vector<long>{500, 500, 500}));
    EXPECT_EQ(cvtest::ReadFile(to), "picture");

    std::FILE *f = OpenFileWithRetry(U(to).c_str(), u"rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(OpenFileWithRetry(U(dir / "none").c_str(), u"rb"), nullptr);
}

TEST(CvUtilsFiles, CopyFolderOntoAnExistingTargetCopiesAllFollowingNoLink) {
    cvtest::TempDir dir("cvdesk_copy");
    const fs::path source = dir / "src", target = dir / "dst", outside = dir / "outside";
    fs::create_directories(source / "sub");
    fs::create_directories(outside);
    fs::create_directories(target);
    cvtest::WriteFile(source / "a.txt", "new a");
    cvtest::WriteFile(source / "sub" / "b.txt", "b");
    cvtest::WriteFile(outside / "secret.txt", "s");
    // The link leads out of the source folder; a copy that followed it would create a real folder
    // holding secret.txt in the target.
    fs::create_directory_symlink(outside, source / "link");
    cvtest::WriteFile(target / "a.txt", "old a");
    // Without the owner's write bit the old file resists a plain overwrite, so the copy has to get
    // past a read-only target.
    fs::permissions(target / "a.txt", fs::perms::owner_write, fs::perm_options::remove);

    // The result tells whether the target folder was new, not whether the copy worked: 0 here with
    // everything copied, 1 below for a folder that did not exist.
    EXPECT_EQ(CopyFolder(U(source).c_str(), U(target).c_str()), 0) << "the target was there already";
    EXPECT_EQ(cvtest::ReadFile(target / "a.txt"), "new a");
    EXPECT_EQ(cvtest::ReadFile(target / "sub" / "b.txt"), "b");
    EXPECT_TRUE(fs::is_symlink(target / "link"));
    EXPECT_EQ(fs::read_symlink(target / "link"), outside);

    EXPECT_EQ(CopyFolder(U(source).c_str(), U(dir / "fresh").c_str()), 1);
    EXPECT_EQ(cvtest::ReadFile(dir / "fresh" / "sub" / "b.txt"), "b");
}

TEST(CvUtilsFiles, DeleteFolderTreeRemovesReadOnlyEntriesButNotWhatLinksPointTo) {
    cvtest::TempDir dir("cvdesk_delete");
    const fs::path tree = dir / "tree", outside = dir / "outside";
    fs::create_directories(tree / "sub");
    fs::create_directories(outside);
    cvtest::WriteFile(tree / "sub" / "f.txt", "x");
    cvtest::WriteFile(outside / "keep.txt", "k");
    fs::create_directory_symlink(outside, tree / "sub" / "link");
    fs::permissions(tree / "sub" / "f.txt", fs::perms::owner_write, fs::perm_options::remove);
    // Removing an entry needs write permission on the folder that holds it, so this bit, more than
    // the file's own, stands in the way. It is taken away last because the entries had to be
    // created first.
    fs::permissions(tree / "sub", fs::perms::owner_write, fs::perm_options::remove);

    EXPECT_EQ(DeleteFolderTree(U(tree).c_str()), 1);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(cvtest::ReadFile(outside / "keep.txt"), "k");
    EXPECT_EQ(DeleteFolderTree(U(tree).c_str()), 0) << "a folder that cannot be listed";

    cvtest::WriteFile(dir / "ro.txt", "r");
    fs::permissions(dir / "ro.txt", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(ClearReadOnly(U(dir / "ro.txt").c_str()), 1);
    EXPECT_TRUE(OwnerMayWrite(dir / "ro.txt"));
    EXPECT_EQ(ClearReadOnly(U(dir / "none.txt").c_str()), 0);
}

TEST(CvUtilsFiles, ShellDeleteFileUsesTheTrashOrLeavesTheFile) {
    cvtest::TempDir dir("cvdesk_trash");
    const char *old = std::getenv("XDG_DATA_HOME");
    // The text is copied because setenv may invalidate the pointer getenv returned. After that,
    // old serves just to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    fs::create_directories(dir / "data");
    const fs::path file = dir / "photo.jpg";
    cvtest::WriteFile(file, "jpeg");
    // Three results are told apart in this test: 1 when the file went into the Trash, 3 when the
    // Trash refused it and the file stayed, 2 for an empty name.
    EXPECT_EQ(ShellDeleteFile(U(file).c_str(), FALSE), 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(cvtest::ReadFile(dir / "data" / "Trash" / "files" / "photo.jpg"), "jpeg");

    // A Trash that cannot take files: the file stays.
    fs::remove_all(dir / "data" / "Trash" / "files");
    // A plain file now occupies the name of the folder that should receive deleted files, so the
    // move cannot succeed, whatever the user's rights.
    cvtest::WriteFile(dir / "data" / "Trash" / "files", "not a folder");
    cvtest::WriteFile(file, "jpeg");
    EXPECT_EQ(ShellDeleteFile(U(file).c_str(), FALSE), 3);
    EXPECT_EQ(cvtest::ReadFile(file), "jpeg");
    EXPECT_EQ(ShellDeleteFile(u"", FALSE), 2);
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(CvUtilsSort, ComparatorsOverTheTables) {
    const char16_t *texts[] = {u"A", u"b", u"C", u"a"};
    const std::uint64_t values64[] = {3, 1, 2, 0xFFFFFFFFFFFFFFFFull};
    const std::uint32_t values32[] = {7, 9, 8, 0};
    const float reals[] = {0.5f, -1.0f, 2.0f, 0.0f};
    const FileSortFields r0{5, -1, 3}, r1{2, 4, -7}, r2{9, 0, 0};
    const FileSortFields *records[] = {&r0, &r1, &r2, nullptr};
    // The comparators receive pointers to row numbers and look the values up in this global table.
    // It points into local arrays, so it is emptied at the end of the test.
    g_SortTables = {texts, values64, records, values32, reals, 0};

    // Sorts the row numbers 0 to count-1, not the values. qsort passes no context, so the
    // direction goes through the global. qsort promises no order for equal keys, so each call
    // covers rows with distinct keys; the equal pair A and a is left out by a count of 3.
    const auto sorted = [](int (*compare)(const void *, const void *), int descending, int count) {
        g_SortTables.descending = descending;
        std::vector<std::uint32_t> rows(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            rows[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
        std::qsort(rows.data(), rows.size(), sizeof(std::uint32_t), compare);
        return rows;
    };
    using Rows = std::vector<std::uint32_t>;
    // Descending without case gives C, b, A, rows 2, 1, 0. Comparing code units would put b (98)
    // before C (67) and give 1, 2, 0.
    EXPECT_EQ(sorted(CompareByText, 1, 3), (Rows{2, 1, 0})) << "b before A: letter case is ignored";
    EXPECT_EQ(sorted(CompareByText, 0, 3), (Rows{0, 1, 2}));
    // Row 3 holds the largest 64-bit number; read as signed it would be -1 and come first.
    EXPECT_EQ(sorted(CompareByValue64, 0, 4), (Rows{1, 2, 0, 3})) << "unsigned";
    EXPECT_EQ(sorted(CompareByValue32, 1, 4), (Rows{1, 2, 0, 3}));
    EXPECT_EQ(sorted(CompareByReal, 0, 4), (Rows{1, 3, 0, 2}));
    EXPECT_EQ(sorted(CompareByRecordField1, 0, 3), (Rows{1, 0, 2}));
    // The fields are -1, 4 and 0, so ascending order is rows 0, 2, 1; read as unsigned, row 0
    // would come last.
    EXPECT_EQ(sorted(CompareByRecordField2, 0, 3), (Rows{0, 2, 1})) << "signed";
    EXPECT_EQ(sorted(CompareByRecordField3, 1, 3), (Rows{0, 2, 1}));

    g_SortTables.descending = 0;
    // Row 3 is the null record. It compares as equal from either side, so a missing record is not
    // dereferenced.
    const std::uint32_t a = 0, b = 3, c = 1;
    EXPECT_EQ(CompareByText(&a, &b), 0) << "A and a";
    EXPECT_EQ(CompareByRecordField2(&a, &b), 0) << "a missing record";
    EXPECT_EQ(CompareByRecordField3(&b, &c), 0);
    EXPECT_EQ(CompareByRecordField1(&b, &c), 0);
    g_SortTables = {};
}

TEST(CvUtilsMachineFacts, DiskSerialsByIndexWithTheBufferRules) {
    FakeMachine m;
    const std::string fifty = "0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ0123456789";
    m.Disk("sda", fifty);
    m.Disk("sdb", "WD-123");
    // The buffer holds 40 characters and the terminator. The filling of x shows that even the
    // refused call leaves an empty string.
    char buffer[41];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(QueryDiskSerial(0, buffer, 40, m.sources), 0) << "40 bytes are too few";
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(QueryDiskSerial(0, buffer, sizeof buffer, m.sources), 1);
    EXPECT_EQ(std::string(buffer), fifty.substr(0, 40));
    EXPECT_EQ(QueryDiskSerial(1, buffer, sizeof buffer, m.sources), 1);
    EXPECT_EQ(std::string(buffer), "WD-123");
    EXPECT_EQ(QueryDiskSerial(2, buffer, sizeof buffer, m.sources), 0);

    FakeMachine bare;
    EXPECT_EQ(QueryDiskSerial(0, buffer, sizeof buffer, bare.sources), 1) << "a stand-in answers index 0";
    EXPECT_EQ(std::string(buffer).size(), 40u);
}

TEST(CvUtilsMachineFacts, AdapterAddressesByIndex) {
    FakeMachine m;
    m.Adapter("eth0", "00:11:22:33:44:55");
    m.Adapter("eth1", "66:77:88:99:aa:bb");
    BYTE buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    const std::vector<BYTE> untouched(8, 0xEE);
    // An index of 8 gives 0, but index 5 gives 2, the number of adapters, although nothing is
    // copied. A caller has to compare its index with the result before using the buffer.
    EXPECT_EQ(GetAdapterAddress(8, buffer, m.sources), 0);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 8), untouched);
    EXPECT_EQ(GetAdapterAddress(5, buffer, m.sources), 2);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 8), untouched);
    EXPECT_EQ(GetAdapterAddress(1, buffer, m.sources), 2);
    // All eight bytes are written: the six of the address, then two zeros. A buffer of six bytes
    // would be overrun.
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 8), (std::vector<BYTE>{0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0, 0}));
    EXPECT_EQ(GetAdapterAddress(0, nullptr, m.sources), 0);

    FakeMachine bare;
    EXPECT_EQ(GetAdapterAddress(0, buffer, bare.sources), 1) << "a stand-in answers index 0";
}
