// The Search pane's button icons, drawn at 16 by 16 pixels: a blue disk with a small magnifier for saving, a
// page with a green arrow pointing into it for importing, a calendar sheet for the date buttons.
#include "res/search_pane_icons.h"

#include "cvplatformgui/drawing.h"

#include <QGuiApplication>
#include <QPainter>

namespace cvres {

namespace {

// Paints three fixed pictures and registers them under their ids. Each Draw function starts from a
// transparent image and builds up its picture from back to front, so the order of the calls
// decides what covers what. This helper serves DrawSave and leaves its own pen and brush in the
// painter. RegisterSearchPaneIcons does the work on the first call that finds a GUI application;
// earlier calls leave no trace and later ones return at once.
void DrawMagnifier(QPainter &p, QPointF centre) {
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.6));
    p.setBrush(QColor(0xe8, 0xf4, 0xff));
    p.drawEllipse(centre, 2.6, 2.6);
    p.drawLine(centre + QPointF(1.9, 1.9), centre + QPointF(4.2, 4.2));
}

QImage DrawSave() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor disk(0x2f, 0x6f, 0xc0);
    p.setPen(QPen(disk.darker(160), 1));
    p.setBrush(disk);
    p.drawRoundedRect(QRectF(0.5, 0.5, 12, 12), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 1, 7, 4));
    p.setBrush(QColor(0xd8, 0xd8, 0xd8));
    p.drawRect(QRectF(2.5, 7.5, 8, 5));
    // Comes last so that the lens covers the disk's corner. The disk ends at 12.5, and the handle
    // runs from 12.4 to 14.7 on both axes, into the strip left free for it.
    DrawMagnifier(p, QPointF(10.5, 10.5));
    return image;
}

QImage DrawImport() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF(
        {QPointF(5.5, 0.5), QPointF(12.5, 0.5), QPointF(15.5, 3.5), QPointF(15.5, 15.5), QPointF(5.5, 15.5)}));
    p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1));
    for (double y : {5.5, 8.5, 11.5})
        p.drawLine(QPointF(9, y), QPointF(13.5, y));
    const QColor arrow(0x2a, 0x9a, 0x3a);
    p.setPen(QPen(arrow.darker(150), 1));
    p.setBrush(arrow);
    // The arrow is symmetrical about y 8.5, and its tip at x 9.5 reaches 4 pixels past the page's
    // left edge at 5.5, so it must be drawn after the page.
    p.drawPolygon(QPolygonF({QPointF(0.5, 6.5), QPointF(5, 6.5), QPointF(5, 4), QPointF(9.5, 8.5), QPointF(5, 13),
                             QPointF(5, 10.5), QPointF(0.5, 10.5)}));
    return image;
}

QImage DrawCalendar() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 12));
    p.setBrush(QColor(0xd0, 0x30, 0x30));
    p.drawRect(QRectF(1.5, 2.5, 13, 3.5));
    // Without a pen the day cells keep their exact size. The last one starts at x 12, y 12.1 and
    // ends at 13.6, 13.5, inside the sheet's edge at 14.5.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x50, 0x50, 0x50));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            p.drawRect(QRectF(3 + 3 * column, 7.5 + 2.3 * row, 1.6, 1.4));
    return image;
}

} // namespace

void RegisterSearchPaneIcons() {
    static bool s_done = false;
    if (s_done || !QGuiApplication::instance())
        return;
    s_done = true;
    cvgui::RegisterIconResource(472, DrawSave());
    cvgui::RegisterIconResource(470, DrawImport());
    cvgui::RegisterIconResource(547, DrawCalendar());
}

} // namespace cvres
