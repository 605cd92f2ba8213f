// The module rows' state pictures: a vocabulary sheet, plain while it waits and with a green check once
// handled, drawn with the painter so that they need no picture files and every build draws the same pixels.
#include "res/module_state_bitmaps.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace cvres {
namespace {

constexpr int kSize = 16;
const QColor kInk(0x33, 0x44, 0x55);
const QColor kSheet(0xFA, 0xFB, 0xFC);
const QColor kLines(0x9A, 0xA8, 0xB6);

// The sheet of a vocabulary file with its folded corner and three lines of text.
void Sheet(QPainter &p) {
    QPainterPath sheet;
    sheet.moveTo(2.5, 0.5);
    sheet.lineTo(9.5, 0.5);
    sheet.lineTo(12.5, 3.5);
    sheet.lineTo(12.5, 15.5);
    sheet.lineTo(2.5, 15.5);
    sheet.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(kSheet);
    p.drawPath(sheet);
    p.drawLine(QPointF(9.5, 0.5), QPointF(9.5, 3.5));
    p.drawLine(QPointF(9.5, 3.5), QPointF(12.5, 3.5));
    p.setPen(QPen(kLines, 1));
    for (int y : {5, 7, 9})
        p.drawLine(QPointF(4.5, y + 0.5), QPointF(10.5, y + 0.5));
}

// A round badge at the bottom right that carries the check.
void Badge(QPainter &p, const QColor &fill) {
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(fill);
    p.drawEllipse(QPointF(11.5, 11.5), 4.2, 4.2);
}

void Check(QPainter &p) {
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(9.3, 11.6), QPointF(11.0, 13.2), QPointF(13.8, 9.8)}));
}

} // namespace

QImage DrawModuleStateBitmap(UINT id) {
    if (id != IDB_MODULE_PENDING && id != IDB_MODULE_DONE)
        return {};
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Sheet(p);
    if (id == IDB_MODULE_DONE) {
        Badge(p, QColor(0x2E, 0x9B, 0x4F));
        Check(p);
    }
    p.end();
    return image;
}

} // namespace cvres
