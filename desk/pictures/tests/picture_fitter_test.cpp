// Fitting a loaded picture to the screen, copying it at full size, and the message of a failed load.
#include "pictures/picture_fitter.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvtest/gui.h"
#include "picture_fixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class PictureFitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            messages_.emplace_back(text);
            return IDOK;
        });
        fitter_.m_screenSize = SIZE{1280, 1024};
    }
    void TearDown() override { cvgui::SetMessageBoxHook({}); }

    cvtest::TempDir dir_{"cvfitter"};
    CPictureFitter fitter_;
    std::vector<std::u16string> messages_;
};

TEST_F(PictureFitterTest, FitsToTheScreenOrCopiesAtFullSize) {
    EXPECT_EQ(fitter_.GetSize().cx, 0);
    EXPECT_EQ(fitter_.GetSize().cy, 0);
    const auto path = dir_ / "wide.png";
    QImage wide(100, 50, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(QString::fromStdString(path.string())));
    const std::u16string file = cvplat::Utf8ToUtf16(path.string());

    ASSERT_TRUE(fitter_.LoadPicture(file, FALSE));
    EXPECT_EQ(fitter_.GetSize().cx, 1280);
    EXPECT_EQ(fitter_.GetSize().cy, 640);
    EXPECT_EQ(fitter_.GetSourceWidth(), 100);
    EXPECT_EQ(fitter_.m_bitmap->Image().format(), QImage::Format_RGB888);

    ASSERT_TRUE(fitter_.LoadPicture(file, TRUE));
    EXPECT_EQ(fitter_.GetSize().cx, 100);
    EXPECT_EQ(fitter_.GetSize().cy, 50);
    EXPECT_TRUE(messages_.empty());
}

// A large JPEG is decoded reduced, straight to the fitted size: the same picture as the whole decode fitted
// afterwards, with the file's size kept as the source's.
TEST_F(PictureFitterTest, ALargeJpegDecodedReducedIsTheFittedWholeDecode) {
    const auto path = dir_ / "large.jpg";
    ASSERT_TRUE(pictest::MakeQuarters(path, 1600, 1200, true));
    // A box a quarter of the picture's width or less: the decode is reduced fourfold.
    fitter_.m_screenSize = SIZE{320, 256};
    const std::u16string file = cvplat::Utf8ToUtf16(path.string());
    ASSERT_TRUE(fitter_.LoadPicture(file, FALSE));
    EXPECT_EQ(fitter_.GetSize().cx, 320);
    EXPECT_EQ(fitter_.GetSize().cy, 240);
    EXPECT_EQ(fitter_.m_sourceSize.cx, 1600);
    EXPECT_EQ(fitter_.m_sourceSize.cy, 1200);
    const QImage reduced = fitter_.m_bitmap->Image();
    EXPECT_EQ(reduced.format(), QImage::Format_RGB888);

    cvgui::Picture whole;
    ASSERT_TRUE(whole.Load(file));
    const QImage fitted = fitter_.FitToBox(whole, 320, 256)->Image();
    ASSERT_EQ(fitted.size(), reduced.size());
    double difference = 0;
    for (int y = 0; y < fitted.height(); y += 3)
        for (int x = 0; x < fitted.width(); x += 3) {
            const QColor a = fitted.pixelColor(x, y), b = reduced.pixelColor(x, y);
            difference = std::max<double>(difference, std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                                          std::abs(a.blue() - b.blue()));
        }
    EXPECT_LT(difference, 24) << "the largest difference of a pixel, summed over its channels";
}

TEST_F(PictureFitterTest, FailedLoadTellsUnlessItIsTheDefaultPreview) {
    const auto bad = dir_ / "bad.jpg";
    ASSERT_TRUE(cvtest::WriteFile(bad, "no picture"));
    // The default preview goes first: a message of its own would arrive before the other file's.
    EXPECT_TRUE(fitter_.LoadPicture(kDefaultPreviewPath, FALSE));
    EXPECT_FALSE(fitter_.LoadPicture(cvplat::Utf8ToUtf16(bad.string()), FALSE));
    EXPECT_EQ(fitter_.GetSize().cx, 0);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !messages_.empty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], u"Failed to load the file " + cvplat::Utf8ToUtf16(bad.string()));
}

// The picture a file rotation turns by, beside the turn that draws it upright.
TEST(Orientation, FileRotationAngles) {
    const int angles[] = {0, 0, 0, 180, 0, 0, 90, 0, 270, 0};
    for (int orientation = 0; orientation <= 9; ++orientation)
        EXPECT_EQ(cvgui::RotationAngleForOrientation(orientation), angles[orientation]) << orientation;
}

} // namespace
