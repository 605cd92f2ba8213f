/*
 * Checks how paths and icon file names are turned into usable icons, both through the free lookup
 * functions and through ShellImageList, which hands out shared integer indices. The fixture builds
 * a new temporary tree for each test, holding one-colour .ico files, a file that is no icon, plain
 * files and a folder link. Because those icons are flat, reading one pixel tells which picture
 * came back. In the list tests a path or name first becomes an index, and that index is then
 * resolved through Images().
 */
#include "cvplatformgui/shell_icons.h"

#include <cvtest/support.h>

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

using cvgui::ShellIconKind;
using cvgui::ShellImageList;
namespace fs = std::filesystem;

// One pixel inside the 16x16 picture identifies a flat icon. Comparing the result with qRgb() also
// demands full opacity, since qRgb() sets alpha to 255.
QRgb CentreOf(const QIcon &icon) {
    return icon.pixmap(16, 16).toImage().pixel(8, 8);
}

// Both checks are needed: a QIcon made from an unreadable file is not null itself, yet it yields a
// null pixmap.
bool Usable(const QIcon &icon) {
    return !icon.isNull() && !icon.pixmap(16, 16).isNull();
}

class ShellIconsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        fs::create_directories(dir / "filesystem");
        fs::create_directories(dir / "Photos");
        // Icon files made by an independent tool.
        for (auto [name, colour] : {std::pair{"folder_music.ico", "red"}, std::pair{"folder_photos.ico", "blue"}})
            ASSERT_EQ(cvtest::Run({"convert", "-size", "16x16", std::string("xc:") + colour,
                                   (dir / "filesystem" / name).string()})
                          .exitCode,
                      0);
        // This one exists and has the right extension but cannot be decoded, which is a different
        // failure from a missing file.
        ASSERT_TRUE(cvtest::WriteFile(dir / "filesystem" / "broken.ico", "not an icon"));
        ASSERT_TRUE(cvtest::WriteFile(dir / "a.jpg", "x"));
        ASSERT_TRUE(cvtest::WriteFile(dir / "b.jpg", "x"));
        ASSERT_TRUE(cvtest::WriteFile(dir / "c.txt", "x"));
        fs::create_directory_symlink(dir / "Photos", dir / "link");
    }
    cvtest::TempDir dir{"cvicons"};
};

TEST_F(ShellIconsTest, EveryKindHasAnIconEvenWithoutAnIconTheme) {
    for (auto kind : {ShellIconKind::FolderClosed, ShellIconKind::FolderOpen, ShellIconKind::File, ShellIconKind::Drive,
                      ShellIconKind::Link})
        EXPECT_TRUE(Usable(cvgui::FallbackShellIcon(kind))) << static_cast<int>(kind);
    for (const fs::path &p : {dir / "Photos", dir / "a.jpg", dir / "link", fs::path("/"), dir / "missing.jpg"}) {
        EXPECT_TRUE(Usable(cvgui::ShellIconFor(p))) << p;
        // The same paths are asked for in their open form too, which must still give an icon for
        // things that are not folders.
        EXPECT_TRUE(Usable(cvgui::ShellIconFor(p, true))) << p;
    }
    // An .ico file is shown by its own picture, so red must come back rather than a generic file
    // icon.
    EXPECT_EQ(CentreOf(cvgui::ShellIconFor(dir / "filesystem" / "folder_music.ico")), qRgb(255, 0, 0));
}

TEST_F(ShellIconsTest, ImageListSharesIconsByKindAndExtension) {
    ShellImageList list;
    const int jpg = list.IconIndex(dir / "a.jpg");
    EXPECT_EQ(list.IconIndex(dir / "b.jpg"), jpg);
    // Only a valid index is demanded here; whether .txt shares the index of .jpg is left open.
    EXPECT_NE(list.IconIndex(dir / "c.txt"), -1);
    const int closed = list.IconIndex(dir / "Photos");
    const int open = list.IconIndex(dir / "Photos", true);
    EXPECT_NE(closed, open);
    EXPECT_EQ(list.IconIndex(dir / "filesystem"), closed);
    EXPECT_NE(list.IconIndex(dir / "link"), closed) << "a link is not a folder of its own";
    // Sharing by extension must not apply to .ico files, because each one carries its own picture.
    const int red = list.IconIndex(dir / "filesystem" / "folder_music.ico");
    const int blue = list.IconIndex(dir / "filesystem" / "folder_photos.ico");
    EXPECT_NE(red, blue);
    EXPECT_EQ(CentreOf(list.Images().GetIcon(blue)), qRgb(0, 0, 255));
    for (int i = 0; i < list.Images().GetImageCount(); ++i)
        EXPECT_TRUE(Usable(list.Images().GetIcon(i))) << i;
}

TEST_F(ShellIconsTest, MissingIconFilesAndFoldersFallBackInsteadOfFailing) {
    // The order matters, since results are matched by position: entries 0 and 3 can be loaded,
    // entry 1 does not exist and entry 2 cannot be decoded. That gives a loaded count of 2 but
    // still four indices.
    const std::vector<std::string> names = {"folder_music.ico", "folder_video.ico", "broken.ico", "folder_photos.ico"};
    ShellImageList list;
    // Starting at -1 exposes a call that never writes the count.
    int loaded = -1;
    auto indices = list.LoadIconFiles(dir / "filesystem", names, &loaded);
    ASSERT_EQ(indices.size(), names.size());
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(CentreOf(list.Images().GetIcon(indices[0])), qRgb(255, 0, 0));
    EXPECT_EQ(CentreOf(list.Images().GetIcon(indices[3])), qRgb(0, 0, 255));
    // Missing and undecodable files end up on one common fallback picture.
    EXPECT_EQ(indices[1], indices[2]);
    EXPECT_TRUE(Usable(list.Images().GetIcon(indices[1])));
    // The same file found while walking the folder gets the same index.
    EXPECT_EQ(list.IconIndex(dir / "filesystem" / "folder_music.ico"), indices[0]);

    // The count must be reset on a second call: with the folder absent it has to drop from 2 to 0.
    indices = list.LoadIconFiles(dir / "no-such-install" / "filesystem", names, &loaded);
    EXPECT_EQ(loaded, 0);
    ASSERT_EQ(indices.size(), names.size());
    for (int index : indices)
        EXPECT_TRUE(Usable(list.Images().GetIcon(index)));
}

} // namespace

namespace {

TEST_F(ShellIconsTest, ThemedPicturesStandInOnlyForFilesThatLoaded) {
    const std::vector<std::string> names = {"folder_music.ico", "folder_video.ico", "folder_photos.ico"};
    QPixmap green(16, 16);
    green.fill(Qt::green);
    std::vector<std::string> asked;
    // Logs each name it is asked about, and answers with a null icon for the photos to stand for a
    // theme without that picture.
    const auto themed = [&](const std::string &name) {
        asked.push_back(name);
        return name == "folder_photos.ico" ? QIcon() : QIcon(green);
    };
    ShellImageList list;
    int loaded = -1;
    const std::vector<int> indices = list.LoadIconFiles(dir / "filesystem", names, &loaded, themed);
    ASSERT_EQ(indices.size(), names.size());
    // The themed picture for the music folder; the photos' own where the theme answers none.
    EXPECT_EQ(CentreOf(list.Images().GetIcon(indices[0])), qRgb(0, 255, 0));
    EXPECT_EQ(CentreOf(list.Images().GetIcon(indices[2])), qRgb(0, 0, 255));
    // A missing file stays missing, so that a damaged installation is still noticed.
    EXPECT_EQ(loaded, 2);
    // The callback would have answered green for this name, so any other colour shows that a
    // missing file is not covered up by the theme.
    EXPECT_NE(CentreOf(list.Images().GetIcon(indices[1])), qRgb(0, 255, 0));
    EXPECT_EQ(asked, (std::vector<std::string>{"folder_music.ico", "folder_photos.ico"}));
}

} // namespace
