// Music exchange: beat pictures and music data.
#include "fake_forum.h"

using namespace webtest;

namespace {

class CvWebMusicTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        LogIn("M-SID");
        // The signature is set once per test and has to turn up in the picture request and in the
        // uploads.
        music_.SetSignature("sig-0011");
    }
    CCvWebMusic music_;
};

TEST_F(CvWebMusicTest, BeatPictureIsWrittenByteForByte) {
    std::string jpeg = "\xff\xd8\xff\xe0";
    // 5000 bytes run through all 256 values more than nineteen times, zero and line ends included,
    // so any text conversion on the way would show.
    for (int i = 0; i < 5000; ++i)
        jpeg += static_cast<char>(i & 0xff);
    WriteFile(Scratch() + "/served.m2g", jpeg);
    Forum().SetReplies({{"/forum/cvds/get_m2g.php", {Reply().File(Scratch() + "/served.m2g")}}});
    const std::string target = Scratch() + "/song.m2g";
    ASSERT_EQ(music_.GetM2g(target.c_str()), 0u);
    EXPECT_EQ(ReadFile(target), jpeg);
    const auto request = Forum().Requests().back();
    EXPECT_EQ(request.Field("signature"), "sig-0011");
    EXPECT_EQ(request.Field("sid"), "M-SID");
}

TEST_F(CvWebMusicTest, MarkupRepliesNeverBecomeThePicture) {
    const std::string target = Scratch() + "/song.m2g";
    // An error text, a markup error and a page without any error code. The last gets the general
    // code, so markup is recognised even when it names no known error.
    const std::vector<std::pair<std::string, CVWEB_ERR_T>> cases = {
        {"<!DOCTYPE html><error><CVDS_M2G_NOT_FOUND></error>", 0x8000012c},
        {"<CVERROR ERRORCODE=\"CVBB_LOGIN_REQUIRED\" />", 0x80000078},
        {"<!DOCTYPE html><p>maintenance</p>", 0x80000802},
    };
    for (const auto &[body, code] : cases) {
        Forum().SetReplies({{"/forum/cvds/get_m2g.php", {Reply(body)}}});
        EXPECT_EQ(music_.GetM2g(target.c_str()), code) << body;
        // The target must not exist after any of the replies, not even as an empty file.
        EXPECT_FALSE(Exists(target));
    }
}

TEST_F(CvWebMusicTest, UploadsCarryFileOrTextAndSignature) {
    WriteFile(Scratch() + "/beat.m2g", "\xff\xd8 picture");
    Forum().SetReplies({{"/forum/cvds/post_m2g.php", {Reply("<m2g>stored</m2g>")}},
                        {"/forum/cvds/post_cvds.php", {Reply("<cvds>ok</cvds>")}}});
    ASSERT_EQ(music_.PostM2g((Scratch() + "/beat.m2g").c_str()), 0u);
    ASSERT_EQ(music_.PostCvds(std::u16string(u"tempo=120 & more")), 0u);

    const auto r = Forum().Requests();
    ASSERT_EQ(r.size(), 2u);
    // The session id is added as the last part, although the caller sets only the signature.
    EXPECT_EQ(r[0].PartNames(), (std::vector<std::string>{"upload", "signature", "sid"}));
    EXPECT_EQ(r[0].Part("upload")->value, "\xff\xd8 picture");
    // Only the last part of the path is sent, so the local folder doesn't reach the forum.
    EXPECT_EQ(r[0].Part("upload")->filename, "beat.m2g");
    EXPECT_EQ(r[0].Part("upload")->type, "application/octet-stream");
    EXPECT_EQ(r[0].Part("signature")->value, "sig-0011");
    // The text goes out as a part of its own, so its ampersand and equals sign need no form
    // encoding.
    EXPECT_EQ(r[1].Part("upload")->value, "tempo=120 & more");
    // Text has no file name, which sets this part apart from the file upload above.
    EXPECT_EQ(r[1].Part("upload")->filename, std::nullopt);
}

TEST_F(CvWebMusicTest, UploadReplies) {
    // An opening tag with nothing after it is no success, whereas "<m2g>stored</m2g>" in the test
    // before is accepted. A reply without the tag gets the same code, and a known error text its
    // own.
    const std::vector<std::pair<std::string, CVWEB_ERR_T>> cases = {
        {"<m2g>", 0x80000802},
        {"<p>none</p>", 0x80000802},
        {"<error><CVDS_M2G_ALREADY_EXISTS></error>", 0x8000012d},
    };
    WriteFile(Scratch() + "/beat.m2g", "x");
    for (const auto &[body, code] : cases) {
        Forum().SetReplies({{"/forum/cvds/post_m2g.php", {Reply(body)}}});
        EXPECT_EQ(music_.PostM2g((Scratch() + "/beat.m2g").c_str()), code) << body;
    }
    // A file that can't be read gets a different code from the reply cases above.
    EXPECT_EQ(music_.PostM2g((Scratch() + "/absent.m2g").c_str()), 0x80000408u);
}

// The music object takes the session id at its first use and holds on to it. After the second
// login the user has NEWER, but the upload still sends M-SID.
TEST_F(CvWebMusicTest, TheFirstSessionIdIsKept) {
    Forum().SetReplies({{"/forum/cvds/post_cvds.php", {Reply("<cvds>ok<")}}});
    ASSERT_EQ(music_.PostCvds(std::u16string(u"a")), 0u);
    LogIn("NEWER");
    // LogIn replaced the whole set of replies, so the upload page has to be set up again.
    Forum().SetReplies({{"/forum/cvds/post_cvds.php", {Reply("<cvds>ok<")}}});
    ASSERT_EQ(music_.PostCvds(std::u16string(u"b")), 0u);
    EXPECT_EQ(Forum().Requests().back().Part("sid")->value, "M-SID");
}

} // namespace
