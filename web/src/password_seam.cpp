// Password scrambling for the user object. CvMarkup scrambles passwords keyed with the machine identifier
// and the user name; until a CvMarkup that exports the scrambler is loaded, scrambled forms are opaque
// tokens for passwords kept in this process only (they cannot be read back after a restart, and the
// password never reaches a file in the clear).
#include "internal.h"

#include "cvmarkup/memory.h"

#include <map>
#include <random>

extern "C" {
__attribute__((weak)) int32_t CvMarkup_EncryptPassword(const char *keyA, const char *keyB, const char *password,
                                                       char **out);
__attribute__((weak)) void CvMarkup_DecryptPassword(const char *keyA, const char *keyB, char **out,
                                                    const char *scrambled);
}

namespace cvweb {

namespace {

struct Entry {
    std::string machineId;
    std::string user;
    std::string password;
};

std::map<std::string, Entry> &Vault() {
    static std::map<std::string, Entry> vault;
    return vault;
}

std::string NewToken() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device device;
    std::string token = "cvweb:";
    for (int i = 0; i < 32; ++i)
        token += kHex[device() & 15];
    return token;
}

bool HaveScrambler() {
    return CvMarkup_EncryptPassword != nullptr && CvMarkup_DecryptPassword != nullptr;
}

} // namespace

std::optional<std::string> ScramblePassword(const std::string &machineId, const std::string &user,
                                            const std::string &password) {
    if (password.size() > 255)
        return std::nullopt;
    if (HaveScrambler()) {
        char *out = nullptr;
        CvMarkup_EncryptPassword(machineId.c_str(), user.c_str(), password.c_str(), &out);
        if (!out)
            return std::nullopt;
        std::string scrambled(out);
        CvMarkupFree(out);
        return scrambled;
    }
    std::string token = NewToken();
    Vault()[token] = Entry{machineId, user, password};
    return token;
}

std::optional<std::string> UnscramblePassword(const std::string &machineId, const std::string &user,
                                              const std::string &scrambled) {
    if (user.empty() || scrambled.empty())
        return std::nullopt;
    if (HaveScrambler()) {
        char *out = nullptr;
        CvMarkup_DecryptPassword(machineId.c_str(), user.c_str(), &out, scrambled.c_str());
        if (!out)
            return std::nullopt;
        std::string password(out);
        CvMarkupFree(out);
        return password;
    }
    auto it = Vault().find(scrambled);
    if (it == Vault().end() || it->second.machineId != machineId || it->second.user != user)
        return std::nullopt;
    return it->second.password;
}

} // namespace cvweb
