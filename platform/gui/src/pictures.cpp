// Pictures over QImage: decoding without applying the stored orientation, scaling, rotating, encoding.
#include "cvplatformgui/drawing.h"

#include "cvplatform/fd_io.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/utf.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace cvgui {
namespace {

// Encodes in memory, then replaces the file, so that a failed encode or write leaves the old file whole. The
// new file has no name until it replaces the target: a kill while it is written leaves nothing beside it.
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
    cvplat::ReplacingFileWriter file(std::filesystem::path(QString::fromStdU16String(path).toStdString()));
    return file.OpenUnnamed(ec) && file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()), ec) &&
                   file.Commit(ec)
               ? TRUE
               : FALSE;
}

// A picture file opened for the decoder: a regular file only, opened without waiting, so that a named
// pipe named like a picture cannot hold the reading thread. The file keeps its name, so the decoder takes
// the suffix as the same hint as when it opens the file by name.
class PictureFile {
public:
    explicit PictureFile(const std::u16string &path) : m_file(QString::fromStdU16String(path)) {
        const int fd = cvplat::OpenRegularFile(cvplat::Utf16ToUtf8(path).c_str(), O_RDONLY);
        if (fd < 0)
            return;
        if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return;
        }
        m_reader.setDevice(&m_file);
        m_reader.setAutoTransform(false);
    }
    bool IsOpen() const { return m_file.isOpen(); }
    // Whether the header's size (when the format tells it before decoding) is within the decoding limit.
    bool SizeAllowed() {
        const QSize size = m_reader.size();
        return !size.isValid() || std::int64_t{size.width()} * size.height() <= kMaxDecodePixels;
    }
    QImageReader &Reader() { return m_reader; }

private:
    QFile m_file;
    QImageReader m_reader;
};

} // namespace

RotateFlipType RotateFlipForOrientation(std::int64_t orientation) {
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

int RotationAngleForOrientation(std::int64_t orientation) {
    const RotateFlipType upright = RotateFlipForOrientation(orientation);
    return upright < RotateNoneFlipX ? 90 * static_cast<int>(upright) : 0;
}

BOOL Picture::Load(const std::u16string &path) {
    m_image = QImage();
    PictureFile file(path);
    QImage first;
    if (!file.IsOpen() || !file.SizeAllowed() || !file.Reader().read(&first))
        return FALSE;
    m_image = std::move(first);
    return TRUE;
}

std::vector<int> ReadFrameDelays(const std::u16string &path, const FrameLimits &limits) {
    std::vector<int> delays;
    PictureFile file(path);
    QImageReader &reader = file.Reader();
    QImage frame;
    if (!file.IsOpen() || !reader.read(&frame) || !reader.supportsAnimation() || reader.imageCount() == 1)
        return delays;
    std::int64_t pixels = std::int64_t{frame.width()} * frame.height();
    delays.push_back(reader.nextImageDelay());
    while (static_cast<int>(delays.size()) < limits.frames && pixels < limits.pixels && reader.canRead() &&
           reader.read(&frame)) {
        pixels += std::int64_t{frame.width()} * frame.height();
        delays.push_back(reader.nextImageDelay());
    }
    if (delays.size() == 1)
        delays.clear();
    return delays;
}

QSize ReadPictureSize(const std::u16string &path) {
    PictureFile file(path);
    return file.IsOpen() ? file.Reader().size() : QSize();
}

BOOL Picture::LoadScaled(const std::u16string &path, int width, int height, SIZE *sourceSize) {
    m_image = QImage();
    if (sourceSize)
        *sourceSize = SIZE{0, 0};
    PictureFile file(path);
    if (!file.IsOpen())
        return FALSE;
    QImageReader &reader = file.Reader();
    const QSize size = reader.size();
    if (sourceSize && size.isValid())
        *sourceSize = SIZE{size.width(), size.height()};
    if (!file.SizeAllowed())
        return FALSE;
    // The reader's own scaling of a JPEG is a fast one after the DCT reduction; the smooth pass below
    // gives the last step the quality the thumbnails need.
    if (size.isValid() && width > 0 && height > 0) {
        int denominator = 1;
        while (denominator < 8 && size.width() / (denominator * 2) >= width &&
               size.height() / (denominator * 2) >= height)
            denominator *= 2;
        if (denominator > 1)
            reader.setScaledSize(
                QSize((size.width() + denominator - 1) / denominator, (size.height() + denominator - 1) / denominator));
    }
    QImage image;
    if (!reader.read(&image))
        return FALSE;
    if (sourceSize && !size.isValid())
        *sourceSize = SIZE{image.width(), image.height()};
    if (width > 0 && height > 0 && image.size() != QSize(width, height))
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_image = std::move(image);
    return TRUE;
}

BOOL Picture::LoadFromMemory(const void *data, std::size_t size) {
    m_image = QImage();
    if (!data || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return FALSE;
    m_image = QImage::fromData(static_cast<const uchar *>(data), static_cast<int>(size));
    return m_image.isNull() ? FALSE : TRUE;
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

BOOL Picture::EncodeJpeg(int quality, std::vector<unsigned char> &out) const {
    out.clear();
    if (m_image.isNull())
        return FALSE;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(quality, 0, 100));
    if (!writer.write(m_image.hasAlphaChannel() ? m_image.convertToFormat(QImage::Format_RGB32) : m_image))
        return FALSE;
    out.assign(bytes.constData(), bytes.constData() + bytes.size());
    return TRUE;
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
