// The Kardle pane's pictures: a memory card, a card reader and arrows, drawn with the painter so that the
// pane needs no picture files. Button faces carry a symbol each; their states darken, frame or grey it.
#include "res/kardle_bitmaps.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace cvres {
namespace {

// Each request ends in a freshly painted image; nothing is cached. A picture id is painted whole
// or, for the sync ids, matched to a colour and a state, while a control id is looked up in a
// table of faces. Both button routes meet in DrawFace, which paints the body and then has
// DrawSymbol put the sign on it. The shape helpers change the painter's pen and brush without
// restoring them, so each drawing step has to set its own.
const QColor kInk(0x24, 0x3B, 0x55);
const QColor kCardBody(0x3A, 0x6E, 0xA5);
const QColor kCardLabel(0xF4, 0xF7, 0xFB);
const QColor kReader(0x5B, 0x63, 0x6E);
const QColor kGreen(0x2E, 0x9B, 0x4F);
const QColor kOrange(0xE8, 0x8A, 0x1A);
const QColor kRed(0xC2, 0x3B, 0x32);

// A new QImage holds undefined pixels, so without the fill there would be noise around the shapes.
QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A memory card with its cut corner and contacts, its top left at (x, y), w wide.
void Card(QPainter &p, qreal x, qreal y, qreal w) {
    // Everything scales from w: a card 40 wide is 50 high with a corner cut of 8.8.
    const qreal h = w * 1.25, cut = w * 0.22;
    QPainterPath body;
    // The path starts to the right of the cut, so closing it draws the slanted corner.
    body.moveTo(x + cut, y);
    body.lineTo(x + w, y);
    body.lineTo(x + w, y + h);
    body.lineTo(x, y + h);
    body.lineTo(x, y + cut);
    body.closeSubpath();
    p.setPen(QPen(kInk, std::max<qreal>(1.0, w / 40)));
    p.setBrush(kCardBody);
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE9, 0xC4, 0x4A));
    // At w = 40 the four contacts run from about 10.1 to 33.2, clear of both the cut corner and
    // the right edge.
    const qreal pin = w / 9;
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(x + cut + pin * 0.3 + i * pin * 1.4, y + h * 0.06, pin, h * 0.16));
    p.setBrush(kCardLabel);
    p.drawRoundedRect(QRectF(x + w * 0.14, y + h * 0.42, w * 0.72, h * 0.46), w / 20, w / 20);
}

// A card reader: a box with a slot on top, (x, y) its top left.
void Reader(QPainter &p, qreal x, qreal y, qreal w, qreal h) {
    // Gradient points are in the painter's coordinates, not relative to the box, hence x and y in
    // both ends.
    QLinearGradient shade(x, y, x, y + h);
    shade.setColorAt(0, kReader.lighter(135));
    shade.setColorAt(1, kReader);
    p.setPen(QPen(kInk, 2));
    p.setBrush(shade);
    p.drawRoundedRect(QRectF(x, y, w, h), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1B, 0x1F, 0x24));
    p.drawRoundedRect(QRectF(x + w * 0.2, y + h * 0.18, w * 0.6, h * 0.14), 3, 3);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(x + w * 0.86, y + h * 0.7), h * 0.07, h * 0.07);
}

// A thick arrow from one point to another.
void Arrow(QPainter &p, QPointF from, QPointF to, qreal width, const QColor &colour) {
    // The shaft stops one head length short of the tip. With width 5 over 244 pixels the head is
    // 11 long and the shaft 233. An arrow shorter than its head gets no shaft, as the fraction is
    // held at 0.
    const QLineF line(from, to);
    const qreal head = width * 2.2;
    QLineF shaft(from, line.pointAt(std::max<qreal>(0, 1 - head / line.length())));
    // Flat caps end the shaft at the head's base. Another cap would run under the head and show as
    // a denser patch in the banner's translucent arrows.
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(shaft);
    QLineF normal = line.normalVector();
    normal.setLength(head * 0.8);
    // The normal starts at the arrow's tail, so subtracting its start leaves a pure sideways
    // offset to apply at the head's base.
    const QPointF side = normal.p2() - normal.p1();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({to, shaft.p2() + side, shaft.p2() - side}));
}

void Tick(QPainter &p, QPointF centre, qreal r) {
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(centre, r, r);
    p.setPen(QPen(Qt::white, r / 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF(
        {centre + QPointF(-r * 0.5, 0), centre + QPointF(-r * 0.12, r * 0.4), centre + QPointF(r * 0.5, -r * 0.38)}));
}

QImage Banner() {
    QImage image = Canvas(404, 72);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 404, 72);
    sky.setColorAt(0, QColor(0x2D, 0x5C, 0x8E));
    sky.setColorAt(1, QColor(0x6F, 0xA8, 0xDC));
    p.fillRect(image.rect(), sky);
    // Cards passing photos between them.
    Card(p, 24, 10, 40);
    Card(p, 340, 10, 40);
    Arrow(p, QPointF(80, 26), QPointF(324, 26), 5, QColor(0xFF, 0xFF, 0xFF, 220));
    Arrow(p, QPointF(324, 50), QPointF(80, 50), 5, QColor(0xFF, 0xD8, 0x6A, 230));
    // The photos span y 30 to 46, between the shafts, which end at 28.5 and begin again at 47.5.
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(QColor(0xFF, 0xFF, 0xFF, 60));
        p.drawRect(QRectF(128 + i * 40, 30, 26, 16));
    }
    return image;
}

QImage StatePicture(UINT id) {
    QImage image = Canvas(220, 200);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The reader comes first so that a card can overlap it: the busy card reaches down to y 124,
    // over the reader's top at 120.
    Reader(p, 30, 120, 160, 70);
    switch (id) {
    case 1074: // the card above the reader, going in
        Card(p, 86, 8, 48);
        Arrow(p, QPointF(170, 20), QPointF(170, 108), 7, kGreen);
        break;
    case 1075: // the card out again, and done
        Card(p, 86, 8, 48);
        Arrow(p, QPointF(50, 108), QPointF(50, 20), 7, kOrange);
        Tick(p, QPointF(170, 50), 26);
        break;
    default: // 1076: in the reader, photos going both ways
        Card(p, 86, 64, 48);
        Arrow(p, QPointF(30, 30), QPointF(76, 70), 6, kGreen);
        Arrow(p, QPointF(144, 70), QPointF(190, 30), 6, kOrange);
        break;
    }
    return image;
}

QImage WaitingCard() {
    QImage image = Canvas(120, 90);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Card(p, 14, 6, 62);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(0xFF, 0xF3, 0xC4));
    p.drawEllipse(QPointF(92, 28), 20, 20);
    QFont font;
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    // The text takes the ink pen set for the circle, and its box is the circle's bounding square,
    // which centres the mark.
    p.drawText(QRectF(72, 8, 40, 40), Qt::AlignCenter, QStringLiteral("?"));
    return image;
}

// --- Button faces ---

enum class Symbol { Go, Cross, Clock, Start, Menu, Empty };

void DrawSymbol(QPainter &p, Symbol symbol, const QRectF &box, const QColor &ink) {
    const QPointF c = box.center();
    // The shorter side sets the size. A 120 by 48 face has a body 45 high, giving r = 14.4 and a
    // pen of 3.6; the 24 high face gives r = 6.72, where the pen is held at 2.
    const qreal r = std::min(box.width(), box.height()) * 0.32;
    p.setPen(QPen(ink, std::max<qreal>(2, r / 4), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
    case Symbol::Go:
        // Arrow sets its own pen and brush, so the round pen above does not apply here.
        Arrow(p, c - QPointF(r * 1.4, 0), c + QPointF(r * 1.4, 0), r / 2.5, ink);
        break;
    case Symbol::Cross:
        p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
        break;
    case Symbol::Clock:
        p.drawEllipse(c, r * 1.1, r * 1.1);
        // Negative y is up, so the hands show three o'clock.
        p.drawLine(c, c + QPointF(0, -r * 0.8));
        p.drawLine(c, c + QPointF(r * 0.6, 0));
        break;
    case Symbol::Start:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({c + QPointF(-r * 0.8, -r), c + QPointF(r, 0), c + QPointF(-r * 0.8, r)}));
        break;
    case Symbol::Menu:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(c + QPointF(i * r * 0.9, 0), r / 3.2, r / 3.2);
        break;
    case Symbol::Empty:
        p.drawRect(QRectF(c.x() - r * 0.7, c.y() - r * 0.6, r * 1.4, r * 1.5));
        p.drawLine(c + QPointF(-r, -r * 0.75), c + QPointF(r, -r * 0.75));
        break;
    }
}

// DrawFace ignores the id; only FindFace compares it.
struct Face {
    UINT id;
    int w, h;
    QColor colour;
    Symbol symbol;
};

// Keep this equal to the number of rows: a larger count leaves zeroed entries that would match id
// 0, a smaller one does not compile.
constexpr int kFaceCount = 7;
const Face *FindFace(UINT id) {
    static const Face faces[kFaceCount] = {
        {1474, 120, 48, kGreen, Symbol::Go},       {1486, 120, 48, kGreen, Symbol::Go},
        {1491, 120, 48, kRed, Symbol::Cross},      {1493, 114, 48, kOrange, Symbol::Clock},
        {2053, 160, 48, kCardBody, Symbol::Start}, {2034, 42, 34, kReader, Symbol::Menu},
        {2, 120, 24, kReader, Symbol::Empty},
    };
    for (const Face &face : faces)
        if (face.id == id)
            return &face;
    return nullptr;
}

QImage DrawFace(const Face &face, int state) {
    QImage image = Canvas(face.w, face.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A state other than 1, 2 or 3 is drawn as up.
    QColor colour = state == 1 ? face.colour.darker(125) : face.colour;
    if (state == 3)
        colour = QColor(0xB4, 0xB8, 0xBE);
    // The inset leaves room for the outline. A pressed body moves one pixel right and down, and
    // the symbol follows because it is centred on the body.
    const QRectF body = QRectF(1.5, 1.5, face.w - 3, face.h - 3).translated(state == 1 ? 1 : 0, state == 1 ? 1 : 0);
    QLinearGradient shade(0, 0, 0, face.h);
    shade.setColorAt(0, colour.lighter(125));
    shade.setColorAt(1, colour);
    p.setPen(QPen(state == 3 ? colour.darker(115) : kInk, 1.5));
    p.setBrush(shade);
    p.drawRoundedRect(body, 7, 7);
    DrawSymbol(p, face.symbol, body, state == 3 ? QColor(0xE6, 0xE8, 0xEB) : QColor(Qt::white));
    if (state == 2) {
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body.adjusted(3, 3, -3, -3), 5, 5);
    }
    return image;
}

// The sync button's pictures come in families of normal, pressed and focused faces: 1100 no sync yet,
// 1104 waiting for the photo while the card is out, 1107 a clock correction held, 1110 a moment marked.
QImage SyncFace(UINT id) {
    struct Family {
        UINT normal, pressed, focused;
        QColor colour;
    };
    static const Family families[] = {{1100, 1102, 1103, kOrange},
                                      {1104, 1105, 1106, QColor(0x3A, 0x7B, 0xD5)},
                                      {1107, 1108, 1109, kGreen},
                                      {1110, 1111, 1112, kRed}};
    for (const Family &family : families) {
        // Turns the id into DrawFace's state: 1105 is the second family's pressed face, so state
        // 1. An id in no family, such as 1101, falls through to a null image.
        const int state = id == family.normal ? 0 : id == family.pressed ? 1 : id == family.focused ? 2 : -1;
        if (state >= 0)
            return DrawFace(Face{1493, 114, 48, family.colour, Symbol::Clock}, state);
    }
    return {};
}

} // namespace

QImage DrawKardleBitmap(UINT id) {
    // The sync range is taken out first; the ids in the switch lie outside it.
    if (id >= 1100 && id <= 1112)
        return SyncFace(id);
    switch (id) {
    case 1867:
        return Banner();
    case 1074:
    case 1075:
    case 1076:
        return StatePicture(id);
    case 1093:
        return WaitingCard();
    default:
        return {};
    }
}

QImage DrawKardleButton(UINT controlId, int state) {
    // Control 1493 in state 0 gives the same picture as bitmap 1100; the other sync colours come
    // only through DrawKardleBitmap.
    const Face *face = FindFace(controlId);
    return face ? DrawFace(*face, state) : QImage();
}

} // namespace cvres
