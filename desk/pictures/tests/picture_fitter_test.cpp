// Fitting a loaded picture to the screen, copying it at full size, and the message of a failed load.
#include "pictures/picture_fitter.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvtest/gui.h"
#include "picture_fixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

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
