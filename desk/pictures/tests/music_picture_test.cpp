// The beat picture of a music file in a preview slot: a tone MP3 made by sox and lame, the cache below
// the music attractor's folder, the fake music service on loopback, the values read back by cvprobe.
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/tree_presentation.h"
#include "cvtest/fake_forum_server.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "metadata/file_compartments.h"
#include "picture_fixtures.h"
#include "pictures/music_picture.h"
#include "pictures/picture_view.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using webtest::Reply;

constexpr char kSignature[] = "0123abcd-42";
constexpr char kGetPath[] = "/forum/cvds/get_m2g.php";
constexpr char kLoginPath[] = "/forum/login.php";
constexpr char kNotFound[] = "<!DOCTYPE html><error><CVDS_M2G_NOT_FOUND></error>";

int FixedSignature(LPCWSTR, char *text) {
    std::strcpy(text, kSignature);
    return 0;
}

bool HaveTools(const std::vector<std::string> &names) {
    for (const std::string &name : names)
        if (!cvtest::HaveTool(name))
            return false;
    return true;
}

class MusicPicture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTools({"sox", "lame", "identify"}))
            GTEST_SKIP() << "sox, lame or ImageMagick missing";
        g_musicSignatureMaker = &FixedSignature;
        UseMusicFolder(sandbox_.Path() / "music");
        webtest::FakeForum &forum = webtest::SharedForum();
        CCvWebApp::SetForumBaseUrl(forum.Base() + "forum/");
        forum.SetReplies({});
        forum.ClearRequests();
        // The user has saved credentials but no session.
        user_ = CCvWebUser::GetInstance(doc_.m_szMachineId);
        user_->ResetSession(CVWEB_SESSION_FORUM);
        user_->SetUsername("kim");
        user_->SetPassword(std::string("secret"));
    }
    void TearDown() override {
        g_musicSignatureMaker = &MakeMusicSignature;
        if (user_) {
            user_->ResetSession(CVWEB_SESSION_FORUM);
            user_->SetUsername("");
            user_->SetEncryptedPassword("");
        }
    }

    // The folder of the music attractor, as the settings name it.
    void UseMusicFolder(const fs::path &folder) {
        const std::u16string text = cvplat::Utf8ToUtf16(folder.string());
        CvMarkup_Free(reinterpret_cast<void **>(&doc_.m_AttractorPaths[7]));
        auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), "attr"));
        std::copy(text.begin(), text.end(), copy);
        doc_.m_AttractorPaths[7] = copy;
        doc_.InitNamespaces(0);
        music_ = folder;
    }
    void LogIn() {
        webtest::SharedForum().SetReplies(
            {{kLoginPath, {Reply("<html><SID>S-1</SID><email>k@example.org</email><user_id>7</user_id></html>")}}});
        ASSERT_EQ(user_->ForumLogin(), CVWEB_OK);
        webtest::SharedForum().ClearRequests();
    }
    fs::path Tone(int seconds) {
        const fs::path mp3 = sandbox_.Path() / "tone.mp3";
        EXPECT_TRUE(pictest::MakeToneMp3(mp3, seconds));
        return mp3;
    }
    CPictureCtrl &Slot(const fs::path &file) {
        CPictureCtrl &slot = view_.m_slots[kSlot];
        slot.path = cvplat::Utf8ToUtf16(file.string());
        return slot;
    }
    int Make() { return view_.MakeMusicPicture(kSlot, &doc_, 1); }
    fs::path CachePath() const { return music_ / "m2g" / "01" / "23" / "ab" / "0123abcd-42.m2g"; }
    static std::vector<std::string> RequestPaths() {
        std::vector<std::string> paths;
        for (const webtest::RecordedRequest &r : webtest::SharedForum().Requests())
            paths.push_back(r.path);
        return paths;
    }
    static std::string Probe(const fs::path &file) {
        const cvtest::RunResult r = cvtest::Run({CVPROBE_PATH, file.string()});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.out;
    }

    static constexpr int kSlot = 3;
    desktest::Sandbox sandbox_;
    CCorvaneDoc doc_;
    CPictureView view_;
    CCvWebUser *user_ = nullptr;
    fs::path music_;
};

TEST_F(MusicPicture, AnalysedOnceThenReadFromTheCachedPicture) {
    LogIn();
    webtest::SharedForum().SetReplies({{kGetPath, {Reply(kNotFound)}}});
    CPictureCtrl &slot = Slot(Tone(8));
    ASSERT_EQ(Make(), 0);

    // The service was asked once, over the session it had, for the signature.
    const std::vector<webtest::RecordedRequest> asked = webtest::SharedForum().Requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].path, kGetPath);
    EXPECT_EQ(asked[0].Field("signature"), kSignature);
    EXPECT_EQ(asked[0].Field("sid"), "S-1");

    const fs::path cache = CachePath();
    ASSERT_TRUE(fs::is_regular_file(cache));
    EXPECT_EQ(slot.picturePath, cvplat::Utf8ToUtf16(cache.string()));
    EXPECT_EQ(slot.musicSignature, kSignature);
    EXPECT_FALSE(fs::exists(cache.string().substr(0, cache.string().size() - 1) + "md")) << "nothing was served";
    const std::string own = Probe(cache);
    EXPECT_NE(own.find("<cv:m2g_ppr>4</cv:m2g_ppr>"), std::string::npos) << own;
    EXPECT_NE(own.find("<cv:m2g_sig>0123abcd-42</cv:m2g_sig>"), std::string::npos) << own;
    EXPECT_NE(own.find("<cv:m2g_nrows>" + std::to_string(slot.pictureRows) + "</cv:m2g_nrows>"), std::string::npos)
        << own;
    // Every row of the analyser's picture is pixelsPerRow pixels high.
    EXPECT_EQ(slot.pixelsPerRow, 4);
    ASSERT_GT(slot.pictureRows, 0);
    EXPECT_GT(slot.secondsPerRow, 0.0f);
    EXPECT_EQ(cvtest::Run({"identify", "-format", "%h", cache.string()}).out, std::to_string(4 * slot.pictureRows));
    // The picture is in the slot, sharp, and plays at once.
    EXPECT_EQ(slot.musicPictureShown, 1);
    EXPECT_EQ(slot.picture.m_nearestNeighbour, 1);
    EXPECT_EQ(slot.eraseAll, 1);
    EXPECT_EQ(slot.fitToWindow, 1);
    EXPECT_GT(slot.GetPictureSize().cy, 0);
    EXPECT_FLOAT_EQ(slot.playRate, 0.97f);

    // Other values put into the cached picture's own compartment by cvprobe: a second call takes them as
    // they are, so the analyser did not run, and leaves the picture's bytes alone.
    const fs::path values = sandbox_.Path() / "values.xml";
    cvtest::WriteFile(values, "<cv:cvmd xmlns:cv='http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv'>\n"
                              "<cv:m2g_tpr>1.500000</cv:m2g_tpr><cv:m2g_ppr>4</cv:m2g_ppr><cv:m2g_nrows>36"
                              "</cv:m2g_nrows><cv:m2g_sig>0123abcd-42</cv:m2g_sig>\n</cv:cvmd>\n");
    ASSERT_EQ(cvtest::Run({CVPROBE_PATH, "-i", "-I", values.string(), cache.string()}).exitCode, 0);
    const std::string bytes = cvtest::ReadFile(cache);
    webtest::SharedForum().ClearRequests();
    slot.pictureRows = 0;
    slot.secondsPerRow = 0.0f;
    slot.playRate = 0.0f;
    ASSERT_EQ(Make(), 0);
    EXPECT_EQ(slot.pictureRows, 36);
    EXPECT_FLOAT_EQ(slot.secondsPerRow, 1.5f);
    EXPECT_EQ(slot.pixelsPerRow, 4);
    EXPECT_FLOAT_EQ(slot.playOffset, 3.0f) << "36 rows / 12";
    EXPECT_FLOAT_EQ(slot.playRate, 0.97f);
    EXPECT_EQ(slot.musicPictureShown, 1);
    EXPECT_TRUE(cvtest::ReadFile(cache) == bytes) << "the cached picture was written again";
    EXPECT_EQ(RequestPaths(), std::vector<std::string>{kGetPath});
}

TEST_F(MusicPicture, WithoutASessionNothingIsAskedAndTheAnalyserMakesThePicture) {
    webtest::SharedForum().SetReplies({{kLoginPath, {Reply("<html><SID>S-2</SID></html>")}}});
    CPictureCtrl &slot = Slot(Tone(8));
    ASSERT_EQ(Make(), 0);
    EXPECT_TRUE(RequestPaths().empty()) << "no login and no request without a session";
    EXPECT_EQ(user_->GetSID(), nullptr);
    EXPECT_TRUE(fs::is_regular_file(CachePath()));
    EXPECT_GT(slot.pictureRows, 0);
    EXPECT_EQ(slot.musicPictureShown, 1);
}

TEST_F(MusicPicture, FailuresLeaveTheSlotWithoutAPicture) {
    const fs::path tone = Tone(1);
    CPictureCtrl &slot = Slot(tone);

    // The signature's own code.
    g_musicSignatureMaker = [](LPCWSTR, char *) { return -4; };
    EXPECT_EQ(Make(), -4);
    EXPECT_TRUE(slot.picturePath.empty());
    g_musicSignatureMaker = &FixedSignature;

    // A second of music is too short for a picture: there is nothing to keep the values in.
    EXPECT_EQ(Make(), -13);
    EXPECT_FALSE(fs::exists(CachePath()));
    EXPECT_EQ(slot.musicPictureShown, 0);

    // A web error other than the expected ones is passed on before any analysis.
    LogIn();
    webtest::SharedForum().SetReplies({{kGetPath, {Reply("<!DOCTYPE html><p>maintenance</p>")}}});
    EXPECT_EQ(Make(), static_cast<int>(CVWEB_ERR_NO_RESULT));
    EXPECT_EQ(slot.musicPictureShown, 0);

    // A file where a cache folder should be: logged, with the folder that could not be made.
    fs::remove_all(music_ / "m2g");
    fs::create_directories(music_ / "m2g");
    cvtest::WriteFile(music_ / "m2g" / "01", "not a folder");
    EXPECT_EQ(Make(), -12);
    const std::string log = cvtest::ReadFile(sandbox_.LogFolder() / "corvanelog.txt");
    EXPECT_NE(log.find("M2G tree failed to create folder " + (music_ / "m2g" / "01" / "23").string()),
              std::string::npos)
        << log;

    // Without a folder for the attractor the cache is not put at the root of the file system.
    CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(7);
    char16_t *folder = attractor->folder_path;
    attractor->folder_path = nullptr;
    const int unplaced = Make();
    attractor->folder_path = folder;
    EXPECT_EQ(unplaced, -12);
    EXPECT_NE(cvtest::ReadFile(sandbox_.LogFolder() / "corvanelog.txt").find("M2G tree failed to create folder /m2g"),
              std::string::npos);

    // A cache path longer than 259 bytes is refused before any folder is made.
    const fs::path deep = sandbox_.Path() / std::string(120, 'a') / std::string(120, 'b');
    UseMusicFolder(deep);
    EXPECT_EQ(Make(), -77);
    EXPECT_FALSE(fs::exists(deep / "m2g"));
}

TEST_F(MusicPicture, ParseErrorsOfTheCachedValuesAreListedOnTheGuiThread) {
    // A cached picture whose own compartment the reader cannot follow.
    const fs::path cache = CachePath();
    fs::create_directories(cache.parent_path());
    ASSERT_EQ(cvtest::Run({"convert", "-size", "8x12", "xc:blue", "jpg:" + cache.string()}).exitCode, 0);
    const fs::path values = sandbox_.Path() / "values.xml";
    cvtest::WriteFile(values, "<cv:cvmd xmlns:cv='http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv'>\n"
                              "<cv:m2g_ppr>4</cv:m2g_ppr><cv:m2g_nrows>3</cv:m2g_tpr>\n</cv:cvmd>\n");
    ASSERT_EQ(cvtest::Run({CVPROBE_PATH, "-i", "-I", values.string(), cache.string()}).exitCode, 0);

    // On the read-ahead's own thread: no dialog may open there, and it does not wait for one.
    CPictureCtrl &slot = Slot(Tone(1));
    int result = 1;
    std::thread reader([&] { result = Make(); });
    reader.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(slot.musicPictureShown, 1);

    // The GUI thread shows the error list once its event loop runs.
    QString shown;
    QTimer closer;
    closer.callOnTimeout([&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *text = modal->findChild<QPlainTextEdit *>())
                shown = text->toPlainText();
            QTest::keyClick(modal, Qt::Key_Return);
        }
    });
    closer.start(10);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return !shown.isEmpty() && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(shown.contains(QStringLiteral("unmatched end tag"))) << shown.toStdString();
    const std::string log = cvtest::ReadFile(sandbox_.LogFolder() / "corvanelog.txt");
    EXPECT_NE(log.find("unmatched end tag"), std::string::npos) << log;
}

} // namespace
