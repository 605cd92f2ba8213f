// Where two renderings of the same widget differ, for tests that tell states apart by their pixels, and how
// far apart two pictures of the same scene are.
#pragma once

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace desktest {

// The smallest rectangle holding every pixel that differs between two pictures of one size; empty when
// they are the same.
inline QRect ChangedPixels(const QImage &a, const QImage &b) {
    QRect box;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < std::min(x.height(), y.height()); ++row)
        for (int col = 0; col < std::min(x.width(), y.width()); ++col)
            if (x.pixel(col, row) != y.pixel(col, row))
                box |= QRect(col, row, 1, 1);
    return box;
}

// The mean difference of the colour channels (0-255) of two pictures, each averaged down to a grid of
// grid x grid cells: scaling, resampling and JPEG's losses stay small, while a picture shown turned or
// mirrored the wrong way differs by whole regions. -1 for an empty picture.
inline double MeanDifference(const QImage &a, const QImage &b, int grid = 12) {
    if (a.isNull() || b.isNull() || grid <= 0)
        return -1;
    const auto cells = [grid](const QImage &image) {
        return image.convertToFormat(QImage::Format_RGB32)
            .scaled(grid, grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage x = cells(a), y = cells(b);
    long total = 0;
    for (int row = 0; row < grid; ++row)
        for (int col = 0; col < grid; ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return static_cast<double>(total) / (3.0 * grid * grid);
}

} // namespace desktest
