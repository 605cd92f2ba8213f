// Signing XML texts: offline plain authenticators that Python's hashlib reproduces and the store's check
// accepts on this machine; the server's signature, opened by a key pair the test makes and verified back
// by openssl; the fallback when the server wants a login; the fragment that does not fit.
#include "cvmarkup/authenticators.h"
#include "cvmarkup/encodings.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/authenticity.h"
#include "cvtest/fake_forum_server.h"
#include "cvtest/support.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc.h"
#include "first_run.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using webtest::Reply;

namespace {

constexpr char kEncryptPath[] = "/forum/cvxml/encrypt_sha1.php";
constexpr char kLoginPath[] = "/forum/login.php";

std::string LoginReply(const std::string &sid) {
    return "<html><SID>" + sid + "</SID><email>a@example.org</email><user_id>7</user_id></html>";
}

// The end index is inclusive, so a text of 4 bytes is hashed from 0 to 3. The result is the five
// state words printed as numbers, which differs from the usual SHA-1 text: each group of four
// bytes is reversed. For abc the usual text begins a9993e36 and this one 363e99a9.
std::string Sha1(const std::string &bytes) {
    std::uint32_t state[5] = {};
    CvMarkup_Sha1Interval(reinterpret_cast<const std::uint8_t *>(bytes.data()), 0,
                          static_cast<std::int32_t>(bytes.size()) - 1, state, 0);
    char hex[41];
    for (int i = 0; i < 5; ++i)
        std::snprintf(hex + 8 * i, 9, "%08x", state[i]);
    return hex;
}

// An XML text buffer of CvMarkup holding the text.
struct XmlText {
    explicit XmlText(const std::string &text) {
        xml.tag = "test";
        CvMarkup_xml_sprintf(&xml, "%s", text.c_str());
    }
    // The object owns the buffer, so it must not be copied: two copies would free the same text.
    ~XmlText() { CvMarkup_xml_free(xml.text); }
    std::string Text() const { return std::string(xml.text, xml.used); }
    CV_XML_STRUCT_T xml{};
};

// (plain, signed) authenticators of each element of the text, in order.
std::vector<std::pair<std::string, std::string>> Authenticators(const std::string &text) {
    // The start of the second attribute includes the quote that closes the first, so a pair counts
    // just when the two attributes stand side by side. A plain value P followed directly by an
    // empty signature gives the pair P and an empty text.
    static const std::string plainStart = "cvncs:plain_authenticator='", signedStart = "' cvncs:authenticator='";
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t at = text.find(plainStart); at != std::string::npos; at = text.find(plainStart, at)) {
        const std::size_t plain = at + plainStart.size();
        const std::size_t plainEnd = text.find('\'', plain);
        if (plainEnd == std::string::npos || text.compare(plainEnd, signedStart.size(), signedStart) != 0) {
            // Moves past this start before searching on; leaving at where it is would find the
            // same place again without end.
            at = plain;
            continue;
        }
        const std::size_t sig = plainEnd + signedStart.size();
        const std::size_t sigEnd = text.find('\'', sig);
        if (sigEnd == std::string::npos)
            break;
        out.emplace_back(text.substr(plain, plainEnd - plain), text.substr(sig, sigEnd - sig));
        at = sigEnd;
    }
    return out;
}

// Forty lower-case hexadecimal digits: a SHA-1 digest as the authenticators write it.
bool IsHexDigest(std::string_view text) {
    return text.size() == 40 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

class Signing : public ::testing::Test {
protected:
    static webtest::FakeForum &Forum() { return webtest::SharedForum(); }
    // The fake server and the user object outlive a single test, so what an earlier one left in
    // them is cleared: replies, recorded requests, the session, name and password.
    void SetUp() override {
        CCvWebApp::SetForumBaseUrl(Forum().Base() + "forum/");
        Forum().SetReplies({});
        Forum().ClearRequests();
        user_ = CCvWebUser::GetInstance(doc_.m_szMachineId);
        user_->ResetSession(CVWEB_SESSION_FORUM);
        user_->SetUsername("");
        user_->SetEncryptedPassword("");
    }
    // A forum session for A, as a login with A's saved password makes it.
    void LogInA() {
        CvMarkup_MakeUriBase("A", &doc_.m_AdditionalUserNames, 1);
        char *sealed = nullptr;
        CvMarkup_EncryptPassword(doc_.m_szMachineId, "A", "pass-a", &sealed);
        // CvMarkup_Free takes the address of a pointer, so the integer value is first turned into
        // one. The old password has to be freed before the sealed one takes its place, or nothing
        // would point to it any more.
        void *old = reinterpret_cast<void *>(doc_.m_AdditionalUserNames.values[0]); // what the settings gave
        CvMarkup_Free(&old);
        doc_.m_AdditionalUserNames.values[0] = reinterpret_cast<std::uintptr_t>(sealed);
        Forum().SetReplies({{kLoginPath, {Reply(LoginReply("S-A"))}}});
        ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "A"), 1);
        // The login's own request is dropped from the record, so a test can count the requests of
        // the signing alone.
        Forum().ClearRequests();
    }
    std::string Machine() const { return std::string(doc_.m_szMachineId, strnlen(doc_.m_szMachineId, 40)); }

    // Declared first, so it is in place before doc_ is built and is taken down after doc_ is gone.
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    cvtest::TempDir dir_{"signing"};
    CCorvaneDoc doc_;
    CCvWebUser *user_ = nullptr;
};

TEST_F(Signing, OfflineEveryElementGetsAPlainAuthenticatorThatChecksOnThisMachine) {
    XmlText text("<a/><b/>");
    char checksum[64] = {};
    char fragment[1024] = {};
    // The 1 after the fragment's size and the name A go with signing offline; the server tests
    // pass 0 and null there. Both top-level elements are signed in one call.
    ASSERT_EQ(doc_.SignFile(&text.xml, checksum, sizeof checksum, 0, fragment, sizeof fragment, 1, 0, "A", nullptr), 0);
    const auto found = Authenticators(text.Text());
    ASSERT_EQ(found.size(), 2u) << text.Text();
    EXPECT_TRUE(text.Text().starts_with("<a cvncs:")) << text.Text();
    EXPECT_NE(text.Text().find("/><b cvncs:"), std::string::npos) << text.Text();
    // The digest is taken of the element before the attributes are added, so it equals that of the
    // bare text.
    EXPECT_EQ(std::string(checksum), Sha1("<b/>")) << "the last element's checksum comes back";

    char check[42] = {};
    CvDbu_GetPlainCheckText(check);
    const std::string machine = Machine();
    const std::string elements[2] = {"<a/>", "<b/>"};
    for (int i = 0; i < 2; ++i) {
        const auto &[plain, signature] = found[static_cast<std::size_t>(i)];
        EXPECT_EQ(signature, "");
        ASSERT_GT(plain.size(), 41u + machine.size());
        EXPECT_EQ(plain.substr(0, 40), Sha1(elements[i]));
        EXPECT_EQ(plain[plain.size() - 41], ' ') << plain;
        EXPECT_TRUE(IsHexDigest(std::string_view(plain).substr(plain.size() - 40))) << plain;
        EXPECT_EQ(plain.find(machine), std::string::npos) << "the machine identifier stays on this machine";

        // The hashed text: the plain authenticator up to the identifier's place, the identifier and the
        // check value. Digests are written as their five 32-bit words, each as a number.
        const std::string script =
            "import hashlib, os, sys\n"
            "plain, machine, check, element = (os.fsencode(a) for a in sys.argv[1:5])\n"
            "def words(data):\n"
            "    d = hashlib.sha1(data).digest()\n"
            "    return b''.join(d[i:i + 4][::-1] for i in range(0, 20, 4)).hex().encode()\n"
            "hashed = plain[:len(plain) - 41 - len(machine)] + machine + check\n"
            "sys.exit(0 if words(hashed) == plain[-40:] and words(element) == plain[:40] else 1)\n";
        // Repeats the calculation with a second SHA-1. For a plain authenticator of 150 characters
        // and an identifier of 40, the first 150 - 41 - 40 = 69 are kept, identifier and check
        // value are appended, and the digest must equal the last 40 characters. Exit code 0 means
        // that this digest and the element's both agree.
        EXPECT_EQ(webtest::RunProgram({"/usr/bin/python3", "-c", script, plain, machine, check, elements[i]}), 0)
            << plain;

        CV_CVCS_STRUCT_T record{};
        // Reads the element's digest back into words: characters 0 to 7 give state[0], 8 to 15
        // give state[1] and so on, the reverse of how Sha1 prints them.
        for (int w = 0; w < 5; ++w)
            record.state[w] = static_cast<std::uint32_t>(std::stoul(plain.substr(8 * w, 8), nullptr, 16));
        const std::string uri = CV_VOCABULARY_BASE "/o/t/he/other/x_01_001.cvtv";
        // Both texts come from CvMarkup's allocator because CvDbu_FreeCVCSPointers releases them.
        // The extra zeroed byte ends the string, as memcpy copies no terminator.
        record.uri = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(uri.size() + 1), 1, "test"));
        std::memcpy(record.uri, uri.data(), uri.size());
        record.plain_authenticator =
            static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(plain.size() + 1), 1, "test"));
        std::memcpy(record.plain_authenticator, plain.data(), plain.size());
        std::memcpy(record.machine_id, doc_.m_szMachineId, sizeof record.machine_id);
        record.user_prefixes = &doc_.m_AdditionalUserNames;
        EXPECT_EQ(CvDbu_CheckAuthenticator(&record, 0), 1) << plain;
        EXPECT_STREQ(record.owner, "A");
        CvDbu_FreeCVCSPointers(&record);
    }

    const fs::path file = dir_.path() / "fragment.xml";
    cvtest::WriteFile(file, fragment);
    EXPECT_EQ(webtest::RunProgram({"xmllint", "--noout", file.string()}), 0) << fragment;
    EXPECT_NE(std::string(fragment).find("cvncs:plain_authenticator='" + found[1].first + "'"), std::string::npos);
}

TEST_F(Signing, AFragmentOneByteShortFailsWithTheTextSigned) {
    XmlText first("<a/>");
    char fragment[1024] = {};
    ASSERT_EQ(doc_.SignFile(&first.xml, nullptr, 0, 0, fragment, sizeof fragment, 1, 0, "A", nullptr), 0);
    // strlen leaves out the terminator, which needs room too. The size holds for the later calls
    // because the same text and user give a fragment of the same length.
    const int needed = static_cast<int>(std::strlen(fragment)) + 1;

    XmlText second("<a/>");
    EXPECT_EQ(doc_.SignFile(&second.xml, nullptr, 0, 0, fragment, needed - 1, 1, 0, "A", nullptr), -11);
    // The text is signed even though the call fails with -11, so a caller cannot take this failure
    // to mean that the text is unchanged.
    EXPECT_EQ(Authenticators(second.Text()).size(), 1u) << second.Text();
    XmlText third("<a/>");
    EXPECT_EQ(doc_.SignFile(&third.xml, nullptr, 0, 0, fragment, needed, 1, 0, "A", nullptr), 0);

    XmlText empty("");
    // No text at all is a success with nothing to do, while a lone closing tag is an error.
    EXPECT_EQ(doc_.SignFile(&empty.xml, nullptr, 0, 0, fragment, sizeof fragment, 1, 0, "A", nullptr), 0);
    XmlText closing("</a>");
    EXPECT_EQ(doc_.SignFile(&closing.xml, nullptr, 0, 0, fragment, sizeof fragment, 1, 0, "A", nullptr), -1)
        << "nothing signable";
}

TEST_F(Signing, TheServerSignsTheChecksumWithAKeyTheProgramOpens) {
    // A key pair of the test stands for the server's; rsautl signs the opened text as it is, as the server does.
    const std::string key = (dir_.path() / "key.pem").string(), pub = (dir_.path() / "pub.pem").string();
    ASSERT_EQ(webtest::RunProgram({"openssl", "genrsa", "-out", key, "1024"}), 0);
    ASSERT_EQ(webtest::RunProgram({"openssl", "rsa", "-in", key, "-pubout", "-out", pub}), 0);
    const std::string modulusFile = (dir_.path() / "modulus.txt").string();
    ASSERT_EQ(webtest::RunProgram({"sh", "-c", "openssl rsa -in \"$0\" -noout -modulus > \"$1\"", key, modulusFile}),
              0);
    std::string modulusHex = webtest::ReadFile(modulusFile);
    // openssl prints Modulus= before the hexadecimal digits and a line end after them; both have
    // to go before the conversion.
    modulusHex = modulusHex.substr(modulusHex.find('=') + 1);
    modulusHex.erase(modulusHex.find_last_not_of("\r\n") + 1);
    const QByteArray modulus = QByteArray::fromHex(QByteArray::fromStdString(modulusHex));
    // The public exponent 65537 as big-endian bytes, 65536 + 0 + 1, which openssl genrsa uses by
    // default.
    const std::uint8_t exponent[] = {1, 0, 1};
    ASSERT_EQ(CvMarkup_SetAuthenticatorKey(reinterpret_cast<const std::uint8_t *>(modulus.constData()),
                                           static_cast<std::int32_t>(modulus.size()), exponent, 3),
              1);

    const std::string sum = Sha1("<a/>");
    // Digest, time and user name take 40 + 1 + 25 + 1 + 1 = 68 bytes. That fits the padding of
    // rsautl, which leaves 128 - 11 = 117 bytes with a key of 1024 bits.
    const std::string opened = sum + " 2026-12-16T01:02:03+00:00 A";
    const std::string plainFile = (dir_.path() / "plain.txt").string(), sigFile = (dir_.path() / "sig.bin").string();
    webtest::WriteFile(plainFile, opened);
    ASSERT_EQ(webtest::RunProgram({"openssl", "rsautl", "-sign", "-inkey", key, "-in", plainFile, "-out", sigFile}), 0);
    const std::string signature = QByteArray::fromStdString(webtest::ReadFile(sigFile)).toBase64().toStdString();

    LogInA();
    Forum().SetReplies({{kEncryptPath, {Reply("<html><encrypted>" + signature + "</encrypted></html>")}}});
    XmlText text("<a/>");
    char checksum[64] = {};
    ASSERT_EQ(doc_.SignFile(&text.xml, checksum, sizeof checksum, 0, nullptr, 0, 0, 0, nullptr, nullptr), 0);
    const std::vector<webtest::RecordedRequest> requests = Forum().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kEncryptPath);
    EXPECT_EQ(requests[0].Field("sha1"), sum);

    const auto found = Authenticators(text.Text());
    ASSERT_EQ(found.size(), 1u) << text.Text();
    EXPECT_EQ(found[0].first, opened) << "the plain authenticator is what the signature opens to";
    std::vector<std::uint8_t> bytes(512);
    bytes.resize(CvMarkup_FromBase64(found[0].second.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    const std::string authFile = (dir_.path() / "auth.bin").string(), recovered = (dir_.path() / "rec.txt").string();
    webtest::WriteFile(authFile, std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(webtest::RunProgram({"openssl", "pkeyutl", "-verifyrecover", "-pubin", "-inkey", pub, "-in", authFile,
                                   "-out", recovered}),
              0);
    EXPECT_EQ(webtest::ReadFile(recovered), opened);
    // The key is set without reference to doc_ and would outlast it, so the test's key is
    // withdrawn before later tests run.
    CvMarkup_SetAuthenticatorKey(nullptr, 0, nullptr, 0);
}

TEST_F(Signing, LoginRequiredFallsBackToThePlainAuthenticator) {
    LogInA();
    Forum().SetReplies({{kEncryptPath, {Reply("<CVERROR ERRORCODE=\"CVBB_LOGIN_REQUIRED\" />")}},
                        {kLoginPath, {Reply(LoginReply("S-A2"))}}});
    XmlText text("<a/>");
    ASSERT_EQ(doc_.SignFile(&text.xml, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr), 0);
    const auto found = Authenticators(text.Text());
    ASSERT_EQ(found.size(), 1u) << text.Text();
    EXPECT_EQ(found[0].second, "");
    // The element's digest, the user's name, "A", the machine's part, and a digest at the end.
    const std::string_view plain = found[0].first;
    // 40 for the first digest, 3 for A between its spaces and 41 for the last space and digest
    // make 84; the user's name comes on top.
    ASSERT_GT(plain.size(), 84u) << plain;
    EXPECT_TRUE(IsHexDigest(plain.substr(0, 40)) && plain[40] == ' ') << plain;
    EXPECT_TRUE(IsHexDigest(plain.substr(plain.size() - 40)) && plain[plain.size() - 41] == ' ') << plain;
    // The search starts after the first digest and its space, 40 + 1, and the match has to end
    // before the space of the last digest.
    const std::size_t a = plain.find(" A ", 41);
    EXPECT_TRUE(a != std::string_view::npos && a + 3 <= plain.size() - 41) << plain;

    // Any other refusal is the caller's to show.
    Forum().SetReplies({{kEncryptPath, {Reply("<CVERROR ERRORCODE=\"CVBB_LOGIN_FAILED\" />")}}});
    XmlText refused("<a/>");
    // Of the two refusals tried here, just CVBB_LOGIN_REQUIRED leads to the plain form; this one
    // comes back as an error code.
    EXPECT_EQ(doc_.SignFile(&refused.xml, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr), 0x80000065);
}

} // namespace
