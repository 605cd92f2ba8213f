// The program's cursors, drawn here: the arrow with a small sign of what a click would do.
#include "res/resources.h"

#include "cvplatformgui/popups.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace cvres {

namespace {

constexpr int kSize = 32;

// The arrow (hot spot at its tip, 1,1) with the sign's text in a badge at the lower right.
QPixmap DrawCursor(const QString &sign, const QColor &badge) {
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 19);
    arrow.lineTo(6, 14);
    arrow.lineTo(10, 22);
    arrow.lineTo(13, 21);
    arrow.lineTo(9, 13);
    arrow.lineTo(15, 13);
    arrow.closeSubpath();
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    painter.drawPath(arrow);
    const QRectF box(14, 14, 17, 17);
    painter.setPen(QPen(badge.darker(160), 1));
    painter.setBrush(badge);
    painter.drawRoundedRect(box, 4, 4);
    QFont font;
    font.setPixelSize(sign.size() > 1 ? 8 : 12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, sign);
    return picture;
}

} // namespace

void RegisterCursors() {
    // Pictures need the GUI; a program without one has no cursors to show.
    static bool registered = false;
    if (registered || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    registered = true;
    static const struct {
        UINT id;
        const char *sign;
        QColor badge;
    } kCursors[] = {
        {IDC_TAG_DROP, "\u2193", QColor(40, 110, 200)},
        {IDC_TAG_KEEP_SELECTED, "K", QColor(150, 90, 200)},
        {IDC_TAG_TAP, "\u2713", QColor(40, 150, 60)},
        {IDC_TAG_NO_DROP, "\u2205", QColor(200, 40, 40)},
        {IDC_TAG_REMOVE, "\u2212", QColor(210, 70, 50)},
        {IDC_TAG_OPEN, "\u25B8", QColor(220, 150, 30)},
        {IDC_TAG_VALUE, "=", QColor(30, 140, 150)},
        {IDC_TAG_NEW, "+", QColor(90, 160, 40)},
        {IDC_TAG_ADD_TEXT, "T", QColor(110, 110, 110)},
        {IDC_TAG_CAPITALIZATION, "Aa", QColor(70, 70, 160)},
        {IDC_TAG_CAPITALIZATION + 1, "abc", QColor(70, 70, 160)},
        {IDC_TAG_CAPITALIZATION + 2, "Abc", QColor(70, 70, 160)},
        {IDC_TAG_CAPITALIZATION + 3, "Ab c", QColor(70, 70, 160)},
        {IDC_TAG_CAPITALIZATION + 4, "Ab C", QColor(70, 70, 160)},
        {IDC_TAG_CAPITALIZATION + 5, "ABC", QColor(70, 70, 160)},
    };
    for (const auto &c : kCursors)
        cvgui::RegisterCursor(c.id, DrawCursor(QString::fromUtf8(c.sign), c.badge), QPoint(1, 1));
}

} // namespace cvres
