// Authenticator attributes of vocabulary and language-pack files: inserting them into the root start
// tag, and opening a signed authenticator with the maker's public key.
#include "cvmarkup/authenticators.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Adds two authenticator attributes to the root start tag of an XML document held in memory, and
// recovers the content of a signed block with an RSA public key. Insertion finds the end of the
// root tag, builds the whole new text aside and only then swaps the document's buffer. Opening
// takes its key from a process-wide holder, guarded by a mutex, which holds either the key made
// from the constants below or one put there by the setter. The number here is the size in bytes of
// the caller's output for an opened block.
constexpr std::size_t kBlockSize = 128;

// Public half of the maker's signing key pair (1024-bit modulus, big-endian, with a leading zero byte).
constexpr uint8_t kMakerModulus[129] = {
    0x00, 0xa7, 0xa8, 0xb2, 0x1e, 0x00, 0x3f, 0xd0, 0xc2, 0x31, 0x53, 0x81, 0x05, 0x5c, 0x4d, 0xac, 0x61, 0xc8, 0xc7,
    0x60, 0x48, 0xc4, 0xed, 0xdd, 0x78, 0x43, 0x03, 0x53, 0x26, 0xcc, 0xd6, 0x22, 0x03, 0xb7, 0x13, 0xca, 0xd5, 0xa2,
    0xd3, 0x6f, 0x08, 0x14, 0x7e, 0x60, 0xa6, 0x88, 0x4f, 0xb9, 0xa8, 0x0f, 0x30, 0xc0, 0x02, 0x48, 0x98, 0x45, 0x31,
    0xbd, 0xa9, 0x38, 0x20, 0x19, 0xd5, 0x63, 0xe1, 0x6c, 0xa9, 0x9f, 0x70, 0x3e, 0x93, 0x05, 0xed, 0x1a, 0x17, 0x3a,
    0x91, 0x17, 0xe4, 0x0d, 0x3e, 0x63, 0x8f, 0x2e, 0x68, 0x56, 0x04, 0x24, 0x2c, 0x29, 0x1c, 0x5d, 0xf8, 0xde, 0xc6,
    0xa8, 0xf3, 0xf0, 0x75, 0x87, 0x9a, 0xa7, 0xb6, 0x5b, 0xa5, 0x84, 0xdc, 0xc7, 0x15, 0x80, 0x3d, 0x5a, 0x2d, 0x56,
    0x18, 0x33, 0xaa, 0x1b, 0x16, 0xbf, 0x1c, 0x7c, 0xfa, 0x90, 0xd0, 0x23, 0x1e, 0x8d, 0xff,
};
constexpr uint8_t kMakerExponent[3] = {0x01, 0x00, 0x01};

struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BnDeleter {
    void operator()(BIGNUM *bn) const { BN_free(bn); }
};
struct ParamBldDeleter {
    void operator()(OSSL_PARAM_BLD *bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM *params) const { OSSL_PARAM_free(params); }
};

using Pkey = std::shared_ptr<EVP_PKEY>;

// The builder refers to the numbers pushed into it until OSSL_PARAM_BLD_to_param copies them, so n
// and e have to outlive that call. BN_bin2bn reads big-endian and ignores leading zero bytes: the
// 129 bytes above make a 128-byte key. Any failing step gives null.
Pkey MakePublicKey(const uint8_t *modulus, int modulus_length, const uint8_t *exponent, int exponent_length) {
    std::unique_ptr<BIGNUM, BnDeleter> n(BN_bin2bn(modulus, modulus_length, nullptr));
    std::unique_ptr<BIGNUM, BnDeleter> e(BN_bin2bn(exponent, exponent_length, nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> bld(OSSL_PARAM_BLD_new());
    if (!n || !e || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(bld.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return Pkey(key, PkeyDeleter{});
}

// The key is made at the first opening and then only read, unless CvMarkup_SetAuthenticatorKey puts
// another in its place.
struct KeyHolder {
    std::mutex mutex;
    Pkey key;
    // True also when making the built-in key failed: key then stays null and is not tried again
    // until the setter is called.
    bool made = false;
};

KeyHolder &Holder() {
    static KeyHolder holder;
    return holder;
}

// The lock is held while the key is made, so two first callers do not both make it. The returned
// copy has its own reference and stays valid when the setter replaces the key during an opening.
Pkey CurrentKey() {
    auto &h = Holder();
    std::lock_guard lock(h.mutex);
    if (!h.made) {
        h.key = MakePublicKey(kMakerModulus, sizeof kMakerModulus, kMakerExponent, sizeof kMakerExponent);
        h.made = true;
    }
    return h.key;
}

// Writes to out only on success, and then only the recovered bytes; clearing the rest is left to
// the caller.
bool Open(const uint8_t *block, std::size_t length, uint8_t *out) {
    const Pkey key = CurrentKey();
    if (!key)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return false;
    // OpenSSL wants room for a whole modulus; anything longer than the block is not ours anyway.
    const auto size = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
    if (size == 0 || length != size)
        return false;
    std::string recovered(size, '\0');
    std::size_t written = recovered.size();
    // No digest is named, so the signed bytes come back as they are, without their padding. That
    // padding takes at least 11 bytes, so a 128-byte key yields at most 117. The upper limit
    // matters for larger keys from the setter: a 256-byte one can yield 245 bytes, more than out
    // holds.
    const bool ok = EVP_PKEY_verify_recover(ctx.get(), reinterpret_cast<unsigned char *>(recovered.data()), &written,
                                            block, length) > 0 &&
                    written > 0 && written <= kBlockSize;
    if (ok)
        std::memcpy(out, recovered.data(), written);
    OPENSSL_cleanse(recovered.data(), recovered.size());
    return ok;
}

// Setting bit 0x20 turns ASCII capitals into small letters, 'X' (0x58) into 'x' (0x78). Longer
// names that begin with these three letters match too.
bool StartsWithXml(std::string_view rest) {
    if (rest.size() < 3)
        return false;
    return (rest[0] | 0x20) == 'x' && (rest[1] | 0x20) == 'm' && (rest[2] | 0x20) == 'l';
}

// Position of the '>' that ends the root start tag at or after start, or none.
std::optional<std::size_t> RootTagEnd(std::string_view text, std::size_t start) {
    for (std::size_t at = text.find('<', start); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        if (!rest.empty() && rest[0] == '?')
            continue;
        // An end tag before any start tag means there is no root to extend.
        if (!rest.empty() && rest[0] == '/')
            return std::nullopt;
        if (StartsWithXml(rest))
            continue;
        const std::size_t end = text.find('>', at + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        return end;
    }
    return std::nullopt;
}

// The value stands between single quotes. A null result of the escaping becomes an empty value.
void AppendAttribute(std::string &attributes, const char *name, const char *value) {
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, value, 0, 0, "iatp");
    attributes += ' ';
    attributes += name;
    attributes += "='";
    attributes += escaped ? escaped : "";
    attributes += '\'';
    CvMarkupFree(escaped);
}

} // namespace

// A null modulus drops a key set earlier, and the next opening makes the built-in one again.
// Unusable arguments return 0 and leave the current key in place. The new key is made before the
// lock is taken, so openings do not wait for it.
int32_t CvMarkup_SetAuthenticatorKey(const uint8_t *modulus, int32_t modulus_length, const uint8_t *exponent,
                                     int32_t exponent_length) {
    auto &h = Holder();
    Pkey key;
    if (modulus) {
        if (modulus_length <= 0 || !exponent || exponent_length <= 0)
            return 0;
        key = MakePublicKey(modulus, modulus_length, exponent, exponent_length);
        if (!key)
            return 0;
    }
    std::lock_guard lock(h.mutex);
    h.key = std::move(key);
    h.made = h.key != nullptr;
    return 1;
}

// Returns the number of bytes inserted, 0 when both values are null, or -1 with the document
// unchanged. A document that writes to a stream is refused, since its text is no longer at hand.
int32_t CvMarkup_InsertAuthenticators(const char *plain, const char *signed_authenticator, CV_XML_STRUCT_T *doc,
                                      int32_t start) {
    if (!doc || doc->file || !doc->text || start < 0 || static_cast<uint32_t>(start) > doc->used)
        return -1;
    const std::string_view text(doc->text, doc->used);
    const std::optional<std::size_t> end = RootTagEnd(text, static_cast<std::size_t>(start));
    if (!end)
        return -1;
    std::string attributes;
    if (plain)
        AppendAttribute(attributes, "cvncs:plain_authenticator", plain);
    if (signed_authenticator)
        AppendAttribute(attributes, "cvncs:authenticator", signed_authenticator);
    // A root written as an empty element keeps its "/>" after the new attributes.
    std::size_t at = *end;
    if (at > 0 && text[at - 1] == '/')
        --at;
    std::string rebuilt;
    rebuilt.reserve(text.size() + attributes.size());
    rebuilt.append(text.substr(0, at)).append(attributes).append(text.substr(at));

    // The new text goes to a buffer of the document's own, so that other holders of the old buffer keep
    // the text they hold.
    const std::size_t capacity = rebuilt.size() + rebuilt.size() / 4 + 4096;
    // The document records its capacity as a signed 32-bit number. The spare room serves later
    // appends: 1000 bytes of text ask for 1000 + 250 + 4096 = 5346.
    if (capacity > INT32_MAX)
        return -1;
    char *fresh = CvMarkup_xml_alloc(static_cast<uint32_t>(capacity), doc->tag);
    if (!fresh)
        return -1;
    // No terminator is copied; the new buffer starts out as zero bytes and is larger than the
    // text.
    std::memcpy(fresh, rebuilt.data(), rebuilt.size());
    // The view named text points into this buffer and must not be used from here on.
    CvMarkup_xml_free(doc->text);
    doc->text = fresh;
    doc->capacity = static_cast<int32_t>(capacity);
    doc->used = static_cast<uint32_t>(rebuilt.size());
    return static_cast<int32_t>(attributes.size());
}

// out must have room for 128 bytes. It is zeroed before the block is looked at, so it holds zeros
// after a failure, and zeros follow the recovered bytes after a success.
int32_t CvMarkup_DeencryptAuthenticator(const uint8_t *block, int32_t length, uint8_t *out) {
    if (!out)
        return 0;
    std::memset(out, 0, kBlockSize);
    if (!block || length <= 0)
        return 0;
    return Open(block, static_cast<std::size_t>(length), out) ? 1 : 0;
}
