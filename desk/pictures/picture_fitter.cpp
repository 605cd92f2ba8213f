// Fitting a picture control's picture to the screen.
#include "pictures/picture_fitter.h"

#include "cvplatformgui/dialogs.h"
#include "document/catalogue_text.h"

#include <cmath>

namespace {

// A 24-bit copy of `image` at width x height with the source's resolution.
std::unique_ptr<cvgui::Picture> Redraw(const QImage &image, int width, int height, Qt::TransformationMode mode) {
    if (image.isNull() || width <= 0 || height <= 0)
        return nullptr;
    QImage copy = image.scaled(width, height, Qt::IgnoreAspectRatio, mode).convertToFormat(QImage::Format_RGB888);
    copy.setDotsPerMeterX(image.dotsPerMeterX());
    copy.setDotsPerMeterY(image.dotsPerMeterY());
    return std::make_unique<cvgui::Picture>(std::move(copy));
}

// The largest size with the picture's aspect ratio that fits the box.
QSize FittedSize(int width, int height, int boxWidth, int boxHeight) {
    const float sx = static_cast<float>(boxWidth) / static_cast<float>(width);
    const float sy = static_cast<float>(boxHeight) / static_cast<float>(height);
    const float s = sy < sx ? sy : sx;
    return QSize(static_cast<int>(static_cast<float>(width) * s), static_cast<int>(static_cast<float>(height) * s));
}

} // namespace

CPictureFitter::CPictureFitter() : m_screenSize{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)} {}

std::unique_ptr<cvgui::Picture> CPictureFitter::FitToBox(const cvgui::Picture &bitmap, int boxWidth,
                                                         int boxHeight) const {
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    if (w <= 0 || h <= 0)
        return nullptr;
    const QSize fitted = FittedSize(w, h, boxWidth, boxHeight);
    return Redraw(bitmap.Image(), fitted.width(), fitted.height(),
                  m_nearestNeighbour ? Qt::FastTransformation : Qt::SmoothTransformation);
}

std::unique_ptr<cvgui::Picture> CPictureFitter::ScaleByPercent(const cvgui::Picture &bitmap, int percent) const {
    const double f = percent / 100.0;
    return Redraw(bitmap.Image(), static_cast<int>(bitmap.GetWidth() * f), static_cast<int>(bitmap.GetHeight() * f),
                  Qt::SmoothTransformation);
}

void CPictureFitter::ClearTurns() {
    m_angle = 0.0f;
    m_quarterTurns = 0;
    m_upright = RotateNoneFlipNone;
}

int CPictureFitter::ShownQuarterTurns() const {
    return (m_quarterTurns + (static_cast<int>(m_upright) & 3)) % 4;
}

SIZE CPictureFitter::GetSize() const {
    if (!m_bitmap)
        return SIZE{0, 0};
    return SIZE{m_bitmap->GetWidth(), m_bitmap->GetHeight()};
}

BOOL CPictureFitter::LoadPicture(const std::u16string &path, BOOL fullSize, BOOL tellFailure) {
    m_bitmap.reset();
    m_sourceSize = SIZE{0, 0};
    cvgui::Picture file;
    const QSize stored = cvgui::ReadPictureSize(path);
    if (!fullSize && !m_nearestNeighbour && stored.width() > 0 && stored.height() > 0) {
        // Decoded straight at the fitted size: a JPEG's reader reduces it in the DCT to a size no smaller,
        // a fraction of a full decode, and the smooth pass after that gives the picture FitToBox would.
        const QSize fitted = FittedSize(stored.width(), stored.height(), m_screenSize.cx, m_screenSize.cy);
        if (!fitted.isEmpty() && file.LoadScaled(path, fitted.width(), fitted.height(), &m_sourceSize))
            m_bitmap = Redraw(file.Image(), fitted.width(), fitted.height(), Qt::SmoothTransformation);
        else
            m_sourceSize = SIZE{0, 0};
    } else {
        file.Load(path);
        m_sourceSize = SIZE{file.GetWidth(), file.GetHeight()};
        if (m_sourceSize.cx != 0 && m_sourceSize.cy != 0)
            m_bitmap = fullSize ? ScaleByPercent(file, 100) : FitToBox(file, m_screenSize.cx, m_screenSize.cy);
    }
    if (m_bitmap)
        return TRUE;
    if (path == kDefaultPreviewPath || !tellFailure)
        return path == kDefaultPreviewPath;
    const std::u16string text =
        cvtext::Help("Messages/Panes/Internal System/Errors/Failed to Load/Text as Help/Failed to load the file") +
        u" " + path;
    // The read-ahead thread loads pictures too: the box must not wait on it.
    cvgui::MessageBoxNoWait(nullptr, text, u"", MB_OK);
    return FALSE;
}
