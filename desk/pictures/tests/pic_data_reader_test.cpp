// Reading a picture while another program of ours holds the file, and the stand-in for files that do not
// read.
#include "pictures/pic_data_reader.h"

#include "pictures/embedded_preview.h"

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

// A picture with a camera's preview of the given size and colour stored in its EXIF data.
bool AddPreview(const std::filesystem::path &path, const std::string &size, const char *colour) {
    const auto preview = path.parent_path() / "preview.jpg";
    return cvtest::Run({"convert", "-size", size, std::string("xc:") + colour, preview.string()}).exitCode == 0 &&
           cvtest::Run({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + preview.string(), path.string()})
                   .exitCode == 0;
}

// The main picture's frame header made to claim width x height; its scan data stays that of the small one.
bool ClaimSize(const std::filesystem::path &path, int width, int height) {
    return cvtest::RunPython(R"(
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
sof = data.rindex(b'\xff\xc0')
data[sof + 5:sof + 9] = struct.pack('>HH', int(sys.argv[3]), int(sys.argv[2]))
open(sys.argv[1], 'wb').write(data)
)",
                             {path.string(), std::to_string(width), std::to_string(height)})
               .exitCode == 0;
}

struct PreviewCase {
    const char *name;
    const char *previewSize;     // null: no preview
    int claimWidth, claimHeight; // 0: the picture's own 1600 x 1200
    BOOL loaded;
    bool fromPreview;
};

class PicDataReaderPreviewTest : public ::testing::TestWithParam<PreviewCase> {};

// The thumbnail reader takes a camera's preview when it is large enough and of the picture's shape, and
// decodes no picture larger than the limit: such a picture shows its preview, whatever its size, or none.
TEST_P(PicDataReaderPreviewTest, PreviewOrDecode) {
    for (const char *tool : {"convert", "exiftool", "python3"})
        if (!cvtest::HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    const PreviewCase &c = GetParam();
    cvtest::TempDir dir("cvpreview");
    const auto path = dir / "camera.jpg";
    ASSERT_TRUE(pictest::MakeQuarters(path, 1600, 1200));
    if (c.previewSize) {
        ASSERT_TRUE(AddPreview(path, c.previewSize, "lime"));
    }
    if (c.claimWidth) {
        ASSERT_TRUE(ClaimSize(path, c.claimWidth, c.claimHeight));
    }
    CPicDataReader reader;
    reader.SetDecodeSize(184, 184);
    EXPECT_EQ(reader.Read(cvplat::Utf8ToUtf16(path.string())), c.loaded);
    if (!c.loaded) {
        EXPECT_EQ(reader.m_attempts, 1) << "a picture too large is not tried again";
        return;
    }
    EXPECT_EQ(reader.m_sourceSize.cx, c.claimWidth ? c.claimWidth : 1600);
    EXPECT_EQ(reader.m_sourceSize.cy, c.claimHeight ? c.claimHeight : 1200);
    const auto bitmap = reader.GetBitmap();
    ASSERT_TRUE(bitmap);
    // The preview is all green; the picture's upper left quarter red.
    const QRgb corner = bitmap->Image().pixel(2, 2);
    EXPECT_EQ(qGreen(corner) > 200 && qRed(corner) < 60, c.fromPreview)
        << qRed(corner) << "," << qGreen(corner) << "," << qBlue(corner);
}

INSTANTIATE_TEST_SUITE_P(Files, PicDataReaderPreviewTest,
                         ::testing::Values(PreviewCase{"LargePreview", "400x300", 0, 0, TRUE, true},
                                           PreviewCase{"PreviewBelowTheCell", "160x120", 0, 0, TRUE, false},
                                           PreviewCase{"LetterboxedPreview", "400x200", 0, 0, TRUE, false},
                                           PreviewCase{"TooLargeWithSmallPreview", "160x120", 16000, 16000, TRUE, true},
                                           PreviewCase{"TooLargeWithoutPreview", nullptr, 16000, 16000, FALSE, false},
                                           // Just within the limit: decoded, at a reduced scale.
                                           PreviewCase{"AtTheLimit", nullptr, 16000, 15625, TRUE, false}),
                         [](const ::testing::TestParamInfo<PreviewCase> &info) {
                             return std::string(info.param.name);
                         });

// The preview is found only where the file's structure says, and a damaged structure yields none.
TEST(EmbeddedPreview, DamagedStructuresYieldNothing) {
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    auto tiff = [](std::uint32_t first, std::uint32_t next) {
        std::vector<std::uint8_t> t = {'I', 'I', 42, 0};
        for (std::uint32_t v : {first})
            for (int i = 0; i < 4; ++i)
                t.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        // One directory at 8 with no entries, then the link to the next.
        t.push_back(0);
        t.push_back(0);
        for (int i = 0; i < 4; ++i)
            t.push_back(static_cast<std::uint8_t>(next >> (8 * i)));
        return t;
    };
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"a JPEG without EXIF", jpeg},
        {"a directory that links to itself", tiff(8, 8)},
        {"a link past the end", tiff(8, 0xFFFFFFF0u)},
        {"a first directory past the end", tiff(0xFFFFFFF0u, 0)},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(FindEmbeddedPreview(c.bytes.data(), c.bytes.size()).empty()) << c.name;
    EXPECT_TRUE(FindEmbeddedPreview(nullptr, 10).empty());
}

} // namespace
