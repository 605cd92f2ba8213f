// Pictures over QImage: decoding without applying the stored orientation, scaling, rotating, encoding.
#include "cvplatformgui/drawing.h"

#include "cvplatform/file_replace.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

namespace cvgui {
namespace {

// Encodes in memory, then replaces the file, so that a failed encode or write leaves the old file whole.
BOOL Encode(const QImage &image, const std::u16string &path, const char *format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return FALSE;
    std::error_code ec;
    const std::filesystem::path target(QString::fromStdU16String(path).toStdString());
    return cvplat::ReplaceFileContents(target,
                                       std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), ec)
               ? TRUE
               : FALSE;
}

} // namespace

RotateFlipType RotateFlipForOrientation(int orientation) {
    switch (orientation) {
    case 2:
        return RotateNoneFlipX;
    case 3:
        return Rotate180FlipNone;
    case 4:
        return Rotate180FlipX;
    case 5:
        return Rotate90FlipX;
    case 6:
        return Rotate90FlipNone;
    case 7:
        return Rotate270FlipX;
    case 8:
        return Rotate270FlipNone;
    default:
        return RotateNoneFlipNone;
    }
}

BOOL Picture::Load(const std::u16string &path) {
    m_image = QImage();
    m_delays.clear();
    QImageReader reader(QString::fromStdU16String(path));
    reader.setAutoTransform(false);
    QImage first;
    if (!reader.read(&first))
        return FALSE;
    if (reader.supportsAnimation() && reader.imageCount() > 1) {
        m_delays.push_back(reader.nextImageDelay());
        QImage frame;
        while (reader.canRead() && reader.read(&frame))
            m_delays.push_back(reader.nextImageDelay());
    }
    m_image = std::move(first);
    return TRUE;
}

Picture Picture::Scaled(int width, int height, InterpolationMode mode) const {
    if (m_image.isNull() || width <= 0 || height <= 0)
        return Picture();
    return Picture(
        m_image.scaled(width, height, Qt::IgnoreAspectRatio,
                       mode == InterpolationModeNearestNeighbor ? Qt::FastTransformation : Qt::SmoothTransformation));
}

void Picture::RotateFlip(RotateFlipType type) {
    if (m_image.isNull())
        return;
    // Rotation (clockwise) first, then the horizontal flip.
    const int quarter = static_cast<int>(type) & 3;
    const bool flipX = static_cast<int>(type) >= 4;
    if (quarter)
        m_image = m_image.transformed(QTransform().rotate(90.0 * quarter));
    if (flipX)
        m_image = m_image.mirrored(true, false);
}

BOOL Picture::SaveJpeg(const std::u16string &path, int quality) const {
    if (m_image.isNull())
        return FALSE;
    return Encode(m_image.hasAlphaChannel() ? m_image.convertToFormat(QImage::Format_RGB32) : m_image, path, "jpeg",
                  std::clamp(quality, 0, 100));
}

BOOL Picture::SavePng(const std::u16string &path) const {
    return SaveAs(path, "png", -1);
}

BOOL Picture::SaveAs(const std::u16string &path, const char *format, int quality) const {
    if (m_image.isNull() || !format)
        return FALSE;
    return Encode(m_image, path, format, quality < 0 ? -1 : std::min(quality, 100));
}

} // namespace cvgui
