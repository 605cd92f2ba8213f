// The path object: splitting, the volume letter, and the free names it makes beside a path.
#include "library/file_name.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"
#include "fake_volumes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Expected values below are plain narrow literals, so results are converted to UTF-8 before
// comparing; a failure then prints readable text.
std::string U8(const std::u16string &text) {
    return cvplat::Utf16ToUtf8(text);
}

// The one byte is filler: these tests only ask whether a name is taken.
void Touch(const std::filesystem::path &path) {
    std::ofstream(path) << "x";
}

} // namespace

TEST(FileName, SplitsPathsIntoFolderTitleAndExtension) {
    // Each row gives the path passed in and the parts expected. Trailing slashes go, except that a
    // path of slashes alone is held as the root "/". The extension starts at the last dot of the
    // last component: "a.b.c.jpg" splits into "a.b.c" and ".jpg", ".hidden" is all extension with
    // an empty title, and the dot in "/p.d/name" belongs to the folder.
    const struct {
        const char16_t *path;
        const char *held, *folder, *title, *extension;
    } cases[] = {
        {u"/photos/", "/photos", "/", "photos", ""},
        {u"/photos", "/photos", "/", "photos", ""},
        {u"/photos///", "/photos", "/", "photos", ""},
        {u"/", "/", "/", "", ""},
        {u"///", "/", "/", "", ""},
        {u"", "", "", "", ""},
        {u"/p/2010/a.b.c.jpg", "/p/2010/a.b.c.jpg", "/p/2010/", "a.b.c", ".jpg"},
        {u"/p/.hidden", "/p/.hidden", "/p/", "", ".hidden"},
        {u"a.jpg", "a.jpg", "", "a", ".jpg"},
        {u"x/y", "x/y", "x/", "y", ""},
        {u"/p.d/name", "/p.d/name", "/p.d/", "name", ""},
    };
    for (const auto &c : cases) {
        const CFileName name(c.path);
        const std::string label = U8(c.path);
        EXPECT_EQ(U8(name.GetPath()), c.held) << label;
        EXPECT_EQ(U8(name.GetFolder()), c.folder) << label;
        EXPECT_EQ(U8(name.GetDirectoryNoDrive()), c.folder) << label;
        EXPECT_EQ(U8(name.GetTitle()), c.title) << label;
        EXPECT_EQ(U8(name.GetExtension()), c.extension) << label;
        EXPECT_EQ(U8(name.GetFileName()), std::string(c.title) + c.extension) << label;
    }
    CFileName name(u"/a");
    name.SetPath(u"/b/c//");
    EXPECT_EQ(name.GetPath(), u"/b/c");
    // A null pointer is accepted and gives the same empty path as an empty string.
    EXPECT_EQ(CFileName(static_cast<LPCWSTR>(nullptr)).GetPath(), u"");
}

// The drive comes from the mount that holds the path, not from its text. A path under no other
// mount of the fake table, such as /usr/share, falls to the root's C:, and a relative or empty
// path has no drive at all.
TEST(FileName, TheDriveIsTheLetterOfTheVolumeThatHoldsThePath) {
    desktest::FakeVolumes volumes;
    const std::u16string d = cvplat::Utf8ToUtf16(volumes.D().string());
    EXPECT_EQ(CFileName(d + u"/Photos/a.jpg").GetDrive(), u"D:");
    EXPECT_EQ(CFileName(d).GetDrive(), u"D:");
    EXPECT_EQ(CFileName(cvplat::Utf8ToUtf16(volumes.E().string()) + u"/DCIM").GetDrive(), u"E:");
    EXPECT_EQ(CFileName(u"/usr/share").GetDrive(), u"C:");
    EXPECT_EQ(CFileName(u"x/y").GetDrive(), u"");
    EXPECT_EQ(CFileName(u"").GetDrive(), u"");
}

TEST(FileName, ExistsIsAPlainTestWithoutPatterns) {
    cvtest::TempDir dir("cvdesk_names");
    Touch(dir / "a.jpg");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    const std::u16string folder = cvplat::Utf8ToUtf16(dir.path().string());
    EXPECT_TRUE(CFileName(folder + u"/a.jpg").Exists());
    EXPECT_TRUE(CFileName(folder + u"/").Exists());
    // The link's target does not exist, yet the link itself occupies the name, so it has to count
    // as existing.
    EXPECT_TRUE(CFileName(folder + u"/dangling").Exists());
    EXPECT_FALSE(CFileName(folder + u"/*.jpg").Exists()) << "a star is a name character, not a pattern";
    EXPECT_FALSE(CFileName(folder + u"/a.jp?").Exists());
    EXPECT_FALSE(CFileName(u"").Exists());
}

TEST(FileName, UniqueNamesCountInBase62InTheEightCharacterTitle) {
    cvtest::TempDir dir("cvdesk_names");
    const std::u16string folder = cvplat::Utf8ToUtf16(dir.path().string()) + u"/";
    // Strips the folder so that the cases show bare names; a name made anywhere else comes back
    // marked "outside: " and fails the comparison.
    const auto unique = [&](const char16_t *name, LPCWSTR suffix = nullptr) {
        const std::u16string made = CFileName(folder + name).MakeUniqueName(suffix);
        return made.starts_with(folder) ? U8(made.substr(folder.size())) : "outside: " + U8(made);
    };

    Touch(dir / "IMG_1234.JPG");
    // The digits run A to Z, a to z, 0 to 9, with A as zero. Counter 1 is therefore B, and it
    // overwrites the last of the eight characters: IMG_1234 becomes IMG_123B.
    EXPECT_EQ(unique(u"IMG_1234.JPG"), "IMG_123B.JPG");
    // B to 9 of the last place are the 61 one-digit counters; the 62nd is two digits.
    const std::string digits = "BCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    ASSERT_EQ(digits.size(), 61u);
    for (char c : digits)
        Touch(dir / ("IMG_123" + std::string(1, c) + ".JPG"));
    // With counters 1 to 61 taken, 62 is written BA (1 * 62 + 0) and takes the last two places,
    // which leaves IMG_12 of the title.
    EXPECT_EQ(unique(u"IMG_1234.JPG"), "IMG_12BA.JPG");

    Touch(dir / "a.JPG");
    // A short title is padded with underscores so that the counter still ends at the eighth
    // character: "a", six underscores, "B".
    EXPECT_EQ(unique(u"a.JPG"), "a______B.JPG");
    EXPECT_EQ(unique(u"LongFileName.jpg"), "LongFile.jpg") << "a free name is still cut to 8 characters";
    // The suffix is added behind the eight characters, so the title grows past eight, and as that
    // name is free no counter is needed.
    EXPECT_EQ(unique(u"IMG_1234.JPG", u"_orig"), "IMG_1234_orig.JPG");
    EXPECT_EQ(unique(u"IMG_1234.JPG", u""), "IMG_12BA.JPG") << "an empty suffix adds nothing";
    // A taken folder counts as taken too.
    std::filesystem::create_directory(dir / "Folder");
    EXPECT_EQ(unique(u"Folder"), "Folder_B");
    // A bare name gives bare names.
    EXPECT_EQ(CFileName(u"no_such_name_here.jpg").MakeUniqueName(nullptr), u"no_such_.jpg");
}

namespace {

// Written by CounterName and read after the loop: a plain function has no captures through which
// to hand the folder back to the test.
std::u16string g_folderSeen;

// A pattern builder that numbers the name by the counter alone.
char16_t *CounterName(LPCWSTR, LPCWSTR folder, LPCWSTR suffix, int counter, LPCWSTR, DWORD, DWORD, int) {
    g_folderSeen = folder;
    EXPECT_EQ(suffix, nullptr);
    const std::u16string name = std::u16string(folder) + cvplat::Utf8ToUtf16("P" + std::to_string(counter) + ".JPG");
    // The extra element holds the terminating zero. std::copy does not write it, so it has to come
    // from the zeroed allocation.
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(name.size() + 1, sizeof(char16_t), "unfn"));
    std::copy(name.begin(), name.end(), copy);
    return copy;
}

// A builder that can make no name: the search must end with an empty result instead of trying
// further counters.
char16_t *NoName(LPCWSTR, LPCWSTR, LPCWSTR, int, LPCWSTR, DWORD, DWORD, int) {
    return nullptr;
}

} // namespace

TEST(FileName, PatternNamesStepTheCounterPastTakenNamesAndPast0000) {
    cvtest::TempDir dir("cvdesk_names");
    const std::u16string folder = cvplat::Utf8ToUtf16(dir.path().string()) + u"/";
    const CFileName source(folder + u"IMG_0001.JPG");
    for (const char *taken : {"P9999.JPG", "P29999.JPG", "P41.JPG", "P42.JPG"})
        Touch(dir / taken);

    // From 9999, which is taken, the next number 10000 is passed over although no such file
    // exists, because its last four digits are 0000; the result is 10001. The same happens at
    // 30000. From 41 the search passes the taken 41 and 42 to 43, and a free start such as 7 is
    // used as it is.
    const struct { int start, next; } cases[] = {{9999, 10001}, {29999, 30001}, {41, 43}, {7, 7}};
    for (const auto &c : cases) {
        int counter = c.start;
        const std::u16string made = source.MakeUniquePatternName(counter, u"CAMERA", 0, 0, 24, CounterName);
        // The counter is passed by reference and ends at the number used in the name, not at the
        // one after it.
        EXPECT_EQ(counter, c.next) << c.start;
        EXPECT_EQ(made, folder + cvplat::Utf8ToUtf16("P" + std::to_string(c.next) + ".JPG")) << c.start;
    }
    EXPECT_EQ(g_folderSeen, folder);
    int counter = 5;
    EXPECT_EQ(source.MakeUniquePatternName(counter, nullptr, 0, 0, 24, NoName), u"");
    // A failed search leaves the caller's counter alone.
    EXPECT_EQ(counter, 5);
}
