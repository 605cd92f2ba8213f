// The tag bag's kind icons: a rounded badge in the source's colour with a mark that tells the source,
// drawn at 24 by 24 pixels like the TAP pane's button icons.
#include "res/tag_bag_icons.h"

#include "res/resources.h"

#include "cvplatformgui/drawing.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

namespace cvres {

namespace {

struct BagIcon {
    WORD id;
    QRgb colour;
    const char *mark;
};

// Text sources in warm colours, tags of the file and the catalogue in cool ones; the match and
// text-feeding marks stand out.
constexpr BagIcon kBagIcons[] = {
    {260, 0xffb07a3a, "a"}, {263, 0xff8e4cb8, "M"}, {265, 0xffc8a040, "P"}, {267, 0xffb07a3a, "b"},
    {286, 0xffd0b060, "w"}, {288, 0xffb07a3a, "c"}, {296, 0xffa08060, "T"}, {302, 0xff2a9a3a, "E"},
    {342, 0xff9aa4aa, ""},  {371, 0xff2f7fd0, "I"}, {473, 0xff008792, "R"}, {481, 0xffb07a3a, "d"},
    {722, 0xff3a6e9a, "B"}, {723, 0xff5a8ab0, "O"}, {724, 0xff7a5ab0, "S"}, {739, 0xffd07020, "="},
    {741, 0xffd03030, "+"},
};

constexpr int kSide = 24;

QImage Draw(const BagIcon &icon) {
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromRgba(icon.colour);
    painter.setPen(QPen(colour.darker(140), 1));
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(2.5, 2.5, kSide - 5, kSide - 5), 5, 5);
    if (icon.mark[0]) {
        QFont font;
        font.setPixelSize(14);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, kSide, kSide), Qt::AlignCenter, QString::fromLatin1(icon.mark));
    } else {
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(kSide / 2.0, kSide / 2.0), 4, 4);
    }
    return image;
}

} // namespace

void RegisterTagBagIcons() {
    static bool s_done = false;
    if (s_done || !QGuiApplication::instance())
        return;
    s_done = true;
    RegisterSearchTreeIcons();
    for (const BagIcon &icon : kBagIcons)
        cvgui::RegisterIconResource(icon.id, Draw(icon));
}

} // namespace cvres
