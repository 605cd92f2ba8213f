// The pictures of the structured-search tree: a tag's state in the search (not chosen, chosen in Any,
// All or Not) and the folders and values the store's drawing shows, drawn at 16 by 16 pixels and
// registered as the program's icon resources.
#include "res/resources.h"

#include "cvplatformgui/drawing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace cvres {

namespace {

// Turns a table of id, form and colour into small pictures and hands them to the platform.
// RegisterSearchTreeIcons walks the table and has Draw paint each row, where the form picks the
// case and the colour gives both the fill and a darker outline. SearchTreeIconIds is a separate
// list that gives image-list positions their ids, so a new icon needs a row in the table and a
// place in that list. The registration is what ties the drawn pictures to the ids.
enum class Look { Folder, Box, Plus, Check, Tab, Cross, Value, Dot };

struct SearchIcon {
    WORD id;
    Look look;
    // ARGB with its alpha: fromRgba keeps the top byte, so a value without the leading ff would be
    // drawn see-through.
    QRgb colour;
};

// In the order of the tree's image list, which repeats 341 at its end.
constexpr std::array<SearchIcon, 9> kSearchIcons = {{
    {341, Look::Folder, 0xffc8a040},
    {314, Look::Box, 0xff8a8a8a},
    {427, Look::Plus, 0xff2f7fd0},
    {426, Look::Tab, 0xff3a9a8a},
    {316, Look::Dot, 0xff6a6a6a},
    {429, Look::Check, 0xff2a9a3a},
    {428, Look::Cross, 0xffd03030},
    {311, Look::Value, 0xff8050b0},
    {308, Look::Box, 0xff505050},
}};

QImage Draw(const SearchIcon &icon) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromRgba(icon.colour);
    p.setPen(QPen(colour.darker(160), 1.2));
    p.setBrush(colour);
    switch (icon.look) {
    case Look::Folder: {
        QPainterPath path;
        path.moveTo(1.5, 4.5);
        path.lineTo(6.5, 4.5);
        path.lineTo(8, 6);
        path.lineTo(14.5, 6);
        path.lineTo(14.5, 13.5);
        path.lineTo(1.5, 13.5);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Look::Box:
        p.setBrush(colour.lighter(170));
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        break;
    case Look::Plus:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        // The white pen is set after the ellipse, which needs the dark pen for its rim; the check
        // and the cross follow the same order.
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        break;
    case Look::Check:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::white, 2));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
        break;
    case Look::Cross:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    case Look::Tab:
        p.drawRoundedRect(QRectF(1.5, 3.5, 13, 10), 2, 2);
        p.drawRect(QRectF(1.5, 1.5, 6, 3));
        break;
    case Look::Value:
        p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(14.5, 8), QPointF(8, 14.5), QPointF(1.5, 8)}));
        break;
    case Look::Dot:
        p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
        break;
    }
    return image;
}

} // namespace

// Position in this array is the image index. 341 stands at 0 and again at 7, so ten positions
// share nine drawn pictures, and removing the repeat would shift 311 and 308.
const std::array<WORD, 10> &SearchTreeIconIds() {
    static const std::array<WORD, 10> ids = {341, 314, 427, 426, 316, 429, 428, 341, 311, 308};
    return ids;
}

void RegisterSearchTreeIcons() {
    static bool s_done = false;
    // A call made before the application object exists leaves the flag unset, so a later call
    // still registers.
    if (s_done || !QGuiApplication::instance())
        return;
    s_done = true;
    for (const SearchIcon &icon : kSearchIcons)
        cvgui::RegisterIconResource(icon.id, Draw(icon));
}

} // namespace cvres
