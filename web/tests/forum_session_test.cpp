// The user object: identity, forum and store sessions, and the account requests.
#include "fake_forum.h"

using namespace webtest;

namespace {

// Adds no login of its own: tests that need a session call LogIn, and the others start with just a
// name and a password.
class CvWebSessionTest : public WebTest {};

TEST_F(CvWebSessionTest, LoginSendsThePasswordExactlyKeepsAndSendsTheSessionAndLogoutClearsIt) {
    // Login and logout use the same page, so its two replies are used in turn: the first answers
    // the login, the second the logout.
    Forum().SetReplies({{"/forum/login.php", {Reply(LoginReply("S-123")), Reply("<success>")}},
                        {"/forum/cvxml/getgroups.php", {Reply("<xml>g</xml>")}}});
    ASSERT_EQ(user_->ForumLogin(), 0u);
    ASSERT_NE(user_->GetSID(), nullptr);
    EXPECT_STREQ(user_->GetSID(), "S-123");
    EXPECT_EQ(user_->GetUserId(), 42);
    std::string email;
    EXPECT_TRUE(user_->GetEmail(email));
    EXPECT_EQ(email, "kim@example.org");

    std::u16string groups;
    ASSERT_EQ(user_->ForumGetGroups(groups), 0u);
    ASSERT_EQ(user_->ForumLogout(), 0u);
    EXPECT_EQ(user_->GetSID(), nullptr);

    // Index 0 is the login, 1 the group list and 2 the logout.
    const auto requests = Forum().Requests();
    ASSERT_EQ(requests.size(), 3u);
    const RecordedRequest &login = requests[0];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.FieldNames(), (std::vector<std::string>{"login", "username", "password", "autologin", "redirect"}));
    EXPECT_EQ(login.Field("login"), "Login Gui");
    EXPECT_EQ(login.Field("username"), "kim");
    // The password holds both an ampersand and an equals sign, the two characters that structure a
    // form body. It arrives whole only if the client encodes it.
    EXPECT_EQ(login.Field("password"), "p&ss=word");
    EXPECT_EQ(login.Field("redirect"), "login_success.php");
    // The session travels in the body, never in the address.
    EXPECT_EQ(requests[1].Field("sid"), "S-123");
    EXPECT_EQ(requests[1].query, "");
    EXPECT_EQ(requests[2].Field("logout"), "true");
    EXPECT_EQ(requests[2].Field("sid"), "S-123");
    EXPECT_EQ(requests[2].query, "");
}

// The same three elements come in three different orders, so the reader has to look each one up by
// its tag and not by its position.
TEST_F(CvWebSessionTest, LoginReplyIsReadInAnyOrder) {
    const std::vector<std::string> replies = {
        "<user_id>7</user_id><email>a@b.c</email><SID>X1</SID>",
        "<email>a@b.c</email><SID>X1</SID><user_id>7</user_id>",
        "<SID>X1</SID><user_id>7</user_id><email>a@b.c</email>",
    };
    for (const std::string &reply : replies) {
        Forum().SetReplies({{"/forum/login.php", {Reply(reply)}}});
        EXPECT_EQ(user_->ForumLogin(), 0u) << reply;
        EXPECT_STREQ(user_->GetSID(), "X1");
        EXPECT_EQ(user_->GetUserId(), 7);
    }
}

TEST_F(CvWebSessionTest, IncompleteOrRefusedLoginForgetsTheOldSession) {
    LogIn("OLD");
    // A reply without a user id and one with user id 0 count as equally incomplete, even though
    // both hold a session id. The third is an outright refusal with its own code.
    const std::vector<std::pair<std::string, CVWEB_ERR_T>> cases = {
        {"<SID>N</SID><email>a@b.c</email>", 0x80000802},
        {"<SID>N</SID><email>a@b.c</email><user_id>0</user_id>", 0x80000802},
        {"<CVERROR ERRORCODE=\"CVBB_LOGIN_FAILED\" />", 0x80000065},
    };
    for (const auto &[reply, code] : cases) {
        Forum().SetReplies({{"/forum/login.php", {Reply(reply)}}});
        EXPECT_EQ(user_->ForumLogin(), code) << reply;
        // LogIn had set the id to 42, so 0 shows that a failed login clears it.
        EXPECT_EQ(user_->GetUserId(), 0);
        // GetSID may return null, which must not go into a std::string, hence the test first.
        // Either no session or a new one is accepted here, just not the old one.
        EXPECT_NE(user_->GetSID() ? std::string(user_->GetSID()) : "", "OLD");
    }
}

// Without a success mark in the reply the forum session may still be open, so the id is kept. The
// store logout further down behaves differently and drops its id in any case.
TEST_F(CvWebSessionTest, FailedLogoutKeepsTheSession) {
    LogIn("KEEP");
    Forum().SetReplies({{"/forum/login.php", {Reply("<html>nothing</html>")}}});
    EXPECT_EQ(user_->ForumLogout(), 0x80000802u);
    EXPECT_STREQ(user_->GetSID(), "KEEP");
}

TEST_F(CvWebSessionTest, LoginNeedsNameAndPassword) {
    // The password from SetUp is still there, so the missing name alone decides this result. The
    // name is then restored to test the password by itself.
    user_->SetUsername(nullptr);
    EXPECT_EQ(user_->ForumLogin(), 0x8000000au);
    user_->SetUsername("kim");
    user_->SetEncryptedPassword(nullptr);
    EXPECT_EQ(user_->ForumLogin(), 0x8000000bu);
    // Text that can't be unscrambled gives the same code as no password at all. It is found at
    // login, and before anything is sent.
    user_->SetEncryptedPassword("not a scrambled password");
    EXPECT_EQ(user_->ForumLogin(), 0x8000000bu);
    EXPECT_TRUE(Forum().Requests().empty());
}

TEST_F(CvWebSessionTest, UserNameLimitAndPasswordKeyedByName) {
    // The limit is 64 characters: 65 are refused and 64 accepted. A refused name also removes the
    // one set before, so "kim" from SetUp is gone afterwards.
    EXPECT_FALSE(user_->SetUsername(std::string(65, 'n').c_str()));
    std::string name;
    EXPECT_FALSE(user_->GetUsername(name));
    EXPECT_TRUE(user_->SetUsername(std::string(64, 'n').c_str()));
    EXPECT_TRUE(user_->GetUsername(name));
    EXPECT_EQ(name.size(), 64u);

    ASSERT_TRUE(user_->SetUsername("kim"));
    ASSERT_TRUE(user_->SetPassword(std::u16string(u"s\u00e9cret")));
    std::u16string wide;
    ASSERT_TRUE(user_->GetPassword(wide));
    EXPECT_EQ(wide, u"s\u00e9cret");
    std::string scrambled;
    ASSERT_TRUE(user_->GetEncryptedPassword(scrambled));
    // The accented letter is the two bytes c3 a9 in UTF-8. The literal is split after them because
    // the following "c" is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(scrambled.find("s\xc3\xa9"
                             "cret"),
              std::string::npos);

    // The stored password is tied to the name it was set under. After a change of name it can't be
    // read back, so set the name first and the password second.
    user_->SetUsername("kim2");
    std::string password;
    EXPECT_FALSE(user_->GetPassword(password));

    EXPECT_FALSE(user_->SetUsername(nullptr) && user_->SetPassword(std::string("x")));
}

TEST_F(CvWebSessionTest, KnownSessionsSendNothing) {
    LogIn("S");
    // LogIn already opened the forum session, so this succeeds without a request; the count of 1
    // below belongs to the store login alone.
    EXPECT_EQ(user_->StartSession(CVWEB_SESSION_FORUM), 0u);
    Forum().SetReplies({{"/store/activate/gui_login.php", {Reply("<SID>osCsid=77</SID>")}}});
    ASSERT_EQ(user_->StartSession(CVWEB_SESSION_STORE), 0u);
    EXPECT_STREQ(user_->GetOsCommSID(), "osCsid=77");
    ASSERT_EQ(Forum().Requests().size(), 1u);
    // The store login sends the user id that the forum login returned, 42 by default in
    // LoginReply, together with the password.
    EXPECT_EQ(Forum().Requests()[0].Field("user_id"), "42");
    EXPECT_EQ(Forum().Requests()[0].Field("password"), "p&ss=word");
    // The store session is known by now, so a second login returns success and the request count
    // stays at 1.
    EXPECT_EQ(user_->OsCommLogin(), 0u);
    EXPECT_EQ(Forum().Requests().size(), 1u);

    // The two sessions are independent: resetting the forum's leaves the store's in place.
    user_->ResetSession(CVWEB_SESSION_FORUM);
    EXPECT_EQ(user_->GetSID(), nullptr);
    EXPECT_STREQ(user_->GetOsCommSID(), "osCsid=77");
}

TEST_F(CvWebSessionTest, StoreLogoutForgetsTheStoreSessionWhateverTheReply) {
    LogIn();
    Forum().SetReplies({{"/store/activate/gui_login.php", {Reply("<SID>st</SID>")}},
                        {"/store/activate/gui_logout.php", {Reply("<html>odd</html>")}}});
    ASSERT_EQ(user_->OsCommLogin(), 0u);
    // The odd reply is reported as an error, yet the local id is dropped. The logout request
    // itself must still have carried that id.
    EXPECT_EQ(user_->OsCommLogout(), 0x80000802u);
    EXPECT_EQ(user_->GetOsCommSID(), nullptr);
    EXPECT_EQ(Forum().Requests().back().Field("sid"), "st");
}

TEST_F(CvWebSessionTest, ReplyLogHoldsNoPasswordOrSessionId) {
    // The password stands in running text and the session id occurs twice, once in its element and
    // once in a link, so clearing the element alone would not be enough.
    Forum().SetReplies({{"/forum/login.php",
                         {Reply("<p>hello kim, your password p&ss=word</p><SID>SECRET-SID</SID><email>k@x.y</email>"
                                "<user_id>3</user_id><a href=\"index.php?sid=SECRET-SID\">")}}});
    ASSERT_EQ(user_->ForumLogin(), 0u);
    const std::string log = ReadFile(LogFolder() + "login-curl.html");
    // Ordinary content and the SID tag itself must stay in the log; just the password and the id
    // are taken out.
    EXPECT_NE(log.find("<email>k@x.y</email>"), std::string::npos);
    EXPECT_EQ(log.find("p&ss=word"), std::string::npos);
    EXPECT_EQ(log.find("SECRET-SID"), std::string::npos);
    EXPECT_NE(log.find("<SID>"), std::string::npos);
}

TEST_F(CvWebSessionTest, AccountRequestBodies) {
    LogIn("S9");
    Forum().SetReplies({{"/forum/profile.php", {Reply("<success>")}},
                        {"/forum/resend_submit.php", {Reply("<success>")}},
                        {"/forum/ipport.php", {Reply("<success>")}}});
    ASSERT_EQ(user_->ForumChangePassword(u"old&1", u"new=2", u"k@x.y"), 0u);
    ASSERT_EQ(user_->ForumRegister(u"k@x.y"), 0u);
    ASSERT_EQ(user_->ForumSendPassword(u"k@x.y"), 0u);
    ASSERT_EQ(user_->ForumSendActivations(u"k@x.y"), 0u);

    const auto r = Forum().Requests();
    ASSERT_EQ(r.size(), 4u);
    // Names are compared as an ordered list, so adding, dropping or moving a field in the request
    // fails here.
    EXPECT_EQ(r[0].FieldNames(),
              (std::vector<std::string>{"username", "email", "cur_password", "new_password", "password_confirm", "mode",
                                        "agreed", "current_email", "user_id", "submit", "sid"}));
    EXPECT_EQ(r[0].Field("cur_password"), "old&1");
    EXPECT_EQ(r[0].Field("new_password"), "new=2");
    // The client fills in the confirmation itself by repeating the new password.
    EXPECT_EQ(r[0].Field("password_confirm"), "new=2");
    EXPECT_EQ(r[0].Field("current_email"), "k@x.y");
    EXPECT_EQ(r[0].Field("user_id"), "42");
    // Registration sends no session id, although the user is logged in at this point.
    EXPECT_EQ(r[1].FieldNames(), (std::vector<std::string>{"mode", "agreed", "confirm_id", "username", "new_password",
                                                           "password_confirm", "email", "submit"}));
    // ForumRegister takes only an address, so the password comes from the user object, where SetUp
    // stored it.
    EXPECT_EQ(r[1].Field("new_password"), "p&ss=word");
    // Here the mode travels in the address, while the change and register requests carry it in the
    // body.
    EXPECT_EQ(r[2].query, "mode=sendpassword");
    EXPECT_EQ(r[3].Field("resend_email"), "k@x.y");
    EXPECT_EQ(ReadFile(LogFolder() + "chgpasswd-curl.html"), "<success>");
}

// Registration needs the stored password, so without one it fails before any request goes out.
TEST_F(CvWebSessionTest, RegisterWithoutPasswordSendsNothing) {
    user_->SetEncryptedPassword(nullptr);
    EXPECT_EQ(user_->ForumRegister(u"k@x.y"), 0x8000000bu);
    EXPECT_TRUE(Forum().Requests().empty());
}

TEST_F(CvWebSessionTest, GroupListsReturnTheWholeXmlElement) {
    // The first reply has text on both sides, and only the element from its opening to its closing
    // tag is returned. The second never closes the element and is refused; the third maps to an
    // error code of its own.
    const std::vector<std::tuple<std::string, CVWEB_ERR_T, std::u16string>> cases = {
        {"junk<xml a='1'><g>one</g></xml>tail", 0, u"<xml a='1'><g>one</g></xml>"},
        {"junk<xml a='1'><g>one</g>", 0x80000802, u""},
        {"<error><CVXML_SELECT_FAILED></error>", 0x8000007c, u""},
    };
    for (const auto &[reply, code, text] : cases) {
        Forum().SetReplies({{"/forum/cvxml/getmembers.php", {Reply(reply)}}});
        // Filled beforehand so the failing cases prove that the result is cleared, not left as it
        // was.
        std::u16string result = u"stale";
        EXPECT_EQ(user_->ForumGetGroupMembers(u"team a&b", result), code) << reply;
        EXPECT_EQ(result, text);
    }
    EXPECT_EQ(Forum().Requests().back().Field("group_name"), "team a&b");
}

TEST_F(CvWebSessionTest, PortReportClearsTheLocalPortAfterAFailure) {
    // Points the client at a local port where no server is expected, so the request fails to
    // connect. SetUp restores the address for the next test.
    CCvWebApp::SetForumBaseUrl("https://127.0.0.1:1/forum/");
    EXPECT_NE(user_->ReportIpport(45123), 0u);
    // Port 45123 was handed in, but after the failure neither the port nor its range may stay in
    // the configuration.
    EXPECT_EQ(user_->Config().localPort, 0);
    EXPECT_EQ(user_->Config().localPortRange, 0);
}

} // namespace
