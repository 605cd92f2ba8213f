// The slideshow project file: a cabinet that gcab lists and unpacks, with the pictures in order and a
// project description that xmllint reads; a picture that cannot be read leaves no file.
#include "pictures/photo_story.h"

#include "cvplatform/utf.h"
#include "cvstore/image_queries.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(PhotoStoryProject, CabinetOfThePicturesAndTheirDescription) {
    if (!cvtest::HaveTool("gcab"))
        GTEST_SKIP() << "gcab is not installed";
    cvtest::TempDir dir("cvwp3");
    ASSERT_TRUE(cvtest::WriteFile(dir / "a.jpg", "first picture"));
    ASSERT_TRUE(cvtest::WriteFile(dir / "b <&>.jpg", "second picture"));
    std::string first = (dir / "a.jpg").string();
    std::string second = (dir / "b <&>.jpg").string();
    char date[] = "2024/05/01 10:20:30 AM";
    const CV_PHOTOSTORY_T records[2] = {{first.data(), date, 640, 480}, {second.data(), date, 480, 640}};
    const std::u16string folder = cvplat::Utf8ToUtf16(dir.path().string() + "/");

    ASSERT_EQ(CreatePhotoStoryProject(2, records, u"show.wp3", folder.c_str()), 0);
    const cvtest::RunResult listing = cvtest::Run({"gcab", "-t", (dir / "show.wp3").string()});
    ASSERT_EQ(listing.exitCode, 0);
    EXPECT_EQ(listing.out, "1_a.jpg\n2_b <&>.jpg\nproject.xml\n");

    const fs::path out = dir / "unpacked";
    fs::create_directories(out);
    ASSERT_EQ(cvtest::Run({"gcab", "-x", "-C", out.string(), (dir / "show.wp3").string()}).exitCode, 0);
    EXPECT_EQ(cvtest::ReadFile(out / "2_b <&>.jpg"), "second picture");
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", (out / "project.xml").string()}).exitCode, 0);
    const std::string project = cvtest::ReadFile(out / "project.xml");
    EXPECT_NE(project.find("path=\"2_b &lt;&amp;&gt;.jpg\" width=\"480\" height=\"640\""), std::string::npos)
        << project;

    // A picture that cannot be read fails the project and leaves nothing at the target.
    std::string missing = (dir / "gone.jpg").string();
    const CV_PHOTOSTORY_T broken[2] = {{first.data(), date, 640, 480}, {missing.data(), date, 640, 480}};
    EXPECT_NE(CreatePhotoStoryProject(2, broken, u"broken.wp3", folder.c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "broken.wp3"));
    EXPECT_NE(CreatePhotoStoryProject(0, records, u"none.wp3", folder.c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "none.wp3"));
}

} // namespace
