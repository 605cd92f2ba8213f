// Reading a picture while another program of ours holds the file, and the stand-in for files that do not
// read.
#include "pictures/pic_data_reader.h"

#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "picture_fixtures.h"

#include <gtest/gtest.h>

namespace {

struct ReadCase {
    const char *name;
    const char *content; // null: a JPEG of 64 x 48
    int busyOpens;
    bool exists;
    BOOL loaded;
    int attempts;
    int pauses;
};

class PicDataReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PicDataReaderTest, AttemptsPausesAndResult) {
    if (!cvtest::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    const ReadCase &c = GetParam();
    cvtest::TempDir dir("cvreader");
    const auto path = dir / "x.jpg";
    if (c.exists) {
        ASSERT_TRUE(c.content ? cvtest::WriteFile(path, c.content) : pictest::MakeQuarters(path, 64, 48));
    }
    if (c.busyOpens)
        cvplat::FileGate::SimulateInUse(path, c.busyOpens, ERROR_SHARING_VIOLATION);
    pictest::CountingClock clock;
    CPicDataReader reader;
    EXPECT_EQ(reader.Read(cvplat::Utf8ToUtf16(path.string())), c.loaded);
    cvplat::FileGate::SimulateInUse(path, 0, 0);
    EXPECT_EQ(reader.m_attempts, c.attempts);
    EXPECT_EQ(clock.count.load(), c.pauses);
    for (auto pause : clock.pauses)
        EXPECT_EQ(pause, std::chrono::milliseconds(1000));
    const auto bitmap = reader.GetBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetWidth(), c.loaded ? 64 : 200);
    EXPECT_EQ(bitmap->GetHeight(), c.loaded ? 48 : 150);
    if (!c.loaded) {
        std::filesystem::create_directories(CVDESK_ARTEFACT_DIR);
        bitmap->SavePng(cvplat::Utf8ToUtf16(CVDESK_ARTEFACT_DIR "/no_picture.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PicDataReaderTest,
                         ::testing::Values(ReadCase{"BusyForThreeOpens", nullptr, 3, true, TRUE, 4, 3},
                                           ReadCase{"FreeAtOnce", nullptr, 0, true, TRUE, 1, 0},
                                           // Never free: nine attempts, no pause after the last.
                                           ReadCase{"BusyThroughout", nullptr, 20, true, FALSE, 9, 8},
                                           ReadCase{"TextNamedJpeg", "not a picture\n", 0, true, FALSE, 9, 0},
                                           ReadCase{"Missing", nullptr, 0, false, FALSE, 1, 0}),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST(PicDataReader, ScaledDecodeKeepsTheFileSize) {
    if (!cvtest::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    cvtest::TempDir dir("cvreader");
    const auto path = dir / "big.jpg";
    ASSERT_TRUE(pictest::MakeQuarters(path, 1600, 1200));
    CPicDataReader reader;
    reader.SetDecodeSize(184, 184);
    ASSERT_TRUE(reader.Read(cvplat::Utf8ToUtf16(path.string())));
    EXPECT_EQ(reader.m_sourceSize.cx, 1600);
    EXPECT_EQ(reader.m_sourceSize.cy, 1200);
    const auto first = reader.GetBitmap();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetWidth(), 184);
    EXPECT_EQ(first->GetHeight(), 184);
    // Upper left red, lower right blue: decoded the right way round.
    EXPECT_GT(qRed(first->Image().pixel(20, 20)), 200);
    EXPECT_GT(qBlue(first->Image().pixel(160, 160)), 200);
}

} // namespace
