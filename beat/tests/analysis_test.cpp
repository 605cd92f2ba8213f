// The analyser end to end: MP3 files made with lame, decoded and analysed, pictures checked with identify.
#include "audio_fixtures.h"

#include "cvbeat/cvbeat.h"

#include <gmock/gmock.h>

#include <future>
#include <thread>

using namespace beattest;

namespace {

// What one run of Analyse brings back. The default error of -1 is none of the codes 0 to 7 that
// have a text of their own, so a Result nobody filled in cannot pass for success.
struct Result {
    CVBEAT_ERR_T error = -1;
    float bpm = 0;
    int64_t signature = 0;
    int32_t rows = 0;
    float timePerRow = 0;
};

// Runs one analysis from constructor to destructor. The UTF-16 strings are locals declared before
// beat, so the pointers handed to it stay valid for its whole life. beat is destroyed on return,
// and that is when a picture file is complete, so callers may look at the picture straight after
// the call.
Result Analyse(const fs::path &mp3, const fs::path *picture = nullptr, bool signatureOnly = false) {
    const std::u16string audio = U16(mp3);
    const std::u16string pic = picture != nullptr ? U16(*picture) : std::u16string();
    CCvBeat beat(audio.c_str(), picture != nullptr ? pic.c_str() : nullptr, signatureOnly);
    Result r;
    // A failed constructor ends the run here: decodeMp3 is not called and bpm, signature and rows
    // keep their zeros.
    if (beat.GetLastError() != CVBEAT_ERR_NONE) {
        r.error = beat.GetLastError();
        return r;
    }
    r.error = beat.decodeMp3();
    // The code returned by decodeMp3 and the one kept in the object must agree.
    EXPECT_EQ(r.error, beat.GetLastError());
    r.bpm = beat.GetBpm();
    r.signature = beat.GetSignature();
    r.rows = beat.GetRowCount();
    r.timePerRow = beat.GetTimePerRow();
    return r;
}

class BeatAnalysisTest : public ::testing::Test {
protected:
    // Encoding with lame is slow, so the five files are made once for the whole suite and the
    // tests only read them. The short track is 2 s, about 172 blocks of 512 samples, which is
    // below the 512 blocks that ComputeTempo needs to be exceeded.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        click44_ = EncodeMp3(ClickTrack(120, 60, 44100, 2), *dir_ / "click44.mp3");
        click48_ = EncodeMp3(ClickTrack(120, 60, 48000, 2), *dir_ / "click48.mp3");
        clickMono_ = EncodeMp3(ClickTrack(120, 60, 44100, 1), *dir_ / "clickmono.mp3");
        silent_ = EncodeMp3(Silence(10, 44100, 2), *dir_ / "silent.mp3");
        shortClick_ = EncodeMp3(ClickTrack(120, 2, 44100, 2), *dir_ / "short.mp3");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir *dir_;
    static fs::path click44_, click48_, clickMono_, silent_, shortClick_;
};

TempDir *BeatAnalysisTest::dir_ = nullptr;
fs::path BeatAnalysisTest::click44_, BeatAnalysisTest::click48_, BeatAnalysisTest::clickMono_,
    BeatAnalysisTest::silent_, BeatAnalysisTest::shortClick_;

TEST_F(BeatAnalysisTest, ErrorTextsCoverEveryCode) {
    const std::pair<CVBEAT_ERR_T, std::u16string> table[] = {
        {0, u"No Error"},
        {1, u"Open failed"},
        {2, u"Open input stream failed"},
        {3, u"Create pipe failed"},
        {4, u"Read pipe failed."},
        {5, u"Failed to create audio reader thread"},
        {6, u"Required stereo not present."},
        {7, u"Bad configuration."},
        {8, u"Unknown Error"},
        {-1, u"Unknown Error"},
    };
    for (const auto &[code, text] : table) {
        // The texts are compared exactly, including the full stop that some have and others lack.
        // Codes 8 and -1 stand for values outside the table on either side.
        EXPECT_EQ(std::u16string(CCvBeat::ErrorToStr(code)), text) << code;
    }
}

TEST_F(BeatAnalysisTest, MissingFilesGiveOpenFailed) {
    const std::u16string missing = U16(*dir_ / "missing.mp3");
    CCvBeat noAudio(missing.c_str(), nullptr, false);
    EXPECT_EQ(noAudio.GetLastError(), CVBEAT_ERR_OPEN);
    EXPECT_EQ(std::u16string(CCvBeat::ErrorToStr(noAudio.GetLastError())), u"Open failed");
    // Decoding after a failed open must report the same open error again, not a new one or
    // success.
    EXPECT_EQ(noAudio.decodeMp3(), CVBEAT_ERR_OPEN);

    // The audio opens but the picture cannot be created in a folder that does not exist.
    const std::u16string audio = U16(silent_);
    const std::u16string badPicture = U16(*dir_ / "no-such-folder" / "x.m2g");
    CCvBeat noPicture(audio.c_str(), badPicture.c_str(), false);
    EXPECT_EQ(noPicture.GetLastError(), CVBEAT_ERR_OPEN);
}

TEST_F(BeatAnalysisTest, ClickTrackGivesItsTempoAtEitherRate) {
    for (const fs::path &mp3 : {click44_, click48_, clickMono_}) {
        SCOPED_TRACE(mp3.filename().string());
        const Result r = Analyse(mp3);
        EXPECT_EQ(r.error, CVBEAT_ERR_NONE);
        // With about 5,168 blocks ComputeTempo groups 10 blocks per onset value, so neighbouring
        // spectrum elements lie 44,100 * 60 / (10 * 262,144), or about 1.01 BPM, apart. The result
        // falls on such a step and not on 120 exactly, hence the tolerance.
        EXPECT_NEAR(r.bpm, 120.0, 2.0);
        EXPECT_NE(r.signature, 0);
        // 60 s are about 5,168 blocks: 81 blocks a row, 64 rows of 81 * 512 / 44,100 s each.
        EXPECT_EQ(r.rows, 64);
        // This also holds the 48 kHz file to the 44.1 kHz block grid. Cut into blocks at its own
        // rate, 60 s would be 5,625 blocks and 88 a row, which still gives 64 rows but a longer
        // row time.
        EXPECT_NEAR(r.timePerRow, 81 * 512 / 44100.0, 1e-4);
    }
}

TEST_F(BeatAnalysisTest, SignatureIsRepeatableAndKnownEarlyInSignatureOnlyMode) {
    const Result first = Analyse(click44_);
    const Result second = Analyse(click44_);
    EXPECT_NE(first.signature, 0);
    EXPECT_EQ(first.signature, second.signature);
    // Exact equality of floats is intended: the same file must take the same arithmetic path on
    // every run.
    EXPECT_EQ(first.bpm, second.bpm);

    const fs::path picture = *dir_ / "sigonly.m2g";
    // In signature-only mode the signature must equal that of a full run, while tempo and rows
    // stay 0 and no picture appears, although a path for one is given.
    const Result quick = Analyse(click44_, &picture, true);
    EXPECT_EQ(quick.error, CVBEAT_ERR_NONE);
    EXPECT_EQ(quick.signature, first.signature);
    EXPECT_EQ(quick.bpm, 0.0f);
    EXPECT_EQ(quick.rows, 0);
    EXPECT_FALSE(fs::exists(picture));

    // Different recordings give different signatures.
    EXPECT_NE(Analyse(click48_).signature, first.signature);
    EXPECT_NE(Analyse(clickMono_).signature, first.signature);
}

// 10 s are about 861 blocks, enough for a tempo, so the BPM of 0 does not come from the length
// check. ComputeTempo skips a band whose maximum is 0. A signature of 0 stands for none, as no
// block here has sound.
TEST_F(BeatAnalysisTest, SilentFileHasNoSignature) {
    const Result r = Analyse(silent_);
    EXPECT_EQ(r.error, CVBEAT_ERR_NONE);
    EXPECT_EQ(r.signature, 0);
    EXPECT_EQ(r.bpm, 0.0f);
}

TEST_F(BeatAnalysisTest, BeatPictureIsABaselineRgbJpegOfTheLayout) {
    const fs::path picture = *dir_ / "click.m2g";
    const Result r = Analyse(click44_, &picture);
    // Without a successful analysis there may be no file for identify to read, so the test stops
    // here.
    ASSERT_EQ(r.error, CVBEAT_ERR_NONE);
    std::string info;
    ASSERT_EQ(
        RunTool({"identify", "-format", "%m %w %h %[colorspace] %[interlace] %[jpeg:colorspace]", picture.string()},
                &info),
        0);
    // 64 rows of 4 pixel rows; 81 blocks per row, one column each.
    EXPECT_THAT(info, ::testing::StartsWith("JPEG 81 256 sRGB None"));
}

TEST_F(BeatAnalysisTest, ShortFileLeavesAnEarlierPictureAlone) {
    // A folder of its own keeps the other tests' files out of the count at the end, which must
    // find exactly one entry.
    const fs::path folder = *dir_ / "earlier";
    fs::create_directory(folder);
    const fs::path picture = folder / "earlier.m2g";
    {
        // The inner scope closes the stream, so the text is on disk before the analysis starts.
        std::ofstream out(picture, std::ios::binary);
        out << "earlier picture";
    }
    const Result r = Analyse(shortClick_, &picture);
    EXPECT_EQ(r.error, CVBEAT_ERR_NONE);
    EXPECT_EQ(r.bpm, 0.0f);
    EXPECT_EQ(r.rows, 0);
    // The signature needs far less audio than the tempo. The four clicks are 1,323 samples each
    // and so touch at least three blocks apiece, which is more than the six blocks with sound it
    // waits for.
    EXPECT_NE(r.signature, 0);
    std::ifstream in(picture, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "earlier picture");
    // Nothing is left behind in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Guards against state shared between objects: two different files are analysed side by side, and
// each result must equal the one the file gave when analysed alone.
TEST_F(BeatAnalysisTest, TwoAnalysesAtOnceMatchTheirSingleRuns) {
    const Result alone44 = Analyse(click44_);
    const Result aloneMono = Analyse(clickMono_);
    for (int round = 0; round < 2; ++round) {
        // std::launch::async forces a thread of its own. With the default policy the call could be
        // deferred until get(), and the two analyses would then run one after the other.
        auto a = std::async(std::launch::async, [] { return Analyse(click44_); });
        auto b = std::async(std::launch::async, [] { return Analyse(clickMono_); });
        const Result r44 = a.get();
        const Result rMono = b.get();
        EXPECT_EQ(r44.signature, alone44.signature);
        EXPECT_EQ(r44.bpm, alone44.bpm);
        EXPECT_EQ(rMono.signature, aloneMono.signature);
        EXPECT_EQ(rMono.bpm, aloneMono.bpm);
    }
}

// Nobody reads the decoded audio here, so the destructor has to end the reader thread by itself. A
// thread that never ended would show as a hang and not as a failed check; twenty rounds give
// different timings a chance to occur.
TEST_F(BeatAnalysisTest, ObjectDestroyedWithoutDecodingEndsItsThread) {
    const std::u16string audio = U16(click44_);
    for (int i = 0; i < 20; ++i) {
        CCvBeat beat(audio.c_str(), nullptr, false);
        EXPECT_EQ(beat.GetLastError(), CVBEAT_ERR_NONE);
    }
}

// Covers a file with text in place of audio frames and one of zero length. Both must end normally
// with no signature and no tempo; the error code is left unchecked.
TEST_F(BeatAnalysisTest, NonAudioFilesAnalyseToNothing) {
    const fs::path text = *dir_ / "text.mp3";
    {
        std::ofstream out(text, std::ios::binary);
        for (int i = 0; i < 2000; ++i) {
            out << "not an audio file, line " << i << "\n";
        }
    }
    const fs::path empty = *dir_ / "empty.mp3";
    std::ofstream(empty).close();
    for (const fs::path &file : {text, empty}) {
        SCOPED_TRACE(file.filename().string());
        const Result r = Analyse(file);
        EXPECT_EQ(r.signature, 0);
        EXPECT_EQ(r.bpm, 0.0f);
    }
}

} // namespace
