// Offline check of a forum account's password against the PIN that the forum issued for it.
#include "cvmarkup/authenticators.h"

#include "cvmarkup/encodings.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The forum issues PINs from names and passwords of up to 64 bytes.
constexpr std::size_t kLongestPart = 64;

} // namespace

int32_t CvMarkup_CheckPasswordPIN(const char *user, const char *password, const char *pin) {
    if (!user || !password || !pin)
        return 0;
    // Names and passwords outside the forum's range would all share one PIN whatever the password: such
    // an account cannot be checked offline.
    const std::size_t user_length = strnlen(user, kLongestPart + 1);
    const std::size_t password_length = strnlen(password, kLongestPart + 1);
    if (user_length > kLongestPart || password_length > kLongestPart || user_length + password_length == 0)
        return 0;
    std::string joined = std::string(user, user_length) + std::string(password, password_length);
    uint32_t state[5];
    CvMarkup_Sha1Interval(reinterpret_cast<const uint8_t *>(joined.data()), 0, static_cast<int32_t>(joined.size()) - 1,
                          state, 0);
    OPENSSL_cleanse(joined.data(), joined.size());
    uint8_t digest[20];
    std::memcpy(digest, state, sizeof digest);
    char expected[9];
    std::snprintf(expected, sizeof expected, "%02x%02x%02x%02x", digest[16], digest[17], digest[18], digest[19]);
    // The length of a PIN is no secret; its digits are compared in constant time.
    if (strnlen(pin, 9) != 8)
        return 0;
    return CRYPTO_memcmp(expected, pin, 8) == 0 ? 1 : 0;
}
