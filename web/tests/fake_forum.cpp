/*
 * Gives each web test a fresh client against a fake forum that its suite shares. The suite set-up
 * starts the server once. Before each test, the set-up makes a temporary home, points the
 * environment, logs and base addresses at test locations, and drops old replies and requests. Only
 * then does it fetch the user object, which the tear-down deletes.
 */
#include "fake_forum.h"

#include "cvmarkup/memory.h"

#include <cstdlib>
#include <filesystem>

namespace webtest {

void WebTest::SetUpTestSuite() {
    Certificates::TrustTestCa();
    forum_ = new FakeForum();
}

void WebTest::TearDownTestSuite() {
    delete forum_;
    forum_ = nullptr;
}

void WebTest::SetUp() {
    home_ = std::make_unique<TempFolder>();
    ::setenv("APPDATA", home_->Path().c_str(), 1);
    ::setenv("HOME", home_->Path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME"); // the password key file then lands under the temporary HOME
    std::filesystem::create_directories(LogFolder());
    std::filesystem::create_directories(Scratch());
    CvMarkup_SetLogRoot(LogFolder().c_str());
    CCvWebApp::SetForumBaseUrl(Forum().Base() + "forum/");
    CCvWebApp::SetStoreBaseUrl(Forum().Base() + "store/");
    CCvWebApp::SetStorePlainBaseUrl(Forum().Base() + "plain/");
    Forum().SetReplies({});
    Forum().ClearRequests();
    user_ = CCvWebUser::GetInstance("machine-1");
    user_->SetUsername("kim");
    user_->SetPassword(std::string("p&ss=word"));
}

void WebTest::TearDown() {
    delete CCvWebUser::GetInstance();
}

std::string WebTest::LoginReply(const std::string &sid, int userId, const std::string &email) {
    return "<html><SID>" + sid + "</SID><email>" + email + "</email><user_id>" + std::to_string(userId) +
           "</user_id></html>";
}

// Replaces all replies set before, so call it before setting a test's own. A failed assertion
// leaves only this helper, not the calling test.
void WebTest::LogIn(const std::string &sid) {
    Forum().SetReplies({{"/forum/login.php", {{LoginReply(sid)}}}});
    ASSERT_EQ(user_->ForumLogin(), 0u);
    Forum().ClearRequests();
}

} // namespace webtest
