// Where two renderings of the same widget differ, for tests that tell states apart by their pixels.
#pragma once

#include <QImage>
#include <QRect>

#include <algorithm>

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

} // namespace desktest
