/*
 * Checks how desktop entries become a list of applications and how that list shows up as registry
 * keys. An Exec line goes through ExecToCommand into a command template with "%1", and
 * ParseCommandTemplate or DesktopAppArguments later puts the file into it as one argument. The
 * fixtures point the XDG folders, PATH and the registry files into a temporary folder, so results
 * depend only on what a test writes. They must be set up before the first listing or registry call
 * and are put back afterwards.
 */
#include "cvplatform/desktop_apps.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/process.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"

#include <cstdlib>
#include <cvtest/support.h>
#include <gtest/gtest.h>

namespace {

using namespace cvplat;
namespace fs = std::filesystem;

// Holds spaces, both kinds of quote, shell substitutions and percent codes. A second round of
// splitting, shell expansion or placeholder replacement would change it, so getting it back
// unchanged proves there was none.
const std::string kHostile = "/home/u/My Pictures/it's \"a\" $(touch x) `id` %1 %s.jpg";

TEST(DesktopAppsTest, ExecArgumentsKeepTheFileAsOneElement) {
    const auto command = ExecToCommand("/usr/bin/viewer --open %f", "Viewer", "", "/x.desktop");
    ASSERT_TRUE(command);
    // The program is quoted and %f turns into a quoted "%1", the placeholder that is filled when
    // the application is started.
    EXPECT_EQ(*command, "\"/usr/bin/viewer\" --open \"%1\"");
    DesktopApp app;
    app.command = *command;
    EXPECT_EQ(DesktopAppArguments(app, {kHostile}), (std::vector<std::string>{"/usr/bin/viewer", "--open", kHostile}));
}

// Each line takes the whole route, from Exec text to template to argument list. For example,
// "100%% %f" must end as "100%" and the file, while %d and %m vanish without leaving empty
// arguments. %i expands to two arguments, "--icon" and the icon name.
TEST(DesktopAppsTest, ExecLinesBecomeArgumentLists) {
    struct Case {
        const char *exec;
        std::optional<std::vector<std::string>> argv; // with the file "/p/a b.jpg"; nothing: refused
    };
    const std::string file = "/p/a b.jpg";
    const Case cases[] = {
        {"\"/opt/My App/run\" --x %F", std::vector<std::string>{"/opt/My App/run", "--x", file}},
        {"/usr/bin/app %U", std::vector<std::string>{"/usr/bin/app", file}},
        {"/usr/bin/app --file=%u", std::vector<std::string>{"/usr/bin/app", "--file=" + file}},
        {"/usr/bin/app 100%% %f", std::vector<std::string>{"/usr/bin/app", "100%", file}},
        {"/usr/bin/app %d %m %f", std::vector<std::string>{"/usr/bin/app", file}},
        {"/usr/bin/app --name %c %i",
         std::vector<std::string>{"/usr/bin/app", "--name", "My App", "--icon", "my-icon"}},
        {"/usr/bin/app --desktop %k", std::vector<std::string>{"/usr/bin/app", "--desktop", "/share/app.desktop"}},
        {"/usr/bin/app 'a b' \"c\\$d \\\\ e\" \"\"", std::vector<std::string>{"/usr/bin/app", "a b", "c$d \\ e", ""}},
        {"/usr/bin/app a\\ b", std::vector<std::string>{"/usr/bin/app", "a b"}},
        {"/usr/bin/app \"unterminated", std::nullopt},
        {"/usr/bin/app 'unterminated", std::nullopt},
        {"/usr/bin/app %z", std::nullopt},
        {"/usr/bin/app 50%", std::nullopt},
        {"/usr/bin/app \"say \\\"hi\\\"\"", std::nullopt},
        {"%f --x", std::nullopt},
        {"relative/app %f", std::nullopt},
        {"no-such-program-anywhere %f", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exec);
        const auto command = ExecToCommand(c.exec, "My App", "my-icon", "/share/app.desktop");
        // Must be an ASSERT: it ends the test on a mismatch, so c.argv below is dereferenced only
        // when it holds a list.
        ASSERT_EQ(command.has_value(), c.argv.has_value());
        if (command) {
            EXPECT_EQ(ParseCommandTemplate(*command, {file}), *c.argv) << *command;
        }
    }
}

// Gives each test its own user, system and program folders and sends the environment there. Tests
// add entries with Entry and then call the listing functions.
class DesktopFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        for (const char *name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "PATH"}) {
            // The value is copied because a later setenv can invalidate the pointer from getenv.
            // The optional keeps an unset variable apart from an empty one, so TearDown can unset
            // it again.
            const char *v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        fs::create_directories(user);
        fs::create_directories(system / "kde");
        fs::create_directories(bin);
        ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir / "sys").c_str(), 1);
        ::setenv("PATH", bin.c_str(), 1);
        // Entries whose program cannot be found are left out of the list, so the programs named by
        // the tests must exist as executable files in the folder PATH points to.
        for (const char *tool : {"viewer", "editor", "player"}) {
            ASSERT_TRUE(cvtest::WriteFile(bin / tool, "#!/bin/sh\n"));
            fs::permissions(bin / tool, fs::perms::owner_all);
        }
    }
    void TearDown() override {
        for (const auto &[name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // Supplies the group header and the type, so the body holds only further key lines, each
    // ending in a newline.
    void Entry(const fs::path &file, const std::string &body) {
        ASSERT_TRUE(cvtest::WriteFile(file, "[Desktop Entry]\nType=Application\n" + body));
    }

    cvtest::TempDir dir{"cvapps"};
    // These paths are built from dir, which therefore has to stay declared before them.
    fs::path user = dir / "home/applications", system = dir / "sys/applications", bin = dir / "bin";
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Ten files are written and only two applications come out. A user entry replaces the system entry
// of the same id, and the terminal, TryExec, missing program, Link and .txt cases each drop out
// for one reason of their own.
TEST_F(DesktopFolderTest, ListsUsableEntriesWithTheUsersOwnFirst) {
    Entry(system / "viewer.desktop", "Name=System Viewer\nExec=viewer %f\n");
    // The file contains \s, the desktop entry escape for a space, so the Exec value reads "viewer
    // --new %f" and gives two arguments before the file.
    Entry(user / "viewer.desktop", "Name=My Viewer\nName[de]=Betrachter\nExec=viewer\\s--new %f\n");
    Entry(system / "editor.desktop", "Name=Editor\nExec=editor %F\n");
    // Hidden=true in the user's copy removes the application altogether; the usable system entry
    // must not show through.
    Entry(user / "editor.desktop", "Name=Editor\nHidden=true\nExec=editor %F\n");
    // The subfolder becomes part of the id, so kde/player.desktop is listed as
    // "kde-player.desktop". NoDisplay keeps the entry in the list but sets its hidden flag, unlike
    // Hidden above.
    Entry(system / "kde/player.desktop", "Name=Player\nExec=" + (bin / "player").string() + " %U\nNoDisplay=true\n");
    Entry(system / "term.desktop", "Name=Term\nExec=viewer\nTerminal=true\n");
    Entry(system / "gone.desktop", "Name=Gone\nExec=viewer\nTryExec=not-installed\n");
    Entry(system / "missing.desktop", "Name=Missing\nExec=/nonexistent/app %f\n");
    ASSERT_TRUE(cvtest::WriteFile(system / "link.desktop", "[Desktop Entry]\nType=Link\nURL=http://x/\n"));
    ASSERT_TRUE(cvtest::WriteFile(system / "notes.txt", "[Desktop Entry]\nType=Application\nExec=viewer\n"));

    const auto apps = ListDesktopApps(DesktopAppFolders());
    // The order agrees with the ids and not with the display names, since "My Viewer" would sort
    // before "Player".
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].id, "kde-player.desktop");
    EXPECT_TRUE(apps[0].hidden);
    EXPECT_EQ(apps[1].id, "viewer.desktop");
    EXPECT_EQ(apps[1].name, "My Viewer");
    EXPECT_EQ(apps[1].program, bin / "viewer");
    EXPECT_EQ(apps[1].command, "\"" + (bin / "viewer").string() + "\" --new \"%1\"");
    EXPECT_EQ(apps[1].file, user / "viewer.desktop");

    // The cached list notices a new entry.
    EXPECT_EQ(ListDesktopApps().size(), 2u);
    Entry(user / "extra.desktop", "Name=Extra\nExec=editor %f\n");
    EXPECT_EQ(ListDesktopApps().size(), 3u);

    // Ids match without regard to case. A name ending in .exe finds the entry by its program, so
    // "player.exe" gives the one whose id is "kde-player.desktop".
    ASSERT_TRUE(FindDesktopApp(apps, "VIEWER.desktop"));
    EXPECT_EQ(FindDesktopApp(apps, "player.exe")->id, "kde-player.desktop");
    EXPECT_FALSE(FindDesktopApp(apps, "editor.desktop"));
}

// Adds an empty user and machine registry plus three applications, so the tests can read them
// under HKEY_CLASSES_ROOT\Applications.
class ApplicationsKeyTest : public DesktopFolderTest {
protected:
    void SetUp() override {
        // Has to run first, because it creates the folders and sets the variables that the entries
        // below rely on.
        DesktopFolderTest::SetUp();
        SetRegistryLocations({dir / "reg-user", dir / "reg-machine"});
        Entry(system / "viewer.desktop", "Name=Viewer\nExec=viewer --open %f\n");
        Entry(system / "editor.desktop", "Name=Editor\nExec=editor %F\n");
        Entry(system / "player.desktop", "Name=Player\nExec=player %U\nNoDisplay=true\n");
    }
    void TearDown() override {
        // Drops the temporary registry locations while their folder still exists; the base class
        // then restores the environment.
        SetRegistryLocations({});
        DesktopFolderTest::TearDown();
    }
    // Collects the subkey names by counting the index up until ERROR_NO_MORE_ITEMS. It returns a
    // value, so it cannot use ASSERT and instead records the failure and leaves the loop, which
    // would otherwise never end on a lasting error.
    std::vector<std::u16string> SubKeys(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD i = 0;; ++i) {
            char16_t name[257];
            // Set again on each pass, since the call replaces the buffer size with the length of
            // the name it found.
            DWORD size = 257;
            const LSTATUS rc = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (rc == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS))
                break;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            if (rc != ERROR_SUCCESS)
                break;
            names.emplace_back(name, size);
        }
        return names;
    }
    // Reads the default value of a key under HKEY_CLASSES_ROOT. The two marker texts let a test
    // tell a missing key from a key without a string value.
    std::u16string Command(const char16_t *path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return u"<no key>";
        char16_t text[256] = {};
        DWORD size = sizeof text;
        DWORD type = 0;
        const LSTATUS rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(text), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            return u"<no value>";
        // The size is in bytes and includes the terminating NUL: three characters give 8, and 8 /
        // 2 - 1 = 3.
        return std::u16string(text, size / 2 - 1);
    }
};

TEST_F(ApplicationsKeyTest, EnumeratesAndReadsTheRegisteredApplications) {
    // A key the installer wrote sits beside the desktop's applications.
    HKEY written = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Applications\\Corvane.exe\\shell\\open\\command", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &written, nullptr),
              ERROR_SUCCESS);
    const std::u16string own = u"\"/opt/corvane/cvdesk\" \"%1\"";
    // The length passed in is in bytes and counts the NUL, hence one extra unit and two bytes for
    // each.
    ASSERT_EQ(RegSetValueExW(written, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(own.c_str()),
                             static_cast<DWORD>((own.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(written);

    HKEY apps = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Applications", 0, KEY_READ, &apps), ERROR_SUCCESS);
    // The written key and the desktop's applications appear as one list. player.desktop is absent
    // because of NoDisplay, though its command can still be read by name further down.
    EXPECT_EQ(SubKeys(apps), (std::vector<std::u16string>{u"Corvane.exe", u"editor.desktop", u"viewer.desktop"}));

    char16_t small[4];
    // Index 1 is "editor.desktop", 14 characters and a NUL, which cannot fit into four.
    DWORD size = 4;
    EXPECT_EQ(RegEnumKeyExW(apps, 1, small, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    HKEY viewer = nullptr;
    ASSERT_EQ(RegOpenKeyExW(apps, u"viewer.desktop", 0, KEY_READ, &viewer), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(viewer), std::vector<std::u16string>{u"shell"});
    RegCloseKey(viewer);
    RegCloseKey(apps);

    const std::u16string viewerCommand = Utf8ToUtf16("\"" + (bin / "viewer").string() + "\" --open \"%1\"");
    EXPECT_EQ(Command(u"Applications\\viewer.desktop\\shell\\open\\command"), viewerCommand);
    // Path parts match without regard to case, and the .exe spelling leads to the same application
    // as the .desktop id.
    EXPECT_EQ(Command(u"applications\\VIEWER.EXE\\Shell\\Open\\Command"), viewerCommand);
    EXPECT_EQ(Command(u"Applications\\player.desktop\\shell\\open\\command"),
              Utf8ToUtf16("\"" + (bin / "player").string() + "\" \"%1\""));
    EXPECT_EQ(Command(u"Applications\\corvane.exe\\shell\\open\\command"), own);
    // Just the open verb exists for an application. The open key itself is there too but has no
    // default value, which gives the other marker two lines down.
    EXPECT_EQ(Command(u"Applications\\viewer.desktop\\shell\\edit\\command"), u"<no key>");
    EXPECT_EQ(Command(u"Applications\\nothing.desktop\\shell\\open\\command"), u"<no key>");
    EXPECT_EQ(Command(u"Applications\\viewer.desktop\\shell\\open"), u"<no value>");

    // The stored command starts the program with the file as one argument.
    const auto argv = ParseCommandTemplate(Utf16ToUtf8(viewerCommand), {kHostile});
    // Closes the circle: the text read from the registry, split as a template, gives back the
    // program, its option and the untouched file name.
    EXPECT_EQ(argv, (std::vector<std::string>{(bin / "viewer").string(), "--open", kHostile}));
}

// The machine file supplies the lower layer and values set through the API lie on top of it.
// Enumeration must merge the two and show a value present in both just once.
TEST_F(ApplicationsKeyTest, EnumeratesValuesOverBothLayers) {
    fs::create_directories(dir / "reg-machine");
    // Written straight to disk before the key is opened, so these values come from the machine
    // layer and not from an API call.
    ASSERT_TRUE(cvtest::WriteFile(dir / "reg-machine/HKLM.reg",
                                  "[Software\\Corvane\\Pixtrade]\n\"InstallFolder\"=sz:\"/opt/corvane\"\n"
                                  "\"Level\"=dword:00000001\n"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Corvane\\Pixtrade", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD two = 2;
    ASSERT_EQ(RegSetValueExW(key, u"level", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&two), 4), ERROR_SUCCESS);
    struct Seen {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Seen> seen;
    for (DWORD i = 0;; ++i) {
        char16_t name[64];
        // Both sizes go in as capacity and come out as length, so they are set afresh for each
        // value.
        DWORD nameSize = 64, type = 0, dataSize = 64;
        BYTE data[64];
        const LSTATUS rc = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(rc, static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
            break;
        }
        seen.push_back({std::u16string(name, nameSize), type, std::vector<BYTE>(data, data + dataSize)});
    }
    // Three values were stored but two are seen: "level" set to 2 hides the machine's "Level" of
    // 1, as names ignore case. The upper layer comes first, and the number reads as little-endian
    // bytes 2, 0, 0, 0.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, u"level");
    EXPECT_EQ(seen[0].data, (std::vector<BYTE>{2, 0, 0, 0}));
    EXPECT_EQ(seen[1].name, u"InstallFolder");
    EXPECT_EQ(seen[1].type, static_cast<DWORD>(REG_SZ));

    char16_t name[64];
    // Four bytes are too few for the string at index 1. The call must fail and still report the
    // size needed: 13 units of 2 bytes, which is 26.
    DWORD nameSize = 64, dataSize = 4;
    BYTE data[4];
    EXPECT_EQ(RegEnumValueW(key, 1, name, &nameSize, nullptr, nullptr, data, &dataSize), ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 26u); // "/opt/corvane" and its NUL in UTF-16
    RegCloseKey(key);

    // Opened with the right to query values only, so listing subkeys through this handle must be
    // denied.
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_QUERY_VALUE, &readOnly), ERROR_SUCCESS);
    nameSize = 64;
    EXPECT_EQ(RegEnumKeyExW(readOnly, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
}

} // namespace
