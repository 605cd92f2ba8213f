// The sound-effects thread on a recording sound output: each effect cuts off the one before, a request
// without a path does nothing, a file that is no wave plays nothing, and the requester never plays itself.
#include "pictures/sound_effects_thread.h"

#include "sound_recorder.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class SoundEffects : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        for (const char *name : {"a.wav", "b.wav"})
            ASSERT_EQ(cvtest::Run({"sox", "-n", "-r", "8000", "-c", "1", (dir_ / name).string(), "synth", "0.05",
                                   "sine", "660"})
                          .exitCode,
                      0);
        ASSERT_TRUE(cvtest::WriteFile(dir_ / "c.wav", "ID3 no wave inside"));
        ASSERT_TRUE(thread_.CreateThread());
    }
    void TearDown() override {
        thread_.PostThreadMessage(CSoundEffectsThread::kStopMessage, 0, 0);
        thread_.Join();
    }
    std::u16string Path(const char *name) { return (dir_ / name).u16string(); }
    bool Played() {
        return cvtest::SpinUntil([&] { return thread_.IsIdle(); });
    }

    cvtest::TempDir dir_{"cvsounds"};
    desktest::SoundRecorder sound_;
    CSoundEffectsThread thread_;
};

TEST_F(SoundEffects, EachEffectStopsTheOneBeforeOnTheThreadEvenWhenItCannotPlay) {
    for (const char *name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(thread_.Play(Path(name)));
    ASSERT_TRUE(Played());
    const std::string a = (dir_ / "a.wav").string(), b = (dir_ / "b.wav").string();
    // PlaySoundW stops what sounds before a wave of its own; the thread's stop also comes before a file
    // that cannot play, so the last of a burst is the only sound left, or none.
    EXPECT_EQ(sound_.What(),
              (std::vector<std::string>{"stop", "stop", "wave:" + a, "stop", "stop", "wave:" + b, "stop"}));
    for (const desktest::SoundRecorder::Call &call : sound_.Calls())
        EXPECT_EQ(call.thread, thread_.ThreadId()) << call.what;
}

TEST_F(SoundEffects, ARequestWithoutAPathDoesNothingAndTheStopRequestEndsTheThread) {
    ASSERT_TRUE(thread_.PostThreadMessage(CSoundEffectsThread::kPlayMessage, 0, 0));
    ASSERT_TRUE(thread_.Play(Path("a.wav")));
    ASSERT_TRUE(Played());
    EXPECT_EQ(sound_.What(), (std::vector<std::string>{"stop", "stop", "wave:" + (dir_ / "a.wav").string()}));
    thread_.PostThreadMessage(CSoundEffectsThread::kStopMessage, 0, 0);
    EXPECT_EQ(thread_.Join(), 0);
    EXPECT_EQ(sound_.What().back(), "stop");
    EXPECT_FALSE(thread_.Play(Path("b.wav"))) << "the thread has ended";
}

} // namespace
