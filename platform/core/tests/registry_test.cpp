#include "cvplatform/registry.h"
#include "cvplatform/utf.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cvplat;
namespace fs = std::filesystem;

namespace {

// Lays text out as the registry stores it: UTF-16, low byte first, two bytes per code unit. For
// example u"a" becomes 61 00 and then 00 00 for the terminator. Units are copied without any
// validation, so lone surrogates and embedded NULs pass through unchanged.
std::vector<BYTE> Bytes(std::u16string_view text, bool withNul = true) {
    std::vector<BYTE> out;
    for (char16_t c : text) {
        out.push_back(BYTE(c));
        out.push_back(BYTE(c >> 8));
    }
    if (withNul)
        out.insert(out.end(), {0, 0});
    return out;
}

// Gives each writer its own set of names: process 1, item 42 is "P1V42".
std::u16string ValueName(int process, int i) {
    return cvplat::Utf8ToUtf16("P" + std::to_string(process) + "V" + std::to_string(i));
}

// Reads in binary so that the text can be compared byte for byte. A file that cannot be opened
// yields an empty string.
std::string Slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Only the machine folder is made in advance. The user folder is left for the registry code to
// create on the first write, which the privacy test depends on.
class Registry : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/cv_registry_XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "machine");
        SetRegistryLocations({root / "user", root / "machine"});
    }
    // The locations are process-wide, so they are reset before the folder they point to is
    // removed.
    void TearDown() override {
        SetRegistryLocations({});
        fs::remove_all(root);
    }
    // Uses EXPECT because ASSERT macros return void and would not compile in a function that
    // returns a key. The caller owns the key and must close it.
    HKEY Create(HKEY parent, const char16_t *path, DWORD *disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition), 0);
        return key;
    }
    // Follows the usual two-step pattern: a call with no buffer learns the size, then a second
    // call fills a buffer of that size. An empty result can mean either a failure or a value of
    // zero length, so pass rc when the difference matters.
    std::vector<BYTE> Query(HKEY key, const char16_t *name, DWORD *type = nullptr, LSTATUS *rc = nullptr) {
        DWORD size = 0;
        LSTATUS r = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
        std::vector<BYTE> data(size);
        if (r == 0)
            r = RegQueryValueExW(key, name, nullptr, type, data.data(), &size);
        if (rc)
            *rc = r;
        return r == 0 ? data : std::vector<BYTE>{};
    }
};

} // namespace

TEST_F(Registry, ValuesRoundTripThroughTheKeyFile) {
    struct Case {
        const char16_t *name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // These values are hard to keep in a text file: quotes, a line break, a percent sign,
    // brackets, a character outside the BMP, and an unpaired surrogate, which has no valid UTF-8
    // form. A string without a terminator must come back without one. The embedded NUL case passes
    // an explicit length of 3, since building the string from the literal alone would stop after
    // "a". The empty name is the key's default value.
    const std::vector<Case> cases = {
        {u"InstallFolder", REG_SZ, Bytes(u"/opt/corvane")},
        {u"Quoted", REG_SZ, Bytes(u"a \"quoted\" 100% [text]\nline two \U0001F600")},
        {u"NoTerminator", REG_SZ, Bytes(u"abc", false)},
        {u"Embedded", REG_SZ, Bytes(std::u16string(u"a\0b", 3))},
        {u"Lone surrogate", REG_SZ, Bytes(std::u16string(1, char16_t(0xD800)))},
        {u"Empty string", REG_SZ, Bytes(u"")},
        {u"Expand", REG_EXPAND_SZ, Bytes(u"%HOME%/x")},
        {u"LastAppState", REG_DWORD, {0x00, 0x10, 0x00, 0x00}},
        {u"Columns", REG_BINARY, {0x01, 0x00, 0xFF, 0x7F, 0x0A}},
        {u"Nothing", REG_BINARY, {}},
        {u"", REG_SZ, Bytes(u"default value")},
        {u"name \"with\" = and %", REG_DWORD, {1, 2, 3, 4}},
    };
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Corvane\\Pixtrade");
    for (const auto &c : cases)
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(), DWORD(c.data.size())), 0)
            << cvplat::Utf16ToUtf8(c.name);
    RegCloseKey(key);
    // Forget the cached parse so that the values come from the file's text.
    SetRegistryLocations({root / "user", root / "machine"});
    // The path differs from the created one in case and has a trailing backslash, yet must reach
    // the same key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\CORVANE\\pixtrade\\", 0, KEY_READ, &key), 0);
    for (const auto &c : cases) {
        DWORD type = 0;
        // Starts at a value that is not success, so the check below proves that Query set it. The
        // zero-length "Nothing" value needs this, as its data alone looks like a failure.
        LSTATUS rc = -1;
        EXPECT_EQ(Query(key, c.name, &type, &rc), c.data) << cvplat::Utf16ToUtf8(c.name);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(type, c.type) << cvplat::Utf16ToUtf8(c.name);
    }
    RegCloseKey(key);
    // The section header keeps the spelling used at creation, not that of the later open. The
    // bytes 00 10 00 00 are the little-endian number 0x1000, hence dword:00001000.
    const auto text = Slurp(root / "user" / "HKCU.reg");
    EXPECT_NE(text.find("[Software\\Corvane\\Pixtrade]"), std::string::npos);
    EXPECT_NE(text.find("\"InstallFolder\"=sz:\"/opt/corvane\""), std::string::npos);
    EXPECT_NE(text.find("\"LastAppState\"=dword:00001000"), std::string::npos);
}

TEST_F(Registry, QueryFollowsTheWin32Contract) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Corvane\\Pixtrade");
    const auto text = Bytes(u"/opt/corvane");
    ASSERT_EQ(RegSetValueExW(key, u"InstallFolder", 0, REG_SZ, text.data(), DWORD(text.size())), 0);

    // With a null buffer the call succeeds and reports only type and size: 13 code units of two
    // bytes make 26.
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"installfolder", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(size, 26u); // 12 characters and the NUL
    EXPECT_EQ(type, REG_SZ);

    // Eight bytes cannot hold 26, so the call reports 234 and puts the needed size in the
    // variable. A caller can then allocate that much and try again.
    BYTE small[8] = {};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, u"InstallFolder", nullptr, nullptr, small, &size), 234);
    EXPECT_EQ(size, 26u);

    BYTE big[64] = {};
    // The size is both input and output. It has to be set to the buffer's capacity again before
    // each call, because the previous one overwrote it.
    size = sizeof big;
    EXPECT_EQ(RegQueryValueExW(key, u"InstallFolder", nullptr, nullptr, big, &size), 0);
    EXPECT_EQ(size, 26u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(big)), u"/opt/corvane");

    size = sizeof big;
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, big, &size), 2);
    EXPECT_EQ(RegQueryValueExW(key, u"InstallFolder", nullptr, nullptr, big, nullptr), 87);
    // A REG_DWORD must be exactly four bytes, so three are refused and nothing named "Bad" is
    // stored.
    const BYTE three[3] = {1, 2, 3};
    EXPECT_EQ(RegSetValueExW(key, u"Bad", 0, REG_DWORD, three, 3), 87);
    EXPECT_EQ(RegDeleteValueW(key, u"INSTALLFOLDER"), 0);
    EXPECT_EQ(RegDeleteValueW(key, u"InstallFolder"), 2);
    RegCloseKey(key);

    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nobody", 0, KEY_READ, &none), 2);
    EXPECT_EQ(none, nullptr);

    // Access is decided by the rights asked for at open time: the key exists and belongs to the
    // user, but a KEY_READ handle may not write.
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Corvane", 0, KEY_READ, &readOnly), 0);
    const BYTE one[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(readOnly, u"X", 0, REG_DWORD, one, 4), 5);
    EXPECT_EQ(RegCloseKey(readOnly), 0);
    // The variable still holds the old handle value after the close. Using it again must give an
    // error, both for a second close and for a write.
    EXPECT_EQ(RegCloseKey(readOnly), 6);
    EXPECT_EQ(RegSetValueExW(readOnly, u"X", 0, REG_DWORD, one, 4), 6);
}

TEST_F(Registry, CreateReportsNewAndExistingKeysAndMakesParents) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Corvane\\Pixtrade\\Columns", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // The same path in other letter case finds the key made above instead of adding a second one.
    key = Create(HKEY_CURRENT_USER, u"SOFTWARE\\corvane\\Pixtrade\\columns", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // A key opened relative to another one.
    HKEY parent = nullptr, child = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Corvane", 0, KEY_READ, &parent), 0);
    EXPECT_EQ(RegOpenKeyExW(parent, u"Pixtrade", 0, KEY_READ, &child), 0);
    RegCloseKey(child);
    RegCloseKey(parent);
    RegCloseKey(key);
}

TEST_F(Registry, MachineKeysAreReadOnlyLayerWithUserOverlay) {
    // The header ends in a backslash and a damaged line sits between two values. Parsing has to
    // skip that line and still pick up EventSettings after it.
    const std::string installed = "; installed\n[Software\\Corvane\\Pixtrade\\]\n\"InstallFolder\"=sz:\"/opt/cv\"\n"
                                  "this line is damaged\n\"EventSettings\"=sz:\"machine\"\n";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the key is opened.
    std::ofstream(root / "machine" / "HKLM.reg") << installed;

    HKEY key = nullptr;
    // Full access is granted even on a machine key, because writes go to an HKLM.reg in the user
    // folder.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Corvane\\Pixtrade\\", 0, KEY_ALL_ACCESS, &key), 0);
    EXPECT_EQ(Query(key, u"InstallFolder"), Bytes(u"/opt/cv"));
    EXPECT_EQ(Query(key, u"EventSettings"), Bytes(u"machine"));

    const auto mine = Bytes(u"user's event");
    // The user's value now hides the installed one of the same name, while the machine file stays
    // byte for byte as it was.
    ASSERT_EQ(RegSetValueExW(key, u"EventSettings", 0, REG_SZ, mine.data(), DWORD(mine.size())), 0);
    EXPECT_EQ(Query(key, u"EventSettings"), mine);
    EXPECT_EQ(Slurp(root / "machine" / "HKLM.reg"), installed);
    EXPECT_TRUE(fs::exists(root / "user" / "HKLM.reg"));

    // Deleting the user's value uncovers the installed one; the installed one cannot be deleted.
    EXPECT_EQ(RegDeleteValueW(key, u"EventSettings"), 0);
    EXPECT_EQ(Query(key, u"EventSettings"), Bytes(u"machine"));
    EXPECT_EQ(RegDeleteValueW(key, u"InstallFolder"), 5);
    RegCloseKey(key);

    // HKEY_CURRENT_USER never reads the machine layer.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Corvane\\Pixtrade", 0, KEY_READ, &key), 2);
}

TEST_F(Registry, ReplacedKeyFileKeepsItsMode) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Corvane\\Pixtrade");
    const BYTE one[4] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueExW(key, u"LastAppState", 0, REG_DWORD, one, 4), 0);
    const auto file = root / "user" / "HKCU.reg";
    // The mode is changed between two writes, so the second write has to carry 0640 over to the
    // file it leaves behind.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const BYTE done[4] = {0, 0x10, 0, 0};
    ASSERT_EQ(RegSetValueExW(key, u"LastAppState", 0, REG_DWORD, done, 4), 0);
    RegCloseKey(key);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only the key file and the lock file: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "user"), fs::directory_iterator()), 2);
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    // Both processes save to the same key file. If one saved from an outdated view, it would wipe
    // out values the other had just added, and the count at the end would fall short of 1000.
    constexpr int kPerProcess = 500;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        // The child leaves only through _exit, so it never returns into the test framework or runs
        // TearDown, which would delete the folder under the other processes. Status 1 means the
        // key could not be created, 2 that a write failed.
        if (children[p] == 0) {
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Corvane\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr) != 0)
                _exit(1);
            for (int i = 0; i < kPerProcess; ++i) {
                const auto name = ValueName(p, i);
                // The number encodes its writer: process 1, item 42 stores 100042. The two ranges,
                // 0 to 499 and 100000 to 100499, never meet, so a mixed-up value is noticed.
                const DWORD v = DWORD(p * 100000 + i);
                if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), 4) != 0)
                    _exit(2);
            }
            _exit(0);
        }
    }
    // Both writers must have finished before the parent opens the key and counts.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Corvane\\Shared", 0, KEY_READ, &key), 0);
    int found = 0;
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kPerProcess; ++i) {
            const auto name = ValueName(p, i);
            DWORD v = 0, size = 4;
            if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size) == 0 &&
                v == DWORD(p * 100000 + i))
                ++found;
        }
    }
    RegCloseKey(key);
    EXPECT_EQ(found, 2 * kPerProcess);
}

TEST_F(Registry, ProfileAccessors) {
    // Sets the key under which the accessors work. Each section is a subkey of it, as the open at
    // the end of the test confirms.
    SetProfileKey(u"Corvane", u"Media Detector");
    EXPECT_EQ(GetProfileString(u"Settings", u"Last", u"fallback"), u"fallback");
    EXPECT_EQ(GetProfileInt(u"Settings", u"Count", -3), UINT(-3));
    // Starts non-empty to show that a failed read clears the caller's buffer instead of leaving
    // old bytes in it.
    std::vector<BYTE> blob{9};
    EXPECT_FALSE(GetProfileBinary(u"Columns", u"State", blob));
    EXPECT_TRUE(blob.empty());

    EXPECT_TRUE(WriteProfileString(u"History", u"Entry0000", u"first"));
    // The value travels as an unsigned number, so a negative one must keep its bits and convert
    // back to -7.
    EXPECT_TRUE(WriteProfileInt(u"Settings", u"Count", -7));
    const BYTE state[] = {3, 0, 0, 0, 1, 2};
    EXPECT_TRUE(WriteProfileBinary(u"Columns", u"State", state, sizeof state));

    EXPECT_EQ(GetProfileString(u"history", u"ENTRY0000"), u"first");
    EXPECT_EQ(int(GetProfileInt(u"Settings", u"Count", 0)), -7);
    ASSERT_TRUE(GetProfileBinary(u"Columns", u"State", blob));
    EXPECT_EQ(blob, std::vector<BYTE>(state, state + sizeof state));
    // A string read as a number gives the default, as does a missing entry.
    EXPECT_EQ(GetProfileInt(u"History", u"Entry0000", 5), 5u);

    // A null text removes the entry. Removing one that was never there, as with Entry0001 below,
    // also counts as success.
    EXPECT_TRUE(WriteProfileString(u"History", u"Entry0000", nullptr));
    EXPECT_EQ(GetProfileString(u"History", u"Entry0000", u"gone"), u"gone");
    EXPECT_TRUE(WriteProfileString(u"History", u"Entry0001", nullptr));

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Corvane\\Media Detector\\Columns", 0, KEY_READ, &key), 0);
    RegCloseKey(key);
}

TEST_F(Registry, UserFolderIsPrivate) {
    // No value is written: creating an empty key is enough to make the user folder, and with mode
    // 0700.
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Corvane\\Pixtrade");
    RegCloseKey(key);
    struct stat st {};
    ASSERT_EQ(::stat((root / "user").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
