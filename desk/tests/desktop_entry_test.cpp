// The desktop entry: what the desktop's validator accepts and CvWatch reads back as the open command, and
// which entries a start rewrites.
#include "shell/desktop_entry.h"

#include "cvplatform/process.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the desktop entry code against a throw-away home, so the user's own entries and settings
// stay out of it. The fixture points the home and data variables at a temporary folder and makes a
// small install folder there. Each test then calls UpdateDesktopEntry and holds its result code
// against the file on disk. The reading side goes through the registry call that CvWatch would
// make, so writer and reader are checked together.
class DesktopEntry : public ::testing::Test {
protected:
    // The old values are saved before the first setenv, in the order of kVariables, because
    // TearDown pairs the two lists by index.
    void SetUp() override {
        for (const char *name : kVariables) {
            const char *old = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // TearDown can unset it again.
            saved_.emplace_back(old ? std::optional<std::string>(old) : std::nullopt);
        }
        fs::create_directories(dir_ / "datadirs");
        ::setenv("HOME", dir_.path().c_str(), 1);
        ::setenv("APPDATA", (dir_ / "appdata").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir_ / "datadirs").c_str(), 1);
        // A folder name that the Exec line must quote and escape.
        install_ = MakeInstallFolder("Corvane Pixtrade $HOME \\ 'x'");
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(kVariables); ++i)
            saved_[i] ? ::setenv(kVariables[i], saved_[i]->c_str(), 1) : ::unsetenv(kVariables[i]);
    }

    // An install folder holding a program "cvdesk".
    fs::path MakeInstallFolder(const std::string &name) const {
        const fs::path folder = dir_ / name;
        fs::create_directories(folder);
        cvtest::WriteFile(folder / "cvdesk", "#!/bin/sh\n");
        fs::permissions(folder / "cvdesk", fs::perms::owner_all);
        return folder;
    }
    fs::path Entry() const { return dir_ / "data" / "applications" / "cvdesk.desktop"; }
    // Equal numbers before and after an update show that no new file took the entry's place. A
    // path that stat cannot read gives 0.
    static ino_t Inode(const fs::path &path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    // The order matters: saved_[i] belongs to kVariables[i].
    static constexpr const char *kVariables[] = {"HOME", "APPDATA", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    std::vector<std::optional<std::string>> saved_;
    cvtest::TempDir dir_{"cvdesk_entry"};
    fs::path install_;
};

// CvWatch's reading of the main program's open command.
std::string OpenCommand() {
    // A key that does not open and a value that does not read both come back as an empty string,
    // so a comparison with the expected command fails in either case.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Applications\\cvdesk.exe\\shell\\open\\command", 0, KEY_READ, &key) != 0)
        return {};
    char16_t value[256] = {};
    // The size goes in as bytes, 512 for the 256 UTF-16 units, not as a number of characters.
    DWORD size = sizeof value;
    DWORD type = REG_NONE;
    const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(key);
    return status == 0 ? cvplat::Utf16ToUtf8(value) : std::string();
}

TEST_F(DesktopEntry, TheValidatorPassesItAndCvWatchStartsTheProgramFromIt) {
    // The checks below read Entry(), so the test ends here if the program would write elsewhere.
    ASSERT_EQ(DesktopEntryPath(), Entry());
    ASSERT_EQ(UpdateDesktopEntry(install_), DesktopEntryResult::kWritten);
    const std::string text = cvtest::ReadFile(Entry());
    // The line breaks on both sides make the search match a whole line, not part of a longer
    // value.
    EXPECT_NE(text.find("\nName=Corvane Pixtrade\n"), std::string::npos) << text;
    // A string value escapes its backslashes.
    std::string icon = (install_ / "cvdesk.png").string();
    // This doubles the first backslash found, the single one in the install folder's name.
    icon.replace(icon.find('\\'), 1, "\\\\");
    EXPECT_NE(text.find("\nIcon=" + icon + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCategories=Graphics;Photography;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMimeType=image/jpeg;image/tiff;image/png;audio/mpeg;audio/ogg;audio/x-vorbis+ogg;"
                        "audio/x-ms-wma;video/x-msvideo;video/x-ms-wmv;video/mpeg;\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nX-Corvane-Generated=true\n"), std::string::npos) << text;

    // Error output is joined to the normal output, so a warning that leaves the exit code at 0
    // still fails the test.
    const auto validated = cvtest::Run({"desktop-file-validate", Entry().string()}, cvtest::Stderr::Join);
    EXPECT_EQ(validated.exitCode, 0) << validated.out;
    EXPECT_EQ(validated.out, "") << validated.out;

    // As CvWatch starts the program on a medium: the program of the install folder, the medium one argument.
    const std::string command = OpenCommand();
    EXPECT_EQ(command, "\"" + (install_ / "cvdesk").string() + "\" \"%1\"");
    // The space in "/media/card one" must not split the medium into two arguments, and the $HOME
    // in the folder name must come back as written.
    EXPECT_EQ(cvplat::ParseCommandTemplate(command, {"/media/card one"}),
              (std::vector<std::string>{(install_ / "cvdesk").string(), "/media/card one"}));
}

TEST_F(DesktopEntry, AStartRewritesOnlyAMissingOrOutdatedEntryOfItsOwn) {
    ASSERT_EQ(UpdateDesktopEntry(install_), DesktopEntryResult::kWritten);
    ino_t before = Inode(Entry());
    EXPECT_EQ(UpdateDesktopEntry(install_), DesktopEntryResult::kCurrent);
    EXPECT_EQ(Inode(Entry()), before);

    // Moved elsewhere: the entry follows the install folder.
    const fs::path moved = MakeInstallFolder("moved");
    EXPECT_EQ(UpdateDesktopEntry(moved), DesktopEntryResult::kWritten);
    EXPECT_EQ(cvtest::ReadFile(Entry()), DesktopEntryText(moved));
    EXPECT_EQ(OpenCommand(), "\"" + (moved / "cvdesk").string() + "\" \"%1\"");

    // Gone: written again.
    fs::remove(Entry());
    EXPECT_EQ(UpdateDesktopEntry(moved), DesktopEntryResult::kWritten);
    EXPECT_EQ(cvtest::ReadFile(Entry()), DesktopEntryText(moved));

    // Edited with the mark kept: still the program's own, brought back.
    std::string edited = DesktopEntryText(moved);
    // 21 is the length of "Name=Corvane Pixtrade": 5 for "Name=", 7, a space and 8.
    edited.replace(edited.find("Name=Corvane Pixtrade"), 21, "Name=Pictures");
    cvtest::WriteFile(Entry(), edited);
    EXPECT_EQ(UpdateDesktopEntry(moved), DesktopEntryResult::kWritten);
    EXPECT_EQ(cvtest::ReadFile(Entry()), DesktopEntryText(moved));

    // The mark removed: the user's entry, whatever the install folder.
    edited.erase(edited.find("X-Corvane-Generated=true\n"));
    cvtest::WriteFile(Entry(), edited);
    before = Inode(Entry());
    EXPECT_EQ(UpdateDesktopEntry(install_), DesktopEntryResult::kUserEdited);
    EXPECT_EQ(cvtest::ReadFile(Entry()), edited);
    EXPECT_EQ(Inode(Entry()), before);
}

TEST_F(DesktopEntry, FoldersNoEntryCanNameWriteNothing) {
    // One folder is not absolute; the other holds a line break, which would split a value in a
    // format that has one key per line.
    for (const fs::path &folder : {fs::path("relative/folder"), dir_ / "line\nbreak"}) {
        EXPECT_EQ(DesktopEntryText(folder), "");
        EXPECT_EQ(UpdateDesktopEntry(folder), DesktopEntryResult::kFailed);
        EXPECT_FALSE(fs::exists(Entry()));
    }
}

} // namespace
