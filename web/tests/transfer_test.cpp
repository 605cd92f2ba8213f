// The transfer layer and the error codes, against the fake forum on loopback.
#include "fake_forum.h"

#include <sys/stat.h>

#include <filesystem>

#include <string>

using namespace webtest;

namespace {

// Returning a string rather than what CvWebErrStr gives back lets EXPECT_EQ compare the
// characters. The text of some codes depends on the last reply, so a test calls this after the
// request it checks.
std::u16string Text(CVWEB_ERR_T code) {
    return CvWebErrStr(code);
}

// TEST_F takes its suite name from a fixture class, so this empty class groups the tests under
// their own name while WebTest supplies the forum, the user object and the folders.
class CvWebTransferTest : public WebTest {};

TEST_F(CvWebTransferTest, EmptyReplyMeansNoResponse) {
    Forum().SetReplies({{"/forum/profile.php", {{""}}}});
    EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), 0x80000801u);
    EXPECT_EQ(Text(0x80000801), u"Expected response from server was not received.");
}

TEST_F(CvWebTransferTest, LargeReplyArrivesWholeAndItsStartIsLogged) {
    // The length comes out exactly: 5 bytes of "<xml>", letters up to 99994 bytes, then 6 bytes of
    // "</xml>" make 100000. The letters cycle through the alphabet, so a piece lost or put in the
    // wrong place would show up in the comparison with the log.
    std::string body = "<xml>";
    for (int i = 0; body.size() < 100000 - 6; ++i)
        body += static_cast<char>('a' + i % 26);
    body += "</xml>";
    ASSERT_EQ(body.size(), 100000u);
    // The reply goes out in 7 pieces with no pause between them, so the client has to join several
    // pieces into one result.
    Forum().SetReplies({{"/forum/cvxml/getgroups.php", {Reply(body).Slow(7, 0)}}});
    std::u16string result;
    ASSERT_EQ(user_->ForumGetGroups(result), 0u);
    EXPECT_EQ(user_->Config().replyLength, 100000u);
    EXPECT_EQ(result.size(), 100000u);
    // The log keeps the reply's first 64 KiB, with a note of the cut.
    const std::string log = ReadFile(LogFolder() + "getgroups-curl.html");
    // The 65536 bytes include the note about the cut, so the note takes the place of some reply
    // bytes. That is why the next check compares only the first 65000 bytes and leaves the last
    // 536 for the note.
    EXPECT_EQ(log.size(), 65536u);
    EXPECT_EQ(log.compare(0, 65000, body, 0, 65000), 0);
    EXPECT_NE(log.find("[reply cut in this log after 65536 of 100000 bytes]"), std::string::npos);
}

// A server that stalls part way or trickles its page cannot hold a request: the low-speed limit ends the
// first, the total limit the second, each as a timed-out transport. Limits of a second or two keep the test
// short; the defaults are under 1 byte a second for 30 s and 600 s in all.
TEST_F(CvWebTransferTest, StalledAndTricklingServersTimeOut) {
    // The limits are static and outlive this test, so they are saved here and put back after the
    // loop. The checks in between are EXPECT, not ASSERT, so a failure still reaches the line that
    // restores them.
    const CCvWebApp::TransferTimeLimits defaults = CCvWebApp::GetTransferTimeLimits();
    EXPECT_EQ(defaults.lowSpeedBytes, 1u);
    EXPECT_EQ(defaults.lowSpeedSeconds, 30u);
    EXPECT_EQ(defaults.totalSeconds, 600u);
    const std::string page = "<xml>" + std::string(1000, 'a') + "</xml>";
    // The page is 5 + 1000 + 6 = 1011 bytes. In 100 pieces 0.2 s apart that is about 10 bytes a
    // piece, or 50 a second for 20 s: well above 1 byte a second, so only the 2 s total can end
    // it. The stalled case sets the total to 0, which leaves its ending to the low-speed limit of
    // one second.
    const struct {
        const char *name;
        Reply reply;
        CCvWebApp::TransferTimeLimits limits;
    } cases[] = {
        {"two pieces a minute apart", Reply(page).Slow(2, 60), {1, 1, 0}},
        {"a trickle of 50 bytes a second for 20 s", Reply(page).Slow(100, 0.2), {1, 30, 2}},
    };
    for (const auto &c : cases) {
        CCvWebApp::SetTransferTimeLimits(c.limits);
        Forum().SetReplies({{"/forum/profile.php", {c.reply}}});
        // Both limits give the same code, so the case name in the message is what tells which of
        // them failed.
        EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), 0x8000040au) << c.name;
    }
    CCvWebApp::SetTransferTimeLimits(defaults);
    EXPECT_EQ(Text(0x8000040a), u"Transport operation timed out");
}

TEST_F(CvWebTransferTest, HttpErrorStatusBodyStillReachesTheParser) {
    Forum().SetReplies({{"/forum/profile.php", {Reply("<error>CVBB nope</error>", 500)}}});
    // The code is the one for an unknown message, since "CVBB nope" is no known key. That 0x1f4
    // equals 500 in decimal is not the HTTP status showing through: the next test gets the same
    // code from a reply that sets no status.
    EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), 0x800001f4u);
}

TEST_F(CvWebTransferTest, UnknownErrorTextIsQuoted) {
    Forum().SetReplies({{"/forum/profile.php", {{"<p><error>Down for maintenance until noon</error></p>"}}}});
    EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), 0x800001f4u);
    // The text of this code is built from the reply: what stands between "<error>" and "</error>"
    // is quoted, without the surrounding "<p>". It therefore has to be read after the request that
    // produced it.
    EXPECT_EQ(Text(0x800001f4), u"Unknown error message \"Down for maintenance until noon\" embedded in HTML response");
}

TEST_F(CvWebTransferTest, UserNoticeBecomesTheMessageText) {
    Forum().SetReplies(
        {{"/forum/profile.php", {{"<CVERROR ERRORCODE=\"CVBB_USER_NOTICE\">Forum closed tonight</CVERROR>"}}}});
    // The element's content is kept as the text of 0x20000000. The second half of the test relies
    // on this capture: its reply says "Other", yet the text must still be the one stored here.
    EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), 0x20000000u);
    EXPECT_EQ(Text(0x20000000), u"Forum closed tonight");

    // The same key behind "<error>" gives the code without capturing anything new.
    Forum().SetReplies({{"/forum/profile.php", {{"<error><CVERROR ERRORCODE=\"CVBB_USER_NOTICE\">Other</CVERROR>"}}}});
    EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), 0x20000000u);
    EXPECT_EQ(Text(0x20000000), u"Forum closed tonight");
}

TEST_F(CvWebTransferTest, ServerKeyTableMapsEveryKey) {
    struct Row {
        const char *key;
        CVWEB_ERR_T code;
    };
    // Keys come in two shapes: closed builds an element ending in " />", open one ending in ">"
    // with room for text after it. For example, closed("CVBB_EMAIL_INVALID") gives <CVERROR
    // ERRORCODE="CVBB_EMAIL_INVALID" />.
    const auto closed = [](const char *name) { return std::string("<CVERROR ERRORCODE=\"") + name + "\" />"; };
    const auto open = [](const char *name) { return std::string("<CVERROR ERRORCODE=\"") + name + "\">"; };
    // The keys must match the server's spelling exactly, including the plain sentences and the
    // single "SMXML_" key among the "CVXML_" ones. Codes need not be unique: CVBB_LOGIN_REQUIRED
    // and "Session login required" both give 0x80000078.
    const std::vector<std::pair<std::string, CVWEB_ERR_T>> rows = {
        {"<CVGUI_CORVANE_ID_INVALID>", 0x8000007b},
        {"<CVGUI_PASSWORD_INVALID>", 0x80000034},
        {open("CVBB_USER_NOTICE"), 0x20000000},
        {closed("CVBB_CORVANE_ID_CREATED"), 0x8000003c},
        {closed("CVBB_EMAIL_INVALID"), 0x80000040},
        {closed("CVBB_EMAIL_DISALLOWED"), 0x8000003f},
        {closed("CVBB_EMAIL_ALREADY_TAKEN"), 0x8000003d},
        {closed("CVBB_EMAIL_OVERUSE"), 0x8000003e},
        {closed("CVBB_EMAIL_INCORRECT"), 0x80000041},
        {open("CVBB_NO_IDS_FOR_EMAIL"), 0x80000067},
        {closed("CVBB_PASSWORD_INCORRECT"), 0x80000033},
        {closed("CVBB_CORVANE_ID_ALREADY_TAKEN"), 0x8000002c},
        {closed("CVBB_CORVANE_ID_DOES_NOT_EXIST"), 0x80000029},
        {closed("CVBB_CORVANE_ID_ILLEGAL"), 0x8000002a},
        {closed("CVBB_CORVANE_ID_DISALLOWED"), 0x8000002b},
        {closed("CVBB_COMMUNITY_UNAVAILABLE"), 0x80000046},
        {closed("CVBB_CORVANE_ID_NOT_REGISTERED"), 0x80000028},
        {closed("CVBB_LOGIN_FAILED"), 0x80000065},
        {closed("CVBB_LOGIN_REQUIRED"), 0x80000078},
        {closed("CVBB_LOGIN_ATTEMPTS_EXCEEDED"), 0x8000000c},
        {closed("CVBB_NO_SUCH_CORVANE_ID"), 0x80000066},
        {closed("CVBB_PASSWORD_UNAVAILABLE"), 0x80000032},
        {closed("CVBB_FORUM_DOES_NOT_EXIST"), 0x80000047},
        {closed("CVBB_FORUM_LOCKED"), 0x80000048},
        {closed("CVBB_TOPIC_LOCKED"), 0x80000049},
        {closed("CVBB_POST_DOES_NOT_EXIST"), 0x8000004a},
        {closed("CVBB_SUBJECT_REQUIRED"), 0x8000004b},
        {closed("CVBB_DESCRIPTION_REQUIRED"), 0x8000004c},
        {closed("CVBB_FORUM_NO_POST_AUTH"), 0x8000004d},
        {closed("CVBB_FORUM_NO_REPLY_AUTH"), 0x8000004e},
        {closed("CVBB_FORUM_NO_STICKY_AUTH"), 0x8000004f},
        {closed("CVBB_UPLOAD_FAILED"), 0x80000800},
        {closed("CVBB_NO_POST_MODE_SPECIFIED"), 0x80000050},
        {closed("CVBB_CATEGORY_REQUIRED"), 0x80000051},
        {closed("CVBB_ATTACHMENT_TOO_BIG"), 0x80000052},
        {closed("CVBB_UPLOAD_QUOTA_REACHED"), 0x80000053},
        {closed("CVBB_COMPONENT_INSERT_FAILED"), 0x80000054},
        {closed("CVBB_POST_RATE_TOO_HIGH"), 0x80000055},
        {closed("CVBB_SEARCH_FAILED"), 0x8000006e},
        {closed("CVBB_SEARCH_INFO_INSERT_FAILED"), 0x8000006f},
        {"<CVXML_PREFIX_TOO_SHORT>", 0x8000007a},
        {"Session login required", 0x80000078},
        {"Corvane ID lookup failed", 0x80000079},
        {"<CVXML_ALREADY_PRESENT>", 0x800000c8},
        {"<CVXML_COMPONENT_NOT_FOUND>", 0x800000c9},
        {"<CVXML_FILE_NOT_FOUND>", 0x800000ca},
        {"<CVXML_OPEN_FAILED>", 0x800000cb},
        {"<CVXML_MKDIR_FAILED>", 0x800000cc},
        {"<CVXML_MOVE_FAILED>", 0x800000cd},
        {"<SMXML_CHECKSUM_MISMATCH>", 0x800000ce},
        {"<CVXML_TYPE_NOT_SUPPORTED>", 0x800000cf},
        {"<CVXML_NO_ENCRYPTION>", 0x800000d0},
        {"<CVXML_SELECT_FAILED>", 0x8000007c},
        {"<CVDS_M2G_NOT_FOUND>", 0x8000012c},
        {"<CVDS_M2G_ALREADY_EXISTS>", 0x8000012d},
        {"<CVDS_M2G_MKDIR_FAILED>", 0x8000012e},
        {"<CVDS_M2G_MOVE_FAILED>", 0x8000012f},
        {"<CVDS_M2G_DOWNLOAD_FAILED>", 0x80000130},
        {"<CVDS_M2G_SIGNATURE_REQUIRED>", 0x80000131},
        {"<CVDS_ALREADY_EXISTS>", 0x80000140},
        {"<CVDS_MKDIR_FAILED>", 0x80000141},
        {"<CVDS_MOVE_FAILED>", 0x80000142},
        {"<CVDS_ACCESS_DENIED>", 0x80000190},
    };
    // Guards against a row getting lost in an edit; adding or removing a row means changing this
    // number too.
    ASSERT_EQ(rows.size(), 63u);
    for (const auto &[key, code] : rows) {
        // Every key is found behind "<error>"; the error elements themselves also start one.
        Forum().SetReplies({{"/forum/profile.php", {{"<html><error>" + key + "</error></html>"}}}});
        EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), code) << key;
        // Only the CVERROR elements are also sent without "<error>" in front. Keys such as
        // "<CVXML_OPEN_FAILED>" are sent only behind it.
        if (key.starts_with("<CVERROR ")) {
            Forum().SetReplies({{"/forum/profile.php", {{"<html>" + key + "</html>"}}}});
            EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), code) << key;
        }
    }
}

// Each body differs from a known key in one respect: "CVXML_" where the table has "SMXML_", an
// error code that is not in the table, and a small "s" where the match is case-sensitive. The
// second also shows that a CVERROR element counts as an error even when its code is unknown.
TEST_F(CvWebTransferTest, NearMissesAreUnknownMessages) {
    for (const char *body : {"<error><CVXML_CHECKSUM_MISMATCH></error>", "<CVERROR ERRORCODE=\"CVBB_NOT_A_CODE\" />",
                             "<error>session login required</error>"}) {
        Forum().SetReplies({{"/forum/profile.php", {{body}}}});
        EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), 0x800001f4u) << body;
    }
}

// A plain TEST without the fixture: looking up these fixed texts takes neither a forum nor a
// request.
TEST(CvWebErrorTextTest, TextsOfCodes) {
    // Codes without a text get a fixed sentence instead of an empty string. 0x8000041c is such a
    // code and comes directly after 0x8000041b, which has a text. 18 is libcurl's
    // CURLE_PARTIAL_FILE, so a bare libcurl code can have a text as well.
    const std::vector<std::pair<CVWEB_ERR_T, std::u16string>> rows = {
        {0, u"Success"},
        {18, u"Partial file transfer."},
        {0x8000041c, u"CvWeb error has no string translation."},
        {0x8000000a, u"CvWeb error has no string translation."},
        {0xc0000001, u"CvWeb error has no string translation."},
        {0x80000064, u"Your account has been created. However, the Corvane community requires account activation. "
                     u"An activation key has been sent to the e-mail address you provided. Please check your e-mail "
                     u"for further information"},
        {0x8000002a, u"Sorry, but this Corvane ID contains an invalid character such as '."},
        {0x800000d0, u"No encryption support installed on server"},
        {0x80000190, u"Access is denied"},
        {0x8000040f, u"Transport aborted by callback"},
        {0x8000041b, u"Server gave no response"},
        {0x80000804, u"Not supported"},
    };
    for (const auto &[code, text] : rows)
        EXPECT_EQ(std::u16string(CvWebErrStr(code)), text) << std::hex << code;
}

TEST_F(CvWebTransferTest, RefusedConnectionIsATransportError) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // before TLS or HTTP begins.
    CCvWebApp::SetForumBaseUrl("https://127.0.0.1:1/forum/");
    EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), 0x80000406u);
}

// A request without secrets follows an https redirect on the same host and port, before login as after.
TEST_F(CvWebTransferTest, OrdinaryRequestFollowsSameHostHttpsRedirects) {
    const std::map<std::string, std::vector<Reply>> replies = {
        {"/forum/profile.php", {Reply("<p>moved</p>", 302).Location("/forum/target.php")}},
        {"/forum/target.php", {Reply("<success>")}}};
    Forum().SetReplies(replies);
    EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), 0u);
    auto requests = Forum().Requests();
    // Two requests are the original and the one followed hop; the success reply of the target page
    // then gives the result 0.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/forum/target.php");

    // Six hops in a row are one too many.
    Forum().ClearRequests();
    Forum().SetReplies({{"/forum/profile.php", {Reply("", 302).Location("/forum/profile.php")}}});
    EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), CVWEB_ERR_REDIRECT_REFUSED);
    // The page redirects to itself and its one reply serves every request. Six requests are the
    // original and five followed hops; the sixth redirect is refused without being requested.
    EXPECT_EQ(Forum().Requests().size(), 6u);
}

// Redirects to another port, plain or TLS, reach nothing: not for a request that carries a password or
// session id, and not for an ordinary one either.
TEST_F(CvWebTransferTest, RedirectsElsewhereAndRedirectsOfSecretsAreRefused) {
    // The Trusted mode matters because its certificate is accepted: a refusal there comes from the
    // redirect rule and not from a failed handshake.
    for (const auto mode : {FakeForum::Mode::Plain, FakeForum::Mode::Trusted}) {
        FakeForum other(mode);
        // Status 307 asks the client to repeat the request with the same method and body, so
        // following it would hand the posted fields to the other server. Base() ends in a slash,
        // so the paths are given without a leading one.
        const auto away = [&](const std::string &path) { return Reply("", 307).Location(other.Base() + path); };
        Forum().SetReplies({{"/forum/login.php", {away("forum/login.php")}}});
        EXPECT_EQ(user_->ForumLogin(), CVWEB_ERR_REDIRECT_REFUSED);
        // A refused login must leave no session id behind.
        EXPECT_EQ(user_->GetSID(), nullptr);

        // The session has to exist before login.php is set to redirect again, because a login
        // against the redirect is refused, as just shown. ForumLogout goes to login.php as well,
        // so that one entry serves to test it.
        LogIn();
        Forum().SetReplies({{"/forum/login.php", {away("forum/login.php")}},
                            {"/store/activate/gui_login.php", {away("store/activate/gui_login.php")}},
                            {"/forum/profile.php", {away("forum/profile.php")}}});
        EXPECT_EQ(user_->OsCommLogin(), CVWEB_ERR_REDIRECT_REFUSED);
        EXPECT_EQ(user_->ForumLogout(), CVWEB_ERR_REDIRECT_REFUSED);
        EXPECT_EQ(user_->ForumSendUsername(u"kim@example.org"), CVWEB_ERR_REDIRECT_REFUSED);
        // One check covers the login, the store login, the logout and the ordinary request made in
        // this mode.
        EXPECT_TRUE(other.Requests().empty());
        // The same-host redirect of a request with the session id is refused too: nothing is re-sent.
        Forum().ClearRequests();
        Forum().SetReplies({{"/forum/login.php", {Reply("", 307).Location("/forum/other.php")}}});
        EXPECT_EQ(user_->ForumLogout(), CVWEB_ERR_REDIRECT_REFUSED);
        // The single request is the logout itself; a second one would be the session id sent on to
        // other.php.
        EXPECT_EQ(Forum().Requests().size(), 1u);
        // The logouts above were refused, so the session is dropped by hand. Otherwise the GetSID
        // check at the start of the next mode could meet the old id.
        user_->ResetSession(CVWEB_SESSION_FORUM);
    }
}

// A gzip bomb: 256 KiB on the wire, 256 MiB decoded. The reply stops at the limit with its own error, and
// the reply log holds only its first 64 KiB.
TEST_F(CvWebTransferTest, OversizedRepliesEndWithTheirOwnErrorAndShortLogs) {
    const std::string bomb = Scratch() + "/bomb.gz";
    std::filesystem::create_directories(Scratch());
    // Python writes 256 blocks of 1 MiB at the highest compression level, so python3 must be
    // installed. ASSERT stops the test here if the file could not be made.
    ASSERT_EQ(RunProgram({"python3", "-c",
                          "import gzip,sys\n"
                          "with gzip.open(sys.argv[1],'wb',9) as f:\n"
                          "  block=b'A'*(1<<20)\n"
                          "  for i in range(256): f.write(block)\n",
                          bomb}),
              0);
    Forum().SetReplies({{"/forum/cvxml/getgroups.php", {Reply().File(bomb).Encoding("gzip")}}});
    std::u16string result;
    // The compressed file would fit easily within the 16 MiB set at the end of this test, so the
    // error shows that the limit counts decoded bytes.
    EXPECT_EQ(user_->ForumGetGroups(result), CVWEB_ERR_REPLY_TOO_LARGE);
    EXPECT_LE(user_->Config().replyLength, CCvWebApp::GetReplyLimit());
    const std::string log = ReadFile(LogFolder() + "getgroups-curl.html");
    EXPECT_LE(log.size(), 64u * 1024);
    EXPECT_NE(log.find("reply cut"), std::string::npos);

    // Within a lowered limit the same reply is whole.
    CCvWebApp::SetReplyLimit(100);
    // One byte over the limit of 100 is refused. The next reply has 5 + 89 + 6 = 100 bytes and
    // passes, so the limit itself is still allowed.
    Forum().SetReplies({{"/forum/cvxml/getgroups.php", {Reply(std::string(101, 'x'))}}});
    EXPECT_EQ(user_->ForumGetGroups(result), CVWEB_ERR_REPLY_TOO_LARGE);
    Forum().SetReplies({{"/forum/cvxml/getgroups.php", {Reply("<xml>" + std::string(89, 'x') + "</xml>")}}});
    EXPECT_EQ(user_->ForumGetGroups(result), 0u);
    // The limit is static like the time limits, and a leftover 100 would make later tests fail on
    // ordinary replies.
    CCvWebApp::SetReplyLimit(16u << 20);
}

TEST_F(CvWebTransferTest, ErrorStreamAndReplyLogsArePrivate) {
    Forum().SetReplies({{"/forum/profile.php", {{"<success>"}}}});
    // The request has to succeed first, since it is what writes the two files examined below.
    ASSERT_EQ(user_->ForumSendUsername(u"kim@example.org"), 0u);
    for (const char *name : {"error-curl.html", "senduser-curl.html"}) {
        struct stat info {};
        ASSERT_EQ(::stat((LogFolder() + name).c_str(), &info), 0) << name;
        // The mask drops the file type bits that st_mode also holds; what remains must be read and
        // write for the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

// A server whose certificate the test CA did not sign: the handshake fails and no request is made.
TEST_F(CvWebTransferTest, UntrustedServerCertificateIsRefused) {
    FakeForum rogue(FakeForum::Mode::Rogue);
    // The server is ready to answer with success, so a result of 0 would mean that its certificate
    // had been accepted.
    rogue.SetReplies({{"/forum/profile.php", {{"<success>"}}}});
    CCvWebApp::SetForumBaseUrl(rogue.Base() + "forum/");
    const CVWEB_ERR_T code = user_->ForumSendUsername(u"kim@example.org");
    EXPECT_EQ(code, 0x80000417u) << std::hex << code;
    EXPECT_TRUE(rogue.Requests().empty());
}

} // namespace

namespace {

// Restores CURL_CA_BUNDLE and clears the other certificate variables when a test ends.
struct CertificateEnvironment {
    // A failed ASSERT returns from the test early, and a destructor still runs then. The variables
    // belong to the whole process, and later tests need the test CA to reach the forum over https.
    ~CertificateEnvironment() {
        ::setenv("CURL_CA_BUNDLE", Certificates::Get().caFile.c_str(), 1);
        ::unsetenv("SSL_CERT_DIR");
        ::unsetenv("SSL_CERT_FILE");
    }
};

TEST_F(CvWebTransferTest, CertificateFolderOrFileFromTheEnvironment) {
    // Declared before any variable is changed, so every way out of the test restores them.
    CertificateEnvironment restore;
    const std::string folder = Scratch() + "/certs";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(Certificates::Get().caFile, folder + "/test-ca.pem");
    // OpenSSL finds a certificate in a folder by a file name made from the hash of its subject.
    // The rehash command creates those links; without them test-ca.pem would not be found.
    ASSERT_EQ(RunProgram({"openssl", "rehash", folder}), 0);
    Forum().SetReplies({{"/forum/cvds/post_cvds.php", {Reply("<cvds>ok<")}}});
    LogIn();
    // Set again after the login, so that the posts below meet this reply whatever the login left
    // in place.
    Forum().SetReplies({{"/forum/cvds/post_cvds.php", {Reply("<cvds>ok<")}}});

    ::unsetenv("CURL_CA_BUNDLE");
    ::setenv("SSL_CERT_DIR", folder.c_str(), 1);
    ::setenv("SSL_CERT_FILE", "/nonexistent.pem", 1);
    {
        // The object is created only after the variables are set, and each block uses a new one,
        // so its Config() reflects that block's environment.
        CCvWebMusic music;
        EXPECT_EQ(music.Config().caFolder, folder);
        // The folder wins when both variables are set. SSL_CERT_FILE names a file that does not
        // exist, so the successful post below also shows that it was not needed.
        EXPECT_EQ(music.Config().caBundle, "");
        EXPECT_EQ(music.PostCvds(std::u16string(u"x")), 0u);
    }
    ::unsetenv("SSL_CERT_DIR");
    ::setenv("SSL_CERT_FILE", Certificates::Get().caFile.c_str(), 1);
    {
        CCvWebMusic music;
        // With SSL_CERT_DIR gone, the file from SSL_CERT_FILE is used, and it alone is enough for
        // the post to succeed.
        EXPECT_EQ(music.Config().caBundle, Certificates::Get().caFile);
        EXPECT_EQ(music.PostCvds(std::u16string(u"x")), 0u);
    }
}

TEST_F(CvWebTransferTest, RequestsNeedTheUserObject) {
    // Removes the shared user object before the other two are created. Their requests must then
    // fail with 0xc0000001 before anything is sent, which the empty request list confirms.
    delete CCvWebUser::GetInstance();
    CCvWebMusic music;
    CCvWebXml xml;
    std::string text;
    EXPECT_EQ(music.PostCvds(std::u16string(u"x")), 0xc0000001u);
    EXPECT_EQ(xml.ListXmlString(text), 0xc0000001u);
    EXPECT_TRUE(Forum().Requests().empty());
}

} // namespace
