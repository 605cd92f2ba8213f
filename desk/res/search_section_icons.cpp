// The section icons of the tag-button search: a round badge in the section's colour with its sign (a check
// for All, a plus for Any, a bar for Not); a qualified choice adds a small ring at the corner.
#include "res/search_section_icons.h"

#include "cvplatformgui/drawing.h"

#include <QGuiApplication>
#include <QPainter>

#include <array>

namespace cvres {

namespace {

enum class Sign { Check, Plus, Bar };

struct SectionIcon {
    unsigned id;
    Sign sign;
    QRgb colour;
    bool qualified;
};

constexpr std::array<SectionIcon, 6> kSectionIcons = {{
    {539, Sign::Check, 0xff2a9a3a, false},
    {540, Sign::Plus, 0xff2f7fd0, false},
    {538, Sign::Bar, 0xffd03030, false},
    {736, Sign::Check, 0xff2a9a3a, true},
    {737, Sign::Plus, 0xff2f7fd0, true},
    {735, Sign::Bar, 0xffd03030, true},
}};

QImage Draw(const SectionIcon &icon) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromRgba(icon.colour);
    p.setPen(QPen(colour.darker(160), 1.2));
    p.setBrush(colour);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(Qt::white, 2));
    switch (icon.sign) {
    case Sign::Check:
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
        break;
    case Sign::Plus:
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        break;
    case Sign::Bar:
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        break;
    }
    if (icon.qualified) {
        p.setPen(QPen(QColor(0xff, 0xc8, 0x30), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(10.5, 0.75, 4.5, 4.5));
    }
    return image;
}

} // namespace

void RegisterSearchSectionIcons() {
    static bool s_done = false;
    if (s_done || !QGuiApplication::instance())
        return;
    s_done = true;
    for (const SectionIcon &icon : kSectionIcons)
        cvgui::RegisterIconResource(static_cast<WORD>(icon.id), Draw(icon));
}

} // namespace cvres
