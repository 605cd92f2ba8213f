// Resized copies of pictures for the batch operations: the encoder for a MIME type, scaling into a box
// with sizes in multiples of 8, and a copy in the source's own format. Pictures stay QImage-based, so
// worker threads may call these.
#include "shell/cv_utils.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/drawing.h"
#include "library/file_name.h"

#include <QImageWriter>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// The copy keeps the source's format, named by its extension; ".TIF" is not among them.
const struct {
    const char *extension;
    const char16_t *mimeType;
} kPictureFormats[] = {
    {".BMP", u"image/bmp"},   {".GIF", u"image/gif"}, {".JPG", u"image/jpeg"},
    {".JPEG", u"image/jpeg"}, {".PNG", u"image/png"}, {".TIFF", u"image/tiff"},
};

} // namespace

int GetImageEncoderClsid(LPCWSTR mimeType, std::string *format) {
    if (!mimeType)
        return -1;
    const QByteArray wanted = QString::fromStdU16String(mimeType).toUtf8();
    const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
    const auto found = std::find(types.begin(), types.end(), wanted);
    if (found == types.end())
        return -1;
    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(wanted);
    if (formats.isEmpty())
        return -1;
    if (format)
        *format = formats.first().toStdString();
    return static_cast<int>(found - types.begin());
}

cvgui::Picture ScaleBitmapToFit(const cvgui::Picture &source, int maxWidth, int maxHeight, BOOL multipleOf8) {
    int w = source.GetWidth();
    int h = source.GetHeight();
    if (!source.IsValid() || w <= 0 || h <= 0)
        return {};
    const float scale = std::min(static_cast<float>(maxWidth) / w, static_cast<float>(maxHeight) / h);
    int width = static_cast<int>(w * scale + 0.01);
    int height = static_cast<int>(h * scale + 0.01);
    if (multipleOf8) {
        width = width / 8 * 8;
        height = height / 8 * 8;
        if (width <= 0 || height <= 0)
            return {};
        // Crop the source at its right or bottom edge to the shape of the rounded size, never stretch.
        const double ratio = static_cast<double>(width / 8) / (height / 8);
        if (h * ratio > w + 0.5) {
            while (h > 1 && h * ratio > w + 0.5)
                --h;
        } else {
            while (w > 1 && h * ratio + 0.5 < w)
                --w;
        }
    }
    const QImage &image = source.Image();
    const cvgui::Picture cropped(w == image.width() && h == image.height() ? image : image.copy(0, 0, w, h));
    QImage scaled = cropped.Scaled(width, height, InterpolationModeHighQualityBicubic).Image();
    if (scaled.isNull())
        return {};
    scaled = scaled.convertToFormat(QImage::Format_RGB888);
    scaled.setDotsPerMeterX(image.dotsPerMeterX());
    scaled.setDotsPerMeterY(image.dotsPerMeterY());
    return cvgui::Picture(std::move(scaled));
}

int SavePictureAs(LPCWSTR source, LPCWSTR target, int maxHeight, int maxWidth, int quality, std::int64_t orientation) {
    if (!source || !target)
        return 0;
    const std::string extension = cvplat::Utf16ToUtf8(CFileName(source).GetExtension());
    const auto *entry = std::find_if(std::begin(kPictureFormats), std::end(kPictureFormats),
                                     [&](const auto &e) { return strcasecmp(e.extension, extension.c_str()) == 0; });
    if (entry == std::end(kPictureFormats))
        return 0;
    std::string format;
    if (GetImageEncoderClsid(entry->mimeType, &format) < 0)
        return 0;
    cvgui::Picture picture;
    if (!picture.Load(source))
        return 0;
    picture.RotateFlip(cvgui::RotateFlipForOrientation(orientation));
    const cvgui::Picture scaled = ScaleBitmapToFit(picture, maxWidth, maxHeight, TRUE);
    return scaled.SaveAs(target, format.c_str(), quality) ? 1 : 0;
}
