// Where copied and exported files go: suffixes, camera names with running numbers and dates, camera
// folders, and the free "-n" tail, checked against a scratch folder.
#include "shell/cv_utils.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The new name as UTF-8, the block freed.
std::string Renamed(const fs::path &source, const char *target, const char *suffix, int counter,
                    const char *camera = nullptr, std::uint64_t time = 0, int zoneIndex = 24) {
    const std::u16string source16 = cvplat::Utf8ToUtf16(source.string());
    const std::u16string target16 = target ? cvplat::Utf8ToUtf16(target) : u"";
    const std::u16string suffix16 = suffix ? cvplat::Utf8ToUtf16(suffix) : u"";
    const std::u16string camera16 = camera ? cvplat::Utf8ToUtf16(camera) : u"";
    char16_t *made = MakeRenamedFileName(
        source16.c_str(), target ? target16.c_str() : nullptr, suffix ? suffix16.c_str() : nullptr, counter,
        camera ? camera16.c_str() : nullptr, static_cast<DWORD>(time), static_cast<DWORD>(time >> 32), zoneIndex);
    EXPECT_NE(made, nullptr);
    const std::string result = made ? cvplat::Utf16ToUtf8(made) : std::string();
    CvMarkupFree(made);
    return result;
}

void Touch(const fs::path &path) {
    ASSERT_TRUE(cvtest::WriteFile(path, "x")) << path;
}

} // namespace

TEST(CvUtilsRename, OwnAndGivenFoldersSuffixesAndFreeNames) {
    cvtest::TempDir t("cvdesk_rename");
    fs::create_directories(t / "cards");
    fs::create_directories(t / "pool");
    const fs::path source = t / "cards" / "DSC_0042.JPG";
    Touch(source);
    const std::string pool = (t / "pool").string() + "/";

    EXPECT_EQ(Renamed(source, pool.c_str(), nullptr, 0), (t / "pool" / "DSC_0042.JPG").string());
    Touch(t / "pool" / "DSC_0042.JPG");
    EXPECT_EQ(Renamed(source, pool.c_str(), nullptr, 0), (t / "pool" / "DSC_0042-1.JPG").string());
    Touch(t / "pool" / "DSC_0042-1.JPG");
    EXPECT_EQ(Renamed(source, pool.c_str(), nullptr, 0), (t / "pool" / "DSC_0042-2.JPG").string());
    // Without a trailing separator the folder is joined with one.
    EXPECT_EQ(Renamed(source, (t / "pool").c_str(), nullptr, 0), (t / "pool" / "DSC_0042-2.JPG").string());

    // No target: the file's own folder, which holds the source itself.
    EXPECT_EQ(Renamed(source, nullptr, "_small", 0), (t / "cards" / "DSC_0042_small.JPG").string());
    EXPECT_EQ(Renamed(source, nullptr, nullptr, 0), (t / "cards" / "DSC_0042-1.JPG").string());
    // A suffix from outside cannot lead into another folder.
    EXPECT_EQ(Renamed(source, nullptr, "a/b", 0), (t / "cards" / "DSC_0042ab.JPG").string());
    EXPECT_EQ(Renamed(source, nullptr, "..", 0), (t / "cards" / "DSC_0042_.JPG").string());
    EXPECT_TRUE(fs::exists(source)) << "the file itself is never touched";
}

TEST(CvUtilsRename, CameraNamesRenumberAndMakeTheCameraFolder) {
    cvtest::TempDir t("cvdesk_rename");
    fs::create_directories(t / "cards");
    const fs::path source = t / "cards" / "DSC_0042.JPG";
    Touch(source);
    const std::string canon = (t / "DCIM" / "100CANON").string();

    const std::string first = Renamed(source, canon.c_str(), nullptr, 1230042, "IMG_0001");
    EXPECT_EQ(first, (t / "DCIM" / "123CANON" / "IMG_0042.JPG").string());
    EXPECT_TRUE(fs::is_directory(t / "DCIM" / "123CANON"));
    EXPECT_FALSE(fs::exists(t / "DCIM" / "100CANON"));
    Touch(first);
    // The free name is sought in the renumbered folder, under the camera name.
    EXPECT_EQ(Renamed(source, (canon + "/").c_str(), nullptr, 1230042, "IMG_0001"),
              (t / "DCIM" / "123CANON" / "IMG_0042-1.JPG").string());

    // A file number alone keeps the folder; a name that fits neither camera form keeps its whole self.
    EXPECT_EQ(Renamed(source, (t / "pool").c_str(), nullptr, 7, "IMG_0001"), (t / "pool" / "IMG_0007.JPG").string());
    const fs::path photo = t / "cards" / "photo.jpeg";
    Touch(photo);
    EXPECT_EQ(Renamed(photo, (t / "pool").c_str(), nullptr, 10001), (t / "pool" / "photo.jpeg").string());
    EXPECT_TRUE(fs::is_directory(t / "pool")) << "a folder number makes the folder";
    // Digits further up the path are another folder's name, not a camera folder's number.
    EXPECT_EQ(Renamed(photo, (t / "x2023" / "pool").c_str(), nullptr, 10001),
              (t / "x2023" / "pool" / "photo.jpeg").string());
    // A camera name takes at most four characters of the extension.
    EXPECT_EQ(Renamed(photo, (t / "pool").c_str(), nullptr, 3, "IMG_0001"), (t / "pool" / "IMG_0003.jpe").string());
}

TEST(CvUtilsRename, LongCameraNamesTakeThePicturesLocalTime) {
    cvtest::TempDir t("cvdesk_rename");
    const fs::path source = t / "DSC_0042.JPG";
    Touch(source);
    const std::string out = (t / "exported_pictures").string();
    const std::uint64_t morning = CvMarkup_ParseDate("2010-03-15T10:20:30+00:00", CV_DATE_ISO_ZONE, 0, 0);
    const std::uint64_t night = CvMarkup_ParseDate("2010-03-15T00:20:30+00:00", CV_DATE_ISO_ZONE, 0, 0);
    ASSERT_NE(morning, 0u);
    const char *camera = "IMG_0001-00000000-0000";
    const struct {
        std::uint64_t time;
        int zoneIndex;
        const char *name;
    } cases[] = {
        {morning, 24, "IMG_0042-20100315-1020.JPG"}, // UTC
        {morning, 21, "IMG_0042-20100315-0850.JPG"}, // -1 h -30 min
        {morning, 27, "IMG_0042-20100315-1150.JPG"}, // +1 h +30 min
        {morning, 25, "IMG_0042-20100315-1050.JPG"}, // +30 min
        {morning, 23, "IMG_0042-20100315-0950.JPG"}, // -30 min
        {night, 21, "IMG_0042-20100314-2250.JPG"},   // back across midnight
    };
    for (const auto &c : cases)
        EXPECT_EQ(Renamed(source, out.c_str(), nullptr, 10042, camera, c.time, c.zoneIndex), out + "/" + c.name)
            << c.zoneIndex;
    // Without a counter the long name has no effect.
    EXPECT_EQ(Renamed(source, out.c_str(), nullptr, 0, camera, morning), out + "/DSC_0042.JPG");
}
