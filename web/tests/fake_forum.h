// The web tests' fixture over the fake forum (cvtest/fake_forum_server.h).
#pragma once

#include "cvtest/fake_forum_server.h"
#include "cvweb/cvweb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace webtest {

// Every web test: a temporary APPDATA, HOME and log root, the test CA trusted through CURL_CA_BUNDLE,
// the client's base addresses on the fake forum, and a user object for "kim".
class WebTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static FakeForum &Forum() { return *forum_; }
    std::string LogFolder() const { return home_->Path() + "/log/"; }
    std::string Scratch() const { return home_->Path() + "/scratch"; }
    // Logs the user in against canned replies (session id `sid`) and forgets the requests it made.
    void LogIn(const std::string &sid = "SID-ONE");
    static std::string LoginReply(const std::string &sid, int userId = 42,
                                  const std::string &email = "kim@example.org");
    CCvWebUser *user_ = nullptr;

private:
    static inline FakeForum *forum_ = nullptr;
    std::unique_ptr<TempFolder> home_;
};

} // namespace webtest
