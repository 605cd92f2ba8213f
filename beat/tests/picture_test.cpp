// Beat picture layout, colours and the JPEG file, read back with ImageMagick.
#include "audio_fixtures.h"

#include "cvbeat/cvbeat.h"

#include <gmock/gmock.h>

using namespace beattest;

namespace {

// Band series whose value depends on the block through `value(band, block)`.
struct Series {
    std::vector<float> data[CVBEAT_BANDS];
    const float *columns[CVBEAT_BANDS];
    float maxima[CVBEAT_BANDS] = {};
    template <typename F> Series(int32_t n, F value) {
        for (int b = 0; b < CVBEAT_BANDS; ++b) {
            data[b].resize(n);
            for (int32_t j = 0; j < n; ++j) {
                data[b][j] = value(b, j);
                maxima[b] = std::max(maxima[b], data[b][j]);
            }
            columns[b] = data[b].data();
        }
    }
};

class BeatPictureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        audio_ = EncodeMp3(Silence(1, 44100, 2), *dir_ / "silent.mp3");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir *dir_;
    static fs::path audio_;
};

TempDir *BeatPictureTest::dir_ = nullptr;
fs::path BeatPictureTest::audio_;

TEST_F(BeatPictureTest, LayoutFollowsTheBlockCount) {
    struct Case {
        int32_t n, width, height, rows, blocksPerRow;
    };
    const Case cases[] = {
        {513, 9, 228, 57, 9},         {1000, 16, 252, 63, 16},
        {20000, 313, 256, 64, 313}, // p between H and 2H keeps one block per column
        {40000, 341, 256, 64, 625}, // p above 2H: H * 1.334 columns
        {100000, 341, 256, 64, 1563},
    };
    const std::u16string audio = U16(audio_);
    for (const Case &c : cases) {
        CCvBeat beat(audio.c_str(), nullptr, false);
        Series series(c.n, [](int, int32_t) { return 1.0f; });
        CVBEAT_PICTURE_T picture;
        beat.finish(c.n, picture, series.columns, series.maxima);
        EXPECT_EQ(picture.width, c.width) << c.n;
        EXPECT_EQ(picture.height, c.height) << c.n;
        EXPECT_EQ(beat.GetRowCount(), c.rows) << c.n;
        EXPECT_NEAR(beat.GetTimePerRow(), c.blocksPerRow * 512 / 44100.0, 1e-5) << c.n;
        EXPECT_EQ(picture.pixels.size(), static_cast<size_t>(c.width) * c.height * 3);
    }
}

TEST_F(BeatPictureTest, ColumnsCarryTheBandsAsColoursClampedTo255) {
    const std::u16string audio = U16(audio_);
    CCvBeat beat(audio.c_str(), nullptr, false);
    // Band b stands at (b + 1) / 9 of its maximum in every block but the first, which is at the maximum.
    const int32_t n = 513;
    Series series(n, [](int b, int32_t j) { return j == 0 ? 9.0f : static_cast<float>(b + 1); });
    CVBEAT_PICTURE_T picture;
    beat.finish(n, picture, series.columns, series.maxima);
    auto level = [](int b) { return std::min(255, static_cast<int>(355.0 * (b + 1) / 9)); };
    for (int32_t row = 0; row < beat.GetRowCount(); ++row) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t *sep = picture.Row(4 * row) + 3 * x;
            ASSERT_EQ(std::vector<int>(sep, sep + 3), (std::vector<int>{0, 145, 174})) << row << "," << x;
            for (int line = 0; line < 3; ++line) {
                const uint8_t *px = picture.Row(4 * row + 1 + line) + 3 * x;
                const bool loudest = row == 0 && x == 0;
                for (int c = 0; c < 3; ++c) {
                    const int band = line + 3 * c;
                    EXPECT_EQ(px[c], loudest ? 255 : level(band)) << row << "," << x << " band " << band;
                }
            }
        }
    }
}

TEST_F(BeatPictureTest, EveryRowSpansItsOwnBlocksWhenColumnsAverage) {
    const std::u16string audio = U16(audio_);
    CCvBeat beat(audio.c_str(), nullptr, false);
    // 39,900 blocks: 624 per row, the last row holding only 588 of them.
    const int32_t n = 39900;
    const int32_t p = 624;
    Series series(n, [](int, int32_t j) { return static_cast<float>(j / p + 1); });
    CVBEAT_PICTURE_T picture;
    beat.finish(n, picture, series.columns, series.maxima);
    ASSERT_EQ(picture.width, 341);
    ASSERT_EQ(beat.GetRowCount(), 64);
    for (int32_t row = 0; row < 63; ++row) {
        const int expected = std::min(255, static_cast<int>(355.0 * (row + 1) / 64));
        for (int32_t x = 0; x < picture.width; ++x) {
            ASSERT_EQ(picture.Row(4 * row + 1)[3 * x], expected) << row << "," << x;
        }
    }
    // The last row: columns over existing blocks are drawn, those past the end are black.
    const uint8_t *last = picture.Row(4 * 63 + 1);
    int drawn = 0;
    for (int32_t x = 0; x < picture.width; ++x) {
        drawn += last[3 * x] != 0;
    }
    EXPECT_EQ(last[0], 255);
    EXPECT_EQ(last[3 * (picture.width - 1)], 0);
    EXPECT_NEAR(drawn, 588.0 * 341 / 624, 1.0);
}

TEST_F(BeatPictureTest, JpegIsBaselineRgbOfThePictureSize) {
    const fs::path path = *dir_ / "n513.m2g";
    const std::u16string audio = U16(audio_);
    const std::u16string pic = U16(path);
    {
        CCvBeat beat(audio.c_str(), pic.c_str(), false);
        ASSERT_EQ(beat.GetLastError(), CVBEAT_ERR_NONE);
        // Bands 0-2 at level 0, 3-5 at 145 and 6-8 at 174 (the first block sets the maxima), so every
        // pixel row has the separator's colour and the decoded picture must be that colour throughout.
        const int targets[3] = {0, 145, 174};
        Series series(513, [&](int b, int32_t j) {
            return j == 0 ? 355.0f : static_cast<float>(targets[b / 3]) + 0.5f * (targets[b / 3] > 0);
        });
        CVBEAT_PICTURE_T picture;
        beat.finish(513, picture, series.columns, series.maxima);
        ASSERT_TRUE(beat.write_JPEG_file(99, picture));
        // Complete only once the object is gone.
        EXPECT_FALSE(fs::exists(path));
    }
    std::string info;
    ASSERT_EQ(RunTool({"identify", "-format", "%m %w %h %[colorspace] %[interlace] %Q", path.string()}, &info), 0);
    EXPECT_EQ(info, "JPEG 9 228 sRGB None 99");
    for (const char *spot : {"p{4,9}", "p{8,100}", "p{2,226}"}) {
        std::string colour;
        ASSERT_EQ(RunTool({"convert", path.string(), "-format",
                           std::string("%[fx:int(255*") + spot + ".r+0.5)] %[fx:int(255*" + spot +
                               ".g+0.5)] %[fx:int(255*" + spot + ".b+0.5)]",
                           "info:"},
                          &colour),
                  0);
        int r = -1, g = -1, b = -1;
        ASSERT_EQ(sscanf(colour.c_str(), "%d %d %d", &r, &g, &b), 3) << colour;
        EXPECT_NEAR(r, 0, 3) << spot;
        EXPECT_NEAR(g, 145, 3) << spot;
        EXPECT_NEAR(b, 174, 3) << spot;
    }
    // Baseline: a start-of-frame 0 marker and no progressive one.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);
    EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);
}

} // namespace
