#include "extension_list.h"
#include "picture_search.h"

#include "cvtest/named_pipe.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// Every folder the search opens passes here (the standard library opens folders with fdopendir), so a
// test can act part-way through a search.
std::function<void(int)> g_onFolderOpen;

} // namespace

extern "C" DIR *fdopendir(int fd) {
    static const auto real = reinterpret_cast<DIR *(*)(int)>(dlsym(RTLD_NEXT, "fdopendir"));
    if (g_onFolderOpen)
        g_onFolderOpen(fd);
    return real(fd);
}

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
        std::vector<const char *> files; // "x/" makes a folder, "x|" a named pipe
        bool found;
    };
    const std::vector<Case> cases{
        {"two levels down, upper case", {"DCIM/", "DCIM/100/", "DCIM/100/IMG.JPG"}, true},
        {"a file named jpg", {"misc/", "misc/jpg"}, true},
        {"music only", {"a.mp3", "Music/", "Music/b.mp3", "Music/c"}, false},
        {"hidden folder", {".thumbs/", ".thumbs/a.jpg"}, false},
        {"hidden file", {".a.jpg"}, false},
        {"a named pipe called like a picture", {"DCIM/", "DCIM/b.jpg|"}, false},
        {"empty", {}, false},
    };
    for (const Case &c : cases) {
        cvtest::TempDir root("cvwatch_search");
        for (const char *file : c.files) {
            const std::string name = file;
            if (name.back() == '/')
                fs::create_directories(root / name);
            else if (name.back() == '|')
                ASSERT_TRUE(cvtest::MakeNamedPipe(root / name.substr(0, name.size() - 1)));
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

// A stop asked for while the search opens the first of eleven folders half-way down a deep tree: no folder
// is opened after it, though ten are left, and the picture at the bottom is not reported.
TEST(PictureSearch, StopsWhenAsked) {
    cvtest::TempDir root("cvwatch_search");
    constexpr int kDepth = 20;
    fs::path half = root.path();
    for (int i = 0; i < kDepth / 2; ++i)
        half /= "d";
    for (int i = 0; i < 10; ++i)
        fs::create_directories(half / ("s" + std::to_string(i)));
    fs::path bottom = half;
    for (int i = 0; i < kDepth / 2; ++i)
        bottom /= "d";
    fs::create_directories(bottom);
    cvtest::WriteFile(bottom / "deep.jpg", "x");
    half = fs::canonical(half);

    std::atomic<bool> stop{false};
    int openedAfterStop = 0;
    g_onFolderOpen = [&](int fd) {
        if (stop)
            ++openedAfterStop;
        else if (fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).parent_path() == half)
            stop = true;
    };
    const bool found = FindPictureOnMedium(root.path(), kDefault, stop);
    g_onFolderOpen = nullptr;
    EXPECT_TRUE(stop);
    EXPECT_FALSE(found);
    EXPECT_EQ(openedAfterStop, 0);
    stop = false;
    EXPECT_TRUE(FindPictureOnMedium(root.path(), kDefault, stop)) << "unstopped, the search reaches the bottom";
}

} // namespace
