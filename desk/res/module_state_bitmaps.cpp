// The module rows' state pictures: a vocabulary sheet with a mark of its state, drawn with the painter
// so that they need no picture files and every build draws the same pixels.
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

// The sheet of a vocabulary file with its folded corner and three lines of text; grey when it cannot be
// handled.
void Sheet(QPainter &p, bool grey) {
    QPainterPath sheet;
    sheet.moveTo(2.5, 0.5);
    sheet.lineTo(9.5, 0.5);
    sheet.lineTo(12.5, 3.5);
    sheet.lineTo(12.5, 15.5);
    sheet.lineTo(2.5, 15.5);
    sheet.closeSubpath();
    p.setPen(QPen(grey ? QColor(0x9A, 0x9A, 0x9A) : kInk, 1));
    p.setBrush(grey ? QColor(0xE4, 0xE4, 0xE4) : kSheet);
    p.drawPath(sheet);
    p.drawLine(QPointF(9.5, 0.5), QPointF(9.5, 3.5));
    p.drawLine(QPointF(9.5, 3.5), QPointF(12.5, 3.5));
    p.setPen(QPen(grey ? QColor(0xBB, 0xBB, 0xBB) : kLines, 1));
    for (int y : {5, 7, 9})
        p.drawLine(QPointF(4.5, y + 0.5), QPointF(10.5, y + 0.5));
}

// A round badge at the bottom right that carries the state's mark.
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

void Cross(QPainter &p) {
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.8, 9.8), QPointF(13.2, 13.2));
    p.drawLine(QPointF(13.2, 9.8), QPointF(9.8, 13.2));
}

void DownArrow(QPainter &p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(10.6, 8.8), QPointF(12.4, 8.8), QPointF(12.4, 11.0), QPointF(14.0, 11.0),
                             QPointF(11.5, 14.2), QPointF(9.0, 11.0), QPointF(10.6, 11.0)}));
}

void ClockHands(QPainter &p) {
    p.setPen(QPen(Qt::white, 1.3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.5, 11.5), QPointF(11.5, 9.0));
    p.drawLine(QPointF(11.5, 11.5), QPointF(13.4, 12.6));
}

void Bar(QPainter &p) {
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.6, 11.5), QPointF(13.4, 11.5));
}

} // namespace

QImage DrawModuleStateBitmap(UINT id) {
    const bool known = id == IDB_MODULE_PENDING || id == IDB_MODULE_DONE || id == IDB_MODULE_NEWER ||
                       id == IDB_MODULE_FAILED || id == IDB_MODULE_BUSY || id == IDB_MODULE_UNAVAILABLE;
    if (!known)
        return {};
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Sheet(p, id == IDB_MODULE_UNAVAILABLE);
    switch (id) {
    case IDB_MODULE_DONE:
        Badge(p, QColor(0x2E, 0x9B, 0x4F));
        Check(p);
        break;
    case IDB_MODULE_NEWER:
        Badge(p, QColor(0x2F, 0x6F, 0xC0));
        DownArrow(p);
        break;
    case IDB_MODULE_FAILED:
        Badge(p, QColor(0xC2, 0x3B, 0x32));
        Cross(p);
        break;
    case IDB_MODULE_BUSY:
        Badge(p, QColor(0xE8, 0x8A, 0x1A));
        ClockHands(p);
        break;
    case IDB_MODULE_UNAVAILABLE:
        Badge(p, QColor(0x80, 0x80, 0x80));
        Bar(p);
        break;
    default:
        break;
    }
    p.end();
    return image;
}

} // namespace cvres
