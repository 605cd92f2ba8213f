// Stored passwords: round trips, the user's key file, and texts that must not open.
#include "cvmarkup/authenticators.h"
#include "cvmarkup/encodings.h"
#include "cvmarkup/memory.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kMachine = "MACHINE-4f2a9c";
constexpr const char *kUser = "alice";

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::string> Encrypt(const std::string &password, const char *machine = kMachine,
                                   const char *user = kUser) {
    char *out = nullptr;
    const int32_t n = CvMarkup_EncryptPassword(machine, user, password.c_str(), &out);
    if (!out)
        return std::nullopt;
    std::string text(out);
    EXPECT_EQ(n, static_cast<int32_t>(text.size()));
    CvMarkupFree(out);
    return text;
}

std::optional<std::string> Decrypt(const std::string &text, const char *machine = kMachine, const char *user = kUser) {
    char *out = nullptr;
    CvMarkup_DecryptPassword(machine, user, &out, text.c_str());
    if (!out)
        return std::nullopt;
    std::string password(out);
    CvMarkupFree(out);
    return password;
}

std::vector<uint8_t> Decode(const std::string &text) {
    std::vector<uint8_t> bytes(text.size());
    bytes.resize(CvMarkup_FromBase64(text.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

// A password of n bytes with every byte value but NUL, UTF-8 sequences among them.
std::string PasswordOf(std::size_t n) {
    std::string p;
    for (std::size_t i = 0; i < n; ++i)
        p += static_cast<char>(1 + (i * 37) % 255);
    return p;
}

class StoredPasswords : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/cvpasswordsXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        SaveEnv("HOME");
        SaveEnv("XDG_CONFIG_HOME");
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    void TearDown() override {
        for (const auto &[name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }
    void SaveEnv(const char *name) {
        const char *v = getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    fs::path KeyFile() const { return root_ / "config" / "Corvane" / "password.key"; }

    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(StoredPasswords, RoundTripForEveryLength) {
    for (std::size_t n = 0; n <= 255; ++n) {
        SCOPED_TRACE(n);
        const std::string password = PasswordOf(n);
        const std::optional<std::string> text = Encrypt(password);
        ASSERT_TRUE(text);
        // Version, nonce, the record padded to the next 32 bytes past the length byte, and the tag.
        EXPECT_EQ(Decode(*text).size(), 1 + 12 + ((n | 31) + 33) + 16);
        EXPECT_EQ(Decrypt(*text), password);
    }
}

TEST_F(StoredPasswords, KeyFileIsPrivateAndMadeOnce) {
    ASSERT_FALSE(fs::exists(KeyFile()));
    // Opening makes no key: there is nothing it could open.
    EXPECT_EQ(Decrypt(std::string(64, 'A') + "="), std::nullopt);
    EXPECT_FALSE(fs::exists(KeyFile()));

    const std::optional<std::string> text = Encrypt("secret");
    ASSERT_TRUE(text);
    struct stat st {};
    ASSERT_EQ(lstat(KeyFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    const std::string key = ReadFile(KeyFile());
    ASSERT_TRUE(Encrypt("again"));
    EXPECT_EQ(ReadFile(KeyFile()), key);
    // Nothing but the key is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(KeyFile().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(StoredPasswords, KeyFolderFallsBackToHome) {
    unsetenv("XDG_CONFIG_HOME");
    const std::optional<std::string> text = Encrypt("secret");
    ASSERT_TRUE(text);
    EXPECT_TRUE(fs::is_regular_file(root_ / ".config" / "Corvane" / "password.key"));
    EXPECT_EQ(Decrypt(*text), "secret");
}

TEST_F(StoredPasswords, OpensOnlyWithTheSameKeyAndKeyTexts) {
    const std::string password = "correct horse battery staple";
    const std::optional<std::string> text = Encrypt(password);
    ASSERT_TRUE(text);
    EXPECT_EQ(Decrypt(*text, "MACHINE-other", kUser), std::nullopt);
    EXPECT_EQ(Decrypt(*text, kMachine, "bob"), std::nullopt);
    // The two texts are kept apart: moving a character from one to the other is another pair.
    EXPECT_EQ(Decrypt(*text, "MACHINE-4f2a9", "calice"), std::nullopt);
    EXPECT_EQ(Decrypt(*text, nullptr, kUser), std::nullopt);

    // Another user's key file (same names, same machine) does not open it.
    const std::string original = ReadFile(KeyFile());
    std::string other = original;
    other[5] ^= 0x40;
    std::ofstream(KeyFile(), std::ios::binary | std::ios::trunc) << other;
    EXPECT_EQ(Decrypt(*text), std::nullopt);
    // Nor does a lost key, which a later encryption replaces with a new one.
    fs::remove(KeyFile());
    EXPECT_EQ(Decrypt(*text), std::nullopt);
    ASSERT_TRUE(Encrypt("x"));
    EXPECT_EQ(Decrypt(*text), std::nullopt);
    // A key file of the wrong size is not used.
    std::ofstream(KeyFile(), std::ios::binary | std::ios::trunc) << original << "x";
    EXPECT_EQ(Decrypt(*text), std::nullopt);
    char *out = nullptr;
    EXPECT_EQ(CvMarkup_EncryptPassword(kMachine, kUser, "pw", &out), 0);
    EXPECT_EQ(out, nullptr);
    std::ofstream(KeyFile(), std::ios::binary | std::ios::trunc) << original;
    EXPECT_EQ(Decrypt(*text), password);
}

TEST_F(StoredPasswords, ChangedTextDoesNotOpen) {
    const std::optional<std::string> text = Encrypt("secret password");
    ASSERT_TRUE(text);
    for (std::size_t at = 0; at + 1 < text->size(); ++at) {
        SCOPED_TRACE(at);
        std::string damaged = *text;
        damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
        EXPECT_EQ(Decrypt(damaged), std::nullopt);
    }
    // Cut short by whole groups, or with groups added.
    EXPECT_EQ(Decrypt(text->substr(0, text->size() - 5) + "="), std::nullopt);
    EXPECT_EQ(Decrypt(text->substr(0, text->size() - 1) + "AAAA="), std::nullopt);
}

// The stored text gives nothing away without the key: not the password, not a fixed function of it,
// not what the reversible scramble keyed by the two names would recover.
TEST_F(StoredPasswords, TextRevealsNothingWithoutTheKey) {
    const std::string password = "Tr0ub4dor&3-very-secret";
    const std::optional<std::string> a = Encrypt(password);
    const std::optional<std::string> b = Encrypt(password);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);

    std::string plain_base64(password.size() * 2 + 8, '\0');
    plain_base64.resize(
        static_cast<std::size_t>(CvMarkup_ToBase64(reinterpret_cast<const uint8_t *>(password.data()),
                                                   static_cast<uint32_t>(password.size()), plain_base64.data(), 0, 0)));
    for (const std::string *text : {&*a, &*b}) {
        EXPECT_EQ(text->find(password), std::string::npos);
        EXPECT_EQ(text->find(plain_base64.substr(0, 16)), std::string::npos);
        const std::vector<uint8_t> bytes = Decode(*text);
        const std::string raw(bytes.begin(), bytes.end());
        EXPECT_EQ(raw.find(password.substr(0, 8)), std::string::npos);

        // The scramble: XOR with the SHA-1 of "machine;user", then undo the bit differential.
        const std::string names = std::string(kMachine) + ";" + kUser;
        uint32_t state[5];
        CvMarkup_Sha1Interval(reinterpret_cast<const uint8_t *>(names.data()), 0,
                              static_cast<int32_t>(names.size()) - 1, state, 0);
        uint8_t key[20];
        std::memcpy(key, state, sizeof key);
        std::string unscrambled;
        int p = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const uint8_t in = bytes[i] ^ key[i % 20];
            uint8_t out = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int o = ((in >> bit) & 1) ^ p;
                out |= static_cast<uint8_t>(o << bit);
                p = o;
            }
            unscrambled += static_cast<char>(out);
        }
        for (const std::string &candidate : {unscrambled, unscrambled.substr(1)})
            EXPECT_EQ(candidate.find(password.substr(0, 8)), std::string::npos);
    }
    // The key file is what opens it; the settings' text alone in another home does not.
    const fs::path first_key = KeyFile();
    setenv("XDG_CONFIG_HOME", (root_ / "elsewhere").c_str(), 1);
    EXPECT_EQ(Decrypt(*a), std::nullopt);
    ASSERT_TRUE(fs::exists(first_key));
}

TEST_F(StoredPasswords, RefusedInputs) {
    char *out = reinterpret_cast<char *>(1);
    EXPECT_EQ(CvMarkup_EncryptPassword(kMachine, kUser, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    const std::string too_long = PasswordOf(256);
    EXPECT_EQ(CvMarkup_EncryptPassword(kMachine, kUser, too_long.c_str(), &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CvMarkup_EncryptPassword(kMachine, kUser, "pw", nullptr), 0);

    const std::optional<std::string> text = Encrypt("pw");
    ASSERT_TRUE(text);
    // These leave *out as it was.
    char marker[] = "unchanged";
    const struct {
        const char *user;
        std::string scrambled;
    } untouched[] = {
        {nullptr, *text},
        {"", *text},
        {kUser, text->substr(0, 31)},
        {kUser, std::string(2000, 'A') + "="},
    };
    for (const auto &c : untouched) {
        SCOPED_TRACE(c.scrambled.size());
        out = marker;
        CvMarkup_DecryptPassword(kMachine, c.user, &out, c.scrambled.c_str());
        EXPECT_EQ(out, marker);
    }
    out = marker;
    CvMarkup_DecryptPassword(kMachine, kUser, &out, nullptr);
    EXPECT_EQ(out, marker);
    CvMarkup_DecryptPassword(kMachine, kUser, nullptr, text->c_str());
}

TEST_F(StoredPasswords, NeverFollowsSymbolicLinks) {
    const fs::path decoy = root_ / "decoy";
    std::ofstream(decoy, std::ios::binary) << std::string(32, 'k');
    fs::create_directories(KeyFile().parent_path());
    fs::create_symlink(decoy, KeyFile());
    EXPECT_EQ(Encrypt("secret"), std::nullopt);
    EXPECT_EQ(ReadFile(decoy), std::string(32, 'k'));
    EXPECT_TRUE(fs::is_symlink(KeyFile()));

    // A dangling link where the key would be made is not created through either.
    fs::remove(KeyFile());
    fs::create_symlink(root_ / "made-through-link", KeyFile());
    EXPECT_EQ(Encrypt("secret"), std::nullopt);
    EXPECT_FALSE(fs::exists(root_ / "made-through-link"));

    // Nor is a linked key folder used.
    fs::remove_all(KeyFile().parent_path());
    fs::create_directories(root_ / "real-folder");
    fs::create_directory_symlink(root_ / "real-folder", KeyFile().parent_path());
    EXPECT_EQ(Encrypt("secret"), std::nullopt);
    EXPECT_TRUE(fs::is_empty(root_ / "real-folder"));
}

// A key file that group or others may read or write is refused, neither used nor replaced.
TEST_F(StoredPasswords, KeyFileOpenToOthersIsRefused) {
    const std::optional<std::string> text = Encrypt("secret");
    ASSERT_TRUE(text);
    const std::string key = ReadFile(KeyFile());
    for (const mode_t mode : {0640, 0604, 0620, 0602}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(KeyFile().c_str(), mode), 0);
        EXPECT_EQ(Decrypt(*text), std::nullopt);
        EXPECT_EQ(Encrypt("other"), std::nullopt);
        EXPECT_EQ(ReadFile(KeyFile()), key);
    }
    ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
    EXPECT_EQ(Decrypt(*text), "secret");
}

TEST_F(StoredPasswords, FirstUseFromManyThreadsSharesOneKey) {
    constexpr int kThreads = 8;
    std::vector<std::optional<std::string>> texts(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&texts, i] { texts[static_cast<std::size_t>(i)] = Encrypt("pw" + std::to_string(i)); });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(texts[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Decrypt(*texts[static_cast<std::size_t>(i)]), "pw" + std::to_string(i));
    }
}

} // namespace
