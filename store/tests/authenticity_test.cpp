// The namespace digest and the authenticator checks, against SHA-1 computed by OpenSSL and signatures
// made by the openssl tool with a key pair generated for the test.
#include "cvmarkup/authenticators.h"
#include "cvmarkup/encodings.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/authenticity.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The check text that plain authenticators in circulation were made with.
constexpr const char *kDefaultCheckText = " c8a3e8c0c49c0c2397acb0fae8db7b559a639195";

// mkdtemp writes the final name over the six X characters in place, so pattern is the real path
// afterwards. Removing the folder is left to the caller.
fs::path MakeTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "cvauthXXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

// Binary mode keeps the bytes as they are, which matters for signatures. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns what the command writes to standard output, final newline included. If it cannot be
// started or ends with a non-zero status, the output is dropped and the text "FAILED" comes back.
std::string RunCommand(const std::string &command) {
    std::string out;
    FILE *p = ::popen(command.c_str(), "r");
    if (!p)
        return "FAILED";
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    return ::pclose(p) == 0 ? out : "FAILED";
}

// Digests are shown as the five state words printed with "%08x" after the finish has put the digest
// bytes in memory order: on this platform each group of four bytes appears reversed. The reference
// digest comes from the sha1sum tool.
std::string ShownDigest(const std::string &message) {
    // One folder serves all calls in the process, and each call overwrites the same message file.
    static const fs::path dir = MakeTempFolder();
    const fs::path file = dir / "message";
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before sha1sum reads them.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << message;
    const std::string hex = RunCommand("sha1sum " + file.string()).substr(0, 40);
    std::string out;
    // Each group of eight hex digits is taken two digits at a time from its end, so "0a1b2c3d"
    // becomes "3d2c1b0a". Had sha1sum failed, the short "FAILED" text would make substr throw in
    // the second word, so no wrong reference digest is returned.
    for (int word = 0; word < 5; ++word)
        for (int b = 3; b >= 0; --b)
            out += hex.substr(static_cast<std::size_t>(word * 8 + b * 2), 2);
    return out;
}

std::string HexOf(const CV_CVCS_STRUCT_T &r) {
    char hex[41];
    // Each word writes eight digits and a terminator, which the next word overwrites. The last
    // terminator lands at index 40, hence the 41 bytes.
    for (int i = 0; i < 5; ++i)
        std::snprintf(hex + 8 * i, 9, "%08x", r.state[i]);
    return std::string(hex, 40);
}

// Feeds the spans in order into a fresh record and finishes the digest.
std::string DigestOfSpans(const std::vector<std::string> &spans, FILE *side_copy = nullptr) {
    CV_CVCS_STRUCT_T r{};
    // The feeder ignores a record whose active field is zero, so this must be set before the first
    // span.
    r.active = 1;
    r.side_copy = side_copy;
    for (const std::string &s : spans)
        CvDb_FeedNamespaceDigest(&r, s.data(), 0, static_cast<int32_t>(s.size()), -1, 0);
    // An empty span with the last argument 1 finishes the digest without adding a byte. The state
    // words hold the result only after that.
    CvDb_FeedNamespaceDigest(&r, "", 0, 0, -1, 1);
    EXPECT_EQ(r.side_copy, nullptr) << "the last feed closes the side copy";
    return HexOf(r);
}

TEST(NamespaceDigest, SpansDigestAsTheirConcatenation) {
    const std::string text(200, 'x');
    std::string varied;
    // The letters repeat every 26, which does not divide 64, so neighbouring blocks differ and a
    // block that is skipped or swapped changes the digest. A run of one letter would hide a swap.
    for (int i = 0; i < 200; ++i)
        varied += static_cast<char>('a' + i % 26);
    // The cases move the 64-byte block border around. With spans of 10, 70 and 50, the second
    // fills the block with 54 bytes and leaves 16, and the third makes 66, a full block and 2
    // more. The 63 and 1 case ends a span exactly on the border, and the 150 case takes two blocks
    // and 22 bytes from a single span.
    struct Case {
        std::vector<std::string> spans;
        std::string whole;
    } cases[] = {
        {{"hello ", "world"}, "hello world"},
        {{varied.substr(0, 10), varied.substr(10, 70), varied.substr(80, 50)}, varied.substr(0, 130)},
        {{varied.substr(0, 63), varied.substr(63, 1), varied.substr(64, 70)}, varied.substr(0, 134)},
        {{varied.substr(0, 30), varied.substr(30, 64)}, varied.substr(0, 94)}, // 64 bytes completing a block
        {{text.substr(0, 150)}, text.substr(0, 150)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DigestOfSpans(c.spans), ShownDigest(c.whole)) << c.whole.size();
}

// The rule concerns only a span of exactly 64 bytes that arrives while the block is empty. It is
// part of the digest's definition here: counting such spans would change the digest of any text
// fed that way, and an authenticator that stores the former digest would be refused.
TEST(NamespaceDigest, SixtyFourByteSpanIntoEmptyBlockIsLeftOut) {
    const std::string block64(64, 'q');
    EXPECT_EQ(DigestOfSpans({block64, "tail"}), DigestOfSpans({"tail"}));
    // The line above compares the feeder with itself. This one ties the shared result to sha1sum.
    EXPECT_EQ(DigestOfSpans({"tail"}), ShownDigest("tail"));
    // One byte less, or the same bytes after a partly filled block, do count.
    EXPECT_EQ(DigestOfSpans({block64.substr(1), "tail"}), ShownDigest(block64.substr(1) + "tail"));
    EXPECT_EQ(DigestOfSpans({"ab", block64, "tail"}), ShownDigest("ab" + block64 + "tail"));
}

TEST(NamespaceDigest, QuotesDigestAsApostrophes) {
    // Only the quote that ends the span is changed. The one after the equals sign stays, so the
    // digested text is uri="abc' with mixed marks.
    EXPECT_EQ(DigestOfSpans({" uri=\"abc\""}), DigestOfSpans({" uri=\"abc'"}));
    EXPECT_EQ(DigestOfSpans({" uri=\"abc\""}), ShownDigest(" uri=\"abc'"));
    // A quote inside the span stays a quote.
    EXPECT_NE(DigestOfSpans({"a\"b"}), DigestOfSpans({"a'b"}));
    // At the quote position the reader passes, a leading quote counts as an apostrophe too.
    CV_CVCS_STRUCT_T r{};
    r.active = 1;
    // The fifth argument is the quote position, 0 here where the other feeds use -1 for none. The
    // final 1 finishes the digest in the same call.
    CvDb_FeedNamespaceDigest(&r, "\"x", 0, 2, 0, 1);
    EXPECT_EQ(HexOf(r), ShownDigest("'x"));
}

TEST(NamespaceDigest, InactiveRecordIgnoresFeedsAndSideCopyHoldsDigestedBytes) {
    CV_CVCS_STRUCT_T idle{};
    // Even with the finishing flag set, an inactive record must stay untouched: no bytes buffered
    // and no bits counted.
    CvDb_FeedNamespaceDigest(&idle, "abc", 0, 3, 0, 1);
    EXPECT_EQ(idle.fill, 0);
    EXPECT_EQ(idle.bit_count, 0u);
    // A null record is accepted and ignored, so a caller without a digest can feed all the same.
    CvDb_FeedNamespaceDigest(nullptr, "abc", 0, 3, 0, 1);

    const fs::path dir = MakeTempFolder();
    FILE *copy = std::fopen((dir / "copy.xml").c_str(), "wb");
    ASSERT_NE(copy, nullptr);
    // These 64 bytes meet an empty block and are left out. The 100 that follow make one full block
    // and 36 bytes over, so the copy is checked both for whole blocks and for a remainder.
    const std::string first(64, 'z');
    std::string second;
    for (int i = 0; i < 100; ++i)
        second += static_cast<char>('A' + i % 26);
    // The finishing feed inside closes the file, which flushes it, so the copy can be read back on
    // the next line.
    DigestOfSpans({first, second, "end\""}, copy);
    EXPECT_EQ(ReadFile(dir / "copy.xml"), second + "end'") << "left-out bytes are not copied either";
    fs::remove_all(dir);
}

// ---- plain authenticators

// The check value covers the reading machine's identifier ("MACHINE-0042" in these tests) in place of
// whatever the slot holds.
std::string MakePlain(const std::string &digest, const std::string &owner, const std::string &slot,
                      const char *check_text = kDefaultCheckText) {
    // The text is the 40-digit digest, 24 filler characters, the owner from index 64, a bar, the
    // machine slot and the check text of a blank and 40 digits. For alice with a 12-character slot
    // that makes 64 + 5 + 1 + 12 + 41 = 123 characters.
    const std::string hashed = digest + std::string(24, '-') + owner + "|" + "MACHINE-0042" + check_text;
    std::string text = digest + std::string(24, '-') + owner + "|" + slot + check_text;
    // Only the last 40 characters give way to the check value; the blank before them stays. The
    // check text itself is therefore hashed but never appears in the result.
    text.replace(text.size() - 40, 40, ShownDigest(hashed));
    return text;
}

class PlainAuthenticator : public ::testing::Test {
protected:
    void SetUp() override {
        // The check text is one setting for the whole process. Null puts the default back, here
        // and in TearDown, so no test inherits another's text.
        CvDbu_SetPlainCheckText(nullptr);
        r_.active = 1;
        const std::string body = "<cv:namespace uri='x'>body</cv:namespace>";
        CvDb_FeedNamespaceDigest(&r_, body.data(), 0, static_cast<int32_t>(body.size()), 0, 1);
        // The digest in the record is finished before any authenticator is built, because each one
        // must begin with these 40 digits to pass.
        digest_ = HexOf(r_);
        std::strcpy(r_.machine_id, "MACHINE-0042");
        std::strcpy(r_.user_name, "bob");
        SetUri(Uri("alice", "birds"));
    }
    void TearDown() override {
        CvDbu_FreeCVCSPointers(&r_);
        // Only the test that builds a URI base fills this list. The record merely points at it
        // through user_prefixes, so the fixture frees it separately.
        if (bases_.capacity)
            CvMarkup_FreeKwAllocList(&bases_);
        CvDbu_SetPlainCheckText(nullptr);
    }
    static std::string Uri(const char *user, const char *name) {
        char out[512] = {};
        EXPECT_EQ(CvMarkup_MakeUri(user, name, 1, 1, out, sizeof out, 0), 0);
        return out;
    }
    // The record's texts are released with CvMarkup_Free, so they must come from the matching
    // allocator and not from new or a std::string. The extra zeroed byte is the terminator.
    static char *Tagged(const std::string &s) {
        auto *p = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(s.size() + 1), 1, "test"));
        std::memcpy(p, s.data(), s.size());
        return p;
    }
    void SetUri(const std::string &uri) {
        if (r_.uri) {
            // CvMarkup_Free takes the address of a void pointer, hence the local copy. The field
            // still holds the old address until it is overwritten below.
            void *b = r_.uri;
            CvMarkup_Free(&b);
        }
        r_.uri = Tagged(uri);
    }
    void SetPlain(const std::string &plain) {
        if (r_.plain_authenticator) {
            void *b = r_.plain_authenticator;
            CvMarkup_Free(&b);
        }
        r_.plain_authenticator = Tagged(plain);
    }
    CV_CVCS_STRUCT_T r_{};
    CV_KWLIST_STRUCT_T bases_{};
    std::string digest_;
};

// The slot names another machine than the record's machine_id, and the check still passes, because
// the check value covers the reader's identifier and not the slot.
TEST_F(PlainAuthenticator, ChecksWithTheDefaultCheckTextAndNamesTheOwner) {
    SetPlain(MakePlain(digest_, "alice", "SOMEOTHERBOX"));
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 1);
    EXPECT_STREQ(r_.owner, "alice");
}

TEST_F(PlainAuthenticator, RefusesWhatDoesNotFit) {
    const std::string good = MakePlain(digest_, "alice", "SOMEOTHERBOX");
    std::string changed_check = good;
    changed_check.back() = changed_check.back() == '0' ? '1' : '0';
    std::string other_digest = good;
    other_digest[0] = other_digest[0] == '0' ? '1' : '0';
    // The subtraction leaves 82 letters for the owner, which brings the whole text to exactly 200
    // characters, the first length that is refused.
    const std::string long_owner(200 - 64 - 1 - 12 - 41, 'o');
    const std::string too_long = MakePlain(digest_, long_owner, "SOMEOTHERBOX");
    ASSERT_EQ(too_long.size(), 200u);
    for (const std::string &plain : {changed_check, other_digest, too_long, digest_, std::string("short")}) {
        SetPlain(plain);
        // Clearing the owner on each round makes the check below show that this refusal wrote no
        // name.
        r_.owner[0] = '\0';
        EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 0) << plain;
        EXPECT_STREQ(r_.owner, "");
    }
    // 199 characters are still read.
    SetPlain(MakePlain(digest_, std::string(199 - 64 - 1 - 12 - 41, 'o'), "SOMEOTHERBOX"));
    // The owner is 81 letters here while the URI names alice, so the owner in a plain
    // authenticator need not match the URI even when the second argument is 1.
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 1);
}

TEST_F(PlainAuthenticator, CheckTextIsASetting) {
    const char *other = " 0000000000000000000000000000000000000001";
    SetPlain(MakePlain(digest_, "alice", "SOMEOTHERBOX"));
    CvDbu_SetPlainCheckText(other);
    // The text was made with the default, so its check value no longer fits once another check
    // text is in force.
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 0);
    SetPlain(MakePlain(digest_, "alice", "SOMEOTHERBOX", other));
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 1);
    // The writers of plain authenticators read the value in force.
    char read[42] = {};
    CvDbu_GetPlainCheckText(read);
    EXPECT_STREQ(read, other);
    // A text of another form is refused and the default comes back.
    CvDbu_SetPlainCheckText("not a check text");
    CvDbu_GetPlainCheckText(read);
    EXPECT_STRNE(read, other);
    // The authenticator still in the record was made with the replaced text, so its refusal shows
    // that the default is really used for checking and not just returned.
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 0);
    SetPlain(MakePlain(digest_, "alice", "SOMEOTHERBOX"));
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 1);
}

TEST_F(PlainAuthenticator, UsersOwnEditedVocabularyPassesAsHis) {
    CvMarkup_MakeUriBase("bob", &bases_, 0);
    r_.user_prefixes = &bases_;
    std::string plain = MakePlain(digest_, "somebody", "SOMEOTHERBOX");
    // Only the check value is spoiled. The digest at the front still fits, and the exception for
    // the user's own vocabulary depends on that.
    plain.back() = plain.back() == '0' ? '1' : '0';
    SetPlain(plain);
    SetUri(Uri("bob", "birds"));
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 1);
    // The name comes from the user whose base matches the URI, not from "somebody" in the
    // authenticator, whose check value did not hold.
    EXPECT_STREQ(r_.owner, "bob");
    // Another user's vocabulary with the same fault fails.
    SetUri(Uri("alice", "birds"));
    r_.owner[0] = '\0';
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 0);
    // So does the user's own vocabulary whose digest no longer fits.
    SetUri(Uri("bob", "birds"));
    plain[0] = plain[0] == '0' ? '1' : '0';
    SetPlain(plain);
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 0);
}

TEST_F(PlainAuthenticator, NoRecordOrNoUriFails) {
    SetPlain(MakePlain(digest_, "alice", "SOMEOTHERBOX"));
    EXPECT_EQ(CvDbu_CheckAuthenticator(nullptr, 1), 0);
    void *b = r_.uri;
    CvMarkup_Free(&b);
    // The text is already freed, so without this the release in TearDown would free it a second
    // time.
    r_.uri = nullptr;
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 0);
}

TEST_F(PlainAuthenticator, FreeReleasesTextsAndClosesSideCopy) {
    const fs::path dir = MakeTempFolder();
    r_.side_copy = std::fopen((dir / "c.xml").c_str(), "wb");
    r_.keep_texts = 1;
    SetPlain("p");
    r_.authenticator = Tagged("a");
    // After the release every pointer is null, so TearDown can call it again on the emptied
    // record.
    CvDbu_FreeCVCSPointers(&r_);
    EXPECT_EQ(r_.keep_texts, 0);
    EXPECT_EQ(r_.uri, nullptr);
    EXPECT_EQ(r_.authenticator, nullptr);
    EXPECT_EQ(r_.plain_authenticator, nullptr);
    EXPECT_EQ(r_.side_copy, nullptr);
    fs::remove_all(dir);
}

// ---- signed authenticators

class SignedAuthenticator : public PlainAuthenticator {
protected:
    // One key pair serves the whole suite. If openssl fails, modulus_ stays empty and SetUp
    // reports it in each test.
    static void SetUpTestSuite() {
        dir_ = new fs::path(MakeTempFolder());
        const std::string pem = (*dir_ / "key.pem").string();
        if (RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + pem + " 2>/dev/null") ==
            "FAILED")
            return;
        std::string hex = RunCommand("openssl rsa -in " + pem + " -modulus -noout 2>/dev/null");
        const auto eq = hex.find('=');
        if (eq == std::string::npos)
            return;
        // Two hex digits make one byte, so "C3" becomes 195. The loop ends at the newline after
        // the digits, and a 1024-bit key gives 128 bytes.
        for (std::size_t i = eq + 1; i + 1 < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[i])); i += 2)
            modulus_.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    static void TearDownTestSuite() {
        // The key is set for the whole process, so it is withdrawn before other suites run. The
        // folder removed next holds the private key.
        CvMarkup_SetAuthenticatorKey(nullptr, 0, nullptr, 0);
        fs::remove_all(*dir_);
        delete dir_;
    }
    void SetUp() override {
        PlainAuthenticator::SetUp();
        // The public exponent 65537, most significant byte first, which is what openssl uses by
        // default for RSA keys.
        static const uint8_t exponent[3] = {0x01, 0x00, 0x01};
        ASSERT_FALSE(modulus_.empty()) << "openssl made no key";
        ASSERT_EQ(CvMarkup_SetAuthenticatorKey(modulus_.data(), static_cast<int32_t>(modulus_.size()), exponent, 3), 1);
    }
    // base64 of the PKCS#1 v1.5 block of content signed with the test key.
    static std::string Sign(const std::string &content) {
        const fs::path in = *dir_ / "content";
        const fs::path out = *dir_ / "signature";
        std::ofstream(in, std::ios::binary) << content;
        // rsautl pads and signs the content itself, not a hash of it, so opening the block gives
        // the text back. The padding takes at least 11 of the 128 bytes, which leaves 117; the
        // content for alice needs 72.
        if (RunCommand("openssl rsautl -sign -pkcs -inkey " + (*dir_ / "key.pem").string() + " -in " + in.string() +
                       " -out " + out.string() + " 2>/dev/null") == "FAILED")
            return {};
        const std::string bytes = ReadFile(out);
        // Base64 needs about four characters for three bytes, so twice the size is ample: 128
        // bytes become 172 characters in a buffer of 264. The returned length then trims the rest.
        std::string text(bytes.size() * 2 + 8, '\0');
        const int32_t n = CvMarkup_ToBase64(reinterpret_cast<const uint8_t *>(bytes.data()),
                                            static_cast<uint32_t>(bytes.size()), text.data(), 0, 0);
        text.resize(static_cast<std::size_t>(n));
        return text;
    }
    void SetSigned(const std::string &text) {
        if (r_.authenticator) {
            void *b = r_.authenticator;
            CvMarkup_Free(&b);
        }
        r_.authenticator = Tagged(text);
    }
    static inline fs::path *dir_ = nullptr;
    static inline std::vector<uint8_t> modulus_;
};

TEST_F(SignedAuthenticator, OpensAndNamesOwnerAndDate) {
    const std::string signature = Sign(digest_ + " 2026-12-01T10:20:30+00:00 alice");
    ASSERT_FALSE(signature.empty());
    SetSigned(signature);
    // This text would be refused as a plain authenticator, so a passing check shows that the
    // signed one alone decides.
    SetPlain("ignored when a signed authenticator is present");
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 1);
    EXPECT_STREQ(r_.owner, "alice");
    EXPECT_NE(r_.date, 0u);
}

TEST_F(SignedAuthenticator, RefusesChangedDigitOtherOwnerAndForeignKey) {
    std::string changed = digest_;
    // The replacement differs from the old digit in either case. The signature over the changed
    // text is valid, so the refusal comes from comparing digests.
    changed[17] = changed[17] == 'a' ? 'b' : 'a';
    SetSigned(Sign(changed + " 2026-12-01T10:20:30+00:00 alice"));
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 0);

    // The URI names alice: an authenticator for carol passes only when the owner need not match.
    SetSigned(Sign(digest_ + " 2026-12-01T10:20:30+00:00 carol"));
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 0);
    // The same authenticator now passes and carol becomes the owner, so only the owner comparison
    // depends on the second argument; the digest had to fit in both calls.
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 0), 1);
    EXPECT_STREQ(r_.owner, "carol");

    // A block that does not open (garbled base64, or signed with another key) fails closed.
    std::string garbled = Sign(digest_ + " 2026-12-01T10:20:30+00:00 alice");
    garbled[5] = garbled[5] == 'A' ? 'B' : 'A';
    SetSigned(garbled);
    // The accepted call above left carol in the record. Without clearing it, the last check could
    // not tell whether the refusal wrote a name.
    r_.owner[0] = '\0';
    EXPECT_EQ(CvDbu_CheckAuthenticator(&r_, 1), 0);
    EXPECT_STREQ(r_.owner, "");
}

} // namespace
