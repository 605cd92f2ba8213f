// The preview's media player driven against the fake media window: playlists, scanning, muting and the
// missing file; and the animated picture's frames and pause state, from GIFs made by ImageMagick.
#include "pictures/media_player.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/media_fakes.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The factory and the message hook are static, shared by the whole process, so SetUp installs them
// before a test first plays and TearDown takes them out. The player is the last member and so is
// destroyed first, while the folder with its files still exists.
class MediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The player owns the fake; the test keeps only a raw pointer to drive it, valid as long
        // as the player holds on to it.
        CMediaPlayer::SetPlayerFactory([this](QWidget *) {
            auto fake = std::make_unique<cvgui::FakeMediaPlayer>();
            fake_ = fake.get();
            return fake;
        });
        // Answering IDOK at once keeps a message box from waiting for a user; the text is kept for
        // the tests to compare.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            messages_.emplace_back(text);
            return IDOK;
        });
        // Three bytes are enough, because the fake decodes nothing; the files only have to exist.
        for (const char *name : {"a.mp3", "b.mp3"})
            cvtest::WriteFile(dir_.path() / name, "ID3");
    }
    void TearDown() override {
        // Both lambdas capture this fixture, so neither may outlive it.
        CMediaPlayer::SetPlayerFactory({});
        cvgui::SetMessageBoxHook({});
    }
    std::u16string File(const char *name) const { return cvplat::Utf8ToUtf16((dir_.path() / name).string()); }

    cvtest::TempDir dir_{"cvplayer"};
    // Null until the player first asks the factory for its window.
    cvgui::FakeMediaPlayer *fake_ = nullptr;
    std::vector<std::u16string> messages_;
    CMediaPlayer player_;
};

TEST_F(MediaPlayerTest, PlaysThePlaylistThroughAndReopensAfterTheEnd) {
    player_.m_Playlist = {File("a.mp3"), File("b.mp3")};
    player_.SelectFirstInPlaylist();
    ASSERT_TRUE(player_.PlayFile());
    ASSERT_NE(fake_, nullptr);
    EXPECT_EQ(player_.GetState(), CMediaPlayer::kPlaying);
    ASSERT_EQ(fake_->opened.size(), 1u);

    fake_->EndOfMedia();
    ASSERT_EQ(fake_->opened.size(), 2u) << "the end of a starts b";
    EXPECT_EQ(fake_->opened.back().filename(), "b.mp3");
    EXPECT_EQ(fake_->Mode(), cvgui::MediaMode::Playing);

    fake_->EndOfMedia();
    EXPECT_FALSE(fake_->IsOpen()) << "the end of the last entry closes the device";
    EXPECT_EQ(player_.GetState(), CMediaPlayer::kClosed);
    // The flag makes the next PlayFile open the file anew, which raises the count of opened files
    // from 2 to 3.
    EXPECT_EQ(player_.m_bReopen, 1);

    ASSERT_TRUE(player_.PlayFile());
    EXPECT_TRUE(fake_->IsOpen()) << "the next play opens the file again";
    EXPECT_EQ(fake_->opened.size(), 3u);
}

TEST_F(MediaPlayerTest, ScanningDoublesOnceAndMutingRestoresTheVolume) {
    player_.SetFileName(File("a.mp3"));
    ASSERT_TRUE(player_.PlayFile());
    player_.ScanForward();
    // The second call must not double again: the speed stays at twice the normal one, not four
    // times.
    player_.ScanForward();
    EXPECT_EQ(fake_->Speed(), 2 * cvgui::IMediaPlayer::kNormalSpeed);
    EXPECT_EQ(player_.GetState(), CMediaPlayer::kPlaying | CMediaPlayer::kFast);
    ASSERT_TRUE(player_.PlayFile());
    EXPECT_EQ(fake_->Speed(), cvgui::IMediaPlayer::kNormalSpeed) << "playing again returns to the normal speed";
    EXPECT_EQ(player_.GetState(), CMediaPlayer::kPlaying);

    // Without reverse play the backward scan steps back by seeking.
    fake_->Seek(5000);
    // Starting from 5000 leaves room to step back; the check leaves the size of the step open.
    player_.ScanBackward();
    EXPECT_LT(fake_->Position(), 5000);
    EXPECT_EQ(fake_->Speed(), 2 * cvgui::IMediaPlayer::kNormalSpeed);

    fake_->SetVolume(600);
    player_.Mute();
    EXPECT_EQ(fake_->Volume(), 0);
    EXPECT_EQ(player_.GetMuteState(), CMediaPlayer::kMuted);
    player_.Unmute();
    EXPECT_EQ(fake_->Volume(), 600);
}

TEST_F(MediaPlayerTest, AMissingFileIsToldAndChangesNothing) {
    player_.SetFileName(File("a.mp3"));
    ASSERT_TRUE(player_.PlayFile());
    player_.Pause();
    // Taken after Pause, so the comparison below shows that the failed play neither resumes nor
    // closes the paused file.
    const int before = player_.GetState();
    // With the flag set, PlayFile has to open a file and cannot merely resume the paused one.
    player_.m_bReopen = 1;
    const std::u16string missing = File("gone.mp3");
    player_.SetFileName(missing);
    EXPECT_FALSE(player_.PlayFile());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], u"Failed to play the file " + missing + u".  The path does not exist.");
    EXPECT_EQ(player_.GetState(), before);
    // The one entry is a.mp3; the missing path never reached the media window.
    EXPECT_EQ(fake_->opened.size(), 1u);
}

TEST(ImageExTest, ReadsTheFramesAndPausesOnlyAnimations) {
    cvtest::TempDir dir("cvimageex");
    const auto animated = dir.path() / "tag.gif";
    const auto still = dir.path() / "still.gif";
    // ImageMagick counts the delay in hundredths of a second, so 20 is read back as 200
    // milliseconds for each of the three frames.
    ASSERT_EQ(
        cvtest::Run({"convert", "-delay", "20", "-size", "16x16", "xc:red", "xc:green", "xc:blue", animated.string()})
            .exitCode,
        0);
    ASSERT_EQ(cvtest::Run({"convert", "-size", "16x16", "xc:red", still.string()}).exitCode, 0);

    CM2GThread image(cvplat::Utf8ToUtf16(animated.string()), FALSE);
    EXPECT_EQ(image.GetFrameCount(), 3u);
    EXPECT_EQ(image.GetFrameDelays(), (std::vector<int>{200, 200, 200}));
    // The event is set while the animation runs and reset while it is paused.
    cvplat::Event *running = image.GetPauseEvent();
    ASSERT_NE(running, nullptr);
    image.SetPause(true);
    // Pausing is a state, not a toggle or a count: after two calls a single SetPause(false)
    // resumes.
    image.SetPause(true);
    EXPECT_TRUE(image.IsPaused());
    EXPECT_EQ(running->Wait(0), WAIT_TIMEOUT) << "paused: a frame thread would wait";
    image.SetPause(false);
    EXPECT_FALSE(image.IsPaused());
    EXPECT_EQ(running->Wait(0), WAIT_OBJECT_0);

    ImageEx single(cvplat::Utf8ToUtf16(still.string()), FALSE);
    EXPECT_EQ(single.GetFrameCount(), 1u);
    single.SetPause(true);
    EXPECT_FALSE(single.IsPaused()) << "one frame has no pause state";

    // A file that cannot be read gives an image without frames, on which SetPause has no effect.
    ImageEx missing(cvplat::Utf8ToUtf16((dir.path() / "none.gif").string()), FALSE);
    EXPECT_EQ(missing.GetFrameCount(), 0u);
    missing.SetPause(true);
    EXPECT_FALSE(missing.IsPaused());
}

} // namespace
