/*
 * Checks the Win32-style sound calls by looking at what they ask of the sound output. The fixture
 * installs a fake output that logs each request as text, such as "tone:1280:80", so a test can
 * compare the exact sequence without hearing anything. The last test does not use the fixture and
 * goes through the real output instead.
 */
#include "cvplatformgui/media_fakes.h"
#include "cvplatformgui/sound.h"

#include <cvtest/support.h>

#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

using cvgui::FakeSoundOutput;

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // The call hands back the output that was installed before; it is kept so that TearDown
        // can restore it.
        previous = cvgui::SetSoundOutput(&fake);
        ASSERT_EQ(
            cvtest::Run({"sox", "-n", "-r", "8000", "-c", "1", wave.string(), "synth", "0.2", "sine", "880"}).exitCode,
            0);
        ASSERT_TRUE(cvtest::WriteFile(notWave, "ID3 this is no wave file"));
    }
    // The fake is a member and dies with the fixture, so leaving it installed would give later
    // tests a dangling pointer.
    void TearDown() override { cvgui::SetSoundOutput(previous); }

    std::u16string U16(const std::filesystem::path &p) { return p.u16string(); }

    cvtest::TempDir dir{"cvsound"};
    // Members are initialised in declaration order, so dir must stay above the two paths built
    // from it.
    std::filesystem::path wave = dir / "click.wav";
    std::filesystem::path notWave = dir / "click.mp3";
    FakeSoundOutput fake;
    cvgui::ISoundOutput *previous = nullptr;
};

TEST_F(SoundTest, PlaySoundRoutesFilesAliasesAndPurges) {
    struct Case {
        const char *what;
        std::u16string sound;
        // Kept apart from the text because an empty string is still a non-null pointer.
        bool null;
        DWORD flags;
        BOOL result;
        std::vector<std::string> calls;
    };
    const std::string w = wave.string();
    // A playable file first stops the current sound, and SND_ASYNC decides between "wave:" and
    // "wave-wait:". A sound that cannot be played returns FALSE and falls back to "default",
    // unless SND_NODEFAULT keeps the log empty.
    const Case cases[] = {
        {"effect file, async", U16(wave), false, SND_FILENAME | SND_NODEFAULT | SND_ASYNC, TRUE, {"stop", "wave:" + w}},
        {"file, sync", U16(wave), false, SND_FILENAME, TRUE, {"stop", "wave-wait:" + w}},
        {"not a wave file, no default", U16(notWave), false, SND_FILENAME | SND_NODEFAULT | SND_ASYNC, FALSE, {}},
        {"not a wave file", U16(notWave), false, SND_FILENAME | SND_ASYNC, FALSE, {"default"}},
        {"missing file, no default", U16(dir / "gone.wav"), false, SND_FILENAME | SND_NODEFAULT, FALSE, {}},
        {"default beep alias", u"DefaultBeep", false, SND_ALIAS, TRUE, {"default"}},
        {"unknown alias", u"NoSuchSound", false, SND_ALIAS, FALSE, {"default"}},
        {"unknown alias, no default", u"NoSuchSound", false, SND_ALIAS | SND_NODEFAULT, FALSE, {}},
        {"purge", u"", true, SND_PURGE, TRUE, {"stop"}},
        {"null sound", u"", true, 0, TRUE, {"stop"}},
    };
    for (const auto &c : cases) {
        // The log grows across calls, so each case needs an empty one.
        fake.calls.clear();
        EXPECT_EQ(PlaySoundW(c.null ? nullptr : c.sound.c_str(), nullptr, c.flags), c.result) << c.what;
        EXPECT_EQ(fake.calls, c.calls) << c.what;
    }
}

TEST_F(SoundTest, BeepPlaysATone) {
    EXPECT_TRUE(Beep(1280, 80));
    EXPECT_TRUE(Beep(1024, 64));
    // Win32 accepts 37 to 32767 Hz; 20 and 40000 lie on either side, must fail, and must not reach
    // the output.
    EXPECT_FALSE(Beep(20, 64));
    EXPECT_FALSE(Beep(40000, 64));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"tone:1280:80", "tone:1024:64"}));
}

TEST_F(SoundTest, WaveDetectionReadsOnlyTheHeader) {
    EXPECT_TRUE(cvgui::IsWaveFile(wave));
    EXPECT_FALSE(cvgui::IsWaveFile(notWave));
    // The first four bytes match a wave file, but the header stops before the WAVE mark.
    ASSERT_TRUE(cvtest::WriteFile(dir / "short.wav", "RIFF"));
    EXPECT_FALSE(cvgui::IsWaveFile(dir / "short.wav"));
    EXPECT_FALSE(cvgui::IsWaveFile(dir / "missing.wav"));
}

TEST(SoundWithoutDevice, TheRealOutputAnswersWithoutHanging) {
    // Build machines have no audio device: the Qt output must still return, from any thread.
    cvtest::TempDir dir("cvsound");
    ASSERT_EQ(
        cvtest::Run({"sox", "-n", "-r", "8000", "-c", "1", (dir / "a.wav").string(), "synth", "0.1", "sine", "440"})
            .exitCode,
        0);
    const std::u16string path = (dir / "a.wav").u16string();
    EXPECT_TRUE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT));
    std::thread worker([&] { PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT); });
    // The join returns only if the call came back on a thread that runs no event loop.
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_PURGE));
    // The sound is loaded in the background; let that finish before the program ends.
    QTest::qWait(500);
}

} // namespace
