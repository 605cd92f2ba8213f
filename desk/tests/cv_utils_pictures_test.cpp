// Resized picture copies: sizes, quality and format as ImageMagick reads them back, the crop to sizes in
// multiples of 8, and the sources that are refused.
#include "shell/cv_utils.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/drawing.h"
#include "cvtest/support.h"

#include <QImageWriter>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class CvUtilsPictures : public ::testing::Test {
protected:
    // Makes a picture with ImageMagick: `recipe` is what follows "convert -size WxH".
    fs::path Make(const char *name, const char *size, std::vector<std::string> recipe) {
        const fs::path path = dir / name;
        std::vector<std::string> argv{"convert", "-size", size};
        argv.insert(argv.end(), recipe.begin(), recipe.end());
        argv.push_back(path.string());
        EXPECT_EQ(cvtest::Run(argv).exitCode, 0) << name;
        return path;
    }
    static std::string Identify(const fs::path &path) {
        return cvtest::Run({"identify", "-format", "%m %w %h %Q", path.string()}).out;
    }
    static int Save(const fs::path &from, const fs::path &to, int maxHeight, int maxWidth, int quality) {
        return SavePictureAs(U(from).c_str(), U(to).c_str(), maxHeight, maxWidth, quality);
    }
    static std::u16string U(const fs::path &p) { return cvplat::Utf8ToUtf16(p.string()); }

    cvtest::TempDir dir{"cvdesk_pictures"};
};

} // namespace

TEST_F(CvUtilsPictures, CopiesFitTheBoxInTheSourcesFormat) {
    const fs::path camera = Make("camera.jpg", "4000x3000", {"gradient:red-blue"});
    EXPECT_EQ(Save(camera, dir / "out.jpg", 1024, 1024, 80), 1);
    EXPECT_EQ(Identify(dir / "out.jpg"), "JPEG 1024 768 80");

    // The box is 300 wide and 200 high.
    const fs::path square = Make("square.png", "1000x1000", {"xc:green"});
    EXPECT_EQ(Save(square, dir / "square_small.png", 200, 300, 80), 1);
    EXPECT_EQ(Identify(dir / "square_small.png").substr(0, 11), "PNG 200 200");

    // A small picture is enlarged up to the box.
    const fs::path icon = Make("icon.BMP", "100x50", {"xc:white"});
    EXPECT_EQ(Save(icon, dir / "icon_big.bmp", 400, 400, 80), 1);
    EXPECT_EQ(Identify(dir / "icon_big.bmp").substr(0, 12), "BMP3 400 200");

    // The copy keeps the source's format, whatever the target's name says.
    const fs::path scan = Make("scan.TIFF", "640x480", {"xc:gray"});
    EXPECT_EQ(Save(scan, dir / "scan.jpg", 320, 320, 80), 1);
    EXPECT_EQ(Identify(dir / "scan.jpg").substr(0, 12), "TIFF 320 240");
}

TEST_F(CvUtilsPictures, RefusedSourcesWriteNothing) {
    const fs::path tif = Make("scan.tif", "64x64", {"xc:gray"});
    const fs::path gif = Make("anim.gif", "64x64", {"xc:gray"});
    const fs::path broken = dir / "broken.jpg";
    ASSERT_TRUE(cvtest::WriteFile(broken, "\xFF\xD8 not a picture"));
    const fs::path missing = dir / "missing.png";
    for (const fs::path &source : {tif, broken, missing, dir / "noextension"}) {
        EXPECT_EQ(Save(source, dir / "out.jpg", 32, 32, 80), 0) << source;
        EXPECT_FALSE(fs::exists(dir / "out.jpg")) << source;
    }
    // No GIF writer here: the copy fails rather than taking another format.
    if (GetImageEncoderClsid(u"image/gif", nullptr) < 0) {
        EXPECT_EQ(Save(gif, dir / "out.gif", 32, 32, 80), 0);
    }
}

TEST_F(CvUtilsPictures, SizesInMultiplesOf8CropTheRightOrBottomEdge) {
    // A red band at the bottom that the crop to 96 x 64 (a shape of 3:2) cuts off; the 1:1 scale keeps it.
    const fs::path banded = Make(
        "banded.png", "1000x700",
        {"xc:blue", "-fill", "red", "-draw", "rectangle 0,667 999,699", "-density", "300", "-units", "PixelsPerInch"});
    cvgui::Picture source;
    ASSERT_TRUE(source.Load(U(banded)));

    const cvgui::Picture cropped = ScaleBitmapToFit(source, 100, 100, TRUE);
    ASSERT_TRUE(cropped.IsValid());
    EXPECT_EQ(cropped.Image().size(), QSize(96, 64));
    EXPECT_EQ(cropped.Image().format(), QImage::Format_RGB888);
    EXPECT_EQ(cropped.Image().dotsPerMeterX(), source.Image().dotsPerMeterX());
    EXPECT_NEAR(cropped.Image().dotsPerMeterY(), 11811, 1);
    const QColor bottom = cropped.Image().pixelColor(48, 63);
    EXPECT_LT(bottom.red(), 40) << "the band must be cropped away";

    const cvgui::Picture whole = ScaleBitmapToFit(source, 100, 100, FALSE);
    EXPECT_EQ(whole.Image().size(), QSize(100, 70));
    EXPECT_GT(whole.Image().pixelColor(50, 69).red(), 200);

    // Nothing is left of a picture smaller than 8 pixels.
    EXPECT_FALSE(ScaleBitmapToFit(source, 7, 7, TRUE).IsValid());
    EXPECT_FALSE(ScaleBitmapToFit(cvgui::Picture(), 100, 100, TRUE).IsValid());
}

TEST_F(CvUtilsPictures, EncodersAreFoundByTheirExactMimeType) {
    std::string format;
    const QList<QByteArray> writers = QImageWriter::supportedImageFormats();
    EXPECT_EQ(GetImageEncoderClsid(u"image/jpeg", &format),
              QImageWriter::supportedMimeTypes().indexOf(QByteArrayLiteral("image/jpeg")));
    EXPECT_TRUE(writers.contains(QByteArray::fromStdString(format))) << format;
    EXPECT_GE(GetImageEncoderClsid(u"image/tiff", &format), 0);
    EXPECT_TRUE(format.starts_with("tif")) << format;
    EXPECT_EQ(GetImageEncoderClsid(u"image/JPEG", &format), -1);
    EXPECT_EQ(GetImageEncoderClsid(u"image/x-nothing", nullptr), -1);
    EXPECT_EQ(GetImageEncoderClsid(nullptr, nullptr), -1);
}
