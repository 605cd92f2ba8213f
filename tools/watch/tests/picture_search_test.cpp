#include "extension_list.h"
#include "picture_search.h"

#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

const ExtensionList kDefault = BuildExtensionList(u"jpg;cvsi;jpeg;tiff;tif;png", u"svg");

TEST(ExtensionList, SplitsBothSettingsAndAddsCvsi) {
    EXPECT_EQ(BuildExtensionList(u";jpg;;png;", u"svg"), (ExtensionList{"jpg", "png", "svg", "CVSI"}));
    EXPECT_EQ(BuildExtensionList(u"", u""), ExtensionList{"CVSI"});
    EXPECT_TRUE(IsListedExtension("JPG", kDefault));
    EXPECT_TRUE(IsListedExtension("cvsi", kDefault));
    EXPECT_FALSE(IsListedExtension("jp", kDefault));
    EXPECT_FALSE(IsListedExtension("jpgx", kDefault));
    EXPECT_FALSE(IsListedExtension("", kDefault));
}

TEST(PictureSearch, FindsPicturesByNameAnywhereButBehindDotsAndLinks) {
    struct Case {
        const char *name;
        std::vector<const char *> files; // "x/" makes a folder
        bool found;
    };
    const std::vector<Case> cases{
        {"two levels down, upper case", {"DCIM/", "DCIM/100/", "DCIM/100/IMG.JPG"}, true},
        {"a file named jpg", {"misc/", "misc/jpg"}, true},
        {"music only", {"a.mp3", "Music/", "Music/b.mp3", "Music/c"}, false},
        {"hidden folder", {".thumbs/", ".thumbs/a.jpg"}, false},
        {"hidden file", {".a.jpg"}, false},
        {"empty", {}, false},
    };
    for (const Case &c : cases) {
        cvtest::TempDir root("cvwatch_search");
        for (const char *file : c.files) {
            const std::string name = file;
            if (name.back() == '/')
                fs::create_directories(root / name);
            else
                cvtest::WriteFile(root / name, "x");
        }
        std::atomic<bool> stop{false};
        EXPECT_EQ(FindPictureOnMedium(root.path(), kDefault, stop), c.found) << c.name;
    }
}

TEST(PictureSearch, LinkLoopsAndLinkedPicturesAreNotFollowed) {
    cvtest::TempDir root("cvwatch_search");
    cvtest::TempDir outside("cvwatch_outside");
    fs::create_directories(root / "a" / "b");
    fs::create_directory_symlink("../..", root / "a" / "b" / "up");
    fs::create_directory_symlink(root.path(), root / "self");
    cvtest::WriteFile(outside / "photo.jpg", "x");
    fs::create_directory_symlink(outside.path(), root / "elsewhere");
    std::atomic<bool> stop{false};
    EXPECT_FALSE(FindPictureOnMedium(root.path(), kDefault, stop));
    EXPECT_FALSE(FindPictureOnMedium(root / "missing", kDefault, stop));
}

// A tree deeper than the open-file limit: the search holds no folder open per level, so it still
// reaches the bottom and leaves descriptors for the rest of the program.
TEST(PictureSearch, TreeDeeperThanTheOpenFileLimitIsSearchedToTheBottom) {
    cvtest::TempDir root("cvwatch_search");
    constexpr int kDepth = 300;
    // Every level lists its subfolder before some file: a search that kept each folder open while it goes
    // down would still be listing every level at the bottom. Listing order is the file system's own, so
    // files are added until the subfolder is not listed last.
    fs::path bottom = root.path();
    for (int i = 0; i < kDepth; ++i) {
        const fs::path folder = bottom;
        bottom /= "d";
        fs::create_directory(bottom);
        for (int n = 0;; ++n) {
            cvtest::WriteFile(folder / ("f" + std::to_string(n) + ".txt"), "x");
            fs::path last;
            for (const auto &entry : fs::directory_iterator(folder))
                last = entry.path();
            if (last != bottom)
                break;
        }
    }
    cvtest::WriteFile(bottom / "deep.jpg", "x");

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int open = 0;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd"))
        open += entry.is_symlink() ? 1 : 0;
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(open + 64);
    ASSERT_LT(lowered.rlim_cur, static_cast<rlim_t>(kDepth));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::atomic<bool> stop{false};
    const bool found = FindPictureOnMedium(root.path(), kDefault, stop);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(found);
}

TEST(PictureSearch, StopsWhenAsked) {
    cvtest::TempDir root("cvwatch_search");
    cvtest::WriteFile(root / "a.jpg", "x");
    std::atomic<bool> stop{true};
    EXPECT_FALSE(FindPictureOnMedium(root.path(), kDefault, stop));
}

} // namespace
