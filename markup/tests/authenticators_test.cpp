// Authenticator attributes, signed authenticators opened with a key pair made here by openssl, and the
// offline PIN check against an independent SHA-1.
#include "cvmarkup/authenticators.h"
#include "cvmarkup/encodings.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"

#include <gtest/gtest.h>

#include "cvtest/support.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// mkdtemp writes the final name over the X's, so the template must be a writable array. On failure
// the path is empty.
fs::path MakeTempFolder() {
    char dir[] = "/tmp/cvauthXXXXXX";
    return mkdtemp(dir) ? fs::path(dir) : fs::path();
}

// Any nonzero exit status replaces the output with "FAILED", which callers compare against. Only
// standard output is read; a command that wants its error text included must redirect it.
std::string RunCommand(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        if (pclose(p) != 0)
            return "FAILED";
    }
    return out;
}

// ---- inserting the attributes

struct Doc {
    // Starts zeroed, so the first append allocates the buffer.
    CV_XML_STRUCT_T doc{};
    explicit Doc(const std::string &text) {
        doc.tag = "test";
        // Passing the text through "%s" keeps a '%' in it from being read as a format. Even an
        // empty text allocates a buffer, so Text() has a pointer to read from.
        CvMarkup_xml_sprintf(&doc, "%s", text.c_str());
    }
    // Gives back the one reference the document holds. Copying a Doc would give it back twice, so
    // tests pass the inner document by address.
    ~Doc() { CvMarkup_xml_free(doc.text); }
    std::string Text() const { return std::string(doc.text, doc.used); }
};

struct InsertCase {
    const char *text;
    const char *plain;
    const char *signed_authenticator;
    // The byte offset at which the search for the root begins.
    int32_t start;
    const char *expected; // null: refused, text unchanged
};

// Each row runs one insertion and checks the text, the result and the terminator. The rows without
// an expected text have no root start tag that can be used: none at all, an end tag first, a tag
// left open, an empty text, or an offset behind the last tag.
TEST(InsertAuthenticators, PlacesTheAttributesAtTheEndOfTheRootStartTag) {
    const InsertCase cases[] = {
        {"<?xml version='1.0'?><vocab a='1'><x/></vocab>", "P", "S", 0,
         "<?xml version='1.0'?><vocab a='1' cvncs:plain_authenticator='P' cvncs:authenticator='S'><x/></vocab>"},
        {"<vocab a='1'><x/></vocab>", "P", nullptr, 0, "<vocab a='1' cvncs:plain_authenticator='P'><x/></vocab>"},
        {"<vocab a='1'><x/></vocab>", nullptr, "S", 0, "<vocab a='1' cvncs:authenticator='S'><x/></vocab>"},
        {"<vocab><x/></vocab>", nullptr, nullptr, 0, "<vocab><x/></vocab>"},
        // Names beginning with "xml" in any case are not the root.
        {"<?xml version='1.0'?>\n<XMLish/><vocab>", "P", nullptr, 0,
         "<?xml version='1.0'?>\n<XMLish/><vocab "
         "cvncs:plain_authenticator='P'>"},
        // The search starts at the offset given.
        {"<a/><vocab>", nullptr, "S", 4, "<a/><vocab cvncs:authenticator='S'>"},
        // An empty root keeps its "/>".
        {"<vocab/>", "P", "S", 0, "<vocab cvncs:plain_authenticator='P' cvncs:authenticator='S'/>"},
        // Values that could end the attribute are escaped.
        {"<vocab>", "it's <&>", "\"", 0,
         "<vocab cvncs:plain_authenticator='it&apos;s &lt;&amp;&gt;' "
         "cvncs:authenticator='&quot;'>"},
        {"<?xml version='1.0'?>", "P", "S", 0, nullptr},
        {"<?xml version='1.0'?></vocab><vocab>", "P", "S", 0, nullptr},
        {"<?xml version='1.0'?><vocab a='1'", "P", "S", 0, nullptr},
        {"", "P", "S", 0, nullptr},
        {"<vocab>", "P", "S", 8, nullptr},
    };
    for (const InsertCase &c : cases) {
        SCOPED_TRACE(c.text);
        Doc doc(c.text);
        const int32_t inserted = CvMarkup_InsertAuthenticators(c.plain, c.signed_authenticator, &doc.doc, c.start);
        if (!c.expected) {
            EXPECT_EQ(inserted, -1);
            EXPECT_EQ(doc.Text(), c.text);
            continue;
        }
        EXPECT_EQ(doc.Text(), c.expected);
        // The result counts the bytes added. The plain attribute with the value "P" takes 30, its
        // leading space included, and a call with neither value gives 0.
        EXPECT_EQ(inserted, static_cast<int32_t>(std::strlen(c.expected) - std::strlen(c.text)));
        // The used length must have moved along with the text, or the next append would start in
        // the wrong place.
        EXPECT_EQ(doc.doc.text[doc.doc.used], '\0');
    }
}

// Hands the result to xmllint, so that a parser other than the library judges the markup and reads
// the value back.
TEST(InsertAuthenticators, DocumentStaysWellFormedAndWritable) {
    const fs::path dir = MakeTempFolder();
    ASSERT_FALSE(dir.empty());
    Doc doc("<?xml version='1.0' encoding='UTF-8'?>\n<!-- made by a test -->\n"
            "<vocab xmlns:cvncs='urn:test:cvncs' version='2'>\n  <kw name='x'/>\n</vocab>\n");
    // The comment is not the root by its name, but it is the first counted '<': start past it, as the
    // writers do with the offset of their root.
    const int32_t start = static_cast<int32_t>(doc.Text().find("<vocab"));
    ASSERT_GT(
        CvMarkup_InsertAuthenticators("0123456789abcdef0123456789abcdef01234567 O'Brien", "AbC+/9=", &doc.doc, start),
        0);
    // The document goes on growing through its buffer.
    CvMarkup_xml_sprintf(&doc.doc, "<!-- end -->\n");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xmllint opens it.
    std::ofstream(dir / "v.xml") << doc.Text();
    // xmllint prints nothing for a good document; the echo makes success visible, and an error
    // text would show up in the comparison.
    EXPECT_EQ(RunCommand("xmllint --noout " + (dir / "v.xml").string() + " 2>&1 && echo OK"), "OK\n");
    // Matching by local name spares the query a namespace binding. The apostrophe in the value
    // must come back unescaped, and the newline is added by xmllint.
    EXPECT_EQ(RunCommand("xmllint --xpath 'string(/vocab/@*[local-name()=\"plain_authenticator\"])' " +
                         (dir / "v.xml").string() + " 2>/dev/null"),
              "0123456789abcdef0123456789abcdef01234567 O'Brien\n");
    fs::remove_all(dir);
}

TEST(InsertAuthenticators, OtherHoldersOfTheBufferKeepTheirText) {
    Doc doc("<vocab></vocab>");
    char *shared = doc.doc.text;
    // A second reference makes the buffer shared. It still has about 4000 bytes free, so the
    // insertion would fit without growing; only respect for the count keeps the shared text as it
    // was.
    ASSERT_TRUE(CvMarkup_xml_inc(shared));
    ASSERT_GT(CvMarkup_InsertAuthenticators("P", nullptr, &doc.doc, 0), 0);
    EXPECT_STREQ(shared, "<vocab></vocab>");
    EXPECT_EQ(doc.Text(), "<vocab cvncs:plain_authenticator='P'></vocab>");
    // Returns the reference taken above; the document has its own buffer by now.
    CvMarkup_xml_free(shared);
}

TEST(InsertAuthenticators, RefusesMissingDocument) {
    EXPECT_EQ(CvMarkup_InsertAuthenticators("P", "S", nullptr, 0), -1);
    // A zeroed document has no text and is refused like a missing one.
    CV_XML_STRUCT_T empty{};
    EXPECT_EQ(CvMarkup_InsertAuthenticators("P", "S", &empty, 0), -1);
}

// ---- opening signed authenticators

// A 1024-bit key pair made by openssl in a temporary folder; only its public half reaches the library.
struct TestKey {
    fs::path dir;
    fs::path pem;
    std::vector<uint8_t> modulus;

    // Any failing step returns early and leaves the modulus empty or short; the size check in the
    // fixture's SetUp then reports it.
    explicit TestKey(const fs::path &folder, const char *name) : dir(folder), pem(folder / name) {
        if (RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + pem.string() +
                       " 2>/dev/null") == "FAILED")
            return;
        std::string hex = RunCommand("openssl rsa -in " + pem.string() + " -modulus -noout 2>/dev/null");
        // openssl prints the modulus as a name, '=' and hexadecimal digits, so the digits begin
        // behind the sign.
        const auto eq = hex.find('=');
        if (eq == std::string::npos)
            return;
        hex = hex.substr(eq + 1);
        // Two digits make one byte, and the newline at the end stops the loop: 256 digits give the
        // 128 bytes of a 1024-bit key.
        for (std::size_t i = 0; i + 1 < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[i])); i += 2)
            modulus.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }

    bool Install() const {
        // The bytes of 65537, most significant first, which is the public exponent openssl uses
        // unless told otherwise.
        static const uint8_t exponent[3] = {0x01, 0x00, 0x01};
        return CvMarkup_SetAuthenticatorKey(modulus.data(), static_cast<int32_t>(modulus.size()), exponent, 3) == 1;
    }

    // PKCS#1 v1.5 signature block of content, as the signing service makes it.
    std::vector<uint8_t> Sign(const std::string &content) const {
        const fs::path in = dir / "content";
        const fs::path out = dir / "signature";
        std::ofstream(in, std::ios::binary) << content;
        // pkeyutl of OpenSSL 3.0 takes at most 64 raw bytes, less than an authenticator's content; rsautl
        // makes the same PKCS#1 v1.5 block without that limit.
        if (RunCommand("openssl rsautl -sign -pkcs -inkey " + pem.string() + " -in " + in.string() + " -out " +
                       out.string() + " 2>/dev/null") == "FAILED")
            return {};
        const std::string bytes = cvtest::ReadFile(out);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
};

// Both key pairs are made once for the whole suite and shared by its tests; the installed key is
// global state in the library, so each test installs the one it needs.
class SignedAuthenticator : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = MakeTempFolder();
        signer_ = new TestKey(dir_, "signer.pem");
        other_ = new TestKey(dir_, "other.pem");
    }
    static void TearDownTestSuite() {
        delete signer_;
        delete other_;
        fs::remove_all(dir_);
    }
    void SetUp() override {
        // Stops each test here when openssl could not make a key, before an empty modulus can
        // cause misleading failures.
        ASSERT_EQ(signer_->modulus.size(), 128u);
        ASSERT_EQ(other_->modulus.size(), 128u);
    }
    // Null arguments bring back the built-in key, so a key installed by one test does not reach
    // the next.
    void TearDown() override { CvMarkup_SetAuthenticatorKey(nullptr, 0, nullptr, 0); }

    // The block as a caller gets it: the attribute's base64 text decoded.
    static std::vector<uint8_t> ThroughAttribute(const std::vector<uint8_t> &signature) {
        // Roomy for the encoding: 128 bytes become 172 base64 characters, and 264 are set aside.
        // The unused zeros end the text for c_str().
        std::string text(signature.size() * 2 + 8, '\0');
        CvMarkup_ToBase64(signature.data(), static_cast<uint32_t>(signature.size()), text.data(), 0, 0);
        std::vector<uint8_t> block(256);
        // The decoder's return value is the true length, so the block shrinks from 256 bytes to
        // what was decoded.
        block.resize(CvMarkup_FromBase64(text.c_str(), block.data(), static_cast<uint32_t>(block.size())));
        return block;
    }

    static int32_t Open(const std::vector<uint8_t> &block, std::array<uint8_t, 128> &out) {
        // A nonzero filling makes a buffer that was never written differ from one that was
        // cleared, which gives AllZero its meaning after a failure.
        out.fill(0xA5);
        return CvMarkup_DeencryptAuthenticator(block.data(), static_cast<int32_t>(block.size()), out.data());
    }

    static bool AllZero(const std::array<uint8_t, 128> &out) {
        for (const uint8_t b : out)
            if (b != 0)
                return false;
        return true;
    }

    static inline fs::path dir_;
    static inline TestKey *signer_ = nullptr;
    static inline TestKey *other_ = nullptr;
};

const std::string kContent = "3f786850e387550fdab836ed7e6dc881de23001b 2024-05-01T10:00:00+02:00 alice";

TEST_F(SignedAuthenticator, OpensToTheSignedContentWithTheMatchingKey) {
    ASSERT_TRUE(signer_->Install());
    const std::vector<uint8_t> block = ThroughAttribute(signer_->Sign(kContent));
    ASSERT_EQ(block.size(), 128u);
    std::array<uint8_t, 128> out;
    EXPECT_EQ(Open(block, out), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data())), kContent);
    // The rest of the buffer must be zero, which also ends the content for the string comparison
    // above.
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(kContent.size()), out.end(),
                            [](uint8_t b) { return b == 0; }));
}

// Every refused block must both return 0 and leave the output cleared, so that no partly decoded
// content can be used by a caller that ignores the result.
TEST_F(SignedAuthenticator, FailsClosed) {
    const std::vector<uint8_t> good = signer_->Sign(kContent);
    ASSERT_EQ(good.size(), 128u);
    std::array<uint8_t, 128> out;

    // Another key: both another installed key and the built-in one.
    ASSERT_TRUE(other_->Install());
    EXPECT_EQ(Open(good, out), 0);
    EXPECT_TRUE(AllZero(out));
    CvMarkup_SetAuthenticatorKey(nullptr, 0, nullptr, 0);
    EXPECT_EQ(Open(good, out), 0);
    EXPECT_TRUE(AllZero(out));

    ASSERT_TRUE(signer_->Install());
    // Flips one bit in the first, second, a middle and the last byte, since damage anywhere in the
    // block must spoil the whole of it.
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{127}}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> damaged = good;
        damaged[at] ^= 0x01;
        EXPECT_EQ(Open(damaged, out), 0);
        EXPECT_TRUE(AllZero(out));
    }
    // A block of the wrong length.
    std::vector<uint8_t> shorter(good.begin(), good.begin() + 127);
    EXPECT_EQ(Open(shorter, out), 0);
    EXPECT_TRUE(AllZero(out));
    std::vector<uint8_t> longer = good;
    // Even an added zero byte counts as a wrong length; the block must be exactly as long as the
    // modulus.
    longer.push_back(0);
    EXPECT_EQ(Open(longer, out), 0);
    EXPECT_TRUE(AllZero(out));
    EXPECT_EQ(CvMarkup_DeencryptAuthenticator(nullptr, 128, out.data()), 0);
    EXPECT_EQ(CvMarkup_DeencryptAuthenticator(good.data(), 128, nullptr), 0);
    // A signature of the signer is still good after all this.
    EXPECT_EQ(Open(good, out), 1);
}

// An empty modulus, a missing exponent and an empty exponent are each refused with 0, and the
// signer's key must go on working. This differs from the call in TearDown, where all arguments are
// null or 0 and the built-in key returns.
TEST_F(SignedAuthenticator, UnusableKeyLeavesTheKeyInUse) {
    ASSERT_TRUE(signer_->Install());
    const std::vector<uint8_t> good = signer_->Sign(kContent);
    const uint8_t exponent[3] = {0x01, 0x00, 0x01};
    EXPECT_EQ(CvMarkup_SetAuthenticatorKey(exponent, 0, exponent, 3), 0);
    EXPECT_EQ(CvMarkup_SetAuthenticatorKey(exponent, 3, nullptr, 0), 0);
    EXPECT_EQ(CvMarkup_SetAuthenticatorKey(signer_->modulus.data(), 128, exponent, 0), 0);
    std::array<uint8_t, 128> out;
    EXPECT_EQ(Open(good, out), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data())), kContent);
}

// ---- the offline PIN check

// The PIN as the forum issues it, from openssl's SHA-1 of the name followed by the password.
std::string IndependentPin(const fs::path &dir, const std::string &user, const std::string &password) {
    const fs::path file = dir / "joined";
    std::ofstream(file, std::ios::binary) << user << password;
    const std::string line = RunCommand("openssl dgst -sha1 -r " + file.string());
    return line.size() >= 40 ? line.substr(32, 8) : "FAILED";
}

// The accounts include an empty name, an empty password, text outside ASCII, and both parts at 64
// characters, the longest accepted. Each must match its own PIN and none of the altered ones.
TEST(CheckPasswordPIN, AcceptsTheIssuedPinOnly) {
    const struct {
        std::string user;
        std::string password;
    } accounts[] = {
        {"alice", "correct horse"},
        {"", "only-a-password"},
        {"bob", ""},
        {"Zoë", "pässwörd"},
        {std::string(64, 'u'), std::string(64, 'p')},
    };
    const fs::path dir = MakeTempFolder();
    ASSERT_FALSE(dir.empty());
    for (const auto &a : accounts) {
        SCOPED_TRACE(a.user + "/" + a.password);
        const std::string pin = IndependentPin(dir, a.user, a.password);
        ASSERT_EQ(pin.size(), 8u);
        EXPECT_EQ(CvMarkup_CheckPasswordPIN(a.user.c_str(), a.password.c_str(), pin.c_str()), 1);

        std::string upper = pin;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string wrong_digit = pin;
        // Changes only the last digit: '0' becomes '1', and anything else becomes '0', so the
        // result always differs from the PIN.
        wrong_digit[7] = wrong_digit[7] == '0' ? '1' : '0';
        // Besides the wrong digit, a PIN that is one character short, one too long, empty or in
        // upper case must fail, so the comparison covers the exact length and case.
        for (const std::string &bad : {wrong_digit, pin.substr(0, 7), pin + "0", std::string(), upper}) {
            if (bad == pin)
                continue; // a PIN without letters has no upper-case form
            SCOPED_TRACE(bad);
            EXPECT_EQ(CvMarkup_CheckPasswordPIN(a.user.c_str(), a.password.c_str(), bad.c_str()), 0);
        }
        // The right PIN with a longer password must fail. For the 64-character password the added
        // letter also passes the length limit.
        EXPECT_EQ(CvMarkup_CheckPasswordPIN(a.user.c_str(), (a.password + "x").c_str(), pin.c_str()), 0);
    }
    fs::remove_all(dir);
}

// A name or password the PIN cannot cover, or nothing at all, would share one PIN whatever the password.
TEST(CheckPasswordPIN, RefusesAccountsOutsideTheIssuedRange) {
    // One character more than the longest name and password accepted in the test above.
    const std::string long_text(65, 'a');
    EXPECT_EQ(CvMarkup_CheckPasswordPIN(long_text.c_str(), "pw", "00000000"), 0);
    EXPECT_EQ(CvMarkup_CheckPasswordPIN("user", long_text.c_str(), "00000000"), 0);
    EXPECT_EQ(CvMarkup_CheckPasswordPIN("", "", "00000000"), 0);
    EXPECT_EQ(CvMarkup_CheckPasswordPIN(nullptr, "pw", "00000000"), 0);
    EXPECT_EQ(CvMarkup_CheckPasswordPIN("user", nullptr, "00000000"), 0);
    EXPECT_EQ(CvMarkup_CheckPasswordPIN("user", "pw", nullptr), 0);
}

} // namespace
