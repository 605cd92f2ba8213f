// The setup wizard's scan icons at 32 by 32 pixels: a folder holding a landscape picture, a folder under
// a magnifying glass, and a folder with a tick once its scan has started.
#include "res/wizard_icons.h"

#include "cvplatformgui/drawing.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace cvres {

namespace {

// Paints the wizard's scan icons in code and hands them to the GUI layer under their resource
// numbers. RegisterWizardIcons calls Draw once for each Mark; Draw puts the shared folder on a
// transparent image and then paints the mark over it. The one piece of state kept between calls is
// the flag that lets registration happen a single time.
enum class Mark { Picture, Magnifier, Tick };

// Coordinates end in .5 so that a one-pixel pen fills whole pixels: an edge at 2.5 covers 2.0 to
// 3.0. The front panel goes on last and hides the back below 13.5.
void DrawFolder(QPainter &p) {
    QPainterPath back;
    back.moveTo(2.5, 7.5);
    back.lineTo(12.5, 7.5);
    back.lineTo(15.5, 10.5);
    back.lineTo(29.5, 10.5);
    back.lineTo(29.5, 27.5);
    back.lineTo(2.5, 27.5);
    back.closeSubpath();
    p.setPen(QPen(QColor(0x8a, 0x6a, 0x20), 1));
    p.setBrush(QColor(0xe0, 0xb8, 0x50));
    p.drawPath(back);
    p.setBrush(QColor(0xf4, 0xd2, 0x70));
    p.drawRect(QRectF(2.5, 13.5, 27, 14));
}

QImage Draw(Mark mark) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawFolder(p);
    switch (mark) {
    case Mark::Picture:
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        p.setBrush(QColor(0x9c, 0xd4, 0xf4));
        p.drawRect(QRectF(8.5, 15.5, 15, 10));
        // Without a pen the hills, 9 to 23 across, stay inside the frame drawn at 8.5 to 23.5.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3a, 0x8a, 0x3a));
        p.drawPolygon(QPolygonF({QPointF(9, 25), QPointF(14, 19), QPointF(18, 23), QPointF(20, 21), QPointF(23, 25)}));
        p.setBrush(QColor(0xf8, 0xe0, 0x40));
        p.drawEllipse(QRectF(18.5, 16.5, 3, 3));
        break;
    case Mark::Magnifier:
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2.5));
        // The handle comes before the lens, whose rim then covers its upper end.
        p.drawLine(QPointF(21, 22), QPointF(28, 29));
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
        p.setBrush(QColor(0xd8, 0xec, 0xf8, 0xd0));
        p.drawEllipse(QRectF(11.5, 12.5, 11, 11));
        break;
    case Mark::Tick:
        p.setPen(QPen(QColor(0x1a, 0x6a, 0x2a), 1));
        p.setBrush(QColor(0x2a, 0x9a, 0x3a));
        p.drawEllipse(QRectF(11.5, 13.5, 13, 13));
        p.setPen(QPen(Qt::white, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(14.5, 20), QPointF(17, 22.5), QPointF(21.5, 17)}));
        break;
    }
    return image;
}

} // namespace

void RegisterWizardIcons() {
    static bool s_done = false;
    // Leaves the flag unset while there is no application object, so a later call can still
    // register.
    if (s_done || !QGuiApplication::instance())
        return;
    s_done = true;
    cvgui::RegisterIconResource(kIconScanMyPictures, Draw(Mark::Picture));
    cvgui::RegisterIconResource(kIconScanFolder, Draw(Mark::Magnifier));
    cvgui::RegisterIconResource(kIconScanStarted, Draw(Mark::Tick));
}

} // namespace cvres
