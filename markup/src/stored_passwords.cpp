// Passwords kept in the settings: sealed with AES-256-GCM under a random key of the user's own, kept in
// a file that only the user can read, and bound to the machine identifier and user name texts so that a
// settings value copied to another user or machine does not open.
//
// Sealed form, before base64: version byte 1, 12-byte nonce, the sealed N-byte record, 16-byte tag. The
// record is the password's length byte, the password and a filler up to N = (L | 31) + 33 bytes (each
// filler byte holds its own offset), so the text shows the length only to the nearest 32 bytes.
#include "cvmarkup/authenticators.h"
#include "cvplatform/fd_io.h"

#include "cvmarkup/encodings.h"
#include "cvmarkup/memory.h"

#include <cstdio>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr uint8_t kVersion = 1;
constexpr std::size_t kLongestPassword = 255;
constexpr std::size_t kOverhead = 1 + kNonceSize + kTagSize;
constexpr std::size_t kLongestRecord = (kLongestPassword | 31) + 33;
constexpr std::size_t kLongestSealed = kOverhead + kLongestRecord;
// The system's base64 form: four characters per started group of three bytes and one '='.
constexpr std::size_t Base64Length(std::size_t bytes) {
    return (bytes + 2) / 3 * 4 + 1;
}
constexpr std::size_t kShortestText = 32;
constexpr std::size_t kLongestText = Base64Length(kLongestSealed);
constexpr const char *kKeyFileName = "password.key";

using Key = std::array<uint8_t, kKeySize>;

// Wipes a secret when it goes out of scope.
struct Cleanser {
    void *data;
    std::size_t size;
    ~Cleanser() { OPENSSL_cleanse(data, size); }
};

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

fs::path ConfigFolder() {
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return fs::path(config) / "Corvane";
    const char *home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    return fs::path(home) / ".config" / "Corvane";
}

// The key file must be a regular file of the user's, exactly one key long, that neither group nor others
// may touch; it is never followed through a symbolic link.
bool ReadKey(int folder, Key &key) {
    FdCloser file{::openat(folder, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0)
        return false;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size != static_cast<off_t>(kKeySize))
        return false;
    if ((st.st_mode & 077) != 0) {
        // A key others could read or replace seals nothing: the stored passwords stay closed until the
        // user tightens the file.
        std::fprintf(stderr, "cvmarkup: %s refused: its mode %03o allows group or other access\n", kKeyFileName,
                     static_cast<unsigned>(st.st_mode & 0777));
        return false;
    }
    return cvplat::ReadAll(file.fd, key.data(), key.size());
}

// A new key is written to a private temporary file and then linked under its name, which fails when
// another process made the key first: the file never appears half written and is never replaced.
bool CreateKey(int folder) {
    Key key{};
    Cleanser wipe{key.data(), key.size()};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return false;
    uint8_t suffix[8];
    if (RAND_bytes(suffix, sizeof suffix) != 1)
        return false;
    std::string temp_name = std::string(".") + kKeyFileName + ".";
    for (const uint8_t b : suffix)
        temp_name += "0123456789abcdef"[b & 15];
    FdCloser temp{::openat(folder, temp_name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (temp.fd < 0)
        return false;
    const bool written =
        ::fchmod(temp.fd, 0600) == 0 && cvplat::WriteAll(temp.fd, key.data(), key.size()) && ::fsync(temp.fd) == 0;
    const bool linked = written && ::linkat(folder, temp_name.c_str(), folder, kKeyFileName, 0) == 0;
    const bool lost_race = written && !linked && errno == EEXIST;
    ::unlinkat(folder, temp_name.c_str(), 0);
    if (!linked)
        return lost_race;
    ::fsync(folder);
    return true;
}

// The user's key, made first when create is set and there is none.
bool UserKey(bool create, Key &key) {
    const fs::path folder_path = ConfigFolder();
    if (folder_path.empty())
        return false;
    if (create) {
        std::error_code ec;
        fs::create_directories(folder_path, ec);
    }
    FdCloser folder{::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd < 0)
        return false;
    if (ReadKey(folder.fd, key))
        return true;
    return create && CreateKey(folder.fd) && ReadKey(folder.fd, key);
}

// The two key texts, each with its length in front so that no two pairs give the same bytes.
std::string AssociatedData(const char *key_a, const char *key_b) {
    std::string data = "cvpw";
    for (const char *text : {key_a, key_b}) {
        const std::string_view part = text ? text : "";
        const auto n = static_cast<uint32_t>(part.size());
        for (int shift = 0; shift < 32; shift += 8)
            data += static_cast<char>((n >> shift) & 0xFF);
        data += part;
    }
    return data;
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Seals record into sealed (kOverhead + record.size() bytes).
bool Seal(const Key &key, std::string_view aad, const std::vector<uint8_t> &record, std::vector<uint8_t> &sealed) {
    sealed.assign(kOverhead + record.size(), 0);
    sealed[0] = kVersion;
    uint8_t *nonce = sealed.data() + 1;
    uint8_t *body = nonce + kNonceSize;
    uint8_t *tag = body + record.size();
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    int final_n = 0;
    return ctx && EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce, nullptr) == 1 &&
           EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const uint8_t *>(aad.data()),
                             static_cast<int>(aad.size())) == 1 &&
           EVP_EncryptUpdate(ctx.get(), body, &n, record.data(), static_cast<int>(record.size())) == 1 &&
           EVP_EncryptFinal_ex(ctx.get(), body + n, &final_n) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
}

// Opens sealed into record; false when the tag does not check.
bool Unseal(const Key &key, std::string_view aad, const uint8_t *sealed, std::size_t size,
            std::vector<uint8_t> &record) {
    if (size < kOverhead || sealed[0] != kVersion)
        return false;
    const uint8_t *nonce = sealed + 1;
    const uint8_t *body = nonce + kNonceSize;
    const std::size_t body_size = size - kOverhead;
    uint8_t tag[kTagSize];
    std::memcpy(tag, body + body_size, kTagSize);
    record.assign(body_size, 0);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    int final_n = 0;
    return ctx && EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce, nullptr) == 1 &&
           EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const uint8_t *>(aad.data()),
                             static_cast<int>(aad.size())) == 1 &&
           EVP_DecryptUpdate(ctx.get(), record.data(), &n, body, static_cast<int>(body_size)) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), record.data() + n, &final_n) == 1;
}

std::size_t RecordSize(std::size_t password_length) {
    return (password_length | 31) + 33;
}

} // namespace

int32_t CvMarkup_EncryptPassword(const char *key_a, const char *key_b, const char *password, char **out) {
    if (!out)
        return 0;
    *out = nullptr;
    if (!password)
        return 0;
    const std::size_t length = strnlen(password, kLongestPassword + 1);
    if (length > kLongestPassword)
        return 0;
    Key key{};
    Cleanser wipe_key{key.data(), key.size()};
    if (!UserKey(true, key))
        return 0;

    std::vector<uint8_t> record(RecordSize(length));
    Cleanser wipe_record{record.data(), record.size()};
    record[0] = static_cast<uint8_t>(length);
    std::memcpy(record.data() + 1, password, length);
    for (std::size_t i = length + 1; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i);

    std::vector<uint8_t> sealed;
    if (!Seal(key, AssociatedData(key_a, key_b), record, sealed))
        return 0;
    // Room for the base64 text as CvMarkup_ToBase64 asks for it, and the NUL.
    const std::size_t room = (sealed.size() + 2) / 3 * 4 + 4;
    auto *text = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(room), 1, "pswd"));
    const int32_t written = CvMarkup_ToBase64(sealed.data(), static_cast<uint32_t>(sealed.size()), text, 0, 0);
    *out = text;
    return written;
}

void CvMarkup_DecryptPassword(const char *key_a, const char *key_b, char **out, const char *scrambled) {
    if (!out || !key_b || !*key_b || !scrambled)
        return;
    const std::size_t text_length = strnlen(scrambled, kLongestText + 1);
    if (text_length < kShortestText || text_length > kLongestText)
        return;
    *out = nullptr;
    std::array<uint8_t, kLongestSealed + 1> sealed{};
    const uint32_t n = CvMarkup_FromBase64(scrambled, sealed.data(), static_cast<uint32_t>(sealed.size()));
    if (n < kOverhead || n > kLongestSealed)
        return;
    Key key{};
    Cleanser wipe_key{key.data(), key.size()};
    if (!UserKey(false, key))
        return;
    std::vector<uint8_t> record;
    const bool opened = Unseal(key, AssociatedData(key_a, key_b), sealed.data(), n, record);
    Cleanser wipe_record{record.data(), record.size()};
    if (!opened || record.empty())
        return;
    const std::size_t length = record[0];
    if (record.size() != RecordSize(length))
        return;
    auto *password = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(length + 1), 1, "pswd"));
    std::memcpy(password, record.data() + 1, length);
    *out = password;
}
