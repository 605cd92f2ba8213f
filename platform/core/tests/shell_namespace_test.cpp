/*
 * Checks folder listing, item description and link resolution of ShellNamespace against a real
 * directory tree on disk. SetUp builds the same tree for each test: visible and hidden folders and
 * files, a link to a folder and a link whose target does not exist. The first test lists that tree
 * with several flag combinations, then looks at the fields of the returned items and at the error
 * results; the second covers the root item, describing one path and following links. The expected
 * name lists mirror the tree exactly, so an entry added to SetUp has to be added to them too.
 */
#include "cvplatform/shell_namespace.h"

#include <cvtest/support.h>

#include <gtest/gtest.h>

namespace {

using cvplat::ShellItem;
using cvplat::ShellNamespace;
namespace fs = std::filesystem;

std::vector<std::string> Names(const std::vector<ShellItem> &items) {
    std::vector<std::string> names;
    for (const auto &i : items)
        names.push_back(i.name);
    return names;
}

class ShellNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // Photos holds a subfolder and Photo holds nothing, so the two give opposite answers for
        // hasSubfolders.
        fs::create_directories(dir / "Photos" / "2010");
        fs::create_directories(dir / "Photo");
        fs::create_directories(dir / ".cache" / "x");
        fs::create_directories(dir / "outside" / "inner");
        ASSERT_TRUE(cvtest::WriteFile(dir / "a*b.jpg", "x"));
        ASSERT_TRUE(cvtest::WriteFile(dir / ".hidden.txt", "x"));
        // The target is a real folder with a folder inside it, so a listing that followed links
        // would report "linked" as a folder.
        fs::create_directory_symlink(dir / "outside", dir / "linked");
        fs::create_symlink("gone.jpg", dir / "broken.jpg");
    }
    cvtest::TempDir dir{"cvshell"};
};

TEST_F(ShellNamespaceTest, ChildrenFollowTheFlagsAndNeverEnterLinks) {
    struct Case {
        DWORD flags;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {SHCONTF_FOLDERS, {"Photo", "Photos", "outside"}},
        {SHCONTF_NONFOLDERS, {"a*b.jpg", "broken.jpg", "linked"}},
        {SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, {"Photo", "Photos", "a*b.jpg", "broken.jpg", "linked", "outside"}},
        {SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, {".cache", "Photo", "Photos", "outside"}},
        {SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, {".hidden.txt", "a*b.jpg", "broken.jpg", "linked"}},
    };
    for (const auto &c : cases) {
        std::vector<ShellItem> children;
        std::error_code ec;
        ASSERT_TRUE(ShellNamespace::EnumerateChildren(dir.path(), c.flags, children, ec)) << ec.message();
        // Whole vectors are compared, so order counts: upper case sorts before lower case, and
        // folders are not grouped ahead of files.
        EXPECT_EQ(Names(children), c.names) << "flags " << c.flags;
    }

    std::vector<ShellItem> all;
    std::error_code ec;
    ASSERT_TRUE(ShellNamespace::EnumerateChildren(dir.path(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, all, ec));
    for (const auto &item : all) {
        EXPECT_EQ(item.path, dir / item.name);
        if (item.name == "Photos") {
            EXPECT_TRUE(item.isFolder && item.hasSubfolders);
            EXPECT_GT(item.modified, 0);
        } else if (item.name == "Photo") {
            EXPECT_TRUE(item.isFolder && !item.hasSubfolders);
        } else if (item.name == "linked") {
            EXPECT_TRUE(item.isLink && !item.isFolder);
        } else if (item.name == "a*b.jpg") {
            EXPECT_FALSE(item.isFolder || item.isLink);
            // The file was only just written, yet its time is expected to be 0, unlike that of the
            // folder Photos.
            EXPECT_EQ(item.modified, 0);
        }
    }

    // A link to a folder is not walked into, and a missing folder is an error, not an empty folder.
    std::vector<ShellItem> children{ShellItem{}};
    EXPECT_FALSE(ShellNamespace::EnumerateChildren(dir / "linked", SHCONTF_FOLDERS, children, ec));
    EXPECT_TRUE(ec);
    // The vector went in holding one default item, so this shows that a failed call also clears
    // the output.
    EXPECT_TRUE(children.empty());
    EXPECT_FALSE(ShellNamespace::EnumerateChildren(dir / "missing", SHCONTF_FOLDERS, children, ec));
    EXPECT_FALSE(ShellNamespace::EnumerateChildren("relative/path", SHCONTF_FOLDERS, children, ec));
    // A folder whose only subfolder is reached through a link has no subfolders of its own.
    fs::create_directory(dir / "onlylink");
    fs::create_directory_symlink(dir / "outside", dir / "onlylink" / "l");
    EXPECT_FALSE(ShellNamespace::HasSubfolders(dir / "onlylink"));
}

TEST_F(ShellNamespaceTest, DescribeTopLevelAndShortcuts) {
    const auto top = ShellNamespace::TopLevelItems();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].path, fs::path("/"));
    EXPECT_EQ(top[0].name, "/");
    EXPECT_TRUE(top[0].isFolder && top[0].hasSubfolders);

    ShellItem item;
    // The trailing slash would make std::filesystem's filename() empty, so it has to be stripped
    // to give the name Photos and the path compared below.
    ASSERT_TRUE(ShellNamespace::Describe(dir.path().string() + "/Photos/", item));
    EXPECT_EQ(item.name, "Photos");
    EXPECT_EQ(item.path, dir / "Photos");
    EXPECT_TRUE(item.hasSubfolders);
    ASSERT_TRUE(ShellNamespace::Describe(dir / "linked", item));
    EXPECT_TRUE(item.isLink);
    EXPECT_FALSE(ShellNamespace::Describe(dir / "missing", item));

    EXPECT_EQ(ShellNamespace::ResolveShortcut(dir / "linked"), dir / "outside");
    // The link stores the bare name "gone.jpg", which has to be joined to the folder of the link;
    // the target need not exist.
    EXPECT_EQ(ShellNamespace::ResolveShortcut(dir / "broken.jpg"), dir / "gone.jpg");
    EXPECT_TRUE(ShellNamespace::ResolveShortcut(dir / "a*b.jpg").empty());
    EXPECT_TRUE(ShellNamespace::ResolveShortcut(dir / "missing").empty());
    EXPECT_TRUE(ShellNamespace::ResolveShortcut("").empty());
}

} // namespace
